/*
 * Builds the article page and keeps it in step with its ArticleReaderScreenState: the state holds
 * the data and takes the decisions, while the widgets here show them and send clicks, scroll
 * positions and pointer events back. State signals mark either the whole page or just the related
 * list as stale, and one queued rebuild answers all the signals of a turn. In the other direction
 * the state reaches the widgets through hooks that hold weak pointers. A page rebuild replaces
 * scroll_, segmentsView_ and their neighbours, so code that awaits has to read them again
 * afterwards.
 */
#include "screens/articles/article_reader_screen.h"

#include "controllers/settings_controller.h"
#include "services/recommendation_service.h"
#include "theme/app_theme.h"
#include "theme/article_colors.h"
#include "theme/button_kind.h"
#include "utils/async.h"
#include "widgets/app_navigator.h"
#include "widgets/articles/article_action_bar.h"
#include "widgets/articles/article_editable_segments_view.h"
#include "widgets/articles/article_page_parts.h"
#include "widgets/articles/article_reader_dialogs.h"
#include "widgets/discovery_script_toggle.h"
#include "widgets/frame_clock.h"
#include "widgets/gradient_widgets.h"
#include "widgets/routes.h"
#include "widgets/segments/article_segments_view.h"
#include "widgets/spinner.h"
#include "widgets/tote_text.h"
#include "widgets/tote_text_transformer.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QPointingDevice>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QToolButton>
#include <QTouchEvent>
#include <QVBoxLayout>

#include <algorithm>

namespace maralen {
namespace {

// Works on its own copy, so the theme's shared style is left as it was; without a size the style's
// own size stays.
TextStyle styled(TextStyle style, const QColor& color, std::optional<double> size = std::nullopt) {
  style.color = color.rgba();
  if (size) style.fontSize = size;
  return style;
}

// A flat button drawing one icon, with its tooltip in the chosen script.
// While busy it shows a small turning ring in the icon's place.
class GlyphButton final : public QToolButton {
 public:
  GlyphButton(char16_t glyph, const QString& tip, QWidget* parent) : QToolButton(parent), glyph_(glyph) {
    setToolTip(ToteTextTransformer::transform(tip));
    setAutoRaise(true);
    setCursor(Qt::PointingHandCursor);
    setFixedSize(40, 40);
  }

  // The ring is made at the first busy call and reused after that. It takes its name from the
  // button at that moment, so the button has to be named before it is first set busy. In the 40 x
  // 40 button a ring of 20 x 20 would sit at (10, 10).
  void setBusy(bool busy) {
    if (busy && !ring_) {
      ring_ = new Spinner(Spinner::smallLook(), this);
      ring_->setObjectName(objectName() + QStringLiteral("Ring"));
      const QSize side = ring_->sizeHint();
      ring_->setGeometry(QRect(QPoint((width() - side.width()) / 2, (height() - side.height()) / 2), side));
    }
    if (ring_) ring_->setRunning(busy);
    update();
  }
  // Asks for the ring's visibility relative to the button, so a hidden button or window does not
  // by itself turn the answer to false.
  bool isBusy() const { return ring_ && ring_->isVisibleTo(this); }

 protected:
  // Draws the whole button without calling the base class, so an icon, text or style set on the
  // QToolButton would not appear.
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const AppTheme& theme = AppTheme::current();
    if (underMouse() && isEnabled()) {
      painter.setPen(Qt::NoPen);
      painter.setBrush(theme.surfaces.pressedVeil);
      painter.drawEllipse(QRectF(rect()).adjusted(2, 2, -2, -2));
    }
    // The hover veil is already drawn by now; just the glyph gives way to the ring, which is a
    // child widget and paints itself.
    if (isBusy()) return;
    article_glyphs::paint(painter, glyph_, rect(), 24, isEnabled() ? theme.inks.ink : theme.inks.disabled);
  }

 private:
  char16_t glyph_;
  Spinner* ring_ = nullptr;
};

// One glyph as a button's icon, `size` logical pixels square.
QIcon glyphIcon(char16_t glyph, const QColor& color, int size) {
  QIcon out;
  // One pixmap for each screen density: at size 20 they measure 20 x 20 and 40 x 40 device pixels.
  // Both are painted in the same 20 x 20 logical square, because the ratio is set before the
  // painter opens.
  for (const qreal ratio : {1.0, 2.0}) {
    QPixmap pixmap(QSize(size, size) * ratio);
    pixmap.setDevicePixelRatio(ratio);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    article_glyphs::paint(painter, glyph, QRectF(0, 0, size, size), size, color);
    // Painting has to be finished before the icon takes its share of the pixmap's data.
    painter.end();
    out.addPixmap(pixmap);
  }
  return out;
}

// Takes over the parts: each becomes a child of the holder, so deleting the holder deletes them
// too. The equal stretches above and below keep the group in the middle of the height.
QWidget* centred(QWidget* parent, const QList<QWidget*>& parts) {
  auto* holder = new QWidget(parent);
  auto* column = new QVBoxLayout(holder);
  column->setContentsMargins(24, 24, 24, 24);
  column->setSpacing(12);
  column->addStretch(1);
  for (QWidget* part : parts) {
    part->setParent(holder);
    column->addWidget(part, 0, Qt::AlignHCenter);
  }
  column->addStretch(1);
  return holder;
}

}  // namespace

