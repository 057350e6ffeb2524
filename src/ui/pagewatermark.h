#pragma once
// The "Watermark" page of the Preferences dialog (template 167): an image file or a text with its
// font, its opacity, its distance from the edges and one of nine placements. The text font is
// kept in the page's members while the user edits; Apply writes everything into the options.
// User-interface thread only.
#include "platform/base/wintypes.h"
#include "ui/settingspage.h"

#include <QString>

class CPageWatermark : public CSettingsPage {
 public:
  CPageWatermark();

  BOOL OnInitDialog() override;
  BOOL OnCommand(UINT id, UINT code) override;
  void OnHScroll(UINT code, UINT pos, QWidget *control) override;
  void OnBrowseImage();
  void OnChooseFont();
  void OnImageTextRadio();
  void Apply() override;

  QString m_strFontFace = QStringLiteral("Arial");
  int m_nFontSize = 28;     // points
  DWORD m_nFontStyle = 1;   // 1 bold, 2 italic, 4 underline, 8 strikeout
  COLORREF m_crFontColor = 0;
};

// The image filter of Browse..., "All Supported Formats" sixth.
QString WatermarkImageFilter();
