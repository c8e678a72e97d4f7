// Monitors bound to offscreen panels: what they draw for pushed frames, nil and video off, how
// they follow the panel, and that pushes from another thread never wait for the GUI.
#include <gtest/gtest.h>

#include <QApplication>
#include <QAudioDevice>
#include <QMediaDevices>
#include <QWidget>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <fstream>
#include <future>
#include <mutex>
#include <thread>

#include "engine/media/core/class_ids.h"
#include "engine/media/core/factory.h"
#include "engine/media/live/test_pattern.h"
#include "engine/media/monitor/audio_ring.h"
#include "engine/media/monitor/frame_drawer.h"
#include "engine/media/monitor/monitor.h"
#include "engine/media/monitor/monitor_surface.h"
#include "tests/media/pulse_server.h"

namespace vexto::media {
namespace {

using namespace std::chrono_literals;

// One sample value for each of the Y, U and V planes, which SolidFrame writes over the whole of
// its plane.
struct Yuv {
  uint8_t y, u, v;
};
// BT.601 limited-range colours and the RGB they show as.
constexpr Yuv kOrange{120, 100, 160};
// Compared through Near, so a drawn pixel passes when each channel is within 8 of these values.
const QColor kOrangeRgb(172, 106, 65);
constexpr Yuv kBlue{41, 240, 110};
const QColor kBlueRgb(0, 0, 255);

// Builds a frame of one colour: av_frame_get_buffer allocates the planes with default alignment,
// then each plane is filled row by row through its linesize. A failed allocation is recorded by
// EXPECT_GE, but the frame is still returned.
AVFramePtr SolidFrame(int width, int height, Yuv c, AVPixelFormat format = AV_PIX_FMT_YUV420P) {
  AVFramePtr f = MakeAVFrame();
  f->format = format;
  f->width = width;
  f->height = height;
  EXPECT_GE(av_frame_get_buffer(f.get(), 0), 0);
  // Only 4:2:0 halves the chroma height; any other format is filled as full-height chroma, which
  // fits the 4:4:4 frames used here. For example, 1080 lines give 540 chroma rows for 4:2:0 and
  // 1080 for 4:4:4.
  const int chroma_h = format == AV_PIX_FMT_YUV420P ? height / 2 : height;
  for (int y = 0; y < height; ++y) memset(f->data[0] + y * f->linesize[0], c.y, width);
  for (int y = 0; y < chroma_h; ++y) {
    // Chroma rows are set over their whole linesize rather than a computed chroma width, so any
    // horizontal subsampling that fits the row is covered; luma above writes only width bytes.
    memset(f->data[1] + y * f->linesize[1], c.u, f->linesize[1]);
    memset(f->data[2] + y * f->linesize[2], c.v, f->linesize[2]);
  }
  return f;
}

// A 4:2:0 picture together with 1602 * 2 audio samples, all 100, so the frame carries both picture
// and sound.
IMFFramePtr SolidIMFFrame(int width, int height, Yuv c) {
  return IMFFrame::Make(SolidFrame(width, height, c), std::vector<int16_t>(1602 * 2, 100), {});
}

// Per-channel check: for example, (168,110,70) is near (172,106,65) because no channel differs by
// more than 8.
bool Near(QColor a, QColor b, int tolerance = 8) {
  return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance &&
         std::abs(a.blue() - b.blue()) <= tolerance;
}

::testing::AssertionResult ColourAt(const QImage& image, QPoint p, QColor expected) {
  // Returned as an AssertionResult so a failure reports the point and both colours as hex names
  // instead of a bare false.
  const QColor got = image.pixelColor(p);
  if (Near(got, expected)) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure()
         << "at (" << p.x() << "," << p.y() << ") got " << got.name().toStdString() << " expected "
         << expected.name().toStdString();
}

// Each test makes its own monitor and uses it through its IMFPreview interface.
std::shared_ptr<IMFPreview> NewMonitor() {
  return QueryEngineInterface<IMFPreview>(MakeMonitor(), CLSID_MFPreview);
}

// Looks only at direct children and returns the first MonitorSurface; the tests read nullptr as
// "no monitor bound to this panel".
MonitorSurface* SurfaceOf(QWidget& panel) {
  for (QObject* child : panel.children()) {
    if (auto* s = dynamic_cast<MonitorSurface*>(child)) return s;
  }
  return nullptr;
}

// A shown panel of 360 x 233 (the console's monitor size) with a native window id.
struct Panel {
  // Shown, so the panel has a window the monitor can paint into and grab() reflects that painting.
  Panel() {
    widget.resize(360, 233);
    widget.show();
  }
  // The native window id, widened to the int64_t that BindMonitorWindow takes.
  int64_t Handle() { return static_cast<int64_t>(widget.winId()); }
  QImage Grab() {
    // Runs pending events first so that updates queued by earlier pushes are painted before the
    // grab.
    QApplication::processEvents();
    return widget.grab().toImage();
  }
  QWidget widget;
};

// Letterbox case: 1920x1080 fit to 360 wide gives height 202.5, rounded to 203, and (233 - 203) /
// 2 = 15 lines on top. Pillarbox case: 640x480 in 120 high gives width 160 at x = 80. A sample
// aspect of 16/15 widens 720 to 768. A SAR of {0,1} is treated as square, and a zero picture or
// zero area gives an empty rect.
TEST(FrameDrawer, FitsThePictureWithItsAspect) {
  struct Case {
    int w, h;
    AVRational sar;
    QSize area;
    QRect expected;
  };
  const Case cases[] = {
      {1920, 1080, {0, 1}, {360, 233}, {0, 15, 360, 203}},  // letterbox
      {640, 480, {0, 1}, {320, 120}, {80, 0, 160, 120}},    // pillarbox
      {720, 576, {16, 15}, {768, 576}, {0, 0, 768, 576}},   // non-square pixels
      {100, 100, {1, 1}, {50, 50}, {0, 0, 50, 50}},
      {0, 100, {1, 1}, {50, 50}, {}},
      {100, 100, {1, 1}, {0, 50}, {}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FitPicture(c.w, c.h, c.sar, c.area), c.expected) << c.w << "x" << c.h;
  }
}

// The centre (180,116) lies inside the fitted rows 15..218, while rows 5 and 228 fall in the bars.
TEST(FrameDrawer, DrawsColourBetweenBlackBars) {
  FrameDrawer drawer;
  QImage image;
  AVFramePtr frame = SolidFrame(1920, 1080, kOrange);
  drawer.Draw(frame.get(), {360, 233}, image);
  ASSERT_EQ(image.size(), QSize(360, 233));
  EXPECT_TRUE(ColourAt(image, {180, 116}, kOrangeRgb));
  EXPECT_TRUE(ColourAt(image, {180, 5}, Qt::black));
  EXPECT_TRUE(ColourAt(image, {180, 228}, Qt::black));

  // The same drawer, another size and format; then nothing: all black.
  AVFramePtr other = SolidFrame(640, 480, kBlue, AV_PIX_FMT_YUV444P);
  // The same drawer redrawn at another size and format: a 4:3 picture in 360x233 is about 311
  // wide, leaving about 24 pixels of bar on each side. So x = 10 is black and y = 5, a bar before,
  // now shows picture.
  drawer.Draw(other.get(), {360, 233}, image);
  EXPECT_TRUE(ColourAt(image, {180, 116}, kBlueRgb));
  EXPECT_TRUE(ColourAt(image, {180, 5}, kBlueRgb));
  EXPECT_TRUE(ColourAt(image, {10, 116}, Qt::black));
  // A null frame clears the whole image, leaving no trace of the last picture.
  drawer.Draw(nullptr, {360, 233}, image);
  EXPECT_TRUE(ColourAt(image, {180, 116}, Qt::black));
}

TEST(Monitor, DrawsPushedFramesNilAndVideoOff) {
  Panel panel;
  auto monitor = NewMonitor();
  monitor->BindMonitorWindow("", panel.Handle());
  // The second argument is sound and the third is picture (as the audio tests below show); here
  // sound is off and picture is on.
  monitor->SetMonitorAudioVideo("", 0, 1);

  monitor->PushFrame(SolidIMFFrame(1920, 1080, kOrange), 0, 0, 0);
  QImage shot = panel.Grab();
  EXPECT_TRUE(ColourAt(shot, {180, 116}, kOrangeRgb));
  EXPECT_TRUE(ColourAt(shot, {180, 3}, Qt::black));  // letterbox

  // A nil push blanks the panel rather than keeping the last picture.
  monitor->PushFrame(nullptr, 0, 0, 0);
  EXPECT_TRUE(ColourAt(panel.Grab(), {180, 116}, Qt::black));

  monitor->PushFrame(SolidIMFFrame(1920, 1080, kBlue), 0, 0, 0);
  EXPECT_TRUE(ColourAt(panel.Grab(), {180, 116}, kBlueRgb));
  monitor->SetMonitorAudioVideo("", 0, 0);
  EXPECT_TRUE(ColourAt(panel.Grab(), {180, 116}, Qt::black));
  // A frame pushed while video is off is still kept, so switching video back on below shows it
  // without a new push.
  monitor->PushFrame(SolidIMFFrame(1920, 1080, kBlue), 0, 0, 0);
  EXPECT_TRUE(ColourAt(panel.Grab(), {180, 116}, Qt::black));
  // Any value but 0 shows video.
  monitor->SetMonitorAudioVideo("", 0, 2);
  EXPECT_TRUE(ColourAt(panel.Grab(), {180, 116}, kBlueRgb));

  // A frame without a picture (sound only) is black too.
  monitor->PushFrame(IMFFrame::Make(nullptr, std::vector<int16_t>(3204), {}), 0, 0, 0);
  // The frame has a null picture and 3204 samples of silence.
  EXPECT_TRUE(ColourAt(panel.Grab(), {180, 116}, Qt::black));
}

TEST(Monitor, FollowsThePanelAndItsBinding) {
  Panel first, second;
  auto monitor = NewMonitor();
  monitor->BindMonitorWindow("", first.Handle());
  monitor->PushFrame(SolidIMFFrame(1280, 720, kOrange), 0, 0, 0);
  // The surface is made as a child of the bound panel and lets mouse events through to the panel.
  ASSERT_NE(SurfaceOf(first.widget), nullptr);
  EXPECT_TRUE(SurfaceOf(first.widget)->testAttribute(Qt::WA_TransparentForMouseEvents));

  // The surface follows the panel's size: 1280x720 in 200x400 is 200x112.5, centred about y = 144,
  // so (100,200) is picture and (100,20) is bar.
  first.widget.resize(200, 400);
  QImage shot = first.Grab();
  ASSERT_EQ(shot.size(), QSize(200, 400));
  EXPECT_TRUE(ColourAt(shot, {100, 200}, kOrangeRgb));
  EXPECT_TRUE(ColourAt(shot, {100, 20}, Qt::black));

  // Rebinding moves the surface off the first panel, and the new panel shows the last frame at
  // once, without a new push.
  monitor->BindMonitorWindow("", second.Handle());
  EXPECT_EQ(SurfaceOf(first.widget), nullptr);
  EXPECT_TRUE(ColourAt(second.Grab(), {180, 116}, kOrangeRgb));

  // Handle 0 unbinds; pushes after that have nowhere to draw and must simply not fail.
  monitor->BindMonitorWindow("", 0);
  EXPECT_EQ(SurfaceOf(second.widget), nullptr);
  monitor->PushFrame(SolidIMFFrame(1280, 720, kBlue), 0, 0, 0);  // unbound: nowhere to draw
  QApplication::processEvents();

  // A handle that names no widget binds nothing.
  monitor->BindMonitorWindow("", 0x7fffffff);
  monitor->PushFrame(SolidIMFFrame(1280, 720, kBlue), 0, 0, 0);
  QApplication::processEvents();
}

TEST(Monitor, MonitorsShowingOneFrameAtOneSizeScaleItOnce) {
  // The camera's monitor, of the same size, draws another frame in between.
  Panel playlist, camera, program, other_size;
  // Same frames as the playlist and program monitors but another size, so its scaled picture can
  // never be shared with them.
  other_size.widget.resize(200, 130);
  auto a = NewMonitor(), b = NewMonitor(), c = NewMonitor(), d = NewMonitor();
  a->BindMonitorWindow("", playlist.Handle());
  b->BindMonitorWindow("", program.Handle());
  c->BindMonitorWindow("", other_size.Handle());
  d->BindMonitorWindow("", camera.Handle());
  // Lets any posted work from the four bindings run before the surfaces are looked up.
  QApplication::processEvents();
  MonitorSurface* sa = SurfaceOf(playlist.widget);
  MonitorSurface* sb = SurfaceOf(program.widget);
  MonitorSurface* sc = SurfaceOf(other_size.widget);
  MonitorSurface* sd = SurfaceOf(camera.widget);
  ASSERT_TRUE(sa && sb && sc && sd);
  // Only a and b are summed, because only they can share a scaled picture (same size, and possibly
  // the same frame object).
  auto scaled = [&] { return sa->ScaledFrames() + sb->ScaledFrames(); };
  auto drawn = [&] { return sa->DrawnFrames() + sb->DrawnFrames(); };

  struct Step {
    Yuv a, b;  // what each monitor is pushed (the same frame when equal)
    int scaled;
  };
  // Equal colours push the same frame object to a and b, so it is scaled once (1); different
  // frames need two scales (2).
  const Step steps[] = {{kOrange, kOrange, 1}, {kBlue, kOrange, 2}, {kBlue, kBlue, 1}};
  for (const Step& step : steps) {
    const IMFFramePtr fa = SolidIMFFrame(1920, 1080, step.a);
    // Colours are told apart by luma (120 for orange, 41 for blue); equal luma means reusing the
    // very same frame pointer.
    const IMFFramePtr fb = step.a.y == step.b.y ? fa : SolidIMFFrame(1920, 1080, step.b);
    const int64_t scaled_before = scaled(), drawn_before = drawn(), c_before = sc->ScaledFrames();
    const int64_t d_before = sd->ScaledFrames();
    a->PushFrame(fa, 0, 0, 0);
    // Pushed between a and b, so b's reuse of a's scale must survive another frame being scaled at
    // that size in between.
    d->PushFrame(SolidIMFFrame(1280, 720, kOrange), 0, 0, 0);
    b->PushFrame(fb, 0, 0, 0);
    c->PushFrame(fa, 0, 0, 0);
    const QImage shot_a = playlist.Grab();
    const QImage shot_d = camera.Grab();
    const QImage shot_b = program.Grab(), shot_c = other_size.Grab();
    // Both monitors draw every step, even when they share one scale.
    EXPECT_EQ(drawn() - drawn_before, 2);
    EXPECT_EQ(scaled() - scaled_before, step.scaled);
    EXPECT_EQ(sc->ScaledFrames() - c_before, 1);  // another size: its own scale
    EXPECT_EQ(sd->ScaledFrames() - d_before, 1);  // another frame
    EXPECT_TRUE(ColourAt(shot_d, {180, 116}, kOrangeRgb));
    const QColor ca = step.a.y == kOrange.y ? kOrangeRgb : kBlueRgb;
    const QColor cb = step.b.y == kOrange.y ? kOrangeRgb : kBlueRgb;
    EXPECT_TRUE(ColourAt(shot_a, {180, 116}, ca));
    EXPECT_TRUE(ColourAt(shot_b, {180, 116}, cb));
    // (100,65) is the centre of the 200x130 panel.
    EXPECT_TRUE(ColourAt(shot_c, {100, 65}, ca));
    EXPECT_TRUE(ColourAt(shot_a, {180, 3}, Qt::black));
  }
  // One of them switched off: black there, the other still shows its picture.
  b->SetMonitorAudioVideo("", 0, 0);
  EXPECT_TRUE(ColourAt(program.Grab(), {180, 116}, Qt::black));
  // Turning b off does not affect a, even though the two shared scaled pictures.
  EXPECT_TRUE(ColourAt(playlist.Grab(), {180, 116}, kBlueRgb));
}

TEST(Monitor, PushesNeverWaitForABusyGui) {
  Panel panel;
  auto monitor = NewMonitor();
  monitor->BindMonitorWindow("", panel.Handle());
  // Paints once so the surface exists and its draw count is settled before counting starts.
  panel.Grab();
  MonitorSurface* surface = SurfaceOf(panel.widget);
  ASSERT_NE(surface, nullptr);
  const int64_t drawn_before = surface->DrawnFrames();

  const IMFFramePtr orange = SolidIMFFrame(1920, 1080, kOrange);
  const IMFFramePtr blue = SolidIMFFrame(1920, 1080, kBlue);
  // The GUI thread is busy (it does not run its event loop) while the pump pushes 300 frames.
  auto pushed = std::async(std::launch::async, [&] {
    for (int i = 0; i < 300; ++i) monitor->PushFrame(i % 2 == 0 ? orange : blue, 0, 0, 0);
    // The loop's last push (i = 299, odd) is already blue; this extra blue push makes the newest
    // frame blue either way.
    monitor->PushFrame(blue, 0, 0, 0);
  });
  // The main thread blocks here without running its event loop. If a push waited on the GUI, the
  // future would not become ready within 10 s.
  ASSERT_EQ(pushed.wait_for(10s), std::future_status::ready);
  pushed.get();
  // Only the newest frame is drawn when the GUI comes back.
  EXPECT_TRUE(ColourAt(panel.Grab(), {180, 116}, kBlueRgb));
  // 301 pushes collapse into at most 3 draws once events run, so pushes replace a pending frame
  // instead of queueing draws.
  EXPECT_LE(surface->DrawnFrames() - drawn_before, 3);
}

TEST(Monitor, DestroyedOffTheGuiThreadAfterThePumpStops) {
  Panel panel;
  auto monitor = NewMonitor();
  monitor->BindMonitorWindow("", panel.Handle());
  // The monitor is moved into the pump, so no reference is left on the GUI thread.
  std::thread pump([m = std::move(monitor)]() mutable {
    for (int i = 0; i < 30; ++i) m->PushFrame(SolidIMFFrame(320, 240, kOrange), 0, 0, 0);
    m.reset();  // the last reference goes on the pump's thread
  });
  pump.join();
  // The event loop runs twice before checking that the surface has left the panel.
  QApplication::processEvents();
  QApplication::processEvents();
  EXPECT_EQ(SurfaceOf(panel.widget), nullptr);
}

// No assertions: the test passes if pushing to a bound panel that is gone, and then releasing the
// monitor, runs through.
TEST(Monitor, PanelDestroyedBeforeTheMonitor) {
  auto monitor = NewMonitor();
  {
    Panel panel;
    monitor->BindMonitorWindow("", panel.Handle());
    monitor->PushFrame(SolidIMFFrame(320, 240, kOrange), 0, 0, 0);
  }
  monitor->PushFrame(SolidIMFFrame(320, 240, kOrange), 0, 0, 0);
  QApplication::processEvents();
  monitor.reset();
  QApplication::processEvents();
}

TEST(MonitorAudio, WithoutAnOutputDeviceStaysSilentAndSaysSoOnce) {
  std::mutex mutex;
  std::vector<std::string> lines;
  // The hook may be called off the test thread, hence the mutex around the vector.
  SetMonitorLogHook([&](const std::string& line) {
    std::lock_guard lock(mutex);
    lines.push_back(line);
  });
  Panel panel;
  auto monitor = NewMonitor();
  monitor->BindMonitorWindow("", panel.Handle());
  monitor->SetMonitorAudioVideo("", 1, 1);
  for (int i = 0; i < 10; ++i) monitor->PushFrame(SolidIMFFrame(320, 240, kOrange), 0, 0, 0);
  monitor->SetMonitorAudioVideo("", 1, 1);  // already on: nothing new
  EXPECT_TRUE(ColourAt(panel.Grab(), {180, 116}, kOrangeRgb));
  // For sound, only 1 means on; 2 turns it off, unlike video, where any non-zero value shows.
  monitor->SetMonitorAudioVideo("", 2, 1);  // not 1: off
  monitor->PushFrame(SolidIMFFrame(320, 240, kOrange), 0, 0, 0);
  QApplication::processEvents();
  SetMonitorLogHook(nullptr);
  // The count is checked only without a default output device: then the whole run, including
  // repeated switching on, must log exactly one line.
  if (QMediaDevices::defaultAudioOutput().isNull()) {
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("áudio"), std::string::npos);
  }
}

TEST(MonitorAudio, PlaysThePushedSoundOnTheSystemOutput) {
#ifdef VEXTO_TSAN
  // Qt's PulseAudio output runs libpulse's own threads, which synchronise in code
  // ThreadSanitizer cannot see: it reports races inside libpulsecommon (pa_packet_new_data,
  // pa_iochannel_read_with_ancil_data) between them. The release and ASan runs cover this.
  GTEST_SKIP() << "libpulse's threads are not visible to ThreadSanitizer";
#endif
  test::PulseServer pulse;
  // Skipped rather than failed when no sound server can be started.
  if (!pulse.Ready()) GTEST_SKIP() << "PulseAudio is not available";
  std::vector<std::string> lines;
  SetMonitorLogHook([&](const std::string& line) { lines.push_back(line); });

  Panel panel;
  auto monitor = NewMonitor();
  monitor->BindMonitorWindow("", panel.Handle());
  monitor->SetMonitorAudioVideo("", 1, 1);

  // What the monitor plays into the null sink is recorded from its monitor source by another
  // process while the pump side pushes the tone for a few seconds.
  test::TempDir dir;
  const std::string recording = (dir / "recorded.raw").string();
  test::ChildProcess recorder({"ffmpeg", "-hide_banner", "-loglevel", "error", "-f", "pulse", "-i",
                               "vexto_null.monitor", "-t", "3", "-f", "s16le", "-ac", "2", "-ar",
                               "48000", recording});
  ASSERT_TRUE(recorder.Started());
  int64_t samples = 0;
  // Pushing for 4 s covers the recorder's 3 s even if it starts late.
  const auto end = std::chrono::steady_clock::now() + 4s;
  for (int n = 0; std::chrono::steady_clock::now() < end; ++n) {
    std::vector<int16_t> tone;
    // Each frame carries the difference of SamplesBefore for successive indices, so the total
    // follows the timeline exactly.
    const int count = static_cast<int>(SamplesBefore(n + 1) - SamplesBefore(n));
    // Starting the tone at the running sample offset keeps it continuous across frame boundaries.
    AppendTestTone(samples, count, tone);
    samples += count;
    monitor->PushFrame(IMFFrame::Make(SolidFrame(320, 240, kOrange), std::move(tone), {}), 0, 0, 0);
    // The main thread is the GUI thread, so its events are run between pushes.
    QApplication::processEvents();
    std::this_thread::sleep_for(33ms);
  }
  EXPECT_EQ(recorder.Wait(), 0);
  std::ifstream in(recording, std::ios::binary);
  std::vector<int16_t> recorded;
  // The file is raw interleaved 16-bit samples, read one at a time until the stream ends.
  for (int16_t s = 0; in.read(reinterpret_cast<char*>(&s), sizeof s);) recorded.push_back(s);
  ASSERT_FALSE(recorded.empty());
  const int16_t loudest = *std::max_element(recorded.begin(), recorded.end());
  // The loudest recorded sample must be within 10% of the tone's peak, so the sound reached the
  // output at its level.
  EXPECT_NEAR(loudest, kTestTonePeak, kTestTonePeak / 10);
  // The streamed message is only evaluated when the expectation fails, that is, when lines is not
  // empty, so front() is valid there.
  EXPECT_TRUE(lines.empty()) << lines.front();
  monitor->SetMonitorAudioVideo("", 0, 1);
  QApplication::processEvents();
  SetMonitorLogHook(nullptr);
}

TEST(MonitorAudio, RingKeepsTheNewestSoundInOrder) {
  AudioRing ring;
  // Stereo at 48 kHz is 96 samples per millisecond, so the capacity is 96 * kMaxBufferedMs
  // samples.
  const size_t cap = 48000 * 2 * AudioRing::kMaxBufferedMs / 1000;
  // A third of the capacity plus 5 per round, so the write position passes the end within a few
  // rounds while each round is read back in full.
  std::vector<int16_t> in(cap / 3 + 5);
  int16_t next = 0;
  std::vector<int16_t> out(cap);
  int16_t expect = 0;
  // Write and read across the wrap several times.
  for (int round = 0; round < 10; ++round) {
    for (auto& s : in) s = next++;
    ring.Write(in.data(), in.size());
    const size_t got = ring.Read(out.data(), in.size());
    ASSERT_EQ(got, in.size());
    for (size_t i = 0; i < got; ++i) ASSERT_EQ(out[i], expect++);
  }
  // Overflow: the oldest goes, the newest stays.
  std::vector<int16_t> big(cap + 100);
  for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<int16_t>(i);
  // Written in two parts, cap + 100 samples in all: the 100 oldest (values 0..99) are dropped, so
  // reading starts at 100 and ends at cap + 99.
  ring.Write(big.data(), 50);
  ring.Write(big.data() + 50, big.size() - 50);
  EXPECT_EQ(ring.Buffered(), cap);
  ASSERT_EQ(ring.Read(out.data(), cap), cap);
  EXPECT_EQ(out[0], 100);
  EXPECT_EQ(out[cap - 1], static_cast<int16_t>(cap + 99));
  // After the full read the ring is empty and returns 0.
  EXPECT_EQ(ring.Read(out.data(), 10), 0u);
}

}  // namespace
}  // namespace vexto::media
