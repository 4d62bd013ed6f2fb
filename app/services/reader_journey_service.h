#pragma once

#include "models/article_action_memory.h"
#include "models/continue_reading_item.h"
#include "models/reader_insight.h"
#include "models/reader_leaderboard.h"
#include "storage/serial_queue.h"
#include "utils/json.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>

#include <QCoroTask>

#include <functional>
#include <memory>
#include <optional>

namespace maralen {

class HttpClient;
class PlatformPreferences;

// The reader's journey: the server's continue-reading list, the global
// leaderboard and the personal insight, each falling back to its last
// cached answer; likes and saves, written on this machine first and then
// sent to the server; and the local record of article actions (flags, the
// action memory, the liked and saved lists) from which the profile and the
// home read at once and offline.
//
// One per application context. Reads send the stored access token as it is
// (never refreshed); a guest gets the caches. No operation fails: every
// error becomes its fallback. The caches live in the platform preferences
// and go when the session ends (sign-out or revocation), so the next reader
// at the machine never sees the previous one's lists.
class ReaderJourneyService : public QObject {
  Q_OBJECT

 public:
  static constexpr qint64 kRequestDeadlineMs = 15'000;
  static constexpr int kContinueReadingTake = 10;
  static constexpr int kLeaderboardTake = 7;
  static constexpr int kMemoryLimit = 120;
  static constexpr int kMarkedListLimit = 200;
  static constexpr int kShownListLimit = 80;
  static constexpr int kRecentActionLimit = 8;

  static constexpr const char* kContinueReadingCacheKey = "reader.continue_reading.cache.v1";
  static constexpr const char* kLeaderboardCacheKey = "reader.leaderboard.cache.v1";
  static constexpr const char* kInsightCacheKey = "reader.insight.cache.v1";
  static constexpr const char* kMemoriesKey = "article_action_memories_v1";
  static constexpr const char* kLikedListKey = "article_liked_articles_v1";
  static constexpr const char* kSavedListKey = "article_saved_articles_v1";
  static constexpr const char* kLikedFlagPrefix = "article_action_liked_";
  static constexpr const char* kSavedFlagPrefix = "article_action_saved_";
  static constexpr const char* kReadFlagPrefix = "article_action_read_";

  static ReaderJourneyService& instance();
  ~ReaderJourneyService() override;
  ReaderJourneyService(const ReaderJourneyService&) = delete;
  ReaderJourneyService& operator=(const ReaderJourneyService&) = delete;

  // --- Server reads ------------------------------------------------------
  // At most 10 entries from the server, else the filtered cache.
  QCoro::Task<QList<ContinueReadingItem>> fetchContinueReading();
  // The board normalised with 7 rows; the cached one while it is fresh, for
  // a guest and when the server fails; none for an answer of the wrong
  // shape.
  QCoro::Task<std::optional<ReaderLeaderboard>> fetchLeaderboard();
  QCoro::Task<std::optional<ReaderLeaderboard>> loadCachedLeaderboard(int take = kLeaderboardTake);
  // None for a guest; the cached insight when the server fails.
  QCoro::Task<std::optional<ReaderInsight>> fetchInsights();
  QCoro::Task<std::optional<ReaderInsight>> loadCachedInsight();

  // --- Likes and saves ---------------------------------------------------
  // The flag, then the list entry (one change event). A blank id does
  // nothing; a flag that could not be written leaves the list alone.
  QCoro::Task<void> setArticleLikedLocal(QString articleId, std::optional<QString> articleTitle, bool liked,
                                         std::optional<Json> metadata);
  QCoro::Task<void> setArticleSavedLocal(QString articleId, std::optional<QString> articleTitle, bool saved,
                                         std::optional<Json> metadata);
  // The server's state after the toggle; none for a guest, a blank id or
  // type, and any failure. The answer never changes the local record.
  QCoro::Task<std::optional<bool>> toggleArticleLike(QString articleId, bool liked);
  QCoro::Task<std::optional<bool>> toggleArticleSave(QString articleId, bool saved);
  // Virtual so that screens can be tested with a recording journey.
  virtual QCoro::Task<std::optional<bool>> toggleContentSave(QString contentId, QString contentType, bool enabled);