ArticleReaderScreen::ArticleReaderScreen(std::optional<ArticleModel> article, std::optional<QString> articleId,
                                         SettingsController* settings, QWidget* parent)
    : QWidget(parent),
      state_(new ArticleReaderScreenState(std::move(article), std::move(articleId), this)),
      settings_(settings ? settings : SettingsController::existing()) {
  // settings_ can still be null when no controller was passed and none exists, so the code below
  // checks it before use. The hooks are handed to the state before the first page is built, since
  // the end of that build already reports to the state.
  setObjectName(QStringLiteral("ArticleReaderScreen"));
  setLayoutDirection(toteOn() ? Qt::RightToLeft : Qt::LeftToRight);
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);

  auto* bar = new QWidget(this);
  bar->setObjectName(QStringLiteral("ArticleReaderBar"));
  auto* row = new QHBoxLayout(bar);
  row->setContentsMargins(8, 6, 8, 6);
  row->setSpacing(8);
  // Back points to the side where the row starts: in a right-to-left layout that is the right
  // edge, hence the other arrow.
  auto* back = new GlyphButton(toteOn() ? article_glyphs::kArrowForward : article_glyphs::kArrowBack,
                               QStringLiteral("Артқа"), bar);
  back->setObjectName(QStringLiteral("ArticleReaderBack"));
  // The system back: the pop guard asks the state first.
  connect(back, &QToolButton::clicked, this, [this] { AppNavigator::back(this); });
  row->addWidget(back);
  auto* accent = new QWidget(bar);
  accent->setFixedSize(4, 22);
  accent->setStyleSheet(
      QStringLiteral("background: %1; border-radius: 2px;").arg(QColor::fromRgba(article_colors::kAccentBar).name()));
  row->addWidget(accent);
  const AppTheme& theme = AppTheme::current();
  title_ = new ToteText(QString(), bar);
  title_->setObjectName(QStringLiteral("ArticleReaderTitle"));
  title_->setTextStyle(styled(theme.textTheme.titleMedium, theme.inks.ink));
  title_->setMaxLines(1);
  title_->setOverflow(TextOverflow::Ellipsis);
  row->addWidget(title_, 1);
  // An editor's save comes first among the actions.
  auto* barSave = new GlyphButton(article_glyphs::kUpload, QStringLiteral("Өзгерістерді сақтау"), bar);
  barSave->setObjectName(QStringLiteral("ArticleReaderBarSave"));
  connect(barSave, &QToolButton::clicked, this,
          [this] { spawn(state_->saveArticleChanges(), QStringLiteral("article reader: save")); });
  // Stays hidden until updateEditingControls() finds that the state allows editing.
  barSave->hide();
  barSave_ = barSave;
  row->addWidget(barSave);
  auto* toggle = new DiscoveryScriptToggle(settings_, bar);
  toggle->setObjectName(QStringLiteral("ArticleReaderScriptToggle"));
  row->addWidget(toggle);
  auto* settingsButton = new GlyphButton(article_glyphs::kSettings, QStringLiteral("Теңшеулер"), bar);
  settingsButton->setObjectName(QStringLiteral("ArticleReaderSettings"));
  connect(settingsButton, &QToolButton::clicked, this, [this] {
    if (settings_) settings_->showSettingsDialog(this);
  });
  row->addWidget(settingsButton);
  column->addWidget(bar);

  auto* body = new QWidget(this);
  bodyWidget_ = body;
  body_ = new QVBoxLayout(body);
  body_->setContentsMargins(0, 0, 0, 0);
  column->addWidget(body, 1);
  // The bar is a child of the body but not part of its layout, so it floats over the scrolling
  // page and has to be placed by hand whenever the body or the bar's contents change.
  actionBar_ = new ArticleActionBar(body);
  actionBar_->hide();
  body->installEventFilter(this);
  // The page body takes touches, so that three fingers reach the tracker.
  body->setAttribute(Qt::WA_AcceptTouchEvents);
  connect(actionBar_, &ArticleActionBar::likeClicked, this,
          [this] { spawn(state_->toggleArticleLike(), QStringLiteral("article reader: like")); });
  connect(actionBar_, &ArticleActionBar::saveClicked, this,
          [this] { spawn(state_->toggleArticleSaved(), QStringLiteral("article reader: save flag")); });
  connect(actionBar_, &ArticleActionBar::shareClicked, this, &ArticleReaderScreen::showShareMenu);
  // Touch and mouse both feed the state's pointer tracking.
  qApp->installEventFilter(this);
  installHooks();

  connect(state_, &ArticleReaderScreenState::changed, this, [this] { scheduleRebuild(true); });
  connect(state_, &ArticleReaderScreenState::relatedChanged, this, [this] { scheduleRebuild(false); });
  // Answered directly: the bar can be refreshed without a new page, and a rebuild would replace
  // the column being scrolled.
  connect(state_, &ArticleReaderScreenState::actionsChanged, this, &ArticleReaderScreen::updateActionBar);
  connect(state_, &ArticleReaderScreenState::editingChanged, this, [this] {
    // The controls change within the signal itself, so a save button is disabled as soon as the
    // state reports a running save; the page follows on the next turn.
    updateEditingControls();
    scheduleRebuild(true);
  });
  connect(state_, &ScreenState::noticePosted, this, [this](const ScreenNotice& notice) { showNotice(this, notice); });
  if (settings_) {
    // Colours, font sizes and transformed texts are fixed into the widgets as they are built, so a
    // change of look needs a new page. The gradient is read from the settings on each paint, and
    // update() is enough for it.
    const auto follow = [this] {
      setLayoutDirection(toteOn() ? Qt::RightToLeft : Qt::LeftToRight);
      scheduleRebuild(true);
      update();
    };
    connect(settings_, &SettingsController::scriptChanged, this, follow);
    connect(settings_, &SettingsController::readingLookChanged, this, follow);
    connect(settings_, &SettingsController::themeChanged, this, follow);
  }
  // rebuildNow() does nothing unless a flag is raised. Raising it here and calling directly gives
  // the screen its first page before the constructor returns, with no wait for the event loop.
  pagePending_ = true;
  rebuildNow();
}

ArticleReaderScreen::~ArticleReaderScreen() {
  // The application-wide filter comes off before the screen's members go, and the state is
  // disposed of while the screen's widgets still exist.
  qApp->removeEventFilter(this);
  state_->dispose();
}

