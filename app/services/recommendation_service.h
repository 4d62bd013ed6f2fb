#pragma once

#include "models/book_model.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <QCoroTask>

#include <optional>

namespace maralen {

// What a recommendation feed gives the catalogue screens: the ids of the
// recommended books, best first.
struct RecommendationFeed {
  QStringList bookIds;
};

// The user's recommendations as the book screens use them. The feed and the
// tracking of opened books come with the home screen; until then a feed is
// never available (every user reads as a guest) and an open is only
// counted here. The ranking is complete.
class RecommendationService {
 public:
  static constexpr int kMinFeedItems = 6;
  static constexpr int kMaxFeedItems = 60;

  static RecommendationService& instance();
  RecommendationService() = default;
  virtual ~RecommendationService() = default;
  RecommendationService(const RecommendationService&) = delete;
  RecommendationService& operator=(const RecommendationService&) = delete;

  // The feed of `items` books (clamped to 6..60); none when there is none.
  virtual QCoro::Task<std::optional<RecommendationFeed>> fetchFeed(int items);
  // Records that the book was opened from `source`; never fails and the
  // caller does not wait.
  virtual void trackBookOpen(const BookModel& book, const QString& source);
  int trackedOpens() const { return trackedOpens_; }

  // The books named by `ids` first, in the ids' order, then the others in
  // their order; ids compared trimmed, the first book of an id kept, books
  // without an id dropped. An empty id list gives a copy.
  static QList<BookModel> rankBooksByRecommendationIds(const QList<BookModel>& books, const QStringList& ids);

 private:
  int trackedOpens_ = 0;
};

}  // namespace maralen
