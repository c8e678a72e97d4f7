// An API command's round trip through the real console executable, as a client sees it:
//   1. `POST /api/v1/program/playlist` and `POST /api/v1/program/camera`, alternately: from the
//      connect of a fresh loopback connection until the whole answer (its head and its
//      Content-Length bytes of body) is read. The command goes from the server thread to the GUI
//      thread, is run there, and its answer comes back to the server thread;
//   2. reference in the same run, each request right after a command: `GET /api/v1/status` on a
//      fresh connection, answered by the server thread from the published board (it never
//      reaches the GUI thread).
// Median, p99 and max of each. The executable runs in a temporary folder of its own (a copy of
// it and a small vexto.ini: HTTP control on a free loopback port, no serial port, no playlist),
// on the offscreen platform, and is closed with SIGTERM at the end.
//
//   build/release/bin/bench_api_round_trip [vexto executable=build/release/bin/vexto] [N=500]
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "tests/support/child_process.h"
#include "tests/support/test_support.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// One socket descriptor, closed with the object.
class Socket {
 public:
  explicit Socket(int fd) : fd_(fd) {}
  ~Socket() {
    if (fd_ >= 0) ::close(fd_);
  }
  Socket(const Socket&) = delete;
  Socket& operator=(const Socket&) = delete;
  int fd() const { return fd_; }

 private:
  int fd_;
};

struct Answer {
  int code = 0;  // 0: no complete answer
  std::string body;
};

// The status code and the body once the head and Content-Length bytes of body are in `data`
// (or, without a Content-Length, once the server has closed).
std::optional<Answer> Complete(const std::string& data, bool closed = false) {
  const auto head_end = data.find("\r\n\r\n");
  if (head_end == std::string::npos) return std::nullopt;
  const std::string_view head(data.data(), head_end);
  std::optional<size_t> length;
  for (size_t at = head.find("\r\n"); at != std::string_view::npos;
       at = head.find("\r\n", at + 2)) {
    const std::string_view line = head.substr(at + 2, head.find("\r\n", at + 2) - (at + 2));
    constexpr std::string_view kLength = "content-length:";
    if (line.size() > kLength.size() &&
        std::equal(kLength.begin(), kLength.end(), line.begin(), [](char a, char b) {
          return a == std::tolower(static_cast<unsigned char>(b));
        })) {
      length = std::strtoul(std::string(line.substr(kLength.size())).c_str(), nullptr, 10);
    }
  }
  const size_t body_at = head_end + 4;
  if (length ? data.size() < body_at + *length : !closed) return std::nullopt;
  Answer answer;
  if (data.size() > 12 && data.starts_with("HTTP/1.")) answer.code = std::atoi(data.c_str() + 9);
  answer.body = data.substr(body_at, length.value_or(std::string::npos));
  return answer;
}

