/*
 * Measures the program once per pump pass into a private working reading and publishes a copy that
 * Read returns. Configure stores settings under a lock and bumps a serial; OnPass applies them
 * only when it can take that lock without waiting. The alarms are sustained conditions fed each
 * frame's duration, and their start and end are logged through Say, which swallows logger
 * exceptions.
 */
#include "playout/program_instruments.h"

#include <cmath>
#include <cstdio>
#include <exception>

#include "core/settings_fields.h"

namespace vexto {

namespace {

// Seconds a frame's share covers: its sound when it has some, else one program frame.
double FrameSeconds(const media::IMFFrame* f) {
  if (f != nullptr && f->AudioSamples() > 0) {
    return static_cast<double>(f->AudioSamples()) / media::kAudioSampleRate;
  }
  return static_cast<double>(media::kProgramRateDen) / media::kProgramRateNum;
}

// A frame's sound; a frame without any (or none at all) is one program frame of silence, so the
// loudness windows move on while the program is mute.
const std::vector<int16_t>& AudioOf(const media::IMFFrame* f) {
  // Built once: one program frame of samples for every channel, computed as rate times den over
  // num in integer arithmetic, all zero.
  static const std::vector<int16_t> kSilence(static_cast<size_t>(media::kAudioSampleRate) *
                                                 media::kProgramRateDen / media::kProgramRateNum *
                                                 media::kAudioChannels,
                                             0);
  return f != nullptr && f->AudioSamples() > 0 ? f->Audio() : kSilence;
}

std::string Lufs(const std::optional<double>& v) {
  // A value not yet available shows as an em dash.
  if (!v) return "\u2014";
  char text[16];
  std::snprintf(text, sizeof text, "%.1f", *v);
  std::string out = text;
  // One decimal with a comma: -23.04 prints as -23,0.
  for (char& c : out) c = c == '.' ? ',' : c;
  return out;
}

}  // namespace

AlarmSettings AlarmSettingsFrom(const SettingsFields& f) {
  AlarmSettings s;
  s.silenceOn = f.bl_alarme_silencio;
  s.silenceSeconds = f.int_silencio_seg;
  s.silenceDb = f.int_silencio_db;
  s.blackOn = f.bl_alarme_preto;
  s.blackSeconds = f.int_preto_seg;
  return s;
}

std::string LoudnessText(const media::LoudnessReading& l) {
  return "M " + Lufs(l.momentary) + "  S " + Lufs(l.shortTerm) + "  I " + Lufs(l.integrated) +
         " LUFS";
}

std::string StatusLineWithAlarms(const std::string& line, bool silence, bool black) {
  std::string alarms;
  if (silence) alarms = kAlarmSilenceText;
  // With both alarms the text is the silence text, a middle dot, then the black text.
  if (black) alarms += alarms.empty() ? kAlarmBlackText : std::string(" \u00b7 ") + kAlarmBlackText;
  if (alarms.empty()) return line;
  // An empty line leaves the alarms alone; otherwise an em dash separates the alarms from the
  // line.
  return line.empty() ? alarms : alarms + " \u2014 " + line;
}

void TProgramInstruments::Say(const char* line) {
  if (!logger_) return;
  try {
    logger_(line);
  } catch (...) {
    // A log that cannot be written must not cost the pass its measures.
  }
}

TProgramInstruments::TProgramInstruments(Logger logger) : logger_(std::move(logger)) {
  try {
    // On failure the message is logged and loudness_ stays null, so OnPass skips the loudness
    // reading.
    loudness_ = std::make_unique<media::TLoudnessMeter>();
  } catch (const std::exception& e) {
    Say(e.what());
  }
}

TProgramInstruments::~TProgramInstruments() = default;

void TProgramInstruments::Configure(const AlarmSettings& settings) {
  std::lock_guard lock(settings_mutex_);
  settings_ = settings;
  // The new serial tells the pump that the settings differ from what it applied.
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
  if (!enabled_.load(std::memory_order_relaxed)) return;
  {
    // The pump never waits here: while Configure holds the lock, the serials stay unequal and the
    // settings are applied on a later pass.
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

  // The program frame's seconds advance both alarm hold timers.
  const double seconds = FrameSeconds(program);
  working_.program = program_meter_.Measure(AudioOf(program), seconds);
  working_.playlist = playlist_meter_.Measure(AudioOf(playlist), FrameSeconds(playlist));
  working_.camera = camera_meter_.Measure(AudioOf(camera), FrameSeconds(camera));
  if (loudness_) {
    // The exchange clears the request as it reads it, so one RestartIntegrated restarts the
    // integration once.
    if (restart_integrated_.exchange(false)) loudness_->RestartIntegrated();
    working_.loudness = loudness_->Add(AudioOf(program));
  }

  const bool silent = working_.program.LoudestRmsDb() < silence_threshold_db_;
  // The condition is enabled only while armed and the silence alarm is on; Started and Ended each
  // produce one log line.
  switch (silence_.Update(armed && silence_on_, silent, seconds)) {
    case media::TSustainedCondition::Change::Started:
      Say(kAlarmSilenceText);
      break;
    case media::TSustainedCondition::Change::Ended:
      Say(kAlarmSilenceEndText);
      break;
    case media::TSustainedCondition::Change::None:
      break;
  }
  // The black test costs a look at the picture; skip it while the alarm cannot fire.
  const bool blackNow =
      armed && black_on_ && black_detector_.IsBlack(program ? program->Video() : nullptr);
  switch (black_.Update(armed && black_on_, blackNow, seconds)) {
    case media::TSustainedCondition::Change::Started:
      Say(kAlarmBlackText);
      break;
    case media::TSustainedCondition::Change::Ended:
      Say(kAlarmBlackEndText);
      break;
    case media::TSustainedCondition::Change::None:
      break;
  }
  working_.silence = silence_.Active();
  working_.black = black_.Active();
  ++working_.passes;

  // When a reader holds the lock this publication is skipped; working_ keeps counting and the next
  // pass publishes.
  std::unique_lock lock(reading_mutex_, std::try_to_lock);
  if (lock.owns_lock()) published_ = working_;
}

}  // namespace vexto
