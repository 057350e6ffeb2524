#include "engine/screenrecorder.h"

#include "app/vorlixapp.h"
#include "engine/samplequeue.h"
#include "platform/base/clock.h"
#include "platform/base/largebuffer.h"
#include "platform/base/resstrings.h"
#include "platform/base/sync.h"
#include "util/errorholder.h"

#include <QDir>
#include <QFile>
#include "platform/base/logging.h"
#include <QStandardPaths>

#include <malloc.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <new>

using platform::ComPtr;
using namespace platform::media;

VORLIX_LOGGING_CATEGORY(lcRecorder, "vorlix.recorder")

// Location texts of the error reports: the line numbers are fixed parts of the texts users see.
#define RECORDER_LOCATION(method, line) "in CScreenRecorder::" method ", screenrecorder on line " #line

namespace {

constexpr LONGLONG k100nsPerMs = 10'000;
// Audio may trail the video by this much before the recording fails (100 ns).
constexpr LONGLONG kMaxAudioLag = 30'000'000;
// A writer late by this much (100 ns) stood still with the whole program, not only behind the
// sound: the sound's lag counts from where it went on.
constexpr LONGLONG kStoodStill = 2'500'000;
// At the end, audio that falls short of the video by at most this much is filled with silence
// (100 ns): what the sound server and the chunks being filled still held at the stop.
constexpr LONGLONG kMaxTailSilence = 5'000'000;
// Sound that began after the first frame is preceded by silence up to this long (100 ns).
constexpr LONGLONG kMaxLeadSilence = 600'000'000;
// The loops sleep until this long before a grid point, then poll in 1 ms sleeps (100 ns).
constexpr LONGLONG kWakeEarly = 5'000;

// How long a loop sleeps before grid point E when the time is N (both 100 ns): until half a
// millisecond before the point, then in 1 ms steps. Never 0: a zero sleep would spin.
DWORD PacingSleepMs(LONGLONG E, LONGLONG N) {
  const LONGLONG ms = E > N + kWakeEarly ? (E - N - kWakeEarly) / k100nsPerMs : 1;
  return DWORD(std::max<LONGLONG>(ms, 1));
}

// Recording time: clock milliseconds since the origin (unsigned 32-bit difference), in 100 ns.
LONGLONG RecordingTime(DWORD origin) { return LONGLONG(DWORD(timeGetTime() - origin)) * k100nsPerMs; }

}  // namespace

CScreenRecorder::CScreenRecorder() {
  for (auto &f : m_frames) {
    f.pBits = nullptr;
    f.cursorInfo = DESKDUP_CURSOR_INFO{};
  }
}

CScreenRecorder::~CScreenRecorder() {
  StopRecording();
  m_pSinkWriter = nullptr;
  m_timer.End();
}

void CScreenRecorder::Report(HRESULT hr, const char *location) {
  if (m_pErrors) m_pErrors->SetErrorHr(hr, location);
}

UINT32 CScreenRecorder::VideoBitRate(UINT32 width, UINT32 height, UINT32 fps, UINT quality) {
  // 64-bit product: 5120 x 2880 x 60 x 7 does not fit in 32 bits.
  const std::uint64_t base = std::uint64_t(width) * height * fps * 7 / 100;
  const std::uint64_t factor = quality == REC_QUALITY_LOW ? 1 : quality == REC_QUALITY_MEDIUM ? 2 : 4;
  return UINT32(std::min<std::uint64_t>(base * factor, 0xFFFFFFFFu));
}

UINT32 CScreenRecorder::AacBytesPerSecond(UINT audioBitRate, UINT quality) {
  if (audioBitRate == 12000 || audioBitRate == 16000 || audioBitRate == 20000 || audioBitRate == 24000)
    return audioBitRate;
  return quality == REC_QUALITY_HIGH ? 20000 : quality == REC_QUALITY_MEDIUM ? 16000 : 12000;
}

QString CScreenRecorder::WithMp4Extension(const QString &path) {
  if (path.right(4).compare(QLatin1String(".mp4"), Qt::CaseInsensitive) == 0) return path;
  return path + QLatin1String(".mp4");
}

