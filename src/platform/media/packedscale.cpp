/*
 * Converts a source frame with swscale into planes owned by the caller. When every destination
 * stride is a multiple of kScaleRowAlign it writes into them directly; otherwise it scales into an
 * aligned scratch frame and copies only the visible rows out. The scratch frame is kept across
 * calls and is reallocated only when the format or size changes. The destructor frees it.
 */
#include "platform/media/packedscale.h"

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/imgutils.h>
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

#include <cerrno>

namespace platform::media {

PackedScaler::~PackedScaler() { av_frame_free(&m_scratch); }

int PackedScaler::Scale(SwsContext *sws, const AVFrame *src, AVPixelFormat dstFormat, int dstW, int dstH,
                        uint8_t *const dst[4], const int dstStride[4]) {
  const int planes = av_pix_fmt_count_planes(dstFormat);
  if (!sws || planes <= 0 || dstW <= 0 || dstH <= 0) return AVERROR(EINVAL);
  int rowBytes[4] = {};
  // rowBytes gets the minimum bytes per row of each plane of dstFormat at dstW. A stride below
  // that is rejected before anything is written.
  if (av_image_fill_linesizes(rowBytes, dstFormat, dstW) < 0) return AVERROR(EINVAL);
  bool aligned = true;
  for (int i = 0; i < planes; ++i) {
    if (dstStride[i] < rowBytes[i]) return AVERROR(EINVAL);  // rows shorter than the format's
    // For example, an RGB32 picture 10 pixels wide with a packed 40-byte stride fails the test (40
    // % 64 != 0) and takes the scratch path.
    aligned = aligned && dstStride[i] % kScaleRowAlign == 0;
  }
  if (aligned) return sws_scale(sws, src->data, src->linesize, 0, src->height, dst, dstStride);

  // The scratch frame is reused only when format, width and height all match. If allocation fails
  // it is left null, so the next call tries again.
  if (!m_scratch || m_scratch->format != dstFormat || m_scratch->width != dstW || m_scratch->height != dstH) {
    av_frame_free(&m_scratch);
    m_scratch = av_frame_alloc();
    if (!m_scratch) return AVERROR(ENOMEM);
    m_scratch->format = dstFormat;
    m_scratch->width = dstW;
    m_scratch->height = dstH;
    if (const int err = av_frame_get_buffer(m_scratch, kScaleRowAlign); err < 0) {
      av_frame_free(&m_scratch);
      return err;
    }
  }
  const int out = sws_scale(sws, src->data, src->linesize, 0, src->height, m_scratch->data, m_scratch->linesize);
  if (out < 0) return out;
  // These are mutable copies of the caller's arrays, because av_image_copy takes non-const pointer
  // and stride arrays.
  uint8_t *d[4] = {dst[0], dst[1], dst[2], dst[3]};
  int dStride[4] = {dstStride[0], dstStride[1], dstStride[2], dstStride[3]};
  av_image_copy(d, dStride, const_cast<const uint8_t **>(m_scratch->data), m_scratch->linesize, dstFormat, dstW,
                dstH);
  return out;
}

}  // namespace platform::media
