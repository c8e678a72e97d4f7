#include "app/window_hooks.h"

#include "app/form_main.h"
#include "settings_dialog/config_dialog.h"
#include "ui/message_service.h"

#if __has_include("engine/media/factory/builtin_classes.h")
#include "engine/media/factory/builtin_classes.h"
#define VEXTO_HAVE_ENGINE_FACTORY 1
#endif

namespace vexto {

namespace {

// Owns the dialog for the whole run.
class SettingsDialogHolder : public QObject {
 public:
  explicit SettingsDialogHolder(Tform_main& form) {
    TConsole& console = form.Console();
    ConfigDialogContext context{
        console.Settings(),
        {},
        [&console](std::shared_ptr<media::IMFLive> live) {
          console.Runtime().ReplaceCameraSource(std::move(live));
        },
        console.Runtime().StreamWriter(),
        [this, &form] {
          if (loading_) {
            changed_while_loading_ = true;
          } else {
            form.verificarEncoder();
          }
        },
        [&console](const std::string& caption) { console.SetServerCaption(caption); },
        console.Locations().recordings_base};
    // The dialog's creation loads the stored streaming choices onto the writer. A stream that
    // already runs then (started again by the restore after a crash) would ask at every loaded
    // choice whether to apply it, and that question would hold the unattended start-up back;
    // nobody changed anything, so the stream is restarted once with the loaded choices instead.
    dialog_ = std::make_unique<TForm_Config>(context, &form);
    loading_ = false;
    if (changed_while_loading_) {
      ConsoleRequest restart{eConsoleCommand::kStreamRestart};
      restart.origin = eCommandOrigin::kRestore;
      console.Run(restart);
    }
    TForm_Config* dialog = dialog_.get();
    form.open_settings = [dialog] { dialog->Gerais1Click(); };
    form.open_settings_streaming = [dialog] { dialog->ShowStreamingModal(); };
    form.show_streaming_page = [dialog] { dialog->ShowStreamingNonModal(); };
    form.show_streaming_page_modal = [dialog] { dialog->ShowStreamingModal(); };
  }

 private:
  std::unique_ptr<TForm_Config> dialog_;
  bool loading_ = true;  // the dialog's creation runs
  bool changed_while_loading_ = false;
};

}  // namespace

void RegisterEngineClassesForApp() {
#ifdef VEXTO_HAVE_ENGINE_FACTORY
  media::RegisterBuiltInEngineClasses();
#endif
}

std::unique_ptr<QObject> CreateSettingsDialog(Tform_main& form) {
  if (!form.Console().Settings().ConfigFile) return nullptr;
  return std::make_unique<SettingsDialogHolder>(form);
}

}  // namespace vexto
