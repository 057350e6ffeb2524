#pragma once
// A tree view of a dialog template. Items are HTREEITEM handles (valid while the item exists) with
// item data. Notifies its parent with WM_NOTIFY TVN_SELCHANGED (NMTREEVIEW: the old and new items
// with their data, the new item's state with TVIS_SELECTED, and the cause TVC_BYMOUSE,
// TVC_BYKEYBOARD or TVC_UNKNOWN) whenever the selected item changes — also through SelectItem, as
// the window kit does, so that an owner showing a page per item needs one code path; NM_CLICK and
// NM_DBLCLK for the user's clicks.
//
// User-interface thread only.
#include "platform/framework/control.h"

#include <QTreeWidget>

namespace fw {

constexpr UINT TVE_COLLAPSE = 1;
constexpr UINT TVE_EXPAND = 2;
constexpr UINT TVE_TOGGLE = 3;

class TreeCtrl : public QTreeWidget, public Control {
 public:
  explicit TreeCtrl(QWidget *parent = nullptr, UINT id = 0xFFFF);
  void ApplyStyle(std::uint64_t style);

  HTREEITEM InsertItem(const QString &text, HTREEITEM parent = TVI_ROOT, HTREEITEM after = TVI_LAST);
  bool DeleteItem(HTREEITEM item);
  bool DeleteAllItems();
  bool SetItemData(HTREEITEM item, std::uintptr_t data);
  std::uintptr_t GetItemData(HTREEITEM item) const;
  QString GetItemText(HTREEITEM item) const;
  bool SetItemText(HTREEITEM item, const QString &text);
  UINT GetItemState(HTREEITEM item, UINT mask) const;
  bool Expand(HTREEITEM item, UINT code);
  // Makes `item` the selected (caret) item; null clears the selection. Notifies TVN_SELCHANGED
  // when the selection changes.
  bool SelectItem(HTREEITEM item);
  HTREEITEM GetSelectedItem() const;
  HTREEITEM GetRootItem() const;
  HTREEITEM GetChildItem(HTREEITEM item) const;
  HTREEITEM GetNextSiblingItem(HTREEITEM item) const;
  HTREEITEM GetParentItem(HTREEITEM item) const;
  bool ItemHasChildren(HTREEITEM item) const;
  int GetCount() const;
  // Height of every row in pixels (as drawn now); SetItemHeight sets it (-1: back to the font's).
  int GetItemHeight() const;
  int SetItemHeight(int pixels);

  static QTreeWidgetItem *FromHandle(HTREEITEM h) { return reinterpret_cast<QTreeWidgetItem *>(h); }
  static HTREEITEM ToHandle(QTreeWidgetItem *i) { return reinterpret_cast<HTREEITEM>(i); }

 protected:
  void mousePressEvent(QMouseEvent *e) override;
  void keyPressEvent(QKeyEvent *e) override;

 private:
  UINT m_cause = TVC_UNKNOWN;
  int m_itemHeight = -1;
};

}  // namespace fw
