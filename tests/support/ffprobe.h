#pragma once
// Reads a media file's streams with ffprobe (the independent check of what our writers produce).
#include <optional>
#include <string>
#include <vector>

namespace vorlix::test {

struct ProbeStream {
  std::string codecType;  // "video", "audio"
  std::string codecName;  // "h264", "aac"
  std::string profile;    // "Main", "LC"
  int width = 0, height = 0;
  std::string rFrameRate;  // "30/1"
  std::string pixFmt, colorSpace, colorPrimaries, colorTransfer;
  long long frames = -1;   // frames counted by decoding (video) or packets (audio), -1 unknown
  double duration = -1;    // seconds
  double startTime = 0;
  int sampleRate = 0;
  int channels = 0;
  long long bitRate = 0;
};

struct ProbeResult {
  std::vector<ProbeStream> streams;
  std::string formatName;
  double duration = -1;
};

// Empty when ffprobe fails on the file. countFrames decodes the video to count its frames.
std::optional<ProbeResult> Probe(const std::string &path, bool countFrames = true);

// Presentation times (seconds) of the packets of one stream, in file order; empty when ffprobe fails.
std::vector<double> ProbePacketTimes(const std::string &path, int streamIndex);

// How many packets of one stream are marked as key frames; -1 when ffprobe fails.
int ProbeKeyPackets(const std::string &path, int streamIndex);

}  // namespace vorlix::test
