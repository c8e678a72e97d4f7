#include "settings_dialog/device_page.h"

#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QMouseEvent>
#include <QPushButton>
#include <QSignalBlocker>
#include <QVBoxLayout>
#include <string>
#include <utility>

namespace vexto {

namespace {

constexpr const char* kSection = "Dispositivos";
constexpr const char* kLineIn = "line-in";

void Empty(QListWidget* list) {
  const QSignalBlocker block(list);
  list->clear();
}

void Append(QListWidget* list, const std::string& name) {
  const QSignalBlocker block(list);
  list->addItem(QString::fromStdString(name));
}

}  // namespace

TDevicePage::TDevicePage(TIniFile& config, ErrorHandler show_error, QWidget* parent)
    : QWidget(parent), config_(config), show_error_(std::move(show_error)) {
  setObjectName("disp_saidas");
  BuildLayout();
  // A click anywhere in the device list runs device selection, also on the device already
  // selected (the selection does not change then); the mouse's click runs it once, when the
  // button comes up. A selection moved by the keyboard runs it at once.
  lb_dispositivos->viewport()->installEventFilter(this);
  connect(lb_dispositivos, &QListWidget::itemSelectionChanged, this, [this] {
    if (!device_pressed_) RunCommand(show_error_, [this] { lb_dispositivosClick(); });
  });
  // A double-click in a lower list applies: on an entry once the list has selected it, on the
  // empty area below the entries with the selection as it is.
  for (auto* list : {lb_linhas, lb_formatos, lb_linha_audio}) {
    list->viewport()->installEventFilter(this);
    connect(list, &QListWidget::itemDoubleClicked, this,
            [this] { RunCommand(show_error_, [this] { bt_configurarClick(); }); });
  }
  connect(bt_configurar, &QPushButton::clicked, this,
          [this] { RunCommand(show_error_, [this] { bt_configurarClick(); }); });
}

bool TDevicePage::eventFilter(QObject* watched, QEvent* event) {
  const auto* mouse = dynamic_cast<const QMouseEvent*>(event);
  if (mouse == nullptr || mouse->button() != Qt::LeftButton) {
    return QWidget::eventFilter(watched, event);
  }
  QListWidget* list = nullptr;
  for (auto* l : {lb_dispositivos, lb_linhas, lb_formatos, lb_linha_audio}) {
    if (watched == l->viewport()) list = l;
  }
  if (list == nullptr) return QWidget::eventFilter(watched, event);
  // The list's own handling would clear the selection on a click below the entries; a list box
  // keeps it, so such a click is taken here and goes no further.
  const bool empty_area = !list->indexAt(mouse->position().toPoint()).isValid();
  if (list == lb_dispositivos) {
    if (event->type() == QEvent::MouseButtonPress) {
      device_pressed_ = true;
    } else if (event->type() == QEvent::MouseButtonRelease && device_pressed_) {
      device_pressed_ = false;
      RunCommand(show_error_, [this] { lb_dispositivosClick(); });
    }
    return empty_area;
  }
  if (empty_area && event->type() == QEvent::MouseButtonDblClick) {
    RunCommand(show_error_, [this] { bt_configurarClick(); });
  }
  return empty_area;
}

void TDevicePage::BuildLayout() {
  auto* page_layout = new QVBoxLayout(this);
  auto* group = new QGroupBox(" Dispositivos de Entrada", this);
  page_layout->addWidget(group);
  auto* layout = new QVBoxLayout(group);
  const auto add_list = [&](const char* label, const char* name, int rows) {
    layout->addWidget(new QLabel(QString::fromUtf8(label), group));
    auto* list = new QListWidget(group);
    list->setObjectName(name);
    list->setSelectionMode(QAbstractItemView::SingleSelection);
    list->setMinimumHeight(list->fontMetrics().height() * rows + 6);
    layout->addWidget(list, rows);
    return list;
  };
  lb_dispositivos = add_list("Selecione o Dispositivo de Captura", "lb_dispositivos", 3);
  lb_linhas = add_list("Selecione a Linha de Vídeo", "lb_linhas", 2);
  lb_linha_audio = add_list("Selecione a Linha de Áudio", "lb_linha_audio", 3);
  lb_formatos = add_list("Selecione o Formato", "lb_formatos", 4);
  bt_configurar = new QPushButton("Configurar", group);
  bt_configurar->setObjectName("bt_configurar");
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  buttons->addWidget(bt_configurar);
  layout->addLayout(buttons);
}

void TDevicePage::FillDeviceList() {
  int count = 0;
  camera_->CountCaptureDevices(media::kCaptureVideo, count);
  for (int i = 0; i < count; ++i) {
    std::string name;
    int busy = 0;
    camera_->GetCaptureDeviceName(media::kCaptureVideo, i, name, busy);
    Append(lb_dispositivos, name);
  }
}

void TDevicePage::lb_dispositivosClick() {
  // The line list is emptied and the camera switches to the device at once.
  Empty(lb_linhas);
  camera_->ChooseCaptureDevice(media::kCaptureVideo, Position(lb_dispositivos), 0);
  // Its input lines.
  int lines = 0;
  camera_->CountPropertyChoices(kLineIn, lines);
  for (int i = 0; i < lines; ++i) {
    std::string text;
    std::string name;
    camera_->GetPropertyChoice(kLineIn, i, text, name);
    Append(lb_linhas, name);
  }
  // Its formats, the current one selected.
  Empty(lb_formatos);
  int formats = 0;
  camera_->CountVideoFormats(0, formats);
  if (formats > 0) {
    for (int i = 0; i < formats; ++i) {
      media::M_VID_PROPS props;
      std::string name;
      camera_->GetVideoFormat(0, i, props, name);
      Append(lb_formatos, name);
    }
    media::M_VID_PROPS current;
    int index = -1;
    std::string name;
    camera_->GetCurrentVideoFormat(0, current, index, name);
    SetListPosition(lb_formatos, index);
  }
  // Audio devices, none selected.
  Empty(lb_linha_audio);
  int audio = 0;
  camera_->CountCaptureDevices(media::kCaptureAudio, audio);
  for (int i = 0; i < audio; ++i) {
    std::string name;
    int busy = 0;
    camera_->GetCaptureDeviceName(media::kCaptureAudio, i, name, busy);
    Append(lb_linha_audio, name);
  }
}

void TDevicePage::SelectStored(int device, int line, int audio_device, int format) {
  SetListPosition(lb_dispositivos, device);
  lb_dispositivosClick();
  SetListPosition(lb_linhas, line);
  SetListPosition(lb_linha_audio, audio_device);
  SetListPosition(lb_formatos, format);
}

void TDevicePage::bt_configurarClick() {
  const int device = Position(lb_dispositivos);
  const int line = Position(lb_linhas);
  const int format = Position(lb_formatos);
  const int audio = Position(lb_linha_audio);
  camera_->ChooseCaptureDevice(media::kCaptureVideo, device, 0);
  camera_->ChoosePropertyChoice(kLineIn, line);
  media::M_VID_PROPS props;
  std::string name;
  camera_->GetVideoFormat(0, format, props, name);
  camera_->ApplyVideoFormat(0, props);
  camera_->ChooseCaptureDevice(media::kCaptureAudio, audio, 0);
  config_.WriteInteger(kSection, "Captura", device);
  config_.WriteInteger(kSection, "Linha", line);
  config_.WriteInteger(kSection, "Formato", format);
  config_.WriteInteger(kSection, "Linha-Audio", audio);
}

}  // namespace vexto
