// The playlist grid: its row rules and the flag pictures drawn from the items, on selected and
// unselected rows alike.
#include "ui/playlist_grid.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QTest>
#include <vector>

#include "ui/ui_resources.h"

namespace vexto {
namespace {

struct Row {
  bool pause;
  bool loop;
};

class PlaylistGridTest : public ::testing::Test {
 protected:
  void SetUp() override {
    InitUiResources();
    grid_.resize(1081, 241);
    grid_.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&grid_));
    grid_.SetImages(LoadUiImage("pause_small.png"), LoadUiImage("loop_small.png"));
    grid_.SetFlagSource(TPlaylistGrid::FlagSource{[this] { return static_cast<int>(rows_.size()); },
                                                  [this](int row) {
                                                    ++reads_;
                                                    return rows_.at(size_t(row)).pause;
                                                  },
                                                  [this](int row) {
                                                    ++reads_;
                                                    return rows_.at(size_t(row)).loop;
                                                  }});
  }
  void Show(std::vector<Row> rows, int selected) {
    rows_ = std::move(rows);
    grid_.SetRowCount(static_cast<int>(rows_.size()));
    grid_.SetCurrentRow(selected);
  }
  QImage Draw() {
    QImage image(grid_.viewport()->size(), QImage::Format_ARGB32);
    image.fill(Qt::black);
    grid_.viewport()->render(&image);
    return image;
  }
  // The 16 x 16 flag area of a cell.
  static QRect FlagArea(int column, int row) {
    int left = 0;
    for (int c = 0; c < column; ++c) left += TPlaylistGrid::kColumnWidths[c];
    return QRect(left + 10, row * TPlaylistGrid::kRowHeight + 10, 16, 16);
  }
  // How many pixels of the flag area stand out from the cell's background (sampled in the
  // cell's corner, away from the flag and the grid lines).
  static int Contrasting(const QImage& image, int column, int row) {
    const QRect area = FlagArea(column, row);
    const QColor background = image.pixelColor(area.right() + 20, area.top() + 2);
    int count = 0;
    for (int y = area.top(); y <= area.bottom(); ++y) {
      for (int x = area.left(); x <= area.right(); ++x) {
        const QColor c = image.pixelColor(x, y);
        const int diff = std::abs(c.red() - background.red()) +
                         std::abs(c.green() - background.green()) +
                         std::abs(c.blue() - background.blue());
        if (diff > 150) ++count;
      }
    }
    return count;
  }

  TPlaylistGrid grid_;
  std::vector<Row> rows_;
  int reads_ = 0;
};

TEST_F(PlaylistGridTest, FlagsShowOnSelectedAndUnselectedRowsAlike) {
  Show({{true, true}, {true, false}, {false, true}}, 0);
  const QImage image = Draw();
  // A disc with its sign cut out covers well over a quarter of its 16 x 16 square.
  constexpr int kVisible = 64;
  for (int row = 0; row < 3; ++row) {
    SCOPED_TRACE("row " + std::to_string(row));
    const Row& r = rows_[size_t(row)];
    if (r.pause) {
      EXPECT_GT(Contrasting(image, 3, row), kVisible);
    } else {
      EXPECT_EQ(Contrasting(image, 3, row), 0);
    }
    if (r.loop) {
      EXPECT_GT(Contrasting(image, 4, row), kVisible);
    } else {
      EXPECT_EQ(Contrasting(image, 4, row), 0);
    }
  }
  // Selected row: the artwork as it is (white) on the selection colour; other rows: dark ink.
  const QRect selected = FlagArea(3, 0);
  const QRect unselected = FlagArea(3, 1);
  int white = 0, dark = 0;
  for (int y = 0; y < 16; ++y) {
    for (int x = 0; x < 16; ++x) {
      if (image.pixelColor(selected.topLeft() + QPoint(x, y)).lightness() > 230) ++white;
      if (image.pixelColor(unselected.topLeft() + QPoint(x, y)).lightness() < 100) ++dark;
    }
  }
  EXPECT_GT(white, kVisible);
  EXPECT_GT(dark, kVisible);
}

TEST_F(PlaylistGridTest, EmptyPlaylistDrawsNoFlagAndReadsNoItem) {
  Show({}, 0);
  const QImage image = Draw();
  EXPECT_EQ(grid_.rowCount(), 1);
  EXPECT_EQ(Contrasting(image, 3, 0), 0);
  EXPECT_EQ(Contrasting(image, 4, 0), 0);
  EXPECT_EQ(reads_, 0);
}

TEST_F(PlaylistGridTest, RowCountNeverBelowOneAndSelectionFollowsTheEnd) {
  Show({{false, false}, {false, false}, {false, false}}, 2);
  EXPECT_EQ(grid_.CurrentRow(), 2);
  grid_.SetRowCount(2);
  EXPECT_EQ(grid_.CurrentRow(), 1);
  grid_.SetRowCount(0);
  EXPECT_EQ(grid_.rowCount(), 1);
  EXPECT_EQ(grid_.CurrentRow(), 0);
}

}  // namespace
}  // namespace vexto
