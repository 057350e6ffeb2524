#include "platform/framework/fontdialog.h"

#include "platform/base/mathutil.h"
#include "platform/base/messaging.h"
#include "platform/framework/contrast.h"
#include "platform/framework/embeddeddialog.h"
#include "platform/framework/modalrun.h"
#include "platform/framework/syscolors.h"
#include "platform/framework/winapp.h"

#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFontDatabase>
#include <QFontDialog>
#include <QFontInfo>
#include <QFormLayout>
#include <QGroupBox>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPainter>
#include <QPixmap>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QScreen>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace fw {
namespace {

FontDialogHook &Hook() {
  static FontDialogHook hook;
  return hook;
}

int ScreenDpiY() {
  if (const QScreen *s = QGuiApplication::primaryScreen()) {
    const int dpi = int(std::lround(s->logicalDotsPerInchY()));
    if (dpi > 0) return dpi;
  }
  return 96;
}

const char *const kColorNames[16] = {"Black", "Maroon", "Green", "Olive",  "Navy", "Purple",  "Teal", "Gray",
                                     "Silver", "Red",   "Lime",  "Yellow", "Blue", "Fuchsia", "Aqua", "White"};

QIcon Swatch(COLORREF c) {
  QPixmap pm(16, 12);
  pm.fill(ToQColor(c));
  QPainter p(&pm);
  p.setPen(Qt::black);
  p.drawRect(0, 0, 15, 11);
  return QIcon(pm);
}

// The chooser's Sample: the one edit in a group box.
QLineEdit *SampleOf(QFontDialog *fonts) {
  for (QLineEdit *e : fonts->findChildren<QLineEdit *>())
    if (qobject_cast<QGroupBox *>(e->parentWidget())) return e;
  return nullptr;
}

// The chooser's Size field takes whole points only: typing "10.5" drops the point and gives 105.
// It takes tenths of a point here, as sizes are reported (GetSize). The chooser itself keeps whole
// points, so its sample (which is the font it answers with) gets the typed size after each of its
// own updates.
void AcceptDecimalSizes(QFontDialog *fonts) {
  QLineEdit *size = nullptr, *sample = SampleOf(fonts);
  for (QLineEdit *e : fonts->findChildren<QLineEdit *>())
    if (qobject_cast<const QIntValidator *>(e->validator())) size = e;
  if (!size || !sample) return;
  size->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]{0,3}(\\.[0-9]?)?")), size));
  auto typed = [size, sample] {
    bool ok = false;
    const double pt = QLocale::c().toDouble(size->text(), &ok);
    if (!ok || pt < 1.0) return;
    QFont f = sample->font();
    if (f.pointSizeF() == pt) return;
    f.setPointSizeF(pt);
    sample->setFont(f);
  };
  QObject::connect(size, &QLineEdit::textChanged, fonts, typed);
  QObject::connect(fonts, &QFontDialog::currentFontChanged, fonts, typed);
}

// The Sample draws its text in the colour of the colour row, on the style's own background
// where that colour reads there, else on the dialog's face or on black or white, whichever it
// reads on (white text in a light style, black text in a dark one).
void ShowSampleInColor(QLineEdit *sample, const QPalette &style, COLORREF color) {
  const QColor ink = ToQColor(color);
  QPalette p = sample->palette();
  p.setColor(QPalette::Text, ink);
  p.setColor(QPalette::Base, ReadableOn(style.color(QPalette::Base), ink, style.color(QPalette::Window)));
  sample->setPalette(p);
}

// The face of the font's family that draws its weight and slant, named as the chooser lists it.
// The chooser looks a font up by the name of its style ("Normal", "Bold Italic") and takes its
// first face where the family names them otherwise ("Book", "Oblique", "Roman"): DejaVu Sans at
// regular weight opened on "Oblique". Of the family's faces, one of the font's slant (oblique
// counts as italic), then the nearest weight, then the face the font system draws the font with,
// then the plainest name (no width such as "Condensed" beside the regular face).
QString StyleThatDraws(const QFont &font) {
  const QString family = font.family();
  const QStringList styles = QFontDatabase::styles(family);
  const QString drawn = QFontInfo(font).styleName();
  QString best;
  long long bestScore = 0;
  for (const QString &style : styles) {
    const QFont face = QFontDatabase::font(family, style, 12);
    const long long score = (face.italic() != font.italic() ? 100'000'000LL : 0) +
                            std::abs(face.weight() - font.weight()) * 10'000LL + (style != drawn ? 1'000 : 0) +
                            std::min<qsizetype>(style.size(), 999);
    if (best.isEmpty() || score < bestScore) {
      best = style;
      bestScore = score;
    }
  }
  return best;
}

