// TWebModule1: the HTTP control's web module, the handler of the legacy paths. It maps request
// paths to the two program switches and runs them through the console's door. Qt-free.
//
// Action table, in dispatch order:
//   DefaultHandler "/"            default, any method, no handler: nothing happens
//   sw_playlist    "/sw_playlist" any method, WebModule1WebActionItem1Action -> program/playlist
//   sw_live        "/sw_live"     any method, WebModule1sw_liveAction        -> program/camera
// Paths are matched whole, without regard to letter case, after the query string is cut and
// percent-escapes are decoded (remote/http_path.h); any other path reaches DefaultHandler.
//
// The module keeps no state besides its table and the door it calls. The HTTP server keeps one
// on its own thread and calls Dispatch there: the door takes the program switch from any thread
// (one atomic store the frame pump reads on its next pass), so a switch never waits for the GUI
// thread. The door must outlive the module.
#pragma once

#include <span>
#include <string_view>

#include "console/console_command.h"
#include "remote/http_path.h"

namespace vexto::remote {

class TWebModule1;

struct TWebActionItem {
  std::string_view name;
  std::string_view path;
  bool is_default;
  RemoteAction action;
  void (TWebModule1::*handler)();  // nullptr: the action does nothing
};

class TWebModule1 {
 public:
  explicit TWebModule1(IConsoleDoor& door) : door_(door) {}

  static std::span<const TWebActionItem> Actions();

  // Runs the action that the request target names; returns which one ran (None for the
  // default action).
  RemoteAction Dispatch(std::string_view target);

  void WebModule1WebActionItem1Action() { Switch(eConsoleCommand::kProgramPlaylist); }
  void WebModule1sw_liveAction() { Switch(eConsoleCommand::kProgramCamera); }

 private:
  void Switch(eConsoleCommand command) {
    ConsoleRequest request{command};
    request.origin = eCommandOrigin::kRemote;
    door_.Run(request);
  }

  IConsoleDoor& door_;
};

}  // namespace vexto::remote
