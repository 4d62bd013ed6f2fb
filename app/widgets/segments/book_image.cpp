/*
 * Shows one picture of a book: finds it stored or downloads it, decodes it on a worker and draws
 * it scaled, with at most one fade-in per view. Each load carries the `generation_` it started
 * with and stops after a wait if a newer load has raised it. The state becomes loaded once the
 * file is there, before decoding, so the view keeps a size of zero until the picture itself
 * arrives. sizeHint and painting both go through boxSize, which keeps the drawn area equal to the
 * space asked for. A tap opens the stored file in the full screen viewer.
 */
#include "widgets/segments/book_image.h"

#include "models/download_result.h"
#include "platform/http_client.h"
#include "services/download_manager.h"
#include "services/image_downloader.h"
#include "storage/worker_job.h"
#include "utils/app_error.h"
#include "utils/async.h"
#include "utils/bounded_image.h"
#include "widgets/frame_clock.h"
#include "widgets/segments/full_screen_image_viewer.h"

#include <QApplication>
#include <QEasingCurve>
#include <QFileInfo>
#include <QMouseEvent>
#include <QPainter>
#include <QVariantAnimation>

#include <cmath>
#include <exception>

namespace maralen {

namespace {

// A display size from a document never makes a view larger than this.
constexpr double kLargestSide = 16384;

// The platform's ease-in: a cubic Bézier through (0.42, 0) and (1, 1).
QEasingCurve easeIn() {
  QEasingCurve curve(QEasingCurve::BezierSpline);
  // The arguments are two control points and the end point; the curve starts at (0, 0) by itself
  // and has to end at (1, 1).
  curve.addCubicBezierSegment(QPointF(0.42, 0.0), QPointF(1.0, 1.0), QPointF(1.0, 1.0));
  return curve;
}

double side(double value) {
  // Non-finite values are sorted out first, because clamp would pass NaN through. So -5 and NaN
  // give 0, and 20000 gives 16384.
  return std::isfinite(value) ? std::clamp(value, 0.0, kLargestSide) : 0.0;
}

// The factor that brings `extent` within `limit`; never above 1.
double shrinkFor(double extent, std::optional<double> limit) {
  // A missing, NaN or infinite limit means no limit, and an empty extent is not divided by. An
  // extent of 800 with a limit of 400 gives 0.5; 300 with 400 would give 1.33 and is held at 1.
  if (!limit || std::isnan(*limit) || std::isinf(*limit) || extent <= 0) return 1.0;
  return std::clamp(*limit / extent, 0.0, 1.0);
}

// The message of a failure by its kind, where its text does not say it.
QString messageForFailure(std::exception_ptr failure) {
  const QString text = failureTextForm(failure);
  // The status codes are looked for first, since by its type alone such a failure could be taken
  // for a connection error.
  if (text.contains(QStringLiteral("HTTP 404")) || text.contains(QStringLiteral("HTTP 403")))
    return BookImage::errorMessageFor(text);
  try {
    std::rethrow_exception(failure);
  } catch (const HttpException& e) {
    if (e.isTimeout()) return BookImage::errorMessageFor(QStringLiteral("TimeoutException"));
    // Cancelled and invalid requests say nothing about the connection, so they fall through to the
    // message chosen from their text.
    if (e.kind() != HttpException::Kind::Cancelled && e.kind() != HttpException::Kind::InvalidRequest)
      return BookImage::errorMessageFor(QStringLiteral("SocketException"));
  } catch (const TimeoutError&) {
    return BookImage::errorMessageFor(QStringLiteral("TimeoutException"));
  } catch (...) {
  }
  return BookImage::errorMessageFor(text);
}

}  // namespace

// Nested in BookImage so that it can reach private members, while the coroutine itself holds the
// view only weakly. The downloader is shared, so it lives until the load is done even if the
// options are replaced.
struct BookImage::Load {
  static QCoro::Task<void> run(QPointer<BookImage> self, std::uint64_t generation,
                               std::shared_ptr<ImageDownloader> downloader, QString url) {
    // True while the view exists and no newer load has begun: a run started with generation 3
    // stops once startLoad has moved the view to 4. It has to be asked after each wait, before
    // `self` is touched.
    const auto current = [&self, generation] { return self && self->generation_ == generation; };
    std::exception_ptr failure;
    try {
      // Thrown inside the try, so a missing downloader ends in the error state like a failed
      // download.
      if (!downloader) throw StateError(QStringLiteral("the picture has no downloader"));
      // The book id is part of every picture's path: checked before one is
      // built.
      requireValidIdentifier(downloader->bookId());
      QCoro::Task<bool> check = downloader->isImageDownloaded(url);
      const bool stored = co_await check;
      if (!current()) co_return;
      QString path;
      if (stored) {
        path = downloader->getLocalImagePath(url);
      } else {
        QCoro::Task<QString> download = downloader->downloadImage(url);
        path = co_await download;
        if (!current()) co_return;
      }
      if (!QFileInfo(path).isFile()) throw AppError(QStringLiteral("Image file not found: invalid file"));
      // Set before the state changes, because setState emits a signal and listeners may ask for
      // the full screen view, which needs the path.
      self->localPath_ = path;
      self->setState(ImageLoadingState::loaded);

      QImage picture;
      try {
        // The worker gets a copy of the path and nothing of the view, which may be gone before
        // decoding ends.
        QCoro::Task<QImage> decode =
            runOnWorker<QImage>(nullptr, std::function<QImage()>([path] { return decodeImageFileBounded(path); }));
        picture = co_await decode;
      } catch (...) {
        // Undecodable: an empty box, as for a missing picture.
        picture = QImage();
      }
      if (!current()) co_return;
      self->applyPicture(std::move(picture));
    } catch (...) {
      failure = std::current_exception();
    }
    // A failure of an overtaken load is dropped, so it cannot replace the state of the newer one.
    // The message is stored before setState tells listeners about the error.
    if (failure && current()) {
      self->errorMessage_ = messageForFailure(failure);
      self->setState(ImageLoadingState::error);
    }
  }
};

BookImage::BookImage(Options options, QWidget* parent)
    : QWidget(parent), options_(std::move(options)), fade_(new QVariantAnimation(this)) {
  setObjectName(QStringLiteral("BookImage"));
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  fade_->setObjectName(QStringLiteral("fadeAnimation"));
  fade_->setStartValue(0.0);
  fade_->setEndValue(1.0);
  fade_->setDuration(kFadeDurationMs);
  fade_->setEasingCurve(easeIn());
  connect(fade_, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
    opacity_ = value.toDouble();
    update();
  });
  // Comes last because the load's first steps run within this call.
  startLoad();
}

