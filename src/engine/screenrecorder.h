#pragma once
// The screen recorder: records theApp.m_rcRecord at theApp.m_nRecFPS into an MP4 file (H.264 video
// from RGB32 frames, AAC audio from the audio recorder's 16-bit PCM) on two worker threads.
//
// Starting, in this order (the main frame does it, or BeginRecording does steps 4-10 for it):
//  1. StopRecording if m_bRecording; 2. m_bAudio = result of the audio recorder's Init (or 0);
//  3. CreateVideoFile (on failure StopRecording and show the error); 4. m_timer.Begin();
//  5. restart click tracking on m_effects.m_clickTracker with &m_timer.m_dwStart; 6. m_bRecording = 1;
//  7. StartCaptureThread; 8. audio Start when m_bAudio, on its own thread (StartAudio: the sound
//  server's stream start never holds the first frame back; its failure is posted like a worker's
//  and stops the recording); 9. WaitForFirstFrame (FALSE:
//  the capture thread ended first, its error is in the holder: StopRecording); 10.
//  StartWriterThread. The writer lines the audio track up with its first frame (AlignAudioStart).
// Stopping: copy m_strPath, then StopRecording. The file is then finished on m_finisher's thread
// (made a regular MP4, or saved again when its folder was removed), which announces it.
//
// Threads: the user-interface thread calls everything public; the capture thread
// (ScreenRecordThreadProc) fills frame slots, the writer thread (FrameGrabberThreadProc) encodes
// them. Frames pass between them through three slots (see FRAME_BUFFER_DATA); errors go to
// m_pErrors, which posts WM_RECORDING_ERROR to its window.
#include "engine/audiorecorder.h"
#include "engine/clicktracker.h"
#include "engine/deskdup.h"
#include "engine/effectundo.h"
#include "engine/recordingfinisher.h"
#include "engine/timerresolution.h"
#include "engine/videoeffects.h"
#include "platform/base/com.h"
#include "platform/media/sample.h"
#include "platform/media/sinkwriter.h"
#include "platform/media/waveformat.h"

#include <QString>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

class CErrorHolder;

// Text shown when the encoder refuses the region's size.
constexpr UINT IDS_UNSUPPORTED_REGION_SIZE = 35817;

// One frame slot: the pixels of the record rectangle (B, G, R, fourth byte; rows top-down, stride
// width x 4) and the pointer state captured with them. The slot owns its pixel buffer (a large
// buffer, platform/base/largebuffer.h) and its shape buffer (cursorInfo.pShapeBuffer, array new).
//
// Hand-over: the capture thread fills the slot it owns, then swaps it with the "latest" slot in
// one atomic exchange; the writer swaps its own slot with the latest one only when a newer frame
// was published, so a slot is never written while it is read, and pixels and pointer always come
// from one capture.
struct FRAME_BUFFER_DATA {
  BYTE *pBits;
  DESKDUP_CURSOR_INFO cursorInfo;
};

class CScreenRecorder {
 public:
  CScreenRecorder();
  ~CScreenRecorder();
  CScreenRecorder(const CScreenRecorder &) = delete;
  CScreenRecorder &operator=(const CScreenRecorder &) = delete;

  // Creates the MP4 file (".mp4" appended unless the path ends with it, any case), its H.264
  // stream (and AAC stream when m_bAudio) and allocates the frame slots. The file is created
  // exclusively: an existing file is never replaced. A frame rate of 0 or an empty rectangle is
  // refused (E_INVALIDARG) before any file is made.
  HRESULT CreateVideoFile(const wchar_t *pszPath);
  HRESULT CreateVideoFile(const QString &path);
  HRESULT CreateVideoMediaType(platform::media::MediaType **ppType, REFGUID subtype, UINT32 nBitRate, UINT32 nWidth,
                               UINT32 nHeight, UINT32 nFps);

  // Steps 4 to 10 of the start (above): FALSE when a step failed (the text is in m_pErrors);
  // the caller then calls StopRecording and shows the error.
  BOOL BeginRecording();
  // Step 7: starts the capture thread.
  void StartCaptureThread();
  // Step 8: waits until the capture thread published its first frame (TRUE) or ended (FALSE).
  BOOL WaitForFirstFrame();
  // Step 8: starts the audio recorder's streams on a thread of their own (see m_nSoundStart).
  void StartAudio();
  // Step 10: starts the writer thread.
  void StartWriterThread();

  // Ends both threads (writer first), the click tracking and the audio, hands the writer to
  // m_finisher (which finalises and finishes the file on its own thread) and frees the slots.
  // Safe in every state. A file that no frame reached is removed at once.
  void StopRecording();

  static unsigned ScreenRecordThreadProc(void *param);
  static unsigned FrameGrabberThreadProc(void *param);
  void DoScreenRecord();
  void DoFrameGrabber();
  HRESULT AddFrame(LONGLONG llSampleTime, LONGLONG llOffset);
  HRESULT AddAudioSample(platform::media::Sample *pSample, LONGLONG *pllAudioTime);
  // Lines the audio track up with the video, whose first frame is at llVideoStart (recording
  // time, 100 ns): before the first chunk, silence for as long as the sound began after that
  // frame; sound from before it is cut from the front of the chunks (*pbWrite false when nothing
  // of this one is left). Chunks after that pass unchanged.
  HRESULT AlignAudioStart(platform::media::Sample *pSample, LONGLONG llVideoStart, LONGLONG *pllAudioTime,
                          bool *pbWrite);
  // Writes llDuration of silence (100 ns, whole audio frames) as the next audio sample.
  HRESULT AddAudioSilence(LONGLONG llDuration, LONGLONG *pllAudioTime);

