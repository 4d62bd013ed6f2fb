/*
 * Builds the home feed as a column of sections that are made lazily over several turns of the
 * event loop, so that a long feed does not hold the UI thread. sync() matches the slots to the
 * state's section keys and notes, for each built section, a signature of what it should show.
 * buildVisible() then asks nextToBuild() for a missing or stale section, fillSlot() makes it, and
 * a posted event carries on with the rest. A built section is not patched when data, script, theme
 * or text scale change: its signature differs, and it is made anew.
 */
#include "widgets/home_discovery_view.h"

#include "controllers/home/home_discovery_view_state.h"
#include "controllers/settings_controller.h"
#include "services/home_discovery_selection.h"
#include "theme/app_theme.h"
#include "theme/button_kind.h"
#include "theme/discovery_colors.h"
#include "theme/list_tokens.h"
#include "utils/async.h"
#include "widgets/discovery_glass.h"
#include "widgets/discovery_script_toggle.h"
#include "widgets/material_glyph.h"
#include "widgets/pull_to_refresh_area.h"
#include "widgets/routes.h"
#include "widgets/shelf/book_thumbnail.h"
#include "widgets/tote_text.h"
#include "widgets/tote_text_transformer.h"
#include "widgets/views_set_aside.h"

#include <QAction>
#include <QApplication>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScopedValueRollback>
#include <QScrollArea>
#include <QScrollBar>
#include <QTextOption>
#include <QTimer>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include <algorithm>
#include <cmath>
#include <functional>

namespace maralen {

// Drawn as it stands by the wordmark's own paint code and never passed through the script
// transformer, so it reads the same in both scripts.
const QString DiscoveryWordmark::kText = QStringLiteral("maralen");
const QString DiscoveryWordmark::kFontFamily = QStringLiteral("NotoSerif");

// These texts are kept in Cyrillic. The header passes them through ToteText or ToteTextTransformer
// where they are shown, so they must not be put on a widget raw, or they would ignore the script
// setting.
const QString HomeDiscoveryView::kSearchText = QStringLiteral("Кітап, автор, мақала іздеу");
const QString HomeDiscoveryView::kSoundOffTip = QStringLiteral("Ауысу дыбысын өшіру");
const QString HomeDiscoveryView::kSoundOnTip = QStringLiteral("Ауысу дыбысын қосу");
const QString HomeDiscoveryView::kMenuTip = QStringLiteral("Қосымша");
const QString HomeDiscoveryView::kSaveItem = QStringLiteral("Бетті сақтау");

// The order matters: buildTabs() pairs each label with the entry of the same index in its array of
// three actions, so a label added here needs an action added there.
const QStringList& HomeDiscoveryView::tabLabels() {
  static const QStringList labels{QStringLiteral("Басты"), QStringLiteral("Каталог"),
                                  QStringLiteral("Менің кітаптарым")};
  return labels;
}

namespace {

using State = HomeDiscoveryViewState;

// Shared by the book badge, the glass circles and the buttons inside them, so that the round items
// of the header row have one height.
constexpr int kBadgeSide = 44;

using TapBox = DiscoveryTapBox;

// A round badge with a book on it.
class BookBadge final : public QWidget {
 public:
  // The mode is fixed at construction. A change of theme changes the header's signature, and the
  // header is made again with a new badge, so no setter is needed.
  BookBadge(bool dark, QWidget* parent) : QWidget(parent), dark_(dark) {
    setFixedSize(kBadgeSide, kBadgeSide);
    setAttribute(Qt::WA_TransparentForMouseEvents);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    const AppTheme& theme = AppTheme::forMode(dark_);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(theme.accents.accent);
    // The circle is drawn one pixel inside the widget, so that its antialiased edge is not cut off
    // at the border.
    painter.drawEllipse(QRectF(rect()).adjusted(1, 1, -1, -1));
    material_glyphs::paint(painter, MaterialGlyph::MenuBook, QRectF(rect()), 22, theme.inks.onAccent);
  }

 private:
  bool dark_;
};

// The glass circle round a header button.
QWidget* glassCircle(QWidget* button, QWidget* parent) {
  // The radius is half the side, 44 / 2 = 22, which turns the glass rectangle into a circle. The
  // fixed size below has to stay square for that to hold.
  auto* glass = new DiscoveryGlass(nullptr, QMargins(), kBadgeSide / 2.0, true, std::nullopt, parent);
  glass->setShadowVisible(false);
  glass->setChild(button);
  glass->setFixedSize(kBadgeSide, kBadgeSide);
  return glass;
}

// Works on its own copy of the style, so the theme's shared text styles are not changed. Without a
// weight the style keeps the one it came with.
TextStyle styled(TextStyle style, const QColor& color, std::optional<int> weight = std::nullopt) {
  style.color = color.rgba();
  if (weight) style.fontWeight = *weight;
  return style;
}

// The feed's list: it hands the pull gesture what reaches its viewport (a
// drag that no card took, the wheel), so the gesture needs no watch over
// the whole application.
class FeedScrollArea final : public QScrollArea {
 public:
  // Not owned. It stays null until the view has made the gesture, and viewport events are then
  // handled as in a plain scroll area.
  PullToRefreshGesture* gesture = nullptr;

 protected:
  // Returning true ends the event here, so the scroll area does not also scroll by a drag or wheel
  // step that the gesture has taken. What the gesture declines goes on to the base class.
  bool viewportEvent(QEvent* event) override {
    if (gesture) {
      switch (event->type()) {
        case QEvent::MouseButtonPress: {
          auto* mouse = static_cast<QMouseEvent*>(event);
          // The press is only noted by the gesture and still goes on to the scroll area: at this
          // point nobody knows yet whether it will become a pull.
          if (mouse->button() == Qt::LeftButton) gesture->press(mouse->globalPosition().toPoint());
          break;
        }
        case QEvent::MouseMove: {
          auto* mouse = static_cast<QMouseEvent*>(event);
          // The move counts only while the left button is held, so plain hovering cannot start or
          // continue a pull.
          if ((mouse->buttons() & Qt::LeftButton) && gesture->move(mouse->globalPosition().toPoint())) return true;
          break;
        }
        case QEvent::MouseButtonRelease:
          if (gesture->release()) return true;
          break;
        case QEvent::Wheel:
          if (gesture->wheel(static_cast<QWheelEvent*>(event))) return true;
          break;
        // The indicator is placed by hand and not by a layout, so it has to follow each change of
        // the viewport's size.
        case QEvent::Resize: gesture->placeIndicator(); break;
        default: break;
      }
    }
    return QScrollArea::viewportEvent(event);
  }
};

// One section's place in the feed: its content at most 1280 wide at the
// top centre, inside the side margins and the gap above it; before the
// content is made, an empty place about its size.
class FeedSlot final : public QWidget {
 public:
  explicit FeedSlot(QWidget* parent) : QWidget(parent) {
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
  }

  QWidget* content() const { return content_; }
  // Swaps what the slot shows and does not delete the earlier content: fillSlot() does that. With
  // null the slot falls back to its placeholder height until the next content comes.
  void setContent(QWidget* content) {
    content_ = content;
    // Styled and at its place before it shows: shown first, it would lay
    // out all it holds at the size it was made with, and again at its own.
    if (content_) {
      content_->setParent(this);
      content_->ensurePolished();
    }
    relayout();
    if (content_) content_->show();
  }
  // The gap above is part of the slot's own height rather than layout spacing, so it counts in
  // heightForWidth() as well. An unchanged value returns early and spares the column a new layout
  // pass.
  void setTop(int top) {
    if (top == top_) return;
    top_ = top;
    relayout();
  }
  void setPlaceholderHeight(int height) {
    placeholder_ = height;
    relayout();
  }

  // As wide as it stands: the scroll area asks the column's hint on every
  // change of its layout, and a narrower one would have every section
  // measured again, and all its texts wrapped, at a width it is never given.
  QSize sizeHint() const override {
    const int wide = std::max(width(), HomeDiscoveryView::kSideMargin * 2);
    return QSize(wide, heightForWidth(wide));
  }
  // The least height is the full height at the present width, so the column cannot squeeze a
  // section and grows past the viewport instead, which is what makes the feed scroll. The least
  // width of 0 lets the feed become as narrow as its window.
  QSize minimumSizeHint() const override { return QSize(0, heightForWidth(width())); }
  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override {
    if (!content_) return top_ + placeholder_;
    const int inner = contentWidth(width);
    const int height = content_->hasHeightForWidth() ? content_->heightForWidth(inner) : content_->sizeHint().height();
    // The minimum height covers content with a fixed height and no layout. The footer is such a
    // widget: its size hint has a height of -1, and only its fixed height gives it room.
    return top_ + std::max(height, content_->minimumHeight());
  }

