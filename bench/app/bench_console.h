// The whole console as the benchmarks build it, put together as the program entry does (the
// console, optionally the remote controls on its door, the window): settings streaming to a
// local nginx-rtmp with the monitors' video on, a one-item playlist, the main window made and
// shown on the current QApplication (offscreen unless QT_QPA_PLATFORM says otherwise). GUI
// thread only.
#pragma once

#include <memory>
#include <string>

#include "app/form_main.h"
#include "console/console.h"
#include "remote/remote_control.h"
#include "tests/support/nginx_rtmp.h"
#include "tests/support/test_support.h"
#include "ui/message_dialogs.h"

namespace vexto::bench {

// Runs the event loop for ms milliseconds.
void PumpEvents(int ms);

class BenchConsole {
 public:
  BenchConsole(const test::TempDir& dir, bool remote_control);
  ~BenchConsole();
  TConsole& console() { return *console_; }
  Tform_main& window() { return *window_; }
  TPlaybackRuntime& Runtime() { return console_->Runtime(); }
  // A control of the window, by its name (nullptr when there is none).
  template <class T>
  T* W(const char* name) {
    return window_->findChild<T*>(name);
  }
  // "Desabilitar" when streaming, the close sequence, the window gone.
  void Close();

 private:
  TMessageDialogs dialogs_;
  std::unique_ptr<TConsole> console_;
  std::unique_ptr<remote::RemoteControl> remote_;
  std::unique_ptr<Tform_main> window_;
};

// Writes vexto.ini (the [rtmp] server of nginx, key "bench", 4M, monitor video on, then
// extra_ini as it is) and vexto.vxt (clip with "#<pause>#<loop>" flags) into dir, makes the
// console, runs FormCreate, shows the window and lets it settle for a second. Messages the
// console would show in a box are printed and answered No.
std::unique_ptr<BenchConsole> OpenBenchConsole(const test::TempDir& dir,
                                               const test::NginxRtmp& nginx,
                                               const std::string& clip, const std::string& flags,
                                               const std::string& extra_ini, bool remote_control);

// As the operator: Enter on the first row (cue), Space (play), "Playlist" on the program,
// "Habilitar". Waits up to 10 s for the stream to go live; false (and a line) when it did not.
bool PlayOnProgramAndStream(BenchConsole& form);

// "Desabilitar", close, and the console gone.
void CloseBenchConsole(std::unique_ptr<BenchConsole>& form);

}  // namespace vexto::bench
