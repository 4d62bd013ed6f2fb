#include "screens/reader/word_viewer_screen.h"

#include "controllers/book_pagination.h"
#include "controllers/reader/reader_keys.h"
#include "controllers/reader/word_viewer_screen_state.h"
#include "controllers/settings_controller.h"
#include "screens/reader/word_viewer_panels.h"
#include "theme/app_colors.h"
#include "theme/app_theme.h"
#include "theme/button_kind.h"
#include "theme/list_tokens.h"
#include "utils/async.h"
#include "widgets/app_icons.h"
#include "widgets/app_navigator.h"
#include "widgets/discovery_glass.h"
#include "widgets/discovery_script_toggle.h"
#include "widgets/frame_clock.h"
#include "widgets/gradient_widgets.h"
#include "widgets/painted_picture.h"
#include "widgets/reader/book_mode_view.h"
#include "widgets/reader/book_page_turn_view.h"
#include "widgets/reader/reader_bar_icons.h"
#include "widgets/reader/reader_column_layout.h"
#include "widgets/scrollable_line_clamp.h"
#include "widgets/spinner.h"
#include "widgets/tote_text.h"
#include "widgets/tote_text_transformer.h"
#include "widgets/views_set_aside.h"

#include <QAbstractButton>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QEasingCurve>
#include <QElapsedTimer>
#include <QFutureWatcher>
#include <QHBoxLayout>
#include <QImage>
#include <QKeyEvent>
#include <QLayoutItem>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadialGradient>
#include <QResizeEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QTextEdit>
#include <QTimer>
#include <QTouchEvent>
#include <QVBoxLayout>
#include <QVariantAnimation>
#include <QtConcurrent>

#include <algorithm>
#include <cmath>

namespace maralen {

namespace {

// Deletes a widget a few milliseconds of its children per turn of the event
// loop, then the widget, and calls `done`: a column read far down holds
// thousands of views, whose deletion in one go would stall the frame.
void deleteInSlices(QPointer<QWidget> widget, std::function<void()> done = {}) {
  if (!widget) return;
  constexpr qint64 kSliceMs = 4;
  QElapsedTimer clock;
  clock.start();
  const QObjectList children = widget->children();
  for (QObject* child : children) {
    if (!child->isWidgetType()) continue;
    if (clock.elapsed() >= kSliceMs) {
      QTimer::singleShot(0, widget,
                         [widget, done = std::move(done)]() mutable { deleteInSlices(widget, std::move(done)); });
      return;
    }
    delete child;
  }
  delete widget.data();
  if (done) done();
}

// A press and release this close together, in place and time, is a tap.
constexpr double kTapSlop = 18;
constexpr qint64 kTapMaxMs = 500;
constexpr int kAnimationTickMs = 16;
// How far beside the column host a column set aside stands.
constexpr int kAsideGap = 1000;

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

// The reader's shell behind the page: a gradient with two soft glows
// behind the page, upper left and upper right.
void paintShell(QPainter& painter, QSize size, const ReaderColors& c) {
  QLinearGradient shell(0, 0, 0, size.height());
  shell.setColorAt(0, c.shellTop);
  shell.setColorAt(1, c.shellBottom);
  painter.fillRect(QRect(QPoint(), size), shell);
  const auto glow = [&painter](QPointF centre, QColor color) {
    QColor clear = color;
    clear.setAlpha(0);
    QRadialGradient fade(centre, 450);
    fade.setColorAt(0, color);
    fade.setColorAt(1, clear);
    painter.save();
    painter.translate(centre);
    painter.scale(1, 520.0 / 900.0);
    painter.translate(-centre);
    painter.fillRect(QRectF(centre.x() - 450, centre.y() - 450, 900, 900), fade);
    painter.restore();
  };
  glow(QPointF(0, 0), c.tealGlow);
  glow(QPointF(size.width(), 0), c.indigoGlow);
}

// The shell drawn over the page while the page is made again: the page's
// views go in shown, each as it is made, instead of all at once when a
// hidden page of a thousand views is shown.
class ShellCover final : public QWidget, public GlassBackdropSource {
 public:
  ShellCover(std::function<ReaderColors()> colors, QWidget* parent) : QWidget(parent), colors_(std::move(colors)) {
    setObjectName(QStringLiteral("ReaderRemakeCover"));
    setAttribute(Qt::WA_OpaquePaintEvent);
  }
  void paintForGlass(QPainter& painter, const QRect&) override {
    painter.save();
    paintShell(painter, size(), colors_());
    painter.restore();
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    paintShell(painter, size(), colors_());
  }

 private:
  std::function<ReaderColors()> colors_;
};

QWidget* emptyBox(int height, const char* name) {
  auto* box = new QWidget;
  box->setObjectName(QString::fromLatin1(name));
  box->setFixedHeight(height);
  return box;
}

// The page-turn seam over the curling view.
class CurlTurn final : public PageTurnSeam {
 public:
  CurlTurn(PageTurnInputs inputs, QWidget* parent)
      : view_(new BookPageTurnView(BookPageTurnView::fromSeam(std::move(inputs)), parent)) {}
  QWidget* widget() const override { return view_; }
  void setInputs(PageTurnInputs inputs) override {
    if (view_) view_->setInputs(BookPageTurnView::fromSeam(std::move(inputs)));
  }
  int currentIndex() const override { return view_ ? view_->currentIndex() : 0; }
  void turn(bool forward) override {
    if (view_) view_->turnByKey(forward);
  }

 private:
  QPointer<BookPageTurnView> view_;
};

PageTurnFactory curlFactory() {
  return [](PageTurnInputs inputs, QWidget* parent) -> std::unique_ptr<PageTurnSeam> {
    return std::make_unique<CurlTurn>(std::move(inputs), parent);
  };
}

}  // namespace

// ---- the parts of the screen --------------------------------------------------

// The reading area: it takes touch sequences so that every finger is seen.
class WordViewerScreen::ReadingArea final : public QWidget, public GlassBackdropSource {
 public:
  using GlassPainter = std::function<void(QPainter&, const QRect&)>;
  ReadingArea(QWidget* parent, GlassPainter forGlass) : QWidget(parent), forGlass_(std::move(forGlass)) {
    setObjectName(QStringLiteral("ReaderReadingArea"));
    setAttribute(Qt::WA_AcceptTouchEvents);
  }
  void paintForGlass(QPainter& painter, const QRect& area) override { forGlass_(painter, area); }

 protected:
  bool event(QEvent* event) override {
    switch (event->type()) {
      case QEvent::TouchBegin:
      case QEvent::TouchUpdate:
      case QEvent::TouchEnd:
      case QEvent::TouchCancel: event->accept(); return true;
      default: return QWidget::event(event);
    }
  }

 private:
  GlassPainter forGlass_;
};

// The scroll area's widget: the column shown, and columns set aside while
// their views go. A new column replaces the shown one inside it, so that no
// view moves to another parent, which would style each of them again.
class WordViewerScreen::ColumnHost final : public QWidget {
 public:
  ColumnHost() {
    setObjectName(QStringLiteral("ReaderColumnHost"));
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
  }
  void show(QWidget* column) {
    shown_ = column;
    column->setParent(this);
    column->setGeometry(rect());
    column->show();
    updateGeometry();
  }
  QWidget* shown() const { return shown_; }
  // The scroll area asks for the hint on every new size of the column; the
  // column's own hint is its height at the width its views would like,
  // which would lay every view's text out at that width too, only to be
  // dropped. The height at the width the column has is the one kept.
  QSize sizeHint() const override {
    if (!shown_) return QSize();
    const QSize minimum = shown_->minimumSizeHint();
    if (width() <= 0) return minimum;
    return QSize(minimum.width(), heightForWidth(width()));
  }
  QSize minimumSizeHint() const override { return shown_ ? shown_->minimumSizeHint() : QSize(); }
  bool hasHeightForWidth() const override { return shown_ && shown_->hasHeightForWidth(); }
  int heightForWidth(int width) const override {
    if (!shown_) return 0;
    return shown_->hasHeightForWidth() ? shown_->heightForWidth(width) : shown_->sizeHint().height();
  }

 protected:
  bool event(QEvent* event) override {
    // The shown column's new size hint is the host's.
    if (event->type() == QEvent::LayoutRequest) updateGeometry();
    return QWidget::event(event);
  }
  void resizeEvent(QResizeEvent*) override {
    if (shown_) shown_->setGeometry(rect());
  }

 private:
  QPointer<QWidget> shown_;
};

// Scroll mode's page: the outer surface, the page's shadow and border and
// the paper under the list.
class WordViewerScreen::PageSurface final : public QWidget {
 public:
  explicit PageSurface(QWidget* parent) : QWidget(parent) { setObjectName(QStringLiteral("ReaderScrollPage")); }
  void setColors(const ReaderColors& colors) {
    // The page is made again for each change of the settings: a change
    // that keeps the colours keeps the picture.
    const bool same = sameLook(colors, colors_);
    colors_ = colors;
    if (same && picture_.isValid()) return;
    picture_.invalidate();
    update();
  }
  QRectF pageRect() const { return pageRectIn(size()); }
  // Makes the picture of the page's present size and colours on a worker,
  // ahead of its first paint, and calls `done` on this thread once it is
  // made.
  void prepare(std::function<void()> done) {
    const QSize size = this->size();
    const qreal ratio = devicePixelRatioF();
    const ReaderColors colors = colors_;
    making_ = true;
    // A watcher of its own: it goes with the page, and the result with it.
    auto* watcher = new QFutureWatcher<QImage>(this);
    connect(watcher, &QFutureWatcher<QImage>::finished, this, [this, watcher, size, ratio, colors, done] {
      watcher->deleteLater();
      making_ = false;
      made_ = watcher->result();
      madeSize_ = size;
      madeRatio_ = ratio;
      madeColors_ = colors;
      if (done) done();
    });
    watcher->setFuture(QtConcurrent::run([size, ratio, colors] {
      QImage picture(int(std::ceil(size.width() * ratio)), int(std::ceil(size.height() * ratio)),
                     QImage::Format_ARGB32_Premultiplied);
      picture.setDevicePixelRatio(ratio);
      picture.fill(Qt::transparent);
      QPainter painter(&picture);
      painter.setRenderHint(QPainter::Antialiasing);
      paintPage(painter, size, colors);
      painter.end();
      return picture;
    }));
  }
  bool isMakingPicture() const { return making_; }
  // The page as it shows, for the glass over it.
  void paintForGlass(QPainter& painter) {
    if (!made_.isNull() && madeSize_ == size() && madeRatio_ == devicePixelRatioF() && sameLook(madeColors_, colors_)) {
      painter.drawImage(0, 0, made_);
      return;
    }
    picture_.draw(painter, *this, [this](QPainter& onPicture) { paintPage(onPicture, size(), colors_); });
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter onScreen(this);
    // The picture made ahead serves while it fits; then it goes.
    if (!made_.isNull()) {
      if (madeSize_ == size() && madeRatio_ == devicePixelRatioF() && sameLook(madeColors_, colors_)) {
        onScreen.drawImage(0, 0, made_);
        return;
      }
      made_ = QImage();
    }
    // Every scrolled frame shows some of it: its soft shadow is painted once
    // per size and colours.
    picture_.draw(onScreen, *this, [this](QPainter& painter) { paintPage(painter, size(), colors_); });
  }

