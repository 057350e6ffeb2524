/*
 * Builds dialogs from templates and runs them. Build makes one widget per template item, DoModal
 * and Create run or show the dialog, and TakeDown removes the controls again, so each run builds
 * afresh. Messages go through OnMessage: the message map first, then WM_COMMAND, WM_NOTIFY and
 * scroll handlers, which search their maps from the newest entry back, with OK, Cancel and command
 * routing as the fallback. m_controls keeps the controls in template order. BindControl swaps a
 * template control for a program object and records it in m_bound, so TakeDown lets that object go
 * instead of deleting it. Anchors move and stretch controls when the dialog resizes.
 */
#include "platform/framework/dialog.h"

#include "platform/framework/button.h"
#include "platform/framework/combobox.h"
#include "platform/framework/dpi.h"
#include "platform/framework/edit.h"
#include "platform/framework/framewnd.h"
#include "platform/framework/linkctrl.h"
#include "platform/framework/listctrl.h"
#include "platform/framework/modalrun.h"
#include "platform/framework/progressctrl.h"
#include "platform/framework/resources.h"
#include "platform/framework/sliderctrl.h"
#include "platform/framework/spinbuttonctrl.h"
#include "platform/framework/static.h"
#include "platform/framework/treectrl.h"
#include "platform/framework/winapp.h"

#include <QApplication>
#include <QButtonGroup>
#include <QEventLoop>
#include <QKeyEvent>
#include <QScreen>
#include <QWindow>

#include <algorithm>
#include <cmath>

