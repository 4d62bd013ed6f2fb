/*
 * Builds the reader's floating panels: a framed box with a title, a close button and a body, and
 * two panels that fill the body with a list. Each list panel passes its entries to a model, pairs
 * it with a delegate that draws rows from stamped widgets, and turns row taps into its own signal.
 * Without entries it shows a notice and creates neither list nor delegate. Row widgets are rebuilt
 * for each stamping, so the scroll offsets of long titles live in ContentsRowDelegate.
 * ContentsPanel measures its rows last and corrects the preferred body height, within which
 * fitHeight later shrinks or grows the body.
 */
#include "widgets/reader/reader_panels.h"

#include "controllers/reader/reader_panel_models.h"
#include "controllers/settings_controller.h"
#include "theme/app_colors.h"
#include "widgets/app_icons.h"
#include "widgets/model_list_view.h"
#include "widgets/reader/book_page_frame.h"
#include "widgets/scrollable_line_clamp.h"
#include "widgets/tote_text.h"

#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QScrollBar>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace maralen {
namespace {

// Without settings the panel falls back to the light colours, here and in readingText.
QColor readingBackground(const SettingsController* settings) {
  return QColor::fromRgba(settings ? settings->backgroundColor() : SettingsController::kLightBackground);
}

QColor readingText(const SettingsController* settings) {
  return QColor::fromRgba(settings ? settings->textColor() : SettingsController::kLightText);
}

bool rightToLeft(const SettingsController* settings) {
  return settings && settings->useToteScript();
}

QColor faded(QColor color, double alpha) {
  color.setAlphaF(float(alpha));
  return color;
}

// A line of one pixel across its width.
class Line final : public QWidget {
 public:
  Line(QColor color, QWidget* parent) : QWidget(parent), color_(color) {
    setFixedHeight(1);
    // Clicks on the line go to whatever lies beneath it.
    setAttribute(Qt::WA_TransparentForMouseEvents);
  }

 protected:
  void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), color_); }

 private:
  QColor color_;
};

// The bookmark mark at a row's trailing end.
class BookmarkMark final : public QWidget {
 public:
  BookmarkMark(QColor color, QWidget* parent) : QWidget(parent), color_(color) {
    setFixedSize(18, 18);
    setAttribute(Qt::WA_TransparentForMouseEvents);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath ribbon;
    ribbon.moveTo(4.5, 2.5);
    ribbon.lineTo(13.5, 2.5);
    ribbon.lineTo(13.5, 15.5);
    // The notch's tip is 3.5 above the two lower corners, in the middle of the 18-pixel square.
    ribbon.lineTo(9, 12);
    ribbon.lineTo(4.5, 15.5);
    ribbon.closeSubpath();
    painter.setPen(QPen(color_, 1.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(ribbon);
  }

 private:
  QColor color_;
};

TextStyle textStyle(QColor color, double size, std::optional<int> weight = std::nullopt,
                    std::optional<double> lineHeight = std::nullopt) {
  TextStyle style;
  style.color = color.rgba();
  style.fontSize = size;
  style.fontWeight = weight;
  style.lineHeight = lineHeight;
  return style;
}

ToteText* centredNotice(const QString& text, QColor color, QWidget* parent) {
  auto* notice = new ToteText(text, parent);
  notice->setObjectName(QStringLiteral("emptyText"));
  notice->setTextStyle(textStyle(color, 14));
  notice->setTextAlignment(Qt::AlignCenter);
  return notice;
}

}  // namespace

// --- Panel frame ------------------------------------------------------------------

AppPanel::Style ReaderPanel::styleFor(const SettingsController* settings) {
  Style style;
  style.padding = QMargins(kPadding, kPadding, kPadding, kPadding);
  style.cornerRadius = kCornerRadius;
  style.color = readingBackground(settings);
  style.border = faded(readingText(settings), 0.1);
  style.shadows = AppColors::softShadow();
  return style;
}

// The frame starts without a child because the content is built in this body; setChild hands it
// over once it is complete.
ReaderPanel::ReaderPanel(const QString& title, int boxWidth, int bodyHeight, const SettingsController* settings,
                         QWidget* parent)
    : AppPanel(nullptr, styleFor(settings), parent),
      body_(nullptr),
      bodyHeight_(bodyHeight),
      boxWidth_(boxWidth),
      text_(readingText(settings)) {
  // Child widgets inherit the direction, so in a right-to-left panel the title starts at the right
  // and the close button sits at the left.
  setLayoutDirection(rightToLeft(settings) ? Qt::RightToLeft : Qt::LeftToRight);
  auto* content = new QWidget(this);
  auto* column = new QVBoxLayout(content);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);