BookImage::~BookImage() = default;

void BookImage::setOptions(Options options) {
  // Compared before the options are moved. New limits or display sizes only lay out the picture
  // already decoded; a new address alone loads again.
  const bool reload = options.imageUrl != options_.imageUrl;
  options_ = std::move(options);
  if (reload) {
    startLoad();
  } else {
    updateGeometry();
    update();
  }
}

void BookImage::startLoad() {
  // Raised first, so a load still waiting is out of date before the fields below are cleared.
  const std::uint64_t generation = ++generation_;
  localPath_.reset();
  picture_ = QImage();
  decoded_ = false;
  errorMessage_.clear();
  setState(ImageLoadingState::loading);
  spawn(Load::run(QPointer<BookImage>(this), generation, options_.downloader, options_.imageUrl),
        QStringLiteral("BookImage.load"));
}

void BookImage::setState(ImageLoadingState state) {
  loadState_ = state;
  // sizeHint depends on the state, so the layout must ask again; the signal goes out last, when
  // the view is consistent.
  updateGeometry();
  update();
  emit loadStateChanged();
}

void BookImage::applyPicture(QImage picture) {
  picture_ = std::move(picture);
  decoded_ = true;
  // Once per view, and only for a picture that arrives after its view was
  // on screen: a picture ready with its first frame is drawn at once.
  const bool fade = !picture_.isNull() && !fadeUsed_ && isVisible() && FrameClock::hasDrawnFrame(this);
  // Marked even when the picture appears without a fade, so a later address in the same view does
  // not fade in either. An undecodable picture does not use the fade up.
  if (!picture_.isNull()) fadeUsed_ = true;
  if (fade) {
    opacity_ = 0.0;
    fade_->start();
  } else {
    opacity_ = 1.0;
  }
  updateGeometry();
  update();
  emit decodedChanged();
}

// Returns null while no file is stored or when full screen is turned off. It works from the file,
// so it does not wait for decoding.
FullScreenImageViewer* BookImage::showImageFullScreen() {
  if (!localPath_ || !options_.enableFullScreen) return nullptr;
  // No haptic engine on the desktop: the tap itself is the feedback.
  return FullScreenImageViewer::open(this, *localPath_);
}

