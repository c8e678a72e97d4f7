/*
 * Measures momentary, short-term and integrated loudness with libebur128. Add cuts the incoming
 * sound into 100 ms segments in pending_; EndSegment hands each segment to the library, stores
 * that segment's energy in a ring of 30, and recomputes the readings from the ring and the
 * library's global value. RestartIntegrated replaces the library state, and with it the integrated
 * history, without touching the ring.
 */
#include "engine/media/meter/loudness.h"

#include <ebur128.h>

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "engine/media/core/media_types.h"

namespace vexto::media {

namespace {

// Histogram mode keeps the integrated measure's memory fixed, however long it runs.
constexpr int kMode = EBUR128_MODE_I | EBUR128_MODE_HISTOGRAM;

struct StateDeleter {
  void operator()(ebur128_state* st) const { ebur128_destroy(&st); }
};
using StatePtr = std::unique_ptr<ebur128_state, StateDeleter>;

StatePtr MakeState() {
  StatePtr st(ebur128_init(kAudioChannels, kAudioSampleRate, kMode));
  if (!st) throw std::runtime_error("libebur128 could not start a loudness measure");
  return st;
}

// LUFS of a mean K-weighted energy, absent below the gate.
std::optional<double> Lufs(double energy) {
  // The negated test also sends NaN to the absent value.
  if (!(energy > 0.0)) return std::nullopt;
  // Inverse of the energy conversion in EndSegment; below -70 the reading is gated out.
  const double lufs = -0.691 + 10.0 * std::log10(energy);
  if (lufs < -70.0) return std::nullopt;
  return lufs;
}

}  // namespace

struct TLoudnessMeter::State {
  StatePtr st = MakeState();
};

TLoudnessMeter::TLoudnessMeter() : state_(std::make_unique<State>()) {
  pending_.reserve(static_cast<size_t>(kSegmentSamples) * kAudioChannels);
}

TLoudnessMeter::~TLoudnessMeter() = default;

LoudnessReading TLoudnessMeter::Add(const std::vector<int16_t>& interleaved) {
  const size_t segment = static_cast<size_t>(kSegmentSamples) * kAudioChannels;
  size_t at = 0;
  while (at < interleaved.size()) {
    // Example: with 9000 of 9600 values pending and a 1920-value share, 600 complete the segment,
    // and the remaining 1320 start the next.
    const size_t take = std::min(segment - pending_.size(), interleaved.size() - at);
    pending_.insert(pending_.end(), interleaved.begin() + static_cast<ptrdiff_t>(at),
                    interleaved.begin() + static_cast<ptrdiff_t>(at + take));
    at += take;
    if (pending_.size() == segment) EndSegment();
  }
  return reading_;
}

void TLoudnessMeter::EndSegment() {
  ebur128_state* st = state_->st.get();
  ebur128_add_frames_short(st, pending_.data(), kSegmentSamples);
  pending_.clear();
  double lufs = 0.0;
  double energy = 0.0;
  // A 100 ms window covers just the segment added; silence gives minus infinity, which is stored
  // as zero energy.
  if (ebur128_loudness_window(st, 100, &lufs) == EBUR128_SUCCESS && std::isfinite(lufs)) {
    energy = std::pow(10.0, (lufs + 0.691) / 10.0);
  }
  energy_[static_cast<size_t>(next_)] = energy;
  next_ = (next_ + 1) % kShortTermSegments;
  segments_ = std::min(segments_ + 1, kShortTermSegments);

  const auto meanOfLast = [this](int n) {
    double sum = 0.0;
    for (int i = 1; i <= n; ++i) {
      // With next_ at 0, i = 1 reads slot 29, the newest entry.
      sum += energy_[static_cast<size_t>((next_ - i + kShortTermSegments) % kShortTermSegments)];
    }
    return sum / n;
  };
  // Momentary needs 4 segments (400 ms) and short-term all 30 (3 s) before they appear.
  reading_.momentary =
      segments_ >= kMomentarySegments ? Lufs(meanOfLast(kMomentarySegments)) : std::nullopt;
  reading_.shortTerm =
      segments_ >= kShortTermSegments ? Lufs(meanOfLast(kShortTermSegments)) : std::nullopt;
  double global = 0.0;
  reading_.integrated = ebur128_loudness_global(st, &global) == EBUR128_SUCCESS &&
                                std::isfinite(global) && global >= -70.0
                            ? std::optional<double>(global)
                            : std::nullopt;
}

void TLoudnessMeter::RestartIntegrated() {
  // The new state starts with an empty histogram; pending_ and the energy ring carry on.
  state_->st = MakeState();
  reading_.integrated.reset();
}

}  // namespace vexto::media
