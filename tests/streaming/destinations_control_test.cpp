// The further destinations, the recording and the status line of the streaming logic, with a
// writer that records the calls it gets and a real settings file.
#include <gtest/gtest.h>

#include <atomic>
#include <regex>
#include <string>
#include <vector>

#include "core/ini_file.h"
#include "streaming/destinations.h"
#include "streaming/streaming_control.h"
#include "tests/support/file_helpers.h"
#include "tests/support/test_support.h"

namespace vexto {
namespace {

using media::eWriterState;
using media::WriterStatus;

class OutputsWriter final : public media::IMFWriter, public media::IMFStreamOutputs {
 public:
  // Keeps only a reference to the flag, so the flag must outlive this writer; Fixture declares
  // is_streaming before writer for that reason.
  explicit OutputsWriter(const std::atomic<bool>& is_streaming) : is_streaming_(is_streaming) {}

  std::vector<std::string> calls;
  // Replaced by each StartStreamOutputs call, so it holds only the latest list the control sent.
  std::vector<media::StreamDestination> destinations;
  // Filled by the tests; GetDestinationStatus returns all of it, and GetStatus returns the first
  // entry's status.
  std::vector<media::DestinationStatus> statuses;
  // StartRecording and StopRecording change its state, and tests may also set it to Failed
  // directly to act as a writer whose recording ended on its own.
  media::RecordingStatus recording;

  void CountOutputChoices(int, int& count) override { count = 0; }
  void GetOutputChoice(int, int, std::string&, std::string&) override {}
  void ChooseOutputChoice(int, int, media::IMFPropertySetPtr&) override {}
  void GetChosenOutputChoice(int, std::string&, media::IMFPropertySetPtr&) override {}
  // The fixed "CONFIG" lets the recording test check that this exact text reaches StartRecording
  // as "record CONFIG".
  void ReadStreamConfig(std::string& text, std::string& cfg) override {
    text = "description";
    cfg = "CONFIG";
  }
  // The single-server path, used when no extra destination is enabled; it logs "start <url>"
  // rather than a count.
  void StartStreamOutput(const std::string& url, int, const std::string&) override {
    calls.push_back("start " + url + Flag());
  }
  // StartStream's expected calls open with this stop, so the control stops any running output
  // before it starts one.
  void StopStreamOutput(int) override { calls.push_back("stop" + Flag()); }
  void PushFrame(const media::IMFFramePtr&, int, int, int) override {}
  // Gives a default-constructed status when the test has set none.
  WriterStatus GetStatus() const override {
    return statuses.empty() ? WriterStatus{} : statuses.front().status;
  }
  // The multi-destination path; it logs only how many destinations arrived, and the tests then
  // read their names and URLs from destinations.
  void StartStreamOutputs(const std::vector<media::StreamDestination>& d, int,
                          const std::string&) override {
    destinations = d;
    calls.push_back("start " + std::to_string(d.size()) + " destinations" + Flag());
  }
  std::vector<media::DestinationStatus> GetDestinationStatus() const override { return statuses; }
  void ReconnectNow() override { calls.push_back("reconnect"); }
  // Goes Live at once, so the control sees a running recording without any delay.
  void StartRecording(const std::string& path, const std::string& cfg) override {
    recording.file = path;
    recording.state = eWriterState::Live;
    calls.push_back("record " + cfg + Flag());
  }
  void StopRecording() override {
    recording.state = eWriterState::Stopped;
    calls.push_back("stop recording" + Flag());
  }
  media::RecordingStatus GetRecordingStatus() const override { return recording; }

