/*
 * Shows one search over books, articles, current affairs, video and audio courses as sectioned
 * tiles, and opens the tile that is tapped. Text from the field goes to HomeSearchScreenState,
 * whose changed signal runs showState; that picks the panels above the rows and hands new results
 * to HomeSearchResultsModel. The model flattens the lists of each kind into head and tile rows,
 * which TileDelegate measures and paints. A tap ends in openRow, which uses the entry's source as
 * an index into the model's corpus, so results and corpus have to be replaced together.
 */
#include "screens/home/home_search_screen.h"

#include "controllers/settings_controller.h"
#include "theme/app_colors.h"
#include "theme/app_theme.h"
#include "theme/home_colors.h"
#include "theme/style_sheets.h"
#include "utils/async.h"
#include "widgets/app_navigator.h"
#include "widgets/discovery_glass.h"
#include "widgets/gradient_widgets.h"
#include "widgets/material_glyph.h"
#include "widgets/model_list_view.h"
#include "widgets/resilient_network_image.h"
#include "widgets/routes.h"
#include "widgets/tote_text.h"
#include "widgets/tote_text_transformer.h"
#include "widgets/wrap_row.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QResizeEvent>
#include <QShortcut>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace maralen {
namespace {

// Pixel sizes shared by the code that measures a row and the code that paints it. A size changed
// for one alone would make tiles overlap or leave holes, so both go through these names.
constexpr int kArtWidth = 78;
constexpr int kArtHeight = 94;
constexpr int kTilePadding = 10;
// Used twice: as the space between the panel's edge and a tile on both sides, and as the space
// below a section's last tile.
constexpr int kPanelInset = 12;
constexpr int kTileGap = 8;
constexpr int kSectionGap = 12;
constexpr int kHeadHeight = 56;
constexpr int kPanelRadius = 24;
constexpr int kChipHeight = 22;

QColor accentOf(SearchKind kind) {
  return QColor::fromRgba(home_search::accent(kind));
}

// The accent as ink: lifted on the dark theme's cards, where the darker
// accents would sink.
QColor inkOf(SearchKind kind) {
  const QColor accent = accentOf(kind);
  return AppTheme::current().colorScheme.dark ? accent.lighter(175) : accent;
}

QColor withAlpha(QColor color, double opacity) {
  // The colour is a copy, so the caller's stays as it was. The opacity runs from 0 to 1 and
  // replaces the old alpha instead of being multiplied with it.
  color.setAlphaF(opacity);
  return color;
}

MaterialGlyph glyphOf(SearchKind kind) {
  switch (kind) {
    case SearchKind::Book: return MaterialGlyph::MenuBook;
    case SearchKind::CurrentAffairs: return MaterialGlyph::Public;
    case SearchKind::Article: return MaterialGlyph::Article;
    case SearchKind::VideoCourse: return MaterialGlyph::OndemandVideo;
    case SearchKind::AudioCourse: return MaterialGlyph::Headphones;
  }
  // Reached only by a value that is none of the enumerators, for instance from a cast number. The
  // switch has no default, so a compiler that checks enum switches can point out a kind added
  // later.
  return MaterialGlyph::MenuBook;
}

TextStyle styled(TextStyle style, const QColor& color, double size, int weight) {
  style.color = color.rgba();
  style.fontSize = size;
  style.fontWeight = weight;
  return style;
}

// Sizes are in pixels, like the row geometry, so the text heights add up with the constants above
// without any conversion from points.
QFont pixelFont(int size, int weight) {
  QFont font;
  font.setPixelSize(size);
  font.setWeight(QFont::Weight(weight));
  return font;
}

// `text` broken into at most `maxLines` lines of `width`, the last one cut
// with an ellipsis when more is left.
QStringList wrapLines(const QString& text, const QFont& font, int width, int maxLines) {
  QStringList lines;
  if (text.isEmpty() || width <= 0) return lines;
  const QFontMetrics metrics(font);
  // Line breaks and runs of blanks become single spaces here, so the loop below has only plain
  // spaces to break at.
  QString rest = text.simplified();
  while (!rest.isEmpty() && lines.size() < maxLines) {
    // The last permitted line takes all that remains and is elided; elidedText returns a text that
    // fits unchanged, so this branch also ends a short text early.
    if (lines.size() == maxLines - 1 || metrics.horizontalAdvance(rest) <= width) {
      lines << metrics.elidedText(rest, Qt::ElideRight, width);
      break;
    }
    // Shrinks from the whole text until the head fits. It stops at one character, so each turn
    // consumes something and the loop ends even when the width is less than one glyph.
    int cut = int(rest.size());
    while (cut > 1 && metrics.horizontalAdvance(rest.left(cut)) > width) --cut;
    // The search starts at the first character that no longer fits, so a space right there keeps
    // the full head: for "abc def" with cut 3, index 3 is the space and the line is "abc". With no
    // space found, a long word is split at the cut.
    const int space = int(rest.lastIndexOf(u' ', cut));
    if (space > 0) cut = space;
    lines << rest.left(cut).trimmed();
    rest = rest.mid(cut).trimmed();
  }
  return lines;
}

// The kind's icon in white on the accent's diagonal gradient: a result
// without a picture, or whose picture did not load.
class ArtworkFallback final : public QWidget {
 public:
  ArtworkFallback(SearchKind kind, QWidget* parent = nullptr) : QWidget(parent), kind_(kind) {
    setObjectName(QStringLiteral("HomeSearchArtworkFallback"));
  }
  // Static, because it serves both this widget, as the placeholder of a picture, and TileDelegate,
  // which paints it straight into the row when there is no picture to load.
  static void paintFallback(QPainter& painter, const QRectF& box, SearchKind kind) {
    QLinearGradient gradient(box.topLeft(), box.bottomRight());
    gradient.setColorAt(0, withAlpha(accentOf(kind), 0.92));
    gradient.setColorAt(1, withAlpha(accentOf(kind), 0.62));
    painter.setPen(Qt::NoPen);
    painter.setBrush(gradient);
    painter.drawRoundedRect(box, 14, 14);
    material_glyphs::paint(painter, glyphOf(kind), box, 30, QColor::fromRgba(home_colors::kOnArtwork));
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    paintFallback(painter, QRectF(rect()), kind_);
  }

