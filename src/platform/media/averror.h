#pragma once
// FFmpeg error numbers as HRESULTs, at the seam where the media layer calls FFmpeg.
#include "platform/base/hresult.h"

#include <string>

namespace platform::media {

// AVERROR(ENOMEM) gives E_OUTOFMEMORY, AVERROR(EINVAL) E_INVALIDARG, other AVERROR(errno) values
// their errno HRESULT, AVERROR_EOF MF_E_END_OF_STREAM, AVERROR_INVALIDDATA MF_E_INVALID_STREAM_DATA,
// a missing codec or format MF_E_TOPO_CODEC_NOT_FOUND / MF_E_UNSUPPORTED_BYTESTREAM_TYPE, anything
// else E_FAIL. 0 and positive values give S_OK.
HRESULT HresultFromAvError(int averr);

// FFmpeg's own text for an error number (for logs, never for users).
std::string AvErrorText(int averr);

}  // namespace platform::media
