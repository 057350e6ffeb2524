#pragma once
// CPlayer: plays a webcam's media source into the preview window through a media session.
//
// Threads: Invoke runs on the media layer's work-queue thread and only posts WM_SESSION_EVENT to
// the notify window; everything else runs on the user-interface thread. Shutdown, on the UI thread,
// waits (at most 2 s) for MESessionClosed, which the session queues without needing the UI thread.
#include "platform/base/messaging.h"
#include "platform/base/sync.h"
#include "platform/framework/wnd.h"
#include "platform/playerview/mediasession.h"

#include <atomic>
#include <memory>
#include <mutex>

// Posted by CPlayer::Invoke to the preview window: wParam the IMFMediaEvent (one reference for the
// receiver, who releases it), lParam the event type.
constexpr UINT WM_SESSION_EVENT = platform::WM_APP + 0x0B;

class CPlayer : public platform::media::IMFAsyncCallback {
 public:
  enum State { Closed = 0, Ready = 1, OpenPending = 2, Started = 3, Stopped = 5, Closing = 6 };

  CPlayer(HWND hwndVideo, HWND hwndNotify);

  HRESULT QueryInterface(REFIID riid, void **ppv) override;
  ULONG AddRef() override;
  ULONG Release() override;
  HRESULT GetParameters(DWORD *, DWORD *) override { return E_NOTIMPL; }
  HRESULT Invoke(platform::media::IMFAsyncResult *pResult) override;

  virtual HRESULT OnTopologyStatus(platform::media::IMFMediaEvent *pEvent);
  virtual HRESULT OnPresentationEnded(platform::media::IMFMediaEvent *pEvent);
  virtual HRESULT OnNewPresentation(platform::media::IMFMediaEvent *pEvent);
  virtual HRESULT OnSessionEvent(platform::media::IMFMediaEvent *pEvent);

  HRESULT Shutdown();
  HRESULT StartPlayback();
  // The closed event (null once closed by its owner); CloseClosedEvent drops it.
  platform::Event *ClosedEvent() const { return m_hClosed.get(); }
  void CloseClosedEvent() { m_hClosed.reset(); }

  std::atomic<ULONG> m_nRefCount{1};
  platform::ComPtr<platform::media::IMFMediaSession> m_pMediaSession;
  platform::ComPtr<platform::media::IMFMediaSource> m_pMediaSource;
  platform::ComPtr<platform::media::IMFVideoDisplayControl> m_pDisplayControl;
  HWND m_hwndVideo = nullptr;
  HWND m_hwndNotify = nullptr;
  std::atomic<int> m_nState{Closed};
  std::unique_ptr<platform::Event> m_hClosed;
  // Guards m_pMediaSession's pointer between Invoke (work-queue thread) and Shutdown.
  std::mutex m_sessionLock;

 protected:
  ~CPlayer() override;
};

// Builds the topology that plays every selected stream of `source` into `hwndVideo`.
HRESULT CreatePlaybackTopology(platform::media::IMFMediaSource *source, platform::media::PresentationDescriptor *pd,
                               HWND hwndVideo, platform::media::IMFTopology **ppTopology);
HRESULT AddTopologyBranch(platform::media::IMFTopology *topology, platform::media::IMFMediaSource *source,
                          platform::media::PresentationDescriptor *pd, DWORD stream, HWND hwndVideo);
