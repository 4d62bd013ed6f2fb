/*
 * Building blocks of the discovery feed: the sizing rules for its grids and cards, and the widgets
 * for headers, tiles, cards and rows. Clickable pieces derive from DiscoveryTapBox, which holds
 * one action and runs it for a click or a key; texts, glyphs and pictures on them let the mouse
 * through to it. Most tiles lay their children out by hand, so the code that measures a height and
 * the code that places the children must use the same margins and gaps. The faces of the tiles
 * come from one shared picture cache, which paintTileFace() draws from before it adds a focus
 * ring.
 */
#include "widgets/home/discovery_sections.h"

#include "theme/app_theme.h"
#include "theme/discovery_colors.h"
#include "theme/fixed_colors.h"
#include "theme/home_colors.h"
#include "theme/list_tokens.h"
#include "widgets/discovery_glass.h"
#include "widgets/resilient_network_image.h"
#include "widgets/shelf/book_thumbnail.h"
#include "widgets/tote_text.h"
#include "widgets/tote_text_transformer.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <vector>

namespace maralen {
namespace {

// Inset by half a pixel so that a pen of width 1 drawn along the path stays inside the tile and
// falls on whole pixels.
QPainterPath tileShape(QSizeF size, double radius) {
  QPainterPath face;
  face.addRoundedRect(QRectF(QPointF(), size).adjusted(0.5, 0.5, -0.5, -0.5), radius, radius);
  return face;
}

}  // namespace

namespace discovery_sections {

const QString kAll = QStringLiteral("Барлығы");
const QString kBooksLoading = QStringLiteral("Кітаптар дайындалып жатыр…");
const QString kBooksEmpty = QStringLiteral("Бұл бөлімдегі кітаптар әлі қосылмаған.");
const QString kMediaLoading = QStringLiteral("Кітапбаяндар дайындалып жатыр…");
const QString kMediaEmpty = QStringLiteral("Аудио және видео кітапбаяндар әлі қосылмаған.");
const QString kTextsLoading = QStringLiteral("Мәтіндер дайындалып жатыр…");
const QString kTextsEmpty = QStringLiteral("Бұл бөлімде әзірге мәтін жоқ.");
const QString kContinueTitle = QStringLiteral("Жалғастыру");
const QString kContinueHint = QStringLiteral("Сақталған жерден жалғастырыңыз.");
const QString kContinueAction = QStringLiteral("Оқуды жалғастыру");
// Set straight after the number, with no space: 42 becomes "42% оқылды".
const QString kReadSuffix = QStringLiteral("% оқылды");
const QString kDailyPrefix = QStringLiteral("Бүгінгі ұсынылым · ");
const QString kDailyBadge = QStringLiteral("Күннің таңдауы");
const QString kDailyAiBadge = QStringLiteral("AI іріктеуі");
const QString kDailyFallbackReason = QStringLiteral("Жаңа ой мен жаңа шығармаға бүгін бір қадам.");
const QString kDailyRead = QStringLiteral("Оқу");

// How many tiles of the preferred width fit side by side, at least two. The callers stretch the
// tiles to the real width afterwards with tileWidth().
int columnsFor(int maximum, double width, double narrow, double wide, double textScale) {
  double tile = width < 600 ? narrow : wide;
  // Large text needs wider tiles: a scale of 1.4 gives 19.6 and changes nothing, 1.5 gives 21 and
  // widens the tile by 40 percent, which means fewer columns.
  if (14 * textScale > 20) tile *= 1.4;
  // A row of n tiles has n - 1 gaps; adding one gap to the width lets every tile count with a gap
  // of its own.
  const double fit = std::floor((width + kGap) / (tile + kGap));
  // std::clamp needs its upper bound to be no less than the lower one, so a maximum below 2 is
  // raised to 2. A quotient that is not finite also falls back to 2, as it could not be converted
  // to int.
  const double upper = std::max(2, maximum);
  return int(std::clamp(std::isfinite(fit) ? fit : 2.0, 2.0, upper));
}

// The width left after the gaps, shared evenly. Never negative, even when the gaps alone are wider
// than the row; without columns the tile takes the whole width.
double tileWidth(double width, int columns) {
  if (columns < 1) return std::max(0.0, width);
  return std::max(0.0, (width - (columns - 1) * kGap) / columns);
}

// Cuts the list to full rows so that no row ends ragged: 11 items in 4 columns and 2 rows give 8,
// and 7 items give 4. Fewer items than columns are all kept, as one short row. The product is
// taken in qsizetype so that a huge row count does not overflow int.
int fillRowsCount(qsizetype items, int columns, int rows) {
  if (items <= 0) return 0;
  if (columns < 1 || items < columns) return int(items);
  const qsizetype limit = std::min<qsizetype>(items, qsizetype(columns) * std::max(0, rows));
  return int(limit - limit % columns);
}

// The picture depends on size, pixel ratio, radius and look, and these four are the cache key. The
// look already carries dark mode and reduced effects, so a change of either finds or makes another
// entry. The cache has no lock: calls must come from one thread.
QImage tileFace(QSize size, qreal ratio, bool dark, double radius) {
  const GlassLook look = glassLook(dark, true, glassEffectsReduced());
  struct Face {
    QSize size;
    qreal ratio;
    double radius;
    GlassLook look;
    QImage picture;
  };
  // The few sizes and looks of one feed, the newest last.
  static std::vector<Face> faces;
  const auto same = std::find_if(faces.begin(), faces.end(), [&](const Face& face) {
    return face.size == size && face.ratio == ratio && face.radius == radius && face.look == look;
  });
  // Returning the QImage shares its pixels and copies none. A hit does not move the entry, so the
  // order stays that of creation.
  if (same != faces.end()) return same->picture;
  // The picture is made in device pixels and then told its ratio, so the painting below works in
  // widget units: 160 by 240 at a ratio of 1.5 is 240 by 360 pixels.
  QImage picture(size * ratio, QImage::Format_ARGB32_Premultiplied);
  picture.setDevicePixelRatio(ratio);
  // A new QImage holds undefined pixels, and the corners outside the rounded shape are not
  // painted.
  picture.fill(Qt::transparent);
  {
    // The block ends the painter before the picture goes into the cache; copying a QImage that is
    // still being painted on makes a deep copy.
    QPainter painter(&picture);
    painter.setRenderHint(QPainter::Antialiasing);
    const QPainterPath face = tileShape(size, radius);
    painter.fillPath(face, look.fill);
    painter.setPen(QPen(look.border, 1));
    painter.drawPath(face);
  }
  constexpr std::size_t kKept = 8;
  // At eight entries the oldest one made gives way, however often it is used.
  if (faces.size() == kKept) faces.erase(faces.begin());
  faces.push_back(Face{size, ratio, radius, look, picture});
  return picture;
}

int progressPercent(double progress) {
  // Infinity and NaN both count as 0; converting either to int would be undefined.
  if (!std::isfinite(progress)) return 0;
  // std::round takes halves away from zero.
  return int(std::clamp(std::round(progress * 100), 0.0, 100.0));
}

// 43 percent of the row between two bounds: 360 gives 154.8, rows under about 326 get 140 and rows
// over about 442 get 190.
double continueCardWidth(double width) {
  return std::clamp(0.43 * width, 140.0, 190.0);
}

// An absent interest compares unequal and gives one row.
int mediaRows(const std::optional<HomeInterest>& dominant) {
  return dominant == HomeInterest::mediaSummary ? 2 : 1;
}

}  // namespace discovery_sections

namespace {

using namespace discovery_sections;

// Changes a copy of the theme's style; weight and size stay the theme's own unless given.
TextStyle styled(TextStyle style, const QColor& color, std::optional<int> weight = std::nullopt,
                 std::optional<double> size = std::nullopt) {
  style.color = color.rgba();
  if (weight) style.fontWeight = *weight;
  if (size) style.fontSize = *size;
  return style;
}

// A text in the look's settings. Without `maxLines` it wraps freely; with it, what does not fit
// ends in an ellipsis.
ToteText* text(const DiscoveryLook& look, const QString& value, TextStyle style, std::optional<int> maxLines,
               QWidget* parent) {
  auto* view = new ToteText(value, parent);
  view->setSettings(look.settings);
  view->setTextStyle(std::move(style));
  if (maxLines) {
    view->setMaxLines(*maxLines);
    view->setOverflow(TextOverflow::Ellipsis);
  }
  // A label must not take the click meant for the tap box it lies on.
  view->setAttribute(Qt::WA_TransparentForMouseEvents);
  return view;
}

// The frosted face of a tile: the glass fill and edge, without the blur a
// whole card gets, so a grid of dozens stays light to draw.
void paintTileFace(QWidget* widget, bool dark, double radius) {
  QPainter painter(widget);
  painter.drawImage(QPointF(), discovery_sections::tileFace(widget->size(), widget->devicePixelRatioF(), dark, radius));
  // The ring is drawn on the widget and not into the shared picture, which other tiles of the same
  // size use too.
  if (widget->hasFocus()) {
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(AppTheme::forMode(dark).accents.accent, 2));
    painter.drawPath(tileShape(widget->size(), radius));
  }
}

// Used both to measure a tile and to place its lines, so the two agree. A missing widget counts as
// 0.
int heightOf(const QWidget* widget, int width) {
  // Only a view hidden on purpose takes no room; one not shown yet does.
  if (!widget || (widget->isHidden() && widget->testAttribute(Qt::WA_WState_ExplicitShowHide))) return 0;
  return widget->hasHeightForWidth() ? widget->heightForWidth(width) : widget->sizeHint().height();
}

// x of a box along a row, mirrored right to left.
int along(const QWidget* owner, int x, int width) {
  // In an owner 300 wide, a box of 100 at x 10 goes to 190 when the layout runs right to left.
  return owner->layoutDirection() == Qt::RightToLeft ? owner->width() - x - width : x;
}

// A round badge with one glyph, tinted with an accent.
class GlyphBadge final : public QWidget {
 public:
  GlyphBadge(MaterialGlyph glyph, const QColor& accent, int side, double glyphSize, QWidget* parent)
      : QWidget(parent), glyph_(glyph), accent_(accent), glyphSize_(glyphSize) {
    setFixedSize(side, side);
    setAttribute(Qt::WA_TransparentForMouseEvents);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // A copy is made translucent for the disc, so the glyph on it keeps the full accent.
    QColor fill = accent_;
    fill.setAlphaF(0.16);
    painter.setPen(Qt::NoPen);
    painter.setBrush(fill);
    painter.drawEllipse(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5));
    material_glyphs::paint(painter, glyph_, QRectF(rect()), glyphSize_, accent_, layoutDirection());
  }

