// The operator's playlist edits as the window offers them: adding dropped files, dragging rows
// to a new order, removing one or all items, the pause and loop flags and the grid's keys. It
// applies the window's rules (supported types, the selected row, the questions, the grid's
// refresh) and leaves the playlist itself to the playout runtime's operations, which keep the
// on-air item where it belongs. Testable without a window through IPlaylistEditingView.
//
// Contract: GUI thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "playout/playback_runtime.h"

namespace vexto {

// The supported-type mask.
inline constexpr const char* kSupportedFileMask = "*.avi;*.mov;*.mpg;*.wmv;*.mp4;";
inline constexpr const char* kRemoveAllQuestion =
    "A reprodução atual será interrompida\r\rDeseja prosseguir ?";
// Told when "Remover" or Delete meets the item that plays or is paused; its name follows.
inline constexpr const char* kMsgRemoveOnAir =
    "Um item em reprodução ou pausado não pode ser removido (pare-o antes)";

// "*" + extension + ";" must occur in the mask, case-sensitively (the extension search stops at
// "/", "\" or ":", so a "." in a folder name does not count).
bool IsSupportedFileType(const std::string& file_name);

// What the edits need from the window.
class IPlaylistEditingView {
 public:
  virtual ~IPlaylistEditingView() = default;
  virtual int SelectedRow() const = 0;
  virtual void SetSelectedRow(int row) = 0;
  virtual void listar() = 0;
  virtual void limparGrid() = 0;
  // Writes an empty text into one cell, so that cell is repainted (flag columns 3 and 4).
  virtual void ClearCell(int column, int row) = 0;
  virtual void SetLoopChecked(bool checked) = 0;
  virtual void SetPauseChecked(bool checked) = 0;
  virtual void Inform(const std::string& text) = 0;
  // A warning box with Yes and No; true only for Yes.
  virtual bool AskWarningYesNo(const std::string& text) = 0;
};

// Virtual key codes of the grid keys.
inline constexpr int kVkReturn = 13;
inline constexpr int kVkSpace = 32;
inline constexpr int kVkDelete = 46;

class TPlaylistEditing {
 public:
  // What the grid's keys do that is not an edit: Enter cues the selected row, Space plays or
  // pauses the on-air item. The console sends them through its door; left empty, they go
  // straight to the runtime.
  struct Commands {
    std::function<void(int row)> cue;
    std::function<void()> toggle_play;
  };
  using Logger = std::function<void(const std::string& line)>;
  // inserir_pausa: the playlist setting bl_inserir_pausa, read at each add (may be empty). log:
  // the event log, for an edit that was refused (may be empty).
  TPlaylistEditing(TPlaybackRuntime& runtime, IPlaylistEditingView& view,
                   std::function<bool()> inserir_pausa, Commands commands = {}, Logger log = {});

  // A supported file becomes a "Pronto" item above the selected row (at 0 in an empty list),
  // loop off, pause as the setting says; its duration shows once it has been measured. Any
  // other file: "File %s is not a supported type".
  void AddFile(const std::string& file_name);
  // A drop of several files, in the order the desktop gave them.
  void DropFiles(const std::vector<std::string>& files);

  // Left press on the grid at a row (-1 below the last row). Returns whether a drag is armed.
  bool GridMouseDown(bool left_button, int row);
  int DragSourceRow() const { return drag_source_row_; }
  bool AcceptsDragFromGrid() const { return drag_source_row_ >= 0; }
  // Drop at row t (-1 below the last row): the dragged item moves there and is selected.
  // Raises "Argument out of range" for t = -1.
  void GridDrop(int target_row);

  // Removes the selected item unless it plays or is paused: then it stays, the operator is told
  // why (kMsgRemoveOnAir and the item's name) and the log says which item ("Remover: <path> não
  // foi removido (em reprodução)" or "(pausado)"), once per refusal.
  void RemoveSelected();
  // Removes every item, after asking while an item plays.
  void RemoveAll();
  // The selected item's loop / pause flag becomes the opposite of the value given (callers
  // pass the current one); the menu's check mark and the flag's cell follow.
  void setLoop(bool loop);
  void setPausa(bool pause);
  // The menu commands: toggle the selected item's flag, then refresh the grid.
  void ToggleLoop();
  void TogglePause();
  void ContextMenuOpening();
  // Enter cues the selected item, Space plays/pauses the on-air one, Delete removes; "P" and
  // "L" toggle the selected item's flags.
  void GridKeyDown(int virtual_key);
  void GridKeyPress(char32_t character);

 private:
  TPlaybackRuntime& rt_;
  IPlaylistEditingView& view_;
  std::function<bool()> inserir_pausa_;
  Commands commands_;
  Logger log_;
  int32_t drag_source_row_ = -1;
};

}  // namespace vexto
