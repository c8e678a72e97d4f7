// The playlist edits as the window offers them, on the real playout runtime (no pump) and a
// recording view.
#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "playout/on_air_index.h"
#include "playout/playlist_editing.h"
#include "tests/playout/playback_fixture.h"

namespace vexto::test {
namespace {

using namespace std::chrono_literals;

// Records every call the editing code makes on the view, so tests can check repaint counts,
// cleared cells, tick states and the texts shown. AskWarningYesNo returns `answer`, which a test
// sets before the call to choose the operator's reply.
class EditingView : public IPlaylistEditingView {
 public:
  int selected = 0;
  int listed = 0, cleared = 0;
  std::vector<std::pair<int, int>> cleared_cells;
  bool loop_checked = false, pause_checked = false;
  std::vector<std::string> informed, asked;
  bool answer = false;
  int SelectedRow() const override { return selected; }
  void SetSelectedRow(int r) override { selected = r; }
  void listar() override { ++listed; }
  void limparGrid() override { ++cleared; }
  void ClearCell(int c, int r) override { cleared_cells.emplace_back(c, r); }
  void SetLoopChecked(bool c) override { loop_checked = c; }
  void SetPauseChecked(bool c) override { pause_checked = c; }
  void Inform(const std::string& t) override { informed.push_back(t); }
  bool AskWarningYesNo(const std::string& t) override {
    asked.push_back(t);
    return answer;
  }
};

class EditingTest : public ::testing::Test {
 protected:
  // Members start in declaration order, so editing_ is built after rig_, view_ and the two fields
  // its lambdas read. The pause lambda reads inserir_pausa_ at each call, so a test can set it
  // after construction. The logger appends each line to logged_.
  EditingTest()
      : rig_(false),
        editing_(
            *rig_.rt, view_, [this] { return inserir_pausa_; }, {},
            [this](const std::string& line) { logged_.push_back(line); }) {}
  // n items named /m/0.mp4 ... (no such files: enough for edits that open nothing).
  void Fill(int n) {
    std::vector<std::string> files;
    for (int i = 0; i < n; ++i) files.push_back("/m/" + std::to_string(i) + ".mp4");
    rig_.AddItems(files);
  }
  std::vector<std::string> Paths() {
    std::vector<std::string> out;
    // Paths lists each row's file in list order, so a whole reorder can be checked with one
    // comparison.
    for (int i = 0; i < List().Count(); ++i) out.push_back(List().Items(i).FArquivo);
    return out;
  }
  const TMediaList& List() { return rig_.rt->MediaList(); }
  // The item at `row` cued (its file is a real clip) and, with play, playing.
  void OnAir(int row, bool play) {
    rig_.Cue(row);
    ASSERT_EQ(rig_.rt->OnAirIndex(), row);
    if (play) rig_.rt->TogglePlay();
  }

