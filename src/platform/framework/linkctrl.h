#pragma once
// Link text of a dialog template: an underlined text in link colours with the hand pointer. A click
// (or Space / Enter while it has the focus) notifies its parent with WM_COMMAND STN_CLICKED; with a
// URL set and opening switched on it also opens that URL. User-interface thread only.
#include "platform/framework/control.h"

#include <QColor>
#include <QLabel>

namespace fw {

class LinkCtrl : public QLabel, public Control {
 public:
  explicit LinkCtrl(QWidget *parent = nullptr, UINT id = 0xFFFF);
  void SetWindowText(const QString &text);
  QString GetWindowText() const { return m_text; }
  // Colours of the normal, visited and hovered link; invalid colours keep the palette's link colour.
  void SetColors(const QColor &normal, const QColor &visited, const QColor &hover);
  void SetTipText(const QString &tip) { setToolTip(tip); }
  void SetURL(const QString &url) { m_url = url; }
  // Whether a click opens the URL itself (on by default; the owner may handle clicks alone).
  void EnableShellOpen(bool on) { m_open = on; }
  bool IsVisited() const { return m_visited; }

 protected:
  void mouseReleaseEvent(QMouseEvent *e) override;
  void keyPressEvent(QKeyEvent *e) override;
  void enterEvent(QEnterEvent *e) override;
  void leaveEvent(QEvent *e) override;

 private:
  void Click();
  void Repaint();
  QString m_text, m_url;
  QColor m_normalColor, m_visitedColor, m_hoverColor;
  bool m_open = true;
  bool m_visited = false;
  bool m_hovered = false;
};

}  // namespace fw
