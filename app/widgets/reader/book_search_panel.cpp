/*
 * Lets a reader search a book from a panel and, where the search allows editing, replace a match
 * from its row. Typed text goes to BookSearch; its changed signal calls refresh, which writes the
 * texts and results back into the fields and the model. The rows are painted by the delegate and
 * hold no widgets, so the panel follows pointer and keys in an event filter and tells the delegate
 * which painted Replace button is hovered, held or ringed. Taps return through onRowTapped to
 * BookSearch. A new look has to reach the delegate through takeLook before rows are measured,
 * because the delegate caches their heights.
 */
#include "widgets/reader/book_search_panel.h"

#include "controllers/reader/book_search_results_model.h"
#include "controllers/settings_controller.h"
#include "theme/app_theme.h"
#include "theme/focus_tokens.h"
#include "theme/reader_colors.h"
#include "widgets/reader/book_page_frame.h"
#include "widgets/text_span_layout.h"
#include "widgets/tote_text.h"
#include "widgets/tote_text_transformer.h"

#include <QAction>
#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>
#include <QScrollBar>
#include <QStackedWidget>
#include <QStyle>
#include <QStyleOptionToolButton>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace maralen {
namespace {

// Replaces the colour's own alpha instead of scaling it: a half-transparent colour given 0.9 comes
// out at 0.9, not 0.45.
QColor withOpacity(QRgb color, double opacity) {
  QColor c = QColor::fromRgba(color);
  c.setAlphaF(float(opacity));
  return c;
}

QRgb rgbaOf(const QColor& color) {
  return color.rgba();
}

enum class PanelIcon { Search, FindReplace, Clear, Close };

// Draws at twice the size with a device pixel ratio of 2, so the strokes stay sharp on dense
// screens while the coordinates below remain logical, from 0 to size. The ratio has to be set
// before the painter opens on the pixmap. The stroke is a tenth of the size: 2 wide at 20, 1.6 at
// 16.
QIcon panelIcon(PanelIcon icon, const QColor& color, int size = 20) {
  QPixmap pixmap(size * 2, size * 2);
  pixmap.setDevicePixelRatio(2);
  pixmap.fill(Qt::transparent);
  QPainter p(&pixmap);
  p.setRenderHint(QPainter::Antialiasing);
  QPen pen(color, size / 10.0, Qt::SolidLine, Qt::RoundCap);
  p.setPen(pen);
  const qreal s = size;
  switch (icon) {
    case PanelIcon::Search:
      p.drawEllipse(QRectF(s * 0.18, s * 0.18, s * 0.48, s * 0.48));
      p.drawLine(QPointF(s * 0.58, s * 0.58), QPointF(s * 0.84, s * 0.84));
      break;
    case PanelIcon::FindReplace:
      p.drawEllipse(QRectF(s * 0.16, s * 0.16, s * 0.42, s * 0.42));
      p.drawLine(QPointF(s * 0.52, s * 0.52), QPointF(s * 0.72, s * 0.72));
      p.drawLine(QPointF(s * 0.62, s * 0.86), QPointF(s * 0.88, s * 0.86));
      p.drawLine(QPointF(s * 0.80, s * 0.78), QPointF(s * 0.88, s * 0.86));
      break;
    case PanelIcon::Clear:
    case PanelIcon::Close: {
      // Both icons are a cross and differ in reach: at size 20 Clear runs from 6 to 14, and at
      // size 18 Close runs from 4.5 to 13.5.
      const qreal a = icon == PanelIcon::Close ? 0.25 : 0.3;
      p.drawLine(QPointF(s * a, s * a), QPointF(s * (1 - a), s * (1 - a)));
      p.drawLine(QPointF(s * (1 - a), s * a), QPointF(s * a, s * (1 - a)));
      break;
    }
  }
  return QIcon(pixmap);
}

// The colour and weight are fixed here, when the view is made; an empty weight leaves the style's
// weight unset.
ToteText* textView(const QString& text, double size, std::optional<int> weight, QRgb color, QWidget* parent,
                   SettingsController* settings) {
  auto* view = new ToteText(text, parent);
  view->setSettings(settings);
  TextStyle style;
  style.fontSize = size;
  style.fontWeight = weight;
  style.color = color;
  view->setTextStyle(style);
  return view;
}

// The colours are written with their alpha (HexArgb), since the plain form of name() would drop it
// and make the faint border solid. %2 serves both the text and the focused border. The result is
// compared as a string when the settings change, so equal colours have to give an equal sheet.
QString fieldSheet(QRgb text, QRgb background) {
  return QStringLiteral(
             "QLineEdit { border: 1px solid %1; border-radius: 8px; padding: 7px 6px; color: %2; "
             "background: %3; font-size: 14px; }"
             "QLineEdit:focus { border: 2px solid %2; }")
      .arg(withOpacity(text, 0.35).name(QColor::HexArgb), QColor::fromRgba(text).name(QColor::HexArgb),
           QColor::fromRgba(background).name(QColor::HexArgb));
}

// The results' list: the rows keep a little room from the scroll bar, on
// the side it is on.
class ResultsList final : public ModelListView {
 public:
  explicit ResultsList(QWidget* parent) : ModelListView(parent) {
    setViewportMargins(0, 0, BookSearchPanel::kListEndGap, 0);
  }
};

TextStyle textStyleOf(double size, std::optional<int> weight, QRgb color) {
  TextStyle style;
  style.fontSize = size;
  style.fontWeight = weight;
  style.color = color;
  return style;
}

// Measured in setLook and drawn in paint: both have to use the same string, or the button's box
// would not fit its text.
const QString kReplaceText = QStringLiteral("Replace");

}  // namespace

