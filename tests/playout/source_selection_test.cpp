// Monitor audio/video choices: the start-up application and the eight toggles, with the real
// settings file.
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "tests/playout/playback_fixture.h"

namespace vexto::test {
namespace {

// Writes an ini into a temp dir and loads it through the settings, whose callback hands the fields
// to ApplyStoredMonitorChoices; that sets the menu ticks and pushes an (audio, video) pair to each
// monitor.
class MonitorChoices : public testing::Test {
 protected:
  void Load(const std::string& ini_text) {
    {
      // The inner scope closes the stream, so the text is on disk before CreateConfigFile reads
      // it.
      std::ofstream f(dir_ / "vexto.ini");
      f << ini_text;
    }
    rig_.settings.CreateConfigFile(dir_ / "vexto.ini");
    rig_.settings.carregarVariaveis(
        [this](const SettingsFields& s) { rig_.rt->ApplyStoredMonitorChoices(s); });
  }
  // Rereads the file from disk, so checks see what a toggle actually wrote.
  std::string Ini() {
    std::ifstream f(dir_ / "vexto.ini");
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
  }

  TempDir dir_;
  Rig rig_{false};
};

// With no Preview keys, every tick is off and both monitors receive (0, 0).
TEST_F(MonitorChoices, NoPreviewKeysMeansNoTicksAndZeroesToTheMonitors) {
  Load("");
  for (bool tick : rig_.view.menu) EXPECT_FALSE(tick);
  EXPECT_EQ(rig_.playlist_monitor->AV().back(), std::make_pair(0, 0));
  EXPECT_EQ(rig_.camera_monitor->AV().back(), std::make_pair(0, 0));
}

// Only 1 counts as true, so a stored 2 leaves a menu item unticked.
TEST(IntToBoolean, TrueExactlyForOne) {
  for (const int n : {-1, 0, 2, 255}) EXPECT_FALSE(IntToBoolean(n)) << n;
  EXPECT_TRUE(IntToBoolean(1));
}

// Playlist-Audio=2 is unticked by IntToBoolean, yet the playlist monitor still receives (2, 1) as
// read; live gives (1, 0).
TEST_F(MonitorChoices, TicksAreIntToBooleanWhileTheMonitorsGetTheValuesAsRead) {
  Load("[Preview]\nPlaylist-Audio=2\nPlaylist-Video=1\nLive-Audio=1\nLive-Video=0\n");
  EXPECT_FALSE(rig_.view.menu[static_cast<int>(eMonitorAV::PlaylistAudio)]);
  EXPECT_TRUE(rig_.view.menu[static_cast<int>(eMonitorAV::PlaylistVideo)]);
  EXPECT_TRUE(rig_.view.menu[static_cast<int>(eMonitorAV::LiveAudio)]);
  EXPECT_FALSE(rig_.view.menu[static_cast<int>(eMonitorAV::LiveVideo)]);
  EXPECT_EQ(rig_.playlist_monitor->AV().back(), std::make_pair(2, 1));
  EXPECT_EQ(rig_.camera_monitor->AV().back(), std::make_pair(1, 0));
}

// From playlist (0, 1): audio on gives (1, 1), audio off gives (0, 1), video off gives (0, 0).
// Live goes from (0, 0) to (1, 1), then to (1, 0). Each step also writes its key.
TEST_F(MonitorChoices, EachToggleTicksBothTwinsAppliesAndWritesItsKey) {
  Load("[Preview]\nPlaylist-Video=1\n");
  auto& rt = *rig_.rt;

  rt.ToggleMonitor(eMonitorAV::PlaylistAudio);  // playlist audio on (context menu)
  EXPECT_TRUE(rt.MonitorMenuChecked(eMonitorAV::PlaylistAudio));
  EXPECT_TRUE(rig_.view.menu[static_cast<int>(eMonitorAV::PlaylistAudio)]);
  EXPECT_EQ(rig_.playlist_monitor->AV().back(), std::make_pair(1, 1));
  EXPECT_NE(Ini().find("Playlist-Audio=1"), std::string::npos);

  rt.ToggleMonitor(eMonitorAV::PlaylistAudio);  // the main-menu twin toggles the same setting back
  EXPECT_FALSE(rt.MonitorMenuChecked(eMonitorAV::PlaylistAudio));
  EXPECT_EQ(rig_.playlist_monitor->AV().back(), std::make_pair(0, 1));
  EXPECT_NE(Ini().find("Playlist-Audio=0"), std::string::npos);

  rt.ToggleMonitor(eMonitorAV::PlaylistVideo);
  EXPECT_EQ(rig_.playlist_monitor->AV().back(), std::make_pair(0, 0));
  EXPECT_NE(Ini().find("Playlist-Video=0"), std::string::npos);

  rt.ToggleMonitor(eMonitorAV::LiveAudio);
  rt.ToggleMonitor(eMonitorAV::LiveVideo);
  EXPECT_EQ(rig_.camera_monitor->AV().back(), std::make_pair(1, 1));
  EXPECT_NE(Ini().find("Live-Audio=1"), std::string::npos);
  EXPECT_NE(Ini().find("Live-Video=1"), std::string::npos);
  rt.ToggleMonitor(eMonitorAV::LiveVideo);
  EXPECT_EQ(rig_.camera_monitor->AV().back(), std::make_pair(1, 0));
  EXPECT_FALSE(rig_.view.menu[static_cast<int>(eMonitorAV::LiveVideo)]);
}

// Source starts at eLive, and switching changes only Source(): nothing plays and OnAirIndex stays
// -1.
TEST(SourceSwitch, OnlyStoresTheSource) {
  Rig rig(false);
  EXPECT_EQ(rig.rt->Source(), eInput::eLive);
  // The switch is driven through the ISourceSwitch reference alone.
  ISourceSwitch& sw = *rig.rt;
  sw.swPlaylist();
  EXPECT_EQ(rig.rt->Source(), eInput::ePlaylist);
  sw.swLive();
  EXPECT_EQ(rig.rt->Source(), eInput::eLive);
  EXPECT_FALSE(rig.rt->IsPlaying());
  EXPECT_EQ(rig.rt->OnAirIndex(), -1);
}

}  // namespace
}  // namespace vexto::test
