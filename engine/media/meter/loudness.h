// Loudness of the program after EBU R128 (through libebur128): momentary (400 ms), short-term
// (3 s) and integrated since the last RestartIntegrated (the stream's start).
//
// Used by one thread at a time (the frame pump feeds it); values are copied out as a
// LoudnessReading.
#pragma once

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

  // Adds one frame's interleaved share and returns the readings after it.
  LoudnessReading Add(const std::vector<int16_t>& interleaved);
  // Starts the integrated measure afresh (momentary and short-term go on).
  void RestartIntegrated();

 private:
  struct States;  // the library's measures: momentary and short-term, and integrated
  std::unique_ptr<States> states_;
};

}  // namespace vexto::media
