#pragma once
// Keeps the first error text of an operation that runs on worker threads, and tells the window that
// owns it. Workers call SetError/SetErrorHr where they fail and NotifyOwner once when they end
// because of an error; the owner shows the one stored text on its own thread.
//
// Thread-safe: SetError, SetErrorHr, HasError and NotifyOwner may be called from any thread;
// ShowError runs on the user-interface thread. m_hWnd is set before any worker uses the holder.
#include "platform/base/hresult.h"
#include "platform/base/messaging.h"
#include "platform/base/wintypes.h"

#include <QString>

#include <mutex>

// Posted to the owner window when a recording worker failed (wParam 0, lParam 0).
constexpr UINT WM_RECORDING_ERROR = platform::WM_APP + 0x0D;

class CErrorHolder {
 public:
  CErrorHolder() = default;
  CErrorHolder(const CErrorHolder &) = delete;
  CErrorHolder &operator=(const CErrorHolder &) = delete;

  // Null empties the stored text (TRUE). A text is stored only when none is stored yet (TRUE);
  // otherwise it is dropped (FALSE). Storing an empty text leaves the holder empty.
  BOOL SetError(const QString *text);
  BOOL SetError(const QString &text) { return SetError(&text); }
  // Stores "<system message> (0x%08X) <location>." or, with no or an empty location,
  // "<system message> (0x%08X).". The location has the form "in CClass::Method, file on line N".
  BOOL SetErrorHr(HRESULT hr, const char *location = nullptr);
  // Shows the stored text in an error box (it stays stored); FALSE when there is none.
  BOOL ShowError();
  BOOL HasError();
  // Posts WM_RECORDING_ERROR to m_hWnd when there is a window and an error.
  void NotifyOwner();

  // The stored text (copy), empty when none.
  QString GetError();

  // The text SetErrorHr stores for an HRESULT and location; no lock involved.
  static QString FormatHr(HRESULT hr, const char *location);
  // The system message of an HRESULT with its fallbacks ("IDispatch error #n", "Unknown error 0x…").
  static QString SystemMessageText(HRESULT hr);

  HWND m_hWnd = nullptr;  // window to tell; null = nobody

 private:
  std::mutex m_lock;     // guards m_strError; held only to test, copy or replace it
  QString m_strError;    // empty = no error
};
