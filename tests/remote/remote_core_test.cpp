// The Qt-free request handling: path matching, the control API's routing, bodies, access
// rules and JSON, and the answers' bytes.
#include <gtest/gtest.h>

#include <boost/json.hpp>
#include <limits>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "remote/control_api.h"
#include "remote/http_path.h"
#include "remote/http_response.h"
#include "remote/serial_port_name.h"
#include "remote/web_module.h"
#include "tests/support/decimal_comma_locale.h"

namespace vexto::remote {
namespace {

TEST(ActionForTarget, MatchesTheDecodedPathWholeAndWithoutCase) {
  const std::vector<std::pair<std::string, RemoteAction>> cases = {
      {"/sw_live", RemoteAction::Live},
      {"/SW_LIVE", RemoteAction::Live},
      {"/sw_live?x=1", RemoteAction::Live},
      {"/sw_live#frag", RemoteAction::Live},
      {"/sw_%6Cive", RemoteAction::Live},
      {"/sw%5Flive", RemoteAction::Live},
      {"/%73%77%5f%6c%69%76%65", RemoteAction::Live},
      {"http://host:7001/sw_live?x", RemoteAction::Live},
      {"/sw_playlist", RemoteAction::Playlist},
      {"/Sw_PlayList?a=/sw_live", RemoteAction::Playlist},
      {"/sw_live/", RemoteAction::None},
      {"/sw_livex", RemoteAction::None},
      {"//sw_live", RemoteAction::None},
      {"/sw_live%00", RemoteAction::None},
      {"/sw_%zzive", RemoteAction::None},
      {"/sw_%6", RemoteAction::None},
      {"/sw_%", RemoteAction::None},
      {"/sw_li%2576e", RemoteAction::None},  // decoded once only: "/sw_li%76e"
      {"/", RemoteAction::None},
      {"*", RemoteAction::None},
      {"http://host", RemoteAction::None},
      {"http://host?/sw_live", RemoteAction::None},
      {"", RemoteAction::None},
  };
  // The target is streamed into each failure so the case that broke is named in the output.
  for (const auto& [target, action] : cases) {
    EXPECT_EQ(ActionForTarget(target), action) << target;
  }
}

// Only a '%' followed by two hex digits, in either case, is decoded; any other '%' is copied as it
// is and scanning goes on with the next character. So "%%41" keeps the first '%' and decodes "%41"
// to "A".
TEST(PercentDecode, InvalidEscapesStayLiterally) {
  EXPECT_EQ(PercentDecode("%41%62"), "Ab");
  EXPECT_EQ(PercentDecode("%"), "%");
  EXPECT_EQ(PercentDecode("%4"), "%4");
  EXPECT_EQ(PercentDecode("%zz%41"), "%zzA");
  EXPECT_EQ(PercentDecode("%%41"), "%A");
  // A "%00" escape really yields a NUL byte, which is why ActionForTarget rejects "/sw_live%00"
  // rather than matching a shorter path.
  EXPECT_EQ(PercentDecode("%00"), std::string(1, '\0'));
  EXPECT_EQ(PercentDecode("%ff"), "\xff");
}

// The legacy paths match under any method, even an unknown one such as FROB. The page is GET on
// "/" or "/index.html", with or without a query. API names under "/api/v1/" are decoded, may end
// in one slash and are case-sensitive. A known name with the wrong method is kMethodNotAllowed, an
// unknown one is kNotFound, and a path outside "/api" such as "/apix" falls to kOther.
TEST(RouteRequest, LegacyPathsAnyMethodApiPathsByMethodEverythingElseIsTodaysAnswer) {
  using Kind = ControlRoute::Kind;
  struct Case {
    const char* method;
    const char* target;
    Kind kind;
  };
  const std::vector<Case> cases = {
      {"FROB", "/SW_LIVE?x", Kind::kLegacy},
      {"POST", "/sw_playlist", Kind::kLegacy},
      {"GET", "/", Kind::kPage},
      {"GET", "/?token=abc", Kind::kPage},
      {"GET", "/index.html", Kind::kPage},
      {"POST", "/", Kind::kOther},
      {"GET", "/favicon.ico", Kind::kOther},
      {"GET", "/apix", Kind::kOther},
      {"GET", "/api/v1/status", Kind::kStatus},
      {"GET", "/api/v1/status/", Kind::kStatus},
      {"GET", "/api/v1/%73tatus", Kind::kStatus},
      {"GET", "/api/v1/playlist?x=1", Kind::kPlaylist},
      {"GET", "/api/v1/events", Kind::kEvents},
      {"POST", "/api/v1/status", Kind::kMethodNotAllowed},
      {"GET", "/api/v1/play", Kind::kMethodNotAllowed},
      {"POST", "/api/v1/program/camera", Kind::kCommand},
      {"POST", "/api/v1/stream/start", Kind::kCommand},
      {"POST", "/api/v1/STATUS", Kind::kNotFound},
      {"GET", "/api/v1/", Kind::kNotFound},
      {"GET", "/api/v2/status", Kind::kNotFound},
      {"GET", "/api", Kind::kNotFound},
      {"POST", "/api/v1/program", Kind::kNotFound},
  };
  // Method and target both go into the message, since the same target routes differently by
  // method.
  for (const auto& c : cases) {
    EXPECT_EQ(RouteRequest(c.method, c.target).kind, c.kind) << c.method << " " << c.target;
  }
  // Besides the kind, the route carries the parsed command for API commands (the trailing slash
  // still tolerated) and the action for legacy paths.
  EXPECT_EQ(RouteRequest("POST", "/api/v1/cue").command, ControlCommand::kCue);
  EXPECT_EQ(RouteRequest("POST", "/api/v1/next/").command, ControlCommand::kNext);
  EXPECT_EQ(RouteRequest("GET", "/sw_live").legacy, RemoteAction::Live);
}

// Only a number with a whole value that is 0 or more and fits an int is taken, so 2.0 passes while
// 2.5, a string, 99999999999 and 1e400 do not. A missing key, a non-object, truncated JSON, an
// empty body and nesting 100 levels deep are all refused.
TEST(ParseCueIndex, TakesAWholeNonNegativeIndexAndSaysWhyNot) {
  const std::vector<std::pair<std::string, std::optional<int>>> cases = {
      {R"({"index": 0})", 0},
      {R"({"index":3,"other":true})", 3},
      {R"({"index": 2.0})", 2},
      {R"({"index": -1})", std::nullopt},
      {R"({"index": 2.5})", std::nullopt},
      {R"({"index": "1"})", std::nullopt},
      {R"({"index": 99999999999})", std::nullopt},
      {R"({"index": 18446744073709551615})", std::nullopt},
      {R"({"index": 1e400})", std::nullopt},
      {R"({"indice": 1})", std::nullopt},
      {R"([1])", std::nullopt},
      {R"({"index": 1)", std::nullopt},
      {"", std::nullopt},
      {std::string(100, '['), std::nullopt},
  };
  for (const auto& [body, expected] : cases) {
    std::string reason;
    EXPECT_EQ(ParseCueIndex(body, &reason), expected) << body;
    // The reason is written exactly when the index is refused, and stays empty on success.
    EXPECT_EQ(reason.empty(), expected.has_value()) << body;
  }
}

// Commands other than the cue read only "force" and ignore "index" and "position", even invalid
// ones; an empty or all-blank body stands for the defaults. The cue requires an object with
// "index", so an empty body is invalid JSON for it. The expected CommandBody values list the
// index, then force, then position, which is absent unless given.
TEST(ParseCommandBody, ReadsIndexForceAndPositionAndSaysWhyNot) {
  using C = ControlCommand;
  struct Case {
    ControlCommand command;
    std::string body;
    std::optional<CommandBody> expected;
    std::string reason;
  };
  // The reasons are compared byte for byte, so these Portuguese texts, with their accents, must
  // match what ParseCommandBody writes exactly.
  const std::string kInvalid = "corpo JSON inválido";
  const std::string kForce = "\"force\" deve ser true ou false";
  const std::string kPosition = "\"position\" deve ser um número de segundos >= 0";
  const std::vector<Case> cases = {
      // Commands without an index: nothing, blanks or an object.
      {C::kPlay, "", CommandBody{}, ""},
      {C::kPlay, " \r\n\t", CommandBody{}, ""},
      {C::kStop, "{}", CommandBody{}, ""},
      {C::kStop, R"({"force": true})", CommandBody{0, true, {}}, ""},
      {C::kStreamStop, R"({"force":false,"extra":[1,{"a":2}]})", CommandBody{}, ""},
      {C::kNext, R"({"index":-5,"position":-1})", CommandBody{}, ""},  // not this command's
      {C::kNext, R"({"force": "yes"})", std::nullopt, kForce},
      {C::kPlay, R"({"force": 1})", std::nullopt, kForce},
      {C::kPlay, R"({"force": null})", std::nullopt, kForce},
      {C::kPause, "[]", std::nullopt, "o corpo deve ser um objeto JSON"},
      {C::kPause, "true", std::nullopt, "o corpo deve ser um objeto JSON"},
      {C::kProgramCamera, "{force:true}", std::nullopt, kInvalid},
      {C::kProgramCamera, std::string(100, '['), std::nullopt, kInvalid},
      // The cue: its index required, as ParseCueIndex reads it; a position from the start.
      {C::kCue, "", std::nullopt, kInvalid},
      {C::kCue, "{}", std::nullopt, "falta \"index\""},
      {C::kCue, "[1]", std::nullopt, "o corpo deve ser um objeto JSON com \"index\""},
      {C::kCue, R"({"index": 3})", CommandBody{3, false, {}}, ""},
      {C::kCue, R"({"index":2.0,"force":true,"position":12.5})", CommandBody{2, true, 12.5}, ""},
      {C::kCue, R"({"index":0,"position":0})", CommandBody{0, false, 0.0}, ""},
      {C::kCue, R"({"index":0,"position":18446744073709551615})",
       CommandBody{0, false, 18446744073709551615.0}, ""},
      {C::kCue, R"({"index": 2.5})", std::nullopt, "\"index\" deve ser um número inteiro"},
      {C::kCue, R"({"index": 99999999999})", std::nullopt, "\"index\" fora da playlist"},
      {C::kCue, R"({"index":1,"position":-0.5})", std::nullopt, kPosition},
      {C::kCue, R"({"index":1,"position":"10"})", std::nullopt, kPosition},
      {C::kCue, R"({"index":1,"position":1e400})", std::nullopt, kPosition},
      {C::kCue, R"({"index":1,"position":null})", std::nullopt, kPosition},
      {C::kCue, R"({"index":1,"position":5,"force":"x"})", std::nullopt, kForce},
      // Several faults: the index's reason first, then the position's.
      {C::kCue, R"({"index":-1,"position":-1,"force":0})", std::nullopt,
       "\"index\" fora da playlist"},
      {C::kCue, R"({"index":1,"position":-1,"force":0})", std::nullopt, kPosition},
  };
  // Both the parsed body and the reason are checked, so a refusal with the wrong reason fails as
  // well as a wrong value.
  for (const auto& c : cases) {
    std::string reason;
    EXPECT_EQ(ParseCommandBody(c.command, c.body, &reason), c.expected) << c.body;
    EXPECT_EQ(reason, c.reason) << c.body;
  }
}

// The arguments are the configured token, the Authorization header, the target and whether a query
// token is allowed. An empty configured token lets every request through. Otherwise the Bearer
// scheme is matched without case and surrounding spaces are dropped, but the token itself must
// match exactly.
TEST(TokenAccepted, BearerHeaderOrQueryWhereAllowed) {
  EXPECT_TRUE(TokenAccepted("", "", "/api/v1/status", false));
  EXPECT_TRUE(TokenAccepted("s3cr", "Bearer s3cr", "/", false));
  EXPECT_TRUE(TokenAccepted("s3cr", "bearer  s3cr ", "/", false));
  EXPECT_FALSE(TokenAccepted("s3cr", "Bearer s3c", "/", false));
  EXPECT_FALSE(TokenAccepted("s3cr", "Bearer s3crx", "/", false));
  EXPECT_FALSE(TokenAccepted("s3cr", "Basic s3cr", "/", false));
  EXPECT_FALSE(TokenAccepted("s3cr", "", "/?token=s3cr", false));
  // A query token counts only when the last argument is true; its key must be exactly "token", its
  // value is percent-decoded and an empty value is refused.
  EXPECT_TRUE(TokenAccepted("s3cr", "", "/?a=1&token=s3cr", true));
  EXPECT_TRUE(TokenAccepted("a b", "", "/?token=a%20b", true));
  EXPECT_FALSE(TokenAccepted("s3cr", "", "/?token=", true));
  EXPECT_FALSE(TokenAccepted("s3cr", "", "/?xtoken=s3cr", true));
}

// A request without an Origin passes. Otherwise the origin's host and port must equal the Host
// header, ignoring case, so a different port, the literal "null" or an empty Host refuses it.
TEST(OriginAllowed, OnlyTheHostTheBrowserAsked) {
  EXPECT_TRUE(OriginAllowed("", "10.0.0.5:7001"));
  EXPECT_TRUE(OriginAllowed("http://10.0.0.5:7001", "10.0.0.5:7001"));
  EXPECT_TRUE(OriginAllowed("http://Console.local:7001", "console.local:7001"));
  EXPECT_FALSE(OriginAllowed("http://evil.example", "10.0.0.5:7001"));
  EXPECT_FALSE(OriginAllowed("http://10.0.0.5:7002", "10.0.0.5:7001"));
  EXPECT_FALSE(OriginAllowed("null", "10.0.0.5:7001"));
  EXPECT_FALSE(OriginAllowed("http://10.0.0.5:7001", ""));
}

// Used to check that a time that is not finite reads as 0 and a level that is not finite reads as
// null.
constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// The path is built from the name, so any escaping or byte replacement in the name shows twice in
// the expected JSON. Alert starts as "none", while clock, loop and pause keep their defaults.
ControlItemStatus Item(int index, std::string name, std::string status, double position,
                       double duration, double remaining) {
  ControlItemStatus item;
  item.index = index;
  item.path = "/m/" + name;
  item.name = std::move(name);
  item.status = std::move(status);
  item.position = position;
  item.duration = duration;
  item.remaining = remaining;
  item.alert = "none";
  return item;
}

// Whole answers against their bytes: member order, nesting, escapes, each field's precision,
// what a value that is not finite reads as, and the members only there with an item on air.
TEST(StatusJson, WritesWholeAnswersByteForByte) {
  // Only the levels are set to the -90 floor; the expected answer shows that the defaults give
  // program "camera", a null item, null loudness values and no clock_color member.
  ControlStatus idle;  // what the console reports with nothing on air
  idle.audio.peak = {-90, -90};
  idle.audio.rms = {-90, -90};

  // Each precision is visible in this case: audio levels round to one decimal (-12.06 gives -12.1,
  // -12.04 gives -12), the run's rest 95.74 gives 95.7, and a position of 12.0 gives 12 with no
  // fraction.
  ControlStatus full = idle;
  full.program = "playlist";
  full.item = Item(2, "a\"b\t.mp4", "Reproduzindo", 12.0, 30.5, 18.5);
  full.item->clock = "00:00:18:15";
  full.item->alert = "alert";
  full.item->loop = true;
  full.item->pause = true;
  full.alarms.silence = true;
  // The audio aggregate is peak pair, RMS pair, then momentary, short-term and integrated
  // loudness, and the JSON keeps that order.
  full.audio = {{-12.04, -12.06}, {-15.0, -15.1}, -23.04, -23.1, -22.8};
  full.clock_color = "#ff0000";
  full.run = {95.74, "20:31:42"};

  // Each destination is a name, a state and a text, and the UTF-8 separator in the summary text
  // passes through unchanged.
  ControlStatus streaming = idle;
  streaming.stream = {true,
                      "live",
                      "YouTube: no ar · Reserva: tentando de novo em 8 s · gravando",
                      {{"YouTube", "live", "no ar"},
                       {"Reserva", "retrying", "tentando de novo em 8 s"},
                       {"Local", "failed", "falhou"}}};
  streaming.recording = {true, "/g/2026-12-13_20-00-00.mkv", "gravando"};
  streaming.alarms.black = true;

  // Each of the two Latin-1 bytes becomes its own U+FFFD, in both the item name, the path built
  // from it and the recording's file.
  ControlStatus latin1 = idle;  // file names in Latin-1: each stray byte becomes U+FFFD
  latin1.program = "playlist";
  latin1.item = Item(0, "can\xE7\xE3o.mp4", "Preparado", 0.0, 4.0, 4.0);
  latin1.recording = {false, "/g/grava\xE7\xE3o.mkv", "parada: disco cheio (/g)"};
  latin1.clock_color = "#ffffff";
  latin1.run = {4.0, "20:00:04"};

  // The item's NaN, infinite and minus-infinite times all print 0. The non-finite levels and the
  // run's NaN rest print null, while the finite integrated value -22.96 rounds to -23 and the text
  // "--:--:--" is kept.
  ControlStatus not_finite = idle;  // times read as 0, levels and the run's rest as null
  not_finite.program = "playlist";
  not_finite.item = Item(1, "x.mp4", "Reproduzindo", kNaN, kInf, -kInf);
  not_finite.audio = {{-kInf, kNaN}, {kInf, -90}, kInf, kNaN, -22.96};
  not_finite.run = {kNaN, "--:--:--"};

  // The member order is fixed: "version" comes right after "stream" and before "recording", and a
  // disabled stream still writes its state, an empty text and an empty list.
  const std::string off_stream =
      R"("stream":{"enabled":false,"state":"off","text":"","destinations":[]},"version":"1.3",)";
  const std::string floor_audio =
      R"("audio":{"peak":[-90,-90],"rms":[-90,-90],"momentary":null,"shortTerm":null,)"
      R"("integrated":null})";
  // clock_color appears only in the cases that set it, so an unset colour leaves out the member
  // entirely rather than writing an empty string.
  const std::vector<std::tuple<const char*, ControlStatus, std::string>> cases = {
      {"nothing on air", idle,
       R"({"program":"camera","item":null,)" + off_stream +
           R"("recording":{"on":false,"file":"","text":""},)"
           R"("alarms":{"silence":false,"black":false},)" +
           floor_audio + R"(,"run":{"remaining":null,"endsAt":null}})"},
      {"an item with every member", full,
       R"({"program":"playlist","item":{"index":2,"name":"a\"b\t.mp4","path":"/m/a\"b\t.mp4",)"
       R"("status":"Reproduzindo","position":12,"duration":30.5,"remaining":18.5,)"
       R"("clock":"00:00:18:15","alert":"alert","loop":true,"pause":true},)" +
           off_stream +
           R"("recording":{"on":false,"file":"","text":""},)"
           R"("alarms":{"silence":true,"black":false},)"
           R"("audio":{"peak":[-12,-12.1],"rms":[-15,-15.1],"momentary":-23,"shortTerm":-23.1,)"
           R"("integrated":-22.8},"clock_color":"#ff0000",)"
           R"("run":{"remaining":95.7,"endsAt":"20:31:42"}})"},
      {"destinations and a recording", streaming,
       R"({"program":"camera","item":null,"stream":{"enabled":true,"state":"live",)"
       R"("text":"YouTube: no ar · Reserva: tentando de novo em 8 s · gravando","destinations":[)"
       R"({"name":"YouTube","state":"live","text":"no ar"},)"
       R"({"name":"Reserva","state":"retrying","text":"tentando de novo em 8 s"},)"
       R"({"name":"Local","state":"failed","text":"falhou"}]},"version":"1.3",)"
       R"("recording":{"on":true,"file":"/g/2026-12-13_20-00-00.mkv","text":"gravando"},)"
       R"("alarms":{"silence":false,"black":true},)" +
           floor_audio + R"(,"run":{"remaining":null,"endsAt":null}})"},
      {"a file name that is not UTF-8", latin1,
       R"({"program":"playlist","item":{"index":0,"name":"can)"
       "\uFFFD\uFFFD"
       R"(o.mp4","path":"/m/can)"
       "\uFFFD\uFFFD"
       R"(o.mp4","status":"Preparado","position":0,"duration":4,"remaining":4,"clock":"",)"
       R"("alert":"none","loop":false,"pause":false},)" +
           off_stream + R"("recording":{"on":false,"file":"/g/grava)" + "\uFFFD\uFFFD" +
           R"j(o.mkv","text":"parada: disco cheio (/g)"},)j"
           R"("alarms":{"silence":false,"black":false},)" +
           floor_audio + R"(,"clock_color":"#ffffff","run":{"remaining":4,"endsAt":"20:00:04"}})"},
      {"values that are not finite", not_finite,
       R"({"program":"playlist","item":{"index":1,"name":"x.mp4","path":"/m/x.mp4",)"
       R"("status":"Reproduzindo","position":0,"duration":0,"remaining":0,"clock":"",)"
       R"("alert":"none","loop":false,"pause":false},)" +
           off_stream +
           R"("recording":{"on":false,"file":"","text":""},)"
           R"("alarms":{"silence":false,"black":false},)"
           R"("audio":{"peak":[null,null],"rms":[null,-90],"momentary":null,"shortTerm":null,)"
           R"("integrated":-23},"run":{"remaining":null,"endsAt":"--:--:--"}})"},
  };
  // Besides the exact bytes, each answer is parsed back with Boost.JSON so an escaping slip that
  // still matched would be caught as invalid JSON.
  for (const auto& [what, status, expected] : cases) {
    const std::string json = StatusJson(status, "1.3");
    EXPECT_EQ(json, expected) << what;
    boost::json::error_code ec;
    (void)boost::json::parse(json, ec);
    EXPECT_FALSE(ec) << what;
  }
}

