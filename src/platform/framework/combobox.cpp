/*
 * Wraps QComboBox with the window kit's item, selection and notification calls. Every program
 * change runs with m_quiet raised, and the signal handlers check it, so CBN_SELCHANGE and
 * CBN_EDITCHANGE reach the parent only for user actions. Quiet also restores the "no selection"
 * state and the edit text that Qt changes when items are inserted or removed. showPopup and
 * hidePopup send CBN_DROPDOWN and CBN_CLOSEUP around Qt's list, and m_dropped ensures that a
 * close-up is sent only after an open through showPopup.
 */
#include "platform/framework/combobox.h"

#include <QAbstractItemView>
#include <QEvent>
#include <QLineEdit>

#include <type_traits>

namespace fw {

namespace {
// Item data gets its own role past Qt::UserRole, apart from anything kept in Qt::UserRole itself.
constexpr int kDataRole = Qt::UserRole + 1;
}

ComboBox::ComboBox(QWidget *parent, UINT id, bool withEdit, bool sorted)
    : QComboBox(parent), Control(this, id), m_sorted(sorted) {
  setEditable(withEdit);
  // NoInsert stops Enter in the edit field from adding the typed text as an item; the list changes
  // only through these calls.
  setInsertPolicy(QComboBox::NoInsert);
  setMaxVisibleItems(30);
  if (withEdit) {
    setCompleter(nullptr);  // no completion while typing
    // textEdited, unlike textChanged, is emitted for typing but not for setText, so program
    // changes to the text never reach this handler.
    connect(lineEdit(), &QLineEdit::textEdited, this, [this] {
      if (!m_quiet) NotifyCommand(CBN_EDITCHANGE);
    });
  }
  // currentIndexChanged is also emitted for program changes; every program path therefore raises
  // m_quiet around them.
  connect(this, &QComboBox::currentIndexChanged, this, [this] {
    if (!m_quiet) NotifyCommand(CBN_SELCHANGE);
  });
}

void ComboBox::changeEvent(QEvent *e) {
  QComboBox::changeEvent(e);
  if (e->type() != QEvent::FontChange) return;
  if (QLineEdit *edit = lineEdit()) edit->setFont(font());
  if (view()) view()->setFont(font());
}

template <class F>
auto ComboBox::Quiet(F &&f, bool keepSel) {
  // A counter rather than a flag, so quiet sections may nest without re-enabling notifications
  // early.
  ++m_quiet;
  const int sel = currentIndex();
  const QString editText = isEditable() ? currentText() : QString();
  // Runs after f and lowers m_quiet last, so its own setCurrentIndex and setText stay silent too.
  // Example: inserting "A" into an empty list makes Qt select index 0; sel was -1, so the
  // selection goes back to -1.
  auto restore = [&] {
    // Qt selects the first item of a list that was empty; a list keeps "no selection".
    if (keepSel && sel == -1 && currentIndex() != -1) setCurrentIndex(-1);
    if (isEditable() && lineEdit()->text() != editText) lineEdit()->setText(editText);
    --m_quiet;
  };
  // Decides at compile time whether f returns a value, so the same wrapper serves void lambdas and
  // lambdas whose result it passes on.
  if constexpr (std::is_void_v<decltype(f())>) {
    f();
    restore();
  } else {
    auto r = f();
    restore();
    return r;
  }
}

int ComboBox::AddString(const QString &text) {
  int at = count();
  if (m_sorted) {
    // Stops at the first item that sorts after `text` ignoring case, so an equal text goes after
    // the existing ones. Example: with "apple" and "Cherry", adding "banana" stops at "Cherry" and
    // inserts at 1.
    at = 0;
    while (at < count() && QString::compare(itemText(at), text, Qt::CaseInsensitive) <= 0) ++at;
  }
  return InsertString(at, text);
}

int ComboBox::InsertString(int index, const QString &text) {
  if (index < 0) index = count();
  // An index equal to count is allowed and appends.
  if (index > count()) return CB_ERR;
  Quiet([&] { insertItem(index, text); });
  return index;
}

int ComboBox::DeleteString(int index) {
  if (index < 0 || index >= count()) return CB_ERR;
  // Deleting the selected item leaves no selection, as in the window kit.
  const bool wasSelected = index == currentIndex();
  Quiet([&] {
    removeItem(index);
    // Without this, Qt would move the selection to a neighbouring item. Quiet's restore does not
    // undo it, because sel was not -1.
    if (wasSelected) setCurrentIndex(-1);
  });
  return count();
}

void ComboBox::ResetContent() {
  // Quiet puts the old edit text back after clear, so the field is then emptied in a separate
  // silent step.
  Quiet([&] { clear(); }, false);
  if (isEditable()) {
    ++m_quiet;
    lineEdit()->clear();
    --m_quiet;
  }
}

int ComboBox::SetCurSel(int index) {
  // Any out-of-range index becomes -1, which Qt takes as no selection.
  if (index < 0 || index >= count()) index = -1;
  ++m_quiet;
  setCurrentIndex(index);
  --m_quiet;
  return index < 0 ? CB_ERR : index;
}

QString ComboBox::GetLBText(int index) const { return index >= 0 && index < count() ? itemText(index) : QString(); }

int ComboBox::GetLBTextLen(int index) const { return index >= 0 && index < count() ? int(itemText(index).size()) : CB_ERR; }

int ComboBox::SetItemData(int index, std::uintptr_t data) {
  if (index < 0 || index >= count()) return CB_ERR;
  // Stored as qulonglong, which holds a pointer-sized value on both 32-bit and 64-bit builds.
  setItemData(index, QVariant::fromValue<qulonglong>(data), kDataRole);
  return 0;
}

std::uintptr_t ComboBox::GetItemData(int index) const {
  if (index < 0 || index >= count()) return std::uintptr_t(CB_ERR);
  return std::uintptr_t(itemData(index, kDataRole).toULongLong());
}

int ComboBox::Find(int startAfter, const QString &text, bool whole) const {
  const int n = count();
  if (n == 0) return CB_ERR;
  // The search starts after startAfter and wraps round; -1 or any out-of-range value starts at 0.
  // Example: with 5 items and startAfter 3, it checks 4, 0, 1, 2, 3.
  const int first = startAfter < 0 || startAfter >= n ? 0 : startAfter + 1;
  for (int k = 0; k < n; ++k) {
    const int i = (first + k) % n;
    const QString item = itemText(i);
    if (whole ? QString::compare(item, text, Qt::CaseInsensitive) == 0
              : item.startsWith(text, Qt::CaseInsensitive))
      return i;
  }
  return CB_ERR;
}

int ComboBox::FindStringExact(int startAfter, const QString &text) const { return Find(startAfter, text, true); }
int ComboBox::FindString(int startAfter, const QString &text) const { return Find(startAfter, text, false); }

int ComboBox::SelectString(int startAfter, const QString &text) {
  const int i = FindString(startAfter, text);
  if (i != CB_ERR) SetCurSel(i);
  return i;
}

QString ComboBox::GetWindowText() const {
  if (isEditable()) return lineEdit()->text();
  return currentIndex() >= 0 ? itemText(currentIndex()) : QString();
}

void ComboBox::SetWindowText(const QString &text) {
  if (isEditable()) {
    ++m_quiet;
    lineEdit()->setText(text);
    --m_quiet;
  } else {
    // A text that matches no item gives -1, which clears the selection.
    SetCurSel(FindStringExact(-1, text));
  }
}

void ComboBox::LimitText(int chars) {
  // A limit of zero or less sets 30000 characters.
  if (isEditable()) lineEdit()->setMaxLength(chars > 0 ? chars : 30000);
}

void ComboBox::ShowDropDown(bool show) {
  // The qualified calls bypass this class's overrides, so opening from here sends no CBN_DROPDOWN
  // and does not set m_dropped.
  if (show)
    QComboBox::showPopup();
  else
    QComboBox::hidePopup();
}

void ComboBox::showPopup() {
  // Sent before the list opens, so the owner's handler can still refill the items Qt is about to
  // show.
  NotifyCommand(CBN_DROPDOWN);
  m_dropped = true;
  // The list opens on the item the field's text names, as the selection it already is: the list
  // may open over the field, and the release of the click that opened it then picks that item,
  // which must not count as the user's change.
  if (isEditable()) {
    // An exact, case-sensitive match, unlike Find, which ignores case.
    const int match = findText(lineEdit()->text(), Qt::MatchExactly | Qt::MatchCaseSensitive);
    if (match >= 0 && match != currentIndex()) {
      ++m_quiet;
      setCurrentIndex(match);
      --m_quiet;
    }
  }
  QComboBox::showPopup();
}

void ComboBox::hidePopup() {
  QComboBox::hidePopup();
  // Qt may call hidePopup when no list was opened through showPopup; the flag keeps CBN_CLOSEUP
  // paired with an earlier CBN_DROPDOWN.
  if (m_dropped) {
    m_dropped = false;
    NotifyCommand(CBN_CLOSEUP);
  }
}

}  // namespace fw
