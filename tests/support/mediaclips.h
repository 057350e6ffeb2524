#pragma once
// Small MP4 clips made by ffmpeg for tests that read, copy or save recordings: 10 s of 320x240 at
// 30 fps (testsrc2) with a 440 Hz sine (48 kHz stereo AAC), H.264 Main, a key frame every 30
// frames. Each kind is made once per test process in the private HOME; callers copy it before
// changing it.
#include <string>
#include <vector>

namespace vorlix::test {

enum class Clip {
  Plain,       // no B-frames, regular MP4
  NoAudio,     // as Plain, video only
  BFrames,     // two B-frames between references
  Fragmented,  // as Plain, written as fragmented MP4 (moof per key frame), as a recording in progress
};

// Path of the clip; empty (and a test failure) when ffmpeg cannot make it.
std::string TestClip(Clip kind);

// MD5 of every video packet of the file's first video stream, in file order (ffmpeg framemd5).
std::vector<std::string> VideoPacketHashes(const std::string &path);

// Luma planes (width x height bytes each) of the frames numbered first..last of the first video
// stream, decoded by ffmpeg.
std::vector<std::vector<unsigned char>> LumaFrames(const std::string &path, int first, int last);

// Peak signal-to-noise ratio of two equal-sized 8-bit planes in dB (infinity when equal).
double Psnr(const std::vector<unsigned char> &a, const std::vector<unsigned char> &b);

}  // namespace vorlix::test
