// The console left to run on its own: the real executable under a private Xvfb display (or the
// offscreen platform where no window needs to be driven), killed and started again, supervised
// through a stand-in for the service manager's notify socket, and run from a read-only folder.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "core/restore_state.h"
#include "tests/e2e/console_harness.h"
#include "tests/support/child_process.h"
#include "tests/support/file_helpers.h"
#include "tests/support/nginx_rtmp.h"
#include "tests/support/test_support.h"
#include "tests/support/wait_for.h"

namespace vexto {
namespace {

using namespace std::chrono_literals;
using test::ChildProcess;
using test::FreeLoopbackPort;
using test::LogMessages;
using test::MakeColorClip;
using test::ReadFileBytes;
using test::RunCommand;
using test::TempDir;
using test::WaitFor;
using test::XDisplay;

bool OnPath(const std::string& tool) {
  return RunCommand({"sh", "-c", "command -v " + tool}).exit_code == 0;
}

// xdotool on the test's display.
test::CommandResult Xdotool(const XDisplay& x, const std::vector<std::string>& args) {
  std::vector<std::string> argv = {"env", "DISPLAY=" + x.name(), "xdotool"};
  argv.insert(argv.end(), args.begin(), args.end());
  return RunCommand(argv);
}

// The console copied into `folder` (or run where it is), with extra environment variables.
std::unique_ptr<ChildProcess> StartConsole(const std::filesystem::path& exe,
                                           const std::filesystem::path& cwd,
                                           const std::vector<std::string>& env,
                                           const std::vector<std::string>& prefix = {}) {
  std::vector<std::string> argv = prefix;
  argv.insert(argv.end(), {"env", "-C", cwd.string()});
  argv.insert(argv.end(), env.begin(), env.end());
  argv.push_back(exe.string());
  return std::make_unique<ChildProcess>(argv, cwd / "console.out");
}

std::vector<std::string> DisplayEnv(const XDisplay* x) {
  if (x) return {"QT_QPA_PLATFORM=xcb", "DISPLAY=" + x->name()};
  return {"QT_QPA_PLATFORM=offscreen"};
}

std::optional<PlayoutStateRecord> ReadState(const std::filesystem::path& file) {
  return ParseStateFile(ReadFileBytes(file));
}

bool AnyLineHas(const std::vector<std::string>& lines, const std::string& text) {
  for (const auto& l : lines) {
    if (l.find(text) != std::string::npos) return true;
  }
  return false;
}

// A folder with the console, two clips in its playlist and remote control by HTTP on `port`.
struct Studio {
  TempDir dir;
  std::filesystem::path exe = dir / "vexto";
  std::filesystem::path state = dir / "vexto.state";
  int port = FreeLoopbackPort();

