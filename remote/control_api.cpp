/*
 * Builds the control API's JSON answers, routes HTTP targets to API kinds, parses command bodies
 * and checks tokens and origins. Each answer struct is described once by a FieldsOf tuple of
 * Fields; Answer walks that tuple with overloaded Write functions that pick bool, int, double,
 * text, optional, sequence or nested described struct by type, and JsonWriter places keys and
 * commas. ControlStatusBoard keeps the last published status and playlist with their JSON texts
 * and a revision, all under one mutex, and Publish raises the revision only when a text changed.
 */
#include "remote/control_api.h"

#include <algorithm>
#include <array>
#include <boost/json.hpp>
#include <boost/locale/utf.hpp>
#include <charconv>
#include <cmath>
#include <functional>
#include <ranges>
#include <span>
#include <tuple>
#include <type_traits>
#include <utility>

namespace vexto::remote {
namespace {

namespace json = boost::json;

// The text with every byte that starts no valid UTF-8 sequence replaced by U+FFFD: Boost.JSON
// writes a string's bytes as they are, and one stray Latin-1 byte of a file name would make the
// whole answer something no JSON reader takes. Decoded by Boost.Locale's UTF-8 traits (header
// only).
std::string ValidUtf8(std::string_view text) {
  using Traits = boost::locale::utf::utf_traits<char>;
  // illegal and incomplete are the two values decode returns for a byte run that is no code point.
  const auto bad = [](boost::locale::utf::code_point c) {
    return c == boost::locale::utf::illegal || c == boost::locale::utf::incomplete;
  };
  const char* const end = text.data() + text.size();
  bool valid = true;
  // A first pass only checks, so the usual valid text is copied once without being rebuilt piece
  // by piece.
  for (const char* p = text.data(); p != end && valid;) valid = !bad(Traits::decode(p, end));
  if (valid) return std::string(text);  // the usual case
  std::string out;
  out.reserve(text.size() + 8);
  for (const char* p = text.data(); p != end;) {
    const char* start = p;
    // On a bad sequence one replacement character is written and decoding resumes at the next
    // byte: the bytes 'a', 0xE9, 'b' become 'a', U+FFFD, 'b', since 'b' cannot continue the
    // sequence 0xE9 starts.
    if (bad(Traits::decode(p, end))) {
      out += "\xEF\xBF\xBD";
      p = start + 1;
    } else {
      out.append(start, p);
    }
  }
  return out;
}

// The view points into text, which must outlive it; in JsonString the temporary from ValidUtf8
// lives until serialize has returned.
json::string_view AsJson(const std::string& text) {
  return json::string_view(text.data(), text.size());
}

// ---- the answers' fields ----

// How one field is written.
struct Format {
  int decimals = 3;                  // a number: digits after the point, at most
  bool not_finite_as_null = false;   // a number that is not finite: null (else 0)
  bool left_out_when_empty = false;  // an empty std::optional: no member at all (else null)
};
// Times: seconds to the millisecond; a time that is not finite reads as 0.
constexpr Format kTime{};
// Levels, loudness and the run's rest: to a tenth, as the window shows them; null when not
// finite.
constexpr Format kTenth{.decimals = 1, .not_finite_as_null = true};
// A member the answer carries only while it has a value.
constexpr Format kWhenSet{.left_out_when_empty = true};

// One member of an answer: its JSON name, how to reach its value from the struct (a pointer
// to the member, or a function of the struct), and its format.
template <class Get>
struct Field {
  std::string_view name;
  Get get;
  Format format;
};

// Lets Field's Get be deduced from the argument; the default Format is the same as kTime, three
// decimals and 0 for a number that is not finite.
template <class Get>
constexpr Field<Get> Member(std::string_view name, Get get, Format format = {}) {
  return {name, get, format};
}

// Each answer's struct described once, members in the order they are written. A feature that
// adds a member to one of these structs adds its line here.

constexpr auto FieldsOf(std::type_identity<ControlItemStatus>) {
  using S = ControlItemStatus;
  // The tuple's order is the order of the members in the JSON object.
  return std::tuple(Member("index", &S::index), Member("name", &S::name), Member("path", &S::path),
                    Member("status", &S::status), Member("position", &S::position, kTime),
                    Member("duration", &S::duration, kTime),
                    Member("remaining", &S::remaining, kTime), Member("clock", &S::clock),
                    Member("alert", &S::alert), Member("loop", &S::loop),
                    Member("pause", &S::pause));
}

constexpr auto FieldsOf(std::type_identity<ControlDestinationStatus>) {
  using S = ControlDestinationStatus;
  return std::tuple(Member("name", &S::name), Member("state", &S::state), Member("text", &S::text));
}

constexpr auto FieldsOf(std::type_identity<ControlStreamStatus>) {
  using S = ControlStreamStatus;
  return std::tuple(Member("enabled", &S::enabled), Member("state", &S::state),
                    Member("text", &S::text), Member("destinations", &S::destinations));
}

constexpr auto FieldsOf(std::type_identity<ControlRecordingStatus>) {
  using S = ControlRecordingStatus;
  return std::tuple(Member("on", &S::on), Member("file", &S::file), Member("text", &S::text));
}

constexpr auto FieldsOf(std::type_identity<ControlAlarmsStatus>) {
  using S = ControlAlarmsStatus;
  return std::tuple(Member("silence", &S::silence), Member("black", &S::black));
}

constexpr auto FieldsOf(std::type_identity<ControlAudioStatus>) {
  using S = ControlAudioStatus;
  return std::tuple(Member("peak", &S::peak, kTenth), Member("rms", &S::rms, kTenth),
                    Member("momentary", &S::momentary, kTenth),
                    Member("shortTerm", &S::short_term, kTenth),
                    Member("integrated", &S::integrated, kTenth));
}

constexpr auto FieldsOf(std::type_identity<ControlRunStatus>) {
  using S = ControlRunStatus;
  return std::tuple(Member("remaining", &S::remaining, kTenth), Member("endsAt", &S::ends_at));
}

// The status answer: the console's status with the version, which the board keeps, among its
// members.
struct StatusAnswer {
  // Points to the caller's status for the length of one StatusJson call; nothing keeps it longer.
  const ControlStatus* status = nullptr;
  std::string_view version;
};

// A function of the answer that returns a reference to one member of *status, so fields reached
// through the pointer are described like the member pointers of the other structs.
template <auto member>
constexpr auto OfStatus = [](const StatusAnswer& answer) -> const auto& {
  return answer.status->*member;
};

constexpr auto FieldsOf(std::type_identity<StatusAnswer>) {
  using S = ControlStatus;
  // version sits between stream and recording in the written object, though it comes from the
  // answer and not from the status.
  return std::tuple(
      Member("program", OfStatus<&S::program>), Member("item", OfStatus<&S::item>),
      Member("stream", OfStatus<&S::stream>), Member("version", &StatusAnswer::version),
      Member("recording", OfStatus<&S::recording>), Member("alarms", OfStatus<&S::alarms>),
      Member("audio", OfStatus<&S::audio>),
      Member("clock_color", OfStatus<&S::clock_color>, kWhenSet), Member("run", OfStatus<&S::run>));
}

constexpr auto FieldsOf(std::type_identity<ControlPlaylistItem>) {
  using S = ControlPlaylistItem;
  return std::tuple(Member("index", &S::index), Member("name", &S::name), Member("path", &S::path),
                    Member("duration", &S::duration, kTime),
                    Member("duration_text", &S::duration_text), Member("status", &S::status),
                    Member("pause", &S::pause), Member("loop", &S::loop),
                    Member("on_air", &S::on_air));
}

struct PlaylistAnswer {
  // A span over the caller's vector, so the playlist is not copied to be written.
  std::span<const ControlPlaylistItem> items;
};

constexpr auto FieldsOf(std::type_identity<PlaylistAnswer>) {
  return std::tuple(Member("items", &PlaylistAnswer::items));
}

struct ErrorAnswer {
  std::string_view error;
};

constexpr auto FieldsOf(std::type_identity<ErrorAnswer>) {
  return std::tuple(Member("error", &ErrorAnswer::error));
}

struct ConfirmAnswer {
  std::string_view error;
  std::string_view confirm;
};

constexpr auto FieldsOf(std::type_identity<ConfirmAnswer>) {
  return std::tuple(Member("error", &ConfirmAnswer::error),
                    Member("confirm", &ConfirmAnswer::confirm));
}

// ---- the writer ----

// Writes the answers' bytes: Boost.JSON escapes the strings; numbers are written in plain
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
    out_ += JsonString(key);
    out_ += ':';
    after_key_ = true;
  }
  void String(std::string_view text) {
    Separate();
    out_ += JsonString(text);
  }
  void Number(double value, const Format& format) {
    Separate();
    if (std::isfinite(value)) {
      out_ += JsonNumber(value, format.decimals);
    } else {
      out_ += format.not_finite_as_null ? "null" : "0";
    }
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
  std::string Take() { return std::move(out_); }

 private:
  // Separate runs first so a container inside an array or object gets its comma; first_ then keeps
  // a comma from the container's first value.
  void Open(char c) {
    Separate();
    out_ += c;
    first_ = true;
  }
  // first_ is set false so the next sibling after this container gets a comma. Writing
  // {"a":[1,2],"b":true}: Key "a" adds none, BeginArray follows the key, 1 opens the array, 2 gets
  // a comma, EndArray resets first_, and Key "b" gets a comma.
  void Close(char c) {
    out_ += c;
    first_ = false;
  }
  // Before a value or key: a comma unless it opens its container or follows its key.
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

// Any type with a FieldsOf overload is written as a JSON object by the Write for Described types.
template <class T>
concept Described = requires {
  FieldsOf(std::type_identity<T>{});
};

// Lets WriteMember tell an optional field apart at compile time, for left_out_when_empty.
template <class T>
struct IsOptional : std::false_type {};
template <class T>
struct IsOptional<std::optional<T>> : std::true_type {};

// A JSON array: any range of values but a text.
template <class R>
concept Sequence = std::ranges::input_range<R> && !std::is_convertible_v<R, std::string_view>;

void Write(JsonWriter& w, bool value, const Format&) {
  w.Bool(value);
}
void Write(JsonWriter& w, int value, const Format&) {
  w.Integer(value);
}
void Write(JsonWriter& w, double value, const Format& format) {
  w.Number(value, format);
}
// A std::string field binds here, since Sequence leaves out every type convertible to
// std::string_view and a string is not written as an array of characters.
void Write(JsonWriter& w, std::string_view text, const Format&) {
  w.String(text);
}
// Declared before they are defined so optional, sequence and object writers can call one another
// for nested types such as an optional object or a vector of objects.
template <class T>
void Write(JsonWriter& w, const std::optional<T>& value, const Format& format);
template <Sequence R>
void Write(JsonWriter& w, const R& values, const Format& format);
template <Described T>
void Write(JsonWriter& w, const T& object, const Format& format);

template <class T>
void Write(JsonWriter& w, const std::optional<T>& value, const Format& format) {
  if (value) {
    Write(w, *value, format);
  } else {
    // An empty optional reaches here only when its field is not kWhenSet; it is written as null
    // with its key.
    w.Null();
  }
}

// The field's format applies to each element.
template <Sequence R>
void Write(JsonWriter& w, const R& values, const Format& format) {
  w.BeginArray();
  for (const auto& value : values) Write(w, value, format);
  w.EndArray();
}

template <class T, class Get>
void WriteMember(JsonWriter& w, const T& object, const Field<Get>& field) {
  // std::invoke reaches the value through a member pointer or a callable alike; the reference
  // stays valid because the value lives in the object.
  const auto& value = std::invoke(field.get, object);
  if constexpr (IsOptional<std::remove_cvref_t<decltype(value)>>::value) {
    // An empty optional with left_out_when_empty is dropped with its key; a field that holds a
    // value is written as usual.
    if (field.format.left_out_when_empty && !value) return;
  }
  w.Key(field.name);
  Write(w, value, field.format);
}

template <Described T>
void Write(JsonWriter& w, const T& object, const Format&) {
  w.BeginObject();
  // The fold writes each field in tuple order.
  std::apply([&](const auto&... field) { (WriteMember(w, object, field), ...); },
             FieldsOf(std::type_identity<T>{}));
  w.EndObject();
}

template <Described T>
std::string Answer(const T& object) {
  JsonWriter w;
  // The format passed at the top is ignored, since each described object's fields carry their own.
  Write(w, object, {});
  return w.Take();
}

struct CommandName {
  std::string_view name;
  ControlCommand command;
};

// Names are matched exactly against the path after the version prefix in RouteRequest.
constexpr std::array<CommandName, 13> kCommands = {{
    {"program/playlist", ControlCommand::kProgramPlaylist},
    {"program/camera", ControlCommand::kProgramCamera},
    {"cue", ControlCommand::kCue},
    {"play", ControlCommand::kPlay},
    {"pause", ControlCommand::kPause},
    {"stop", ControlCommand::kStop},
    {"next", ControlCommand::kNext},
    {"stream/start", ControlCommand::kStreamStart},
    {"stream/stop", ControlCommand::kStreamStop},
    {"stream/restart", ControlCommand::kStreamRestart},
    {"stream/reconnect", ControlCommand::kReconnectNow},
    {"record/start", ControlCommand::kRecordStart},
    {"record/stop", ControlCommand::kRecordStop},
}};

// Compares without an early exit on the first differing byte.
bool SameBytes(std::string_view a, std::string_view b) {
  // Texts of different lengths return at once; only equal-length texts are compared byte by byte
  // to the end.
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

// Returns true only when a published text changed, and raises the revision once for that call.
bool ControlStatusBoard::Publish(const ControlStatus& status,
                                 const std::vector<ControlPlaylistItem>& playlist) {
  bool status_changed = true;
  bool playlist_changed = true;
  {
    std::lock_guard lock(mutex_);
    // Revision 0 means nothing was published yet, so the first call writes both texts and sets the
    // revision to 1.
    if (snapshot_.revision != 0) {
      status_changed = !(status == status_);
      playlist_changed = !(playlist == items_);
    }
    // Equal structs write nothing and leave the revision as it is.
    if (!status_changed && !playlist_changed) return false;
  }
  // Written outside the lock, and only what changed (a playlist of a long show is tens of
  // kilobytes; the status changes at every tick while an item plays): readers keep the previous
  // texts meanwhile.
  std::string status_json = status_changed ? StatusJson(status, version_text_) : std::string();
  std::string playlist_json = playlist_changed ? PlaylistJson(playlist) : std::string();
  std::lock_guard lock(mutex_);
  bool changed = false;
  if (status_changed) {
    status_ = status;
    // A struct change can write the same text: positions 12.0001 and 12.0002 both write 12 at
    // three decimals, and such a change does not raise the revision.
    changed = changed || status_json != snapshot_.status_json;
    snapshot_.status_json = std::move(status_json);
  }
  if (playlist_changed) {
    items_ = playlist;
    changed = changed || playlist_json != snapshot_.playlist_json;
    snapshot_.playlist_json = std::move(playlist_json);
  }
  // The struct is stored even when its text is unchanged, so the next call compares with the
  // newest struct.
  if (snapshot_.revision != 0 && !changed) return false;
  ++snapshot_.revision;
  return true;
}

ControlStatusBoard::Snapshot ControlStatusBoard::Read() const {
  std::lock_guard lock(mutex_);
  // Both texts and the revision are copied under one lock, so a reader never mixes texts of two
  // publications.
  return snapshot_;
}

uint64_t ControlStatusBoard::revision() const {
  std::lock_guard lock(mutex_);
  return snapshot_.revision;
}

// ---- JSON ----

std::string StatusJson(const ControlStatus& status, std::string_view version) {
  return Answer(StatusAnswer{&status, version});
}

std::string PlaylistJson(const std::vector<ControlPlaylistItem>& items) {
  return Answer(PlaylistAnswer{items});
}

std::string ErrorJson(std::string_view reason) {
  return Answer(ErrorAnswer{reason});
}

std::string ConfirmJson(std::string_view reason, std::string_view question) {
  return Answer(ConfirmAnswer{reason, question});
}

std::string JsonString(std::string_view text) {
  // Invalid UTF-8 is replaced first; serialize then quotes the text and escapes what JSON
  // requires.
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
  // Trailing zeros go only when there is a point, so 100 stays 100 while 2.500 becomes 2.5 and
  // 3.000 becomes 3.
  if (text.find('.') != std::string::npos) {
    while (text.back() == '0') text.pop_back();
    if (text.back() == '.') text.pop_back();
  }
  // A negative value that rounds to zero, such as -0.0004 at three decimals, would read "-0" after
  // the zeros and point go.
  if (text == "-0") text = "0";
  return text;
}

// ---- routing ----

ControlRoute RouteRequest(std::string_view method, std::string_view target) {
  // Legacy targets are checked first, on the raw target, before any decoding.
  ControlRoute route;
  route.legacy = ActionForTarget(target);
  if (route.legacy != RemoteAction::None) {
    route.kind = ControlRoute::Kind::kLegacy;
    return route;
  }
  // Routes match the percent-decoded path, so an encoded API path reaches the same route.
  const std::string path = PercentDecode(TargetPath(target));
  const bool get = method == "GET";
  const bool post = method == "POST";
  if (path == "/" || path == "/index.html") {
    // Other methods keep today's empty answer.
    route.kind = get ? ControlRoute::Kind::kPage : ControlRoute::Kind::kOther;
    return route;
  }
  // Paths outside the API stay kOther; under the API but outside the version prefix, or naming
  // nothing below it, they are kNotFound.
  if (!(path + "/").starts_with(kApiPrefix)) return route;  // kOther
  route.kind = ControlRoute::Kind::kNotFound;
  if (!path.starts_with(kApiVersionPrefix)) return route;
  std::string_view rest = std::string_view(path).substr(kApiVersionPrefix.size());
  // One trailing slash is allowed: "status/" routes as "status".
  if (rest.ends_with('/')) rest.remove_suffix(1);
  // A read-only route answers any method but GET with kMethodNotAllowed, and allow names GET.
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
      // A command needs POST; any other method gets kMethodNotAllowed with allow naming POST.
      route.kind = post ? ControlRoute::Kind::kCommand : ControlRoute::Kind::kMethodNotAllowed;
      route.allow = "POST";
      return route;
    }
  }
  return route;  // kNotFound
}

namespace {

// The body parsed (nesting 16 deep at most), or nullopt when it is not JSON.
std::optional<json::value> ParseJson(std::string_view body) {
  json::error_code ec;
  json::parse_options options;
  // Deeper nesting fails to parse and is reported as invalid JSON.
  options.max_depth = 16;
  json::value v = json::parse(json::string_view(body.data(), body.size()), ec, {}, options);
  if (ec) return std::nullopt;
  return v;
}

// Only JSON's blanks, or nothing at all.
bool Blank(std::string_view body) {
  // An empty body counts as blank too.
  return body.find_first_not_of(" \t\r\n") == std::string_view::npos;
}

// The cue's "index": a whole number >= 0 that fits an int.
std::optional<int> CueIndex(const json::object& object, const char** reason) {
  const auto fail = [&](const char* why) -> std::optional<int> {
    *reason = why;
    return std::nullopt;
  };
  const json::value* index = object.if_contains("index");
  if (!index) return fail("falta \"index\"");
  // Integers that fit int64 arrive as int64; a negative one or one above INT32_MAX is outside the
  // playlist.
  if (const int64_t* n = index->if_int64()) {
    if (*n < 0 || *n > INT32_MAX) return fail("\"index\" fora da playlist");
    return static_cast<int>(*n);
  }
  // Boost.JSON keeps uint64 for integers above the int64 range, which are always too large here.
  if (index->is_uint64()) return fail("\"index\" fora da playlist");
  // A whole double is taken: 3.0 gives 3, 1e10 is outside the playlist, and 3.5 falls through to
  // the whole-number message.
  if (const double* d = index->if_double()) {
    if (std::isfinite(*d) && std::floor(*d) == *d) {
      if (*d < 0 || *d > INT32_MAX) return fail("\"index\" fora da playlist");
      return static_cast<int>(*d);
    }
  }
  return fail("\"index\" deve ser um número inteiro");
}

// A number of seconds: finite and >= 0.
std::optional<double> Seconds(const json::value& value) {
  double seconds = -1.0;
  // Any JSON number is taken; any other kind leaves -1, which fails the check below.
  if (const int64_t* n = value.if_int64()) seconds = static_cast<double>(*n);
  if (const uint64_t* n = value.if_uint64()) seconds = static_cast<double>(*n);
  if (const double* d = value.if_double()) seconds = *d;
  if (!std::isfinite(seconds) || seconds < 0) return std::nullopt;
  return seconds;
}

constexpr const char* kInvalidJson = "corpo JSON inválido";
constexpr const char* kCueNotObject = "o corpo deve ser um objeto JSON com \"index\"";
constexpr const char* kNotObject = "o corpo deve ser um objeto JSON";
constexpr const char* kBadForce = "\"force\" deve ser true ou false";
constexpr const char* kBadPosition = "\"position\" deve ser um número de segundos >= 0";

}  // namespace

ConsoleRequest ConsoleRequestOf(ControlCommand command, const CommandBody& body) {
  ConsoleRequest request{command};
  request.origin = eCommandOrigin::kRemote;
  request.force = body.force;
  if (command == ControlCommand::kCue) {
    request.row = body.index;
    // A cue without a position starts at 0 seconds.
    request.start_s = body.position.value_or(0.0);
  }
  return request;
}

std::optional<CommandBody> ParseCommandBody(ControlCommand command, std::string_view body,
                                            std::string* reason) {
  const bool cue = command == ControlCommand::kCue;
  const auto fail = [&](const char* why) -> std::optional<CommandBody> {
    if (reason) *reason = why;
    return std::nullopt;
  };
  // Commands other than cue take an empty or blank body as all defaults; a cue always needs an
  // object with "index".
  if (!cue && Blank(body)) return CommandBody{};
  const std::optional<json::value> v = ParseJson(body);
  if (!v) return fail(kInvalidJson);
  const json::object* object = v->if_object();
  if (!object) return fail(cue ? kCueNotObject : kNotObject);
  CommandBody parsed;
  if (cue) {
    const char* why = nullptr;
    const std::optional<int> index = CueIndex(*object, &why);
    if (!index) return fail(why);
    parsed.index = *index;
    // "position" is optional, but when present it must be a number of seconds >= 0; null is
    // refused.
    if (const json::value* position = object->if_contains("position")) {
      parsed.position = Seconds(*position);
      if (!parsed.position) return fail(kBadPosition);
    }
  }
  // "force" is optional for every command and must be a JSON boolean when present.
  if (const json::value* force = object->if_contains("force")) {
    const bool* yes = force->if_bool();
    if (!yes) return fail(kBadForce);
    parsed.force = *yes;
  }
  return parsed;
}

// Checks the body as for a cue, but only its index; "position" and "force" are not looked at.
std::optional<int> ParseCueIndex(std::string_view body, std::string* reason) {
  const auto fail = [&](const char* why) -> std::optional<int> {
    if (reason) *reason = why;
    return std::nullopt;
  };
  const std::optional<json::value> v = ParseJson(body);
  if (!v) return fail(kInvalidJson);
  const json::object* object = v->if_object();
  if (!object) return fail(kCueNotObject);
  const char* why = nullptr;
  const std::optional<int> index = CueIndex(*object, &why);
  if (!index) return fail(why);
  return index;
}

// ---- access ----

std::optional<std::string> QueryParameter(std::string_view target, std::string_view name) {
  const auto q = target.find('?');
  if (q == std::string_view::npos) return std::nullopt;
  std::string_view query = target.substr(q + 1);
  // A fragment after '#' is not part of the query.
  if (const auto hash = query.find('#'); hash != std::string_view::npos) {
    query = query.substr(0, hash);
  }
  while (!query.empty()) {
    const auto amp = query.find('&');
    const std::string_view pair = query.substr(0, amp);
    const auto eq = pair.find('=');
    const std::string_view key = pair.substr(0, eq);
    // Keys are compared after decoding and the first match wins; a key with no '=' gives an empty
    // value.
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
  // An empty configured token lets every request through.
  if (token.empty()) return true;
  const std::string_view auth = TrimBlanks(authorization);
  constexpr std::string_view kBearer = "Bearer ";
  // The size check needs something after "Bearer "; the scheme word matches in any case, so
  // "bearer" works too.
  if (auth.size() > kBearer.size() && EqualsIgnoringCase(auth.substr(0, kBearer.size()), kBearer)) {
    if (SameBytes(TrimBlanks(auth.substr(kBearer.size())), token)) return true;
  }
  if (allow_query) {
    // The query token counts only when allowed and the header did not match; a wrong query token
    // refuses.
    if (const auto given = QueryParameter(target, "token")) return SameBytes(*given, token);
  }
  return false;
}

bool OriginAllowed(std::string_view origin, std::string_view host) {
  origin = TrimBlanks(origin);
  // A missing or blank Origin is accepted.
  if (origin.empty()) return true;
  const auto scheme = origin.find("://");
  // An origin with no scheme separator is refused.
  if (scheme == std::string_view::npos) return false;
  std::string_view authority = origin.substr(scheme + 3);
  if (authority.ends_with('/')) authority.remove_suffix(1);
  host = TrimBlanks(host);
  return !authority.empty() && EqualsIgnoringCase(authority, host);
}

}  // namespace vexto::remote