// A file name in Latin-1 (or any bytes) in a text member: the answer stays JSON, each byte that
// is not UTF-8 shown as U+FFFD, valid text untouched.
TEST(StatusJson, TextThatIsNotUtf8StillGivesJson) {
  // Item path is valid UTF-8 and must come back as the same characters, while the Latin-1 name
  // gets one replacement per stray byte.
  ControlStatus status;
  ControlItemStatus item;
  item.name = "can\xE7\xE3o.mp4";             // Latin-1 "canção"
  item.path = "/m/can\xC3\xA7\xC3\xA3o.mp4";  // UTF-8
  // The length 6 is given so the embedded NUL is kept. After parsing the clock is 10 bytes: two
  // U+FFFD of three bytes each, then 0x7F, the NUL, ':' and '1', so control bytes survive as
  // escapes, not replacements.
  item.clock = std::string("\xFF\xFF\x7F\0:1", 6);
  status.item = item;
  status.stream.destinations = {{"\xC3", "live", "\xE2\x82"}};  // cut short
  // Every byte of the encoded surrogate is replaced separately, giving three U+FFFD, and the
  // version goes through the same text path as the status members.
  const std::string json = StatusJson(status, "\xED\xA0\x80");  // a surrogate
  boost::json::error_code ec;
  const boost::json::value v = boost::json::parse(json, ec);
  ASSERT_FALSE(ec) << json;
  EXPECT_EQ(v.at("item").at("name").as_string(), "can\uFFFD\uFFFDo.mp4");
  EXPECT_EQ(v.at("item").at("path").as_string(), "/m/can\u00E7\u00E3o.mp4");
  EXPECT_EQ(v.at("item").at("clock").as_string(), std::string("\uFFFD\uFFFD\x7F\0:1", 10));
  EXPECT_EQ(v.at("stream").at("destinations").at(0).at("name").as_string(), "\uFFFD");
  EXPECT_EQ(v.at("version").as_string(), "\uFFFD\uFFFD\uFFFD");
  // JsonString adds the quotes itself, and the lone Latin-1 byte after "a" becomes one U+FFFD.
  EXPECT_EQ(JsonString("a\xE9"), "\"a\uFFFD\"");
}

