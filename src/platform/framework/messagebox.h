#pragma once
// Message boxes and the program's platform::MessageSink. InstallMessageSink() makes
// platform::PostMessage reach fw windows and platform::MessageBox show a modal QMessageBox; the
// application object installs it at start-up. Tests replace the dialog with a hook that records
// what would have been shown and answers for the user.
#include "platform/base/messaging.h"

#include <QString>

#include <functional>

namespace fw {

// Answers a message box instead of the user: (owner, text, caption, type) -> IDOK, IDYES, ...
using MessageBoxHook = std::function<int(HWND owner, const QString &text, const QString &caption, UINT type)>;
// Installs (or with an empty function removes) the hook. Returns the previous one.
MessageBoxHook SetMessageBoxHook(MessageBoxHook hook);

// Shows a modal message box owned by GetSafeOwner(owner) (owner may be null: the main window, or
// the modal dialog that runs) and above it. Any thread: from a worker thread the
// box is shown on the user-interface thread and the call blocks until it is answered. An empty
// caption becomes the application's name.
int MessageBox(HWND owner, const QString &text, const QString &caption, UINT type);
// The framework's shortcut: caption = application name.
int AfxMessageBox(const QString &text, UINT type = platform::MB_OK);
int AfxMessageBox(UINT stringId, UINT type = platform::MB_OK);

// Installs the framework's MessageSink as the process-wide platform sink (idempotent).
void InstallMessageSink();
// Removes it again (the application's destructor, tests).
void RemoveMessageSink();

}  // namespace fw
