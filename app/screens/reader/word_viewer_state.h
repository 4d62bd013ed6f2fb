#pragma once

#include "controllers/book_pagination.h"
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
#include <QMap>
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

class QWidget;

namespace maralen {

class BookService;
class ImageDownloader;
class SettingsController;
class UserService;

// The editing side of the reader as far as reading relies on it: the flags
// the reading side reads or resets. Its operations are members of the state
// (word_viewer_editing.cpp); the full editor replaces them.
struct WordViewerEditing {
  bool submitRunning = false;
  bool pendingChanges = false;
  bool bulkDeleteMode = false;
  QSet<int> bulkSelection;
  std::optional<int> editingPosition;
  std::optional<int> imageEditPosition;
  bool pageCaptureRunning = false;
  bool pdfExportRunning = false;
  bool wordExportRunning = false;
  // The editor's quick taps towards the media dialog.
  int mediaTapCount = 0;
  std::optional<qint64> lastMediaTapMs;
  // How often the media dialog was asked for.
  int mediaDialogRequests = 0;

  bool exportRunning() const { return pageCaptureRunning || pdfExportRunning || wordExportRunning; }
};

// The scroll position of scroll mode as the frame reports it; none while no
// list is attached or its extents are unknown.
struct ReaderScrollMetrics {
  double pixels = 0;
  double maxExtent = 0;
};

// The answer of the dialog shown when an editor leaves with unsaved work; a
// dialog closed without an answer counts as cancel.
enum class WordExitAction { Save, Discard, Cancel };

// One entry of the segment action sheet.
struct SegmentAction {
  enum class Kind { Edit, Delete, BulkDelete, Underline, Copy };
  Kind kind;
  QString icon;  // the icon's name
  QString text;
  bool destructive = false;
};

// Everything the book reader knows while it is open, and its operations.
// It is held by shared ownership: a position write queued on leaving (and
// a document save) outlives the screen and keeps the state it reads alive,
// while every step that touches the view checks mounted() after each wait.
// Operations of other reader features live in their own source files.
class WordViewerScreenState : public std::enable_shared_from_this<WordViewerScreenState> {
 public:
  static const QString kLoadFailedPrefix;  // "Кітапты оқуда қателік: "
  static const QString kMissingContent;    // "Кітап мазмұны табылмады"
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

  // `book` is the opener's record: the reader sets its downloaded flag and
  // reading progress in place.
  static std::shared_ptr<WordViewerScreenState> create(std::shared_ptr<BookModel> book);
  ~WordViewerScreenState();
  WordViewerScreenState(const WordViewerScreenState&) = delete;
  WordViewerScreenState& operator=(const WordViewerScreenState&) = delete;

  // ---- start and end --------------------------------------------------
  // Binds the state to its view and starts the user load, the revocation
  // and lifecycle listeners. `rebuild` redraws the view.
  void initState(QWidget* view, SettingsController* settings, std::function<void()> rebuild);
  // The steps after the first frame: settings, then the book, the user.
  void afterFirstFrame();
  void dispose();
  bool mounted() const;
  void didChangeAppLifecycleState(AppLifecycleState state);

  // ---- loading ---------------------------------------------------------
  QCoro::Task<void> loadBookContent();
  QCoro::Task<void> loadReadingProgress();
  QCoro::Task<void> loadCurrentUser();
  QCoro::Task<void> loadReadingHistoryOwner();
  void buildSegmentIndexMap();
  // Document index + 1 → list position; pure, so a load computes it on the
  // worker beside the decoding.
  static QHash<int, int> segmentIndexMapOf(const QList<Segment>& segments);
  static int sanitizeTextLength(const QString& text);
  static int segmentTextLength(const Segment& segment);
  void preloadImages();
  QCoro::Task<void> downloadImageBatch(QList<Segment> images, bool validateFirstUrl);
  // The loaded document on the UI thread: one cheap step of moves.
  void applyDocument(std::vector<Json> rawSegments, QList<Segment> segments, Json root,
                     std::optional<QHash<int, int>> indexMap = std::nullopt);

