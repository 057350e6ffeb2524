/*
 * Maps a report-style list onto a flat QTreeWidget. Each row is a top-level item, its index is the
 * row number, and its item data lives in a custom role of column 0. The constructor turns
 * selection-model changes and click signals into NMLISTVIEW notifications for the parent. Row
 * height grows through a delegate that reads m_extraRow via a pointer. An index out of range makes
 * Row return null, so setters answer false and getters answer empty or zero.
 */
#include "platform/framework/listctrl.h"

#include "platform/framework/dialogtemplate.h"
#include "platform/framework/dpi.h"

#include <QHeaderView>
#include <QStyledItemDelegate>

#include <set>

namespace fw {

namespace {

// Above Qt::UserRole, so the stored data never mixes with display roles; only column 0 carries it.
constexpr int kDataRole = Qt::UserRole + 1;

// Rows of the list and tree grow by a number of pixels.
class ExtraHeightDelegate : public QStyledItemDelegate {
 public:
  // Keeps a pointer, not a copy, so a new m_extraRow applies at the next layout without replacing
  // the delegate; the int must outlive the delegate.
  ExtraHeightDelegate(QObject *parent, const int *extra) : QStyledItemDelegate(parent), m_extra(extra) {}
  QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override {
    QSize s = QStyledItemDelegate::sizeHint(option, index);
    s.rheight() += *m_extra;
    return s;
  }

