/*
 * Turns cached per-segment measures into pages of segment positions and keeps a current page
 * through recutting, loading and mode switches. The measures and a character budget go through
 * weight and fillPages, and ensurePagination stores the outcome with the sizes and settings it was
 * cut for. The reader's place travels as a page index plus an optional segment position, which
 * BookReadingPositionService resolves against the new pages. Two flags order the restore: the
 * position must be loaded and pages must exist before a pending place is applied, and it is
 * applied once until a load or mode switch arms it again.
 */
#include "controllers/book_pagination.h"

#include "documents/segment_text_length.h"
#include "services/book_reading_position_service.h"

#include <algorithm>
#include <cmath>

namespace maralen {
namespace {

double finiteOr(double value, double fallback) {
  return std::isfinite(value) ? value : fallback;
}

// Not a number counts as a change.
bool within(double a, double b, double distance) {
  return std::abs(a - b) < distance;
}

}  // namespace

// Budget is lines per page times characters per line, each held to a floor. For height 800, width
// 600, font 18 and line height 1.6: width 520 gives 26 characters a line, 704 pixels hold 24 lines
// of 28.8, so the budget is 624. With all four at 0 the floors give 15 lines of 24, or 360, which
// the last floor lifts to 380.
qint64 BookPagination::pageBudget(double height, double width, double fontSize, double lineHeight) {
  // Bad sizes fall to the floors below rather than spreading through the sums.
  height = finiteOr(height, 0);
  width = finiteOr(width, 0);
  fontSize = finiteOr(fontSize, 0);
  lineHeight = finiteOr(lineHeight, 0);
  const double textWidth = std::clamp(width - 80, 260.0, 720.0);
  const double charsPerLine = std::max(textWidth / std::max(fontSize, 10.0) * 0.9, 24.0);
  const double linePixels = std::max(fontSize * std::max(lineHeight, 1.1), 18.0);
  const double textHeight = std::max(height - 96, 280.0);
  const double lines = std::floor(textHeight / linePixels);
  return std::max<qint64>(qint64(std::round(std::max(lines, 8.0) * charsPerLine)), 380);
}

// The tests run in order and the first hit decides, so a table that also carries a level of 1
// stays a table. The level test makes a heading of a segment whose type does not say so.
BookPagination::Measure BookPagination::measure(const Segment& segment) {
  const QString type = segment.type.toLower();
  Measure m;
  if (type.contains(u"image") || type.contains(u"figure")) {
    m.kind = Kind::Image;
  } else if (type.contains(u"table")) {
    m.kind = Kind::Table;
  } else if (type.contains(u"heading") || segment.level.value_or(0) >= 1) {
    m.kind = Kind::Heading;
  }
  // Images and tables weigh by the budget alone.
  if (m.kind == Kind::Text || m.kind == Kind::Heading) m.length = segmentTextLength(segment);
  return m;
}

// With a budget of 1000 an image weighs 700, a table 600 and a heading of 40 characters 220. The
// floor of 1 makes empty text count towards the page sum too.
qint64 BookPagination::weight(const Measure& measure, qint64 budget) {
  qint64 w = measure.length;
  switch (measure.kind) {
    case Kind::Image: w = qint64(std::round(double(budget) * 0.7)); break;
    case Kind::Table: w = qint64(std::round(double(budget) * 0.6)); break;
    case Kind::Heading: w = measure.length + qint64(std::round(double(budget) * 0.18)); break;
    case Kind::Text: break;
  }
  return std::max<qint64>(w, 1);
}

// With a budget of 1000, weights 400, 500, 300, 1600, 200 give pages [0, 1], [2], [3], [4]: 300
// would take the sum to 1200, and 1600 passes the oversize mark of 1500.
BookPagination::Pages BookPagination::fillPages(const std::vector<Measure>& measures, qint64 budget) {
  Pages pages;
  QList<qint64> page;
  qint64 sum = 0;
  const double oversize = double(budget) * 1.5;
  auto close = [&] {
    // Without this guard an oversized segment at the start, or two in a row, would leave empty
    // pages in the list.
    if (page.isEmpty()) return;
    pages.append(std::move(page));
    page = {};
    sum = 0;
  };
  for (std::size_t i = 0; i < measures.size(); ++i) {
    const qint64 w = weight(measures[i], budget);
    if (double(w) >= oversize) {
      close();
      pages.append(QList<qint64>{qint64(i)});
      continue;
    }
    // The emptiness test lets a segment between 1 and 1.5 budgets start a page; the next segment
    // then closes it, as the sum is already over.
    if (sum + w > budget && !page.isEmpty()) close();
    page.append(qint64(i));
    sum += w;
  }
  close();
  return pages;
}

qint64 BookPagination::pageForScrollOffset(double scrollOffset, double estimatedLength, qint64 pageCount) {
  if (pageCount <= 0) return 0;
  const double length = std::max(finiteOr(estimatedLength, 1), 1.0);
  // The result is a zero-based index. With 11 pages, an offset of 250 in a length of 1000 gives
  // 0.25 * 10 = 2.5, rounded to page 3.
  const double fraction = std::clamp(finiteOr(scrollOffset / length, 0), 0.0, 1.0);
  return qint64(std::round(fraction * double(pageCount - 1)));
}

void BookPagination::setSegments(const QList<Segment>& segments) {
  measures_ = measureAll(segments);
}

std::vector<BookPagination::Measure> BookPagination::measureAll(const QList<Segment>& segments) {
  std::vector<Measure> measures;
  measures.reserve(std::size_t(segments.size()));
  for (const Segment& segment : segments) measures.push_back(measure(segment));
  return measures;
}

BookPagination::Pages BookPagination::paginate(double height, double width, double fontSize, double lineHeight) const {
  if (measures_.empty()) return {};
  return fillPages(measures_, pageBudget(height, width, fontSize, lineHeight));
}

bool BookPagination::ensurePagination(double height, double width, double fontSize, double lineHeight) {
  const qint64 count = segmentCount();
  // The last sizes are those of the last cut, not of the last layout, so small changes add up:
  // three steps of 10 pixels come to 30 and cut again.
  const bool keep = !pages_.isEmpty() && fontSize == lastFontSize_ && lineHeight == lastLineHeight_ &&
                    count == lastSegmentCount_ && within(lastHeight_, height, kKeepBelowDistance) &&
                    within(lastWidth_, width, kKeepBelowDistance);
  if (keep) {
    restoreBookPagePosition();
    return false;
  }
  // The anchor must be read before pages_ is replaced, since the index means nothing in the new
  // cut. Before a restore there is no anchor, because the pending place decides instead.
  std::optional<qint64> anchor;
  if (bookPageRestored_ && !pages_.isEmpty()) {
    const QList<qint64>& shown = pages_.at(clampedPageIndex());
    if (!shown.isEmpty()) anchor = shown.first();
  }
  pages_ = paginate(height, width, fontSize, lineHeight);
  lastFontSize_ = fontSize;
  lastLineHeight_ = lineHeight;
  lastHeight_ = height;
  lastWidth_ = width;
  lastSegmentCount_ = count;
  if (bookPageRestored_)
    currentPageIndex_ = BookReadingPositionService::resolvePageIndex(currentPageIndex_, pages_, anchor);
  else
    restoreBookPagePosition();
  return true;
}

void BookPagination::restoreBookPagePosition() {
  if (!readingPositionLoaded_ || bookPageRestored_) return;
  if (pages_.isEmpty()) return;
  currentPageIndex_ = BookReadingPositionService::resolvePageIndex(pendingBookPageIndex_.value_or(currentPageIndex_),
                                                                   pages_, pendingBookPageSegment_);
  bookPageRestored_ = true;
}

// Pending values of an earlier load may remain, but the cleared flag keeps restoreBookPagePosition
// from applying them until positionLoaded overwrites them.
void BookPagination::beginPositionLoad() {
  readingPositionLoaded_ = false;
  bookPageRestored_ = false;
}

void BookPagination::positionLoaded(std::optional<qint64> pageIndex, std::optional<qint64> firstSegment) {
  if (pageIndex && *pageIndex < 0) pageIndex.reset();
  if (firstSegment && *firstSegment < 0) firstSegment.reset();
  readingPositionLoaded_ = true;
  pendingBookPageIndex_ = pageIndex;
  pendingBookPageSegment_ = firstSegment;
  bookPageRestored_ = false;
  // The index is taken at once, unclamped, as there may be no pages yet to check it against;
  // clampedPageIndex bounds it for readers.
  if (pageIndex) currentPageIndex_ = *pageIndex;
}

void BookPagination::modeSwitched(bool toBookMode, qint64 scrollPage) {
  invalidate();
  if (toBookMode && scrollPage > 0) {
    // Screen page 5 becomes index 4. The segment is dropped so that an older pending one cannot
    // override the page just read.
    pendingBookPageIndex_ = scrollPage - 1;
    pendingBookPageSegment_.reset();
  } else {
    pendingBookPageIndex_ = currentPageIndex_;
    // This still works after invalidate, which resets the record of the last cut but leaves pages_
    // in place.
    pendingBookPageSegment_ = firstSegmentOfCurrentPage();
  }
  bookPageRestored_ = false;
}

void BookPagination::invalidate() {
  // A real count is 0 or more, so -1 alone makes the next ensurePagination cut again.
  lastSegmentCount_ = -1;
  lastFontSize_ = 0;
  lastLineHeight_ = 0;
  lastHeight_ = 0;
  lastWidth_ = 0;
}

bool BookPagination::setCurrentPageIndex(qint64 index) {
  // Without pages the upper bound is unknown, so an index of 0 or more is accepted then.
  if (index < 0 || (!pages_.isEmpty() && index >= pageCount())) return false;
  currentPageIndex_ = index;
  return true;
}

std::optional<qint64> BookPagination::navigateToSegment(qint64 position) {
  if (pages_.isEmpty() || position < 0) return std::nullopt;
  const qint64 page = BookReadingPositionService::resolvePageIndex(currentPageIndex_, pages_, position);
  currentPageIndex_ = std::clamp<qint64>(page, 0, pageCount() - 1);
  return currentPageIndex_;
}

qint64 BookPagination::clampedPageIndex() const {
  if (pages_.isEmpty()) return 0;
  return std::clamp<qint64>(currentPageIndex_, 0, pageCount() - 1);
}

std::optional<qint64> BookPagination::firstSegmentOfCurrentPage() const {
  if (pages_.isEmpty()) return std::nullopt;
  const QList<qint64>& page = pages_.at(clampedPageIndex());
  if (page.isEmpty()) return std::nullopt;
  return page.first();
}

double BookPagination::currentPageFraction() const {
  // Fewer than two pages would make the divisor zero or negative. With 5 pages, index 2 gives 2 /
  // 4 = 0.5.
  if (pageCount() < 2) return 0;
  return double(clampedPageIndex()) / double(pageCount() - 1);
}

}  // namespace maralen