  // The write-queue key that serialises rewrites of a book's document.
  static QString documentWriteKey(const QString& bookId);

  // ---- progress --------------------------------------------------------
  QCoro::Task<void> saveReadingProgress(bool force = false);
  void captureScrollPosition();
  void startReminderSession(bool fresh = false);
  // Whole seconds of the current reminder period.
  qint64 reminderSeconds() const;

  // ---- segment view and actions (word_viewer_segments.cpp) -------------
  QWidget* buildSegment(const Segment& segment, int position);
  static bool isContentsSegment(const Segment& segment);
  bool shouldHighlightSegment(const Segment& segment) const;
  // The anchor's view, made on first use; kept until the next load.
  QWidget* tocKeyFor(qint64 anchor) const;
  static QList<SegmentAction> segmentActions(bool canEdit, const Segment& segment);
  void showSegmentActions(QWidget* context, const Segment& segment, int position);
  QCoro::Task<void> runSegmentAction(SegmentAction::Kind kind, QPointer<QWidget> host, int position);
  QString segmentCopyText(const Segment& segment);
  QCoro::Task<void> toggleUnderlineSegment(int position);
  QCoro::Task<void> saveSegmentsToFile();

  // ---- the editing side (word_viewer_editing.cpp) ----------------------
  bool canEdit() const;
  bool isAdmin() const;
  QWidget* buildEditingSegment(const Segment& segment, int position);
  void startEditingSegment(int position);
  void toggleImageEditMode(int position);
  QCoro::Task<void> replaceImageForSegment(int position);
  QCoro::Task<void> deleteSegment(int position);
  void enterBulkDeleteMode();
  QWidget* wrapWithBulkSelector(int position, QWidget* view);
  QWidget* wrapSegmentForPdfCapture(int position, QWidget* view);
  // An open inline editor whose trimmed text differs from the segment's.
  bool hasUnsavedEditingDraft() const;
  // Asks whether to save before leaving; `host` is the dialog's parent.
  QCoro::Task<WordExitAction> showExitSaveDialog(QWidget* host);
  // Takes the open inline editor's text into the segment; an empty text is
  // refused and the edit stays open.
  QCoro::Task<void> saveEditingSegment();
  QCoro::Task<void> submitChanges();
  // Counts an editor's quick taps; true when the tap opened the media
  // dialog and is used up.
  bool registerTapForMediaDialog();
  void openMediaInsertDialog();
  QCoro::Task<void> saveWordPageScreenshot();
  QCoro::Task<void> startBookDocxExport();
  QCoro::Task<void> startBookPdfExport();
  // Null when the bar or the button is not shown.
  QWidget* buildBulkDeleteBar();
  QWidget* buildSubmitButton();

  // ---- going to a segment ----------------------------------------------
  // The estimated offset of a segment's top in the scroll-mode list, from
  // the segments before it; no text is measured.
  double estimateScrollOffsetForPosition(qint64 position) const;
  // The estimated height of one segment in the list.
  double estimatedSegmentHeight(const Segment& segment) const;
  // The same at a given font size and line height.
  static double estimatedSegmentHeight(const Segment& segment, double fontSize, double lineHeight);

