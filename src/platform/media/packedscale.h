#pragma once
// Picture conversion (swscale) into destinations of our own.
//
// swscale's vector code stores whole blocks of pixels at the end of a row: up to 64 bytes past the
// row's last pixel. Into a picture whose rows are packed tightly that spills past the end of the
// last row of a plane, so a picture a few pixels wide overwrote the heap. A destination is safe
// when every plane's stride is a multiple of kScaleRowAlign bytes (as FFmpeg's own frames are).
//
// Thread rules: a PackedScaler belongs to one thread at a time (it keeps a scratch frame).
extern "C" {
#include <libavutil/pixfmt.h>
}

#include <cstdint>

struct AVFrame;
struct SwsContext;

namespace platform::media {

inline constexpr int kScaleRowAlign = 64;  // bytes

// The stride (bytes) to give a destination row of `rowBytes`: a multiple of kScaleRowAlign.
constexpr int AlignedRowBytes(int rowBytes) { return (rowBytes + kScaleRowAlign - 1) / kScaleRowAlign * kScaleRowAlign; }

class PackedScaler {
 public:
  PackedScaler() = default;
  PackedScaler(const PackedScaler &) = delete;
  PackedScaler &operator=(const PackedScaler &) = delete;
  ~PackedScaler();

  // Converts the whole of `src` with `sws` (made for src's size and format and for dstFormat at
  // dstW x dstH) into the planes dst / dstStride, which may be packed tightly. Straight into them
  // when their strides are safe, else through a padded scratch frame and a copy. The height of
  // the output as sws_scale returns it, negative on failure (AVERROR(EINVAL) for a stride shorter
  // than a row of the format: YUYV rows hold whole pairs of pixels).
  int Scale(SwsContext *sws, const AVFrame *src, AVPixelFormat dstFormat, int dstW, int dstH, uint8_t *const dst[4],
            const int dstStride[4]);

 private:
  AVFrame *m_scratch = nullptr;
};

}  // namespace platform::media
