/*
 * Builds the reader's window and keeps it in step with the shared screen state. State and settings
 * changes queue one rebuild, which shows either the spinner or a new column of segment views;
 * further views are added in batches as scrolling nears the end of the built ones. The scroll
 * offset must survive each new column, so it is held until the column's range can reach it.
 * Scrolling also starts a timed save of the reading progress. The state is given its scroll
 * callbacks before initState() and loses them in the destructor.
 */
#include "screens/word_viewer_screen.h"

#include "controllers/settings_controller.h"
#include "screens/word_viewer_state.h"
#include "theme/app_theme.h"
#include "utils/async.h"
#include "widgets/app_icons.h"
#include "widgets/app_navigator.h"
#include "widgets/frame_clock.h"
#include "widgets/tote_text.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>
#include <QVariantAnimation>

namespace maralen {

namespace {

// Mixes each channel linearly, so opacity 0 gives the base and 1 the tint: a base of 255 with a
// tint of 30 at 0.04 gives 246. Alpha is not carried over; the result is opaque.
QColor blendWith(QColor base, QColor tint, double opacity) {
  const auto mix = [opacity](int b, int t) { return int(std::lround(b + (t - b) * opacity)); };
  return QColor(mix(base.red(), tint.red()), mix(base.green(), tint.green()), mix(base.blue(), tint.blue()));
}

// The column of segment views, on the paper colour. It paints the paper
// itself, so that no style sheet of the application changes it.
class PaperColumn final : public QWidget {
 public:
  explicit PaperColumn(QColor paper) : paper_(paper) { setObjectName(QStringLiteral("ReaderSegmentColumn")); }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.fillRect(rect(), paper_);
  }

 private:
  QColor paper_;
};

}  // namespace

// The turning arc shown while the book loads.
class WordViewerScreen::Spinner final : public QWidget {
 public:
  explicit Spinner(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("ReaderLoadingSpinner"));
    turn_ = new QVariantAnimation(this);
    turn_->setStartValue(0.0);
    turn_->setEndValue(360.0);
    turn_->setDuration(1000);
    turn_->setLoopCount(-1);
    // The animation only asks for a repaint; paintEvent() reads the angle from it.
    connect(turn_, &QVariantAnimation::valueChanged, this, [this] { update(); });
  }
  void setColor(QColor color) { color_ = color; }
  // Starting an animation that already runs does nothing, so rebuilds during loading don't throw
  // the arc back to its first angle.
  void setRunning(bool running) {
    setVisible(running);
    if (running)
      turn_->start();
    else
      turn_->stop();
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const int side = 36;
    const QRectF box((width() - side) / 2.0, (height() - side) / 2.0, side, side);
    QPen pen(color_, 4);
    pen.setCapStyle(Qt::RoundCap);
    painter.setPen(pen);
    // QPainter counts angles in sixteenths of a degree, counter-clockwise. The minus makes the arc
    // turn clockwise: at 90 degrees the start is -1440. The span of 270 degrees leaves a quarter
    // of the circle open.
    const int start = int(-turn_->currentValue().toDouble() * 16);
    painter.drawArc(box, start, 270 * 16);
  }

 private:
  QVariantAnimation* turn_;
  QColor color_ = QColor(0xFF2563EB);
};

