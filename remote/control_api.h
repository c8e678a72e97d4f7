// The control surface's API: what the console offers to button boxes, scripts and the web page
// (status read-back, the playlist, transport and program commands), and the Qt-free rules that
// turn requests into them: routing, JSON bodies, the access token, the origin check and the
// JSON of the answers (Boost.JSON).
//
// Threads:
// - ControlStatusBoard is written by the GUI thread (Publish) and read by the HTTP thread (any
//   thread): a status GET never waits on the GUI thread.
// - Every free function here is pure: safe on any thread, never throws for any input bytes.
#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "console/console_command.h"
#include "remote/http_path.h"

namespace vexto::remote {

inline constexpr std::string_view kApiPrefix = "/api/";
inline constexpr std::string_view kApiVersionPrefix = "/api/v1/";

// ---- what the console reports ----

// The on-air item (OnAirIndex >= 0).
struct ControlItemStatus {
  int index = -1;
  std::string name;        // file name
  std::string path;        // full path
  std::string status;      // the row's status word ("Preparado", "Reproduzindo", ...)
  double position = 0.0;   // seconds
  double duration = 0.0;   // seconds
  double remaining = 0.0;  // seconds (duration - position, never below 0)
  std::string clock;       // the big clock's text
  std::string alert;       // "none", "alert" or "critical"
  bool loop = false;
  bool pause = false;
  bool operator==(const ControlItemStatus&) const = default;
};

// One destination of the stream (the streaming page's server first, then the "Destinos").
struct ControlDestinationStatus {
  std::string name;   // as the status line names it
  std::string state;  // "connecting", "live", "retrying", "failed", "stalled"
  std::string text;   // its part of the status line, e.g. "tentando de novo em 8 s"
  bool operator==(const ControlDestinationStatus&) const = default;
};

struct ControlStreamStatus {
  bool enabled = false;       // the stream runs
  std::string state = "off";  // "off", "connecting", "live", "retrying", "failed", "stalled"
  std::string text;           // the streaming bar's status line
  std::vector<ControlDestinationStatus> destinations;  // empty while off
  bool operator==(const ControlStreamStatus&) const = default;
};

// The safety recording ("Gravar").
struct ControlRecordingStatus {
  bool on = false;
  std::string file;  // the file being (or last) written; empty before the first recording
  std::string text;  // its part of the status line: "gravando", "parada: disco cheio (...)"
  bool operator==(const ControlRecordingStatus&) const = default;
};

// The program's sound: levels per channel (left, right) in dBFS, and EBU R128 loudness in LUFS
// (nullopt until measured).
struct ControlAudioStatus {
  std::vector<double> peak;
  std::vector<double> rms;
  std::optional<double> momentary;   // 400 ms
  std::optional<double> short_term;  // 3 s
  std::optional<double> integrated;  // since the stream started, or since start-up
  bool operator==(const ControlAudioStatus&) const = default;
};

// The end of the run of items that advance on their own; both nullopt with nothing on air.
struct ControlRunStatus {
  std::optional<double> remaining;     // seconds
  std::optional<std::string> ends_at;  // the wall-clock time it ends, "HH:MM:SS"
  bool operator==(const ControlRunStatus&) const = default;
};

// The program's alarms in force.
struct ControlAlarmsStatus {
  bool silence = false;
  bool black = false;
  bool operator==(const ControlAlarmsStatus&) const = default;
};

// The status object. A later feature adds a typed member here and one line to the status's
// table of fields in control_api.cpp, which fixes its JSON name, place and number format.
struct ControlStatus {
  std::string program = "camera";  // "playlist" or "camera"
  std::optional<ControlItemStatus> item;
  ControlStreamStatus stream;
  ControlRecordingStatus recording;
  ControlAlarmsStatus alarms;
  ControlAudioStatus audio;
  std::optional<std::string> clock_color;  // the big clock's colour now; only with an item on air
  ControlRunStatus run;
  bool operator==(const ControlStatus&) const = default;
};

struct ControlPlaylistItem {
  int index = 0;
  std::string name;
  std::string path;
  double duration = 0.0;      // seconds
  std::string duration_text;  // "HH:MM:SS" as the grid shows it
  std::string status;         // status word
  bool pause = false;
  bool loop = false;
  bool on_air = false;
  bool operator==(const ControlPlaylistItem&) const = default;
};

// ---- commands ----

// The API's commands are the console's own (console/console_command.h): each path under
// "/api/v1/" names one, and the console's door carries it out on the GUI thread. Run from here:
// program/playlist, program/camera, cue (a row), play, pause, stop, next, stream/start,
// stream/stop, stream/restart, stream/reconnect, record/start, record/stop.
using ControlCommand = eConsoleCommand;

// ---- the board the GUI thread publishes to ----

// The latest status and playlist, kept as the JSON texts the API answers with. Publish is
// cheap when nothing changed (one comparison). Thread-safe; the lock is held only to copy or
// swap strings.
class ControlStatusBoard {
 public:
  explicit ControlStatusBoard(std::string version_text = "");