// --- A result's row -------------------------------------------------------------

BookSearchRowDelegate::BookSearchRowDelegate(const BookSearchResultsModel* model)
    : model_(model), replaceIcon_(panelIcon(PanelIcon::FindReplace, QColor::fromRgba(kActiveBorder), 16)) {}

BookSearchRowDelegate::~BookSearchRowDelegate() = default;

// Takes the new look and, if it measures differently from the old one, drops the cached row
// heights and works out the Replace button's size again. The comparison has to come before the
// assignment. The caller is left to have the list measure its rows again.
void BookSearchRowDelegate::setLook(const Look& look) {
  const bool measuresAlike = look.measuresAs(look_);
  look_ = look;
  if (measuresAlike) return;
  heights_.clear();
  // No row is -1 wide, so the next rowHeight call starts a new cache for its width.
  heightsWidth_ = -1;
  // The Replace button as a tool button with its icon beside its text
  // measures itself.
  replaceSize_ = QSize();
  // Without a view there is no style to ask. The button's size then stays invalid, and paint stops
  // before drawing a button.
  if (!look_.view) return;
  const QStyle* style = look_.view->style();
  const int icon = style->pixelMetric(QStyle::PM_ButtonIconSize, nullptr, look_.view);
  const QFontMetrics metrics(look_.font);
  const QSize text = metrics.size(Qt::TextShowMnemonic, kReplaceText);
  // Icon, a gap of 4, the text, and a space's width twice: an icon of 16, a text of 50 and a space
  // of 4 give 16 + 4 + 50 + 8 = 78.
  const int width = icon + 4 + text.width() + 2 * metrics.horizontalAdvance(QLatin1Char(' '));
  const int height = std::max(icon, text.height());
  QStyleOptionToolButton option;
  option.initFrom(look_.view);
  option.font = look_.font;
  option.fontMetrics = metrics;
  option.iconSize = QSize(icon, icon);
  option.icon = replaceIcon_;
  option.text = kReplaceText;
  option.toolButtonStyle = Qt::ToolButtonTextBesideIcon;
  option.rect = QRect(0, 0, width, height);
  // The style adds its own frame and margins around these contents, so the button's size follows
  // the style in use.
  replaceSize_ = style->sizeFromContents(QStyle::CT_ToolButton, &option, QSize(width, height), nullptr);
}

// Stores the rows whose button is drawn hovered and held, -1 for none. It repaints nothing;
// trackPointer updates the rows concerned.
void BookSearchRowDelegate::setReplaceState(int hoveredRow, int pressedRow) {
  hoveredReplace_ = hoveredRow;
  pressedReplace_ = pressedRow;
}

QRgb BookSearchRowDelegate::inkOf(const QModelIndex& index) const {
  // The active row's light fill keeps dark text readable in every theme.
  return model_->isActive(index.row()) ? ReaderColors::kPanelInk : look_.text;
}

// The whole texts after conversion for the script, before the snippet is cut to its lines;
// displayedSnippet gives the cut form.
BookSearchRowDelegate::Texts BookSearchRowDelegate::shownTexts(const QModelIndex& index) const {
  const BookSearchResult& result = model_->resultAt(index.row());
  return {ToteText::transformText(result.label(), look_.tote), ToteText::transformText(result.snippet(), look_.tote)};
}

// Sets up one text of a row for both measuring and drawing. Keeping the style, line limit and
// direction in this one place is what makes a measured height fit the painted text.
void BookSearchRowDelegate::prepare(TextSpanLayout& layout, const QModelIndex& index, Part part) const {
  const BookSearchResult& result = model_->resultAt(index.row());
  // As a ToteText shows it: converted for the script, in the Kazakh face
  // and right to left where it holds tote script.
  const QString shown = ToteText::transformText(part == Part::Label ? result.label() : result.snippet(), look_.tote);
  const bool tote = ToteTextTransformer::containsToteScript(shown);
  const QRgb ink = inkOf(index);
  const TextStyle style =
      part == Part::Label ? textStyleOf(14, 600, ink) : textStyleOf(13, std::nullopt, withOpacity(ink, 0.9).rgba());
  layout.setContent(TextSpan::plain(shown, ToteText::resolveTextStyle(style, tote)), look_.font);
  TextLayoutOptions options;
  // The snippet is cut with an ellipsis after kSnippetLines, so a long passage cannot make its row
  // grow without bound.
  if (part == Part::Snippet) {
    options.maxLines = kSnippetLines;
    options.overflow = TextOverflow::Ellipsis;
  }
  layout.setOptions(options);
  // Tote script forces right to left even in a left-to-right look; other text follows the look.
  layout.setDirection(tote || look_.rightToLeft ? Qt::RightToLeft : Qt::LeftToRight);
}

