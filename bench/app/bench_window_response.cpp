// The operator's window answering clicks while it works: the console (main window, runtime,
// frame pump, the three monitors, the camera's test source) plays a 1080p29.97 item on the
// program and streams it to nginx-rtmp on loopback, and a click on the "Playlist" source button
// is posted every 100 ms from another thread. The figure is the time from posting the click
// until the button's handler has run on the GUI thread (the event loop's wait plus the click's
// own work). Reference, same run: the same clicks on the same window with nothing playing and
// nothing streaming.
//
// Two more cases with 3840x2160 H.264 items while the program streams: the operator cueing
// such items one after another (Enter on a row every 1.5 s), and a playlist of them advancing
// on its own. Their reference is what a cue used to cost the GUI thread before files were
// opened away from it: the open and first decoded frame of the same file, timed here.
//
//   build/release/bin/bench_window_response [clip] [seconds=20]
// The clip defaults to /tmp/vexto-bench-1080p2997.mp4 (made with the ffmpeg tool if missing);
// the 4K items are /tmp/vexto-bench-2160p-{a,b}.mp4 (3 s each, made if missing).
// Runs on the offscreen platform unless QT_QPA_PLATFORM says otherwise.
#include <QApplication>
#include <QElapsedTimer>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>
#include <vector>

#include "app/form_main.h"
#include "app/window_hooks.h"
#include "bench/app/bench_console.h"
#include "bench/reader/bench_clip.h"
#include "core/event_log.h"
#include "engine/media/core/class_ids.h"
#include "engine/media/core/factory.h"
#include "playout/reader_job.h"
#include "tests/support/nginx_rtmp.h"
#include "tests/support/test_support.h"
#include "ui/message_service.h"
#include "ui/playlist_grid.h"
#include "ui/png_button.h"