// One request on a fresh loopback connection, the whole answer read (5 s at most).
Answer Exchange(uint16_t port, const std::string& request) {
  Socket s(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (s.fd() < 0) return {};
  timeval limit{5, 0};
  ::setsockopt(s.fd(), SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
  int one = 1;
  ::setsockopt(s.fd(), IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(s.fd(), reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) return {};
  for (size_t sent = 0; sent < request.size();) {
    const ssize_t n = ::send(s.fd(), request.data() + sent, request.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) return {};
    sent += static_cast<size_t>(n);
  }
  std::string data;
  char buf[4096];
  for (;;) {
    if (auto answer = Complete(data)) return *answer;
    const ssize_t n = ::recv(s.fd(), buf, sizeof buf, 0);
    if (n <= 0) return Complete(data, /*closed=*/n == 0).value_or(Answer{});
    data.append(buf, static_cast<size_t>(n));
  }
}

std::string Request(std::string_view method, std::string_view path) {
  std::string r(method);
  r += ' ';
  r += path;
  r += " HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
  return r;
}

struct Stats {
  double median_ms = 0, p99_ms = 0, max_ms = 0;
};

Stats Summarise(std::vector<double> ms) {
  if (ms.empty()) return {};
  std::sort(ms.begin(), ms.end());
  const auto at = [&](double q) { return ms[static_cast<size_t>(q * double(ms.size() - 1))]; };
  return {at(0.5), at(0.99), ms.back()};
}

}  // namespace

int main(int argc, char** argv) {
  namespace fs = std::filesystem;
  const fs::path exe = fs::absolute(argc > 1 ? argv[1] : "build/release/bin/vexto");
  const int rounds = argc > 2 ? std::max(10, std::atoi(argv[2])) : 500;
  if (!fs::is_regular_file(exe)) {
    std::fprintf(stderr, "no console executable at %s\n", exe.c_str());
    return 1;
  }

  vexto::test::TempDir dir;
  fs::copy_file(exe, dir / "vexto");
  const int port = vexto::test::FreeLoopbackPort();
  std::ofstream(dir / "vexto.ini", std::ios::binary)
      << "[controle_remoto]\r\nserial=0\r\nhttp=1\r\nendereco_http=127.0.0.1\r\nporta_http=" << port
      << "\r\n";
  // Started in its folder (its settings and log live beside the executable), offscreen.
  vexto::test::ChildProcess console(
      {"sh", "-c", "cd \"$0\" && export QT_QPA_PLATFORM=offscreen && exec ./vexto",
       dir.path().string()},
      dir / "console.out");

  const auto port16 = static_cast<uint16_t>(port);
  const std::string status = Request("GET", "/api/v1/status");
  // Up once the status answers: the board is published after start-up.
  bool up = false;
  for (const auto end = Clock::now() + 60s; !up && Clock::now() < end && console.Running();) {
    up = Exchange(port16, status).code == 200;
    if (!up) std::this_thread::sleep_for(100ms);
  }
  if (!up) {
    std::fprintf(stderr, "the console did not answer on port %d; its output is in %s\n", port,
                 (dir / "console.out").c_str());
    return 1;
  }
  std::this_thread::sleep_for(1s);  // start-up's last work done

  const std::string commands[] = {Request("POST", "/api/v1/program/playlist"),
                                  Request("POST", "/api/v1/program/camera")};
  std::vector<double> command_ms, status_ms;
  command_ms.reserve(static_cast<size_t>(rounds));
  status_ms.reserve(static_cast<size_t>(rounds));
  int command_failed = 0, status_failed = 0;
  std::string last_refusal;
  for (int i = 0; i < rounds; ++i) {
    auto t0 = Clock::now();
    const Answer a = Exchange(port16, commands[i % 2]);
    command_ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
    if (a.code != 200) {
      ++command_failed;
      last_refusal = std::to_string(a.code) + " " + a.body;
    }
    t0 = Clock::now();
    const Answer s = Exchange(port16, status);
    status_ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
    if (s.code != 200) ++status_failed;
  }

  console.Terminate(SIGTERM, 10s);
  const Stats c = Summarise(command_ms);
  const Stats r = Summarise(status_ms);
  std::printf("API round trip, %s, %d requests each, fresh loopback connection per request:\n",
              exe.c_str(), rounds);
  std::printf(
      "  POST program/playlist|camera  median %.3f ms  p99 %.3f ms  max %.3f ms  (%d not 200)\n",
      c.median_ms, c.p99_ms, c.max_ms, command_failed);
  std::printf(
      "  GET status (reference)        median %.3f ms  p99 %.3f ms  max %.3f ms  (%d not 200)\n",
      r.median_ms, r.p99_ms, r.max_ms, status_failed);
  if (!last_refusal.empty()) std::printf("  last command not done: %s\n", last_refusal.c_str());
  std::printf("  console exit code after SIGTERM: %d\n", console.exit_code());
  return command_failed == 0 && status_failed == 0 ? 0 : 1;
}
