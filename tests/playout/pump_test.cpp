// The frame pump's own behaviour: idle passes, its end, errors, camera replacement, real-time
// pacing and a stress run against the GUI thread.
#include <cstdlib>
#include <random>
#include <stdexcept>
#include <thread>
#include <utility>

#include <gtest/gtest.h>

#include "engine/media/core/class_ids.h"
#include "engine/media/core/factory.h"
#include "playlist/media_list.h"
#include "playout/pump_port.h"
#include "tests/playout/playback_fixture.h"

namespace vexto::test {
namespace {

using namespace std::chrono_literals;

// A reader that gives frames base + first, base + first + 1, ... base + last (the last flagged
// as the end of its media, then repeated without the flag), each with a little sound.
class ScriptedReader final : public media::IMFReader {
 public:
  ScriptedReader(int64_t base, int first, int last) : base_(base), next_(first), last_(last) {}
  void OpenMediaFile(const std::string&, int) override {}
  void CloseMediaFile() override {}
  void QueryMediaDuration(double& s) override { s = 0; }
  void PullFrame(media::M_AV_PROPS&, double, int, int, media::IMFFramePtr& f,
                 const std::string&) override {
    ++pulls;
    media::M_TIME t;
    t.rtStartTime = base_ + std::min(next_, last_);
    if (next_ == last_) t.eFFlags = media::eMFF_EndOfMedia;
    ++next_;
    f = media::IMFFrame::Make(nullptr, std::vector<int16_t>(4, 1000), t);
  }
  std::atomic<int> pulls{0};

 private:
  int64_t base_;
  int next_;
  int last_;
};

media::IMFFramePtr FrameAt(int64_t t) {
  media::M_TIME time;
  time.rtStartTime = t;
  return media::IMFFrame::Make(nullptr, std::vector<int16_t>(4, 1000), time);
}

// The runtime as the pump sees it, scripted: one item on air in epoch 1 with its first frame
// waiting; the end of its media is decided when the test says so, handing over to a second
// item (epoch 2) whose first frame the decision leaves.
class ScriptedPort final : public IPumpPort {
 public:
  PumpFixtures Fixtures() override {
    PumpFixtures f;
    f.playlist_monitor = playlist;
    f.instruments = &instruments;
    f.state = &state;
    f.program_time = &time;
    return f;
  }
  bool PumpRunning() const override { return running.load(); }
  bool IsStreaming() const override { return false; }
  eInput Source() const override { return eInput::ePlaylist; }
  PassTake BeginPass(uint64_t held_epoch) override {
    std::lock_guard l(mutex);
    held.push_back(held_epoch);
    PassTake take;
    take.on_air = OnAir(held_epoch != epoch);
    return take;
  }
  std::optional<OnAirTake> DecideEndOfMedia(uint64_t e, bool take_first_frame) override {
    std::lock_guard l(mutex);
    decisions.emplace_back(e, take_first_frame);
    if (!decide) return std::nullopt;
    decide = false;
    ++epoch;
    reader = next_reader;
    first = FrameAt(200);
    return OnAir(take_first_frame);
  }
  void Log(const std::string&) const override {}

  OnAirTake OnAir(bool take_first_frame) {
    OnAirTake take;
    take.reader = reader;
    take.epoch = epoch;
    take.playing = true;
    if (take_first_frame) take.first_frame = std::exchange(first, nullptr);
    return take;
  }

  std::shared_ptr<RecordingMonitor> playlist = std::make_shared<RecordingMonitor>();
  TProgramInstruments instruments{[](const std::string&) {}};
  TState state{eST_PlayFwd, -1.0, 0.0, 1.0, "", true};
  PublishedTime time;
  std::atomic<bool> running{true};
  std::shared_ptr<ScriptedReader> next_reader = std::make_shared<ScriptedReader>(200, 1, 9);

