// The article column's lazy layout: what is in sight is made first, the rest
// follows in idle slices, the extent is whole from the start and the text in
// sight never moves while estimates above it are corrected.
#include "widgets/segments/article_segments_view.h"

#include "support/coro_helpers.h"
#include "support/temp_app_folders.h"
#include "theme/app_theme.h"
#include "widgets/segments/shared_segment_renderer.h"

#include <QApplication>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <memory>

namespace maralen::testing {
namespace {

// Paragraphs of one to seven sentences: estimates from the length are near,
// never exact.
QList<Segment> paragraphs(int count) {
  QList<Segment> out;
  for (int i = 0; i < count; ++i) {
    Segment segment;
    segment.type = QStringLiteral("paragraph");
    segment.index = i;
    segment.text = QStringLiteral("%1. ").arg(i) +
                   QStringLiteral("Көктемгі жайлауда ауыл жиналып, ақсақал ертегі айтты. ").repeated(i % 7 + 1);
    out << segment;
  }
  return out;
}

class ArticleSegmentsViewTest : public ::testing::Test {
 protected:
  void SetUp() override { AppTheme::registerBundledFonts(AppTheme::bundledFontFolder()); }

  // A page like the reader's: a heading above the column, inside a scroll area.
  ArticleSegmentsView* open(ArticleSegmentsView::Inputs inputs) {
    area = std::make_unique<QScrollArea>();
    area->setWidgetResizable(true);
    area->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    area->resize(480, 860);
    auto* page = new QWidget;
    auto* column = new QVBoxLayout(page);
    column->setContentsMargins(16, 16, 16, 96);
    auto* heading = new QWidget;
    heading->setFixedHeight(120);
    column->addWidget(heading);
    auto* view = new ArticleSegmentsView(std::move(inputs));
    column->addWidget(view);
    column->addStretch(1);
    area->setWidget(page);
    area->show();
    return view;
  }

  // The renderer's top edge in the viewport.
  int shownAt(const SharedSegmentRenderer* renderer) const {
    return renderer->mapTo(area->viewport(), QPoint(0, 0)).y();
  }

  TempAppFolders folders;
  std::unique_ptr<QScrollArea> area;
};

TEST_F(ArticleSegmentsViewTest, WhatIsInSightComesFirstAndTheRestInIdleSlices) {
  ArticleSegmentsView::Inputs inputs;
  inputs.segments = paragraphs(400);
  ArticleSegmentsView* view = open(inputs);
  QScrollBar* bar = area->verticalScrollBar();
  // Shown, before the loop has run: the top of the article, not the rest.
  EXPECT_TRUE(view->isMeasured(0));
  EXPECT_FALSE(view->isMade(view->segmentCount() - 1));
  EXPECT_LT(view->madeRenderers().size(), 80);
  EXPECT_GT(bar->maximum(), 20'000) << "the extent counts the segments not laid out yet";
  const QRect first = view->segmentRect(0);
  EXPECT_GT(first.height(), 0);

  ASSERT_TRUE(waitUntil([&] { return view->isLaidOut(); }, "the whole column"));
  EXPECT_EQ(view->madeRenderers().size(), 400);
  // The extent is the measured one: the column's height is the sum of its
  // segments and every renderer stands where the sum puts it.
  int y = 0;
  for (int i = 0; i < view->segmentCount(); ++i) {
    const QRect box = view->segmentRect(i);
    ASSERT_EQ(box.top(), y) << i;
    ASSERT_EQ(view->madeRenderers().at(i)->geometry(), box) << i;
    y += box.height();
  }
  EXPECT_EQ(view->height(), y);
  EXPECT_EQ(bar->maximum(), area->widget()->height() - area->viewport()->height());
  EXPECT_EQ(view->segmentRect(0), first) << "a measured segment is not measured again";
  EXPECT_EQ(view->whenLaidOut().isDone(), true);
}

TEST_F(ArticleSegmentsViewTest, CorrectedEstimatesAboveTheViewportDoNotMoveTheTextInSight) {
  ArticleSegmentsView::Inputs probe;
  probe.segments = paragraphs(1);
  const int width = open(probe)->measuredWidth();
  ASSERT_GT(width, 300);
  ArticleSegmentsView::Inputs inputs;
  inputs.segments = paragraphs(300);
  // Far too small: every correction above the viewport is a large one.
  inputs.heightHints.assign(300, 12);
  inputs.heightHintsWidth = width;
  ArticleSegmentsView* view = open(inputs);
  QScrollBar* bar = area->verticalScrollBar();
  const int roughMaximum = bar->maximum();
  // Straight to the middle, as a drag of the bar does.
  bar->setValue(bar->maximum() / 2);
  const std::optional<ArticleSegmentsView::Place> place = view->placeAtTop();
  ASSERT_TRUE(place);
  ASSERT_GT(place->segment, 20);
  ASSERT_TRUE(view->isMeasured(place->segment)) << "what comes into sight is laid out before it shows";
  const SharedSegmentRenderer* anchored = view->madeRenderers().at(0);
  for (SharedSegmentRenderer* r : view->madeRenderers())
    if (r->geometry().contains(QPoint(1, view->segmentRect(place->segment).top()))) anchored = r;
  const int at = shownAt(anchored);
  int turns = 0;
  while (!view->isLaidOut()) {
    QApplication::processEvents();
    ASSERT_EQ(shownAt(anchored), at) << "after " << turns << " turns";
    ASSERT_TRUE(++turns < 100'000);
  }
  EXPECT_GT(turns, 1) << "the rest came in slices";
  EXPECT_GT(bar->maximum(), roughMaximum) << "the extent grew as estimates were corrected";
  EXPECT_EQ(view->placeAtTop()->segment, place->segment);

  // A narrower window wraps the text again; the place stays in sight.
  area->resize(360, 860);
  ASSERT_TRUE(waitUntil([&] { return view->measuredWidth() < width && view->isLaidOut(); }, "the new width"));
  EXPECT_EQ(view->placeAtTop()->segment, place->segment);
}

TEST_F(ArticleSegmentsViewTest, AColumnOutsideAScrollAreaIsLaidOutWhole) {
  ArticleSegmentsView::Inputs inputs;
  inputs.segments = paragraphs(30);
  QWidget window;
  auto* layout = new QVBoxLayout(&window);
  auto* view = new ArticleSegmentsView(inputs);
  layout->addWidget(view);
  window.resize(480, 600);
  window.show();
  EXPECT_TRUE(view->isLaidOut());
  EXPECT_EQ(view->madeRenderers().size(), 30);
  EXPECT_FALSE(view->placeAtTop());
}

}  // namespace
}  // namespace maralen::testing
