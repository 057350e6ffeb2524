#pragma once
// A list view (report style: rows with columns) of a dialog template. Items carry item data.
// Notifies its parent with WM_NOTIFY: LVN_ITEMCHANGED (NMLISTVIEW) when an item's selection
// changes, whether the user or the program (SetItemState) changed it, as the window kit does;
// NM_CLICK and NM_DBLCLK (NMLISTVIEW, iItem the row or -1) for the user's clicks.
//
// User-interface thread only.
#include "platform/framework/control.h"

#include <QTreeWidget>

namespace fw {

constexpr int LVCFMT_LEFT = 0;
constexpr int LVCFMT_RIGHT = 1;
constexpr int LVCFMT_CENTER = 2;
constexpr UINT LVNI_ALL = 0;
constexpr UINT LVNI_SELECTED = 2;

class ListCtrl : public QTreeWidget, public Control {
 public:
  explicit ListCtrl(QWidget *parent = nullptr, UINT id = 0xFFFF);
  void ApplyStyle(std::uint64_t style);

  // Returns the column's index. width -1: fits the heading.
  int InsertColumn(int column, const QString &heading, int format = LVCFMT_LEFT, int width = -1);
  int GetColumnWidth(int column) const { return columnWidth(column); }
  void SetColumnWidth(int column, int width) { setColumnWidth(column, width); }
  int GetItemCount() const { return topLevelItemCount(); }
  // Inserts a row before `item` (past the end: at the end); returns its index.
  int InsertItem(int item, const QString &text);
  bool SetItemText(int item, int subItem, const QString &text);
  QString GetItemText(int item, int subItem) const;
  bool SetItemData(int item, std::uintptr_t data);
  std::uintptr_t GetItemData(int item) const;
  bool DeleteItem(int item);
  bool DeleteAllItems();
  // The next item after `start` (-1: from the first) with the flags (LVNI_SELECTED); -1 when none.
  int GetNextItem(int start, UINT flags) const;
  // Selects or deselects (mask and state of LVIS_SELECTED).
  bool SetItemState(int item, UINT state, UINT mask);
  UINT GetItemState(int item, UINT mask) const;
  bool EnsureVisible(int item);
  // Pixels added to every row's height (at 96 dpi; scaled).
  void SetExtraRowHeight(int pixels96);

 private:
  QTreeWidgetItem *Row(int item) const { return item >= 0 && item < topLevelItemCount() ? topLevelItem(item) : nullptr; }
  int m_extraRow = 0;
};

}  // namespace fw