 private:
  MaterialGlyph glyph_;
  QColor accent_;
  double glyphSize_;
};

// One glyph and a text on one line.
QWidget* glyphLine(const DiscoveryLook& look, MaterialGlyph glyph, const QColor& color, const QString& value,
                   const TextStyle& style, QWidget* parent, bool glyphAfter = false, int maxLines = 1) {
  // The whole line lets the mouse through, its icon and label included.
  auto* line = new QWidget(parent);
  line->setAttribute(Qt::WA_TransparentForMouseEvents);
  auto* row = new QHBoxLayout(line);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(6);
  auto* icon = new MaterialGlyphView(glyph, 16, color, line);
  icon->setFixedSize(18, 18);
  ToteText* label = text(look, value, style, maxLines, line);
  if (!glyphAfter) row->addWidget(icon, 0, Qt::AlignVCenter);
  row->addWidget(label, 0, Qt::AlignVCenter);
  if (glyphAfter) row->addWidget(icon, 0, Qt::AlignVCenter);
  // Takes up the spare width, which keeps glyph and text together at the leading side.
  row->addStretch(1);
  return line;
}

// A thin bar of one value, 0 to 1.
class ProgressLine final : public QWidget {
 public:
  // The value is cleaned once, here: NaN and infinity become 0 and the rest is held between 0 and
  // 1, so painting needs no checks of its own.
  ProgressLine(double value, const QColor& fill, const QColor& track, QWidget* parent)
      : QWidget(parent), value_(std::clamp(std::isfinite(value) ? value : 0.0, 0.0, 1.0)), fill_(fill), track_(track) {
    setFixedHeight(6);
    setProperty("value", value_);
    setAttribute(Qt::WA_TransparentForMouseEvents);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(track_);
    painter.drawRoundedRect(QRectF(rect()), 3, 3);
    // A value of 0.25 on a bar 200 wide fills 50, starting at 0, or at 150 when the layout runs
    // right to left.
    const double w = width() * value_;
    if (w <= 0) return;
    const double x = layoutDirection() == Qt::RightToLeft ? width() - w : 0;
    painter.setBrush(fill_);
    painter.drawRoundedRect(QRectF(x, 0, w, height()), 3, 3);
  }

