#pragma once

#include "documents/toc_entry.h"
#include "models/bookmark_model.h"
#include "widgets/discovery_glass.h"
#include "widgets/reader/stamped_row_delegate.h"

#include <QAbstractButton>
#include <QHash>
#include <QList>
#include <QWidget>

#include <memory>

class QScrollArea;

namespace maralen {

class BookmarkListModel;
class ContentsListModel;
class ModelListView;
class SettingsController;
class ToteText;

// A contents entry's row: its title, inset on the reading side by its
// level, in up to three lines, with a faint divider above every row but the
// first. A title longer than three lines scrolls inside its row under the
// wheel, with hard stops at its ends.
class ContentsRowDelegate final : public StampedRowDelegate {
 public:
  ContentsRowDelegate(const ContentsListModel* model, QColor text, bool rightToLeft);

  bool scrollInside(const QModelIndex& index, const Context& context, const QPoint& point, int pixels) const override;
  // How far the title of `row` is scrolled inside its box.
  int titleOffset(int row) const { return titleOffsets_.value(row); }

 protected:
  void fill(QWidget* stamp, const QModelIndex& index) const override;
  void placed(QWidget* stamp, const QModelIndex& index) const override;
  int dividerHeight(const QModelIndex& index) const override;
  void paintDivider(QPainter& painter, const QRect& rect) const override;

 private:
  const ContentsListModel* model_;
  QColor text_;
  bool rightToLeft_;
  // Each row's title offset: the rows are stamped anew for every paint.
  mutable QHash<int, int> titleOffsets_;
};

// A bookmark's row: its title, its note in one line when it has one, and
// the bookmark mark at the trailing end.
class BookmarkRowDelegate final : public StampedRowDelegate {
 public:
  BookmarkRowDelegate(const BookmarkListModel* model, QColor text, bool rightToLeft);

 protected:
  void fill(QWidget* stamp, const QModelIndex& index) const override;

 private:
  const BookmarkListModel* model_;
  QColor text_;
};

// A floating panel of the reader: a box on the reading background with a
// faint border in the text colour, a header with the title (16, bold) and
// a close cross, a divider, and a body of fixed height. Texts follow the
// script setting.
class ReaderPanel : public AppPanel {
  Q_OBJECT
 public:
  static constexpr int kPadding = 16;
  static constexpr qreal kCornerRadius = 12;
  static constexpr int kScrollBarWidth = 6;
  // The least a body shrinks to in a short window: one contents entry.
  static constexpr int kMinBodyHeight = 46;

  ReaderPanel(const QString& title, int boxWidth, int bodyHeight, const SettingsController* settings,
              QWidget* parent = nullptr);

  ToteText* titleView() const { return title_; }
  QAbstractButton* closeButton() const { return close_; }
  QWidget* body() const { return body_; }
  // The body's height as shown, and the one it would have in a window
  // with room enough.
  int bodyHeight() const { return body_->height(); }
  int preferredBodyHeight() const { return bodyHeight_; }
  // Lets the whole panel, its frame and shadow included, be at most
  // `height` tall: the body shrinks (down to one row of 46) and its list
  // scrolls; with room it takes its preferred height again.
  void fitHeight(int height);
  // The box's width, without the room kept for its shadow.
  int boxWidth() const { return boxWidth_; }

  static Style styleFor(const SettingsController* settings);

 signals:
  void closeRequested();

 protected:
  // Puts `content` into the body.
  void setBodyContent(QWidget* content, Qt::Alignment alignment = {});
  // A new preferred height for the body, once its content is measured.
  void setPreferredBodyHeight(int height);
  QColor textColor() const { return text_; }

 private:
  ToteText* title_;
  QAbstractButton* close_;
  QWidget* body_;
  int bodyHeight_;
  int boxWidth_;
  QColor text_;
};

// The book's contents: its titles and subheadings; a tap on one jumps to
// it.
class ContentsPanel final : public ReaderPanel {
  Q_OBJECT
 public:
  static constexpr int kWidth = 300;
  static constexpr int kEntryHeight = 46;
  static constexpr int kMaxBodyHeight = 260;
  static constexpr int kEmptyBodyHeight = 80;
  static constexpr int kTitleInset = 8;
  static constexpr int kSubheadingInset = 20;

  // 46 per entry, at most 260; 80 without entries.
  static int bodyHeightFor(qsizetype entries);
  // The body's height for entries whose rows are `contentHeight` tall in
  // all: 46 per entry, more when the rows need it to show whole, at most
  // 260.
  static int bodyHeightFor(qsizetype entries, int contentHeight);

  ContentsPanel(QList<TocEntry> entries, const SettingsController* settings, QWidget* parent = nullptr);

  const QList<TocEntry>& entries() const { return entries_; }
  // The list of the entries (none without entries), its rows and what a
  // row shows.
  ModelListView* list() const { return list_; }
  ContentsListModel* model() const { return model_; }
  QWidget* rowView(int row) const;
  // Shown without entries.
  ToteText* emptyText() const { return empty_; }
  // The leading inset of an entry's row.
  static int leadingInsetFor(const TocEntry& entry);

 signals:
  void entryChosen(const maralen::TocEntry& entry);

 private:
  QList<TocEntry> entries_;
  ContentsListModel* model_;
  std::unique_ptr<ContentsRowDelegate> delegate_;
  ModelListView* list_ = nullptr;
  ToteText* empty_ = nullptr;
};

// The reader's bookmarks, oldest first; a tap on one jumps to it. It offers
// no deleting or editing.
class BookmarksPanel final : public ReaderPanel {
  Q_OBJECT
 public:
  static constexpr int kWidth = 280;
  static constexpr int kBodyHeight = 200;

  BookmarksPanel(QList<BookmarkModel> bookmarks, const SettingsController* settings, QWidget* parent = nullptr);

  const QList<BookmarkModel>& bookmarks() const { return bookmarks_; }
  ModelListView* list() const { return list_; }
  BookmarkListModel* model() const { return model_; }
  QWidget* rowView(int row) const;
  ToteText* emptyText() const { return empty_; }

 signals:
  void bookmarkChosen(int index, const maralen::BookmarkModel& bookmark);

 private:
  QList<BookmarkModel> bookmarks_;
  BookmarkListModel* model_;
  std::unique_ptr<BookmarkRowDelegate> delegate_;
  ModelListView* list_ = nullptr;
  ToteText* empty_ = nullptr;
};

}  // namespace maralen
