#pragma once
// The frames of the live preview: the record rectangle copied out of the desktop duplication,
// with pointer, highlight, click rings and watermark drawn in, as RGB32 samples stamped on the
// capture's own frame grid and paced to its frame rate.
//
// Created from the capture description text by the live source's open step and used only by that
// source, under its lock, on the standard work queue; the one exception is m_bEffectsChanged,
// which the user-interface thread sets when an effect option changed.
#include "engine/deskdup.h"
#include "engine/timerresolution.h"
#include "engine/videoeffects.h"
#include "platform/media/mediatype.h"
#include "platform/media/sample.h"

#include <QString>

#include <atomic>

class CErrorHolder;

class CScreenCapture {
 public:
  // Capture description text: "left top right bottom fps" (virtual-screen coordinates, frames per
  // second); fields that do not parse are 0. E_INVALIDARG for a frame rate of 0 (or one too high to
  // give a frame at least 100 ns long); otherwise the duplication's failure, or S_OK with the
  // capture in *ppCapture.
  static HRESULT InitCapture(const QString &text, CScreenCapture **ppCapture);
  ~CScreenCapture();
  CScreenCapture(const CScreenCapture &) = delete;
  CScreenCapture &operator=(const CScreenCapture &) = delete;

  // Makes the RGB32 media type and restarts the sample clock.
  HRESULT ParseHeader();
  // The media type (AddRef'd); E_UNEXPECTED before ParseHeader.
  HRESULT GetVideoMediaType(platform::media::MediaType **ppType);
  // Waits for the next frame time, then captures, draws the effects and returns the sample.
  HRESULT GetNextVideoSample(platform::media::Sample **ppSample);
  HRESULT CreateVideoMediaType();

  RECT m_rcCapture{};
  UINT m_nFps = 0;
  UINT m_nFrameDuration = 0;       // 100 ns
  LONGLONG m_llNextSampleTime = 0;  // 100 ns on the capture's time line; 0 = no sample made yet
  LONGLONG m_llTimeOffset = 0;      // 100 ns from the timer's start to the first sample
  CDeskDup m_deskDup;
  platform::ComPtr<platform::media::MediaType> m_pMediaType;
  CTimerResolution m_timer;
  CVideoEffects m_effects;
  std::atomic<int> m_bEffectsChanged{0};  // set by the UI thread: rebuild the effect images
  CErrorHolder *m_pErrors = nullptr;
  long m_nLateFrames = 0;  // samples that skipped grid points (logged)

 private:
  CScreenCapture() = default;
  void Report(HRESULT hr, const char *method, int line);
};
