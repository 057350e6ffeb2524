#pragma once
// The view's side of the live source's asynchronous open: when the open completes, posts
// WM_SOURCE_OPENED with the outcome (wParam: the HRESULT sign-extended, lParam 0) to the view
// window, once per callback object.
#include "platform/base/messaging.h"
#include "platform/media/workqueue.h"

#include <atomic>
#include <cstdint>
#include <mutex>

constexpr UINT WM_SOURCE_OPENED = platform::WM_USER + 0xC5;

class CVorlixSourceCallback final : public platform::media::IMFAsyncCallback {
 public:
  explicit CVorlixSourceCallback(HWND hwndNotify) : m_hwndNotify(hwndNotify) {}

  HRESULT QueryInterface(REFIID riid, void **ppv) override;
  ULONG AddRef() override { return ++m_nRefCount; }
  ULONG Release() override;
  HRESULT GetParameters(DWORD *, DWORD *) override { return E_NOTIMPL; }
  // Work-queue thread. E_UNEXPECTED (and nothing posted) after the first completion.
  HRESULT Invoke(platform::media::IMFAsyncResult *pResult) override;

 private:
  ~CVorlixSourceCallback() override = default;

  std::atomic<ULONG> m_nRefCount{1};
  std::recursive_mutex m_lock;
  HWND m_hwndNotify;  // cleared after the one post
};
