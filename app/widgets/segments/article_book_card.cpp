/*
 * Lays out and paints a book card of fixed width whose height follows from its texts. The
 * constructor converts the book data for the cover, creates the text views and fixes the size;
 * resizeEvent() then places the children. Measuring and placing share layoutHeight(), so the two
 * cannot drift apart. The shadow, ground, border and mark are painted by the card itself, beneath
 * its child widgets.
 */
#include "widgets/segments/article_book_card.h"

#include "theme/app_theme.h"
#include "theme/article_colors.h"
#include "utils/app_error.h"
#include "utils/async.h"
#include "utils/clock.h"
#include "widgets/shelf/book_thumbnail.h"
#include "widgets/tote_text.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

namespace maralen {
namespace {

constexpr int kPadding = 10;
constexpr double kRadius = 14;
constexpr int kIcon = 14;

// A value made only of spaces counts as missing; any other text comes back trimmed.
QString trimmedOr(const std::optional<QString>& value, const QString& fallback) {
  const QString text = value.value_or(QString()).trimmed();
  return text.isEmpty() ? fallback : text;
}

ToteText* textView(const QString& text, double size, QRgb colour, int maxLines, std::optional<int> weight,
                   QWidget* parent) {
  auto* view = new ToteText(text, parent);
  TextStyle style;
  style.fontSize = size;
  style.color = colour;
  style.fontWeight = weight;
  view->setTextStyle(style);
  view->setMaxLines(maxLines);
  view->setOverflow(TextOverflow::Ellipsis);
  return view;
}

}  // namespace

const QString ArticleBookCard::kFallbackTitle = QStringLiteral("Кітап");
const QString ArticleBookCard::kFallbackAuthor = QStringLiteral("Автор белгісіз");

// One image address fills both the thumbnail and the cover field, and the creation time is the
// moment of conversion, in UTC.
BookModel ArticleBookCard::toBookModel(const BookCardData& book) {
  BookModel model;
  model.id = book.id.value_or(QString());
  model.title = book.title.value_or(kFallbackTitle);
  model.thumbnailUrl = book.thumbnailUrl;
  model.coverUrl = book.thumbnailUrl;
  model.author = book.author;
  model.description = book.description;
  model.createdAt = Clock::current().nowUtc().toString(Qt::ISODateWithMs);
  return model;
}

QString ArticleBookCard::titleOf(const BookCardData& book) {
  return trimmedOr(book.title, kFallbackTitle);
}

QString ArticleBookCard::authorOf(const BookCardData& book) {
  return trimmedOr(book.author, kFallbackAuthor);
}

ArticleBookCard::ArticleBookCard(BookCardData book, std::function<void()> onTap, double width, QWidget* parent)
    : QWidget(parent), book_(std::move(book)), onTap_(std::move(onTap)), width_(width) {
  setObjectName(QStringLiteral("ArticleBookCard"));
  // The model has to be ready first, because the cover is built from it.
  model_ = toBookModel(book_);
  cover_ = new BookThumbnail(model_, 10, this);
  // The card is white on any page, so its inks are the light theme's.
  const AppTheme::Inks& inks = AppTheme::forMode(false).inks;
  title_ = textView(titleOf(book_), 13, inks.ink.rgba(), 4, 700, this);
  author_ = textView(authorOf(book_), 11, inks.muted.rgba(), 1, std::nullopt, this);
  const QString subtitle = book_.subtitle.value_or(QString()).trimmed();
  // A blank subtitle leaves the pointer null, which layoutHeight() and paintEvent() both test
  // before they use it.
  if (!subtitle.isEmpty()) subtitle_ = textView(subtitle, 11, inks.muted.rgba(), 4, std::nullopt, this);
  if (onTap_) setCursor(Qt::PointingHandCursor);
  // Hover tracking repaints the card when the pointer enters or leaves, which the hover fill in
  // paintEvent() relies on. A card without a callback has no such fill.
  setAttribute(Qt::WA_Hover, bool(onTap_));
  setFixedWidth(qRound(width_));
  // Measuring needs the title and author views, so it comes after they are made. The children are
  // placed later, by resizeEvent().
  setFixedHeight(layoutHeight(false));
}

// Runs down the card and returns its full height, moving the children only when `place` is true.
// For a width of 160 the inner width is 140 and the cover 210 high, so the title starts at 10 +
// 210 + 8 = 228. A title of 34 and an author line of 14 put the last row at 286, and without a
// subtitle the card is 286 + 14 + 10 = 310 high.
int ArticleBookCard::layoutHeight(bool place) {
  const int inner = qRound(width_) - 2 * kPadding;
  int y = kPadding;
  const int coverHeight = qRound(inner * 3.0 / 2.0);
  if (place) cover_->setGeometry(kPadding, y, inner, coverHeight);
  y += coverHeight + 8;
  const int titleHeight = title_->heightForWidth(inner);
  if (place) title_->setGeometry(kPadding, y, inner, titleHeight);
  y += titleHeight + 4;
  const int authorHeight = author_->heightForWidth(inner);
  if (place) author_->setGeometry(kPadding, y, inner, authorHeight);
  y += authorHeight + 6;
  int rowHeight = kIcon;
  if (subtitle_) {
    // The subtitle leaves room on its left for the icon and a gap of 4.
    const int w = inner - kIcon - 4;
    const int h = subtitle_->heightForWidth(w);
    if (place) subtitle_->setGeometry(kPadding + kIcon + 4, y, w, h);
    rowHeight = qMax(rowHeight, h);
  }
  return y + rowHeight + kPadding;
}

QSize ArticleBookCard::sizeHint() const {
  return QSize(qRound(width_), height());
}

void ArticleBookCard::resizeEvent(QResizeEvent*) {
  layoutHeight(true);
}

void ArticleBookCard::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  // The half-pixel inset keeps the border, 1 wide, wholly inside the widget.
  const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
  // A soft shadow below the card, 4 down.
  for (int i = 5; i >= 1; --i) {
    // The boxes go from the widest, 2.5 larger on each side, to the narrowest, 0.5 larger. They
    // overlap, so a translucent colour builds up towards the card.
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor::fromRgba(article_colors::kBookCardShadow));
    painter.drawRoundedRect(box.translated(0, 4).adjusted(-i / 2.0, -i / 2.0, i / 2.0, i / 2.0), kRadius, kRadius);
  }
  const AppTheme& theme = AppTheme::forMode(false);
  painter.setBrush(underMouse() && onTap_ ? theme.surfaces.cardPressed : theme.surfaces.card);
  QColor border = theme.colorScheme.outline;
  border.setAlphaF(0.6f);
  painter.setPen(QPen(border, 1));
  painter.drawRoundedRect(box, kRadius, kRadius);
  // The finished-download mark: a ring with a tick.
  const QRectF icon(kPadding, height() - kPadding - (subtitle_ ? subtitle_->height() : kIcon), kIcon, kIcon);
  painter.setPen(QPen(QColor::fromRgba(iconColor()), 1.6, Qt::SolidLine, Qt::RoundCap));
  painter.setBrush(Qt::NoBrush);
  painter.drawEllipse(icon.adjusted(1, 1, -1, -1));
  QPolygonF tick;
  tick << QPointF(icon.left() + 4, icon.center().y()) << QPointF(icon.left() + 6.3, icon.center().y() + 2.5)
       << QPointF(icon.right() - 3.8, icon.center().y() - 2.5);
  painter.drawPolyline(tick);
}

// A tap counts on release, and only inside the card, so sliding off before letting go cancels it.
void ArticleBookCard::mouseReleaseEvent(QMouseEvent* event) {
  if (!onTap_ || event->button() != Qt::LeftButton || !rect().contains(event->position().toPoint())) return;
  // The caller's action: its failure is reported, never thrown into Qt.
  try {
    onTap_();
  } catch (...) {
    reportSpawnFailure(QStringLiteral("ArticleBookCard.onTap"), std::current_exception());
  }
}

}  // namespace maralen
