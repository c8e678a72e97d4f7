// A file the machine cannot decode in real time, between two ordinary items: how long it stays
// on the program (frames on the wire from its first picture to its end flag), how many of its
// pictures air, how many of its frames go out silent, and how late the item after it starts.
// Reference, the same run: the first ordinary item measured the same way.
//
// Items: 6 s of 1080p29.97 (testsrc2, a 1 kHz tone), the 8K clip (7680x4320 29.97, 3 s, x264
// ultrafast, AAC; made into /tmp once), 6 s of 1080p29.97 again. Real-time pump, the camera's
// test source, monitors and writer that hold the last frame.
// The allocator is set as the console sets it at its start; the engine's log lines are printed.
// Env: VEXTO_BENCH_HOGS (default 0): busy threads beside the console, standing in for the work
// the whole console does around a picture this large (the monitors' scales, the stream's fit).
#include <QCoreApplication>

#include <atomic>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <set>
#include <thread>

#include "bench/playout/bench_support.h"
#include "engine/media/core/picture_memory.h"
#include "engine/media/core/thread_guard.h"

using namespace vexto;
using namespace vexto::bench;

namespace {

struct Push {
  int width = 0;
  int64_t frame = -1;
  int64_t picture = -1;  // the picture's own time stamp
  int peak = 0;
  bool eom = false;
};

double RssMb() {
  std::ifstream statm("/proc/self/statm");
  long pages = 0, resident = 0;
  if (!(statm >> pages >> resident)) return 0.0;
  return static_cast<double>(resident) * 4096.0 / 1048576.0;
}

std::string EightK() {
  const std::string path = "/tmp/vexto-bench-8k2997-3s.mp4";
  if (std::filesystem::exists(path)) return path;
  std::printf("making %s with the ffmpeg tool...\n", path.c_str());
  std::fflush(stdout);
  const test::CommandResult r =
      test::RunCommand({"ffmpeg",   "-hide_banner", "-loglevel",
                        "error",    "-y",           "-f",
                        "lavfi",    "-i",           "testsrc2=s=7680x4320:r=30000/1001:d=3",
                        "-f",       "lavfi",        "-i",
                        "sine=d=3", "-c:v",         "libx264",
                        "-preset",  "ultrafast",    "-c:a",
                        "aac",      "-shortest",    path + ".partial.mp4"});
  if (r.exit_code != 0) {
    std::fprintf(stderr, "ffmpeg failed: %s\n", r.output.c_str());
    std::exit(1);
  }
  std::filesystem::rename(path + ".partial.mp4", path);
  return path;
}

// One item's run of pushes on the program: [first, last], last being its end flag.
struct ItemRun {
  size_t first = 0, last = 0;
  bool found = false;
};

void Report(const char* name, const std::vector<Push>& p, const ItemRun& run, double nominal_s) {
  if (!run.found) {
    std::printf("  %-10s not found on the program\n", name);
    return;
  }
  std::set<int64_t> pictures;
  int silent = 0, longest_hold = 0, hold = 0;
  int64_t previous = -2;
  for (size_t i = run.first; i <= run.last; ++i) {
    pictures.insert(p[i].picture);
    if (p[i].peak == 0) ++silent;
    hold = p[i].picture == previous ? hold + 1 : 1;
    longest_hold = std::max(longest_hold, hold);
    previous = p[i].picture;
  }
  const auto frames = static_cast<int64_t>(run.last - run.first + 1);
  const double nominal_frames = std::floor(nominal_s * 30000.0 / 1001.0 + 0.5);
  std::printf(
      "  %-10s on the wire %4lld frames = %6.2f s (its own length %.0f frames = %.2f s): %+lld "
      "frames; %zu distinct pictures, longest hold %d frames, %d silent frames\n",
      name, static_cast<long long>(frames), static_cast<double>(frames) * 1001.0 / 30000.0,
      nominal_frames, nominal_s,
      static_cast<long long>(frames - static_cast<int64_t>(nominal_frames)), pictures.size(),
      longest_hold, silent);
}

}  // namespace

