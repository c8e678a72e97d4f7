// The operator's window under pressure, on the real executable under Xvfb: a close signal while
// each kind of box is open (also while playing and streaming), each close signal, the show going
// on behind a start-up box, the keyboard at start, a playlist that did not load whole, a
// read-only program folder and a serial line that comes and goes.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>

#include "tests/e2e/console_harness.h"
#include "tests/support/child_process.h"
#include "tests/support/file_helpers.h"
#include "tests/support/nginx_rtmp.h"
#include "tests/support/pseudo_terminal.h"
#include "tests/support/test_support.h"

namespace vexto::test {
namespace {

using namespace std::chrono_literals;

// The monitors' places in the client area (playlist, camera, program), 360 x 233 each.
constexpr int kMonitorTop = 100;
constexpr int kPlaylistMonitorLeft = 2;
constexpr int kCameraMonitorLeft = 363;
constexpr int kProgramMonitorLeft = 725;
// The streaming bar's buttons in the client area: "Habilitar" and "Configurar".
constexpr int kHabilitarX = 725 + 89 + 33;
constexpr int kConfigurarX = 725 + 162 + 33;
constexpr int kStreamingButtonsY = 333 + 38 + 10;
// The streaming page's "Reset" in the settings dialog's area.
constexpr int kResetX = 685;
constexpr int kResetY = 47;

// A close ends within 2 s; the sanitizers slow every step several times over.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr auto kCloseLimit = 8s;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
constexpr auto kCloseLimit = 8s;
#else
constexpr auto kCloseLimit = 2s;
#endif
#else
constexpr auto kCloseLimit = 2s;
#endif

struct Folder {
  TempDir dir;
  int port = FreeLoopbackPort();
  // `serial_port` empty: no serial control.
  // The user's home, should the console need its folders: never the test's own.
  TempDir home;
  explicit Folder(const std::string& extra_ini = "", const std::string& serial_port = "") {
    InstallConsole(dir.path());
    std::ofstream(dir / "vexto.ini", std::ios::binary)
        << "[Preview]\r\nLive-Video=1\r\nPlaylist-Video=1\r\n"
        << "[playlist]\r\nsalvar_playlist=1\r\n"
        << extra_ini << "[controle_remoto]\r\nhttp=1\r\nporta_http=" << port << "\r\n"
        << (serial_port.empty() ? "serial=0\r\n"
                                : "serial=1\r\nporta_serial=" + serial_port + "\r\n");
  }
  std::filesystem::path operator/(const std::string& name) const { return dir / name; }
  void Playlist(const std::string& text) const {
    std::ofstream(dir / "vexto.vxt", std::ios::binary) << text;
  }
  std::string Clip(const std::string& name, const std::string& colour, double seconds = 4.0) {
    EXPECT_TRUE(MakeColorClip(dir / name, colour, seconds));
    return (dir / name).string();
  }
  bool Http(const std::string& path) const {
    const auto result =
        RunCommand({"curl", "-s", "-o", "/dev/null", "-w", "%{http_code}", "--max-time", "2",
                    "http://127.0.0.1:" + std::to_string(port) + path});
    return result.exit_code == 0 && result.output.find("200") != std::string::npos;
  }
  // The control API's status object (empty when it does not answer).
  std::string Status() const {
    return RunCommand({"curl", "-s", "--max-time", "2",
                       "http://127.0.0.1:" + std::to_string(port) + "/api/v1/status"})
        .output;
  }
  std::vector<std::string> Env() const {
    return {"HOME=" + home.path().string(), "XDG_CONFIG_HOME=", "XDG_STATE_HOME="};
  }
  std::vector<std::filesystem::path> KeptCopies() const {
    std::vector<std::filesystem::path> out;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
      const std::string name = entry.path().filename().string();
      if (name.starts_with("vexto.") && name.ends_with(".vxt") && name != "vexto.vxt") {
        out.push_back(entry.path());
      }
    }
    return out;
  }
};

std::string Line(int index, const std::string& path, const std::string& flags = "#0#0") {
  return std::to_string(index) + "#00:00:04#" + path + flags + "\r\n";
}

// Waits until `done` holds (up to limit).
bool WaitUntil(const std::function<bool()>& done, std::chrono::milliseconds limit = 10s) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < end) {
    if (done()) return true;
    std::this_thread::sleep_for(100ms);
  }
  return done();
}

class OperatorWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!display_.ok()) GTEST_SKIP() << "Xvfb could not start";
  }
  Console::Options OnDisplay(const Folder& folder) const {
    return Console::Options{display_.name(), {}, folder.Env()};
  }

  // A close signal, then the checks every clean close must pass: exit code 0 within the limit,
  // the pump's line last in the log (kept in `log_folder`/Log, by default the program folder).
  void ExpectCleanClose(Console& console, const Folder& folder, int sig = SIGTERM,
                        std::filesystem::path log_folder = {}) {
    if (log_folder.empty()) log_folder = folder.dir.path();
    std::chrono::milliseconds took{};
    EXPECT_EQ(console.Signal(sig, 10s, &took), 0) << ReadFileBytes(folder / "console.out");
    EXPECT_LE(took, kCloseLimit);
    RecordProperty("close_ms", int(took.count()));
    std::printf("closed by signal %d in %lld ms\n", sig, static_cast<long long>(took.count()));
    const auto log = LogMessages(log_folder);
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(log.back(), "AVThread Finalizado") << ReadFileBytes(log_folder / "Log/vexto.log");
  }

  XDisplay display_;
};

// Each kind of box or dialog, opened the way an operator opens it, then SIGTERM.
struct BoxCase {
  const char* name;
  const char* ini;
  const char* window_title;  // what is waited for before the signal
  std::function<void(Console&)> open;
};

TEST_F(OperatorWindow, SigtermClosesCleanlyWhateverBoxIsOpen) {
  const std::vector<BoxCase> cases = {
      {"confirmation before a cue that interrupts playback", "confirmar_preparar=1\r\n", "Vexto",
       [](Console& c) {
         c.Keys(c.MainWindow(), {"Return"});
         std::this_thread::sleep_for(1500ms);
         c.Keys(c.MainWindow(), {"space", "Down", "Return"});
       }},
      {"settings dialog", "", "Configura.*",
       [](Console& c) { c.ClickClient(kConfigurarX, kStreamingButtonsY); }},
      {"file dialog of Abrir Playlist", "", "Abrir Playlist",
       [](Console& c) {
         c.ClickClient(20, -10);  // "Arquivo" on the menu bar
         std::this_thread::sleep_for(500ms);
         c.ClickClient(40, 8);  // its first item
       }},
  };
  for (const auto& box : cases) {
    SCOPED_TRACE(box.name);
    Folder folder(box.ini);
    const std::string a = folder.Clip("a.mp4", "red");
    const std::string b = folder.Clip("b.mp4", "blue");
    folder.Playlist(Line(0, a, "#0#-1") + Line(1, b, "#-1#0"));
    Console console(folder.dir.path(), OnDisplay(folder));
    ASSERT_FALSE(console.MainWindow().empty()) << ReadFileBytes(folder / "console.out");
    std::this_thread::sleep_for(1s);
    box.open(console);
    ASSERT_FALSE(console.WaitForWindow(box.window_title, 10s).empty())
        << ReadFileBytes(folder / "console.out");
    ExpectCleanClose(console, folder);
    const std::string saved = ReadFileBytes(folder / "vexto.vxt");
    EXPECT_NE(saved.find("a.mp4#0#-1"), std::string::npos) << saved;
    EXPECT_NE(saved.find("b.mp4#-1#0"), std::string::npos) << saved;
  }
}

