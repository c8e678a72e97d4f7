// Where the console keeps its files: beside its executable (vexto.ini, vexto.vxt, vexto.state,
// Log/) or, for an installed program, in the user's folders; and the file-name rules for paths
// that may come from playlists written on other systems. Pure functions except ExecutablePath
// and ResolveFileLocations's default probes, which ask the kernel; safe on any thread.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace vexto {

// The running executable's full path (/proc/self/exe). Throws std::system_error when the kernel
// cannot say.
std::filesystem::path ExecutablePath();

// The folder of `exe` (by default the running executable).
std::filesystem::path ExecutableFolder(const std::filesystem::path& exe = ExecutablePath());

// `path` with the extension of its file name replaced by `extension` (which starts with '.'),
// or `extension` appended when there is none: "/opt/vexto/vexto" gives "/opt/vexto/vexto.ini".
std::filesystem::path ChangeFileExt(const std::filesystem::path& path, std::string_view extension);

// The settings file, "<executable>.ini", and the default playlist, "<executable>.vxt".
std::filesystem::path SettingsFilePath(const std::filesystem::path& exe = ExecutablePath());
std::filesystem::path DefaultPlaylistFilePath(const std::filesystem::path& exe = ExecutablePath());

// The console's files for one run. Portable (the executable's folder is writable): everything
// beside the executable, exactly as a console that only knows that folder. Installed (the
// folder is read-only, or it is the system's program folder): what the console writes goes to
// the user's folders, the state file and Log/ to `state_folder` ($XDG_STATE_HOME/vexto, default
// ~/.local/state/vexto), the settings file and the default playlist to `config_folder`
// ($XDG_CONFIG_HOME/vexto, default ~/.config/vexto); a settings file or playlist that exists
// beside the executable still takes precedence over the user's copy (a read-only copy of the
// console with its vexto.ini keeps its settings, and writes its state and log to the user's).
struct FileLocations {
  bool user_folders = false;            // false: the portable layout
  std::filesystem::path config_folder;  // settings file and playlist (portable: exe folder)
  std::filesystem::path state_folder;   // state file and Log/ (portable: exe folder)
  std::filesystem::path settings_file;  // <name>.ini
  std::filesystem::path playlist_file;  // <name>.vxt
  std::filesystem::path state_file;     // <name>.state
  // The folder that holds Gravacoes/, the recordings of a console whose settings name no folder,
  // and against which a relative recording folder is taken. Portable: the executable's folder.
  // Installed: `state_folder` here; the program entry replaces it with the desktop's videos
  // folder's Vexto/ (~/Videos/Vexto) when the desktop names one.
  std::filesystem::path recordings_base;
  // The folder given to TEventLog: Log/ lives in it.
  const std::filesystem::path& LogBase() const { return state_folder; }
};

// What ResolveFileLocations asks of the system; tests replace each part.
struct LocationProbes {
  // Environment lookup: nullptr when the variable is unset.
  const char* (*getenv)(const char* name) = nullptr;  // default ::getenv
  // Whether files can be made in `folder` (default: access(W_OK)).
  bool (*writable)(const std::filesystem::path& folder) = nullptr;
  // Whether `file` exists (default: std::filesystem::exists, errors read as no).
  bool (*exists)(const std::filesystem::path& file) = nullptr;
  // The folder a package installs the program into: running from it never writes there, even
  // as root. Empty: none.
  std::filesystem::path system_program_folder = "/usr/bin";
};

// The locations for the executable `exe`. The user's folders are named, not made (the caller
// creates what it writes). An empty or relative $XDG_* value counts as unset; with $HOME unset
// too the user's folders fall back to the executable's folder.
FileLocations ResolveFileLocations(const std::filesystem::path& exe,
                                   const LocationProbes& probes = {});

// The portable layout for `exe` (tests and callers that want the old rule).
FileLocations PortableFileLocations(const std::filesystem::path& exe);

// The file-name part of `path`: the text after the last '/', '\' or ':' (folders removed,
// extension kept), so paths written on other systems give their names too.
std::string ExtractFileName(std::string_view path);

// The extension of the file-name part, with its dot ("" when there is none): "a\b.c\d" has none.
std::string ExtractFileExt(std::string_view path);

}  // namespace vexto