// For callers that need just the rectangles. The layouts are thrown away here, while paint calls
// place itself to draw from the layouts it measured.
BookSearchRowDelegate::Parts BookSearchRowDelegate::partsOf(const QModelIndex& index, const QRect& box) const {
  TextSpanLayout label;
  TextSpanLayout snippet;
  return place(index, box, label, snippet);
}

// Lays out a row from the top of its box down and leaves both texts ready to paint. It reads the
// box's left, top and width but not its height, so rowHeight may pass a box of height 0. For
// example, with a padding of 10, a line gap of 8, a label 20 high and a button 24 high, the first
// line is 24 high and the snippet starts at 10 + 24 + 8 = 42.
BookSearchRowDelegate::Parts BookSearchRowDelegate::place(const QModelIndex& index, const QRect& box,
                                                          TextSpanLayout& label, TextSpanLayout& snippet) const {
  prepare(label, index, Part::Label);
  prepare(snippet, index, Part::Snippet);
  const auto heightOf = [](TextSpanLayout& layout, int width) {
    // Rounded up, as a fraction cut off would clip the last line of text.
    return int(std::ceil(layout.sizeForWidth(width).height()));
  };
  const QRect inner = box.adjusted(kPadding, kPadding, -kPadding, -kPadding);
  const bool editor = model_->canEdit();
  const QSize button = editor ? replaceSize_ : QSize(0, 0);
  // With editing on, the label gives up the button's width and a gap, so a long label wraps before
  // it reaches the button.
  const int labelWidth = editor ? inner.width() - button.width() - kLineGap : inner.width();
  // The first line is as tall as the taller of the label and the button;
  // the button sits in its middle.
  const int line = std::max(heightOf(label, labelWidth), button.height());
  Parts parts;
  parts.label = QRect(inner.left(), inner.top(), labelWidth, line);
  // QRect::right() is the last pixel inside, hence the + 1: an inner box from 10 and 300 wide has
  // right() 309, and a button 80 wide starts at 230 and ends on 309.
  if (editor)
    parts.replace = QRect(inner.right() + 1 - button.width(), inner.top() + (line - button.height()) / 2,
                          button.width(), button.height());
  parts.snippet = QRect(inner.left(), inner.top() + line + kLineGap, inner.width(), heightOf(snippet, inner.width()));
  // Everything is placed left to right first and then mirrored within the box. That changes x
  // alone, so the heights hold for both directions.
  if (look_.rightToLeft) {
    parts.label = QStyle::visualRect(Qt::RightToLeft, box, parts.label);
    if (editor) parts.replace = QStyle::visualRect(Qt::RightToLeft, box, parts.replace);
    parts.snippet = QStyle::visualRect(Qt::RightToLeft, box, parts.snippet);
  }
  return parts;
}

// The snippet as it reads once cut to its lines. The width is the text's own: the row's padding is
// not taken off here.
QString BookSearchRowDelegate::displayedSnippet(const QModelIndex& index, int width) const {
  TextSpanLayout layout;
  prepare(layout, index, Part::Snippet);
  return layout.shownText(width);
}

QColor BookSearchRowDelegate::dividerColor() const {
  // Drawn opaque, so the line between two rows comes out the same whichever
  // of them paints it, or both.
  const QColor text = QColor::fromRgba(look_.text);
  // Blends 8 % of the text colour into the page colour. The alpha is qRound(20.4) = 20, and adding
  // 127 before the division rounds to the nearest value: black text on a white page gives (255 *
  // 235 + 127) / 255 = 235 per channel.
  const QColor page = QColor::fromRgba(look_.background);
  const int alpha = qRound(0.08 * 255);
  const auto mix = [alpha](int over, int under) { return (over * alpha + under * (255 - alpha) + 127) / 255; };
  return QColor(mix(text.red(), page.red()), mix(text.green(), page.green()), mix(text.blue(), page.blue()));
}

// Measures a row once and remembers it by row number. The numbers hold for one generation of the
// model's rows and one width, so a change of either empties the cache; a new look empties it in
// setLook.
int BookSearchRowDelegate::rowHeight(const QModelIndex& index, int width) const {
  if (heightsGeneration_ != model_->generation() || heightsWidth_ != width) {
    heights_.clear();
    heightsGeneration_ = model_->generation();
    heightsWidth_ = width;
  }
  if (const auto it = heights_.constFind(index.row()); it != heights_.cend()) return *it;
  const Parts parts = partsOf(index, QRect(0, 0, width, 0));
  // The snippet is the lowest part. bottom() is its last pixel, so + 1 gives its end: a snippet
  // from 42 and 34 high has bottom() 75, and with a padding of 10 the row is 86 high.
  const int height = parts.snippet.bottom() + 1 + kPadding;
  heights_.insert(index.row(), height);
  return height;
}

