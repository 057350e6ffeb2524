#include "platform/media/mp4fragments.h"

#include "platform/media/averror.h"

#include <QLoggingCategory>

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/dict.h>
}

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <string_view>

Q_LOGGING_CATEGORY(lcMp4Fragments, "vorlix.media.mp4")

namespace platform::media {

namespace {

constexpr int kIoBuffer = 1 << 18;
// Room the regular copy needs beyond the file's own size: its index (some 20 bytes a sample) and
// a reserve so that the copy never takes the last blocks of the disk.
constexpr int64_t kCopyReserveBytes = 16 << 20;

struct ReadSink {
  int fd = -1;
};

int ReadFile(void *opaque, uint8_t *buf, int size) {
  auto *f = static_cast<ReadSink *>(opaque);
  for (;;) {
    const ssize_t n = ::read(f->fd, buf, size_t(size));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return AVERROR(errno);
    return n == 0 ? AVERROR_EOF : int(n);
  }
}

int64_t SeekFd(int fd, int64_t offset, int whence) {
  if (whence & AVSEEK_SIZE) {
    struct stat st {};
    return fstat(fd, &st) == 0 ? int64_t(st.st_size) : AVERROR(errno);
  }
  const off_t r = ::lseek(fd, off_t(offset), whence & ~AVSEEK_FORCE);
  return r < 0 ? AVERROR(errno) : int64_t(r);
}

int64_t ReadSeek(void *opaque, int64_t offset, int whence) {
  return SeekFd(static_cast<ReadSink *>(opaque)->fd, offset, whence);
}

void FreeIo(AVIOContext **io) {
  if (!*io) return;
  av_freep(&(*io)->buffer);
  avio_context_free(io);
}

QByteArray FolderOf(const QByteArray &path) {
  const int slash = path.lastIndexOf('/');
  if (slash < 0) return QByteArrayLiteral(".");
  return slash == 0 ? QByteArrayLiteral("/") : path.left(slash);
}

// An unnamed file in `folder` (O_TMPFILE), or a hidden named one where the file system has no
// unnamed files; `named` then receives its name, to be removed on failure.
int OpenTemporary(const QByteArray &folder, const QByteArray &path, mode_t mode, QByteArray *named) {
  named->clear();
  int fd = ::open(folder.constData(), O_TMPFILE | O_WRONLY | O_CLOEXEC, mode);
  if (fd >= 0 || (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL)) return fd;
  const int slash = path.lastIndexOf('/');
  *named = folder + "/." + path.mid(slash + 1) + ".finishing";
  fd = ::open(named->constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
  if (fd < 0) named->clear();
  return fd;
}

}  // namespace

FragmentedFile::~FragmentedFile() {
  FreeIo(&m_io);
  if (m_fd >= 0) ::close(m_fd);
}

void FragmentedFile::Adopt(int fd, const QByteArray &path) {
  m_fd = fd;
  m_path = path;
  m_goodEnd = 0;
  m_lastErrno = 0;
}

AVIOContext *FragmentedFile::Io() {
  if (m_io) return m_io;
  auto *buf = static_cast<unsigned char *>(av_malloc(kIoBuffer));
  if (!buf) return nullptr;
  m_io = avio_alloc_context(buf, kIoBuffer, 1, this, nullptr, Write, Seek);
  if (!m_io) {
    av_free(buf);
    return nullptr;
  }
  m_io->seekable = AVIO_SEEKABLE_NORMAL;
  return m_io;
}

bool FragmentedFile::AddFragmentOptions(const char *formatName, AVDictionary **options) {
  const std::string_view name(formatName ? formatName : "");
  if (name != "mp4" && name != "mov" && name != "ipod") return false;
  // A moov without samples first, then self-contained fragments of at most about a second that
  // also start at every key frame; each fragment's times count from its own moof.
  av_dict_set(options, "movflags", "frag_keyframe+empty_moov+delay_moov+default_base_moof", 0);
  av_dict_set(options, "frag_duration", "1000000", 0);  // microseconds
  return true;
}

int FragmentedFile::Write(void *opaque, uint8_t *buf, int size) {
  auto *f = static_cast<FragmentedFile *>(opaque);
  if (f->m_lastErrno) return AVERROR(f->m_lastErrno);  // nothing more after a failure
  int done = 0;
  while (done < size) {
    const ssize_t n = ::write(f->m_fd, buf + done, size_t(size - done));
    if (n < 0) {
      if (errno == EINTR) continue;
      f->m_lastErrno = errno;
      return AVERROR(errno);
    }
    done += int(n);
  }
  return size;
}

int64_t FragmentedFile::Seek(void *opaque, int64_t offset, int whence) {
  return SeekFd(static_cast<FragmentedFile *>(opaque)->m_fd, offset, whence);
}

void FragmentedFile::AfterMuxerWrote() {
  if (!m_io || m_fd < 0) return;
  avio_flush(m_io);
  if (m_lastErrno || m_io->error) return;
  const off_t end = ::lseek(m_fd, 0, SEEK_CUR);
  if (end > m_goodEnd) {
    // Start writing the new fragment to the disk now rather than when the page cache decides
    // (tens of seconds later): after a power loss the file then lacks seconds, not minutes.
    // It does not wait for the disk.
    ::sync_file_range(m_fd, off_t(m_goodEnd), off_t(end - m_goodEnd), SYNC_FILE_RANGE_WRITE);
    m_goodEnd = end;
  }
}

void FragmentedFile::TruncateToLastFragment() {
  if (m_fd < 0) return;
  if (::ftruncate(m_fd, off_t(m_goodEnd)) != 0)
    qCWarning(lcMp4Fragments) << "cannot cut" << m_path << "back to its last whole fragment:" << strerror(errno);
  else
    qCInfo(lcMp4Fragments) << m_path << "kept up to its last whole fragment," << m_goodEnd << "bytes";
  ::lseek(m_fd, 0, SEEK_END);
}

int FragmentedFile::Close() {
  int result = 0;
  if (m_io && !m_lastErrno) avio_flush(m_io);
  if (m_lastErrno) result = m_lastErrno;
  FreeIo(&m_io);
  if (m_fd >= 0 && ::close(m_fd) != 0 && !result) result = errno;
  m_fd = -1;
  return result;
}

bool IsFragmentedMp4(const QByteArray &path) {
  const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  bool fragmented = false;
  off_t at = 0;
  unsigned char h[16];
  while (!fragmented && ::pread(fd, h, 8, at) == 8) {
    uint64_t size = (uint64_t(h[0]) << 24) | (h[1] << 16) | (h[2] << 8) | h[3];
    if (std::memcmp(h + 4, "moof", 4) == 0) fragmented = true;
    if (size == 1) {
      if (::pread(fd, h + 8, 8, at + 8) != 8) break;
      size = 0;
      for (int i = 8; i < 16; ++i) size = (size << 8) | h[i];
    }
    if (size < 8) break;  // 0 = to the end; anything else smaller is no box
    at += off_t(size);
  }
  ::close(fd);
  return fragmented;
}

HRESULT FinishFragmentedMp4(const QByteArray &path, int64_t *tookMs, const char *formatName) {
  const auto started = std::chrono::steady_clock::now();
  struct Done {
    const std::chrono::steady_clock::time_point start;
    int64_t *out;
    ~Done() {
      if (out)
        *out = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
    }
  } done{started, tookMs};

  ReadSink in;
  in.fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC);
  if (in.fd < 0) return HresultFromErrno(errno);
  struct CloseIn {
    int fd;
    ~CloseIn() { ::close(fd); }
  } closeIn{in.fd};
  struct stat st {};
  if (fstat(in.fd, &st) != 0) return HresultFromErrno(errno);
  const QByteArray folder = FolderOf(path);
  struct statvfs vfs {};
  if (statvfs(folder.constData(), &vfs) == 0 &&
      int64_t(vfs.f_bavail) * int64_t(vfs.f_frsize) < int64_t(st.st_size) + kCopyReserveBytes) {
    qCInfo(lcMp4Fragments) << "no room for the regular copy of" << path << "- it stays fragmented";
    return S_FALSE;
  }

