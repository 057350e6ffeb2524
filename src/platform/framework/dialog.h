#pragma once
// fw::Dialog: a dialog built from a dialog template (dialogtemplate.h) of the resource manager, run
// modally or created as a modeless child (a Preferences page, a pane's dialog).
//
//   class CPageGeneral : public fw::Dialog {
//    public:
//     CPageGeneral() : fw::Dialog(161) { MapControl(BN_CLICKED, 1121, &CPageGeneral::OnLink); }
//     void DoDataExchange() override { DDX_Control(1120, m_cbLanguage); }
//     BOOL OnInitDialog() override { fw::Dialog::OnInitDialog(); ...; return TRUE; }
//     BOOL OnCommand(UINT id, UINT code) override { ...; return fw::Dialog::OnCommand(id, code); }
//     fw::ComboBox *m_cbLanguage = nullptr;
//   };
//
// Life: the object is constructed without a window (no controls). DoModal or Create builds every
// control of the template in template order (which is also the tab order), then calls
// OnInitDialog (whose base calls DoDataExchange). A modal run ends with EndDialog(code); its
// controls are taken down when DoModal returns (after OnDestroy), so read them before that, in
// OnOK. A modeless dialog keeps its controls until DestroyWindow or its destruction.
//
// Modal runs block only the owner window (the parent given to the constructor, else the main
// window; the innermost modal dialog while one runs above that) and its other dialogs; windows
// outside, such as the notification-area menu, stay usable. The dialog stands above its owner
// (also an always-on-top one) and hides and shows with it when the program hides and shows the
// owner; the run goes on meanwhile.
// Ends: IDOK from OnOK, IDCANCEL from OnCancel, which Esc, the close box and a Cancel button (id 2)
// reach through OnCommand(IDCANCEL, BN_CLICKED); any code given to EndDialog; IDCANCEL when the
// program's event loop ends (application exit) or the owner goes away while the dialog runs.
//
// Notifications of the controls arrive as WM_COMMAND / WM_NOTIFY / WM_HSCROLL / WM_VSCROLL at
// OnMessage and go to OnCommand, OnNotify, OnHScroll and OnVScroll; the bases of OnCommand and
// OnNotify run the entries of the dialog's map (MapControl, MapNotify), OnCommand then IDOK and
// IDCANCEL, then the command routing of CmdTarget (toolbar and menu commands). Other messages can
// be mapped with MapMessage (for example a control's own message such as WM_COLOR_PICKED).
//
// Anchors: SetResize(id, topLeft, bottomRight) gives, per edge, the fraction (0, 0.5, 1, ...) of
// the dialog's growth since the call by which the edge moves; they act on every resize.
//
// User-interface thread only.
#include "platform/framework/cmdtarget.h"
#include "platform/framework/control.h"
#include "platform/framework/dialogtemplate.h"
#include "platform/framework/wnd.h"

#include <QDialog>
#include <QPointF>
#include <QPointer>

#include <functional>
#include <map>
#include <vector>

class QButtonGroup;
class QEventLoop;

namespace fw {

using INT_PTR = std::intptr_t;

// Anchor points (fractions of the growth in x and y).
inline const QPointF ANCHOR_TOPLEFT{0, 0};
inline const QPointF ANCHOR_TOPCENTER{0.5, 0};
inline const QPointF ANCHOR_TOPRIGHT{1, 0};
inline const QPointF ANCHOR_MIDDLELEFT{0, 0.5};
inline const QPointF ANCHOR_CENTER{0.5, 0.5};
inline const QPointF ANCHOR_MIDDLERIGHT{1, 0.5};
inline const QPointF ANCHOR_BOTTOMLEFT{0, 1};
inline const QPointF ANCHOR_BOTTOMCENTER{0.5, 1};
inline const QPointF ANCHOR_BOTTOMRIGHT{1, 1};

class Dialog : public QDialog, public Wnd, public CmdTarget {
 public:
  // `parent`: the owner of a modal run (none: the main window), or the parent of Create.
  explicit Dialog(UINT templateId, QWidget *parent = nullptr);
  ~Dialog() override;

