// The serial control over a pseudo-terminal: the test writes to the master side, the component
// opens the slave path as its device.
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "core/ini_file.h"
#include "remote/remote_control.h"
#include "remote/serial_port_name.h"
#include "tests/remote/recording_door.h"
#include "tests/support/pseudo_terminal.h"
#include "tests/support/test_support.h"

namespace vexto::remote {
namespace {

using test::RecordingDoor;

// kLive and kPlaylist are the plain int values of eInput that RecordingDoor's entrada holds, so
// the cases below can compare source values as ints.
constexpr int kLive = static_cast<int>(eInput::eLive);
constexpr int kPlaylist = static_cast<int>(eInput::ePlaylist);

using test::PseudoTerminal;

// Runs the event loop until done() or timeout_ms has passed; returns done().
bool ProcessEventsUntil(const std::function<bool()>& done, int timeout_ms) {
  QElapsedTimer timer;
  timer.start();
  // The loop polls done() between event passes and sleeps 2 ms each time, so a wait of up to
  // several seconds does not spin a core.
  while (!done() && timer.elapsed() < timeout_ms) {
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  // done() is checked once more after the loop, so a condition met during the last pass still
  // counts even if the time ran out.
  return done();
}

// Adds the process's user and system CPU time. Seconds and microseconds are summed separately and
// then combined: 1 s 600000 µs plus 0 s 500000 µs gives 1 + 1.1 = 2.1 s.
double CpuSeconds() {
  rusage u{};
  ::getrusage(RUSAGE_SELF, &u);
  return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
         static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

class SerialControlTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Without a pseudo-terminal there is no device to open, so the test stops here instead of
    // failing later for an unclear reason.
    ASSERT_TRUE(pty_.ok()) << "no pseudo-terminal";
    RemoteSettings settings;
    settings.porta_serial = pty_.slave_path();
    remote_.StartSerialControl(settings);
    // If opening failed, the first logged line (the component's own reason) is printed with the
    // failure.
    ASSERT_TRUE(remote_.ComPort1().Connected()) << (logged_.empty() ? "" : logged_.front());
  }

  // Writes one batch and waits until the component has handled it.
  void SendBatch(const std::string& bytes) {
    // The wait is on the receive counter and not on the source, because several batches change
    // nothing, so a changed counter is the only sign that a batch was handled.
    const int before = remote_.ComPort1().rx_events();
    ASSERT_TRUE(pty_.Write(bytes));
    ASSERT_TRUE(ProcessEventsUntil([&] { return remote_.ComPort1().rx_events() > before; }, 3000))
        << "batch not received";
  }

  PseudoTerminal pty_;
  RecordingDoor switch_;
  std::vector<std::string> logged_;
  // Declared after switch_ and logged_, so both exist when remote_ is built and it is destroyed
  // before them.
  RemoteControl remote_{switch_, [this](const std::string& line) { logged_.push_back(line); }};
};

TEST_F(SerialControlTest, FirstByteOfEachBatchDecides) {
  struct Case {
    const char* name;
    std::string batch;
    int start;     // source before the batch
    int expected;  // source after it
    int calls;     // switch calls the batch makes
  };
  // Only the first byte counts. "21" switches once, to live, and its 1 is ignored; "3121" makes no
  // call although 1 and 2 follow. The NUL case needs the explicit length 2, or the string would
  // stop at the NUL. "\xFF" and "1" are split so the 1 is not read as part of the hex escape.
  const std::vector<Case> cases = {
      {"1 alone", "1", kLive, kPlaylist, 1},
      {"2 alone", "2", kPlaylist, kLive, 1},
      {"1 with CR LF", "1\r\n", kLive, kPlaylist, 1},
      {"CR LF alone", "\r\n", kLive, kLive, 0},
      {"2 then 1", "21", kPlaylist, kLive, 1},
      {"3 then anything", "3121", kLive, kLive, 0},
      {"a NUL byte first", std::string("\0001", 2), kLive, kLive, 0},
      {"a high byte first",
       "\xFF"
       "1",
       kPlaylist, kPlaylist, 0},
  };
  // One connection serves every case. The door is reset and given its starting source before each
  // batch, so calls() counts only that batch.
  for (const auto& c : cases) {
    switch_.Reset();
    switch_.entrada.store(c.start);
    SendBatch(c.batch);
    EXPECT_EQ(switch_.entrada.load(), c.expected) << c.name;
    EXPECT_EQ(switch_.calls(), c.calls) << c.name;
  }
  // No batch, whether handled or ignored, writes a log line.
  EXPECT_TRUE(logged_.empty());
}

TEST_F(SerialControlTest, PeerClosingClosesThePortWithOneLogLineAndNoSpin) {
  SendBatch("2");
  // Closing the master side hangs up the slave end that the component holds open.
  pty_.CloseMaster();
  ASSERT_TRUE(ProcessEventsUntil([&] { return !remote_.ComPort1().Connected(); }, 3000))
      << "port still open after its peer went";
  // CPU use is measured over one idle second after the close. More than 0.3 s means the closed
  // descriptor is still waking the event loop.
  const double cpu_before = CpuSeconds();
  {
    QEventLoop idle;  // a second of event loop that sleeps unless an event comes
    QTimer::singleShot(1000, &idle, &QEventLoop::quit);
    idle.exec();
  }
  const double cpu_used = CpuSeconds() - cpu_before;
  EXPECT_LT(cpu_used, 0.3) << "the closed port keeps the event loop busy";
  // The close gives exactly one log line, and it names the device path.
  ASSERT_EQ(logged_.size(), 1u);
  EXPECT_THAT(logged_[0], ::testing::HasSubstr(pty_.slave_path()));
  // The source is still the live value set by the "2" batch, so the hang-up does not switch the
  // source.
  EXPECT_EQ(switch_.entrada.load(), kLive);
}

// A device that goes away and comes back under the same name (a USB adapter pulled and plugged
// in again; here a link moved from one pseudo-terminal to a new one): one line when it goes, one
// when it is back, and "2" switches again.
TEST(SerialPortReopen, DeviceThatComesBackIsReopenedAndSwitchesAgain) {
  test::TempDir dir;
  const auto link = dir / "ttyUSB";
  auto first = std::make_unique<PseudoTerminal>();
  ASSERT_TRUE(first->ok());
  // A symlink gives the device a fixed name that can later be pointed at a different
  // pseudo-terminal.
  std::filesystem::create_symlink(first->slave_path(), link);
  RecordingDoor sw;
  std::vector<std::string> logged;
  RemoteControl remote(sw, [&](const std::string& line) { logged.push_back(line); });
  RemoteSettings settings;
  settings.porta_serial = link.string();
  remote.StartSerialControl(settings);
  ASSERT_TRUE(remote.ComPort1().Connected());

  first->CloseMaster();
  ASSERT_TRUE(ProcessEventsUntil([&] { return !remote.ComPort1().Connected(); }, 3000));
  // Gone for a while: tried every 2 s, nothing more logged.
  ProcessEventsUntil([] { return false; }, 2 * TComPort::kReopenIntervalMs + 500);
  // After two retry intervals there is still only the line from the close, so failed reopen
  // attempts do not log.
  EXPECT_EQ(logged.size(), 1u);
  EXPECT_TRUE(remote.ComPort1().Reopening());

  PseudoTerminal second;
  ASSERT_TRUE(second.ok());
  // The old link is removed first, because create_symlink fails when the link name already exists.
  std::filesystem::remove(link);
  std::filesystem::create_symlink(second.slave_path(), link);
  // The time allowed covers one retry interval plus a margin for the open itself.
  ASSERT_TRUE(ProcessEventsUntil([&] { return remote.ComPort1().Connected(); },
                                 TComPort::kReopenIntervalMs + 2000))
      << "not reopened";
  ASSERT_EQ(logged.size(), 2u);
  EXPECT_THAT(logged[1], ::testing::HasSubstr("aberta de novo"));
  // The source is set to playlist first, so that a "2" on the reopened port shows a visible switch
  // to live.
  sw.entrada.store(kPlaylist);
  const int before = remote.ComPort1().rx_events();
  ASSERT_TRUE(second.Write("2"));
  ASSERT_TRUE(ProcessEventsUntil([&] { return remote.ComPort1().rx_events() > before; }, 3000));
  EXPECT_EQ(sw.entrada.load(), kLive);
  // Stopping the control also ends the retries.
  remote.StopRemoteControl();
  EXPECT_FALSE(remote.ComPort1().Reopening());
}

// A path that cannot be opened is logged once, with its name, and no retry or stop writes another
// line.
TEST(SerialPortOpen, MissingDeviceIsLoggedOnceAndLeftClosed) {
  RecordingDoor sw;
  std::vector<std::string> logged;
  RemoteControl remote(sw, [&](const std::string& line) { logged.push_back(line); });
  RemoteSettings settings;
  settings.porta_serial = "/nonexistent/vexto-tty";
  remote.StartSerialControl(settings);
  EXPECT_FALSE(remote.ComPort1().Connected());
  ASSERT_EQ(logged.size(), 1u);
  EXPECT_THAT(logged[0], ::testing::HasSubstr("/nonexistent/vexto-tty"));
  remote.StopRemoteControl();
  EXPECT_EQ(logged.size(), 1u);
}

// With both controls turned off, nothing starts and nothing is logged, not even for a serial path
// that does not exist.
TEST(SerialPortOpen, SettingsTurnEachControlOff) {
  RecordingDoor sw;
  std::vector<std::string> logged;
  RemoteControl remote(sw, [&](const std::string& line) { logged.push_back(line); });
  RemoteSettings settings;
  settings.http = false;
  settings.serial = false;
  settings.porta_serial = "/nonexistent/vexto-tty";
  remote.StartSerialControl(settings);
  remote.StartHttpControl(settings);
  EXPECT_FALSE(remote.ComPort1().Connected());
  EXPECT_FALSE(remote.FServer().active());
  EXPECT_TRUE(logged.empty());
}

TEST(RemoteSettingsRead, KeysFromTheSettingsFileAndTheirDefaults) {
  test::TempDir dir;
  TIniFile empty(dir / "none.ini");
  // A settings file that does not exist yields every default.
  const RemoteSettings defaults = ReadRemoteSettings(empty);
  EXPECT_TRUE(defaults.http);
  EXPECT_TRUE(defaults.serial);
  EXPECT_EQ(defaults.porta_serial, "COM3");
  EXPECT_EQ(defaults.porta_http, 7001);

  {
    std::ofstream out(dir / "vexto.ini");
    // The key HTTP in capitals still sets http. serial=2 counts as on. $1F41 is read as hex, which
    // is 8001.
    out << "[CONTROLE_REMOTO]\nHTTP=0\nserial=2\nporta_serial=/dev/ttyUSB0\nporta_http=$1F41\n";
  }
  TIniFile ini(dir / "vexto.ini");
  const RemoteSettings s = ReadRemoteSettings(ini);
  EXPECT_FALSE(s.http);
  EXPECT_TRUE(s.serial);
  EXPECT_EQ(s.porta_serial, "/dev/ttyUSB0");
  EXPECT_EQ(s.porta_http, 8001);

  EXPECT_EQ(HttpPortFromSetting(8080), 8080);
  // 0, a negative value and 70000 all fall back to the default 7001, while 8080 is kept.
  EXPECT_EQ(HttpPortFromSetting(0), 7001);
  EXPECT_EQ(HttpPortFromSetting(70000), 7001);
  EXPECT_EQ(HttpPortFromSetting(-5), 7001);
}

}  // namespace
}  // namespace vexto::remote
