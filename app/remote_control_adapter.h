// The console as the control surface sees it (remote::IControlTarget): the main window's and
// the playback runtime's public operations, without the operator's confirmation questions, and
// the status board the HTTP thread answers status requests from.
//
// Threads: GUI thread only. The HTTP thread reaches Run/Status/Playlist only through the
// endpoint's post_to_gui (a queued call on this object; dropped once it is gone) and reads the
// board, which this object publishes to every 100 ms and after every command.
//
// Remote commands (what the operator's button does, and what differs):
//   program/playlist, program/camera  the "Playlist" / "Câmera" buttons
//   cue {index}    Enter on that row: the row is selected and cued at once (no 500 ms wait, no
//                  "Deseja interromper a reprodução atual?"); only a "Pronto" row is cued; the
//                  answer comes once its file is open (at most 5 s, the event loop running
//                  meanwhile); a file that cannot be played is refused and logged
//   play           the play button while the on-air item is not playing (nothing when it plays)
//   pause          the play button while the on-air item plays
//   stop           the stop button
//   next           cue the row after the on-air one and play it once it is cued
//   stream/start   "Habilitar" (refused without a server, instead of opening the settings page)
//   stream/stop    "Desabilitar"
// With nothing on air, play, pause and stop are refused with "Nenhuma midia preparada".
//
// Commands and the operator's own actions share the GUI thread, and a queued command runs
// wherever that thread's event loop turns, nested loops included:
// - under a question box (AskYesNo / AskYesNoWarning), every command but the program switch is
//   refused (409, "O console aguarda a resposta do operador a uma pergunta"): run there it
//   would change what the question asks about, and the Yes would then act on another state;
// - during the operator's cue's 500 ms wait a command runs: the cue has taken its row before
//   the wait and rereads everything else after it, as it must already for the pump's own
//   end-of-media work, which runs in the same wait; the operator's cue, ending last, wins.
#pragma once

#include <QObject>
#include <QTimer>
#include <memory>

#include "remote/control_api.h"
#include "remote/http_control_server.h"

namespace vexto {

class Tform_main;
class TPlaybackRuntime;

class RemoteControlAdapter final : public QObject, public remote::IControlTarget {
  Q_OBJECT

 public:
  // window must outlive the adapter.
  explicit RemoteControlAdapter(Tform_main& window, QObject* parent = nullptr);

  // The control surface for remote::RemoteControl::SetControlSurface.
  remote::ControlEndpoint Endpoint();
  remote::ControlStatusBoard& Board() { return board_; }

  remote::ControlStatus Status() override;
  std::vector<remote::ControlPlaylistItem> Playlist() override;
  remote::CommandResult Run(remote::ControlCommand command, int index) override;

  // Publishes the status now (also done by the 100 ms timer).
  void Publish();

 private:
  void AddInstruments(TPlaybackRuntime& rt, remote::ControlStatus& status);
  remote::CommandResult Cue(int index, bool play);
  remote::CommandResult RunOrRefuse(remote::ControlCommand command, int index);

  Tform_main& window_;
  remote::ControlStatusBoard board_;
  QTimer* timer_;  // child
};

}  // namespace vexto