 protected:
  void resizeEvent(QResizeEvent* event) override {
    QWidget::resizeEvent(event);
    place();
  }
  bool event(QEvent* event) override {
    // The content's own layout changed its size.
    if (event->type() == QEvent::LayoutRequest) relayout();
    return QWidget::event(event);
  }

 private:
  static int contentWidth(int width) {
    // The smaller of the width inside both side margins and the section limit, and never negative.
    // A feed 1500 px wide gets 1280 if the margins leave that much, a narrow one gets its width
    // less the two margins.
    return std::max(0, std::min(width - 2 * HomeDiscoveryView::kSideMargin, HomeDiscoveryView::kMaxSectionWidth));
  }
  void relayout() {
    // An empty place may not be squeezed, or every section would seem near.
    setMinimumHeight(content_ ? 0 : top_ + placeholder_);
    // Tells the column that the height may have changed. The column's layout runs later, so
    // place() is called at once as well to fit the content to the slot as it now stands.
    updateGeometry();
    place();
  }
  void place() {
    if (!content_) return;
    const int inner = contentWidth(width());
    // Centred by halving what is left over: in a slot 1500 px wide with an inner width of 1280 the
    // content starts at x = 110. The height is the slot's full height less the gap, as
    // heightForWidth() includes top_.
    content_->setGeometry((width() - inner) / 2, top_, inner, std::max(0, heightForWidth(width()) - top_));
  }

  QWidget* content_ = nullptr;
  int top_ = 0;
  int placeholder_ = 0;
};

}  // namespace

// --- The wordmark ---------------------------------------------------------------------

DiscoveryWordmark::DiscoveryWordmark(QWidget* parent) : QWidget(parent) {
  // The layout direction is fixed to left to right for the widget itself. The side it leans to is
  // read from the parent when it paints.
  setObjectName(QStringLiteral("DiscoveryWordmark"));
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  setLayoutDirection(Qt::LeftToRight);
  setAttribute(Qt::WA_TransparentForMouseEvents);
}

// Used for both measuring and painting. The two must agree, or the size hint would not match the
// drawn text and the word could be cut short.
QFont DiscoveryWordmark::wordmarkFont() {
  QFont font;
  // The face travels with the assets under its own family name.
  font.setFamilies({kFontFamily, QStringLiteral("Noto Serif")});
  font.setPixelSize(25);
  font.setWeight(QFont::DemiBold);
  return font;
}

QSize DiscoveryWordmark::sizeHint() const {
  const QFontMetricsF metrics(wordmarkFont());
  // Rounded up and given two spare pixels, so that fractional glyph widths do not make
  // elidedText() shorten the word at its own preferred size.
  return QSize(int(std::ceil(metrics.horizontalAdvance(kText))) + 2, int(std::ceil(metrics.height())));
}

QSize DiscoveryWordmark::minimumSizeHint() const {
  // A width of 0 lets the header row squeeze the word before its buttons. paintEvent() then shows
  // it with an ellipsis.
  return QSize(0, sizeHint().height());
}

void DiscoveryWordmark::setColor(const QColor& color) {
  color_ = color;
  update();
}

void DiscoveryWordmark::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::TextAntialiasing);
  const QFont font = wordmarkFont();
  painter.setFont(font);
  painter.setPen(color_);
  const QString shown = QFontMetricsF(font).elidedText(kText, Qt::ElideRight, width());
  // Always left to right, from the leading edge of the row.
  const Qt::Alignment along = parentWidget() && parentWidget()->layoutDirection() == Qt::RightToLeft
                                  ? Qt::AlignRight | Qt::AlignAbsolute
                                  : Qt::AlignLeft | Qt::AlignAbsolute;
  // AlignAbsolute in the choice above keeps Qt from mirroring the side once more. In a
  // right-to-left row the word stands at the right, yet its letters still run left to right.
  QTextOption option(along | Qt::AlignVCenter);
  option.setTextDirection(Qt::LeftToRight);
  option.setWrapMode(QTextOption::NoWrap);
  painter.drawText(QRectF(rect()), shown, option);
}

// --- A tab segment --------------------------------------------------------------------

DiscoveryTabSegment::DiscoveryTabSegment(const QString& label, bool selected, QWidget* parent)
    : QAbstractButton(parent), label_(label), selected_(selected), fill_(selected ? 1.0 : 0.0) {
  setObjectName(QStringLiteral("DiscoveryTab"));
  setCursor(Qt::PointingHandCursor);
  setFocusPolicy(Qt::StrongFocus);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  // The fade drives fill_ from 0 to 1 or back, and each step only repaints. The constructor sets
  // fill_ to its end value directly, so a new segment appears without an animation.
  fade_ = new QVariantAnimation(this);
  fade_->setDuration(kFillMs);
  connect(fade_, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
    fill_ = value.toReal();
    update();
  });
}

void DiscoveryTabSegment::setShownText(const QString& text) {
  // The text is kept as the button's own text, which sizeHint() and paintEvent() read, so it
  // should come in already in the script to be shown. label_ is not touched by this.
  setText(text);
  setAccessibleName(text);
  update();
}

void DiscoveryTabSegment::setSelected(bool selected) {
  if (selected == selected_) return;
  selected_ = selected;
  fade_->stop();
  // Starts from the present fill and not from 0 or 1. If the selection turns back when the fill is
  // at 0.4, it runs from 0.4 and does not jump.
  fade_->setStartValue(fill_);
  fade_->setEndValue(selected ? 1.0 : 0.0);
  fade_->start();
}

void DiscoveryTabSegment::setColors(const QColor& fill, const QColor& selectedInk, const QColor& ink) {
  fillColor_ = fill;
  selectedInk_ = selectedInk;
  ink_ = ink;
  update();
}

QSize DiscoveryTabSegment::sizeHint() const {
  const QFontMetrics metrics(font());
  // Room for the text and 12 px on either side. The font measured here is the widget's plain one,
  // while paintEvent() sets a heavier weight and elides whatever does not fit.
  return QSize(metrics.horizontalAdvance(text()) + 24, 40);
}

void DiscoveryTabSegment::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  // The inset of 3 px leaves a rim round the filled pill. A segment 42 px high has a box of 36, so
  // the corner radius below is 18 and the ends are half circles.
  const QRectF box = QRectF(rect()).adjusted(3, 3, -3, -3);
  if (fill_ > 0) {
    QColor fill = fillColor_;
    // The fade scales the colour's own alpha, so a half-transparent fill stays so at the end:
    // alpha 0.8 at a fill of 0.5 is painted with 0.4.
    fill.setAlphaF(fill.alphaF() * fill_);
    painter.setPen(Qt::NoPen);
    painter.setBrush(fill);
    painter.drawRoundedRect(box, box.height() / 2, box.height() / 2);
  }
  QFont face = font();
  // Weight and ink change at once with selected_, while only the background fades.
  face.setWeight(selected_ ? QFont::DemiBold : QFont::Medium);
  painter.setFont(face);
  painter.setPen(selected_ ? selectedInk_ : ink_);
  const QString shown = QFontMetricsF(face).elidedText(text(), Qt::ElideRight, box.width() - 8);
  painter.drawText(box, Qt::AlignCenter, shown);
}

// --- The feed -------------------------------------------------------------------------

struct HomeDiscoveryView::Slot {
  QString key;
  // Lives as long as its key is in the feed and keeps the section's place in the column, whether
  // content has been made or not.
  FeedSlot* holder = nullptr;
  // Null until the section is first made. It is a child of the holder, so it goes with it.
  QWidget* content = nullptr;
  // What the content shows, and what it should show as of the last sync.
  QString signature;
  // The section is stale when this differs from signature. sync() sets it without making anything,
  // and fillSlot() brings the two together again.
  QString wanted;
};

