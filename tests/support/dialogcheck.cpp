/*
 * Checks the widgets of a shown dialog or menu for layout and readability problems, returning one
 * readable line per problem, so an empty vector means none. ClippedTexts estimates from font
 * metrics whether each direct child's text fits it, and OverlappingControls compares the
 * geometries of children in every hand-laid container. The contrast checks draw a text twice, once
 * as solid blocks and once as spaces, grab both pictures and take the pixels that differ as its
 * ink; FaintIcons rates icon pixels against the colour behind them. Texts and icons are swapped
 * only for the moment of a grab and always put back.
 */
#include "support/dialogcheck.h"

#include "platform/framework/combobox.h"
#include "platform/framework/contrast.h"
#include "platform/framework/control.h"
#include "platform/framework/dialog.h"
#include "platform/framework/icons.h"
#include "platform/framework/linkctrl.h"
#include "platform/framework/static.h"
#include "platform/framework/toolbar.h"

#include <QAbstractButton>
#include <QAction>
#include <QCheckBox>
#include <QGroupBox>
#include <QImage>
#include <QLineEdit>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QStyle>
#include <QStyleOption>
#include <QTabBar>
#include <QTextDocument>
#include <QToolBar>
#include <QToolButton>
#include <QTreeWidget>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <map>

namespace vorlix::test {

namespace {

// Control id when it has one, else object name, else class name, then the text, e.g. "1001: OK".
std::string Name(const QWidget *w, const QString &text) {
  const UINT id = fw::ControlIdOf(w);
  std::string name = id ? std::to_string(id) : (w->objectName().isEmpty() ? std::string(w->metaObject()->className())
                                                                         : w->objectName().toStdString());
  return name + ": " + text.toStdString();
}

// Parent coordinates, as "(x,y wxh)".
std::string Geometry(const QWidget *w) {
  const QRect g = w->geometry();
  return "(" + std::to_string(g.x()) + "," + std::to_string(g.y()) + " " + std::to_string(g.width()) + "x" +
         std::to_string(g.height()) + ")";
}

// The most frequent colour of a picture.
QColor ModalColor(const QImage &img, const QRect &area) {
  // Alpha is forced opaque so colours differing only in alpha count together; ties go to the
  // smallest QRgb, the first in the ordered map, and an empty area gives black.
  std::map<QRgb, int> counts;
  const QRect r = area.intersected(img.rect());
  for (int y = r.top(); y <= r.bottom(); ++y)
    for (int x = r.left(); x <= r.right(); ++x) ++counts[img.pixel(x, y) | 0xFF000000u];
  QRgb best = 0;
  int n = -1;
  for (const auto &[c, k] : counts)
    if (k > n) best = c, n = k;
  return QColor::fromRgb(best);
}

// The part of the top-level picture that shows `w`.
QImage Shot(QWidget *w) {
  QWidget *top = w->window();
  // Grabbed from the top-level window so the background painted by parents shows too; RGB32 makes
  // pixels of both grabs compare alike.
  return top->grab(QRect(w->mapTo(top, QPoint(0, 0)), w->size())).toImage().convertToFormat(QImage::Format_RGB32);
}

// The text drawn as solid ink: every visible character a full block, so that the ink shows in
// whole pixels whatever the font's smoothing; the markup of rich text is kept (links keep their
// colour).
QString Solid(const QString &text, bool rich) {
  // Rich text keeps tags and white space, turns each entity into one block at its ';' and every
  // other character into a block, e.g. "<b>Hi &amp; x</b>" becomes "<b>██ █ █</b>".
  const QChar block(0x2588);
  if (!rich) {
    QString out = fw::StripMnemonic(text);
    for (QChar &c : out)
      if (!c.isSpace()) c = block;
    return out;
  }
  QString out;
  bool inTag = false, inEntity = false;
  for (QChar c : text) {
    if (c == QLatin1Char('<')) inTag = true;
    if (!inTag && c == QLatin1Char('&')) inEntity = true;
    if (inTag || c.isSpace()) out += c;
    else if (inEntity) {
      if (c == QLatin1Char(';')) {
        inEntity = false;
        out += block;
      }
    } else out += block;
    if (c == QLatin1Char('>')) inTag = false;
  }
  return out;
}

// A text control's text, and how to show it as `text` (the original, solid ink, or none).
struct TextOf {
  QString text;
  bool rich = false;
  // Empty when the control has no text to check; callers skip those.
  std::function<void(const QString &)> set;
};

// The QToolButton case must come before QAbstractButton, since a tool button is also an abstract
// button.
TextOf TextControl(QWidget *w) {
  if (auto *label = qobject_cast<QLabel *>(w)) {
    if (!label->pixmap().isNull() || label->text().isEmpty()) return {};
    // AutoText counts as rich when Qt::mightBeRichText says so, the way QLabel itself decides.
    const bool rich = label->textFormat() == Qt::RichText ||
                      (label->textFormat() == Qt::AutoText && Qt::mightBeRichText(label->text()));
    return {label->text(), rich, [label](const QString &t) { label->setText(t); }};
  }
  if (auto *tool = qobject_cast<QToolButton *>(w)) {
    // An icon-only tool button shows its text as a tooltip only.
    if (tool->toolButtonStyle() == Qt::ToolButtonIconOnly && !tool->icon().isNull()) return {};
  }
  if (auto *b = qobject_cast<QAbstractButton *>(w)) {
    if (b->text().isEmpty()) return {};
    return {b->text(), false, [b](const QString &t) { b->setText(t); }};
  }
  if (auto *g = qobject_cast<QGroupBox *>(w)) {
    if (g->title().isEmpty()) return {};
    return {g->title(), false, [g](const QString &t) { g->setTitle(t); }};
  }
  if (auto *e = qobject_cast<QLineEdit *>(w)) {
    if (e->text().isEmpty()) return {};
    return {e->text(), false, [e](const QString &t) { e->setText(t); }};
  }
  if (auto *c = qobject_cast<QComboBox *>(w)) {
    // Editable combo boxes are skipped; the setter rewrites only the current item.
    if (c->isEditable() || c->currentIndex() < 0 || c->currentText().isEmpty()) return {};
    const int i = c->currentIndex();
    return {c->currentText(), false, [c, i](const QString &t) { c->setItemText(i, t); }};
  }
  if (auto *tabs = qobject_cast<QTabBar *>(w)) {
    if (tabs->count() == 0) return {};
    const int i = tabs->currentIndex();
    return {tabs->tabText(i), false, [tabs, i](const QString &t) { tabs->setTabText(i, t); }};
  }
  if (auto *tree = qobject_cast<QTreeWidget *>(w)) {
    // The current item, or the first top-level one, in column 0.
    QTreeWidgetItem *item = tree->currentItem() ? tree->currentItem() : tree->topLevelItem(0);
    if (!item || item->text(0).isEmpty()) return {};
    return {item->text(0), false, [item](const QString &t) { item->setText(0, t); }};
  }
  if (auto *bar = qobject_cast<QProgressBar *>(w)) {
    // The percentage a progress bar writes over itself (its format, shown as it reads now).
    if (!bar->isTextVisible() || bar->text().isEmpty()) return {};
    const QString format = bar->format();
    // Asked for the text it showed, the setter puts the saved format back instead of a literal
    // text, so the bar goes on updating its percentage.
    return {bar->text(), false, [bar, format, shown = bar->text()](const QString &t) {
              bar->setFormat(t == shown ? format : t);
            }};
  }
  return {};
}

bool Shown(const QWidget *w, const QWidget *root) {
  // The root itself only needs to be visible; others must also be visible within the root's
  // window.
  return w->isVisible() && (w == root || w->isVisibleTo(root->window()));
}

// The containers whose children are laid out by hand: the root and every dialog in it.
std::vector<const QWidget *> Containers(const QWidget *root) {
  std::vector<const QWidget *> out{root};
  for (const fw::Dialog *d : root->findChildren<const fw::Dialog *>())
    if (d != root) out.push_back(d);
  return out;
}

}  // namespace

// Direct children only; each clipped control gives "id: text (wxh)".
std::vector<std::string> ClippedTexts(const QWidget *dialog) {
  std::vector<std::string> out;
  for (const QWidget *w : dialog->findChildren<const QWidget *>(Qt::FindDirectChildrenOnly)) {
    if (w->isHidden()) continue;
    const QFontMetrics fm = w->fontMetrics();
    QString text;
    bool clipped = false;
    if (auto *label = qobject_cast<const QLabel *>(w)) {
      text = label->text();
      if (text.isEmpty() || !label->pixmap().isNull()) continue;
      // With a buddy the '&' marks a mnemonic and is not drawn, so it is measured without it.
      const QString shown = label->buddy() ? fw::StripMnemonic(text) : text;
      if (label->wordWrap()) {
        // A height of 100000 leaves the wrapped text unbounded; it is clipped when the needed box
        // exceeds the contents in either direction.
        const QRect need = fm.boundingRect(QRect(0, 0, label->contentsRect().width(), 100000),
                                           Qt::TextWordWrap | int(label->alignment()), shown);
        clipped = need.height() > label->contentsRect().height() || need.width() > label->contentsRect().width();
      } else {
        clipped = fm.horizontalAdvance(shown) > label->contentsRect().width() || fm.height() > label->height();
      }
    } else if (auto *b = qobject_cast<const QAbstractButton *>(w)) {
      text = fw::StripMnemonic(b->text());
      if (text.isEmpty()) continue;
      int need = fm.horizontalAdvance(text);
      if (qobject_cast<const QCheckBox *>(w) || qobject_cast<const QRadioButton *>(w)) {
        const bool radio = qobject_cast<const QRadioButton *>(w) != nullptr;
        // Check boxes and radio buttons also need their indicator width and the spacing after it.
        need += w->style()->pixelMetric(radio ? QStyle::PM_ExclusiveIndicatorWidth : QStyle::PM_IndicatorWidth, nullptr, w) +
                w->style()->pixelMetric(radio ? QStyle::PM_RadioButtonLabelSpacing : QStyle::PM_CheckBoxLabelSpacing, nullptr, w);
      } else {
        // 2 * m / 2 evaluates to m, so this adds the style's button margin plus 4; an icon adds
        // its width plus 4.
        need += 2 * w->style()->pixelMetric(QStyle::PM_ButtonMargin, nullptr, w) / 2 + 4;
        if (!b->icon().isNull()) need += b->iconSize().width() + 4;
      }
      clipped = need > w->width() || fm.height() > w->height();
    } else if (auto *g = qobject_cast<const QGroupBox *>(w)) {
      text = fw::StripMnemonic(g->title());
      // 12 pixels of room beside the title.
      clipped = fm.horizontalAdvance(text) + 12 > g->width();
    } else if (auto *e = qobject_cast<const QLineEdit *>(w)) {
      text = e->text();
      // Only the height is checked, as a longer text scrolls inside the box.
      clipped = fm.height() > e->height() - 2;  // a line of text fits the box
    } else if (auto *c = qobject_cast<const QComboBox *>(w)) {
      text = c->currentText();
      clipped = fm.height() > c->height() - 2;
      // Every item fits the field it is shown in when chosen.
      QStyleOptionComboBox opt;
      opt.initFrom(c);
      opt.editable = c->isEditable();
      const int field = c->style()->subControlRect(QStyle::CC_ComboBox, &opt, QStyle::SC_ComboBoxEditField, c).width();
      // The first item wider than the edit field, as the style computes it, is reported in place
      // of the current text.
      for (int i = 0; i < c->count() && !clipped; ++i)
        if (fm.horizontalAdvance(c->itemText(i)) > field) {
          clipped = true;
          text = c->itemText(i);
        }
    } else {
      continue;
    }
    if (clipped)
      out.push_back(std::to_string(fw::ControlIdOf(w)) + ": " + text.toStdString() + " (" + std::to_string(w->width()) +
                    "x" + std::to_string(w->height()) + ")");
  }
  return out;
}

// What is wrong with the ink of a text in `area` of two pictures of it, drawn once as solid ink
// and once as spaces: nothing (""), no ink at all, or a contrast below 4.5:1 with what lies
// behind it (the most frequent colour of the changed pixels against that of the unchanged ones).
std::string InkFault(const QImage &with, const QImage &without, const QRect &area) {
  // The box around the changed pixels bounds the ink; the background is the most frequent colour
  // of the blank picture in that box, the ink the most frequent of the changed pixels in the solid
  // picture.
  QRect changed;
  const QRect r = area.intersected(with.rect()).intersected(without.rect());
  for (int y = r.top(); y <= r.bottom(); ++y)
    for (int x = r.left(); x <= r.right(); ++x)
      if (with.pixel(x, y) != without.pixel(x, y)) changed |= QRect(x, y, 1, 1);
  if (changed.isEmpty()) return " draws no text ";
  const QColor back = ModalColor(without, changed);
  std::map<QRgb, int> inks;
  for (int y = changed.top(); y <= changed.bottom(); ++y)
    for (int x = changed.left(); x <= changed.right(); ++x)
      if (with.pixel(x, y) != without.pixel(x, y)) ++inks[with.pixel(x, y) | 0xFF000000u];
  QRgb inkRgb = 0;
  int most = -1;
  for (const auto &[c, n] : inks)
    if (n > most) inkRgb = c, most = n;
  const QColor ink = QColor::fromRgb(inkRgb);
  const double ratio = fw::ContrastRatio(ink, back);
  // The result begins and ends with a space so callers can join it between Name and Geometry.
  if (ratio >= fw::kMinTextContrast) return {};
  char line[160];
  std::snprintf(line, sizeof line, " contrast %.2f:1 (%d,%d,%d on %d,%d,%d) ", ratio, ink.red(), ink.green(),
                ink.blue(), back.red(), back.green(), back.blue());
  return line;
}

// InkFault of `text` as `w` shows it: `set` shows it as solid ink, then as spaces (so that the
// window lays out alike, a group box's frame stays where it is, only the ink is gone), then as
// it was.
std::string ShownInkFault(QWidget *w, const QString &text, bool rich, const std::function<void(const QString &)> &set) {
  // The blank text has the same length as the solid one so the layout does not move; the last set
  // puts the original text back.
  const QString solid = Solid(text, rich);
  QString blank = solid;
  blank.replace(QChar(0x2588), QLatin1Char(' '));
  set(solid);
  const QImage with = Shot(w);
  set(blank);
  const QImage without = Shot(w);
  set(text);
  return InkFault(with, without, with.rect());
}

std::vector<std::string> LowContrastTexts(QWidget *root) {
  std::vector<std::string> out;
  QList<QWidget *> all = root->findChildren<QWidget *>();
  all.prepend(root);
  for (QWidget *w : all) {
    // Disabled controls are exempt, as WCAG has it: they take no input.
    if (!Shown(w, root) || !w->isEnabled() || w->width() <= 0 || w->height() <= 0) continue;
    const TextOf t = TextControl(w);
    if (!t.set || fw::StripMnemonic(t.text).trimmed().isEmpty()) continue;
    // A button's image would move with its text: both pictures are taken without it.
    auto *button = qobject_cast<QAbstractButton *>(w);
    const QIcon icon = button ? button->icon() : QIcon();
    // Keeps the widget's signals quiet so its handlers do not act on the temporary texts and icon.
    const QSignalBlocker quiet(w);
    if (button) button->setIcon(QIcon());
    const std::string fault = ShownInkFault(w, t.text, t.rich, t.set);
    if (button) button->setIcon(icon);
    if (!fault.empty()) out.push_back(Name(w, t.text) + fault + Geometry(w));
  }
  return out;
}

// For text a widget paints itself: the caller's show swaps it; an unshown widget is reported
// rather than grabbed.
std::string LowContrastDrawnText(QWidget *w, QString text, const std::function<void(const QString &)> &show) {
  if (!Shown(w, w)) return Name(w, text) + " is not shown";
  const std::string fault = ShownInkFault(w, text, false, show);
  return fault.empty() ? std::string() : Name(w, text) + fault + Geometry(w);
}

std::vector<std::string> LowContrastMenuTexts(QMenu *menu) {
  std::vector<std::string> out;
  // Polished and sized first so actionGeometry matches what is grabbed.
  menu->ensurePolished();
  menu->adjustSize();
  const QList<QAction *> actions = menu->actions();
  for (QAction *a : actions) {
    if (a->isSeparator() || !a->isVisible() || !a->isEnabled()) continue;
    const QString text = a->text();
    if (fw::StripMnemonic(text).trimmed().isEmpty()) continue;
    // As it shows at rest and under the pointer (the highlighted item).
    for (bool active : {false, true}) {
      // Nullptr for the item at rest, the item itself for the highlighted look.
      menu->setActiveAction(active ? a : nullptr);
      const QSignalBlocker quiet(a);
      const QString solid = Solid(text, false);
      QString blank = solid;
      blank.replace(QChar(0x2588), QLatin1Char(' '));
      // The shortcut beside the text stays: only the item's own text changes.
      a->setText(solid);
      const QImage with = menu->grab().toImage().convertToFormat(QImage::Format_RGB32);
      a->setText(blank);
      const QImage without = menu->grab().toImage().convertToFormat(QImage::Format_RGB32);
      a->setText(text);
      // Only the item's own rectangle is compared, so no other item's ink counts.
      const std::string fault = InkFault(with, without, menu->actionGeometry(a));
      if (!fault.empty())
        out.push_back(menu->title().toStdString() + " > " + text.toStdString() + (active ? " (highlighted)" : "") +
                      fault);
    }
  }
  // Leaves no item highlighted.
  menu->setActiveAction(nullptr);
  return out;
}

std::vector<std::string> OverlappingControls(const QWidget *root) {
  std::vector<std::string> out;
  // Each shown container is checked apart, its visible direct children of nonzero size against its
  // own rectangle.
  for (const QWidget *parent : Containers(root)) {
    if (!Shown(parent, root)) continue;
    std::vector<const QWidget *> kids;
    for (const QWidget *w : parent->findChildren<const QWidget *>(Qt::FindDirectChildrenOnly))
      if (!w->isWindow() && w->isVisibleTo(parent) && !w->isHidden() && w->width() > 0 && w->height() > 0)
        kids.push_back(w);
    for (size_t i = 0; i < kids.size(); ++i) {
      const QWidget *a = kids[i];
      if (!parent->rect().contains(a->geometry()))
        out.push_back(Name(a, QStringLiteral("sticks out of its parent ")) + Geometry(a) + " in " +
                      std::to_string(parent->width()) + "x" + std::to_string(parent->height()));
      // Group boxes are still checked for sticking out but left out of the pair test, as controls
      // sit over them.
      if (qobject_cast<const QGroupBox *>(a)) continue;
      for (size_t j = i + 1; j < kids.size(); ++j) {
        const QWidget *b = kids[j];
        if (qobject_cast<const QGroupBox *>(b)) continue;
        if (a->geometry().intersects(b->geometry()))
          out.push_back(Name(a, QString()) + Geometry(a) + " overlaps " + Name(b, QString()) + Geometry(b));
      }
    }
  }
  return out;
}

double IconContrast(const QImage &icon, const QColor &background) {
  const QImage img = icon.convertToFormat(QImage::Format_ARGB32);
  std::vector<double> ratios;
  for (int y = 0; y < img.height(); ++y)
    for (int x = 0; x < img.width(); ++x) {
      const QRgb p = img.pixel(x, y);
      const int a = qAlpha(p);
      // Pixels under half opacity are skipped; the rest are blended over the background by their
      // alpha.
      if (a < 128) continue;
      auto mix = [a](int fg, int bg) { return (fg * a + bg * (255 - a)) / 255; };
      const QColor c(mix(qRed(p), background.red()), mix(qGreen(p), background.green()),
                     mix(qBlue(p), background.blue()));
      ratios.push_back(fw::ContrastRatio(c, background));
    }
  if (ratios.empty()) return 1;
  std::sort(ratios.begin(), ratios.end(), std::greater<>());
  // Sorted from highest, index size/5 gives the ratio that a fifth of the pixels reach, e.g. the
  // third highest of 10; an icon with no opaque pixel rates 1.
  return ratios[ratios.size() / 5];
}

std::vector<std::string> FaintIcons(QWidget *root) {
  std::vector<std::string> out;
  auto check = [&](const QString &what, const QWidget *w, const QIcon &icon, QSize size, const QColor &back) {
    const double on = IconContrast(icon.pixmap(size, QIcon::Normal).toImage(), back);
    const double off = IconContrast(icon.pixmap(size, QIcon::Disabled).toImage(), back);
    char line[160];
    std::snprintf(line, sizeof line, " icon contrast %.2f:1, disabled %.2f:1 on %d,%d,%d ", on, off, back.red(),
                  back.green(), back.blue());
    // Reported when the normal picture is below kMinGlyphContrast or not 1.5 times the disabled
    // one, e.g. on 3.0 against off 2.5 fails as 3.0 is under 3.75.
    if (on < fw::kMinGlyphContrast || on < 1.5 * off) out.push_back(Name(w, what) + line + Geometry(w));
  };
  QList<QToolBar *> bars = root->findChildren<QToolBar *>();
  if (auto *self = qobject_cast<QToolBar *>(root)) bars.prepend(self);
  for (QToolBar *bar : bars) {
    if (!Shown(bar, root)) continue;
    // One background for the whole bar: its most frequent colour.
    const QColor back = ModalColor(Shot(bar), QRect(QPoint(0, 0), bar->size()));
    for (QAction *a : bar->actions()) {
      QWidget *button = bar->widgetForAction(a);
      if (!button || !button->isVisible() || a->icon().isNull()) continue;
      check(a->toolTip(), button, a->icon(), bar->iconSize(), back);
      // A pop-up button's drop-down glyph in its corner.
      if (a->property("fw_popup_menu").toUInt() != 0) {
        const int side = fw::DropDownGlyphRect(button->rect()).height();
        QIcon glyph(fw::IconPixmap(fw::IDI_DROPDOWN, side));
        glyph.addPixmap(fw::IconPixmap(fw::IDI_DROPDOWN_DISABLED, side), QIcon::Disabled);
        check(a->toolTip() + QStringLiteral(" drop-down glyph"), button, glyph, QSize(side, side), back);
      }
    }
  }
  for (QPushButton *b : root->findChildren<QPushButton *>()) {
    // Only shown push buttons with an icon and no text.
    if (!Shown(b, root) || b->icon().isNull() || !b->text().isEmpty()) continue;
    // The face behind the image: the button drawn without it (a large image would be the most
    // frequent colour itself).
    const QIcon icon = b->icon();
    b->setIcon(QIcon());
    const QColor back = ModalColor(Shot(b), QRect(QPoint(0, 0), b->size()));
    b->setIcon(icon);
    check(b->toolTip(), b, b->icon(), b->iconSize(), back);
  }
  return out;
}

std::string JoinLines(const std::vector<std::string> &lines) {
  std::string s;
  // Each line indented by two spaces and ended by a newline; no lines give an empty string.
  for (const std::string &l : lines) s += "  " + l + "\n";
  return s;
}

}  // namespace vorlix::test
