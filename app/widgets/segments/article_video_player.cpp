/*
 * Plays one video address inline and shows a placeholder box when start-up fails. Each new address
 * spawns a start-up coroutine that puts its controller in `controller_`, waits for the old one to
 * close, initializes the new one and then lets frames be drawn. Whichever controller sits in
 * `controller_` marks the start-up that still counts, so a resumed coroutine compares against it
 * before touching the view. Painting, sizing and mouse input depend on `initialized_` and
 * `failed_`. Reports and disposals run as detached tasks and can outlast the widget.
 */
#include "widgets/segments/article_video_player.h"

#include "platform/video_playback.h"
#include "services/error_reporting_service.h"
#include "theme/app_theme.h"
#include "theme/fixed_colors.h"
#include "utils/app_context.h"
#include "utils/app_error.h"
#include "utils/async.h"
#include "widgets/tote_text.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

namespace maralen {
namespace {

constexpr double kRadius = 14;
constexpr double kButton = 48;

// Kept in the AppContext and not in a player, because a report can outlast the player whose
// failure it describes.
struct Reports {
  int pending = 0;
};

// The message is taken by value: the coroutine keeps its own copy across the wait, where a
// reference could dangle.
QCoro::Task<void> sendReport(QString message) {
  ++AppContext::current().get<Reports>().pending;
  auto reporter = std::make_shared<ErrorReportingService>();
  try {
    co_await reporter->reportError(message, QStringLiteral("PlayerError"));
  } catch (...) {
    // reportError never fails; the count must fall all the same.
  }
  // Looked up afresh, since the context may have gone during the wait; without one the decrement
  // is skipped.
  if (AppContext* context = AppContext::currentOrNull()) --context->get<Reports>().pending;
}

void reportPlayerError(const QString& message) {
  spawn(sendReport(message), QStringLiteral("ArticleVideoPlayer.report"));
}

// Disposal runs to its end even after the view has gone.
void disposeDetached(std::shared_ptr<VideoController> controller) {
  if (!controller) return;
  // The lambda captures nothing and takes the controller as a parameter. Parameters are kept in
  // the coroutine's frame, while captures would die with the lambda object when this function
  // returns, before the disposal has finished.
  auto run = [](std::shared_ptr<VideoController> c) -> QCoro::Task<void> { co_await c->dispose(); };
  spawn(run(std::move(controller)), QStringLiteral("ArticleVideoPlayer.dispose"));
}

}  // namespace

const QString VideoPlaceholder::kText = QStringLiteral("Видео табылмады");

VideoPlaceholder::VideoPlaceholder(bool flatLayout, QWidget* parent) : QWidget(parent), flat_(flatLayout) {
  setObjectName(QStringLiteral("VideoPlaceholder"));
  auto* text = new ToteText(kText, this);
  TextStyle style;
  style.color = AppTheme::forMode(false).inks.muted.rgba();
  style.fontSize = 14;
  text->setTextStyle(style);
  text_ = text;
  QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Fixed);
  policy.setHeightForWidth(true);
  setSizePolicy(policy);
}

QSize VideoPlaceholder::sizeHint() const {
  return QSize(240, heightForWidth(240));
}

int VideoPlaceholder::heightForWidth(int width) const {
  // Takes off two margins of 16, the icon's 24 and a gap of 8: a width of 240 leaves 176 for the
  // text. The floor of 1 keeps the width positive in a very narrow box. The height is never below
  // 32 + 24 = 56, so the icon fits beside a single line.
  const int textWidth = qMax(1, width - 16 * 2 - 24 - 8);
  return 16 * 2 + qMax(24, text_->heightForWidth(textWidth));
}

void VideoPlaceholder::resizeEvent(QResizeEvent*) {
  const int textWidth = qMax(1, width() - 16 * 2 - 24 - 8);
  const int h = text_->heightForWidth(textWidth);
  // The text starts at 48, right of the icon, and must use the same width as heightForWidth, or it
  // could wrap to more lines than the height allows for.
  text_->setGeometry(16 + 24 + 8, (height() - h) / 2, textWidth, h);
}

void VideoPlaceholder::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  if (!flat_) {
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor::fromRgba(fixed_colors::kArticleVideoPlaceholder));
    painter.drawRoundedRect(QRectF(rect()), 12, 12);
  }
  // A picture frame with a stroke through it: an image that cannot be shown.
  const QRectF icon(16, (height() - 24) / 2.0, 24, 24);
  QPen pen(AppTheme::forMode(false).inks.hint, 2);
  painter.setPen(pen);
  painter.setBrush(Qt::NoBrush);
  painter.drawRoundedRect(icon.adjusted(3, 4, -3, -4), 2, 2);
  painter.drawLine(icon.topLeft() + QPointF(3, 3), icon.bottomRight() - QPointF(3, 3));
}