 private:
  static bool sameLook(const ReaderColors& a, const ReaderColors& b) {
    return a.outerSurface == b.outerSurface && a.pageShadow == b.pageShadow && a.pageBorder == b.pageBorder &&
           a.paper == b.paper;
  }
  static QRectF pageRectIn(QSize size) {
    const double w = std::max(0.0, std::min(kPageMaxWidth, double(size.width()) - 2 * kPageMarginX));
    const double h = std::max(0.0, double(size.height()) - 2 * kPageMarginY);
    return QRectF((size.width() - w) / 2.0, kPageMarginY, w, h);
  }
  // Touches nothing of the widget: it runs on a worker too.
  static void paintPage(QPainter& painter, QSize size, const ReaderColors& colors) {
    painter.fillRect(QRect(QPoint(), size), colors.outerSurface);
    const QRectF page = pageRectIn(size);
    if (page.isEmpty()) return;
    AppPanel::paintShadows(painter, page, 6, {BoxShadow{colors.pageShadow, QPointF(0, 6), 18}}, colors.outerSurface);
    painter.setPen(QPen(colors.pageBorder, 0.8));
    painter.setBrush(colors.paper);
    painter.drawRoundedRect(page, 6, 6);
  }

  ReaderColors colors_;
  PaintedPicture picture_;
  QImage made_;
  QSize madeSize_;
  qreal madeRatio_ = 0;
  ReaderColors madeColors_;
  bool making_ = false;
};

// A control of the top bar: an icon, or the small spinner while its work
// runs.
class WordViewerScreen::BarButton final : public QPushButton {
 public:
  explicit BarButton(const QString& name, QWidget* parent) : QPushButton(parent) {
    setObjectName(name);
    setFlat(true);
    // A click leaves the keyboard with the book; Tab still reaches it.
    setFocusPolicy(Qt::TabFocus);
    setCursor(Qt::PointingHandCursor);
    setIconSize(QSize(22, 22));
    setFixedSize(40, 40);
    setStyleSheet(
        QStringLiteral("QPushButton { background: transparent; border: none; padding: 0; border-radius: 20px; }"
                       "QPushButton:hover { background: %1; }"
                       "QPushButton:disabled { background: transparent; }")
            .arg(ReaderColors::css(ReaderColors::kBarButtonHover)));
    busy_ = new Spinner(Spinner::smallLook(), this);
    busy_->setObjectName(name + QStringLiteral("Busy"));
    busy_->setGeometry(rect());
    busy_->setRunning(false);
  }
  void setBusy(bool busy, QColor color) {
    busy_->setColor(color);
    busy_->setRunning(busy);
    if (busy) setIcon(QIcon());
  }
  bool busy() const { return !busy_->isHidden(); }

 private:
  Spinner* busy_;
};

// ---- construction --------------------------------------------------------------

WordViewerScreen::WordViewerScreen(std::shared_ptr<BookModel> book, SettingsController* settings, QWidget* parent)
    : QWidget(parent),
      state_(WordViewerScreenState::create(std::move(book))),
      settings_(settings ? settings : &SettingsController::instance()),
      segmentViews_(std::make_unique<WordViewerSegmentViews>(state_, this)),
      turnFactory_(curlFactory()) {
  setObjectName(QStringLiteral("WordViewerScreen"));
  setFocusPolicy(Qt::StrongFocus);
  buildReadingArea();
  cover_ = new ShellCover([this] { return colors(); }, this);
  cover_->hide();
  spinner_ = new Spinner(Spinner::pageLook(), this);
  spinner_->setObjectName(QStringLiteral("ReaderLoadingSpinner"));
  buildFailureBox();
  buildTopBar();
  buildOverlay();
  buildScrollAnimation();
  connectScrollBar();
  bindState();
  buildPanels();
  // The page follows the script and the reading look; the page-turn sound
  // draws nothing. Connected before any view on the page is made, the
  // screen hears of a change first.
  if (settings_) {
    connect(settings_, &SettingsController::scriptChanged, this, [this] { followSettings(); });
    connect(settings_, &SettingsController::readingLookChanged, this, [this] { followSettings(); });
  }
  qApp->installEventFilter(this);
  rebuildNow();
}

void WordViewerScreen::buildReadingArea() {
  content_ =
      new ReadingArea(this, [this](QPainter& painter, const QRect& area) { paintReadingForGlass(painter, area); });
  page_ = new PageSurface(content_);
  scroll_ = new QScrollArea(page_);
  scroll_->setObjectName(QStringLiteral("ReaderScrollList"));
  scroll_->setWidgetResizable(true);
  scroll_->setFrameShape(QFrame::NoFrame);
  scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  columns_ = new ColumnHost;
  scroll_->setWidget(columns_);
  // The column paints the paper over all of it.
  columns_->setAutoFillBackground(false);
  // A thin bar that suits both reading themes.
  scroll_->verticalScrollBar()->setStyleSheet(
      ListTokens::slimScrollBarStyle(QColor::fromRgba(ReaderColors::kScrollHandle), 8, 4, 32));
  content_->hide();
}

void WordViewerScreen::buildOverlay() {
  // The panels' layer: click-through wherever no panel is.
  overlay_ = new QWidget(this);
  overlay_->setObjectName(QStringLiteral("ReaderPanelsOverlay"));
  overlay_->installEventFilter(this);
  overlay_->hide();
}

void WordViewerScreen::buildScrollAnimation() {
  animation_ = new PeriodicTimer(this);
  connect(animation_, &PeriodicTimer::tick, this, [this] {
    const qint64 elapsed = Clock::current().nowMs() - animationStartMs_;
    const double t = animationMs_ > 0 ? std::clamp(double(elapsed) / animationMs_, 0.0, 1.0) : 1.0;
    const double eased = QEasingCurve(animationCurve_).valueForProgress(t);
    jumpTo(animationFrom_ + (animationTo_ - animationFrom_) * eased);
    if (t >= 1) stopScrollAnimation();
  });
}

void WordViewerScreen::connectScrollBar() {
  QScrollBar* bar = scroll_->verticalScrollBar();
  connect(bar, &QScrollBar::valueChanged, this, [this] { onScrollValue(); });
  connect(bar, &QScrollBar::rangeChanged, this, [this] { onRangeChanged(); });
  // The reader moving the list gives up an offset still held and a jump.
  connect(bar, &QScrollBar::actionTriggered, this, [this] {
    heldOffset_.reset();
    stopScrollAnimation();
  });
}

std::optional<ReaderScrollMetrics> WordViewerScreen::currentScrollMetrics() const {
  // The list counts as attached while scroll mode's page is not hidden,
  // whether or not the window is mapped at this moment.
  if (!scrollAttached()) return std::nullopt;
  const QScrollBar* bar = scroll_->verticalScrollBar();
  // While a column is still being laid out its range says nothing: the
  // last position taken stands.
  if (heldOffset_) return std::nullopt;
  return ReaderScrollMetrics{double(bar->value()), double(bar->maximum())};
}

QImage WordViewerScreen::capturePage() {
  if (bookView_) return bookView_->grab().toImage();
  if (!scrollAttached()) return {};
  // From the top of the view down, as far as the list and the limit go.
  const int offset = scroll_->verticalScrollBar()->value();
  const int limit = WordViewerScreenState::kPageCaptureMaxHeight;
  while (built_ < state_->segments().size() && column_->height() < offset + limit) {
    buildMore(kBuildBatch);
    settleColumn();
  }
  const int width = column_->width();
  const int height = std::min(limit, column_->height() - offset);
  if (width <= 0 || height <= 0) return {};
  const qreal ratio = std::clamp<qreal>(devicePixelRatioF(), 1, 3);
  QImage picture(QSize(int(std::ceil(width * ratio)), int(std::ceil(height * ratio))), QImage::Format_ARGB32);
  picture.setDevicePixelRatio(ratio);
  picture.fill(colors().paper);
  QPainter painter(&picture);
  column_->render(&painter, QPoint(), QRegion(0, offset, width, height));
  painter.end();
  return picture;
}

bool WordViewerScreen::isFrontmost() const {
  const AppNavigator* navigator = AppNavigator::of(this);
  return navigator ? navigator->top() == this : isVisible();
}

void WordViewerScreen::bindState() {
  const QPointer<WordViewerScreen> self(this);
  ReaderViewHooks hooks;
  hooks.scrollMetrics = [self]() -> std::optional<ReaderScrollMetrics> {
    return self ? self->currentScrollMetrics() : std::nullopt;
  };
  hooks.capturePage = [self]() -> QImage { return self ? self->capturePage() : QImage(); };
  hooks.restoreScrollPosition = [self] {
    if (self) self->restoreBookScrollPosition();
  };
  hooks.isFrontmost = [self] { return self && self->isFrontmost(); };
  state_->setViewHooks(std::move(hooks));
  WordViewerScreenState* state = state_.get();
  // Every change redraws at most once per turn of the event loop.
  for (const auto signal : {&WordViewerScreenState::loadingChanged, &WordViewerScreenState::segmentsChanged,
                            &WordViewerScreenState::positionChanged, &WordViewerScreenState::userChanged,
                            &WordViewerScreenState::editingChanged})
    connect(state, signal, this, [this] { scheduleRebuild(); });
  connect(state, &WordViewerScreenState::chromeChanged, this, [this] { refreshChrome(); });
  connect(state, &WordViewerScreenState::documentChanged, this, [this] {
    segmentViews_->clearTocKeys();
    scheduleRebuild();
  });
  connect(state, &WordViewerScreenState::noticePosted, this, &WordViewerScreen::showNotice);
  state_->initState(settings_);
}

void WordViewerScreen::showNotice(const ScreenNotice& notice) {
  switch (notice.kind) {
    case ScreenNotice::Kind::Error: showErrorSnackBar(this, notice.text); return;
    // The reader's one warning, a wait, is an amber bar.
    case ScreenNotice::Kind::Warning:
      showMessageBar(this, ToteTextTransformer::transform(settings_, notice.text),
                     notice.background.value_or(ReaderColors::kWaitBar), std::nullopt, notice.durationMs);
      return;
    case ScreenNotice::Kind::Info:
    case ScreenNotice::Kind::Success: showInfoSnackBar(this, notice.text, std::nullopt, notice.durationMs); return;
  }
}

void WordViewerScreen::buildPanels() {
  const QPointer<WordViewerScreen> self(this);
  WordViewerPanels::Frame frame;
  frame.goToSegment = [self](qint64 position) {
    if (self) self->goToSegment(position);
  };
  frame.scrollToOffset = [self](double offset) {
    if (self) self->scrollToOffset(offset);
  };
  panels_ = new WordViewerPanels(state_, overlay_, std::move(frame), this);
  connect(panels_, &WordViewerPanels::changed, this, [this] {
    // The panels follow the settings too, after the page: for the change
    // the page was just made again for, their news is their own.
    if (settings_ && settings_->isAnnouncing() && settings_->announcements() == followedAnnouncement_) {
      refreshChrome();
      panels_->layoutPanels();
      syncOverlay();
      return;
    }
    scheduleRebuild();
  });
}

WordViewerScreen::~WordViewerScreen() {
  qApp->removeEventFilter(this);
  abandonPreparing();
  state_->clearViewHooks();
  if (panels_) panels_->dispose();
  state_->dispose();
}

void WordViewerScreen::buildTopBar() {
  barRow_ = new QWidget;
  barRow_->setObjectName(QStringLiteral("ReaderTopBarRow"));
  auto* row = new QHBoxLayout(barRow_);
  row->setContentsMargins(8, 4, 8, 4);
  row->setSpacing(2);
  const auto add = [this, row](Control control, const char* name) {
    auto* button = new BarButton(QString::fromLatin1(name), barRow_);
    controls_[control] = button;
    row->addWidget(button, 0, Qt::AlignVCenter);
    return button;
  };

  BarButton* back = add(Control::Back, "ReaderBackButton");
  back->setIconSize(QSize(24, 24));
  back_ = back;
  connect(back_, &QPushButton::clicked, this, [this] { spawnExit(); });

  title_ = new ToteText(state_->book()->title);
  title_->setObjectName(QStringLiteral("ReaderTitle"));
  title_->setSettings(settings_);
  title_->setTextAlignment(Qt::AlignCenter);
  title_->setSoftWrap(true);
  TextStyle titleStyle;
  titleStyle.fontSize = 17;
  titleStyle.fontWeight = 700;
  titleStyle.lineHeight = 1.2;
  title_->setTextStyle(titleStyle);
  titleClamp_ = new ScrollableLineClamp(title_, titleStyle, 3, Qt::AlignCenter, std::nullopt, barRow_);
  // The title lies on the bar's glass, not on a box of its own.
  title_->setAutoFillBackground(false);
  titleClamp_->setAutoFillBackground(false);
  titleClamp_->viewport()->setAutoFillBackground(false);
  // Added to the clamp's own sheet, which holds its slim scroll bar.
  titleClamp_->setStyleSheet(titleClamp_->styleSheet() +
                             QStringLiteral("QScrollArea { background: transparent; border: none; }"));
  row->addWidget(titleClamp_, 1, Qt::AlignVCenter);

  connect(add(Control::AddBookmark, "ReaderAddBookmark"), &QPushButton::clicked, this,
          [this] { spawn(panels_->saveBookmark(), QStringLiteral("reader: bookmark")); });
  connect(add(Control::Bookmarks, "ReaderBookmarks"), &QPushButton::clicked, this,
          [this] { panels_->toggleBookmarksPanel(); });
  connect(add(Control::Search, "ReaderSearch"), &QPushButton::clicked, this, [this] { panels_->toggleSearchPanel(); });
  connect(add(Control::PageCapture, "ReaderPageCapture"), &QPushButton::clicked, this, [this] {
    if (!state_->editor().exportRunning())
      spawn(state_->editor().saveWordPageScreenshot(), QStringLiteral("reader: page capture"));
  });
  connect(add(Control::WordExport, "ReaderWordExport"), &QPushButton::clicked, this, [this] {
    if (!state_->editor().exportRunning())
      spawn(state_->editor().startBookDocxExport(), QStringLiteral("reader: Word export"));
  });
  connect(add(Control::PdfExport, "ReaderPdfExport"), &QPushButton::clicked, this, [this] {
    if (!state_->editor().exportRunning())
      spawn(state_->editor().startBookPdfExport(), QStringLiteral("reader: PDF export"));
  });
  connect(add(Control::Narration, "ReaderNarration"), &QPushButton::clicked, this,
          [this] { spawn(panels_->toggleNarration(), QStringLiteral("reader: narration")); });
  scriptToggle_ = new DiscoveryScriptToggle(settings_, barRow_);
  scriptToggle_->setObjectName(QStringLiteral("ReaderScriptToggle"));
  // Its face is the button: a click there leaves the keyboard with the
  // book, as on the other controls.
  scriptToggle_->button()->setFocusPolicy(Qt::TabFocus);
  row->addWidget(scriptToggle_, 0, Qt::AlignVCenter);
  connect(add(Control::Contents, "ReaderContents"), &QPushButton::clicked, this,
          [this] { panels_->toggleContentsPanel(); });
  connect(add(Control::ModeSwitch, "ReaderModeSwitch"), &QPushButton::clicked, this,
          [this] { toggleBookPageTurnMode(); });
  connect(add(Control::Settings, "ReaderSettings"), &QPushButton::clicked, this, [this] {
    if (settings_) settings_->showSettingsDialog(this);
  });

  topBar_ = new DiscoveryGlass(barRow_, QMargins(), 0, true, std::nullopt, this);
  topBar_->setObjectName(QStringLiteral("ReaderTopBar"));
  topBar_->setShadowVisible(false);
}

void WordViewerScreen::buildFailureBox() {
  failureBox_ = new QWidget(this);
  failureBox_->setObjectName(QStringLiteral("ReaderLoadFailure"));
  auto* column = new QVBoxLayout(failureBox_);
  column->setContentsMargins(32, 24, 32, 24);
  column->setSpacing(16);
  column->addStretch(1);
  failureText_ = new ToteText(QString(), failureBox_);
  failureText_->setObjectName(QStringLiteral("ReaderLoadFailureText"));
  failureText_->setSettings(settings_);
  failureText_->setTextAlignment(Qt::AlignCenter);
  failureText_->setSoftWrap(true);
  column->addWidget(failureText_);
  retry_ = new QPushButton(failureBox_);
  retry_->setObjectName(QStringLiteral("ReaderLoadRetry"));
  setButtonKind(retry_, ButtonKind::Filled);
  retry_->setCursor(Qt::PointingHandCursor);
  connect(retry_, &QPushButton::clicked, this, [this] { state_->retryLoad(); });
  column->addWidget(retry_, 0, Qt::AlignHCenter);
  column->addStretch(2);
  failureBox_->hide();
}

QWidget* WordViewerScreen::readingArea() const {
  return content_;
}

QWidget* WordViewerScreen::topBar() const {
  return topBar_;
}

QAbstractButton* WordViewerScreen::control(Control control) const {
  const auto it = controls_.find(control);
  return it == controls_.end() ? nullptr : it->second;
}

void WordViewerScreen::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // The keys go to the book from the start, and again on coming back.
  if (QWidget* focused = window()->focusWidget(); !focused || !isAncestorOf(focused)) setFocus(Qt::OtherFocusReason);
  // The system back asks the screen first, once it sits on a navigator.
  const QPointer<WordViewerScreen> self(this);
  AppNavigator::PopGuard guard;
  guard.blocks = [self] { return self && self->shouldBlockBackPop(); };
  guard.refused = [self] {
    if (self) self->spawnExit();
  };
  const std::weak_ptr<WordViewerScreenState> weak = state_;
  guard.popped = [weak, self] {
    if (self) self->abandonPreparing();
    const auto state = weak.lock();
    if (!state) return;
    if (state->exitInProgress())
      state->setExitInProgress(false);
    else
      spawn(state->saveReadingProgress(true), QStringLiteral("reader: save on leaving"));
  };
  AppNavigator::setPopGuard(this, std::move(guard));
  // Only once shown does the screen know the window whose frame it waits for.
  if (started_) return;
  started_ = true;
  spawn(startAfterFirstFrame(), QStringLiteral("reader: first frame"));
}

