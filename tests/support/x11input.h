#pragma once
// Test helpers for real pointer input on the test display: a plain window under the clicks (so
// the window manager's desktop menus never open), xdotool, the close box, waiting for a
// condition, and the pointer mapping.
#include <chrono>
#include <functional>
#include <string>
#include <vector>

namespace vorlix::test {

// An override-redirect window at (x, y) of w x h root pixels, mapped while the object lives.
class ClickTarget {
 public:
  ClickTarget(int x, int y, int w, int h);
  ~ClickTarget();
  bool ok() const { return m_ok; }

 private:
  void *m_conn = nullptr;
  unsigned m_window = 0;
  bool m_ok = false;
};

// Runs xdotool with the arguments; true on exit status 0.
bool Xdotool(const std::string &args);
// What the window manager sends to a window when the user clicks its close box
// (WM_DELETE_WINDOW). Returns once the server has carried it out: a busy server that notices the
// closed connection before it reads the request drops it.
void SendDeleteWindow(unsigned window);
// Polls cond every 2 ms until it holds or the time-out passes.
bool WaitForCondition(const std::function<bool()> &cond, std::chrono::milliseconds timeout = std::chrono::seconds(20));
// Sets the core pointer mapping to the identity, or with the left and right buttons swapped.
// Returns false when the server refused.
bool SetButtonsSwapped(bool swapped);

}  // namespace vorlix::test
