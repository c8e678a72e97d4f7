// Several destinations from one encode and the safety recording, against real peers on
// loopback: two nginx servers (one killed mid-stream, one frozen), an SRT listener (the ffmpeg
// tool), a destination that accepts and never reads, a full disk (/dev/full), and a recording
// killed with SIGKILL and read back.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "engine/media/core/interfaces.h"
#include "engine/media/writer/stream_writer.h"
#include "tests/support/child_process.h"
#include "tests/support/nginx_rtmp.h"
#include "tests/support/test_support.h"
#include "tests/support/throttled_proxy.h"
#include "tests/writer/program_pump.h"
#include "tests/writer/writer_test_helpers.h"

extern "C" {
#include <libavutil/log.h>
}

namespace vexto::media {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using test::LogLines;
using test::Pump;
using test::WaitFor;

const int kQuietLibraries = (av_log_set_level(AV_LOG_FATAL), 0);

struct Writer {
  EngineObjectPtr object = MakeStreamWriter();
  std::shared_ptr<IMFWriter> w = std::dynamic_pointer_cast<IMFWriter>(object);
  std::shared_ptr<IMFStreamOutputs> out = std::dynamic_pointer_cast<IMFStreamOutputs>(object);

  std::string Config(const std::string& size = "640x360") {
    IMFPropertySetPtr props;
    w->ChooseOutputChoice(kChoiceFormat, 0, props);  // RTMP Streaming: H.264, AAC
    props->SetPropertyValue("size", size);
    std::string text, config;
    w->ReadStreamConfig(text, config);
    return config;
  }
  WriterStatus Of(size_t i) const {
    const auto all = out->GetDestinationStatus();
    return i < all.size() ? all[i].status : WriterStatus{};
  }
};

// The md5 of every video packet of a file, in order (the ffmpeg tool, no decoding).
std::vector<std::string> VideoPacketHashes(const std::filesystem::path& file) {
  const test::CommandResult r =
      test::RunCommand({"ffmpeg", "-nostdin", "-v", "error", "-i", file.string(), "-map", "0:v",
                        "-c", "copy", "-f", "framemd5", "-"});
  std::vector<std::string> out;
  std::istringstream lines(r.output);
  for (std::string line; std::getline(lines, line);) {
    if (line.empty() || line[0] == '#') continue;
    out.push_back(line.substr(line.rfind(',') + 1));
  }
  return out;
}

// Video packet times of a file, in seconds.
std::vector<double> VideoTimes(const std::filesystem::path& file) {
  const test::CommandResult r =
      test::RunCommand({"ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries",
                        "packet=pts_time", "-of", "csv=p=0", file.string()});
  std::vector<double> out;
  std::istringstream lines(r.output);
  for (std::string line; std::getline(lines, line);) {
    if (!line.empty()) out.push_back(std::atof(line.c_str()));
  }
  return out;
}

double LargestStep(const std::vector<double>& t) {
  double largest = 0;
  for (size_t i = 1; i < t.size(); ++i) largest = std::max(largest, t[i] - t[i - 1]);
  return largest;
}

// True when `part` appears in `whole` as one unbroken run.
bool IsRunOf(const std::vector<std::string>& part, const std::vector<std::string>& whole) {
  if (part.empty()) return false;
  return std::search(whole.begin(), whole.end(), part.begin(), part.end()) != whole.end();
}

// A timeline on the grid of frame slots (30000/1001 per second) from slot 0.
struct FrameSlots {
  int64_t last = -1;      // the slot of the last packet
  int64_t missing = 0;    // slots up to the last one without a packet
  int64_t misplaced = 0;  // packets more than 2 ms off their slot, or sharing one
};
FrameSlots SlotsOf(const std::vector<double>& times) {
  constexpr double kPeriod = 1001.0 / 30000.0;
  FrameSlots s;
  for (const double t : times) {
    const int64_t slot = std::llround(t / kPeriod);
    if (std::abs(t - static_cast<double>(slot) * kPeriod) > 0.002 || slot <= s.last) {
      ++s.misplaced;
    }
    s.last = std::max(s.last, slot);
  }
  s.missing = s.last + 1 - static_cast<int64_t>(times.size());
  return s;
}

int Count(const std::vector<std::string>& lines, const std::string& text) {
  return static_cast<int>(std::count_if(lines.begin(), lines.end(), [&](const std::string& l) {
    return l.find(text) != std::string::npos;
  }));
}

TEST(WriterDestinations, TwoServersGetTheSameFramesAndLosingOneLeavesTheOtherWhole) {
  test::NginxRtmp first;
  test::NginxRtmp second;
  ASSERT_TRUE(first.running() && second.running());
  Writer w;
  LogLines log;
  w.w->SetWriterLogger(log.Hook());
  w.out->StartStreamOutputs(
      {{"Principal", first.ServerUrl() + "/show"}, {"Backup", second.ServerUrl() + "/show"}}, 1,
      w.Config());
  ASSERT_TRUE(WaitFor([&] { return w.Of(0).state == eWriterState::Live; }, 5s));
  ASSERT_TRUE(WaitFor([&] { return w.Of(1).state == eWriterState::Live; }, 5s));
  Pump pump(*w.w);
  ASSERT_TRUE(WaitFor([&] { return pump.pushed() >= 150; }, 20s));
  const auto killed_at = Clock::now();
  second.Kill();
  ASSERT_TRUE(WaitFor([&] { return w.Of(1).state == eWriterState::Retrying; }, 8s));
  EXPECT_EQ(w.Of(0).state, eWriterState::Live);
  ASSERT_TRUE(WaitFor([&] { return pump.pushed() >= 300; }, 20s));
  ASSERT_TRUE(second.Restart());
  ASSERT_TRUE(WaitFor([&] { return w.Of(1).state == eWriterState::Live; }, 12s));
  const double outage_seen = std::chrono::duration<double>(Clock::now() - killed_at).count();
  const int64_t back_at = pump.pushed();
  ASSERT_TRUE(WaitFor([&] { return pump.pushed() >= back_at + 150; }, 20s));
  pump.Stop();
  EXPECT_LT(pump.median(), 1ms);
  EXPECT_LT(pump.longest(), 1s);
  w.w->StopStreamOutput(0);
  std::this_thread::sleep_for(500ms);  // nginx closes the recordings when the publisher leaves
  const WriterStatus main_status = w.Of(0);  // the run's counts

  // The destination that stayed up holds every frame sent. Its own queue dropped none; frames
  // the shared encode dropped (it fell behind) are gaps of whole frames in its timeline, as
  // many as it dropped, and nothing else is missing.
  const std::vector<double> times = VideoTimes(first.Recording("show"));
  ASSERT_FALSE(times.empty());
  EXPECT_EQ(static_cast<int64_t>(times.size()), main_status.frames_sent);
  EXPECT_EQ(main_status.frames_dropped, main_status.frames_dropped_by_encode)
      << "the healthy destination's own queue dropped frames";
  const FrameSlots slots = SlotsOf(times);
  EXPECT_EQ(slots.misplaced, 0) << "packets off the frame grid";
  EXPECT_EQ(slots.missing + (pump.pushed() - 1 - slots.last), main_status.frames_dropped_by_encode)
      << slots.missing << " missing inside, last slot " << slots.last << " of " << pump.pushed();
  std::printf("healthy destination: %lld frames, %lld dropped by the encode\n",
              static_cast<long long>(main_status.frames_sent),
              static_cast<long long>(main_status.frames_dropped_by_encode));
  // The one that came back holds the same frames, from one encode: its packets are an
  // unbroken run of the other's.
  const std::vector<std::string> whole = VideoPacketHashes(first.Recording("show"));
  const std::vector<std::string> resumed = VideoPacketHashes(second.Recording("show"));
  EXPECT_GE(resumed.size(), 120u);
  EXPECT_TRUE(IsRunOf(resumed, whole)) << resumed.size() << " of " << whole.size();

  const std::vector<std::string> lines = log.Get();
  for (const auto& l : lines) std::printf("log: %s\n", l.c_str());
  EXPECT_EQ(Count(lines, "Streaming (Backup): conexão perdida"), 1);
  EXPECT_EQ(Count(lines, "Streaming (Backup): conectado de novo"), 1);
  EXPECT_EQ(Count(lines, "fora do ar"), 1);
  EXPECT_EQ(Count(lines, "Principal"), 0);
  // The outage the log gives runs from the loss being noticed to the reconnection: about what
  // the test saw from the kill to "Live" again.
  const double logged = test::LoggedOutageSeconds(lines);
  EXPECT_GT(logged, outage_seen - 2.0) << "seen " << outage_seen << " s";
  EXPECT_LE(logged, outage_seen + 0.2) << "seen " << outage_seen << " s";
}

// A server that stops reading (frozen with SIGSTOP: its connections stay open and its kernel
// still takes data into a closing window) reads stalled within seconds while the other one and
// the encode go on; thawed, it comes back, and its logged outage is the real one.
TEST(WriterDestinations, AFrozenServerIsStalledWithinSecondsAndItsOutageIsTheRealOne) {
  test::NginxRtmp healthy;
  test::NginxRtmp frozen;
  ASSERT_TRUE(healthy.running() && frozen.running());
  Writer w;
  LogLines log;
  w.w->SetWriterLogger(log.Hook());
  w.out->StartStreamOutputs(
      {{"Principal", healthy.ServerUrl() + "/show"}, {"Backup", frozen.ServerUrl() + "/show"}}, 1,
      w.Config());
  ASSERT_TRUE(WaitFor([&] { return w.Of(0).state == eWriterState::Live; }, 5s));
  ASSERT_TRUE(WaitFor([&] { return w.Of(1).state == eWriterState::Live; }, 5s));
  Pump pump(*w.w);
  // Frozen once the connection has settled: while it is young the server's kernel still widens
  // its receive window now and then, which cannot be told from the server reading.
  ASSERT_TRUE(WaitFor([&] { return pump.pushed() >= 300; }, 20s));
  const auto frozen_at = Clock::now();
  frozen.Freeze();
  // How soon it is seen is a benchmark's figure (bench_writer, VEXTO_BENCH_ONLY=stall); here it
  // must be seen at all, and never before 5 s without progress.
  ASSERT_TRUE(WaitFor([&] { return w.Of(1).state == eWriterState::Stalled; }, 20s))
      << "still " << int(w.Of(1).state) << " after 20 s";
  const double noticed = std::chrono::duration<double>(Clock::now() - frozen_at).count();
  std::printf("frozen server read stalled after %.2f s\n", noticed);
  EXPECT_GE(noticed, 4.9);
  // The other destination goes on, frames flowing, and the frozen one stays stalled while it
  // is retried against a server that does not answer.
  EXPECT_EQ(w.Of(0).state, eWriterState::Live);
  const int64_t sent = w.Of(0).frames_sent;
  ASSERT_TRUE(WaitFor([&] { return w.Of(0).frames_sent >= sent + 90; }, 10s));
  EXPECT_EQ(w.Of(0).state, eWriterState::Live);
  EXPECT_EQ(w.Of(1).state, eWriterState::Stalled);
  frozen.Thaw();
  ASSERT_TRUE(WaitFor([&] { return w.Of(1).state == eWriterState::Live; }, 20s));
  const double outage = std::chrono::duration<double>(Clock::now() - frozen_at).count();
  const int64_t back = w.Of(1).frames_sent;
  ASSERT_TRUE(WaitFor([&] { return w.Of(1).frames_sent >= back + 30; }, 10s));
  pump.Stop();
  EXPECT_LT(pump.median(), 1ms);
  w.w->StopStreamOutput(0);
  const WriterStatus main_status = w.Of(0);
  EXPECT_EQ(main_status.frames_dropped, main_status.frames_dropped_by_encode)
      << "the healthy destination's own queue dropped frames";

  const std::vector<std::string> lines = log.Get();
  for (const auto& l : lines) std::printf("log: %s\n", l.c_str());
  EXPECT_EQ(Count(lines, "Streaming (Backup): travado — nada saiu para rtmp://"), 1);
  EXPECT_EQ(Count(lines, "Streaming (Backup): conectado de novo"), 1);
  EXPECT_EQ(Count(lines, "Principal"), 0);
  const double logged = test::LoggedOutageSeconds(lines);
  std::printf("outage: %.1f s from the freeze to live again, %.1f s logged\n", outage, logged);
  EXPECT_NEAR(logged, outage, 2.0);
}

// Pushes frames of noise (what no encoder can shrink: the stream runs at its full bitrate) in
// real time on its own thread, with silence.
class NoisePump {
 public:
  explicit NoisePump(IMFReceiver& writer) : writer_(writer), thread_([this] { Run(); }) {}
  ~NoisePump() { Stop(); }
  void Stop() {
    running_.store(false);
    if (thread_.joinable()) thread_.join();
  }
  int64_t pushed() const { return pushed_.load(); }