// A default playlist whose second item is missing: the start-up box reports it while the
// console already takes HTTP switches (the program monitor goes from the camera's bars to the
// idle playlist's black); SIGTERM with the box still open saves what loaded, and the original
// file is kept beside it.
TEST_F(OperatorWindow, StartUpBoxHoldsBackNeitherRemoteControlNorTheCloseAndNothingIsLost) {
  Folder folder;
  const std::string a = folder.Clip("a.mp4", "red");
  const std::string original =
      Line(0, a, "#0#-1") + Line(1, (folder / "gone.mp4").string()) + Line(2, a, "#-1#0");
  folder.Playlist(original);
  Console console(folder.dir.path(), OnDisplay(folder));
  ASSERT_FALSE(console.WaitForWindow("Vexto", 20s).empty())
      << ReadFileBytes(folder / "console.out");
  const std::string window = console.MainWindow();
  const int top = console.ClientTop();
  const auto program_lit = [&] {
    return console.Grab(window).LitFraction(kProgramMonitorLeft + 10, top + kMonitorTop + 30, 340,
                                            60);
  };
  EXPECT_TRUE(WaitUntil([&] { return program_lit() > 0.8; })) << "the camera is not on the program";
  EXPECT_TRUE(WaitUntil([&] { return folder.Http("/sw_playlist"); }));
  EXPECT_TRUE(WaitUntil([&] { return program_lit() < 0.05; })) << "the switch did not happen";
  EXPECT_TRUE(console.WindowShown("Vexto")) << "the box was closed by somebody";
  ExpectCleanClose(console, folder);

  const auto kept = folder.KeptCopies();
  ASSERT_EQ(kept.size(), 1u);
  EXPECT_EQ(ReadFileBytes(kept[0]), original);
  const std::string saved = ReadFileBytes(folder / "vexto.vxt");
  EXPECT_NE(saved.find("a.mp4#0#-1"), std::string::npos) << saved;
  bool logged = false;
  for (const auto& line : LogMessages(folder.dir.path())) {
    logged = logged || line.find(kept[0].filename().string()) != std::string::npos;
  }
  EXPECT_TRUE(logged) << ReadFileBytes(folder / "Log/vexto.log");
}

// No click at all: Enter cues the selected (first) row, Space plays it; the playlist then shows
// on the program monitor once the program is switched to it.
TEST_F(OperatorWindow, EnterThenSpaceWithNoClickPutsTheFirstItemOnAir) {
  Folder folder;
  folder.Playlist(Line(0, folder.Clip("a.mp4", "red", 20.0)));
  Console console(folder.dir.path(), OnDisplay(folder));
  const std::string window = console.MainWindow();
  ASSERT_FALSE(window.empty()) << ReadFileBytes(folder / "console.out");
  std::this_thread::sleep_for(1s);
  console.Keys(window, {"Return"});
  std::this_thread::sleep_for(1500ms);
  console.Keys(window, {"space"});
  ASSERT_TRUE(folder.Http("/sw_playlist"));
  const int top = console.ClientTop();
  EXPECT_TRUE(WaitUntil([&] {
    const Picture picture = console.Grab(window);
    double r = 0, g = 0, b = 0;
    picture.Mean(kProgramMonitorLeft + 100, top + kMonitorTop + 60, 160, 110, r, g, b);
    return r > 150 && g < 80 && b < 80;
  })) << "the program monitor does not show the red clip";
  if (HasFailure()) console.SavePicture(window, "/tmp/vexto-enter-space.png");
  ExpectCleanClose(console, folder);
}