// The hooks capture a weak pointer and not `this`, because the state may call or resume one after
// the screen has gone. They then give a neutral answer: no metrics, an empty image, width 0, ratio
// 1, a cancelled exit or a refused delete.
void ArticleReaderScreen::installHooks() {
  QPointer<ArticleReaderScreen> self(this);
  ArticleReaderViewHooks hooks;
  hooks.scrollMetrics = [self]() -> std::optional<ArticleScrollMetrics> {
    // Loading and error pages have no scroll area; nullopt tells that apart from a page scrolled
    // to 0.
    if (!self || !self->scroll_ || !self->scroll_->widget()) return std::nullopt;
    const QScrollBar* bar = self->scroll_->verticalScrollBar();
    // Content 3000 pixels high in a viewport of 800, scrolled to its end, gives 2200, 0, 2200 and
    // 800.
    return ArticleScrollMetrics{double(bar->value()), double(bar->minimum()), double(bar->maximum()),
                                double(self->scroll_->viewport()->height())};
  };
  hooks.jumpTo = [self](double offset) {
    if (!self || !self->scroll_) return;
    // A capture walks the whole page: every segment at its own height.
    if (self->segmentsView_ && self->state_->isExporting()) self->segmentsView_->finishLayout();
    // The scroll bar clamps the value to its range, so an offset past the end lands on the last
    // position; 120.6 is rounded to 121.
    self->scroll_->verticalScrollBar()->setValue(int(std::lround(offset)));
  };
  hooks.extentSettled = [self]() -> QCoro::Task<void> { return waitForLaidOutPage(self); };
  hooks.afterNextFrame = [self](std::function<void()> then) {
    if (!self) return;
    // A hidden page draws no frame: the next turn of the loop will do.
    if (!self->isVisible()) {
      // With the screen as the timer's context, the callback is dropped if the screen is destroyed
      // first.
      QTimer::singleShot(0, self, std::move(then));
      return;
    }
    // This coroutine takes its data as parameters and captures nothing. Parameters are copied into
    // the coroutine's frame, whereas captures live in the lambda object, which is gone when this
    // hook returns and the wait is still running. The other local coroutines below that are
    // started with spawn() follow the same rule.
    const auto wait = [](QPointer<ArticleReaderScreen> self, std::function<void()> then) -> QCoro::Task<void> {
      const bool drawn = co_await FrameClock::endOfFrame(self);
      // The callback is dropped when the clock answers false or when the screen did not outlive
      // the wait.
      if (drawn && self) then();
    };
    spawn(wait(self, std::move(then)), QStringLiteral("article reader: frame"));
  };
  hooks.canPop = [self] { return self && AppNavigator::canPop(self); };
  hooks.pop = [self] {
    if (self) AppNavigator::pop(self);
  };
  hooks.screenWidth = [self] { return self ? double(self->width()) : 0.0; };
  hooks.askExitSave = [self]() -> QCoro::Task<PendingExitAction> {
    if (!self) co_return PendingExitAction::Cancel;
    co_return co_await article_reader_dialogs::showExitSaveDialog(self, self->settings_);
  };
  hooks.confirmDelete = [self]() -> QCoro::Task<bool> {
    if (!self) co_return false;
    co_return co_await article_reader_dialogs::confirmSegmentDelete(self, self->settings_);
  };
  hooks.mediaInsertDialog = [self]() -> QCoro::Task<std::optional<MediaInsertResult>> {
    if (!self) co_return std::nullopt;
    // The callback needs just the state, so it holds that weakly and not the screen. If the dialog
    // asks for a token after the state has gone, it gets none.
    QPointer<ArticleReaderScreenState> state = self->state_;
    // The callback is a named local, not a temporary of the awaited
    // expression: GCC 12 can destroy such a temporary twice, and this one
    // holds a weak pointer to the state, whose count then runs short.
    std::function<QCoro::Task<std::optional<QString>>()> uploadToken =
        [state]() -> QCoro::Task<std::optional<QString>> {
      if (!state) co_return std::nullopt;
      co_return co_await state->resolveUploadToken();
    };
    QCoro::Task<std::optional<MediaInsertResult>> asking =
        showMediaInsertDialog(self, std::move(uploadToken), {}, self->settings_);
    co_return co_await asking;
  };
  hooks.devicePixelRatio = [self] { return self ? self->devicePixelRatioF() : 1.0; };
  hooks.captureViewport = [self](double ratio) -> QImage {
    if (!self || !self->scroll_) return {};
    QWidget* boundary = self->scroll_->viewport();
    // The image is sized in device pixels: a viewport of 800 x 600 at ratio 2 gives 1600 x 1200.
    // Setting the ratio on the image then lets render() work in logical coordinates.
    QImage image(boundary->size() * ratio, QImage::Format_RGB32);
    // A ratio of 0 or a failed allocation leaves a null image, which cannot be painted on.
    if (image.isNull()) return {};
    image.setDevicePixelRatio(ratio);
    // The reading background lies under the content: draw it first.
    image.fill(QColor::fromRgba(self->settings_ ? self->settings_->backgroundColor() : 0xFFFFFFFF));
    // The default flags would also draw the viewport's window background, over the colour just
    // filled in.
    boundary->render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    return image;
  };
  hooks.endOfFrame = [self]() -> QCoro::Task<bool> {
    // A hidden screen draws no frame to wait for, and a page without a scroll area has no viewport
    // to watch. Both are answered at once, with true as long as the screen exists.
    if (!self || !self->scroll_ || !self->isVisible()) co_return bool(self);
    co_return co_await FrameClock::endOfFrame(self->scroll_->viewport());
  };
  state_->setViewHooks(std::move(hooks));
}

// Returns once the column now shown has all its heights, or when there is no column to wait for.
// The screen comes in as a weak pointer and is checked again after each wait, because it can be
// destroyed while the coroutine is suspended.
QCoro::Task<void> ArticleReaderScreen::waitForLaidOutPage(QPointer<ArticleReaderScreen> self) {
  // A page made and shown in one go is shown by the next turn of the loop.
  if (self && self->segmentsView_ && !self->isVisible()) co_await yieldToEventLoop();
  // A rebuild replaces the column: wait for the one shown. A page never
  // shown has no width to lay out at: its extent is what it is.
  while (self && self->segmentsView_ && !self->segmentsView_->isLaidOut() &&
         (self->isVisible() || self->segmentsView_->measuredWidth() > 0)) {
    // Fetched anew on each round, since after a wait segmentsView_ may point to another column
    // that has its own completion.
    const Completion<void> laidOut = self->segmentsView_->whenLaidOut();
    co_await laidOut;
  }
}

