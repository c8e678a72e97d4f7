// The operator's window under pressure, on the real executable under Xvfb: a close signal while
// each kind of box is open, the show going on behind a start-up box, the keyboard at start, a
// playlist that did not load whole, a read-only program folder and a serial line that comes and
// goes.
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

struct Folder {
  TempDir dir;
  int port = FreeLoopbackPort();
  // `serial_port` empty: no serial control.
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
  Console::Options OnDisplay() const { return Console::Options{display_.name(), {}}; }

  // SIGTERM, then the checks every clean close must pass.
  void ExpectCleanClose(Console& console, const Folder& folder) {
    std::chrono::milliseconds took{};
    EXPECT_EQ(console.Signal(SIGTERM, 10s, &took), 0) << ReadFileBytes(folder / "console.out");
    RecordProperty("close_ms", int(took.count()));
    std::printf("closed in %lld ms\n", static_cast<long long>(took.count()));
    const auto log = LogMessages(folder.dir.path());
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(log.back(), "AVThread Finalizado") << ReadFileBytes(folder / "Log/vexto.log");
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
       [](Console& c) { c.ClickClient(725 + 162 + 33, 333 + 38 + 10); }},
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
    Console console(folder.dir.path(), OnDisplay());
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
// console already answers HTTP; SIGTERM with the box still open saves what loaded, and the
// original file is kept beside it.
TEST_F(OperatorWindow, StartUpBoxHoldsBackNeitherRemoteControlNorTheCloseAndNothingIsLost) {
  Folder folder;
  const std::string a = folder.Clip("a.mp4", "red");
  const std::string original =
      Line(0, a, "#0#-1") + Line(1, (folder / "gone.mp4").string()) + Line(2, a, "#-1#0");
  folder.Playlist(original);
  Console console(folder.dir.path(), OnDisplay());
  ASSERT_FALSE(console.WaitForWindow("Vexto", 20s).empty())
      << ReadFileBytes(folder / "console.out");
  EXPECT_TRUE(WaitUntil([&] { return folder.Http("/sw_playlist"); }));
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
  Console console(folder.dir.path(), OnDisplay());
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

// The program folder cannot be written (only its Log/ can): the settings file's refusal is shown
// once, the camera monitor still shows the built-in test source, and SIGTERM with that box open
// closes cleanly.
TEST_F(OperatorWindow, ReadOnlyProgramFolderStillShowsTheCameraAndCloses) {
  Folder folder("");
  std::filesystem::create_directories(folder / "Log");
  std::ofstream(folder / "Log/vexto.log").flush();
  Console::Options options = OnDisplay();
  if (::geteuid() == 0) {
    // Root writes anywhere: the console runs as nobody, owner of Log/ only.
    options.uid = 65534;
    ASSERT_EQ(::chown((folder / "Log").c_str(), 65534, 65534), 0);
    ASSERT_EQ(::chown((folder / "Log/vexto.log").c_str(), 65534, 65534), 0);
  }
  ASSERT_EQ(::chmod(folder.dir.path().c_str(), 0555), 0);
  struct Restore {
    const Folder& f;
    ~Restore() { ::chmod(f.dir.path().c_str(), 0755); }
  } restore{folder};

  Console console(folder.dir.path(), options);
  const std::string window = console.MainWindow();
  ASSERT_FALSE(window.empty()) << ReadFileBytes(folder / "console.out");
  EXPECT_FALSE(console.WaitForWindow("Vexto", 10s).empty()) << "no box for the refused write";
  const int top = console.ClientTop();
  // Colour bars: most of the camera monitor's upper part is lit.
  EXPECT_TRUE(WaitUntil([&] {
    return console.Grab(window).LitFraction(kCameraMonitorLeft + 10, top + kMonitorTop + 30, 340,
                                            60) > 0.8;
  })) << "the camera monitor is black";
  ExpectCleanClose(console, folder);
  int refusals = 0;
  for (const auto& line : LogMessages(folder.dir.path())) {
    refusals += line.find("Unable to write") != std::string::npos ? 1 : 0;
  }
  EXPECT_LE(refusals, 1);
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
  Console console(folder.dir.path(), OnDisplay());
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
