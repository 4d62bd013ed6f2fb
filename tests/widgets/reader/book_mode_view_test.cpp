#include "widgets/reader/book_mode_view.h"

#include "controllers/book_pagination.h"
#include "storage/prefs_store.h"
#include "widgets/reader/reader_views_fixture.h"
#include "widgets/tote_text.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QScrollArea>
#include <QVBoxLayout>

namespace maralen::testing {
namespace {

class BookModeViewTest : public ReaderViewsTest {
 protected:
  std::unique_ptr<BookModeView> makeView(BookPagination& pagination, const QList<Segment>& segments) {
    BookModeView::Inputs inputs;
    inputs.pagination = &pagination;
    inputs.settings = settings;
    inputs.bookId = QStringLiteral("b1");
    inputs.bookTitle = QStringLiteral("Абай жолы");
    inputs.outerSurface = QColor(0xEEE8DD);
    inputs.paper = QColor::fromRgba(settings->backgroundColor());
    inputs.pageShadow = QColor(0, 0, 0, 41);
    inputs.buildSegment = segmentViews(segments);
    inputs.onTap = [this] { ++taps; };
    inputs.onPageChanged = [this](qint64 page) { changes.push_back(page); };
    return std::make_unique<BookModeView>(std::move(inputs));
  }
  PlainPageTurnView* plain(BookModeView& view) { return qobject_cast<PlainPageTurnView*>(view.turnView()->widget()); }

