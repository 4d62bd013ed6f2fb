/*
 * Paints the page shown while a book downloads and lays two real buttons over it once an error
 * text is given. setValues stores the values, starts easing the progress and shows, hides and
 * places the buttons; paintEvent then draws from those values. Nothing steps an animation: phase
 * and shownProgress are worked out from the clock at each paint, and a timer merely asks for
 * repaints. cardRect and layoutIn go through the same column of heights, so painted boxes and
 * buttons agree.
 */
#include "widgets/shelf/book_download_waiting_view.h"

#include "controllers/settings_controller.h"
#include "theme/app_theme.h"
#include "theme/discovery_colors.h"
#include "theme/shelf_tokens.h"
#include "utils/clock.h"
#include "widgets/discovery_glass.h"
#include "widgets/shelf/shelf_icons.h"
#include "widgets/tote_text_transformer.h"

#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QRadialGradient>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace maralen {
namespace {

constexpr int kPadding = 28;
constexpr int kChipWidth = 150;
constexpr int kChipHeight = 78;

QFont fontOf(int px, QFont::Weight weight = QFont::Normal) {
  QFont font;
  font.setFamilies({AppTheme::kazakhTextFontFamily(), QStringLiteral("Noto Sans Arabic")});
  font.setPixelSize(px);
  font.setWeight(weight);
  return font;
}

// Fast at first, then slowing: 0 gives 0, 0.5 gives 0.875 and 1 gives 1, so both ends of the
// animation are met exactly.
double easeOutCubic(double t) {
  const double u = 1 - t;
  return 1 - u * u * u;
}

QColor withAlpha(QColor color, double alpha) {
  color.setAlphaF(alpha);
  return color;
}

// The boxes of one layout in widget coordinates. `error` and `buttons` stay null rectangles unless
// an error is shown.
struct Layout {
  QRect card, hero, title, status, bar, percent, chips, error, buttons;
};

}  // namespace

BookDownloadWaitingView::BookDownloadWaitingView(SettingsController* settings, QWidget* parent)
    : QWidget(parent),
      settings_(settings ? settings : SettingsController::existing()),
      motion_(new PeriodicTimer(this)),
      back_(new QPushButton(this)),
      retry_(new QPushButton(this)) {
  setObjectName(QStringLiteral("BookDownloadWaitingView"));
  back_->setObjectName(QStringLiteral("DownloadBackButton"));
  retry_->setObjectName(QStringLiteral("DownloadRetryButton"));
  back_->setStyleSheet(ShelfTokens::waitingBackButton());
  retry_->setStyleSheet(ShelfTokens::waitingRetryButton());
  back_->hide();
  retry_->hide();
  connect(back_, &QPushButton::clicked, this, [this] {
    if (values_.onBack) values_.onBack();
  });
  connect(retry_, &QPushButton::clicked, this, [this] {
    if (values_.onRetry) values_.onRetry();
  });
  connect(motion_, &PeriodicTimer::tick, this, qOverload<>(&QWidget::update));
  if (settings_)
    connect(settings_, &SettingsController::scriptChanged, this, [this] {
      placeButtons();
      update();
    });
  motionStartedMs_ = Clock::current().nowMs();
  progressStartedMs_ = motionStartedMs_;
}

QString BookDownloadWaitingView::shown(const QString& text) const {
  return ToteTextTransformer::transform(settings_, text);
}

// The order matters: updateMotion looks at the new error text, so values_ is stored first, and
// placeButtons sizes the buttons by their hints, so their texts are set before it.
void BookDownloadWaitingView::setValues(Values values) {
  const double target = qBound(0.0, values.progress, 1.0);
  if (target != toProgress_) {
    // Read before toProgress_ changes, since it is worked out from it. Halfway in time from 0 to
    // 0.4 the bar stands at 0.35, and a new target of 0.6 goes on from there without a jump. An
    // unchanged target leaves the easing alone.
    fromProgress_ = shownProgress();
    toProgress_ = target;
    progressStartedMs_ = Clock::current().nowMs();
  }
  values_ = std::move(values);
  back_->setText(shown(QStringLiteral("Артқа")));
  retry_->setText(shown(QStringLiteral("Қайталау")));
  back_->setVisible(values_.errorText.has_value());
  retry_->setVisible(values_.errorText.has_value());
  updateMotion();
  placeButtons();
  update();
}

void BookDownloadWaitingView::setReduceMotion(bool reduce) {
  reduceMotion_ = reduce;
  updateMotion();
  update();
}

