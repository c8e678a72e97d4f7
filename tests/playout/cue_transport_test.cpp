// Cueing and the transport commands, with the real file reader (the pump runs unpaced where
// frames must flow).
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QThread>

#include "engine/media/core/class_ids.h"
#include "engine/media/core/engine_error.h"
#include "engine/media/core/factory.h"
#include "engine/media/factory/builtin_classes.h"
#include "tests/playout/playback_fixture.h"

namespace vexto::test {
namespace {

using namespace std::chrono_literals;

TEST(Cue, CuesTheSelectedItemAndShowsItsFirstFrame) {
  Rig rig;
  const Clips& c = TestClips();
  rig.AddItems({c.red, c.green});
  rig.Cue(1);
  EXPECT_EQ(rig.Item(1).FStatus, "Preparado");
  EXPECT_EQ(rig.Item(0).FStatus, "Pronto");
  EXPECT_EQ(rig.rt->OnAirIndex(), 1);
  EXPECT_FALSE(rig.rt->IsPlaying());
  EXPECT_NEAR(rig.rt->ProgramDuration(), 2.0, 0.05);
  EXPECT_EQ(rig.view.progress_max, static_cast<int>(rig.rt->ProgramDuration() * 10));
  EXPECT_EQ(rig.view.clock_text, FormatTimecode(true, rig.rt->ProgramDuration()));
  EXPECT_EQ(rig.view.elapsed_text, "00:00:00");
  EXPECT_EQ(rig.view.progress_position, 0);
  // The clock tells the truth at once: 2 s left is under the critical alert's 5 s.
  EXPECT_EQ(rig.view.clock_color, rig.settings.cl_alerta_critico_cor);
  EXPECT_GE(rig.view.listar_calls, 1);
  const auto pushed = rig.playlist_monitor->Records();
  ASSERT_EQ(pushed.size(), 1u);
  EXPECT_EQ(ClipOf(pushed[0]), 1);
  EXPECT_EQ(FrameIndex(pushed[0]), 0);
  EXPECT_EQ(pushed[0].a, -1);

  // A cue of an item not reading "Pronto" is refused at once: no ticket, no done, no change.
  bool heard = false;
  CueOptions again;
  again.done = [&](const CueOutcome&) { heard = true; };
  EXPECT_EQ(rig.rt->Cue(1, std::move(again)), 0u);
  EXPECT_FALSE(rig.rt->CuePending());
  RunFor(std::chrono::milliseconds(50));
  EXPECT_FALSE(heard);
  EXPECT_EQ(rig.Item(1).FStatus, "Preparado");
  EXPECT_EQ(rig.playlist_monitor->Count(), 1u);
}

// A real reader that counts the pulls made after opening one path.
class PathWatch final : public media::IMFReader {
 public:
  PathWatch(std::string path, std::shared_ptr<std::atomic<int>> pulls)
      : watched_(std::move(path)),
        pulls_(std::move(pulls)),
        inner_(media::CreateEngineInterface<media::IMFReader>(media::CLSID_MFReader)) {}
  void OpenMediaFile(const std::string& path, int flags) override {
    inner_->OpenMediaFile(path, flags);
    watching_ = path == watched_;
  }
  void CloseMediaFile() override {
    watching_ = false;
    inner_->CloseMediaFile();
  }
  void QueryMediaDuration(double& s) override { inner_->QueryMediaDuration(s); }
  std::string QueryOpenFailure() override { return inner_->QueryOpenFailure(); }
  void PullFrame(media::M_AV_PROPS& props, double position, int a, int b, media::IMFFramePtr& f,
                 const std::string& hints) override {
    inner_->PullFrame(props, position, a, b, f, hints);
    if (watching_) ++*pulls_;
  }

