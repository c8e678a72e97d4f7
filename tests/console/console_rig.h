// A whole console in a temporary folder standing for the executable's: the real engine (file
// readers decoding generated clips, the test source, the stream writer), the settings file and
// playlist written by the test, the frame pump on the real-time clock, and optionally the remote
// controls on its door (HTTP on a free loopback port, the serial line on a pseudo-terminal).
// No window: the console is driven through its door and read through its status.
#pragma once

#include <QTest>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "console/console.h"
#include "remote/remote_control.h"
#include "tests/support/pseudo_terminal.h"
#include "tests/support/test_support.h"

namespace vexto::test {

// Three generated clips made once for every test of the process: item 0 red with a stereo 1 kHz
// tone at -12 dBFS, items 1 and 2 green and blue, `seconds` long each.
const std::vector<std::filesystem::path>& RigClips();

// Answers the console's questions by script and keeps every box's text.
class ScriptedDialogs final : public IConsoleDialogs {
 public:
  void Inform(const std::string& text) override { shown.push_back(text); }
  void Error(const std::string& text) override { shown.push_back(text); }
  bool AskYesNoWarning(const std::string& text) override { return Ask(text); }
  bool AskYesNo(const std::string& text) override { return Ask(text); }
  bool QuestionOpen() const override { return open_ > 0; }

  // Called with the question while it is open; returns the answer. Unset: No.
  std::function<bool(const std::string&)> on_question;
  std::vector<std::string> asked;
  std::vector<std::string> shown;

 private:
  bool Ask(const std::string& text) {
    asked.push_back(text);
    ++open_;
    const bool yes = on_question ? on_question(text) : false;
    --open_;
    return yes;
  }
  int open_ = 0;
};

struct RigOptions {
  std::string ini;                   // the settings file's text
  std::optional<std::string> state;  // a state file left by the last run
  bool remote = false;               // HTTP on a free port and the serial line on a pty
  bool start_pump = true;
};

class ConsoleRig {
 public:
  explicit ConsoleRig(RigOptions options = {});
  ~ConsoleRig();
  ConsoleRig(const ConsoleRig&) = delete;
  ConsoleRig& operator=(const ConsoleRig&) = delete;

  TConsole& console() { return *console_; }
  ScriptedDialogs& dialogs() { return dialogs_; }
  remote::RemoteControl* remote() { return remote_.get(); }
  const std::filesystem::path& dir() const { return dir_.path(); }
  uint16_t http_port() const;
  PseudoTerminal& pty() { return pty_; }

  // Runs a request through the door and waits (the event loop turning) for its final result.
  ConsoleResult Run(ConsoleRequest request);
  ConsoleResult Run(eConsoleCommand command, eCommandOrigin origin = eCommandOrigin::kOperator);
  // Runs a command that must be done.
  void Do(eConsoleCommand command);
  void Cue(int row);
  // The event log's lines (their messages).
  std::vector<std::string> LogLines() const;

 private:
  TempDir dir_;
  ScriptedDialogs dialogs_;
  std::unique_ptr<TConsole> console_;
  PseudoTerminal pty_;
  std::unique_ptr<remote::RemoteControl> remote_;
};

// Sends an HTTP request to the console on another thread while this one turns the event loop;
// returns the whole answer ("" when none came within 10 s).
std::string HttpExchange(uint16_t port, const std::string& request);
// The status code of an answer ("HTTP/1.1 409 Conflict" gives 409; 0 when none).
int HttpCode(const std::string& answer);
// The body of an answer.
std::string HttpBody(const std::string& answer);

}  // namespace vexto::test
