#include "platform/media/mp4fragments.h"

#include "platform/media/averror.h"

#include <QDir>
#include <QFile>
#include "platform/base/logging.h"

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
#include <functional>
#include <string_view>
#include <vector>

VORLIX_LOGGING_CATEGORY(lcMp4Fragments, "vorlix.media.mp4")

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

int FragmentedFile::Release(int *fd) {
  int result = 0;
  if (m_io && !m_lastErrno) avio_flush(m_io);
  if (m_lastErrno) result = m_lastErrno;
  FreeIo(&m_io);
  *fd = m_fd;
  m_fd = -1;
  return result;
}

void FinishCancel::Cancel() {
  std::lock_guard lock(m_commitLock);
  m_cancelled = true;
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

namespace {

// The regular MP4 of the fragmented one read from `inFd` (from its start), written through `out`
// in the muxer `formatName`, or the one the target's extension names (MP4 when none does).
// S_FALSE when the output ran out of room.
HRESULT RemuxToRegular(int inFd, const QByteArray &target, const char *formatName, FragmentedFile &out,
                       const FinishCancel *cancel = nullptr) {
  if (::lseek(inFd, 0, SEEK_SET) < 0) return HresultFromErrno(errno);
  ReadSink in;
  in.fd = inFd;
  AVFormatContext *ic = nullptr;
  AVFormatContext *oc = nullptr;
  AVIOContext *rio = nullptr;
  AVPacket *pkt = nullptr;
  struct Cleanup {
    AVFormatContext *&ic, *&oc;
    AVIOContext *&rio;
    AVPacket *&pkt;
    ~Cleanup() {
      av_packet_free(&pkt);
      if (ic) avformat_close_input(&ic);
      FreeIo(&rio);
      if (oc) avformat_free_context(oc);
    }
  } cleanup{ic, oc, rio, pkt};
  auto writeFailure = [&](int err) {
    const int e = out.LastErrno();
    return e == ENOSPC || e == EDQUOT ? S_FALSE : e ? HresultFromErrno(e) : HresultFromAvError(err);
  };

  auto *rbuf = static_cast<unsigned char *>(av_malloc(kIoBuffer));
  if (!rbuf) return E_OUTOFMEMORY;
  rio = avio_alloc_context(rbuf, kIoBuffer, 0, &in, ReadFile, nullptr, ReadSeek);
  if (!rio) {
    av_free(rbuf);
    return E_OUTOFMEMORY;
  }
  ic = avformat_alloc_context();
  if (!ic) return E_OUTOFMEMORY;
  ic->pb = rio;
  ic->flags |= AVFMT_FLAG_CUSTOM_IO;
  int err = 0;
  if ((err = avformat_open_input(&ic, nullptr, av_find_input_format("mp4"), nullptr)) < 0)
    return HresultFromAvError(err);

  const AVOutputFormat *ofmt = formatName ? av_guess_format(formatName, nullptr, nullptr)
                                          : av_guess_format(nullptr, target.constData(), nullptr);
  if (!ofmt) ofmt = av_guess_format("mp4", nullptr, nullptr);
  if ((err = avformat_alloc_output_context2(&oc, ofmt, nullptr, nullptr)) < 0) return HresultFromAvError(err);
  AVIOContext *wio = out.Io();
  if (!wio) return E_OUTOFMEMORY;
  oc->pb = wio;
  oc->flags |= AVFMT_FLAG_CUSTOM_IO;
  for (unsigned i = 0; i < ic->nb_streams; ++i) {
    const AVStream *is = ic->streams[i];
    AVStream *os = avformat_new_stream(oc, nullptr);
    if (!os) return E_OUTOFMEMORY;
    if ((err = avcodec_parameters_copy(os->codecpar, is->codecpar)) < 0) return HresultFromAvError(err);
    os->codecpar->codec_tag = 0;
    // The demuxer leaves AAC's frame size unset; the muxer wants it for the audio track.
    if (os->codecpar->codec_id == AV_CODEC_ID_AAC && os->codecpar->frame_size == 0) os->codecpar->frame_size = 1024;
    os->time_base = is->time_base;
    os->avg_frame_rate = is->avg_frame_rate;
    os->disposition = is->disposition;
  }
  if ((err = avformat_write_header(oc, nullptr)) < 0) return writeFailure(err);
  pkt = av_packet_alloc();
  if (!pkt) return E_OUTOFMEMORY;
  while ((err = av_read_frame(ic, pkt)) >= 0) {
    if (cancel && cancel->Cancelled()) return E_ABORT;
    const AVStream *is = ic->streams[pkt->stream_index];
    av_packet_rescale_ts(pkt, is->time_base, oc->streams[pkt->stream_index]->time_base);
    pkt->pos = -1;
    if ((err = av_interleaved_write_frame(oc, pkt)) < 0) break;
  }
  if (err != AVERROR_EOF) return writeFailure(err);
  if ((err = av_write_trailer(oc)) < 0) return writeFailure(err);
  return S_OK;
}

// The bytes of `inFd` as they are, written through `out`. S_FALSE when it ran out of room.
HRESULT CopyAsWritten(int inFd, FragmentedFile &out, const FinishCancel *cancel) {
  std::vector<uint8_t> buf(kIoBuffer);
  for (off_t at = 0;;) {
    if (cancel && cancel->Cancelled()) return E_ABORT;
    const ssize_t n = ::pread(inFd, buf.data(), buf.size(), at);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return HresultFromErrno(errno);
    if (n == 0) return S_OK;
    if (FragmentedFile::Write(&out, buf.data(), int(n)) < 0)
      return out.LastErrno() == ENOSPC || out.LastErrno() == EDQUOT ? S_FALSE : HresultFromErrno(out.LastErrno());
    at += n;
  }
}

// Writes a new file at `target` through a temporary file in its folder that takes the name only
// once `fill` wrote it whole: a process that ends meanwhile leaves no part of it under the name.
// With `replace` the name is taken over from the file that has it; without, an existing file is
// never touched (HRESULT_FROM_WIN32(ERROR_FILE_EXISTS)). S_FALSE when the folder lacks room for
// `bytes` (plus a reserve) or `fill` ran out of room. Called off through `cancel` before the name
// is given: E_ABORT, nothing left behind.
HRESULT WriteThroughTemporary(const QByteArray &target, mode_t mode, int64_t bytes, bool replace,
                              const std::function<HRESULT(FragmentedFile &)> &fill, FinishCancel *cancel = nullptr) {
  // Gives the finished copy its name, unless the finish was called off first.
  auto giveName = [cancel](auto &&give) {
    if (!cancel) return give();
    int r = -1;
    if (!cancel->Commit([&] { r = give(); })) errno = ECANCELED;
    return r;
  };
  const QByteArray folder = FolderOf(target);
  struct statvfs vfs {};
  if (statvfs(folder.constData(), &vfs) == 0 && int64_t(vfs.f_bavail) * int64_t(vfs.f_frsize) < bytes + kCopyReserveBytes) {
    qCInfo(lcMp4Fragments) << "no room in" << folder << "for a copy of" << bytes << "bytes";
    return S_FALSE;
  }
  QByteArray named;
  const int outFd = OpenTemporary(folder, target, mode, &named);
  if (outFd < 0) return HresultFromErrno(errno);
  FragmentedFile out;  // the muxer's write callbacks; closes the descriptor
  out.Adopt(outFd, named);
  auto fail = [&](HRESULT hr) {
    out.Close();
    if (!named.isEmpty()) ::unlink(named.constData());
    return hr;
  };
  if (const HRESULT hr = fill(out); hr != S_OK) return fail(hr);

  const bool unnamed = named.isEmpty();
  if (unnamed) {
    // The descriptor is still open inside `out`; linkat reaches it through /proc. Without
    // `replace` it takes the name itself (and fails on an existing one); with it, a hidden name
    // first (link cannot replace), renamed over the target below.
    const QByteArray proc = "/proc/self/fd/" + QByteArray::number(outFd);
    QByteArray link = target;
    if (replace) {
      link = folder + "/." + target.mid(target.lastIndexOf('/') + 1) + ".finishing";
      ::unlink(link.constData());
    }
    // Without `replace` the link is the name itself; with it, only a hidden one (the rename below
    // gives the name).
    const int linked = replace ? ::linkat(AT_FDCWD, proc.constData(), AT_FDCWD, link.constData(), AT_SYMLINK_FOLLOW)
                               : giveName([&] {
                                   return ::linkat(AT_FDCWD, proc.constData(), AT_FDCWD, link.constData(),
                                                   AT_SYMLINK_FOLLOW);
                                 });
    if (linked != 0) return fail(errno == ECANCELED ? E_ABORT : HresultFromErrno(errno));
    if (!replace) {
      if (const int e = out.Close(); e != 0) {
        ::unlink(target.constData());
        return e == ENOSPC || e == EDQUOT ? S_FALSE : HresultFromErrno(e);
      }
      return S_OK;
    }
    named = link;
  }
  if (const int e = out.Close(); e != 0) return fail(e == ENOSPC || e == EDQUOT ? S_FALSE : HresultFromErrno(e));
  const int moved = giveName([&] {
    return replace ? ::rename(named.constData(), target.constData()) : ::link(named.constData(), target.constData());
  });
  const int e = errno;
  if (!replace || moved != 0) ::unlink(named.constData());
  return moved == 0 ? S_OK : e == ECANCELED ? E_ABORT : HresultFromErrno(e);
}

// `name` in `folder`, or with " (n)" before its extension when that is taken.
QByteArray FreeNameIn(const QByteArray &folder, const QByteArray &name) {
  const int dot = name.lastIndexOf('.');
  const QByteArray stem = dot > 0 ? name.left(dot) : name, ext = dot > 0 ? name.mid(dot) : QByteArray();
  QByteArray candidate = folder + '/' + name;
  for (int n = 2; ::access(candidate.constData(), F_OK) == 0 && n < 1000; ++n)
    candidate = folder + '/' + stem + " (" + QByteArray::number(n) + ')' + ext;
  return candidate;
}

bool MakeFolder(const QByteArray &folder) {
  return QDir().mkpath(QFile::decodeName(folder));
}

}  // namespace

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

  const int in = ::open(path.constData(), O_RDONLY | O_CLOEXEC);
  if (in < 0) return HresultFromErrno(errno);
  struct CloseIn {
    int fd;
    ~CloseIn() { ::close(fd); }
  } closeIn{in};
  struct stat st {};
  if (fstat(in, &st) != 0) return HresultFromErrno(errno);
  const HRESULT hr = WriteThroughTemporary(path, st.st_mode & 07777, int64_t(st.st_size), true,
                                           [&](FragmentedFile &out) { return RemuxToRegular(in, path, formatName, out); });
  if (hr == S_FALSE) qCInfo(lcMp4Fragments) << path << "stays fragmented: no room for its regular copy";
  return hr;
}