HRESULT CScreenRecorder::CreateVideoMediaType(MediaType **ppType, REFGUID subtype, UINT32 nBitRate, UINT32 nWidth,
                                              UINT32 nHeight, UINT32 nFps) {
  if (!ppType) return E_POINTER;
  *ppType = nullptr;
  ComPtr<MediaType> type;
  HRESULT hr = CreateMediaType(&type);
  if (FAILED(hr)) {
    Report(hr, RECORDER_LOCATION("CreateVideoMediaType", 59));
    return hr;
  }
  struct Step {
    HRESULT hr;
    const char *location;
  };
  const Step steps[] = {
      {type->SetGUID(MF_MT_MAJOR_TYPE, MFMediaType_Video), RECORDER_LOCATION("CreateVideoMediaType", 62)},
      {type->SetGUID(MF_MT_SUBTYPE, subtype), RECORDER_LOCATION("CreateVideoMediaType", 64)},
      {type->SetUINT32(MF_MT_INTERLACE_MODE, MFVideoInterlace_Progressive),
       RECORDER_LOCATION("CreateVideoMediaType", 66)},
      {type->SetUINT32(MF_MT_AVG_BITRATE, nBitRate), RECORDER_LOCATION("CreateVideoMediaType", 68)},
      {SetAttributeSize(type, MF_MT_FRAME_SIZE, nWidth, nHeight), RECORDER_LOCATION("CreateVideoMediaType", 70)},
      {SetAttributeRatio(type, MF_MT_FRAME_RATE, nFps, 1), RECORDER_LOCATION("CreateVideoMediaType", 72)},
  };
  // The calls above run in order; the first failure is the one reported.
  for (const auto &s : steps) {
    if (FAILED(s.hr)) {
      Report(s.hr, s.location);
      return s.hr;
    }
  }
  *ppType = type.Detach();
  return S_OK;
}

HRESULT CScreenRecorder::CreateVideoFile(const wchar_t *pszPath) {
  return CreateVideoFile(pszPath ? QString::fromWCharArray(pszPath) : QString());
}