// Draws the dividers in the gaps, the frame, both texts and, with editing on, the Replace button
// with its focus ring. The dividers lie outside the row's own rectangle, and neighbouring rows
// draw the shared one at the same place.
void BookSearchRowDelegate::paint(QPainter& painter, const QModelIndex& index, const Context& context) const {
  const QRect box = context.rect;
  const int row = index.row();
  const bool active = model_->isActive(row);

  // The line across the middle of the gaps above and below.
  painter.save();
  // Without antialiasing the line fills whole pixels instead of smearing over two.
  painter.setRenderHint(QPainter::Antialiasing, false);
  const QColor divider = dividerColor();
  if (row > 0) painter.fillRect(QRectF(box.left(), box.top() - kRowGap + kRowGap / 2.0 - 0.5, box.width(), 1), divider);
  if (row + 1 < model_->rowCount())
    painter.fillRect(QRectF(box.left(), box.bottom() + 1 + kRowGap / 2.0 - 0.5, box.width(), 1), divider);
  painter.restore();

  // Moved in by half a pixel so that the one-pixel pen lies within the row's pixels and its outer
  // half is not cut off.
  const QRectF frame = QRectF(box).adjusted(0.5, 0.5, -0.5, -0.5);
  if (active) {
    painter.setBrush(QColor::fromRgba(kActiveFill));
    painter.setPen(QPen(QColor::fromRgba(kActiveBorder), 1));
  } else {
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(withOpacity(look_.text, 0.08), 1));
  }
  painter.drawRoundedRect(frame, kRadius, kRadius);

  // Laid out once: measured, then drawn at the same widths.
  TextSpanLayout label;
  TextSpanLayout snippet;
  const Parts parts = place(index, box, label, snippet);
  const QRgb ink = inkOf(index);
  painter.setRenderHint(QPainter::TextAntialiasing);
  label.paint(painter, QRectF(parts.label), QColor::fromRgba(ink));
  snippet.paint(painter, QRectF(parts.snippet), withOpacity(ink, 0.9));

  // The replace rectangle stays empty when the search cannot be edited, so such a row is finished
  // here.
  if (parts.replace.isEmpty() || !look_.view) return;
  // An auto-raised tool button: bare until the pointer is over it.
  QStyleOptionToolButton option;
  option.initFrom(look_.view);
  // initFrom copies the state of the whole list. Left in, its focus and hover would light up the
  // button of every row, so both are removed and hover is set again for one row below.
  option.state &= ~(QStyle::State_HasFocus | QStyle::State_MouseOver);
  option.state |= QStyle::State_AutoRaise;
  const bool pressed = pressedReplace_ == row;
  option.state |= pressed ? QStyle::State_Sunken : QStyle::State_Raised;
  if (hoveredReplace_ == row) option.state |= QStyle::State_MouseOver;
  option.subControls = QStyle::SC_ToolButton;
  option.activeSubControls = pressed ? QStyle::SC_ToolButton : QStyle::SC_None;
  option.features = QStyleOptionToolButton::PopupDelay;
  option.toolButtonStyle = Qt::ToolButtonTextBesideIcon;
  option.rect = parts.replace;
  option.font = look_.font;
  option.fontMetrics = QFontMetrics(look_.font);
  option.direction = look_.rightToLeft ? Qt::RightToLeft : Qt::LeftToRight;
  const int icon = look_.view->style()->pixelMetric(QStyle::PM_ButtonIconSize, nullptr, look_.view);
  option.iconSize = QSize(icon, icon);
  option.icon = replaceIcon_;
  option.text = kReplaceText;
  // Its text in the row's ink: the button sits on the row, not on a button
  // face, so the palette's button text would vanish on a dark page.
  option.palette.setColor(QPalette::ButtonText, QColor::fromRgba(ink));
  look_.view->style()->drawComplexControl(QStyle::CC_ToolButton, &option, &painter, nullptr);
  // The ring belongs to the one row whose button the keyboard is on, as set by setKeyboardReplace.
  if (keyboardReplace_ != row) return;
  // The program's focus ring, a little outside the button.
  const int out = FocusTokens::kGap + int(std::ceil(FocusTokens::kWidth));
  // The box is first widened by the gap and the stroke, then drawn in by half the stroke, because
  // a pen paints on both sides of its line. With a gap of 2 and a stroke of 2, the line runs 3
  // outside the button and covers 2 to 4, leaving the gap of 2 free.
  const QRectF ring = QRectF(parts.replace.adjusted(-out, -out, out, out))
                          .adjusted(FocusTokens::kWidth / 2, FocusTokens::kWidth / 2, -FocusTokens::kWidth / 2,
                                    -FocusTokens::kWidth / 2);
  // Capped at half the height, so the corners of a low button's ring meet in a half circle at
  // most.
  const qreal radius = std::min<qreal>(FocusTokens::kDefaultRadius, ring.height() / 2.0);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(QPen(FocusTokens::ring(AppTheme::isDarkNow()), FocusTokens::kWidth));
  painter.setBrush(Qt::NoBrush);
  painter.drawRoundedRect(ring, radius, radius);
}

// Lays the row out again to find the button, and does so just when editing is on. A point in the
// gap between rows hits nothing.
int BookSearchRowDelegate::hitRegion(const QModelIndex& index, const Context& context, const QPoint& point) const {
  if (!context.rect.contains(point)) return NoRegion;
  if (model_->canEdit() && partsOf(index, context.rect).replace.contains(point)) return ReplaceRegion;
  return OpenRegion;
}