QSizeF BookImage::boxSize(QSizeF picture, const Options& options) {
  // A full display size wins over the picture's own shape and over the maximum sizes; with only
  // one of the two given, both are ignored here.
  if (options.displayWidth && options.displayHeight)
    return QSizeF(side(*options.displayWidth), side(*options.displayHeight));
  const double w = side(picture.width());
  const double h = side(picture.height());
  if (w <= 0 || h <= 0) return QSizeF(0, 0);
  // The smaller factor serves both sides, which keeps the ratio. A 1200 by 800 picture with limits
  // of 600 and 600 has factors 0.5 and 0.75, and becomes 600 by 400.
  const double scale = std::min(shrinkFor(w, options.maxWidth), shrinkFor(h, options.maxHeight));
  return QSizeF(w * scale, h * scale);
}

QRectF BookImage::fitInside(QSizeF picture, const QRectF& box) {
  if (picture.isEmpty() || box.isEmpty()) return QRectF();
  // Enlarges as well as shrinks: 400 by 200 in a box of 300 by 300 becomes 300 by 150, placed 75
  // down. This matters when a display size has another ratio than the picture.
  const QSizeF fitted = picture.scaled(box.size(), Qt::KeepAspectRatio);
  return QRectF(box.x() + (box.width() - fitted.width()) / 2, box.y() + (box.height() - fitted.height()) / 2,
                fitted.width(), fitted.height());
}

QString BookImage::errorMessageFor(const QString& failure) {
  const QString lower = failure.toLower();
  // The order decides when several words match: a text with both "socket" and "timeout" gives the
  // connection message. The load's own "invalid file" error ends at the broken file message.
  if (failure.contains(QStringLiteral("HTTP 404"))) return QStringLiteral("Сурет табылмады");
  if (failure.contains(QStringLiteral("HTTP 403"))) return QStringLiteral("Суретке қатынау рұқсаты жоқ");
  if (lower.contains(QStringLiteral("socket")) || lower.contains(QStringLiteral("network")))
    return QStringLiteral("Интернет байланыс қатесі");
  if (lower.contains(QStringLiteral("timeout")) || lower.contains(QStringLiteral("timed out")))
    return QStringLiteral("Сурет жүктеу уақыты бітті");
  if (lower.contains(QStringLiteral("invalid")) || lower.contains(QStringLiteral("corrupt")))
    return QStringLiteral("Сурет файлы бұзылған");
  return QStringLiteral("Сурет жүктеуде қателік");
}

QSize BookImage::sizeHint() const {
  if (loadState_ != ImageLoadingState::loaded || !localPath_ || picture_.isNull()) return QSize(0, 0);
  const QSizeF box = boxSize(QSizeF(picture_.size()), options_);
  // Rounded up so that a fractional box is not cut off: a height of 400.2 asks for 401 plus both
  // margins.
  return QSize(int(std::ceil(box.width())), int(std::ceil(box.height())) + 2 * kVerticalMargin);
}

QSize BookImage::minimumSizeHint() const {
  return sizeHint();
}

void BookImage::paintEvent(QPaintEvent*) {
  if (loadState_ != ImageLoadingState::loaded || picture_.isNull()) return;
  const QSizeF box = boxSize(QSizeF(picture_.size()), options_);
  // Centred across when the view is wider than the box, and below the top margin that sizeHint
  // counted.
  const QRectF area((width() - box.width()) / 2, kVerticalMargin, box.width(), box.height());
  QPainter painter(this);
  painter.setRenderHint(QPainter::SmoothPixmapTransform);
  painter.setOpacity(opacity_);
  painter.drawImage(fitInside(QSizeF(picture_.size()), area), picture_);
}

void BookImage::mousePressEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton) pressAt_ = event->position();
  QWidget::mousePressEvent(event);
}

void BookImage::mouseReleaseEvent(QMouseEvent* event) {
  // Taken and cleared in one step, so one press gives at most one tap, and a release without a
  // press gives none.
  const std::optional<QPointF> pressAt = std::exchange(pressAt_, std::nullopt);
  // A tap must end inside the view and closer to the press than the platform's drag distance, so
  // dragging across the picture does not open it.
  if (event->button() == Qt::LeftButton && pressAt &&
      (event->position() - *pressAt).manhattanLength() < QApplication::startDragDistance() &&
      rect().contains(event->position().toPoint()))
    showImageFullScreen();
  QWidget::mouseReleaseEvent(event);
}

}  // namespace maralen
