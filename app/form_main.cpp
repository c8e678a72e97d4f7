/*
 * Wires the operator window's controls to the console and paints the console's status onto the
 * widgets. Each control's signal reaches a handler that either sends a ConsoleRequest through
 * Command or runs a playlist edit through Edit. Command runs the request, reacts to a refusal,
 * then draws. Draw compares the status with drawn_ so it changes only what moved, and it raises
 * drawing_ so the widgets' own change signals are not taken as commands. FormCreate must run once
 * after construction, because the engine objects, monitors and level meters come from it.
 * FormClose stops remote control before closing the console.
 */
#include "app/form_main.h"

#include <QAction>
#include <QCloseEvent>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QGuiApplication>
#include <QLabel>
#include <QLayout>
#include <QMenu>
#include <QMimeData>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QSignalBlocker>
#include <QSlider>

#include <algorithm>

#include "app/fp_control.h"
#include "app/vexto_application.h"
#include "core/ini_file.h"
#include "engine/state/timecode.h"
#include "playlist/midia.h"
#include "playlist/playlist_file.h"
#include "remote/remote_control.h"
#include "settings_dialog/tcolor.h"
#include "ui/file_catcher.h"
#include "ui/fit_text.h"
#include "ui/level_meter.h"
#include "ui/message_service.h"
#include "ui/playlist_grid.h"
#include "ui/png_button.h"

