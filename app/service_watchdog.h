// TServiceWatchdog: the console's side of a service manager (systemd, `Type=notify`). It says
// READY=1 once start-up has ended: the runtime is built, the frame pump runs, the window is shown
// and the event loop serves it (a start-up box may still be waiting for its OK then; it holds
// nothing back). It pets the watchdog (WATCHDOG=1) every kPetMs from the GUI
// thread while the frame pump's pass count has moved since the last pet, and says STOPPING=1 when
// the close sequence starts. So a window that no longer runs its event loop, or a pump stuck in a
// pass, stops the pets and the manager restarts the console (and the restore puts the show
// back).
//
// Started without a service manager (no $NOTIFY_SOCKET) every notification is a no-op of
// libsystemd's sd_notify and the console behaves as before.
//
// GUI thread only, except the test hook below, which runs on the pump thread.
#pragma once

#include <QObject>

#include <cstdint>
#include <filesystem>
#include <functional>

class QTimer;

namespace vexto {

class TPlaybackRuntime;

class TServiceWatchdog final : public QObject {
 public:
  static constexpr int kPetMs = 2000;

  // `pass_count`: the pump's passes so far (read on the GUI thread at each pet).
  TServiceWatchdog(std::function<int64_t()> pass_count, QObject* parent);

  // READY=1; notes the pump's pass count and starts the pet timer, so the first pet comes
  // kPetMs later and only if the pump has moved by then. Nothing after NotifyStopping.
  void NotifyReady();
  // STOPPING=1; no more pets.
  void NotifyStopping();

 private:
  void Pet();

  std::function<int64_t()> pass_count_;
  QTimer* timer_ = nullptr;
  int64_t last_count_ = -1;
  bool stopping_ = false;
};

// Test hook: when $VEXTO_TEST_PUMP_HANG_FILE names a file, the pump hangs after any pass that
// finds the file present, until the file is removed or the pump is told to stop, so a test can
// see the watchdog pets stop. Without the variable nothing is installed. Call after StartPump.
void InstallPumpHangHook(TPlaybackRuntime& runtime);

}  // namespace vexto