 private:
  SearchKind kind_;
};

// The thin indeterminate line under the bar while the corpus loads.
class LoadingLine final : public QWidget {
 public:
  explicit LoadingLine(QWidget* parent = nullptr) : QWidget(parent) {
    setFixedHeight(2);
    timer_.setInterval(16);
    connect(&timer_, &QTimer::timeout, this, [this] {
      // 120 steps of 16 ms make one pass of about 1.9 seconds.
      phase_ = (phase_ + 1) % 120;
      update();
    });
  }

 protected:
  // The timer runs only while the line is shown, so a hidden line causes no wakeups or repaints.
  void showEvent(QShowEvent*) override { timer_.start(); }
  void hideEvent(QHideEvent*) override { timer_.stop(); }
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    const QColor accent = AppTheme::current().accents.accent;
    painter.fillRect(rect(), withAlpha(accent, 0.2));
    // The bar is a third of the width and travels from just outside the left edge to just outside
    // the right. At width 300 it is 100 wide: phase 0 puts it at -100, phase 60 at 100 and phase
    // 119 at 296, so the jump back to 0 is hardly seen.
    const int w = width() / 3;
    const int x = int((width() + w) * (phase_ / 120.0)) - w;
    painter.fillRect(QRect(x, 0, w, height()), accent);
  }

 private:
  QTimer timer_;
  int phase_ = 0;
};

// A small pill of an icon and a label (the idle panel's kinds).
class InfoChip final : public QWidget {
 public:
  InfoChip(MaterialGlyph glyph, const QString& label, QWidget* parent = nullptr) : QWidget(parent), glyph_(glyph) {
    setObjectName(QStringLiteral("HomeSearchInfoChip"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(10, 6, 12, 6);
    row->setSpacing(6);
    // The light theme in either mode, because the chips sit on the idle panel.
    const AppTheme& theme = AppTheme::forMode(false);
    row->addWidget(new MaterialGlyphView(glyph, 16, theme.accents.accent));
    auto* text = new ToteText(label);
    text->setTextStyle(styled(theme.textTheme.labelMedium, theme.inks.ink, 13, 600));
    row->addWidget(text);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const AppTheme& theme = AppTheme::forMode(false);
    painter.setPen(QPen(withAlpha(theme.accents.accent, 0.25), 1));
    painter.setBrush(withAlpha(theme.surfaces.card, 0.7));
    // Half a pixel inwards, so that the 1 pixel outline falls on whole pixels and is not cut off
    // at the widget's edge.
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    painter.drawRoundedRect(box, box.height() / 2, box.height() / 2);
  }

 private:
  MaterialGlyph glyph_;
};

// A header whose height follows its width, for the list above the rows.
class FittedHeader final : public QWidget {
 public:
  using QWidget::QWidget;
  QSize sizeHint() const override {
    // Before the first layout the width is 0 and a height for it would mean nothing, so 480 stands
    // in until a resize brings the real one.
    const int w = width() > 0 ? width() : 480;
    return QSize(w, layout() ? layout()->totalHeightForWidth(w) : 0);
  }

 protected:
  void resizeEvent(QResizeEvent* event) override {
    QWidget::resizeEvent(event);
    // Wrapped text makes the height depend on the width alone, so only a new width asks for
    // another layout. Asking on a height change too would answer the layout's own resize with yet
    // another request.
    if (event->oldSize().width() != width()) updateGeometry();
  }
};

QToolButton* glyphButton(MaterialGlyph glyph, const QString& tooltip, const QColor& color) {
  auto* button = new QToolButton;
  button->setIcon(material_glyphs::icon(glyph, color, 24));
  button->setIconSize(QSize(24, 24));
  // The tooltip is shown in the chosen script, while the accessible name keeps the text as it was
  // passed in.
  button->setToolTip(ToteTextTransformer::transform(tooltip));
  button->setAccessibleName(tooltip);
  button->setAutoRaise(true);
  button->setCursor(Qt::PointingHandCursor);
  button->setFixedSize(40, 40);
  return button;
}

}  // namespace

// --- Model ------------------------------------------------------------------------

void HomeSearchResultsModel::setResults(SearchResults results, std::shared_ptr<HomeSearchCorpus> corpus) {
  beginResetModel();
  results_ = std::move(results);
  corpus_ = std::move(corpus);
  rows_.clear();
  for (int k = 0; k < kSearchKindCount; ++k) {
    // A kind without results adds no rows, not even its head. Two entries of one kind and one of
    // another give five rows: head, 0, 1 (last), head, 0 (last).
    const QList<SearchEntry>& list = results_.lists[std::size_t(k)];
    if (list.isEmpty()) continue;
    // Entry -1 marks a head row. The delegate's row height, the painting and entryAt all tell
    // heads from tiles by this sign.
    rows_.append({SearchKind(k), -1, false});
    for (qsizetype i = 0; i < list.size(); ++i) rows_.append({SearchKind(k), i, i == list.size() - 1});
  }
  endResetModel();
}

const SearchEntry* HomeSearchResultsModel::entryAt(int row) const {
  // Null for a head row as well as for a row out of range, so callers can use it as the test for a
  // tile. The pointer leads into results_ and must not be kept past the next setResults.
  if (row < 0 || row >= rows_.size() || rows_.at(row).entry < 0) return nullptr;
  return &results_.of(rows_.at(row).kind).at(rows_.at(row).entry);
}

int HomeSearchResultsModel::rowCount(const QModelIndex& parent) const {
  // The list is flat: a valid parent is a row, and rows have no children.
  return parent.isValid() ? 0 : int(rows_.size());
}

QVariant HomeSearchResultsModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= rows_.size() || role != Qt::DisplayRole) return {};
  // Plain text only, a tile's title or a head's section title. The delegate does not paint from
  // this role; it reads the rows through rowAt and entryAt.
  if (const SearchEntry* entry = entryAt(index.row())) return entry->title;
  return home_search::sectionTitle(rows_.at(index.row()).kind);
}

