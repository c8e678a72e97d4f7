// The end of the run from a table of playlists, and the program's alarms on generated clips
// decoded by the real file reader: one log line when an alarm starts and one when it ends, at
// their thresholds.
#include <gtest/gtest.h>
#include <cmath>

#include <mutex>
#include <thread>

#include "engine/media/core/class_ids.h"
#include "engine/media/core/factory.h"
#include "engine/media/factory/builtin_classes.h"
#include "playout/program_instruments.h"
#include "playout/run_end.h"
#include "tests/support/test_support.h"

namespace vexto {
namespace {

struct Row {
  const char* duration;
  bool pause = false;
  bool loop = false;
};

TMediaList ListOf(std::initializer_list<Row> rows) {
  TMediaList list;
  for (const Row& r : rows) {
    auto m = std::make_unique<TMidia>("/clips/x.mp4");
    m->FDuracao = r.duration;
    m->FPause = r.pause;
    m->FLoop = r.loop;
    list.Add(std::move(m));
  }
  return list;
}

TEST(RunEnd, RemainingFromATableOfPlaylists) {
  // Three items, one that pauses, then two more: 10 + 20 + 30 + (40, pauses) + 50 + 60 seconds.
  const TMediaList list = ListOf(
      {{"00:00:10"}, {"00:00:20"}, {"00:00:30"}, {"00:00:40", true}, {"00:00:50"}, {"00:01:00"}});
  struct Case {
    int onAir;
    double rest;
    std::optional<double> expected;
  } cases[] = {
      {-1, 0, std::nullopt},  // nothing on air
      {6, 0, std::nullopt},   // an index the list has not
      {0, 4, 4 + 20 + 30 + 40},
      {2, 12.5, 12.5 + 40},
      {3, 7, 7},  // the pausing item itself ends the run
      {4, 50, 50 + 60},
      {5, 1, 1},         // the last item
      {1, -3, 30 + 40},  // a negative rest counts as none
  };
  for (const Case& c : cases) {
    EXPECT_EQ(RunRemainingSeconds(list, c.onAir, c.rest), c.expected) << "on air " << c.onAir;
  }

  const TMediaList looping = ListOf({{"00:00:10"}, {"00:00:20", false, true}, {"00:00:30"}});
  EXPECT_EQ(RunRemainingSeconds(looping, 0, 5), 25);  // up to and including the looping item
  EXPECT_EQ(RunRemainingSeconds(looping, 1, 5), 5);
  const TMediaList unreadable = ListOf({{"00:00:10"}, {"garbage"}, {"01:00:00"}});
  EXPECT_EQ(RunRemainingSeconds(unreadable, 0, 1), 1 + 0 + 3600);
  // An item that will be passed over (a file that cannot be played) counts as nothing, and its
  // pause flag does not end the run.
  EXPECT_EQ(RunRemainingSeconds(list, 2, 1, [](int i) { return i == 3; }), 1 + 50 + 60);
}

TEST(RunEnd, DurationTextsAndEndTime) {
  EXPECT_EQ(DurationSeconds("01:02:03"), 3723);
  EXPECT_EQ(DurationSeconds("00:00:00"), 0);
  EXPECT_EQ(DurationSeconds("00:61:00"), std::nullopt);
  EXPECT_EQ(DurationSeconds("1:2"), std::nullopt);
  EXPECT_EQ(DurationSeconds("00:00:01x"), std::nullopt);
  EXPECT_EQ(DurationSeconds(""), std::nullopt);

  std::tm base{};
  base.tm_year = 126;
  base.tm_mon = 11;
  base.tm_mday = 11;
  base.tm_hour = 23;
  base.tm_min = 59;
  base.tm_sec = 30;
  base.tm_isdst = -1;
  const auto now = std::chrono::system_clock::from_time_t(std::mktime(&base));
  EXPECT_EQ(RunEndsAt(45, now), "00:00:15");
  EXPECT_EQ(RunEndsAt(0.4, now), "23:59:30");
}

class Alarms : public ::testing::Test {
 protected:
  void SetUp() override { media::RegisterBuiltInEngineClasses(); }

