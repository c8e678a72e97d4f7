// The program's instruments on their own: sound levels and their hold, EBU R128 loudness, the
// black picture test, and the sustained condition behind the alarms. Tones are made here, and
// once through a clip generated with the ffmpeg tool and decoded by the real file reader.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <numbers>
#include <thread>

extern "C" {
#include <libavutil/pixdesc.h>
}

#include "engine/media/meter/audio_levels.h"
#include "engine/media/meter/black_level.h"
#include "engine/media/meter/loudness.h"
#include "engine/media/meter/sustained_condition.h"
#include "tests/media/reader_support.h"
#include "tests/support/test_support.h"

namespace vexto::media {
namespace {

constexpr double kShare = 1601.0 / 48000.0;  // one program frame's sound

// Interleaved stereo sine of `samples` per channel at `db` dBFS peak, channels chosen.
std::vector<int16_t> Sine(double db, size_t samples, bool left = true, bool right = true,
                          size_t start = 0) {
  const double amplitude = std::pow(10.0, db / 20.0) * 32767.0;
  std::vector<int16_t> out(samples * 2);
  for (size_t i = 0; i < samples; ++i) {
    const double v =
        amplitude * std::sin(2.0 * std::numbers::pi * 1000.0 * double(start + i) / 48000.0);
    const auto s = static_cast<int16_t>(std::lround(v));
    out[2 * i] = left ? s : 0;
    out[2 * i + 1] = right ? s : 0;
  }
  return out;
}

TEST(AudioMeter, LevelsOfTonesAndSilence) {
  struct Case {
    const char* name;
    std::vector<int16_t> audio;
    double peakL, rmsL, peakR, rmsR;
  } cases[] = {
      {"both -12", Sine(-12, 4800), -12, -15, -12, -15},
      {"left only", Sine(-12, 4800, true, false), -12, -15, kMeterFloorDb, kMeterFloorDb},
      {"silence", std::vector<int16_t>(9600, 0), kMeterFloorDb, kMeterFloorDb, kMeterFloorDb,
       kMeterFloorDb},
      {"no sound at all", {}, kMeterFloorDb, kMeterFloorDb, kMeterFloorDb, kMeterFloorDb},
  };
  for (const Case& c : cases) {
    TAudioMeter meter;
    const AudioLevels l = meter.Measure(c.audio, 0.1);
    EXPECT_NEAR(l.peakDb[0], c.peakL, 0.5) << c.name;
    EXPECT_NEAR(l.rmsDb[0], c.rmsL, 0.5) << c.name;
    EXPECT_NEAR(l.peakDb[1], c.peakR, 0.5) << c.name;
    EXPECT_NEAR(l.rmsDb[1], c.rmsR, 0.5) << c.name;
  }
}

TEST(AudioMeter, HoldKeepsThePeakThenFalls) {
  TAudioMeter meter;
  meter.Measure(Sine(-6, 1601), kShare);
  const std::vector<int16_t> quiet = Sine(-40, 1601);
  double held = 0;
  for (int i = 0; i < 40; ++i) held = meter.Measure(quiet, kShare).holdDb[0];  // 1.33 s
  EXPECT_NEAR(held, -6, 0.5);
  for (int i = 0; i < 30; ++i) held = meter.Measure(quiet, kShare).holdDb[0];  // 1 s more
  EXPECT_LT(held, -10);
  EXPECT_GE(held, -40.5);
}

TEST(AudioMeter, ToneDecodedFromAGeneratedClip) {
  test::TempDir dir;
  const auto clip = dir / "left.mkv";
  // Left channel at -12 dBFS, right silent, in 16-bit PCM.
  ASSERT_TRUE(test::Ffmpeg({"-f", "lavfi", "-i", "color=c=gray:s=160x120:r=30000/1001:d=1", "-f",
                            "lavfi", "-i", "aevalsrc=0.251189*sin(2*PI*1000*t)|0:s=48000:d=1",
                            "-c:v", "mpeg4", "-c:a", "pcm_s16le", "-shortest", clip.string()}));
  auto reader = test::NewReader();
  reader->OpenMediaFile(clip.string(), 0);
  TAudioMeter meter;
  AudioLevels l;
  // Frames pulled faster than the decoder runs come back repeated with silence: measure the
  // frames that carry the clip's sound.
  int measured = 0;
  for (int i = 0; measured < 10 && i < 2000; ++i) {
    IMFFramePtr f = test::PullWaiting(*reader, i == 0 ? 0.0 : -1.0);
    ASSERT_TRUE(f);
    if (test::Peak(f->Audio()) == 0) {
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
      continue;
    }
    l = meter.Measure(f->Audio(), kShare);
    ++measured;
  }
  ASSERT_EQ(measured, 10);
  EXPECT_NEAR(l.peakDb[0], -12, 0.5);
  EXPECT_NEAR(l.rmsDb[0], -15, 0.5);
  EXPECT_EQ(l.peakDb[1], kMeterFloorDb);
}

TEST(Loudness, StereoSineAtMinus23ReadsMinus23Lufs) {
  // The standard's first test case: 1 kHz, both channels, -23 dBFS, 20 s.
  TLoudnessMeter meter;
  LoudnessReading r;
  for (size_t pos = 0; pos < 20 * 48000; pos += 1601)
    r = meter.Add(Sine(-23, 1601, true, true, pos));
  ASSERT_TRUE(r.integrated && r.momentary && r.shortTerm);
  EXPECT_NEAR(*r.integrated, -23.0, 0.2);
  EXPECT_NEAR(*r.momentary, -23.0, 0.2);
  EXPECT_NEAR(*r.shortTerm, -23.0, 0.2);

  meter.RestartIntegrated();
  r = meter.Add(std::vector<int16_t>(3202, 0));
  EXPECT_FALSE(r.integrated);  // nothing gated in yet
  EXPECT_TRUE(r.momentary);    // the window goes on
}

TEST(Loudness, SilenceHasNoReading) {
  TLoudnessMeter meter;
  LoudnessReading r;
  for (int i = 0; i < 100; ++i) r = meter.Add(std::vector<int16_t>(3202, 0));
  EXPECT_FALSE(r.momentary);
  EXPECT_FALSE(r.shortTerm);
  EXPECT_FALSE(r.integrated);
}

AVFramePtr Picture(AVPixelFormat format, int luma) {
  AVFramePtr f = MakeAVFrame();
  f->format = format;
  f->width = 64;
  f->height = 36;
  EXPECT_EQ(av_frame_get_buffer(f.get(), 0), 0);
  if (format == AV_PIX_FMT_RGB24) {
    for (int y = 0; y < f->height; ++y) memset(f->data[0] + y * f->linesize[0], luma, 64 * 3);
  } else if (format == AV_PIX_FMT_YUV420P10LE) {
    for (int y = 0; y < f->height; ++y) {
      auto* row = reinterpret_cast<uint16_t*>(f->data[0] + y * f->linesize[0]);
      for (int x = 0; x < f->width; ++x) row[x] = static_cast<uint16_t>(luma * 4);
    }
  } else {
    for (int y = 0; y < f->height; ++y) memset(f->data[0] + y * f->linesize[0], luma, 64);
  }
  return f;
}

TEST(BlackDetector, PicturesOfSeveralFormats) {
  struct Case {
    AVPixelFormat format;
    int luma;
    bool black;
  } cases[] = {
      {AV_PIX_FMT_YUV420P, 16, true},     {AV_PIX_FMT_YUV420P, 128, false},
      {AV_PIX_FMT_NV12, 16, true},        {AV_PIX_FMT_NV12, 200, false},
      {AV_PIX_FMT_YUV420P10LE, 16, true}, {AV_PIX_FMT_YUV420P10LE, 120, false},
      {AV_PIX_FMT_RGB24, 0, true},        {AV_PIX_FMT_RGB24, 128, false},
  };
  TBlackDetector detector;
  for (const Case& c : cases) {
    AVFramePtr f = Picture(c.format, c.luma);
    EXPECT_EQ(detector.IsBlack(f.get()), c.black)
        << av_get_pix_fmt_name(c.format) << " luma " << c.luma;
  }
  EXPECT_TRUE(detector.IsBlack(nullptr));  // no picture is drawn black
}

TEST(BlackDetector, ASmallBrightCaptionIsStillBlackButAFrameOfTextIsNot) {
  TBlackDetector detector;
  AVFramePtr f = Picture(AV_PIX_FMT_YUV420P, 16);
  f->data[0][10 * f->linesize[0] + 10] = 235;  // one bright point
  EXPECT_TRUE(detector.IsBlack(f.get()));
  for (int y = 0; y < 18; ++y) memset(f->data[0] + y * f->linesize[0], 235, 64);  // top half
  EXPECT_FALSE(detector.IsBlack(f.get()));
}

TEST(SustainedCondition, StartsAfterItsTimeEndsAtOnceAndWhenDisarmed) {
  using C = TSustainedCondition::Change;
  TSustainedCondition c;
  c.SetHoldSeconds(3.0);
  EXPECT_EQ(c.Update(true, true, 2.9), C::None);
  EXPECT_EQ(c.Update(true, true, 0.2), C::Started);
  EXPECT_EQ(c.Update(true, true, 10.0), C::None);  // one start only
  EXPECT_EQ(c.Update(true, false, 0.1), C::Ended);
  EXPECT_EQ(c.Update(true, false, 0.1), C::None);
  EXPECT_EQ(c.Update(true, true, 2.0), C::None);  // the time starts afresh
  EXPECT_EQ(c.Update(false, true, 2.0), C::None);
  EXPECT_EQ(c.Update(true, true, 2.0), C::None);  // disarming restarted it
  EXPECT_EQ(c.Update(true, true, 1.5), C::Started);
  EXPECT_EQ(c.Update(false, true, 0.1), C::Ended);
}

}  // namespace
}  // namespace vexto::media
