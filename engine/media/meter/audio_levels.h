// Sound levels of the program: peak and RMS per channel in dBFS, with a peak hold, measured from
// the interleaved 16-bit stereo share each program frame carries.
//
// TAudioMeter is used by one thread at a time (the frame pump measures, nobody else touches it);
// what it measures is copied out as an AudioLevels value and handed over from there.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "engine/media/core/media_types.h"

namespace vexto::media {

// The lowest level a meter shows; digital silence reads exactly this.
inline constexpr double kMeterFloorDb = -90.0;

struct AudioLevels {
  std::array<double, kAudioChannels> peakDb{kMeterFloorDb, kMeterFloorDb};
  std::array<double, kAudioChannels> rmsDb{kMeterFloorDb, kMeterFloorDb};
  std::array<double, kAudioChannels> holdDb{kMeterFloorDb, kMeterFloorDb};
  // The loudest channel's RMS, for the silence alarm.
  double LoudestRmsDb() const;
};

// dBFS of a linear amplitude (1.0 = full scale), never below kMeterFloorDb.
double AmplitudeToDb(double amplitude);

class TAudioMeter {
 public:
  // Measures one frame's samples (interleaved, kAudioChannels per sample). seconds is the time
  // the share lasts; the hold keeps each channel's highest peak for kHoldSeconds, then falls at
  // kHoldFallDbPerSecond. An empty share reads as silence.
  AudioLevels Measure(const std::vector<int16_t>& interleaved, double seconds);
  void Reset();

  static constexpr double kHoldSeconds = 1.5;
  static constexpr double kHoldFallDbPerSecond = 20.0;

 private:
  std::array<double, kAudioChannels> hold_{kMeterFloorDb, kMeterFloorDb};
  std::array<double, kAudioChannels> heldFor_{0.0, 0.0};
};

}  // namespace vexto::media
