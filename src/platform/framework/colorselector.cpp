/*
 * Draws the fixed grid of colour swatches, turns a mouse release on a swatch into a pick, and
 * builds the pop-up that pairs a selector with a "More Colors..." button. Select handles every
 * pick: it stores the colour, repaints, closes each QMenu among the widget's ancestors, and then
 * sends WM_NOTIFY to the owner handle, returning the owner's answer. Cell size and margin are
 * given for 96 dpi and scaled through ScaleX wherever they are used, so sizing, painting and hit
 * testing agree at any dpi.
 */
#include "platform/framework/colorselector.h"

#include "platform/base/resstrings.h"
#include "platform/framework/dpi.h"
#include "platform/framework/framewnd.h"
#include "platform/framework/winapp.h"

#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QToolButton>
#include <QVBoxLayout>

namespace fw {
namespace {

// Swatches per row; with the 40 standard colours this gives five rows.
constexpr int kColumns = 8;
constexpr int kSwatch96 = 18;  // swatch cell, pixels at 96 dpi
constexpr int kMargin96 = 3;

// Walks upward from the parent and closes every QMenu it meets, so a selector inside a submenu
// closes the whole cascade; a null widget closes nothing.
void CloseMenusAround(QWidget *w) {
  for (QWidget *p = w ? w->parentWidget() : nullptr; p; p = p->parentWidget())
    if (auto *menu = qobject_cast<QMenu *>(p)) menu->close();
}

}  // namespace

ColorSelector::ColorSelector(UINT id, HWND owner, QWidget *parent) : QWidget(parent), m_id(id), m_owner(owner) {
  setObjectName(QStringLiteral("colorselector%1").arg(id));
  setMouseTracking(true);
}

const std::vector<COLORREF> &ColorSelector::StandardColors() {
  // A function-local static, built once on first use and shared by all selectors; SwatchRect
  // indexes it row by row in this order.
  static const std::vector<COLORREF> colors = {
      RGB(0, 0, 0),       RGB(153, 51, 0),    RGB(51, 51, 0),     RGB(0, 51, 0),      RGB(0, 51, 102),
      RGB(0, 0, 128),     RGB(51, 51, 153),   RGB(51, 51, 51),    RGB(128, 0, 0),     RGB(255, 102, 0),
      RGB(128, 128, 0),   RGB(0, 128, 0),     RGB(0, 128, 128),   RGB(0, 0, 255),     RGB(102, 102, 153),
      RGB(128, 128, 128), RGB(255, 0, 0),     RGB(255, 153, 0),   RGB(153, 204, 0),   RGB(51, 153, 102),
      RGB(51, 204, 204),  RGB(51, 102, 255),  RGB(128, 0, 128),   RGB(153, 153, 153), RGB(255, 0, 255),
      RGB(255, 204, 0),   RGB(255, 255, 0),   RGB(0, 255, 0),     RGB(0, 255, 255),   RGB(0, 204, 255),
      RGB(153, 51, 102),  RGB(192, 192, 192), RGB(255, 153, 204), RGB(255, 204, 153), RGB(255, 255, 153),
      RGB(204, 255, 204), RGB(204, 255, 255), RGB(153, 204, 255), RGB(204, 153, 255), RGB(255, 255, 255),
  };
  return colors;
}

void ColorSelector::SetColor(COLORREF color) {
  m_color = color;
  update();
}

QRect ColorSelector::SwatchRect(int index) const {
  // Cells are square and use the horizontal scale for both sides. At 96 dpi, index 9 is column 1,
  // row 1, so its rectangle starts at (3+18, 3+18) = (21, 21) and is 18 pixels wide.
  const int cell = ScaleX(kSwatch96), margin = ScaleX(kMargin96);
  return QRect(margin + (index % kColumns) * cell, margin + (index / kColumns) * cell, cell, cell);
}

QSize ColorSelector::sizeHint() const {
  // Rounds up to whole rows: 40 colours over 8 columns gives 5 rows, so at 96 dpi the hint is
  // 2*3+8*18 = 150 by 2*3+5*18 = 96.
  const int rows = (int(StandardColors().size()) + kColumns - 1) / kColumns;
  const int cell = ScaleX(kSwatch96), margin = ScaleX(kMargin96);
  return QSize(2 * margin + kColumns * cell, 2 * margin + rows * cell);
}

void ColorSelector::paintEvent(QPaintEvent *) {
  QPainter p(this);
  const auto &colors = StandardColors();
  // The hot swatch comes from the cursor position read at paint time, not from a stored hover
  // index.
  const QPoint mouse = mapFromGlobal(QCursor::pos());
  for (int i = 0; i < int(colors.size()); ++i) {
    const QRect cell = SwatchRect(i);
    const COLORREF c = colors[size_t(i)];
    const bool current = c == m_color, hot = underMouse() && cell.contains(mouse);
    if (current || hot) p.fillRect(cell, palette().color(QPalette::Highlight));
    // The colour is inset 3 pixels so the highlight fill shows as a frame around it. The outline
    // is one pixel smaller on the right and bottom because a pen-drawn QPainter rectangle reaches
    // one pixel past its width and height.
    p.fillRect(cell.adjusted(3, 3, -3, -3), QColor(GetRValue(c), GetGValue(c), GetBValue(c)));
    p.setPen(palette().color(QPalette::Mid));
    p.drawRect(cell.adjusted(3, 3, -4, -4));
  }
}

LRESULT ColorSelector::Select(int index) {
  const auto &colors = StandardColors();
  // An index outside the list changes nothing, sends nothing and gives 0.
  if (index < 0 || index >= int(colors.size())) return 0;
  SetColor(colors[size_t(index)]);
  // The menus close before the owner is told, so the pop-up is already gone when the owner handles
  // the pick.
  CloseMenusAround(this);
  NMCOLORSELECTOR nm;
  nm.hdr.hwndFrom = nullptr;  // the selector is a plain widget, not a window of its own
  nm.hdr.idFrom = m_id;
  nm.hdr.code = CSN_SELCHANGE;
  nm.color = m_color;
  // Without an owner the colour is still taken, but nothing is sent and the result is 0.
  return m_owner ? SendMessage(m_owner, WM_NOTIFY, m_id, reinterpret_cast<LPARAM>(&nm)) : 0;
}

// Picks on release, not on press; a release in the margin or between swatches hits no rectangle
// and is ignored.
void ColorSelector::mouseReleaseEvent(QMouseEvent *e) {
  const auto &colors = StandardColors();
  for (int i = 0; i < int(colors.size()); ++i)
    if (SwatchRect(i).contains(e->position().toPoint())) {
      Select(i);
      return;
    }
}

// The returned box has no parent, so the caller owns it. The selector starts framed on `current`
// when that colour is one of the swatches.
QWidget *CreateColorPopup(UINT selectorId, UINT moreColorsId, COLORREF current, HWND owner) {
  auto *box = new QWidget;
  auto *layout = new QVBoxLayout(box);
  layout->setContentsMargins(2, 2, 2, 2);
  layout->setSpacing(2);
  auto *selector = new ColorSelector(selectorId, owner, box);
  selector->SetColor(current);
  layout->addWidget(selector);
  auto *more = new QToolButton(box);
  more->setObjectName(QStringLiteral("morecolors%1").arg(moreColorsId));
  more->setText(platform::LoadResString(moreColorsId));
  more->setAutoRaise(true);
  more->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  layout->addWidget(more);
  // The button is the connection's context, so the connection ends with it. The command goes to
  // the main frame's OnCommandFromUI, not to `owner`. With no main window the click only closes
  // the menus.
  QObject::connect(more, &QToolButton::clicked, more, [more, moreColorsId] {
    // The menus close first, as choosing a menu item does; the dialog then runs on its own.
    CloseMenusAround(more);
    if (FrameWnd *frame = AfxGetMainWnd()) frame->OnCommandFromUI(moreColorsId);
  });
  return box;
}

}  // namespace fw
