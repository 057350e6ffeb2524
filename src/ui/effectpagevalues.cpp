/*
 * Converts between the edits' text and the values of the effect and watermark pages, and keeps
 * each number or colour edit in step with its trackbar or swatch. Every rewrite the page makes
 * goes through SetEditQuietly with the edit's signals blocked, so it raises no EN_CHANGE that
 * would loop back into these handlers or count as a user change. A group is opened once with its
 * value, then fed the page's edit, click and eyedropper notifications; a number is collected from
 * the trackbar, not from the text.
 */
#include "ui/effectpagevalues.h"

#include "app/options.h"
#include "platform/framework/control.h"
#include "platform/framework/dialog.h"
#include "platform/framework/edit.h"
#include "platform/framework/sliderctrl.h"
#include "ui/colorbutton.h"

#include <QSignalBlocker>

#include <cstdlib>

namespace {

// Sets an edit's text without EN_CHANGE: a rewrite by the page is no user change.
void SetEditQuietly(fw::Dialog &page, UINT id, const QString &text) {
  QWidget *w = page.GetDlgItem(id);
  if (!w) return;
  const QSignalBlocker block(w);
  if (auto *e = dynamic_cast<fw::Edit *>(w))
    e->setText(text);
}

}  // namespace

int ReadNumberText(const QString &text, int lo, int hi, int emptyValue, bool isSigned) {
  if (text.isEmpty()) return emptyValue;
  const QByteArray bytes = text.trimmed().toLatin1();
  if (isSigned) {
    // strtoll reads an optional sign and digits, then the clamp applies: with lo 0 and hi 100,
    // "-5" gives 0 and "250abc" gives 100.
    const long long v = std::strtoll(bytes.constData(), nullptr, 10);
    return int(std::clamp<long long>(v, lo, hi));
  }
  // strtoull takes "-3" as 2^64 - 3: compared unsigned, a negative number is above every bound.
  const unsigned long long v = std::strtoull(bytes.constData(), nullptr, 10);
  if (v < (unsigned long long)lo) return lo;
  if (v > (unsigned long long)hi) return hi;
  return int(v);
}

QString ColorText(COLORREF c) {
  // Swaps the red and blue bytes: COLORREF 0x00336699 gives 0x996633, shown as "996633".
  const DWORD rgb = ((c & 0xFF) << 16) | (c & 0xFF00) | ((c >> 16) & 0xFF);
  return QStringLiteral("%1").arg(rgb, 6, 16, QLatin1Char('0')).toUpper();
}

COLORREF ColorFromText(const QString &text) {
  // Hexadecimal digits from the first character on, after an optional "0x": a blank or a sign
  // ends the number before it starts.
  auto digit = [](QChar c) {
    const char16_t u = c.unicode();
    return u >= '0' && u <= '9' ? int(u - '0') : u >= 'a' && u <= 'f' ? int(u - 'a' + 10)
                                             : u >= 'A' && u <= 'F' ? int(u - 'A' + 10) : -1;
  };
  qsizetype i = text.startsWith(QLatin1String("0x"), Qt::CaseInsensitive) ? 2 : 0;
  DWORD v = 0;  // higher digits shift out; only the low 24 bits count
  // Example: "12345678" leaves 0x12345678, of which 0x345678 counts, giving COLORREF 0x785634.
  for (int d; i < text.size() && (d = digit(text[i])) >= 0; ++i) v = (v << 4) | DWORD(d);
  return COLORREF(((v >> 16) & 0xFF) | (v & 0xFF00) | ((v & 0xFF) << 16));
}

int PlacementIndexForFlags(DWORD st) {
  // Example: ST_BOTTOM | ST_RIGHT gives row 2, column 2, index 8; no flags give index 4.
  const int row = (st & ST_TOP) ? 0 : (st & ST_BOTTOM) ? 2 : 1;
  const int col = (st & ST_LEFT) ? 0 : (st & ST_RIGHT) ? 2 : 1;
  return row * 3 + col;
}

