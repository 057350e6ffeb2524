#include "ui/settingsdlg.h"

#include "app/vorlixapp.h"
#include "document/vorlixview.h"
#include "platform/base/resstrings.h"
#include "platform/framework/dpi.h"
#include "platform/framework/messagebox.h"
#include "ui/mainfrm.h"
#include "ui/panerecord.h"
#include "ui/recordcontrol.h"
#include "util/windowhelpers.h"

#include <QPointer>

CSettingsDlg::CSettingsDlg() : fw::Dialog(IDD_SETTINGS) {
  MapNotify(fw::TVN_SELCHANGED, IDC_SETTINGS_TREE, &CSettingsDlg::OnTreeSelChanged);
  MapControl(fw::BN_CLICKED, IDC_SETTINGS_APPLY, &CSettingsDlg::OnApply);
}

CSettingsDlg::~CSettingsDlg() {
  // The pages are children of this window: take them down before the window goes.
  for (int i = 0; i < SETTPAGE_COUNT; ++i) GetPage(i)->DestroyWindow();
  if (theApp.m_hSettingsDlg == GetSafeHwnd()) theApp.m_hSettingsDlg = nullptr;
}

CSettingsPage *CSettingsDlg::GetPage(int index) {
  CSettingsPage *pages[SETTPAGE_COUNT] = {&m_pageGeneral, &m_pageRecord,    &m_pageEffects,
                                          &m_pageCursor,  &m_pageHighlight, &m_pageAnimate,
                                          &m_pageWatermark, &m_pageExport,  &m_pageHotkeys};
  return index >= 0 && index < SETTPAGE_COUNT ? pages[index] : nullptr;
}

void CSettingsDlg::DoDataExchange() { DDX_Control(IDC_SETTINGS_TREE, m_tree); }

BOOL CSettingsDlg::OnInitDialog() {
  fw::Dialog::OnInitDialog();
  theApp.m_hSettingsDlg = GetSafeHwnd();
  // Pages are made hidden, in page-index order; each reads the options now.
  for (int i = 0; i < SETTPAGE_COUNT; ++i) GetPage(i)->Create(this);

  SetResize(IDC_SETTINGS_TREE, fw::ANCHOR_TOPLEFT, fw::ANCHOR_BOTTOMLEFT);
  SetResize(IDC_SETTINGS_PAGEAREA, fw::ANCHOR_TOPLEFT, fw::ANCHOR_BOTTOMRIGHT);
  SetResize(UINT(platform::IDOK), fw::ANCHOR_BOTTOMRIGHT, fw::ANCHOR_BOTTOMRIGHT);
  SetResize(UINT(platform::IDCANCEL), fw::ANCHOR_BOTTOMRIGHT, fw::ANCHOR_BOTTOMRIGHT);
  SetResize(IDC_SETTINGS_APPLY, fw::ANCHOR_BOTTOMRIGHT, fw::ANCHOR_BOTTOMRIGHT);

  if (m_tree) {
    m_tree->SetItemHeight(m_tree->GetItemHeight() + fw::ScaleDpi(6, fw::SystemDpiY()));
    struct Entry {
      UINT label;
      int parent;  // index of the parent item; -1 top level
    };
    static const Entry kItems[SETTPAGE_COUNT] = {{161, -1}, {162, -1}, {163, -1}, {164, 2}, {165, 2},
                                                 {166, 2},  {167, 2},  {168, -1}, {169, -1}};
    for (int i = 0; i < SETTPAGE_COUNT; ++i) {
      const fw::HTREEITEM parent = kItems[i].parent < 0 ? fw::TVI_ROOT : m_hItems[kItems[i].parent];
      m_hItems[i] = m_tree->InsertItem(platform::LoadResString(kItems[i].label), parent);
      m_tree->SetItemData(m_hItems[i], reinterpret_cast<std::uintptr_t>(GetPage(i)));
      if (i == SETTPAGE_EFFECTS) m_tree->Expand(m_hItems[i], fw::TVE_EXPAND);
    }
    m_tree->Expand(m_hItems[SETTPAGE_EFFECTS], fw::TVE_EXPAND);
    int start = theApp.m_nSettPage;
    if (start < 0 || start >= SETTPAGE_COUNT) start = 0;
    m_tree->SelectItem(m_hItems[start]);
  }
  EnableDlgItem(IDC_SETTINGS_APPLY, false);
  return TRUE;
}

