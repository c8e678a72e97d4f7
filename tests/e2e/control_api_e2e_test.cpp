// The control surface against the real console: the executable copied into a temporary folder
// with generated clips, driven by curl over /api/v1 and the legacy paths. Each command is seen in
// the next status; the program output is seen in the stream, received by ffmpeg as a one-shot
// RTMP server: red while the playlist's red clip is on the program, not red on the camera.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "tests/e2e/console_process.h"
#include "tests/remote/raw_http_client.h"
#include "tests/support/child_process.h"
#include "tests/support/file_helpers.h"
#include "tests/support/test_support.h"

namespace vexto {
namespace {

using test::Console;
using test::FreeLoopbackPort;
using test::ReadFileBytes;
using test::RunCommand;
using test::TempDir;
using Clock = std::chrono::steady_clock;

struct HttpAnswer {
  int code = 0;
  std::string body;
};

class ControlApiEndToEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::copy_file(VEXTO_EXECUTABLE, dir_ / "vexto");
    ASSERT_TRUE(test::MakeColorClip(dir_ / "vermelho.mp4", "red", 6.0));
    ASSERT_TRUE(test::MakeColorClip(dir_ / "verde.mp4", "green", 2.0));
    ASSERT_TRUE(test::MakeColorClip(dir_ / "azul.mp4", "blue", 2.0));
    port_ = FreeLoopbackPort();
    rtmp_port_ = FreeLoopbackPort();
    std::ofstream(dir_ / "vexto.ini", std::ios::binary)
        << "[rtmp]\r\nurl_servidor=rtmp://127.0.0.1:" << rtmp_port_ << "/live\r\n"
        << "chave_streaming=x\r\n"
        << "[controle_remoto]\r\nserial=0\r\nhttp=1\r\nporta_http=" << port_ << "\r\n"
        << "endereco_http=127.0.0.1\r\ntoken=" << kToken << "\r\n";
    std::ofstream(dir_ / "vexto.vxt", std::ios::binary)
        << "0#00:00:06#" << (dir_ / "vermelho.mp4").string() << "#0#0\r\n"
        << "1#00:00:02#" << (dir_ / "verde.mp4").string() << "#0#0\r\n"
        << "2#00:00:02#" << (dir_ / "azul.mp4").string() << "#-1#0\r\n";
    console_ = std::make_unique<Console>(dir_.path());
    // Up once the status answers (the board is published every 100 ms).
    bool up = false;
    for (int i = 0; i < 300 && !up; ++i) {
      up = Get("/api/v1/status").code == 200;
      if (!up) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    ASSERT_TRUE(up) << ReadFileBytes(dir_ / "console.out");
  }

