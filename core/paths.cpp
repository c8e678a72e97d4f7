/*
 * Works out where the console's files live, starting from the executable's path. Each per-run file
 * name comes from ChangeFileExt applied to that path. ResolveFileLocations begins with the
 * portable layout and keeps it when the executable's folder is writable and is not the system
 * program folder. Otherwise it names the XDG config and state folders, and falls back to the
 * portable layout when either folder cannot be named. Each probe defaults to std::getenv, access
 * or std::filesystem::exists, so tests can replace it.
 */
#include "core/paths.h"

#include <unistd.h>

#include <cstdlib>
#include <system_error>

namespace vexto {

std::filesystem::path ExecutablePath() {
  // read_symlink throws std::filesystem::filesystem_error, which is a std::system_error, when the
  // link cannot be read.
  return std::filesystem::read_symlink("/proc/self/exe");
}

std::filesystem::path ExecutableFolder(const std::filesystem::path& exe) {
  return exe.parent_path();
}

std::filesystem::path ChangeFileExt(const std::filesystem::path& path, std::string_view extension) {
  const std::string name = path.filename().string();
  const size_t dot = name.rfind('.');
  // A leading dot names a hidden file, not an extension.
  const std::string stem = (dot == std::string::npos || dot == 0) ? name : name.substr(0, dot);
  return path.parent_path() / (stem + std::string(extension));
}

std::filesystem::path SettingsFilePath(const std::filesystem::path& exe) {
  return ChangeFileExt(exe, ".ini");
}

std::filesystem::path DefaultPlaylistFilePath(const std::filesystem::path& exe) {
  return ChangeFileExt(exe, ".vxt");
}

namespace {

bool DefaultWritable(const std::filesystem::path& folder) {
  // Making a file needs both write and search permission on the folder. access checks them against
  // the real user and group IDs.
  return ::access(folder.c_str(), W_OK | X_OK) == 0;
}

bool DefaultExists(const std::filesystem::path& file) {
  std::error_code ec;
  return std::filesystem::exists(file, ec);
}

// $<variable>/vexto, or $HOME/<fallback>/vexto; empty when neither gives an absolute folder.
std::filesystem::path UserFolder(const char* (*getenv)(const char*), const char* variable,
                                 const char* fallback) {
  const char* value = getenv(variable);
  // Requiring a leading '/' makes empty and relative values count as unset. With XDG_CONFIG_HOME
  // unset and HOME=/home/u, the result is /home/u/.config/vexto.
  if (value && value[0] == '/') return std::filesystem::path(value) / "vexto";
  const char* home = getenv("HOME");
  if (home && home[0] == '/') return std::filesystem::path(home) / fallback / "vexto";
  return {};
}

}  // namespace

FileLocations PortableFileLocations(const std::filesystem::path& exe) {
  FileLocations l;
  l.config_folder = ExecutableFolder(exe);
  l.state_folder = l.config_folder;
  l.settings_file = SettingsFilePath(exe);
  l.playlist_file = DefaultPlaylistFilePath(exe);
  l.state_file = ChangeFileExt(exe, ".state");
  l.recordings_base = l.config_folder;
  return l;
}

FileLocations ResolveFileLocations(const std::filesystem::path& exe, const LocationProbes& probes) {
  const auto getenv =
      probes.getenv ? probes.getenv : +[](const char* n) -> const char* { return std::getenv(n); };
  const auto writable = probes.writable ? probes.writable : &DefaultWritable;
  const auto exists = probes.exists ? probes.exists : &DefaultExists;

  FileLocations portable = PortableFileLocations(exe);
  const bool system_folder = !probes.system_program_folder.empty() &&
                             portable.config_folder == probes.system_program_folder;
  if (!system_folder && writable(portable.config_folder)) return portable;
  const std::filesystem::path config = UserFolder(getenv, "XDG_CONFIG_HOME", ".config");
  const std::filesystem::path state = UserFolder(getenv, "XDG_STATE_HOME", ".local/state");
  // Both folders must be named. If either is missing, the portable layout is returned even when
  // its folder is not writable.
  if (config.empty() || state.empty()) return portable;

  const std::string name = exe.filename().string();
  FileLocations l;
  l.user_folders = true;
  l.config_folder = config;
  l.state_folder = state;
  l.settings_file =
      exists(portable.settings_file) ? portable.settings_file : SettingsFilePath(config / name);
  l.playlist_file = exists(portable.playlist_file) ? portable.playlist_file
                                                   : DefaultPlaylistFilePath(config / name);
  l.state_file = ChangeFileExt(state / name, ".state");
  l.recordings_base = state;
  return l;
}

std::string ExtractFileName(std::string_view path) {
  // ':' also counts as a separator, so "C:clip.mp4" gives "clip.mp4".
  const size_t sep = path.find_last_of("/\\:");
  return std::string(sep == std::string_view::npos ? path : path.substr(sep + 1));
}

std::string ExtractFileExt(std::string_view path) {
  const std::string name = ExtractFileName(path);
  const size_t dot = name.rfind('.');
  return dot == std::string::npos ? std::string() : name.substr(dot);
}

}  // namespace vexto
