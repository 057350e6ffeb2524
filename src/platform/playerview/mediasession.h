#pragma once
// A media session: plays a topology (source-stream nodes connected to renderer nodes) and reports
// through its event queue: MESessionTopologySet, MESessionTopologyStatus (MF_EVENT_TOPOLOGY_STATUS
// = MF_TOPOSTATUS_READY once the renderers are made), MESessionStarted, MESessionClosed. The video
// renderer draws into a window (a child widget that covers it, aspect kept, black bars) and is
// reached through MFGetService(session, MR_VIDEO_RENDER_SERVICE, IID_IMFVideoDisplayControl).
// Only live video sources (one RGB32 stream) are played; the pull loop is LivePlayback's.
//
// Threads: SetTopology, Start and Shutdown on the thread that owns the video window (the UI
// thread); Close, BeginGetEvent/EndGetEvent and QueueEvent on any thread. Close never needs the
// UI thread: MESessionClosed is queued once the source has stopped, so the UI thread may block
// waiting for it.
#include "platform/media/liveplayback.h"
#include "platform/media/videocapture.h"

namespace platform::media {

inline constexpr IID IID_IMFMediaSession = MediaGuid(61, kGroupInterface);
inline constexpr IID IID_IMFTopology = MediaGuid(62, kGroupInterface);
inline constexpr IID IID_IMFTopologyNode = MediaGuid(63, kGroupInterface);
inline constexpr IID IID_IMFVideoDisplayControl = MediaGuid(64, kGroupInterface);
inline constexpr GUID MR_VIDEO_RENDER_SERVICE = MediaGuid(70, kGroupMisc);
inline constexpr GUID MF_EVENT_TOPOLOGY_STATUS = MediaGuid(71, kGroupMisc);           // UINT32
inline constexpr GUID MF_TOPONODE_SOURCE = MediaGuid(72, kGroupMisc);                 // IMFMediaSource
inline constexpr GUID MF_TOPONODE_PRESENTATION_DESCRIPTOR = MediaGuid(73, kGroupMisc);  // PresentationDescriptor
inline constexpr GUID MF_TOPONODE_STREAM_DESCRIPTOR = MediaGuid(74, kGroupMisc);      // StreamDescriptor
inline constexpr GUID MF_TOPONODE_STREAMID = MediaGuid(75, kGroupMisc);               // UINT32
inline constexpr GUID MF_TOPONODE_NOSHUTDOWN_ON_REMOVE = MediaGuid(76, kGroupMisc);   // UINT32 (BOOL)

constexpr MediaEventType MESessionTopologySet = 101;
constexpr MediaEventType MESessionStarted = 103;
constexpr MediaEventType MESessionClosed = 106;
constexpr MediaEventType MESessionTopologyStatus = 111;
constexpr MediaEventType MENewPresentation = 113;
constexpr UINT32 MF_TOPOSTATUS_READY = 100;

enum MF_TOPOLOGY_TYPE { MF_TOPOLOGY_OUTPUT_NODE = 0, MF_TOPOLOGY_SOURCESTREAM_NODE = 1 };

class IMFTopologyNode : public Attributes {
 public:
  virtual HRESULT SetObject(IUnknown *object) = 0;
  virtual HRESULT GetObject(IUnknown **object) = 0;
  virtual HRESULT GetNodeType(MF_TOPOLOGY_TYPE *type) = 0;
  virtual HRESULT ConnectOutput(DWORD outputIndex, IMFTopologyNode *downstream, DWORD inputIndex) = 0;
  // The node connected to output 0 (E_FAIL when none) and its input index.
  virtual HRESULT GetOutput(DWORD outputIndex, IMFTopologyNode **downstream, DWORD *inputIndex) = 0;

 protected:
  IMFTopologyNode() = default;
};

class IMFTopology : public Attributes {
 public:
  virtual HRESULT AddNode(IMFTopologyNode *node) = 0;
  virtual HRESULT GetNodeCount(WORD *count) = 0;
  virtual HRESULT GetNode(WORD index, IMFTopologyNode **node) = 0;

 protected:
  IMFTopology() = default;
};

struct MFVideoNormalizedRect {
  float left = 0, top = 0, right = 1, bottom = 1;
};

struct IMFVideoDisplayControl : IUnknown {
  // The destination rectangle in the window's client coordinates; null source = the whole picture.
  virtual HRESULT SetVideoPosition(const MFVideoNormalizedRect *source, const RECT *destination) = 0;
  virtual HRESULT GetVideoPosition(MFVideoNormalizedRect *source, RECT *destination) = 0;
  virtual HRESULT RepaintVideo() = 0;
  virtual HRESULT GetNativeVideoSize(SIZE *video, SIZE *aspectRatio) = 0;
  // Frames shown so far (tests and measurements).
  virtual long FramesShown() = 0;
};

struct IMFMediaSession : IMFMediaEventGenerator {
  virtual HRESULT SetTopology(DWORD flags, IMFTopology *topology) = 0;
  virtual HRESULT Start(const GUID *timeFormat, const PROPVARIANT *startPosition) = 0;
  virtual HRESULT Close() = 0;
  virtual HRESULT Shutdown() = 0;
};

HRESULT MFCreateTopology(IMFTopology **topology);
HRESULT MFCreateTopologyNode(MF_TOPOLOGY_TYPE type, IMFTopologyNode **node);
// A renderer that shows video in `hwnd`, a window of the framework.
HRESULT MFCreateVideoRendererActivate(HWND hwnd, IMFActivate **activate);
// No audio renderer plays session audio here: its activation fails with MF_E_NOT_AVAILABLE.
HRESULT MFCreateAudioRendererActivate(IMFActivate **activate);
HRESULT MFCreateMediaSession(Attributes *configuration, IMFMediaSession **session);
// The session's services: MR_VIDEO_RENDER_SERVICE / IID_IMFVideoDisplayControl once a topology is
// ready; MF_E_NOT_AVAILABLE... before.
HRESULT MFGetService(IUnknown *object, REFGUID service, REFIID riid, void **ppv);

}  // namespace platform::media
