/*
 * Places child views itself, without a QLayout, filling a line until the next view doesn't fit.
 * One pass serves both measuring and placing, so the height reported for a width matches the
 * placement at that width.
 */
#include "widgets/wrap_row.h"

#include <QEvent>

#include <algorithm>

namespace maralen {
namespace {

// Views of a fixed size often give no size hint of their own.
QSize wantedSize(const QWidget* item) {
  // An invalid hint would give a negative size, so the minimum size stands in for it.
  const QSize hint = item->sizeHint();
  return hint.isValid() ? hint.expandedTo(item->minimumSize()) : item->minimumSize();
}

}  // namespace

WrapRow::WrapRow(int spacing, QWidget* parent) : QWidget(parent), spacing_(spacing) {
  QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
  policy.setHeightForWidth(true);
  setSizePolicy(policy);
}

void WrapRow::addWidget(QWidget* widget) {
  widget->setParent(this);
  items_.push_back(widget);
  widget->show();
  updateGeometry();
}

// At width 100 and spacing 8, views 40, 40 and 30 wide start at 0 and 48, then the third wraps, as
// 96 + 30 exceeds 100. Right to left, the first starts at 60.
int WrapRow::arrange(int width, bool apply) const {
  const bool rtl = layoutDirection() == Qt::RightToLeft;
  int x = 0, y = 0, line = 0;
  for (QWidget* item : items_) {
    // A hidden view takes no room, as in a layout.
    if (item->isHidden()) continue;
    const QSize hint = wantedSize(item).boundedTo(QSize(std::max(1, width), QWIDGETSIZE_MAX));
    // A view at the line's start never wraps, which would leave an empty line above it.
    if (x > 0 && x + hint.width() > width) {
      x = 0;
      y += line + spacing_;
      line = 0;
    }
    if (apply) item->setGeometry(rtl ? width - x - hint.width() : x, y, hint.width(), hint.height());
    x += hint.width() + spacing_;
    line = std::max(line, hint.height());
  }
  return y + line;
}

void WrapRow::relayout() {
  arrange(width(), true);
  updateGeometry();
}

int WrapRow::heightForWidth(int width) const {
  return arrange(width, false);
}

QSize WrapRow::sizeHint() const {
  int width = 0;
  for (QWidget* item : items_)
    if (!item->isHidden()) width += wantedSize(item).width() + spacing_;
  // Drops the spacing after the last view; with none visible it stays 0.
  width = std::max(0, width - spacing_);
  return QSize(width, heightForWidth(std::max(1, width)));
}

QSize WrapRow::minimumSizeHint() const {
  int width = 0;
  for (QWidget* item : items_)
    if (!item->isHidden()) width = std::max(width, item->minimumSizeHint().width());
  return QSize(width, 0);
}

void WrapRow::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  arrange(width(), true);
}

bool WrapRow::event(QEvent* event) {
  // A child whose size hint changed posts LayoutRequest to its parent.
  if (event->type() == QEvent::LayoutDirectionChange || event->type() == QEvent::LayoutRequest) arrange(width(), true);
  return QWidget::event(event);
}

}  // namespace maralen
