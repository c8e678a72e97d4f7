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

std::unique_ptr<Tform_main> OpenBenchConsole(const test::TempDir& dir, const test::NginxRtmp& nginx,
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
  MainWindowOptions options;
  options.exe_path = dir / "vexto";
  options.end_process = [](int) {};
  options.remote_control = remote_control;
  auto form = std::make_unique<Tform_main>(options);
  form->FormCreate();
  form->show();
  if (!QTest::qWaitForWindowExposed(form.get())) std::fprintf(stderr, "window not exposed\n");
  PumpEvents(1000);
  return form;
}

bool PlayOnProgramAndStream(Tform_main& form) {
  form.gridPlaylist->setFocus();
  form.gridPlaylist->selectRow(0);
  QTest::keyClick(form.gridPlaylist, Qt::Key_Return);
  PumpEvents(1500);
  QTest::keyClick(form.gridPlaylist, Qt::Key_Space);
  QTest::mouseClick(form.bot_1, Qt::LeftButton);
  form.bot_Streaming->click();
  const auto writer = form.Runtime().StreamWriter();
  for (int i = 0; i < 100 && writer->GetStatus().state != media::eWriterState::Live; ++i) {
    PumpEvents(100);
  }
  if (writer->GetStatus().state != media::eWriterState::Live) {
    std::fprintf(stderr, "the stream did not go live: %s\n", writer->GetStatus().reason.c_str());
    return false;
  }
  return true;
}

void CloseBenchConsole(std::unique_ptr<Tform_main>& form) {
  form->bot_Streaming->click();
  form->close();
  PumpEvents(500);
  form.reset();
  TMessageService::SetScript(nullptr);
}

}  // namespace vexto::bench