WordViewerScreen::WordViewerScreen(std::shared_ptr<BookModel> book, SettingsController* settings, QWidget* parent)
    : QWidget(parent),
      state_(WordViewerScreenState::create(std::move(book))),
      settings_(settings ? settings : &SettingsController::instance()) {
  setObjectName(QStringLiteral("WordViewerScreen"));
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  outer->setSpacing(0);

  topBar_ = new QWidget(this);
  topBar_->setObjectName(QStringLiteral("ReaderTopBar"));
  auto* bar = new QHBoxLayout(topBar_);
  bar->setContentsMargins(8, 6, 16, 6);
  back_ = new QPushButton(topBar_);
  back_->setObjectName(QStringLiteral("ReaderBackButton"));
  back_->setFlat(true);
  back_->setStyleSheet(
      QStringLiteral("QPushButton { background: transparent; border: none; padding: 0; "
                     "border-radius: 20px; } QPushButton:hover { background: rgba(128, 128, 128, 40); }"));
  back_->setCursor(Qt::PointingHandCursor);
  back_->setIconSize(QSize(24, 24));
  back_->setFixedSize(40, 40);
  bar->addWidget(back_);
  title_ = new ToteText(state_->book->title, topBar_);
  title_->setObjectName(QStringLiteral("ReaderTitle"));
  title_->setSettings(settings_);
  TextStyle titleStyle = AppTheme::light().textTheme.titleLarge;
  titleStyle.fontSize = 18;
  titleStyle.fontWeight = 600;
  title_->setTextStyle(titleStyle);
  bar->addWidget(title_, 1, Qt::AlignVCenter);
  outer->addWidget(topBar_);

  spinner_ = new Spinner(this);
  // The spinner and the page both have stretch 1, but rebuildNow() shows one and hides the other,
  // so the visible one takes all the height under the top bar.
  outer->addWidget(spinner_, 1);
  // The page: the list on the paper colour, inside the outer surface.
  auto* page = new QWidget(this);
  auto* pageLayout = new QVBoxLayout(page);
  pageLayout->setContentsMargins(10, 0, 10, 10);
  scroll_ = new QScrollArea(page);
  scroll_->setObjectName(QStringLiteral("ReaderScrollList"));
  scroll_->setWidgetResizable(true);
  scroll_->setFrameShape(QFrame::NoFrame);
  scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  // A thin bar that suits both reading themes.
  scroll_->verticalScrollBar()->setStyleSheet(QStringLiteral(
      "QScrollBar:vertical { background: transparent; width: 8px; margin: 4px 0; }"
      "QScrollBar::handle:vertical { background: rgba(128, 128, 128, 120); border-radius: 4px; min-height: 32px; }"
      "QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical { height: 0; }"
      "QScrollBar::add-page:vertical, QScrollBar::sub-page:vertical { background: transparent; }"));
  pageLayout->addWidget(scroll_);
  outer->addWidget(page, 1);
  page_ = page;
  page_->hide();

  connect(back_, &QPushButton::clicked, this, [this] {
    // When the navigator pops nothing, the screen closes itself as a plain window.
    if (!AppNavigator::pop(this)) close();
  });
  connect(scroll_->verticalScrollBar(), &QScrollBar::valueChanged, this, [this] { onScrolled(); });
  connect(scroll_->verticalScrollBar(), &QScrollBar::rangeChanged, this, [this] { onRangeChanged(); });
  // The reader moving the list gives up an offset still held.
  connect(scroll_->verticalScrollBar(), &QScrollBar::actionTriggered, this, [this] { heldOffset_.reset(); });

  // state() hands out shared ownership, so the state can outlive this screen. Its callbacks
  // therefore hold guarded pointers and answer with nothing, or do nothing, once the widgets are
  // gone.
  const QPointer<QScrollArea> scroll(scroll_);
  const QPointer<QWidget> shownPage(page_);
  // The list counts as attached while the page is not hidden, whether or
  // not the window is mapped at this moment.
  const QPointer<WordViewerScreen> screen(this);
  state_->scrollMetrics = [scroll, shownPage, screen]() -> std::optional<ReaderScrollMetrics> {
    if (!scroll || !shownPage || shownPage->isHidden() || !screen) return std::nullopt;
    const QScrollBar* bar = scroll->verticalScrollBar();
    // While a column is still being laid out its range says nothing: the
    // last position taken stands.
    if (screen->heldOffset_) return std::nullopt;
    return ReaderScrollMetrics{double(bar->value()), double(bar->maximum())};
  };
  const QPointer<WordViewerScreen> self(this);
  state_->restoreScrollPosition = [self] {
    if (self) self->restoreScroll();
  };
  // Both scroll callbacks are set by now, so the state can use them from initState() on.
  state_->initState(this, settings_, [self] {
    if (self) self->scheduleRebuild();
  });
  if (settings_) connect(settings_, &SettingsController::changed, this, [this] { scheduleRebuild(); });
  rebuildNow();
}

void WordViewerScreen::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // Only once shown does the screen know the window whose frame it waits for.
  if (started_) return;
  // Set before the task starts, so hiding and showing the screen again doesn't start it twice.
  started_ = true;
  spawn(startAfterFirstFrame(), QStringLiteral("reader: first frame"));
}

WordViewerScreen::~WordViewerScreen() {
  // The callbacks go before dispose(), so that nothing the state does while ending reaches back
  // into a half-destroyed screen.
  state_->scrollMetrics = nullptr;
  state_->restoreScrollPosition = nullptr;
  state_->dispose();
}

