#include "widgets/segments/article_segments_view.h"

#include "controllers/settings_controller.h"
#include "widgets/segments/shared_segment_renderer.h"

#include <QVBoxLayout>

namespace maralen {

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

ArticleSegmentsView::ArticleSegmentsView(Inputs inputs, QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("ArticleSegmentsView"));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  // Read once: the screen rebuilds the view when its settings change.
  QPointer<SettingsController> settings = inputs.settingsController;
  for (const Segment& segment : buildDisplaySegments(inputs.segments)) {
    SharedSegmentRenderer::Inputs r;
    r.segment = segment;
    r.settingsController = settings;
    r.textTransform = inputs.textTransform;
    r.textDirection = inputs.textDirection;
    r.isHighlighted = false;
    r.onBookTap = inputs.onBookTap;
    r.dividerPadding = EdgeInsets::symmetric(0, 12);
    r.imagePadding = EdgeInsets::symmetric(0, 12);
    r.tablePadding = EdgeInsets::symmetric(0, 8);
    r.textPadding = EdgeInsets{0, 0, 0, 10};
    r.imageAlignment = Qt::AlignCenter;
    r.imageMaxHeightFactor = 0.42;
    r.imageCornerRadius = 14;
    r.flatLayout = false;
    r.screenHeight = inputs.screenHeight;
    auto* renderer = new SharedSegmentRenderer(std::move(r), this);
    renderers_ << renderer;
    layout->addWidget(renderer);
  }
}

}  // namespace maralen
