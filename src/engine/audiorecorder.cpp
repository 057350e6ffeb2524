/*
 * Captures system audio and a microphone for a recording and delivers 16-bit PCM through one
 * output queue. Init resolves each chosen endpoint and opens a shared-mode audio client whose
 * float mix format is rewritten to 16-bit PCM. It also picks the output format from the options or
 * from the sources' formats. Start then launches, for each source, a capture thread (plus a
 * silence-playing thread for loopback) and a resampler thread when that source's format differs
 * from the output, and finally a mixer when both sources run. Threads pass audio only through
 * CSampleQueue objects, and Stop ends them through their stop events, the mixer first.
 */
#include "engine/audiorecorder.h"

#include "app/vorlixapp.h"
#include "engine/timerresolution.h"
#include "platform/base/resstrings.h"

#include <QDebug>
#include "platform/base/logging.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <string>

using platform::ComPtr;
namespace pa = platform::audio;

namespace {

VORLIX_LOGGING_CATEGORY(lcAudio, "vorlix.audiorecorder")

constexpr UINT IDS_NO_DEFAULT_MICROPHONE = 35815;
constexpr UINT IDS_NO_DEFAULT_SYSTEM_AUDIO = 35816;

// Bytes of 100 ms of a format (unsigned 32-bit arithmetic).
UINT32 ChunkBytes(const WAVEFORMATEX &wfx) { return UINT32(wfx.nBlockAlign) * wfx.nSamplesPerSec * 100 / 1000; }

// Events cannot fail to be made here except for lack of memory.
HRESULT MakeEvent(std::unique_ptr<platform::Event> &ev) {
  ev.reset(new (std::nothrow) platform::Event(false, false));
  // A nothrow new yields null when memory runs out, and that null becomes an out-of-memory HRESULT
  // instead of an exception.
  return ev ? S_OK : HRESULT_FROM_WIN32(ERROR_NOT_ENOUGH_MEMORY);
}

}  // namespace

CAudioRecorder::CAudioRecorder() = default;

CAudioRecorder::~CAudioRecorder() { Stop(); }

// Without a holder the error is dropped; otherwise the holder receives hr together with a text
// naming the method and the number the caller passed.
void CAudioRecorder::Report(HRESULT hr, const char *method, int line) {
  if (!m_pErrors) return;
  const std::string where =
      std::string("in CAudioRecorder::") + method + ", audiorecorder on line " + std::to_string(line);
  m_pErrors->SetErrorHr(hr, where.c_str());
}

void CAudioRecorder::Notify() {
  if (m_pErrors) m_pErrors->NotifyOwner();
}

// A negative or too-large stored index gives an empty id, which GetDeviceById treats as the flow's
// default endpoint. For example, index 2 with a two-entry list falls back to the default.
QString CAudioRecorder::ChosenEndpointId(BOOL bSystem) {
  const auto &list = bSystem ? theApp.m_arrLoopbackDevices : theApp.m_arrMicrophoneDevices;
  const int index = bSystem ? theApp.m_nLoopbackId : theApp.m_nMicrophoneId;
  if (index >= 0 && std::size_t(index) < list.size()) return list[std::size_t(index)].strId;
  return QString();
}