 private:
  double value_;
  QColor fill_, track_;
};

// The thumbnail box of a summary: decoded bytes drawn cropped to fill, or
// the network image or the placeholder filling it.
class ThumbBox final : public QWidget {
 public:
  ThumbBox(QImage image, QWidget* fill, bool dark, QWidget* parent)
      : QWidget(parent), image_(std::move(image)), fill_(fill), dark_(dark) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    // The box becomes the parent of `fill`, which callers create without one, and so owns it from
    // here on.
    if (fill_) fill_->setParent(this);
  }

 protected:
  void resizeEvent(QResizeEvent*) override {
    if (fill_) fill_->setGeometry(rect());
    // Drops the scaled copy; the next paint makes it again for the new size.
    scaled_ = {};
  }
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath box;
    box.addRoundedRect(QRectF(rect()), 12, 12);
    QColor ground = AppTheme::forMode(dark_).surfaces.field;
    painter.fillPath(box, ground);
    if (image_.isNull() || width() <= 0 || height() <= 0) return;
    const qreal ratio = devicePixelRatioF();
    const QSize target = size() * ratio;
    // Sizes are compared in device pixels, so a move to a screen of another ratio scales the
    // picture again even when the widget keeps its size.
    if (scaled_.size() != target) {
      // Cropped to fill, scaled once per size.
      scaled_ = image_.scaled(target, Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation);
      // The scaled picture matches the box on one side and overshoots on the other, and the middle
      // is cut out: 400 by 200 for a box of 160 by 100 becomes 200 by 100, copied from x 20.
      scaled_ = scaled_.copy((scaled_.width() - target.width()) / 2, (scaled_.height() - target.height()) / 2,
                             target.width(), target.height());
      // Set after the cut, because copy() counts in the picture's own pixels.
      scaled_.setDevicePixelRatio(ratio);
    }
    // The picture is square-cornered; the clip gives it the rounding of the ground beneath.
    painter.setClipPath(box);
    painter.drawImage(QPointF(0, 0), scaled_);
  }

 private:
  QImage image_;
  QImage scaled_;
  QWidget* fill_;
  bool dark_;
};

// The round play badge over a summary's picture.
class PlayBadge final : public QWidget {
 public:
  PlayBadge(bool audio, QWidget* parent) : QWidget(parent), audio_(audio) {
    setFixedSize(40, 40);
    setAttribute(Qt::WA_TransparentForMouseEvents);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor::fromRgba(home_colors::kCoverPlayDisc));
    painter.drawEllipse(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5));
    material_glyphs::paint(painter, audio_ ? MaterialGlyph::Headphones : MaterialGlyph::PlayArrow, QRectF(rect()), 22,
                           QColor::fromRgba(fixed_colors::kOnPicture));
  }

 private:
  bool audio_;
};

}  // namespace

// --- A tap box ------------------------------------------------------------------------

DiscoveryTapBox::DiscoveryTapBox(std::function<void()> onTap, QWidget* parent) : QWidget(parent) {
  // Goes through the setter, so that cursor and focus policy match the action from the start.
  setOnTap(std::move(onTap));
}

// A box without an action takes no keyboard focus and shows the plain arrow, so it does not look
// clickable.
void DiscoveryTapBox::setOnTap(std::function<void()> onTap) {
  onTap_ = std::move(onTap);
  setCursor(onTap_ ? Qt::PointingHandCursor : Qt::ArrowCursor);
  setFocusPolicy(onTap_ ? Qt::StrongFocus : Qt::NoFocus);
}

void DiscoveryTapBox::tap() {
  if (onTap_) {
    // The action may rebuild the feed and so delete this box.
    const std::function<void()> action = onTap_;
    action();
  }
}

void DiscoveryTapBox::mouseReleaseEvent(QMouseEvent* event) {
  // Without an action the base class ignores the release, and Qt offers it to the parent: a
  // passive box inside a tile lets the tile react.
  if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && onTap_) {
    event->accept();
    // The action may have deleted this box, so nothing after this call may touch a member.
    tap();
    return;
  }
  QWidget::mouseReleaseEvent(event);
}

void DiscoveryTapBox::keyPressEvent(QKeyEvent* event) {
  // Other keys go to the base class and on to the parent, which keeps scrolling and focus keys
  // working while a box has the focus.
  if (onTap_ && (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter || event->key() == Qt::Key_Space)) {
    tap();
    return;
  }
  QWidget::keyPressEvent(event);
}

// --- The section header ------------------------------------------------------------------

