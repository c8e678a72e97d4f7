// The console's commands, one vocabulary for every door: the operator's buttons, keys and menus,
// the legacy HTTP paths, the control API, the serial line and the restore after an unclean end.
//
// A request names the command, who sent it (its origin) and the few arguments some commands
// take. The result says whether it was done, is on its way (a cue waits for its file), or was
// refused, with the system's own words for why. The texts of refusals live here, once; the
// window, the HTTP answers and the restore's log line show the same text for the same refusal.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "playout/playback_view.h"

namespace vexto {

// Who sent a command. Rules that differ by origin: only the operator's cue waits 500 ms and may
// ask before it interrupts playback; only a remote command needs "force" to take what is on air
// off the air.
enum class eCommandOrigin : uint8_t {
  kOperator,  // the window: buttons, keys, menus
  kRemote,    // HTTP: the control API and the legacy paths
  kSerial,    // the serial line
  kRestore,   // the restore after an unclean end
};

enum class eConsoleCommand : uint8_t {
  kProgramPlaylist,  // swPlaylist: the playlist on the program output
  kProgramCamera,    // swLive: the camera on the program output
  kCue,              // prepararMidia: the row goes on air "Preparado" (row, start_s)
  kPlay,             // play the on-air item unless it plays already
  kPause,            // pause the on-air item while it plays
  kTogglePlay,       // the play/pause button
  kStop,             // back to the start, not playing
  kRewind,           // back to the start, playing on if it plays
  kStep,             // one frame forward, then paused
  kSeek,             // the seek bar moved (bar: 0..100)
  kNext,             // cue the row after the on-air one and play it
  kStreamStart,
  kStreamStop,
  kStreamRestart,  // stop and start again with the settings of now
  kRecordStart,
  kRecordStop,
  kReconnectNow,   // destinations waiting to retry try again now
  kMonitorToggle,  // one of the monitors' audio/video switches (monitor)
  kToggleElapsed,  // "Progressivo": the big clock shows the elapsed time
};

// The command's name in logs and tests ("program/playlist", "cue", "stream/start", ...).
std::string_view CommandName(eConsoleCommand command);

struct ConsoleRequest {
  eConsoleCommand command = eConsoleCommand::kPlay;
  eCommandOrigin origin = eCommandOrigin::kOperator;
  int row = -1;          // kCue: the playlist row
  double start_s = 0.0;  // kCue: where the item stands once cued, seconds from its start
  int bar = 0;           // kSeek: the seek bar's new position (0..100)
  eMonitorAV monitor = eMonitorAV::PlaylistAudio;  // kMonitorToggle
  // A remote cue or stop while an item plays, or a stream stop while the stream is live, takes
  // what is on air off the air: refused unless the caller says it means it.
  bool force = false;
};

// Why a command was refused.
enum class eRefusal : uint8_t {
  kNone,
  kQuestionOpen,    // a question waits for the operator's answer
  kNothingOnAir,    // no item is cued
  kNotReady,        // the row is not "Pronto" (or the cue was replaced or answered No)
  kNotPlaying,      // pause while nothing plays
  kNoNextItem,      // next at the end of the playlist
  kNoServer,        // no streaming server configured (the window opens the streaming page)
  kNoStreaming,     // this console has no stream output
  kWouldInterrupt,  // a remote command would take what is on air off the air without "force"
  kUnplayable,      // the file cannot be played
  kBadRow,          // a row outside the playlist
  kFailed,          // an operation raised an error; its text is the message
};

// Texts of the refusals. Where the console has a message of its own it is used ("Nenhuma midia
// preparada"); the others say it plainly in the console's language.
inline constexpr const char* kRefusedQuestionOpen =
    "O console aguarda a resposta do operador a uma pergunta";
inline constexpr const char* kRefusedNotReady = "Só um item \"Pronto\" pode ser preparado";
inline constexpr const char* kRefusedNotPlaying = "Nenhuma mídia em reprodução";
inline constexpr const char* kRefusedNoNextItem = "Não há próximo item na playlist";
inline constexpr const char* kRefusedNoServer = "Nenhum servidor de streaming configurado";
inline constexpr const char* kRefusedNoStreaming = "Este console não tem saída de streaming";
inline constexpr const char* kRefusedBadRow = "\"index\" fora da playlist";
inline constexpr const char* kRefusedItemOnAir = "Um item está no ar; \"force\": true o interrompe";
inline constexpr const char* kRefusedStreamLive =
    "A transmissão está no ar; \"force\": true a interrompe";
// The operator's cue asks it before it interrupts playback, when the settings say so.
inline constexpr const char* kMsgInterromper = "Deseja interromper a reprodução atual?";
// The questions a caller asks its operator before it sends the command again with "force".
inline constexpr const char* kConfirmInterruptItem = "Interromper o item no ar?";
inline constexpr const char* kConfirmInterruptStream = "Interromper a transmissão ao vivo?";
// "Mídia não pode ser reproduzida (<reason>)".
std::string UnplayableText(const std::string& reason);

struct ConsoleResult {
  enum class Outcome : uint8_t {
    kDone,        // carried out
    kPending,     // accepted; the final result follows (a cue waits for its file)
    kRefused,     // nothing changed; message says why
    kBadRequest,  // the request itself is wrong (a row outside the playlist)
  };
  Outcome outcome = Outcome::kDone;
  eRefusal refusal = eRefusal::kNone;
  std::string message;  // kRefused, kBadRequest: the system's own text
  // kWouldInterrupt: the question to ask before sending the command again with "force".
  std::string confirm;
  // kUnplayable: the reason alone ("não é um arquivo de mídia"), for the restore's log line.
  std::string detail;

  static ConsoleResult Done() { return {}; }
  static ConsoleResult Pending() { return {Outcome::kPending, eRefusal::kNone, {}, {}, {}}; }
  static ConsoleResult Refused(eRefusal why, std::string message) {
    return {Outcome::kRefused, why, std::move(message), {}, {}};
  }
  bool done() const { return outcome == Outcome::kDone; }
  bool refused() const { return outcome == Outcome::kRefused || outcome == Outcome::kBadRequest; }
};

// Called once with a command's final result (never kPending).
using ConsoleResultFn = std::function<void(const ConsoleResult&)>;

// The one door every command goes through.
//
// Threads: the program switch (kProgramPlaylist, kProgramCamera) may be run from any thread; it
// is one atomic store that the frame pump reads on its next pass, and is never refused. Every
// other command runs on the GUI thread only.
//
// Run returns at once. `done` (may be empty) is called exactly once with the final result: before
// Run returns when the result is final at once, later on the GUI thread when Run returned
// kPending.
class IConsoleDoor {
 public:
  virtual ~IConsoleDoor() = default;
  virtual ConsoleResult Run(const ConsoleRequest& request, ConsoleResultFn done = {}) = 0;
};

}  // namespace vexto
