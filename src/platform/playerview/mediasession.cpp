/*
 * Implements a media session that plays one live video source into a framework window. Callers
 * build a Topology of TopologyNodes in which a source-stream node points to an output node holding
 * a RendererActivate. SetTopology walks that topology, makes a VideoWidget over the window and
 * starts a LivePlayback that feeds the widget's presenter. It then publishes a DisplayControl that
 * MFGetService returns. The session mutex guards the shutdown and closed flags and the current
 * playback, presenter and display, while slow steps such as creating or closing a playback run
 * outside it. Events go out through m_queue.
 */
#include "platform/playerview/mediasession.h"

#include "platform/framework/wnd.h"
#include "platform/playerview/videowidget.h"

#include <QPointer>

#include <mutex>
#include <vector>

namespace platform::media {
namespace {

// A node with one output, index 0, and one attached object; ConnectOutput replaces any earlier
// link, and other interface ids fall through to the attribute store.
class TopologyNode final : public IMFTopologyNode {
 public:
  explicit TopologyNode(MF_TOPOLOGY_TYPE type) : m_type(type) {}
  HRESULT QueryInterface(REFIID riid, void **ppv) override {
    if (ppv && riid == IID_IMFTopologyNode) {
      AddRef();
      *ppv = this;
      return S_OK;
    }
    return Attributes::QueryInterface(riid, ppv);
  }
  HRESULT SetObject(IUnknown *object) override {
    std::lock_guard<std::mutex> g(m_nodeLock);
    m_object = object;
    return S_OK;
  }
  HRESULT GetObject(IUnknown **object) override {
    if (!object) return E_POINTER;
    std::lock_guard<std::mutex> g(m_nodeLock);
    *object = m_object.Get();
    // An empty node gives E_FAIL, which SetTopology turns into MF_E_TOPO_CODEC_NOT_FOUND.
    if (!*object) return E_FAIL;
    (*object)->AddRef();
    return S_OK;
  }
  HRESULT GetNodeType(MF_TOPOLOGY_TYPE *type) override {
    if (!type) return E_POINTER;
    *type = m_type;
    return S_OK;
  }
  HRESULT ConnectOutput(DWORD outputIndex, IMFTopologyNode *downstream, DWORD inputIndex) override {
    if (outputIndex != 0 || !downstream) return E_INVALIDARG;
    std::lock_guard<std::mutex> g(m_nodeLock);
    m_down = downstream;
    m_downInput = inputIndex;
    return S_OK;
  }
  HRESULT GetOutput(DWORD outputIndex, IMFTopologyNode **downstream, DWORD *inputIndex) override {
    if (!downstream) return E_POINTER;
    std::lock_guard<std::mutex> g(m_nodeLock);
    if (outputIndex != 0 || !m_down) return E_FAIL;
    *downstream = m_down.Get();
    (*downstream)->AddRef();
    if (inputIndex) *inputIndex = m_downInput;
    return S_OK;
  }

 private:
  const MF_TOPOLOGY_TYPE m_type;
  std::mutex m_nodeLock;
  ComPtr<IUnknown> m_object;
  ComPtr<IMFTopologyNode> m_down;
  DWORD m_downInput = 0;
};

// Holds references to the added nodes in insertion order; a node added twice is listed twice.
class Topology final : public IMFTopology {
 public:
  HRESULT QueryInterface(REFIID riid, void **ppv) override {
    if (ppv && riid == IID_IMFTopology) {
      AddRef();
      *ppv = this;
      return S_OK;
    }
    return Attributes::QueryInterface(riid, ppv);
  }
  HRESULT AddNode(IMFTopologyNode *node) override {
    if (!node) return E_POINTER;
    std::lock_guard<std::mutex> g(m_nodesLock);
    m_nodes.emplace_back(node);
    return S_OK;
  }
  HRESULT GetNodeCount(WORD *count) override {
    if (!count) return E_POINTER;
    std::lock_guard<std::mutex> g(m_nodesLock);
    *count = WORD(m_nodes.size());
    return S_OK;
  }
  HRESULT GetNode(WORD index, IMFTopologyNode **node) override {
    if (!node) return E_POINTER;
    std::lock_guard<std::mutex> g(m_nodesLock);
    // An index past the end gives MF_E_INVALIDINDEX instead of touching the vector.
    if (index >= m_nodes.size()) return MF_E_INVALIDINDEX;
    *node = m_nodes[index].Get();
    (*node)->AddRef();
    return S_OK;
  }