// Each row writes index, name, path, duration, duration_text, status, pause, loop and on_air in
// that order, with the flags that were not set written as false.
TEST(PlaylistJson, WritesEveryRowByteForByte) {
  ControlPlaylistItem on_air;
  on_air.index = 0;
  on_air.name = "abertura.mp4";
  on_air.path = "/media/abertura.mp4";
  on_air.duration = 30;
  on_air.duration_text = "00:00:30";
  on_air.status = "Reproduzindo";
  on_air.on_air = true;
  ControlPlaylistItem next;
  next.index = 1;
  next.name = "m\xFAsica.mp4";  // Latin-1
  next.path = "/media/m\xC3\xBAsica.mp4";
  // A NaN duration prints 0 while duration_text is written as given, so the two can disagree.
  next.duration = kNaN;
  next.duration_text = "00:03:20";
  next.status = "Pronto";
  next.pause = true;
  next.loop = true;
  EXPECT_EQ(PlaylistJson({on_air, next}),
            R"({"items":[{"index":0,"name":"abertura.mp4","path":"/media/abertura.mp4",)"
            R"("duration":30,"duration_text":"00:00:30","status":"Reproduzindo","pause":false,)"
            R"("loop":false,"on_air":true},{"index":1,"name":"m)"
            "\uFFFD"
            R"(sica.mp4","path":"/media/m)"
            "\u00FA"
            R"(sica.mp4","duration":0,"duration_text":"00:03:20","status":"Pronto",)"
            R"("pause":true,"loop":true,"on_air":false}]})");
  // An empty playlist still gives an object with an empty "items" array, not null.
  EXPECT_EQ(PlaylistJson({}), R"({"items":[]})");
}

