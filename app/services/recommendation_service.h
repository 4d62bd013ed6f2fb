#pragma once

#include "models/article_model.h"
#include "models/book_model.h"
#include "models/course_model.h"
#include "models/kazakh_song_item.h"
#include "models/recommendation_feed_item.h"
#include "utils/async.h"
#include "utils/json.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <QCoroTask>

#include <initializer_list>
#include <map>
#include <memory>
#include <optional>

namespace maralen {

class HttpClient;

// The client of the server's recommendations: the signed-in reader's feed
// (the last one kept per access token, and a once-a-day variant), the
// articles to read next after an article (kept per article), and the
// tracking of what the reader opens, plays, skips, completes and shares.
// Also the ranking of lists by a recommended id order.
//
// Signed in means a non-empty stored access token, sent as it is: this
// service never refreshes it. Guests get no feed, the next-to-read cache
// and no tracking. No operation fails: every error becomes its fallback.
// Each request has 15 s in all.
class RecommendationService {
 public:
  static constexpr qint64 kRequestDeadlineMs = 15'000;
  static constexpr int kMinFeedItems = 6;
  static constexpr int kMaxFeedItems = 60;
  static constexpr int kDailyFeedItems = 36;
  static constexpr int kNextToReadLimit = 3;
  static constexpr const char* kFeedCachePrefix = "recommendations.feed.v2.";
  static constexpr const char* kNextToReadCachePrefix = "recommendations.next_to_read.v1.";

  // The process-wide service; never disposed.
  static RecommendationService& instance();
  // A service of its own (the background sync makes one per run), with its
  // own chain: a routing client over a non-raising account client over a
  // new platform client.
  RecommendationService();
  virtual ~RecommendationService();
  RecommendationService(const RecommendationService&) = delete;
  RecommendationService& operator=(const RecommendationService&) = delete;
  // Closes this service's client.
  void dispose();

  // The feed of `items` entries (asked for clamped to 6..60); the cached
  // feed of the token when the server gives nothing usable; none for a
  // guest or without a cache.
  virtual QCoro::Task<std::optional<RecommendationFeedResult>> fetchFeed(int items);
  // Today's cached feed, else one read of 36 per token and local day,
  // shared by every caller of that day (a failed one too).
  QCoro::Task<std::optional<RecommendationFeedResult>> fetchDailyFeed();
  // Up to three other articles to read after the one of `currentArticleId`;
  // the cache of that article for a guest and when the server gives none.
  QCoro::Task<QList<ArticleModel>> fetchNextToReadArticles(QString currentArticleId);

  // The entries named by `ids` first, in the ids' order, then the others
  // in input order; ids compared trimmed, the first entry of an id kept,
  // entries without id dropped. An empty id list gives a copy of the books
  // or courses, and the cleaned articles.
  static QList<ArticleModel> rankArticlesByRecommendationIds(const QList<ArticleModel>& articles,
                                                             const QStringList& ids);
  static QList<BookModel> rankBooksByRecommendationIds(const QList<BookModel>& books, const QStringList& ids);
  static QList<Course> rankCoursesByRecommendationIds(const QList<Course>& courses, const QStringList& ids);

  // Sends one tracking event for a signed-in reader; an event without type
  // or id, or of an unknown content type, is dropped. `metadata` is an
  // object of texts (anything else counts as none). Never fails.
  QCoro::Task<void> trackEvent(QString contentId, QString contentType, QString eventType, Json metadata, QString source,
                               std::optional<qint64> percent = std::nullopt,
                               std::optional<qint64> seconds = std::nullopt,
                               std::optional<QString> reason = std::nullopt);

  // The open events. Each returns at once and never fails; the opens of
  // books, articles and book-summary courses are first recorded in the home
  // interests, for guests too.
  virtual void trackBookOpen(const BookModel& book, const QString& source);
  virtual void trackArticleOpen(const ArticleModel& article, const QString& source);
  void trackCourseOpen(const Course& course, const QString& contentType, const QString& source);
  void trackSongOpen(const KazakhSongItem& song);
  void trackSongSkipped(const KazakhSongItem& song, qint64 percentListened, qint64 secondsListened);
  void trackSongCompleted(const KazakhSongItem& song, qint64 secondsListened);

  // --- Readers and writers without I/O ------------------------------------
  // The trimmed body as JSON; none when empty or not JSON. Raises
  // FormatError for bytes that are not UTF-8.
  static std::optional<Json> decodeJsonBody(const QByteArray& body);
  // The first of `keys` holding an array (even an empty one), or an object
  // in which the same search finds a non-empty one; an empty array
  // otherwise.
  static Json extractListFromMap(const Json& value, std::initializer_list<const char*> keys);
  // The feed's items in a decoded answer.
  static QList<RecommendationFeedItem> extractFeedItems(const std::optional<Json>& decoded);
  // The next-to-read articles of a decoded answer: articles only, at most
  // three, never the current one nor a repeat.
  static QList<ArticleModel> readNextToReadAnswer(const std::optional<Json>& decoded, const QString& currentArticleId);

  // "recommendations.feed.v2." and the FNV-1a hash of the token's UTF-16
  // code units as eight lower-case hexadecimal digits.
  static QString feedCacheKey(const QString& token);
  static QString nextToReadCacheKey(const QString& articleId);
  static QString feedCacheText(const RecommendationFeedResult& feed);
  // None for a missing, blank or malformed value.
  static std::optional<RecommendationFeedResult> readFeedCache(const std::optional<QString>& stored);
  static QString nextToReadCacheText(const QList<ArticleModel>& articles);
  // Empty for a missing, blank or malformed value.
  static QList<ArticleModel> readNextToReadCache(const std::optional<QString>& stored);
  // The event's body; none when the event is dropped.
  static std::optional<Json> eventBody(const QString& contentId, const QString& contentType, const QString& eventType,
                                       const Json& metadata, const QString& source, std::optional<qint64> percent,
                                       std::optional<qint64> seconds, const std::optional<QString>& reason);

 private:
  struct Instance;

  void send(QCoro::Task<void> event, const char* what);

  std::shared_ptr<HttpClient> client_;
  // Ends with the service: a daily read that resumes after it returns.
  std::shared_ptr<int> life_ = std::make_shared<int>(0);
  // Daily feeds by token key and local day; kept for the service's life,
  // so a day's failed read is not repeated.
  std::map<QString, Completion<std::optional<RecommendationFeedResult>>> dailyFeeds_;
};

}  // namespace maralen
