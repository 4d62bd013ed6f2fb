/*
 * Holds a media catalogue of courses and uploaded items and turns it into the entries, sections,
 * chips and daily card that a page shows. start() loads the user and the country and restores both
 * caches before the server is asked; the uploads are then matched with the server's list, and
 * lessons are scanned so that uploads used as lessons stay out of sight. Entries are built on
 * demand, helped by two memos that compare their inputs. Where loads or syncs overlap, a
 * generation number lets the newest one write. Coroutines that touch members after a wait test
 * their Lifetime first.
 */
#include "controllers/media/media_hub_state.h"

#include "config/api_config.h"
#include "config/video_platform_hosts.h"
#include "models/record_values.h"
#include "services/auth_required_exception.h"
#include "services/course_service.h"
#include "services/daily_discovery_service.h"
#include "services/home_discovery_selection.h"
#include "services/media_progress_service.h"
#include "services/network_region_service.h"
#include "services/recommendation_service.h"
#include "services/routing_http_client.h"
#include "services/user_service.h"
#include "storage/prefs_store.h"
#include "utils/app_error.h"
#include "utils/bounded_json.h"
#include "utils/clock.h"
#include "utils/plain_exception.h"

#include <QDebug>
#include <QRegularExpression>
#include <QTimeZone>
#include <QUrl>
#include <QUrlQuery>
#include <QtConcurrent>

#include <QCoroFuture>

#include <algorithm>
#include <cmath>

