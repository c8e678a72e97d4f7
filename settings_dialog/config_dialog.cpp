/*
 * Builds and drives the settings dialog: a fixed-width tree on the left and, on the right, a
 * stacked widget holding a blank page plus five settings pages. Each tree item stores its page
 * pointer in a user data role, and clicking an item shows that page. BuildLayout creates the pages
 * and the tree. FormCreate then loads the pages in a set order, collecting errors to show
 * afterwards. Each time the dialog is shown, the streaming page's dirty flag is cleared; done asks
 * whether to apply changed streaming settings before the dialog ends.
 */
#include "settings_dialog/config_dialog.h"

#include <algorithm>
#include <vector>

#include <QHBoxLayout>
#include <QHeaderView>
#include <QStackedWidget>
#include <QTreeWidget>
#include <exception>
#include <utility>

#include "core/paths.h"
#include "engine/media/core/class_ids.h"
#include "engine/media/core/factory.h"
#include "settings_dialog/about_page.h"
#include "settings_dialog/category_panel.h"
#include "settings_dialog/destinations_page.h"
#include "settings_dialog/device_page.h"
#include "settings_dialog/preferences_page.h"
#include "settings_dialog/streaming_page.h"

namespace vexto {

namespace {

constexpr int kClientWidth = 728;
constexpr int kClientHeight = 474;
constexpr int kTreeWidth = 233;
// The role in which each tree item keeps its page pointer, one above Qt::UserRole.
constexpr int kPageRole = Qt::UserRole + 1;

QTreeWidgetItem* Node(QTreeWidgetItem* parent, const char* caption, QWidget* page = nullptr) {
  auto* item = new QTreeWidgetItem(parent, QStringList{QString::fromUtf8(caption)});
  // Stored as QObject* so that menuClick can read it back with value<QObject*>; a null page makes
  // a caption-only item that clicks ignore.
  item->setData(0, kPageRole, QVariant::fromValue(static_cast<QObject*>(page)));
  return item;
}

}  // namespace

TForm_Config::TForm_Config(ConfigDialogContext context, QWidget* parent)
    : QDialog(parent), ctx_(std::move(context)) {
  setObjectName("Form_Config");
  setWindowTitle(QString::fromUtf8("Configurações"));
  BuildLayout();
  FormCreate();
}

TForm_Config::~TForm_Config() = default;

void TForm_Config::BuildLayout() {
  // One handler, shared by every page, that routes error text to this dialog's ShowError.
  const ErrorHandler show_error = [this](const std::string& text) { ShowError(text); };
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);

  menu = new QTreeWidget(this);
  menu->setObjectName("menu");
  menu->setFixedWidth(kTreeWidth);
  menu->setHeaderHidden(true);
  menu->setColumnCount(1);
  layout->addWidget(menu);

  PageControl = new QStackedWidget(this);
  PageControl->setObjectName("PageControl");
  // The blank page shown while no page is active; ActivePage reports it as nullptr.
  no_page_ = new QWidget(PageControl);
  PageControl->addWidget(no_page_);
  disp_saidas = new TDevicePage(*ctx_.fields.ConfigFile, show_error, PageControl);
  disp_streaming =
      new TStreamingPage(StreamingPageContext{ctx_.fields, ctx_.StreamWriter, ctx_.verificarEncoder,
                                              ctx_.set_server_caption, show_error},
                         PageControl);
  // An empty recordings_base falls back to the executable's folder.
  disp_destinos = new TDestinationsPage(
      *ctx_.fields.ConfigFile,
      ctx_.recordings_base.empty() ? ExecutableFolder() : ctx_.recordings_base, show_error,
      PageControl);
  pref_playlist = new TPrefPlaylistPage(ctx_.fields, show_error, PageControl);
  sist_sobre = new TAboutPage(PageControl);
  for (QWidget* page : std::initializer_list<QWidget*>{disp_saidas, disp_streaming, disp_destinos,
                                                       pref_playlist, sist_sobre}) {
    PageControl->addWidget(page);
  }
  layout->addWidget(PageControl, 1);

  // The root and the group items carry null pages, so only the leaves switch pages.
  auto* root = new QTreeWidgetItem(menu, QStringList{"Vexto"});
  root->setData(0, kPageRole, QVariant::fromValue(static_cast<QObject*>(nullptr)));
  auto* geral = Node(root, "Geral");
  Node(geral, "Dispositivo de Entrada", disp_saidas);
  Node(geral, "Servidor Streaming", disp_streaming);
  Node(geral, "Destinos", disp_destinos);
  auto* preferencias = Node(root, "Preferências");
  Node(preferencias, "Playlist", pref_playlist);
  auto* sistema = Node(root, "Sistema");
  Node(sistema, "Sobre", sist_sobre);
  menu->expandAll();
  // The lambda ignores the clicked item; menuClick reads menu->currentItem() instead.
  connect(menu, &QTreeWidget::itemClicked, this, [this] { menuClick(); });