BOOL CAudioRecorder::Init() {
  m_strInitError.clear();
  // Only a text this call stores is taken back out of the holder.
  const bool holderWasEmpty = !m_pErrors || !m_pErrors->HasError();
  // Every failure path runs through this lambda. Stop closes any client already opened, such as
  // the loopback client when the microphone then fails. Only an error text that appeared during
  // this call is moved into m_strInitError and cleared from the holder, so an earlier error stays
  // where it was.
  auto fail = [&]() -> BOOL {
    Stop();
    if (m_pErrors && holderWasEmpty && m_pErrors->HasError()) {
      m_strInitError = m_pErrors->GetError();
      m_pErrors->SetError(nullptr);
      qCWarning(lcAudio).noquote() << "recording without sound:" << m_strInitError;
    }
    return FALSE;
  };

  // A stored rate or channel count of 0 means automatic, and the largest value among the opened
  // sources wins. Example: loopback at 48000 Hz stereo and a microphone at 44100 Hz mono give rate
  // 48000 and 2 channels.
  UINT rate = theApp.m_nAudioSampleRate;
  UINT channels = theApp.m_nAudioChannels;
  const DWORD flags = theApp.m_nFlags;
  if ((flags & OPT_SYSTEMAUDIO) && !theApp.m_arrLoopbackDevices.empty()) {
    if (FAILED(InitAudioCapture(m_loopback, TRUE))) return fail();
    if (theApp.m_nAudioSampleRate == 0) rate = std::max<UINT>(rate, m_loopback.wfx.nSamplesPerSec);
    if (theApp.m_nAudioChannels == 0) channels = std::max<UINT>(channels, m_loopback.wfx.nChannels);
  }
  if ((flags & OPT_MICROPHONE) && !theApp.m_arrMicrophoneDevices.empty()) {
    if (FAILED(InitAudioCapture(m_microphone, FALSE))) return fail();
    if (theApp.m_nAudioSampleRate == 0) rate = std::max<UINT>(rate, m_microphone.wfx.nSamplesPerSec);
    if (theApp.m_nAudioChannels == 0) channels = std::max<UINT>(channels, m_microphone.wfx.nChannels);
  }
  // Only 48000 is kept as is; any other rate, including 96000 or an automatic 0 with no source
  // opened, becomes 44100. Channel counts other than 1, 2 or 6 (say 4 or 8) become stereo.
  const DWORD outRate = rate == 48000 ? 48000 : 44100;
  // Six channels need a system that mixes 5.1; ours always does.
  const WORD outChannels = (channels == 1 || channels == 2 || channels == 6) ? WORD(channels) : 2;

  // Example: 2 channels at 48000 Hz give nBlockAlign 4 and nAvgBytesPerSec 192000.
  m_wfx = WAVEFORMATEX{};
  m_wfx.wFormatTag = WAVE_FORMAT_PCM;
  m_wfx.nChannels = outChannels;
  m_wfx.nSamplesPerSec = outRate;
  m_wfx.wBitsPerSample = 16;
  m_wfx.nBlockAlign = WORD(outChannels * 2);
  m_wfx.nAvgBytesPerSec = m_wfx.nBlockAlign * outRate;
  m_wfx.cbSize = 0;
  // Mixer state is cleared here; Start sets it again only when both sources run.
  m_hMixThread.reset();
  m_hMixStopEvent.reset();
  m_phLoopbackReady = m_phMicrophoneReady = nullptr;
  m_pLoopbackQueue = m_pMicrophoneQueue = nullptr;
  m_pMixedQueue.reset();
  // FALSE with no error text when neither option is set or the chosen device lists are empty.
  return (m_loopback.pAudioClient || m_microphone.pAudioClient) ? TRUE : FALSE;
}

