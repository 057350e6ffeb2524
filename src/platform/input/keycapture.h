#pragma once
// Keyboard capture for a hotkey entry field: while the field has the focus, its top-level window
// holds an active grab of the X keyboard, so every key of the display (Win and Alt combinations,
// Tab, Esc) is reported to the program and to no other client. During an active grab the X server
// activates no passive grab, so the program's own global hotkeys and the window manager's bindings
// do nothing meanwhile; combinations the server handles itself (Ctrl+Alt+F1..F12, zap) still act.
//
// At most one capture exists in the process. If another client holds the keyboard, Start fails:
// the field then takes only what reaches its window, and tries again at its next focus-in.
//
// User-interface thread only.
#include "platform/base/wintypes.h"

class QKeyEvent;
class QWidget;

namespace platform::input {

class KeyboardCapture {
 public:
  // Makes `target` the capture's widget (a capture of another widget ends first) and grabs the
  // keyboard for its window. Returns whether the X grab is held.
  static bool Start(QWidget *target);
  // Ends the capture when `target` holds it (releases the grab). Nothing otherwise.
  static void Stop(QWidget *target);
  // Grabs again for the current target (after a pop-up menu of its own took the keyboard and let
  // it go). Returns whether the grab is held.
  static bool Regrab();
  // The widget that holds the capture; nullptr when none.
  static QWidget *Target();
  // Whether the X grab is held now.
  static bool IsGrabbed();

  // The virtual key of a key event as a low-level keyboard hook reports it: the virtual key of the
  // first-level keysym of the event's keycode (Shift+1 is "1", Shift_L is VK_LSHIFT); 0 when the
  // key has none. Works for any key event from the X display.
  static UINT VkFromKeyEvent(const QKeyEvent *e);
  // The same for a keycode.
  static UINT VkFromKeycode(UINT keycode);
};

}  // namespace platform::input
