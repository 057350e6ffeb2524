/*
 * Runs ffprobe as a child process with JSON output and reads it with Qt's JSON classes. Probe
 * fills a ProbeResult with the format and per-stream fields. ProbePacketTimes and ProbeKeyPackets
 * ask for one stream's packet entries only. Each call waits up to 120 s. A timeout, crash or
 * nonzero exit counts as failure: Probe returns nullopt, ProbePacketTimes an empty list and
 * ProbeKeyPackets -1.
 */
#include "ffprobe.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>

namespace vorlix::test {

std::optional<ProbeResult> Probe(const std::string &path, bool countFrames) {
  QStringList args{"-v", "error", "-of", "json", "-show_streams", "-show_format"};
  // -count_frames makes ffprobe decode the streams to fill nb_read_frames, which is slower but
  // counts real frames.
  if (countFrames) args << "-count_frames";
  args << QString::fromStdString(path);
  QProcess p;
  p.start("ffprobe", args);
  if (!p.waitForFinished(120000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) return std::nullopt;
  // Output that does not parse gives an empty object, so every field below keeps its default.
  const QJsonObject root = QJsonDocument::fromJson(p.readAllStandardOutput()).object();
  ProbeResult r;
  r.formatName = root["format"].toObject()["format_name"].toString().toStdString();
  // ffprobe writes numbers such as duration as JSON strings; a missing key reads "-1", so -1
  // seconds.
  r.duration = root["format"].toObject()["duration"].toString("-1").toDouble();
  for (const auto &v : root["streams"].toArray()) {
    const QJsonObject o = v.toObject();
    ProbeStream s;
    s.codecType = o["codec_type"].toString().toStdString();
    s.codecName = o["codec_name"].toString().toStdString();
    s.profile = o["profile"].toString().toStdString();
    s.width = o["width"].toInt();
    s.height = o["height"].toInt();
    s.rFrameRate = o["r_frame_rate"].toString().toStdString();
    s.pixFmt = o["pix_fmt"].toString().toStdString();
    s.colorSpace = o["color_space"].toString().toStdString();
    s.colorPrimaries = o["color_primaries"].toString().toStdString();
    s.colorTransfer = o["color_transfer"].toString().toStdString();
    const QString counted = o["nb_read_frames"].toString();
    // Uses the decoded count nb_read_frames when present (only with countFrames), else the
    // container's nb_frames, else -1.
    s.frames = !counted.isEmpty() ? counted.toLongLong() : o["nb_frames"].toString("-1").toLongLong();
    s.duration = o["duration"].toString("-1").toDouble();
    s.startTime = o["start_time"].toString("0").toDouble();
    s.sampleRate = o["sample_rate"].toString("0").toInt();
    s.channels = o["channels"].toInt();
    s.bitRate = o["bit_rate"].toString("0").toLongLong();
    r.streams.push_back(s);
  }
  return r;
}

std::vector<double> ProbePacketTimes(const std::string &path, int streamIndex) {
  QProcess p;
  p.start("ffprobe", {"-v", "error", "-of", "json", "-select_streams", QString::number(streamIndex), "-show_entries",
                      "packet=pts_time", QString::fromStdString(path)});
  std::vector<double> times;
  if (!p.waitForFinished(120000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) return times;
  const QJsonObject root = QJsonDocument::fromJson(p.readAllStandardOutput()).object();
  for (const auto &v : root["packets"].toArray()) times.push_back(v.toObject()["pts_time"].toString().toDouble());
  return times;
}

int ProbeKeyPackets(const std::string &path, int streamIndex) {
  QProcess p;
  p.start("ffprobe", {"-v", "error", "-of", "json", "-select_streams", QString::number(streamIndex), "-show_entries",
                      "packet=flags", QString::fromStdString(path)});
  if (!p.waitForFinished(120000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) return -1;
  int keys = 0;
  const QJsonObject root = QJsonDocument::fromJson(p.readAllStandardOutput()).object();
  // A packet's flags string begins with 'K' when it is a key packet.
  for (const auto &v : root["packets"].toArray()) keys += v.toObject()["flags"].toString().startsWith('K') ? 1 : 0;
  return keys;
}

}  // namespace vorlix::test
