/*
 * Lays out the page for one video and keeps its widgets in step with a VideoWatchState, which
 * holds the logic. The constructor builds the page from the top bar down to the message boxes;
 * afterwards the state's change signal and the platform chips both go through scheduleRefresh(),
 * which folds them into one refresh() that copies the state into the widgets. The player area
 * reads the same state and swaps between a cover, a spinner and the native picture. The state
 * starts after the first frame is drawn and is disposed in the destructor. Coroutines here outlive
 * the call that began them, so they hold guards across their waits.
 */
#include "screens/media/video_watch_screen.h"

#include "screens/media/watch_screen_parts.h"

#include "controllers/media/video_source_rules.h"
#include "theme/app_theme.h"
#include "theme/button_kind.h"
#include "theme/fixed_colors.h"
#include "utils/async.h"
#include "widgets/app_navigator.h"
#include "widgets/confirm_dialog.h"
#include "widgets/discovery_glass.h"
#include "widgets/frame_clock.h"
#include "widgets/gradient_widgets.h"
#include "widgets/media/media_glyphs.h"
#include "widgets/media/native_video_surface.h"
#include "widgets/media/watch_parts.h"
#include "widgets/routes.h"
#include "widgets/spinner.h"
#include "widgets/tote_text.h"
#include "widgets/tote_text_transformer.h"
#include "widgets/wrap_row.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QShowEvent>
#include <QTimer>
#include <QVBoxLayout>

namespace maralen {
namespace {

// Draws at twice the asked size and marks the pixmap with a ratio of 2, so the painter still works
// in logical units: size 18 gives 36 x 36 real pixels painted through an 18 x 18 box.
QPixmap glyphPixmap(MediaGlyph glyph, const QColor& color, int size = 18) {
  QPixmap pixmap(size * 2, size * 2);
  pixmap.setDevicePixelRatio(2);
  // A new QPixmap holds undefined pixels, so without this fill garbage would show around the
  // glyph.
  pixmap.fill(Qt::transparent);
  QPainter painter(&pixmap);
  paintMediaGlyph(painter, glyph, QRectF(0, 0, size, size), color);
  return pixmap;
}

// Handed to WatchCover as its painting callback. The play glyph takes 30 % of the shorter side: in
// a 640 x 360 box it is 108 wide and starts at (266, 126), which centres it.
void paintVideoFallback(QPainter& painter, const QRectF& box) {
  QLinearGradient gradient(box.topLeft(), box.bottomRight());
  gradient.setColorAt(0, QColor::fromRgba(fixed_colors::kWatchBrandGreen));
  gradient.setColorAt(1, QColor::fromRgba(fixed_colors::kWatchBrandGreenEnd));
  painter.fillRect(box, gradient);
  const qreal side = qMin(box.width(), box.height()) * 0.3;
  paintMediaGlyph(painter, MediaGlyph::Play, QRectF(box.center() - QPointF(side / 2, side / 2), QSizeF(side, side)),
                  fixed_colors::onPicture());
}

// Works on its own copy of the style, so the theme's shared text style keeps its colour.
TextStyle inked(TextStyle style, const QColor& color) {
  style.color = color.rgba();
  return style;
}

// A card that answers a click anywhere on it.
class ClickableCard final : public QWidget {
 public:
  ClickableCard(std::function<void()> onClick, QWidget* parent) : QWidget(parent), onClick_(std::move(onClick)) {
    setCursor(Qt::PointingHandCursor);
  }

 protected:
  // The click counts on release, and only inside the card, so pressing and then sliding off
  // cancels it. The callback is tested because calling an empty std::function throws.
  void mouseReleaseEvent(QMouseEvent* event) override {
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && onClick_) onClick_();
  }
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(AppTheme::current().components.cardBorder, 1));
    painter.setBrush(AppTheme::current().surfaces.card);
    // A 1-pixel pen is centred on its path. Moving the path in by half a pixel keeps the whole
    // line inside the widget: at width 300 it runs from 0.5 to 299.5 and covers 0 to 300.
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 18, 18);
  }

 private:
  std::function<void()> onClick_;
};

