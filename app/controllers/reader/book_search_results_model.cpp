/*
 * Serves search results to a list view in batches: results_ holds the full list, while shown_ is
 * the number of rows the view has been told about. setResults picks the lightest update that fits
 * (a repaint of two rows, an append, or a reset), and fetchMore moves shown_ on when the view asks
 * for more. The view's idea of the row count has to match rowCount, so shown_ changes inside the
 * begin and end calls.
 */
#include "controllers/reader/book_search_results_model.h"

#include <algorithm>

namespace maralen {

BookSearchResultsModel::BookSearchResultsModel(QObject* parent) : QAbstractListModel(parent) {}

void BookSearchResultsModel::setResults(const QList<BookSearchResult>& results, std::optional<int> activePosition,
                                        bool canEdit) {
  if (results == results_ && canEdit == canEdit_) {
    if (activePosition == activePosition_) return;
    // The old row is looked up before the position is overwritten. A row of -1 or one past shown_
    // is skipped: the view does not know it, and data() works out ActiveRole afresh once it is
    // fetched.
    const int before = rowOf(activePosition_);
    activePosition_ = activePosition;
    const int after = rowOf(activePosition_);
    for (const int row : {before, after})
      if (row >= 0 && row < shown_) emit dataChanged(index(row), index(row), {ActiveRole});
    return;
  }
  // More results after the same ones (a search going on in later turns):
  // the rows known stay, and the first batch fills up.
  if (!results_.isEmpty() && canEdit == canEdit_ && activePosition == activePosition_ &&
      results.size() > results_.size() && std::equal(results_.cbegin(), results_.cend(), results.cbegin())) {
    results_ = results;
    // With 10 rows shown and 40 results now, this gives 16 - 10 = 6. With 16 or more shown it is
    // zero or negative, and the new results wait for fetchMore.
    const int more = int(std::min<qsizetype>(results_.size(), kRowsPerBatch)) - shown_;
    if (more > 0) {
      beginInsertRows(QModelIndex(), shown_, shown_ + more - 1);
      shown_ += more;
      endInsertRows();
    }
    return;
  }
  beginResetModel();
  results_ = results;
  activePosition_ = activePosition;
  canEdit_ = canEdit;
  shown_ = int(std::min<qsizetype>(results_.size(), kRowsPerBatch));
  // Raised inside the reset, so a listener to modelReset already reads the new count.
  ++generation_;
  endResetModel();
}

int BookSearchResultsModel::rowOf(std::optional<int> position) const {
  if (!position) return -1;
  const auto it = std::find_if(results_.begin(), results_.end(),
                               [&](const BookSearchResult& r) { return r.segmentPosition == *position; });
  return it != results_.end() ? int(it - results_.begin()) : -1;
}

bool BookSearchResultsModel::isActive(int row) const {
  return row >= 0 && row < results_.size() && activePosition_ == results_.at(row).segmentPosition;
}

int BookSearchResultsModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : shown_;
}

QVariant BookSearchResultsModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= shown_) return {};
  const BookSearchResult& result = results_.at(index.row());
  switch (role) {
    case Qt::DisplayRole:
    case LabelRole: return result.label();
    case SnippetRole: return result.snippet();
    case SegmentPositionRole: return result.segmentPosition;
    case ActiveRole: return isActive(index.row());
    case CanEditRole: return canEdit_;
    default: return {};
  }
}

bool BookSearchResultsModel::canFetchMore(const QModelIndex& parent) const {
  return !parent.isValid() && shown_ < results_.size();
}

void BookSearchResultsModel::fetchMore(const QModelIndex& parent) {
  if (!canFetchMore(parent)) return;
  // The last batch may be short: 40 results with 32 shown leave min(8, 16) = 8 rows.
  const int more = int(std::min<qsizetype>(results_.size() - shown_, kRowsPerBatch));
  beginInsertRows(QModelIndex(), shown_, shown_ + more - 1);
  shown_ += more;
  endInsertRows();
}

}  // namespace maralen