 private:
  // Reads the flag at the moment of each call, which is what puts streaming=0 or streaming=1 into
  // the logged call.
  std::string Flag() const { return is_streaming_.load() ? " streaming=1" : " streaming=0"; }
  const std::atomic<bool>& is_streaming_;
};

// Builds a writer status for the tests. Empty reason and zero retry are the defaults;
// Status(Retrying, "conexão recusada", 8) is shown on the line as "tentando de novo em 8 s".
WriterStatus Status(eWriterState state, const char* reason = "", double retry = 0) {
  WriterStatus s;
  s.state = state;
  s.reason = reason;
  s.retry_delay_s = retry;
  return s;
}

struct Fixture {
  test::TempDir dir;
  TIniFile ini{dir / "vexto.ini"};
  std::atomic<bool> is_streaming{false};
  std::shared_ptr<OutputsWriter> writer = std::make_shared<OutputsWriter>(is_streaming);
  StreamingControl control{
      writer, is_streaming,
      StreamingTargetFields{[] { return std::string("rtmp://main/live2"); },
                            [] { return std::string("K"); }, [this] { return &ini; }, dir.path()}};
};

// The cases show how a URL is treated. A trailing slash does not double when the key is joined. An
// SRT key goes into streamid, percent-encoded, so "publish/show 1" becomes "publish%2Fshow%201".
// It is added with & when the URL already has a query.
TEST(DestinationTarget, EachKindOfUrlAndWhatIsWrongWithIt) {
  struct Case {
    const char* url;
    const char* key;
    const char* target;   // empty when refused
    const char* problem;  // the start of the reason
  };
  const Case cases[] = {
      {"rtmp://a.example/live", "K", "rtmp://a.example/live/K", ""},
      {"rtmp://a.example/live/", "K", "rtmp://a.example/live/K", ""},
      {" rtmps://a.example:443/app ", "", "rtmps://a.example:443/app", ""},  // whole URL
      {"RTMP://a.example/x", "k", "rtmp://a.example/x/k", ""},  // FFmpeg knows lower case only
      {"Srt://h.example:9000", "", "srt://h.example:9000", ""},
      {"srt://h.example:9000", "", "srt://h.example:9000", ""},
      {"srt://h.example:9000", "publish/show 1", "srt://h.example:9000?streamid=publish%2Fshow%201",
       ""},
      {"srt://h.example:9000?latency=200", "s", "srt://h.example:9000?latency=200&streamid=s", ""},
      {"srt://h.example:9000?streamid=x", "s", "", "a URL SRT já tem streamid"},
      {"srt://h.example", "s", "", "falta a porta"},
      {"", "K", "", "sem URL"},
      {"twitch.tv/app", "K", "", "a URL deve começar com"},
      {"http://a.example/live", "K", "", "a URL deve começar com"},
      {"rtmp:///live", "K", "", "falta o servidor"},
      {"rtmp://a.example/li ve", "K", "", "a URL tem espaços"},
      {"rtmp://a.example/live", "a b", "", "a chave tem espaços"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    // The four fields are name, URL, key and enabled.
    const DestinationTarget t = DestinationTargetOf({"n", c.url, c.key, true});
    EXPECT_EQ(t.url, c.target);
    // An empty prefix matches any problem, so the next check is what requires that accepted URLs
    // carry no problem at all.
    EXPECT_TRUE(t.problem.starts_with(c.problem)) << t.problem;
    EXPECT_EQ(t.problem.empty(), std::string(c.problem).empty());
  }
}

// Row index 2 is written to section "destino3" because sections count from one. ReadDestinations
// gives four rows whether or not they were written, and unwritten rows read as defaults. The key
// "k=1;#x" holds characters that an ini file treats specially, and it still reads back unchanged.
TEST(DestinationSettingsFile, WrittenRowsReadBackAndMissingOnesReadEmpty) {
  test::TempDir dir;
  TIniFile ini(dir / "vexto.ini");
  const DestinationSettings backup{"Backup", "rtmp://b/live", "k=1;#x", true};
  WriteDestination(ini, 2, backup);
  const std::vector<DestinationSettings> read = ReadDestinations(ini);
  ASSERT_EQ(read.size(), 4u);
  EXPECT_EQ(read[2], backup);
  EXPECT_EQ(read[0], DestinationSettings{});
  EXPECT_EQ(ini.ReadString("destino3", "ativo", ""), "1");
  // An empty name falls back to "Destino" plus the index plus one, and a given name is trimmed of
  // spaces and newlines.
  EXPECT_EQ(DestinationName(read[0], 0), "Destino 1");
  EXPECT_EQ(DestinationName({" Bkp\n", "", "", false}, 1), "Bkp");
  // An empty folder means Gravacoes under the base, a relative one is joined to the base, and an
  // absolute one is kept as it is.
  EXPECT_EQ(RecordingFolder("", "/opt/vexto"), "/opt/vexto/Gravacoes");
  EXPECT_EQ(RecordingFolder("shows", "/opt/vexto"), "/opt/vexto/shows");
  EXPECT_EQ(RecordingFolder("/media/disco", "/opt/vexto"), "/media/disco");
}

// Row 1 is disabled and is skipped without a word. Row 2's URL is refused, so it is never sent but
// is listed as failed. Row 3 has no name and becomes "Destino 4". The three sent are the main
// server, Backup and Destino 4.
TEST(StreamingDestinations, EnabledOnesStartBesideTheServerAndUnusableOnesShowWhy) {
  Fixture f;
  f.ini.WriteString("rtmp", "tipo_live", "1");
  WriteDestination(f.ini, 0, {"Backup", "rtmp://b/live", "K2", true});
  WriteDestination(f.ini, 1, {"", "rtmp://off/live", "x", false});
  WriteDestination(f.ini, 2, {"Twitch", "twitch.tv/app", "", true});
  WriteDestination(f.ini, 3, {"", "srt://s:9000", "a/b", true});
  f.control.StartStream();
  // Both calls carry streaming=0, so the pump's flag is raised only after the writer has started.
  ASSERT_EQ(f.writer->calls,
            (std::vector<std::string>{"stop streaming=0", "start 3 destinations streaming=0"}));
  ASSERT_EQ(f.writer->destinations.size(), 3u);
  // With tipo_live set to 1 the main server is named Youtube; the next test, which does not set
  // it, sees "Principal".
  EXPECT_EQ(f.writer->destinations[0].name, "Youtube");
  EXPECT_EQ(f.writer->destinations[0].url, "rtmp://main/live2/K");
  EXPECT_EQ(f.writer->destinations[1].name, "Backup");
  EXPECT_EQ(f.writer->destinations[1].url, "rtmp://b/live/K2");
  EXPECT_EQ(f.writer->destinations[2].name, "Destino 4");
  EXPECT_EQ(f.writer->destinations[2].url, "srt://s:9000?streamid=a%2Fb");
  EXPECT_TRUE(f.is_streaming.load());

  f.writer->statuses = {{"Youtube", Status(eWriterState::Live)},
                        {"Backup", Status(eWriterState::Retrying, "conexão recusada", 8)},
                        {"Destino 4", Status(eWriterState::Connecting)}};
  f.control.Poll();
  // The sent destinations come first in the order they were sent, then the refused ones. They are
  // joined by " · ", and a single refused destination is enough to mark the line as a failure.
  EXPECT_EQ(f.control.Status().line,
            "Youtube: no ar · Backup: tentando de novo em 8 s · Destino 4: conectando · Twitch: "
            "falha: a URL deve começar com rtmp://, rtmps:// ou srt://");
  EXPECT_TRUE(f.control.Status().failure);
  const StreamingSnapshot snap = f.control.Snapshot();
  ASSERT_EQ(snap.destinations.size(), 4u);
  const char* states[] = {"live", "retrying", "connecting", "failed"};
  for (size_t i = 0; i < 4; ++i) EXPECT_EQ(snap.destinations[i].state, states[i]);
  EXPECT_EQ(snap.destinations[3].name, "Twitch");

  // A server that stopped taking data reads stalled, while it waits and while it reconnects.
  f.writer->statuses[0].status = Status(eWriterState::Stalled, "nada saiu", 2);
  // With no retry delay a stalled destination reads "travado — conectando"; with a delay of 2 it
  // reads "travado — tentando de novo em 2 s".
  f.writer->statuses[1].status = Status(eWriterState::Stalled, "nada saiu", 0);
  f.writer->statuses[2].status = Status(eWriterState::Live);
  // No Poll runs between the status change and this check, so Status() reflects the writer's
  // current destination statuses.
  EXPECT_EQ(f.control.Status().line,
            "Youtube: travado — tentando de novo em 2 s · Backup: travado — conectando · Destino "
            "4: no ar · Twitch: falha: a URL deve começar com rtmp://, rtmps:// ou srt://");
  EXPECT_EQ(f.control.Snapshot().destinations[0].state, "stalled");
  EXPECT_EQ(f.control.Snapshot().destinations[1].state, "stalled");

  f.control.ReconnectNow();
  EXPECT_EQ(f.writer->calls.back(), "reconnect");
  // With no recording running, the flag is already down when stop is called, and the snapshot then
  // lists no destinations.
  f.control.StopStream();
  EXPECT_EQ(f.writer->calls.back(), "stop streaming=0");
  EXPECT_TRUE(f.control.Snapshot().destinations.empty());
}

TEST(StreamingDestinations, WithNoneEnabledTheServerStartsAlone) {
  Fixture f;
  WriteDestination(f.ini, 0, {"Backup", "rtmp://b/live", "K2", false});
  f.control.StartStream();
  // Backup is disabled, so the main URL and key go through the single-server call.
  EXPECT_EQ(f.writer->calls.back(), "start rtmp://main/live2/K streaming=0");
  f.writer->statuses = {{"", Status(eWriterState::Retrying, "conexão recusada pelo servidor", 4)}};
  f.control.Poll();
  // With only one destination the line has no name prefix; it reads "Falha:" followed by the
  // reason and the retry delay.
  EXPECT_EQ(f.control.Status().line,
            "Falha: conexão recusada pelo servidor — tentando de novo em 4 s");
  EXPECT_EQ(f.control.Snapshot().destinations.at(0).name, "Principal");
}

TEST(StreamingRecording, GravarRecordsIntoADatedFileAndFeedsThePumpWhileItRuns) {
  Fixture f;
  f.control.StartRecording();
  // The writer records before the pump is told to feed it.
  EXPECT_EQ(f.writer->calls, std::vector<std::string>{"record CONFIG streaming=0"});
  // A recording alone raises the pump's flag, because the pump must feed frames even when no
  // stream is running.
  EXPECT_TRUE(f.is_streaming.load());
  EXPECT_TRUE(f.control.IsRecording());
  const std::filesystem::path file = f.writer->recording.file;
  // No folder is set in the ini, so the recording goes to Gravacoes under the base folder, and the
  // control creates that folder.
  EXPECT_EQ(file.parent_path(), f.dir / "Gravacoes");
  EXPECT_TRUE(std::filesystem::is_directory(file.parent_path()));
  EXPECT_TRUE(std::regex_match(file.filename().string(),
                               std::regex(R"(\d{4}-\d\d-\d\d_\d\d-\d\d-\d\d\.mkv)")))
      << file;
  f.control.Poll();
  EXPECT_EQ(f.control.Status().line, "Gravando");
  EXPECT_FALSE(f.control.Status().failure);
  EXPECT_EQ(f.control.Snapshot().recording.file, file.string());

  // A stream started and stopped meanwhile leaves the recording and the pump's flag alone.
  f.control.StartStream();
  // Stopping the stream keeps the flag up while the recording still needs frames.
  f.control.StopStream();
  EXPECT_TRUE(f.is_streaming.load());
  f.control.StopRecording();
  // The pump stops feeding before the recording is finished.
  EXPECT_EQ(f.writer->calls.back(), "stop recording streaming=0");
  EXPECT_FALSE(f.is_streaming.load());
  EXPECT_FALSE(f.control.IsRecording());
}

TEST(StreamingRecording, ARecordingThatStopsOnItsOwnIsEndedAndItsReasonShown) {
  Fixture f;
  f.ini.WriteString(kRecordingSection, kRecordingFolderKey, (f.dir / "shows").string());
  f.control.StartStream();
  f.control.StartRecording();
  EXPECT_EQ(std::filesystem::path(f.writer->recording.file).parent_path(), f.dir / "shows");
  f.writer->statuses = {{"", Status(eWriterState::Live)}};
  // Setting Failed stands for a recording the writer ended on its own. Poll notices it and calls
  // StopRecording while the flag stays 1 for the running stream.
  f.writer->recording.state = eWriterState::Failed;
  f.writer->recording.reason = "disco cheio (No space left on device)";
  f.control.Poll();
  EXPECT_FALSE(f.control.IsRecording());
  EXPECT_FALSE(f.control.IsRecording());
  EXPECT_EQ(f.writer->calls.back(), "stop recording streaming=1");  // the stream goes on
  EXPECT_EQ(f.control.Status().line,
            "No ar — 0 kb/s · Gravação parada: disco cheio (No space left on device)");
  EXPECT_TRUE(f.control.Status().failure);
  EXPECT_TRUE(f.is_streaming.load());
  const StreamingSnapshot snap = f.control.Snapshot();
  EXPECT_FALSE(snap.recording.on);
  EXPECT_EQ(snap.recording.text, "Gravação parada: disco cheio (No space left on device)");
}

// When the folder cannot be created, StartRecording throws. The reason then appears on the status
// line and in one log line, and the writer and the flag are left untouched.
TEST(StreamingRecording, AFolderThatCannotBeMadeIsSaidOnTheLineAndInTheLogAndNothingStarts) {
  struct Case {
    const char* folder;  // in the test's folder, where "plain-file" is a file
    const char* problem;
  };
  const Case cases[] = {
      {"plain-file", "\"{}\" é um arquivo, não uma pasta (Not a directory)"},
      {"plain-file/sub",
       "uma parte do caminho \"{}\" é um arquivo, não uma pasta (Not a directory)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.folder);
    Fixture f;
    std::vector<std::string> logged;
    f.control.SetLogger([&](const std::string& line) { logged.push_back(line); });
    // Made before StartRecording, so that the folder path, or a part of it, is an ordinary file.
    test::WriteFileBytes(f.dir / "plain-file", "x");
    const std::string folder = (f.dir / c.folder).string();
    f.ini.WriteString(kRecordingSection, kRecordingFolderKey, folder);
    std::string problem = c.problem;
    // Puts the folder's full path where "{}" stands in the expected reason.
    problem.replace(problem.find("{}"), 2, folder);
    try {
      f.control.StartRecording();
      ADD_FAILURE() << "it started";
    } catch (const std::runtime_error& e) {
      EXPECT_EQ(std::string(e.what()), "Não foi possível criar a pasta de gravação: " + problem);
    }
    EXPECT_FALSE(f.control.IsRecording());
    EXPECT_FALSE(f.is_streaming.load());
    // No call at all shows that the folder is checked before the writer is asked to record.
    EXPECT_TRUE(f.writer->calls.empty());
    EXPECT_EQ(f.control.Status().line, "Gravação não iniciada: " + problem);
    EXPECT_TRUE(f.control.Status().failure);
    EXPECT_EQ(logged, std::vector<std::string>{"Gravação: não iniciada — " + problem});
  }
}

}  // namespace
}  // namespace vexto