ArticleVideoPlayer::ArticleVideoPlayer(QString videoUrl, QWidget* parent, ErrorSink onError)
    : QWidget(parent), videoUrl_(std::move(videoUrl)), onError_(std::move(onError)) {
  setObjectName(QStringLiteral("ArticleVideoPlayer"));
  QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
  policy.setHeightForWidth(true);
  setSizePolicy(policy);
  // Set before the spawn: a QCoro task runs at once up to its first wait, so an unplayable address
  // reaches the sink before the constructor returns.
  if (!onError_) onError_ = reportPlayerError;
  spawn(initialize(QPointer<ArticleVideoPlayer>(this)), QStringLiteral("ArticleVideoPlayer.initialize"));
}

int ArticleVideoPlayer::pendingReports() {
  return AppContext::current().get<Reports>().pending;
}

ArticleVideoPlayer::~ArticleVideoPlayer() {
  // Without waiting: the controller ends on its own.
  disposeDetached(std::move(controller_));
}

void ArticleVideoPlayer::setVideoUrl(QString videoUrl) {
  // Setting the same address again does nothing, so it does not retry a failed start-up.
  if (videoUrl == videoUrl_) return;
  videoUrl_ = std::move(videoUrl);
  // Both flags are cleared before the spawn, because an address refused at once sets `failed_`
  // again within that call.
  initialized_ = false;
  failed_ = false;
  if (placeholder_) placeholder_->deleteLater();
  updateGeometry();
  update();
  spawn(initialize(QPointer<ArticleVideoPlayer>(this)), QStringLiteral("ArticleVideoPlayer.initialize"));
}

// Static, with a weak pointer, because the view can be deleted during a wait. Up to the first wait
// `self` is used unchecked: the callers are the view's own members.
QCoro::Task<void> ArticleVideoPlayer::initialize(QPointer<ArticleVideoPlayer> self) {
  std::shared_ptr<VideoController> old = self->controller_;
  std::shared_ptr<VideoController> next;
  const QUrl url(self->videoUrl_, QUrl::StrictMode);
  if (!VideoPlayback::isPlayableAddress(url)) {
    self->controller_ = nullptr;
    disposeDetached(std::move(old));
    self->startFailed(QStringLiteral("not a playable video address"));
    co_return;
  }
  try {
    next = VideoPlayback::backend().createVideoController(url);
  } catch (...) {
    self->controller_ = nullptr;
    disposeDetached(std::move(old));
    self->startFailed(describeException(std::current_exception()));
    co_return;
  }
  // Published before any wait. If address B arrives while A is starting, B's run finds A's
  // controller here as its `old` and replaces it; when A resumes, the comparison with `next` fails
  // and A gives up.
  self->controller_ = next;
  self->initialized_ = false;
  if (old) {
    try {
      co_await old->dispose();
    } catch (...) {
      // A controller that fails to close is gone all the same.
    }
  }
  QString failure;
  try {
    // The wait for the old controller may have let the view go or a newer address in; then the new
    // controller is not initialized at all.
    if (self && self->controller_ == next) co_await next->initialize();
  } catch (...) {
    failure = describeException(std::current_exception());
  }
  // Checked again after the second wait, and before the failure is looked at, so an overtaken
  // start-up that failed neither shows the placeholder nor reports.
  const bool current = self && self->controller_ == next;
  if (!current) {
    // Overtaken by a newer address, or the view is gone: never shown.
    disposeDetached(std::move(next));
    co_return;
  }
  if (!failure.isEmpty()) {
    self->controller_ = nullptr;
    disposeDetached(std::move(next));
    self->startFailed(failure);
    co_return;
  }
  // The callback gets a weak pointer because the controller is shared with its detached disposal
  // and may outlive the view.
  QPointer<ArticleVideoPlayer> view = self;
  next->follow(view, [view] {
    if (view) view->update();
  });
  self->initialized_ = true;
  self->updateGeometry();
  self->update();
}

