/*
 * Delivers the result of the source's asynchronous open to a window as one posted WM_SOURCE_OPENED
 * message, and deletes the object on its last release.
 */
#include "engine/vorlixsourcecallback.h"

using namespace platform::media;

HRESULT CVorlixSourceCallback::QueryInterface(REFIID riid, void **ppv) {
  if (!ppv) return E_POINTER;
  if (riid == IID_IUnknown || riid == IID_IMFAsyncCallback) {
    *ppv = static_cast<IMFAsyncCallback *>(this);
    AddRef();
    return S_OK;
  }
  *ppv = nullptr;
  return E_NOINTERFACE;
}

ULONG CVorlixSourceCallback::Release() {
  const ULONG n = --m_nRefCount;
  if (n == 0) delete this;
  return n;
}

HRESULT CVorlixSourceCallback::Invoke(IMFAsyncResult *pResult) {
  // The lock makes the check and the clearing of the window one step, so two completions cannot
  // both post.
  std::lock_guard<std::recursive_mutex> lock(m_lock);
  if (!m_hwndNotify || !pResult) return E_UNEXPECTED;
  const HRESULT hr = pResult->GetStatus();
  // Sign-extended: a failure reads back as the same negative HRESULT from the low 32 bits.
  platform::PostMessage(m_hwndNotify, WM_SOURCE_OPENED, WPARAM(std::intptr_t(hr)), 0);
  m_hwndNotify = nullptr;
  return S_OK;
}
