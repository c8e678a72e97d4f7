// The safety recording through the streaming logic and the real writer: a folder that cannot be
// written ends the recording with its reason on the status line and one log line, while the
// stream to nginx goes on; a folder deleted or a file replaced while it records is said once and
// the recording goes on in a new file; a recording cut short is finished into a whole file, and
// only then replaces the original.
#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>

#include "core/ini_file.h"
#include "engine/media/writer/recording_finish.h"
#include "engine/media/writer/stream_writer.h"
#include "streaming/streaming_control.h"
#include "tests/support/child_process.h"
#include "tests/support/nginx_rtmp.h"
#include "tests/support/test_support.h"
#include "tests/writer/program_pump.h"
#include "tests/writer/writer_test_helpers.h"

extern "C" {
#include <libavutil/log.h>
}

namespace vexto {
namespace {

using namespace std::chrono_literals;
using media::eWriterState;

const int kQuietLibraries = (av_log_set_level(AV_LOG_FATAL), 0);

// Root writes anywhere; without these capabilities it meets the folder's modes like anyone. Only
// the calling thread (and the threads it starts afterwards) is changed.
void DropFilePermissionOverrides() {
  __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
  __user_cap_data_struct data[2]{};
  ASSERT_EQ(syscall(SYS_capget, &header, data), 0);
  for (const int cap : {CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH, CAP_FOWNER}) {
    data[cap / 32].effective &= ~(1u << (cap % 32));
  }
  ASSERT_EQ(syscall(SYS_capset, &header, data), 0);
}

TEST(RecordingFolder, AFolderThatCannotBeWrittenEndsTheRecordingWhileTheStreamGoesOn) {
  DropFilePermissionOverrides();
  test::NginxRtmp nginx;
  test::TempDir dir;
  const auto folder = dir / "somente-leitura";
  std::filesystem::create_directories(folder);
  std::filesystem::permissions(
      folder, std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec |
                  std::filesystem::perms::group_read | std::filesystem::perms::others_read);
  TIniFile ini(dir / "vexto.ini");
  ini.WriteString(kRecordingSection, kRecordingFolderKey, folder.string());
  auto writer = std::dynamic_pointer_cast<media::IMFWriter>(media::MakeStreamWriter());
  test::LogLines log;
  writer->SetWriterLogger(log.Hook());
  std::atomic<bool> is_streaming{false};
  StreamingControl control(
      writer, is_streaming,
      StreamingTargetFields{[&] { return nginx.ServerUrl(); }, [] { return std::string("show"); },
                            [&] { return &ini; }, dir.path()});
  control.StartStream();
  test::Pump pump(*writer);
  ASSERT_TRUE(test::WaitFor([&] { return writer->GetStatus().state == eWriterState::Live; }, 5s));
  control.StartRecording();
  EXPECT_TRUE(control.IsRecording());
  ASSERT_TRUE(test::WaitFor(
      [&] {
        control.Poll();
        return !control.IsRecording();
      },
      5s));
  EXPECT_FALSE(control.IsRecording());
  const std::string line = control.Status().line;
  EXPECT_NE(line.find("Gravação parada: sem permissão para gravar na pasta"), std::string::npos)
      << line;
  EXPECT_TRUE(line.starts_with("No ar")) << line;
  const int64_t sent = writer->GetStatus().frames_sent;
  ASSERT_TRUE(test::WaitFor([&] { return writer->GetStatus().frames_sent > sent + 30; }, 10s));
  EXPECT_TRUE(is_streaming.load());
  int recording_lines = 0;
  for (const auto& logged : log.Get()) {
    if (logged.starts_with("Gravação: falha em " + folder.string())) ++recording_lines;
  }
  EXPECT_EQ(recording_lines, 1);
  EXPECT_TRUE(std::filesystem::is_empty(folder));
  pump.Stop();
  control.StopStream();
}

std::string ReadAll(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

TEST(RecordingFolder, AFileDeletedOrReplacedWhileRecordingIsSaidOnceAndANewFileGoesOn) {
  test::TempDir dir;
  const auto folder = dir / "gravacoes";
  TIniFile ini(dir / "vexto.ini");
  ini.WriteString(kRecordingSection, kRecordingFolderKey, folder.string());
  auto writer = std::dynamic_pointer_cast<media::IMFWriter>(media::MakeStreamWriter());
  std::atomic<bool> is_streaming{false};
  StreamingControl control(
      writer, is_streaming,
      StreamingTargetFields{[] { return std::string(); }, [] { return std::string(); },
                            [&] { return &ini; }, dir.path()});
  test::LogLines log;
  control.SetLogger(log.Hook());
  auto outputs = std::dynamic_pointer_cast<media::IMFStreamOutputs>(writer);
  test::Pump pump(*writer);
  control.StartRecording();
  const auto written = [&] { return outputs->GetRecordingStatus().frames_written; };
  ASSERT_TRUE(test::WaitFor([&] { return written() >= 30; }, 10s));
  const std::string first = control.Snapshot().recording.file;
  // Another file: the recording's own once Poll has seen the loss.
  const auto next_file = [&](const std::string& after) {
    return test::WaitFor(
        [&] {
          control.Poll();
          return control.Snapshot().recording.file != after;
        },
        5s);
  };

  // The folder deleted: the recording goes on in a new file in the folder made again.
  std::filesystem::remove_all(folder);
  const auto removed_at = std::chrono::steady_clock::now();
  ASSERT_TRUE(next_file(first)) << "the recording still writes the deleted " << first;
  const double noticed =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - removed_at).count();
  std::printf("deleted folder noticed after %.2f s\n", noticed);
  EXPECT_LT(noticed, 3.0);  // checked every second, looked at twice a second
  const std::string second = control.Snapshot().recording.file;
  EXPECT_EQ(std::filesystem::path(second).parent_path(), folder);
  EXPECT_TRUE(control.IsRecording());
  EXPECT_EQ(control.Status().line,
            "Gravando — o arquivo anterior foi apagado ou substituído; novo arquivo " +
                std::filesystem::path(second).filename().string());
  EXPECT_TRUE(control.Status().failure);
  const int64_t before = written();
  ASSERT_TRUE(test::WaitFor([&] { return written() >= before + 30; }, 10s));
  EXPECT_TRUE(std::filesystem::exists(second));

  // The file moved away and another put in its place: the moved one is finished where it went,
  // the one put there left alone, and the recording goes on in a third file.
  const auto moved = dir / "levado.mkv";
  std::filesystem::rename(second, moved);
  std::ofstream(second) << "outro";
  ASSERT_TRUE(next_file(second));
  const std::string third = control.Snapshot().recording.file;
  EXPECT_EQ(ReadAll(second), "outro");
  const int64_t before_third = written();
  ASSERT_TRUE(test::WaitFor([&] { return written() >= before_third + 30; }, 10s));
  pump.Stop();
  control.StopRecording();
  EXPECT_GT(std::atof(test::ProbeEntry(moved, "v:0", "format=duration").c_str()), 0.5);
  const test::CommandResult decode =
      test::RunCommand({"ffmpeg", "-nostdin", "-v", "error", "-i", third, "-f", "null", "-"});
  EXPECT_EQ(decode.exit_code, 0) << decode.output;
  EXPECT_GT(std::atof(test::ProbeEntry(third, "v:0", "format=duration").c_str()), 0.5);

  const std::vector<std::string> lines = log.Get();
  for (const auto& l : lines) std::printf("log: %s\n", l.c_str());
  EXPECT_EQ(lines, (std::vector<std::string>{
                       "Gravação: o arquivo " + first +
                           " foi apagado ou substituído; a gravação continua em " + second,
                       "Gravação: o arquivo " + second +
                           " foi apagado ou substituído; a gravação continua em " + third}));
}

// A recording cut short as a kill leaves it: the bytes of a file the writer is still writing
// (flushed clusters, the last one maybe cut, no duration, no cues).
std::filesystem::path CutShortRecording(const std::filesystem::path& dir) {
  const media::EngineObjectPtr object = media::MakeStreamWriter();
  auto writer = std::dynamic_pointer_cast<media::IMFWriter>(object);
  auto outputs = std::dynamic_pointer_cast<media::IMFStreamOutputs>(object);
  media::IMFPropertySetPtr props;
  writer->ChooseOutputChoice(media::kChoiceFormat, 0, props);
  props->SetPropertyValue("size", "320x180");
  std::string text, config;
  writer->ReadStreamConfig(text, config);
  outputs->StartRecording((dir / "live.mkv").string(), config);
  {
    test::Pump pump(*writer, 150);
    EXPECT_TRUE(
        test::WaitFor([&] { return outputs->GetRecordingStatus().frames_written >= 120; }, 20s));
    std::filesystem::copy_file(dir / "live.mkv", dir / "cut.mkv");
  }
  outputs->StopRecording();
  std::filesystem::remove(dir / "live.mkv");
  return dir / "cut.mkv";
}

int CountedVideoPackets(const std::filesystem::path& file) {
  const test::CommandResult r = test::RunCommand(
      {"ffprobe", "-v", "error", "-select_streams", "v:0", "-count_packets", "-show_entries",
       "stream=nb_read_packets", "-of", "csv=p=0", file.string()});
  return std::atoi(r.output.c_str());
}

TEST(RecordingFinish, TheOriginalIsReplacedOnlyByAWholeCopyAndOnlyWhenNobodyWritesIt) {
  using eOutcome = media::FinishResult::eOutcome;
  DropFilePermissionOverrides();
  test::TempDir dir;
  const auto cut = CutShortRecording(dir.path());
  const std::string bytes = ReadAll(cut);
  ASSERT_EQ(test::ProbeEntry(cut, "v:0", "format=duration"), "N/A");
  const int packets = CountedVideoPackets(cut);
  ASSERT_GE(packets, 60);  // what reached the file by the copy: clusters close every second
  std::atomic<bool> abort{false};
  // Each case in a folder of its own holding a copy of the cut recording.
  const auto copy_into = [&](const std::string& name) {
    std::filesystem::create_directories(dir / name);
    const auto file = dir / name / "show.mkv";
    std::filesystem::copy_file(cut, file);
    return file;
  };
  const auto only_file_left = [](const std::filesystem::path& file) {
    const auto entries = std::distance(std::filesystem::directory_iterator(file.parent_path()),
                                       std::filesystem::directory_iterator());
    return entries == 1;
  };

  {
    SCOPED_TRACE("still written: its marker is held");
    const auto file = copy_into("held");
    const auto marker = media::RecordingMarker::Open(file);
    ASSERT_TRUE(marker);
    EXPECT_EQ(media::FinishRecording(file, abort).outcome, eOutcome::kInUse);
    EXPECT_EQ(ReadAll(file), bytes);
  }
  {
    SCOPED_TRACE("the copy cannot be written");
    const auto file = copy_into("refuses");
    std::filesystem::permissions(file.parent_path(), std::filesystem::perms::owner_write,
                                 std::filesystem::perm_options::remove);
    const media::FinishResult r = media::FinishRecording(file, abort);
    EXPECT_EQ(r.outcome, eOutcome::kFailed);
    EXPECT_TRUE(r.reason.starts_with("não foi possível criar o arquivo")) << r.reason;
    EXPECT_EQ(ReadAll(file), bytes);
    EXPECT_TRUE(only_file_left(file));
    std::filesystem::permissions(file.parent_path(), std::filesystem::perms::owner_write,
                                 std::filesystem::perm_options::add);
  }
  {
    SCOPED_TRACE("stopped midway");
    const auto file = copy_into("stopped");
    abort.store(true);
    EXPECT_EQ(media::FinishRecording(file, abort).outcome, eOutcome::kInterrupted);
    abort.store(false);
    EXPECT_EQ(ReadAll(file), bytes);
    // No copy is left; the marker stays, so the next start finishes it.
    EXPECT_TRUE(std::filesystem::exists(media::RecordingMarkerPath(file)));
    std::filesystem::remove(media::RecordingMarkerPath(file));
    EXPECT_TRUE(only_file_left(file));
  }
  {
    SCOPED_TRACE("finished");
    const auto file = copy_into("finished");
    media::RecordingMarker::Open(file).reset();  // as a kill leaves it: there and unlocked
    const media::FinishResult r = media::FinishRecording(file, abort);
    ASSERT_EQ(r.outcome, eOutcome::kFinished) << r.reason;
    const double duration = std::atof(test::ProbeEntry(file, "v:0", "format=duration").c_str());
    EXPECT_NEAR(duration, packets * 1001.0 / 30000, 0.2);
    EXPECT_NEAR(r.duration_s, duration, 0.1);
    EXPECT_EQ(CountedVideoPackets(file), packets);
    EXPECT_TRUE(only_file_left(file));
    // Finished already (a marker left by a kill after the end): nothing is copied again.
    const std::string whole = ReadAll(file);
    media::RecordingMarker::Open(file).reset();
    EXPECT_EQ(media::FinishRecording(file, abort).outcome, eOutcome::kWhole);
    EXPECT_EQ(ReadAll(file), whole);
    EXPECT_TRUE(only_file_left(file));
  }
}

}  // namespace
}  // namespace vexto
