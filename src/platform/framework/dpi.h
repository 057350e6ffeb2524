#pragma once
// DPI scaling of pixel sizes given at 96 dpi: unchanged at 96 dpi or less, otherwise n × dpi / 96
// rounded to the nearest integer; horizontal DPI for widths, vertical DPI for heights. The DPI is
// the primary screen's logical DPI, which is the desktop's (Xft.dpi in the X resources, 96 when
// none is set) because Qt's own high-DPI scaling is off inside the program (DesktopDpiScope).
#include <QByteArray>

#include <optional>
#include <utility>
#include <vector>

namespace fw {
int ScaleDpi(int n, int dpi);
int ScaleX(int n);
int ScaleY(int n);
int SystemDpiX();
int SystemDpiY();

// The DPI the desktop asks for: Xft.dpi of the display's X resources (RESOURCE_MANAGER on the
// first screen's root), rounded; 0 when none is set or the display cannot be reached.
int DesktopXftDpi(const char *display = nullptr);

// Every rectangle the program shows, stores, takes from the user and records is in screen pixels,
// so Qt must not scale coordinates: with its high-DPI scaling on, Xft.dpi 144 would make a
// 1920×1080 screen a 1280×720 one of 96 dpi to every widget while capture and the X server count
// screen pixels. Built before the QGuiApplication, this scope turns that scaling off, so that the
// desktop's DPI reaches the program as the screen's logical DPI (fonts in points grow with it,
// ScaleX/ScaleY scale the 96-dpi sizes). A scale factor given to Qt (QT_SCALE_FACTOR, the first of
// QT_SCREEN_SCALE_FACTORS) becomes that many times the DPI (QT_FONT_DPI), so the program looks as
// large as the user asked and still works in screen pixels. Drop the scope once the application
// exists: the environment is then as it was, for the programs Vorlix starts. Main thread, before
// any other thread runs (it changes the environment).
class DesktopDpiScope {
 public:
  DesktopDpiScope();
  ~DesktopDpiScope();
  DesktopDpiScope(const DesktopDpiScope &) = delete;
  DesktopDpiScope &operator=(const DesktopDpiScope &) = delete;
  // The logical DPI asked of Qt through QT_FONT_DPI, 0 when Qt's own choice (Xft.dpi) stands.
  int FontDpi() const { return fontDpi_; }

 private:
  void Set(const char *name, const QByteArray &value);
  void Unset(const char *name);
  std::vector<std::pair<QByteArray, std::optional<QByteArray>>> saved_;  // name, value before
  int fontDpi_ = 0;
};
}  // namespace fw