  auto* header = new QHBoxLayout();
  header->setContentsMargins(0, 0, 0, 0);
  title_ = new ToteText(title, content);
  title_->setObjectName(QStringLiteral("panelTitle"));
  title_->setTextStyle(textStyle(text_, 16, 700));
  header->addWidget(title_, 1);
  auto* close = new QToolButton(content);
  close->setObjectName(QStringLiteral("closeButton"));
  close->setAutoRaise(true);
  close->setIcon(appIcon(AppIcon::Close, text_, 18));
  close->setIconSize(QSize(18, 18));
  close->setCursor(Qt::PointingHandCursor);
  connect(close, &QToolButton::clicked, this, &ReaderPanel::closeRequested);
  close_ = close;
  header->addWidget(close);
  column->addLayout(header);
  column->addSpacing(8);
  column->addWidget(new Line(faded(text_, 0.12), content));
  column->addSpacing(8);

  body_ = new QWidget(content);
  body_->setObjectName(QStringLiteral("panelBody"));
  // The fixed height makes the body the one part of the panel that fitHeight has to change.
  body_->setFixedHeight(bodyHeight_);
  auto* bodyLayout = new QVBoxLayout(body_);
  bodyLayout->setContentsMargins(0, 0, 0, 0);
  column->addWidget(body_);
  setChild(content);

  // The fixed width includes the shadow's room: a box of 300 with 20 on each side makes a widget
  // 340 wide.
  const QMargins room = shadowMargins();
  setFixedWidth(boxWidth_ + room.left() + room.right());
}

void ReaderPanel::setBodyContent(QWidget* content, Qt::Alignment alignment) {
  // The cast relies on the constructor having given the body a QVBoxLayout. Without an alignment
  // the content fills the body; with one it keeps its own size at that position.
  static_cast<QVBoxLayout*>(body_->layout())->addWidget(content, 1, alignment);
}

void ReaderPanel::setPreferredBodyHeight(int height) {
  // The preferred height is also the upper limit for fitHeight, so the two are set together.
  bodyHeight_ = height;
  body_->setFixedHeight(height);
}

void ReaderPanel::fitHeight(int height) {
  // What is left of the size hint without the body is the height of everything around it. With a
  // hint of 380 and a body of 260 the frame is 120: a limit of 300 gives a body of 180, and a
  // limit of 150 leaves 30, which is raised to 46.
  const int frame = sizeHint().height() - body_->height();
  // A preferred height under 46 becomes the floor itself; std::clamp needs a lower bound no
  // greater than the upper one.
  const int floor = std::min(bodyHeight_, kMinBodyHeight);
  const int fitted = std::clamp(height - frame, floor, bodyHeight_);
  if (fitted != body_->height()) body_->setFixedHeight(fitted);
}

// --- Contents -----------------------------------------------------------------------

int ContentsPanel::bodyHeightFor(qsizetype entries) {
  if (entries <= 0) return kEmptyBodyHeight;
  // The cap is applied in qsizetype, before the narrowing to int. Five entries give 230; six would
  // give 276 and get 260.
  return int(std::min<qsizetype>(entries * kEntryHeight, kMaxBodyHeight));
}

// The measured rows can raise the height but not lower it. Three entries give 138; rows of 170 in
// all raise that to 170, and rows of 400 stop at 260.
int ContentsPanel::bodyHeightFor(qsizetype entries, int contentHeight) {
  if (entries <= 0) return kEmptyBodyHeight;
  return std::max(bodyHeightFor(entries), std::min(contentHeight, kMaxBodyHeight));
}

int ContentsPanel::leadingInsetFor(const TocEntry& entry) {
  return entry.isTitle ? kTitleInset : kSubheadingInset;
}

