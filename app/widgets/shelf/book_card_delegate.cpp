/*
 * Draws one book per list row as a rounded card and answers the row's questions about clicks,
 * keys, the cover widget and repaint areas. layoutOf() places the main parts in left-to-right
 * coordinates, and mirrored() flips them when they are painted or hit-tested, so drawing and
 * clicks share one geometry. paint() lays the ground, then the texts, then one of four status
 * bands picked by the model. Texts go through shown(), which remembers conversions, and the
 * download line keeps its last elided form; const methods fill both without a lock.
 */
#include "widgets/shelf/book_card_delegate.h"

#include "controllers/bookshelf/bookshelf_list_model.h"
#include "controllers/settings_controller.h"
#include "models/author_catalog_fallback.h"
#include "theme/app_theme.h"
#include "theme/discovery_colors.h"
#include "theme/shelf_tokens.h"
#include "widgets/shelf/book_thumbnail.h"
#include "widgets/shelf/shelf_icons.h"
#include "widgets/tote_text_transformer.h"

#include <algorithm>

#include <QPainter>

#include <cmath>

namespace maralen {
namespace {

// The second family supplies glyphs the first lacks, such as Arabic letters. Sizes are in pixels
// because the layout's boxes are fixed pixel heights.
QFont textFont(int pixelSize, QFont::Weight weight = QFont::Normal) {
  QFont font(AppTheme::kazakhTextFontFamily());
  font.setFamilies({AppTheme::kazakhTextFontFamily(), QStringLiteral("Noto Sans Arabic")});
  font.setPixelSize(pixelSize);
  font.setWeight(weight);
  return font;
}

// Every face a card's texts use.
struct Face {
  int pixelSize;
  QFont::Weight weight;
};
// warmFace() reaches these by index, so each size and weight passed to textFont() by the paint
// methods needs an entry here; one left out is simply not warmed.
constexpr Face kFaces[] = {{18, QFont::Bold},   {14, QFont::Normal},   {13, QFont::Normal},
                           {12, QFont::Normal}, {12, QFont::DemiBold}, {14, QFont::DemiBold}};

QColor faint(QColor color, int alpha) {
  color.setAlpha(alpha);
  return color;
}

// Fills from the reading start: from the right when `rightToLeft`.
void paintBar(QPainter& painter, const QRectF& track, double value, const QColor& color, bool rightToLeft) {
  painter.setPen(Qt::NoPen);
  QColor light = color;
  light.setAlphaF(0.16);
  painter.setBrush(light);
  painter.drawRoundedRect(track, track.height() / 2, track.height() / 2);
  QRectF done = track;
  // NaN and infinity count as no progress, other values are held to 0..1. A 200 wide track at 0.25
  // gets a bar 50 wide; right-to-left, moveRight() keeps that width and puts it over the last 50.
  done.setWidth(track.width() * (std::isfinite(value) ? qBound(0.0, value, 1.0) : 0.0));
  if (rightToLeft) done.moveRight(track.right());
  painter.setBrush(color);
  if (done.width() > 0) painter.drawRoundedRect(done, track.height() / 2, track.height() / 2);
}

constexpr double kCardRadius = 18;

// Whether all of `box` lies inside the rectangle `r` rounded by `radius`
// (the shape is convex, so its corners tell).
bool insideRounded(const QRectF& box, const QRectF& r, double radius) {
  for (const QPointF& p : {box.topLeft(), box.topRight(), box.bottomLeft(), box.bottomRight()}) {
    if (!r.contains(p)) return false;
    // The nearest point of the rectangle shrunk by `radius`: for a corner zone it is the arc's
    // centre, elsewhere at least one distance is 0. `r` must be at least two radii wide and high,
    // as std::clamp needs ordered bounds.
    const double cx = std::clamp(p.x(), r.left() + radius, r.right() - radius);
    const double cy = std::clamp(p.y(), r.top() + radius, r.bottom() - radius);
    if (std::hypot(p.x() - cx, p.y() - cy) > radius) return false;
  }
  return true;
}

// `r` mirrored across the row's middle for right-to-left.
QRect mirrored(const QRect& r, const ListRowDelegate::Context& c) {
  // QRect::right() is the last pixel inside, so the sum needs no correction. In a row spanning 0
  // to 399, a part at 12 to 91 moves to 308 to 387, still 12 pixels from its edge.
  if (!c.rightToLeft) return r;
  return QRect(c.rect.left() + c.rect.right() - r.right(), r.top(), r.width(), r.height());
}

// AlignAbsolute stops Qt from swapping left and right by itself under a right-to-left layout,
// which would undo the choice made here.
Qt::Alignment leading(const ListRowDelegate::Context& c) {
  return (c.rightToLeft ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignAbsolute;
}

// A blank author gives nullopt. paintTexts() and hitRegion() both ask here, so the author is drawn
// as a link exactly when it can be clicked.
std::optional<QString> primaryAuthorOf(const QString& author) {
  const QString trimmed = author.trimmed();
  if (trimmed.isEmpty()) return std::nullopt;
  return AuthorCatalogFallback::extractPrimaryAuthor(trimmed);
}

}  // namespace

// Both pointers are kept as given. The model is dereferenced without a null check, so it must be
// non-null and outlive the delegate's use.
BookCardDelegate::BookCardDelegate(const BookshelfListModel* model, SettingsController* settings)
    : model_(model), settings_(settings) {}

int BookCardDelegate::faceCount() {
  return int(std::size(kFaces));
}

// Prepares one face ahead of painting, so a caller can spread the work over 0 to faceCount() - 1.
// An index outside that range or a null view does nothing.
void BookCardDelegate::warmFace(int face, const QWidget* view) const {
  if (face < 0 || face >= faceCount() || !view) return;
  // As a painter on the view sets it: resolved against the view's font, at
  // the view's resolution.
  const QFont font = textFont(kFaces[face].pixelSize, kFaces[face].weight).resolve(view->font());
  const QFontMetrics metrics(font, view);
  // The width is dropped: measuring is what makes Qt load the font and shape these letters. They
  // pass through shown() to get the same conversion as the card's texts.
  metrics.horizontalAdvance(shown(QStringLiteral("Әә Ғғ Ққ Ңң Өө Ұұ Үү Һһ Іі Аа Жж Ээ Ww 0123456789% …")));
}

int BookCardDelegate::rowHeight(const QModelIndex&, int) const {
  return kCardHeight;
}

// Pure geometry, the same for painting, hit tests and repaint areas. Change a box here and all
// three follow; the offsets written out in the paint methods must still fit it.
BookCardDelegate::CardLayout BookCardDelegate::layoutOf(const QRect& card) {
  CardLayout l;
  l.card = card;
  l.cover = QRect(card.left() + 12, card.top() + 16, kCoverWidth, kCoverHeight);
  // The cover's right() is its last pixel, so + 17 leaves a gap of 16. The width takes off the
  // same offset and the right margin, and so follows the card's width.
  l.text = QRect(l.cover.right() + 17, card.top() + 14, card.right() - 16 - l.cover.right() - 17, card.height() - 28);
  l.title = QRect(l.text.left(), l.text.top(), l.text.width(), 26);
  l.author = QRect(l.text.left(), l.text.top() + 30, l.text.width(), 20);
  l.description = QRect(l.text.left(), l.text.top() + 54, l.text.width(), 38);
  // Anchored to the bottom of the text column, unlike the lines above, so a taller card widens the
  // space between them and the status band.
  l.status = QRect(l.text.left(), l.text.bottom() - 46, l.text.width(), 46);
  l.action = QRect(l.status.left(), l.status.top() + 6, 116, 36);
  // The 80 matches `trailing` in paintReading(): this 36 pixel box and the check circle share that
  // space.
  l.deleteBox = QRect(l.status.right() - 80 + 4, l.status.top() + 4, 36, 36);
  return l;
}

// Converts a text once and then serves it from the cache, keyed by the unconverted text, since
// painting asks for the same strings again and again.
QString BookCardDelegate::shown(const QString& text) const {
  const auto it = shownText_.constFind(text);
  if (it != shownText_.cend()) return *it;
  const QString converted = ToteTextTransformer::transform(settings_, text);
  shownText_.insert(text, converted);
  return converted;
}

void BookCardDelegate::paint(QPainter& painter, const QModelIndex& index, const Context& c) const {
  const int row = index.row();
  const CardLayout l = layoutOf(c.rect);
  const bool dark = DiscoveryColors::of(c.view).isDark();
  // An empty exposed region means the whole card is to be painted.
  const QRegion exposed = c.exposed.isEmpty() ? QRegion(c.rect) : c.exposed;
  // The half pixel inset puts the centre of the 1 pixel border on pixel centres, so it fills whole
  // pixels instead of blurring over two.
  const QRectF card = QRectF(mirrored(l.card, c)).adjusted(0.5, 0.5, -0.5, -0.5);
  // A part inside the card's rounding and border (a download step's bar) is
  // plain fill: no rounded outline to rasterise for it.
  const QRectF inner = card.adjusted(1.5, 1.5, -1.5, -1.5);
  // Each exposed rectangle must fit, or the outline is drawn. In a card W by H at the origin,
  // changedRect()'s status area ends at W - 16, H - 14; its corner is about 5.1 from the arc's
  // centre, under 16.5, so a download step takes the quick fill.
  if (std::all_of(exposed.begin(), exposed.end(),
                  [&](const QRect& part) { return insideRounded(QRectF(part), inner, kCardRadius - 1.5); })) {
    for (const QRect& part : exposed) painter.fillRect(part, ShelfTokens::cardFill(dark));
  } else {
    painter.setPen(QPen(DiscoveryColors::of(c.view).edge(), 1));
    painter.setBrush(ShelfTokens::cardFill(dark));
    painter.drawRoundedRect(card, kCardRadius, kCardRadius);
  }
  // Skips shaping and eliding the texts when just the status band needs paint. The union is one
  // bounding rectangle, so a gap between the lines counts as text too.
  if (exposed.intersects(mirrored(l.title | l.author | l.description, c))) paintTexts(painter, row, l, c);
  switch (model_->statusOf(row)) {
    case BookshelfListModel::Status::ReadingProgress: paintReading(painter, row, l, c); break;
    case BookshelfListModel::Status::Downloading: paintDownloading(painter, row, l, c); break;
    case BookshelfListModel::Status::NoContent: paintNoContent(painter, l, c); break;
    case BookshelfListModel::Status::Download: paintDownloadButton(painter, l, c); break;
  }
}

void BookCardDelegate::paintTexts(QPainter& painter, int row, const CardLayout& l, const Context& c) const {
  const BookModel& book = model_->bookAt(row);
  const bool dark = DiscoveryColors::of(c.view).isDark();
  const QColor muted = ShelfTokens::muted(dark);
  const Qt::Alignment lead = leading(c);

  painter.setPen(ShelfTokens::ink(dark));
  painter.setFont(textFont(18, QFont::Bold));
  const QRect title = mirrored(l.title, c);
  painter.drawText(title, lead | Qt::AlignVCenter,
                   painter.fontMetrics().elidedText(shown(book.title), Qt::ElideRight, title.width()));

  const QString author = book.author.value_or(QString()).trimmed();
  const std::optional<QString> primary = primaryAuthorOf(author);
  const QString authorLine =
      author.isEmpty() ? shown(QStringLiteral("Жазушы")) : shown(QStringLiteral("Автор: ")) + shown(author);
  painter.setFont(textFont(14));
  painter.setPen(primary ? ShelfTokens::blue() : muted);
  QRect authorBox = l.author;
  // 20 pixels stay free for the link icon: 4 of gap, 14 of icon, 2 spare. In a 200 wide box a 100
  // wide text gets 104 and the icon starts at 108; a 250 wide text is elided to 180 and the icon
  // starts at 184.
  const int authorWidth = std::min(authorBox.width() - 20, painter.fontMetrics().horizontalAdvance(authorLine) + 4);
  authorBox.setWidth(authorWidth + (primary ? 20 : 0));
  painter.drawText(mirrored(authorBox, c), lead | Qt::AlignVCenter,
                   painter.fontMetrics().elidedText(authorLine, Qt::ElideRight, authorWidth));
  if (primary) {
    // Placed in left-to-right coordinates and then mirrored, so the icon follows the end of the
    // text in either direction.
    const QRect icon = mirrored(QRect(authorBox.left() + authorWidth + 4, authorBox.top() + 3, 14, 14), c);
    paintShelfIcon(painter, ShelfIcon::OpenInNew, icon, ShelfTokens::blue());
  }

  const QString description = book.description.value_or(QString()).trimmed();
  if (description.isEmpty()) return;
  painter.setFont(textFont(13));
  painter.setPen(muted);
  const QRect box = mirrored(l.description, c);
  const QFontMetrics metrics = painter.fontMetrics();
  // Two lines at most, the second ending with an ellipsis.
  const QString text = shown(description);
  // Steps back from the full length, one space at a time, until the start fits the width. If "aaa
  // bbb" fits but "aaa bbb ccc" does not, `cut` goes from 11 to 7 and "ccc" is left for the second
  // line.
  int cut = int(text.size());
  while (cut > 0 && metrics.horizontalAdvance(text.left(cut)) > box.width()) cut = int(text.lastIndexOf(' ', cut - 1));
  // No space gave a fitting start, as when the first word alone is too wide: the whole text goes
  // on the first line, elided, and the second stays empty.
  if (cut <= 0) cut = int(text.size());
  const QString firstLine = text.left(cut);
  const QString rest = text.mid(cut).trimmed();
  painter.drawText(QRect(box.left(), box.top(), box.width(), 19), lead | Qt::AlignVCenter,
                   metrics.elidedText(firstLine, Qt::ElideRight, box.width()));
  if (!rest.isEmpty())
    painter.drawText(QRect(box.left(), box.top() + 19, box.width(), 19), lead | Qt::AlignVCenter,
                     metrics.elidedText(rest, Qt::ElideRight, box.width()));
}

void BookCardDelegate::paintReading(QPainter& painter, int row, const CardLayout& l, const Context& c) const {
  const BookModel& book = model_->bookAt(row);
  const QColor green = ShelfTokens::green();
  const QRect status = l.status;
  const int trailing = 80;
  // The bar gives up 80 for the delete icon and check, and 60 for the percent chip. In a band 300
  // wide it covers 0 to 159, the chip 167 to 216, the delete box 223 to 258 and the check 265 to
  // 292.
  const QRect bar(status.left(), status.top() + 8, status.width() - trailing - 60, 6);
  paintBar(painter, mirrored(bar, c), book.readingProgress, green, c.rightToLeft);
  const QRect chip(bar.right() + 8, status.top(), 50, 22);
  painter.setPen(Qt::NoPen);
  painter.setBrush(faint(green, 30));
  painter.drawRoundedRect(mirrored(chip, c), 11, 11);
  painter.setPen(green);
  painter.setFont(textFont(12, QFont::DemiBold));
  painter.drawText(mirrored(chip, c), Qt::AlignCenter,
                   QString::number(readingPercent(book.readingProgress)) + QStringLiteral("%"));
  if (model_->pagesKnownOf(row)) {
    painter.setPen(ShelfTokens::muted(DiscoveryColors::of(c.view).isDark()));
    painter.setFont(textFont(12));
    painter.drawText(mirrored(QRect(status.left(), status.top() + 22, bar.width() + 60, 20), c),
                     leading(c) | Qt::AlignVCenter, shown(pagesLine(book.readingProgress, model_->totalPagesOf(row))));
  }
  // The icon is drawn 7 pixels inside the box on each side, while hitRegion() accepts the full 36
  // pixel box, giving a larger target.
  paintShelfIcon(painter, ShelfIcon::Delete, mirrored(l.deleteBox.adjusted(7, 7, -7, -7), c), ShelfTokens::red());
  const QRect check(status.right() - 34, status.top() + 8, 28, 28);
  painter.setPen(Qt::NoPen);
  painter.setBrush(green);
  painter.drawEllipse(mirrored(check, c));
  paintShelfIcon(painter, ShelfIcon::Check, mirrored(check.adjusted(6, 6, -6, -6), c), ShelfTokens::onColor());
}

void BookCardDelegate::paintDownloading(QPainter& painter, int row, const CardLayout& l, const Context& c) const {
  const QRect status = l.status;
  paintBar(painter, mirrored(QRect(status.left(), status.top() + 10, status.width(), 5), c),
           model_->downloadProgressOf(row), ShelfTokens::green(), c.rightToLeft);
  painter.setPen(ShelfTokens::muted(DiscoveryColors::of(c.view).isDark()));
  // Set before the elision below, which measures with the painter's current font. The cached line
  // does not record its font, so this one has to stay the same for all rows.
  painter.setFont(textFont(12));
  const QRect line = mirrored(QRect(status.left(), status.top() + 20, status.width(), 20), c);
  // The line stays the same over most steps: it is cut to the width once.
  const QString text = shown(model_->downloadStatusOf(row));
  // One entry serves the whole delegate. Rows with different texts replace each other's entry,
  // which costs a new elision but still draws the right line.
  if (text != statusLine_.text || line.width() != statusLine_.width)
    statusLine_ = {text, line.width(), painter.fontMetrics().elidedText(text, Qt::ElideRight, line.width())};
  painter.drawText(line, leading(c) | Qt::AlignVCenter, statusLine_.elided);
}

void BookCardDelegate::paintNoContent(QPainter& painter, const CardLayout& l, const Context& c) const {
  const QColor orange = ShelfTokens::orange();
  const QString label = shown(QStringLiteral("Мазмұн жоқ"));
  painter.setFont(textFont(12, QFont::DemiBold));
  // The badge grows with its label, 12 pixels of padding on each side, so the font must be set
  // before measuring.
  const QRect badge(l.status.left(), l.status.top() + 10, painter.fontMetrics().horizontalAdvance(label) + 24, 26);
  painter.setPen(Qt::NoPen);
  painter.setBrush(faint(orange, 36));
  painter.drawRoundedRect(mirrored(badge, c), 13, 13);
  painter.setPen(orange);
  painter.drawText(mirrored(badge, c), Qt::AlignCenter, label);
}

void BookCardDelegate::paintDownloadButton(QPainter& painter, const CardLayout& l, const Context& c) const {
  const QColor green = ShelfTokens::green();
  const QRect button = mirrored(l.action, c);
  painter.setPen(QPen(green, 1.2));
  painter.setBrush(faint(green, 20));
  painter.drawRoundedRect(QRectF(button).adjusted(0.5, 0.5, -0.5, -0.5), 18, 18);
  const QRect icon = mirrored(QRect(l.action.left() + 14, l.action.top() + 9, 18, 18), c);
  paintShelfIcon(painter, ShelfIcon::Download, icon, green);
  painter.setFont(textFont(14, QFont::DemiBold));
  painter.setPen(green);
  // The label starts 6 pixels after the icon (14 + 18 + 6 = 38) and ends 6 before the button's
  // edge: 116 - 44 leaves it 72.
  painter.drawText(mirrored(QRect(l.action.left() + 38, l.action.top(), l.action.width() - 44, l.action.height()), c),
                   leading(c) | Qt::AlignVCenter, shown(QStringLiteral("Түсіру")));
}

// Tests the small targets before falling back to the card. Delete needs a downloaded book,
// Download one that is not and whose status offers it; elsewhere a click in their boxes goes on to
// the author and card tests.
int BookCardDelegate::hitRegion(const QModelIndex& index, const Context& c, const QPoint& point) const {
  const int row = index.row();
  const CardLayout l = layoutOf(c.rect);
  const BookModel& book = model_->bookAt(row);
  const BookshelfListModel::Status status = model_->statusOf(row);
  if (book.isDownloaded) {
    if (mirrored(l.deleteBox, c).contains(point)) return Delete;
  } else if (status == BookshelfListModel::Status::Download && mirrored(l.action, c).contains(point)) {
    return Download;
  }
  // The whole author row counts, including the empty part beyond a short name.
  if (primaryAuthorOf(book.author.value_or(QString())) && mirrored(l.author, c).contains(point)) return Author;
  return Card;
}

// Keys have no position, so the card's download action wins under the same condition as in
// hitRegion(), and otherwise the card itself is meant.
int BookCardDelegate::keyRegion(const QModelIndex& index) const {
  const int row = index.row();
  if (!model_->bookAt(row).isDownloaded && model_->statusOf(row) == BookshelfListModel::Status::Download)
    return Download;
  return Card;
}

int BookCardDelegate::rowRadius() const {
  return int(kCardRadius);
}

QString BookCardDelegate::pictureKey(const QModelIndex& index) const {
  return model_->bookAt(index.row()).id;
}

QWidget* BookCardDelegate::createPicture(const QModelIndex& index, QWidget* parent) const {
  BookThumbnail::Options options;
  options.cornerRadius = 10;
  return new BookThumbnail(model_->bookAt(index.row()), options, parent);
}

void BookCardDelegate::updatePicture(QWidget* picture, const QModelIndex& index) const {
  // The cast is unchecked: `picture` must be a widget made by createPicture().
  auto* cover = static_cast<BookThumbnail*>(picture);
  const int row = index.row();
  const bool downloading = model_->statusOf(row) == BookshelfListModel::Status::Downloading;
  // Outside a download the progress is held at 0, so a leftover value in the model can't make the
  // comparison below differ and update the cover needlessly.
  const double progress = downloading ? model_->downloadProgressOf(row) : 0.0;
  if (cover->options().isDownloading != downloading || cover->options().downloadProgress != progress)
    cover->setDownloading(downloading, progress);
}

QRect BookCardDelegate::pictureRect(const QModelIndex&, const Context& c) const {
  return mirrored(layoutOf(c.rect).cover, c);
}

// An empty role list is how Qt says that anything may have changed, so it gives the whole row; it
// is tested first because all_of() is true for an empty list. A status other than Downloading also
// gives the whole row.
QRect BookCardDelegate::changedRect(const QModelIndex& index, const Context& c, const QList<int>& roles) const {
  // A download step redraws its bar and its line, nothing else of the card.
  const bool onlyDownloadStep = !roles.isEmpty() && std::all_of(roles.begin(), roles.end(), [](int role) {
    return role == BookshelfListModel::DownloadProgressRole || role == BookshelfListModel::DownloadStatusRole;
  });
  if (!onlyDownloadStep || model_->statusOf(index.row()) != BookshelfListModel::Status::Downloading) return c.rect;
  // One pixel more on each side takes in antialiased edges.
  return mirrored(layoutOf(c.rect).status, c).adjusted(-1, -1, 1, 1);
}

// Rounds to the nearest whole percent within 0 to 100: 0.996 gives 100. NaN and infinity give 0.
int BookCardDelegate::readingPercent(double readingProgress) {
  if (!std::isfinite(readingProgress)) return 0;
  return int(std::lround(qBound(0.0, readingProgress * 100, 100.0)));
}

QString BookCardDelegate::pagesLine(double readingProgress, qint64 totalPages) {
  const double progress = std::isfinite(readingProgress) ? readingProgress : 0.0;
  // Rounded down, unlike the percentage, so a page begun is not counted as read: 0.996 of 300
  // pages is 298.8 and shows 298, beside a chip saying 100%.
  const qint64 read = qint64(std::floor(progress * double(totalPages)));
  return QStringLiteral("Оқылғаны: %1 / %2 бет").arg(read).arg(totalPages);
}

}  // namespace maralen
