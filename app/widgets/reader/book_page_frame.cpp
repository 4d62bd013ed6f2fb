/*
 * Draws the bound-book surround of book mode and the single pages inside it. BookFrame derives its
 * colours from the paper, places and clips the content inside its inner block, and paints blocks
 * and shadows from pictures that it makes again when the look, the pixel ratio or the parts shown
 * change. Shades lies above the content and reads the frame's colours while painting, so it is
 * raised again after new content comes in. BookPageView starts as bare paper, makes its title,
 * scrolling body and folio on the first show or on request, and can drop them again. One
 * right-to-left flag decides on which side the spine lies.
 */
#include "widgets/reader/book_page_frame.h"

#include "controllers/settings_controller.h"
#include "theme/app_colors.h"
#include "theme/reader_colors.h"
#include "widgets/discovery_glass.h"
#include "widgets/tote_text.h"

#include <QApplication>
#include <QEvent>
#include <QHBoxLayout>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace maralen {
namespace {

// Replaces the alpha and does not multiply it: a colour that comes in half transparent leaves with
// exactly the alpha given.
QColor withAlpha(QColor color, double alpha) {
  color.setAlphaF(float(std::clamp(alpha, 0.0, 1.0)));
  return color;
}

// A rule of a fractional height, drawn antialiased in a one-pixel row.
class Rule final : public QWidget {
 public:
  Rule(QColor color, double thickness, int width, QWidget* parent) : QWidget(parent), color_(color), h_(thickness) {
    setFixedHeight(1);
    if (width > 0) setFixedWidth(width);
    setAttribute(Qt::WA_TransparentForMouseEvents);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // With antialiasing a height of 0.75 covers three quarters of the pixel row, so at a pixel
    // ratio of 1 the line shows at three quarters of its colour's strength.
    painter.fillRect(QRectF(0, 0, width(), h_), color_);
  }

 private:
  QColor color_;
  double h_;
};

// A path of a rectangle whose left and right corners have their own radii.
QPainterPath sideRoundedRect(const QRectF& r, double leftRadius, double rightRadius) {
  QPainterPath path;
  // Half the shorter side is the largest radius that fits; beyond it the arcs of two corners would
  // overlap. On a wide rectangle 10 high a radius of 9 becomes 5.
  const double l = std::min({leftRadius, r.width() / 2, r.height() / 2});
  const double rr = std::min({rightRadius, r.width() / 2, r.height() / 2});
  path.moveTo(r.left() + l, r.top());
  path.lineTo(r.right() - rr, r.top());
  // Qt counts angles anticlockwise from three o'clock: 90 is the top of the circle, and a sweep of
  // -90 runs clockwise. The four arcs follow the outline clockwise and begin where the line before
  // them ends.
  path.arcTo(QRectF(r.right() - 2 * rr, r.top(), 2 * rr, 2 * rr), 90, -90);
  path.lineTo(r.right(), r.bottom() - rr);
  path.arcTo(QRectF(r.right() - 2 * rr, r.bottom() - 2 * rr, 2 * rr, 2 * rr), 0, -90);
  path.lineTo(r.left() + l, r.bottom());
  path.arcTo(QRectF(r.left(), r.bottom() - 2 * l, 2 * l, 2 * l), 270, -90);
  path.lineTo(r.left(), r.top() + l);
  path.arcTo(QRectF(r.left(), r.top(), 2 * l, 2 * l), 180, -90);
  path.closeSubpath();
  return path;
}

// relayout() masks the content with the same two radii that paintBlocks() gives the inner block.
// Different values in the two places would make pages and block part at the corners.
constexpr double kInnerSpineRadius = 3;
constexpr double kInnerFreeRadius = 9;

}  // namespace

