#pragma once

#include "controllers/articles/article_book_links.h"
#include "controllers/articles/saved_article_scroll_position.h"
#include "controllers/screen_state.h"
#include "documents/editable_segments_document.h"
#include "documents/segment_model.h"
#include "models/article_model.h"
#include "models/book_model.h"
#include "models/media_insert.h"
#include "models/user_model.h"
#include "platform/lifecycle_source.h"
#include "text/reader_tote_conversion.h"
#include "utils/async.h"
#include "utils/clock.h"
#include "utils/json.h"

#include <QDateTime>
#include <QHash>
#include <QImage>
#include <QList>
#include <QPointF>
#include <QSet>
#include <QString>
#include <QStringList>

#include <QCoroTask>

#include <functional>
#include <memory>
#include <optional>
#include <tuple>

namespace maralen {

class ArticleService;
class BookService;
class RecommendationService;
class UserService;

// The content's scroll position as the page reports it, in logical pixels.
struct ArticleScrollMetrics {
  double pixels = 0;
  double minExtent = 0;
  double maxExtent = 0;
  double viewport = 0;
};

// The exit dialog's answer.
enum class PendingExitAction { Save, Discard, Cancel };

// What the reader's view answers when the state asks: the page's scroll
// position and jumps, frames, whether its route can be popped and the pop
// itself, and the exit question. Plain functions, so the state holds no
// widget; a missing one counts as "nothing there".
struct ArticleReaderViewHooks {
  std::function<std::optional<ArticleScrollMetrics>()> scrollMetrics;
  std::function<void(double offset)> jumpTo;
  // Runs `then` once after the next frame of the page.
  std::function<void(std::function<void()> then)> afterNextFrame;
  std::function<bool()> canPop;
  std::function<void()> pop;
  // The width of the screen in logical pixels, for the edge swipe.
  std::function<double()> screenWidth;
  std::function<QCoro::Task<PendingExitAction>()> askExitSave;
  // The delete question of one segment; true only for yes.
  std::function<QCoro::Task<bool>()> confirmDelete;
  // The media-insert dialog; none when it closed without a choice.
  std::function<QCoro::Task<std::optional<MediaInsertResult>>()> mediaInsertDialog;
  // The capture: the view's pixel ratio, the content boundary drawn as it
  // stands now at a pixel ratio (null when nothing could be drawn), and the
  // wait until a jumped-to page has been drawn. Without `captureViewport`
  // there is no boundary.
  std::function<double()> devicePixelRatio;
  std::function<QImage(double ratio)> captureViewport;
  std::function<QCoro::Task<bool>()> endOfFrame;
  // Ends once the page's extent is final (a long page lays its segments out
  // after its first picture), so that a stored share of it lands where it
  // was read. None: the extent is final as soon as the page shows.
  std::function<QCoro::Task<void>()> extentSettled;
};

// The article reader's state: the article shown and the road to it (the
// record handed over, the offline cache and the home snapshot, then the
// server), its content opened as segments, the display list in which links
// to books became book cards and an intro that only repeats the title or
// the summary is gone, the related articles below it, and the page's own
// tote conversion. Opened with a record, an id or both; the load starts
// when the state is made.
class ArticleReaderScreenState final : public ScreenState {
  Q_OBJECT
 public:
  static const QString kLoadErrorText;  // "Мақаланы жүктеу кезінде қате пайда болды"
  static const QString kSegmentsErrorText;  // "Мақала мазмұны бос"
  static const QString kFallbackBodyText;   // the readable fallback's paragraph
  static const QString kEmptyFallbackText;  // the page's box when there are no segments
  static const QString kNoContentText;      // "Мақала мазмұны табылмады"
  static const QString kBookNotFoundText;   // "Кітап базадан табылмады"
  static const QString kRelatedHeading;     // "Қарайлас мақалалар"
  static const QString kRelatedNoneText;    // "Ұқсас мақала табылмады"
  static const QString kRelatedFailedText;  // "Ұқсас мақалаларды жүктеу мүмкін болмады"
  static const QString kAuthorChipLine;     // the line under the author's name
  static const QString kUntitled;           // "Мақала"
  static constexpr qint64 kBookNotFoundMs = 4'000;
  // How far the reader may have scrolled before new content waits.
  static constexpr double kRefetchScrollLimit = 24;
  // The first page of the list searched for an article the detail misses.
  static constexpr int kListFallbackTake = 60;
  // Below this many keys the server's book list is asked for too.
  static constexpr int kLocalCatalogueEnough = 8;

