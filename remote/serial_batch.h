// What one batch of received serial bytes does to the program source. Qt-free.
#pragma once

#include <string_view>

#include "console/console_command.h"

namespace vexto::remote {

// Looks only at the first byte: "1" puts the playlist on the program, "2" the camera (through
// the door, origin serial); every other first byte, and the rest of the batch, change nothing.
// An empty batch changes nothing.
void SwitchForSerialBatch(std::string_view batch, IConsoleDoor& door);

}  // namespace vexto::remote
