/*
 * Builds a console for tests in its own temporary folder: three generated clips written into a
 * playlist, the given ini and an optional state file, then a TConsole brought up in a fixed order,
 * with remote control over HTTP and a serial pseudo-terminal when asked. Run hands a request to
 * the console and spins Qt's event loop until the console's callback delivers a result; Do and Cue
 * add the expectation that it was done. The free helpers read the log back and make raw HTTP
 * exchanges on a worker thread while the test thread keeps processing events.
 */
#include "tests/console/console_rig.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>

#include <chrono>
#include <fstream>
#include <future>
#include <thread>

#include "core/event_log.h"
#include "engine/media/factory/builtin_classes.h"
#include "tests/remote/raw_http_client.h"

namespace vexto::test {

namespace {

class Clips {
 public:
  Clips() {
    const char* colours[] = {"red", "green", "blue"};
    for (int i = 0; i < 3; ++i) {
      paths.push_back(dir_ / ("item" + std::to_string(i) + ".mp4"));
      // Item 0 is skipped here because it needs the audio track made below.
      if (i == 0) continue;
      MakeColorClip(paths.back(), colours[i], 4.0);
    }
    // Item 0: a stereo 1 kHz sine at -12 dBFS (peak -12, RMS -15), AAC at a rate that keeps it.
    Ffmpeg({"-f", "lavfi", "-i", "color=c=red:s=320x240:r=30000/1001:d=4", "-f", "lavfi", "-i",
            "aevalsrc=0.2512*sin(2*PI*1000*t)|0.2512*sin(2*PI*1000*t):s=48000:d=4", "-shortest",
            "-c:a", "aac", "-b:a", "256k", paths[0].string()});
  }
  std::vector<std::filesystem::path> paths;

 private:
  TempDir dir_;
};

}  // namespace

const std::vector<std::filesystem::path>& RigClips() {
  // A function-local static, so the clips are generated once, on the first call, and shared by
  // every rig until the process exits.
  static const Clips clips;
  return clips.paths;
}

ConsoleRig::ConsoleRig(RigOptions options) {
  media::RegisterBuiltInEngineClasses();
  TEventLog(dir_.path()).CreateLogFile("\\vexto.log");
  {
    std::ofstream playlist(dir_ / "vexto.vxt", std::ios::binary);
    // Each row is the index, "00:00:04", the clip's path and two zero fields, with CRLF line
    // endings.
    for (std::size_t i = 0; i < RigClips().size(); ++i) {
      playlist << i << "#00:00:04#" << RigClips()[i].string() << "#0#0\r\n";
    }
  }
  std::ofstream(dir_ / "vexto.ini", std::ios::binary) << options.ini;
  if (options.state) std::ofstream(dir_ / "vexto.state", std::ios::binary) << *options.state;

  console_ = std::make_unique<TConsole>(PortableFileLocations(dir_ / "vexto"), dialogs_);
  console_->SetCueDelayMs(0);
  if (options.remote) {
    // The remote control is created and attached before the engine objects and settings exist; its
    // serial and HTTP servers start only after RestoreAtStart.
    remote_ = std::make_unique<remote::RemoteControl>(
        *console_, [](const std::string&) {}, "t");
    remote_->AttachTo(*console_);
  }
  console_->RemoveStaleTempFiles();
  console_->CreateEngineObjects();
  console_->LoadSettings();
  console_->LoadDefaultPlaylist();
  if (options.start_pump) console_->StartPump();
  console_->RestoreAtStart();
  if (remote_) {
    remote::RemoteSettings settings;
    // The port chosen here is what http_port later reads back from the server.
    settings.porta_http = FreeLoopbackPort();
    settings.endereco_http = "127.0.0.1";
    settings.porta_serial = pty_.slave_path();
    remote_->StartSerialControl(settings);
    remote_->StartHttpControl(settings);
    console_->Publish();
  }
}

ConsoleRig::~ConsoleRig() {
  // Remote control stops before the console closes, and is destroyed first because it was built on
  // a reference to the console.
  if (remote_) remote_->StopRemoteControl();
  console_->Close();
  remote_.reset();
  console_.reset();
}

uint16_t ConsoleRig::http_port() const {
  return remote_ ? remote_->FServer().port() : 0;
}

ConsoleResult ConsoleRig::Run(ConsoleRequest request) {
  std::optional<ConsoleResult> final;
  console_->Run(request, [&final](const ConsoleResult& r) { final = r; });
  EXPECT_TRUE(QTest::qWaitFor([&] { return final.has_value(); }, 10000))
      << CommandName(request.command);
  // After 10 s with no callback, a kFailed refusal with "no answer" stands in so callers always
  // get a result.
  return final.value_or(ConsoleResult::Refused(eRefusal::kFailed, "no answer"));
}

ConsoleResult ConsoleRig::Run(eConsoleCommand command, eCommandOrigin origin) {
  ConsoleRequest request{command};
  request.origin = origin;
  return Run(request);
}

void ConsoleRig::Do(eConsoleCommand command) {
  const ConsoleResult r = Run(command);
  EXPECT_TRUE(r.done()) << CommandName(command) << ": " << r.message;
}

void ConsoleRig::Cue(int row) {
  ConsoleRequest cue{eConsoleCommand::kCue};
  cue.row = row;
  const ConsoleResult r = Run(cue);
  EXPECT_TRUE(r.done()) << "cue " << row << ": " << r.message;
}

std::vector<std::string> ConsoleRig::LogLines() const {
  std::vector<std::string> out;
  std::ifstream in(dir_ / "Log" / "vexto.log", std::ios::binary);
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    // Keeps only the text after the first "  -> ", so "a  -> b" gives "b"; lines without it are
    // kept whole.
    const auto arrow = line.find("  -> ");
    out.push_back(arrow == std::string::npos ? line : line.substr(arrow + 5));
  }
  return out;
}

std::string HttpExchange(uint16_t port, const std::string& request) {
  auto answer =
      std::async(std::launch::async, [port, request] { return Exchange(port, request).data; });
  (void)QTest::qWaitFor(
      [&] { return answer.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }, 10000);
  // On timeout the answer is empty; the future's destructor then waits for the exchange to end.
  if (answer.wait_for(std::chrono::seconds(0)) != std::future_status::ready) return {};
  return answer.get();
}

int HttpCode(const std::string& answer) {
  if (answer.size() < 12 || !answer.starts_with("HTTP/")) return 0;
  // Reads the number after the first space: "HTTP/1.1 200 OK" gives 200; anything shorter than 12
  // characters or not starting "HTTP/" gives 0.
  return std::atoi(answer.c_str() + answer.find(' ') + 1);
}

std::string HttpBody(const std::string& answer) {
  const auto end = answer.find("\r\n\r\n");
  // The body starts after the first blank line; with no end of headers it is empty.
  return end == std::string::npos ? std::string() : answer.substr(end + 4);
}

}  // namespace vexto::test
