#pragma once
// A toolbar resource laid out as a grid: rows of `columns` buttons, each row an fw::ToolBar that
// shows its share of the resource's controls. Buttons keep everything a toolbar button has (the
// command's icon and tooltip, routing through the target then the main frame, update handlers
// with check marks, closing the pop-up menus around the grid once a command ran). Made by an
// owner's create-control hook as the content of a pop-up (a 3 × 3 position picker ...).
//
// User-interface thread only.
#include "platform/base/wintypes.h"

#include <QSize>
#include <QWidget>

#include <vector>

namespace fw {

class CmdTarget;
class ToolBar;

class ToolBarGrid : public QWidget {
 public:
  explicit ToolBarGrid(QWidget *parent = nullptr, CmdTarget *target = nullptr);

  // Loads toolbar resource `id` into rows of `columns` buttons; false when it has no buttons.
  bool LoadToolBar(UINT id, int columns);
  // Icon and button size of every row, pixels (already scaled by the caller).
  void SetSizes(QSize icon, QSize button);

  int GetRowCount() const { return int(m_rows.size()); }
  ToolBar *GetRow(int row) const { return row >= 0 && row < GetRowCount() ? m_rows[size_t(row)] : nullptr; }
  // The tool button of control `index` of the resource (separators not counted); null when none.
  QWidget *GetButton(int index) const;

  // Runs the buttons' update handlers (also done whenever the grid is shown).
  void UpdateCmdUI();

 protected:
  void showEvent(QShowEvent *e) override;

 private:
  CmdTarget *m_target;
  int m_columns = 1;
  std::vector<ToolBar *> m_rows;
};

}  // namespace fw
