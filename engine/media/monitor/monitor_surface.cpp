#include "engine/media/monitor/monitor_surface.h"

#include <QEvent>
#include <QPainter>
#include <array>

#include "engine/media/monitor/monitor_audio.h"

namespace vexto::media {
namespace {

// GUI thread only: the newest picture drawn at each panel size. An entry names its frame by a
// weak reference, so no other frame can take that frame's address while the entry stands; it
// holds the frame's memory block only, not its picture.
struct DrawnPicture {
  std::weak_ptr<const IMFFrame> frame;
  QSize size;
  QImage image;
};
constexpr size_t kDrawnSizes = 4;  // more panel sizes than monitors never share anything
std::array<DrawnPicture, kDrawnSizes> g_drawn;
size_t g_next_slot = 0;

// The picture of `frame` at `size` when another surface has drawn it.
bool FindDrawn(const IMFFramePtr& frame, QSize size, QImage& image) {
  for (const DrawnPicture& d : g_drawn) {
    if (d.size == size && !d.image.isNull() && d.frame.lock() == frame) {
      image = d.image;
      return true;
    }
  }
  return false;
}

void KeepDrawn(const IMFFramePtr& frame, QSize size, const QImage& image) {
  DrawnPicture* slot = nullptr;
  for (DrawnPicture& d : g_drawn) {
    if (d.size == size) slot = &d;
  }
  if (slot == nullptr) {
    slot = &g_drawn[g_next_slot];
    g_next_slot = (g_next_slot + 1) % kDrawnSizes;
  }
  *slot = {frame, size, image};
}

}  // namespace

MonitorSurface::MonitorSurface(QWidget* panel, std::shared_ptr<MonitorShared> shared)
    : QWidget(panel), shared_(std::move(shared)) {
  setAttribute(Qt::WA_OpaquePaintEvent);
  setAttribute(Qt::WA_NoSystemBackground);
  // Clicks and the context menu belong to the panel.
  setAttribute(Qt::WA_TransparentForMouseEvents);
  setGeometry(panel->rect());
  panel->installEventFilter(this);
  show();
  raise();
}

bool MonitorSurface::eventFilter(QObject* watched, QEvent* event) {
  if (watched == parent() && event->type() == QEvent::Resize) {
    setGeometry(parentWidget()->rect());
  }
  return QWidget::eventFilter(watched, event);
}

void MonitorSurface::paintEvent(QPaintEvent* /*event*/) {
  IMFFramePtr frame;
  uint64_t serial = 0;
  {
    std::lock_guard lock(shared_->mutex);
    frame = shared_->newest;
    serial = shared_->serial;
  }
  const bool video_on = shared_->video_on.load();
  if (!drawn_once_ || serial != drawn_serial_ || video_on != drawn_video_on_ ||
      image_.size() != size()) {
    const AVFrame* video = video_on && frame ? frame->Video() : nullptr;
    if (video == nullptr || !FindDrawn(frame, size(), image_)) {
      drawer_.Draw(video, size(), image_);
      ++scaled_frames_;
      if (video != nullptr) KeepDrawn(frame, size(), image_);
    }
    drawn_serial_ = serial;
    drawn_video_on_ = video_on;
    drawn_once_ = true;
    ++drawn_frames_;
  }
  QPainter painter(this);
  painter.drawImage(0, 0, image_);
}

}  // namespace vexto::media
