#include "services/recommendation_service.h"

#include "utils/app_context.h"

#include <QHash>
#include <QSet>

#include <memory>

namespace maralen {
namespace {

struct Instance {
  std::unique_ptr<RecommendationService> service = std::make_unique<RecommendationService>();
};

}  // namespace

RecommendationService& RecommendationService::instance() {
  return *AppContext::current().get<Instance>().service;
}

QCoro::Task<std::optional<RecommendationFeed>> RecommendationService::fetchFeed(int items) {
  (void)qBound(kMinFeedItems, items, kMaxFeedItems);
  co_return std::nullopt;
}

void RecommendationService::trackBookOpen(const BookModel& book, const QString& source) {
  if (!book.id.trimmed().isEmpty() && !source.isEmpty()) ++trackedOpens_;
}

QList<BookModel> RecommendationService::rankBooksByRecommendationIds(const QList<BookModel>& books,
                                                                     const QStringList& ids) {
  if (books.isEmpty()) return {};
  if (ids.isEmpty()) return books;
  QHash<QString, qsizetype> firstOf;
  QList<BookModel> unique;
  for (const BookModel& book : books) {
    const QString id = book.id.trimmed();
    if (id.isEmpty() || firstOf.contains(id)) continue;
    firstOf.insert(id, unique.size());
    unique << book;
  }
  QList<BookModel> out;
  QSet<QString> placed;
  for (const QString& raw : ids) {
    const QString id = raw.trimmed();
    const auto it = firstOf.constFind(id);
    if (it == firstOf.cend() || placed.contains(id)) continue;
    placed.insert(id);
    out << unique.at(*it);
  }
  for (const BookModel& book : unique)
    if (!placed.contains(book.id.trimmed())) out << book;
  return out;
}

}  // namespace maralen
