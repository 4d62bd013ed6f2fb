#pragma once

#include "controllers/screen_state.h"
#include "models/book_category.h"
#include "models/book_model.h"
#include "models/transfer_job_model.h"
#include "services/book_repository.h"
#include "utils/clock.h"
#include "utils/watch_stream.h"

#include <QColor>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QStringList>

#include <QCoroTask>

#include <functional>
#include <memory>
#include <optional>

namespace maralen {

class BookService;
class ErrorReportingService;
class ImageDownloader;
class NetworkRegionService;
class ReaderJourneyService;
class RecommendationService;

// How the bookshelf was opened.
struct BookshelfParams {
  // Only books of these categories; no category watcher and no filter row.
  std::optional<QSet<QString>> categoryIds;
  // Only books downloaded or begun.
  bool myBooksOnly = false;
  std::optional<QString> title;
  // Downloads every book not yet downloaded once the list is first filled.
  bool autoDownloadAll = false;
  QList<BookCategory> initialCategories;
};

// The colours of the plain bars the downloads and deletions show, one per
// tone; the view hands in the theme's. A colour left invalid shows the bar
// as a snack bar of its kind instead.
struct BookshelfBarColors {
  QColor warning;
  QColor error;
  QColor success;
};

// What the bookshelf uses of the screens and services around it; every
// unset member takes the process's own.
struct BookshelfSeams {
  std::shared_ptr<RecommendationService> recommendations;
  std::shared_ptr<ReaderJourneyService> journey;
  // The application-support folder, or none.
  std::function<QCoro::Task<std::optional<QString>>()> supportPath;
  // A yes/no question: title, text; true for yes.
  std::function<QCoro::Task<bool>(QString title, QString text)> confirm;
  // Off: the list is not fed by the repository's watchers (a preview of the
  // screen before the database has answered).
  bool watchRepository = true;
  BookshelfBarColors barColors;
};

// The state of one open bookshelf: its list, filled from the offline
// snapshot before any network call and then from the repository's
// watchers, ranked newest first and by the recommendations; refreshing,
// the slow-network hint, the one-time recovery of an empty shelf, the
// region check and the issue report; the downloads and deletions started
// from it. The screen draws it and forwards input; a test drives it
// without pixels.
//
// Work it starts runs as its own (run()); downloads, deletions and reports
// go on after it is disposed: each step after a wait first checks the
// lifetime, and only its state changes and notices are skipped once it is
// over.
class BookshelfScreenState : public ScreenState {
  Q_OBJECT
 public:
  static constexpr int kHeadSize = 60;
  static constexpr int kPinnedSize = 6;
  static constexpr int kReadyCheckCount = 10;
  static constexpr int kCoverBackfillLimit = 10;
  static constexpr int kRecommendedItems = 36;
  static constexpr qint64 kSlowNetworkMs = 8'000;
  static constexpr qint64 kJobSweepMs = 20'000;
  static constexpr qint64 kPeriodicRefreshMs = 900'000;
  static constexpr qint64 kStartDelayMs = 250;
  static constexpr qint64 kCoverWarmLimitMs = 6'000;
  static constexpr int kFirstImageBatch = 20;
  static constexpr qint64 kImagePauseMs = 100;
  static constexpr qint64 kMaxDocumentBytes = 47'185'920;
  static constexpr qint64 kBarDurationMs = 4'000;

  BookshelfScreenState(BookshelfParams params, BookshelfSeams seams = {}, QObject* parent = nullptr);
  ~BookshelfScreenState() override;

  // The start sequence; nothing waits for the network.
  void start();
  // The screen's first frame is drawn: the refresh and the region check
  // follow 250 ms later.
  void firstFrameShown();

  // A list from the repository's watcher; also how a shelf that does not
  // watch the repository is given its books.
  void onBooks(const QList<BookModel>& books);