// Runs the timer while motion is allowed and no error is shown. The phase is reset only when the
// timer starts; doing it on each call would throw the ring and blobs back with every progress
// step.
void BookDownloadWaitingView::updateMotion() {
  const bool move = !reduceMotion_ && !values_.errorText;
  if (move && !motion_->isActive()) {
    motionStartedMs_ = Clock::current().nowMs();
    motion_->start(33);
  } else if (!move) {
    motion_->stop();
  }
}

bool BookDownloadWaitingView::isMoving() const {
  return motion_->isActive();
}

// Turns the time since the motion began into an angle that repeats every 6000 ms: 1500 ms and 7500
// ms both give a quarter turn, about 1.57.
double BookDownloadWaitingView::phase() const {
  if (!isMoving()) return 0;
  const qint64 elapsed = (Clock::current().nowMs() - motionStartedMs_) % kMotionPeriodMs;
  return double(elapsed) / double(kMotionPeriodMs) * 2 * std::numbers::pi;
}

double BookDownloadWaitingView::shownProgress() const {
  if (reduceMotion_) return toProgress_;
  const qint64 elapsed = Clock::current().nowMs() - progressStartedMs_;
  if (elapsed >= kProgressAnimationMs) return toProgress_;
  // A clock set back makes the elapsed time negative; it then counts as 0 and the starting value
  // is shown.
  const double t = easeOutCubic(double(std::max<qint64>(0, elapsed)) / double(kProgressAnimationMs));
  return fromProgress_ + (toProgress_ - fromProgress_) * t;
}

// Uses the value given, not the eased one, so the number can be ahead of the bar. It is rounded:
// 0.426 reads 43%.
QString BookDownloadWaitingView::percentText() const {
  if (values_.indeterminate) return QStringLiteral("Жүктеу басталуда…");
  return QString::number(std::lround(qBound(0.0, values_.progress, 1.0) * 100)) + QStringLiteral("%");
}

QRect BookDownloadWaitingView::cardRect() const {
  const int width = std::min(kCardMaxWidth, this->width() - 48);
  // The terms follow layoutIn's steps from top to bottom and must change together with them: 517
  // px, or 631 px with the error text and buttons. In a view of 720 by 720 the lower card starts
  // at x 140, y 101.
  int height = kPadding + kHeroSize + 12 + 64 + 26 + 16 + 7 + 12 + 26 + 16 + kChipHeight + kPadding;
  if (values_.errorText) height += 12 + 44 + 14 + 44;
  const int top = std::max(24, (this->height() - height) / 2);
  return QRect((this->width() - width) / 2, top, width, height);
}

static Layout layoutIn(const QRect& card, bool withError) {
  Layout l;
  l.card = card;
  int y = card.top() + kPadding;
  const int inner = card.width() - 2 * kPadding;
  const int x = card.left() + kPadding;
  l.hero = QRect(card.center().x() - BookDownloadWaitingView::kHeroSize / 2, y, BookDownloadWaitingView::kHeroSize,
                 BookDownloadWaitingView::kHeroSize);
  y += BookDownloadWaitingView::kHeroSize + 12;
  l.title = QRect(x, y, inner, 64);
  y += 64;
  l.status = QRect(x, y, inner, 26);
  y += 26 + 16;
  l.bar = QRect(x, y, inner, 7);
  y += 7 + 12;
  l.percent = QRect(x, y, inner, 26);
  y += 26 + 16;
  l.chips = QRect(x, y, inner, kChipHeight);
  y += kChipHeight;
  if (withError) {
    y += 12;
    l.error = QRect(x, y, inner, 44);
    y += 44 + 14;
    l.buttons = QRect(x, y, inner, 44);
  }
  return l;
}

void BookDownloadWaitingView::placeButtons() {
  const Layout l = layoutIn(cardRect(), values_.errorText.has_value());
  if (!values_.errorText) return;
  const QSize backSize = back_->sizeHint().expandedTo(QSize(110, 42));
  const QSize retrySize = retry_->sizeHint().expandedTo(QSize(130, 42));
  const int total = backSize.width() + 12 + retrySize.width();
  int left = l.buttons.center().x() - total / 2;
  const bool rtl = settings_ && settings_->useToteScript();
  // Back leads, retry follows, in the reading direction.
  QRect backRect(QPoint(left, l.buttons.top()), backSize);
  QRect retryRect(QPoint(left + backSize.width() + 12, l.buttons.top()), retrySize);
  // In the tote script the pair swaps inside the same outer edges: with left at 100 and widths of
  // 110 and 130, retry moves from 222 to 100 and back from 100 to 242.
  if (rtl) {
    retryRect.moveLeft(left);
    backRect.moveLeft(left + retrySize.width() + 12);
  }
  back_->setGeometry(backRect);
  retry_->setGeometry(retryRect);
}

