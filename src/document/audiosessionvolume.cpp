/*
 * Receives the audio session's volume events, counts its own references like a COM object and
 * forwards changes made outside the program to a window. EnableNotifications registers the object
 * with m_pSessionControl and records that in m_bRegistered, which Release and
 * OnSimpleVolumeChanged both check.
 */
#include "document/audiosessionvolume.h"

#include <cstring>

// {6B9D3A52-7C41-4E0B-9F1D-2A7E5C3B8D14}
const GUID g_guidVolumeEventContext = MakeGuid(0x6B9D3A52, 0x7C41, 0x4E0B, 0x9F, 0x1D, 0x2A, 0x7E, 0x5C, 0x3B, 0x8D, 0x14);

using namespace platform::audio;

HRESULT CAudioSessionVolume::QueryInterface(REFIID riid, void **ppv) {
  if (!ppv) return E_POINTER;
  // Only IUnknown and IAudioSessionEvents are answered, each with the same interface pointer and
  // one added reference.
  if (riid == IID_IUnknown || riid == IID_IAudioSessionEvents) {
    *ppv = static_cast<IAudioSessionEvents *>(this);
    AddRef();
    return S_OK;
  }
  *ppv = nullptr;
  return E_NOINTERFACE;
}

ULONG CAudioSessionVolume::Release() {
  const ULONG n = --m_nRefCount;
  if (n == 0) {
    // Normally unregistered by the owner already; the session would otherwise keep a reference.
    if (m_bRegistered && m_pSessionControl) {
      m_nRefCount = 1;  // keep alive through the unregistration's release
      m_pSessionControl->UnregisterAudioSessionNotification(this);
      m_bRegistered = FALSE;
    }
    m_pSessionControl = nullptr;
    m_pSimpleVolume = nullptr;
    delete this;
  }
  return n;
}

HRESULT CAudioSessionVolume::EnableNotifications(BOOL bEnable) {
  if (!m_hwndNotify || !m_pSessionControl) return E_FAIL;
  HRESULT hr = S_OK;
  if (bEnable) {
    // A second registration is skipped with S_OK.
    if (m_bRegistered) return S_OK;
    hr = m_pSessionControl->RegisterAudioSessionNotification(this);
    if (SUCCEEDED(hr)) m_bRegistered = TRUE;
  } else if (m_bRegistered) {
    hr = m_pSessionControl->UnregisterAudioSessionNotification(this);
    if (SUCCEEDED(hr)) m_bRegistered = FALSE;
  }
  return hr;
}

HRESULT CAudioSessionVolume::OnSimpleVolumeChanged(float NewVolume, BOOL NewMute, const GUID *EventContext) {
  const bool ours = EventContext && *EventContext == g_guidVolumeEventContext;
  if (m_bRegistered && !ours && m_hwndNotify) {
    std::uint32_t bits = 0;
    // The float's bits go into wParam unchanged, so the view gets the exact value back by copying
    // them into a float; 1.0f arrives as 0x3F800000.
    std::memcpy(&bits, &NewVolume, sizeof bits);
    platform::PostMessage(m_hwndNotify, m_uMsg, WPARAM(bits), NewMute ? 1 : 0);
  }
  return S_OK;
}
