#include "widgets/reader/page_turn_seam.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

#include <algorithm>
#include <set>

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
  QPointer<PlainPageTurnView> view_;
};

}  // namespace

PageKeeper::PageKeeper(QWidget* view) : view_(view), holder_(std::make_unique<QWidget>()) {
  holder_->setObjectName(QStringLiteral("PageKeeperHolder"));
}

PageKeeper::~PageKeeper() = default;

void PageKeeper::keep(QWidget* page) {
  if (!page || page->parentWidget() == view_ || page->parentWidget() == holder_.get()) return;
  page->setParent(holder_.get());
}

void PageKeeper::bringIn(QWidget* page) {
  if (!page || page->parentWidget() == view_) return;
  page->setParent(view_);
  page->hide();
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
  const std::set<QWidget*> kept(inputs.pages.begin(), inputs.pages.end());
  for (QWidget* old : in_.pages)
    if (old && !kept.count(old)) old->deleteLater();
  in_ = std::move(inputs);
  for (QWidget* page : in_.pages) keeper_.keep(page);
  current_ = in_.pages.empty() ? 0 : std::clamp(in_.initialIndex, 0, pageCount() - 1);
  showCurrent();
}

QWidget* PlainPageTurnView::page(int index) const {
  if (index < 0 || index >= pageCount()) return nullptr;
  return in_.pages[std::size_t(index)];
}

bool PlainPageTurnView::turn(bool forward) {
  const int next = current_ + (forward ? 1 : -1);
  if (next < 0 || next >= pageCount()) return false;
  current_ = next;
  showCurrent();
  if (in_.onPageChanged) in_.onPageChanged(current_);
  return true;
}

void PlainPageTurnView::showCurrent() {
  for (int i = 0; i < pageCount(); ++i) {
    QWidget* p = page(i);
    if (!p) continue;
    if (i == current_) {
      keeper_.bringIn(p);
      p->setGeometry(rect());
      p->show();
    } else {
      p->hide();
    }
  }
  update();
}

void PlainPageTurnView::resizeEvent(QResizeEvent*) {
  if (QWidget* p = page(current_)) p->setGeometry(rect());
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