HRESULT CScreenRecorder::CreateVideoFile(const QString &path) {
  const RECT rc = theApp.m_rcRecord;
  const UINT32 fps = theApp.m_nRecFPS;
  // Without a frame rate nothing can be paced: refuse before a file is made.
  if (fps == 0) {
    Report(E_INVALIDARG, nullptr);
    return E_INVALIDARG;
  }
  m_nWidth = rc.right - rc.left;
  m_nHeight = rc.bottom - rc.top;
  m_cbFrame = UINT32(m_nWidth) * UINT32(m_nHeight) * 4;
  m_llFrameDuration = LONGLONG(10'000'000u / fps);
  const UINT32 nBitRate = VideoBitRate(UINT32(m_nWidth), UINT32(m_nHeight), fps, theApp.m_nRecQuality);
  m_strPath = WithMp4Extension(path);
  m_bWriting = FALSE;

  ComPtr<Attributes> attrs;
  HRESULT hr = CreateAttributes(&attrs, 4);
  if (FAILED(hr)) return Report(hr, RECORDER_LOCATION("CreateVideoFile", 120)), hr;
  if (FAILED(hr = attrs->SetUINT32(MF_SINK_WRITER_DISABLE_THROTTLING, TRUE)))
    return Report(hr, RECORDER_LOCATION("CreateVideoFile", 122)), hr;
  if (FAILED(hr = attrs->SetUINT32(MF_READWRITE_ENABLE_HARDWARE_TRANSFORMS, TRUE)))
    return Report(hr, RECORDER_LOCATION("CreateVideoFile", 124)), hr;
  if (FAILED(hr = attrs->SetUINT32(MF_LOW_LATENCY, TRUE)))
    return Report(hr, RECORDER_LOCATION("CreateVideoFile", 126)), hr;
  if (!m_strX264Preset.isEmpty()) attrs->SetString(VORLIX_SINK_WRITER_X264_PRESET, m_strX264Preset);
  // The rewrite as a regular MP4 at the stop is m_finisher's, off the stopping thread.
  attrs->SetUINT32(VORLIX_SINK_WRITER_LEAVE_FINISHING, TRUE);

  // The file is created here, exclusively: an existing file fails with its own HRESULT.
  if (FAILED(hr = CreateSinkWriterFromURL(m_strPath, nullptr, attrs, &m_pSinkWriter)))
    return Report(hr, RECORDER_LOCATION("CreateVideoFile", 129)), hr;

  ComPtr<MediaType> pVideoOut;
  if (FAILED(hr = CreateVideoMediaType(&pVideoOut, MFVideoFormat_H264, nBitRate, UINT32(m_nWidth),
                                       UINT32(m_nHeight), fps)))
    return Report(hr, RECORDER_LOCATION("CreateVideoFile", 132)), hr;
  if (FAILED(hr = pVideoOut->SetUINT32(MF_MT_MPEG2_PROFILE, eAVEncH264VProfile_Main)))
    return Report(hr, RECORDER_LOCATION("CreateVideoFile", 134)), hr;

  ComPtr<MediaType> pVideoIn;
  if (FAILED(hr = CreateVideoMediaType(&pVideoIn, MFVideoFormat_RGB32, m_cbFrame, UINT32(m_nWidth),
                                       UINT32(m_nHeight), fps)))
    return Report(hr, RECORDER_LOCATION("CreateVideoFile", 140)), hr;
  if (FAILED(hr = pVideoIn->SetUINT32(MF_MT_ALL_SAMPLES_INDEPENDENT, TRUE)))
    return Report(hr, RECORDER_LOCATION("CreateVideoFile", 142)), hr;
  if (FAILED(hr = pVideoIn->SetUINT32(MF_MT_FIXED_SIZE_SAMPLES, TRUE)))
    return Report(hr, RECORDER_LOCATION("CreateVideoFile", 144)), hr;
  if (FAILED(hr = pVideoIn->SetUINT32(MF_MT_SAMPLE_SIZE, UINT32(m_nWidth) * UINT32(m_nHeight) * 4)))
    return Report(hr, RECORDER_LOCATION("CreateVideoFile", 146)), hr;
  if (FAILED(hr = pVideoIn->SetUINT32(MF_MT_DEFAULT_STRIDE, UINT32(m_nWidth) * 4)))
    return Report(hr, RECORDER_LOCATION("CreateVideoFile", 148)), hr;
  if (FAILED(hr = SetAttributeRatio(pVideoIn, MF_MT_PIXEL_ASPECT_RATIO, 1, 1)))
    return Report(hr, RECORDER_LOCATION("CreateVideoFile", 150)), hr;

  DWORD videoStream = 0;
  if (FAILED(hr = m_pSinkWriter->AddStream(pVideoOut, &videoStream)))
    return Report(hr, RECORDER_LOCATION("CreateVideoFile", 154)), hr;

  if (FAILED(hr = RegisterLocalTransformByCLSID(CLSID_CColorConvertDMO, MFT_CATEGORY_VIDEO_PROCESSOR, QString(),
                                                MFT_ENUM_FLAG_SYNCMFT, 0, nullptr, 0, nullptr)))
    return Report(hr, RECORDER_LOCATION("CreateVideoFile", 162)), hr;

  hr = m_pSinkWriter->SetInputMediaType(videoStream, pVideoIn, nullptr);
  if (hr == MF_E_INVALIDMEDIATYPE) {
    // The encoder refuses the size (an odd width or height): a text the user can act on, alone.
    if (m_pErrors) m_pErrors->SetError(platform::LoadResString(IDS_UNSUPPORTED_REGION_SIZE));
    return hr;
  }
  if (FAILED(hr)) return Report(hr, RECORDER_LOCATION("CreateVideoFile", 170)), hr;

  if (m_bAudio) {
    ComPtr<MediaType> pAudioOut;
    if (FAILED(hr = CreateMediaType(&pAudioOut))) return Report(hr, RECORDER_LOCATION("CreateVideoFile", 179)), hr;
    const WAVEFORMATEX &wfx = m_audio.m_wfx;
    pAudioOut->SetGUID(MF_MT_MAJOR_TYPE, MFMediaType_Audio);
    pAudioOut->SetGUID(MF_MT_SUBTYPE, MFAudioFormat_AAC);
    pAudioOut->SetUINT32(MF_MT_AUDIO_SAMPLES_PER_SECOND, wfx.nSamplesPerSec);
    pAudioOut->SetUINT32(MF_MT_AUDIO_BITS_PER_SAMPLE, wfx.wBitsPerSample);
    pAudioOut->SetUINT32(MF_MT_AUDIO_NUM_CHANNELS, wfx.nChannels);
    pAudioOut->SetUINT32(MF_MT_AUDIO_AVG_BYTES_PER_SECOND,
                         AacBytesPerSecond(theApp.m_nAudioBitRate, theApp.m_nRecQuality));
    DWORD audioStream = 0;
    if (FAILED(hr = m_pSinkWriter->AddStream(pAudioOut, &audioStream)))
      return Report(hr, RECORDER_LOCATION("CreateVideoFile", 199)), hr;
    ComPtr<MediaType> pAudioIn;
    if (FAILED(hr = CreateMediaType(&pAudioIn))) return Report(hr, RECORDER_LOCATION("CreateVideoFile", 206)), hr;
    if (FAILED(hr = InitMediaTypeFromWaveFormatEx(pAudioIn, &wfx, sizeof(WAVEFORMATEX))))
      return Report(hr, RECORDER_LOCATION("CreateVideoFile", 209)), hr;
    if (FAILED(hr = m_pSinkWriter->SetInputMediaType(audioStream, pAudioIn, nullptr)))
      return Report(hr, RECORDER_LOCATION("CreateVideoFile", 212)), hr;
  }

  if (FAILED(hr = m_pSinkWriter->BeginWriting())) return Report(hr, RECORDER_LOCATION("CreateVideoFile", 216)), hr;
  m_bWriting = TRUE;

  // Three slots (see FRAME_BUFFER_DATA), cleared so that nothing stale is ever encoded, each with
  // the sample that carries it to the writer (made here once, for every frame of the recording).
  // Large buffers: every page is present now, none is first written on the frames' path.
  FreeSlots();
  m_cbSlot = m_cbFrame;
  for (int i = 0; i < 3; ++i) {
    FRAME_BUFFER_DATA &f = m_frames[i];
    f.pBits = static_cast<BYTE *>(platform::AllocateLargeBuffer(m_cbSlot));
    f.cursorInfo = DESKDUP_CURSOR_INFO{};
    if (!f.pBits) {
      FreeSlots();
      Report(E_OUTOFMEMORY, nullptr);
      return E_OUTOFMEMORY;
    }
    if (FAILED(hr = MakeSlotSample(f.pBits, &m_slotSamples[i]))) {
      FreeSlots();
      return hr;
    }
  }
  m_nCaptureSlot = 0;
  m_nLatest = 1;  // a cleared slot, not fresh
  m_nWriterSlot = 2;
  m_nBufferIndex = -1;
  for (auto *c : {&m_nFramesWritten, &m_nFramesSkipped, &m_nFramesRepeated, &m_nCaptureFrames, &m_nCaptureSkipped})
    c->store(0);
  return S_OK;
}