HomeDiscoveryView::HomeDiscoveryView(HomeDiscoveryInputs inputs, SettingsController* settings,
                                     std::unique_ptr<DailyDiscoveryService> daily, QWidget* parent)
    : QWidget(parent),
      settings_(settings ? settings : &SettingsController::instance()),
      state_(new HomeDiscoveryViewState(std::move(inputs), std::move(daily), this)) {
  // The order in here matters: the scroll area and its column come first, then the gesture that
  // works on them, then the backdrop that holds the scroll area, then the connections. The state
  // is started and the first sync() run only at the end, when everything they touch exists.
  setObjectName(QStringLiteral("HomeDiscoveryView"));
  auto* feedArea = new FeedScrollArea;
  scroll_ = feedArea;
  scroll_->setObjectName(QStringLiteral("DiscoveryFeed"));
  scroll_->setFrameShape(QFrame::NoFrame);
  scroll_->setWidgetResizable(true);
  scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  // The slim bar of the lists (a native one would stand at the start edge
  // in tote).
  scroll_->verticalScrollBar()->setStyleSheet(ListTokens::slimScrollBarStyle());
  scroll_->setAutoFillBackground(false);
  scroll_->viewport()->setAutoFillBackground(false);
  column_ = new QWidget;
  column_->setObjectName(QStringLiteral("DiscoveryFeedColumn"));
  column_->setAutoFillBackground(false);
  columnLayout_ = new QVBoxLayout(column_);
  columnLayout_->setContentsMargins(0, 0, 0, 0);
  columnLayout_->setSpacing(0);
  // The stretch at the end takes up what height is left, so the sections of a short feed stay at
  // the top. sync() puts it back each time it refills the column.
  columnLayout_->addStretch(1);
  scroll_->setWidget(column_);
  // The scroll area fills what it holds; the backdrop paints the ground.
  column_->setAutoFillBackground(false);
  // A pull works on a short feed too: an area shorter than its view is
  // always at its top.
  pull_ = new PullToRefreshGesture(scroll_, PullToRefreshGesture::Feed::FromOwner);
  pull_->setParent(this);
  // Only now do the viewport's events reach the gesture. The scroll area could not get it at
  // construction, as the gesture itself needs the scroll area.
  feedArea->gesture = pull_;
  auto* whole = new QVBoxLayout(this);
  whole->setContentsMargins(0, 0, 0, 0);
  backdrop_ = new DiscoveryBackdrop(scroll_, this);
  whole->addWidget(backdrop_);
  setFocusPolicy(Qt::ClickFocus);

  connect(pull_, &PullToRefreshGesture::refreshPulled, this, &HomeDiscoveryView::refresh);
  // The state reports both the start and the end of a refresh through this signal, so a refresh
  // begun with F5 reaches the pull gesture in the same way as a pulled one.
  connect(state_, &HomeDiscoveryViewState::refreshingChanged, pull_, &PullToRefreshGesture::setRefreshing);
  connect(state_, &HomeDiscoveryViewState::changed, this, &HomeDiscoveryView::scheduleSync);
  // Each scroll step may bring an unbuilt or stale section into reach. buildVisible() costs little
  // when nothing needs making.
  connect(scroll_->verticalScrollBar(), &QScrollBar::valueChanged, this, &HomeDiscoveryView::buildVisible);
  if (settings_) {
    // The header shows the sound switch; everything shows the script and
    // the theme.
    connect(settings_, &SettingsController::scriptChanged, this, &HomeDiscoveryView::followSettings);
    connect(settings_, &SettingsController::themeChanged, this, &HomeDiscoveryView::followSettings);
    connect(settings_, &SettingsController::navigationSoundChanged, this, &HomeDiscoveryView::followSettings);
  }
  setLayoutDirection(tote() ? Qt::RightToLeft : Qt::LeftToRight);
  // Started after the signals are connected, so that a change it reports is not lost. The sync()
  // that follows does not wait for such a signal and gives the feed its slots at once.
  state_->start();
  sync();
}

HomeDiscoveryView::~HomeDiscoveryView() {
  // Called while the view is still whole. The state is a child object, so Qt deletes it only
  // later, in the destructor of the base class.
  state_->dispose();
}

bool HomeDiscoveryView::dark() const {
  return settings_ && settings_->isDarkMode();
}

bool HomeDiscoveryView::tote() const {
  return settings_ && settings_->useToteScript();
}

void HomeDiscoveryView::setInputs(HomeDiscoveryInputs inputs) {
  // Only hands the inputs on. The feed follows when the state emits changed, which schedules a
  // sync().
  state_->setInputs(std::move(inputs));
}

void HomeDiscoveryView::refresh() {
  // Starts the refresh and returns at once. Both the pull gesture and F5 end up here.
  spawn(state_->refresh(), QStringLiteral("discovery refresh"));
}

// Gives the holder, which exists as soon as the key is in the feed, even when the section has no
// content yet. An unknown key gives null; isSectionBuilt() tells whether there is content.
QWidget* HomeDiscoveryView::section(const QString& key) const {
  for (const auto& slot : slots_)
    if (slot->key == key) return slot->holder;
  return nullptr;
}

bool HomeDiscoveryView::isSectionBuilt(const QString& key) const {
  for (const auto& slot : slots_)
    if (slot->key == key) return slot->content != nullptr;
  return false;
}

DiscoveryTabSegment* HomeDiscoveryView::tabSegment(int index) const {
  // Null for an index out of range, and also for every index until the header has been built, as
  // only buildTabs() fills tabs_.
  return index >= 0 && index < tabs_.size() ? tabs_[index].data() : nullptr;
}

void HomeDiscoveryView::followSettings() {
  // Under another screen the feed follows the change a section per turn,
  // and the rest at once when it is shown again: a switch of the script in
  // the reader does not wait for the whole feed to be made again.
  if (!isVisible()) {
    // The flag outlives the queued slice: if the feed is shown before the slices are through,
    // showEvent() sees it and finishes the work. catchUpQueued_ keeps several changes in a row
    // from starting several chains of slices.
    followPending_ = true;
    if (!catchUpQueued_) {
      catchUpQueued_ = true;
      QTimer::singleShot(0, this, &HomeDiscoveryView::catchUpSlice);
    }
    return;
  }
  followPending_ = false;
  // The direction is set before the sections are remade, so that new content is laid out once, in
  // its final direction.
  setLayoutDirection(tote() ? Qt::RightToLeft : Qt::LeftToRight);
  backdrop_->update();
  // sync() works out the new signatures first. remakeStale() compares against them and would find
  // nothing to do if it ran before.
  sync();
  remakeStale();
}

void HomeDiscoveryView::remakeStale() {
  // A switch of the look made in sight of the feed shows on all that is in
  // sight at once, whatever the turn's budget. The sections out of sight
  // follow a turn each, behind the frame that shows the switch: long before
  // a scroll can bring one of them in.
  bool inSight = false;
  while (Slot* slot = nextToBuild(&inSight)) {
    if (!inSight) break;
    // The loop ends because fillSlot() leaves the slot with content and with equal signatures, so
    // nextToBuild() does not return it again.
    fillSlot(*slot);
  }
  scheduleBuild();
}

// Does one step per turn: it either turns the direction or remakes one section, then queues itself
// again. It stops when nothing is stale, or when the feed has become visible, since showEvent()
// then does the rest in one go.
void HomeDiscoveryView::catchUpSlice() {
  catchUpQueued_ = false;
  if (!followPending_ || isVisible()) return;
  const Qt::LayoutDirection direction = tote() ? Qt::RightToLeft : Qt::LeftToRight;
  if (layoutDirection() != direction) {
    setLayoutDirection(direction);
  } else {
    const auto stale = std::find_if(slots_.begin(), slots_.end(), [this](const auto& slot) {
      // Compared with a freshly worked out signature and not with wanted, because sync() has not
      // run since the change: followSettings() returns before it while the feed is hidden.
      return slot->content && signatureOf(slot->key) != slot->signature;
    });
    if (stale == slots_.end()) {
      // Cleared only here and in followSettings(), once nothing is left to follow. The next show
      // then goes straight to buildVisible().
      followPending_ = false;
      return;
    }
    fillSlot(**stale);
  }
  catchUpQueued_ = true;
  QTimer::singleShot(0, this, &HomeDiscoveryView::catchUpSlice);
}