// The brand's round avatar: the product name's first letter.
class BrandAvatar final : public QWidget {
 public:
  explicit BrandAvatar(QWidget* parent) : QWidget(parent) { setFixedSize(40, 40); }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor::fromRgba(fixed_colors::kWatchBrandGreen));
    painter.drawEllipse(QRectF(rect()));
    painter.setPen(QColor::fromRgba(fixed_colors::kOnWatchBrand));
    QFont font = painter.font();
    font.setPixelSize(18);
    font.setBold(true);
    painter.setFont(font);
    painter.drawText(rect(), Qt::AlignCenter, QStringLiteral("M"));
  }
};

}  // namespace

// --- The player area ----------------------------------------------------------------------

class VideoPlayerArea::Veil final : public QWidget {
 public:
  // Without this the veil, which covers the whole area, would take the mouse events meant for the
  // widgets under it.
  explicit Veil(QWidget* parent) : QWidget(parent) { setAttribute(Qt::WA_TransparentForMouseEvents); }
  // Opacity from 0 to 255. VideoPlayerArea::refresh() writes this and the icon flag directly, and
  // must call update() afterwards, since a changed field repaints nothing by itself.
  int alpha = 82;
  bool icon = false;

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.fillRect(rect(), fixed_colors::withAlpha(fixed_colors::kPictureVeil, alpha));
    if (!icon) return;
    const qreal side = qMin(width(), height()) * 0.26;
    paintMediaGlyph(painter, MediaGlyph::PlayOutlined,
                    QRectF(QPointF(width() / 2.0 - side / 2, height() / 2.0 - side / 2), QSizeF(side, side)),
                    fixed_colors::onPicture());
  }
};

// Keeps a reference to the state, not a copy, so the state has to live as long as the area is
// refreshed. The closing refresh() sets the look before the area is first shown.
VideoPlayerArea::VideoPlayerArea(const VideoWatchState& state, QWidget* parent) : QWidget(parent), state_(state) {
  setObjectName(QStringLiteral("VideoPlayerArea"));
  const VideoWatchInputs& in = state.inputs();
  cover_ = new WatchCover(in.thumbnailBytes, state.effectiveThumbnailUrl(), paintVideoFallback, 0, this);
  cover_->setObjectName(QStringLiteral("VideoCover"));
  veil_ = new Veil(this);
  spinner_ = new Spinner(this);
  spinner_->setColor(QColor::fromRgba(fixed_colors::kOnPicture));
  spinner_->setFixedSize(48, 48);
  // Lets layouts derive the height from the width through heightForWidth(): 640 gives 360, and 328
  // gives 184 because the integer division drops the half.
  QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
  policy.setHeightForWidth(true);
  setSizePolicy(policy);
  refresh();
}

// Picks the look from the state and brings the children in line with it. Loading is tested first,
// so a player that is already initialized stays behind the spinner until the state stops loading.
void VideoPlayerArea::refresh() {
  const std::shared_ptr<VideoController>& player = state_.videoController();
  Look look = Look::Idle;
  if (state_.isLoading())
    look = Look::Loading;
  else if (player && player->isInitialized())
    look = Look::Playing;
  // A surface is tied to the player it was made with. Comparing the addresses keeps the running
  // surface through unrelated state changes and replaces it when the state has switched to another
  // player.
  if (look == Look::Playing && (!surface_ || surface_->player() != player.get())) {
    delete surface_;
    // The area sees the state as const, but the surface's actions have to change it. The cast is
    // well defined because the screen creates the state as a non-const object.
    VideoWatchState* state = const_cast<VideoWatchState*>(&state_);
    // The actions are stored in the surface and may be called late; the guard turns them into
    // no-ops once the state is gone.
    const QPointer<VideoWatchState> guard(state);
    NativeVideoSurface::Actions actions;
    actions.toggle = [guard] {
      if (guard) guard->togglePlayback();
    };
    actions.seekBy = [guard](qint64 step) {
      if (guard) guard->seekBy(step);
    };
    actions.seekTo = [guard](qint64 ms) {
      if (guard) guard->seekTo(ms);
    };
    surface_ = new NativeVideoSurface(player, actions, this);
    // A child added to a parent that is already visible stays hidden and unplaced, so it needs its
    // geometry and an explicit show().
    surface_->setGeometry(rect());
    surface_->show();
  } else if (look != Look::Playing && surface_) {
    // The surface exists only while playing. Clearing the pointer matters because resizeEvent()
    // and the next refresh() both test it.
    delete surface_;
    surface_ = nullptr;
  }
  look_ = look;
  cover_->setVisible(look != Look::Playing);
  veil_->setVisible(look != Look::Playing);
  veil_->alpha = look == Look::Loading ? 82 : 184;  // 32 % and 72 % of black
  veil_->icon = look == Look::Idle;
  veil_->update();
  spinner_->setRunning(look == Look::Loading);
  if (look == Look::Loading) spinner_->raise();
  resizeEvent(nullptr);
}

