// The control surface under load while the console works: the console (main window, runtime,
// frame pump, monitors, the camera's test source, the HTTP control with its control surface)
// plays a 1080p29.97 item on the program and streams it to nginx-rtmp on loopback. Two runs of
// the same length:
//   reference: no HTTP clients;
//   loaded:    1,000 status requests a second (a new connection each) and 50 WebSocket clients
//              of /api/v1/events, all in a child process (so their CPU is not the console's).
// Printed for each: the frame pump's late passes and dropped ticks, the console's CPU (user +
// system, percent of one core), and for the loaded run the requests answered and the WebSocket
// messages received.
//
//   build/release/bin/bench_control_surface [clip] [seconds=20]
// The clip defaults to /tmp/vexto-bench-1080p2997.mp4 (made with the ffmpeg tool if missing).
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QPushButton>
#include <QTest>
#include <algorithm>
#include <atomic>
#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "app/form_main.h"
#include "app/window_hooks.h"
#include "bench/app/bench_console.h"
#include "bench/reader/bench_clip.h"
#include "core/event_log.h"
#include "playout/av_thread.h"
#include "tests/support/nginx_rtmp.h"
#include "tests/support/test_support.h"
#include "ui/message_service.h"
#include "ui/playlist_grid.h"
#include "ui/png_button.h"

extern char** environ;

