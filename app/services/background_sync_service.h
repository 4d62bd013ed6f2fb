#pragma once

#include "models/article_model.h"
#include "models/banner_item.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <QCoroTask>

#include <functional>
#include <optional>

namespace maralen {

class ArticleService;
class SliderService;

// The shared background sync: brings the local catalogue and its covers,
// the recommendation ids, the banners, the four home article rows with
// their bodies and thumbnails, and the home and bookshelf snapshots up to
// date without any screen open. A background-task scheduler would run it
// through the callback `backgroundSyncDispatcher` hands over; the desktop
// registers no scheduled task, so start-up only marks it initialised and
// the routine runs only when called.
class BackgroundSyncService {
 public:
  BackgroundSyncService() = delete;

  static constexpr const char* kLastCompletedKey = "background.sync.last_completed_utc_ms.v1";
  static constexpr const char* kLastStartedKey = "background.sync.last_started_utc_ms.v1";
  static constexpr const char* kLastReasonKey = "background.sync.last_reason.v1";
  // The scheduler's part of the reason: "<tag>:<task name>".
  static constexpr const char* kSchedulerTag = "desktop-scheduler";
  static constexpr int kArticleTake = 60;
  static constexpr int kRowTypedTake = 8;
  static constexpr int kRowGeneralTake = 40;
  static constexpr int kRowCap = 12;
  static constexpr int kCoverCount = 60;
  static constexpr int kFeedTake = 60;
  static constexpr int kThumbnailCount = 60;
  static constexpr qint64 kArticleFetchLimitMs = 10'000;
  static constexpr qint64 kBodyDetailTimeoutMs = 5'000;
  static const QStringList kBannerPalette;

  // What a scheduler calls for each task: the task's name and its input
  // (unused); true when the sync finished, false when it failed.
  using TaskCallback = std::function<QCoro::Task<bool>(QString taskName, QVariantMap input)>;

  static QCoro::Task<void> initialize();
  static bool isInitialized();

  // The callback last handed over by backgroundSyncDispatcher; none before.
  static TaskCallback dispatchedCallback();

  // One scheduled task: the update check (its result and failure ignored),
  // then the sync without interval. Never raises.
  static QCoro::Task<bool> runScheduledTask(QString taskName, QVariantMap input);

  // The sync, unless the last completed run is less than `minIntervalMs`
  // old (0 or less: always). Raises the first error of its main sequence;
  // the loaders fail soft.
  static QCoro::Task<void> runSharedSync(qint64 minIntervalMs, QString reason);

  // --- Loaders: never fail, none for nothing -------------------------------------
  static QCoro::Task<std::optional<QList<BannerItem>>> loadBannersForSnapshot(SliderService& sliders);
  using ArticleFetch = std::function<QCoro::Task<QList<ArticleModel>>()>;
  static QCoro::Task<std::optional<QList<ArticleModel>>> tryFetchArticles(ArticleFetch fetch);
  static QCoro::Task<std::optional<QList<ArticleModel>>> loadFamilyArticlesForSnapshot(ArticleService& articles,
                                                                                       QString family);
  static QCoro::Task<std::optional<QList<ArticleModel>>> loadAuthorArticlesForSnapshot(ArticleService& articles);

  // --- List rules (the home's own, which this layer cannot reach) -------------------
  static QList<ArticleModel> filterArticlesByFamily(const QList<ArticleModel>& articles, const QString& family);
  static QList<ArticleModel> filterAuthorCategoryArticles(const QList<ArticleModel>& articles);
  static QList<ArticleModel> mergeArticleLists(const QList<ArticleModel>& first, const QList<ArticleModel>& second);
  static void sortArticlesByDate(QList<ArticleModel>& articles);
  static QString normalizeArticleCategoryToken(const QString& text);
  static bool looksLikeAuthorCategoryToken(const QString& token);
  static QList<BannerItem> applySyncPalette(QList<BannerItem> banners);
  // Whether a run `nowMs` after the one completed at `lastMs` may go.
  static bool intervalAllows(qint64 nowMs, qint64 lastMs, qint64 minIntervalMs);
};

// Hands a scheduler the task callback. The desktop has no scheduler to hand
// it to: the callback is only kept (dispatchedCallback).
void backgroundSyncDispatcher();

}  // namespace maralen
