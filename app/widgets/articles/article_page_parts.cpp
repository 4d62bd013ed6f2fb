/*
 * Small hand-painted widgets for article pages: icon views, a picture placeholder, a text box, an
 * author chip and a related article card. Icons here are drawn through article_glyphs::paint(),
 * which renders a character of the icon font. The chip and the card paint their own rounded ground
 * and let their child widgets sit on top. Those children ignore the mouse, so a click anywhere
 * reaches the parent, whose mouseReleaseEvent() calls the tap callback.
 */
#include "widgets/articles/article_page_parts.h"

#include "documents/rich_text_callout_model.h"
#include "theme/app_theme.h"
#include "theme/article_colors.h"
#include "widgets/article_thumbnail.h"
#include "widgets/tote_text.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include <cmath>

namespace maralen {

namespace article_glyphs {

void paint(QPainter& painter, char16_t glyph, const QRectF& box, double size, const QColor& color) {
  QFont font(callout_faces::icons());
  // Rounded, and at least 1, because a font's pixel size must be greater than zero.
  font.setPixelSize(std::max(1, int(std::lround(size))));
  // Without merging, a character missing from the icon font is not fetched from some other font.
  font.setStyleStrategy(QFont::NoFontMerging);
  // Font and pen are put back afterwards, so a caller can go on drawing with its own settings.
  painter.save();
  painter.setFont(font);
  painter.setPen(color);
  painter.drawText(box, Qt::AlignCenter, QString(QChar(glyph)));
  painter.restore();
}

}  // namespace article_glyphs

namespace {

// Works on a copy, so the theme's style stays as it is. Without a size the style keeps its own.
TextStyle styled(TextStyle style, QRgb color, std::optional<double> size = std::nullopt) {
  style.color = color;
  if (size) style.fontSize = size;
  return style;
}

}  // namespace

ArticleGlyphView::ArticleGlyphView(char16_t glyph, double size, QColor color, QWidget* parent)
    : QWidget(parent), glyph_(glyph), size_(size), color_(color) {
  setAttribute(Qt::WA_TransparentForMouseEvents);
  // The side is the glyph size rounded up, so 22.5 gives a 23 pixel square. The size is fixed for
  // the widget's life, which is why setGlyph() needs only a repaint and no new layout.
  setFixedSize(sizeHint());
}

void ArticleGlyphView::setGlyph(char16_t glyph) {
  glyph_ = glyph;
  update();
}

QSize ArticleGlyphView::sizeHint() const {
  const int side = int(std::ceil(size_));
  return {side, side};
}

void ArticleGlyphView::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  article_glyphs::paint(painter, glyph_, rect(), size_, color_);
}

ArticlePicturePlaceholder::ArticlePicturePlaceholder(QWidget* parent) : QWidget(parent) {}

void ArticlePicturePlaceholder::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(rect(), QColor::fromRgba(article_colors::kPicturePlaceholder));
  // The icon takes 40 percent of the shorter side but at least 12 pixels: a 120 by 80 area gives
  // 32, while 40 by 20 would give 8 and is raised to 12.
  const double side = std::min(width(), height()) * 0.4;
  article_glyphs::paint(painter, article_glyphs::kArticle, rect(), std::max(12.0, side),
                        QColor::fromRgba(article_colors::kPicturePlaceholderIcon));
}

ArticleTextBox::ArticleTextBox(const QString& text, QColor fill, QColor ink, double fontSize, bool rightToLeft,
                               QWidget* parent)
    : QWidget(parent), fill_(fill), label_(new QLabel(this)) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(14, 12, 14, 12);
  // Plain text mode shows any markup in the text as typed characters instead of letting the label
  // interpret it.
  label_->setTextFormat(Qt::PlainText);
  label_->setWordWrap(true);
  label_->setText(text);
  label_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  QFont font = label_->font();
  font.setPixelSize(std::max(1, int(std::lround(fontSize))));
  label_->setFont(font);
  QPalette palette = label_->palette();
  palette.setColor(QPalette::WindowText, ink);
  label_->setPalette(palette);
  label_->setLayoutDirection(rightToLeft ? Qt::RightToLeft : Qt::LeftToRight);
  // AlignLeading follows the layout direction set above, so right-to-left text starts at the right
  // edge.
  label_->setAlignment(Qt::AlignLeading | Qt::AlignTop);
  layout->addWidget(label_);
}

void ArticleTextBox::paintEvent(QPaintEvent*) {
  // A fully transparent fill means no ground at all, just the text within its margins.
  if (fill_.alpha() == 0) return;
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(Qt::NoPen);
  painter.setBrush(fill_);
  painter.drawRoundedRect(QRectF(rect()), 14, 14);
}

