/*
 * Gives each row of a profile sheet its height, its painting and its press regions, all chosen by
 * the kind the model reports for that row. Heights come from the fonts alone, so the list can be
 * measured without shaping any text; painting then shapes a row's texts through textsFor, which
 * keeps them, and copies the card's box from a small store of pixmaps. A book's cover is a widget
 * of its own, made and placed through the picture methods, and the painting leaves its column
 * free. Both stores are mutable and filled from const methods without a lock, so the delegate
 * belongs to the GUI thread.
 */
#include "widgets/profile/profile_sheet_row_delegate.h"

#include "controllers/profile/profile_screen_state.h"
#include "controllers/profile/profile_sheet_list_model.h"
#include "controllers/settings_controller.h"
#include "theme/app_theme.h"
#include "theme/profile_colors.h"
#include "widgets/material_glyph.h"
#include "widgets/profile/profile_card_paint.h"
#include "widgets/profile/profile_icons.h"
#include "widgets/shelf/book_thumbnail.h"
#include "widgets/tote_text_transformer.h"

#include <QFontMetrics>
#include <QPainter>

#include <cmath>

namespace maralen {
namespace {

using Kind = ProfileSheetListModel::RowKind;
namespace pp = profile_paint;

// Comes to 96 + 2 * 12 = 120, so the cover fills the card between its paddings and pictureRect
// needs no centring.
constexpr int kBookHeight = ProfileSheetRowDelegate::kCoverHeight + 2 * ProfileSheetRowDelegate::kPadding;
constexpr int kHeaderHeight = 34;
constexpr int kGapHeight = 6;
constexpr int kEmptyHeight = 180;

QFont titleFont() {
  return pp::font(15, QFont::DemiBold);
}
QFont metaFont() {
  return pp::font(13);
}
QFont smallFont() {
  return pp::font(12);
}
QFont figureFont() {
  return pp::font(12, QFont::DemiBold);
}
QFont headerFont() {
  return pp::font(14, QFont::DemiBold);
}
QFont emptyFont() {
  return pp::font(15);
}

// Rows kept shaped; more than a long scroll's worth starts them afresh.
constexpr qsizetype kMaxShapedRows = 400;

// Its answer goes into the source list given to textsFor: a change of script changes that list, so
// texts shaped in the other script are not drawn again. Without a settings controller the answer
// is false.
bool toteNow() {
  const SettingsController* settings = SettingsController::existing();
  return settings && settings->useToteScript();
}

Qt::LayoutDirection directionOf(bool rtl) {
  return rtl ? Qt::RightToLeft : Qt::LeftToRight;
}

// A short-lived view of a liked or saved entry, so that one painter serves both. The pointers
// borrow from the entry the model hands out: use a look at once and do not keep it across a change
// of the model.
struct ArticleLook {
  const QString* title;
  const RecordDateTime* when;
  std::optional<qint64> readPercent;
  bool liked;
};

// Takes every kind but LikedArticle for a saved article, so the row must already be known to be
// one of the two; rowHeight and paintArticle are both reached only from those cases.
ArticleLook articleAt(const ProfileSheetListModel& model, int row) {
  if (model.kindAt(row) == Kind::LikedArticle) {
    const LikedArticleEntry& e = model.likedAt(row);
    return {&e.articleTitle, &e.likedAtUtc, e.readPercent, true};
  }
  const SavedArticleEntry& e = model.savedAt(row);
  return {&e.articleTitle, &e.savedAtUtc, e.readPercent, false};
}

// "Ұнатылды • 2024-03-05 09:07": made only when painted, as the zone's
// conversion is not free.
QString whenLine(const ArticleLook& look) {
  return (look.liked ? QStringLiteral("Ұнатылды • ") : QStringLiteral("Сақталды • ")) +
         ProfileScreenState::formatDateTime(ProfileScreenState::localTime(*look.when));
}

// The mark with a stroke through it: the remove buttons.
void paintStruck(QPainter& painter, ProfileIcon icon, const QRectF& box, const QColor& color) {
  paintProfileIcon(painter, icon, box, color);
  painter.setPen(QPen(color, 2, Qt::SolidLine, Qt::RoundCap));
  // The ends are drawn in by 2 so that the round caps of the 2 wide pen stay within the box. The
  // stroke runs from top left to bottom right in both reading directions.
  painter.drawLine(box.topLeft() + QPointF(2, 2), box.bottomRight() - QPointF(2, 2));
}

}  // namespace

// Built from the same functions the painting calls, so sizes and weights cannot drift apart; a
// face added to the rows has to be added here too.
QList<QFont> ProfileSheetRowDelegate::faces() {
  return {titleFont(), metaFont(), smallFont(), figureFont(), headerFont(), emptyFont()};
}

// The heights hold for the delegate's lifetime, as nothing clears faces_ once it is set.
const ProfileSheetRowDelegate::Faces& ProfileSheetRowDelegate::faceHeights() const {
  // Asked for every row each time the list measures its rows: measured once.
  if (!faces_)
    faces_ = Faces{QFontMetrics(titleFont()).height(), QFontMetrics(metaFont()).height(),
                   QFontMetrics(smallFont()).height(), QFontMetrics(figureFont()).height()};
  return *faces_;
}

// The width is left unused on purpose of the fixed two-line title: a row keeps its height when the
// list is made wider or narrower.
int ProfileSheetRowDelegate::rowHeight(const QModelIndex& index, int) const {
  switch (model_->kindAt(index.row())) {
    case Kind::Book: return kBookHeight;
    case Kind::BooksHeader:
    case Kind::ArticlesHeader: return kHeaderHeight;
    case Kind::Gap: return kGapHeight;
    case Kind::EmptyNote: return kEmptyHeight;
    case Kind::LikedArticle:
    case Kind::SavedArticle: {
      // Room for a title of two lines, whatever it holds: the list asks
      // every row's height when it opens, and measuring each title would
      // shape hundreds of texts; the painting centres a shorter block.
      const ArticleLook look = articleAt(*model_, index.row());
      const Faces& faces = faceHeights();
      // With faces of 20, 17 and 16 for title, meta and small, this gives 12 + 40 + 4 + 17 = 73;
      // the progress line adds 18, and the lower padding brings the row to 103. paintArticle adds
      // up the same parts for its block, so the two have to change together.
      int height = kPadding + 2 * faces.title + 4 + faces.meta;
      if (look.readPercent) height += 2 + faces.small;
      // Never lower than 40 + 24 = 64, so the remove button keeps its padding even with small
      // fonts.
      return std::max(height + kPadding, kButton + 2 * kPadding);
    }
  }
  // Only a kind without a case above gets here, and its row then takes no height.
  return 0;
}

// Nothing saves or restores the painter here, so a pen, brush or font set for one row is still set
// for the next; drawing code added to a row should set its own first.
void ProfileSheetRowDelegate::paint(QPainter& painter, const QModelIndex& index, const Context& c) const {
  painter.setRenderHint(QPainter::Antialiasing);
  switch (model_->kindAt(index.row())) {
    case Kind::Book: paintBook(painter, index.row(), c); return;
    case Kind::LikedArticle:
    case Kind::SavedArticle: paintArticle(painter, index.row(), c); return;
    case Kind::BooksHeader:
    case Kind::ArticlesHeader: paintHeader(painter, index.row(), c); return;
    case Kind::EmptyNote: paintEmpty(painter, index.row(), c); return;
    case Kind::Gap: return;
  }
}

// Works out the box as if the row read from left to right and then mirrors it within the row. The
// painting and hitRegion both ask here, so the button drawn and the button that takes presses stay
// in one place.
QRect ProfileSheetRowDelegate::removeRect(const QModelIndex& index, const Context& c) const {
  const Kind kind = model_->kindAt(index.row());
  if (kind != Kind::Book && kind != Kind::LikedArticle && kind != Kind::SavedArticle) return QRect();
  // A book's button sits at the top, clear of the progress bar at the foot; an article's is
  // centred. In an article row 103 high starting at 0 the centre is 51, so the button's top is 31.
  const int top = kind == Kind::Book ? c.rect.top() + kPadding : c.rect.center().y() - kButton / 2;
  // QRect::right() is the last pixel inside the row, not the edge after it: for a row at 0 and 400
  // wide it is 399, and the button starts at 399 - 6 - 40 = 353.
  const QRectF box(c.rect.right() - kPadding / 2 - kButton, top, kButton, kButton);
  return pp::mirrored(box, QRectF(c.rect), c.rightToLeft).toAlignedRect();
}

// Empty for the rows that have no remove button.
QString ProfileSheetRowDelegate::removeTooltip(const QModelIndex& index) const {
  switch (model_->kindAt(index.row())) {
    case Kind::Book: return QStringLiteral("Кітапты өшіру");
    case Kind::LikedArticle: return QStringLiteral("Ұнатудан алу");
    case Kind::SavedArticle: return QStringLiteral("Сақтаудан алу");
    default: return QString();
  }
}

int ProfileSheetRowDelegate::hitRegion(const QModelIndex& index, const Context& c, const QPoint& point) const {
  const Kind kind = model_->kindAt(index.row());
  if (kind != Kind::Book && kind != Kind::LikedArticle && kind != Kind::SavedArticle) return None;
  // The button lies inside the card, so it is asked first; the other way round a press on it would
  // count as Card.
  if (removeRect(index, c).contains(point)) return Remove;
  return c.rect.contains(point) ? Card : None;
}

// A key acts on the card as a whole and never on its remove button; headers, gaps and the empty
// note take no key.
int ProfileSheetRowDelegate::keyRegion(const QModelIndex& index) const {
  const Kind kind = model_->kindAt(index.row());
  return kind == Kind::Book || kind == Kind::LikedArticle || kind == Kind::SavedArticle ? Card : None;
}

// Made from the book's id and not its row, so a book keeps its key when rows above it come or go.
// An empty key marks a row without a picture.
QString ProfileSheetRowDelegate::pictureKey(const QModelIndex& index) const {
  if (model_->kindAt(index.row()) != Kind::Book) return QString();
  return QStringLiteral("book|") + model_->bookAt(index.row()).id;
}

// Reads the row as a book without checking its kind, so it may only be called for rows whose
// pictureKey is not empty. The parent owns the cover.
QWidget* ProfileSheetRowDelegate::createPicture(const QModelIndex& index, QWidget* parent) const {
  auto* cover = new BookThumbnail(model_->bookAt(index.row()), 10, parent);
  cover->setObjectName(QStringLiteral("ProfileSheetBookCover"));
  // A tap on the cover is a tap on the card: the list hears it.
  cover->setAttribute(Qt::WA_TransparentForMouseEvents);
  return cover;
}

// Keeps the widget and only hands it the row's present book; a widget that is not a BookThumbnail
// is left alone.
void ProfileSheetRowDelegate::updatePicture(QWidget* picture, const QModelIndex& index) const {
  if (auto* cover = qobject_cast<BookThumbnail*>(picture)) cover->setBook(model_->bookAt(index.row()));
}

// Takes 12 + 68 from the leading edge; paintBook starts its texts 14 further on, at 94, so a
// change of the cover's width moves both.
QRect ProfileSheetRowDelegate::pictureRect(const QModelIndex& index, const Context& c) const {
  if (model_->kindAt(index.row()) != Kind::Book) return QRect();
  const QRectF box(c.rect.left() + kPadding, c.rect.top() + kPadding, kCoverWidth, kCoverHeight);
  return pp::mirrored(box, QRectF(c.rect), c.rightToLeft).toAlignedRect();
}

void ProfileSheetRowDelegate::paintCardBox(QPainter& painter, const Context& c) const {
  const AppTheme& theme = AppTheme::current();
  const qreal ratio = c.view ? c.view->devicePixelRatioF() : painter.device()->devicePixelRatioF();
  // The key holds all that the picture depends on: size, pixel ratio and the two colours. A change
  // of theme or a move to another screen therefore misses the store and draws a new box, with no
  // need to clear the old ones.
  const QString key = QStringLiteral("%1x%2@%3|%4|%5")
                          .arg(c.rect.width())
                          .arg(c.rect.height())
                          .arg(ratio)
                          .arg(theme.inks.divider.rgba())
                          .arg(theme.components.cardFill.rgba());
  auto it = boxes_.find(key);
  if (it == boxes_.end()) {
    // Each width met while the window is resized leaves a picture behind; at eight they are all
    // dropped, and those still needed are drawn again.
    if (boxes_.size() >= 8) boxes_.clear();
    // Antialiased edges of a box this tall are many spans to fill: drawn
    // once, each card copies the picture.
    QPixmap box(int(std::ceil(c.rect.width() * ratio)), int(std::ceil(c.rect.height() * ratio)));
    // From here the painter works in the row's own units while the pixmap holds device pixels: a
    // box 101 wide at a ratio of 1.5 has 152 of them, rounded up so that the edge is not cut off.
    box.setDevicePixelRatio(ratio);
    box.fill(Qt::transparent);
    QPainter p(&box);
    p.setRenderHint(QPainter::Antialiasing);
    // The sheet's body has the cards' own fill: a line of the divider's ink
    // sets each card apart.
    p.setPen(QPen(theme.inks.divider, 1));
    p.setBrush(theme.components.cardFill);
    // Drawn in by half a pixel so that the 1 wide line covers whole pixels instead of blurring
    // over two. The radius of 16 is the one rowRadius() reports.
    p.drawRoundedRect(QRectF(0, 0, c.rect.width(), c.rect.height()).adjusted(0.5, 0.5, -0.5, -0.5), 16, 16);
    // Ended before the pixmap goes into the hash, so that what is stored is the finished picture.
    p.end();
    it = boxes_.insert(key, box);
  }
  painter.drawPixmap(c.rect.topLeft(), *it);
}

// Returns the stored texts when nothing they show has changed, and otherwise shapes them anew in
// place. The reference points into the hash: it holds only until the next call, which may insert
// or clear, so finish drawing one row before asking for another.
const ProfileSheetRowDelegate::RowTexts& ProfileSheetRowDelegate::textsFor(
    const QString& key, const QStringList& source, int width, bool rtl,
    const std::function<void(RowTexts&)>& shape) const {
  auto it = texts_.find(key);
  if (it != texts_.end() && it->source == source && it->width == width && it->rightToLeft == rtl) return *it;
  // Only a new key can empty the store; a known row that is shaped again replaces its own entry.
  // The 401st key clears the 400 before it, and the iterator is taken afresh because clear() makes
  // the old one invalid.
  if (it == texts_.end() && texts_.size() >= kMaxShapedRows) {
    texts_.clear();
    it = texts_.end();
  }
  if (it == texts_.end()) it = texts_.insert(key, RowTexts{});
  RowTexts& texts = *it;
  // Reset before shaping because shape fills only what the row shows: an article that no longer
  // has a reading percentage would otherwise keep its old progress words.
  texts = RowTexts{};
  texts.source = source;
  texts.width = width;
  texts.rightToLeft = rtl;
  shape(texts);
  return texts;
}

void ProfileSheetRowDelegate::paintBook(QPainter& painter, int row, const Context& c) const {
  const AppTheme& theme = AppTheme::current();
  const BookModel& book = model_->bookAt(row);
  const bool rtl = c.rightToLeft;
  const QRectF area(c.rect);
  paintCardBox(painter, c);
  const qreal left = area.left() + kPadding + kCoverWidth + 14;
  // In a row 400 wide the texts run from 94 to 400 - 6 - 40 - 4 = 350, which leaves them 256, just
  // short of the button. In a very narrow row the width stops at 0 rather than turning negative.
  const qreal right = area.right() - kPadding / 2 - kButton - 4;
  const qreal width = std::max<qreal>(0, right - left);
  // Positions are written for left to right only; the box turns them round for the other
  // direction, so no line below has to do so itself.
  const auto box = [&](qreal top, qreal height) { return pp::mirrored(QRectF(left, top, width, height), area, rtl); };

  const QString author = book.author.value_or(QString()).trimmed();
  const QString label = ProfileScreenState::bookProgressLabel(book);
  const QString percent = QString::number(ProfileScreenState::resolveBookProgressPercent(book)) + u'%';
  // The source list must name everything the shaping reads, or a card would go on showing old text
  // after a change. The title and label stand there unconverted, which is why the script has an
  // entry of its own.
  const RowTexts& texts = textsFor(
      QStringLiteral("book|") + book.id,
      {book.title, author, label, percent, toteNow() ? QStringLiteral("tote") : QString()}, int(width), rtl,
      [&](RowTexts& t) {
        const Qt::LayoutDirection direction = directionOf(rtl);
        // The title from the catalogue, as plain text in the chosen script.
        t.title =
            pp::ShapedText::wrapped(ToteTextTransformer::transform(book.title), titleFont(), int(width), 2, direction);
        t.meta = pp::ShapedText::line(
            ToteTextTransformer::transform(author.isEmpty() ? QStringLiteral("Автор көрсетілмеген") : author),
            metaFont(), int(width), direction);
        t.words = pp::ShapedText::line(ToteTextTransformer::transform(label), smallFont(), int(width), direction);
        t.figure = pp::ShapedText::line(percent, figureFont(), int(width), direction);
      });

  const Faces& faces = faceHeights();
  qreal y = area.top() + kPadding;
  // The lines take only the height they use, so under a title of one line the author moves up
  // while the bar stays at the foot.
  for (int line = 0; line < texts.title.lineCount(); ++line) {
    texts.title.drawLine(painter, line, box(y, faces.title), theme.inks.ink, pp::lead(rtl));
    y += faces.title;
  }
  texts.meta.drawLine(painter, 0, box(y + 2, faces.meta), theme.inks.secondary, pp::lead(rtl));

  // The bar and its words sit at the foot of the card.
  const qreal wordsHeight = faces.small;
  // Counted up from the lower edge: in a card 120 high with words 16 high the bar starts at 120 -
  // 12 - 16 - 6 - 7 = 79, and the words run from 92 to 108.
  const qreal barTop = area.bottom() - kPadding - wordsHeight - 6 - 7;
  const QRectF bar = box(barTop, 7);
  painter.setPen(Qt::NoPen);
  painter.setBrush(theme.inks.divider);
  painter.drawRoundedRect(bar, 3.5, 3.5);
  const double progress = ProfileScreenState::resolveNormalizedBookProgress(book, std::nullopt);
  if (progress > 0) {
    QRectF filled = bar;
    filled.setWidth(bar.width() * progress);
    // The filled part grows from the side where reading starts: at 0.25 of a bar 256 wide it is 64
    // wide and, from right to left, ends at the bar's right edge.
    if (rtl) filled.moveRight(bar.right());
    painter.setBrush(QColor::fromRgb(profile_colors::kVerifiedGreen));
    painter.drawRoundedRect(filled, 3.5, 3.5);
  }
  const QRectF words = box(barTop + 7 + 6, wordsHeight);
  texts.words.drawLine(painter, 0, words, theme.inks.secondary, pp::lead(rtl));
  // Shares the box of the words, drawn at its trailing end while they stand at its leading end.
  texts.figure.drawLine(painter, 0, words, QColor::fromRgb(profile_colors::kSavedGreen), pp::trail(rtl));

  // Taking 10 off each side leaves a mark of 20 in the middle of the 40 wide button, so the area
  // to press is larger than what is seen.
  const QRectF remove = removeRect(model_->index(row), c);
  paintProfileIcon(painter, ProfileIcon::DeleteForever, remove.adjusted(10, 10, -10, -10),
                   QColor::fromRgb(profile_colors::kRedAccent));
}

void ProfileSheetRowDelegate::paintArticle(QPainter& painter, int row, const Context& c) const {
  const AppTheme& theme = AppTheme::current();
  const ArticleLook look = articleAt(*model_, row);
  const bool rtl = c.rightToLeft;
  const QRectF area(c.rect);
  paintCardBox(painter, c);
  const QColor mark = QColor::fromRgb(look.liked ? profile_colors::kHeartRed : profile_colors::kSavedGreen);
  const ProfileIcon icon = look.liked ? ProfileIcon::Heart : ProfileIcon::Bookmark;
  const qreal left = area.left() + kPadding + 28 + 12;
  const qreal right = area.right() - kPadding / 2 - kButton - 4;
  const qreal width = std::max<qreal>(0, right - left);
  const auto box = [&](qreal top, qreal height) { return pp::mirrored(QRectF(left, top, width, height), area, rtl); };
  const QString id = look.liked ? model_->likedAt(row).articleId : model_->savedAt(row).articleId;
  const QString percent = look.readPercent ? QString::number(*look.readPercent) : QString();
  // The prefix keeps an article that is both liked and saved under two keys, as its two rows show
  // different words and times. The time enters the source as its raw number with a letter for UTC
  // or local, so checking a kept row needs no zone conversion; whenLine runs only when the row is
  // shaped.
  const RowTexts& texts = textsFor(
      (look.liked ? QStringLiteral("liked|") : QStringLiteral("saved|")) + id,
      {*look.title, QString::number(look.when->microsSinceEpoch) + (look.when->isUtc ? u'Z' : u'L'), percent,
       toteNow() ? QStringLiteral("tote") : QString()},
      int(width), rtl, [&](RowTexts& t) {
        const Qt::LayoutDirection direction = directionOf(rtl);
        // Titles come from the server: plain text, in the chosen script.
        t.title =
            pp::ShapedText::wrapped(ToteTextTransformer::transform(*look.title), titleFont(), int(width), 2, direction);
        t.meta =
            pp::ShapedText::line(ToteTextTransformer::transform(whenLine(look)), metaFont(), int(width), direction);
        if (look.readPercent)
          t.words =
              pp::ShapedText::line(ToteTextTransformer::transform(QStringLiteral("Оқу прогресі: ") + percent + u'%'),
                                   figureFont(), int(width), direction);
      });
  const Faces& faces = faceHeights();
  const qreal block =
      std::max(1, texts.title.lineCount()) * faces.title + 4 + faces.meta + (look.readPercent ? 2 + faces.small : 0);
  // Centres the block but keeps at least the padding above it. In a row of 103 with heights of 20,
  // 17 and 16, a title of one line gives a block of 59 and starts at 22; with two lines the block
  // is 79 and starts at 12.
  qreal y = area.top() + std::max<qreal>(kPadding, (area.height() - block) / 2);
  // The mark stands beside the title's first line.
  paintProfileIcon(painter, icon, pp::mirrored(QRectF(area.left() + kPadding, y, 24, 24), area, rtl), mark);
  for (int line = 0; line < texts.title.lineCount(); ++line) {
    texts.title.drawLine(painter, line, box(y, faces.title), theme.inks.ink, pp::lead(rtl));
    y += faces.title;
  }
  texts.meta.drawLine(painter, 0, box(y + 4, faces.meta), theme.inks.secondary, pp::lead(rtl));
  y += 4 + faces.meta;
  // The same condition as in the shaping above: without a percentage the words were never made.
  if (look.readPercent)
    texts.words.drawLine(painter, 0, box(y + 2, faces.figure), QColor::fromRgb(profile_colors::kSavedGreen),
                         pp::lead(rtl));
  const QRectF remove = removeRect(model_->index(row), c);
  // The same icon as the row's mark, struck through and in the secondary ink, so the button reads
  // as undoing that mark.
  paintStruck(painter, icon, remove.adjusted(10, 10, -10, -10), theme.inks.secondary);
}

void ProfileSheetRowDelegate::paintHeader(QPainter& painter, int row, const Context& c) const {
  const AppTheme& theme = AppTheme::current();
  const bool rtl = c.rightToLeft;
  const QRectF area(c.rect);
  const bool books = model_->kindAt(row) == Kind::BooksHeader;
  // In a header 34 high the centre is 17, so the glyph's box runs from 6 to 28; the text begins at
  // 32, clear of its end at 24.
  const QRectF glyph = pp::mirrored(QRectF(area.left() + 2, area.center().y() - 11, 22, 22), area, rtl);
  material_glyphs::paint(painter, books ? MaterialGlyph::MenuBook : MaterialGlyph::Article, glyph, 20,
                         QColor::fromRgb(profile_colors::kDarkGreen));
  const QRectF text = pp::mirrored(QRectF(area.left() + 32, area.top(), area.width() - 32, area.height()), area, rtl);
  pp::drawLine(painter, text, ToteTextTransformer::transform(model_->headerAt(row)), headerFont(), theme.inks.ink,
               pp::lead(rtl));
}

// Wraps the note within the whole row and centres it both ways; the text is laid out at each
// painting and not kept in texts_.
void ProfileSheetRowDelegate::paintEmpty(QPainter& painter, int, const Context& c) const {
  const AppTheme& theme = AppTheme::current();
  painter.setFont(emptyFont());
  painter.setPen(theme.inks.secondary);
  painter.drawText(QRectF(c.rect), Qt::AlignCenter | Qt::TextWordWrap,
                   ToteTextTransformer::transform(model_->emptyNote()));
}

}  // namespace maralen