// --- Tiles ------------------------------------------------------------------------

class HomeSearchScreen::TileDelegate final : public ListRowDelegate {
 public:
  explicit TileDelegate(HomeSearchResultsModel* model) : model_(model) {}

  struct Lines {
    QStringList title, description;
    QString meta;
  };

  // The tile's texts in the chosen script, laid into the text column.
  Lines linesFor(const SearchEntry& entry, int textWidth) const {
    // Both tileHeight and paint take their lines from here, with the same width, so the text drawn
    // is exactly the text measured. The script is changed before the wrapping because the other
    // script's words have other widths.
    Lines lines;
    lines.title = wrapLines(ToteTextTransformer::transform(entry.title), titleFont(), textWidth, 2);
    if (!entry.meta.trimmed().isEmpty())
      lines.meta =
          QFontMetrics(metaFont()).elidedText(ToteTextTransformer::transform(entry.meta), Qt::ElideRight, textWidth);
    if (entry.description)
      lines.description =
          wrapLines(ToteTextTransformer::transform(*entry.description), descriptionFont(), textWidth, 3);
    return lines;
  }

  static QFont titleFont() { return pixelFont(15, 700); }
  static QFont metaFont() { return pixelFont(12, 500); }
  static QFont descriptionFont() { return pixelFont(13, 400); }
  static QFont chipFont() { return pixelFont(11, 700); }

  static int textWidthFor(int rowWidth) {
    // What is left beside the panel insets, the tile's padding, the picture with its gap of 12,
    // and 32 for the chevron. A row of 400 gives 400 - 24 - 20 - 78 - 12 - 32 = 234, which ends 5
    // pixels before the chevron. The floor of 40 keeps wrapLines from getting a width of zero or
    // less in a very narrow row.
    return std::max(40, rowWidth - 2 * kPanelInset - 2 * kTilePadding - kArtWidth - 12 - 32);
  }

  int tileHeight(const SearchEntry& entry, int width) const {
    const Lines lines = linesFor(entry, textWidthFor(width));
    // Adds up the same steps by which paint moves y: chips, 6, title, then 4 before the meta line
    // and 4 before the description when they exist. The badge adds nothing, as it shares the
    // chips' line.
    int h = kChipHeight + 6 + int(lines.title.size()) * QFontMetrics(titleFont()).height();
    if (!lines.meta.isEmpty()) h += 4 + QFontMetrics(metaFont()).height();
    if (!lines.description.isEmpty()) h += 4 + int(lines.description.size()) * QFontMetrics(descriptionFont()).height();
    // The picture sets the least height, so a tile is never lower than 94 + 20 = 114.
    return std::max(kArtHeight, h) + 2 * kTilePadding;
  }

  int rowHeight(const QModelIndex& index, int width) const override {
    const HomeSearchResultsModel::Row& row = model_->rowAt(index.row());
    // A head row is 12 + 56 = 68 high. The lowest tile row is 114 + 8 = 122, or 134 for the last
    // in its section, where the panel's lower edge needs room. The gaps belong to the rows because
    // the panel has to run on behind them.
    if (row.entry < 0) return kSectionGap + kHeadHeight;
    const SearchEntry* entry = model_->entryAt(index.row());
    return tileHeight(*entry, width) + kTileGap + (row.lastInSection ? kPanelInset : 0);
  }

  static QRect mirrored(const QRect& r, const QRect& within, bool rtl) {
    if (!rtl) return r;
    // Flips the box inside the row. QRect's right() is the last pixel inside, so no correction by
    // one is needed: in a row from 0 to 399, a box from 16 to 47 moves to 352 to 383 and again
    // keeps 16 pixels free outside it.
    return QRect(within.left() + within.right() - r.right(), r.top(), r.width(), r.height());
  }

