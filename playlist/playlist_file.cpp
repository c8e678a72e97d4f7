#include "playlist/playlist_file.h"

#include <sys/stat.h>

#include <system_error>

#include "core/atomic_file.h"
#include "core/paths.h"
#include "playlist/playlist_errors.h"
#include "playlist/playlist_format.h"

namespace vexto {

bool MediaFileExists(std::string_view path) {
  if (path.empty() || path.find('\0') != std::string_view::npos) return false;
  struct stat st {};
  return ::stat(std::string(path).c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

void salvarPlaylist(const TMediaList& list, const std::filesystem::path& file_name) {
  const std::string bytes = EncodePlaylist(list);
  try {
    WriteFileAtomically(file_name, bytes);
  } catch (const std::system_error& e) {
    throw EFCreateError("Cannot create file \"" + file_name.string() + "\". " + e.code().message());
  }
}

namespace {

// The grid after a load that stopped: the items loaded so far, or one blank row when there are
// none (listar alone would leave the old first row's texts: a phantom of the previous playlist).
void ShowLoaded(const TMediaList& list, IPlaylistView& view) {
  view.listar();
  if (list.Count() == 0) view.limparGrid();
}

// A path written relative to the playlist is taken from the playlist's folder. Paths written on
// another system ("D:\clips\a.mp4", "\\server\a.mp4") are left as they are.
std::string ResolvePath(const std::string& path, const std::filesystem::path& base_folder) {
  if (path.empty() || base_folder.empty() || path.front() == '/' || path.front() == '\\') {
    return path;
  }
  if (path.size() >= 2 && path[1] == ':') return path;
  return (base_folder / path).lexically_normal().string();
}

}  // namespace

PlaylistLoad LoadPlaylistText(TMediaList& list, std::string_view text, IPlaylistView& view,
                              const std::filesystem::path& base_folder) {
  int line_number = 0;
  int added = 0;
  size_t pos = 0;
  std::string_view raw;
  while (NextPlaylistLine(text, pos, raw)) {
    ++line_number;
    std::optional<PlaylistLine> line;
    try {
      line = ParsePlaylistLine(raw, line_number);
      if (!line) continue;
      line->path = ResolvePath(line->path, base_folder);
      if (!MediaFileExists(line->path)) {
        ShowLoaded(list, view);
        view.ShowMessage("Playlist corrompido: A midia abaixo não existe\r\r" + line->path);
        return PlaylistLoad::kStopped;
      }
      const bool pause = PlaylistStrToBool(line->pause);
      const bool loop = PlaylistStrToBool(line->loop);
      auto item = std::make_unique<TMidia>(line->path);
      item->FNome = ExtractFileName(line->path);
      item->FDuracao = std::move(line->duration);
      item->FPause = pause;
      item->FLoop = loop;
      item->FStatus = kStatusPronto;
      list.Add(std::move(item));
      ++added;
    } catch (const EConvertError&) {
      ShowLoaded(list, view);
      throw;
    } catch (const EPlaylistFormatError&) {
      ShowLoaded(list, view);
      throw;
    }
  }
  if (added == 0) {
    view.listar();
    view.limparGrid();
    return PlaylistLoad::kWhole;
  }
  view.listar();
  return PlaylistLoad::kWhole;
}

PlaylistLoad AbrirPlaylist(TMediaList& list, const std::filesystem::path& file_name,
                           IPlaylistView& view) {
  list.Clear();
  std::string bytes;
  try {
    bytes = ReadWholeFile(file_name);
  } catch (const std::system_error& e) {
    view.listar();
    view.limparGrid();
    throw EFOpenError("Cannot open file \"" + file_name.string() + "\". " + e.code().message());
  }
  return LoadPlaylistText(list, DecodePlaylistBytes(bytes), view, file_name.parent_path());
}

}  // namespace vexto
