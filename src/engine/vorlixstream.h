#pragma once
// The live source's one video stream: pairs the pipeline's sample requests (one token each) with
// the frames the source captures, in FIFO order, and sends each pair as an MEMediaSample event.
// While started it keeps one frame captured ahead by asking the source for the next one whenever
// its frame list runs empty.
//
// RequestSample and the event methods come from the pipeline without the source lock; Start,
// Pause, Stop, Shutdown and DeliverSample come from the source's operations with the source lock
// held. The lists and the request count are touched only under the stream lock; on the request
// path, failures are reported to the source after the stream lock has been left.
#include "platform/media/descriptors.h"
#include "platform/media/mediasource.h"
#include "platform/media/sample.h"

#include <atomic>
#include <deque>
#include <mutex>

class CErrorHolder;
class CVorlixSource;

class CVorlixStream final : public platform::media::IMFMediaStream {
 public:
  // E_POINTER for a null out pointer, E_INVALIDARG for a null source or descriptor.
  static HRESULT Init(CVorlixStream **ppStream, CVorlixSource *pSource, platform::media::StreamDescriptor *pSD);

  HRESULT QueryInterface(REFIID riid, void **ppv) override;
  ULONG AddRef() override;
  ULONG Release() override;

  HRESULT GetEvent(DWORD dwFlags, platform::media::IMFMediaEvent **ppEvent) override;
  HRESULT BeginGetEvent(platform::media::IMFAsyncCallback *pCallback, IUnknown *punkState) override;
  HRESULT EndGetEvent(platform::media::IMFAsyncResult *pResult, platform::media::IMFMediaEvent **ppEvent) override;
  HRESULT QueueEvent(platform::media::MediaEventType met, REFGUID guidExtendedType, HRESULT hrStatus,
                     const platform::media::PROPVARIANT *pvValue) override;

  HRESULT GetMediaSource(platform::media::IMFMediaSource **ppMediaSource) override;
  HRESULT GetStreamDescriptor(platform::media::StreamDescriptor **ppSD) override;
  HRESULT RequestSample(IUnknown *pToken) override;

  // Called by the source, with the source lock held.
  HRESULT Start(const platform::media::PROPVARIANT *pvarStart, bool bSeek);
  HRESULT Pause();
  HRESULT Stop();
  HRESULT Shutdown();
  HRESULT DeliverSample(platform::media::Sample *pSample);
  bool HasNoSamples();

  std::atomic<ULONG> m_nRefCount{1};
  CVorlixSource *m_pSource = nullptr;  // owned reference
  int m_nState = 0;
  int m_nRequests = 0;  // requests not yet answered
  std::recursive_mutex m_lock;
  platform::ComPtr<platform::media::StreamDescriptor> m_pSD;
  platform::ComPtr<platform::media::IMFMediaEventQueue> m_pEvents;
  std::deque<platform::ComPtr<platform::media::Sample>> m_samples;  // oldest first
  std::deque<platform::ComPtr<IUnknown>> m_tokens;                  // oldest first; null allowed
  CErrorHolder *m_pErrors = nullptr;

 private:
  CVorlixStream() = default;
  ~CVorlixStream() override;
  // inSourceOperation: the caller holds the source lock, so MEError may go to the source at once.
  HRESULT DispatchSamples(bool inSourceOperation);
  HRESULT SendSamplesOut();
  void Fail(HRESULT hr, const char *method, int line);
};
