#pragma once

#include "widgets/reader/stamped_row_delegate.h"

namespace maralen {

class LessonCommentListModel;

// A comment's card in the lesson's comments page: the avatar's letter, the
// name over the age, the heart with its count at the far end, and the text
// under them. A tap on the heart or the count is region kLikeRegion.
class LessonCommentDelegate final : public StampedRowDelegate {
 public:
  static constexpr int kLikeRegion = 1;

  explicit LessonCommentDelegate(const LessonCommentListModel* model);
  // Rows read right to left in tote.
  void setRightToLeft(bool rightToLeft) { setDirection(rightToLeft ? Qt::RightToLeft : Qt::LeftToRight); }

  int hitRegion(const QModelIndex& index, const Context& context, const QPoint& point) const override;
  int keyRegion(const QModelIndex& index) const override;
  int rowRadius() const override { return 16; }
  void paint(QPainter& painter, const QModelIndex& index, const Context& context) const override;

 protected:
  void fill(QWidget* stamp, const QModelIndex& index) const override;

 private:
  const LessonCommentListModel* model_;
};

}  // namespace maralen