HRESULT CScreenRecorder::MakeSlotSample(BYTE *pBits, Sample **ppSample) {
  // The steps a frame's sample takes, with their own locations.
  ComPtr<Sample> pSample;
  ComPtr<MediaBuffer> pBuffer;
  HRESULT hr;
  if (FAILED(hr = CreateSample(&pSample))) return Report(hr, RECORDER_LOCATION("AddFrame", 389)), hr;
  if (FAILED(hr = CreateWrappedBuffer(pBits, m_cbFrame, &pBuffer)))
    return Report(hr, RECORDER_LOCATION("AddFrame", 391)), hr;
  if (FAILED(hr = pBuffer->SetCurrentLength(m_cbFrame))) return Report(hr, RECORDER_LOCATION("AddFrame", 393)), hr;
  if (FAILED(hr = pSample->AddBuffer(pBuffer))) return Report(hr, RECORDER_LOCATION("AddFrame", 395)), hr;
  *ppSample = pSample.Detach();
  return S_OK;
}

void CScreenRecorder::FreeSlots() {
  // The samples first: their buffers point into the slots.
  for (auto &s : m_slotSamples) s = nullptr;
  m_undo.Free();
  for (auto &f : m_frames) {
    platform::FreeLargeBuffer(f.pBits, m_cbSlot);
    f.pBits = nullptr;
    delete[] f.cursorInfo.pShapeBuffer;
    f.cursorInfo = DESKDUP_CURSOR_INFO{};
  }
}

BOOL CScreenRecorder::BeginRecording() {
  m_timer.Begin();
  m_effects.m_clickTracker.Stop();
  m_effects.m_clickTracker.Start(&m_timer.m_dwStart);
  m_bRecording = TRUE;
  const DWORD begun = timeGetTime();
  StartCaptureThread();
  if (m_bAudio) StartAudio();
  if (!WaitForFirstFrame()) return FALSE;
  StartWriterThread();
  qCInfo(lcRecorder).nospace() << "recording begun: first frame after " << DWORD(timeGetTime() - begun) << " ms";
  return TRUE;
}

void CScreenRecorder::StartCaptureThread() {
  m_bCaptureEnded = FALSE;
  m_llCaptureOrigin = -1;
  m_hRecordThread = std::make_unique<std::thread>(&CScreenRecorder::ScreenRecordThreadProc, this);
}

BOOL CScreenRecorder::WaitForFirstFrame() {
  // Woken by the first publication and by the capture thread's end, so a capture thread that
  // fails before its first frame never leaves the caller waiting.
  std::unique_lock lock(m_startLock);
  const bool done = m_startCv.wait_for(lock, std::chrono::seconds(30), [this] {
    return m_nBufferIndex.load() != -1 || m_bCaptureEnded.load();
  });
  if (m_nBufferIndex.load() != -1) return TRUE;
  if (!done) Report(HRESULT_FROM_WIN32(ERROR_TIMEOUT), nullptr);
  return FALSE;
}

void CScreenRecorder::StartAudio() {
  // The sound server's stream start (a few round trips, slow on a busy machine) runs beside the
  // capture thread's set-up and the writer's start: the video never waits for it. The writer takes
  // audio once it runs and lines the track up with its first frame; a failure is reported and
  // posted like any worker's, and the main frame then stops the recording and shows it.
  m_nSoundStart = kSoundPending;
  m_hAudioStartThread = std::make_unique<std::thread>([this] {
    const DWORD begun = timeGetTime();
    const BOOL ok = m_audio.Start();
    m_nSoundStart = ok ? kSoundRunning : kSoundFailed;
    if (ok)
      qCInfo(lcRecorder) << "sound streams started after" << DWORD(timeGetTime() - begun) << "ms";
    else if (m_pErrors)
      m_pErrors->NotifyOwner();
  });
}

