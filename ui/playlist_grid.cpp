/*
 * Builds the playlist table on QTableWidget: fixed row height and column widths, single whole-row
 * selection, no editing, starting with one row selected. Texts are written through SetCellText;
 * columns 3 and 4 are repainted by TPlaylistFlagDelegate, which asks the grid's FlagSource whether
 * each row pauses or loops and takes the picture from FlagImage, prepared by SetImages. Mouse,
 * drag and key handlers turn input into signals (press row, drop row, key codes, characters) and
 * leave the decisions to the listeners. Row drags are started by hand and carry only a private
 * MIME format.
 */
#include "ui/playlist_grid.h"

#include <QApplication>
#include <QDrag>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>

namespace vexto {

namespace {
// A format only this grid sets; its presence alone marks an internal row drag, so the payload
// stays empty.
constexpr const char* kGridRowMime = "application/x-vexto-grid-row";
}

// Starts with one row, so the at-least-one-row rule holds from the first moment.
TPlaylistGrid::TPlaylistGrid(QWidget* parent) : QTableWidget(1, 5, parent) {
  horizontalHeader()->hide();
  verticalHeader()->hide();
  verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  verticalHeader()->setDefaultSectionSize(kRowHeight);
  verticalHeader()->setMinimumSectionSize(1);
  horizontalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  horizontalHeader()->setStretchLastSection(false);
  for (int c = 0; c < 5; ++c) setColumnWidth(c, kColumnWidths[c]);
  setSelectionBehavior(QAbstractItemView::SelectRows);
  setSelectionMode(QAbstractItemView::SingleSelection);
  setEditTriggers(QAbstractItemView::NoEditTriggers);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  setShowGrid(true);
  setWordWrap(false);
  // The view's built-in drag and drop stays off; drags are started in mouseMoveEvent and drops are
  // judged by the overrides below.
  setDragDropMode(QAbstractItemView::NoDragDrop);
  setAcceptDrops(true);
  viewport()->setAcceptDrops(true);
  setItemDelegate(new TPlaylistFlagDelegate(this));
  setCurrentCell(0, 0);
}

namespace {

// The picture in one colour, its transparency kept: the flag artwork is a white disc with the
// sign cut out, which on a light background is drawn in the text colour instead.
QImage Tinted(const QImage& image, const QColor& colour) {
  if (image.isNull()) return image;
  QImage out = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
  QPainter painter(&out);
  // SourceIn keeps each pixel's alpha and replaces its colour, so the transparent parts stay
  // transparent.
  painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
  painter.fillRect(out.rect(), colour);
  return out;
}

bool IsLight(const QColor& colour) {
  // Threshold on lightness 0-255: a white base (255) counts as light and gets the tinted picture;
  // a colour under 128 gets the original artwork.
  return colour.lightness() >= 128;
}

}  // namespace

void TPlaylistGrid::SetImages(const QImage& pause_small, const QImage& loop_small) {
  pause_small_ = pause_small;
  loop_small_ = loop_small;
  // The tinted copies are made once here, from the palette's text colour at this moment; a later
  // palette change does not redo them.
  const QColor ink = palette().color(QPalette::Text);
  pause_on_light_ = Tinted(pause_small, ink);
  loop_on_light_ = Tinted(loop_small, ink);
  viewport()->update();
}

const QImage& TPlaylistGrid::FlagImage(int column, const QColor& background) const {
  const bool light = IsLight(background);
  if (column == 3) return light ? pause_on_light_ : pause_small_;
  return light ? loop_on_light_ : loop_small_;
}

void TPlaylistGrid::SetRowCount(int rows) {
  const int selected = CurrentRow();
  if (rows < 1) rows = 1;
  setRowCount(rows);
  // Example: with row 7 selected and rows set to 5, the selection moves to row 4; a request for 0
  // rows gives 1.
  if (selected >= rows || selected < 0) SetCurrentRow(rows - 1);
}

int TPlaylistGrid::CurrentRow() const {
  // Reports row 0 when nothing is current, which is a row that exists because the grid keeps at
  // least one.
  return currentRow() < 0 ? 0 : currentRow();
}

void TPlaylistGrid::SetCurrentRow(int row) {
  // Out-of-range rows are ignored; the current column is kept, so the cursor does not jump
  // sideways.
  if (row < 0 || row >= rowCount()) return;
  setCurrentCell(row, currentColumn() < 0 ? 0 : currentColumn());
  selectRow(row);
}

void TPlaylistGrid::SetCellText(int column, int row, const QString& text) {
  if (row < 0 || row >= rowCount() || column < 0 || column >= columnCount()) return;
  QTableWidgetItem* cell = item(row, column);
  if (cell == nullptr) {
    cell = new QTableWidgetItem(text);
    cell->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
    setItem(row, column, cell);
  } else {
    cell->setText(text);
  }
  // An empty write still repaints the cell (the flag columns are drawn from the items).
  viewport()->update(visualItemRect(cell));
}

QString TPlaylistGrid::CellText(int column, int row) const {
  const QTableWidgetItem* cell = item(row, column);
  return cell == nullptr ? QString() : cell->text();
}

int TPlaylistGrid::RowAt(QPoint viewport_pos) const {
  return rowAt(viewport_pos.y());
}

void TPlaylistGrid::mousePressEvent(QMouseEvent* event) {
  const QPoint pos = event->position().toPoint();
  // Emitted before the base class moves the selection, carrying the row under the press, or -1
  // below the last row.
  emit GridMouseDown(event->button(), RowAt(pos));
  // A drag can start only from a left press while accept_drag is set and says yes.
  drag_armed_ = event->button() == Qt::LeftButton && accept_drag && accept_drag();
  press_pos_ = pos;
  QTableWidget::mousePressEvent(event);
}

void TPlaylistGrid::mouseMoveEvent(QMouseEvent* event) {
  // Starts once the pointer, with the left button held, has moved the platform's drag distance
  // from the press in Manhattan length; example: a distance of 10 is reached by 6 right and 4
  // down.
  if (drag_armed_ && (event->buttons() & Qt::LeftButton) &&
      (event->position().toPoint() - press_pos_).manhattanLength() >=
          QApplication::startDragDistance()) {
    drag_armed_ = false;
    auto* drag = new QDrag(this);
    auto* mime = new QMimeData;
    mime->setData(kGridRowMime, QByteArray());
    drag->setMimeData(mime);
    // Blocks until the drag ends; the disarmed flag keeps the following moves from starting
    // another.
    drag->exec(Qt::MoveAction);
    return;
  }
  // No rubber-band selection while the button is held: a plain click only selects a row.
  if (event->buttons() == Qt::NoButton) QTableWidget::mouseMoveEvent(event);
}

void TPlaylistGrid::mouseReleaseEvent(QMouseEvent* event) {
  drag_armed_ = false;
  QTableWidget::mouseReleaseEvent(event);
}

bool TPlaylistGrid::AcceptsDrag(const QDropEvent* event) const {
  // Both the private format and accept_drag's consent are needed, so an outside drag, or one the
  // window refuses, is never taken.
  return event->mimeData() != nullptr && event->mimeData()->hasFormat(kGridRowMime) &&
         accept_drag && accept_drag();
}

void TPlaylistGrid::dragEnterEvent(QDragEnterEvent* event) {
  if (AcceptsDrag(event)) {
    event->acceptProposedAction();
  } else {
    event->ignore();  // files from the desktop go on to the window
  }
}

void TPlaylistGrid::dragMoveEvent(QDragMoveEvent* event) {
  if (AcceptsDrag(event)) {
    event->acceptProposedAction();
  } else {
    event->ignore();
  }
}

void TPlaylistGrid::dropEvent(QDropEvent* event) {
  if (!AcceptsDrag(event)) {
    event->ignore();
    return;
  }
  event->acceptProposedAction();
  // Only the target row is reported; the press row went out earlier with GridMouseDown.
  emit GridRowDropped(RowAt(event->position().toPoint()));
}

void TPlaylistGrid::keyPressEvent(QKeyEvent* event) {
  int virtual_key = 0;
  switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
      virtual_key = 13;
      break;
    case Qt::Key_Space:
      virtual_key = 32;
      break;
    case Qt::Key_Delete:
      virtual_key = 46;
      break;
    default:
      break;
  }
  if (virtual_key != 0) emit GridKeyDown(virtual_key);
  const QString text = event->text();
  // Only single-UTF-16-unit texts are reported; longer input sends no GridKeyPress.
  if (text.size() == 1) emit GridKeyPress(static_cast<char32_t>(text.at(0).unicode()));
  // The keys are not consumed: the grid's own navigation still runs. Typed characters are not
  // passed on, so they never start the item views' keyboard search (which would move the
  // selected row); Space does not select either.
  const bool typed = !text.isEmpty() && text.at(0).isPrint();
  // Example: Enter gives the text "\r", which is not printable, so the base class still moves on
  // it; "a" and Space are printable and stop here after their signals.
  if (!typed) QTableWidget::keyPressEvent(event);
}