void HomeDiscoveryView::scheduleSync() {
  if (syncPending_) return;
  syncPending_ = true;
  // One build per turn of the event loop, whatever changed in it.
  QTimer::singleShot(0, this, [this] {
    // Cleared before the call, so that a change reported while sync() runs queues another turn
    // instead of being dropped.
    syncPending_ = false;
    sync();
  });
}

// Brings the slots in line with the state's keys, then refreshes the wanted signatures, then
// starts building. It may be called at any time: with unchanged keys the column is left alone, and
// with unchanged signatures no built section is remade.
void HomeDiscoveryView::sync() {
  const QStringList keys = state_->sectionKeys();
  if (keys != keys_) {
    // The slots of the keys kept stay as they are, built or not.
    std::vector<std::unique_ptr<Slot>> kept;
    for (const QString& key : keys) {
      // A slot taken over leaves a null pointer in slots_, so the search has to test for null. It
      // also means that one slot cannot be taken twice.
      auto found = std::find_if(slots_.begin(), slots_.end(), [&](const auto& s) { return s && s->key == key; });
      if (found != slots_.end()) {
        kept.push_back(std::move(*found));
        continue;
      }
      auto slot = std::make_unique<Slot>();
      slot->key = key;
      slot->holder = new FeedSlot(column_);
      slot->holder->setObjectName(QStringLiteral("DiscoverySection"));
      slot->holder->setProperty("sectionKey", key);
      kept.push_back(std::move(slot));
    }
    // What was not taken over belongs to keys that are gone. deleteLater() takes the holder away
    // once control is back in the event loop, and its content with it as its child.
    for (auto& gone : slots_)
      if (gone) gone->holder->deleteLater();
    slots_ = std::move(kept);
    keys_ = keys;
    while (columnLayout_->count() > 0) delete columnLayout_->takeAt(0);
    // Emptying the layout deleted only its items. The holders are still children of column_, so
    // those that are kept can be added again in the new order without being made anew.
    for (const auto& slot : slots_) columnLayout_->addWidget(slot->holder);
    columnLayout_->addStretch(1);
  }
  placeSlots();
  // What the built sections should show now; they are made again in turns.
  for (const auto& slot : slots_)
    if (slot->content) slot->wanted = signatureOf(slot->key);
  buildVisible();
}

void HomeDiscoveryView::placeSlots() {
  for (std::size_t i = 0; i < slots_.size(); ++i) {
    Slot& slot = *slots_[i];
    // Set on every sync and not only for new slots, since a section can become the first one, or
    // stop being so, when the keys change.
    slot.holder->setTop(i == 0 ? kFirstTopMargin : kTopMargin);
    // A section not built yet keeps a place about its size, so that only
    // those near the view are made.
    if (!slot.content)
      slot.holder->setPlaceholderHeight(slot.key == State::kFooterSection   ? State::kFooterHeight
                                        : slot.key == State::kHeaderSection ? 260
                                                                            : 200);
  }
}

// Chooses the next slot to make, in order of need: in sight first, from the top down, then stale
// or near ones, then null. It builds nothing, so scheduleBuild() can use it just to ask whether
// work is left. inSight tells the caller whether the slot may be put off.
HomeDiscoveryView::Slot* HomeDiscoveryView::nextToBuild(bool* inSight) {
  const auto stale = [](const Slot& slot) { return slot.content && slot.wanted != slot.signature; };
  *inSight = false;
  // Out of sight nothing has a place yet: only what was made and is stale.
  if (!isVisible()) {
    // Sections that were never made are passed over while the feed is hidden. A hidden feed
    // therefore does not grow, it only keeps up to date what it already has.
    for (const auto& slot : slots_)
      if (stale(*slot)) return slot.get();
    return nullptr;
  }
  // Where a section stands is known once the feed has its size.
  column_->layout()->activate();
  // Read after the layout has been activated, as making a section changes the places of those
  // below it. With stale places, sections that have just moved out of sight would be made as well.
  const int top = scroll_->verticalScrollBar()->value();
  // The floor of 400 px lets the first sections be made even when the viewport has no proper
  // height yet.
  const int viewHeight = std::max(scroll_->viewport()->height(), 400);
  const auto within = [](const Slot& slot, int from, int to) {
    // True if any part of the holder lies in the range. With the offset at 1000 and a view 600
    // high, the range in sight is 1000 to 1600 and the wider one below is 400 to 2200.
    const QRect place = slot.holder->geometry();
    return place.bottom() >= from && place.top() <= to;
  };
  for (const auto& slot : slots_)
    if ((!slot->content || stale(*slot)) && within(*slot, top, top + viewHeight)) {
      *inSight = true;
      return slot.get();
    }
  // Then one screen on either side, so that a scroll finds the next one
  // ready, and whatever else was made and is stale.
  for (const auto& slot : slots_)
    if (stale(*slot) || (!slot->content && within(*slot, top - viewHeight, top + 2 * viewHeight))) return slot.get();
  return nullptr;
}

void HomeDiscoveryView::buildVisible() {
  // A scroll that making a section causes (a range that shrinks under the
  // offset) is followed on a turn of its own, not inside the making.
  if (building_) {
    // The request is kept as a posted event, so the scroll is answered after the section in hand
    // is finished. Running on here would change slots that the outer call is still working with.
    postBuild(Qt::NormalEventPriority);
    return;
  }
  // What is in sight is made while the turn has room for it, and at least
  // one section; the rest a section a turn. A feed made in one go keeps the
  // UI thread for several frames.
  QElapsedTimer spent;
  spent.start();
  int made = 0;
  bool inSight = false;
  {
    // Restored at the end of this block, before scheduleBuild() below. fillSlot() sets the same
    // flag again and puts back the value it found, so the nesting does no harm.
    const QScopedValueRollback<bool> inside(building_, true);
    while (Slot* slot = nextToBuild(&inSight)) {
      // The first section is made whatever it costs, so every turn gets further. After that the
      // loop goes on only for sections in sight and within the budget: if the first one alone uses
      // up the budget, the second waits for the next turn.
      if (made > 0 && (!inSight || spent.elapsed() >= kBuildBudgetMs)) break;
      fillSlot(*slot);
      ++made;
    }
  }
  // When nothing was made there was nothing to make, and no event is posted. That is how the chain
  // of turns comes to an end.
  if (made > 0) scheduleBuild();
}

void HomeDiscoveryView::scheduleBuild() {
  if (buildQueued_) return;
  bool inSight = false;
  // Asks before posting, so that an idle feed does not keep waking the event loop.
  if (!nextToBuild(&inSight)) return;
  postBuild(inSight ? Qt::NormalEventPriority : Qt::LowEventPriority);
}

void HomeDiscoveryView::postBuild(Qt::EventPriority priority) {
  // At most one build event is in the queue. A further request is dropped, as the turn that comes
  // looks at the whole feed anyway.
  if (buildQueued_) return;
  buildQueued_ = true;
  // What is in sight comes before the next frame: the paint of a window is
  // a posted event of low priority, and one of normal priority goes ahead
  // of it. The rest waits behind that frame.
  QCoreApplication::postEvent(this, new QEvent(buildEventType()), priority);
}

QEvent::Type HomeDiscoveryView::buildEventType() {
  // Registered once for the process on first use, so all views share the number. Each event is
  // posted to one view, so they do not mix.
  static const QEvent::Type type = QEvent::Type(QEvent::registerEventType());
  return type;
}

bool HomeDiscoveryView::event(QEvent* event) {
  if (event->type() == buildEventType()) {
    // Cleared first, because buildVisible() may need to post the next event and postBuild() would
    // refuse while the flag is set.
    buildQueued_ = false;
    buildVisible();
    return true;
  }
  return QWidget::event(event);
}

