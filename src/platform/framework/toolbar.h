#pragma once
// A toolbar built from a toolbar resource, usable in the frame, in a docking pane or in a dialog.
//
// Controls: one QAction per button (property "fw_id" = its command id), numbered 0.. in resource
// order without the separators; two controls may share an id. A control's icon is the command's
// picture from the icon store, its tooltip the string-table entry of its id. A click routes the
// control's current id through the bar's target (the given one, else the nearest command target
// among the bar's parents), then the main frame's routing, unless the command's update handler
// disables it. Update handlers run when the event loop goes idle (the frame's idle update finds
// every visible bar among its children, panes and dialogs included).
//
// Changing a control's id at run time (SetControlID) moves its icon, tooltip, click and update
// handler to the new id at once.
//
// The create-control hook: while a bar loads, its owner window (the nearest fw::Wnd among its
// parents) receives WM_CREATECONTROL for every button, with a CreateControlInfo in lParam. An owner
// that returns TRUE and sets `control` puts its own widget in the control's place (a slider, a
// combo box ...); one that sets `popupMenuId` makes the control a pop-up button that opens that
// submenu under itself (pop-up menus: WM_INITCOMMANDSPOPUP to the owner and the frame, update
// handlers, routing; popupmenu.h). Returning FALSE keeps the ordinary button. Menus ask the same
// for their command items (popupmenu.h): there the owner's `control` becomes the content of a
// pop-up in the item's place (a colour selector, a grid of buttons ...). A bar inside such a
// pop-up closes the menus around it once one of its commands ran.
//
// User-interface thread only.
#include "platform/framework/cmdtarget.h"
#include "platform/framework/winmsg.h"

#include <QSize>
#include <QToolBar>

#include <memory>

class QMenu;
class QPainter;
class QRect;
class QToolButton;

namespace fw {

class PaintManager;
class ToolBar;

constexpr UINT WM_CREATECONTROL = WM_USER + 0x245E;  // lParam: CreateControlInfo*

// The drop-down glyph of a pop-up control: icon 144 (145 when disabled), S(16) square, its corner
// S(17) in from the control's right and bottom edges (DPI-scaled per axis).
QRect DropDownGlyphRect(const QRect &control);
void DrawDropDownGlyph(QPainter &painter, const QRect &control, bool enabled);

// What the create-control hook is asked and answers.
struct CreateControlInfo {
  // In.
  UINT id = 0;             // the command id of the control being made
  int index = 0;           // its index on the bar or menu (separators not counted)
  ToolBar *bar = nullptr;  // the bar that makes it, or
  QMenu *menu = nullptr;   // the menu that makes it (`control` then opens as its pop-up)
  // Out (with the result TRUE). `control` is reparented to the bar and sized by its own hints.
  QWidget *control = nullptr;
  UINT popupMenuId = 0;      // or: a pop-up button opening submenu `popupSubMenu` of this menu
  int popupSubMenu = 0;
  bool dropDownGlyph = true;  // a pop-up button shows the drop-down glyph in its corner (bars only)
};

class ToolBar : public QToolBar {
 public:
  explicit ToolBar(QWidget *parent, CmdTarget *target = nullptr);
  ~ToolBar() override;

  bool LoadToolBar(UINT id);
  UINT GetResourceId() const { return m_id; }

  // Controls by index (separators not counted). nullptr / 0 / -1 when out of range or unknown.
  int GetCount() const;
  QAction *GetControl(int index) const;
  UINT GetItemID(int index) const;
  int CommandToIndex(UINT id) const;  // the first control with this id
  QAction *FindButton(UINT id) const;  // the same, as its action
  // The widget that shows a control (a tool button, or the owner's own widget).
  QWidget *GetControlWidget(int index) const;

  void SetControlVisible(int index, bool visible);
  bool IsControlVisible(int index) const;
  // Gives control `index` another command id: icon, tooltip, click and update handler follow.
  void SetControlID(int index, UINT id);
  // Makes control `index` a pop-up button that opens submenu `subMenu` of menu `menuId` under it.
  void SetControlPopup(int index, UINT menuId, int subMenu, bool dropDownGlyph = true);

  // Icon size and button size, pixels (already scaled by the caller). A button size of (0, 0)
  // lets buttons size themselves.
  void SetIconSize(QSize size) { setIconSize(size); }
  void SetButtonSize(QSize size);
  QSize GetButtonSize() const { return m_buttonSize; }
  // The bar's size laid out horizontally in rows no wider than `width` pixels (width <= 0: one
  // row of unlimited length): the widest row by the sum of the rows' heights, margins included.
  QSize CalcDynamicSize(int width) const;

  // Runs the update handlers of the controls through the bar's routing (`fallback` ends it when
  // the bar has no frame to route to).
  void UpdateCmdUI(CmdTarget *fallback);
  CmdTarget *GetTarget() const { return m_target; }

  // A paint manager for this bar alone (a style's background); nullptr goes back to the global one.
  void SetPaintManager(std::unique_ptr<PaintManager> manager);
  PaintManager *GetPaintManager() const;

 protected:
  void paintEvent(QPaintEvent *e) override;
  void actionEvent(QActionEvent *e) override;

 private:
  class Route;
  void OnClicked(QAction *action);
  void ApplyId(QAction *action, UINT id);
  void ApplyButtonSize(QAction *action);
  void OpenPopup(QAction *action);
  CmdTarget *m_target;
  std::unique_ptr<Route> m_route;
  std::unique_ptr<PaintManager> m_paintManager;
  UINT m_id = 0;
  QSize m_buttonSize{0, 0};
};

}  // namespace fw
