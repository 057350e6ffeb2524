#pragma once
// Command routing. A command is an id (menu item, toolbar button, accelerator, posted WM_COMMAND).
// A CmdTarget holds a message map: id (or id range) -> handler, and id -> update handler that
// decides, through a CCmdUI, whether the item is enabled, checked, radio-marked, what it says and
// whether it is visible. The frame routes both kinds: active view -> document -> frame -> the
// application; the first target that has an entry takes it.
//
// User-interface thread only.
#include "platform/base/wintypes.h"

#include <QPointer>
#include <QString>

#include <functional>
#include <vector>

class QAction;
class QWidget;

namespace fw {
class CmdTarget;
}

// The state of one user-interface item while its update handler runs. The framework makes one for
// a menu item, toolbar button or status pane and applies what the handler sets.
class CCmdUI {
 public:
  explicit CCmdUI(UINT id, QAction *action = nullptr, QWidget *container = nullptr)
      : m_nID(id), m_pAction(action), m_pContainer(container) {}
  virtual ~CCmdUI() = default;

  virtual void Enable(BOOL on = TRUE);
  virtual void SetCheck(int check = 1);  // 0 clear, 1 checked
  virtual void SetRadio(BOOL on = TRUE);
  virtual void SetText(const QString &text);
  virtual void Show(BOOL on = TRUE);  // hides the item when FALSE
  // Shows the icon of command `iconId` (from the icon store) on the item; the item keeps its own id.
  virtual void SetIcon(UINT iconId);

  // Routes the update through `target`. When no update handler exists and `disableIfNoHandler`,
  // the item is enabled exactly when some target has a command handler for it. True when an
  // update handler ran.
  bool DoUpdate(fw::CmdTarget *target, bool disableIfNoHandler);

  UINT m_nID;
  QAction *m_pAction;     // the item (may be null, e.g. in tests)
  QWidget *m_pContainer;  // the menu, toolbar or status bar that holds it
  bool m_bEnableChanged = false;
  // What the handler set (also kept for items without an action, e.g. tests).
  bool m_bEnabled = true;
  int m_nCheck = 0;
  bool m_bRadio = false;
  bool m_bVisible = true;
  QString m_strText;
  bool m_bTextChanged = false;
  UINT m_nIconId = 0;  // the icon set by SetIcon, 0 = unchanged
};

namespace fw {

// What OnCmdMsg is asked: run the command, run its update handler into a CCmdUI, or only say
// whether a command handler exists.
enum class CmdCode { Command, Update, Query };

class CmdTarget {
 public:
  virtual ~CmdTarget() = default;

  // Returns true when this target (or, for routing targets, one they route to) took it.
  // pCmdUI is used only with CmdCode::Update.
  virtual bool OnCmdMsg(UINT id, CmdCode code, CCmdUI *pCmdUI);

  // Shortcuts: run a command; true when someone handled it.
  bool ExecuteCommand(UINT id) { return OnCmdMsg(id, CmdCode::Command, nullptr); }

 protected:
  // Message-map entries; call them in the constructor. Later entries (a derived class's) win.
  template <class T>
  void OnCommand(UINT id, void (T::*fn)()) {
    T *self = static_cast<T *>(this);
    m_map.push_back({id, id, [self, fn](UINT) { (self->*fn)(); }, nullptr});
  }
  template <class T>
  void OnCommandRange(UINT first, UINT last, void (T::*fn)(UINT)) {
    T *self = static_cast<T *>(this);
    m_map.push_back({first, last, [self, fn](UINT id) { (self->*fn)(id); }, nullptr});
  }
  template <class T>
  void OnUpdateCommandUI(UINT id, void (T::*fn)(CCmdUI *)) {
    T *self = static_cast<T *>(this);
    m_map.push_back({id, id, nullptr, [self, fn](CCmdUI *ui) { (self->*fn)(ui); }});
  }
  template <class T>
  void OnUpdateCommandUIRange(UINT first, UINT last, void (T::*fn)(CCmdUI *)) {
    T *self = static_cast<T *>(this);
    m_map.push_back({first, last, nullptr, [self, fn](CCmdUI *ui) { (self->*fn)(ui); }});
  }
  // A handler given as a function (for tests and small lambdas).
  void OnCommandFn(UINT first, UINT last, std::function<void(UINT)> fn) {
    m_map.push_back({first, last, std::move(fn), nullptr});
  }
  void OnUpdateFn(UINT first, UINT last, std::function<void(CCmdUI *)> fn) {
    m_map.push_back({first, last, nullptr, std::move(fn)});
  }

 private:
  struct Entry {
    UINT first, last;
    std::function<void(UINT)> command;
    std::function<void(CCmdUI *)> update;
  };
  std::vector<Entry> m_map;
};

// Routes through several targets in order (view, document, frame, application); null entries are
// skipped. Used by the frame.
bool RouteCmdMsg(const std::vector<CmdTarget *> &route, UINT id, CmdCode code, CCmdUI *pCmdUI);

}  // namespace fw
