// The console's start-up and the recordings a killed console left: a recording child killed with
// SIGKILL mid-show leaves a file that plays but has no duration and no cues; the next console's
// start-up finishes it in the background (remuxed, every packet kept) and says so in the log.
#include <signal.h>

#include <gtest/gtest.h>

#include <QTest>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "engine/media/writer/recording_finish.h"
#include "tests/console/console_rig.h"
#include "tests/support/child_process.h"
#include "tests/support/file_helpers.h"
#include "tests/support/test_support.h"

namespace vexto {
namespace {

using test::ConsoleRig;
using test::RigOptions;

// Reads one EBML variable-length number: an element's ID (marker bits kept) or its size
// (marker bit removed; nullopt for "unknown").
std::optional<uint64_t> ReadVint(std::istream& in, bool id) {
  const int first = in.get();
  if (first == EOF || first == 0) return std::nullopt;
  int length = 1;
  while (length <= 8 && !(first & (0x80 >> (length - 1)))) ++length;
  uint64_t value = id ? static_cast<uint64_t>(first)
                      : static_cast<uint64_t>(first & ((0x80 >> (length - 1)) - 1));
  bool all_ones = value == static_cast<uint64_t>((0x80 >> (length - 1)) - 1);
  for (int i = 1; i < length; ++i) {
    const int next = in.get();
    if (next == EOF) return std::nullopt;
    value = (value << 8) | static_cast<uint64_t>(next);
    all_ones = all_ones && next == 0xFF;
  }
  if (!id && all_ones) return std::nullopt;
  return value;
}

// Whether a Matroska file's segment holds a Cues element, read from its top-level elements (a
// file finished by its muxer has one after its clusters; a killed one ends inside a cluster).
bool HasCues(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  const auto header = ReadVint(in, true);
  const auto header_size = ReadVint(in, false);
  if (header != 0x1A45DFA3 || !header_size) return false;
  in.seekg(static_cast<std::streamoff>(*header_size), std::ios::cur);
  if (ReadVint(in, true) != 0x18538067) return false;
  (void)ReadVint(in, false);  // the segment's size, unknown in a killed file
  while (in) {
    const auto element = ReadVint(in, true);
    const auto size = ReadVint(in, false);
    if (!element) return false;
    if (*element == 0x1C53BB6B) return true;
    if (!size) return false;  // a cluster left open
    in.seekg(static_cast<std::streamoff>(*size), std::ios::cur);
  }
  return false;
}

int CountedVideoPackets(const std::filesystem::path& file) {
  const test::CommandResult r = test::RunCommand(
      {"ffprobe", "-v", "error", "-select_streams", "v:0", "-count_packets", "-show_entries",
       "stream=nb_read_packets", "-of", "csv=p=0", file.string()});
  return std::atoi(r.output.c_str());
}

TEST(ConsoleStart, ARecordingLeftByAKilledConsoleIsFinishedInTheBackground) {
  test::TempDir recordings;
  const auto file = recordings / "2026-12-10_21-05-33.mkv";
  {
    test::ChildProcess child({RECORD_CHILD, file.string()}, recordings / "child.log");
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
          return test::ReadFileBytes(recordings / "child.log").find("pushed 150\n") !=
                 std::string::npos;
        },
        30000));
    kill(child.pid(), SIGKILL);
    ASSERT_TRUE(child.Wait(std::chrono::seconds(5)));
  }
  std::filesystem::remove(recordings / "child.log");
  // As the kill left it: it plays, but has no duration and no cues, and its marker is there.
  EXPECT_EQ(test::ProbeEntry(file, "v:0", "format=duration"), "N/A");
  EXPECT_FALSE(HasCues(file));
  EXPECT_TRUE(std::filesystem::exists(media::RecordingMarkerPath(file)));
  const int packets = CountedVideoPackets(file);
  ASSERT_GT(packets, 100);

  RigOptions options;
  options.ini = "[gravacao]\r\npasta=" + recordings.path().string() + "\r\n";
  ConsoleRig rig(options);
  // (The event log is Windows-1252: the line is found by its plain-letter parts.)
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        for (const std::string& line : rig.LogLines()) {
          if (line.find("interrompida conclu") != std::string::npos &&
              line.find(": " + file.string() + " (") != std::string::npos) {
            return true;
          }
        }
        return false;
      },
      30000))
      << "not finished; log: " << [&] {
           std::string all;
           for (const std::string& line : rig.LogLines()) all += line + "\n";
           return all;
         }();
  const double duration = std::atof(test::ProbeEntry(file, "v:0", "format=duration").c_str());
  EXPECT_NEAR(duration, packets * 1001.0 / 30000, 0.2);
  EXPECT_TRUE(HasCues(file));
  EXPECT_EQ(CountedVideoPackets(file), packets);  // every packet kept
  EXPECT_FALSE(std::filesystem::exists(media::RecordingMarkerPath(file)));
  // Nothing else is left in the folder: no marker, no copy.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(recordings.path()),
                          std::filesystem::directory_iterator()),
            1);
  const test::CommandResult decode = test::RunCommand(
      {"ffmpeg", "-nostdin", "-v", "error", "-i", file.string(), "-f", "null", "-"});
  EXPECT_EQ(decode.exit_code, 0) << decode.output;
}

}  // namespace
}  // namespace vexto
