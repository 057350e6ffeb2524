#pragma once
// Finishes the files of stopped recordings on a thread of its own, so that a stop never waits for
// the rewrite of a long recording (about a second per ten minutes of 1080p): each file is made a
// regular MP4, or saved again when its folder was removed while it was written
// (platform::media::FinishWrittenMp4). Until its rewrite has replaced it, a recording is a whole,
// playable fragmented MP4 under its own name; a process killed meanwhile leaves it so.
//
// Files are finished one at a time in the order they came. Each finished file is kept for the
// owner and announced by posting WM_RECORDING_FINISHED to m_hWnd; the owner takes them with
// TakeFinished on its own thread. The destructor waits for every file still to finish.
//
// Thread rules: Add, IsPending, TakeFinished, WaitIdle and SetWindow from any thread (usually the
// user-interface thread); the worker only finishes files, keeps results and posts.
#include "platform/base/messaging.h"
#include "platform/media/mp4fragments.h"

#include <QList>
#include <QString>

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

// Posted to the owner window when a recording's file is finished (wParam 0, lParam 0).
constexpr UINT WM_RECORDING_FINISHED = platform::WM_APP + 0x21;

class CRecordingFinisher {
 public:
  struct Finished {
    QString strWrittenPath;  // where the recording was written
    QString strPath;         // where it is now; empty when it could not be kept
    HRESULT hr = S_OK;       // as platform::media::FinishedMp4::hr
    bool bLostItsName = false;  // removed with its folder while it was written, saved again at strPath
  };

  CRecordingFinisher() = default;
  ~CRecordingFinisher();
  CRecordingFinisher(const CRecordingFinisher &) = delete;
  CRecordingFinisher &operator=(const CRecordingFinisher &) = delete;

  // Queues a written file (its descriptor becomes ours). fallbackFolders: where its data goes
  // when it lost its name and its own folder cannot be made again.
  void Add(platform::media::WrittenMp4 file, const QList<QByteArray> &fallbackFolders);
  // Whether the file written at `path` waits or is being finished.
  bool IsPending(const QString &path);
  // The oldest finished file not taken yet; false when there is none.
  bool TakeFinished(Finished *finished);
  // Waits until every queued file is finished.
  void WaitIdle();
  // The window told of finished files; null: nobody (results are still kept).
  void SetWindow(HWND hwnd);

  // Tests: runs before each file is finished, on the worker (null: nothing). End-to-end tests
  // name a file in VORLIX_TEST_FINISH_HOLD instead: each file waits while that one exists.
  static void SetBeforeFinishHookForTest(std::function<void(const QString &path)> hook);

 private:
  struct Job {
    platform::media::WrittenMp4 file;
    QList<QByteArray> fallbackFolders;
  };
  void Run();

  std::mutex m_lock;  // guards everything below
  std::condition_variable m_cv;
  std::deque<Job> m_jobs;           // waiting, oldest first
  QString m_strCurrent;             // the written path being finished now; empty when none
  std::deque<Finished> m_finished;  // done, not taken yet
  HWND m_hWnd = nullptr;
  bool m_bStop = false;
  std::thread m_thread;  // started with the first file
};
