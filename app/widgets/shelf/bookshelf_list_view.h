#pragma once

#include "controllers/bookshelf/bookshelf_list_model.h"
#include "widgets/model_list_view.h"
#include "widgets/shelf/book_card_delegate.h"

#include <QPointer>

#include <memory>

namespace maralen {

class AuthorCirclesSection;
class SettingsController;

// The bookshelf's list: the author row, then one card per shown book, in
// the shared list view. Only the cards in view are painted and have cover
// views; a book being downloaded shows the cover's own download animation.
// Taps on a card's parts become the book's requests.
class BookshelfListView final : public ModelListView {
  Q_OBJECT
 public:
  static constexpr int kMargin = 16;
  static constexpr int kCardSpacing = 12;

  enum class Hit { None, Card, Download, Delete, Author };
  using Status = BookshelfListModel::Status;

  BookshelfListView(BookshelfListModel* model, SettingsController* settings, QWidget* parent = nullptr);
  ~BookshelfListView() override;

  BookshelfListModel* shelfModel() const { return model_; }
  const QList<BookModel>& books() const { return model_->books(); }
  // The author row above the cards; none hides it.
  void setAuthorRow(AuthorCirclesSection* row);
  bool hasAuthorRow() const { return header() != nullptr; }
  // In content coordinates.
  QRect cardRect(int index) const { return rowRect(index); }
  // What a press at `viewportPoint` lands on, and the card's index.
  Hit hitAt(const QPoint& viewportPoint, int* index = nullptr) const;
  Status statusOf(int index) const { return model_->statusOf(index); }
  // The cover views alive now.
  int coverCount() const { return pictureCount(); }
  // Loads the cards' faces ahead of their first frame, one a turn.
  void warmUp();
  // Forgets what the book service said of the books' content.
  void forgetContentAnswers() { model_->forgetContentAnswers(); }

 signals:
  void downloadRequested(const maralen::BookModel& book);
  void deleteRequested(const maralen::BookModel& book);
  void openRequested(const maralen::BookModel& book);
  void authorRequested(const QString& authorName);

 private:
  void onTapped(int row, int region);

  BookshelfListModel* model_;
  QPointer<SettingsController> settings_;
  std::unique_ptr<BookCardDelegate> delegate_;
};

}  // namespace maralen
