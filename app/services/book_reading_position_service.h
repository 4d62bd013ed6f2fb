#pragma once

#include <QList>
#include <QString>

#include <QCoroTask>

#include <optional>

namespace maralen {

// A saved page of the paged book mode.
struct BookPagePosition {
  // 0 to kMaxIndex.
  qint64 pageIndex = 0;
  // The first segment of that page, same range; none when never given.
  std::optional<qint64> segmentIndex;

  bool operator==(const BookPagePosition&) const = default;
};

// The page of the paged book mode per book, in the preferences:
// "book_page_position_<id>" and "book_page_segment_<id>". It keeps no state
// of its own; each reader makes one.
class BookReadingPositionService {
 public:
  static constexpr qint64 kMaxIndex = qint64(1) << 30;
  static constexpr const char* kPagePrefix = "book_page_position_";
  static constexpr const char* kSegmentPrefix = "book_page_segment_";

  // Indexes are clamped to 0..kMaxIndex. Without a segment index the stored
  // one stays as it was. A store that keeps nothing fails the call.
  QCoro::Task<void> savePagePosition(QString bookId, qint64 pageIndex, std::optional<qint64> segmentIndex);
  // None when neither key is stored; page 0 when only the segment is.
  QCoro::Task<std::optional<BookPagePosition>> loadPagePosition(QString bookId);

  // The page of a new pagination (each page the segment indexes it shows)
  // for a saved position: the first page holding `firstSegment`, else the
  // saved page clamped to the last page; 0 without pages.
  static qint64 resolvePageIndex(qint64 savedPageIndex, const QList<QList<qint64>>& pages,
                                 std::optional<qint64> firstSegment);

  static qint64 clampIndex(qint64 index);
};

}  // namespace maralen