  Rig rig_;
  EditingView view_;
  bool inserir_pausa_ = false;
  std::vector<std::string> logged_;
  // Declared last because its constructor takes *rig_.rt and view_, which must already exist.
  TPlaylistEditing editing_;
};

// The cases show that only the text after the last dot counts, compared exactly and in lower case.
// "/v/a.tar.avi" and "/v/.mp4" pass, while "/v.mp4/clip", a trailing ";" and upper-case extensions
// fail.
TEST(SupportedTypes, OnlyTheFiveLowerCaseExtensionsPass) {
  const struct {
    const char* path;
    bool ok;
  } cases[] = {
      {"/v/a.mp4", true},
      {"/v/a.avi", true},
      {"/v/a.mov", true},
      {"/v/a.mpg", true},
      {"/v/a.wmv", true},
      {"/v/a.AVI", false},
      {"/v/a.Mp4", false},
      {"/v/a.mpeg", false},
      {"/v/a.mp", false},
      {"/v/a", false},
      {"/v.mp4/clip", false},
      {"C:\\v.mp4\\clip", false},
      {"c:clip.mp4", true},
      {"/v/a.mp4;", false},
      {"/v/a.", false},
      {"/v/.mp4", true},
      {"", false},
      {"/v/a.tar.avi", true},
  };
  // The streamed path names the failing case.
  for (const auto& c : cases) EXPECT_EQ(IsSupportedFileType(c.path), c.ok) << c.path;
}

// The refusal names the full path, not just the file name, and adds nothing to the list.
TEST_F(EditingTest, UnsupportedFileIsRefusedNamingTheFullPath) {
  editing_.AddFile("/media/show/Intro.AVI");
  ASSERT_EQ(view_.informed.size(), 1u);
  EXPECT_EQ(view_.informed[0], "File /media/show/Intro.AVI is not a supported type");
  EXPECT_EQ(List().Count(), 0);
}

TEST_F(EditingTest, AddedItemIsReadyWithItsMeasuredDurationAndThePauseSetting) {
  // Read by the pause lambda during AddFile, so the new item takes FPause from it.
  inserir_pausa_ = true;
  editing_.AddFile(TestClips().short1234());
  ASSERT_EQ(List().Count(), 1);
  EXPECT_EQ(List().Items(0).FStatus, kStatusPronto);
  EXPECT_EQ(List().Items(0).FNome, "short1234.mp4");
  EXPECT_TRUE(List().Items(0).FPause);
  EXPECT_FALSE(List().Items(0).FLoop);
  EXPECT_GE(view_.listed, 1);
  // The duration shows once the file has been measured.
  EXPECT_TRUE(RunUntil([&] { return List().Items(0).FDuracao == "00:00:12"; }, 5000ms))
      << List().Items(0).FDuracao;
  // A file that cannot be measured is added all the same.
  editing_.AddFile("/nowhere/missing.mp4");
  // The selected row is still 0, so the new file lands above it at row 0, and row 0 is now the
  // file that could not be measured.
  ASSERT_EQ(List().Count(), 2);
  EXPECT_EQ(List().Items(0).FDuracao, "00:00:00");
}

// With row 2 selected, each accepted file is inserted at row 2 in turn, pushing the earlier ones
// down. x goes in, then y above it, then z above both, giving z, y, x. The .txt file is refused
// with a message and skipped, and the selection stays at 2.
TEST_F(EditingTest, ThreeFilesDroppedOnRowTwoLandReversedAboveIt) {
  Fill(4);
  view_.selected = 2;
  editing_.DropFiles({"/d/x.mp4", "/d/bad.txt", "/d/y.mov", "/d/z.avi"});
  EXPECT_EQ(Paths(), (std::vector<std::string>{"/m/0.mp4", "/m/1.mp4", "/d/z.avi", "/d/y.mov",
                                               "/d/x.mp4", "/m/2.mp4", "/m/3.mp4"}));
  EXPECT_EQ(view_.informed, std::vector<std::string>{"File /d/bad.txt is not a supported type"});
  EXPECT_EQ(view_.selected, 2);
}

// Each case is {on-air row, source, target, expected}. For {2,0,3,1}, removing row 0 shifts the
// on-air row to 1, and inserting at 3 lies below it, so it stays 1. For {2,3,2,3}, removing row 3
// leaves it at 2, and inserting at 2 pushes it to 3. For {2,2,5,5}, the on-air item itself moves,
// so the index follows it. A value of -1 always stays -1.
TEST(OnAirIndexRules, FollowItsItem) {
  const struct {
    int a, s, t, expected;
  } moves[] = {
      {2, 0, 3, 1},   {2, 4, 1, 3}, {2, 2, 5, 5}, {2, 0, 1, 2}, {2, 3, 4, 2},
      {-1, 0, 3, -1}, {2, 2, 2, 2}, {2, 1, 2, 1}, {2, 3, 2, 3},
  };
  for (const auto& c : moves) {
    EXPECT_EQ(IndexAfterMove(c.a, c.s, c.t), c.expected) << c.a << " " << c.s << "->" << c.t;
  }
  EXPECT_EQ(IndexAfterInsert(2, 0), 3);
  EXPECT_EQ(IndexAfterInsert(2, 2), 3);  // at the on-air row: the new item goes above it
  EXPECT_EQ(IndexAfterInsert(2, 3), 2);
  EXPECT_EQ(IndexAfterInsert(-1, 0), -1);
  EXPECT_EQ(IndexAfterRemove(2, 0), 1);
  // Removing the on-air row leaves nothing on air.
  EXPECT_EQ(IndexAfterRemove(2, 2), -1);
  EXPECT_EQ(IndexAfterRemove(2, 3), 2);
  EXPECT_EQ(IndexAfterRemove(-1, 0), -1);
}

// Row 4 (green) is dragged to row 1 and becomes selected. The on-air item at row 2 gets an
// insertion above it, so it shifts to 3 and keeps its Preparado status.
TEST_F(EditingTest, DragMovesItemSelectsTargetAndCarriesOnAir) {
  const Clips& c = TestClips();
  rig_.AddItems({c.red, c.green, c.blue, c.red, c.green, c.blue});
  OnAir(2, false);
  ASSERT_TRUE(editing_.GridMouseDown(true, 4));
  editing_.GridDrop(1);
  EXPECT_EQ(List().Items(1).FArquivo, c.green);
  EXPECT_EQ(view_.selected, 1);
  EXPECT_EQ(rig_.rt->OnAirIndex(), 3);
  EXPECT_EQ(List().Items(3).FStatus, kStatusPreparado);
}

TEST_F(EditingTest, DropBelowLastRowIsRefusedAndChangesNothing) {
  Fill(3);
  view_.selected = 0;
  editing_.GridMouseDown(true, 2);
  // A target of -1 throws before anything moves, so both the list and the selection are unchanged.
  EXPECT_THROW(editing_.GridDrop(-1), std::out_of_range);
  EXPECT_EQ(Paths(), (std::vector<std::string>{"/m/0.mp4", "/m/1.mp4", "/m/2.mp4"}));
  EXPECT_EQ(view_.selected, 0);
}

// A left press on a non-empty list returns true even on row -1. A drag from the grid is accepted
// only after a press on a real row.
TEST_F(EditingTest, PressArmsDragOnlyForLeftButtonOnNonEmptyList) {
  EXPECT_FALSE(editing_.GridMouseDown(true, 0));
  Fill(2);
  EXPECT_FALSE(editing_.GridMouseDown(false, 1));
  EXPECT_TRUE(editing_.GridMouseDown(true, -1));
  EXPECT_FALSE(editing_.AcceptsDragFromGrid());
  EXPECT_TRUE(editing_.GridMouseDown(true, 1));
  EXPECT_TRUE(editing_.AcceptsDragFromGrid());
}

// Both the Delete key and RemoveSelected refuse a playing or paused item. Each refusal informs
// with the message plus the item name and logs the full path with its reason. The grid is never
// blanked.
TEST_F(EditingTest, RemoveRefusesPlayingAndPausedAndSaysWhy) {
  const Clips& c = TestClips();
  rig_.AddItems({c.red, c.green, c.blue});
  view_.selected = 1;
  OnAir(1, true);  // "Reproduzindo"
  editing_.GridKeyDown(kVkDelete);
  EXPECT_EQ(List().Count(), 3);
  rig_.rt->TogglePlay();  // "Pausado"
  ASSERT_EQ(List().Items(1).FStatus, kStatusPausado);
  editing_.RemoveSelected();
  EXPECT_EQ(List().Count(), 3);
  const std::string name = List().Items(1).FNome;
  EXPECT_EQ(view_.informed,
            (std::vector<std::string>{std::string(kMsgRemoveOnAir) + "\r\r" + name,
                                      std::string(kMsgRemoveOnAir) + "\r\r" + name}));
  EXPECT_EQ(logged_,
            (std::vector<std::string>{"Remover: " + c.green + " não foi removido (em reprodução)",
                                      "Remover: " + c.green + " não foi removido (pausado)"}));
  EXPECT_EQ(view_.cleared, 0);
}

TEST_F(EditingTest, RemovingTheOnlyItemBlanksTheGrid) {
  Fill(1);
  editing_.RemoveSelected();
  EXPECT_EQ(List().Count(), 0);
  EXPECT_EQ(view_.cleared, 1);
  // A second call on the now-empty list neither clears the grid again nor fails.
  editing_.RemoveSelected();  // empty: nothing
  EXPECT_EQ(view_.cleared, 1);
}

// Without playback RemoveAll clears without asking. While playing it asks once: "no" keeps the
// list and the playback, "yes" clears the list, stops playback and leaves nothing on air.
TEST_F(EditingTest, RemoveAllAsksOnlyWhilePlaying) {
  const Clips& c = TestClips();
  Fill(3);
  editing_.RemoveAll();
  EXPECT_TRUE(view_.asked.empty());
  EXPECT_EQ(List().Count(), 0);

  rig_.AddItems({c.red, c.green, c.blue});
  OnAir(1, true);
  view_.answer = false;
  editing_.RemoveAll();
  ASSERT_EQ(view_.asked.size(), 1u);
  EXPECT_EQ(view_.asked[0], "A reprodução atual será interrompida\r\rDeseja prosseguir ?");
  EXPECT_EQ(List().Count(), 3);
  EXPECT_TRUE(rig_.rt->IsPlaying());

  view_.answer = true;
  editing_.RemoveAll();
  EXPECT_EQ(List().Count(), 0);
  EXPECT_FALSE(rig_.rt->IsPlaying());
  EXPECT_EQ(rig_.rt->OnAirIndex(), -1);
}

// The key is matched in either case. Each press flips the selected row's pause flag, sets the tick
// and clears only cell (3, 1), the pause column of row 1.
TEST_F(EditingTest, PTwiceRestoresPauseAndTick) {
  Fill(2);
  view_.selected = 1;
  editing_.GridKeyPress(U'P');
  EXPECT_TRUE(List().Items(1).FPause);
  EXPECT_TRUE(view_.pause_checked);
  editing_.GridKeyPress(U'p');
  EXPECT_FALSE(List().Items(1).FPause);
  EXPECT_FALSE(view_.pause_checked);
  EXPECT_EQ(view_.cleared_cells, (std::vector<std::pair<int, int>>{{3, 1}, {3, 1}}));
  EXPECT_EQ(view_.listed, 0);  // only the cell is repainted
  editing_.GridKeyPress(U'l');
  EXPECT_TRUE(List().Items(1).FLoop);
  EXPECT_TRUE(view_.loop_checked);
}

// None of these characters toggles either flag, so case folding applies only to ASCII letters.
TEST_F(EditingTest, OnlyAsciiLettersAreFolded) {
  Fill(1);
  // 'p' + 128 or other characters with bit 5 set are compared unchanged.
  for (char32_t c : {char32_t{0xF0}, char32_t{0x170}, char32_t{'0'}, char32_t{0xD0}})
    editing_.GridKeyPress(c);
  EXPECT_FALSE(List().Items(0).FPause);
  EXPECT_FALSE(List().Items(0).FLoop);
}

// On an empty list, none of these keys cues, plays or throws.
TEST_F(EditingTest, KeysDoNothingOnEmptyList) {
  for (int key : {kVkReturn, kVkSpace, kVkDelete}) editing_.GridKeyDown(key);
  editing_.GridKeyPress(U'P');
  EXPECT_FALSE(rig_.rt->CuePending());
  EXPECT_EQ(rig_.rt->OnAirIndex(), -1);
}

// Space with nothing on air does nothing. Return starts a cue that completes asynchronously, so
// the test waits until it is no longer pending.
TEST_F(EditingTest, EnterCuesSelectedAndSpacePlaysOnAirOnly) {
  const Clips& c = TestClips();
  rig_.AddItems({c.red, c.green, c.blue});
  view_.selected = 2;
  editing_.GridKeyDown(kVkSpace);  // nothing on air
  EXPECT_FALSE(rig_.rt->IsPlaying());
  editing_.GridKeyDown(kVkReturn);
  ASSERT_TRUE(RunUntil([&] { return !rig_.rt->CuePending(); }, 5000ms));
  EXPECT_EQ(rig_.rt->OnAirIndex(), 2);
  EXPECT_EQ(List().Items(2).FStatus, kStatusPreparado);
  view_.selected = 0;  // Space plays the on-air item, whatever row is selected
  editing_.GridKeyDown(kVkSpace);
  EXPECT_EQ(List().Items(2).FStatus, kStatusReproduzindo);
  EXPECT_TRUE(rig_.rt->IsPlaying());
}

// ContextMenuOpening copies the selected row's loop and pause flags into the menu ticks.
// ToggleLoop flips the flag and repaints the list once. On an empty list, the ticks keep whatever
// TogglePause last set.
TEST_F(EditingTest, MenuTogglesRefreshAndContextMenuSetsTicks) {
  Fill(2);
  view_.selected = 0;
  rig_.rt->SetItemLoop(0, true);
  editing_.ContextMenuOpening();
  EXPECT_TRUE(view_.loop_checked);
  EXPECT_FALSE(view_.pause_checked);
  editing_.ToggleLoop();
  EXPECT_FALSE(List().Items(0).FLoop);
  EXPECT_FALSE(view_.loop_checked);
  EXPECT_EQ(view_.listed, 1);
  editing_.TogglePause();
  EXPECT_TRUE(List().Items(0).FPause);
  // With an empty list the ticks keep their last state.
  rig_.rt->ClearItems();
  editing_.ContextMenuOpening();
  EXPECT_TRUE(view_.pause_checked);
}

}  // namespace
}  // namespace vexto::test
