/*
 * Runs the copied console for the end-to-end tests and drives it from outside. XDisplay starts a
 * private Xvfb and learns its display number from a file that Xvfb writes itself. Console forks
 * the executable in its folder with an environment that picks the offscreen or the xcb platform.
 * The other Console methods run xdotool and ImageMagick with DISPLAY set to that display, and Grab
 * writes a per-object PPM file that Picture's methods then sample. The child is tracked only
 * through pid_, which Signal sets to -1 once it has reaped the child.
 */
#include "tests/e2e/console_harness.h"

#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>

#include "tests/support/test_support.h"

// Walked by the Console constructor to copy the test's own environment.
extern char** environ;

namespace vexto::test {

namespace {

using namespace std::chrono_literals;

// Empty lines are dropped, so a trailing newline in a tool's output adds no entry.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    if (!line.empty()) out.push_back(line);
  }
  return out;
}

}  // namespace

// Xvfb picks the display itself (-displayfd): it takes the first number whose lock file it can
// create, so tests starting servers side by side never share one, and it writes the number only
// once it listens. A number chosen here and checked with xdpyinfo could be another test's
// server, which goes away with that test. -noreset: by default the server resets when its last
// client leaves and drops a client that connects meanwhile; the tests' xdotool and import come
// and go while the console connects.
XDisplay::XDisplay() {
  // The process id and the object's address make the path unique, so two servers started side by
  // side never read each other's number.
  const auto number_file =
      std::filesystem::temp_directory_path() / ("vexto-xvfb-" + std::to_string(::getpid()) + "-" +
                                                std::to_string(reinterpret_cast<uintptr_t>(this)));
  // A stale file left from an earlier run must not be read as this server's number.
  std::filesystem::remove(number_file);
  // The path is passed as $0, and fd 3 is redirected into it for -displayfd 3; exec makes the
  // ChildProcess Xvfb itself rather than the shell.
  server_ = std::make_unique<ChildProcess>(std::vector<std::string>{
      "sh", "-c", "exec Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp -noreset 3>\"$0\"",
      number_file.string()});
  std::string number;
  // Up to 200 tries 50 ms apart (about 10 s), giving up early once the server has exited.
  for (int i = 0; i < 200 && number.empty(); ++i) {
    std::ifstream in(number_file);
    std::string line;
    // good() after getline holds only when a newline ended the line, so a number that is only
    // partly written is not taken.
    if (std::getline(in, line) && !line.empty() && in.good()) number = line;
    if (number.empty()) {
      if (!server_->Running()) break;
      std::this_thread::sleep_for(50ms);
    }
  }
  std::filesystem::remove(number_file);
  // The number is accepted only if it is all digits, the server still runs and xdpyinfo can
  // connect; otherwise name_ stays empty and ok() is false.
  if (!number.empty() &&
      std::all_of(number.begin(), number.end(),
                  [](unsigned char c) { return std::isdigit(c) != 0; }) &&
      server_->Running() && RunCommand({"xdpyinfo", "-display", ":" + number}).exit_code == 0) {
    name_ = ":" + number;
  } else {
    server_.reset();
  }
}

XDisplay::~XDisplay() {
  if (server_) server_->Terminate(SIGTERM);
}

// The rectangle is cut at the right and bottom edges. For example, 85 bright pixels among 100 give
// 0.85, and a rectangle wholly outside the picture gives 0.0.
double Picture::LitFraction(int x, int y, int w, int h, int level) const {
  int lit = 0, all = 0;
  for (int row = y; row < y + h && row < height; ++row) {
    for (int col = x; col < x + w && col < width; ++col) {
      // Pixels are stored row by row, three bytes each.
      const unsigned char* p = &rgb[size_t(row * width + col) * 3];
      ++all;
      if (std::max({p[0], p[1], p[2]}) > level) ++lit;
    }
  }
  return all == 0 ? 0.0 : double(lit) / all;
}

// The same clipping as LitFraction applies; all three means are 0 when no pixel falls inside.
void Picture::Mean(int x, int y, int w, int h, double& r, double& g, double& b) const {
  double sr = 0, sg = 0, sb = 0;
  int all = 0;
  for (int row = y; row < y + h && row < height; ++row) {
    for (int col = x; col < x + w && col < width; ++col) {
      const unsigned char* p = &rgb[size_t(row * width + col) * 3];
      sr += p[0];
      sg += p[1];
      sb += p[2];
      ++all;
    }
  }
  r = all ? sr / all : 0;
  g = all ? sg / all : 0;
  b = all ? sb / all : 0;
}

