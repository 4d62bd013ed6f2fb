/*
 * Builds the audio player page and keeps its widgets in step with an AudioWatchState, which holds
 * the playback, loading and error facts. User actions go to the state as seek, toggle or delete
 * calls. The state answers with changed, which queues one refresh() that copies everything back
 * into the widgets. The state is started only after the first frame is drawn, and disposed of when
 * the screen is destroyed. While the user drags the seek bar, refreshes leave its handle alone.
 */
#include "screens/media/audio_watch_screen.h"

#include "screens/media/watch_screen_parts.h"

#include "config/api_config.h"
#include "config/network_url_sanitizer.h"
#include "theme/app_theme.h"
#include "theme/button_kind.h"
#include "theme/fixed_colors.h"
#include "theme/seek_bar_tokens.h"
#include "utils/async.h"
#include "widgets/app_navigator.h"
#include "widgets/confirm_dialog.h"
#include "widgets/discovery_glass.h"
#include "widgets/frame_clock.h"
#include "widgets/gradient_widgets.h"
#include "widgets/media/media_glyphs.h"
#include "widgets/media/watch_parts.h"
#include "widgets/spinner.h"
#include "widgets/tote_text.h"
#include "widgets/tote_text_transformer.h"
#include "widgets/wrap_row.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QSlider>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>

#include <cmath>

