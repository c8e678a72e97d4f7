/*
 * Checks the path helpers: names for files beside the executable, splitting out a file's name and
 * extension, and ResolveFileLocations, which chooses where settings, playlist, state, log and
 * recordings go. ResolveFileLocations sees the system only through a LocationProbes set of
 * callbacks. The table test swaps in fakes that read a FakeSystem through the global g_system,
 * which must point at the current case while the probes run. The last test uses the real probes
 * against a read-only folder.
 */
#include "core/paths.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <map>
#include <set>
#include <string>

namespace vexto {
namespace {

TEST(Paths, FilesBesideTheExecutable) {
  // Only the extension is replaced or added: an executable with no extension gains '.ini', and
  // 'Console.exe' becomes 'Console.ini'.
  EXPECT_EQ(SettingsFilePath("/opt/vexto/vexto"), "/opt/vexto/vexto.ini");
  EXPECT_EQ(DefaultPlaylistFilePath("/opt/vexto/vexto"), "/opt/vexto/vexto.vxt");
  EXPECT_EQ(SettingsFilePath("/d/Console.exe"), "/d/Console.ini");
  // A dot in a folder name does not count as an extension.
  EXPECT_EQ(ChangeFileExt("/a.b/c", ".ini"), "/a.b/c.ini");
  // A name that only starts with a dot has no extension, so '.ini' is appended.
  EXPECT_EQ(ChangeFileExt("/a/.hidden", ".ini"), "/a/.hidden.ini");
  EXPECT_EQ(ExecutableFolder("/opt/vexto/vexto"), "/opt/vexto");
  EXPECT_TRUE(ExecutablePath().is_absolute());
  // Depends on the test binary being built as test_core.
  EXPECT_EQ(ExecutablePath().filename(), "test_core");
}

// Slash, backslash and a drive colon all end the folder part, whatever the platform.
TEST(Paths, FileNamePartStopsAtEverySeparator) {
  const struct {
    const char* path;
    const char* name;
    const char* ext;
  } cases[] = {
      {"/home/u/clips/a.mp4", "a.mp4", ".mp4"},
      {"D:\\clips\\b.MOV", "b.MOV", ".MOV"},
      {"C:c.avi", "c.avi", ".avi"},
      {"plain", "plain", ""},
      {"/dir.with.dot/noext", "noext", ""},
      {"dir/", "", ""},
      {"", "", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ExtractFileName(c.path), c.name) << c.path;
    EXPECT_EQ(ExtractFileExt(c.path), c.ext) << c.path;
  }
}

// The system as ResolveFileLocations sees it, for one case.
struct FakeSystem {
  std::map<std::string, std::string> env;
  std::set<std::string> writable_folders;
  std::set<std::string> files;
};
// Global because the probe lambdas capture nothing; it is set for each case and cleared after the
// loop.
const FakeSystem* g_system = nullptr;

LocationProbes FakeProbes() {
  LocationProbes p;
  // Like getenv, returns nullptr for an unset variable.
  p.getenv = [](const char* name) -> const char* {
    const auto it = g_system->env.find(name);
    return it == g_system->env.end() ? nullptr : it->second.c_str();
  };
  p.writable = [](const std::filesystem::path& f) {
    return g_system->writable_folders.count(f) > 0;
  };
  p.exists = [](const std::filesystem::path& f) { return g_system->files.count(f) > 0; };
  return p;
}

TEST(Paths, LocationsFollowWhetherTheProgramFolderCanBeWritten) {
  const std::map<std::string, std::string> home = {{"HOME", "/home/ana"}};
  const struct {
    const char* what;
    const char* exe;
    FakeSystem system;
    bool user;
    const char* settings;
    const char* playlist;
    const char* state;
    const char* log_base;
  } cases[] = {
      {"writable folder: portable",
       "/opt/v/vexto",
       {home, {"/opt/v"}, {}},
       false,
       "/opt/v/vexto.ini",
       "/opt/v/vexto.vxt",
       "/opt/v/vexto.state",
       "/opt/v"},
      {"read-only folder with its settings file and playlist: those are read there, what "
       "must be written (state file, Log/) goes to the user's folder",
       "/opt/v/vexto",
       {home, {}, {"/opt/v/vexto.ini", "/opt/v/vexto.vxt"}},
       true,
       "/opt/v/vexto.ini",
       "/opt/v/vexto.vxt",
       "/home/ana/.local/state/vexto/vexto.state",
       "/home/ana/.local/state/vexto"},
      {"read-only folder: the XDG defaults",
       "/opt/v/vexto",
       {home, {}, {}},
       true,
       "/home/ana/.config/vexto/vexto.ini",
       "/home/ana/.config/vexto/vexto.vxt",
       "/home/ana/.local/state/vexto/vexto.state",
       "/home/ana/.local/state/vexto"},
      {"read-only folder: XDG variables win over HOME",
       "/opt/v/vexto",
       {{{"HOME", "/home/ana"}, {"XDG_CONFIG_HOME", "/c"}, {"XDG_STATE_HOME", "/s"}}, {}, {}},
       true,
       "/c/vexto/vexto.ini",
       "/c/vexto/vexto.vxt",
       "/s/vexto/vexto.state",
       "/s/vexto"},
      {"relative XDG values are ignored",
       "/opt/v/vexto",
       {{{"HOME", "/home/ana"}, {"XDG_CONFIG_HOME", "rel"}, {"XDG_STATE_HOME", ""}}, {}, {}},
       true,
       "/home/ana/.config/vexto/vexto.ini",
       "/home/ana/.config/vexto/vexto.vxt",
       "/home/ana/.local/state/vexto/vexto.state",
       "/home/ana/.local/state/vexto"},
      {"a playlist beside the executable takes precedence",
       "/opt/v/vexto",
       {home, {}, {"/opt/v/vexto.vxt"}},
       true,
       "/home/ana/.config/vexto/vexto.ini",
       "/opt/v/vexto.vxt",
       "/home/ana/.local/state/vexto/vexto.state",
       "/home/ana/.local/state/vexto"},
      {"the system's program folder is never written, even when writable",
       "/usr/bin/vexto",
       {home, {"/usr/bin"}, {}},
       true,
       "/home/ana/.config/vexto/vexto.ini",
       "/home/ana/.config/vexto/vexto.vxt",
       "/home/ana/.local/state/vexto/vexto.state",
       "/home/ana/.local/state/vexto"},
      {"no home at all: beside the executable",
       "/opt/v/vexto",
       {{}, {}, {}},
       false,
       "/opt/v/vexto.ini",
       "/opt/v/vexto.vxt",
       "/opt/v/vexto.state",
       "/opt/v"},
  };
  // If the program folder is writable and is not the system's program folder, everything stays
  // beside the executable. Otherwise settings and playlist go under XDG_CONFIG_HOME or ~/.config,
  // and state and log under XDG_STATE_HOME or ~/.local/state, each in a 'vexto' folder. A settings
  // file or playlist that already exists beside the executable is still used there, and with no
  // HOME at all every file stays beside the executable.
  for (const auto& c : cases) {
    g_system = &c.system;
    const FileLocations l = ResolveFileLocations(c.exe, FakeProbes());
    EXPECT_EQ(l.user_folders, c.user) << c.what;
    EXPECT_EQ(l.settings_file, c.settings) << c.what;
    EXPECT_EQ(l.playlist_file, c.playlist) << c.what;
    EXPECT_EQ(l.state_file, c.state) << c.what;
    EXPECT_EQ(l.LogBase(), c.log_base) << c.what;
    // Recordings go where the state goes unless the program entry names the videos folder.
    EXPECT_EQ(l.recordings_base, c.log_base) << c.what;
  }
  // Cleared so no later code reads a pointer into the finished cases array.
  g_system = nullptr;
}

TEST(Paths, RealProbesSeeAReadOnlyFolder) {
  // The kernel's answer, not the fake's: a folder without write permission (root bypasses
  // permission bits, so the case only runs for other users).
  if (::geteuid() == 0) GTEST_SKIP() << "root writes everywhere";
  const auto dir =
      std::filesystem::temp_directory_path() / ("vexto-ro-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  std::filesystem::permissions(
      dir, std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
  LocationProbes p;
  // With no system program folder set, the temporary folder is judged only by whether it can be
  // written.
  p.system_program_folder.clear();
  const FileLocations ro = ResolveFileLocations(dir / "vexto", p);
  // Write permission is restored so remove_all can delete the folder, and the checks come after
  // cleanup so a failure leaves nothing behind.
  std::filesystem::permissions(dir, std::filesystem::perms::owner_all);
  const FileLocations rw = ResolveFileLocations(dir / "vexto", p);
  std::filesystem::remove_all(dir);
  EXPECT_TRUE(ro.user_folders);
  EXPECT_FALSE(rw.user_folders);
}

}  // namespace
}  // namespace vexto