// A key on a row opens its result. Replacing by keyboard goes through BookSearchPanel::handleKey,
// which catches the key before the list sees it.
int BookSearchRowDelegate::keyRegion(const QModelIndex&) const {
  return OpenRegion;
}

// --- The panel ----------------------------------------------------------------------

BookSearchPanel::BookSearchPanel(BookSearch* search, SettingsController* settings, QWidget* parent)
    : QWidget(parent), search_(search), settings_(settings) {
  setObjectName(QStringLiteral("BookSearchPanel"));
  const QRgb ink = textColor();
  auto* column = new QVBoxLayout(this);
  // The panel paints its shadow inside its own rectangle, so the contents keep clear of kShadow as
  // well as the inner margin of 16.
  column->setContentsMargins(kShadow + 16, kShadow + 16, kShadow + 16, kShadow + 16);
  column->setSpacing(10);

  auto* header = new QHBoxLayout;
  title_ = textView(QString(), 16, 700, ink, this, settings);
  title_->setObjectName(QStringLiteral("BookSearchTitle"));
  header->addWidget(title_, 1);
  close_ = new QToolButton(this);
  close_->setObjectName(QStringLiteral("BookSearchClose"));
  close_->setAutoRaise(true);
  close_->setIcon(panelIcon(PanelIcon::Close, QColor::fromRgba(ink), 18));
  close_->setIconSize(QSize(18, 18));
  // Here and in the other slots search_ is tested first, as the panel can exist without a search.
  connect(close_, &QToolButton::clicked, this, [this] {
    if (search_) search_->closeSearchPanel();
  });
  header->addWidget(close_);
  column->addLayout(header);

  query_ = new QLineEdit(this);
  query_->setObjectName(QStringLiteral("BookSearchQuery"));
  query_->setPlaceholderText(ToteTextTransformer::transform(settings, QStringLiteral("Сөз немесе сөйлем іздеу")));
  query_->addAction(panelIcon(PanelIcon::Search, withOpacity(ink, 0.7)), QLineEdit::LeadingPosition);
  clear_ = query_->addAction(panelIcon(PanelIcon::Clear, withOpacity(ink, 0.7)), QLineEdit::TrailingPosition);
  clear_->setObjectName(QStringLiteral("BookSearchClear"));
  query_->setStyleSheet(fieldSheet(ink, backgroundColor()));
  query_->setText(search ? search->query() : QString());
  connect(clear_, &QAction::triggered, this, [this] {
    if (search_) search_->clearBookSearch();
  });
  // textEdited reports the user's typing alone, not setText, so refresh can write the field
  // without starting another search.
  connect(query_, &QLineEdit::textEdited, this, [this](const QString& text) {
    if (search_) search_->performBookSearch(text);
  });
  // Return runs the search again even when the text has not changed since the last one.
  connect(query_, &QLineEdit::returnPressed, this, [this] {
    if (search_) search_->performBookSearch(query_->text());
  });
  column->addWidget(query_);

  // One box around the replace field and its note, so refresh can show or hide both together.
  editorBox_ = new QWidget(this);
  auto* editorColumn = new QVBoxLayout(editorBox_);
  editorColumn->setContentsMargins(0, 0, 0, 0);
  editorColumn->setSpacing(6);
  replace_ = new QLineEdit(editorBox_);
  replace_->setObjectName(QStringLiteral("BookSearchReplaceField"));
  replace_->setPlaceholderText(ToteTextTransformer::transform(settings, QStringLiteral("Осы мәтінге ауыстыру")));
  replace_->addAction(panelIcon(PanelIcon::FindReplace, withOpacity(ink, 0.7)), QLineEdit::LeadingPosition);
  replace_->setStyleSheet(fieldSheet(ink, backgroundColor()));
  connect(replace_, &QLineEdit::textEdited, this, [this](const QString& text) {
    if (search_) search_->setReplaceText(text);
  });
  editorColumn->addWidget(replace_);
  note_ = textView(QStringLiteral("Replace бір нәтиже жолына қолданылады."), 12, std::nullopt,
                   ReaderColors::kSearchNote, editorBox_, settings);
  editorColumn->addWidget(note_);
  column->addWidget(editorBox_);

  status_ = textView(QString(), 13, std::nullopt, rgbaOf(withOpacity(ink, 0.8)), this, settings);
  status_->setObjectName(QStringLiteral("BookSearchStatus"));
  column->addWidget(status_);

  body_ = new QStackedWidget(this);
  // A fixed height keeps the panel from jumping between the message and the list.
  body_->setFixedHeight(kResultsHeight);
  empty_ = textView(QString(), 14, std::nullopt, rgbaOf(withOpacity(ink, 0.7)), body_, settings);
  empty_->setObjectName(QStringLiteral("BookSearchEmpty"));
  empty_->setTextAlignment(Qt::AlignCenter);
  auto* emptyBox = new QWidget(body_);
  auto* emptyLayout = new QVBoxLayout(emptyBox);
  emptyLayout->addStretch(1);
  emptyLayout->addWidget(empty_);
  emptyLayout->addStretch(1);
  // Has to stay the first page of the stack: refresh reaches it as widget(0).
  body_->addWidget(emptyBox);
  model_ = new BookSearchResultsModel(this);
  delegate_ = std::make_unique<BookSearchRowDelegate>(model_);
  list_ = new ResultsList(body_);
  list_->setObjectName(QStringLiteral("BookSearchResults"));
  ModelListView::Spacing spacing;
  spacing.side = 0;
  spacing.between = BookSearchRowDelegate::kRowGap;
  spacing.top = 0;
  spacing.belowHeader = 0;
  spacing.bottom = 0;
  spacing.minRowWidth = 0;
  list_->setSpacing(spacing);
  list_->setModel(model_);
  // The list gets a plain pointer, and delegate_ keeps the ownership; the destructor takes the
  // pointer back.
  list_->setDelegate(delegate_.get());
  // Without tracking, moves would arrive just while a button is held, and the hover look would not
  // follow the pointer.
  list_->viewport()->setMouseTracking(true);
  // The viewport receives the mouse events, the list itself the keys and the loss of focus, so
  // both are watched.
  list_->viewport()->installEventFilter(this);
  list_->installEventFilter(this);
  // The panel's width is its own: the list's wish for width must not widen
  // it.
  list_->setSizePolicy(QSizePolicy::Ignored, list_->sizePolicy().verticalPolicy());
  // Needs the list and the delegate in place, since takeLook reads from both.
  applyLook();
  body_->addWidget(list_);
  connect(list_, &ModelListView::rowTapped, this, &BookSearchPanel::onRowTapped);
  // Rows replaced: no button of the old ones is under the pointer.
  connect(model_, &QAbstractItemModel::modelReset, this, &BookSearchPanel::forgetPointer);
  // More rows are made known as the end of those known comes near.
  connect(list_->verticalScrollBar(), &QScrollBar::valueChanged, this, [this](int value) {
    // With a maximum of 1000, more rows are asked for from a value of 800 on, before the reader
    // reaches the end.
    if (value >= list_->verticalScrollBar()->maximum() - 200 && model_->canFetchMore(QModelIndex()))
      model_->fetchMore(QModelIndex());
  });
  column->addWidget(body_);

  if (search) connect(search, &BookSearch::changed, this, &BookSearchPanel::refresh);
  if (settings) {
    // Colours, script and the hints follow the settings.
    const auto follow = [this] {
      // A sheet set again restyles the field all the same: only a new one is
      // set (a switch of the script keeps the colours).
      const QString sheet = fieldSheet(textColor(), backgroundColor());
      for (QLineEdit* field : {query_, replace_})
        if (field->styleSheet() != sheet) field->setStyleSheet(sheet);
      query_->setPlaceholderText(ToteTextTransformer::transform(settings_, QStringLiteral("Сөз немесе сөйлем іздеу")));
      replace_->setPlaceholderText(ToteTextTransformer::transform(settings_, QStringLiteral("Осы мәтінге ауыстыру")));
      // The look is taken here first, so the refresh that follows finds it unchanged and does not
      // measure the rows a second time.
      applyLook();
      refresh();
      update();
    };
    connect(settings, &SettingsController::scriptChanged, this, follow);
    connect(settings, &SettingsController::readingLookChanged, this, follow);
  }
  // Fills the texts, the width and the rows for the first time; the title, status and empty
  // message were made without text.
  refresh();
}