void useReaderScrollBar(QAbstractScrollArea* area, const QColor& text) {
  const auto rgba = [](const QColor& c) {
    return QStringLiteral("rgba(%1, %2, %3, %4)").arg(c.red()).arg(c.green()).arg(c.blue()).arg(c.alphaF());
  };
  QScrollBar* bar = area->verticalScrollBar();
  // A sheet set again restyles the bar all the same: only a new one is set.
  const QString sheet = QStringLiteral(
                            "QScrollBar:vertical { width: 6px; background: transparent; margin: 0; }"
                            "QScrollBar::handle:vertical { background: %1; border-radius: 3px; min-height: 24px; }"
                            "QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical { height: 0; }"
                            "QScrollBar::add-page:vertical, QScrollBar::sub-page:vertical { background: none; }")
                            .arg(rgba(withAlpha(text, 0.28)));
  if (bar->styleSheet() != sheet) bar->setStyleSheet(sheet);
}

// The channels move separately and in a straight line: 0.2 towards 1.0 by 0.25 gives 0.2 + 0.8 *
// 0.25 = 0.4. Holding t between 0 and 1 keeps the result between the two colours.
QColor blendTowards(const QColor& a, const QColor& b, double t) {
  t = std::clamp(t, 0.0, 1.0);
  const auto mix = [t](float x, float y) { return x + (y - x) * float(t); };
  return QColor::fromRgbF(mix(a.redF(), b.redF()), mix(a.greenF(), b.greenF()), mix(a.blueF(), b.blueF()),
                          mix(a.alphaF(), b.alphaF()));
}

// Dark paper is blended with frame colours of its own, light paper with one ink in growing steps:
// 0.07 for the inner block, 0.14 for the outer, 0.22 for the lines.
BookFrameColors BookFrameColors::forPaper(const QColor& paper, bool dark) {
  BookFrameColors c;
  if (dark) {
    c.outerBlock = blendTowards(paper, QColor::fromRgba(ReaderColors::kFrameDarkOuter), 0.55);
    c.outerBorder = withAlpha(QColor::fromRgba(ReaderColors::kFrameDarkOuter), 0.75);
    c.innerBlock = blendTowards(paper, QColor::fromRgba(ReaderColors::kFrameDarkInner), 0.34);
    c.innerLines = QColor::fromRgba(ReaderColors::kFrameDarkLines);
    c.spineShadow[0] = withAlpha(Qt::black, 0.38);
    c.spineShadow[1] = withAlpha(Qt::black, 0.14);
    c.spineShadow[2] = withAlpha(Qt::white, 0.03);
    c.edgeShade = withAlpha(Qt::black, 0.22);
  } else {
    const QColor ink = QColor::fromRgba(ReaderColors::kFrameLightInk);
    c.outerBlock = blendTowards(paper, ink, 0.14);
    c.outerBorder = withAlpha(blendTowards(paper, QColor::fromRgba(ReaderColors::kFrameLightEdge), 0.28), 0.45);
    c.innerBlock = blendTowards(paper, ink, 0.07);
    c.innerLines = blendTowards(paper, ink, 0.22);
    c.spineShadow[0] = withAlpha(Qt::black, 0.16);
    c.spineShadow[1] = withAlpha(Qt::black, 0.05);
    c.spineShadow[2] = withAlpha(Qt::white, 0.18);
    c.edgeShade = withAlpha(Qt::black, 0.07);
  }
  return c;
}

QColor BookPageLook::runningHeadColor() const {
  return withAlpha(text, 0.42);
}
QColor BookPageLook::headRuleColor() const {
  return withAlpha(text, dark ? 0.12 : 0.1);
}
QColor BookPageLook::folioColor() const {
  return withAlpha(text, 0.56);
}
QColor BookPageLook::folioRuleColor() const {
  return withAlpha(text, dark ? 0.22 : 0.18);
}

// Copies the settings as they are now. A page keeps the look it was made with, so a later change
// of settings reaches it by making the page again.
BookPageLook BookPageLook::of(const SettingsController& settings) {
  BookPageLook look;
  look.paper = QColor::fromRgba(settings.backgroundColor());
  look.text = QColor::fromRgba(settings.textColor());
  look.dark = settings.isDarkMode();
  look.rightToLeft = settings.useToteScript();
  return look;
}

