// The playout logic against a small reference model: seeded random sequences of the operator's
// edits and commands and of ends of media, on the real runtime, the real pump (run pass by pass)
// and the real reader, with a file that cannot be played among the good ones. After every step the
// playlist, the statuses, the on-air item, the playing flag and the playback mode must be the
// model's, at most one row may read anything but "Pronto", and no error may escape but the system's
// own messages. The seed is printed with a failure; VEXTO_MODEL_SEED replays one, VEXTO_MODEL_STEPS
// sets the length.
#include <gtest/gtest.h>

#include <QCoreApplication>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <sstream>

#include "playout/playlist_editing.h"
#include "tests/playout/playback_fixture.h"

namespace vexto::test {
namespace {

using namespace std::chrono_literals;

enum class Mode { kForward, kStep, kPaused };

// The test's files: three good clips and one that cannot be played.
constexpr int kClips = 4;
constexpr int kUnplayable = 3;

struct ModelItem {
  int clip = 0;  // index into the test's files
  bool loop = false;
  bool pause = false;
  std::string status = std::string(kStatusPronto);
  bool on_air_mark = false;
};

// What the playout logic should do, written as plainly as the rules say it.
struct Model {
  std::vector<ModelItem> items;
  int on_air = -1;
  bool playing = false;
  Mode mode = Mode::kForward;
  int skipped = 0;  // unplayable items passed over so far

  int Count() const { return static_cast<int>(items.size()); }
  void NothingOnAir() {
    if (on_air >= 0) items[static_cast<size_t>(on_air)].status = std::string(kStatusPronto);
    on_air = -1;
    playing = false;
  }
  void Insert(int at, int clip) {
    ModelItem item;
    item.clip = clip;
    items.insert(items.begin() + at, item);
    if (on_air >= at) ++on_air;  // -1 stays: -1 < at
  }
  void Remove(int at) {
    const std::string& s = items[static_cast<size_t>(at)].status;
    if (s == kStatusReproduzindo || s == kStatusPausado) return;
    if (at == on_air) NothingOnAir();
    items.erase(items.begin() + at);
    if (on_air > at) --on_air;
  }
  void Move(int s, int t) {
    // The on-air item is found again by a mark that travels with it.
    if (on_air >= 0) items[static_cast<size_t>(on_air)].on_air_mark = true;
    ModelItem item = items[static_cast<size_t>(s)];
    items.erase(items.begin() + s);
    items.insert(items.begin() + t, item);
    if (on_air >= 0) {
      for (int i = 0; i < Count(); ++i) {
        if (items[static_cast<size_t>(i)].on_air_mark) on_air = i;
        items[static_cast<size_t>(i)].on_air_mark = false;
      }
    }
  }
  void Clear() {
    NothingOnAir();
    items.clear();
  }
  void Cue(int row) {
    if (items[static_cast<size_t>(row)].status != kStatusPronto) return;
    if (items[static_cast<size_t>(row)].clip == kUnplayable) return;  // logged, nothing changes
    if (on_air >= 0) items[static_cast<size_t>(on_air)].status = std::string(kStatusPronto);
    on_air = row;
    items[static_cast<size_t>(row)].status = std::string(kStatusPreparado);
    playing = false;
    mode = Mode::kForward;
  }
  void TogglePlay() {
    if (on_air < 0) return;
    if (mode == Mode::kPaused) {
      mode = Mode::kForward;
      return;
    }
    mode = Mode::kForward;
    std::string& s = items[static_cast<size_t>(on_air)].status;
    if (s == kStatusPreparado || s == kStatusPausado) {
      s = std::string(kStatusReproduzindo);
      playing = true;
    } else if (s == kStatusReproduzindo) {
      s = std::string(kStatusPausado);
      playing = false;
    }
  }
  void Stop() {
    playing = false;
    if (on_air >= 0) items[static_cast<size_t>(on_air)].status = std::string(kStatusPreparado);
  }
  // The on-air item plays to its end.
  void EndOfMedia() {
    if (!playing) return;
    if (mode == Mode::kStep) mode = Mode::kPaused;  // the step's frame came first
    ModelItem& item = items[static_cast<size_t>(on_air)];
    if (item.loop) return;
    if (item.pause) {
      item.status = std::string(kStatusPausado);
      playing = false;
      return;
    }
    item.status = std::string(kStatusPronto);
    // The next item that can be played; those that cannot are skipped.
    int next = on_air + 1;
    while (next < Count() && items[static_cast<size_t>(next)].clip == kUnplayable) {
      ++next;
      ++skipped;
    }
    if (next >= Count()) {
      on_air = -1;
      playing = false;
      return;
    }
    on_air = next;
    items[static_cast<size_t>(on_air)].status = std::string(kStatusReproduzindo);
    mode = Mode::kForward;
  }
};

class EditingView final : public IPlaylistEditingView {
 public:
  int SelectedRow() const override { return selected; }
  void SetSelectedRow(int row) override { selected = row; }
  void listar() override {}
  void limparGrid() override {}
  void ClearCell(int, int) override {}
  void SetLoopChecked(bool) override {}
  void SetPauseChecked(bool) override {}
  void Inform(const std::string& text) override { informed.push_back(text); }
  bool AskWarningYesNo(const std::string&) override { return answer; }
  int selected = 0;
  bool answer = true;
  std::vector<std::string> informed;
};

class PlayoutModel {
 public:
  explicit PlayoutModel(uint32_t seed)
      : rng_(seed), editing_(*rig_.rt, view_, [] { return false; }) {
    const Clips& c = TestClips();
    files_ = {c.red, c.green, c.blue, c.garbage()};
    rig_.StartManualPump();
  }