// The context is cleared first so that a repeated call starts from nothing. Loopback opens a
// render endpoint, and the microphone opens a capture endpoint.
HRESULT CAudioRecorder::InitAudioCapture(CAudioCaptureContext &ctx, BOOL bSystem) {
  ctx.Clear();
  const QString id = ChosenEndpointId(bSystem);
  ComPtr<pa::Device> device;
  HRESULT hr = GetDeviceById(bSystem ? eRender : eCapture, id, &device);
  if (FAILED(hr)) {
    Report(hr, "InitAudioCapture", 340);
    return hr;
  }
  hr = device->ActivateAudioClient(&ctx.pAudioClient);
  if (FAILED(hr)) {
    Report(hr, "InitAudioCapture", 344);
    return hr;
  }
  WAVEFORMATEX *mix = nullptr;
  hr = ctx.pAudioClient->GetMixFormat(&mix);
  if (FAILED(hr)) {
    Report(hr, "InitAudioCapture", 348);
    return hr;
  }
  // Only a float mix format is accepted; on this path the mix buffer is freed before returning.
  if (!pa::IsFloatFormat(*mix)) {
    pa::FreeWaveFormat(mix);
    Report(E_FAIL, "InitAudioCapture", 391);
    return E_FAIL;
  }
  // 16-bit PCM at the mix format's rate and channels; the engine converts.
  if (mix->wFormatTag == WAVE_FORMAT_EXTENSIBLE) {
    auto *ext = reinterpret_cast<WAVEFORMATEXTENSIBLE *>(mix);
    ext->SubFormat = KSDATAFORMAT_SUBTYPE_PCM;
    ext->Samples.wValidBitsPerSample = 16;
  } else {
    mix->wFormatTag = WAVE_FORMAT_PCM;
  }
  mix->wBitsPerSample = 16;
  // Example: a 2-channel 48000 Hz float mix becomes block align 4 and 192000 bytes per second.
  mix->nBlockAlign = WORD(16 * mix->nChannels / 8);
  mix->nAvgBytesPerSec = mix->nBlockAlign * mix->nSamplesPerSec;
  // ctx.wfx keeps a plain PCM copy of the format because mix is freed right after Initialize.
  ctx.wfx = WAVEFORMATEX{};
  ctx.wfx.wFormatTag = WAVE_FORMAT_PCM;
  ctx.wfx.nChannels = mix->nChannels;
  ctx.wfx.nSamplesPerSec = mix->nSamplesPerSec;
  ctx.wfx.nAvgBytesPerSec = mix->nAvgBytesPerSec;
  ctx.wfx.nBlockAlign = mix->nBlockAlign;
  ctx.wfx.wBitsPerSample = 16;
  // Loopback streams pass the loopback flag, and the microphone passes the event-callback flag.
  // Buffer duration and periodicity are both 0.
  hr = ctx.pAudioClient->Initialize(
      pa::AUDCLNT_SHAREMODE_SHARED,
      bSystem ? pa::AUDCLNT_STREAMFLAGS_LOOPBACK : pa::AUDCLNT_STREAMFLAGS_EVENTCALLBACK, 0, 0, mix, nullptr);
  pa::FreeWaveFormat(mix);
  if (FAILED(hr)) {
    Report(hr, "InitAudioCapture", 402);
    return hr;
  }
  // The raw queue's chunk is 100 ms of the source format.
  ctx.pRawQueue.reset(new (std::nothrow) CSampleQueue(ChunkBytes(ctx.wfx)));
  if (!ctx.pRawQueue) {
    Report(E_OUTOFMEMORY, "InitAudioCapture", 405);
    return E_OUTOFMEMORY;
  }
  return S_OK;
}

HRESULT CAudioRecorder::GetDeviceById(EDataFlow flow, const QString &id, pa::Device **ppDevice) {
  *ppDevice = nullptr;
  const auto paFlow = flow == eRender ? pa::eRender : pa::eCapture;
  ComPtr<pa::DeviceEnumerator> enumerator;
  HRESULT hr = pa::CreateDeviceEnumerator(&enumerator);
  if (FAILED(hr)) {
    Report(hr, "GetDeviceById", 265);
    return hr;
  }
  // An empty id selects the default endpoint in the console role. When no default exists
  // (ERROR_NOT_FOUND), the holder gets a resource text instead of a raw HRESULT. In every case hr
  // is returned.
  if (id.isEmpty()) {
    hr = enumerator->GetDefaultAudioEndpoint(paFlow, pa::eConsole, ppDevice);
    if (hr == HRESULT_FROM_WIN32(ERROR_NOT_FOUND)) {
      if (m_pErrors)
        m_pErrors->SetError(platform::LoadResString(flow == eCapture ? IDS_NO_DEFAULT_MICROPHONE
                                                                     : IDS_NO_DEFAULT_SYSTEM_AUDIO));
    } else if (FAILED(hr)) {
      Report(hr, "GetDeviceById", 276);
    }
    return hr;
  }
  ComPtr<pa::DeviceCollection> devices;
  // Only active endpoints are searched, so a device whose state is not active is not found even
  // when its id matches.
  hr = enumerator->EnumAudioEndpoints(paFlow, pa::DEVICE_STATE_ACTIVE, &devices);
  if (FAILED(hr)) {
    Report(hr, "GetDeviceById", 281);
    return hr;
  }
  UINT count = 0;
  hr = devices->GetCount(&count);
  if (FAILED(hr)) {
    Report(hr, "GetDeviceById", 285);
    return hr;
  }
  for (UINT i = 0; i < count; ++i) {
    ComPtr<pa::Device> device;
    hr = devices->Item(i, &device);
    if (FAILED(hr)) {
      Report(hr, "GetDeviceById", 292);
      return hr;
    }
    std::string deviceId;
    hr = device->GetId(&deviceId);
    if (FAILED(hr)) {
      Report(hr, "GetDeviceById", 295);
      return hr;
    }
    // Ids compare case-insensitively. The first match is detached into the out pointer, which
    // hands its reference to the caller.
    if (QString::fromStdString(deviceId).compare(id, Qt::CaseInsensitive) == 0) {
      *ppDevice = device.Detach();
      return S_OK;
    }
  }
  // The endpoint went away after the lists were built: no device, and the callers report.
  return HRESULT_FROM_WIN32(ERROR_NOT_FOUND);
}

