#pragma once
// The program's handle on its own audio session: the view reads and sets the master volume and
// mute through m_pSimpleVolume (with g_guidVolumeEventContext as the event context), and changes
// made from outside the program (a volume mixer) are posted to the view as WM_VOLUME_CHANGED:
// wParam the new volume as the bit pattern of a 32-bit float in its low 32 bits, lParam the mute
// state (0 or 1). The program's own changes are never posted back.
//
// OnSimpleVolumeChanged runs on a thread of the audio session and only posts.
#include "platform/audio/sessionvolume.h"
#include "platform/base/messaging.h"

#include <atomic>

constexpr UINT WM_VOLUME_CHANGED = platform::WM_APP + 0x0C;

// The event context of every volume or mute change the program makes.
extern const GUID g_guidVolumeEventContext;

class CAudioSessionVolume final : public platform::audio::IAudioSessionEvents {
 public:
  CAudioSessionVolume(UINT uMsg, HWND hwndNotify) : m_uMsg(uMsg), m_hwndNotify(hwndNotify) {}

  HRESULT QueryInterface(REFIID riid, void **ppv) override;
  ULONG AddRef() override { return ++m_nRefCount; }
  ULONG Release() override;

  HRESULT OnDisplayNameChanged(const wchar_t *, const GUID *) override { return S_OK; }
  HRESULT OnIconPathChanged(const wchar_t *, const GUID *) override { return S_OK; }
  HRESULT OnSimpleVolumeChanged(float NewVolume, BOOL NewMute, const GUID *EventContext) override;
  HRESULT OnChannelVolumeChanged(DWORD, const float *, DWORD, const GUID *) override { return S_OK; }
  HRESULT OnGroupingParamChanged(const GUID *, const GUID *) override { return S_OK; }
  HRESULT OnStateChanged(platform::audio::AudioSessionState) override { return S_OK; }
  HRESULT OnSessionDisconnected(platform::audio::AudioSessionDisconnectReason) override { return S_OK; }

  // Registers (TRUE) or unregisters (FALSE) for the session's notifications; acts only with a
  // window and a session control.
  HRESULT EnableNotifications(BOOL bEnable);

  std::atomic<ULONG> m_nRefCount{1};
  UINT m_uMsg;
  HWND m_hwndNotify;
  std::atomic<BOOL> m_bRegistered{FALSE};
  platform::ComPtr<platform::audio::IAudioSessionControl> m_pSessionControl;
  platform::ComPtr<platform::audio::ISimpleAudioVolume> m_pSimpleVolume;

 private:
  ~CAudioSessionVolume() override = default;
};