TPlaylistFlagDelegate::TPlaylistFlagDelegate(TPlaylistGrid* grid)
    : QStyledItemDelegate(grid), grid_(grid) {}

void TPlaylistFlagDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                                  const QModelIndex& index) const {
  QStyledItemDelegate::paint(painter, option, index);
  const auto& flags = grid_->Flags();
  const int column = index.column();
  if (column != 3 && column != 4) return;
  // With no count source or zero items, the cell keeps what the base class drew.
  if (!flags.count || flags.count() == 0) return;
  const int row = index.row();
  const bool selected = option.state & QStyle::State_Selected;
  const QBrush& background =
      selected ? option.palette.brush(QPalette::Highlight) : option.palette.brush(QPalette::Base);
  // Covers any text the base class drew in these columns, so they show only the flag picture.
  painter->fillRect(option.rect, background);
  // Rows past the item count stay blank.
  if (row >= flags.count()) return;
  const bool on = column == 3 ? (flags.pause && flags.pause(row)) : (flags.loop && flags.loop(row));
  if (!on) return;
  // White on the selection colour, the text colour on the grid's own (light) colour: the flag
  // shows on every row.
  painter->drawImage(option.rect.topLeft() + QPoint(10, 10),
                     grid_->FlagImage(column, background.color()));
}

}  // namespace vexto
