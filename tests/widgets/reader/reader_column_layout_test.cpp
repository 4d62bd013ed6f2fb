// The reader's scroll column places its views as a box layout with a
// stretch at its end would, and places again only what moved or changed.
#include "widgets/reader/reader_column_layout.h"

#include <QApplication>
#include <QPointer>
#include <QVBoxLayout>
#include <QWidget>

#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <vector>

namespace maralen::testing {
namespace {

// A paragraph-like view: `area` pixels of text, as high as it takes at a
// width, counting how often it is placed.
class Flow final : public QWidget {
 public:
  explicit Flow(int area) : area_(area) {
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
  }
  void setArea(int area) {
    area_ = area;
    updateGeometry();
  }
  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override { return width > 0 ? (area_ + width - 1) / width : 0; }
  QSize sizeHint() const override { return QSize(200, heightForWidth(200)); }

 private:
  int area_;
};

QWidget* fixedBox(int height) {
  auto* box = new QWidget;
  box->setFixedHeight(height);
  return box;
}

// The same views in the column and in a box layout: a fixed box, views of
// varied heights (some hidden), a fixed box.
struct Columns {
  QWidget column;
  QWidget box;
  ReaderColumnLayout* columnLayout;
  QVBoxLayout* boxLayout;
  std::vector<QWidget*> inColumn;
  std::vector<QWidget*> inBox;

  explicit Columns(int views, unsigned seed = 7) {
    columnLayout = new ReaderColumnLayout(&column);
    boxLayout = new QVBoxLayout(&box);
    for (QLayout* layout : {static_cast<QLayout*>(columnLayout), static_cast<QLayout*>(boxLayout)})
      layout->setContentsMargins(40, 30, 40, 30);
    boxLayout->setSpacing(0);
    std::mt19937 random(seed);
    add(fixedBox(16), fixedBox(16));
    for (int i = 0; i < views; ++i) {
      const int area = 2000 + int(random() % 60'000);
      add(new Flow(area), new Flow(area));
      if (i % 7 == 3) {
        inColumn.back()->hide();
        inBox.back()->hide();
      }
    }
    add(fixedBox(80), fixedBox(80));
    boxLayout->addStretch(1);
    // Shown, as the reader's column is: a resize lays it out again.
    column.show();
    box.show();
    QApplication::sendPostedEvents();
  }
  void add(QWidget* a, QWidget* b) {
    columnLayout->addWidget(a);
    boxLayout->insertWidget(int(inBox.size()), b);
    inColumn.push_back(a);
    inBox.push_back(b);
  }
  // Both at `width`, as high as their content (or `height` when higher).
  void layOut(int width, int height = 0) {
    QApplication::sendPostedEvents();
    column.resize(width, std::max(height, column.heightForWidth(width)));
    box.resize(width, std::max(height, box.heightForWidth(width)));
    columnLayout->activate();
    boxLayout->activate();
  }
  void expectSamePlaces() const {
    ASSERT_EQ(inColumn.size(), inBox.size());
    for (std::size_t i = 0; i < inColumn.size(); ++i) {
      SCOPED_TRACE(i);
      if (inBox[i]->isHidden()) continue;
      EXPECT_EQ(inColumn[i]->geometry(), inBox[i]->geometry());
    }
  }
};

TEST(ReaderColumnLayout, PlacesItsViewsAsABoxLayoutWithAStretchAtItsEnd) {
  Columns columns(40);
  for (const int width : {700, 431, 1180}) {
    SCOPED_TRACE(width);
    EXPECT_EQ(columns.column.heightForWidth(width), columns.box.heightForWidth(width));
    // As high as its views, and higher: the room left stays below the end.
    for (const int extra : {0, 900}) {
      columns.layOut(width, columns.box.heightForWidth(width) + extra);
      columns.expectSamePlaces();
    }
  }
  // A hidden view that shows takes its room, one that hides gives it back.
  columns.inColumn[4]->show();
  columns.inBox[4]->show();
  columns.inColumn[9]->hide();
  columns.inBox[9]->hide();
  QApplication::sendPostedEvents();
  columns.layOut(640);
  columns.expectSamePlaces();
  EXPECT_EQ(columns.column.height(), columns.box.height());
}

TEST(ReaderColumnLayout, PlacesAgainOnlyWhatMovedOrChanged) {
  Columns columns(3000);
  const auto placed = [&] { return columns.columnLayout->placedCount(); };
  columns.layOut(700);
  EXPECT_GT(placed(), 2500);

  // Nothing changed: nothing placed.
  qint64 before = placed();
  columns.columnLayout->invalidate();
  columns.columnLayout->activate();
  EXPECT_EQ(placed(), before);

  // Views appended before the end box, with the layouts off meanwhile as
  // the reader appends its batches: those and the end box.
  const auto appended = [&](int count) {
    columns.columnLayout->setEnabled(false);
    columns.boxLayout->setEnabled(false);
    for (int i = 0; i < count; ++i) {
      auto* a = new Flow(5000 + i * 300);
      auto* b = new Flow(5000 + i * 300);
      const int at = int(columns.inColumn.size()) - 1;
      columns.columnLayout->insertWidget(at, a);
      columns.boxLayout->insertWidget(at, b);
      columns.inColumn.insert(columns.inColumn.begin() + at, a);
      columns.inBox.insert(columns.inBox.begin() + at, b);
      a->show();
      b->show();
    }
    columns.columnLayout->setEnabled(true);
    columns.boxLayout->setEnabled(true);
  };
  before = placed();
  appended(6);
  columns.layOut(700);
  EXPECT_EQ(placed() - before, 6 + 1);
  columns.expectSamePlaces();

  // A view that grows: it and those below it.
  before = placed();
  static_cast<Flow*>(columns.inColumn[2990])->setArea(90'000);
  static_cast<Flow*>(columns.inBox[2990])->setArea(90'000);
  columns.layOut(700);
  EXPECT_LT(placed() - before, 20);
  columns.expectSamePlaces();

  // A view deleted: the views below move up.
  delete columns.inColumn[2000];
  delete columns.inBox[2000];
  columns.inColumn.erase(columns.inColumn.begin() + 2000);
  columns.inBox.erase(columns.inBox.begin() + 2000);
  columns.layOut(700);
  columns.expectSamePlaces();

  // A new width: every view again.
  before = placed();
  columns.layOut(650);
  EXPECT_GT(placed() - before, 2500);
  columns.expectSamePlaces();
}

}  // namespace
}  // namespace maralen::testing