// --- Frame ----------------------------------------------------------------------

// The spine's shadow and the free edge's shade, over the pages; pointer
// input goes through to the pages.
class BookFrame::Shades final : public QWidget {
 public:
  // Reads nothing from the frame, which is still being constructed when this runs. Colours and
  // direction are fetched at each paint, so after a change of look an update() is enough.
  explicit Shades(BookFrame* frame) : QWidget(frame), frame_(frame) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    const BookFrameColors& c = frame_->colors();
    const bool rtl = frame_->rightToLeft();
    const QRectF area = rect();
    const double spine = std::min(kSpineShadowWidth, area.width());
    const double edge = std::min(kEdgeShadeWidth, area.width());
    // Away from the spine.
    const QRectF spineBand =
        rtl ? QRectF(area.right() - spine, 0, spine, area.height()) : QRectF(0, 0, spine, area.height());
    // The gradient starts at the spine in either script, so the stops count from there. Over the
    // full 28 pixels they lie at 0, about 9, about 19 and 28; a narrower area squeezes them
    // together.
    QLinearGradient spineGradient(rtl ? spineBand.topRight() : spineBand.topLeft(),
                                  rtl ? spineBand.topLeft() : spineBand.topRight());
    spineGradient.setColorAt(0, c.spineShadow[0]);
    spineGradient.setColorAt(0.32, c.spineShadow[1]);
    spineGradient.setColorAt(0.68, c.spineShadow[2]);
    spineGradient.setColorAt(1, Qt::transparent);
    painter.fillRect(spineBand, spineGradient);
    // From the free edge inwards.
    const QRectF edgeBand =
        rtl ? QRectF(0, 0, edge, area.height()) : QRectF(area.right() - edge, 0, edge, area.height());
    QLinearGradient edgeGradient(rtl ? edgeBand.topLeft() : edgeBand.topRight(),
                                 rtl ? edgeBand.topRight() : edgeBand.topLeft());
    edgeGradient.setColorAt(0, c.edgeShade);
    edgeGradient.setColorAt(1, Qt::transparent);
    painter.fillRect(edgeBand, edgeGradient);
  }

 private:
  BookFrame* frame_;
};

BookFrame::BookFrame(QWidget* content, const QColor& paper, const QColor& pageShadow, bool dark, bool rightToLeft,
                     QWidget* parent)
    : QWidget(parent), shades_(new Shades(this)) {
  // The look goes first, so that the content is laid out for the right spine side as soon as it
  // arrives.
  setLook(paper, pageShadow, dark, rightToLeft);
  setContent(content);
}

void BookFrame::setContent(QWidget* content) {
  if (content_ == content) return;
  // The frame owns its content. With deleteLater() a replacement asked for from one of the old
  // content's own event handlers does not destroy it while it still runs.
  if (content_) content_->deleteLater();
  content_ = content;
  if (content_) {
    content_->setParent(this);
    content_->show();
  }
  // A widget given a new parent lands on top of its siblings, which would put the shades behind
  // the pages.
  shades_->raise();
  relayout();
}

void BookFrame::setLook(const QColor& paper, const QColor& pageShadow, bool dark, bool rightToLeft) {
  // Compared before the new values are stored, since afterwards nothing would differ. The size is
  // not looked at here: paintEvent() notices it by the areas of the parts.
  if (paper != paper_ || pageShadow != pageShadow_ || dark != dark_ || rightToLeft != rightToLeft_) pictures_.clear();
  paper_ = paper;
  pageShadow_ = pageShadow;
  dark_ = dark;
  rightToLeft_ = rightToLeft;
  colors_ = BookFrameColors::forPaper(paper, dark);
  relayout();
  update();
  shades_->update();
}

