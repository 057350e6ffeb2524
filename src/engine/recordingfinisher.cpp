#include "engine/recordingfinisher.h"

#include <QFile>
#include <QLoggingCategory>

#include <malloc.h>
#include <unistd.h>

#include <chrono>

Q_LOGGING_CATEGORY(lcFinisher, "vorlix.recorder.finish")

namespace {
std::mutex g_hookLock;
std::function<void(const QString &)> g_beforeFinish;  // guarded by g_hookLock
}  // namespace

void CRecordingFinisher::SetBeforeFinishHookForTest(std::function<void(const QString &)> hook) {
  std::lock_guard lock(g_hookLock);
  g_beforeFinish = std::move(hook);
}

CRecordingFinisher::~CRecordingFinisher() {
  {
    std::lock_guard lock(m_lock);
    m_bStop = true;
    m_hWnd = nullptr;
  }
  m_cv.notify_all();
  if (m_thread.joinable()) m_thread.join();
}

void CRecordingFinisher::Add(platform::ComPtr<platform::media::SinkWriter> writer, const QString &path,
                             const QList<QByteArray> &fallbackFolders) {
  if (!writer) return;
  std::lock_guard lock(m_lock);
  m_jobs.push_back({std::move(writer), path, fallbackFolders});
  if (!m_thread.joinable()) m_thread = std::thread([this] { Run(); });
  m_cv.notify_all();
}

bool CRecordingFinisher::IsPending(const QString &path) {
  std::lock_guard lock(m_lock);
  if (!m_strCurrent.isEmpty() && m_strCurrent == path) return true;
  for (const Job &job : m_jobs)
    if (job.path == path) return true;
  for (const Finished &done : m_finished)
    if (done.strWrittenPath == path) return true;
  return false;
}

bool CRecordingFinisher::TakeFinished(Finished *finished) {
  std::lock_guard lock(m_lock);
  if (m_finished.empty()) return false;
  *finished = std::move(m_finished.front());
  m_finished.pop_front();
  return true;
}

void CRecordingFinisher::WaitIdle() {
  std::unique_lock lock(m_lock);
  m_cv.wait(lock, [this] { return m_jobs.empty() && m_strCurrent.isEmpty(); });
}

void CRecordingFinisher::SetWindow(HWND hwnd) {
  std::lock_guard lock(m_lock);
  m_hWnd = hwnd;
}

CRecordingFinisher::Finished CRecordingFinisher::Finish(Job &job) {
  using namespace platform::media;
  Finished finished;
  finished.strWrittenPath = job.path;
  const auto started = std::chrono::steady_clock::now();
  auto since = [&] {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started).count();
  };
  // Drains the encoders and closes the file's last fragment; a failure (a full disk, say) was
  // already reported by the recording's writer thread and leaves the file cut to its whole part.
  finished.hr = job.writer->Finalize();
  // A file that holds no video frame (none reached it before the recording ended) is worthless:
  // nothing is left behind.
  SinkWriterStatistics video;
  const bool noFrame = FAILED(job.writer->GetStatistics(0, &video)) || video.packetsWritten == 0;
  WrittenMp4 written;
  const bool left = SUCCEEDED(job.writer->TakeWrittenFile(&written));
  qCInfo(lcFinisher).nospace() << "recording " << job.path << " finalised in " << since() << " ms";
  if (noFrame || !left) {
    if (left) ::close(written.fd);
    if (noFrame) QFile::remove(job.path);
    else finished.strPath = job.path;  // not ours to finish: as the writer left it
    return finished;
  }

  std::function<void(const QString &)> hook;
  {
    std::lock_guard hookLock(g_hookLock);
    hook = g_beforeFinish;
  }
  if (hook) hook(job.path);
  // End-to-end tests hold the rewrite while this file exists, to see the program meanwhile.
  static const QString hold = qEnvironmentVariable("VORLIX_TEST_FINISH_HOLD");
  while (!hold.isEmpty() && QFile::exists(hold)) std::this_thread::sleep_for(std::chrono::milliseconds(10));

  const FinishedMp4 done = FinishWrittenMp4(written, job.fallbackFolders);
  finished.strPath = QFile::decodeName(done.path);
  finished.hr = done.hr;
  finished.bLostItsName = done.lostItsName;
  qCInfo(lcFinisher).nospace() << "recording " << job.path << " finished in " << done.tookMs << " ms (" << Qt::hex
                               << unsigned(done.hr) << ")" << (done.lostItsName ? ", saved again as " : "")
                               << (done.lostItsName ? finished.strPath : QString());
  return finished;
}

void CRecordingFinisher::Run() {
  std::unique_lock lock(m_lock);
  for (;;) {
    // Queued files are finished even when stopping: the destructor waits for them.
    m_cv.wait(lock, [this] { return m_bStop || !m_jobs.empty(); });
    if (m_jobs.empty()) return;
    Job job = std::move(m_jobs.front());
    m_jobs.pop_front();
    m_strCurrent = job.path;
    lock.unlock();
    Finished done = Finish(job);
    job.writer = nullptr;  // the encoders and the muxer go here, off the owner's thread
    // Give their memory back to the system instead of keeping it in the allocator's free lists.
    malloc_trim(0);
    lock.lock();
    m_finished.push_back(std::move(done));
    m_strCurrent.clear();
    if (m_hWnd) platform::PostMessage(m_hWnd, WM_RECORDING_FINISHED, 0, 0);
    m_cv.notify_all();
  }
}
