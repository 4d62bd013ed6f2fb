/*
 * Lays out and paints articles two to a row, as cards with a picture above a title and a summary.
 * The model turns a row and column into a position in its flat list, and the delegate looks up
 * both articles there to paint, to test a click and to fill the pictures. Frames and text are
 * painted, while the pictures are real widgets: one RowPictures lies over the upper part of the
 * row. Its card positions are computed apart from the delegate's, so the two must agree in width,
 * gap and reading direction.
 */
#include "widgets/articles/featured_article_grid.h"

#include "documents/segment_tag_utils.h"
#include "theme/app_theme.h"
#include "widgets/article_thumbnail.h"
#include "widgets/articles/article_page_parts.h"
#include "widgets/tote_text_transformer.h"

#include <QPainter>
#include <QResizeEvent>
#include <QTextLayout>

#include <algorithm>

namespace maralen {
namespace {

// The two pictures of a row, each where its card stands.
class RowPictures final : public QWidget {
 public:
  explicit RowPictures(QWidget* parent) : QWidget(parent) { setAttribute(Qt::WA_TransparentForMouseEvents); }

  // Can be called again for another row: thumbnails are made on first need and then reused. A null
  // article only hides its slot, as in the last row of an odd list.
  void showArticles(const ArticleModel* first, const ArticleModel* second) {
    for (int i = 0; i < 2; ++i) {
      const ArticleModel* article = i == 0 ? first : second;
      if (!article) {
        if (pictures_[i]) pictures_[i]->hide();
        continue;
      }
      ArticleThumbnail::Config config;
      config.article = *article;
      config.sources = article->getThumbnailUrlCandidates();
      config.placeholder = [] { return new ArticlePicturePlaceholder; };
      if (!pictures_[i]) {
        pictures_[i] = new ArticleThumbnail(std::move(config), this);
        pictures_[i]->setAttribute(Qt::WA_TransparentForMouseEvents);
      } else if (ArticleThumbnail::primeKey(pictures_[i]->config().article) != ArticleThumbnail::primeKey(*article)) {
        pictures_[i]->setConfig(std::move(config));
      }
      pictures_[i]->show();
    }
    place();
  }

 protected:
  void resizeEvent(QResizeEvent*) override { place(); }

 private:
  void place() {
    const int card = std::max(0, (width() - SpecialArticleGridDelegate::kGap) / 2);
    const bool rtl = layoutDirection() == Qt::RightToLeft;
    for (int i = 0; i < 2; ++i) {
      if (!pictures_[i]) continue;
      // The comparison swaps the sides in right-to-left: slot 0 gives true != true, so it goes to
      // card + kGap, and slot 1 goes to 0. cardRect does the same with context.rightToLeft, so
      // both directions must match.
      const int x = (i == 0) != rtl ? 0 : card + SpecialArticleGridDelegate::kGap;
      pictures_[i]->setGeometry(x, 0, card, height());
    }
  }