void ArticleReaderScreen::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // Each show tries again until setPopGuard() reports success; after that the guard is left alone.
  if (guardSet_) return;
  // The system back asks the state first; a refused back is an exit request.
  QPointer<ArticleReaderScreenState> state = state_;
  AppNavigator::PopGuard guard;
  guard.blocks = [state] { return state && state->shouldBlockBackPop(); };
  guard.refused = [state] {
    if (state)
      spawn(state->handleExitRequest(QStringLiteral("article_reader_pop_scope_intercepted")),
            QStringLiteral("article reader: exit"));
  };
  guard.popped = [state] {
    if (state) state->routePopped();
  };
  // The guard's callbacks hold the state weakly, so a guard that outlives the state blocks nothing
  // and starts no exit.
  guardSet_ = AppNavigator::setPopGuard(this, std::move(guard));
}

void ArticleReaderScreen::updateActionBar() {
  const bool shown = !state_->isLoading() && !state_->loadError() && state_->article();
  // An export draws the whole page from its first step on.
  if (segmentsView_ && state_->isExporting()) segmentsView_->finishLayout();
  actionBar_->setVisible(shown);
  if (!shown) return;
  actionBar_->setState(state_->liveReadPercent(), state_->isLiked(), state_->isSaved(), state_->actionStateLoaded(),
                       state_->isExporting());
  // Placing follows setState() because the bar is sized by its hint, which may change with its
  // contents. Raising is needed after a rebuild: the new page is a younger sibling and would
  // otherwise cover the bar.
  placeActionBar();
  actionBar_->raise();
}

void ArticleReaderScreen::placeActionBar() {
  if (!bodyWidget_) return;
  const QSize size = actionBar_->sizeHint();
  // Centred, 16 pixels above the bottom: in a body of 1000 x 700 a bar of 300 x 56 goes to (350,
  // 628).
  actionBar_->setGeometry((bodyWidget_->width() - size.width()) / 2, bodyWidget_->height() - size.height() - 16,
                          size.width(), size.height());
}

// Two save controls follow the same state. The one in the top bar is there for any editor and is
// just disabled when nothing is pending. The one below the related articles exists only in the
// editable column, so saveBelow_ is null on the other pages.
void ArticleReaderScreen::updateEditingControls() {
  const bool editor = state_->canEdit();
  const bool saving = state_->isSavingChanges();
  const bool pending = state_->hasPendingChanges();
  // The constructor stores a GlyphButton in barSave_, and this unchecked cast depends on that.
  auto* barSave = static_cast<GlyphButton*>(barSave_);
  barSave->setVisible(editor);
  barSave->setEnabled(editor && !saving && pending);
  barSave->setBusy(editor && saving);
  barSave->setToolTip(ToteTextTransformer::transform(settings_, QStringLiteral("Өзгерістерді сақтау")));
  if (saveBelow_) {
    // Only while there is something to save; a running save keeps it up.
    saveBelow_->setVisible(editor && pending);
    saveBelow_->setEnabled(!saving);
    saveBelow_->setText(ToteTextTransformer::transform(
        settings_, saving ? QStringLiteral("Сақталуда...") : QStringLiteral("Өзгерістерді сақтау")));
    // The icon is removed during a save to leave room for the ring at the start of the button.
    saveBelow_->setIcon(saving ? QIcon() : glyphIcon(article_glyphs::kSave, AppTheme::current().inks.onAccent, 20));
    if (saveBelowRing_) saveBelowRing_->setRunning(saving);
  }
}

// This filter only observes: the base class answers false, so the event goes on to its receiver.
bool ArticleReaderScreen::eventFilter(QObject* watched, QEvent* event) {
  if (watched == bodyWidget_ && event->type() == QEvent::Resize) placeActionBar();
  followPointer(watched, event);
  return QWidget::eventFilter(watched, event);
}

// Turns raw events from the whole application into pointer downs, ups and cancels for the state,
// in this screen's coordinates. One physical press can come by several times: it passes two
// filters when the body receives it, and it climbs from child to parent while nobody accepts it.
// Such repeats are recognised by type and timestamp and counted once.
void ArticleReaderScreen::followPointer(QObject* watched, QEvent* event) {
  const QEvent::Type type = event->type();
  const bool mouse = type == QEvent::MouseButtonPress || type == QEvent::MouseButtonRelease;
  // Updates are needed as well as begin and end: the press of a second or third finger, and the
  // lift of one while others stay down, arrive inside a TouchUpdate. Mouse moves are of no use
  // here and are left out.
  const bool touch = type == QEvent::TouchBegin || type == QEvent::TouchUpdate || type == QEvent::TouchEnd ||
                     type == QEvent::TouchCancel;
  if (!mouse && !touch) return;
  auto* widget = qobject_cast<QWidget*>(watched);
  // Only what lands on the page body (under the bar, dialogs aside).
  if (!widget || !bodyWidget_ || !(widget == bodyWidget_ || bodyWidget_->isAncestorOf(widget))) return;
  // The floating bar is a child of the body, so it passes the test above; its clicks belong to its
  // buttons and not to the page.
  if (actionBar_ && (widget == actionBar_ || actionBar_->isAncestorOf(widget))) return;
  auto* pointerEvent = static_cast<QPointerEvent*>(event);
  // A press stamped 5000 that reaches a label and then its parent gives the same pair twice and is
  // taken once. A release with the same stamp still differs in type.
  const std::pair<int, quint64> key{int(type), pointerEvent->timestamp()};
  if (key == lastPointerEvent_) return;
  lastPointerEvent_ = key;
  if (mouse) {
    auto* press = static_cast<QMouseEvent*>(event);
    // A touch arrives as touch events too: its mouse copy would count twice.
    if (press->button() != Qt::LeftButton ||
        (press->pointingDevice() && press->pointingDevice()->type() == QInputDevice::DeviceType::TouchScreen))
      return;
    // The receiver can be any child of the body, so its local position would have a different
    // origin each time; going through global coordinates gives one origin for all points.
    const QPointF at = mapFromGlobal(press->globalPosition());
    // The mouse uses the fixed id -1 for press and release, so that the two can be matched, while
    // touch points bring their own ids.
    if (type == QEvent::MouseButtonPress)
      state_->handlePointerDown(-1, at);
    else
      state_->handlePointerUp(-1, at);
    return;
  }
  // One touch event can list several fingers, and those that merely moved or rest are passed over:
  // when a third finger joins two resting ones, a single handlePointerDown() results. A cancel
  // applies to each listed finger, whatever its state.
  for (const QEventPoint& point : pointerEvent->points()) {
    const QPointF at = mapFromGlobal(point.globalPosition());
    if (type == QEvent::TouchCancel) {
      state_->handlePointerCancel(point.id());
    } else if (point.state() == QEventPoint::Pressed) {
      state_->handlePointerDown(point.id(), at);
    } else if (point.state() == QEventPoint::Released) {
      state_->handlePointerUp(point.id(), at);
    }
  }
}

