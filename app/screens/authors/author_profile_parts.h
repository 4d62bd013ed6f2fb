#pragma once

#include "models/book_model.h"
#include "widgets/material_glyph.h"

#include <QAbstractButton>
#include <QHash>
#include <QList>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <unordered_map>
#include <vector>

namespace maralen {

class BookThumbnail;

// A round icon button of the author page's bar.
class AuthorGlyphButton final : public QAbstractButton {
  Q_OBJECT
 public:
  AuthorGlyphButton(MaterialGlyph glyph, const QString& toolTip, QWidget* parent = nullptr);
  QSize sizeHint() const override { return {40, 40}; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  MaterialGlyph glyph_;
};

// One tile of a list of writings, links or media.
struct AuthorTile {
  enum class Kind { Article, Web, Media };
  enum class Icon { Story, Page, Headphones, Play };
  Kind kind = Kind::Article;
  Icon icon = Icon::Page;
  // The small line over the title (an article's type, a link's tag), or
  // under it (a media item's kind).
  QString tag;
  // A link's source, followed by " ↗".
  QString source;
  QString title;
  QString body;
  int bodyLines = 2;
};

// Tiles in a column, painted (a long list of writings costs one widget):
// each a rounded card that a click or Enter opens. The keyboard walks them
// with Up and Down once the list has the focus.
class AuthorTileList final : public QWidget {
  Q_OBJECT
 public:
  static constexpr int kGap = 10;

  explicit AuthorTileList(QList<AuthorTile> tiles, QWidget* parent = nullptr);

  const QList<AuthorTile>& tiles() const { return tiles_; }
  // The tile's box at the current width.
  QRect tileRect(int index) const;
  int currentIndex() const { return current_; }
  // The lines each text of a tile takes at the current width (tests).
  QStringList shownLines(int index) const;

  QSize sizeHint() const override;
  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override;

 signals:
  void activated(int index);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void focusInEvent(QFocusEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;

 private:
  struct Texts {
    QString tag;
    QString source;
    QString title;
    QString body;
  };
  struct Measured {
    int titleLines = 0;
    int bodyLines = 0;
    int height = 0;
  };
  struct Shaped {
    QStringList tag;
    QStringList source;
    QStringList title;
    QStringList body;
  };
  static int textWidthFor(const AuthorTile& tile, int width);
  void measure(int width) const;
  const Shaped& shapedAt(int index) const;
  int indexAt(const QPoint& point) const;

  QList<AuthorTile> tiles_;
  std::vector<Texts> texts_;
  mutable int measuredWidth_ = -1;
  mutable std::vector<Measured> measured_;
  mutable std::vector<int> tops_;
  mutable std::unordered_map<int, Shaped> shaped_;
  int current_ = -1;
  int pressed_ = -1;
};

// The books of a section as a grid of covers with their titles and
// authors: three columns from 360 wide, else two. Covers are made only for
// the tiles that come into sight.
class AuthorBooksGrid final : public QWidget {
  Q_OBJECT
 public:
  static constexpr int kGap = 12;
  static constexpr int kPadding = 9;

  explicit AuthorBooksGrid(QList<BookModel> books, QWidget* parent = nullptr);
  ~AuthorBooksGrid() override;

  static int columnsFor(int width) { return width >= 360 ? 3 : 2; }
  static int tileWidthFor(int width);
  static int coverHeightFor(int tileWidth);
  static int tileHeightFor(int tileWidth);
  // The grid's height for `count` books at `width`.
  static int heightFor(int count, int width);
  QRect tileRect(int index) const;
  const QList<BookModel>& books() const { return books_; }
  int coversMade() const { return int(covers_.size()); }
  BookThumbnail* coverAt(int index) const { return covers_.value(index); }

  QSize sizeHint() const override;
  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override;

 signals:
  void activated(int index);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  void makePendingCovers();
  void placeCovers();

  QList<BookModel> books_;
  QHash<int, BookThumbnail*> covers_;
  // The title's lines of the tiles painted, for the width they were cut at.
  std::unordered_map<int, std::pair<int, QStringList>> titleLines_;
  QSet<int> pending_;
  bool scheduled_ = false;
  int current_ = -1;
};

// The four counters of the hero: a number over its label in a pill each.
class AuthorStatRow final : public QWidget {
  Q_OBJECT
 public:
  struct Stat {
    int value = 0;
    QString label;
  };
  explicit AuthorStatRow(QList<Stat> stats, QWidget* parent = nullptr);
  QSize sizeHint() const override { return {320, 58}; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QList<Stat> stats_;
};

}  // namespace maralen
