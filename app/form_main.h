// Tform_main: the operator's window, a view of the console. Clock bar on top, three monitors
// (playlist, camera, program) under coloured caption bars, a bar of controls under each monitor
// (transport, source, streaming) and the playlist grid at the bottom; 1085 x 643 client area,
// fixed.
//
// It decides nothing. Each control's handler (named after the control, as the system names
// them: botPlayPGMClick, bot_1Click, ...) is one line that sends a command through the console's
// door; the playlist's edits go to the console's editing rules. The window reacts to a refused
// command (no streaming server: it opens the streaming page; an operation's error: a box) and
// draws the console's status at every tick of the console, and at once after each of its own
// commands. It never reads the state back from a widget: the status is the one source.
//
// FormCreate runs the start-up steps in their order over the console and the remote controls it
// is given (the program entry builds them); FormClose, which every way of closing reaches (title
// bar, "Sair", a close signal), stops the remote controls and closes the console.
//
// Threads: GUI thread only.
#pragma once

#include <QImage>
#include <QMainWindow>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "console/console.h"

class QAction;
class QFrame;
class QLabel;
class QMenu;
class QProgressBar;
class QPushButton;
class QSlider;

namespace vexto {

class TPNGButton;
class TPlaylistGrid;
class TLevelMeter;
namespace remote {
class RemoteControl;
}

struct MainWindowOptions {
  // Ends the process with the code after FormClose (default: leave the event loop with it).
  std::function<void(int)> end_process;
};

// The colour the big clock shows for a colour of the settings, as 0xRRGGBB: a colour of the
// desktop's palette is lightened until it reads on the dark clock bar.
uint32_t ShownClockRgb(TColor colour);

class Tform_main : public QMainWindow {
  Q_OBJECT

 public:
  // console must outlive the window; remote may be null (no remote control).
  Tform_main(TConsole& console, remote::RemoteControl* remote, MainWindowOptions options = {},
             QWidget* parent = nullptr);
  ~Tform_main() override;  // FormDestroy when the close sequence did not run

  // Start-up, in order (runs once; errors of a step are shown and the next step runs).
  void FormCreate();
  // The close sequence (idempotent).
  void FormClose();
  // Teardown when the loop ends without FormClose: drop target off, PlaylistReader closed.
  void FormDestroy();
  bool Closed() const { return closed_; }

  TConsole& Console() { return console_; }

  // Hooks of the windows created after this one (settings dialog, About box, character
  // generator).
  std::function<void()> open_settings;              // "Gerais"
  std::function<void()> open_settings_streaming;    // "Configurar"
  std::function<void()> open_about;                 // "Sobre"
  std::function<void()> open_gc;                    // the hidden "Gc" button
  std::function<void()> show_streaming_page;        // the streaming page, not modal
  std::function<void()> show_streaming_page_modal;  // the streaming page, modal

  // Draws a status of the console.
  void Draw(const ConsoleStatus& status);
  // The window's reaction to a refused command: no server opens the streaming page, an
  // operation's error is shown in a box; the other refusals change nothing on screen, as the
  // buttons that cannot act do nothing.
  void React(const ConsoleResult& result);
  // After a change on the streaming page (the settings dialog calls it).
  void verificarEncoder() { React(console_.verificarEncoder()); }

