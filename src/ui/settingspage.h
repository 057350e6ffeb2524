#pragma once
// CSettingsPage: the base of every Preferences page. A page is a child dialog built from its
// template (fw::Dialog: controls by id, their WM_COMMAND / WM_NOTIFY notifications through
// OnCommand / OnNotify and map entries). The rules every page keeps:
//  - OnInitDialog reads the options record (theApp) once, when the Preferences dialog creates the
//    page; nothing is read again while the dialog stays open;
//  - every user change calls EnableParentApply(this, TRUE) (BN_CLICKED and CBN_SELCHANGE come
//    from user actions only; EN_CHANGE also from program text sets, which is harmless because the
//    dialog disables Apply after creating its pages);
//  - Apply() writes the page into the options; the dialog calls it on OK and Apply only, in its
//    fixed page order, then re-applies the options to the running program.
//
// User-interface thread only.
#include "platform/base/wintypes.h"
#include "platform/framework/dialog.h"

class QWidget;

// The Apply button of the Preferences dialog.
constexpr UINT IDC_SETTINGS_APPLY = 1002;

class CSettingsPage : public fw::Dialog {
 public:
  explicit CSettingsPage(UINT templateId) : fw::Dialog(templateId) {}

  // Writes the page's controls into the options record. The base has nothing to write.
  virtual void Apply() {}
};

// Enables or disables the Apply button (1002) of the page's parent window; nothing when the page
// has no parent or the parent has no such button.
void EnableParentApply(QWidget *page, BOOL enable);

// `flags` with `bit` set when `on`, cleared otherwise; every other bit kept.
constexpr DWORD SetOptionBit(DWORD flags, DWORD bit, bool on) { return on ? (flags | bit) : (flags & ~bit); }
