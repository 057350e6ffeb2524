/*
 * Implements the text, picture and group-box statics. A text static keeps its raw text in m_text,
 * and Show derives the displayed text from the no-prefix flag and whether a buddy is set, so each
 * setter calls it again. Once an icon is set, Show leaves the label's pixmap in place. A notify
 * static sends STN_CLICKED on a left release inside its rectangle.
 */
#include "platform/framework/static.h"

#include <QApplication>
#include <QMouseEvent>
#include <QStyle>

namespace fw {

Static::Static(QWidget *parent, UINT id) : QLabel(parent), Control(this, id) {
  setTextFormat(Qt::PlainText);
  setWordWrap(true);
  setAlignment(Qt::AlignLeft | Qt::AlignTop);
}

void Static::SetWindowText(const QString &text) {
  m_text = text;
  Show();
}

void Static::SetNoPrefix(bool on) {
  m_noPrefix = on;
  Show();
}

void Static::SetMnemonicBuddy(QWidget *buddy) {
  setBuddy(buddy);
  // The text is shown again because the meaning of "&" depends on the buddy.
  Show();
}

void Static::SetIcon(const QIcon &icon, int sizePx) {
  m_icon = icon;
  QPixmap pixmap = icon.pixmap(sizePx, sizePx);
  // An icon drawn no larger than 32 pixels is scaled up to the DPI's size.
  if (!pixmap.isNull() && pixmap.width() < sizePx)
    pixmap = pixmap.scaled(sizePx, sizePx, Qt::KeepAspectRatio, Qt::SmoothTransformation);
  setPixmap(pixmap);
}

void Static::Show() {
  // A picture static never shows text.
  if (!m_icon.isNull()) return;
  // QLabel reads "&" as a mnemonic only when it has a buddy; without one it would show it.
  if (m_noPrefix) {
    QString doubled = m_text;
    // With no prefix, "Save &As" becomes "Save &&As" when there is a buddy, so QLabel draws one
    // literal "&". Without a buddy the text is shown unchanged.
    setText(buddy() ? doubled.replace(QLatin1Char('&'), QStringLiteral("&&")) : m_text);
  } else {
    setText(buddy() ? m_text : StripMnemonic(m_text));
  }
}

void Static::mouseReleaseEvent(QMouseEvent *e) {
  QLabel::mouseReleaseEvent(e);
  // Releasing outside the control, for example after dragging off it, sends nothing.
  if (m_notify && e->button() == Qt::LeftButton && rect().contains(e->position().toPoint()))
    NotifyCommand(STN_CLICKED);
}

GroupBox::GroupBox(QWidget *parent, UINT id) : QGroupBox(parent), Control(this, id) {}

QIcon StandardIcon(const QString &name) {
  QStyle *s = QApplication::style();
  if (name == QLatin1String("warning")) return s->standardIcon(QStyle::SP_MessageBoxWarning);
  if (name == QLatin1String("error")) return s->standardIcon(QStyle::SP_MessageBoxCritical);
  if (name == QLatin1String("information")) return s->standardIcon(QStyle::SP_MessageBoxInformation);
  if (name == QLatin1String("question")) return s->standardIcon(QStyle::SP_MessageBoxQuestion);
  return QIcon();
}

}  // namespace fw
