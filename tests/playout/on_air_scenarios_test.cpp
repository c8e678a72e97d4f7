// What goes out on the program while the operator edits the playlist and while files that cannot
// be played stand in it, on the real pump, the real reader and generated clips: which clip airs,
// and that no black and no more than one repeated frame appears at a hand-over.
#include <gtest/gtest.h>

#include <algorithm>

#include "playout/playlist_editing.h"
#include "tests/playout/playback_fixture.h"

namespace vexto::test {
namespace {

using namespace std::chrono_literals;

// The program output between the first frame of clip `first` and the last of clip `last`.
std::vector<PushRecord> Between(const std::vector<PushRecord>& records, int first, int last) {
  auto b = std::find_if(records.begin(), records.end(),
                        [&](const PushRecord& r) { return ClipOf(r) == first; });
  auto e = std::find_if(records.rbegin(), records.rend(),
                        [&](const PushRecord& r) { return ClipOf(r) == last; });
  if (b == records.end() || e == records.rend()) return {};
  return std::vector<PushRecord>(b, e.base());
}

// The window as the playlist edits see it: the selected row and Yes to every question.
class EditsView final : public IPlaylistEditingView {
 public:
  int SelectedRow() const override { return selected; }
  void SetSelectedRow(int row) override { selected = row; }
  void listar() override {}
  void limparGrid() override {}
  void ClearCell(int, int) override {}
  void SetLoopChecked(bool) override {}
  void SetPauseChecked(bool) override {}
  void Inform(const std::string&) override {}
  bool AskWarningYesNo(const std::string&) override { return true; }
  int selected = 0;
};

// Frame indexes of clip `clip` on the program, in order.
std::vector<int64_t> FramesOf(const std::vector<PushRecord>& records, int clip) {
  std::vector<int64_t> out;
  for (const PushRecord& r : records) {
    if (ClipOf(r) == clip) out.push_back(FrameIndex(r));
  }
  return out;
}

// Every frame of a clip aired, in order. A frame may show twice when the machine is too busy
// for the decoder to keep up (the reader then gives the last frame again); none is skipped.
void ExpectAiredWholeInOrder(const std::vector<int64_t>& frames) {
  ASSERT_FALSE(frames.empty());
  for (size_t i = 1; i < frames.size(); ++i) {
    EXPECT_TRUE(frames[i] == frames[i - 1] || frames[i] == frames[i - 1] + 1)
        << frames[i - 1] << " then " << frames[i] << " at " << i;
  }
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
  EditsView edits_view_;
  TPlaylistEditing edits_{*rig_.rt, edits_view_, [] { return false; }};
};

// "Remover todos" and loading a playlist while an item plays or is paused leave nothing on air:
// the playlist's program output goes black, the clock, seek bar and button are reset.
TEST_F(OnAir, RemovingAllOrLoadingLeavesNothingOnAir) {
  const Clips& c = TestClips();
  for (const bool load : {false, true}) {
    for (const bool paused : {false, true}) {
      SCOPED_TRACE(testing::Message()
                   << (load ? "load" : "remove all") << (paused ? ", paused" : ", playing"));
      Rig rig;
      EditsView view;
      TPlaylistEditing edits(*rig.rt, view, [] { return false; });
      rig.AddItems({c.long60(), c.red});
      rig.rt->swPlaylist();
      rig.rt->StartPump(std::make_unique<FastClock>(2));
      rig.Cue(0);
      rig.rt->TogglePlay();
      rig.rt->SeekBarMoved(20);
      ASSERT_TRUE(RunUntil([&] { return rig.view.progress_position > 0; }, 5000ms));
      if (paused) rig.rt->TogglePlay();
      if (load) {
        rig.rt->LoadPlaylist([&](TMediaList& list) {
          auto item = std::make_unique<TMidia>(c.blue);
          item->FStatus = std::string(kStatusPronto);
          list.Add(std::move(item));
        });
      } else {
        edits.RemoveAll();
      }
      EXPECT_EQ(rig.rt->OnAirIndex(), -1);
      EXPECT_FALSE(rig.rt->IsPlaying());
      EXPECT_EQ(rig.view.clock_text, "00:00:00:00");
      EXPECT_EQ(rig.view.elapsed_text, "00:00:00");
      EXPECT_EQ(rig.view.progress_position, 0);
      EXPECT_EQ(rig.view.seek_bar_shown, 0);
      EXPECT_EQ(rig.view.button, "Play");
      EXPECT_FALSE(rig.view.timer_enabled);
      EXPECT_TRUE(rig.playlist_monitor->Records().back().nil);
      const size_t n = rig.program_monitor->Count();
      ASSERT_TRUE(RunUntil([&] { return rig.program_monitor->Count() > n + 3; }, 2000ms));
      EXPECT_TRUE(rig.program_monitor->Records().back().nil);
      if (load) {
        ASSERT_EQ(rig.rt->MediaList().Count(), 1);
        EXPECT_EQ(rig.Item(0).FStatus, "Pronto");
        // Space does nothing: nothing is on air.
        edits.GridKeyDown(kVkSpace);
        EXPECT_FALSE(rig.rt->IsPlaying());
      }
    }
  }
}

// (a) A file dropped while row 0 plays lands at row 0: the playing item stays on air at row 1
// and the run goes on to the item after it; nothing is replayed, one row plays.
TEST_F(OnAir, AFileDroppedAboveThePlayingItemLeavesTheRunAlone) {
  const Clips& c = TestClips();
  StartPlaying({c.red, c.blue});
  ASSERT_TRUE(RunUntil([&] { return rig_.playlist_monitor->Count() > 10; }, 5000ms));
  edits_view_.selected = 0;
  edits_.AddFile(c.green);
  EXPECT_EQ(rig_.Item(0).FArquivo, c.green);
  EXPECT_EQ(rig_.rt->OnAirIndex(), 1);
  EXPECT_EQ(rig_.Item(1).FStatus, "Reproduzindo");
  EXPECT_EQ(rig_.Item(0).FStatus, "Pronto");
  ASSERT_TRUE(RunUntil([&] { return rig_.rt->OnAirIndex() == 2; }, 10000ms));
  EXPECT_EQ(rig_.Item(2).FStatus, "Reproduzindo");
  ASSERT_TRUE(RunUntil([&] { return rig_.rt->OnAirIndex() == -1; }, 10000ms));

  const auto program = rig_.program_monitor->Records();
  const Gap g = MeasureGap(program, 0, 2);
  ASSERT_TRUE(g.found);
  EXPECT_EQ(g.lost, 0);
  EXPECT_LE(g.repeated, 1);
  ExpectAiredWholeInOrder(FramesOf(program, 0));
  EXPECT_EQ(FramesOf(program, 0).back(), 59);
  EXPECT_TRUE(FramesOf(program, 1).empty());  // the dropped file never aired
  ExpectAiredWholeInOrder(FramesOf(program, 2));
  for (int i = 0; i < 3; ++i) EXPECT_EQ(rig_.Item(i).FStatus, "Pronto");
}

// (b) Row 0 deleted while row 1 plays: at its end the run advances, the finished row reads
// "Pronto" and can be removed again.
TEST_F(OnAir, DeletingARowAboveThePlayingItemLetsTheRunAdvance) {
  const Clips& c = TestClips();
  StartPlaying({c.red, c.green, c.blue}, 1);
  ASSERT_TRUE(RunUntil([&] { return rig_.playlist_monitor->Count() > 10; }, 5000ms));
  edits_view_.selected = 0;
  edits_.RemoveSelected();
  ASSERT_EQ(rig_.rt->MediaList().Count(), 2);
  EXPECT_EQ(rig_.rt->OnAirIndex(), 0);
  EXPECT_EQ(rig_.Item(0).FStatus, "Reproduzindo");
  ASSERT_TRUE(RunUntil([&] { return rig_.rt->OnAirIndex() == 1; }, 10000ms));
  EXPECT_EQ(rig_.Item(0).FStatus, "Pronto");
  EXPECT_EQ(rig_.Item(1).FStatus, "Reproduzindo");
  ASSERT_TRUE(RunUntil([&] { return rig_.rt->OnAirIndex() == -1; }, 10000ms));

  const auto program = rig_.program_monitor->Records();
  const Gap g = MeasureGap(program, 1, 2);
  ASSERT_TRUE(g.found);
  EXPECT_EQ(g.lost, 0);
  EXPECT_LE(g.repeated, 1);
  for (const PushRecord& r : Between(program, 1, 2)) EXPECT_FALSE(r.nil);
  edits_view_.selected = 0;
  edits_.RemoveSelected();  // the finished row is an ordinary row again
  EXPECT_EQ(rig_.rt->MediaList().Count(), 1);
}

// (c) Row 1 cued, row 0 deleted, Space: the cued item plays, from its first frame.
TEST_F(OnAir, SpaceAfterDeletingARowAboveTheCuedItemPlaysIt) {
  const Clips& c = TestClips();
  rig_.AddItems({c.red, c.green, c.blue});
  rig_.rt->swPlaylist();
  rig_.rt->StartPump(std::make_unique<FastClock>(2));
  rig_.Cue(1);
  edits_view_.selected = 0;
  edits_.RemoveSelected();
  ASSERT_EQ(rig_.rt->OnAirIndex(), 0);
  EXPECT_EQ(rig_.Item(0).FStatus, "Preparado");
  const size_t before = rig_.program_monitor->Count();
  EXPECT_NO_THROW(edits_.GridKeyDown(kVkSpace));
  EXPECT_EQ(rig_.Item(0).FStatus, "Reproduzindo");
  EXPECT_TRUE(rig_.rt->IsPlaying());
  EXPECT_TRUE(rig_.view.messages.empty());
  ASSERT_TRUE(RunUntil([&] { return rig_.rt->OnAirIndex() == 1; }, 10000ms));
  const auto program = rig_.program_monitor->Records();
  const std::vector<PushRecord> after(program.begin() + static_cast<std::ptrdiff_t>(before),
                                      program.end());
  const auto green = FramesOf(after, 1);
  ASSERT_FALSE(green.empty());
  EXPECT_EQ(green.front(), 0);
  ExpectAiredWholeInOrder(green);
}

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
// reaches the stream, from frame 0; a cue at a position starts from that frame.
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
  EXPECT_EQ(red.back(), 59);  // 2 s: 60 program frames, none lost
  ExpectAiredWholeInOrder(red);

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
  ExpectAiredWholeInOrder(aired);
}

}  // namespace
}  // namespace vexto::test