// The font the chooser opens on. A family that is not installed ("Arial" on most Linux systems)
// is shown as the family the font system really draws it with (fontconfig's substitute), with
// the same weight, style and size: the chooser lists installed families only and would otherwise
// fall back to its first entry or the application font in its plain style. Its style is the face
// that draws it (StyleThatDraws).
QFont ShownFont(const QFont &font) {
  QFont shown = font;
  const QString family = font.family();
  if (!family.isEmpty() && !QFontDatabase::families().contains(family, Qt::CaseInsensitive)) {
    const QString drawn = QFontInfo(font).family();
    if (!drawn.isEmpty()) shown.setFamily(drawn);
  }
  const QString style = StyleThatDraws(shown);
  if (!style.isEmpty()) shown.setStyleName(style);
  return shown;
}

// OK with the chooser's family and face as they opened keeps the weight and slant that were asked
// for: the face drawing them may have another weight (a medium weight drawn by the regular face).
void KeepWeightAndSlantOfTheFaceOpenedOn(QFont *chosen, const QFont &opened, const QFont &asked) {
  if (chosen->family() != opened.family() ||
      QFontDatabase::styleString(*chosen) != QFontDatabase::styleString(opened))
    return;
  chosen->setWeight(asked.weight());
  chosen->setItalic(asked.italic());
}

}  // namespace

const COLORREF kFontDialogColors[16] = {
    RGB(0, 0, 0),       RGB(128, 0, 0), RGB(0, 128, 0), RGB(128, 128, 0), RGB(0, 0, 128),   RGB(128, 0, 128),
    RGB(0, 128, 128),   RGB(128, 128, 128), RGB(192, 192, 192), RGB(255, 0, 0), RGB(0, 255, 0), RGB(255, 255, 0),
    RGB(0, 0, 255),     RGB(255, 0, 255), RGB(0, 255, 255), RGB(255, 255, 255)};

QFont FontFromLogFont(const LOGFONT &lf, int dpiY) {
  QFont f;
  if (!lf.lfFaceName.isEmpty()) f.setFamily(lf.lfFaceName);
  if (dpiY <= 0) dpiY = 96;
  const LONG h = lf.lfHeight < 0 ? -lf.lfHeight : lf.lfHeight;
  if (h > 0) f.setPointSize(int(platform::MulDiv(h, 72, dpiY)));
  const LONG w = lf.lfWeight <= 0 ? FW_NORMAL : std::clamp<LONG>(lf.lfWeight, 1, 1000);
  f.setWeight(QFont::Weight(w));
  f.setItalic(lf.lfItalic != 0);
  f.setUnderline(lf.lfUnderline != 0);
  f.setStrikeOut(lf.lfStrikeOut != 0);
  return f;
}

LOGFONT LogFontFromFont(const QFont &font, int dpiY) {
  if (dpiY <= 0) dpiY = 96;
  LOGFONT lf;
  const double pt = font.pointSizeF() > 0 ? font.pointSizeF() : font.pixelSize() * 72.0 / dpiY;
  lf.lfHeight = -LONG(std::lround(pt * dpiY / 72.0));
  lf.lfWeight = LONG(font.weight());
  lf.lfItalic = font.italic() ? 1 : 0;
  lf.lfUnderline = font.underline() ? 1 : 0;
  lf.lfStrikeOut = font.strikeOut() ? 1 : 0;
  lf.lfCharSet = DEFAULT_CHARSET;
  lf.lfFaceName = font.family();
  return lf;
}

