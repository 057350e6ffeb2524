#include "platform/audio/sessionvolume.h"

#include "platform/base/xconnect.h"

#include <pulse/pulseaudio.h>

#include <cmath>
#include <cstdio>
#include <map>
#include <mutex>
#include <vector>

namespace platform::audio {
namespace {

// Holds the main-loop lock unless the caller runs on the loop's own thread (callbacks), where
// the lock is already held and may not be taken again.
class LoopLock {
 public:
  explicit LoopLock(pa_threaded_mainloop *loop)
      : m_loop(loop), m_take(loop && !pa_threaded_mainloop_in_thread(loop)) {
    if (m_take) pa_threaded_mainloop_lock(m_loop);
  }
  ~LoopLock() {
    if (m_take) pa_threaded_mainloop_unlock(m_loop);
  }

 private:
  pa_threaded_mainloop *m_loop;
  bool m_take;
};

pa_volume_t ToPa(float level) {
  return pa_volume_t(std::lround(double(level) * PA_VOLUME_NORM));
}
float FromPa(pa_volume_t v) {
  float f = float(double(v) / PA_VOLUME_NORM);
  return f > 1.0f ? 1.0f : f;
}

class Session final : public IAudioSessionControl, public ISimpleAudioVolume {
 public:
  static Session *Instance() {
    static Session *s = new Session;  // lives for the process: streams and callbacks may outlast any owner
    return s;
  }

  // IUnknown (the three interfaces share one count; the object is never freed).
  HRESULT QueryInterface(REFIID riid, void **ppv) override {
    if (!ppv) return E_POINTER;
    if (riid == IID_IUnknown) *ppv = static_cast<IAudioSessionControl *>(this);
    else if (riid == IID_IAudioSessionControl) *ppv = static_cast<IAudioSessionControl *>(this);
    else if (riid == IID_ISimpleAudioVolume) *ppv = static_cast<ISimpleAudioVolume *>(this);
    else {
      *ppv = nullptr;
      return E_NOINTERFACE;
    }
    return S_OK;
  }
  ULONG AddRef() override { return 2; }
  ULONG Release() override { return 1; }

