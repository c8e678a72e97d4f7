/*
 * Runs a command in a forked child that leads its own process group, with its output appended to a
 * log file. Exit is detected by polling waitpid, and reaped_ prevents further waiting once the
 * child has been collected. Signal, Terminate and the destructor all target the whole group
 * through a negative pid.
 */
#include "tests/support/child_process.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <stdexcept>
#include <thread>

#include "tests/support/exec_child.h"

namespace vexto::test {

// setpgid is called in both processes, so the group exists whichever process runs first and the
// parent's group signals reach it.
ChildProcess::ChildProcess(const std::vector<std::string>& argv, const std::filesystem::path& log) {
  const std::string log_path = log.empty() ? "/dev/null" : log.string();
  pid_ = fork();
  if (pid_ < 0) throw std::runtime_error("fork failed");
  if (pid_ == 0) {
    setpgid(0, 0);
    ExecInChild(argv, open(log_path.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644));
  }
  setpgid(pid_, pid_);
}

ChildProcess::~ChildProcess() {
  if (!reaped_) Terminate(SIGTERM, std::chrono::milliseconds(1000));
}

bool ChildProcess::Running() {
  return !Wait(std::chrono::milliseconds(0));
}

bool ChildProcess::Wait(std::chrono::milliseconds timeout) {
  if (reaped_) return true;
  const auto end = std::chrono::steady_clock::now() + timeout;
  while (true) {
    int status = 0;
    const pid_t r = waitpid(pid_, &status, WNOHANG);
    if (r == pid_) {
      reaped_ = true;
      // An exit caused by a signal leaves the exit code at -1.
      exit_code_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
      return true;
    }
    // A waitpid error also counts as reaped, and the exit code stays -1.
    if (r < 0) {
      reaped_ = true;
      return true;
    }
    if (std::chrono::steady_clock::now() >= end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

void ChildProcess::Signal(int sig) {
  if (!reaped_ && pid_ > 0) kill(-pid_, sig);
}

void ChildProcess::Terminate(int sig, std::chrono::milliseconds grace) {
  if (reaped_) {
    // Other members of the group can outlive the reaped leader.
    kill(-pid_, SIGKILL);  // anything the group left behind
    return;
  }
  kill(-pid_, sig);
  if (!Wait(grace)) {
    kill(-pid_, SIGKILL);
    Wait(std::chrono::milliseconds(5000));
  }
  // Once the leader has exited, this kills any other processes still in its group.
  kill(-pid_, SIGKILL);
}

}  // namespace vexto::test