  // Every frame of a clip through the instruments as the program, armed.
  void Play(const std::filesystem::path& clip, TProgramInstruments& in) {
    auto reader = media::CreateEngineInterface<media::IMFReader>(media::CLSID_MFReader);
    ASSERT_TRUE(reader);
    reader->OpenMediaFile(clip.string(), 0);
    media::M_AV_PROPS props{};
    std::string hints;
    int64_t last = -1;
    for (double pos = 0.0;; pos = -1.0) {
      media::IMFFramePtr f;
      // A pull gives nil when a frame takes over 2 s (a loaded machine under the sanitizers).
      for (int tries = 0; !f && tries < 5; ++tries) reader->PullFrame(props, pos, -1, -1, f, hints);
      ASSERT_TRUE(f);
      media::M_TIME t{};
      f->ReadFrameTime(t);
      // Pulled faster than real time, the reader repeats a frame (with silence) while its
      // decoder catches up; the pump would not see those, so the time measured skips them.
      if (pos < 0 && t.rtStartTime == last) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        continue;
      }
      last = t.rtStartTime;
      in.OnPass(f.get(), f.get(), nullptr, true);
      if (t.eFFlags & media::eMFF_EndOfMedia) break;
    }
  }

  std::vector<std::string> Lines() {
    std::lock_guard lock(mutex_);
    return lines_;
  }

