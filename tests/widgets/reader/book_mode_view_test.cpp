#include "widgets/reader/book_mode_view.h"

#include "controllers/book_pagination.h"
#include "platform/reduced_motion.h"
#include "storage/prefs_store.h"
#include "support/recording_media_player.h"
#include "widgets/reader/book_page_turn_view.h"
#include "widgets/reader/reader_views_fixture.h"
#include "widgets/tote_text.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollArea>
#include <QVBoxLayout>

#include <algorithm>
#include <optional>

namespace maralen::testing {
namespace {

class BookModeViewTest : public ReaderViewsTest {
 protected:
  std::unique_ptr<BookModeView> makeView(BookPagination& pagination, const QList<Segment>& segments,
                                         PageTurnFactory turnFactory = {}) {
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
    inputs.turnFactory = std::move(turnFactory);
    return std::make_unique<BookModeView>(std::move(inputs));
  }
  PlainPageTurnView* plain(BookModeView& view) { return qobject_cast<PlainPageTurnView*>(view.turnView()->widget()); }
  static bool built(const BookModeView& view, int index) {
    const BookPageView* page = view.pageView(index);
    return page && page->isBuilt();
  }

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
  // The restored page is shown and has made its segment views at once, and
  // it is the only page view there is; the two beside it are made on the
  // next turn of the event loop.
  PlainPageTurnView* turn = plain(*view);
  ASSERT_NE(turn, nullptr);
  EXPECT_EQ(turn->currentIndex(), 2);
  BookPageView* third = view->pageView(2);
  ASSERT_NE(third, nullptr);
  EXPECT_TRUE(third->isBuilt());
  EXPECT_EQ(view->pageViewCount(), 1);
  EXPECT_EQ(view->findChildren<BookPageView*>().size(), 1);
  EXPECT_EQ(view->pageCount(), pages);
  EXPECT_FALSE(built(*view, 1));
  EXPECT_FALSE(built(*view, 3));
  ASSERT_TRUE(waitUntil([&] { return PrefsStore(store).getInt(QStringLiteral("total_pages_b1")) == pages; },
                        "the page count stored"));
  ASSERT_TRUE(waitUntil([&] { return built(*view, 1) && built(*view, 3); }, "the pages beside the shown one made"));
  EXPECT_EQ(view->pageView(4), nullptr);
  EXPECT_EQ(view->pageViewCount(), 3);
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
  // The page beyond is made in a turn of its own, before the next turn.
  EXPECT_FALSE(built(*view, 4));
  ASSERT_TRUE(waitUntil([&] { return built(*view, 4); }, "the page beyond made"));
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
    for (int i = 0; i < view->pageCount(); ++i)
      if (BookModeViewTest::built(*view, i)) built << i;
    return built;
  };
  const auto press = [&](int key) {
    QKeyEvent event(QEvent::KeyPress, key, Qt::NoModifier);
    QApplication::sendEvent(turn, &event);
  };
  QList<QPointer<QWidget>> firstPageViews;
  for (QWidget* segment : view->pageView(0)->segmentViews()) firstPageViews << segment;
  ASSERT_FALSE(firstPageViews.isEmpty());