// Replaces a slot's content, or makes it for the first time. The old content is let go before the
// new is built, so the slot never holds two, and the signature is taken last, from the same state
// the content was built from.
void HomeDiscoveryView::fillSlot(Slot& slot) {
  const QScopedValueRollback<bool> inside(building_, true);
  if (slot.content) {
    // The keyboard's focus in the section that goes stays with the feed.
    // Left to Qt, hiding it would pass the focus on to the next control and
    // scroll the feed to wherever that one is.
    if (QWidget* focused = QApplication::focusWidget();
        focused && (focused == slot.content || slot.content->isAncestorOf(focused)))
      setFocus(Qt::OtherFocusReason);
    // Detached from the holder first, so that the holder no longer lays the old content out and
    // would not bring it back from where it is moved below.
    slot.holder->setContent(nullptr);
    // Set aside beside its place rather than hidden or taken out of the
    // tree: either tells every view of the section (a hide event each; a
    // restyle of the whole section under the program's style sheet).
    // Nothing paints it there and no pointer reaches it; it is deleted once
    // the event that may have come from it is over.
    setViewsAside(slot.content);
    // Moved left by its whole width plus the side margin. Its right edge then lies beyond the
    // holder's left edge, where the holder clips it.
    slot.content->move(-slot.content->width() - kSideMargin, slot.content->y());
    slot.content->deleteLater();
    // The slot must forget the old content at once, though the widget itself lives on until the
    // event loop deletes it.
    slot.content = nullptr;
  }
  // Built with the holder as its parent, so it is owned from the start. setContent() then polishes
  // it, places it and only then shows it.
  QWidget* content = buildSection(slot.key, slot.holder);
  ++sectionBuilds_;
  slot.holder->setContent(content);
  slot.content = content;
  slot.signature = signatureOf(slot.key);
  // Equal signatures mark the slot as up to date. Without this line a section made by
  // catchUpSlice() would be taken as stale and built a second time.
  slot.wanted = slot.signature;
}

// Whatever a section builder starts to show has to be added here too, or the feed goes on showing
// the old value. Nothing that changes by itself from call to call may go in, as the section would
// then be remade over and over. The lists reached through the inputs are read without a check and
// must be set.
QString HomeDiscoveryView::signatureOf(const QString& key) const {
  // Everything a section shows: a section is made again only when this
  // changes.
  QStringList parts{dark() ? QStringLiteral("d") : QStringLiteral("l"), tote() ? QStringLiteral("t") : QString(),
                    QString::number(textScale())};
  const HomeDiscoveryInputs& in = state_->inputs();
  const std::optional<HomeInterest> dominant = state_->dominantInterest();
  const QString interest = dominant ? homeInterestName(*dominant) : QString();
  const auto bookLine = [](const BookModel& book) {
    return book.id + u'|' + book.title + u'|' + book.author.value_or(QString()) + u'|' +
           book.coverUrl.value_or(QString()) + u'|' + (book.isDownloaded ? u'1' : u'0');
  };
  const auto articles = [&](const QString& title, const QList<ArticleModel>& all) {
    parts << (in.loading ? QStringLiteral("loading") : QString())
          << (all.isEmpty() ? QStringLiteral("none") : QString());
    for (const ArticleModel& article : state_->selectedArticles(title))
      parts << article.id + u'|' + article.displayTitle() + u'|' + article.author.value_or(QStringLiteral("\x01"));
  };
  if (key == State::kHeaderSection) {
    // These three parts follow what the header row and the header's hint depend on: the sound
    // icon, whether there is a menu at all, and whether a hint card can be made.
    parts << (settings_ && settings_->navigationSoundEnabled() ? QStringLiteral("s") : QString())
          << (in.onSaveScreenshot ? QStringLiteral("m") : QString())
          << (in.slowNetworkHint ? QStringLiteral("h") : QString());
    if (const std::optional<BookModel> daily = state_->dailyBook()) {
      parts << bookLine(*daily) << state_->dailyCopy().reasons.value(daily->id)
            << HomeDiscoverySelection::dayKey(state_->clock());
    }
  } else if (key == State::kMediaSection) {
    parts << (in.mediaLoading ? QStringLiteral("loading") : QString()) << interest;
    for (const MediaBookSummary& summary : state_->selectedMediaSummaries()) parts << summary.id() + summary.title();
  } else if (key == State::kContinueSection) {
    for (const BookContinueReadingEntry& entry : *in.continueReading)
      parts << bookLine(entry.book) + u'|' + QString::number(entry.progress);
  } else if (key == State::kArticlesSection) {
    articles(State::kArticlesKey, *in.articles);
  } else if (key == State::kStoriesSection) {
    articles(State::kStoriesKey, *in.stories);
  } else if (key != State::kFooterSection) {
    parts << (in.loading ? QStringLiteral("loading") : QString()) << QString::number(state_->bookRows(key))
          << QString::number(HomeDiscoverySelection::categoriesFor(key, *in.categories).size());
    for (const BookModel& book : state_->selected(key)) {
      const auto progress = in.downloadProgress->constFind(book.id);
      // The progress is added only for a book that has an entry, so the start and the end of a
      // download change the signature as well as each step between them.
      parts << bookLine(book) +
                   (progress != in.downloadProgress->constEnd() ? u'|' + QString::number(*progress) : QString());
    }
  }
  return parts.join(u'\n');
}

// Every path has to return a widget. With null the slot would still count as unbuilt, and
// remakeStale() would ask for the same one without end.
QWidget* HomeDiscoveryView::buildSection(const QString& key, QWidget* parent) {
  if (key == State::kHeaderSection) return buildHeader(parent);
  if (key == State::kFooterSection) {
    auto* footer = new QWidget(parent);
    footer->setObjectName(QStringLiteral("DiscoveryFooter"));
    footer->setFixedHeight(State::kFooterHeight);
    return footer;
  }
  if (key == State::kMediaSection) return mediaSection(parent);
  if (key == State::kContinueSection) return continueReadingSection(parent);
  const DiscoveryColors colors(dark());
  // The callbacks made here and in the other builders hold a guarded pointer to the state and read
  // the handler at the moment of the click. So they follow later inputs without a rebuild, and do
  // nothing when the state is gone or no handler is set.
  const QPointer<HomeDiscoveryViewState> state(state_);
  if (key == State::kArticlesSection)
    return textSection(
        State::kArticlesKey, *state_->inputs().articles, MaterialGlyph::Newspaper, colors.sectionAccent(key),
        [state] {
          if (state && state->inputs().onOpenAllArticles) state->inputs().onOpenAllArticles();
        },
        parent);
  if (key == State::kStoriesSection)
    return textSection(
        State::kStoriesKey, *state_->inputs().stories, MaterialGlyph::ChatBubble, colors.sectionAccent(key),
        [state] {
          if (state && state->inputs().onOpenAllStories) state->inputs().onOpenAllStories();
        },
        parent);
  const QStringList& shelves = HomeDiscoverySelection::shelfTitles();
  const MaterialGlyph shelfIcons[] = {MaterialGlyph::Eco, MaterialGlyph::Create, MaterialGlyph::Public};
  const qsizetype at = shelves.indexOf(key);
  // The clamp keeps the index inside the three icons. A key that is not in the list has index -1
  // and gets the first icon, one past the third gets the last.
  return bookSection(key, shelfIcons[std::clamp<qsizetype>(at, 0, 2)], parent);
}

// --- The header -------------------------------------------------------------------------