QCoro::Task<void> WordViewerScreen::startAfterFirstFrame() {
  const QPointer<WordViewerScreen> self(this);
  const bool drawn = co_await FrameClock::firstFrameDrawn(this);
  if (!drawn || !self) co_return;
  state_->afterFirstFrame();
}

bool WordViewerScreen::showsSpinner() const {
  return !spinner_->isHidden();
}

ReaderColors WordViewerScreen::colors() const {
  const bool dark = settings_ && settings_->isDarkMode();
  const QColor background =
      QColor::fromRgba(settings_ ? settings_->backgroundColor() : SettingsController::kLightBackground);
  return ReaderColors::of(dark, background);
}

QRectF WordViewerScreen::pageRect() const {
  return page_->pageRect();
}

// ---- building ----------------------------------------------------------------

void WordViewerScreen::scheduleRebuild() {
  if (rebuildQueued_) return;
  rebuildQueued_ = true;
  QMetaObject::invokeMethod(
      this,
      [this] {
        // A rebuild since the request has done its work.
        if (!std::exchange(rebuildQueued_, false)) return;
        rebuildNow();
      },
      Qt::QueuedConnection);
}

void WordViewerScreen::followSettings() {
  // The page is made again at once, once for all the signals of one change,
  // before the views on it hear of the change: the old column has left by
  // then, and its views, out of sight, do not lay their texts out again
  // only to be deleted.
  if (settings_->announcements() == followedAnnouncement_) return;
  followedAnnouncement_ = settings_->announcements();
  rebuildNow();
}