void CSettingsDlg::OnTreeSelChanged(fw::NMHDR *nm, LRESULT *result) {
  *result = 0;
  auto *tv = reinterpret_cast<fw::NMTREEVIEW *>(nm);
  if (!(tv->itemNew.state & fw::TVIS_SELECTED)) return;
  if (auto *old = reinterpret_cast<CSettingsPage *>(tv->itemOld.lParam)) old->hide();
  auto *page = reinterpret_cast<CSettingsPage *>(tv->itemNew.lParam);
  QWidget *area = GetDlgItem(IDC_SETTINGS_PAGEAREA);
  if (!page || !area) return;
  const QRect rcArea = area->geometry();
  page->move(rcArea.topLeft());
  page->show();
  const QSize pageSize = page->size();
  if (pageSize != rcArea.size()) {
    // The dialog follows a page of another size (a language file's template); the anchored page
    // area takes the page's size and the buttons move with the bottom-right corner.
    ResizeClient(QSize(width() + pageSize.width() - rcArea.width(), height() + pageSize.height() - rcArea.height()));
  }
}

BOOL CSettingsDlg::ApplySettings() {
  // 1-2: General and Record pages.
  m_pageGeneral.Apply();
  m_pageRecord.Apply();
  // 3-4: the effect pages and the watermark page.
  m_pageEffects.Apply();
  m_pageCursor.Apply();
  m_pageHighlight.Apply();
  m_pageAnimate.Apply();
  m_pageWatermark.Apply();
  // 5-6: Output and Hotkeys pages.
  m_pageExport.Apply();
  m_pageHotkeys.Apply();

  // 7: the page shown now is the one to open next time.
  int page = 0;
  if (m_tree) {
    const fw::HTREEITEM selected = m_tree->GetSelectedItem();
    for (int i = 0; i < SETTPAGE_COUNT; ++i)
      if (selected && m_hItems[i] == selected) page = i;
  }
  theApp.m_nSettPage = page;

  // 8: the language (names compared exactly).
  const bool langChanged = theApp.m_strLangFile != theApp.m_strPendingLangFile;
  if (langChanged && !theApp.LoadLanguageFile(theApp.m_strPendingLangFile))
    fw::AfxMessageBox(platform::LoadResString(IDS_LANGFILE_FAILED), platform::MB_OK | platform::MB_ICONERROR);

  auto *frame = dynamic_cast<CMainFrame *>(theApp.m_pMainWnd);
  if (frame) {
    // 9: tray icon, hotkeys, topmost state, update timer. A hidden main window keeps its icon.
    frame->ApplySettings(!frame->isVisible());
    // 10: the record pane's effect toggles (with their dependants), then its audio and webcam
    // toggles and frame-rate and quality lists follow the options (nothing without its window).
    frame->GetRecordPane().UpdateEffectButtons();
    frame->GetRecordPane().UpdateOutputControls();
    // 11: a running live preview restarts at the new frame rate.
    if (auto *view = dynamic_cast<CVorlixView *>(frame->GetActiveView()))
      if (view->m_nState == CVorlixView::STATE_PREVIEW && UINT(view->m_nFps) != theApp.m_nRecFPS)
        frame->SetTimer(IDT_RESTART_PREVIEW, 50);
  }
  // 12: menus and toolbars follow the new options at once.
  theApp.OnIdle(-1);
  return langChanged ? TRUE : FALSE;
}

void CSettingsDlg::OnApply() {
  EnableDlgItem(IDC_SETTINGS_APPLY, false);
  const BOOL changed = ApplySettings();
  // The hotkey registration may have set OPT_NOHOTKEYWARNING through its error dialog.
  m_pageHotkeys.RefreshWarnBox();
  theApp.SaveSettings();
  if (changed) EndDialog(IDC_SETTINGS_RELOAD);
}

void CSettingsDlg::OnOK() {
  ApplySettings();
  fw::Dialog::OnOK();
}

void CSettingsDlg::OnDestroy() {
  for (int i = 0; i < SETTPAGE_COUNT; ++i) GetPage(i)->DestroyWindow();
  theApp.m_hSettingsDlg = nullptr;
}

void RunPreferencesDialog() {
  if (theApp.m_hSettingsDlg) {
    if (QWidget *open = fw::WidgetFromHandle(theApp.m_hSettingsDlg)) {
      open->show();
      open->raise();
      ForceForegroundWindow(open);
      return;
    }
  }
  fw::INT_PTR result;
  do {
    CSettingsDlg dlg;
    result = dlg.DoModal();
  } while (result == IDC_SETTINGS_RELOAD);
  theApp.m_hSettingsDlg = nullptr;
}
