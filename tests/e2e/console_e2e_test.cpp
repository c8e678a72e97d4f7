// The console as an operator's machine runs it: the real executable copied into a temporary
// folder (so its vexto.ini, vexto.vxt and Log/ live there), started on the offscreen platform,
// switched by HTTP, closed by SIGTERM.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/e2e/console_process.h"
#include "tests/support/file_helpers.h"
#include "tests/support/test_support.h"

namespace vexto {
namespace {

using test::Console;
using test::FreeLoopbackPort;
using test::LogMessages;
using test::MakeColorClip;
using test::ReadFileBytes;
using test::RunCommand;
using test::TempDir;

TEST(ConsoleEndToEnd, StartsSwitchesByHttpAndClosesOnSigterm) {
  TempDir dir;
  std::filesystem::copy_file(VEXTO_EXECUTABLE, dir / "vexto");
  ASSERT_TRUE(MakeColorClip(dir / "um.mp4", "red", 2.0));
  ASSERT_TRUE(MakeColorClip(dir / "dois.mp4", "green", 2.0));
  const int port = FreeLoopbackPort();
  // Saving the playlist is on, the serial port off, and HTTP control on the free port, with CRLF
  // line ends.
  std::ofstream(dir / "vexto.ini", std::ios::binary)
      << "[playlist]\r\nsalvar_playlist=1\r\n"
      << "[controle_remoto]\r\nserial=0\r\nhttp=1\r\nporta_http=" << port << "\r\n";
  // Each row carries two trailing flags, and the test checks after close that both survive the
  // save unchanged.
  std::ofstream(dir / "vexto.vxt", std::ios::binary)
      << "0#00:00:02#" << (dir / "um.mp4").string() << "#0#-1\r\n"
      << "1#00:00:02#" << (dir / "dois.mp4").string() << "#-1#0\r\n";

  Console console(dir.path());
  const std::string url = "http://127.0.0.1:" + std::to_string(port) + "/sw_playlist";
  bool served = false;
  // Up to 200 tries 100 ms apart, each curl capped at 2 s, stopping early if the console has
  // exited; curl prints only the status code.
  for (int i = 0; i < 200 && !served && console.Running(); ++i) {
    const auto result =
        RunCommand({"curl", "-s", "-o", "/dev/null", "-w", "%{http_code}", "--max-time", "2", url});
    served = result.exit_code == 0 && result.output.find("200") != std::string::npos;
    if (!served) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  EXPECT_TRUE(served) << ReadFileBytes(dir / "console.out");

  // The console must exit with code 0 within 30 s of SIGTERM; its captured output is shown on
  // failure.
  EXPECT_EQ(console.Terminate(std::chrono::seconds(30)), 0) << ReadFileBytes(dir / "console.out");
  // The log is read only after the process has ended, so the message written at shutdown can be
  // checked as the last one.
  const auto log = LogMessages(dir.path());
  ASSERT_GE(log.size(), 3u);
  EXPECT_EQ(log[0], "Iniciando Vexto");
  EXPECT_EQ(log[1], "Iniciando Comunica\xE7\xE3o Serial");
  EXPECT_EQ(log.back(), "AVThread Finalizado");
  // Saved at close, flags kept.
  const std::string saved = ReadFileBytes(dir / "vexto.vxt");
  // Only the file name and flags are searched for, because the path before them depends on the
  // temporary folder.
  EXPECT_NE(saved.find("um.mp4#0#-1"), std::string::npos) << saved;
  EXPECT_NE(saved.find("dois.mp4#-1#0"), std::string::npos) << saved;
  EXPECT_NE(ReadFileBytes(dir / "vexto.ini").find("salvar_playlist=1"), std::string::npos);
}

}  // namespace
}  // namespace vexto
