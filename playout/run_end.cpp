/*
 * Turns an item's "HH:MM:SS" text into seconds, adds the on-air rest to the durations of the items
 * that follow up to the first one that pauses or loops, and turns now plus that sum into a local
 * clock time.
 */
#include "playout/run_end.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ctime>

namespace vexto {

std::optional<double> DurationSeconds(const std::string& text) {
  unsigned h = 0, m = 0, s = 0;
  char tail = 0;
  // Exactly three fields must be read: a trailing character fills tail and gives 4, so "01:02:03x"
  // is refused, and "1:75:00" fails the minute check; hours have no upper bound.
  if (std::sscanf(text.c_str(), "%u:%u:%u%c", &h, &m, &s, &tail) != 3 || m > 59 || s > 59) {
    return std::nullopt;
  }
  return h * 3600.0 + m * 60.0 + s;
}

std::optional<double> RunRemainingSeconds(const TMediaList& list, int onAirIndex,
                                          double onAirRemainingSeconds,
                                          const std::function<bool(int)>& skipped) {
  if (onAirIndex < 0 || onAirIndex >= list.Count()) return std::nullopt;
  double total = std::max(0.0, onAirRemainingSeconds);
  const TMidia& onAir = list.Items(onAirIndex);
  // An on-air item that loops or pauses ends the run itself, so only its rest counts.
  if (onAir.FLoop || onAir.FPause) return total;
  for (int i = onAirIndex + 1; i < list.Count(); ++i) {
    if (skipped && skipped(i)) continue;
    const TMidia& item = list.Items(i);
    total += DurationSeconds(item.FDuracao).value_or(0.0);
    // The pausing or looping item's own duration is added before the loop stops.
    if (item.FLoop || item.FPause) break;
  }
  return total;
}

std::string RunEndsAt(double remainingSeconds, std::chrono::system_clock::time_point now) {
  // For example, 90 seconds left at 10:00:00 gives "10:01:30".
  const auto end = now + std::chrono::milliseconds(std::llround(remainingSeconds * 1000.0));
  const std::time_t t = std::chrono::system_clock::to_time_t(end);
  std::tm local{};
  localtime_r(&t, &local);
  char text[16];
  std::snprintf(text, sizeof text, "%02d:%02d:%02d", local.tm_hour, local.tm_min, local.tm_sec);
  return text;
}

}  // namespace vexto
