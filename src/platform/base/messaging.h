#pragma once
// The two things engine and utility code need from the window system: posting a message to a
// window and showing a message box. The framework installs the real implementations at start-up;
// tests install recorders. Without one installed, posts fail and message boxes go to stderr.
#include "platform/base/wintypes.h"

#include <QString>

namespace platform {

// Message numbers of the window system.
constexpr UINT WM_USER = 0x0400;
constexpr UINT WM_APP = 0x8000;

// Message box styles and results, with the values the dialogs return.
constexpr UINT MB_OK = 0x0;
constexpr UINT MB_OKCANCEL = 0x1;
constexpr UINT MB_YESNOCANCEL = 0x3;
constexpr UINT MB_YESNO = 0x4;
constexpr UINT MB_ICONERROR = 0x10;
constexpr UINT MB_ICONQUESTION = 0x20;
constexpr UINT MB_ICONWARNING = 0x30;
constexpr UINT MB_ICONINFORMATION = 0x40;
constexpr int IDOK = 1;
constexpr int IDCANCEL = 2;
constexpr int IDYES = 6;
constexpr int IDNO = 7;

class MessageSink {
 public:
  virtual ~MessageSink() = default;
  // Any thread. Queues the message for the window's thread; false when the window is gone.
  virtual bool PostMessage(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) = 0;
  // User-interface thread. Shows a modal message box; returns IDOK, IDYES, ...
  virtual int MessageBox(HWND owner, const QString &text, const QString &caption, UINT type) = 0;
};

// Installs the process-wide sink (nullptr removes it). Not owned.
void SetMessageSink(MessageSink *sink);
MessageSink *GetMessageSink();

bool PostMessage(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
int MessageBox(HWND owner, const QString &text, const QString &caption, UINT type);

// The application's name as shown in message box titles ("Vorlix").
QString AppName();

}  // namespace platform