void WordViewerScreen::refreshChrome() {
  const bool tote = settings_ && settings_->useToteScript();
  const bool dark = settings_ && settings_->isDarkMode();
  setLayoutDirection(tote ? Qt::RightToLeft : Qt::LeftToRight);
  const QColor ink = QColor::fromRgba(settings_ ? settings_->textColor() : SettingsController::kLightText);
  const QColor background =
      QColor::fromRgba(settings_ ? settings_->backgroundColor() : SettingsController::kLightBackground);
  // The spinner stays while a loaded book's first page is made.
  const bool loading = state_->isLoading() || preparing_;
  const WordViewerEditing& editing = state_->editor().flags();
  const auto tip = [this](const QString& text) { return ToteTextTransformer::transform(settings_, text); };

  topBar_->setTint(background);
  topBar_->setVisible(!(state_->isLoading() || (preparing_ && !remaking_)) && state_->showControls());
  back_->setIcon(appIcon(AppIcon::ArrowBack, ink, 24));
  TextStyle titleStyle;
  titleStyle.fontSize = 17;
  titleStyle.fontWeight = 700;
  titleStyle.lineHeight = 1.2;
  titleStyle.color = ink.rgba();
  title_->setText(state_->book()->title);
  title_->setTextStyle(titleStyle);

  const struct {
    Control control;
    ReaderIcon icon;
    QString tooltip;
    bool shown;
    bool busy;
  } table[] = {
      {Control::AddBookmark, ReaderIcon::BookmarkAdd, tip(QStringLiteral("Бетбелгі қосу")), true, false},
      {Control::Bookmarks, ReaderIcon::Bookmarks, tip(QStringLiteral("Бетбелгілер")), true, false},
      {Control::Search, ReaderIcon::Search,
       tip(state_->canEdit() ? QStringLiteral("Кітаптан іздеу және ауыстыру") : QStringLiteral("Кітаптан іздеу")), true,
       false},
      {Control::PageCapture, ReaderIcon::Share,
       tip(QStringLiteral("Ағымдағы экраннан бастап ") + QString::number(4000) + QStringLiteral("px бетті ") +
           QStringLiteral("Downloads қалтасына") + QStringLiteral(" сақтау")),
       true, editing.pageCaptureRunning},
      {Control::WordExport, ReaderIcon::WordDocument, tip(QStringLiteral("Кітапты Word етіп шығару")),
       state_->isAdmin(), editing.wordExportRunning},
      {Control::PdfExport, ReaderIcon::PdfDocument, tip(QStringLiteral("Кітапты PDF етіп шығару")), state_->isAdmin(),
       editing.pdfExportRunning},
      {Control::Narration, state_->isNarrationPlaying() ? ReaderIcon::Pause : ReaderIcon::Play,
       tip(QStringLiteral("Тыңдау")), panels_ && panels_->hasNarration(), false},
      {Control::Contents, ReaderIcon::Contents, tip(QStringLiteral("Мазмұны")), true, false},
      {Control::ModeSwitch, state_->isBookPageTurnMode() ? ReaderIcon::OpenBook : ReaderIcon::PageStack,
       tip(state_->isBookPageTurnMode() ? QStringLiteral("Айналдыру режимі") : QStringLiteral("Кітап режимі")), true,
       false},
      {Control::Settings, ReaderIcon::Settings, tip(QStringLiteral("Теңшеулер")), true, false},
  };
  for (const auto& entry : table) {
    BarButton* button = controls_.at(entry.control);
    button->setVisible(entry.shown);
    button->setToolTip(entry.tooltip);
    button->setBusy(entry.busy, ink);
    if (!entry.busy) button->setIcon(readerIcon(entry.icon, ink, 22));
  }
  // The capture and the exports exclude each other.
  for (const Control control : {Control::PageCapture, Control::WordExport, Control::PdfExport})
    controls_.at(control)->setEnabled(!editing.exportRunning());
  spinner_->setColor(dark ? QColor::fromRgba(ReaderColors::kDarkSpinner) : AppTheme::light().colorScheme.primary);
  spinner_->setRunning(loading);
  const std::optional<QString>& failure = state_->loadFailure();
  if (failure && !loading) {
    TextStyle failureStyle;
    failureStyle.fontSize = 16;
    failureStyle.lineHeight = 1.4;
    failureStyle.color = ink.rgba();
    failureText_->setTextStyle(failureStyle);
    failureText_->setText(*failure);
    retry_->setText(ToteTextTransformer::transform(settings_, QStringLiteral("Қайталау")));
    failureBox_->setLayoutDirection(tote ? Qt::RightToLeft : Qt::LeftToRight);
  }
  failureBox_->setVisible(failure.has_value() && !loading);
  layoutChildren();
  update();
}

void WordViewerScreen::rebuildNow() {
  rebuildQueued_ = false;
  const bool loading = state_->isLoading();
  // A page already in the making keeps the place it is made for.
  const bool inTheMaking = preparing_;
  // A book just loaded in scroll mode shows its page once the views in
  // sight are made, a few milliseconds a turn: made at once they would hold
  // the frame, and its first paint with them.
  if (loading || state_->isBookPageTurnMode()) {
    endMaking();
  } else if (content_->isHidden() && state_->contentLoaded() && !state_->segments().isEmpty()) {
    preparing_ = true;
  } else if (!preparing_ && preparedShare_) {
    // Back from book mode deep in the book: made in slices at its share.
    preparing_ = true;
    remaking_ = true;
  } else if (!preparing_ && column_ && !content_->isHidden()) {
    // A place deep in the book needs every view above it made again.
    const int reach = heldOffset_.value_or(scroll_->verticalScrollBar()->value()) + scroll_->viewport()->height();
    if (viewsAbove(reach) > kViewsMadeAtOnce) {
      preparing_ = true;
      remaking_ = true;
    }
  }
  // The column to be replaced leaves before the chrome takes a new
  // direction, which would otherwise reach each of its views.
  std::optional<KeptPlace> kept;
  if (!loading && !state_->isBookPageTurnMode()) kept = setColumnAside(inTheMaking);
  refreshChrome();
  // A page made again stays shown under the cover.
  content_->setVisible(!loading && (!preparing_ || remaking_));
  cover_->setVisible(!loading && preparing_ && remaking_);
  if (!loading) {
    if (state_->isBookPageTurnMode())
      showBookMode();
    else
      rebuildScrollColumn(*kept);
  }

  // The editing side's bars at the bottom.
  if (bulkBar_) bulkBar_->deleteLater();
  if (submitButton_) submitButton_->deleteLater();
  if (!loading) {
    bulkBar_ = segmentViews_->buildBulkDeleteBar();
    submitButton_ = segmentViews_->buildSubmitButton();
    for (QWidget* bar : {bulkBar_.data(), submitButton_.data()})
      if (bar) {
        bar->setParent(this);
        bar->show();
      }
  }
  // A new segment list (a load, an edit) is the panels' news too.
  const std::pair<const void*, qsizetype> segmentsKey{state_->segments().constData(), state_->segments().size()};
  if (!loading && state_->contentLoaded() && segmentsKey != segmentsSeen_) {
    segmentsSeen_ = segmentsKey;
    if (panels_) panels_->segmentsChanged();
  }
  layoutChildren();
  if (panels_) panels_->layoutPanels();
  syncOverlay();
}

void WordViewerScreen::showBookMode() {
  stopScrollAnimation();
  const ReaderColors c = colors();
  // A new theme recolours the view in place: the page shown stays.
  if (bookView_ && bookViewPaper_ != c.paper) {
    bookView_->setColors(c.outerSurface, c.paper, c.pageShadow);
    bookViewPaper_ = c.paper;
  }
  if (!bookView_) {
    BookModeView::Inputs inputs;
    inputs.pagination = &state_->pagination();
    inputs.settings = settings_;
    inputs.bookId = state_->book()->id;
    inputs.bookTitle = state_->book()->title;
    inputs.outerSurface = c.outerSurface;
    inputs.paper = c.paper;
    inputs.pageShadow = c.pageShadow;
    const std::weak_ptr<WordViewerScreenState> weak = state_;
    const QPointer<WordViewerScreen> self(this);
    inputs.buildSegment = [weak, self](qint64 position) -> QWidget* {
      const auto state = weak.lock();
      if (!self || !state || position < 0 || position >= state->segments().size()) return nullptr;
      return self->segmentViews_->buildSegment(state->segments()[position], int(position));
    };
    inputs.onTap = [self] {
      if (self) self->handleContentTap();
    };
    inputs.onPageChanged = [weak](qint64) {
      if (const auto state = weak.lock(); state && state->mounted())
        spawn(state->saveReadingProgress(), QStringLiteral("reader: page turned"));
    };
    inputs.turnFactory = turnFactory_;
    bookView_ = new BookModeView(std::move(inputs), content_);
    bookViewPaper_ = c.paper;
    bookView_->setGeometry(content_->rect());
    bookView_->show();
  }
  bookView_->refresh();
  retireScrollColumn();
}

void WordViewerScreen::retireScrollColumn() {
  // Scroll mode's views go; the column is made again on the way back. It
  // stays where it is (taking it out would reparent every view) and goes
  // in slices; a new column set before the end deletes what is left.
  if (!column_) {
    // A column still going hides the page when it has gone.
    if (!retiringColumn_) page_->hide();
    return;
  }
  QPointer<QWidget> column = column_;
  retiringColumn_ = column;
  column_ = nullptr;
  built_ = 0;
  // Nothing is laid out again while the views go.
  delete columnLayout_;
  columnLayout_ = nullptr;
  if (!bookView_ || !bookView_->testAttribute(Qt::WA_OpaquePaintEvent)) {
    page_->hide();
    spawn(deleteAfterFrame(column), QStringLiteral("reader: scroll column"));
    return;
  }
  // Hiding a page of thousands of views costs a frame or more: the opaque
  // book view covers it while its views go, and it is hidden once they
  // have, unless scroll mode has come back by then.
  if (QWidget* focus = QApplication::focusWidget(); focus && page_->isAncestorOf(focus)) setFocus(Qt::OtherFocusReason);
  const QPointer<WordViewerScreen> self(this);
  spawn(deleteAfterFrame(column,
                         [self] {
                           if (self && self->bookView_ && !self->column_) self->page_->hide();
                         }),
        QStringLiteral("reader: scroll column"));
}

WordViewerScreen::KeptPlace WordViewerScreen::setColumnAside(bool inTheMaking) {
  const KeptPlace kept = inTheMaking ? KeptPlace{preparedPlace_.offset, std::max(built_, preparedPlace_.built)}
                                     : KeptPlace{heldOffset_.value_or(scroll_->verticalScrollBar()->value()), built_};
  if (!column_) return kept;
  // The column stays in the host, out of sight: its views skip what a
  // change of the settings asks of them, and go in slices. Its direction
  // is its own from here, so that the page's new one does not reach them
  // either.
  QPointer<QWidget> column = column_;
  column->setLayoutDirection(column->layoutDirection());
  delete columnLayout_;
  columnLayout_ = nullptr;
  column_ = nullptr;
  columnEnd_ = nullptr;
  built_ = 0;
  aheadGoal_ = 0;
  // A jump waiting for views of this column goes with it.
  dropWaitingJump();
  if (QWidget* focus = QApplication::focusWidget(); focus && column->isAncestorOf(focus))
    setFocus(Qt::OtherFocusReason);
  // Set aside rather than hidden: hiding tells every view of it, thousands
  // deep in a book. Beside the host, nothing paints it, and no pointer
  // reaches it.
  setViewsAside(column);
  column->move(-column->width() - kAsideGap, column->y());
  // Its views go once the change's first frame is drawn, so that the
  // frame does not wait on a slice of them.
  spawn(deleteAfterFrame(column), QStringLiteral("reader: old column"));
  return kept;
}

QCoro::Task<void> WordViewerScreen::deleteAfterFrame(QPointer<QWidget> column, std::function<void()> done) {
  const QPointer<WordViewerScreen> self(this);
  const bool framed = co_await FrameClock::endOfFrame(this);
  // A screen going takes its columns with it.
  if (!framed || !self || !column) co_return;
  deleteInSlices(column, std::move(done));
}

