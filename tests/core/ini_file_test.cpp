/*
 * Checks TIniFile, which reads and writes sectioned key=value settings files, and the atomic_file
 * helpers it builds on. Each read takes a section, a key and a default, and returns the default
 * when the file, section or key is missing or the value cannot be used. Each write rewrites the
 * whole file through a temporary file, creates the file on first use and throws EIniFileException
 * on failure. The tests cover byte-exact output, names that differ only in case, the 2047-byte cut
 * on values, edits made by other processes, huge or malformed input, and a writer killed
 * mid-write, which must leave the previous file whole.
 */
#include "core/ini_file.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#include <cerrno>
#include <system_error>

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <iostream>
#include <random>
#include <string>
#include <thread>

#include "core/atomic_file.h"
#include "tests/support/file_helpers.h"
#include "tests/support/test_support.h"

namespace vexto {
namespace {

using test::TempDir;

using test::StrayTempFiles;
using test::WaitUntilInsideAWrite;
using test::WriteFileBytes;

// Thin alias over ReadWholeFile, returning the file's bytes unchanged.
std::string ReadBytes(const std::filesystem::path& path) {
  return ReadWholeFile(path);
}

TEST(TIniFile, MissingFileGivesDefaultsAndFirstWriteCreatesIt) {
  TempDir dir;
  TIniFile ini(dir / "vexto.ini");
  EXPECT_EQ(ini.ReadString("rtmp", "video_bitrate", "1M"), "1M");
  EXPECT_EQ(ini.ReadInteger("cronometro", "alerta_seg", 10), 10);
  EXPECT_TRUE(ini.ReadBool("cronometro", "alerta", true));
  // Reads alone never create the file.
  EXPECT_FALSE(std::filesystem::exists(dir / "vexto.ini"));
  ini.WriteBool("cronometro", "alerta", false);
  ini.WriteInteger("cronometro", "alerta_cor", -16777201);
  ini.WriteString("rtmp", "video_bitrate", "");
  // Sections and keys appear in the order they were first written, with LF line ends because the
  // file is new, and an empty string is stored as a bare 'key='.
  EXPECT_EQ(ReadBytes(dir / "vexto.ini"),
            "[cronometro]\nalerta=0\nalerta_cor=-16777201\n[rtmp]\nvideo_bitrate=\n");
  EXPECT_FALSE(ini.ReadBool("cronometro", "alerta", true));
  EXPECT_EQ(ini.ReadInteger("cronometro", "alerta_cor", 0), -16777201);
  EXPECT_EQ(ini.ReadString("rtmp", "video_bitrate", "1M"), "");
}

TEST(TIniFile, BooleansReadAsIntegers) {
  TempDir dir;
  WriteFileBytes(dir / "s.ini", "[c]\ntwo=2\nzero=0\nempty=\nword=yes\nneg=-1\n");
  TIniFile ini(dir / "s.ini");
  // ReadBool reads the value as an integer: any nonzero value, 2 or -1 alike, is true and 0 is
  // false, while an empty or non-numeric value gives the default.
  EXPECT_TRUE(ini.ReadBool("c", "two", false));
  EXPECT_FALSE(ini.ReadBool("c", "zero", true));
  EXPECT_TRUE(ini.ReadBool("c", "empty", true));
  EXPECT_FALSE(ini.ReadBool("c", "empty", false));
  EXPECT_TRUE(ini.ReadBool("c", "word", true));
  EXPECT_TRUE(ini.ReadBool("c", "neg", false));
}

TEST(TIniFile, WriteInAnyCaseReplacesTheEntry) {
  TempDir dir;
  WriteFileBytes(dir / "s.ini", "[dispositivos]\r\ncaptura=0\r\n");
  TIniFile ini(dir / "s.ini");
  // Section and key match regardless of case; the stored names keep their own case, and the file's
  // CRLF line ends are kept.
  ini.WriteInteger("Dispositivos", "Captura", 3);
  EXPECT_EQ(ReadBytes(dir / "s.ini"), "[dispositivos]\r\ncaptura=3\r\n");
  EXPECT_EQ(ini.ReadInteger("dispositivos", "captura", 0), 3);
}

TEST(TIniFile, LongValuesComeBackCut) {
  TempDir dir;
  TIniFile ini(dir / "s.ini");
  ini.WriteString("rtmp", "chave_streaming", std::string(5000, 'k'));
  // A 5000-byte value reads back as its first 2047 bytes.
  EXPECT_EQ(ini.ReadString("rtmp", "chave_streaming", "").size(), 2047u);
  // 7777777777 is larger than 2147483647, the largest 32-bit int.
  ini.WriteString("rtmp", "x", std::string(10, '7'));
  EXPECT_EQ(ini.ReadInteger("rtmp", "x", 4), 4);  // out of range: default
}

TEST(TIniFile, EditsByOtherProgramsAreSeen) {
  TempDir dir;
  const auto path = dir / "s.ini";
  WriteFileBytes(path, "[a]\nk=1\n");
  TIniFile ini(path);
  EXPECT_EQ(ini.ReadInteger("a", "k", 0), 1);
  // The size does not change and the stamp may not either, yet the new value must still be read,
  // so a cache checked on size and stamp alone would fail here.
  WriteFileBytes(path, "[a]\nk=2\n");  // same size, same tick
  EXPECT_EQ(ini.ReadInteger("a", "k", 0), 2);
  // An old file is cached; a rewrite gives it a new stamp and is seen too.
  const auto old = std::filesystem::file_time_type::clock::now() - std::chrono::hours(1);
  std::filesystem::last_write_time(path, old);
  EXPECT_EQ(ini.ReadInteger("a", "k", 0), 2);
  // Read twice so the second read can come from the cache for the back-dated file, and it must
  // still agree.
  EXPECT_EQ(ini.ReadInteger("a", "k", 0), 2);
  WriteFileBytes(path, "[a]\nk=3\n");
  EXPECT_EQ(ini.ReadInteger("a", "k", 0), 3);
  std::filesystem::remove(path);
  // Once the file is gone, reads fall back to the default.
  EXPECT_EQ(ini.ReadInteger("a", "k", 0), 0);
}

TEST(TIniFile, RefusedWriteRaisesWithThePathAndKeepsTheFile) {
  TempDir dir;
  WriteFileBytes(dir / "plain", "x");
  const struct {
    std::filesystem::path path;
    int error;
  } refused[] = {
      {dir / "missing-folder" / "s.ini", ENOENT},
      {dir / "plain" / "s.ini", ENOTDIR},
      {dir.path(), EISDIR},  // a folder
  };
  // Three different failures: a missing parent folder, a parent that is a plain file, and a target
  // that is itself a folder. In each case the message carries the path and the text for that
  // errno.
  for (const auto& [path, error] : refused) {
    TIniFile ini(path);
    try {
      ini.WriteString("a", "k", "v");
      ADD_FAILURE() << "no error for " << path;
    } catch (const EIniFileException& e) {
      // The console's words, then the system's own text.
      EXPECT_EQ(std::string(e.what()), "Não foi possível gravar o arquivo \"" + path.string() +
                                           "\" (" + std::generic_category().message(error) + ")");
    }
    // A failed write leaves nothing behind that a read could see.
    EXPECT_EQ(ini.ReadString("a", "k", "d"), "d");
  }
  EXPECT_EQ(ReadBytes(dir / "plain"), "x");
}

TEST(TIniFile, WriteKeepsPermissionsAndFollowsSymlinks) {
  TempDir dir;
  WriteFileBytes(dir / "real.ini", "[a]\nk=1\n");
  std::filesystem::permissions(dir / "real.ini", std::filesystem::perms(0640));
  std::filesystem::create_symlink(dir / "real.ini", dir / "link.ini");
  TIniFile ini(dir / "link.ini");
  ini.WriteInteger("a", "k", 2);
  EXPECT_TRUE(std::filesystem::is_symlink(dir / "link.ini"));
  EXPECT_EQ(ReadBytes(dir / "real.ini"), "[a]\nk=2\n");
  // The write lands on the symlink's target without replacing the link, and the target keeps its
  // 0640 mode.
  EXPECT_EQ(std::filesystem::status(dir / "real.ini").permissions(), std::filesystem::perms(0640));
  // No temporary files are left behind.
  int entries = 0;
  for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(dir.path())) ++entries;
  // Only real.ini and link.ini remain.
  EXPECT_EQ(entries, 2);
}

// Bad input never crashes or hangs; readers fall back to their defaults and writes still work.
TEST(TIniFile, BadInput) {
  TempDir dir;
  // The fixed seed makes the random garbage the same on every run.
  std::mt19937 rng(1234);
  std::string garbage(1 << 20, '\0');
  for (auto& c : garbage) c = char(rng());
  std::string long_lines =
      "[a]\nk=" + std::string(1 << 20, 'v') + "\n" + std::string(1 << 20, '[') + "\nn=5\n";
  // The length is given explicitly so the embedded NUL bytes are kept instead of ending the
  // string.
  std::string nul_bytes("[a\0]\nk\0=1\n[b]\nk=\0\n", 18);
  const struct {
    const char* name;
    std::string bytes;
  } inputs[] = {
      {"garbage", garbage},
      {"1 MB lines", long_lines},
      {"NUL bytes", nul_bytes},
      {"invalid UTF-8", "[\xC3\x28]\n\xE2\x82=\xF0\x9F\n[\xED\xA0\x80]\nk=\xFF\xFE\n"},
      {"UTF-16 text", std::string("\xFF\xFE[\0a\0]\0\n\0k\0=\0001\0", 16)},
  };
  // Each input is read and then written to; the write must work and read back even though the rest
  // of the file is malformed.
  for (const auto& input : inputs) {
    const auto path = dir / "bad.ini";
    WriteFileBytes(path, input.bytes);
    TIniFile ini(path);
    EXPECT_EQ(ini.ReadInteger("rtmp", "video_codec", 7), 7) << input.name;
    EXPECT_EQ(ini.ReadString("zz", "k", "d"), "d") << input.name;
    ini.WriteInteger("rtmp", "video_codec", 2);
    EXPECT_EQ(ini.ReadInteger("rtmp", "video_codec", 7), 2) << input.name;
  }
  WriteFileBytes(dir / "long.ini", long_lines);
  TIniFile ini(dir / "long.ini");
  // The 1 MB value comes back cut to 2047 bytes.
  EXPECT_EQ(ini.ReadString("a", "k", "").size(), 2047u);
  // Neither device ever reaches end of file, so these reads return only if reading is bounded; the
  // default comes back.
  for (const char* device : {"/dev/zero", "/dev/urandom"}) {
    EXPECT_EQ(TIniFile(device).ReadInteger("a", "k", 6), 6) << device;
  }
  WriteFileBytes(dir / "nul.ini", nul_bytes);
  // The value after 'k=' begins with a NUL and reads as an empty string, not as the default.
  EXPECT_EQ(TIniFile(dir / "nul.ini").ReadString("b", "k", "d"), "");
}

TEST(TIniFile, HundredMegabyteFile) {
  TempDir dir;
  const auto path = dir / "big.ini";
  {
    std::ofstream out(path, std::ios::binary);
    // Each line is 7 + 1017 + 1 = 1025 bytes, so 102400 of them come to about 105 MB before the
    // section being looked up.
    const std::string line = "filler=" + std::string(1017, 'x') + "\n";  // 1 KB lines
    out << "[big]\n";
    for (int i = 0; i < 100 * 1024; ++i) out << line;
    out << "[cronometro]\nalerta_seg=0x1E\n";
  }
  TIniFile ini(path);
  // The '0x' prefix is accepted, so 0x1E reads as 30.
  EXPECT_EQ(ini.ReadInteger("cronometro", "alerta_seg", 10), 30);
  EXPECT_EQ(ini.ReadInteger("missing", "k", 4), 4);
  // The 1017-byte value is under the 2047 cut and comes back whole.
  EXPECT_EQ(ini.ReadString("big", "filler", "").size(), 1017u);
  // (Writes into large files are covered by the kill test; a 100 MB fsync only costs time.)
}

// One absurd line (100 MB without a line end) is kept only to a bounded length: the keys around
// it read as usual, the first write leaves the file small, and nothing else of the file is lost.
TEST(TIniFile, AbsurdlyLongLineIsReadCutAndWrittenBackCut) {
  TempDir dir;
  const auto path = dir / "long.ini";
  {
    std::ofstream out(path, std::ios::binary);
    // After 'k=' comes 100 MB with no line end, framed by CRLF lines holding real keys.
    out << "[rtmp]\r\nurl_servidor=rtmp://a/live\r\n[lixo]\r\nk=";
    const std::string block(1 << 20, 'x');
    for (int i = 0; i < 100; ++i) out << block;
    out << "\r\n[cronometro]\r\nalerta_seg=7\r\n";
  }
  TIniFile ini(path);
  EXPECT_EQ(ini.ReadString("rtmp", "url_servidor", ""), "rtmp://a/live");
  EXPECT_EQ(ini.ReadInteger("cronometro", "alerta_seg", 10), 7);
  EXPECT_EQ(ini.ReadString("lixo", "k", "").size(), 2047u);
  ini.WriteInteger("cronometro", "alerta_critico_seg", 3);
  // The write rewrites the file from the cut lines, so the 100 MB value shrinks to 2047 bytes and
  // the whole file falls below 64 KB.
  EXPECT_LT(std::filesystem::file_size(path), 64u * 1024);
  EXPECT_EQ(ini.ReadString("rtmp", "url_servidor", ""), "rtmp://a/live");
  EXPECT_EQ(ini.ReadInteger("cronometro", "alerta_seg", 10), 7);
  EXPECT_EQ(ini.ReadInteger("cronometro", "alerta_critico_seg", 5), 3);
  EXPECT_EQ(ini.ReadString("lixo", "k", "").size(), 2047u);
}

TEST(AtomicFile, LinesCutKeepsLineEndsAndShortLines) {
  TempDir dir;
  WriteFileBytes(dir / "f", "abcdef\r\nxy\n\nlonglonglong");
  // The '\r' counts as part of the line: at a limit of 4, 'abcdef\r\n' becomes 'abcd\n', while at
  // 100 it comes back unchanged.
  EXPECT_EQ(ReadFileLinesCut(dir / "f", 4), "abcd\nxy\n\nlong");
  EXPECT_EQ(ReadFileLinesCut(dir / "f", 100), "abcdef\r\nxy\n\nlonglonglong");
  // A missing file throws instead of reading as empty.
  EXPECT_THROW(ReadFileLinesCut(dir / "missing", 4), std::system_error);
}

// Leftovers of killed saves go at the next start; a writer that still runs keeps its file, and
// files of other names are left alone.
TEST(AtomicFile, StaleTempFilesOfKilledSavesAreRemoved) {
  TempDir dir;
  // Forks a child that exits at once and reaps it, which gives a pid that no longer runs.
  const pid_t dead = [] {
    const pid_t child = ::fork();
    if (child == 0) ::_exit(0);
    ::waitpid(child, nullptr, 0);
    return child;
  }();
  // Temporary names follow the pattern '.<target>.tmp-<pid>-<n>'; the stale one carries the dead
  // pid and the live one this process's pid.
  const std::string stale = ".vexto.ini.tmp-" + std::to_string(dead) + "-0";
  const std::string live = ".vexto.ini.tmp-" + std::to_string(::getpid()) + "-3";
  for (const std::string& name :
       {stale, live, std::string(".vexto.vxt.tmp-1-0"), std::string("vexto.ini")}) {
    WriteFileBytes(dir / name, "x");
  }
  // Returns the paths it removed.
  const auto removed = RemoveStaleTempFiles(dir / "vexto.ini");
  ASSERT_EQ(removed.size(), 1u);
  EXPECT_EQ(removed[0].filename(), stale);
  EXPECT_FALSE(std::filesystem::exists(dir / stale));
  EXPECT_TRUE(std::filesystem::exists(dir / live));
  EXPECT_TRUE(std::filesystem::exists(dir / ".vexto.vxt.tmp-1-0"));
  EXPECT_TRUE(std::filesystem::exists(dir / "vexto.ini"));
}

// A writer killed at any moment leaves the previous settings file whole.
TEST(TIniFile, KilledWriterNeverDamagesTheFile) {
  TempDir dir;
  const auto path = dir / "vexto.ini";
  // A large file makes each write take a while, so kills land inside writes.
  std::string base = "[big]\n";
  for (int i = 0; i < 8 * 1024; ++i)
    base += "k" + std::to_string(i) + "=" + std::string(1000, 'x') + "\n";
  base += "[rtmp]\ncounter=0\n[end]\nlast=1\n";
  WriteFileBytes(path, base);
  std::mt19937 rng(42);
  int last_seen = 0;
  for (int round = 0; round < 8; ++round) {
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    // The child writes an ever-rising counter forever and ends only by SIGKILL.
    if (pid == 0) {
      TIniFile ini(path);
      for (int i = 1;; ++i) ini.WriteInteger("rtmp", "counter", last_seen * 1000 + i);
    }
    // Even rounds kill inside a write, odd rounds at any moment.
    const int strays = StrayTempFiles(dir.path(), "vexto.ini");
    if (round % 2 == 0) {
      WaitUntilInsideAWrite(dir.path(), "vexto.ini", strays, rng);
    } else {
      std::this_thread::sleep_for(std::chrono::milliseconds(rng() % 1500));
    }
    kill(pid, SIGKILL);
    int status = 0;
    waitpid(pid, &status, 0);
    // The child must have died from the signal, not exited on its own.
    ASSERT_TRUE(WIFSIGNALED(status));
    TIniFile ini(path);
    // The last key, a value deep in the file and a counter no lower than the one written last
    // round show the file is a complete old or new version, never a truncated one.
    EXPECT_EQ(ini.ReadInteger("end", "last", 0), 1) << "round " << round;
    EXPECT_EQ(ini.ReadString("big", "k8191", "").size(), 1000u);
    const int counter = ini.ReadInteger("rtmp", "counter", -1);
    EXPECT_GE(counter, last_seen * 1000) << "round " << round;
    EXPECT_EQ(std::filesystem::file_size(path) >= base.size(), true);
    last_seen = round + 1;
    // Raises the floor, so the next round's counter must be at least (round + 1) × 1000.
    ini.WriteInteger("rtmp", "counter", last_seen * 1000);
  }
  // Temporaries left by killed writes are not cleaned up here, so this count shows how many kills
  // landed inside a write.
  std::cout << "kills inside a write: " << StrayTempFiles(dir.path(), "vexto.ini") << "\n";
}

}  // namespace
}  // namespace vexto