void ArticleReaderScreen::showShareMenu() {
  QPointer<ArticleReaderScreen> self(this);
  // showShareMenu() returns while the menu is still open, so the coroutine carries its own weak
  // pointer to the screen.
  const auto show = [](QPointer<ArticleReaderScreen> self) -> QCoro::Task<void> {
    const std::optional<article_reader_dialogs::ShareChoice> choice =
        co_await article_reader_dialogs::showShareMenu(self, self->settings_);
    // Ends here when the menu was closed without a choice, or when the screen went away while it
    // was open.
    if (!self || !choice) co_return;
    ArticleReaderScreenState* state = self->state_;
    switch (*choice) {
      case article_reader_dialogs::ShareChoice::CopyLink: co_await state->copyArticleLink(); break;
      case article_reader_dialogs::ShareChoice::SaveScreenshot: co_await state->saveArticleScreenshot(); break;
      case article_reader_dialogs::ShareChoice::ExportPdf: co_await state->exportPdf(); break;
    }
  };
  spawn(show(self), QStringLiteral("article reader: share menu"));
}

// The index counts in the state's full segment list, thumbnails included, which is also the list
// the editable view is given. An index outside the list is ignored, so a late signal from an older
// column cannot read past the end.
void ArticleReaderScreen::showSegmentActions(int index) {
  if (!state_->canEdit() || index < 0 || index >= state_->segments().size()) return;
  // Copied, because the reference from at() could dangle if the list changes while the menu is
  // open.
  const Segment segment = state_->segments().at(index);
  QPointer<ArticleReaderScreen> self(this);
  const auto show = [](QPointer<ArticleReaderScreen> self, Segment segment, int index) -> QCoro::Task<void> {
    const std::optional<article_reader_dialogs::SegmentChoice> choice =
        co_await article_reader_dialogs::showSegmentActions(
            self, self->settings_, ArticleReaderScreenState::canInlineEditSegment(segment), segment.isUnderlined);
    if (!self || !choice) co_return;
    switch (*choice) {
      case article_reader_dialogs::SegmentChoice::Edit: self->state_->startEditingSegment(index); break;
      case article_reader_dialogs::SegmentChoice::Underline:
        co_await self->state_->toggleUnderlineSegment(index);
        break;
      case article_reader_dialogs::SegmentChoice::Delete: co_await self->state_->deleteSegment(index); break;
    }
  };
  spawn(show(self, segment, index), QStringLiteral("article reader: segment actions"));
}

// Without a settings controller the answer is false, which also means a left-to-right layout.
bool ArticleReaderScreen::toteOn() const {
  return settings_ && settings_->useToteScript();
}

// Blends each channel in a straight line, alpha included: an amount of 0 gives `from`, 1 gives
// `to`, and white mixed with black by 0.25 has 0.75 in each colour channel. Outside 0 to 1 a
// channel could leave the range that fromRgbF() expects.
QColor ArticleReaderScreen::mix(const QColor& from, const QColor& to, double amount) {
  const auto blend = [amount](double a, double b) { return a + (b - a) * amount; };
  return QColor::fromRgbF(float(blend(from.redF(), to.redF())), float(blend(from.greenF(), to.greenF())),
                          float(blend(from.blueF(), to.blueF())), float(blend(from.alphaF(), to.alphaF())));
}

// Requests made in one turn are merged: two page requests and a related one lead to a single
// rebuildPage(). The timer is bound to the screen, so it does not fire once the screen is
// destroyed.
void ArticleReaderScreen::scheduleRebuild(bool page) {
  if (page)
    pagePending_ = true;
  else
    relatedPending_ = true;
  if (scheduled_) return;
  scheduled_ = true;
  QTimer::singleShot(0, this, [this] { rebuildNow(); });
}

void ArticleReaderScreen::rebuildNow() {
  // Cleared before the work starts, so a request made during the rebuild queues another one and is
  // not lost. A page rebuild also refills the related list when there is one, which is why it
  // settles both flags.
  scheduled_ = false;
  if (pagePending_) {
    pagePending_ = false;
    relatedPending_ = false;
    rebuildPage();
  } else if (relatedPending_) {
    relatedPending_ = false;
    rebuildRelated();
  }
}