 private:
  const std::string watched_;
  std::shared_ptr<std::atomic<int>> pulls_;
  std::atomic<bool> watching_{false};
  std::shared_ptr<media::IMFReader> inner_;
};

// A held cue (the console's operator cue while it waits and asks): the file is opened at once,
// the item goes on air only once released; cancelled, nothing changes. Released or cancelled
// before or after its file is open.
TEST(Cue, AHeldCueGoesOnAirOnlyWhenReleasedAndACancelledOneChangesNothing) {
  const Clips& c = TestClips();
  const struct {
    const char* name;
    bool file_open_first;
    bool release;
  } cases[] = {
      {"released once its file is open", true, true},
      {"released before its file is open", false, true},
      {"cancelled once its file is open", true, false},
      {"cancelled before its file is open", false, false},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    Rig rig;
    // The held item's file opened on any playlist reader counts its pulls.
    auto pulls = std::make_shared<std::atomic<int>>(0);
    PlayoutEngineObjects o;
    o.playlist_reader = std::make_shared<PathWatch>(c.blue, pulls);
    o.standby_reader = std::make_shared<PathWatch>(c.blue, pulls);
    o.cue_reader = std::make_shared<PathWatch>(c.blue, pulls);
    o.playlist_monitor = rig.playlist_monitor;
    o.camera_monitor = rig.camera_monitor;
    o.program_monitor = rig.program_monitor;
    o.stream_writer = rig.writer;
    rig.rt->SetEngineObjects(std::move(o));
    rig.AddItems({c.red, c.green, c.blue});
    rig.Cue(0);
    rig.rt->TogglePlay();  // the red item plays (no pump: only the state is checked)
    ASSERT_TRUE(rig.rt->IsPlaying());

    std::vector<CueOutcome> heard;
    CueOptions held;
    held.hold = true;
    held.done = [&](const CueOutcome& outcome) { heard.push_back(outcome); };
    const uint64_t ticket = rig.rt->Cue(2, std::move(held));
    ASSERT_NE(ticket, 0u);
    EXPECT_TRUE(rig.rt->CuePending());
    if (k.file_open_first) {
      ASSERT_TRUE(RunUntil([&] { return pulls->load() > 0; }, 5000ms));
      RunFor(100ms);  // its result reaches the GUI thread
    }
    // Held: nothing changed on air, and no other ticket lets it go.
    rig.rt->ReleaseCue(ticket + 1);
    rig.rt->CancelCue(ticket + 1);
    EXPECT_TRUE(heard.empty());
    EXPECT_TRUE(rig.rt->CuePending());
    EXPECT_EQ(rig.rt->OnAirIndex(), 0);
    EXPECT_EQ(rig.Item(0).FStatus, "Reproduzindo");
    EXPECT_EQ(rig.Item(2).FStatus, "Pronto");
    EXPECT_TRUE(rig.rt->IsPlaying());

    if (k.release) {
      rig.rt->ReleaseCue(ticket);
    } else {
      rig.rt->CancelCue(ticket);
    }
    ASSERT_TRUE(RunUntil([&] { return !rig.rt->CuePending(); }, 5000ms));
    ASSERT_EQ(heard.size(), 1u);
    EXPECT_EQ(heard[0].cued, k.release);
    EXPECT_EQ(heard[0].failure, "");
    if (k.release) {
      EXPECT_EQ(heard[0].row, 2);
      EXPECT_EQ(rig.rt->OnAirIndex(), 2);
      EXPECT_EQ(rig.Item(0).FStatus, "Pronto");
      EXPECT_EQ(rig.Item(2).FStatus, "Preparado");
      EXPECT_FALSE(rig.rt->IsPlaying());
      EXPECT_EQ(ClipOf(rig.playlist_monitor->Records().back()), 2);
    } else {
      EXPECT_EQ(rig.rt->OnAirIndex(), 0);
      EXPECT_EQ(rig.Item(0).FStatus, "Reproduzindo");
      EXPECT_EQ(rig.Item(2).FStatus, "Pronto");
      EXPECT_TRUE(rig.rt->IsPlaying());
    }
    // Its ticket is spent: neither call does anything any more.
    rig.rt->ReleaseCue(ticket);
    rig.rt->CancelCue(ticket);
    RunFor(50ms);
    EXPECT_EQ(heard.size(), 1u);
    EXPECT_EQ(rig.rt->OnAirIndex(), k.release ? 2 : 0);
  }
}

// A newer cue replaces one on its way, held or not: the older one's done hears that it did not
// happen, and only the newer one goes on air.
TEST(Cue, ANewerCueReplacesOneOnItsWay) {
  const Clips& c = TestClips();
  for (const bool hold_first : {false, true}) {
    SCOPED_TRACE(hold_first ? "the first held" : "the first not held");
    Rig rig;
    rig.AddItems({c.red, c.green});
    std::vector<std::pair<int, CueOutcome>> heard;  // which cue, what it heard
    CueOptions first;
    first.hold = hold_first;
    first.done = [&](const CueOutcome& o) { heard.emplace_back(0, o); };
    const uint64_t t0 = rig.rt->Cue(0, std::move(first));
    CueOptions second;
    second.done = [&](const CueOutcome& o) { heard.emplace_back(1, o); };
    const uint64_t t1 = rig.rt->Cue(1, std::move(second));
    ASSERT_NE(t0, 0u);
    ASSERT_NE(t1, 0u);
    EXPECT_NE(t0, t1);
    ASSERT_TRUE(RunUntil([&] { return !rig.rt->CuePending(); }, 5000ms));
    rig.rt->ReleaseCue(t0);  // too late: nothing
    RunFor(50ms);
    ASSERT_EQ(heard.size(), 2u);
    EXPECT_EQ(heard[0].first, 0);
    EXPECT_FALSE(heard[0].second.cued);
    EXPECT_EQ(heard[0].second.failure, "");
    EXPECT_EQ(heard[1].first, 1);
    EXPECT_TRUE(heard[1].second.cued);
    EXPECT_EQ(rig.rt->OnAirIndex(), 1);
    EXPECT_EQ(rig.Item(0).FStatus, "Pronto");
    EXPECT_EQ(rig.Item(1).FStatus, "Preparado");
  }
}

TEST(Cue, ElapsedClockAndProgressMaximum) {
  Rig rig;
  rig.AddItems({TestClips().short1234()});
  rig.rt->ToggleElapsed();
  rig.Cue(0);
  EXPECT_EQ(rig.view.clock_text, "00:00:00:00");
  // 12.34 s (the reader's duration may end on the last program frame).
  EXPECT_NEAR(rig.view.progress_max, 123, 1);
}

// A reader whose open fails: the error goes to the log and nothing changes on air.
class FailingReader final : public media::IMFReader {
 public:
  void OpenMediaFile(const std::string&, int) override {
    throw media::EngineError("Falha ao abrir");
  }
  void CloseMediaFile() override {}
  void QueryMediaDuration(double& s) override { s = 0; }
  void PullFrame(media::M_AV_PROPS&, double, int, int, media::IMFFramePtr& f,
                 const std::string&) override {
    f = nullptr;
  }
};

TEST(Cue, ErrorsOfTheEngineStepsAreLogged) {
  Rig rig(false);
  PlayoutEngineObjects o;
  o.playlist_reader = std::make_shared<FailingReader>();
  o.standby_reader = std::make_shared<FailingReader>();
  o.cue_reader = std::make_shared<FailingReader>();
  o.playlist_monitor = rig.playlist_monitor;
  o.camera_monitor = rig.camera_monitor;
  o.program_monitor = rig.program_monitor;
  o.stream_writer = rig.writer;
  rig.rt->SetEngineObjects(std::move(o));
  rig.AddItems({"/nonexistent.mp4"});
  rig.Cue(0);
  EXPECT_EQ(rig.rt->OnAirIndex(), -1);
  EXPECT_EQ(rig.Item(0).FStatus, "Pronto");
  const auto log = rig.Log();
  EXPECT_TRUE(std::any_of(log.begin(), log.end(), [](const std::string& line) {
    return line.find("Falha ao abrir") != std::string::npos;
  }));
  EXPECT_TRUE(rig.view.messages.empty());
}

// What a reader job says of each kind of file (the words go to the event log).
TEST(ReaderJobs, SayWhyAFileCannotPlay) {
  media::RegisterBuiltInEngineClasses();
  const Clips& c = TestClips();
  TempDir dir;
  const std::string sound = (dir / "sound.mp4").string();
  ASSERT_TRUE(Ffmpeg({"-f", "lavfi", "-i", "sine=frequency=440:duration=1", "-c:a", "aac", sound}));
  const struct {
    std::string path;
    bool ok;
    const char* failure;
  } cases[] = {
      {c.red, true, ""},
      {c.garbage(), false, "não é um arquivo de mídia"},
      {(dir / "gone.mp4").string(), false, "o arquivo não existe"},
      {sound, false, "sem fluxo de vídeo"},
  };
  auto reader = media::CreateEngineInterface<media::IMFReader>(media::CLSID_MFReader);
  for (const auto& k : cases) {
    ReaderJob job;
    job.reader = reader;
    job.path = k.path;
    job.ticket = 7;
    const ReaderJobResult r = RunReaderJob(job);
    EXPECT_EQ(r.ok, k.ok) << k.path;
    EXPECT_EQ(r.failure, k.failure) << k.path;
    EXPECT_EQ(r.ticket, 7u);
    EXPECT_EQ(r.frame != nullptr, k.ok) << k.path;
    if (k.ok) {
      EXPECT_EQ(ClipOf(Describe(r.frame)), 0);
    }
  }
}

// A real reader that counts the calls that wait for a file or a decoder (open, close, pull)
// made on the GUI thread.
class GuiThreadWatch final : public media::IMFReader {
 public:
  GuiThreadWatch()
      : inner_(media::CreateEngineInterface<media::IMFReader>(media::CLSID_MFReader)) {}
  void OpenMediaFile(const std::string& path, int flags) override {
    Note();
    inner_->OpenMediaFile(path, flags);
  }
  void CloseMediaFile() override {
    Note();
    inner_->CloseMediaFile();
  }
  void QueryMediaDuration(double& s) override { inner_->QueryMediaDuration(s); }
  std::string QueryOpenFailure() override { return inner_->QueryOpenFailure(); }
  void PullFrame(media::M_AV_PROPS& props, double position, int a, int b, media::IMFFramePtr& f,
                 const std::string& hints) override {
    Note();
    inner_->PullFrame(props, position, a, b, f, hints);
  }
  std::atomic<int> on_gui{0};
  std::atomic<int> calls{0};

