// IPumpPort: what the frame pump (TAVThread) sees of the playback runtime, and all it sees.
//
// A pass reads the runtime in three ways, and no other:
//  - Objects fixed before the pump starts (PumpFixtures): the three monitors, the stream writer,
//    the instruments, the playback state (PgmState, atomics) and the published program time.
//    The pump copies them once, when it is made, and keeps them for its life.
//  - Atomic flags, read when the pass needs them: the pump's run flag, the stream flag and the
//    program source. Any thread writes them.
//  - The state the runtime guards with its state lock (which reader is on air, the on-air epoch,
//    the live source, the first frame waiting to be shown, the end-of-media decisions), through
//    two calls that each take that lock once:
//      BeginPass, once at the start of every pass: the live source, the on-air reader, the
//        on-air epoch, whether an item plays, and (only when the pass will use it) the first
//        frame waiting to be shown, which is handed over once.
//      DecideEndOfMedia, only when the on-air media has ended: the runtime decides (loop, pause,
//        last item, hand-over to the next item; a loop or a hand-over swaps the readers) and,
//        once decided, hands back the on-air state the pass goes on with, read under the same
//        take.
//    So a pass takes the state lock once, twice when it meets the end of a media.
//
// The first frame waiting to be shown (a cue's, or a hand-over's or a loop's on the file held
// ready) is left with a new on-air epoch (a cue), or by the pump's own decision: by the time a
// media has ended in an epoch, the pass that pulled its last frame had already taken whatever
// first frame that epoch had. A held epoch therefore has no first frame waiting unless its
// decision leaves one, which DecideEndOfMedia hands over.
//
// Thread contract:
//  - Fixtures: on the thread that makes the pump, before its thread starts.
//  - BeginPass, DecideEndOfMedia: the pump thread only. Each takes the runtime's state lock once
//    and makes no engine call under it; neither ever waits for the GUI thread (the GUI thread's
//    share of a decision is posted to it).
//  - PumpRunning, IsStreaming, Source, Log: any thread; they never wait.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "engine/media/core/interfaces.h"
#include "engine/state/input.h"
#include "engine/state/state.h"
#include "playout/program_instruments.h"

namespace vexto {

// Objects fixed before the pump starts. The pointers are never null and outlive the pump; any
// of the engine objects may be null (nothing is pushed there).
struct PumpFixtures {
  std::shared_ptr<media::IMFPreview> playlist_monitor;
  std::shared_ptr<media::IMFPreview> camera_monitor;
  std::shared_ptr<media::IMFPreview> program_monitor;
  std::shared_ptr<media::IMFWriter> stream_writer;
  TProgramInstruments* instruments = nullptr;
  TState* state = nullptr;                // PgmState: the pump reads and writes its atomics
  PublishedTime* program_time = nullptr;  // the pump stores every playlist frame's time
};

// The on-air state a pass works with, read under one take of the state lock.
struct OnAirTake {
  std::shared_ptr<media::IMFReader> reader;  // the reader on air (a reference of the pass's own)
  uint64_t epoch = 0;                        // the on-air epoch (never 0)
  bool playing = false;                      // IsPlaying
  // The frame to show instead of a pull, handed over once; only while an item plays, and only
  // when asked for.
  media::IMFFramePtr first_frame;
};

// What BeginPass gives: the on-air state and the live source.
struct PassTake {
  // The live source, a reference of the pass's own: a replacement never frees it under the pass.
  std::shared_ptr<media::IMFLive> camera;
  OnAirTake on_air;
};

class IPumpPort {
 public:
  virtual ~IPumpPort() = default;

  virtual PumpFixtures Fixtures() = 0;

  virtual bool PumpRunning() const = 0;
  virtual bool IsStreaming() const = 0;
  virtual eInput Source() const = 0;

  // held_epoch: the epoch whose media ended and whose last frame the pump holds while it waits
  // for the decision (0: none). The first frame is handed over when an item plays and the on-air
  // epoch is not held_epoch (in the held epoch the pass shows no new frame unless the decision
  // comes, and DecideEndOfMedia hands that over).
  virtual PassTake BeginPass(uint64_t held_epoch) = 0;
  // The on-air media ended in `epoch`. nullopt: not decided (the next item is still being
  // opened, or the runtime has not published its view of the item ended yet); the pump holds
  // the last frame and asks again next pass. Otherwise the on-air state after the decision,
  // with the first frame it left when take_first_frame (else that frame waits for the next
  // pass's BeginPass).
  virtual std::optional<OnAirTake> DecideEndOfMedia(uint64_t epoch, bool take_first_frame) = 0;

  // The event log. Any thread.
  virtual void Log(const std::string& line) const = 0;
};

}  // namespace vexto