void CScreenRecorder::StartWriterThread() {
  m_hGrabberThread = std::make_unique<std::thread>(&CScreenRecorder::FrameGrabberThreadProc, this);
}

void CScreenRecorder::StopRecording() {
  const DWORD stopping = timeGetTime();
  m_bRecording = FALSE;
  if (m_hGrabberThread) {
    m_hGrabberThread->join();
    m_hGrabberThread.reset();
  }
  if (m_hRecordThread) {
    m_hRecordThread->join();
    m_hRecordThread.reset();
  }
  if (m_hAudioStartThread) {
    m_hAudioStartThread->join();
    m_hAudioStartThread.reset();
  }
  m_nSoundStart = kSoundRunning;
  m_effects.m_clickTracker.Stop();
  m_audio.Stop();
  if (m_pSinkWriter) {
    if (!m_bWriting || m_nFramesWritten == 0) {
      // Nothing reached the file (writing never began, or the recording ended before its first
      // frame): it is ours and worthless; finalising it costs nothing, and it goes at once.
      m_pSinkWriter->Finalize();
      m_pSinkWriter = nullptr;  // closes what the writer left open
      if (!m_strPath.isEmpty()) QFile::remove(m_strPath);
    } else {
      // The encoders' drain, the file's last fragment and its rewrite as a regular MP4 run on
      // m_finisher's thread; where the file goes when its folder was removed and cannot be made
      // again: the Videos folder, else the home folder.
      m_finisher.Add(std::move(m_pSinkWriter), m_strPath,
                     {QFile::encodeName(QStandardPaths::writableLocation(QStandardPaths::MoviesLocation)),
                      QFile::encodeName(QDir::homePath())});
    }
    if (m_nFramesWritten || m_nCaptureFrames)
      qCInfo(lcRecorder).nospace() << "recording ended: " << m_nFramesWritten.load() << " frames written, "
                                   << m_nFramesSkipped.load() << " grid frames skipped, " << m_nFramesRepeated.load()
                                   << " repeated; capture " << m_nCaptureFrames.load() << " frames, "
                                   << m_nCaptureSkipped.load() << " skipped; stopped in "
                                   << DWORD(timeGetTime() - stopping) << " ms";
  }
  m_bWriting = FALSE;
  FreeSlots();
  m_cbFrame = 0;
  m_strPath.clear();
  // The recording's frames, encoder and muxer state are freed: give the memory back to the system
  // instead of keeping it in the allocator's free lists for the next recording.
  malloc_trim(0);
}

unsigned CScreenRecorder::ScreenRecordThreadProc(void *param) {
  platform::NameThisThread("vx-capture");
  static_cast<CScreenRecorder *>(param)->DoScreenRecord();
  return 0;
}

unsigned CScreenRecorder::FrameGrabberThreadProc(void *param) {
  platform::NameThisThread("vx-writer");
  static_cast<CScreenRecorder *>(param)->DoFrameGrabber();
  return 0;
}

void CScreenRecorder::DoScreenRecord() {
  bool failed = false;
  {
    CDeskDup dup;
    dup.m_pErrors = m_pErrors;
    const RECT rc = theApp.m_rcRecord;
    HRESULT hr = dup.Initialize(&rc);
    if (FAILED(hr)) {
      Report(hr, RECORDER_LOCATION("DoScreenRecord", 320));
      failed = true;
    } else {
      // No settling wait: the duplication's first image is complete (the X server hands over the
      // whole region), and every millisecond here is lost from the start of the recording.
      const DWORD S = DWORD(timeGetTime() - m_timer.m_dwStart);
      m_llCaptureOrigin = LONGLONG(S) * k100nsPerMs;
      LONGLONG E = 0;
      LONGLONG takes = 0;  // smoothed capture time, published as m_llCaptureTakes
      m_llCaptureTakes = 0;
      while (m_bRecording) {
        const DWORD began = timeGetTime();
        FRAME_BUFFER_DATA &slot = m_frames[m_nCaptureSlot];
        if (FAILED(hr = dup.CopyFrameBuffer(slot.pBits))) {
          Report(hr, RECORDER_LOCATION("DoScreenRecord", 336));
          failed = true;
          break;
        }
        if (FAILED(hr = dup.CopyCursorInfo(&slot.cursorInfo))) {
          Report(hr, RECORDER_LOCATION("DoScreenRecord", 339));
          failed = true;
          break;
        }
        // Publish: the filled slot becomes the latest; the one it replaces is ours to fill next.
        const int published = m_nCaptureSlot;
        m_nCaptureSlot = m_nLatest.exchange(published | kFresh) & 0xFF;
        if (m_nBufferIndex.exchange(published) == -1) {
          std::lock_guard lock(m_startLock);
          m_startCv.notify_all();
        }
        ++m_nCaptureFrames;
        {
          // Smoothed over about eight captures, capped below a frame: a capture that takes a
          // whole frame cannot keep up whatever the writer does.
          const LONGLONG took = LONGLONG(DWORD(timeGetTime() - began)) * k100nsPerMs;
          takes = std::clamp<LONGLONG>(takes + (took - takes) / 8, 0, m_llFrameDuration * 3 / 4);
          m_llCaptureTakes = takes;
        }
        if (!m_bRecording) break;
        E += m_llFrameDuration;
        LONGLONG N = LONGLONG(DWORD(DWORD(timeGetTime() - m_timer.m_dwStart) - S)) * k100nsPerMs;
        if (N < E) {
          do {
            platform::Sleep(PacingSleepMs(E, N));
            N = LONGLONG(DWORD(DWORD(timeGetTime() - m_timer.m_dwStart) - S)) * k100nsPerMs;
          } while (N < E);
        } else {
          // Late by a frame or more: drop the missed grid points instead of catching up.
          const LONGLONG snapped = N - N % m_llFrameDuration;
          if (snapped > E) m_nCaptureSkipped += (snapped - E) / m_llFrameDuration;
          E = snapped;
          platform::Sleep(0);
        }
      }
    }
  }  // the duplication is released here
  {
    std::lock_guard lock(m_startLock);
    m_bCaptureEnded = TRUE;
    m_startCv.notify_all();
  }
  if (failed && m_pErrors) m_pErrors->NotifyOwner();
}