// Places the children by hand, as the area has no layout. refresh() also calls this with a null
// event, so the event must stay unread. In a 640 x 360 area the 48-pixel spinner lands at (296,
// 156).
void VideoPlayerArea::resizeEvent(QResizeEvent*) {
  cover_->setGeometry(rect());
  veil_->setGeometry(rect());
  spinner_->move((width() - spinner_->width()) / 2, (height() - spinner_->height()) / 2);
  if (surface_) surface_->setGeometry(rect());
}

void VideoPlayerArea::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(rect(), QColor::fromRgba(fixed_colors::kVideoGround));
}

// --- The screen ----------------------------------------------------------------------------

VideoWatchScreen::VideoWatchScreen(VideoWatchInputs inputs, VideoWatchServices services, QWidget* parent)
    : QWidget(parent), state_(new VideoWatchState(std::move(inputs), std::move(services), this)) {
  setObjectName(QStringLiteral("VideoWatchScreen"));
  const AppTheme& theme = AppTheme::current();
  // The constructor's parameter was moved into the state and must not be read any more; everything
  // below uses the state's inputs.
  const VideoWatchInputs& in = state_->inputs();

  // The delete button needs both the permission and a callback to run. handleDelete() tests the
  // same pair again.
  appBar_ = new WatchAppBar(QStringLiteral("Видео"), in.canDelete && bool(in.onDelete));
  // Has no parent yet: makeWatchScroll() passes it to the scroll area, which takes ownership.
  auto* body = new QWidget;
  auto* column = new QVBoxLayout(body);
  column->setContentsMargins(16, 8, 16, 24);
  column->setSpacing(12);

  playerArea_ = new VideoPlayerArea(*state_, body);
  column->addWidget(playerArea_);

  // Without the override permission no chips are made: chips_ stays empty, the loop in refresh()
  // does nothing and chipRow_ stays null.
  if (in.allowPlatformOverride) {
    chipRow_ = new QWidget(body);
    auto* chips = new QHBoxLayout(chipRow_);
    chips->setContentsMargins(0, 0, 0, 0);
    chips->setSpacing(8);
    for (const QString& name : {VideoSourceRules::kYouTube, VideoSourceRules::kTencent}) {
      // The label doubles as the platform's key. refresh() reads it back with text(), so
      // translating or decorating it would break the match with the state.
      auto* chip = new QPushButton(name, chipRow_);
      chip->setObjectName(QStringLiteral("PlatformChip") + name);
      chip->setCheckable(true);
      setButtonKind(chip, ButtonKind::Outlined);
      connect(chip, &QPushButton::clicked, this, [this, name] {
        state_->selectPlatform(name);
        // A checkable button flips its own mark when clicked. The refresh sets it back to what the
        // state holds, even if selectPlatform() changed nothing.
        scheduleRefresh();
      });
      chips->addWidget(chip);
      chips_ << chip;
    }
    chips->addStretch(1);
    column->addWidget(chipRow_);
  }

  addWatchHeader(column, body, QStringLiteral("Video"), in.title, in.subtitle, in.introduction);
  // articleCard_ stays null when there is no linked article, so users of articleCard() must expect
  // that.
  if (state_->hasLinkedArticle()) column->addWidget(articleCard_ = buildArticleCard());

  openOutside_ = new QPushButton(ToteTextTransformer::transform(QStringLiteral("Платформада ашу")), body);
  openOutside_->setObjectName(QStringLiteral("OpenOnPlatform"));
  setButtonKind(openOutside_, ButtonKind::Outlined);
  openOutside_->setIcon(QIcon(glyphPixmap(MediaGlyph::OpenOutside, theme.accents.accent)));
  connect(openOutside_, &QPushButton::clicked, this, [this] { state_->openCurrentPlatformExternally(); });
  column->addWidget(openOutside_, 0, Qt::AlignLeading);

  auto* brand = new QWidget(body);
  auto* brandRow = new QHBoxLayout(brand);
  brandRow->setContentsMargins(0, 4, 0, 4);
  brandRow->setSpacing(10);
  brandRow->addWidget(new BrandAvatar(brand), 0, Qt::AlignTop);
  auto* brandTexts = new QVBoxLayout;
  brandTexts->setSpacing(2);
  auto* brandName = new ToteText(QStringLiteral("Maralen Video"), brand);
  brandName->setTextStyle(inked(theme.textTheme.titleSmall, theme.inks.ink));
  brandTexts->addWidget(brandName);
  policyHint_ = new ToteText(brand);
  policyHint_->setObjectName(QStringLiteral("PlatformPolicyHint"));
  policyHint_->setTextStyle(inked(theme.textTheme.bodySmall, theme.inks.secondary));
  brandTexts->addWidget(policyHint_);
  brandRow->addLayout(brandTexts, 1);
  column->addWidget(brand);

  // A holder with a layout of its own: rebuildBadges() swaps the row inside it while the holder
  // keeps its place in the column.
  badgeRow_ = new QWidget(body);
  badgeRow_->setObjectName(QStringLiteral("VideoBadges"));
  (new QVBoxLayout(badgeRow_))->setContentsMargins(0, 0, 0, 0);
  column->addWidget(badgeRow_);

  // The three boxes are made up front and then shown or hidden by refresh(), so their order in the
  // column is fixed.
  noticeBox_ = new WatchTextBox(WatchTextBox::Kind::Warning, body);
  noticeBox_->setObjectName(QStringLiteral("VideoNotice"));
  column->addWidget(noticeBox_);
  errorBox_ = new WatchTextBox(WatchTextBox::Kind::Error, body);
  errorBox_->setObjectName(QStringLiteral("VideoError"));
  column->addWidget(errorBox_);
  debugBox_ = new WatchTextBox(WatchTextBox::Kind::Debug, body);
  debugBox_->setObjectName(QStringLiteral("VideoDebug"));
  column->addWidget(debugBox_);
  // Takes the spare height, so on a tall window the content stays at the top instead of spreading
  // out.
  column->addStretch(1);

  QScrollArea* scroll = makeWatchScroll(body);

  auto* scaffold = new GlassScaffold(appBar_, scroll);
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  outer->addWidget(scaffold);

  // Going back closes without a result, whereas a finished delete closes with true; the opener can
  // tell the two apart.
  connect(appBar_, &WatchAppBar::backPressed, this, [this] { AppNavigator::pop(this); });
  connect(appBar_, &WatchAppBar::deletePressed, this,
          [this] { spawn(handleDelete(), QStringLiteral("video watch delete")); });
  connect(state_, &VideoWatchState::changed, this, &VideoWatchScreen::scheduleRefresh);
  connect(state_, &ScreenState::noticePosted, this, [this](const ScreenNotice& notice) { showNotice(this, notice); });
  // The first fill is direct, not scheduled, so the widgets match the state before the screen is
  // shown.
  refresh();
}

