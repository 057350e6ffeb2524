/*
 * Routes every message box through MessageBox. A test hook answers if one is set; with no
 * QApplication, a line goes to stderr; otherwise a QMessageBox is built from the type's icon and
 * button bits and run modally on the user-interface thread. Calls from other threads block on a
 * queued call on the application object. FrameworkSink forwards the platform layer's PostMessage
 * and MessageBox into these functions once InstallMessageSink registers it.
 */
#include "platform/framework/messagebox.h"

#include "platform/base/resstrings.h"
#include "platform/framework/modalrun.h"
#include "platform/framework/winapp.h"
#include "platform/framework/wnd.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QThread>

#include <cstdio>
#include <mutex>
#include <vector>

namespace fw {

namespace {

// Guarded because MessageBox and SetMessageBoxHook may run on any thread.
std::mutex g_hookLock;
MessageBoxHook g_hook;

MessageBoxHook CurrentHook() {
  std::lock_guard g(g_hookLock);
  // Returns a copy, so the hook runs without the lock held and may itself replace the hook without
  // deadlocking.
  return g_hook;
}

int ShowBoxOnUiThread(HWND owner, const QString &text, const QString &caption, UINT type) {
  using namespace platform;
  // Owned by the program's active window (the running modal dialog, else the window asked for,
  // else the main window), also while that window is hidden: the box comes back with it.
  QWidget *parent = GetSafeOwner(WidgetFromHandle(owner));
  QMessageBox box(parent);
  box.setWindowTitle(caption.isEmpty() ? AppName() : caption);
  box.setText(text);
  // The icon bits. Values not listed here show no icon.
  switch (type & 0xF0) {
    case MB_ICONERROR: box.setIcon(QMessageBox::Critical); break;
    case MB_ICONQUESTION: box.setIcon(QMessageBox::Question); break;
    case MB_ICONWARNING: box.setIcon(QMessageBox::Warning); break;
    case MB_ICONINFORMATION: box.setIcon(QMessageBox::Information); break;
    default: break;
  }
  struct Choice {
    QMessageBox::StandardButton button;
    int result;
  };
  std::vector<Choice> choices;
  // The button bits. Any value not listed here, MB_OK among them, gives a single OK.
  switch (type & 0xF) {
    case MB_OKCANCEL: choices = {{QMessageBox::Ok, IDOK}, {QMessageBox::Cancel, IDCANCEL}}; break;
    case MB_YESNOCANCEL:
      choices = {{QMessageBox::Yes, IDYES}, {QMessageBox::No, IDNO}, {QMessageBox::Cancel, IDCANCEL}};
      break;
    case MB_YESNO: choices = {{QMessageBox::Yes, IDYES}, {QMessageBox::No, IDNO}}; break;
    default: choices = {{QMessageBox::Ok, IDOK}}; break;
  }
  for (const Choice &c : choices) box.addButton(c.button);
  // choices is never empty. The first button is the default (OK or Yes); the last is the escape
  // button (Cancel, No for Yes/No, or OK alone).
  box.setDefaultButton(choices.front().button);
  if (!choices.empty()) box.setEscapeButton(choices.back().button);
  ExecModal(box, parent);
  const auto clicked = box.standardButton(box.clickedButton());
  for (const Choice &c : choices)
    if (c.button == clicked) return c.result;
  // Closed without a button: the escape answer (Cancel, or No for Yes/No, or OK).
  return choices.back().result;
}

class FrameworkSink : public platform::MessageSink {
 public:
  bool PostMessage(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) override {
    return fw::PostMessage(hwnd, msg, wParam, lParam) != FALSE;
  }
  int MessageBox(HWND owner, const QString &text, const QString &caption, UINT type) override {
    return fw::MessageBox(owner, text, caption, type);
  }
};

FrameworkSink g_sink;

}  // namespace

MessageBoxHook SetMessageBoxHook(MessageBoxHook hook) {
  std::lock_guard g(g_hookLock);
  // Installs the new hook and hands back the old one under a single lock.
  std::swap(g_hook, hook);
  return hook;
}

int MessageBox(HWND owner, const QString &text, const QString &caption, UINT type) {
  // The caption is defaulted before the hook runs, so hooks see the final title.
  const QString title = caption.isEmpty() ? platform::AppName() : caption;
  if (MessageBoxHook hook = CurrentHook()) return hook(owner, text, title, type);
  QCoreApplication *app = QCoreApplication::instance();
  if (!qobject_cast<QApplication *>(app)) {
    // No widgets (a unit test, a tool): report on stderr and take the cautious answer.
    std::fprintf(stderr, "%s: %s\n", title.toLocal8Bit().constData(), text.toLocal8Bit().constData());
    // MB_YESNO and MB_YESNOCANCEL answer IDNO; any other type, MB_OKCANCEL included, answers IDOK.
    return (type & 0xF) == platform::MB_YESNO || (type & 0xF) == platform::MB_YESNOCANCEL ? platform::IDNO
                                                                                      : platform::IDOK;
  }
  if (QThread::currentThread() == app->thread()) return ShowBoxOnUiThread(owner, text, title, type);
  int result = platform::IDCANCEL;
  QMetaObject::invokeMethod(
      app, [&] { result = ShowBoxOnUiThread(owner, text, title, type); }, Qt::BlockingQueuedConnection);
  return result;
}

int AfxMessageBox(const QString &text, UINT type) { return MessageBox(nullptr, text, QString(), type); }
int AfxMessageBox(UINT stringId, UINT type) { return AfxMessageBox(platform::LoadResString(stringId), type); }

void InstallMessageSink() { platform::SetMessageSink(&g_sink); }

void RemoveMessageSink() {
  // Clears only when this sink is the current one, so a sink installed by someone else is left in
  // place.
  if (platform::GetMessageSink() == &g_sink) platform::SetMessageSink(nullptr);
}

}  // namespace fw
