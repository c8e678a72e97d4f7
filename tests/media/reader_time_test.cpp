// What the event log says about files that do not play as they should.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <mutex>
#include <regex>
#include <set>
#include <thread>

#include "engine/media/core/thread_guard.h"
#include "engine/media/reader/file_reader.h"
#include "engine/media/reader/program_timeline.h"
#include "tests/media/reader_support.h"
#include "tests/support/file_helpers.h"
#include "tests/support/test_support.h"

namespace vexto::test {
namespace {

using namespace std::chrono_literals;
using media::IMFFramePtr;
namespace fs = std::filesystem;

// The engine's log lines while it lives.
class EngineLogLines {
 public:
  EngineLogLines() {
    media::SetEngineLogHook([this](const std::string& line) {
      std::lock_guard lock(mutex_);
      lines_.push_back(line);
    });
  }
  ~EngineLogLines() { media::SetEngineLogHook({}); }
  std::vector<std::string> Naming(const std::string& text) const {
    std::lock_guard lock(mutex_);
    std::vector<std::string> found;
    for (const std::string& line : lines_) {
      if (line.find(text) != std::string::npos) found.push_back(line);
    }
    return found;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> lines_;
};

// What the log says of a file whose data ends well before its container says: once, with the
// file and how far it got.
TEST(ReaderLog, AFileCutShortSaysSoOnceWithHowFarItGot) {
  TempDir dir;
  const fs::path whole = CounterClip(".mp4", "30000/1001", 4.0, "libx264", "aac",
                                     {"-pix_fmt", "yuv420p", "-movflags", "+faststart"});
  const fs::path cut = dir / "cortado.mp4";
  const std::string bytes = ReadFileBytes(whole);
  WriteFileBytes(cut, bytes.substr(0, bytes.size() / 2));
  EngineLogLines log;
  for (int play = 0; play < 2; ++play) {
    auto reader = NewReader();
    reader->OpenMediaFile(cut.string(), 0);
    int64_t previous = -1;
    for (int i = 0; i < 600; ++i) {
      IMFFramePtr f = i == 0 ? PullWaiting(*reader, -1) : Pull(*reader, -1);
      ASSERT_TRUE(f);
      previous = IndexOf(f);
      if (IsLast(f)) break;
      std::this_thread::sleep_for(2ms);
    }
    EXPECT_LT(previous, 100) << "it ends where its data ends";
  }
  const std::vector<std::string> lines = log.Naming("Mídia termina antes do fim");
  ASSERT_EQ(lines.size(), 1u) << "said once, not at every play";
  EXPECT_NE(lines[0].find(cut.string()), std::string::npos);
  std::smatch m;
  ASSERT_TRUE(
      std::regex_search(lines[0], m, std::regex(R"(lida até (\d+),(\d) s de (\d+),(\d) s)")))
      << lines[0];
  const double got = std::stoi(m[1]) + std::stoi(m[2]) / 10.0;
  const double of = std::stoi(m[3]) + std::stoi(m[4]) / 10.0;
  EXPECT_GT(got, 0.5);
  EXPECT_LT(got, 3.0);
  EXPECT_NEAR(of, 4.0, 0.15);

  // A whole file says nothing.
  auto reader = NewReader();
  reader->OpenMediaFile(whole.string(), 0);
  ASSERT_TRUE(PullWaiting(*reader, 1000.0));
  EXPECT_TRUE(log.Naming(whole.string()).empty());
}

}  // namespace
}  // namespace vexto::test
