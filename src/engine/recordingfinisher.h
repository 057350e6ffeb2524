#pragma once
// Finishes the files of stopped recordings on a thread of its own, so that a stop never waits for
// the encoder to drain (a few hundred milliseconds on a busy machine) nor for the rewrite of a
// long recording (about a second per ten minutes of 1080p): each writer is finalised, a file
// without a frame removed, and the file made a regular MP4, or saved again when its folder was
// removed while it was written (platform::media::FinishWrittenMp4). Until its rewrite has
// replaced it, a finalised recording is a whole, playable fragmented MP4 under its own name; a
// process killed meanwhile leaves it so.
//
// Each file is finished on a thread of its own, so that a recording stopped while an earlier one
// is still being rewritten is finalised at once too. Each finished file is kept for the owner and
// announced by posting WM_RECORDING_FINISHED to m_hWnd; the owner takes them with TakeFinished on
// its own thread. The destructor waits for every file still to finish.
//
// A recording discarded while it is being finished (Discard) is called off: its rewrite stops or
// is dropped, nothing saves it again and nothing is announced; its owner removes the file.
//
// Paths are compared by identity (platform::shell::IsSameName): a recording named through a
// symlinked folder or a relative path is the same recording.
//
// Thread rules: Add, IsPending, Discard, TakeFinished, WaitIdle and SetWindow from any thread
// (usually the user-interface thread); the worker only finishes files, keeps results and posts.
#include "platform/base/messaging.h"
#include "platform/base/com.h"
#include "platform/media/mp4fragments.h"
#include "platform/media/sinkwriter.h"

#include <QList>
#include <QString>

#include <condition_variable>
#include <deque>
#include <list>
#include <memory>
#include <functional>
#include <mutex>
#include <thread>

// Posted to the owner window when a recording's file is finished (wParam 0, lParam 0).
constexpr UINT WM_RECORDING_FINISHED = platform::WM_APP + 0x21;

class CRecordingFinisher {
 public:
  struct Finished {
    QString strWrittenPath;  // where the recording was written
    QString strPath;         // where it is now; empty when it could not be kept or held no frame
    HRESULT hr = S_OK;       // as platform::media::FinishedMp4::hr
    bool bLostItsName = false;  // removed with its folder while it was written, saved again at strPath
  };

  CRecordingFinisher() = default;
  ~CRecordingFinisher();
  CRecordingFinisher(const CRecordingFinisher &) = delete;
  CRecordingFinisher &operator=(const CRecordingFinisher &) = delete;

  // Queues the writer of a stopped recording at `path`, made with
  // VORLIX_SINK_WRITER_LEAVE_FINISHING and not finalised yet (it becomes ours). fallbackFolders:
  // where the file's data goes when it lost its name and its own folder cannot be made again.
  void Add(platform::ComPtr<platform::media::SinkWriter> writer, const QString &path,
           const QList<QByteArray> &fallbackFolders);
  // Whether the file written at `path` waits, is being finished, or is finished and not taken.
  bool IsPending(const QString &path);
  // Calls off the finishing of the file written at `path`: once this returns, nothing renames,
  // copies or saves that file again, and no result of it is announced or kept. The file's name
  // then holds the recording as finalised or as rewritten, for the caller to remove. Waits only
  // for a rename under way, never for the rewrite. False when no such file is pending.
  bool Discard(const QString &path);
  // The oldest finished file not taken yet; false when there is none.
  bool TakeFinished(Finished *finished);
  // Waits until every queued file is finished.
  void WaitIdle();
  // The window told of finished files; null: nobody (results are still kept).
  void SetWindow(HWND hwnd);

  // Tests: runs when a file is finalised, before its rewrite, on the worker (null: nothing).
  // End-to-end tests name a file in VORLIX_TEST_FINISH_HOLD instead: each rewrite waits while
  // that one exists.
  static void SetBeforeFinishHookForTest(std::function<void(const QString &path)> hook);

 private:
  struct Job {
    platform::ComPtr<platform::media::SinkWriter> writer;
    QString path;
    QList<QByteArray> fallbackFolders;
    std::shared_ptr<platform::media::FinishCancel> cancel;  // shared with its Worker
  };
  // Finalises and finishes one recording's file (its own thread).
  static Finished Finish(Job &job);
  struct Worker {
    std::thread thread;
    QString path;        // the file it finishes (absolute, cleaned)
    std::shared_ptr<platform::media::FinishCancel> cancel;
    bool bDone = false;  // its result is in m_finished (unless discarded); the thread is ending
  };
  // Joins the workers that are done. Caller holds m_lock (released while joining).
  void JoinDone(std::unique_lock<std::mutex> &lock);

  std::mutex m_lock;  // guards everything below
  std::condition_variable m_cv;
  std::list<Worker> m_workers;      // started, not joined yet
  std::deque<Finished> m_finished;  // done, not taken yet
  HWND m_hWnd = nullptr;
};