namespace vexto {

namespace {

// Shared by the open and save dialogs, so both list only .vxt files.
constexpr const char* kPlaylistFilter = "Arquivo Ravino (*.vxt)";

// The clock bar's colour, and the least contrast of a desktop colour on it (the floor for large
// text).
const QColor kClockBar(0x20, 0x20, 0x20);
constexpr double kClockContrast = 3.0;

// The streaming line's colours: an alarm, a failure, all well.
const QColor kLineColours[] = {QColor(0xFF, 0xC8, 0x40), QColor(0xFF, 0x9A, 0x8A),
                               QColor(0xC8, 0xF0, 0xA8)};

// A template, so it serves both QLabel and QPushButton (bot_Streaming), which share text/setText;
// skipping equal text avoids a repaint on every tick.
template <class Label>
void SetTextIfChanged(Label* label, const QString& text) {
  if (label->text() != text) label->setText(text);
}

// Calls setChecked only on a real change, so toggled is not emitted on every tick.
void SetCheckedIfChanged(QAction* action, bool checked) {
  if (action->isChecked() != checked) action->setChecked(checked);
}

}  // namespace

uint32_t ShownClockRgb(TColor colour) {
  // As the colour box shows it. A desktop colour comes from the palette, made for light windows,
  // and may vanish on the dark clock bar: it is lightened until it reads there.
  QColor shown = TColorToQColor(colour);
  // Only palette colours are adjusted; a fixed colour the operator picked is returned as chosen.
  if (IsSystemColour(colour)) shown = ReadableOn(shown, kClockBar, kClockContrast);
  // Drops the alpha byte: an opaque red, whose rgb() is 0xFFFF0000, becomes 0xFF0000.
  return shown.rgb() & 0xFFFFFFu;
}

Tform_main::Tform_main(TConsole& console, remote::RemoteControl* remote, MainWindowOptions options,
                       QWidget* parent)
    : QMainWindow(parent), console_(console), remote_(remote), options_(std::move(options)) {
  // Without a supplied end_process, FormClose only asks the event loop to return with the code.
  if (!options_.end_process) {
    options_.end_process = [](int code) { QCoreApplication::exit(code); };
  }
  // BuildLayout and BuildMenus create the widgets and actions that WireControls connects, so this
  // order is required.
  BuildLayout();
  BuildMenus();
  WireControls();
  layout()->setSizeConstraint(QLayout::SetFixedSize);  // sizes itself to its controls
  // The QPointer becomes null once the window is deleted, so a later tick draws nothing instead of
  // touching freed widgets.
  console_.AddTickListener([guard = QPointer<Tform_main>(this)](const ConsoleStatus& status) {
    if (guard) guard->Draw(status);
  });
}

Tform_main::~Tform_main() {
  // Runs teardown only when the close sequence did not; FormDestroy also ignores a second call.
  if (!closed_) FormDestroy();
}

template <typename Fn>
void Tform_main::Step(Fn&& fn) {
  // catch (...) takes every exception type, including ones not derived from std::exception, so a
  // failing step never stops the caller's remaining steps.
  try {
    fn();
  } catch (...) {
    ShowCurrentException();
  }
}

template <typename Fn>
void Tform_main::StartStep(Fn&& fn) {
  try {
    fn();
  } catch (...) {
    // The box's line breaks become spaces: one line in the log.
    std::string text = CurrentExceptionText();
    // Each CR and each LF becomes its own space: "Falha\r\nno arquivo" is logged as "Falha  no
    // arquivo".
    std::replace_if(
        text.begin(), text.end(), [](char c) { return c == '\r' || c == '\n'; }, ' ');
    // Logged before the box, so the log holds the text even while the box waits for someone.
    console_.Log("Início: " + text);
    ShowCurrentException();
  }
}

void Tform_main::Edit(const std::function<void(TPlaylistEditing&)>& edit) {
  // The whole status is redrawn after each edit, because an edit may change the rows, the
  // selection or the checks.
  edit(console_.Editing());
  Draw(console_.Status());
}

void Tform_main::WireControls() {
  // Each connection uses this as its context, so it is dropped when the window is destroyed.
  connect(AbrirPlaylist1, &QAction::triggered, this, [this] { AbrirPlaylist1Click(); });
  connect(SalvarPlaylist1, &QAction::triggered, this, [this] { SalvarPlaylist1Click(); });
  connect(Sair1, &QAction::triggered, this, [this] { Sair1Click(); });
  // The hooks are plain members set by whoever builds the later windows; while one is unset, its
  // menu item or button does nothing.
  connect(Gerais1, &QAction::triggered, this, [this] {
    if (open_settings) open_settings();
  });
  connect(Ajuda1, &QAction::triggered, this, [this] {
    if (open_about) open_about();
  });
  connect(bot_Gc, &QPushButton::clicked, this, [this] {
    if (open_gc) open_gc();
  });
  connect(Audio1, &QAction::triggered, this, [this] { Audio1Click(); });
  connect(Video1, &QAction::triggered, this, [this] { Video1Click(); });
  connect(Audio2, &QAction::triggered, this, [this] { Audio2Click(); });
  connect(Video2, &QAction::triggered, this, [this] { Video2Click(); });
  connect(Audio3, &QAction::triggered, this, [this] { Audio3Click(); });
  connect(Video3, &QAction::triggered, this, [this] { Video3Click(); });
  connect(Audio4, &QAction::triggered, this, [this] { Audio4Click(); });
  connect(Video4, &QAction::triggered, this, [this] { Video4Click(); });
  connect(Loop1, &QAction::triggered, this, [this] { LoopClick(); });
  connect(Pausar1, &QAction::triggered, this, [this] { PausarClick(); });
  connect(Remover1, &QAction::triggered, this, [this] { RemoverClick(); });
  connect(Removertodos1, &QAction::triggered, this, [this] { RemoverTodosClick(); });
  connect(Progressivo1, &QAction::triggered, this, [this] { Progressivo1Click(); });

  // Context menus: grid, clock bar and clock, playlist and camera monitors.
  gridPlaylist->setContextMenuPolicy(Qt::CustomContextMenu);
  // The editing rules get ContextMenuOpening and the window redraws before the popup opens; the
  // click position is mapped from viewport to global coordinates.
  connect(gridPlaylist, &QWidget::customContextMenuRequested, this, [this](QPoint pos) {
    GridContextMenuOpening();
    PopupMenu1->popup(gridPlaylist->viewport()->mapToGlobal(pos));
  });
  // Panel6 and durEvento share the clock menu; the casts give the initializer list a single
  // element type.
  for (QWidget* w : {static_cast<QWidget*>(Panel6), static_cast<QWidget*>(durEvento)}) {
    w->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(w, &QWidget::customContextMenuRequested, this,
            [this, w](QPoint pos) { PopupMenu2->popup(w->mapToGlobal(pos)); });
  }
  for (QWidget* w : {panel_Monitor_PGM, panel_Monitor_PVW}) {
    w->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(w, &QWidget::customContextMenuRequested, this,
            [this, w](QPoint pos) { PopupMenu3->popup(w->mapToGlobal(pos)); });
  }

  // Transport.
  connect(botPlayPGM, &TPNGButton::OnClick, this, [this] { botPlayPGMClick(); });
  connect(PNGButton2, &TPNGButton::OnClick, this, [this] { PNGButton2Click(); });
  connect(PNGButton3, &TPNGButton::OnClick, this, [this] { PNGButton3Click(); });
  connect(PNGButton4, &TPNGButton::OnClick, this, [this] { PNGButton4Click(); });
  // valueChanged fires on setValue too; DrawClock blocks it, and trackBarPGMChange also checks
  // drawing_.
  connect(trackBarPGM, &QSlider::valueChanged, this, [this](int v) { trackBarPGMChange(v); });

  // Source and streaming.
  connect(bot_1, &TPNGButton::OnClick, this, [this] { bot_1Click(); });
  connect(bot_2, &TPNGButton::OnClick, this, [this] { bot_2Click(); });
  connect(bot_Streaming, &QPushButton::clicked, this, [this] { bot_StreamingClick(); });
  connect(bot_Config, &QPushButton::clicked, this, [this] { bot_ConfigClick(); });
  connect(bot_Gravar, &QPushButton::clicked, this, [this] { bot_GravarClick(); });
  // The menu item and the button share one handler, which reads the recording state from the
  // status rather than from the button's check.
  connect(Gravar1, &QAction::triggered, this, [this] { bot_GravarClick(); });
  connect(ReconectarAgora1, &QAction::triggered, this, [this] { ReconectarAgora1Click(); });

  // Grid.
  const TMediaList& list = console_.Runtime().MediaList();
  // The callbacks hold the media list by reference; it lives with the console, which outlives the
  // window.
  gridPlaylist->SetFlagSource(TPlaylistGrid::FlagSource{
      [&list] { return list.Count(); }, [&list](int row) { return list.Items(row).FPause; },
      [&list](int row) { return list.Items(row).FLoop; }});
  // Asked by the grid when a row drag starts, so the editing rules decide whether it may.
  gridPlaylist->accept_drag = [this] { return console_.Editing().AcceptsDragFromGrid(); };
  connect(gridPlaylist, &TPlaylistGrid::GridMouseDown, this, &Tform_main::GridMouseDown);
  connect(gridPlaylist, &TPlaylistGrid::GridRowDropped, this, &Tform_main::GridRowDropped);
  connect(gridPlaylist, &TPlaylistGrid::GridKeyDown, this, &Tform_main::GridKeyDown);
  connect(gridPlaylist, &TPlaylistGrid::GridKeyPress, this, &Tform_main::GridKeyPress);
  // The operator's selection is the console's; the grid only shows it.
  connect(gridPlaylist, &QTableWidget::currentCellChanged, this, [this](int row) {
    if (!drawing_) console_.View().OperatorSelectedRow(row);
  });
}

// ---- start-up and shutdown ----

void Tform_main::FormCreate() {
  // Repeated calls return at once.
  if (created_) return;
  created_ = true;
  TMessageService::SetParent(this);
  // Declared outside the lambdas: the serial step fills it, and the HTTP step, run last, reuses
  // it. If the read throws, the HTTP step gets the default-constructed settings.
  remote::RemoteSettings remote_settings;
  Step([&] { console_.EventLog().logger("Iniciando Vexto"); });
  Step([&] { console_.EventLog().logger("Iniciando Comunicação Serial"); });
  // remote_ may be null; then neither serial nor HTTP control starts.
  if (remote_) {
    StartStep([&] {
      const TIniFile ini(console_.Locations().settings_file);
      remote_settings = remote::ReadRemoteSettings(ini);
      remote_->StartSerialControl(remote_settings);
    });
  }
  console_.RemoveStaleTempFiles();
  MaskFloatingPointExceptions();
  // Drops are accepted only from start-up on; FormDestroy turns them off again.
  setAcceptDrops(true);
  // MediaList and PgmState exist with the console; the engine objects come next.
  StartStep([&] { console_.CreateEngineObjects(); });
  // winId makes each panel a native window if it is not one yet; its handle goes to the console as
  // an integer.
  StartStep([&] {
    console_.BindMonitors(static_cast<int64_t>(panel_Monitor_PGM->winId()),
                          static_cast<int64_t>(panel_Monitor_PVW->winId()),
                          static_cast<int64_t>(panel_Monitor_OUT->winId()));
  });
  // The level bars go over the pictures the monitors now draw into their panels.
  meter_playlist = new TLevelMeter(panel_Monitor_PGM);
  meter_camera = new TLevelMeter(panel_Monitor_PVW);
  meter_program = new TLevelMeter(panel_Monitor_OUT);
  meter_playlist->setObjectName("meter_playlist");
  meter_camera->setObjectName("meter_camera");
  meter_program->setObjectName("meter_program");
  // Settings load after the engine objects and monitors exist.
  StartStep([&] { console_.LoadSettings(); });
  // The keeper says in the log, in its own words, what a load that stopped left out.
  Step([&] { console_.LoadDefaultPlaylist(); });
  // The pump starts before RestoreAtStart, so the restore runs with it going.
  console_.StartPump();
  StartStep([&] { console_.RestoreAtStart(); });
  // HTTP control starts last, after the console is restored.
  if (remote_) StartStep([&] { remote_->StartHttpControl(remote_settings); });
  // Draws once now instead of waiting for the first tick.
  Draw(console_.Status());
}

void Tform_main::FormClose() {
  // Before FormCreate nothing was started, so closing does nothing; after it, only the first call
  // acts.
  if (closed_ || !created_) return;
  closed_ = true;
  // Remote control first: no command from outside acts on a console that is closing (a
  // "stream/start" after the writer stopped, a switch after the pump's flags fell).
  if (remote_) remote_->StopRemoteControl();
  console_.Close();
  // With the default options this leaves the event loop with code 0.
  options_.end_process(0);
}

void Tform_main::FormDestroy() {
  if (destroyed_) return;
  destroyed_ = true;
  setAcceptDrops(false);
  // Exceptions from closing the file are swallowed because this can run inside the destructor,
  // where an escaping throw ends the program.
  if (auto reader = console_.Runtime().PlaylistReader()) {
    try {
      reader->CloseMediaFile();
    } catch (...) {
    }
  }
}

void Tform_main::closeEvent(QCloseEvent* event) {
  // Every close reaches FormClose here, Sair1Click's close() included; the event is accepted
  // whatever FormClose did.
  FormClose();
  event->accept();
}

void Tform_main::showEvent(QShowEvent* event) {
  QMainWindow::showEvent(event);
  // Only the first show focuses the grid and centres the window; later shows keep the position the
  // window was left at.
  if (centred_) return;
  centred_ = true;
  // The operator's keys act on the playlist from the start: Enter cues, Space plays.
  gridPlaylist->setFocus(Qt::OtherFocusReason);
  if (QScreen* screen = QGuiApplication::primaryScreen()) {
    // frameGeometry includes the title bar, so the whole frame is centred on the screen's
    // available area.
    QRect frame = frameGeometry();
    frame.moveCenter(screen->availableGeometry().center());
    move(frame.topLeft());
  }
}

// ---- commands ----

void Tform_main::Command(const ConsoleRequest& request) {
  React(console_.Run(request));
  Draw(console_.Status());
}

void Tform_main::React(const ConsoleResult& result) {
  // An accepted command needs no reaction; the Draw that follows in Command shows its effect.
  if (!result.refused()) return;
  switch (result.refusal) {
    case eRefusal::kNoServer:
      // No server to stream to: the streaming page, where one is set.
      if (show_streaming_page) show_streaming_page();
      break;
    case eRefusal::kFailed:
      TMessageService::Error(result.message);
      break;
    default:
      break;  // the control cannot act now, as a button that does nothing
  }
}

void Tform_main::trackBarPGMChange(int position) {
  if (drawing_) return;  // the bar follows the status; only the operator's moves seek
  ConsoleRequest seek{eConsoleCommand::kSeek};
  seek.bar = position;
  Command(seek);
}

void Tform_main::bot_StreamingClick() {
  // The command is chosen from the console's status, not from the button's caption.
  Command(console_.Status().stream.enabled ? eConsoleCommand::kStreamStop
                                           : eConsoleCommand::kStreamStart);
}

void Tform_main::bot_ConfigClick() {
  // The modal page is preferred; with neither hook set, the button does nothing.
  if (show_streaming_page_modal) {
    show_streaming_page_modal();
  } else if (open_settings_streaming) {
    open_settings_streaming();
  }
}

void Tform_main::bot_GravarClick() {
  Command(console_.Status().recording.on ? eConsoleCommand::kRecordStop
                                         : eConsoleCommand::kRecordStart);
}

void Tform_main::ToggleMonitor(eMonitorAV setting) {
  ConsoleRequest toggle{eConsoleCommand::kMonitorToggle};
  toggle.monitor = setting;
  Command(toggle);
}

void Tform_main::AbrirPlaylist1Click() {
  // If the console declines to replace the current playlist, no dialog opens.
  if (!console_.ConfirmPlaylistReplace()) return;
  const QString file =
      QFileDialog::getOpenFileName(this, "Abrir Playlist", QString(), kPlaylistFilter);
  // A cancelled dialog returns an empty name.
  if (file.isEmpty()) return;
  // Nothing stays on air; a default playlist opened here in part is kept before the close saves
  // over it.
  Step([&] { console_.OpenPlaylist(file.toStdString()); });
  // Drawn even when OpenPlaylist threw, because a partial load may already have changed the list.
  Draw(console_.Status());
}

void Tform_main::SalvarPlaylist1Click() {
  const QString file =
      QFileDialog::getSaveFileName(this, "Salvar Playlist", QString(), kPlaylistFilter, nullptr,
                                   QFileDialog::DontConfirmOverwrite);
  if (file.isEmpty()) return;
  salvarPlaylist(console_.Runtime().MediaList(), file.toStdString());
}

void Tform_main::GridKeyDown(int virtual_key) {
  Edit([virtual_key](TPlaylistEditing& e) { e.GridKeyDown(virtual_key); });
}
void Tform_main::GridKeyPress(char32_t character) {
  Edit([character](TPlaylistEditing& e) { e.GridKeyPress(character); });
}
void Tform_main::GridMouseDown(Qt::MouseButton button, int row) {
  // Not followed by a draw; only the left button is passed on as true.
  console_.Editing().GridMouseDown(button == Qt::LeftButton, row);
}
void Tform_main::GridRowDropped(int row) {
  Edit([row](TPlaylistEditing& e) { e.GridDrop(row); });
}
void Tform_main::DropFiles(const std::vector<std::string>& files) {
  Edit([&files](TPlaylistEditing& e) { e.DropFiles(files); });
}

void Tform_main::dragEnterEvent(QDragEnterEvent* event) {
  // Only drags carrying URLs are accepted; dragMoveEvent repeats the same test for each move over
  // the window.
  if (event->mimeData()->hasUrls()) {
    event->acceptProposedAction();
  } else {
    event->ignore();
  }
}

void Tform_main::dragMoveEvent(QDragMoveEvent* event) {
  if (event->mimeData()->hasUrls()) {
    event->acceptProposedAction();
  } else {
    event->ignore();
  }
}

void Tform_main::dropEvent(QDropEvent* event) {
  QMainWindow::dropEvent(event);
  event->acceptProposedAction();
  // The file names are copied out of the drop's data and reach the editing rules as one edit,
  // followed by one draw.
  const TFileCatcher catcher(*event->mimeData());
  std::vector<std::string> files;
  for (int i = 0; i < catcher.FileCount(); ++i) files.push_back(catcher.Files(i));
  DropFiles(files);
}

// ---- drawing the status ----

void Tform_main::Draw(const ConsoleStatus& status) {
  // drawing_ stays set across every sub-draw, so any slot reached through setValue, setChecked or
  // setCurrentRow skips its command.
  drawing_ = true;
  DrawGrid(status);
  DrawClock(status);
  DrawInstruments(status);
  DrawStreaming(status);
  const auto& checked = status.monitor_checked;
  // Each monitor flag drives two actions, the popup item and its main-menu twin, so both stay in
  // step.
  SetCheckedIfChanged(Audio1, checked[static_cast<int>(eMonitorAV::PlaylistAudio)]);
  SetCheckedIfChanged(Audio3, checked[static_cast<int>(eMonitorAV::PlaylistAudio)]);
  SetCheckedIfChanged(Video1, checked[static_cast<int>(eMonitorAV::PlaylistVideo)]);
  SetCheckedIfChanged(Video3, checked[static_cast<int>(eMonitorAV::PlaylistVideo)]);
  SetCheckedIfChanged(Audio2, checked[static_cast<int>(eMonitorAV::LiveAudio)]);
  SetCheckedIfChanged(Audio4, checked[static_cast<int>(eMonitorAV::LiveAudio)]);
  SetCheckedIfChanged(Video2, checked[static_cast<int>(eMonitorAV::LiveVideo)]);
  SetCheckedIfChanged(Video4, checked[static_cast<int>(eMonitorAV::LiveVideo)]);
  SetCheckedIfChanged(Progressivo1, status.clock.show_elapsed);
  SetCheckedIfChanged(Loop1, status.loop_checked);
  SetCheckedIfChanged(Pausar1, status.pause_checked);
  drawing_ = false;
}

void Tform_main::DrawGrid(const ConsoleStatus& status) {
  // The blocker lives for the whole method, so rebuilding rows and moving the current row emit no
  // currentCellChanged.
  const QSignalBlocker block(gridPlaylist);
  // Rows are rebuilt only when the console's rows revision moved. drawn_ starts at 0, so a status
  // still at revision 0 leaves the grid as built.
  if (status.rows_revision != drawn_.rows_revision) {
    drawn_.rows_revision = status.rows_revision;
    const TMediaList& list = console_.Runtime().MediaList();
    gridPlaylist->SetRowCount(list.Count());
    for (int i = 0; i < list.Count(); ++i) {
      const TMidia& item = list.Items(i);
      // Column first, then row: FStatus, FDuracao and FNome fill columns 0 to 2.
      gridPlaylist->SetCellText(0, i, QString::fromStdString(item.FStatus));
      gridPlaylist->SetCellText(1, i, QString::fromStdString(item.FDuracao));
      gridPlaylist->SetCellText(2, i, QString::fromStdString(item.FNome));
    }
    // An empty list blanks each cell of row 0.
    if (list.Count() == 0) {
      for (int c = 0; c < gridPlaylist->columnCount(); ++c) gridPlaylist->SetCellText(c, 0, "");
    }
    gridPlaylist->viewport()->update();
  }
  // The selection is re-sent when its revision moved or when the grid's current row differs, for
  // example after a row rebuild moved it.
  if (status.selection_revision != drawn_.selection_revision ||
      gridPlaylist->CurrentRow() != status.selected_row) {
    drawn_.selection_revision = status.selection_revision;
    gridPlaylist->SetCurrentRow(status.selected_row);
  }
}

void Tform_main::DrawClock(const ConsoleStatus& status) {
  const ConsoleClockStatus& clock = status.clock;
  SetTextIfChanged(durEvento, QString::fromStdString(clock.text));
  // The palette is rebuilt only on a colour change; drawn_ starts at white (0xFFFFFF), so a white
  // clock never sets it.
  if (clock.rgb != drawn_.clock_rgb) {
    drawn_.clock_rgb = clock.rgb;
    QPalette p = durEvento->palette();
    p.setColor(QPalette::WindowText, QColor::fromRgb(clock.rgb));
    durEvento->setPalette(p);
  }
  SetTextIfChanged(lb_dur_panel_pgm, QString::fromStdString(clock.elapsed_text));
  // The maximum is set before the value, so a value above the old maximum is not rejected by the
  // bar.
  if (pb_PGM->maximum() != clock.progress_max) pb_PGM->setMaximum(clock.progress_max);
  if (pb_PGM->value() != clock.progress) pb_PGM->setValue(clock.progress);
  // Signals are blocked here, so moving the bar to the status position never reaches
  // trackBarPGMChange as a seek.
  if (trackBarPGM->value() != status.seek_bar) {
    const QSignalBlocker block(trackBarPGM);
    trackBarPGM->setValue(status.seek_bar);
  }
  // Both images change only when the play/pause state changed; update() then asks for a repaint
  // with the new pictures.
  if (status.play_image != drawn_.play_image) {
    drawn_.play_image = status.play_image;
    const bool play = status.play_image == ePlayImage::kPlay;
    botPlayPGM->ImageNormal() = play ? imgPlay : imgPause;
    botPlayPGM->ImageOver() = play ? imgPlayOver : imgPauseOver;
    botPlayPGM->update();
  }
}

void Tform_main::DrawInstruments(const ConsoleStatus& status) {
  if (!meter_program) return;  // not made yet (before FormCreate)
  const InstrumentsReading& r = status.instruments;
  meter_program->SetLevels(r.program);
  // The playlist and camera bars show only while their monitor's audio is checked; the program bar
  // is always fed.
  meter_playlist->setVisible(status.monitor_checked[static_cast<int>(eMonitorAV::PlaylistAudio)]);
  meter_playlist->SetLevels(r.playlist);
  meter_camera->setVisible(status.monitor_checked[static_cast<int>(eMonitorAV::LiveAudio)]);
  meter_camera->SetLevels(r.camera);
  SetTextIfChanged(lb_loudness, QString::fromStdString(LoudnessText(r.loudness)));
  QString run = QString::fromUtf8("Fim da sequência\n--:--:--");
  // Without remaining seconds the dashes stay; with them, the remaining time and ends_at fill the
  // two lines.
  if (status.run.remaining_s) {
    run = QString::fromUtf8("Fim da sequência em %1\nàs %2")
              .arg(QString::fromStdString(FormatTimecode(false, *status.run.remaining_s)),
                   QString::fromStdString(status.run.ends_at));
  }
  SetTextIfChanged(lb_fim_sequencia, run);
}

void Tform_main::DrawStreaming(const ConsoleStatus& status) {
  const ConsoleStreamStatus& stream = status.stream;
  SetTextIfChanged(bot_Streaming, stream.enabled ? kCaptionDesabilitar : kCaptionHabilitar);
  SetTextIfChanged(lb_server, QString::fromStdString(stream.server_caption));
  // The button and the Gravar1 action both follow status.recording.on, and each is set only on a
  // change.
  if (bot_Gravar->isChecked() != status.recording.on) bot_Gravar->setChecked(status.recording.on);
  SetCheckedIfChanged(Gravar1, status.recording.on);
  // The line with the program's alarms in force ahead of it, fitted to its box; the whole line
  // is the tooltip.
  const bool alarm = status.instruments.silence || status.instruments.black;
  // An index into kLineColours: an alarm (silence or black) wins over a failure, which wins over
  // all well. For example, silence with a failed stream gives 0.
  const int colour = alarm ? 0 : stream.failure ? 1 : 2;
  const std::string line =
      StatusLineWithAlarms(stream.line, status.instruments.silence, status.instruments.black);
  // Refits and recolours only when the line or the colour changed; stream_colour starts at -1, so
  // the first draw always applies.
  if (line != drawn_.stream_line || colour != drawn_.stream_colour) {
    drawn_.stream_line = line;
    drawn_.stream_colour = colour;
    const QString text = QString::fromStdString(line);
    // The label gets the text fitted to its content box, while the tooltip keeps the full text.
    lb_stream_status->setText(
        FitTextToBox(text, lb_stream_status->font(), lb_stream_status->contentsRect().size()));
    lb_stream_status->setToolTip(text);
    QPalette p = lb_stream_status->palette();
    p.setColor(QPalette::WindowText, kLineColours[colour]);
    lb_stream_status->setPalette(p);
  }
}

}  // namespace vexto
