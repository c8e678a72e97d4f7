// Loudness of the program after EBU R128 (through libebur128): momentary (400 ms), short-term
// (3 s) and integrated since the last RestartIntegrated (the stream's start).
//
// Cost is flat per pass: the sound goes to the library in whole 100 ms segments, the library
// gives each segment's K-weighted energy, and the momentary and short-term values are the means
// of the last 4 and 30 segments kept here (the library's own 3 s window would be summed afresh
// on every query). The integrated value uses the library's histogram, so memory stays flat over
// a show of any length.
//
// Used by one thread at a time (the frame pump feeds it); values are copied out as a
// LoudnessReading.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace vexto::media {

// An absent value: not enough sound measured yet, or quieter than the gate (-70 LUFS).
struct LoudnessReading {
  std::optional<double> momentary;
  std::optional<double> shortTerm;
  std::optional<double> integrated;
};

class TLoudnessMeter {
 public:
  TLoudnessMeter();  // 48 kHz stereo; throws std::runtime_error when libebur128 cannot start
  ~TLoudnessMeter();
  TLoudnessMeter(const TLoudnessMeter&) = delete;
  TLoudnessMeter& operator=(const TLoudnessMeter&) = delete;

  // Adds one frame's interleaved share and returns the readings after it (they change once
  // every 100 ms of sound).
  LoudnessReading Add(const std::vector<int16_t>& interleaved);
  // Starts the integrated measure afresh (momentary and short-term go on).
  void RestartIntegrated();

  static constexpr int kSegmentSamples = 4800;  // 100 ms at 48 kHz, per channel
  static constexpr int kShortTermSegments = 30;
  static constexpr int kMomentarySegments = 4;

 private:
  void EndSegment();

  struct State;  // the library's measure
  std::unique_ptr<State> state_;
  std::vector<int16_t> pending_;  // sound of the segment in progress, interleaved
  std::array<double, kShortTermSegments> energy_{};  // ring of the last segments' energies
  int next_ = 0;                                     // where the next segment's energy goes
  int segments_ = 0;                                 // segments measured, up to the ring's size
  LoudnessReading reading_;
};

}  // namespace vexto::media