 private:
  void Run() {
    uint64_t x = 88172645463325252ULL;
    const auto start = Clock::now();
    for (int64_t i = 0; running_.load(); ++i) {
      std::this_thread::sleep_until(start + std::chrono::nanoseconds(i * 1001000000LL / 30));
      AVFramePtr picture = MakeAVFrame();
      picture->format = AV_PIX_FMT_YUV420P;
      picture->width = 640;
      picture->height = 360;
      av_frame_get_buffer(picture.get(), 0);
      for (int plane = 0; plane < 3; ++plane) {
        const int rows = plane == 0 ? 360 : 180;
        for (int row = 0; row < rows; ++row) {
          uint8_t* p = picture->data[plane] + row * picture->linesize[plane];
          for (int col = 0; col < picture->linesize[plane]; ++col) {
            x ^= x << 13;
            x ^= x >> 7;
            x ^= x << 17;
            p[col] = static_cast<uint8_t>(x);
          }
        }
      }
      const int64_t samples = SamplesBefore(i + 1) - SamplesBefore(i);
      M_TIME time;
      time.rtStartTime = static_cast<int64_t>(i * kFrameDuration100ns);
      time.rtEndTime = static_cast<int64_t>((i + 1) * kFrameDuration100ns);
      writer_.PushFrame(
          IMFFrame::Make(std::move(picture),
                         std::vector<int16_t>(static_cast<size_t>(samples * kAudioChannels)), time),
          0, 0, 0);
      pushed_.store(i + 1);
    }
  }

