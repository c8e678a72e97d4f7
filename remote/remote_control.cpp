/*
 * Connects the serial port and the HTTP control server to the console door. The constructor hooks
 * the port's receive callback to ComPort1RxChar, which hands the read bytes to
 * SwitchForSerialBatch. StartHttpControl builds the server's endpoint from the settings, and adds
 * the status board, the GUI poster and the page only if SetPostToGui or AttachTo ran first.
 * AttachTo also leaves a console listener that feeds PublishStatus, guarded by a weak pointer to
 * alive_. StopRemoteControl, also run by the destructor, stops the server and closes the port.
 */
#include "remote/remote_control.h"

#include <QFile>

#include "console/console.h"
#include "remote/api_status.h"
#include "remote/serial_batch.h"

// The page's resources live in this static library: they are registered by name.
static void InitControlPageResource() {
  // Registers the page resource with Qt so that the ":/remote/..." path below can be opened.
  Q_INIT_RESOURCE(control_page);
}

namespace vexto::remote {

std::string ControlPageHtml() {
  InitControlPageResource();
  QFile page(":/remote/index.html");
  // A resource that cannot be opened yields an empty page, not an error.
  if (!page.open(QIODevice::ReadOnly)) return {};
  return page.readAll().toStdString();
}

uint16_t HttpPortFromSetting(int porta_http) {
  // For example 0 or 70000 give kDefaultHttpPort, while 8080 is kept as it is.
  if (porta_http < 1 || porta_http > 65535) return kDefaultHttpPort;
  return static_cast<uint16_t>(porta_http);
}

RemoteControl::RemoteControl(IConsoleDoor& door, RemoteLogger logger, std::string version_text)
    : door_(door), board_(std::move(version_text)), server_(door, logger) {
  com_port_.SetLogger(std::move(logger));
  com_port_.SetOnRxChar([this](int count) { ComPort1RxChar(count); });
}

RemoteControl::~RemoteControl() {
  StopRemoteControl();
}

void RemoteControl::StartSerialControl(const RemoteSettings& settings) {
  if (!settings.serial) return;
  com_port_.SetPort(settings.porta_serial);
  com_port_.Open();
}

void RemoteControl::StartHttpControl(const RemoteSettings& settings) {
  if (!settings.http) return;
  HttpServerOptions options;
  options.port = HttpPortFromSetting(settings.porta_http);
  options.address = settings.endereco_http;
  ControlEndpoint endpoint;
  // Without a GUI poster the endpoint keeps no board, poster or page, so the server answers the
  // legacy paths only.
  if (post_to_gui_) {
    endpoint.board = &board_;
    endpoint.post_to_gui = post_to_gui_;
    endpoint.page_html = ControlPageHtml();
  }
  endpoint.token = settings.token;
  endpoint.token_legado = settings.token_legado;
  server_.SetControlEndpoint(std::move(endpoint));
  // The endpoint is set before the server starts, so it is in place for the first request.
  server_.StartServer(options);
}

void RemoteControl::StopRemoteControl() {
  server_.Stop();
  com_port_.Close();
}

void RemoteControl::ComPort1RxChar(int count) {
  std::string s;
  // All count bytes are read, but SwitchForSerialBatch looks only at the first one.
  com_port_.ReadStr(s, count);
  SwitchForSerialBatch(s, door_);
}

void RemoteControl::AttachTo(TConsole& console) {
  // Work posted by the server goes into the console's inbox and runs on the GUI thread.
  SetPostToGui([&console](std::function<void()> work) { console.Inbox().Post(std::move(work)); });
  // The listener outlives nothing it reaches: once this object is gone it does nothing.
  console.AddPublishListener(
      [this, alive = std::weak_ptr<int>(alive_)](const ConsoleStatus& status,
                                                 const std::vector<ConsolePlaylistRow>& rows) {
        // alive_ dies with this object, so once it is destroyed lock() yields null and the
        // listener does not touch this.
        if (alive.lock()) PublishStatus(status, rows);
      });
}

void RemoteControl::PublishStatus(const ConsoleStatus& status,
                                  const std::vector<ConsolePlaylistRow>& rows) {
  board_.Publish(ApiStatusOf(status), ApiPlaylistOf(rows));
}

}  // namespace vexto::remote