BookSearchPanel::~BookSearchPanel() {
  // The list outlives the delegate, among the children.
  list_->setDelegate(nullptr);
}

bool BookSearchPanel::showsResults() const {
  return body_->currentWidget() == list_;
}

void BookSearchPanel::applyLook() {
  // Measured again in the new look: the rows in sight at once.
  if (takeLook()) list_->remeasure();
}

// Passes the current colours, script and font to the delegate. True means that the rows have to be
// measured again, which is left to the caller because refresh has to replace them first. A change
// that measures alike is just repainted here and gives false.
bool BookSearchPanel::takeLook() {
  BookSearchRowDelegate::Look look;
  look.text = textColor();
  look.background = backgroundColor();
  look.tote = settings_ && settings_->useToteScript();
  look.rightToLeft = look.tote;
  look.font = list_->font();
  look.view = list_;
  // A copy, because setLook overwrites the delegate's look while the old one is still needed for
  // comparison.
  const BookSearchRowDelegate::Look before = delegate_->look();
  if (look == before) return false;
  useReaderScrollBar(list_, QColor::fromRgba(look.text));
  // The rows lie on the frame's fill, inside its rounded edge.
  list_->setBackdrop(QColor::fromRgba(look.background));
  // The frame is painted from these two colours, so a change of either calls for a new picture of
  // it.
  if (look.text != before.text || look.background != before.background) {
    frame_.invalidate();
    update();
  }
  const bool measuresAlike = look.measuresAs(before);
  delegate_->setLook(look);
  if (measuresAlike) list_->viewport()->update();
  return !measuresAlike;
}