  IMFReceiver& writer_;
  std::atomic<bool> running_{true};
  std::atomic<int64_t> pushed_{0};
  std::thread thread_;
};

// Stop returns within a second while a destination that was live has stopped reading (the
// kernel's buffers full, a write blocked, or already seen stalled and reconnecting to a server
// that does not answer), and the healthy one's recording ends whole.
TEST(WriterDestinations, StopReturnsWithinASecondWhileALiveDestinationHasStoppedReading) {
  test::NginxRtmp nginx;
  test::NginxRtmp behind_proxy;
  test::ThrottledProxy proxy(behind_proxy.port(), 0, 16 * 1024);
  Writer w;
  w.out->StartStreamOutputs(
      {{"Bom", nginx.ServerUrl() + "/good"},
       {"Travado", "rtmp://127.0.0.1:" + std::to_string(proxy.port()) + "/live/stalled"}},
      1, w.Config());
  ASSERT_TRUE(WaitFor([&] { return w.Of(0).state == eWriterState::Live; }, 5s));
  ASSERT_TRUE(WaitFor([&] { return w.Of(1).state == eWriterState::Live; }, 5s));
  NoisePump pump(*w.w);
  ASSERT_TRUE(WaitFor([&] { return pump.pushed() >= 60; }, 20s));
  proxy.Stall();
  // The stalled one stops taking packets: its sent count stands still for half a second, while
  // it still reads live (a write blocked) or once it reads stalled (5 s without progress).
  int64_t sent = -1;
  bool stuck = false;
  for (const auto until = Clock::now() + 40s; !stuck && Clock::now() < until;) {
    std::this_thread::sleep_for(500ms);
    const WriterStatus s = w.Of(1);
    stuck = s.frames_sent == sent &&
            (s.state == eWriterState::Live || s.state == eWriterState::Stalled);
    sent = s.frames_sent;
  }
  ASSERT_TRUE(stuck) << "the stalled destination never stopped taking packets";
  std::printf("the destination that stopped reading read %s\n",
              w.Of(1).state == eWriterState::Live ? "live" : "stalled");
  const auto t0 = Clock::now();
  w.w->StopStreamOutput(0);
  const auto took = Clock::now() - t0;
  pump.Stop();
  std::printf("StopStreamOutput with a live destination that stopped reading: %.1f ms\n",
              took.count() / 1e6);
  EXPECT_LT(took, 1s);
  std::this_thread::sleep_for(500ms);
  const std::vector<double> times = VideoTimes(nginx.Recording("good"));
  EXPECT_GE(times.size(), 60u);
  EXPECT_EQ(static_cast<int64_t>(times.size()), w.Of(0).frames_sent);
}

// An RTMP destination (FLV) beside an MPEG-TS server sent MPEG-2 and MPEG Layer 2 cannot carry
// them: it is refused once, plainly, and never tried, while the server goes on.
TEST(WriterDestinations, ADestinationWhoseContainerCannotCarryTheCodecsIsRefusedOnce) {
  Writer w;
  LogLines log;
  w.w->SetWriterLogger(log.Hook());
  int outputs = 0;
  w.w->CountOutputChoices(kChoiceFormat, outputs);
  int udp = -1;
  for (int i = 0; i < outputs; ++i) {
    std::string text, name;
    w.w->GetOutputChoice(kChoiceFormat, i, text, name);
    if (name == "UDP MPEG-TS") udp = i;
  }
  ASSERT_GE(udp, 0);
  IMFPropertySetPtr props;
  w.w->ChooseOutputChoice(kChoiceFormat, udp, props);
  props->SetPropertyValue("size", "320x180");
  const auto choose = [&](int kind, const std::string& wanted) {
    int count = 0;
    w.w->CountOutputChoices(kind, count);
    for (int i = 0; i < count; ++i) {
      std::string text, name;
      w.w->GetOutputChoice(kind, i, text, name);
      if (name == wanted) return w.w->ChooseOutputChoice(kind, i, props), true;
    }
    return false;
  };
  ASSERT_TRUE(choose(kChoiceVideoCodec, "MPEG-2"));
  ASSERT_TRUE(choose(kChoiceAudioCodec, "MPEG Layer 2"));
  std::string text, config;
  w.w->ReadStreamConfig(text, config);
  test::NginxRtmp nginx;
  w.out->StartStreamOutputs(
      {{"Servidor", "udp://127.0.0.1:" + std::to_string(test::FreeLoopbackPort())},
       {"Reserva", nginx.ServerUrl() + "/x"}},
      1, config);
  Pump pump(*w.w);
  ASSERT_TRUE(WaitFor([&] { return w.Of(0).state == eWriterState::Live; }, 5s));
  EXPECT_EQ(w.Of(1).state, eWriterState::Failed);
  EXPECT_EQ(w.Of(1).reason, "o RTMP não leva o vídeo MPEG-2 nem o áudio MPEG Layer 2 escolhidos");
  std::this_thread::sleep_for(3s);  // a retrying one would have tried twice by now
  EXPECT_EQ(w.Of(1).state, eWriterState::Failed);
  EXPECT_EQ(w.Of(1).retry_delay_s, 0.0);
  EXPECT_EQ(w.Of(0).state, eWriterState::Live);
  pump.Stop();
  w.w->StopStreamOutput(0);
  const std::vector<std::string> lines = log.Get();
  ASSERT_EQ(Count(lines, "Reserva"), 1) << (lines.empty() ? "" : lines.front());
  EXPECT_EQ(Count(lines,
                  "Streaming (Reserva): recusado — o RTMP não leva o vídeo MPEG-2 nem o "
                  "áudio MPEG Layer 2 escolhidos na página Servidor Streaming"),
            1);
  EXPECT_FALSE(std::filesystem::exists(nginx.Recording("x")));
}

// Accepts every connection and never reads from it: a server that hangs.
class HangingServer {
 public:
  HangingServer() {
    thread_ = std::thread([this] {
      while (running_.load()) {
        pollfd p{listener_.fd(), POLLIN, 0};
        if (poll(&p, 1, 50) <= 0) continue;
        const int c = accept(listener_.fd(), nullptr, nullptr);
        if (c >= 0) accepted_.push_back(c);
      }
    });
  }
  ~HangingServer() {
    running_.store(false);
    thread_.join();
    for (const int c : accepted_) close(c);
  }
  int port() const { return listener_.port(); }

