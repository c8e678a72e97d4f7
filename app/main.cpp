// The program entry and the one place where the console is put together: the event log file
// first, then the "Glossy" style, the console (its door, status and runtime), the remote
// controls on its door, the four windows in order (main window, settings dialog, About box,
// character generator; all hidden until used), then the message loop. No command-line arguments
// are read.
#include <QFont>
#include <QPointer>
#include <QStandardPaths>
#include <QTimer>
#include <exception>
#include <memory>

#include "app/close_signals.h"
#include "app/form_gc.h"
#include "app/form_main.h"
#include "app/form_sobre.h"
#include "app/glossy_theme.h"
#include "app/service_watchdog.h"
#include "app/vexto_application.h"
#include "app/window_hooks.h"
#include "console/console.h"
#include "core/event_log.h"
#include "core/paths.h"
#include "core/system_text.h"
#include "playout/av_thread.h"
#include "remote/remote_control.h"
#include "ui/message_dialogs.h"
#include "ui/message_service.h"
#include "ui/ui_resources.h"

#ifndef VEXTO_VERSION
#define VEXTO_VERSION ""
#endif

int main(int argc, char** argv) {
  using namespace vexto;
  TVextoApplication app(argc, argv);
  QApplication::setApplicationName("Vexto");
  QFont::insertSubstitutions("Tahoma", {"DejaVu Sans Condensed", "DejaVu Sans"});
  {
    QFont font("Tahoma");
    font.setPixelSize(11);
    QApplication::setFont(font);
  }
  InitUiResources();
  RegisterEngineClassesForApp();

  // The log folder and file exist before the first line is written. An installed program
  // (its folder read-only) keeps its files in the user's folders, and says so first.
  std::filesystem::path exe;
  FileLocations locations;
  try {
    exe = ExecutablePath();
    locations = ResolveFileLocations(exe);
    // An installed console records into the desktop's videos folder (as xdg-user-dirs names it).
    if (locations.user_folders) {
      const QString videos = QStandardPaths::writableLocation(QStandardPaths::MoviesLocation);
      if (!videos.isEmpty()) {
        locations.recordings_base = std::filesystem::path(videos.toStdString()) / "Vexto";
      }
    }
    const TEventLog log(locations.LogBase());
    if (locations.user_folders) {
      std::error_code error;
      std::filesystem::create_directories(locations.config_folder, error);
      if (error) {
        throw ESystemFailure(
            error, "Não foi possível criar a pasta \"" + locations.config_folder.string() + "\"");
      }
    }
    log.CreateLogFile("\\vexto.log");
    if (locations.user_folders) {
      log.logger("Configurações em " + locations.settings_file.string());
      log.logger("Playlist em " + locations.playlist_file.string());
      log.logger("Estado e log em " + locations.state_folder.string());
    }
  } catch (const std::exception& e) {
    TMessageService::Error(e.what());
    return 1;
  }

  ApplyStyle(app, kThemeName);

  // The console, and the remote controls on its door: the API's commands run on the GUI thread
  // through the console's inbox, and the status board follows the console's status.
  TMessageDialogs dialogs;
  TConsole console(locations, dialogs);
  console.SetColourResolver(&ShownClockRgb);
  remote::RemoteControl remote(
      console, [&console](const std::string& line) { console.Log(line); }, VEXTO_VERSION);
  remote.AttachTo(console);

  int exit_code = 0;
  MainWindowOptions options;
  // The service manager hears of the pump's passes.
  TServiceWatchdog watchdog(
      [&console]() -> int64_t {
        TAVThread* pump = console.Runtime().Pump();
        return pump ? pump->Stats().passes : 0;
      },
      nullptr);
  options.end_process = [&exit_code, &watchdog](int code) {
    watchdog.NotifyStopping();
    exit_code = code;
    QCoreApplication::exit(code);
  };
  auto form_main = std::make_unique<Tform_main>(console, &remote, options);
  // The close signals are caught before anything is started: the remote control answers from
  // its own thread as soon as FormCreate starts it, so a SIGTERM may come before the loop runs.
  // It waits in the notifier's socket until the loop starts.
  TCloseSignals close_signals([&console](const std::string& text) { console.Log(text); });
  // Boxes raised while the runtime is built wait until the window is up and the loop runs, so
  // the frame pump, the HTTP control and the serial line work while they wait for their OK.
  TMessageService::BeginDeferring();
  form_main->FormCreate();
  InstallPumpHangHook(console.Runtime());
  auto settings = CreateSettingsDialog(*form_main);
  auto form_sobre = std::make_unique<Tform_sobre>(form_main.get());
  auto form_gc = std::make_unique<TForm_gc>(form_main.get());
  form_main->open_about = [&form_sobre] { form_sobre->exec(); };
  form_main->open_gc = [&form_gc] { form_gc->show(); };

  form_main->show();
  TMessageService::ShowDeferred();
  // Start-up has ended once the loop runs with the window shown.
  QTimer::singleShot(0, &watchdog, [&watchdog] { watchdog.NotifyReady(); });
  // A close signal taken in a box's loop before the main loop ran (a start-up question) ended
  // only that loop: the close sequence runs at once instead of a new loop.
  const int loop_code = close_signals.CloseRequested() ? 0 : app.exec();
  // A close signal ended every loop; the close sequence runs here, outside any command.
  if (close_signals.CloseRequested()) form_main->FormClose();
  const bool closed = form_main->Closed();
  if (!closed) form_main->FormDestroy();
  settings.reset();
  form_gc.reset();
  form_sobre.reset();
  form_main.reset();
  return closed ? exit_code : loop_code;
}
