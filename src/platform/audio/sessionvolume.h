#pragma once
// The program's audio session: one process-wide master volume (0.0 to 1.0) and mute applied to
// every playback stream the program opens (PulseAudio sink inputs), with change notifications.
//
// A change the program makes carries the caller's event context; a change made from outside (a
// volume mixer, pactl) on one of our streams is adopted as the session's new volume or mute, applied
// to the other streams, and reported with the context GUID_NULL. The server echoes our own
// changes back; they are recognised (the stream already holds what we set) and not reported again.
//
// Listeners run on the session's PulseAudio thread and must only post messages. Thread-safe.
#include "platform/base/com.h"

#include <cstdint>

struct pa_threaded_mainloop;
struct pa_context;

namespace platform::audio {

constexpr IID IID_IAudioSessionEvents = MakeGuid(0x24918ACC, 0x64B3, 0x37C1, 0x8C, 0xA9, 0x74, 0xA6, 0x6E, 0x99, 0x57, 0xA8);
constexpr IID IID_IAudioSessionControl = MakeGuid(0xF4B1A599, 0x7266, 0x4319, 0xA8, 0xCA, 0xE7, 0x0A, 0xCB, 0x11, 0xE8, 0xCD);
constexpr IID IID_ISimpleAudioVolume = MakeGuid(0x87CE5498, 0x68D6, 0x44E5, 0x92, 0x15, 0x6D, 0xA4, 0x7E, 0xF8, 0x83, 0xD8);

enum AudioSessionState { AudioSessionStateInactive = 0, AudioSessionStateActive = 1, AudioSessionStateExpired = 2 };
enum AudioSessionDisconnectReason { DisconnectReasonDeviceRemoval = 0, DisconnectReasonServerShutdown = 1 };

struct IAudioSessionEvents : IUnknown {
  virtual HRESULT OnDisplayNameChanged(const wchar_t *NewDisplayName, const GUID *EventContext) = 0;
  virtual HRESULT OnIconPathChanged(const wchar_t *NewIconPath, const GUID *EventContext) = 0;
  virtual HRESULT OnSimpleVolumeChanged(float NewVolume, BOOL NewMute, const GUID *EventContext) = 0;
  virtual HRESULT OnChannelVolumeChanged(DWORD ChannelCount, const float *NewChannelVolumeArray,
                                         DWORD ChangedChannel, const GUID *EventContext) = 0;
  virtual HRESULT OnGroupingParamChanged(const GUID *NewGroupingParam, const GUID *EventContext) = 0;
  virtual HRESULT OnStateChanged(AudioSessionState NewState) = 0;
  virtual HRESULT OnSessionDisconnected(AudioSessionDisconnectReason DisconnectReason) = 0;
};

struct IAudioSessionControl : IUnknown {
  // The session keeps a reference to a registered listener until it is unregistered.
  virtual HRESULT RegisterAudioSessionNotification(IAudioSessionEvents *NewNotifications) = 0;
  virtual HRESULT UnregisterAudioSessionNotification(IAudioSessionEvents *NewNotifications) = 0;
};

struct ISimpleAudioVolume : IUnknown {
  // E_INVALIDARG for a level outside 0.0 to 1.0.
  virtual HRESULT SetMasterVolume(float fLevel, const GUID *EventContext) = 0;
  virtual HRESULT GetMasterVolume(float *pfLevel) = 0;
  virtual HRESULT SetMute(BOOL bMute, const GUID *EventContext) = 0;
  virtual HRESULT GetMute(BOOL *pbMute) = 0;
};

// The process's default session on the default output. AUDCLNT_E_SERVICE_NOT_RUNNING when no
// audio server can be reached. Either out pointer may be null.
HRESULT GetProcessAudioSession(IAudioSessionControl **control, ISimpleAudioVolume **volume);

// For the program's playback streams (PlaybackStream): the session's PulseAudio connection, or
// false when there is none. The loop lives for the rest of the process.
bool SessionPulse(pa_threaded_mainloop **loop, pa_context **context);
// Current session level and mute, to open a stream with.
void SessionVolumeNow(float *level, bool *mute);
// A stream has appeared on the server (sink-input index) / is going away. Called with the
// session's main loop locked or unlocked (either is fine).
void RegisterSessionStream(std::uint32_t sinkInput, int channels, float level, bool mute);
void UnregisterSessionStream(std::uint32_t sinkInput);

}  // namespace platform::audio