  // `article` or `articleId` (or both) says which article.
  ArticleReaderScreenState(std::optional<ArticleModel> article, std::optional<QString> articleId,
                           QObject* parent = nullptr);
  ~ArticleReaderScreenState() override;

  // The article shown, else the one handed over.
  const std::optional<ArticleModel>& article() const { return article_; }
  const std::optional<ArticleModel>& initialArticle() const { return initialArticle_; }
  const std::optional<EditableSegmentsDocument>& document() const { return document_; }
  const QList<Segment>& segments() const { return segments_; }
  const QList<Segment>& displaySegments() const { return displaySegments_; }
  // What the page lays out: the display list, the base list while that is
  // empty.
  const QList<Segment>& shownSegments() const { return displaySegments_.isEmpty() ? segments_ : displaySegments_; }
  bool isLoading() const { return isLoading_; }
  const std::optional<QString>& loadError() const { return loadError_; }
  const std::optional<QString>& segmentsError() const { return segmentsError_; }
  const std::optional<QDateTime>& openedAt() const { return openedAt_; }
  // True when the article shown came from the record handed over or from
  // local data, so the quiet re-fetch follows.
  bool openedFromLocalData() const { return openedFromLocal_; }

  const QList<ArticleModel>& relatedArticles() const { return relatedArticles_; }
  bool relatedLoading() const { return relatedLoading_; }
  const std::optional<QString>& relatedMessage() const { return relatedMessage_; }
  const std::optional<QString>& relatedForArticleId() const { return relatedForArticleId_; }

  // The whole load again (the retry button).
  void reload();
  // The page's scroll offset, which decides whether new content may replace
  // what is being read.
  void setScrollOffset(double offset) { scrollOffset_ = offset; }
  double scrollOffset() const { return scrollOffset_; }

  // The book behind a tapped card, from the local library, else through its
  // slugs in the catalogue; none after telling the reader it was not found.
  QCoro::Task<std::optional<BookModel>> openBookFromCard(BookCardData card);

  // --- Book links ----------------------------------------------------------
  QCoro::Task<QList<Segment>> materializeBookLinks(QList<Segment> segments);
  QCoro::Task<std::optional<BookCardData>> resolveBookCardBySlug(QString slug);
  QCoro::Task<std::optional<BookModel>> resolveBookFromCard(BookCardData card);
  // Fills the slug index once: the local library, the cached book list and,
  // when those give fewer than eight keys, the server's list. Concurrent
  // callers share one load.
  QCoro::Task<void> ensureBookCatalogLoaded();
  std::optional<BookModel> findBookBySlug(const QString& slug) const { return bookSlugIndex_.findBookBySlug(slug); }
  const BookSlugIndex& bookSlugIndex() const { return bookSlugIndex_; }
  // How many catalogue loads ran.
  int bookCatalogLoads() const { return bookCatalogLoads_; }

  // --- Script display ------------------------------------------------------
  // The text in tote with its inline markers intact, once per distinct text.
  QString convertToToteCached(const QString& text) { return tote_.convertToToteCached(text); }
  // The segment transform while tote is on, else none.
  ReaderToteConversion::TextTransform activeTextTransform(bool toteOn) const {
    return tote_.activeTextTransform(toteOn);
  }
  std::uint64_t toteConversions() const { return tote_.conversions(); }
  static QString protectInlineMarkers(const QString& text, QStringList& markers) {
    return ReaderToteConversion::protectInlineMarkersNumbered(text, markers);
  }

