/*
 * Builds the whole console for the benchmarks and drives it as the operator would: writes the
 * settings and playlist files, opens and shows the window, then clicks and presses keys while the
 * event loop keeps running. BenchConsole owns the console, the optional remote controls and the
 * window, and tears them down in reverse order. OpenBenchConsole scripts message boxes to print
 * and answer No. CloseBenchConsole removes that script only after the console is gone, so boxes
 * raised during teardown are still answered.
 */
#include "bench/app/bench_console.h"

#include <QElapsedTimer>
#include <QPushButton>
#include <QTest>
#include <cstdio>
#include <fstream>

#include "app/window_hooks.h"
#include "core/event_log.h"
#include "ui/message_service.h"
#include "ui/playlist_grid.h"
#include "ui/png_button.h"

namespace vexto::bench {

void PumpEvents(int ms) {
  QElapsedTimer t;
  t.start();
  while (t.elapsed() < ms) QTest::qWait(10);
}

BenchConsole::BenchConsole(const test::TempDir& dir, bool remote_control) {
  console_ = std::make_unique<TConsole>(PortableFileLocations(dir / "vexto"), dialogs_);
  console_->SetColourResolver(&ShownClockRgb);
  if (remote_control) {
    remote_ = std::make_unique<remote::RemoteControl>(
        *console_, [this](const std::string& line) { console_->Log(line); }, "bench");
    remote_->AttachTo(*console_);
  }
  MainWindowOptions options;
  // A no-op, so closing the window never ends the benchmark process.
  options.end_process = [](int) {};
  window_ = std::make_unique<Tform_main>(*console_, remote_.get(), options);
}

BenchConsole::~BenchConsole() {
  // The window goes first because it holds the console and the remote controls. The remote goes
  // before the console it is attached to.
  window_.reset();
  remote_.reset();
  console_.reset();
}

void BenchConsole::Close() {
  // Stops a running stream first, so the close sequence does not start with the stream live.
  if (console_->Status().stream.enabled) W<QPushButton>("bot_Streaming")->click();
  window_->close();
}

std::unique_ptr<BenchConsole> OpenBenchConsole(const test::TempDir& dir,
                                               const test::NginxRtmp& nginx,
                                               const std::string& clip, const std::string& flags,
                                               const std::string& extra_ini, bool remote_control) {
  RegisterEngineClassesForApp();
  std::ofstream(dir / "vexto.ini", std::ios::binary)
      << "[rtmp]\r\nurl_servidor=" << nginx.ServerUrl() << "\r\nchave_streaming=bench\r\n"
      << "video_bitrate=4M\r\n[Preview]\r\nLive-Video=1\r\nPlaylist-Video=1\r\n"
      << extra_ini;
  std::ofstream(dir / "vexto.vxt", std::ios::binary) << "0#00:01:00#" << clip << flags << "\r\n";
  TEventLog(dir.path()).CreateLogFile("\\vexto.log");
  TMessageService::SetScript([](TMessageService::Kind, const std::string& text) {
    std::fprintf(stderr, "message: %s\n", text.c_str());
    return false;
  });
  auto form = std::make_unique<BenchConsole>(dir, remote_control);
  // FormCreate runs before show(), as the program entry does.
  form->window().FormCreate();
  form->window().show();
  if (!QTest::qWaitForWindowExposed(&form->window())) std::fprintf(stderr, "window not exposed\n");
  PumpEvents(1000);
  return form;
}

bool PlayOnProgramAndStream(BenchConsole& form) {
  auto* grid = form.W<TPlaylistGrid>("gridPlaylist");
  grid->setFocus();
  grid->selectRow(0);
  QTest::keyClick(grid, Qt::Key_Return);
  PumpEvents(1500);
  QTest::keyClick(grid, Qt::Key_Space);
  QTest::mouseClick(form.W<TPNGButton>("bot_1"), Qt::LeftButton);
  form.W<QPushButton>("bot_Streaming")->click();
  const auto writer = form.Runtime().StreamWriter();
  // At most 100 waits of 100 ms, which is the 10 s limit.
  for (int i = 0; i < 100 && writer->GetStatus().state != media::eWriterState::Live; ++i) {
    PumpEvents(100);
  }
  if (writer->GetStatus().state != media::eWriterState::Live) {
    std::fprintf(stderr, "the stream did not go live: %s\n", writer->GetStatus().reason.c_str());
    return false;
  }
  return true;
}

void CloseBenchConsole(std::unique_ptr<BenchConsole>& form) {
  form->Close();
  PumpEvents(500);
  // The console is destroyed while the message script is still set, so any box raised during
  // teardown is printed and answered No.
  form.reset();
  TMessageService::SetScript(nullptr);
}

}  // namespace vexto::bench