namespace maralen {
namespace {

const QString kAudio = QStringLiteral("audio");
const QString kVideo = QStringLiteral("video");

bool isBlank(const std::optional<QString>& value) {
  return !value || value->trimmed().isEmpty();
}

// A text made of spaces counts as missing, so it cannot hide a fallback further down.
std::optional<QString> trimmedOrNone(const std::optional<QString>& value) {
  if (isBlank(value)) return std::nullopt;
  return value->trimmed();
}

// A failure's text without its first "Exception: ".
QString shownFailure(const std::exception& error) {
  QString text = failureTextForm(error);
  const qsizetype at = text.indexOf(QLatin1String("Exception: "));
  if (at >= 0) text.remove(at, 11);
  return text;
}

// The creation date comes before the update date, so editing an old course that has one does not
// lift it in the order. An undated course counts as `now`, which places it among the newest. The
// caller passes `now` so that one sort uses the same moment throughout.
qint64 courseMicros(const Course& course, const QDateTime& now) {
  if (course.createdAt) return course.createdAt->microsSinceEpoch;
  if (course.updatedAt) return course.updatedAt->microsSinceEpoch;
  return now.toMSecsSinceEpoch() * 1000;
}

RecordDateTime utcOf(qint64 micros) {
  RecordDateTime out;
  out.microsSinceEpoch = micros;
  out.isUtc = true;
  return out;
}

// The row's value as text, trimmed; none for missing and null.
std::optional<QString> rowText(const Json& row, const char* key) {
  const Json* value = record_values::member(row, key);
  if (!value) return std::nullopt;
  std::optional<QString> text = record_values::textForm(*value);
  if (!text) return std::nullopt;
  return text->trimmed();
}

// rowText() returns an empty text for an empty string in the row. This turns it into none, for
// fields where an empty server value must not replace what is held.
std::optional<QString> nonEmpty(const std::optional<QString>& text) {
  if (!text || text->isEmpty()) return std::nullopt;
  return text;
}

QString platformLabel(MediaVideoPlatform platform) {
  return platform == MediaVideoPlatform::youtube ? QStringLiteral("YouTube") : QStringLiteral("Tencent");
}

QString statusMessage(MediaVideoPlatform platform, MediaVideoPublishStatus status) {
  const QString label = platformLabel(platform);
  switch (status) {
    case MediaVideoPublishStatus::pending: return label + QStringLiteral(" кезекте");
    case MediaVideoPublishStatus::inProgress: return label + QStringLiteral(" жарияланып жатыр");
    case MediaVideoPublishStatus::succeeded: return label + QStringLiteral(" дайын");
    case MediaVideoPublishStatus::failed: return label + QStringLiteral(" жарияланбады");
  }
  // Reached only by a value outside the enumeration.
  return label;
}

// Tells an address of the app's own server from one on a video platform. The host has to equal the
// primary API host, so a relative address, whose host is empty, does not match. Two of the paths
// count anywhere in the address's path, "/uploads/media/" only at its beginning.
bool isOwnStreamPath(const QUrl& url) {
  const QString primaryHost = QUrl(ApiConfig::primaryBaseUrl()).host().toLower();
  if (primaryHost.isEmpty() || url.host().toLower() != primaryHost) return false;
  const QString path = url.path().toLower();
  return path.contains(QLatin1String("/api/mediafile/")) || path.startsWith(QLatin1String("/uploads/media/")) ||
         path.contains(QLatin1String("/video/stream"));
}

// Recognises one upload that turns up under two ids, by its type and its four addresses.
// `noAddress` warns the caller that the text holds nothing but the type: "video||||" would be the
// same for any video without addresses, and comparing it would merge strangers.
QString signatureOf(const UploadedMediaItem& item, bool* noAddress) {
  const QString preview = item.previewUrl.value_or(QString()).trimmed();
  const QString youtube = item.youtubeUrl.value_or(QString()).trimmed();
  const QString tencent = item.tencentUrl.value_or(QString()).trimmed();
  const QString fallback = item.fallbackMediaUrl.value_or(QString()).trimmed();
  *noAddress = preview.isEmpty() && youtube.isEmpty() && tencent.isEmpty() && fallback.isEmpty();
  return QStringList{item.mediaType, preview, youtube, tencent, fallback}.join(u'|');
}

// Makes storage optional for the callers: when the store does not open they restore or save
// nothing, and no error reaches the user.
QCoro::Task<std::optional<PrefsStore>> preferences() {
  try {
    QCoro::Task<PrefsStore> getting = PrefsStore::getInstance();
    PrefsStore store = co_await getting;
    co_return store;
  } catch (const std::exception&) {
    co_return std::nullopt;
  }
}

}  // namespace

// With startNow false nothing is loaded until start() is called. discoveryTime_ is fixed here and
// moved on by checkDiscoverySlot(), so the daily card does not change in the middle of a time
// slot.
MediaHubState::MediaHubState(std::optional<UserModel> currentUser, BookSummariesCallback onBookSummariesChanged,
                             bool startNow, QObject* parent)
    : ScreenState(parent),
      inputUser_(currentUser),
      onBookSummaries_(std::move(onBookSummariesChanged)),
      currentUser_(std::move(currentUser)),
      discoveryTime_(Clock::current().nowLocal()) {
  if (startNow) start();
}

MediaHubState::~MediaHubState() {
  dispose();
}

// To be called once, as each call connects to the progress signal and begins the loads anew. The
// three run side by side and may end in any order.
void MediaHubState::start() {
  progressConnection_ = connect(&MediaProgressService::instance(), &MediaProgressService::changes, this, [this] {
    if (!isDisposed()) emit progressChanged();
  });
  run(loadCurrentUser(), QStringLiteral("media hub: user"));
  run(primeMediaHub(), QStringLiteral("media hub: prime"));
  run(loadCountryCode(), QStringLiteral("media hub: country"));
}

void MediaHubState::onDispose() {
  disconnect(progressConnection_);
  // The services are made when first needed, so one that was never asked for is null here.
  if (courseClient_) courseClient_->dispose();
  if (uploadClient_) uploadClient_->close();
  if (users_) users_->dispose();
  if (daily_) daily_->dispose();
}

// The old service is disposed before it is replaced. After a null one, dailyService() makes its
// own at the next use.
void MediaHubState::setDailyDiscoveryService(std::unique_ptr<DailyDiscoveryService> service) {
  if (daily_) daily_->dispose();
  daily_ = std::move(service);
}

DailyDiscoveryService& MediaHubState::dailyService() {
  if (!daily_) daily_ = std::make_unique<DailyDiscoveryService>();
  return *daily_;
}

// Both copies are set: currentUser_ decides the rights from now on, while inputUser_ is what
// loadCurrentUser() starts from and keeps if its first call throws.
void MediaHubState::setCurrentUser(std::optional<UserModel> user) {
  inputUser_ = user;
  currentUser_ = std::move(user);
  emit userChanged();
}

// Good for making sure the service exists. Code that waits on it copies the shared pointer
// uploadClient_ right after this call, so that the service outlives the wait.
MediaUploadService& MediaHubState::uploadService() {
  if (!uploadClient_) uploadClient_ = std::make_shared<MediaUploadService>();
  return *uploadClient_;
}

// Handed out as a shared pointer, so that a coroutine can hold the service across a wait during
// which this state may go away.
std::shared_ptr<CourseService> MediaHubState::courseService() {
  if (!courseClient_) courseClient_ = std::make_shared<CourseService>();
  return courseClient_;
}

std::shared_ptr<UserService> MediaHubState::userService() {
  if (!users_) users_ = std::make_shared<UserService>();
  return users_;
}

void MediaHubState::setUploads(QList<UploadedMediaItem> items) {
  *uploads_ = std::move(items);
  // After disposal the list is still written but nobody is told.
  if (!isDisposed()) emit uploadsChanged();
}

// --- Priming and loading ----------------------------------------------------

QCoro::Task<void> MediaHubState::primeMediaHub() {
  const Lifetime alive = lifetime();
  // Both restores are under way before the first wait. They finish before the server is asked, so
  // that cached content appears first and the load works on top of it.
  QCoro::Task<void> cache = restoreCachedMediaHub();
  QCoro::Task<void> uploads = restoreUploadedVideos();
  co_await cache;
  co_await uploads;
  if (!alive) co_return;
  // While priming_ is set, publishBookSummaries() sends nothing, not even when
  // restoreUploadedVideos() calls it. The receiver's first list is therefore made from both caches
  // together and not from one half.
  priming_ = false;
  publishBookSummaries();
  QCoro::Task<void> load = loadMediaHub();
  co_await load;
}

QCoro::Task<void> MediaHubState::restoreCachedMediaHub() {
  const Lifetime alive = lifetime();
  QCoro::Task<std::optional<PrefsStore>> opening = preferences();
  std::optional<PrefsStore> store = co_await opening;
  if (!store || !alive) co_return;
  std::optional<QString> text;
  try {
    text = store->getString(QString::fromLatin1(kCatalogKey));
  } catch (const std::exception&) {
    co_return;
  }
  if (!text || text->trimmed().isEmpty()) co_return;
  // A cache of 80 courses with their lessons is read off the UI thread.
  QFuture<std::optional<CachedCatalog>> decoding =
      QtConcurrent::run([text = *text] { return decodeCatalogCache(text); });
  std::optional<CachedCatalog> cached = co_await decoding;
  if (!cached || !alive) co_return;
  // Ranked afresh instead of trusting the stored order, since an undated course counts as created
  // now.
  const QList<Course> ranked = rankCourses(cached->courses, cached->ids, Clock::current().nowUtc());
  if (ranked.isEmpty()) co_return;
  // A server load that ended first is not undone.
  if (courses_.isEmpty()) courses_ = ranked;
  if (recommendedIds_.isEmpty() && !cached->ids.isEmpty()) recommendedIds_ = cached->ids;
  // Lifts the loading state as soon as cached courses can be shown. loadMediaHub() sets it anew
  // when it begins.
  loading_ = false;
  emit catalogChanged();
  emit loadingChanged();
}

// Runs on a worker thread and must not touch the state's members. A text of the wrong shape gives
// none. An element that is no object or has a blank id is skipped, whereas one whose parsing
// throws discards the whole cache, as the catch lies outside the loop.
std::optional<MediaHubState::CachedCatalog> MediaHubState::decodeCatalogCache(const QString& text) {
  try {
    const Json decoded = parseJsonBounded(text.toUtf8());
    if (!decoded.is_object()) return std::nullopt;
    const auto found = decoded.find("courses");
    if (found == decoded.end() || !found->is_array()) return std::nullopt;
    CachedCatalog out;
    for (const Json& element : *found) {
      if (!element.is_object()) continue;
      Course course = Course::fromJson(element);
      if (course.courseId.trimmed().isEmpty()) continue;
      out.courses << std::move(course);
    }
    const auto ids = decoded.find("recommendedMediaIds");
    out.ids = ids == decoded.end() ? QStringList() : parseCachedStringList(*ids);
    return out;
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

// Also runs on a worker and uses only its arguments. decodeCatalogCache() reads back the courses
// and the ids; it does not look at the time stamp.
QString MediaHubState::encodeCatalogCache(const QList<Course>& courses, const QStringList& ids,
                                          const QDateTime& nowUtc) {
  Json out = Json::object();
  out["updatedAtUtc"] = toStd(nowUtc.toUTC().toString(Qt::ISODateWithMs));
  out["recommendedMediaIds"] = toJson(ids);
  Json list = Json::array();
  // loadMediaHub() passes the courses already ranked, so the limit cuts off the lowest places.
  for (qsizetype i = 0; i < courses.size() && i < kCourseLimit; ++i) list.push_back(courses[i].toJson());
  out["courses"] = std::move(list);
  return QString::fromUtf8(dumpJson(out));
}

// The order is kept because a position in this list is the rank that recommendationRank() returns.
// The list "b", " a ", "", "b" becomes "b", "a".
QStringList MediaHubState::parseCachedStringList(const Json& value) {
  QStringList out;
  if (!value.is_array()) return out;
  for (const Json& element : value) {
    const std::optional<QString> text = record_values::textForm(element);
    if (!text) continue;
    const QString trimmed = text->trimmed();
    if (!trimmed.isEmpty() && !out.contains(trimmed)) out << trimmed;
  }
  return out;
}

// Takes its lists by value, since it is started and left to run while courses_ and recommendedIds_
// may change. Encoding happens on a worker, and a failed write is dropped without a message.
QCoro::Task<void> MediaHubState::persistCachedMediaHub(QList<Course> courses, QStringList ids) {
  QCoro::Task<std::optional<PrefsStore>> opening = preferences();
  std::optional<PrefsStore> store = co_await opening;
  if (!store) co_return;
  const QDateTime now = Clock::current().nowUtc();
  QFuture<QString> encoding = QtConcurrent::run(
      [courses = std::move(courses), ids = std::move(ids), now] { return encodeCatalogCache(courses, ids, now); });
  const QString text = co_await encoding;
  try {
    QCoro::Task<bool> writing = store->setString(QString::fromLatin1(kCatalogKey), text);
    co_await writing;
  } catch (const std::exception&) {
    // The next load writes it again.
  }
}

// Returns the video categories followed by the audio ones, or nothing at all if either request
// fails. Half a list would be worse than none: once any category is configured for the view,
// page() makes chips and upload sections from configured categories alone, so items of the failed
// type would lose theirs. With an empty list the hub groups by the items' own labels.
QCoro::Task<QList<MediaCategoryOption>> MediaHubState::loadConfiguredMediaCategories() {
  uploadService();
  // Held by the coroutine, so that the service lives until both answers are in.
  std::shared_ptr<MediaUploadService> service = uploadClient_;
  QCoro::Task<QList<MediaCategoryOption>> video = service->fetchCategories(kVideo);
  QCoro::Task<QList<MediaCategoryOption>> audio = service->fetchCategories(kAudio);
  QList<MediaCategoryOption> out;
  bool failed = false;
  // Both are under way; each is awaited in turn.
  try {
    out = co_await video;
  } catch (const std::exception&) {
    failed = true;
  }
  try {
    // Awaited even when the videos have failed, so that a failure of this request is caught here
    // too.
    QList<MediaCategoryOption> audios = co_await audio;
    out << audios;
  } catch (const std::exception&) {
    failed = true;
  }
  if (failed) co_return QList<MediaCategoryOption>();
  co_return out;
}

QCoro::Task<void> MediaHubState::loadMediaHub() {
  const Lifetime alive = lifetime();
  // Only the newest load applies what it found.
  const quint64 generation = ++loadGeneration_;
  // With uploads already on show there is no loading state; for the same reason an error is not
  // shown further down.
  loading_ = uploads_->isEmpty();
  error_.reset();
  emit loadingChanged();
  // The load works on copies of the present values and writes them back at the end. A load that is
  // overtaken by a newer one thus leaves the members alone.
  QList<Course> courses = courses_;
  QStringList ids = recommendedIds_;
  QList<MediaCategoryOption> categories = categories_;
  std::optional<QString> error;
  try {
    QCoro::Task<QList<MediaCategoryOption>> loadingCategories = loadConfiguredMediaCategories();
    categories = co_await loadingCategories;
    if (!alive) co_return;
    try {
      std::shared_ptr<CourseService> client = courseService();
      QCoro::Task<QList<Course>> fetching = client->getCourses(kCourseLimit);
      const QList<Course> fetched = co_await fetching;
      QList<Course> published;
      // Unpublished courses are left out before ranking, so they reach neither the catalogue nor
      // its cache.
      for (const Course& course : fetched)
        if (course.isPublished) published << course;
      courses = published;
    } catch (const std::exception& failure) {
      // The courses shown before stay in `courses`; only the message is noted, and the load goes
      // on to the feed.
      error = shownFailure(failure);
    }
    if (!alive) co_return;
    try {
      QCoro::Task<std::optional<RecommendationFeedResult>> feeding = RecommendationService::instance().fetchDailyFeed();
      const std::optional<RecommendationFeedResult> feed = co_await feeding;
      if (feed) {
        // Media ids are preferred, and course ids stand in when the feed has none. If both lists
        // are empty, the ids known so far go on deciding the order.
        const QStringList chosen =
            !feed->recommendedMediaIds.isEmpty() ? feed->recommendedMediaIds : feed->recommendedCourseIds;
        if (!chosen.isEmpty()) ids = chosen;
      }
    } catch (const std::exception&) {
      // No feed: the order stays.
    }
    if (!alive) co_return;
    courses = rankCourses(courses, ids, Clock::current().nowUtc());
    if (generation == loadGeneration_) {
      courses_ = courses;
      recommendedIds_ = ids;
      categories_ = categories;
      loading_ = false;
      error_ = uploads_->isEmpty() ? error : std::nullopt;
      emit catalogChanged();
      emit loadingChanged();
      publishBookSummaries();
      // Started after courses_ and categories_ are set, because the daily text is asked for the
      // entries built from them.
      run(loadDailyDiscoveryCopy(), QStringLiteral("media hub: daily copy"));
      // An empty list is not written, so the cache keeps the last catalogue that had something in
      // it.
      if (!courses.isEmpty()) run(persistCachedMediaHub(courses, ids), QStringLiteral("media hub: save cache"));
    }
  } catch (const std::exception& failure) {
    if (!alive) co_return;
    if (generation == loadGeneration_) {
      loading_ = false;
      error_ = uploads_->isEmpty() ? std::optional<QString>(shownFailure(failure)) : std::nullopt;
      emit loadingChanged();
    }
  }
  if (!alive) co_return;
  publishBookSummaries();
  // Follows the load because the sync ends with the lesson scan, which returns at once while
  // courses_ is empty.
  run(syncUploadedVideoStatuses(), QStringLiteral("media hub: status sync"));
}

// Sorts newest first, breaks ties by title, and then lets the recommendation ids rearrange that
// order. The date order is thus the base on which the recommendations work, and it is all that
// decides when `ids` has no influence.
QList<Course> MediaHubState::rankCourses(const QList<Course>& courses, const QStringList& ids, const QDateTime& now) {
  QList<Course> sorted = courses;
  std::stable_sort(sorted.begin(), sorted.end(), [&now](const Course& a, const Course& b) {
    const qint64 ta = courseMicros(a, now), tb = courseMicros(b, now);
    if (ta != tb) return ta > tb;
    return a.title.toLower() < b.title.toLower();
  });
  return RecommendationService::rankCoursesByRecommendationIds(sorted, ids);
}

// A position in the recommended ids, where a smaller number is better: with the ids "7" and "3",
// the id " 3 " gives 1. Blank and unlisted ids share kUnrankedRank, so other criteria order them
// among themselves.
int MediaHubState::recommendationRank(const QString& id) const {
  const QString trimmed = id.trimmed();
  if (trimmed.isEmpty() || recommendedIds_.isEmpty()) return kUnrankedRank;
  const qsizetype at = recommendedIds_.indexOf(trimmed);
  return at < 0 ? kUnrankedRank : int(at);
}

QCoro::Task<void> MediaHubState::loadCurrentUser() {
  const Lifetime alive = lifetime();
  std::optional<UserModel> user = inputUser_ ? inputUser_ : currentUser_;
  std::shared_ptr<UserService> users = userService();
  try {
    QCoro::Task<std::optional<UserModel>> local = users->loadLocalUserData();
    // The stored user replaces the one handed in, even when nothing is stored. A user from
    // getCurrentUser() then wins over it; without one the stored data are read a second time.
    user = co_await local;
    QCoro::Task<std::optional<UserModel>> current = users->getCurrentUser();
    std::optional<UserModel> fresh = co_await current;
    if (fresh) {
      user = fresh;
    } else {
      QCoro::Task<std::optional<UserModel>> again = users->loadLocalUserData();
      user = co_await again;
    }
  } catch (const std::exception&) {
    // What was reached so far stays.
  }
  if (!alive) co_return;
  // When a call above has thrown, this is the last value that was reached, or the user handed in.
  currentUser_ = user;
  emit userChanged();
  // If the sync begun by loadMediaHub() is still waiting, this one raises the generation and the
  // earlier one's answer is dropped.
  run(syncUploadedVideoStatuses(), QStringLiteral("media hub: status sync"));
}

QCoro::Task<void> MediaHubState::loadCountryCode() {
  const Lifetime alive = lifetime();
  if (!region_) region_ = std::make_shared<NetworkRegionService>();
  // The local pointer keeps the service alive through the wait below.
  std::shared_ptr<NetworkRegionService> region = region_;
  try {
    QCoro::Task<std::optional<QString>> detecting = region->detectCountryCode();
    std::optional<QString> code = co_await detecting;
    if (!alive) co_return;
    // The country decides which uploads are visible and playable, and summaries() compares it, so
    // the next request for entries is computed anew.
    countryCode_ = code;
    emit countryChanged();
  } catch (const std::exception&) {
  }
}

// --- Entries ---------------------------------------------------------------------

bool MediaHubState::canUploadVideo() const {
  // Also the right to delete uploads, for administrators and editors alike. Deleting courses is
  // narrower: canDeleteCourses() asks for an administrator.
  return currentUser_ && (currentUser_->isAdmin() || currentUser_->isEditor());
}

bool MediaHubState::canSeePlatformNames() const {
  return currentUser_ && currentUser_->isAdmin();
}

// Looks for the platform's name anywhere in the badge, so that a badge with a state behind the
// name, such as "YouTube: қате", is held back as well.
bool MediaHubState::isAdminOnlyPlatformBadge(const QString& badge) {
  const QString lower = badge.trimmed().toLower();
  return lower.contains(QLatin1String("youtube")) || lower.contains(QLatin1String("tencent"));
}

QList<UploadedMediaItem> MediaHubState::visibleUploadedVideos() const {
  QList<UploadedMediaItem> out;
  // as_const matters here. Walking a non-const QList whose data are shared detaches it, and
  // summaries(), which has just taken a copy of this list, would then find a changed list on its
  // next call and start over.
  for (const UploadedMediaItem& item : std::as_const(*uploads_))
    if (!item.belongsToCourse() && !isCourseContentUpload(item) && item.shouldAppearForCountry(countryCode_))
      out << item;
  return out;
}

// Settles the media type first, since only categories of that type are considered. A configured
// category matches whenever one exists for the type, because the matching ends in a default; the
// course's own label is used when there is none.
MediaHubState::CourseFacts MediaHubState::courseFacts(const Course& course) const {
  CourseFacts facts;
  facts.mediaType = MediaBookSummary::isAudioCourse(course) ? kAudio : kVideo;
  if (const std::optional<MediaCategoryOption> matched =
          matchConfiguredCategory(categories_, course.categoryName, facts.mediaType)) {
    facts.categoryLabel = matched->name;
    facts.categoryKey = mediaCategoryKey(*matched);
  } else {
    facts.categoryLabel = resolveCourseCategoryLabel(course);
    facts.categoryKey = normalizeCategoryKey(facts.categoryLabel);
  }
  return facts;
}

const QList<MediaHubState::CourseFacts>& MediaHubState::coursesFacts() const {
  // A list shared with the kept copy has not changed since: any change
  // would have detached it.
  if (!facts_ || !facts_->courses.isSharedWith(courses_) || !facts_->categories.isSharedWith(categories_)) {
    FactsMemo memo{courses_, categories_, {}};
    memo.facts.reserve(courses_.size());
    // Filled in the order of courses_, so that the facts at an index belong to the course at the
    // same index. courseEntriesAmong() relies on this.
    for (const Course& course : courses_) memo.facts.push_back(courseFacts(course));
    facts_ = std::move(memo);
  }
  return facts_->facts;
}

MediaCatalogEntry MediaHubState::buildCourseCatalogEntry(const Course& course) const {
  return buildCourseCatalogEntry(course, courseFacts(course));
}

MediaCatalogEntry MediaHubState::buildCourseCatalogEntry(const Course& course, const CourseFacts& facts) const {
  MediaCatalogEntry entry;
  entry.mediaType = facts.mediaType;
  entry.categoryLabel = facts.categoryLabel;
  entry.categoryKey = facts.categoryKey;
  // The prefix keeps a course and an upload with the same source id apart. It has to agree with
  // the ids of MediaBookSummary, since an entry is shown only when its id is among those; sourceId
  // carries the bare id for the recommendation rank.
  entry.id = QStringLiteral("course_") + course.courseId;
  entry.sourceId = course.courseId;
  entry.title = course.title;
  entry.metaLine = buildVideoMetaLine(course, Clock::current().nowUtc());
  // The short description goes first, and a blank one gives way to the full description. Either is
  // cut to 110 characters.
  const std::optional<QString> text = !isBlank(course.shortDescription) ? course.shortDescription : course.description;
  entry.summary = shortenText(text ? std::optional<QString>(text->trimmed()) : std::nullopt, 110);
  entry.thumbnailUrl = !isBlank(course.thumbnailUrl) ? course.thumbnailUrl : course.coverUrl;
  if (course.lessonCount && *course.lessonCount > 0)
    entry.badges << QString::number(*course.lessonCount) + QStringLiteral(" бөлім");
  // Uses the same fallback as the ranking, so an undated course carries the present moment and
  // sorts among the newest here too.
  entry.publishedAt = utcOf(courseMicros(course, Clock::current().nowUtc()));
  entry.isPlayable = true;
  const bool audio = entry.mediaType == kAudio;
  entry.actionLabel = audio ? QStringLiteral("Ашу") : QStringLiteral("Көру");
  // Entries are handed out and may outlive this state, so their callbacks hold a guarded pointer
  // and a copy of the course. The cast is needed because this method is const while opening and
  // deleting are not.
  const QPointer<MediaHubState> self(const_cast<MediaHubState*>(this));
  entry.onOpen = [self, course, audio] {
    if (!self) return;
    if (audio)
      self->openCourse(course);
    else
      self->openVideoCourse(course);
  };
  // The callback exists only if the user may delete at the time the entry is built.
  // confirmDeleteCourse() tests the right again when it is called.
  if (canDeleteCourses())
    entry.onDelete = [self, course] {
      if (self && !self->isDisposed())
        self->run(self->confirmDeleteCourse(course), QStringLiteral("media hub: delete"));
    };
  return entry;
}

MediaCatalogEntry MediaHubState::buildUploadedCatalogEntry(const UploadedMediaItem& item) const {
  MediaCatalogEntry entry;
  // Anything that is not exactly "audio" is treated as video.
  entry.mediaType = item.mediaType == kAudio ? kAudio : kVideo;
  // The topic stands in for a missing category name. The item's category id is passed along too
  // and has precedence over either text.
  const std::optional<QString> name = !isBlank(item.mediaCategoryName) ? item.mediaCategoryName : item.topic;
  if (const std::optional<MediaCategoryOption> matched =
          matchConfiguredCategory(categories_, name, entry.mediaType, item.mediaCategoryId)) {
    entry.categoryLabel = matched->name;
    entry.categoryKey = mediaCategoryKey(*matched);
  } else {
    entry.categoryLabel = resolveUploadedCategoryLabel(item);
    entry.categoryKey = normalizeCategoryKey(entry.categoryLabel);
  }
  entry.isPlayable = item.isPlayableForCountry(countryCode_);
  entry.id = QStringLiteral("upload_") + item.id;
  entry.sourceId = item.id;
  entry.title = item.title;
  entry.metaLine = buildUploadedVideoMetaLine(item, Clock::current().nowUtc());
  std::optional<QString> summary;
  // The first of the three that is not blank becomes the summary; the publishing status is the
  // last resort.
  for (const std::optional<QString>* text : {&item.introduction, &item.articleSummary, &item.topic})
    if (!isBlank(*text)) {
      summary = (*text)->trimmed();
      break;
    }
  if (!summary) summary = buildUploadedVideoStatusSummary(item);
  entry.summary = shortenText(summary, 120);
  entry.thumbnailUrl = item.thumbnailUrl;
  entry.thumbnailBytes = item.thumbnailBytes;
  // At most three badges, counted after those the user may not see have been removed.
  entry.badges = visibleUploadedVideoBadges(item).mid(0, 3);
  entry.publishedAt = item.uploadedAt;
  const bool audio = entry.mediaType == kAudio;
  entry.actionLabel = !entry.isPlayable ? QStringLiteral("Күту")
                      : audio           ? QStringLiteral("Тыңдау")
                                        : QStringLiteral("Көру");
  const QPointer<MediaHubState> self(const_cast<MediaHubState*>(this));
  // An item that cannot be played yet gets no opening callback and carries the waiting label.
  // dailyPickFor() also passes over entries without the callback.
  if (entry.isPlayable)
    entry.onOpen = [self, item] {
      if (self) self->openUploadedVideo(item);
    };
  if (canUploadVideo())
    entry.onDelete = [self, item] {
      if (self && !self->isDisposed())
        self->run(self->confirmDeleteUploadedMedia(item), QStringLiteral("media hub: delete"));
    };
  return entry;
}

// Sorts small keys instead of the entries, so that each rank and lower-cased title is worked out
// once and not at each comparison. The order is the better rank first, then the newer date, then
// the title; entries equal in all three keep their order.
void MediaHubState::sortEntries(QList<MediaCatalogEntry>& entries, const std::function<int(const QString&)>& rank) {
  struct Keyed {
    int rank;
    qint64 micros;
    QString title;
    qsizetype index;
  };
  QList<Keyed> keys;
  keys.reserve(entries.size());
  for (qsizetype i = 0; i < entries.size(); ++i)
    keys.push_back({rank(entries[i].sourceId), entries[i].publishedAt.microsSinceEpoch, entries[i].title.toLower(), i});
  std::stable_sort(keys.begin(), keys.end(), [](const Keyed& a, const Keyed& b) {
    if (a.rank != b.rank) return a.rank < b.rank;
    if (a.micros != b.micros) return a.micros > b.micros;
    return a.title < b.title;
  });
  QList<MediaCatalogEntry> sorted;
  sorted.reserve(entries.size());
  // The index points into the old list. It occurs in exactly one key, so no entry is moved from
  // twice.
  for (const Keyed& key : keys) sorted.push_back(std::move(entries[key.index]));
  entries = std::move(sorted);
}

QSet<QString> MediaHubState::bookSummaryIds(const QList<UploadedMediaItem>& visible) const {
  QSet<QString> ids;
  for (const MediaBookSummary& summary : MediaBookSummary::fromCatalog(courses_, visible)) ids.insert(summary.id());
  return ids;
}

// Remembers the visible uploads and the ids of the book summaries until something they depend on
// changes. The comparison below has to cover each input of visibleUploadedVideos() and of the
// summaries. If a new filter reads another member, that member must be kept and compared here too,
// or old entries would go on being shown.
const MediaHubState::Summaries& MediaHubState::summaries() const {
  // Lists and sets shared with the kept copies have not changed since (a
  // change detaches them), and shared sets compare equal at once.
  const bool same = summaries_ && summaries_->courses.isSharedWith(courses_) &&
                    summaries_->uploads.isSharedWith(*uploads_) && summaries_->contentIds == contentIds_ &&
                    summaries_->contentTitles == contentTitles_ && summaries_->countryCode == countryCode_;
  if (!same) {
    // The last field starts empty and is filled in the next step, because the ids are worked out
    // from the visible uploads stored just before it.
    Summaries next{courses_, *uploads_, contentIds_, contentTitles_, countryCode_, visibleUploadedVideos(), {}};
    next.ids = bookSummaryIds(next.visible);
    summaries_ = std::move(next);
  }
  // The reference holds until the next rebuild replaces the memo; page() takes copies for that
  // reason.
  return *summaries_;
}

QList<MediaCatalogEntry> MediaHubState::filterBookSummaries(const QList<MediaCatalogEntry>& entries) const {
  const QSet<QString>& ids = summaries().ids;
  QList<MediaCatalogEntry> out;
  for (const MediaCatalogEntry& entry : entries)
    if (ids.contains(entry.id)) out << entry;
  return out;
}

// Only the courses that are book summaries are made into entries.
QList<MediaCatalogEntry> MediaHubState::courseEntriesAmong(const QSet<QString>& summaryIds) const {
  QList<MediaCatalogEntry> entries;
  entries.reserve(courses_.size());
  // Nothing in the loop changes the courses or the categories, so the memo behind this reference
  // is not rebuilt while the entries are made.
  const QList<CourseFacts>& facts = coursesFacts();
  for (qsizetype i = 0; i < courses_.size(); ++i)
    if (summaryIds.contains(QStringLiteral("course_") + courses_[i].courseId))
      entries << buildCourseCatalogEntry(courses_[i], facts[i]);
  sortEntries(entries, [this](const QString& id) { return recommendationRank(id); });
  return entries;
}

QList<MediaCatalogEntry> MediaHubState::uploadEntriesAmong(const QList<UploadedMediaItem>& visible,
                                                           const QSet<QString>& summaryIds) const {
  QList<MediaCatalogEntry> entries;
  for (const UploadedMediaItem& item : visible)
    if (summaryIds.contains(QStringLiteral("upload_") + item.id)) entries << buildUploadedCatalogEntry(item);
  sortEntries(entries, [this](const QString& id) { return recommendationRank(id); });
  return entries;
}

QList<MediaCatalogEntry> MediaHubState::courseCatalogEntries() const {
  return courseEntriesAmong(summaries().ids);
}

// Returns the uploads alone, in spite of its name; the course entries come from
// courseCatalogEntries().
QList<MediaCatalogEntry> MediaHubState::catalogEntries() const {
  const Summaries& known = summaries();
  return uploadEntriesAmong(known.visible, known.ids);
}

// Sends the receiver a full list each time, not a difference. It stays silent until both caches
// have been restored, after disposal, and when nobody has asked for the list.
void MediaHubState::publishBookSummaries() {
  if (priming_ || isDisposed() || !onBookSummaries_) return;
  onBookSummaries_(MediaBookSummary::fromCatalog(courses_, visibleUploadedVideos()));
}

void MediaHubState::openCourse(const Course& course) {
  RecommendationService::instance().trackCourseOpen(course, MediaBookSummary::isAudioCourse(course) ? kAudio : kVideo,
                                                    QStringLiteral("media_catalog_audio"));
  // The flag tells the receiver which way to open the course: true from here, false from
  // openVideoCourse(). The tracking is sent first and does not depend on the state being alive.
  if (!isDisposed()) emit courseOpenRequested(course, true);
}

void MediaHubState::openVideoCourse(const Course& course) {
  RecommendationService::instance().trackCourseOpen(course, kVideo, QStringLiteral("media_catalog_video"));
  if (!isDisposed()) emit courseOpenRequested(course, false);
}

// --- Text helpers ------------------------------------------------------------------

std::optional<QString> MediaHubState::shortenText(const std::optional<QString>& text, int maxLength) {
  if (!text) return std::nullopt;
  // Line breaks and runs of spaces become single spaces before the length is measured, so they do
  // not use up the limit.
  const QString simple = text->simplified();
  if (simple.isEmpty()) return std::nullopt;
  if (simple.size() <= maxLength) return simple;
  // One character is kept free for the ellipsis, and spaces at the cut are removed, so the result
  // may be shorter than the limit: "abc def" with a limit of 5 is cut to "abc " and gives "abc…".
  QString cut = simple.left(std::max(0, maxLength - 1));
  while (!cut.isEmpty() && cut.back().isSpace()) cut.chop(1);
  return cut + QStringLiteral("…");
}

std::optional<QString> MediaHubState::formatRelativeAge(const std::optional<QDateTime>& time, const QDateTime& now) {
  if (!time) return std::nullopt;
  // Whole units, rounded down: 7,199 seconds are one hour and 90,000 are one day. A time in the
  // future gives a negative number, which passes the tests for days and hours and reads "Just
  // now".
  const qint64 seconds = time->toUTC().secsTo(now.toUTC());
  const qint64 days = seconds / 86'400, hours = seconds / 3'600, minutes = seconds / 60;
  if (days >= 1) return days == 1 ? QStringLiteral("1 day ago") : QString::number(days) + QStringLiteral(" days ago");
  if (hours >= 1)
    return hours == 1 ? QStringLiteral("1 hour ago") : QString::number(hours) + QStringLiteral(" hours ago");
  if (minutes < 1) return QStringLiteral("Just now");
  if (minutes == 1) return QStringLiteral("1 min ago");
  return QString::number(minutes) + QStringLiteral(" min ago");
}

// Below a thousand the number is written out. Above, one decimal is shown while the scaled value
// is under ten and none after that: 950 stays "950", 1,500 gives "1.5K", 12,345 gives "12K" and
// 1,000,000 gives "1.0M".
QString MediaHubState::formatCompactCount(qint64 count) {
  const auto scaled = [](qint64 value, double by, const char* suffix) {
    const double v = double(value) / by;
    return (v < 10 ? QString::number(v, 'f', 1) : QString::number(std::llround(v))) + QLatin1String(suffix);
  };
  if (count >= 1'000'000) return scaled(count, 1'000'000.0, "M");
  if (count < 1'000) return QString::number(count);
  return scaled(count, 1'000.0, "K");
}

QString MediaHubState::normalizedCourseText(const Course& course) {
  QStringList parts;
  parts << course.title;
  for (const std::optional<QString>* text : {&course.categoryName, &course.description, &course.shortDescription})
    if (*text) parts << **text;
  return parts.join(u' ').toLower();
}

// Looks for the words anywhere in the title, the category and both descriptions, so they also
// match inside longer words. The result serves as a category label when the course has none of its
// own.
bool MediaHubState::isMusicCourse(const Course& course) {
  static const QStringList kWords = {QStringLiteral("music"),   QStringLiteral("song"),         QStringLiteral("songs"),
                                     QStringLiteral("melody"),  QStringLiteral("instrumental"), QStringLiteral("ән"),
                                     QStringLiteral("күй"),     QStringLiteral("музыка"),       QStringLiteral("саз"),
                                     QStringLiteral("songbook")};
  const QString text = normalizedCourseText(course);
  return std::any_of(kWords.begin(), kWords.end(), [&](const QString& word) { return text.contains(word); });
}

// --- Categories ---------------------------------------------------------------------

QString MediaHubState::mediaCategoryKey(const MediaCategoryOption& option) {
  // Built from type and id, for example "media_category_audio_7". Renaming a category therefore
  // does not lose the user's selection, and the key cannot fall together with one made by
  // normalizeCategoryKey(), which contains no underscore.
  return QStringLiteral("media_category_") + option.mediaType + u'_' + QString::number(option.id);
}

// Every run of characters outside a to z, 0 to 9, а to я and the Kazakh
// letters (ә, і, ң, ғ, ү, ұ, қ, ө, һ) becomes one hyphen, and a hyphen at
// either end goes: in one pass, since every category of every entry is
// matched on each redraw.
QString MediaHubState::normalizeCategoryKey(const QString& text) {
  const auto kept = [](char16_t c) {
    return (c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9') || (c >= u'а' && c <= u'я') || c == u'ә' || c == u'і' ||
           c == u'ң' || c == u'ғ' || c == u'ү' || c == u'ұ' || c == u'қ' || c == u'ө' || c == u'һ';
  };
  const QString lowered = text.trimmed().toLower();
  QString key;
  key.reserve(lowered.size());
  // A separator is noted here and written only when another kept character follows. "Rock & Roll!"
  // gives "rock-roll": the run in the middle becomes one hyphen and the mark at the end none. A
  // text without any kept character gives an empty key.
  bool separated = false;
  for (const QChar c : lowered) {
    if (kept(c.unicode())) {
      if (separated && !key.isEmpty()) key += u'-';
      separated = false;
      key += c;
    } else {
      separated = true;
    }
  }
  return key;
}

// Picks the category for items that match no other: the first general one in sort order,
// recognised by its name or slug, or else simply the first. A missing sort order counts as 0. The
// result is none only when no category of the type is configured.
std::optional<MediaCategoryOption> MediaHubState::defaultConfiguredCategoryForMediaType(
    const QList<MediaCategoryOption>& categories, const QString& mediaType) {
  QList<MediaCategoryOption> candidates;
  for (const MediaCategoryOption& option : categories)
    if (option.mediaType == mediaType) candidates << option;
  if (candidates.isEmpty()) return std::nullopt;
  std::stable_sort(candidates.begin(), candidates.end(),
                   [](const MediaCategoryOption& a, const MediaCategoryOption& b) {
                     const qint64 sa = a.sortOrder.value_or(0), sb = b.sortOrder.value_or(0);
                     if (sa != sb) return sa < sb;
                     return a.name.toLower() < b.name.toLower();
                   });
  for (const MediaCategoryOption& option : candidates) {
    const QString name = option.name.toLower();
    const QString slug = option.slug.value_or(QString()).toLower();
    if (name.contains(QStringLiteral("жалпы")) || slug.contains(QLatin1String("jalpy")) ||
        name.contains(QLatin1String("general")) || slug.contains(QLatin1String("general")))
      return option;
  }
  return candidates.front();
}

// Tries the id, then the name, then the default of the type. As the default always exists when the
// type has a category at all, none means that nothing is configured for this type and the caller
// has to use the item's own label.
std::optional<MediaCategoryOption> MediaHubState::matchConfiguredCategory(const QList<MediaCategoryOption>& categories,
                                                                          const std::optional<QString>& name,
                                                                          const QString& mediaType,
                                                                          std::optional<qint64> categoryId) {
  QList<MediaCategoryOption> candidates;
  for (const MediaCategoryOption& option : categories)
    if (option.mediaType == mediaType) candidates << option;
  if (candidates.isEmpty()) return std::nullopt;
  // An id that is not configured, such as that of a removed category, is no failure: the search
  // goes on with the name.
  if (categoryId)
    for (const MediaCategoryOption& option : candidates)
      if (option.id == *categoryId) return option;
  // Both sides are brought to the same form, so the name "Kids  Songs" matches the slug
  // "kids-songs". An empty key is not looked up, since it would match a category without a slug.
  const QString wanted = normalizeCategoryKey(name.value_or(QString()));
  if (!wanted.isEmpty())
    for (const MediaCategoryOption& option : candidates)
      if (normalizeCategoryKey(option.name) == wanted ||
          normalizeCategoryKey(option.slug.value_or(QString())) == wanted)
        return option;
  return defaultConfiguredCategoryForMediaType(categories, mediaType);
}

QString MediaHubState::resolveUploadedCategoryLabel(const UploadedMediaItem& item) {
  if (!isBlank(item.mediaCategoryName)) return item.mediaCategoryName->trimmed();
  if (!isBlank(item.topic)) return item.topic->trimmed();
  return item.mediaType == kAudio ? QStringLiteral("Аудио") : QStringLiteral("Видео");
}

// The music words are tried before the media type, so a course about songs without a category is
// labelled as music whether it is audio or video.
QString MediaHubState::resolveCourseCategoryLabel(const Course& course) {
  if (!isBlank(course.categoryName)) return course.categoryName->trimmed();
  if (isMusicCourse(course)) return QStringLiteral("Музыка");
  return MediaBookSummary::isAudioCourse(course) ? QStringLiteral("Аудио") : QStringLiteral("Видео");
}

// --- Uploaded items ------------------------------------------------------------------

std::optional<QList<UploadedMediaItem>> MediaHubState::decodeUploadsCache(const QString& text) {
  try {
    const Json decoded = parseJsonBounded(text.toUtf8());
    if (!decoded.is_array()) return std::nullopt;
    QList<UploadedMediaItem> out;
    for (const Json& element : decoded) {
      if (!element.is_object()) continue;
      UploadedMediaItem item = UploadedMediaItem::fromJson(element);
      // Items that do not pass with the country unknown are dropped for good:
      // restoreUploadedVideos() then finds that the text differs and writes the shorter list back.
      if (item.shouldAppearForCountry(std::nullopt)) out << std::move(item);
    }
    return out;
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

// Cuts at the limit that dedupeUploadedVideos() also keeps, so the stored list does not grow
// beyond the shown one.
QString MediaHubState::encodeUploads(const QList<UploadedMediaItem>& items) {
  Json list = Json::array();
  for (qsizetype i = 0; i < items.size() && i < kUploadLimit; ++i) list.push_back(items[i].toJson());
  return QString::fromUtf8(dumpJson(list));
}

QCoro::Task<void> MediaHubState::restoreUploadedVideos() {
  const Lifetime alive = lifetime();
  QCoro::Task<std::optional<PrefsStore>> opening = preferences();
  std::optional<PrefsStore> store = co_await opening;
  if (!store || !alive) co_return;
  std::optional<QString> text;
  try {
    text = store->getString(QString::fromLatin1(kUploadsKey));
  } catch (const std::exception&) {
    co_return;
  }
  if (!text || text->trimmed().isEmpty()) co_return;
  const std::optional<QList<UploadedMediaItem>> kept = decodeUploadsCache(*text);
  if (!kept || kept->isEmpty()) co_return;
  // Encoded from the cached items alone, before they are joined with the present ones, because it
  // is compared with the text that was read.
  const QString encoded = encodeUploads(*kept);
  // The cached items go first and so win over a present item with the same id.
  setUploads(dedupeUploadedVideos(*kept + *uploads_));
  publishBookSummaries();
  // Writes only when decoding has dropped or changed something; an unchanged cache costs no write.
  if (encoded != *text) {
    try {
      QCoro::Task<bool> writing = store->setString(QString::fromLatin1(kUploadsKey), encoded);
      co_await writing;
    } catch (const std::exception&) {
    }
  }
}

QCoro::Task<void> MediaHubState::persistUploadedVideos() {
  // The text is made before the first wait, so it is the list as it was at the call, and no member
  // is read afterwards.
  const QString text = encodeUploads(*uploads_);
  QCoro::Task<std::optional<PrefsStore>> opening = preferences();
  std::optional<PrefsStore> store = co_await opening;
  if (!store) co_return;
  try {
    QCoro::Task<bool> writing = store->setString(QString::fromLatin1(kUploadsKey), text);
    co_await writing;
  } catch (const std::exception&) {
  }
}

// The first of two equal items wins, so callers put the preferred list in front: the new upload
// when registering, the server's rows when merging. Items are equal by id or by type and
// addresses. The limit is applied while walking the given order, and the sort by date comes after
// it.
QList<UploadedMediaItem> MediaHubState::dedupeUploadedVideos(const QList<UploadedMediaItem>& items) {
  QList<UploadedMediaItem> kept;
  QSet<QString> ids;
  QSet<QString> signatures;
  for (const UploadedMediaItem& item : items) {
    if (kept.size() >= kUploadLimit) break;
    if (ids.contains(item.id)) continue;
    bool noAddress = false;
    const QString signature = signatureOf(item, &noAddress);
    if (!noAddress && signatures.contains(signature)) continue;
    ids.insert(item.id);
    // An item without any address is compared by id only, as its signature would equal that of
    // others like it.
    if (!noAddress) signatures.insert(signature);
    kept << item;
  }
  std::stable_sort(kept.begin(), kept.end(), [](const UploadedMediaItem& a, const UploadedMediaItem& b) {
    return a.uploadedAt.microsSinceEpoch > b.uploadedAt.microsSinceEpoch;
  });
  return kept;
}

// Lets through only an address that really points to a platform: not a blank one, not the file's
// own address repeated, and not a stream of the app's server. This matters because
// resolvePlatformResultsFromServer() takes an address that is present as proof that publishing
// succeeded.
std::optional<QString> MediaHubState::sanitizeUploadedPlatformUrl(const std::optional<QString>& url,
                                                                  const std::optional<QString>& fallback) {
  const QString trimmed = url.value_or(QString()).trimmed();
  if (trimmed.isEmpty()) return std::nullopt;
  if (trimmed == fallback.value_or(QString()).trimmed()) return std::nullopt;
  if (isOwnStreamPath(QUrl(trimmed))) return std::nullopt;
  return trimmed;
}

std::optional<QString> MediaHubState::resolveUploadedThumbnailUrl(const MediaInsertResult& result) {
  qDebug().noquote() << "[MediaHub] upload cover: thumbnail" << describeAddressForLog(result.thumbnailUrl) << "youtube"
                     << describeAddressForLog(result.youtubeUrl);
  // A cover that came with the upload is used as it is; the rest of the method works one out from
  // the YouTube address.
  if (std::optional<QString> cover = UploadedMediaItem::cleanUrl(result.thumbnailUrl); !isBlank(cover)) return cover;
  const std::optional<QString> youtube = UploadedMediaItem::cleanUrl(result.youtubeUrl);
  if (isBlank(youtube)) return std::nullopt;
  const QUrl parsed(youtube->trimmed());
  if (!parsed.isValid()) return std::nullopt;
  // Three forms of address are tried: the parameter in "/watch?v=abc", the first path segment on
  // the short domain, and the segment after "shorts" in "/shorts/abc". Each gives "abc", and a
  // later form is tried only while the id is still empty.
  QString videoId = QUrlQuery(parsed).queryItemValue(QStringLiteral("v"), QUrl::FullyDecoded);
  const QStringList segments = parsed.path().split(u'/', Qt::SkipEmptyParts);
  if (videoId.isEmpty() && parsed.host().toLower().contains(VideoPlatformHosts::youtubeShortDomain().toLower()) &&
      !segments.isEmpty())
    videoId = segments.front();
  if (videoId.isEmpty()) {
    const qsizetype at = segments.indexOf(QStringLiteral("shorts"));
    if (at >= 0 && at + 1 < segments.size()) videoId = segments[at + 1];
  }
  if (videoId.isEmpty()) return std::nullopt;
  // The id is taken from an address and put into a path, so it is encoded; a slash in it cannot
  // add another segment.
  return QStringLiteral("https://") + VideoPlatformHosts::youtubeImageHost() + QStringLiteral("/vi/") +
         QString::fromLatin1(QUrl::toPercentEncoding(videoId)) + QStringLiteral("/hqdefault.jpg");
}

QString MediaHubState::describeAddressForLog(const std::optional<QString>& address) {
  const QString text = address.value_or(QString()).trimmed();
  if (text.isEmpty()) return QStringLiteral("empty");
  // 177 characters and three dots keep the logged text at 180.
  if (text.size() > 180) return text.left(177) + QStringLiteral("...");
  return text;
}

QString MediaHubState::videoUploadSnackBarMessage(const MediaInsertResult& result) {
  return result.mediaType == kAudio ? QStringLiteral("Аудио жүктелді") : QStringLiteral("Видео жүктелді");
}

std::optional<UploadedMediaItem> MediaHubState::uploadedItemFromResult(const MediaInsertResult& result,
                                                                       const RecordDateTime& now, qint64 nowMicros) {
  const std::optional<QString> media = UploadedMediaItem::cleanUrl(result.url);
  // The platform addresses are compared with the uploaded file's address, so that a server
  // repeating that address in their fields does not make the item look published.
  const std::optional<QString> youtube =
      sanitizeUploadedPlatformUrl(UploadedMediaItem::cleanUrl(result.youtubeUrl), media);
  const std::optional<QString> tencent =
      sanitizeUploadedPlatformUrl(UploadedMediaItem::cleanUrl(result.tencentUrl), media);
  // Without any address there is nothing to play, and the caller registers nothing.
  if (isBlank(media) && isBlank(youtube) && isBlank(tencent)) return std::nullopt;
  const bool exactlyAudio = result.mediaType == kAudio;
  UploadedMediaItem item;
  // When the server gives no file id, the time in microseconds serves as one. The server's list
  // does not know such an id, so mergeMediaList() leaves the item as it is.
  item.id = !isBlank(result.mediaFileId) ? result.mediaFileId->trimmed() : QString::number(nowMicros);
  item.mediaType = result.mediaType.trimmed().toLower() == kAudio ? kAudio : kVideo;
  if (!isBlank(result.title))
    item.title = result.title->trimmed();
  else if (!isBlank(result.fileName))
    item.title = result.fileName->trimmed();
  else
    item.title = exactlyAudio ? QStringLiteral("Жаңа аудио") : QStringLiteral("Жаңа видео");
  item.uploadedAt = now;
  item.topic = trimmedOrNone(result.topic);
  item.introduction = trimmedOrNone(result.introduction);
  item.articleId = trimmedOrNone(result.articleId);
  item.articleTitle = trimmedOrNone(result.articleTitle);
  item.articleSummary = trimmedOrNone(result.articleSummary);
  item.articleThumbnailUrl = UploadedMediaItem::cleanUrl(result.articleThumbnailUrl);
  item.mediaCategoryId = result.mediaCategoryId;
  item.mediaCategoryName = trimmedOrNone(result.mediaCategoryName);
  item.thumbnailUrl = resolveUploadedThumbnailUrl(result);
  if (result.thumbnailBytes && !result.thumbnailBytes->isEmpty()) item.thumbnailBytes = result.thumbnailBytes;
  item.youtubeUrl = youtube;
  item.tencentUrl = tencent;
  // The preview stands in when the upload has no address of its own, so a platform-only item still
  // has something to fall back on.
  item.fallbackMediaUrl = !isBlank(media) ? media : UploadedMediaItem::cleanUrl(result.previewUrl);
  item.previewUrl = UploadedMediaItem::cleanUrl(result.previewUrl);
  item.previewKind = trimmedOrNone(result.previewKind);
  item.platformBadges << (exactlyAudio ? QStringLiteral("Жаңа аудио") : QStringLiteral("Жаңа видео"));
  if (!isBlank(result.mediaCategoryName)) item.platformBadges << result.mediaCategoryName->trimmed();
  return item;
}

void MediaHubState::registerUploadedVideo(const MediaInsertResult& result) {
  const QDateTime now = Clock::current().nowUtc();
  RecordDateTime at;
  at.microsSinceEpoch = now.toMSecsSinceEpoch() * 1000;
  at.isUtc = false;
  const std::optional<UploadedMediaItem> item = uploadedItemFromResult(result, at, at.microsSinceEpoch);
  qDebug().noquote() << "[MediaHub] register upload: url" << describeAddressForLog(result.url) << "youtube"
                     << describeAddressForLog(result.youtubeUrl) << "tencent"
                     << describeAddressForLog(result.tencentUrl);
  if (!item) {
    qDebug("[MediaHub] upload result without a usable address: nothing registered");
    return;
  }
  if (isDisposed()) return;
  // The new item goes in front, so it replaces an older one with the same id or the same
  // addresses.
  setUploads(dedupeUploadedVideos(QList<UploadedMediaItem>{*item} + *uploads_));
  run(persistUploadedVideos(), QStringLiteral("media hub: store uploads"));
}

// A blank token and a failed read both give none; the status sync then asks for the list without
// an Authorization header.
QCoro::Task<std::optional<QString>> MediaHubState::resolveUploadToken() {
  std::shared_ptr<UserService> users = userService();
  try {
    QCoro::Task<std::optional<QString>> getting = users->getAuthToken();
    std::optional<QString> token = co_await getting;
    if (isBlank(token)) co_return std::nullopt;
    co_return token->trimmed();
  } catch (const std::exception&) {
    co_return std::nullopt;
  }
}

QCoro::Task<void> MediaHubState::openMediaUploadDialog(QString uploadMediaType) {
  const Lifetime alive = lifetime();
  // uploading_ admits one dialog at a time. It is set before the wait, so a second call made while
  // the dialog is open ends here.
  if (!canUploadVideo() || uploading_ || !alive || !uploadDialog_) co_return;
  uploading_ = true;
  emit uploadingChanged();
  std::optional<MediaInsertResult> result;
  try {
    QCoro::Task<std::optional<MediaInsertResult>> dialog = uploadDialog_(uploadMediaType);
    result = co_await dialog;
  } catch (...) {
    // The flag has to fall on a failure as well, or this method would turn away each later call.
    // The failure itself goes on to the caller.
    if (alive) {
      uploading_ = false;
      emit uploadingChanged();
    }
    throw;
  }
  if (!alive) co_return;
  if (result) {
    // The item is put into the list from the dialog's own result, so it is visible before the load
    // and the sync started below have answered. No result means that nothing was uploaded.
    registerUploadedVideo(*result);
    postSuccess(videoUploadSnackBarMessage(*result));
    run(loadMediaHub(), QStringLiteral("media hub: load"));
    run(syncUploadedVideoStatuses(), QStringLiteral("media hub: status sync"));
  }
  uploading_ = false;
  emit uploadingChanged();
}

// Works out the state of each platform from a server row that has one status for all of them. The
// platforms are those known before, in their order, followed by any that now has an address.
QList<MediaVideoPlatformResult> MediaHubState::resolvePlatformResultsFromServer(
    const QList<MediaVideoPlatformResult>& previous, const std::optional<QString>& errorMessage,
    const std::optional<QString>& status, const std::optional<QString>& tencentUrl,
    const std::optional<QString>& youtubeUrl) {
  QHash<int, MediaVideoPlatformResult> byPlatform;
  QList<MediaVideoPlatform> platforms;
  for (const MediaVideoPlatformResult& result : previous) {
    byPlatform.insert(int(result.platform), result);
    if (!platforms.contains(result.platform)) platforms << result.platform;
  }
  if (!isBlank(youtubeUrl) && !platforms.contains(MediaVideoPlatform::youtube))
    platforms << MediaVideoPlatform::youtube;
  if (!isBlank(tencentUrl) && !platforms.contains(MediaVideoPlatform::tencent))
    platforms << MediaVideoPlatform::tencent;
  // No platform is known and none has an address, so there is no state to report.
  if (platforms.isEmpty()) return previous;
  const QString state = status.value_or(QString()).trimmed().toLower();
  const QString error = errorMessage.value_or(QString()).trimmed().toLower();
  QList<MediaVideoPlatformResult> out;
  for (const MediaVideoPlatform platform : platforms) {
    const bool youtube = platform == MediaVideoPlatform::youtube;
    const QString name = youtube ? QStringLiteral("youtube") : QStringLiteral("tencent");
    MediaVideoPublishStatus next = MediaVideoPublishStatus::pending;
    // The order of the tests is the rule: an address counts as success whatever the status says.
    // With the status "warning" and an error naming youtube, YouTube fails, while Tencent matches
    // none of the tests and keeps its earlier state. A warning without an error text fails each
    // platform that has no address.
    if (!isBlank(youtube ? youtubeUrl : tencentUrl))
      next = MediaVideoPublishStatus::succeeded;
    else if (youtube && state == QLatin1String("youtubefailed"))
      next = MediaVideoPublishStatus::failed;
    else if (!youtube && state == QLatin1String("tencentfailed"))
      next = MediaVideoPublishStatus::failed;
    else if (state == QLatin1String("warning") && (error.isEmpty() || error.contains(name)))
      next = MediaVideoPublishStatus::failed;
    else if (state == QLatin1String("uploading"))
      next = MediaVideoPublishStatus::inProgress;
    else if (state == QLatin1String("pending") || state == QLatin1String("retrypending") ||
             state == QLatin1String("tencentsynced"))
      next = MediaVideoPublishStatus::pending;
    else
      next = byPlatform.contains(int(platform)) ? byPlatform.value(int(platform)).status
                                                : MediaVideoPublishStatus::pending;
    MediaVideoPlatformResult result;
    result.platform = platform;
    result.status = next;
    // The message is written anew from the state, so an earlier one does not survive a change.
    result.message = statusMessage(platform, next);
    out << result;
  }
  return out;
}

// Starts from the local item and overwrites only what the row provides, so anything the row does
// not carry stays. There are two rules: title, topic, category name and the like change only for a
// non-empty value, while the article fields follow the row whenever the key is there.
UploadedMediaItem MediaHubState::mergeUploadedVideoServerState(const UploadedMediaItem& local, const Json& row) {
  UploadedMediaItem merged = local;
  if (!row.is_object()) return merged;
  const auto has = [&row](const char* key) { return row.contains(key); };
  const std::optional<QString> status = rowText(row, "status");
  const std::optional<QString> error = rowText(row, "errorMessage");
  if (status) merged.serverStatus = status;
  if (nonEmpty(error)) merged.errorMessage = error;
  if (const std::optional<QString> youtube =
          sanitizeUploadedPlatformUrl(UploadedMediaItem::cleanUrl(rowText(row, "youtubeUrl")), local.fallbackMediaUrl))
    merged.youtubeUrl = youtube;
  if (const std::optional<QString> tencent =
          sanitizeUploadedPlatformUrl(UploadedMediaItem::cleanUrl(rowText(row, "vodPlayUrl")), local.fallbackMediaUrl))
    merged.tencentUrl = tencent;
  const std::optional<QString> preview = nonEmpty(UploadedMediaItem::cleanUrl(rowText(row, "previewUrl")));
  // The local address is second choice for the fallback, after the preview.
  const std::optional<QString> localUrl = nonEmpty(UploadedMediaItem::cleanUrl(rowText(row, "localUrl")));
  if (preview)
    merged.fallbackMediaUrl = preview;
  else if (localUrl)
    merged.fallbackMediaUrl = localUrl;
  if (preview) merged.previewUrl = preview;
  // The cover of the Tencent copy is read only when the row has no thumbnail member or a null one.
  const std::optional<QString> thumbnail = nonEmpty(UploadedMediaItem::cleanUrl(
      record_values::member(row, "thumbnailUrl") ? rowText(row, "thumbnailUrl") : rowText(row, "vodCoverUrl")));
  if (thumbnail) merged.thumbnailUrl = thumbnail;
  if (const std::optional<QString> title = nonEmpty(rowText(row, "title"))) merged.title = *title;
  if (const std::optional<QString> topic = nonEmpty(rowText(row, "topic"))) merged.topic = topic;
  if (const std::optional<QString> intro = nonEmpty(rowText(row, "introduction"))) merged.introduction = intro;
  // A present key with a null value gives an empty text here, which lets the server take an
  // article off an item.
  if (has("articleId")) merged.articleId = rowText(row, "articleId").value_or(QString());
  if (has("articleTitle")) merged.articleTitle = rowText(row, "articleTitle").value_or(QString());
  if (has("articleSummary")) merged.articleSummary = rowText(row, "articleSummary").value_or(QString());
  if (has("articleThumbnailUrl"))
    merged.articleThumbnailUrl = UploadedMediaItem::cleanUrl(rowText(row, "articleThumbnailUrl")).value_or(QString());
  // A row that has none of these keys says nothing about a course, and the local value stays.
  if (has("courseId") || has("CourseId") || has("course_id") || has("courseContentId") || has("CourseContentId"))
    if (const std::optional<QString> course = UploadedMediaItem::readCourseId(row)) merged.courseId = course;
  const QString type = rowText(row, "mediaType").value_or(local.mediaType).toLower();
  merged.mediaType = type == kAudio ? kAudio : kVideo;
  if (const std::optional<qint64> category =
          UploadedMediaItem::parseNullableInt(record_values::member(row, "mediaCategoryId")))
    merged.mediaCategoryId = category;
  if (const std::optional<QString> name = nonEmpty(rowText(row, "mediaCategoryName"))) merged.mediaCategoryName = name;
  if (const std::optional<QString> kind = nonEmpty(rowText(row, "previewKind"))) merged.previewKind = kind;
  // Comes last because it needs the merged addresses: one already known locally still counts as
  // published when the row leaves it out.
  merged.platformResults =
      resolvePlatformResultsFromServer(local.platformResults, error, status, merged.tencentUrl, merged.youtubeUrl);
  return merged;
}

// Compares what mergeUploadedVideoServerState() can change. The upload date and the picked cover's
// bytes are not compared, as merging leaves them alone. A field that merging begins to write has
// to be added here, or mergeMediaList() would not notice its change.
bool MediaHubState::uploadedVideoItemsEqual(const UploadedMediaItem& a, const UploadedMediaItem& b) {
  return a.id == b.id && a.mediaType == b.mediaType && a.title == b.title && a.topic == b.topic &&
         a.introduction == b.introduction && a.articleId == b.articleId && a.articleTitle == b.articleTitle &&
         a.articleSummary == b.articleSummary && a.articleThumbnailUrl == b.articleThumbnailUrl &&
         a.courseId == b.courseId && a.mediaCategoryId == b.mediaCategoryId &&
         a.mediaCategoryName == b.mediaCategoryName && a.thumbnailUrl == b.thumbnailUrl &&
         a.previewUrl == b.previewUrl && a.previewKind == b.previewKind && a.youtubeUrl == b.youtubeUrl &&
         a.tencentUrl == b.tencentUrl && a.fallbackMediaUrl == b.fallbackMediaUrl && a.serverStatus == b.serverStatus &&
         a.errorMessage == b.errorMessage && a.platformBadges == b.platformBadges &&
         a.platformResults == b.platformResults;
}

// Joins the server's rows with the local items; none tells the caller that there is nothing to
// store or announce.
std::optional<QList<UploadedMediaItem>> MediaHubState::mergeMediaList(const QList<UploadedMediaItem>& local,
                                                                      const Json& rows) {
  if (!rows.is_array()) return std::nullopt;
  // Points into `rows`, which outlives the map because both are used only during this call.
  QHash<QString, const Json*> byId;
  QList<UploadedMediaItem> server;
  for (const Json& row : rows) {
    if (!row.is_object()) continue;
    const QString id = rowText(row, "id").value_or(QString());
    if (id.isEmpty()) continue;
    byId.insert(id, &row);
    server << UploadedMediaItem::fromServerJson(row);
  }
  bool changed = false;
  QHash<QString, UploadedMediaItem> mergedById;
  QList<UploadedMediaItem> merged;
  merged.reserve(local.size());
  for (const UploadedMediaItem& item : local) {
    const auto found = byId.constFind(item.id);
    if (found == byId.constEnd()) {
      // An item the server does not list stays, for example one uploaded a moment ago.
      merged << item;
      continue;
    }
    UploadedMediaItem next = mergeUploadedVideoServerState(item, **found);
    if (!uploadedVideoItemsEqual(next, item)) changed = true;
    if (!mergedById.contains(item.id)) mergedById.insert(item.id, next);
    merged << std::move(next);
  }
  // A server row of a local item stands as the merged item, which keeps
  // what only this machine knows (the picked cover, the badges, the
  // publish results).
  for (UploadedMediaItem& item : server)
    if (const auto found = mergedById.constFind(item.id); found != mergedById.constEnd()) item = *found;
  // The server's list goes first and so has precedence when the limit cuts. Local items that it
  // also contains were replaced by their merged form above and drop out here as repeats.
  QList<UploadedMediaItem> next = dedupeUploadedVideos(server + merged);
  if (changed) return next;
  // `changed` covers only items known on both sides. A new row shows in the length instead: three
  // local items and four after merging return the list, three and three return none.
  if (next.size() == local.size()) return std::nullopt;
  return next;
}

QCoro::Task<void> MediaHubState::syncUploadedVideoStatuses() {
  const Lifetime alive = lifetime();
  // Held by the coroutine, so that the answer can still be merged and stored after the state has
  // closed. Only the signal and what follows at the end need the state itself.
  std::shared_ptr<Shared> shared = shared_;
  const quint64 generation = ++shared->syncGeneration;
  QCoro::Task<std::optional<QString>> resolving = resolveUploadToken();
  const std::optional<QString> token = co_await resolving;
  try {
    HttpHeaders headers;
    if (token) headers.set(QStringLiteral("Authorization"), QStringLiteral("Bearer ") + *token);
    std::shared_ptr<RoutingHttpClient> client = RoutingHttpClient::shared();
    QCoro::Task<HttpResponse> getting =
        client->get(QUrl(ApiConfig::apiUrl(QString::fromLatin1(kMediaListPath))), headers);
    const HttpResponse response = co_await getting;
    if (response.statusCode == 200) {
      std::optional<Json> rows;
      try {
        // A body that cannot be parsed leaves `rows` empty, and the local list is not touched.
        rows = parseJsonBounded(response.body);
      } catch (const FormatError&) {
      }
      // Only the newest sync applies what it found.
      if (rows && rows->is_array() && generation == shared->syncGeneration) {
        // Merged with the list as it is now and not as it was when the request went out, so an
        // upload registered during the wait is kept.
        if (std::optional<QList<UploadedMediaItem>> next = mergeMediaList(shared->uploads, *rows)) {
          shared->uploads = std::move(*next);
          if (alive) emit uploadsChanged();
          // Encoded before the store is opened, so the text matches the list that was just
          // announced.
          const QString text = encodeUploads(shared->uploads);
          QCoro::Task<std::optional<PrefsStore>> opening = preferences();
          std::optional<PrefsStore> store = co_await opening;
          if (store) {
            QCoro::Task<bool> writing = store->setString(QString::fromLatin1(kUploadsKey), text);
            co_await writing;
          }
        }
      }
    }
  } catch (const std::exception&) {
    // The local list stays as it is.
  }
  if (!alive) co_return;
  publishBookSummaries();
  // Comes after the merge, since the scan does nothing as long as there are no uploads to hide.
  run(refreshCourseContentMediaIds(), QStringLiteral("media hub: course content"));
}

// --- Course content ----------------------------------------------------------------

namespace {

// A course from the list may come without lessons; such a one has to be fetched by itself before
// its media ids can be collected.
bool listsLessons(const Course& course) {
  if (course.standaloneContents && !course.standaloneContents->isEmpty()) return true;
  if (course.sections)
    for (const CourseSection& section : *course.sections)
      if (section.contents && !section.contents->isEmpty()) return true;
  return false;
}

const QRegularExpression& mediaGuidPattern() {
  // Static, so the expression is prepared once and used for each text.
  static const QRegularExpression pattern(
      QStringLiteral("[0-9a-fA-F]{8}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{12}"));
  return pattern;
}

}  // namespace

QCoro::Task<void> MediaHubState::refreshCourseContentMediaIds() {
  const Lifetime alive = lifetime();
  // One scan at a time, as it may send a request per course. Without courses or uploads there is
  // nothing to compare, so no request is made.
  if (refreshingContent_ || courses_.isEmpty() || uploads_->isEmpty()) co_return;
  refreshingContent_ = true;
  const QPointer<MediaHubState> self(this);
  // A copy, because courses_ may be replaced during the waits in the loop below.
  const QList<Course> courses = courses_;
  std::shared_ptr<CourseService> client = courseService();
  QSet<QString> ids, titles;
  for (const Course& listed : courses) {
    // The course as listed is the starting point, so a failed or empty fetch still contributes
    // what is already known.
    Course used = listed;
    if (!listsLessons(listed) && !listed.courseId.trimmed().isEmpty()) {
      try {
        QCoro::Task<std::optional<Course>> fetching = client->getCourseById(listed.courseId);
        std::optional<Course> fetched = co_await fetching;
        if (fetched) used = std::move(*fetched);
      } catch (const std::exception&) {
        // The course as listed.
      }
      if (!alive) {
        // The lifetime may have ended while the object still exists. The guarded pointer tells the
        // two cases apart, so the flag is written only to a living object.
        if (self) self->refreshingContent_ = false;
        co_return;
      }
    }
    collectCourseMediaIds(used, ids, titles);
  }
  // Without a difference no signal is sent, which spares the listeners a redraw after a sync that
  // found nothing new.
  if (ids == contentIds_ && titles == contentTitles_) {
    refreshingContent_ = false;
    co_return;
  }
  contentIds_ = std::move(ids);
  contentTitles_ = std::move(titles);
  // The uploads themselves are the same, but the new sets change which of them are visible.
  emit uploadsChanged();
  publishBookSummaries();
  refreshingContent_ = false;
}

void MediaHubState::collectCourseMediaIds(const Course& course, QSet<QString>& ids, QSet<QString>& titles) {
  const auto collect = [&](const CourseContent& lesson) {
    addMediaIdCandidates(ids, {lesson.mediaFileId, lesson.contentId, lesson.videoUrl, lesson.contentUrl});
    const QString title = normalizeTitle(lesson.title);
    // Titles shorter than four characters after normalising are ignored. A lesson called "1" or
    // "Ән" would otherwise hide any upload that happens to have the same short title.
    if (title.size() >= 4) titles.insert(title);
  };
  if (course.standaloneContents)
    for (const CourseContent& lesson : *course.standaloneContents) collect(lesson);
  if (course.sections)
    for (const CourseSection& section : *course.sections)
      if (section.contents)
        for (const CourseContent& lesson : *section.contents) collect(lesson);
}

// Collects what may identify a media file, in lower case. A short text that is no web address is
// taken whole as an id, and GUIDs are picked out of any text. A stream address that contains an
// upload's GUID thus matches that upload's id, while an address without a GUID adds nothing.
void MediaHubState::addMediaIdCandidates(QSet<QString>& ids, const QList<std::optional<QString>>& texts) {
  for (const std::optional<QString>& text : texts) {
    if (!text) continue;
    const QString trimmed = text->trimmed();
    if (trimmed.isEmpty()) continue;
    const QString lower = trimmed.toLower();
    if (!lower.startsWith(QLatin1String("http")) && lower.size() <= 64) ids.insert(lower);
    QRegularExpressionMatchIterator matches = mediaGuidPattern().globalMatch(trimmed);
    while (matches.hasNext()) ids.insert(matches.next().captured(0).toLower());
  }
}

// Reduces a title to its letters and digits, so that spacing, case and punctuation make no
// difference: "Ән №3: Алатау" becomes "ән3алатау". Unlike normalizeCategoryKey() it keeps ё and
// writes no hyphens.
QString MediaHubState::normalizeTitle(const QString& text) {
  static const QString kKazakh = QStringLiteral("ёәғқңөұүһі");
  const QString lower = text.toLower();
  QString out;
  out.reserve(lower.size());
  for (const QChar c : lower) {
    const char16_t u = c.unicode();
    if ((u >= u'0' && u <= u'9') || (u >= u'a' && u <= u'z') || (u >= u'а' && u <= u'я') || kKazakh.contains(c))
      out += c;
  }
  return out;
}

bool MediaHubState::isCourseContentUpload(const UploadedMediaItem& item) const {
  // Before the first scan of the lessons both sets are empty and no upload is hidden.
  if (contentIds_.isEmpty() && contentTitles_.isEmpty()) return false;
  const QString title = normalizeTitle(item.title);
  if (title.size() >= 4 && contentTitles_.contains(title)) return true;
  QSet<QString> candidates;
  // Built by the same method that filled contentIds_, so both sides follow the same rules for
  // case, length and GUIDs. One common id is enough.
  addMediaIdCandidates(candidates, {item.id, item.youtubeUrl, item.tencentUrl, item.fallbackMediaUrl, item.previewUrl});
  for (const QString& candidate : candidates)
    if (contentIds_.contains(candidate)) return true;
  return false;
}

bool MediaHubState::canDeleteCourses() const {
  return currentUser_ && currentUser_->isAdmin();
}

QStringList MediaHubState::visibleUploadedVideoBadges(const UploadedMediaItem& item) const {
  QStringList out;
  const bool admin = canSeePlatformNames();
  for (const QString& badge : buildUploadedVideoBadges(item))
    if (admin || !isAdminOnlyPlatformBadge(badge)) out << badge;
  return out;
}

// --- Card texts ---------------------------------------------------------------------

QStringList MediaHubState::buildUploadedVideoBadges(const UploadedMediaItem& item) {
  const QString mediaWord = item.mediaType == kAudio ? QStringLiteral("аудио") : QStringLiteral("видео");
  const std::optional<QString> categoryWord = isBlank(item.mediaCategoryName)
                                                  ? std::nullopt
                                                  : std::optional<QString>(item.mediaCategoryName->trimmed().toLower());
  QStringList out;
  for (const QString& badge : item.platformBadges) {
    const QString trimmed = badge.trimmed();
    if (trimmed.isEmpty() || trimmed == QStringLiteral("Жаңа видео") || trimmed == QStringLiteral("Жаңа аудио"))
      continue;
    const QString lower = trimmed.toLower();
    if (lower == mediaWord || (categoryWord && lower == *categoryWord)) continue;
    out << badge;
  }
  for (const MediaVideoPlatformResult& result : item.platformResults) {
    const QString platform = platformLabel(result.platform);
    switch (result.status) {
      case MediaVideoPublishStatus::pending: out << platform + QStringLiteral(": кезекте"); break;
      case MediaVideoPublishStatus::inProgress: out << platform + QStringLiteral(": жариялануда"); break;
      // A finished platform gets no badge; only waiting, running and failed ones are named.
      case MediaVideoPublishStatus::succeeded: break;
      case MediaVideoPublishStatus::failed: out << platform + QStringLiteral(": қате"); break;
    }
  }
  return out;
}

std::optional<QString> MediaHubState::buildUploadedVideoStatusSummary(const UploadedMediaItem& item) {
  if (item.platformResults.isEmpty()) return std::nullopt;
  qsizetype active = 0, failed = 0;
  for (const MediaVideoPlatformResult& result : item.platformResults) {
    if (result.status == MediaVideoPublishStatus::pending || result.status == MediaVideoPublishStatus::inProgress)
      ++active;
    if (result.status == MediaVideoPublishStatus::failed) ++failed;
  }
  // With two platforms: both waiting reads as being published, one failed and one waiting as half
  // ready, one failed and one finished as an error. One waiting and one finished gives no status,
  // like two finished ones.
  if (active == item.platformResults.size()) return QStringLiteral("Статус: жарияланып жатыр");
  if (failed > 0 && active > 0) return QStringLiteral("Статус: жартылай дайын");
  if (failed > 0) return QStringLiteral("Статус: қате бар");
  return std::nullopt;
}

QString MediaHubState::buildUploadedVideoMetaLine(const UploadedMediaItem& item, const QDateTime& now) {
  QStringList parts;
  if (const std::optional<QString> status = buildUploadedVideoStatusSummary(item)) parts << *status;
  parts << (item.mediaType == kAudio ? QStringLiteral("Maralen Audio") : QStringLiteral("Maralen Studio"));
  // The stored time is in microseconds and Qt takes milliseconds, hence the division.
  if (const std::optional<QString> age = formatRelativeAge(
          QDateTime::fromMSecsSinceEpoch(item.uploadedAt.microsSinceEpoch / 1000, QTimeZone::utc()), now))
    parts << *age;
  return parts.join(QStringLiteral(" • "));
}

QString MediaHubState::buildVideoMetaLine(const Course& course, const QDateTime& now) {
  QStringList parts;
  if (!isBlank(course.instructorName)) parts << course.instructorName->trimmed();
  if (course.studentCount && *course.studentCount > 0)
    parts << formatCompactCount(*course.studentCount) + QStringLiteral(" views");
  // The creation date goes first, as in the ranking. A course without any date gets no age here,
  // whereas courseMicros() would count it as made now.
  const std::optional<RecordDateTime>& at = course.createdAt ? course.createdAt : course.updatedAt;
  if (at)
    if (const std::optional<QString> age =
            formatRelativeAge(QDateTime::fromMSecsSinceEpoch(at->microsSinceEpoch / 1000, QTimeZone::utc()), now))
      parts << *age;
  // The fixed text appears only when teacher, viewers and age are all missing.
  if (parts.isEmpty()) return QStringLiteral("Maralen Video");
  return parts.join(QStringLiteral(" • "));
}

// Drops a badge equal to the media type or the category label and shows each text once, compared
// without case. Of two spellings the first one stays.
QStringList MediaHubState::visibleCardBadges(const MediaCatalogEntry& entry) {
  const QString own = entry.mediaType == kAudio ? QStringLiteral("аудио") : QStringLiteral("видео");
  const QString category = entry.categoryLabel.trimmed().toLower();
  QStringList out;
  QSet<QString> seen;
  for (const QString& badge : entry.badges) {
    const QString trimmed = badge.trimmed();
    if (trimmed.isEmpty()) continue;
    const QString lower = trimmed.toLower();
    if (lower == own || lower == category || seen.contains(lower)) continue;
    seen.insert(lower);
    out << trimmed;
  }
  return out;
}

// --- Opening and deletion --------------------------------------------------------------

void MediaHubState::openUploadedVideo(const UploadedMediaItem& item) {
  if (isDisposed()) return;
  qDebug().noquote() << "[MediaHub] open upload" << item.id << "media" << describeAddressForLog(item.fallbackMediaUrl)
                     << "youtube" << describeAddressForLog(item.youtubeUrl) << "tencent"
                     << describeAddressForLog(item.tencentUrl);
  MediaUploadOpenRequest request;
  request.item = item;
  // Country, badges and rights are filled in as they stand at this moment, so the receiver does
  // not have to ask this state for them.
  request.countryCode = countryCode_;
  request.subtitle = buildUploadedVideoMetaLine(item, Clock::current().nowUtc());
  request.badges = visibleUploadedVideoBadges(item);
  request.canDelete = canUploadVideo();
  request.allowPlatformOverride = canSeePlatformNames();
  emit uploadOpenRequested(request);
}

QCoro::Task<bool> MediaHubState::ask(MediaHubQuestion question) {
  // Without a dialog the answer is no, so a deletion does not go ahead unasked.
  if (!questionDialog_) co_return false;
  // A local copy, so that the function lives through the wait even if the member is replaced or
  // the state goes away.
  QuestionDialog dialog = questionDialog_;
  QCoro::Task<bool> asking = dialog(std::move(question));
  co_return co_await asking;
}

MediaHubQuestion MediaHubState::deleteUploadQuestion(const UploadedMediaItem& item) {
  QStringList platforms;
  if (!isBlank(item.youtubeUrl)) platforms << QStringLiteral("YouTube");
  if (!isBlank(item.tencentUrl)) platforms << QStringLiteral("Tencent");
  QString text = u'"' + item.title + QStringLiteral("\" ") +
                 (item.mediaType == kAudio ? QStringLiteral("аудионы") : QStringLiteral("видеоны")) +
                 QStringLiteral(" өшірсек, ол ");
  // Names the platforms on which the item has an address, joined as "YouTube / Tencent"; without
  // one the text speaks of the server alone.
  text += platforms.isEmpty() ? QStringLiteral("серверден түбегейлі өшіріледі.")
                              : QStringLiteral("серверден және ") + platforms.join(QStringLiteral(" / ")) +
                                    QStringLiteral("-тен түбегейлі өшіріледі.");
  return {QStringLiteral("Медианы түбегейлі өшіру"), text, QStringLiteral("Бас тарту"),
          QStringLiteral("Түбегейлі өшіру")};
}

MediaHubQuestion MediaHubState::deleteCourseQuestion(const Course& course) {
  return {QStringLiteral("Курсты түбегейлі өшіру"),
          u'"' + course.title + QStringLiteral("\" курсын өшірсек, ол серверден түбегейлі өшіріледі."),
          QStringLiteral("Бас тарту"), QStringLiteral("Түбегейлі өшіру")};
}

QCoro::Task<void> MediaHubState::confirmDeleteUploadedMedia(UploadedMediaItem item) {
  const Lifetime alive = lifetime();
  // The right is tested before asking and once more in deleteUploadedMedia(), because the user may
  // change while the question is open.
  if (!canUploadVideo() || !alive) co_return;
  QCoro::Task<bool> asking = ask(deleteUploadQuestion(item));
  const bool yes = co_await asking;
  if (!yes || !alive) co_return;
  QCoro::Task<bool> deleting = deleteUploadedMedia(std::move(item));
  co_await deleting;
}

QCoro::Task<bool> MediaHubState::deleteUploadedMedia(UploadedMediaItem item) {
  const Lifetime alive = lifetime();
  if (!canUploadVideo() || !alive) co_return false;
  try {
    QCoro::Task<std::optional<QString>> reading = userService()->getAuthToken();
    const std::optional<QString> token = co_await reading;
    if (!alive) co_return false;
    uploadService();
    std::shared_ptr<MediaUploadService> service = uploadClient_;
    QCoro::Task<void> deleting = service->deleteMediaUpload(item.id, token);
    co_await deleting;
    if (!alive) co_return false;
    // The item leaves the list only after the server call has ended without throwing, so a refused
    // deletion changes nothing here.
    QList<UploadedMediaItem> kept;
    for (const UploadedMediaItem& other : std::as_const(*uploads_))
      if (other.id != item.id) kept << other;
    setUploads(std::move(kept));
    QCoro::Task<void> storing = persistUploadedVideos();
    co_await storing;
    // Progress is kept under separate ids for audio and video. Both are cleared, so no stored
    // position stays behind whichever way the item was played.
    QCoro::Task<void> clearAudio =
        MediaProgressService::instance().clearEntry(QStringLiteral("uploaded-audio"), item.id);
    co_await clearAudio;
    QCoro::Task<void> clearVideo =
        MediaProgressService::instance().clearEntry(QStringLiteral("uploaded-video"), item.id);
    co_await clearVideo;
  } catch (const AuthRequiredException&) {
    // A missing sign-in has its own text, which asks the user to sign in again, and is shown
    // longer.
    if (alive) postError(QStringLiteral("Өшіру үшін аккаунтқа қайта кіріңіз"), kLongMessageMs);
    co_return false;
  } catch (const std::exception& failure) {
    if (alive) postError(QStringLiteral("Медиа өшірілмеді: ") + failureTextForm(failure));
    co_return false;
  }
  if (alive)
    postSuccess(item.mediaType == kAudio ? QStringLiteral("Аудио өшірілді") : QStringLiteral("Видео өшірілді"));
  co_return true;
}

QCoro::Task<void> MediaHubState::confirmDeleteCourse(Course course) {
  const Lifetime alive = lifetime();
  if (!canDeleteCourses() || !alive) co_return;
  QCoro::Task<bool> asking = ask(deleteCourseQuestion(course));
  const bool yes = co_await asking;
  if (!yes || !alive) co_return;
  QCoro::Task<bool> deleting = deleteCourse(std::move(course));
  co_await deleting;
}

QCoro::Task<bool> MediaHubState::deleteCourse(Course course) {
  const Lifetime alive = lifetime();
  if (!canDeleteCourses() || !alive) co_return false;
  try {
    std::shared_ptr<CourseService> client = courseService();
    QCoro::Task<bool> deleting = client->deleteCourse(course.courseId);
    const bool deleted = co_await deleting;
    if (!alive) co_return false;
    // Turns a refusal into an exception, so that it is reported in the same way as a failed
    // request.
    if (!deleted) throw PlainException(QStringLiteral("курс өшірілмеді"));
  } catch (const std::exception& failure) {
    if (alive) postError(QStringLiteral("Қате: ") + failureTextForm(failure));
    co_return false;
  }
  QList<Course> kept;
  // as_const keeps the loop from detaching a list whose data the memos share.
  for (const Course& other : std::as_const(courses_))
    if (other.courseId != course.courseId) kept << other;
  courses_ = std::move(kept);
  emit catalogChanged();
  postSuccess(QStringLiteral("Курс өшірілді"), kLongMessageMs);
  co_return true;
}

// --- Tabs and categories -------------------------------------------------------------

void MediaHubState::selectPrimaryTab(MediaPrimaryTab tab) {
  tab_ = tab;
  // The chips depend on the tab, so a category chosen on one tab is not carried over to another.
  categoryKey_ = QString::fromLatin1(kAllCategories);
  emit selectionChanged();
}

void MediaHubState::selectCategory(const QString& key) {
  // The key is not checked here; page() shows all entries when no chip has it.
  categoryKey_ = key;
  emit selectionChanged();
}

QList<MediaCatalogEntry> MediaHubState::filterEntriesByPrimaryTab(const QList<MediaCatalogEntry>& entries,
                                                                  MediaPrimaryTab tab) {
  if (tab == MediaPrimaryTab::all) return entries;
  const QString wanted = tab == MediaPrimaryTab::video ? kVideo : kAudio;
  QList<MediaCatalogEntry> out;
  for (const MediaCatalogEntry& entry : entries)
    if (entry.mediaType == wanted) out << entry;
  return out;
}

QList<MediaCatalogEntry> MediaHubState::filteredCatalogEntries() const {
  return filterEntriesByPrimaryTab(visibleCatalogEntries(), tab_);
}

QList<MediaCatalogEntry> MediaHubState::filteredCourseCatalogEntries() const {
  return filterEntriesByPrimaryTab(courseCatalogEntries(), tab_);
}

QList<MediaCategoryOption> MediaHubState::visibleConfiguredCategories() const {
  QList<MediaCategoryOption> out;
  for (const MediaCategoryOption& option : categories_)
    if (tab_ == MediaPrimaryTab::all || (tab_ == MediaPrimaryTab::video && option.mediaType == kVideo) ||
        (tab_ == MediaPrimaryTab::audio && option.mediaType == kAudio))
      out << option;
  std::stable_sort(out.begin(), out.end(), [](const MediaCategoryOption& a, const MediaCategoryOption& b) {
    // On the tab for everything this puts the audio categories before the video ones, as the types
    // are compared as text. Within a type the configured order decides, then the name.
    if (a.mediaType != b.mediaType) return a.mediaType < b.mediaType;
    const qint64 sa = a.sortOrder.value_or(0), sb = b.sortOrder.value_or(0);
    if (sa != sb) return sa < sb;
    return a.name.toLower() < b.name.toLower();
  });
  return out;
}

int MediaHubState::configuredCategorySortRank(const QString& key) const {
  const QList<MediaCategoryOption> visible = visibleConfiguredCategories();
  for (qsizetype i = 0; i < visible.size(); ++i)
    if (mediaCategoryKey(visible[i]) == key) return int(i);
  return kUnrankedRank;
}

// Groups the entries by category key and orders both the entries in a section and the sections
// themselves.
QList<MediaCatalogSection> MediaHubState::buildCatalogSections(const QList<MediaCatalogEntry>& entries) const {
  QList<MediaCatalogSection> sections;
  // Maps a key to the section's index and not to its address, as adding a section may move the
  // others in memory.
  QHash<QString, qsizetype> at;
  for (const MediaCatalogEntry& entry : entries) {
    auto found = at.constFind(entry.categoryKey);
    if (found == at.constEnd()) {
      at.insert(entry.categoryKey, sections.size());
      sections.push_back({entry.categoryKey, entry.categoryLabel, {entry}});
    } else {
      MediaCatalogSection& section = sections[*found];
      // Entries with one key may carry different labels; the last one becomes the title.
      section.title = entry.categoryLabel;
      section.entries << entry;
    }
  }
  for (MediaCatalogSection& section : sections)
    sortEntries(section.entries, [this](const QString& id) { return recommendationRank(id); });
  // The visible categories' ranks, found once for all sections.
  QHash<QString, int> ranked;
  const QList<MediaCategoryOption> visible = visibleConfiguredCategories();
  // Runs backwards because inserting replaces: if two categories shared a key, the one nearer the
  // front would be written last and count. This gives the same rank as
  // configuredCategorySortRank().
  for (qsizetype i = visible.size() - 1; i >= 0; --i) ranked.insert(mediaCategoryKey(visible[i]), int(i));
  QHash<QString, int> ranks;
  for (const MediaCatalogSection& section : sections)
    ranks.insert(section.key, ranked.value(section.key, kUnrankedRank));
  std::stable_sort(sections.begin(), sections.end(),
                   [&ranks](const MediaCatalogSection& a, const MediaCatalogSection& b) {
                     // Configured categories go by their position. Sections with the same rank, as
                     // those without a configured category have, go by size, the larger first, and
                     // then by title.
                     const int ra = ranks.value(a.key), rb = ranks.value(b.key);
                     if (ra != rb) return ra < rb;
                     if (a.entries.size() != b.entries.size()) return a.entries.size() > b.entries.size();
                     return a.title.toLower() < b.title.toLower();
                   });
  return sections;
}

MediaHubPage MediaHubState::page() const {
  MediaHubPage out;
  // The visible uploads and the summaries' ids, once for both lists.
  const Summaries& known = summaries();
  // Copies and not references, so that a rebuilt memo cannot pull them away; for these types a
  // copy shares its data and costs little.
  const QList<UploadedMediaItem> visible = known.visible;
  const QSet<QString> summaryIds = known.ids;
  const QList<MediaCatalogEntry> allUploads = uploadEntriesAmong(visible, summaryIds);
  const QList<MediaCatalogEntry> allCourses = courseEntriesAmong(summaryIds);
  // Taken before the tab is applied, so the ids cover all tabs.
  for (const MediaCatalogEntry& entry : allUploads) out.entryIds.insert(entry.id);
  for (const MediaCatalogEntry& entry : allCourses) out.entryIds.insert(entry.id);
  out.uploads = filterEntriesByPrimaryTab(allUploads, tab_);
  const QList<MediaCatalogEntry> courses = filterEntriesByPrimaryTab(allCourses, tab_);
  // The courses stand before the uploads, and this order carries over to the choice of the daily
  // card.
  out.inView = courses + out.uploads;
  const QList<MediaCatalogSection> uploadSections = buildCatalogSections(out.uploads);
  const QList<MediaCatalogSection> allSections = buildCatalogSections(out.inView);
  const QList<MediaCategoryOption> configured = visibleConfiguredCategories();
  // With configured categories the chips follow their order, and those without entries are left
  // out. Without any, the sections found in the entries become the chips.
  if (!configured.isEmpty()) {
    for (const MediaCategoryOption& option : configured) {
      const QString key = mediaCategoryKey(option);
      int count = 0;
      for (const MediaCatalogSection& section : allSections)
        if (section.key == key) count = int(section.entries.size());
      if (count > 0) out.chips.push_back({key, option.name, count});
    }
  } else {
    for (const MediaCatalogSection& section : allSections)
      out.chips.push_back({section.key, section.title, int(section.entries.size())});
  }
  const QString all = QString::fromLatin1(kAllCategories);
  // The chosen category applies only while it has a chip. categoryKey_ itself is not changed, so
  // the choice takes effect again when entries for it return.
  out.effectiveCategory = all;
  for (const MediaCategoryChipData& chip : out.chips)
    if (chip.key == categoryKey_) out.effectiveCategory = categoryKey_;
  const bool everything = out.effectiveCategory == all;
  if (!configured.isEmpty()) {
    // Walks the categories and not the sections, so the sections come out in the configured order;
    // a single chosen category passes the test alone.
    for (const MediaCategoryOption& option : configured) {
      const QString key = mediaCategoryKey(option);
      if (!everything && key != out.effectiveCategory) continue;
      for (const MediaCatalogSection& section : uploadSections)
        if (section.key == key) out.uploadSections << section;
    }
  } else {
    for (const MediaCatalogSection& section : uploadSections)
      if (everything || section.key == out.effectiveCategory) out.uploadSections << section;
  }
  for (const MediaCatalogEntry& entry : courses)
    if (everything || entry.categoryKey == out.effectiveCategory) out.courses << entry;
  // Counts what the tab shows, before the category is applied; the total below covers all tabs.
  out.shownCount = int(out.inView.size());
  out.totalCount = int(allUploads.size() + allCourses.size());
  return out;
}

// --- The daily card --------------------------------------------------------------------

std::optional<QString> MediaHubState::dailyPick(MediaPrimaryTab tab) const {
  const auto found = dailyPickByTab_.constFind(int(tab));
  if (found == dailyPickByTab_.constEnd()) return std::nullopt;
  return *found;
}

std::optional<MediaCatalogEntry> MediaHubState::dailyPickFor(const QList<MediaCatalogEntry>& inView) {
  QList<const MediaCatalogEntry*> candidates;
  // Only entries that can really be opened are candidates. The pointers lead into `inView` and are
  // used only within this call; the pick is returned as a copy.
  for (const MediaCatalogEntry& entry : inView)
    if (entry.isPlayable && entry.onOpen) candidates << &entry;
  if (candidates.isEmpty()) return std::nullopt;
  const MediaCatalogEntry* pick = nullptr;
  // The pick of this tab is remembered, so a redraw or a changed order does not put another entry
  // on the card. It is given up when the entry is no longer a candidate.
  if (const std::optional<QString> remembered = dailyPick(tab_))
    for (const MediaCatalogEntry* entry : candidates)
      if (entry->id == *remembered) {
        pick = entry;
        break;
      }
  // The day has eight slots of three hours, and the slot number is wrapped to the number of
  // candidates: at 14:00 the slot is 4, which with three candidates gives the index 1.
  if (!pick) pick = candidates[(discoveryTime_.time().hour() / 3) % candidates.size()];
  dailyPickByTab_.insert(int(tab_), pick->id);
  return *pick;
}

QCoro::Task<void> MediaHubState::loadDailyDiscoveryCopy() {
  const Lifetime alive = lifetime();
  if (!alive) co_return;
  const QString owner =
      currentUser_ && !isBlank(currentUser_->id) ? currentUser_->id->trimmed() : QStringLiteral("guest");
  const QString key = owner + u':' + HomeDiscoverySelection::dayKey(discoveryTime_);
  const QList<MediaCatalogEntry> entries = courseCatalogEntries() + catalogEntries();
  // The same owner and day have been asked for already, whether the answer is in or still on its
  // way. With no entries the key is not set, so a later load can try again.
  if (entries.isEmpty() || dailyKey_ == key) co_return;
  // Set before the wait, so that a second call in the meantime ends at the test above.
  dailyKey_ = key;
  QList<DailyDiscoveryCandidate> candidates;
  // The courses stand first in the list, so the limit cuts the uploads before them.
  for (qsizetype i = 0; i < entries.size() && i < DailyDiscoveryService::kMaxCandidates; ++i)
    candidates.push_back({entries[i].id, entries[i].title, QString(), entries[i].summary.value_or(QString())});
  QCoro::Task<DailyDiscoveryCopy> loading =
      dailyService().load(std::move(candidates), discoveryTime_, owner, QStringLiteral("media"));
  const DailyDiscoveryCopy copy = co_await loading;
  // A late answer for an older owner or day is dropped.
  if (!alive || dailyKey_ != key) co_return;
  dailyReasons_ = copy.reasons;
  emit dailyCopyChanged();
}

void MediaHubState::checkDiscoverySlot() {
  const QDateTime now = Clock::current().nowLocal();
  // Nothing changes within a slot. In a new one the remembered picks are cleared, and
  // dailyPickFor() chooses again with the new time.
  if (HomeDiscoverySelection::slotKey(discoveryTime_) == HomeDiscoverySelection::slotKey(now)) return;
  discoveryTime_ = now;
  dailyPickByTab_.clear();
  emit dailyCopyChanged();
}

QCoro::Task<void> MediaHubState::refresh() {
  const Lifetime alive = lifetime();
  QCoro::Task<void> loading = loadMediaHub();
  co_await loading;
  // Tested only after the load, as the state may have closed during it.
  if (alive) checkDiscoverySlot();
}

}  // namespace maralen