  // --- Rules without I/O ---------------------------------------------------
  static ArticleModel ensureArticleReadable(const ArticleModel& article);
  static ArticleModel copyArticleWithContent(const ArticleModel& article, const QString& contentJson,
                                             const std::optional<QString>& thumbnailUrl = std::nullopt,
                                             const std::optional<QString>& coverImageUrl = std::nullopt);
  static QList<Segment> dropLeadingDuplicateIntroSegments(const ArticleModel& article, const QList<Segment>& segments);
  static bool isLikelyDuplicateNarrative(const QString& a, const QString& b);
  static QString normalizeForSummaryCompare(const QString& text);
  // None for dividers, images, videos, tables and book cards; otherwise the
  // cleaned plain text, none when empty.
  static std::optional<QString> narrativeTextOf(const Segment& segment);
  static bool hasNarrativeText(const QList<Segment>& segments);
  static bool hasReadableNarrativeSegments(const QList<Segment>& segments);
  // The summary shows when there is one and no shown segment has text.
  static bool shouldShowArticleSummary(const ArticleModel& article, const QList<Segment>& shown);
  // The text shown when no segment is readable; empty otherwise.
  static QString buildEmergencyReadableText(const ArticleModel& article, const QList<Segment>& segments);
  static QString relatedMeta(const ArticleModel& article);
  static QString relatedTitle(const ArticleModel& article);
  // Without thumbnail images.
  static QList<Segment> withoutThumbnails(const QList<Segment>& segments);

  // --- Reading progress and positions ------------------------------------
  static constexpr qint64 kProgressPersistMs = 900;
  static constexpr qint64 kScrollSaveMs = 400;
  static constexpr qint64 kRestoreRetryNoScrollMs = 80;
  static constexpr qint64 kRestoreRetryNoRangeMs = 120;
  static constexpr int kRestoreRetries = 30;
  static constexpr double kReadingLine = 0.38;
  static constexpr const char* kScrollKeyPrefix = "article_reader_scroll_position_v1_";

  void setViewHooks(ArticleReaderViewHooks hooks) { hooks_ = std::move(hooks); }
  const ArticleReaderViewHooks& viewHooks() const { return hooks_; }

  // The pure rules over a scroll position (none: no scroll view attached).
  static double normalizedReadDepth(const std::optional<ArticleScrollMetrics>& metrics);
  static int estimatedReadSegmentCount(const std::optional<ArticleScrollMetrics>& metrics, int total);
  static std::optional<int> articleReadPercent(const std::optional<ArticleScrollMetrics>& metrics);
  static int currentReadingProgressPercent(const std::optional<ArticleScrollMetrics>& metrics, int readable);
  static int countReadableSegments(const QList<Segment>& segments);
  // Trimmed, lower-cased, every run outside [a-z0-9._@-] one "_"; none when
  // empty.
  static std::optional<QString> normalizedStorageToken(const QString& text);
  static std::optional<QString> ownerTokenOf(const std::optional<UserModel>& user);
  static QString articleScrollStorageKey(const QString& articleId, const std::optional<QString>& owner);

  int articleReadableSegmentCount() const;
  int currentReadingProgressPercent() const;
  int bestReadingProgressPercent() const;
  int bestReadSegments(int total) const;
  qint64 articleReadSeconds() const;
  QStringList articleScrollSaveKeys(const QString& articleId) const;
  QStringList articleScrollLookupKeys(const QString& articleId) const;
  Json buildArticleActionMetadata(const QString& action, const Json& extra = Json::object()) const;

  int liveReadPercent() const { return liveReadPercent_; }
  int liveReadSegments() const { return liveReadSegments_; }
  int readableSegmentCount() const { return readableSegmentCount_; }
  int maxReadPercent() const { return maxReadPercent_; }
  bool readMarkSent() const { return readMarkSent_; }
  bool scrollRestorePending() const { return scrollRestorePending_; }
  const std::optional<SavedArticleScrollPosition>& capturedScrollPosition() const { return capturedScrollPosition_; }
  bool isExporting() const { return isExporting_; }
  // The most canvas rows the last capture held at once.
  qint64 lastCapturePeakRows() const { return lastCapturePeakRows_; }
  int lastCaptureWidth() const { return lastCaptureWidth_; }
  bool isLiked() const { return isLiked_; }
  bool isSaved() const { return isSaved_; }
  bool actionStateLoaded() const { return actionStateLoaded_; }
  const std::optional<UserModel>& currentUser() const { return currentUser_; }

