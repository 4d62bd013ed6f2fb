/*
 * Draws a scrolling shelf of book cards by hand, with real child widgets just for the author row,
 * the covers and the refresh indicator. The scroll bar's value is the one source of position:
 * syncChildren() places the widgets from it, paintEvent() the painted cards and hitAt() the taps.
 * All three go through layoutOf() and mirrored(), so a change to the geometry must hold for
 * painting and for hits alike. Pulling with the mouse or the wheel at the top moves the indicator
 * and, past a threshold, emits refreshPulled(). Taps leave as signals that carry the book or the
 * author's name.
 */
#include "screens/bookshelf/bookshelf_list_view.h"

#include "controllers/settings_controller.h"
#include "screens/bookshelf/bookshelf_screen_state.h"
#include "services/author_catalog_fallback.h"
#include "services/book_service.h"
#include "storage/prefs_store.h"
#include "storage/store_factory.h"
#include "theme/app_theme.h"
#include "theme/discovery_colors.h"
#include "utils/async.h"
#include "widgets/author_circles_section.h"
#include "widgets/shelf/book_thumbnail.h"
#include "widgets/shelf/shelf_icons.h"
#include "widgets/tote_text_transformer.h"

#include <QApplication>
#include <QEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>
#include <QSet>
#include <QStyleHints>
#include <QVariantAnimation>
#include <QWheelEvent>

#include <cmath>

namespace maralen {
namespace {

QFont textFont(int pixelSize, QFont::Weight weight = QFont::Normal) {
  QFont font(AppTheme::kazakhTextFontFamily());
  // The second family supplies glyphs that the first one lacks, so Arabic-script text still shows.
  font.setFamilies({AppTheme::kazakhTextFontFamily(), QStringLiteral("Noto Sans Arabic")});
  font.setPixelSize(pixelSize);
  font.setWeight(weight);
  return font;
}

const QColor kGreen(0x2E, 0x7D, 0x32);
const QColor kRed(0xC6, 0x28, 0x28);
const QColor kOrange(0xEF, 0x6C, 0x00);
const QColor kLink(0x15, 0x65, 0xC0);

// Fills from the reading start: from the right when `rightToLeft`.
void paintBar(QPainter& painter, const QRectF& track, double value, const QColor& color, bool rightToLeft) {
  painter.setPen(Qt::NoPen);
  QColor faint = color;
  faint.setAlphaF(0.16);
  painter.setBrush(faint);
  painter.drawRoundedRect(track, track.height() / 2, track.height() / 2);
  // The filled part is cut from the whole track, and a value that is not finite counts as 0. With
  // a track 200 wide starting at x 10 and a value of 0.25, the fill is 50 wide and covers 10 to
  // 60, or 160 to 210 when it runs from the right.
  QRectF done = track;
  done.setWidth(track.width() * (std::isfinite(value) ? qBound(0.0, value, 1.0) : 0.0));
  if (rightToLeft) done.moveRight(track.right());
  painter.setBrush(color);
  if (done.width() > 0) painter.drawRoundedRect(done, track.height() / 2, track.height() / 2);
}

}  // namespace

// The round refresh indicator: while pulled, an arc that grows with the
// pull; while the refresh runs, an arc that turns.
class BookshelfListView::RefreshIndicator final : public QWidget {
 public:
  static constexpr int kSide = 40;

