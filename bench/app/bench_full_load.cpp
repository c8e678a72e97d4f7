// The console at full load against the ffmpeg tool doing the same work in the same run.
//
// Console: the whole operator's console as it is built (window, runtime, frame pump, the three
// monitors drawing into their panels, the camera's test source, the stream writer) plays a
// looping 1080p29.97 8 Mb/s item on the program and streams it to nginx-rtmp on loopback.
// Reference: one `ffmpeg` process decoding the same item at its real rate (-re), scaling it three
// times to 360x203 RGB (the monitors) and encoding one x264 superfast stream of the same size and
// bitrate to the same nginx. The two run one after the other, round after round (the order
// alternating), so that the load of the shared machine falls on both alike.
//
// Printed per round: CPU of the process (user + system over wall time, 100 % = one core), the
// pump's late passes and dropped ticks, frames the stream sent, dropped and repeated (same
// picture as the frame before), monitor repaints a second, RSS at start and end, and the load
// average; per case the medians and the console/ffmpeg CPU ratio.
//
//   build/release/bin/bench_full_load [--seconds N=20] [--rounds N=2] [--cases LIST]
//       cases: 720p-clean,720p-grainy,1080p-clean,1080p-grainy,720p-interlaced (default: all)
//   build/release/bin/bench_full_load --soak MINUTES [--cases ONE]
//       one long run: RSS every second and its slope after the first minute (MB/min), late
//       passes and repeated frames over the whole run; then the ffmpeg tool for the same time,
//       its RSS slope the reference.
//   build/release/bin/bench_full_load --cycles N [--cases ONE]
//       memory across stream start/stop: N cycles of 4 s streaming and 2 s stopped, RSS after
//       each stop and its slope (MB per cycle, after the first two); reference: the same
//       console streaming steadily for the same time, its slope per cycle length.
//   --malloc VARIANT: the allocator's setting, made before anything else: default (glibc as it
//       is), mmap128k (M_MMAP_THRESHOLD fixed at 128 KB), arena2 (M_ARENA_MAX 2), or console
//       (what the console sets at its start, as it runs without the option).
//   --soak MINUTES --compare LIST: the soak once per allocator setting of LIST (comma separated),
//       each in a process of its own, all started together (one nginx each), so that the load of
//       the machine falls on them alike; a table of RSS and of the memory the allocator holds free,
//       minute by minute. No ffmpeg tool runs then.
//   --profile: waits 3 s into each console round and prints "profile window" lines so that
//       `perf record -p PID` can be attached for the measured window (see bench/README.md).
//
// The clips are made with the ffmpeg tool into /tmp when missing (bench/reader/bench_clip.h).
#include <fcntl.h>
#include <malloc.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <QPushButton>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "app/form_main.h"
#include "bench/app/bench_console.h"
#include "bench/reader/bench_clip.h"
#include "engine/media/core/picture_memory.h"
#include "engine/media/monitor/monitor_surface.h"
#include "playout/av_thread.h"
#include "tests/support/nginx_rtmp.h"
#include "tests/support/test_support.h"

extern "C" {
#include <libavutil/log.h>
}

extern char** environ;