// Carries out a tap or a key on a row: a replace from its button, otherwise opening the result.
// Rows out of range are ignored.
void BookSearchPanel::onRowTapped(int row, int region) {
  if (!search_ || row < 0 || row >= model_->rowCount() || region == BookSearchRowDelegate::NoRegion) return;
  bool replace = region == BookSearchRowDelegate::ReplaceRegion;
  // Event filters run before the list's own handling, so trackPointer has already noted the
  // release when a pointer tap arrives here. Taking the flag back to false uses that release up
  // for this one tap; a key finds it false and skips these checks.
  if (std::exchange(pointer_.released, false)) {
    // A tap of the pointer is a press and a release on one row, and on its
    // Replace button for a replace. A press on the button answers only on
    // the button; a release on it after a press beside it opens the result.
    if (pointer_.releasedRow != row) return;
    // Pressed on row 3's button and released on its text: fromButton is true and replace false, so
    // nothing happens. Pressed on the text and released on the button: fromButton is false,
    // replace becomes false, and the result opens.
    const bool fromButton = pointer_.releasedReplace == row;
    if (fromButton && !replace) return;
    replace = replace && fromButton;
  }
  // The rows may be replaced by what the search does next.
  const BookSearchResult result = model_->resultAt(row);
  BookSearch* search = search_;
  if (replace)
    search->replaceSearchResult(result);
  else
    search->goToSearchResult(result);
}

// Watches the pointer without taking its events, so the list still scrolls and reports taps. A key
// is kept from the list when handleKey has used it.
bool BookSearchPanel::eventFilter(QObject* watched, QEvent* event) {
  if (watched == list_ && event->type() == QEvent::KeyPress) {
    // Forgets an earlier release that led to no tap; otherwise the key's own row would be checked
    // against it.
    pointer_.released = false;
    if (handleKey(*static_cast<QKeyEvent*>(event))) return true;
  }
  // The ring must not stay on a row after the focus has gone elsewhere.
  if (watched == list_ && event->type() == QEvent::FocusOut) setKeyboardReplace(-1);
  if (watched == list_->viewport()) {
    switch (event->type()) {
      case QEvent::MouseMove:
      case QEvent::MouseButtonPress:
      case QEvent::MouseButtonRelease: {
        const auto* mouse = static_cast<QMouseEvent*>(event);
        PointerStep step = PointerStep::Move;
        // Other buttons count as a plain move: they update the hover look but do not start or end
        // a press.
        if (mouse->button() == Qt::LeftButton && event->type() != QEvent::MouseMove)
          step = event->type() == QEvent::MouseButtonPress ? PointerStep::Press : PointerStep::Release;
        trackPointer(mouse->position().toPoint(), step);
        break;
      }
      // A point outside the viewport, so no row is found and the hover look is cleared.
      case QEvent::Leave: trackPointer(QPoint(-1, -1), PointerStep::Move); break;
      default: break;
    }
  }
  return QWidget::eventFilter(watched, event);
}

// Turns a pointer position into the row and button under it, records presses and releases for
// onRowTapped, and repaints the buttons whose look changed.
void BookSearchPanel::trackPointer(const QPoint& at, PointerStep step) {
  int region = BookSearchRowDelegate::NoRegion;
  // While a button is held, moves keep coming from beyond the viewport, so the position is checked
  // before a row is looked up.
  const int row = list_->viewport()->rect().contains(at) ? list_->rowAt(at, &region) : -1;
  const int over = row >= 0 && region == BookSearchRowDelegate::ReplaceRegion ? row : -1;
  list_->viewport()->setCursor(row >= 0 ? Qt::PointingHandCursor : Qt::ArrowCursor);
  if (step == PointerStep::Press) {
    pointer_.pressRow = row;
    pointer_.pressReplace = over;
    pointer_.released = false;
  } else if (step == PointerStep::Release) {
    pointer_.released = true;
    // The press ends here, so the button no longer looks held and a later release cannot match
    // this press again.
    pointer_.releasedRow = std::exchange(pointer_.pressRow, -1);
    pointer_.releasedReplace = std::exchange(pointer_.pressReplace, -1);
  }
  // A button looks held while the press that began on it lasts and the
  // pointer is on it, as a tool button does.
  const int down = pointer_.pressReplace >= 0 && pointer_.pressReplace == over ? over : -1;
  // Most moves stay over the same thing; nothing is repainted for them.
  if (over == pointer_.overReplace && down == pointer_.shownDown) return;
  const int rows[] = {pointer_.overReplace, pointer_.shownDown, over, down};
  pointer_.overReplace = over;
  pointer_.shownDown = down;
  delegate_->setReplaceState(over, down);
  // The rows that lose the look are repainted as well as those that gain it. rowRect is in the
  // list's contents, so the scroll offset is taken off to get the place in the viewport.
  for (const int r : rows)
    if (r >= 0) list_->viewport()->update(list_->rowRect(r).translated(0, -list_->scrollOffset()));
}

// Row numbers mean other results after a reset, so the press, the hover and the keyboard's button
// are all dropped. A press begun on the old rows then releases with row -1 and does nothing in
// onRowTapped.
void BookSearchPanel::forgetPointer() {
  pointer_ = Pointer{};
  delegate_->setReplaceState(-1, -1);
  delegate_->setKeyboardReplace(-1);
}