AuthorStoryChip::AuthorStoryChip(const QString& author, const QString& line, std::function<void()> onTap,
                                 QWidget* parent)
    : QWidget(parent), onTap_(std::move(onTap)) {
  setObjectName(QStringLiteral("ArticleAuthorChip"));
  setCursor(Qt::PointingHandCursor);
  const AppTheme& theme = AppTheme::current();
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(12, 10, 12, 10);
  row->setSpacing(12);
  auto* icon = new ArticleGlyphView(article_glyphs::kPersonSearch, 24, theme.accents.accent, this);
  row->addWidget(icon, 0, Qt::AlignVCenter);
  auto* texts = new QVBoxLayout;
  texts->setSpacing(2);
  name_ = new ToteText(author, this);
  name_->setTextStyle(styled(theme.textTheme.titleSmall, theme.inks.ink.rgba()));
  name_->setMaxLines(1);
  name_->setOverflow(TextOverflow::Ellipsis);
  texts->addWidget(name_);
  auto* under = new ToteText(line, this);
  under->setTextStyle(styled(theme.textTheme.bodySmall, theme.inks.secondary.rgba()));
  under->setMaxLines(2);
  under->setOverflow(TextOverflow::Ellipsis);
  texts->addWidget(under);
  row->addLayout(texts, 1);
  // The chevron is chosen once, from the direction the chip has while it is being built.
  const bool rtl = layoutDirection() == Qt::RightToLeft;
  row->addWidget(new ArticleGlyphView(rtl ? article_glyphs::kChevronBack : article_glyphs::kChevron, 22,
                                      theme.inks.secondary, this),
                 0, Qt::AlignVCenter);
  // Only the texts need this here, since ArticleGlyphView already lets the mouse through by
  // itself.
  for (QWidget* part : {static_cast<QWidget*>(name_), static_cast<QWidget*>(under)})
    part->setAttribute(Qt::WA_TransparentForMouseEvents);
}

void AuthorStoryChip::paintEvent(QPaintEvent*) {
  const AppTheme& theme = AppTheme::current();
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(QPen(theme.components.cardBorder, 1));
  painter.setBrush(theme.components.cardFill);
  // The half pixel inset puts the one pixel border on pixel centres and keeps it inside the
  // widget.
  painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 16, 16);
  // The icon's tinted square.
  QColor tint = theme.accents.accent;
  tint.setAlphaF(0.14);
  painter.setPen(Qt::NoPen);
  painter.setBrush(tint);
  const bool rtl = layoutDirection() == Qt::RightToLeft;
  // The 24 pixel icon starts at the margin of 12, so a 30 pixel square from 9 leaves 3 around it.
  // Mirrored in a chip 300 wide, the square runs from 261 to 291 and the icon from 264 to 288. The
  // margin, the icon size and these numbers must change together. Children are painted after their
  // parent, so the icon lands on top of the tint.
  const QRectF square(rtl ? width() - 12 - 30 + 3 : 9, (height() - 30) / 2.0, 30, 30);
  painter.drawRoundedRect(square, 8, 8);
}

void AuthorStoryChip::mouseReleaseEvent(QMouseEvent* event) {
  // Acts on release, and only inside the chip, so dragging off before letting go cancels the tap.
  // An empty callback is allowed and does nothing.
  if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && onTap_) onTap_();
}

RelatedArticleCard::RelatedArticleCard(const ArticleModel& article, const QString& title, const QString& meta,
                                       std::function<void()> onTap, QWidget* parent)
    : QWidget(parent), articleId_(article.id), onTap_(std::move(onTap)) {
  setObjectName(QStringLiteral("ArticleRelatedCard"));
  setCursor(Qt::PointingHandCursor);
  const AppTheme& theme = AppTheme::current();
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(10, 10, 10, 10);
  row->setSpacing(12);
  ArticleThumbnail::Config config;
  config.article = article;
  config.sources = article.getThumbnailUrlCandidates();
  // A factory and not a widget, because the thumbnail may need several: one to stand alone when
  // there is no source, and others for the image view while it loads.
  config.placeholder = [] { return new ArticlePicturePlaceholder; };
  auto* picture = new ArticleThumbnail(std::move(config), this);
  picture->setFixedSize(kPictureWidth, kPictureHeight);
  // The attribute covers the picture's own children too, so whatever view the thumbnail puts
  // inside does not swallow the click.
  picture->setAttribute(Qt::WA_TransparentForMouseEvents);
  row->addWidget(picture, 0, Qt::AlignTop);
  auto* texts = new QVBoxLayout;
  texts->setSpacing(4);
  title_ = new ToteText(title, this);
  title_->setTextStyle(styled(theme.textTheme.titleSmall, article_colors::kRelatedCardText));
  title_->setMaxLines(4);
  title_->setOverflow(TextOverflow::Ellipsis);
  title_->setAttribute(Qt::WA_TransparentForMouseEvents);
  texts->addWidget(title_);
  // Without meta text no label is made, so no empty line or spacing follows the title.
  if (!meta.isEmpty()) {
    meta_ = new ToteText(meta, this);
    meta_->setTextStyle(styled(theme.textTheme.bodySmall, article_colors::kRelatedCardMeta));
    meta_->setMaxLines(4);
    meta_->setOverflow(TextOverflow::Ellipsis);
    meta_->setAttribute(Qt::WA_TransparentForMouseEvents);
    texts->addWidget(meta_);
  }
  // Takes up the spare height, keeping short texts at the top beside the picture.
  texts->addStretch(1);
  row->addLayout(texts, 1);
  // The 20 is the row's top and bottom margin of 10 each, so the picture fits even beside a
  // one-line title; longer texts can make the card taller.
  setMinimumHeight(kPictureHeight + 20);
}

void RelatedArticleCard::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(QPen(QColor::fromRgba(article_colors::kRelatedCardEdge), 1));
  painter.setBrush(QColor::fromRgba(article_colors::kRelatedCard));
  painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 16, 16);
}

void RelatedArticleCard::mouseReleaseEvent(QMouseEvent* event) {
  // The same rule as for the author chip: left button, released inside the card, callback set.
  if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && onTap_) onTap_();
}

}  // namespace maralen
