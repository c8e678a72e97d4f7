// The streaming page on the real stream writer: its lists, Reset's defaults, presets reaching
// the encoder, and the restart question while a stream runs to a local nginx.
#include <atomic>
#include <chrono>
#include <thread>

#include "engine/media/core/class_ids.h"
#include "engine/media/core/factory.h"
#include "engine/media/writer/stream_writer.h"
#include "settings_dialog/streaming_page.h"
#include "streaming/streaming_control.h"
#include "tests/settings_dialog/dialog_fixture.h"
#include "tests/support/nginx_rtmp.h"
#include "tests/support/wait_for.h"

namespace vexto::test {
namespace {

using namespace std::chrono_literals;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

// The constructor body runs after DialogTest's, so this assignment replaces the recording writer
// before any dialog is made.
class RealWriterTest : public DialogTest {
 protected:
  RealWriterTest() {
    writer_ = media::QueryEngineInterface<media::IMFWriter>(media::MakeStreamWriter(),
                                                            media::CLSID_MFWriter);
  }
  ~RealWriterTest() override { writer_->StopStreamOutput(0); }

  TStreamingPage& Page() { return *dialog_->disp_streaming; }
  // The count reflects the writer's current state; the codec lists depend on the chosen output, as
  // the probe loop below relies on.
  int Count(int kind) {
    int n = 0;
    writer_->CountOutputChoices(kind, n);
    return n;
  }
  std::string ChosenBitrate() {
    std::string name;
    media::IMFPropertySetPtr props;
    writer_->GetChosenOutputChoice(media::kChoiceVideoCodec, name, props);
    return props ? props->GetPropertyValue("b") : std::string("<none>");
  }
};

TEST_F(RealWriterTest, FreshFileLoadsTheWritersListsAndItsStreamingDefaults) {
  MakeDialog();
  EXPECT_THAT(messages_.errors, IsEmpty());
  // The output box must list the writer's formats one for one, showing each choice's name.
  ASSERT_EQ(Page().CapturingOutBox->count(), Count(media::kChoiceFormat));
  for (int i = 0; i < Page().CapturingOutBox->count(); ++i) {
    std::string text, name;
    writer_->GetOutputChoice(media::kChoiceFormat, i, text, name);
    EXPECT_EQ(Page().CapturingOutBox->itemText(i).toStdString(), name);
  }
  EXPECT_EQ(Page().CapturingOutBox->currentText(), "RTMP Streaming");
  EXPECT_EQ(Page().CapturingVideoBox->count(), Count(media::kChoiceVideoCodec));
  EXPECT_EQ(Page().CapturingVideoBox->currentIndex(), 0);
  EXPECT_EQ(Page().CapturingAudioBox->currentIndex(), 0);
  EXPECT_EQ(ChosenBitrate(), "1M");
  std::string text, config;
  writer_->ReadStreamConfig(text, config);
  EXPECT_EQ(Page().ConfigurationBox->text().toStdString(), config);
  EXPECT_THAT(config, HasSubstr("video.b=1M"));
  // The output is stored by its position in the list, not by its name.
  EXPECT_EQ(Stored("rtmp", "formato"), std::to_string(Page().CapturingOutBox->currentIndex()));
}

TEST_F(RealWriterTest, ResetGivesAWorkingStreamingSetUp) {
  MakeDialog();
  // A service is picked first so that Button3 (Reset) has service defaults to fill, including the
  // server URL checked below.
  Pick(Page().comboLiveType, 1);
  // The operator had chosen a file output with its last codecs.
  Pick(Page().CapturingOutBox, Page().CapturingOutBox->count() - 1);
  Pick(Page().CapturingVideoBox, Page().CapturingVideoBox->count() - 1);
  Pick(Page().CapturingAudioBox, Page().CapturingAudioBox->count() - 1);
  Page().Button3->click();
  EXPECT_EQ(Page().CapturingOutBox->currentText(), "RTMP Streaming");
  EXPECT_EQ(Page().CapturingVideoBox->currentText(), "H.264 (x264)");
  EXPECT_EQ(Page().CapturingAudioBox->currentText(), "AAC");
  EXPECT_EQ(ChosenBitrate(), "4M");
  // Whatever the positions denote, the writer's configuration starts a stream.
  EXPECT_THAT(Page().ConfigurationBox->text().toStdString(), HasSubstr("video.b=4M"));
  EXPECT_EQ(Page().ed_servidor->text(), "rtmp://a.rtmp.youtube.com/live2");
}

TEST_F(RealWriterTest, PresetBitrateReachesThePresetsVideoCodec) {
  // An output that carries more than one video encoder.
  int output = -1;
  // Outputs are chosen in turn until one offers at least two video codecs; output stays -1 if none
  // does.
  for (int i = 0; i < Count(media::kChoiceFormat) && output < 0; ++i) {
    media::IMFPropertySetPtr props;
    writer_->ChooseOutputChoice(media::kChoiceFormat, i, props);
    if (Count(media::kChoiceVideoCodec) >= 2) output = i;
  }
  if (output < 0) GTEST_SKIP() << "no output with two video encoders in this FFmpeg build";
  // tipo_live=3 selects the Outros section, whose preset names this output, codec 1 and a 2500k
  // bitrate.
  WriteSettings("[rtmp]\ntipo_live=3\n[Outros]\nurl=rtmp://127.0.0.1/live\nsaida=" +
                std::to_string(output) + "\ncodec-video=1\nbitrate=2500k\n");
  MakeDialog();
  EXPECT_EQ(Page().CapturingVideoBox->currentIndex(), 1);
  std::string name;
  media::IMFPropertySetPtr props;
  writer_->GetChosenOutputChoice(media::kChoiceVideoCodec, name, props);
  EXPECT_EQ(name, Page().CapturingVideoBox->itemText(1).toStdString());
  EXPECT_EQ(ChosenBitrate(), "2500k");
  EXPECT_THAT(Page().ConfigurationBox->text().toStdString(), HasSubstr("video.b=2500k"));
}

// The streaming control with the console's restart question (verificarEncoder: asked while
// streaming, Yes restarts), to see the page's changes reach a running stream.

TEST_F(RealWriterTest, ChangingTheKeyWhileStreamingAsksAndYesRestartsOnTheNewTarget) {
  NginxRtmp server;
  ASSERT_TRUE(server.running());
  std::atomic<bool> is_streaming{false};
  // The control reads URL and key from the fields each time it is called, so a restart picks up
  // whatever the page has stored by then.
  StreamingControl control(writer_, is_streaming,
                           {[this] { return fields_.nm_url_servidor; },
                            [this] { return fields_.nm_chave_streaming; },
                            {},
                            {}});
  // Mirrors the console: it asks only while streaming, and only a Yes restarts.
  on_verify_ = [&] {
    if (control.Streaming() && messages_.AskYesNo(kApplyToRunningStreamQuestion)) {
      control.RestartStream();
    }
  };
  WriteSettings("[rtmp]\nurl_servidor=" + server.ServerUrl() + "\nchave_streaming=k1\n");
  MakeDialog();
  dialog_->ShowStreamingNonModal();
  EXPECT_THAT(messages_.questions, IsEmpty());  // not streaming: nothing asked
  control.StartStream();
  ASSERT_TRUE(is_streaming);
  // The stream must reach the Live state within 10 s; on failure the writer's reason is printed.
  ASSERT_TRUE(WaitFor([&] { return writer_->GetStatus().state == media::eWriterState::Live; }, 10s))
      << writer_->GetStatus().reason;

  messages_.answers = {false};
  // No is answered, so the stream keeps publishing to k1 while the field already holds "k".
  Type(Page().ed_chave, "k");  // No: the running stream keeps its target
  ASSERT_EQ(messages_.questions.size(), 1u);
  EXPECT_EQ(messages_.questions.back(), kApplyToRunningStreamQuestion);
  EXPECT_EQ(fields_.nm_chave_streaming, "k");
  EXPECT_TRUE(is_streaming);

  messages_.answers = {true};
  // Yes restarts the stream, now publishing to k2.
  Type(Page().ed_chave, "k2");
  EXPECT_EQ(messages_.questions.size(), 2u);
  EXPECT_TRUE(is_streaming);
  EXPECT_TRUE(control.Streaming());
  ASSERT_TRUE(WaitFor([&] { return writer_->GetStatus().state == media::eWriterState::Live; }, 10s))
      << writer_->GetStatus().reason;
  // Thirty pushes 33 ms apart give the server about a second of stream to record.
  for (int i = 0; i < 30; ++i) {
    writer_->PushFrame(nullptr, 0, 0, 0);
    std::this_thread::sleep_for(33ms);
  }
  control.StopStream();
  EXPECT_FALSE(is_streaming);
  // A recording for k2 shows the restart took effect, and none for "k" shows the No left the
  // target alone.
  EXPECT_TRUE(WaitFor([&] { return std::filesystem::exists(server.Recording("k2")); }, 10s));
  EXPECT_FALSE(std::filesystem::exists(server.Recording("k")));
  messages_.answers = {};
  dialog_->close();
  // Closing asks one more question, answered No because the script is empty.
  EXPECT_EQ(messages_.questions.size(), 3u);  // the close question; not streaming any more
}

}  // namespace
}  // namespace vexto::test
