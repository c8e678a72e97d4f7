#include "remote/control_api.h"

#include <algorithm>
#include <array>
#include <boost/json.hpp>
#include <boost/locale/utf.hpp>
#include <charconv>
#include <cmath>

namespace vexto::remote {
namespace {

namespace json = boost::json;

// The text with every byte that starts no valid UTF-8 sequence replaced by U+FFFD: Boost.JSON
// writes a string's bytes as they are, and one stray Latin-1 byte of a file name would make the
// whole answer something no JSON reader takes. Decoded by Boost.Locale's UTF-8 traits (header
// only).
std::string ValidUtf8(std::string_view text) {
  using Traits = boost::locale::utf::utf_traits<char>;
  const auto bad = [](boost::locale::utf::code_point c) {
    return c == boost::locale::utf::illegal || c == boost::locale::utf::incomplete;
  };
  const char* const end = text.data() + text.size();
  bool valid = true;
  for (const char* p = text.data(); p != end && valid;) valid = !bad(Traits::decode(p, end));
  if (valid) return std::string(text);  // the usual case
  std::string out;
  out.reserve(text.size() + 8);
  for (const char* p = text.data(); p != end;) {
    const char* start = p;
    if (bad(Traits::decode(p, end))) {
      out += "\xEF\xBF\xBD";
      p = start + 1;
    } else {
      out.append(start, p);
    }
  }
  return out;
}

json::string_view AsJson(const std::string& text) {
  return json::string_view(text.data(), text.size());
}

// A small writer for the answers: Boost.JSON escapes the strings; numbers are written in plain
// decimal by JsonNumber (Boost.JSON's own number output uses exponents, "1.2E1", which scripts
// read badly).
class JsonWriter {
 public:
  void BeginObject() { Open('{'); }
  void EndObject() { Close('}'); }
  void BeginArray() { Open('['); }
  void EndArray() { Close(']'); }
  void Key(std::string_view key) {
    Separate();
    out_ += json::serialize(AsJson(ValidUtf8(key)));
    out_ += ':';
    after_key_ = true;
  }
  void String(std::string_view text) {
    Separate();
    out_ += json::serialize(AsJson(ValidUtf8(text)));
  }
  // Times: a value that is not finite reads as 0.
  void Number(double value) {
    Separate();
    out_ += std::isfinite(value) ? JsonNumber(value) : "0";
  }
  void Integer(int64_t value) {
    Separate();
    out_ += std::to_string(value);
  }
  void Bool(bool value) {
    Separate();
    out_ += value ? "true" : "false";
  }
  void Null() {
    Separate();
    out_ += "null";
  }
  // A JSON text, after checking that it parses (null otherwise), and that what it reads as
  // can be written back: a number too large for a double parses as infinity, which no reader
  // takes back. The text itself is written, so its numbers stay in plain decimal.
  void Raw(std::string_view text) {
    Separate();
    json::error_code ec;
    const json::value v = json::parse(json::string_view(text.data(), text.size()), ec);
    if (!ec) {
      (void)json::parse(json::serialize(v), ec);
      if (!ec) {
        out_ += text;
        return;
      }
    }
    out_ += "null";
  }
  std::string Take() { return std::move(out_); }

 private:
  void Open(char c) {
    Separate();
    out_ += c;
    first_ = true;
  }
  // Before a value or key: a comma unless it opens its container or follows its key.
  void Close(char c) {
    out_ += c;
    first_ = false;
  }
  void Separate() {
    if (after_key_) {
      after_key_ = false;
      return;
    }
    if (!first_ && !out_.empty()) out_ += ',';
    first_ = false;
  }