// The state is a child object and is deleted after this body has run, so dispose() is called while
// the child widgets still exist.
VideoWatchScreen::~VideoWatchScreen() {
  state_->dispose();
}

// The card is made without a parent and gets one when the caller adds it to the column's layout.
QWidget* VideoWatchScreen::buildArticleCard() {
  const AppTheme& theme = AppTheme::current();
  const VideoWatchInputs& in = state_->inputs();
  const QPointer<VideoWatchScreen> self(this);
  auto* card = new ClickableCard(
      [self] {
        if (self) spawn(self->openLinkedArticle(), QStringLiteral("video watch article"));
      },
      nullptr);
  card->setObjectName(QStringLiteral("LinkedArticleCard"));
  auto* row = new QHBoxLayout(card);
  row->setContentsMargins(12, 12, 12, 12);
  row->setSpacing(12);
  auto* thumb = new WatchCover(
      std::nullopt, VideoSourceRules::normalizeAssetUrl(in.articleThumbnailUrl),
      [](QPainter& painter, const QRectF& box) {
        painter.fillRect(box, QColor::fromRgba(fixed_colors::kWatchArticleStub));
        // In a box 88 wide the pictogram is 39.6 wide, centred on both axes.
        const qreal side = box.width() * 0.45;
        paintMediaGlyph(painter, MediaGlyph::Article,
                        QRectF(box.center() - QPointF(side / 2, side / 2), QSizeF(side, side)),
                        QColor::fromRgba(fixed_colors::kWatchBrandGreen));
      },
      14, card);
  thumb->setObjectName(QStringLiteral("LinkedArticleThumb"));
  thumb->setFixedSize(88, 88);
  row->addWidget(thumb, 0, Qt::AlignTop);
  auto* texts = new QVBoxLayout;
  texts->setSpacing(4);
  auto* label = new ToteText(QStringLiteral("Байланысты мақала"), card);
  label->setTextStyle(inked(theme.textTheme.labelMedium, theme.accents.accent));
  texts->addWidget(label);
  // openLinkedArticle() passes the same title to the route, so the card and the opened page agree.
  auto* articleTitle = new ToteText(state_->linkedArticleTitle(), card);
  articleTitle->setObjectName(QStringLiteral("LinkedArticleTitle"));
  TextStyle titleStyle = inked(theme.textTheme.titleMedium, theme.inks.ink);
  titleStyle.fontWeight = 700;
  articleTitle->setTextStyle(titleStyle);
  texts->addWidget(articleTitle);
  // A missing, empty or blank summary ends up empty here and adds no view; a long one is cut with
  // an ellipsis after three lines.
  const QString summary = in.articleSummary.value_or(QString()).trimmed();
  if (!summary.isEmpty()) {
    auto* summaryView = new ToteText(summary, card);
    summaryView->setObjectName(QStringLiteral("LinkedArticleSummary"));
    summaryView->setTextStyle(inked(theme.textTheme.bodySmall, theme.inks.secondary));
    summaryView->setMaxLines(3);
    summaryView->setOverflow(TextOverflow::Ellipsis);
    texts->addWidget(summaryView);
  }
  auto* openRow = new QHBoxLayout;
  openRow->setSpacing(6);
  auto* articleIcon = new QLabel(card);
  articleIcon->setPixmap(glyphPixmap(MediaGlyph::Article, theme.accents.accent, 16));
  openRow->addWidget(articleIcon);
  auto* openText = new ToteText(QStringLiteral("Мақаланы ашу"), card);
  openText->setTextStyle(inked(theme.textTheme.labelLarge, theme.accents.accent));
  openRow->addWidget(openText);
  auto* arrow = new QLabel(card);
  arrow->setPixmap(glyphPixmap(MediaGlyph::ArrowForward, theme.accents.accent, 16));
  openRow->addWidget(arrow);
  openRow->addStretch(1);
  texts->addLayout(openRow);
  row->addLayout(texts, 1);
  return card;
}

