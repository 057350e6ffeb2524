/*
 * Implements the Watermark page. Two radio buttons pick image or text and enable only that side's
 * controls; two number groups hold opacity and offset, and nine radio buttons pick the placement.
 * The text font lives in the page members between OnInitDialog and Apply, and only OnChooseFont
 * changes it, converting between those members and a pixel-based font description. Apply writes
 * every field to the effect settings under their mutex, rebuilding the flag word from the text bit
 * and the placement bits.
 */
#include "ui/pagewatermark.h"

#include "app/vorlixapp.h"
#include "platform/base/mathutil.h"
#include "platform/base/resstrings.h"
#include "platform/framework/filedialog.h"
#include "platform/framework/fontdialog.h"
#include "ui/effectpagevalues.h"

#include <QGuiApplication>
#include <QScreen>

#include <cmath>
#include <mutex>

namespace {

constexpr UINT IDC_IMAGE = 1220;
constexpr UINT IDC_TEXT = 1221;
constexpr UINT IDC_IMAGE_FILE = 1222;
constexpr UINT IDC_BROWSE = 1223;
constexpr UINT IDC_TEXT_EDIT = 1224;
constexpr UINT IDC_FONT = 1225;
// The nine placement radio buttons are consecutive ids from 1308 to 1316; the checked one's
// distance from the first is the placement index.
constexpr UINT IDC_PLACE_FIRST = 1308;
constexpr UINT IDC_PLACE_LAST = 1316;
constexpr UINT IDS_ALL_SUPPORTED = 3000;
constexpr UINT IDS_ALL_FILES = 61442;

constexpr NumberGroup kOpacity{1226, 1227, 0, 100, 0, true};
constexpr NumberGroup kOffset{1229, 1230, 0, 100, 0, true};

// Vertical logical DPI of the page's screen, falling back to the primary screen and then to 96
// when no screen or a non-positive value is found.
int PageDpiY(const QWidget *w) {
  const QScreen *s = w && w->screen() ? w->screen() : QGuiApplication::primaryScreen();
  const int dpi = s ? int(std::lround(s->logicalDotsPerInchY())) : 96;
  return dpi > 0 ? dpi : 96;
}

}  // namespace

QString WatermarkImageFilter() {
  // Pairs of description and patterns separated by '|' and ended by "||"; the sixth pair is the
  // combined "all supported" entry that OnBrowseImage starts on.
  return QStringLiteral("BMP|*.bmp;*.dib|JPEG|*.jpg;*.jpeg;*.jpe|PNG|*.png|GIF|*.gif|TIFF|*.tif;*.tiff|") +
         platform::LoadResString(IDS_ALL_SUPPORTED) +
         QStringLiteral("|*.bmp;*.dib;*.jpg;*.jpeg;*.jpe;*.png;*.gif;*.tif;*.tiff|") +
         platform::LoadResString(IDS_ALL_FILES) + QStringLiteral("|*.*||");
}

CPageWatermark::CPageWatermark() : CSettingsPage(167) {
  MapControl(fw::BN_CLICKED, IDC_BROWSE, &CPageWatermark::OnBrowseImage);
  MapControl(fw::BN_CLICKED, IDC_FONT, &CPageWatermark::OnChooseFont);
  MapControl(fw::BN_CLICKED, IDC_IMAGE, &CPageWatermark::OnImageTextRadio);
  MapControl(fw::BN_CLICKED, IDC_TEXT, &CPageWatermark::OnImageTextRadio);
}

BOOL CPageWatermark::OnInitDialog() {
  CSettingsPage::OnInitDialog();
  const EFFECT_SETTINGS &fx = theApp.m_effects;
  CheckRadioButton(IDC_IMAGE, IDC_TEXT, (fx.nStFlags & ST_TEXT) ? IDC_TEXT : IDC_IMAGE);
  // Run after the radio is set, so the file and text controls start enabled to match it.
  OnImageTextRadio();
  SetDlgItemText(IDC_IMAGE_FILE, fx.strStFile);
  SetDlgItemText(IDC_TEXT_EDIT, fx.strStText);
  m_strFontFace = fx.strStTextFont;
  m_nFontSize = fx.nStTextSize;
  m_nFontStyle = DWORD(fx.nStTextStyle);
  m_crFontColor = fx.crStTextColor;
  OpenNumberGroup(*this, kOpacity, fx.nStOpacity);
  // The stored flags become an index 0..8, and the radio at IDC_PLACE_FIRST plus that index is
  // checked.
  CheckRadioButton(IDC_PLACE_FIRST, IDC_PLACE_LAST, IDC_PLACE_FIRST + UINT(PlacementIndexForFlags(fx.nStFlags)));
  OpenNumberGroup(*this, kOffset, fx.nStOffsetX);
  return TRUE;
}

void CPageWatermark::OnImageTextRadio() {
  const bool image = IsDlgButtonChecked(IDC_IMAGE) == fw::BST_CHECKED;
  const bool text = IsDlgButtonChecked(IDC_TEXT) == fw::BST_CHECKED;
  EnableDlgItem(IDC_IMAGE_FILE, image);
  EnableDlgItem(IDC_BROWSE, image);
  EnableDlgItem(IDC_TEXT_EDIT, text);
  EnableDlgItem(IDC_FONT, text);
}