  // Runs `steps` random steps; stops at the first disagreement (reported by the caller's trace).
  void Run(int steps) {
    for (step_ = 0; step_ < steps; ++step_) {
      const std::string what = Step();
      Settle();
      if (!Agrees(what)) return;
    }
    std::printf("%d steps: %d ends of media played, %d hand-overs, %d unplayable items skipped\n",
                steps, ends_, hand_overs_, model_.skipped);
  }

 private:
  int Pick(int n) { return n <= 0 ? 0 : static_cast<int>(rng_() % static_cast<unsigned>(n)); }

  // One random step on the runtime and the model; returns what it did.
  std::string Step() {
    TPlaybackRuntime& rt = *rig_.rt;
    const int count = model_.Count();
    view_.selected = count == 0 ? 0 : Pick(count);
    const int row = view_.selected;
    std::ostringstream what;
    try {
      switch (kinds_(rng_)) {
        case 0:
        case 1: {  // a dropped file lands above the selected row
          if (count >= 8) break;
          const int clip = Pick(kClips);
          what << "add clip " << clip << " at " << row;
          editing_.AddFile(files_[static_cast<size_t>(clip)]);
          model_.Insert(row, clip);
          break;
        }
        case 2:
          what << "remove " << row;
          editing_.RemoveSelected();
          if (count > 0) model_.Remove(row);
          break;
        case 3: {
          if (count == 0) break;
          const int t = Pick(count);
          what << "move " << row << " to " << t;
          editing_.GridMouseDown(true, row);
          editing_.GridDrop(t);
          model_.Move(row, t);
          break;
        }
        case 4:
          view_.answer = Pick(2) == 0;
          what << "remove all, answer " << view_.answer;
          editing_.RemoveAll();
          if (!model_.playing || view_.answer) model_.Clear();
          break;
        case 5: {
          const int n = 1 + Pick(4);
          what << "load " << n << " items";
          std::vector<int> clips;
          for (int i = 0; i < n; ++i) clips.push_back(Pick(kClips));
          rt.LoadPlaylist([&](TMediaList& list) {
            for (int clip : clips) {
              auto item = std::make_unique<TMidia>(files_[static_cast<size_t>(clip)]);
              item->FStatus = std::string(kStatusPronto);
              list.Add(std::move(item));
            }
          });
          model_.Clear();
          for (int clip : clips) model_.Insert(model_.Count(), clip);
          break;
        }
        case 6:
        case 7: {
          if (count == 0) break;
          what << "cue " << row;
          editing_.GridKeyDown(kVkReturn);
          model_.Cue(row);
          break;
        }
        case 8:
          what << "space";
          editing_.GridKeyDown(kVkSpace);
          if (count > 0) model_.TogglePlay();
          break;
        case 9:
          what << "stop";
          if (model_.on_air < 0) {
            EXPECT_THROW(rt.Stop(), EListError);
          } else {
            rt.Stop();
          }
          model_.Stop();
          break;
        case 10:
          what << "step";
          rt.StepFrame();
          model_.mode = Mode::kStep;
          break;
        case 11:
          what << "seek";
          rt.SeekBarMoved(Pick(101));
          break;
        case 12:
          what << "loop flag " << row;
          editing_.GridKeyPress(U'L');
          if (count > 0) model_.items[static_cast<size_t>(row)].loop ^= true;
          break;
        case 13:
          what << "pause flag " << row;
          editing_.GridKeyPress(U'P');
          if (count > 0) model_.items[static_cast<size_t>(row)].pause ^= true;
          break;
        case 14:
          what << "source";
          if (Pick(2) == 0) {
            rt.swLive();
          } else {
            rt.swPlaylist();
          }
          break;
        default:
          what << "end of media";
          if (model_.playing) {
            ++ends_;
            const int before = model_.on_air;
            PlayToTheEnd();
            model_.EndOfMedia();
            if (model_.on_air >= 0 && model_.on_air != before) ++hand_overs_;
          }
          break;
      }
    } catch (const EListError&) {
      what << " (Argument out of range)";
    } catch (const std::exception& e) {
      ADD_FAILURE() << "step " << step_ << " " << what.str() << ": error " << e.what();
    }
    return what.str();
  }

