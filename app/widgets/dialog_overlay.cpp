/*
 * Lays a dimming widget over a whole window with one card centred on it, and routes Escape and
 * presses beside the card to virtual handlers. A subclass gives the card a layout and then calls
 * showOver(), which remembers the focused widget, places the card and shows it. While visible, an
 * event filter on the window repeats the placing or raising. leave() ends the overlay for good,
 * since it also schedules its deletion.
 */
#include "widgets/dialog_overlay.h"

#include "theme/app_theme.h"

#include <QEvent>
#include <QKeyEvent>
#include <QLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>

namespace maralen {

namespace {

// The white (or dark) rounded card.
class Card final : public QWidget {
 public:
  Card(QColor fill, qreal radius, QWidget* parent) : QWidget(parent), fill_(fill), radius_(radius) {}

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()), radius_, radius_);
    painter.fillPath(shape, fill_);
  }
  // A press on the card is not one on the backdrop.
  void mousePressEvent(QMouseEvent* event) override { event->accept(); }

 private:
  QColor fill_;
  qreal radius_;
};

}  // namespace

DialogOverlay::DialogOverlay(QWidget* context, const AppTheme& theme, int cardWidth, const QString& cardName)
    : QWidget(context ? context->window() : nullptr), window_(parentWidget()), cardWidth_(cardWidth) {
  setAttribute(Qt::WA_DeleteOnClose);
  setFocusPolicy(Qt::StrongFocus);
  card_ = new Card(theme.components.dialogFill, theme.components.dialogRadius, this);
  card_->setObjectName(cardName);
  // The card carries the button kinds itself, so they hold in either theme
  // and under any application style sheet.
  card_->setStyleSheet(theme.buttonStyleSheet());
  if (window_) window_->installEventFilter(this);
  hide();
}

void DialogOverlay::showOver(QWidget* focus) {
  // Read before the focus moves below, or leave() would have the wrong widget to return to.
  if (window_) focusBefore_ = window_->focusWidget();
  place();
  show();
  raise();
  if (focus) focus->setFocus(Qt::OtherFocusReason);
}

void DialogOverlay::leave() {
  hide();
  // Comes after hide(), which may itself pass the focus on to another widget.
  if (focusBefore_) focusBefore_->setFocus(Qt::OtherFocusReason);
  // Deferred, so a handler such as escapePressed() can call leave() while the overlay is still on
  // the call stack.
  deleteLater();
}

QColor DialogOverlay::scrimColor() const {
  return AppTheme::current().surfaces.scrim;
}

void DialogOverlay::place() {
  if (!window_ || !card_->layout()) return;
  setGeometry(window_->rect());
  // With a cardWidth_ of 400, a window 1000 wide gives 400, one 300 wide gives 252, and one 150
  // wide gives the floor of 120 rather than 102.
  const int width = std::max(120, std::min(cardWidth_, window_->width() - 2 * kMargin));
  const int height =
      std::min(card_->layout()->totalHeightForWidth(width), std::max(0, window_->height() - 2 * kMargin));
  card_->setGeometry((window_->width() - width) / 2, (window_->height() - height) / 2, width,
                     std::max(height, card_->layout()->totalMinimumSize().height()));
}

bool DialogOverlay::eventFilter(QObject* watched, QEvent* event) {
  // A hidden overlay needs no placing here, because showOver() places it before showing.
  if (watched == window_ && event->type() == QEvent::Resize && isVisible()) place();
  // Whatever the window gains later stays under the card.
  if (watched == window_ && event->type() == QEvent::ChildAdded && isVisible()) raise();
  return QWidget::eventFilter(watched, event);
}

void DialogOverlay::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Escape) {
    escapePressed();
    return;
  }
  QWidget::keyPressEvent(event);
}

void DialogOverlay::mousePressEvent(QMouseEvent* event) {
  event->accept();
  backdropPressed();
}

void DialogOverlay::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(rect(), scrimColor());
}

}  // namespace maralen