 private:
  void Note() {
    ++calls;
    if (QThread::currentThread() == QCoreApplication::instance()->thread()) ++on_gui;
  }
  std::shared_ptr<media::IMFReader> inner_;
};

TEST(GuiThread, NeverOpensAFileNorWaitsForAFrame) {
  media::RegisterBuiltInEngineClasses();
  const Clips& c = TestClips();
  Rig rig;
  std::shared_ptr<GuiThreadWatch> readers[4] = {
      std::make_shared<GuiThreadWatch>(), std::make_shared<GuiThreadWatch>(),
      std::make_shared<GuiThreadWatch>(), std::make_shared<GuiThreadWatch>()};
  PlayoutEngineObjects o;
  o.playlist_reader = readers[0];
  o.standby_reader = readers[1];
  o.cue_reader = readers[2];
  o.probe_reader = readers[3];
  o.playlist_monitor = rig.playlist_monitor;
  o.camera_monitor = rig.camera_monitor;
  o.program_monitor = rig.program_monitor;
  o.camera_source = rig.rt->CameraSource();
  o.stream_writer = rig.writer;
  rig.rt->SetEngineObjects(std::move(o));
  rig.rt->StartPump(std::make_unique<FastClock>(4));
  rig.rt->swPlaylist();

  // Added and measured, cued by hand, played through a hand-over, a remote cue, edits around
  // the on-air item, removed all, loaded.
  for (const std::string& f : {c.red, c.green, c.blue}) {
    auto item = std::make_unique<TMidia>(f);
    item->FStatus = std::string(kStatusPronto);
    rig.rt->InsertItem(rig.rt->MediaList().Count(), std::move(item), /*measure=*/true);
  }
  rig.Cue(0);
  rig.rt->TogglePlay();
  ASSERT_TRUE(RunUntil([&] { return rig.rt->OnAirIndex() == 1; }, 10000ms));
  auto extra = std::make_unique<TMidia>(c.red);
  extra->FStatus = std::string(kStatusPronto);
  rig.rt->InsertItem(0, std::move(extra));
  ASSERT_TRUE(rig.rt->RemoveItem(3));
  CueOptions remote;
  remote.play = true;
  rig.rt->Cue(0, remote);
  ASSERT_TRUE(RunUntil([&] { return !rig.rt->CuePending() && rig.rt->IsPlaying(); }, 5000ms));
  rig.rt->ClearItems();
  rig.rt->LoadPlaylist([&](TMediaList& list) {
    auto item = std::make_unique<TMidia>(c.green);
    item->FStatus = std::string(kStatusPronto);
    list.Add(std::move(item));
  });
  rig.Cue(0);
  RunFor(100ms);
  rig.rt->StopPump();

  int calls = 0;
  for (const auto& r : readers) {
    EXPECT_EQ(r->on_gui.load(), 0);
    calls += r->calls.load();
  }
  EXPECT_GT(calls, 20);
}

TEST(Transport, PlayPauseResumeAndNothingCued) {
  Rig rig;
  rig.AddItems({TestClips().red});
  rig.rt->TogglePlay();  // nothing on air: the button does nothing
  EXPECT_TRUE(rig.view.messages.empty());
  EXPECT_FALSE(rig.rt->IsPlaying());

  rig.Cue(0);
  rig.rt->StartPump(std::make_unique<FastClock>(2));
  rig.rt->TogglePlay();
  EXPECT_EQ(rig.Item(0).FStatus, "Reproduzindo");
  EXPECT_TRUE(rig.rt->IsPlaying());
  EXPECT_EQ(rig.view.button, "Pause");
  EXPECT_TRUE(rig.view.timer_enabled);
  EXPECT_EQ(rig.rt->Pump()->NumFrames.load(), -1);
  ASSERT_TRUE(RunUntil([&] { return rig.playlist_monitor->Count() > 10; }, 5000ms));

  rig.rt->TogglePlay();
  EXPECT_EQ(rig.Item(0).FStatus, "Pausado");
  EXPECT_FALSE(rig.rt->IsPlaying());
  EXPECT_FALSE(rig.view.timer_enabled);
  EXPECT_EQ(rig.view.button, "Play");
  RunFor(100ms);
  const auto before = rig.playlist_monitor->Records();
  RunFor(100ms);
  EXPECT_EQ(rig.playlist_monitor->Count(), before.size());  // no pulls while paused

  rig.rt->TogglePlay();  // resumes from the next frame
  ASSERT_TRUE(RunUntil([&] { return rig.playlist_monitor->Count() > before.size(); }, 2000ms));
  const auto after = rig.playlist_monitor->Records();
  EXPECT_EQ(FrameIndex(after[before.size()]), FrameIndex(before.back()) + 1);
}

TEST(Transport, StepThenPauseModeThenPlay) {
  Rig rig;
  rig.AddItems({TestClips().red});
  rig.Cue(0);
  rig.rt->StartPump(std::make_unique<FastClock>(2));
  rig.rt->TogglePlay();
  ASSERT_TRUE(RunUntil([&] { return rig.playlist_monitor->Count() > 5; }, 5000ms));

  rig.rt->StepFrame();
  EXPECT_EQ(rig.view.button, "Play");
  // The step's pass sets the paused mode, then asks for the frame three ahead.
  ASSERT_TRUE(RunUntil(
      [&] {
        return rig.rt->PgmState().m_state.load() == eST_Pause &&
               rig.rt->PgmState().m_dblFrameRequest.load() == -3.0;
      },
      2000ms));
  EXPECT_TRUE(rig.rt->IsPlaying());
  // Paused mode: the same frame again and again.
  RunFor(50ms);
  const size_t n = rig.playlist_monitor->Count();
  RunFor(100ms);
  const auto paused = rig.playlist_monitor->Records();
  ASSERT_GT(paused.size(), n);
  for (size_t i = n; i < paused.size(); ++i) EXPECT_EQ(paused[i].t, paused[n - 1].t);

  rig.rt->TogglePlay();  // leaves the paused mode only
  EXPECT_EQ(rig.rt->PgmState().m_state.load(), eST_PlayFwd);
  EXPECT_EQ(rig.view.button, "Pause");
  EXPECT_EQ(rig.Item(0).FStatus, "Reproduzindo");
  ASSERT_TRUE(
      RunUntil([&] { return rig.rt->PgmState().m_dblFrameRequest.load() == -1.0; }, 2000ms));
}

TEST(Transport, StepStopPlayPlay) {
  Rig rig;
  rig.AddItems({TestClips().red});
  rig.Cue(0);
  rig.rt->StartPump(std::make_unique<FastClock>(2));
  rig.rt->TogglePlay();
  ASSERT_TRUE(RunUntil([&] { return rig.playlist_monitor->Count() > 5; }, 5000ms));
  rig.rt->StepFrame();
  ASSERT_TRUE(RunUntil([&] { return rig.rt->PgmState().m_state.load() == eST_Pause; }, 2000ms));

  rig.rt->Stop();  // stop
  EXPECT_EQ(rig.Item(0).FStatus, "Preparado");
  EXPECT_EQ(rig.view.cells[0], "Preparado");
  EXPECT_FALSE(rig.rt->IsPlaying());
  EXPECT_EQ(rig.rt->PgmState().m_dblFrameRequest.load(), 0.0);

  rig.rt->TogglePlay();  // first Play only leaves the paused mode
  EXPECT_EQ(rig.view.button, "Pause");
  EXPECT_EQ(rig.Item(0).FStatus, "Preparado");
  EXPECT_FALSE(rig.rt->IsPlaying());

  // Let a pass that began before the stop finish: it may already show the rewound frame 0.
  const size_t passes = rig.camera_monitor->Count();
  ASSERT_TRUE(RunUntil([&] { return rig.camera_monitor->Count() > passes + 2; }, 2000ms));
  const size_t n = rig.playlist_monitor->Count();
  ASSERT_GT(n, 0u);
  rig.rt->TogglePlay();  // the second starts playback, from position 0
  EXPECT_TRUE(rig.rt->IsPlaying());
  EXPECT_EQ(rig.Item(0).FStatus, "Reproduzindo");
  ASSERT_TRUE(RunUntil([&] { return rig.playlist_monitor->Count() > n + 2; }, 2000ms));
  const auto r = rig.playlist_monitor->Records();
  if (FrameIndex(r[n - 1]) == 0) {  // frame 0 already shown while stopped: go on from there
    EXPECT_EQ(FrameIndex(r[n]), 1);
    EXPECT_EQ(FrameIndex(r[n + 1]), 2);
  } else {
    EXPECT_EQ(FrameIndex(r[n]), 0);
    EXPECT_EQ(FrameIndex(r[n + 1]), 1);
  }
}

TEST(Transport, SeekBarAndRewind) {
  Rig rig;
  rig.AddItems({TestClips().long60()});
  rig.Cue(0);
  rig.rt->TogglePlay();  // no pump: only the state is checked
  ASSERT_NEAR(rig.rt->PgmState().m_dblDuration.load(), 60.0, 0.1);
  rig.rt->SeekBarMoved(50);
  EXPECT_DOUBLE_EQ(rig.rt->PgmState().m_dblFrameRequest.load(),
                   0.5 * rig.rt->PgmState().m_dblDuration.load());
  rig.rt->Rewind();
  EXPECT_EQ(rig.rt->PgmState().m_dblFrameRequest.load(), 0.0);

  // Code moving the bar runs the handler only when the value changes.
  rig.rt->SeekBarMoved(25);
  rig.rt->Rewind();
  rig.rt->SetSeekBarPosition(25);
  EXPECT_EQ(rig.rt->PgmState().m_dblFrameRequest.load(), 0.0);
  rig.rt->SetSeekBarPosition(0);
  EXPECT_EQ(rig.rt->PgmState().m_dblFrameRequest.load(), 0.0);
  EXPECT_EQ(rig.view.seek_bar_shown, 0);

  // Play resets a moved bar, which asks for position 0.
  rig.rt->SeekBarMoved(50);
  rig.rt->TogglePlay();  // pauses the playing item
  EXPECT_EQ(rig.rt->PgmState().m_dblFrameRequest.load(), 0.0);
  EXPECT_EQ(rig.Item(0).FStatus, "Pausado");
}

TEST(Transport, StopWithNothingOnAirRaisesAfterRewindingAndResettingTheButton) {
  Rig rig(false);
  rig.view.button = "Pause";
  rig.rt->SeekBarMoved(50);
  try {
    rig.rt->Stop();
    FAIL() << "no error";
  } catch (const std::exception& e) {
    EXPECT_STREQ(e.what(), "Argument out of range");
  }
  EXPECT_EQ(rig.rt->PgmState().m_dblFrameRequest.load(), 0.0);
  EXPECT_FALSE(rig.rt->IsPlaying());
  EXPECT_EQ(rig.view.seek_bar_shown, 0);
  EXPECT_EQ(rig.view.button, "Play");
}

}  // namespace
}  // namespace vexto::test