// A refusal, and one the caller may override with "force": the reason and the question to
// put to its user.
TEST(ErrorJson, CarriesTheReasonAndConfirmJsonTheQuestionToo) {
  // The reason is escaped like any JSON string, so its quotes become \" in the output.
  EXPECT_EQ(ErrorJson("\"index\" fora da playlist"), R"({"error":"\"index\" fora da playlist"})");
  EXPECT_EQ(ConfirmJson("Um item está no ar", "Interromper o item no ar?"),
            R"({"error":"Um item está no ar","confirm":"Interromper o item no ar?"})");
  // The stray byte becomes U+FFFD, the newline becomes the two characters \n and the quote is
  // escaped; parsing the question back shows the escaping is undone exactly.
  const std::string confirm = ConfirmJson("a\xE9\n", "b\"?");
  EXPECT_EQ(confirm, "{\"error\":\"a\uFFFD\\n\",\"confirm\":\"b\\\"?\"}");
  boost::json::error_code ec;
  const boost::json::value v = boost::json::parse(confirm, ec);
  ASSERT_FALSE(ec) << confirm;
  EXPECT_EQ(v.at("confirm").as_string(), "b\"?");
}

TEST(JsonNumber, PlainDecimalAtTheGivenPrecisionAndNullWhenNotFinite) {
  const std::vector<std::tuple<double, int, std::string>> cases = {
      {12.0, 3, "12"},
      {30.5, 3, "30.5"},
      {17.6554, 3, "17.655"},
      {-23.04, 1, "-23"},
      {-23.06, 1, "-23.1"},
      {-0.0001, 3, "0"},
      {0.0, 1, "0"},
      {-120.0, 1, "-120"},
      {1e21, 1, "1000000000000000000000"},
      {std::numeric_limits<double>::infinity(), 1, "null"},
      {-std::numeric_limits<double>::infinity(), 1, "null"},
      {std::numeric_limits<double>::quiet_NaN(), 3, "null"},
  };
  for (const auto& [value, decimals, text] : cases) {
    EXPECT_EQ(JsonNumber(value, decimals), text) << value;
  }
}

