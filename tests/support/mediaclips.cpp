/*
 * Makes and inspects test clips by running ffmpeg. TestClip builds the ffmpeg command for each
 * Clip kind and writes the MP4 below TestHome()/clips. It caches the path under a mutex, so later
 * calls in the process reuse the file. VideoPacketHashes and LumaFrames parse ffmpeg's standard
 * output (framemd5 text, raw gray bytes), and Psnr compares two planes taken from LumaFrames. Run
 * is the shared launcher; it turns a failed tool into a gtest failure.
 */
#include "support/mediaclips.h"

#include "support/testenv.h"

#include <gtest/gtest.h>

#include <QProcess>
#include <QStringList>

#include <cmath>
#include <filesystem>
#include <map>
#include <mutex>

namespace vorlix::test {

namespace {
// Waits up to 120 s; on timeout, crash or nonzero exit it records a non-fatal gtest failure with
// the tool's stderr and returns false. out is filled only on success.
bool Run(const QString &program, const QStringList &args, QByteArray *out = nullptr) {
  QProcess p;
  p.start(program, args);
  if (!p.waitForFinished(120000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
    ADD_FAILURE() << program.toStdString() << " failed: " << p.readAllStandardError().toStdString();
    return false;
  }
  if (out) *out = p.readAllStandardOutput();
  return true;
}
}  // namespace

std::string TestClip(Clip kind) {
  static std::mutex lock;
  static std::map<Clip, std::string> made;
  std::lock_guard g(lock);
  // A clip is made once per process; a failed make is not cached, so the next call tries again.
  if (auto it = made.find(kind); it != made.end()) return it->second;
  const std::string dir = TestHome() + "/clips";
  std::filesystem::create_directories(dir);
  const char *name = kind == Clip::Plain ? "plain" : kind == Clip::NoAudio ? "noaudio" : kind == Clip::BFrames ? "bframes" : "fragmented";
  const std::string path = dir + "/" + name + ".mp4";
  // Both inputs are lavfi sources lasting 10 s; -y overwrites a file already at path.
  QStringList args{"-v", "error", "-y", "-f", "lavfi", "-i", "testsrc2=size=320x240:rate=30:duration=10"};
  if (kind != Clip::NoAudio) args << "-f" << "lavfi" << "-i" << "sine=frequency=440:sample_rate=48000:duration=10";
  // -g 30 gives a key frame each second at 30 fps; -bf 0 keeps decode order equal to display order
  // for every kind but BFrames.
  args << "-c:v" << "libx264" << "-profile:v" << "main" << "-pix_fmt" << "yuv420p" << "-g" << "30" << "-preset" << "veryfast"
       << "-bf" << (kind == Clip::BFrames ? "2" : "0");
  if (kind != Clip::NoAudio) args << "-c:a" << "aac" << "-ac" << "2" << "-b:a" << "128k";
  // frag_keyframe with empty_moov writes an empty moov and then one fragment per key frame.
  if (kind == Clip::Fragmented) args << "-movflags" << "frag_keyframe+empty_moov+default_base_moof";
  args << QString::fromStdString(path);
  if (!Run("ffmpeg", args)) return {};
  made[kind] = path;
  return path;
}

std::vector<std::string> VideoPacketHashes(const std::string &path) {
  QByteArray out;
  std::vector<std::string> hashes;
  if (!Run("ffmpeg", {"-v", "error", "-i", QString::fromStdString(path), "-map", "0:v:0", "-c", "copy", "-f", "framemd5", "-"},
           &out))
    return hashes;
  for (const QByteArray &line : out.split('\n')) {
    if (line.isEmpty() || line.startsWith('#')) continue;
    const QList<QByteArray> fields = line.split(',');
    // framemd5 data lines are comma-separated with the hash last; asking for six fields skips any
    // other line.
    if (fields.size() >= 6) hashes.push_back(fields.last().trimmed().toStdString());
  }
  return hashes;
}

std::vector<std::vector<unsigned char>> LumaFrames(const std::string &path, int first, int last) {
  QByteArray out;
  std::vector<std::vector<unsigned char>> frames;
  // The commas inside between() are escaped so the filter parser keeps them as arguments;
  // first..last is inclusive, so 0 and 29 give 30 frames.
  const QString select = QString("select='between(n\\,%1\\,%2)'").arg(first).arg(last);
  if (!Run("ffmpeg", {"-v", "error", "-i", QString::fromStdString(path), "-map", "0:v:0", "-vf", select, "-fps_mode",
                      "passthrough", "-f", "rawvideo", "-pix_fmt", "gray", "-"},
           &out))
    return frames;
  // Cuts the output into 76800-byte planes (320x240 gray, one byte a pixel); a trailing partial
  // frame is dropped.
  constexpr int kFrame = 320 * 240;
  for (int off = 0; off + kFrame <= out.size(); off += kFrame)
    frames.emplace_back(out.begin() + off, out.begin() + off + kFrame);
  return frames;
}

double Psnr(const std::vector<unsigned char> &a, const std::vector<unsigned char> &b) {
  // Planes of different sizes, or empty ones, give -1.
  if (a.size() != b.size() || a.empty()) return -1;
  double se = 0;
  for (size_t i = 0; i < a.size(); ++i) {
    const double d = double(a[i]) - double(b[i]);
    se += d * d;
  }
  if (se == 0) return INFINITY;
  // Mean squared error over the plane; e.g. every pixel off by 1 gives MSE 1 and 10·log10(65025) ≈
  // 48.1 dB.
  return 10 * std::log10(255.0 * 255.0 / (se / double(a.size())));
}

}  // namespace vorlix::test