DiscoverySectionHeader::DiscoverySectionHeader(const DiscoveryLook& look, const QString& title, MaterialGlyph icon,
                                               const QColor& accent, std::function<void()> action, QWidget* parent)
    : QWidget(parent) {
  setObjectName(QStringLiteral("DiscoverySectionHeader"));
  const AppTheme& theme = AppTheme::forMode(look.dark);
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(10);
  row->addWidget(new GlyphBadge(icon, accent, 36, 20, this), 0, Qt::AlignVCenter);

  // The title takes a copy of the action and the "all" box below takes the original by move, so
  // the title has to be made first.
  title_ = new DiscoveryTapBox(action, this);
  title_->setObjectName(QStringLiteral("DiscoverySectionTitle"));
  // An accessible name is a plain string that Qt passes on as it is, so it is converted here.
  title_->setAccessibleName(ToteTextTransformer::transform(look.settings, title));
  auto* titleLine = new QHBoxLayout(title_);
  titleLine->setContentsMargins(0, 0, 0, 0);
  titleLine->addWidget(text(look, title, styled(theme.textTheme.titleMedium, theme.inks.ink, 700), 1, title_));
  row->addWidget(title_, 1, Qt::AlignVCenter);

  all_ = new DiscoveryTapBox(std::move(action), this);
  all_->setObjectName(QStringLiteral("DiscoverySectionAll"));
  all_->setAccessibleName(ToteTextTransformer::transform(look.settings, kAll));
  auto* allLine = new QHBoxLayout(all_);
  allLine->setContentsMargins(8, 4, 4, 4);
  // Without an action the line is drawn muted, glyph and text alike, so that it does not pass for
  // a link.
  allLine->addWidget(glyphLine(look, MaterialGlyph::ArrowForward, all_->reacts() ? accent : theme.inks.muted, kAll,
                               styled(theme.textTheme.labelLarge, all_->reacts() ? accent : theme.inks.muted, 600),
                               all_, true));
  row->addWidget(all_, 0, Qt::AlignVCenter);
}

QWidget* discoveryNoticeCard(const DiscoveryLook& look, const QString& value, QWidget* parent) {
  const AppTheme& theme = AppTheme::forMode(look.dark);
  auto* inside = new QWidget;
  auto* line = new QVBoxLayout(inside);
  line->setContentsMargins(0, 0, 0, 0);
  ToteText* label = text(look, value, styled(theme.textTheme.bodyMedium, theme.inks.secondary), std::nullopt, inside);
  label->setObjectName(QStringLiteral("DiscoverySectionNotice"));
  line->addWidget(label);
  auto* card = new DiscoveryGlass(inside, QMargins(18, 16, 18, 16), 20, true, std::nullopt, parent);
  card->setObjectName(QStringLiteral("DiscoverySectionEmpty"));
  // The text as it was given, readable from the card without searching for its label.
  card->setProperty("noticeText", value);
  return card;
}

// --- The grid -------------------------------------------------------------------------------

DiscoveryTileGrid::DiscoveryTileGrid(Rule rule, QList<QWidget*> tiles, QWidget* parent)
    : QWidget(parent), rule_(rule), tiles_(std::move(tiles)) {
  setObjectName(QStringLiteral("DiscoveryTileGrid"));
  // A change of parent hides a widget; arrange() shows the tiles it places.
  for (QWidget* tile : tiles_) tile->setParent(this);
  setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
}

// Measures the grid for a width and, with `apply`, also places the tiles. One routine does both so
// that the height promised to the layout is the height used. It is const because heightForWidth()
// needs it; the results it keeps are mutable.
int DiscoveryTileGrid::arrange(int width, bool apply) const {
  // Layouts ask for the same width again and again. The stored height is keyed on the width alone,
  // and resizeEvent() discards it.
  if (!apply && width == cachedWidth_) return cachedHeight_;
  const int columns = columnsFor(rule_.maximum, width, rule_.narrow, rule_.wide, rule_.textScale);
  const double tile = tileWidth(width, columns);
  const int shown = fillRowsCount(tiles_.size(), columns, rule_.rows);
  int y = 0;
  QList<std::pair<int, int>> boxes;
  for (int start = 0; start < shown; start += columns) {
    const int end = std::min(shown, start + columns);
    int rowHeight = 0;
    boxes.clear();
    for (int i = start; i < end; ++i) {
      const int col = i - start;
      // Both edges of a tile are rounded from the exact position, not the width, so the errors do
      // not add up: at 100.4 from one tile to the next the columns start at 0, 100 and 201, and a
      // tile may be a pixel wider than its neighbour.
      const int x = int(std::lround(col * (tile + kGap)));
      const int w = int(std::lround((col + 1) * (tile + kGap) - kGap)) - x;
      boxes << std::pair(x, w);
      // Hidden tiles count too: the ones of a later row are shown only once
      // placed.
      rowHeight = std::max(
          rowHeight, tiles_[i]->hasHeightForWidth() ? tiles_[i]->heightForWidth(w) : tiles_[i]->sizeHint().height());
    }
    // Placing waits until the whole row is measured, because each tile gets the height of the
    // tallest one.
    if (apply)
      for (int i = start; i < end; ++i) {
        const auto [x, w] = boxes[i - start];
        tiles_[i]->setGeometry(along(this, x, w), y, w, rowHeight);
        tiles_[i]->show();
      }
    y += rowHeight + kGap;
  }
  // The loop adds a gap after every row; the last one is taken off again. No tiles give a height
  // of 0.
  const int height = shown > 0 ? y - kGap : 0;
  if (apply) {
    // Tiles beyond the last full row stay children of the grid, hidden, and can return when a new
    // width changes the columns.
    for (int i = shown; i < tiles_.size(); ++i) tiles_[i]->hide();
    // Kept just when tiles are really placed, so a trial measurement for another width does not
    // change what the grid reports about itself.
    columns_ = columns;
    tileWidth_ = tile;
    shown_ = shown;
  }
  cachedWidth_ = width;
  cachedHeight_ = height;
  return height;
}

