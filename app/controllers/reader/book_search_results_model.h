#pragma once

#include "controllers/book_search.h"

#include <QAbstractListModel>
#include <QList>

#include <optional>

namespace maralen {

// The rows of the reader's search panel: one per result, in the book's
// order. The rows are made known a batch at a time (fetchMore) as the list
// is scrolled, so a search with thousands of results measures only what is
// near sight.
class BookSearchResultsModel final : public QAbstractListModel {
  Q_OBJECT
 public:
  // A few times the rows the panel's list shows at once: each batch is
  // measured as it comes, in the turn that scrolled near its end.
  static constexpr int kRowsPerBatch = 16;

  enum Role {
    // "Тарау", "Бөлім" or "Жол n".
    LabelRole = Qt::UserRole + 1,
    SnippetRole,
    SegmentPositionRole,
    // The result last opened.
    ActiveRole,
    // Editors get a Replace button on every row.
    CanEditRole,
  };

  explicit BookSearchResultsModel(QObject* parent = nullptr);

  // The same results with another active one tell the rows of the old and
  // the new active result alone; the same followed by more keep the rows
  // and add those the first batch still lacks; any other change replaces
  // the rows, and the first batch of them is made known.
  void setResults(const QList<BookSearchResult>& results, std::optional<int> activePosition, bool canEdit);
  // Every result, made known or not.
  const QList<BookSearchResult>& results() const { return results_; }
  const BookSearchResult& resultAt(int row) const { return results_.at(row); }
  bool isActive(int row) const;
  bool canEdit() const { return canEdit_; }
  // Counts the replacements of the rows: what was measured for a row holds
  // while the count stays.
  quint64 generation() const { return generation_; }

  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  bool canFetchMore(const QModelIndex& parent) const override;
  void fetchMore(const QModelIndex& parent) override;

 private:
  int rowOf(std::optional<int> position) const;

  QList<BookSearchResult> results_;
  std::optional<int> activePosition_;
  bool canEdit_ = false;
  int shown_ = 0;
  quint64 generation_ = 0;
};

}  // namespace maralen
