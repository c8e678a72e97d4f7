/*
 * Decides whether a picture is black by sampling its luma on a fixed 40 by 24 grid of band
 * centres. IsBlack first reads the picture's own luma plane; for formats that reading refuses, it
 * point-scales the picture into a cached 40x24 GRAY8 frame and counts that instead. The scaler and
 * the small frame live in grey_ and small_ and are reused from call to call.
 */
#include "engine/media/meter/black_level.h"

#include <algorithm>

extern "C" {
#include <libavutil/pixdesc.h>
}

namespace vexto::media {

namespace {

constexpr int kGridColumns = 40;
constexpr int kGridRows = 24;

// Counts the grid points of an 8..16-bit little-endian luma plane at or below the threshold;
// false when the format has no such plane.
bool CountDarkLuma(const AVFrame* p, int threshold, int& dark, int& total) {
  const AVPixFmtDescriptor* d = av_pix_fmt_desc_get(static_cast<AVPixelFormat>(p->format));
  // Only plain little-endian YUV-style layouts whose first component is luma can be read in place;
  // everything else takes the scaled path.
  if (d == nullptr ||
      (d->flags & (AV_PIX_FMT_FLAG_RGB | AV_PIX_FMT_FLAG_PAL | AV_PIX_FMT_FLAG_BE |
                   AV_PIX_FMT_FLAG_BITSTREAM | AV_PIX_FMT_FLAG_HWACCEL)) != 0 ||
      d->nb_components < 1) {
    return false;
  }
  const AVComponentDescriptor& y = d->comp[0];
  if (y.depth < 8 || y.depth > 16 || p->data[y.plane] == nullptr) return false;
  const int bytes = y.depth > 8 ? 2 : 1;
  dark = 0;
  total = 0;
  for (int r = 0; r < kGridRows; ++r) {
    // Centre of band r: with a height of 1080, r = 0 gives row 22 and r = 23 gives row 1057.
    const int row = (2 * r + 1) * p->height / (2 * kGridRows);
    const uint8_t* line = p->data[y.plane] + static_cast<ptrdiff_t>(row) * p->linesize[y.plane];
    for (int c = 0; c < kGridColumns; ++c) {
      const int col = (2 * c + 1) * p->width / (2 * kGridColumns);
      const uint8_t* at = line + static_cast<ptrdiff_t>(col) * y.step + y.offset;
      int v = bytes == 2 ? (at[0] | (at[1] << 8)) : at[0];
      // Reduces any depth to 0..255: a 10-bit sample of 64 with no shift becomes 16.
      v = (v >> y.shift) >> (y.depth - 8);
      dark += v <= threshold ? 1 : 0;
      ++total;
    }
  }
  return true;
}

}  // namespace

TBlackDetector::TBlackDetector() = default;
TBlackDetector::~TBlackDetector() = default;

bool TBlackDetector::IsBlack(const AVFrame* picture) {
  if (picture == nullptr || picture->width <= 0 || picture->height <= 0) return true;
  int dark = 0;
  int total = 0;
  if (!CountDarkLuma(picture, kBlackLuma, dark, total)) {
    // The cached context is reused while the source size and format stay the same; release hands
    // it over, and reset takes back the new or the same one.
    grey_.reset(sws_getCachedContext(grey_.release(), picture->width, picture->height,
                                     static_cast<AVPixelFormat>(picture->format), kGridColumns,
                                     kGridRows, AV_PIX_FMT_GRAY8, SWS_POINT, nullptr, nullptr,
                                     nullptr));
    if (!grey_) return false;  // a picture we cannot read is not called black
    // The grey frame is allocated once and kept; if allocation fails it is dropped and tried again
    // on the next call.
    if (!small_) {
      small_ = MakeAVFrame();
      small_->format = AV_PIX_FMT_GRAY8;
      small_->width = kGridColumns;
      small_->height = kGridRows;
      if (av_frame_get_buffer(small_.get(), 0) < 0) {
        small_.reset();
        return false;
      }
    }
    sws_scale(grey_.get(), picture->data, picture->linesize, 0, picture->height, small_->data,
              small_->linesize);
    if (!CountDarkLuma(small_.get(), kBlackLuma, dark, total)) return false;
  }
  // With 960 points, 0.98 × 960 = 940.8, so at least 941 must be dark.
  return total > 0 && dark >= kBlackShare * total;
}

}  // namespace vexto::media