 private:
  test::LoopbackListener listener_;
  std::atomic<bool> running_{true};
  std::vector<int> accepted_;  // the thread's, read after the join
  std::thread thread_;
};

TEST(WriterDestinations, ADestinationThatHangsDelaysNeitherTheOtherNorThePumpNorStop) {
  test::NginxRtmp nginx;
  HangingServer hanging;
  const int refused_port = test::FreeLoopbackPort();
  Writer w;
  w.out->StartStreamOutputs(
      {{"Bom", nginx.ServerUrl() + "/good"},
       {"Parado", "rtmp://127.0.0.1:" + std::to_string(hanging.port()) + "/live/x"},
       {"Recusa", "rtmp://127.0.0.1:" + std::to_string(refused_port) + "/live/x"}},
      1, w.Config());
  Pump pump(*w.w);
  ASSERT_TRUE(WaitFor([&] { return w.Of(0).state == eWriterState::Live; }, 5s));
  // The refused one backs off 1, 2, 4, 8 s; "Reconectar agora" cuts the wait short.
  ASSERT_TRUE(WaitFor([&] { return w.Of(2).retry_delay_s == 4.0; }, 10s));
  w.out->ReconnectNow();
  ASSERT_TRUE(WaitFor([&] { return w.Of(2).retry_delay_s == 1.0; }, 2s)) << w.Of(2).retry_delay_s;
  EXPECT_EQ(w.Of(1).state, eWriterState::Connecting);  // its handshake is never answered
  ASSERT_TRUE(WaitFor([&] { return pump.pushed() >= 300; }, 20s));
  EXPECT_EQ(w.Of(0).state, eWriterState::Live);
  const auto t0 = Clock::now();
  w.w->StopStreamOutput(0);
  const auto took = Clock::now() - t0;
  std::printf("StopStreamOutput with a hanging destination: %.1f ms\n", took.count() / 1e6);
  EXPECT_LT(took, 1s);
  pump.Stop();
  EXPECT_LT(pump.median(), 1ms);
  EXPECT_LT(pump.longest(), 1s);
  std::this_thread::sleep_for(500ms);
  const WriterStatus good = w.Of(0);
  EXPECT_EQ(good.state, eWriterState::Stopped);
  const std::vector<double> times = VideoTimes(nginx.Recording("good"));
  EXPECT_GE(times.size(), 250u);
  EXPECT_LE(LargestStep(times), 0.034 + 1e-9);
}

TEST(WriterDestinations, ALoggerThatThrowsNeverEndsTheWritersThreads) {
  // The window's logger may fail (a full disk under the event log); the writer's threads lose
  // the line and go on: the send thread retries, the encode's failure is still shown.
  std::atomic<int> calls{0};
  const WriterLogger throwing = [&](const std::string&) {
    calls.fetch_add(1);
    throw std::runtime_error("log cheio");
  };
  Writer refused;
  refused.w->SetWriterLogger(throwing);
  refused.w->StartStreamOutput(
      "rtmp://127.0.0.1:" + std::to_string(test::FreeLoopbackPort()) + "/live/x", 1,
      refused.Config("320x180"));
  ASSERT_TRUE(WaitFor([&] { return refused.w->GetStatus().retry_delay_s == 2.0; }, 6s));
  EXPECT_EQ(refused.w->GetStatus().state, eWriterState::Retrying);
  refused.w->StopStreamOutput(0);

  Writer bad_bitrate;
  bad_bitrate.w->SetWriterLogger(throwing);
  IMFPropertySetPtr props;
  std::string name, text, config;
  bad_bitrate.Config("320x180");
  bad_bitrate.w->GetChosenOutputChoice(kChoiceVideoCodec, name, props);
  props->SetPropertyValue("b", "quatro");
  bad_bitrate.w->ReadStreamConfig(text, config);
  bad_bitrate.w->StartStreamOutput("rtmp://127.0.0.1:1/live/x", 1, config);
  EXPECT_EQ(bad_bitrate.w->GetStatus().state, eWriterState::Failed);
  bad_bitrate.w->StopStreamOutput(0);
  EXPECT_GE(calls.load(), 2);
}

TEST(WriterDestinations, AnSrtDestinationCarriesMpegTsToAListener) {
  test::NginxRtmp nginx;
  test::TempDir dir;
  const int port = test::FreeLoopbackPort();
  test::ChildProcess listener({"ffmpeg", "-nostdin", "-y", "-loglevel", "error", "-i",
                               "srt://127.0.0.1:" + std::to_string(port) + "?mode=listener", "-c",
                               "copy", "-f", "mpegts", (dir / "srt.ts").string()},
                              dir / "listener.log");
  std::this_thread::sleep_for(500ms);
  Writer w;
  w.out->StartStreamOutputs(
      {{"RTMP", nginx.ServerUrl() + "/x"},
       {"SRT", "srt://127.0.0.1:" + std::to_string(port) + "?streamid=publish%2Fshow"}},
      1, w.Config("320x180"));
  Pump pump(*w.w);
  ASSERT_TRUE(WaitFor([&] { return w.Of(1).state == eWriterState::Live; }, 5s)) << w.Of(1).reason;
  ASSERT_TRUE(WaitFor([&] { return pump.pushed() >= 150; }, 20s));
  pump.Stop();
  w.w->StopStreamOutput(0);
  if (!listener.Wait(8s)) listener.Terminate(SIGINT);
  // (An MPEG-TS lists its streams under its program too.)
  EXPECT_TRUE(test::ProbeEntry(dir / "srt.ts", "v:0", "stream=codec_name").starts_with("h264"));
  EXPECT_TRUE(test::ProbeEntry(dir / "srt.ts", "a:0", "stream=codec_name").starts_with("aac"));
  EXPECT_GE(VideoTimes(dir / "srt.ts").size(), 100u);
}

TEST(WriterRecording, FromTheStreamsEncodeWhileStreamingAndOnItsOwnOtherwise) {
  test::NginxRtmp nginx;
  test::TempDir dir;
  Writer w;
  const std::string config = w.Config();
  // Alone: its own encode.
  w.out->StartRecording((dir / "alone.mkv").string(), config);
  {
    Pump pump(*w.w, 90);
    ASSERT_TRUE(WaitFor([&] { return pump.pushed() >= 90; }, 20s));
  }
  w.out->StopRecording();
  EXPECT_EQ(w.out->GetRecordingStatus().state, eWriterState::Stopped);
  EXPECT_EQ(test::ProbeEntry(dir / "alone.mkv", "v:0", "stream=codec_name"), "h264");
  EXPECT_GE(VideoTimes(dir / "alone.mkv").size(), 85u);

  // Beside a stream: the recording joins its encode, so both hold the very same packets; the
  // stream stopping leaves the recording going.
  w.w->StartStreamOutput(nginx.ServerUrl() + "/rec", 1, config);
  ASSERT_TRUE(WaitFor([&] { return w.w->GetStatus().state == eWriterState::Live; }, 5s));
  Pump pump(*w.w);
  ASSERT_TRUE(WaitFor([&] { return pump.pushed() >= 30; }, 20s));
  // Its own configuration is not used: the stream's encode is.
  w.out->StartRecording((dir / "shared.mkv").string(), w.Config("320x180"));
  ASSERT_TRUE(WaitFor([&] { return pump.pushed() >= 180; }, 20s));
  w.w->StopStreamOutput(0);
  ASSERT_TRUE(WaitFor([&] { return pump.pushed() >= 240; }, 20s));
  EXPECT_EQ(w.out->GetRecordingStatus().state, eWriterState::Live);
  pump.Stop();
  w.out->StopRecording();
  std::this_thread::sleep_for(500ms);
  const std::vector<std::string> streamed = VideoPacketHashes(nginx.Recording("rec"));
  const std::vector<std::string> recorded = VideoPacketHashes(dir / "shared.mkv");
  ASSERT_GE(recorded.size(), 180u);
  // The recording starts on a key frame asked for when it joined, at most a frame later.
  const std::vector<std::string> overlap(recorded.begin(), recorded.begin() + 120);
  EXPECT_TRUE(IsRunOf(overlap, streamed));
  const std::vector<double> times = VideoTimes(dir / "shared.mkv");
  EXPECT_LE(LargestStep(times), 0.034 + 1e-9);
  EXPECT_EQ(test::ProbeEntry(dir / "shared.mkv", "v:0", "stream=width,height"), "640\n360");
}

TEST(WriterRecording, AFullDiskEndsTheRecordingPlainlyWhileTheStreamGoesOn) {
  test::NginxRtmp nginx;
  Writer w;
  LogLines log;
  w.w->SetWriterLogger(log.Hook());
  const std::string config = w.Config();
  w.w->StartStreamOutput(nginx.ServerUrl() + "/on", 1, config);
  Pump pump(*w.w);
  ASSERT_TRUE(WaitFor([&] { return w.w->GetStatus().state == eWriterState::Live; }, 5s));
  w.out->StartRecording("/dev/full", config);
  ASSERT_TRUE(
      WaitFor([&] { return w.out->GetRecordingStatus().state == eWriterState::Failed; }, 10s));
  const RecordingStatus r = w.out->GetRecordingStatus();
  EXPECT_TRUE(r.reason.starts_with("disco cheio")) << r.reason;
  const int64_t sent = w.w->GetStatus().frames_sent;
  ASSERT_TRUE(WaitFor([&] { return w.w->GetStatus().frames_sent >= sent + 60; }, 10s));
  EXPECT_EQ(w.w->GetStatus().state, eWriterState::Live);
  w.out->StopRecording();
  EXPECT_EQ(w.out->GetRecordingStatus().reason, r.reason);  // kept for the status line
  w.w->StopStreamOutput(0);
  const std::vector<std::string> lines = log.Get();
  ASSERT_EQ(Count(lines, "Gravação: falha em /dev/full — disco cheio"), 1)
      << (lines.empty() ? "" : lines.front());
  EXPECT_EQ(Count(lines, "Streaming"), 0);
}

// The recording child (record_child) records the program in real time and says how many
// frames it has pushed; killed mid-show, its file still plays to within the last two seconds.
TEST(WriterRecording, AKilledConsoleLeavesAPlayableRecording) {
  test::TempDir dir;
  const auto file = dir / "show.mkv";
  const auto said = dir / "child.log";
  test::ChildProcess child({RECORD_CHILD, file.string()}, said);
  auto last_count = [&] {
    std::ifstream in(said);
    int64_t n = -1;
    for (std::string line; std::getline(in, line);) {
      if (line.starts_with("pushed ")) n = std::atoll(line.c_str() + 7);
    }
    return n;
  };
  ASSERT_TRUE(WaitFor([&] { return last_count() >= 240; }, 30s));
  kill(child.pid(), SIGKILL);
  ASSERT_TRUE(child.Wait(5s));
  const int64_t pushed = last_count();  // the kill came at most a few frames after this
  const std::vector<double> times = VideoTimes(file);
  ASSERT_FALSE(times.empty());
  const double recorded_to = times.back();
  const double pushed_to = pushed * 1001.0 / 30000;
  std::printf("killed after %lld frames (%.2f s): the file plays to %.2f s\n",
              static_cast<long long>(pushed), pushed_to, recorded_to);
  EXPECT_GE(recorded_to, pushed_to - 2.0);
  EXPECT_LE(LargestStep(times), 0.034 + 1e-9);
  // It decodes from start to end.
  const test::CommandResult decode = test::RunCommand(
      {"ffmpeg", "-nostdin", "-v", "error", "-i", file.string(), "-f", "null", "-"});
  EXPECT_EQ(decode.exit_code, 0) << decode.output;
}

}  // namespace
}  // namespace vexto::media
