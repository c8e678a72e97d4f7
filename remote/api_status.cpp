/*
 * Copies the console's status into the control API's structs field by field, turning the program
 * input, clock alert and clock colour into the words and text the JSON carries. The item, its
 * clock and the clock colour are filled only when an item is on air, and the run's rest and end
 * only when the console has a rest; stream, recording, audio levels and alarms are always copied.
 */
#include "remote/api_status.h"

#include <cstdio>

namespace vexto::remote {

namespace {

const char* AlertWord(eClockAlert alert) {
  switch (alert) {
    case eClockAlert::kNone:
      return "none";
    case eClockAlert::kAlert:
      return "alert";
    case eClockAlert::kCritical:
      return "critical";
  }
  // A value outside the three handled ones reads "none".
  return "none";
}

std::string HexColour(uint32_t rgb) {
  char text[8];
  // Only the low 24 bits are written, as six lowercase hex digits: 0x12FF8800 gives "#ff8800"; the
  // buffer holds those seven characters and the terminator.
  std::snprintf(text, sizeof text, "#%06x", rgb & 0xFFFFFFu);
  return text;
}

}  // namespace

ControlStatus ApiStatusOf(const ConsoleStatus& s) {
  ControlStatus api;
  api.program = s.program == eInput::ePlaylist ? "playlist" : "camera";
  if (s.item) {
    ControlItemStatus item;
    item.index = s.item->index;
    item.name = s.item->name;
    item.path = s.item->path;
    item.status = s.item->status;
    item.position = s.item->position_s;
    item.duration = s.item->duration_s;
    item.remaining = s.item->remaining_s;
    item.clock = s.clock.text;
    item.alert = AlertWord(s.clock.alert);
    item.loop = s.item->loop;
    item.pause = s.item->pause;
    api.item = item;
    // The colour the clock shows now (white, or an alert colour), for the web page.
    api.clock_color = HexColour(s.clock.rgb);
  }
  api.stream.enabled = s.stream.enabled;
  api.stream.state = s.stream.state;
  api.stream.text = s.stream.line;
  // One API destination per console destination, in the console's order.
  for (const DestinationSnapshot& d : s.stream.destinations) {
    api.stream.destinations.push_back({d.name, d.state, d.text});
  }
  api.recording = {s.recording.on, s.recording.file, s.recording.text};
  const InstrumentsReading& r = s.instruments;
  // Peak and RMS levels are copied element by element, so the API has as many channels as the
  // reading.
  api.audio.peak.assign(r.program.peakDb.begin(), r.program.peakDb.end());
  api.audio.rms.assign(r.program.rmsDb.begin(), r.program.rmsDb.end());
  api.audio.momentary = r.loudness.momentary;
  api.audio.short_term = r.loudness.shortTerm;
  api.audio.integrated = r.loudness.integrated;
  if (s.run.remaining_s) {
    api.run.remaining = *s.run.remaining_s;
    api.run.ends_at = s.run.ends_at;
  }
  api.alarms = {r.silence, r.black};
  return api;
}

std::vector<ControlPlaylistItem> ApiPlaylistOf(const std::vector<ConsolePlaylistRow>& rows) {
  std::vector<ControlPlaylistItem> items;
  items.reserve(rows.size());
  for (const ConsolePlaylistRow& row : rows) {
    items.push_back({row.index, row.name, row.path, row.duration_s, row.duration_text, row.status,
                     row.pause, row.loop, row.on_air});
  }
  return items;
}

}  // namespace vexto::remote
