// The shared list view on a plain string model with a small delegate: rows
// painted only where something changed, pictures only for the rows in
// sight, taps with the delegate's regions, and the rows in sight announced
// ahead of their painting.
#include "widgets/model_list_view.h"

#include "support/coro_helpers.h"
#include "theme/app_theme.h"
#include "theme/focus_tokens.h"
#include "widgets/keyboard_focus_ring.h"

#include <QApplication>
#include <QHash>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QSet>
#include <QStringListModel>

#include <algorithm>
#include <functional>
#include <numeric>

#include <gtest/gtest.h>

namespace maralen::testing {
namespace {

// Rows of 40 px with a 20 px "button" at their start and a label picture;
// Enter acts on the row's region 7.
class TextRows final : public ListRowDelegate {
 public:
  int rowHeight(const QModelIndex&, int) const override { return 40; }
  void paint(QPainter& painter, const QModelIndex& index, const Context& context) const override {
    exposed.insert(index.row(), context.exposed);
    painter.fillRect(context.rect, QColor(0xDD, 0xEE, 0xFF));
    painter.drawText(context.rect, Qt::AlignCenter, index.data().toString());
  }
  int hitRegion(const QModelIndex&, const Context& context, const QPoint& point) const override {
    return point.x() < context.rect.left() + 20 ? 2 : 1;
  }
  int keyRegion(const QModelIndex&) const override { return 7; }
  QString pictureKey(const QModelIndex& index) const override { return index.data().toString(); }
  QWidget* createPicture(const QModelIndex& index, QWidget* parent) const override {
    ++made;
    return new QLabel(index.data().toString(), parent);
  }
  void updatePicture(QWidget* picture, const QModelIndex& index) const override {
    static_cast<QLabel*>(picture)->setText(index.data().toString());
  }
  QRect pictureRect(const QModelIndex&, const Context& context) const override {
    return QRect(context.rect.right() - 30, context.rect.top(), 30, context.rect.height());
  }
  // A change of the edit role repaints the row's start alone.
  QRect changedRect(const QModelIndex&, const Context& context, const QList<int>& roles) const override {
    return roles.contains(Qt::EditRole) ? QRect(context.rect.topLeft(), QSize(60, context.rect.height()))
                                        : context.rect;
  }
  mutable int made = 0;
  mutable QHash<int, QRegion> exposed;
};

class ModelListViewTest : public ::testing::Test {
 protected:
  void SetUp() override {
    QStringList rows;
    for (int i = 0; i < 500; ++i) rows << QStringLiteral("row %1").arg(i);
    model.setStringList(rows);
    view.setDelegate(&delegate);
    view.setModel(&model);
    view.resize(400, 300);
    view.show();
    letEventsRun(20);
  }
  // Lets the paints that were asked for run.
  void paintPending() { letEventsRun(10); }

