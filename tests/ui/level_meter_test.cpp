// The level bars drawn over a monitor: what is filled for a level, and that each channel's
// bar moves alone.
#include <gtest/gtest.h>
#include <QCoreApplication>
#include <QImage>
#include <QWidget>

#include "ui/level_meter.h"

namespace vexto {
namespace {

TEST(LevelMeter, FilledHeightFollowsTheScale) {
  struct Case {
    double db;
    int pixels;
  } cases[] = {{media::kMeterFloorDb, 0}, {-60, 0}, {-30, 100}, {0, 200}, {3, 200}, {-45, 50}};
  for (const Case& c : cases) EXPECT_EQ(TLevelMeter::FilledPixels(c.db, 200), c.pixels) << c.db;
}

// Lit (not background) pixels in column x of the meter, counted from the bottom.
int LitHeight(const QImage& img, int x) {
  int lit = 0;
  for (int y = img.height() - 2; y > 0; --y) {
    const QColor c = img.pixelColor(x, y);
    if (c.red() + c.green() + c.blue() > 200) ++lit;
  }
  return lit;
}

TEST(LevelMeter, LeftOnlyToneLightsOnlyTheLeftBarAndSitsOnThePanelsRightEdge) {
  QWidget panel;
  panel.resize(360, 233);
  TLevelMeter meter(&panel);
  EXPECT_EQ(meter.geometry(), QRect(360 - TLevelMeter::kWidth, 0, TLevelMeter::kWidth, 233));
  panel.show();  // a hidden panel's resize reaches its children only when it shows
  panel.resize(200, 100);
  QCoreApplication::sendPostedEvents();
  EXPECT_EQ(meter.geometry(), QRect(200 - TLevelMeter::kWidth, 0, TLevelMeter::kWidth, 100));

  media::AudioLevels l;
  l.peakDb = {-12.0, media::kMeterFloorDb};
  l.rmsDb = {-15.0, media::kMeterFloorDb};
  l.holdDb = {-12.0, media::kMeterFloorDb};
  meter.SetLevels(l);
  QImage img(meter.size(), QImage::Format_RGB32);
  img.fill(Qt::black);
  meter.render(&img, QPoint(), QRegion(), QWidget::DrawChildren);  // the bars, no background
  const int h = meter.height() - 2;
  EXPECT_NEAR(LitHeight(img, 3), TLevelMeter::FilledPixels(-12.0, h), 2);  // up to the peak
  EXPECT_EQ(LitHeight(img, TLevelMeter::kWidth - 3), 0);                   // right: silent
}

}  // namespace
}  // namespace vexto