// An operator's system in Portuguese writes "-23,0" with "%.1f": the answers must not.
TEST(JsonNumber, IgnoresTheDecimalCommaOfTheSystemsLocale) {
  // The helper switches the process locale to one with a decimal comma and restores it afterwards;
  // where no such locale exists the test is skipped rather than passing vacuously.
  test::DecimalCommaLocale locale;
  if (!locale.ok()) GTEST_SKIP() << test::DecimalCommaLocale::kSkipReason;
  EXPECT_EQ(JsonNumber(-23.04, 1), "-23");
  EXPECT_EQ(JsonNumber(30.25, 3), "30.25");
  ControlStatus status;
  ControlItemStatus item;
  item.position = 1.5;
  item.duration = 30.25;
  item.remaining = 28.75;
  status.item = item;
  status.audio.peak = {-18.1, -18.2};
  status.audio.momentary = -23.04;
  const std::string json = StatusJson(status, "1.3");
  boost::json::error_code ec;
  const boost::json::value v = boost::json::parse(json, ec);
  ASSERT_FALSE(ec) << json;
  // The unset RMS pair is written as an empty array, and the peak keeps its one-decimal precision
  // with a period.
  EXPECT_NE(json.find(R"("audio":{"peak":[-18.1,-18.2],"rms":[],"momentary":-23,)"),
            std::string::npos)
      << json;
  // Reading the numbers back as doubles shows the period was used, since a comma would have broken
  // the parse or split the value.
  EXPECT_EQ(v.at("item").at("duration").as_double(), 30.25);
  EXPECT_EQ(v.at("audio").at("peak").at(0).as_double(), -18.1);
}