// For loopback, the silence player starts first, then the capture thread, then a resampler when
// the source format differs from m_wfx. Any failure returns at once and leaves what was already
// made for Stop to tear down.
HRESULT CAudioRecorder::StartAudioCapture(CAudioCaptureContext &ctx, BOOL bSystem) {
  HRESULT hr;
  if (bSystem) {
    if (FAILED(hr = MakeEvent(ctx.hSilenceStartedEvent))) {
      Report(hr, "StartAudioCapture", 182);
      return hr;
    }
    if (FAILED(hr = MakeEvent(ctx.hSilenceStopEvent))) {
      Report(hr, "StartAudioCapture", 185);
      return hr;
    }
    ctx.hSilenceThread = CAudioThread::Start([this] { PlaySilenceThreadProc(this); });
    if (!ctx.hSilenceThread) {
      Report(E_FAIL, "StartAudioCapture", 189);
      return E_FAIL;
    }
    // The silent stream must run before loopback capture starts.
    const DWORD w = platform::WaitForMultipleObjects(
        {ctx.hSilenceStartedEvent.get(), &ctx.hSilenceThread->Ended()}, false, platform::INFINITE_WAIT);
    // The wait also wakes when the silence thread ends early; only the started event, the first
    // object, counts as success.
    if (w != platform::WAIT_OBJECT_0) {
      Report(E_FAIL, "StartAudioCapture", 195);
      return E_FAIL;
    }
  }
  if (FAILED(hr = MakeEvent(ctx.hStopEvent))) {
    Report(hr, "StartAudioCapture", 199);
    return hr;
  }
  if (FAILED(hr = MakeEvent(ctx.hReadyEvent))) {
    Report(hr, "StartAudioCapture", 202);
    return hr;
  }
  // The old queue is freed before the new one is allocated.
  ctx.pRawQueue.reset();
  ctx.pRawQueue.reset(new (std::nothrow) CSampleQueue(ChunkBytes(ctx.wfx)));
  if (!ctx.pRawQueue) {
    Report(E_OUTOFMEMORY, "StartAudioCapture", 205);
    return E_OUTOFMEMORY;
  }
  ctx.hThread = CAudioThread::Start(bSystem ? std::function<void()>([this] { CaptureLoopbackThreadProc(this); })
                                            : std::function<void()>([this] { CaptureMicrophoneThreadProc(this); }));
  if (!ctx.hThread) {
    Report(E_FAIL, "StartAudioCapture", 209);
    return E_FAIL;
  }
  // When channels, rate and bit depth all match, the raw queue is read directly and no resampler
  // runs. Otherwise the resampled queue is cut into 100 ms chunks of the output format.
  if (ctx.wfx.nChannels == m_wfx.nChannels && ctx.wfx.nSamplesPerSec == m_wfx.nSamplesPerSec &&
      ctx.wfx.wBitsPerSample == m_wfx.wBitsPerSample)
    return S_OK;
  if (FAILED(hr = MakeEvent(ctx.hResampleStopEvent))) {
    Report(hr, "StartAudioCapture", 217);
    return hr;
  }
  if (FAILED(hr = MakeEvent(ctx.hResampledEvent))) {
    Report(hr, "StartAudioCapture", 220);
    return hr;
  }
  ctx.pResampledQueue.reset(new (std::nothrow) CSampleQueue(ChunkBytes(m_wfx)));
  if (!ctx.pResampledQueue) {
    Report(E_OUTOFMEMORY, "StartAudioCapture", 223);
    return E_OUTOFMEMORY;
  }
  ctx.hResampleThread =
      CAudioThread::Start(bSystem ? std::function<void()>([this] { ResampleLoopbackThreadProc(this); })
                                  : std::function<void()>([this] { ResampleMicrophoneThreadProc(this); }));
  if (!ctx.hResampleThread) {
    Report(E_FAIL, "StartAudioCapture", 227);
    return E_FAIL;
  }
  return S_OK;
}

