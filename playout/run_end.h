// The end of the run: how long until the playlist stops advancing on its own. The run is the
// on-air item's rest plus every following item that hands over to the next, up to and including
// the first one that pauses or loops at its end, or the last item.
//
// Pure functions over the playlist; GUI thread (the playlist is the GUI thread's).
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>

#include "playlist/media_list.h"

namespace vexto {

// Seconds of an item's "HH:MM:SS" duration; nullopt when the text is no such duration.
std::optional<double> DurationSeconds(const std::string& text);

// Seconds until the run ends, given the on-air item and what is left of it. nullopt when no item
// is on air. An item whose duration cannot be read counts as 0; an item `skipped` says will be
// passed over (a file that cannot be played) counts as nothing and does not end the run.
std::optional<double> RunRemainingSeconds(const TMediaList& list, int onAirIndex,
                                          double onAirRemainingSeconds,
                                          const std::function<bool(int)>& skipped = {});

// The wall-clock time ("HH:MM:SS", local time) at which a run with `remaining` seconds left ends.
std::string RunEndsAt(double remainingSeconds, std::chrono::system_clock::time_point now);

}  // namespace vexto
