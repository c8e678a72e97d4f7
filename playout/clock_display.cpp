// The program clock: big clock, small elapsed label, progress bar and alert colours, refreshed
// every 30 ms while UpdateUI_PGM is on (the console's tick, GUI thread) from the time of the
// last frame the pump took, and for an item reading "Preparado" from where Play will start
// (shown at once by the cue, a seek while cued, Rewind and Stop).
#include <algorithm>
#include <cmath>
#include <exception>

#include "playout/playback_runtime.h"
#include "playout/run_end.h"

namespace vexto {

void TPlaybackRuntime::UpdateClock() {
  if (Source() == eInput::ePlaylist) update_UI(ClockTime());
}

media::M_TIME TPlaybackRuntime::ClockTime() const {
  if (OnAirStatus() != kStatusPreparado) return ProgramTime();
  media::M_TIME time;
  time.rtStartTime = std::llround(OnAirPosition().value_or(0.0) * 10000000.0);
  return time;
}

void TPlaybackRuntime::ShowCuedPosition() {
  if (OnAirStatus() == kStatusPreparado) update_UI(ClockTime());
}

void TPlaybackRuntime::update_UI(const media::M_TIME& time) {
  // A frame's time is never before the start of its media, nor the time left below nothing.
  const double position = std::max(0.0, static_cast<double>(time.rtStartTime) / 10000000.0);
  const double remaining = std::max(0.0, ProgramDuration() - position);
  try {
    const double tenths = position * 10.0;
    const int progress = tenths >= 2147483647.0 ? 2147483647 : static_cast<int>(tenths);
    view_.SetProgressPosition(progress);
    view_.SetElapsedText(FormatTimecode(false, position));
    view_.SetClockText(FormatTimecode(true, ShowElapsed() ? position : remaining));
    if (!settings_) return;
    const SettingsFields& s = *settings_;
    const double alert = static_cast<double>(s.int_alerta_seg);
    const double critical = static_cast<double>(s.int_alerta_critico_seg);
    // The critical test comes after the alert test; exactly at a threshold nothing changes.
    if (s.bl_alerta && alert > remaining) SetClockAlert(eClockAlert::kAlert);
    if (s.bl_alerta_critico && critical > remaining) SetClockAlert(eClockAlert::kCritical);
    if (alert < remaining && critical < remaining) SetClockAlert(eClockAlert::kNone);
  } catch (const std::exception&) {
    // The clock drops its errors; the next tick tries again.
  }
}

void TPlaybackRuntime::SetClockAlert(eClockAlert alert) {
  clock_alert_ = alert;
  switch (alert) {
    case eClockAlert::kNone:
      view_.SetClockColor(clWhite);
      break;
    case eClockAlert::kAlert:
      view_.SetClockColor(settings_ ? settings_->cl_alerta_cor : clWhite);
      break;
    case eClockAlert::kCritical:
      view_.SetClockColor(settings_ ? settings_->cl_alerta_critico_cor : clWhite);
      break;
  }
}

std::optional<double> TPlaybackRuntime::OnAirPosition() const {
  const int idx = OnAirIndex();
  if (idx < 0 || idx >= list_.Count()) return std::nullopt;
  double position = static_cast<double>(ProgramTime().rtStartTime) / 10000000.0;
  if (list_.Items(idx).FStatus == kStatusPreparado) {
    // Cued or stopped: Play starts at a seek that waits for it, else at the cued frame.
    const double request = pgm_state_.m_dblFrameRequest.load();
    if (request >= 0) position = request;
  }
  return std::max(0.0, position);
}

std::optional<double> TPlaybackRuntime::RunRemaining() const {
  const std::optional<double> position = OnAirPosition();
  if (!position) return std::nullopt;
  return RunRemainingSeconds(list_, OnAirIndex(), ProgramDuration() - *position,
                             [this](int i) { return MarkedUnplayable(&list_.Items(i)); });
}

void TPlaybackRuntime::ToggleElapsed() {
  const bool elapsed = ShowElapsed();
  view_.SetProgressivoChecked(!elapsed);
  show_elapsed_.store(!elapsed);
}

}  // namespace vexto
