// TConsole: the console's decisions in one room. It owns what is on air and what goes out (the
// playback runtime with the playlist and the frame pump, the playlist edits, the streaming
// control, the settings fields, the default playlist's keeper, the state file's restore), and
// offers two things to everybody above it:
//
// - One door, Run (IConsoleDoor): every command of the window's buttons, keys and menus, the
//   legacy HTTP paths, the control API, the serial line and the restore goes through it, with
//   the same effect and the same refusal text whoever sends it. The refusal rules live here once:
//   a question open on the console, nothing cued, a row that is not "Pronto", no server, and a
//   remote command that would take what is on air off the air without "force".
// - One status, Status(): the snapshot everybody reads (ConsoleStatus), built here and nowhere
//   else. The window draws it, the HTTP board publishes it, the state file records from it.
//
// The window is a view: it sends commands through Run, reacts to refusals (no server: it opens
// the streaming page) and draws the status it is handed at every tick.
//
// Ticks: one timer of 30 ms (the render tick). At each tick the clock follows the program while
// the logic has its refresh on (update_UI through the runtime's UpdateClock), the status is built
// once and handed to the tick listeners (the window draws it), the state file's record is looked
// at, twice a second the streaming control looks for a recording that stopped on its own, and
// every 100 ms (and after every command) the status and the playlist go to the publish listeners
// (the HTTP board and its WebSocket clients).
//
// Waiting is never a nested event loop. The operator's cue asks for its file at once and waits
// 500 ms on a timer, then asks "Deseja interromper a reprodução atual?" when the settings say so,
// then lets the cue go on air; a cue's answer to a remote caller comes through its done callback
// once the file is open (at most kCueAnswerWaitMs later).
//
// Threads: the GUI thread (the thread that made it) for everything, but the program switch
// through Run (any thread: one atomic store the pump reads on its next pass) and Log (any thread).
// A command run from another thread is handed to the GUI thread through the console's inbox and
// answers through its done callback.
#pragma once

#include <QObject>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "console/console_command.h"
#include "console/console_dialogs.h"
#include "console/console_status.h"
#include "console/view_state.h"
#include "core/event_log.h"
#include "core/paths.h"
#include "core/settings_fields.h"
#include "engine/gui_inbox/gui_inbox.h"
#include "playlist/playlist_keeper.h"
#include "playout/playback_runtime.h"
#include "playout/playlist_editing.h"
#include "streaming/streaming_control.h"

class QTimer;

namespace vexto {

class TRestoreWiring;

class TConsole final : public QObject, public IConsoleDoor {
  Q_OBJECT

 public:
  static constexpr int kTickMs = 30;
  static constexpr int kPublishMs = 100;
  static constexpr int kStreamingPollMs = 500;
  // How long a remote cue's answer waits for its file; then it answers as it stands and the item
  // goes on air when its file is open.
  static constexpr int kCueAnswerWaitMs = 5000;

  // `locations`: where this run keeps its files (the settings file, the default playlist, the
  // state file, the log, the recordings). dialogs must outlive the console.
  TConsole(FileLocations locations, IConsoleDialogs& dialogs);
  ~TConsole() override;
  TConsole(const TConsole&) = delete;
  TConsole& operator=(const TConsole&) = delete;

  // ---- start-up, in this order (the window's FormCreate) ----
  // Temporary files of a save killed midway (settings, default playlist, state file) are removed.
  void RemoveStaleTempFiles();
  // The engine objects through the factory ("%s, ClassID: %s" when one cannot be made), the
  // engine's log hooks and, with a stream writer, the streaming control.
  void CreateEngineObjects();
  // Replaces every engine object before the pump starts (tests, benchmarks); makes the streaming
  // control for the writer given.
  void SetEngineObjects(PlayoutEngineObjects objects);
  void BindMonitors(int64_t playlist_window, int64_t camera_window, int64_t program_window);
  // CreateConfigFile + carregarVariaveis, with the stored monitor choices applied.
  void LoadSettings();
  // The default playlist through the keeper; its errors go on to the caller.
  void LoadDefaultPlaylist();
  // The frame pump (clock: nullptr for the real-time 29.97 clock) and the render tick.
  void StartPump(std::unique_ptr<IProgramClock> clock = nullptr);
  // The state file: what an unclean end left is put back, then the file is kept current. The
  // recordings an unclean end left unfinished are finished in the background (never waited for).
  void RestoreAtStart();

  // ---- close (the window's FormClose, after the remote controls stopped) ----
  // Nothing plays any more, the default playlist is saved when asked, the recording and the
  // stream stop (a recording being finished in the background is left for the next start), the
  // writer stops, the state file is marked clean, the settings file is let go,
  // the pump is joined ("AVThread Finalizado" is the log's last line). Idempotent.
  void Close();

  // ---- the door ----
  ConsoleResult Run(const ConsoleRequest& request, ConsoleResultFn done = {}) override;
  // The operator's shorthand: Run({command}) from the window.
  ConsoleResult Run(eConsoleCommand command) { return Run(ConsoleRequest{command}); }
  // After a change on the streaming page: while the stream runs, asks whether to apply it and on
  // Yes restarts it (a server URL emptied meanwhile: refused with kNoServer).
  ConsoleResult verificarEncoder();