  void paint(QPainter& painter, const QModelIndex& index, const Context& c) const override {
    const AppTheme& theme = AppTheme::current();
    const HomeSearchResultsModel::Row& row = model_->rowAt(index.row());
    const bool rtl = c.rightToLeft;
    painter.save();
    // The panel below is deliberately drawn taller than the row, so without this clip it would
    // paint over the neighbouring rows.
    painter.setClipRect(c.rect);
    painter.setRenderHint(QPainter::Antialiasing);
    // The section's panel, drawn a row at a time: its rounded top in the
    // head row, its rounded bottom in the last tile's.
    QRectF panel = QRectF(c.rect).adjusted(0.5, 0.5, -0.5, -0.5);
    // An edge that must not show in this row is pushed out by twice the corner radius, 48 pixels,
    // which takes the whole curve beyond the clip. A middle tile loses both ends and shows only
    // the straight sides, so the rows join into one panel.
    if (row.entry < 0) {
      panel.setTop(panel.top() + kSectionGap);
      panel.setBottom(panel.bottom() + kPanelRadius * 2);
    } else {
      panel.setTop(panel.top() - kPanelRadius * 2);
      if (!row.lastInSection) panel.setBottom(panel.bottom() + kPanelRadius * 2);
    }
    painter.setPen(QPen(theme.surfaces.panelEdge, 1));
    painter.setBrush(theme.surfaces.panel);
    painter.drawRoundedRect(panel, kPanelRadius, kPanelRadius);
    painter.setLayoutDirection(rtl ? Qt::RightToLeft : Qt::LeftToRight);
    // In a right-to-left painter Qt swaps left and right alignment by itself. AlignAbsolute turns
    // that off, so the side chosen here is the real one and is not flipped twice.
    const Qt::Alignment lead = rtl ? Qt::AlignRight | Qt::AlignAbsolute : Qt::AlignLeft | Qt::AlignAbsolute;
    const QColor accent = inkOf(row.kind);
    if (row.entry < 0) {
      const int top = c.rect.top() + kSectionGap + 14;
      const QRect square = mirrored(QRect(c.rect.left() + 16, top, 32, 32), c.rect, rtl);
      painter.setPen(Qt::NoPen);
      painter.setBrush(withAlpha(accent, 0.12));
      painter.drawRoundedRect(QRectF(square), 10, 10);
      material_glyphs::paint(painter, glyphOf(row.kind), QRectF(square), 20, accent);
      const QString title = home_search::sectionTitle(row.kind) + QStringLiteral(" (") +
                            QString::number(model_->results().of(row.kind).size()) + u')';
      painter.setFont(pixelFont(16, 700));
      painter.setPen(theme.inks.ink);
      QRect box = QRect(c.rect.left() + 16 + 32 + 12, top, c.rect.width() - 16 - 32 - 12 - 16, 32);
      box = mirrored(box, c.rect, rtl);
      painter.drawText(box, lead | Qt::AlignVCenter, ToteTextTransformer::transform(title));
      painter.restore();
      return;
    }
    const SearchEntry& entry = *model_->entryAt(index.row());
    // The card takes its height from tileHeight and not from the row, because the row also holds
    // the gap below it and, in the last tile, the panel's inset.
    const QRect card(c.rect.left() + kPanelInset, c.rect.top(), c.rect.width() - 2 * kPanelInset,
                     tileHeight(entry, c.rect.width()));
    painter.setPen(QPen(theme.components.cardBorder, 1));
    painter.setBrush(theme.surfaces.card);
    painter.drawRoundedRect(QRectF(card).adjusted(0.5, 0.5, -0.5, -0.5), 18, 18);
    const QRect art = mirrored(artRect(card), c.rect, rtl);
    // With a picture key the place is left to the widget from createPicture, which has its own
    // placeholders; without one the fallback is painted here.
    if (pictureKey(index).isEmpty()) ArtworkFallback::paintFallback(painter, QRectF(art), entry.kind);
    painter.setPen(QPen(withAlpha(theme.inks.ink, 0.12), 1));
    painter.setBrush(Qt::NoBrush);
    painter.drawRoundedRect(QRectF(art).adjusted(0.5, 0.5, -0.5, -0.5), 14, 14);

    const int textWidth = textWidthFor(c.rect.width());
    const int left = card.left() + kTilePadding + kArtWidth + 12;
    int y = card.top() + kTilePadding;
    // The chips: the kind's label, then the badge.
    painter.setFont(chipFont());
    const QFontMetrics chipMetrics(chipFont());
    int x = left;
    // Works in left-to-right coordinates and mirrors only the finished box, so x grows in both
    // directions of reading. A label 60 wide makes a chip of 76, and the next one starts 82
    // further on.
    auto chip = [&](const QString& label, const QColor& ink, const QColor& fill) {
      const QString shown = ToteTextTransformer::transform(label);
      const int w = chipMetrics.horizontalAdvance(shown) + 16;
      const QRect box = mirrored(QRect(x, y, w, kChipHeight), c.rect, rtl);
      painter.setPen(Qt::NoPen);
      painter.setBrush(fill);
      painter.drawRoundedRect(QRectF(box), kChipHeight / 2.0, kChipHeight / 2.0);
      painter.setPen(ink);
      painter.drawText(box, Qt::AlignCenter, shown);
      x += w + 6;
    };
    chip(home_search::kindLabel(entry.kind), accent, withAlpha(accent, 0.12));
    if (entry.badge) chip(*entry.badge, theme.inks.secondary, withAlpha(theme.inks.secondary, 0.14));
    y += kChipHeight + 6;
    const Lines lines = linesFor(entry, textWidth);
    // Moves y on by the font's height for each line, the same measure tileHeight counts with. An
    // empty list leaves y where it was.
    auto drawLines = [&](const QStringList& texts, const QFont& font, const QColor& ink) {
      painter.setFont(font);
      painter.setPen(ink);
      const int lh = QFontMetrics(font).height();
      for (const QString& line : texts) {
        painter.drawText(mirrored(QRect(left, y, textWidth, lh), c.rect, rtl), lead | Qt::AlignVCenter, line);
        y += lh;
      }
    };
    drawLines(lines.title, titleFont(), theme.inks.ink);
    if (!lines.meta.isEmpty()) {
      y += 4;
      drawLines({lines.meta}, metaFont(), theme.inks.secondary);
    }
    if (!lines.description.isEmpty()) {
      y += 4;
      drawLines(lines.description, descriptionFont(), theme.inks.muted);
    }
    // Mirroring moves only the chevron's box; the direction passed to the paint call is what tells
    // the glyph itself which way the row reads.
    const QRectF chevron(mirrored(QRect(card.right() - 12 - 24, card.center().y() - 12, 24, 24), c.rect, rtl));
    material_glyphs::paint(painter, MaterialGlyph::ChevronForward, chevron, 24, accent,
                           rtl ? Qt::RightToLeft : Qt::LeftToRight);
    painter.restore();
  }