  HttpAnswer Curl(std::vector<std::string> args) {
    std::vector<std::string> argv = {"curl", "-s", "--max-time", "5", "-w", "\n%{http_code}"};
    argv.insert(argv.end(), args.begin(), args.end());
    const auto r = RunCommand(argv);
    HttpAnswer a;
    const auto nl = r.output.rfind('\n');
    if (nl == std::string::npos) return a;
    a.body = r.output.substr(0, nl);
    a.code = std::atoi(r.output.substr(nl + 1).c_str());
    return a;
  }
  std::string Url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(port_) + path;
  }
  HttpAnswer Get(const std::string& path) {
    return Curl({"-H", std::string("Authorization: Bearer ") + kToken, Url(path)});
  }
  HttpAnswer Post(const std::string& path, const std::string& body = "") {
    std::vector<std::string> args = {"-X", "POST", "-H",
                                     std::string("Authorization: Bearer ") + kToken};
    if (!body.empty()) {
      args.insert(args.end(), {"-H", "Content-Type: application/json", "-d", body});
    }
    args.push_back(Url(path));
    return Curl(args);
  }
  // Polls the status until it contains every text (or 10 s pass); the last status.
  std::string WaitForStatus(const std::vector<std::string>& texts) {
    std::string body;
    const auto end = Clock::now() + std::chrono::seconds(10);
    while (Clock::now() < end) {
      body = Get("/api/v1/status").body;
      bool all = true;
      for (const auto& t : texts) all = all && body.find(t) != std::string::npos;
      if (all) return body;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ADD_FAILURE() << "status never showed the texts; last: " << body;
    return body;
  }
  static double Number(const std::string& json, const std::string& key) {
    const std::regex re("\"" + key + "\":([-0-9.]+)");
    std::smatch m;
    return std::regex_search(json, m, re) ? std::stod(m[1]) : -1.0;
  }

  static constexpr const char* kToken = "abc123";
  TempDir dir_;
  int port_ = 0;
  int rtmp_port_ = 0;
  std::unique_ptr<Console> console_;
};

TEST_F(ControlApiEndToEnd, CommandsActOnTheConsoleAndTheProgramOutput) {
  // Read-back at start: camera on the program, nothing on air, the three items.
  std::string status = Get("/api/v1/status").body;
  EXPECT_THAT(status, ::testing::HasSubstr(R"("program":"camera","item":null)"));
  EXPECT_THAT(status, ::testing::HasSubstr(R"("stream":{"enabled":false,"state":"off")"));
  const std::string playlist = Get("/api/v1/playlist").body;
  EXPECT_THAT(playlist, ::testing::HasSubstr(R"("index":2,"name":"azul.mp4")"));
  EXPECT_THAT(playlist, ::testing::HasSubstr(R"("duration":6,"duration_text":"00:00:06")"));

  // Refusals change nothing.
  EXPECT_EQ(Post("/api/v1/play").code, 409);
  EXPECT_EQ(Post("/api/v1/cue", R"({"index": 3})").code, 400);
  EXPECT_EQ(Post("/api/v1/cue", "not json").code, 400);
  EXPECT_EQ(Curl({"-X", "POST", Url("/api/v1/program/playlist")}).code, 401);
  EXPECT_EQ(Get("/api/v1/nothing").code, 404);
  EXPECT_THAT(Get("/api/v1/status").body,
              ::testing::HasSubstr(R"("program":"camera","item":null)"));

  // The program output goes to a one-shot RTMP receiver.
  test::ChildProcess receiver({"ffmpeg", "-hide_banner", "-loglevel", "error", "-listen", "1", "-i",
                               "rtmp://127.0.0.1:" + std::to_string(rtmp_port_) + "/live/x", "-c",
                               "copy", "-y", (dir_ / "out.flv").string()});
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  HttpAnswer started = Post("/api/v1/stream/start");
  EXPECT_EQ(started.code, 200) << started.body;
  EXPECT_THAT(started.body, ::testing::HasSubstr(R"("stream":{"enabled":true)"));
  WaitForStatus({R"("state":"live")"});
  std::this_thread::sleep_for(std::chrono::seconds(1));  // camera on the program

  // Cue, then play the red clip on the playlist program.
  HttpAnswer cued = Post("/api/v1/cue", R"({"index": 0})");
  EXPECT_EQ(cued.code, 200);
  EXPECT_THAT(cued.body, ::testing::HasSubstr(R"("index":0,"name":"vermelho.mp4")"));
  EXPECT_THAT(cued.body, ::testing::HasSubstr(R"("status":"Preparado")"));
  EXPECT_THAT(Post("/api/v1/program/playlist").body,
              ::testing::HasSubstr(R"("program":"playlist")"));
  HttpAnswer played = Post("/api/v1/play");
  EXPECT_THAT(played.body, ::testing::HasSubstr(R"("status":"Reproduzindo")"));
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  status = Get("/api/v1/status").body;
  const double remaining = Number(status, "remaining");
  EXPECT_GT(Number(status, "position"), 0.5) << status;
  EXPECT_LT(remaining, 5.6) << status;
  EXPECT_GT(remaining, 2.0) << status;

  // Pause holds the position; play goes on.
  EXPECT_THAT(Post("/api/v1/pause").body, ::testing::HasSubstr(R"("status":"Pausado")"));
  const double held = Number(Get("/api/v1/status").body, "position");
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  EXPECT_NEAR(Number(Get("/api/v1/status").body, "position"), held, 0.1);
  EXPECT_EQ(Post("/api/v1/pause").code, 409);
  EXPECT_THAT(Post("/api/v1/play").body, ::testing::HasSubstr(R"("status":"Reproduzindo")"));
  std::this_thread::sleep_for(std::chrono::milliseconds(500));

  // The camera by the legacy path: today's bytes exactly.
  const test::ReadResult legacy =
      test::Exchange(static_cast<uint16_t>(port_),
                     "POST /sw_live HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n"
                     "3\r\nabc\r\n0\r\n\r\n");
  EXPECT_TRUE(std::regex_match(legacy.data,
                               std::regex("HTTP/1\\.1 200 OK\r\nContent-Type: text/html; "
                                          "charset=ISO-8859-1\r\nContent-Length: 0\r\nConnection:"
                                          " close\r\nDate: [A-Za-z]{3}, [0-9]{2} [A-Za-z]{3} "
                                          "[0-9]{4} [0-9:]{8} GMT\r\n\r\n")))
      << legacy.data;
  WaitForStatus({R"("program":"camera")"});
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));

  // Next cues and plays the green clip; stop leaves it cued.
  HttpAnswer next = Post("/api/v1/next");
  EXPECT_THAT(next.body, ::testing::HasSubstr(R"("index":1,"name":"verde.mp4")"));
  EXPECT_THAT(next.body, ::testing::HasSubstr(R"("status":"Reproduzindo")"));
  EXPECT_THAT(Post("/api/v1/stop").body, ::testing::HasSubstr(R"("status":"Preparado")"));

  EXPECT_THAT(Post("/api/v1/stream/stop").body,
              ::testing::HasSubstr(R"("stream":{"enabled":false)"));
  receiver.Wait(std::chrono::seconds(10));

  // The stream: the camera (its test pattern is not red all over), red while the clip played on
  // the playlist program, empty frames during the half-second pause (the playlist program with
  // nothing playing), red again, then the camera after the legacy switch.
  const auto frames =
      RunCommand({"ffmpeg", "-hide_banner", "-loglevel", "error", "-i", (dir_ / "out.flv").string(),
                  "-vf", "fps=5,scale=1:1", "-f", "rawvideo", "-pix_fmt", "rgb24", "-"});
  ASSERT_EQ(frames.exit_code, 0);
  std::string pattern;  // one letter per frame: r red, o other
  for (std::size_t i = 0; i + 3 <= frames.output.size(); i += 3) {
    const auto r = static_cast<unsigned char>(frames.output[i]);
    const auto g = static_cast<unsigned char>(frames.output[i + 1]);
    const auto b = static_cast<unsigned char>(frames.output[i + 2]);
    pattern += (r > 180 && g < 80 && b < 80) ? 'r' : 'o';
  }
  EXPECT_TRUE(std::regex_search(pattern, std::regex("o+r{4,}o{1,5}r{2,}o{5,}"))) << pattern;

  EXPECT_EQ(console_->Terminate(std::chrono::seconds(30)), 0);
}

}  // namespace
}  // namespace vexto