  // ---- the status ----
  ConsoleStatus Status() const;
  std::vector<ConsolePlaylistRow> PlaylistRows() const;
  // Called on the GUI thread at every tick with the status of that tick (the window draws it).
  void AddTickListener(std::function<void(const ConsoleStatus&)> listener);
  // Called on the GUI thread every kPublishMs and after every command, before the command's done.
  void AddPublishListener(
      std::function<void(const ConsoleStatus&, const std::vector<ConsolePlaylistRow>&)> listener);
  // The render tick (the timer calls it; tests may call it).
  void Tick();
  // Publishes now (to the publish listeners).
  void Publish();

  // ---- what the window and the dialogs reach ----
  TPlaybackRuntime& Runtime() { return *runtime_; }
  const TPlaybackRuntime& Runtime() const { return *runtime_; }
  TPlaylistEditing& Editing() { return *editing_; }
  StreamingControl* Streaming() { return streaming_.get(); }
  SettingsFields& Settings() { return fields_; }
  TViewState& View() { return view_; }
  const FileLocations& Locations() const { return locations_; }
  std::filesystem::path DefaultPlaylistFile() const { return locations_.playlist_file; }
  // "Abrir Playlist": nothing stays on air, then the file is loaded through the keeper (so that a
  // default playlist opened in part is kept before the close saves over it).
  void OpenPlaylist(const std::filesystem::path& file);
  // Whether a playlist may replace the one on air now: while an item plays the operator is asked
  // ("Remover todos os itens?") first.
  bool ConfirmPlaylistReplace();
  // How a colour of the settings shows on the clock bar, 0xRRGGBB (the window's rule for the
  // desktop's colours); without one, a desktop colour shows white.
  void SetColourResolver(std::function<uint32_t(TColor)> resolve) {
    resolve_colour_ = std::move(resolve);
  }
  // lb_server's caption (the streaming page shows its URL text there).
  void SetServerCaption(const std::string& caption);
  // The wait of the operator's cue, milliseconds (500; tests shorten it).
  void SetCueDelayMs(int ms) { cue_delay_ms_ = ms; }
  // The hand-over to the GUI thread (any thread posts; the work runs on the GUI thread in order).
  GuiInbox& Inbox() { return inbox_; }
  const TEventLog& EventLog() const { return log_; }
  // Writes a line to the event log; a failed write is dropped. Any thread.
  void Log(const std::string& line) const;

 private:
  ConsoleResult Execute(const ConsoleRequest& request, ConsoleResultFn& done);
  ConsoleResult Stream(const ConsoleRequest& request);
  // The cue (the system's prepararMidia), as the door runs it for each origin: the operator's
  // waits kCueDelay and may ask first; a remote one answers once its file is open. `done` hears
  // the final result when it returns kPending (a copy: the caller keeps its own for a refusal).
  ConsoleResult prepararMidia(const ConsoleRequest& request, ConsoleResultFn done);
  // The final result: published, then handed to done.
  void Finish(const ConsoleResult& result, const ConsoleResultFn& done);
  void OperatorCueWaited(uint64_t ticket);
  // The clock's refresh (the system's UpdateUI_PGM timer): update_UI of the program's time while
  // the playlist is on the program.
  void UpdateUI_PGMTimer() { runtime_->UpdateClock(); }
  bool OnGuiThread() const;
  bool HasItem() const;
  bool ItemPlays() const;  // the on-air item reads "Reproduzindo" and its frames flow
  void MakeStreamingControl();
  void PollStreaming();

  FileLocations locations_;
  IConsoleDialogs& dialogs_;
  TEventLog log_;
  SettingsFields fields_;
  TViewState view_;
  std::unique_ptr<TPlaybackRuntime> runtime_;
  std::unique_ptr<TPlaylistEditing> editing_;
  std::unique_ptr<StreamingControl> streaming_;
  TPlaylistKeeper keeper_;
  std::unique_ptr<TRestoreWiring> restore_;
  std::vector<std::function<void(const ConsoleStatus&)>> tick_listeners_;
  std::vector<std::function<void(const ConsoleStatus&, const std::vector<ConsolePlaylistRow>&)>>
      publish_listeners_;
  QTimer* tick_ = nullptr;  // child
  std::function<uint32_t(TColor)> resolve_colour_;
  // The playlist's rows as last published, and what they were made from.
  std::vector<ConsolePlaylistRow> rows_;
  uint64_t rows_revision_ = 0;
  int rows_on_air_ = -2;
  AlarmSettings applied_alarms_;
  std::chrono::steady_clock::time_point next_publish_{};  // when the next publication is due
  std::chrono::steady_clock::time_point last_streaming_poll_{};
  int cue_delay_ms_ = 500;
  bool hooks_set_ = false;
  bool closed_ = false;
  // Declared last: destroyed first, so that work still queued is dropped before the rest goes.
  GuiInbox inbox_;
};

}  // namespace vexto