  // --- The local record --------------------------------------------------
  // Puts the action at the head of the memory, replacing the article's
  // earlier one. A blank id or action does nothing.
  QCoro::Task<void> recordLocalAction(QString action, QString articleId, std::optional<QString> articleTitle,
                                      std::optional<Json> metadata, QString reason);
  // The title and metadata are taken for the callers' convenience and not
  // used.
  QCoro::Task<void> markArticleRead(QString articleId, std::optional<QString> articleTitle = std::nullopt,
                                    std::optional<Json> metadata = std::nullopt);
  QCoro::Task<void> rememberLikedArticle(QString articleId, std::optional<QString> articleTitle, bool liked,
                                         std::optional<Json> metadata);
  QCoro::Task<void> rememberSavedArticle(QString articleId, std::optional<QString> articleTitle, bool saved,
                                         std::optional<Json> metadata);
  // Flagged articles, newest first, at most 80.
  QCoro::Task<QList<LikedArticleEntry>> loadLikedArticles();
  QCoro::Task<QList<SavedArticleEntry>> loadSavedArticles();
  QCoro::Task<ArticleActionSnapshot> loadActionSnapshot();
  // Articles read past 90 %, for the home to leave out.
  QCoro::Task<QSet<QString>> loadArticleIdsHiddenFromHome();

  // --- Readers of answers and of the stored record, without I/O ----------
  // The trimmed UTF-8 body as JSON; none when empty or undecodable.
  static std::optional<Json> decodeJsonBody(const QByteArray& body);
  // An array itself, else the first of "items", "data", "result" and
  // "list" that is an array; an empty array for anything else.
  static Json extractList(const std::optional<Json>& value);
  // Entries with an id and a title that are books or at most 90 % read,
  // the first `take` of them when given.
  static QList<ContinueReadingItem> filterContinueReadingItems(const QList<ContinueReadingItem>& items,
                                                               std::optional<int> take = std::nullopt);
  // What a 200 answer gives.
  // None when the body is not JSON or holds no list: such an answer is no
  // answer, and the cached list stands.
  static std::optional<QList<ContinueReadingItem>> readContinueReadingAnswer(const QByteArray& body);
  static std::optional<ReaderLeaderboard> readLeaderboardAnswer(const QByteArray& body);
  static std::optional<ReaderInsight> readInsightAnswer(const QByteArray& body);
  static std::optional<bool> readToggleAnswer(const QByteArray& body, const QString& resultKey);
  // Now is not before the board's next refresh.
  static bool isLeaderboardCacheStale(const ReaderLeaderboard& board);

  static QList<LikedArticleEntry> readLikedArticles(const PlatformPreferences& store);
  static QList<SavedArticleEntry> readSavedArticles(const PlatformPreferences& store);
  // The empty snapshot when a flag holds something other than a boolean.
  static ArticleActionSnapshot readActionSnapshot(const PlatformPreferences& store);
  static QSet<QString> readArticleIdsHiddenFromHome(const PlatformPreferences& store);

 signals:
  // Some local reader action was written: a like, a save, a read flag or a
  // remembered action. One per successful write.
  void localActionsChanged();

 protected:
  // The service's own chain: a routing client over a non-raising account
  // client over a new platform client.
  ReaderJourneyService();

 private:
  struct Instance;

  QCoro::Task<std::optional<bool>> toggleContent(QString contentId, QString contentType, bool enabled, QString path,
                                                 QString resultKey);
  QCoro::Task<void> setMarkedLocal(QString flagPrefix, QString articleId, std::optional<QString> articleTitle,
                                   bool state, std::optional<Json> metadata, bool liked);
  QCoro::Task<void> rememberMarked(QString articleId, std::optional<QString> articleTitle, bool state,
                                   std::optional<Json> metadata, bool liked);
  // Writes one stored list through the queue; true when it was stored.
  QCoro::Task<bool> changeList(QString key, std::function<QStringList(const QStringList&)> change);
  void emitLocalActionsChanged();
  // The caches of an ended session go; writes of fetches that began before
  // are dropped.
  void forgetCaches();

  std::shared_ptr<HttpClient> client_;
  // Every read-modify-write of a stored list runs here, one after another:
  // the preferences show a write only once it is on disk, so two changes in
  // flight together would otherwise each start from the same old list.
  SerialQueue listChanges_;
  // Rises whenever the caches are forgotten.
  quint64 cacheGeneration_ = 0;
};

}  // namespace maralen
