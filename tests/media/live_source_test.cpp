// The live source with its built-in test source: lists, pulls, audio accounting, choices made
// while another thread pulls, and replacing the object under a puller.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <fstream>
#include <thread>

#include "engine/media/core/class_ids.h"
#include "engine/media/core/factory.h"
#include "engine/media/live/capture_devices.h"
#include "engine/media/live/live_source.h"
#include "engine/media/live/test_pattern.h"
#include "tests/media/pulse_server.h"
#include "tests/support/test_support.h"

namespace vexto::media {
namespace {

using namespace std::chrono_literals;

std::shared_ptr<IMFLive> NewLive() {
  return QueryEngineInterface<IMFLive>(MakeLiveSource(), CLSID_MFLive);
}

int LastIndex(IMFLive& live, int category) {
  int count = 0;
  live.CountCaptureDevices(category, count);
  return count - 1;
}

// The test source chosen for video (and the tone for audio when asked).
std::shared_ptr<IMFLive> TestSourceLive(bool with_tone) {
  auto live = NewLive();
  live->ChooseCaptureDevice(kCaptureVideo, LastIndex(*live, kCaptureVideo), 0);
  live->ChooseCaptureDevice(kCaptureAudio, with_tone ? LastIndex(*live, kCaptureAudio) : -1, 0);
  return live;
}

// Both properties and the frame are outputs; the properties are dropped here and only the frame is
// returned. A null frame means nothing came, which happens when neither a video nor an audio
// device is chosen.
IMFFramePtr Pull(IMFLive& live) {
  M_AV_PROPS props;
  IMFFramePtr frame;
  live.PullFrame(props, -1.0, -1, -1, frame, "");
  return frame;
}

// Pulls until a frame with a picture of the given size comes (the capture thread needs a
// moment after a choice, longer under a sanitizer on a loaded machine); nullptr after 10 s.
IMFFramePtr PullPicture(IMFLive& live, int width, int height) {
  // The 5 ms sleep sits in the loop's step, so it only runs after a miss. Frames of another size
  // are skipped too, which lets callers wait out a format change as well as the capture start.
  for (auto end = std::chrono::steady_clock::now() + 10s; std::chrono::steady_clock::now() < end;
       std::this_thread::sleep_for(5ms)) {
    IMFFramePtr f = Pull(live);
    if (f && f->Video() != nullptr && f->Width() == width && f->Height() == height) return f;
  }
  return nullptr;
}

// Compares only plane 0 (luma for yuv420p), row by row, because each row may be padded past its
// width and those padding bytes are not part of the picture. Both frames must be at least as large
// as a.
bool SamePicture(const AVFrame* a, const AVFrame* b) {
  for (int y = 0; y < a->height; ++y) {
    if (std::memcmp(a->data[0] + static_cast<ptrdiff_t>(y) * a->linesize[0],
                    b->data[0] + static_cast<ptrdiff_t>(y) * b->linesize[0],
                    static_cast<size_t>(a->width)) != 0) {
      return false;
    }
  }
  return true;
}

TEST(LiveSourceLists, TestSourcesComeLastInBothLists) {
  auto live = NewLive();
  // Each category is checked the same way: the test source must be its last entry, whatever real
  // devices come before it.
  for (const auto& [category, expected] : {std::pair{kCaptureVideo, std::string(kTestVideoName)},
                                           std::pair{kCaptureAudio, std::string(kTestAudioName)}}) {
    int count = 0;
    live->CountCaptureDevices(category, count);
    ASSERT_GE(count, 1);
    std::string name;
    int busy = -1;
    // busy starts at -1 so the check below sees that the call wrote 0, meaning the test source is
    // free.
    live->GetCaptureDeviceName(category, count - 1, name, busy);
    EXPECT_EQ(name, expected);
    EXPECT_EQ(busy, 0);
    // One past the end is outside the list; the name comes back empty rather than holding the
    // previous entry's name.
    live->GetCaptureDeviceName(category, count, name, busy);
    EXPECT_EQ(name, "");
  }
  // The constants are pinned to their text, so a change to either shown name fails here.
  EXPECT_EQ(std::string(kTestVideoName), "Gerador de Teste (barras)");
  EXPECT_EQ(std::string(kTestAudioName), "Gerador de Teste (tom 1 kHz)");
}

TEST(LiveSourceLists, TestSourceHasOneLineAndItsFormats) {
  auto live = TestSourceLive(false);
  int lines = 0;
  live->CountPropertyChoices("line-in", lines);
  ASSERT_EQ(lines, 1);
  std::string text, name;
  live->GetPropertyChoice("line-in", 0, text, name);
  EXPECT_EQ(name, "Interna");
  // An unknown property reports zero choices and overwrites the 1 left from the line count.
  live->CountPropertyChoices("no-such-property", lines);
  EXPECT_EQ(lines, 0);

  int formats = 0;
  live->CountVideoFormats(0, formats);
  ASSERT_EQ(formats, 4);
  const char* expected[] = {"1280x720 29.97 fps yuv420p", "1920x1080 29.97 fps yuv420p",
                            "640x360 29.97 fps yuv420p", "1280x720 25 fps yuv420p"};
  for (int i = 0; i < formats; ++i) {
    M_VID_PROPS props;
    live->GetVideoFormat(0, i, props, name);
    EXPECT_EQ(name, expected[i]);
    // Each record carries its own position in the list, which the format tests use as the current
    // index.
    EXPECT_EQ(props.nIndex, i);
    EXPECT_EQ(props.strPixelFormat, "yuv420p");
  }
  M_VID_PROPS current;
  // Starts at -2 so that an index of 0 shows the call wrote it, rather than leaving a default.
  int index = -2;
  live->GetCurrentVideoFormat(0, current, index, name);
  EXPECT_EQ(index, 0);
  EXPECT_EQ(name, expected[0]);

  M_VID_PROPS outside;
  // An index outside the list leaves the record zeroed and the name empty.
  live->GetVideoFormat(0, -1, outside, name);
  EXPECT_EQ(outside.nWidth, 0);
  EXPECT_EQ(name, "");
}

TEST(LiveSourceLists, NoDeviceChosenHasNoLinesOrFormats) {
  auto live = NewLive();
  live->ChooseCaptureDevice(kCaptureVideo, -1, 0);
  // The outputs start at values the expected answers do not have, so each check proves the call
  // wrote it.
  int lines = -1, formats = -1, index = 0;
  live->CountPropertyChoices("line-in", lines);
  live->CountVideoFormats(0, formats);
  M_VID_PROPS props;
  std::string name = "x";
  live->GetCurrentVideoFormat(0, props, index, name);
  EXPECT_EQ(lines, 0);
  EXPECT_EQ(formats, 0);
  EXPECT_EQ(index, -1);
  EXPECT_EQ(name, "");
}

TEST(LiveSourceLists, NodesThatAreNotCaptureDevicesAreLeftOut) {
  test::TempDir dir;
  // "video0" has a node's name but is a plain file, so it is not a capture device. "videox" does
  // not even have a node's name.
  std::ofstream(dir / "video0") << "not a device";
  std::ofstream(dir / "videox") << "not a node name";
  // The list still holds one entry: the test source is added even when the directory gives
  // nothing, and also when it does not exist at all.
  const auto devices = ListVideoCaptureDevices(dir.path());
  ASSERT_EQ(devices.size(), 1u);
  EXPECT_EQ(devices[0].kind, eCaptureKind::TestSource);
  EXPECT_EQ(ListVideoCaptureDevices(dir / "missing").size(), 1u);
}

TEST(LiveSourceLists, FormatNamesAndPixelFormats) {
  M_VID_PROPS p;
  p.nWidth = 1920;
  p.nHeight = 1080;
  // 60000/1001 is about 59.94006, shown with two decimals. The whole rate 30/1 below is shown as
  // "30", with no decimals.
  p.nRateNum = 60000;
  p.nRateDen = 1001;
  p.strPixelFormat = "mjpeg";
  EXPECT_EQ(VideoFormatName(p), "1920x1080 59.94 fps mjpeg");
  p.nRateNum = 30;
  p.nRateDen = 1;
  EXPECT_EQ(VideoFormatName(p), "1920x1080 30 fps mjpeg");
  EXPECT_EQ(V4l2PixelFormatName(0x56595559 /* YUYV */), "yuyv422");
  EXPECT_EQ(V4l2PixelFormatName(0x47504a4d /* MJPG */), "mjpeg");
  // A code with no mapped name falls back to its four characters as text.
  EXPECT_EQ(V4l2PixelFormatName(0x34325258 /* XR24, not mapped */), "XR24");
}

TEST(LiveSourcePull, TestBarsMoveBetweenPulls) {
  auto live = TestSourceLive(false);
  IMFFramePtr first = PullPicture(*live, 1280, 720);
  ASSERT_TRUE(first);
  EXPECT_EQ(first->Video()->format, AV_PIX_FMT_YUV420P);
  // Copies the first picture into a buffer this test owns, so that it can later prove the source
  // did not write into the first frame.
  const AVFramePtr kept = MakeAVFrame();
  kept->format = AV_PIX_FMT_YUV420P;
  kept->width = 1280;
  kept->height = 720;
  ASSERT_GE(av_frame_get_buffer(kept.get(), 0), 0);
  av_frame_copy(kept.get(), first->Video());
  // Gives the bars time to move before the second pull.
  std::this_thread::sleep_for(100ms);
  // A later pull shows the box elsewhere (polled: a loaded machine may delay the capture).
  IMFFramePtr second;
  // Up to 200 tries, about 10 ms apart. The loop stops at the first pull whose picture differs
  // from the first one.
  for (int i = 0; i < 200; ++i, std::this_thread::sleep_for(10ms)) {
    second = Pull(*live);
    ASSERT_TRUE(second && second->Video());
    if (!SamePicture(first->Video(), second->Video())) break;
  }
  EXPECT_FALSE(SamePicture(first->Video(), second->Video()));
  // A picture handed out is never written again.
  EXPECT_TRUE(SamePicture(first->Video(), kept.get()));
}

TEST(LiveSourcePull, TestBarsReuseBuffersWithoutLeavingOldBoxesOrTouchingHeldPictures) {
  // Pictures made by a source whose buffers have held other pictures equal those of a fresh
  // source, in every plane; pictures still held are never rewritten.
  auto same_yuv = [](const AVFrame* a, const AVFrame* b) {
    for (int p = 0; p < 3; ++p) {
      // yuv420p chroma planes have half the width and height. At 640x360 that is 320x180, compared
      // over all three planes.
      const int w = p == 0 ? a->width : a->width / 2;
      const int h = p == 0 ? a->height : a->height / 2;
      for (int y = 0; y < h; ++y) {
        if (std::memcmp(a->data[p] + static_cast<ptrdiff_t>(y) * a->linesize[p],
                        b->data[p] + static_cast<ptrdiff_t>(y) * b->linesize[p],
                        static_cast<size_t>(w)) != 0) {
          return false;
        }
      }
    }
    return true;
  };
  TestBars reused(640, 360);
  std::vector<AVFramePtr> held;
  std::vector<AVFramePtr> copies;
  // Sixty pictures at arguments 0, 7, 14, up to 413.
  for (int64_t i = 0; i < 60; ++i) {
    AVFramePtr f = reused.MakeFrame(i * 7);
    // A new generator for each picture has no buffer history, so its output is the reference for
    // what a clean picture looks like.
    TestBars fresh(640, 360);
    ASSERT_TRUE(same_yuv(f.get(), fresh.MakeFrame(i * 7).get())) << "picture " << i * 7;
    // Keeps every tenth picture: i = 0, 10, ..., 50, six in all. While they are held, the reused
    // generator has to make later pictures elsewhere.
    if (i % 10 == 0) {  // held on, like a monitor or the encoder's queue would
      AVFramePtr copy = MakeAVFrame();
      copy->format = f->format;
      copy->width = f->width;
      copy->height = f->height;
      ASSERT_GE(av_frame_get_buffer(copy.get(), 0), 0);
      av_frame_copy(copy.get(), f.get());
      copies.push_back(std::move(copy));
      held.push_back(std::move(f));
    }
  }
  for (size_t i = 0; i < held.size(); ++i) EXPECT_TRUE(same_yuv(held[i].get(), copies[i].get()));
}

TEST(LiveSourcePull, EveryPullCarriesItsShareOfTheTone) {
  auto live = TestSourceLive(true);
  // Waits for a picture first, so the capture is running before the count restarts.
  ASSERT_TRUE(PullPicture(*live, 1280, 720));
  live->ChooseCaptureDevice(kCaptureAudio, LastIndex(*live, kCaptureAudio), 0);  // restart count
  std::vector<int16_t> left;
  constexpr int kFrames = 60;
  for (int n = 0; n < kFrames; ++n) {
    M_AV_PROPS props;
    IMFFramePtr f;
    live->PullFrame(props, -1.0, -1, -1, f, "");
    ASSERT_TRUE(f);
    EXPECT_EQ(props.nSampleRate, 48000);
    EXPECT_EQ(props.nChannels, 2);
    // Each pull's count is the difference of two running totals. The per-pull counts may differ
    // from one another, but after n pulls they add up to exactly SamplesBefore(n).
    EXPECT_EQ(f->AudioSamples(), SamplesBefore(n + 1) - SamplesBefore(n)) << n;
    // Start times are n frame durations in 100 ns units, rounded, counted from 0 because of the
    // restart above.
    EXPECT_EQ(f->Time().rtStartTime, std::llround(n * kFrameDuration100ns));
    EXPECT_EQ(f->Time().eFFlags, 0u);
    const auto& a = f->Audio();
    // Samples are interleaved stereo. The tone is the same on both channels, so only the left one
    // is kept for the analysis.
    for (size_t i = 0; i + 1 < a.size(); i += 2) {
      EXPECT_EQ(a[i], a[i + 1]);
      left.push_back(a[i]);
    }
  }
  ASSERT_EQ(static_cast<int64_t>(left.size()), SamplesBefore(kFrames));
  // 1 kHz: two sign changes per millisecond, and a steady -12 dBFS level.
  int crossings = 0;
  double energy = 0;
  for (size_t i = 1; i < left.size(); ++i) {
    // Counts sign changes between neighbouring samples. A 1 kHz sine crosses zero twice per cycle,
    // giving 2000 per second.
    if ((left[i - 1] < 0) != (left[i] < 0)) ++crossings;
    energy += static_cast<double>(left[i]) * left[i];
  }
  const double seconds = static_cast<double>(left.size()) / 48000.0;
  EXPECT_NEAR(crossings / seconds, 2000.0, 5.0);
  const double rms = std::sqrt(energy / static_cast<double>(left.size()));
  // A sine's RMS is its peak over √2. For example, a peak of 8000 gives an RMS of about 5657.
  EXPECT_NEAR(rms, kTestTonePeak / std::sqrt(2.0), 50.0);
}

TEST(LiveSourcePull, NothingChosen) {
  struct Case {
    bool video;
    bool audio;
    bool frame;    // a frame comes at all
    bool picture;  // it has a picture
    bool sound;    // its audio is not silent
  };
  // Only three cases are checked: nothing chosen, audio only, and video only.
  for (const Case& c :
       {Case{false, false, false, false, false}, Case{false, true, true, false, true},
        Case{true, false, true, true, false}}) {
    auto live = NewLive();
    live->ChooseCaptureDevice(kCaptureVideo, c.video ? LastIndex(*live, kCaptureVideo) : -1, 0);
    live->ChooseCaptureDevice(kCaptureAudio, c.audio ? LastIndex(*live, kCaptureAudio) : -1, 0);
    if (c.video) {
      // Waits until pictures arrive, so the single pull below sees video.
      ASSERT_TRUE(PullPicture(*live, 1280, 720));
    }
    IMFFramePtr f = Pull(*live);
    // With neither device chosen, no frame comes at all.
    ASSERT_EQ(f != nullptr, c.frame) << c.video << c.audio;
    if (!f) continue;
    EXPECT_EQ(f->Video() != nullptr, c.picture);
    // Every frame that does come carries audio samples, which are silent when no audio device is
    // chosen.
    EXPECT_EQ(f->AudioSamples() > 0, true);
    const bool sound =
        std::any_of(f->Audio().begin(), f->Audio().end(), [](int16_t s) { return s != 0; });
    EXPECT_EQ(sound, c.sound);
  }
}

TEST(LiveSourcePull, FormatAndLineChoices) {
  auto live = TestSourceLive(false);
  ASSERT_TRUE(PullPicture(*live, 1280, 720));
  M_VID_PROPS small;
  std::string name;
  // Index 2 is the 640x360 entry in the list checked earlier.
  live->GetVideoFormat(0, 2, small, name);
  live->ApplyVideoFormat(0, small);
  EXPECT_TRUE(PullPicture(*live, 640, 360));
  M_VID_PROPS current;
  int index = -1;
  live->GetCurrentVideoFormat(0, current, index, name);
  EXPECT_EQ(index, 2);

  // Records that are not in the list, and line -1, keep what there is.
  live->ApplyVideoFormat(0, M_VID_PROPS{});
  M_VID_PROPS odd = small;
  odd.nWidth = 641;
  live->ApplyVideoFormat(0, odd);
  live->ChoosePropertyChoice("line-in", -1);
  live->ChoosePropertyChoice("line-in", 5);
  live->GetCurrentVideoFormat(0, current, index, name);
  EXPECT_EQ(index, 2);
  EXPECT_TRUE(PullPicture(*live, 640, 360));

  // Choosing the device again starts from its first format.
  live->ChooseCaptureDevice(kCaptureVideo, LastIndex(*live, kCaptureVideo), 0);
  EXPECT_TRUE(PullPicture(*live, 1280, 720));
}

TEST(LiveSourceThreads, ChoicesWhileAnotherThreadPulls) {
  auto live = TestSourceLive(true);
  std::atomic<bool> run{true};
  std::atomic<int64_t> pulled{0};
  // Pulls about every 2 ms for the whole test and counts the frames that have a picture.
  std::thread pump([&] {
    while (run) {
      IMFFramePtr f = Pull(*live);
      if (f && f->Video()) ++pulled;
      std::this_thread::sleep_for(2ms);
    }
  });
  const int video = LastIndex(*live, kCaptureVideo);
  const int audio = LastIndex(*live, kCaptureAudio);
  for (int round = 0; round < 40; ++round) {
    int formats = 0;
    // Every fifth round drops the video device. The format count is then 0, so the format step is
    // skipped.
    live->ChooseCaptureDevice(kCaptureVideo, round % 5 == 0 ? -1 : video, 0);
    live->CountVideoFormats(0, formats);
    if (formats > 0) {
      M_VID_PROPS p;
      std::string name;
      // The round number modulo the count cycles through all formats across the rounds.
      live->GetVideoFormat(0, round % formats, p, name);
      live->ApplyVideoFormat(0, p);
    }
    live->ChoosePropertyChoice("line-in", 0);
    // Every third round drops the audio device, while the pump keeps pulling.
    live->ChooseCaptureDevice(kCaptureAudio, round % 3 == 0 ? -1 : audio, 0);
    std::this_thread::sleep_for(10ms);
  }
  // Restores video at its first format, so the pull below can expect 1280x720.
  live->ChooseCaptureDevice(kCaptureVideo, video, 0);
  EXPECT_TRUE(PullPicture(*live, 1280, 720));
  // The pump gets pictures again once the choices stop.
  for (int i = 0; i < 500 && pulled.load() == 0; ++i) std::this_thread::sleep_for(10ms);
  const int64_t before = pulled.load();
  for (int i = 0; i < 500 && pulled.load() == before; ++i) std::this_thread::sleep_for(10ms);
  run = false;
  pump.join();
  EXPECT_GT(pulled.load(), before);
}

TEST(LiveSourceThreads, ReplacedWhilePulledAndDestroyedElsewhere) {
  std::shared_ptr<IMFLive> installed = TestSourceLive(true);
  std::atomic<bool> run{true};
  std::atomic<int64_t> pictures{0};
  std::thread pump([&] {
    while (run) {
      // The pump fetches the current object afresh on every pass and holds it for one pass.
      std::shared_ptr<IMFLive> source = std::atomic_load(&installed);
      IMFFramePtr f = Pull(*source);
      if (f && f->Video()) ++pictures;
      std::this_thread::sleep_for(3ms);
    }
  });
  for (int i = 0; i < 6; ++i) {
    std::this_thread::sleep_for(50ms);
    // Swaps in a new source, with the tone on even passes only, and takes back the old one.
    std::shared_ptr<IMFLive> old = std::atomic_exchange(&installed, TestSourceLive(i % 2 == 0));
    // Whoever drops the last reference joins its threads; that must not hang (the time it
    // takes is measured by bench_live_source; this only guards against waiting on a device).
    const auto start = std::chrono::steady_clock::now();
    // If this is the last reference, the old source is destroyed here and its threads are joined.
    old.reset();
    EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
  }
  run = false;
  pump.join();
  EXPECT_GT(pictures.load(), 0);
}

TEST(LiveSourceAudio, CapturesAPulseAudioSource) {
  test::PulseServer pulse;
  // The test needs a running PulseAudio server; without one it is skipped rather than failed.
  if (!pulse.Ready()) GTEST_SKIP() << "PulseAudio is not available";
  // A tone played into the null sink, recorded from its monitor source.
  test::ChildProcess player({"ffmpeg", "-hide_banner", "-loglevel", "error", "-re", "-f", "lavfi",
                             "-i", "sine=f=1000:r=48000:d=30", "-f", "pulse", "-device",
                             "vexto_null", "vexto test tone"});
  ASSERT_TRUE(player.Started());

  const auto devices = ListAudioCaptureDevices();
  int index = -1;
  for (size_t i = 0; i < devices.size(); ++i) {
    // Keeps the index of the null sink's monitor source; if several entries matched, the last one
    // would win.
    if (devices[i].url == "vexto_null.monitor") index = static_cast<int>(i);
  }
  ASSERT_GE(index, 0) << "the null sink's monitor is not listed";
  EXPECT_EQ(devices[index].kind, eCaptureKind::Pulse);
  // The test source stays last even when real devices are listed before it.
  EXPECT_EQ(devices.back().name, kTestAudioName);

  auto live = NewLive();
  int count = 0;
  live->CountCaptureDevices(kCaptureAudio, count);
  // The live source must list the same devices as the listing function, so that the index found
  // above refers to the same entry.
  ASSERT_EQ(count, static_cast<int>(devices.size()));
  live->ChooseCaptureDevice(kCaptureVideo, -1, 0);
  live->ChooseCaptureDevice(kCaptureAudio, index, 0);
  bool heard = false;
  // Up to 300 pulls about 33 ms apart, roughly 10 s in all. The player sends its 30 s tone in real
  // time, so it is still playing while the loop runs.
  for (int n = 0; n < 300 && !heard; ++n) {
    IMFFramePtr f = Pull(*live);
    ASSERT_TRUE(f);  // an audio device is chosen: frames without a picture
    EXPECT_EQ(f->Video(), nullptr);
    EXPECT_EQ(f->AudioSamples(), SamplesBefore(n + 1) - SamplesBefore(n));
    heard = std::any_of(f->Audio().begin(), f->Audio().end(),
                        [](int16_t s) { return std::abs(s) > 1000; });
    std::this_thread::sleep_for(33ms);
  }
  EXPECT_TRUE(heard);
}

}  // namespace
}  // namespace vexto::media
