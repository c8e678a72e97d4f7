/*
 * Turns the first byte of a serial batch into a program switch through the door: '1' gives the
 * playlist, '2' the camera.
 */
#include "remote/serial_batch.h"

namespace vexto::remote {

void SwitchForSerialBatch(std::string_view batch, IConsoleDoor& door) {
  if (batch.empty()) return;
  ConsoleRequest request{eConsoleCommand::kProgramPlaylist};
  request.origin = eCommandOrigin::kSerial;
  if (batch.front() == '1') {
    door.Run(request);
  } else if (batch.front() == '2') {
    request.command = eConsoleCommand::kProgramCamera;
    door.Run(request);
  }
}

}  // namespace vexto::remote
