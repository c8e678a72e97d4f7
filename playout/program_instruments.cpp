#include "playout/program_instruments.h"

#include <exception>

namespace vexto {

namespace {

// Seconds a frame's share covers: its sound when it has some, else one program frame.
double FrameSeconds(const media::IMFFrame* f) {
  if (f != nullptr && f->AudioSamples() > 0) {
    return static_cast<double>(f->AudioSamples()) / media::kAudioSampleRate;
  }
  return static_cast<double>(media::kProgramRateDen) / media::kProgramRateNum;
}

const std::vector<int16_t>& AudioOf(const media::IMFFrame* f) {
  static const std::vector<int16_t> kNone;
  return f != nullptr ? f->Audio() : kNone;
}

}  // namespace

TProgramInstruments::TProgramInstruments(Logger logger) : logger_(std::move(logger)) {
  try {
    loudness_ = std::make_unique<media::TLoudnessMeter>();
  } catch (const std::exception& e) {
    if (logger_) logger_(e.what());
  }
}

TProgramInstruments::~TProgramInstruments() = default;

void TProgramInstruments::Configure(const AlarmSettings& settings) {
  std::lock_guard lock(settings_mutex_);
  settings_ = settings;
  ++settings_serial_;
}

AlarmSettings TProgramInstruments::Settings() const {
  std::lock_guard lock(settings_mutex_);
  return settings_;
}

InstrumentsReading TProgramInstruments::Read() const {
  std::lock_guard lock(reading_mutex_);
  return published_;
}

void TProgramInstruments::OnPass(const media::IMFFrame* program, const media::IMFFrame* playlist,
                                 const media::IMFFrame* camera, bool armed) {
  {
    std::unique_lock lock(settings_mutex_, std::try_to_lock);
    if (lock.owns_lock() && applied_serial_ != settings_serial_) {
      applied_serial_ = settings_serial_;
      const AlarmSettings& s = settings_;
      silence_.SetHoldSeconds(s.silenceSeconds);
      black_.SetHoldSeconds(s.blackSeconds);
      silence_threshold_db_ = s.silenceDb;
      silence_on_ = s.silenceOn;
      black_on_ = s.blackOn;
    }
  }

  const double seconds = FrameSeconds(program);
  working_.program = program_meter_.Measure(AudioOf(program), seconds);
  working_.playlist = playlist_meter_.Measure(AudioOf(playlist), FrameSeconds(playlist));
  working_.camera = camera_meter_.Measure(AudioOf(camera), FrameSeconds(camera));
  if (loudness_) {
    if (restart_integrated_.exchange(false)) loudness_->RestartIntegrated();
    working_.loudness = loudness_->Add(AudioOf(program));
  }

  const bool silent = working_.program.LoudestRmsDb() < silence_threshold_db_;
  switch (silence_.Update(armed && silence_on_, silent, seconds)) {
    case media::TSustainedCondition::Change::Started:
      if (logger_) logger_(kAlarmSilenceText);
      break;
    case media::TSustainedCondition::Change::Ended:
      if (logger_) logger_(kAlarmSilenceEndText);
      break;
    case media::TSustainedCondition::Change::None:
      break;
  }
  // The black test costs a look at the picture; skip it while the alarm cannot fire.
  const bool blackNow =
      armed && black_on_ && black_detector_.IsBlack(program ? program->Video() : nullptr);
  switch (black_.Update(armed && black_on_, blackNow, seconds)) {
    case media::TSustainedCondition::Change::Started:
      if (logger_) logger_(kAlarmBlackText);
      break;
    case media::TSustainedCondition::Change::Ended:
      if (logger_) logger_(kAlarmBlackEndText);
      break;
    case media::TSustainedCondition::Change::None:
      break;
  }
  working_.silence = silence_.Active();
  working_.black = black_.Active();
  ++working_.passes;

  std::unique_lock lock(reading_mutex_, std::try_to_lock);
  if (lock.owns_lock()) published_ = working_;
}

}  // namespace vexto