  QByteArray named;
  const int outFd = OpenTemporary(folder, path, st.st_mode & 07777, &named);
  if (outFd < 0) return HresultFromErrno(errno);
  FragmentedFile out;  // the same write callbacks; closes the descriptor
  out.Adopt(outFd, named);

  AVFormatContext *ic = nullptr;
  AVFormatContext *oc = nullptr;
  AVIOContext *rio = nullptr;
  AVPacket *pkt = nullptr;
  int err = 0;
  auto cleanup = [&] {
    av_packet_free(&pkt);
    if (ic) avformat_close_input(&ic);
    FreeIo(&rio);
    if (oc) avformat_free_context(oc);
    oc = nullptr;
  };
  auto fail = [&](HRESULT hr) {
    cleanup();
    out.Close();
    if (!named.isEmpty()) ::unlink(named.constData());
    return hr;
  };

  auto *rbuf = static_cast<unsigned char *>(av_malloc(kIoBuffer));
  if (!rbuf) return fail(E_OUTOFMEMORY);
  rio = avio_alloc_context(rbuf, kIoBuffer, 0, &in, ReadFile, nullptr, ReadSeek);
  if (!rio) {
    av_free(rbuf);
    return fail(E_OUTOFMEMORY);
  }
  ic = avformat_alloc_context();
  if (!ic) return fail(E_OUTOFMEMORY);
  ic->pb = rio;
  ic->flags |= AVFMT_FLAG_CUSTOM_IO;
  if ((err = avformat_open_input(&ic, nullptr, av_find_input_format("mp4"), nullptr)) < 0)
    return fail(HresultFromAvError(err));