int DiscoveryTileGrid::heightForWidth(int width) const {
  return arrange(width, false);
}

QSize DiscoveryTileGrid::sizeHint() const {
  // Before the first layout the width may be 0; at least 1 is used for measuring.
  return QSize(400, heightForWidth(std::max(width(), 1)));
}

QSize DiscoveryTileGrid::minimumSizeHint() const {
  return QSize(0, 0);
}

void DiscoveryTileGrid::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  cachedWidth_ = -1;
  arrange(width(), true);
}

// --- A shelf tile ---------------------------------------------------------------------------

DiscoveryBookTile::DiscoveryBookTile(const DiscoveryLook& look, const BookModel& book,
                                     std::optional<double> downloading, std::function<void()> onOpen,
                                     std::function<void(const QString&)> onAuthor, QWidget* parent)
    : DiscoveryTapBox(onOpen, parent), dark_(look.dark) {
  const AppTheme& theme = AppTheme::forMode(look.dark);
  setObjectName(QStringLiteral("DiscoveryBookTile"));
  // The id travels as a property, so a tile can be matched to its book from outside.
  setProperty("itemId", book.id);
  // One element for assistive tools, named by the title.
  setAccessibleName(ToteTextTransformer::convertForScript(book.title, look.tote));
  BookThumbnail::Options options;
  options.useBuiltInCover = false;
  options.showDownloadBadge = true;
  // A missing value means no download, while 0 means one that has just begun.
  options.isDownloading = downloading.has_value();
  options.downloadProgress = downloading.value_or(0);
  // The cover gets the action for itself. The base class was given a copy, so the original can be
  // moved here.
  options.onTap = std::move(onOpen);
  cover_ = new BookThumbnail(book, options, this);
  cover_->setObjectName(book.id);
  title_ = text(look, book.title, styled(theme.textTheme.bodyMedium, theme.inks.ink, 700), 2, this);
  title_->setObjectName(QStringLiteral("DiscoveryItemTitle"));
  const QString author = book.author.value_or(QString());
  const QString name = author.trimmed();
  std::function<void()> openAuthor;
  // Opens by the trimmed name, while the label shows the author as stored. For a blank name or no
  // callback the box stays passive, and a click on it falls through to the tile and opens the
  // book.
  if (!name.isEmpty() && onAuthor) openAuthor = [onAuthor, name] { onAuthor(name); };
  author_ = new DiscoveryTapBox(std::move(openAuthor), this);
  author_->setObjectName(QStringLiteral("DiscoveryBookAuthor"));
  authorText_ = text(look, author, styled(theme.textTheme.bodySmall, theme.inks.secondary), 2, author_);
  auto* line = new QVBoxLayout(author_);
  line->setContentsMargins(0, 0, 0, 0);
  line->addWidget(authorText_);
}

int DiscoveryBookTile::coverHeight(double tileWidth) {
  // Follows the whole tile's width, not the inner one: 160 gives 216. Tiles under about 81 get 110
  // and those over about 193 get 260.
  return int(std::lround(std::clamp(1.35 * tileWidth, 110.0, 260.0)));
}

int DiscoveryBookTile::heightForWidth(int width) const {
  const int inner = std::max(width - 18, 1);
  // Top margin 9, cover, gap 8, title, gap 2, author, bottom margin 10. resizeEvent() walks the
  // same numbers; a change in one place needs the same change in the other.
  return 9 + coverHeight(width) + 8 + title_->heightForWidth(inner) + 2 + authorText_->heightForWidth(inner) + 10;
}

void DiscoveryBookTile::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  const int inner = std::max(width() - 18, 1);
  const int cover = coverHeight(width());
  // The content is laid from the top, so a tile stretched to its row's height keeps the spare room
  // at the bottom.
  cover_->setGeometry(along(this, 9, inner), 9, inner, cover);
  int y = 9 + cover + 8;
  const int titleHeight = title_->heightForWidth(inner);
  title_->setGeometry(along(this, 9, inner), y, inner, titleHeight);
  y += titleHeight + 2;
  // The author box has no margins, so the height of its text is the height of the box.
  author_->setGeometry(along(this, 9, inner), y, inner, authorText_->heightForWidth(inner));
}

void DiscoveryBookTile::paintEvent(QPaintEvent*) {
  paintTileFace(this, dark_, 16);
}

// --- A book-summary tile ----------------------------------------------------------------------

QWidget* discoveryMediaPlaceholder(bool audio, const QColor& accent, QWidget* parent) {
  QColor color = accent;
  color.setAlphaF(0.5);
  auto* holder = new QWidget(parent);
  holder->setObjectName(QStringLiteral("DiscoveryMediaPlaceholder"));
  holder->setAttribute(Qt::WA_TransparentForMouseEvents);
  auto* box = new QVBoxLayout(holder);
  box->setContentsMargins(0, 0, 0, 0);
  auto* icon =
      new MaterialGlyphView(audio ? MaterialGlyph::Headphones : MaterialGlyph::OndemandVideo, 34, color, holder);
  icon->setObjectName(QStringLiteral("DiscoveryMediaPlaceholderIcon"));
  box->addWidget(icon, 0, Qt::AlignCenter);
  return holder;
}

// An address worth asking the network for, trimmed. A course's cover is tried when the thumbnail
// is absent; the check for a blank text comes after that choice.
std::optional<QString> DiscoveryMediaTile::candidateOf(const MediaBookSummary& summary) {
  std::optional<QString> first;
  if (const Course* course = summary.course()) {
    first = course->thumbnailUrl;
    if (!first) first = course->coverUrl;
  } else if (const UploadedMediaItem* upload = summary.upload()) {
    first = upload->thumbnailUrl;
  }
  if (!first || first->trimmed().isEmpty()) return std::nullopt;
  return first->trimmed();
}

