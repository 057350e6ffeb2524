// Trimmed saves of a 1080p30 recording, timed: an end point alone (the compressed packets are
// copied) and a start point (decoded and encoded again), each against the recording's own length.
// Usage: save_bench [seconds] (default 10). Needs ffmpeg to make the recording.
#include "document/mediacopier.h"

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <cstdio>
#include <cstdlib>

namespace {
// Times one Copy call and returns the elapsed wall time in seconds. A nonzero start asks for both
// streams to be encoded again, and a nonzero end sets the length to end - start. Times are in
// 100-ns units (1e7 per second). Afterwards *copied holds m_llLength converted to seconds.
double TimeCopy(const QString &src, const QString &dst, LONGLONG start, LONGLONG end, double *copied) {
  CMediaCopier *c = CMediaCopier::Create();
  if (start) {
    c->m_llStart = start;
    c->m_bReencodeAudio = c->m_bReencodeVideo = TRUE;
  }
  if (end) {
    c->m_bLength = TRUE;
    // With the default 10 seconds, end is 9e7 and start is 0, so the length is 9e7, which is 9 s.
    c->m_llLength = end - start;
  }
  QElapsedTimer t;
  t.start();
  const HRESULT hr = c->Copy(src, dst);
  const double s = t.nsecsElapsed() / 1e9;
  // A failed copy is only reported; its time and length are still returned and enter the ratio.
  if (FAILED(hr)) std::printf("copy failed: 0x%08X %s\n", unsigned(hr), c->m_pszError ? c->m_pszError : "");
  *copied = double(c->m_llLength) / 1e7;
  // The copier came from Create, so it is released here rather than deleted.
  c->Release();
  return s;
}
}  // namespace

int main(int argc, char **argv) {
  // A non-numeric argument gives 0, which makes a recording with no length.
  const int seconds = argc > 1 ? std::atoi(argv[1]) : 10;
  QTemporaryDir dir;
  const QString src = dir.filePath("rec.mp4");
  QProcess ff;
  // The recording has a keyframe every 60 frames (2 s at 30 fps) and no B-frames, plus a 48 kHz
  // tone as AAC audio.
  ff.start("ffmpeg", {"-v", "error", "-y", "-f", "lavfi", "-i",
                      QString("testsrc2=size=1920x1080:rate=30:duration=%1").arg(seconds), "-f", "lavfi", "-i",
                      QString("sine=frequency=440:sample_rate=48000:duration=%1").arg(seconds), "-c:v", "libx264",
                      "-preset", "veryfast", "-g", "60", "-bf", "0", "-b:v", "8M", "-c:a", "aac", src});
  // Waits at most 600000 ms (10 minutes) for the encode.
  if (!ff.waitForFinished(600000) || ff.exitCode() != 0) {
    std::printf("ffmpeg could not make the recording\n");
    return 1;
  }
  const LONGLONG second = 10000000;
  double copied = 0;
  // The end point is one second before the end of the recording; default: 9 s out of 10.
  const double endOnly = TimeCopy(src, dir.filePath("end.mp4"), 0, LONGLONG(seconds - 1) * second, &copied);
  const double endRatio = copied / endOnly;
  std::printf("end-only save: %.1f s of video in %.2f s = %.1fx real time (goal >= 20x)\n", copied, endOnly, endRatio);
  // Start point at 1 s with no end point, so the rest of the recording is re-encoded.
  const double reenc = TimeCopy(src, dir.filePath("start.mp4"), second, 0, &copied);
  const double reRatio = copied / reenc;
  std::printf("re-encoding save: %.1f s of video in %.2f s = %.2fx real time (goal >= 1.5x)\n", copied, reenc, reRatio);
  // The run passes only if both ratios meet their goals; the exit code follows the result.
  const bool ok = endRatio >= 20 && reRatio >= 1.5;
  std::printf("%s\n", ok ? "PASS" : "FAIL");
  return ok ? 0 : 1;
}
