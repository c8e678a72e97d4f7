/*
 * Turns the window's playlist gestures into runtime edits: each method checks the list and the
 * selected row, calls one TPlaybackRuntime operation, then refreshes the view with listar, a check
 * mark or one cell. Toggles pass an item's current flag to setLoop or setPausa, which store its
 * opposite. GridDrop moves from the row the last accepted GridMouseDown stored.
 */
#include "playout/playlist_editing.h"

#include "core/paths.h"
#include "engine/state/timecode.h"

namespace vexto {

bool IsSupportedFileType(const std::string& file_name) {
  // The closing ";" keeps a prefix from matching: "x.mp" gives "*.mp;", which is not in the mask,
  // while "*.mp" alone would be found inside "*.mpg;".
  const std::string probe = "*" + ExtractFileExt(file_name) + ";";
  return std::string(kSupportedFileMask).find(probe) != std::string::npos;
}

TPlaylistEditing::TPlaylistEditing(TPlaybackRuntime& runtime, IPlaylistEditingView& view,
                                   std::function<bool()> inserir_pausa, Commands commands,
                                   Logger log)
    : rt_(runtime),
      view_(view),
      inserir_pausa_(std::move(inserir_pausa)),
      commands_(std::move(commands)),
      log_(std::move(log)) {}

void TPlaylistEditing::AddFile(const std::string& file_name) {
  if (!IsSupportedFileType(file_name)) {
    view_.Inform("File " + file_name + " is not a supported type");
    return;
  }
  auto item = std::make_unique<TMidia>(file_name);
  item->FNome = ExtractFileName(file_name);
  item->FDuracao = FormatTimecode(false, 0.0);  // until the file is measured
  // The && skips calling an empty setting, so with no setting the item gets no pause.
  item->FPause = inserir_pausa_ && inserir_pausa_();
  item->FLoop = false;
  item->FStatus = std::string(kStatusPronto);
  // An empty list takes row 0 whatever the grid reports as selected.
  const int at = rt_.MediaList().Count() == 0 ? 0 : view_.SelectedRow();
  rt_.InsertItem(at, std::move(item), /*measure_duration=*/true);
  view_.listar();
}

void TPlaylistEditing::DropFiles(const std::vector<std::string>& files) {
  // An unsupported file only informs the operator; the files after it are still added.
  for (const auto& file : files) AddFile(file);
}

bool TPlaylistEditing::GridMouseDown(bool left_button, int row) {
  if (rt_.MediaList().Count() == 0 || !left_button) return false;
  // A row of -1 is stored and the press still returns true, but AcceptsDragFromGrid then refuses
  // the drag.
  drag_source_row_ = row;
  return true;
}

void TPlaylistEditing::GridDrop(int target_row) {
  rt_.MoveItem(drag_source_row_, target_row);  // raises "Argument out of range" for -1
  view_.SetSelectedRow(target_row);
  view_.listar();
}

void TPlaylistEditing::RemoveSelected() {
  if (rt_.MediaList().Count() == 0) return;
  const int row = view_.SelectedRow();
  if (!rt_.RemoveItem(row)) {
    // It plays or is paused: it stays, and the operator learns why nothing happened.
    const TMidia& item = rt_.MediaList().Items(row);
    const bool paused = item.FStatus == kStatusPausado;
    if (log_) {
      log_("Remover: " + item.FArquivo + " não foi removido (" +
           (paused ? "pausado" : "em reprodução") + ")");
    }
    view_.Inform(std::string(kMsgRemoveOnAir) + "\r\r" + item.FNome);
    return;
  }
  view_.listar();
  if (rt_.MediaList().Count() == 0) view_.limparGrid();
}

void TPlaylistEditing::RemoveAll() {
  // The question is asked only while an item plays; a No leaves the list as it is.
  if (rt_.IsPlaying() && !view_.AskWarningYesNo(kRemoveAllQuestion)) return;
  rt_.ClearItems();
  view_.listar();
  view_.limparGrid();
}

void TPlaylistEditing::setLoop(bool loop) {
  const int row = view_.SelectedRow();
  // Stores the opposite of the value given: passing the current true turns loop off.
  rt_.SetItemLoop(row, !loop);
  view_.SetLoopChecked(rt_.MediaList().Items(row).FLoop);
  view_.ClearCell(4, row);
}

void TPlaylistEditing::setPausa(bool pause) {
  const int row = view_.SelectedRow();
  rt_.SetItemPause(row, !pause);
  view_.SetPauseChecked(rt_.MediaList().Items(row).FPause);
  view_.ClearCell(3, row);
}

void TPlaylistEditing::ToggleLoop() {
  if (rt_.MediaList().Count() == 0) return;
  // Passing the current flag makes setLoop invert it; unlike the P and L keys, this path also
  // redraws the whole grid.
  setLoop(rt_.MediaList().Items(view_.SelectedRow()).FLoop);
  view_.listar();
}

void TPlaylistEditing::TogglePause() {
  if (rt_.MediaList().Count() == 0) return;
  setPausa(rt_.MediaList().Items(view_.SelectedRow()).FPause);
  view_.listar();
}

void TPlaylistEditing::ContextMenuOpening() {
  if (rt_.MediaList().Count() == 0) return;
  const TMidia& item = rt_.MediaList().Items(view_.SelectedRow());
  view_.SetLoopChecked(item.FLoop);
  view_.SetPauseChecked(item.FPause);
}

void TPlaylistEditing::GridKeyDown(int virtual_key) {
  if (rt_.MediaList().Count() == 0) return;
  switch (virtual_key) {
    case kVkReturn: {
      const int row = view_.SelectedRow();
      if (row < 0 || row >= rt_.MediaList().Count()) break;
      // A console command, when one is given, takes the cue instead of the runtime.
      if (commands_.cue) {
        commands_.cue(row);
      } else {
        rt_.Cue(row);
      }
      break;
    }
    case kVkSpace:
      // Space does nothing while no item is on air.
      if (rt_.OnAirIndex() < 0) break;
      if (commands_.toggle_play) {
        commands_.toggle_play();
      } else {
        rt_.TogglePlay();
      }
      break;
    case kVkDelete:
      RemoveSelected();
      break;
    default:
      break;
  }
}

void TPlaylistEditing::GridKeyPress(char32_t character) {
  if (rt_.MediaList().Count() == 0) return;
  // Clearing bit 32 uppercases ASCII letters: 'p' (0x70) becomes 'P' (0x50), so either case works.
  if (character >= U'a' && character <= U'z') character &= ~char32_t{32};
  const int row = view_.SelectedRow();
  if (character == U'P') {
    setPausa(rt_.MediaList().Items(row).FPause);
  } else if (character == U'L') {
    setLoop(rt_.MediaList().Items(row).FLoop);
  }
}

}  // namespace vexto
