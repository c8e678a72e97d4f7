// Stream writer benchmarks, each next to a reference measured in the same run:
//  1. encoding throughput of the writer's default (RTMP) settings at 720p and 1080p against the
//     ffmpeg tool with the same encoder settings on the same raw input;
//  2. CPU share (getrusage) of a real-time 720p29.97 4 Mb/s stream to a local nginx for ~20 s;
//  3. the same stream to three destinations plus the recording, against one destination in the
//     same run (one encode serves them all: target at most 1.10 x);
//  4. frames dropped per destination over 1 minute (VEXTO_BENCH_MINUTES for more) with three
//     destinations, one of them throttled to half the stream's bitrate (target: 0 dropped on
//     the healthy ones). VEXTO_BENCH_ONLY=destinations runs 3 and 4 only;
//  5. the time from freezing a destination's server (SIGSTOP) to that destination reading
//     stalled, over a few runs, at the default 4 Mb/s and with a still picture (a low bitrate,
//     where the kernel's buffers take longest to fill), next to the 5 s rule; with the outage
//     the log gave once the server was thawed against the one measured. VEXTO_BENCH_ONLY=stall
//     runs it alone (VEXTO_BENCH_RUNS: runs per bitrate, default 3).
#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "engine/media/core/interfaces.h"
#include "engine/media/writer/stream_config.h"
#include "engine/media/writer/stream_encoders.h"
#include "engine/media/writer/stream_writer.h"
#include "tests/support/nginx_rtmp.h"
#include "tests/support/test_support.h"
#include "tests/support/throttled_proxy.h"
#include "tests/writer/writer_test_helpers.h"

extern "C" {
#include <libavutil/log.h>
}

