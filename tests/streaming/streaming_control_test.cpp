// The console's streaming logic with a recording writer (no widgets).
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <vector>

#include "engine/media/core/engine_error.h"
#include "streaming/streaming_control.h"

namespace vexto {
namespace {

using media::eWriterState;
using media::WriterStatus;

// Records the writer calls it gets, with the value of IsStreaming at each.
class RecordingWriter final : public media::IMFWriter {
 public:
  // Holds a reference to the fixture's flag, not a copy, so each recorded call shows the flag's
  // value at the moment the control made that call; the flag must outlive the writer.
  explicit RecordingWriter(const std::atomic<bool>& is_streaming) : is_streaming_(is_streaming) {}

  // One entry per writer call in arrival order; tests clear it between phases so an expected list
  // covers only the phase under test.
  std::vector<std::string> calls;
  // Handed back as cfg by ReadStreamConfig; a restart test changes it to check that the
  // configuration is read again.
  std::string config = "format=flv video.codec=libx264 audio.codec=aac";
  // When true, StartStreamOutput throws after recording the call, so the attempt still shows in
  // calls.
  bool refuse_start = false;

  void CountOutputChoices(int, int& count) override { count = 0; }
  void GetOutputChoice(int, int, std::string&, std::string&) override {}
  void ChooseOutputChoice(int, int, media::IMFPropertySetPtr&) override {}
  void GetChosenOutputChoice(int, std::string&, media::IMFPropertySetPtr&) override {}
  // Records "read"; in a successful start it is the first call the tests expect.
  void ReadStreamConfig(std::string& text, std::string& cfg) override {
    text = "description";
    cfg = config;
    calls.push_back("read");
  }
  void StartStreamOutput(const std::string& url, int flags, const std::string& cfg) override {
    calls.push_back("start " + url + " " + std::to_string(flags) + " [" + cfg +
                    "] streaming=" + (is_streaming_.load() ? "1" : "0"));
    if (refuse_start) throw media::EngineError("Configuração de streaming inválida: x");
  }
  // Records "stop <flags> streaming=<flag>", which shows whether the flag was already cleared
  // before the writer stopped.
  void StopStreamOutput(int flags) override {
    calls.push_back("stop " + std::to_string(flags) +
                    " streaming=" + (is_streaming_.load() ? "1" : "0"));
  }
  void PushFrame(const media::IMFFramePtr&, int, int, int) override {}
  WriterStatus GetStatus() const override { return {}; }