DiscoveryMediaTile::DiscoveryMediaTile(const DiscoveryLook& look, const MediaBookSummary& summary, const QColor& accent,
                                       std::function<void()> onOpen, QWidget* parent)
    : DiscoveryTapBox(std::move(onOpen), parent), dark_(look.dark), audio_(summary.isAudio()), accent_(accent) {
  const AppTheme& theme = AppTheme::forMode(look.dark);
  setObjectName(QStringLiteral("home-summary-") + summary.id());
  setProperty("itemId", summary.id());
  const QString kind = audio_ ? QStringLiteral("Аудио") : QStringLiteral("Видео");
  setAccessibleName(
      ToteTextTransformer::convertForScript(kind + QStringLiteral(" кітапбаян: ") + summary.title(), look.tote));

  QWidget* fill = nullptr;
  const UploadedMediaItem* upload = summary.upload();
  // Picture sources in order: bytes that came with the upload, then an address, then the
  // placeholder. candidate_ is filled just when there are no bytes to try.
  if (upload && upload->thumbnailBytes && !upload->thumbnailBytes->isEmpty()) {
    bytesImage_ = QImage::fromData(*upload->thumbnailBytes);
    // Bytes that do not decode show the placeholder, not an address.
    thumb_ = bytesImage_.isNull() ? Thumb::Placeholder : Thumb::Bytes;
    if (bytesImage_.isNull()) fill = discoveryMediaPlaceholder(audio_, accent_, nullptr);
  } else if ((candidate_ = candidateOf(summary))) {
    thumb_ = Thumb::Network;
    ResilientNetworkImage::Inputs inputs;
    inputs.urls = {*candidate_};
    inputs.cornerRadius = 12;
    const bool audio = audio_;
    const QColor tint = accent_;
    // Captures plain values and not the tile, so the image view can call it at any time without
    // depending on the tile's members.
    inputs.errorPlaceholder = [audio, tint] { return discoveryMediaPlaceholder(audio, tint, nullptr); };
    inputs.loadingPlaceholder = inputs.errorPlaceholder;
    network_ = new ResilientNetworkImage(std::move(inputs));
    network_->setAttribute(Qt::WA_TransparentForMouseEvents);
    fill = network_;
  } else {
    thumb_ = Thumb::Placeholder;
    fill = discoveryMediaPlaceholder(audio_, accent_, nullptr);
  }
  // The box adopts `fill` whichever branch made it. It comes before the badge, since later
  // children lie on top.
  thumbBox_ = new ThumbBox(bytesImage_, fill, dark_, this);
  thumbBox_->setObjectName(QStringLiteral("DiscoveryMediaThumb"));
  badge_ = nullptr;
  // A placeholder already shows a media glyph in the middle, where the badge would cover it.
  if (thumb_ != Thumb::Placeholder) {
    badge_ = new PlayBadge(audio_, thumbBox_);
    badge_->setObjectName(QStringLiteral("DiscoveryMediaPlay"));
  }

  // lines_ runs from top to bottom; heightForWidth() and place() both walk it, so the order of
  // these additions is the order on the tile.
  lines_ << glyphLine(look, audio_ ? MaterialGlyph::GraphicEq : MaterialGlyph::Videocam, accent_, kind,
                      styled(theme.textTheme.labelMedium, accent_, 600), this);
  QString title = summary.title();
  QString subtitle;
  if (const Course* course = summary.course()) {
    subtitle = course->instructorName.value_or(QString());
  } else if (upload) {
    subtitle = upload->topic.value_or(QString());
  }
  ToteText* titleView = text(look, title, styled(theme.textTheme.bodyMedium, theme.inks.ink, 700), 2, this);
  titleView->setObjectName(QStringLiteral("DiscoveryItemTitle"));
  lines_ << titleView;
  // A blank subtitle adds no line, so it leaves no empty gap either.
  if (!subtitle.trimmed().isEmpty()) {
    ToteText* sub = text(look, subtitle, styled(theme.textTheme.bodySmall, theme.inks.secondary), 1, this);
    sub->setObjectName(QStringLiteral("DiscoveryMediaSubtitle"));
    lines_ << sub;
  }
  ToteText* action = text(look, audio_ ? QStringLiteral("Тыңдау") : QStringLiteral("Көру"),
                          styled(theme.textTheme.labelLarge, accent_, 700), 1, this);
  action->setObjectName(QStringLiteral("DiscoveryMediaAction"));
  lines_ << action;
}

// The thumbnail is 1.6 times as wide as it is high: a tile of 180 has 160 inside and a thumbnail
// of 100, so the lines start at 118. Each line adds its height and 4. place() must keep to the
// same sums.
int DiscoveryMediaTile::heightForWidth(int width) const {
  const int inner = std::max(width - 20, 1);
  int h = 10 + int(std::lround(inner / 1.6)) + 8;
  for (QWidget* line : lines_) h += heightOf(line, inner) + 4;
  return h + 8;
}

void DiscoveryMediaTile::place(int width) {
  const int inner = std::max(width - 20, 1);
  const int thumbHeight = int(std::lround(inner / 1.6));
  thumbBox_->setGeometry(along(this, 10, inner), 10, inner, thumbHeight);
  // The badge is a child of the thumbnail box, so it is centred in that box's coordinates and
  // needs no mirroring.
  if (badge_) badge_->move((inner - badge_->width()) / 2, (thumbHeight - badge_->height()) / 2);
  int y = 10 + thumbHeight + 8;
  for (QWidget* line : lines_) {
    const int h = heightOf(line, inner);
    line->setGeometry(along(this, 10, inner), y, inner, h);
    y += h + 4;
  }
}

void DiscoveryMediaTile::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  place(width());
}

void DiscoveryMediaTile::paintEvent(QPaintEvent*) {
  paintTileFace(this, dark_, 18);
}

// --- Continue reading -------------------------------------------------------------------------