namespace vexto::media {
namespace {

using Clock = std::chrono::steady_clock;

double Seconds(Clock::duration d) {
  return std::chrono::duration<double>(d).count();
}

double CpuSeconds() {
  rusage u{};
  // RUSAGE_SELF covers every thread of the process, so encoder and sender threads count too; user
  // and system time are added together.
  getrusage(RUSAGE_SELF, &u);
  return u.ru_utime.tv_sec + u.ru_utime.tv_usec / 1e6 + u.ru_stime.tv_sec +
         u.ru_stime.tv_usec / 1e6;
}

std::string DefaultConfig() {
  // A fresh writer is made only to ask for its default configuration text; the first output string
  // is thrown away.
  auto w = std::dynamic_pointer_cast<IMFWriter>(MakeStreamWriter());
  std::string text, config;
  w->ReadStreamConfig(text, config);
  return config;
}

// Reads `count` raw yuv420p frames of width x height with their sound into program frames.
std::vector<IMFFramePtr> LoadFrames(const std::string& yuv, int width, int height, int count) {
  std::vector<IMFFramePtr> frames;
  std::ifstream in(yuv, std::ios::binary);
  for (int i = 0; i < count; ++i) {
    AVFramePtr f = MakeAVFrame();
    f->format = AV_PIX_FMT_YUV420P;
    f->width = width;
    f->height = height;
    av_frame_get_buffer(f.get(), 1);
    for (int p = 0; p < 3; ++p) {
      const int w = p ? width / 2 : width;
      const int h = p ? height / 2 : height;
      for (int y = 0; y < h; ++y)
        in.read(reinterpret_cast<char*>(f->data[p] + y * f->linesize[p]), w);
    }
    // Frame i's audio sample count is the difference of SamplesBefore at its two edges.
    const int64_t samples = SamplesBefore(i + 1) - SamplesBefore(i);
    std::vector<int16_t> audio(static_cast<size_t>(samples * kAudioChannels));
    // A repeating ramp of values 0 to 1999, so the audio encoder is fed sound that is not silent.
    for (size_t s = 0; s < audio.size(); ++s) audio[s] = static_cast<int16_t>((s * 37) % 2000);
    M_TIME t;
    frames.push_back(IMFFrame::Make(std::move(f), std::move(audio), t));
  }
  return frames;
}

// Makes its own raw inputs, then times the writer's encoders and the ffmpeg tool on the same
// frames and prints both rates and their ratio; it also leaves behind the WxH.yuv file that later
// stages load.
void Throughput(const test::TempDir& dir, int width, int height, int count) {
  const std::string size = std::to_string(width) + "x" + std::to_string(height);
  const std::string yuv = (dir / (size + ".yuv")).string();
  const std::string pcm = (dir / "tone.pcm").string();
  test::RunCommand({"ffmpeg", "-nostdin", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                    "testsrc2=size=" + size + ":rate=30000/1001", "-frames:v",
                    std::to_string(count), "-pix_fmt", "yuv420p", "-f", "rawvideo", yuv});
  // The tone lasts as long as the video plus 0.1 s: for 150 frames, 150 * 1001 / 30000 = 5.005 s,
  // so -t 5.105.
  test::RunCommand({"ffmpeg", "-nostdin", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                    "sine=frequency=1000:sample_rate=48000", "-t",
                    std::to_string(count * 1001.0 / 30000 + 0.1), "-ac", "2", "-f", "s16le", pcm});

  // The writer's encoders with the default configuration at this size.
  StreamConfig config = ParseStreamConfig(DefaultConfig());
  // Only the size is overridden; codecs and options stay as the writer's defaults.
  config.width = width;
  config.height = height;
  const std::vector<IMFFramePtr> frames = LoadFrames(yuv, width, height, count);
  auto run_ours = [&] {
    StreamEncoders encoders;
    encoders.Open(config, true);
    int64_t bytes = 0;
    // The sink only sums packet sizes and drops the packets, so no muxing, disk or network time
    // enters this figure.
    const PacketSink sink = [&](AVPacketPtr p) { bytes += p->size; };
    const auto t0 = Clock::now();
    for (int i = 0; i < count; ++i) encoders.Encode(frames[i].get(), i, sink);
    // Flushing inside the timed span counts the frames the encoders still hold at the end.
    encoders.Flush(count, sink);
    // Frames per second of encode, e.g. 150 frames in 2.5 s gives 60 fps.
    return count / Seconds(Clock::now() - t0);
  };

  // The ffmpeg tool, same encoder settings, same raw pictures and sound.
  std::vector<std::string> argv = {
      "ffmpeg", "-nostdin",   "-loglevel",  "error",     "-y",
      "-f",     "rawvideo",   "-pix_fmt",   "yuv420p",   "-s",
      size,     "-framerate", "30000/1001", "-i",        yuv,
      "-f",     "s16le",      "-ar",        "48000",     "-ac",
      "2",      "-i",         pcm,          "-frames:v", std::to_string(count)};
  argv.push_back("-c:v");
  argv.push_back(config.video_codec);
  for (const auto& [k, v] : config.video_options) {
    // A "b" key becomes -b:v here (and -b:a for audio below), so each bitrate binds to its own
    // stream; every other key is passed as -key unchanged.
    argv.push_back("-" + k + (k == "b" ? ":v" : ""));
    argv.push_back(v);
  }
  argv.push_back("-c:a");
  argv.push_back(config.audio_codec);
  for (const auto& [k, v] : config.audio_options) {
    argv.push_back("-" + k + (k == "b" ? ":a" : ""));
    argv.push_back(v);
  }
  argv.insert(argv.end(), {"-f", "flv", "-"});
  // The trailing "-" is replaced with a file path, so the tool writes a real FLV file.
  argv.back() = (dir / "tool.flv").string();
  auto run_tool = [&] {
    const auto t1 = Clock::now();
    // This timing also holds the tool's process start, raw file reading, muxing and file writing.
    test::RunCommand(argv);
    return count / Seconds(Clock::now() - t1);
  };
  // Interleaved, best of three each: the machine's other load hits both alike.
  double ours = 0, tool = 0;
  // Alternating the two runs and keeping each side's best of three lets passing load on the
  // machine hurt both alike.
  for (int round = 0; round < 3; ++round) {
    ours = std::max(ours, run_ours());
    tool = std::max(tool, run_tool());
  }
  // A ratio above 100 % means the writer's encoders ran faster than the tool.
  std::printf("encode %-9s ours %6.1f fps   ffmpeg tool %6.1f fps   ratio %5.1f %%\n", size.c_str(),
              ours, tool, 100.0 * ours / tool);
}

// Makes only the 720p raw input, for the modes that skip Throughput, which would otherwise have
// written it.
void MakeYuv(const test::TempDir& dir, int count) {
  test::RunCommand({"ffmpeg", "-nostdin", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                    "testsrc2=size=1280x720:rate=30000/1001", "-frames:v", std::to_string(count),
                    "-pix_fmt", "yuv420p", "-f", "rawvideo", (dir / "1280x720.yuv").string()});
}

// Pushes the frames in real time for `seconds`; returns the CPU seconds the process used.
double PushRealTime(IMFWriter& w, const std::vector<IMFFramePtr>& frames, double seconds,
                    double* wall = nullptr) {
  // Frame count truncates: 20 s gives 599.4, so 599 frames.
  const int64_t total = static_cast<int64_t>(seconds * 30000 / 1001);
  const double cpu0 = CpuSeconds();
  const auto start = Clock::now();
  for (int64_t i = 0; i < total; ++i) {
    // Each deadline is measured from start (i * 33,366,666.6 ns), so a late wake-up on one frame
    // does not push back the ones after it.
    std::this_thread::sleep_until(start + std::chrono::nanoseconds(i * 1001000000LL / 30));
    // The loaded frames repeat in a cycle; with 60 frames the picture loops about every 2 s.
    w.PushFrame(frames[static_cast<size_t>(i) % frames.size()], 0, 0, 0);
  }
  if (wall != nullptr) *wall = Seconds(Clock::now() - start);
  return CpuSeconds() - cpu0;
}

// One destination against three plus the recording, interleaved twice, best of each.
void DestinationsCpu(const test::TempDir& dir, double seconds) {
  const std::vector<IMFFramePtr> frames =
      LoadFrames((dir / "1280x720.yuv").string(), 1280, 720, 60);
  test::NginxRtmp nginx;
  const std::string config = DefaultConfig();
  // Starting at 1e9 lets the first round's measurement win the std::min.
  double one = 1e9, many = 1e9;
  // Drops are summed over both rounds rather than taken from the best one.
  int64_t many_dropped = 0;
  for (int round = 0; round < 2; ++round) {
    {
      // Each writer lives in its own block, so it is destroyed before the next configuration
      // starts.
      auto w = std::dynamic_pointer_cast<IMFWriter>(MakeStreamWriter());
      w->StartStreamOutput(nginx.ServerUrl() + "/one", 1, config);
      one = std::min(one, PushRealTime(*w, frames, seconds));
      w->StopStreamOutput(0);
    }
    {
      auto object = MakeStreamWriter();
      auto w = std::dynamic_pointer_cast<IMFWriter>(object);
      auto outputs = std::dynamic_pointer_cast<IMFStreamOutputs>(object);
      outputs->StartStreamOutputs({{"A", nginx.ServerUrl() + "/a"},
                                   {"B", nginx.ServerUrl() + "/b"},
                                   {"C", nginx.ServerUrl() + "/c"}},
                                  1, config);
      outputs->StartRecording((dir / "bench.mkv").string(), config);
      many = std::min(many, PushRealTime(*w, frames, seconds));
      // Status is read before recording and streams are stopped.
      for (const auto& d : outputs->GetDestinationStatus()) many_dropped += d.status.frames_dropped;
      outputs->StopRecording();
      w->StopStreamOutput(0);
    }
  }
  // Milliseconds per frame for each CPU second: 20 s is 599.4 frames, so 10 CPU seconds print as
  // about 16.7 ms per frame.
  const double per_frame = 1000.0 / (seconds * 30000 / 1001);
  std::printf(
      "writer CPU, %.0f s real time, best of 2: one destination %.2f s (%.1f ms per frame); "
      "three destinations + recording %.2f s (%.1f ms per frame); ratio %.3f (target <= 1.10); "
      "%lld frames dropped on the three\n",
      seconds, one, one * per_frame, many, many * per_frame, many / one,
      static_cast<long long>(many_dropped));
}

// Three destinations for `minutes`, the third through a relay passing half the bitrate.
void DropsWithOneThrottled(const test::TempDir& dir, double minutes) {
  const std::vector<IMFFramePtr> frames =
      LoadFrames((dir / "1280x720.yuv").string(), 1280, 720, 60);
  test::NginxRtmp nginx;
  // The relay forwards to the nginx port at 4,000,000 / 8 / 2 = 250,000 bytes, half of 4 Mb/s in
  // bytes.
  test::ThrottledProxy slow(nginx.port(), 4'000'000 / 8 / 2);
  auto object = MakeStreamWriter();
  auto w = std::dynamic_pointer_cast<IMFWriter>(object);
  auto outputs = std::dynamic_pointer_cast<IMFStreamOutputs>(object);
  // Only "lento" goes through the relay's port; A and B connect to nginx directly.
  const std::string slow_url = "rtmp://127.0.0.1:" + std::to_string(slow.port()) + "/live/slow";
  outputs->StartStreamOutputs(
      {{"A", nginx.ServerUrl() + "/a"}, {"B", nginx.ServerUrl() + "/b"}, {"lento", slow_url}}, 1,
      DefaultConfig());
  double wall = 0;
  const double cpu = PushRealTime(*w, frames, minutes * 60, &wall);
  // Computed with the same formula as PushRealTime's frame count, not counted from the pushes.
  const int64_t pushed = static_cast<int64_t>(minutes * 60 * 30000 / 1001);
  std::printf("%.1f min, %lld frames pushed, CPU %.1f %% of one core; per destination:\n",
              wall / 60, static_cast<long long>(pushed), 100 * cpu / wall);
  for (const auto& d : outputs->GetDestinationStatus()) {
    std::printf(
        "  %-6s state %d, %lld sent, %lld dropped (%lld of them before the shared "
        "encode, %lld by this destination), %.0f kb/s%s\n",
        d.name.c_str(), static_cast<int>(d.status.state),
        static_cast<long long>(d.status.frames_sent),
        static_cast<long long>(d.status.frames_dropped),
        static_cast<long long>(d.status.frames_dropped_by_encode),
        static_cast<long long>(d.status.frames_dropped - d.status.frames_dropped_by_encode),
        d.status.bitrate_kbps, d.name == "lento" ? " (throttled to 2 Mb/s)" : "");
    if (!d.status.reason.empty())
      std::printf("         last failure: %s\n", d.status.reason.c_str());
  }
  w->StopStreamOutput(0);
}

// Pushes frames in real time on a thread of its own until it goes.
class RealTimePusher {
 public:
  // The thread starts in the initializer list; running_ is declared before thread_, so it is
  // already true when the thread first reads it.
  RealTimePusher(IMFWriter& w, const std::vector<IMFFramePtr>& frames)
      : thread_([this, &w, &frames] {
          const auto start = Clock::now();
          for (int64_t i = 0; running_.load(); ++i) {
            std::this_thread::sleep_until(start + std::chrono::nanoseconds(i * 1001000000LL / 30));
            w.PushFrame(frames[static_cast<size_t>(i) % frames.size()], 0, 0, 0);
          }
        }) {}
  // Stopping waits for the frame in progress: the loop checks running_ once per frame, so this can
  // block up to one sleep plus one PushFrame.
  ~RealTimePusher() {
    running_.store(false);
    thread_.join();
  }

