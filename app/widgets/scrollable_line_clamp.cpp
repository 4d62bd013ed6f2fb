/*
 * Wraps a child widget in a scroll area that is as tall as the child, up to a cap worked out from
 * the text style. heightForWidth() gives layouts the smaller of the two heights, and resizeEvent()
 * then holds the child at its full wrapped height, so that whatever exceeds the cap scrolls. The
 * cap is fixed at construction.
 */
#include "widgets/scrollable_line_clamp.h"

#include "theme/fixed_colors.h"
#include "theme/list_tokens.h"

#include <QScrollBar>

#include <cmath>

namespace maralen {

// Size and line height fall back independently of each other. A size of 20 with no line height in
// either style gives, for three lines, 20 * 1.2 * 3 + 2 = 74.
double ScrollableLineClamp::maxHeightFor(const std::optional<TextStyle>& style,
                                         const std::optional<TextStyle>& defaultStyle, int maxLines) {
  const double size = style && style->fontSize                 ? *style->fontSize
                      : defaultStyle && defaultStyle->fontSize ? *defaultStyle->fontSize
                                                               : 14.0;
  const double height = style && style->lineHeight                 ? *style->lineHeight
                        : defaultStyle && defaultStyle->lineHeight ? *defaultStyle->lineHeight
                                                                   : 1.2;
  return size * height * maxLines + 2;
}

ScrollableLineClamp::ScrollableLineClamp(QWidget* child, std::optional<TextStyle> style, int maxLines,
                                         Qt::Alignment alignment, std::optional<TextStyle> defaultStyle,
                                         QWidget* parent)
    : QScrollArea(parent), child_(child), maxHeight_(maxHeightFor(style, defaultStyle, maxLines)) {
  setObjectName(QStringLiteral("ScrollableLineClamp"));
  setFrameShape(QFrame::NoFrame);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  setWidgetResizable(true);
  setAlignment(alignment);
  viewport()->setAutoFillBackground(false);
  // setWidget() takes ownership and switches the child's background filling on, so the call that
  // switches it off has to come later.
  setWidget(child);
  // The box lies on whatever carries it (a glass bar, a panel): neither the
  // scroll area nor the text paints a background of its own.
  child->setAutoFillBackground(false);
  setStyleSheet(QStringLiteral("ScrollableLineClamp { background: transparent; }") +
                ListTokens::slimScrollBarStyle(QColor::fromRgba(fixed_colors::kScrollHandle), 4, 0, 10));
  QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Fixed);
  policy.setHeightForWidth(true);
  setSizePolicy(policy);
}

// A content height of 120 under a cap of 74.4 gives 74; a content height of 30 stays 30.
int ScrollableLineClamp::heightForWidth(int width) const {
  const int content = child_ && child_->hasHeightForWidth() ? child_->heightForWidth(width)
                      : child_                              ? child_->sizeHint().height()
                                                            : 0;
  return qMin(content, int(std::floor(maxHeight_)));
}

QSize ScrollableLineClamp::sizeHint() const {
  const int w = child_ ? child_->sizeHint().width() : 0;
  return QSize(w, heightForWidth(qMax(1, w)));
}

QSize ScrollableLineClamp::minimumSizeHint() const {
  return QSize(0, 0);
}

void ScrollableLineClamp::resizeEvent(QResizeEvent* event) {
  QScrollArea::resizeEvent(event);
  // The viewport's width counts, since a visible scroll bar narrows the text and makes it wrap
  // taller. The minimum height stops the resizable area from squeezing the child into the
  // viewport.
  if (child_ && child_->hasHeightForWidth()) child_->setMinimumHeight(child_->heightForWidth(viewport()->width()));
}

}  // namespace maralen
