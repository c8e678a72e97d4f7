// Deinterlacing of a decoded picture stream whose file says it is interlaced (MPEG-2 or H.264
// 1080i of broadcast archives): FFmpeg's bwdif filter in "send_frame" mode, one progressive
// picture out for each picture in, with the picture's time stamp kept, so the file's frame rate
// and every frame's time are unchanged (the program timeline and seeks stay frame-accurate).
// Pictures the decoder marks as progressive pass unchanged.
//
// bwdif looks at the picture after the one it makes: each picture comes out after the next one
// went in (one picture of delay), and Flush gives the last one at the end of the data. Reset
// forgets what is held (a seek).
//
// Owned and used by one thread (the reader's decode thread).
#pragma once

#include <functional>

#include "engine/media/core/av_ptr.h"

namespace vexto::media {

class Deinterlacer {
 public:
  // True when a stream with these parameters is flagged interlaced (any field order but
  // progressive or unknown).
  static bool Wanted(const AVCodecParameters& par);

  // threads: the filter's slice threads (0: FFmpeg's choice).
  Deinterlacer(AVRational time_base, int threads) : time_base_(time_base), threads_(threads) {}

  // Takes the picture's reference (frame is left empty) and hands every picture that comes out
  // to `out`, which may move its reference away. Its time stamp (pts and best_effort_timestamp)
  // is the one the picture had going in. A picture the filter cannot take (out of memory, a
  // format bwdif does not know) passes as it is.
  using Output = std::function<void(AVFrame*)>;
  void Push(AVFrame* frame, const Output& out);
  // The end of the data: the held picture comes out.
  void Flush(const Output& out);
  // A seek: the held picture is dropped.
  void Reset();

 private:
  bool Build(const AVFrame* frame);
  void Drain(const Output& out);

  AVRational time_base_;
  int threads_;
  AVFilterGraphPtr graph_;
  AVFilterContext* source_ = nullptr;  // owned by graph_
  AVFilterContext* sink_ = nullptr;    // owned by graph_
  int width_ = 0, height_ = 0, format_ = -1;
  AVRational sample_aspect_{0, 1};
  AVFramePtr out_ = MakeAVFrame();
};

}  // namespace vexto::media
