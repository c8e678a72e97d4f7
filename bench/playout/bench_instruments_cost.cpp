// Instruments cost: what the level meters, the loudness measure and the alarm tests add to a
// pass of the pump, next to the same pump's passes without them in the same run (the two are
// interleaved in four rounds so that the machine's drift hits both alike), and the measure alone
// on decoded 1080p frames with stereo sound. Env: VEXTO_BENCH_SECONDS (default 8, all rounds).
#include <QCoreApplication>

#include <cstdio>
#include <numeric>

#include "bench/playout/bench_support.h"
#include "engine/media/core/class_ids.h"
#include "engine/media/core/factory.h"
#include "engine/media/factory/builtin_classes.h"
#include "tests/support/test_support.h"

using namespace vexto;
using namespace vexto::bench;

namespace {

struct PassTimes {
  std::mutex mutex;
  std::vector<double> ms;
};

void OnPass(void* ctx, int64_t, int64_t pass_ns) {
  auto* t = static_cast<PassTimes*>(ctx);
  std::lock_guard l(t->mutex);
  t->ms.push_back(static_cast<double>(pass_ns) / 1e6);
}

double Mean(const std::vector<double>& v) {
  return v.empty() ? 0.0 : std::accumulate(v.begin(), v.end(), 0.0) / static_cast<double>(v.size());
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  const double seconds = EnvDouble("VEXTO_BENCH_SECONDS", 8.0);
  test::TempDir dir;
  const std::string clip = (dir / "hd.mkv").string();
  std::printf("making a %.0f s 1080p29.97 clip with a stereo tone...\n", seconds + 3);
  if (!test::Ffmpeg({"-f", "lavfi", "-i",
                     "testsrc2=s=1920x1080:r=30000/1001:d=" + std::to_string(seconds + 3), "-f",
                     "lavfi", "-i", "sine=f=1000:r=48000:d=" + std::to_string(seconds + 3), "-ac",
                     "2", "-c:v", "libx264", "-preset", "veryfast", "-c:a", "aac", clip})) {
    return 1;
  }
  media::RegisterBuiltInEngineClasses();

  // The measure alone, on 60 decoded frames, over and over.
  std::vector<media::IMFFramePtr> frames;
  {
    auto reader = media::CreateEngineInterface<media::IMFReader>(media::CLSID_MFReader);
    reader->OpenMediaFile(clip, 0);
    media::M_AV_PROPS props{};
    for (int i = 0; frames.size() < 60 && i < 5000; ++i) {
      media::IMFFramePtr f;
      reader->PullFrame(props, i == 0 ? 0.0 : -1.0, -1, -1, f, "");
      if (f && f->AudioSamples() > 0 &&
          (frames.empty() || f->Time().rtStartTime != frames.back()->Time().rtStartTime)) {
        frames.push_back(f);
      } else {
        RunFor(0.002);
      }
    }
  }
  std::vector<double> alone;
  {
    TProgramInstruments in(nullptr);
    for (int i = 0; i < 3000; ++i) {
      const media::IMFFrame* f = frames[static_cast<size_t>(i) % frames.size()].get();
      const int64_t t0 = MonotonicNowNs();
      in.OnPass(f, f, f, true);
      alone.push_back(static_cast<double>(MonotonicNowNs() - t0) / 1e6);
    }
  }

  // The pump playing the item with the instruments on and off, in alternating rounds.
  BenchRig rig({clip});
  rig.rt->swPlaylist();
  rig.rt->StartPump();
  rig.CueAndPlay(0);
  RunFor(0.5);
  PassTimes on, off;
  for (int round = 0; round < 4; ++round) {
    const bool enabled = round % 2 == 0;
    rig.rt->Instruments().SetEnabled(enabled);
    RunFor(0.1);
    rig.rt->Pump()->SetPassObserver(&OnPass, enabled ? &on : &off);
    RunFor(seconds / 4);
    rig.rt->Pump()->SetPassObserver(nullptr, nullptr);
  }
  const PumpStats stats = rig.rt->Pump()->Stats();

  std::printf("\ninstruments cost, 1080p29.97 item with stereo sound (%.0f s)\n", seconds);
  std::printf(
      "  measure alone (levels x3, loudness, black, alarms) on %zu frames: mean %.4f ms, "
      "p99 %.4f ms\n",
      frames.size(), Mean(alone), Percentile(alone, 99));
  std::printf(
      "  pump pass without instruments (reference): mean %.4f ms, p99 %.4f ms, %zu passes\n",
      Mean(off.ms), Percentile(off.ms, 99), off.ms.size());
  std::printf(
      "  pump pass with instruments:                mean %.4f ms, p99 %.4f ms, %zu passes\n",
      Mean(on.ms), Percentile(on.ms, 99), on.ms.size());
  std::printf("  added per pass: %.4f ms (target < 0.1 ms)\n", Mean(on.ms) - Mean(off.ms));
  std::printf("  late passes %lld, pass errors %lld\n", static_cast<long long>(stats.late_passes),
              static_cast<long long>(stats.errors));
  return 0;
}