  UINT GetTemplateId() const { return m_nIDTemplate; }
  // The template the controls were built from (the language file's version); empty before.
  const DialogTemplate &GetTemplate() const { return m_template; }

  // Runs the dialog modally; returns the end code, or -1 when the template does not exist or the
  // dialog runs already.
  virtual INT_PTR DoModal();
  // Creates the dialog as a modeless child window of `parent` (the constructor's parent when null)
  // from its template: hidden unless the template has the "visible" style. FALSE when the template
  // does not exist or the dialog runs modally. A template without "child" makes a modeless
  // top-level window. Creating again rebuilds the controls.
  BOOL Create(QWidget *parent = nullptr);
  BOOL Create(UINT templateId, QWidget *parent);
  // Takes a modeless dialog's controls down (OnDestroy first). Idempotent.
  void DestroyWindow();
  // Ends a modal run with `result` (a modeless dialog is hidden).
  void EndDialog(int result);
  bool IsRunningModal() const { return m_modal; }
  bool HasControls() const { return m_built; }

  virtual BOOL OnInitDialog();
  virtual void DoDataExchange() {}
  virtual void OnOK();
  virtual void OnCancel();
  virtual BOOL OnCommand(UINT id, UINT code);
  virtual BOOL OnNotify(NMHDR *nm, LRESULT *result);
  // From trackbars (and up-down controls): the scroll code, the position and the control.
  virtual void OnHScroll(UINT code, UINT pos, QWidget *control);
  virtual void OnVScroll(UINT code, UINT pos, QWidget *control);
  // The window is being taken down (end of a modal run, DestroyWindow).
  virtual void OnDestroy() {}

  // Controls by id (the first control of that id); nullptr when there is none.
  QWidget *GetDlgItem(UINT id) const;
  template <class T>
  T *GetDlgItemAs(UINT id) const {
    return dynamic_cast<T *>(GetDlgItem(id));
  }
  QString GetDlgItemText(UINT id) const;
  void SetDlgItemText(UINT id, const QString &text);
  // The text as a decimal number; *translated FALSE (and 0) when it is not one.
  UINT GetDlgItemInt(UINT id, BOOL *translated = nullptr, BOOL isSigned = TRUE) const;
  void SetDlgItemInt(UINT id, int value, BOOL isSigned = TRUE);
  void CheckDlgButton(UINT id, int check);
  UINT IsDlgButtonChecked(UINT id) const;
  // Checks `checkId` and unchecks every other radio button with an id in first..last.
  void CheckRadioButton(UINT firstId, UINT lastId, UINT checkId);
  // The id of the first checked button in first..last; 0 when none.
  int GetCheckedRadioButton(UINT firstId, UINT lastId) const;
  LRESULT SendDlgItemMessage(UINT id, UINT msg, WPARAM wParam = 0, LPARAM lParam = 0);
  void EnableDlgItem(UINT id, bool enable = true);
  void ShowDlgItem(UINT id, bool show = true);
  void GotoDlgCtrl(QWidget *control);

  // Binds a member to the template control `id`: a pointer member gets the control built from
  // the template (nullptr and a warning when the kind does not match); an object of the page's
  // own widget class takes the template control's place (geometry, id, text, style, tab order)
  // and then gets Control::PreSubclassWindow.
  template <class T>
  void DDX_Control(UINT id, T *&member) {
    member = GetDlgItemAs<T>(id);
    if (!member) WarnBind(id);
  }
  void DDX_Control(UINT id, QWidget &own) { BindControl(id, &own); }
  // Puts `own` in place of the template control `id` (not owned: the caller keeps it alive; the
  // dialog lets it go when it takes its controls down). Returns `own`, or nullptr without that id.
  QWidget *BindControl(UINT id, QWidget *own);

  void SetResize(UINT id, QPointF topLeft, QPointF bottomRight);
  void SetResize(QWidget *control, QPointF topLeft, QPointF bottomRight);
  void RemoveAllAnchors() { m_anchors.clear(); }
  // Sets the dialog's client size in pixels (also when the user may not resize it).
  void ResizeClient(QSize size);

