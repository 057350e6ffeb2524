#pragma once
// The paint manager: where bars and panes take their colours. By default every colour is the
// system colour of the same index (syscolors.h) and bars paint as the desktop style draws them; a
// visual style replaces colours by index, adds named colours of its colour set ("DockingPane" /
// "WordPaneBackground" ...), or installs a derived manager whose FillBarBackground paints bars.
//
// One global manager serves every bar; a toolbar may hold its own (ToolBar::SetPaintManager).
// User-interface thread only.
#include "platform/base/wintypes.h"

#include <QColor>
#include <QString>

#include <map>
#include <memory>
#include <utility>

class QPainter;
class QWidget;

namespace fw {

class PaintManager {
 public:
  static constexpr COLORREF kNoColor = 0xFFFFFFFF;

  virtual ~PaintManager() = default;

  // The colour of a system colour index: the style's when it set one, else the system's.
  COLORREF GetColor(int index) const;
  QColor GetQColor(int index) const;
  void SetColor(int index, COLORREF color);
  // Back to the system colours (named colours stay).
  void ResetColors() { m_colors.clear(); }

  // A named colour of the style's colour set; kNoColor when the set has none.
  COLORREF GetThemeColor(const QString &section, const QString &entry) const;
  void SetThemeColor(const QString &section, const QString &entry, COLORREF color);
  void ClearThemeColors() { m_theme.clear(); }

  // Paints the background of a command bar (toolbar) into `painter` over the bar's whole rectangle.
  // Returns false to leave the background to the desktop style, which the base does.
  virtual bool FillBarBackground(QPainter &painter, QWidget *bar);

 private:
  std::map<int, COLORREF> m_colors;
  std::map<std::pair<QString, QString>, COLORREF> m_theme;
};

// A manager that fills bars with one colour (a style's pane background).
class SolidBarPaintManager : public PaintManager {
 public:
  explicit SolidBarPaintManager(COLORREF background) : m_crBackground(background) {}
  bool FillBarBackground(QPainter &painter, QWidget *bar) override;
  COLORREF m_crBackground;
};

// The global manager (created with system colours on first use).
PaintManager *GetPaintManager();
// Replaces the global manager; nullptr installs a default one. Bars repaint with the new one.
void SetPaintManager(std::unique_ptr<PaintManager> manager);

}  // namespace fw
