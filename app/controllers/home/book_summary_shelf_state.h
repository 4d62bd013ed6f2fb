#pragma once

#include "controllers/screen_state.h"
#include "models/media_book_summary.h"

#include <QList>
#include <QString>

#include <memory>

namespace maralen {

class MediaBookSummaryService;

// Home's shelf of book summaries: the cached list at once, then the fresh
// one. A failed load keeps the shelf as it was.
class BookSummaryShelfState final : public ScreenState {
  Q_OBJECT
 public:
  explicit BookSummaryShelfState(QObject* parent = nullptr);
  ~BookSummaryShelfState() override;

  // Starts a load unless one is running.
  void refresh();
  bool isLoading() const { return loading_; }
  const QList<MediaBookSummary>& summaries() const { return summaries_; }

  // The line under an entry's title.
  static QString subtitleFor(const MediaBookSummary& summary);

 signals:
  void summariesChanged();

 protected:
  void onDispose() override;

 private:
  QCoro::Task<void> load(Lifetime alive);

  std::unique_ptr<MediaBookSummaryService> service_;
  QList<MediaBookSummary> summaries_;
  bool loading_ = false;
};

}  // namespace maralen
