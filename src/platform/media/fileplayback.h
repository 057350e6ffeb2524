#pragma once
// Playback of one MP4/MOV file for the media player: a reader thread (demux), a video thread
// (decode H.264, wait for the frame's time, convert to 32-bit RGB at the presenter's size,
// present) and an audio thread (decode AAC, convert to 16-bit PCM, write to the audio session,
// which is the clock). Local files only; other protocols and containers are refused.
//
// Control methods are called from one thread (the player's); the outcome of playback (the end,
// a failure) is reported through the callbacks, from the playback threads.
#include "platform/media/mfplay.h"

struct AVFormatContext;

#include <atomic>
#include <functional>
#include <memory>
#include <vector>

namespace platform::media {

struct FileInfo {
  bool hasVideo = false;
  bool hasAudio = false;
  LONGLONG duration100ns = 0;
  SIZE videoSize{};
  SIZE aspectSize{};  // videoSize with the pixel aspect ratio applied
  double frameRate = 0;
  // Every stream of the file in order: its frame rate as numerator << 32 | denominator, 0 when it
  // has none (audio, or a video stream without one).
  std::vector<UINT64> streamFrameRates;
};

// Opens the file just long enough to describe it. MF_E_UNSUPPORTED_SCHEME for a URL that is not a
// local file, MF_E_UNSUPPORTED_BYTESTREAM_TYPE for a container other than MP4/MOV or for anything
// but a regular file, MF_E_TOPO_CODEC_NOT_FOUND when its video is not H.264 or its audio not AAC,
// the file's own error (e.g. not found) otherwise. *path receives the local path. With `keep`,
// the opened container is handed over there instead of being closed (null on failure); see
// OpenMediaContainer for `interrupt`. Reads the file: any thread but the user-interface thread.
HRESULT ProbeMediaFile(const QString &url, QString *path, FileInfo *info, AVFormatContext **keep = nullptr,
                       const std::atomic<bool> *interrupt = nullptr);

// The opener shared by playback and the source reader: the local file protocol and the MP4/MOV
// demuxer only, stream information read. MF_E_UNSUPPORTED_BYTESTREAM_TYPE for another container
// and for anything but a regular file (a FIFO, a device or a socket has no random access and its
// open or reads may wait for ever), the file's own error (not found, access denied) otherwise.
// `interrupt`, when given, ends the open and every later read of the context soon after it
// becomes true (a read the kernel holds, as on a stalled network mount, still ends first); the
// caller keeps it alive as long as the context and may point the context's interrupt_callback
// elsewhere when it hands the context on.
HRESULT OpenMediaContainer(const QString &path, AVFormatContext **out, const std::atomic<bool> *interrupt = nullptr);
// The interrupt_callback function that OpenMediaContainer installs: its opaque is a
// const std::atomic<bool> *.
int InterruptWhenSet(void *flag);
// The local path of a file URL or a plain path; MF_E_UNSUPPORTED_SCHEME for any other URL.
HRESULT LocalMediaPath(const QString &url, QString *path);

// Tests only: runs `hook` with the path at the start of every OpenMediaContainer, on the opening
// thread (a stand-in for a file system that stalls). Empty to remove it.
void SetMediaOpenHookForTests(std::function<void(const QString &path)> hook);

class FilePlayback {
 public:
  struct Callbacks {
    std::function<void()> ended;               // every stream has played to its end
    std::function<void(HRESULT)> failed;       // playback cannot go on
  };
  // `opened`, when given, is the file's container already opened by OpenMediaContainer (as a
  // probe left it): it is taken over, also on failure, and the file is not opened again.
  static HRESULT Open(const QString &path, std::shared_ptr<VideoPresenter> presenter, Callbacks cb,
                      std::unique_ptr<FilePlayback> *out, AVFormatContext *opened = nullptr);
  ~FilePlayback();

  void Play();
  void Pause();
  // Seeks to the frame that is showing at `pos` and presents it (also while paused).
  void Seek(LONGLONG pos100ns);
  void SetRate(float rate);
  void SetVolume(float volume, bool mute);
  LONGLONG Position();
  // Shows the current picture again: when the presenter's area changed since it was shown, the
  // frame is converted anew at that size (a paused picture stays sharp as its view grows).
  void Redraw();

  struct Stats {
    long framesPresented = 0;
    long framesLate = 0;     // presented more than one frame interval after their time
    long framesDropped = 0;  // skipped because playback had already passed them
  };
  Stats GetStats();

 private:
  struct Impl;
  explicit FilePlayback(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> m;
};

}  // namespace platform::media