void CScreenRecorder::DoFrameGrabber() {
  m_bAudioAligned = FALSE;
  m_cbAudioSkip = 0;
  const DWORD origin = m_timer.m_dwStart;
  LONGLONG C = RecordingTime(origin);
  // Phase: the first point half a frame after a capture grid point, not before now (see
  // m_llCaptureOrigin). Sample times still count from 0 at C.
  if (const LONGLONG S = m_llCaptureOrigin.load(); S >= 0 && m_llFrameDuration > 0) {
    const LONGLONG phase = S + m_llFrameDuration / 2;
    C = C <= phase ? phase : phase + (C - phase + m_llFrameDuration - 1) / m_llFrameDuration * m_llFrameDuration;
  }
  LONGLONG A = 0;
  LONGLONG E = 0;
  LONGLONG llSoundFrom = -1;  // video time at which the sound streams were seen running
  // Video time at which the writer went on after it stood still (the program stopped or starved):
  // the sound threads stood still with it and hand over what waited only now, so the lag counts
  // from here again.
  LONGLONG llResumedAt = -1;
  HRESULT hr = S_OK;
  // The effect images are built once per recording, here, on the thread that draws them.
  m_effects.Prepare();
  bool first = true;
  // Now on the writer's grid, less the time a capture takes (see m_llCaptureTakes).
  auto gridNow = [&] { return RecordingTime(origin) - C - m_llCaptureTakes.load(); };
  while (m_bRecording) {
    LONGLONG N = gridNow();
    if (E > N) {
      do {
        platform::Sleep(PacingSleepMs(E, N));
        N = gridNow();
      } while (N < E);
    } else if (first && N >= m_llFrameDuration) {
      // Held up before the first frame (a busy machine): the recording begins at the latest grid
      // point instead, so that the video starts at 0 as the sound, which is lined up with C, does.
      C += N - N % m_llFrameDuration;
    } else {
      // On time (N == E) or late: the latest grid point not after now; skipped points leave gaps.
      const LONGLONG snapped = N - N % m_llFrameDuration;
      if (snapped > E) {
        const LONGLONG skipped = (snapped - E) / m_llFrameDuration;
        m_nFramesSkipped += skipped;
        qCDebug(lcRecorder) << "writer late: skipped" << skipped << "grid frames at" << snapped;
        if (snapped - E >= kStoodStill) llResumedAt = snapped;
      }
      E = snapped;
    }
    if (FAILED(hr = AddFrame(E, C))) {
      Report(hr, RECORDER_LOCATION("DoFrameGrabber", 571));
      if (m_pErrors) m_pErrors->NotifyOwner();
      return;
    }
    first = false;
    E += m_llFrameDuration;
    if (m_bAudio && m_nSoundStart.load() != kSoundFailed) {
      // The audio engine's output queue: 100 ms PCM chunks, drained after every frame. The lag
      // counts from when the sound streams ran (their start may take a while; the time before it
      // becomes silence when the first chunk is lined up).
      const bool running = m_nSoundStart.load() == kSoundRunning;
      if (running && llSoundFrom < 0) llSoundFrom = E - m_llFrameDuration;
      if (running && E - std::max({A, llSoundFrom, llResumedAt}) > kMaxAudioLag) {
        qCWarning(lcRecorder) << "audio is" << (E - A) / k100nsPerMs << "ms behind the video";
        Report(E_FAIL, RECORDER_LOCATION("DoFrameGrabber", 577));
        if (m_pErrors) m_pErrors->NotifyOwner();
        return;
      }
      // The queue exists once the sound streams run (see StartAudio).
      CSampleQueue *queue = m_nSoundStart.load() == kSoundRunning ? m_audio.m_pOutputQueue : nullptr;
      Sample *pSample = nullptr;
      while (queue && queue->TakeSample(&pSample)) {
        bool write = true;
        hr = AlignAudioStart(pSample, C, &A, &write);
        if (SUCCEEDED(hr) && write) hr = AddAudioSample(pSample, &A);
        pSample->Release();
        if (FAILED(hr)) {
          Report(hr, RECORDER_LOCATION("DoFrameGrabber", 584));
          if (m_pErrors) m_pErrors->NotifyOwner();
          return;
        }
      }
    }
  }
  if (m_bAudio && m_nSoundStart.load() != kSoundFailed) {
    // Final drain: queued audio up to the end of the video.
    CSampleQueue *queue = m_nSoundStart.load() == kSoundRunning ? m_audio.m_pOutputQueue : nullptr;
    Sample *pSample = nullptr;
    while (A < E && queue && queue->TakeSample(&pSample)) {
      bool write = true;
      hr = AlignAudioStart(pSample, C, &A, &write);
      if (SUCCEEDED(hr) && write) hr = AddAudioSample(pSample, &A);
      pSample->Release();
      if (FAILED(hr)) {
        Report(hr, RECORDER_LOCATION("DoFrameGrabber", 604));
        if (m_pErrors) m_pErrors->NotifyOwner();
        return;
      }
    }
    // The sound of the last moments is still in the sound server and in the chunks being filled:
    // silence in its place keeps the audio track as long as the video.
    if (A < E && E - A <= kMaxTailSilence && FAILED(hr = AddAudioSilence(E - A, &A))) {
      Report(hr, RECORDER_LOCATION("DoFrameGrabber", 604));
      if (m_pErrors) m_pErrors->NotifyOwner();
    }
  }
}