void WordViewerScreen::paintReadingForGlass(QPainter& painter, const QRect& area) {
  const auto renderPart = [&](QWidget* view, const QRect& inContent, const QRect& clip) {
    const QRect part = inContent & clip & area;
    if (part.isEmpty()) return;
    const QPoint origin = inContent.topLeft();
    view->render(&painter, part.topLeft(), QRegion(part.translated(-origin)), QWidget::DrawChildren);
  };
  for (QObject* object : content_->children()) {
    auto* child = qobject_cast<QWidget*>(object);
    if (!child || child->isWindow() || !child->isVisible()) continue;
    if (child != page_) {
      renderPart(child, child->geometry(), area);
      continue;
    }
    if (!(page_->geometry() & area).isEmpty()) {
      painter.save();
      painter.translate(page_->pos());
      page_->paintForGlass(painter);
      painter.restore();
    }
    // The list: its paper, the views in sight under the area and its bar.
    QWidget* viewport = scroll_->viewport();
    if (!scroll_->isVisible() || !viewport->isVisible()) continue;
    const QRect sight(viewport->mapTo(content_, QPoint()), viewport->size());
    const QRect shown = sight & area;
    if (shown.isEmpty()) continue;
    if (column_) {
      painter.fillRect(shown, colors().paper);
      const QPoint columnAt = column_->mapTo(content_, QPoint());
      const int top = shown.top() - columnAt.y();
      for (int i = std::max(0, viewsAbove(top) - 1); i < built_; ++i) {
        QLayoutItem* item = columnLayout_->itemAt(i + 1);
        QWidget* view = item ? item->widget() : nullptr;
        if (!view || view->isHidden()) continue;
        const QRect inContent = view->geometry().translated(columnAt);
        if (inContent.top() > shown.bottom()) break;
        renderPart(view, inContent, sight);
      }
    }
    QScrollBar* bar = scroll_->verticalScrollBar();
    if (bar->isVisible()) renderPart(bar, QRect(bar->mapTo(content_, QPoint()), bar->size()), area);
  }
}

int WordViewerScreen::viewsAbove(int y) const {
  if (!columnLayout_) return 0;
  // The views stand in order below the start box (item 0).
  int low = 0, high = built_;
  while (low < high) {
    const int middle = (low + high) / 2;
    const QLayoutItem* item = columnLayout_->itemAt(middle + 1);
    if (item && item->geometry().top() < y)
      low = middle + 1;
    else
      high = middle;
  }
  return low;
}

void WordViewerScreen::rebuildScrollColumn(KeptPlace kept) {
  const int keepOffset = kept.offset;
  if (bookView_) {
    delete bookView_;
    bookView_ = nullptr;
  }
  const ReaderColors c = colors();
  page_->setColors(c);
  page_->show();
  page_->setGeometry(content_->rect());
  const QRectF pageArea = page_->pageRect();
  scroll_->setGeometry(pageArea.toAlignedRect());
  // The list keeps to the page's rounded corners.
  QPainterPath corners;
  corners.addRoundedRect(QRectF(QPointF(), pageArea.size()), 6, 6);
  scroll_->setMask(QRegion(corners.toFillPolygon().toPolygon()));

  // The column is made again from the state; the offset stays where it was.
  const int keepBuilt = std::max(kept.built, kBuildBatch);
  auto* column = new PaperColumn(c.paper);
  columnLayout_ = new ReaderColumnLayout(column);
  columnLayout_->setContentsMargins(40, 30, 40, 30);
  columnLayout_->addWidget(emptyBox(16, "ReaderListStart"));
  columnEnd_ = emptyBox(80, "ReaderListEnd");
  columnLayout_->addWidget(columnEnd_);
  column_ = column;
  built_ = 0;
  aheadGoal_ = 0;
  // A column book mode left and not gone yet goes now.
  delete retiringColumn_.data();
  columns_->show(column);
  if (preparing_) {
    // Hidden, the scroll area places its viewport only when shown: it is
    // placed now, so that the views are measured at the width they get.
    QResizeEvent resize(scroll_->size(), scroll_->size());
    QCoreApplication::sendEvent(scroll_, &resize);
  }
  state_->setContentWidth(std::max(200, scroll_->viewport()->width() - 80));
  if (preparing_) {
    preparedPlace_ = KeptPlace{keepOffset, keepBuilt};
    pagePrepared_ = false;
    warmed_ = 0;
    queuePrepareSlice();
    return;
  }
  placeColumn(KeptPlace{keepOffset, keepBuilt});
}

void WordViewerScreen::placeColumn(KeptPlace kept) {
  const int keepOffset = kept.offset;
  // The views in sight at the kept offset now; the rest of those there were
  // (at least a batch) on the turns that follow.
  buildAhead(keepOffset + scroll_->viewport()->height(), kept.built);
  settleColumn();
  if (!restoring_) {
    holdOffset(keepOffset);
    // The scroll area lays the new column out once more before the next
    // frame, which may shrink its range for a moment: the offset is held
    // through that frame.
    heldOffset_ = keepOffset;
    spawn(releaseHeldOffset(), QStringLiteral("reader: held offset"));
  }
}

QCoro::Task<void> WordViewerScreen::releaseHeldOffset() {
  const QPointer<WordViewerScreen> self(this);
  const bool framed = co_await FrameClock::endOfFrame(this);
  if (!framed || !self || !heldOffset_) co_return;
  QScrollBar* bar = scroll_->verticalScrollBar();
  if (bar->maximum() < *heldOffset_) co_return;
  bar->setValue(*heldOffset_);
  heldOffset_.reset();
}

void WordViewerScreen::settleColumn() {
  if (!column_) return;
  // The list's range follows the new column at once, so that an offset set
  // now is not clamped to a range the column has not reported yet.
  const int width = scroll_->viewport()->width();
  const int viewportHeight = scroll_->viewport()->height();
  columnLayout_->activate();
  const int height = columnContentHeight();
  columns_->resize(width, std::max(height, viewportHeight));
  column_->setGeometry(columns_->rect());
  scroll_->verticalScrollBar()->setRange(0, std::max(0, column_->height() - viewportHeight));
}

int WordViewerScreen::columnContentHeight() const {
  if (!column_) return 0;
  const int width = scroll_->viewport()->width();
  return column_->hasHeightForWidth() ? column_->heightForWidth(width) : column_->sizeHint().height();
}

std::vector<double> WordViewerScreen::estimatedTails() const {
  const QList<Segment>& segments = state_->segments();
  std::vector<double> tails(std::size_t(segments.size()) + 1, 0.0);
  for (qsizetype i = segments.size() - 1; i >= 0; --i)
    tails[std::size_t(i)] = tails[std::size_t(i) + 1] + state_->estimatedSegmentHeight(segments[i]);
  return tails;
}

double WordViewerScreen::lazyMaxExtent(const std::vector<double>& tails) const {
  if (!column_) return 0;
  // With every view built the list knows its extent.
  if (built_ >= state_->segments().size()) return scroll_->verticalScrollBar()->maximum();
  if (tails.size() != std::size_t(state_->segments().size()) + 1) return scroll_->verticalScrollBar()->maximum();
  const double height = columnContentHeight();
  // The estimate counts forty units a line whatever the width: it is scaled
  // by how the built views measured against it, so that the share lands
  // near the same segment at any width.
  const QMargins margins = columnLayout_->contentsMargins();
  QWidget* start = columnLayout_->itemAt(0)->widget();
  const double fixed = margins.top() + margins.bottom() + (start ? start->height() : 0) + columnEnd_->height();
  const double measured = height - fixed;
  const double estimated = tails.front() - tails[std::size_t(built_)];
  const double scale = measured > 0 && estimated > 0 ? measured / estimated : 1.0;
  return std::max(0.0, height + tails[std::size_t(built_)] * scale - scroll_->viewport()->height());
}

bool WordViewerScreen::shareIsDeep(double fraction, const std::vector<double>& tails) const {
  const qsizetype count = state_->segments().size();
  if (count <= kViewsMadeAtOnce || tails.size() != std::size_t(count) + 1) return false;
  // A short book is made whole on the way back.
  if (count <= kWholeBookSegments) return true;
  // The views down to the share and a viewport below it, at their
  // estimated heights.
  const double reach = std::clamp(fraction, 0.0, 1.0) * tails.front() + scroll_->viewport()->height();
  const double below = tails.front() - reach;
  // tails falls as the index grows: the first index whose tail is below
  // what lies under the reach is where the reach ends.
  const auto end = std::partition_point(tails.begin(), tails.end(), [below](double tail) { return tail > below; });
  return std::distance(tails.begin(), end) > kViewsMadeAtOnce;
}

void WordViewerScreen::buildToShare(double fraction, const std::vector<double>& tails) {
  if (!columnLayout_) return;
  const qsizetype count = state_->segments().size();
  restoring_ = true;
  if (count <= kWholeBookSegments) {
    buildMore(int(count));
    settleColumn();
    restoring_ = false;
    return;
  }
  settleColumn();
  bool grew = false;
  while (built_ < count) {
    const double goal = fraction * lazyMaxExtent(tails) + scroll_->viewport()->height();
    const double height = columnContentHeight();
    if (!(height < goal)) break;
    // Steps sized by the built views' mean height, not the estimate, which
    // may be well off either way: a long column is laid out a few times
    // rather than once per batch, and not built far past the goal.
    const double step = built_ > 0 && height > 0 ? std::ceil((goal - height) / (height / built_)) : kBuildBatch;
    buildMore(int(std::clamp(step, 1.0, double(count - built_))));
    settleColumn();
    grew = true;
  }
  if (grew) {
    buildMore(kBuildBatch);
    settleColumn();
  }
  restoring_ = false;
}

void WordViewerScreen::buildMore(int count) {
  if (!columnLayout_) return;
  const int end = std::min<int>(state_->segments().size(), built_ + count);
  if (built_ >= end) return;
  // Showing a child of a visible widget lays its parent out at once: with
  // the layout off while the views go in, the column is laid out once for
  // the batch, not once for each view (quadratic in a long column).
  struct LayoutOff {
    QLayout* layout;
    explicit LayoutOff(QLayout* l) : layout(l) { layout->setEnabled(false); }
    ~LayoutOff() { layout->setEnabled(true); }
  };
  {
    const LayoutOff off(columnLayout_);
    for (; built_ < end; ++built_) {
      QWidget* view = segmentViews_->buildSegment(state_->segments()[built_], built_);
      view->setParent(column_);
      // After the start box, before the end box.
      columnLayout_->insertWidget(built_ + 1, view);
      // A layout shows a new child of a visible parent only later, from the
      // event loop, and counts no hidden child: shown now, the view's height
      // is in the column's at once (the capture and the jumps measure it).
      view->show();
    }
  }
  columnLayout_->activate();
}

void WordViewerScreen::buildAhead(int height, int goal) {
  if (!columnLayout_) return;
  const int count = int(state_->segments().size());
  // A view of long prose takes about a millisecond to lay its text out: a
  // batch made at once would hold the frame for many.
  while (built_ < count && columnContentHeight() < height) buildMore(2);
  aheadGoal_ = std::max(aheadGoal_, std::min(count, goal >= 0 ? goal : built_ + kBuildBatch));
  if (built_ >= aheadGoal_ || aheadQueued_) return;
  aheadQueued_ = true;
  QTimer::singleShot(0, this, [this] { buildAheadSlice(); });
}

