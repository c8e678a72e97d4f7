// The file reader keeps the program's time: a file whose pictures cannot all be decoded in time
// (made so on purpose with the reader's test hook, whatever the machine) loses pictures, never
// time or sound; and what the event log says about files that do not play as they should.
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

// One pull of a puller that keeps the program's clock.
struct Aired {
  int64_t index = -1;
  int picture = -1;  // the counter clip's source frame number
  int peak = 0;
  bool last = false;
};

// Plays the open reader as the console does: the first frame at once (the cue), Play a second
// later, then one pull a program frame on absolute deadlines (the frame pump) to the end flag.
// With `stall_at` >= 0 the puller stops before that pull for ten frames' time, then catches up
// with ten pulls at once on its deadlines, as a pump after a late pass.
std::vector<Aired> PlayLikeThePump(media::IMFReader& reader, int max_pulls, int stall_at = -1) {
  std::vector<Aired> aired;
  IMFFramePtr f = PullWaiting(reader, -1);
  std::this_thread::sleep_for(1s);
  const auto period =
      std::chrono::nanoseconds(1'000'000'000LL * media::kProgramRateDen / media::kProgramRateNum);
  auto deadline = std::chrono::steady_clock::now();
  for (int i = 0; i < max_pulls && f; ++i) {
    aired.push_back({IndexOf(f), CounterOf(f->Video()), Peak(f->Audio()), IsLast(f)});
    if (IsLast(f)) break;
    deadline += period;
    if (i == stall_at) std::this_thread::sleep_until(deadline + 10 * period);
    std::this_thread::sleep_until(deadline);
    f = Pull(reader, -1);
  }
  return aired;
}

// A 3 s counter clip with its tone, a key frame every half second and B-frames, copied under a
// name of its own (the log speaks of a file once).
fs::path SlowClipCopy(const TempDir& dir, const std::string& name) {
  const fs::path clip = CounterClip(".mp4", "30000/1001", 3.0, "libx264", "aac",
                                    {"-g", "15", "-bf", "2", "-pix_fmt", "yuv420p"});
  const fs::path copy = dir / name;
  fs::copy_file(clip, copy);
  return copy;
}

struct SlowCase {
  const char* name;
  std::chrono::milliseconds delay;  // the test hook's cost per decoded picture
  bool behind;                      // the machine cannot decode it in real time
  int stall_at = -1;                // the puller's late pass (PlayLikeThePump)
};

void PrintTo(const SlowCase& c, std::ostream* os) {
  *os << c.name;
}

class ReaderKeepsTime : public ::testing::TestWithParam<SlowCase> {};

// A picture costing three program frames to decode: the item still lasts its length, every one of
// its frames carries its sound, pictures are dropped (and said so, once), also when the puller
// catches up after a late pass; at the real speed every picture airs and the log says nothing.
TEST_P(ReaderKeepsTime, ItemLastsItsLengthWithItsSoundWhole) {
  const SlowCase& c = GetParam();
  TempDir dir;
  const std::string name = std::string("lenta_") + c.name + ".mp4";
  const fs::path clip = SlowClipCopy(dir, name);
  EngineLogLines log;
  media::SetPictureDelayForTests(name, c.delay);
  auto reader = NewReader();
  reader->OpenMediaFile(clip.string(), 0);
  media::SetPictureDelayForTests("", 0ms);
  double duration = 0.0;
  reader->QueryMediaDuration(duration);
  const int64_t length = media::LastProgramFrameFor(duration) + 1;

  const std::vector<Aired> aired = PlayLikeThePump(*reader, 400, c.stall_at);
  ASSERT_FALSE(aired.empty());
  ASSERT_TRUE(aired.back().last) << "the end flag never came";
  // On the wire: one frame a pull from the first to the flagged last, within two frames of the
  // item's own length, in order.
  const auto on_wire = static_cast<int64_t>(aired.size());
  EXPECT_NEAR(static_cast<double>(on_wire), static_cast<double>(length), 2.0);
  int repeats = 0, silent = 0;
  std::string where;  // the frames repeated, for the failure's message
  std::set<int> pictures;
  int previous_picture = -1;
  for (size_t i = 0; i < aired.size(); ++i) {
    const Aired& a = aired[i];
    if (i > 0 && a.index == aired[i - 1].index) {
      ++repeats;
      where += " " + std::to_string(a.index) + "(picture " + std::to_string(a.picture) + ")";
    }
    if (a.peak < 1000) ++silent;
    EXPECT_GE(a.picture, previous_picture) << "pictures never go back (pull " << i << ")";
    previous_picture = std::max(previous_picture, a.picture);
    pictures.insert(a.picture);
  }
  EXPECT_LE(repeats, 2) << "frames repeated:" << where;
  EXPECT_EQ(silent, 0) << "the sound is whole";

  const std::vector<std::string> lines = log.Naming("Mídia não decodificada em tempo real");
  if (!c.behind) {
    EXPECT_EQ(pictures.size(), 90u) << "every picture airs";
    EXPECT_TRUE(lines.empty());
    return;
  }
  const auto shown = static_cast<int>(pictures.size());
  EXPECT_LT(shown, 60) << "pictures were dropped";
  EXPECT_GE(shown, 2) << "the key frames there was time for were decoded";
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find(clip.string()), std::string::npos) << lines[0];
  // "(<dropped> de <read> imagens descartadas; a imagem ficou até <s> s atrás do som)"
  std::smatch m;
  ASSERT_TRUE(std::regex_search(lines[0], m, std::regex(R"(\((\d+) de (\d+) imagens descartadas)")))
      << lines[0];
  const int dropped = std::stoi(m[1]);
  EXPECT_EQ(std::stoi(m[2]), 90) << "every picture of the file was read";
  EXPECT_GT(dropped, 0);
  EXPECT_LE(dropped, 90 - shown) << "no picture that aired is counted as dropped";
  // Closing the reader does not say it again.
  reader->CloseMediaFile();
  EXPECT_EQ(log.Naming("Mídia não decodificada em tempo real").size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(Speeds, ReaderKeepsTime,
                         ::testing::Values(SlowCase{"real_speed", 0ms, false},
                                           SlowCase{"three_frames_a_picture", 100ms, true},
                                           SlowCase{"a_late_pass_on_the_way", 100ms, true, 30}),
                         [](const ::testing::TestParamInfo<SlowCase>& p) { return p.param.name; });

// A puller that pulls again at once while the decoder is behind (as tests and the throughput
// benchmark do) keeps no clock: it gets every picture, later.
TEST(ReaderKeepsTime, APullerWithoutAClockGetsEveryPicture) {
  TempDir dir;
  const fs::path clip = SlowClipCopy(dir, "sem_relogio.mp4");
  media::SetPictureDelayForTests("sem_relogio", 40ms);
  auto reader = NewReader();
  reader->OpenMediaFile(clip.string(), 0);
  media::SetPictureDelayForTests("", 0ms);
  int64_t previous = -1;
  std::set<int> pictures;
  const auto give_up = std::chrono::steady_clock::now() + 60s;
  while (std::chrono::steady_clock::now() < give_up) {
    IMFFramePtr f = previous < 0 ? PullWaiting(*reader, -1) : Pull(*reader, -1);
    ASSERT_TRUE(f);
    if (IndexOf(f) != previous) {
      ASSERT_EQ(IndexOf(f), previous + 1);
      previous = IndexOf(f);
      pictures.insert(CounterOf(f->Video()));
    }
    if (IsLast(f)) break;
    std::this_thread::sleep_for(1ms);
  }
  EXPECT_EQ(pictures.size(), 90u);
}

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

struct WarningCase {
  const char* name;
  const char* size;
  const char* rate;
  const char* says;  // what QueryOpenWarning starts with ("" for nothing)
};

void PrintTo(const WarningCase& c, std::ostream* os) {
  *os << c.name;
}

class ReaderWarning : public ::testing::TestWithParam<WarningCase> {};

// Pictures larger, or coming faster, than the console decodes in real time are told of before
// the file airs.
TEST_P(ReaderWarning, TellsOfPicturesTooLargeOrTooFast) {
  const WarningCase& c = GetParam();
  TempDir dir;
  const fs::path clip = dir / (std::string(c.name) + ".mp4");
  ASSERT_TRUE(Ffmpeg({"-f", "lavfi", "-i", std::string("color=c=gray:s=") + c.size + ":r=" + c.rate,
                      "-frames:v", "3", "-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt",
                      "yuv420p", clip.string()}));
  auto reader = NewReader();
  reader->OpenMediaFile(clip.string(), 0);
  EXPECT_EQ(reader->QueryOpenFailure(), "");
  const std::string warning = reader->QueryOpenWarning();
  EXPECT_EQ(warning.substr(0, std::string(c.says).size()), c.says) << warning;
  if (*c.says == '\0') {
    EXPECT_EQ(warning, "");
  } else {
    EXPECT_NE(warning.find("imagens serão descartadas para manter o tempo"), std::string::npos);
  }
  reader->CloseMediaFile();
  EXPECT_EQ(reader->QueryOpenWarning(), "");
}

INSTANTIATE_TEST_SUITE_P(
    Pictures, ReaderWarning,
    ::testing::Values(WarningCase{"hd_2997", "1920x1080", "30000/1001", ""},
                      WarningCase{"hd_5994", "1920x1080", "60000/1001", ""},
                      WarningCase{"hd_120", "1920x1080", "120", "1920x1080 a 120,00 quadros/s"},
                      WarningCase{"uhd_2997", "3840x2160", "30000/1001", "3840x2160 a 29,97"},
                      WarningCase{"uhd_5", "3840x2160", "5", ""},
                      WarningCase{"8k_2997", "7680x4320", "30000/1001", "7680x4320 a 29,97"},
                      WarningCase{"8k_1", "7680x4320", "1", "7680x4320 a 1,00"}),
    [](const ::testing::TestParamInfo<WarningCase>& p) { return p.param.name; });

}  // namespace
}  // namespace vexto::test
