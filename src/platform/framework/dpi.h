#pragma once
// DPI scaling of pixel sizes given at 96 dpi: unchanged at 96 dpi or less, otherwise n × dpi / 96
// rounded to the nearest integer; horizontal DPI for widths, vertical DPI for heights. The DPI is
// the primary screen's logical DPI (QT_FONT_DPI drives it in tests).
namespace fw {
int ScaleDpi(int n, int dpi);
int ScaleX(int n);
int ScaleY(int n);
int SystemDpiX();
int SystemDpiY();
}  // namespace fw