namespace maralen {
namespace {

constexpr int kSeekSteps = 1000;

// The 40 pixel pixmap at ratio 2 is 20 by 20 in painter units, hence the 20 unit rectangle. The
// ratio must be set before the painter opens for that scale to apply.
QIcon glyphIcon(MediaGlyph glyph, const QColor& color) {
  QPixmap pixmap(40, 40);
  pixmap.setDevicePixelRatio(2);
  pixmap.fill(Qt::transparent);
  QPainter painter(&pixmap);
  paintMediaGlyph(painter, glyph, QRectF(0, 0, 20, 20), color);
  return QIcon(pixmap);
}

void paintAudioPlaceholder(QPainter& painter, const QRectF& box) {
  QLinearGradient gradient(box.topLeft(), box.bottomRight());
  gradient.setColorAt(0, QColor::fromRgba(fixed_colors::kWatchAudioCoverStart));
  gradient.setColorAt(1, QColor::fromRgba(fixed_colors::kWatchAudioCoverEnd));
  painter.fillRect(box, gradient);
  // The glyph takes 42 % of the shorter side: a 300 by 200 box gives 84, moved back by 42 from the
  // centre on both axes.
  const qreal side = qMin(box.width(), box.height()) * 0.42;
  paintMediaGlyph(painter, MediaGlyph::Headphones,
                  QRectF(box.center() - QPointF(side / 2, side / 2), QSizeF(side, side)),
                  QColor::fromRgba(fixed_colors::kWatchBrandGreen));
}

TextStyle inked(TextStyle style, const QColor& color) {
  style.color = color.rgba();
  return style;
}

}  // namespace

AudioWatchScreen::AudioWatchScreen(AudioWatchInputs inputs, AudioWatchServices services, QWidget* parent)
    : QWidget(parent), state_(new AudioWatchState(std::move(inputs), std::move(services), this)) {
  setObjectName(QStringLiteral("AudioWatchScreen"));
  const AppTheme& theme = AppTheme::current();
  // The constructor's arguments have been moved into the state by now, so the inputs must be read
  // from there.
  const AudioWatchInputs& in = state_->inputs();

  // Deleting is offered only with both the permission and a callback; handleDelete() checks the
  // same pair again.
  appBar_ = new WatchAppBar(QStringLiteral("Аудио"), in.canDelete && bool(in.onDelete));
  panel_ = new QWidget;
  auto* column = new QVBoxLayout(panel_);
  column->setContentsMargins(18, 18, 18, 24);
  column->setSpacing(12);

  cover_ = new WatchCover(in.thumbnailBytes, sanitizeNetworkUrl(in.thumbnailUrl, ApiConfig::primaryBaseUrl(), true),
                          paintAudioPlaceholder, 20, panel_);
  cover_->setObjectName(QStringLiteral("AudioCover"));
  column->addWidget(cover_);

  if (!in.badges.isEmpty()) {
    auto* row = new WrapRow(6, panel_);
    row->setObjectName(QStringLiteral("AudioBadges"));
    for (qsizetype i = 0; i < in.badges.size() && i < kShownBadges; ++i) {
      auto* badge = new WatchBadge(in.badges[i], row);
      row->addWidget(badge);
      badges_ << badge;
    }
    column->addWidget(row);
  }

  addWatchHeader(column, panel_, QStringLiteral("Audio"), in.title, in.subtitle, in.introduction);

  // The order of the addWidget calls sets the page numbers refresh() relies on: 0 the spinner, 1
  // the error, 2 the controls.
  block_ = new QStackedWidget(panel_);
  auto* loading = new QWidget;
  auto* loadingRow = new QHBoxLayout(loading);
  spinner_ = new Spinner(loading);
  loadingRow->addWidget(spinner_, 0, Qt::AlignCenter);
  block_->addWidget(loading);
  error_ = new ToteText;
  error_->setObjectName(QStringLiteral("AudioError"));
  TextStyle errorStyle = inked(theme.textTheme.bodyLarge, theme.accents.danger);
  errorStyle.fontWeight = 700;
  error_->setTextStyle(errorStyle);
  block_->addWidget(error_);
  auto* controls = new QWidget;
  // Players read left to right in every script.
  controls->setLayoutDirection(Qt::LeftToRight);
  auto* controlsColumn = new QVBoxLayout(controls);
  controlsColumn->setContentsMargins(0, 0, 0, 0);
  controlsColumn->setSpacing(6);
  seekBar_ = new QSlider(Qt::Horizontal, controls);
  seekBar_->setObjectName(QStringLiteral("AudioSeekBar"));
  seekBar_->setRange(0, kSeekSteps);
  seekBar_->setStyleSheet(SeekBarTokens::styleSheet(theme));
  controlsColumn->addWidget(seekBar_);
  auto* times = new QHBoxLayout;
  position_ = new ToteText(controls);
  position_->setObjectName(QStringLiteral("AudioPosition"));
  duration_ = new ToteText(controls);
  duration_->setObjectName(QStringLiteral("AudioDuration"));
  for (ToteText* time : {position_, duration_}) {
    time->setTextStyle(inked(theme.textTheme.bodySmall, theme.inks.secondary));
    time->setTextDirection(Qt::LeftToRight);
  }
  // AlignAbsolute keeps the text at the physical right even if the layout direction is mirrored.
  duration_->setTextAlignment(Qt::AlignRight | Qt::AlignAbsolute);
  times->addWidget(position_);
  times->addStretch(1);
  times->addWidget(duration_);
  controlsColumn->addLayout(times);
  playButton_ = new QPushButton(controls);
  playButton_->setObjectName(QStringLiteral("AudioPlayButton"));
  setButtonKind(playButton_, ButtonKind::Filled);
  playButton_->setMinimumHeight(44);
  controlsColumn->addWidget(playButton_);
  block_->addWidget(controls);
  column->addWidget(block_);
  column->addStretch(1);

  // The panel follows the reading mode, so its texts keep their contrast.
  AppPanel::Style panelStyle;
  panelStyle.color = theme.surfaces.panel;
  panelStyle.border = theme.surfaces.panelEdge;
  auto* glass = new AppPanel(panel_, panelStyle);
  glass->setObjectName(QStringLiteral("AudioPanel"));
  auto* holder = new QWidget;
  auto* holderColumn = new QVBoxLayout(holder);
  holderColumn->setContentsMargins(12, 4, 12, 16);
  holderColumn->addWidget(glass);
  QScrollArea* scroll = makeWatchScroll(holder);

  auto* scaffold = new GlassScaffold(appBar_, scroll);
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  outer->addWidget(scaffold);

  connect(seekBar_, &QSlider::sliderPressed, this, [this] { dragging_ = true; });
  connect(seekBar_, &QSlider::sliderReleased, this, [this] { dragging_ = false; });
  // sliderMoved comes from a user's drag and not from setValue(), so refresh() cannot cause a seek
  // through it. Each step of the drag seeks at once.
  connect(seekBar_, &QSlider::sliderMoved, this, [this](int value) { state_->seek(double(value) / kSeekSteps); });
  // Qt emits this signal before value() takes the new position. The zero timer reads it one turn
  // of the event loop later; a direct read would seek to the old place.
  connect(seekBar_, &QSlider::actionTriggered, this, [this](int action) {
    // Page clicks and keys move the slider without a drag.
    if (action != QAbstractSlider::SliderMove)
      QTimer::singleShot(0, this, [this] { state_->seek(double(seekBar_->value()) / kSeekSteps); });
  });
  connect(playButton_, &QPushButton::clicked, this, [this] { state_->togglePlayback(); });
  connect(appBar_, &WatchAppBar::backPressed, this, [this] { AppNavigator::pop(this); });
  connect(appBar_, &WatchAppBar::deletePressed, this,
          [this] { spawn(handleDelete(), QStringLiteral("audio watch delete")); });
  connect(state_, &AudioWatchState::changed, this, &AudioWatchScreen::scheduleRefresh);
  connect(state_, &ScreenState::noticePosted, this, [this](const ScreenNotice& notice) { showNotice(this, notice); });
  // Fills the widgets at once from the state's initial values, without waiting for a first changed
  // signal.
  refresh();
}

// The state is a child object, deleted later by the QObject base. Disposing of it here happens
// while the screen's widgets still exist.
AudioWatchScreen::~AudioWatchScreen() {
  state_->dispose();
}

void AudioWatchScreen::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  spawn(startAfterFirstFrame(), QStringLiteral("watch screen start"));
}