  // The page of `articleId` is on screen: the live figures after the next
  // frame, and the stored position restored once per article id.
  void pageShown(const QString& articleId);
  void refreshLiveReadProgress();
  // The scroll view's listener.
  void handleContentScrollChanged();
  void captureArticleScrollPosition();
  QCoro::Task<void> persistArticleScrollPosition(bool force = false);
  QCoro::Task<std::optional<SavedArticleScrollPosition>> loadSavedScrollPosition(QString articleId);
  QCoro::Task<void> restoreInitialScrollPosition(QString articleId);
  void applySavedScrollPosition(const QString& articleId, std::optional<SavedArticleScrollPosition> position,
                                int retries = kRestoreRetries);
  QCoro::Task<void> recordReadProgressSnapshot(QString reason);
  void trackBottomAction(const QString& metadataAction, const QString& action, const Json& extra, const QString& reason,
                         bool logRecommendation = true);
  QCoro::Task<void> loadArticleActionState(QString articleId);
  QCoro::Task<void> toggleArticleLike();
  QCoro::Task<void> toggleArticleSaved();
  void handleLifecycle(AppLifecycleState state);
  QCoro::Task<void> loadUserStatus();
  void setCurrentUser(std::optional<UserModel> user);

  // --- Exit and gestures -------------------------------------------------
  static constexpr qint64 kSwipeMaxMs = 800;
  static constexpr double kSwipeMaxVertical = 56;
  static constexpr double kSwipeEdge = 28;
  static constexpr double kSwipeMinTravel = 72;
  static constexpr qint64 kTapMaxMs = 320;
  static constexpr double kTapMaxTravel = 18;
  static constexpr qint64 kTapGapMs = 750;
  static const QString kSavingWaitText;  // "Өзгерістер сақталып жатыр, күте тұрыңыз"

  bool canEdit() const;
  bool hasPendingChanges() const;
  bool isSavingChanges() const { return isSavingChanges_; }
  bool shouldBlockBackPop() const;
  bool hasUnsavedEditingDraft() const;
  QCoro::Task<void> handleExitRequest(QString reason);
  QCoro::Task<void> popReader(QString reason);
  bool popRequested() const { return popRequested_; }
  // The route went by the system back: records the reading unless the
  // screen's own pop already did.
  void routePopped();
  bool shouldTriggerSwipeBack(QPointF delta, QPointF start, qint64 durationMs) const;
  void handlePointerDown(int pointer, QPointF globalPosition);
  void handlePointerUp(int pointer, QPointF globalPosition);
  void handlePointerCancel(int pointer);
  void registerTapForMediaDialog();
  int activePointerCount() const { return int(activePointers_.size()); }
  int tapCount() const { return tapCount_; }
  // How often the gestures asked for the media dialog.
  int mediaDialogRequests() const { return mediaDialogRequests_; }

  // --- Sharing ------------------------------------------------------------
  static constexpr int kScreenshotPartRows = 8'000;
  static constexpr qint64 kCaptureSettleMs = 120;
  static const QString kLinkCopiedText;       // "Сілтеме алмасу буферіне көшірілді!"
  static const QString kLinkFailedText;       // "Сілтемені көшіру сәтсіз аяқталды"
  static const QString kNoArticleToSaveText;  // "Сақтауға мақала табылмады"
  static const QString kCaptureFailedText;    // "Скриншот алу сәтсіз"

  // The web address of the article on screen: the primary server's origin,
  // "/maralen/article/", the id as one path segment, "?tote=1" in tote.
  QString articleShareLink() const;
  static QString articleShareLink(const QString& origin, const QString& articleId, bool tote);
  QCoro::Task<void> copyArticleLink();
  QCoro::Task<void> saveArticleScreenshot();
  QCoro::Task<void> exportPdf();
  // "article_<id, safe>_<ms><suffix>"; the suffix "_part<n>" only when the
  // capture has more than one part.
  static QString screenshotFileName(const QString& articleId, qint64 epochMs, int part, bool severalParts);
  // The title with everything outside [A-Za-z0-9_- ] as "_", then ".pdf".
  static QString pdfFileName(const QString& title);
  // Rows of one PDF page's slice for an image `width` pixels wide.
  static int pdfSliceRows(int width);

