#include "engine/recordingfinisher.h"

#include <QFile>
#include <QLoggingCategory>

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

void CRecordingFinisher::Add(platform::media::WrittenMp4 file, const QList<QByteArray> &fallbackFolders) {
  if (file.fd < 0) return;
  std::lock_guard lock(m_lock);
  m_jobs.push_back({std::move(file), fallbackFolders});
  if (!m_thread.joinable()) m_thread = std::thread([this] { Run(); });
  m_cv.notify_all();
}

bool CRecordingFinisher::IsPending(const QString &path) {
  const QByteArray name = QFile::encodeName(path);
  std::lock_guard lock(m_lock);
  if (!m_strCurrent.isEmpty() && m_strCurrent == path) return true;
  for (const Job &job : m_jobs)
    if (job.file.path == name) return true;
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

void CRecordingFinisher::Run() {
  std::unique_lock lock(m_lock);
  for (;;) {
    // Queued files are finished even when stopping: the destructor waits for them.
    m_cv.wait(lock, [this] { return m_bStop || !m_jobs.empty(); });
    if (m_jobs.empty()) return;
    Job job = std::move(m_jobs.front());
    m_jobs.pop_front();
    const QString written = QFile::decodeName(job.file.path);
    m_strCurrent = written;
    lock.unlock();
    std::function<void(const QString &)> hook;
    {
      std::lock_guard hookLock(g_hookLock);
      hook = g_beforeFinish;
    }
    if (hook) hook(written);
    // End-to-end tests hold the rewrite while this file exists, to see the program meanwhile.
    static const QString hold = qEnvironmentVariable("VORLIX_TEST_FINISH_HOLD");
    while (!hold.isEmpty() && QFile::exists(hold)) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    const platform::media::FinishedMp4 done = platform::media::FinishWrittenMp4(job.file, job.fallbackFolders);
    qCInfo(lcFinisher).nospace() << "recording " << written << " finished in " << done.tookMs << " ms (" << Qt::hex
                                 << unsigned(done.hr) << ")" << (done.lostItsName ? ", saved again as " : "")
                                 << (done.lostItsName ? QFile::decodeName(done.path) : QString());
    lock.lock();
    m_finished.push_back({written, QFile::decodeName(done.path), done.hr, done.lostItsName});
    m_strCurrent.clear();
    if (m_hWnd) platform::PostMessage(m_hWnd, WM_RECORDING_FINISHED, 0, 0);
    m_cv.notify_all();
  }
}
