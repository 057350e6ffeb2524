/*
 * Translates FFmpeg's negative error codes into HRESULTs through a fixed table, with errno-based
 * codes going through the errno translation and anything else ending as E_FAIL, and turns a code
 * into FFmpeg's own message text.
 */
#include "platform/media/averror.h"

extern "C" {
#include <libavutil/error.h>
}

#include <cerrno>

namespace platform::media {

HRESULT HresultFromAvError(int averr) {
  if (averr >= 0) return S_OK;
  switch (averr) {
    case AVERROR_EOF: return MF_E_END_OF_STREAM;
    case AVERROR_INVALIDDATA: return MF_E_INVALID_STREAM_DATA;
    case AVERROR_ENCODER_NOT_FOUND:
    case AVERROR_DECODER_NOT_FOUND: return MF_E_TOPO_CODEC_NOT_FOUND;
    case AVERROR_MUXER_NOT_FOUND:
    case AVERROR_DEMUXER_NOT_FOUND: return MF_E_UNSUPPORTED_BYTESTREAM_TYPE;
    case AVERROR_PROTOCOL_NOT_FOUND: return MF_E_UNSUPPORTED_SCHEME;
    case AVERROR_PATCHWELCOME:
    case AVERROR(ENOSYS): return E_NOTIMPL;
    case AVERROR(ENOMEM): return E_OUTOFMEMORY;
    case AVERROR(EINVAL): return E_INVALIDARG;
    case AVERROR(EAGAIN): return E_PENDING;
    default: break;
  }
  // Any other AVERROR(errno) comes from a file or system call.
  const int err = AVUNERROR(averr);
  // AVUNERROR negates the code, so AVERROR(ENOENT) yields ENOENT again; FFmpeg's tag-built codes
  // that are not listed above negate to values far past this range and end as E_FAIL.
  if (err > 0 && err < 4096) return HresultFromErrno(err);
  return E_FAIL;
}

std::string AvErrorText(int averr) {
  char buf[AV_ERROR_MAX_STRING_SIZE] = {};
  av_strerror(averr, buf, sizeof buf);
  return buf;
}

}  // namespace platform::media