// The stamp's widgets are made anew for each row it shows.
static void clearStamp(QWidget* stamp) {
  // The old layout has to go first, since a widget takes no new layout while it has one. Deleting
  // a layout leaves its widgets alive, so they are deleted next; the direct children take their
  // own children with them.
  delete stamp->layout();
  qDeleteAll(stamp->findChildren<QWidget*>(Qt::FindDirectChildrenOnly));
}

static ModelListView* panelList(QAbstractItemModel* model, StampedRowDelegate* delegate, QColor text, QWidget* parent) {
  auto* list = new ModelListView(parent);
  ModelListView::Spacing spacing;
  // With no spacing the rows meet edge to edge, and their insets come from the margins set in each
  // delegate's fill().
  spacing.side = 0;
  spacing.between = 0;
  spacing.top = 0;
  spacing.belowHeader = 0;
  spacing.bottom = 0;
  spacing.minRowWidth = 0;
  list->setSpacing(spacing);
  delegate->takeLookOf(list);
  list->setModel(model);
  list->setDelegate(delegate);
  useReaderScrollBar(list, text);
  list->viewport()->setCursor(Qt::PointingHandCursor);
  // The panel's width is its own: the list's wish for width must not widen
  // the panel's size hint, by which it is placed.
  list->setSizePolicy(QSizePolicy::Ignored, list->sizePolicy().verticalPolicy());
  return list;
}

ContentsRowDelegate::ContentsRowDelegate(const ContentsListModel* model, QColor text, bool rightToLeft)
    : model_(model), text_(text), rightToLeft_(rightToLeft) {
  setDirection(rightToLeft ? Qt::RightToLeft : Qt::LeftToRight);
}

int ContentsRowDelegate::dividerHeight(const QModelIndex& index) const {
  return index.row() > 0 ? 1 : 0;
}

void ContentsRowDelegate::paintDivider(QPainter& painter, const QRect& rect) const {
  painter.fillRect(rect, faded(text_, 0.08));
}

void ContentsRowDelegate::fill(QWidget* stamp, const QModelIndex& index) const {
  // The stamp may still hold the widgets of the row shown before.
  clearStamp(stamp);
  const TocEntry& entry = model_->entryAt(index.row());
  stamp->setObjectName(QStringLiteral("tocEntry"));
  auto* rowLayout = new QHBoxLayout(stamp);
  // The indent is on the reading side: the right in tote.
  const int leading = ContentsPanel::leadingInsetFor(entry);
  // Layout margins are physical and do not mirror with the direction, so the sides are swapped by
  // hand. A subheading gets 20 left and 8 right, or 8 left and 20 right in a right-to-left panel.
  rowLayout->setContentsMargins(rightToLeft_ ? 8 : leading, 10, rightToLeft_ ? leading : 8, 10);
  auto* text = new ToteText(entry.title);
  const TextStyle style = entry.isTitle ? textStyle(text_, 14.5, 700, 1.25) : textStyle(text_, 13.5, 500, 1.25);
  text->setTextStyle(style);
  text->setTextAlignment(Qt::AlignLeading);
  // The panel's width is fixed, so the title's width is known here: the
  // box less its padding, the list's scroll bar and the row's insets.
  const int textWidth = ContentsPanel::kWidth - 2 * ReaderPanel::kPadding - ReaderPanel::kScrollBarWidth - leading - 8;
  // The clamp's three lines are lines as the title lays them out: where
  // its faces are taller than the style's line height, a box of three
  // style lines would cut the third through the middle.
  TextStyle lines = style;
  // At so great a width nothing wraps, so this is the height of a single line.
  const int oneLine = text->heightForWidth(QWIDGETSIZE_MAX / 2);
  // A title style asks for 14.5 * 1.25, about 18.1 per line. If a line really takes 22, the factor
  // becomes 22 / 14.5, about 1.52, and three lines get 66 instead of about 54. Just the copy given
  // to the clamp changes; the text keeps its own style.
  if (style.fontSize && style.lineHeight && oneLine > *style.fontSize * *style.lineHeight)
    lines.lineHeight = oneLine / *style.fontSize;
  auto* clamp = new ScrollableLineClamp(text, lines, 3, Qt::AlignLeading | Qt::AlignVCenter, std::nullopt, stamp);
  useReaderScrollBar(clamp, text_);
  // A title has 300 - 32 - 6 - 8 - 8 = 246 for its text and a subheading 234. Fixing the height
  // for that width makes the row as tall as its title needs, up to the clamp's three lines.
  clamp->setFixedHeight(clamp->heightForWidth(textWidth));
  rowLayout->addWidget(clamp);
}