// Publish returns true and bumps the revision only when the rendered answers differ. The trace is:
// the first publish gives 1, the same status again stays at 1, the program change gives 2, the new
// playlist row gives 3 and the NaN peak gives 4; repeats stay at 4.
TEST(ControlStatusBoard, ChangesTheRevisionOnlyWhenSomethingChanged) {
  ControlStatusBoard board("1.3");
  EXPECT_EQ(board.revision(), 0u);
  ControlStatus status;
  EXPECT_TRUE(board.Publish(status, {}));
  EXPECT_FALSE(board.Publish(status, {}));
  EXPECT_EQ(board.revision(), 1u);
  status.program = "playlist";
  EXPECT_TRUE(board.Publish(status, {}));
  ControlPlaylistItem item;
  item.name = "x.mp4";
  EXPECT_TRUE(board.Publish(status, {item}));
  // A snapshot carries the revision with both rendered answers, so clients get a matching pair.
  const auto snapshot = board.Read();
  EXPECT_EQ(snapshot.revision, 3u);
  EXPECT_NE(snapshot.status_json.find(R"("program":"playlist")"), std::string::npos);
  EXPECT_NE(snapshot.playlist_json.find(R"("name":"x.mp4")"), std::string::npos);
  // A change the answer does not show (a level that is not finite never equals itself, a time
  // below the millisecond) is no change for the clients.
  status.audio.peak = {kNaN, -20.0};
  // The NaN peak changes the answer once; publishing it again is no change, since the comparison
  // is on the written JSON, not on values that never equal themselves.
  EXPECT_TRUE(board.Publish(status, {item}));
  EXPECT_FALSE(board.Publish(status, {item}));
  status.audio.peak = {kNaN, -20.01};
  // -20.0 and -20.01 both round to -20 at one decimal, so the written answer is the same and the
  // revision stays at 4.
  EXPECT_FALSE(board.Publish(status, {item}));
  EXPECT_EQ(board.revision(), 4u);
}