DiscoveryContinueCard::DiscoveryContinueCard(const DiscoveryLook& look, const BookContinueReadingEntry& entry,
                                             std::function<void()> onOpen, QWidget* parent)
    : DiscoveryTapBox(std::move(onOpen), parent), dark_(look.dark) {
  const AppTheme& theme = AppTheme::forMode(look.dark);
  const BookModel& book = entry.book;
  setObjectName(QStringLiteral("home-continue-") + book.id);
  setProperty("itemId", book.id);
  // The label rounds to whole percent, while the bar below takes the raw progress: 0.996 reads as
  // 100 but leaves the bar just short of full.
  const int percent = progressPercent(entry.progress);
  const QString read = QString::number(percent) + kReadSuffix;
  setAccessibleName(ToteTextTransformer::convertForScript(
      book.title + QStringLiteral(", ") + read + QStringLiteral(". ") + kContinueAction, look.tote));
  BookThumbnail::Options options;
  // Goes through the card's tap(), so the cover uses whatever action the card holds at that
  // moment.
  options.onTap = [this] { tap(); };
  cover_ = new BookThumbnail(book, options, this);
  cover_->setObjectName(book.id);
  ToteText* title = text(look, book.title, styled(theme.textTheme.bodyMedium, theme.inks.ink, 700), 2, this);
  title->setObjectName(QStringLiteral("DiscoveryItemTitle"));
  lines_ << title;
  const QString author = book.author.value_or(QString());
  if (!author.trimmed().isEmpty()) {
    ToteText* by = text(look, author, styled(theme.textTheme.bodySmall, theme.inks.secondary), 1, this);
    by->setObjectName(QStringLiteral("DiscoveryContinueAuthor"));
    lines_ << by;
  }
  const QColor accent = DiscoveryColors(look.dark).sectionAccent(QStringLiteral("continue"));
  QColor track = theme.inks.divider;
  bar_ = new ProgressLine(entry.progress, accent, track, this);
  bar_->setObjectName(QStringLiteral("home-continue-progress-") + book.id);
  lines_ << bar_;
  ToteText* percentText = text(look, read, styled(theme.textTheme.bodySmall, theme.inks.secondary), 1, this);
  percentText->setObjectName(QStringLiteral("DiscoveryContinuePercent"));
  lines_ << percentText;
  QWidget* action = glyphLine(look, MaterialGlyph::ArrowForward, accent, kContinueAction,
                              styled(theme.textTheme.labelMedium, accent, 700), this, true, 2);
  action->setObjectName(QStringLiteral("DiscoveryContinueAction"));
  lines_ << action;
}

int DiscoveryContinueCard::cardHeight(int width) const {
  const int inner = std::max(width - 20, 1);
  // The cover follows the inner width here, without bounds: a card of 160 has 140 inside and a
  // cover of 189, and the lines start at 207.
  int h = 10 + int(std::lround(1.35 * inner)) + 8;
  for (QWidget* line : lines_) h += heightOf(line, inner) + 5;
  return h + 6;
}

// Sets the card's own height for the width and lays out its children. The row then stretches the
// card to a common height, which leaves the children where they were put.
void DiscoveryContinueCard::setCardWidth(int width) {
  resize(width, cardHeight(width));
  place();
}

void DiscoveryContinueCard::place() {
  const int inner = std::max(width() - 20, 1);
  const int cover = int(std::lround(1.35 * inner));
  // The inset is the same on both sides, so the card needs no mirroring.
  cover_->setGeometry(10, 10, inner, cover);
  int y = 10 + cover + 8;
  for (QWidget* line : lines_) {
    const int h = heightOf(line, inner);
    line->setGeometry(10, y, inner, h);
    y += h + 5;
  }
}

void DiscoveryContinueCard::paintEvent(QPaintEvent*) {
  paintTileFace(this, dark_, 18);
}

DiscoveryContinueRow::DiscoveryContinueRow(QList<DiscoveryContinueCard*> cards, QWidget* parent)
    : QWidget(parent), cards_(std::move(cards)) {
  setObjectName(QStringLiteral("DiscoveryContinueRow"));
  scroll_ = new QScrollArea(this);
  scroll_->setFrameShape(QFrame::NoFrame);
  scroll_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  // The lists' slim bar, lying along the row.
  const QColor handle = ListTokens::scrollHandle();
  scroll_->horizontalScrollBar()->setStyleSheet(
      QStringLiteral("QScrollBar:horizontal { background: transparent; height: 6px; margin: 0 4px; }"
                     "QScrollBar::handle:horizontal { background: rgba(%1, %2, %3, %4); border-radius: 3px; "
                     "min-width: 32px; }"
                     "QScrollBar::add-line:horizontal, QScrollBar::sub-line:horizontal { width: 0; }"
                     "QScrollBar::add-page:horizontal, QScrollBar::sub-page:horizontal { background: transparent; }")
          .arg(handle.red())
          .arg(handle.green())
          .arg(handle.blue())
          .arg(handle.alpha()));
  // The strip keeps the size resizeEvent() gives it; a resizable widget would be fitted to the
  // viewport.
  scroll_->setWidgetResizable(false);
  scroll_->setAutoFillBackground(false);
  scroll_->viewport()->setAutoFillBackground(false);
  strip_ = new QWidget;
  strip_->setAutoFillBackground(false);
  for (DiscoveryContinueCard* card : cards_) card->setParent(strip_);
  scroll_->setWidget(strip_);
  // The area fills what it holds; the feed's ground shows through.
  strip_->setAutoFillBackground(false);
}

int DiscoveryContinueRow::heightForWidth(int width) const {
  const int card = int(std::lround(continueCardWidth(width)));
  int h = 0;
  // The tallest card decides, as all of them get the same height in the end.
  for (const DiscoveryContinueCard* c : cards_) h = std::max(h, c->cardHeight(card));
  // Room under the cards for the slim bar.
  return h + 12;
}