// fill() has made a new clamp, so the row's saved offset is put back here, 0 for a row not
// scrolled yet. A scroll bar clips its value to its range, so the stamp must be laid out by this
// time.
void ContentsRowDelegate::placed(QWidget* stamp, const QModelIndex& index) const {
  if (auto* clamp = stamp->findChild<ScrollableLineClamp*>())
    clamp->verticalScrollBar()->setValue(titleOffsets_.value(index.row()));
}

bool ContentsRowDelegate::scrollInside(const QModelIndex& index, const Context& context, const QPoint& point,
                                       int pixels) const {
  const QRect box = contentRect(index, context);
  QWidget* stamp = rowView(index, box.width());
  auto* clamp = stamp->findChild<ScrollableLineClamp*>();
  // The clamp's place in the stamp is shifted by the row's content corner, which brings it into
  // the coordinates of `point`. A turn of the wheel outside the title is left to the list.
  if (!clamp || !QRect(clamp->mapTo(stamp, QPoint()) + box.topLeft(), clamp->size()).contains(point)) return false;
  QScrollBar* bar = clamp->verticalScrollBar();
  // At an end the turn goes on to the list, as a scroll area's own would.
  const int offset = std::clamp(bar->value() - pixels, bar->minimum(), bar->maximum());
  // Positive `pixels` scroll towards the start. From 10, a turn of 30 is clipped at a minimum of 0
  // and taken; from 0 the same turn changes nothing and returns false.
  if (offset == bar->value()) return false;
  // The bar itself is not moved here. The stored offset takes effect when placed() next runs for
  // this row.
  titleOffsets_.insert(index.row(), offset);
  return true;
}

// The base class is built before entries_ takes over the list, so entries.size() still gives the
// full count there.
ContentsPanel::ContentsPanel(QList<TocEntry> entries, const SettingsController* settings, QWidget* parent)
    : ReaderPanel(QStringLiteral("Мазмұны"), kWidth, bodyHeightFor(entries.size()), settings, parent),
      entries_(std::move(entries)),
      model_(new ContentsListModel(this)) {
  setObjectName(QStringLiteral("contentsPanel"));
  // list_ and delegate_ stay null on this path, which is why rowView() tests list_ first.
  if (entries_.isEmpty()) {
    empty_ = centredNotice(QStringLiteral("Мазмұн жоқ"), textColor(), body());
    setBodyContent(empty_, Qt::AlignCenter);
    return;
  }
  model_->setEntries(entries_);
  delegate_ = std::make_unique<ContentsRowDelegate>(model_, textColor(), rightToLeft(settings));
  list_ = panelList(model_, delegate_.get(), textColor(), body());
  list_->setObjectName(QStringLiteral("contentsList"));
  connect(list_, &ModelListView::rowTapped, this, [this](int row, int) {
    // A row outside the model is ignored, since entryAt() needs one that exists.
    if (row >= 0 && row < model_->rowCount()) emit entryChosen(model_->entryAt(row));
  });
  setBodyContent(list_);
  // Rows of long titles are taller than 46: the body grows to show them
  // whole while they fit in 260.
  const int rowWidth = kWidth - 2 * kPadding;
  int content = 0;
  // Counting stops once 260 is reached, because the height is capped there anyway. With rows of 46
  // that is after six rows, so a long table of contents is not measured to its end.
  for (int row = 0; row < model_->rowCount() && content < kMaxBodyHeight; ++row)
    content += delegate_->rowHeight(model_->index(row), rowWidth);
  // This replaces the first estimate of 46 per entry that was given to the base class.
  setPreferredBodyHeight(bodyHeightFor(entries_.size(), content));
}

