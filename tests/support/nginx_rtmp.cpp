/*
 * Runs nginx with its RTMP module on a free loopback port, from a config file written into a
 * temporary folder. nginx runs in the foreground as a ChildProcess, and Launch polls TCP connects
 * until the port accepts. Kill and Restart replace the process on the same port with the same
 * config, while Freeze and Thaw stop and resume its whole process group.
 */
#include "tests/support/nginx_rtmp.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <thread>

#include <gtest/gtest.h>

namespace vexto::test {

// Makes a single blocking connect; a refusal or any failure gives false, with no retry.
bool LoopbackPortListening(int port) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(static_cast<uint16_t>(port));
  const bool ok = connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
  close(fd);
  return ok;
}

NginxRtmp::NginxRtmp() : port_(FreeLoopbackPort()) {
  namespace fs = std::filesystem;
  fs::create_directories(dir_ / "rec");
  fs::create_directories(dir_ / "logs");
  // Workers may drop root; let them write the recordings wherever they run as.
  fs::permissions(dir_ / "rec", fs::perms::all);
  fs::permissions(dir_.path(), fs::perms::all);
  std::ofstream conf(dir_ / "nginx.conf");
  conf << "load_module /usr/lib/nginx/modules/ngx_rtmp_module.so;\n";
  // When the test runs as root, workers are told to stay root.
  if (geteuid() == 0) conf << "user root;\n";
  conf << "worker_processes 1;\n"
       << "error_log " << (dir_ / "logs/error.log").string() << " info;\n"
       << "pid " << (dir_ / "nginx.pid").string() << ";\n"
       << "events { worker_connections 64; }\n"
       << "rtmp { server { listen 127.0.0.1:" << port_ << ";\n"
       << "  application live { live on; record all; record_path " << (dir_ / "rec").string()
       << "; record_unique off; } } }\n";
  conf.close();
  // EXPECT rather than ASSERT, so construction completes and the test carries on with the failure
  // recorded.
  EXPECT_TRUE(Launch()) << "nginx did not start on port " << port_;
}

NginxRtmp::~NginxRtmp() {
  Thaw();  // a frozen server would not take SIGTERM
  if (process_) process_->Terminate(SIGTERM, std::chrono::milliseconds(2000));
}

bool NginxRtmp::Launch() {
  // "daemon off;" keeps nginx in the foreground, so the child's pid is nginx itself and waiting on
  // it works.
  process_ = std::make_unique<ChildProcess>(
      std::vector<std::string>{"nginx", "-p", dir_.path().string(), "-c",
                               (dir_ / "nginx.conf").string(), "-g", "daemon off;"},
      dir_ / "logs/stdout.log");
  // Polls every 20 ms for up to 10 s, and stops early if nginx has already exited, for example
  // over a config error.
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (std::chrono::steady_clock::now() < end) {
    if (LoopbackPortListening(port_)) return true;
    if (!process_->Running()) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

std::string NginxRtmp::ServerUrl() const {
  return "rtmp://127.0.0.1:" + std::to_string(port_) + "/live";
}

std::filesystem::path NginxRtmp::Recording(const std::string& name) const {
  return dir_ / ("rec/" + name + ".flv");
}

void NginxRtmp::Freeze() {
  if (process_) process_->Signal(SIGSTOP);
}

void NginxRtmp::Thaw() {
  if (process_) process_->Signal(SIGCONT);
}

void NginxRtmp::Kill() {
  // With SIGKILL as the signal, Terminate still waits for the exit; the reset then makes running()
  // false.
  if (process_) process_->Terminate(SIGKILL);
  process_.reset();
}

// Reuses port_ and the config file written by the constructor.
bool NginxRtmp::Restart() {
  Kill();
  return Launch();
}

}  // namespace vexto::test