 private:
  std::atomic<bool> running_{true};
  std::thread thread_;
};

bool WaitUntil(const std::function<bool()>& done, double seconds) {
  const auto until = Clock::now() + std::chrono::duration_cast<Clock::duration>(
                                        std::chrono::duration<double>(seconds));
  // Polls every 10 ms; with seconds at or below zero the loop is skipped and only the final check
  // runs.
  while (Clock::now() < until) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  // One last check after the deadline catches a condition that turned true during the final sleep.
  return done();
}

// Freezes one of two destinations' servers `runs` times per bitrate and times how long it
// reads anything but stalled.
void StallDetection(const test::TempDir& dir, int runs) {
  const std::vector<IMFFramePtr> moving =
      LoadFrames((dir / "1280x720.yuv").string(), 1280, 720, 60);
  // A single frame pushed over and over, which encodes at a low bitrate.
  const std::vector<IMFFramePtr> still(moving.begin(), moving.begin() + 1);
  for (const auto& [what, frames] :
       {std::pair{"4 Mb/s testsrc2", &moving}, std::pair{"still picture", &still}}) {
    std::vector<double> noticed;
    for (int run = 0; run < runs; ++run) {
      // Fresh servers for every run, so a frozen server never carries into the next one.
      test::NginxRtmp healthy;
      test::NginxRtmp frozen;
      auto object = MakeStreamWriter();
      auto w = std::dynamic_pointer_cast<IMFWriter>(object);
      auto outputs = std::dynamic_pointer_cast<IMFStreamOutputs>(object);
      std::mutex lines_mutex;
      std::vector<std::string> lines;
      // Log lines are collected under a mutex and read back under the same lock after the stream
      // stops.
      w->SetWriterLogger([&](const std::string& line) {
        std::lock_guard lock(lines_mutex);
        lines.push_back(line);
      });
      // Index 1 is taken as B, the destination whose server gets frozen.
      const auto state = [&](size_t i) { return outputs->GetDestinationStatus()[i].status.state; };
      outputs->StartStreamOutputs(
          {{"A", healthy.ServerUrl() + "/a"}, {"B", frozen.ServerUrl() + "/b"}}, 1,
          DefaultConfig());
      RealTimePusher pusher(*w, *frames);
      // The result is ignored: if both are not live within 10 s the run goes on anyway.
      WaitUntil([&] { return state(0) == eWriterState::Live && state(1) == eWriterState::Live; },
                10);
      std::this_thread::sleep_for(std::chrono::seconds(10));  // a settled connection
      // B's bitrate just before the freeze, printed to show how fast the kernel buffers fill.
      const double kbps = outputs->GetDestinationStatus()[1].status.bitrate_kbps;
      const auto frozen_at = Clock::now();
      frozen.Freeze();
      // Waits up to 60 s; if B never reads stalled, took is about 60 and the run is left out of
      // the summary.
      const bool stalled = WaitUntil([&] { return state(1) == eWriterState::Stalled; }, 60);
      const double took = Seconds(Clock::now() - frozen_at);
      // A's state is sampled at the moment B stalls, to show one frozen server leaves the other
      // destination live.
      const bool healthy_live = state(0) == eWriterState::Live;
      std::this_thread::sleep_for(std::chrono::seconds(2));
      frozen.Thaw();
      // Outage spans freeze to B live again, or to the 30 s timeout if it never recovers.
      WaitUntil([&] { return state(1) == eWriterState::Live; }, 30);
      const double outage = Seconds(Clock::now() - frozen_at);
      w->StopStreamOutput(0);
      double logged = 0;
      {
        std::lock_guard lock(lines_mutex);
        logged = test::LoggedOutageSeconds(lines);
      }
      std::printf(
          "stall, %s (%.0f kb/s): %s after %.2f s (rule: 5 s without progress); the other %s; "
          "outage %.1f s, logged %.1f s\n",
          what, kbps, stalled ? "stalled" : "NOT stalled", took, healthy_live ? "live" : "NOT live",
          outage, logged);
      // Only runs that stalled enter the min / median / max line.
      if (stalled) noticed.push_back(took);
    }
    std::sort(noticed.begin(), noticed.end());
    if (!noticed.empty()) {
      // For an even count noticed[size / 2] is the upper of the two middle values.
      std::printf("stall, %s: %zu of %d runs stalled, %.2f / %.2f / %.2f s (min / median / max)\n",
                  what, noticed.size(), runs, noticed.front(), noticed[noticed.size() / 2],
                  noticed.back());
    }
  }
}

// One destination at real time, the same pacing as PushRealTime, plus the writer's own bitrate and
// frame counters.
void RealTimeCpuShare(const test::TempDir& dir, double seconds) {
  const std::string yuv = (dir / "1280x720.yuv").string();
  const std::vector<IMFFramePtr> frames = LoadFrames(yuv, 1280, 720, 60);
  test::NginxRtmp nginx;
  auto w = std::dynamic_pointer_cast<IMFWriter>(MakeStreamWriter());
  w->StartStreamOutput(nginx.ServerUrl() + "/bench", 1, DefaultConfig());
  const int64_t total = static_cast<int64_t>(seconds * 30000 / 1001);
  const double cpu0 = CpuSeconds();
  const auto start = Clock::now();
  for (int64_t i = 0; i < total; ++i) {
    std::this_thread::sleep_until(start + std::chrono::nanoseconds(i * 1001000000LL / 30));
    // The index is taken modulo 60, the count loaded above.
    w->PushFrame(frames[static_cast<size_t>(i % 60)], 0, 0, 0);
  }
  const double wall = Seconds(Clock::now() - start);
  const double cpu = CpuSeconds() - cpu0;
  // Status is read while the stream is still running, before StopStreamOutput.
  const WriterStatus s = w->GetStatus();
  w->StopStreamOutput(0);
  std::printf(
      "real-time 720p29.97 4M to nginx: %.1f s, CPU %.1f %% of one core "
      "(%.0f ms per frame; budget 33 ms), %.0f kb/s, %lld sent, %lld dropped\n",
      wall, 100.0 * cpu / wall, 1000.0 * cpu / total, s.bitrate_kbps,
      static_cast<long long>(s.frames_sent), static_cast<long long>(s.frames_dropped));
}

}  // namespace
}  // namespace vexto::media

