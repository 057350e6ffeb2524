/*
 * Makes Qt buttons act as dialog-template buttons. Each constructor turns a Qt click or press
 * signal into a command notification. Check states are translated between Qt's check states and
 * the BST_ values. A push button with an image margin paints the style's bevel and then draws its
 * image and text itself. Owner-drawn buttons pack the widget state into a DrawItemInfo and leave
 * the painting to DrawItem.
 */
#include "platform/framework/button.h"

#include <QButtonGroup>
#include <QPainter>
#include <QStyleOptionButton>
#include <QStylePainter>

namespace fw {

PushButton::PushButton(QWidget *parent, UINT id) : QPushButton(parent), Control(this, id) {
  connect(this, &QPushButton::clicked, this, [this] {
    // In drop-down style the press has already notified, so the click is dropped and one press
    // never sends both notifications.
    if (!m_dropDown) NotifyCommand(BN_CLICKED);
  });
  connect(this, &QPushButton::pressed, this, [this] {
    if (m_dropDown) NotifyCommand(CBN_DROPDOWN);
  });
}

void PushButton::SetWindowText(const QString &text) { setText(text); }

QRect PushButton::ImageRect() const {
  if (m_imageLeft < 0 || icon().isNull()) return {};
  const QSize s = iconSize();
  // The image is centred vertically: a 24-pixel button with a 16-pixel icon puts its top at 4.
  return QRect(m_imageLeft, (height() - s.height()) / 2, s.width(), s.height());
}

QRect PushButton::TextRect() const {
  const int w = fontMetrics().horizontalAdvance(StripMnemonic(text()));
  QRect r((width() - w) / 2, 0, w, height());
  const QRect image = ImageRect();
  // The text must clear the image by the same margin. With margin 4 and a 16-pixel icon, the limit
  // is 19+1+4 = 24. A 100-wide button with 80-wide text would centre at 10, so the text moves to
  // 24.
  if (!image.isNull() && r.left() < image.right() + 1 + image.left()) r.moveLeft(image.right() + 1 + image.left());
  return r;
}

void PushButton::paintEvent(QPaintEvent *e) {
  if (m_imageLeft < 0 || icon().isNull()) {
    QPushButton::paintEvent(e);
    return;
  }
  QStylePainter p(this);
  QStyleOptionButton opt;
  initStyleOption(&opt);
  // The bevel and focus frame as the style draws them, then image and text in their own places.
  opt.text.clear();
  opt.icon = QIcon();
  p.drawControl(QStyle::CE_PushButton, opt);
  const QIcon::Mode mode = isEnabled() ? QIcon::Normal : QIcon::Disabled;
  const QRect image = ImageRect();
  icon().paint(&p, image, Qt::AlignCenter, mode);
  initStyleOption(&opt);
  // TextRect measured the text without mnemonic marks, which matches what is drawn here, where "&"
  // becomes an underline.
  p.drawItemText(TextRect(), Qt::AlignCenter | Qt::TextShowMnemonic, opt.palette, isEnabled(), text(),
                 QPalette::ButtonText);
}

CheckBox::CheckBox(QWidget *parent, UINT id) : QCheckBox(parent), Control(this, id) {
  connect(this, &QCheckBox::clicked, this, [this] { NotifyCommand(BN_CLICKED); });
}

int CheckBox::GetCheck() const {
  switch (checkState()) {
    case Qt::Checked: return BST_CHECKED;
    case Qt::PartiallyChecked: return BST_INDETERMINATE;
    default: return BST_UNCHECKED;
  }
}

void CheckBox::SetCheck(int check) {
  // Tristate is only ever switched on here. After that, user clicks also cycle through the partial
  // state.
  if (check == BST_INDETERMINATE) setTristate(true);
  setCheckState(check == BST_CHECKED ? Qt::Checked : check == BST_INDETERMINATE ? Qt::PartiallyChecked : Qt::Unchecked);
}

RadioButton::RadioButton(QWidget *parent, UINT id) : QRadioButton(parent), Control(this, id) {
  connect(this, &QRadioButton::clicked, this, [this] { NotifyCommand(BN_CLICKED); });
}

void RadioButton::SetCheck(int check) {
  // An exclusive group refuses to uncheck its checked button; the program may.
  QButtonGroup *g = group();
  // The current setting is saved so that it can be restored unchanged after the forced uncheck.
  const bool exclusive = g ? g->exclusive() : autoExclusive();
  if (g) g->setExclusive(false); else setAutoExclusive(false);
  setChecked(check != 0);
  if (g) g->setExclusive(exclusive); else setAutoExclusive(exclusive);
}

void OwnerDrawButton::paintEvent(QPaintEvent *) {
  QPainter p(this);
  DrawItemInfo info;
  info.CtlID = GetDlgCtrlID();
  info.rcItem = rect();
  // The bits combine: a pressed button with focus gets 0x0011.
  if (isDown()) info.itemState |= ODS_SELECTED;
  if (!isEnabled()) info.itemState |= ODS_DISABLED;
  if (isChecked()) info.itemState |= ODS_CHECKED;
  if (hasFocus()) info.itemState |= ODS_FOCUS;
  DrawItem(p, info);
}

int GetButtonCheck(const QWidget *button) {
  // CheckBox is tried first so that an indeterminate state is reported rather than read as
  // unchecked.
  if (auto *c = dynamic_cast<const CheckBox *>(button)) return c->GetCheck();
  if (auto *b = qobject_cast<const QAbstractButton *>(button)) return b->isChecked() ? BST_CHECKED : BST_UNCHECKED;
  return BST_UNCHECKED;
}

void SetButtonCheck(QWidget *button, int check) {
  if (auto *c = dynamic_cast<CheckBox *>(button)) return c->SetCheck(check);
  // Going through RadioButton::SetCheck lets a radio button be unchecked even inside an exclusive
  // group.
  if (auto *r = dynamic_cast<RadioButton *>(button)) return r->SetCheck(check);
  if (auto *b = qobject_cast<QAbstractButton *>(button)) {
    if (b->isCheckable()) b->setChecked(check != 0);
  }
}

}  // namespace fw
