/*
 * Builds a grid of buttons from one toolbar resource by stacking ToolBar rows in a margin-free
 * vertical layout; each row loads the whole resource and hides every control outside its own slice
 * of m_columns. Rows are rebuilt on each LoadToolBar, so SetSizes, GetButton and UpdateCmdUI act
 * on the rows of the last load.
 */
#include "platform/framework/toolbargrid.h"

#include "platform/framework/framewnd.h"
#include "platform/framework/toolbar.h"
#include "platform/framework/winapp.h"

#include <QShowEvent>
#include <QVBoxLayout>

namespace fw {

ToolBarGrid::ToolBarGrid(QWidget *parent, CmdTarget *target) : QWidget(parent), m_target(target) {
  auto *layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
}

bool ToolBarGrid::LoadToolBar(UINT id, int columns) {
  for (ToolBar *row : m_rows) delete row;
  m_rows.clear();
  // A zero or negative column count becomes 1, so the row arithmetic here and in GetButton never
  // divides by zero.
  m_columns = columns > 0 ? columns : 1;
  ToolBar probe(nullptr, m_target);
  if (!probe.LoadToolBar(id) || probe.GetCount() == 0) return false;
  const int count = probe.GetCount();
  for (int first = 0; first < count; first += m_columns) {
    auto *row = new ToolBar(this, m_target);
    row->setObjectName(QStringLiteral("gridrow%1").arg(first / m_columns));
    row->setMovable(false);
    row->setFloatable(false);
    row->LoadToolBar(id);
    // With 9 controls and 3 columns, row 1 (first = 3) keeps controls 3, 4 and 5 visible and hides
    // the rest.
    for (int i = 0; i < row->GetCount(); ++i) row->SetControlVisible(i, i >= first && i < first + m_columns);
    layout()->addWidget(row);
    m_rows.push_back(row);
  }
  return true;
}

void ToolBarGrid::SetSizes(QSize icon, QSize button) {
  for (ToolBar *row : m_rows) {
    row->SetIconSize(icon);
    row->SetButtonSize(button);
  }
  adjustSize();
}

QWidget *ToolBarGrid::GetButton(int index) const {
  // Control 4 of a 3-column grid lies in row 1; that row holds the whole resource, so it is asked
  // with the unchanged index.
  ToolBar *row = GetRow(index / m_columns);
  return row ? row->GetControlWidget(index) : nullptr;
}

void ToolBarGrid::UpdateCmdUI() {
  CmdTarget *fallback = m_target ? m_target : AfxGetMainWnd();
  for (ToolBar *row : m_rows) row->UpdateCmdUI(fallback);
}

void ToolBarGrid::showEvent(QShowEvent *e) {
  // Inside a pop-up menu the frame's idle update never sees the grid: mark the buttons now.
  UpdateCmdUI();
  QWidget::showEvent(e);
}

}  // namespace fw
