/*
 * Shows a segment's table as a grid in a scroller, inside a rounded border that the segment paints
 * itself. rebuild() works out the look from the inputs and settings and replaces the scroller and
 * grid as a whole; new inputs, the controller's signals and some direction changes all lead there.
 * Without rows scroll_ stays null, and the sizing, placing and painting methods check it first.
 * heightForWidth() and resizeEvent() both allow for the border and the vertical margin, so they
 * must agree.
 */
#include "widgets/segments/table_segment.h"

#include "controllers/settings_controller.h"
#include "widgets/segments/rich_text_segment.h"
#include "widgets/segments/table_grid.h"

#include <QEvent>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

namespace maralen {

TableSegment::TableSegment(Inputs inputs, QWidget* parent) : QWidget(parent), inputs_(std::move(inputs)) {
  QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
  policy.setHeightForWidth(true);
  setSizePolicy(policy);
  attachSettings();
  rebuild();
}

TableSegment::~TableSegment() = default;

void TableSegment::setInputs(Inputs inputs) {
  inputs_ = std::move(inputs);
  attachSettings();
  rebuild();
}

TableSettings TableSegment::settingsOf(const SettingsController* settings) {
  return RichTextSegment::settingsOf(settings);
}

void TableSegment::attachSettings() {
  SettingsController* controller =
      inputs_.settingsController ? inputs_.settingsController.data() : SettingsController::existing();
  // The same controller with a live connection needs nothing more; connecting again without this
  // check or the disconnects below would run rebuild() twice per signal.
  if (controller == settingsController_ && settingsConnection_) return;
  if (settingsConnection_) disconnect(settingsConnection_);
  if (lookConnection_) disconnect(lookConnection_);
  settingsController_ = controller;
  if (!controller) return;
  settingsConnection_ = connect(controller, &SettingsController::scriptChanged, this, [this] { rebuild(); });
  lookConnection_ = connect(controller, &SettingsController::readingLookChanged, this, [this] { rebuild(); });
}

void TableSegment::rebuild() {
  const Qt::LayoutDirection direction = inputs_.textDirection.value_or(layoutDirection());
  look_ = table_segment_model::lookOf(inputs_.segment, settingsOf(settingsController_), inputs_.textTransform,
                                      inputs_.flatLayout, direction);
  // The grid is the scroller's child and is deleted with it, so both pointers are cleared
  // together.
  delete scroll_;
  scroll_ = nullptr;
  grid_ = nullptr;
  if (!look_.isEmpty()) {
    TableGrid::Look grid;
    grid.rows = look_.rows;
    grid.headerStyle = look_.headerStyle;
    grid.bodyStyle = look_.bodyStyle;
    grid.lineColor = look_.border;
    grid.outerLines = false;  // the box's border is the outline
    grid.headerFill = look_.headerFill;
    grid.cellPadding = look_.cellPadding;
    grid.direction = direction;
    grid_ = new TableGrid(std::move(grid), settingsController_);
    scroll_ = new TableGridScroller(grid_, this);
    // A segment that already has its size may get no further resize event, so the new scroller is
    // placed by hand. Null is fine here because resizeEvent() ignores its argument.
    if (testAttribute(Qt::WA_Resized)) resizeEvent(nullptr);
    // Qt keeps a child hidden when it is added to an already visible parent, until it is shown
    // explicitly.
    scroll_->show();
  }
  updateGeometry();
  update();
}

int TableSegment::heightForWidth(int width) const {
  if (!scroll_) return 0;
  const int inner = std::max(0, width - 2);
  // With a vertical margin of 8 and a scroller 200 high, this gives 16 + 2 + 200 = 218, the 2
  // being the top and bottom border.
  return int(2 * look_.verticalMargin) + 2 + scroll_->heightForWidth(inner);
}

QSize TableSegment::sizeHint() const {
  if (!scroll_) return {0, 0};
  const int width = scroll_->sizeHint().width() + 2;
  return {width, heightForWidth(width)};
}

QSize TableSegment::minimumSizeHint() const {
  return {0, 0};
}

void TableSegment::resizeEvent(QResizeEvent*) {
  if (!scroll_) return;
  const int inner = std::max(0, width() - 2);
  const int height = scroll_->heightForWidth(inner);
  scroll_->setGeometry(1, int(look_.verticalMargin) + 1, inner, height);
  // The header's fill keeps inside the box's rounded corners.
  QPainterPath corners;
  // The inside of a one-pixel border curves one pixel tighter: a radius of 12 gives 11, and one
  // below 1 gives square corners.
  const double radius = std::max(0.0, look_.radius - 1);
  corners.addRoundedRect(QRectF(0, 0, inner, height), radius, radius);
  scroll_->setMask(QRegion(corners.toFillPolygon().toPolygon()));
}

void TableSegment::changeEvent(QEvent* event) {
  // A direction set in the inputs does not depend on the widget's own, so only the inherited one
  // calls for a rebuild.
  if (event->type() == QEvent::LayoutDirectionChange && !inputs_.textDirection) rebuild();
  QWidget::changeEvent(event);
}

void TableSegment::paintEvent(QPaintEvent*) {
  if (!scroll_) return;
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const QRectF box = QRectF(rect()).adjusted(0.5, look_.verticalMargin + 0.5, -0.5, -look_.verticalMargin - 0.5);
  painter.setPen(QPen(QColor::fromRgba(look_.border), 1));
  painter.setBrush(Qt::NoBrush);
  painter.drawRoundedRect(box, look_.radius, look_.radius);
}

}  // namespace maralen
