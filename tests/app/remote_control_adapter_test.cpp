// The control surface's side of the console, against the real window in-process (offscreen,
// real clips decoded by FFmpeg): the refusals and what they leave unchanged, commands under an
// operator's open question, the streaming read-back with two destinations and a recording, the
// instruments in the status, and the status's numbers under a decimal-comma locale.
#include <gtest/gtest.h>

#include <QTest>
#include <boost/json.hpp>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/form_main.h"
#include "app/remote_control_adapter.h"
#include "core/event_log.h"
#include "engine/media/factory/builtin_classes.h"
#include "remote/control_api.h"
#include "tests/support/decimal_comma_locale.h"
#include "tests/support/test_support.h"
#include "ui/message_service.h"

namespace vexto {
namespace {

namespace json = boost::json;
using remote::CommandResult;
using remote::ControlCommand;
using Outcome = CommandResult::Outcome;
using test::TempDir;

// Three generated clips (colour and a 1 kHz tone at -18 dBFS), made once for every test.
class Clips {
 public:
  static const Clips& Get() {
    static const Clips clips;
    return clips;
  }
  std::vector<std::filesystem::path> paths;

 private:
  Clips() {
    const char* colours[] = {"red", "green", "blue"};
    for (int i = 0; i < 3; ++i) {
      paths.push_back(dir_ / ("item" + std::to_string(i) + ".mp4"));
      if (i == 0) continue;
      EXPECT_TRUE(test::MakeColorClip(paths.back(), colours[i], 4.0));
    }
    // Item 0: a stereo 1 kHz sine at -12 dBFS (peak -12, RMS -15), AAC at a rate that keeps it.
    EXPECT_TRUE(
        test::Ffmpeg({"-f", "lavfi", "-i", "color=c=red:s=320x240:r=30000/1001:d=4", "-f", "lavfi",
                      "-i", "aevalsrc=0.2512*sin(2*PI*1000*t)|0.2512*sin(2*PI*1000*t):s=48000:d=4",
                      "-shortest", "-c:a", "aac", "-b:a", "256k", paths[0].string()}));
  }
  TempDir dir_;
};

// One console: a window in its own folder, with the three clips on its playlist, and the
// adapter the HTTP control would use.
class Console {
 public:
  explicit Console(const std::string& ini = "") {
    TEventLog(dir_.path()).CreateLogFile("\\vexto.log");
    std::ofstream playlist(dir_ / "vexto.vxt", std::ios::binary);
    for (std::size_t i = 0; i < Clips::Get().paths.size(); ++i) {
      playlist << i << "#00:00:04#" << Clips::Get().paths[i].string() << "#0#0\r\n";
    }
    playlist.close();
    std::ofstream(dir_ / "vexto.ini", std::ios::binary) << ini;
    MainWindowOptions options;
    options.exe_path = dir_ / "vexto";
    options.end_process = [](int) {};
    options.remote_control = false;
    form_ = std::make_unique<Tform_main>(options);
    form_->FormCreate();
    form_->show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(form_.get()));
    adapter_ = std::make_unique<RemoteControlAdapter>(*form_);
  }
  ~Console() {
    adapter_.reset();
    form_->FormClose();
  }
  Console(const Console&) = delete;
  Console& operator=(const Console&) = delete;

  CommandResult Run(ControlCommand command, int index = 0) { return adapter_->Run(command, index); }
  // Runs a command that must be done.
  void Do(ControlCommand command, int index = 0) {
    const CommandResult r = Run(command, index);
    EXPECT_EQ(r.outcome, Outcome::kDone) << r.reason;
  }
  std::string StatusText() { return remote::StatusJson(adapter_->Status(), "t"); }
  json::value Status() { return json::parse(StatusText()); }
  // What a command may change: the program, the on-air item and its status, every row's
  // status, the stream's and the recording's state.
  std::string Fingerprint() {
    const json::value s = Status();
    std::string out = json::serialize(s.at("program"));
    if (s.at("item").is_object()) {
      out += json::serialize(s.at("item").at("index")) + json::serialize(s.at("item").at("status"));
    }
    out += json::serialize(s.at("stream").at("enabled")) + json::serialize(s.at("recording"));
    for (const auto& row : adapter_->Playlist()) out += row.status;
    return out;
  }