  explicit RefreshIndicator(QWidget* parent) : QWidget(parent), spin_(new QVariantAnimation(this)) {
    setObjectName(QStringLiteral("BookshelfRefreshIndicator"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    // The 8 extra pixels hold the shadow. The disc sits at (4, 3), and the largest shadow ring
    // reaches 3 px out and 1.5 px down, so it ends at 47.5 of the 48 px height.
    resize(kSide + 8, kSide + 8);
    spin_->setStartValue(0.0);
    spin_->setEndValue(360.0);
    spin_->setDuration(900);
    spin_->setLoopCount(-1);
    connect(spin_, &QVariantAnimation::valueChanged, this, [this] { update(); });
    hide();
  }
  void setState(double fraction, bool spinning) {
    // The caller passes pull over threshold, which goes above 1 when the pull goes on past the
    // threshold, so it is limited here.
    fraction_ = qBound(0.0, fraction, 1.0);
    if (spinning && spin_->state() != QAbstractAnimation::Running) spin_->start();
    if (!spinning) spin_->stop();
    spinning_ = spinning;
    update();
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF disc(4, 3, kSide, kSide);
    // Three faint discs lie over one another, the largest first. Near the white disc all three add
    // up and at the rim just one remains, which gives a soft edge without a blur effect.
    for (int i = 3; i >= 1; --i) {
      painter.setPen(Qt::NoPen);
      painter.setBrush(QColor(0, 0, 0, 16));
      painter.drawEllipse(disc.adjusted(-i, -i + 1.5, i, i + 1.5));
    }
    painter.setBrush(Qt::white);
    painter.drawEllipse(disc);
    const QRectF ring = disc.adjusted(10, 10, -10, -10);
    QColor ink(0x2E, 0x7D, 0x32);
    // The ink gains strength with the pull: 0.45 at the start, 0.725 at half way and full at the
    // threshold.
    if (!spinning_) ink.setAlphaF(0.45 + 0.55 * fraction_);
    painter.setPen(QPen(ink, 2.6, Qt::SolidLine, Qt::RoundCap));
    painter.setBrush(Qt::NoBrush);
    // Qt counts arc angles in sixteenths of a degree, counterclockwise from three o'clock, so 90 *
    // 16 is the top and a negative span runs clockwise. A half pull draws 150 degrees and a full
    // one 300. While spinning, a fixed arc of 270 degrees has its start moved clockwise by the
    // animated angle.
    if (spinning_) {
      const double angle = spin_->currentValue().toDouble();
      painter.drawArc(ring, int(std::lround((90 - angle) * 16)), -270 * 16);
    } else {
      painter.drawArc(ring, 90 * 16, -int(std::lround(fraction_ * 300 * 16)));
    }
  }

 private:
  QVariantAnimation* spin_;
  double fraction_ = 0;
  bool spinning_ = false;
};

BookshelfListView::BookshelfListView(BookshelfScreenState* state, SettingsController* settings, QWidget* parent)
    : QAbstractScrollArea(parent), state_(state), settings_(settings), indicator_(new RefreshIndicator(viewport())) {
  setObjectName(QStringLiteral("BookshelfList"));
  setFrameShape(QFrame::NoFrame);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  viewport()->setAutoFillBackground(false);
  setAttribute(Qt::WA_TranslucentBackground);
  viewport()->setAttribute(Qt::WA_TranslucentBackground);
  verticalScrollBar()->setSingleStep(40);
  // A thin bar that stays out of the cards' way on the glass backdrop.
  verticalScrollBar()->setStyleSheet(QStringLiteral(
      "QScrollBar:vertical { background: transparent; width: 8px; margin: 4px 0; }"
      "QScrollBar::handle:vertical { background: rgba(95, 107, 125, 110); border-radius: 4px; min-height: 32px; }"
      "QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical { height: 0; }"
      "QScrollBar::add-page:vertical, QScrollBar::sub-page:vertical { background: transparent; }"));
  if (settings_)
    connect(settings_, &SettingsController::changed, this, [this] {
      // The cached texts were converted under the old settings, so they are dropped before the
      // repaint converts them anew.
      shownText_.clear();
      viewport()->update();
    });
}

void BookshelfListView::setBooks(QList<BookModel> books) {
  books_ = std::move(books);
  // The range comes first: a shorter list can lower the scroll value, and syncChildren() reads
  // that value to choose and place the covers.
  updateScrollRange();
  syncChildren();
  viewport()->update();
}

void BookshelfListView::setAuthorRow(AuthorCirclesSection* row) {
  // The list owns the row it is given. A replaced row is deleted later, setting the same row again
  // keeps it, and null takes the row away, after which headerHeight() falls back to a small
  // margin.
  if (authorRow_ && authorRow_ != row) authorRow_->deleteLater();
  authorRow_ = row;
  if (row) {
    row->setParent(viewport());
    row->show();
  }
  updateScrollRange();
  syncChildren();
}

void BookshelfListView::refresh() {
  // Download progress reaches the covers through syncChildren(), while the bars and status texts
  // are painted, so both steps are needed after a change in the state.
  syncChildren();
  viewport()->update();
}

int BookshelfListView::headerHeight() const {
  return authorRow_ ? authorRow_->sizeHint().height() + kCardSpacing : kMargin / 2;
}

int BookshelfListView::contentHeight() const {
  const int cards = int(books_.size());
  // Gaps lie between cards only, so 3 cards take 3 heights and 2 gaps. With no cards the max()
  // keeps the gap count from becoming -1.
  return headerHeight() + cards * kCardHeight + std::max(0, cards - 1) * kCardSpacing + kMargin;
}

int BookshelfListView::maximumScrollExtent() const {
  return verticalScrollBar()->maximum();
}

int BookshelfListView::scrollOffset() const {
  return verticalScrollBar()->value();
}

void BookshelfListView::jumpTo(int offset) {
  verticalScrollBar()->setValue(qBound(0, offset, maximumScrollExtent()));
}

void BookshelfListView::updateScrollRange() {
  const int viewportHeight = viewport()->height();
  verticalScrollBar()->setPageStep(viewportHeight);
  verticalScrollBar()->setRange(0, std::max(0, contentHeight() - viewportHeight));
}

QRect BookshelfListView::cardRect(int index) const {
  // This rectangle is in content coordinates, measured from the top of the header; layoutOf()
  // takes the scroll offset away to reach viewport coordinates.
  const int top = headerHeight() + index * (kCardHeight + kCardSpacing);
  return QRect(kMargin, top, std::max(200, viewport()->width() - 2 * kMargin), kCardHeight);
}

QRect BookshelfListView::mirrored(const QRect& r) const {
  if (!rtl()) return r;
  // QRect::right() is the last pixel inside, hence the extra 1. In a viewport 400 wide, a
  // rectangle at 12 with width 100 has right 111 and moves to 288, which leaves the same 12 px
  // free on the other side.
  return QRect(viewport()->width() - r.right() - 1, r.top(), r.width(), r.height());
}

BookshelfListView::CardLayout BookshelfListView::layoutOf(int index) const {
  // All parts are laid out left to right in viewport coordinates. Callers must pass them through
  // mirrored() themselves, after any arithmetic on them, since mirroring twice would undo it.
  CardLayout l;
  QRect card = cardRect(index);
  card.translate(0, -scrollOffset());
  l.card = card;
  l.cover = QRect(card.left() + 12, card.top() + 16, kCoverWidth, kCoverHeight);
  l.text = QRect(l.cover.right() + 17, card.top() + 14, card.right() - 16 - l.cover.right() - 17, card.height() - 28);
  l.title = QRect(l.text.left(), l.text.top(), l.text.width(), 26);
  l.author = QRect(l.text.left(), l.text.top() + 30, l.text.width(), 20);
  l.description = QRect(l.text.left(), l.text.top() + 54, l.text.width(), 38);
  l.status = QRect(l.text.left(), l.text.bottom() - 46, l.text.width(), 46);
  l.action = QRect(l.status.left(), l.status.top() + 6, 116, 36);
  return l;
}

QString BookshelfListView::shown(const QString& text) const {
  // Painting asks for the same texts again and again, so each conversion is kept under its source
  // text until the settings change.
  const auto it = shownText_.constFind(text);
  if (it != shownText_.cend()) return *it;
  const QString converted = ToteTextTransformer::transform(settings_, text);
  shownText_.insert(text, converted);
  return converted;
}

bool BookshelfListView::noContentOf(const QString& bookId) {
  // Called from painting, so it must not wait: it returns what is known now and lets the answer
  // arrive later. The false entry is stored before the question goes out, so later paints find it
  // and do not ask again for the same id.
  const auto it = noContent_.constFind(bookId);
  if (it != noContent_.cend()) return *it;
  noContent_.insert(bookId, false);  // has content until the service answers
  if (state_) {
    // The pointers and the id are passed as parameters, not captured. A coroutine keeps its
    // parameters in its own frame, while captures would live in the lambda object, which is gone
    // once this statement ends. The guarded pointers are needed because the list or the state may
    // be deleted during the wait.
    spawn(
        [](QPointer<BookshelfListView> self, QPointer<BookshelfScreenState> state, QString id) -> QCoro::Task<void> {
          if (!state) co_return;
          auto asking = state->bookService().isBookNoContent(id);
          const bool none = co_await asking;
          if (!self || !none) co_return;
          self->noContent_.insert(id, true);
          self->viewport()->update();
        }(this, state_, bookId),
        QStringLiteral("book content answer"));
  }
  return false;
}

void BookshelfListView::syncChildren() {
  const int offset = scrollOffset();
  if (authorRow_) {
    const int h = authorRow_->sizeHint().height();
    authorRow_->setGeometry(0, -offset, viewport()->width(), h);
    // The row is hidden once it has scrolled fully above the viewport: with a height of 120 it
    // shows at offset 119 and not at 120.
    authorRow_->setVisible(h - offset > 0);
  }
  // Covers for the cards in view only.
  const int first = std::max(0, (offset - headerHeight()) / (kCardHeight + kCardSpacing));
  // An empty list gives -1 here, so the loop is skipped, nothing is wanted and the covers left
  // over are removed below.
  const int last =
      std::min(int(books_.size()) - 1, (offset + viewport()->height() - headerHeight()) / (kCardHeight + kCardSpacing));
  QSet<QString> wanted;
  for (int i = first; i <= last; ++i) {
    const BookModel& book = books_.at(i);
    wanted.insert(book.id);
    // Looking up a new id inserts a null pointer, and the reference lets the new cover be stored
    // in that same entry.
    BookThumbnail*& cover = covers_[book.id];
    if (!cover) {
      BookThumbnail::Options options;
      options.cornerRadius = 10;
      cover = new BookThumbnail(book, options, viewport());
      // Presses on a cover fall through to the list, which then finds the card by position in
      // hitAt().
      cover->setAttribute(Qt::WA_TransparentForMouseEvents);
      cover->show();
    }
    cover->setGeometry(mirrored(layoutOf(i).cover));
    const bool downloading = state_ && state_->isDownloading(book.id);
    const double progress = downloading ? qBound(0.0, state_->downloadProgress().value(book.id), 1.0) : 0.0;
    // The cover is told only about real changes, since this runs on every scroll step.
    if (cover->options().isDownloading != downloading || cover->options().downloadProgress != progress)
      cover->setDownloading(downloading, progress);
  }
  // The indicator stays above the author row and the covers.
  if (indicator_->isVisible()) indicator_->raise();
  for (auto it = covers_.begin(); it != covers_.end();) {
    if (wanted.contains(it.key())) {
      ++it;
      continue;
    }
    // Out of sight at once: it is deleted later, after this event.
    it.value()->hide();
    it.value()->deleteLater();
    // erase() hands back the next entry, so the iterator must not be advanced here as well.
    it = covers_.erase(it);
  }
}

void BookshelfListView::resizeEvent(QResizeEvent* event) {
  QAbstractScrollArea::resizeEvent(event);
  updateScrollRange();
  syncChildren();
  // The indicator is centred by the viewport's width, so a new size has to move it too.
  placeIndicator();
}

void BookshelfListView::scrollContentsBy(int, int) {
  // The deltas are ignored because covers and cards are placed from the absolute offset. The
  // painted cards have to be redrawn along with the covers, or the two would drift apart.
  syncChildren();
  viewport()->update();
}

void BookshelfListView::changeEvent(QEvent* event) {
  QAbstractScrollArea::changeEvent(event);
  // Covers are placed through mirrored(), so a change of direction moves them to the other side of
  // their cards.
  if (event->type() == QEvent::LayoutDirectionChange) syncChildren();
}

void BookshelfListView::paintEvent(QPaintEvent* event) {
  QPainter painter(viewport());
  painter.setRenderHint(QPainter::Antialiasing);
  const QRect area = event->rect();
  const int offset = scrollOffset();
  const int step = kCardHeight + kCardSpacing;
  // Just the cards that touch the area to repaint are drawn. While the header is in that area the
  // difference can be negative, and max() then starts from card 0.
  const int first = std::max(0, (offset + area.top() - headerHeight()) / step);
  const int last = std::min(int(books_.size()) - 1, (offset + area.bottom() - headerHeight()) / step);
  for (int i = first; i <= last; ++i) paintCard(painter, i, layoutOf(i));
}

void BookshelfListView::paintCard(QPainter& painter, int index, const CardLayout& l) {
  const BookModel& book = books_.at(index);
  const bool dark = DiscoveryColors::of(this).isDark();
  const QColor ink = dark ? QColor(0xEE, 0xF1, 0xF6) : QColor(0x1B, 0x23, 0x33);
  const QColor muted = dark ? QColor(0xA9, 0xB3, 0xC4) : QColor(0x5F, 0x6B, 0x7D);
  // The rectangles are already mirrored, so the side is chosen here by hand. AlignAbsolute stops
  // Qt from swapping left and right a second time in a right-to-left layout.
  const Qt::Alignment lead = (rtl() ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignAbsolute;

  painter.setPen(QPen(DiscoveryColors::of(this).edge(), 1));
  painter.setBrush(dark ? QColor(0x1E, 0x26, 0x36, 230) : QColor(255, 255, 255, 235));
  // The half pixel inset puts the 1 px outline on pixel centres, which keeps its straight edges
  // sharp.
  painter.drawRoundedRect(QRectF(mirrored(l.card)).adjusted(0.5, 0.5, -0.5, -0.5), 18, 18);

  painter.setPen(ink);
  painter.setFont(textFont(18, QFont::Bold));
  const QRect title = mirrored(l.title);
  painter.drawText(title, lead | Qt::AlignVCenter,
                   painter.fontMetrics().elidedText(shown(book.title), Qt::ElideRight, title.width()));

  const QString author = book.author.value_or(QString()).trimmed();
  const std::optional<QString> primary =
      author.isEmpty() ? std::nullopt : AuthorCatalogFallback::extractPrimaryAuthor(author);
  const QString authorLine =
      author.isEmpty() ? shown(QStringLiteral("Жазушы")) : shown(QStringLiteral("Автор: ")) + shown(author);
  painter.setFont(textFont(14));
  painter.setPen(primary ? kLink : muted);
  QRect authorBox = l.author;
  // 20 px stay free for the link icon. In a row 200 wide, a line measuring 90 gets 94; with a
  // primary author the box grows to 114 and the icon starts 98 px from its left. A long line stops
  // at 180 and is elided.
  const int authorWidth = std::min(authorBox.width() - 20, painter.fontMetrics().horizontalAdvance(authorLine) + 4);
  authorBox.setWidth(authorWidth + (primary ? 20 : 0));
  const QRect authorShown = mirrored(authorBox);
  painter.drawText(authorShown, lead | Qt::AlignVCenter,
                   painter.fontMetrics().elidedText(authorLine, Qt::ElideRight, authorWidth));
  if (primary) {
    const QRect icon = mirrored(QRect(authorBox.left() + authorWidth + 4, authorBox.top() + 3, 14, 14));
    paintShelfIcon(painter, ShelfIcon::OpenInNew, icon, kLink);
  }

  const QString description = book.description.value_or(QString()).trimmed();
  if (!description.isEmpty()) {
    painter.setFont(textFont(13));
    painter.setPen(muted);
    const QRect box = mirrored(l.description);
    const QFontMetrics metrics = painter.fontMetrics();
    // Two lines at most, the second ending with an ellipsis.
    const QString text = shown(description);
    QString firstLine = text;
    int cut = text.size();
    while (cut > 0 && metrics.horizontalAdvance(text.left(cut)) > box.width()) cut = text.lastIndexOf(' ', cut - 1);
    // The loop steps back one space at a time until the line fits. If no space is left,
    // lastIndexOf() gives -1 and the whole text becomes the first line, which is then elided.
    if (cut <= 0) cut = text.size();
    firstLine = text.left(cut);
    const QString rest = text.mid(cut).trimmed();
    painter.drawText(QRect(box.left(), box.top(), box.width(), 19), lead | Qt::AlignVCenter,
                     metrics.elidedText(firstLine, Qt::ElideRight, box.width()));
    if (!rest.isEmpty())
      painter.drawText(QRect(box.left(), box.top() + 19, box.width(), 19), lead | Qt::AlignVCenter,
                       metrics.elidedText(rest, Qt::ElideRight, box.width()));
  }

  // The status row, first matching case.
  const QRect status = l.status;
  // statusOf() may send the question about missing content, so painting a card is what triggers
  // it.
  const Status shownStatus = statusOf(index);
  if (shownStatus == Status::ReadingProgress) {
    const int trailing = 80;
    // The 60 px after the bar hold the percent chip and the last 80 the delete and check icons, so
    // a row 240 wide leaves 100 for the bar.
    const QRect bar(status.left(), status.top() + 8, status.width() - trailing - 60, 6);
    paintBar(painter, mirrored(bar), book.readingProgress, kGreen, rtl());
    const int percent = readingPercent(book.readingProgress);
    const QRect chip(bar.right() + 8, status.top(), 50, 22);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(kGreen.red(), kGreen.green(), kGreen.blue(), 30));
    painter.drawRoundedRect(mirrored(chip), 11, 11);
    painter.setPen(kGreen);
    painter.setFont(textFont(12, QFont::DemiBold));
    painter.drawText(mirrored(chip), Qt::AlignCenter, QString::number(percent) + QStringLiteral("%"));
    painter.setPen(muted);
    painter.setFont(textFont(12));
    painter.drawText(mirrored(QRect(status.left(), status.top() + 22, bar.width() + 60, 20)), lead | Qt::AlignVCenter,
                     shown(pagesLine(book.readingProgress, storedTotalPages(book.id))));
    const QRect deleteBox(status.right() - trailing + 4, status.top() + 4, 36, 36);
    paintShelfIcon(painter, ShelfIcon::Delete, mirrored(deleteBox.adjusted(7, 7, -7, -7)), kRed);
    const QRect check(status.right() - 34, status.top() + 8, 28, 28);
    painter.setPen(Qt::NoPen);
    painter.setBrush(kGreen);
    painter.drawEllipse(mirrored(check));
    paintShelfIcon(painter, ShelfIcon::Check, mirrored(check.adjusted(6, 6, -6, -6)), Qt::white);
  } else if (shownStatus == Status::Downloading) {
    // state_ needs no test here, because statusOf() reports Downloading only when it is set.
    const double progress = state_->downloadProgress().value(book.id);
    paintBar(painter, mirrored(QRect(status.left(), status.top() + 10, status.width(), 5)), progress, kGreen, rtl());
    painter.setPen(muted);
    painter.setFont(textFont(12));
    const QRect line = mirrored(QRect(status.left(), status.top() + 20, status.width(), 20));
    painter.drawText(
        line, lead | Qt::AlignVCenter,
        painter.fontMetrics().elidedText(shown(state_->downloadStatus().value(book.id)), Qt::ElideRight, line.width()));
  } else if (shownStatus == Status::NoContent) {
    const QString label = shown(QStringLiteral("Мазмұн жоқ"));
    painter.setFont(textFont(12, QFont::DemiBold));
    const QRect badge(status.left(), status.top() + 10, painter.fontMetrics().horizontalAdvance(label) + 24, 26);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(kOrange.red(), kOrange.green(), kOrange.blue(), 36));
    painter.drawRoundedRect(mirrored(badge), 13, 13);
    painter.setPen(kOrange);
    painter.drawText(mirrored(badge), Qt::AlignCenter, label);
  } else {
    const QRect button = mirrored(l.action);
    painter.setPen(QPen(kGreen, 1.2));
    painter.setBrush(QColor(kGreen.red(), kGreen.green(), kGreen.blue(), 20));
    painter.drawRoundedRect(QRectF(button).adjusted(0.5, 0.5, -0.5, -0.5), 18, 18);
    const QRect icon = mirrored(QRect(l.action.left() + 14, l.action.top() + 9, 18, 18));
    paintShelfIcon(painter, ShelfIcon::Download, icon, kGreen);
    painter.setFont(textFont(14, QFont::DemiBold));
    painter.setPen(kGreen);
    painter.drawText(mirrored(QRect(l.action.left() + 38, l.action.top(), l.action.width() - 44, l.action.height())),
                     lead | Qt::AlignVCenter, shown(QStringLiteral("Түсіру")));
  }
}

BookshelfListView::Hit BookshelfListView::hitAt(const QPoint& viewportPoint, int* index) const {
  const int step = kCardHeight + kCardSpacing;
  const int y = viewportPoint.y() + scrollOffset() - headerHeight();
  // Must come before the division, which rounds towards zero: a point 5 px above the first card
  // would otherwise count as card 0.
  if (y < 0) return Hit::None;
  const int i = y / step;
  if (i < 0 || i >= books_.size()) return Hit::None;
  const CardLayout l = layoutOf(i);
  // A step includes the gap under the card, so a point in that gap or in the side margins still
  // has an index and is turned away here.
  if (!mirrored(l.card).contains(viewportPoint)) return Hit::None;
  // The index is written for every result but None, so a caller that starts with -1 can tell a
  // miss from it.
  if (index) *index = i;
  const BookModel& book = books_.at(i);
  const bool downloading = state_ && state_->isDownloading(book.id);
  if (book.isDownloaded) {
    // These numbers repeat the delete box in paintCard(), where 80 is called trailing. Change both
    // together, or the icon and its tap area part.
    const QRect deleteBox(l.status.right() - 80 + 4, l.status.top() + 4, 36, 36);
    if (mirrored(deleteBox).contains(viewportPoint)) return Hit::Delete;
  } else if (!downloading && !noContent_.value(book.id, false) && mirrored(l.action).contains(viewportPoint)) {
    return Hit::Download;
  }
  if (book.author && !book.author->trimmed().isEmpty() && AuthorCatalogFallback::extractPrimaryAuthor(*book.author) &&
      mirrored(l.author).contains(viewportPoint))
    return Hit::Author;
  return Hit::Card;
}

qint64 BookshelfListView::storedTotalPages(const QString& bookId) {
  const std::shared_ptr<KvStore> store = StoreFactory::chosenStore();
  if (!store) return 1;
  // Without a store or a saved count the total is 1, so the line reads 0 or 1 of 1 page for
  // progress between 0 and 1.
  return PrefsStore(store).getInt(QStringLiteral("total_pages_") + bookId).value_or(1);
}

int BookshelfListView::readingPercent(double readingProgress) {
  if (!std::isfinite(readingProgress)) return 0;
  // Rounds to the nearest percent, so 0.456 gives 46, and values outside 0 to 1 are held at 0 or
  // 100.
  return int(std::lround(qBound(0.0, readingProgress * 100, 100.0)));
}

QString BookshelfListView::pagesLine(double readingProgress, qint64 totalPages) {
  const double progress = std::isfinite(readingProgress) ? readingProgress : 0.0;
  // Pages are rounded down, unlike the percent: 0.999 of 300 pages gives 299 read, while the chip
  // already says 100%.
  const qint64 read = qint64(std::floor(progress * double(totalPages)));
  return QStringLiteral("Оқылғаны: %1 / %2 бет").arg(read).arg(totalPages);
}

BookshelfListView::Status BookshelfListView::statusOf(int index) {
  const BookModel& book = books_.at(index);
  // The order matters: a downloaded book shows its reading progress whatever else is going on, and
  // noContentOf() comes last so that the service is asked only about books neither downloaded nor
  // downloading.
  if (book.isDownloaded) return Status::ReadingProgress;
  if (state_ && state_->isDownloading(book.id)) return Status::Downloading;
  if (noContentOf(book.id)) return Status::NoContent;
  return Status::Download;
}

bool BookshelfListView::hasAuthorRow() const {
  return !authorRow_.isNull();
}

QWidget* BookshelfListView::refreshIndicator() const {
  return indicator_;
}

void BookshelfListView::setRefreshing(bool refreshing) {
  if (refreshing_ == refreshing) return;
  refreshing_ = refreshing;
  placeIndicator();
}

void BookshelfListView::setPull(double distance) {
  // The pull is kept between 0 and kMaxPull, so callers can add to it freely.
  pull_ = qBound(0.0, distance, double(kMaxPull));
  placeIndicator();
}

void BookshelfListView::placeIndicator() {
  const bool shown = refreshing_ || pull_ > 0;
  indicator_->setVisible(shown);
  if (!shown) {
    indicator_->setState(0, false);
    return;
  }
  // It slides in from above the list and rests 16 px below its top.
  const double travel = refreshing_ ? kPullThreshold : std::min(pull_, double(kPullThreshold));
  const int side = indicator_->width();
  // Travel 0 puts the 48 px indicator at -48, just out of sight; half the threshold gives -16, and
  // the full threshold or a running refresh gives 16.
  const int top = int(std::lround(-side + travel * (side + 16) / kPullThreshold));
  indicator_->move((viewport()->width() - side) / 2, top);
  indicator_->setState(pull_ / kPullThreshold, refreshing_);
  indicator_->raise();
}

void BookshelfListView::mousePressEvent(QMouseEvent* event) {
  dragging_ = false;
  pressAt_.reset();
  // A pull can begin only at the very top. Elsewhere pressAt_ stays empty and mouse moves go to
  // the base class.
  if (event->button() == Qt::LeftButton && scrollOffset() == 0) pressAt_ = event->position().toPoint();
  QAbstractScrollArea::mousePressEvent(event);
  // The list answers left presses itself: taps and pulls.
  if (event->button() == Qt::LeftButton) event->accept();
}

void BookshelfListView::mouseMoveEvent(QMouseEvent* event) {
  if (!pressAt_ || !(event->buttons() & Qt::LeftButton)) return QAbstractScrollArea::mouseMoveEvent(event);
  const int dy = event->position().toPoint().y() - pressAt_->y();
  // Small movements within the platform's drag distance still count as a tap. Once past it the
  // press stays a drag, even if the pointer comes back or went upwards.
  if (!dragging_ && std::abs(dy) < QApplication::startDragDistance()) return;
  dragging_ = true;
  // The pull lags behind the pointer, as a stretched list would.
  setPull(dy > 0 ? dy * 0.6 : 0);
  event->accept();
}

void BookshelfListView::wheelEvent(QWheelEvent* event) {
  // Touchpads report pixels; a plain wheel reports angles, where one notch of 120 becomes 40, the
  // same as the scroll bar's single step. Such a notch at the top adds 24 to the pull.
  const double delta = !event->pixelDelta().isNull() ? event->pixelDelta().y() : event->angleDelta().y() / 3.0;
  const bool atTop = scrollOffset() == 0;
  // Away from the top or when scrolling down, the event is normal scrolling and ends any pull. A
  // zero delta is passed on only if no pull is under way, because a gesture's closing event may
  // carry no movement and must reach the ScrollEnd case below.
  if (!atTop || delta < 0 || (delta == 0 && pull_ == 0 && !wheelSpent_)) {
    if (pull_ > 0) setPull(0);
    wheelSpent_ = false;
    wheelSettle_.cancel();
    return QAbstractScrollArea::wheelEvent(event);
  }
  event->accept();
  const QPointer<BookshelfListView> self(this);
  // A plain wheel does not tell when it stops, so a pause of this length ends the pull and allows
  // a new one.
  wheelSettle_.start(kWheelPullSettleMs, [self] {
    if (!self) return;
    self->wheelSpent_ = false;
    self->setPull(0);
  });
  if (event->phase() == Qt::ScrollEnd) {
    wheelSpent_ = false;
    wheelSettle_.cancel();
    setPull(0);
    return;
  }
  // After a refresh has been asked for, the rest of the same gesture is swallowed, so one long
  // swipe asks once.
  if (wheelSpent_) return;
  setPull(pull_ + delta * 0.6);
  if (pull_ >= kPullThreshold) {
    // The flag is set and the pull cleared before the signal, so a slot that calls setRefreshing()
    // at once finds the pull already over.
    wheelSpent_ = true;
    setPull(0);
    emit refreshPulled();
  }
}

void BookshelfListView::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return;
  pressAt_.reset();
  if (std::exchange(dragging_, false)) {
    // A drag is a pull, never a tap.
    const bool far = pull_ >= kPullThreshold;
    // Clears pull_, which is why the threshold was tested just before.
    setPull(0);
    if (far) emit refreshPulled();
    return;
  }
  int index = -1;
  const Hit hit = hitAt(event->position().toPoint(), &index);
  if (index < 0) return;
  // A copy, because a slot may call setBooks() and replace the list while the signal is still
  // being handled.
  const BookModel book = books_.at(index);
  switch (hit) {
    case Hit::Download: emit downloadRequested(book); break;
    case Hit::Delete: emit deleteRequested(book); break;
    case Hit::Author:
      // The author can be dereferenced here, since hitAt() answers Author only for a book that has
      // one.
      if (const std::optional<QString> name = AuthorCatalogFallback::extractPrimaryAuthor(*book.author))
        emit authorRequested(*name);
      break;
    case Hit::Card:
      // A tap on the body of a card opens a downloaded book; on other cards it does nothing.
      if (book.isDownloaded) emit openRequested(book);
      break;
    case Hit::None: break;
  }
}

}  // namespace maralen