  // Twenty pages on, only the pages within two of the one shown have views;
  // the first page's view and its segment views are gone.
  QPointer<BookPageView> firstPage = view->pageView(0);
  for (int i = 0; i < 20; ++i) press(Qt::Key_Right);
  ASSERT_EQ(pagination.currentPageIndex(), 20);
  ASSERT_TRUE(waitUntil([&] { return built(*view, 19) && built(*view, 21) && firstPage.isNull(); },
                        "the pages beside made and the first one gone"));
  const QList<int> built = builtPages();
  for (const int page : built) EXPECT_LE(std::abs(page - 20), BookModeView::kBuiltAround) << page;
  for (const int page : {19, 20, 21}) EXPECT_TRUE(built.contains(page)) << page;
  EXPECT_EQ(view->pageView(0), nullptr);
  EXPECT_TRUE(firstPage.isNull());
  for (const QPointer<QWidget>& segment : firstPageViews) EXPECT_TRUE(segment.isNull());
  EXPECT_LE(view->pageViewCount(), 2 * BookModeView::kBuiltAround + 1);
  EXPECT_EQ(view->findChildren<BookPageView*>().size(), view->pageViewCount());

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
  ASSERT_NE(first, nullptr);
  ASSERT_TRUE(first->isBuilt());
  EXPECT_EQ(first->segmentViews().size(), pagination.pages().at(0).size());
  EXPECT_EQ(first->folio()->text(), QStringLiteral("1 / %1").arg(pages));
  for (const int page : builtPages()) EXPECT_LE(page, BookModeView::kBuiltAround) << page;
}

TEST_F(BookModeViewTest, ASettingsChangeMakesOnlyThePageShownAgainAtOnceOnThePageOfTheSegmentRead) {
  // A size the reader chose: the tote script then keeps it.
  runTask(settings->setFontSize(22));
  const QList<Segment> segments = book(600, 100);
  BookPagination pagination;
  pagination.setSegments(segments);
  pagination.positionLoaded(20, std::nullopt);
  auto view = makeView(pagination, segments);
  view->resize(1000, 800);
  view->show();
  ASSERT_TRUE(waitUntil([&] { return built(*view, 19) && built(*view, 21); }, "the pages beside the shown one"));

  // What book mode holds when the change reaches the views after it.
  struct AtOnce {
    int current = -1;
    int turnIndex = -1;
    int views = -1;
    bool holdsAnchor = false;
    QPointer<BookPageView> shown;
  };
  std::optional<AtOnce> atOnce;
  qint64 anchor = -1;
  const auto look = [&] {
    if (atOnce) return;
    AtOnce now;
    now.current = int(pagination.currentPageIndex());
    now.turnIndex = plain(*view)->currentIndex();
    now.views = view->pageViewCount();
    now.holdsAnchor = pagination.pages().value(now.current).contains(anchor);
    now.shown = view->pageView(now.current);
    atOnce = now;
  };
  QObject::connect(settings, &SettingsController::scriptChanged, view.get(), look);
  QObject::connect(settings, &SettingsController::readingLookChanged, view.get(), look);

  const struct {
    const char* what;
    std::function<QCoro::Task<void>()> change;
  } cases[] = {
      {"a larger type", [&] { return settings->setFontSize(30); }},
      {"a taller line", [&] { return settings->setLineHeight(2.4); }},
      {"the tote script", [&] { return settings->setUseToteScript(true); }},
      {"dark mode", [&] { return settings->setDarkMode(true); }},
      {"a smaller type", [&] { return settings->setFontSize(18); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    anchor = *pagination.firstSegmentOfCurrentPage();
    std::vector<QPointer<BookPageView>> before;
    for (BookPageView* page : view->findChildren<BookPageView*>()) before.emplace_back(page);
    ASSERT_GE(before.size(), 3u);
    atOnce.reset();
    runTask(c.change());
    ASSERT_TRUE(atOnce.has_value());
    // At once: the page that holds the segment read is shown, and it is the
    // only page view made anew.
    EXPECT_TRUE(atOnce->holdsAnchor);
    EXPECT_EQ(atOnce->turnIndex, atOnce->current);
    EXPECT_EQ(atOnce->views, 1);
    ASSERT_FALSE(atOnce->shown.isNull());
    EXPECT_TRUE(atOnce->shown->isBuilt());
    EXPECT_EQ(pagination.lastPaginationFontSize(), settings->fontSize());
    EXPECT_EQ(pagination.lastPaginationLineHeight(), settings->lineHeight());
    // Then the old views go and the two beside the page are made, no more.
    const int current = atOnce->current;
    ASSERT_TRUE(waitUntil(
        [&] {
          return built(*view, current - 1) && built(*view, current + 1) &&
                 std::all_of(before.begin(), before.end(), [](const auto& page) { return page.isNull(); });
        },
        "the old page views gone and the new neighbours made"));
    EXPECT_EQ(view->pageViewCount(), 3);
    EXPECT_EQ(view->findChildren<BookPageView*>().size(), 3);
    BookPageView* shown = view->pageView(current);
    ASSERT_EQ(shown, atOnce->shown.data());
    EXPECT_TRUE(shown->isVisible());
    EXPECT_EQ(shown->look().rightToLeft, settings->useToteScript());
    EXPECT_EQ(shown->look().dark, settings->isDarkMode());
    EXPECT_EQ(shown->folio()->text(), BookPageView::folioText(current + 1, int(pagination.pageCount())));
    EXPECT_EQ(view->pageCount(), pagination.pageCount());
  }
}

// The curling view behind the seam, as the reader uses it, with a player
// that only records.
class CurlSeam final : public PageTurnSeam {
 public:
  CurlSeam(PageTurnInputs in, QWidget* parent) : view_(new BookPageTurnView(convert(std::move(in)), parent)) {}
  QWidget* widget() const override { return view_; }
  void setInputs(PageTurnInputs in) override { view_->setInputs(convert(std::move(in))); }
  int currentIndex() const override { return view_->currentIndex(); }
  void turn(bool forward) override { view_->turnByKey(forward); }
  BookPageTurnView* view() const { return view_; }

 private:
  static BookPageTurnView::Inputs convert(PageTurnInputs in) {
    BookPageTurnView::Inputs out = BookPageTurnView::fromSeam(std::move(in));
    out.soundPlayerFactory = [](const MediaPlayerOptions&) { return std::make_unique<RecordingMediaPlayer>(); };
    return out;
  }
  BookPageTurnView* view_;
};

// Counts the paint events a widget gets.
class PaintCount final : public QObject {
 public:
  explicit PaintCount(QWidget* widget) { widget->installEventFilter(this); }
  int paints = 0;

 protected:
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::Paint) ++paints;
    return false;
  }
};

TEST_F(BookModeViewTest, AfterATurnThePagesBesideAreMadeAndCapturedBeforeTheNextTurn) {
  ReducedMotion::setForTests(false);
  const QList<Segment> segments = book(300, 100);
  BookPagination pagination;
  pagination.setSegments(segments);
  pagination.positionLoaded(10, std::nullopt);
  CurlSeam* seam = nullptr;
  auto view = makeView(pagination, segments, [&](PageTurnInputs in, QWidget* parent) {
    auto made = std::make_unique<CurlSeam>(std::move(in), parent);
    seam = made.get();
    return made;
  });
  view->resize(1000, 800);
  view->show();
  ASSERT_NE(seam, nullptr);
  BookPageTurnView* curl = seam->view();
  // Once idle, both pages a turn could capture are made and captured.
  ASSERT_TRUE(waitUntil([&] { return curl->hasPreparedCapture(9) && curl->hasPreparedCapture(11); },
                        "the pages beside captured"));
  EXPECT_TRUE(built(*view, 9));
  EXPECT_TRUE(built(*view, 11));

  const struct {
    bool forward;
    int lands;
  } turns[] = {{true, 11}, {true, 12}, {false, 11}, {false, 10}, {false, 9}};
  for (const auto& t : turns) {
    SCOPED_TRACE(t.lands);
    const int from = curl->currentIndex();
    const int next = from + (t.forward ? 1 : -1);
    // The turn draws the page it uncovers from the picture taken ahead:
    // the page is not drawn again when the turn starts.
    ASSERT_NE(view->pageView(next), nullptr);
    PaintCount uncovered(view->pageView(next));
    seam->turn(t.forward);
    ASSERT_TRUE(curl->isTurning());
    EXPECT_EQ(uncovered.paints, 0);
    for (int ms = 0; ms <= 600; ms += 16) {
      clock->advance(16);
      QApplication::processEvents();
    }
    ASSERT_FALSE(curl->isAnimating());
    EXPECT_EQ(pagination.currentPageIndex(), t.lands);
    ASSERT_TRUE(waitUntil(
        [&] {
          return built(*view, t.lands - 1) && built(*view, t.lands + 1) && curl->hasPreparedCapture(t.lands - 1) &&
                 curl->hasPreparedCapture(t.lands + 1);
        },
        "the pages beside the new one made and captured"));
  }
  // A new look makes the pages again: those beside are captured anew (a
  // capture of a page view that has gone does not count).
  runTask(settings->setDarkMode(true));
  ASSERT_TRUE(waitUntil([&] { return curl->hasPreparedCapture(8) && curl->hasPreparedCapture(10); },
                        "the new pages beside captured"));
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
  ASSERT_NE(first, nullptr);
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
    void setInputs(PageTurnInputs inputs) override { log_->push_back(std::move(inputs)); }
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
  EXPECT_EQ(seen[0].pageCount, 0);
  EXPECT_EQ(seen[0].page(0), nullptr);
  EXPECT_FALSE(view.frame()->isVisible());
  EXPECT_FALSE(pagination.bookPageRestored());
  EXPECT_EQ(PrefsStore(store).getInt(QStringLiteral("total_pages_b2")), std::nullopt);

  // Segments arrive: the pending page is restored and handed over.
  const QList<Segment> segments = book(60, 100);
  pagination.setSegments(segments);
  view.refresh();
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[1].pageCount, pagination.pageCount());
  EXPECT_EQ(seen[1].initialIndex, 4);
  // The pages come when asked for, once each, as the turn view's children;
  // none outside the book.
  auto* fifth = qobject_cast<BookPageView*>(seen[1].page(4));
  ASSERT_NE(fifth, nullptr);
  EXPECT_EQ(seen[1].page(4), fifth);
  EXPECT_EQ(fifth->pageNumber(), 5);
  EXPECT_EQ(fifth->positions(), pagination.pages().at(4));
  EXPECT_EQ(fifth->parentWidget(), view.turnView()->widget());
  EXPECT_FALSE(fifth->isVisible());
  EXPECT_EQ(seen[1].page(-1), nullptr);
  EXPECT_EQ(seen[1].page(int(pagination.pageCount())), nullptr);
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

// A page that paints all of itself in one colour.
class SolidPage final : public QWidget {
 public:
  explicit SolidPage(QColor c) : color(c) { setAttribute(Qt::WA_OpaquePaintEvent); }
  const QColor color;

