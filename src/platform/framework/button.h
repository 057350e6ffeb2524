#pragma once
// Buttons of dialog templates: push buttons, automatic check boxes and radio buttons, and the base
// of owner-drawn buttons. Each notifies its parent with WM_COMMAND BN_CLICKED when the user clicks
// it (mouse, Space, its mnemonic, Enter on the default button); program calls (SetCheck,
// SetWindowText) notify nothing. A push button in drop-down style notifies CBN_DROPDOWN when pressed
// instead (the owner shows a pop-up under it).
//
// User-interface thread only.
#include "platform/framework/control.h"

#include <QCheckBox>
#include <QPushButton>
#include <QRadioButton>

class QButtonGroup;
class QPainter;

namespace fw {

class PushButton : public QPushButton, public Control {
 public:
  explicit PushButton(QWidget *parent = nullptr, UINT id = 0xFFFF);
  void SetWindowText(const QString &text);  // "&" marks the mnemonic
  QString GetWindowText() const { return text(); }
  // The kit's drop-down push-button style: pressing sends CBN_DROPDOWN, not BN_CLICKED.
  void SetDropDownStyle(bool on) { m_dropDown = on; }
  bool IsDropDownStyle() const { return m_dropDown; }
  int GetCheck() const { return isChecked() ? 1 : 0; }
  void SetCheck(int check) { setChecked(check != 0); }
  // The image at the left edge, `imageMarginPx` in, and the text centred in the whole button (not
  // beside the image); a text too wide for that moves right until it clears the image.
  void SetImageLeftTextCentred(int imageMarginPx) { m_imageLeft = imageMarginPx; update(); }
  // Where the image and the text are drawn (this button's coordinates), as painted.
  QRect ImageRect() const;
  QRect TextRect() const;

 protected:
  void paintEvent(QPaintEvent *e) override;

 private:
  bool m_dropDown = false;
  int m_imageLeft = -1;  // < 0: the style's own placement (image and text centred together)
};

class CheckBox : public QCheckBox, public Control {
 public:
  explicit CheckBox(QWidget *parent = nullptr, UINT id = 0xFFFF);
  void SetWindowText(const QString &text) { setText(text); }
  QString GetWindowText() const { return text(); }
  int GetCheck() const;        // BST_UNCHECKED, BST_CHECKED, BST_INDETERMINATE
  void SetCheck(int check);

 protected:
  // The whole rectangle takes clicks, not only the box and its text.
  bool hitButton(const QPoint &pos) const override { return rect().contains(pos); }
};

// An automatic radio button. The dialog puts each run of radio buttons that starts with a "group"
// button into one exclusive group; SetCheck(0) may leave a group without a checked button.
class RadioButton : public QRadioButton, public Control {
 public:
  explicit RadioButton(QWidget *parent = nullptr, UINT id = 0xFFFF);
  void SetWindowText(const QString &text) { setText(text); }
  QString GetWindowText() const { return text(); }
  int GetCheck() const { return isChecked() ? BST_CHECKED : BST_UNCHECKED; }
  void SetCheck(int check);

 protected:
  bool hitButton(const QPoint &pos) const override { return rect().contains(pos); }
};

// What DrawItem gets: the control's rectangle (its own coordinates) and state bits.
constexpr UINT ODS_SELECTED = 0x0001;  // pressed
constexpr UINT ODS_DISABLED = 0x0004;
constexpr UINT ODS_CHECKED = 0x0008;
constexpr UINT ODS_FOCUS = 0x0010;
struct DrawItemInfo {
  UINT CtlID = 0;
  UINT itemState = 0;
  QRect rcItem;
};

// The base of a page's own button class (colour swatch, eyedropper): bound to a template push
// button with Dialog::DDX_Control(id, object), it takes the button's place, id and text, and paints
// only through DrawItem. Clicks notify like any push button.
class OwnerDrawButton : public PushButton {
 public:
  explicit OwnerDrawButton(QWidget *parent = nullptr, UINT id = 0xFFFF) : PushButton(parent, id) {}
  virtual void DrawItem(QPainter &painter, const DrawItemInfo &info) = 0;

 protected:
  void paintEvent(QPaintEvent *e) override;
};

// Check state of any template button (push buttons count as unchecked unless checkable).
int GetButtonCheck(const QWidget *button);
void SetButtonCheck(QWidget *button, int check);

}  // namespace fw