  static QRect artRect(const QRect& card) {
    return QRect(card.left() + kTilePadding, card.top() + kTilePadding, kArtWidth, kArtHeight);
  }

  // A picture widget only for web and asset addresses; every other address
  // draws the fallback.
  QString pictureKey(const QModelIndex& index) const override {
    const SearchEntry* entry = model_->entryAt(index.row());
    // An empty key stands for "no picture widget" and is the answer for head rows, entries without
    // an address and addresses of another form.
    if (!entry || !entry->imageUrl) return {};
    const QString url = entry->imageUrl->trimmed();
    if (!url.startsWith(QLatin1String("http://")) && !url.startsWith(QLatin1String("https://")) &&
        !url.startsWith(QLatin1String("assets/")))
      return {};
    // Kind and source are part of the key, so two entries that share one address still have
    // different keys. Kind number 0, source 4 and "assets/a.png" give "0|4|assets/a.png".
    return QString::number(int(entry->kind)) + u'|' + QString::number(entry->source) + u'|' + url;
  }

  QWidget* createPicture(const QModelIndex& index, QWidget* parent) const override {
    // Must be called only for a row whose pictureKey is not empty: the entry and its address are
    // used here without another test.
    const SearchEntry* entry = model_->entryAt(index.row());
    // Copied out of the entry because the placeholder functions keep it and may run after
    // setResults has replaced the entries.
    const SearchKind kind = entry->kind;
    ResilientNetworkImage::Inputs inputs;
    inputs.urls = QStringList{entry->imageUrl->trimmed()};
    inputs.fit = ResilientNetworkImage::Fit::Cover;
    inputs.cornerRadius = 14;
    inputs.errorPlaceholder = [kind] { return new ArtworkFallback(kind); };
    inputs.loadingPlaceholder = [kind] { return new ArtworkFallback(kind); };
    auto* image = new ResilientNetworkImage(inputs, parent);
    image->setObjectName(QStringLiteral("HomeSearchArtwork"));
    return image;
  }

  QRect pictureRect(const QModelIndex& index, const Context& c) const override {
    const SearchEntry* entry = model_->entryAt(index.row());
    if (!entry) return {};
    // The same card as in paint, so the widget lies exactly over the place and the outline painted
    // for it. A change to the card there has to be made here too.
    const QRect card(c.rect.left() + kPanelInset, c.rect.top(), c.rect.width() - 2 * kPanelInset,
                     tileHeight(*entry, c.rect.width()));
    return mirrored(artRect(card), c.rect, c.rightToLeft);
  }

  int hitRegion(const QModelIndex& index, const Context&, const QPoint&) const override {
    // A tile is one single region over its whole row, and a head answers 0. The screen's rowTapped
    // handler opens a row only for region 1.
    return model_->entryAt(index.row()) ? 1 : 0;
  }
  int keyRegion(const QModelIndex& index) const override { return model_->entryAt(index.row()) ? 1 : 0; }
  // Equals the corner radius with which paint draws the card.
  int rowRadius() const override { return 18; }

 private:
  // Not owned: the screen is the model's parent and also holds this delegate.
  HomeSearchResultsModel* model_;
};

// --- Screen -----------------------------------------------------------------------