QRectF BookFrame::outerBlockRect() const {
  const double available = std::max(0, width());
  // The frame stops growing at kMaxWidth and is centred from there on. In a widget 1000 by 600 it
  // starts at 90, and the block lies at 102, 14 and measures 796 by 572. Sizes smaller than the
  // margins end at 0, not below.
  const double frameWidth = std::min<double>(kMaxWidth, available);
  const double x = (available - frameWidth) / 2;
  return QRectF(x + kMarginX, kMarginY, std::max(0.0, frameWidth - 2 * kMarginX),
                std::max(0.0, height() - 2.0 * kMarginY));
}

QRectF BookFrame::contentRect() const {
  // Outer padding: 2 above, 6 below, 2 on the spine side, 7 on the free
  // side; the inner block then keeps 3 on the free side and 2.5 below.
  const QRectF outer = outerBlockRect();
  const double spine = 2;
  const double free = 7 + 3;
  const double left = rightToLeft_ ? free : spine;
  const double right = rightToLeft_ ? spine : free;
  return outer.adjusted(left, 2, -right, -(6 + 2.5));
}

void BookFrame::relayout() {
  // contentRect() can end on half a pixel, a widget cannot. The intersection keeps the content to
  // pixels that the area touches.
  const QRect inner = contentRect().toAlignedRect().intersected(contentRect().toRect());
  if (content_) {
    content_->setGeometry(inner);
    // The pages are clipped to the inner block's corners.
    const double leftRadius = rightToLeft_ ? kInnerFreeRadius : kInnerSpineRadius;
    const double rightRadius = rightToLeft_ ? kInnerSpineRadius : kInnerFreeRadius;
    const QPainterPath clip = sideRoundedRect(QRectF(0, 0, inner.width(), inner.height()), leftRadius, rightRadius);
    // A region knows whole pixels only, so the arcs are flattened and rounded, and the cut is not
    // antialiased. It also takes the corners out of the content's mouse input.
    content_->setMask(QRegion(clip.toFillPolygon().toPolygon()));
  }
  shades_->setGeometry(inner);
  shades_->raise();
}

void BookFrame::resizeEvent(QResizeEvent*) {
  relayout();
}

std::vector<BoxShadow> BookFrame::shadows() const {
  // Two shadows: the page shadow below, and a close one towards the free side.
  const double towardsFree = rightToLeft_ ? -4 : 4;
  return {BoxShadow{pageShadow_, QPointF(0, 12), 30},
          BoxShadow{withAlpha(Qt::black, dark_ ? 0.3 : 0.12), QPointF(towardsFree, 3), 8}};
}

QRect BookFrame::pictureRect() const {
  const qreal ratio = devicePixelRatioF();
  // At a ratio that puts a logical pixel between device pixels the picture
  // keeps to the widget's origin, where the shadows were always placed.
  if (std::abs(ratio - std::round(ratio)) > 0.001) return rect();
  const QRectF outer = outerBlockRect();
  if (outer.isEmpty()) return {};
  // Rings grow by half their blur beyond the box moved by its offset; two
  // pixels more for the antialiased edge.
  double reach = 0;
  // The page shadow needs 30 / 2 + 12 = 27 and the close one 8 / 2 + 4 = 8. The larger counts, so
  // the margin below comes to 29.
  for (const BoxShadow& shadow : shadows())
    reach = std::max(reach, shadow.blurRadius / 2 + std::max(std::abs(shadow.offset.x()), std::abs(shadow.offset.y())));
  const int margin = int(std::ceil(reach)) + 2;
  return outer.toAlignedRect().adjusted(-margin, -margin, margin, margin).intersected(rect());
}