void InstallConsole(const std::filesystem::path& folder) {
  std::filesystem::copy_file(VEXTO_EXECUTABLE, folder / "vexto",
                             std::filesystem::copy_options::overwrite_existing);
}

Console::Console(const std::filesystem::path& folder, Options options)
    : folder_(folder), options_(std::move(options)) {
  grab_file_ = std::filesystem::temp_directory_path() /
               ("vexto-grab-" + std::to_string(::getpid()) + "-" +
                std::to_string(reinterpret_cast<uintptr_t>(this)) + ".ppm");
  std::vector<std::string> env;
  // An inherited entry is dropped when it starts with an option's name plus '=', so "LANG=C" drops
  // "LANG=en_US.UTF-8". An option without '=' gives an empty prefix, which matches every entry.
  const auto replaced = [this](const std::string& entry) {
    for (const auto& own : options_.env) {
      if (entry.starts_with(own.substr(0, own.find('=') + 1))) return true;
    }
    return false;
  };
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string entry = *e;
    // Both variables are always set below, so the inherited ones are dropped.
    if (entry.starts_with("QT_QPA_PLATFORM=") || entry.starts_with("DISPLAY=")) continue;
    if (replaced(entry)) continue;
    env.push_back(entry);
  }
  env.insert(env.end(), options_.env.begin(), options_.env.end());
  if (options_.display.empty()) {
    env.push_back("QT_QPA_PLATFORM=offscreen");
  } else {
    env.push_back("QT_QPA_PLATFORM=xcb");
    env.push_back("DISPLAY=" + options_.display);
  }
  std::vector<char*> envp;
  for (auto& entry : env) envp.push_back(entry.data());
  envp.push_back(nullptr);
  // Everything is built before fork, so after fork the child only makes system calls.
  const std::string exe = (folder_ / "vexto").string();
  const std::string out = (folder_ / "console.out").string();
  const std::string cwd = folder_.string();
  const std::optional<uid_t> uid = options_.uid;
  pid_ = ::fork();
  if (pid_ == 0) {
    // O_CLOEXEC closes this descriptor at exec, while the copies made by dup2 on 1 and 2 stay
    // open. If open fails, the child keeps the test's own output.
    const int fd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd >= 0) {
      ::dup2(fd, 1);
      ::dup2(fd, 2);
    }
    // The console holds none of the test's descriptors (a pseudo-terminal's master among them).
    ::close_range(3, ~0U, 0);
    // The groups are cleared and the gid set while still privileged, before setuid drops that
    // privilege; the uid is also used as the gid.
    if (uid) {
      ::setgroups(0, nullptr);
      if (::setgid(*uid) != 0 || ::setuid(*uid) != 0) ::_exit(126);
    }
    // The console finds its relative files in the folder; 126 means setup failed, 127 that execve
    // returned.
    if (::chdir(cwd.c_str()) != 0) ::_exit(126);
    char* argv[] = {const_cast<char*>(exe.c_str()), nullptr};
    ::execve(exe.c_str(), argv, envp.data());
    ::_exit(127);
  }
}