// Copied one by one, since a list of QPushButton pointers does not convert to a list of its base
// class. Empty when no chips were made.
QList<QAbstractButton*> VideoWatchScreen::platformChips() const {
  QList<QAbstractButton*> out;
  for (QPushButton* chip : chips_) out << chip;
  return out;
}

// Runs at each show, so a screen that is hidden and shown again asks for the start again.
void VideoWatchScreen::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  spawn(startAfterFirstFrame(), QStringLiteral("watch screen start"));
}

QCoro::Task<void> VideoWatchScreen::startAfterFirstFrame() {
  // The page draws first; the player and the requests come after.
  const QPointer<VideoWatchScreen> self(this);
  co_await FrameClock::firstFrameDrawn(this);
  // The screen may have closed during the wait, so self is tested before the member state_ is
  // touched.
  if (self) state_->start();
}

void VideoWatchScreen::scheduleRefresh() {
  // Every change before the next frame lands in one pass.
  if (refreshPending_) return;
  refreshPending_ = true;
  // A zero timer fires once control is back in the event loop: three changes in one turn queue one
  // refresh. Having this as context drops the timer if the screen is destroyed first.
  QTimer::singleShot(0, this, [this] {
    // refreshNow() may have run in between and cleared the flag; then there is nothing left to do.
    if (refreshPending_) refresh();
  });
}