// FormatHttpDate takes seconds since the Unix epoch and writes the fixed GMT form HTTP uses, with
// 0 giving the epoch itself. ControlResponse is always a 200 with an empty body, a Latin-1 HTML
// content type and Connection: close.
TEST(HttpResponse, IsTheFixedEmptyAnswerWithAnHttpDate) {
  EXPECT_EQ(FormatHttpDate(784111777), "Sun, 06 Nov 1994 08:49:37 GMT");
  EXPECT_EQ(FormatHttpDate(0), "Thu, 01 Jan 1970 00:00:00 GMT");
  EXPECT_EQ(ControlResponse(784111777),
            "HTTP/1.1 200 OK\r\n"
            "Content-Type: text/html; charset=ISO-8859-1\r\n"
            "Content-Length: 0\r\n"
            "Connection: close\r\n"
            "Date: Sun, 06 Nov 1994 08:49:37 GMT\r\n"
            "\r\n");
  // SurfaceResponse picks the reason phrase from the status, counts Content-Length from the body's
  // bytes and adds no-store. Extra headers are copied verbatim after Date, so they must bring
  // their own CRLF.
  EXPECT_EQ(SurfaceResponse(409, "application/json", "{}", 784111777, "X-A: 1\r\n"),
            "HTTP/1.1 409 Conflict\r\n"
            "Content-Type: application/json\r\n"
            "Content-Length: 2\r\n"
            "Cache-Control: no-store\r\n"
            "Connection: close\r\n"
            "Date: Sun, 06 Nov 1994 08:49:37 GMT\r\n"
            "X-A: 1\r\n"
            "\r\n{}");
  // With the last argument true the answer ends at the blank line: the body is left out while
  // Content-Length still counts its 3 bytes.
  EXPECT_TRUE(SurfaceResponse(200, "text/html", "<p>", 0, {}, true)
                  .ends_with("Length: 3\r\n"
                             "Cache-Control: no-store\r\n"
                             "Connection: close\r\n"
                             "Date: Thu, 01 Jan 1970 00:00:00 GMT\r\n\r\n"));
}

