// The console's status as the control API reports it: the status object and the playlist rows
// of /api/v1/status, /api/v1/playlist and the WebSocket, taken from the one status the console
// builds (console/console_status.h). Pure and Qt-free.
#pragma once

#include <vector>

#include "console/console_status.h"
#include "remote/control_api.h"

namespace vexto::remote {

ControlStatus ApiStatusOf(const ConsoleStatus& status);
std::vector<ControlPlaylistItem> ApiPlaylistOf(const std::vector<ConsolePlaylistRow>& rows);

}  // namespace vexto::remote
