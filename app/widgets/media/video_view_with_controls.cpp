/*
 * Shows one shared player with its own overlay and drives it directly. The constructor spawns a
 * coroutine that initializes the player if needed, subscribes to its changes and starts playback.
 * Each change then runs through playerChanged, which moves the view from Loading to Showing, or to
 * Failed through fail. Painting and clicks do their work only while Showing, and no path leads out
 * of Failed. Progress is painted and clicked in the reading direction, so those two calculations
 * have to stay mirror images of each other.
 */
#include "widgets/media/video_view_with_controls.h"

#include "platform/video_playback.h"
#include "theme/app_theme.h"
#include "theme/fixed_colors.h"
#include "utils/app_error.h"
#include "utils/async.h"
#include "widgets/spinner.h"
#include "widgets/tote_text.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace maralen {
namespace {

constexpr qreal kButton = 52;
constexpr qreal kBarHeight = 4;
constexpr qreal kBarMargin = 14;
constexpr qreal kBarTouch = 24;

// Whole seconds, rounded down, with hours only when needed: 65000 ms gives 1:05 and 3725000 ms
// gives 1:02:05. Negative times read 0:00.
QString clockText(qint64 ms) {
  const qint64 seconds = qMax<qint64>(0, ms / 1000);
  if (seconds >= 3600)
    return QStringLiteral("%1:%2:%3")
        .arg(seconds / 3600)
        .arg(seconds / 60 % 60, 2, 10, QLatin1Char('0'))
        .arg(seconds % 60, 2, 10, QLatin1Char('0'));
  return QStringLiteral("%1:%2").arg(seconds / 60).arg(seconds % 60, 2, 10, QLatin1Char('0'));
}

// The default error view: the fixed text, light on black.
QWidget* defaultErrorView(const QString&, QWidget* parent) {
  // The failure's message is left out of this view; it stays readable through errorMessage().
  auto* box = new QWidget(parent);
  box->setObjectName(QStringLiteral("VideoErrorView"));
  auto* column = new QVBoxLayout(box);
  column->setContentsMargins(16, 16, 16, 16);
  auto* text = new ToteText(VideoViewWithControls::kErrorText, box);
  TextStyle style;
  style.color = qRgb(0xFF, 0xFF, 0xFF);
  style.fontSize = 16;
  style.fontWeight = 600;
  text->setTextStyle(style);
  text->setTextAlignment(Qt::AlignCenter);
  column->addStretch();
  column->addWidget(text);
  column->addStretch();
  return box;
}

}  // namespace

const QString VideoViewWithControls::kErrorText = QStringLiteral("Видео ашылмады");

VideoViewWithControls::VideoViewWithControls(std::shared_ptr<VideoController> player, QWidget* parent,
                                             ErrorViewBuilder errorView)
    : QWidget(parent), player_(std::move(player)), errorViewBuilder_(std::move(errorView)) {
  setObjectName(QStringLiteral("VideoViewWithControls"));
  setAttribute(Qt::WA_OpaquePaintEvent);
  // Has to be settled, and the spinner created, before the null-player check below, because fail()
  // uses both.
  if (!errorViewBuilder_) errorViewBuilder_ = defaultErrorView;
  spinner_ = new Spinner(Spinner::pageLook(), this);
  spinner_->setColor(QColor::fromRgba(fixed_colors::kOnPicture));
  spinner_->setRunning(true);
  layoutChildren();
  if (!player_) {
    fail(QStringLiteral("no video player"));
    return;
  }
  // The coroutine is static and takes a guarded pointer and its own share of the player, so it can
  // outlive the view while initialization is pending.
  spawn(start(QPointer<VideoViewWithControls>(this), player_), QStringLiteral("VideoViewWithControls.start"));
}

// Nothing here pauses the player; whoever shares it decides whether playback goes on.
VideoViewWithControls::~VideoViewWithControls() = default;

