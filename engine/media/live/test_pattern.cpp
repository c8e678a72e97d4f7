/*
 * Draws the test source's colour bars once per size and hands out pooled yuv420p frames with an
 * orange box that moves each picture, and makes the test tone. The TestBars constructor paints
 * bars_, works out one contiguous buffer for all three planes and creates the pool. MakeFrame lays
 * the planes over a pooled buffer. It uses drawn_box_, keyed by buffer address, to find where that
 * buffer last had its box, puts bars back there only, then draws and records the new box.
 * AppendTestTone reads a precomputed one-period table.
 */
#include "engine/media/live/test_pattern.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <numbers>

#include "engine/media/core/engine_error.h"
#include "engine/media/core/media_types.h"

extern "C" {
#include <libavutil/imgutils.h>
}

namespace vexto::media {
namespace {

struct Yuv {
  uint8_t y, u, v;
};

// BT.601 limited range of an 8-bit RGB colour.
Yuv ToYuv(int r, int g, int b) {
  // White (255,255,255) weighs to 219 for luma and 0 for both chroma sums, giving 235,128,128;
  // black gives 16,128,128.
  const double y = 16 + (65.481 * r + 128.553 * g + 24.966 * b) / 255.0;
  const double u = 128 + (-37.797 * r - 74.203 * g + 112.0 * b) / 255.0;
  const double v = 128 + (112.0 * r - 93.786 * g - 18.214 * b) / 255.0;
  return {static_cast<uint8_t>(std::lround(y)), static_cast<uint8_t>(std::lround(u)),
          static_cast<uint8_t>(std::lround(v))};
}

// Chroma is written at half resolution in both directions, which covers the luma rectangle exactly
// when x0, y0, w and h are even; every caller here keeps them even with & ~1.
void FillRect(AVFrame* f, int x0, int y0, int w, int h, Yuv c) {
  for (int y = y0; y < y0 + h; ++y) {
    std::memset(f->data[0] + static_cast<ptrdiff_t>(y) * f->linesize[0] + x0, c.y,
                static_cast<size_t>(w));
  }
  for (int y = y0 / 2; y < (y0 + h) / 2; ++y) {
    std::memset(f->data[1] + static_cast<ptrdiff_t>(y) * f->linesize[1] + x0 / 2, c.u,
                static_cast<size_t>(w / 2));
    std::memset(f->data[2] + static_cast<ptrdiff_t>(y) * f->linesize[2] + x0 / 2, c.v,
                static_cast<size_t>(w / 2));
  }
}

AVFramePtr AllocYuv420(int width, int height) {
  AVFramePtr f = MakeAVFrame();
  if (!f) throw EngineError("Out of memory");
  f->format = AV_PIX_FMT_YUV420P;
  f->width = width;
  f->height = height;
  if (av_frame_get_buffer(f.get(), 0) < 0) throw EngineError("Out of memory");
  return f;
}

}  // namespace

TestBars::TestBars(int width, int height) : width_(width), height_(height) {
  if (width < 16 || height < 16 || width % 2 != 0 || height % 2 != 0) {
    throw EngineError("Invalid test picture size");
  }
  // A sixth of the height, rounded down to even: 180 at 1080 lines.
  box_ = (height / 6) & ~1;
  bars_ = AllocYuv420(width, height);
  // Seven 75 % bars over the top two thirds, then a strip of blue, black and white.
  static constexpr std::array<std::array<int, 3>, 7> kBars = {{{191, 191, 191},
                                                               {191, 191, 0},
                                                               {0, 191, 191},
                                                               {0, 191, 0},
                                                               {191, 0, 191},
                                                               {191, 0, 0},
                                                               {0, 0, 191}}};
  // At 1080 lines the bars take rows 0 to 719.
  const int top = (height * 2 / 3) & ~1;
  for (int i = 0; i < 7; ++i) {
    const int x0 = (width * i / 7) & ~1;
    // The last bar runs to the right edge, so it takes the rounding left over; at 1920 the second
    // bar starts at 1920/7 = 274.
    const int x1 = i == 6 ? width : (width * (i + 1) / 7) & ~1;
    FillRect(bars_.get(), x0, 0, x1 - x0, top, ToYuv(kBars[i][0], kBars[i][1], kBars[i][2]));
  }
  // At 1920 each strip is 640 wide; the white one takes whatever remains after two thirds.
  const int third = (width / 3) & ~1;
  FillRect(bars_.get(), 0, top, third, height - top, ToYuv(0, 33, 76));
  FillRect(bars_.get(), third, top, third, height - top, ToYuv(16, 16, 16));
  FillRect(bars_.get(), 2 * third, top, width - 2 * third, height - top, ToYuv(235, 235, 235));
  // Centres the box in the bottom strip: 720 + (360 - 180) / 2 = 810 at 1080 lines.
  box_top_ = (top + (height - top - box_) / 2) & ~1;

  // For 1920x1080 the line sizes are 1920, 960 and 960, and the planes 2073600, 518400 and 518400
  // bytes, so the pool's buffers are 3110400 bytes with U at 2073600 and V at 2592000.
  const int size = av_image_fill_linesizes(linesize_, AV_PIX_FMT_YUV420P, width);
  ptrdiff_t linesizes[4] = {linesize_[0], linesize_[1], linesize_[2], linesize_[3]};
  size_t plane_sizes[4] = {};
  if (size < 0 ||
      av_image_fill_plane_sizes(plane_sizes, AV_PIX_FMT_YUV420P, height, linesizes) < 0) {
    throw EngineError("Invalid test picture size");
  }
  plane_offset_[1] = plane_sizes[0];
  plane_offset_[2] = plane_sizes[0] + plane_sizes[1];
  pool_.reset(av_buffer_pool_init(plane_sizes[0] + plane_sizes[1] + plane_sizes[2], nullptr));
  if (!pool_) throw EngineError("Out of memory");
}

// At 1920 wide the box moves 12 pixels a picture over a span of 1740, so it is back at the left
// edge every 145 pictures; the result stays even for FillRect.
int TestBars::BoxLeft(int64_t index) const {
  const int span = width_ - box_;
  const int step = std::max(2, (width_ / 160) & ~1);
  return static_cast<int>((index * step) % span) & ~1;
}

AVFramePtr TestBars::MakeFrame(int64_t index) {
  AVFramePtr f = MakeAVFrame();
  if (!f) throw EngineError("Out of memory");
  f->buf[0] = av_buffer_pool_get(pool_.get());
  if (f->buf[0] == nullptr) throw EngineError("Out of memory");
  f->format = AV_PIX_FMT_YUV420P;
  f->width = width_;
  f->height = height_;
  // The buffer's address is what identifies it across its trips back to the pool.
  uint8_t* base = f->buf[0]->data;
  for (int p = 0; p < 3; ++p) {
    f->data[p] = base + plane_offset_[p];
    f->linesize[p] = linesize_[p];
  }
  // The pool hands a buffer back only once every reference to its last picture has gone.
  const auto drawn = drawn_box_.find(base);
  // A buffer not seen before holds nothing drawn yet, so it needs the whole bars.
  if (drawn == drawn_box_.end()) {
    av_frame_copy(f.get(), bars_.get());
  } else {
    // Only the old box differs from the bars: put those bars back.
    const int left = drawn->second;
    // Luma rows of the old box, copied from the untouched bars_.
    for (int y = box_top_; y < box_top_ + box_; ++y) {
      std::memcpy(f->data[0] + static_cast<ptrdiff_t>(y) * f->linesize[0] + left,
                  bars_->data[0] + static_cast<ptrdiff_t>(y) * bars_->linesize[0] + left,
                  static_cast<size_t>(box_));
    }
    for (int p = 1; p <= 2; ++p) {
      for (int y = box_top_ / 2; y < (box_top_ + box_) / 2; ++y) {
        std::memcpy(f->data[p] + static_cast<ptrdiff_t>(y) * f->linesize[p] + left / 2,
                    bars_->data[p] + static_cast<ptrdiff_t>(y) * bars_->linesize[p] + left / 2,
                    static_cast<size_t>(box_ / 2));
      }
    }
  }
  // Recorded after drawing, so the next time the pool returns this buffer only this box is undone.
  const int left = BoxLeft(index);
  FillRect(f.get(), left, box_top_, box_, box_, ToYuv(255, 128, 0));
  drawn_box_[base] = left;
  return f;
}

void AppendTestTone(int64_t first_sample, int samples, std::vector<int16_t>& out) {
  // One period is exactly 48 samples at 48 kHz, so a table keeps the phase exact forever.
  static const std::array<int16_t, kAudioSampleRate / kTestToneHz> kPeriod = [] {
    std::array<int16_t, kAudioSampleRate / kTestToneHz> t{};
    for (size_t i = 0; i < t.size(); ++i) {
      t[i] = static_cast<int16_t>(std::lround(
          kTestTonePeak * std::sin(2.0 * std::numbers::pi * static_cast<double>(i) / t.size())));
    }
    return t;
  }();
  // Two samples per frame, one for each channel.
  out.reserve(out.size() + static_cast<size_t>(samples) * kAudioChannels);
  for (int i = 0; i < samples; ++i) {
    // The table holds 48 entries, so sample 100 reads entry 4; the same value goes to every
    // channel.
    const int16_t s = kPeriod[static_cast<size_t>((first_sample + i) % kPeriod.size())];
    for (int c = 0; c < kAudioChannels; ++c) out.push_back(s);
  }
}

}  // namespace vexto::media