HomeSearchScreen::HomeSearchScreen(HomeSearchInputs inputs, QWidget* parent)
    : QWidget(parent),
      state_(new HomeSearchScreenState(std::move(inputs), nullptr, nullptr, nullptr, this)),
      model_(new HomeSearchResultsModel(this)),
      delegate_(std::make_unique<TileDelegate>(model_)) {
  setObjectName(QStringLiteral("HomeSearchScreen"));
  // The script is read once, while the page is built. Without a settings controller the page stays
  // left to right.
  const bool tote = SettingsController::existing() && SettingsController::existing()->useToteScript();
  setLayoutDirection(tote ? Qt::RightToLeft : Qt::LeftToRight);
  const AppTheme& theme = AppTheme::current();
  // The panels are light in both modes: their ink is the light theme's.
  const AppTheme& onPanel = AppTheme::forMode(false);

  // The bar: back, the field with its search mark, the clear button.
  auto* barContent = new QWidget;
  auto* barRow = new QHBoxLayout(barContent);
  barRow->setContentsMargins(0, 0, 0, 0);
  barRow->setSpacing(6);
  back_ = glyphButton(MaterialGlyph::ArrowBack, QStringLiteral("Артқа"), onPanel.inks.ink);
  back_->setObjectName(QStringLiteral("HomeSearchBack"));
  connect(back_, &QToolButton::clicked, this, [this] { AppNavigator::back(this); });
  barRow->addWidget(back_);
  field_ = new QLineEdit;
  field_->setObjectName(QStringLiteral("HomeSearchField"));
  field_->setPlaceholderText(
      ToteTextTransformer::transform(QStringLiteral("Кітап, мақала, ағымдағы істер, видео, аудио іздеу")));
  field_->addAction(material_glyphs::icon(MaterialGlyph::Search, onPanel.inks.secondary, 20),
                    QLineEdit::LeadingPosition);
  field_->setFrame(false);
  // The direction also decides the side of the search mark, since LeadingPosition means left or
  // right according to it.
  field_->setLayoutDirection(layoutDirection());
  field_->setStyleSheet(
      QStringLiteral("QLineEdit { background: transparent; border: none; color: %1; font-size: 15px; }")
          .arg(onPanel.inks.ink.name()));
  field_->setMinimumHeight(40);
  barRow->addWidget(field_, 1);
  clear_ = glyphButton(MaterialGlyph::Close, QStringLiteral("Тазалау"), onPanel.inks.secondary);
  clear_->setObjectName(QStringLiteral("HomeSearchClear"));
  clear_->setVisible(false);
  connect(clear_, &QToolButton::clicked, this, [this] {
    // Clearing emits textChanged, so the state learns of the empty query by the same path as
    // typing. The focus then goes back to the field, because the click is on a button that
    // showState hides for an empty query.
    field_->clear();
    field_->setFocus(Qt::OtherFocusReason);
  });
  barRow->addWidget(clear_);
  AppPanel::Style barStyle;
  barStyle.padding = QMargins(8, 6, 12, 6);
  barStyle.cornerRadius = 22;
  auto* bar = new AppPanel(barContent, barStyle);
  bar->setObjectName(QStringLiteral("HomeSearchBar"));
  connect(field_, &QLineEdit::textChanged, state_, &HomeSearchScreenState::handleQueryChanged);
  // Enter is the keyboard's search action: the results are already shown,
  // so it only keeps the field as it is.
  connect(field_, &QLineEdit::returnPressed, this, [this] { field_->selectAll(); });

  loadingLine_ = new LoadingLine;
  loadingLine_->setObjectName(QStringLiteral("HomeSearchLoading"));
  loadingLine_->setVisible(false);
  // A slot of fixed height around the line: it keeps its 2 pixels while the line is hidden, so the
  // list does not jump when loading starts or ends.
  auto* lineSlot = new QWidget;
  lineSlot->setFixedHeight(2);
  auto* lineRow = new QVBoxLayout(lineSlot);
  lineRow->setContentsMargins(24, 0, 24, 0);
  lineRow->addWidget(loadingLine_);

  // The panels above the rows.
  header_ = new FittedHeader;
  // Holds three panels, of which showState shows one or two: idle for an empty query, summary for
  // any other, and the empty panel under the summary when nothing was found.
  auto* headerColumn = new QVBoxLayout(header_);
  headerColumn->setContentsMargins(10, 4, 10, 0);
  headerColumn->setSpacing(12);

  auto* idleContent = new QWidget;
  auto* idleColumn = new QVBoxLayout(idleContent);
  idleColumn->setContentsMargins(0, 0, 0, 0);
  idleColumn->setSpacing(10);
  auto* idleTitle = new ToteText(QStringLiteral("Басты беттегі ортақ іздеу"));
  idleTitle->setObjectName(QStringLiteral("HomeSearchIdleTitle"));
  idleTitle->setTextStyle(styled(theme.textTheme.titleMedium, onPanel.inks.ink, 18, 700));
  idleColumn->addWidget(idleTitle);
  auto* idleText = new ToteText(
      QStringLiteral("Бір сұраумен кітап, мақала, ағымдағы істер, видео және аудио контентті таба аласыз."));
  idleText->setTextStyle(styled(theme.textTheme.bodyMedium, onPanel.inks.secondary, 14, 400));
  idleText->setSoftWrap(true);
  idleColumn->addWidget(idleText);
  auto* chips = new WrapRow(8);
  chips->addWidget(new InfoChip(MaterialGlyph::MenuBook, QStringLiteral("Кітаптар")));
  chips->addWidget(new InfoChip(MaterialGlyph::Article, QStringLiteral("Мақалалар")));
  chips->addWidget(new InfoChip(MaterialGlyph::Public, QStringLiteral("Ағымдағы істер")));
  chips->addWidget(new InfoChip(MaterialGlyph::OndemandVideo, QStringLiteral("Видео")));
  chips->addWidget(new InfoChip(MaterialGlyph::Headphones, QStringLiteral("Аудио")));
  idleColumn->addWidget(chips);
  warningBox_ = new QWidget;
  warningBox_->setObjectName(QStringLiteral("HomeSearchWarning"));
  warningBox_->setAttribute(Qt::WA_StyledBackground);
  // The rule is addressed to the object name set above, so the two have to be changed together.
  warningBox_->setStyleSheet(style_sheets::roundedBox(QStringLiteral("#HomeSearchWarning"),
                                                      QColor::fromRgba(home_colors::kSearchWarningFill),
                                                      QColor::fromRgba(home_colors::kSearchWarningEdge), 14));
  auto* warningRow = new QHBoxLayout(warningBox_);
  warningRow->setContentsMargins(12, 10, 12, 10);
  warningRow->addWidget(
      new MaterialGlyphView(MaterialGlyph::ErrorOutline, 20, QColor::fromRgba(home_colors::kSearchWarningInk)), 0,
      Qt::AlignTop);
  warning_ = new ToteText;
  warning_->setObjectName(QStringLiteral("HomeSearchWarningText"));
  warning_->setTextStyle(styled(theme.textTheme.bodyMedium, QColor::fromRgba(home_colors::kSearchWarningInk), 13, 500));
  warning_->setSoftWrap(true);
  warningRow->addWidget(warning_, 1);
  warningBox_->setVisible(false);
  idleColumn->addWidget(warningBox_);
  idle_ = new AppPanel(idleContent);
  idle_->setObjectName(QStringLiteral("HomeSearchIdle"));
  headerColumn->addWidget(idle_);

  auto* summaryContent = new QWidget;
  auto* summaryColumn = new QVBoxLayout(summaryContent);
  summaryColumn->setContentsMargins(0, 0, 0, 0);
  summaryColumn->setSpacing(10);
  summaryHeading_ = new ToteText;
  summaryHeading_->setObjectName(QStringLiteral("HomeSearchSummaryHeading"));
  summaryHeading_->setTextStyle(styled(theme.textTheme.titleMedium, onPanel.inks.ink, 17, 700));
  summaryColumn->addWidget(summaryHeading_);
  auto* metrics = new WrapRow(8);
  // One chip per kind, in the order of the kind's number. showState writes metrics_[k] by that
  // same number, so the order here must not change alone.
  for (int k = 0; k < kSearchKindCount; ++k) {
    auto* chip = new ToteText;
    chip->setObjectName(QStringLiteral("HomeSearchMetric"));
    chip->setTextStyle(styled(theme.textTheme.labelMedium, onPanel.inks.ink, 13, 600));
    chip->setAttribute(Qt::WA_StyledBackground);
    chip->setContentsMargins(12, 5, 12, 5);
    // All the chips share one object name, but each has a sheet of its own, so each can carry its
    // kind's accent.
    chip->setStyleSheet(
        style_sheets::roundedFill(QStringLiteral("#HomeSearchMetric"), withAlpha(accentOf(SearchKind(k)), 0.16), 12));
    metrics->addWidget(chip);
    metrics_ << chip;
  }
  summaryColumn->addWidget(metrics);
  AppPanel::Style summaryStyle;
  summaryStyle.gradient = AppColors::glassGradient();
  summary_ = new AppPanel(summaryContent, summaryStyle);
  summary_->setObjectName(QStringLiteral("HomeSearchSummary"));
  headerColumn->addWidget(summary_);

  auto* emptyContent = new QWidget;
  auto* emptyColumn = new QVBoxLayout(emptyContent);
  emptyColumn->setContentsMargins(0, 8, 0, 8);
  emptyColumn->setSpacing(8);
  emptyColumn->addWidget(new MaterialGlyphView(MaterialGlyph::Search, 40, onPanel.inks.muted), 0, Qt::AlignHCenter);
  auto* emptyTitle = new ToteText(QStringLiteral("Ештеңе табылмады"));
  emptyTitle->setObjectName(QStringLiteral("HomeSearchEmptyTitle"));
  emptyTitle->setTextStyle(styled(theme.textTheme.titleMedium, onPanel.inks.ink, 17, 700));
  emptyTitle->setTextAlignment(Qt::AlignCenter);
  emptyColumn->addWidget(emptyTitle);
  emptyText_ = new ToteText;
  emptyText_->setObjectName(QStringLiteral("HomeSearchEmptyText"));
  emptyText_->setTextStyle(styled(theme.textTheme.bodyMedium, onPanel.inks.secondary, 14, 400));
  emptyText_->setTextAlignment(Qt::AlignCenter);
  emptyText_->setSoftWrap(true);
  emptyColumn->addWidget(emptyText_);
  empty_ = new AppPanel(emptyContent);
  empty_->setObjectName(QStringLiteral("HomeSearchEmpty"));
  headerColumn->addWidget(empty_);

  list_ = new ModelListView;
  list_->setObjectName(QStringLiteral("HomeSearchList"));
  ModelListView::Spacing spacing;
  spacing.side = 16;
  // Rows have to touch, or the section's panel would show breaks between its pieces. The visible
  // gaps come from rowHeight instead, and the space below the header from the first head row.
  spacing.between = 0;
  spacing.top = 8;
  spacing.belowHeader = 0;
  spacing.bottom = 24;
  list_->setSpacing(spacing);
  // The list gets a plain pointer while the screen keeps the ownership, which is why the
  // destructor takes the model away from the list first.
  list_->setDelegate(delegate_.get());
  list_->setModel(model_);
  list_->setHeader(header_);
  list_->setIndicatorStroke(2.5);
  list_->setLayoutDirection(layoutDirection());
  // The viewport, frame and style sheet leave the ground unpainted so that the backdrop around the
  // page shows between the panels.
  list_->viewport()->setAutoFillBackground(false);
  list_->setFrameShape(QFrame::NoFrame);
  list_->setStyleSheet(style_sheets::clearItemView());
  connect(list_, &ModelListView::rowTapped, this, [this](int row, int region) {
    if (region == 1) openRow(row);
  });
  // The pull only starts the loading. Its indicator is ended by showState, once the state reports
  // that it is no longer loading.
  connect(list_, &ModelListView::refreshPulled, this,
          [this] { state_->run(state_->refreshSearchCorpus(), QStringLiteral("search corpus: pulled")); });

  auto* page = new QWidget;
  auto* column = new QVBoxLayout(page);
  column->setContentsMargins(0, 12, 0, 0);
  column->setSpacing(6);
  auto* barSlot = new QHBoxLayout;
  barSlot->setContentsMargins(16, 0, 16, 0);
  barSlot->addWidget(bar);
  column->addLayout(barSlot);
  column->addWidget(lineSlot);
  column->addWidget(list_, 1);
  auto* backdrop = new AppBackdrop(page);
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  outer->addWidget(backdrop);

  auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
  // Lets Escape work while the focus is in the field or the list, but not when it is in a widget
  // outside this page.
  escape->setContext(Qt::WidgetWithChildrenShortcut);
  connect(escape, &QShortcut::activated, this, [this] { AppNavigator::back(this); });

  connect(state_, &HomeSearchScreenState::changed, this, &HomeSearchScreen::showState);
  connect(state_, &ScreenState::noticePosted, this, [this](const ScreenNotice& notice) { showNotice(this, notice); });
  // The signals are connected first, so no change made by start is missed. This first call sets
  // the panels for the state as it stands, since they are built without regard to it.
  showState();
  state_->start();
}

