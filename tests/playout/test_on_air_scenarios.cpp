// What goes out on the program while the operator edits the playlist and while files that cannot
// be played stand in it, on the real pump, the real reader and generated clips: which clip airs,
// and that no black and no more than one repeated frame appears at a hand-over.
#include <gtest/gtest.h>

#include <algorithm>

#include "tests/playout/playback_fixture.h"

namespace vexto::test {
namespace {

using namespace std::chrono_literals;

// Log lines that name `path`.
int LinesNaming(const std::vector<std::string>& log, const std::string& path) {
  return static_cast<int>(std::count_if(log.begin(), log.end(), [&](const std::string& line) {
    return line.find(path) != std::string::npos;
  }));
}

// The program output between the first frame of clip `first` and the last of clip `last`.
std::vector<PushRecord> Between(const std::vector<PushRecord>& records, int first, int last) {
  auto b = std::find_if(records.begin(), records.end(),
                        [&](const PushRecord& r) { return ClipOf(r) == first; });
  auto e = std::find_if(records.rbegin(), records.rend(),
                        [&](const PushRecord& r) { return ClipOf(r) == last; });
  if (b == records.end() || e == records.rend()) return {};
  return std::vector<PushRecord>(b, e.base());
}

class OnAir : public testing::Test {
 protected:
  // The program on the playlist, the pump at twice the program rate, row `row` cued and played.
  void StartPlaying(const std::vector<std::string>& files, int row = 0) {
    rig_.AddItems(files);
    rig_.rt->swPlaylist();
    rig_.rt->StartPump(std::make_unique<FastClock>(2));
    rig_.Cue(row);
    ASSERT_EQ(rig_.rt->OnAirIndex(), row);
    rig_.rt->TogglePlay();
  }
  Rig rig_;
};

// A file of random bytes as item 2 of 3: after item 1 the third item airs at once, the bad row
// stays "Pronto", the log says why, the clock never reads negative.
TEST_F(OnAir, AFileThatCannotPlayIsSkippedWithoutABlackFrame) {
  const Clips& c = TestClips();
  StartPlaying({c.red, c.garbage(), c.blue});
  ASSERT_TRUE(RunUntil([&] { return rig_.rt->OnAirIndex() == 2; }, 10000ms));
  EXPECT_EQ(rig_.Item(1).FStatus, "Pronto");
  EXPECT_EQ(rig_.Item(2).FStatus, "Reproduzindo");
  ASSERT_TRUE(RunUntil([&] { return rig_.rt->OnAirIndex() == -1; }, 10000ms));

  const auto program = rig_.program_monitor->Records();
  const Gap g = MeasureGap(program, 0, 2);
  ASSERT_TRUE(g.found);
  EXPECT_EQ(g.lost, 0);
  EXPECT_LE(g.repeated, 1);
  for (const PushRecord& r : Between(program, 0, 2)) {
    EXPECT_FALSE(r.nil);
    EXPECT_NE(ClipOf(r), -1);
  }
  const auto log = rig_.Log();
  ASSERT_EQ(LinesNaming(log, c.garbage()), 1);
  EXPECT_NE(
      std::find(log.begin(), log.end(),
                "Mídia não pode ser reproduzida: " + c.garbage() + " (não é um arquivo de mídia)"),
      log.end());
  for (int i = 0; i < 3; ++i) EXPECT_EQ(rig_.Item(i).FStatus, "Pronto");
  EXPECT_TRUE(rig_.view.negative_clock.empty()) << rig_.view.negative_clock;
}

// Only unplayable items after the one on air: the run ends off air, each logged once, and
// nothing keeps trying them.
TEST_F(OnAir, NothingPlayableAfterTheItemEndsTheRunOffAir) {
  const Clips& c = TestClips();
  const std::string missing = "/nowhere/gone.mp4";
  StartPlaying({c.red, c.garbage(), missing});
  ASSERT_TRUE(RunUntil([&] { return rig_.rt->OnAirIndex() == -1; }, 10000ms));
  EXPECT_FALSE(rig_.rt->IsPlaying());
  EXPECT_EQ(rig_.view.button, "Play");
  for (int i = 0; i < 3; ++i) EXPECT_EQ(rig_.Item(i).FStatus, "Pronto");
  RunFor(300ms);
  const auto log = rig_.Log();
  EXPECT_EQ(LinesNaming(log, c.garbage()), 1);
  EXPECT_EQ(LinesNaming(log, missing), 1);
  EXPECT_NE(std::find(log.begin(), log.end(),
                      "Mídia não pode ser reproduzida: " + missing + " (o arquivo não existe)"),
            log.end());
  EXPECT_FALSE(rig_.rt->NextItemOpening());
  const int64_t passes = rig_.rt->Pump()->Stats().passes;
  RunFor(100ms);
  EXPECT_GT(rig_.rt->Pump()->Stats().passes, passes);
  EXPECT_EQ(rig_.rt->Pump()->Stats().errors, 0);
}

// Cueing a file that cannot play by hand, while another item plays: the log says why and
// nothing else changes.
TEST_F(OnAir, CueingAFileThatCannotPlayChangesNothingOnAir) {
  const Clips& c = TestClips();
  StartPlaying({c.long60(), c.garbage()});
  const size_t before = rig_.program_monitor->Count();
  EXPECT_TRUE(rig_.Cue(1));
  EXPECT_EQ(rig_.rt->OnAirIndex(), 0);
  EXPECT_TRUE(rig_.rt->IsPlaying());
  EXPECT_EQ(rig_.Item(0).FStatus, "Reproduzindo");
  EXPECT_EQ(rig_.Item(1).FStatus, "Pronto");
  EXPECT_EQ(LinesNaming(rig_.Log(), c.garbage()), 1);
  EXPECT_TRUE(rig_.view.messages.empty());
  ASSERT_TRUE(RunUntil([&] { return rig_.program_monitor->Count() > before + 10; }, 2000ms));
  const auto program = rig_.program_monitor->Records();
  for (size_t i = before; i < program.size(); ++i) EXPECT_FALSE(program[i].nil);
}

// Play after a cue puts the cued first frame on the program first: every frame of a cued clip
// reaches the stream, from frame 0, once each; a cue at a position starts from that frame.
TEST_F(OnAir, ACuedClipAirsWholeFromItsCuedFrame) {
  const Clips& c = TestClips();
  rig_.rt->StreamingFlag() = true;
  StartPlaying({c.red, c.long60()});
  ASSERT_TRUE(
      RunUntil([&] { return rig_.rt->OnAirIndex() == -1 || rig_.rt->OnAirIndex() == 1; }, 10000ms));
  const auto streamed = rig_.writer->Records();
  std::vector<int64_t> red;
  for (const PushRecord& r : streamed) {
    if (ClipOf(r) == 0) red.push_back(FrameIndex(r));
  }
  ASSERT_FALSE(red.empty());
  EXPECT_EQ(red.front(), 0);
  EXPECT_EQ(red.size(), 60u);  // 2 s: 60 program frames, each once
  for (size_t i = 1; i < red.size(); ++i) EXPECT_EQ(red[i], red[i - 1] + 1) << i;

  // Cued at 1 s (as a restore does), the item airs from the frame it stands on.
  Rig rig;
  rig.AddItems({c.red});
  rig.rt->swPlaylist();
  rig.rt->StartPump(std::make_unique<FastClock>(2));
  CueOptions at1s;
  at1s.start_s = 1.0;
  rig.Cue(0, at1s);
  const int64_t cued = FrameIndex(rig.playlist_monitor->Records().back());
  EXPECT_NEAR(static_cast<double>(cued), 30.0, 1.0);
  const size_t before = rig.program_monitor->Count();
  rig.rt->TogglePlay();
  ASSERT_TRUE(RunUntil([&] { return rig.rt->OnAirIndex() == -1; }, 10000ms));
  const auto program = rig.program_monitor->Records();
  std::vector<int64_t> aired;
  for (size_t i = before; i < program.size(); ++i) {
    if (ClipOf(program[i]) == 0) aired.push_back(FrameIndex(program[i]));
  }
  ASSERT_FALSE(aired.empty());
  EXPECT_EQ(aired.front(), cued);
  EXPECT_EQ(aired.back(), 59);
  EXPECT_EQ(aired.size(), static_cast<size_t>(60 - cued));
}

}  // namespace
}  // namespace vexto::test