void CAudioRecorder::NoteSoundStart(DWORD startMs) {
  // 0 is reserved for "no start yet", so a real time of 0 is stored as 1. The compare-exchange
  // succeeds only while the value is still 0, so among the capture threads the first call wins and
  // later ones change nothing.
  if (startMs == 0) startMs = 1;  // 0 means "none yet"
  DWORD none = 0;
  m_dwSoundStartMs.compare_exchange_strong(none, startMs);
}

BOOL CAudioRecorder::Start() {
  m_dwSoundStartMs = 0;
  m_bSinkStill = false;
  HRESULT hr = S_OK;
  bool loopbackRuns = false, microphoneRuns = false;
  // Loopback starts before the microphone. A loopback failure skips the microphone, and Stop
  // undoes everything.
  if (m_loopback.pAudioClient) {
    hr = StartAudioCapture(m_loopback, TRUE);
    if (FAILED(hr))
      Report(hr, "Start", 91);
    else
      loopbackRuns = true;
  }
  if (SUCCEEDED(hr) && m_microphone.pAudioClient) {
    hr = StartAudioCapture(m_microphone, FALSE);
    if (FAILED(hr))
      Report(hr, "Start", 97);
    else
      microphoneRuns = true;
  }
  if (FAILED(hr)) {
    Stop();
    return FALSE;
  }
  // A source delivers from its resampled queue when one exists, otherwise from its raw queue. The
  // ready event is chosen the same way, so the mixer waits on the event of the queue it reads.
  auto delivered = [](CAudioCaptureContext &c) {
    return c.pResampledQueue ? c.pResampledQueue.get() : c.pRawQueue.get();
  };
  auto readyEvent = [](CAudioCaptureContext &c) {
    return c.hResampledEvent ? c.hResampledEvent.get() : c.hReadyEvent.get();
  };
  if (loopbackRuns && microphoneRuns) {
    // The mixer's inputs are set before its thread starts, so they are in place from its first
    // wait.
    m_phLoopbackReady = readyEvent(m_loopback);
    m_phMicrophoneReady = readyEvent(m_microphone);
    m_pLoopbackQueue = delivered(m_loopback);
    m_pMicrophoneQueue = delivered(m_microphone);
    if (FAILED(hr = MakeEvent(m_hMixStopEvent))) {
      Report(hr, "Start", 124);
      Stop();
      return FALSE;
    }
    m_pMixedQueue.reset(new (std::nothrow) CSampleQueue(0));
    if (!m_pMixedQueue) {
      Report(E_OUTOFMEMORY, "Start", 127);
      Stop();
      return FALSE;
    }
    m_hMixThread = CAudioThread::Start([this] { MixAudioThreadProc(this); });
    if (!m_hMixThread) {
      Report(E_FAIL, "Start", 131);
      Stop();
      return FALSE;
    }
    // The output queue is set only after every thread is up. With one source it points straight at
    // that source's delivered queue, and no mixer runs.
    m_pOutputQueue = m_pMixedQueue.get();
  } else if (loopbackRuns) {
    m_pOutputQueue = delivered(m_loopback);
  } else if (microphoneRuns) {
    m_pOutputQueue = delivered(m_microphone);
  }
  return TRUE;
}

void CAudioRecorder::Stop() {
  // The mixer is ended first because it reads both sources' queues, and the contexts are torn down
  // only after it has joined. Each step checks for null, so a second call does nothing.
  if (m_hMixThread) {
    if (m_hMixStopEvent) m_hMixStopEvent->Set();
    m_hMixThread->Join();
    m_hMixThread.reset();
  }
  m_hMixStopEvent.reset();
  m_pMixedQueue.reset();
  StopAudioCapture(m_loopback);
  StopAudioCapture(m_microphone);
  m_pOutputQueue = nullptr;
}

