#pragma once

#include "models/book_model.h"

#include <QAbstractScrollArea>
#include <QHash>
#include <QList>
#include <QPointer>
#include <QString>

#include <optional>

namespace maralen {

class AuthorCirclesSection;
class BookThumbnail;
class BookshelfScreenState;
class SettingsController;

// The download overlay a cover shows while its book downloads. Kept apart
// so the cover view's own overlay can take its place.
QWidget* attachCoverDownloadOverlay(QWidget* cover);
void setCoverDownloadProgress(QWidget* overlay, std::optional<double> progress);

// The bookshelf's list: the author row, then one card per visible book.
// Cards are painted, and only those in view; a cover view exists only for
// the cards on screen, so a list of thousands scrolls as lightly as a list
// of ten.
class BookshelfListView final : public QAbstractScrollArea {
  Q_OBJECT
 public:
  static constexpr int kCardHeight = 172;
  static constexpr int kCardSpacing = 12;
  static constexpr int kMargin = 16;
  static constexpr int kCoverWidth = 100;
  static constexpr int kCoverHeight = 140;

  enum class Hit { None, Card, Download, Delete, Author };

  BookshelfListView(BookshelfScreenState* state, SettingsController* settings, QWidget* parent = nullptr);

  void setBooks(QList<BookModel> books);
  const QList<BookModel>& books() const { return books_; }
  // The author row above the cards; none hides it.
  void setAuthorRow(AuthorCirclesSection* row);
  // State changed: repaint, covers follow.
  void refresh();

  int contentHeight() const;
  int maximumScrollExtent() const;
  int scrollOffset() const;
  void jumpTo(int offset);
  // In content coordinates.
  QRect cardRect(int index) const;
  // What a press at `viewportPoint` lands on, and the card's index.
  Hit hitAt(const QPoint& viewportPoint, int* index = nullptr) const;
  // The cover views alive now.
  int coverCount() const { return int(covers_.size()); }
  // Forgets what the book service said of the books' content.
  void forgetContentAnswers() { noContent_.clear(); }

 signals:
  void downloadRequested(const maralen::BookModel& book);
  void deleteRequested(const maralen::BookModel& book);
  void openRequested(const maralen::BookModel& book);
  void authorRequested(const QString& authorName);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void scrollContentsBy(int dx, int dy) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  struct CardLayout {
    QRect card, cover, text, title, author, description, status, action;
  };
  CardLayout layoutOf(int index) const;
  int headerHeight() const;
  void updateScrollRange();
  void syncChildren();
  void paintCard(QPainter& painter, int index, const CardLayout& layout);
  QString shown(const QString& text) const;
  bool rtl() const { return layoutDirection() == Qt::RightToLeft; }
  QRect mirrored(const QRect& r) const;
  bool noContentOf(const QString& bookId);

  QPointer<BookshelfScreenState> state_;
  QPointer<SettingsController> settings_;
  QList<BookModel> books_;
  QPointer<AuthorCirclesSection> authorRow_;
  QHash<QString, BookThumbnail*> covers_;
  QHash<QString, QWidget*> overlays_;
  QHash<QString, bool> noContent_;
  mutable QHash<QString, QString> shownText_;
};

}  // namespace maralen