  explicit Studio(double seconds = 2.0) {
    std::filesystem::copy_file(VEXTO_EXECUTABLE, exe);
    EXPECT_TRUE(MakeColorClip(dir / "um.mp4", "red", seconds));
    EXPECT_TRUE(MakeColorClip(dir / "dois.mp4", "green", seconds));
    std::ofstream(dir / "vexto.ini", std::ios::binary)
        << "[controle_remoto]\r\nserial=0\r\nhttp=1\r\nporta_http=" << port << "\r\n";
    std::ofstream(dir / "vexto.vxt", std::ios::binary)
        << "0#00:00:02#" << (dir / "um.mp4").string() << "#0#0\r\n"
        << "1#00:00:02#" << (dir / "dois.mp4").string() << "#0#0\r\n";
  }
  bool Http(const std::string& path) const {
    const std::string url = "http://127.0.0.1:" + std::to_string(port) + path;
    for (int i = 0; i < 100; ++i) {
      const auto r = RunCommand(
          {"curl", "-s", "-o", "/dev/null", "-w", "%{http_code}", "--max-time", "2", url});
      if (r.exit_code == 0 && r.output.find("200") != std::string::npos) return true;
      std::this_thread::sleep_for(100ms);
    }
    return false;
  }
  // The state this run wrote once its start-up ended (it replaces the previous run's record).
  std::optional<PlayoutStateRecord> StateOfThisRun(std::filesystem::file_time_type before) const {
    std::optional<PlayoutStateRecord> r;
    WaitFor(
        [&] {
          std::error_code ec;
          if (std::filesystem::last_write_time(state, ec) <= before || ec) return false;
          r = ReadState(state);
          return r.has_value();
        },
        20s);
    return r;
  }
  std::filesystem::file_time_type StateTime() const {
    std::error_code ec;
    const auto t = std::filesystem::last_write_time(state, ec);
    return ec ? std::filesystem::file_time_type::min() : t;
  }
  size_t LogSize() const { return LogMessages(dir.path()).size(); }
  std::vector<std::string> LogSince(size_t from) const {
    auto all = LogMessages(dir.path());
    return {all.begin() + static_cast<std::ptrdiff_t>(std::min(from, all.size())), all.end()};
  }
};

TEST(UnattendedConsole, AKilledConsoleComesBackWithTheItemCuedWhereItWas) {
  if (!OnPath("Xvfb") || !OnPath("xdotool")) GTEST_SKIP() << "needs Xvfb and xdotool";
  XDisplay x;
  ASSERT_TRUE(x.ok());
  Studio s(30.0);
  auto console = StartConsole(s.exe, s.dir.path(), DisplayEnv(&x));
  ASSERT_TRUE(s.Http("/sw_playlist")) << ReadFileBytes(s.dir / "console.out");

  // The operator: click the first row, move to the second, cue it (Enter) and play it (Space).
  const auto found = Xdotool(x, {"search", "--sync", "--onlyvisible", "--name", "^Vexto 1"});
  ASSERT_EQ(found.exit_code, 0) << found.output;
  const std::string window = found.output.substr(0, found.output.find('\n'));
  ASSERT_EQ(Xdotool(x, {"mousemove", "--window", window, "200", "439", "click", "1"}).exit_code, 0);
  std::this_thread::sleep_for(300ms);
  Xdotool(x, {"key", "Down"});
  Xdotool(x, {"key", "Return"});
  ASSERT_TRUE(WaitFor(
      [&] {
        const auto r = ReadState(s.state);
        return r && r->index == 1 && r->status == "Preparado";
      },
      10s))
      << ReadFileBytes(s.state);
  Xdotool(x, {"key", "space"});
  ASSERT_TRUE(WaitFor(
      [&] {
        const auto r = ReadState(s.state);
        return r && r->status == "Reproduzindo" && r->position_s > 3.0;
      },
      15s))
      << ReadFileBytes(s.state);

  // Where the item is at the kill: the last record plus the time since it was written.
  const auto record = ReadState(s.state);
  ASSERT_TRUE(record);
  EXPECT_TRUE(record->program_on_playlist);
  const auto written = s.StateTime();
  console->Terminate(SIGKILL);
  const double since_write =
      std::chrono::duration<double>(std::filesystem::file_time_type::clock::now() - written)
          .count();
  const double was_at = record->position_s + since_write;

  const size_t log_before = s.LogSize();
  const auto before = s.StateTime();
  console = StartConsole(s.exe, s.dir.path(), DisplayEnv(&x));
  const auto restored = s.StateOfThisRun(before);
  ASSERT_TRUE(restored) << ReadFileBytes(s.dir / "console.out");
  EXPECT_FALSE(restored->clean);
  EXPECT_EQ(restored->index, 1);
  EXPECT_EQ(restored->path, (s.dir / "dois.mp4").string());
  EXPECT_EQ(restored->status, "Preparado");
  EXPECT_TRUE(restored->program_on_playlist);
  EXPECT_NEAR(restored->position_s, was_at, 1.0);
  // Nothing plays: a second later the item still stands on the same frame.
  std::this_thread::sleep_for(1500ms);
  const auto later = ReadState(s.state);
  ASSERT_TRUE(later);
  EXPECT_EQ(later->status, "Preparado");
  EXPECT_DOUBLE_EQ(later->position_s, restored->position_s);
  const auto log = s.LogSince(log_before);
  EXPECT_TRUE(AnyLineHas(log, "Retomada: \"dois.mp4\" (linha 2) preparado em ")) << log.back();
  EXPECT_TRUE(AnyLineHas(log, "; programa: playlist; streaming: n\xE3o religado"));
  EXPECT_EQ(console->Running(), true);
  console->Terminate(SIGTERM, 30s);
  EXPECT_EQ(console->exit_code(), 0);
  const auto closed = ReadState(s.state);
  ASSERT_TRUE(closed);
  EXPECT_TRUE(closed->clean);
}

TEST(UnattendedConsole, TornStaleAndCleanStateFilesRestoreNothing) {
  Studio s;
  PlayoutStateRecord on_air;
  on_air.index = 0;
  on_air.path = (s.dir / "um.mp4").string();
  on_air.position_s = 1.0;
  on_air.status = "Reproduzindo";
  on_air.program_on_playlist = true;
  PlayoutStateRecord stale = on_air;
  stale.path = (s.dir / "apagado.mp4").string();
  const std::string whole = FormatStateFile(on_air);

  const struct {
    const char* what;
    std::string bytes;
    const char* log;
  } cases[] = {
      {"torn", whole.substr(0, whole.size() / 2),
       "Retomada: arquivo de estado danificado, nada restaurado"},
      {"stale", FormatStateFile(stale),
       "Retomada: \"apagado.mp4\" n\xE3o est\xE1 mais na playlist, nada restaurado"},
  };
  for (const auto& c : cases) {
    test::WriteFileBytes(s.state, c.bytes);
    const size_t log_before = s.LogSize();
    const auto before = s.StateTime();
    auto console = StartConsole(s.exe, s.dir.path(), DisplayEnv(nullptr));
    const auto now = s.StateOfThisRun(before);
    ASSERT_TRUE(now) << c.what;
    EXPECT_EQ(now->index, -1) << c.what;
    EXPECT_FALSE(now->program_on_playlist) << c.what;  // the camera, as after any start
    console->Terminate(SIGTERM, 30s);
    EXPECT_EQ(console->exit_code(), 0) << c.what;
    EXPECT_TRUE(AnyLineHas(s.LogSince(log_before), c.log)) << c.what;
  }

  // A clean close after a restore: the next start finds the mark and restores nothing.
  test::WriteFileBytes(s.state, whole);
  {
    const auto before = s.StateTime();
    auto console = StartConsole(s.exe, s.dir.path(), DisplayEnv(nullptr));
    const auto now = s.StateOfThisRun(before);
    ASSERT_TRUE(now);
    EXPECT_EQ(now->index, 0);  // restored
    console->Terminate(SIGTERM, 30s);
    EXPECT_EQ(console->exit_code(), 0);
    ASSERT_TRUE(ReadState(s.state));
    EXPECT_TRUE(ReadState(s.state)->clean);
  }
  const size_t log_before = s.LogSize();
  const auto before = s.StateTime();
  auto console = StartConsole(s.exe, s.dir.path(), DisplayEnv(nullptr));
  const auto now = s.StateOfThisRun(before);
  ASSERT_TRUE(now);
  EXPECT_EQ(now->index, -1);
  EXPECT_FALSE(now->clean);  // this run is under way
  console->Terminate(SIGTERM, 30s);
  EXPECT_FALSE(AnyLineHas(s.LogSince(log_before), "Retomada"));
}

// The service manager's side of the notify protocol: a datagram socket whose messages are
// timed as they arrive.
class NotifySocket {
 public:
  explicit NotifySocket(std::filesystem::path path) : path_(std::move(path)) {
    fd_ = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    const std::string p = path_.string();
    p.copy(addr.sun_path, sizeof(addr.sun_path) - 1);
    bound_ = ::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    timeval tv{0, 100000};
    ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  }
  ~NotifySocket() {
    ::close(fd_);
    std::filesystem::remove(path_);
  }
  bool Bound() const { return bound_; }
  // The messages that arrive within `span` (or up to the first that holds `until`), with their
  // arrival in seconds from the call.
  std::vector<std::pair<double, std::string>> Collect(std::chrono::milliseconds span,
                                                      const std::string& until = {}) {
    std::vector<std::pair<double, std::string>> got;
    const auto start = std::chrono::steady_clock::now();
    while (std::chrono::steady_clock::now() - start < span) {
      if (!until.empty() && !got.empty() && got.back().second.find(until) != std::string::npos) {
        break;
      }
      char buf[512];
      const ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
      if (n <= 0) continue;
      const double at =
          std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
      got.emplace_back(at, std::string(buf, static_cast<size_t>(n)));
    }
    return got;
  }

