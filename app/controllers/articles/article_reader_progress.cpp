// The reader's following of the reading: the live progress figures, the
// stored scroll position and its restore, the reports of a reading, and the
// like and save flags.
#include "controllers/articles/article_reader_screen_state.h"

#include "controllers/settings_controller.h"
#include "services/article_service.h"
#include "services/reader_journey_service.h"
#include "services/reader_position_write_queue.h"
#include "services/reading_session_sink.h"
#include "services/recommendation_service.h"
#include "services/user_service.h"
#include "storage/platform_preferences.h"
#include "utils/app_error.h"
#include "utils/plain_exception.h"

#include <QDebug>
#include <QRegularExpression>
#include <QTimer>

#include <algorithm>
#include <cmath>

namespace maralen {
namespace {

// Halves go away from zero: 2.5 gives 3 and -2.5 gives -3.
int roundHalfAway(double value) {
  return int(std::round(value));
}

void logFailure(const char* what, const std::exception& error) {
  qInfo().noquote() << "article reader:" << what << failureTextForm(error);
}

}  // namespace

// --- The pure rules ------------------------------------------------------

double ArticleReaderScreenState::normalizedReadDepth(const std::optional<ArticleScrollMetrics>& metrics) {
  // The share of the content above a reading line that lies kReadingLine of a viewport below the
  // top edge. If that were 0.5, with maxExtent 900, viewport 100 and pixels 400, the line would be
  // at 450 of 1000 and the depth 0.45.
  if (!metrics) return 0;
  const double maxExtent = std::max(0.0, metrics->maxExtent);
  const double content = metrics->maxExtent + metrics->viewport;
  // Content without height counts as read to the end; the negated form also catches a NaN, which
  // would otherwise reach the division.
  if (!(content > 0)) return 1;
  const double offset = std::clamp(metrics->pixels, 0.0, maxExtent);
  const double line = std::clamp(offset + kReadingLine * metrics->viewport, 0.0, content);
  return std::clamp(line / content, 0.0, 1.0);
}

int ArticleReaderScreenState::estimatedReadSegmentCount(const std::optional<ArticleScrollMetrics>& metrics, int total) {
  if (total <= 0) return 0;
  const double depth = normalizedReadDepth(metrics);
  if (!(depth > 0)) return 0;
  // A segment that is begun counts: depth 0.41 of 10 segments is 4.1 and gives 5. A depth above 0
  // gives at least 1.
  return std::clamp(int(std::ceil(depth * total)), 1, total);
}

std::optional<int> ArticleReaderScreenState::articleReadPercent(const std::optional<ArticleScrollMetrics>& metrics) {
  if (!metrics) return std::nullopt;
  // A page that fits the screen cannot be scrolled and counts as 100. This also keeps the division
  // below from a zero range.
  if (!(metrics->maxExtent > 0)) return 100;
  const double pixels = std::clamp(metrics->pixels, 0.0, metrics->maxExtent);
  // 300 scrolled of a range of 1200 gives 25.
  return std::clamp(roundHalfAway(pixels / metrics->maxExtent * 100), 0, 100);
}

int ArticleReaderScreenState::currentReadingProgressPercent(const std::optional<ArticleScrollMetrics>& metrics,
                                                            int readable) {
  // Mixes the scrolled share with the share of segments reached. Scrolled 40 with 6 of 10 segments
  // gives 40 * 0.55 + 60 * 0.45 = 49. Without readable segments the scrolled share stands alone,
  // and without metrics it is 0.
  const int p = articleReadPercent(metrics).value_or(0);
  if (readable > 0) {
    const int s = roundHalfAway(double(estimatedReadSegmentCount(metrics, readable)) / readable * 100);
    return std::clamp(roundHalfAway(p * 0.55 + s * 0.45), 0, 100);
  }
  return std::clamp(p, 0, 100);
}

int ArticleReaderScreenState::countReadableSegments(const QList<Segment>& segments) {
  int count = 0;
  for (const Segment& segment : segments)
    if (narrativeTextOf(segment)) ++count;
  return count;
}

std::optional<QString> ArticleReaderScreenState::normalizedStorageToken(const QString& text) {
  // Matches a whole run of other characters, so " Ann  Lee! " is trimmed and lowered and then
  // becomes "ann_lee_". Built once, as this is called for each key.
  static const QRegularExpression outside(QStringLiteral("[^a-z0-9._@-]+"));
  const QString lowered = text.trimmed().toLower();
  if (lowered.isEmpty()) return std::nullopt;
  QString out = lowered;
  out.replace(outside, QStringLiteral("_"));
  return out;
}

std::optional<QString> ArticleReaderScreenState::ownerTokenOf(const std::optional<UserModel>& user) {
  // A blank id ends the search with nullopt and the username is not tried; the storage key then
  // falls back to the guest one.
  if (!user) return std::nullopt;
  // The first of the three that is there at all, even when blank.
  for (const std::optional<QString>* value : {&user->id, &user->username, &user->email})
    if (*value) return normalizedStorageToken(**value);
  return std::nullopt;
}

QString ArticleReaderScreenState::articleScrollStorageKey(const QString& articleId,
                                                          const std::optional<QString>& owner) {
  // Owner "ann_lee" and article "42" give the prefix followed by "ann_lee_42"; without an owner it
  // is "guest_42". Saving and lookup both build their keys here, so a change makes positions
  // already stored unreachable.
  return QString::fromLatin1(kScrollKeyPrefix) + owner.value_or(QStringLiteral("guest")) + u'_' +
         normalizedStorageToken(articleId).value_or(QStringLiteral("article"));
}

// --- Figures of this opening ---------------------------------------------

std::optional<ArticleScrollMetrics> ArticleReaderScreenState::scrollMetrics() const {
  if (!hooks_.scrollMetrics) return std::nullopt;
  return hooks_.scrollMetrics();
}

bool ArticleReaderScreenState::toteOn() const {
  const SettingsController* settings = SettingsController::existing();
  // Settings that do not exist yet count as off; asking here does not create them.
  return settings && settings->useToteScript();
}

int ArticleReaderScreenState::articleReadableSegmentCount() const {
  // Until the display list is filled, the raw segments are counted.
  const QList<Segment>& shown = displaySegments_.isEmpty() ? segments_ : displaySegments_;
  // A list replaced is a list with other data: the count follows it.
  const void* data = shown.constData();
  // refreshLiveReadProgress() asks on each scroll event, so the count is kept for the same address
  // and length instead of reading every segment's text again.
  if (readableCountCache_ && std::get<0>(*readableCountCache_) == data &&
      std::get<1>(*readableCountCache_) == shown.size())
    return std::get<2>(*readableCountCache_);
  const int count = countReadableSegments(shown);
  readableCountCache_ = std::make_tuple(data, shown.size(), count);
  return count;
}

int ArticleReaderScreenState::currentReadingProgressPercent() const {
  return currentReadingProgressPercent(scrollMetrics(), articleReadableSegmentCount());
}

int ArticleReaderScreenState::bestReadingProgressPercent() const {
  // The highest figure of this opening counts, so scrolling back to the top does not lower it.
  const int best = std::max(liveReadPercent_, maxReadPercent_);
  if (!scrollMetrics()) return best;
  return std::max(best, currentReadingProgressPercent());
}

int ArticleReaderScreenState::bestReadSegments(int total) const {
  if (total < 1) return 0;
  // The kept figures are cut to total, because the list may have become shorter since they were
  // taken.
  int e = std::max(std::clamp(liveReadSegments_, 0, total), std::clamp(maxReadSegments_, 0, total));
  const std::optional<ArticleScrollMetrics> metrics = scrollMetrics();
  const int best = bestReadingProgressPercent();
  if (metrics) {
    e = std::max(e, estimatedReadSegmentCount(metrics, total));
  } else if (e == 0) {
    // With no scroll view and no count yet, the percent stands in: 30 percent of 12 segments is
    // 3.6 and gives 4.
    e = std::clamp(roundHalfAway(best / 100.0 * total), 0, total);
  }
  // Some progress means at least one segment: 1 percent of 20 rounds to 0 and is raised to 1.
  if (e < 1 && best > 0) e = 1;
  return std::clamp(e, 0, total);
}

qint64 ArticleReaderScreenState::articleReadSeconds() const {
  if (!openedAt_) return 0;
  const qint64 ms = openedAt_->msecsTo(Clock::current().nowUtc());
  // Part seconds are dropped, so 4999 ms gives 4. A clock set back during the reading gives 0 and
  // not a negative time.
  return std::max<qint64>(0, ms / 1000);
}

Json ArticleReaderScreenState::buildArticleActionMetadata(const QString& action, const Json& extra) const {
  Json metadata = Json::object();
  metadata["action"] = toStd(action);
  if (article_) {
    const QString category = article_->categoryId.value_or(QString()).trimmed();
    if (!category.isEmpty()) metadata["categoryId"] = toStd(category);
    const QString type = article_->articleType.value_or(QString()).trimmed();
    if (!type.isEmpty()) metadata["articleType"] = toStd(type);
  }
  metadata["script"] = toteOn() ? "tote" : "cyrillic";
  const int readable = articleReadableSegmentCount();
  metadata["readPercent"] = bestReadingProgressPercent();
  const qint64 seconds = articleReadSeconds();
  // A zero time is left out here, yet recordReadProgressSnapshot() puts it in through extra.
  if (seconds > 0) metadata["readSeconds"] = seconds;
  if (readable > 0) {
    metadata["readSegments"] = bestReadSegments(readable);
    metadata["totalSegments"] = readable;
  }
  // An existing key keeps its place and takes the extra value.
  if (extra.is_object())
    for (auto it = extra.begin(); it != extra.end(); ++it) metadata[it.key()] = it.value();
  return metadata;
}

// --- Opening -------------------------------------------------------------

void ArticleReaderScreenState::cancelReadingTimers() {
  scrollSaveTimer_.cancel();
  progressPersistTimer_.cancel();
  scrollRestoreTimer_.cancel();
}

void ArticleReaderScreenState::resetReadingForOpen() {
  scrollRestoreTimer_.cancel();
  scrollSaveTimer_.cancel();
  // While this is set, neither handleContentScrollChanged() nor persistArticleScrollPosition()
  // stores anything. Otherwise the top of the newly opened page would overwrite the position that
  // is about to be restored.
  scrollRestorePending_ = true;
  // Cleared so that pageShown() restores again even when the same article is opened twice.
  restoredForArticleId_.reset();
  capturedScrollPosition_.reset();
  actionStateLoaded_ = false;
  liveReadPercent_ = 0;
  liveReadSegments_ = 0;
  maxReadPercent_ = 0;
  maxReadSegments_ = 0;
  lastOfflineProgressPercent_ = 0;
  lastSavedScrollArticleId_.reset();
  lastSavedScrollRatio_.reset();
  lastSavedScrollOffset_.reset();
  // Lets persistLiveReadProgress() send the read mark once more for the new opening.
  readMarkSent_ = false;
  readableSegmentCount_ = articleReadableSegmentCount();
}

void ArticleReaderScreenState::requestFrame(std::function<void()> then) {
  if (hooks_.afterNextFrame) {
    hooks_.afterNextFrame(std::move(then));
    return;
  }
  // Without the hook, the call waits for the next turn of the event loop; with this as its
  // context, Qt drops it when the object is gone.
  QTimer::singleShot(0, this, std::move(then));
}

void ArticleReaderScreenState::pageShown(const QString& articleId) {
  const QString id = articleId.trimmed();
  if (isDisposed() || id.isEmpty()) return;
  // Each showing refreshes the figures after the frame, when the new layout can be measured; the
  // restore below runs once per opening.
  requestFrame([this] {
    if (!isDisposed()) refreshLiveReadProgress();
  });
  if (restoredForArticleId_ == id) return;
  // Noted before the restore starts, so a second showing during its waits does not start another.
  restoredForArticleId_ = id;
  run(restoreInitialScrollPosition(id), QStringLiteral("article reader: restore"));
}

void ArticleReaderScreenState::refreshLiveReadProgress() {
  if (isDisposed()) return;
  const std::optional<ArticleScrollMetrics> metrics = scrollMetrics();
  const int count = articleReadableSegmentCount();
  const int est = estimatedReadSegmentCount(metrics, count);
  const int pct = currentReadingProgressPercent(metrics, count);
  const int maxPct = std::max(maxReadPercent_, pct);
  const int maxSeg = std::max(maxReadSegments_, est);
  // Most scroll events change no whole percent or segment; stopping here spares the listeners a
  // redraw and the timer a start.
  if (pct == liveReadPercent_ && est == liveReadSegments_ && count == readableSegmentCount_ &&
      maxPct == maxReadPercent_ && maxSeg == maxReadSegments_)
    return;
  liveReadPercent_ = pct;
  liveReadSegments_ = est;
  readableSegmentCount_ = count;
  maxReadPercent_ = maxPct;
  maxReadSegments_ = maxSeg;
  emit actionsChanged();
  scheduleProgressPersist();
}

void ArticleReaderScreenState::scheduleProgressPersist() {
  progressPersistTimer_.start(kProgressPersistMs, [this] { persistLiveReadProgress(); });
}

void ArticleReaderScreenState::persistLiveReadProgress() {
  // Runs from a timer, so the state may have been disposed since it was started.
  if (isDisposed()) return;
  spawn(persistArticleScrollPosition(), QStringLiteral("article reader: position"));
  const QString id = article_ ? article_->id.trimmed() : QString();
  if (id.isEmpty()) return;
  const int best = std::clamp(bestReadingProgressPercent(), 0, 100);
  // The stored progress only rises: after 30 has been sent, 30 or less sends nothing. The mark is
  // set before the call is spawned, so the next run does not send the same figure again.
  if (best > 0 && best > lastOfflineProgressPercent_) {
    lastOfflineProgressPercent_ = best;
    spawn(articleService_->updateOfflineReadProgress(id, best), QStringLiteral("article reader: offline progress"));
  }
  // From 10 percent on the article counts as read, once per opening; the flag is set at once
  // because the spawned call is not waited for.
  if (!readMarkSent_ && best >= 10) {
    readMarkSent_ = true;
    spawn(ReaderJourneyService::instance().markArticleRead(
              id, article_->title, buildArticleActionMetadata(QStringLiteral("open"), Json{{"readPercent", best}})),
          QStringLiteral("article reader: read mark"));
  }
}

// --- Positions -----------------------------------------------------------

void ArticleReaderScreenState::handleContentScrollChanged() {
  // Movements during a restore or an export do not come from reading and must not become the
  // stored position.
  if (isDisposed() || scrollRestorePending_ || isExporting_) return;
  captureArticleScrollPosition();
  // Not restarted by later events: one write every 400 ms at most.
  if (!scrollSaveTimer_.isActive()) {
    scrollSaveTimer_.start(kScrollSaveMs, [this] {
      if (!isDisposed()) spawn(persistArticleScrollPosition(), QStringLiteral("article reader: position"));
    });
  }
  refreshLiveReadProgress();
}

void ArticleReaderScreenState::captureArticleScrollPosition() {
  const std::optional<ArticleScrollMetrics> metrics = scrollMetrics();
  // Without metrics the earlier capture stays, so persistArticleScrollPosition() can still write
  // the last known position.
  if (!metrics) return;
  // std::clamp needs an upper bound not below the lower one, which a page without range might not
  // give.
  const double maxExtent = std::max(metrics->minExtent, metrics->maxExtent);
  const double offset = std::clamp(metrics->pixels, metrics->minExtent, maxExtent);
  // Both forms are kept because the ratio still fits when the page height changes: 300 of 1200 is
  // 0.25 and lands at 500 once the range is 2000.
  const double ratio = metrics->maxExtent > 0 ? std::clamp(offset / metrics->maxExtent, 0.0, 1.0) : 0.0;
  capturedScrollPosition_ = SavedArticleScrollPosition{ratio, offset};
}

QStringList ArticleReaderScreenState::articleScrollSaveKeys(const QString& articleId) const {
  // The guest key is written for signed-in users too, so the position is still found after signing
  // out.
  QStringList keys{articleScrollStorageKey(articleId, std::nullopt)};
  if (const std::optional<QString> owner = ownerTokenOf(currentUser_)) {
    const QString key = articleScrollStorageKey(articleId, owner);
    // An owner whose token is itself "guest" gives the same key, which is then written once.
    if (!keys.contains(key)) keys << key;
  }
  return keys;
}

// Same keys as for saving, but the owner's comes first, so a user's own position wins over the
// shared guest one.
QStringList ArticleReaderScreenState::articleScrollLookupKeys(const QString& articleId) const {
  QStringList keys;
  if (const std::optional<QString> owner = ownerTokenOf(currentUser_))
    keys << articleScrollStorageKey(articleId, owner);
  const QString guest = articleScrollStorageKey(articleId, std::nullopt);
  if (!keys.contains(guest)) keys << guest;
  return keys;
}

QCoro::Task<void> ArticleReaderScreenState::persistArticleScrollPosition(bool force) {
  const QString id = article_ ? article_->id.trimmed() : QString();
  if (id.isEmpty() || scrollRestorePending_ || isExporting_) co_return;
  captureArticleScrollPosition();
  if (!capturedScrollPosition_) co_return;
  const SavedArticleScrollPosition position = *capturedScrollPosition_;
  // Both differences must be small to skip the write. A move of 8 on a range of 10000 changes the
  // ratio by 0.0008 and is skipped; on a range of 1000 it is 0.008 and is written.
  if (!force && lastSavedScrollArticleId_ == id && lastSavedScrollRatio_ && lastSavedScrollOffset_ &&
      std::abs(position.ratio.value_or(0) - *lastSavedScrollRatio_) < 0.003 &&
      std::abs(position.offset.value_or(0) - *lastSavedScrollOffset_) < 10)
    co_return;
  // Text and keys are fixed before any wait, so a later scroll or change of user does not alter
  // this write.
  const QString text = position.toJsonString(Clock::current().nowUtc());
  const QStringList keys = articleScrollSaveKeys(id);
  // Queued under the article's key, the same one restoreInitialScrollPosition() waits for. The
  // lambda holds copies, and self may be used only while alive holds.
  Completion<void> written = ReaderPositionWriteQueue::write(
      ReaderPositionWriteQueue::articleKey(id), [alive = lifetime(), self = this, id, keys, text, position] {
        return writeScrollPosition(alive, self, id, keys, text, position);
      });
  co_await written;
}

QCoro::Task<void> ArticleReaderScreenState::writeScrollPosition(Lifetime alive, ArticleReaderScreenState* self,
                                                                QString id, QStringList keys, QString text,
                                                                SavedArticleScrollPosition position) {
  // The write outlives the screen; only a live state takes the result.
  const std::shared_ptr<PlatformPreferences> store = co_await PlatformPreferences::getInstance();
  for (const QString& key : keys) {
    const bool stored = co_await store->setString(key, text);
    // A refused key ends the write without noting the position as saved, so the next call does not
    // skip it as unchanged.
    if (!stored) co_return;
  }
  if (!alive) co_return;
  // Noted only after all keys are stored; persistArticleScrollPosition() measures the next move
  // from here.
  self->lastSavedScrollArticleId_ = id;
  self->lastSavedScrollRatio_ = position.ratio;
  self->lastSavedScrollOffset_ = position.offset;
}

QCoro::Task<std::optional<SavedArticleScrollPosition>> ArticleReaderScreenState::loadSavedScrollPosition(
    QString articleId) {
  const QString id = articleId.trimmed();
  if (id.isEmpty()) co_return std::nullopt;
  const QStringList keys = articleScrollLookupKeys(id);
  try {
    const std::shared_ptr<PlatformPreferences> store = co_await PlatformPreferences::getInstance();
    for (const QString& key : keys) {
      const std::optional<QString> text = store->getString(key);
      // A value of another kind is a damaged entry: no position at all.
      if (!text && store->containsKey(key)) co_return std::nullopt;
      // A key that is missing or holds nothing usable leads on to the next one, from the owner's
      // to the guest's.
      if (std::optional<SavedArticleScrollPosition> position =
              SavedArticleScrollPosition::parse(text.value_or(QString())))
        co_return position;
    }
  } catch (const std::exception& error) {
    // A failed read ends as no stored position, so the restore goes on and opens the article at
    // the top.
    logFailure("the stored position was not read:", error);
  }
  co_return std::nullopt;
}

QCoro::Task<void> ArticleReaderScreenState::restoreInitialScrollPosition(QString articleId) {
  const QString id = articleId.trimmed();
  if (id.isEmpty()) co_return;
  Lifetime alive = lifetime();
  // The newest stored value: a write made while leaving ends first.
  const Completion<void> pending = ReaderPositionWriteQueue::waitFor(ReaderPositionWriteQueue::articleKey(id));
  co_await pending;
  if (!alive) co_return;
  const std::optional<SavedArticleScrollPosition> stored = co_await loadSavedScrollPosition(id);
  // Another article may have been opened during the waits; its page must not jump to this one's
  // position.
  if (!alive || !article_ || article_->id.trimmed() != id) co_return;
  // A ratio needs the full page height, so the jump waits until the view reports that its extent
  // has settled.
  if (hooks_.extentSettled) {
    QCoro::Task<void> settled = hooks_.extentSettled();
    co_await settled;
    if (!alive || !article_ || article_->id.trimmed() != id) co_return;
  }
  capturedScrollPosition_ = stored;
  // With nothing stored, offset 0 is applied all the same, because applySavedScrollPosition() is
  // what clears scrollRestorePending_ and lets positions be saved again.
  applySavedScrollPosition(id, stored ? stored : std::optional(SavedArticleScrollPosition{std::nullopt, 0.0}));
}

void ArticleReaderScreenState::applySavedScrollPosition(const QString& articleId,
                                                        std::optional<SavedArticleScrollPosition> position,
                                                        int retries) {
  if (isDisposed()) return;
  // Waits for a frame so that the metrics belong to the laid-out page. A retry comes back through
  // here with one try fewer, which bounds the repetition.
  requestFrame([this, articleId, position, retries] {
    if (isDisposed() || !article_ || article_->id.trimmed() != articleId) return;
    const std::optional<ArticleScrollMetrics> metrics = scrollMetrics();
    if (!metrics) {
      if (retries > 0)
        scrollRestoreTimer_.start(kRestoreRetryNoScrollMs, [this, articleId, position, retries] {
          applySavedScrollPosition(articleId, position, retries - 1);
        });
      return;
    }
    const std::optional<double> ratio = position ? position->ratio : std::nullopt;
    const std::optional<double> offset = position ? position->offset : std::nullopt;
    // A ratio up to 0.001 and an offset up to 8 are as good as the top. Such a position needs no
    // scroll range and is applied at once; a larger one waits until the page has a range.
    const bool meaningful = (ratio && *ratio > 0.001) || (offset && *offset > 8);
    if (!(metrics->maxExtent > 0) && meaningful) {
      if (retries > 0)
        scrollRestoreTimer_.start(kRestoreRetryNoRangeMs, [this, articleId, position, retries] {
          applySavedScrollPosition(articleId, position, retries - 1);
        });
      return;
    }
    double target = metrics->minExtent;
    if (ratio && metrics->maxExtent > 0)
      target = std::clamp(*ratio, 0.0, 1.0) * metrics->maxExtent;
    else if (offset)
      target = *offset;
    // The page may be shorter than when the offset was stored, so the target is kept inside the
    // present range.
    target = std::clamp(target, metrics->minExtent, std::max(metrics->minExtent, metrics->maxExtent));
    if (hooks_.jumpTo) hooks_.jumpTo(target);
    // Cleared only after the jump, so a scroll event sent during it is ignored. The two calls
    // below then take the new position and figures themselves.
    scrollRestorePending_ = false;
    captureArticleScrollPosition();
    refreshLiveReadProgress();
  });
}

// --- Reports -------------------------------------------------------------

QCoro::Task<void> ArticleReaderScreenState::recordReadProgressSnapshot(QString reason) {
  const QString id = article_ ? article_->id.trimmed() : QString();
  if (id.isEmpty()) co_return;
  // Everything is taken now: a snapshot at disposal outlives the state.
  QCoro::Task<void> writing = persistArticleScrollPosition(true);
  const int percent = bestReadingProgressPercent();
  const qint64 seconds = articleReadSeconds();
  const int count = articleReadableSegmentCount();
  const int segments = bestReadSegments(count);
  // These values replace the ones buildArticleActionMetadata() works out, so the metadata and the
  // reports below carry the same figures.
  Json extra{{"readPercent", percent}, {"readSeconds", seconds}};
  if (count > 0) {
    extra["readSegments"] = segments;
    extra["totalSegments"] = count;
  }
  extra["snapshot"] = true;
  const Json metadata = buildArticleActionMetadata(QStringLiteral("open"), extra);
  const std::optional<QDateTime> openedAt = openedAt_;
  const QString title = article_->title;
  const std::shared_ptr<ArticleService> service = articleService_;
  RecommendationService* recommendations = recommendations_;
  // The write was started above, and by now every figure is copied into locals. Code added below
  // must keep to those locals, since the state may be gone after this wait.
  co_await writing;
  // An article opened by mistake is not reported: 0 percent after 3 seconds ends here, while 0
  // percent after 5 seconds goes on. The position is written in both cases.
  if (percent <= 0 && seconds < 5) co_return;
  // Each report has its own try block, so a failing one does not keep the next from being sent.
  try {
    if (openedAt)
      ReadingSessionSink::instance().recordSessionProgress(id, QStringLiteral("article"), seconds, *openedAt);
  } catch (const std::exception& error) {
    logFailure("the daily goal report failed:", error);
  }
  try {
    co_await ReaderJourneyService::instance().recordLocalAction(QStringLiteral("open"), id, title, metadata, reason);
  } catch (const std::exception& error) {
    logFailure("the local open action failed:", error);
  }
  // Staying on the page makes up for little scrolling: 4 percent after 25 seconds counts as read,
  // 4 percent after 10 seconds does not, and 10 percent always does.
  if (percent >= 10 || (percent >= 3 && seconds >= 20))
    spawn(ReaderJourneyService::instance().markArticleRead(id, title, metadata),
          QStringLiteral("article reader: read mark"));
  spawn(service->updateOfflineReadProgress(id, percent), QStringLiteral("article reader: offline progress"));
  spawn(recommendations->trackEvent(id, QStringLiteral("article"), QStringLiteral("open"), metadata,
                                    QStringLiteral("article_reader_exit_snapshot"), percent, seconds, reason),
        QStringLiteral("article reader: tracking"));
}

void ArticleReaderScreenState::trackBottomAction(const QString& metadataAction, const QString& action,
                                                 const Json& extra, const QString& reason, bool logRecommendation) {
  const QString id = article_ ? article_->id.trimmed() : QString();
  if (id.isEmpty()) return;
  // The metadata may name the action differently from the report: toggleFlag() passes "like" here
  // for both directions and "like" or "dislike" as the action.
  const Json metadata = buildArticleActionMetadata(metadataAction, extra);
  spawn(ReaderJourneyService::instance().recordLocalAction(action, id, article_->title, metadata, reason),
        QStringLiteral("article reader: local action"));
  if (logRecommendation)
    spawn(recommendations_->trackEvent(id, QStringLiteral("article"), action, metadata,
                                       QStringLiteral("article_reader_bottom_actions"), bestReadingProgressPercent(),
                                       articleReadSeconds(), reason),
          QStringLiteral("article reader: tracking"));
}

// --- Like and save -------------------------------------------------------

QCoro::Task<void> ArticleReaderScreenState::loadArticleActionState(QString articleId) {
  const QString id = articleId.trimmed();
  if (id.isEmpty()) co_return;
  Lifetime alive = lifetime();
  try {
    const std::shared_ptr<PlatformPreferences> store = co_await PlatformPreferences::getInstance();
    if (!alive) co_return;
    // A flag that was never stored reads as false.
    isLiked_ = store->getBool(QString::fromLatin1(ReaderJourneyService::kLikedFlagPrefix) + id).value_or(false);
    isSaved_ = store->getBool(QString::fromLatin1(ReaderJourneyService::kSavedFlagPrefix) + id).value_or(false);
  } catch (const std::exception& error) {
    logFailure("the like and save flags were not read:", error);
    if (!alive) co_return;
  }
  // Set after a failed read as well; the flags then keep the values they had.
  actionStateLoaded_ = true;
  emit actionsChanged();
}

QCoro::Task<void> ArticleReaderScreenState::toggleArticleLike() {
  return toggleFlag(true);
}

QCoro::Task<void> ArticleReaderScreenState::toggleArticleSaved() {
  return toggleFlag(false);
}

QCoro::Task<void> ArticleReaderScreenState::toggleFlag(bool like) {
  const QString id = article_ ? article_->id.trimmed() : QString();
  if (id.isEmpty() || isDisposed()) co_return;
  Lifetime alive = lifetime();
  // The reference points into the state, so it must not be used after a wait before alive is
  // tested.
  bool& flag = like ? isLiked_ : isSaved_;
  const bool value = !flag;
  // The button redraws before anything is stored.
  flag = value;
  emit actionsChanged();
  const QString word = like ? QStringLiteral("like") : QStringLiteral("save");
  const QString title = article_->title;
  const Json metadata = buildArticleActionMetadata(word, Json{{"value", value}});
  try {
    ReaderJourneyService& journey = ReaderJourneyService::instance();
    if (like)
      co_await journey.setArticleLikedLocal(id, title, value, metadata);
    else
      co_await journey.setArticleSavedLocal(id, title, value, metadata);
    // The local store comes before the reports and the server call, so a flag that could not be
    // stored is not announced.
    if (!alive) co_return;
    const QString action = like ? (value ? QStringLiteral("like") : QStringLiteral("dislike"))
                                : (value ? QStringLiteral("save") : QStringLiteral("unsave"));
    const QString reason = like ? (value ? QStringLiteral("tap_like") : QStringLiteral("tap_unlike"))
                                : (value ? QStringLiteral("tap_save") : QStringLiteral("tap_unsave"));
    // The last argument keeps this out of the recommendation tracking; only the local action is
    // recorded.
    trackBottomAction(word, action, Json{{"value", value}}, reason, false);
    // The server's answer is not used: the local record is the truth here.
    if (like)
      spawn(journey.toggleArticleLike(id, value), QStringLiteral("article reader: like"));
    else
      spawn(journey.toggleArticleSave(id, value), QStringLiteral("article reader: save"));
  } catch (const std::exception& error) {
    logFailure("the flag was not stored:", error);
    // The tap is taken back by setting the opposite of value, so the button shows what is stored;
    // without a live state there is no button to correct.
    if (!alive) co_return;
    (like ? isLiked_ : isSaved_) = !value;
    emit actionsChanged();
  }
}

// --- Lifecycle and the user ---------------------------------------------

void ArticleReaderScreenState::handleLifecycle(AppLifecycleState state) {
  if (isDisposed() || state == AppLifecycleState::Resumed) return;
  // The pending writes are not needed: the snapshot forces a write of the position and sends the
  // offline progress itself.
  scrollSaveTimer_.cancel();
  progressPersistTimer_.cancel();
  spawn(recordReadProgressSnapshot(QStringLiteral("article_reader_background")),
        QStringLiteral("article reader: snapshot"));
}

QCoro::Task<void> ArticleReaderScreenState::loadUserStatus() {
  Lifetime alive = lifetime();
  const std::shared_ptr<UserService> users = userService_;
  try {
    std::optional<UserModel> user = co_await users->getCurrentUser();
    if (!alive) co_return;
    // The local copy is used only when the service answers with no user. An exception skips it and
    // leaves currentUser_ unchanged.
    if (!user) {
      user = co_await users->loadLocalUserData();
      if (!alive) co_return;
    }
    setCurrentUser(std::move(user));
  } catch (const std::exception& error) {
    logFailure("the user was not loaded:", error);
  }
}

void ArticleReaderScreenState::setCurrentUser(std::optional<UserModel> user) {
  if (isDisposed()) return;
  currentUser_ = std::move(user);
  // canEdit() and the highlighting follow from the user, so the editing controls must be redrawn.
  emit editingChanged();
}

}  // namespace maralen
