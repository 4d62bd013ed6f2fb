#pragma once

#include "controllers/book_pagination.h"
#include "controllers/reader/word_viewer_editor.h"
#include "controllers/screen_state.h"
#include "documents/segment_model.h"
#include "models/book_model.h"
#include "models/user_model.h"
#include "platform/lifecycle_source.h"
#include "text/reader_tote_conversion.h"
#include "utils/clock.h"
#include "utils/json.h"

#include <QDateTime>
#include <QHash>
#include <QImage>
#include <QList>
#include <QMetaObject>
#include <QPointF>
#include <QPointer>
#include <QSet>
#include <QString>

#include <QCoroTask>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace maralen {

class BookService;
class ImageDownloader;
class SettingsController;
class UserService;
struct BookDocumentLoad;

// The scroll position of scroll mode as the frame reports it; none while no
// list is attached or its extents are unknown.
struct ReaderScrollMetrics {
  double pixels = 0;
  double maxExtent = 0;
};

// One entry of the segment action sheet.
struct SegmentAction {
  enum class Kind { Edit, Delete, BulkDelete, Underline, Copy };
  Kind kind;
  QString icon;  // the icon's name
  QString text;
  bool destructive = false;
};

// The pointers down on the reading area, where and when (ms on the clock)
// each went down.
struct ReaderPointers {
  QSet<int> active;
  QHash<int, QPointF> downPositions;
  QHash<int, qint64> downTimes;
  // Three or more pointers opened the media dialog; cleared when the last
  // one lifts.
  bool multiPointerGestureActive = false;
};

// What the reader's view answers when the state asks: the list's position,
// a picture of the page, the restore of a saved offset and whether the
// reader is the screen on top. Plain data, so that the state needs no
// widget.
struct ReaderViewHooks {
  std::function<std::optional<ReaderScrollMetrics>()> scrollMetrics;
  // The reading area from the current offset, at most kPageCaptureMaxHeight
  // high; null when nothing can be drawn.
  std::function<QImage()> capturePage;
  // Called when the load ends in scroll mode with content: restore the
  // saved offset, then clear the restore's pending mark.
  std::function<void()> restoreScrollPosition;
  // Whether the reader is the screen the user sees.
  std::function<bool()> isFrontmost;
};

// Everything the book reader knows while it is open, and its operations.
// It is held by shared ownership and never has a parent: a position write
// queued on leaving (and a document save) outlives the screen and keeps the
// state it reads alive, while every step meant for the open reader checks
// mounted() after each wait. Changes go out as the typed signals below;
// messages as notices.
class WordViewerScreenState final : public ScreenState, public std::enable_shared_from_this<WordViewerScreenState> {
  Q_OBJECT

 public:
  static const QString kLoadFailedPrefix;  // "Кітапты оқуда қателік: "
  static const QString kUnreadableBook;    // "Кітапты ашу мүмкін болмады."
  static const QString kSaveFailedPrefix;  // "Сегменттерді сақтау кезінде қателік: "
  static const QString kCopiedMessage;     // "Мәтін көшірілді"
  static const QString kScrollPositionPrefix;  // "scroll_position_"
  static const QString kPageTurnModePrefix;    // "book_page_turn_mode_"
  static constexpr int kFirstImageBatch = 20;
  static constexpr qint64 kImagePauseMs = 80;
  static constexpr qint64 kReminderPeriodSeconds = 60;
  static constexpr qint64 kMinGoalSeconds = 5;
  static constexpr qint64 kLoadFailedMessageMs = 5'000;
  static constexpr qint64 kCopiedMessageMs = 2'000;
  static constexpr int kPageCaptureMaxHeight = 4000;

  // `book` is the opener's record: the reader sets its downloaded flag and
  // reading progress in place.
  static std::shared_ptr<WordViewerScreenState> create(std::shared_ptr<BookModel> book);
  ~WordViewerScreenState() override;

  // ---- start and end --------------------------------------------------
  // Starts the user load, the revocation and lifecycle listeners.
  void initState(SettingsController* settings);
  // The steps after the first frame: settings, then the book, the user.
  void afterFirstFrame();
  // Bound by initState and not disposed.
  bool mounted() const;
  void didChangeAppLifecycleState(AppLifecycleState state);
  void setViewHooks(ReaderViewHooks hooks) { hooks_ = std::move(hooks); }
  void clearViewHooks() { hooks_ = {}; }
  // The list's position, when the view reports one.
  std::optional<ReaderScrollMetrics> scrollMetrics() const;
  // The page as a picture, when the view can draw one.
  QImage capturePage() const;

