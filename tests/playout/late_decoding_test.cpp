// Files the console cannot decode in real time, on the program: the item keeps its time and its
// sound (the reader drops pictures instead), the log says so once, and a file whose pictures are
// too large or come too fast is warned of before it airs.
#include <algorithm>
#include <filesystem>
#include <mutex>

#include <gtest/gtest.h>

#include "engine/media/core/thread_guard.h"
#include "engine/media/reader/file_reader.h"
#include "tests/playout/playback_fixture.h"
#include "tests/support/file_helpers.h"

namespace vexto::test {
namespace {

using namespace std::chrono_literals;

// The engine's log lines while it lives, and the reader's picture delay undone at the end.
class EngineLines {
 public:
  EngineLines() {
    media::SetEngineLogHook([this](const std::string& line) {
      std::lock_guard lock(mutex_);
      lines_.push_back(line);
    });
  }
  ~EngineLines() {
    media::SetEngineLogHook({});
    media::SetPictureDelayForTests("", 0ms);
  }
  int Count(const std::string& text) const {
    std::lock_guard lock(mutex_);
    return static_cast<int>(std::count_if(lines_.begin(), lines_.end(), [&](const auto& line) {
      return line.find(text) != std::string::npos;
    }));
  }

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> lines_;
};

void PlayFromTheFirst(Rig& rig) {
  rig.Cue(0);
  rig.rt->swPlaylist();
  rig.rt->StartPump(std::make_unique<FastClock>(2));
  rig.rt->TogglePlay();
}

// The green clip under another name, each of its pictures costing the decode thread 100 ms (six
// program frames at this clock), between red and blue: on the program it lasts its 60 frames,
// every one with its sound, and blue follows without a gap.
TEST(LateDecoding, AnItemDecodedTooSlowlyKeepsItsTimeAndItsSound) {
  const Clips& c = TestClips();
  TempDir dir;
  const std::string slow = (dir / "lenta_verde.mp4").string();
  std::filesystem::copy_file(c.green, slow);
  EngineLines engine;
  media::SetPictureDelayForTests("lenta_verde", 100ms);
  Rig rig;
  rig.AddItems({c.red, slow, c.blue});
  PlayFromTheFirst(rig);
  ASSERT_TRUE(RunUntil([&] { return rig.rt->OnAirIndex() == -1; }, 60000ms * SlowFactor()));

  const std::vector<PushRecord> program = rig.program_monitor->Records();
  size_t first = program.size(), last = program.size();
  for (size_t i = 0; i < program.size(); ++i) {
    if (ClipOf(program[i]) != 1) continue;
    if (first == program.size()) first = i;
    if (program[i].flags & media::eMFF_EndOfMedia) {
      last = i;
      break;
    }
  }
  ASSERT_LT(last, program.size()) << "the slow item never ended on the program";
  int repeated = 0, silent = 0;
  for (size_t i = first; i <= last; ++i) {
    if (i > first && FrameIndex(program[i]) == FrameIndex(program[i - 1])) ++repeated;
    if (program[i].peak < 1000) ++silent;
  }
  EXPECT_NEAR(static_cast<double>(last - first + 1), 60.0, 2.0) << "its time on the program";
  EXPECT_LE(repeated, 2);
  EXPECT_EQ(silent, 0) << "its sound is whole";
  const Gap g = MeasureGap(program, 1, 2);
  ASSERT_TRUE(g.found);
  EXPECT_EQ(g.lost, 0);
  EXPECT_LE(g.repeated, 1);
  EXPECT_EQ(engine.Count("Mídia não decodificada em tempo real nesta máquina: " + slow), 1);
  EXPECT_EQ(engine.Count(c.red), 0);
  EXPECT_EQ(engine.Count(c.blue), 0);
}

// 1080p at 120 pictures a second is more than the console decodes beside its other work: the
// log says so once, while the item before it is still on air.
TEST(LateDecoding, AFileTooFastForTheConsoleIsWarnedOfOnceBeforeItAirs) {
  const Clips& c = TestClips();
  TempDir dir;
  const std::string fast = (dir / "rapido.mp4").string();
  ASSERT_TRUE(MakeColorClip(fast, "yellow", 1.0, "1920x1080", "120",
                            {"-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p"}));
  EngineLines engine;
  Rig rig;
  rig.AddItems({c.red, fast, c.blue});
  const std::string warning = "Mídia acima do que o console decodifica em tempo real: " + fast +
                              " (1920x1080 a 120,00 quadros/s; imagens serão descartadas";
  auto warned = [&] {
    const std::vector<std::string> log = rig.Log();
    return static_cast<int>(std::count_if(log.begin(), log.end(), [&](const std::string& line) {
      return line.rfind(warning, 0) == 0;
    }));
  };
  PlayFromTheFirst(rig);
  int on_air_when_warned = -2;
  ASSERT_TRUE(RunUntil(
      [&] {
        if (warned() == 0) return false;
        on_air_when_warned = rig.rt->OnAirIndex();
        return true;
      },
      10000ms * SlowFactor()));
  EXPECT_EQ(on_air_when_warned, 0) << "said while the item before it plays";
  ASSERT_TRUE(RunUntil([&] { return rig.rt->OnAirIndex() == -1; }, 30000ms * SlowFactor()));
  EXPECT_EQ(warned(), 1);
  EXPECT_EQ(LinesNaming(rig.Log(), c.red), 0);
  EXPECT_EQ(LinesNaming(rig.Log(), c.blue), 0);
}

}  // namespace
}  // namespace vexto::test