// Only a child not yet reaped by Signal is killed and waited for; a failure to remove the picture
// file is ignored.
Console::~Console() {
  if (pid_ > 0) {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
  std::error_code ec;
  std::filesystem::remove(grab_file_, ec);
}

bool Console::Running() {
  return pid_ > 0 && ::waitpid(pid_, nullptr, WNOHANG) == 0;
}

// Polls every 20 ms. A child killed by a signal gives 128 plus its number, e.g. 137 for SIGKILL.
// On a timeout pid_ is kept, so the destructor still kills the child.
int Console::Signal(int sig, std::chrono::milliseconds limit, std::chrono::milliseconds* took) {
  if (pid_ <= 0) return -1;
  const auto start = std::chrono::steady_clock::now();
  ::kill(pid_, sig);
  while (std::chrono::steady_clock::now() - start < limit) {
    int status = 0;
    if (::waitpid(pid_, &status, WNOHANG) == pid_) {
      pid_ = -1;
      if (took != nullptr) {
        *took = std::chrono::duration_cast<std::chrono::milliseconds>(
            std::chrono::steady_clock::now() - start);
      }
      return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    std::this_thread::sleep_for(20ms);
  }
  return -1;
}

// Each tool runs through env, so it works on the console's display whatever the test's own DISPLAY
// is.
std::vector<std::string> Console::X(std::vector<std::string> argv) {
  argv.insert(argv.begin(), {"env", "DISPLAY=" + options_.display});
  return Lines(RunCommand(argv).output);
}

// The anchored pattern keeps a longer title that merely contains `title` from matching.
bool Console::WindowShown(const std::string& title) {
  return !X({"xdotool", "search", "--onlyvisible", "--name", "^" + title + "$"}).empty();
}

// Returns the first matching id, or an empty string once the limit passes or the console exits.
std::string Console::WaitForWindow(const std::string& title, std::chrono::milliseconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < end && Running()) {
    const auto ids = X({"xdotool", "search", "--onlyvisible", "--name", "^" + title + "$"});
    if (!ids.empty()) return ids.front();
    std::this_thread::sleep_for(100ms);
  }
  return "";
}

std::string Console::MainWindow() {
  return WaitForWindow("Vexto 1.3");
}

int Console::ClientTop() {
  // The client area is 643 pixels high; the menu bar sits above it.
  for (const auto& line : X({"xdotool", "getwindowgeometry", MainWindow()})) {
    const auto at = line.find("Geometry: ");
    if (at == std::string::npos) continue;
    const auto x = line.find('x', at);
    // Takes the height after the 'x' of "WxH", so a height of 670 gives 27; 0 if no geometry line
    // is found.
    return std::atoi(line.c_str() + x + 1) - 643;
  }
  return 0;
}

// --sync waits until the focus has moved, and keys are sent 300 ms apart.
void Console::Keys(const std::string& window, const std::vector<std::string>& keys) {
  std::vector<std::string> argv{"xdotool", "windowfocus", "--sync", window,
                                "key",     "--delay",     "300"};
  argv.insert(argv.end(), keys.begin(), keys.end());
  X(argv);
}

// Each call queries the window's geometry again through ClientTop.
void Console::ClickClient(int x, int y) {
  Click(MainWindow(), x, y + ClientTop());
}

void Console::Click(const std::string& window, int x, int y) {
  X({"xdotool", "mousemove", "--window", window, std::to_string(x), std::to_string(y), "click",
     "1"});
}

Picture Console::Grab(const std::string& window) {
  Picture picture;
  const auto& file = grab_file_;
  int x = 0, y = 0, w = 0, h = 0;
  for (const auto& line : X({"xdotool", "getwindowgeometry", window})) {
    if (auto at = line.find("Position: "); at != std::string::npos) {
      // Both labels are 10 characters long, so the numbers start right after them.
      std::sscanf(line.c_str() + at + 10, "%d,%d", &x, &y);
    }
    if (auto at = line.find("Geometry: "); at != std::string::npos) {
      std::sscanf(line.c_str() + at + 10, "%dx%d", &w, &h);
    }
  }
  if (w <= 0 || h <= 0) return picture;
  // The root window is cropped to the window's rectangle; +repage drops the crop offset, and
  // -depth 8 gives a maximum value of 255.
  X({"import", "-window", "root", "-crop",
     std::to_string(w) + "x" + std::to_string(h) + "+" + std::to_string(x) + "+" +
         std::to_string(y),
     "+repage", "-depth", "8", file.string()});
  std::ifstream in(file, std::ios::binary);
  std::string magic;
  int max = 0;
  in >> magic >> picture.width >> picture.height >> max;
  // Consumes the one whitespace byte between the header and the binary pixels.
  in.get();
  if (magic != "P6" || max != 255) return Picture{};
  picture.rgb.resize(size_t(picture.width) * picture.height * 3);
  // A short file leaves the unread tail at zero, since resize fills the vector with zeros.
  in.read(reinterpret_cast<char*>(picture.rgb.data()), std::streamsize(picture.rgb.size()));
  return picture;
}

// The returned Picture is discarded; only the file Grab wrote is converted to PNG.
void Console::SavePicture(const std::string& window, const std::filesystem::path& png) {
  Grab(window);
  RunCommand({"convert", grab_file_.string(), png.string()});
}

}  // namespace vexto::test