  std::mutex mutex;  // the runtime's state lock
  std::shared_ptr<media::IMFReader> reader = std::make_shared<ScriptedReader>(100, 1, 2);
  uint64_t epoch = 1;
  media::IMFFramePtr first = FrameAt(100);
  bool decide = false;
  std::vector<uint64_t> held;                        // BeginPass's argument, pass by pass
  std::vector<std::pair<uint64_t, bool>> decisions;  // DecideEndOfMedia's arguments
};

// What a pass asks of the runtime: one take of its state, a decision only at the end of a media
// (while it holds the last frame, on every pass), and the first frame the decision leaves shown
// on the same pass.
TEST(Pump, OneTakeOfTheRuntimesStatePerPassAndADecisionOnlyAtTheEndOfAMedia) {
  ScriptedPort port;
  auto manual = std::make_unique<ManualClock>();
  ManualClock* clock = manual.get();
  TAVThread pump(port, std::move(manual));
  // Waits until `passes` passes have run; the first runs at once, each further one when allowed.
  const auto passed = [&](int64_t passes) {
    const auto end = std::chrono::steady_clock::now() + 5s * SlowFactor();
    while (pump.Stats().passes < passes && std::chrono::steady_clock::now() < end) {
      std::this_thread::sleep_for(1ms);
    }
    ASSERT_EQ(pump.Stats().passes, passes);
  };
  passed(1);  // the first frame
  clock->Allow(3);
  passed(4);  // two pulls (the second ends the media), then one held pass
  {
    std::lock_guard l(port.mutex);
    port.decide = true;
  }
  clock->Allow(2);
  passed(6);  // the decision and the next item's first frame, then its next frame
  port.running = false;
  clock->Release();
  pump.WaitFor();

  std::vector<std::pair<int64_t, bool>> shown;  // time, end-of-media flag
  for (const PushRecord& r : port.playlist->Records()) {
    shown.emplace_back(r.t, (r.flags & media::eMFF_EndOfMedia) != 0);
  }
  const std::vector<std::pair<int64_t, bool>> expected = {{100, false}, {101, false}, {102, true},
                                                          {102, false}, {200, false}, {201, false}};
  EXPECT_EQ(shown, expected);
  EXPECT_EQ(port.held, (std::vector<uint64_t>{0, 0, 0, 1, 1, 0}));
  EXPECT_EQ(port.decisions,
            (std::vector<std::pair<uint64_t, bool>>{{1, false}, {1, true}, {1, true}}));
  EXPECT_EQ(port.next_reader->pulls.load(), 1);
  EXPECT_EQ(pump.Stats().errors, 0);
}

TEST(Pump, IdleShowsTheCameraAndLogsItsEndOnce) {
  Rig rig;
  rig.rt->StartPump(std::make_unique<FastClock>(4));
  ASSERT_TRUE(RunUntil([&] { return rig.camera_monitor->Count() > 20; }, 5000ms));
  rig.rt->swPlaylist();  // nothing playing: the program gets nil frames
  const size_t n = rig.program_monitor->Count();
  ASSERT_TRUE(RunUntil([&] { return rig.program_monitor->Count() > n + 5; }, 2000ms));
  rig.rt->StopPump();
  const auto cam = rig.camera_monitor->Records();
  const auto pgm = rig.program_monitor->Records();
  EXPECT_FALSE(cam.back().nil);
  EXPECT_EQ(pgm.front().width, cam.front().width);  // eLive at start: the camera
  EXPECT_TRUE(pgm.back().nil);
  EXPECT_EQ(pgm.back().a, -1);
  EXPECT_EQ(rig.playlist_monitor->Count(), 0u);
  const auto log = rig.Log();
  EXPECT_EQ(std::count(log.begin(), log.end(), "AVThread Finalizado"), 1);
  rig.rt->StopPump();
  const auto again = rig.Log();
  EXPECT_EQ(std::count(again.begin(), again.end(), "AVThread Finalizado"), 1);
}

// The close stops the pump first and joins it last; what it logs in between (the playlist kept,
// the stream stopped) comes before the pump's line even when the loop ended long before.
TEST(Pump, ItsEndIsTheLastLineOfAClose) {
  Rig rig(false);
  rig.rt->StartPump(std::make_unique<UnpacedProgramClock>());
  ASSERT_TRUE(RunUntil([&] { return rig.rt->Pump()->Stats().passes > 10; }, 5000ms));
  rig.rt->RequestPumpStop();
  // The loop has ended once its pass count stays put.
  int64_t passes = -1;
  ASSERT_TRUE(RunUntil(
      [&] {
        const int64_t now = rig.rt->Pump()->Stats().passes;
        std::this_thread::sleep_for(50ms);
        return std::exchange(passes, now) == now;
      },
      5000ms));
  rig.rt->Log("a line of the close");
  rig.rt->StopPump();
  const auto log = rig.Log();
  ASSERT_GE(log.size(), 2u);
  EXPECT_EQ(log[log.size() - 2], "a line of the close");
  EXPECT_EQ(log.back(), "AVThread Finalizado");
}

// While the program goes out (the stream flag: streamed or recorded) the black and silence
// alarms watch whatever it carries, a cued or stopped item on the playlist program included;
// without it they watch the playlist only while an item plays.
TEST(Pump, WhileTheProgramGoesOutTheAlarmsWatchWhateverItCarries) {
  const struct {
    const char* name;
    bool stopped;  // played a little, then stopped (else only cued)
    bool streaming;
    bool alarms;
  } cases[] = {
      {"a cued item, streaming", false, true, true},
      {"an item stopped on air, streaming", true, true, true},
      {"a cued item, not streaming", false, false, false},
      {"an item stopped on air, not streaming", true, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Rig rig(false);
    AlarmSettings alarms;
    alarms.silenceSeconds = 1.0;
    alarms.blackSeconds = 1.0;
    rig.rt->Instruments().Configure(alarms);
    rig.AddItems({TestClips().long60()});
    rig.rt->swPlaylist();
    rig.StartManualPump();
    rig.Cue(0);
    if (c.stopped) {
      rig.rt->TogglePlay();
      rig.Tick(5);
      rig.rt->Stop();
    }
    rig.rt->StreamingFlag() = c.streaming;
    rig.Tick(45);  // 1.5 s of program: a nil program frame on every pass, black and silent
    const InstrumentsReading r = rig.rt->Instruments().Read();
    EXPECT_EQ(r.black, c.alarms);
    EXPECT_EQ(r.silence, c.alarms);
    const auto log = rig.Log();
    EXPECT_EQ(std::count(log.begin(), log.end(), kAlarmBlackText), c.alarms ? 1 : 0);
    EXPECT_EQ(std::count(log.begin(), log.end(), kAlarmSilenceText), c.alarms ? 1 : 0);
    if (c.streaming) {
      // The stream stops: nothing goes out, the alarms end.
      rig.rt->StreamingFlag() = false;
      rig.Tick(2);
      EXPECT_FALSE(rig.rt->Instruments().Read().black);
      const auto after = rig.Log();
      EXPECT_EQ(std::count(after.begin(), after.end(), kAlarmBlackEndText), 1);
    }
  }
}

TEST(Pump, StreamsTheProgramOnlyWhileStreaming) {
  Rig rig;
  rig.rt->StartPump(std::make_unique<FastClock>(4));
  RunFor(100ms);
  EXPECT_EQ(rig.writer->Count(), 0u);
  rig.rt->StreamingFlag() = true;
  ASSERT_TRUE(RunUntil([&] { return rig.writer->Count() > 5; }, 2000ms));
  EXPECT_FALSE(rig.writer->Records().back().nil);
}

// A camera whose pulls fail now and then.
class FlakyCamera final : public media::IMFLive {
 public:
  void PullFrame(media::M_AV_PROPS&, double, int, int, media::IMFFramePtr& f,
                 const std::string&) override {
    f = nullptr;
    if (++pulls % 3 == 0) throw media::EngineError("Falha na câmera");
  }
  void CountCaptureDevices(int, int& n) override { n = 0; }
  void GetCaptureDeviceName(int, int, std::string&, int&) override {}
  void ChooseCaptureDevice(int, int, int) override {}
  void CountPropertyChoices(const std::string&, int& n) override { n = 0; }
  void GetPropertyChoice(const std::string&, int, std::string&, std::string&) override {}
  void ChoosePropertyChoice(const std::string&, int) override {}
  void CountVideoFormats(int, int& n) override { n = 0; }
  void GetVideoFormat(int, int, media::M_VID_PROPS&, std::string&) override {}
  void ApplyVideoFormat(int, const media::M_VID_PROPS&) override {}
  void GetCurrentVideoFormat(int, media::M_VID_PROPS&, int&, std::string&) override {}
  std::atomic<int> pulls{0};
};

TEST(Pump, AnErrorInAPassIsLoggedAndThePumpGoesOn) {
  Rig rig(false);
  auto camera = std::make_shared<FlakyCamera>();
  rig.rt->ReplaceCameraSource(camera);
  rig.rt->StartPump(std::make_unique<UnpacedProgramClock>());
  ASSERT_TRUE(RunUntil([&] { return camera->pulls.load() > 30; }, 5000ms));
  rig.rt->StopPump();
  const PumpStats s = rig.rt->Pump()->Stats();
  EXPECT_GE(s.errors, 9);
  EXPECT_GT(s.passes, s.errors);
  const auto log = rig.Log();
  // Each failing pass follows good ones here, so each is logged, with the thread's name.
  EXPECT_GE(std::count(log.begin(), log.end(), "AVThread: Falha na câmera"), 9);
  EXPECT_EQ(log.back(), "AVThread Finalizado");
}

// A camera that fails on every pull.
class BrokenCamera final : public media::IMFLive {
 public:
  void PullFrame(media::M_AV_PROPS&, double, int, int, media::IMFFramePtr& f,
                 const std::string&) override {
    f = nullptr;
    ++pulls;
    throw std::runtime_error("sem sinal");
  }
  void CountCaptureDevices(int, int& n) override { n = 0; }
  void GetCaptureDeviceName(int, int, std::string&, int&) override {}
  void ChooseCaptureDevice(int, int, int) override {}
  void CountPropertyChoices(const std::string&, int& n) override { n = 0; }
  void GetPropertyChoice(const std::string&, int, std::string&, std::string&) override {}
  void ChoosePropertyChoice(const std::string&, int) override {}
  void CountVideoFormats(int, int& n) override { n = 0; }
  void GetVideoFormat(int, int, media::M_VID_PROPS&, std::string&) override {}
  void ApplyVideoFormat(int, const media::M_VID_PROPS&) override {}
  void GetCurrentVideoFormat(int, media::M_VID_PROPS&, int&, std::string&) override {}
  std::atomic<int> pulls{0};
};

TEST(Pump, ARunOfTheSameErrorIsLoggedOnceAndThePumpKeepsGoing) {
  Rig rig(false);
  auto camera = std::make_shared<BrokenCamera>();
  rig.rt->ReplaceCameraSource(camera);
  rig.rt->StartPump(std::make_unique<UnpacedProgramClock>());
  ASSERT_TRUE(RunUntil([&] { return camera->pulls.load() > 200; }, 5000ms));
  rig.rt->StopPump();
  const auto log = rig.Log();
  EXPECT_EQ(std::count(log.begin(), log.end(), "AVThread: sem sinal"), 1);
  EXPECT_GT(rig.rt->Pump()->Stats().errors, 200);
  EXPECT_EQ(log.back(), "AVThread Finalizado");
}

TEST(Pump, CameraSourceReplacedWhileThePumpRuns) {
  Rig rig;
  rig.rt->StartPump(std::make_unique<UnpacedProgramClock>());
  for (int i = 0; i < 20; ++i) {
    auto camera = media::CreateEngineInterface<media::IMFLive>(media::CLSID_MFLive);
    int n = 0;
    camera->CountCaptureDevices(media::kCaptureVideo, n);
    camera->ChooseCaptureDevice(media::kCaptureVideo, n - 1, 0);
    rig.rt->ReplaceCameraSource(camera);
    RunFor(10ms);
  }
  rig.rt->ReplaceCameraSource(nullptr);
  const size_t n = rig.camera_monitor->Count();
  ASSERT_TRUE(RunUntil([&] { return rig.camera_monitor->Count() > n + 3; }, 2000ms));
  EXPECT_TRUE(rig.camera_monitor->Records().back().nil);
  EXPECT_EQ(rig.rt->Pump()->Stats().errors, 0);
}

// Time that passes only when the pump sleeps: each wait moves it to its deadline at once (with
// a millisecond of real sleep, so the pump does not spin). The pump is paced exactly as on the
// real clock, whatever the machine's load.
class SimulatedTime final : public ITimeSource {
 public:
  explicit SimulatedTime(std::atomic<int64_t>& now) : now_(now) {}
  int64_t NowNs() override { return now_.load(); }
  void SleepUntilNs(int64_t deadline_ns) override {
    if (deadline_ns > now_.load()) now_.store(deadline_ns);
    std::this_thread::sleep_for(1ms);
  }

 private:
  std::atomic<int64_t>& now_;
};

TEST(Pump, PacesAtTheProgramRateAndTheClockFollowsTheItem) {
  Rig rig;
  rig.AddItems({TestClips().red});
  rig.Cue(0);
  rig.rt->swPlaylist();
  std::atomic<int64_t> now{0};
  rig.rt->StartPump(std::make_unique<RealTimeProgramClock>(std::make_unique<SimulatedTime>(now)));
  rig.rt->TogglePlay();
  const int64_t t0 = now.load();
  const int64_t p0 = rig.rt->Pump()->Stats().passes;
  // One second of program time.
  ASSERT_TRUE(RunUntil([&] { return now.load() - t0 >= 1000000000; }, 20000ms));
  const double passes = static_cast<double>(rig.rt->Pump()->Stats().passes - p0);
  const double seconds = static_cast<double>(now.load() - t0) / 1e9;
  rig.rt->TogglePlay();  // paused: the clock stands where the last frame put it
  const double paused_s = static_cast<double>(now.load() - t0) / 1e9;
  EXPECT_NEAR(passes / seconds, 29.97, 1.0);
  EXPECT_EQ(rig.rt->Pump()->Stats().late_passes, 0);
  // The clock follows the item: it stands where the item's last aired picture is (the bar
  // counts whole tenths), never ahead of the program's time. The reader runs on real time
  // while this clock does not, so a loaded machine may air fewer of the item's pictures.
  RunFor(100ms);
  rig.rt->UpdateClock();
  const auto aired = rig.playlist_monitor->Records();
  const auto last = std::find_if(aired.rbegin(), aired.rend(), [](auto& r) { return !r.nil; });
  ASSERT_NE(last, aired.rend());
  const double item_s = static_cast<double>(last->t) / 1e7;
  EXPECT_GT(item_s, 0.1);
  EXPECT_LE(item_s, paused_s + 0.05);
  EXPECT_NEAR(rig.view.progress_position / 10.0, item_s, 0.15);
}

TEST(Pump, StressGuiCommandsAgainstAnUnpacedPump) {
  int seconds = 8;
  if (const char* env = std::getenv("VEXTO_PLAYBACK_STRESS_SECONDS")) seconds = std::atoi(env);
  const Clips& c = TestClips();
  Rig rig;
  rig.AddItems({c.red, c.green, c.blue, c.red});
  rig.rt->StartPump(std::make_unique<UnpacedProgramClock>());
  std::mt19937 rng(12345);
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  int commands = 0;
  while (std::chrono::steady_clock::now() < end) {
    TPlaybackRuntime& rt = *rig.rt;
    const int count = rt.MediaList().Count();
    const int row = static_cast<int>(rng() % static_cast<unsigned>(count));
    try {
      switch (rng() % 12) {
        case 0:
          rig.Cue(row);
          break;
        case 1:
        case 2:
          rt.TogglePlay();
          break;
        case 3:
          if (rt.OnAirIndex() >= 0) {
            // Stop first applies what the pump decided meanwhile; when that was the end of the
            // last item, nothing is on air any more and Stop raises as it does with nothing on
            // air.
            try {
              rt.Stop();
            } catch (const EListError&) {
              EXPECT_LT(rt.OnAirIndex(), 0);
            }
          }
          break;
        case 4:
          rt.StepFrame();
          break;
        case 5:
          rt.SeekBarMoved(static_cast<int>(rng() % 101));
          break;
        case 6:
          rt.SetItemLoop(row, !rig.Item(row).FLoop);
          break;
        case 7:
          rt.SetItemPause(row, !rig.Item(row).FPause);
          break;
        case 8:
          if (rng() % 2) {
            rt.swLive();
          } else {
            rt.swPlaylist();
          }
          break;
        case 9:
          rt.StreamingFlag() = !rt.IsStreaming();
          break;
        case 10: {
          // Inserts and removals anywhere, above the on-air row included.
          const char* files[] = {c.red.c_str(), c.green.c_str(), c.blue.c_str()};
          if (count < 4 || (count < 8 && rng() % 2)) {
            auto item = std::make_unique<TMidia>(files[rng() % 3]);
            item->FStatus = std::string(kStatusPronto);
            rt.InsertItem(static_cast<int>(rng() % static_cast<unsigned>(count + 1)),
                          std::move(item));
          } else {
            rt.RemoveItem(row);
          }
          break;
        }
        default:
          rt.ToggleElapsed();
          break;
      }
    } catch (const std::exception& e) {
      ADD_FAILURE() << e.what();
    }
    ++commands;
    RunFor(std::chrono::milliseconds(rng() % 15));
  }
  RunFor(100ms);
  // Only the on-air item may read anything but "Pronto".
  const int on_air = rig.rt->OnAirIndex();
  for (int i = 0; i < rig.rt->MediaList().Count(); ++i) {
    if (i != on_air) {
      EXPECT_EQ(rig.Item(i).FStatus, "Pronto") << "item " << i;
    }
  }
  const int64_t passes = rig.rt->Pump()->Stats().passes;
  RunFor(50ms);
  EXPECT_GT(rig.rt->Pump()->Stats().passes, passes);  // still pumping
  EXPECT_EQ(rig.rt->Pump()->Stats().errors, 0);
  EXPECT_GT(commands, 100);
}

}  // namespace
}  // namespace vexto::test
