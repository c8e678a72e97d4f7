// Is a picture black? Looks at the picture's brightness on a sparse grid of points (about a
// thousand, whatever the size): black when nearly every point is at or below the black threshold.
// A frame without a picture counts as black, as the monitors draw it.
//
// TBlackDetector is used by one thread at a time (the frame pump).
#pragma once

#include "engine/media/core/av_ptr.h"

namespace vexto::media {

class TBlackDetector {
 public:
  TBlackDetector();
  ~TBlackDetector();
  TBlackDetector(const TBlackDetector&) = delete;
  TBlackDetector& operator=(const TBlackDetector&) = delete;

  // Share of sampled points at or below the threshold that makes a picture black.
  static constexpr double kBlackShare = 0.98;
  // Brightness (0..255 on full range luma) at or below which a point is black; limited-range
  // black (16) and a little noise are under it.
  static constexpr int kBlackLuma = 40;

  bool IsBlack(const AVFrame* picture);

 private:
  // Pictures whose format has no plain 8-bit luma plane are first scaled to a small grey copy.
  SwsContextPtr grey_;
  AVFramePtr small_;
};

}  // namespace vexto::media
