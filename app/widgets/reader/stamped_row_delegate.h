#pragma once

#include "widgets/model_list_view.h"

#include <QFont>
#include <QPalette>
#include <QPointer>
#include <QWidget>

#include <memory>

namespace maralen {

// A row delegate that lays a row out with ordinary widgets on one stamp
// widget, never shown on screen, filled from the model for each row it
// measures or paints and rendered into the list. The reader's panels keep
// the exact look of their texts (ToteText's conversion, clamping and
// ellipsis) this way while the list holds no widget per row.
class StampedRowDelegate : public ListRowDelegate {
 public:
  StampedRowDelegate();
  ~StampedRowDelegate() override;

  int rowHeight(const QModelIndex& index, int width) const override;
  void paint(QPainter& painter, const QModelIndex& index, const Context& context) const override;

  // The stamp filled for `index` and laid out at `width`: what its row
  // shows, to be read before the next row is asked for.
  QWidget* rowView(const QModelIndex& index, int width) const;
  // The rows take the list's font and palette, as widgets in it would.
  void takeLookOf(const QWidget* list);
  // The box of the row's widget, below its divider, in `context`.
  QRect contentRect(const QModelIndex& index, const Context& context) const;

 protected:
  // Gives the stamp the row's widgets; `stamp` has an empty layout of its
  // own the first time and keeps whatever is put on it.
  virtual void fill(QWidget* stamp, const QModelIndex& index) const = 0;
  // The stamp of `index` is laid out at its row's size: what depends on
  // the sizes (a scroll offset) is set here.
  virtual void placed(QWidget* stamp, const QModelIndex& index) const;
  // Room above a row for its divider, painted by paintDivider.
  virtual int dividerHeight(const QModelIndex& index) const;
  virtual void paintDivider(QPainter& painter, const QRect& rect) const;
  void setDirection(Qt::LayoutDirection direction) { direction_ = direction; }

 private:
  QWidget* stampFor(const QModelIndex& index, int width) const;

  std::unique_ptr<QWidget> stamp_;
  Qt::LayoutDirection direction_ = Qt::LeftToRight;
  QFont font_;
  QPalette palette_;
};

}  // namespace maralen