// Moves the keyboard's focus ring to a row's Replace button, -1 for none, and repaints the row it
// leaves and the row it reaches.
void BookSearchPanel::setKeyboardReplace(int row) {
  const int before = delegate_->keyboardReplace();
  if (row == before) return;
  delegate_->setKeyboardReplace(row);
  for (const int r : {before, row})
    if (r >= 0) list_->viewport()->update(list_->rowRect(r).translated(0, -list_->scrollOffset()));
}

// Makes the painted Replace button a stop of its own for the keyboard: Tab goes from the current
// row to its button, a second Tab leaves the list, and Backtab returns to the row. True means the
// key is used up; false leaves it to the list.
bool BookSearchPanel::handleKey(const QKeyEvent& event) {
  // Shift is let through because Backtab comes with it, and the keypad modifier because the
  // keypad's Enter carries it.
  if (!model_->canEdit() || (event.modifiers() & ~(Qt::ShiftModifier | Qt::KeypadModifier))) return false;
  const int onButton = delegate_->keyboardReplace();
  switch (event.key()) {
    case Qt::Key_Tab:
      // From the button on to the next control.
      if (onButton >= 0 || list_->currentRow() < 0 || event.modifiers() != Qt::NoModifier) return false;
      setKeyboardReplace(list_->currentRow());
      return true;
    case Qt::Key_Backtab:
      if (onButton < 0) return false;
      setKeyboardReplace(-1);
      return true;
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Space:
      // With no button focused, Return, Enter and Space go on to the list.
      if (onButton < 0 || onButton >= model_->rowCount() || !search_) return false;
      search_->replaceSearchResult(model_->resultAt(onButton));
      return true;
    default:
      // Moving to another row leaves the button.
      if (onButton >= 0 && event.modifiers() == Qt::NoModifier) setKeyboardReplace(-1);
      return false;
  }
}

// Without settings the panel falls back to a fixed ink here and to the light background below.
QRgb BookSearchPanel::textColor() const {
  return settings_ ? settings_->textColor() : ReaderColors::kPanelInk;
}

QRgb BookSearchPanel::backgroundColor() const {
  return settings_ ? settings_->backgroundColor() : SettingsController::kLightBackground;
}

// Brings the whole panel in line with the search. It runs on each change the search reports and on
// changes of the settings, so its steps have to be harmless when nothing is different.
void BookSearchPanel::refresh() {
  if (!search_) return;
  setLayoutDirection(settings_ && settings_->useToteScript() ? Qt::RightToLeft : Qt::LeftToRight);
  const bool editor = search_->canEdit();
  // The shadow on both sides is part of the widget's width, so kWidth and kEditorWidth describe
  // the visible frame.
  setFixedWidth((editor ? kEditorWidth : kWidth) + 2 * kShadow);
  title_->setText(editor ? QStringLiteral("Іздеу және ауыстыру") : QStringLiteral("Кітаптан іздеу"));
  editorBox_->setVisible(editor);
  // Written just when different: setText moves the cursor to the end and clears the selection,
  // which would disturb typing in the middle of the field.
  if (query_->text() != search_->query()) query_->setText(search_->query());
  if (replace_->text() != search_->replaceText()) replace_->setText(search_->replaceText());
  clear_->setVisible(search_->hasQuery());
  status_->setText(search_->statusText());
  empty_->setText(search_->emptyText());
  // Rows replaced are measured in the look they are shown in; rows kept
  // are measured again in a new one.
  const bool newLook = takeLook();
  const quint64 rows = model_->generation();
  model_->setResults(search_->results(), search_->activeResultPosition(), editor);
  // An unchanged generation means the model kept its rows, so the new look still has to be
  // measured here.
  if (newLook && model_->generation() == rows) list_->remeasure();
  body_->setCurrentWidget(search_->results().isEmpty() ? body_->widget(0) : list_);
}

void BookSearchPanel::paintEvent(QPaintEvent*) {
  QPainter p(this);
  frame_.draw(p, *this, [this](QPainter& onPicture) {
    const QRectF frame = QRectF(rect()).adjusted(kShadow, kShadow, -kShadow, -kShadow);
    // A soft shadow: widening rings, fading out.
    onPicture.setPen(Qt::NoPen);
    // The rings are filled and lie on one another, so the darkness adds up towards the frame. With
    // a shadow of 14 the outermost has alpha 1, the next 2 and the innermost 14. Each is moved
    // down by 2, which makes the shadow heavier below.
    for (int i = kShadow; i > 0; --i) {
      onPicture.setBrush(QColor(0, 0, 0, int(14.0 * (kShadow - i + 1) / kShadow)));
      onPicture.drawRoundedRect(frame.adjusted(-i, -i + 2, i, i + 2), 12 + i, 12 + i);
    }
    // Painted last, as the filled rings cover the frame's inside too.
    onPicture.setBrush(QColor::fromRgba(backgroundColor()));
    onPicture.setPen(QPen(withOpacity(textColor(), 0.10), 1));
    onPicture.drawRoundedRect(frame, 12, 12);
  });
}

}  // namespace maralen
