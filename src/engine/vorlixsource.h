#pragma once
// The live preview's media source: one RGB32 video stream (CVorlixStream) of the record rectangle,
// paced to the frame rate with the effects drawn in (CScreenCapture). Live, no duration; the start
// position is only passed on in the events.
//
// Every operation that changes state or makes a frame runs as a SourceOperation on the standard
// work queue (Invoke) under the source lock, the frame-pacing wait included. Lock order: the
// source lock before the stream lock. Failures are recorded in the lent CErrorHolder (never shown)
// and reach the pipeline as events (MESourceStarted/Paused/Stopped with the failure, MEError) or,
// for the open, as the status of the caller's async result.
#include "engine/sourceoperation.h"
#include "platform/media/mediasource.h"

#include <QString>

#include <atomic>
#include <mutex>

class CErrorHolder;
class CScreenCapture;
class CVorlixStream;

// Source (and stream) states.
constexpr int SOURCE_STATE_NOT_OPENED = 0;
constexpr int SOURCE_STATE_STOPPED = 2;
constexpr int SOURCE_STATE_PAUSED = 3;
constexpr int SOURCE_STATE_STARTED = 4;
constexpr int SOURCE_STATE_SHUTDOWN = 5;

class CVorlixSource final : public platform::media::IMFMediaSource, public platform::media::IMFAsyncCallback {
 public:
  // A new source (one reference) with its event queue; the queue's failure is returned and the
  // source given up.
  static HRESULT CreateInstance(CVorlixSource **ppSource);

  // IUnknown (shared by both interfaces)
  HRESULT QueryInterface(REFIID riid, void **ppv) override;
  ULONG AddRef() override;
  ULONG Release() override;

  // IMFMediaEventGenerator
  HRESULT GetEvent(DWORD dwFlags, platform::media::IMFMediaEvent **ppEvent) override;
  HRESULT BeginGetEvent(platform::media::IMFAsyncCallback *pCallback, IUnknown *punkState) override;
  HRESULT EndGetEvent(platform::media::IMFAsyncResult *pResult, platform::media::IMFMediaEvent **ppEvent) override;
  HRESULT QueueEvent(platform::media::MediaEventType met, REFGUID guidExtendedType, HRESULT hrStatus,
                     const platform::media::PROPVARIANT *pvValue) override;

  // IMFMediaSource
  HRESULT GetCharacteristics(DWORD *pdwCharacteristics) override;
  HRESULT CreatePresentationDescriptor(platform::media::PresentationDescriptor **ppPD) override;
  HRESULT Start(platform::media::PresentationDescriptor *pPD, const GUID *pguidTimeFormat,
                const platform::media::PROPVARIANT *pvarStartPosition) override;
  HRESULT Stop() override;
  HRESULT Pause() override;
  HRESULT Shutdown() override;

  // IMFAsyncCallback
  HRESULT GetParameters(DWORD *pdwFlags, DWORD *pdwQueue) override;
  HRESULT Invoke(platform::media::IMFAsyncResult *pAsyncResult) override;

  // Queues the open of the capture described by `text` (see CScreenCapture::InitCapture); its
  // outcome is the status of the async result with which pCallback is invoked.
  HRESULT BeginOpen(const QString &text, platform::media::IMFAsyncCallback *pCallback);
  // Queues an operation without data; takes no lock (the stream calls it under its own lock).
  HRESULT SendOperation(int nOp);

  std::atomic<ULONG> m_nRefCount{1};
  CScreenCapture *m_pCapture = nullptr;  // owned
  std::recursive_mutex m_lock;
  platform::ComPtr<platform::media::IMFMediaEventQueue> m_pEvents;
  platform::ComPtr<platform::media::PresentationDescriptor> m_pPD;
  CVorlixStream *m_pStream = nullptr;  // owned reference
  int m_nState = SOURCE_STATE_NOT_OPENED;
  CErrorHolder *m_pErrors = nullptr;   // lent by the owner

 private:
  CVorlixSource() = default;
  ~CVorlixSource() override;

  HRESULT QueueOperation(SourceOperation *op);
  HRESULT InternalOpen(ISourceOperation *pOp);
  HRESULT InternalStart(ISourceOperation *pOp);
  HRESULT InternalPause();
  HRESULT InternalStop();
  HRESULT InternalRequestSample();
  HRESULT SendSampleToStream();
  HRESULT ParseHeader();
  HRESULT SelectStreams(platform::media::PresentationDescriptor *pPD, const platform::media::PROPVARIANT *pvarStart,
                        bool bSeek);
  HRESULT InternalCreatePresentationDescriptor();
  HRESULT CreateVideoStream(platform::media::StreamDescriptor **ppSD);
  HRESULT Fail(HRESULT hr, const char *method, int line);
};