  ArticleThumbnail* pictures_[2] = {nullptr, nullptr};
};

// `text` in at most `maxLines` lines of `box`, the last cut with an
// ellipsis; answers the height used.
int drawClamped(QPainter& painter, const QRect& box, const QString& text, const QFont& font, const QColor& color,
                int maxLines, bool rtl) {
  if (text.isEmpty() || box.width() <= 0) return 0;
  QTextLayout layout(text, font);
  QTextOption option(Qt::AlignLeading);
  option.setTextDirection(rtl ? Qt::RightToLeft : Qt::LeftToRight);
  option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
  layout.setTextOption(option);
  const QFontMetricsF metrics(font);
  QStringList lines;
  layout.beginLayout();
  for (int n = 0; n < maxLines; ++n) {
    QTextLine line = layout.createLine();
    if (!line.isValid()) break;
    line.setLineWidth(box.width());
    if (n == maxLines - 1) {
      // The last allowed line takes the whole remaining text and elides it, so the ellipsis
      // appears only if the rest does not fit the width.
      lines << metrics.elidedText(text.mid(line.textStart()), Qt::ElideRight, box.width());
    } else {
      lines << text.mid(line.textStart(), line.textLength()).trimmed();
    }
  }
  layout.endLayout();
  // The caller reads painter.font() again for the summary; without the restore it would start from
  // the bold title font.
  painter.save();
  painter.setFont(font);
  painter.setPen(color);
  const int lineHeight = int(std::ceil(metrics.lineSpacing()));
  int y = box.top();
  for (const QString& line : std::as_const(lines)) {
    painter.drawText(QRect(box.left(), y, box.width(), lineHeight),
                     int(Qt::AlignVCenter) | (rtl ? int(Qt::AlignRight | Qt::AlignAbsolute) : int(Qt::AlignLeft)),
                     line);
    y += lineHeight;
  }
  painter.restore();
  return y - box.top();
}

}  // namespace

void SpecialArticleGridModel::setArticles(QList<ArticleModel> articles) {
  // The reset tells views to drop their indexes. Pointers handed out earlier by articleAt() must
  // not be used after it.
  beginResetModel();
  articles_ = std::move(articles);
  endResetModel();
}

const ArticleModel* SpecialArticleGridModel::articleAt(int row, int column) const {
  // With 5 articles, row 2 holds position 4 in column 0, while column 1 would be position 5, past
  // the end, and gives null. The row is widened before the multiplication, so a large one does not
  // overflow int.
  const qsizetype at = qsizetype(row) * 2 + column;
  return row >= 0 && column >= 0 && column < 2 && at < articles_.size() ? &articles_.at(at) : nullptr;
}

int SpecialArticleGridModel::rowCount(const QModelIndex& parent) const {
  // Rounds up so that a lone last article gets its row: 5 articles make 3 rows.
  return parent.isValid() ? 0 : int((articles_.size() + 1) / 2);
}

QVariant SpecialArticleGridModel::data(const QModelIndex& index, int role) const {
  if (role != Qt::DisplayRole || !articleAt(index.row(), 0)) return {};
  return articleAt(index.row(), 0)->id;
}

int SpecialArticleGridDelegate::cardWidth(int listWidth) {
  // For a list 360 wide this is (360 - 32 - 12) / 2 = 158, and pictureHeight then gives 158 * 9 /
  // 16 = 88, rounded down.
  return std::max(0, (listWidth - 2 * kSide - kGap) / 2);
}

int SpecialArticleGridDelegate::pictureHeight(int listWidth) {
  return cardWidth(listWidth) * 9 / 16;
}

// The sides are added back because pictureHeight expects the list's width: a row 328 wide counts
// as 360 and becomes 88 + 160 = 248 high.
int SpecialArticleGridDelegate::rowHeight(const QModelIndex&, int width) const {
  // `width` is the row's, inside the sides.
  return pictureHeight(width + 2 * kSide) + kTextBand;
}

QRect SpecialArticleGridDelegate::cardRect(const Context& context, int column) const {
  const int card = std::max(0, (context.rect.width() - kGap) / 2);
  const bool first = (column == 0) != context.rightToLeft;
  const int x = first ? context.rect.left() : context.rect.left() + card + kGap;
  return QRect(x, context.rect.top(), card, context.rect.height());
}

void SpecialArticleGridDelegate::paint(QPainter& painter, const QModelIndex& index, const Context& context) const {
  const AppTheme& theme = AppTheme::current();
  painter.setRenderHint(QPainter::Antialiasing);
  const int picture = pictureHeight(context.rect.width() + 2 * kSide);
  for (int column = 0; column < 2; ++column) {
    const ArticleModel* article = model_->articleAt(index.row(), column);
    if (!article) continue;
    const QRect card = cardRect(context, column);
    painter.setPen(QPen(theme.components.cardBorder, 1));
    painter.setBrush(theme.components.cardFill);
    painter.drawRoundedRect(QRectF(card).adjusted(0.5, 0.5, -0.5, -0.5), 14, 14);
    QRect text = card.adjusted(10, picture + 10, -10, -10);
    QFont titleFont = painter.font();
    titleFont.setPixelSize(int(theme.textTheme.titleSmall.fontSize.value_or(15)));
    titleFont.setBold(true);
    const QString title = SegmentTagUtils::sanitizePreviewText(article->title);
    const int used =
        drawClamped(painter, text, ToteTextTransformer::transform(title.isEmpty() ? QStringLiteral("Мақала") : title),
                    titleFont, theme.inks.ink, 2, context.rightToLeft);
    const QString summary = article->displaySummary().value_or(QString());
    if (!summary.isEmpty()) {
      QFont summaryFont = painter.font();
      summaryFont.setPixelSize(int(theme.textTheme.bodySmall.fontSize.value_or(12)));
      // Only the top moves, by the title's drawn height plus 6, so a one-line title leaves no
      // hole. drawClamped does not look at the box's height, so kTextBand has to leave room for
      // two lines of each text.
      text.setTop(text.top() + used + 6);
      drawClamped(painter, text, ToteTextTransformer::transform(summary), summaryFont, theme.inks.secondary, 2,
                  context.rightToLeft);
    }
  }
}

// Regions are column + 1, which leaves 0 for the gap and for the empty half of an odd last row.
int SpecialArticleGridDelegate::hitRegion(const QModelIndex& index, const Context& context, const QPoint& point) const {
  for (int column = 0; column < 2; ++column)
    if (model_->articleAt(index.row(), column) && cardRect(context, column).contains(point)) return column + 1;
  return 0;
}

QString SpecialArticleGridDelegate::pictureKey(const QModelIndex& index) const {
  const ArticleModel* first = model_->articleAt(index.row(), 0);
  const ArticleModel* second = model_->articleAt(index.row(), 1);
  if (!first) return QString();
  return first->id + u'|' + (second ? second->id : QString());
}

QWidget* SpecialArticleGridDelegate::createPicture(const QModelIndex& index, QWidget* parent) const {
  auto* pictures = new RowPictures(parent);
  updatePicture(pictures, index);
  return pictures;
}

void SpecialArticleGridDelegate::updatePicture(QWidget* picture, const QModelIndex& index) const {
  if (auto* pictures = dynamic_cast<RowPictures*>(picture))
    pictures->showArticles(model_->articleAt(index.row(), 0), model_->articleAt(index.row(), 1));
}

QRect SpecialArticleGridDelegate::pictureRect(const QModelIndex&, const Context& context) const {
  // One rectangle holds both pictures. For a row 328 wide it is 326, so RowPictures makes cards of
  // 157 and starts the right-hand one at 1 + 157 + 12 = 170, just where cardRect puts that card.
  const int picture = pictureHeight(context.rect.width() + 2 * kSide);
  // Inside the cards' rounded tops.
  return QRect(context.rect.left() + 1, context.rect.top() + 1, context.rect.width() - 2, picture);
}

}  // namespace maralen