// Replaces everything below the top bar with a spinner, an error with a retry button, or the
// article; with none of these to show, the body stays empty. The order matters: the reading place
// is read from the old widgets, the pointers to them are cleared, the new page is built and put
// back in place, and only then is the scroll bar connected and the page reported as shown.
void ArticleReaderScreen::rebuildPage() {
  const std::optional<ArticleModel>& article = state_->article();
  title_->setText(article ? article->title : ArticleReaderScreenState::kUntitled);
  const int keptScroll = scroll_ ? scroll_->verticalScrollBar()->value() : 0;
  const QString keptFor = scrollArticleId_;
  // The reading place survives a rebuild (a script or look change) as the
  // segment at the top, and the old column's heights are the new one's
  // first estimates: only what comes into sight is laid out again at once.
  std::optional<ArticleSegmentsView::Place> keptPlace;
  std::vector<int> keptHeights;
  int keptWidth = 0;
  // The editable column is another class and leaves segmentsView_ null; for it the plain scroll
  // offset is the only place kept.
  if (segmentsView_) {
    keptPlace = segmentsView_->placeAtTop();
    keptHeights = segmentsView_->measuredHeights();
    keptWidth = segmentsView_->measuredWidth();
  }
  // deleteLater() keeps the old widgets alive until control is back in the event loop. The
  // pointers are cleared now, so that the hooks and updateEditingControls() cannot reach the
  // outgoing page.
  if (page_) page_->deleteLater();
  page_ = nullptr;
  scroll_ = nullptr;
  segmentsView_ = nullptr;
  related_ = nullptr;
  relatedCards_.clear();
  retry_ = nullptr;
  editableView_ = nullptr;
  saveBelow_ = nullptr;
  saveBelowRing_ = nullptr;
  const AppTheme& theme = AppTheme::current();
  QWidget* body = body_->parentWidget();
  if (state_->isLoading()) {
    auto* spinner = new Spinner(Spinner::pageLook());
    spinner->setObjectName(QStringLiteral("ArticleReaderLoading"));
    page_ = centred(body, {spinner});
  } else if (state_->loadError()) {
    auto* icon = new ArticleGlyphView(article_glyphs::kArticle, 48, theme.inks.secondary);
    auto* message = new ToteText(*state_->loadError());
    message->setObjectName(QStringLiteral("ArticleReaderError"));
    message->setTextStyle(styled(theme.textTheme.bodyLarge, theme.inks.ink));
    message->setTextAlignment(Qt::AlignHCenter);
    retry_ = new QPushButton(ToteTextTransformer::transform(QStringLiteral("Қайта жүктеу")));
    retry_->setObjectName(QStringLiteral("ArticleReaderRetry"));
    retry_->setProperty("buttonKind", QStringLiteral("outlined"));
    connect(retry_, &QPushButton::clicked, state_, &ArticleReaderScreenState::reload);
    page_ = centred(body, {icon, message, retry_});
  } else if (article) {
    scroll_ = new QScrollArea(body);
    scroll_->setObjectName(QStringLiteral("article_scroll_") + article->id);
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setWidgetResizable(true);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // An article nearly always scrolls: a bar that appears only once the
    // page is laid out makes it lay every segment out a second time.
    scroll_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // The reading background is the screen's own gradient.
    scroll_->setStyleSheet(QStringLiteral(
        "QScrollArea, QScrollArea > QWidget > QWidget#ArticleReaderContent { background: transparent; }"));
    scroll_->viewport()->setAutoFillBackground(false);
    const bool same = keptFor == article->id;
    // Heights measured for another article would be poor estimates, so they are passed on only
    // when the id matches, along with the width they were measured at.
    scroll_->setWidget(buildContent(*article, same ? std::move(keptHeights) : std::vector<int>(), keptWidth));
    page_ = scroll_;
    // The id outlives loading and error pages, but the scroll offset and place do not, since those
    // pages have no scroll area. An article shown again after a loading page therefore starts at
    // the top.
    scrollArticleId_ = article->id;
    // A rebuild of the same article keeps the reader where they were.
    if (same && keptPlace && segmentsView_) {
      segmentsView_->reveal(*keptPlace);
    } else if (same && keptScroll > 0) {
      // Before the content has its full size the scroll bar's range is too short, and setValue()
      // would clamp the old offset to it.
      scroll_->widget()->adjustSize();
      scroll_->verticalScrollBar()->setValue(keptScroll);
    }
    // Connected after the place is restored, so that this restoring is not reported to the state
    // as scrolling by the reader.
    connect(scroll_->verticalScrollBar(), &QScrollBar::valueChanged, state_, [this](int value) {
      state_->setScrollOffset(value);
      state_->handleContentScrollChanged();
    });
  }
  if (page_) body_->addWidget(page_);
  // Both need the finished page: the bar has to be raised above it, and a newly made saveBelow_
  // gets its visibility, text and icon here.
  updateActionBar();
  updateEditingControls();
  // Comes last because the state may react by measuring or scrolling through the hooks, which work
  // on scroll_ and segmentsView_.
  if (scroll_ && article) state_->pageShown(article->id);
}