QWidget* HomeDiscoveryView::buildHeader(QWidget* parent) {
  const AppTheme& theme = AppTheme::forMode(dark());
  auto* header = new QWidget(parent);
  header->setObjectName(QStringLiteral("DiscoveryHomeHeader"));
  auto* column = new QVBoxLayout(header);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  column->addWidget(buildHeaderRow(header));
  column->addSpacing(20);

  // The search field: a frosted pill that opens search wherever it is hit.
  const QPointer<HomeDiscoveryViewState> state(state_);
  auto* pill = new TapBox(
      [state] {
        if (state && state->inputs().onOpenSearch) state->inputs().onOpenSearch();
      },
      header);
  pill->setObjectName(QStringLiteral("DiscoverySearchPill"));
  // Transformed by hand, because an accessible name is a plain string. The visible hint below is a
  // ToteText and gets the settings instead.
  pill->setAccessibleName(ToteTextTransformer::transform(settings_, kSearchText));
  auto* pillLayout = new QHBoxLayout(pill);
  pillLayout->setContentsMargins(0, 0, 0, 0);
  auto* inside = new QWidget;
  auto* row = new QHBoxLayout(inside);
  row->setContentsMargins(18, 0, 18, 0);
  row->setSpacing(10);
  auto* icon = new MaterialGlyphView(MaterialGlyph::Search, 22, theme.inks.secondary, inside);
  icon->setFixedSize(24, 24);
  row->addWidget(icon);
  auto* hint = new ToteText(kSearchText, inside);
  hint->setObjectName(QStringLiteral("DiscoverySearchText"));
  hint->setSettings(settings_);
  hint->setTextStyle(styled(theme.textTheme.bodyLarge, theme.inks.secondary));
  hint->setMaxLines(1);
  hint->setOverflow(TextOverflow::Ellipsis);
  row->addWidget(hint, 1);
  auto* glass = new DiscoveryGlass(inside, QMargins(), 26, true, std::nullopt, pill);
  // The glass covers the whole pill, so it must let the pointer through, or the taps would end on
  // it and never reach the pill.
  glass->setAttribute(Qt::WA_TransparentForMouseEvents);
  // Twice the glass's corner radius of 26, which makes the ends of the field half circles.
  glass->setFixedHeight(52);
  pillLayout->addWidget(glass);
  searchPill_ = pill;
  column->addWidget(pill);
  column->addSpacing(16);
  column->addWidget(buildTabs(header));

  const HomeDiscoveryInputs& in = state_->inputs();
  if (in.slowNetworkHint) {
    column->addSpacing(22);
    // The card comes from the owner's factory, which may give null. It is called anew each time
    // the header is made.
    if (QWidget* card = in.slowNetworkHint(header)) column->addWidget(card);
  }
  if (const std::optional<BookModel> daily = state_->dailyBook()) {
    column->addSpacing(22);
    column->addWidget(dailyCard(*daily, header));
  }
  return header;
}

QWidget* HomeDiscoveryView::buildHeaderRow(QWidget* parent) {
  const AppTheme& theme = AppTheme::forMode(dark());
  auto* row = new QWidget(parent);
  row->setObjectName(QStringLiteral("DiscoveryHeaderRow"));
  auto* line = new QHBoxLayout(row);
  line->setContentsMargins(0, 0, 0, 0);
  line->setSpacing(10);
  line->addWidget(new BookBadge(dark(), row));
  wordmark_ = new DiscoveryWordmark(row);
  wordmark_->setColor(theme.inks.ink);
  line->addWidget(wordmark_, 1);

  const bool soundOn = settings_ && settings_->navigationSoundEnabled();
  const QColor iconColor = GlassIconButton::defaultIconColor(dark());
  // The icon shows the present state, while the tip names what a click will do: with the sound on
  // it offers to turn it off.
  soundButton_ =
      new MaterialGlyphButton(soundOn ? MaterialGlyph::VolumeUp : MaterialGlyph::VolumeOff, iconColor, kBadgeSide);
  soundButton_->setObjectName(QStringLiteral("DiscoverySoundButton"));
  soundButton_->setCursor(Qt::PointingHandCursor);
  soundButton_->setToolTip(ToteTextTransformer::transform(settings_, soundOn ? kSoundOffTip : kSoundOnTip));
  soundButton_->setAccessibleName(soundButton_->toolTip());
  const QPointer<SettingsController> settings = settings_;
  // The click changes only the setting. The icon follows through navigationSoundChanged, which
  // leads by followSettings() to a new signature and a new header.
  connect(soundButton_, &QAbstractButton::clicked, this, [settings] {
    if (settings)
      spawn(settings->setNavigationSoundEnabled(!settings->navigationSoundEnabled()), QStringLiteral("sound switch"));
  });
  line->addWidget(glassCircle(soundButton_, row));

  scriptToggle_ = new DiscoveryScriptToggle(settings_, row);
  line->addWidget(scriptToggle_);

  // Both are cleared first, as the new row may have no menu. Otherwise they would still point to
  // the button and menu of the header that is going away.
  menu_ = nullptr;
  menuButton_ = nullptr;
  if (state_->inputs().onSaveScreenshot) {
    menuButton_ = new MaterialGlyphButton(MaterialGlyph::MoreHoriz, iconColor, kBadgeSide);
    menuButton_->setObjectName(QStringLiteral("DiscoveryMenuButton"));
    menuButton_->setCursor(Qt::PointingHandCursor);
    menuButton_->setToolTip(ToteTextTransformer::transform(settings_, kMenuTip));
    menuButton_->setAccessibleName(menuButton_->toolTip());
    // The menu is owned by its button, so it goes away together with the header it was made for.
    menu_ = new QMenu(menuButton_);
    menu_->setObjectName(QStringLiteral("DiscoveryMenu"));
    QAction* save = menu_->addAction(ToteTextTransformer::transform(settings_, kSaveItem));
    // The handler tells the action by this value and not by its text, which changes with the
    // script.
    save->setData(QStringLiteral("share"));
    save->setObjectName(QStringLiteral("DiscoverySaveAction"));
    const QPointer<HomeDiscoveryViewState> state(state_);
    connect(menu_, &QMenu::triggered, this, [state](QAction* action) {
      if (state && action->data().toString() == u"share" && state->inputs().onSaveScreenshot)
        state->inputs().onSaveScreenshot();
    });
    const QPointer<QMenu> menu = menu_;
    const QPointer<MaterialGlyphButton> button = menuButton_;
    connect(menuButton_, &QAbstractButton::clicked, this, [menu, button] {
      // popup() returns at once and does not block in a loop of its own, so the header can be
      // remade while the menu is open. The point given is just under the button's left corner.
      if (menu && button) menu->popup(button->mapToGlobal(QPoint(0, button->height())));
    });
    line->addWidget(glassCircle(menuButton_, row));
  }
  return row;
}

QWidget* HomeDiscoveryView::buildTabs(QWidget* parent) {
  const AppTheme& theme = AppTheme::forMode(dark());
  auto* inside = new QWidget;
  auto* row = new QHBoxLayout(inside);
  row->setContentsMargins(4, 4, 4, 4);
  row->setSpacing(4);
  // The old segments belong to the header being replaced, so the list starts empty. Otherwise
  // tabSegment() would go on finding them at the first indexes.
  tabs_.clear();
  const QPointer<HomeDiscoveryViewState> state(state_);
  const std::function<void()> actions[] = {
      {},
      [state] {
        if (state && state->inputs().onOpenCatalog) state->inputs().onOpenCatalog();
      },
      [state] {
        if (state && state->inputs().onOpenMyBooks) state->inputs().onOpenMyBooks();
      },
  };
  for (int i = 0; i < tabLabels().size(); ++i) {
    // Only the first tab is ever selected here: the other two open screens elsewhere, and the
    // selection in this row does not move.
    auto* segment = new DiscoveryTabSegment(tabLabels()[i], i == 0, inside);
    segment->setShownText(ToteTextTransformer::transform(settings_, tabLabels()[i]));
    segment->setColors(theme.accents.accent, theme.inks.onAccent, theme.inks.ink);
    segment->setFixedHeight(42);
    // "Басты" is where the reader is: it does nothing.
    if (actions[i]) connect(segment, &QAbstractButton::clicked, this, actions[i]);
    row->addWidget(segment, 1);
    tabs_ << segment;
  }
  auto* glass = new DiscoveryGlass(inside, QMargins(), 25, true, std::nullopt, parent);
  glass->setObjectName(QStringLiteral("DiscoveryTabs"));
  // The row is 50 px high, 42 for a segment and 4 above and below, and its radius of 25 is half of
  // that. The shadow's margins are added because the glass draws its shadow inside its own bounds.
  glass->setFixedHeight(50 + DiscoveryGlass::shadowMargins().top() + DiscoveryGlass::shadowMargins().bottom());
  return glass;
}

// --- The sections -------------------------------------------------------------------------

DiscoveryLook HomeDiscoveryView::look() const {
  // A snapshot handed to the section widgets when they are made. It may go stale, since its mode,
  // script and scale are also in every signature and a change has the widgets made again.
  return DiscoveryLook{settings_, dark(), tote(), textScale()};
}

void HomeDiscoveryView::setTextScale(std::optional<double> scale) {
  // An empty value means the platform's scale. Going from empty to an equal explicit number still
  // passes this test, but the signatures then stay the same and nothing is remade.
  if (scale == textScale_) return;
  textScale_ = scale;
  sync();
  // Shows the new scale at once on all sections in sight. On a hidden feed the loop in there stops
  // straight away, and the sections are remade one per turn by posted events.
  remakeStale();
}