HRESULT CScreenRecorder::AddFrame(LONGLONG llSampleTime, LONGLONG llOffset) {
  // Take the latest published frame when there is a newer one than ours; our previous slot goes
  // back for the capture thread to fill. Otherwise the frame is repeated.
  if (m_nLatest.load() & kFresh)
    m_nWriterSlot = m_nLatest.exchange(m_nWriterSlot) & 0xFF;
  else
    ++m_nFramesRepeated;
  const FRAME_BUFFER_DATA &slot = m_frames[m_nWriterSlot];
  Sample *pSample = m_slotSamples[m_nWriterSlot].Get();
  ComPtr<MediaBuffer> pBuffer;
  HRESULT hr;
  if (FAILED(hr = pSample->GetBufferByIndex(0, &pBuffer))) return Report(hr, RECORDER_LOCATION("AddFrame", 395)), hr;
  BYTE *pData = nullptr;
  if (FAILED(hr = pBuffer->Lock(&pData, nullptr, nullptr))) return Report(hr, RECORDER_LOCATION("AddFrame", 399)), hr;

  // The compositor's seam: effects drawn into the slot at the frame's time, milliseconds since the
  // origin; what they cover is put back once the sample is written (on every path).
  struct Restore {
    CEffectUndo &undo;
    BYTE *data;
    int width;
    ~Restore() { undo.Restore(data, width); }
  } restore{m_undo, pData, m_nWidth};
  m_effects.m_pUndo = &m_undo;
  m_effects.Draw(pData, m_nWidth, m_nHeight, UINT(int((llSampleTime + llOffset) / k100nsPerMs)), &slot.cursorInfo);
  m_effects.m_pUndo = nullptr;

  if (FAILED(hr = pBuffer->Unlock())) return Report(hr, RECORDER_LOCATION("AddFrame", 426)), hr;
  if (FAILED(hr = pSample->SetUINT32(MFSampleExtension_CleanPoint, TRUE)))
    return Report(hr, RECORDER_LOCATION("AddFrame", 429)), hr;
  if (FAILED(hr = pSample->SetSampleDuration(m_llFrameDuration)))
    return Report(hr, RECORDER_LOCATION("AddFrame", 432)), hr;
  if (FAILED(hr = pSample->SetSampleTime(llSampleTime))) return Report(hr, RECORDER_LOCATION("AddFrame", 437)), hr;
  // The writer converts the picture before it returns: the slot is ours again afterwards.
  if (FAILED(hr = m_pSinkWriter->WriteSample(0, pSample))) return Report(hr, RECORDER_LOCATION("AddFrame", 440)), hr;
  ++m_nFramesWritten;
  return S_OK;
}