  // GUI thread (or any one writer). Returns whether the answers changed: a status that differs
  // only where its JSON does not show it (below a field's precision, or a value that is not
  // finite, which never equals itself) keeps the texts and the revision.
  bool Publish(const ControlStatus& status, const std::vector<ControlPlaylistItem>& playlist);

  struct Snapshot {
    uint64_t revision = 0;  // grows at every change; 0: nothing published yet
    std::string status_json;
    std::string playlist_json;
  };
  Snapshot Read() const;
  uint64_t revision() const;

 private:
  const std::string version_text_;
  mutable std::mutex mutex_;
  ControlStatus status_;                    // guarded by mutex_
  std::vector<ControlPlaylistItem> items_;  // guarded by mutex_
  Snapshot snapshot_;                       // guarded by mutex_
};

// ---- JSON ----

// The answers, each written from its struct's table of fields (control_api.cpp): texts as
// valid UTF-8, numbers in plain decimal (JsonNumber) to the field's precision, a std::optional
// that is empty as null (or, for a member the table marks so, left out).
std::string StatusJson(const ControlStatus& status, std::string_view version);
std::string PlaylistJson(const std::vector<ControlPlaylistItem>& items);
// {"error": reason}
std::string ErrorJson(std::string_view reason);
// {"error": reason, "confirm": question}: a command refused only because it would interrupt
// what is on air, which the same command with "force": true lets through. The question is the
// one a client puts to its user before sending it again.
std::string ConfirmJson(std::string_view reason, std::string_view question);
// One JSON string: the text quoted and escaped, as the answers write their texts.
std::string JsonString(std::string_view text);
// One JSON number in plain decimal with at most `decimals` digits after the point (trailing
// zeros dropped: 12, 30.5, -23.1), whatever the C locale's decimal separator; "null" for a
// value that is not finite (no JSON reader takes inf or nan).
std::string JsonNumber(double value, int decimals = 3);

// ---- routing ----

struct ControlRoute {
  enum class Kind : uint8_t {
    kLegacy,            // "/sw_playlist", "/sw_live": any method
    kPage,              // GET "/" (and "/index.html")
    kStatus,            // GET /api/v1/status
    kPlaylist,          // GET /api/v1/playlist
    kEvents,            // GET /api/v1/events (a WebSocket)
    kCommand,           // POST /api/v1/<command>
    kMethodNotAllowed,  // a known /api/v1 path with another method
    kNotFound,          // any other /api/ path
    kOther,             // anything else: today's empty 200, nothing happens
  };
  Kind kind = Kind::kOther;
  RemoteAction legacy = RemoteAction::None;
  ControlCommand command = ControlCommand::kPlay;  // kCommand: which one
  std::string_view allow;                          // kMethodNotAllowed: the method the path takes
};

// The route of a request: legacy paths as TWebModule1 matches them (decoded, any letter case);
// the API's paths decoded and compared exactly (lower case), with or without a trailing "/".
ControlRoute RouteRequest(std::string_view method, std::string_view target);

// What a command's body carries. Every command takes a JSON object (an empty or blank body
// reads as {} for those that need no index); members the command does not take are ignored.
struct CommandBody {
  int index = 0;                   // cue: the row, required
  bool force = false;              // any command: interrupt what is on air without asking
  std::optional<double> position;  // cue: seconds from the item's start (finite, >= 0)
  bool operator==(const CommandBody&) const = default;
};

// The body of a command, or nullopt and the reason (the 400's text) in *reason.
std::optional<CommandBody> ParseCommandBody(ControlCommand command, std::string_view body,
                                            std::string* reason);

// The console's request for a command of the API with its body (origin remote).
ConsoleRequest ConsoleRequestOf(ControlCommand command, const CommandBody& body);

// The index of a cue body {"index": N} alone (as ParseCommandBody reads it, with the same
// reasons; other members unchecked): N a whole number >= 0 that fits an int. Anything else
// gives nullopt and the reason in *reason.
std::optional<int> ParseCueIndex(std::string_view body, std::string* reason);

// ---- access ----

// Whether a request may pass when token is set: "Authorization: Bearer <token>", or (when
// allow_query) the query parameter "token=<token>" (percent-decoded). An empty token lets
// everything pass. The comparison takes the same time whatever the bytes.
bool TokenAccepted(std::string_view token, std::string_view authorization, std::string_view target,
                   bool allow_query);

// Whether a browser's Origin header fits the Host it asked: absent (not a browser) or
// "scheme://<host>" with the same host[:port] as the Host header (letter case ignored).
bool OriginAllowed(std::string_view origin, std::string_view host);

// The value of a query parameter of the target (percent-decoded), if present.
std::optional<std::string> QueryParameter(std::string_view target, std::string_view name);

}  // namespace vexto::remote