void CAudioRecorder::StopAudioCapture(CAudioCaptureContext &ctx) {
  // Audio still in the queues at this point is not written: the recorder's writer has ended.
  auto left = [](const std::unique_ptr<CSampleQueue> &q) -> UINT64 {
    if (!q) return 0;
    std::lock_guard lock(q->m_cs);
    UINT64 bytes = q->m_cbFilled;
    for (auto *s : q->m_list) {
      DWORD len = 0;
      s->GetTotalLength(&len);
      bytes += len;
    }
    return bytes;
  };
  // Each thread is signalled through its stop event and joined before that event and its queues
  // are freed, since the running thread still uses them. The order is capture, then silence, then
  // resampling.
  if (ctx.hThread) {
    if (ctx.hStopEvent) ctx.hStopEvent->Set();
    ctx.hThread->Join();
    ctx.hThread.reset();
  }
  ctx.hStopEvent.reset();
  if (ctx.hSilenceThread) {
    if (ctx.hSilenceStopEvent) ctx.hSilenceStopEvent->Set();
    ctx.hSilenceThread->Join();
    ctx.hSilenceThread.reset();
  }
  ctx.hSilenceStartedEvent.reset();
  ctx.hSilenceStopEvent.reset();
  if (ctx.hResampleThread) {
    if (ctx.hResampleStopEvent) ctx.hResampleStopEvent->Set();
    ctx.hResampleThread->Join();
    ctx.hResampleThread.reset();
  }
  // Leftover bytes become frames through each queue's own block align. Example: 19200 raw bytes at
  // block align 4 are logged as 4800 captured frames.
  if (ctx.wfx.nBlockAlign && (ctx.pRawQueue || ctx.pResampledQueue)) {
    const UINT64 raw = left(ctx.pRawQueue) / ctx.wfx.nBlockAlign;
    const UINT64 converted = m_wfx.nBlockAlign ? left(ctx.pResampledQueue) / m_wfx.nBlockAlign : 0;
    if (raw || converted)
      qCInfo(lcAudio) << "audio left unwritten at stop:" << raw << "captured frames," << converted
                      << "converted frames";
  }
  ctx.hResampleStopEvent.reset();
  ctx.hResampledEvent.reset();
  ctx.pResampledQueue.reset();
  ctx.hReadyEvent.reset();
  ctx.pRawQueue.reset();
  // The client is released last, leaving the context cleared for the next Init.
  ctx.pAudioClient = nullptr;
}

// Each procedure names its thread and runs the worker on the context that its name fixes, so
// DoResampleAudio serves both sources.
unsigned CAudioRecorder::PlaySilenceThreadProc(CAudioRecorder *pThis) {
  platform::NameThisThread("vx-silence");
  pThis->DoPlaySilence(pThis->m_loopback);
  return 0;
}
unsigned CAudioRecorder::CaptureLoopbackThreadProc(CAudioRecorder *pThis) {
  platform::NameThisThread("vx-loopback");
  pThis->DoCaptureLoopback(pThis->m_loopback);
  return 0;
}
unsigned CAudioRecorder::CaptureMicrophoneThreadProc(CAudioRecorder *pThis) {
  platform::NameThisThread("vx-microphone");
  pThis->DoCaptureMicrophone(pThis->m_microphone);
  return 0;
}
unsigned CAudioRecorder::ResampleLoopbackThreadProc(CAudioRecorder *pThis) {
  platform::NameThisThread("vx-resample-sys");
  pThis->DoResampleAudio(pThis->m_loopback);
  return 0;
}
unsigned CAudioRecorder::ResampleMicrophoneThreadProc(CAudioRecorder *pThis) {
  platform::NameThisThread("vx-resample-mic");
  pThis->DoResampleAudio(pThis->m_microphone);
  return 0;
}
unsigned CAudioRecorder::MixAudioThreadProc(CAudioRecorder *pThis) {
  platform::NameThisThread("vx-mixer");
  pThis->DoMixAudio();
  return 0;
}
