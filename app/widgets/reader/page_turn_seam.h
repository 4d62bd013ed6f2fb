#pragma once

#include "theme/reader_colors.h"

#include <QColor>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>
#include <vector>

namespace maralen {

// What book mode hands the view that turns its pages. The pages are made
// on demand: the view knows their count and asks for the page of an index
// only when it shows or captures it (the page shown and its neighbours). A
// page it is given becomes its hidden child; the owner deletes the pages it
// no longer wants and gives a new one when asked again, so the view keeps
// no page of its own beyond the call (a QPointer at most).
struct PageTurnInputs {
  int pageCount = 0;
  // The page of an index in 0..pageCount-1, made when first asked for.
  std::function<QWidget*(int)> page;
  // Changes whenever the pages are made again (a new cutting or look), so
  // that the view drops what it kept of the old ones.
  quint64 pagesVersion = 0;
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

// Makes `page` a hidden child of `view` sized to it, unless it is one
// already; null stays null.
QWidget* adoptPage(QWidget* view, QWidget* page);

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
  int pageCount() const { return in_.pageCount; }
  // The page of an index, made if it was not; null outside the pages.
  QWidget* page(int index);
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
  int current_ = 0;
  // The page on screen, hidden when another is shown.
  QPointer<QWidget> shown_;
};

}  // namespace maralen
