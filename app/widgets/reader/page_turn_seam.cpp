/*
 * Shows one page widget at a time and switches pages at once. Taps, keys and calls through the
 * seam all end in turn(), which moves the index; showCurrent() then fetches that page, hides the
 * last one and fits the new one to the view. New inputs take the same path through showCurrent()
 * but do not call onPageChanged.
 */
#include "widgets/reader/page_turn_seam.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

#include <algorithm>

namespace maralen {
namespace {

class PlainSeam final : public PageTurnSeam {
 public:
  explicit PlainSeam(PlainPageTurnView* view) : view_(view) {}
  QWidget* widget() const override { return view_; }
  void setInputs(PageTurnInputs inputs) override {
    if (view_) view_->setInputs(std::move(inputs));
  }
  int currentIndex() const override { return view_ ? view_->currentIndex() : 0; }
  void turn(bool forward) override {
    if (view_) view_->turn(forward);
  }

 private:
  // Held weakly, since a parent widget may delete the view first; calls then do nothing and the
  // index reads 0.
  QPointer<PlainPageTurnView> view_;
};

}  // namespace

QWidget* adoptPage(QWidget* view, QWidget* page) {
  // A page that is already a child returns untouched, so asking for the visible page again does
  // not hide it.
  if (!page || page->parentWidget() == view) return page;
  page->setParent(view);
  page->hide();
  page->setGeometry(view->rect());
  return page;
}

PlainPageTurnView::PlainPageTurnView(PageTurnInputs inputs, QWidget* parent) : QWidget(parent) {
  setFocusPolicy(Qt::StrongFocus);
  setInputs(std::move(inputs));
}

PlainPageTurnView::~PlainPageTurnView() = default;

PageTurnFactory PlainPageTurnView::factory() {
  return [](PageTurnInputs inputs, QWidget* parent) -> std::unique_ptr<PageTurnSeam> {
    return std::make_unique<PlainSeam>(new PlainPageTurnView(std::move(inputs), parent));
  };
}

void PlainPageTurnView::setInputs(PageTurnInputs inputs) {
  in_ = std::move(inputs);
  in_.pageCount = std::max(0, in_.pageCount);
  // Needs the count corrected above: index 9 of 4 pages becomes 3, and no pages gives 0.
  current_ = pageCount() ? std::clamp(in_.initialIndex, 0, pageCount() - 1) : 0;
  showCurrent();
}

QWidget* PlainPageTurnView::page(int index) {
  if (index < 0 || index >= pageCount() || !in_.page) return nullptr;
  return adoptPage(this, in_.page(index));
}

bool PlainPageTurnView::turn(bool forward) {
  const int next = current_ + (forward ? 1 : -1);
  if (next < 0 || next >= pageCount()) return false;
  current_ = next;
  showCurrent();
  // Called last, so a callback that reads the index or sets new inputs finds the turn complete.
  if (in_.onPageChanged) in_.onPageChanged(current_);
  return true;
}

void PlainPageTurnView::showCurrent() {
  QWidget* p = page(current_);
  // The pointer is null if the owner has deleted the old page.
  if (shown_ && shown_ != p) shown_->hide();
  shown_ = p;
  if (p) {
    p->setGeometry(rect());
    p->show();
  }
  update();
}

void PlainPageTurnView::resizeEvent(QResizeEvent*) {
  if (shown_) shown_->setGeometry(rect());
}

// Taken so that the release comes here too.
void PlainPageTurnView::mousePressEvent(QMouseEvent* event) {
  event->accept();
}

void PlainPageTurnView::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton || width() <= 0) return;
  const double x = event->position().x() / width();
  // The zone towards the next page is on the right for left-to-right text.
  const bool inRight = x >= kForwardZone;
  const bool inLeft = x <= kBackZone;
  if (inLeft || inRight) {
    // A left tap turns back in left-to-right text (false != false) and forward in right-to-left
    // (false != true).
    turn(inRight != in_.rightToLeft);
  } else if (in_.onTap) {
    in_.onTap();
  }
}

void PlainPageTurnView::keyPressEvent(QKeyEvent* event) {
  switch (event->key()) {
    case Qt::Key_Right: turn(!in_.rightToLeft); return;
    case Qt::Key_Left: turn(in_.rightToLeft); return;
    case Qt::Key_PageDown:
    case Qt::Key_Space: turn(true); return;
    case Qt::Key_PageUp: turn(false); return;
    default: QWidget::keyPressEvent(event);
  }
}

void PlainPageTurnView::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(rect(), in_.paperColor);
}

}  // namespace maralen