// Actions lists the default "/" handler first, with no handler function, then the two legacy
// paths, each bound to a member-function pointer, in the order the module dispatches them.
TEST(TWebModule1, ActionTableInDispatchOrder) {
  const auto actions = TWebModule1::Actions();
  ASSERT_EQ(actions.size(), 3u);
  EXPECT_EQ(actions[0].name, "DefaultHandler");
  EXPECT_EQ(actions[0].path, "/");
  EXPECT_TRUE(actions[0].is_default);
  EXPECT_EQ(actions[0].handler, nullptr);
  EXPECT_EQ(actions[1].name, "sw_playlist");
  EXPECT_EQ(actions[1].path, "/sw_playlist");
  // The sw_playlist entry is bound to WebModule1WebActionItem1Action, so a handler's name need not
  // match its path.
  EXPECT_EQ(actions[1].handler, &TWebModule1::WebModule1WebActionItem1Action);
  EXPECT_EQ(actions[2].name, "sw_live");
  EXPECT_EQ(actions[2].path, "/sw_live");
  EXPECT_EQ(actions[2].handler, &TWebModule1::WebModule1sw_liveAction);
}

// "COM" followed by a number of 1 or more, in any case, maps to ttyS one lower, so COM1 gives
// ttyS0 and com12 gives ttyS11. COM0, a bare COM or trailing text are not mapped and just get
// "/dev/" in front, an absolute path is kept, and an empty setting stays empty.
TEST(SerialDevicePath, ComNamesMapToTtySAndOtherTextIsAPath) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"COM1", "/dev/ttyS0"},       {"COM3", "/dev/ttyS2"},      {"com12", "/dev/ttyS11"},
      {"COM0", "/dev/COM0"},        {"COM", "/dev/COM"},         {"COM3x", "/dev/COM3x"},
      {"/dev/pts/4", "/dev/pts/4"}, {"ttyUSB0", "/dev/ttyUSB0"}, {"", ""},
  };
  for (const auto& [setting, path] : cases) EXPECT_EQ(SerialDevicePath(setting), path) << setting;
}

}  // namespace
}  // namespace vexto::remote