namespace vexto {
namespace {

using Clock = std::chrono::steady_clock;

// ---- what is measured ----

double CpuSeconds(const rusage& u) {
  return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
         static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

double SelfCpuSeconds() {
  rusage u{};
  ::getrusage(RUSAGE_SELF, &u);
  return CpuSeconds(u);
}

// Resident set of a process in MB (0 when it is gone).
double RssMb(pid_t pid) {
  std::ifstream statm("/proc/" + (pid == 0 ? std::string("self") : std::to_string(pid)) + "/statm");
  long pages = 0, resident = 0;
  if (!(statm >> pages >> resident)) return 0.0;
  return static_cast<double>(resident) * static_cast<double>(::sysconf(_SC_PAGESIZE)) / 1048576.0;
}

// The memory the process's allocations hold (malloc's arenas in use plus its mmapped blocks),
// in MB: RSS growing while this stays flat is memory the allocator keeps, not a leak.
double HeapInUseMb() {
  const struct mallinfo2 m = ::mallinfo2();
  return static_cast<double>(m.uordblks + m.hblkhd) / 1048576.0;
}

// What malloc holds free in its arenas (memory taken from the system, not in use), in MB.
double HeapFreeMb() {
  return static_cast<double>(::mallinfo2().fordblks) / 1048576.0;
}

std::string LoadAverage() {
  std::ifstream f("/proc/loadavg");
  std::string one;
  f >> one;
  return one;
}

// Least-squares slope of y over x.
double Slope(const std::vector<double>& x, const std::vector<double>& y) {
  const size_t n = std::min(x.size(), y.size());
  if (n < 2) return 0.0;
  double sx = 0, sy = 0, sxx = 0, sxy = 0;
  for (size_t i = 0; i < n; ++i) {
    sx += x[i];
    sy += y[i];
    sxx += x[i] * x[i];
    sxy += x[i] * y[i];
  }
  const double d = static_cast<double>(n) * sxx - sx * sx;
  return d == 0 ? 0.0 : (static_cast<double>(n) * sxy - sx * sy) / d;
}

double Median(std::vector<double> v) {
  if (v.empty()) return 0.0;
  std::sort(v.begin(), v.end());
  const size_t m = v.size() / 2;
  return v.size() % 2 == 1 ? v[m] : (v[m - 1] + v[m]) / 2;
}

// RSS sampled once a second: seconds since the start and MB.
struct RssTrace {
  std::vector<double> t, mb, heap, free;
  void Add(double seconds, double rss, double heap_mb = 0, double free_mb = 0) {
    t.push_back(seconds);
    mb.push_back(rss);
    heap.push_back(heap_mb);
    free.push_back(free_mb);
  }
  // MB per minute over the samples from `after_s` on (of the heap in use when heap_in_use).
  double SlopePerMinute(double after_s, bool heap_in_use = false) const {
    std::vector<double> x, y;
    for (size_t i = 0; i < t.size(); ++i) {
      if (t[i] >= after_s) {
        x.push_back(t[i]);
        y.push_back(heap_in_use ? heap[i] : mb[i]);
      }
    }
    return 60.0 * Slope(x, y);
  }
};

// ---- the cases ----

struct Case {
  std::string name;
  int width = 1280, height = 720;
  bench::ClipKind clip = bench::ClipKind::kClean;
};

const std::vector<Case>& AllCases() {
  static const std::vector<Case> cases = {
      {"720p-clean", 1280, 720, bench::ClipKind::kClean},
      {"720p-grainy", 1280, 720, bench::ClipKind::kGrainy},
      {"1080p-clean", 1920, 1080, bench::ClipKind::kClean},
      {"1080p-grainy", 1920, 1080, bench::ClipKind::kGrainy},
      {"720p-interlaced", 1280, 720, bench::ClipKind::kInterlaced},
  };
  return cases;
}

struct Options {
  int seconds = 20;
  int rounds = 2;
  double soak_minutes = 0;
  int cycles = 0;
  bool profile = false;
  bool no_tool = false;
  std::string malloc_setting = "console";
  std::string compare;  // allocator settings to soak side by side
  std::vector<Case> cases;
};

// ---- the console ----

struct ConsoleFigures {
  double wall_s = 0, cpu_percent = 0;
  int64_t passes = 0, late = 0, dropped_ticks = 0;
  int64_t sent = 0, dropped = 0, repeated = 0;
  double repaints_per_s = 0;  // all three monitors
  double rss_start = 0, rss_end = 0;
  std::string load;
  RssTrace rss;
};

int64_t MonitorRepaints(bench::BenchConsole& form) {
  int64_t n = 0;
  for (QWidget* w : form.window().findChildren<QWidget*>()) {
    if (auto* s = dynamic_cast<media::MonitorSurface*>(w)) n += s->DrawnFrames();
  }
  return n;
}

// Opens the console with the case's clip looping on the program and streaming at the case's
// size (4 Mb/s, the default live H.264: x264 superfast, zero latency).
std::unique_ptr<bench::BenchConsole> OpenStreaming(const test::TempDir& dir,
                                                   const test::NginxRtmp& nginx, const Case& c,
                                                   const std::string& clip) {
  auto form = bench::OpenBenchConsole(dir, nginx, clip, "#0#-1", "", /*remote_control=*/false);
  // The camera: the built-in test source (the last device of the list; a fresh settings file
  // chooses the first, which on a machine without a camera gives no picture).
  if (const auto camera = form->Runtime().CameraSource()) {
    int devices = 0;
    camera->CountCaptureDevices(media::kCaptureVideo, devices);
    camera->ChooseCaptureDevice(media::kCaptureVideo, devices - 1, 0);
  }
  std::string name;
  media::IMFPropertySetPtr props;
  form->Runtime().StreamWriter()->GetChosenOutputChoice(media::kChoiceFormat, name, props);
  if (props)
    props->SetPropertyValue("size", std::to_string(c.width) + "x" + std::to_string(c.height));
  if (!bench::PlayOnProgramAndStream(*form)) return nullptr;
  bench::PumpEvents(2000);  // past the start: the encoder's first frames, the monitors' set-up
  return form;
}

// Measures `seconds` of the open console; RSS once a second from the first measured moment.
ConsoleFigures MeasureConsole(bench::BenchConsole& form, double seconds) {
  ConsoleFigures f;
  TAVThread* pump = form.Runtime().Pump();
  const auto writer = form.Runtime().StreamWriter();
  const PumpStats p0 = pump->Stats();
  const media::WriterStatus w0 = writer->GetStatus();
  const int64_t repaints0 = MonitorRepaints(form);
  f.load = LoadAverage();
  f.rss_start = RssMb(0);
  const double cpu0 = SelfCpuSeconds();
  const auto t0 = Clock::now();
  auto next = t0;
  while (Clock::now() - t0 < std::chrono::duration<double>(seconds)) {
    next += std::chrono::seconds(1);
    f.rss.Add(std::chrono::duration<double>(Clock::now() - t0).count(), RssMb(0), HeapInUseMb(),
              HeapFreeMb());
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(next - Clock::now());
    bench::PumpEvents(static_cast<int>(std::max<int64_t>(1, left.count())));
  }
  f.wall_s = std::chrono::duration<double>(Clock::now() - t0).count();
  f.cpu_percent = 100.0 * (SelfCpuSeconds() - cpu0) / f.wall_s;
  f.rss_end = RssMb(0);
  f.rss.Add(f.wall_s, f.rss_end, HeapInUseMb(), HeapFreeMb());
  const PumpStats p1 = pump->Stats();
  const media::WriterStatus w1 = writer->GetStatus();
  f.passes = p1.passes - p0.passes;
  f.late = p1.late_passes - p0.late_passes;
  f.dropped_ticks = p1.dropped_ticks - p0.dropped_ticks;
  f.sent = w1.frames_sent - w0.frames_sent;
  f.dropped = w1.frames_dropped - w0.frames_dropped;
  f.repeated = w1.frames_repeated - w0.frames_repeated;
  f.repaints_per_s = static_cast<double>(MonitorRepaints(form) - repaints0) / f.wall_s;
  f.load += "-" + LoadAverage();
  return f;
}

// ---- the ffmpeg tool ----

struct ToolFigures {
  bool ok = false;
  double wall_s = 0, cpu_percent = 0;
  std::string load;
  RssTrace rss;
};

std::vector<std::string> ToolCommand(const Case& c, const std::string& clip,
                                     const test::NginxRtmp& nginx, double seconds) {
  const std::string deinterlace =
      c.clip == bench::ClipKind::kInterlaced || c.clip == bench::ClipKind::kInterlacedH264
          ? "bwdif=mode=send_frame:deint=interlaced,"
          : "";
  // Three monitors (area averaging to RGB32, as the monitors draw) and the stream's picture
  // (bilinear, as the writer fits it).
  const std::string graph = "[0:v]" + deinterlace +
                            "split=4[s][m1][m2][m3];"
                            "[m1]scale=360:203:flags=area,format=bgra,nullsink;"
                            "[m2]scale=360:203:flags=area,format=bgra,nullsink;"
                            "[m3]scale=360:203:flags=area,format=bgra,nullsink;"
                            "[s]scale=" +
                            std::to_string(c.width) + ":" + std::to_string(c.height) +
                            ":flags=bilinear,format=yuv420p[v]";
  return {"ffmpeg",
          "-nostdin",
          "-hide_banner",
          "-loglevel",
          "error",
          "-re",
          "-stream_loop",
          "-1",
          "-t",
          std::to_string(seconds),
          "-i",
          clip,
          "-filter_complex",
          graph,
          "-map",
          "[v]",
          "-map",
          "0:a",
          "-c:v",
          "libx264",
          "-preset",
          "superfast",
          "-tune",
          "zerolatency",
          "-b:v",
          "4M",
          "-maxrate",
          "4M",
          "-bufsize",
          "8M",
          "-g",
          "60",
          "-c:a",
          "aac",
          "-b:a",
          "128k",
          "-ar",
          "48000",
          "-ac",
          "2",
          "-f",
          "flv",
          nginx.ServerUrl() + "/reference"};
}

ToolFigures RunTool(const Case& c, const std::string& clip, const test::NginxRtmp& nginx,
                    double seconds) {
  ToolFigures f;
  const std::vector<std::string> args = ToolCommand(c, clip, nginx, seconds);
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  f.load = LoadAverage();
  pid_t pid = -1;
  const auto t0 = Clock::now();
  if (posix_spawnp(&pid, "ffmpeg", nullptr, nullptr, argv.data(), environ) != 0) {
    std::fprintf(stderr, "the ffmpeg tool did not start\n");
    return f;
  }
  int status = 0;
  rusage usage{};
  for (;;) {
    const pid_t r = ::wait4(pid, &status, WNOHANG, &usage);
    if (r == pid) break;
    f.rss.Add(std::chrono::duration<double>(Clock::now() - t0).count(), RssMb(pid));
    std::this_thread::sleep_for(std::chrono::seconds(1));
  }
  f.wall_s = std::chrono::duration<double>(Clock::now() - t0).count();
  f.cpu_percent = 100.0 * CpuSeconds(usage) / f.wall_s;
  f.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  if (!f.ok) std::fprintf(stderr, "the ffmpeg tool ended with status %d\n", status);
  f.load += "-" + LoadAverage();
  return f;
}

// ---- the modes ----

void PrintConsole(int round, const ConsoleFigures& f) {
  std::printf(
      "  round %d console: CPU %6.1f %%  passes %5lld late %3lld dropped ticks %3lld  "
      "stream sent %5lld dropped %3lld repeated %3lld  repaints %5.1f/s  RSS %.1f -> %.1f MB  "
      "load %s\n",
      round, f.cpu_percent, static_cast<long long>(f.passes), static_cast<long long>(f.late),
      static_cast<long long>(f.dropped_ticks), static_cast<long long>(f.sent),
      static_cast<long long>(f.dropped), static_cast<long long>(f.repeated), f.repaints_per_s,
      f.rss_start, f.rss_end, f.load.c_str());
  std::fflush(stdout);
}

void PrintTool(int round, const ToolFigures& f) {
  std::printf("  round %d ffmpeg:  CPU %6.1f %%  wall %.1f s  load %s%s\n", round, f.cpu_percent,
              f.wall_s, f.load.c_str(), f.ok ? "" : "  (FAILED)");
  std::fflush(stdout);
}

std::string ClipOf(const Case& c) {
  const std::string clip = bench::LoadClip(c.clip);
  if (clip.empty()) std::fprintf(stderr, "no clip for %s\n", c.name.c_str());
  return clip;
}

int RunRounds(const Options& o, const test::NginxRtmp& nginx) {
  struct Summary {
    std::string name;
    double console = 0, tool = 0;
    int64_t late = 0, repeated = 0, dropped = 0, sent = 0;
  };
  std::vector<Summary> summaries;
  for (const Case& c : o.cases) {
    const std::string clip = ClipOf(c);
    if (clip.empty()) return 1;
    std::printf("%s: %s, stream %dx%d 4 Mb/s, %d s per run\n", c.name.c_str(), clip.c_str(),
                c.width, c.height, o.seconds);
    std::vector<double> console_cpu, tool_cpu;
    Summary s{c.name};
    for (int round = 1; round <= o.rounds; ++round) {
      auto console_run = [&] {
        test::TempDir dir;
        auto form = OpenStreaming(dir, nginx, c, clip);
        if (!form) return false;
        if (o.profile) {
          std::printf("  profile window: pid %d, from now for %d s\n", static_cast<int>(::getpid()),
                      o.seconds);
          std::fflush(stdout);
        }
        const ConsoleFigures f = MeasureConsole(*form, o.seconds);
        bench::CloseBenchConsole(form);
        PrintConsole(round, f);
        console_cpu.push_back(f.cpu_percent);
        s.late += f.late;
        s.repeated += f.repeated;
        s.dropped += f.dropped;
        s.sent += f.sent;
        return true;
      };
      auto tool_run = [&] {
        const ToolFigures f = RunTool(c, clip, nginx, o.seconds);
        PrintTool(round, f);
        if (f.ok) tool_cpu.push_back(f.cpu_percent);
      };
      if (round % 2 == 1) {
        if (!console_run()) return 1;
        tool_run();
      } else {
        tool_run();
        if (!console_run()) return 1;
      }
    }
    s.console = Median(console_cpu);
    s.tool = Median(tool_cpu);
    std::printf("  median: console %.1f %%, ffmpeg %.1f %%, ratio %.2f\n", s.console, s.tool,
                s.tool > 0 ? s.console / s.tool : 0.0);
    summaries.push_back(s);
  }
  std::printf(
      "\n| case | console CPU | ffmpeg CPU | ratio | late passes | sent | dropped | "
      "repeated |\n|---|---|---|---|---|---|---|---|\n");
  for (const Summary& s : summaries) {
    std::printf("| %s | %.1f %% | %.1f %% | %.2f | %lld | %lld | %lld | %lld |\n", s.name.c_str(),
                s.console, s.tool, s.tool > 0 ? s.console / s.tool : 0.0,
                static_cast<long long>(s.late), static_cast<long long>(s.sent),
                static_cast<long long>(s.dropped), static_cast<long long>(s.repeated));
  }
  std::printf("targets: CPU ratio <= 0.80 at 720p; 0 late passes and 0 repeated frames\n");
  return 0;
}

// One line per minute of the trace: "memory MINUTE RSS FREE IN_USE" (MB).
void PrintMemoryLines(const RssTrace& r) {
  for (size_t i = 0; i < r.t.size(); ++i) {
    const bool minute = i == 0 || i + 1 == r.t.size() ||
                        static_cast<int>(r.t[i] / 60.0) != static_cast<int>(r.t[i - 1] / 60.0);
    if (minute) {
      std::printf("memory %.2f %.1f %.1f %.1f\n", r.t[i] / 60.0, r.mb[i], r.free[i], r.heap[i]);
    }
  }
}

int RunSoak(const Options& o, const test::NginxRtmp& nginx, bool with_tool) {
  const Case& c = o.cases.front();
  const std::string clip = ClipOf(c);
  if (clip.empty()) return 1;
  const double seconds = o.soak_minutes * 60.0;
  std::printf("soak %s: %.1f min, RSS once a second, allocator: %s\n", c.name.c_str(),
              o.soak_minutes, o.malloc_setting.c_str());
  test::TempDir dir;
  auto form = OpenStreaming(dir, nginx, c, clip);
  if (!form) return 1;
  const ConsoleFigures f = MeasureConsole(*form, seconds);
  bench::CloseBenchConsole(form);
  PrintConsole(1, f);
  if (!with_tool) {
    PrintMemoryLines(f.rss);
    std::printf("slope %.3f\n", f.rss.SlopePerMinute(60));
    return 0;
  }
  const ToolFigures t = RunTool(c, clip, nginx, seconds);
  PrintTool(1, t);
  std::printf(
      "RSS slope after the first minute: console %.3f MB/min (%.1f -> %.1f MB; heap in use "
      "%.3f MB/min), ffmpeg tool %.3f MB/min; CPU console %.1f %%, ffmpeg %.1f %%\n",
      f.rss.SlopePerMinute(60), f.rss_start, f.rss_end, f.rss.SlopePerMinute(60, true),
      t.rss.SlopePerMinute(60), f.cpu_percent, t.cpu_percent);
  std::printf("targets: RSS slope < 1 MB/min; 0 late passes, 0 repeated frames\n");
  return 0;
}

// The soak once per allocator setting, side by side, each in a process of its own.
int RunSoakCompare(const Options& o, const char* self) {
  const Case& c = o.cases.front();
  if (ClipOf(c).empty()) return 1;  // made once, before the processes start
  std::vector<std::string> settings;
  {
    std::stringstream list(o.compare);
    for (std::string v; std::getline(list, v, ',');) settings.push_back(v);
  }
  test::TempDir dir;
  std::vector<pid_t> pids;
  std::vector<std::string> outputs;
  for (const std::string& v : settings) {
    outputs.push_back((dir / (v + ".txt")).string());
    std::vector<std::string> args = {self,      "--soak",   std::to_string(o.soak_minutes),
                                     "--cases", c.name,     "--malloc",
                                     v,         "--no-tool"};
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, outputs.back().c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
    pid_t pid = -1;
    const int rc = posix_spawn(&pid, self, &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) {
      std::fprintf(stderr, "cannot start %s\n", self);
      return 1;
    }
    pids.push_back(pid);
  }
  std::printf("soak %s, %.1f min, allocator settings side by side: %s; load average %s\n",
              c.name.c_str(), o.soak_minutes, o.compare.c_str(), LoadAverage().c_str());
  std::fflush(stdout);
  for (pid_t pid : pids) {
    int status = 0;
    ::waitpid(pid, &status, 0);
  }
  std::printf("load average at the end %s\n", LoadAverage().c_str());
  // minute -> setting -> "RSS / free / in use"
  std::map<double, std::map<std::string, std::string>> table;
  std::map<std::string, std::string> slopes;
  for (size_t i = 0; i < settings.size(); ++i) {
    std::ifstream in(outputs[i]);
    for (std::string line; std::getline(in, line);) {
      std::istringstream words(line);
      std::string what;
      words >> what;
      if (what == "memory") {
        double minute = 0, rss = 0, free_mb = 0, in_use = 0;
        words >> minute >> rss >> free_mb >> in_use;
        char cell[64];
        std::snprintf(cell, sizeof cell, "%.0f / %.0f / %.0f", rss, free_mb, in_use);
        table[std::round(minute * 10) / 10][settings[i]] = cell;
      } else if (what == "slope") {
        words >> slopes[settings[i]];
      } else {
        std::printf("  %s: %s\n", settings[i].c_str(), line.c_str());
      }
    }
  }
  std::printf("\nRSS / held free by the allocator / in use, MB\n| minute |");
  for (const auto& v : settings) std::printf(" %s |", v.c_str());
  std::printf("\n|---|");
  for (size_t i = 0; i < settings.size(); ++i) std::printf("---|");
  std::printf("\n");
  for (const auto& [minute, row] : table) {
    std::printf("| %.1f |", minute);
    for (const auto& v : settings) {
      const auto it = row.find(v);
      std::printf(" %s |", it == row.end() ? "-" : it->second.c_str());
    }
    std::printf("\n");
  }
  std::printf("| RSS slope after 1 min, MB/min |");
  for (const auto& v : settings) std::printf(" %s |", slopes[v].c_str());
  std::printf("\n");
  return 0;
}

int RunCycles(const Options& o, const test::NginxRtmp& nginx) {
  const Case& c = o.cases.front();
  const std::string clip = ClipOf(c);
  if (clip.empty()) return 1;
  constexpr int kOnMs = 4000, kOffMs = 2000;
  std::printf("stream start/stop cycles, %s: %d cycles of %d s streaming, %d s stopped\n",
              c.name.c_str(), o.cycles, kOnMs / 1000, kOffMs / 1000);
  test::TempDir dir;
  auto form = OpenStreaming(dir, nginx, c, clip);
  if (!form) return 1;
  const auto writer = form->Runtime().StreamWriter();
  // Reference first: steady streaming for as long as the cycles take.
  const double cycle_s = (kOnMs + kOffMs) / 1000.0;
  const ConsoleFigures steady = MeasureConsole(*form, cycle_s * o.cycles);
  std::vector<double> x, y, heap;
  for (int i = 1; i <= o.cycles; ++i) {
    form->W<QPushButton>("bot_Streaming")->click();  // "Desabilitar"
    bench::PumpEvents(kOffMs);
    x.push_back(i);
    y.push_back(RssMb(0));
    heap.push_back(HeapInUseMb());
    form->W<QPushButton>("bot_Streaming")->click();  // "Habilitar"
    bench::PumpEvents(kOnMs);
    if (writer->GetStatus().state != media::eWriterState::Live) {
      std::printf("  cycle %d: the stream is not live\n", i);
    }
    if (i <= 3 || i % 10 == 0) {
      std::printf("  cycle %d: after the stop RSS %.1f MB, heap in use %.1f MB\n", i, y.back(),
                  heap.back());
    }
    std::fflush(stdout);
  }
  bench::CloseBenchConsole(form);
  const std::vector<double> xs(x.begin() + std::min<size_t>(2, x.size()), x.end());
  const std::vector<double> ys(y.begin() + std::min<size_t>(2, y.size()), y.end());
  const std::vector<double> hs(heap.begin() + std::min<size_t>(2, heap.size()), heap.end());
  std::printf(
      "RSS per start/stop cycle (after the first two): %.3f MB/cycle (%.1f -> %.1f MB); "
      "heap in use %.3f MB/cycle; reference, steady streaming: %.3f MB per %.0f s\n",
      Slope(xs, ys), y.empty() ? 0.0 : y.front(), y.empty() ? 0.0 : y.back(), Slope(xs, hs),
      steady.rss.SlopePerMinute(0) * cycle_s / 60.0, cycle_s);
  return 0;
}

Options Parse(int argc, char** argv) {
  Options o;
  std::string cases;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    const char* v = i + 1 < argc ? argv[i + 1] : "";
    if (a == "--seconds")
      o.seconds = std::max(5, std::atoi(v)), ++i;
    else if (a == "--rounds")
      o.rounds = std::max(1, std::atoi(v)), ++i;
    else if (a == "--soak")
      o.soak_minutes = std::atof(v), ++i;
    else if (a == "--cycles")
      o.cycles = std::max(3, std::atoi(v)), ++i;
    else if (a == "--cases")
      cases = v, ++i;
    else if (a == "--profile")
      o.profile = true;
    else if (a == "--malloc")
      o.malloc_setting = v, ++i;
    else if (a == "--compare")
      o.compare = v, ++i;
    else if (a == "--no-tool")
      o.no_tool = true;
    else
      std::fprintf(stderr, "unknown argument %s\n", a.c_str());
  }
  std::stringstream list(cases);
  for (std::string name; std::getline(list, name, ',');) {
    for (const Case& c : AllCases()) {
      if (c.name == name) o.cases.push_back(c);
    }
  }
  if (o.cases.empty()) {
    if (o.soak_minutes > 0 || o.cycles > 0) {
      o.cases.push_back(AllCases()[3]);  // 1080p with the grainy item
    } else {
      o.cases = AllCases();
    }
  }
  return o;
}

// The allocator's setting, before anything is allocated (false: not a known setting).
bool ApplyMallocSetting(const std::string& setting) {
  if (setting != "console") media::LeaveAllocatorAsItIs();
  if (setting == "default") return true;
  if (setting == "mmap128k") return ::mallopt(M_MMAP_THRESHOLD, 128 * 1024) == 1;
  if (setting == "arena2") return ::mallopt(M_ARENA_MAX, 2) == 1;
  if (setting == "console") {
    media::ReturnFreedPictureMemory();
    return true;
  }
  return false;
}

int Run(int argc, char** argv) {
  const Options o = Parse(argc, argv);
  if (o.soak_minutes > 0 && !o.compare.empty()) return RunSoakCompare(o, argv[0]);
  test::NginxRtmp nginx;
  if (!nginx.running()) {
    std::fprintf(stderr, "nginx-rtmp did not start\n");
    return 1;
  }
  std::printf("full load on %ld cores, load average %s\n", ::sysconf(_SC_NPROCESSORS_ONLN),
              LoadAverage().c_str());
  if (o.soak_minutes > 0) return RunSoak(o, nginx, !o.no_tool);
  if (o.cycles > 0) return RunCycles(o, nginx);
  return RunRounds(o, nginx);
}

}  // namespace
}  // namespace vexto

int main(int argc, char** argv) {
  for (int i = 1; i + 1 < argc; ++i) {
    if (std::string(argv[i]) == "--malloc" && !vexto::ApplyMallocSetting(argv[i + 1])) {
      std::fprintf(stderr, "unknown allocator setting %s\n", argv[i + 1]);
      return 2;
    }
  }
  av_log_set_level(AV_LOG_ERROR);  // the encoders' closing statistics would bury the figures
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  return vexto::Run(argc, argv);
}
