/*
 * Paints a player's current frame and a strip of controls in one widget, and turns clicks on that
 * strip into calls to the owner's callbacks. The controls are not child widgets: rectangles
 * computed from the current size are shared by painting, tooltips and hit testing, so a change to
 * one of them moves all three together. The player's changes only schedule a repaint, and
 * paintEvent then reads the frame, position and duration afresh. Playing, pausing and seeking go
 * out through the callbacks, and the surface never changes the player's state itself.
 */
#include "widgets/media/native_video_surface.h"

#include "controllers/media/video_source_rules.h"
#include "platform/video_playback.h"
#include "theme/app_theme.h"
#include "theme/fixed_colors.h"
#include "widgets/media/media_glyphs.h"
#include "widgets/tote_text_transformer.h"

#include <QHelpEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QToolTip>

#include <cmath>

namespace maralen {
namespace {

constexpr qreal kControlsHeight = 64;
constexpr qreal kButton = 32;
constexpr qreal kMargin = 12;

}  // namespace

NativeVideoSurface::NativeVideoSurface(std::shared_ptr<VideoController> player, Actions actions, QWidget* parent)
    : QWidget(parent), player_(std::move(player)), actions_(std::move(actions)) {
  setObjectName(QStringLiteral("NativeVideoSurface"));
  // The controls read left to right whatever the script.
  setLayoutDirection(Qt::LeftToRight);
  // Qt no longer clears the background, so paintEvent has to fill the whole widget before anything
  // else.
  setAttribute(Qt::WA_OpaquePaintEvent);
  setMouseTracking(true);
  if (player_) {
    const QPointer<NativeVideoSurface> self(this);
    // update() merges every change before the next paint into one. The
    // surface is one of the player's followers: others (a card, a lesson
    // view) go on hearing it after the surface has gone.
    player_->follow(this, [self] {
      if (self) self->update();
    });
  }
}

NativeVideoSurface::~NativeVideoSurface() = default;

QRectF NativeVideoSurface::pictureRect() const {
  double aspect = player_ ? player_->aspectRatio() : 0;
  // Written as a negated comparison so that NaN is caught along with zero and negative values;
  // infinity needs the second test.
  if (!(aspect > 0) || !std::isfinite(aspect)) aspect = 16.0 / 9.0;
  // Only the ratio of the 1000-high size matters. At 16:9 in an 800x600 widget it scales to
  // 800x450, which the next line centres with 75 px above and below.
  const QSizeF fitted = QSizeF(aspect * 1000, 1000).scaled(QSizeF(size()), Qt::KeepAspectRatio);
  return QRectF(QPointF((width() - fitted.width()) / 2, (height() - fitted.height()) / 2), fitted);
}

QRectF NativeVideoSurface::progressRect() const {
  // The bar spans 58 to 46 px above the bottom edge, clear of the buttons, which start 40 px above
  // it.
  return QRectF(kMargin, height() - kControlsHeight + 6, width() - 2 * kMargin, 12);
}

QRectF NativeVideoSurface::backRect() const {
  return QRectF(kMargin, height() - kButton - 8, kButton, kButton);
}

QRectF NativeVideoSurface::playRect() const {
  return backRect().translated(kButton + 6, 0);
}

QRectF NativeVideoSurface::forwardRect() const {
  return playRect().translated(kButton + 6, 0);
}

QRectF NativeVideoSurface::timeRect() const {
  const QRectF after = forwardRect();
  // Takes what is left of the row: forward ends at x = 120, so the text starts at 130 and is 142
  // px narrower than the widget.
  return QRectF(after.right() + 10, after.top(), width() - after.right() - 10 - kMargin, after.height());
}

bool NativeVideoSurface::hasEnded() const {
  if (!player_) return false;
  const VideoPlayerValue value = player_->value();
  // A duration of zero counts as not known yet, so a player at 0 of 0 has not ended.
  return value.durationMs > 0 && value.positionMs >= value.durationMs;
}

QString NativeVideoSurface::playToolTip() const {
  const bool playing = player_ && player_->value().playing && !hasEnded();
  return playing ? QStringLiteral("Пауза") : QStringLiteral("Ойнату");
}

bool NativeVideoSurface::event(QEvent* event) {
  if (event->type() == QEvent::ToolTip) {
    auto* help = static_cast<QHelpEvent*>(event);
    const QPointF at = help->pos();
    QString tip;
    if (backRect().contains(at))
      tip = QStringLiteral("10 секунд артқа");
    else if (playRect().contains(at))
      tip = playToolTip();
    else if (forwardRect().contains(at))
      tip = QStringLiteral("10 секунд алға");
    // Moving to a spot without a button must take down the tip of the button just left.
    if (tip.isEmpty())
      QToolTip::hideText();
    else
      QToolTip::showText(help->globalPos(), ToteTextTransformer::transform(tip), this);
    return true;
  }
  return QWidget::event(event);
}

void NativeVideoSurface::paintEvent(QPaintEvent*) {
  ++paints_;
  QPainter painter(this);
  painter.fillRect(rect(), QColor::fromRgba(fixed_colors::kVideoGround));
  if (!player_) return;
  const QImage frame = player_->currentFrame();
  // Without a frame the ground stays visible, but the controls are still drawn over it.
  if (!frame.isNull()) {
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(pictureRect(), frame);
  }
  painter.setRenderHint(QPainter::Antialiasing);
  QLinearGradient shade(0, height() - kControlsHeight - 16, 0, height());
  shade.setColorAt(0, QColor::fromRgba(fixed_colors::kControlsShadeTop));
  shade.setColorAt(1, QColor::fromRgba(fixed_colors::kFullControlsShade));
  painter.fillRect(QRectF(0, height() - kControlsHeight - 16, width(), kControlsHeight + 16), shade);

  const VideoPlayerValue value = player_->value();
  const QRectF bar = progressRect();
  const QRectF track(bar.left(), bar.center().y() - 2, bar.width(), 4);
  painter.setPen(Qt::NoPen);
  painter.setBrush(QColor::fromRgba(fixed_colors::kVideoTrack));
  painter.drawRoundedRect(track, 2, 2);
  // The casts avoid integer division and the clamp keeps the fill inside the track. 30000 of
  // 120000 ms gives 0.25, which is 194 px of a 776 px track.
  const double done = value.durationMs > 0 ? qBound(0.0, double(value.positionMs) / double(value.durationMs), 1.0) : 0;
  QRectF filled = track;
  filled.setWidth(track.width() * done);
  painter.setBrush(AppTheme::current().accents.accent);
  painter.drawRoundedRect(filled, 2, 2);
  painter.setBrush(fixed_colors::onPicture());
  painter.drawEllipse(QPointF(filled.right(), track.center().y()), 6, 6);

  paintMediaGlyph(painter, MediaGlyph::Back10, backRect(), fixed_colors::onPicture());
  // A player that still reports playing at its end gets the play glyph, in step with playToolTip.
  const bool playing = value.playing && !hasEnded();
  paintMediaGlyph(painter, playing ? MediaGlyph::Pause : MediaGlyph::Play, playRect().adjusted(3, 3, -3, -3),
                  fixed_colors::onPicture());
  paintMediaGlyph(painter, MediaGlyph::Forward10, forwardRect(), fixed_colors::onPicture());
  painter.setPen(fixed_colors::onPicture());
  QFont font = painter.font();
  font.setPixelSize(13);
  font.setBold(false);
  painter.setFont(font);
  const QString times = VideoSourceRules::formatDuration(value.positionMs / 1000) + QStringLiteral(" / ") +
                        VideoSourceRules::formatDuration(value.durationMs / 1000);
  painter.drawText(timeRect(), Qt::AlignLeft | Qt::AlignVCenter, times);
}

void NativeVideoSurface::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton || !player_) return;
  const QPointF at = event->position();
  // Only the release point decides. The buttons are tested before the bar because the bar's
  // enlarged area reaches down to their top edge.
  if (backRect().contains(at)) {
    if (actions_.seekBy) actions_.seekBy(-10'000);
  } else if (playRect().contains(at)) {
    if (actions_.toggle) actions_.toggle();
  } else if (forwardRect().contains(at)) {
    if (actions_.seekBy) actions_.seekBy(10'000);
  } else if (progressRect().adjusted(0, -6, 0, 6).contains(at)) {
    const QRectF bar = progressRect();
    // In an 800 px wide widget the bar runs from 12 to 788, so a click at x = 400 gives 388 / 776
    // = 0.5, or 60000 ms of a 120000 ms video.
    const double fraction = qBound(0.0, (at.x() - bar.left()) / bar.width(), 1.0);
    const qint64 duration = player_->value().durationMs;
    // With no known duration a fraction means nothing, so the click seeks nowhere.
    if (duration > 0 && actions_.seekTo) actions_.seekTo(qint64(std::llround(fraction * double(duration))));
  }
  update();
}

}  // namespace maralen