  // --- Refreshing --------------------------------------------------------
  QCoro::Task<void> triggerRefresh(bool awaitResult = false);
  // Pull-to-refresh and the refresh keys: one awaited refresh, none while
  // another refresh runs.
  QCoro::Task<void> pullToRefresh();
  bool isPullRefreshing() const { return pullRefreshing_; }
  void applyRefreshResult(const RefreshResult& result);
  QCoro::Task<void> refreshBookshelfRecommendations();
  QList<BookModel> rankBooks(const QList<BookModel>& books,
                             const std::optional<QStringList>& overrideRecommendationIds = std::nullopt) const;
  static QList<BookModel> rankBooksWith(const QList<BookModel>& books, const QStringList& recommendationIds);
  static bool bookHasReadyPreviewSource(const BookModel& book);
  static bool visibleBooksAppearReady(const QList<BookModel>& books);
  QCoro::Task<void> reportIssue(QString source);

  // --- Downloads and deletion -------------------------------------------
  QCoro::Task<void> downloadBook(BookModel book);
  QCoro::Task<void> downloadAllBooks();
  QCoro::Task<void> openDownloadedBook(BookModel book);
  QCoro::Task<void> confirmDeleteBook(BookModel book);
  QCoro::Task<void> deleteDownloadedBook(BookModel book, bool showSnackBar = true);
  QCoro::Task<void> confirmClearAllDownloaded();
  QCoro::Task<void> clearAllDownloadedBooks();
  QCoro::Task<void> retryJob(TransferJob job);
  // The images of the book's stored document (else its record's), fetched
  // into its folder: the first 20 before it returns, the rest in the
  // background. How many were left for the background.
  QCoro::Task<int> downloadBookImages(BookModel book, QString folder);
  // The image addresses of "<folder>/segments/book_segments.json" in
  // document order; empty for a missing, oversized or unreadable document.
  static QStringList extractImagePathsFromSegments(const QString& folder);
  // The same for the document's bytes: the "url" (else "path") texts of the
  // image segments of the root list or of its "segments"; empty for bytes
  // that are not such JSON. Never raises.
  static QStringList imagePathsFromDocument(const QByteArray& document);
  // The notice for a failed download, chosen by the failure's text.
  static ScreenNotice downloadFailureNotice(const QString& errorText, const BookshelfBarColors& colors);
  // One step of a download: its status line and, when known, its progress
  // (0..1). Views follow through downloadChanged.
  void updateDownloadStatus(const QString& bookId, const QString& status, std::optional<double> progress = {});

  // --- What the views read ---------------------------------------------
  const BookshelfParams& params() const { return params_; }
  const QList<BookModel>& shelfBooks() const { return shelfBooks_; }
  const QList<BookCategory>& shelfCategories() const { return shelfCategories_; }
  const QList<TransferJob>& shelfJobs() const { return shelfJobs_; }
  const QHash<QString, double>& downloadProgress() const { return downloadProgress_; }
  const QHash<QString, QString>& downloadStatus() const { return downloadStatus_; }
  const QStringList& recommendedBookIds() const { return recommendedBookIds_; }
  const std::optional<QString>& selectedCategoryId() const { return selectedCategoryId_; }
  bool isLoading() const { return isLoading_; }
  bool isRefreshing() const { return isRefreshing_; }
  bool lastRefreshPerformed() const { return lastRefreshPerformed_; }
  bool lastRefreshHadData() const { return lastRefreshHadData_; }
  bool isBulkDownloading() const { return isBulkDownloading_; }
  bool isSavingScreenshot() const { return isSavingScreenshot_; }
  bool showSlowNetworkHint() const { return showSlowNetworkHint_; }
  bool isReportingIssue() const { return isReportingIssue_; }
  bool autoRepairAttempted() const { return autoRepairAttempted_; }
  int emptyResultStreak() const { return emptyResultStreak_; }
  bool regionOfflineMode() const { return regionOfflineMode_; }
  bool isDownloading(const QString& bookId) const { return downloadProgress_.contains(bookId); }
  BookService& bookService() const { return *bookService_; }

  bool showCategoryFilter() const { return !params_.categoryIds && !params_.myBooksOnly; }
  // Not deleted, with an id and a name, one per id, by display order then
  // name.
  QList<BookCategory> catalogCategories() const;
  QList<BookModel> visibleBooks() const;
  std::optional<QString> activeAuthorCategoryScope() const;
  // Jumps nothing; the screen scrolls to the top when this answers true.
  bool selectCategory(const std::optional<QString>& categoryId);
  void setSavingScreenshot(bool saving);

  const BookshelfBarColors& barColors() const { return seams_.barColors; }

