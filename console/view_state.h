// TViewState: what the operator's window shows, as the console's logic sets it. The playback
// runtime, the playlist file's load and the playlist edits speak to the window through their
// view interfaces; the console answers them here instead, so the window is only a view: it draws
// the console's status (which copies this state) and sends commands.
//
// It keeps what a view call leaves behind: the big clock's text and colour, the small elapsed
// label, the progress bar, the seek bar, the play/pause button's images, whether the clock's
// 30 ms refresh runs, the check marks of the monitor menus, "Progressivo", "Loop" and "Pausar",
// the grid's selected row (kept as a string grid keeps it: the grid has at least one row and the
// selection stays on one of its rows) and a revision of the grid's rows that grows whenever a
// call asked for the grid to be drawn again. Boxes go to the dialogs.
//
// Threads: GUI thread only (the runtime calls its view there, and so does the window).
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>

#include "console/console_dialogs.h"
#include "playlist/media_list.h"
#include "playlist/playlist_file.h"
#include "playout/playback_view.h"
#include "playout/playlist_editing.h"

namespace vexto {

enum class ePlayImage : uint8_t { kPlay, kPause };

class TViewState final : public IPlaybackView, public IPlaylistView, public IPlaylistEditingView {
 public:
  explicit TViewState(IConsoleDialogs& dialogs) : dialogs_(dialogs) {}

  // The list whose rows the grid shows (the runtime's); set once, before any call.
  void SetList(const TMediaList* list) { list_ = list; }

  // ---- what the window reads ----
  const std::string& ClockText() const { return clock_text_; }
  TColor ClockColour() const { return clock_colour_; }
  const std::string& ElapsedText() const { return elapsed_text_; }
  int ProgressMax() const { return progress_max_; }
  int ProgressPosition() const { return progress_position_; }
  int SeekBar() const { return seek_bar_; }
  ePlayImage PlayImage() const { return play_image_; }
  bool ClockRefreshOn() const { return clock_refresh_on_; }
  bool MonitorChecked(eMonitorAV setting) const { return monitor_[static_cast<int>(setting)]; }
  bool ProgressivoChecked() const { return progressivo_; }
  bool LoopChecked() const { return loop_checked_; }
  bool PauseChecked() const { return pause_checked_; }
  // Grows at every change of the grid's rows (their number, a status, a flag cell).
  uint64_t RowsRevision() const { return rows_revision_; }
  // Grows each time the logic (not the operator) moved the selection.
  uint64_t SelectionRevision() const { return selection_revision_; }

  // The operator selected a row on the grid (the window's grid reports it). Rows outside the
  // grid are ignored, as the grid ignores them.
  void OperatorSelectedRow(int row);

  // ---- IPlaybackView ----
  void listar() override;
  void limparGrid() override;
  void SetGridStatusCell(int row, const std::string& status) override;
  int GridSelectedRow() const override { return selected_row_; }
  void SetGridSelectedRow(int row) override;
  void SetClockText(const std::string& text) override { clock_text_ = text; }
  void SetClockColor(TColor color) override { clock_colour_ = color; }
  void SetElapsedText(const std::string& text) override { elapsed_text_ = text; }
  void SetProgressMax(int max) override;
  void SetProgressPosition(int position) override;
  void ShowSeekBarPosition(int position) override { seek_bar_ = position; }
  void PGMPaintPlay() override { play_image_ = ePlayImage::kPlay; }
  void PGMPaintPause() override { play_image_ = ePlayImage::kPause; }
  void SetUpdateTimerEnabled(bool enabled) override { clock_refresh_on_ = enabled; }
  void ShowMessage(const std::string& text) override { dialogs_.Inform(text); }
  void SetMonitorMenuChecked(eMonitorAV setting, bool checked) override {
    monitor_[static_cast<int>(setting)] = checked;
  }
  void SetProgressivoChecked(bool checked) override { progressivo_ = checked; }

  // ---- IPlaylistEditingView ----
  int SelectedRow() const override { return selected_row_; }
  void SetSelectedRow(int row) override { SetGridSelectedRow(row); }
  void ClearCell(int column, int row) override;
  void SetLoopChecked(bool checked) override { loop_checked_ = checked; }
  void SetPauseChecked(bool checked) override { pause_checked_ = checked; }
  void Inform(const std::string& text) override { dialogs_.Inform(text); }
  bool AskWarningYesNo(const std::string& text) override { return dialogs_.AskYesNoWarning(text); }

 private:
  int GridRows() const;  // a string grid keeps at least one row
  void RowsChanged();

  IConsoleDialogs& dialogs_;
  const TMediaList* list_ = nullptr;
  std::string clock_text_ = "00:00:00:00";
  TColor clock_colour_ = clWhite;
  std::string elapsed_text_ = "00:00:00";
  int progress_max_ = 200;
  int progress_position_ = 0;
  int seek_bar_ = 0;
  ePlayImage play_image_ = ePlayImage::kPlay;
  bool clock_refresh_on_ = false;
  std::array<bool, 4> monitor_{};
  bool progressivo_ = false;
  bool loop_checked_ = false;
  bool pause_checked_ = false;
  int selected_row_ = 0;
  uint64_t rows_revision_ = 1;
  uint64_t selection_revision_ = 1;
};

}  // namespace vexto
