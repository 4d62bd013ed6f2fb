#pragma once

#include <QPointer>
#include <QWidget>

class QHBoxLayout;

namespace maralen {

class BookSummaryShelfState;
class ToteText;

// Home's row of book summaries: a heading and one card per entry (its
// title and whether it is audio or video). Hidden while the list is empty.
class BookSummaryShelf final : public QWidget {
  Q_OBJECT
 public:
  explicit BookSummaryShelf(BookSummaryShelfState* state, QWidget* parent = nullptr);

  // The cards shown now, in the shelf's order.
  QList<QWidget*> cards() const;

 protected:
  // A click on a course's card opens the course's page.
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void rebuild();

  QPointer<BookSummaryShelfState> state_;
  ToteText* heading_;
  QHBoxLayout* row_;
};

}  // namespace maralen
