#pragma once

#include "controllers/reader/word_viewer_screen_state.h"
#include "models/book_model.h"
#include "screens/reader/word_viewer_segment_views.h"
#include "theme/reader_colors.h"
#include "utils/clock.h"
#include "widgets/reader/page_turn_seam.h"

#include <QColor>
#include <QEasingCurve>
#include <QList>
#include <QPointF>
#include <QPointer>
#include <QWidget>

#include <QCoroTask>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

class QAbstractButton;
class QHBoxLayout;
class QPushButton;
class QScrollArea;
class QToolButton;

namespace maralen {

class BookModeView;
class DiscoveryGlass;
class DiscoveryScriptToggle;
class PeriodicTimer;
class ReaderColumnLayout;
class ScrollableLineClamp;
class SettingsController;
class Spinner;
class ToteText;
class WordViewerPanels;

// The book reader. The opener passes its own record of the book, which the
// reader keeps up to date (downloaded flag, reading progress). While the
// book loads it shows a spinner; then the page (scroll mode: the segments in
// one scrolling column on paper; book mode: pages that turn), under a top
// bar of the reader's controls and beside the reader's panels.
class WordViewerScreen final : public QWidget {
  Q_OBJECT

 public:
  // Segment views are made this many at a time, as the reader scrolls.
  static constexpr int kBuildBatch = 60;
  // Scrolling builds at once only the views it is about to show; the rest
  // of its batch is made on the turns that follow, at most this long each
  // (and a view more).
  static constexpr qint64 kBuildSliceMs = 4;
  // How many viewports before the end of the built views a scroll starts
  // that batch.
  static constexpr int kAheadViewports = 8;
  // Back from book mode a book of at most this many segments is built whole,
  // so that its page's share is taken of its measured length; a longer one
  // only down to that share of its estimated length.
  static constexpr int kWholeBookSegments = 500;
  // At most this many views are made in one turn for a place: a page made
  // again (another script, type size or theme, an edit) whose place needs
  // more is made in slices behind the spinner, as a book's first page is,
  // and a jump (a segment, an offset, the end) that needs more waits, with
  // the spinner up, for the views down to its target to be made in slices.
  // Made at once, a place deep in a long book would hold the window for a
  // second or more.
  static constexpr int kViewsMadeAtOnce = 12;
  static constexpr qint64 kScrollSaveIntervalMs = 400;
  static constexpr qint64 kRestoreRetryMs = 80;
  static constexpr int kRestoreRetries = 30;
  static constexpr double kPageMaxWidth = 800;
  static constexpr int kPageMarginX = 16;
  static constexpr int kPageMarginY = 20;
  // Swipe back: from within 28 of the edge, at least 72 across, at most 56
  // up or down, within 800 ms.
  static constexpr double kSwipeEdge = 28;
  static constexpr double kSwipeDistance = 72;
  static constexpr double kSwipeMaxVertical = 56;
  static constexpr qint64 kSwipeMaxMs = 800;
  // The pointer id of the mouse, beside touch points' own ids.
  static constexpr int kMousePointer = -1;

  // The top bar's controls, from the start edge.
  enum class Control {
    Back,
    AddBookmark,
    Bookmarks,
    Search,
    PageCapture,
    WordExport,
    PdfExport,
    Narration,
    Contents,
    ModeSwitch,
    Settings,
  };

  // `settings` null: the process's controller.
  explicit WordViewerScreen(std::shared_ptr<BookModel> book, SettingsController* settings = nullptr,
                            QWidget* parent = nullptr);
  ~WordViewerScreen() override;

  const std::shared_ptr<WordViewerScreenState>& state() const { return state_; }
  QScrollArea* scrollArea() const { return scroll_; }
  // The column of scroll mode's views, in the scroll area's widget.
  QWidget* scrollColumn() const { return column_; }
  QPushButton* backButton() const { return back_; }
  QWidget* topBar() const;
  QAbstractButton* control(Control control) const;
  DiscoveryScriptToggle* scriptToggle() const { return scriptToggle_; }
  ToteText* titleText() const { return title_; }
  // The reading area: the scroll-mode page or book mode.
  QWidget* readingArea() const;
  BookModeView* bookModeView() const { return bookView_; }
  WordViewerPanels* panels() const { return panels_; }
  // The builder of the segment views, their action sheet and bars.
  WordViewerSegmentViews* segmentViews() const { return segmentViews_.get(); }
  // The segment views built so far, in list order.
  int builtSegments() const { return built_; }
  // Whether views are still being made on the turns that follow a scroll or
  // a rebuild.
  bool isBuildingAhead() const { return aheadQueued_ || preparing_; }
  // A jump waits for the views down to its target (see kViewsMadeAtOnce).
  bool isJumpWaiting() const { return bool(pendingJump_); }
  // Whether a book just loaded is still making the views in sight, a slice
  // a turn, with the spinner up, before its page is shown.
  bool isPreparingPage() const { return preparing_; }
  // The page is being made again in slices, its bar kept (see
  // kViewsMadeAtOnce).
  bool isRemakingPage() const { return preparing_ && remaking_; }
  // Whether the spinner is showing.
  bool showsSpinner() const;
  // The failed load's message and its retry, shown on the page in place of
  // the book; hidden otherwise.
  QWidget* loadFailureView() const { return failureBox_; }
  ReaderColors colors() const;
  // The scroll-mode page's rectangle in the reading area.
  QRectF pageRect() const;
  // The page-turn view book mode gets; the curling one unless a test sets
  // another.
  void setPageTurnFactory(PageTurnFactory factory) { turnFactory_ = std::move(factory); }