FontDialogHook SetFontDialogHook(FontDialogHook hook) {
  FontDialogHook old = std::move(Hook());
  Hook() = std::move(hook);
  return old;
}

FontDialog::FontDialog(const LOGFONT *lf, DWORD flags, QWidget *parent, COLORREF color, int dpiY)
    : m_flags(flags), m_parent(parent), m_dpiY(dpiY > 0 ? dpiY : ScreenDpiY()), m_color(color) {
  m_font = lf ? FontFromLogFont(*lf, m_dpiY) : QGuiApplication::font();
}

int FontDialog::GetSize() const { return int(std::lround(m_font.pointSizeF() * 10)); }

void FontDialog::GetCurrentFont(LOGFONT *lf) const {
  if (lf) *lf = LogFontFromFont(m_font, m_dpiY);
}

int FontDialog::DoModal() {
  // On the heap: a parent destroyed while the dialog runs takes the dialog along.
  QPointer<QDialog> dialog = new QDialog(m_parent);
  dialog->setWindowTitle(QStringLiteral("Font"));
  auto *layout = new QVBoxLayout(dialog);
  // Escape, Enter and Return in the chooser end this dialog, never the chooser alone.
  auto *fonts = new EmbeddedDialog<QFontDialog>(dialog);
  fonts->setOptions(QFontDialog::NoButtons | QFontDialog::DontUseNativeDialog);
  fonts->setCurrentFont(ShownFont(m_font));
  const QFont opened = fonts->currentFont();
  AcceptDecimalSizes(fonts);
  layout->addWidget(fonts);

  COLORREF color = m_color;
  QComboBox *colors = nullptr;
  if (m_flags & CF_EFFECTS) {
    auto *row = new QFormLayout;
    colors = new QComboBox(dialog);
    colors->setObjectName(QStringLiteral("fontColor"));
    int current = -1;
    for (int i = 0; i < 16; ++i) {
      colors->addItem(Swatch(kFontDialogColors[i]), QString::fromLatin1(kColorNames[i]), uint(kFontDialogColors[i]));
      if (kFontDialogColors[i] == m_color) current = i;
    }
    if (current < 0) {
      colors->addItem(Swatch(m_color), QStringLiteral("Custom"), uint(m_color));
      current = colors->count() - 1;
    }
    colors->setCurrentIndex(current);
    if (QLineEdit *sample = SampleOf(fonts)) {
      const QPalette style = sample->palette();
      ShowSampleInColor(sample, style, m_color);
      QObject::connect(colors, &QComboBox::currentIndexChanged, sample, [sample, style, colors] {
        ShowSampleInColor(sample, style, COLORREF(colors->currentData().toUInt()));
      });
    }
    row->addRow(QStringLiteral("&Color:"), colors);
    layout->addLayout(row);
  }
  auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, dialog);
  // Enter confirms: OK is the default button, not the chooser's own hidden one (which would
  // otherwise keep that role and leave Enter doing nothing).
  buttons->button(QDialogButtonBox::Ok)->setDefault(true);
  QObject::connect(buttons, &QDialogButtonBox::accepted, dialog, &QDialog::accept);
  QObject::connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
  layout->addWidget(buttons);

  int result;
  QFont chosen;
  if (Hook()) {
    chosen = fonts->currentFont();
    result = Hook()(*dialog, *fonts, chosen, color);
    // A colour the hook chose that the row does not list is taken as it stands.
    if (colors && dialog) {
      const int i = colors->findData(uint(color));
      if (i >= 0) colors->setCurrentIndex(i);
    }
  } else {
    result = ExecModal(*dialog, GetSafeOwner(m_parent)) == QDialog::Accepted && dialog ? platform::IDOK : platform::IDCANCEL;
    if (dialog && colors) color = COLORREF(colors->currentData().toUInt());
    if (dialog) chosen = fonts->currentFont();
  }
  if (result == platform::IDOK && dialog) {
    KeepWeightAndSlantOfTheFaceOpenedOn(&chosen, opened, m_font);
    m_font = chosen;
    m_color = color;
  }
  delete dialog.data();
  return result == platform::IDOK ? platform::IDOK : platform::IDCANCEL;
}

}  // namespace fw