  // ---- loading ---------------------------------------------------------
  QCoro::Task<void> loadBookContent();
  QCoro::Task<void> loadReadingProgress();
  QCoro::Task<void> loadCurrentUser();
  QCoro::Task<void> loadReadingHistoryOwner();
  void buildSegmentIndexMap();
  // Document index + 1 → list position.
  static QHash<int, int> segmentIndexMapOf(const QList<Segment>& segments);
  static int sanitizeTextLength(const QString& text);
  static int segmentTextLength(const Segment& segment);
  // The pictures among `segments` fetched ahead of the reader, in order.
  static QList<Segment> preloadableImages(const QList<Segment>& segments);
  // Fetches `images` ahead, the current document's when not given.
  void preloadImages(std::optional<QList<Segment>> images = std::nullopt);
  QCoro::Task<void> downloadImageBatch(QList<Segment> images, bool validateFirstUrl);
  // The loaded document on the UI thread: one cheap step of moves. The
  // pages' measures of the segments are taken here unless given.
  void applyDocument(std::vector<Json> rawSegments, QList<Segment> segments, Json root,
                     std::optional<QHash<int, int>> indexMap = std::nullopt,
                     std::optional<std::vector<BookPagination::Measure>> measures = std::nullopt);
  // The write-queue key that serialises rewrites of a book's document.
  static QString documentWriteKey(const QString& bookId);

  // ---- progress --------------------------------------------------------
  QCoro::Task<void> saveReadingProgress(bool force = false);
  void captureScrollPosition();
  void startReminderSession(bool fresh = false);
  // Whole seconds of the current reminder period.
  qint64 reminderSeconds() const;

  // ---- segments and their actions --------------------------------------
  static bool isContentsSegment(const Segment& segment);
  bool shouldHighlightSegment(const Segment& segment) const;
  static QList<SegmentAction> segmentActions(bool canEdit, const Segment& segment);
  // The actions the sheet offers for `segment` now; none in bulk delete.
  QList<SegmentAction> segmentActionsFor(const Segment& segment) const;
  QCoro::Task<void> runSegmentAction(SegmentAction::Kind kind, int position);
  QString segmentCopyText(const Segment& segment);
  QCoro::Task<void> toggleUnderlineSegment(int position);
  QCoro::Task<void> saveSegmentsToFile();

  // ---- the signed-in user ------------------------------------------------
  bool canEdit() const;
  bool isAdmin() const;

  // ---- going to a segment ----------------------------------------------
  // The estimated offset of a segment's top in the scroll-mode list, from
  // the segments before it; no text is measured.
  double estimateScrollOffsetForPosition(qint64 position) const;
  // The estimated height of one segment in the list.
  double estimatedSegmentHeight(const Segment& segment) const;
  // The same at a given font size and line height.
  static double estimatedSegmentHeight(const Segment& segment, double fontSize, double lineHeight);

  // ---- what the reader shows ----------------------------------------------
  const std::shared_ptr<BookModel>& book() const { return book_; }
  bool isLoading() const { return isLoading_; }
  bool contentLoaded() const { return contentLoaded_; }
  bool reloadAttempted() const { return reloadAttempted_; }
  // The message of a load that failed before the book could be read
  // ("Кітапты оқуда қателік: ..."): the page shows it with a retry until the
  // next load.
  const std::optional<QString>& loadFailure() const { return loadFailure_; }
  // Loads the book again after a failure; nothing while a load runs.
  void retryLoad();
  const QList<Segment>& segments() const { return segments_; }
  const std::vector<Json>& rawSegmentMaps() const { return rawSegmentMaps_; }
  const std::optional<Json>& documentRoot() const { return documentRoot_; }
  const std::optional<QString>& bookDirectoryPath() const { return bookDirectoryPath_; }
  const QHash<int, int>& segmentIndexMap() const { return segmentIndexMap_; }

