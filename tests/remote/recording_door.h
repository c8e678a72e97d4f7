// A console door that records what reaches it: the program switch stored in an atomic, as the
// console does, with a count of the calls (so tests can tell "switched to the same source" from
// "not switched") and the origin of the last one; every other command is kept in a list and
// done. Thread-safe for the switches (the HTTP server runs them on its own thread).
#pragma once

#include <atomic>
#include <mutex>
#include <vector>

#include "console/console_command.h"
#include "engine/state/input.h"

namespace vexto::test {

class RecordingDoor : public IConsoleDoor {
 public:
  static constexpr int kUnset = -1;

  ConsoleResult Run(const ConsoleRequest& request, ConsoleResultFn done = {}) override {
    const ConsoleResult result = ConsoleResult::Done();
    if (request.command == eConsoleCommand::kProgramPlaylist) {
      entrada.store(static_cast<int>(eInput::ePlaylist));
      last_origin.store(request.origin);
      playlist_calls.fetch_add(1);
    } else if (request.command == eConsoleCommand::kProgramCamera) {
      entrada.store(static_cast<int>(eInput::eLive));
      last_origin.store(request.origin);
      live_calls.fetch_add(1);
    } else {
      std::lock_guard lock(mutex_);
      others_.push_back(request);
    }
    if (done) done(result);
    return result;
  }
  void Reset() {
    entrada.store(kUnset);
    playlist_calls.store(0);
    live_calls.store(0);
  }
  int calls() const { return playlist_calls.load() + live_calls.load(); }
  std::vector<ConsoleRequest> Others() const {
    std::lock_guard lock(mutex_);
    return others_;
  }

  std::atomic<int> entrada{kUnset};
  std::atomic<int> playlist_calls{0};
  std::atomic<int> live_calls{0};
  std::atomic<eCommandOrigin> last_origin{eCommandOrigin::kOperator};

 private:
  mutable std::mutex mutex_;
  std::vector<ConsoleRequest> others_;
};

}  // namespace vexto::test