double HomeDiscoveryView::textScale() const {
  return textScale_.value_or(platformTextScale());
}

int HomeDiscoveryView::columnsFor(int maximum, double width, double narrow, double wide) const {
  return discovery_sections::columnsFor(maximum, width, narrow, wide, textScale());
}

void HomeDiscoveryView::openAuthor(const QString& name) {
  // A name of nothing but spaces opens no page. The route gets the trimmed name, so stray spaces
  // round it do not matter.
  const QString trimmed = name.trimmed();
  if (trimmed.isEmpty()) return;
  spawn(Routes::current().openAuthor(this, AuthorRoute{trimmed, std::nullopt}), QStringLiteral("author page"));
}

QWidget* HomeDiscoveryView::sectionHeader(const QString& title, MaterialGlyph icon, const QColor& accent,
                                          std::function<void()> action, QWidget* parent) {
  return new DiscoverySectionHeader(look(), title, icon, accent, std::move(action), parent);
}

// Takes over the header and the body widgets, which the callers make without a parent. Widgets of
// the body must therefore not be used elsewhere or deleted by the caller.
QWidget* HomeDiscoveryView::sectionColumn(const QString& key, QWidget* header, QList<QWidget*> body, int bodyGap,
                                          QWidget* parent) {
  auto* section = new QWidget(parent);
  section->setObjectName(key);
  auto* column = new QVBoxLayout(section);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  header->setParent(section);
  column->addWidget(header);
  for (int i = 0; i < body.size(); ++i) {
    // The gap below the header is fixed, and only those between body items vary. Three text cards
    // with a bodyGap of 8 get gaps of 12, 8 and 8.
    column->addSpacing(i == 0 ? 12 : bodyGap);
    body[i]->setParent(section);
    column->addWidget(body[i]);
  }
  return section;
}

QWidget* HomeDiscoveryView::bookSection(const QString& title, MaterialGlyph icon, QWidget* parent) {
  const HomeDiscoveryInputs& in = state_->inputs();
  const QPointer<HomeDiscoveryViewState> state(state_);
  const QList<BookCategory> categories = HomeDiscoverySelection::categoriesFor(title, *in.categories);
  // Stays empty when no category belongs to the shelf, as there would be nothing to open. The
  // header is then made without an action.
  std::function<void()> action;
  if (!categories.isEmpty())
    action = [state, title, categories] {
      if (state && state->inputs().onOpenShelf) state->inputs().onOpenShelf(title, categories);
    };
  const QColor accent = DiscoveryColors(dark()).sectionAccent(title);
  QWidget* header = sectionHeader(title, icon, accent, std::move(action), nullptr);
  const QList<BookModel> books = state_->selected(title);
  QWidget* body = nullptr;
  if (books.isEmpty()) {
    // While loading, an empty shelf says so, and only afterwards that it has no books. The
    // signature includes the loading flag, so the card is replaced when loading ends.
    body = discoveryNoticeCard(look(), in.loading ? discovery_sections::kBooksLoading : discovery_sections::kBooksEmpty,
                               nullptr);
  } else {
    QList<QWidget*> tiles;
    const QPointer<HomeDiscoveryView> self(this);
    for (const BookModel& book : books) {
      const auto progress = in.downloadProgress->constFind(book.id);
      // Empty when the book has no entry in the progress map, which is not the same as an entry of
      // 0.
      const std::optional<double> downloading =
          progress != in.downloadProgress->constEnd() ? std::optional(*progress) : std::nullopt;
      tiles << new DiscoveryBookTile(
          look(), book, downloading,
          [state, book] {
            if (state && state->inputs().onOpenBook) state->inputs().onOpenBook(book);
          },
          [self](const QString& name) {
            if (self) self->openAuthor(name);
          });
    }
    body = new DiscoveryTileGrid(DiscoveryTileGrid::Rule{8, 96, 150, state_->bookRows(title), textScale()}, tiles);
  }
  return sectionColumn(QStringLiteral("home-book-section-") + title, header, {body}, 0, parent);
}

QWidget* HomeDiscoveryView::mediaPlaceholder(const MediaBookSummary& summary, QWidget* parent) {
  return discoveryMediaPlaceholder(summary.isAudio(), DiscoveryColors(dark()).sectionAccent(State::kMediaSection),
                                   parent);
}

QWidget* HomeDiscoveryView::mediaSection(QWidget* parent) {
  const HomeDiscoveryInputs& in = state_->inputs();
  const QPointer<HomeDiscoveryViewState> state(state_);
  const QColor accent = DiscoveryColors(dark()).sectionAccent(State::kMediaSection);
  QWidget* header = sectionHeader(
      State::kMediaKey, MaterialGlyph::Headphones, accent,
      [state] {
        if (state && state->inputs().onOpenAllMediaSummaries) state->inputs().onOpenAllMediaSummaries();
      },
      nullptr);
  const QList<MediaBookSummary> summaries = state_->selectedMediaSummaries();
  QWidget* body = nullptr;
  if (summaries.isEmpty()) {
    // Same rule as on the book shelves, but with the loading flag of the media, which is separate
    // from that of the books and texts.
    body = discoveryNoticeCard(
        look(), in.mediaLoading ? discovery_sections::kMediaLoading : discovery_sections::kMediaEmpty, nullptr);
  } else {
    QList<QWidget*> tiles;
    for (const MediaBookSummary& summary : summaries)
      tiles << new DiscoveryMediaTile(look(), summary, accent, [state, summary] {
        if (state && state->inputs().onOpenMediaSummary) state->inputs().onOpenMediaSummary(summary);
      });
    body = new DiscoveryTileGrid(
        DiscoveryTileGrid::Rule{6, 150, 220, discovery_sections::mediaRows(state_->dominantInterest()), textScale()},
        tiles);
  }
  return sectionColumn(QStringLiteral("home-media-section"), header, {body}, 0, parent);
}

QWidget* HomeDiscoveryView::continueReadingSection(QWidget* parent) {
  const HomeDiscoveryInputs& in = state_->inputs();
  const QPointer<HomeDiscoveryViewState> state(state_);
  const AppTheme& theme = AppTheme::forMode(dark());
  QWidget* header = sectionHeader(
      discovery_sections::kContinueTitle, MaterialGlyph::AutoStories,
      DiscoveryColors(dark()).sectionAccent(State::kContinueSection),
      [state] {
        if (state && state->inputs().onOpenMyBooks) state->inputs().onOpenMyBooks();
      },
      nullptr);
  auto* hint = new ToteText(discovery_sections::kContinueHint);
  hint->setObjectName(QStringLiteral("DiscoveryContinueHint"));
  hint->setSettings(settings_);
  hint->setTextStyle(styled(theme.textTheme.bodySmall, theme.inks.secondary));
  QList<DiscoveryContinueCard*> cards;
  // The cards keep the order of the input list, and the whole list is shown: unlike the other
  // sections, this one makes no selection and has no notice for an empty list.
  for (const BookContinueReadingEntry& entry : *in.continueReading) {
    const BookModel book = entry.book;
    cards << new DiscoveryContinueCard(look(), entry, [state, book] {
      if (state && state->inputs().onOpenBook) state->inputs().onOpenBook(book);
    });
  }
  auto* row = new DiscoveryContinueRow(cards);
  // The hint line is the first item of the body, so it stands 12 px under the header, and the row
  // of cards 10 px under the hint.
  return sectionColumn(QStringLiteral("home-continue-section"), header, {hint, row}, 10, parent);
}

