#include "platform/input/keycapture.h"

#include "platform/input/vkeys.h"

#include <QGuiApplication>
#include <QKeyEvent>
#include <QPointer>
#include <QWidget>
#include <QWindow>
#include <xcb/xcb.h>
#include <xcb/xcb_keysyms.h>

namespace platform::input {

namespace {

struct CaptureState {
  QPointer<QWidget> target;
  QPointer<QWindow> window;  // the window holding the grab
  bool grabbed = false;
};

CaptureState &State() {
  static CaptureState s;
  return s;
}

xcb_connection_t *Connection() {
  auto *x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
  return x11 ? x11->connection() : nullptr;
}

void Release() {
  CaptureState &s = State();
  if (s.grabbed && s.window) {
    s.window->setKeyboardGrabEnabled(false);
    // The ungrab must reach the server now, before anyone else asks for the keyboard.
    if (xcb_connection_t *c = Connection()) xcb_flush(c);
  }
  s.grabbed = false;
  s.window = nullptr;
}

bool Grab() {
  CaptureState &s = State();
  if (!s.target) return false;
  QWidget *top = s.target->window();
  QWindow *w = top ? top->windowHandle() : nullptr;
  if (!w) return false;
  if (s.grabbed && s.window == w) return true;
  Release();
  s.window = w;
  s.grabbed = w->setKeyboardGrabEnabled(true);
  return s.grabbed;
}

}  // namespace

bool KeyboardCapture::Start(QWidget *target) {
  CaptureState &s = State();
  if (s.target != target) {
    Release();
    s.target = target;
  }
  return Grab();
}

void KeyboardCapture::Stop(QWidget *target) {
  CaptureState &s = State();
  if (!target || s.target != target) return;
  Release();
  s.target = nullptr;
}

bool KeyboardCapture::Regrab() {
  CaptureState &s = State();
  s.grabbed = false;  // a pop-up's own grab replaced ours and was let go
  return Grab();
}

QWidget *KeyboardCapture::Target() { return State().target; }

bool KeyboardCapture::IsGrabbed() { return State().grabbed && State().target; }

UINT KeyboardCapture::VkFromKeycode(UINT keycode) {
  xcb_connection_t *c = Connection();
  if (!c || keycode < 8 || keycode > 255) return 0;
  // One table per call: a keyboard mapping change between keys is then never missed.
  xcb_key_symbols_t *syms = xcb_key_symbols_alloc(c);
  if (!syms) return 0;
  const xcb_keysym_t keysym = xcb_key_symbols_get_keysym(syms, xcb_keycode_t(keycode), 0);
  xcb_key_symbols_free(syms);
  return keysym ? VkFromKeysym(keysym) : 0;
}

UINT KeyboardCapture::VkFromKeyEvent(const QKeyEvent *e) {
  return e ? VkFromKeycode(e->nativeScanCode()) : 0;
}

}  // namespace platform::input
