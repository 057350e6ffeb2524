// What a clean stop costs: the fragmented MP4 of a recording is rewritten as a regular one.
// Makes a 1080p30 recording-like file of the given length (default 60 s) with ffmpeg at the
// recorder's medium-quality rate (about 8.7 Mbit/s video, 128 kbit/s AAC), fragmented as the sink
// writer writes it, then times FinishFragmentedMp4 on it beside a plain copy of the same file.
// Usage: finish_bench [seconds] [folder]
#include "platform/media/mp4fragments.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include <cstdio>

int main(int argc, char **argv) {
  QCoreApplication app(argc, argv);
  const int seconds = argc > 1 ? atoi(argv[1]) : 60;
  const QString dir = argc > 2 ? QString::fromLocal8Bit(argv[2]) : QDir::tempPath();
  const QString path = dir + QStringLiteral("/finish_bench.mp4");
  const QString copy = dir + QStringLiteral("/finish_bench_copy.mp4");
  QFile::remove(path);
  QProcess ff;
  ff.setProcessChannelMode(QProcess::ForwardedErrorChannel);
  ff.start(QStringLiteral("ffmpeg"),
           {"-nostdin", "-v", "error", "-f", "lavfi", "-i", QString("testsrc2=size=1920x1080:rate=30:duration=%1").arg(seconds),
            "-f", "lavfi", "-i", QString("sine=frequency=440:sample_rate=48000:duration=%1").arg(seconds), "-ac", "2",
            "-c:v", "libx264", "-preset", "ultrafast", "-profile:v", "main", "-b:v", "8700k", "-maxrate", "13000k",
            "-bufsize", "17400k", "-g", "60", "-bf", "0", "-c:a", "aac", "-b:a", "128k", "-movflags",
            "frag_keyframe+empty_moov+delay_moov+default_base_moof", "-frag_duration", "1000000", path});
  if (!ff.waitForFinished(-1) || ff.exitCode() != 0) {
    std::fprintf(stderr, "ffmpeg could not make the test file\n");
    return 1;
  }
  const double mb = QFileInfo(path).size() / 1e6;
  QFile::remove(copy);
  QElapsedTimer t;
  t.start();
  QFile::copy(path, copy);
  const qint64 copyMs = t.elapsed();
  QFile::remove(copy);
  int64_t finishMs = 0;
  const HRESULT hr = platform::media::FinishFragmentedMp4(QFile::encodeName(path), &finishMs);
  const bool regular = !platform::media::IsFragmentedMp4(QFile::encodeName(path));
  std::printf("%d s of 1080p30: %.1f MB; plain copy %lld ms; regular MP4 made in %lld ms (%.2f x the copy), %s\n",
              seconds, mb, (long long)copyMs, (long long)finishMs, copyMs ? double(finishMs) / copyMs : 0.0,
              hr == S_OK && regular ? "regular" : "kept fragmented");
  std::printf("verdict: a stop costs %.2f s for %d s of recording; %.1f s an hour at this rate\n", finishMs / 1000.0,
              seconds, finishMs / 1000.0 * 3600.0 / seconds);
  QFile::remove(path);
  return hr == S_OK && regular ? 0 : 1;
}
