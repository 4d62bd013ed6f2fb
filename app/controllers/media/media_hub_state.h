#pragma once

#include "controllers/screen_state.h"
#include "models/course_model.h"
#include "models/media_book_summary.h"
#include "models/media_insert.h"
#include "models/uploaded_media_item.h"
#include "models/user_model.h"
#include "services/media_upload_service.h"
#include "utils/json.h"

#include <QByteArray>
#include <QDateTime>
#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

namespace maralen {

class CourseService;
class DailyDiscoveryService;
class NetworkRegionService;
class UserService;

// The hub's primary filter, in tab order.
enum class MediaPrimaryTab { all, video, audio };

// One card of the media hub: a course or an upload.
struct MediaCatalogEntry {
  QString id;        // "course_<id>" or "upload_<id>"
  QString sourceId;  // the course or upload id; ranked by it
  QString mediaType;
  QString title;
  QString metaLine;
  std::optional<QString> summary;
  QString categoryKey;
  QString categoryLabel;
  std::optional<QString> thumbnailUrl;
  std::optional<QByteArray> thumbnailBytes;
  QStringList badges;
  RecordDateTime publishedAt;
  bool isPlayable = false;
  QString actionLabel;
  // None disables the main button; none hides the delete control.
  std::function<void()> onOpen;
  std::function<void()> onDelete;
};

// One group of entries under a heading: the entries of one category key.
struct MediaCatalogSection {
  QString key;
  QString title;
  QList<MediaCatalogEntry> entries;
};

// One category chip: the key it selects, its label and its entries' count.
struct MediaCategoryChipData {
  QString key;
  QString label;
  int count = 0;
  bool operator==(const MediaCategoryChipData&) const = default;
};

// Everything the page draws from, for the selected tab and category.
struct MediaHubPage {
  QList<MediaCatalogEntry> uploads;           // the upload entries in view
  QList<MediaCatalogEntry> inView;            // courses then uploads, in view
  QList<MediaCatalogEntry> courses;           // the course entries to show
  QList<MediaCatalogSection> uploadSections;  // the upload sections to show
  QList<MediaCategoryChipData> chips;
  QString effectiveCategory;
  int shownCount = 0;
  int totalCount = 0;
  // The ids of every entry of the catalogue, whatever the tab.
  QSet<QString> entryIds;
};

// A yes-or-no question the view asks for the state.
struct MediaHubQuestion {
  QString title;
  QString text;
  QString noLabel;
  QString yesLabel;
};

// What opening an upload asks of the view.
struct MediaUploadOpenRequest {
  UploadedMediaItem item;
  std::optional<QString> countryCode;
  QString subtitle;
  QStringList badges;
  bool canDelete = false;
  bool allowPlatformOverride = false;
};

// The media hub's state: the book-summary catalogue of courses and staff
// uploads, shown from its cache at once and then from the server, ranked by
// the day's recommendations; the uploads kept on this machine, with their
// upload through the media dialog and their publish status from the
// server; and the summary list handed to home. It opens no screen: course
// taps and the upload dialog are asked of the view.
class MediaHubState final : public ScreenState {
  Q_OBJECT
 public:
  static constexpr const char* kCatalogKey = "media.catalog.snapshot.v1";
  static constexpr const char* kUploadsKey = "media.uploaded_videos.v1";
  static constexpr int kCourseLimit = 80;
  static constexpr int kUploadLimit = 20;
  static constexpr int kUnrankedRank = 1'048'576;
  static constexpr const char* kMediaListPath = "/api/media/list?take=50";
  static constexpr const char* kAllCategories = "__all_categories__";
  static constexpr qint64 kLongMessageMs = 4'000;

  using BookSummariesCallback = std::function<void(const QList<MediaBookSummary>&)>;
  // The media dialog, opened for "video" or "audio": what it uploaded, or
  // none when cancelled.
  using UploadDialog = std::function<QCoro::Task<std::optional<MediaInsertResult>>(QString uploadMediaType)>;

  // `start` false leaves the start sequence to the caller (tests, benches).
  MediaHubState(std::optional<UserModel> currentUser, BookSummariesCallback onBookSummariesChanged, bool start = true,
                QObject* parent = nullptr);
  ~MediaHubState() override;

  // The start sequence: the user, the cache then the server, the country.
  void start();
  // The opener's new user: redraws, reloads nothing.
  void setCurrentUser(std::optional<UserModel> user);
  void setUploadDialog(UploadDialog dialog) { uploadDialog_ = std::move(dialog); }
  // The view's yes-or-no dialog; without one every question answers no.
  using QuestionDialog = std::function<QCoro::Task<bool>(MediaHubQuestion question)>;
  void setQuestionDialog(QuestionDialog dialog) { questionDialog_ = std::move(dialog); }
  // The day's reasons come from `service` (tests); the state owns it.
  void setDailyDiscoveryService(std::unique_ptr<DailyDiscoveryService> service);

