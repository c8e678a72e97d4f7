/*
 * Places and scales a frame's picture into a QImage for a monitor. FitPicture computes the centred
 * display rectangle from the frame's size and sample aspect; Draw keeps the image at the requested
 * size in RGB32 and scales the frame straight into that rectangle with a cached scaler. picture_
 * records the last rectangle, so the bars are painted black only when it moves.
 */
#include "engine/media/monitor/frame_drawer.h"

#include <algorithm>
#include <cmath>

namespace vexto::media {

QRect FitPicture(int width, int height, AVRational sample_aspect, QSize area) {
  if (width <= 0 || height <= 0 || area.isEmpty()) return {};
  double aspect = static_cast<double>(width) / height;
  // Example: 720x576 with sample aspect 16/15 gives 1.25 × 1.0667 ≈ 1.333.
  if (sample_aspect.num > 0 && sample_aspect.den > 0) aspect *= av_q2d(sample_aspect);
  int w = area.width();
  // Full width first: 1920x1080 into 640x480 gives 640x360 at (0, 60); if the height would
  // overflow, fit the height instead.
  int h = static_cast<int>(std::lround(w / aspect));
  if (h > area.height()) {
    h = area.height();
    w = static_cast<int>(std::lround(h * aspect));
  }
  // Keeps very thin pictures at least one pixel on each side and rounding within the area.
  w = std::clamp(w, 1, area.width());
  h = std::clamp(h, 1, area.height());
  return {(area.width() - w) / 2, (area.height() - h) / 2, w, h};
}

void FrameDrawer::Draw(const AVFrame* frame, QSize size, QImage& image) {
  // A shared image is replaced rather than written, so other holders keep their pixels.
  if (image.size() != size || image.format() != QImage::Format_RGB32 || !image.isDetached()) {
    image = QImage(size, QImage::Format_RGB32);
    image.fill(Qt::black);
    picture_ = {};
  }
  if (size.isEmpty()) return;
  const auto format =
      frame != nullptr ? static_cast<AVPixelFormat>(frame->format) : AV_PIX_FMT_NONE;
  if (frame == nullptr || frame->data[0] == nullptr || !sws_isSupportedInput(format)) {
    image.fill(Qt::black);
    picture_ = {};
    return;
  }
  const QRect fit = FitPicture(frame->width, frame->height, frame->sample_aspect_ratio, size);
  if (fit.isEmpty()) {
    image.fill(Qt::black);
    picture_ = {};
    return;
  }
  // A new rectangle can leave old picture pixels outside it, so the whole image is blanked first.
  if (fit != picture_) {
    image.fill(Qt::black);
    picture_ = fit;
  }
  // Area averaging when shrinking (no aliasing, about 1 ms for 1080p into a small panel);
  // bilinear when enlarging.
  const bool shrinking = fit.width() < frame->width || fit.height() < frame->height;
  SwsContext* ctx = sws_getCachedContext(
      scaler_.release(), frame->width, frame->height, format, fit.width(), fit.height(),
      AV_PIX_FMT_RGB32, shrinking ? SWS_AREA : SWS_BILINEAR, nullptr, nullptr, nullptr);
  scaler_.reset(ctx);
  if (ctx == nullptr) {
    image.fill(Qt::black);
    picture_ = {};
    return;
  }
  // Format_RGB32 is one native-endian 0xffRRGGBB word per pixel, which is AV_PIX_FMT_RGB32.
  uint8_t* dst[4] = {image.bits() + static_cast<ptrdiff_t>(fit.y()) * image.bytesPerLine() +
                         static_cast<ptrdiff_t>(fit.x()) * 4,
                     nullptr, nullptr, nullptr};
  const int dst_stride[4] = {static_cast<int>(image.bytesPerLine()), 0, 0, 0};
  sws_scale(ctx, frame->data, frame->linesize, 0, frame->height, dst, dst_stride);
}

}  // namespace vexto::media
