#include "engine/recordingfinisher.h"

#include "platform/base/logging.h"
#include "platform/shell/fileops.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <unistd.h>

#include <chrono>

VORLIX_LOGGING_CATEGORY(lcFinisher, "vorlix.recorder.finish")

namespace {
std::mutex g_hookLock;
QString PathKey(const QString &path) { return QDir::cleanPath(QFileInfo(path).absoluteFilePath()); }
std::function<void(const QString &)> g_beforeFinish;  // guarded by g_hookLock
}  // namespace

void CRecordingFinisher::SetBeforeFinishHookForTest(std::function<void(const QString &)> hook) {
  std::lock_guard lock(g_hookLock);
  g_beforeFinish = std::move(hook);
}

CRecordingFinisher::~CRecordingFinisher() {
  SetWindow(nullptr);
  WaitIdle();
}

void CRecordingFinisher::Add(platform::ComPtr<platform::media::SinkWriter> writer, const QString &path,
                             const QList<QByteArray> &fallbackFolders) {
  if (!writer) return;
  std::unique_lock lock(m_lock);
  JoinDone(lock);
  Worker &worker = m_workers.emplace_back();
  worker.path = PathKey(path);
  worker.cancel = std::make_shared<platform::media::FinishCancel>();
  worker.thread = std::thread([this, &worker, job = Job{std::move(writer), path, fallbackFolders, worker.cancel}]() mutable {
    Finished done = Finish(job);
    // The encoders and the muxer go here, off the owner's thread; the last writer to go gives the
    // allocator's free memory back to the system (platform::FreedMemoryHold).
    job.writer = nullptr;
    std::lock_guard lock(m_lock);
    // A discarded recording is nobody's any more: no result, no message.
    const bool discarded = job.cancel->Cancelled();
    if (!discarded) m_finished.push_back(std::move(done));
    worker.bDone = true;
    if (m_hWnd && !discarded) platform::PostMessage(m_hWnd, WM_RECORDING_FINISHED, 0, 0);
    m_cv.notify_all();
  });
}

void CRecordingFinisher::JoinDone(std::unique_lock<std::mutex> &lock) {
  for (auto it = m_workers.begin(); it != m_workers.end();) {
    if (!it->bDone) {
      ++it;
      continue;
    }
    std::thread t = std::move(it->thread);
    it = m_workers.erase(it);
    lock.unlock();
    t.join();  // it only returns from its lambda now
    lock.lock();
  }
}

bool CRecordingFinisher::IsPending(const QString &path) {
  std::lock_guard lock(m_lock);
  for (const Worker &worker : m_workers)
    if (!worker.bDone && !worker.cancel->Cancelled() && platform::shell::IsSameName(worker.path, path)) return true;
  for (const Finished &done : m_finished)
    if (platform::shell::IsSameName(done.strWrittenPath, path)) return true;
  return false;
}

bool CRecordingFinisher::Discard(const QString &path) {
  std::lock_guard lock(m_lock);
  bool found = false;
  for (Worker &worker : m_workers) {
    if (worker.bDone || worker.cancel->Cancelled() || !platform::shell::IsSameName(worker.path, path)) continue;
    // Waits for a rename under way (the worker holds no m_lock meanwhile); none comes after it.
    worker.cancel->Cancel();
    found = true;
  }
  for (auto it = m_finished.begin(); it != m_finished.end();) {
    if (platform::shell::IsSameName(it->strWrittenPath, path)) {
      it = m_finished.erase(it);  // finished, not taken: its message then finds nothing
      found = true;
    } else {
      ++it;
    }
  }
  if (found) qCInfo(lcFinisher) << "recording" << path << "discarded while it was being finished";
  return found;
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
  m_cv.wait(lock, [this] {
    for (const Worker &worker : m_workers)
      if (!worker.bDone) return false;
    return true;
  });
  JoinDone(lock);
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
    // (Once discarded, the name is the discarder's: a later file may have it.)
    if (noFrame) job.cancel->Commit([&] { QFile::remove(job.path); });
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
  while (!hold.isEmpty() && QFile::exists(hold) && !job.cancel->Cancelled())
    std::this_thread::sleep_for(std::chrono::milliseconds(10));

  const FinishedMp4 done = FinishWrittenMp4(written, job.fallbackFolders, job.cancel.get());
  finished.strPath = QFile::decodeName(done.path);
  finished.hr = done.hr;
  finished.bLostItsName = done.lostItsName;
  qCInfo(lcFinisher).nospace() << "recording " << job.path << " finished in " << done.tookMs << " ms (" << Qt::hex
                               << unsigned(done.hr) << ")" << (done.lostItsName ? ", saved again as " : "")
                               << (done.lostItsName ? finished.strPath : QString());
  return finished;
}