FinishedMp4 FinishWrittenMp4(WrittenMp4 file, const QList<QByteArray> &fallbackFolders, FinishCancel *cancel) {
  FinishedMp4 result;
  const auto started = std::chrono::steady_clock::now();
  struct CloseIn {
    int fd;
    ~CloseIn() {
      if (fd >= 0) ::close(fd);
    }
  } closeIn{file.fd};
  struct stat st {}, named {};
  if (file.fd < 0 || fstat(file.fd, &st) != 0) {
    result.hr = file.fd < 0 ? E_HANDLE : HresultFromErrno(errno);
    return result;
  }
  const char *format = file.formatName.isEmpty() ? nullptr : file.formatName.constData();
  const bool hasItsName = ::stat(file.path.constData(), &named) == 0 && named.st_dev == st.st_dev &&
                          named.st_ino == st.st_ino;
  auto finish = [&] {
    result.tookMs =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started).count();
    return result;
  };
  auto cancelled = [&] {
    result.hr = E_ABORT;
    result.path.clear();
    result.lostItsName = false;
    qCInfo(lcMp4Fragments) << "finishing" << file.path << "called off";
    return finish();
  };
  if (cancel && cancel->Cancelled()) return cancelled();
  if (hasItsName) {
    result.path = file.path;
    if (file.makeRegular) {
      result.hr = WriteThroughTemporary(
          file.path, st.st_mode & 07777, int64_t(st.st_size), true,
          [&](FragmentedFile &out) { return RemuxToRegular(file.fd, file.path, format, out, cancel); }, cancel);
      if (result.hr == S_FALSE) qCInfo(lcMp4Fragments) << file.path << "stays fragmented: no room for its regular copy";
    }
    if (result.hr == E_ABORT) return cancelled();
    return finish();
  }
  if (st.st_nlink > 0) {
    // Moved away while it was written: it is whole where it went, only not where it was made.
    qCWarning(lcMp4Fragments) << file.path << "was moved away while it was written; left where it is";
    result.hr = HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
    return finish();
  }

  // Removed while it was written (its folder deleted): the descriptor holds its only copy. Saved
  // again where it belongs, its folder made anew, or else in a fallback folder.
  result.lostItsName = true;
  const int slash = file.path.lastIndexOf('/');
  const QByteArray name = file.path.mid(slash + 1);
  QList<QByteArray> folders{FolderOf(file.path)};
  folders += fallbackFolders;
  result.hr = HRESULT_FROM_WIN32(ERROR_PATH_NOT_FOUND);
  for (const QByteArray &folder : folders) {
    if (cancel && cancel->Cancelled()) return cancelled();
    if (folder.isEmpty() || !MakeFolder(folder)) continue;
    const QByteArray target = FreeNameIn(folder, name);
    const mode_t mode = st.st_mode & 07777;
    HRESULT hr = S_FALSE;
    if (file.makeRegular)
      hr = WriteThroughTemporary(
          target, mode, int64_t(st.st_size), false,
          [&](FragmentedFile &out) { return RemuxToRegular(file.fd, target, format, out, cancel); }, cancel);
    if (hr == E_ABORT) return cancelled();
    if (hr != S_OK)  // not regular (not asked, or it failed): kept as it was written
      hr = WriteThroughTemporary(
          target, mode, int64_t(st.st_size), false,
          [&](FragmentedFile &out) { return CopyAsWritten(file.fd, out, cancel); }, cancel);
    if (hr == E_ABORT) return cancelled();
    if (hr == S_OK) {
      qCWarning(lcMp4Fragments) << file.path << "was removed while it was written; saved again as" << target;
      result.hr = S_OK;
      result.path = target;
      return finish();
    }
    qCWarning(lcMp4Fragments) << "cannot save" << file.path << "again as" << target << Qt::hex << unsigned(hr);
    result.hr = hr == S_FALSE ? HRESULT_FROM_WIN32(ERROR_DISK_FULL) : hr;
  }
  return finish();
}

}  // namespace platform::media
