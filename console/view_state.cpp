#include "console/view_state.h"

#include <algorithm>

namespace vexto {

int TViewState::GridRows() const {
  return std::max(1, list_ ? list_->Count() : 0);
}

void TViewState::RowsChanged() {
  ++rows_revision_;
  // The selection stays on a row of the grid: past its end it moves to the last one.
  if (selected_row_ >= GridRows() || selected_row_ < 0) {
    selected_row_ = GridRows() - 1;
    ++selection_revision_;
  }
}

void TViewState::listar() {
  RowsChanged();
}

void TViewState::limparGrid() {
  RowsChanged();
}

void TViewState::SetGridStatusCell(int row, const std::string& status) {
  (void)status;  // the grid shows each row's status from the list
  if (row < 0 || row >= GridRows()) throw EListError();
  ++rows_revision_;
}

void TViewState::ClearCell(int column, int row) {
  (void)column;
  (void)row;
  ++rows_revision_;
}

void TViewState::SetGridSelectedRow(int row) {
  if (row < 0 || row >= GridRows()) return;
  selected_row_ = row;
  ++selection_revision_;
}

void TViewState::OperatorSelectedRow(int row) {
  if (row < 0 || row >= GridRows()) return;
  selected_row_ = row;
}

// As a progress bar takes them: a value outside its range is ignored, and a range that leaves
// the value outside resets it.
void TViewState::SetProgressMax(int max) {
  progress_max_ = std::max(0, max);
  if (progress_position_ > progress_max_) progress_position_ = 0;
}

void TViewState::SetProgressPosition(int position) {
  if (position < 0 || position > progress_max_) return;
  progress_position_ = position;
}

}  // namespace vexto