DWORD PlacementBitsForIndex(int i) {
  if (i < 0 || i > 8) i = 8;
  DWORD bits = 0;
  if (i <= 2) bits |= ST_TOP;
  if (i >= 6) bits |= ST_BOTTOM;
  if (i % 3 == 0) bits |= ST_LEFT;
  if (i % 3 == 2) bits |= ST_RIGHT;
  return bits;
}

void OpenNumberGroup(fw::Dialog &page, const NumberGroup &g, int value) {
  if (auto *e = page.GetDlgItemAs<fw::Edit>(g.edit)) e->LimitText(3);
  auto *t = page.GetDlgItemAs<fw::SliderCtrl>(g.trackbar);
  if (t) t->SetRange(g.lo, g.hi);
  SetEditQuietly(page, g.edit, QString::number(value));
  if (t) t->SetPos(value);
}

bool NumberGroupCommand(fw::Dialog &page, const NumberGroup &g, UINT id, UINT code) {
  // While typing (EN_CHANGE) only the trackbar moves and the partial text stays; on EN_KILLFOCUS
  // the edit is rewritten with the limited number, so with 0..100 a typed "250" becomes "100".
  if (id != g.edit || (code != fw::EN_CHANGE && code != fw::EN_KILLFOCUS)) return false;
  const int v = ReadNumberText(page.GetDlgItemText(g.edit), g.lo, g.hi, g.emptyValue, g.isSigned);
  if (auto *t = page.GetDlgItemAs<fw::SliderCtrl>(g.trackbar)) t->SetPos(v);
  if (code == fw::EN_KILLFOCUS) SetEditQuietly(page, g.edit, QString::number(v));
  return true;
}

void ShowTrackbarInEdit(fw::Dialog &page, const NumberGroup &g) {
  SetEditQuietly(page, g.edit, QString::number(NumberGroupValue(page, g)));
}

int NumberGroupValue(const fw::Dialog &page, const NumberGroup &g) {
  auto *t = page.GetDlgItemAs<fw::SliderCtrl>(g.trackbar);
  // Without the trackbar control the group gives emptyValue.
  return t ? t->GetPos() : g.emptyValue;
}

void OpenColorGroup(fw::Dialog &page, const ColorGroup &g, COLORREF color) {
  if (auto *e = page.GetDlgItemAs<fw::Edit>(g.edit)) e->LimitText(6);
  SetEditQuietly(page, g.edit, ColorText(color));
  g.swatch->SetColor(color);
}

bool ColorGroupCommand(fw::Dialog &page, const ColorGroup &g, UINT id, UINT code, bool *handled) {
  *handled = false;
  if (id == g.edit && (code == fw::EN_CHANGE || code == fw::EN_KILLFOCUS)) {
    *handled = true;
    const COLORREF c = ColorFromText(page.GetDlgItemText(g.edit));
    g.swatch->SetColor(c);
    if (code == fw::EN_KILLFOCUS) {
      SetEditQuietly(page, g.edit, ColorText(c));
      // Losing the focus only rewrites the text in its six-digit form and reports no change.
      return false;
    }
    return true;
  }
  if (id == g.swatch->GetDlgCtrlID() && code == fw::BN_CLICKED) {
    *handled = true;
    // A cancelled colour dialog changes nothing.
    if (!g.swatch->ChooseColor()) return false;
    SetEditQuietly(page, g.edit, ColorText(g.swatch->m_crColor));
    return true;
  }
  return false;
}

bool ColorGroupPicked(fw::Dialog &page, const ColorGroup &g, UINT pickerId, COLORREF color) {
  // A move over a pixel of the colour the swatch already has is ignored and returns FALSE, so the
  // picker's repeated posts during a drag leave the edit alone.
  if (pickerId != g.picker || color == g.swatch->m_crColor) return false;
  g.swatch->SetColor(color);
  SetEditQuietly(page, g.edit, ColorText(color));
  return true;
}