BOOL CPageWatermark::OnCommand(UINT id, UINT code) {
  if (code == fw::EN_CHANGE) {
    (void)(NumberGroupCommand(*this, kOpacity, id, code) || NumberGroupCommand(*this, kOffset, id, code));
    EnableParentApply(this, TRUE);
  } else if (code == fw::EN_KILLFOCUS) {
    (void)(NumberGroupCommand(*this, kOpacity, id, code) || NumberGroupCommand(*this, kOffset, id, code));
  } else if (code == fw::BN_CLICKED) {
    // Browse and Font enable Apply themselves only when their dialog ends with OK, so a cancelled
    // dialog leaves the page clean.
    if (id != IDC_BROWSE && id != IDC_FONT) EnableParentApply(this, TRUE);
  } else if (code == 1) {
    EnableParentApply(this, TRUE);
  }
  return CSettingsPage::OnCommand(id, code);
}

void CPageWatermark::OnHScroll(UINT, UINT, QWidget *) {
  ShowTrackbarInEdit(*this, kOpacity);
  ShowTrackbarInEdit(*this, kOffset);
  EnableParentApply(this, TRUE);
}

void CPageWatermark::OnBrowseImage() {
  fw::FileDialog dlg(TRUE, QStringLiteral("png"), GetDlgItemText(IDC_IMAGE_FILE),
                     fw::OFN_HIDEREADONLY | fw::OFN_FILEMUSTEXIST | fw::OFN_EXPLORER, WatermarkImageFilter(), this);
  // Index 6 opens the dialog on the sixth filter pair, all supported formats.
  dlg.m_ofn.nFilterIndex = 6;
  if (dlg.DoModal() != platform::IDOK) return;
  SetDlgItemText(IDC_IMAGE_FILE, dlg.GetPathName());
  EnableParentApply(this, TRUE);
}

void CPageWatermark::OnChooseFont() {
  const int dpiY = PageDpiY(this);
  fw::LOGFONT lf;
  // Points to pixels, negative to ask for the character height: 28 points at 96 DPI gives
  // -MulDiv(28, 96, 72) = -37.
  lf.lfHeight = -platform::MulDiv(m_nFontSize, dpiY, 72);
  lf.lfWeight = (m_nFontStyle & 1) ? fw::FW_BOLD : fw::FW_NORMAL;
  lf.lfItalic = (m_nFontStyle & 2) ? 1 : 0;
  lf.lfUnderline = (m_nFontStyle & 4) ? 1 : 0;
  lf.lfStrikeOut = (m_nFontStyle & 8) ? 1 : 0;
  lf.lfCharSet = fw::DEFAULT_CHARSET;
  lf.lfQuality = fw::ANTIALIASED_QUALITY;
  lf.lfFaceName = m_strFontFace;  // whole: a cut family name would pick another font
  fw::FontDialog dlg(&lf, fw::CF_SCREENFONTS | fw::CF_EFFECTS, this, m_crFontColor, dpiY);
  if (dlg.DoModal() != platform::IDOK) return;
  // The dialog reports tenths of a point, so 280 becomes 28.
  m_nFontSize = dlg.GetSize() / 10;
  // Any weight above normal counts as bold.
  m_nFontStyle = (dlg.GetWeight() > fw::FW_NORMAL ? 1u : 0u) | (dlg.IsItalic() ? 2u : 0u) |
                 (dlg.IsUnderline() ? 4u : 0u) | (dlg.IsStrikeOut() ? 8u : 0u);
  m_crFontColor = dlg.GetColor();
  m_strFontFace = dlg.GetFaceName();
  EnableParentApply(this, TRUE);
}

void CPageWatermark::Apply() {
  if (!HasControls()) return;
  std::lock_guard lock(theApp.m_effects.mutex);
  EFFECT_SETTINGS &fx = theApp.m_effects;
  // The flag word is built from scratch here, so no earlier bit of nStFlags survives except what
  // the text and placement radios give.
  DWORD flags = IsDlgButtonChecked(IDC_TEXT) == fw::BST_CHECKED ? ST_TEXT : 0;
  fx.strStFile = GetDlgItemText(IDC_IMAGE_FILE);
  fx.strStText = GetDlgItemText(IDC_TEXT_EDIT);
  fx.strStTextFont = m_strFontFace;
  fx.nStTextSize = m_nFontSize;
  fx.nStTextStyle = int(m_nFontStyle);
  fx.crStTextColor = m_crFontColor;
  fx.nStOpacity = NumberGroupValue(*this, kOpacity);
  const int checked = GetCheckedRadioButton(IDC_PLACE_FIRST, IDC_PLACE_LAST);
  // With no placement radio checked, GetCheckedRadioButton gives 0 and index 8 is used.
  flags |= PlacementBitsForIndex(checked ? checked - int(IDC_PLACE_FIRST) : 8);
  fx.nStFlags = flags;
  fx.nStOffsetX = NumberGroupValue(*this, kOffset);
}
