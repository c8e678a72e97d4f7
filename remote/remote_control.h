// Remote control of the console: the HTTP control server (FServer) with the control surface's
// status board, and the serial port (ComPort1), started from the settings and stopped at close.
// Every command they carry goes through the console's door.
//
// Settings, section "controle_remoto" of the settings file:
//   "http"         Boolean, default 1       start the HTTP control server
//   "serial"       Boolean, default 1       open the serial port
//   "porta_serial" text,    default "COM3"  "COMn" is /dev/ttyS(n-1); other text a device path
//   "porta_http"   integer, default 7001    TCP port (1-65535; anything else gives 7001)
//   "endereco_http" text,   default ""      numeric address to listen on; empty: every address
//   "token"        text,    default ""      when set, "/" and "/api/v1/" need it (Bearer)
//   "token_legado" Boolean, default 0       the token is needed on "/sw_playlist", "/sw_live" too
//
// When (the main window's start-up and close call these, on the GUI thread):
//   StartSerialControl  right after the log line "Iniciando Comunicação Serial";
//   StartHttpControl    at the end of start-up, after the frame pump has started;
//   StopRemoteControl   at close (the HTTP thread is joined, the port closed).
// A port that cannot be opened or bound is logged once with its reason; the console goes on
// without it. Nothing is retried.
#pragma once

#include <QObject>
#include <memory>
#include <string>

#include "console/console_command.h"
#include "console/console_status.h"
#include "remote/com_port.h"
#include "remote/http_control_server.h"

namespace vexto {
class TConsole;
}

namespace vexto::remote {

inline constexpr const char* kRemoteSection = "controle_remoto";

struct RemoteSettings {
  bool http = true;
  bool serial = true;
  std::string porta_serial = "COM3";
  int porta_http = kDefaultHttpPort;
  std::string endereco_http;
  std::string token;
  bool token_legado = false;
};

namespace detail {
inline std::string ToUtf8(const std::string& s) {
  return s;
}
template <class Text>
std::string ToUtf8(const Text& s) {
  return s.toStdString();  // QString
}
}  // namespace detail

// Reads the four keys through the settings file object: the main window's ConfigFile
// (vexto::TIniFile, core/ini_file.h), or anything with its ReadBool / ReadInteger /
// ReadString (section, key, default). GUI thread, like every settings read.
template <class IniFile>
RemoteSettings ReadRemoteSettings(IniFile& ini) {
  RemoteSettings s;
  s.http = ini.ReadBool(kRemoteSection, "http", true);
  s.serial = ini.ReadBool(kRemoteSection, "serial", true);
  s.porta_serial = detail::ToUtf8(ini.ReadString(kRemoteSection, "porta_serial", "COM3"));
  s.porta_http = ini.ReadInteger(kRemoteSection, "porta_http", kDefaultHttpPort);
  s.endereco_http = detail::ToUtf8(ini.ReadString(kRemoteSection, "endereco_http", ""));
  s.token = detail::ToUtf8(ini.ReadString(kRemoteSection, "token", ""));
  s.token_legado = ini.ReadBool(kRemoteSection, "token_legado", false);
  return s;
}

// The TCP port the setting names: 1-65535 as given, anything else the default 7001.
uint16_t HttpPortFromSetting(int porta_http);

// The web control page, from the executable's resources (UTF-8 HTML, whole).
std::string ControlPageHtml();

// Owns both remote controls and the status board. Lives on the GUI thread (the program entry
// makes it); the door must outlive it.
class RemoteControl {
 public:
  RemoteControl(IConsoleDoor& door, RemoteLogger logger, std::string version_text = "");
  ~RemoteControl();  // StopRemoteControl()
  RemoteControl(const RemoteControl&) = delete;
  RemoteControl& operator=(const RemoteControl&) = delete;

  // Opens ComPort1 on settings.porta_serial when settings.serial is set.
  void StartSerialControl(const RemoteSettings& settings);
  // Turns on the control surface behind "/" and "/api/v1/": `post_to_gui` runs a command's work
  // on the GUI thread (the console's inbox). Without it the server answers the legacy paths
  // only. Call before StartHttpControl.
  void SetPostToGui(std::function<void(std::function<void()>)> post_to_gui) {
    post_to_gui_ = std::move(post_to_gui);
  }
  // Puts the control surface on the console: the API's commands run on the GUI thread through
  // the console's inbox, and the status board follows the console's publications. Call before
  // StartHttpControl. Either may go first: the listener left on the console does nothing once
  // this object is gone.
  void AttachTo(TConsole& console);
  // The console's status and playlist for status reads and the WebSocket clients (GUI thread;
  // the console's publish listener).
  void PublishStatus(const ConsoleStatus& status, const std::vector<ConsolePlaylistRow>& rows);
  ControlStatusBoard& Board() { return board_; }
  // Starts FServer on settings.endereco_http and settings.porta_http when settings.http is set
  // (StartServer), with the control surface and its token.
  void StartHttpControl(const RemoteSettings& settings);
  void StopRemoteControl();

  // ComPort1's receive handler: reads up to count bytes; a first byte "1" puts the playlist on
  // the program, "2" the camera; the rest is discarded. GUI thread.
  void ComPort1RxChar(int count);

  HttpControlServer& FServer() { return server_; }
  TComPort& ComPort1() { return com_port_; }

 private:
  IConsoleDoor& door_;
  ControlStatusBoard board_;
  std::function<void(std::function<void()>)> post_to_gui_;
  HttpControlServer server_;
  TComPort com_port_;
  std::shared_ptr<int> alive_ = std::make_shared<int>(0);  // what the console's listener checks
};

}  // namespace vexto::remote
