// The shelf's list rows and the state's typed changes, without pixels: a
// download's step changes its one row and nothing else, a category change
// renews the rows, and what a store or the book service knows is fetched
// for the rows in sight, each answer changing its own row.
#include "controllers/bookshelf/bookshelf_list_model.h"

#include "bookshelf_fixture.h"
#include "services/book_repository.h"
#include "services/book_service.h"
#include "storage/prefs_store.h"
#include "widgets/shelf/book_card_delegate.h"

namespace maralen::testing {
namespace {

// Every change signal of a state and a model, counted by name.
struct Changes {
  Changes(BookshelfScreenState& state, BookshelfListModel& model) {
    const auto count = [this](const char* name) { return [this, name] { ++seen[name]; }; };
    QObject::connect(&state, &BookshelfScreenState::booksChanged, &state, count("books"));
    QObject::connect(&state, &BookshelfScreenState::bookChanged, &state, count("book"));
    QObject::connect(&state, &BookshelfScreenState::downloadChanged, &state, count("download"));
    QObject::connect(&state, &BookshelfScreenState::jobsChanged, &state, count("jobs"));
    QObject::connect(&state, &BookshelfScreenState::categoriesChanged, &state, count("categories"));
    QObject::connect(&state, &BookshelfScreenState::flagsChanged, &state, count("flags"));
    QObject::connect(&model, &QAbstractItemModel::modelReset, &model, count("reset"));
    QObject::connect(&model, &QAbstractItemModel::dataChanged, &model,
                     [this](const QModelIndex& top, const QModelIndex& bottom) {
                       for (int row = top.row(); row <= bottom.row(); ++row) changedRows << row;
                     });
  }
  QMap<QString, int> seen;
  QList<int> changedRows;
};

class BookshelfListModelTest : public BookshelfTest {
 protected:
  BookshelfScreenState& shelfOf(QList<BookModel> books, BookshelfParams params = {}) {
    for (BookModel& b : books) b.localCoverPath = QStringLiteral("/covers/") + b.id;
    storeBooks(books);
    BookshelfScreenState& shelf = make(std::move(params));
    EXPECT_TRUE(drive([&] { return !shelf.isLoading() && shelf.shelfBooks().size() == books.size(); }, "the books"));
    return shelf;
  }
  static QString dayOf(int day) {
    return QDateTime(QDate(2024, 1, 1), QTime(12, 0), Qt::UTC).addDays(day).toString(Qt::ISODate);
  }
};

TEST_F(BookshelfListModelTest, ADownloadStepChangesItsOneRowAndNothingElse) {
  BookshelfScreenState& shelf =
      shelfOf({shelfBook("m0", dayOf(3)), shelfBook("m1", dayOf(2)), shelfBook("m2", dayOf(1))});
  BookshelfListModel model(&shelf);
  ASSERT_EQ(idsOf(model.books()), QStringList({"m0", "m1", "m2"}));
  letEventsRun(20);
  Changes changes(shelf, model);

  struct Step {
    const char* status;
    std::optional<double> progress;
    double shown;
  };
  const Step steps[] = {{"Жүктеу басталды...", 0.0, 0.0},
                        {"Кітап мазмұны жүктелуде...", 0.42, 0.42},
                        {"Кітап мазмұны жүктелуде...", std::nullopt, 0.42},  // a status line alone
                        {"Кітап дайындалуда...", 1.7, 1.0}};
  for (const Step& step : steps) {
    SCOPED_TRACE(step.status);
    changes.changedRows.clear();
    shelf.updateDownloadStatus("m1", QString::fromUtf8(step.status), step.progress);
    EXPECT_EQ(changes.changedRows, QList<int>({1}));
    EXPECT_EQ(model.statusOf(1), BookshelfListModel::Status::Downloading);
    EXPECT_DOUBLE_EQ(model.downloadProgressOf(1), step.shown);
    EXPECT_DOUBLE_EQ(model.index(1).data(BookshelfListModel::DownloadProgressRole).toDouble(), step.shown);
    EXPECT_EQ(model.index(1).data(BookshelfListModel::DownloadStatusRole).toString(), QString::fromUtf8(step.status));
  }
  EXPECT_EQ(changes.seen, (QMap<QString, int>{{"download", 4}}));
  EXPECT_EQ(model.statusOf(0), BookshelfListModel::Status::Download);
}

TEST_F(BookshelfListModelTest, AChosenCategoryRenewsTheRowsAndUnchangedListsChangeNoRow) {
  BookshelfScreenState& shelf =
      shelfOf({shelfBook("r0", dayOf(3), "c1"), shelfBook("p0", dayOf(2), "c2"), shelfBook("r1", dayOf(1), "c1")});
  BookshelfListModel model(&shelf);
  letEventsRun(20);
  Changes changes(shelf, model);
  EXPECT_TRUE(shelf.selectCategory(QStringLiteral("c2")));
  EXPECT_EQ(idsOf(model.books()), QStringList({"p0"}));
  EXPECT_EQ(model.rowOf("p0"), 0);
  EXPECT_EQ(model.rowOf("r0"), -1);
  EXPECT_FALSE(shelf.selectCategory(QStringLiteral("c2")));
  EXPECT_TRUE(shelf.selectCategory(std::nullopt));
  EXPECT_EQ(idsOf(model.books()), QStringList({"r0", "p0", "r1"}));
  EXPECT_EQ(changes.seen, (QMap<QString, int>{{"categories", 2}, {"reset", 2}}));
  // The same books again: no reset and no row changes.
  changes.seen.clear();
  model.reload();
  EXPECT_TRUE(changes.changedRows.isEmpty());
  EXPECT_TRUE(changes.seen.isEmpty());
}

TEST_F(BookshelfListModelTest, PageCountsAndContentAnswersAreFetchedForTheRowsInSight) {
  BookModel read = shelfBook("pg", dayOf(3));
  read.isDownloaded = true;
  writeBytes(documentOf("pg"), "[]");
  BookshelfScreenState& shelf = shelfOf({read, shelfBook("nc", dayOf(2)), shelfBook("far", dayOf(1))});
  runTask(PrefsStore(prefs).setInt(QStringLiteral("total_pages_pg"), 301));
  runTask(PrefsStore(prefs).setInt(QStringLiteral("total_pages_far"), 9));
  runTask(shelf.bookService().saveBookNoContentStatus("nc"));
  runTask(shelf.bookService().saveBookNoContentStatus("far"));
  ASSERT_TRUE(shelf.shelfBooks().front().isDownloaded);
  BookshelfListModel model(&shelf);
  letEventsRun(20);
  Changes changes(shelf, model);
  // Nothing is known before the rows come in sight.
  EXPECT_EQ(model.totalPagesOf(0), 1);
  EXPECT_FALSE(model.noContentOf(1));

  model.prepareRows(0, 1);
  ASSERT_TRUE(drive([&] { return model.totalPagesOf(0) == 301 && model.noContentOf(1); }, "the answers"));
  EXPECT_EQ(model.index(0).data(BookshelfListModel::TotalPagesRole).toLongLong(), 301);
  EXPECT_EQ(model.statusOf(0), BookshelfListModel::Status::ReadingProgress);
  EXPECT_EQ(model.statusOf(1), BookshelfListModel::Status::NoContent);
  std::sort(changes.changedRows.begin(), changes.changedRows.end());
  EXPECT_EQ(changes.changedRows, QList<int>({0, 1}));
  // The row out of sight was never asked about.
  letEventsRun(20);
  EXPECT_FALSE(model.noContentOf(2));
  EXPECT_EQ(model.statusOf(2), BookshelfListModel::Status::Download);

  // Forgetting asks the rows in sight again; the answer changes the row
  // once more.
  changes.changedRows.clear();
  model.forgetContentAnswers();
  ASSERT_TRUE(drive([&] { return model.noContentOf(1) && changes.changedRows.contains(1); }, "the answer again"));
  EXPECT_FALSE(changes.changedRows.contains(2));
}

// Before book mode has stored a page count the card claims none; the count
// book mode leaves behind is read with the rows again.
TEST_F(BookshelfListModelTest, ARowKnowsItsPageCountOnlyOnceOneIsStored) {
  BookModel book = shelfBook("rd", dayOf(3));
  book.isDownloaded = true;
  writeBytes(documentOf("rd"), "[]");
  BookshelfScreenState& shelf = shelfOf({book});
  BookshelfListModel model(&shelf);
  model.prepareRows(0, 0);
  letEventsRun(30);
  EXPECT_FALSE(model.pagesKnownOf(0)) << "no made-up page count right after a download";

  // Page 4 of 26 in book mode: the count is read again with the rows.
  runTask(PrefsStore(prefs).setInt(QStringLiteral("total_pages_rd"), 26));
  model.reload();
  ASSERT_TRUE(drive([&] { return model.pagesKnownOf(0); }, "the stored count"));
  EXPECT_EQ(model.totalPagesOf(0), 26);
  EXPECT_EQ(BookCardDelegate::pagesLine(3.0 / 25.0, model.totalPagesOf(0)), QStringLiteral("Оқылғаны: 3 / 26 бет"));
}

}  // namespace
}  // namespace maralen::testing
