/*
 * Saves and restores a reader's place in a paged book as at most two integers per book in the
 * preferences: a page, and the first segment shown on it. Values are clamped both when stored and
 * when loaded, so one that is out of range in the store is corrected on the way out. After a new
 * pagination resolvePageIndex prefers the segment, because page numbers shift when the layout
 * changes.
 */
#include "services/book_reading_position_service.h"

#include "storage/prefs_store.h"
#include "utils/app_error.h"

#include <algorithm>

namespace maralen {
namespace {

QString pageKey(const QString& bookId) {
  return QString::fromLatin1(BookReadingPositionService::kPagePrefix) + bookId;
}

QString segmentKey(const QString& bookId) {
  return QString::fromLatin1(BookReadingPositionService::kSegmentPrefix) + bookId;
}

// setInt reports a refused write by returning false; raising here keeps it from passing unnoticed.
QCoro::Task<void> storeIndex(PrefsStore& prefs, QString key, qint64 value) {
  const bool stored = co_await prefs.setInt(key, value);
  if (!stored) throw AppError(QStringLiteral("%1 was not stored").arg(key));
}

}  // namespace

qint64 BookReadingPositionService::clampIndex(qint64 index) {
  return std::clamp<qint64>(index, 0, kMaxIndex);
}

QCoro::Task<void> BookReadingPositionService::savePagePosition(QString bookId, qint64 pageIndex,
                                                               std::optional<qint64> segmentIndex) {
  PrefsStore prefs = co_await PrefsStore::getInstance();
  // The page is awaited before the segment is begun, so a page that cannot be stored throws and
  // leaves the segment untouched.
  auto page = storeIndex(prefs, pageKey(bookId), clampIndex(pageIndex));
  co_await page;
  if (segmentIndex) {
    auto segment = storeIndex(prefs, segmentKey(bookId), clampIndex(*segmentIndex));
    co_await segment;
  }
}

QCoro::Task<std::optional<BookPagePosition>> BookReadingPositionService::loadPagePosition(QString bookId) {
  const PrefsStore prefs = co_await PrefsStore::getInstance();
  const std::optional<qint64> page = prefs.getInt(pageKey(bookId));
  const std::optional<qint64> segment = prefs.getInt(segmentKey(bookId));
  if (!page && !segment) co_return std::nullopt;
  BookPagePosition position;
  position.pageIndex = clampIndex(page.value_or(0));
  if (segment) position.segmentIndex = clampIndex(*segment);
  co_return position;
}

qint64 BookReadingPositionService::resolvePageIndex(qint64 savedPageIndex, const QList<QList<qint64>>& pages,
                                                    std::optional<qint64> firstSegment) {
  if (pages.isEmpty()) return 0;
  if (firstSegment) {
    for (qsizetype i = 0; i < pages.size(); ++i)
      if (pages.at(i).contains(*firstSegment)) return i;
  }
  // A saved page 9 in a pagination that now has 4 pages becomes page 3.
  return std::clamp<qint64>(savedPageIndex, 0, pages.size() - 1);
}

}  // namespace maralen