  // Seeks the playing item to its end and runs the pump until the end is decided.
  void PlayToTheEnd() {
    TPlaybackRuntime& rt = *rig_.rt;
    if (!rt.IsPlaying()) return;
    if (rt.SeekBarPosition() == TPlaybackRuntime::kSeekBarMax) rt.SeekBarMoved(0);
    rt.SeekBarMoved(TPlaybackRuntime::kSeekBarMax);
    const size_t before = rig_.playlist_monitor->Count();
    // Until a frame ending its media has gone out.
    int64_t end_time = -1;
    for (int i = 0; i < 200 && end_time < 0; ++i) {
      rig_.Tick();
      const auto records = rig_.playlist_monitor->Records();
      for (size_t k = before; k < records.size(); ++k) {
        if (records[k].flags & media::eMFF_EndOfMedia) end_time = records[k].t;
      }
    }
    ASSERT_GE(end_time, 0) << "no end of media";
    // Until the pump has decided: it stops, or shows another frame than the held last one.
    for (int i = 0; i < 200; ++i) {
      Settle();
      if (!rt.IsPlaying()) return;
      rig_.Tick();
      const auto records = rig_.playlist_monitor->Records();
      if (!records.empty() && records.back().t != end_time) break;
    }
    Settle();
  }

  // The GUI thread's queued work (the pump's decisions, opened files) has all run.
  void Settle() {
    ASSERT_TRUE(RunUntil(
        [&] {
          QCoreApplication::processEvents();
          return !rig_.rt->CuePending() && !rig_.rt->NextItemOpening();
        },
        5000ms));
    QCoreApplication::processEvents();
  }

  bool Agrees(const std::string& what) {
    const TPlaybackRuntime& rt = *rig_.rt;
    const TMediaList& list = rt.MediaList();
    std::ostringstream where;
    where << "step " << step_ << " (" << what << ")";
    int not_ready = 0;
    bool same = list.Count() == model_.Count();
    EXPECT_EQ(list.Count(), model_.Count()) << where.str();
    for (int i = 0; same && i < list.Count(); ++i) {
      const TMidia& item = list.Items(i);
      const ModelItem& m = model_.items[static_cast<size_t>(i)];
      same = same && item.FArquivo == files_[static_cast<size_t>(m.clip)] && item.FLoop == m.loop &&
             item.FPause == m.pause && item.FStatus == m.status;
      EXPECT_EQ(item.FStatus, m.status) << where.str() << " row " << i;
      EXPECT_EQ(item.FArquivo, files_[static_cast<size_t>(m.clip)]) << where.str() << " row " << i;
      if (item.FStatus != kStatusPronto) ++not_ready;
    }
    EXPECT_LE(not_ready, 1) << where.str();
    EXPECT_EQ(rt.OnAirIndex(), model_.on_air) << where.str();
    EXPECT_EQ(rt.IsPlaying(), model_.playing) << where.str();
    const eState want = model_.mode == Mode::kForward ? eST_PlayFwd
                        : model_.mode == Mode::kStep  ? eST_StepFwd
                                                      : eST_Pause;
    EXPECT_EQ(rt.PgmState().m_state.load(), want) << where.str();
    return same && not_ready <= 1 && rt.OnAirIndex() == model_.on_air &&
           rt.IsPlaying() == model_.playing && rt.PgmState().m_state.load() == want;
  }

  std::mt19937 rng_;
  // The kinds of step, weighted so that items often play to their end: cues, play and ends of
  // media come often, emptying the list seldom.
  std::discrete_distribution<int> kinds_{3, 0,   2,   2,   0.3, 0.3, 4,   0,
                                         4, 0.7, 0.7, 0.7, 0.5, 0.5, 0.7, 6};
  Rig rig_{false};
  EditingView view_;
  TPlaylistEditing editing_;
  Model model_;
  std::vector<std::string> files_;
  int step_ = 0;
  int ends_ = 0;
  int hand_overs_ = 0;
};

int Steps() {
  if (const char* env = std::getenv("VEXTO_MODEL_STEPS")) return std::atoi(env);
  return SlowFactor() > 1 ? 300 : 1500;
}

TEST(PlayoutModel, RandomEditsCommandsAndEndsOfMediaAgreeWithTheModel) {
  std::vector<uint32_t> seeds = {1, 2, 3};
  if (const char* env = std::getenv("VEXTO_MODEL_SEED")) {
    seeds = {static_cast<uint32_t>(std::strtoul(env, nullptr, 10))};
  }
  for (uint32_t seed : seeds) {
    SCOPED_TRACE(testing::Message() << "seed " << seed << " (VEXTO_MODEL_SEED=" << seed << ")");
    PlayoutModel model(seed);
    model.Run(Steps());
    if (HasFailure()) break;
  }
}

}  // namespace
}  // namespace vexto::test
