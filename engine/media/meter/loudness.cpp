#include "engine/media/meter/loudness.h"

#include <ebur128.h>

#include <cmath>
#include <stdexcept>

#include "engine/media/core/media_types.h"

namespace vexto::media {

namespace {

// The histogram keeps the integrated measure's memory and cost flat over a show of any length
// (the block list would grow by ten values a second).
constexpr int kIntegratedMode = EBUR128_MODE_I | EBUR128_MODE_HISTOGRAM;

std::optional<double> Finite(int rc, double value) {
  if (rc != EBUR128_SUCCESS || !std::isfinite(value) || value < -70.0) return std::nullopt;
  return value;
}

struct StateDeleter {
  void operator()(ebur128_state* st) const { ebur128_destroy(&st); }
};
using State = std::unique_ptr<ebur128_state, StateDeleter>;

State MakeState(int mode) {
  State st(ebur128_init(kAudioChannels, kAudioSampleRate, mode));
  if (!st) throw std::runtime_error("libebur128 could not start a loudness measure");
  return st;
}

}  // namespace

struct TLoudnessMeter::States {
  State window = MakeState(EBUR128_MODE_M | EBUR128_MODE_S);  // momentary and short-term
  State integrated = MakeState(kIntegratedMode);              // gated, since the last restart
};

TLoudnessMeter::TLoudnessMeter() : states_(std::make_unique<States>()) {}

TLoudnessMeter::~TLoudnessMeter() = default;

LoudnessReading TLoudnessMeter::Add(const std::vector<int16_t>& interleaved) {
  const size_t frames = interleaved.size() / kAudioChannels;
  if (frames > 0) {
    ebur128_add_frames_short(states_->window.get(), interleaved.data(), frames);
    ebur128_add_frames_short(states_->integrated.get(), interleaved.data(), frames);
  }
  LoudnessReading r;
  double v = 0.0;
  int rc = ebur128_loudness_momentary(states_->window.get(), &v);
  r.momentary = Finite(rc, v);
  rc = ebur128_loudness_shortterm(states_->window.get(), &v);
  r.shortTerm = Finite(rc, v);
  rc = ebur128_loudness_global(states_->integrated.get(), &v);
  r.integrated = Finite(rc, v);
  return r;
}

void TLoudnessMeter::RestartIntegrated() {
  states_->integrated = MakeState(kIntegratedMode);
}

}  // namespace vexto::media
