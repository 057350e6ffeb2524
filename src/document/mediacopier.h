#pragma once
// CMediaCopier: copies a media file into a new one through the source reader and the sink writer,
// every stream either as stored (pass-through) or decoded and encoded again, optionally from a
// start position (100 ns) and for a limited length (100 ns), with times rebased so that the copy
// starts at 0. The first failure's HRESULT and fixed English text are kept for the caller.
//
// Life: Create (with its three attribute stores) -> set options -> Copy once -> read the error ->
// Release. After a failure the target is unusable and the caller deletes it.
//
// Thread rules: one thread (the caller's) does everything; the progress callback runs on it and
// must not block. Only Cancel may be called from another thread.
#include "platform/media/readwritefactory.h"

#include <atomic>
#include <cstdint>

struct COPY_STREAM_INFO {
  UINT nKind = 0;  // 1 audio, 2 video, 3 other
  BOOL bSelected = FALSE;
  DWORD dwWriterIndex = 0;
  UINT nSamples = 0;
  BOOL bEndOfSegment = FALSE;
};

class CMediaCopier {
 public:
  using ProgressCallback = void (*)(UINT percent, std::uintptr_t context);

  // A copier with its three empty stores; null when a store cannot be made.
  static CMediaCopier *Create();
  LONG Release();

  HRESULT Copy(const QString &source, const QString &target);
  // Ends a running copy at its next sample with E_ABORT (the target is then unusable).
  void Cancel() { m_bCancel = true; }

  LONG m_nRef = 1;
  const QString *m_pszSource = nullptr;
  const QString *m_pszTarget = nullptr;
  platform::ComPtr<platform::media::SourceReader> m_pReader;
  platform::ComPtr<platform::media::SinkWriter> m_pWriter;
  platform::ComPtr<platform::media::Attributes> m_pAttributes;
  platform::ComPtr<platform::media::Attributes> m_pAudioAttributes;
  platform::ComPtr<platform::media::Attributes> m_pVideoAttributes;
  COPY_STREAM_INFO *m_pStreams = nullptr;
  UINT m_nStreams = 0;
  UINT m_nSelected = 0;
  LONGLONG m_llAdjustment = 0;
  BOOL m_bPassThrough = FALSE;
  ProgressCallback m_pfnProgress = nullptr;
  std::uintptr_t m_pProgressContext = 0;
  HRESULT m_hrError = S_OK;
  const char *m_pszError = nullptr;
  BOOL m_bReencodeAudio = FALSE;
  BOOL m_bReencodeVideo = FALSE;
  BOOL m_bDropAudio = FALSE;
  BOOL m_bDropVideo = FALSE;
  BOOL m_bDropOther = FALSE;
  BOOL m_bHardware = FALSE;
  LONGLONG m_llStart = 0;
  BOOL m_bLength = FALSE;
  LONGLONG m_llLength = 0;

 private:
  CMediaCopier() = default;
  ~CMediaCopier();

  // Records hr and text when no failure was recorded yet; returns hr.
  HRESULT SetError(HRESULT hr, const char *text);
  HRESULT ConfigureStreams();
  HRESULT SelectStreams();
  HRESULT AddStream(DWORD stream);
  HRESULT NegotiateFormat(DWORD stream, REFGUID major, const GUID *subtypes, int count);
  HRESULT CreateTargetVideoType(platform::media::MediaType *native, platform::media::MediaType **out);
  HRESULT CreateTargetAudioType(platform::media::MediaType *native, platform::media::MediaType **out);
  HRESULT CreateLosslessAudioType(platform::media::MediaType *native, platform::media::MediaType **out);
  HRESULT DetermineTimestampAdjustment();
  HRESULT ProcessSamples();

  std::atomic<bool> m_bCancel{false};
};
