#include "playlist/playlist_file.h"

#include <sys/stat.h>

#include <algorithm>
#include <system_error>

#include "core/atomic_file.h"
#include "core/paths.h"
#include "core/system_text.h"
#include "core/text_encoding.h"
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
    throw EFCreateError(CannotText("criar o arquivo", file_name, e.code().message()));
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

// A text quoted in a log line, cut to its first kShownChars characters.
std::string Shown(std::string_view text) {
  constexpr size_t kShownChars = 200;
  size_t bytes = 0;
  for (size_t chars = 0; bytes < text.size() && chars < kShownChars; ++chars) {
    char32_t cp = 0;
    NextUtf8(text, bytes, cp);
  }
  return std::string(text.substr(0, bytes)) + (bytes < text.size() ? "..." : "");
}

// The file's rows as an editor counts them, for what the operator is told: a row ends at LF (a
// CR before it belongs to the row end); in a text without any LF (old Macintosh files), at CR.
// Asked for positions in increasing order, it counts each byte once.
class RowCounter {
 public:
  explicit RowCounter(std::string_view text)
      : text_(text), end_(text.find('\n') != std::string_view::npos ? '\n' : '\r') {}
  bool EndsAtLf() const { return end_ == '\n'; }
  // The row (from 1) holding the byte at `offset`.
  int RowAt(size_t offset) {
    offset = std::min(offset, text_.size());
    if (offset < counted_to_) return Count(0, offset) + 1;
    row_ += Count(counted_to_, offset);
    counted_to_ = offset;
    return row_;
  }
  // The last row that holds more than blanks and line ends (0 for such a text).
  int LastFilledRow() const {
    const size_t last = text_.find_last_not_of(" \t\r\n");
    return last == std::string_view::npos ? 0 : Count(0, last) + 1;
  }

 private:
  int Count(size_t from, size_t to) const {
    return static_cast<int>(std::count(text_.begin() + static_cast<std::ptrdiff_t>(from),
                                       text_.begin() + static_cast<std::ptrdiff_t>(to), end_));
  }
  std::string_view text_;
  char end_;
  size_t counted_to_ = 0;
  int row_ = 1;
};

}  // namespace

PlaylistLoad LoadPlaylistText(TMediaList& list, std::string_view text, IPlaylistView& view,
                              const std::filesystem::path& base_folder,
                              PlaylistLoadReport* report) {
  RowCounter rows(text);
  int added = 0;
  size_t pos = 0;
  std::string_view raw;
  // Where the load stopped: the row, why, and what follows goes unread.
  const auto stopped = [&](size_t start, std::string reason) {
    if (report == nullptr) return;
    report->items = added;
    report->stop_row = rows.RowAt(start);
    report->last_row = std::max(report->stop_row, rows.LastFilledRow());
    // A lone CR in a text whose rows end with LF is not a row's end: it was inside the row (a
    // path holding a line break) and the reading split the row there.
    const size_t after = start + raw.size();
    if (rows.EndsAtLf() && after < text.size() && text[after] == '\r' &&
        (after + 1 == text.size() || text[after + 1] != '\n')) {
      reason += " (um CR isolado no meio da linha a partiu em duas)";
    }
    report->reason = std::move(reason);
  };
  while (true) {
    const size_t start = pos;
    if (!NextPlaylistLine(text, pos, raw)) break;
    std::optional<PlaylistLine> line;
    try {
      line = ParsePlaylistLine(raw, rows.RowAt(start));
      if (!line) continue;
      line->path = ResolvePath(line->path, base_folder);
      if (!MediaFileExists(line->path)) {
        stopped(start, "nomeia uma mídia que não existe: " + Shown(line->path));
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
    } catch (const EConvertError& e) {
      stopped(start, "tem pausa ou loop inválido: " + Shown(e.what()));
      ShowLoaded(list, view);
      throw;
    } catch (const EPlaylistFormatError&) {
      stopped(start, "não tem os cinco campos: \"" + Shown(raw) + "\"");
      ShowLoaded(list, view);
      throw;
    }
  }
  if (report != nullptr) *report = PlaylistLoadReport{added, 0, 0, {}};
  if (added == 0) {
    view.listar();
    view.limparGrid();
    return PlaylistLoad::kWhole;
  }
  view.listar();
  return PlaylistLoad::kWhole;
}

PlaylistLoad AbrirPlaylist(TMediaList& list, const std::filesystem::path& file_name,
                           IPlaylistView& view, PlaylistLoadReport* report) {
  if (report != nullptr) *report = {};
  list.Clear();
  std::string bytes;
  try {
    bytes = ReadWholeFile(file_name);
  } catch (const std::system_error& e) {
    view.listar();
    view.limparGrid();
    throw EFOpenError(CannotText("abrir o arquivo", file_name, e.code().message()));
  }
  return LoadPlaylistText(list, DecodePlaylistBytes(bytes), view, file_name.parent_path(), report);
}

}  // namespace vexto
