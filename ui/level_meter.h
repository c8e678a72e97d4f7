// TLevelMeter: thin bars of a monitor's sound over the right edge of its picture, as
// multiviewers draw them: one bar per channel filled up to its RMS, a lighter part up to its
// peak, and a tick at the held peak; green up to -18 dBFS, yellow up to -6, red above.
// The window hands it levels (measured by the frame pump); it only draws. GUI thread only.
#pragma once

#include <QWidget>

#include "engine/media/meter/audio_levels.h"

namespace vexto {

class TLevelMeter final : public QWidget {
 public:
  // Covers the right edge of `monitorPanel` (kWidth pixels, the panel's height) and stays above
  // the picture drawn into the panel. Clicks go through to the panel.
  explicit TLevelMeter(QWidget* monitorPanel);

  void SetLevels(const media::AudioLevels& levels);
  const media::AudioLevels& Levels() const { return levels_; }

  static constexpr int kWidth = 14;
  static constexpr double kBottomDb = -60.0;  // the foot of the scale

  // Pixels of a bar `height` high filled for a level of `db` dBFS (0 at or under kBottomDb).
  static int FilledPixels(double db, int height);

 protected:
  void paintEvent(QPaintEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void FollowPanel();

  media::AudioLevels levels_;
};

}  // namespace vexto