namespace vexto {
namespace {

using Clock = std::chrono::steady_clock;

void Pump(int ms) {
  QElapsedTimer t;
  t.start();
  while (t.elapsed() < ms) QTest::qWait(10);
}

struct Latencies {
  std::vector<double> ms;
  int late_100 = 0;
};

// Posts a click on button every 100 ms for `seconds` and collects the answer times.
Latencies MeasureClicks(TPNGButton* button, int seconds) {
  std::mutex mutex;
  Latencies out;
  std::atomic<bool> done{false};
  std::thread clicker([&] {
    const auto end = Clock::now() + std::chrono::seconds(seconds);
    auto next = Clock::now();
    while (Clock::now() < end) {
      next += std::chrono::milliseconds(100);
      std::this_thread::sleep_until(next);
      const auto posted = Clock::now();
      QMetaObject::invokeMethod(
          button,
          [&, button, posted] {
            bool answered = false;
            const auto connection =
                QObject::connect(button, &TPNGButton::OnClick, [&answered] { answered = true; });
            QTest::mouseClick(button, Qt::LeftButton);
            QObject::disconnect(connection);
            const double ms =
                std::chrono::duration<double, std::milli>(Clock::now() - posted).count();
            std::lock_guard lock(mutex);
            if (answered) out.ms.push_back(ms);
            if (ms > 100.0) ++out.late_100;
          },
          Qt::QueuedConnection);
    }
    done = true;
  });
  while (!done) QTest::qWait(5);
  clicker.join();
  Pump(200);  // the last posted clicks
  std::sort(out.ms.begin(), out.ms.end());
  return out;
}

// A 3 s 3840x2160 29.97 H.264 item (testsrc2 or smptehdbars), made with the ffmpeg tool when
// missing and kept for later runs. Empty when it cannot be made.
std::string UhdClip(const std::string& name, const std::string& source) {
  const std::string path = "/tmp/vexto-bench-2160p-" + name + ".mp4";
  if (std::filesystem::exists(path)) return path;
  std::printf("making %s with the ffmpeg tool...\n", path.c_str());
  std::fflush(stdout);
  const std::string partial = path + ".partial.mp4";
  std::string out;
  const int rc = bench::RunShell(
      "ffmpeg -nostdin -hide_banner -loglevel error -y -f lavfi -i " + source +
          "=s=3840x2160:r=30000/1001:d=3 -f lavfi -i sine=frequency=440:sample_rate=48000:"
          "duration=3 -c:v libx264 -preset ultrafast -g 30 -pix_fmt yuv420p -c:a aac " +
          partial,
      out);
  if (rc != 0) {
    std::fprintf(stderr, "%s", out.c_str());
    return {};
  }
  std::filesystem::rename(partial, path);
  return path;
}

// Milliseconds to open `file` on a fresh reader and take its first frame, the median of 5.
double OpenAndFirstFrameMs(const std::string& file) {
  std::vector<double> ms;
  for (int i = 0; i < 5; ++i) {
    ReaderJob job;
    job.reader = media::CreateEngineInterface<media::IMFReader>(media::CLSID_MFReader);
    job.path = file;
    const auto t0 = Clock::now();
    const ReaderJobResult r = RunReaderJob(job);
    ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
    if (!r.ok) std::fprintf(stderr, "%s: %s\n", file.c_str(), r.failure.c_str());
  }
  std::sort(ms.begin(), ms.end());
  return ms[ms.size() / 2];
}

std::unique_ptr<TMidia> Item(const std::string& file) {
  auto item = std::make_unique<TMidia>(file);
  item->FNome = std::filesystem::path(file).filename().string();
  item->FDuracao = "00:00:03";
  item->FStatus = std::string(kStatusPronto);
  return item;
}

double Percentile(const std::vector<double>& v, double p) {
  if (v.empty()) return 0;
  return v[std::min(v.size() - 1, static_cast<size_t>(p * static_cast<double>(v.size())))];
}

void Print(const char* what, const Latencies& l) {
  std::printf("%-44s clicks %4zu  p50 %6.2f ms  p99 %6.2f ms  max %6.2f ms  over 100 ms: %d\n",
              what, l.ms.size(), Percentile(l.ms, 0.5), Percentile(l.ms, 0.99),
              l.ms.empty() ? 0.0 : l.ms.back(), l.late_100);
}

int Run(int argc, char** argv) {
  const std::string clip = bench::BenchClip(argc, argv);
  if (clip.empty()) {
    std::fprintf(stderr, "no benchmark clip\n");
    return 1;
  }
  const int seconds = argc > 2 ? std::max(5, std::atoi(argv[2])) : 20;

  test::NginxRtmp nginx;
  if (!nginx.running()) {
    std::fprintf(stderr, "nginx-rtmp did not start\n");
    return 1;
  }
  test::TempDir dir;
  auto form = bench::OpenBenchConsole(dir, nginx, clip, "#0#-1", "", /*remote_control=*/false);

  std::printf("window response: a click on \"Playlist\" posted every 100 ms, %d s per case\n",
              seconds);
  const Latencies idle = MeasureClicks(form->W<TPNGButton>("bot_1"), seconds);

  // Cue (Enter on the first row), play (Space), program on the playlist, streaming on.
  bench::PlayOnProgramAndStream(*form);
  const auto writer = form->Runtime().StreamWriter();
  Pump(1000);
  const media::WriterStatus before = writer->GetStatus();
  const Latencies busy = MeasureClicks(form->W<TPNGButton>("bot_1"), seconds);
  const media::WriterStatus after = writer->GetStatus();

  Print("reference: idle window", idle);
  Print("1080p item playing + streaming to nginx", busy);
  std::printf("stream meanwhile: %lld frames sent, %lld dropped; item still playing: %s\n",
              static_cast<long long>(after.frames_sent - before.frames_sent),
              static_cast<long long>(after.frames_dropped - before.frames_dropped),
              form->Runtime().IsPlaying() ? "yes" : "no");
  std::printf("target: every click answered within 100 ms\n\n");

  const std::string uhd_a = UhdClip("a", "testsrc2");
  const std::string uhd_b = UhdClip("b", "smptehdbars");
  if (uhd_a.empty() || uhd_b.empty()) {
    bench::CloseBenchConsole(form);
    return 1;
  }
  TPlaybackRuntime& rt = form->Runtime();
  const double open_ms = OpenAndFirstFrameMs(uhd_a);

  // The operator cues 4K items, one every 1.5 s, while the program streams (the 1080p item
  // plays until the first cue takes it off air).
  rt.InsertItem(rt.MediaList().Count(), Item(uhd_a));
  rt.InsertItem(rt.MediaList().Count(), Item(uhd_b));
  int cues = 0;
  std::vector<double> cue_ms;  // the cue to the item on air (no operator's wait)
  QTimer cue_timer;
  cue_timer.setInterval(1500);
  QObject::connect(&cue_timer, &QTimer::timeout, [&] {
    const int row = 1 + (cues++ % 2);
    const auto t0 = Clock::now();
    form->W<TPlaylistGrid>("gridPlaylist")->SetCurrentRow(row);
    CueOptions options;
    options.done = [&cue_ms, t0](const CueOutcome& outcome) {
      if (outcome.cued) {
        cue_ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
      }
    };
    rt.Cue(row, std::move(options));
  });
  const media::WriterStatus before_cues = writer->GetStatus();
  cue_timer.start();
  const Latencies cueing = MeasureClicks(form->W<TPNGButton>("bot_1"), seconds);
  cue_timer.stop();
  Pump(1000);
  const media::WriterStatus after_cues = writer->GetStatus();
  std::sort(cue_ms.begin(), cue_ms.end());

  // A playlist of 4K items advancing on its own while the program streams.
  rt.LoadPlaylist([&](TMediaList& list) {
    for (int i = 0; i < 8; ++i) list.Add(Item(i % 2 ? uhd_b : uhd_a));
  });
  form->W<TPlaylistGrid>("gridPlaylist")->SetCurrentRow(0);
  CueOptions play;
  play.play = true;
  rt.Cue(0, play);
  Pump(500);
  int advances = 0;
  int last_on_air = rt.OnAirIndex();
  QTimer watch;
  watch.setInterval(20);
  QObject::connect(&watch, &QTimer::timeout, [&] {
    if (rt.OnAirIndex() > last_on_air) ++advances;
    last_on_air = rt.OnAirIndex();
  });
  watch.start();
  const media::WriterStatus before_run = writer->GetStatus();
  const Latencies advancing = MeasureClicks(form->W<TPNGButton>("bot_1"), std::min(seconds, 20));
  const media::WriterStatus after_run = writer->GetStatus();
  watch.stop();

  std::printf("4K items (3840x2160 H.264), the program streaming:\n");
  std::printf("%-44s %.1f ms (median of 5)\n", "reference: open + first frame of one item",
              open_ms);
  Print("cueing 4K items (Enter every 1.5 s)", cueing);
  std::printf(
      "  %d cues on air, cue to on air: median %.0f ms, max %.0f ms; stream %lld sent, "
      "%lld dropped\n",
      static_cast<int>(cue_ms.size()), cue_ms.empty() ? 0.0 : cue_ms[cue_ms.size() / 2],
      cue_ms.empty() ? 0.0 : cue_ms.back(),
      static_cast<long long>(after_cues.frames_sent - before_cues.frames_sent),
      static_cast<long long>(after_cues.frames_dropped - before_cues.frames_dropped));
  Print("4K items advancing on their own", advancing);
  std::printf("  %d automatic advances; stream %lld sent, %lld dropped\n", advances,
              static_cast<long long>(after_run.frames_sent - before_run.frames_sent),
              static_cast<long long>(after_run.frames_dropped - before_run.frames_dropped));
  std::printf("target: p99 within 16 ms\n");

  bench::CloseBenchConsole(form);
  return 0;
}

}  // namespace
}  // namespace vexto

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  return vexto::Run(argc, argv);
}