  // --- Editor mode --------------------------------------------------------
  static const QString kEmptyTextWarning;    // "Мәтін бос болмауы керек"
  static const QString kSegmentUpdatedText;  // "Сегмент жаңартылды"
  static const QString kSavedText;           // "Өзгерістер сақталды"
  static const QString kSaveFailedText;  // "Өзгерістерді сақтау кезінде қате пайда болды"
  static const QString kMediaAddedText;  // "Медиа қосылды. Өзгерістерді сақтау батырмасын басыңыз"
  static const QString kThumbnailSavedText;   // "Thumbnail сақталды"
  static const QString kThumbnailFailedText;  // "Thumbnail сақтау кезінде қате пайда болды"
  static constexpr qint64 kEditorMessageMs = 4'000;

  const std::optional<int>& editingSegmentIndex() const { return editingSegmentIndex_; }
  // The in-place editor's text while it is open.
  const std::optional<QString>& editingText() const { return editingText_; }
  void setEditingText(const QString& text) {
    if (editingText_) editingText_ = text;
  }
  bool isMediaDialogOpen() const { return isMediaDialogOpen_; }
  static bool canInlineEditSegment(const Segment& segment);
  // The user's id, else username, else email; "unknown" without a user.
  QString editorIdentity() const;
  // Whether the editor view marks the segment as edited: it holds an edited
  // text, and the user is an admin or the one who edited it.
  bool shouldHighlightSegment(const Segment& segment) const;
  void startEditingSegment(int index);
  QCoro::Task<void> saveEditingSegment();
  void cancelEditingSegment();
  QCoro::Task<void> deleteSegment(int index);
  QCoro::Task<void> toggleUnderlineSegment(int index);
  QCoro::Task<void> openMediaInsertDialog();
  Json buildMediaSegment(const MediaInsertResult& result, qint64 index) const;
  QCoro::Task<void> applyArticleThumbnail(MediaInsertResult result);
  static int removeThumbnailSegments(EditableSegmentsDocument& document);
  QCoro::Task<std::optional<QString>> resolveUploadToken();
  QCoro::Task<void> saveArticleChanges();
  static ArticleModel ensureArticleContent(const ArticleModel& article, const QString& contentJson,
                                           const std::optional<QString>& fallbackThumbnailUrl = std::nullopt,
                                           const std::optional<QString>& fallbackCoverImageUrl = std::nullopt);

 signals:
  // The article, the load state or the segment lists changed.
  void changed();
  void relatedChanged();
  // The live progress, the like and save flags or the export flag changed.
  void actionsChanged();
  // The editing state changed (the user, the in-place editor, a save).
  void editingChanged();

 protected:
  void onDispose() override;

 private:
  QCoro::Task<void> loadArticle(Lifetime alive, int generation);
  QCoro::Task<std::optional<ArticleModel>> resolveArticleForOpen(QString id, std::optional<ArticleModel> current);
  QCoro::Task<void> refreshArticleFromRemoteIfNeeded(Lifetime alive, QString id);
  QCoro::Task<void> syncDisplaySegments(Lifetime alive, int segmentsGeneration);
  QCoro::Task<void> loadRelatedArticles(Lifetime alive, ArticleModel article);
  QCoro::Task<void> loadBookCatalog(Lifetime alive);
  void startFollowUps(const ArticleModel& article, bool refetch);
  void resetForLoad();

  std::optional<ArticleModel> initialArticle_;
  std::optional<QString> articleId_;
  std::shared_ptr<ArticleService> articleService_;
  std::shared_ptr<BookService> bookService_;
  RecommendationService* recommendations_;

