// Files flagged interlaced (MPEG-2 and H.264 1080i) are deinterlaced by the reader: a pulled
// frame, and the same frame read back from the stream the writer made of the pulled frames (the
// live settings, written to a file), show no combing,
// where the ffmpeg tool's plain decode of the same clip combs. Play and seeks stay frame-accurate
// on the 29.97 timeline. A progressive clip is the control.
//
// Combing is measured as the energy of differences between neighbouring lines (which belong to
// different fields) over that between lines two apart (the same field): woven fields of a moving
// picture give well over 1, a progressive picture or a deinterlaced one well under 1.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "engine/media/core/media_types.h"
#include "engine/media/writer/stream_writer.h"
#include "tests/media/reader_support.h"
#include "tests/support/file_helpers.h"
#include "tests/support/test_support.h"

extern "C" {
#include <libavutil/log.h>
}

namespace vexto::test {
namespace {

using namespace std::chrono_literals;

double CombRatio(const uint8_t* luma, int linesize, int width, int height) {
  double near = 0, far = 0;
  for (int y = 0; y + 2 < height; ++y) {
    const uint8_t* a = luma + static_cast<ptrdiff_t>(y) * linesize;
    const uint8_t* b = a + linesize;
    const uint8_t* c = b + linesize;
    for (int x = 0; x < width; ++x) {
      near += std::abs(a[x] - b[x]);
      far += std::abs(a[x] - c[x]);
    }
  }
  return far > 0 ? near / far : 0.0;
}

// Picture `n` of a media file as the ffmpeg tool decodes it (no filter), its combing.
double ToolCombRatio(const std::filesystem::path& file, int n, const TempDir& dir) {
  const auto raw = dir / "picture.gray";
  const CommandResult r =
      RunCommand({"ffmpeg", "-nostdin", "-hide_banner", "-loglevel", "error", "-y", "-i",
                  file.string(), "-vf", "select=eq(n\\," + std::to_string(n) + ")", "-frames:v",
                  "1", "-pix_fmt", "gray", "-f", "rawvideo", raw.string()});
  EXPECT_EQ(r.exit_code, 0) << r.output;
  const std::string data = ReadFileBytes(raw);
  if (data.size() != 1920u * 1080u) return -1.0;
  return CombRatio(reinterpret_cast<const uint8_t*>(data.data()), 1920, 1920, 1080);
}

double FrameCombRatio(const media::IMFFramePtr& frame) {
  const AVFrame* p = frame ? frame->Video() : nullptr;
  if (p == nullptr) return -1.0;
  return CombRatio(p->data[0], p->linesize[0], p->width, p->height);
}

struct InterlacedCase {
  const char* name;
  const char* file;
  bool interlaced;
  std::vector<std::string> encode;
};

void PrintTo(const InterlacedCase& c, std::ostream* os) {
  *os << c.name;
}

// A picture scrolling sideways, so every vertical edge moves between the two fields.
bool MakeClip(const InterlacedCase& c, const std::filesystem::path& out) {
  std::vector<std::string> argv = {
      "ffmpeg",
      "-nostdin",
      "-hide_banner",
      "-loglevel",
      "error",
      "-y",
      "-f",
      "lavfi",
      "-i",
      c.interlaced ? "testsrc2=s=1920x1080:r=60000/1001:d=1.2,scroll=horizontal=0.004"
                   : "testsrc2=s=1920x1080:r=30000/1001:d=1.2,scroll=horizontal=0.008"};
  if (c.interlaced) argv.insert(argv.end(), {"-vf", "interlace=scan=tff:lowpass=off"});
  argv.insert(argv.end(), c.encode.begin(), c.encode.end());
  argv.push_back(out.string());
  const CommandResult r = RunCommand(argv);
  EXPECT_EQ(r.exit_code, 0) << r.output;
  return r.exit_code == 0;
}

class InterlacedSource : public ::testing::TestWithParam<InterlacedCase> {};

TEST_P(InterlacedSource, PulledAndStreamedFramesShowNoCombingAndKeepTheirTimes) {
  const InterlacedCase& c = GetParam();
  av_log_set_level(AV_LOG_ERROR);
  TempDir dir;
  const auto clip = dir / c.file;
  ASSERT_TRUE(MakeClip(c, clip));
  constexpr int kLooked = 12;
  const double tool = ToolCombRatio(clip, kLooked, dir);
  if (c.interlaced) {
    EXPECT_GT(tool, 2.0) << "the clip itself should comb";
  } else {
    EXPECT_LT(tool, 1.0);
  }

  auto reader = NewReader();
  reader->OpenMediaFile(clip.string(), 0);
  double duration = 0;
  reader->QueryMediaDuration(duration);
  EXPECT_NEAR(duration, 1.2, 0.1);  // the file's rate and length are kept

  // Normal play that waits for the decoder (pulling again at once while it is behind), so every
  // picture comes whatever the machine's load: a puller keeping the program's clock would be
  // given fewer pictures by a decoder that cannot keep up.
  std::vector<media::IMFFramePtr> played;
  media::IMFFramePtr frame = PullWaiting(*reader, -1);
  ASSERT_TRUE(frame);
  EXPECT_EQ(IndexOf(frame), 0);
  played.push_back(frame);
  const auto deadline = std::chrono::steady_clock::now() + 30s;
  while (IndexOf(played.back()) < kLooked && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(2ms);
    frame = Pull(*reader, -1);
    ASSERT_TRUE(frame);
    ASSERT_GE(IndexOf(frame), IndexOf(played.back()));
    ASSERT_LE(IndexOf(frame), IndexOf(played.back()) + 1) << "a program frame was skipped";
    if (IndexOf(frame) != IndexOf(played.back())) played.push_back(frame);
  }
  ASSERT_EQ(IndexOf(played.back()), kLooked);
  // Every program frame shows its own picture (the picture scrolls): a timeline stretched by
  // the deinterlacer would show each picture twice.
  int distinct = 0, steps = 0;
  for (size_t i = 1; i < played.size(); ++i) {
    if (IndexOf(played[i]) != IndexOf(played[i - 1]) + 1) continue;
    ++steps;
    const AVFrame* a = played[i - 1]->Video();
    const AVFrame* b = played[i]->Video();
    if (a != nullptr && b != nullptr &&
        std::memcmp(a->data[0] + 540 * a->linesize[0], b->data[0] + 540 * b->linesize[0], 1920) !=
            0) {
      ++distinct;
    }
  }
  EXPECT_GT(steps, kLooked / 2);
  EXPECT_EQ(distinct, steps);
  const double pulled = FrameCombRatio(played.back());
  EXPECT_LT(pulled, 1.0) << "combing in the pulled frame " << kLooked;
  EXPECT_EQ(played.back()->Width(), 1920);
  EXPECT_EQ(played.back()->Height(), 1080);

  // A seek lands on its frame exactly, deinterlaced too.
  const media::IMFFramePtr seeked = PullWaiting(*reader, 7 * 1001.0 / 30000 + 0.01);
  ASSERT_TRUE(seeked);
  EXPECT_EQ(IndexOf(seeked), 7);
  EXPECT_LT(FrameCombRatio(seeked), 1.0);
  // The last picture comes out of the deinterlacer at the end of the data, flagged as the end.
  const media::IMFFramePtr end = PullWaiting(*reader, 1.19);
  ASSERT_TRUE(end);
  EXPECT_EQ(IndexOf(end), 35);  // 1.2 s: frames 0 to 35 (35 starts at 1.168 s)
  EXPECT_TRUE(IsLast(end));
  EXPECT_LT(FrameCombRatio(end), 1.0);

  // The frames as the stream carries them (the live H.264 settings: no frame held back),
  // written to a file at their size and read back by the tool.
  auto writer = std::dynamic_pointer_cast<media::IMFWriter>(media::MakeStreamWriter());
  int outputs = 0, stream = -1;
  writer->CountOutputChoices(media::kChoiceFormat, outputs);
  for (int i = 0; i < outputs; ++i) {
    std::string text, name;
    writer->GetOutputChoice(media::kChoiceFormat, i, text, name);
    if (name == "RTMP Streaming") stream = i;
  }
  ASSERT_GE(stream, 0);
  media::IMFPropertySetPtr props;
  writer->ChooseOutputChoice(media::kChoiceFormat, stream, props);
  props->SetPropertyValue("size", "1920x1080");
  std::string text, config;
  writer->ReadStreamConfig(text, config);
  const auto recording = dir / "stream.flv";
  writer->StartStreamOutput(recording.string(), 1, config);
  for (int64_t i = 0; i <= kLooked; ++i) {
    // One frame per program index (repeats of the paced play left out).
    for (const auto& f : played) {
      if (IndexOf(f) == i) {
        writer->PushFrame(f, 0, 0, 0);
        break;
      }
    }
    std::this_thread::sleep_for(20ms);
  }
  const auto limit = std::chrono::steady_clock::now() + 60s;
  while (writer->GetStatus().frames_sent < kLooked + 1 &&
         std::chrono::steady_clock::now() < limit) {
    std::this_thread::sleep_for(20ms);
  }
  writer->StopStreamOutput(0);
  EXPECT_EQ(writer->GetStatus().frames_sent, kLooked + 1);
  const double recorded = ToolCombRatio(recording, kLooked, dir);
  EXPECT_GT(recorded, 0.0);
  EXPECT_LT(recorded, 1.0) << "combing in the streamed frame " << kLooked;
  std::printf("%s: comb ratio of the tool's plain decode %.2f, pulled %.2f, streamed %.2f\n",
              c.name, tool, pulled, recorded);
}

INSTANTIATE_TEST_SUITE_P(
    Table, InterlacedSource,
    ::testing::Values(
        InterlacedCase{"mpeg2_1080i",
                       "i.mpg",
                       true,
                       {"-c:v", "mpeg2video", "-flags", "+ilme+ildct", "-top", "1", "-g", "15",
                        "-b:v", "8M", "-maxrate", "8M", "-bufsize", "1835k"}},
        InterlacedCase{"h264_1080i",
                       "i.mp4",
                       true,
                       {"-c:v", "libx264", "-preset", "veryfast", "-flags", "+ilme+ildct",
                        "-x264-params", "tff=1", "-pix_fmt", "yuv420p"}},
        InterlacedCase{"progressive_control",
                       "p.mp4",
                       false,
                       {"-c:v", "libx264", "-preset", "veryfast", "-pix_fmt", "yuv420p"}}),
    [](const ::testing::TestParamInfo<InterlacedCase>& p) { return p.param.name; });

}  // namespace
}  // namespace vexto::test
