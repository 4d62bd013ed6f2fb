#pragma once

#include "models/book_model.h"
#include "utils/clock.h"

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

// The bookshelf's list: the author row, then one card per visible book.
// Cards are painted, and only those in view; a cover view exists only for
// the cards on screen, so a list of thousands scrolls as lightly as a list
// of ten. A book being downloaded shows the cover's own download animation.
//
// Pulling the list down past its top, by a mouse drag or by the wheel or
// touchpad scrolling on at the top, shows the refresh indicator and asks
// for a refresh once the pull reaches kPullThreshold.
class BookshelfListView final : public QAbstractScrollArea {
  Q_OBJECT
 public:
  static constexpr int kCardHeight = 172;
  static constexpr int kCardSpacing = 12;
  static constexpr int kMargin = 16;
  static constexpr int kCoverWidth = 100;
  static constexpr int kCoverHeight = 140;
  static constexpr int kPullThreshold = 72;
  static constexpr int kMaxPull = 120;
  // A wheel pull that gets no further wheel events springs back.
  static constexpr qint64 kWheelPullSettleMs = 300;

  enum class Hit { None, Card, Download, Delete, Author };
  // What a card's status row shows, the first case that holds.
  enum class Status { ReadingProgress, Downloading, NoContent, Download };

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
  // The status row of the card at `index`; asks the book service once
  // whether the book has content (it has until the answer comes).
  Status statusOf(int index);
  // The reading chip: the progress as a whole percentage, 0..100.
  static int readingPercent(double readingProgress);
  // "Оқылғаны: <read> / <total> бет" for the pages stored for the book (1
  // when none are).
  static QString pagesLine(double readingProgress, qint64 totalPages);
  static qint64 storedTotalPages(const QString& bookId);
  bool hasAuthorRow() const;
  // The cover views alive now.
  int coverCount() const { return int(covers_.size()); }
  // Forgets what the book service said of the books' content.
  void forgetContentAnswers() { noContent_.clear(); }
  // A refresh asked for by a pull runs: the indicator stays and turns.
  void setRefreshing(bool refreshing);
  bool isRefreshing() const { return refreshing_; }
  // How far the list is pulled now, in pixels; 0 at rest.
  double pullDistance() const { return pull_; }
  QWidget* refreshIndicator() const;

 signals:
  void downloadRequested(const maralen::BookModel& book);
  void deleteRequested(const maralen::BookModel& book);
  void openRequested(const maralen::BookModel& book);
  void authorRequested(const QString& authorName);
  void refreshPulled();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void scrollContentsBy(int dx, int dy) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;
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
  void setPull(double distance);
  void placeIndicator();

  QPointer<BookshelfScreenState> state_;
  QPointer<SettingsController> settings_;
  QList<BookModel> books_;
  QPointer<AuthorCirclesSection> authorRow_;
  QHash<QString, BookThumbnail*> covers_;
  QHash<QString, bool> noContent_;
  mutable QHash<QString, QString> shownText_;

  class RefreshIndicator;
  RefreshIndicator* indicator_;
  bool refreshing_ = false;
  double pull_ = 0;
  // A press at the top of the list that may become a pull.
  std::optional<QPoint> pressAt_;
  bool dragging_ = false;
  // The wheel's pull asked for its refresh; more of the same wheel motion
  // asks for nothing until it settles.
  bool wheelSpent_ = false;
  SingleShotTimer wheelSettle_;
};

}  // namespace maralen
