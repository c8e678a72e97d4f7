/*
 * Sends the service manager's ready, watchdog and stopping notifications from a GUI-thread timer,
 * and can install a pump stall for tests. NotifyReady takes a snapshot of the pump's pass count
 * and starts the timer. Each Pet compares the count with that snapshot and pets only when it
 * moved. NotifyStopping sets the flag that makes every later call, and any pending pet, do
 * nothing.
 */
#include "app/service_watchdog.h"

#include <systemd/sd-daemon.h>

#include <QTimer>

#include <chrono>
#include <cstdlib>
#include <string>
#include <system_error>
#include <thread>

#include "playout/av_thread.h"
#include "playout/playback_runtime.h"

namespace vexto {

TServiceWatchdog::TServiceWatchdog(std::function<int64_t()> pass_count, QObject* parent)
    : QObject(parent), pass_count_(std::move(pass_count)) {
  timer_ = new QTimer(this);
  timer_->setInterval(kPetMs);
  connect(timer_, &QTimer::timeout, this, [this] { Pet(); });
}

void TServiceWatchdog::NotifyReady() {
  if (stopping_) return;
  sd_notify(0, "READY=1");
  // Without a counter the count stays 0, so no pet is ever sent after READY=1.
  last_count_ = pass_count_ ? pass_count_() : 0;
  timer_->start();
}

void TServiceWatchdog::NotifyStopping() {
  if (stopping_) return;
  stopping_ = true;
  timer_->stop();
  sd_notify(0, "STOPPING=1");
}

void TServiceWatchdog::Pet() {
  if (stopping_) return;
  const int64_t count = pass_count_ ? pass_count_() : 0;
  if (count == last_count_) return;  // the pump has not moved: let the manager notice
  last_count_ = count;
  sd_notify(0, "WATCHDOG=1");
}

namespace {

struct HangHook {
  TPlaybackRuntime* runtime;
  std::filesystem::path file;
};

void HangWhileFilePresent(void* ctx, int64_t, int64_t) {
  const auto* hook = static_cast<const HangHook*>(ctx);
  std::error_code ec;
  // Holds the pump thread inside its pass while the file exists. PumpRunning lets a stop end the
  // wait, and a filesystem error in ec reads as "absent".
  while (hook->runtime->PumpRunning() && std::filesystem::exists(hook->file, ec)) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

}  // namespace

void InstallPumpHangHook(TPlaybackRuntime& runtime) {
  const char* file = std::getenv("VEXTO_TEST_PUMP_HANG_FILE");
  if (!file || !*file || !runtime.Pump()) return;
  // Lives for the process: the pump may call it until its very last pass.
  static HangHook hook;
  hook = HangHook{&runtime, file};
  runtime.Pump()->SetPassObserver(&HangWhileFilePresent, &hook);
}

}  // namespace vexto
