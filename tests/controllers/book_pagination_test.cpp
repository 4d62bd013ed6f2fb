#include "controllers/book_pagination.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <utility>

namespace maralen {
namespace {

using Kind = BookPagination::Kind;
using Pages = BookPagination::Pages;

Segment textSegment(int length, const QString& type = QStringLiteral("paragraph")) {
  Segment segment;
  segment.type = type;
  segment.text = QString(length, QLatin1Char('a'));
  return segment;
}

QList<Segment> uniformBook(int count, int length) {
  QList<Segment> segments;
  for (int i = 0; i < count; ++i) segments.append(textSegment(length));
  return segments;
}

qint64 pageHolding(const Pages& pages, qint64 position) {
  for (qsizetype i = 0; i < pages.size(); ++i)
    if (pages.at(i).contains(position)) return i;
  return -1;
}

// Every position once, contiguous and in order, no empty page.
void expectCovers(const Pages& pages, qint64 count) {
  qint64 next = 0;
  for (const QList<qint64>& page : pages) {
    ASSERT_FALSE(page.isEmpty());
    for (const qint64 position : page) EXPECT_EQ(position, next++);
  }
  EXPECT_EQ(next, count);
}

TEST(BookPagination, TheBudgetFollowsTheAreaAndTheReadingSettings) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const struct {
    double height, width, fontSize, lineHeight;
    qint64 budget;
  } cases[] = {
      // 720 wide, 32.4 a line, 34 px lines, 20 lines.
      {800, 1000, 20, 1.7, 648},
      // 24 a line at least, 14 lines: 336 is raised to 380.
      {600, 400, 20, 1.7, 380},
      // A line height below 1.1 counts as 1.1: 22 px lines, 32 of them.
      {800, 1000, 20, 1.0, 1037},
      // A font below 10 counts as 10 for the line, the line pixels have
      // their own floor of 18: 64.8 a line, 39 lines.
      {800, 1000, 5, 1.7, 2527},
      // At least 8 lines: 7 fit in 280 px of 40 px lines.
      {100, 1000, 10, 4, 518},
      // The text is at most 720 wide.
      {800, 5000, 20, 1.7, 648},
      // Sizes that are not numbers fall to the floors.
      {nan, nan, 20, 1.7, 380},
  };
  for (const auto& c : cases)
    EXPECT_EQ(BookPagination::pageBudget(c.height, c.width, c.fontSize, c.lineHeight), c.budget)
        << c.height << " x " << c.width << " at " << c.fontSize << " / " << c.lineHeight;
}

TEST(BookPagination, SegmentsWeighByTypeLevelAndVisibleText) {
  const auto heading = [] {
    Segment s = textSegment(10);
    s.level = 1;
    return s;
  };
  const auto empty = [](const char* type) {
    Segment s;
    s.type = QString::fromLatin1(type);
    return s;
  };
  const struct {
    Segment segment;
    qint64 weight;
  } cases[] = {
      {empty("image"), 454},
      {empty("Full_IMAGE"), 454},
      {empty("FIGURE"), 454},
      {empty("table"), 389},
      {textSegment(10, "heading"), 127},
      {heading(), 127},
      {textSegment(40), 40},
      // No other type is recognised: these weigh by their text.
      {empty("IMG"), 1},
      {empty("video"), 1},
      {empty("divider"), 1},
      {textSegment(5, "book_card"), 5},
  };
  for (const auto& c : cases)
    EXPECT_EQ(BookPagination::weight(BookPagination::measure(c.segment), 648), c.weight)
        << c.segment.type.toStdString();
}

TEST(BookPagination, MeasuresTakenAheadPaginateAsTheSegmentsThemselves) {
  QList<Segment> segments;
  for (const auto& [length, type] : std::initializer_list<std::pair<int, const char*>>{{40, "paragraph"},
                                                                                       {0, "image"},
                                                                                       {12, "heading [!SUBHEADING]"},
                                                                                       {0, "table"},
                                                                                       {900, "paragraph"},
                                                                                       {3, "figure"},
                                                                                       {250, "paragraph"}})
    segments.append(textSegment(length, QString::fromLatin1(type)));
  const std::vector<BookPagination::Measure> ahead = BookPagination::measureAll(segments);
  ASSERT_EQ(qsizetype(ahead.size()), segments.size());
  for (qsizetype i = 0; i < segments.size(); ++i) {
    const BookPagination::Measure one = BookPagination::measure(segments.at(i));
    EXPECT_EQ(ahead[std::size_t(i)].kind, one.kind) << i;
    EXPECT_EQ(ahead[std::size_t(i)].length, one.length) << i;
  }
  BookPagination fromSegments;
  fromSegments.setSegments(segments);
  BookPagination fromMeasures;
  fromMeasures.setMeasures(ahead);
  EXPECT_EQ(fromMeasures.segmentCount(), segments.size());
  EXPECT_EQ(fromMeasures.paginate(300, 200, 16, 1.5), fromSegments.paginate(300, 200, 16, 1.5));
  EXPECT_GT(fromMeasures.paginate(300, 200, 16, 1.5).size(), 1);
}

TEST(BookPagination, PagesCloseBeforeTheSegmentThatWouldOverflow) {
  const BookPagination::Measure image{Kind::Image, 0};
  const BookPagination::Measure img{Kind::Text, 0};
  const auto text = [](qint64 n) { return BookPagination::Measure{Kind::Text, n}; };
  const struct {
    const char* name;
    std::vector<BookPagination::Measure> measures;
    Pages pages;
  } cases[] = {
      {"700 is over the budget", {text(300), text(300), text(100)}, {{0, 1}, {2}}},
      {"648 still fits", {text(300), text(300), text(48)}, {{0, 1, 2}}},
      {"an image after 300 characters", {text(300), image}, {{0}, {1}}},
      {"exactly 1.5 budgets stands alone", {text(100), text(972), text(100), text(100)}, {{0}, {1}, {2, 3}}},
      {"between one and 1.5 budgets stands alone", {text(100), text(700), text(100)}, {{0}, {1}, {2}}},
      {"a first oversize segment", {text(2000), text(10)}, {{0}, {1}}},
      {"an image tag without text weighs 1", {text(300), img, text(300)}, {{0, 1, 2}}},
      {"no segments", {}, {}},
  };
  for (const auto& c : cases) {
    const Pages pages = BookPagination::fillPages(c.measures, 648);
    EXPECT_EQ(pages, c.pages) << c.name;
    expectCovers(pages, qint64(c.measures.size()));
  }
}

TEST(BookPagination, SmallSizeChangesKeepThePagesAndLargerOnesKeepThePlace) {
  BookPagination model;
  model.setSegments(uniformBook(400, 100));
  model.positionLoaded(std::nullopt, std::nullopt);
  ASSERT_TRUE(model.ensurePagination(800, 1000, 20, 1.7));
  const Pages first = model.pages();
  expectCovers(first, 400);
  EXPECT_EQ(first.at(0), QList<qint64>({0, 1, 2, 3, 4, 5}));
  EXPECT_TRUE(model.bookPageRestored());
  ASSERT_EQ(model.navigateToSegment(250), 41);

  // Growing by 20 keeps the pages (and only compares).
  EXPECT_FALSE(model.ensurePagination(820, 1020, 20, 1.7));
  EXPECT_EQ(model.pages(), first);
  EXPECT_EQ(model.lastPaginationHeight(), 800);

  struct Change {
    const char* name;
    double height, width, fontSize, lineHeight;
  };
  const Change changes[] = {
      {"24 higher", 824, 1000, 20, 1.7},
      {"24 wider", 824, 1024, 20, 1.7},
      {"a larger font", 824, 1024, 26, 1.7},
      {"a taller line", 824, 1024, 26, 2.0},
      {"a height that is not a number", std::numeric_limits<double>::quiet_NaN(), 1024, 26, 2.0},
      {"back to the start", 800, 1000, 20, 1.7},
  };
  for (const Change& c : changes) {
    const qint64 anchor = *model.firstSegmentOfCurrentPage();
    EXPECT_TRUE(model.ensurePagination(c.height, c.width, c.fontSize, c.lineHeight)) << c.name;
    // The page now shown holds the first segment of the page shown before.
    EXPECT_EQ(pageHolding(model.pages(), anchor), model.currentPageIndex()) << c.name;
  }
  EXPECT_EQ(model.pages(), first);

  // A new segment count repaginates; the same count with other text does not.
  QList<Segment> grown = uniformBook(401, 100);
  model.setSegments(grown);
  EXPECT_TRUE(model.ensurePagination(800, 1000, 20, 1.7));
  grown[0] = textSegment(5000);
  model.setSegments(grown);
  EXPECT_FALSE(model.ensurePagination(800, 1000, 20, 1.7));
}

TEST(BookPagination, TheSavedFirstSegmentWinsOverTheSavedPage) {
  const struct {
    const char* name;
    std::optional<qint64> page;
    std::optional<qint64> segment;
    double fontSize;
    // -1: the page holding the saved segment.
    qint64 expected;
  } cases[] = {
      {"page 7 and segment 120 under a larger font", 7, 120, 30, -1},
      {"a page beyond the last without a segment", 10'000, std::nullopt, 20, 66},
      {"a segment on no page falls back to the clamped page", 3, 9'999, 20, 3},
      {"no saved position", std::nullopt, std::nullopt, 20, 0},
      {"negative values count as none", -4, -2, 20, 0},
  };
  for (const auto& c : cases) {
    BookPagination model;
    model.setSegments(uniformBook(400, 100));
    model.positionLoaded(c.page, c.segment);
    ASSERT_TRUE(model.ensurePagination(800, 1000, c.fontSize, 1.7)) << c.name;
    ASSERT_TRUE(model.bookPageRestored()) << c.name;
    const qint64 expected = c.expected >= 0 ? c.expected : pageHolding(model.pages(), *c.segment);
    EXPECT_EQ(model.currentPageIndex(), expected) << c.name;
    if (c.expected < 0) {
      EXPECT_NE(model.currentPageIndex(), *c.page) << c.name;
    }
  }
}

TEST(BookPagination, TheRestoreWaitsForThePositionAndForSegments) {
  BookPagination model;
  model.beginPositionLoad();
  // Switching to book mode with an empty book shows nothing, restores nothing.
  EXPECT_FALSE(model.ensurePagination(800, 1000, 20, 1.7) && model.pageCount() > 0);
  EXPECT_TRUE(model.pages().isEmpty());
  model.positionLoaded(2, std::nullopt);
  model.restoreBookPagePosition();
  EXPECT_FALSE(model.bookPageRestored());

  model.setSegments(uniformBook(60, 100));
  model.beginPositionLoad();
  EXPECT_TRUE(model.ensurePagination(800, 1000, 20, 1.7));
  // Pages, but the positions are not read yet.
  EXPECT_FALSE(model.bookPageRestored());
  model.positionLoaded(2, std::nullopt);
  // The next layout keeps the pages and applies the restore once.
  EXPECT_FALSE(model.ensurePagination(800, 1000, 20, 1.7));
  EXPECT_TRUE(model.bookPageRestored());
  EXPECT_EQ(model.currentPageIndex(), 2);
  ASSERT_TRUE(model.setCurrentPageIndex(5));
  model.restoreBookPagePosition();
  EXPECT_EQ(model.currentPageIndex(), 5);
}

TEST(BookPagination, TheModeSwitchInvalidatesAndCarriesThePage) {
  BookPagination model;
  model.setSegments(uniformBook(120, 100));
  model.positionLoaded(std::nullopt, std::nullopt);
  ASSERT_TRUE(model.ensurePagination(800, 1000, 20, 1.7));
  ASSERT_TRUE(model.setCurrentPageIndex(4));
  EXPECT_EQ(model.firstSegmentOfCurrentPage(), 24);

  // Out of book mode: the current page and its first segment are carried.
  model.modeSwitched(false, 0);
  EXPECT_EQ(model.lastPaginationSegmentCount(), -1);
  EXPECT_EQ(model.lastPaginationWidth(), 0);
  EXPECT_EQ(model.pendingBookPageIndex(), 4);
  EXPECT_EQ(model.pendingBookPageSegment(), 24);
  EXPECT_FALSE(model.bookPageRestored());
  // The pages stay for the other readers of them.
  EXPECT_EQ(model.pageCount(), 20);

  // Into book mode from the third screen page of scroll mode.
  model.modeSwitched(true, 3);
  EXPECT_EQ(model.pendingBookPageIndex(), 2);
  EXPECT_EQ(model.pendingBookPageSegment(), std::nullopt);
  EXPECT_TRUE(model.ensurePagination(800, 1000, 20, 1.7));
  EXPECT_EQ(model.currentPageIndex(), 2);
  EXPECT_DOUBLE_EQ(model.currentPageFraction(), 2.0 / 19.0);
}

TEST(BookPagination, JumpsTakeValidIndexesOnly) {
  BookPagination model;
  EXPECT_EQ(model.navigateToSegment(3), std::nullopt);
  model.setSegments(uniformBook(60, 100));
  model.positionLoaded(std::nullopt, std::nullopt);
  ASSERT_TRUE(model.ensurePagination(800, 1000, 20, 1.7));
  ASSERT_EQ(model.pageCount(), 10);
  const struct {
    qint64 position;
    std::optional<qint64> page;
  } jumps[] = {{0, 0}, {59, 9}, {31, 5}, {-1, std::nullopt}, {600, 5}};
  for (const auto& j : jumps) EXPECT_EQ(model.navigateToSegment(j.position), j.page) << j.position;
  EXPECT_FALSE(model.setCurrentPageIndex(-1));
  EXPECT_FALSE(model.setCurrentPageIndex(10));
  EXPECT_EQ(model.currentPageIndex(), 5);
  EXPECT_TRUE(model.setCurrentPageIndex(9));
}

TEST(BookPagination, ABookmarkLeadsToThePageInProportionToItsOffset) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const struct {
    double offset, length;
    qint64 pages, page;
  } cases[] = {
      {500, 1000, 9, 4},   // half the length in a 9-page book
      {0, 1000, 9, 0},     // a bookmark made in book mode
      {2000, 1000, 9, 8},  // past the end
      {-50, 1000, 9, 0},   // before the start
      {62.5, 1000, 9, 1},  // 0.5 of a page rounds away from zero
      {5, 0, 9, 8},        // the length is at least 1
      {nan, 1000, 9, 0},   // not a number
      {500, 1000, 0, 0},   // no pages
      {500, 1000, 1, 0},
  };
  for (const auto& c : cases)
    EXPECT_EQ(BookPagination::pageForScrollOffset(c.offset, c.length, c.pages), c.page)
        << c.offset << " of " << c.length << " in " << c.pages;
}

}  // namespace
}  // namespace maralen
