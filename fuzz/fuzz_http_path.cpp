// Fuzzes the HTTP control's request routing, its JSON bodies and the request head's normaliser
// with arbitrary bytes: the first byte splits the rest into a method, a target and a body.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "remote/control_api.h"
#include "remote/http_path.h"
#include "remote/request_head.h"

using namespace vexto::remote;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const std::string_view input(reinterpret_cast<const char*>(data) + 1, size - 1);
  const std::size_t cut = std::min<std::size_t>(data[0] % 16, input.size());
  const std::string_view method = input.substr(0, cut);
  std::string_view rest = input.substr(cut);
  const auto newline = rest.find('\n');
  const std::string_view target = rest.substr(0, newline);
  const std::string_view body =
      newline == std::string_view::npos ? std::string_view() : rest.substr(newline + 1);

  // The head's normaliser gives the same bytes whether the request comes whole or in two
  // pieces; once the head is done its CRLF form ends with an empty line.
  {
    RequestHeadNormaliser whole(4096), split(4096);
    std::string whole_out, split_out;
    const auto state = whole.Feed(input, whole_out);
    const std::size_t piece = std::min<std::size_t>(data[0] * 7u, input.size());
    split.Feed(input.substr(0, piece), split_out);
    if (split.Feed(input.substr(piece), split_out) != state || split_out != whole_out) std::abort();
    if (whole.head_bytes() > std::min<std::size_t>(input.size(), 4097)) std::abort();
    if (state == RequestHeadNormaliser::State::kBody &&
        whole_out.find("\r\n\r\n") == std::string::npos) {
      std::abort();
    }
  }

  // The path rules alone, on the raw bytes.
  const std::string_view path = TargetPath(target);
  if (path.size() > target.size()) std::abort();
  if (PercentDecode(path).size() > path.size()) std::abort();

  // Routing agrees with the legacy matcher: a legacy action is always the legacy route.
  const ControlRoute route = RouteRequest(method, target);
  if ((ActionForTarget(target) != RemoteAction::None) !=
      (route.kind == ControlRoute::Kind::kLegacy))
    std::abort();

  // A body gives a command's members or a reason, never both; a cue's index is what
  // ParseCueIndex reads, and refused for the same reason when it is the index that is wrong.
  const auto command = static_cast<ControlCommand>(data[0] % 19);
  std::string reason;
  const auto parsed = ParseCommandBody(command, body, &reason);
  if (parsed.has_value() == !reason.empty()) std::abort();
  if (parsed && parsed->position && !(*parsed->position >= 0)) std::abort();
  std::string cue_reason;
  const auto cue = ParseCommandBody(ControlCommand::kCue, body, &cue_reason);
  std::string index_reason;
  const auto index = ParseCueIndex(body, &index_reason);
  if (index.has_value() == !index_reason.empty()) std::abort();
  if (index && *index < 0) std::abort();
  if (cue && (!index || *index != cue->index)) std::abort();
  if (!index && (cue || cue_reason != index_reason)) std::abort();

  (void)TokenAccepted(body, method, target, true);
  (void)OriginAllowed(body, target);

  // Whatever the texts and the numbers' bits, the answers are JSON objects a parser accepts
  // back (a command body with no "force" in it reads as a body).
  double bits[3] = {};
  std::memcpy(bits, input.data(), std::min(sizeof bits, input.size()));
  ControlStatus status;
  status.program = std::string(method);
  ControlItemStatus item;
  item.name = std::string(target);
  item.position = bits[0];
  status.item = item;
  status.audio.peak = {bits[0], bits[1], bits[2]};
  status.audio.momentary = bits[1];
  status.run = {bits[2], std::string(body)};
  status.clock_color = std::string(target);
  for (const std::string& json : {StatusJson(status, body), ConfirmJson(target, body)}) {
    std::string json_reason;
    if (!ParseCommandBody(ControlCommand::kPlay, json, &json_reason)) std::abort();
  }
  return 0;
}
