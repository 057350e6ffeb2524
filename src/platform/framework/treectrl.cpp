/*
 * Wraps QTreeWidget as a single-column tree whose item handles are the QTreeWidgetItem pointers
 * cast back and forth, with per-item data kept under a private role. Selection changes, clicks and
 * double-clicks become parent notifications. The mouse and key handlers record in m_cause what
 * drove a selection change, so the currentItemChanged handler can report it. Row height can be
 * pinned through m_itemHeight, which the item delegate reads on every size query.
 */
#include "platform/framework/treectrl.h"

#include "platform/framework/dialogtemplate.h"

#include <QHeaderView>
#include <QStyledItemDelegate>

#include <functional>

namespace fw {

namespace {

// Item data goes into column 0 under this role as a 64-bit unsigned value, so a full uintptr_t
// fits.
constexpr int kDataRole = Qt::UserRole + 1;

// Changes only the height of the default size hint: a positive pinned height wins, otherwise the
// style's own hint stands.
class FixedHeightDelegate : public QStyledItemDelegate {
 public:
  FixedHeightDelegate(QObject *parent, const int *height) : QStyledItemDelegate(parent), m_height(height) {}
  QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override {
    QSize s = QStyledItemDelegate::sizeHint(option, index);
    if (*m_height > 0) s.setHeight(*m_height);
    return s;
  }

 private:
  // Points at the tree's m_itemHeight and is read on each call, so SetItemHeight takes effect
  // without replacing the delegate; the tree is the delegate's parent, so the pointee outlives it.
  const int *m_height;
};

}  // namespace

TreeCtrl::TreeCtrl(QWidget *parent, UINT id) : QTreeWidget(parent), Control(this, id) {
  setHeaderHidden(true);
  setColumnCount(1);
  setRootIsDecorated(false);
  setUniformRowHeights(true);
  setSelectionMode(QAbstractItemView::SingleSelection);
  // Long labels scroll sideways, whole, as in the window kit; nothing is cut short with "...".
  setTextElideMode(Qt::ElideNone);
  header()->setStretchLastSection(false);
  // The column sizes itself to its widest label, which, with no elision, sets the horizontal
  // scroll range.
  header()->setSectionResizeMode(0, QHeaderView::ResizeToContents);
  setItemDelegate(new FixedHeightDelegate(this, &m_itemHeight));
  // Emitted synchronously inside the base mouse or key handler, so m_cause still holds the cause
  // set there; SelectItem sets TVC_UNKNOWN before it changes the item.
  connect(this, &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem *now, QTreeWidgetItem *before) {
    NMTREEVIEW nm;
    nm.action = m_cause;
    nm.itemOld.hItem = ToHandle(before);
    nm.itemOld.lParam = LPARAM(GetItemData(ToHandle(before)));
    nm.itemNew.hItem = ToHandle(now);
    nm.itemNew.state = now ? TVIS_SELECTED : 0;
    if (now && now->isExpanded()) nm.itemNew.state |= TVIS_EXPANDED;
    nm.itemNew.lParam = LPARAM(GetItemData(ToHandle(now)));
    NotifyParent(nm.hdr, TVN_SELCHANGED);
  });
  connect(this, &QTreeWidget::itemClicked, this, [this] {
    NMHDR nm;
    NotifyParent(nm, NM_CLICK);
  });
  connect(this, &QTreeWidget::itemDoubleClicked, this, [this] {
    NMHDR nm;
    NotifyParent(nm, NM_DBLCLK);
  });
}

void TreeCtrl::ApplyStyle(std::uint64_t style) {
  // The root decoration follows the style: on with either bit, off with neither.
  setRootIsDecorated((style & (cs::HasButtons | cs::LinesAtRoot)) != 0);
  if (style & cs::NoScroll) {
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  }
  if (style & cs::NoHScroll) setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  // Full-row selection: the one column spans the whole width, so the selection runs to the edge.
  if (style & cs::FullRowSelect) {
    header()->setStretchLastSection(true);
    setAllColumnsShowFocus(true);
  }
}

HTREEITEM TreeCtrl::InsertItem(const QString &text, HTREEITEM parent, HTREEITEM after) {
  // Both null and TVI_ROOT mean top level, through the invisible root item.
  QTreeWidgetItem *p = parent == TVI_ROOT || !parent ? invisibleRootItem() : FromHandle(parent);
  auto *item = new QTreeWidgetItem;
  item->setText(0, text);
  // The default is to append. An `after` handle that is not a child of `p` gives index -1 and also
  // appends; after the child at index 2, the new item goes in at 3.
  int at = p->childCount();
  if (after == TVI_FIRST)
    at = 0;
  else if (after != TVI_LAST && after) {
    const int i = p->indexOfChild(FromHandle(after));
    if (i >= 0) at = i + 1;
  }
  p->insertChild(at, item);
  return ToHandle(item);
}

bool TreeCtrl::DeleteItem(HTREEITEM h) {
  // A null or root handle clears the whole tree instead of one item.
  if (!h || h == TVI_ROOT) return DeleteAllItems();
  // Deleting an item also deletes its children, so every handle in that subtree becomes dangling.
  delete FromHandle(h);
  return true;
}