HomeSearchScreen::~HomeSearchScreen() {
  // The order matters. The state is disposed while the widgets it reports to still exist. The
  // list, a child, outlives this body and is deleted by QWidget's destructor after delegate_ is
  // gone; without a model it has no rows left to measure or paint through it.
  state_->dispose();
  list_->setModel(nullptr);
}

QWidget* HomeSearchScreen::idlePanel() const {
  return idle_;
}
QWidget* HomeSearchScreen::summaryPanel() const {
  return summary_;
}
QWidget* HomeSearchScreen::emptyPanel() const {
  return empty_;
}

void HomeSearchScreen::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // Only the first show takes the focus. Coming back from an opened result leaves it where it was
  // and does not jump to the field.
  if (focusAsked_) return;
  focusAsked_ = true;
  // After the first frame, and only while the page is still shown.
  QTimer::singleShot(0, this, [this] {
    if (isVisible()) field_->setFocus(Qt::OtherFocusReason);
  });
}

void HomeSearchScreen::showState() {
  HomeSearchScreenState& s = *state_;
  const SearchResults& results = s.results();
  // Taken from the query the results belong to and not from the field's text, so the panels,
  // counts and rows always describe the same search.
  const bool blank = results.query.isEmpty();
  clear_->setVisible(!blank);
  loadingLine_->setVisible(s.isLoading());
  if (!s.isLoading()) list_->setRefreshing(false);
  idle_->setVisible(blank);
  const std::optional<QString> warning = s.corpusWarning();
  // The box sits inside the idle panel, so a warning is seen only before a search. Its text is set
  // either way, and is emptied when there is none.
  warningBox_->setVisible(blank && warning.has_value());
  warning_->setText(warning.value_or(QString()));
  summary_->setVisible(!blank);
  const int total = results.total();
  // Shown together with the summary, whose heading then says that nothing was found and whose
  // counts are all 0.
  empty_->setVisible(!blank && total == 0);
  if (!blank) {
    summaryHeading_->setText(total > 0 ? QString::number(total) + QStringLiteral(" нәтиже табылды")
                                       : QStringLiteral("Нәтиже табылмады"));
    // Indexed by the kind's number, so the words must stay in the order of SearchKind, and a new
    // kind needs a word here because the loop runs to kSearchKindCount. The trailing space
    // separates word and count, as in "Кітап 3".
    static const char* const names[] = {"Кітап ", "Мақала ", "Істер ", "Видео ", "Аудио "};
    for (int k = 0; k < kSearchKindCount; ++k)
      metrics_[k]->setText(QString::fromUtf8(names[k]) + QString::number(results.lists[std::size_t(k)].size()));
    emptyText_->setText(u'"' + results.query + u'"' +
                        QStringLiteral(" бойынша кітап, мақала, ағымдағы істер немесе media контент табылмады."));
  }
  // Showing or hiding a panel changes the header's height at an unchanged width, which
  // FittedHeader's own resize check does not notice.
  header_->updateGeometry();
  // The changed signal also comes for things like loading, so the model is reset only when query,
  // corpus or total differ. An unconditional reset would rebuild all the rows each time for the
  // same content.
  if (model_->results().query != results.query || model_->corpus() != s.searchCorpus() ||
      model_->results().total() != total)
    model_->setResults(results, s.searchCorpus());
}

