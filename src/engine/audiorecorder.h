#pragma once
// The sound of a recording: system audio (loopback capture of a render endpoint, kept running by a
// silent stream) and a microphone, each captured as 16-bit PCM into 100 ms chunks, converted to
// the output format when it differs, mixed when both record, and delivered through
// m_pOutputQueue, which the recorder's writer thread drains.
//
// Threads: Init, Start and Stop run on the user-interface thread. Start adds up to six threads
// (play-silence, loopback capture, microphone capture, a resampler per converted source, the
// mixer); they read their context's fields, fixed while they run, and exchange audio only through
// CSampleQueue objects. Every failure goes to m_pErrors with a location text
// "in CAudioRecorder::<method>, audiorecorder on line <n>"; a worker that fails then posts
// WM_RECORDING_ERROR through the holder. A capture thread that fails goes on writing silence on the
// clock until Stop, so that the other source's sound and the picture keep theirs.
#include "app/options.h"
#include "engine/audiocapturecontext.h"
#include "engine/audiothread.h"
#include "engine/samplequeue.h"
#include "platform/audio/coreaudio.h"
#include "util/errorholder.h"

#include <atomic>
#include <memory>
#include <string>
#include <vector>

class CAudioRecorder {
 public:
  CAudioRecorder();
  virtual ~CAudioRecorder();  // calls Stop
  CAudioRecorder(const CAudioRecorder &) = delete;
  CAudioRecorder &operator=(const CAudioRecorder &) = delete;

  // Sets up the chosen sources from the options and device lists and picks the output format
  // (m_wfx). TRUE when at least one source has an audio client. After a failure the recording goes
  // on without sound; the failure's text is kept in m_strInitError (and logged), and the holder is
  // emptied again so that a later failure of the same recording shows its own text.
  BOOL Init();
  // Starts every audio thread and sets m_pOutputQueue. FALSE with an error text in the holder
  // (everything stopped again).
  BOOL Start();
  // Ends every audio thread and frees every queue; safe in every state.
  void Stop();

  HRESULT InitAudioCapture(CAudioCaptureContext &ctx, BOOL bSystem);
  // id empty: the default endpoint of the flow. An id that no active endpoint carries gives
  // HRESULT_FROM_WIN32(ERROR_NOT_FOUND) and no device.
  HRESULT GetDeviceById(EDataFlow flow, const QString &id, platform::audio::Device **ppDevice);
  HRESULT StartAudioCapture(CAudioCaptureContext &ctx, BOOL bSystem);
  void StopAudioCapture(CAudioCaptureContext &ctx);

  // Thread procedures; each is given the recorder and picks its context itself.
  static unsigned PlaySilenceThreadProc(CAudioRecorder *pThis);
  static unsigned CaptureLoopbackThreadProc(CAudioRecorder *pThis);
  static unsigned CaptureMicrophoneThreadProc(CAudioRecorder *pThis);
  static unsigned ResampleLoopbackThreadProc(CAudioRecorder *pThis);
  static unsigned ResampleMicrophoneThreadProc(CAudioRecorder *pThis);
  static unsigned MixAudioThreadProc(CAudioRecorder *pThis);

  void DoPlaySilence(CAudioCaptureContext &ctx);
  void DoCaptureLoopback(CAudioCaptureContext &ctx);
  void DoCaptureMicrophone(CAudioCaptureContext &ctx);
  void DoResampleAudio(CAudioCaptureContext &ctx);
  void DoMixAudio();

  // Tests only: the device waits of the capture and play-silence threads that run in the next `ms`
  // milliseconds stand still until then, as if the program itself were stopped; one with a
  // time-out then ends by it (the waiter wakes before the engine's thread has signalled what came
  // meanwhile). 0 ends such a stall.
  static void StallDeviceWaitsForTests(DWORD ms);

  // The endpoint id the options choose for a source: the entry of the list at the stored index,
  // or empty (the default endpoint) for -1 and out-of-range indices.
  static QString ChosenEndpointId(BOOL bSystem);

  WAVEFORMATEX m_wfx{};                       // output format: PCM 16-bit, 44100/48000 Hz, 1/2/6 channels
  // timeGetTime of the first sound captured since Start (the start of the first packet any
  // source delivered, or of the silence written for a source that delivered nothing); 0 until
  // then. The recorder lines the audio track up with the video by it.
  std::atomic<DWORD> m_dwSoundStartMs{0};
  CSampleQueue *m_pOutputQueue = nullptr;     // drained by the writer thread; null unless running
  CAudioCaptureContext m_loopback;            // system audio
  CAudioCaptureContext m_microphone;          // microphone
  std::unique_ptr<CAudioThread> m_hMixThread;     // mixer, only when both sources record
  std::unique_ptr<platform::Event> m_hMixStopEvent;  // auto-reset; ends the mixer
  platform::Event *m_phLoopbackReady = nullptr;   // system-audio event the mixer waits on
  platform::Event *m_phMicrophoneReady = nullptr; // microphone event the mixer waits on
  CSampleQueue *m_pLoopbackQueue = nullptr;       // where the mixer takes system-audio chunks
  CSampleQueue *m_pMicrophoneQueue = nullptr;     // where the mixer takes microphone chunks
  std::unique_ptr<CSampleQueue> m_pMixedQueue;    // the mixer's output (whole samples only)
  CErrorHolder *m_pErrors = nullptr;              // not owned: the main frame's holder
  // The system sink stands still: the play-silence thread has had no render event for a while, or
  // has failed. Written by that thread, read by loopback capture, which then writes its time as
  // silence; cleared by Start.
  std::atomic<bool> m_bSinkStill{false};
  QString m_strInitError;                         // text of the last failed Init, empty otherwise

 private:
  // Reports hr with the location "in CAudioRecorder::<method>, audiorecorder on line <line>".
  void Report(HRESULT hr, const char *method, int line);
  void Notify();
  // Capture threads: the source's sound (or the silence standing in for it) began at startMs
  // (timeGetTime). Only the first call of a recording counts.
  void NoteSoundStart(DWORD startMs);
  // The wait of a capture or play-silence thread for its device (see StallDeviceWaitsForTests).
  static DWORD WaitForDevice(const std::vector<platform::Waitable *> &objects, DWORD timeoutMs);
};