QCoro::Task<void> VideoViewWithControls::start(QPointer<VideoViewWithControls> self,
                                               std::shared_ptr<VideoController> player) {
  // The error is only noted here, so that the check that the view still exists comes before any
  // use of it.
  QString failure;
  try {
    // A shared player may have been initialized by another holder already.
    if (!player->isInitialized()) co_await player->initialize();
  } catch (...) {
    failure = describeException(std::current_exception());
  }
  // The view may have been destroyed during the wait; then the player is not started either.
  if (!self || self->player_ != player) co_return;
  if (!failure.isEmpty()) {
    self->fail(failure);
    co_return;
  }
  const QPointer<VideoViewWithControls> view = self;
  // Subscribing before play() lets the view hear the changes that starting brings.
  player->follow(view, [view] {
    if (view) view->playerChanged();
  });
  player->play();
  // The player may have had a frame or a failure before the view subscribed, so its state is read
  // once without waiting for the next change.
  self->playerChanged();
}

void VideoViewWithControls::playerChanged() {
  if (phase_ == Phase::Failed || !player_) return;
  // Checked before anything else, so a failure ends Showing as well as Loading.
  if (!player_->failure().isEmpty()) {
    fail(player_->failure());
    return;
  }
  // An audio-only stream has no picture to wait for.
  const VideoPlayerValue value = player_->value();
  // Being initialized is not enough for a stream with a picture: at 1280x720 with no frame yet,
  // the spinner stays. An empty size means that no frame will come, so the controls appear at
  // once.
  if (phase_ == Phase::Loading && (!player_->currentFrame().isNull() || (value.initialized && value.size.isEmpty()))) {
    phase_ = Phase::Showing;
    spinner_->setRunning(false);
  }
  update();
}

void VideoViewWithControls::fail(const QString& message) {
  phase_ = Phase::Failed;
  error_ = message;
  spinner_->setRunning(false);
  if (!errorView_) {
    // Built at most once while it exists. A builder may return null, which leaves the plain
    // ground. The explicit show() is needed because Qt keeps a child hidden when it is added to a
    // parent that is already visible.
    errorView_ = errorViewBuilder_(message, this);
    if (errorView_) errorView_->show();
  }
  // Gives the new error view its geometry, since no resize event need follow.
  layoutChildren();
  update();
}

void VideoViewWithControls::layoutChildren() {
  const QSize ring = spinner_->sizeHint();
  // No layout manager is used, so the spinner is centred by hand here and again after every
  // resize.
  spinner_->setGeometry(QRect(QPoint((width() - ring.width()) / 2, (height() - ring.height()) / 2), ring));
  if (errorView_) errorView_->setGeometry(rect());
}

void VideoViewWithControls::resizeEvent(QResizeEvent*) {
  layoutChildren();
}

QSize VideoViewWithControls::sizeHint() const {
  return QSize(480, 270);
}

QRectF VideoViewWithControls::playButtonRect() const {
  const QPointF c = QRectF(rect()).center();
  return QRectF(c - QPointF(kButton / 2, kButton / 2), QSizeF(kButton, kButton));
}

QRectF VideoViewWithControls::progressRect() const {
  // The 18 px under the bar hold the times. At 480x270 the bar lies at y 234 to 238 and the text
  // at 241 to 257. The width stops at zero for views narrower than both margins.
  return QRectF(kBarMargin, height() - kBarMargin - 18 - kBarHeight, qMax<qreal>(0, width() - 2 * kBarMargin),
                kBarHeight);
}