// Builds the article column from the author down to the related list, with a save button at the
// end for an editor. The widget returned has no parent yet; the scroll area takes ownership of it
// in rebuildPage(). At most one of editableView_ and segmentsView_ is set afterwards, and other
// methods tell the two kinds of page apart by that.
QWidget* ArticleReaderScreen::buildContent(const ArticleModel& article, std::vector<int> heightHints,
                                           int heightHintsWidth) {
  const AppTheme& theme = AppTheme::current();
  const bool tote = toteOn();
  const bool dark = settings_ ? settings_->isDarkMode() : false;
  const QColor background = QColor::fromRgba(settings_ ? settings_->backgroundColor() : 0xFFFFFFFF);
  const QColor ink = QColor::fromRgba(settings_ ? settings_->textColor() : 0xFF000000);
  // The body size is held within 12 to 42 and the summary, at 88 per cent of it, within 12 to 36.
  // The default 20 gives a summary of 17.6; 42 would give 36.96 and is cut to 36, and 12 would
  // give 10.56 and is raised to 12.
  const double bodySize = std::clamp(settings_ ? settings_->fontSize() : 20.0, 12.0, 42.0);
  const double summarySize = std::clamp(bodySize * 0.88, 12.0, 36.0);
  // Boxes are set off from the page by a darker fill in the dark look and a lighter one otherwise.
  // On a pure white background the lighter fill is white as well.
  const QColor boxFill = dark ? mix(background, Qt::black, 0.22) : mix(background, Qt::white, 0.3);

  auto* content = new QWidget;
  content->setObjectName(QStringLiteral("ArticleReaderContent"));
  content->setAttribute(Qt::WA_TranslucentBackground);
  content->setAutoFillBackground(false);
  auto* column = new QVBoxLayout(content);
  // The large bottom margin lets the end of the column scroll clear of the floating action bar.
  column->setContentsMargins(16, 16, 16, 96);
  column->setSpacing(14);

  const QString author = article.author.value_or(QString()).trimmed();
  if (!author.isEmpty()) {
    auto* chip = new AuthorStoryChip(author, ArticleReaderScreenState::kAuthorChipLine, [this, author] {
      spawn(Routes::current().openAuthor(this, AuthorRoute{author, std::nullopt}), QStringLiteral("author page"));
    });
    column->addWidget(chip);
  }
  // The summary test and the reading view go by this list, while the fallback boxes and the editor
  // go by the full segments().
  const QList<Segment>& shown = state_->shownSegments();
  if (ArticleReaderScreenState::shouldShowArticleSummary(article, shown)) {
    auto* summary =
        new ArticleTextBox(article.displaySummary().value_or(QString()), Qt::transparent, ink, summarySize, tote);
    summary->setObjectName(QStringLiteral("article_body_summary"));
    column->addWidget(summary);
  }
  const QString emergency = ArticleReaderScreenState::buildEmergencyReadableText(article, state_->segments());
  if (!emergency.isEmpty()) {
    auto* box = new ArticleTextBox(emergency, boxFill, ink, bodySize, tote);
    box->setObjectName(QStringLiteral("article_body_emergency_fallback"));
    column->addWidget(box);
  }
  if (state_->segments().isEmpty()) {
    // With no segments at all, the summary takes their place, or a fixed text when the summary is
    // empty too.
    const QString summary = article.displaySummary().value_or(QString());
    auto* box = new ArticleTextBox(summary.isEmpty() ? ArticleReaderScreenState::kEmptyFallbackText : summary, boxFill,
                                   ink, bodySize, tote);
    box->setObjectName(QStringLiteral("article_body_empty_fallback"));
    column->addWidget(box);
  }

  // Only the reading view gets this shorter list. The editor reports edits by position in the
  // state's full list, so a filtered copy there would make them hit the wrong segment.
  const QList<Segment> segments = ArticleReaderScreenState::withoutThumbnails(shown);
  editableView_ = nullptr;
  saveBelow_ = nullptr;
  saveBelowRing_ = nullptr;
  // Editing needs both the permission and a document; an editor without a document falls through
  // to the reading branches.
  if (state_->canEdit() && state_->document()) {
    ArticleEditableSegmentsView::Inputs inputs;
    inputs.segments = state_->segments();
    inputs.settingsController = settings_;
    inputs.textTransform = state_->activeTextTransform(tote);
    inputs.rightToLeft = tote;
    inputs.editingIndex = state_->editingSegmentIndex();
    inputs.editingText = state_->editingText().value_or(QString());
    inputs.highlight = [state = state_](const Segment& segment) { return state->shouldHighlightSegment(segment); };
    QPointer<ArticleReaderScreen> self(this);
    // openBookCard() starts its own task and returns, so the task given to the view ends at once
    // and does not wait for the book.
    inputs.onBookTap = [self](BookCardData card) -> QCoro::Task<void> {
      if (self) self->openBookCard(card);
      co_return;
    };
    editableView_ = new ArticleEditableSegmentsView(std::move(inputs));
    connect(editableView_, &ArticleEditableSegmentsView::editRequested, state_,
            &ArticleReaderScreenState::startEditingSegment);
    connect(editableView_, &ArticleEditableSegmentsView::actionsRequested, this,
            &ArticleReaderScreen::showSegmentActions);
    connect(editableView_, &ArticleEditableSegmentsView::editorTextChanged, state_,
            &ArticleReaderScreenState::setEditingText);
    connect(editableView_, &ArticleEditableSegmentsView::editorCancelClicked, state_,
            &ArticleReaderScreenState::cancelEditingSegment);
    connect(editableView_, &ArticleEditableSegmentsView::editorSaveClicked, this,
            [this] { spawn(state_->saveEditingSegment(), QStringLiteral("article reader: segment save")); });
    column->addWidget(editableView_);
    // Focus waits for the next turn, when the column has been put into the page. With the editor
    // as the timer's context, nothing happens if a rebuild has deleted it by then.
    if (QPlainTextEdit* editor = editableView_->editor())
      QTimer::singleShot(0, editor, [editor] { editor->setFocus(); });
  } else if (segments.isEmpty()) {
    // An empty list has two meanings: the state recorded an error for the segments, which is
    // shown, or the article simply has nothing to show.
    if (const std::optional<QString>& error = state_->segmentsError()) {
      auto* box = new ArticleTextBox(*error, QColor::fromRgba(article_colors::kSegmentsErrorBox),
                                     QColor::fromRgba(article_colors::kSegmentsErrorText), bodySize * 0.8, tote);
      box->setObjectName(QStringLiteral("ArticleReaderSegmentsError"));
      column->addWidget(box);
    } else {
      auto* none = new ToteText(ArticleReaderScreenState::kNoContentText);
      none->setTextStyle(styled(theme.textTheme.bodyMedium, ink));
      column->addWidget(none);
    }
  } else {
    ArticleSegmentsView::Inputs inputs;
    inputs.segments = segments;
    inputs.settingsController = settings_;
    inputs.textTransform = state_->activeTextTransform(tote);
    // Set only for the right-to-left script; otherwise the view keeps its own default.
    if (tote) inputs.textDirection = Qt::RightToLeft;
    inputs.heightHints = std::move(heightHints);
    inputs.heightHintsWidth = heightHintsWidth;
    QPointer<ArticleReaderScreen> self(this);
    inputs.onBookTap = [self](BookCardData card) -> QCoro::Task<void> {
      if (self) self->openBookCard(card);
      co_return;
    };
    segmentsView_ = new ArticleSegmentsView(std::move(inputs));
    segmentsView_->setObjectName(QStringLiteral("ArticleReaderSegments"));
    column->addWidget(segmentsView_);
  }

  auto* heading = new ToteText(ArticleReaderScreenState::kRelatedHeading);
  heading->setObjectName(QStringLiteral("ArticleRelatedHeading"));
  heading->setTextStyle(styled(theme.textTheme.titleMedium, ink));
  column->addSpacing(8);
  column->addWidget(heading);
  // A holder of its own lets rebuildRelated() empty and refill this list while the segments above
  // stay as they are.
  auto* relatedHolder = new QWidget;
  related_ = new QVBoxLayout(relatedHolder);
  related_->setContentsMargins(0, 0, 0, 0);
  related_->setSpacing(10);
  column->addWidget(relatedHolder);
  if (editableView_) {
    // Below the related articles, across the column; shown while there are
    // changes to save (see updateEditingControls).
    saveBelow_ = new QPushButton(ToteTextTransformer::transform(settings_, QStringLiteral("Өзгерістерді сақтау")));
    saveBelow_->setObjectName(QStringLiteral("ArticleReaderSaveChanges"));
    setButtonKind(saveBelow_, ButtonKind::Filled);
    saveBelow_->setMinimumHeight(44);
    // The layout inside the button carries just the ring, at the leading edge. The button draws
    // its text itself, so the ring does not push it aside.
    auto* inside = new QHBoxLayout(saveBelow_);
    inside->setContentsMargins(16, 0, 16, 0);
    saveBelowRing_ = new Spinner(Spinner::smallLook(), saveBelow_);
    saveBelowRing_->setObjectName(QStringLiteral("ArticleReaderSaveChangesRing"));
    saveBelowRing_->setColor(theme.inks.onAccent);
    saveBelowRing_->setRunning(false);
    inside->addWidget(saveBelowRing_, 0, Qt::AlignVCenter);
    inside->addStretch(1);
    connect(saveBelow_, &QPushButton::clicked, this,
            [this] { spawn(state_->saveArticleChanges(), QStringLiteral("article reader: save")); });
    column->addSpacing(8);
    column->addWidget(saveBelow_);
  }
  column->addStretch(1);
  // related_ has to be set before this call, as rebuildRelated() returns at once without it.
  rebuildRelated();
  return content;
}

