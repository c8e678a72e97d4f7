/*
 * Checks the event log: CreateLogFile makes a Log folder under the base path and an empty log
 * file, and makes them only once. Each logger call then appends one timestamped line ending in
 * CRLF, built the same way FormatLine builds it, and failures come back as std::system_error. Each
 * test gets a fresh temporary folder through the fixture. CreateLogFile has to run before logger,
 * because logger writes to the path LogFilePath returns and does not make the file itself.
 */
#include "core/event_log.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <fstream>
#include <regex>
#include <system_error>
#include <thread>

#include "core/atomic_file.h"
#include "tests/support/test_support.h"

namespace vexto {
namespace {

using test::TempDir;

// Log lines are checked under the C locale: dates "%m/%d/%y", times "%H:%M:%S".
class EventLogTest : public ::testing::Test {
 protected:
  void SetUp() override { std::setlocale(LC_TIME, "C"); }
  TempDir dir_;
  // Built from dir_'s path, so it relies on dir_ being declared above it, since members are
  // initialized in declaration order.
  TEventLog log_{dir_.path()};
};

TEST_F(EventLogTest, CreateLogFileMakesFolderAndEmptyFileOnce) {
  // The leading separator may be a backslash or a slash; the later call with '/' names this same
  // file.
  log_.CreateLogFile("\\vexto.log");
  EXPECT_TRUE(std::filesystem::is_directory(dir_ / "Log"));
  EXPECT_EQ(std::filesystem::file_size(log_.LogFilePath()), 0u);
  log_.logger("Iniciando Vexto");
  const std::string before = ReadWholeFile(log_.LogFilePath());
  log_.CreateLogFile("/vexto.log");  // an existing log is left untouched
  EXPECT_EQ(ReadWholeFile(log_.LogFilePath()), before);
  log_.logger("Iniciando Comunicação Serial");
  const std::string after = ReadWholeFile(log_.LogFilePath());
  EXPECT_EQ(after.substr(0, before.size()), before);
  // The accented letters are stored as one byte each rather than as UTF-8, and the prefix is two
  // spaces, an arrow and a space.
  EXPECT_TRUE(after.ends_with("  -> Iniciando Comunica\xE7\xE3o Serial\r\n"));
}

TEST_F(EventLogTest, CreateLogFileMakesMissingParentFolders) {
  TEventLog nested(dir_ / "a" / "b");
  nested.CreateLogFile("\\vexto.log");
  EXPECT_TRUE(std::filesystem::exists(dir_ / "a" / "b" / "Log" / "vexto.log"));
}

TEST_F(EventLogTest, LineLayout) {
  // FormatLine uses local time, so TZ is pinned to UTC before the fixed timestamp is formatted;
  // the setting stays in effect for the rest of the process.
  setenv("TZ", "UTC", 1);
  tzset();
  const std::time_t when = 1765229225;  // 2025-12-08 21:27:05 UTC
  EXPECT_EQ(TEventLog::FormatLine("Iniciando Vexto", when),
            "12/08/25-21:27:05  -> Iniciando Vexto\r\n");
  // An embedded newline is kept as it is; only the CRLF at the end is added.
  EXPECT_EQ(TEventLog::FormatLine("two\nlines", when), "12/08/25-21:27:05  -> two\nlines\r\n");

  log_.CreateLogFile("\\vexto.log");
  log_.logger("Iniciando Comunicação Serial");
  log_.logger("seta → fora");
  const std::string bytes = ReadWholeFile(log_.LogFilePath());
  // The arrow has no one-byte form and comes out as '?'; regex_match requires the whole file to be
  // exactly these two lines.
  const std::regex line(
      R"(\d\d/\d\d/\d\d-\d\d:\d\d:\d\d  -> Iniciando Comunica\xE7\xE3o Serial\r\n)"
      R"(\d\d/\d\d/\d\d-\d\d:\d\d:\d\d  -> seta \? fora\r\n)");
  EXPECT_TRUE(std::regex_match(bytes, line)) << bytes;
}

TEST_F(EventLogTest, DeletedLogRaisesAndWritesNothing) {
  log_.CreateLogFile("\\vexto.log");
  // logger does not recreate a missing file: it throws ENOENT and leaves no file behind.
  std::filesystem::remove(log_.LogFilePath());
  try {
    log_.logger("AVThread Finalizado");
    ADD_FAILURE() << "no error";
  } catch (const std::system_error& e) {
    EXPECT_EQ(e.code(), std::errc::no_such_file_or_directory);
  }
  EXPECT_FALSE(std::filesystem::exists(log_.LogFilePath()));
}

TEST_F(EventLogTest, CreateLogFileFailureRaises) {
  // A plain file stands where the base folder should be, so creating Log under it fails with
  // ENOTDIR.
  std::ofstream(dir_ / "not-a-folder") << "x";
  TEventLog bad(dir_ / "not-a-folder");
  try {
    bad.CreateLogFile("\\vexto.log");
    ADD_FAILURE() << "no error";
  } catch (const std::system_error& e) {
    EXPECT_EQ(e.code(), std::errc::not_a_directory);
    // The console's words for the box that reports it, then the system's own text.
    EXPECT_EQ(std::string(e.what()), "Não foi possível criar o arquivo de log \"" +
                                         bad.LogFilePath().string() + "\" (" +
                                         std::generic_category().message(ENOTDIR) + ")");
  }
}

TEST_F(EventLogTest, TwoThreadsNeverInterleave) {
  log_.CreateLogFile("\\vexto.log");
  const int kLines = 400;
  auto writer = [&](const std::string& who) {
    // Each line is over 300 bytes, so a write split between the two threads would break the
    // pattern on some line.
    for (int i = 0; i < kLines; ++i) log_.logger(who + std::string(300, 'x') + std::to_string(i));
  };
  std::thread gui(writer, "gui"), pump(writer, "pump");
  gui.join();
  pump.join();
  std::ifstream in(log_.LogFilePath(), std::ios::binary);
  // getline drops the '\n' and leaves the '\r' as the last character of each line.
  const std::regex shape(R"(\d\d/\d\d/\d\d-\d\d:\d\d:\d\d  -> (gui|pump)x{300}\d+\r)");
  int lines = 0;
  for (std::string l; std::getline(in, l); ++lines) {
    ASSERT_TRUE(std::regex_match(l, shape)) << l;
  }
  // 2 × 400 = 800 lines, so no line was lost or merged with another.
  EXPECT_EQ(lines, 2 * kLines);
}

}  // namespace
}  // namespace vexto
