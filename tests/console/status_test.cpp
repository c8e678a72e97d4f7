// The console's one status: where a cued item stands (and the big clock with it) in every way an
// item gets cued, the streaming read-back with two destinations and a recording, the program's
// instruments, and the same status as the control API serves it, under a decimal-comma locale.
#include <gtest/gtest.h>

#include <QTest>
#include <boost/json.hpp>
#include <cmath>
#include <fstream>
#include <string>

#include "core/restore_state.h"
#include "engine/state/timecode.h"
#include "playlist/midia.h"
#include "remote/api_status.h"
#include "tests/console/console_rig.h"
#include "tests/support/decimal_comma_locale.h"

namespace vexto {
namespace {

namespace json = boost::json;
using test::ConsoleRig;
using test::RigOptions;
using C = eConsoleCommand;

// The status as the control API serves it, read over HTTP.
json::value ApiStatus(ConsoleRig& rig) {
  rig.console().Publish();
  const std::string answer =
      test::HttpExchange(rig.http_port(), "GET /api/v1/status HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
  EXPECT_EQ(test::HttpCode(answer), 200) << answer;
  json::error_code ec;
  json::value v = json::parse(test::HttpBody(answer), ec);
  EXPECT_FALSE(ec) << answer;
  return v;
}

// Waits until the on-air item's first frame is there and the cue is done.
void Settle(ConsoleRig& rig) {
  QTest::qWait(100);
  rig.console().Runtime().ApplyPumpDecisions();
}

TEST(ConsoleStatus, ACuedItemReportsWherePlayWillStartAndTheClockAgrees) {
  struct Case {
    const char* what;
    std::function<void(ConsoleRig&)> cue;
    double position_s;
  };
  const auto restore_cue = [](double at) {
    return [at](ConsoleRig& rig) {
      ConsoleRequest cue{C::kCue};
      cue.row = 1;
      cue.start_s = at;
      cue.origin = eCommandOrigin::kRestore;
      EXPECT_TRUE(rig.Run(cue).done());
    };
  };
  const Case cases[] = {
      {"a fresh cue", [](ConsoleRig& rig) { rig.Cue(1); }, 0.0},
      {"a cue at a start position", restore_cue(2.5), 2.5},
      {"a seek while cued",
       [](ConsoleRig& rig) {
         rig.Cue(1);
         ConsoleRequest seek{C::kSeek};
         seek.bar = 50;
         rig.Do(C::kProgramPlaylist);
         EXPECT_TRUE(rig.Run(seek).done());
       },
       2.0},
      {"a stop after playing",
       [](ConsoleRig& rig) {
         rig.Cue(1);
         rig.Do(C::kPlay);
         QTest::qWait(1200);
         rig.Do(C::kStop);
       },
       0.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RigOptions options;
    options.remote = true;
    ConsoleRig rig(options);
    c.cue(rig);
    Settle(rig);
    const ConsoleStatus s = rig.console().Status();
    ASSERT_TRUE(s.item);
    EXPECT_EQ(s.item->index, 1);
    EXPECT_EQ(s.item->status, kStatusPreparado);
    EXPECT_NEAR(s.item->position_s, c.position_s, 0.05);
    EXPECT_NEAR(s.item->remaining_s, s.item->duration_s - c.position_s, 0.05);
    EXPECT_EQ(s.clock.text, FormatTimecode(true, s.item->remaining_s));
    const json::value api = ApiStatus(rig);
    EXPECT_NEAR(api.at("item").at("position").to_number<double>(), c.position_s, 0.05);
    EXPECT_EQ(api.at("item").at("clock").as_string(), s.clock.text);
    // Play starts there.
    rig.Do(C::kProgramPlaylist);
    rig.Do(C::kPlay);
    QTest::qWait(300);
    const ConsoleStatus playing = rig.console().Status();
    EXPECT_GE(playing.item->position_s, c.position_s);
    EXPECT_LT(playing.item->position_s, c.position_s + 1.5);
  }
}

// Killed while an item played at 2.5 s: the restore cues it standing there, and the status and
// the clock say so before anybody presses Play.
TEST(ConsoleStatus, ARestoredItemReportsItsPosition) {
  PlayoutStateRecord record;
  record.clean = false;
  record.index = 1;
  record.path = test::RigClips()[1].string();
  record.status = kStatusReproduzindo;
  record.position_s = 2.5;
  record.program_on_playlist = true;
  RigOptions options;
  options.state = FormatStateFile(record);
  options.remote = true;
  ConsoleRig rig(options);
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        const ConsoleStatus s = rig.console().Status();
        return s.item && s.item->status == kStatusPreparado;
      },
      5000));
  Settle(rig);
  const ConsoleStatus s = rig.console().Status();
  EXPECT_EQ(s.program, eInput::ePlaylist);
  EXPECT_NEAR(s.item->position_s, 2.5, 0.05);
  EXPECT_NEAR(s.item->remaining_s, s.item->duration_s - 2.5, 0.05);
  EXPECT_EQ(s.clock.text, FormatTimecode(true, s.item->remaining_s));
  const json::value api = ApiStatus(rig);
  EXPECT_NEAR(api.at("item").at("position").to_number<double>(), 2.5, 0.05);
  EXPECT_NEAR(api.at("item").at("remaining").to_number<double>(), s.item->remaining_s, 0.05);
}

TEST(ConsoleStatus, EachDestinationIsUnderStreamAndTheRecordingBesideIt) {
  const int closed_port = test::FreeLoopbackPort();
  const std::string server = "rtmp://127.0.0.1:" + std::to_string(closed_port);
  test::TempDir recordings;
  RigOptions options;
  options.ini = "[rtmp]\r\nurl_servidor=" + server + "/live\r\nchave_streaming=x\r\n" +
                "[destino1]\r\nnome=Reserva\r\nurl=" + server + "/reserva\r\nchave=k\r\n" +
                "ativo=1\r\n[gravacao]\r\npasta=" + recordings.path().string() + "\r\n";
  options.remote = true;
  ConsoleRig rig(options);
  json::value s = ApiStatus(rig);
  EXPECT_EQ(json::serialize(s.at("stream").at("destinations")), "[]");
  EXPECT_FALSE(s.at("recording").at("on").as_bool());

  rig.Do(C::kStreamStart);
  rig.Do(C::kRecordStart);
  const ConsoleStatus status = rig.console().Status();
  ASSERT_EQ(status.stream.destinations.size(), 2u);
  EXPECT_EQ(status.stream.destinations[1].name, "Reserva");
  s = ApiStatus(rig);
  EXPECT_FALSE(s.as_object().contains("destinations")) << "destinations belong under stream";
  const json::array& destinations = s.at("stream").at("destinations").as_array();
  ASSERT_EQ(destinations.size(), 2u) << json::serialize(s);
  EXPECT_EQ(destinations[1].at("name").as_string(), "Reserva");
  for (const json::value& d : destinations) {
    EXPECT_FALSE(d.at("state").as_string().empty());
    EXPECT_TRUE(d.at("text").is_string());
  }
  const std::filesystem::path file(std::string(s.at("recording").at("file").as_string()));
  EXPECT_TRUE(s.at("recording").at("on").as_bool());
  EXPECT_EQ(file.parent_path(), recordings.path());
  EXPECT_TRUE(QTest::qWaitFor([&] { return std::filesystem::exists(file); }, 5000)) << file;

  rig.Do(C::kRecordStop);
  rig.Do(C::kStreamStop);
  s = ApiStatus(rig);
  EXPECT_FALSE(s.at("recording").at("on").as_bool());
  EXPECT_EQ(s.at("recording").at("file").as_string(), file.string());  // the last one
  EXPECT_EQ(json::serialize(s.at("stream").at("destinations")), "[]");
}

// Plays item 0 (a -12 dBFS tone) on the program for a little over a second.
void PlayToneOnTheProgram(ConsoleRig& rig) {
  rig.Do(C::kProgramPlaylist);
  rig.Cue(0);
  rig.Do(C::kPlay);
  QTest::qWait(1500);
}

TEST(ConsoleStatus, CarriesTheProgramsLevelsLoudnessRunEndAndAlarms) {
  RigOptions options;
  options.remote = true;
  ConsoleRig rig(options);
  ConsoleStatus status = rig.console().Status();
  // Nothing plays: the levels read the floor, no loudness yet, no run.
  for (const double peak : status.instruments.program.peakDb) EXPECT_LT(peak, -60.0);
  EXPECT_FALSE(status.run.remaining_s);
  EXPECT_FALSE(status.instruments.silence);

  PlayToneOnTheProgram(rig);
  status = rig.console().Status();
  for (const double peak : status.instruments.program.peakDb) EXPECT_NEAR(peak, -12.0, 1.0);
  for (const double rms : status.instruments.program.rmsDb) EXPECT_NEAR(rms, -15.0, 1.0);
  // The run: the rest of item 0 and the two items after it (none pauses or loops), ~10 s.
  ASSERT_TRUE(status.run.remaining_s);
  EXPECT_GT(*status.run.remaining_s, 8.0);
  EXPECT_LT(*status.run.remaining_s, 11.5);
  EXPECT_EQ(status.run.ends_at.size(), 8u);

  const json::value s = ApiStatus(rig);
  const json::object& audio = s.at("audio").as_object();
  ASSERT_EQ(audio.at("peak").as_array().size(), 2u) << json::serialize(s);
  for (const json::value& peak : audio.at("peak").as_array()) {
    EXPECT_NEAR(peak.to_number<double>(), -12.0, 1.0) << json::serialize(audio);
  }
  EXPECT_TRUE(audio.at("momentary").is_number()) << json::serialize(audio);
  EXPECT_TRUE(s.at("run").at("remaining").is_number());
  EXPECT_FALSE(s.at("alarms").at("silence").as_bool());
  EXPECT_FALSE(s.at("alarms").at("black").as_bool());
}

// An operator's system in Portuguese: Qt sets the C locale from it at start-up, and "%.1f" then
// writes "-18,1". The status must stay JSON.
TEST(ConsoleStatus, IsValidJsonUnderADecimalCommaLocale) {
  test::RigClips();  // made by the ffmpeg tool, whose arguments need the decimal point
  test::DecimalCommaLocale locale;
  if (!locale.ok()) GTEST_SKIP() << test::DecimalCommaLocale::kSkipReason;
  RigOptions options;
  options.remote = true;
  ConsoleRig rig(options);
  PlayToneOnTheProgram(rig);
  const json::value s = ApiStatus(rig);
  EXPECT_TRUE(s.at("audio").is_object());
  EXPECT_LT(s.at("audio").at("peak").at(0).to_number<double>(), 0.0);
  EXPECT_TRUE(s.at("run").at("remaining").is_number());
  EXPECT_TRUE(s.at("item").at("position").is_number());
}

}  // namespace
}  // namespace vexto
