#include "engine/screencapture.h"

#include "platform/base/clock.h"
#include "platform/base/logging.h"
#include "util/errorholder.h"

#include <cstdio>
#include <string>

using namespace platform;
using namespace platform::media;

VORLIX_LOGGING_CATEGORY(lcPreview, "vorlix.preview")

void CScreenCapture::Report(HRESULT hr, const char *method, int line) {
  if (!m_pErrors) return;
  const std::string where = std::string("in CScreenCapture::") + method + ", screencapture on line " + std::to_string(line);
  m_pErrors->SetErrorHr(hr, where.c_str());
}

HRESULT CScreenCapture::InitCapture(const QString &text, CScreenCapture **ppCapture) {
  if (!ppCapture) return E_POINTER;
  int l = 0, t = 0, r = 0, b = 0;
  unsigned fps = 0;
  std::sscanf(text.toUtf8().constData(), "%d %d %d %d %u", &l, &t, &r, &b, &fps);
  // A frame rate of 0 (or a field that did not parse) would make the frame grid divide by zero.
  if (fps == 0 || 10000000u / fps == 0) return E_INVALIDARG;
  auto *p = new (std::nothrow) CScreenCapture;
  if (!p) return E_OUTOFMEMORY;
  p->m_rcCapture = RECT{l, t, r, b};
  p->m_nFps = fps;
  p->m_nFrameDuration = 10000000u / fps;
  HRESULT hr = p->m_deskDup.Initialize(&p->m_rcCapture);
  if (FAILED(hr)) {
    delete p;
    return hr;
  }
  p->m_effects.Prepare();
  p->m_timer.Begin();
  // The click state's times count from the capture's start, as the frames' do.
  p->m_effects.m_clickTracker.Start(&p->m_timer.m_dwStart);
  *ppCapture = p;
  return S_OK;
}

CScreenCapture::~CScreenCapture() {
  m_effects.Free();
  if (m_timer.m_uPeriod) m_timer.End();
}

HRESULT CScreenCapture::ParseHeader() {
  HRESULT hr = CreateVideoMediaType();
  if (FAILED(hr)) {
    Report(hr, "ParseHeader", 258);
    return hr;
  }
  m_llNextSampleTime = 0;
  return S_OK;
}

HRESULT CScreenCapture::GetVideoMediaType(MediaType **ppType) {
  if (!ppType) return E_POINTER;
  if (!m_pMediaType) {
    Report(E_UNEXPECTED, "GetVideoMediaType", 278);
    return E_UNEXPECTED;
  }
  *ppType = m_pMediaType.Get();
  (*ppType)->AddRef();
  return S_OK;
}

HRESULT CScreenCapture::CreateVideoMediaType() {
  ComPtr<MediaType> type;
  HRESULT hr = CreateMediaType(&type);
  if (FAILED(hr)) {
    Report(hr, "CreateVideoMediaType", 298);
    return hr;
  }
  struct Step {
    int line;
    HRESULT hr;
  };
  const UINT32 w = UINT32(m_rcCapture.right - m_rcCapture.left);
  const UINT32 h = UINT32(m_rcCapture.bottom - m_rcCapture.top);
  const Step steps[] = {
      {301, type->SetGUID(MF_MT_MAJOR_TYPE, MFMediaType_Video)},
      {303, type->SetGUID(MF_MT_SUBTYPE, MFVideoFormat_RGB32)},
      {305, type->SetUINT32(MF_MT_INTERLACE_MODE, MFVideoInterlace_Progressive)},
      {309, SetAttributeSize(type.Get(), MF_MT_FRAME_SIZE, w, h)},
      {311, SetAttributeRatio(type.Get(), MF_MT_FRAME_RATE, m_nFps, 1)},
      {313, SetAttributeRatio(type.Get(), MF_MT_PIXEL_ASPECT_RATIO, 1, 1)},
  };
  for (const Step &s : steps) {
    if (FAILED(s.hr)) {
      Report(s.hr, "CreateVideoMediaType", s.line);
      return s.hr;
    }
  }
  m_pMediaType = std::move(type);
  return S_OK;
}