  // Redraws the top bar and the spinner from the state (the controls shown,
  // their tooltips, the exports' busy marks) without rebuilding the page.
  void refreshChrome();

  // ---- scroll mode -----------------------------------------------------
  // After the next frame, applies the saved offset once the list has grown
  // to it, retrying every 80 ms while it grows or is not laid out.
  void restoreBookScrollPosition(std::optional<double> previousMax = std::nullopt, int retries = kRestoreRetries);
  void onScroll();
  // The 1-based viewport-high band that holds the top of the view; 0
  // without a list.
  int estimateScrollReadPage() const;

  // ---- modes and going to a segment -------------------------------------
  void toggleBookPageTurnMode();
  void syncScrollFromBookPageApproximate();
  void goToSegment(qint64 position);
  void scrollToSegmentPosition(qint64 position);
  // A bookmark's place in scroll mode: 300 ms, easing in and out.
  void scrollToOffset(double offset);
  static constexpr int kOffsetJumpMs = 300;
  void navigateToBookSegment(qint64 position);
  // The length of the animated jump over `distance` pixels.
  static int scrollDurationMs(double distance);
  // The running jump's target and length, while one runs.
  std::optional<double> scrollAnimationTarget() const;
  int scrollAnimationMs() const { return animationMs_; }

  // ---- taps, pointers and leaving ---------------------------------------
  void handleContentTap();
  // Positions in the screen's coordinates.
  void handlePointerDown(int pointer, QPointF position);
  void handlePointerUp(int pointer, QPointF position);
  void handlePointerCancel(int pointer);
  bool shouldTriggerSwipeBack(QPointF movement, QPointF start, qint64 durationMs) const;
  QCoro::Task<void> handleExitRequest();
  QCoro::Task<void> popWordViewer();
  bool shouldBlockBackPop() const;
  // Escape: the action sheet, then the panel on top, then the reader.
  void closeTopmostOrLeave();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void showEvent(QShowEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  class ReadingArea;
  class ColumnHost;
  class PageSurface;
  class BarButton;

  // The parts of the screen, in the order the constructor makes them.
  void buildReadingArea();
  void buildOverlay();
  void buildScrollAnimation();
  void connectScrollBar();
  // Gives the state its view hooks and follows its changes and notices.
  void bindState();
  void buildPanels();
  void showNotice(const ScreenNotice& notice);
  std::optional<ReaderScrollMetrics> currentScrollMetrics() const;
  QImage capturePage();
  bool isFrontmost() const;

  QCoro::Task<void> startAfterFirstFrame();
  QCoro::Task<void> restoreAfterFrame(std::optional<double> previousMax, int retries);
  QCoro::Task<void> syncAfterFrame();
  QCoro::Task<void> saveAfterFrame();
  QCoro::Task<void> releaseHeldOffset();
  // Deletes a column set aside, in slices, after the next frame; `done`
  // once it has gone.
  QCoro::Task<void> deleteAfterFrame(QPointer<QWidget> column, std::function<void()> done = {});
  void retryRestore(std::optional<double> previousMax, int retries);
  void buildTopBar();
  void buildFailureBox();
  void scheduleRebuild();
  void followSettings();
  void rebuildNow();
  // Where the scroll column stood, for the one that replaces it: its offset
  // and how many views it had.
  struct KeptPlace {
    int offset = 0;
    int built = 0;
  };
  // Hides the scroll column, to be replaced. `inTheMaking`: the column is a
  // page still being made, which keeps the place it is made for.
  KeptPlace setColumnAside(bool inTheMaking = false);
  // The built views of the column whose tops lie above `y`.
  int viewsAbove(int y) const;
  // What the reading area shows in `area` (its coordinates), for the glass
  // of the bar over it: the views in sight alone.
  void paintReadingForGlass(QPainter& painter, const QRect& area);
  void rebuildScrollColumn(KeptPlace kept);
  void showBookMode();
  void retireScrollColumn();
  void buildMore(int count);
  // Whether a jump that needs the first `count` views can be made now;
  // if not, the views are made a slice a turn and `jump` runs then, unless
  // the column is made again or another jump comes first.
  bool readyToJump(int count, std::function<void()> jump);
  // The jump waiting, if any, will not run; the spinner goes with it.
  void dropWaitingJump();
  // Views down to `height` of the column now, then in slices on until
  // `goal` views are built (none given: a batch more).
  void buildAhead(int height, int goal = -1);
  void buildAheadSlice();
  // The slices that make a loaded book's first page before it is shown:
  // the views in sight, the page's picture, their glyphs drawn once.
  void prepareSlice();
  void queuePrepareSlice();
  // Nothing is in the making any more, nor a share to place it at.
  void endMaking();
  void finishPreparing();
  // A page left (a pop, a close, the other mode) before it was shown.
  void abandonPreparing();
  // Where a column made stands once its first views are there.
  void placeColumn(KeptPlace kept);
  void buildThrough(qint64 position);
  void settleColumn();
  // The column's own height for the viewport's width, before it is
  // stretched to fill the viewport.
  int columnContentHeight() const;
  // tails[i]: the estimated height of the segments from position i on.
  std::vector<double> estimatedTails() const;
  // The list's maximum extent as a lazy list reports it: the built views as
  // laid out, the segments not built yet at their estimated heights (scaled
  // by how the built views measured against the estimate).
  double lazyMaxExtent(const std::vector<double>& tails) const;
  // Builds views until the column reaches `fraction` of the lazy extent
  // plus a viewport, and then one batch more (a short book: all of them).
  void buildToShare(double fraction, const std::vector<double>& tails);
  // Whether building down to `fraction` of the list at once would make more
  // than kViewsMadeAtOnce views.
  bool shareIsDeep(double fraction, const std::vector<double>& tails) const;
  void holdOffset(int offset);
  void onRangeChanged();
  void onScrollValue();
  void layoutChildren();
  void syncOverlay();
  void stopScrollAnimation();
  void jumpTo(double offset);
  bool scrollAttached() const;
  void trackPointerEvent(QEvent* event);
  bool isInside(QObject* watched, const QWidget* area) const;
  void spawnExit();
  // A key meant for the book (turning or scrolling); false when it is not
  // one or the widget it goes to takes typing.
  bool handleReadingKey(QObject* target, const QKeyEvent& event);
  void scrollByKey(int action);

  std::shared_ptr<WordViewerScreenState> state_;
  QPointer<SettingsController> settings_;
  std::unique_ptr<WordViewerSegmentViews> segmentViews_;
  DiscoveryGlass* topBar_ = nullptr;
  QWidget* barRow_ = nullptr;
  QPushButton* back_ = nullptr;
  ToteText* title_ = nullptr;
  ScrollableLineClamp* titleClamp_ = nullptr;
  DiscoveryScriptToggle* scriptToggle_ = nullptr;
  std::map<Control, BarButton*> controls_;
  Spinner* spinner_;
  // Over the page while it is made again.
  QWidget* cover_ = nullptr;
  QWidget* failureBox_ = nullptr;
  ToteText* failureText_ = nullptr;
  QPushButton* retry_ = nullptr;
  ReadingArea* content_;
  PageSurface* page_;
  QScrollArea* scroll_;
  ColumnHost* columns_ = nullptr;
  BookModeView* bookView_ = nullptr;
  QColor bookViewPaper_;
  PageTurnFactory turnFactory_;
  QWidget* overlay_;
  WordViewerPanels* panels_ = nullptr;
  QPointer<QWidget> bulkBar_;
  QPointer<QWidget> submitButton_;
  QWidget* column_ = nullptr;
  ReaderColumnLayout* columnLayout_ = nullptr;
  // The column of the scroll mode left last, while its views go.
  QPointer<QWidget> retiringColumn_;
  // The settings change the page was last made again for.
  quint64 followedAnnouncement_ = 0;
  QWidget* columnEnd_ = nullptr;
  int built_ = 0;
  // Where the slices stop, and whether one is queued.
  int aheadGoal_ = 0;
  bool aheadQueued_ = false;
  // The jump waiting for the slices to reach its views.
  std::function<void()> pendingJump_;
  // The first page of a loaded book in the making, and where it goes.
  bool preparing_ = false;
  // What is in the making is a page made again, not a book's first page:
  // the reader's bar stays.
  bool remaking_ = false;
  bool prepareQueued_ = false;
  bool pagePrepared_ = false;
  int warmed_ = 0;
  KeptPlace preparedPlace_;
  // Back from book mode deep in a book: the page in the making is placed at
  // this share of the list (its unbuilt views at their estimated heights),
  // which the estimates below scale as views are made.
  std::optional<double> preparedShare_;
  std::vector<double> preparedTails_;
  bool rebuildQueued_ = false;
  bool restoring_ = false;
  // An offset waiting for the column to grow enough to show it.
  std::optional<int> heldOffset_;
  bool started_ = false;
  // The animated jump to a segment.
  PeriodicTimer* animation_ = nullptr;
  double animationFrom_ = 0;
  double animationTo_ = 0;
  qint64 animationStartMs_ = 0;
  int animationMs_ = 0;
  QEasingCurve::Type animationCurve_ = QEasingCurve::OutCubic;
  // The segment list the panels were last told of.
  std::pair<const void*, qsizetype> segmentsSeen_{nullptr, -1};
  // The content tap: where and when the pressed mouse went down.
  std::optional<QPointF> tapDown_;
  qint64 tapDownMs_ = 0;
};

}  // namespace maralen