QList<QRect> BookFrame::shownParts() const {
  const QRect area = pictureRect();
  if (area.isEmpty()) return {};
  // An opaque content hides the frame inside its rounded corners.
  if (!content_ || !content_->isVisibleTo(this) || !content_->testAttribute(Qt::WA_OpaquePaintEvent) ||
      std::abs(devicePixelRatioF() - std::round(devicePixelRatioF())) > 0.001)
    return {area};
  // The free corners' radius of 9 and one pixel more give 10. The hidden part starts that far
  // inside the content, so what the mask cuts from the corners still gets its frame painted.
  const int corner = int(std::ceil(std::max(kInnerSpineRadius, kInnerFreeRadius))) + 1;
  const QRect hidden = content_->geometry().adjusted(corner, corner, -corner, -corner).intersected(area);
  if (hidden.isEmpty()) return {area};
  QList<QRect> parts;
  const auto add = [&](const QRect& part) {
    if (!part.isEmpty()) parts.append(part);
  };
  // The top and foot bands run the full width, the side bands fill the height between them. They
  // must not overlap, because half-transparent shadows drawn twice come out darker. A QRect
  // includes its last row and column, hence the - 1 and + 1.
  add(QRect(QPoint(area.left(), area.top()), QPoint(area.right(), hidden.top() - 1)));
  add(QRect(QPoint(area.left(), hidden.bottom() + 1), QPoint(area.right(), area.bottom())));
  add(QRect(QPoint(area.left(), hidden.top()), QPoint(hidden.left() - 1, hidden.bottom())));
  add(QRect(QPoint(hidden.right() + 1, hidden.top()), QPoint(area.right(), hidden.bottom())));
  return parts;
}

void BookFrame::paintEvent(QPaintEvent*) {
  QPainter onScreen(this);
  // The shadows are many soft rings: painted once per size and look, on
  // pictures of the parts that show only (a picture of the whole widget
  // costs a frame to clear and draw).
  const QList<QRect> parts = shownParts();
  const qreal ratio = devicePixelRatioF();
  // The pictures hold while the pixel ratio, the number of parts and their areas stay the same. A
  // change of colour or script does not show in these, which is why setLook() clears the list.
  bool same = ratio == pictureRatio_ && parts.size() == pictures_.size();
  for (qsizetype i = 0; same && i < parts.size(); ++i) same = parts.at(i) == pictures_.at(i).area;
  if (!same) {
    pictures_.clear();
    for (const QRect& area : parts) {
      // Rounded up, so that a fractional size leaves no strip without pixels: 126.25 becomes 127.
      QPixmap picture(int(std::ceil(area.width() * ratio)), int(std::ceil(area.height() * ratio)));
      picture.setDevicePixelRatio(ratio);
      picture.fill(Qt::transparent);
      QPainter painter(&picture);
      painter.setRenderHint(QPainter::Antialiasing);
      // paintBlocks() draws in the frame's coordinates; the shift brings this part's corner to the
      // picture's origin.
      painter.translate(-area.topLeft());
      paintBlocks(painter);
      painter.end();
      pictures_.append(Part{area, std::move(picture)});
    }
    pictureRatio_ = ratio;
  }
  for (const Part& part : pictures_) onScreen.drawPixmap(part.area.topLeft(), part.picture);
}

void BookFrame::paintBlocks(QPainter& painter) const {
  const QRectF outer = outerBlockRect();
  if (outer.isEmpty()) return;
  AppPanel::paintShadows(painter, outer, 11, shadows(), QColor(Qt::transparent));
  QPainterPath outerPath;
  outerPath.addRoundedRect(outer, 11, 11);
  painter.fillPath(outerPath, colors_.outerBlock);
  painter.setPen(QPen(colors_.outerBorder, 1.2));
  painter.drawPath(outerPath);

  // The inner block carries the stacked page edges on the free side and at
  // the foot.
  const double spine = 2;
  const double free = 7;
  // The inner block reaches 3 pixels further than contentRect() on the free side and 2.5 further
  // at the foot. The pages leave these strips uncovered, and the edge lines show there.
  const QRectF inner = outer.adjusted(rightToLeft_ ? free : spine, 2, -(rightToLeft_ ? spine : free), -6);
  const double leftRadius = rightToLeft_ ? kInnerFreeRadius : kInnerSpineRadius;
  const double rightRadius = rightToLeft_ ? kInnerSpineRadius : kInnerFreeRadius;
  const QPainterPath innerPath = sideRoundedRect(inner, leftRadius, rightRadius);
  painter.setPen(Qt::NoPen);
  painter.fillPath(innerPath, colors_.innerBlock);
  painter.setPen(QPen(colors_.innerLines, 1));
  // A pen is centred on its path, so half a pixel inwards keeps the line of width 1 within the
  // block.
  const double freeX = rightToLeft_ ? inner.left() + 0.5 : inner.right() - 0.5;
  painter.drawLine(QPointF(freeX, inner.top() + kInnerFreeRadius), QPointF(freeX, inner.bottom() - kInnerFreeRadius));
  painter.drawLine(QPointF(inner.left() + leftRadius, inner.bottom() - 0.5),
                   QPointF(inner.right() - rightRadius, inner.bottom() - 0.5));
}

