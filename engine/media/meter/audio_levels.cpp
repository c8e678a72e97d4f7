/*
 * Turns interleaved 16-bit stereo into per-channel peak and RMS levels in dBFS and keeps a peak
 * hold per channel across calls. Measure walks each channel's samples, converts both levels
 * through AmplitudeToDb, then updates hold_ and heldFor_, which persist between calls until Reset
 * returns them to the floor.
 */
#include "engine/media/meter/audio_levels.h"

#include <algorithm>
#include <cmath>

namespace vexto::media {

double AmplitudeToDb(double amplitude) {
  // Zero would give log10(0) = minus infinity, so silence is pinned to the floor here.
  if (amplitude <= 0.0) return kMeterFloorDb;
  return std::max(kMeterFloorDb, 20.0 * std::log10(amplitude));
}

double AudioLevels::LoudestRmsDb() const {
  return *std::max_element(rmsDb.begin(), rmsDb.end());
}

AudioLevels TAudioMeter::Measure(const std::vector<int16_t>& interleaved, double seconds) {
  AudioLevels out;
  // A trailing odd value, half of a sample, is left out.
  const size_t samples = interleaved.size() / kAudioChannels;
  for (int ch = 0; ch < kAudioChannels; ++ch) {
    int peak = 0;
    double sumSquares = 0.0;
    for (size_t i = 0; i < samples; ++i) {
      const int v = interleaved[i * kAudioChannels + static_cast<size_t>(ch)];
      // v is an int, so the most negative sample, -32768, negates to 32768 without overflow.
      peak = std::max(peak, v < 0 ? -v : v);
      sumSquares += static_cast<double>(v) * v;
    }
    constexpr double kFull = 32768.0;
    // A peak of 16384 gives 0.5, which is about -6.02 dB.
    out.peakDb[ch] = AmplitudeToDb(peak / kFull);
    out.rmsDb[ch] =
        samples == 0 ? kMeterFloorDb : AmplitudeToDb(std::sqrt(sumSquares / samples) / kFull);

    // Hold: a higher peak takes over at once; a held one stays, then falls.
    if (out.peakDb[ch] >= hold_[ch]) {
      hold_[ch] = out.peakDb[ch];
      heldFor_[ch] = 0.0;
    } else {
      heldFor_[ch] += seconds;
      if (heldFor_[ch] > kHoldSeconds) {
        // The fall is per pass: a pass of 0.04 s lowers the hold by 0.8 dB, never below the
        // current peak.
        hold_[ch] = std::max(out.peakDb[ch], hold_[ch] - kHoldFallDbPerSecond * seconds);
      }
    }
    out.holdDb[ch] = hold_[ch];
  }
  return out;
}

void TAudioMeter::Reset() {
  hold_.fill(kMeterFloorDb);
  heldFor_.fill(0.0);
}

}  // namespace vexto::media