 private:
  std::mutex m_nodesLock;
  std::vector<ComPtr<IMFTopologyNode>> m_nodes;
};

// Only marks where a renderer goes: SetTopology recognises it by its concrete type and reads the
// window and the video flag from it.
class RendererActivate final : public IMFActivate {
 public:
  RendererActivate(HWND hwnd, bool video) : m_hwnd(hwnd), m_video(video) {}
  // The session makes the renderer itself from the window; nothing else activates it.
  HRESULT ActivateObject(REFIID, void **ppv) override {
    if (ppv) *ppv = nullptr;
    return MF_E_NOT_AVAILABLE;
  }
  HRESULT ShutdownObject() override { return S_OK; }
  HRESULT DetachObject() override { return S_OK; }
  HWND Window() const { return m_hwnd; }
  bool IsVideo() const { return m_video; }

 private:
  // Null for the audio renderer.
  const HWND m_hwnd;
  const bool m_video;
};

// The video renderer's control, on the UI thread; the widget may already be gone.
class DisplayControl final : public RefCounted<IMFVideoDisplayControl> {
 public:
  // The widget is held through a QPointer, which turns null when the widget is destroyed, so each
  // call then returns MF_E_SHUTDOWN instead of using it.
  DisplayControl(VideoWidget *widget, SIZE native) : m_widget(widget), m_native(native) {}
  HRESULT QueryInterface(REFIID riid, void **ppv) override {
    if (!ppv) return E_POINTER;
    if (riid == IID_IUnknown || riid == IID_IMFVideoDisplayControl) {
      AddRef();
      *ppv = static_cast<IMFVideoDisplayControl *>(this);
      return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  HRESULT SetVideoPosition(const MFVideoNormalizedRect *, const RECT *dest) override {
    if (!dest) return E_POINTER;
    if (!m_widget) return MF_E_SHUTDOWN;
    // Converts edges to a position and size: {10, 20, 110, 70} becomes a 100x50 widget at (10,
    // 20). The source rectangle is ignored.
    m_widget->setGeometry(dest->left, dest->top, dest->right - dest->left, dest->bottom - dest->top);
    return S_OK;
  }
  HRESULT GetVideoPosition(MFVideoNormalizedRect *source, RECT *dest) override {
    if (!m_widget) return MF_E_SHUTDOWN;
    if (source) *source = MFVideoNormalizedRect{};
    // The reverse of SetVideoPosition: width 100 at left 10 gives right 110. The source is always
    // reported as the whole picture.
    if (dest) {
      const QRect r = m_widget->geometry();
      *dest = RECT{r.left(), r.top(), r.left() + r.width(), r.top() + r.height()};
    }
    return S_OK;
  }
  HRESULT RepaintVideo() override {
    if (!m_widget) return MF_E_SHUTDOWN;
    m_widget->update();
    return S_OK;
  }
  HRESULT GetNativeVideoSize(SIZE *video, SIZE *ar) override {
    if (video) *video = m_native;
    // The aspect ratio is given as the native size itself, for example 640x480 for both.
    if (ar) *ar = m_native;
    return S_OK;
  }
  // Reads 0 once the widget is gone.
  long FramesShown() override { return m_widget ? m_widget->FramesShown() : 0; }

 private:
  QPointer<VideoWidget> m_widget;
  const SIZE m_native;
};

class MediaSession final : public QueuedEventGenerator<IMFMediaSession> {
 public:
  MediaSession() = default;
  // Shutdown returns early once it has run, so destroying a session that was already shut down
  // does nothing more.
  ~MediaSession() override { Shutdown(); }

  HRESULT QueryInterface(REFIID riid, void **ppv) override {
    if (!ppv) return E_POINTER;
    if (riid == IID_IUnknown || riid == IID_IMFMediaEventGenerator || riid == IID_IMFMediaSession) {
      AddRef();
      *ppv = static_cast<IMFMediaSession *>(this);
      return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
  }

  HRESULT SetTopology(DWORD, IMFTopology *topology) override {
    if (!topology) return E_POINTER;
    {
      std::lock_guard<std::mutex> g(m_lock);
      // The lock is released after this check, so the topology walk and the creation of the widget
      // and playback run unlocked.
      if (m_shutdown) return MF_E_SHUTDOWN;
    }
    WORD count = 0;
    topology->GetNodeCount(&count);
    ComPtr<IMFMediaSource> source;
    HWND window = nullptr;
    // Only source-stream nodes are examined; each one overwrites source and window, so with
    // several, the last one wins.
    for (WORD i = 0; i < count; ++i) {
      ComPtr<IMFTopologyNode> node;
      MF_TOPOLOGY_TYPE type = MF_TOPOLOGY_OUTPUT_NODE;
      if (FAILED(topology->GetNode(i, &node)) || FAILED(node->GetNodeType(&type)) ||
          type != MF_TOPOLOGY_SOURCESTREAM_NODE)
        continue;
      ComPtr<IMFTopologyNode> out;
      ComPtr<IUnknown> object;
      // The downstream node must hold an IMFActivate that is this file's video RendererActivate;
      // anything else fails the whole topology.
      if (FAILED(node->GetOutput(0, &out, nullptr)) || FAILED(out->GetObject(&object))) return MF_E_TOPO_CODEC_NOT_FOUND;
      ComPtr<IMFActivate> activate;
      if (FAILED(object->QueryInterface(IID_IMFActivate, reinterpret_cast<void **>(&activate)))) return MF_E_TOPO_CODEC_NOT_FOUND;
      auto *renderer = dynamic_cast<RendererActivate *>(activate.Get());
      if (!renderer || !renderer->IsVideo()) return MF_E_TOPO_CODEC_NOT_FOUND;  // only live video plays here
      if (FAILED(node->GetUnknown(MF_TOPONODE_SOURCE, IID_IMFMediaSource, reinterpret_cast<void **>(&source))))
        return E_INVALIDARG;
      window = renderer->Window();
    }
    // A topology without any source-stream node ends here with E_INVALIDARG.
    if (!source) return E_INVALIDARG;
    // The handle must map to a framework widget, which becomes the parent of the video widget.
    QWidget *parent = fw::WidgetFromHandle(window);
    if (!parent) return E_INVALIDARG;

    auto *widget = new VideoWidget(parent);
    // The window under the picture answers the pointer (dragging the picture moves the window).
    widget->setAttribute(Qt::WA_TransparentForMouseEvents);
    widget->show();
    auto presenter = CreateWidgetPresenter(widget);
    std::shared_ptr<LivePlayback> playback;
    // Captured by value, so the error callback can queue MEError, with the failure as its status,
    // after this call has returned.
    ComPtr<IMFMediaEventQueue> queue = m_queue;
    HRESULT hr = LivePlayback::Create(source.Get(), presenter, [queue](HRESULT status) {
      queue->QueueEventParamVar(MEError, GUID_NULL, status, nullptr);
    }, &playback);
    if (FAILED(hr)) {
      // The widget already exists, so a failed start closes its presenter before returning.
      presenter->Close();
      return hr;
    }
    ComPtr<DisplayControl> display = ComPtr<DisplayControl>::Adopt(new DisplayControl(widget, playback->VideoSize()));
    std::shared_ptr<LivePlayback> old;
    std::shared_ptr<VideoPresenter> oldPresenter;
    {
      std::lock_guard<std::mutex> g(m_lock);
      // Swapped under the lock; the old playback and presenter are closed after it is released, so
      // a slow stop does not hold the session lock.
      old = std::exchange(m_playback, playback);
      oldPresenter = std::exchange(m_presenter, presenter);
      m_display = display;
    }
    if (old) old->Close();
    if (oldPresenter) oldPresenter->Close();

    // Both events carry the topology, and the status event adds MF_TOPOSTATUS_READY. By then
    // m_display is set, so MFGetService succeeds.
    PROPVARIANT v;
    v.vt = VT_UNKNOWN;
    v.punkVal = static_cast<Attributes *>(topology);
    m_queue->QueueEventParamVar(MESessionTopologySet, GUID_NULL, S_OK, &v);
    ComPtr<IMFMediaEvent> status;
    MFCreateMediaEvent(MESessionTopologyStatus, GUID_NULL, S_OK, &v, &status);
    status->SetUINT32(MF_EVENT_TOPOLOGY_STATUS, MF_TOPOSTATUS_READY);
    m_queue->QueueEvent(status.Get());
    return S_OK;
  }

  HRESULT Start(const GUID *timeFormat, const PROPVARIANT *) override {
    // Only the default time format, null or GUID_NULL, is accepted; the start position is ignored.
    if (timeFormat && *timeFormat != GUID_NULL) return MF_E_UNSUPPORTED_TIME_FORMAT;
    std::shared_ptr<LivePlayback> playback;
    {
      std::lock_guard<std::mutex> g(m_lock);
      if (m_shutdown) return MF_E_SHUTDOWN;
      playback = m_playback;
    }
    // Before any topology, or after Close has cleared the playback, Start gives
    // MF_E_INVALIDREQUEST.
    if (!playback) return MF_E_INVALIDREQUEST;
    HRESULT hr = playback->Play();
    // Start returns S_OK even when Play fails; the Play result travels as the status of
    // MESessionStarted.
    m_queue->QueueEventParamVar(MESessionStarted, GUID_NULL, hr, nullptr);
    return S_OK;
  }

  HRESULT Close() override {
    std::shared_ptr<LivePlayback> playback;
    {
      std::lock_guard<std::mutex> g(m_lock);
      if (m_shutdown) return MF_E_SHUTDOWN;
      // A second Close returns S_OK without queuing another MESessionClosed.
      if (m_closed) return S_OK;
      m_closed = true;
      playback = std::exchange(m_playback, nullptr);
    }
    // Stopping the source is all a close waits for; the renderer's widget goes in Shutdown.
    if (playback) playback->Close();
    m_queue->QueueEventParamVar(MESessionClosed, GUID_NULL, S_OK, nullptr);
    return S_OK;
  }

  HRESULT Shutdown() override {
    std::shared_ptr<LivePlayback> playback;
    std::shared_ptr<VideoPresenter> presenter;
    {
      std::lock_guard<std::mutex> g(m_lock);
      // Repeated calls return S_OK; after the first, SetTopology, Start, Close and
      // GetDisplayControl return MF_E_SHUTDOWN.
      if (m_shutdown) return S_OK;
      m_shutdown = true;
      playback = std::exchange(m_playback, nullptr);
      presenter = std::exchange(m_presenter, nullptr);
      m_display = nullptr;
    }
    if (playback) playback->Close();
    if (presenter) presenter->Close();
    m_queue->Shutdown();
    return S_OK;
  }

  HRESULT GetDisplayControl(REFIID riid, void **ppv) {
    // The lock is held across QueryInterface, so Shutdown cannot clear m_display in the middle of
    // the call.
    std::lock_guard<std::mutex> g(m_lock);
    if (m_shutdown) return MF_E_SHUTDOWN;
    if (!m_display) return MF_E_NOT_AVAILABLE;
    return m_display->QueryInterface(riid, ppv);
  }

 private:
  std::mutex m_lock;  // guards the members below
  bool m_shutdown = false;
  bool m_closed = false;
  std::shared_ptr<LivePlayback> m_playback;
  std::shared_ptr<VideoPresenter> m_presenter;
  ComPtr<DisplayControl> m_display;
};

}  // namespace

HRESULT MFCreateTopology(IMFTopology **topology) {
  if (!topology) return E_POINTER;
  *topology = new Topology;
  return S_OK;
}

HRESULT MFCreateTopologyNode(MF_TOPOLOGY_TYPE type, IMFTopologyNode **node) {
  if (!node) return E_POINTER;
  *node = new TopologyNode(type);
  return S_OK;
}

HRESULT MFCreateVideoRendererActivate(HWND hwnd, IMFActivate **activate) {
  if (!activate) return E_POINTER;
  *activate = new RendererActivate(hwnd, true);
  return S_OK;
}

HRESULT MFCreateAudioRendererActivate(IMFActivate **activate) {
  if (!activate) return E_POINTER;
  *activate = new RendererActivate(nullptr, false);
  return S_OK;
}

HRESULT MFCreateMediaSession(Attributes *, IMFMediaSession **session) {
  if (!session) return E_POINTER;
  *session = new MediaSession;
  return S_OK;
}

// Only the video render service exists. The object must answer IID_IMFMediaSession, and the
// display control is there only after SetTopology has succeeded.
HRESULT MFGetService(IUnknown *object, REFGUID service, REFIID riid, void **ppv) {
  if (!object || !ppv) return E_POINTER;
  *ppv = nullptr;
  if (service != MR_VIDEO_RENDER_SERVICE) return MF_E_NOT_AVAILABLE;
  ComPtr<IMFMediaSession> s;
  if (FAILED(object->QueryInterface(IID_IMFMediaSession, reinterpret_cast<void **>(&s)))) return E_NOINTERFACE;
  return static_cast<MediaSession *>(s.Get())->GetDisplayControl(riid, ppv);
}

}  // namespace platform::media
