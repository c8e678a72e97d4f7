// The HTTP control server (the main window's FServer), on Boost.Beast: one thread of its own
// running one Asio event loop, so a busy GUI never delays a switch and nothing a client does
// delays a pass of the frame pump.
//
// What it answers:
// - "/sw_playlist", "/sw_live" (decoded path, any letter case), any method: the web module
//   (TWebModule1) runs the program switch through the console's door on the server thread (one
//   atomic store), then the fixed empty "HTTP/1.1 200 OK" of remote/http_response.h, and the
//   connection closes. A body (Content-Length or chunked) is read and ignored within the request
//   cap.
// - With a ControlEndpoint: "/" and "/index.html" (the web control page, GET only; other
//   methods get the legacy answer), "/api/v1/..." (remote/control_api.h;
//   JSON answers, then close), GET /api/v1/events (a WebSocket pushing the status whenever it
//   changes, at most 10 times a second).
// - Every other path, and every path without a ControlEndpoint: the same empty 200 as above.
//
// Every request's head is first brought to the form Beast reads (remote/request_head.h: bare-LF
// line ends, empty lines before the request line, any HTTP/d.d version, as the console has
// always taken them).
//
// Limits: a request's head and body together take at most 64 KB of the client's bytes (chunk
// framing included); a connection that sends no
// byte for 5 s, or whose request is not whole after 30 s, is dropped without an answer; a
// malformed request is dropped without an answer and without a switch; connections past the
// cap of open ones (HTTP and WebSocket together) are closed as soon as they are accepted.
// WebSocket clients have a cap of their own inside it (a further upgrade gets 503), so that
// they never shut out the legacy paths. A WebSocket client with a status it has not read after
// 2 s is dropped (reset, so the kernel lets go of what it held for it), as is one that sends more
// than 100 messages in a second, and one from which nothing arrives for the WebSocket idle time
// (a ping is sent halfway through; a live client's pong keeps it); what clients send is read and
// ignored. Reading is known on our side, not from the kernel: each status is followed by a ping
// (one on its way at a time), and a client answers a ping only once it has read what came
// before it; the kernel's send buffer of an event client is kept small (16 KB asked for).
//
// Commands are carried out on the GUI thread: the server posts each one through
// ControlEndpoint::post_to_gui, where it goes through the console's door, and answers when the
// door's done callback hands the result back (a cue: once its file is open). A command the GUI
// thread has not taken within 2 s, or one arriving while 16 wait already, gets 503 and changes
// nothing. The server thread never waits for the GUI thread.
//
// Threads: StartServer, Stop, active and port are for one controlling thread (the GUI thread)
// and must never be called from the server thread. The logger is called on the controlling
// thread (a port that cannot be bound) and on the server thread (a fault the server thread did
// not expect: one line, then it goes on serving); it must accept calls from both.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "console/console_command.h"
#include "remote/control_api.h"

namespace vexto::remote {

using RemoteLogger = std::function<void(const std::string& utf8_line)>;

inline constexpr uint16_t kDefaultHttpPort = 7001;
inline constexpr std::size_t kMaxRequestBytes = 64 * 1024;

struct HttpServerOptions {
  uint16_t port = kDefaultHttpPort;  // 0: any free port (see port())
  // Numeric address to listen on; empty: every local address, IPv6 and IPv4 where the system
  // offers both, else IPv4.
  std::string address;
  int listen_backlog = 1024;
  int idle_timeout_ms = 5000;
  int request_timeout_ms = 30000;
  // Connections open at once (HTTP and WebSocket together); further ones are closed as soon as
  // accepted. 0: 1000, or half the process's descriptor limit when that is lower.
  int max_connections = 0;
  // WebSocket clients at once, within max_connections; a further upgrade gets 503. 0: a quarter
  // of max_connections (at least 1), so that WebSocket clients never take every connection and
  // the legacy paths and the API always have room.
  int max_websockets = 0;
  // A WebSocket client from which nothing arrives (not even the answer to the ping sent halfway
  // through) for this long is dropped.
  int websocket_idle_timeout_ms = 20000;
  // A command not taken by the GUI thread by then gets 503; at most this many wait at once.
  int command_take_timeout_ms = 2000;
  int max_waiting_commands = 16;
};

// The control surface behind "/" and "/api/v1/" (the legacy paths need none of it).
struct ControlEndpoint {
  // Published by the GUI thread; read by the server thread. Must outlive the server.
  ControlStatusBoard* board = nullptr;
  // Runs the function on the GUI thread, later (queued); called from the server thread. It may
  // drop the function (the GUI thread is closing): the command then gets 503. The function runs
  // the command through the door, whose done publishes the board before it answers.
  std::function<void(std::function<void()>)> post_to_gui;
  // The web control page (UTF-8 HTML, whole: it loads nothing else).
  std::string page_html;
  // Access: when token is not empty, "/" and "/api/v1/" need "Authorization: Bearer <token>"
  // (the page and the WebSocket may take "?token=") and otherwise get 401; with token_legado
  // the legacy paths need it too (401, no switch).
  std::string token;
  bool token_legado = false;
};

class HttpControlServer {
 public:
  // door must outlive the server: the legacy paths run the program switch through it on the
  // server thread, the API's commands on the GUI thread.
  HttpControlServer(IConsoleDoor& door, RemoteLogger logger);
  ~HttpControlServer();  // Stop()
  HttpControlServer(const HttpControlServer&) = delete;
  HttpControlServer& operator=(const HttpControlServer&) = delete;

  // Call before StartServer (ignored while the server is active). Without one, every path gets
  // the legacy answer.
  void SetControlEndpoint(ControlEndpoint endpoint);

  // If the server is not active: starts its thread and listens with the options. Does nothing
  // when it is already active. Returns whether the server is active afterwards; a port that
  // cannot be bound is logged once ("Servidor HTTP: porta 7001 indisponível (<reason>)") and
  // leaves the server inactive, the rest of the console going on without it.
  bool StartServer(const HttpServerOptions& options = {});

  // Closes the listener and every connection, ends the thread and joins it. Commands still
  // queued for the GUI thread are then dropped unrun when it takes them (the posted function
  // checks, on the GUI thread, that the server still takes answers). Safe to repeat.
  void Stop();

  bool active() const;
  uint16_t port() const;  // the bound port while active, else 0

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace vexto::remote
