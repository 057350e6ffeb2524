#pragma once
// A combo box of a dialog template: a drop-down list, or with an edit field ("dropdown"). Items
// carry a number of item data each; index -1 (CB_ERR) means "no item" / "no selection", which an
// empty or newly filled list keeps until something is selected. Notifies its parent with WM_COMMAND:
//  - CBN_SELCHANGE when the user changes the selection (list click, arrow keys, wheel); never
//    for program calls (SetCurSel, AddString, ResetContent, ...);
//  - CBN_EDITCHANGE when the user changes the text of the edit field (not for SetWindowText);
//  - CBN_DROPDOWN just before the list opens (the owner may still fill it), CBN_CLOSEUP after it
//    closed.
// Change the items and selection through these calls, not through QComboBox's own, so that the
// program's changes stay silent.
//
// User-interface thread only.
#include "platform/framework/control.h"

#include <QComboBox>

namespace fw {

class ComboBox : public QComboBox, public Control {
 public:
  explicit ComboBox(QWidget *parent = nullptr, UINT id = 0xFFFF, bool withEdit = false, bool sorted = false);

  int GetCount() const { return count(); }
  // Adds at the end (or, in a sorted box, in case-insensitive order); returns the index.
  int AddString(const QString &text);
  // Inserts before `index` (-1: at the end); returns the index, CB_ERR when index is past the end.
  int InsertString(int index, const QString &text);
  // Returns the number of items left, CB_ERR for a bad index.
  int DeleteString(int index);
  void ResetContent();

  int GetCurSel() const { return currentIndex(); }
  // Selects `index`; -1 or an index outside the list clears the selection (and returns CB_ERR).
  int SetCurSel(int index);

  QString GetLBText(int index) const;
  int GetLBTextLen(int index) const;
  // Item data; GetItemData of a bad index gives CB_ERR.
  int SetItemData(int index, std::uintptr_t data);
  std::uintptr_t GetItemData(int index) const;

  // The first item after `startAfter` (-1: from the top, wrapping around) whose whole text equals
  // `text` ignoring case; CB_ERR when none. FindString compares only the beginning.
  int FindStringExact(int startAfter, const QString &text) const;
  int FindString(int startAfter, const QString &text) const;
  // Selects the first item that begins with `text`; returns its index or CB_ERR (selection kept).
  int SelectString(int startAfter, const QString &text);

  // The edit field's text, or the selected item's text in a drop-down list.
  QString GetWindowText() const;
  // Sets the edit field's text (silently); in a drop-down list selects the item with that text.
  void SetWindowText(const QString &text);
  void LimitText(int chars);
  void ShowDropDown(bool show = true);
  bool GetDroppedState() const { return m_dropped; }

  void showPopup() override;
  void hidePopup() override;
  // The field and the list show the box's own font (not the desktop's fonts for them).
  void changeEvent(QEvent *e) override;

 private:
  int Find(int startAfter, const QString &text, bool whole) const;
  // Runs a program change: no notifications, selection and edit text kept unless `keepSel` is false.
  template <class F>
  auto Quiet(F &&f, bool keepSel = true);
  int m_quiet = 0;
  bool m_sorted;
  bool m_dropped = false;
};

}  // namespace fw