// A read-only program folder that holds its settings file and a valid playlist: both are used
// there, the state file and the log go to the user's folders, so the console starts; the
// settings file's refusal is the only box, shown once; the camera monitor still shows the
// built-in test source; SIGTERM closes it cleanly.
TEST_F(OperatorWindow, ReadOnlyProgramFolderStillShowsTheCameraAndCloses) {
  Folder folder("");
  folder.Playlist(Line(0, folder.Clip("a.mp4", "red")));
  const auto state = folder.home / ".local/state/vexto";
  Console::Options options = OnDisplay(folder);
  if (::geteuid() == 0) {
    // Root writes anywhere: the console runs as nobody, owner of the home folder only.
    options.uid = 65534;
    ASSERT_EQ(::chown(folder.home.path().c_str(), 65534, 65534), 0);
  }
  ASSERT_EQ(::chmod(folder.dir.path().c_str(), 0555), 0);
  struct Restore {
    const Folder& f;
    ~Restore() { ::chmod(f.dir.path().c_str(), 0755); }
  } restore{folder};

  Console console(folder.dir.path(), options);
  const std::string window = console.MainWindow();
  ASSERT_FALSE(window.empty()) << ReadFileBytes(folder / "console.out");
  const std::string box = console.WaitForWindow("Vexto", 10s);
  ASSERT_FALSE(box.empty()) << "no box for the refused write";
  const int top = console.ClientTop();
  // Colour bars: most of the camera monitor's upper part is lit.
  EXPECT_TRUE(WaitUntil([&] {
    return console.Grab(window).LitFraction(kCameraMonitorLeft + 10, top + kMonitorTop + 30, 340,
                                            60) > 0.8;
  })) << "the camera monitor is black";
  // OK on the box: no other box follows.
  console.Keys(box, {"Return"});
  EXPECT_TRUE(WaitUntil([&] { return !console.WindowShown("Vexto"); }, 5s));
  std::this_thread::sleep_for(2s);
  EXPECT_FALSE(console.WindowShown("Vexto")) << "a second box";
  ExpectCleanClose(console, folder, SIGTERM, state);
  int refusals = 0;
  for (const auto& line : LogMessages(state)) {
    refusals += line.find("Não foi possível gravar o arquivo") != std::string::npos ? 1 : 0;
  }
  EXPECT_LE(refusals, 1);
  EXPECT_TRUE(std::filesystem::exists(state / "vexto.state"));
}

// Every close signal (a terminal's Ctrl+C, its hang-up, the service manager's stop) closes the
// console cleanly, here with the start-up box about a missing playlist still open.
TEST_F(OperatorWindow, EachCloseSignalClosesCleanlyWithTheStartUpBoxOpen) {
  for (const int sig : {SIGTERM, SIGINT, SIGHUP}) {
    SCOPED_TRACE(sig);
    Folder folder;  // no playlist file: the start-up box says so
    Console console(folder.dir.path(), OnDisplay(folder));
    ASSERT_FALSE(console.WaitForWindow("Vexto", 20s).empty())
        << ReadFileBytes(folder / "console.out");
    ExpectCleanClose(console, folder, sig);
  }
}

// Playing and streaming to nginx, a question of the streaming page open ("Reset" while the
// stream runs asks whether to apply it): SIGTERM closes cleanly, stops the stream and saves the
// playlist.
TEST_F(OperatorWindow, SigtermWhilePlayingAndStreamingWithAStreamingPageQuestionOpen) {
  NginxRtmp nginx;
  ASSERT_TRUE(nginx.running());
  Folder folder("[rtmp]\r\nurl_servidor=" + nginx.ServerUrl() +
                "\r\nchave_streaming=show\r\ntipo_live=-1\r\n");
  folder.Playlist(Line(0, folder.Clip("a.mp4", "red", 30.0), "#0#-1"));
  Console console(folder.dir.path(), OnDisplay(folder));
  const std::string window = console.MainWindow();
  ASSERT_FALSE(window.empty()) << ReadFileBytes(folder / "console.out");
  std::this_thread::sleep_for(1s);
  console.Keys(window, {"Return"});
  std::this_thread::sleep_for(1500ms);
  console.Keys(window, {"space"});
  console.ClickClient(kHabilitarX, kStreamingButtonsY);
  const auto recording = nginx.Recording("show");
  const auto size = [&] {
    std::error_code ec;
    const auto bytes = std::filesystem::file_size(recording, ec);
    return ec ? uintmax_t{0} : bytes;
  };
  ASSERT_TRUE(WaitUntil([&] { return size() > 50000; }, 20s)) << "nothing reached nginx";
  ASSERT_NE(folder.Status().find("\"status\":\"Reproduzindo\""), std::string::npos)
      << folder.Status();
  console.ClickClient(kConfigurarX, kStreamingButtonsY);
  const std::string dialog = console.WaitForWindow("Configura.*", 10s);
  ASSERT_FALSE(dialog.empty());
  std::this_thread::sleep_for(500ms);
  console.Click(dialog, kResetX, kResetY);
  ASSERT_FALSE(console.WaitForWindow("Vexto", 10s).empty()) << "no question";
  ExpectCleanClose(console, folder);
  const std::string saved = ReadFileBytes(folder / "vexto.vxt");
  EXPECT_NE(saved.find("a.mp4#0#-1"), std::string::npos) << saved;
  // The stream ended with the console: nothing more reaches the server.
  const auto at_close = size();
  std::this_thread::sleep_for(1s);
  EXPECT_EQ(size(), at_close);
}