  std::optional<ArticleModel> article_;
  std::optional<EditableSegmentsDocument> document_;
  QList<Segment> segments_;
  // Raised whenever segments_ is replaced: a display list prepared for an
  // older base list is dropped.
  int segmentsGeneration_ = 0;
  QList<Segment> displaySegments_;
  bool isLoading_ = true;
  std::optional<QString> loadError_;
  std::optional<QString> segmentsError_;
  std::optional<QDateTime> openedAt_;
  bool openedFromLocal_ = false;
  int loadGeneration_ = 0;
  double scrollOffset_ = 0;

  QList<ArticleModel> relatedArticles_;
  bool relatedLoading_ = false;
  std::optional<QString> relatedMessage_;
  std::optional<QString> relatedForArticleId_;

  QHash<QString, std::optional<BookCardData>> bookCardCache_;
  BookSlugIndex bookSlugIndex_;
  SingleFlight<void> bookCatalogLoad_;
  int bookCatalogLoads_ = 0;

  ReaderToteConversion tote_{&ReaderToteConversion::convertArticleTextToTote};

  // Reading progress and positions.
  std::optional<ArticleScrollMetrics> scrollMetrics() const;
  bool toteOn() const;
  void resetReadingForOpen();
  void scheduleProgressPersist();
  void persistLiveReadProgress();
  void cancelReadingTimers();
  void requestFrame(std::function<void()> then);
  static QCoro::Task<void> writeScrollPosition(Lifetime alive, ArticleReaderScreenState* self, QString id,
                                               QStringList keys, QString text, SavedArticleScrollPosition position);
  QCoro::Task<void> toggleFlag(bool like);
  void closeInPlaceEditor();
  void setExporting(bool exporting);
  // Scrolls the content through its whole height; each finished part goes
  // to `takePart` (its number from 1, whether more follow) before the next
  // capture. Fails with the capture's message; jumps back to the offset it
  // started at in every case.
  QCoro::Task<void> captureContent(std::function<int(int)> partRows,
                                   std::function<QCoro::Task<void>(QImage part, int number, bool more)> takePart,
                                   bool messages, int* partsOut);
  QCoro::Task<void> settleFrame();
  // The document's segments became the base list: the display list again.
  void segmentsReplaced();

  ArticleReaderViewHooks hooks_;
  std::shared_ptr<UserService> userService_;
  std::optional<UserModel> currentUser_;
  int liveReadPercent_ = 0;
  int liveReadSegments_ = 0;
  int readableSegmentCount_ = 0;
  int maxReadPercent_ = 0;
  int maxReadSegments_ = 0;
  int lastOfflineProgressPercent_ = 0;
  bool readMarkSent_ = false;
  std::optional<SavedArticleScrollPosition> capturedScrollPosition_;
  std::optional<QString> lastSavedScrollArticleId_;
  std::optional<double> lastSavedScrollRatio_;
  std::optional<double> lastSavedScrollOffset_;
  bool scrollRestorePending_ = true;
  std::optional<QString> restoredForArticleId_;
  bool isExporting_ = false;
  qint64 lastCapturePeakRows_ = 0;
  int lastCaptureWidth_ = 0;
  // The readable count of the shown list, kept for the list it was counted
  // on: scroll events ask for it many times a second.
  mutable std::optional<std::tuple<const void*, qsizetype, int>> readableCountCache_;
  SingleShotTimer scrollSaveTimer_;
  SingleShotTimer progressPersistTimer_;
  SingleShotTimer scrollRestoreTimer_;
  bool isLiked_ = false;
  bool isSaved_ = false;
  bool actionStateLoaded_ = false;
  QMetaObject::Connection lifecycleConnection_;

  // Exit and gestures.
  bool popRequested_ = false;
  QSet<int> activePointers_;
  QHash<int, QPointF> pointerDownPositions_;
  QHash<int, qint64> pointerDownTimes_;
  bool multiTouchHandled_ = false;
  int tapCount_ = 0;
  std::optional<qint64> lastTapAt_;
  int mediaDialogRequests_ = 0;

  // The editor.
  bool isSavingChanges_ = false;
  bool isMediaDialogOpen_ = false;
  std::optional<int> editingSegmentIndex_;
  std::optional<QString> editingText_;
};

}  // namespace maralen