// --- Page -----------------------------------------------------------------------

BookPageView::BookPageView(QList<qint64> positions, int pageNumber, int pageCount, QString bookTitle, BookPageLook look,
                           SegmentViewBuilder buildSegment, QWidget* parent)
    : QWidget(parent),
      positions_(std::move(positions)),
      pageNumber_(pageNumber),
      pageCount_(pageCount),
      title_(std::move(bookTitle)),
      look_(look),
      buildSegment_(std::move(buildSegment)) {
  // Holds because paintEvent() fills the whole rectangle. Were it to leave gaps, old pixels could
  // show there.
  setAttribute(Qt::WA_OpaquePaintEvent);
  setLayoutDirection(look_.rightToLeft ? Qt::RightToLeft : Qt::LeftToRight);
}

QString BookPageView::folioText(int pageNumber, int pageCount) {
  return QStringLiteral("%1 / %2").arg(pageNumber).arg(pageCount);
}

void BookPageView::showEvent(QShowEvent* event) {
  ensureBuilt();
  QWidget::showEvent(event);
}

void BookPageView::ensureBuilt() {
  if (built_) return;
  // Set before the builders run, so a call that comes back here while the segments are being made
  // does not start a second layout.
  built_ = true;
  auto* column = new QVBoxLayout(this);
  // 36 on the spine side, 30 on the free side, 28 above, 24 below.
  column->setContentsMargins(look_.rightToLeft ? 30 : 36, 28, look_.rightToLeft ? 36 : 30, 24);
  column->setSpacing(0);

  head_ = new ToteText(title_, this);
  head_->setObjectName(QStringLiteral("runningHead"));
  TextStyle headStyle;
  headStyle.color = look_.runningHeadColor().rgba();
  headStyle.fontSize = 11.5;
  headStyle.fontWeight = 500;
  headStyle.letterSpacing = 0.3;
  head_->setTextStyle(headStyle);
  head_->setMaxLines(1);
  head_->setSoftWrap(false);
  head_->setOverflow(TextOverflow::Ellipsis);
  column->addWidget(head_);
  column->addSpacing(6);
  column->addWidget(new Rule(look_.headRuleColor(), 0.75, 0, this));
  column->addSpacing(12);

  body_ = new QScrollArea(this);
  body_->setObjectName(QStringLiteral("pageBody"));
  body_->setFrameShape(QFrame::NoFrame);
  body_->setWidgetResizable(true);
  body_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  // The paper shows through the body.
  QPalette clear = body_->palette();
  clear.setColor(QPalette::Window, Qt::transparent);
  clear.setColor(QPalette::Base, Qt::transparent);
  body_->setPalette(clear);
  useReaderScrollBar(body_, look_.text);
  body_->setAutoFillBackground(false);
  body_->viewport()->setAutoFillBackground(false);
  auto* inner = new QWidget(body_);
  auto* segments = new QVBoxLayout(inner);
  segments->setContentsMargins(0, 0, 0, 0);
  segments->setSpacing(0);
  for (const qint64 position : positions_) {
    QWidget* view = buildSegment_ ? buildSegment_(position) : nullptr;
    // A position no longer in the list gives no view and is skipped.
    if (!view) continue;
    segments->addWidget(view);
    // The inner widget owns the view from here on; the list merely borrows it, so release() has to
    // clear the list as well.
    segmentViews_.append(view);
  }
  // Takes up the height a short page leaves over, which would otherwise be spread among the
  // segments.
  segments->addStretch(1);
  body_->setWidget(inner);
  // setWidget() turns filling on for the widget it takes: the page would
  // paint the light palette over the paper.
  inner->setAutoFillBackground(false);
  column->addWidget(body_, 1);

  column->addSpacing(10);
  auto* folioRow = new QHBoxLayout();
  folioRow->setSpacing(0);
  folioRow->addStretch(1);
  folioRow->addWidget(new Rule(look_.folioRuleColor(), 0.75, 18, this), 0, Qt::AlignVCenter);
  folioRow->addSpacing(10);
  folio_ = new ToteText(folioText(pageNumber_, pageCount_), this);
  folio_->setObjectName(QStringLiteral("folio"));
  TextStyle folioStyle;
  folioStyle.color = look_.folioColor().rgba();
  folioStyle.fontSize = 12;
  folioStyle.fontWeight = 500;
  folioStyle.letterSpacing = 0.5;
  folio_->setTextStyle(folioStyle);
  folio_->setSoftWrap(false);
  // "page / pages" reads left to right in either script: laid out right to
  // left, the numbers would swap sides and page 1 of 2 would read "2 / 1".
  folio_->setTextDirection(Qt::LeftToRight);
  folioRow->addWidget(folio_, 0, Qt::AlignVCenter);
  folioRow->addSpacing(10);
  folioRow->addWidget(new Rule(look_.folioRuleColor(), 0.75, 18, this), 0, Qt::AlignVCenter);
  folioRow->addStretch(1);
  column->addLayout(folioRow);
}