  const QList<Course>& courses() const { return courses_; }
  const QList<UploadedMediaItem>& uploadedVideos() const { return *uploads_; }
  const QList<MediaCategoryOption>& configuredCategories() const { return categories_; }
  const QStringList& recommendedMediaIds() const { return recommendedIds_; }
  const std::optional<UserModel>& currentUser() const { return currentUser_; }
  const std::optional<QString>& countryCode() const { return countryCode_; }
  bool isLoading() const { return loading_; }
  bool isPriming() const { return priming_; }
  const std::optional<QString>& errorMessage() const { return error_; }
  bool isUploading() const { return uploading_; }
  const QSet<QString>& courseContentMediaIds() const { return contentIds_; }
  const QSet<QString>& courseContentTitles() const { return contentTitles_; }
  bool isRefreshingCourseContentIds() const { return refreshingContent_; }
  MediaPrimaryTab selectedPrimaryTab() const { return tab_; }
  const QString& selectedCategoryKey() const { return categoryKey_; }
  const QHash<QString, QString>& dailyDiscoveryReasons() const { return dailyReasons_; }
  const std::optional<QString>& dailyDiscoveryCopyKey() const { return dailyKey_; }
  const QDateTime& discoveryTime() const { return discoveryTime_; }
  std::optional<QString> dailyPick(MediaPrimaryTab tab) const;

  // --- Work ---------------------------------------------------------------
  QCoro::Task<void> primeMediaHub();
  QCoro::Task<void> loadMediaHub();
  QCoro::Task<void> restoreCachedMediaHub();
  QCoro::Task<void> persistCachedMediaHub(QList<Course> courses, QStringList ids);
  QCoro::Task<void> loadCurrentUser();
  QCoro::Task<void> loadCountryCode();
  QCoro::Task<QList<MediaCategoryOption>> loadConfiguredMediaCategories();
  QCoro::Task<void> restoreUploadedVideos();
  QCoro::Task<void> persistUploadedVideos();
  QCoro::Task<void> openMediaUploadDialog(QString uploadMediaType);
  void registerUploadedVideo(const MediaInsertResult& result);
  QCoro::Task<std::optional<QString>> resolveUploadToken();
  QCoro::Task<void> syncUploadedVideoStatuses();
  QCoro::Task<void> refreshCourseContentMediaIds();
  QCoro::Task<void> loadDailyDiscoveryCopy();
  // Pull-to-refresh: the load, then the daily card's slot check.
  QCoro::Task<void> refresh();
  // A new three-hour slot since the discovery time: the time moves to now
  // and every tab picks again.
  void checkDiscoverySlot();

  // --- Opening and deletion ---------------------------------------------------
  void openUploadedVideo(const UploadedMediaItem& item);
  QCoro::Task<void> confirmDeleteUploadedMedia(UploadedMediaItem item);
  QCoro::Task<bool> deleteUploadedMedia(UploadedMediaItem item);
  QCoro::Task<void> confirmDeleteCourse(Course course);
  QCoro::Task<bool> deleteCourse(Course course);
  static MediaHubQuestion deleteUploadQuestion(const UploadedMediaItem& item);
  static MediaHubQuestion deleteCourseQuestion(const Course& course);

  // --- Tabs and categories ---------------------------------------------------
  // A tab tap: the tab, and every category again.
  void selectPrimaryTab(MediaPrimaryTab tab);
  void selectCategory(const QString& key);
  static QList<MediaCatalogEntry> filterEntriesByPrimaryTab(const QList<MediaCatalogEntry>& entries,
                                                            MediaPrimaryTab tab);
  QList<MediaCatalogEntry> visibleCatalogEntries() const { return catalogEntries(); }
  QList<MediaCatalogEntry> filteredCatalogEntries() const;
  QList<MediaCatalogEntry> filteredCourseCatalogEntries() const;
  QList<MediaCategoryOption> visibleConfiguredCategories() const;
  int configuredCategorySortRank(const QString& key) const;
  QList<MediaCatalogSection> buildCatalogSections(const QList<MediaCatalogEntry>& entries) const;
  // The page of the current tab and category, computed afresh.
  MediaHubPage page() const;
  // The daily card's entry among `inView` for the current tab (remembered
  // for it), or none when no entry there plays.
  std::optional<MediaCatalogEntry> dailyPickFor(const QList<MediaCatalogEntry>& inView);