  int taps = 0;
  std::vector<qint64> changes;
};

TEST_F(BookModeViewTest, PagesShowTheRunningHeadTheFolioAndStoreTheirCount) {
  const QList<Segment> segments = book(120, 100);
  BookPagination pagination;
  pagination.setSegments(segments);
  pagination.positionLoaded(2, std::nullopt);
  auto view = makeView(pagination, segments);
  std::vector<qint64> counts;
  QObject::connect(view.get(), &BookModeView::paginated, [&](qint64 n) { counts.push_back(n); });
  // Nothing is cut before the view has a size.
  EXPECT_EQ(pagination.pageCount(), 0);
  view->resize(1000, 800);
  view->show();
  ASSERT_EQ(pagination.lastPaginationHeight(), 800);
  ASSERT_EQ(pagination.lastPaginationWidth(), 1000);
  const qint64 pages = pagination.pageCount();
  ASSERT_GT(pages, 3);
  EXPECT_EQ(counts, std::vector<qint64>({pages}));
  // The restored page is shown and has made its segment views at once; the
  // two beside it make theirs on the next turn of the event loop.
  PlainPageTurnView* turn = plain(*view);
  ASSERT_NE(turn, nullptr);
  EXPECT_EQ(turn->currentIndex(), 2);
  BookPageView* third = view->pageView(2);
  ASSERT_NE(third, nullptr);
  EXPECT_TRUE(third->isBuilt());
  EXPECT_FALSE(view->pageView(1)->isBuilt());
  EXPECT_FALSE(view->pageView(3)->isBuilt());
  ASSERT_TRUE(waitUntil([&] { return PrefsStore(store).getInt(QStringLiteral("total_pages_b1")) == pages; },
                        "the page count stored"));
  ASSERT_TRUE(waitUntil([&] { return view->pageView(1)->isBuilt() && view->pageView(3)->isBuilt(); },
                        "the pages beside the shown one made"));
  EXPECT_FALSE(view->pageView(4)->isBuilt());
  EXPECT_EQ(third->folio()->text(), QStringLiteral("3 / %1").arg(pages));
  EXPECT_EQ(BookPageView::folioText(3, 12), QStringLiteral("3 / 12"));
  EXPECT_EQ(third->runningHead()->text(), QStringLiteral("Абай жолы"));
  EXPECT_EQ(third->segmentViews().size(), pagination.pages().at(2).size());
  // The head sits above the body, the folio below it, inside the frame.
  const QRect head = third->runningHead()->geometry();
  const QRect body = third->body()->geometry();
  const QRect folio = third->folio()->geometry();
  EXPECT_LT(head.bottom(), body.top());
  EXPECT_LT(body.bottom(), folio.top());
  EXPECT_EQ(head.left(), 36) << "the spine side keeps 36";
  EXPECT_EQ(third->width() - head.right() - 1, 30) << "the free side keeps 30";
  EXPECT_LE(view->frame()->outerBlockRect().width(), BookFrame::kMaxWidth - 2 * BookFrame::kMarginX);

  // A turn the view makes is taken by the pagination and reported.
  QKeyEvent next(QEvent::KeyPress, Qt::Key_Right, Qt::NoModifier);
  QApplication::sendEvent(turn, &next);
  EXPECT_EQ(pagination.currentPageIndex(), 3);
  EXPECT_EQ(changes, std::vector<qint64>({3}));
  EXPECT_TRUE(view->pageView(4)->isBuilt());
  // A tap in the middle goes to the reader.
  const QPointF middle(turn->width() / 2.0, turn->height() / 2.0);
  QMouseEvent press(QEvent::MouseButtonPress, middle, turn->mapToGlobal(middle), Qt::LeftButton, Qt::LeftButton,
                    Qt::NoModifier);
  QMouseEvent release(QEvent::MouseButtonRelease, middle, turn->mapToGlobal(middle), Qt::LeftButton, Qt::NoButton,
                      Qt::NoModifier);
  QApplication::sendEvent(turn, &press);
  QApplication::sendEvent(turn, &release);
  EXPECT_EQ(taps, 1);
  EXPECT_EQ(pagination.currentPageIndex(), 3);

  // 20 px more keeps the very page views; 24 repaginates around the place.
  BookPageView* before = view->pageView(3);
  view->resize(1020, 820);
  EXPECT_EQ(view->pageView(3), before);
  EXPECT_EQ(counts.size(), 1u);
  const qint64 anchor = *pagination.firstSegmentOfCurrentPage();
  view->resize(1000, 560);
  EXPECT_EQ(counts.size(), 2u);
  EXPECT_GT(pagination.pageCount(), pages);
  EXPECT_TRUE(pagination.pages().at(pagination.currentPageIndex()).contains(anchor));
  EXPECT_EQ(plain(*view)->currentIndex(), pagination.currentPageIndex());
  ASSERT_TRUE(
      waitUntil([&] { return PrefsStore(store).getInt(QStringLiteral("total_pages_b1")) == pagination.pageCount(); },
                "the new page count stored"));

  // A jump from outside is shown without being reported back.
  ASSERT_TRUE(pagination.navigateToSegment(0).has_value());
  view->refresh();
  EXPECT_EQ(plain(*view)->currentIndex(), 0);
  EXPECT_EQ(changes.size(), 1u);
}

TEST_F(BookModeViewTest, PagesTurnedAwayFromLetTheirViewsGoAndAreMadeAgainOnTheWayBack) {
  const QList<Segment> segments = book(400, 100);
  BookPagination pagination;
  pagination.setSegments(segments);
  pagination.positionLoaded(0, std::nullopt);
  auto view = makeView(pagination, segments);
  view->resize(1000, 800);
  view->show();
  const int pages = int(pagination.pageCount());
  ASSERT_GT(pages, 30);
  PlainPageTurnView* turn = plain(*view);
  ASSERT_NE(turn, nullptr);
  const auto builtPages = [&] {
    QList<int> built;
    for (int i = 0; i < view->pageViewCount(); ++i)
      if (view->pageView(i)->isBuilt()) built << i;
    return built;
  };
  const auto press = [&](int key) {
    QKeyEvent event(QEvent::KeyPress, key, Qt::NoModifier);
    QApplication::sendEvent(turn, &event);
  };
  QList<QPointer<QWidget>> firstPageViews;
  for (QWidget* segment : view->pageView(0)->segmentViews()) firstPageViews << segment;
  ASSERT_FALSE(firstPageViews.isEmpty());

  // Twenty pages on, only the pages within two of the one shown hold views;
  // those of the first page are gone.
  for (int i = 0; i < 20; ++i) press(Qt::Key_Right);
  ASSERT_EQ(pagination.currentPageIndex(), 20);
  const QList<int> built = builtPages();
  for (const int page : built) EXPECT_LE(std::abs(page - 20), BookModeView::kBuiltAround) << page;
  for (const int page : {19, 20, 21}) EXPECT_TRUE(built.contains(page)) << page;
  EXPECT_FALSE(view->pageView(0)->isBuilt());
  EXPECT_TRUE(view->pageView(0)->segmentViews().isEmpty());
  EXPECT_EQ(view->pageView(0)->runningHead(), nullptr);
  for (const QPointer<QWidget>& segment : firstPageViews) EXPECT_TRUE(segment.isNull());
  EXPECT_TRUE(view->pageView(0)->children().isEmpty());

  // Once and back keeps the page behind made; a jump to the start makes the
  // first page again, whole, and lets the far pages go.
  QWidget* behind = view->pageView(19)->segmentViews().value(0);
  press(Qt::Key_Right);
  press(Qt::Key_Left);
  EXPECT_EQ(view->pageView(19)->segmentViews().value(0), behind);
  ASSERT_TRUE(pagination.navigateToSegment(0).has_value());
  view->refresh();
  EXPECT_EQ(turn->currentIndex(), 0);
  BookPageView* first = view->pageView(0);
  ASSERT_TRUE(first->isBuilt());
  EXPECT_EQ(first->segmentViews().size(), pagination.pages().at(0).size());
  EXPECT_EQ(first->folio()->text(), QStringLiteral("1 / %1").arg(pages));
  for (const int page : builtPages()) EXPECT_LE(page, BookModeView::kBuiltAround) << page;
}

TEST_F(BookModeViewTest, ToteTurnsRightToLeftWithTheSpineOnTheRight) {
  setLook(true, true);
  const QList<Segment> segments = book(40, 100);
  BookPagination pagination;
  pagination.setSegments(segments);
  pagination.positionLoaded(std::nullopt, std::nullopt);
  auto view = makeView(pagination, segments);
  view->resize(900, 700);
  view->show();
  ASSERT_GT(pagination.pageCount(), 2);
  EXPECT_TRUE(view->frame()->rightToLeft());
  BookPageView* first = view->pageView(0);
  ASSERT_TRUE(first->isBuilt());
  EXPECT_TRUE(first->look().rightToLeft);
  EXPECT_TRUE(first->look().dark);
  EXPECT_EQ(first->folio()->text(), QStringLiteral("1 / %1").arg(pagination.pageCount()));
  // The folio reads left to right in a right-to-left book too: page 1 of N,
  // not N of 1.
  EXPECT_EQ(first->folio()->shownDirection(), Qt::LeftToRight);
  EXPECT_TRUE(first->runningHead()->hasToteScript());
  EXPECT_EQ(first->runningHead()->shownDirection(), Qt::RightToLeft);
  // The left arrow is forward in a right-to-left book.
  QKeyEvent left(QEvent::KeyPress, Qt::Key_Left, Qt::NoModifier);
  QApplication::sendEvent(plain(*view), &left);
  EXPECT_EQ(pagination.currentPageIndex(), 1);
  // So is a tap in the left zone.
  PlainPageTurnView* turn = plain(*view);
  const QPointF nearLeft(turn->width() * 0.1, turn->height() / 2.0);
  QMouseEvent press(QEvent::MouseButtonPress, nearLeft, turn->mapToGlobal(nearLeft), Qt::LeftButton, Qt::LeftButton,
                    Qt::NoModifier);
  QMouseEvent release(QEvent::MouseButtonRelease, nearLeft, turn->mapToGlobal(nearLeft), Qt::LeftButton, Qt::NoButton,
                      Qt::NoModifier);
  QApplication::sendEvent(turn, &press);
  QApplication::sendEvent(turn, &release);
  EXPECT_EQ(pagination.currentPageIndex(), 2);
  EXPECT_EQ(changes, std::vector<qint64>({1, 2}));
  // The spine side (right) keeps 36.
  const QRect head = view->pageView(2)->runningHead()->geometry();
  EXPECT_EQ(view->pageView(2)->width() - head.right() - 1, 36);
  EXPECT_EQ(head.left(), 30);
}

TEST_F(BookModeViewTest, AnEmptyBookShowsNothingAndAPlugInTurnViewGetsTheInputs) {
  BookPagination pagination;
  pagination.positionLoaded(4, std::nullopt);
  std::vector<PageTurnInputs> seen;
  struct Recording final : PageTurnSeam {
    Recording(std::vector<PageTurnInputs>* log, QWidget* parent) : log_(log), widget_(new QWidget(parent)) {}
    QWidget* widget() const override { return widget_; }
    void setInputs(PageTurnInputs inputs) override {
      for (QWidget* page : inputs.pages) page->setParent(widget_);
      log_->push_back(std::move(inputs));
    }
    int currentIndex() const override { return log_->empty() ? 0 : log_->back().initialIndex; }
    std::vector<PageTurnInputs>* log_;
    QWidget* widget_;
  };
  BookModeView::Inputs inputs;
  inputs.pagination = &pagination;
  inputs.settings = settings;
  inputs.bookId = QStringLiteral("b2");
  inputs.paper = Qt::white;
  inputs.pageShadow = QColor(0, 0, 0, 41);
  inputs.turnFactory = [&](PageTurnInputs first, QWidget* parent) -> std::unique_ptr<PageTurnSeam> {
    auto seam = std::make_unique<Recording>(&seen, parent);
    seam->setInputs(std::move(first));
    return seam;
  };
  BookModeView view(std::move(inputs));
  view.resize(800, 600);
  view.show();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_TRUE(seen[0].pages.empty());
  EXPECT_FALSE(view.frame()->isVisible());
  EXPECT_FALSE(pagination.bookPageRestored());
  EXPECT_EQ(PrefsStore(store).getInt(QStringLiteral("total_pages_b2")), std::nullopt);

  // Segments arrive: the pending page is restored and handed over.
  const QList<Segment> segments = book(60, 100);
  pagination.setSegments(segments);
  view.refresh();
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(int(seen[1].pages.size()), pagination.pageCount());
  EXPECT_EQ(seen[1].initialIndex, 4);
  EXPECT_TRUE(pagination.bookPageRestored());
  EXPECT_FALSE(seen[1].rightToLeft);
  EXPECT_EQ(seen[1].soundEnabled, settings->navigationSoundEnabled());
  EXPECT_TRUE(view.frame()->isVisible());
  // A turn the plug-in reports is taken; one beyond the pages is not.
  seen[1].onPageChanged(5);
  seen[1].onPageChanged(-1);
  seen[1].onPageChanged(1000);
  EXPECT_EQ(pagination.currentPageIndex(), 5);
}

TEST(BookFrameColors, BlendThePaperTowardsTheFrameTones) {
  const QColor paper(Qt::white);
  const BookFrameColors light = BookFrameColors::forPaper(paper, false);
  EXPECT_EQ(light.outerBlock, blendTowards(paper, QColor(0x1F1B16), 0.14));
  EXPECT_EQ(light.innerBlock, blendTowards(paper, QColor(0x1F1B16), 0.07));
  EXPECT_EQ(light.innerLines, blendTowards(paper, QColor(0x1F1B16), 0.22));
  EXPECT_NEAR(light.outerBorder.alphaF(), 0.45, 0.01);
  EXPECT_NEAR(light.spineShadow[0].alphaF(), 0.16, 0.01);
  EXPECT_EQ(light.spineShadow[2].red(), 255);
  EXPECT_NEAR(light.edgeShade.alphaF(), 0.07, 0.01);

  const QColor night(0x111827);
  const BookFrameColors dark = BookFrameColors::forPaper(night, true);
  EXPECT_EQ(dark.outerBlock, blendTowards(night, QColor(0x1E293B), 0.55));
  EXPECT_EQ(dark.innerBlock, blendTowards(night, QColor(0x334155), 0.34));
  EXPECT_EQ(dark.innerLines, QColor(0x090D16));
  EXPECT_EQ(dark.outerBorder.rgb(), QColor(0x1E293B).rgb());
  EXPECT_NEAR(dark.outerBorder.alphaF(), 0.75, 0.01);
  EXPECT_NEAR(dark.spineShadow[0].alphaF(), 0.38, 0.01);
  EXPECT_NEAR(dark.edgeShade.alphaF(), 0.22, 0.01);

  // Halfway from black to white.
  const QColor mid = blendTowards(Qt::black, Qt::white, 0.5);
  EXPECT_NEAR(mid.redF(), 0.5, 0.01);
  EXPECT_EQ(blendTowards(paper, Qt::black, 0), paper);
}

}  // namespace
}  // namespace maralen::testing
