/*
 * Keeps the installed MessageSink in an atomic pointer and forwards posts and message boxes to it.
 * Without a sink, posts return false, and a message box prints to stderr and answers IDNO to
 * yes/no styles, IDOK otherwise.
 */
#include "platform/base/messaging.h"

#include <atomic>
#include <cstdio>

namespace platform {

namespace {
std::atomic<MessageSink *> g_sink{nullptr};
}

void SetMessageSink(MessageSink *sink) { g_sink.store(sink); }
MessageSink *GetMessageSink() { return g_sink.load(); }

bool PostMessage(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  MessageSink *s = g_sink.load();
  // A null window fails before the sink is asked.
  return s && hwnd && s->PostMessage(hwnd, msg, wParam, lParam);
}

int MessageBox(HWND owner, const QString &text, const QString &caption, UINT type) {
  if (MessageSink *s = g_sink.load()) return s->MessageBox(owner, text, caption, type);
  std::fprintf(stderr, "%s: %s\n", caption.toLocal8Bit().constData(), text.toLocal8Bit().constData());
  return (type & 0xF) == MB_YESNO || (type & 0xF) == MB_YESNOCANCEL ? IDNO : IDOK;
}

QString AppName() { return QStringLiteral("Vorlix"); }

}  // namespace platform
