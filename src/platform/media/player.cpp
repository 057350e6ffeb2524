// The media player core: items, commands, state and the ordered delivery of events on the
// user-interface thread. Playback itself is FilePlayback or LivePlayback.
#include "platform/media/fileplayback.h"
#include "platform/media/liveplayback.h"
#include "platform/media/mfplay.h"

#include <QCoreApplication>
#include <QObject>
#include <QPointer>

extern "C" {
#include <libavformat/avformat.h>
}

#include <algorithm>
#include <deque>
#include <mutex>
#include <thread>

namespace platform::media {
namespace {

class Player;

// An item is either a file reached by URL (url/path/info set by a probe) or a live media source
// object (source set). Most getters branch on whether source is null.
class MediaItem final : public RefCounted<IMFPMediaItem> {
 public:
  HRESULT QueryInterface(REFIID riid, void **ppv) override {
    if (!ppv) return E_POINTER;
    if (riid == IID_IUnknown || riid == IID_IMFPMediaItem) {
      AddRef();
      *ppv = static_cast<IMFPMediaItem *>(this);
      return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  HRESULT GetMediaPlayer(IMFPMediaPlayer **pp) override;
  HRESULT GetURL(QString *url) override {
    if (!url) return E_POINTER;
    // An item made from an object has no URL.
    if (source) return MF_E_NOT_FOUND;
    *url = this->url;
    return S_OK;
  }
  HRESULT GetObject(IUnknown **pp) override {
    if (!pp) return E_POINTER;
    if (!source) return MF_E_NOT_FOUND;
    *pp = source.Get();
    (*pp)->AddRef();
    return S_OK;
  }
  HRESULT GetUserData(std::uintptr_t *p) override {
    if (!p) return E_POINTER;
    *p = userData;
    return S_OK;
  }
  HRESULT HasVideo(BOOL *has, BOOL *selected) override {
    if (has) *has = info.hasVideo;
    // Every stream type present is reported as selected too.
    if (selected) *selected = info.hasVideo;
    return S_OK;
  }
  HRESULT HasAudio(BOOL *has, BOOL *selected) override {
    if (has) *has = info.hasAudio;
    if (selected) *selected = info.hasAudio;
    return S_OK;
  }
  HRESULT GetCharacteristics(DWORD *p) override {
    if (!p) return E_POINTER;
    *p = source ? (MFP_MEDIAITEM_IS_LIVE | MFP_MEDIAITEM_CAN_PAUSE)
                : (MFP_MEDIAITEM_CAN_SEEK | MFP_MEDIAITEM_CAN_PAUSE);
    return S_OK;
  }
  HRESULT GetDuration(REFGUID type, PROPVARIANT *pv) override {
    if (!pv) return E_POINTER;
    if (!(type == MFP_POSITIONTYPE_100NS)) return MF_E_UNSUPPORTED_TIME_FORMAT;
    PropVariantInit(pv);
    // A live source has no duration: pv is left empty, yet the call succeeds.
    if (source) return S_OK;
    pv->vt = VT_I8;
    pv->hVal = info.duration100ns;
    return S_OK;
  }

  HRESULT GetNumberOfStreams(DWORD *count) override {
    if (!count) return E_POINTER;
    *count = DWORD(info.streamFrameRates.size());
    return S_OK;
  }
  HRESULT GetStreamAttribute(DWORD index, REFGUID key, PROPVARIANT *pv) override {
    if (!pv) return E_POINTER;
    PropVariantInit(pv);
    if (index >= info.streamFrameRates.size()) return MF_E_INVALIDSTREAMNUMBER;
    // Only the frame rate is available. A 0 entry marks a stream whose rate was not found, such as
    // a non-video stream.
    if (!(key == MF_MT_FRAME_RATE) || info.streamFrameRates[index] == 0) return MF_E_ATTRIBUTENOTFOUND;
    pv->vt = VT_UI8;
    pv->uhVal = info.streamFrameRates[index];
    return S_OK;
  }

  // opened is already null once SetMediaItem has handed the container to playback. Otherwise the
  // probe's container is closed here.
  ~MediaItem() override { avformat_close_input(&opened); }

  // Once this is null, GetMediaPlayer answers MF_E_SHUTDOWN.
  Player *player = nullptr;  // cleared when the player shuts down
  QString url, path;
  ComPtr<IMFMediaSource> source;
  std::uintptr_t userData = 0;
  // Written by the probing thread before the created event is queued; read on the UI thread after.
  FileInfo info;
  AVFormatContext *opened = nullptr;  // the container the probe opened, until playback takes it
  std::atomic<bool> cancel{false};    // the probe's (and the opened container's) interrupt flag
};

struct PendingEvent {
  MFP_EVENT_TYPE type;
  HRESULT hr = S_OK;
  ComPtr<MediaItem> item;
  float rate = 1.0f;
  // Applied to the player's state just before the event is delivered (engine events).
  bool setState = false;
  MFP_MEDIAPLAYER_STATE newState = MFP_MEDIAPLAYER_STATE_EMPTY;
};

// Commands run on the user-interface thread. Their outcomes reach the callback only as queued
// events, and playback threads reach it only through m_ctx.
class Player final : public RefCounted<IMFPMediaPlayer> {
 public:
  // m_ctx is created on the constructing thread, so the lambdas queued on it run on that thread's
  // event loop.
  Player(IMFPMediaPlayerCallback *cb, std::shared_ptr<VideoPresenter> presenter)
      : m_cb(cb), m_presenter(std::move(presenter)), m_ctx(new QObject) {}
  ~Player() override { Shutdown(); }

  HRESULT QueryInterface(REFIID riid, void **ppv) override {
    if (!ppv) return E_POINTER;
    if (riid == IID_IUnknown || riid == IID_IMFPMediaPlayer) {
      AddRef();
      *ppv = static_cast<IMFPMediaPlayer *>(this);
      return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
  }

  // The call itself always succeeds. The engine's result travels in the event's hr, and the state
  // changes only when that result succeeded. FilePlayback::Play reports no result.
  HRESULT Play() override {
    if (m_state == MFP_MEDIAPLAYER_STATE_SHUTDOWN) return MF_E_SHUTDOWN;
    if (!m_item) return MF_E_INVALIDREQUEST;
    HRESULT hr = S_OK;
    if (m_file) m_file->Play();
    else if (m_live) hr = m_live->Play();
    if (SUCCEEDED(hr)) m_state = MFP_MEDIAPLAYER_STATE_PLAYING;
    Post({MFP_EVENT_TYPE_PLAY, hr, m_item});
    return S_OK;
  }
  HRESULT Pause() override {
    if (m_state == MFP_MEDIAPLAYER_STATE_SHUTDOWN) return MF_E_SHUTDOWN;
    if (!m_item) return MF_E_INVALIDREQUEST;
    HRESULT hr = S_OK;
    if (m_file) m_file->Pause();
    else if (m_live) hr = m_live->Pause();
    if (SUCCEEDED(hr)) m_state = MFP_MEDIAPLAYER_STATE_PAUSED;
    Post({MFP_EVENT_TYPE_PAUSE, hr, m_item});
    return S_OK;
  }
  HRESULT Stop() override {
    if (m_state == MFP_MEDIAPLAYER_STATE_SHUTDOWN) return MF_E_SHUTDOWN;
    if (!m_item) return MF_E_INVALIDREQUEST;
    HRESULT hr = S_OK;
    // A file has no stopped mode of its own: stopping is a pause plus a seek to the start.
    if (m_file) {
      m_file->Pause();
      m_file->Seek(0);
    } else if (m_live) {
      hr = m_live->Stop();
    }
    if (SUCCEEDED(hr)) m_state = MFP_MEDIAPLAYER_STATE_STOPPED;
    Post({MFP_EVENT_TYPE_STOP, hr, m_item});
    return S_OK;
  }
  HRESULT SetPosition(REFGUID type, const PROPVARIANT *pv) override {
    if (m_state == MFP_MEDIAPLAYER_STATE_SHUTDOWN) return MF_E_SHUTDOWN;
    if (!pv) return E_POINTER;
    if (!(type == MFP_POSITIONTYPE_100NS)) return MF_E_UNSUPPORTED_TIME_FORMAT;
    if (pv->vt != VT_I8) return E_INVALIDARG;
    if (!m_item) return MF_E_INVALIDREQUEST;
    if (!m_file) return MF_E_INVALIDREQUEST;  // a live item cannot seek
    LONGLONG pos = pv->hVal;
    if (pos < 0) return E_INVALIDARG;
    // Positions past a known duration are clamped. For example, a duration of 50,000,000 (5 s) and
    // a request of 60,000,000 seeks to 50,000,000. An unknown duration (0) leaves pos unchanged.
    if (m_item->info.duration100ns > 0 && pos > m_item->info.duration100ns) pos = m_item->info.duration100ns;
    m_file->Seek(pos);
    Post({MFP_EVENT_TYPE_POSITION_SET, S_OK, m_item});
    return S_OK;
  }
  HRESULT GetPosition(REFGUID type, PROPVARIANT *pv) override {
    if (m_state == MFP_MEDIAPLAYER_STATE_SHUTDOWN) return MF_E_SHUTDOWN;
    if (!pv) return E_POINTER;
    if (!(type == MFP_POSITIONTYPE_100NS)) return MF_E_UNSUPPORTED_TIME_FORMAT;
    if (!m_item) return MF_E_INVALIDREQUEST;
    PropVariantInit(pv);
    pv->vt = VT_I8;
    // A live position is its last sample's time, floored at 0. With neither engine it reads 0.
    pv->hVal = m_file ? m_file->Position() : (m_live ? std::max<LONGLONG>(0, m_live->LastSampleTime()) : 0);
    return S_OK;
  }
  HRESULT GetDuration(REFGUID type, PROPVARIANT *pv) override {
    if (m_state == MFP_MEDIAPLAYER_STATE_SHUTDOWN) return MF_E_SHUTDOWN;
    if (!m_item) return MF_E_INVALIDREQUEST;
    if (m_item->source) {
      if (pv) PropVariantInit(pv);
      return MF_E_NO_DURATION;
    }
    return m_item->GetDuration(type, pv);
  }
  HRESULT SetRate(float rate) override {
    if (m_state == MFP_MEDIAPLAYER_STATE_SHUTDOWN) return MF_E_SHUTDOWN;
    // The negated range test also rejects NaN.
    if (!(rate >= 0.125f && rate <= 8.0f)) return MF_E_UNSUPPORTED_RATE;
    if (m_item && m_item->source && rate != 1.0f) return MF_E_UNSUPPORTED_RATE;
    // The rate is kept even with no engine and is applied by SetMediaItem when the next file
    // opens.
    m_rate = rate;
    if (m_file) m_file->SetRate(rate);
    PendingEvent ev{MFP_EVENT_TYPE_RATE_SET, S_OK, m_item};
    ev.rate = rate;
    Post(ev);
    return S_OK;
  }
  HRESULT GetRate(float *p) override {
    if (!p) return E_POINTER;
    *p = m_rate;
    return S_OK;
  }
  HRESULT GetSupportedRates(BOOL forward, float *slowest, float *fastest) override {
    if (!forward) return MF_E_UNSUPPORTED_RATE;
    // A live item's range is exactly 1.0. A file's, or no item's, is 0.125 to 8.
    const bool live = m_item && m_item->source;
    if (slowest) *slowest = live ? 1.0f : 0.125f;
    if (fastest) *fastest = live ? 1.0f : 8.0f;
    return S_OK;
  }
  HRESULT GetState(MFP_MEDIAPLAYER_STATE *p) override {
    if (!p) return E_POINTER;
    *p = m_state;
    return S_OK;
  }

  HRESULT CreateMediaItemFromURL(const QString &url, BOOL sync, std::uintptr_t userData,
                                 IMFPMediaItem **pp) override {
    if (m_state == MFP_MEDIAPLAYER_STATE_SHUTDOWN) return MF_E_SHUTDOWN;
    if (sync && !pp) return E_POINTER;
    auto item = ComPtr<MediaItem>::Adopt(new MediaItem);
    item->player = this;
    item->url = url;
    item->userData = userData;
    // A synchronous create probes on the calling thread, and Created returns the item or the error
    // directly, with no event.
    if (sync) return Created(item, ProbeMediaFile(url, &item->path, &item->info), sync, pp);
    // Reading the file may take long or stall (a network mount, a file being written): the probe
    // runs on a thread of its own, and its created event keeps its place among the events of the
    // commands that follow. The container it opens is kept for playback, so the file is not read
    // again on this thread when the item is set. Shutdown cancels a probe under way.
    auto slot = Reserve();
    // m_probing holds the item so Shutdown can set its cancel flag.
    m_probing.push_back(item);
    // The thread captures the shared Alive, not just the player, so the flag and mutex outlive the
    // Player if it is destroyed first.
    std::thread([self = this, alive = m_alive, item, slot] {
      QString path;
      FileInfo info;
      AVFormatContext *opened = nullptr;
      const HRESULT hr = ProbeMediaFile(item->url, &path, &info, &opened, &item->cancel);
      item->path = path;
      item->info = info;
      item->opened = opened;
      // Shutdown clears alive under this same mutex, so a result is queued only while m_ctx still
      // exists, or not at all.
      std::lock_guard<std::mutex> g(alive->mutex);
      if (!alive->alive) return;  // shut down meanwhile: the item goes with this thread
      // This reference keeps the Player alive until Probed has run on the UI thread.
      ComPtr<Player> keep(self);
      QMetaObject::invokeMethod(
          self->m_ctx, [keep, item, slot, hr] { keep->Probed(item, slot, hr); }, Qt::QueuedConnection);
    }).detach();
    return S_OK;
  }

  HRESULT CreateMediaItemFromObject(IUnknown *obj, BOOL sync, std::uintptr_t userData,
                                    IMFPMediaItem **pp) override {
    if (m_state == MFP_MEDIAPLAYER_STATE_SHUTDOWN) return MF_E_SHUTDOWN;
    if (!obj) return E_POINTER;
    if (sync && !pp) return E_POINTER;
    auto item = ComPtr<MediaItem>::Adopt(new MediaItem);
    item->player = this;
    item->userData = userData;
    HRESULT hr = obj->QueryInterface(IID_IMFMediaSource, reinterpret_cast<void **>(&item->source));
    // An object that is not a media source fails with MF_E_UNSUPPORTED_BYTESTREAM_TYPE, reported
    // like any other create failure.
    if (FAILED(hr)) hr = MF_E_UNSUPPORTED_BYTESTREAM_TYPE;
    if (SUCCEEDED(hr)) {
      ComPtr<PresentationDescriptor> pd;
      hr = item->source->CreatePresentationDescriptor(&pd);
      if (SUCCEEDED(hr)) {
        DWORD n = 0;
        pd->GetStreamDescriptorCount(&n);
        for (DWORD i = 0; i < n; ++i) {
          ComPtr<StreamDescriptor> sd;
          ComPtr<MediaTypeHandler> handler;
          BOOL sel = FALSE;
          GUID major = GUID_NULL;
          UINT64 rate = 0;
          if (SUCCEEDED(pd->GetStreamDescriptorByIndex(i, &sel, &sd)) && SUCCEEDED(sd->GetMediaTypeHandler(&handler)) &&
              SUCCEEDED(handler->GetMajorType(&major))) {
            if (major == MFMediaType_Video) item->info.hasVideo = true;
            if (major == MFMediaType_Audio) item->info.hasAudio = true;
            // The stream's type: the current one, else the first it offers.
            ComPtr<MediaType> type;
            if (FAILED(handler->GetCurrentMediaType(&type))) handler->GetMediaTypeByIndex(0, &type);
            if (major == MFMediaType_Video && type) rate = GetAttributeUINT64(type.Get(), MF_MT_FRAME_RATE, 0);
          }
          // One entry is pushed per stream descriptor even when reading it failed, so entry i
          // stays stream i. A failed or non-video stream gets 0.
          item->info.streamFrameRates.push_back(rate);
        }
      }
    }
    return Created(item, hr, sync, pp);
  }

  HRESULT SetMediaItem(IMFPMediaItem *pItem) override {
    if (m_state == MFP_MEDIAPLAYER_STATE_SHUTDOWN) return MF_E_SHUTDOWN;
    if (!pItem) return E_POINTER;
    auto *item = dynamic_cast<MediaItem *>(pItem);
    // Only items made by this same player are accepted. Items from another player, or after
    // Shutdown, are rejected.
    if (!item || item->player != this) return E_INVALIDARG;
    // The previous engine is closed before the new item is taken.
    CloseEngines();
    m_item = item;
    HRESULT hr = S_OK;
    auto alive = m_alive;
    Player *self = this;
    // failed is invoked on playback threads. The Alive check under its mutex stops posting after
    // Shutdown.
    auto failed = [self, alive](HRESULT e) {
      std::lock_guard<std::mutex> g(alive->mutex);
      if (alive->alive) self->PostFromEngine({MFP_EVENT_TYPE_ERROR, e, nullptr});
    };
    if (item->source) {
      hr = LivePlayback::Create(item->source.Get(), m_presenter, failed, &m_live);
    } else {
      FilePlayback::Callbacks cbs;
      // keep ties the ended event to the item it came from, so Deliver can drop it if another item
      // has been set since.
      ComPtr<MediaItem> keep(item);
      cbs.ended = [self, alive, keep] {
        std::lock_guard<std::mutex> g(alive->mutex);
        if (!alive->alive) return;
        PendingEvent ev{MFP_EVENT_TYPE_PLAYBACK_ENDED, S_OK, keep};
        ev.setState = true;
        ev.newState = MFP_MEDIAPLAYER_STATE_STOPPED;
        self->PostFromEngine(ev);
      };
      cbs.failed = failed;
      // std::exchange hands the probe's container to Open and clears the item's pointer, so
      // ~MediaItem does not also close it.
      hr = FilePlayback::Open(item->path, m_presenter, cbs, &m_file, std::exchange(item->opened, nullptr));
      if (SUCCEEDED(hr)) {
        // Rate, volume and mute set before the item existed take effect on the new engine.
        if (m_rate != 1.0f) m_file->SetRate(m_rate);
        m_file->SetVolume(m_volume, m_mute);
      }
    }
    // On failure the player holds no item, yet the event still names the item that failed.
    if (FAILED(hr)) {
      m_item = nullptr;
      m_state = MFP_MEDIAPLAYER_STATE_EMPTY;
    } else {
      m_state = MFP_MEDIAPLAYER_STATE_STOPPED;
    }
    Post({MFP_EVENT_TYPE_MEDIAITEM_SET, hr, ComPtr<MediaItem>(item)});
    return S_OK;
  }

  HRESULT ClearMediaItem() override {
    if (m_state == MFP_MEDIAPLAYER_STATE_SHUTDOWN) return MF_E_SHUTDOWN;
    // The item is taken before clearing so the cleared event names it. It is null if there was
    // none.
    auto item = m_item;
    CloseEngines();
    m_item = nullptr;
    m_state = MFP_MEDIAPLAYER_STATE_EMPTY;
    Post({MFP_EVENT_TYPE_MEDIAITEM_CLEARED, S_OK, item});
    return S_OK;
  }

  HRESULT GetMediaItem(IMFPMediaItem **pp) override {
    if (!pp) return E_POINTER;
    if (m_state == MFP_MEDIAPLAYER_STATE_SHUTDOWN) return MF_E_SHUTDOWN;
    if (!m_item) return MF_E_NOT_FOUND;
    *pp = m_item.Get();
    (*pp)->AddRef();
    return S_OK;
  }

  HRESULT GetVolume(float *p) override {
    if (!p) return E_POINTER;
    *p = m_volume;
    return S_OK;
  }
  HRESULT SetVolume(float v) override {
    // As with the rate, the negated test also rejects NaN.
    if (!(v >= 0.0f && v <= 1.0f)) return E_INVALIDARG;
    m_volume = v;
    if (m_file) m_file->SetVolume(m_volume, m_mute);
    return S_OK;
  }
  HRESULT GetMute(BOOL *p) override {
    if (!p) return E_POINTER;
    *p = m_mute ? TRUE : FALSE;
    return S_OK;
  }
  HRESULT SetMute(BOOL mute) override {
    m_mute = mute != FALSE;
    if (m_file) m_file->SetVolume(m_volume, m_mute);
    return S_OK;
  }

  HRESULT GetNativeVideoSize(SIZE *video, SIZE *ar) override {
    if (m_state == MFP_MEDIAPLAYER_STATE_SHUTDOWN) return MF_E_SHUTDOWN;
    if (!m_item) return MF_E_INVALIDREQUEST;
    SIZE v{}, a{};
    if (m_live) {
      v = a = m_live->VideoSize();
    } else {
      v = m_item->info.videoSize;
      a = m_item->info.aspectSize;
    }
    if (video) *video = v;
    if (ar) *ar = a;
    return S_OK;
  }

  HRESULT UpdateVideo() override {
    if (m_state == MFP_MEDIAPLAYER_STATE_SHUTDOWN) return MF_E_SHUTDOWN;
    // A file's picture is converted anew when the area grew or shrank (paused, no next frame
    // would do it); a live source sends its next sample soon enough.
    if (m_file)
      m_file->Redraw();
    else if (m_presenter)
      m_presenter->Update();
    return S_OK;
  }

  HRESULT Shutdown() override {
    if (m_state == MFP_MEDIAPLAYER_STATE_SHUTDOWN) return MF_E_SHUTDOWN;
    {
      std::lock_guard<std::mutex> g(m_alive->mutex);
      m_alive->alive = false;
    }
    // A running probe sees its interrupt flag. Its thread still finishes and then drops the item,
    // since alive is now false.
    for (auto &item : m_probing) item->cancel = true;
    m_probing.clear();
    // Events not yet delivered are discarded, including reserved places still waiting for a probe.
    m_queue.clear();
    CloseEngines();
    // Only the current item is detached. Other items this player made keep a pointer to it.
    if (m_item) m_item->player = nullptr;
    m_item = nullptr;
    m_state = MFP_MEDIAPLAYER_STATE_SHUTDOWN;
    m_cb = nullptr;
    if (m_presenter) m_presenter->Close();
    // The context is deleted later, and m_ctx is nulled now so Post and SchedulePump stop at once.
    if (m_ctx) m_ctx->deleteLater();
    m_ctx = nullptr;
    return S_OK;
  }

  // MediaItem::GetMediaPlayer uses this accessor.
  IMFPMediaPlayer *Self() { return this; }

 private:
  struct Alive {
    std::mutex mutex;
    bool alive = true;
  };

  // Synchronous creates return failure to the caller. Asynchronous ones always succeed here and
  // post the created event, whose item is null on failure.
  HRESULT Created(const ComPtr<MediaItem> &item, HRESULT hr, BOOL sync, IMFPMediaItem **pp) {
    if (sync) {
      if (FAILED(hr)) return hr;
      *pp = item.Get();
      (*pp)->AddRef();
      return S_OK;
    }
    Post({MFP_EVENT_TYPE_MEDIAITEM_CREATED, hr, SUCCEEDED(hr) ? item : nullptr});
    return S_OK;
  }

  // m_live is shared, so Close is called explicitly rather than relying on the reset to destroy
  // it.
  void CloseEngines() {
    m_file.reset();
    if (m_live) m_live->Close();
    m_live.reset();
  }

  // Events wait in m_queue (UI thread only) in the order of the commands that caused them. A
  // command whose outcome comes later (an asynchronous create) reserves its place at once; the
  // events behind it wait until that place is filled. One event is delivered per turn of the
  // event loop, never from inside a command call.
  struct Slot {
    bool ready = false;
    PendingEvent ev{MFP_EVENT_TYPE_ERROR, S_OK, nullptr};
  };

  // User-interface thread: queues the event behind everything already queued.
  void Post(PendingEvent ev) {
    // After Shutdown nothing more is queued.
    if (!m_ctx) return;  // shut down
    auto slot = std::make_shared<Slot>();
    slot->ready = true;
    slot->ev = std::move(ev);
    m_queue.push_back(std::move(slot));
    SchedulePump();
  }
  std::shared_ptr<Slot> Reserve() {
    // The placeholder is not ready, so Pump stops at it. No pump is scheduled, since Probed
    // schedules one when it fills the place.
    auto slot = std::make_shared<Slot>();
    m_queue.push_back(slot);
    return slot;
  }
  // User-interface thread: a probe has ended; its created event takes the place it reserved.
  void Probed(const ComPtr<MediaItem> &item, const std::shared_ptr<Slot> &slot, HRESULT hr) {
    // After Shutdown m_probing is already empty and the slot is no longer queued, so nothing is
    // filled.
    m_probing.erase(std::remove(m_probing.begin(), m_probing.end(), item), m_probing.end());
    if (m_state == MFP_MEDIAPLAYER_STATE_SHUTDOWN) return;
    slot->ev = {MFP_EVENT_TYPE_MEDIAITEM_CREATED, hr, SUCCEEDED(hr) ? item : nullptr};
    slot->ready = true;
    SchedulePump();
  }
  void SchedulePump() {
    // At most one pump is queued at a time.
    if (m_pumpScheduled || !m_ctx) return;
    m_pumpScheduled = true;
    // The reference keeps the Player alive until the queued Pump runs.
    ComPtr<Player> self(this);
    QMetaObject::invokeMethod(m_ctx, [self] { self->Pump(); }, Qt::QueuedConnection);
  }
  void Pump() {
    m_pumpScheduled = false;
    // An unfilled reservation at the front stalls the queue. For example, an asynchronous create
    // followed by Play holds the play event until the probe's created event is delivered first.
    if (m_queue.empty() || !m_queue.front()->ready) return;
    const std::shared_ptr<Slot> slot = m_queue.front();
    // The slot is popped before delivery, because the callback may issue commands or shut down
    // while Deliver runs.
    m_queue.pop_front();
    Deliver(slot->ev);
    // The next event waits for another turn of the loop, so one event is delivered per turn.
    if (!m_queue.empty() && m_queue.front()->ready) SchedulePump();
  }
  // Playback threads, with m_alive->mutex held (so the context cannot go away meanwhile).
  void PostFromEngine(PendingEvent ev) {
    ComPtr<Player> self(this);
    // The event hops to the UI thread and joins the queue there, behind whatever was queued before
    // it arrived.
    QMetaObject::invokeMethod(m_ctx, [self, ev] { self->Post(ev); }, Qt::QueuedConnection);
  }

  void Deliver(const PendingEvent &ev) {
    // Events still waiting when the player shuts down are dropped.
    if (m_state == MFP_MEDIAPLAYER_STATE_SHUTDOWN || !m_cb) return;
    // An engine event about an item that has been replaced meanwhile is stale.
    if (ev.setState) {
      if (ev.item.Get() != m_item.Get()) return;
      // The new state takes effect before the header's eState is filled.
      m_state = ev.newState;
    }
    if (ev.type == MFP_EVENT_TYPE_RATE_SET) {
      MFP_RATE_SET_EVENT e;
      Fill(e.header, ev);
      e.pMediaItem = ev.item.Get();
      e.flRate = ev.rate;
      Call(&e.header);
    } else if (ev.type == MFP_EVENT_TYPE_MEDIAITEM_CREATED) {
      MFP_MEDIAITEM_CREATED_EVENT e;
      Fill(e.header, ev);
      e.pMediaItem = ev.item.Get();
      // A failed create carries no item and user data 0.
      e.dwUserData = ev.item ? ev.item->userData : 0;
      Call(&e.header);
    } else if (ev.type == MFP_EVENT_TYPE_ERROR) {
      MFP_ERROR_EVENT e;
      Fill(e.header, ev);
      Call(&e.header);
    } else {
      MFP_ITEM_EVENT e;
      Fill(e.header, ev);
      e.pMediaItem = ev.item.Get();
      Call(&e.header);
    }
  }
  void Fill(MFP_EVENT_HEADER &h, const PendingEvent &ev) {
    h.eEventType = ev.type;
    h.hrEvent = ev.hr;
    h.pMediaPlayer = this;
    // eState is the state at delivery time, not the state when the event was posted.
    h.eState = m_state;
  }
  void Call(MFP_EVENT_HEADER *h) {
    ComPtr<IMFPMediaPlayerCallback> cb = m_cb;  // the callback may shut the player down
    if (cb) cb->OnMediaPlayerEvent(h);
  }

  ComPtr<IMFPMediaPlayerCallback> m_cb;
  std::shared_ptr<VideoPresenter> m_presenter;
  // The QPointer becomes null if the context object is deleted.
  QPointer<QObject> m_ctx;
  std::shared_ptr<Alive> m_alive = std::make_shared<Alive>();
  MFP_MEDIAPLAYER_STATE m_state = MFP_MEDIAPLAYER_STATE_EMPTY;
  ComPtr<MediaItem> m_item;
  std::deque<std::shared_ptr<Slot>> m_queue;  // UI thread
  bool m_pumpScheduled = false;
  std::vector<ComPtr<MediaItem>> m_probing;  // items whose probe runs; UI thread
  std::unique_ptr<FilePlayback> m_file;
  std::shared_ptr<LivePlayback> m_live;
  float m_rate = 1.0f;
  float m_volume = 1.0f;
  bool m_mute = false;
};

HRESULT MediaItem::GetMediaPlayer(IMFPMediaPlayer **pp) {
  if (!pp) return E_POINTER;
  // The player pointer is null once the player has shut down.
  if (!player) return MF_E_SHUTDOWN;
  *pp = player->Self();
  (*pp)->AddRef();
  return S_OK;
}

}  // namespace

HRESULT CreateMediaPlayerCore(IMFPMediaPlayerCallback *callback, std::shared_ptr<VideoPresenter> presenter,
                              IMFPMediaPlayer **ppMediaPlayer) {
  if (!ppMediaPlayer) return E_POINTER;
  // Events are delivered through the application's event loop, so without a QCoreApplication the
  // player cannot work.
  if (!QCoreApplication::instance()) return MF_E_NOT_INITIALIZED;
  *ppMediaPlayer = new (std::nothrow) Player(callback, std::move(presenter));
  return *ppMediaPlayer ? S_OK : E_OUTOFMEMORY;
}

}  // namespace platform::media