QCoro::Task<void> WordViewerScreen::startAfterFirstFrame() {
  const QPointer<WordViewerScreen> self(this);
  const bool drawn = co_await FrameClock::firstFrameDrawn(this);
  // The screen may be destroyed during the wait, so self is checked before the member state_ is
  // touched.
  if (!drawn || !self) co_return;
  state_->afterFirstFrame();
}

bool WordViewerScreen::showsSpinner() const {
  return !spinner_->isHidden();
}

void WordViewerScreen::scheduleRebuild() {
  // Several requests before the event loop turns give one rebuild: three changes in a row queue a
  // single call.
  if (rebuildQueued_) return;
  rebuildQueued_ = true;
  QMetaObject::invokeMethod(
      this,
      [this] {
        // Cleared before the rebuild, so a request made while it runs queues another one instead
        // of being lost.
        rebuildQueued_ = false;
        rebuildNow();
      },
      Qt::QueuedConnection);
}

void WordViewerScreen::rebuildNow() {
  const bool tote = settings_ && settings_->useToteScript();
  const bool dark = settings_ && settings_->isDarkMode();
  setLayoutDirection(tote ? Qt::RightToLeft : Qt::LeftToRight);
  const QColor ink = settings_ ? QColor::fromRgba(settings_->textColor()) : QColor(Qt::black);
  back_->setIcon(appIcon(AppIcon::ArrowBack, ink, 24));
  spinner_->setColor(dark ? QColor(0xFF22D3EE) : AppTheme::light().colorScheme.primary);
  title_->setText(state_->book->title);
  TextStyle titleStyle = AppTheme::light().textTheme.titleLarge;
  titleStyle.fontSize = 18;
  titleStyle.fontWeight = 600;
  titleStyle.color = ink.rgba();
  title_->setTextStyle(titleStyle);

  const QColor paper = settings_ ? QColor::fromRgba(settings_->backgroundColor()) : QColor(Qt::white);

  const bool loading = state_->isLoading;
  spinner_->setRunning(loading);
  page_->setVisible(!loading);
  // While loading, the column, if there is one, stays as it is behind the hidden page.
  if (loading) return;

  // The column is made again from the state; the offset stays where it was.
  const int keepOffset = heldOffset_.value_or(scroll_->verticalScrollBar()->value());
  // As many views are made as were there before, and at least one batch: 120 stay 120, 0 become
  // 60. Fewer could leave the kept offset beyond the end of the column.
  const int keepBuilt = std::max(built_, kBuildBatch);
  auto* column = new PaperColumn(paper);
  columnLayout_ = new QVBoxLayout(column);
  columnLayout_->setContentsMargins(24, 12, 24, 48);
  columnLayout_->setSpacing(0);
  // The stretch stays the last item and takes up spare height, so a short book sits at the top.
  columnLayout_->addStretch(1);
  column_ = column;
  built_ = 0;
  // setWidget() deletes the old column and may move the bar, which runs onScrolled() and perhaps
  // buildMore(). That is why column_, columnLayout_ and built_ describe the new column beforehand.
  scroll_->setWidget(column);
  // The 48 is the column's left and right margin of 24 each: a viewport of 800 gives 752, one of
  // 180 gives the floor of 200. resizeEvent() uses the same sum, so change both together.
  state_->contentWidth = std::max(200, scroll_->viewport()->width() - 48);
  buildMore(keepBuilt);
  settleColumn();
  // During a restore, restoreScroll() places the saved offset itself once enough views exist.
  if (!restoring_) holdOffset(keepOffset);
  update();
}

void WordViewerScreen::settleColumn() {
  // The list's range follows the new column at once, so that an offset set
  // now is not clamped to a range the column has not reported yet.
  const int width = scroll_->viewport()->width();
  const int viewportHeight = scroll_->viewport()->height();
  columnLayout_->activate();
  const int height = column_->hasHeightForWidth() ? column_->heightForWidth(width) : column_->sizeHint().height();
  column_->resize(width, std::max(height, viewportHeight));
  // A column of 2000 in a viewport of 600 gives a maximum of 1400; a shorter column was stretched
  // to the viewport and gives 0. A changed range runs onRangeChanged(), which tries a held offset
  // again.
  scroll_->verticalScrollBar()->setRange(0, std::max(0, column_->height() - viewportHeight));
}

void WordViewerScreen::buildMore(int count) {
  // The scroll bar's signals are connected before the first column exists.
  if (!columnLayout_) return;
  // Stops at the end of the list: with 60 built, a count of 60 and 100 segments, 40 are added.
  const int end = std::min<int>(state_->segments.size(), built_ + count);
  for (; built_ < end; ++built_) {
    QWidget* view = state_->buildSegment(state_->segments[built_], built_);
    view->setParent(column_);
    // Inserted in front of the closing stretch, which keeps the views in list order.
    columnLayout_->insertWidget(columnLayout_->count() - 1, view);
  }
}

