#pragma once

#include <QLayout>
#include <QList>

#include <vector>

namespace maralen {

// The reader's scroll column: its items top to bottom, each as wide as the
// column inside its margins and as high as its height for that width (its
// size hint's height when it has none), then whatever height is left over,
// empty. Hidden views take no room.
//
// A box layout places every item again whenever anything in it changes,
// and the column of a long book holds thousands of views: here only the
// items whose place or size changed are placed again, so that a batch of
// views appended to a long column costs the batch, and a view that grows
// moves the views below it alone.
class ReaderColumnLayout final : public QLayout {
 public:
  explicit ReaderColumnLayout(QWidget* parent = nullptr);
  ~ReaderColumnLayout() override;

  // `widget` at `index` (from 0; out of range: at the end).
  void insertWidget(int index, QWidget* widget);

  void addItem(QLayoutItem* item) override;
  QLayoutItem* itemAt(int index) const override;
  QLayoutItem* takeAt(int index) override;
  int count() const override;
  QSize sizeHint() const override;
  QSize minimumSize() const override;
  Qt::Orientations expandingDirections() const override;
  bool hasHeightForWidth() const override;
  int heightForWidth(int width) const override;
  void setGeometry(const QRect& rect) override;
  void invalidate() override;

  // How many times an item was placed (its place or size had changed),
  // over the layout's life; for the column's tests.
  qint64 placedCount() const { return placements_; }

 private:
  // What is kept of an item: where it was last put, and its kind of
  // height and its widths, taken when it is first measured (a view's kind
  // stays what it was made as). Kept beside the items, so that a pass over
  // thousands of them reads this list rather than every view.
  struct Placed {
    QRect rect;
    bool valid = false;
    bool measured = false;
    bool forWidth = false;
    int minimumWidth = 0;
    int hintWidth = 0;
  };
  // Takes what is kept of item `index` once it is not empty.
  void takeMeasures(qsizetype index) const;
  // The height item `index` takes at `width`; 0 for an empty one.
  int itemHeight(qsizetype index, int width) const;
  // The column's minimum and preferred widths, kept until the next
  // invalidation.
  void measureWidths() const;

  QList<QLayoutItem*> items_;
  // Each item's, in the same order.
  mutable std::vector<Placed> placed_;
  mutable int hfwWidth_ = -1;
  mutable int hfwHeight_ = -1;
  mutable int hintWidth_ = -1;
  mutable QSize minimum_;
  qint64 placements_ = 0;
};

}  // namespace maralen