void WordViewerScreen::buildAheadSlice() {
  aheadQueued_ = false;
  if (!columnLayout_) return;
  QElapsedTimer slice;
  slice.start();
  while (built_ < aheadGoal_ && slice.elapsed() < kBuildSliceMs) buildMore(1);
  // The range follows at once, as it does for the views made on a key.
  settleColumn();
  if (built_ >= aheadGoal_) {
    if (pendingJump_) {
      const std::function<void()> jump = pendingJump_;
      dropWaitingJump();
      jump();
    }
    return;
  }
  aheadQueued_ = true;
  QTimer::singleShot(0, this, [this] { buildAheadSlice(); });
}

bool WordViewerScreen::readyToJump(int count, std::function<void()> jump) {
  if (!columnLayout_) return true;
  const int goal = std::min<int>(count, int(state_->segments().size()));
  if (goal - built_ <= kViewsMadeAtOnce) {
    // Near enough: made now, by the jump itself. A jump waiting before
    // this one is overtaken.
    dropWaitingJump();
    return true;
  }
  pendingJump_ = std::move(jump);
  spinner_->setRunning(true);
  aheadGoal_ = std::max(aheadGoal_, goal);
  if (!aheadQueued_) {
    aheadQueued_ = true;
    QTimer::singleShot(0, this, [this] { buildAheadSlice(); });
  }
  return false;
}

void WordViewerScreen::dropWaitingJump() {
  if (!pendingJump_) return;
  pendingJump_ = {};
  spinner_->setRunning(state_->isLoading() || preparing_);
}

void WordViewerScreen::queuePrepareSlice() {
  if (prepareQueued_) return;
  prepareQueued_ = true;
  QTimer::singleShot(0, this, [this] { prepareSlice(); });
}

void WordViewerScreen::prepareSlice() {
  prepareQueued_ = false;
  if (!preparing_) return;
  if (!columnLayout_) {
    // No column to make: a rebuild makes one, and shows the page then.
    preparing_ = false;
    scheduleRebuild();
    return;
  }
  QElapsedTimer slice;
  slice.start();
  const int count = int(state_->segments().size());
  const int viewport = scroll_->viewport()->height();
  // A short book placed at a share is made whole, so that its range is
  // exact.
  const bool whole = preparedShare_ && count <= kWholeBookSegments;
  int inSight = preparedPlace_.offset + viewport;
  // One step at a time, as many as the slice holds (and a step more).
  do {
    if (preparedShare_) {
      // The share's offset moves as made views replace the estimates.
      preparedPlace_.offset = int(*preparedShare_ * lazyMaxExtent(preparedTails_));
      inSight = preparedPlace_.offset + viewport;
    }
    if (built_ < count && (whole || columnContentHeight() < inSight)) {
      buildMore(1);
      // The range at once: a scroll bar it brings narrows the views now,
      // not after they are drawn.
      settleColumn();
      continue;
    }
    if (!pagePrepared_) {
      pagePrepared_ = true;
      const QPointer<WordViewerScreen> self(this);
      page_->prepare([self] {
        if (self) self->queuePrepareSlice();
      });
      continue;
    }
    // The views in sight drawn once off screen: the glyphs their first
    // paint needs are then at hand.
    if (warmed_ < built_) {
      QLayoutItem* item = columnLayout_->itemAt(warmed_ + 1);
      QWidget* view = item ? item->widget() : nullptr;
      ++warmed_;
      if (!view) continue;
      const QRect shown = view->geometry().intersected(QRect(0, preparedPlace_.offset, column_->width(), inSight));
      if (shown.isEmpty()) continue;
      QImage scratch(shown.size(), QImage::Format_RGB32);
      QPainter painter(&scratch);
      view->render(&painter, QPoint(), QRegion(shown.translated(-view->pos())), QWidget::DrawChildren);
      continue;
    }
    // The picture's worker queues the next slice when done.
    if (page_->isMakingPicture()) return;
    finishPreparing();
    return;
  } while (slice.elapsed() < kBuildSliceMs);
  queuePrepareSlice();
}

void WordViewerScreen::endMaking() {
  preparing_ = false;
  remaking_ = false;
  preparedShare_.reset();
  preparedTails_.clear();
}

void WordViewerScreen::finishPreparing() {
  endMaking();
  refreshChrome();
  content_->show();
  cover_->hide();
  placeColumn(preparedPlace_);
  // A restore that found the page hidden goes on now, not on its retry.
  if (state_->scrollRestorePending() && state_->scrollRestoreTimer().isActive()) {
    state_->scrollRestoreTimer().cancel();
    restoreBookScrollPosition();
  }
}

void WordViewerScreen::abandonPreparing() {
  if (!preparing_) return;
  // The slices queued find nothing to do; a picture still in the making
  // goes with the page.
  endMaking();
  cover_->hide();
  // Nothing but the saved place was ever in sight: it stands, and the save
  // on leaving keeps it, instead of waiting for a restore that will not come.
  if (state_->scrollRestorePending()) {
    state_->scrollRestoreTimer().cancel();
    state_->setScrollRestorePending(false);
  }
}

void WordViewerScreen::buildThrough(qint64 position) {
  if (!columnLayout_ || position < built_) return;
  buildMore(int(std::min<qint64>(position + 1 - built_, state_->segments().size())));
  // A viewport below it at once, for the range to hold the segment at the
  // top; the rest of a batch in slices.
  buildAhead(columnContentHeight() + scroll_->viewport()->height(), built_ + kBuildBatch);
  settleColumn();
}

void WordViewerScreen::holdOffset(int offset) {
  // A new column reports its full height only once laid out: until its
  // range reaches the offset, the offset is held rather than clamped.
  heldOffset_.reset();
  QScrollBar* bar = scroll_->verticalScrollBar();
  bar->setValue(offset);
  if (bar->value() < offset) heldOffset_ = offset;
}

void WordViewerScreen::onRangeChanged() {
  if (!heldOffset_) return;
  QScrollBar* bar = scroll_->verticalScrollBar();
  const int offset = *heldOffset_;
  if (bar->maximum() >= offset) heldOffset_.reset();
  bar->setValue(std::min(offset, bar->maximum()));
}

bool WordViewerScreen::scrollAttached() const {
  // A page in the making, hidden or covered, is not there yet.
  return !state_->isBookPageTurnMode() && column_ && !preparing_ && !content_->isHidden() && !page_->isHidden();
}

void WordViewerScreen::jumpTo(double offset) {
  heldOffset_.reset();
  scroll_->verticalScrollBar()->setValue(int(std::lround(offset)));
}

// ---- scroll mode ----------------------------------------------------------------

void WordViewerScreen::restoreBookScrollPosition(std::optional<double> previousMax, int retries) {
  if (!state_->mounted() || state_->isBookPageTurnMode()) return;
  spawn(restoreAfterFrame(previousMax, retries), QStringLiteral("reader: scroll restore"));
}

QCoro::Task<void> WordViewerScreen::restoreAfterFrame(std::optional<double> previousMax, int retries) {
  const QPointer<WordViewerScreen> self(this);
  const bool framed = co_await FrameClock::endOfFrame(this);
  if (!framed || !self) co_return;
  WordViewerScreenState& state = *state_;
  if (!state.mounted() || state.isBookPageTurnMode()) co_return;
  if (!scrollAttached()) {
    retryRestore(std::nullopt, retries);
    co_return;
  }
  // The saved offset needs the views above it.
  const double saved = state.savedScrollOffset();
  restoring_ = true;
  for (int guard = 0; guard < 1000 && built_ < state.segments().size(); ++guard) {
    settleColumn();
    if (column_->height() >= saved + scroll_->viewport()->height()) break;
    buildMore(kBuildBatch);
  }
  settleColumn();
  restoring_ = false;
  const double max = scroll_->verticalScrollBar()->maximum();
  if (saved > 0 && max <= 0) {
    retryRestore(std::nullopt, retries);
    co_return;
  }
  const double target = std::clamp(saved, 0.0, max);
  jumpTo(target);
  if (retries > 0 && target < saved && (!previousMax || *previousMax != max)) {
    retryRestore(max, retries);
    co_return;
  }
  state.setSavedScrollOffset(target);
  state.setScrollRestorePending(false);
  state.captureScrollPosition();
}

void WordViewerScreen::retryRestore(std::optional<double> previousMax, int retries) {
  // Without retries left the restore ends; saving stays off until the next
  // load.
  if (retries <= 0) return;
  const QPointer<WordViewerScreen> self(this);
  state_->scrollRestoreTimer().start(kRestoreRetryMs, [self, previousMax, retries] {
    if (self) self->restoreBookScrollPosition(previousMax, retries - 1);
  });
}

void WordViewerScreen::onScrollValue() {
  QScrollBar* bar = scroll_->verticalScrollBar();
  // More views as the end of the built ones comes near: those in sight at
  // once, a batch more on the next turns.
  const int viewport = scroll_->viewport()->height();
  // A page in the making is built by its slices: a range that changes
  // under it (the new column measured) makes no views at once.
  if (!preparing_ && built_ < state_->segments().size() && bar->value() + kAheadViewports * viewport >= bar->maximum())
    buildAhead(bar->value() + 3 * viewport);
  if (!restoring_) onScroll();
}

void WordViewerScreen::onScroll() {
  WordViewerScreenState& state = *state_;
  if (!state.readingPositionLoaded() || state.scrollRestorePending() || state.editor().exportRunning()) return;
  state.captureScrollPosition();
  // Not restarted while it runs: a long scroll saves every 400 ms.
  if (state.scrollSaveTimer().isActive()) return;
  const std::weak_ptr<WordViewerScreenState> weak = state_;
  state.scrollSaveTimer().start(kScrollSaveIntervalMs, [weak] {
    if (const auto state = weak.lock(); state && state->mounted())
      spawn(state->saveReadingProgress(), QStringLiteral("reader: scroll save"));
  });
}

int WordViewerScreen::estimateScrollReadPage() const {
  const bool remaking = isRemakingPage();
  if (!remaking && !scrollAttached()) return 0;
  const double viewport = scroll_->viewport()->height();
  if (viewport <= 0) return 0;
  const QScrollBar* bar = scroll_->verticalScrollBar();
  const double offset = remaking ? std::max(0.0, double(preparedPlace_.offset))
                                 : std::clamp(double(heldOffset_.value_or(bar->value())), 0.0, double(bar->maximum()));
  return std::max(1, int(std::floor((offset + viewport) / viewport)));
}

// ---- modes ------------------------------------------------------------------

