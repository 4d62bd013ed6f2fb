/*
 * Draws the reader's progress ring and icon buttons and lines them up on a glass card. State flows
 * one way: the owner calls setState(), which passes values down to the ring, the divider and the
 * buttons. Clicks flow back as the bar's own signals and change nothing here, so a heart fills
 * only when the owner calls setState() again. The ring reads its colours while painting, but the
 * divider and the enabled icons keep the colours of the last setState() call.
 */
#include "widgets/articles/article_action_bar.h"

#include "theme/app_theme.h"
#include "theme/article_colors.h"
#include "widgets/articles/article_page_parts.h"
#include "widgets/discovery_glass.h"
#include "widgets/tote_text_transformer.h"

#include <QHBoxLayout>
#include <QPainter>

#include <algorithm>

namespace maralen {

ArticleProgressCircle::ArticleProgressCircle(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("ArticleProgressCircle"));
  setFixedSize(kSide, kSide);
}

void ArticleProgressCircle::setPercent(int percent) {
  // Clamped before the comparison, so 120 after 100 is no change and causes no repaint.
  percent = std::clamp(percent, 0, 100);
  if (percent == percent_) return;
  percent_ = percent;
  update();
}

void ArticleProgressCircle::setMuted(bool muted) {
  if (muted == muted_) return;
  muted_ = muted;
  update();
}

void ArticleProgressCircle::paintEvent(QPaintEvent*) {
  const AppTheme& theme = AppTheme::current();
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  // The pen is centred on the ellipse, so half its width plus one pixel is kept free: 4.2 / 2 + 1
  // = 3.1 on each side, leaving a ring 41.8 across in the 48 pixel square.
  const QRectF ring = QRectF(rect()).adjusted(kStroke / 2 + 1, kStroke / 2 + 1, -kStroke / 2 - 1, -kStroke / 2 - 1);
  const QColor track = muted_ ? theme.inks.disabled : theme.inks.divider;
  const QColor value = muted_ ? theme.inks.muted : theme.accents.accent;
  QPen pen(track, kStroke, Qt::SolidLine, Qt::RoundCap);
  painter.setPen(pen);
  painter.drawEllipse(ring);
  // At zero only the track shows. Qt measures arcs in sixteenths of a degree, anticlockwise from
  // three o'clock, so 90 * 16 is the top and a negative span runs clockwise: 25 percent gives
  // -1440, a quarter turn.
  if (percent_ > 0) {
    pen.setColor(value);
    painter.setPen(pen);
    // From the top, clockwise.
    painter.drawArc(ring, 90 * 16, -int(std::lround(360.0 * 16 * percent_ / 100.0)));
  }
  QFont font = painter.font();
  font.setPixelSize(11);
  font.setBold(true);
  painter.setFont(font);
  painter.setPen(muted_ ? theme.inks.muted : theme.inks.ink);
  painter.drawText(rect(), Qt::AlignCenter, QStringLiteral("%1%").arg(percent_));
}

ArticleActionButton::ArticleActionButton(char16_t glyph, const QString& tip, QWidget* parent)
    : QToolButton(parent), glyph_(glyph), color_(AppTheme::current().inks.ink) {
  setToolTip(ToteTextTransformer::transform(tip));
  // The accessible name keeps the text as passed in; only the visible tooltip goes through the
  // transformer.
  setAccessibleName(tip);
  setAutoRaise(true);
  setCursor(Qt::PointingHandCursor);
  setFixedSize(44, 44);
}

void ArticleActionButton::setGlyph(char16_t glyph, QColor color) {
  if (glyph == glyph_ && color == color_) return;
  glyph_ = glyph;
  color_ = color;
  update();
}

// The base class is not called, so the usual tool button look is not drawn: the veil and the glyph
// are all there is. The veil stands for hover as well as keyboard focus.
void ArticleActionButton::paintEvent(QPaintEvent*) {
  const AppTheme& theme = AppTheme::current();
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  if (isEnabled() && (underMouse() || hasFocus())) {
    painter.setPen(Qt::NoPen);
    painter.setBrush(theme.surfaces.pressedVeil);
    painter.drawEllipse(QRectF(rect()).adjusted(2, 2, -2, -2));
  }
  article_glyphs::paint(painter, glyph_, rect(), 24, isEnabled() ? color_ : theme.inks.disabled);
}

ArticleActionBar::ArticleActionBar(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("ArticleActionBar"));
  auto* row = new QWidget;
  auto* layout = new QHBoxLayout(row);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(6);
  circle_ = new ArticleProgressCircle(row);
  layout->addWidget(circle_);
  divider_ = new QWidget(row);
  divider_->setFixedSize(1, 28);
  layout->addSpacing(4);
  layout->addWidget(divider_);
  layout->addSpacing(2);
  like_ = new ArticleActionButton(article_glyphs::kFavoriteBorder, QStringLiteral("Ұнату"), row);
  like_->setObjectName(QStringLiteral("ArticleLikeButton"));
  save_ = new ArticleActionButton(article_glyphs::kBookmarkBorder, QStringLiteral("Сақтау"), row);
  save_->setObjectName(QStringLiteral("ArticleSaveButton"));
  share_ = new ArticleActionButton(article_glyphs::kShare, QStringLiteral("Бөлісу"), row);
  share_->setObjectName(QStringLiteral("ArticleShareButton"));
  for (ArticleActionButton* button : {like_, save_, share_}) layout->addWidget(button);
  // The clicks are only passed on; liking, saving and sharing are left to whoever listens to the
  // bar.
  connect(like_, &QToolButton::clicked, this, &ArticleActionBar::likeClicked);
  connect(save_, &QToolButton::clicked, this, &ArticleActionBar::saveClicked);
  connect(share_, &QToolButton::clicked, this, &ArticleActionBar::shareClicked);
  glass_ = new DiscoveryGlass(row, QMargins(10, 6, 10, 6), 30, true, std::nullopt, this);
  auto* outer = new QHBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  outer->addWidget(glass_);
  // Runs last because it touches every child made above. With loaded false the bar starts muted
  // and its buttons disabled.
  setState(0, false, false, false, false);
}

void ArticleActionBar::setState(int percent, bool liked, bool saved, bool loaded, bool exporting) {
  const AppTheme& theme = AppTheme::current();
  circle_->setPercent(percent);
  circle_->setMuted(!loaded);
  divider_->setStyleSheet(
      QStringLiteral("background: %1;").arg((loaded ? theme.inks.divider : theme.inks.disabled).name(QColor::HexArgb)));
  like_->setEnabled(loaded);
  save_->setEnabled(loaded);
  // A running export blocks only sharing; like and save stay usable meanwhile.
  share_->setEnabled(loaded && !exporting);
  // The colour given here shows only while the button is enabled, since its paintEvent() uses the
  // disabled ink otherwise.
  like_->setGlyph(liked ? article_glyphs::kFavorite : article_glyphs::kFavoriteBorder,
                  liked ? QColor::fromRgba(article_colors::kLikedHeart) : theme.inks.ink);
  save_->setGlyph(saved ? article_glyphs::kBookmark : article_glyphs::kBookmarkBorder,
                  saved ? QColor::fromRgba(article_colors::kSavedBookmark) : theme.inks.ink);
  share_->setGlyph(article_glyphs::kShare, theme.inks.ink);
}

}  // namespace maralen