void VideoViewWithControls::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(rect(), QColor::fromRgba(fixed_colors::kVideoGround));
  // While loading or failed, the spinner or the error view sits on this plain ground.
  if (phase_ != Phase::Showing || !player_) return;
  painter.setRenderHint(QPainter::Antialiasing);
  const QImage frame = player_->currentFrame();
  if (!frame.isNull()) {
    // Letterboxed: the picture keeps its shape.
    QSizeF fitted = QSizeF(frame.size()).scaled(QSizeF(size()), Qt::KeepAspectRatio);
    const QRectF target(QPointF((width() - fitted.width()) / 2, (height() - fitted.height()) / 2), fitted);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(target, frame);
  }
  if (!controlsShown_) return;
  const VideoPlayerValue value = player_->value();
  const QRectF button = playButtonRect();
  painter.setPen(Qt::NoPen);
  painter.setBrush(QColor::fromRgba(fixed_colors::kPlayDisc));
  painter.drawEllipse(button);
  painter.setBrush(fixed_colors::onPicture());
  const QPointF c = button.center();
  if (value.playing) {
    painter.drawRoundedRect(QRectF(c.x() - 9, c.y() - 11, 6, 22), 1.5, 1.5);
    painter.drawRoundedRect(QRectF(c.x() + 3, c.y() - 11, 6, 22), 1.5, 1.5);
  } else {
    QPolygonF triangle;
    triangle << QPointF(c.x() - 7, c.y() - 12) << QPointF(c.x() - 7, c.y() + 12) << QPointF(c.x() + 12, c.y());
    painter.drawPolygon(triangle);
  }
  // The bar and the times, on a soft shade so they read over any picture.
  const QRectF bar = progressRect();
  QLinearGradient shade(0, height() - 64, 0, height());
  shade.setColorAt(0, QColor::fromRgba(fixed_colors::kControlsShadeTop));
  shade.setColorAt(1, QColor::fromRgba(fixed_colors::kControlsShade));
  painter.fillRect(QRectF(0, height() - 64, width(), 64), shade);
  painter.setBrush(QColor::fromRgba(fixed_colors::kVideoTrack));
  painter.drawRoundedRect(bar, kBarHeight / 2, kBarHeight / 2);
  const double done = value.durationMs > 0 ? qBound(0.0, double(value.positionMs) / value.durationMs, 1.0) : 0.0;
  painter.setBrush(AppTheme::current().accents.accent);
  // Progress runs with the reading direction.
  QRectF filled = bar;
  filled.setWidth(bar.width() * done);
  // A quarter of a 452 px bar is 113 px: it covers x 14 to 127 left to right, and 353 to 466 right
  // to left.
  if (layoutDirection() == Qt::RightToLeft) filled.moveRight(bar.right());
  painter.drawRoundedRect(filled, kBarHeight / 2, kBarHeight / 2);
  painter.setPen(fixed_colors::onPicture());
  QFont font = painter.font();
  font.setPixelSize(12);
  painter.setFont(font);
  const QString times = clockText(value.positionMs) + QStringLiteral(" / ") + clockText(value.durationMs);
  painter.drawText(QRectF(bar.left(), bar.bottom() + 3, bar.width(), 16), Qt::AlignLeading | Qt::AlignVCenter, times);
}

void VideoViewWithControls::mouseReleaseEvent(QMouseEvent* event) {
  if (phase_ != Phase::Showing || !player_ || event->button() != Qt::LeftButton) return;
  const QPointF at = event->position();
  // Hidden controls take no clicks, so the first click only brings them back.
  if (controlsShown_ && playButtonRect().contains(at)) {
    if (player_->value().playing)
      player_->pause();
    else
      player_->play();
    update();
    return;
  }
  const QRectF bar = progressRect();
  // The 4 px bar is too thin to hit, so 12 px above and below it count too.
  const QRectF touch = bar.adjusted(0, -kBarTouch / 2, 0, kBarTouch / 2);
  const qint64 duration = player_->value().durationMs;
  // While the duration is unknown, a click on the bar falls through and toggles the controls.
  if (controlsShown_ && touch.contains(at) && duration > 0 && bar.width() > 0) {
    double share = (at.x() - bar.left()) / bar.width();
    // Undoes the mirroring in paintEvent: x = 353 on a bar from 14 to 466 is 0.75 from the left,
    // so it seeks to 0.25, or 30000 ms of 120000.
    if (layoutDirection() == Qt::RightToLeft) share = 1 - share;
    // seek() is a coroutine and an event handler cannot await it, so it is handed to spawn.
    spawn(player_->seek(qint64(qBound(0.0, share, 1.0) * duration)), QStringLiteral("VideoViewWithControls.seek"));
    update();
    return;
  }
  controlsShown_ = !controlsShown_;
  update();
}

}  // namespace maralen
