/*
 * Draws per-channel audio level bars over the right edge of the monitor panel it is created on,
 * and lets mouse events pass through. Filtering the panel's events keeps the overlay sized to the
 * panel and above children added later. SetLevels repaints only on changed levels, and paintEvent
 * turns each dB value into a height through FilledPixels.
 */
#include "ui/level_meter.h"

#include <QEvent>
#include <QPainter>
#include <algorithm>
#include <cmath>

namespace vexto {

namespace {

// An alpha below 255 gives the lighter colour used for the part of the peak above the RMS.
QColor ZoneColour(double db, int alpha = 255) {
  if (db > -6.0) return QColor(0xE8, 0x30, 0x30, alpha);
  if (db > -18.0) return QColor(0xF0, 0xD0, 0x30, alpha);
  return QColor(0x30, 0xD0, 0x50, alpha);
}

}  // namespace

TLevelMeter::TLevelMeter(QWidget* monitorPanel) : QWidget(monitorPanel) {
  setAttribute(Qt::WA_TransparentForMouseEvents);
  monitorPanel->installEventFilter(this);
  FollowPanel();
  raise();
}

// The height grows linearly from kBottomDb (empty) to 0 dB (full) and is clamped at full. The
// negated test also gives 0 for NaN. Were kBottomDb -60, then -15 dB in a 100-pixel bar gives 75
// pixels.
int TLevelMeter::FilledPixels(double db, int height) {
  if (!(db > kBottomDb)) return 0;
  const double share = std::min(1.0, (db - kBottomDb) / -kBottomDb);
  return static_cast<int>(std::lround(share * height));
}

void TLevelMeter::SetLevels(const media::AudioLevels& levels) {
  if (levels.peakDb == levels_.peakDb && levels.rmsDb == levels_.rmsDb &&
      levels.holdDb == levels_.holdDb) {
    return;
  }
  levels_ = levels;
  update();
}

void TLevelMeter::FollowPanel() {
  const QWidget* panel = parentWidget();
  setGeometry(panel->width() - kWidth, 0, kWidth, panel->height());
}

bool TLevelMeter::eventFilter(QObject* watched, QEvent* event) {
  if (watched == parentWidget()) {
    if (event->type() == QEvent::Resize) FollowPanel();
    // The picture's surface is a child made after us; keep the bars on top of it.
    if (event->type() == QEvent::ChildAdded) raise();
  }
  return QWidget::eventFilter(watched, event);
}

void TLevelMeter::paintEvent(QPaintEvent*) {
  QPainter p(this);
  const int h = height() - 2;
  // Three margin pixels come off the width and the rest is split in two. A 23-pixel meter gives
  // 10-pixel bars at x 1 and 12.
  const int bar = (width() - 3) / 2;
  p.fillRect(rect(), QColor(0, 0, 0, 110));
  for (int ch = 0; ch < media::kAudioChannels; ++ch) {
    const int x = 1 + ch * (bar + 1);
    const int peak = FilledPixels(levels_.peakDb[ch], h);
    const int rms = FilledPixels(levels_.rmsDb[ch], h);
    const int hold = FilledPixels(levels_.holdDb[ch], h);
    // The peak's part above the RMS, lighter; then the RMS part in its zones' colours.
    if (peak > rms) {
      p.fillRect(x, 1 + h - peak, bar, peak - rms, ZoneColour(levels_.peakDb[ch], 120));
    }
    for (const auto& [from, to] :
         {std::pair{kBottomDb, -18.0}, std::pair{-18.0, -6.0}, std::pair{-6.0, 0.0}}) {
      const int lo = FilledPixels(from, h);
      // Each zone is clipped at the RMS height, so only the zones the RMS reaches get painted.
      const int hi = std::min(rms, FilledPixels(to, h));
      if (hi > lo) p.fillRect(x, 1 + h - hi, bar, hi - lo, ZoneColour((from + to) / 2));
    }
    if (hold > 0) p.fillRect(x, 1 + h - hold, bar, 2, ZoneColour(levels_.holdDb[ch]));
  }
}

}  // namespace vexto