  std::mutex mutex_;
  std::vector<std::string> lines_;
  TProgramInstruments::Logger logger_ = [this](const std::string& s) {
    std::lock_guard lock(mutex_);
    lines_.push_back(s);
  };
  test::TempDir dir_;
};

TEST_F(Alarms, SilenceAndBlackStartAtTheirThresholdsAndEndWithTheProgram) {
  const auto dark = dir_ / "dark.mkv";
  const auto lit = dir_ / "lit.mkv";
  // 2.5 s of black and silence, then 3 s more, then a grey picture with a tone.
  ASSERT_TRUE(test::Ffmpeg({"-f", "lavfi", "-i", "color=c=black:s=160x120:r=30000/1001:d=2.5", "-f",
                            "lavfi", "-i", "anullsrc=r=48000:cl=stereo", "-t", "2.5", "-c:v",
                            "mpeg4", "-c:a", "pcm_s16le", dark.string()}));
  ASSERT_TRUE(test::MakeColorClip(lit, "gray", 1.0, "160x120", "30000/1001",
                                  {"-c:v", "mpeg4", "-c:a", "pcm_s16le"}));
  TProgramInstruments in(logger_);
  AlarmSettings s;
  s.silenceSeconds = 4.0;
  s.blackSeconds = 2.0;
  in.Configure(s);

  Play(dark, in);  // 2.5 s: black is over its 2 s, silence not yet over its 4 s
  EXPECT_EQ(Lines(), std::vector<std::string>{kAlarmBlackText});
  EXPECT_TRUE(in.Read().black);
  EXPECT_FALSE(in.Read().silence);
  Play(dark, in);  // 5 s
  EXPECT_EQ(Lines(), (std::vector<std::string>{kAlarmBlackText, kAlarmSilenceText}));
  EXPECT_TRUE(in.Read().silence);
  EXPECT_LT(in.Read().program.peakDb[0], -80);

  Play(lit, in);
  EXPECT_EQ(Lines(), (std::vector<std::string>{kAlarmBlackText, kAlarmSilenceText,
                                               kAlarmSilenceEndText, kAlarmBlackEndText}));
  const InstrumentsReading r = in.Read();
  EXPECT_FALSE(r.silence);
  EXPECT_FALSE(r.black);
  EXPECT_GT(r.program.peakDb[0], -40);
  EXPECT_TRUE(r.loudness.momentary);
}

TEST_F(Alarms, SilenceIsTheLoudestChannelBelowItsLevel) {
  // A quiet tone either side of the -50 dBFS level (a sine's RMS is 3 dB under its peak): only
  // the one below it is silence. A digital-zero clip alone would not show that the level counts.
  const struct {
    double peakDb;
    bool silent;
  } cases[] = {{-44.0, false}, {-56.0, true}};
  for (const auto& c : cases) {
    lines_.clear();
    const auto clip = dir_ / ("tone" + std::to_string(static_cast<int>(-c.peakDb)) + ".mkv");
    const double amplitude = std::pow(10.0, c.peakDb / 20.0);
    ASSERT_TRUE(test::Ffmpeg({"-f", "lavfi", "-i", "color=c=gray:s=160x120:r=30000/1001:d=1.6",
                              "-f", "lavfi", "-i",
                              "aevalsrc=" + std::to_string(amplitude) + "*sin(2*PI*1000*t)|" +
                                  std::to_string(amplitude) + "*sin(2*PI*1000*t):s=48000",
                              "-t", "1.6", "-c:v", "mpeg4", "-c:a", "pcm_s16le", clip.string()}));
    TProgramInstruments in(logger_);
    AlarmSettings s;
    s.silenceSeconds = 1.0;
    s.blackOn = false;
    in.Configure(s);
    Play(clip, in);
    EXPECT_EQ(in.Read().silence, c.silent) << c.peakDb;
    EXPECT_EQ(Lines(),
              c.silent ? std::vector<std::string>{kAlarmSilenceText} : std::vector<std::string>{})
        << c.peakDb;
  }
}

TEST_F(Alarms, DisarmedOrSwitchedOffTheyStaySilent) {
  TProgramInstruments in(logger_);
  AlarmSettings s;
  s.silenceOn = false;
  s.blackSeconds = 1.0;
  in.Configure(s);
  for (int i = 0; i < 90; ++i) in.OnPass(nullptr, nullptr, nullptr, false);  // nothing on air
  EXPECT_TRUE(Lines().empty());
  for (int i = 0; i < 40; ++i) in.OnPass(nullptr, nullptr, nullptr, true);  // armed: 1.3 s black
  EXPECT_EQ(Lines(), std::vector<std::string>{kAlarmBlackText});
  in.OnPass(nullptr, nullptr, nullptr, false);  // the item stopped: the alarm ends
  EXPECT_EQ(Lines(), (std::vector<std::string>{kAlarmBlackText, kAlarmBlackEndText}));
}

TEST_F(Alarms, AProgramWithoutFramesReadsAsSilenceNotAsItsLastSound) {
  const auto lit = dir_ / "lit.mkv";
  ASSERT_TRUE(test::MakeColorClip(lit, "gray", 1.0, "160x120", "30000/1001",
                                  {"-c:v", "mpeg4", "-c:a", "pcm_s16le"}));
  TProgramInstruments in(logger_);
  Play(lit, in);
  ASSERT_TRUE(in.Read().loudness.momentary);
  for (int i = 0; i < 30; ++i) in.OnPass(nullptr, nullptr, nullptr, false);  // one second of nil
  const InstrumentsReading r = in.Read();
  EXPECT_FALSE(r.loudness.momentary);
  EXPECT_EQ(r.program.peakDb[0], media::kMeterFloorDb);
}

TEST(InstrumentTexts, LoudnessAndTheStatusLineWithAlarms) {
  media::LoudnessReading l;
  EXPECT_EQ(LoudnessText(l), "M \u2014  S \u2014  I \u2014 LUFS");
  l.momentary = -23.04;
  l.shortTerm = -9.96;
  l.integrated = -30.0;
  EXPECT_EQ(LoudnessText(l), "M -23,0  S -10,0  I -30,0 LUFS");
  EXPECT_EQ(StatusLineWithAlarms("No ar", false, false), "No ar");
  EXPECT_EQ(StatusLineWithAlarms("", true, false), kAlarmSilenceText);
  EXPECT_EQ(StatusLineWithAlarms("No ar", true, true),
            std::string(kAlarmSilenceText) + " \u00b7 " + kAlarmBlackText + " \u2014 No ar");
}

}  // namespace
}  // namespace vexto
