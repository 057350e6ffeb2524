#pragma once
// Playback of one of the program's media sources (the live preview): starts, pauses and stops
// the source, keeps one sample request in flight on its video stream while playing and presents
// every sample as it arrives (a live source paces its own frames). Events come in through the
// source's and the stream's event queues on the standard work queue.
#include "platform/media/descriptors.h"
#include "platform/media/mediasource.h"
#include "platform/media/mfplay.h"
#include "platform/media/picturepool.h"

#include <functional>
#include <memory>
#include <mutex>

namespace platform::media {

class LivePlayback : public std::enable_shared_from_this<LivePlayback> {
 public:
  // Reads the source's presentation descriptor (first stream: RGB32 video of MF_MT_FRAME_SIZE).
  static HRESULT Create(IMFMediaSource *source, std::shared_ptr<VideoPresenter> presenter,
                        std::function<void(HRESULT)> failed, std::shared_ptr<LivePlayback> *out);
  ~LivePlayback();

  HRESULT Play();
  HRESULT Pause();
  HRESULT Stop();
  // Stops listening; the source itself is left to its owner (it is not shut down here).
  void Close();
  SIZE VideoSize() const { return m_size; }
  LONGLONG LastSampleTime();
  long SamplesPresented();

  // Called by the event pumps (work-queue thread).
  void OnSourceEvent(IMFMediaEvent *ev);
  void OnStreamEvent(IMFMediaEvent *ev);
  bool Closed();

 private:
  LivePlayback() = default;
  void RequestLocked();
  // The event's type; false, after telling the failure callback, when the event carries a failure.
  bool AcceptEvent(IMFMediaEvent *ev, MediaEventType *type);

  ComPtr<IMFMediaSource> m_source;
  ComPtr<PresentationDescriptor> m_pd;
  std::shared_ptr<VideoPresenter> m_presenter;
  std::function<void(HRESULT)> m_failed;
  SIZE m_size{};
  std::mutex m_lock;
  bool m_closed = false;
  bool m_playing = false;
  bool m_started = false;  // the source has been started at least once
  int m_outstanding = 0;   // sample requests in flight
  ComPtr<IMFMediaStream> m_stream;
  LONGLONG m_lastTime = -1;
  long m_presented = 0;
  PicturePool m_pictures;  // the stream's event pump, which has one sample in flight at a time
};

}  // namespace platform::media