  // Dialog units of this dialog -> pixels.
  QRect MapDialogRect(const QRect &dlu) const;

  // Tests: answers DoModal instead of the user. The hook gets the dialog after OnInitDialog (its
  // controls built) and returns the end code (or calls EndDialog and returns it). Returns the
  // previous hook; an empty function restores the real runs.
  using ModalHook = std::function<INT_PTR(Dialog &)>;
  static ModalHook SetModalHookForTest(ModalHook hook);

 protected:
  using CmdTarget::OnCommand;  // the command map entries of CmdTarget stay reachable

  LRESULT OnMessage(UINT msg, WPARAM wParam, LPARAM lParam) override;

  // Map entries: `fn` runs for the notification `code` from the control(s) `id`.
  template <class T>
  void MapControl(UINT code, UINT id, void (T::*fn)()) {
    T *self = static_cast<T *>(this);
    m_controlMap.push_back({code, id, id, [self, fn](UINT) { (self->*fn)(); }});
  }
  void MapControlFn(UINT code, UINT firstId, UINT lastId, std::function<void(UINT id)> fn) {
    m_controlMap.push_back({code, firstId, lastId, std::move(fn)});
  }
  template <class T>
  void MapNotify(UINT code, UINT id, void (T::*fn)(NMHDR *, LRESULT *)) {
    T *self = static_cast<T *>(this);
    m_notifyMap.push_back({code, id, id, [self, fn](NMHDR *nm, LRESULT *r) { (self->*fn)(nm, r); }});
  }
  void MapNotifyFn(UINT code, UINT firstId, UINT lastId, std::function<void(NMHDR *, LRESULT *)> fn) {
    m_notifyMap.push_back({code, firstId, lastId, std::move(fn)});
  }
  template <class T>
  void MapMessage(UINT msg, LRESULT (T::*fn)(WPARAM, LPARAM)) {
    T *self = static_cast<T *>(this);
    m_messageMap.push_back({msg, [self, fn](WPARAM w, LPARAM l) { return (self->*fn)(w, l); }});
  }
  void MapMessageFn(UINT msg, std::function<LRESULT(WPARAM, LPARAM)> fn) {
    m_messageMap.push_back({msg, std::move(fn)});
  }

  void keyPressEvent(QKeyEvent *e) override;
  void resizeEvent(QResizeEvent *e) override;
  void reject() override;
  void accept() override;

 private:
  bool Build();
  void TakeDown();
  QWidget *MakeControl(const DialogItemTemplate &item, QWidget *previous);
  void WarnBind(UINT id) const;
  void ApplyAnchors();

  struct ControlEntry {
    UINT code, first, last;
    std::function<void(UINT)> fn;
  };
  struct NotifyEntry {
    UINT code, first, last;
    std::function<void(NMHDR *, LRESULT *)> fn;
  };
  struct MessageEntry {
    UINT msg;
    std::function<LRESULT(WPARAM, LPARAM)> fn;
  };
  struct Anchor {
    QPointer<QWidget> control;
    QRect base;      // geometry when anchored
    QSize baseSize;  // dialog size then
    QPointF topLeft, bottomRight;
  };

  UINT m_nIDTemplate;
  QPointer<QWidget> m_pParentWnd;
  DialogTemplate m_template;
  bool m_built = false;
  bool m_modal = false;
  bool m_ended = false;
  int m_result = 0;
  std::vector<QPointer<QWidget>> m_controls;   // in template order (bound widgets included)
  std::vector<QPointer<QWidget>> m_bound;      // not ours: let go, not deleted
  std::vector<QButtonGroup *> m_groups;
  std::vector<ControlEntry> m_controlMap;
  std::vector<NotifyEntry> m_notifyMap;
  std::vector<MessageEntry> m_messageMap;
  std::vector<Anchor> m_anchors;
};

// The text of any template control (button, static, edit, combo, ...); empty for others.
QString GetControlText(const QWidget *control);
// Sets it the way the control's SetWindowText does (an edit notifies EN_CHANGE).
void SetControlText(QWidget *control, const QString &text);

}  // namespace fw