namespace vexto {
namespace {

using Clock = std::chrono::steady_clock;

void Pump(int ms) {
  bench::PumpEvents(ms);
}

double CpuSeconds() {
  rusage u{};
  ::getrusage(RUSAGE_SELF, &u);
  return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
         static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// ---- the clients (child process) ----

bool StatusRequest(uint16_t port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bool ok = false;
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == 0) {
    static const std::string request = "GET /api/v1/status HTTP/1.1\r\nHost: x\r\n\r\n";
    ::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
    char buf[4096];
    std::string got;
    for (;;) {
      const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
      if (n <= 0) break;
      got.append(buf, static_cast<std::size_t>(n));
    }
    ok = got.starts_with("HTTP/1.1 200");
  }
  ::close(fd);
  return ok;
}

int RunClients(uint16_t port, int seconds) {
  namespace asio = boost::asio;
  namespace websocket = boost::beast::websocket;
  std::atomic<bool> stop{false};
  std::atomic<long> messages{0};
  std::atomic<int> connected{0};
  std::vector<std::thread> sockets;
  for (int i = 0; i < 50; ++i) {
    sockets.emplace_back([&] {
      try {
        asio::io_context ioc;
        websocket::stream<asio::ip::tcp::socket> ws(ioc);
        ws.next_layer().connect({asio::ip::make_address("127.0.0.1"), port});
        ws.handshake("127.0.0.1", "/api/v1/events");
        connected.fetch_add(1);
        boost::beast::flat_buffer buffer;
        while (!stop.load()) {
          ws.read(buffer);
          buffer.consume(buffer.size());
          messages.fetch_add(1);
        }
      } catch (const std::exception&) {
      }
    });
  }
  long answered = 0, failed = 0;
  const auto start = Clock::now();
  const auto end = start + std::chrono::seconds(seconds);
  auto next = start;
  while (Clock::now() < end) {
    next += std::chrono::milliseconds(1);
    std::this_thread::sleep_until(next);
    (StatusRequest(port) ? answered : failed)++;
  }
  const double wall = std::chrono::duration<double>(Clock::now() - start).count();
  stop.store(true);
  std::printf(
      "  clients: %ld status answers (%.0f/s), %ld failed; %d WebSocket clients, "
      "%ld messages (%.1f/s each)\n",
      answered, static_cast<double>(answered) / wall, failed, connected.load(), messages.load(),
      static_cast<double>(messages.load()) / wall / 50.0);
  std::fflush(stdout);
  std::_Exit(0);  // the WebSocket threads are blocked in reads; the console closes them
}

// ---- the console ----

struct RunFigures {
  int64_t late = 0, dropped = 0, passes = 0;
  double cpu_percent = 0;
};

RunFigures Measure(bench::BenchConsole& form, int seconds, pid_t clients) {
  TAVThread* pump = form.Runtime().Pump();
  const PumpStats before = pump->Stats();
  const double cpu0 = CpuSeconds();
  const auto t0 = Clock::now();
  Pump(seconds * 1000);
  if (clients > 0) ::waitpid(clients, nullptr, 0);
  const double wall = std::chrono::duration<double>(Clock::now() - t0).count();
  const PumpStats after = pump->Stats();
  RunFigures f;
  f.late = after.late_passes - before.late_passes;
  f.dropped = after.dropped_ticks - before.dropped_ticks;
  f.passes = after.passes - before.passes;
  f.cpu_percent = 100.0 * (CpuSeconds() - cpu0) / wall;
  return f;
}

void Print(const char* what, const RunFigures& f) {
  std::printf("%-46s passes %6lld  late %3lld  dropped ticks %3lld  console CPU %5.1f %%\n", what,
              static_cast<long long>(f.passes), static_cast<long long>(f.late),
              static_cast<long long>(f.dropped), f.cpu_percent);
}

int Run(int argc, char** argv) {
  const std::string clip = bench::BenchClip(argc, argv);
  if (clip.empty()) {
    std::fprintf(stderr, "no benchmark clip\n");
    return 1;
  }
  const int seconds = argc > 2 ? std::max(5, std::atoi(argv[2])) : 20;
  test::NginxRtmp nginx;
  if (!nginx.running()) {
    std::fprintf(stderr, "nginx-rtmp did not start\n");
    return 1;
  }
  test::TempDir dir;
  const int port = test::FreeLoopbackPort();
  auto form = bench::OpenBenchConsole(
      dir, nginx, clip, "#0#-1",
      "[controle_remoto]\r\nserial=0\r\nhttp=1\r\nendereco_http=127.0.0.1\r\nporta_http=" +
          std::to_string(port) + "\r\n",
      /*remote_control=*/true);
  // Cue, play (the item loops), program on the playlist, streaming on.
  bench::PlayOnProgramAndStream(*form);
  const auto writer = form->Runtime().StreamWriter();
  Pump(2000);

  std::printf("control surface under load: 1080p item playing and streaming, %d s per run\n",
              seconds);
  const RunFigures reference = Measure(*form, seconds, -1);

  const std::string self = "/proc/self/exe";
  const std::string port_text = std::to_string(port);
  const std::string seconds_text = std::to_string(seconds);
  char* child_argv[] = {const_cast<char*>("bench_control_surface"), const_cast<char*>("--clients"),
                        const_cast<char*>(port_text.c_str()),
                        const_cast<char*>(seconds_text.c_str()), nullptr};
  pid_t clients = -1;
  std::fflush(stdout);
  if (posix_spawn(&clients, self.c_str(), nullptr, nullptr, child_argv, environ) != 0) {
    std::fprintf(stderr, "clients did not start\n");
    return 1;
  }
  const RunFigures loaded = Measure(*form, seconds, clients);
  Print("reference: no clients", reference);
  Print("1,000 status/s + 50 WebSocket clients", loaded);
  const media::WriterStatus status = writer->GetStatus();
  std::printf("stream: %lld frames sent, %lld dropped; item still playing: %s\n",
              static_cast<long long>(status.frames_sent),
              static_cast<long long>(status.frames_dropped),
              form->Runtime().IsPlaying() ? "yes" : "no");
  std::printf("target: zero late passes with the clients\n");
  bench::CloseBenchConsole(form);
  return 0;
}

}  // namespace
}  // namespace vexto

int main(int argc, char** argv) {
  if (argc == 4 && std::string(argv[1]) == "--clients") {
    return vexto::RunClients(static_cast<uint16_t>(std::atoi(argv[2])), std::atoi(argv[3]));
  }
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  return vexto::Run(argc, argv);
}