// argv[1] sets the throughput frame count (default 150) and argv[2] the real-time seconds (default
// 20); text that does not parse gives 0.
int main(int argc, char** argv) {
  av_log_set_level(AV_LOG_ERROR);
  const int frames = argc > 1 ? std::atoi(argv[1]) : 150;
  const double seconds = argc > 2 ? std::atof(argv[2]) : 20.0;
  const char* only = std::getenv("VEXTO_BENCH_ONLY");
  const char* minutes = std::getenv("VEXTO_BENCH_MINUTES");
  const char* runs = std::getenv("VEXTO_BENCH_RUNS");
  vexto::test::TempDir dir;
  std::printf("stream writer, default settings: %s\n", vexto::media::DefaultConfig().c_str());
  // The stall mode needs only the 720p raw input and skips every other stage.
  if (only != nullptr && std::string(only) == "stall") {
    vexto::media::MakeYuv(dir, 60);
    vexto::media::StallDetection(dir, runs != nullptr ? std::atoi(runs) : 3);
    return 0;
  }
  if (only == nullptr || std::string(only) != "destinations") {
    // This also writes the 1280x720.yuv that the later stages read 60 frames from, so they rely on
    // it holding at least 60 frames.
    vexto::media::Throughput(dir, 1280, 720, frames);
    vexto::media::Throughput(dir, 1920, 1080, frames);
    vexto::media::RealTimeCpuShare(dir, seconds);
  } else {
    vexto::media::MakeYuv(dir, 60);
  }
  // From here every mode but stall runs the destination stages, then the stall test.
  vexto::media::DestinationsCpu(dir, seconds);
  vexto::media::DropsWithOneThrottled(dir, minutes != nullptr ? std::atof(minutes) : 1.0);
  vexto::media::StallDetection(dir, runs != nullptr ? std::atoi(runs) : 3);
  return 0;
}
