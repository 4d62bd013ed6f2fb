/*
 * Chooses one view for a segment, measures it and places it inside the padding of its kind. The
 * constructor classifies the segment with kindOf and builds the matching child once; a divider has
 * no child and is painted directly. heightForWidth adds the vertical padding to the child's
 * height, and placeContent lays the child out by the same padding. When a child changes size, its
 * layout request reaches event, which drops the kept text height, asks the parent to measure again
 * and places the child anew.
 */
#include "widgets/segments/shared_segment_renderer.h"

#include "documents/media_reference.h"
#include "theme/app_theme.h"
#include "utils/async.h"
#include "widgets/resilient_network_image.h"
#include "widgets/segments/article_book_card.h"
#include "widgets/segments/article_video_player.h"
#include "widgets/segments/rich_text_segment.h"
#include "widgets/segments/table_segment.h"

#include <QPainter>
#include <QScreen>

namespace maralen {
namespace {

// Rounds the sum and not each side: 10.4 and 10.4 make 21, not 20.
int horizontal(const EdgeInsets& e) {
  return qRound(e.left + e.right);
}
int vertical(const EdgeInsets& e) {
  return qRound(e.top + e.bottom);
}

// An image in its column: a box of the computed size for a known size,
// else the picture's own width at most, centred by the alignment.
class SegmentImage final : public QWidget {
 public:
  SegmentImage(QStringList candidates, std::optional<QSizeF> known, Qt::Alignment alignment, double radius,
               std::function<double()> screenHeight, double factor, QWidget* parent = nullptr)
      : QWidget(parent), known_(known), alignment_(alignment), screenHeight_(std::move(screenHeight)), factor_(factor) {
    ResilientNetworkImage::Inputs inputs;
    inputs.urls = std::move(candidates);
    // A known size already fixes the box, so the picture is fitted into it; otherwise the
    // picture's own size is the upper limit.
    inputs.fit = known ? ResilientNetworkImage::Fit::Contain : ResilientNetworkImage::Fit::ScaleDown;
    inputs.cornerRadius = radius;
    // A long article fetches the pictures that come into sight.
    inputs.lazy = true;
    image_ = new ResilientNetworkImage(std::move(inputs), this);
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
  }

  ResilientNetworkImage* image() const { return image_; }

  QSizeF boxFor(int width) const {
    if (known_) return SharedSegmentRenderer::imageBoxSize(*known_, width, screenHeight_(), factor_);
    const QSize own = image_->imageSize();
    // While the image view reports no size, the box keeps the full width but no height.
    if (own.isEmpty()) return QSizeF(width, 0);
    // An 800 x 600 picture in a column 400 wide becomes 400 x 300; one of 200 x 100 keeps its
    // size.
    const double w = qMin<double>(own.width(), width);
    return QSizeF(w, own.height() * w / own.width());
  }

  QSize sizeHint() const override { return QSize(200, heightForWidth(200)); }
  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override { return qRound(boxFor(width).height()); }

 protected:
  void resizeEvent(QResizeEvent*) override { place(); }
  bool event(QEvent* e) override {
    // The picture arriving changes an unknown size.
    if (e->type() == QEvent::LayoutRequest) {
      place();
      // Passes the change on to the renderer, which has to measure again as well.
      updateGeometry();
    }
    return QWidget::event(e);
  }

 private:
  void place() {
    const QSizeF box = boxFor(width());
    // Centred unless a side is asked for: a box 200 wide in 300 starts at 50, at 0 for left and at
    // 100 for right.
    double x = (width() - box.width()) / 2;
    if (alignment_ & Qt::AlignLeft) x = 0;
    if (alignment_ & Qt::AlignRight) x = width() - box.width();
    image_->setGeometry(QRectF(QPointF(x, 0), box).toRect());
  }

