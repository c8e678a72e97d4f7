// One piece of work on a playlist reader: open a file and take its first frame (a cue, the next
// item held ready), or close what the reader holds. Opening waits for the file and for the
// decoder's first picture; the frame pump never runs it.
//
// Contract: RunReaderJob pulls from job.reader, so the caller must be the only thread pulling
// from that reader while it runs (the runtime gives each reader to one worker while it is not
// the one on air).
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "engine/media/core/interfaces.h"

namespace vexto {

struct ReaderJob {
  // kOpen: close, open and take the first frame; kClose: close; kMeasure: open and read the
  // duration (the duration probe; nothing is pulled).
  enum class Kind : uint8_t { kOpen, kClose, kMeasure };
  Kind kind = Kind::kOpen;
  std::shared_ptr<media::IMFReader> reader;
  std::string path;
  // Where the first pull asks: a negative value gives the first frame of the media, a value
  // >= 0 the frame at that many seconds.
  double position = -1.0;
  uint64_t ticket = 0;  // the caller's name for this job, handed back in the result
};

struct ReaderJobResult {
  uint64_t ticket = 0;
  ReaderJob::Kind kind = ReaderJob::Kind::kOpen;
  // kOpen: the file opened with a video stream and gave its first picture within the reader's
  // read budget; a file that cannot be played says why in `failure`.
  bool ok = false;
  std::string failure;  // why not, in plain words for the event log ("" when ok)
  // kOpen, ok: what may keep the file from playing as it should (the reader's
  // QueryOpenWarning), in plain words for the event log; "" when nothing.
  std::string warning;
  media::IMFFramePtr frame;  // the first frame
  double duration_s = 0.0;   // the reader's duration of the file
};

// How many first pulls an open makes before it gives the file up (each waits up to the reader's
// 2 s for the decoder): the read budget of a file.
inline constexpr int kFirstFramePulls = 2;

// Runs the job on the calling thread. Never throws: an engine error becomes a failure.
ReaderJobResult RunReaderJob(const ReaderJob& job);

}  // namespace vexto