 protected:
  void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), color); }
};

// The frame's blocks and shadows are drawn from a picture of the part they
// cover only: at any width the frame shows the same pixels around its block
// as a frame so narrow that its picture is the whole widget, in either
// theme and direction.
TEST(BookFrameLook, TheBlockAndItsShadowsLookTheSameWhereverTheBlockSits) {
  constexpr int kNarrow = 850;
  constexpr int kWide = 1450;
  constexpr int kHeight = 600;
  const struct {
    bool dark;
    bool rightToLeft;
  } cases[] = {{false, false}, {true, false}, {false, true}, {true, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << (c.dark ? "dark " : "light ") << (c.rightToLeft ? "rtl" : "ltr"));
    const QColor paper = c.dark ? QColor(0x1E293B) : QColor(0xFBF7EF);
    const QColor shadow(0, 0, 0, c.dark ? 133 : 41);
    maralen::BookFrame narrow(nullptr, paper, shadow, c.dark, c.rightToLeft);
    maralen::BookFrame wide(nullptr, paper, shadow, c.dark, c.rightToLeft);
    narrow.resize(kNarrow, kHeight);
    wide.resize(kWide, kHeight);
    const QImage near = narrow.grab().toImage().convertToFormat(QImage::Format_ARGB32);
    const QImage far = wide.grab().toImage().convertToFormat(QImage::Format_ARGB32);
    // The blocks sit in the middle: 300 px further in the wide frame.
    const int shift = (kWide - kNarrow) / 2;
    ASSERT_EQ(wide.outerBlockRect().left() - narrow.outerBlockRect().left(), shift);
    EXPECT_EQ(far.copy(shift, 0, kNarrow, kHeight), near);
    // Around them, nothing but the ground, with a shadow reaching out.
    const QColor ground = far.pixelColor(2, 2);
    for (const int x : {0, shift / 2, kWide - 1}) EXPECT_EQ(far.pixelColor(x, kHeight / 2), ground) << x;
    EXPECT_NE(far.pixelColor(shift + kNarrow / 2, kHeight - 10), ground);

    // With an opaque page in it, the frame shows the same around the page,
    // and in the page's rounded corners (the page itself, under the
    // spine's shadow, is left out of the comparison).
    auto* content = new SolidPage(QColor(0x336699));
    wide.setContent(content);
    const auto withoutPage = [&](QImage image) {
      QPainter painter(&image);
      painter.setClipRegion(content->mask().translated(content->pos()));
      painter.fillRect(content->geometry(), Qt::magenta);
      return image;
    };
    const QImage paged = wide.grab().toImage().convertToFormat(QImage::Format_ARGB32);
    EXPECT_EQ(paged.pixelColor(content->geometry().center()).rgb(), content->color.rgb());
    EXPECT_EQ(withoutPage(paged), withoutPage(far));
  }
}