 signals:
  // The shelf's list was replaced or re-ranked.
  void booksChanged();
  // One listed book changed in place (downloaded or deleted).
  void bookChanged(const QString& bookId);
  // One download's status or progress; also when it starts and ends.
  void downloadChanged(const QString& bookId);
  void jobsChanged();
  // The category list or the chosen category.
  void categoriesChanged();
  // Loading, refreshing, the slow-network hint, the bulk work, the picture
  // being taken, the issue report, the region's offline mode.
  void flagsChanged();
  // The view opens this book (the one record from here on).
  void bookOpenRequested(std::shared_ptr<maralen::BookModel> book);

 protected:
  void onDispose() override;

 private:
  QCoro::Task<void> hydrateFromOfflineSnapshot();
  void startWatchers();
  void onBooksError();
  QCoro::Task<void> applyDeferredBookUpdate(QList<BookModel> books);
  void takeList(QList<BookModel> ranked);
  QList<BookModel> filtered(QList<BookModel> books) const;
  QCoro::Task<void> runRefresh(bool awaitResult);
  QCoro::Task<RefreshResult> refreshBooksWithPreview();
  void armSlowNetworkHint();
  void clearSlowNetworkHint();
  QCoro::Task<void> autoRepairStorageAndRetry(QString reason);
  QCoro::Task<void> runInitialBackgroundSync();
  QCoro::Task<void> maybeEnableChinaDefaultOffline();
  void saveSnapshot();
  void triggerAutoBulkDownloadIfNeeded();

  void finalizeImageDownload(const QString& bookId);
  std::shared_ptr<ImageDownloader> imageDownloaderFor(const QString& bookId, const QString& folder);
  void dropImageDownloader(const QString& bookId);
  void failDownload(BookModel book, QString errorText);
  void markDownloaded(const QString& bookId, bool downloaded);
  QCoro::Task<std::optional<QString>> supportPath() const;

  // Work started by a step that may run on after the state is gone (a
  // download's last steps): owned while the state lives, else on its own.
  static void startFrom(const QPointer<BookshelfScreenState>& self, QCoro::Task<void> task, const QString& name);
  // The work of a task whose answer nobody reads.
  template <typename T>
  static QCoro::Task<void> unanswered(QCoro::Task<T> task) {
    QCoro::Task<T> running = std::move(task);
    co_await running;
  }
  // A plain bar in the tone's colour for 4 s.
  void postBar(ScreenNotice::Kind tone, const QString& text);
  static std::optional<QColor> barColor(const BookshelfBarColors& colors, ScreenNotice::Kind tone);

  BookshelfParams params_;
  BookshelfSeams seams_;
  std::unique_ptr<BookService> bookService_;
  std::unique_ptr<NetworkRegionService> regionService_;
  std::unique_ptr<ErrorReportingService> errorReporter_;

  QHash<QString, double> downloadProgress_;
  QHash<QString, QString> downloadStatus_;
  QHash<QString, std::shared_ptr<ImageDownloader>> imageDownloaders_;
  QList<BookModel> shelfBooks_;
  QList<BookCategory> shelfCategories_;
  std::optional<QString> selectedCategoryId_;
  QList<TransferJob> shelfJobs_;

  bool isLoading_ = true;
  bool isRefreshing_ = false;
  bool lastRefreshPerformed_ = false;
  bool lastRefreshHadData_ = true;
  bool isBulkDownloading_ = false;
  bool isSavingScreenshot_ = false;
  bool pullRefreshing_ = false;
  bool showSlowNetworkHint_ = false;
  bool isReportingIssue_ = false;
  bool autoRepairAttempted_ = false;
  int emptyResultStreak_ = 0;
  bool autoBulkTriggered_ = false;
  bool regionOfflineMode_ = false;
  bool regionChecked_ = false;
  bool started_ = false;
  int deferredUpdateGeneration_ = 0;
  QStringList recommendedBookIds_;

  WatchStream<QList<BookModel>> booksSubscription_;
  WatchStream<QList<BookCategory>> categoriesSubscription_;
  WatchStream<QList<TransferJob>> jobsSubscription_;
  PeriodicTimer* jobWatchTimer_;
  SingleShotTimer slowNetworkTimer_;
  PeriodicTimer* periodicRefreshTimer_;

  QMetaObject::Connection lifecycleConnection_;
};

}  // namespace maralen
