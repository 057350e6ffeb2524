/*
 * Implements the player's callback object. Create builds the player with this object as its event
 * sink and attaches the process audio session's volume object. OnMediaPlayerEvent turns player
 * events into posted WM_PLAYER_EVENT or WM_PLAYER_ERROR messages, and moves each item from created
 * to set to playing. SetRate and SetPosition are thin wrappers that return E_FAIL while m_pPlayer
 * is null. m_fRate caches the last known rate so that a repeated SetRate with the same value is
 * skipped.
 */
#include "document/mfplayer2.h"

#include "platform/playerview/videowidget.h"

#include <cstdint>

using namespace platform;
using namespace platform::media;

// Answers only IUnknown and the callback interface, both with the same pointer, and adds one
// reference for the caller.
HRESULT MFPlayer2::QueryInterface(REFIID riid, void **ppv) {
  if (!ppv) return E_POINTER;
  if (riid == IID_IUnknown || riid == IID_IMFPMediaPlayerCallback) {
    *ppv = static_cast<IMFPMediaPlayerCallback *>(this);
    AddRef();
    return S_OK;
  }
  *ppv = nullptr;
  return E_NOINTERFACE;
}

// The count starts at 1 for the creator; the object deletes itself when the last reference goes.
ULONG MFPlayer2::Release() {
  const ULONG n = --m_nRefCount;
  if (n == 0) delete this;
  return n;
}

// Notifications are switched off before the volume object's reference is released.
MFPlayer2::~MFPlayer2() {
  if (m_pVolume) m_pVolume->EnableNotifications(FALSE);
  m_pPlayer = nullptr;  // released, not shut down: the owner did that
  if (m_pVolume) m_pVolume->Release();
}

HRESULT MFPlayer2::Create(HWND hwndVideo) {
  m_pPlayer = nullptr;
  // Any earlier player is dropped first; with no URL and FALSE the player starts without an item
  // and without playing.
  HRESULT hr = MFPCreateMediaPlayer(QString(), FALSE, 0, this, hwndVideo, &m_pPlayer);
  if (FAILED(hr)) return hr;

  // The program's own session on the default output; failing to reach it is silent.
  auto *volume = new CAudioSessionVolume(WM_VOLUME_CHANGED, m_hwndNotify);
  // On success the volume object keeps the session pointers. Either failure releases it and leaves
  // m_pVolume null, and hr still reports only the player's creation.
  if (SUCCEEDED(audio::GetProcessAudioSession(&volume->m_pSessionControl, &volume->m_pSimpleVolume))) {
    m_pVolume = volume;
    if (FAILED(m_pVolume->EnableNotifications(TRUE))) {
      m_pVolume->Release();
      m_pVolume = nullptr;
    }
  } else {
    volume->Release();
  }
  return hr;
}

HRESULT MFPlayer2::SetPosition(LONGLONG llPosition) {
  if (!m_pPlayer) return E_FAIL;
  // The position is a 100 ns count, passed as a signed 64-bit PROPVARIANT.
  PROPVARIANT var;
  var.vt = VT_I8;
  var.hVal = llPosition;
  HRESULT hr = m_pPlayer->SetPosition(MFP_POSITIONTYPE_100NS, &var);
  PropVariantClear(&var);
  return hr;
}

HRESULT MFPlayer2::SetRate(float fRate) {
  // The rate is compared with the cache first, so setting the current rate returns S_OK even
  // without a player. The cache changes only on success or through a RATE_SET event.
  if (fRate == m_fRate) return S_OK;
  if (!m_pPlayer) return E_FAIL;
  HRESULT hr = m_pPlayer->SetRate(fRate);
  if (SUCCEEDED(hr)) m_fRate = fRate;
  return hr;
}

void MFPlayer2::OnMediaPlayerEvent(MFP_EVENT_HEADER *h) {
  auto postError = [this](HRESULT hr) {
    platform::PostMessage(m_hwndNotify, WM_PLAYER_ERROR, WPARAM(std::intptr_t(hr)), 0);
  };
  // A failed event of any type is only reported as WM_PLAYER_ERROR and is handled no further.
  if (FAILED(h->hrEvent)) {
    postError(h->hrEvent);
    return;
  }
  switch (h->eEventType) {
    case MFP_EVENT_TYPE_PLAY:
      platform::PostMessage(m_hwndNotify, WM_PLAYER_EVENT, 2, 0);
      break;
    case MFP_EVENT_TYPE_PAUSE:
      platform::PostMessage(m_hwndNotify, WM_PLAYER_EVENT, 3, 0);
      break;
    case MFP_EVENT_TYPE_STOP:
    // The rate goes back to 1.0 before the view hears "stopped" (wParam 1).
    case MFP_EVENT_TYPE_PLAYBACK_ENDED:
      SetRate(1.0f);
      platform::PostMessage(m_hwndNotify, WM_PLAYER_EVENT, 1, 0);
      break;
    case MFP_EVENT_TYPE_RATE_SET:
      // Keeps m_fRate equal to the rate the player reports, so later SetRate comparisons use the
      // real rate.
      m_fRate = reinterpret_cast<MFP_RATE_SET_EVENT *>(h)->flRate;
      break;
    case MFP_EVENT_TYPE_MEDIAITEM_CREATED: {
      IMFPMediaItem *item = reinterpret_cast<MFP_MEDIAITEM_CREATED_EVENT *>(h)->pMediaItem;
      if (m_pPlayer && item) {
        BOOL hasVideo = FALSE, selected = FALSE;
        // HasVideo serves only as a check that the item answers; its two results are not used.
        HRESULT hr = item->HasVideo(&hasVideo, &selected);
        if (FAILED(hr)) {
          postError(hr);
          break;
        }
        hr = m_pPlayer->SetMediaItem(item);
        if (FAILED(hr)) postError(hr);
      }
      break;
    }
    case MFP_EVENT_TYPE_MEDIAITEM_SET: {
      IMFPMediaItem *item = reinterpret_cast<MFP_MEDIAITEM_SET_EVENT *>(h)->pMediaItem;
      HRESULT hr = S_OK;
      if (item) {
        DWORD characteristics = 0;
        hr = item->GetCharacteristics(&characteristics);
        if (FAILED(hr)) postError(hr);
      }
      // Play is skipped when reading the characteristics failed, yet "playing" (wParam 2) is
      // posted in every case.
      if (SUCCEEDED(hr) && m_pPlayer) {
        hr = m_pPlayer->Play();
        if (FAILED(hr)) postError(hr);
      }
      platform::PostMessage(m_hwndNotify, WM_PLAYER_EVENT, 2, 0);
      break;
    }
    default:
      break;
  }
}
