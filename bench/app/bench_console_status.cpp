// What the console's one status costs the GUI thread per tick, while a 1080p item plays on the
// program and streams to a local nginx-rtmp, with a playlist of `rows` items:
//   1. Status(): building the snapshot (the runtime's values, the view state, the streaming
//      control's status and the instruments' reading, each under its own short lock);
//   2. Publish(): the status and the playlist rows handed to the HTTP board, which writes both
//      JSON answers when they changed (every 100 ms, and after every command);
//   3. per tick: one Status() plus a third of a Publish() (the tick is 30 ms, the publication
//      every 100 ms), the figure the console spends on its status every 30 ms.
// Reference in the same run: Boost.JSON's own serializer writing a document of the same status
// and playlist (`boost::json::serialize` of a value built beforehand), what a general library
// pays for the same bytes.
//
//   build/release/bin/bench_console_status [clip] [rows=200] [samples=2000]
#include <QApplication>
#include <QElapsedTimer>
#include <algorithm>
#include <boost/json.hpp>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "bench/app/bench_console.h"
#include "bench/reader/bench_clip.h"
#include "playlist/midia.h"
#include "playout/av_thread.h"
#include "remote/api_status.h"
#include "tests/support/nginx_rtmp.h"

namespace {

using Clock = std::chrono::steady_clock;

struct Stats {
  double median_ms = 0, p99_ms = 0, mean_ms = 0;
};

Stats Summarise(std::vector<double> ms) {
  Stats s;
  if (ms.empty()) return s;
  std::sort(ms.begin(), ms.end());
  s.median_ms = ms[ms.size() / 2];
  s.p99_ms = ms[std::min(ms.size() - 1, ms.size() * 99 / 100)];
  double sum = 0;
  for (double v : ms) sum += v;
  s.mean_ms = sum / static_cast<double>(ms.size());
  return s;
}

template <class Fn>
std::vector<double> Time(int samples, Fn&& fn) {
  std::vector<double> ms;
  ms.reserve(static_cast<size_t>(samples));
  for (int i = 0; i < samples; ++i) {
    const auto t0 = Clock::now();
    fn();
    ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
    // Let the event loop run between samples, as the console's ticks do.
    if (i % 10 == 0) QCoreApplication::processEvents();
  }
  return ms;
}

boost::json::value JsonOf(const vexto::ConsoleStatus& s,
                          const std::vector<vexto::ConsolePlaylistRow>& rows) {
  namespace json = boost::json;
  json::object status;
  status["program"] = s.program == vexto::eInput::ePlaylist ? "playlist" : "camera";
  if (s.item) {
    status["item"] = {{"index", s.item->index},
                      {"name", s.item->name},
                      {"path", s.item->path},
                      {"status", s.item->status},
                      {"position", s.item->position_s},
                      {"duration", s.item->duration_s},
                      {"remaining", s.item->remaining_s},
                      {"clock", s.clock.text}};
  }
  status["stream"] = {
      {"enabled", s.stream.enabled}, {"state", s.stream.state}, {"text", s.stream.line}};
  json::array items;
  for (const auto& row : rows) {
    items.push_back({{"index", row.index},
                     {"name", row.name},
                     {"path", row.path},
                     {"duration", row.duration_s},
                     {"duration_text", row.duration_text},
                     {"status", row.status},
                     {"pause", row.pause},
                     {"loop", row.loop},
                     {"on_air", row.on_air}});
  }
  return {{"status", status}, {"items", items}};
}

}  // namespace

int main(int argc, char** argv) {
  using namespace vexto;
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  const std::string clip = bench::BenchClip(argc, argv);
  const int rows = argc > 2 ? std::atoi(argv[2]) : 200;
  const int samples = argc > 3 ? std::atoi(argv[3]) : 2000;

  test::NginxRtmp nginx;
  if (!nginx.running()) {
    std::fprintf(stderr, "nginx-rtmp did not start\n");
    return 1;
  }
  test::TempDir dir;
  auto form = bench::OpenBenchConsole(dir, nginx, clip, "#0#-1", "", /*remote_control=*/true);
  // The rest of the playlist: the same clip again and again, as rows of a long show.
  for (int i = 1; i < rows; ++i) {
    auto item = std::make_unique<TMidia>(clip);
    item->FNome = "bloco-" + std::to_string(i) + ".mp4";
    item->FDuracao = "00:01:00";
    item->FStatus = std::string(kStatusPronto);
    form->Runtime().InsertItem(form->Runtime().MediaList().Count(), std::move(item));
  }
  if (!bench::PlayOnProgramAndStream(*form)) return 1;
  bench::PumpEvents(1000);

  TConsole& console = form->console();
  const std::vector<double> status_ms = Time(samples, [&] { (void)console.Status(); });
  const std::vector<double> publish_ms = Time(samples, [&] { console.Publish(); });
  const ConsoleStatus status = console.Status();
  const std::vector<ConsolePlaylistRow> playlist = console.PlaylistRows();
  const boost::json::value doc = JsonOf(status, playlist);
  size_t bytes = 0;
  const std::vector<double> reference_ms =
      Time(samples, [&] { bytes += boost::json::serialize(doc).size(); });

  const Stats s = Summarise(status_ms);
  const Stats p = Summarise(publish_ms);
  const Stats r = Summarise(reference_ms);
  const double per_tick =
      s.mean_ms + p.mean_ms * TConsole::kTickMs / static_cast<double>(TConsole::kPublishMs);
  std::printf("Console status, %d playlist rows, a 1080p item playing and streaming, %d samples\n",
              rows, samples);
  std::printf("  Status()              median %.4f ms  p99 %.4f ms  mean %.4f ms\n", s.median_ms,
              s.p99_ms, s.mean_ms);
  std::printf("  Publish()             median %.4f ms  p99 %.4f ms  mean %.4f ms\n", p.median_ms,
              p.p99_ms, p.mean_ms);
  std::printf("  per 30 ms tick        %.4f ms (Status + Publish x 30/100), target < 0.2 ms\n",
              per_tick);
  std::printf(
      "  reference: boost::json::serialize of the same status and playlist  median %.4f "
      "ms  p99 %.4f ms  (%zu bytes)\n",
      r.median_ms, r.p99_ms, bytes / static_cast<size_t>(samples));
  const auto writer = form->Runtime().StreamWriter();
  std::printf("  meanwhile: %lld frames sent, %lld dropped; %lld late passes\n",
              static_cast<long long>(writer->GetStatus().frames_sent),
              static_cast<long long>(writer->GetStatus().frames_dropped),
              static_cast<long long>(form->Runtime().Pump()->Stats().late_passes));
  bench::CloseBenchConsole(form);
  return 0;
}
