/*
 * Maps each console command to the short name that logs and tests use, and builds the refusal text
 * for a file that cannot be played.
 */
#include "console/console_command.h"

namespace vexto {

std::string_view CommandName(eConsoleCommand command) {
  switch (command) {
    case eConsoleCommand::kProgramPlaylist:
      return "program/playlist";
    case eConsoleCommand::kProgramCamera:
      return "program/camera";
    case eConsoleCommand::kCue:
      return "cue";
    case eConsoleCommand::kPlay:
      return "play";
    case eConsoleCommand::kPause:
      return "pause";
    case eConsoleCommand::kTogglePlay:
      return "play/pause";
    case eConsoleCommand::kStop:
      return "stop";
    case eConsoleCommand::kRewind:
      return "rewind";
    case eConsoleCommand::kStep:
      return "step";
    case eConsoleCommand::kSeek:
      return "seek";
    case eConsoleCommand::kNext:
      return "next";
    case eConsoleCommand::kStreamStart:
      return "stream/start";
    case eConsoleCommand::kStreamStop:
      return "stream/stop";
    case eConsoleCommand::kStreamRestart:
      return "stream/restart";
    case eConsoleCommand::kRecordStart:
      return "record/start";
    case eConsoleCommand::kRecordStop:
      return "record/stop";
    case eConsoleCommand::kReconnectNow:
      return "stream/reconnect";
    case eConsoleCommand::kMonitorToggle:
      return "monitor";
    case eConsoleCommand::kToggleElapsed:
      return "clock/elapsed";
  }
  // Reached only for a value outside the listed commands, such as an integer cast to the enum; it
  // returns "?" so the function never falls off its end.
  return "?";
}

std::string UnplayableText(const std::string& reason) {
  // The reason goes inside parentheses after the fixed text: reason "x" gives "Mídia não pode ser
  // reproduzida (x)".
  return "Mídia não pode ser reproduzida (" + reason + ")";
}

}  // namespace vexto