  const AVOutputFormat *ofmt = formatName ? av_guess_format(formatName, nullptr, nullptr)
                                          : av_guess_format(nullptr, path.constData(), nullptr);
  if (!ofmt) ofmt = av_guess_format("mp4", nullptr, nullptr);
  if ((err = avformat_alloc_output_context2(&oc, ofmt, nullptr, nullptr)) < 0) return fail(HresultFromAvError(err));
  AVIOContext *wio = out.Io();
  if (!wio) return fail(E_OUTOFMEMORY);
  oc->pb = wio;
  oc->flags |= AVFMT_FLAG_CUSTOM_IO;
  for (unsigned i = 0; i < ic->nb_streams; ++i) {
    const AVStream *is = ic->streams[i];
    AVStream *os = avformat_new_stream(oc, nullptr);
    if (!os) return fail(E_OUTOFMEMORY);
    if ((err = avcodec_parameters_copy(os->codecpar, is->codecpar)) < 0) return fail(HresultFromAvError(err));
    os->codecpar->codec_tag = 0;
    // The demuxer leaves AAC's frame size unset; the muxer wants it for the audio track.
    if (os->codecpar->codec_id == AV_CODEC_ID_AAC && os->codecpar->frame_size == 0) os->codecpar->frame_size = 1024;
    os->time_base = is->time_base;
    os->avg_frame_rate = is->avg_frame_rate;
    os->disposition = is->disposition;
  }
  if ((err = avformat_write_header(oc, nullptr)) < 0) return fail(out.LastErrno() ? HresultFromErrno(out.LastErrno()) : HresultFromAvError(err));
  pkt = av_packet_alloc();
  if (!pkt) return fail(E_OUTOFMEMORY);
  while ((err = av_read_frame(ic, pkt)) >= 0) {
    const AVStream *is = ic->streams[pkt->stream_index];
    av_packet_rescale_ts(pkt, is->time_base, oc->streams[pkt->stream_index]->time_base);
    pkt->pos = -1;
    if ((err = av_interleaved_write_frame(oc, pkt)) < 0) break;
  }
  if (err != AVERROR_EOF) {
    const int e = out.LastErrno();
    return fail(e == ENOSPC || e == EDQUOT ? S_FALSE : e ? HresultFromErrno(e) : HresultFromAvError(err));
  }
  if ((err = av_write_trailer(oc)) < 0) {
    const int e = out.LastErrno();
    return fail(e == ENOSPC || e == EDQUOT ? S_FALSE : e ? HresultFromErrno(e) : HresultFromAvError(err));
  }
  cleanup();

  // The copy is whole: give it the file's name. An unnamed file is linked under a hidden name
  // first (link cannot replace), then renamed over the fragmented file in one step.
  if (named.isEmpty()) {
    const int slash = path.lastIndexOf('/');
    named = folder + "/." + path.mid(slash + 1) + ".finishing";
    // The descriptor is still open inside `out`; linkat reaches it through /proc.
    const QByteArray proc = "/proc/self/fd/" + QByteArray::number(outFd);
    ::unlink(named.constData());
    if (::linkat(AT_FDCWD, proc.constData(), AT_FDCWD, named.constData(), AT_SYMLINK_FOLLOW) != 0) {
      const int e = errno;
      named.clear();
      return fail(HresultFromErrno(e));
    }
  }
  if (const int e = out.Close(); e != 0) return fail(e == ENOSPC || e == EDQUOT ? S_FALSE : HresultFromErrno(e));
  if (::rename(named.constData(), path.constData()) != 0) {
    const int e = errno;
    ::unlink(named.constData());
    return HresultFromErrno(e);
  }
  return S_OK;
}

}  // namespace platform::media
