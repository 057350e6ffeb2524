#pragma once
// Checks on windows as a user sees them, for every test that builds a dialog, a pane or the main
// window: texts that do not fit, texts and icons too faint on what lies behind them, controls that
// cover each other. Each returns one line per fault ("id: text ..."), empty when all is well.
// User-interface thread only.
#include <functional>
#include <string>
#include <vector>

class QColor;
class QImage;
class QMenu;
class QString;
class QWidget;

namespace vorlix::test {
// Every direct child control of `dialog` whose text does not fit its rectangle at the current font
// and DPI (labels that need more lines than their height, buttons, check boxes, group boxes and
// edits whose text is wider or taller than they are, combo boxes with an item wider than their
// field).
std::vector<std::string> ClippedTexts(const QWidget *dialog);

// Every visible, enabled text of `root` and its descendants (labels, buttons, check boxes, group
// titles, edits, combo fields, tab and tree texts) whose ink contrasts less than 4.5:1 with the
// pixels behind it. Measured on the drawn picture: each text is drawn once as solid blocks of its
// ink and once as spaces; the pixels that change are the ink, what lies under them its background.
std::vector<std::string> LowContrastTexts(QWidget *root);

// The ink of a text that `w` paints itself rather than through a text control (the main view's
// hint and status), measured as LowContrastTexts does: `show` makes `w` paint the given text in
// place of `text`, which it shows now, and is called with `text` again at the end (`text` is a
// copy: `show` may change the variable it came from). One line ("name: text contrast ...") when
// the ink reads under 4.5:1, none shows or `w` is not shown, else empty.
std::string LowContrastDrawnText(QWidget *w, QString text, const std::function<void(const QString &)> &show);

// Every visible, enabled item text of `menu` (not its submenus) whose ink contrasts less than 4.5:1
// with what lies behind it, as the item shows at rest and highlighted; measured as
// LowContrastTexts does. The menu need not be open.
std::vector<std::string> LowContrastMenuTexts(QMenu *menu);

// Visible controls of `root` (at any depth) that overlap a visible sibling, or that stick out of
// their parent; group boxes frame their controls and are not counted as covering them.
std::vector<std::string> OverlappingControls(const QWidget *root);

// The icon contrast of one glyph picture on a background: the ratio that at least a fifth of its
// solid pixels reach when the picture is laid over `background`.
double IconContrast(const QImage &icon, const QColor &background);

// Every visible tool button of the tool bars in `root`, and every icon-only push button, whose
// icon reaches less than 3:1 on the bar behind it, or whose enabled icon does not stand out from
// its disabled picture (it must contrast at least 1.5 times as much as the disabled one).
std::vector<std::string> FaintIcons(QWidget *root);

// The lines as one text for a test message.
std::string JoinLines(const std::vector<std::string> &lines);
}  // namespace vorlix::test
