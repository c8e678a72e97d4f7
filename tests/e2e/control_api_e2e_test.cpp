// The control surface against the real console under Xvfb: the executable copied into a
// temporary folder with generated clips, driven by curl over /api/v1 and the legacy paths. Each
// command's effect is seen on the program monitor (pictures of the window) and in the next
// status; the stream, received by ffmpeg as a one-shot RTMP server, carries the same program.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "tests/e2e/console_harness.h"
#include "tests/remote/raw_http_client.h"
#include "tests/support/child_process.h"
#include "tests/support/file_helpers.h"
#include "tests/support/test_support.h"

namespace vexto {
namespace {

using namespace std::chrono_literals;
using test::Console;
using test::FreeLoopbackPort;
using test::ReadFileBytes;
using test::RunCommand;
using test::TempDir;
using Clock = std::chrono::steady_clock;
using ::testing::HasSubstr;

// The program monitor in the client area, and a part of it clear of the level bars.
constexpr int kProgramLeft = 725;
constexpr int kMonitorTop = 100;

struct HttpAnswer {
  int code = 0;
  std::string body;
};

// What the program monitor shows.
enum class Shown { kRed, kGreen, kBars, kDark, kOther };
const char* Name(Shown s) {
  switch (s) {
    case Shown::kRed:
      return "the red clip";
    case Shown::kGreen:
      return "the green clip";
    case Shown::kBars:
      return "the camera's colour bars";
    case Shown::kDark:
      return "nothing (dark)";
    default:
      return "something else";
  }
}

const std::regex kLegacyAnswer(
    "HTTP/1\\.1 200 OK\r\nContent-Type: text/html; charset=ISO-8859-1\r\nContent-Length: 0\r\n"
    "Connection: close\r\nDate: [A-Za-z]{3}, [0-9]{2} [A-Za-z]{3} [0-9]{4} [0-9:]{8} GMT\r\n\r\n");

class ControlApiEndToEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!display_.ok()) GTEST_SKIP() << "Xvfb could not start";
    test::InstallConsole(dir_.path());
    ASSERT_TRUE(test::MakeColorClip(dir_ / "vermelho.mp4", "red", 20.0));
    ASSERT_TRUE(test::MakeColorClip(dir_ / "verde.mp4", "lime", 20.0));
    ASSERT_TRUE(test::MakeColorClip(dir_ / "azul.mp4", "blue", 2.0));
    port_ = FreeLoopbackPort();
    rtmp_port_ = FreeLoopbackPort();
    std::ofstream(dir_ / "vexto.ini", std::ios::binary)
        << "[Preview]\r\nLive-Video=1\r\nPlaylist-Video=1\r\n"
        << "[rtmp]\r\nurl_servidor=rtmp://127.0.0.1:" << rtmp_port_ << "/live\r\n"
        << "chave_streaming=x\r\n"
        << "[controle_remoto]\r\nserial=0\r\nhttp=1\r\nporta_http=" << port_ << "\r\n"
        << "endereco_http=127.0.0.1\r\ntoken=" << kToken << "\r\n";
    std::ofstream(dir_ / "vexto.vxt", std::ios::binary)
        << "0#00:00:20#" << (dir_ / "vermelho.mp4").string() << "#0#0\r\n"
        << "1#00:00:20#" << (dir_ / "verde.mp4").string() << "#0#0\r\n"
        << "2#00:00:02#" << (dir_ / "azul.mp4").string() << "#-1#0\r\n";
    console_ = std::make_unique<Console>(dir_.path(), Console::Options{display_.name(), {}});
    window_ = console_->MainWindow();
    ASSERT_FALSE(window_.empty()) << ReadFileBytes(dir_ / "console.out");
    top_ = console_->ClientTop();
    // Up once the status answers (the board is published every 100 ms).
    bool up = false;
    for (int i = 0; i < 300 && !up; ++i) {
      up = Get("/api/v1/status").code == 200;
      if (!up) std::this_thread::sleep_for(100ms);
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
  static std::string Bearer(const std::string& token = kToken) {
    return "Authorization: Bearer " + token;
  }
  HttpAnswer Get(const std::string& path) { return Curl({"-H", Bearer(), Url(path)}); }
  HttpAnswer Post(const std::string& path, const std::string& body = "") {
    std::vector<std::string> args = {"-X", "POST", "-H", Bearer()};
    if (!body.empty()) {
      args.insert(args.end(), {"-H", "Content-Type: application/json", "-d", body});
    }
    args.push_back(Url(path));
    return Curl(args);
  }
  // A command that must be done: its answer (the new status).
  std::string Do(const std::string& path, const std::string& body = "") {
    const HttpAnswer a = Post(path, body);
    EXPECT_EQ(a.code, 200) << path << ": " << a.body;
    return a.body;
  }
  static double Number(const std::string& json, const std::string& key) {
    const std::regex re("\"" + key + "\":([-0-9.]+)");
    std::smatch m;
    return std::regex_search(json, m, re) ? std::stod(m[1]) : -1.0;
  }

  Shown ProgramMonitor() {
    const test::Picture picture = console_->Grab(window_);
    double r = 0, g = 0, b = 0;
    picture.Mean(kProgramLeft + 100, top_ + kMonitorTop + 60, 160, 110, r, g, b);
    if (r > 150 && g < 80 && b < 80) return Shown::kRed;
    if (g > 150 && r < 80 && b < 80) return Shown::kGreen;
    if (r < 30 && g < 30 && b < 30) return Shown::kDark;
    if (picture.LitFraction(kProgramLeft + 10, top_ + kMonitorTop + 30, 340, 60) > 0.8) {
      return Shown::kBars;
    }
    return Shown::kOther;
  }
  // Waits (up to 10 s) for the program monitor to show `wanted`.
  void ExpectProgram(Shown wanted, const std::string& after) {
    Shown last = Shown::kOther;
    const auto end = Clock::now() + 10s;
    while (Clock::now() < end) {
      last = ProgramMonitor();
      if (last == wanted) return;
      std::this_thread::sleep_for(100ms);
    }
    ADD_FAILURE() << "after " << after << " the program monitor shows " << Name(last) << ", not "
                  << Name(wanted);
    console_->SavePicture(window_,
                          "/tmp/vexto-control-api-" + std::to_string(++pictures_) + ".png");
  }

  static constexpr const char* kToken = "abc123";
  test::XDisplay display_;
  TempDir dir_;
  int port_ = 0;
  int rtmp_port_ = 0;
  std::unique_ptr<Console> console_;
  std::string window_;
  int top_ = 0;
  int pictures_ = 0;
};

TEST_F(ControlApiEndToEnd, CommandsActOnTheProgramOutputAndRefusalsChangeNothing) {
  // Read-back at start: camera on the program, nothing on air, the three items.
  std::string status = Get("/api/v1/status").body;
  EXPECT_THAT(status, HasSubstr(R"("program":"camera","item":null)"));
  EXPECT_THAT(status, HasSubstr(R"("stream":{"enabled":false,"state":"off")"));
  const std::string playlist = Get("/api/v1/playlist").body;
  EXPECT_THAT(playlist, HasSubstr(R"("index":2,"name":"azul.mp4")"));
  EXPECT_THAT(playlist, HasSubstr(R"("duration":20,"duration_text":"00:00:20")"));
  ExpectProgram(Shown::kBars, "start-up");

  // Refusals from a table: each answers its code and reason and changes nothing.
  struct Refusal {
    const char* what;
    std::vector<std::string> curl;
    int code;
    const char* reason;
  };
  const std::string bearer = Bearer();
  const std::vector<Refusal> refusals = {
      {"play with nothing cued",
       {"-X", "POST", "-H", bearer, Url("/api/v1/play")},
       409,
       "Nenhuma midia preparada"},
      {"stop with nothing cued",
       {"-X", "POST", "-H", bearer, Url("/api/v1/stop")},
       409,
       "Nenhuma midia preparada"},
      {"cue past the end",
       {"-X", "POST", "-H", bearer, "-d", R"({"index": 3})", Url("/api/v1/cue")},
       400,
       "fora da playlist"},
      {"cue of a negative row",
       {"-X", "POST", "-H", bearer, "-d", R"({"index": -1})", Url("/api/v1/cue")},
       400,
       "fora da playlist"},
      {"cue with bad JSON",
       {"-X", "POST", "-H", bearer, "-d", "not json", Url("/api/v1/cue")},
       400,
       "JSON"},
      {"cue without index",
       {"-X", "POST", "-H", bearer, "-d", R"({"i": 0})", Url("/api/v1/cue")},
       400,
       "index"},
      {"switch without the token", {"-X", "POST", Url("/api/v1/program/playlist")}, 401, "token"},
      {"switch with a wrong token",
       {"-X", "POST", "-H", Bearer("abc124"), Url("/api/v1/program/playlist")},
       401,
       "token"},
      {"status without the token", {Url("/api/v1/status")}, 401, "token"},
      {"unknown path", {"-H", bearer, Url("/api/v1/nothing")}, 404, "desconhecido"},
      {"another version", {"-X", "POST", "-H", bearer, Url("/api/v2/play")}, 404, "desconhecido"},
  };
  for (const Refusal& r : refusals) {
    const HttpAnswer a = Curl(r.curl);
    EXPECT_EQ(a.code, r.code) << r.what << ": " << a.body;
    EXPECT_THAT(a.body, HasSubstr(R"({"error":")")) << r.what;
    EXPECT_THAT(a.body, HasSubstr(r.reason)) << r.what;
  }
  EXPECT_THAT(Get("/api/v1/status").body, HasSubstr(R"("program":"camera","item":null)"));
  ExpectProgram(Shown::kBars, "the refusals");

  // The program output goes to a one-shot RTMP receiver as well.
  test::ChildProcess receiver({"ffmpeg", "-hide_banner", "-loglevel", "error", "-listen", "1", "-i",
                               "rtmp://127.0.0.1:" + std::to_string(rtmp_port_) + "/live/x", "-c",
                               "copy", "-y", (dir_ / "out.flv").string()});
  std::this_thread::sleep_for(500ms);
  EXPECT_THAT(Do("/api/v1/stream/start"), HasSubstr(R"("stream":{"enabled":true)"));
  // Live, and a second of the camera in the stream.
  for (int i = 0;
       i < 100 && Get("/api/v1/status").body.find(R"("state":"live")") == std::string::npos; ++i) {
    std::this_thread::sleep_for(100ms);
  }
  std::this_thread::sleep_for(1s);

  // Cue and play the red clip with the playlist on the program.
  std::string answer = Do("/api/v1/cue", R"({"index": 0})");
  EXPECT_THAT(answer, HasSubstr(R"("index":0,"name":"vermelho.mp4")"));
  EXPECT_THAT(answer, HasSubstr(R"("status":"Preparado")"));
  EXPECT_THAT(Do("/api/v1/program/playlist"), HasSubstr(R"("program":"playlist")"));
  EXPECT_THAT(Do("/api/v1/play"), HasSubstr(R"("status":"Reproduzindo")"));
  ExpectProgram(Shown::kRed, "play");
  std::this_thread::sleep_for(1s);
  status = Get("/api/v1/status").body;
  EXPECT_GT(Number(status, "position"), 0.5) << status;
  EXPECT_LT(Number(status, "remaining"), 19.6) << status;

  // The camera and back, by the API.
  EXPECT_THAT(Do("/api/v1/program/camera"), HasSubstr(R"("program":"camera")"));
  ExpectProgram(Shown::kBars, "program/camera");
  std::this_thread::sleep_for(1s);  // long enough to be seen in the stream too
  EXPECT_THAT(Do("/api/v1/program/playlist"), HasSubstr(R"("program":"playlist")"));
  ExpectProgram(Shown::kRed, "program/playlist");
  std::this_thread::sleep_for(1s);

  // Pause holds the position and refuses a second pause; play goes on.
  EXPECT_THAT(Do("/api/v1/pause"), HasSubstr(R"("status":"Pausado")"));
  const double held = Number(Get("/api/v1/status").body, "position");
  std::this_thread::sleep_for(500ms);
  EXPECT_NEAR(Number(Get("/api/v1/status").body, "position"), held, 0.1);
  const HttpAnswer paused_again = Post("/api/v1/pause");
  EXPECT_EQ(paused_again.code, 409);
  EXPECT_THAT(paused_again.body, HasSubstr("Nenhuma mídia em reprodução"));
  EXPECT_THAT(Do("/api/v1/play"), HasSubstr(R"("status":"Reproduzindo")"));

  // Next cues and plays the green clip; stop leaves it cued, the program empty.
  answer = Do("/api/v1/next");
  EXPECT_THAT(answer, HasSubstr(R"("index":1,"name":"verde.mp4")"));
  EXPECT_THAT(answer, HasSubstr(R"("status":"Reproduzindo")"));
  ExpectProgram(Shown::kGreen, "next");
  std::this_thread::sleep_for(1s);
  // A stop while it plays would take it off the air: asked for first, then forced.
  const HttpAnswer unforced_stop = Post("/api/v1/stop");
  EXPECT_EQ(unforced_stop.code, 409);
  EXPECT_THAT(unforced_stop.body, HasSubstr(R"("confirm":"Interromper o item no ar?")"));
  ExpectProgram(Shown::kGreen, "an unforced stop");
  EXPECT_THAT(Do("/api/v1/stop", R"({"force": true})"), HasSubstr(R"("status":"Preparado")"));
  ExpectProgram(Shown::kDark, "stop");

  // At the end of the playlist there is no next.
  Do("/api/v1/cue", R"({"index": 2})");
  const HttpAnswer no_next = Post("/api/v1/next");
  EXPECT_EQ(no_next.code, 409);
  EXPECT_THAT(no_next.body, HasSubstr("Não há próximo item na playlist"));
  EXPECT_THAT(Get("/api/v1/status").body, HasSubstr(R"("index":2,"name":"azul.mp4")"));

  // The legacy paths: today's bytes exactly, a chunked POST and a bare-LF HTTP/1.0 request.
  test::ReadResult legacy =
      test::Exchange(static_cast<uint16_t>(port_),
                     "POST /sw_live HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n"
                     "3\r\nabc\r\n0\r\n\r\n");
  EXPECT_TRUE(std::regex_match(legacy.data, kLegacyAnswer)) << legacy.data;
  ExpectProgram(Shown::kBars, "POST /sw_live");
  legacy = test::Exchange(static_cast<uint16_t>(port_), "GET /sw_playlist HTTP/1.0\n\n");
  EXPECT_TRUE(std::regex_match(legacy.data, kLegacyAnswer)) << legacy.data;
  ExpectProgram(Shown::kDark, "a bare-LF GET /sw_playlist");  // the playlist, nothing playing

  const HttpAnswer unforced_stream_stop = Post("/api/v1/stream/stop");
  EXPECT_EQ(unforced_stream_stop.code, 409);
  EXPECT_THAT(unforced_stream_stop.body,
              HasSubstr(R"("confirm":"Interromper a transmissão ao vivo?")"));
  EXPECT_THAT(Do("/api/v1/stream/stop", R"({"force": true})"),
              HasSubstr(R"("stream":{"enabled":false)"));
  receiver.Wait(10s);

  // The stream carried the same program: the camera, red, the camera, red (then the pause's
  // empty frames), green, and what followed the stop. Five frames a second.
  const auto frames =
      RunCommand({"ffmpeg", "-hide_banner", "-loglevel", "error", "-i", (dir_ / "out.flv").string(),
                  "-vf", "fps=5,scale=1:1", "-f", "rawvideo", "-pix_fmt", "rgb24", "-"});
  ASSERT_EQ(frames.exit_code, 0);
  std::string pattern;  // one letter per frame: r red, g green, o other
  for (std::size_t i = 0; i + 3 <= frames.output.size(); i += 3) {
    const auto r = static_cast<unsigned char>(frames.output[i]);
    const auto g = static_cast<unsigned char>(frames.output[i + 1]);
    const auto b = static_cast<unsigned char>(frames.output[i + 2]);
    pattern += (r > 180 && g < 80 && b < 80) ? 'r' : (g > 180 && r < 80 && b < 80) ? 'g' : 'o';
  }
  EXPECT_TRUE(std::regex_search(pattern, std::regex("o{3,}r{3,}o{3,}r{3,}.*g{3,}o+"))) << pattern;

  EXPECT_EQ(console_->Signal(SIGTERM, 30s), 0) << ReadFileBytes(dir_ / "console.out");
}

}  // namespace
}  // namespace vexto
