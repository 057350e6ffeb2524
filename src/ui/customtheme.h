#pragma once
// Bar paint themes that fill a command bar's whole background with one colour and draw nothing
// else (the Record pane's toolbar in the style's background). One class per bar theme number of
// the styles; CMainFrame::CreateCustomTheme picks the class and gives it the colour.
//
// User-interface thread only.
#include "platform/framework/paintmanager.h"

class CCustomTheme : public fw::SolidBarPaintManager {
 public:
  explicit CCustomTheme(COLORREF background) : fw::SolidBarPaintManager(background) {}
  ~CCustomTheme() override = default;
  // The bar theme number the class stands for.
  virtual int GetThemeId() const = 0;
};

#define VORLIX_CUSTOM_THEME(Name, id)                                      \
  class Name : public CCustomTheme {                                       \
   public:                                                                 \
    explicit Name(COLORREF background) : CCustomTheme(background) {}       \
    int GetThemeId() const override { return id; }                         \
  }

VORLIX_CUSTOM_THEME(CCustomOfficeTheme, 1);
VORLIX_CUSTOM_THEME(CCustomOffice2003Theme, 2);
VORLIX_CUSTOM_THEME(CCustomOffice2007Theme, 5);
VORLIX_CUSTOM_THEME(CCustomRibbonTheme, 6);
VORLIX_CUSTOM_THEME(CCustomOffice2013Theme, 12);
VORLIX_CUSTOM_THEME(CCustomVisualStudio2015Theme, 16);
VORLIX_CUSTOM_THEME(CCustomNativeXPTheme, 0);  // every other theme number

#undef VORLIX_CUSTOM_THEME