void VideoWatchScreen::refreshNow() {
  refresh();
}

void VideoWatchScreen::refresh() {
  // Cleared before the work, so a change signalled during this pass can queue another one.
  refreshPending_ = false;
  const VideoWatchState& s = *state_;
  appBar_->setDeleting(s.isDeleting());
  playerArea_->refresh();
  for (QPushButton* chip : chips_) {
    const QString name = chip->text();
    // setChecked() does not emit clicked, so this cannot loop back into selectPlatform().
    chip->setChecked(s.platform() == name);
    chip->setEnabled(s.canSelectPlatform(name));
  }
  openOutside_->setVisible(s.showsOpenButton());
  policyHint_->setText(s.platformPolicyHint());
  rebuildBadges();
  noticeBox_->setVisible(s.platformNotice().has_value());
  // The optional is read only when it holds a text; a hidden box simply keeps its last one.
  if (s.platformNotice()) noticeBox_->setText(*s.platformNotice());
  errorBox_->setVisible(s.errorText().has_value());
  // errorText() decides whether the box shows, but the words come from platformErrorMessage().
  if (s.errorText()) errorBox_->setText(s.platformErrorMessage());
  // Debug lines need both the override permission and at least one event; they are shown one per
  // line.
  const bool debug = s.inputs().allowPlatformOverride && !s.debugEvents().isEmpty();
  debugBox_->setVisible(debug);
  if (debug) debugBox_->setText(s.debugEvents().join(u'\n'));
}

void VideoWatchScreen::rebuildBadges() {
  const QStringList badges = state_->shownBadges();
  badgeRow_->setVisible(!badges.isEmpty());
  // Leaves the widgets alone when the list is unchanged. The count matters on the first pass: an
  // empty list equals the initial shownBadges_, yet no row has been made.
  if (badges == shownBadges_ && badgeRow_->layout()->count() > 0) return;
  shownBadges_ = badges;
  // takeAt() detaches an item without deleting anything, so the widget and the item are both
  // deleted here. The badges go with their row, which is their parent.
  while (QLayoutItem* item = badgeRow_->layout()->takeAt(0)) {
    delete item->widget();
    delete item;
  }
  auto* row = new WrapRow(6, badgeRow_);
  for (const QString& badge : badges) row->addWidget(new WatchBadge(badge, row));
  badgeRow_->layout()->addWidget(row);
}

QCoro::Task<bool> VideoWatchScreen::handleDelete() {
  const VideoWatchInputs& in = state_->inputs();
  // Checked again because this method is public and can be called without the button.
  if (!in.canDelete || !in.onDelete || state_->isDeleting()) co_return false;
  // The question is put together before the wait and passed by value, so the inputs are not read
  // after the coroutine resumes.
  co_return co_await confirmWatchDelete(this, state_, QStringLiteral("Видеоны өшіру"),
                                        u'"' + in.title + QStringLiteral("\" видеосын өшіреміз бе?"));
}

QCoro::Task<void> VideoWatchScreen::openLinkedArticle() {
  const QString id = state_->inputs().articleId.value_or(QString()).trimmed();
  // A missing or blank id opens nothing. Past the wait below no member is touched, so no guard is
  // needed.
  if (id.isEmpty()) co_return;
  auto opening = Routes::current().openArticle(this, {id, state_->linkedArticleTitle()});
  co_await opening;
}

}  // namespace maralen