  // Video bit rate for a size, rate and quality: width x height x fps x 7 / 100, times 1 (Low),
  // 2 (Medium) or 4 (any other quality); computed in 64 bits and capped at 0xFFFFFFFF.
  static UINT32 VideoBitRate(UINT32 width, UINT32 height, UINT32 fps, UINT quality);
  // AAC bytes per second: the audio bit-rate option when it is 12000, 16000, 20000 or 24000, else
  // 20000 for High, 16000 for Medium, 12000 otherwise.
  static UINT32 AacBytesPerSecond(UINT audioBitRate, UINT quality);
  // The path with ".mp4" appended unless its last four characters are ".mp4" in any case.
  static QString WithMp4Extension(const QString &path);

  // --- Members, in the recorder's order ---------------------------------------------------------
  std::atomic<BOOL> m_bRecording{FALSE};  // the threads go on while set
  int m_nWidth = 0;                       // record rectangle, pixels
  int m_nHeight = 0;
  UINT32 m_cbFrame = 0;                   // width x height x 4
  LONGLONG m_llFrameDuration = 0;         // 100 ns
  QString m_strPath;                      // file being written
  FRAME_BUFFER_DATA m_frames[3];          // frame slots (see FRAME_BUFFER_DATA)
  UINT32 m_cbSlot = 0;                    // bytes each slot's pixel buffer was made with
  // One sample per slot, made with the slots, whose one buffer wraps the slot's pixels: the writer
  // draws the effects into its slot and writes that sample; the sink writer converts the picture
  // before WriteSample returns, so no frame is copied and nothing is allocated per frame. The
  // effects' areas are put back afterwards (m_undo): a slot may be written again unchanged.
  platform::ComPtr<platform::media::Sample> m_slotSamples[3];
  CEffectUndo m_undo;
  std::atomic<int> m_nBufferIndex{-1};    // slot last published by the capture thread; -1 none yet
  CAudioRecorder m_audio;                 // the audio engine; its m_wfx is the AAC input format
  BOOL m_bAudio = FALSE;                  // the file has an audio stream
  CVideoEffects m_effects;                // effects drawn into every frame; its click tracker first
  CTimerResolution m_timer;               // time origin and timer period
  platform::ComPtr<platform::media::SinkWriter> m_pSinkWriter;  // null outside a recording (m_finisher's after it)
  std::unique_ptr<std::thread> m_hGrabberThread;  // writer thread
  std::unique_ptr<std::thread> m_hRecordThread;   // capture thread
  std::unique_ptr<std::thread> m_hAudioStartThread;  // runs the audio recorder's Start; joined at stop
  // Whether the audio recorder's Start has run: the writer touches its output queue only once it
  // is kSoundRunning (also the value when no start is pending, e.g. a queue set up by hand).
  static constexpr int kSoundPending = 0, kSoundRunning = 1, kSoundFailed = 2;
  std::atomic<int> m_nSoundStart{kSoundRunning};
  CErrorHolder *m_pErrors = nullptr;      // where failures go; not owned
  // Finishes stopped recordings' files off the caller's thread; its destructor waits for them.
  CRecordingFinisher m_finisher;

  // Frame hand-over (see FRAME_BUFFER_DATA): the latest published slot, with kFresh while the
  // writer has not taken it yet. The capture thread owns m_nCaptureSlot, the writer m_nWriterSlot.
  static constexpr int kFresh = 0x100;
  std::atomic<int> m_nLatest{-1};
  int m_nCaptureSlot = 0;
  int m_nWriterSlot = -1;
  std::atomic<BOOL> m_bCaptureEnded{FALSE};  // the capture thread has returned
  // Origin of the capture thread's grid (recording time, 100 ns), -1 before it is known. The
  // writer puts its own grid half a frame behind it, so that it reads a frame published half a
  // frame earlier and scheduling jitter on either side does not make it repeat or miss frames.
  std::atomic<LONGLONG> m_llCaptureOrigin{-1};
  // How long a capture takes, from its grid point to its frame's publication (100 ns, smoothed
  // over the last several); written by the capture thread. The writer wakes this much after its
  // own grid points, so that it still reads each frame half a frame after its publication when a
  // capture takes a good part of a frame (at 3840x2160 the X server's copy and ours take 15 to
  // 25 ms of a 33 ms frame, and a wake-up at the fixed half frame met the frame still being
  // captured in one of five). Sample times stay on the grid.
  std::atomic<LONGLONG> m_llCaptureTakes{0};
  std::mutex m_startLock;                    // with m_startCv: the wait for the first frame
  std::condition_variable m_startCv;
  BOOL m_bWriting = FALSE;                   // the file's writing has begun
  QString m_strX264Preset;                   // encoder preset; empty = the writer's default
  BOOL m_bAudioAligned = FALSE;              // writer thread: the audio start was lined up
  DWORD m_cbAudioSkip = 0;                   // writer thread: bytes still to cut from the audio's front

  // Counters of the current or last recording, for logs and measurements (any thread may read).
  std::atomic<LONGLONG> m_nFramesWritten{0};   // video samples written
  std::atomic<LONGLONG> m_nFramesSkipped{0};   // grid points passed over because the writer was late
  std::atomic<LONGLONG> m_nFramesRepeated{0};  // frames written again: no newer capture was published
  std::atomic<LONGLONG> m_nCaptureFrames{0};   // frames the capture thread published
  std::atomic<LONGLONG> m_nCaptureSkipped{0};  // capture grid points passed over

 private:
  void Report(HRESULT hr, const char *location);
  void FreeSlots();
  // The sample of one slot: one buffer over its pixels (AddFrame's creation locations on failure).
  HRESULT MakeSlotSample(BYTE *pBits, platform::media::Sample **ppSample);
};