void WordViewerScreen::toggleBookPageTurnMode() {
  WordViewerScreenState& state = *state_;
  const bool toBook = !state.isBookPageTurnMode();
  // A page being made again still stands where the last one was.
  const int page = toBook ? estimateScrollReadPage() : 0;
  abandonPreparing();
  // The position of the mode being left.
  spawn(state.saveReadingProgress(true), QStringLiteral("reader: mode switch"));
  state.scrollSaveTimer().cancel();
  state.setBookPageTurnMode(toBook);
  state.pagination().modeSwitched(toBook, page);
  if (!toBook && state.pagination().pageCount() > 0) {
    std::vector<double> tails = estimatedTails();
    const double fraction = state.pagination().currentPageFraction();
    if (shareIsDeep(fraction, tails)) {
      preparedShare_ = fraction;
      preparedTails_ = std::move(tails);
    }
  }
  rebuildNow();
  if (toBook)
    spawn(saveAfterFrame(), QStringLiteral("reader: book mode save"));
  else
    syncScrollFromBookPageApproximate();
}

QCoro::Task<void> WordViewerScreen::saveAfterFrame() {
  const QPointer<WordViewerScreen> self(this);
  const bool framed = co_await FrameClock::endOfFrame(this);
  if (!framed || !self || !state_->mounted()) co_return;
  co_await state_->saveReadingProgress(true);
}

void WordViewerScreen::syncScrollFromBookPageApproximate() {
  state_->setScrollRestorePending(true);
  spawn(syncAfterFrame(), QStringLiteral("reader: scroll from page"));
}

QCoro::Task<void> WordViewerScreen::syncAfterFrame() {
  const QPointer<WordViewerScreen> self(this);
  const bool framed = co_await FrameClock::endOfFrame(this);
  if (!framed || !self) co_return;
  WordViewerScreenState& state = *state_;
  // A page made in slices at the share is placed when made; the offset is
  // set exactly from here on.
  while (preparedShare_ && preparing_) {
    if (!co_await FrameClock::endOfFrame(this) || !self) co_return;
  }
  if (!state.mounted() || !scrollAttached() || state.pagination().pageCount() == 0) co_return;
  // The share of the book is taken of the whole list's length as the lazy
  // list reports it (the segments not built yet at their estimated heights),
  // and only the views down to that offset are built: a long book is not
  // made view by view at once.
  std::vector<double> tails = estimatedTails();
  buildToShare(state.pagination().currentPageFraction(), tails);
  double max = lazyMaxExtent(tails);
  for (int frame = 0; frame < kRestoreRetries; ++frame) {
    const bool drawn = co_await FrameClock::endOfFrame(this);
    if (!drawn || !self) co_return;
    if (!state_->mounted() || !scrollAttached()) co_return;
    if (tails.size() != std::size_t(state_->segments().size()) + 1) tails = estimatedTails();
    settleColumn();
    const double now = lazyMaxExtent(tails);
    if (now == max) break;
    max = now;
  }
  const double fraction = state.pagination().currentPageFraction();
  const double target = std::clamp(fraction * max, 0.0, std::max(0.0, max));
  // The views laid out may have moved the target below the built ones.
  if (built_ < state_->segments().size()) buildToShare(fraction, tails);
  state.setSavedScrollOffset(std::min(target, double(scroll_->verticalScrollBar()->maximum())));
  jumpTo(state.savedScrollOffset());
  state.setScrollRestorePending(false);
  state.captureScrollPosition();
  co_await state.saveReadingProgress(true);
}

// ---- going to a segment --------------------------------------------------------

void WordViewerScreen::goToSegment(qint64 position) {
  if (state_->isBookPageTurnMode())
    navigateToBookSegment(position);
  else
    scrollToSegmentPosition(position);
}

int WordViewerScreen::scrollDurationMs(double distance) {
  const double half = std::abs(distance) / 2;
  return int(std::clamp(std::isfinite(half) ? half : 800.0, 300.0, 800.0));
}

void WordViewerScreen::scrollToSegmentPosition(qint64 position) {
  if (!scrollAttached()) return;
  // The list must reach the segment for the range to hold it.
  const qint64 through = std::clamp<qint64>(position, 0, state_->segments().size());
  const QPointer<WordViewerScreen> self(this);
  if (!readyToJump(int(through) + 1, [self, position] {
        if (self) self->scrollToSegmentPosition(position);
      }))
    return;
  buildThrough(through);
  const QScrollBar* bar = scroll_->verticalScrollBar();
  const double viewport = scroll_->viewport()->height();
  const double estimate = state_->estimateScrollOffsetForPosition(position) - 0.2 * viewport;
  const double target = std::clamp(std::max(0.0, estimate), 0.0, double(bar->maximum()));
  const double current = bar->value();
  stopScrollAnimation();
  animationFrom_ = current;
  animationTo_ = target;
  animationMs_ = scrollDurationMs(target - current);
  animationCurve_ = QEasingCurve::OutCubic;
  animationStartMs_ = Clock::current().nowMs();
  animation_->start(kAnimationTickMs);
}

void WordViewerScreen::scrollToOffset(double offset) {
  if (!scrollAttached()) return;
  const SettingsController* settings = state_->settingsController();
  const double fontSize = settings ? settings->fontSize() : SettingsController::kDefaultFontSize;
  const double lineHeight = settings ? settings->lineHeight() : SettingsController::kDefaultLineHeight;
  // The list must be built far enough for its range to reach the offset.
  const qint64 through = WordViewerPanels::positionAtScrollOffset(state_->segments(), offset, fontSize, lineHeight);
  const QPointer<WordViewerScreen> self(this);
  if (!readyToJump(int(std::min<qint64>(through, state_->segments().size())) + 1, [self, offset] {
        if (self) self->scrollToOffset(offset);
      }))
    return;
  buildThrough(through);
  const QScrollBar* bar = scroll_->verticalScrollBar();
  stopScrollAnimation();
  animationFrom_ = bar->value();
  animationTo_ = std::clamp(offset, 0.0, double(bar->maximum()));
  animationMs_ = kOffsetJumpMs;
  animationCurve_ = QEasingCurve::InOutCubic;
  animationStartMs_ = Clock::current().nowMs();
  animation_->start(kAnimationTickMs);
}

std::optional<double> WordViewerScreen::scrollAnimationTarget() const {
  if (!animation_->isActive()) return std::nullopt;
  return animationTo_;
}

void WordViewerScreen::stopScrollAnimation() {
  if (animation_) animation_->stop();
}

void WordViewerScreen::navigateToBookSegment(qint64 position) {
  BookPagination& pagination = state_->pagination();
  if (pagination.pageCount() == 0) return;
  // A position no page holds keeps the current page.
  if (!pagination.navigateToSegment(position)) pagination.setCurrentPageIndex(pagination.clampedPageIndex());
  if (!state_->mounted()) return;
  if (bookView_) bookView_->refresh();
  spawn(state_->saveReadingProgress(), QStringLiteral("reader: page of a segment"));
}

// ---- taps and pointers ------------------------------------------------------------

void WordViewerScreen::handleContentTap() {
  if (panels_) panels_->handleTextTap();
  if (state_->editor().registerTapForMediaDialog()) return;
  // The bar follows at once (chromeChanged), without a rebuild of the page.
  state_->toggleControls();
}

void WordViewerScreen::handlePointerDown(int pointer, QPointF position) {
  WordViewerScreenState& state = *state_;
  state.pointers().active.insert(pointer);
  state.pointers().downPositions.insert(pointer, position);
  state.pointers().downTimes.insert(pointer, Clock::current().nowMs());
  if (state.canEdit() && !state.pointers().multiPointerGestureActive && state.pointers().active.size() > 2) {
    state.pointers().multiPointerGestureActive = true;
    state.editor().resetMediaTaps();
    state.editor().openMediaInsertDialog();
  }
}

void WordViewerScreen::handlePointerUp(int pointer, QPointF position) {
  WordViewerScreenState& state = *state_;
  const bool only = state.pointers().active.size() == 1 && state.pointers().active.contains(pointer);
  const std::optional<qint64> downAt = state.pointers().downTimes.contains(pointer)
                                           ? std::optional(state.pointers().downTimes.value(pointer))
                                           : std::nullopt;
  const std::optional<QPointF> downPos = state.pointers().downPositions.contains(pointer)
                                             ? std::optional(state.pointers().downPositions.value(pointer))
                                             : std::nullopt;
  handlePointerCancel(pointer);
  if (only && downAt && downPos &&
      shouldTriggerSwipeBack(position - *downPos, *downPos, Clock::current().nowMs() - *downAt))
    spawnExit();
}

void WordViewerScreen::handlePointerCancel(int pointer) {
  WordViewerScreenState& state = *state_;
  state.pointers().active.remove(pointer);
  state.pointers().downPositions.remove(pointer);
  state.pointers().downTimes.remove(pointer);
  if (state.pointers().active.isEmpty()) state.pointers().multiPointerGestureActive = false;
}

bool WordViewerScreen::shouldTriggerSwipeBack(QPointF movement, QPointF start, qint64 durationMs) const {
  if (!state_->mounted() || state_->isBookPageTurnMode()) return false;
  if (!AppNavigator::canPop(this)) return false;
  if (durationMs > kSwipeMaxMs) return false;
  if (std::abs(movement.y()) > kSwipeMaxVertical) return false;
  if (std::abs(movement.x()) <= std::abs(movement.y())) return false;
  const bool tote = settings_ && settings_->useToteScript();
  if (!tote) return start.x() >= width() - kSwipeEdge && movement.x() <= -kSwipeDistance;
  return start.x() <= kSwipeEdge && movement.x() >= kSwipeDistance;
}

bool WordViewerScreen::isInside(QObject* watched, const QWidget* area) const {
  const auto* widget = qobject_cast<const QWidget*>(watched);
  return widget && area && (widget == area || area->isAncestorOf(widget));
}

void WordViewerScreen::trackPointerEvent(QEvent* event) {
  switch (event->type()) {
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
    case QEvent::TouchCancel: {
      const auto* touch = static_cast<QTouchEvent*>(event);
      for (const QEventPoint& point : touch->points()) {
        const QPointF at = mapFromGlobal(point.globalPosition());
        if (event->type() == QEvent::TouchCancel)
          handlePointerCancel(point.id());
        else if (point.state() == QEventPoint::Pressed)
          handlePointerDown(point.id(), at);
        else if (point.state() == QEventPoint::Released)
          handlePointerUp(point.id(), at);
      }
      break;
    }
    default: break;
  }
}