  bool showControls() const { return showControls_; }
  void toggleControls();
  bool showBookmarksPanel() const { return showBookmarksPanel_; }
  bool showContentsPanel() const { return showContentsPanel_; }
  bool showSearchPanel() const { return showSearchPanel_; }
  // Opening one panel closes the others only where the caller says so.
  void setShowBookmarksPanel(bool shown);
  void setShowContentsPanel(bool shown);
  void setShowSearchPanel(bool shown);

  bool isBookPageTurnMode() const { return isBookPageTurnMode_; }
  void setBookPageTurnMode(bool on);
  double savedScrollOffset() const { return savedScrollOffset_; }
  void setSavedScrollOffset(double offset) { savedScrollOffset_ = offset; }
  std::optional<double> scrollProgress() const { return scrollProgress_; }
  bool scrollRestorePending() const { return scrollRestorePending_; }
  void setScrollRestorePending(bool pending) { scrollRestorePending_ = pending; }
  bool readingPositionLoaded() const { return readingPositionLoaded_; }
  // Book mode's pages, its current page and the page waiting to be
  // restored; the pages stay after a switch to scroll mode, where contents,
  // search and narration read them.
  BookPagination& pagination() { return pagination_; }
  const BookPagination& pagination() const { return pagination_; }
  // Scroll mode's timers: the restore's retries and the throttled save.
  SingleShotTimer& scrollRestoreTimer() { return scrollRestoreTimer_; }
  SingleShotTimer& scrollSaveTimer() { return scrollSaveTimer_; }
  ReaderPointers& pointers() { return pointers_; }
  const ReaderPointers& pointers() const { return pointers_; }
  // Set while the reader saves and closes, so that the pop does not save
  // again.
  bool exitInProgress() const { return exitInProgress_; }
  void setExitInProgress(bool running) { exitInProgress_ = running; }
  int lastSavedProgressPercent() const { return lastSavedProgressPercent_; }

  const std::optional<UserModel>& currentUser() const { return currentUser_; }
  const std::optional<QString>& readingHistoryOwner() const { return readingHistoryOwner_; }
  // The two user look-ups of the start have ended.
  bool currentUserLoaded() const { return currentUserLoaded_; }
  bool historyOwnerLoaded() const { return historyOwnerLoaded_; }

  const QDateTime& openedAt() const { return openedAt_; }
  const std::optional<QDateTime>& reminderStartedAt() const { return reminderStartedAt_; }
  SingleShotTimer& reminderTimer() { return reminderTimer_; }
  bool reminderThresholdReached() const { return reminderThresholdReached_; }

  bool isNarrationPlaying() const { return isNarrationPlaying_; }
  void setNarrationPlaying(bool playing);
  const std::optional<qint64>& highlightedSegmentIndex() const { return highlightedSegmentIndex_; }
  void setHighlightedSegmentIndex(std::optional<qint64> index);
  const std::optional<int>& activeSearchResultIndex() const { return activeSearchResultIndex_; }
  void setActiveSearchResultIndex(std::optional<int> index);

  WordViewerEditor& editor() { return editor_; }
  const WordViewerEditor& editor() const { return editor_; }

  const std::shared_ptr<BookService>& bookService() const { return bookService_; }
  const std::shared_ptr<ImageDownloader>& imageDownloader() const { return imageDownloader_; }
  ReaderToteConversion& conversion() { return conversion_; }
  SettingsController* settingsController() const;
  bool toteOn() const;

  // The width segment views are laid out in, set by the frame.
  double contentWidth() const { return contentWidth_; }
  void setContentWidth(double width) { contentWidth_ = width; }
  // The screen height pictures are limited by; the primary screen's when
  // unset.
  const std::optional<double>& screenHeightOverride() const { return screenHeightOverride_; }
  void setScreenHeightOverride(std::optional<double> height) { screenHeightOverride_ = height; }

  // Leaving is refused while changes are being sent: the user is asked to
  // wait.
  void postSubmitStillRunning();
  static constexpr qint64 kSubmitWaitMessageMs = 4'000;

  // The text of the last notice the load, the save or an action gave, also
  // once the reader has gone.
  const QString& lastShownMessage() const { return lastShownMessage_; }

