/*
 * Checks the two list models behind the reader's contents and bookmark panels. Both are filled as
 * a whole, read back through their roles, and then changed one row at a time while a log records
 * the signals. A real change must name exactly its own row, while an equal value or a row outside
 * the list must pass without a signal.
 */
#include "controllers/reader/reader_panel_models.h"

#include <utility>
#include <vector>

#include <gtest/gtest.h>

namespace maralen::testing {
namespace {

// The rows each dataChanged of a model named, first and last.
struct ChangeLog {
  // The slot leaves out the roles that dataChanged also carries, which Qt allows, since these
  // tests look only at rows. The captured this means the log must stay in place while the model
  // can signal.
  explicit ChangeLog(QAbstractItemModel* model) {
    QObject::connect(
        model, &QAbstractItemModel::dataChanged, model,
        [this](const QModelIndex& from, const QModelIndex& to) { rows.emplace_back(from.row(), to.row()); });
    QObject::connect(model, &QAbstractItemModel::modelReset, model, [this] { ++resets; });
  }
  std::vector<std::pair<int, int>> rows;
  int resets = 0;
};

// Only the middle entry is not a title, so the flag can be seen to differ between rows.
QList<TocEntry> someEntries() {
  return {TocEntry{0, 0, QStringLiteral("Бірінші тарау"), true}, TocEntry{4, 4, QStringLiteral("Бөлім"), false},
          TocEntry{9, 9, QStringLiteral("Екінші тарау"), true}};
}

TEST(ContentsListModel, RowsCarryTheEntriesAndAChangeTellsItsRowAlone) {
  ContentsListModel model;
  ChangeLog log(&model);
  // The log is already attached, so this first filling accounts for the one reset expected through
  // to the end of the test.
  model.setEntries(someEntries());
  EXPECT_EQ(log.resets, 1);
  ASSERT_EQ(model.rowCount(), 3);
  EXPECT_EQ(model.data(model.index(1), ContentsListModel::TitleRole).toString(), QStringLiteral("Бөлім"));
  EXPECT_FALSE(model.data(model.index(1), ContentsListModel::IsTitleRole).toBool());
  EXPECT_TRUE(model.data(model.index(2), ContentsListModel::IsTitleRole).toBool());
  EXPECT_FALSE(model.data(model.index(3), ContentsListModel::TitleRole).isValid()) << "past the end: nothing";

  const struct {
    int row;
    // True when the entry is written back unchanged, which must tell nothing.
    bool sameEntry;
  } cases[] = {{2, false}, {0, false}, {1, true}, {7, false}, {-1, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.row);
    log.rows.clear();
    // Rows 7 and -1 do not exist, so they get a default entry rather than a call to entryAt.
    TocEntry entry = c.row >= 0 && c.row < 3 ? model.entryAt(c.row) : TocEntry{};
    // The title is altered for the missing rows too, so there only the row number can be the
    // reason for silence.
    if (!c.sameEntry) entry.title += QStringLiteral(" (жаңа)");
    model.setEntry(c.row, entry);
    const bool inRange = c.row >= 0 && c.row < 3;
    if (!inRange || c.sameEntry) {
      EXPECT_TRUE(log.rows.empty());
      continue;
    }
    EXPECT_EQ(log.rows, (std::vector<std::pair<int, int>>{{c.row, c.row}}));
    EXPECT_EQ(model.entryAt(c.row).title, entry.title);
  }
  EXPECT_EQ(log.resets, 1) << "changes in place never reset the list";
}

TEST(BookmarkListModel, RowsCarryTitlesAndNotesAndAChangeTellsItsRowAlone) {
  BookmarkListModel model;
  model.setBookmarks({BookmarkModel{0, 0.0, QStringLiteral("Бірінші"), std::nullopt},
                      BookmarkModel{0, 250.5, QStringLiteral("Екінші"), QStringLiteral("ескертпе")}});
  ASSERT_EQ(model.rowCount(), 2);
  EXPECT_EQ(model.data(model.index(0), BookmarkListModel::TitleRole).toString(), QStringLiteral("Бірінші"));
  EXPECT_FALSE(model.data(model.index(0), BookmarkListModel::HasNoteRole).toBool());
  // A bookmark without a note gives an invalid value, not an empty string.
  EXPECT_FALSE(model.data(model.index(0), BookmarkListModel::NoteRole).isValid());
  EXPECT_TRUE(model.data(model.index(1), BookmarkListModel::HasNoteRole).toBool());
  EXPECT_EQ(model.data(model.index(1), BookmarkListModel::NoteRole).toString(), QStringLiteral("ескертпе"));

  // Attached after the bookmarks were set, so the log holds only what the edits below cause.
  ChangeLog log(&model);
  BookmarkModel renamed = model.bookmarkAt(1);
  // This edits a copy; the model still has the note until setBookmark hands the copy back.
  renamed.note.reset();
  model.setBookmark(1, renamed);
  EXPECT_EQ(log.rows, (std::vector<std::pair<int, int>>{{1, 1}}));
  EXPECT_FALSE(model.data(model.index(1), BookmarkListModel::HasNoteRole).toBool());
  // Row 1 already equals this bookmark, and row 2 is one past the end of the two rows, so the log
  // keeps its single entry.
  model.setBookmark(1, renamed);
  model.setBookmark(2, renamed);
  EXPECT_EQ(log.rows.size(), 1u) << "no change and no such row tell nothing";
}

}  // namespace
}  // namespace maralen::testing
