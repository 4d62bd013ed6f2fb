// The home's refresh cycle and the loaders it adds to the row loaders: the
// banners, the book-summary shelf, the server's continue-reading list and
// the recommendations; the catalogue result with its automatic clean-up.
#include "controllers/home/home_page_state.h"

#include "config/api_config.h"
#include "controllers/home/home_row_rules.h"
#include "controllers/home/home_time_limit.h"
#include "services/banner_image_cache_service.h"
#include "services/book_repository.h"
#include "services/error_reporting_service.h"
#include "services/home_interest_service.h"
#include "services/image_cache_manager.h"
#include "services/media_book_summary_service.h"
#include "services/reader_journey_service.h"
#include "services/recommendation_service.h"
#include "services/slider_service.h"
#include "storage/prefs_store.h"
#include "utils/app_error.h"

#include <QDebug>

#include <QCoroAsyncGenerator>

#include <array>
#include <utility>

namespace maralen {

// Runs refreshes as cycles: startOrJoinRefresh starts one or hands out the running one,
// runRefreshCycle drives it and completes its Completion, and runSingleRefresh queues the loaders
// and waits for them. A loader typically waits for a service, tests the lifetime token, then
// changes members inside update, where mark names the changed part. Several loaders also save a
// snapshot of what they now show. applyRefreshResult counts failures that leave the home without
// data and can start a clean-up, which ends by asking for another refresh.
const QString HomePageState::kBooksLoadErrorText = QStringLiteral("Кітаптарды жүктеу кезінде қате пайда болды");
const QString HomePageState::kRepairStartedText = QStringLiteral("Ескі storage/cache автоматты тазалануда...");
const QString HomePageState::kRepairDoneText = QStringLiteral("Кэш тазаланды. Қайта жүктелуде...");
const QString HomePageState::kRepairFailedPrefix = QStringLiteral("Авто тазалау қатесі: ");
const QString HomePageState::kLogoAsset = QStringLiteral("assets/images/maralen_logo.png");

namespace {

const QString kStoryFamily = QString::fromLatin1(ArticleModel::kFamilyStory);
const QString kCurrentAffairsFamily = QString::fromLatin1(ArticleModel::kFamilyCurrentAffairs);

constexpr std::array<QRgb, 5> kBannerPalette = {0x2F654B, 0x3B715C, 0x6E718E, 0xE6A23C, 0xA1CFAC};

// Puts the new list in only when it differs and tells whether it did, so that callers mark a part
// as changed only for a real change. Equality is that of the items' own operator, order included.
template <typename T>
bool replaced(QList<T>& target, QList<T> value) {
  if (target == value) return false;
  target = std::move(value);
  return true;
}

// Trimmed, blank ones dropped, each at its first place.
QStringList uniqueIds(const QStringList& first, const QStringList& second) {
  // With a and b in first, and b, a blank and c in second, the result is a, b, c.
  QStringList out;
  for (const QStringList* list : {&first, &second})
    for (const QString& id : *list) {
      const QString trimmed = id.trimmed();
      if (!trimmed.isEmpty() && !out.contains(trimmed)) out << trimmed;
    }
  return out;
}

}  // namespace

// --- The refresh cycle -----------------------------------------------------------

void HomePageState::triggerRefresh() {
  startOrJoinRefresh();
}

QCoro::Task<void> HomePageState::triggerRefresh(bool awaitResult) {
  // The cycle starts whatever awaitResult says; the flag decides only whether the caller waits for
  // its end. A disposed home gives no cycle, and the call returns at once.
  const std::optional<Completion<void>> cycle = startOrJoinRefresh();
  if (!awaitResult || !cycle) co_return;
  const Completion<void> running = *cycle;
  co_await running;
}

std::optional<Completion<void>> HomePageState::startOrJoinRefresh() {
  if (isDisposed()) return std::nullopt;
  // Counts joined requests too, while refreshCycles_ below counts only the cycles that were
  // started.
  ++refreshRequests_;
  // A request during a cycle is satisfied by that cycle.
  if (refreshRunning_) return runningCycle_;
  // Stored in runningCycle_, with refreshRunning_ set, before the cycle is run: a request made
  // while the cycle is at work must find both, or it would start a second one.
  Completion<void> done;
  update([&] {
    refreshRunning_ = true;
    runningCycle_ = done;
    ++refreshCycles_;
    mark(kRefresh);
  });
  run(runRefreshCycle(done), QStringLiteral("home refresh cycle"));
  return done;
}

QCoro::Task<void> HomePageState::runRefreshCycle(Completion<void> done) {
  const Lifetime alive = lifetime();
  try {
    QCoro::Task<void> body = runSingleRefresh();
    co_await body;
  } catch (...) {
    qDebug().noquote() << QStringLiteral("[Home] refresh cycle: %1").arg(describeException(std::current_exception()));
  }
  if (alive) {
    update([&] {
      // Cleared before done.complete(), so that a waiter resumed by it can start a new cycle
      // instead of joining the finished one. autoRepairStorageAndRetry relies on this order.
      refreshRunning_ = false;
      runningCycle_.reset();
      mark(kRefresh);
    });
    resetSlowNetworkHintIfReady();
  }
  // Stands outside the alive test and after the catch, so waiters are released even when the home
  // was disposed or the body threw. Without it they would wait forever.
  done.complete();
}

QCoro::Task<void> HomePageState::runSingleRefresh() {
  const Lifetime alive = lifetime();
  if (!alive) co_return;
  // A hint still showing from before is taken down, and the call after this block arms it anew for
  // this cycle.
  if (showSlowNetworkHint_) {
    update([&] {
      showSlowNetworkHint_ = false;
      mark(kSlowHint);
    });
  }
  armSlowNetworkHint();
  // A name already waiting or running is joined, not added again.
  std::vector<Completion<void>> tasks;
  // The tasks in the vector are all queued before the first one is awaited. The loop at the end
  // therefore only collects their ends and does not make them run in its order.
  tasks.push_back(queueHomeTask(
      QStringLiteral("profile"), [this] { return loadUserStatus(); }, 0));
  tasks.push_back(queueHomeTask(
      QStringLiteral("recommendations"), [this] { return refreshHomeRecommendations(); }, 0));
  tasks.push_back(queueHomeTask(
      QStringLiteral("categories"), [this] { return refreshCategories(); }, 0));
  tasks.push_back(queueHomeTask(
      QStringLiteral("books"), [this] { return runIncrementalNewBooksSync(); }, 0));
  tasks.push_back(queueHomeTask(
      QStringLiteral("articles"), [this] { return loadArticles(); }, 0));
  tasks.push_back(queueHomeTask(
      QStringLiteral("stories"), [this] { return loadStoryArticles(); }, 0));
  tasks.push_back(loadMediaBookSummaries());
  tasks.push_back(queueHomeTask(
      QStringLiteral("continue-reading"), [this] { return loadContinueReading(); }, 0));
  tasks.push_back(queueHomeTask(
      QStringLiteral("authors"), [this] { return loadAuthorArticles(); }, 0));
  tasks.push_back(queueHomeTask(
      QStringLiteral("current-affairs"), [this] { return loadCurrentAffairsArticles(); }, 0));
  tasks.push_back(queueHomeTask(
      QStringLiteral("banners"), [this] { return loadBanners(); }, 0));
  // Left out of the vector on purpose of the loop below: the cycle does not wait for this one and
  // may end before it.
  run(loadContinueBooks(), QStringLiteral("continue books"));
  for (const Completion<void>& task : tasks) {
    // The try is inside the loop, so a task that fails does not stop the cycle from waiting for
    // those after it.
    try {
      co_await task;
    } catch (...) {
      // The queue reports task failures itself; the cycle goes on.
    }
  }
}

QCoro::Task<void> HomePageState::refreshCategories() {
  QCoro::Task<void> refreshing = BookRepository::instance().refreshHomeCategories();
  co_await refreshing;
}

void HomePageState::applyRefreshResult(const RefreshResult& result) {
  if (isDisposed()) return;
  lastRefreshResult_ = result;
  // A result can carry both data and an error, so failed is kept apart from hasData().
  const bool failed = result.error() != nullptr;
  update([&] {
    refreshAttempted_ = result.performed();
    lastRefreshOnline_ = result.hasData();
    // The error's own text goes to lastRefreshError_, while displayErrorMessage_ gets a fixed
    // sentence for the reader. A result without an error clears both.
    lastRefreshError_ = failed ? std::optional<QString>(result.errorText()) : std::nullopt;
    displayErrorMessage_ = failed ? std::optional<QString>(kBooksLoadErrorText) : std::nullopt;
    mark(kRefresh);
    // A result that performed nothing leaves both loading flags as they are.
    if (result.performed()) {
      setLoading(&HomeLoadingFlags::booksLoading, false);
      setLoading(&HomeLoadingFlags::categoriesLoading, false);
    }
  });
  // A failure counts only when a refresh was performed, the home has no data at all, and the
  // result brought none or carried an error. In other cases the streak returns to 0, so only
  // failures in a row add up to kRepairStreak.
  const bool good = !result.performed() || hasAnyHomeData() || (result.hasData() && !failed);
  if (good) {
    failedRefreshStreak_ = 0;
  } else if (++failedRefreshStreak_ >= kRepairStreak && !autoRepairDone_) {
    // With data in hand this branch is reached only through an error, hence the first reason;
    // otherwise the refresh brought nothing.
    const QString reason =
        result.hasData() ? QStringLiteral("refresh_error_no_data") : QStringLiteral("offline_no_data");
    run(autoRepairStorageAndRetry(reason), QStringLiteral("home storage repair"));
  }
  resetSlowNetworkHintIfReady();
}

// Empties the book storage, the image cache and the content cache in turn, reports that, then
// loads again. An exception in a step skips the remaining ones, the reload included, and the
// reader gets the failure message instead.
QCoro::Task<void> HomePageState::autoRepairStorageAndRetry(QString reason) {
  const Lifetime alive = lifetime();
  if (!alive || autoRepairDone_) co_return;
  update([&] {
    // Set before the first wait, so a second call stops at the test above. It is not cleared when
    // the clean-up fails, so applyRefreshResult does not start another after a failed attempt.
    autoRepairDone_ = true;
    mark(kRefresh);
  });
  postInfo(kRepairStartedText);
  try {
    // Caches only: the repository keeps the downloaded books' folders, which
    // hold the reader's own underlines and edits.
    QCoro::Task<void> reset = BookRepository::instance().resetOfflineStorage();
    co_await reset;
    QCoro::Task<void> images = ImageCacheManager::clearAllCache();
    co_await images;
    QCoro::Task<PrefsStore> opening = PrefsStore::getInstance();
    PrefsStore prefs = co_await opening;
    QCoro::Task<void> clearing = prefs.clearContentCache();
    co_await clearing;
    if (!alive) co_return;

    Json info = Json::object();
    info["source"] = "auto_storage_cleanup";
    info["reason"] = toStd(reason);
    info["baseUrl"] = toStd(ApiConfig::primaryBaseUrl());
    info["booksCount"] = toStd(QString::number(books_.size()));
    info["categoriesCount"] = toStd(QString::number(categories_.size()));
    info["articlesCount"] = toStd(QString::number(articles_.size()));
    ErrorReportOptions options;
    options.screen = QStringLiteral("HomePage");
    options.additionalInfo = info;
    options.forceSend = true;
    QCoro::Task<bool> report = errorReporter_->reportError(QStringLiteral("Automatic storage/cache reset executed"),
                                                           QStringLiteral("Network"), options);
    // A false answer is only logged: the reload does not depend on the report having been sent.
    if (!co_await report) qDebug().noquote() << QStringLiteral("[Home] the storage reset report was not sent");
    if (!alive) co_return;

    postInfo(kRepairDoneText);
    // A cycle still running began before the reset: let it end, then load
    // everything again from the emptied stores.
    if (refreshRunning_ && runningCycle_) {
      // A copy, because runRefreshCycle resets runningCycle_ before it completes the cycle.
      const Completion<void> running = *runningCycle_;
      co_await running;
      if (!alive) co_return;
    }
    // The cycle awaited above has cleared refreshRunning_ by now, so this starts a new one, unless
    // another request has done so first.
    QCoro::Task<void> again = triggerRefresh(true);
    co_await again;
  } catch (...) {
    const QString text = describeException(std::current_exception());
    qDebug().noquote() << QStringLiteral("[Home] storage repair: %1").arg(text);
    if (alive) postError(kRepairFailedPrefix + text);
  }
}

// --- Banners ---------------------------------------------------------------------

QColor HomePageState::bannerColorForIndex(int index) {
  // The remainder is taken twice so that negative indexes work too. With five colours, 7 gives 2;
  // -1 gives -1, then 4 after adding five, which is the last colour.
  const int n = int(kBannerPalette.size());
  return QColor::fromRgb(kBannerPalette[std::size_t(((index % n) + n) % n)]);
}

QString HomePageState::bannerColorHexForIndex(int index) {
  return colorToHex(bannerColorForIndex(index));
}

QString HomePageState::colorToHex(const QColor& color) {
  // The mask removes the alpha byte that rgb() sets, and the padding keeps six digits: the first
  // palette colour gives #2f654b, and a pure blue gives #0000ff rather than #ff.
  return QStringLiteral("#%1").arg(color.rgb() & 0xFFFFFFu, 6, 16, QLatin1Char('0')).toLower();
}

QList<BannerItem> HomePageState::applyBannerPalette(QList<BannerItem> banners) {
  // Colours go by position in the list, so the sixth banner gets the first palette colour again
  // and a reordered list is coloured anew.
  for (qsizetype i = 0; i < banners.size(); ++i) banners[i] = banners[i].copyWith(bannerColorHexForIndex(int(i)));
  return banners;
}

// The fallback of loadBanners for when the server gave no answer, nothing was stored and the row
// is empty. An empty answer is another case and leaves the row without banners.
QList<BannerItem> HomePageState::defaultBanners() {
  const std::array<std::pair<const char*, const char*>, 3> texts = {{
      {"Кітап оқу", "Терең ойлауды, назар шоғырландыруды дамытады"},
      {"Кітап тыңдау", "Рухани тыныштық сыйлайды"},
      {"Оқу және ойлану", "Қиял мен жасампаздық қуатты өсіреді"},
  }};
  QList<BannerItem> banners;
  for (std::size_t i = 0; i < texts.size(); ++i) {
    BannerItem banner;
    banner.title = QString::fromUtf8(texts[i].first);
    banner.subtitle = QString::fromUtf8(texts[i].second);
    banner.imageType = BannerImageType::Asset;
    banner.imageData = kLogoAsset;
    banner.color = bannerColorHexForIndex(int(i));
    banner.order = 0;
    banner.isActive = true;
    banners << banner;
  }
  return banners;
}

Completion<void> HomePageState::cacheBannerImagesInBackground(QList<BannerItem> banners) {
  // The pointer turns null if the home is destroyed before the task gets to its end, and the list
  // is captured by value, so the task needs no member of the home while it runs.
  const QPointer<HomePageState> self(this);
  return queueHomeTask(
      QStringLiteral("banner-images"),
      [self, banners]() -> QCoro::Task<void> {
        QCoro::Task<int> caching =
            BannerImageCacheService::instance().cacheMissingBannerImages(banners, int(banners.size()));
        const int stored = co_await caching;
        // The pictures are on disk now: the banners redraw with them.
        if (stored > 0 && self && !self->isDisposed()) emit self->changed();
      },
      2);
}

// Works in two stages: stored banners fill an empty row first, then the server's answer decides
// what stays. Reading the store may fail without harm to the second stage, as the exception is
// logged and stored simply remains empty.
QCoro::Task<void> HomePageState::loadBanners() {
  const Lifetime alive = lifetime();
  if (!alive) co_return;
  QList<BannerItem> stored;
  try {
    const PreviewReader reader = previewReader_;
    QCoro::Task<HomeSnapshotData> read = reader ? reader() : OfflineSnapshotService::instance().readHomePreview();
    const HomeSnapshotData preview = co_await read;
    stored = preview.banners;
  } catch (...) {
    qDebug().noquote() << QStringLiteral("[Home] stored banners: %1").arg(describeException(std::current_exception()));
  }
  if (!alive) co_return;
  // Stored banners only fill an empty row; they do not replace banners already shown, which may be
  // newer.
  if (banners_.isEmpty() && !stored.isEmpty()) {
    update([&] {
      banners_ = stored;
      mark(kBanners);
      setLoading(&HomeLoadingFlags::bannersLoading, false);
    });
    cacheBannerImagesInBackground(stored);
    resetSlowNetworkHintIfReady();
  }
  // The row counts as loading only while neither source has given anything to show, so a refresh
  // does not hide banners that are already there.
  update([&] { setLoading(&HomeLoadingFlags::bannersLoading, banners_.isEmpty() && stored.isEmpty()); });
  armSlowNetworkHint();

  // The fetch is bounded by kBannerFetchLimitMs, so a server that does not answer cannot hold up
  // this task, and with it the refresh cycle, without end.
  QCoro::Task<home_limits::Limited<std::optional<QList<BannerItem>>>> fetching =
      home_limits::within(sliders_->fetchActiveSliders(), kBannerFetchLimitMs);
  const home_limits::Limited<std::optional<QList<BannerItem>>> fetched = co_await fetching;
  if (!alive) co_return;
  // Flattens two levels of optional: a missing outer value and a fetch that gave no list both
  // become an empty answer. That must stay distinct from an answer holding an empty list, which
  // clears the row below.
  const std::optional<QList<BannerItem>> answer = fetched.value ? *fetched.value : std::nullopt;
  if (!answer) {
    // Failed or too slow: what is at hand stays, and nothing is saved.
    if (fetched.timedOut) qDebug().noquote() << QStringLiteral("[Home] banners: no answer within the limit");
    update([&] {
      if (banners_.isEmpty()) {
        banners_ = stored.isEmpty() ? defaultBanners() : stored;
        mark(kBanners);
      }
      setLoading(&HomeLoadingFlags::bannersLoading, false);
    });
  } else if (!answer->isEmpty()) {
    // Coloured before the comparison and the save, so the row, the snapshot and the next
    // comparison all hold the same palette colours.
    const QList<BannerItem> coloured = applyBannerPalette(*answer);
    update([&] {
      if (replaced(banners_, coloured)) mark(kBanners);
      setLoading(&HomeLoadingFlags::bannersLoading, false);
    });
    HomeSnapshotUpdate save;
    save.banners = coloured;
    saveSnapshot(std::move(save));
    cacheBannerImagesInBackground(coloured);
  } else {
    // The server has no active banner: none is shown, and none next time.
    update([&] {
      if (replaced(banners_, {})) mark(kBanners);
      setLoading(&HomeLoadingFlags::bannersLoading, false);
    });
    HomeSnapshotUpdate save;
    // Set to an empty list rather than left unset, so that the update carries the fact that there
    // are no banners.
    save.banners = QList<BannerItem>();
    saveSnapshot(std::move(save));
  }
  resetSlowNetworkHintIfReady();
}

// --- Book summaries --------------------------------------------------------------

Completion<void> HomePageState::loadMediaBookSummaries() {
  return queueHomeTask(
      QStringLiteral("media"), [this] { return refreshMediaBookSummaries(); }, 0);
}

// Shows each list the service yields as it arrives, every one replacing the shelf as a whole. The
// refresh cycle reaches this through the queue under the name media, while openMediaBookSummary
// calls it directly and waits for it.
QCoro::Task<void> HomePageState::refreshMediaBookSummaries() {
  const Lifetime alive = lifetime();
  if (!alive) co_return;
  QCoro::AsyncGenerator<QList<MediaBookSummary>> lists = mediaSummaries_->load();
  try {
    auto it = co_await lists.begin();
    while (it != lists.end()) {
      // Tested on every round, because the home can be disposed while the next list is awaited.
      if (!alive) co_return;
      QList<MediaBookSummary> shelf = *it;
      update([&] {
        if (replaced(mediaBookSummaries_, std::move(shelf))) mark(kMediaSummaries);
      });
      co_await ++it;
    }
  } catch (...) {
    // The shelf keeps its last list.
    qDebug().noquote() << QStringLiteral("[Home] book summaries: %1").arg(describeException(std::current_exception()));
  }
  if (!alive) co_return;
  // Reached after the last list and after a failure alike, so the shelf does not stay in its
  // loading state when the service throws.
  update([&] { setLoading(&HomeLoadingFlags::mediaSummariesLoading, false); });
}

// Takes a complete shelf from the caller and replaces the present one without merging. The loading
// flag is cleared even when the lists are equal.
void HomePageState::updateMediaBookSummaries(QList<MediaBookSummary> summaries) {
  if (isDisposed()) return;
  update([&] {
    if (replaced(mediaBookSummaries_, std::move(summaries))) mark(kMediaSummaries);
    setLoading(&HomeLoadingFlags::mediaSummariesLoading, false);
  });
}

// A course opens its screen directly. An upload opens only with a playable source; if it has none,
// the shelf is reloaded once and the same id looked up again. When that does not help either, the
// list of all summaries opens instead. A summary that is neither opens nothing.
QCoro::Task<void> HomePageState::openMediaBookSummary(MediaBookSummary summary) {
  const Lifetime alive = lifetime();
  if (!alive) co_return;
  HomeScreenRequest request;
  request.kind = HomeScreenRequest::Kind::MediaSummary;
  request.subtitle = summary.isAudio() ? QStringLiteral("Аудио кітапбаян") : QStringLiteral("Видео кітапбаян");
  if (const Course* course = summary.course()) {
    (recommendations_ ? *recommendations_ : RecommendationService::instance())
        .trackCourseOpen(*course, summary.isAudio() ? QStringLiteral("audio") : QStringLiteral("video"),
                         QStringLiteral("home_book_summary"));
    request.summary = summary;
    QCoro::Task<void> opening = openScreen(std::move(request));
    co_await opening;
    co_return;
  }
  const UploadedMediaItem* upload = summary.upload();
  if (!upload) co_return;
  std::optional<MediaBookSummary> chosen = summary;
  if (!upload->hasAnyPlayableSource()) {
    QCoro::Task<void> reload = refreshMediaBookSummaries();
    co_await reload;
    if (!alive) co_return;
    // Emptied before the search, so an upload that is gone from the reloaded shelf does not open
    // with its old data.
    chosen.reset();
    for (const MediaBookSummary& fresh : std::as_const(mediaBookSummaries_))
      if (fresh.upload() && fresh.id() == summary.id()) chosen = fresh;
  }
  // The source is tested again because the reloaded item may still have none.
  if (chosen && chosen->upload() && chosen->upload()->hasAnyPlayableSource()) {
    HomeInterestService::instance().recordMediaSummary(chosen->id());
    request.summary = *chosen;
    request.countryCode = detectedCountryCode_;
    QCoro::Task<void> opening = openScreen(std::move(request));
    co_await opening;
    co_return;
  }
  QCoro::Task<void> hub = openAllMediaBookSummaries();
  co_await hub;
}

QCoro::Task<void> HomePageState::openAllMediaBookSummaries() {
  if (isDisposed()) co_return;
  HomeScreenRequest request;
  request.kind = HomeScreenRequest::Kind::MediaHub;
  QCoro::Task<void> opening = openScreen(std::move(request));
  co_await opening;
}

// --- Continue reading ------------------------------------------------------------

QList<ContinueReadingItem> HomePageState::filterVisibleContinueReading(const QList<ContinueReadingItem>& items) const {
  // Filters with the hidden ids kept in the member, whereas loadContinueReading uses the set it
  // has just loaded.
  return home_rows::filterVisibleContinueReading(items, hiddenArticleIds_);
}

QCoro::Task<void> HomePageState::loadContinueReading() {
  const Lifetime alive = lifetime();
  if (!alive) co_return;
  // Loading is shown only for an empty list; entries already there stay visible during the new
  // fetch.
  update([&] { setLoading(&HomeLoadingFlags::continueReadingLoading, continueReading_.isEmpty()); });
  try {
    QCoro::Task<QSet<QString>> hiddenTask = loadHiddenHomeArticleIds();
    const QSet<QString> hidden = co_await hiddenTask;
    if (!alive) co_return;
    QCoro::Task<QList<ContinueReadingItem>> fetching = ReaderJourneyService::instance().fetchContinueReading();
    const QList<ContinueReadingItem> items = co_await fetching;
    if (!alive) co_return;
    const QList<ContinueReadingItem> visible = home_rows::filterVisibleContinueReading(items, hidden);
    update([&] {
      if (replaced(continueReading_, visible)) mark(kContinueReading);
      setLoading(&HomeLoadingFlags::continueReadingLoading, false);
    });
    HomeSnapshotUpdate save;
    // Assigned even when nothing is visible, so the update carries the empty list too. A failed
    // fetch jumps to the catch and saves nothing.
    save.continueReading = visible;
    saveSnapshot(std::move(save));
  } catch (...) {
    qDebug().noquote()
        << QStringLiteral("[Home] continue reading: %1").arg(describeException(std::current_exception()));
    if (!alive) co_return;
    update([&] { setLoading(&HomeLoadingFlags::continueReadingLoading, false); });
  }
}

// --- Recommendations -------------------------------------------------------------

QCoro::Task<void> HomePageState::refreshHomeRecommendations() {
  const Lifetime alive = lifetime();
  if (!alive) co_return;
  QCoro::Task<QSet<QString>> hiddenTask = loadHiddenHomeArticleIds();
  const QSet<QString> hidden = co_await hiddenTask;
  if (!alive) co_return;
  // Remembered before the fetch and compared after it, so that a feed requested for one reader
  // does not change the rows of the next.
  const std::optional<QString> owner = ownerKey_;
  QCoro::Task<std::optional<RecommendationFeedResult>> fetching = RecommendationService::instance().fetchDailyFeed();
  const std::optional<RecommendationFeedResult> feed = co_await fetching;
  // A guest, no feed, or another reader by now: nothing changes.
  if (!alive || !feed || ownerKey_ != owner) co_return;

  // An empty list in the feed means no news, not a wish to clear: the ids in use stay.
  const QStringList bookIds = feed->recommendedBookIds.isEmpty() ? recommendedBookIds_ : feed->recommendedBookIds;
  const QStringList articleIds =
      feed->recommendedArticleIds.isEmpty() ? recommendedArticleIds_ : feed->recommendedArticleIds;
  // Courses and media are replaced as a pair, because they serve one shelf. If the feed has course
  // c1 and no media, the old media ids go too; only when both lists are empty or blank do both old
  // ones stay.
  const bool mediaGiven = !uniqueIds(feed->recommendedCourseIds, feed->recommendedMediaIds).isEmpty();
  const QStringList courseIds = mediaGiven ? feed->recommendedCourseIds : recommendedCourseIds_;
  const QStringList mediaIds = mediaGiven ? feed->recommendedMediaIds : recommendedMediaIds_;

  // The feed's articles are one mixed list; the filters below pick each row's share from it and
  // leave out hidden ids. Each share is then merged with the row's present articles.
  const QList<ArticleModel> fed = feed->articleItemsAsModels();
  const QList<ArticleModel> general = home_rows::mergeArticleLists(
      home_rows::filterGeneralHomeArticles(articles_, hidden), home_rows::filterGeneralHomeArticles(fed, hidden));
  const QList<ArticleModel> authors =
      home_rows::mergeArticleLists(authorArticles_, home_rows::filterAuthorCategoryArticles(fed, hidden));
  const QList<ArticleModel> stories =
      home_rows::mergeArticleLists(storyArticles_, home_rows::filterArticlesByFamily(fed, kStoryFamily, hidden));
  const QList<ArticleModel> affairs = home_rows::mergeArticleLists(
      currentAffairsArticles_, home_rows::filterArticlesByFamily(fed, kCurrentAffairsFamily, hidden));
  const QList<BookModel> orderedBooks = books_.isEmpty() ? books_ : home_rows::orderBooksForHome(books_);
  // A merge that came out empty keeps the present row instead of clearing it. The same holds for
  // the three rows below.
  const QList<ArticleModel> generalRow =
      general.isEmpty() ? articles_ : home_rows::orderArticlesForHome(general, articleIds, hidden);
  const QList<ArticleModel> authorRow =
      authors.isEmpty() ? authorArticles_ : home_rows::orderAuthorArticlesForHome(authors, articleIds, hidden);
  const QList<ArticleModel> storyRow =
      stories.isEmpty() ? storyArticles_ : home_rows::orderArticlesForFamily(stories, kStoryFamily, articleIds, hidden);
  const QList<ArticleModel> affairsRow =
      affairs.isEmpty() ? currentAffairsArticles_
                        : home_rows::orderArticlesForFamily(affairs, kCurrentAffairsFamily, articleIds, hidden);

  // There is no wait between reading the rows above and this update, so the computed lists cannot
  // overwrite a change that came in between.
  update([&] {
    if (recommendedBookIds_ != bookIds || recommendedArticleIds_ != articleIds || recommendedCourseIds_ != courseIds ||
        recommendedMediaIds_ != mediaIds) {
      recommendedBookIds_ = bookIds;
      recommendedArticleIds_ = articleIds;
      recommendedCourseIds_ = courseIds;
      recommendedMediaIds_ = mediaIds;
      mark(kRecommendations);
    }
    if (!home_rows::bookListsAreEqual(books_, orderedBooks)) {
      books_ = orderedBooks;
      mark(kBooks);
    }
    if (replaced(articles_, generalRow)) mark(kArticles);
    if (replaced(authorArticles_, authorRow)) mark(kAuthorArticles);
    if (replaced(storyArticles_, storyRow)) mark(kStoryArticles);
    if (replaced(currentAffairsArticles_, affairsRow)) mark(kCurrentAffairs);
  });

  HomeSnapshotUpdate save;
  // Empty rows are left unset in the update, while the two id lists are assigned even when empty.
  if (!books_.isEmpty()) save.books = books_;
  if (!articles_.isEmpty()) save.articles = articles_;
  if (!authorArticles_.isEmpty()) save.authorArticles = authorArticles_;
  if (!storyArticles_.isEmpty()) save.storyArticles = storyArticles_;
  if (!currentAffairsArticles_.isEmpty()) save.currentAffairsArticles = currentAffairsArticles_;
  save.recommendedBookIds = recommendedBookIds_;
  save.recommendedArticleIds = recommendedArticleIds_;
  saveSnapshot(std::move(save));
  if (!books_.isEmpty())
    spawn(OfflineSnapshotService::instance().saveBookshelfSnapshot(books_, std::nullopt, recommendedBookIds_),
          QStringLiteral("bookshelf snapshot save"));
  // Comes after the update, so both background jobs start from the rows in their new order.
  cacheArticleThumbnailsInBackground(visibleHomeArticleSeeds(), kRecommendationThumbnails);
  prefetchVisibleHomeArticlesInBackground(kRecommendationBodyPrefetch, kRecommendationBodyPool);
}

QStringList HomePageState::recommendedCourseAndMediaIds() const {
  // Course ids lead, and an id found in both lists appears once, at its course place.
  return uniqueIds(recommendedCourseIds_, recommendedMediaIds_);
}

}  // namespace maralen
