// The console's one door, driven through every door that carries each command: the operator's
// (what the window's handlers send), the legacy HTTP paths and the control API over real
// loopback HTTP, the serial line over a pseudo-terminal, and the restore. The same command in
// the same state gives the same effect and the same refusal text whoever sends it; the rules
// that do differ by origin (the operator's cue waits and may ask; a remote command needs
// "force" to take what is on air off the air) have their own tests.
#include <gtest/gtest.h>

#include <QTest>
#include <boost/json.hpp>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "playlist/midia.h"
#include "tests/console/console_rig.h"

namespace vexto {
namespace {

namespace json = boost::json;
using test::ConsoleRig;
using test::RigOptions;
using C = eConsoleCommand;
using Outcome = ConsoleResult::Outcome;

enum class Door { kOperator, kLegacyHttp, kApi, kSerial, kRestore };

const char* DoorName(Door door) {
  switch (door) {
    case Door::kOperator:
      return "operator";
    case Door::kLegacyHttp:
      return "legacy HTTP";
    case Door::kApi:
      return "API";
    case Door::kSerial:
      return "serial";
    case Door::kRestore:
      return "restore";
  }
  return "?";
}

// A server that refuses connections: a stream to it is enabled and retries.
std::string ClosedServerIni() {
  return "[rtmp]\r\nurl_servidor=rtmp://127.0.0.1:" + std::to_string(test::FreeLoopbackPort()) +
         "/live\r\nchave_streaming=x\r\n";
}

// What a command may change: the program, the on-air item and its status, every row's status,
// the stream's and the recording's state.
std::string Fingerprint(TConsole& console) {
  console.Runtime().ApplyPumpDecisions();
  const ConsoleStatus s = console.Status();
  std::string out = s.program == eInput::ePlaylist ? "playlist" : "camera";
  if (s.item) out += " item " + std::to_string(s.item->index) + " " + s.item->status;
  out += s.stream.enabled ? " streaming" : " not streaming";
  out += s.recording.on ? " recording" : "";
  for (const auto& row : console.PlaylistRows()) out += " [" + row.status + "]";
  return out;
}

// Sends a request through one door and gives its result as the console's words: the API's
// answer read back (200 done, 409 refused, 400 a bad request, with the "error" text); the
// legacy paths and the serial line answer nothing, so they give Done once the effect is there.
ConsoleResult Send(ConsoleRig& rig, Door door, ConsoleRequest request) {
  switch (door) {
    case Door::kOperator:
      request.origin = eCommandOrigin::kOperator;
      return rig.Run(request);
    case Door::kRestore:
      request.origin = eCommandOrigin::kRestore;
      return rig.Run(request);
    case Door::kLegacyHttp: {
      const bool playlist = request.command == C::kProgramPlaylist;
      const std::string answer = test::HttpExchange(
          rig.http_port(), std::string("GET ") + (playlist ? "/sw_playlist" : "/sw_live") +
                               " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
      EXPECT_EQ(test::HttpCode(answer), 200) << answer;
      return ConsoleResult::Done();
    }
    case Door::kSerial: {
      const int before = rig.remote()->ComPort1().rx_events();
      EXPECT_TRUE(rig.pty().Write(request.command == C::kProgramPlaylist ? "1" : "2"));
      EXPECT_TRUE(
          QTest::qWaitFor([&] { return rig.remote()->ComPort1().rx_events() > before; }, 5000));
      return ConsoleResult::Done();
    }
    case Door::kApi: {
      json::object body;
      if (request.command == C::kCue) body["index"] = request.row;
      if (request.force) body["force"] = true;
      const std::string text = json::serialize(body);
      const std::string answer = test::HttpExchange(
          rig.http_port(), "POST /api/v1/" + std::string(CommandName(request.command)) +
                               " HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json"
                               "\r\nContent-Length: " +
                               std::to_string(text.size()) + "\r\n\r\n" + text);
      const int code = test::HttpCode(answer);
      if (code == 200) return ConsoleResult::Done();
      ConsoleResult r;
      r.outcome = code == 400 ? Outcome::kBadRequest : Outcome::kRefused;
      json::error_code ec;
      const json::value v = json::parse(test::HttpBody(answer), ec);
      EXPECT_FALSE(ec) << answer;
      if (!ec && v.is_object()) {
        if (const auto* e = v.as_object().if_contains("error")) r.message = e->as_string().c_str();
        if (const auto* c = v.as_object().if_contains("confirm")) {
          r.confirm = c->as_string().c_str();
        }
      }
      EXPECT_TRUE(code == 409 || code == 400) << answer;
      return r;
    }
  }
  return ConsoleResult::Done();
}

struct Case {
  const char* what;
  std::string ini;
  std::function<void(ConsoleRig&)> setup;
  ConsoleRequest request;
  std::vector<Door> doors;
  Outcome outcome;
  std::string message;  // the refusal's text ("" when done)
};

ConsoleRequest Request(C command, int row = -1) {
  ConsoleRequest r{command};
  r.row = row;
  return r;
}

TEST(ConsoleDoor, EveryDoorGivesTheSameEffectAndTheSameRefusalText) {
  const auto nothing = [](ConsoleRig&) {};
  const auto cue0 = [](ConsoleRig& rig) { rig.Cue(0); };
  const auto cue2 = [](ConsoleRig& rig) { rig.Cue(2); };
  const auto on_playlist = [](ConsoleRig& rig) { rig.Do(C::kProgramPlaylist); };
  const std::vector<Door> all = {Door::kOperator, Door::kLegacyHttp, Door::kApi, Door::kSerial,
                                 Door::kRestore};
  const std::vector<Door> cues = {Door::kOperator, Door::kApi, Door::kRestore};
  const std::vector<Door> transport = {Door::kOperator, Door::kApi};
  const std::vector<Case> cases = {
      {"the playlist on the program", "", nothing, Request(C::kProgramPlaylist), all,
       Outcome::kDone, ""},
      {"the camera on the program", "", on_playlist, Request(C::kProgramCamera), all,
       Outcome::kDone, ""},
      {"cue of a ready row", "", nothing, Request(C::kCue, 1), cues, Outcome::kDone, ""},
      {"cue of a row not \"Pronto\"", "", cue0, Request(C::kCue, 0), cues, Outcome::kRefused,
       kRefusedNotReady},
      {"cue past the playlist", "", nothing, Request(C::kCue, 3), cues, Outcome::kBadRequest,
       kRefusedBadRow},
      {"play with nothing on air", "", nothing, Request(C::kPlay), transport, Outcome::kRefused,
       kMsgNenhumaMidia},
      {"pause with nothing on air", "", nothing, Request(C::kPause), transport, Outcome::kRefused,
       kMsgNenhumaMidia},
      {"stop with nothing on air", "", nothing, Request(C::kStop), transport, Outcome::kRefused,
       kMsgNenhumaMidia},
      {"play of a cued item", "", cue0, Request(C::kPlay), transport, Outcome::kDone, ""},
      {"pause of a cued item", "", cue0, Request(C::kPause), transport, Outcome::kRefused,
       kRefusedNotPlaying},
      {"stop of a cued item", "", cue0, Request(C::kStop), transport, Outcome::kDone, ""},
      {"next at the end", "", cue2, Request(C::kNext), transport, Outcome::kRefused,
       kRefusedNoNextItem},
      {"next from a cued item", "", cue0, Request(C::kNext), transport, Outcome::kDone, ""},
      {"stream start with no server", "", nothing, Request(C::kStreamStart), cues,
       Outcome::kRefused, kRefusedNoServer},
      {"stream start", ClosedServerIni(), nothing, Request(C::kStreamStart), cues, Outcome::kDone,
       ""},
  };
  for (const Case& c : cases) {
    std::map<std::string, std::string> effects;  // door -> fingerprint after
    for (const Door door : c.doors) {
      SCOPED_TRACE(std::string(c.what) + " through " + DoorName(door));
      RigOptions options;
      options.ini = c.ini;
      options.remote = true;
      ConsoleRig rig(options);
      c.setup(rig);
      const std::string before = Fingerprint(rig.console());
      const ConsoleResult r = Send(rig, door, c.request);
      EXPECT_EQ(r.outcome, c.outcome) << r.message;
      EXPECT_EQ(r.message, c.message);
      // A cue that is done has its item on air; a refusal leaves everything as it was.
      const std::string after = Fingerprint(rig.console());
      if (c.outcome != Outcome::kDone) {
        EXPECT_EQ(after, before);
      }
      effects[DoorName(door)] = after;
      if (rig.console().Streaming()) rig.Run(C::kStreamStop);
    }
    for (const auto& [door, effect] : effects) {
      EXPECT_EQ(effect, effects.begin()->second)
          << c.what << ": " << door << " against " << effects.begin()->first;
    }
  }
}

// A remote cue or stop while an item plays, and a remote stream stop while the stream is live,
// would take what is on air off the air: refused with the question to ask, unless "force". The
// operator's buttons and the restore are not asked for it.
TEST(ConsoleDoor, ARemoteCommandThatWouldInterruptWhatIsOnAirNeedsForce) {
  struct Case {
    const char* what;
    ConsoleRequest request;
    const char* message;
    const char* confirm;
  };
  ConsoleRequest stop_stream{C::kStreamStop};
  const Case cases[] = {
      {"cue of another row", Request(C::kCue, 1), kRefusedItemOnAir, kConfirmInterruptItem},
      {"stop", Request(C::kStop), kRefusedItemOnAir, kConfirmInterruptItem},
      {"stream stop", stop_stream, kRefusedStreamLive, kConfirmInterruptStream},
  };
  for (const Case& c : cases) {
    for (const bool force : {false, true}) {
      SCOPED_TRACE(std::string(c.what) + (force ? " with force" : " without force"));
      RigOptions options;
      options.ini = ClosedServerIni();
      options.remote = true;
      ConsoleRig rig(options);
      rig.Cue(0);
      rig.Do(C::kPlay);
      rig.Do(C::kStreamStart);
      const std::string before = Fingerprint(rig.console());
      ConsoleRequest request = c.request;
      request.force = force;
      const ConsoleResult r = Send(rig, Door::kApi, request);
      if (force) {
        EXPECT_EQ(r.outcome, Outcome::kDone) << r.message;
        EXPECT_NE(Fingerprint(rig.console()), before);
      } else {
        EXPECT_EQ(r.outcome, Outcome::kRefused);
        EXPECT_EQ(r.message, c.message);
        EXPECT_EQ(r.confirm, c.confirm);
        EXPECT_EQ(Fingerprint(rig.console()), before);
      }
      rig.Run(C::kStreamStop);
    }
  }
  // The operator's Stop and the restore's cue go through without it.
  ConsoleRig rig;
  rig.Cue(0);
  rig.Do(C::kPlay);
  EXPECT_TRUE(rig.Run(C::kStop).done());
  rig.Do(C::kPlay);
  ConsoleRequest restore_cue = Request(C::kCue, 1);
  restore_cue.origin = eCommandOrigin::kRestore;
  EXPECT_TRUE(rig.Run(restore_cue).done());
}

// A question box runs a nested event loop; a command run there would change what it asks about.
// Every door's command but the program switch is refused while one is open.
TEST(ConsoleDoor, CommandsUnderAnOpenQuestionAreRefusedButTheProgramSwitch) {
  RigOptions options;
  options.ini = ClosedServerIni();
  ConsoleRig rig(options);
  rig.Cue(0);
  rig.Do(C::kPlay);
  rig.Do(C::kStreamStart);
  std::vector<std::pair<std::string, ConsoleResult>> under;
  rig.dialogs().on_question = [&](const std::string& question) {
    for (const eCommandOrigin origin :
         {eCommandOrigin::kOperator, eCommandOrigin::kRemote, eCommandOrigin::kRestore}) {
      for (const C command : {C::kNext, C::kStop, C::kStreamStop, C::kProgramCamera}) {
        ConsoleRequest r{command};
        r.origin = origin;
        r.force = true;
        under.emplace_back(question + " / " + std::string(CommandName(command)),
                           rig.console().Run(r));
      }
    }
    return false;
  };
  // The operator's cue of row 1 while row 0 plays, with the confirmation on; then a change on
  // the streaming page while the stream runs.
  rig.console().Settings().bl_confimar_preparar = true;
  ConsoleRequest cue = Request(C::kCue, 1);
  EXPECT_EQ(rig.Run(cue).refusal, eRefusal::kNotReady);  // answered No
  EXPECT_TRUE(rig.console().verificarEncoder().done());
  rig.dialogs().on_question = nullptr;

  ASSERT_EQ(rig.dialogs().asked.size(), 2u);
  ASSERT_EQ(under.size(), 24u);
  for (const auto& [what, result] : under) {
    const bool is_switch = what.ends_with("program/camera");
    EXPECT_EQ(result.outcome, is_switch ? Outcome::kDone : Outcome::kRefused) << what;
    if (!is_switch) {
      EXPECT_EQ(result.message, kRefusedQuestionOpen) << what;
    }
  }
  // Both questions were answered No over the state they asked about.
  const ConsoleStatus s = rig.console().Status();
  ASSERT_TRUE(s.item);
  EXPECT_EQ(s.item->index, 0);
  EXPECT_EQ(s.item->status, kStatusReproduzindo);
  EXPECT_TRUE(s.stream.enabled);
  EXPECT_EQ(s.program, eInput::eLive);
  rig.Run(C::kStreamStop);
}

// The operator's cue waits before it acts and asks before it interrupts playback when the
// settings say so; No leaves everything as it was. The other doors neither wait nor ask.
TEST(ConsoleDoor, TheOperatorsCueWaitsAndAsksTheOthersDoNot) {
  ConsoleRig rig;
  rig.console().SetCueDelayMs(300);
  rig.Cue(0);  // (the wait before this cue runs too)
  rig.Do(C::kPlay);
  rig.console().Settings().bl_confimar_preparar = true;

  // Asked after the wait; No: row 0 plays on.
  QElapsedTimer timer;
  std::optional<ConsoleResult> result;
  bool asked_after_wait = false;
  rig.dialogs().on_question = [&](const std::string& question) {
    asked_after_wait = timer.elapsed() >= 250;
    EXPECT_EQ(question, kMsgInterromper);
    return false;
  };
  timer.start();
  ConsoleRequest cue = Request(C::kCue, 1);
  EXPECT_EQ(rig.console().Run(cue, [&](const ConsoleResult& r) { result = r; }).outcome,
            Outcome::kPending);
  ASSERT_TRUE(QTest::qWaitFor([&] { return result.has_value(); }, 5000));
  EXPECT_TRUE(asked_after_wait);
  EXPECT_EQ(result->refusal, eRefusal::kNotReady);
  ConsoleStatus s = rig.console().Status();
  EXPECT_EQ(s.item->index, 0);
  EXPECT_EQ(s.item->status, kStatusReproduzindo);

  // Yes: row 1 goes on air, nothing plays.
  rig.dialogs().on_question = [](const std::string&) { return true; };
  EXPECT_TRUE(rig.Run(cue).done());
  s = rig.console().Status();
  EXPECT_EQ(s.item->index, 1);
  EXPECT_EQ(s.item->status, kStatusPreparado);
  EXPECT_FALSE(rig.console().Runtime().IsPlaying());
  EXPECT_EQ(rig.dialogs().asked.size(), 2u);

  // The restore's cue of row 2 while row 1 plays: no question.
  rig.Do(C::kPlay);
  ConsoleRequest restore_cue = Request(C::kCue, 2);
  restore_cue.origin = eCommandOrigin::kRestore;
  EXPECT_TRUE(rig.Run(restore_cue).done());
  EXPECT_EQ(rig.dialogs().asked.size(), 2u);
}

// A file that cannot be played is refused with the reason, logged once, and nothing on air
// changes.
TEST(ConsoleDoor, AFileThatCannotBePlayedIsRefusedWithItsReason) {
  RigOptions options;
  options.remote = true;
  ConsoleRig rig(options);
  const auto broken = rig.dir() / "broken.mp4";
  std::ofstream(broken, std::ios::binary) << "not a media file at all";
  auto item = std::make_unique<TMidia>(broken.string());
  item->FNome = "broken.mp4";
  item->FStatus = kStatusPronto;
  rig.console().Runtime().InsertItem(3, std::move(item));
  rig.Cue(0);
  rig.Do(C::kPlay);
  for (const Door door : {Door::kOperator, Door::kApi}) {
    SCOPED_TRACE(DoorName(door));
    ConsoleRequest cue = Request(C::kCue, 3);
    cue.force = true;
    const ConsoleResult r = Send(rig, door, cue);
    EXPECT_EQ(r.outcome, Outcome::kRefused);
    EXPECT_TRUE(r.message.starts_with("Mídia não pode ser reproduzida (")) << r.message;
    const ConsoleStatus s = rig.console().Status();
    EXPECT_EQ(s.item->index, 0);
    EXPECT_EQ(s.item->status, kStatusReproduzindo);
  }
}

}  // namespace
}  // namespace vexto