 private:
  const int *m_extra;
};

}  // namespace

ListCtrl::ListCtrl(QWidget *parent, UINT id) : QTreeWidget(parent), Control(this, id) {
  setRootIsDecorated(false);
  setItemsExpandable(false);
  // Uniform heights are valid because the extra height is the same for every row.
  setUniformRowHeights(true);
  setSelectionMode(QAbstractItemView::ExtendedSelection);
  setSelectionBehavior(QAbstractItemView::SelectRows);
  setColumnCount(0);
  header()->setStretchLastSection(false);
  setItemDelegate(new ExtraHeightDelegate(this, &m_extraRow));
  connect(selectionModel(), &QItemSelectionModel::selectionChanged, this,
          [this](const QItemSelection &selected, const QItemSelection &deselected) {
            // The selection lists one index per column, so rows repeat. The sets remove duplicates
            // and sort: selecting row 3 in a four-column list gives one notification, not four.
            std::set<int> on, off;
            for (const QModelIndex &i : selected.indexes()) on.insert(i.row());
            for (const QModelIndex &i : deselected.indexes()) off.insert(i.row());
            auto notify = [this](int row, UINT oldState, UINT newState) {
              NMLISTVIEW nm;
              nm.iItem = row;
              nm.uOldState = oldState;
              nm.uNewState = newState;
              // The parent gets the row's item data in lParam.
              nm.lParam = LPARAM(GetItemData(row));
              NotifyParent(nm.hdr, LVN_ITEMCHANGED);
            };
            // Deselections are reported before selections, each in ascending row order.
            for (int row : off) notify(row, LVIS_SELECTED, 0);
            for (int row : on) notify(row, 0, LVIS_SELECTED);
          });
  connect(this, &QTreeWidget::itemClicked, this, [this](QTreeWidgetItem *item, int column) {
    NMLISTVIEW nm;
    // indexOfTopLevelItem gives -1 when there is no item.
    nm.iItem = indexOfTopLevelItem(item);
    nm.iSubItem = column;
    NotifyParent(nm.hdr, NM_CLICK);
  });
  connect(this, &QTreeWidget::itemDoubleClicked, this, [this](QTreeWidgetItem *item, int column) {
    NMLISTVIEW nm;
    nm.iItem = indexOfTopLevelItem(item);
    nm.iSubItem = column;
    NotifyParent(nm.hdr, NM_DBLCLK);
  });
}

void ListCtrl::ApplyStyle(std::uint64_t style) {
  if (style & cs::SingleSel) setSelectionMode(QAbstractItemView::SingleSelection);
  if (style & cs::NoColumnHeader) setHeaderHidden(true);
  if (style & cs::NoScroll) {
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  }
}

int ListCtrl::InsertColumn(int column, const QString &heading, int format, int width) {
  const int n = columnCount();
  // An out-of-range position appends: with two columns, -1 or 5 becomes 2.
  if (column < 0 || column > n) column = n;
  QStringList labels;
  for (int i = 0; i < n; ++i) labels << headerItem()->text(i);
  labels.insert(column, heading);
  setColumnCount(n + 1);
  // setHeaderLabels replaces all headings, so the old texts are collected first and the new one is
  // inserted among them.
  setHeaderLabels(labels);
  const Qt::Alignment align = format == LVCFMT_RIGHT ? Qt::AlignRight : format == LVCFMT_CENTER ? Qt::AlignHCenter : Qt::AlignLeft;
  headerItem()->setTextAlignment(column, align | Qt::AlignVCenter);
  // A negative width fits the heading text plus 16 pixels at 96 dpi, scaled.
  setColumnWidth(column, width >= 0 ? width : header()->fontMetrics().horizontalAdvance(heading) + ScaleX(16));
  return column;
}

int ListCtrl::InsertItem(int item, const QString &text) {
  if (item < 0 || item > topLevelItemCount()) item = topLevelItemCount();
  auto *row = new QTreeWidgetItem;
  row->setText(0, text);
  insertTopLevelItem(item, row);
  return item;
}

bool ListCtrl::SetItemText(int item, int subItem, const QString &text) {
  QTreeWidgetItem *row = Row(item);
  // max(1, ...) lets column 0 take text even before any column was inserted.
  if (!row || subItem < 0 || subItem >= std::max(1, columnCount())) return false;
  row->setText(subItem, text);
  return true;
}

QString ListCtrl::GetItemText(int item, int subItem) const {
  QTreeWidgetItem *row = Row(item);
  return row ? row->text(subItem) : QString();
}

bool ListCtrl::SetItemData(int item, std::uintptr_t data) {
  QTreeWidgetItem *row = Row(item);
  if (!row) return false;
  // Stored as qulonglong, which QVariant carries, and cast back in GetItemData. A row without data
  // reads as 0, because an invalid variant converts to 0.
  row->setData(0, kDataRole, QVariant::fromValue<qulonglong>(data));
  return true;
}

std::uintptr_t ListCtrl::GetItemData(int item) const {
  QTreeWidgetItem *row = Row(item);
  return row ? std::uintptr_t(row->data(0, kDataRole).toULongLong()) : 0;
}

bool ListCtrl::DeleteItem(int item) {
  QTreeWidgetItem *row = Row(item);
  // Deleting the item removes it from the tree; deleting null does nothing, and the result tells
  // whether the row existed.
  delete row;
  return row != nullptr;
}

bool ListCtrl::DeleteAllItems() {
  clear();
  return true;
}

int ListCtrl::GetNextItem(int start, UINT flags) const {
  // Starting at start + 1, so -1 begins at row 0. With rows 1 and 3 selected, start 1 and
  // LVNI_SELECTED give 3; with LVNI_ALL the next row is returned.
  for (int i = start + 1; i < topLevelItemCount(); ++i)
    if (!(flags & LVNI_SELECTED) || topLevelItem(i)->isSelected()) return i;
  return -1;
}

bool ListCtrl::SetItemState(int item, UINT state, UINT mask) {
  QTreeWidgetItem *row = Row(item);
  if (!row) return false;
  // This goes through the selection model, so the selectionChanged handler above sends
  // LVN_ITEMCHANGED for program changes too.
  if (mask & LVIS_SELECTED) row->setSelected((state & LVIS_SELECTED) != 0);
  // Focus can only be given, not taken. NoUpdate moves the current item without touching the
  // selection.
  if ((mask & LVIS_FOCUSED) && (state & LVIS_FOCUSED))
    selectionModel()->setCurrentIndex(indexFromItem(row), QItemSelectionModel::NoUpdate);
  return true;
}

UINT ListCtrl::GetItemState(int item, UINT mask) const {
  QTreeWidgetItem *row = Row(item);
  if (!row) return 0;
  UINT s = 0;
  if (row->isSelected()) s |= LVIS_SELECTED;
  if (currentItem() == row) s |= LVIS_FOCUSED;
  return s & mask;
}

bool ListCtrl::EnsureVisible(int item) {
  QTreeWidgetItem *row = Row(item);
  if (row) scrollToItem(row);
  return row != nullptr;
}

void ListCtrl::SetExtraRowHeight(int pixels96) {
  m_extraRow = ScaleY(pixels96);
  // Forces the heights to be recomputed, since uniform row heights are cached.
  doItemsLayout();
}

}  // namespace fw
