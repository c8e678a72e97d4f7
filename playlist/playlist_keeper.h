// TPlaylistKeeper: makes sure a playlist file that did not load whole is never destroyed by the
// next save over it. The window loads its default playlist through Open and asks BeforeSave
// before each save over it:
// - a file that loaded whole (or did not exist) is simply saved over;
// - before the first save over a file that loaded only in part (a missing media file, a bad line)
//   or not at all (unreadable, garbage), the original is copied beside it under a dated name,
//   "<name>.<YYYY-MM-DD_HHMMSS>.vxt", and the log says where; if that copy cannot be made the
//   save is refused (logged), so the original stays where it was;
// - a file from which nothing was loaded is not replaced by an empty list (logged, not saved).
//
// Threads: GUI thread only, like the loads and saves themselves.
#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <string>

#include "playlist/playlist_file.h"

namespace vexto {

class TPlaylistKeeper {
 public:
  using Logger = std::function<void(const std::string& line)>;

  // AbrirPlaylist(list, file, view), noting how far it got; its errors go on to the caller. A
  // load that did not read the whole file is said to `log` in one line (PartialLoadLine, or the
  // error's text for a file that could not be read), beside the box the operator gets.
  PlaylistLoad Open(TMediaList& list, const std::filesystem::path& file, IPlaylistView& view,
                    const Logger& log = {});

  // Whether `list` may now be written over `file`; keeps the original first when needed.
  // Never throws; the reasons go to `log`.
  bool BeforeSave(const TMediaList& list, const std::filesystem::path& file, const Logger& log);

  // The copy kept of `file` (empty when none was made).
  std::filesystem::path KeptCopy(const std::filesystem::path& file) const;

 private:
  enum class eState { kWhole, kPartial, kNothingLoaded, kKept };
  struct Entry {
    eState state = eState::kWhole;
    std::filesystem::path copy;
  };
  std::map<std::filesystem::path, Entry> files_;
};

// The log line for a load of `file` that stopped, naming the rows left out and why, e.g.
// "Playlist /srv/vexto.vxt carregado em parte (27 itens): as linhas 28 a 31 não foram
// carregadas, pois a linha 28 não tem os cinco campos: "27#00:00:10#/media/cl"".
std::string PartialLoadLine(const std::filesystem::path& file, const PlaylistLoadReport& report);

// The dated name beside `file` for a copy made at `when` (local time), e.g.
// "/opt/vexto/vexto.2026-12-11_185632.vxt".
std::filesystem::path DatedCopyName(const std::filesystem::path& file, std::time_t when);

}  // namespace vexto
