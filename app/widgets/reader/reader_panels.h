#pragma once

#include "documents/toc_entry.h"
#include "models/bookmark_model.h"
#include "widgets/discovery_glass.h"

#include <QAbstractButton>
#include <QList>
#include <QWidget>

class QScrollArea;

namespace maralen {

class SettingsController;
class ToteText;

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

  ReaderPanel(const QString& title, int boxWidth, int bodyHeight, const SettingsController* settings,
              QWidget* parent = nullptr);

  ToteText* titleView() const { return title_; }
  QAbstractButton* closeButton() const { return close_; }
  QWidget* body() const { return body_; }
  int bodyHeight() const { return bodyHeight_; }
  // The box's width, without the room kept for its shadow.
  int boxWidth() const { return boxWidth_; }

  static Style styleFor(const SettingsController* settings);

 signals:
  void closeRequested();

 protected:
  // Puts `content` into the body.
  void setBodyContent(QWidget* content, Qt::Alignment alignment = {});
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

  ContentsPanel(QList<TocEntry> entries, const SettingsController* settings, QWidget* parent = nullptr);

  const QList<TocEntry>& entries() const { return entries_; }
  // The row of each entry, in order (none without entries).
  QList<QWidget*> rows() const { return rows_; }
  // Shown without entries.
  ToteText* emptyText() const { return empty_; }
  // The leading inset of an entry's row.
  static int leadingInsetFor(const TocEntry& entry);

 signals:
  void entryChosen(const maralen::TocEntry& entry);

 private:
  QList<TocEntry> entries_;
  QList<QWidget*> rows_;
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
  QList<QWidget*> rows() const { return rows_; }
  ToteText* emptyText() const { return empty_; }

 signals:
  void bookmarkChosen(int index, const maralen::BookmarkModel& bookmark);

 private:
  QList<BookmarkModel> bookmarks_;
  QList<QWidget*> rows_;
  ToteText* empty_ = nullptr;
};

}  // namespace maralen
