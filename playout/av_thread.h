// TAVThread: the frame pump. One thread moves every frame of the system, one pass per tick of
// the program clock (30000/1001 per second):
//   1. it takes the runtime's state once (IPumpPort::BeginPass: the live source, the on-air
//      reader and epoch, whether an item plays and the first frame waiting to be shown) and
//      pulls a camera frame (at the playback state's frame request, with the hints of the last
//      playlist pull), which goes to the camera monitor;
//   2. while the playlist plays, it takes the next playlist frame: the first frame of an item
//      just cued or handed over when there is one and no seek came first, else a pull from the
//      on-air reader with the hints of the playback mode. A step falls back to the paused mode
//      after its frame, the frame request goes back to "the next frame" (unless a seek arrived
//      meanwhile), the frame's time becomes the program time and the frame goes to the playlist
//      monitor. A frame that ends its media hands the decision to the runtime (loop, pause,
//      last item, hand-over to the next); while the next item is not ready yet the pump shows
//      the last frame again, silent, and asks again on every pass;
//   3. the program frame is the playlist frame (program source playlist) or the camera frame; it
//      goes to the program monitor and, while streaming, to the stream writer; the instruments
//      measure the pass's frames;
//   4. the three frames are let go; the pump waits for the next tick.
// The loop runs while the runtime's pump flag is set. The thread is named "vexto-pump"; an error
// inside a pass loses that pass's frames, is logged as "AVThread: <what>" (a run of the same
// error once) and the next pass goes on. "AVThread Finalizado" is logged once, by the thread
// that joins the ended loop (WaitFor), so that it follows whatever that thread logged while the
// loop was ending.
//
// The pump sees the runtime only through IPumpPort (pump_port.h, which holds the thread
// contract): one take of the runtime's state lock per pass (two when a media ends), atomics,
// and objects fixed before it started. It never touches a widget and never waits for the GUI
// thread: end-of-media work on the playlist, the grid and the clock is posted to the GUI thread
// by the runtime.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>

#include "engine/media/core/frame.h"
#include "engine/media/core/media_types.h"
#include "playout/program_clock.h"
#include "playout/pump_port.h"

namespace vexto {

// The pump's last line in the event log.
inline constexpr const char* kLogPumpEnded = "AVThread Finalizado";

struct PumpStats {
  int64_t passes = 0;
  int64_t errors = 0;         // passes whose work raised an error (logged)
  int64_t late_passes = 0;    // from the program clock
  int64_t dropped_ticks = 0;  // from the program clock
};

class TAVThread {
 public:
  // Takes the port's fixtures, then starts the thread at once. port must outlive the pump.
  // clock: nullptr for the real-time 29.97 clock.
  TAVThread(IPumpPort& port, std::unique_ptr<IProgramClock> clock);
  ~TAVThread();  // joins (the port's PumpRunning must be cleared first)
  TAVThread(const TAVThread&) = delete;
  TAVThread& operator=(const TAVThread&) = delete;

  // Position of the cue's pull: 0 from creation, -1 once the play command has run.
  std::atomic<int> NumFrames{0};
  // Hints of the cue's pull: always empty (never written, so safe to read on any thread).
  const std::string strState;

  // Waits until the loop has ended (PumpRunning must be false), then logs "AVThread
  // Finalizado". Idempotent: the line is logged by the first call only.
  void WaitFor();
  PumpStats Stats() const;
  // Called on the pump thread after each pass with the pass's start (MonotonicNowNs) and its
  // duration (benchmarks). The thread starts in the constructor, so this is set afterwards
  // through atomics.
  using PassObserver = void (*)(void* ctx, int64_t start_ns, int64_t pass_ns);
  void SetPassObserver(PassObserver fn, void* ctx);

 private:
  void Execute();
  void Pass();

  IPumpPort& port_;
  const PumpFixtures fx_;
  std::unique_ptr<IProgramClock> clock_;
  media::M_AV_PROPS camera_pull_props_{};
  media::M_AV_PROPS playlist_pull_props_{};
  // Pump thread only.
  std::string hints_;           // hints of the last playlist pull
  bool was_streaming_ = false;  // the stream flag of the previous pass
  bool ended_ = false;          // the on-air media ended and no decision came yet
  uint64_t ended_epoch_ = 0;    // the on-air epoch it ended in
  media::IMFFramePtr held_;     // its last frame, silent, shown again while undecided
  std::atomic<int64_t> passes_{0};
  std::atomic<int64_t> errors_{0};
  std::atomic<PassObserver> observer_{nullptr};
  std::atomic<void*> observer_ctx_{nullptr};
  std::thread thread_;
};

}  // namespace vexto
