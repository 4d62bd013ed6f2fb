/*
 * Feeds the shelf from a service that yields one list after another. refresh() admits a single
 * load at a time, and load() replaces the whole list and signals for each one that arrives.
 */
#include "controllers/home/book_summary_shelf_state.h"

#include "services/media_book_summary_service.h"

#include <QDebug>

#include <exception>

namespace maralen {

BookSummaryShelfState::BookSummaryShelfState(QObject* parent)
    : ScreenState(parent), service_(std::make_unique<MediaBookSummaryService>()) {}

// Defined here, where the service type is complete, as the unique_ptr needs for deleting it.
BookSummaryShelfState::~BookSummaryShelfState() {
  dispose();
}

void BookSummaryShelfState::onDispose() {
  // Aborts the requests in flight, so the load ends at once.
  service_->dispose();
}

QString BookSummaryShelfState::subtitleFor(const MediaBookSummary& summary) {
  return summary.isAudio() ? QStringLiteral("Аудио кітапбаян") : QStringLiteral("Видео кітапбаян");
}

void BookSummaryShelfState::refresh() {
  if (loading_ || isDisposed()) return;
  // Set before load() is called, because a load that ends without suspending clears it again at
  // once.
  loading_ = true;
  run(load(lifetime()), QStringLiteral("book-summary shelf"));
}

QCoro::Task<void> BookSummaryShelfState::load(Lifetime alive) {
  QCoro::AsyncGenerator<QList<MediaBookSummary>> lists = service_->load();
  try {
    auto it = co_await lists.begin();
    // The object may be gone after any wait, so `alive` is tested before members are touched, here
    // and after the loop.
    while (alive && it != lists.end()) {
      summaries_ = *it;
      emit summariesChanged();
      co_await ++it;
    }
  } catch (const std::exception& error) {
    // The shelf keeps what it shows.
    qWarning().noquote() << "[BookSummaryShelf] the shelf was not loaded:" << error.what();
  }
  if (alive) loading_ = false;
}

}  // namespace maralen