 private:
  const std::atomic<bool>& is_streaming_;
};

// Member order matters because members initialise in declaration order: the writer binds a
// reference to is_streaming, and the control takes both the writer and the flag.
struct Fixture {
  std::atomic<bool> is_streaming{false};
  std::string url = "rtmp://127.0.0.1/live";
  std::string key = "K";
  std::shared_ptr<RecordingWriter> writer = std::make_shared<RecordingWriter>(is_streaming);
  // The lambdas capture this and read url and key on every call, so a test that changes f.url or
  // f.key after construction changes what the next start or restart uses.
  StreamingControl control{
      writer, is_streaming,
      StreamingTargetFields{[this] { return url; }, [this] { return key; }, {}, {}}};
};

TEST(StreamingTarget, UrlKeyAndTheSlashBetween) {
  struct Case {
    const char* server;
    const char* key;
    const char* target;
  };
  const Case cases[] = {
      {"rtmp://a.example/live2", "K", "rtmp://a.example/live2/K"},
      {"rtmp://a.example/live2/", "K", "rtmp://a.example/live2/K"},  // no double "/"
      {"rtmp://a.example/live2", "", "rtmp://a.example/live2/"},     // empty key
      {"rtmps://a.example:443/rtmp/", "", "rtmps://a.example:443/rtmp/"},
  };
  for (const Case& c : cases) EXPECT_EQ(StreamingTargetUrl(c.server, c.key), c.target);
}

// A start is expected to read the configuration, stop the writer with flags 0, start it with flags
// 1, and only then set the flag, so both writer entries show streaming=0.
TEST(StreamingControl, StartStartsTheWriterThenSetsTheFlag) {
  Fixture f;
  EXPECT_EQ(f.control.ServerCaption(), "server");
  EXPECT_EQ(f.control.StartStream(), eStreamStart::kStarted);
  EXPECT_TRUE(f.is_streaming.load());
  EXPECT_TRUE(f.control.Streaming());
  // Before a start the caption is "server"; afterwards it is the server URL without the key.
  EXPECT_EQ(f.control.ServerCaption(), "rtmp://127.0.0.1/live");
  const std::vector<std::string> expected = {
      "read", "stop 0 streaming=0",
      "start rtmp://127.0.0.1/live/K 1 [format=flv video.codec=libx264 audio.codec=aac] "
      "streaming=0"};
  EXPECT_EQ(f.writer->calls, expected);
  // A second start changes nothing.
  f.writer->calls.clear();
  // While streaming, a second start reports kAlreadyOn and makes no writer call.
  EXPECT_EQ(f.control.StartStream(), eStreamStart::kAlreadyOn);
  EXPECT_TRUE(f.writer->calls.empty());
}

TEST(StreamingControl, StopClearsTheFlagThenStopsTheWriter) {
  Fixture f;
  f.control.StartStream();
  f.writer->calls.clear();
  f.control.StopStream();
  EXPECT_FALSE(f.is_streaming.load());
  EXPECT_FALSE(f.control.Streaming());
  // streaming=0 in the stop entry shows that the flag is cleared before the writer is told to
  // stop.
  EXPECT_EQ(f.writer->calls, std::vector<std::string>{"stop 0 streaming=0"});
  // Stopping again does nothing.
  f.writer->calls.clear();
  f.control.StopStream();
  EXPECT_TRUE(f.writer->calls.empty());
}

TEST(StreamingControl, WithoutAServerUrlNothingStarts) {
  Fixture f;
  f.url.clear();
  // An empty server URL ends the start before any writer call, not even the configuration read.
  EXPECT_EQ(f.control.StartStream(), eStreamStart::kNoServer);
  EXPECT_FALSE(f.is_streaming.load());
  EXPECT_EQ(f.control.ServerCaption(), "server");
  EXPECT_TRUE(f.writer->calls.empty());
}

TEST(StreamingControl, EmptyKeyTargetsTheServerWithATrailingSlash) {
  Fixture f;
  f.key.clear();
  f.url = "rtmp://127.0.0.1/live/";
  f.control.StartStream();
  // The three calls are read, stop and start, so calls[2] is the start; the server URL already
  // ends in "/" and the key is empty, so the target is that URL unchanged.
  ASSERT_EQ(f.writer->calls.size(), 3u);
  EXPECT_TRUE(f.writer->calls[2].starts_with("start rtmp://127.0.0.1/live/ 1 ["));
}

TEST(StreamingControl, RestartTakesTheValuesOfNow) {
  Fixture f;
  f.control.StartStream();
  f.writer->calls.clear();
  f.url = "rtmp://127.0.0.1/other/";
  f.key = "NEW";
  f.writer->config = "format=flv size=640x360 video.codec=libx264 audio.codec=aac";
  // A restart is expected to stop the writer and then run a full start, which reads the URL, key
  // and configuration current at that moment rather than those of the first start.
  EXPECT_EQ(f.control.RestartStream(), eStreamStart::kStarted);
  const std::vector<std::string> expected = {
      "stop 0 streaming=0", "read", "stop 0 streaming=0",
      "start rtmp://127.0.0.1/other/NEW 1 [format=flv size=640x360 video.codec=libx264 "
      "audio.codec=aac] streaming=0"};
  EXPECT_EQ(f.writer->calls, expected);
  EXPECT_TRUE(f.is_streaming.load());
  EXPECT_EQ(f.control.ServerCaption(), "rtmp://127.0.0.1/other/");
}

TEST(StreamingControl, RestartWithTheUrlEmptiedLeavesItOff) {
  Fixture f;
  f.control.StartStream();
  f.writer->calls.clear();
  f.url.clear();
  // With the URL emptied, the restart still stops the writer but then gives kNoServer without
  // reading the configuration, and the flag stays off.
  EXPECT_EQ(f.control.RestartStream(), eStreamStart::kNoServer);
  EXPECT_FALSE(f.is_streaming.load());
  EXPECT_EQ(f.writer->calls, std::vector<std::string>{"stop 0 streaming=0"});
}

TEST(StreamingControl, AConfigurationTheWriterRefusesLeavesStreamingOff) {
  Fixture f;
  f.writer->refuse_start = true;
  // The writer's exception passes out of StartStream unchanged, and the flag, set only after a
  // successful start, stays false.
  EXPECT_THROW(f.control.StartStream(), media::EngineError);
  EXPECT_FALSE(f.is_streaming.load());
  EXPECT_FALSE(f.control.Streaming());
}

TEST(StreamingStatus, TextForEachState) {
  struct Case {
    WriterStatus status;
    const char* text;
  };
  // Builds a WriterStatus from the four fields the status text reads.
  auto status = [](eWriterState s, const char* reason, double kbps, double retry) {
    WriterStatus w;
    w.state = s;
    w.reason = reason;
    w.bitrate_kbps = kbps;
    w.retry_delay_s = retry;
    return w;
  };
  // Cases show 4012 kb/s in the Mb/s form with a decimal comma, 850.4 kb/s rounded to whole kb/s,
  // and a Stalled state with retry 0 getting a connecting suffix in place of a retry time.
  const Case cases[] = {
      {status(eWriterState::Stopped, "", 0, 0), "Parado"},
      {status(eWriterState::Connecting, "", 0, 0), "Conectando…"},
      {status(eWriterState::Live, "", 4012, 0), "No ar — 4,0 Mb/s"},
      {status(eWriterState::Live, "", 850.4, 0), "No ar — 850 kb/s"},
      {status(eWriterState::Retrying, "conexão recusada pelo servidor", 0, 4),
       "Falha: conexão recusada pelo servidor — tentando de novo em 4 s"},
      {status(eWriterState::Failed, "o codificador de vídeo recusou o bitrate 'x'", 0, 0),
       "Falha: o codificador de vídeo recusou o bitrate 'x'"},
      {status(eWriterState::Stalled, "nada saiu para o servidor por 5 s", 0, 2),
       "Travado: nada saiu para o servidor por 5 s — tentando de novo em 2 s"},
      {status(eWriterState::Stalled, "nada saiu para o servidor por 5 s", 0, 0),
       "Travado: nada saiu para o servidor por 5 s — conectando…"},
  };
  for (const Case& c : cases) EXPECT_EQ(StreamingStatusText(c.status), c.text);
}

}  // namespace
}  // namespace vexto