  std::string out_;
  bool first_ = true;
  bool after_key_ = false;
};

void WriteItem(JsonWriter& w, const ControlItemStatus& item) {
  w.BeginObject();
  w.Key("index");
  w.Integer(item.index);
  w.Key("name");
  w.String(item.name);
  w.Key("path");
  w.String(item.path);
  w.Key("status");
  w.String(item.status);
  w.Key("position");
  w.Number(item.position);
  w.Key("duration");
  w.Number(item.duration);
  w.Key("remaining");
  w.Number(item.remaining);
  w.Key("clock");
  w.String(item.clock);
  w.Key("alert");
  w.String(item.alert);
  w.Key("loop");
  w.Bool(item.loop);
  w.Key("pause");
  w.Bool(item.pause);
  w.EndObject();
}

bool IsReservedMember(std::string_view name) {
  return name == "program" || name == "item" || name == "stream" || name == "version" ||
         name == "recording";
}

struct CommandName {
  std::string_view name;
  ControlCommand command;
};

constexpr std::array<CommandName, 9> kCommands = {{
    {"program/playlist", ControlCommand::kProgramPlaylist},
    {"program/camera", ControlCommand::kProgramCamera},
    {"cue", ControlCommand::kCue},
    {"play", ControlCommand::kPlay},
    {"pause", ControlCommand::kPause},
    {"stop", ControlCommand::kStop},
    {"next", ControlCommand::kNext},
    {"stream/start", ControlCommand::kStreamStart},
    {"stream/stop", ControlCommand::kStreamStop},
}};

// Compares without an early exit on the first differing byte.
bool SameBytes(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  unsigned char diff = 0;
  for (std::size_t i = 0; i < a.size(); ++i) {
    diff |= static_cast<unsigned char>(a[i] ^ b[i]);
  }
  return diff == 0;
}

std::string_view TrimBlanks(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

}  // namespace

// ---- board ----

ControlStatusBoard::ControlStatusBoard(std::string version_text)
    : version_text_(std::move(version_text)) {}

bool ControlStatusBoard::Publish(const ControlStatus& status,
                                 const std::vector<ControlPlaylistItem>& playlist) {
  {
    std::lock_guard lock(mutex_);
    if (snapshot_.revision != 0 && status == status_ && playlist == items_) return false;
  }
  // Written outside the lock: readers keep the previous texts meanwhile.
  std::string status_json = StatusJson(status, version_text_);
  std::string playlist_json = PlaylistJson(playlist);
  std::lock_guard lock(mutex_);
  status_ = status;
  items_ = playlist;
  snapshot_.status_json = std::move(status_json);
  snapshot_.playlist_json = std::move(playlist_json);
  ++snapshot_.revision;
  return true;
}

ControlStatusBoard::Snapshot ControlStatusBoard::Read() const {
  std::lock_guard lock(mutex_);
  return snapshot_;
}

uint64_t ControlStatusBoard::revision() const {
  std::lock_guard lock(mutex_);
  return snapshot_.revision;
}

// ---- JSON ----

std::string StatusJson(const ControlStatus& status, std::string_view version) {
  JsonWriter w;
  w.BeginObject();
  w.Key("program");
  w.String(status.program);
  w.Key("item");
  if (status.item) {
    WriteItem(w, *status.item);
  } else {
    w.Null();
  }
  w.Key("stream");
  w.BeginObject();
  w.Key("enabled");
  w.Bool(status.stream.enabled);
  w.Key("state");
  w.String(status.stream.state);
  w.Key("text");
  w.String(status.stream.text);
  w.Key("destinations");
  w.BeginArray();
  for (const ControlDestinationStatus& d : status.stream.destinations) {
    w.BeginObject();
    w.Key("name");
    w.String(d.name);
    w.Key("state");
    w.String(d.state);
    w.Key("text");
    w.String(d.text);
    w.EndObject();
  }
  w.EndArray();
  w.EndObject();
  w.Key("version");
  w.String(version);
  w.Key("recording");
  w.BeginObject();
  w.Key("on");
  w.Bool(status.recording.on);
  w.Key("file");
  w.String(status.recording.file);
  w.Key("text");
  w.String(status.recording.text);
  w.EndObject();
  for (const auto& [name, text] : status.extra) {
    if (IsReservedMember(name)) continue;
    w.Key(name);
    w.Raw(text);
  }
  w.EndObject();
  return w.Take();
}

std::string PlaylistJson(const std::vector<ControlPlaylistItem>& items) {
  JsonWriter w;
  w.BeginObject();
  w.Key("items");
  w.BeginArray();
  for (const ControlPlaylistItem& item : items) {
    w.BeginObject();
    w.Key("index");
    w.Integer(item.index);
    w.Key("name");
    w.String(item.name);
    w.Key("path");
    w.String(item.path);
    w.Key("duration");
    w.Number(item.duration);
    w.Key("duration_text");
    w.String(item.duration_text);
    w.Key("status");
    w.String(item.status);
    w.Key("pause");
    w.Bool(item.pause);
    w.Key("loop");
    w.Bool(item.loop);
    w.Key("on_air");
    w.Bool(item.on_air);
    w.EndObject();
  }
  w.EndArray();
  w.EndObject();
  return w.Take();
}

std::string ErrorJson(std::string_view reason) {
  JsonWriter w;
  w.BeginObject();
  w.Key("error");
  w.String(reason);
  w.EndObject();
  return w.Take();
}

std::string JsonString(std::string_view text) {
  return json::serialize(AsJson(ValidUtf8(text)));
}

std::string JsonNumber(double value, int decimals) {
  if (!std::isfinite(value)) return "null";
  // std::to_chars never looks at the locale (snprintf's "%f" writes "-23,0" under pt_BR).
  std::array<char, 400> buf{};
  const auto [end, ec] = std::to_chars(buf.data(), buf.data() + buf.size(), value,
                                       std::chars_format::fixed, std::clamp(decimals, 0, 17));
  if (ec != std::errc()) return "null";
  std::string text(buf.data(), end);
  if (text.find('.') != std::string::npos) {
    while (text.back() == '0') text.pop_back();
    if (text.back() == '.') text.pop_back();
  }
  if (text == "-0") text = "0";
  return text;
}

// ---- routing ----

ControlRoute RouteRequest(std::string_view method, std::string_view target) {
  ControlRoute route;
  route.legacy = ActionForTarget(target);
  if (route.legacy != RemoteAction::None) {
    route.kind = ControlRoute::Kind::kLegacy;
    return route;
  }
  const std::string path = PercentDecode(TargetPath(target));
  const bool get = method == "GET";
  const bool post = method == "POST";
  if (path == "/" || path == "/index.html") {
    // Other methods keep today's empty answer.
    route.kind = get ? ControlRoute::Kind::kPage : ControlRoute::Kind::kOther;
    return route;
  }
  if (!(path + "/").starts_with(kApiPrefix)) return route;  // kOther
  route.kind = ControlRoute::Kind::kNotFound;
  if (!path.starts_with(kApiVersionPrefix)) return route;
  std::string_view rest = std::string_view(path).substr(kApiVersionPrefix.size());
  if (rest.ends_with('/')) rest.remove_suffix(1);
  const auto read_only = [&](ControlRoute::Kind kind) {
    route.kind = get ? kind : ControlRoute::Kind::kMethodNotAllowed;
    route.allow = "GET";
    return route;
  };
  if (rest == "status") return read_only(ControlRoute::Kind::kStatus);
  if (rest == "playlist") return read_only(ControlRoute::Kind::kPlaylist);
  if (rest == "events") return read_only(ControlRoute::Kind::kEvents);
  for (const CommandName& c : kCommands) {
    if (rest == c.name) {
      route.command = c.command;
      route.kind = post ? ControlRoute::Kind::kCommand : ControlRoute::Kind::kMethodNotAllowed;
      route.allow = "POST";
      return route;
    }
  }
  return route;  // kNotFound
}

std::optional<int> ParseCueIndex(std::string_view body, std::string* reason) {
  const auto fail = [&](const char* why) -> std::optional<int> {
    if (reason) *reason = why;
    return std::nullopt;
  };
  json::error_code ec;
  json::parse_options options;
  options.max_depth = 16;
  const json::value v = json::parse(json::string_view(body.data(), body.size()), ec, {}, options);
  if (ec) return fail("corpo JSON inválido");
  const json::object* object = v.if_object();
  if (!object) return fail("o corpo deve ser um objeto JSON com \"index\"");
  const json::value* index = object->if_contains("index");
  if (!index) return fail("falta \"index\"");
  if (const int64_t* n = index->if_int64()) {
    if (*n < 0) return fail("\"index\" fora da playlist");
    if (*n > INT32_MAX) return fail("\"index\" fora da playlist");
    return static_cast<int>(*n);
  }
  if (index->is_uint64()) return fail("\"index\" fora da playlist");
  if (const double* d = index->if_double()) {
    if (std::isfinite(*d) && std::floor(*d) == *d) {
      if (*d < 0 || *d > INT32_MAX) return fail("\"index\" fora da playlist");
      return static_cast<int>(*d);
    }
  }
  return fail("\"index\" deve ser um número inteiro");
}

// ---- access ----

std::optional<std::string> QueryParameter(std::string_view target, std::string_view name) {
  const auto q = target.find('?');
  if (q == std::string_view::npos) return std::nullopt;
  std::string_view query = target.substr(q + 1);
  if (const auto hash = query.find('#'); hash != std::string_view::npos) {
    query = query.substr(0, hash);
  }
  while (!query.empty()) {
    const auto amp = query.find('&');
    const std::string_view pair = query.substr(0, amp);
    const auto eq = pair.find('=');
    const std::string_view key = pair.substr(0, eq);
    if (PercentDecode(key) == name) {
      return eq == std::string_view::npos ? std::string() : PercentDecode(pair.substr(eq + 1));
    }
    if (amp == std::string_view::npos) break;
    query.remove_prefix(amp + 1);
  }
  return std::nullopt;
}

bool TokenAccepted(std::string_view token, std::string_view authorization, std::string_view target,
                   bool allow_query) {
  if (token.empty()) return true;
  const std::string_view auth = TrimBlanks(authorization);
  constexpr std::string_view kBearer = "Bearer ";
  if (auth.size() > kBearer.size() && EqualsIgnoringCase(auth.substr(0, kBearer.size()), kBearer)) {
    if (SameBytes(TrimBlanks(auth.substr(kBearer.size())), token)) return true;
  }
  if (allow_query) {
    if (const auto given = QueryParameter(target, "token")) return SameBytes(*given, token);
  }
  return false;
}

bool OriginAllowed(std::string_view origin, std::string_view host) {
  origin = TrimBlanks(origin);
  if (origin.empty()) return true;
  const auto scheme = origin.find("://");
  if (scheme == std::string_view::npos) return false;
  std::string_view authority = origin.substr(scheme + 3);
  if (authority.ends_with('/')) authority.remove_suffix(1);
  host = TrimBlanks(host);
  return !authority.empty() && EqualsIgnoringCase(authority, host);
}

}  // namespace vexto::remote