  // --- Entries, rebuilt on every call ------------------------------------------
  QList<MediaCatalogEntry> courseCatalogEntries() const;
  QList<MediaCatalogEntry> catalogEntries() const;
  MediaCatalogEntry buildCourseCatalogEntry(const Course& course) const;
  MediaCatalogEntry buildUploadedCatalogEntry(const UploadedMediaItem& item) const;
  QList<MediaCatalogEntry> filterBookSummaries(const QList<MediaCatalogEntry>& entries) const;
  QList<UploadedMediaItem> visibleUploadedVideos() const;
  void publishBookSummaries();
  int recommendationRank(const QString& id) const;
  bool canUploadVideo() const;
  bool canSeePlatformNames() const;
  bool canDeleteCourses() const;
  bool isCourseContentUpload(const UploadedMediaItem& item) const;
  QStringList visibleUploadedVideoBadges(const UploadedMediaItem& item) const;
  // The course taps: record the open, then ask the view.
  void openCourse(const Course& course);
  void openVideoCourse(const Course& course);

  // --- Rules without state ---------------------------------------------------
  static QStringList parseCachedStringList(const Json& value);
  static QList<Course> rankCourses(const QList<Course>& courses, const QStringList& ids, const QDateTime& now);
  // The cached courses and ids; none when the cache does not read.
  struct CachedCatalog {
    QList<Course> courses;
    QStringList ids;
  };
  static std::optional<CachedCatalog> decodeCatalogCache(const QString& text);
  static QString encodeCatalogCache(const QList<Course>& courses, const QStringList& ids, const QDateTime& nowUtc);
  static void sortEntries(QList<MediaCatalogEntry>& entries, const std::function<int(const QString&)>& rank);
  static std::optional<QString> shortenText(const std::optional<QString>& text, int maxLength = 110);
  static std::optional<QString> formatRelativeAge(const std::optional<QDateTime>& time, const QDateTime& now);
  static QString formatCompactCount(qint64 count);
  static QString normalizedCourseText(const Course& course);
  static bool isMusicCourse(const Course& course);
  static QString mediaCategoryKey(const MediaCategoryOption& option);
  static QString normalizeCategoryKey(const QString& text);
  static std::optional<MediaCategoryOption> matchConfiguredCategory(const QList<MediaCategoryOption>& categories,
                                                                    const std::optional<QString>& name,
                                                                    const QString& mediaType,
                                                                    std::optional<qint64> categoryId = std::nullopt);
  static std::optional<MediaCategoryOption> defaultConfiguredCategoryForMediaType(
      const QList<MediaCategoryOption>& categories, const QString& mediaType);
  static QString resolveUploadedCategoryLabel(const UploadedMediaItem& item);
  static QString resolveCourseCategoryLabel(const Course& course);
  static bool isAdminOnlyPlatformBadge(const QString& badge);

  // Course content.
  static void collectCourseMediaIds(const Course& course, QSet<QString>& ids, QSet<QString>& titles);
  static void addMediaIdCandidates(QSet<QString>& ids, const QList<std::optional<QString>>& texts);
  static QString normalizeTitle(const QString& text);

  // Card texts.
  static QStringList buildUploadedVideoBadges(const UploadedMediaItem& item);
  static std::optional<QString> buildUploadedVideoStatusSummary(const UploadedMediaItem& item);
  static QString buildUploadedVideoMetaLine(const UploadedMediaItem& item, const QDateTime& now);
  static QString buildVideoMetaLine(const Course& course, const QDateTime& now);
  static QStringList visibleCardBadges(const MediaCatalogEntry& entry);

  // Uploads.
  static QList<UploadedMediaItem> dedupeUploadedVideos(const QList<UploadedMediaItem>& items);
  static std::optional<QString> sanitizeUploadedPlatformUrl(const std::optional<QString>& url,
                                                            const std::optional<QString>& fallback);
  static std::optional<QString> resolveUploadedThumbnailUrl(const MediaInsertResult& result);
  static QString videoUploadSnackBarMessage(const MediaInsertResult& result);
  // An address as the diagnostic lines show it: "empty", or its first 177
  // characters and "..." when it is longer than 180.
  static QString describeAddressForLog(const std::optional<QString>& address);
  // The item a dialog result makes; none when it has no usable address.
  static std::optional<UploadedMediaItem> uploadedItemFromResult(const MediaInsertResult& result,
                                                                 const RecordDateTime& now, qint64 nowMicros);
  static UploadedMediaItem mergeUploadedVideoServerState(const UploadedMediaItem& local, const Json& row);
  static QList<MediaVideoPlatformResult> resolvePlatformResultsFromServer(
      const QList<MediaVideoPlatformResult>& previous, const std::optional<QString>& errorMessage,
      const std::optional<QString>& status, const std::optional<QString>& tencentUrl,
      const std::optional<QString>& youtubeUrl);
  static bool uploadedVideoItemsEqual(const UploadedMediaItem& a, const UploadedMediaItem& b);
  // The local list after a media list answer (a JSON list of rows): none
  // when it stays as it is.
  static std::optional<QList<UploadedMediaItem>> mergeMediaList(const QList<UploadedMediaItem>& local,
                                                                const Json& rows);
  // The stored list: none when it does not read.
  static std::optional<QList<UploadedMediaItem>> decodeUploadsCache(const QString& text);
  static QString encodeUploads(const QList<UploadedMediaItem>& items);