  Tform_main& form() { return *form_; }
  const std::filesystem::path& dir() const { return dir_.path(); }

 private:
  TempDir dir_;
  std::unique_ptr<Tform_main> form_;
  std::unique_ptr<RemoteControlAdapter> adapter_;
};

class RemoteControlAdapterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The real engine: readers, monitors, the stream writer.
    media::RegisterBuiltInEngineClasses();
    ASSERT_EQ(Clips::Get().paths.size(), 3u);
    TMessageService::SetScript([this](TMessageService::Kind kind, const std::string& text) {
      const bool question =
          kind == TMessageService::Kind::AskYesNo || kind == TMessageService::Kind::AskYesNoWarning;
      if (question && on_question) return on_question(text);
      return false;
    });
  }
  void TearDown() override { TMessageService::SetScript(nullptr); }

  // Answers the operator's questions (No when unset).
  std::function<bool(const std::string&)> on_question;
};

TEST_F(RemoteControlAdapterTest, RefusalsSayWhyInTheConsolesWordsAndChangeNothing) {
  struct Case {
    const char* what;
    std::function<void(Console&)> setup;
    ControlCommand command;
    int index;
    Outcome outcome;
    std::string reason;
  };
  const auto nothing = [](Console&) {};
  const auto cue0 = [](Console& c) { c.Do(ControlCommand::kCue, 0); };
  const std::vector<Case> cases = {
      {"play with nothing on air", nothing, ControlCommand::kPlay, 0, Outcome::kRefused,
       "Nenhuma midia preparada"},
      {"pause with nothing on air", nothing, ControlCommand::kPause, 0, Outcome::kRefused,
       "Nenhuma midia preparada"},
      {"stop with nothing on air", nothing, ControlCommand::kStop, 0, Outcome::kRefused,
       "Nenhuma midia preparada"},
      {"cue past the playlist", nothing, ControlCommand::kCue, 3, Outcome::kBadRequest,
       "\"index\" fora da playlist"},
      {"cue of a row not \"Pronto\"", cue0, ControlCommand::kCue, 0, Outcome::kRefused,
       "Só um item \"Pronto\" pode ser preparado"},
      {"next at the end", [](Console& c) { c.Do(ControlCommand::kCue, 2); }, ControlCommand::kNext,
       0, Outcome::kRefused, "Não há próximo item na playlist"},
      {"pause of a cued item", cue0, ControlCommand::kPause, 0, Outcome::kRefused,
       "Nenhuma mídia em reprodução"},
      {"pause while paused",
       [](Console& c) {
         c.Do(ControlCommand::kCue, 0);
         c.Do(ControlCommand::kPlay);
         c.Do(ControlCommand::kPause);
       },
       ControlCommand::kPause, 0, Outcome::kRefused, "Nenhuma mídia em reprodução"},
      {"stream/start with no server", nothing, ControlCommand::kStreamStart, 0, Outcome::kRefused,
       "Nenhum servidor de streaming configurado"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Console console;
    c.setup(console);
    const std::string before = console.Fingerprint();
    const CommandResult r = console.Run(c.command, c.index);
    EXPECT_EQ(r.outcome, c.outcome);
    EXPECT_EQ(r.reason, c.reason);
    EXPECT_EQ(console.Fingerprint(), before);
    EXPECT_FALSE(console.form().Streaming() && console.form().Streaming()->Snapshot().streaming);
  }
}

// A question box runs a nested event loop: a command queued from the HTTP thread would run
// under it. Those that touch what the questions are about are refused there; the switch runs.
TEST_F(RemoteControlAdapterTest, CommandsUnderAnOpenQuestionAreRefusedButTheProgramSwitch) {
  const int closed_port = test::FreeLoopbackPort();
  Console console("[rtmp]\r\nurl_servidor=rtmp://127.0.0.1:" + std::to_string(closed_port) +
                  "/live\r\nchave_streaming=x\r\n");
  console.Do(ControlCommand::kCue, 0);
  console.Do(ControlCommand::kPlay);
  console.Do(ControlCommand::kStreamStart);
  std::vector<std::pair<std::string, CommandResult>> under;
  on_question = [&](const std::string& question) {
    EXPECT_TRUE(TMessageService::QuestionOpen());
    for (const auto& [name, command] : std::vector<std::pair<std::string, ControlCommand>>{
             {"next", ControlCommand::kNext},
             {"stop", ControlCommand::kStop},
             {"stream/stop", ControlCommand::kStreamStop},
             {"camera", ControlCommand::kProgramCamera}}) {
      under.emplace_back(question + " / " + name, console.Run(command));
    }
    return false;
  };
  // The operator's cue of row 1 while row 0 plays, with the confirmation on; then a change on
  // the streaming page while the stream runs.
  console.form().Settings().bl_confimar_preparar = true;
  console.form().SetGridSelectedRow(1);
  console.form().Runtime().Cue(1);
  console.form().Streaming()->verificarEncoder();
  on_question = nullptr;
  EXPECT_FALSE(TMessageService::QuestionOpen());

  ASSERT_EQ(under.size(), 8u);
  for (const auto& [what, result] : under) {
    const bool is_switch = what.ends_with("camera");
    EXPECT_EQ(result.outcome, is_switch ? Outcome::kDone : Outcome::kRefused) << what;
    if (!is_switch) {
      EXPECT_EQ(result.reason, "O console aguarda a resposta do operador a uma pergunta") << what;
    }
  }
  // Both questions were answered No over the state they asked about.
  const json::value s = console.Status();
  EXPECT_EQ(s.at("item").at("index").as_int64(), 0);
  EXPECT_EQ(s.at("item").at("status").as_string(), "Reproduzindo");
  EXPECT_TRUE(s.at("stream").at("enabled").as_bool());
  EXPECT_EQ(s.at("program").as_string(), "camera");
  console.Do(ControlCommand::kStreamStop);
}

TEST_F(RemoteControlAdapterTest, StatusListsEachDestinationUnderStreamAndTheRecording) {
  const int closed_port = test::FreeLoopbackPort();
  const std::string server = "rtmp://127.0.0.1:" + std::to_string(closed_port);
  TempDir recordings;
  Console console("[rtmp]\r\nurl_servidor=" + server + "/live\r\nchave_streaming=x\r\n" +
                  "[destino1]\r\nnome=Reserva\r\nurl=" + server + "/reserva\r\nchave=k\r\n" +
                  "ativo=1\r\n[gravacao]\r\npasta=" + recordings.path().string() + "\r\n");
  json::value s = console.Status();
  EXPECT_EQ(json::serialize(s.at("stream").at("destinations")), "[]");
  EXPECT_FALSE(s.at("recording").at("on").as_bool());

  console.Do(ControlCommand::kStreamStart);
  console.form().Streaming()->StartRecording();
  s = console.Status();
  const json::object& root = s.as_object();
  EXPECT_FALSE(root.contains("destinations")) << "destinations belong under stream";
  const json::array& destinations = s.at("stream").at("destinations").as_array();
  ASSERT_EQ(destinations.size(), 2u) << json::serialize(s);
  EXPECT_EQ(destinations[1].at("name").as_string(), "Reserva");
  for (const json::value& d : destinations) {
    EXPECT_FALSE(d.at("name").as_string().empty());
    EXPECT_FALSE(d.at("state").as_string().empty());
    EXPECT_TRUE(d.at("text").is_string());
  }
  const json::object& recording = s.at("recording").as_object();
  EXPECT_TRUE(recording.at("on").as_bool());
  const std::filesystem::path file(std::string(recording.at("file").as_string()));
  EXPECT_EQ(file.parent_path(), recordings.path());
  EXPECT_TRUE(QTest::qWaitFor([&] { return std::filesystem::exists(file); }, 5000)) << file;

  console.form().Streaming()->StopRecording();
  console.Do(ControlCommand::kStreamStop);
  s = console.Status();
  EXPECT_FALSE(s.at("recording").at("on").as_bool());
  EXPECT_EQ(s.at("recording").at("file").as_string(), file.string());  // the last one
  EXPECT_EQ(json::serialize(s.at("stream").at("destinations")), "[]");
}

// Plays item 0 (a -18 dBFS tone) on the program for a little over a second.
void PlayToneOnTheProgram(Console& console) {
  console.Do(ControlCommand::kProgramPlaylist);
  console.Do(ControlCommand::kCue, 0);
  console.Do(ControlCommand::kPlay);
  QTest::qWait(1500);
}

TEST_F(RemoteControlAdapterTest, StatusCarriesTheProgramsLevelsLoudnessRunEndAndAlarms) {
  Console console;
  json::value s = console.Status();
  // Nothing plays: the levels read the floor, no loudness yet, no run.
  for (const json::value& peak : s.at("audio").at("peak").as_array()) {
    EXPECT_LT(peak.to_number<double>(), -60.0);
  }
  EXPECT_TRUE(s.at("run").at("remaining").is_null());
  EXPECT_FALSE(s.at("alarms").at("silence").as_bool());

  PlayToneOnTheProgram(console);
  s = console.Status();
  const json::object& audio = s.at("audio").as_object();
  ASSERT_EQ(audio.at("peak").as_array().size(), 2u) << json::serialize(s);
  ASSERT_EQ(audio.at("rms").as_array().size(), 2u);
  for (const json::value& peak : audio.at("peak").as_array()) {
    EXPECT_NEAR(peak.to_number<double>(), -12.0, 1.0) << json::serialize(audio);
  }
  for (const json::value& rms : audio.at("rms").as_array()) {
    EXPECT_NEAR(rms.to_number<double>(), -15.0, 1.0) << json::serialize(audio);
  }
  EXPECT_TRUE(audio.at("momentary").is_number()) << json::serialize(audio);
  EXPECT_TRUE(audio.at("shortTerm").is_number() || audio.at("shortTerm").is_null());
  EXPECT_TRUE(audio.at("integrated").is_number() || audio.at("integrated").is_null());
  // The run: the rest of item 0 and the two items after it (none pauses or loops), ~10 s.
  const double remaining = s.at("run").at("remaining").to_number<double>();
  EXPECT_GT(remaining, 8.0);
  EXPECT_LT(remaining, 11.5);
  EXPECT_EQ(s.at("run").at("endsAt").as_string().size(), 8u) << json::serialize(s.at("run"));
  EXPECT_FALSE(s.at("alarms").at("silence").as_bool());
  EXPECT_FALSE(s.at("alarms").at("black").as_bool());
}

// An operator's system in Portuguese: Qt sets the C locale from it at start-up, and "%.1f" then
// writes "-18,1". The status must stay JSON.
TEST_F(RemoteControlAdapterTest, StatusIsValidJsonUnderADecimalCommaLocale) {
  test::DecimalCommaLocale locale;
  if (!locale.ok()) GTEST_SKIP() << test::DecimalCommaLocale::kSkipReason;
  Console console;
  PlayToneOnTheProgram(console);
  const std::string text = console.StatusText();
  json::error_code ec;
  const json::value s = json::parse(text, ec);
  ASSERT_FALSE(ec) << text;
  EXPECT_TRUE(s.at("audio").is_object()) << text;  // a member that does not parse reads null
  EXPECT_LT(s.at("audio").at("peak").at(0).to_number<double>(), 0.0);
  EXPECT_TRUE(s.at("run").at("remaining").is_number()) << text;
  EXPECT_TRUE(s.at("item").at("position").is_number()) << text;
}

}  // namespace
}  // namespace vexto
