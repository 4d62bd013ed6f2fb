/*
 * Stacks an article's segments in one column, making and measuring their renderers bit by bit
 * while estimated heights stand in for the rest. fillSight() handles what is near the viewport at
 * once; runSlice() does the remainder in short timer turns. Both note an anchor, measure, then
 * call restack() and commit(), which passes the new height on and scrolls the anchored text back
 * into place. filling_ marks a running layout pass and adjusting_ a scroll the reader did not
 * make, so these steps do not set each other off. Measuring starts once resizeEvent() has brought
 * a width.
 */
#include "widgets/segments/article_segments_view.h"

#include "controllers/settings_controller.h"
#include "widgets/segments/shared_segment_renderer.h"

#include <QAbstractScrollArea>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QLayout>
#include <QScrollArea>
#include <QScrollBar>

#include <algorithm>
#include <cmath>

namespace maralen {
namespace {

// One slice of idle layout stops making segments after this long, so that
// with the column's own bookkeeping a turn of the loop stays well under a
// frame.
constexpr qint64 kSliceBudgetNs = 3'000'000;

// The renderers and the height calculations below share this padding, so estimated and re-wrapped
// text leaves out the same space as laid-out text.
EdgeInsets textPadding() {
  return EdgeInsets{0, 0, 0, 10};
}

SharedSegmentRenderer::Inputs rendererInputs(const ArticleSegmentsView::Inputs& inputs, const Segment& segment) {
  SharedSegmentRenderer::Inputs r;
  r.segment = segment;
  r.settingsController = inputs.settingsController;
  r.textTransform = inputs.textTransform;
  r.textDirection = inputs.textDirection;
  r.isHighlighted = false;
  r.onBookTap = inputs.onBookTap;
  // estimate() repeats these figures as plain numbers: 24 for twice 12, 16 for twice 8, and the
  // factor 0.42. A change here needs the same change there.
  r.dividerPadding = EdgeInsets::symmetric(0, 12);
  r.imagePadding = EdgeInsets::symmetric(0, 12);
  r.tablePadding = EdgeInsets::symmetric(0, 8);
  r.textPadding = textPadding();
  r.imageAlignment = Qt::AlignCenter;
  r.imageMaxHeightFactor = 0.42;
  r.imageCornerRadius = 14;
  r.flatLayout = false;
  r.screenHeight = inputs.screenHeight;
  return r;
}

}  // namespace

// Keeps only the last book card and moves it to the end: text, card A, text, card B becomes text,
// text, card B. A card segment without book data stays where it was.
QList<Segment> ArticleSegmentsView::buildDisplaySegments(const QList<Segment>& segments) {
  QList<Segment> out;
  std::optional<Segment> lastCard;
  for (const Segment& segment : segments) {
    if (segment.isBookCard() && segment.book) {
      lastCard = segment;
      continue;
    }
    out << segment;
  }
  if (lastCard) out << *lastCard;
  return out;
}

ArticleSegmentsView::ArticleSegmentsView(Inputs inputs, QWidget* parent) : QWidget(parent), inputs_(std::move(inputs)) {
  setObjectName(QStringLiteral("ArticleSegmentsView"));
  QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
  policy.setHeightForWidth(true);
  setSizePolicy(policy);
  // Read once: the screen rebuilds the view when its settings change.
  if (!inputs_.settingsController) inputs_.settingsController = SettingsController::existing();
  for (const Segment& segment : buildDisplaySegments(inputs_.segments)) slots_.push_back(Slot{segment});
  inputs_.segments.clear();
  // Hints are matched by position, so their number must equal that of the display segments, after
  // surplus cards are dropped, and not that of the source list.
  const bool hinted = inputs_.heightHintsWidth > 0 && inputs_.heightHints.size() == slots_.size();
  for (std::size_t i = 0; i < slots_.size(); ++i) {
    const int hint = hinted ? inputs_.heightHints[i] : 0;
    slots_[i].height = hint > 0 ? hint : estimate(int(i), 0);
  }
  // Emptied so that heightForWidth() and resizeEvent() do not mistake the estimates for hinted
  // heights.
  if (!hinted) inputs_.heightHints.clear();
  restack();
  slice_.setSingleShot(true);
  // A zero interval fires once the waiting events are handled, so input and painting get their
  // turn between slices.
  slice_.setInterval(0);
  connect(&slice_, &QTimer::timeout, this, &ArticleSegmentsView::runSlice);
}

ArticleSegmentsView::~ArticleSegmentsView() {
  // Whoever waits for this column goes on, and finds it gone.
  laidOutCompletion_.complete();
}

// Forces a renderer for every segment. With a width known the whole column is measured too;
// without one the new renderers are stacked on their estimated heights.
QList<SharedSegmentRenderer*> ArticleSegmentsView::renderers() {
  QList<SharedSegmentRenderer*> out;
  bool made = false;
  for (int i = 0; i < segmentCount(); ++i) {
    if (!slots_[i].renderer) {
      make(i);
      made = true;
    }
    out << slots_[i].renderer;
  }
  if (made && width_ > 0)
    finishLayout();
  else if (made)
    restack();
  return out;
}

QList<SharedSegmentRenderer*> ArticleSegmentsView::madeRenderers() const {
  QList<SharedSegmentRenderer*> out;
  for (const Slot& slot : slots_)
    if (slot.renderer) out << slot.renderer;
  return out;
}

bool ArticleSegmentsView::isMade(int segment) const {
  return segment >= 0 && segment < segmentCount() && slots_[segment].renderer;
}

bool ArticleSegmentsView::isMeasured(int segment) const {
  return isMade(segment) && slots_[segment].measured;
}

// Until the segment and those above it are measured, the rectangle rests on estimates and can
// still move.
QRect ArticleSegmentsView::segmentRect(int segment) const {
  if (segment < 0 || segment >= segmentCount()) return {};
  return QRect(0, slots_[segment].top, width(), slots_[segment].height);
}

// Without a width nothing can be measured, so only an empty column counts as laid out.
bool ArticleSegmentsView::isLaidOut() const {
  if (width_ <= 0) return slots_.empty();
  return std::all_of(slots_.begin(), slots_.end(), [](const Slot& s) { return s.renderer && s.measured; });
}

// A zero marks a height that is still an estimate. The constructor reads a zero hint as unknown,
// so this list can serve as hints for a later view of the same segments.
std::vector<int> ArticleSegmentsView::measuredHeights() const {
  std::vector<int> out;
  out.reserve(slots_.size());
  for (const Slot& slot : slots_) out.push_back(slot.measured ? slot.height : 0);
  return out;
}

SharedSegmentRenderer* ArticleSegmentsView::make(int segment) {
  Slot& slot = slots_[segment];
  if (slot.renderer) return slot.renderer;
  // Placed and shown by the next restack(), once measured: shown at once it
  // would mark the top of the viewport for a repaint it does not need.
  slot.renderer = new SharedSegmentRenderer(rendererInputs(inputs_, slot.segment), this);
  return slot.renderer;
}

// Returns whether the height differs from the one held, not whether measuring took place: a first
// measurement that confirms the estimate returns false. Callers that have just made a renderer
// must therefore restack on their own account.
bool ArticleSegmentsView::measure(int segment) {
  Slot& slot = slots_[segment];
  if (!slot.renderer || width_ <= 0) return false;
  const int height = std::max(0, slot.renderer->heightForWidth(width_));
  slot.measured = true;
  if (slot.renderer->kind() == SharedSegmentRenderer::Kind::Text) {
    const int chars = int(slot.segment.text.value_or(QString()).size());
    const int inner = std::max(1, width_ - int(textPadding().left + textPadding().right));
    const int body = height - int(textPadding().top + textPadding().bottom);
    // These sums give estimate() the average area a character takes in this article. Very short
    // texts are left out, as the empty rest of their line would weigh too heavily.
    if (chars > 20 && body > 0) {
      textArea_ += double(body) * inner;
      textChars_ += chars;
    }
  }
  if (height == slot.height) return false;
  slot.height = height;
  return true;
}

// Guesses a height without making a renderer. A width of 0 means not yet known and is taken as
// 600.
int ArticleSegmentsView::estimate(int segment, int width) const {
  const Slot& slot = slots_[segment];
  const int w = width > 0 ? width : 600;
  const double fontSize =
      std::clamp(inputs_.settingsController ? inputs_.settingsController->fontSize() : 20.0, 10.0, 48.0);
  const double lineHeight =
      inputs_.settingsController ? std::clamp(inputs_.settingsController->lineHeight(), 1.0, 3.0) : 1.5;
  switch (SharedSegmentRenderer::kindOf(slot.segment)) {
    case SharedSegmentRenderer::Kind::Divider: return 40;
    case SharedSegmentRenderer::Kind::Image: {
      const std::optional<QSizeF> known = SharedSegmentRenderer::knownImageSize(slot.segment);
      if (!known) return 24 + 220;
      const QSizeF box =
          SharedSegmentRenderer::imageBoxSize(*known, std::max(1, w), inputs_.screenHeight.value_or(1000), 0.42);
      return 24 + int(std::lround(box.height()));
    }
    case SharedSegmentRenderer::Kind::Video: return 24 + w * 9 / 16;
    case SharedSegmentRenderer::Kind::VideoPlaceholder: return 24 + w * 9 / 16;
    case SharedSegmentRenderer::Kind::BookCard: return 24 + 280;
    // Taken as four rows, each one line of text plus 16: at size 20 and line height 1.5 that is 16
    // + 4 * 46 = 200.
    case SharedSegmentRenderer::Kind::Table: return 16 + 4 * int(fontSize * lineHeight + 16);
    case SharedSegmentRenderer::Kind::Text: break;
  }
  const int pad = int(textPadding().top + textPadding().bottom);
  const int inner = std::max(1, w - int(textPadding().left + textPadding().right));
  const double line = fontSize * lineHeight;
  // Until a few paragraphs are measured: a character about half the size wide.
  const double area = textChars_ > 200 ? textArea_ / textChars_ : fontSize * 0.55 * line;
  const double chars = double(slot.segment.text.value_or(QString()).size());
  // Rounded up to whole lines, with one line as the least, so empty text still takes room. At size
  // 20 and line height 1.5 a line is 30 and the first-guess area 330; 1000 characters at an inner
  // width of 600 then fill 18.3 lines, so 19 lines or 570.
  const double body = std::max(line, std::ceil(chars * area / inner / line) * line);
  return pad + int(std::lround(body));
}

// Answers for a width the column does not have, leaving the slots untouched, so a layout may try
// out several widths.
int ArticleSegmentsView::estimatedTotal(int width) const {
  int total = 0;
  for (int i = 0; i < segmentCount(); ++i) {
    const Slot& slot = slots_[i];
    if (slot.measured && width_ > 0 && slot.renderer && slot.renderer->kind() == SharedSegmentRenderer::Kind::Text) {
      // The measured text re-wrapped at the other width.
      const int pad = int(textPadding().top + textPadding().bottom);
      const double was = std::max(1, width_ - int(textPadding().left + textPadding().right));
      const double now = std::max(1, width - int(textPadding().left + textPadding().right));
      // Text keeps its area when the width changes, so a body of 300 at 600 wide becomes 450 at
      // 400 wide. The padding does not scale and is taken out first.
      total += pad + int(std::lround((slot.height - pad) * was / now));
    } else if (slot.measured) {
      total += slot.height;
    } else {
      total += estimate(i, width);
    }
  }
  return total;
}

// Turns heights into positions: 40, 100 and 60 give tops of 0, 40 and 140 and a total of 200. It
// has to run after a height changes and before tops or total_ are relied on. New renderers also
// get their box and become visible here.
void ArticleSegmentsView::restack() {
  int y = 0;
  const int w = std::max(width(), 0);
  for (Slot& slot : slots_) {
    slot.top = y;
    y += slot.height;
    if (slot.renderer) {
      const QRect box(0, slot.top, w, slot.height);
      if (slot.renderer->geometry() != box) slot.renderer->setGeometry(box);
      if (slot.renderer->isHidden()) slot.renderer->show();
    }
  }
  total_ = y;
}

QSize ArticleSegmentsView::sizeHint() const {
  const int w = width_ > 0 ? width_ : 400;
  return QSize(w, heightForWidth(w));
}

QSize ArticleSegmentsView::minimumSizeHint() const {
  return QSize(0, 0);
}

// total_ holds for the current width or, before there is one, for the width the hints were taken
// at. Other widths get an estimate.
int ArticleSegmentsView::heightForWidth(int width) const {
  if (width_ > 0) return width == width_ ? total_ : estimatedTotal(width);
  if (!inputs_.heightHints.empty() && width == inputs_.heightHintsWidth) return total_;
  // Nothing measured yet: estimates at that width.
  int total = 0;
  for (int i = 0; i < segmentCount(); ++i) total += estimate(i, width);
  return total;
}

// Finds the nearest area that holds this column inside its viewport. An area that is an ancestor
// in some other way does not count, and without a match the result is null.
QAbstractScrollArea* ArticleSegmentsView::scrollArea() const {
  for (const QWidget* w = this; w; w = w->parentWidget()) {
    auto* area = qobject_cast<QAbstractScrollArea*>(w->parentWidget());
    if (area && area->viewport() == w) return area;
  }
  return nullptr;
}

QScrollBar* ArticleSegmentsView::scrollBar() const {
  QAbstractScrollArea* area = scrollArea();
  return area ? area->verticalScrollBar() : nullptr;
}

// The viewport's top and bottom in the column's own coordinates. With the column starting 50 below
// the top of a viewport 600 high, this gives -50 and 550.
std::optional<std::pair<int, int>> ArticleSegmentsView::sight() const {
  QAbstractScrollArea* area = scrollArea();
  if (!area) return std::nullopt;
  const QWidget* viewport = area->viewport();
  const int top = mapFrom(viewport, QPoint(0, 0)).y();
  return std::make_pair(top, top + viewport->height());
}

// Returns at once while the scroll bar is the same, so it can be called on each pass. When the
// column has moved to another area, the old bar and viewport are let go first, or they would go on
// triggering fills.
void ArticleSegmentsView::follow() {
  QAbstractScrollArea* area = scrollArea();
  QScrollBar* bar = area ? area->verticalScrollBar() : nullptr;
  if (bar == followed_) return;
  if (followed_) disconnect(followed_, nullptr, this, nullptr);
  if (followedViewport_) followedViewport_->removeEventFilter(this);
  followed_ = bar;
  followedViewport_ = area ? area->viewport() : nullptr;
  if (!bar) return;
  connect(bar, &QScrollBar::valueChanged, this, [this] {
    if (adjusting_) return;
    // The reader moved: what comes into sight is laid out before it shows.
    fillSight();
  });
  followedViewport_->installEventFilter(this);
}

bool ArticleSegmentsView::eventFilter(QObject* watched, QEvent* event) {
  // The filter sees the event before the viewport has handled it, so the fill waits for the next
  // turn of the loop.
  if (watched == followedViewport_ && event->type() == QEvent::Resize && width_ > 0)
    QTimer::singleShot(0, this, [this] { fillSight(); });
  return QWidget::eventFilter(watched, event);
}

// Names the segment at the viewport's top edge and how far into it that edge lies. With tops of 0,
// 40 and 140 and an edge at 100, that is segment 1 with offset 60. While the column's start is at
// or below the edge there is nothing to hold, and no anchor is given.
std::optional<ArticleSegmentsView::Anchor> ArticleSegmentsView::anchorAtTop() const {
  const std::optional<std::pair<int, int>> span = sight();
  if (!span || span->first <= 0 || slots_.empty()) return std::nullopt;
  const int top = span->first;
  // Past the end, the offset counts from the column's bottom, so whatever follows the column keeps
  // its place when the column's height changes.
  if (top >= total_) return Anchor{segmentCount(), top - total_};
  const auto it = std::upper_bound(slots_.begin(), slots_.end(), top,
                                   [](int y, const Slot& slot) { return y < slot.top + slot.height; });
  const int index = int(std::clamp<std::ptrdiff_t>(it - slots_.begin(), 0, segmentCount() - 1));
  return Anchor{index, top - slots_[index].top};
}

// Adds the segment's height to the anchor, so that applyPendingPlace() can scale the offset if the
// segment comes out at another height.
std::optional<ArticleSegmentsView::Place> ArticleSegmentsView::placeAtTop() const {
  const std::optional<Anchor> anchor = anchorAtTop();
  if (!anchor) return std::nullopt;
  if (anchor->segment >= segmentCount()) return Place{anchor->segment, anchor->offset, 0};
  return Place{anchor->segment, anchor->offset, slots_[anchor->segment].height};
}

// Before the first width the place is only stored, and resizeEvent() applies it later.
void ArticleSegmentsView::reveal(const Place& place) {
  pendingPlace_ = place;
  if (width_ > 0) applyPendingPlace();
}

void ArticleSegmentsView::applyPendingPlace() {
  if (!pendingPlace_ || width_ <= 0 || slots_.empty()) return;
  // Cleared before the work begins, since commit() can lead to a resize, which would otherwise
  // apply the same place again.
  const Place place = *std::exchange(pendingPlace_, std::nullopt);
  const int index = std::clamp(place.segment, 0, segmentCount());
  // The place's own segment and the screen below it first: their heights are
  // the ones the reader sees.
  const std::optional<std::pair<int, int>> span = sight();
  const int screen = span ? span->second - span->first : 600;
  for (int i = std::min(index, segmentCount() - 1), seen = 0; i < segmentCount() && seen < 2 * screen; ++i) {
    make(i);
    if (!slots_[i].measured) measure(i);
    seen += slots_[i].height;
  }
  restack();
  // No anchor is passed: the jump below decides the position, and the old one need not be
  // restored.
  commit(std::nullopt);
  int y = total_ + place.offset;
  if (index < segmentCount()) {
    const int height = slots_[index].height;
    // An unchanged height keeps the exact offset, a changed one the same share: 50 into a height
    // of 200 is a quarter, which becomes 75 in a height of 300.
    const double share = place.height > 0 ? std::clamp(double(place.offset) / place.height, 0.0, 1.0) : 0.0;
    y = slots_[index].top + (height == place.height ? place.offset : int(std::lround(share * height)));
  }
  scrollTo(y);
  fillSight();
}

// Moves the bar by a difference, so the height of whatever lies above the column need not be
// known. The bar limits the value to its range, so the range must be up to date first. adjusting_
// keeps the bar's signal from starting another fill.
void ArticleSegmentsView::scrollTo(int columnY) {
  QScrollBar* bar = scrollBar();
  const std::optional<std::pair<int, int>> span = sight();
  if (!bar || !span) return;
  const int delta = columnY - span->first;
  if (delta == 0) return;
  const bool was = std::exchange(adjusting_, true);
  bar->setValue(bar->value() + delta);
  adjusting_ = was;
}

// Layout work in here can resize or scroll the column and so lead back to this method; filling_
// turns such nested calls away. Segments out of sight are left to the timer.
void ArticleSegmentsView::fillSight() {
  if (width_ <= 0 || slots_.empty() || filling_) return;
  const bool was = std::exchange(filling_, true);
  fillSightNow();
  filling_ = was;
  scheduleSlice();
}

void ArticleSegmentsView::fillSightNow() {
  follow();
  const std::optional<std::pair<int, int>> span = sight();
  // Outside a scroll area there is no viewport to limit the work, so the whole column is laid out
  // at once.
  if (!span) {
    finishLayout();
    return;
  }
  const std::optional<Anchor> anchor = anchorAtTop();
  const int viewport = std::max(1, span->second - span->first);
  // A screen beyond the viewport either way, so that a step of the wheel
  // finds its text ready.
  const int screen = viewport;
  bool touched = false;
  // A newly made renderer counts as touched even if its height matches the estimate, because
  // restack() still has to place and show it.
  const auto layOut = [&](int i) {
    if (!slots_[i].renderer) {
      make(i);
      touched = true;
    }
    if (!slots_[i].measured) touched |= measure(i);
    return slots_[i].height;
  };
  // The anchored segment keeps its place in the viewport: from it down to a
  // screen below the viewport, then a screen above it.
  const int first = anchor ? std::min(anchor->segment, segmentCount()) : 0;
  const int fromTop = anchor ? anchor->offset : span->first;
  // Heights are counted from the top of the first segment. With an anchor offset of 60 and a
  // viewport of 600 the run goes on to 60 + 600 + 600 = 1260.
  for (int i = first, y = 0; i < segmentCount() && y < fromTop + viewport + screen; ++i) y += layOut(i);
  for (int i = first - 1, above = 0; i >= 0 && above < screen; --i) above += layOut(i);
  if (touched) {
    restack();
    commit(anchor);
  }
  noteLaidOut();
}

// Lays out the whole column in one go, without a time limit. restack() runs even if no height
// changed, to place and show renderers that were just made.
void ArticleSegmentsView::finishLayout() {
  if (width_ <= 0) return;
  const bool was = std::exchange(filling_, true);
  const std::optional<Anchor> anchor = anchorAtTop();
  bool changed = false;
  for (int i = 0; i < segmentCount(); ++i) {
    make(i);
    if (!slots_[i].measured) changed |= measure(i);
  }
  restack();
  if (changed) commit(anchor);
  filling_ = was;
  noteLaidOut();
}

// Expects restack() to have run. The order matters: the scroll range must take in the new height
// before scrollTo(), or the bar would cut the value off. If segments above the anchor grew by 80,
// its top moved down by 80 and the bar follows by as much.
void ArticleSegmentsView::commit(std::optional<Anchor> anchor) {
  updateGeometry();
  settleExtent();
  if (!anchor) return;
  const int y =
      anchor->segment >= segmentCount() ? total_ + anchor->offset : slots_[anchor->segment].top + anchor->offset;
  scrollTo(y);
}

void ArticleSegmentsView::settleExtent() {
  auto* area = qobject_cast<QScrollArea*>(scrollArea());
  if (!area || !area->widget() || !area->widgetResizable()) return;
  // The page's layout and the area's range take the new height in this
  // turn, so the anchored text never shows at its old place.
  QWidget* page = area->widget();
  if (page != this && page->layout()) page->layout()->activate();
  // Sent directly instead of posted, so the area has handled it when the call returns. Scroll
  // changes it causes are marked as not the reader's.
  QEvent request(QEvent::LayoutRequest);
  const bool was = std::exchange(adjusting_, true);
  QCoreApplication::sendEvent(area, &request);
  adjusting_ = was;
}

// Returns -1 when every segment is made and measured.
int ArticleSegmentsView::nextToLayOut() const {
  // Downwards from the viewport first (where the reader goes), then upwards.
  const std::optional<std::pair<int, int>> span = sight();
  const int top = span ? std::max(0, span->first) : 0;
  int first = 0;
  while (first < segmentCount() && slots_[first].top + slots_[first].height <= top) ++first;
  for (int i = first; i < segmentCount(); ++i)
    if (!slots_[i].renderer || !slots_[i].measured) return i;
  for (int i = std::min(first, segmentCount()) - 1; i >= 0; --i)
    if (!slots_[i].renderer || !slots_[i].measured) return i;
  return -1;
}

void ArticleSegmentsView::scheduleSlice() {
  if (width_ <= 0 || isLaidOut() || slice_.isActive()) return;
  slice_.start();
}

void ArticleSegmentsView::runSlice() {
  if (width_ <= 0 || filling_) return;
  const bool was = std::exchange(filling_, true);
  follow();
  const std::optional<Anchor> anchor = anchorAtTop();
  QElapsedTimer spent;
  spent.start();
  bool changed = false;
  bool made = false;
  // Resumed where the last segment was found: every one before it in this
  // order is done.
  int next = nextToLayOut();
  const int firstBelow = next;
  // The time is checked between segments only, so a single large one can run past the budget.
  while (next >= 0 && spent.nsecsElapsed() < kSliceBudgetNs) {
    if (!slots_[next].renderer) {
      make(next);
      made = true;
    }
    changed |= measure(next);
    // Downwards, then upwards from the first one found.
    if (next >= firstBelow) {
      while (++next < segmentCount() && slots_[next].renderer && slots_[next].measured) {
      }
      // Everything from firstBelow to the end is done by now, so the new search gives an earlier
      // index, for the upward branch, or -1.
      if (next >= segmentCount()) next = nextToLayOut();
    } else {
      while (--next >= 0 && slots_[next].renderer && slots_[next].measured) {
      }
    }
  }
  if (changed || made) {
    restack();
    commit(anchor);
  }
  filling_ = was;
  noteLaidOut();
  // Restarts the timer until the whole column is laid out.
  scheduleSlice();
}

// Renderers and heights stay; only the flags drop, so the heights serve as estimates until the
// segments are measured again.
void ArticleSegmentsView::markUnmeasured() {
  for (Slot& slot : slots_) slot.measured = false;
}

// Completes and signals once for each finished layout. When a finished column becomes unfinished,
// as after a change of width, a fresh completion takes over, so new waiters wait for the next
// finish.
void ArticleSegmentsView::noteLaidOut() {
  if (!isLaidOut()) {
    if (laidOutCompletion_.isDone()) laidOutCompletion_ = Completion<void>();
    return;
  }
  if (laidOutCompletion_.isDone()) return;
  laidOutCompletion_.complete();
  emit laidOut();
}

void ArticleSegmentsView::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  if (width() <= 0) return;
  // The area taking a new height from inside a layout pass of ours.
  if (filling_ && width() == width_) {
    restack();
    return;
  }
  if (width() != width_) {
    // The reader's place, taken on the old heights, is found again on the
    // new ones.
    if (!pendingPlace_ && width_ > 0) pendingPlace_ = placeAtTop();
    // The measured heights held for the old width: as estimates, the text
    // re-wrapped, until measured again.
    const int was = width_;
    std::vector<int> heights;
    if (was > 0) {
      const int pad = int(textPadding().top + textPadding().bottom);
      const double before = std::max(1, was - int(textPadding().left + textPadding().right));
      const double after = std::max(1, width() - int(textPadding().left + textPadding().right));
      for (int i = 0; i < segmentCount(); ++i) {
        Slot& slot = slots_[i];
        if (!slot.measured) {
          slot.height = estimate(i, width());
        } else if (slot.renderer && slot.renderer->kind() == SharedSegmentRenderer::Kind::Text) {
          slot.height = pad + int(std::lround((slot.height - pad) * before / after));
        }
      }
    } else if (inputs_.heightHintsWidth != width() || inputs_.heightHints.empty()) {
      // On the first width, hinted heights taken at exactly this width are kept; otherwise the
      // constructor's guesses give way to estimates for the real width.
      for (int i = 0; i < segmentCount(); ++i) slots_[i].height = estimate(i, width());
    }
    // The conversion above needs the old width and the measured flags, so both change only now.
    width_ = width();
    markUnmeasured();
    restack();
    noteLaidOut();
  } else {
    restack();
  }
  if (pendingPlace_)
    applyPendingPlace();
  else
    fillSight();
}

// The column may have been put into another scroll area since its last resize, so the bar to
// follow is looked up again.
void ArticleSegmentsView::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  follow();
  if (width_ > 0) fillSight();
}

// The request does not say which renderer changed, so each measured one is asked again, while the
// others wait for their normal turn. Requests that arrive during a layout pass of the column's own
// are left to that pass.
bool ArticleSegmentsView::event(QEvent* event) {
  // A renderer whose height follows what it loaded (a picture, a card).
  if (event->type() == QEvent::LayoutRequest && width_ > 0 && !filling_) {
    const std::optional<Anchor> anchor = anchorAtTop();
    bool changed = false;
    for (int i = 0; i < segmentCount(); ++i)
      if (slots_[i].renderer && slots_[i].measured) changed |= measure(i);
    if (changed) {
      restack();
      commit(anchor);
    }
  }
  return QWidget::event(event);
}

}  // namespace maralen