QWidget* ContentsPanel::rowView(int row) const {
  if (!list_ || row < 0 || row >= model_->rowCount()) return nullptr;
  // The width comes from the list's own rectangle for the row, so the view is laid out as wide as
  // the row is shown.
  return delegate_->rowView(model_->index(row), list_->rowRect(row).width());
}

// --- Bookmarks ----------------------------------------------------------------------

BookmarkRowDelegate::BookmarkRowDelegate(const BookmarkListModel* model, QColor text, bool rightToLeft)
    : model_(model), text_(text) {
  setDirection(rightToLeft ? Qt::RightToLeft : Qt::LeftToRight);
}

void BookmarkRowDelegate::fill(QWidget* stamp, const QModelIndex& index) const {
  // As in the contents rows, the previous row's widgets and layout must go before new ones are
  // added.
  clearStamp(stamp);
  const BookmarkModel& bookmark = model_->bookmarkAt(index.row());
  stamp->setObjectName(QStringLiteral("bookmarkRow"));
  auto* rowLayout = new QHBoxLayout(stamp);
  rowLayout->setContentsMargins(4, 8, 4, 8);
  auto* texts = new QVBoxLayout();
  texts->setSpacing(2);
  auto* title = new ToteText(bookmark.title, stamp);
  title->setObjectName(QStringLiteral("bookmarkTitle"));
  title->setTextStyle(textStyle(text_, 14, 500));
  // Ignoring the width hint keeps a long title from pushing the mark out of the row; the title
  // takes the width it is given.
  title->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  texts->addWidget(title);
  // A bookmark without a note gets no second line, which makes its row shorter.
  if (bookmark.note) {
    auto* note = new ToteText(*bookmark.note, stamp);
    note->setObjectName(QStringLiteral("bookmarkNote"));
    note->setTextStyle(textStyle(faded(text_, 0.7), 12.5));
    note->setMaxLines(1);
    // With wrapping off, a long note stays on its one line and ends in an ellipsis.
    note->setSoftWrap(false);
    note->setOverflow(TextOverflow::Ellipsis);
    note->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    texts->addWidget(note);
  }
  // The stretch gives the texts all the spare width and leaves the mark its fixed 18 pixels at the
  // trailing end, the left one in a right-to-left row.
  rowLayout->addLayout(texts, 1);
  rowLayout->addWidget(new BookmarkMark(text_, stamp), 0, Qt::AlignVCenter);
}

// The preferred body height is the same for any number of bookmarks, so unlike ContentsPanel no
// rows are measured here.
BookmarksPanel::BookmarksPanel(QList<BookmarkModel> bookmarks, const SettingsController* settings, QWidget* parent)
    : ReaderPanel(QStringLiteral("Бетбелгілер"), kWidth, kBodyHeight, settings, parent),
      bookmarks_(std::move(bookmarks)),
      model_(new BookmarkListModel(this)) {
  setObjectName(QStringLiteral("bookmarksPanel"));
  // The notice takes the list's place, so list() and rowView() give null for a panel without
  // bookmarks.
  if (bookmarks_.isEmpty()) {
    empty_ = centredNotice(QStringLiteral("Бетбелгі жоқ"), textColor(), body());
    setBodyContent(empty_, Qt::AlignCenter);
    return;
  }
  model_->setBookmarks(bookmarks_);
  delegate_ = std::make_unique<BookmarkRowDelegate>(model_, textColor(), rightToLeft(settings));
  list_ = panelList(model_, delegate_.get(), textColor(), body());
  list_->setObjectName(QStringLiteral("bookmarksList"));
  connect(list_, &ModelListView::rowTapped, this, [this](int row, int) {
    // The row number goes out with the bookmark, so a receiver can tell apart two bookmarks with
    // equal contents.
    if (row >= 0 && row < model_->rowCount()) emit bookmarkChosen(row, model_->bookmarkAt(row));
  });
  setBodyContent(list_);
}

QWidget* BookmarksPanel::rowView(int row) const {
  // list_ is null when there are no bookmarks, and the delegate is then missing too.
  if (!list_ || row < 0 || row >= model_->rowCount()) return nullptr;
  return delegate_->rowView(model_->index(row), list_->rowRect(row).width());
}

}  // namespace maralen
