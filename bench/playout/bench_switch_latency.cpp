// Source switch latency: from swLive / swPlaylist to the first program frame of the new
// source, with the real-time pump playing a looping item and the camera test source.
// Env: VEXTO_BENCH_SWITCHES (default 200). Reference: one program frame period (33.37 ms).
#include <QCoreApplication>

#include <cstdio>
#include <random>
#include <thread>

#include "bench/playout/bench_support.h"

using namespace vexto;
using namespace vexto::bench;

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  const int switches = static_cast<int>(EnvDouble("VEXTO_BENCH_SWITCHES", 200));
  test::TempDir dir;
  const std::string clip = (dir / "item.mp4").string();
  MakeClip(clip, "color=c=red:s=320x240:r=30000/1001", 4.0);

  BenchRig rig({clip});
  rig.rt->SetItemLoop(0, true);
  // Program pushes: which source each came from (the item is 320 wide, the camera is not).
  std::atomic<int64_t> switch_ns{0};
  std::atomic<int> want{-1};  // 1 playlist, 0 camera
  std::atomic<int64_t> seen_ns{0};
  rig.program->hook = [&](const media::IMFFramePtr& f) {
    const int source = f && f->Width() == 320 ? 1 : 0;
    if (want.load() == source && seen_ns.load() == 0) seen_ns.store(MonotonicNowNs());
  };
  rig.rt->StartPump();
  rig.CueAndPlay(0);
  RunFor(0.5);

  std::mt19937 rng(7);
  std::vector<double> ms;
  for (int i = 0; i < switches; ++i) {
    RunFor(0.05 + static_cast<double>(rng() % 100) / 1000.0);
    const bool to_playlist = rig.rt->Source() == eInput::eLive;
    seen_ns.store(0);
    want.store(to_playlist ? 1 : 0);
    switch_ns.store(MonotonicNowNs());
    if (to_playlist) {
      rig.rt->swPlaylist();
    } else {
      rig.rt->swLive();
    }
    while (seen_ns.load() == 0) std::this_thread::sleep_for(std::chrono::microseconds(200));
    ms.push_back(static_cast<double>(seen_ns.load() - switch_ns.load()) / 1e6);
    want.store(-1);
  }
  std::printf("\nsource switch latency over %d switches (pump at 29.97, item + camera)\n",
              switches);
  std::printf("  reference: one program frame = 33.37 ms; target p99 < 34 ms\n");
  std::printf("  p50 %.2f ms, p90 %.2f ms, p99 %.2f ms, max %.2f ms\n", Percentile(ms, 50),
              Percentile(ms, 90), Percentile(ms, 99), Percentile(ms, 100));
  const PumpStats stats = rig.rt->Pump()->Stats();
  std::printf("  pump: %lld passes, %lld late, %lld ticks dropped (a late pass delays a switch)\n",
              static_cast<long long>(stats.passes), static_cast<long long>(stats.late_passes),
              static_cast<long long>(stats.dropped_ticks));
  return 0;
}