namespace fw {

namespace {

// A function-local static, created on first use and shared by every dialog.
Dialog::ModalHook &Hook() {
  static Dialog::ModalHook hook;
  return hook;
}

// Kinds that never take focus; Build also uses this test to find the control a label's mnemonic
// jumps to.
bool TakesFocus(ControlKind kind) {
  return kind != ControlKind::Static && kind != ControlKind::GroupBox && kind != ControlKind::Picture &&
         kind != ControlKind::Progress;
}

Qt::Alignment TextAlignment(std::uint64_t style) {
  // Right wins over Center when both bits are set.
  if (style & cs::Right) return Qt::AlignRight;
  if (style & cs::Center) return Qt::AlignHCenter;
  return Qt::AlignLeft;
}

}  // namespace

Dialog::ModalHook Dialog::SetModalHookForTest(ModalHook hook) {
  // The old hook is moved out before the new one goes in, so a test can put it back afterwards.
  ModalHook old = std::move(Hook());
  Hook() = std::move(hook);
  return old;
}

// The QDialog starts without a parent widget. The given parent is kept as m_pParentWnd and used as
// the owner of a modal run, or as the parent of a child template in Create. Turning off
// WA_QuitOnClose means closing the last visible dialog does not end the application.
Dialog::Dialog(UINT templateId, QWidget *parent) : QDialog(nullptr), Wnd(this), m_nIDTemplate(templateId), m_pParentWnd(parent) {
  setAttribute(Qt::WA_QuitOnClose, false);
}

Dialog::~Dialog() {
  DetachHandle();
  TakeDown();
}

QRect Dialog::MapDialogRect(const QRect &dlu) const { return DluToPixels(dlu, SystemDpiX(), SystemDpiY()); }

bool Dialog::Build() {
  std::optional<DialogTemplate> t = ResourceManager::LoadDialog(m_nIDTemplate);
  if (!t) {
    qWarning("dialog template %u does not exist", m_nIDTemplate);
    return false;
  }
  m_template = std::move(*t);
  // The desktop's sans-serif in the template's point size stands in for the template's face.
  QFont font = QApplication::font();
  // Only the point size comes from the template.
  font.setPointSize(m_template.fontPointSize);
  setFont(font);
  setWindowTitle(m_template.caption);

  QWidget *previous = nullptr;
  QWidget *prevFocus = nullptr;
  QButtonGroup *group = nullptr;
  std::vector<std::pair<Static *, size_t>> labels;  // statics whose "&" needs a buddy
  for (size_t i = 0; i < m_template.items.size(); ++i) {
    const DialogItemTemplate &item = m_template.items[i];
    // The previous control is passed so an up-down item can take it as its buddy.
    QWidget *w = MakeControl(item, previous);
    // Each control takes the template's font itself: under a style sheet (the styles' colours)
    // a child no longer inherits its dialog's font, and the desktop's per-class fonts (labels,
    // combo fields and lists) would show instead. A control that chose its own font keeps it.
    if (!w->testAttribute(Qt::WA_SetFont)) w->setFont(font);
    m_controls.emplace_back(w);
    // A Group-styled item closes the current radio group, and the next radio button opens a new
    // exclusive QButtonGroup. Example: Group radio, radio, Group radio forms groups of two and
    // one.
    if (item.style & cs::Group) group = nullptr;
    if (auto *radio = dynamic_cast<RadioButton *>(w)) {
      if (!group) {
        group = new QButtonGroup(this);
        group->setExclusive(true);
        m_groups.push_back(group);
      }
      group->addButton(radio);
    }
    // Pictures are Static objects too; the kind check keeps them out of the mnemonic labels.
    if (auto *label = dynamic_cast<Static *>(w); label && item.kind == ControlKind::Static) labels.push_back({label, i});
    if (TakesFocus(item.kind)) {
      // Without TabStop a control is skipped by Tab but still takes focus on a click. The tab
      // chain follows template order.
      w->setFocusPolicy(item.style & cs::TabStop ? Qt::StrongFocus : Qt::ClickFocus);
      if (prevFocus) QWidget::setTabOrder(prevFocus, w);
      prevFocus = w;
    } else {
      w->setFocusPolicy(Qt::NoFocus);
    }
    if (item.style & cs::Disabled) w->setEnabled(false);
    if (item.style & cs::Hidden) w->hide();
    previous = w;
  }
  // A label's mnemonic moves the focus to the next control that can take it.
  for (auto [label, index] : labels) {
    // m_controls[j] matches template item j, because exactly one control is stored for each item.
    for (size_t j = index + 1; j < m_template.items.size(); ++j) {
      if (TakesFocus(m_template.items[j].kind)) {
        label->SetMnemonicBuddy(m_controls[j]);
        break;
      }
    }
  }
  const QSize size = DluToPixels(m_template.size, SystemDpiX(), SystemDpiY());
  // Child pages and thick-framed dialogs are resizable from their template size; all others are
  // fixed.
  if (m_template.style & (ds::Child | ds::ThickFrame)) {
    setMinimumSize(0, 0);
    setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    resize(size);
  } else {
    setFixedSize(size);
  }
  setSizeGripEnabled((m_template.style & ds::ThickFrame) && !(m_template.style & ds::Child));
  m_built = true;
  return true;
}

// Creates the widget for one item with the dialog as parent, configures it from the item's style
// bits, and places it at the item's rectangle converted to pixels. The None kind becomes a push
// button.
QWidget *Dialog::MakeControl(const DialogItemTemplate &item, QWidget *previous) {
  const UINT id = item.id;
  const std::uint64_t st = item.style;
  const bool child = (m_template.style & ds::Child) != 0;
  QRect rect = MapDialogRect(item.rect);
  QWidget *w = nullptr;
  switch (item.kind) {
    case ControlKind::None:
    case ControlKind::Button: {
      auto *b = new PushButton(this, id);
      b->setText(item.text);
      // Only a top-level dialog's own buttons take Enter; a page's buttons leave it to its parent.
      b->setAutoDefault(!child);
      if (st & cs::Default) b->setDefault(true);
      b->SetDropDownStyle(st & cs::DropDownButton);
      w = b;
      break;
    }
    case ControlKind::CheckBox: {
      auto *b = new CheckBox(this, id);
      b->setText(item.text);
      w = b;
      break;
    }
    case ControlKind::Radio: {
      auto *b = new RadioButton(this, id);
      // Qt's auto-exclusivity would join every radio button of the same parent; the groups made in
      // Build draw the boundaries instead.
      b->setAutoExclusive(false);  // the dialog's group decides
      b->setText(item.text);
      w = b;
      break;
    }
    case ControlKind::GroupBox: {
      auto *g = new GroupBox(this, id);
      g->setTitle(item.text);
      w = g;
      break;
    }
    case ControlKind::Static: {
      auto *s = new Static(this, id);
      s->setAlignment(TextAlignment(st) | (st & cs::VCenter ? Qt::AlignVCenter : Qt::AlignTop));
      s->SetNoPrefix(st & cs::NoPrefix);
      s->SetNotify(st & cs::Notify);
      s->SetWindowText(item.text);
      w = s;
      break;
    }
    case ControlKind::Picture: {
      auto *s = new Static(this, id);
      s->setAlignment(st & cs::CenterImage ? Qt::AlignCenter : Qt::AlignLeft | Qt::AlignTop);
      s->SetNotify(st & cs::Notify);
      // 32 pixels at 96 dpi, scaled to the current dpi.
      s->SetIcon(StandardIcon(item.text), ScaleX(32));
      // An icon static takes the icon's size unless it centres the icon in its rectangle.
      if (!(st & cs::CenterImage)) rect.setSize(QSize(ScaleX(32), ScaleY(32)));
      w = s;
      break;
    }
    case ControlKind::Edit: {
      auto *e = new Edit(this, id);
      e->blockSignals(true);  // the template's text is no change
      e->setText(item.text);
      e->blockSignals(false);
      e->setReadOnly(st & cs::ReadOnly);
      e->SetNumberOnly(st & cs::Number);
      if (st & cs::Password) e->setEchoMode(QLineEdit::Password);
      e->setAlignment(TextAlignment(st) | Qt::AlignVCenter);
      w = e;
      break;
    }
    case ControlKind::Combo: {
      // The DropDown style gives the editable field and Sort gives sorted insertion.
      auto *c = new ComboBox(this, id, (st & cs::DropDown) != 0, (st & cs::Sort) != 0);
      // The template's height is that of the opened list; the closed box is as high as its font
      // needs.
      rect.setHeight(c->sizeHint().height());
      w = c;
      break;
    }
    case ControlKind::List: {
      auto *l = new ListCtrl(this, id);
      l->ApplyStyle(st);
      w = l;
      break;
    }
    case ControlKind::Tree: {
      auto *t = new TreeCtrl(this, id);
      t->ApplyStyle(st);
      w = t;
      break;
    }
    case ControlKind::UpDown: {
      auto *s = new SpinButtonCtrl(this, id);
      s->ApplyStyle(st);
      s->setGeometry(rect);
      // The buddy is the control made from the item just before this one.
      if ((st & cs::AutoBuddy) && previous) s->SetBuddy(previous);
      return s;  // SetBuddy may have placed it at the buddy's edge
    }
    case ControlKind::Trackbar: {
      auto *s = new SliderCtrl(this, id, (st & cs::Vertical) != 0);
      s->ApplyStyle(st);
      w = s;
      break;
    }
    case ControlKind::Link: {
      auto *l = new LinkCtrl(this, id);
      l->SetWindowText(item.text);
      w = l;
      break;
    }
    case ControlKind::Progress: {
      auto *p = new ProgressCtrl(this, id, (st & cs::Vertical) != 0);
      w = p;
      break;
    }
  }
  w->setGeometry(rect);
  return w;
}

void Dialog::TakeDown() {
  // The flag makes a second call (for example, the destructor after DestroyWindow) do nothing.
  if (!m_built) return;
  m_built = false;
  // Child dialogs (pages) go down with their parent, as child windows do.
  for (Dialog *child : findChildren<Dialog *>(Qt::FindDirectChildrenOnly)) child->DestroyWindow();
  m_anchors.clear();
  for (QButtonGroup *g : m_groups) delete g;
  m_groups.clear();
  for (QPointer<QWidget> &w : m_controls) {
    if (!w) continue;
    // Unparenting a bound object keeps Qt from deleting it as a child of the dialog.
    const bool bound = std::find(m_bound.begin(), m_bound.end(), w) != m_bound.end();
    if (bound) {
      w->hide();
      w->setParent(nullptr);  // the page's own object: let go, not deleted
    } else {
      delete w.data();
    }
  }
  m_bound.clear();
  m_controls.clear();
}

INT_PTR Dialog::DoModal() {
  // A second DoModal during a run is refused with -1.
  if (m_modal) {
    qWarning("dialog %u already runs modally", m_nIDTemplate);
    return -1;
  }
  // Controls left from an earlier Create or run are removed, so Build starts from an empty dialog.
  TakeDown();
  // Owned by the parent's window, else the main window; while a modal dialog runs above that,
  // by the innermost modal dialog, so that this one stands above what blocks its owner.
  QWidget *owner = GetSafeOwner(m_pParentWnd);
  // A dialog cannot own itself.
  if (owner == this) owner = nullptr;
  // A dialog earlier used as an embedded page must lose its parent to become its own window.
  if (parentWidget()) setParent(nullptr);
  setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
  if (!Build()) return -1;
  m_modal = true;
  m_ended = false;
  // The result stays IDCANCEL until EndDialog sets another.
  m_result = IDCANCEL;
  // Owned windows go with their owner: a dialog whose owner is destroyed ends as cancelled.
  QMetaObject::Connection ownerGone;
  if (owner) {
    ownerGone = connect(owner, &QObject::destroyed, this, [this] {
      if (m_modal && !m_ended) EndDialog(IDCANCEL);
    });
  }
  // Centred on the owner (or the screen); OnInitDialog may move it elsewhere.
  const QRect area = owner && owner->isVisible() ? owner->frameGeometry()
                     : QGuiApplication::primaryScreen() ? QGuiApplication::primaryScreen()->availableGeometry()
                                                        : QRect();
  if (area.isValid()) move(area.center() - QPoint(width() / 2, height() / 2));
  OnInitDialog();
  // OnInitDialog may already have called EndDialog; then no loop runs and that result stands.
  if (!m_ended) {
    if (Hook()) {
      const INT_PTR r = Hook()(*this);
      // The hook's return value counts only when the hook did not end the dialog itself.
      if (!m_ended) {
        m_result = int(r);
        m_ended = true;
      }
    } else {
      // Modal to the owner only, above it, and out of sight and back with it.
      ExecModal(*this, owner);
    }
  }
  hide();
  if (ownerGone) disconnect(ownerGone);
  // A run that ends without EndDialog (m_ended still false) counts as cancelled.
  const int result = m_ended ? m_result : IDCANCEL;
  m_modal = false;
  // OnDestroy runs while the controls still exist, so it can read them before TakeDown deletes
  // them.
  OnDestroy();
  TakeDown();
  return result;
}

BOOL Dialog::Create(QWidget *parent) {
  if (m_modal) return FALSE;
  TakeDown();
  // A null parent keeps the parent given earlier.
  if (parent) m_pParentWnd = parent;
  std::optional<DialogTemplate> t = ResourceManager::LoadDialog(m_nIDTemplate);
  if (!t) {
    qWarning("dialog template %u does not exist", m_nIDTemplate);
    return FALSE;
  }
  // The template is loaded here only for its style; Build loads it again.
  const bool child = (t->style & ds::Child) != 0;
  if (child) {
    // Qt::Widget makes the dialog an embedded child of the parent, not a window.
    setParent(m_pParentWnd, Qt::Widget);
  } else {
    setParent(nullptr);
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
  }
  // Kept hidden while it is built and initialised; it is shown only when the template has the
  // Visible style.
  hide();
  if (!Build()) return FALSE;
  m_ended = false;
  OnInitDialog();
  if (m_template.style & ds::Visible) show();
  return TRUE;
}

BOOL Dialog::Create(UINT templateId, QWidget *parent) {
  m_nIDTemplate = templateId;
  return Create(parent);
}

void Dialog::DestroyWindow() {
  if (!m_built) return;
  // A running modal loop is ended as cancelled before teardown.
  if (m_modal) EndDialog(IDCANCEL);
  hide();
  OnDestroy();
  TakeDown();
}

void Dialog::EndDialog(int result) {
  // m_result and m_ended are set before done, so DoModal reads them once the loop returns.
  m_result = result;
  m_ended = true;
  if (m_modal)
    QDialog::done(result);  // hides it and ends the run's event loop
  else
    hide();
}

BOOL Dialog::OnInitDialog() {
  DoDataExchange();
  return TRUE;
}

void Dialog::OnOK() { EndDialog(IDOK); }
void Dialog::OnCancel() { EndDialog(IDCANCEL); }

BOOL Dialog::OnCommand(UINT id, UINT code) {
  // Later entries (a derived class's) win.
  for (auto it = m_controlMap.rbegin(); it != m_controlMap.rend(); ++it) {
    if (it->code == code && id >= it->first && id <= it->last) {
      it->fn(id);
      return TRUE;
    }
  }
  // Only BN_CLICKED falls through to OK, Cancel and command routing; other codes without a map
  // entry return FALSE.
  if (code != BN_CLICKED) return FALSE;
  if (id == UINT(IDOK)) {
    OnOK();
    return TRUE;
  }
  if (id == UINT(IDCANCEL)) {
    OnCancel();
    return TRUE;
  }
  // A command of a toolbar or menu inside the dialog.
  return OnCmdMsg(id, CmdCode::Command, nullptr) ? TRUE : FALSE;
}

BOOL Dialog::OnNotify(NMHDR *nm, LRESULT *result) {
  if (!nm) return FALSE;
  const UINT id = UINT(nm->idFrom);
  for (auto it = m_notifyMap.rbegin(); it != m_notifyMap.rend(); ++it) {
    if (it->code == nm->code && id >= it->first && id <= it->last) {
      it->fn(nm, result);
      return TRUE;
    }
  }
  return FALSE;
}

void Dialog::OnHScroll(UINT, UINT, QWidget *) {}
void Dialog::OnVScroll(UINT, UINT, QWidget *) {}

LRESULT Dialog::OnMessage(UINT msg, WPARAM wParam, LPARAM lParam) {
  // Message map entries come first, even for WM_COMMAND and WM_NOTIFY; the newest entry for the
  // message answers.
  for (auto it = m_messageMap.rbegin(); it != m_messageMap.rend(); ++it)
    if (it->msg == msg) return it->fn(wParam, lParam);
  switch (msg) {
    case WM_COMMAND:
      // WM_COMMAND returns 0 whether or not anything handled it.
      OnCommand(LOWORD(wParam), HIWORD(wParam));
      return 0;
    case WM_NOTIFY: {
      LRESULT result = 0;
      OnNotify(reinterpret_cast<NMHDR *>(lParam), &result);
      return result;
    }
    case WM_HSCROLL:
      OnHScroll(LOWORD(wParam), HIWORD(wParam), WidgetFromHandle(reinterpret_cast<HWND>(lParam)));
      return 0;
    case WM_VSCROLL:
      OnVScroll(LOWORD(wParam), HIWORD(wParam), WidgetFromHandle(reinterpret_cast<HWND>(lParam)));
      return 0;
    case WM_CLOSE:
      // The close box leads through reject to the IDCANCEL command, so a map entry or OnCancel
      // override sees it.
      reject();
      return 0;
    default:
      return 0;
  }
}

void Dialog::reject() {
  // Esc and the close box: the window kit sends IDCANCEL whether or not a Cancel button exists.
  SendMessage(WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
}

void Dialog::accept() { SendMessage(WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0); }

void Dialog::keyPressEvent(QKeyEvent *e) {
  // A page passes keys to QWidget, skipping QDialog's Enter and Esc handling, so those keys reach
  // the dialog around it.
  if (m_template.style & ds::Child) {
    QWidget::keyPressEvent(e);  // Enter and Esc belong to the dialog around the page
    return;
  }
  QDialog::keyPressEvent(e);
}

QWidget *Dialog::GetDlgItem(UINT id) const {
  // Returns the first control with the id in template order, or nullptr.
  for (const QPointer<QWidget> &w : m_controls)
    if (w && ControlIdOf(w) == id) return w;
  return nullptr;
}

QString GetControlText(const QWidget *c) {
  // This getter tests Qt base classes; SetControlText below tests the framework classes first, so
  // their own SetWindowText runs instead of the plain Qt setter.
  if (auto *b = qobject_cast<const QAbstractButton *>(c)) return b->text();
  if (auto *s = dynamic_cast<const Static *>(c)) return s->GetWindowText();
  if (auto *l = dynamic_cast<const LinkCtrl *>(c)) return l->GetWindowText();
  if (auto *e = qobject_cast<const QLineEdit *>(c)) return e->text();
  if (auto *cb = dynamic_cast<const ComboBox *>(c)) return cb->GetWindowText();
  if (auto *g = qobject_cast<const QGroupBox *>(c)) return g->title();
  return QString();
}

void SetControlText(QWidget *c, const QString &text) {
  if (auto *e = dynamic_cast<Edit *>(c)) return e->SetWindowText(text);
  if (auto *s = dynamic_cast<Static *>(c)) return s->SetWindowText(text);
  if (auto *l = dynamic_cast<LinkCtrl *>(c)) return l->SetWindowText(text);
  if (auto *cb = dynamic_cast<ComboBox *>(c)) return cb->SetWindowText(text);
  if (auto *b = qobject_cast<QAbstractButton *>(c)) return b->setText(text);
  if (auto *g = qobject_cast<QGroupBox *>(c)) return g->setTitle(text);
  if (auto *e = qobject_cast<QLineEdit *>(c)) return e->setText(text);
}

QString Dialog::GetDlgItemText(UINT id) const { return GetControlText(GetDlgItem(id)); }

void Dialog::SetDlgItemText(UINT id, const QString &text) {
  if (QWidget *w = GetDlgItem(id)) SetControlText(w, text);
}

UINT Dialog::GetDlgItemInt(UINT id, BOOL *translated, BOOL isSigned) const {
  // Leading blanks, an optional minus sign (signed only), then decimal digits up to the first
  // other character; no digits or an overflow is a failure.
  const QString text = GetDlgItemText(id);
  // Example: "  -42x", signed, skips two blanks, takes the minus sign, reads 42 and stops at "x",
  // so it returns UINT(-42) and sets translated to TRUE. Signed, "2147483648" fails but
  // "-2147483648" is accepted.
  qsizetype i = 0;
  while (i < text.size() && text[i].isSpace()) ++i;
  bool negative = false;
  if (isSigned && i < text.size() && text[i] == QLatin1Char('-')) {
    negative = true;
    ++i;
  }
  long long value = 0;
  const qsizetype start = i;
  bool overflow = false;
  while (i < text.size() && text[i] >= QLatin1Char('0') && text[i] <= QLatin1Char('9')) {
    value = value * 10 + (text[i].unicode() - '0');
    if (value > 0xFFFFFFFFLL) overflow = true;
    ++i;
  }
  if (isSigned && value > (negative ? 0x80000000LL : 0x7FFFFFFFLL)) overflow = true;
  const bool ok = i > start && !overflow;
  if (translated) *translated = ok ? TRUE : FALSE;
  if (!ok) return 0;
  // A negative value comes back in two's complement within the UINT.
  return negative ? UINT(-value) : UINT(value);
}

void Dialog::SetDlgItemInt(UINT id, int value, BOOL isSigned) {
  // Unsigned formatting shows -1 as "4294967295".
  SetDlgItemText(id, isSigned ? QString::number(value) : QString::number(UINT(value)));
}

void Dialog::CheckDlgButton(UINT id, int check) { SetButtonCheck(GetDlgItem(id), check); }

UINT Dialog::IsDlgButtonChecked(UINT id) const { return UINT(GetButtonCheck(GetDlgItem(id))); }

void Dialog::CheckRadioButton(UINT firstId, UINT lastId, UINT checkId) {
  // Unchecks every button in the range, grouped or not, then checks checkId even when it lies
  // outside the range.
  for (const QPointer<QWidget> &w : m_controls) {
    if (!w) continue;
    const UINT id = ControlIdOf(w);
    if (id >= firstId && id <= lastId && id != checkId) SetButtonCheck(w, BST_UNCHECKED);
  }
  CheckDlgButton(checkId, BST_CHECKED);
}

int Dialog::GetCheckedRadioButton(UINT firstId, UINT lastId) const {
  for (const QPointer<QWidget> &w : m_controls) {
    if (!w) continue;
    const UINT id = ControlIdOf(w);
    // The first checked button in template order wins; 0 when none is checked.
    if (id >= firstId && id <= lastId && GetButtonCheck(w) == BST_CHECKED) return int(id);
  }
  return 0;
}

LRESULT Dialog::SendDlgItemMessage(UINT id, UINT msg, WPARAM wParam, LPARAM lParam) {
  HWND h = HandleFromWidget(GetDlgItem(id));
  // No handle, or one equal to the dialog's own, sends nothing and gives 0.
  return h && h != GetSafeHwnd() ? fw::SendMessage(h, msg, wParam, lParam) : 0;
}

void Dialog::EnableDlgItem(UINT id, bool enable) {
  if (QWidget *w = GetDlgItem(id)) w->setEnabled(enable);
}

void Dialog::ShowDlgItem(UINT id, bool show) {
  if (QWidget *w = GetDlgItem(id)) w->setVisible(show);
}

void Dialog::GotoDlgCtrl(QWidget *control) {
  if (!control) return;
  control->setFocus(Qt::OtherFocusReason);
  // An edit field's text is selected, as when it is reached with Tab.
  if (auto *e = qobject_cast<QLineEdit *>(control)) e->selectAll();
}

void Dialog::WarnBind(UINT id) const {
  qWarning("dialog %u: control %u is missing or of another kind", m_nIDTemplate, id);
}

QWidget *Dialog::BindControl(UINT id, QWidget *own) {
  for (size_t i = 0; i < m_controls.size(); ++i) {
    QWidget *old = m_controls[i];
    if (!old || ControlIdOf(old) != id) continue;
    // Binding the same object again changes nothing.
    if (old == own) return own;
    own->setParent(this);
    own->setFont(old->font());
    own->setGeometry(old->geometry());
    own->setEnabled(old->isEnabled());
    own->setFocusPolicy(old->focusPolicy());
    SetControlIdOf(own, id);
    if (auto *c = dynamic_cast<Control *>(own)) c->SetDlgCtrlID(id);
    // The template's text comes along without notifying (an edit would send EN_CHANGE).
    own->blockSignals(true);
    // A QLineEdit gets plain setText; other kinds go through SetControlText.
    if (auto *e = qobject_cast<QLineEdit *>(own))
      e->setText(GetControlText(old));
    else
      SetControlText(own, GetControlText(old));
    own->blockSignals(false);
    if (auto *b = qobject_cast<QPushButton *>(own)) {
      auto *ob = qobject_cast<QPushButton *>(old);
      b->setAutoDefault(ob ? ob->autoDefault() : false);
      b->setDefault(ob && ob->isDefault());
    }
    // This puts the object right after the old control; once the old control is deleted, the
    // object holds its place in the chain.
    QWidget::setTabOrder(old, own);  // takes the old control's place in the tab chain
    own->stackUnder(old);
    own->setVisible(!old->isHidden());
    // Anchors set for the old control now move the object.
    for (Anchor &a : m_anchors)
      if (a.control == old) a.control = own;
    m_controls[i] = own;
    m_bound.emplace_back(own);
    // Deleting the old control nulls any QPointer that still refers to it.
    delete old;
    // Called last, once the object fully stands in the control's place.
    if (auto *c = dynamic_cast<Control *>(own)) c->PreSubclassWindow();
    return own;
  }
  WarnBind(id);
  return nullptr;
}

void Dialog::SetResize(UINT id, QPointF topLeft, QPointF bottomRight) {
  if (QWidget *w = GetDlgItem(id))
    SetResize(w, topLeft, bottomRight);
  else
    WarnBind(id);
}

void Dialog::SetResize(QWidget *control, QPointF topLeft, QPointF bottomRight) {
  if (!control) return;
  for (Anchor &a : m_anchors) {
    if (a.control == control) {
      // The current geometry and dialog size become the base that later resizes measure from, so
      // call this once the dialog has that base size.
      a = {control, control->geometry(), size(), topLeft, bottomRight};
      return;
    }
  }
  m_anchors.push_back({control, control->geometry(), size(), topLeft, bottomRight});
}

void Dialog::ResizeClient(QSize size) {
  // A fixed-size dialog (minimum equals maximum) would clamp a plain resize, so it gets a new
  // fixed size instead.
  if (minimumSize() == maximumSize())
    setFixedSize(size);
  else
    resize(size);
}

void Dialog::ApplyAnchors() {
  for (const Anchor &a : m_anchors) {
    if (!a.control) continue;
    // Example: base width 400 and now 500 gives dx 100. With topLeft x 0 and bottomRight x 1 the
    // control stretches by 100; with both at 0.5 it moves right by 50.
    const int dx = width() - a.baseSize.width(), dy = height() - a.baseSize.height();
    const int left = a.base.left() + int(std::lround(a.topLeft.x() * dx));
    const int top = a.base.top() + int(std::lround(a.topLeft.y() * dy));
    const int right = a.base.left() + a.base.width() + int(std::lround(a.bottomRight.x() * dx));
    const int bottom = a.base.top() + a.base.height() + int(std::lround(a.bottomRight.y() * dy));
    // A shrink past the base gives a width or height of 0, never a negative one.
    a.control->setGeometry(left, top, std::max(0, right - left), std::max(0, bottom - top));
  }
}

void Dialog::resizeEvent(QResizeEvent *e) {
  QDialog::resizeEvent(e);
  ApplyAnchors();
}

}  // namespace fw