// A click on "Habilitar" starts the stream; Space right after (for the playlist, as the operator
// means it) must not reach the button and stop the stream.
TEST_F(OperatorWindow, SpaceAfterHabilitarLeavesTheStreamRunning) {
  NginxRtmp nginx;
  ASSERT_TRUE(nginx.running());
  Folder folder("[rtmp]\r\nurl_servidor=" + nginx.ServerUrl() +
                "\r\nchave_streaming=space\r\ntipo_live=-1\r\n");
  folder.Playlist("");
  Console console(folder.dir.path(), OnDisplay(folder));
  const std::string window = console.MainWindow();
  ASSERT_FALSE(window.empty()) << ReadFileBytes(folder / "console.out");
  std::this_thread::sleep_for(1s);
  console.ClickClient(kHabilitarX, kStreamingButtonsY);
  const auto streaming = [&] {
    return folder.Status().find("\"stream\":{\"enabled\":true") != std::string::npos;
  };
  ASSERT_TRUE(WaitUntil(streaming)) << folder.Status();
  console.Keys(window, {"space"});
  std::this_thread::sleep_for(1500ms);
  EXPECT_TRUE(streaming()) << folder.Status();
  ExpectCleanClose(console, folder);
}

// The serial device goes away and comes back under its name (its link moved to a new
// pseudo-terminal): the console reopens it by itself and "2" switches the program again.
TEST_F(OperatorWindow, SerialLineClosedAndReopenedSwitchesAgain) {
  TempDir links;
  const auto link = links / "ttyVexto";
  Folder folder("", link.string());
  auto first = std::make_unique<PseudoTerminal>();
  ASSERT_TRUE(first->ok());
  std::filesystem::create_symlink(first->slave_path(), link);
  folder.Playlist("");
  Console console(folder.dir.path(), OnDisplay(folder));
  const std::string window = console.MainWindow();
  ASSERT_FALSE(window.empty()) << ReadFileBytes(folder / "console.out");
  const int top = console.ClientTop();
  const auto program_lit = [&] {
    return console.Grab(window).LitFraction(kProgramMonitorLeft + 10, top + kMonitorTop + 30, 340,
                                            60);
  };
  // The program starts on the camera (bars); "1" puts the (idle) playlist on it: black.
  ASSERT_TRUE(WaitUntil([&] { return program_lit() > 0.8; }));
  ASSERT_TRUE(first->Write("1"));
  ASSERT_TRUE(WaitUntil([&] { return program_lit() < 0.05; })) << "\"1\" did not switch";

  first->CloseMaster();
  std::this_thread::sleep_for(3s);
  PseudoTerminal second;
  ASSERT_TRUE(second.ok());
  std::filesystem::remove(link);
  std::filesystem::create_symlink(second.slave_path(), link);
  const auto reopened = [&] {
    for (const auto& line : LogMessages(folder.dir.path())) {
      if (line.find("aberta de novo") != std::string::npos) return true;
    }
    return false;
  };
  ASSERT_TRUE(WaitUntil(reopened, 6s)) << ReadFileBytes(folder / "Log/vexto.log");
  ASSERT_TRUE(second.Write("2"));
  EXPECT_TRUE(WaitUntil([&] { return program_lit() > 0.8; })) << "\"2\" did not switch";
  ExpectCleanClose(console, folder);
}

}  // namespace
}  // namespace vexto::test