QCoro::Task<void> AudioWatchScreen::startAfterFirstFrame() {
  // The page draws first; the player and the requests come after.
  const QPointer<AudioWatchScreen> self(this);
  co_await FrameClock::firstFrameDrawn(this);
  // The screen may be destroyed while the coroutine waits, so the guard must be tested before any
  // member is touched.
  if (self) state_->start();
}

void AudioWatchScreen::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  // 40 % of the room below the bar, within 120 and 280.
  const int room = height() - appBar_->sizeHint().height();
  // With 500 pixels of room the cover is 200 high; 200 would give 80 and is raised to 120, and 800
  // would give 320 and is cut to 280.
  cover_->setFixedHeight(qBound(120, int(room * 0.4), 280));
}

// Several changes in one turn of the event loop share a single refresh: the first sets the flag
// and the rest return early. A direct refresh() in between clears the flag, and the timer then
// does nothing.
void AudioWatchScreen::scheduleRefresh() {
  if (refreshPending_) return;
  refreshPending_ = true;
  QTimer::singleShot(0, this, [this] {
    if (refreshPending_) refresh();
  });
}

// Brings the widgets up to date before returning, for callers that cannot wait for the queued
// refresh.
void AudioWatchScreen::refreshNow() {
  refresh();
}

void AudioWatchScreen::refresh() {
  refreshPending_ = false;
  const AudioWatchState& s = *state_;
  appBar_->setDeleting(s.isDeleting());
  spinner_->setRunning(s.isLoading());
  // Loading takes precedence over an error text, so an earlier error stays hidden while loading
  // runs.
  if (s.isLoading()) {
    block_->setCurrentIndex(0);
  } else if (s.errorText()) {
    error_->setText(*s.errorText());
    block_->setCurrentIndex(1);
  } else {
    block_->setCurrentIndex(2);
  }
  // Playback progress must not pull the handle from under the pointer. The blocker keeps this move
  // from emitting the slider's signals. A fraction of 0.3337 rounds to step 334.
  if (!dragging_) {
    const QSignalBlocker quiet(seekBar_);
    seekBar_->setValue(int(std::lround(s.progressFraction() * kSeekSteps)));
  }
  position_->setText(AudioWatchState::formatDuration(s.positionMs() / 1000));
  duration_->setText(AudioWatchState::formatDuration(s.durationMs() / 1000));
  const QString label = s.isPlaying() ? QStringLiteral("Тоқтату") : QStringLiteral("Тыңдау");
  playButton_->setText(ToteTextTransformer::transform(label));
  // The icon's ink comes from forMode(false) and not from the current theme, unlike the colours
  // set in the constructor.
  playButton_->setIcon(
      glyphIcon(s.isPlaying() ? MediaGlyph::Pause : MediaGlyph::Play, AppTheme::forMode(false).components.filledText));
  // Keeps the label as it was before the script transform, since the button's own text may differ
  // from it.
  playButton_->setProperty("label", label);
}

// Gives false without asking when deleting is not allowed, has no callback or is already running,
// so a second press during a delete does nothing. Otherwise the result is that of the confirmation
// helper.
QCoro::Task<bool> AudioWatchScreen::handleDelete() {
  const AudioWatchInputs& in = state_->inputs();
  if (!in.canDelete || !in.onDelete || state_->isDeleting()) co_return false;
  co_return co_await confirmWatchDelete(this, state_, QStringLiteral("Аудионы өшіру"),
                                        u'"' + in.title + QStringLiteral("\" аудиосын өшіреміз бе?"));
}

}  // namespace maralen
