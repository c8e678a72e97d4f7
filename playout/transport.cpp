// Transport commands of the on-air item: play/pause, rewind, stop, one-frame step, seek bar.
// GUI thread. They only change the playback state; the pump turns it into frames.
#include "playout/av_thread.h"
#include "playout/playback_runtime.h"

namespace vexto {

void TPlaybackRuntime::TogglePlay() {
  SyncWithPump();
  const int idx = OnAirIndex();
  if (idx >= 0) Play(list_.Items(idx).FStatus);
}

void TPlaybackRuntime::Play(const std::string& status) {
  const int idx = OnAirIndex();
  if (idx == -1) {
    view_.ShowMessage(kMsgNenhumaMidia);
    return;
  }
  if (pgm_state_.m_state.load() == eState::eST_Pause) {
    // Leave the paused mode that follows a step; nothing else changes.
    pgm_state_.m_state.store(eState::eST_PlayFwd);
    pgm_state_.m_dblRate.store(1.0);
    view_.PGMPaintPause();
    return;
  }
  pgm_state_.m_dblRate.store(1.0);
  pgm_state_.m_state.store(eState::eST_PlayFwd);
  double duration = 0.0;
  if (const auto reader = PlaylistReader()) reader->QueryMediaDuration(duration);
  program_duration_.store(duration);
  pgm_state_.m_dblDuration.store(duration);
  if (status == kStatusPreparado) {
    ResetSeekBarWithoutSeek();  // a cued item plays from where it stands
  } else {
    SetSeekBarPosition(0);
  }
  if (status == kStatusPreparado || status == kStatusPausado) {
    if (pump_) pump_->NumFrames.store(-1);
    view_.SetUpdateTimerEnabled(true);
    list_.Items(idx).FStatus = std::string(kStatusReproduzindo);
    view_.PGMPaintPause();
    view_.listar();
    RefreshOnAir();
    // Last: the pump's first pull comes after everything above.
    SetPlaying(true);
  } else if (status == kStatusReproduzindo) {
    SetPlaying(false);
    view_.SetUpdateTimerEnabled(false);
    list_.Items(idx).FStatus = std::string(kStatusPausado);
    view_.PGMPaintPlay();
    view_.listar();
  }
}

void TPlaybackRuntime::SetPlaying(bool playing) {
  is_playing_.store(playing);
}

void TPlaybackRuntime::Rewind() {
  seekPGM(pgm_state_, 0.0);
  ShowCuedPosition();
}

void TPlaybackRuntime::Stop() {
  SyncWithPump();
  seekPGM(pgm_state_, 0.0);
  SetPlaying(false);
  SetSeekBarPosition(0);
  view_.PGMPaintPlay();
  const int idx = OnAirIndex();
  list_.Items(idx).FStatus = std::string(kStatusPreparado);  // "Argument out of range" at -1
  view_.SetGridStatusCell(idx, std::string(kStatusPreparado));
  ShowCuedPosition();  // Play starts again at 0
}

void TPlaybackRuntime::StepFrame() {
  pgm_state_.m_state.store(eState::eST_StepFwd);
  pgm_state_.m_dblRate.store(3.0);
  view_.PGMPaintPlay();
}

void TPlaybackRuntime::SeekToBar() {
  seekPGM(pgm_state_, static_cast<double>(seek_bar_position_) / static_cast<double>(kSeekBarMax) *
                          pgm_state_.m_dblDuration.load());
  ShowCuedPosition();
}

void TPlaybackRuntime::ResetSeekBarWithoutSeek() {
  if (seek_bar_position_ == 0) return;
  seek_bar_position_ = 0;
  view_.ShowSeekBarPosition(0);
}

void TPlaybackRuntime::SetSeekBarPosition(int position) {
  if (position == seek_bar_position_) return;
  seek_bar_position_ = position;
  view_.ShowSeekBarPosition(position);
  SeekToBar();
}

void TPlaybackRuntime::SeekBarMoved(int position) {
  if (position == seek_bar_position_) return;
  seek_bar_position_ = position;
  SeekToBar();
}

}  // namespace vexto