  std::optional<QSizeF> known_;
  Qt::Alignment alignment_;
  std::function<double()> screenHeight_;
  double factor_;
  ResilientNetworkImage* image_ = nullptr;
};

}  // namespace

// The first match wins, and text takes what is left. A book card without its book data therefore
// does not become a BookCard, which lets buildBookCard read the book without checking it.
SharedSegmentRenderer::Kind SharedSegmentRenderer::kindOf(const Segment& segment) {
  if (segment.isDivider()) return Kind::Divider;
  if (segment.isImage()) return Kind::Image;
  if (segment.baseType() == u"video") return videoAddressOf(segment).isEmpty() ? Kind::VideoPlaceholder : Kind::Video;
  if (segment.isBookCard() && segment.book) return Kind::BookCard;
  if (segment.baseType() == u"table") return Kind::Table;
  return Kind::Text;
}

QString SharedSegmentRenderer::imageReferenceOf(const Segment& segment) {
  // A url that is set wins even when it is empty; the other two are looked at only when there is
  // none.
  if (segment.url) return *segment.url;
  if (const std::optional<QString> path = segment.imagePath()) return *path;
  return segment.source.value_or(QString());
}

QString SharedSegmentRenderer::videoAddressOf(const Segment& segment) {
  return MediaReference::resolveMediaUrl(segment.url ? *segment.url : segment.source.value_or(QString()));
}

std::optional<QSizeF> SharedSegmentRenderer::knownImageSize(const Segment& segment) {
  // Each side is chosen separately, so a display width can be paired with a plain height.
  const std::optional<double> w = segment.displayWidth ? segment.displayWidth : segment.width;
  const std::optional<double> h = segment.displayHeight ? segment.displayHeight : segment.height;
  // Written as a negated comparison so that NaN is rejected along with zero and negative sizes.
  if (!w || !h || !(*w > 0) || !(*h > 0)) return std::nullopt;
  return QSizeF(*w, *h);
}

QSizeF SharedSegmentRenderer::imageBoxSize(const QSizeF& picture, double availableWidth, double screenHeight,
                                           double factor) {
  const double maxHeight = screenHeight * factor;
  const double widthScale = picture.width() > availableWidth ? availableWidth / picture.width() : 1.0;
  const double heightScale = picture.height() > maxHeight ? maxHeight / picture.height() : 1.0;
  // The smaller scale satisfies both limits and keeps the proportions. A 1200 x 900 picture with
  // 600 available, a screen height of 1000 and a factor of 0.42 gets scales of 0.5 and 0.467; the
  // second wins and the box is 560 x 420.
  const double s = qMin(widthScale, heightScale);
  return QSizeF(picture.width() * s, picture.height() * s);
}

// The kind is read from inputs_, not from the parameter, which has been moved from by then. This
// relies on inputs_ being declared before kind_.
SharedSegmentRenderer::SharedSegmentRenderer(Inputs inputs, QWidget* parent)
    : QWidget(parent), inputs_(std::move(inputs)), kind_(kindOf(inputs_.segment)) {
  setObjectName(QStringLiteral("SharedSegmentRenderer"));
  QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
  policy.setHeightForWidth(true);
  setSizePolicy(policy);
  switch (kind_) {
    case Kind::Divider: padding_ = inputs_.dividerPadding; break;
    case Kind::Image:
      padding_ = inputs_.imagePadding;
      content_ = buildImage();
      break;
    case Kind::Video:
      padding_ = EdgeInsets::symmetric(0, 12);
      content_ = buildVideo();
      break;
    case Kind::VideoPlaceholder: content_ = new VideoPlaceholder(inputs_.flatLayout, this); break;
    case Kind::BookCard:
      padding_ = EdgeInsets::symmetric(0, 12);
      content_ = buildBookCard();
      break;
    case Kind::Table:
      padding_ = inputs_.tablePadding;
      content_ = tableSegmentWidget();
      break;
    case Kind::Text:
      padding_ = inputs_.textPadding;
      content_ = buildText();
      break;
  }
}

QWidget* SharedSegmentRenderer::buildImage() {
  const QStringList candidates = MediaReference::resolveMediaCandidates(imageReferenceOf(inputs_.segment));
  // With no child, the segment shrinks to its padding.
  if (candidates.isEmpty()) return nullptr;
  QPointer<SharedSegmentRenderer> self(this);
  const std::optional<double> fixed = inputs_.screenHeight;
  // Asked again at each measurement, so without a fixed height the cap follows the widget to
  // another screen. The guarded pointer covers a call after the renderer is gone, and 1000 stands
  // in when there is no screen.
  auto screenHeight = [self, fixed]() -> double {
    if (fixed) return *fixed;
    const QScreen* screen = self ? self->screen() : nullptr;
    return screen ? screen->size().height() : 1000.0;
  };
  return new SegmentImage(candidates, knownImageSize(inputs_.segment), inputs_.imageAlignment,
                          inputs_.imageCornerRadius, screenHeight, inputs_.imageMaxHeightFactor, this);
}

QWidget* SharedSegmentRenderer::buildVideo() {
  return new ArticleVideoPlayer(videoAddressOf(inputs_.segment), this);
}

QWidget* SharedSegmentRenderer::buildBookCard() {
  // Stays empty without a handler, so the card is told that there is nothing to run.
  std::function<void()> onTap;
  if (inputs_.onBookTap) {
    const BookCardData card = *inputs_.segment.book;
    const auto action = inputs_.onBookTap;
    // The callback holds its own copies of the action and the card, so it reads nothing from this
    // view when it runs.
    onTap = [action, card] { spawn(action(card), QStringLiteral("SharedSegmentRenderer.onBookTap")); };
  }
  return new ArticleBookCard(*inputs_.segment.book, std::move(onTap), kBookCardWidth, this);
}

QWidget* SharedSegmentRenderer::tableSegmentWidget() {
  TableSegment::Inputs table;
  table.segment = inputs_.segment;
  table.settingsController = inputs_.settingsController;
  table.textTransform = inputs_.textTransform;
  table.textDirection = inputs_.textDirection;
  table.flatLayout = inputs_.flatLayout;
  return new TableSegment(std::move(table), this);
}

QWidget* SharedSegmentRenderer::buildText() {
  RichTextSegment::Inputs text;
  text.segment = inputs_.segment;
  text.settingsController = inputs_.settingsController;
  // Only text is told about highlighting; the table's inputs are filled without it.
  text.isHighlighted = inputs_.isHighlighted;
  text.textTransform = inputs_.textTransform;
  text.textDirection = inputs_.textDirection;
  text.flatLayout = inputs_.flatLayout;
  return new RichTextSegment(std::move(text), this);
}

ResilientNetworkImage* SharedSegmentRenderer::imageView() const {
  if (kind_ != Kind::Image || !content_) return nullptr;
  // The cast holds because buildImage is the only source of content for this kind, and it returns
  // either a SegmentImage or null.
  return static_cast<SegmentImage*>(content_)->image();
}

int SharedSegmentRenderer::heightForWidth(int width) const {
  // One width is remembered, and it is the outer width with the padding included. A question about
  // another width measures again and replaces the entry.
  if (lastHeightForWidth_ && lastHeightForWidth_->first == width) return lastHeightForWidth_->second;
  const int inner = qMax(0, width - horizontal(padding_));
  int body = 0;
  if (kind_ == Kind::Divider) body = qRound(AppTheme::light().components.dividerSpace);
  // A book card is measured by its actual height, since placeContent moves it without resizing it.
  if (kind_ == Kind::BookCard && content_)
    body = content_->height();
  else if (content_)
    body = content_->hasHeightForWidth() ? content_->heightForWidth(inner) : content_->sizeHint().height();
  const int height = vertical(padding_) + body;
  // Book cards and images change size as they load: only text is kept.
  if (kind_ == Kind::Text) lastHeightForWidth_ = std::make_pair(width, height);
  return height;
}

QSize SharedSegmentRenderer::sizeHint() const {
  // A column of text segments takes its heights from heightForWidth at its
  // own width; the hint need not lay the text out at another width first,
  // which on a long article doubled the cost of its first layout.
  if (kind_ == Kind::Text) {
    // The kept height may belong to a width other than 400; it serves as a hint only.
    if (lastHeightForWidth_) return QSize(400, lastHeightForWidth_->second);
    // Before the first measurement, two lines of text stand in for the real height.
    return QSize(400, vertical(padding_) + 2 * fontMetrics().lineSpacing());
  }
  return QSize(400, heightForWidth(400));
}

QSize SharedSegmentRenderer::minimumSizeHint() const {
  return QSize(0, 0);
}

bool SharedSegmentRenderer::event(QEvent* event) {
  // A child whose height follows what it loaded (a picture, a video).
  if (event->type() == QEvent::LayoutRequest) {
    // The content changed its size (new settings, a new text): measure again.
    lastHeightForWidth_.reset();
    // The kept height has to be gone before this call, or the parent's next question would get the
    // old one.
    updateGeometry();
    // The outer size may stay the same, and then no resize event would come to place the content.
    placeContent();
  }
  return QWidget::event(event);
}

void SharedSegmentRenderer::resizeEvent(QResizeEvent*) {
  placeContent();
}

void SharedSegmentRenderer::placeContent() {
  if (!content_) return;
  const int inner = qMax(0, width() - horizontal(padding_));
  const int x = qRound(padding_.left);
  const int y = qRound(padding_.top);
  if (kind_ == Kind::BookCard) {
    // Centred at its own width: a card 176 wide in 400 starts 112 in. In a space narrower than the
    // card the offset turns negative and it sticks out equally on both sides.
    content_->move(x + (inner - content_->width()) / 2, y);
    return;
  }
  // Clamped because the widget can be given less height than its padding takes.
  content_->setGeometry(x, y, inner, qMax(0, height() - vertical(padding_)));
}

void SharedSegmentRenderer::paintEvent(QPaintEvent*) {
  // The padding is painted even while a picture of unknown size has no
  // height yet: the first sight of the segment starts its load.
  if (ResilientNetworkImage* image = imageView()) image->startLoading();
  if (kind_ != Kind::Divider) return;
  // heightForWidth takes its space from the same theme; the two must agree for the line to sit in
  // the middle of the reserved height.
  const AppTheme theme = AppTheme::light();
  QPainter painter(this);
  QColor colour = QColor::fromRgba(kDividerColor);
  // Replaces the full alpha that the constant carries.
  colour.setAlphaF(0.6f);
  const double thickness = theme.components.dividerThickness;
  const double y = padding_.top + theme.components.dividerSpace / 2.0;
  painter.setPen(QPen(colour, thickness));
  painter.drawLine(QPointF(padding_.left, y), QPointF(width() - padding_.right, y));
}

}  // namespace maralen
