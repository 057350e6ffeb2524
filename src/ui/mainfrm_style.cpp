// CMainFrame: visual styles (Black, Silver, Blue, System), the frame's background and the colour
// refresh of panes and view.
#include "app/resource.h"
#include "app/vorlixapp.h"
#include "document/panetimeline.h"
#include "document/vorlixview.h"
#include "platform/framework/contrast.h"
#include "platform/framework/paintmanager.h"
#include "platform/framework/syscolors.h"
#include "platform/framework/visualstyle.h"
#include "platform/framework/workspace.h"
#include "platform/screen/screen.h"
#include "ui/customtheme.h"
#include "ui/mainfrm.h"

#include <QPaintEvent>
#include <QPainter>

namespace {

// Bar theme numbers of the style table: 6 paints bars from a colour set, 3 as the desktop does.
constexpr int kThemeRibbon = 6;

constexpr StyleEntry kStyles[] = {
    {ID_STYLE_BLACK, "&Black", kThemeRibbon, 11, 7, "OFFICE2010BLACK_INI"},
    {ID_STYLE_SILVER, "&Silver", kThemeRibbon, 11, 7, "OFFICE2010SILVER_INI"},
    {ID_STYLE_BLUE, "&Blue", kThemeRibbon, 11, 7, "OFFICE2010BLUE_INI"},
    {ID_STYLE_SYSTEM, "&System", 3, 3, 0, nullptr},
};

const QString kDockingPane = QStringLiteral("DockingPane");

}  // namespace

const StyleEntry &GetStyleEntry(int index) {
  return kStyles[(index >= 0 && index < int(std::size(kStyles))) ? index : 0];
}

void CMainFrame::InitStyles() {
  OnCommandRange(ID_STYLE_BLACK, ID_STYLE_SYSTEM, &CMainFrame::OnStyle);
  OnUpdateCommandUIRange(ID_STYLE_BLACK, ID_STYLE_SYSTEM, &CMainFrame::OnUpdateStyle);
}

void CMainFrame::ApplyStyleTheme() {
  const StyleEntry &row = GetStyleEntry(m_nStyle);
  // The paint manager of the style: the colour set's colours over the system's, or the system's.
  auto manager = std::make_unique<fw::PaintManager>();
  if (row.lpszResource) fw::LoadColorSet(*manager, QString::fromLatin1(row.lpszResource));
  fw::SetPaintManager(std::move(manager));
  // The look of panes, bars and the status bar's progress follows: a colour set's own look, or
  // the desktop's.
  fw::ApplyApplicationLook(row.lpszResource ? fw::GetPaintManager() : nullptr, GetBackgroundColor());
}

void CMainFrame::SetStyle(int nStyle) {
  if (nStyle >= 4 || nStyle < 0) nStyle = 0;
  m_nStyle = nStyle;
  ApplyStyleTheme();
  // Everything repaints at once in the new colours.
  update();
  for (QWidget *child : findChildren<QWidget *>()) child->update();
  repaint();
  OnColorsChanged();
}

void CMainFrame::OnStyle(UINT id) { SetStyle(int(id - ID_STYLE_BLACK)); }

void CMainFrame::OnUpdateStyle(CCmdUI *pCmdUI) {
  pCmdUI->SetRadio(pCmdUI->m_nID == UINT(m_nStyle) + ID_STYLE_BLACK);
  pCmdUI->Enable(TRUE);
}

COLORREF StyleBackgroundColor(int barsTheme, const fw::PaintManager &pm, int composition) {
  if (barsTheme == 5 || barsTheme == 6) return pm.GetThemeColor(kDockingPane, QStringLiteral("WordPaneBackground"));
  if (barsTheme == 12 || barsTheme == 16) return pm.GetThemeColor(kDockingPane, QStringLiteral("Background"));
  // The desktop's look: window colour under a compositing manager, button face without one or
  // when it cannot be told.
  return pm.GetColor(composition == 1 ? fw::COLOR_WINDOW : fw::COLOR_BTNFACE);
}

COLORREF CMainFrame::GetBackgroundColor() const {
  const int composition = platform::screen::IsCompositingManagerRunning() ? 1 : 0;
  return StyleBackgroundColor(GetStyleEntry(m_nStyle).nCommandBarsTheme, *fw::GetPaintManager(), composition);
}

std::unique_ptr<fw::PaintManager> CMainFrame::CreateCustomTheme() const {
  const COLORREF background = GetBackgroundColor();
  switch (GetStyleEntry(m_nStyle).nCommandBarsTheme) {
    case 1: return std::make_unique<CCustomOfficeTheme>(background);
    case 2: return std::make_unique<CCustomOffice2003Theme>(background);
    case 5: return std::make_unique<CCustomOffice2007Theme>(background);
    case 6: return std::make_unique<CCustomRibbonTheme>(background);
    case 12: return std::make_unique<CCustomOffice2013Theme>(background);
    case 16: return std::make_unique<CCustomVisualStudio2015Theme>(background);
    default: return std::make_unique<CCustomNativeXPTheme>(background);
  }
}

LRESULT CMainFrame::OnColorsChanged() {
  if (m_paneRecord.HasControls()) m_paneRecord.UpdateThemeColors();
  if (m_paneTimeline) m_paneTimeline->UpdateThemeColors();
  if (CVorlixView *view = GetVorlixView()) {
    COLORREF text = CVorlixView::kLightText;
    switch (m_nStyle) {
      case 0: break;
      case 1:
      case 2:
        text = fw::GetPaintManager()->GetThemeColor(QStringLiteral("DatePicker"), QStringLiteral("DayText"));
        break;
      default: text = fw::GetPaintManager()->GetColor(fw::COLOR_WINDOW); break;
    }
    // The view draws its hint and status on the work area, which is dark in every style, while a
    // colour set's day text is made for its light fields (and a desktop's window colour may be
    // dark): the style's colour stays where it reads on the work area, else the view's light grey.
    view->m_crText = fw::ToColorRef(
        fw::ReadableOn(fw::ToQColor(text), fw::GetWorkspaceColor(), fw::ToQColor(CVorlixView::kLightText)));
    view->update();
  }
  return 0;
}

LRESULT CMainFrame::OnThemeChanged() {
  // The desktop's palette changed: a System look follows by itself, a colour set keeps its own
  // colours; the colours taken from system colours are read again.
  if (!GetStyleEntry(m_nStyle).lpszResource) ApplyStyleTheme();
  OnColorsChanged();
  EnsureMinSize();
  return 1;
}

BOOL CMainFrame::OnEraseBkgnd(QPainter &painter) {
  const COLORREF c = GetBackgroundColor();
  painter.fillRect(rect(), QColor(GetRValue(c), GetGValue(c), GetBValue(c)));
  return TRUE;
}

void CMainFrame::paintEvent(QPaintEvent *e) {
  QPainter painter(this);
  painter.setClipRegion(e->region());
  OnEraseBkgnd(painter);
}