void BookDownloadWaitingView::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  placeButtons();
}

void BookDownloadWaitingView::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const bool dark = DiscoveryColors::of(this).isDark();
  const bool failed = values_.errorText.has_value();
  // Both depend on the clock, so they are read once: a second reading would draw parts of one
  // frame at different moments.
  const double ph = phase();
  const double progress = shownProgress();
  const ShelfTokens::Waiting look = ShelfTokens::waiting(dark, failed);
  const QColor accent = look.accent;
  const QColor ink = look.ink;
  const QColor muted = look.muted;

  // The backdrop and its drifting blobs.
  DiscoveryBackdrop::paintBackdrop(painter, rect(), dark);
  const double radius = 0.55 * std::min(width(), height());
  const double opacity = dark ? 0.16 : 0.32;
  const auto blob = [&](QPointF centre, QColor color) {
    QRadialGradient fade(centre, radius);
    fade.setColorAt(0, withAlpha(color, opacity));
    fade.setColorAt(1, withAlpha(color, 0));
    painter.setPen(Qt::NoPen);
    painter.setBrush(fade);
    painter.drawEllipse(centre, radius, radius);
  };
  // One motion cycle is a whole period of sine and cosine, so the repeat shows no jump. With the
  // phase at 0 the green blob rests at its middle and the violet one 28 px below its own.
  blob(QPointF(0.2 * width() + 22 * std::sin(ph), 0.25 * height()), ShelfTokens::waitingBlobGreen());
  blob(QPointF(0.85 * width(), 0.65 * height() + 28 * std::cos(ph)), ShelfTokens::waitingBlobViolet());

  // The frosted card.
  const Layout l = layoutIn(cardRect(), failed);
  painter.setPen(QPen(DiscoveryColors::of(this).edge(), 1));
  painter.setBrush(look.card);
  painter.drawRoundedRect(QRectF(l.card), 36, 36);

  // The ring: track, arc, and three orbiting dots.
  const QPointF centre = QRectF(l.hero).center();
  const double r = l.hero.width() / 2.0 - 9;
  painter.setBrush(Qt::NoBrush);
  painter.setPen(QPen(withAlpha(accent, 0.12), 2.5));
  painter.drawEllipse(centre, r, r);
  if (!failed) {
    const QRectF ring(centre - QPointF(r, r), QSizeF(2 * r, 2 * r));
    painter.setPen(QPen(withAlpha(accent, 0.65), 2.5, Qt::SolidLine, Qt::RoundCap));
    // Qt counts angles counter-clockwise; the screen's clockwise angle a is -a.
    if (values_.indeterminate) {
      // drawArc counts in sixteenths of a degree. The arc keeps its length of 108 degrees while
      // its start turns clockwise with the phase, from the top at phase 0, where -90 becomes 1440.
      const double start = ph * 180 / std::numbers::pi - 90;
      painter.drawArc(ring, int(-start * 16), int(-108 * 16));
    } else {
      // From the top, clockwise: progress 0.25 gives a span of -1440, a quarter turn ending at
      // three o'clock.
      painter.drawArc(ring, 90 * 16, int(-progress * 360 * 16));
    }
    painter.setPen(Qt::NoPen);
    for (int i = 0; i < 3; ++i) {
      // The dots sit 120 degrees apart. As y grows downwards on the screen, a rising angle carries
      // them clockwise, the way the arc turns.
      const double a = ph + i * 2 * std::numbers::pi / 3;
      painter.setBrush(withAlpha(accent, i == 0 ? 0.7 : 0.3));
      const double dot = i == 0 ? 4 : 2.5;
      painter.drawEllipse(centre + QPointF(r * std::cos(a), r * std::sin(a)), dot, dot);
    }
  }

  // The floating book card with its badge.
  const QRectF book(centre.x() - 64, centre.y() - 72 + 5 * std::sin(ph), 128, 144);
  QLinearGradient surface(book.topLeft(), book.bottomRight());
  surface.setColorAt(0, look.bookStart);
  surface.setColorAt(1, look.bookEnd);
  painter.setPen(Qt::NoPen);
  painter.setBrush(look.bookShadow);
  painter.drawRoundedRect(book.translated(0, 6), 32, 32);
  painter.setPen(QPen(withAlpha(accent, 0.35), 1.5));
  painter.setBrush(surface);
  painter.drawRoundedRect(book, 32, 32);
  paintShelfIcon(painter, ShelfIcon::Book, QRectF(book.center() - QPointF(34, 34), QSizeF(68, 68)), accent);
  const QRectF badge(book.right() - 40, book.bottom() - 40, 34, 34);
  painter.setPen(QPen(look.badgeRim, 2));
  painter.setBrush(accent);
  painter.drawEllipse(badge);
  // The tick goes by the eased progress, so it comes when the bar is drawn full, not as soon as
  // the value reaches 1.
  const ShelfIcon mark = failed ? ShelfIcon::Exclamation : (progress >= 1 ? ShelfIcon::Check : ShelfIcon::ArrowDown);
  paintShelfIcon(painter, mark, QRectF(badge.center() - QPointF(10, 10), QSizeF(20, 20)), ShelfTokens::onColor());

  // The texts.
  painter.setPen(ink);
  painter.setFont(fontOf(23, QFont::Bold));
  painter.drawText(l.title, Qt::AlignCenter | Qt::TextWordWrap, shown(values_.title));
  painter.setPen(muted);
  painter.setFont(fontOf(15));
  painter.drawText(l.status, Qt::AlignCenter, shown(values_.status));

  // The bar.
  painter.setPen(Qt::NoPen);
  painter.setBrush(withAlpha(accent, 0.16));
  painter.drawRoundedRect(QRectF(l.bar), 3.5, 3.5);
  painter.setBrush(accent);
  // The bar fills from where the reading starts: the right in the tote
  // script.
  const bool rtl = settings_ && settings_->useToteScript();
  // Mirrors a box inside the bar: in a bar from 100 to 300, a fill from 100 to 150 becomes 250 to
  // 300.
  const auto fromStart = [&](const QRectF& r) {
    return rtl ? QRectF(2 * l.bar.left() + l.bar.width() - r.right(), r.top(), r.width(), r.height()) : r;
  };
  // A segment of 0.3 of the bar's width enters from outside one end and leaves past the other: in
  // a bar of 200 px its left edge runs from -60 to 200, and the intersection cuts what lies
  // outside. Without motion the branch below draws the plain progress instead.
  if (values_.indeterminate && isMoving()) {
    const double w = l.bar.width() * 0.3;
    const double x = l.bar.left() + (l.bar.width() + w) * (ph / (2 * std::numbers::pi)) - w;
    const QRectF moving = QRectF(x, l.bar.top(), w, l.bar.height()).intersected(QRectF(l.bar));
    if (!moving.isEmpty()) painter.drawRoundedRect(fromStart(moving), 3.5, 3.5);
  } else if (progress > 0) {
    painter.drawRoundedRect(fromStart(QRectF(l.bar.left(), l.bar.top(), l.bar.width() * progress, l.bar.height())), 3.5,
                            3.5);
  }
  painter.setPen(accent);
  painter.setFont(fontOf(16, QFont::DemiBold));
  painter.drawText(l.percent, Qt::AlignCenter, shown(percentText()));

  // The chips.
  struct Chip {
    ShelfIcon icon;
    QString label;
    QString value;
  };
  QList<Chip> chips{{ShelfIcon::Speed, QStringLiteral("Жылдамдық"), values_.speedText}};
  if (values_.sizeText) chips << Chip{ShelfIcon::Document, QStringLiteral("Жүктелді"), *values_.sizeText};
  const int total = int(chips.size()) * kChipWidth + (int(chips.size()) - 1) * 10;
  int x = l.chips.center().x() - total / 2;
  // The boxes are laid from left to right, so reversing the list puts the speed chip at the right,
  // where the tote script starts.
  if (settings_ && settings_->useToteScript()) std::reverse(chips.begin(), chips.end());
  for (const Chip& chip : chips) {
    const QRect box(x, l.chips.top(), kChipWidth, kChipHeight);
    painter.setPen(QPen(withAlpha(ink, 0.08), 1));
    painter.setBrush(look.chip);
    painter.drawRoundedRect(QRectF(box), 18, 18);
    paintShelfIcon(painter, chip.icon, QRectF(box.center().x() - 8.5, box.top() + 9, 17, 17),
                   ShelfTokens::waitingChipIcon());
    painter.setPen(muted);
    painter.setFont(fontOf(12));
    painter.drawText(QRect(box.left(), box.top() + 28, box.width(), 18), Qt::AlignCenter, shown(chip.label));
    painter.setPen(ink);
    painter.setFont(fontOf(13, QFont::DemiBold));
    painter.drawText(QRect(box.left() + 4, box.top() + 48, box.width() - 8, 22), Qt::AlignCenter, shown(chip.value));
    x += kChipWidth + 10;
  }

  if (failed) {
    painter.setPen(accent);
    painter.setFont(fontOf(14, QFont::DemiBold));
    painter.drawText(l.error, Qt::AlignCenter | Qt::TextWordWrap, shown(*values_.errorText));
  }
}

}  // namespace maralen