 protected:
  void closeEvent(QCloseEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dragMoveEvent(QDragMoveEvent* event) override;
  void dropEvent(QDropEvent* event) override;

 private:
  void BuildLayout();
  void BuildMenus();
  void WireControls();
  // Runs one step; an error is shown in a message box and what follows goes on.
  template <typename Fn>
  void Step(Fn&& fn);
  // Runs one step of FormCreate as Step does, and says its error in the log too ("Início: "
  // and the box's text on one line): an unattended console has nobody to read the box.
  template <typename Fn>
  void StartStep(Fn&& fn);
  // Sends a command through the door, reacts to its result and draws the status.
  void Command(const ConsoleRequest& request);
  void Command(eConsoleCommand command) { Command(ConsoleRequest{command}); }
  void ToggleMonitor(eMonitorAV setting);
  void DrawGrid(const ConsoleStatus& status);
  void DrawClock(const ConsoleStatus& status);
  void DrawInstruments(const ConsoleStatus& status);
  void DrawStreaming(const ConsoleStatus& status);

  // ---- handlers, by the controls' names: one line each ----
  void botPlayPGMClick() { Command(eConsoleCommand::kTogglePlay); }
  void PNGButton2Click() { Command(eConsoleCommand::kRewind); }
  void PNGButton3Click() { Command(eConsoleCommand::kStop); }
  void PNGButton4Click() { Command(eConsoleCommand::kStep); }
  void trackBarPGMChange(int position);
  void Progressivo1Click() { Command(eConsoleCommand::kToggleElapsed); }
  void bot_1Click() { Command(eConsoleCommand::kProgramPlaylist); }
  void bot_2Click() { Command(eConsoleCommand::kProgramCamera); }
  void bot_StreamingClick();
  void bot_ConfigClick();
  void bot_GravarClick();
  void ReconectarAgora1Click() { Command(eConsoleCommand::kReconnectNow); }
  void Audio1Click() { ToggleMonitor(eMonitorAV::PlaylistAudio); }
  void Video1Click() { ToggleMonitor(eMonitorAV::PlaylistVideo); }
  void Audio2Click() { ToggleMonitor(eMonitorAV::LiveAudio); }
  void Video2Click() { ToggleMonitor(eMonitorAV::LiveVideo); }
  void Audio3Click() { Audio1Click(); }  // main-menu twins
  void Video3Click() { Video1Click(); }
  void Audio4Click() { Audio2Click(); }
  void Video4Click() { Video2Click(); }
  void AbrirPlaylist1Click();
  void SalvarPlaylist1Click();
  void Sair1Click() { close(); }
  void RemoverClick() {
    Edit([](TPlaylistEditing& e) { e.RemoveSelected(); });
  }
  void RemoverTodosClick() {
    Edit([](TPlaylistEditing& e) { e.RemoveAll(); });
  }
  void LoopClick() {
    Edit([](TPlaylistEditing& e) { e.ToggleLoop(); });
  }
  void PausarClick() {
    Edit([](TPlaylistEditing& e) { e.TogglePause(); });
  }
  void GridContextMenuOpening() {
    Edit([](TPlaylistEditing& e) { e.ContextMenuOpening(); });
  }
  void GridKeyDown(int virtual_key);
  void GridKeyPress(char32_t character);
  void GridMouseDown(Qt::MouseButton button, int row);
  void GridRowDropped(int row);
  void DropFiles(const std::vector<std::string>& files);
  // Runs an edit of the playlist, then draws what it changed.
  void Edit(const std::function<void(TPlaylistEditing&)>& edit);

  TConsole& console_;
  remote::RemoteControl* remote_ = nullptr;
  MainWindowOptions options_;

  // ---- controls, by their names ----
  QFrame* Panel6 = nullptr;
  QLabel* durEvento = nullptr;
  QLabel* Panel2 = nullptr;
  QLabel* Panel3 = nullptr;
  QLabel* Panel5 = nullptr;
  QWidget* panel_Monitor_PGM = nullptr;
  QWidget* panel_Monitor_PVW = nullptr;
  QWidget* panel_Monitor_OUT = nullptr;
  QFrame* Panel4 = nullptr;
  QFrame* Panel1 = nullptr;
  QFrame* Panel8 = nullptr;
  QProgressBar* pb_PGM = nullptr;
  QSlider* trackBarPGM = nullptr;
  TPNGButton* botPlayPGM = nullptr;
  TPNGButton* PNGButton2 = nullptr;
  TPNGButton* PNGButton3 = nullptr;
  TPNGButton* PNGButton4 = nullptr;
  TPNGButton* PNGButton5 = nullptr;
  QFrame* GroupBox1 = nullptr;
  QLabel* lb_dur_panel_pgm = nullptr;
  QProgressBar* ProgressBar1 = nullptr;
  TPNGButton* bot_1 = nullptr;
  TPNGButton* bot_2 = nullptr;
  QProgressBar* ProgressBar2 = nullptr;
  QLabel* Label2 = nullptr;
  QLabel* lb_server = nullptr;
  QLabel* Label1 = nullptr;
  QPushButton* bot_Streaming = nullptr;
  QPushButton* bot_Config = nullptr;
  QPushButton* bot_Gravar = nullptr;  // checkable: the safety recording runs
  QLabel* lb_stream_status = nullptr;
  QPushButton* bot_Gc = nullptr;  // never visible
  TPlaylistGrid* gridPlaylist = nullptr;
  // The program's instruments: level bars over the three monitors, loudness on the program's
  // caption bar, the run's end on the clock bar.
  TLevelMeter* meter_playlist = nullptr;
  TLevelMeter* meter_camera = nullptr;
  TLevelMeter* meter_program = nullptr;
  QLabel* lb_loudness = nullptr;
  QLabel* lb_fim_sequencia = nullptr;

  QMenu* PopupMenu1 = nullptr;  // grid
  QMenu* PopupMenu2 = nullptr;  // clock
  QMenu* PopupMenu3 = nullptr;  // playlist and camera monitors
  QAction* AbrirPlaylist1 = nullptr;
  QAction* SalvarPlaylist1 = nullptr;
  QAction* Sair1 = nullptr;
  QAction* Gerais1 = nullptr;
  QAction* Audio1 = nullptr;
  QAction* Video1 = nullptr;
  QAction* Audio2 = nullptr;
  QAction* Video2 = nullptr;
  QAction* Audio3 = nullptr;
  QAction* Video3 = nullptr;
  QAction* Audio4 = nullptr;
  QAction* Video4 = nullptr;
  QAction* Ajuda1 = nullptr;
  QAction* Loop1 = nullptr;
  QAction* Pausar1 = nullptr;
  QAction* Remover1 = nullptr;
  QAction* Removertodos1 = nullptr;
  QAction* Progressivo1 = nullptr;
  QAction* Gravar1 = nullptr;           // "Streaming" menu, checkable
  QAction* ReconectarAgora1 = nullptr;  // "Streaming" menu

  // Hidden image controls: only their pictures are used.
  QImage imgPlay, imgPause, imgPlayOver, imgPauseOver, imgPauseSmall, imgLoopSmall;

  // What was drawn last, so that a tick redraws only what changed.
  struct Drawn {
    uint64_t rows_revision = 0;
    uint64_t selection_revision = 0;
    ePlayImage play_image = ePlayImage::kPlay;
    uint32_t clock_rgb = 0xFFFFFF;
    std::string stream_line;
    int stream_colour = -1;
  } drawn_;
  bool drawing_ = false;  // Draw is setting the controls: their change signals are not commands
  bool created_ = false;
  bool closed_ = false;
  bool destroyed_ = false;
  bool centred_ = false;
};

}  // namespace vexto
