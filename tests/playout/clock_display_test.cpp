// The program clock's displays: colours near the end, the time texts, "Progressivo", and the
// timer handler following the program source.
#include <gtest/gtest.h>

#include <functional>
#include <optional>

#include "tests/playout/playback_fixture.h"

namespace vexto::test {
namespace {

constexpr TColor kBlue = 16711680;
constexpr TColor kRed = 255;
constexpr TColor kUnset = 0x123456;

media::M_TIME At(double seconds) {
  media::M_TIME t;
  t.rtStartTime = static_cast<int64_t>(seconds * 1e7);
  return t;
}

// A rig whose on-air item is the 60 s clip, cued at `start_s`.
void CueSixtySeconds(Rig& rig, double start_s = 0.0) {
  rig.AddItems({TestClips().long60()});
  CueOptions options;
  options.start_s = start_s;
  rig.Cue(0, options);
  ASSERT_DOUBLE_EQ(rig.rt->ProgramDuration(), 60.0);
}

double Seconds(const media::M_TIME& t) {
  return static_cast<double>(t.rtStartTime) / 1e7;
}

struct ColourCase {
  const char* name;
  bool alerta, critico;
  double remaining;
  TColor expected;
};

TEST(ClockDisplay, AlertColoursFollowTheThresholdsStrictly) {
  const ColourCase cases[] = {
      {"12 s left: white", true, true, 12.0, clWhite},
      {"9.5 s left: alert blue", true, true, 9.5, kBlue},
      {"4.2 s left: critical red wins", true, true, 4.2, kRed},
      {"exactly 10 s: unchanged", true, true, 10.0, kUnset},
      {"exactly 5 s: alert only", true, true, 5.0, kBlue},
      {"alert off, 7 s: unchanged", false, true, 7.0, kUnset},
      {"alert off, 4 s: red", false, true, 4.0, kRed},
      {"alert off, 12 s: reset to white anyway", false, true, 12.0, clWhite},
      {"both off, 12 s: reset ignores the switches", false, false, 12.0, clWhite},
      {"both off, 3 s: unchanged", false, false, 3.0, kUnset},
  };
  for (const ColourCase& c : cases) {
    SCOPED_TRACE(c.name);
    Rig rig(false);
    rig.settings.bl_alerta = c.alerta;
    rig.settings.bl_alerta_critico = c.critico;
    CueSixtySeconds(rig);
    rig.view.clock_color = kUnset;
    rig.rt->update_UI(At(60.0 - c.remaining));
    EXPECT_EQ(rig.view.clock_color, c.expected);
  }
}

TEST(ClockDisplay, FrameAtOneAndAHalfSecondsOfASixtySecondItem) {
  Rig rig(false);
  CueSixtySeconds(rig);
  media::M_TIME t;
  t.rtStartTime = 15000000;
  rig.rt->update_UI(t);
  EXPECT_EQ(rig.view.elapsed_text, "00:00:01");
  EXPECT_EQ(rig.view.clock_text, "00:00:58:14");
  EXPECT_EQ(rig.view.progress_position, 15);
  EXPECT_EQ(rig.view.clock_color, clWhite);
}

TEST(ClockDisplay, NeverANegativeReading) {
  Rig rig(false);
  CueSixtySeconds(rig);
  rig.rt->update_UI(At(-0.5));  // before the start
  EXPECT_EQ(rig.view.elapsed_text, "00:00:00");
  EXPECT_EQ(rig.view.clock_text, "00:01:00:00");  // all of it left
  EXPECT_EQ(rig.view.progress_position, 0);
  rig.rt->update_UI(At(61.0));  // past the end
  EXPECT_EQ(rig.view.clock_text, "00:00:00:00");
}

// Where Play will start for an item reading "Preparado": OnAirPosition, the clock (shown at
// once, and again by the timer's tick) and the first frame Play then shows all say the same.
TEST(ClockDisplay, ACuedItemShowsWherePlayWillStart) {
  using namespace std::chrono_literals;
  const struct Case {
    const char* name;
    double cue_at;                   // the cue's start_s
    bool elapsed;                    // "Progressivo" on
    std::function<void(Rig&)> then;  // what happens once the item is cued
    double starts_at;                // where Play starts, seconds (within a frame)
  } cases[] = {
      {"fresh cue", 0.0, false, nullptr, 0.0},
      {"cue at 7.9 s", 7.9, false, nullptr, 7.9},
      {"cue at 7.9 s, elapsed", 7.9, true, nullptr, 7.9},
      {"the operator's slider while cued", 7.9, false, [](Rig& r) { r.rt->SeekBarMoved(25); },
       15.0},
      {"code sets the bar while cued, the camera on the program", 0.0, false,
       [](Rig& r) {
         r.rt->swLive();
         r.rt->SetSeekBarPosition(50);
       },
       30.0},
      {"rewound while cued at 7.9 s", 7.9, false, [](Rig& r) { r.rt->Rewind(); }, 0.0},
      {"stopped after playing", 0.0, true,
       [](Rig& r) {
         r.rt->TogglePlay();
         r.Tick(20);
         r.rt->Stop();
       },
       0.0},
  };
  const double frame_s = 1001.0 / 30000.0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Rig rig(false);
    rig.rt->swPlaylist();
    rig.StartManualPump();
    if (c.elapsed) rig.rt->ToggleElapsed();
    CueSixtySeconds(rig, c.cue_at);
    if (c.then) c.then(rig);
    ASSERT_EQ(rig.Item(0).FStatus, "Preparado");

    const std::optional<double> at = rig.rt->OnAirPosition();
    ASSERT_TRUE(at);
    EXPECT_NEAR(*at, c.starts_at, frame_s);
    const auto expect_clock = [&] {
      EXPECT_EQ(rig.view.clock_text, FormatTimecode(true, c.elapsed ? *at : 60.0 - *at));
      EXPECT_EQ(rig.view.elapsed_text, FormatTimecode(false, *at));
      EXPECT_EQ(rig.view.progress_position, static_cast<int>(*at * 10.0));
    };
    expect_clock();  // at once, whatever the program source
    rig.rt->swPlaylist();
    rig.view.clock_text.clear();
    rig.rt->UpdateClock();  // the timer's tick keeps it
    expect_clock();

    const size_t shown = rig.playlist_monitor->Count();
    rig.rt->TogglePlay();
    rig.Tick();
    const auto records = rig.playlist_monitor->Records();
    ASSERT_GT(records.size(), shown);
    EXPECT_NEAR(static_cast<double>(records[shown].t) / 1e7, c.starts_at, frame_s);
    EXPECT_TRUE(rig.view.negative_clock.empty()) << rig.view.negative_clock;
  }
}

TEST(RunEnd, ACuedItemCountsFromWhereItStands) {
  Rig rig(false);
  rig.AddItems({TestClips().long60()});
  auto red = std::make_unique<TMidia>(TestClips().red);
  red->FStatus = std::string(kStatusPronto);
  red->FDuracao = "00:00:02";
  red->FPause = true;  // the run ends with it
  rig.rt->InsertItem(1, std::move(red));
  EXPECT_FALSE(rig.rt->RunRemaining());  // nothing on air
  // A restore cues the item at 20 s: the run is its last 40 s and the 2 s item after it.
  CueOptions at20;
  at20.start_s = 20.0;
  rig.Cue(0, at20);
  ASSERT_EQ(rig.rt->OnAirIndex(), 0);
  const double stands = static_cast<double>(rig.rt->ProgramTime().rtStartTime) / 1e7;
  ASSERT_NEAR(stands, 20.0, 0.04);
  ASSERT_TRUE(rig.rt->RunRemaining());
  EXPECT_NEAR(*rig.rt->RunRemaining(), 60.0 - stands + 2.0, 1e-6);
  // Stopped, it will start again from the top.
  rig.rt->Stop();
  EXPECT_NEAR(*rig.rt->RunRemaining(), 62.0, 1e-6);
}

TEST(ClockDisplay, ProgressivoTogglesElapsedAtTheNextTick) {
  Rig rig(false);
  CueSixtySeconds(rig, 1.5);
  rig.rt->swPlaylist();
  const double at = Seconds(rig.rt->ProgramTime());
  ASSERT_NEAR(at, 1.5, 0.04);  // the cue stands on its frame at 1.5 s

  rig.rt->ToggleElapsed();
  EXPECT_TRUE(rig.rt->ShowElapsed());
  EXPECT_TRUE(rig.view.progressivo);
  rig.rt->UpdateClock();
  EXPECT_EQ(rig.view.clock_text, FormatTimecode(true, at));

  rig.rt->ToggleElapsed();
  EXPECT_FALSE(rig.rt->ShowElapsed());
  EXPECT_FALSE(rig.view.progressivo);
  rig.rt->UpdateClock();
  EXPECT_EQ(rig.view.clock_text, FormatTimecode(true, 60.0 - at));
}

TEST(ClockDisplay, TheTimerDoesNothingWhileTheCameraIsOnTheProgram) {
  Rig rig(false);
  CueSixtySeconds(rig, 1.5);
  rig.view.clock_text = "00:00:00:00";
  rig.view.progress_position = 0;
  rig.rt->swLive();
  rig.rt->UpdateClock();
  EXPECT_EQ(rig.view.clock_text, "00:00:00:00");
  EXPECT_EQ(rig.view.progress_position, 0);
  rig.rt->swPlaylist();
  rig.rt->UpdateClock();
  EXPECT_EQ(rig.view.progress_position, static_cast<int>(Seconds(rig.rt->ProgramTime()) * 10));
  EXPECT_GT(rig.view.progress_position, 0);
}

}  // namespace
}  // namespace vexto::test