HRESULT CScreenCapture::GetNextVideoSample(Sample **ppSample) {
  const DWORD start = m_timer.m_dwStart;
  auto elapsed100ns = [start] { return LONGLONG(DWORD(timeGetTime() - start)) * 10000; };

  // 1. Pacing: wait for the next grid time (the first sample goes at once and starts the time line).
  if (m_llNextSampleTime != 0) {
    if (m_bEffectsChanged.load()) {
      m_effects.Prepare();
      m_bEffectsChanged = 0;
    }
    for (;;) {
      const LONGLONG now = elapsed100ns() - m_llTimeOffset;
      if (now >= m_llNextSampleTime) break;
      if (m_llNextSampleTime - now > 5000) platform::Sleep(DWORD((m_llNextSampleTime - now - 5000) / 10000));
      else platform::Sleep(1);
    }
  } else {
    m_llTimeOffset = elapsed100ns();
  }

  if (!ppSample) {
    Report(E_POINTER, "GetNextVideoSample", 184);
    return E_POINTER;
  }
  const LONG w = m_rcCapture.right - m_rcCapture.left;
  const LONG h = m_rcCapture.bottom - m_rcCapture.top;
  const DWORD size = DWORD(w) * DWORD(h) * 4;

  ComPtr<MediaBuffer> buffer;
  ComPtr<Sample> sample;
  BYTE *data = nullptr;
  int line = 0;
  HRESULT hr = CreateMemoryBuffer(size, &buffer);
  if (FAILED(hr)) line = 189;
  if (!line && FAILED(hr = buffer->SetCurrentLength(size))) line = 192;
  if (!line && FAILED(hr = buffer->Lock(&data, nullptr, nullptr))) line = 196;
  if (!line && FAILED(hr = m_deskDup.CopyFrameBuffer(data))) line = 199;
  if (!line) {
    const UINT timeMs = UINT((m_llTimeOffset + m_llNextSampleTime) / 10000);
    m_effects.Draw(data, w, h, timeMs, &m_deskDup.m_cursor);
    hr = buffer->Unlock();
    data = nullptr;
    if (FAILED(hr)) line = 212;
  }
  if (!line && FAILED(hr = CreateSample(&sample))) line = 216;
  if (!line && FAILED(hr = sample->AddBuffer(buffer.Get()))) line = 220;
  if (!line && FAILED(hr = sample->SetUINT32(MFSampleExtension_CleanPoint, 1))) line = 223;
  if (!line && FAILED(hr = sample->SetSampleTime(m_llNextSampleTime))) line = 228;
  if (!line) {
    // The first grid point at or after now; the grid is counted from the first sample. A sample
    // lasts at least one frame: a capture that ends on (or, for the first sample, within the
    // millisecond of) its own grid point would otherwise get a duration of 0 and the next
    // sample the same time, unpaced.
    const LONGLONG dur = LONGLONG(m_nFrameDuration);
    LONGLONG t = elapsed100ns() + dur - m_llTimeOffset - 1;
    t = t - (t % dur);
    if (t <= m_llNextSampleTime) t = m_llNextSampleTime + dur;
    if (FAILED(hr = sample->SetSampleDuration(t - m_llNextSampleTime))) {
      line = 233;
    } else {
      if (t - m_llNextSampleTime > dur) {
        // Grid points were skipped: the capture (or whoever asked for it) fell behind.
        m_nLateFrames++;
        qCDebug(lcPreview, "live preview: frame at %lld ms late, %lld grid points skipped (%ld so far)",
                (long long)(m_llNextSampleTime / 10000), (long long)((t - m_llNextSampleTime) / dur - 1), m_nLateFrames);
      }
      m_llNextSampleTime = t;
    }
  }
  if (line) {
    if (data) buffer->Unlock();
    Report(hr, "GetNextVideoSample", line);
    return hr;
  }
  *ppSample = sample.Detach();
  return S_OK;
}