 private:
  std::filesystem::path path_;
  int fd_ = -1;
  bool bound_ = false;
};

std::vector<double> TimesOf(const std::vector<std::pair<double, std::string>>& msgs,
                            const std::string& text) {
  std::vector<double> t;
  for (const auto& [at, m] : msgs) {
    if (m.find(text) != std::string::npos) t.push_back(at);
  }
  return t;
}

TEST(UnattendedConsole, WatchdogPetsFollowThePumpAndStopWhenItHangs) {
  Studio s;
  NotifySocket notify(s.dir / "notify");
  ASSERT_TRUE(notify.Bound());
  const auto hang = s.dir / "hang";
  auto env = DisplayEnv(nullptr);
  env.push_back("NOTIFY_SOCKET=" + (s.dir / "notify").string());
  env.push_back("VEXTO_TEST_PUMP_HANG_FILE=" + hang.string());
  auto console = StartConsole(s.exe, s.dir.path(), env);

  const auto running = notify.Collect(7500ms);
  const auto ready = TimesOf(running, "READY=1");
  ASSERT_EQ(ready.size(), 1u) << ReadFileBytes(s.dir / "console.out");
  const auto pets = TimesOf(running, "WATCHDOG=1");
  ASSERT_GE(pets.size(), 2u);
  EXPECT_LT(ready[0], pets[0]);
  for (size_t i = 1; i < pets.size(); ++i) EXPECT_NEAR(pets[i] - pets[i - 1], 2.0, 0.6);

  // A pump stuck in its pass: at most the pet already on its way, then silence.
  test::WriteFileBytes(hang, "");
  const auto hung = notify.Collect(6000ms);
  EXPECT_LE(TimesOf(hung, "WATCHDOG=1").size(), 1u);
  for (double t : TimesOf(hung, "WATCHDOG=1")) EXPECT_LT(t, 2.5);

  // Released, it is petted again; the close says so and ends cleanly.
  std::filesystem::remove(hang);
  EXPECT_GE(TimesOf(notify.Collect(4500ms), "WATCHDOG=1").size(), 1u);
  console->Terminate(SIGTERM, 30s);
  EXPECT_EQ(console->exit_code(), 0);
  EXPECT_EQ(TimesOf(notify.Collect(300ms), "STOPPING=1").size(), 1u);
}

// A console that was streaming when it died: the next start streams again to the same server
// only when "[retomada] streaming=1" says so, and either way it reports ready to the service
// manager (no question waits for an operator who is not there).
TEST(UnattendedConsole, StreamingComesBackAfterARestoreOnlyWhenTheSettingSaysSo) {
  test::NginxRtmp nginx;
  ASSERT_TRUE(nginx.running());
  const struct {
    const char* what;
    const char* setting;  // the [retomada] section, if any
    const char* stream;   // the stream key, one per case
    bool streams;
  } cases[] = {
      {"default: off", "", "padrao", false},
      {"streaming=1", "[retomada]\r\nstreaming=1\r\n", "religado", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Studio s(30.0);
    std::ofstream(s.dir / "vexto.ini", std::ios::binary | std::ios::app)
        << "[rtmp]\r\nurl_servidor=" << nginx.ServerUrl() << "\r\nchave_streaming=" << c.stream
        << "\r\ntipo_live=-1\r\n"
        << c.setting;
    PlayoutStateRecord was;
    was.index = 0;
    was.path = (s.dir / "um.mp4").string();
    was.position_s = 2.0;
    was.status = "Reproduzindo";
    was.program_on_playlist = true;
    was.streaming = true;
    test::WriteFileBytes(s.state, FormatStateFile(was));

    NotifySocket notify(s.dir / "notify");
    ASSERT_TRUE(notify.Bound());
    auto env = DisplayEnv(nullptr);
    env.push_back("NOTIFY_SOCKET=" + (s.dir / "notify").string());
    const auto before = s.StateTime();
    auto console = StartConsole(s.exe, s.dir.path(), env);
    EXPECT_EQ(TimesOf(notify.Collect(20s, "READY=1"), "READY=1").size(), 1u)
        << ReadFileBytes(s.dir / "console.out");
    const auto now = s.StateOfThisRun(before);
    ASSERT_TRUE(now);
    EXPECT_EQ(now->index, 0);
    EXPECT_EQ(now->streaming, c.streams);
    const auto recording = nginx.Recording(c.stream);
    const auto published = [&] {
      std::error_code ec;
      return std::filesystem::file_size(recording, ec) > 20000 && !ec;
    };
    if (c.streams) {
      EXPECT_TRUE(WaitFor(published, 15s)) << "nothing reached the server";
    } else {
      std::this_thread::sleep_for(2s);
      EXPECT_FALSE(published()) << "the stream started without the setting";
    }
    const auto log = s.LogSince(0);
    EXPECT_TRUE(
        AnyLineHas(log, c.streams ? "; streaming: religado" : "; streaming: n\xE3o religado"));
    console->Terminate(SIGTERM, 30s);
    EXPECT_EQ(console->exit_code(), 0);
  }
}

TEST(UnattendedConsole, FromAReadOnlyFolderTheFilesGoToTheUsersFolders) {
  TempDir dir;
  const auto program = dir / "programa";
  const auto home = dir / "home";
  std::filesystem::create_directories(program);
  std::filesystem::create_directories(home);
  std::filesystem::copy_file(VEXTO_EXECUTABLE, program / "vexto");
  // Root writes into any folder: the console then runs as an ordinary user.
  std::vector<std::string> prefix;
  if (::geteuid() == 0) {
    prefix = {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"};
    ASSERT_EQ(::chown(home.c_str(), 65534, 65534), 0);
    ::chmod(dir.path().c_str(), 0755);
  }
  ::chmod(program.c_str(), 0555);
  // The user's playlist is read from the user's folder (its clip lies beside it).
  const auto config = home / ".config/vexto";
  std::filesystem::create_directories(config);
  ASSERT_TRUE(MakeColorClip(config / "um.mp4", "red", 2.0));
  std::ofstream(config / "vexto.vxt", std::ios::binary)
      << "0#00:00:02#" << (config / "um.mp4").string() << "#0#0\r\n";
  // Leftovers of saves killed midway, beside the settings file and the state file in the
  // user's folders: the start removes them there (not beside the executable).
  const auto state = home / ".local/state/vexto";
  std::filesystem::create_directories(state);
  const pid_t dead = [] {
    const pid_t child = ::fork();
    if (child == 0) ::_exit(0);
    ::waitpid(child, nullptr, 0);
    return child;
  }();
  const auto stale_settings = config / (".vexto.ini.tmp-" + std::to_string(dead) + "-0");
  const auto stale_state = state / (".vexto.state.tmp-" + std::to_string(dead) + "-1");
  test::WriteFileBytes(stale_settings, "[half");
  test::WriteFileBytes(stale_state, "half");
  if (::geteuid() == 0) {
    for (const auto& p :
         {home / ".config", config, config / "um.mp4", config / "vexto.vxt", home / ".local",
          home / ".local/state", state, stale_settings, stale_state}) {
      ASSERT_EQ(::chown(p.c_str(), 65534, 65534), 0);
    }
  }
  auto console = StartConsole(
      program / "vexto", home,
      {"QT_QPA_PLATFORM=offscreen", "HOME=" + home.string(), "XDG_CONFIG_HOME=", "XDG_STATE_HOME="},
      prefix);
  EXPECT_TRUE(WaitFor([&] { return ReadState(state / "vexto.state").has_value(); }, 20s))
      << ReadFileBytes(home / "console.out");
  console->Terminate(SIGTERM, 30s);
  EXPECT_EQ(console->exit_code(), 0) << ReadFileBytes(home / "console.out");
  ::chmod(program.c_str(), 0755);

  const auto log = LogMessages(state);
  ASSERT_GE(log.size(), 5u);
  EXPECT_EQ(log[0],
            "Configura\xE7\xF5"
            "es em " +
                (config / "vexto.ini").string());
  EXPECT_EQ(log[1], "Playlist em " + (config / "vexto.vxt").string());
  EXPECT_EQ(log[2], "Estado e log em " + state.string());
  EXPECT_EQ(log[3], "Iniciando Vexto");
  EXPECT_EQ(log.back(), "AVThread Finalizado");
  EXPECT_TRUE(ReadState(state / "vexto.state")->clean);
  for (const auto& stale : {stale_settings, stale_state}) {
    EXPECT_FALSE(std::filesystem::exists(stale)) << stale;
    EXPECT_TRUE(AnyLineHas(log, "Arquivo tempor\xE1rio removido: " + stale.string())) << stale;
  }
  // Nothing was written beside the executable.
  std::vector<std::string> beside;
  for (const auto& e : std::filesystem::directory_iterator(program)) {
    beside.push_back(e.path().filename());
  }
  EXPECT_EQ(beside, std::vector<std::string>{"vexto"});
}

}  // namespace
}  // namespace vexto
