/*
 * Keeps the single global paint manager, which is created with no overrides the first time it is
 * asked for. It answers index colours from its own overrides, falling back to the system colour,
 * and answers named colours from a map keyed by (section, entry). Installing a manager replaces
 * the global one and asks every widget to repaint, so bars redraw through the new manager.
 */
#include "platform/framework/paintmanager.h"

#include "platform/framework/syscolors.h"

#include <QApplication>
#include <QPainter>
#include <QWidget>

namespace fw {
namespace {

// A function-local static, so the pointer exists on first call. It stays empty until
// GetPaintManager or SetPaintManager fills it.
std::unique_ptr<PaintManager> &Global() {
  static std::unique_ptr<PaintManager> manager;
  return manager;
}

}  // namespace

COLORREF PaintManager::GetColor(int index) const {
  auto it = m_colors.find(index);
  return it != m_colors.end() ? it->second : GetSysColor(index);
}

QColor PaintManager::GetQColor(int index) const {
  return ToQColor(GetColor(index));
}

void PaintManager::SetColor(int index, COLORREF color) { m_colors[index] = color; }

COLORREF PaintManager::GetThemeColor(const QString &section, const QString &entry) const {
  auto it = m_theme.find({section, entry});
  // An unset named colour gives kNoColor, not a system colour, so callers must test for it before
  // use.
  return it == m_theme.end() ? kNoColor : it->second;
}

void PaintManager::SetThemeColor(const QString &section, const QString &entry, COLORREF color) {
  m_theme[{section, entry}] = color;
}

bool PaintManager::FillBarBackground(QPainter &, QWidget *) { return false; }

bool SolidBarPaintManager::FillBarBackground(QPainter &painter, QWidget *bar) {
  painter.fillRect(bar->rect(), QColor(GetRValue(m_crBackground), GetGValue(m_crBackground), GetBValue(m_crBackground)));
  return true;
}

PaintManager *GetPaintManager() {
  if (!Global()) Global() = std::make_unique<PaintManager>();
  return Global().get();
}

void SetPaintManager(std::unique_ptr<PaintManager> manager) {
  // The global is never left empty: a null argument installs a fresh default manager in its place.
  Global() = manager ? std::move(manager) : std::make_unique<PaintManager>();
  // Only a widget application has widgets to repaint; under a plain QCoreApplication, or none, the
  // update pass is skipped.
  if (qobject_cast<QApplication *>(QCoreApplication::instance()))
    for (QWidget *w : QApplication::allWidgets()) w->update();
}

}  // namespace fw
