/*
 * Checks the resume path for playout. FormatStateFile and ParseStateFile turn a PlayoutStateRecord
 * into text ending in a check line and back again, and anything that fails to parse counts as
 * torn. DecideRestore takes the file found at start, the current playlist and the streaming
 * setting and produces a RestorePlan. RestoreLogLine rewrites that plan's log line from what
 * actually happened. TLatestFileWriter writes posted records in the background and keeps only the
 * newest; WriteFinal writes last and ends it, and a lasting write error reaches the callback once.
 */
#include "core/restore_state.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <system_error>
#include <thread>

#include "core/atomic_file.h"
#include "tests/support/test_support.h"

namespace vexto {
namespace {

// A record taken mid-play on the second row, 12.345 s in; the path holds a space and '#' so it
// must survive the round trip unchanged.
PlayoutStateRecord Playing() {
  PlayoutStateRecord r;
  r.index = 1;
  r.path = "/srv/clips/dois #2.mp4";
  r.position_s = 12.345;
  r.status = "Reproduzindo";
  r.program_on_playlist = true;
  r.streaming = true;
  return r;
}

TEST(StateFile, RecordsRoundTrip) {
  PlayoutStateRecord idle;
  idle.clean = true;
  for (const PlayoutStateRecord& r : {Playing(), idle}) {
    // Comparing with == makes every field count toward the round trip.
    const auto back = ParseStateFile(FormatStateFile(r));
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(*back, r);
  }
}

TEST(StateFile, DamagedBytesReadAsTorn) {
  const std::string good = FormatStateFile(Playing());
  const size_t pos = good.find("12.345");
  std::string flipped = good;
  flipped[pos] = '9';  // one digit changed: the check no longer matches
  // The body up to, but not including, the 'check=' line.
  std::string no_check = good.substr(0, good.find("check="));
  const struct {
    const char* what;
    std::string bytes;
  } cases[] = {
      {"empty", ""},
      {"cut in the middle", good.substr(0, good.size() / 2)},
      {"cut inside the check", good.substr(0, good.size() - 3)},
      {"a digit changed", flipped},
      {"no check line", no_check},
      {"not a state file", "[playlist]\r\nsalvar_playlist=1\r\n"},
  };
  // Each damaged case parses to an empty optional.
  for (const auto& c : cases) EXPECT_FALSE(ParseStateFile(c.bytes).has_value()) << c.what;
}

TEST(StateFile, WellFormedButInvalidValuesReadAsTorn) {
  // Files whose check is right but whose values are not ones this program writes.
  const auto with = [](const std::string& from, const std::string& to) {
    std::string body = FormatStateFile(Playing());
    body = body.substr(0, body.find("check="));
    body.replace(body.find(from), from.size(), to);
    // Re-sign the edited body the way the writer does (FNV-1a).
    uint32_t h = 2166136261u;
    for (const char ch : body) {
      h ^= static_cast<unsigned char>(ch);
      h *= 16777619u;
    }
    char hex[9];
    // Eight lowercase hex digits, the form the parser compares against.
    std::snprintf(hex, sizeof hex, "%08x", h);
    return body + "check=" + hex + "\n";
  };
  EXPECT_TRUE(ParseStateFile(with("index=1", "index=1")).has_value());  // the re-signing works
  for (const auto& [from, to] : std::initializer_list<std::pair<std::string, std::string>>{
           {"index=1", "index=x"},
           {"index=1", "index=-5"},
           {"position=12.345", "position=-1"},
           {"position=12.345", "position=nan"},
           {"source=playlist", "source=tv"},
           {"streaming=1", "streaming=yes"},
           {"clean=0\n", ""}}) {
    // Rejected cases: a non-numeric or negative index, a negative or NaN position, an unknown
    // source, a flag spelled 'yes', and a record with no clean line.
    EXPECT_FALSE(ParseStateFile(with(from, to)).has_value()) << from << " -> " << to;
  }
}

TEST(RestoreDecision, CasesOfTheFileFoundAtStart) {
  const std::vector<std::string> list = {"/srv/clips/um.mp4", "/srv/clips/dois #2.mp4"};
  const std::string playing = FormatStateFile(Playing());
  PlayoutStateRecord clean = Playing();
  clean.clean = true;
  // Without a path the record had nothing on air, but it still holds the playlist source and the
  // streaming flag.
  PlayoutStateRecord idle;
  idle.program_on_playlist = true;
  idle.streaming = true;
  using K = RestorePlan::Kind;
  const struct {
    const char* what;
    std::optional<std::string> file;
    std::vector<std::string> list;
    bool streaming_setting;
    K kind;
    int index;
    bool on_playlist;
    bool restart_streaming;
    const char* log;
  } cases[] = {
      {"no file", std::nullopt, list, false, K::kNothingMissing, -1, false, false,
       "Retomada: nenhum arquivo de estado, nada restaurado"},
      {"torn", playing.substr(0, 40), list, false, K::kNothingTorn, -1, false, false,
       "Retomada: arquivo de estado danificado, nada restaurado"},
      {"clean close", FormatStateFile(clean), list, true, K::kNothingCleanClose, -1, false, false,
       ""},
      {"same row", playing, list, false, K::kCueItem, 1, true, false,
       "Retomada: \"dois #2.mp4\" (linha 2) preparado em 12.3 s; programa: playlist; "
       "streaming: não religado"},
      {"streaming allowed by the setting", playing, list, true, K::kCueItem, 1, true, true,
       "Retomada: \"dois #2.mp4\" (linha 2) preparado em 12.3 s; programa: playlist; "
       "streaming: religado"},
      {"the item moved to another row",
       playing,
       {list[1], list[0]},
       false,
       K::kCueItem,
       0,
       true,
       false,
       "Retomada: \"dois #2.mp4\" (linha 1) preparado em 12.3 s; programa: playlist; "
       "streaming: não religado"},
      {"the file is no longer in the playlist",
       playing,
       {list[0]},
       true,
       K::kNothingStale,
       -1,
       false,
       false,
       "Retomada: \"dois #2.mp4\" não está mais na playlist, nada restaurado"},
      {"empty playlist",
       playing,
       {},
       true,
       K::kNothingStale,
       -1,
       false,
       false,
       "Retomada: \"dois #2.mp4\" não está mais na playlist, nada restaurado"},
      {"nothing on air: the source only", FormatStateFile(idle), list, true, K::kSourceOnly, -1,
       true, true, "Retomada: nenhum item no ar; programa: playlist; streaming: religado"},
  };
  for (const auto& c : cases) {
    // For 'same row' the file is found at index 1, reported from one as 'linha 2', and 12.345 s is
    // shown to one decimal as 12.3 s. The record had streaming on, but the setting is off, so
    // streaming is not restarted. When the item moves, the plan follows its path to index 0, and a
    // path missing from the playlist gives kNothingStale.
    const RestorePlan plan = DecideRestore(c.file, c.list, c.streaming_setting);
    EXPECT_EQ(plan.kind, c.kind) << c.what;
    EXPECT_EQ(plan.index, c.index) << c.what;
    EXPECT_EQ(plan.program_on_playlist, c.on_playlist) << c.what;
    EXPECT_EQ(plan.restart_streaming, c.restart_streaming) << c.what;
    EXPECT_EQ(plan.log_line, c.log) << c.what;
    // Only a cue plan carries a position to check.
    if (c.kind == K::kCueItem) {
      EXPECT_DOUBLE_EQ(plan.position_s, 12.345) << c.what;
    }
  }
}

TEST(RestoreDecision, TheLogLineTellsWhatHappened) {
  const std::vector<std::string> list = {"/srv/clips/um.mp4", "/srv/clips/dois #2.mp4"};
  const RestorePlan cue = DecideRestore(FormatStateFile(Playing()), list, true);
  PlayoutStateRecord idle;
  idle.program_on_playlist = true;
  idle.streaming = true;
  const RestorePlan source = DecideRestore(FormatStateFile(idle), list, true);
  // From these cases the outcome holds whether the item was prepared, the reason if it was not,
  // and whether streaming came back; the log line is rebuilt from those values.
  const struct {
    const char* what;
    const RestorePlan& plan;
    RestoreOutcome outcome;
    const char* log;
  } cases[] = {
      {"all as planned", cue, {true, "", true}, cue.log_line.c_str()},
      {"no server: the stream stays off",
       cue,
       {true, "", false},
       "Retomada: \"dois #2.mp4\" (linha 2) preparado em 12.3 s; programa: playlist; "
       "streaming: não religado"},
      {"the file no longer opens",
       cue,
       {false, "não é um arquivo de mídia", true},
       "Retomada: \"dois #2.mp4\" (linha 2) não foi preparado (não é um arquivo de mídia); "
       "programa: playlist; streaming: religado"},
      {"the source only",
       source,
       {false, "", false},
       "Retomada: nenhum item no ar; programa: playlist; streaming: não religado"},
  };
  for (const auto& c : cases) EXPECT_EQ(RestoreLogLine(c.plan, c.outcome), c.log) << c.what;
  const RestorePlan stale = DecideRestore(FormatStateFile(Playing()), {list[0]}, false);
  // A plan that restores nothing keeps its own log line whatever the outcome.
  EXPECT_EQ(RestoreLogLine(stale, {}), stale.log_line);
}

TEST(LatestFileWriter, WritesTheNewestRecordAndTheFinalOneLast) {
  test::TempDir dir;
  const auto path = dir / "sub" / "vexto.state";  // the folder is made on the first write
  std::vector<std::string> errors;
  TLatestFileWriter writer(path, [&](const std::string& e) { errors.push_back(e); });
  // 200 records in a burst; the writer may skip some in between, but never the last.
  for (int i = 0; i < 200; ++i) writer.Post("record " + std::to_string(i));
  // The last Post always reaches the file (older ones may be dropped).
  for (int i = 0;
       i < 200 && (!std::filesystem::exists(path) || ReadWholeFile(path) != "record 199"); ++i) {
    // Polls for up to about 2 s for the last record to arrive.
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_EQ(ReadWholeFile(path), "record 199");
  writer.Post("late");
  // WriteFinal has finished by the time it returns: the file already reads 'final', 'late' was
  // superseded, and any Post after it has no effect.
  writer.WriteFinal("final");
  writer.Post("after the end");  // ignored
  EXPECT_EQ(ReadWholeFile(path), "final");
  EXPECT_TRUE(errors.empty());
}

TEST(LatestFileWriter, AFailingFolderIsReportedOnce) {
  test::TempDir dir;
  // A file where the folder should be: every write fails until it is removed.
  std::ofstream(dir / "blocker") << "x";
  std::mutex m;
  std::vector<std::string> errors;
  // The callback may run on a thread other than the test's, so errors is guarded by the mutex.
  TLatestFileWriter writer(dir / "blocker" / "vexto.state", [&](const std::string& e) {
    const std::lock_guard lock(m);
    errors.push_back(e);
  });
  for (int i = 0; i < 5; ++i) {
    writer.Post("x");
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  // Stopping first means no callback can still be running while errors is read.
  writer.Stop();
  const std::lock_guard lock(m);
  // Five failing posts produce a single report.
  ASSERT_EQ(errors.size(), 1u);
  // The system's own text, for the console's sentence around it.
  EXPECT_EQ(errors[0], std::generic_category().message(ENOTDIR));
}

}  // namespace
}  // namespace vexto
