#include "engine/media/monitor/monitor_surface.h"

#include <QEvent>
#include <QPainter>
#include <array>

#include "engine/media/monitor/monitor_audio.h"

namespace vexto::media {
namespace {

// GUI thread only: the picture each surface drew last, for the others. An entry names its frame
// by a weak reference, so no other frame can take that frame's address while the entry stands;
// it holds the frame's memory block only, not its picture. One entry per surface: a monitor
// showing another source (the camera) never pushes out the playlist's picture.
struct DrawnPicture {
  const MonitorSurface* owner = nullptr;
  std::weak_ptr<const IMFFrame> frame;
  QSize size;
  QImage image;
};
constexpr size_t kDrawnPictures = 4;  // surfaces beyond this share less, never wrongly
std::array<DrawnPicture, kDrawnPictures> g_drawn;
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

// Drops the owner's entry: its picture is about to be replaced (so the owner's image is not
// shared with the table and can be drawn into again), or the owner goes.
void ForgetDrawn(const MonitorSurface* owner) {
  for (DrawnPicture& d : g_drawn) {
    if (d.owner == owner) d = {};
  }
}

void KeepDrawn(const MonitorSurface* owner, const IMFFramePtr& frame, QSize size,
               const QImage& image) {
  DrawnPicture* slot = nullptr;
  for (DrawnPicture& d : g_drawn) {
    if (slot == nullptr && (d.owner == nullptr || d.owner == owner)) slot = &d;
  }
  if (slot == nullptr) {
    slot = &g_drawn[g_next_slot];
    g_next_slot = (g_next_slot + 1) % kDrawnPictures;
  }
  *slot = {owner, frame, size, image};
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

MonitorSurface::~MonitorSurface() {
  ForgetDrawn(this);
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
    ForgetDrawn(this);
    if (video == nullptr || !FindDrawn(frame, size(), image_)) {
      drawer_.Draw(video, size(), image_);
      ++scaled_frames_;
      if (video != nullptr) KeepDrawn(this, frame, size(), image_);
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