HRESULT CScreenRecorder::AlignAudioStart(Sample *pSample, LONGLONG llVideoStart, LONGLONG *pllAudioTime, bool *pbWrite) {
  *pbWrite = true;
  const WAVEFORMATEX &wfx = m_audio.m_wfx;
  if (!m_bAudioAligned) {
    m_bAudioAligned = TRUE;
    const DWORD sound = m_audio.m_dwSoundStartMs.load();
    if (sound == 0 || wfx.nBlockAlign == 0 || wfx.nSamplesPerSec == 0) return S_OK;  // not known: as it comes
    // Where the first chunk's sound began, against the first video frame (100 ns; > 0: later).
    const LONGLONG offset = LONGLONG(LONG(sound - m_timer.m_dwStart)) * k100nsPerMs - llVideoStart;
    qCInfo(lcRecorder) << "sound began" << offset / k100nsPerMs << "ms after the first frame";
    if (offset > 0 && offset <= kMaxLeadSilence) {
      HRESULT hr = AddAudioSilence(offset, pllAudioTime);
      if (FAILED(hr)) return hr;
    } else if (offset < 0) {
      m_cbAudioSkip = DWORD(std::min<LONGLONG>(-offset, kMaxAudioLag) * wfx.nSamplesPerSec / 10'000'000) *
                      wfx.nBlockAlign;
    }
  }
  if (m_cbAudioSkip == 0) return S_OK;
  // Sound from before the first frame: cut from the front of the first chunks, in place (the
  // chunk is ours alone once taken from the queue).
  ComPtr<MediaBuffer> pBuffer;
  HRESULT hr = pSample->ConvertToContiguousBuffer(&pBuffer);
  if (FAILED(hr)) return hr;
  BYTE *data = nullptr;
  DWORD length = 0;
  if (FAILED(hr = pBuffer->Lock(&data, nullptr, &length))) return hr;
  const DWORD cut = std::min(length, m_cbAudioSkip);
  std::memmove(data, data + cut, length - cut);
  pBuffer->Unlock();
  m_cbAudioSkip -= cut;
  if (FAILED(hr = pBuffer->SetCurrentLength(length - cut))) return hr;
  *pbWrite = length > cut;
  return S_OK;
}

HRESULT CScreenRecorder::AddAudioSilence(LONGLONG llDuration, LONGLONG *pllAudioTime) {
  const WAVEFORMATEX &wfx = m_audio.m_wfx;
  const DWORD cb = DWORD(std::uint64_t(llDuration) * wfx.nSamplesPerSec / 10'000'000) * wfx.nBlockAlign;
  if (cb == 0) return S_OK;
  ComPtr<Sample> pSample;
  ComPtr<MediaBuffer> pBuffer;
  HRESULT hr;
  if (FAILED(hr = CreateSample(&pSample)) || FAILED(hr = CreateMemoryBuffer(cb, &pBuffer))) return hr;
  BYTE *data = nullptr;
  if (FAILED(hr = pBuffer->Lock(&data, nullptr, nullptr))) return hr;
  std::memset(data, 0, cb);
  pBuffer->Unlock();
  if (FAILED(hr = pBuffer->SetCurrentLength(cb)) || FAILED(hr = pSample->AddBuffer(pBuffer))) return hr;
  return AddAudioSample(pSample, pllAudioTime);
}

HRESULT CScreenRecorder::AddAudioSample(Sample *pSample, LONGLONG *pllAudioTime) {
  ComPtr<MediaBuffer> pBuffer;
  HRESULT hr;
  if (FAILED(hr = pSample->ConvertToContiguousBuffer(&pBuffer)))
    return Report(hr, RECORDER_LOCATION("AddAudioSample", 512)), hr;
  DWORD cbData = 0;
  if (FAILED(hr = pBuffer->GetCurrentLength(&cbData)))
    return Report(hr, RECORDER_LOCATION("AddAudioSample", 514)), hr;
  const WAVEFORMATEX &wfx = m_audio.m_wfx;
  if (wfx.nBlockAlign == 0 || wfx.nSamplesPerSec == 0) return Report(MF_E_INVALIDMEDIATYPE, nullptr), MF_E_INVALIDMEDIATYPE;
  const LONGLONG duration =
      LONGLONG(std::uint64_t(cbData / wfx.nBlockAlign) * 10'000'000u / wfx.nSamplesPerSec);
  if (FAILED(hr = pSample->SetSampleDuration(duration))) return Report(hr, RECORDER_LOCATION("AddAudioSample", 518)), hr;
  if (FAILED(hr = pSample->SetSampleTime(*pllAudioTime))) return Report(hr, RECORDER_LOCATION("AddAudioSample", 520)), hr;
  *pllAudioTime += duration;
  if (FAILED(hr = m_pSinkWriter->WriteSample(1, pSample))) return Report(hr, RECORDER_LOCATION("AddAudioSample", 526)), hr;
  return S_OK;
}
