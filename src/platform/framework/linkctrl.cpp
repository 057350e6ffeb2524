/*
 * Implements the link label. The constructor sets plain text, the hand pointer and underlining,
 * and every change of state (colours set, click, pointer entering or leaving) recomputes the text
 * colour through Repaint. A click by mouse or keyboard marks the link visited, opens the URL when
 * enabled, and then notifies the parent.
 */
#include "platform/framework/linkctrl.h"

#include <QDesktopServices>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QUrl>

namespace fw {

LinkCtrl::LinkCtrl(QWidget *parent, UINT id) : QLabel(parent), Control(this, id) {
  setTextFormat(Qt::PlainText);
  setCursor(Qt::PointingHandCursor);
  QFont f = font();
  f.setUnderline(true);
  setFont(f);
  Repaint();
}

void LinkCtrl::SetWindowText(const QString &text) {
  // m_text keeps the mnemonic markers for GetWindowText, while the label shows the stripped form.
  m_text = text;
  setText(StripMnemonic(text));
}

void LinkCtrl::SetColors(const QColor &normal, const QColor &visited, const QColor &hover) {
  m_normalColor = normal;
  m_visitedColor = visited;
  m_hoverColor = hover;
  Repaint();
}

void LinkCtrl::Repaint() {
  QColor c = palette().color(QPalette::Link);
  // Hovered beats visited, and visited beats normal. An invalid colour falls through: hovered with
  // no hover colour but a visited colour shows the visited one.
  if (m_hovered && m_hoverColor.isValid())
    c = m_hoverColor;
  else if (m_visited && m_visitedColor.isValid())
    c = m_visitedColor;
  else if (m_normalColor.isValid())
    c = m_normalColor;
  QPalette p = palette();
  // QLabel draws its text in WindowText, so the chosen colour goes there.
  p.setColor(QPalette::WindowText, c);
  setPalette(p);
}

void LinkCtrl::Click() {
  m_visited = true;
  Repaint();
  if (m_open && !m_url.isEmpty()) QDesktopServices::openUrl(QUrl(m_url));
  NotifyCommand(STN_CLICKED);
}

void LinkCtrl::mouseReleaseEvent(QMouseEvent *e) {
  QLabel::mouseReleaseEvent(e);
  // Only a release inside the label counts, so a press dragged off cancels the click.
  if (e->button() == Qt::LeftButton && rect().contains(e->position().toPoint())) Click();
}

void LinkCtrl::keyPressEvent(QKeyEvent *e) {
  // These keys are consumed and never reach QLabel.
  if (e->key() == Qt::Key_Space || e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) {
    Click();
    return;
  }
  QLabel::keyPressEvent(e);
}

void LinkCtrl::enterEvent(QEnterEvent *e) {
  QLabel::enterEvent(e);
  m_hovered = true;
  Repaint();
}

void LinkCtrl::leaveEvent(QEvent *e) {
  QLabel::leaveEvent(e);
  m_hovered = false;
  Repaint();
}

}  // namespace fw
