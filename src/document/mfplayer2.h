#pragma once
// The view's player object: creates the media player on the view's video window, takes the steps
// the player leaves to its caller (set an item once created, play it once set, rate back to 1.0
// when playback stops or ends) and reports to the view only by posting WM_PLAYER_EVENT (wParam 1
// stopped, 2 playing, 3 paused) and WM_PLAYER_ERROR (wParam the HRESULT, sign-extended). One object
// serves one media item; the owner calls m_pPlayer->Shutdown() and then Release().
//
// OnMediaPlayerEvent runs on the user-interface thread (the player delivers its events there).
#include "document/audiosessionvolume.h"
#include "platform/media/mfplay.h"

#include <atomic>

constexpr UINT WM_PLAYER_EVENT = platform::WM_APP + 0x0A;
constexpr UINT WM_PLAYER_ERROR = platform::WM_APP + 0x0B;

class MFPlayer2 : public platform::media::IMFPMediaPlayerCallback {
 public:
  explicit MFPlayer2(HWND hwndNotify) : m_hwndNotify(hwndNotify) {}

  HRESULT QueryInterface(REFIID riid, void **ppv) override;
  ULONG AddRef() override { return ++m_nRefCount; }
  ULONG Release() override;
  void OnMediaPlayerEvent(platform::media::MFP_EVENT_HEADER *pEventHeader) override;
  virtual ~MFPlayer2();

  // Makes the player on hwndVideo and the volume object (an unreachable audio session is not an
  // error: m_pVolume stays null).
  HRESULT Create(HWND hwndVideo);
  // Seeks; E_FAIL without a player.
  HRESULT SetPosition(LONGLONG llPosition);
  HRESULT SetRate(float fRate);

  std::atomic<ULONG> m_nRefCount{1};
  platform::ComPtr<platform::media::IMFPMediaPlayer> m_pPlayer;
  HWND m_hwndNotify;
  CAudioSessionVolume *m_pVolume = nullptr;  // owned reference
  float m_fRate = 1.0f;
};
