// ConsoleStatus: one snapshot of everything the console shows, built in one place
// (TConsole::Status) and read by everybody: the window draws it, the HTTP board and the
// WebSocket publish it, the state file records from it. Nothing reads the state back from a
// widget.
//
// A plain value: copy it freely, compare it, hand it to any thread.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "console/view_state.h"
#include "core/colour.h"
#include "engine/state/input.h"
#include "playout/program_instruments.h"
#include "streaming/streaming_control.h"

namespace vexto {

// The on-air item (OnAirIndex >= 0).
struct ConsoleItemStatus {
  int index = -1;
  std::string name;    // file name
  std::string path;    // full path
  std::string status;  // the row's status word ("Preparado", "Reproduzindo", ...)
  // Seconds from the item's start to where it stands: the last frame taken while it plays or is
  // paused; for a cued or stopped item, where Play will start.
  double position_s = 0.0;
  double duration_s = 0.0;
  double remaining_s = 0.0;  // duration - position, never below 0
  bool loop = false;
  bool pause = false;
  bool operator==(const ConsoleItemStatus&) const = default;
};

// The big clock, the small elapsed label and the progress bar, as the window shows them.
struct ConsoleClockStatus {
  std::string text = "00:00:00:00";  // durEvento
  TColor colour = clWhite;           // as the settings name it
  uint32_t rgb = 0xFFFFFF;           // as the window shows it (0xRRGGBB)
  eClockAlert alert = eClockAlert::kNone;
  std::string elapsed_text = "00:00:00";  // lb_dur_panel_pgm
  int progress = 0;                       // pb_PGM, tenths of a second
  int progress_max = 200;
  bool refreshing = false;    // the 30 ms refresh runs (an item plays)
  bool show_elapsed = false;  // "Progressivo": the big clock shows the elapsed time
  bool operator==(const ConsoleClockStatus&) const = default;
};

// The streaming bar.
struct ConsoleStreamStatus {
  bool enabled = false;       // the stream runs ("Desabilitar" on the button)
  std::string state = "off";  // "off", "connecting", "live", "retrying", "failed", "stalled"
  std::string line;           // the status line (the window puts the alarms in force ahead)
  bool failure = false;       // the line tells of a failure
  std::vector<DestinationSnapshot> destinations;     // empty while off
  std::string server_caption = kServerCaptionUnset;  // lb_server
  bool operator==(const ConsoleStreamStatus&) const = default;
};

// The run of auto-advancing items from the on-air one.
struct ConsoleRunStatus {
  std::optional<double> remaining_s;  // nullopt with nothing on air
  std::string ends_at;                // local time "HH:MM:SS" it ends at; empty without a run
  bool operator==(const ConsoleRunStatus&) const = default;
};

struct ConsoleStatus {
  eInput program = eInput::eLive;
  std::optional<ConsoleItemStatus> item;
  ConsoleClockStatus clock;
  ePlayImage play_image = ePlayImage::kPlay;  // the play/pause button
  int seek_bar = 0;                           // 0..100
  ConsoleStreamStatus stream;
  RecordingSnapshot recording;
  InstrumentsReading instruments;  // levels, loudness and the alarms in force
  ConsoleRunStatus run;
  // Check marks: the four monitor switches (eMonitorAV order), the grid menu's flags.
  std::array<bool, 4> monitor_checked{};
  bool loop_checked = false;
  bool pause_checked = false;
  // The grid: a revision that grows whenever its rows must be drawn again, the selected row and
  // a revision that grows whenever the logic (not the operator) moved the selection.
  uint64_t rows_revision = 0;
  int selected_row = 0;
  uint64_t selection_revision = 0;
  bool question_open = false;  // a question waits for the operator's answer
};

// One row of the playlist, as the grid and the API show it.
struct ConsolePlaylistRow {
  int index = 0;
  std::string name;
  std::string path;
  double duration_s = 0.0;
  std::string duration_text;  // "HH:MM:SS" as the grid shows it
  std::string status;
  bool pause = false;
  bool loop = false;
  bool on_air = false;
  bool operator==(const ConsolePlaylistRow&) const = default;
};

}  // namespace vexto