bool TreeCtrl::DeleteAllItems() {
  clear();
  return true;
}

bool TreeCtrl::SetItemData(HTREEITEM h, std::uintptr_t data) {
  if (!h) return false;
  FromHandle(h)->setData(0, kDataRole, QVariant::fromValue<qulonglong>(data));
  return true;
}

std::uintptr_t TreeCtrl::GetItemData(HTREEITEM h) const {
  return h ? std::uintptr_t(FromHandle(h)->data(0, kDataRole).toULongLong()) : 0;
}

QString TreeCtrl::GetItemText(HTREEITEM h) const { return h ? FromHandle(h)->text(0) : QString(); }

bool TreeCtrl::SetItemText(HTREEITEM h, const QString &text) {
  if (!h) return false;
  FromHandle(h)->setText(0, text);
  return true;
}

UINT TreeCtrl::GetItemState(HTREEITEM h, UINT mask) const {
  if (!h) return 0;
  UINT s = 0;
  // Selected here means being the current item; the mask drops any bit the caller did not ask for.
  if (FromHandle(h) == currentItem()) s |= TVIS_SELECTED;
  if (FromHandle(h)->isExpanded()) s |= TVIS_EXPANDED;
  return s & mask;
}

bool TreeCtrl::Expand(HTREEITEM h, UINT code) {
  if (!h) return false;
  QTreeWidgetItem *i = FromHandle(h);
  // Any code other than expand or collapse toggles.
  i->setExpanded(code == TVE_EXPAND ? true : code == TVE_COLLAPSE ? false : !i->isExpanded());
  return true;
}

bool TreeCtrl::SelectItem(HTREEITEM h) {
  // Reset so that the notification this call triggers reports TVC_UNKNOWN rather than a stale
  // cause.
  m_cause = TVC_UNKNOWN;
  setCurrentItem(h ? FromHandle(h) : nullptr);
  return true;
}

HTREEITEM TreeCtrl::GetSelectedItem() const { return ToHandle(currentItem()); }
HTREEITEM TreeCtrl::GetRootItem() const { return ToHandle(topLevelItem(0)); }

HTREEITEM TreeCtrl::GetChildItem(HTREEITEM h) const {
  QTreeWidgetItem *p = h && h != TVI_ROOT ? FromHandle(h) : invisibleRootItem();
  return ToHandle(p->child(0));
}

HTREEITEM TreeCtrl::GetNextSiblingItem(HTREEITEM h) const {
  if (!h) return nullptr;
  QTreeWidgetItem *i = FromHandle(h);
  QTreeWidgetItem *p = i->parent() ? i->parent() : invisibleRootItem();
  // For the last child, index plus one is past the end, where child() returns null, which becomes
  // a null handle.
  return ToHandle(p->child(p->indexOfChild(i) + 1));
}

HTREEITEM TreeCtrl::GetParentItem(HTREEITEM h) const { return h ? ToHandle(FromHandle(h)->parent()) : nullptr; }

bool TreeCtrl::ItemHasChildren(HTREEITEM h) const { return h && FromHandle(h)->childCount() > 0; }

int TreeCtrl::GetCount() const {
  int n = 0;
  // Counts every descendant of the invisible root at any depth, expanded or not.
  std::function<void(QTreeWidgetItem *)> count = [&](QTreeWidgetItem *p) {
    for (int i = 0; i < p->childCount(); ++i) {
      ++n;
      count(p->child(i));
    }
  };
  count(invisibleRootItem());
  return n;
}

int TreeCtrl::GetItemHeight() const {
  // A pinned height comes first, then the drawn height of the first top-level row, then the
  // delegate's hint for an empty index, and last the font height plus 2 pixels.
  if (m_itemHeight > 0) return m_itemHeight;
  if (topLevelItemCount() > 0) {
    const int h = rowHeight(indexFromItem(topLevelItem(0)));
    if (h > 0) return h;
  }
  QStyleOptionViewItem opt;
  opt.initFrom(this);
  return itemDelegate()->sizeHint(opt, QModelIndex()).height() > 0 ? itemDelegate()->sizeHint(opt, QModelIndex()).height()
                                                                   : fontMetrics().height() + 2;
}

int TreeCtrl::SetItemHeight(int pixels) {
  const int old = GetItemHeight();
  m_itemHeight = pixels;
  // Relays out so the delegate's new height hint applies to rows that already exist.
  doItemsLayout();
  return old;
}

void TreeCtrl::mousePressEvent(QMouseEvent *e) {
  // The cause is set only for the span of the base handler and then reset, so a later programmatic
  // change does not inherit it.
  m_cause = TVC_BYMOUSE;
  QTreeWidget::mousePressEvent(e);
  m_cause = TVC_UNKNOWN;
}

void TreeCtrl::keyPressEvent(QKeyEvent *e) {
  m_cause = TVC_BYKEYBOARD;
  QTreeWidget::keyPressEvent(e);
  m_cause = TVC_UNKNOWN;
}

}  // namespace fw