 signals:
  void catalogChanged();
  void uploadsChanged();
  void loadingChanged();
  void userChanged();
  void uploadingChanged();
  void countryChanged();
  // A stored playback progress changed: cards that show it redraw.
  void progressChanged();
  void courseOpenRequested(const maralen::Course& course, bool isAudio);
  void uploadOpenRequested(const maralen::MediaUploadOpenRequest& request);
  void selectionChanged();
  void dailyCopyChanged();

 protected:
  void onDispose() override;

 private:
  // What the work shares with the state, so that a status sync that ends
  // after the screen closed still stores its list.
  struct Shared {
    QList<UploadedMediaItem> uploads;
    quint64 syncGeneration = 0;
  };

  void setUploads(QList<UploadedMediaItem> items);
  // The ids of the entries that are book summaries, of `visible` uploads.
  QSet<QString> bookSummaryIds(const QList<UploadedMediaItem>& visible) const;
  // The visible uploads and the summaries' ids, worked out again only when
  // the courses, the uploads, the course content or the country changed:
  // a change of the user or of the tab redraws from the same lists.
  struct Summaries {
    QList<Course> courses;
    QList<UploadedMediaItem> uploads;
    QSet<QString> contentIds;
    QSet<QString> contentTitles;
    std::optional<QString> countryCode;
    QList<UploadedMediaItem> visible;
    QSet<QString> ids;
  };
  const Summaries& summaries() const;
  // What a course's entry takes from the course and the configured
  // categories alone: its kind and its category.
  struct CourseFacts {
    QString mediaType;
    QString categoryLabel;
    QString categoryKey;
  };
  CourseFacts courseFacts(const Course& course) const;
  // The facts of each of `courses_`, in its order, kept while the courses
  // and the categories stay as they are.
  const QList<CourseFacts>& coursesFacts() const;
  MediaCatalogEntry buildCourseCatalogEntry(const Course& course, const CourseFacts& facts) const;
  QList<MediaCatalogEntry> courseEntriesAmong(const QSet<QString>& summaryIds) const;
  QList<MediaCatalogEntry> uploadEntriesAmong(const QList<UploadedMediaItem>& visible,
                                              const QSet<QString>& summaryIds) const;
  MediaUploadService& uploadService();
  std::shared_ptr<CourseService> courseService();
  std::shared_ptr<UserService> userService();

  std::optional<UserModel> inputUser_;
  BookSummariesCallback onBookSummaries_;
  UploadDialog uploadDialog_;
  QuestionDialog questionDialog_;
  QCoro::Task<bool> ask(MediaHubQuestion question);
  DailyDiscoveryService& dailyService();
  QList<Course> courses_;
  std::shared_ptr<Shared> shared_ = std::make_shared<Shared>();
  QList<UploadedMediaItem>* uploads_ = &shared_->uploads;
  QList<MediaCategoryOption> categories_;
  QStringList recommendedIds_;
  std::optional<UserModel> currentUser_;
  std::optional<QString> countryCode_;
  bool loading_ = true;
  bool priming_ = true;
  std::optional<QString> error_;
  bool uploading_ = false;
  quint64 loadGeneration_ = 0;
  std::shared_ptr<CourseService> courseClient_;
  std::shared_ptr<MediaUploadService> uploadClient_;
  std::shared_ptr<UserService> users_;
  std::shared_ptr<NetworkRegionService> region_;
  QMetaObject::Connection progressConnection_;
  QSet<QString> contentIds_;
  QSet<QString> contentTitles_;
  bool refreshingContent_ = false;
  MediaPrimaryTab tab_ = MediaPrimaryTab::all;
  QString categoryKey_ = QString::fromLatin1(kAllCategories);
  std::unique_ptr<DailyDiscoveryService> daily_;
  QHash<QString, QString> dailyReasons_;
  std::optional<QString> dailyKey_;
  QDateTime discoveryTime_;
  QHash<int, QString> dailyPickByTab_;
  mutable std::optional<Summaries> summaries_;
  struct FactsMemo {
    QList<Course> courses;
    QList<MediaCategoryOption> categories;
    QList<CourseFacts> facts;
  };
  mutable std::optional<FactsMemo> facts_;
};

}  // namespace maralen