int main(int argc, char** argv) {
  // The allocator as the console sets it at its start.
  media::ReturnFreedPictureMemory();
  QCoreApplication app(argc, argv);
  // The engine's own lines (the reader's), as the console's event log has them.
  media::SetEngineLogHook(
      [](const std::string& line) { std::fprintf(stderr, "engine log: %s\n", line.c_str()); });
  const int hogs = static_cast<int>(EnvDouble("VEXTO_BENCH_HOGS", 0));
  test::TempDir dir;
  const std::string a = (dir / "a.mp4").string();
  const std::string c = (dir / "c.mp4").string();
  MakeClip(a, "testsrc2=s=1920x1080:r=30000/1001", 6.0);
  MakeClip(c, "smptehdbars=s=1920x1080:r=30000/1001", 6.0);
  const std::string big = EightK();

  std::atomic<bool> hogging{true};
  std::vector<std::thread> hog_threads;
  for (int i = 0; i < hogs; ++i) {
    hog_threads.emplace_back([&] {
      volatile double x = 1.0;
      while (hogging.load(std::memory_order_relaxed)) x = std::sqrt(x + 1.0);
    });
  }

  BenchRig rig({a, big, c});
  std::mutex mutex;
  std::vector<Push> pushes;
  rig.program->hook = [&](const media::IMFFramePtr& f) {
    Push p;
    if (f && f->Video()) {
      p.width = f->Video()->width;
      p.picture = f->Video()->pts;
      p.frame = static_cast<int64_t>(
          static_cast<double>(f->Time().rtStartTime) / media::kFrameDuration100ns + 0.5);
      p.eom = (f->Time().eFFlags & media::eMFF_EndOfMedia) != 0;
      for (int16_t s : f->Audio()) p.peak = std::max(p.peak, std::abs(static_cast<int>(s)));
    }
    std::lock_guard l(mutex);
    pushes.push_back(p);
  };
  const double rss_start = RssMb();
  double rss_peak = rss_start;
  std::vector<std::pair<size_t, double>> rss;  // pushes so far, RSS
  rig.rt->swPlaylist();
  rig.rt->StartPump();
  rig.CueAndPlay(0);
  // Until the last item has ended (at most a minute), then two more seconds.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (std::chrono::steady_clock::now() < deadline) {
    RunFor(0.25);
    const double now = RssMb();
    rss_peak = std::max(rss_peak, now);
    std::lock_guard l(mutex);
    rss.emplace_back(pushes.size(), now);
    int ends = 0;
    for (const Push& p : pushes) ends += p.eom ? 1 : 0;
    if (ends >= 3) break;
  }
  RunFor(2.0);
  const double rss_after = RssMb();
  rig.rt->StopPump();
  hogging.store(false);
  for (auto& t : hog_threads) t.join();

  // The items in the order they aired: a run of one width up to its end flag.
  std::vector<ItemRun> runs;
  {
    ItemRun run;
    for (size_t i = 0; i < pushes.size(); ++i) {
      if (pushes[i].width == 0) continue;
      if (!run.found) {
        run.first = i;
        run.found = true;
      }
      if (pushes[i].eom) {
        run.last = i;
        runs.push_back(run);
        run = ItemRun{};
      }
    }
  }
  std::printf(
      "\nprogram output, real-time pump, %d busy threads beside it, load average at the end:",
      hogs);
  {
    std::ifstream load("/proc/loadavg");
    std::string one;
    load >> one;
    std::printf(" %s\n", one.c_str());
  }
  const char* names[3] = {"1080p (ref)", "8K", "1080p"};
  const double lengths[3] = {6.0, 3.003, 6.0};
  for (size_t i = 0; i < 3; ++i) {
    Report(names[i], pushes, i < runs.size() ? runs[i] : ItemRun{}, lengths[i]);
  }
  // RSS in the middle of the item after the large one: what the large one left behind.
  double rss_middle_of_next = 0.0;
  if (runs.size() >= 3) {
    const size_t middle = (runs[2].first + runs[2].last) / 2;
    for (const auto& [count, mb] : rss) {
      if (count <= middle) rss_middle_of_next = mb;
    }
  }
  std::printf(
      "  RSS: %.1f MB at the start, %.1f MB at the most, %.1f MB in the middle of the item after "
      "the 8K one, %.1f MB 2 s after the last item\n",
      rss_start, rss_peak, rss_middle_of_next, rss_after);
  return 0;
}