QSize DiscoveryContinueRow::sizeHint() const {
  return QSize(400, heightForWidth(std::max(width(), 1)));
}

void DiscoveryContinueRow::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  scroll_->setGeometry(rect());
  const int card = int(std::lround(continueCardWidth(width())));
  const int h = height() - 12;
  const int n = int(cards_.size());
  // The cards and the gaps between them; for an empty row the inner maximum keeps the number of
  // gaps from going to -1.
  const int stripWidth = std::max(0, n * card + std::max(0, n - 1) * kGap);
  strip_->resize(stripWidth, std::max(h, 0));
  for (int i = 0; i < n; ++i) {
    // The order matters: setCardWidth() places the children and sets the card's own height, then
    // resize() replaces that with the row's.
    cards_[i]->setCardWidth(card);
    cards_[i]->resize(card, h);
    const int x = i * (card + kGap);
    // Mirrored within the strip, not the visible area: right to left, the first card sits at the
    // strip's right end.
    cards_[i]->move(strip_->layoutDirection() == Qt::RightToLeft ? stripWidth - x - card : x, 0);
  }
}

// --- Articles and stories -------------------------------------------------------------------------

DiscoveryTextCard::DiscoveryTextCard(const DiscoveryLook& look, const ArticleModel& article, MaterialGlyph icon,
                                     const QColor& accent, const QString& fallbackSubtitle,
                                     std::function<void()> onOpen, QWidget* parent)
    : DiscoveryTapBox(std::move(onOpen), parent), dark_(look.dark) {
  const AppTheme& theme = AppTheme::forMode(look.dark);
  setObjectName(QStringLiteral("home-text-") + article.id);
  setProperty("itemId", article.id);
  const QString title = article.displayTitle();
  setAccessibleName(ToteTextTransformer::convertForScript(title, look.tote));
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(12, 10, 12, 10);
  row->setSpacing(12);
  row->addWidget(new GlyphBadge(icon, accent, 44, 22, this), 0, Qt::AlignVCenter);
  auto* column = new QVBoxLayout;
  column->setSpacing(2);
  ToteText* heading = text(look, title, styled(theme.textTheme.bodyMedium, theme.inks.ink, 700), 2, this);
  heading->setObjectName(QStringLiteral("DiscoveryItemTitle"));
  column->addWidget(heading);
  // An author given as an empty text is shown as it is, not replaced.
  subtitle_ = text(look, article.author ? *article.author : fallbackSubtitle,
                   styled(theme.textTheme.bodySmall, theme.inks.secondary), 1, this);
  subtitle_->setObjectName(QStringLiteral("DiscoveryTextSubtitle"));
  column->addWidget(subtitle_);
  row->addLayout(column, 1);
  auto* chevron = new MaterialGlyphView(MaterialGlyph::ChevronForward, 22, theme.inks.muted, this);
  chevron->setFixedSize(24, 24);
  // The chevron lies on the card like the texts and the badge, and a click on it has to reach the
  // card.
  chevron->setAttribute(Qt::WA_TransparentForMouseEvents);
  row->addWidget(chevron, 0, Qt::AlignVCenter);
}

void DiscoveryTextCard::paintEvent(QPaintEvent*) {
  paintTileFace(this, dark_, 18);
}

// --- The spread row -----------------------------------------------------------------------------

DiscoverySpreadRow::DiscoverySpreadRow(QWidget* leading, QWidget* trailing, QWidget* parent)
    : QWidget(parent), leading_(leading), trailing_(trailing) {
  leading_->setParent(this);
  trailing_->setParent(this);
}

// Puts both widgets on one line, or the trailing one below when they do not fit with a gap of 12:
// 200 and 100 need 312, so a width of 312 holds them and 311 wraps. Without `apply` it just
// measures.
int DiscoverySpreadRow::arrange(int width, bool apply) const {
  const QSize a = leading_->sizeHint();
  const QSize b = trailing_->sizeHint();
  const bool wrap = a.width() + 12 + b.width() > width;
  const int leadWidth = std::min(a.width(), width);
  const int leadHeight = heightOf(leading_, leadWidth);
  // Wrapped, the heights add up with 6 between them; side by side, the taller one counts and the
  // other is centred against it.
  const int height = wrap ? leadHeight + 6 + b.height() : std::max(leadHeight, b.height());
  if (apply) {
    // Recorded just when the widgets are placed, so measuring another width leaves it alone.
    wrapped_ = wrap;
    auto* self = const_cast<DiscoverySpreadRow*>(this);
    if (wrap) {
      // Both lines start at the leading edge, and a widget wider than the row is cut to its width.
      leading_->setGeometry(along(self, 0, leadWidth), 0, leadWidth, leadHeight);
      trailing_->setGeometry(along(self, 0, std::min(b.width(), width)), leadHeight + 6, std::min(b.width(), width),
                             b.height());
    } else {
      leading_->setGeometry(along(self, 0, leadWidth), (height - leadHeight) / 2, leadWidth, leadHeight);
      trailing_->setGeometry(along(self, width - b.width(), b.width()), (height - b.height()) / 2, b.width(),
                             b.height());
    }
  }
  return height;
}

int DiscoverySpreadRow::heightForWidth(int width) const {
  return arrange(width, false);
}

// The size of the unwrapped form, which asks the layout for enough width to stay on one line.
QSize DiscoverySpreadRow::sizeHint() const {
  return QSize(leading_->sizeHint().width() + 12 + trailing_->sizeHint().width(),
               std::max(leading_->sizeHint().height(), trailing_->sizeHint().height()));
}

QSize DiscoverySpreadRow::minimumSizeHint() const {
  // No least width, so the row can become narrow enough to wrap; the least height follows the
  // current width, so the second line is not squeezed away.
  return QSize(0, heightForWidth(std::max(width(), 1)));
}

void DiscoverySpreadRow::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  arrange(width(), true);
}

}  // namespace maralen