void ArticleVideoPlayer::startFailed(const QString& message) {
  failed_ = true;
  if (!placeholder_) {
    placeholder_ = new VideoPlaceholder(false, this);
    // The geometry is set here because no resize event need follow, and a child added to a visible
    // parent stays hidden until it is shown.
    placeholder_->setGeometry(rect());
    placeholder_->show();
  }
  updateGeometry();
  update();
  // An exception from the caller's sink is reported here, so it does not escape into the start-up
  // coroutine.
  try {
    if (onError_) onError_(QStringLiteral("[ArticleVideoPlayer] ") + message);
  } catch (...) {
    reportSpawnFailure(QStringLiteral("ArticleVideoPlayer.onError"), std::current_exception());
  }
}

void ArticleVideoPlayer::togglePlay() {
  if (!controller_) return;
  if (controller_->isPlaying())
    controller_->pause();
  else
    controller_->play();
  update();
}

// Until a controller is ready and gives a positive ratio, 16:9 stands in, which also rules out
// dividing by zero: a width of 320 gives a height of 180.
double ArticleVideoPlayer::aspect() const {
  if (initialized_ && controller_ && controller_->aspectRatio() > 0) return controller_->aspectRatio();
  return 16.0 / 9.0;
}

QSize ArticleVideoPlayer::sizeHint() const {
  return QSize(320, heightForWidth(320));
}

int ArticleVideoPlayer::heightForWidth(int width) const {
  if (failed_ && placeholder_) return placeholder_->heightForWidth(width);
  return qRound(width / aspect());
}

QRectF ArticleVideoPlayer::buttonRect() const {
  const QRectF box = rect();
  return QRectF(box.center() - QPointF(kButton / 2, kButton / 2), QSizeF(kButton, kButton));
}

void ArticleVideoPlayer::resizeEvent(QResizeEvent*) {
  if (placeholder_) placeholder_->setGeometry(rect());
}

void ArticleVideoPlayer::paintEvent(QPaintEvent*) {
  // The placeholder child paints itself over the whole box.
  if (failed_) return;
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  QPainterPath clip;
  clip.addRoundedRect(QRectF(rect()), kRadius, kRadius);
  painter.setClipPath(clip);
  if (!initialized_ || !controller_) {
    painter.fillRect(rect(), QColor::fromRgba(fixed_colors::kArticleVideoLoading));
    const QRectF spinner(width() / 2.0 - 14, height() / 2.0 - 14, 28, 28);
    painter.setPen(QPen(AppTheme::forMode(false).accents.success, 3, Qt::SolidLine, Qt::RoundCap));
    // Qt counts arcs in sixteenths of a degree, and a negative span runs clockwise: from twelve
    // o'clock through 270 degrees to nine, leaving the upper left quarter open.
    painter.drawArc(spinner, 90 * 16, -270 * 16);
    return;
  }
  painter.fillRect(rect(), QColor::fromRgba(fixed_colors::kVideoGround));
  const QImage frame = controller_->currentFrame();
  // The frame is stretched to the box without regard to its own ratio; heightForWidth is what
  // keeps the two alike. With no frame yet, the ground colour stays.
  if (!frame.isNull()) painter.drawImage(QRectF(rect()), frame);
  if (!showControls_) return;
  const QRectF button = buttonRect();
  painter.setPen(Qt::NoPen);
  painter.setBrush(QColor::fromRgba(fixed_colors::kArticlePlayDisc));
  painter.drawEllipse(button);
  painter.setBrush(fixed_colors::onPicture());
  const QPointF c = button.center();
  if (controller_->isPlaying()) {
    painter.drawRect(QRectF(c.x() - 8, c.y() - 10, 5, 20));
    painter.drawRect(QRectF(c.x() + 3, c.y() - 10, 5, 20));
  } else {
    QPolygonF triangle;
    // The triangle reaches 6 left and 11 right of the centre, which puts its centroid almost on
    // the disc's centre.
    triangle << QPointF(c.x() - 6, c.y() - 11) << QPointF(c.x() - 6, c.y() + 11) << QPointF(c.x() + 11, c.y());
    painter.drawPolygon(triangle);
  }
}

void ArticleVideoPlayer::mouseReleaseEvent(QMouseEvent* event) {
  if (!initialized_ || failed_ || event->button() != Qt::LeftButton) return;
  // The hit area is the button's whole square, and counts only while the controls are shown. A
  // left click elsewhere, or with the controls hidden, switches their visibility without touching
  // playback.
  if (showControls_ && buttonRect().contains(event->position())) {
    togglePlay();
    return;
  }
  showControls_ = !showControls_;
  update();
}

}  // namespace maralen
