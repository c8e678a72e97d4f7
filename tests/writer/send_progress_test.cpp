// The stall rule on readings of a connection, as Linux gave them for a server reading and for
// one frozen with SIGSTOP (its kernel still acknowledging into a closing window), and the ports
// the outputs' URLs connect to.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <optional>

#include "engine/media/writer/send_progress.h"

namespace vexto::media {
namespace {

using namespace std::chrono_literals;
using Clock = SendProgress::Clock;

// 20 kB a second acknowledged while the server reads; its window as the kernel announced it.
constexpr double kRate = 20000;

struct Trace {
  const char* what;
  std::function<TcpReading(double seconds)> reading;
  std::optional<double> stalled_at;  // seconds after the start; nullopt: never within 20 s
};

TcpReading Reading(double acked, double window, bool pending = true) {
  return {static_cast<uint64_t>(acked), static_cast<uint32_t>(std::max(0.0, window)), pending};
}

// Frozen at 3 s: the window first grows a little (the kernel's own accounting), then closes by
// 2 kB every half second while the acknowledged bytes go on; at 0 it stays shut.
TcpReading Frozen(double t) {
  if (t < 3.0) return Reading(kRate * t, 65536);
  if (t < 3.5) return Reading(kRate * t, 73728);
  const double window = 73728 - 4096 * std::floor((t - 3.5) / 0.5 + 1) / 2;
  if (window > 0) return Reading(kRate * t, window);
  return Reading(kRate * (3.5 + (73728 / 4096.0)), 0);  // shut: nothing acknowledged any more
}

TEST(SendProgress, ReadingsOfServersThatReadAndOfOnesThatStopped) {
  const Trace traces[] = {
      {"reading, its window steady", [](double t) { return Reading(kRate * t, 65536); },
       std::nullopt},
      {"reading, its window dipping when a burst arrives",
       [](double t) {
         return Reading(kRate * t, static_cast<int>(t * 10) % 3 == 0 ? 40000 : 65536);
       },
       std::nullopt},
      {"reading, its window lower for good after one drop",
       [](double t) { return Reading(kRate * t, t < 2.0 ? 65536 : 50000); }, std::nullopt},
      {"nothing to send", [](double) { return Reading(1000, 65536, false); }, std::nullopt},
      {"frozen: window closing, then shut", &Frozen, 3.5 + 5.0},
      {"frozen at once: window shut, data waiting",
       [](double t) { return t < 1.0 ? Reading(kRate * t, 65536) : Reading(kRate, 0); }, 1.0 + 5.0},
      {"frozen, then reading again before 5 s",
       [](double t) { return t < 6.0 ? Frozen(t) : Reading(kRate * t, 65536 + 4096); },
       std::nullopt},
  };
  for (const Trace& trace : traces) {
    SCOPED_TRACE(trace.what);
    SendProgress progress;
    const Clock::time_point start{};
    progress.Start(start);
    std::optional<double> stalled_at;
    for (double t = 0.0; t <= 20.0; t += 0.1) {
      const auto now =
          start + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(t));
      progress.Observe(trace.reading(t), now);
      if (!stalled_at && progress.Stalled(now)) stalled_at = t;
    }
    if (!trace.stalled_at) {
      EXPECT_FALSE(stalled_at) << "stalled at " << *stalled_at << " s";
      continue;
    }
    ASSERT_TRUE(stalled_at);
    EXPECT_NEAR(*stalled_at, *trace.stalled_at, 0.25);
    // The outage counts from the last moment the server took data.
    const double last = std::chrono::duration<double>(progress.LastProgress() - start).count();
    EXPECT_NEAR(last, *trace.stalled_at - 5.0, 0.25);
  }
}

TEST(SendProgress, WithoutAConnectionToReadAWriteThatBlocksIsTheStall) {
  SendProgress progress;
  const Clock::time_point start{};
  progress.Start(start);
  progress.NoteWriteDone(start + 2s);
  EXPECT_FALSE(progress.Stalled(start + 6900ms));
  EXPECT_TRUE(progress.Stalled(start + 7s));
}

TEST(SendProgress, TheTcpPortOfEachKindOfUrl) {
  EXPECT_EQ(TcpPortOf("rtmp://a.example/live/key"), 1935);
  EXPECT_EQ(TcpPortOf("RTMP://a.example:1936/live/key"), 1936);
  EXPECT_EQ(TcpPortOf("rtmps://a.example/app/key"), 443);
  EXPECT_EQ(TcpPortOf("rtmp://user:pw@[::1]:2000/live"), 2000);
  EXPECT_EQ(TcpPortOf("srt://h.example:9000"), std::nullopt);
  EXPECT_EQ(TcpPortOf("udp://127.0.0.1:5000"), std::nullopt);
  EXPECT_EQ(TcpPortOf("/tmp/show.mkv"), std::nullopt);
}

}  // namespace
}  // namespace vexto::media
