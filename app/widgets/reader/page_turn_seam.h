#pragma once

#include "theme/reader_colors.h"

#include <QColor>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>
#include <vector>

namespace maralen {

// What book mode hands the view that turns its pages. The view takes the
// pages over; pages it no longer lists are deleted.
struct PageTurnInputs {
  std::vector<QWidget*> pages;
  int initialIndex = 0;
  // After a turn the view made itself, with the new index.
  std::function<void(int)> onPageChanged;
  QColor paperColor = Qt::white;
  QColor shadowColor = QColor::fromRgba(ReaderColors::kSeamShadow);
  bool rightToLeft = false;
  bool soundEnabled = false;
  // A tap in the middle of a page.
  std::function<void()> onTap;
  // Makes the page of an index ready before it is drawn off screen (the
  // pictures a turn curls), where it may not have been shown yet.
  std::function<void(int)> preparePage;
};

// The page-turning view behind book mode, as book mode sees it: made once
// by a factory, then given new inputs. An index given from outside is shown
// without an animation and is not reported back.
class PageTurnSeam {
 public:
  virtual ~PageTurnSeam() = default;
  virtual QWidget* widget() const = 0;
  virtual void setInputs(PageTurnInputs inputs) = 0;
  virtual int currentIndex() const = 0;
  // One page forward or back in reading order, as a key press turns it; a
  // turn still running ends first, so that presses in a row each count.
  virtual void turn(bool forward) { (void)forward; }
};

using PageTurnFactory = std::function<std::unique_ptr<PageTurnSeam>(PageTurnInputs inputs, QWidget* parent)>;

// Keeps the pages of a turning view: a page becomes the view's child only
// when the view first shows or draws it, and until then waits in a hidden
// holder of its own. A book of a thousand pages would otherwise make the
// view polish, style and walk a thousand children whenever it is shown.
// Pages still waiting go with the keeper.
class PageKeeper {
 public:
  explicit PageKeeper(QWidget* view);
  ~PageKeeper();
  PageKeeper(const PageKeeper&) = delete;
  PageKeeper& operator=(const PageKeeper&) = delete;

  // Takes `page` over, unless it is the view's already.
  void keep(QWidget* page);
  // Makes `page` a hidden child of the view, if it is not yet.
  void bringIn(QWidget* page);

 private:
  QWidget* view_;
  std::unique_ptr<QWidget> holder_;
};

// The plain page view used when no other is given: shows one page at a
// time and turns by a tap in a side zone (the outer 28 % of either side)
// or by the arrow and page keys, without an animation or a sound.
class PlainPageTurnView final : public QWidget {
  Q_OBJECT
 public:
  static constexpr double kBackZone = 0.28;
  static constexpr double kForwardZone = 0.72;

  explicit PlainPageTurnView(PageTurnInputs inputs, QWidget* parent = nullptr);
  ~PlainPageTurnView() override;

  void setInputs(PageTurnInputs inputs);
  int currentIndex() const { return current_; }
  int pageCount() const { return int(in_.pages.size()); }
  QWidget* page(int index) const;
  // One page forward or back in reading order; false at either end.
  bool turn(bool forward);

  static PageTurnFactory factory();

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  void showCurrent();

  PageTurnInputs in_;
  PageKeeper keeper_{this};
  int current_ = 0;
};

}  // namespace maralen
