#pragma once
// Audio endpoints and streams: the operations the audio recorder performs on the system's audio
// engine, with the codes and flags it tests. Endpoints are found through a DeviceEnumerator made
// by the installed backend (PulseAudio by default, a scripted fake in tests, see audiobackend.h).
//
// Shared-mode model: every endpoint has a mix format (32-bit float at the device's rate and
// channel count, unless a fake says otherwise); a client opened in shared mode with a 16-bit PCM
// format of the same rate and channels gets its data converted by the engine.
//
// Objects are reference counted (ComPtr). A client and its services may be used from one thread
// at a time; the event given to SetEventHandle is set from the backend's own thread.
#include "platform/media/waveformat.h"
#include "platform/base/com.h"
#include "platform/base/sync.h"

#include <QString>

#include <string>

namespace platform::audio {

enum EDataFlow { eRender = 0, eCapture = 1, eAll = 2 };
enum ERole { eConsole = 0, eMultimedia = 1, eCommunications = 2 };

constexpr DWORD DEVICE_STATE_ACTIVE = 0x1;
constexpr DWORD DEVICE_STATE_DISABLED = 0x2;
constexpr DWORD DEVICE_STATE_NOTPRESENT = 0x4;
constexpr DWORD DEVICE_STATE_UNPLUGGED = 0x8;
constexpr DWORD DEVICE_STATEMASK_ALL = 0xF;

enum AUDCLNT_SHAREMODE { AUDCLNT_SHAREMODE_SHARED = 0, AUDCLNT_SHAREMODE_EXCLUSIVE = 1 };

// Stream flags of AudioClient::Initialize.
constexpr DWORD AUDCLNT_STREAMFLAGS_LOOPBACK = 0x00020000;
constexpr DWORD AUDCLNT_STREAMFLAGS_EVENTCALLBACK = 0x00040000;
constexpr DWORD AUDCLNT_STREAMFLAGS_NOPERSIST = 0x00080000;
// Session flag: the stream does not show in volume mixers.
constexpr DWORD AUDCLNT_SESSIONFLAGS_DISPLAY_HIDE = 0x20000000;

// Packet flags of CaptureClient::GetBuffer and RenderClient::ReleaseBuffer.
constexpr DWORD AUDCLNT_BUFFERFLAGS_DATA_DISCONTINUITY = 0x1;  // frames were lost before this packet
constexpr DWORD AUDCLNT_BUFFERFLAGS_SILENT = 0x2;              // treat the packet as silence
constexpr DWORD AUDCLNT_BUFFERFLAGS_TIMESTAMP_ERROR = 0x4;

using REFERENCE_TIME = std::int64_t;  // 100 ns units

// Base for the layer's reference-counted objects: QueryInterface answers IUnknown only.
template <typename Iface>
class AudioObject : public platform::RefCounted<Iface> {
 public:
  HRESULT QueryInterface(REFIID riid, void **ppv) override {
    if (!ppv) return E_POINTER;
    if (riid == IID_IUnknown) {
      *ppv = static_cast<IUnknown *>(this);
      this->AddRef();
      return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
};

class AudioClient;

// One endpoint. Its id is stable for as long as the endpoint exists (the PulseAudio sink or
// source name).
class Device : public IUnknown {
 public:
  virtual HRESULT GetId(std::string *id) = 0;
  virtual HRESULT GetFriendlyName(QString *name) = 0;
  virtual HRESULT GetState(DWORD *state) = 0;
  virtual EDataFlow Flow() const = 0;
  // Makes a new, uninitialised audio client on this endpoint.
  virtual HRESULT ActivateAudioClient(AudioClient **client) = 0;
};

class DeviceCollection : public IUnknown {
 public:
  virtual HRESULT GetCount(UINT *count) = 0;
  virtual HRESULT Item(UINT index, Device **device) = 0;
};

class DeviceEnumerator : public IUnknown {
 public:
  // Endpoints of one flow whose state is in the mask, in the engine's order.
  virtual HRESULT EnumAudioEndpoints(EDataFlow flow, DWORD stateMask,
                                     DeviceCollection **devices) = 0;
  // HRESULT_FROM_WIN32(ERROR_NOT_FOUND) when the flow has no default endpoint.
  virtual HRESULT GetDefaultAudioEndpoint(EDataFlow flow, ERole role, Device **device) = 0;
};

class CaptureClient : public IUnknown {
 public:
  // Frames of the packet that GetBuffer would return now (0: nothing ready).
  virtual HRESULT GetNextPacketSize(UINT32 *frames) = 0;
  // The next packet; valid until ReleaseBuffer. AUDCLNT_S_BUFFER_EMPTY with 0 frames when there is
  // none. devicePosition and qpcPosition may be null.
  virtual HRESULT GetBuffer(BYTE **data, UINT32 *frames, DWORD *flags, UINT64 *devicePosition,
                            UINT64 *qpcPosition) = 0;
  virtual HRESULT ReleaseBuffer(UINT32 frames) = 0;
};

class RenderClient : public IUnknown {
 public:
  // Space for `frames` frames in the endpoint buffer (AUDCLNT_E_BUFFER_TOO_LARGE when the buffer
  // has less free space).
  virtual HRESULT GetBuffer(UINT32 frames, BYTE **data) = 0;
  // Queues the frames; with AUDCLNT_BUFFERFLAGS_SILENT they are silence whatever was written.
  virtual HRESULT ReleaseBuffer(UINT32 frames, DWORD flags) = 0;
};

class AudioClient : public IUnknown {
 public:
  // The endpoint's shared-mode format; free it with FreeWaveFormat.
  virtual HRESULT GetMixFormat(WAVEFORMATEX **format) = 0;
  // Opens the stream. shareMode must be shared; bufferDuration 0 picks the default.
  // format may be a WAVEFORMATEX or a WAVEFORMATEXTENSIBLE (cbSize 22).
  virtual HRESULT Initialize(AUDCLNT_SHAREMODE shareMode, DWORD streamFlags, REFERENCE_TIME bufferDuration,
                             REFERENCE_TIME periodicity, const WAVEFORMATEX *format,
                             const GUID *sessionGuid) = 0;
  virtual HRESULT GetBufferSize(UINT32 *frames) = 0;
  virtual HRESULT GetCurrentPadding(UINT32 *frames) = 0;
  // Engine period between two processing passes, in 100 ns units.
  virtual HRESULT GetDevicePeriod(REFERENCE_TIME *defaultPeriod, REFERENCE_TIME *minimumPeriod) = 0;
  // With AUDCLNT_STREAMFLAGS_EVENTCALLBACK: the event that is set whenever a buffer is ready.
  // The event must outlive the client's running stream.
  virtual HRESULT SetEventHandle(platform::Event *event) = 0;
  virtual HRESULT Start() = 0;
  virtual HRESULT Stop() = 0;
  virtual HRESULT GetCaptureClient(CaptureClient **client) = 0;
  virtual HRESULT GetRenderClient(RenderClient **client) = 0;
};

// Makes an endpoint enumerator of the installed backend. Fails with AUDCLNT_E_SERVICE_NOT_RUNNING
// when the sound server cannot be reached.
HRESULT CreateDeviceEnumerator(DeviceEnumerator **enumerator);

// Allocation of formats handed out by GetMixFormat.
WAVEFORMATEX *AllocWaveFormat(const WAVEFORMATEX &format);  // copies cbSize extra bytes too
void FreeWaveFormat(WAVEFORMATEX *format);

// True when the format describes 32-bit float samples (plain or extensible).
bool IsFloatFormat(const WAVEFORMATEX &format);

}  // namespace platform::audio