 signals:
  // The load started or ended (the spinner).
  void loadingChanged();
  // A new segment list is in place (a load, an edit of the list).
  void documentChanged();
  // A segment's marks changed (underline, edited text, highlight, search
  // mark).
  void segmentsChanged();
  // The saved position or the reading mode changed.
  void positionChanged();
  // The signed-in user changed (what may be edited, who reads).
  void userChanged();
  // The controls or a panel were shown or hidden.
  void chromeChanged();
  // The editing side's flags changed (an open editor, bulk delete, exports).
  void editingChanged();

 private:
  friend class WordViewerEditor;
  friend class WordViewerScreenStateTestAccess;
  struct ProgressSnapshot;
  struct DocumentSave;

  explicit WordViewerScreenState(std::shared_ptr<BookModel> book);
  // Emits `signal` while the reader is open.
  void announce(void (WordViewerScreenState::*signal)());
  // Notes the text for lastShownMessage and posts it while the reader is
  // open.
  void notify(const QString& text, bool error, qint64 durationMs);
  void beginLoad();
  // What the open reader needs of a loaded document besides the document
  // itself; a large book takes long to go through, so a worker does it.
  struct DocumentExtras {
    std::vector<BookPagination::Measure> measures;
    QList<Segment> images;
  };
  static DocumentExtras documentExtrasOf(const QList<Segment>& segments);
  // The loader's result on the open reader, with the extras of its
  // document when they were worked out already.
  void applyLoad(BookDocumentLoad load, std::optional<DocumentExtras> extras = std::nullopt);
  void showUnreadable(const QString& reason);
  void onRevoked();
  void onDispose() override;
  static QCoro::Task<void> runProgressWrite(std::shared_ptr<WordViewerScreenState> self, ProgressSnapshot snapshot,
                                            bool force);
  static QCoro::Task<void> writeDocumentFile(std::shared_ptr<DocumentSave> save, bool overtaken);

  std::shared_ptr<BookModel> book_;
  bool bound_ = false;
  bool isLoading_ = true;
  bool contentLoaded_ = false;
  bool reloadAttempted_ = false;
  std::optional<QString> loadFailure_;
  QList<Segment> segments_;
  std::vector<Json> rawSegmentMaps_;
  std::optional<Json> documentRoot_;
  bool documentIsArray_ = true;
  std::optional<QString> bookDirectoryPath_;
  QHash<int, int> segmentIndexMap_;
  bool showControls_ = true;
  bool showBookmarksPanel_ = false;
  bool showContentsPanel_ = false;
  bool showSearchPanel_ = false;
  bool isBookPageTurnMode_ = false;
  double savedScrollOffset_ = 0.0;
  std::optional<double> scrollProgress_;
  bool scrollRestorePending_ = true;
  bool readingPositionLoaded_ = false;
  BookPagination pagination_;
  SingleShotTimer scrollRestoreTimer_;
  SingleShotTimer scrollSaveTimer_;
  ReaderPointers pointers_;
  bool exitInProgress_ = false;
  int lastSavedProgressPercent_ = -1;
  std::optional<UserModel> currentUser_;
  std::optional<QString> readingHistoryOwner_;
  bool currentUserLoaded_ = false;
  bool historyOwnerLoaded_ = false;
  QDateTime openedAt_;
  std::optional<QDateTime> reminderStartedAt_;
  SingleShotTimer reminderTimer_;
  bool reminderThresholdReached_ = false;
  bool isNarrationPlaying_ = false;
  std::optional<qint64> highlightedSegmentIndex_;
  std::optional<int> activeSearchResultIndex_;
  WordViewerEditor editor_;

  ReaderViewHooks hooks_;
  std::shared_ptr<BookService> bookService_;
  std::shared_ptr<UserService> userService_;
  std::shared_ptr<ImageDownloader> imageDownloader_;
  ReaderToteConversion conversion_;
  QPointer<SettingsController> settingsController_;
  double contentWidth_ = 600;
  std::optional<double> screenHeightOverride_;
  QString lastShownMessage_;

  quint64 documentGeneration_ = 0;
  QMetaObject::Connection revocation_;
  QMetaObject::Connection lifecycle_;
  // The reminder stopwatch: time banked while stopped, and since when it
  // runs (ms on the clock).
  qint64 reminderBankedMs_ = 0;
  std::optional<qint64> reminderRunningSinceMs_;
};

}  // namespace maralen