void HomeSearchScreen::openRow(int row) {
  const SearchEntry* entry = model_->entryAt(row);
  // A copy of the shared pointer, so the corpus lives until this method ends even if a callback
  // below leads to new results. The entry's source is a position in it: both article kinds index
  // articles(), both course kinds courses().
  const std::shared_ptr<HomeSearchCorpus> corpus = model_->corpus();
  if (!entry || !corpus) return;
  const HomeSearchInputs& inputs = state_->inputs();
  switch (entry->kind) {
    case SearchKind::Book: {
      const BookModel& book = corpus->books().at(entry->source);
      // A callback given to the screen takes precedence, and the page is then not opened through
      // the routes. Articles follow the same rule; courses have no such callback here.
      if (inputs.onOpenBook) {
        inputs.onOpenBook(book);
        return;
      }
      // The route gets its own copy of the book, so the opened page does not depend on how long
      // the corpus lives.
      spawn(Routes::current().openBook(this, std::make_shared<BookModel>(book)), QStringLiteral("search book"));
      return;
    }
    case SearchKind::CurrentAffairs:
    case SearchKind::Article: {
      const ArticleModel& article = corpus->articles().at(entry->source);
      if (inputs.onOpenArticle) {
        inputs.onOpenArticle(article);
        return;
      }
      spawn(Routes::current().openArticle(this, ArticleRoute{article.id, article.title, article}),
            QStringLiteral("search article"));
      return;
    }
    case SearchKind::VideoCourse:
    case SearchKind::AudioCourse: openCourse(corpus->courses().at(entry->source)); return;
  }
}

void HomeSearchScreen::openCourse(const Course& course) {
  const HomeSearchScreenState::CourseOpening opening = HomeSearchScreenState::courseOpening(course);
  // Tracked before either page opens and with the same decision, so what is recorded matches the
  // page chosen below.
  state_->trackCourseOpen(course, opening);
  // Audio courses, and courses with nothing to play, go to the course page. Any other goes
  // straight to the lesson page, where the playlist is then certain to hold at least one item for
  // position 0.
  if (opening.audio || opening.playlist.isEmpty()) {
    spawn(Routes::current().openCourse(this, CourseRoute{course.courseId, course}), QStringLiteral("search course"));
    return;
  }
  LessonRoute lesson;
  lesson.courseId = course.courseId;
  lesson.courseTitle = course.title;
  for (const CourseContent& content : opening.playlist) lesson.playlist << content.toJson();
  lesson.position = 0;
  // Turns an address of nothing but blanks into no address, so that it does not win over a usable
  // one.
  const auto present = [](const std::optional<QString>& url) {
    return url && !url->trimmed().isEmpty() ? url : std::nullopt;
  };
  // The thumbnail comes first, then the cover, then none. A thumbnail of "  " with the cover
  // "c.png" gives "c.png". The test trims, but the address is passed on as it was stored.
  lesson.thumbnailUrl = present(course.thumbnailUrl) ? course.thumbnailUrl : present(course.coverUrl);
  lesson.course = course;
  spawn(Routes::current().openLesson(this, std::move(lesson)), QStringLiteral("search lesson"));
}

}  // namespace maralen