  resize(kClientWidth, kClientHeight);
}

void TForm_Config::FormCreate() {
  // No page is active.
  PageControl->setCurrentWidget(no_page_);
  // A settings file that cannot be written refuses the writes of several steps: such a step
  // ends there but the next ones still run (the camera must still get its device and its test
  // source), and the refusal is shown once, after the steps. Any other error ends the loading
  // where it arose.
  std::vector<std::string> errors;
  // Duplicate texts are dropped, so a refusal raised by several steps is shown once.
  const auto note = [&errors](const std::string& text) {
    if (std::find(errors.begin(), errors.end(), text) == errors.end()) errors.push_back(text);
  };
  // Only EIniFileException is caught here; any other exception escapes to the outer try and ends
  // the loading.
  const auto step = [&note](const auto& fn) {
    try {
      fn();
    } catch (const EIniFileException& e) {
      note(e.what());
    }
  };
  try {
    // A new live source becomes CameraSource; the device list comes from it.
    std::shared_ptr<media::IMFLive> live =
        ctx_.make_live_source ? ctx_.make_live_source()
                              : media::CreateEngineInterface<media::IMFLive>(media::CLSID_MFLive);
    // The install hook is optional; either way the same source goes to the device page next.
    if (ctx_.install_camera_source) ctx_.install_camera_source(live);
    disp_saidas->SetCameraSource(std::move(live));
    // The device list is filled after SetCameraSource, since the list comes from the source just
    // set.
    disp_saidas->FillDeviceList();
    // Preferences from the main window's fields.
    step([&] { pref_playlist->LoadFromFields(); });
    // Stored capture device choices.
    disp_saidas->SelectStored(ctx_.fields.intDisp, ctx_.fields.intLinha, ctx_.fields.intLinhaAudio,
                              ctx_.fields.intFormato);
    // Streaming page, ending with the stored service; the further destinations.
    step([&] { disp_streaming->LoadAtCreation(); });
    // The streaming page loads before the destinations page, following the order FormCreate keeps
    // for the pages.
    step([&] { disp_destinos->LoadFromSettings(); });
    // Apply the capture device choices.
    step([&] { disp_saidas->bt_configurarClick(); });
    // "Avançado" folded away.
    disp_streaming->CategoryPanel1->SetCollapsed(true);
  } catch (const std::exception& e) {
    // Errors from outside the steps are noted the same way, so they are shown with the rest after
    // loading stops.
    note(e.what());
  }
  // Errors are shown in the order they were noted, after all the loading.
  for (const std::string& text : errors) ShowError(text);
}

void TForm_Config::menuClick() {
  QTreeWidgetItem* item = menu->currentItem();
  if (item == nullptr) return;
  // qobject_cast gives null for a null pointer or a non-widget, and such items leave the page as
  // it is.
  auto* page = qobject_cast<QWidget*>(item->data(0, kPageRole).value<QObject*>());
  if (page != nullptr) SetActivePage(page);
}

QWidget* TForm_Config::ActivePage() const {
  QWidget* page = PageControl->currentWidget();
  // Maps the blank page to nullptr, mirroring SetActivePage's handling of nullptr.
  return page == no_page_ ? nullptr : page;
}

void TForm_Config::SetActivePage(QWidget* page) {
  PageControl->setCurrentWidget(page != nullptr ? page : no_page_);
}

bool TForm_Config::StreamingSettingsDirty() const {
  return disp_streaming->StreamingSettingsDirty();
}

std::shared_ptr<media::IMFLive> TForm_Config::CameraSource() const {
  return disp_saidas->CameraSource();
}

int TForm_Config::Gerais1Click() {
  return exec();
}

int TForm_Config::ShowStreamingModal() {
  // The page is chosen before exec(), which blocks until the dialog closes.
  SetActivePage(disp_streaming);
  return exec();
}

void TForm_Config::ShowStreamingNonModal() {
  SetActivePage(disp_streaming);
  show();
  raise();
  activateWindow();
}

void TForm_Config::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  FormShow();
}

void TForm_Config::FormShow() {
  menu->expandAll();
  // Clearing the flag on each show means only changes made during this showing lead to the close
  // question.
  disp_streaming->ClearStreamingSettingsDirty();
}

void TForm_Config::FormClose() {
  if (!disp_streaming->StreamingSettingsDirty()) return;
  try {
    // Yes applies the settings through bt_config_streamingClick; no calls comboLiveTypeChange and
    // clears the flag, so the next close does not ask again.
    if (TMessageService::AskYesNo(kCloseQuestion)) {
      disp_streaming->bt_config_streamingClick();
    } else {
      disp_streaming->comboLiveTypeChange();
      disp_streaming->ClearStreamingSettingsDirty();
    }
  } catch (const std::exception& e) {
    ShowError(e.what());
  }
}

void TForm_Config::done(int result) {
  // There is no way to cancel the close: the question only decides what happens to the preset.
  if (isVisible()) FormClose();
  QDialog::done(result);
}

}  // namespace vexto