  QStringListModel model;
  TextRows delegate;
  ModelListView view;
};

TEST_F(ModelListViewTest, PicturesExistForTheRowsInSightOnly) {
  const auto [first, last] = view.rowsInSight();
  EXPECT_EQ(first, 0);
  // 8 px above the first row, 40 px rows 12 px apart: rows 0..5 reach into
  // 300 px.
  EXPECT_EQ(last, 5);
  EXPECT_EQ(view.pictureCount(), 6);
  ASSERT_NE(view.pictureFor("row 0"), nullptr);

  const int madeBefore = delegate.made;
  view.jumpTo(view.rowRect(200).top());
  EXPECT_EQ(view.rowsInSight().first, 200);
  EXPECT_EQ(view.pictureCount(), 6);
  EXPECT_EQ(view.pictureFor("row 0"), nullptr);
  ASSERT_NE(view.pictureFor("row 200"), nullptr);
  EXPECT_EQ(view.pictureFor("row 200")->geometry(),
            delegate.pictureRect({}, {view.rowRect(200).translated(0, -view.scrollOffset()), false, &view}));
  EXPECT_EQ(delegate.made - madeBefore, 6);  // rows 200 to 205
  EXPECT_EQ(view.contentHeight(), 8 + 500 * 52 - 12 + 16);
}

TEST_F(ModelListViewTest, AChangedRowRepaintsThatRowAloneAndItsPicture) {
  paintPending();
  struct Case {
    int row;
    qint64 paints;
  };
  // A row in sight paints once; one out of sight paints nothing.
  const Case cases[] = {{2, 1}, {0, 1}, {300, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.row);
    const qint64 before = view.rowPaints();
    model.setData(model.index(c.row), QStringLiteral("changed %1").arg(c.row));
    paintPending();
    EXPECT_EQ(view.rowPaints() - before, c.paints);
  }
  // The picture followed its row's change; a changed key is a new picture
  // once the rows are synced again.
  ASSERT_NE(view.pictureFor("row 1"), nullptr);
  model.setData(model.index(1), QStringLiteral("row 1"));
  EXPECT_EQ(static_cast<QLabel*>(view.pictureFor("row 1"))->text(), QStringLiteral("row 1"));
}

TEST_F(ModelListViewTest, AChangeOfSomeRolesRepaintsWhatTheDelegateSaysTheyDraw) {
  paintPending();
  const QRect row = view.rowRect(3).translated(0, -view.scrollOffset());
  delegate.exposed.clear();
  model.setData(model.index(3), QStringLiteral("changed"), Qt::EditRole);
  paintPending();
  ASSERT_TRUE(delegate.exposed.contains(3));
  EXPECT_EQ(delegate.exposed.value(3), QRegion(QRect(row.topLeft(), QSize(60, row.height()))));
  EXPECT_EQ(delegate.exposed.size(), 1) << "other rows were painted";

  // A paint of the whole view exposes whole rows.
  delegate.exposed.clear();
  view.viewport()->update();
  paintPending();
  EXPECT_EQ(delegate.exposed.value(3), QRegion(row));
}

TEST_F(ModelListViewTest, TapsCarryTheRowAndTheDelegatesRegion) {
  QList<std::pair<int, int>> taps;
  QObject::connect(&view, &ModelListView::rowTapped, [&](int row, int region) { taps.push_back({row, region}); });
  const auto tap = [&](QPoint at) {
    QMouseEvent press(QEvent::MouseButtonPress, at, view.viewport()->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QApplication::sendEvent(view.viewport(), &press);
    QMouseEvent release(QEvent::MouseButtonRelease, at, view.viewport()->mapToGlobal(at), Qt::LeftButton, Qt::NoButton,
                        Qt::NoModifier);
    QApplication::sendEvent(view.viewport(), &release);
  };
  const QRect second = view.rowRect(1);
  tap(second.center());
  tap(QPoint(second.left() + 5, second.center().y()));
  tap(QPoint(second.center().x(), second.bottom() + 6));  // between rows
  tap(QPoint(4, second.center().y()));                    // beside the rows
  EXPECT_EQ(taps, (QList<std::pair<int, int>>{{1, 1}, {1, 2}}));
}

TEST_F(ModelListViewTest, TheRowsInSightAreAnnouncedWhenTheyChange) {
  QList<std::pair<int, int>> shown;
  QObject::connect(&view, &ModelListView::rowsShown, [&](int first, int last) { shown.push_back({first, last}); });
  view.jumpTo(view.rowRect(10).top());
  view.jumpTo(view.rowRect(10).top());  // no move, no news
  model.removeRows(0, 495);
  EXPECT_EQ(shown, (QList<std::pair<int, int>>{{10, 15}, {0, 4}}));
  EXPECT_EQ(view.pictureCount(), 5);
}

// Rows as tall as the delegate's look says, counting what it measured.
class SizedRows final : public ListRowDelegate {
 public:
  int rowHeight(const QModelIndex& index, int width) const override {
    measured.append(index.row());
    widths.insert(width);
    return height + index.row() % 3;
  }
  void paint(QPainter& painter, const QModelIndex&, const Context& context) const override {
    painter.fillRect(context.rect, Qt::gray);
  }
  int height = 40;
  mutable QList<int> measured;
  mutable QSet<int> widths;
};

// The tops a whole measure gives, for rows of `height` (+ row % 3) with the
// view's default spacing.
int topOf(int row, int height) {
  int y = 8;
  for (int r = 0; r < row; ++r) y += height + r % 3 + 12;
  return y;
}

struct MeasuredList {
  MeasuredList() {
    QStringList rows;
    for (int i = 0; i < 500; ++i) rows << QStringLiteral("row %1").arg(i);
    model.setStringList(rows);
    view.setDelegate(&delegate);
    view.resize(400, 300);
  }
  QStringListModel model;
  SizedRows delegate;
  ModelListView view;
};

// Shown, and its window's own events over.
void showList(ModelListView& view) {
  view.show();
  letEventsRun(20);
}

TEST(ModelListViewMeasures, AHiddenListMeasuresItsRowsOnceShownAtTheWidthItHasThen) {
  MeasuredList list;
  list.view.setModel(&list.model);
  list.model.setStringList(list.model.stringList().mid(0, 300));
  EXPECT_TRUE(list.delegate.measured.isEmpty()) << "nothing measured while hidden";
  EXPECT_EQ(list.view.rowCount(), 300);
  list.view.show();
  EXPECT_EQ(list.delegate.measured.size(), 300);
  EXPECT_EQ(list.delegate.widths, QSet<int>{list.view.viewport()->width() - 32});
  EXPECT_EQ(list.view.rowRect(299).top(), topOf(299, 40));
}

TEST(ModelListViewMeasures, RowsAddedAtTheEndAreMeasuredAloneAndOthersAllAgain) {
  MeasuredList list;
  list.view.setModel(&list.model);
  showList(list.view);
  list.delegate.measured.clear();
  list.model.insertRows(500, 20);
  EXPECT_EQ(list.delegate.measured.size(), 20);
  EXPECT_EQ(list.delegate.measured.first(), 500);
  EXPECT_EQ(list.view.rowRect(519).top(), topOf(519, 40));
  // Rows added anywhere else move those after them: all are measured.
  list.delegate.measured.clear();
  list.model.insertRows(10, 1);
  EXPECT_EQ(list.delegate.measured.size(), 521);
}

TEST(ModelListViewMeasures, ANewLookMeasuresTheRowsInSightAtOnceAndTheRestInLaterTurns) {
  MeasuredList list;
  list.view.setModel(&list.model);
  showList(list.view);
  list.view.jumpTo(list.view.rowRect(200).top() - 20);
  const auto [first, last] = list.view.rowsInSight();
  ASSERT_EQ(first, 199);
  const int firstAt = list.view.rowRect(first).top() - list.view.scrollOffset();
  list.delegate.measured.clear();
  list.delegate.height = 60;
  list.view.remeasure();
  // In the call itself: the rows in sight in their new height, the first
  // of them where it stood.
  ASSERT_FALSE(list.delegate.measured.isEmpty());
  EXPECT_EQ(list.delegate.measured.first(), first);
  EXPECT_LE(list.delegate.measured.size(), last - first + 1);
  EXPECT_EQ(list.view.rowRect(first).top() - list.view.scrollOffset(), firstAt);
  EXPECT_EQ(list.view.rowRect(first + 1).top() - list.view.rowRect(first).top(), 60 + first % 3 + 12);
  EXPECT_TRUE(list.view.isRemeasuring());
  // A row scrolled into sight before its turn is measured as it comes.
  list.view.jumpTo(list.view.rowRect(400).top());
  EXPECT_TRUE(list.delegate.measured.contains(400));
  EXPECT_EQ(list.view.rowRect(401).top() - list.view.rowRect(400).top(), 60 + 400 % 3 + 12);
  const int row = list.view.rowsInSight().first;
  const int rowAt = list.view.rowRect(row).top() - list.view.scrollOffset();

  ASSERT_TRUE(waitUntil([&] { return !list.view.isRemeasuring(); }, "the rows to be measured again"));
  QList<int> measured = list.delegate.measured;
  std::sort(measured.begin(), measured.end());
  QList<int> every(500);
  std::iota(every.begin(), every.end(), 0);
  EXPECT_EQ(measured, every) << "each row measured once";
  EXPECT_EQ(list.view.rowRect(499).top(), topOf(499, 60));
  EXPECT_EQ(list.view.rowRect(row).top() - list.view.scrollOffset(), rowAt) << "the rows in sight stayed";
}

// The keyboard walks the rows, keeps the current one in sight and taps it
// with Enter or Space; the ring is the list's own, around that row, and
// only while the keyboard moved the focus or the row.
TEST_F(ModelListViewTest, TheKeyboardWalksTheRowsAndRingsTheCurrentOneOnly) {
  KeyboardFocusRing::install();
  view.activateWindow();
  ASSERT_TRUE(waitUntil([&] { return view.isActiveWindow(); }, "the window to be active"));
  QList<std::pair<int, int>> taps;
  QObject::connect(&view, &ModelListView::rowTapped, [&](int row, int region) { taps.push_back({row, region}); });
  const auto key = [&](int code) {
    QKeyEvent press(QEvent::KeyPress, code, Qt::NoModifier);
    QApplication::sendEvent(&view, &press);
  };
  const auto click = [&](int row) {
    const QPoint at = view.rowRect(row).translated(0, -view.scrollOffset()).center();
    view.setFocus(Qt::MouseFocusReason);
    QMouseEvent press(QEvent::MouseButtonPress, at, view.viewport()->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QApplication::sendEvent(view.viewport(), &press);
    QMouseEvent release(QEvent::MouseButtonRelease, at, view.viewport()->mapToGlobal(at), Qt::LeftButton, Qt::NoButton,
                        Qt::NoModifier);
    QApplication::sendEvent(view.viewport(), &release);
  };
  const struct {
    const char* what;
    std::function<void()> act;
    int current;
    bool ring;
  } steps[] = {
      {"Tab into the list",
       [&] {
         view.clearFocus();
         view.setFocus(Qt::TabFocusReason);
       },
       0, true},
      {"Down three times",
       [&] {
         for (int i = 0; i < 3; ++i) key(Qt::Key_Down);
       },
       3, true},
      {"Up", [&] { key(Qt::Key_Up); }, 2, true},
      {"End", [&] { key(Qt::Key_End); }, 499, true},
      {"Home", [&] { key(Qt::Key_Home); }, 0, true},
      // 300 px of list hold the tops of rows 0 to 5.
      {"Page Down", [&] { key(Qt::Key_PageDown); }, 5, true},
      {"Page Down again", [&] { key(Qt::Key_PageDown); }, 10, true},
      {"Page Up", [&] { key(Qt::Key_PageUp); }, 5, true},
      {"a click on row 6", [&] { click(6); }, 6, false},
      {"Down after the click", [&] { key(Qt::Key_Down); }, 7, true},
      {"the focus gone", [&] { view.clearFocus(); }, 7, false},
      {"the focus set by the program", [&] { view.setFocus(Qt::OtherFocusReason); }, 7, false},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(step.what);
    step.act();
    paintPending();
    EXPECT_EQ(view.currentRow(), step.current);
    EXPECT_EQ(view.showsKeyboardFocus(), step.ring);
    // The window's own ring never frames the whole list.
    const KeyboardFocusRing* windowRing = KeyboardFocusRing::in(&view);
    EXPECT_FALSE(windowRing && windowRing->isVisible());
    const QRect box = view.rowRect(step.current).translated(0, -view.scrollOffset());
    EXPECT_TRUE(view.viewport()->rect().contains(box)) << "the current row is in sight";
    const QImage shot = view.viewport()->grab().toImage();
    const QRect ring = view.focusRingRect();
    const QColor onRing = shot.pixelColor(ring.center().x(), ring.top() + 1);
    const QColor ringColor = FocusTokens::ring(AppTheme::isDarkNow());
    const bool drawn = std::abs(onRing.red() - ringColor.red()) + std::abs(onRing.green() - ringColor.green()) +
                           std::abs(onRing.blue() - ringColor.blue()) <
                       60;
    EXPECT_EQ(drawn, step.ring) << onRing.name().toStdString();
  }
  EXPECT_EQ(taps, (QList<std::pair<int, int>>{{6, 1}})) << "the click's tap";
  taps.clear();
  key(Qt::Key_Return);
  key(Qt::Key_Down);
  key(Qt::Key_Space);
  EXPECT_EQ(taps, (QList<std::pair<int, int>>{{7, 7}, {8, 7}}));
}

}  // namespace
}  // namespace maralen::testing
