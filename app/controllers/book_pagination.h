#pragma once

#include "documents/segment_model.h"

#include <QList>

#include <optional>
#include <utility>
#include <vector>

namespace maralen {

// The paged book mode's model: cuts the reader's segments into pages by an
// estimated character budget (no text is laid out), decides when the
// cutting is redone, and restores the saved page. It is plain state, driven
// by the reader on the UI thread; the pages stay after a switch to scroll
// mode, where contents, search and narration read them.
//
// Pages hold positions in the segment list (not the segments' own index),
// every position exactly once, contiguous and in order.
class BookPagination {
 public:
  using Pages = QList<QList<qint64>>;

  // A size change below this keeps the pages.
  static constexpr double kKeepBelowDistance = 24;

  // What a segment weighs besides its text, from its type and level.
  enum class Kind { Text, Image, Table, Heading };
  struct Measure {
    Kind kind = Kind::Text;
    qint64 length = 0;  // visible characters
  };

  // Characters per page for an area and the reading settings.
  static qint64 pageBudget(double height, double width, double fontSize, double lineHeight);
  static Measure measure(const Segment& segment);
  // At least 1.
  static qint64 weight(const Measure& measure, qint64 budget);
  // Fills pages in list order: a page closes before the segment that would
  // take it over the budget, and a segment of 1.5 budgets or more stands on
  // a page of its own. Empty for no segments.
  static Pages fillPages(const std::vector<Measure>& measures, qint64 budget);
  // The page for a bookmark's scroll offset, in proportion to the book's
  // estimated scroll length (at least 1); 0 without pages.
  static qint64 pageForScrollOffset(double scrollOffset, double estimatedLength, qint64 pageCount);

  // The segment list changed (load, edit): measures are taken once here,
  // so that paginating is one pass over cached numbers.
  void setSegments(const QList<Segment>& segments);
  // The measures of `segments` in order, as setSegments takes them: reads
  // nothing but the segments, so a worker may take them.
  static std::vector<Measure> measureAll(const QList<Segment>& segments);
  // Measures taken by measureAll for the segment list now in use.
  void setMeasures(std::vector<Measure> measures) { measures_ = std::move(measures); }
  qint64 segmentCount() const { return qint64(measures_.size()); }
  const std::vector<Measure>& measures() const { return measures_; }

  // New pages for the current segments; changes nothing.
  Pages paginate(double height, double width, double fontSize, double lineHeight) const;

  // On every layout of book mode, with the book area's maximum size: keeps
  // the pages unless the settings, the segment count or the size (by 24 or
  // more) changed, then keeps the reader's place through the first segment
  // of the page shown, or applies a pending restore. True when the pages
  // were cut afresh.
  bool ensurePagination(double height, double width, double fontSize, double lineHeight);
  // Applies the pending page once, after the position was loaded and once
  // there are pages.
  void restoreBookPagePosition();

  // A book starts loading: no restore until its positions are read.
  void beginPositionLoad();
  // The saved positions were read; a saved first segment wins over the
  // saved page. Negative values count as none.
  void positionLoaded(std::optional<qint64> pageIndex, std::optional<qint64> firstSegment);
  // The switch between scroll and book mode: the next layout paginates
  // again. Into book mode, `scrollPage` is the 1-based screen page read in
  // scroll mode (0 when unknown); out of it the current page is carried.
  void modeSwitched(bool toBookMode, qint64 scrollPage);

  // A turn the page view made, or a jump; negative or unknown pages are
  // ignored. True when the index was taken.
  bool setCurrentPageIndex(qint64 index);
  // The page holding a segment position becomes current (contents, search,
  // narration); none without pages or for a negative position.
  std::optional<qint64> navigateToSegment(qint64 position);

  const Pages& pages() const { return pages_; }
  qint64 pageCount() const { return pages_.size(); }
  qint64 currentPageIndex() const { return currentPageIndex_; }
  // The current page clamped to the pages.
  qint64 clampedPageIndex() const;
  // What progress saving stores: the first position of the current page.
  std::optional<qint64> firstSegmentOfCurrentPage() const;
  // The current page's place in the book, 0 to 1 (0 with fewer than two
  // pages): scroll mode takes it on a switch back.
  double currentPageFraction() const;

  bool readingPositionLoaded() const { return readingPositionLoaded_; }
  bool bookPageRestored() const { return bookPageRestored_; }
  std::optional<qint64> pendingBookPageIndex() const { return pendingBookPageIndex_; }
  std::optional<qint64> pendingBookPageSegment() const { return pendingBookPageSegment_; }
  double lastPaginationFontSize() const { return lastFontSize_; }
  double lastPaginationLineHeight() const { return lastLineHeight_; }
  double lastPaginationHeight() const { return lastHeight_; }
  double lastPaginationWidth() const { return lastWidth_; }
  qint64 lastPaginationSegmentCount() const { return lastSegmentCount_; }

  // Tests only (defined in the test support library): pages as given, the
  // index as given (not clamped) and the restore done.
  void setPagesForTests(Pages pages, qint64 currentPageIndex);

 private:
  void invalidate();

  std::vector<Measure> measures_;
  Pages pages_;
  qint64 currentPageIndex_ = 0;
  double lastFontSize_ = 0;
  double lastLineHeight_ = 0;
  double lastHeight_ = 0;
  double lastWidth_ = 0;
  qint64 lastSegmentCount_ = -1;
  bool readingPositionLoaded_ = false;
  bool bookPageRestored_ = false;
  std::optional<qint64> pendingBookPageIndex_;
  std::optional<qint64> pendingBookPageSegment_;
};

}  // namespace maralen