  // ---- reading fields -------------------------------------------------
  std::shared_ptr<BookModel> book;
  bool isLoading = true;
  bool contentLoaded = false;
  bool reloadAttempted = false;
  QList<Segment> segments;
  std::vector<Json> rawSegmentMaps;
  std::optional<Json> documentRoot;
  bool documentIsArray = true;
  std::optional<QString> bookDirectoryPath;
  QHash<int, int> segmentIndexMap;
  bool showControls = true;
  bool showBookmarksPanel = false;
  bool showContentsPanel = false;
  bool showSearchPanel = false;
  bool isBookPageTurnMode = false;
  double savedScrollOffset = 0.0;
  std::optional<double> scrollProgress;
  bool scrollRestorePending = true;
  bool readingPositionLoaded = false;
  // Book mode's pages, its current page and the page waiting to be
  // restored; the pages stay after a switch to scroll mode, where contents,
  // search and narration read them.
  BookPagination pagination;
  // Scroll mode's timers: the restore's retries and the throttled save.
  SingleShotTimer scrollRestoreTimer;
  SingleShotTimer scrollSaveTimer;
  // The pointers down on the reading area, where and when (ms on the
  // clock) each went down.
  QSet<int> activePointers;
  QHash<int, QPointF> pointerDownPositions;
  QHash<int, qint64> pointerDownTimes;
  // Three or more pointers opened the media dialog; cleared when the last
  // one lifts.
  bool multiPointerGestureActive = false;
  // Set while the reader saves and closes, so that the pop does not save
  // again.
  bool exitInProgress = false;
  int lastSavedProgressPercent = -1;
  std::optional<UserModel> currentUser;
  std::optional<QString> readingHistoryOwner;
  // The two user look-ups of the start have ended.
  bool currentUserLoaded = false;
  bool historyOwnerLoaded = false;
  QDateTime openedAt;
  std::optional<QDateTime> reminderStartedAt;
  SingleShotTimer reminderTimer;
  bool reminderThresholdReached = false;
  bool isDisposed = false;
  bool isNarrationPlaying = false;
  std::optional<qint64> highlightedSegmentIndex;
  std::optional<int> activeSearchResultIndex;
  WordViewerEditing editing;

  // The frame's scroll position, when a list is attached.
  std::function<std::optional<ReaderScrollMetrics>()> scrollMetrics;
  // The page capture's picture: the reading area from the current offset,
  // at most kPageCaptureMaxHeight high; null when nothing can be drawn.
  std::function<QImage()> capturePage;
  static constexpr int kPageCaptureMaxHeight = 4000;
  // Called when the load ends in scroll mode with content: restore the
  // saved offset, then clear scrollRestorePending.
  std::function<void()> restoreScrollPosition;

  std::shared_ptr<BookService> bookService;
  std::shared_ptr<UserService> userService;
  std::shared_ptr<ImageDownloader> imageDownloader;
  ReaderToteConversion conversion;
  QPointer<SettingsController> settingsController;

  // The width segment views are laid out in, set by the frame.
  double contentWidth = 600;
  // The screen height pictures are limited by; the primary screen's when
  // unset.
  std::optional<double> screenHeightOverride;
  // The action sheet while it is open.
  QPointer<QWidget> actionSheet;

  // The last failure shown by the load or the save, for tests and logs.
  QString lastShownMessage;

 private:
  explicit WordViewerScreenState(std::shared_ptr<BookModel> book);
  void rebuild();
  void showMessage(const QString& text, bool error, qint64 durationMs);
  bool toteOn() const;
  struct ProgressSnapshot;
  static QCoro::Task<void> runProgressWrite(std::shared_ptr<WordViewerScreenState> self, ProgressSnapshot snapshot,
                                            bool force);

  struct DocumentSave;
  static QCoro::Task<void> writeDocumentFile(std::shared_ptr<DocumentSave> save, bool overtaken);

  QPointer<QWidget> view_;
  quint64 documentGeneration_ = 0;
  std::function<void()> rebuild_;
  QMetaObject::Connection revocation_;
  QMetaObject::Connection lifecycle_;
  QMetaObject::Connection settingsListener_;
  // The reminder stopwatch: time banked while stopped, and since when it
  // runs (ms on the clock).
  qint64 reminderBankedMs_ = 0;
  std::optional<qint64> reminderRunningSinceMs_;
  mutable QMap<qint64, QPointer<QWidget>> tocKeys_;
};

}  // namespace maralen