void ArticleReaderScreen::rebuildRelated() {
  // Loading and error pages have no related list; the news is picked up when an article page is
  // built.
  if (!related_) return;
  // takeAt() hands over the layout item but does not delete its widget, so both are dealt with
  // here. The widget goes through deleteLater() because a card may still be inside its own click
  // handler.
  while (QLayoutItem* item = related_->takeAt(0)) {
    if (QWidget* widget = item->widget()) widget->deleteLater();
    delete item;
  }
  relatedCards_.clear();
  const AppTheme& theme = AppTheme::current();
  const QColor ink = QColor::fromRgba(settings_ ? settings_->textColor() : 0xFF000000);
  QWidget* holder = related_->parentWidget();
  const QList<ArticleModel>& related = state_->relatedArticles();
  if (state_->relatedLoading()) {
    auto* spinner = new Spinner(Spinner::smallLook(), holder);
    spinner->setObjectName(QStringLiteral("ArticleRelatedLoading"));
    related_->addWidget(spinner, 0, Qt::AlignHCenter);
  } else if (related.isEmpty()) {
    auto* message = new ToteText(state_->relatedMessage().value_or(ArticleReaderScreenState::kRelatedNoneText), holder);
    message->setObjectName(QStringLiteral("ArticleRelatedMessage"));
    message->setTextStyle(styled(theme.textTheme.bodyMedium, ink));
    related_->addWidget(message);
  } else {
    // At most three cards are shown; mid() accepts shorter lists, so two articles give two cards.
    for (const ArticleModel& article : related.mid(0, 3)) {
      // The click handler holds a copy of the article, because the loop's reference points into a
      // temporary list that is gone after the loop.
      auto* card = new RelatedArticleCard(
          article, ArticleReaderScreenState::relatedTitle(article), ArticleReaderScreenState::relatedMeta(article),
          [this, article] { openRelated(article); }, holder);
      related_->addWidget(card);
      relatedCards_ << card;
    }
  }
}

void ArticleReaderScreen::openRelated(const ArticleModel& article) {
  // Recorded before the navigation starts, so the record does not depend on how the opening goes.
  RecommendationService::instance().trackArticleOpen(article, QStringLiteral("article_reader_related_open"));
  spawn(Routes::current().openArticle(this, ArticleRoute{article.id, article.title, article}),
        QStringLiteral("related article"));
}

void ArticleReaderScreen::openBookCard(const BookCardData& card) {
  QPointer<ArticleReaderScreen> self(this);
  // The card is taken by value: the caller's reference may be gone by the time the state answers.
  const auto open = [](QPointer<ArticleReaderScreen> self, BookCardData card) -> QCoro::Task<void> {
    // The coroutine runs up to this first wait while openBookCard() is still on the stack, so the
    // screen needs no check before it, only after it.
    const std::optional<BookModel> book = co_await self->state_->openBookFromCard(card);
    if (!self || !book) co_return;
    // Named, not a temporary of the awaited expression (see above).
    auto record = std::make_shared<BookModel>(*book);
    QCoro::Task<void> opening = Routes::current().openBook(self, std::move(record));
    co_await opening;
  };
  spawn(open(self, card), QStringLiteral("book card"));
}

// Paints the reading background that shows through the transparent scroll area: lighter at the
// top, the plain colour in the middle, darker at the bottom. The dark look is lightened less at
// the top (0.06 against 0.22) and darkened more at the bottom (0.2 against 0.04).
void ArticleReaderScreen::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  const QColor c = QColor::fromRgba(settings_ ? settings_->backgroundColor() : 0xFFFFFFFF);
  const bool dark = settings_ && settings_->isDarkMode();
  QLinearGradient gradient(0, 0, 0, height());
  gradient.setColorAt(0, dark ? mix(c, Qt::white, 0.06) : mix(c, Qt::white, 0.22));
  gradient.setColorAt(0.5, c);
  gradient.setColorAt(1, dark ? mix(c, Qt::black, 0.2) : mix(c, Qt::black, 0.04));
  painter.fillRect(rect(), gradient);
}

}  // namespace maralen
