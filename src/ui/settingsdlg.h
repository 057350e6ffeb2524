#pragma once
// CSettingsDlg: the modal Preferences dialog (template 160). A tree (1100) lists the nine pages;
// the selected page shows in the page area (1101). OK and Apply collect every page into the
// options (theApp) and make the running program follow them (ApplySettings); Apply also saves
// the options and, when the interface language changed, ends the dialog with 1002 so that the
// Preferences command opens it again in the new language. Cancel collects nothing.
//
// At most one exists at a time: theApp.m_hSettingsDlg holds its handle from OnInitDialog to
// OnDestroy. Modal to the main window only, so the notification-area menu stays usable.
//
// User-interface thread only.
#include "app/resource.h"
#include "platform/framework/dialog.h"
#include "platform/framework/treectrl.h"
#include "ui/pageanimate.h"
#include "ui/pagecursor.h"
#include "ui/pageeffects.h"
#include "ui/pageexport.h"
#include "ui/pagegeneral.h"
#include "ui/pagehighlight.h"
#include "ui/pagehotkeys.h"
#include "ui/pagerecord.h"
#include "ui/pagewatermark.h"

constexpr UINT IDD_SETTINGS = 160;
constexpr UINT IDC_SETTINGS_TREE = 1100;
constexpr UINT IDC_SETTINGS_PAGEAREA = 1101;
// The end code of Apply after a language change: the caller opens the dialog again.
constexpr int IDC_SETTINGS_RELOAD = 1002;

// Page indices (theApp.m_nSettPage) and the number of pages.
enum SettingsPageIndex {
  SETTPAGE_GENERAL = 0,
  SETTPAGE_RECORD = 1,
  SETTPAGE_EFFECTS = 2,
  SETTPAGE_CURSOR = 3,
  SETTPAGE_HIGHLIGHT = 4,
  SETTPAGE_ANIMATE = 5,
  SETTPAGE_WATERMARK = 6,
  SETTPAGE_EXPORT = 7,
  SETTPAGE_HOTKEYS = 8,
  SETTPAGE_COUNT = 9,
};

class CSettingsDlg : public fw::Dialog {
 public:
  CSettingsDlg();
  ~CSettingsDlg() override;

  void DoDataExchange() override;
  BOOL OnInitDialog() override;
  void OnOK() override;
  void OnDestroy() override;

  // Collects every page into the options and re-applies them to the program. TRUE when the
  // language chosen on the General page differed from the loaded one (whether or not it loaded).
  BOOL ApplySettings();
  void OnApply();
  void OnTreeSelChanged(fw::NMHDR *nm, LRESULT *result);

  // The page of an index, in page-index order; nullptr outside 0..8.
  CSettingsPage *GetPage(int index);

  fw::TreeCtrl *m_tree = nullptr;
  CPageGeneral m_pageGeneral;
  CPageRecord m_pageRecord;
  CPageEffects m_pageEffects;
  CPageCursor m_pageCursor;
  CPageHighlight m_pageHighlight;
  CPageAnimate m_pageAnimate;
  CPageWatermark m_pageWatermark;
  CPageExport m_pageExport;
  CPageHotkeys m_pageHotkeys;
  fw::HTREEITEM m_hItems[SETTPAGE_COUNT] = {};
};

// The Preferences command: raises the open dialog, or runs a new one as long as it ends with
// 1002 (a language change on Apply). Returns when the dialog is closed.
void RunPreferencesDialog();