void BookPageView::release() {
  if (!built_ || isVisible()) return;
  // Also covers a focused view deep inside a segment, since the whole tree below the page counts.
  if (const QWidget* focus = QApplication::focusWidget(); focus && isAncestorOf(focus)) return;
  built_ = false;
  // The pointers go before the widgets, so that the accessors hand out nothing that is about to be
  // deleted.
  head_ = nullptr;
  folio_ = nullptr;
  body_ = nullptr;
  segmentViews_.clear();
  // A widget takes one layout at a time, so the old one must go before ensureBuilt() can set its
  // own again. This deletes the nested folio row too, but not the widgets, which follow below.
  delete layout();
  const QList<QWidget*> children = findChildren<QWidget*>(Qt::FindDirectChildrenOnly);
  for (QWidget* child : children) delete child;
}

void BookPageView::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  const QRectF area = rect();
  // From the spine: darker at its edge, lighter at 5.5 %, plain from 14 %
  // to 94 %, slightly darker at the free edge.
  QLinearGradient paper(look_.rightToLeft ? area.topRight() : area.topLeft(),
                        look_.rightToLeft ? area.topLeft() : area.topRight());
  // The gradient runs from the spine, so one set of stops serves both scripts. On a page 500 wide
  // the light streak lies at 27.5, plain paper runs from 70 to 470 and the ink returns over the
  // last 30.
  const QColor ink = QColor::fromRgba(look_.dark ? ReaderColors::kFrameDarkInk : ReaderColors::kFrameLightInk);
  paper.setColorAt(0, blendTowards(look_.paper, ink, look_.dark ? 0.22 : 0.09));
  paper.setColorAt(0.055, blendTowards(look_.paper, Qt::white, look_.dark ? 0.03 : 0.4));
  paper.setColorAt(0.14, look_.paper);
  paper.setColorAt(0.94, look_.paper);
  paper.setColorAt(1, blendTowards(look_.paper, ink, look_.dark ? 0.12 : 0.045));
  painter.fillRect(area, paper);
}

}  // namespace maralen
