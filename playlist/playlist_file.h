// Saving and loading the playlist file (format in playlist_format.h).
//
// Threads: GUI thread only. Loads happen with nothing playing (start-up before the frame pump
// exists, or the menu command after stopping playback); the close saves after the pump stopped.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "playlist/media_list.h"

namespace vexto {

// What the load needs from the window that shows the playlist; the main window implements it
// over its grid and message boxes, tests script it. Called on the GUI thread.
class IPlaylistView {
 public:
  virtual ~IPlaylistView() = default;
  virtual void listar() = 0;                              // refresh the grid from the list
  virtual void limparGrid() = 0;                          // blank the grid to one row
  virtual void ShowMessage(const std::string& text) = 0;  // plain box with one OK button
};

// Writes every item of `list` to `file_name`, replacing any existing file atomically: a failed or
// interrupted save leaves the previous file whole. Throws EFCreateError
// "Não foi possível criar o arquivo "<path>" (<system text>)" when the file cannot be written;
// the list is unchanged.
void salvarPlaylist(const TMediaList& list, const std::filesystem::path& file_name);

// How a load ended when it raised nothing: every line read, or stopped at a missing media file.
enum class PlaylistLoad { kWhole, kStopped };

// What a load left out, for the event log. Rows are the file's rows as an editor counts them
// (ended by LF; by CR in a file without any LF), so a lone CR inside a path does not shift them.
struct PlaylistLoadReport {
  int items = 0;     // items loaded
  int stop_row = 0;  // the row where the load stopped; 0 when it read every row
  int last_row = 0;  // when stopped: the last row holding anything (stop_row at least)
  // When stopped: why, said of that row ("não tem os cinco campos: "<row, cut>"", "nomeia uma
  // mídia que não existe: <path>", "tem pausa ou loop inválido: ..."), quotes cut to 200
  // characters; a row split by a lone CR says so.
  std::string reason;
};

// Replaces the items of `list` with the file's items, each "Pronto" with FNome from its path; a
// path that is relative is taken from the playlist file's folder (and stored so, made whole):
// 1. the list is emptied;
// 2. a file that cannot be read: view.listar(), view.limparGrid(), then EFOpenError
//    "Não foi possível abrir o arquivo "<path>" (<system text>)" (the list stays empty);
// 3. no item lines: listar(), limparGrid();
// 4. each line in order: a path naming no existing file (a folder is not a file): listar(), then
//    ShowMessage("Playlist corrompido: A midia abaixo não existe\r\r" + path) and stop
//    (kStopped); a bad flag (EConvertError) or a short line (EPlaylistFormatError): listar(),
//    then the error is thrown. Items of earlier lines stay in both cases; when there are none,
//    limparGrid() follows listar() so no row of the previous playlist stays in the grid;
// 5. listar(); kWhole.
// The line number a short line's error names is the file's row (as in PlaylistLoadReport).
// `report`, when given, says how far the load got, whether it returns or raises.
// The load leaves the on-air index and the playing flag alone (the caller's concern).
PlaylistLoad AbrirPlaylist(TMediaList& list, const std::filesystem::path& file_name,
                           IPlaylistView& view, PlaylistLoadReport* report = nullptr);

// The line-by-line load on already decoded text, for callers that hold the bytes (and the fuzzer):
// `text` is the DecodePlaylistBytes result; relative paths are taken from `base_folder` (kept
// as written when it is empty).
PlaylistLoad LoadPlaylistText(TMediaList& list, std::string_view text, IPlaylistView& view,
                              const std::filesystem::path& base_folder = {},
                              PlaylistLoadReport* report = nullptr);

// True when `path` (UTF-8) names an existing file that is not a folder.
bool MediaFileExists(std::string_view path);

}  // namespace vexto