  bool Connect() {
    std::lock_guard<std::mutex> g(m_connectMutex);
    if (m_context && pa_context_get_state(m_context) == PA_CONTEXT_READY) return true;
    if (!m_loop) {
      m_loop = pa_threaded_mainloop_new();
      if (!m_loop || pa_threaded_mainloop_start(m_loop) < 0) return false;
    }
    LoopLock lock(m_loop);
    if (m_context) {
      pa_context_disconnect(m_context);
      pa_context_unref(m_context);
      m_context = nullptr;
    }
    pa_proplist *props = pa_proplist_new();
    pa_proplist_sets(props, PA_PROP_APPLICATION_NAME, "Vorlix");
    {
      // Reads the server address from the display, through the X authority.
      std::lock_guard<std::mutex> hold(platform::XAuthorityLock());
      m_context = pa_context_new_with_proplist(pa_threaded_mainloop_get_api(m_loop), "Vorlix", props);
    }
    pa_proplist_free(props);
    if (!m_context) return false;
    pa_context_set_state_callback(m_context, &Session::OnContextState, this);
    if (pa_context_connect(m_context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) return false;
    for (;;) {
      pa_context_state_t st = pa_context_get_state(m_context);
      if (st == PA_CONTEXT_READY) break;
      if (!PA_CONTEXT_IS_GOOD(st)) return false;
      pa_threaded_mainloop_wait(m_loop);
    }
    pa_context_set_subscribe_callback(m_context, &Session::OnSubscribe, this);
    pa_operation *op = pa_context_subscribe(m_context, PA_SUBSCRIPTION_MASK_SINK_INPUT, nullptr, nullptr);
    if (op) pa_operation_unref(op);
    return true;
  }

  bool Pulse(pa_threaded_mainloop **loop, pa_context **ctx) {
    if (!Connect()) return false;
    *loop = m_loop;
    *ctx = m_context;
    return true;
  }

  // IAudioSessionControl
  HRESULT RegisterAudioSessionNotification(IAudioSessionEvents *l) override {
    if (!l) return E_POINTER;
    std::lock_guard<std::mutex> g(m_mutex);
    for (auto &x : m_listeners)
      if (x.Get() == l) return S_OK;
    m_listeners.emplace_back(l);
    return S_OK;
  }
  HRESULT UnregisterAudioSessionNotification(IAudioSessionEvents *l) override {
    if (!l) return E_POINTER;
    ComPtr<IAudioSessionEvents> dropped;
    std::lock_guard<std::mutex> g(m_mutex);
    for (auto it = m_listeners.begin(); it != m_listeners.end(); ++it) {
      if (it->Get() == l) {
        dropped = std::move(*it);
        m_listeners.erase(it);
        return S_OK;
      }
    }
    return E_INVALIDARG;
  }

  // ISimpleAudioVolume
  HRESULT SetMasterVolume(float level, const GUID *ctx) override {
    if (!(level >= 0.0f && level <= 1.0f)) return E_INVALIDARG;
    Change(&level, nullptr, ctx, true);
    return S_OK;
  }
  HRESULT GetMasterVolume(float *p) override {
    if (!p) return E_POINTER;
    std::lock_guard<std::mutex> g(m_mutex);
    *p = m_level;
    return S_OK;
  }
  HRESULT SetMute(BOOL mute, const GUID *ctx) override {
    bool m = mute != FALSE;
    Change(nullptr, &m, ctx, true);
    return S_OK;
  }
  HRESULT GetMute(BOOL *p) override {
    if (!p) return E_POINTER;
    std::lock_guard<std::mutex> g(m_mutex);
    *p = m_mute ? TRUE : FALSE;
    return S_OK;
  }

  void Now(float *level, bool *mute) {
    std::lock_guard<std::mutex> g(m_mutex);
    *level = m_level;
    *mute = m_mute;
  }

  void RegisterStream(std::uint32_t idx, int channels, float level, bool mute) {
    float curLevel;
    bool curMute;
    {
      std::lock_guard<std::mutex> g(m_mutex);
      m_streams[idx] = {level, mute, channels};
      curLevel = m_level;
      curMute = m_mute;
    }
    // The stream may have been opened before a later change: bring it in line.
    if (curLevel != level || curMute != mute) Apply(idx, channels, curLevel, curMute);
  }
  void UnregisterStream(std::uint32_t idx) {
    std::lock_guard<std::mutex> g(m_mutex);
    m_streams.erase(idx);
  }

 private:
  struct Expected {
    float level;
    bool mute;
    int channels;
  };

  // Applies a new level and/or mute to the session and every stream, then tells the listeners.
  // The main loop stays locked from the new values to the commands that apply them, so no query
  // can be sent in between (its answer would show the old values as if someone changed them back).
  void Change(const float *level, const bool *mute, const GUID *ctx, bool own) {
    LoopLock loopLock(m_loop);
    std::vector<std::pair<std::uint32_t, int>> ids;
    float l;
    bool m;
    std::vector<ComPtr<IAudioSessionEvents>> listeners;
    {
      std::lock_guard<std::mutex> g(m_mutex);
      if (own) m_ownChanges++;
      if (level) m_level = *level;
      if (mute) m_mute = *mute;
      l = m_level;
      m = m_mute;
      for (auto &[id, e] : m_streams) {
        e.level = l;
        e.mute = m;
        ids.push_back({id, e.channels});
      }
      listeners = m_listeners;
    }
    for (auto [id, channels] : ids) Apply(id, channels, l, m);
    GUID context = ctx ? *ctx : GUID_NULL;
    for (auto &x : listeners) x->OnSimpleVolumeChanged(l, m ? TRUE : FALSE, &context);
  }

  void Apply(std::uint32_t idx, int channels, float level, bool mute) {
    if (!m_loop || !m_context) return;
    LoopLock lock(m_loop);
    if (pa_context_get_state(m_context) != PA_CONTEXT_READY) return;
    pa_cvolume cv;
    pa_cvolume_set(&cv, unsigned(channels), ToPa(level));
    pa_operation *op = pa_context_set_sink_input_volume(m_context, idx, &cv, nullptr, nullptr);
    if (op) pa_operation_unref(op);
    op = pa_context_set_sink_input_mute(m_context, idx, mute ? 1 : 0, nullptr, nullptr);
    if (op) pa_operation_unref(op);
  }

  static void OnContextState(pa_context *, void *self) {
    pa_threaded_mainloop_signal(static_cast<Session *>(self)->m_loop, 0);
  }

  // A query of one stream's volume, and how many of our own changes had been made when it was sent.
  struct Query {
    Session *session;
    unsigned ownChanges;
  };

  static void OnSubscribe(pa_context *c, pa_subscription_event_type_t t, uint32_t idx, void *self) {
    auto *s = static_cast<Session *>(self);
    if ((t & PA_SUBSCRIPTION_EVENT_FACILITY_MASK) != PA_SUBSCRIPTION_EVENT_SINK_INPUT) return;
    if ((t & PA_SUBSCRIPTION_EVENT_TYPE_MASK) != PA_SUBSCRIPTION_EVENT_CHANGE) return;
    auto *q = new Query{s, 0};
    {
      std::lock_guard<std::mutex> g(s->m_mutex);
      if (!s->m_streams.count(idx)) {
        delete q;
        return;
      }
      q->ownChanges = s->m_ownChanges;
    }
    pa_operation *op = pa_context_get_sink_input_info(c, idx, &Session::OnSinkInputInfo, q);
    if (op) pa_operation_unref(op);
    else delete q;
  }

  static void OnSinkInputInfo(pa_context *, const pa_sink_input_info *info, int eol, void *query) {
    auto *q = static_cast<Query *>(query);
    if (eol) {
      delete q;  // the last call for this query
      return;
    }
    if (!info) return;
    auto *s = q->session;
    const float level = FromPa(pa_cvolume_max(&info->volume));
    const bool mute = info->mute != 0;
    bool levelChanged, muteChanged;
    {
      std::lock_guard<std::mutex> g(s->m_mutex);
      // An answer to a query sent before one of our own changes shows the values before it.
      if (q->ownChanges != s->m_ownChanges) return;
      auto it = s->m_streams.find(info->index);
      if (it == s->m_streams.end()) return;
      // Within one step of the server's volume scale counts as what we set (rounding).
      levelChanged = std::fabs(it->second.level - level) > 1.5f / PA_VOLUME_NORM;
      muteChanged = it->second.mute != mute;
      if (!levelChanged && !muteChanged) return;  // our own change, echoed back
      it->second.level = level;
      it->second.mute = mute;
    }
    s->Change(levelChanged ? &level : nullptr, muteChanged ? &mute : nullptr, &GUID_NULL, false);
  }

  std::mutex m_connectMutex;
  pa_threaded_mainloop *m_loop = nullptr;
  pa_context *m_context = nullptr;
  std::mutex m_mutex;  // guards what follows; never held while calling into PulseAudio or listeners
  float m_level = 1.0f;
  bool m_mute = false;
  std::map<std::uint32_t, Expected> m_streams;
  unsigned m_ownChanges = 0;  // count of changes the program made
  std::vector<ComPtr<IAudioSessionEvents>> m_listeners;
};

}  // namespace

HRESULT GetProcessAudioSession(IAudioSessionControl **control, ISimpleAudioVolume **volume) {
  Session *s = Session::Instance();
  if (!s->Connect()) return AUDCLNT_E_SERVICE_NOT_RUNNING;
  if (control) *control = s;
  if (volume) *volume = s;
  return S_OK;
}

bool SessionPulse(pa_threaded_mainloop **loop, pa_context **context) {
  return Session::Instance()->Pulse(loop, context);
}

void SessionVolumeNow(float *level, bool *mute) { Session::Instance()->Now(level, mute); }

void RegisterSessionStream(std::uint32_t sinkInput, int channels, float level, bool mute) {
  Session::Instance()->RegisterStream(sinkInput, channels, level, mute);
}

void UnregisterSessionStream(std::uint32_t sinkInput) { Session::Instance()->UnregisterStream(sinkInput); }

}  // namespace platform::audio