QWidget* HomeDiscoveryView::textSection(const QString& title, const QList<ArticleModel>& articles, MaterialGlyph icon,
                                        const QColor& accent, std::function<void()> action, QWidget* parent) {
  const HomeDiscoveryInputs& in = state_->inputs();
  const QPointer<HomeDiscoveryViewState> state(state_);
  QWidget* header = sectionHeader(title, icon, accent, std::move(action), nullptr);
  QList<QWidget*> body;
  // Tests the whole list and not the selection, in step with the signature, which marks an empty
  // list in the same way.
  if (articles.isEmpty()) {
    body << discoveryNoticeCard(
        look(), in.loading ? discovery_sections::kTextsLoading : discovery_sections::kTextsEmpty, nullptr);
  } else {
    // The word handed to every card as its fallback label. It is chosen by the section's title,
    // which is also its key.
    const QString fallback = title == State::kStoriesKey ? QStringLiteral("Әңгіме") : QStringLiteral("Мақала");
    // Only the selected ones; ids no longer in the list are skipped.
    for (const ArticleModel& article : state_->selectedArticles(title))
      body << new DiscoveryTextCard(look(), article, icon, accent, fallback, [state, article] {
        if (state && state->inputs().onOpenArticle) state->inputs().onOpenArticle(article);
      });
  }
  return sectionColumn(QStringLiteral("home-text-section-") + title, header, body, 8, parent);
}

QWidget* HomeDiscoveryView::dailyCard(const BookModel& book, QWidget* parent) {
  const AppTheme& theme = AppTheme::forMode(dark());
  const DiscoveryLook shown = look();
  const QPointer<HomeDiscoveryViewState> state(state_);
  const auto openBook = [state, book] {
    if (state && state->inputs().onOpenBook) state->inputs().onOpenBook(book);
  };
  const QColor accent = theme.accents.accent;
  const QString reason = state_->dailyCopy().reasons.value(book.id);
  // One test decides both the badge and the text below it, so the card cannot claim a reason it
  // does not show. A reason of spaces only counts as none.
  const bool fromAi = !reason.trimmed().isEmpty();

  auto* inside = new QWidget;
  auto* column = new QVBoxLayout(inside);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(12);
  // Taken from the state's clock, the same one the header's signature uses, so the printed day and
  // the signature change together.
  const QDate day = state_->clock().date();
  auto* date =
      new ToteText(discovery_sections::kDailyPrefix + QString::number(day.day()) + u'.' + QString::number(day.month()));
  date->setObjectName(QStringLiteral("DiscoveryDailyDate"));
  date->setSettings(settings_);
  date->setTextStyle(styled(theme.textTheme.labelLarge, theme.inks.secondary, 600));
  date->setMaxLines(1);
  auto* badge = new QWidget;
  badge->setObjectName(QStringLiteral("DiscoveryDailyBadge"));
  auto* badgeRow = new QHBoxLayout(badge);
  badgeRow->setContentsMargins(0, 0, 0, 0);
  badgeRow->setSpacing(6);
  auto* sparkle = new MaterialGlyphView(MaterialGlyph::AutoAwesome, 16, accent, badge);
  sparkle->setFixedSize(18, 18);
  badgeRow->addWidget(sparkle);
  auto* badgeText = new ToteText(fromAi ? discovery_sections::kDailyAiBadge : discovery_sections::kDailyBadge, badge);
  badgeText->setObjectName(QStringLiteral("DiscoveryDailyBadgeText"));
  badgeText->setSettings(settings_);
  badgeText->setTextStyle(styled(theme.textTheme.labelLarge, accent, 700));
  badgeText->setMaxLines(1);
  badgeRow->addWidget(badgeText);
  column->addWidget(new DiscoverySpreadRow(date, badge, inside));

  auto* body = new QHBoxLayout;
  body->setSpacing(16);
  BookThumbnail::Options options;
  // The cover and the button at the bottom share one callback, so both open the book in the same
  // way.
  options.onTap = openBook;
  auto* cover = new BookThumbnail(book, options, inside);
  cover->setObjectName(QStringLiteral("DiscoveryDailyCover"));
  cover->setFixedSize(74, 112);
  body->addWidget(cover, 0, Qt::AlignTop);
  auto* lines = new QVBoxLayout;
  lines->setSpacing(6);
  auto* title = new ToteText(book.title, inside);
  title->setObjectName(QStringLiteral("DiscoveryItemTitle"));
  title->setSettings(settings_);
  title->setTextStyle(styled(theme.textTheme.titleMedium, theme.inks.ink, 700));
  title->setMaxLines(2);
  title->setOverflow(TextOverflow::Ellipsis);
  lines->addWidget(title);
  const QString author = book.author.value_or(QString());
  // Without an author the line is left out altogether, so no empty tap target or gap remains.
  if (!author.trimmed().isEmpty()) {
    const QPointer<HomeDiscoveryView> self(this);
    auto* byline = new TapBox(
        [self, author] {
          if (self) self->openAuthor(author);
        },
        inside);
    byline->setObjectName(QStringLiteral("DiscoveryDailyAuthor"));
    auto* bylineRow = new QHBoxLayout(byline);
    bylineRow->setContentsMargins(0, 0, 0, 0);
    auto* name = new ToteText(author, byline);
    name->setSettings(settings_);
    name->setTextStyle(styled(theme.textTheme.bodyMedium, accent, 600));
    name->setMaxLines(1);
    name->setOverflow(TextOverflow::Ellipsis);
    // The name lies on top of the tap box and would otherwise take the pointer itself.
    name->setAttribute(Qt::WA_TransparentForMouseEvents);
    bylineRow->addWidget(name);
    lines->addWidget(byline);
  }
  auto* because = new ToteText(fromAi ? reason : discovery_sections::kDailyFallbackReason, inside);
  because->setObjectName(QStringLiteral("DiscoveryDailyReason"));
  because->setSettings(settings_);
  because->setTextStyle(styled(theme.textTheme.bodyMedium, theme.inks.secondary));
  because->setMaxLines(3);
  because->setOverflow(TextOverflow::Ellipsis);
  lines->addWidget(because);
  auto* read = new QPushButton(ToteTextTransformer::transform(settings_, discovery_sections::kDailyRead), inside);
  read->setObjectName(QStringLiteral("DiscoveryDailyRead"));
  setButtonKind(read, ButtonKind::Filled);
  read->setIcon(material_glyphs::icon(MaterialGlyph::MenuBook, theme.inks.onAccent, 18));
  read->setCursor(Qt::PointingHandCursor);
  // Connected with the view as its context and ended with the button, so a remade card leaves no
  // old connection behind.
  connect(read, &QPushButton::clicked, this, openBook);
  lines->addWidget(read, 0, Qt::AlignLeading);
  lines->addStretch(1);
  body->addLayout(lines, 1);
  column->addLayout(body);

  // The card's own fill: the glass's, leaning a little to the accent.
  const QColor glass = theme.surfaces.glass;
  // The share of the way from the glass colour to the accent, worked out for each channel. In
  // light mode a glass channel of 1.0 and an accent channel of 0.5 give 1.0 - 0.5 * 0.12 = 0.94.
  // The dark mode leans further. The tint comes out fully opaque, as fromRgbF() is given no alpha.
  const double lean = dark() ? 0.22 : 0.12;
  const QColor tint = QColor::fromRgbF(glass.redF() + (accent.redF() - glass.redF()) * lean,
                                       glass.greenF() + (accent.greenF() - glass.greenF()) * lean,
                                       glass.blueF() + (accent.blueF() - glass.blueF()) * lean);
  auto* card = new DiscoveryGlass(inside, QMargins(18, 16, 18, 18), 24, true, tint, parent);
  card->setObjectName(QStringLiteral("DiscoveryDailyCard"));
  card->setProperty("bookId", book.id);
  Q_UNUSED(shown);
  return card;
}

// Keys that a focused child does not use travel up to here, which is also why fillSlot() moves the
// focus to the feed when it removes the widget that had it. F5 with a modifier is left to the
// widgets above.
void HomeDiscoveryView::keyPressEvent(QKeyEvent* event) {
  // F5 refreshes wherever the focus is inside the feed.
  if (event->key() == Qt::Key_F5 && event->modifiers() == Qt::NoModifier) {
    refresh();
    return;
  }
  QWidget::keyPressEvent(event);
}

void HomeDiscoveryView::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  // Once the new size has reached the feed's layout.
  postBuild(Qt::NormalEventPriority);
}

// The first show is what starts the building: while the feed is hidden nextToBuild() passes over
// sections not made yet. A settings change that came while it was hidden is finished first, and
// followSettings() then covers the building too through sync().
void HomeDiscoveryView::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  if (followPending_) {
    followSettings();
    return;
  }
  buildVisible();
}

}  // namespace maralen