bool WordViewerScreen::eventFilter(QObject* watched, QEvent* event) {
  if (watched == overlay_) {
    if (event->type() == QEvent::ChildAdded || event->type() == QEvent::ChildRemoved)
      QMetaObject::invokeMethod(
          this, [this] { syncOverlay(); }, Qt::QueuedConnection);
    return false;
  }
  switch (event->type()) {
    case QEvent::KeyPress: {
      // Seen before the focused view, so that the page's own scroll area
      // does not take the reading keys.
      if (!isInside(watched, this)) break;
      const auto* key = static_cast<QKeyEvent*>(event);
      if (key->key() == Qt::Key_Escape && key->modifiers() == Qt::NoModifier) {
        closeTopmostOrLeave();
        return true;
      }
      if (handleReadingKey(watched, *key)) return true;
      break;
    }
    case QEvent::MouseButtonPress: {
      const auto* mouse = static_cast<QMouseEvent*>(event);
      if (!isInside(watched, this)) break;
      if (mouse->button() == Qt::BackButton) {
        AppNavigator::back(this);
        return true;
      }
      if (mouse->button() != Qt::LeftButton || !isInside(watched, content_)) break;
      const QPointF at = mapFromGlobal(mouse->globalPosition());
      // The same press reaches the parents of a view that ignores it: the
      // pointer is recorded again, unchanged.
      handlePointerDown(kMousePointer, at);
      // Scroll mode's content tap; book mode's page view reports its own,
      // and the list's bar and buttons keep theirs.
      if (!state_->isBookPageTurnMode() && !qobject_cast<QScrollBar*>(watched) &&
          !qobject_cast<QAbstractButton*>(watched)) {
        tapDown_ = at;
        tapDownMs_ = Clock::current().nowMs();
      } else {
        tapDown_.reset();
      }
      break;
    }
    case QEvent::MouseButtonRelease: {
      const auto* mouse = static_cast<QMouseEvent*>(event);
      if (mouse->button() != Qt::LeftButton || !isInside(watched, this)) break;
      const QPointF at = mapFromGlobal(mouse->globalPosition());
      const std::optional<QPointF> down = std::exchange(tapDown_, std::nullopt);
      const bool tap = down && QLineF(*down, at).length() <= kTapSlop &&
                       Clock::current().nowMs() - tapDownMs_ <= kTapMaxMs && !state_->isBookPageTurnMode();
      handlePointerUp(kMousePointer, at);
      if (tap) {
        const QPointer<WordViewerScreen> self(this);
        // After the views below have handled the release.
        QMetaObject::invokeMethod(
            this,
            [self] {
              if (self) self->handleContentTap();
            },
            Qt::QueuedConnection);
      }
      break;
    }
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
    case QEvent::TouchCancel:
      if (isInside(watched, content_)) trackPointerEvent(event);
      break;
    default: break;
  }
  return false;
}

// ---- leaving ----------------------------------------------------------------

void WordViewerScreen::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Escape) {
    closeTopmostOrLeave();
    event->accept();
    return;
  }
  if (handleReadingKey(this, *event)) {
    event->accept();
    return;
  }
  QWidget::keyPressEvent(event);
}

void WordViewerScreen::closeTopmostOrLeave() {
  if (QWidget* sheet = segmentViews_->actionSheet(); sheet && sheet->isVisible()) {
    sheet->close();
    setFocus(Qt::OtherFocusReason);
    return;
  }
  if (panels_ && panels_->closeTopPanel()) {
    setFocus(Qt::OtherFocusReason);
    return;
  }
  AppNavigator::back(this);
}

bool WordViewerScreen::handleReadingKey(QObject* target, const QKeyEvent& event) {
  if (state_->isLoading() || !state_->contentLoaded()) return false;
  // Fields keep their keys, also those they leave to their parents, and a
  // button reached by Tab its Space.
  const auto typing = [](const QObject* object) {
    return qobject_cast<const QLineEdit*>(object) || qobject_cast<const QPlainTextEdit*>(object) ||
           qobject_cast<const QTextEdit*>(object) || qobject_cast<const QAbstractSpinBox*>(object) ||
           qobject_cast<const QComboBox*>(object);
  };
  if (typing(target) || typing(window()->focusWidget())) return false;
  if (qobject_cast<QAbstractButton*>(target) && event.key() == Qt::Key_Space) return false;
  // Keys inside an open panel or the action sheet stay there.
  if (isInside(target, overlay_) || isInside(target, segmentViews_->actionSheet())) return false;
  const bool tote = settings_ && settings_->useToteScript();
  const ReaderKeyAction action = readerKeyAction(event.key(), event.modifiers(), tote);
  if (action == ReaderKeyAction::None) return false;
  if (!state_->isBookPageTurnMode()) {
    if (!scrollAttached()) return false;
    scrollByKey(int(action));
    return true;
  }
  if (!bookView_ || !bookView_->turnView()) return false;
  BookPagination& pagination = state_->pagination();
  switch (action) {
    case ReaderKeyAction::Forward:
    case ReaderKeyAction::Back: bookView_->turnView()->turn(action == ReaderKeyAction::Forward); return true;
    case ReaderKeyAction::First:
    case ReaderKeyAction::Last: {
      if (pagination.pageCount() == 0) return true;
      const qint64 page = action == ReaderKeyAction::First ? 0 : pagination.pageCount() - 1;
      if (page == pagination.clampedPageIndex()) return true;
      pagination.setCurrentPageIndex(page);
      bookView_->refresh();
      spawn(state_->saveReadingProgress(), QStringLiteral("reader: page by key"));
      return true;
    }
    default: return false;
  }
}

void WordViewerScreen::scrollByKey(int key) {
  const auto action = ReaderKeyAction(key);
  // A key moves from where the page is: a jump still waiting is dropped.
  dropWaitingJump();
  QScrollBar* bar = scroll_->verticalScrollBar();
  stopScrollAnimation();
  const int viewport = scroll_->viewport()->height();
  // A page keeps a line of the one before in sight.
  const int page = std::max(1, viewport - 48);
  const int line = 48;
  int target = bar->value();
  switch (action) {
    case ReaderKeyAction::Forward: target += page; break;
    case ReaderKeyAction::Back: target -= page; break;
    case ReaderKeyAction::LineForward: target += line; break;
    case ReaderKeyAction::LineBack: target -= line; break;
    case ReaderKeyAction::First: target = 0; break;
    case ReaderKeyAction::Last: {
      const QPointer<WordViewerScreen> self(this);
      if (!readyToJump(int(state_->segments().size()), [self, key] {
            if (self) self->scrollByKey(key);
          }))
        return;
      buildMore(int(state_->segments().size()));
      settleColumn();
      target = bar->maximum();
      break;
    }
    case ReaderKeyAction::None: return;
  }
  // The views below are made before the bar is asked to reach them, and
  // more on the next turns well before the end comes in sight.
  if (target + kAheadViewports * viewport >= bar->maximum() && built_ < state_->segments().size()) {
    const int before = built_;
    buildAhead(target + 3 * viewport);
    // The range follows what was made now; the slices keep it after.
    if (built_ != before) settleColumn();
  }
  jumpTo(std::clamp(target, 0, bar->maximum()));
}

void WordViewerScreen::spawnExit() {
  spawn(handleExitRequest(), QStringLiteral("reader: exit"));
}

bool WordViewerScreen::shouldBlockBackPop() const {
  const WordViewerScreenState& state = *state_;
  if (!state.canEdit()) return false;
  const WordViewerEditor& editor = state.editor();
  return editor.flags().submitRunning || editor.flags().pendingChanges || editor.hasUnsavedEditingDraft();
}

QCoro::Task<void> WordViewerScreen::handleExitRequest() {
  const auto state = state_;
  const QPointer<WordViewerScreen> self(this);
  if (!state->mounted()) co_return;
  if (state->canEdit()) {
    if (state->editor().flags().submitRunning) {
      state->postSubmitStillRunning();
      co_return;
    }
    if (state->editor().flags().pendingChanges || state->editor().hasUnsavedEditingDraft()) {
      const WordExitAction action = co_await WordViewerSegmentViews::showExitSaveDialog(this, settings_);
      if (!self || !state->mounted() || action == WordExitAction::Cancel) co_return;
      if (action == WordExitAction::Save) {
        if (state->editor().hasUnsavedEditingDraft()) {
          co_await state->editor().saveEditingSegment();
          if (!self || !state->mounted() || state->editor().hasUnsavedEditingDraft()) co_return;
        }
        if (state->editor().flags().pendingChanges) {
          co_await state->editor().submitChanges();
          if (!self || !state->mounted() || state->editor().flags().pendingChanges ||
              state->editor().flags().submitRunning)
            co_return;
        }
      }
    }
  }
  co_await popWordViewer();
}

QCoro::Task<void> WordViewerScreen::popWordViewer() {
  const auto state = state_;
  const QPointer<WordViewerScreen> self(this);
  if (!state->mounted()) co_return;
  abandonPreparing();
  state->setExitInProgress(true);
  co_await state->saveReadingProgress(true);
  if (!self || !state->mounted()) co_return;
  if (!AppNavigator::pop(this)) {
    state->setExitInProgress(false);
    close();
  }
}

// ---- layout and painting ------------------------------------------------------------

void WordViewerScreen::layoutChildren() {
  const QRect all = rect();
  spinner_->setGeometry(all);
  content_->setGeometry(all);
  cover_->setGeometry(all);
  // In book mode the page may still be there, under the book view, while
  // the scroll column's views go.
  const bool pageShown = !page_->isHidden() && !state_->isBookPageTurnMode();
  if (pageShown) {
    page_->setGeometry(content_->rect());
    const QRect list = page_->pageRect().toAlignedRect();
    if (scroll_->geometry() != list) {
      scroll_->setGeometry(list);
      QPainterPath corners;
      corners.addRoundedRect(QRectF(QPointF(), QSizeF(list.size())), 6, 6);
      scroll_->setMask(QRegion(corners.toFillPolygon().toPolygon()));
    }
    state_->setContentWidth(std::max(200, scroll_->viewport()->width() - 80));
  }
  if (bookView_) bookView_->setGeometry(content_->rect());
  // The message stands on the page, whose paper is its ground.
  failureBox_->setGeometry(pageShown ? page_->pageRect().toAlignedRect().intersected(all) : all);
  failureBox_->raise();
  const int barHeight = std::max(topBar_->sizeHint().height(), 48);
  topBar_->setGeometry(0, 0, width(), barHeight);
  overlay_->setGeometry(all);
  // The editing side's bars, 16 from the sides and the bottom; the submit
  // button rises above the bulk-delete bar.
  int bottom = height() - 16;
  if (bulkBar_) {
    const int h = bulkBar_->sizeHint().height();
    bulkBar_->setGeometry(16, bottom - h, width() - 32, h);
  }
  if (submitButton_) {
    const int h = submitButton_->sizeHint().height();
    const int lift = bulkBar_ ? 72 : 0;
    submitButton_->setGeometry(16, bottom - lift - h, width() - 32, h);
  }
  topBar_->raise();
  overlay_->raise();
  if (bulkBar_) bulkBar_->raise();
  if (submitButton_) submitButton_->raise();
}

void WordViewerScreen::syncOverlay() {
  QRegion region;
  for (QWidget* child : overlay_->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly))
    if (!child->isHidden()) region += child->geometry();
  if (region.isEmpty()) {
    overlay_->hide();
    return;
  }
  overlay_->setMask(region);
  overlay_->show();
  overlay_->raise();
}

void WordViewerScreen::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  layoutChildren();
  if (panels_) panels_->layoutPanels();
  syncOverlay();
  if (column_) settleColumn();
}

void WordViewerScreen::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  paintShell(painter, size(), colors());
}

}  // namespace maralen
