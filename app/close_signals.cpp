/*
 * Carries SIGTERM, SIGINT and SIGHUP from a signal handler to the GUI thread over a Unix socket
 * pair: the handler writes to end 0, and a notifier on end 1 runs OnSignal. The destructor
 * restores default handling before closing both ends.
 */
#include "app/close_signals.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QSocketNotifier>
#include <csignal>

#include "ui/message_service.h"

namespace vexto {

namespace {
int g_signal_fds[2] = {-1, -1};

extern "C" void HandleCloseSignal(int) {
  const char byte = 1;
  const ssize_t written = ::write(g_signal_fds[0], &byte, 1);
  (void)written;
}
}  // namespace

TCloseSignals::TCloseSignals(Logger log) : log_(std::move(log)) {
  // If the socket pair cannot be made, no notifier or handlers are installed, so the signals keep
  // their default action.
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, g_signal_fds) != 0) return;
  ::fcntl(g_signal_fds[0], F_SETFL, O_NONBLOCK);
  ::fcntl(g_signal_fds[1], F_SETFL, O_NONBLOCK);
  notifier_ = new QSocketNotifier(g_signal_fds[1], QSocketNotifier::Read, this);
  connect(notifier_, &QSocketNotifier::activated, this, &TCloseSignals::OnSignal);
  struct sigaction action {};
  action.sa_handler = HandleCloseSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  ::sigaction(SIGTERM, &action, nullptr);
  ::sigaction(SIGINT, &action, nullptr);
  ::sigaction(SIGHUP, &action, nullptr);
}

TCloseSignals::~TCloseSignals() {
  ::signal(SIGTERM, SIG_DFL);
  ::signal(SIGINT, SIG_DFL);
  ::signal(SIGHUP, SIG_DFL);
  if (notifier_ != nullptr) notifier_->setEnabled(false);  // owned by this object
  for (int& fd : g_signal_fds) {
    if (fd >= 0) ::close(fd);
    fd = -1;
  }
}

void TCloseSignals::OnSignal() {
  char buffer[16];
  // Reads until the non-blocking end is empty, so bytes from repeated signals do not keep the
  // notifier firing.
  while (::read(g_signal_fds[1], buffer, sizeof buffer) > 0) {
  }
  // Later signals are only drained; the quieting and exit run once.
  if (requested_) return;
  requested_ = true;
  TMessageService::BeQuiet([this](const std::string& text) {
    if (log_) log_(text);
  });
  QCoreApplication::exit(0);
}

}  // namespace vexto