void WordViewerScreen::restoreScroll() {
  // The saved offset needs the views above it.
  restoring_ = true;
  rebuildNow();
  const double target = state_->savedScrollOffset;
  // Adds batches until the column reaches one viewport past the target, so a target of 3000 with a
  // viewport of 600 needs a height of 3600. It also ends when the segments run out or after 1000
  // rounds.
  for (int guard = 0; guard < 1000 && built_ < state_->segments.size(); ++guard) {
    settleColumn();
    if (column_->height() >= target + scroll_->viewport()->height()) break;
    buildMore(kBuildBatch);
  }
  settleColumn();
  holdOffset(int(std::lround(target)));
  // Both flags stay as they were until the offset is placed, since onScrolled() saves no progress
  // from the positions passed on the way.
  restoring_ = false;
  state_->scrollRestorePending = false;
}

void WordViewerScreen::holdOffset(int offset) {
  // A new column reports its full height only once laid out: until its
  // range reaches the offset, the offset is held rather than clamped.
  heldOffset_.reset();
  QScrollBar* bar = scroll_->verticalScrollBar();
  // The bar clamps the value to its range: asked for 900 with a maximum of 500 it stands at 500,
  // and 900 is then held.
  bar->setValue(offset);
  if (bar->value() < offset) heldOffset_ = offset;
}

void WordViewerScreen::onRangeChanged() {
  if (!heldOffset_) return;
  QScrollBar* bar = scroll_->verticalScrollBar();
  const int offset = *heldOffset_;
  // With 900 held, a maximum of 700 moves the bar to 700 and keeps the hold; a maximum of 1000
  // releases it and lands on 900. The release comes first, so scrollMetrics answers again when the
  // move is signalled.
  if (bar->maximum() >= offset) heldOffset_.reset();
  bar->setValue(std::min(offset, bar->maximum()));
}

void WordViewerScreen::onScrolled() {
  QScrollBar* bar = scroll_->verticalScrollBar();
  // More views as the end of the built ones comes near.
  if (built_ < state_->segments.size() && bar->value() + 2 * scroll_->viewport()->height() >= bar->maximum())
    buildMore(kBuildBatch);
  // A running timer is left alone rather than restarted, so steady scrolling still saves about
  // every 400 ms instead of waiting for a pause.
  if (restoring_ || state_->scrollRestorePending || scrollSave_.isActive()) return;
  // The timer holds the state weakly, so a pending save doesn't keep it alive.
  const std::weak_ptr<WordViewerScreenState> weak = state_;
  scrollSave_.start(kScrollSaveIntervalMs, [weak] {
    if (const auto state = weak.lock(); state && state->mounted())
      spawn(state->saveReadingProgress(), QStringLiteral("reader: scroll save"));
  });
}

void WordViewerScreen::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  if (scroll_) state_->contentWidth = std::max(200, scroll_->viewport()->width() - 48);
}

void WordViewerScreen::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  const bool dark = settings_ && settings_->isDarkMode();
  const QColor paper = settings_ ? QColor::fromRgba(settings_->backgroundColor()) : QColor(Qt::white);
  const QColor ink(0xFF1E1B18);
  // The outer surface, then the page the text sits on.
  QLinearGradient shell(0, 0, 0, height());
  // The light shell is the paper darkened by 4% at the top and 9% at the bottom, so it follows the
  // chosen background; the dark shell has fixed colours.
  shell.setColorAt(0, dark ? QColor(0xFF080D18) : blendWith(paper, ink, 0.04));
  shell.setColorAt(1, dark ? QColor(0xFF0F172A) : blendWith(paper, ink, 0.09));
  painter.fillRect(rect(), shell);
  if (page_->isVisible()) {
    // The page's margins are 10, 0, 10 and 10, so these insets put the frame one pixel outside the
    // scroll area on each side. The page is a direct child, so its geometry is already in this
    // widget's coordinates.
    const QRect page = page_->geometry().adjusted(9, -1, -9, -9);
    painter.setPen(QPen(dark ? QColor(255, 255, 255, 18) : QColor(0, 0, 0, 20), 0.8));
    painter.setBrush(paper);
    painter.drawRect(QRectF(page));
  }
}

}  // namespace maralen
