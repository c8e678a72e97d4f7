// The operator's instruments of the program: sound levels of the three monitors, loudness of the
// program, and the silence and black alarms. The frame pump measures once per pass from the
// frames it already holds; the GUI thread (and the HTTP status) read a copy.
//
// Threads:
// - OnPass: the frame pump only. It never waits: the reading is published with a try-lock, and a
//   pass that finds a reader holding the lock leaves the publication to the next pass.
// - Read, Configure, RestartIntegrated: any thread.
// - The alarm log lines go out through the logger on the pump thread, one when an alarm starts
//   and one when it ends.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "engine/media/core/frame.h"
#include "engine/media/meter/audio_levels.h"
#include "engine/media/meter/black_level.h"
#include "engine/media/meter/loudness.h"
#include "engine/media/meter/sustained_condition.h"

namespace vexto {
struct SettingsFields;
}

namespace vexto {

// Texts of the alarms (log lines; the streaming status line shows the first two).
inline constexpr const char* kAlarmSilenceText = "Alarme: programa sem som";
inline constexpr const char* kAlarmBlackText = "Alarme: programa em preto";
inline constexpr const char* kAlarmSilenceEndText = "Alarme encerrado: o som do programa voltou";
inline constexpr const char* kAlarmBlackEndText = "Alarme encerrado: a imagem do programa voltou";

struct AlarmSettings {
  bool silenceOn = true;
  double silenceSeconds = 5.0;
  double silenceDb = -50.0;  // the program is silent while its loudest channel's RMS is below
  bool blackOn = true;
  double blackSeconds = 3.0;
  bool operator==(const AlarmSettings&) const = default;
};

// The alarms as the settings fields ("alarmes") hold them.
AlarmSettings AlarmSettingsFrom(const SettingsFields& fields);

struct InstrumentsReading {
  media::AudioLevels program;
  media::AudioLevels playlist;
  media::AudioLevels camera;
  media::LoudnessReading loudness;  // of the program; integrated since RestartIntegrated
  bool silence = false;             // alarms in force
  bool black = false;
  uint64_t passes = 0;  // passes measured (0: nothing measured yet)
};

// Texts of the window, e.g. "M -23,0  S -23,1  I -22,8 LUFS" ("—" for a value not there yet).
std::string LoudnessText(const media::LoudnessReading& loudness);
// The streaming status line with the alarms in force ahead of it; no alarm: the line as it is.
std::string StatusLineWithAlarms(const std::string& line, bool silence, bool black);

class TProgramInstruments {
 public:
  using Logger = std::function<void(const std::string&)>;
  explicit TProgramInstruments(Logger logger);
  ~TProgramInstruments();

  // Pump thread, once per pass. armed: the alarms watch the program now (it is streamed or
  // recorded, whatever it carries; or an item plays and the program is on the playlist; or the
  // program is on the camera). Disarmed, an alarm in force ends.
  void OnPass(const media::IMFFrame* program, const media::IMFFrame* playlist,
              const media::IMFFrame* camera, bool armed);

  InstrumentsReading Read() const;
  void Configure(const AlarmSettings& settings);
  AlarmSettings Settings() const;
  // The integrated loudness starts afresh from the next pass (the stream started).
  void RestartIntegrated() { restart_integrated_.store(true); }
  // Off: OnPass measures nothing (the benchmark weighs the instruments against a pass without
  // them). Any thread.
  void SetEnabled(bool on) { enabled_.store(on); }

 private:
  void Say(const char* line);  // the logger, whose failures never reach the pump

  Logger logger_;

  // Pump thread only.
  media::TAudioMeter program_meter_, playlist_meter_, camera_meter_;
  std::unique_ptr<media::TLoudnessMeter> loudness_;  // null when libebur128 could not start
  media::TBlackDetector black_detector_;
  media::TSustainedCondition silence_, black_;
  InstrumentsReading working_;

  std::atomic<bool> restart_integrated_{false};
  std::atomic<bool> enabled_{true};

  mutable std::mutex settings_mutex_;  // guards settings_, settings_serial_
  AlarmSettings settings_;
  uint64_t settings_serial_ = 1;
  // Pump thread: the settings as last applied.
  uint64_t applied_serial_ = 0;
  double silence_threshold_db_ = AlarmSettings{}.silenceDb;
  bool silence_on_ = AlarmSettings{}.silenceOn;
  bool black_on_ = AlarmSettings{}.blackOn;

  mutable std::mutex reading_mutex_;  // guards published_
  InstrumentsReading published_;
};

}  // namespace vexto
