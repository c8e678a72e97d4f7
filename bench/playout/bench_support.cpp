/*
 * Builds and drives a playback runtime for benchmarks. BenchRig wires real readers, the camera
 * test source and holding monitors into a TPlaybackRuntime and appends the given files as playlist
 * items. CueAndPlay and RunFor then advance that runtime by turning the Qt event loop on the
 * calling thread. MakeClip produces input clips with the ffmpeg tool, while ProcessCpuSeconds,
 * Percentile and EnvDouble measure and summarise results.
 */
#include "bench/playout/bench_support.h"

#include <QCoreApplication>
#include <QEventLoop>

#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "engine/media/core/class_ids.h"
#include "engine/media/core/factory.h"
#include "engine/media/factory/builtin_classes.h"
#include "tests/playout/source_camera.h"

namespace vexto::bench {

BenchRig::BenchRig(const std::vector<std::string>& files) {
  media::RegisterBuiltInEngineClasses();
  rt = std::make_unique<TPlaybackRuntime>(view, [](const std::string& line) {
    if (line != kLogPumpEnded) std::fprintf(stderr, "log: %s\n", line.c_str());
  });
  auto live = test::MakeTestSourceCamera();
  // Each call makes a separate reader, so the playlist, standby, cue and probe roles get four
  // distinct instances.
  auto reader = [] {
    return media::CreateEngineInterface<media::IMFReader>(media::CLSID_MFReader);
  };
  PlayoutEngineObjects o;
  o.playlist_reader = reader();
  o.standby_reader = reader();
  o.cue_reader = reader();
  o.probe_reader = reader();
  o.playlist_monitor = playlist;
  o.camera_monitor = camera;
  o.program_monitor = program;
  o.camera_source = live;
  o.stream_writer = writer;
  rt->SetEngineObjects(std::move(o));
  rt->SetSettings(&settings);
  for (const std::string& f : files) {
    auto item = std::make_unique<TMidia>(f);
    // Items are appended at the current end of the list with status kStatusPronto; files {a, b}
    // land at rows 0 and 1.
    item->FStatus = std::string(kStatusPronto);
    rt->InsertItem(rt->MediaList().Count(), std::move(item));
  }
}

BenchRig::~BenchRig() {
  // The pump is stopped before rt is destroyed; rt, declared last, is then destroyed before the
  // monitors it pushes into.
  rt->StopPump();
}

void BenchRig::CueAndPlay(int row) {
  view.selected_row = row;
  CueOptions options;
  options.play = true;
  rt->Cue(row, std::move(options));
  while (rt->CuePending()) RunFor(0.005);
}

void MakeClip(const std::string& path, const std::string& video_source, double seconds,
              const std::string& preset) {
  // std::to_string gives six decimals, e.g. 4.0 becomes "4.000000", used for both the video and
  // the tone; -shortest ends the clip at the shorter stream.
  const std::string d = std::to_string(seconds);
  const test::CommandResult r =
      test::RunCommand({"ffmpeg",
                        "-hide_banner",
                        "-loglevel",
                        "error",
                        "-y",
                        "-f",
                        "lavfi",
                        "-i",
                        video_source + ":d=" + d,
                        "-f",
                        "lavfi",
                        "-i",
                        "sine=frequency=1000:sample_rate=48000:duration=" + d,
                        "-shortest",
                        "-c:v",
                        "libx264",
                        "-preset",
                        preset,
                        "-pix_fmt",
                        "yuv420p",
                        "-g",
                        "60",
                        "-c:a",
                        "aac",
                        path});
  if (r.exit_code != 0) {
    std::fprintf(stderr, "ffmpeg failed: %s\n", r.output.c_str());
    std::exit(1);
  }
}

double ProcessCpuSeconds() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  // Seconds and microseconds are summed separately; a microsecond sum above one second, such as
  // 700000 + 600000, still comes out as 1.3 s after the division.
  return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
         static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

double Percentile(std::vector<double> v, double p) {
  if (v.empty()) return 0.0;
  std::sort(v.begin(), v.end());
  // Nearest rank, rounded half up: with 5 values, p = 90 gives 0.9 × 4 + 0.5 = 4.1, so index 4
  // (the maximum); p = 50 gives index 2. The min clamps p above 100.
  const auto i = static_cast<size_t>(p / 100.0 * static_cast<double>(v.size() - 1) + 0.5);
  return v[std::min(i, v.size() - 1)];
}

void RunFor(double seconds) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (std::chrono::steady_clock::now() < end) {
    // Each pass handles events for at most 5 ms, then sleeps 2 ms, so the call can overrun the
    // deadline by a few milliseconds.
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
}

double EnvDouble(const char* name, double fallback) {
  const char* v = std::getenv(name);
  // std::atof gives 0 for text that is not a number, so such a value yields 0 rather than the
  // fallback.
  return v ? std::atof(v) : fallback;
}

}  // namespace vexto::bench
