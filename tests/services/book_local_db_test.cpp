/*
 * Runs BookLocalDb against a real SQLite file in temporary folders and checks both what its calls
 * return and what the file holds afterwards. A test may first build the file by hand with
 * prepareFile(), then goes through the library, then reads the file back with raw(), which opens a
 * connection of its own. Library calls return coroutine tasks, and runTask() carries them to their
 * end or rethrows their error. Restarts of the program are played by nesting an AppContext on the
 * same folders, and the connection of one run is closed before the next begins.
 */
#include "services/book_local_db.h"

#include "platform/app_paths.h"
#include "storage/sql_database_factory.h"
#include "storage/sql_error.h"
#include "storage/warning_capture.h"
#include "support/coro_helpers.h"
#include "support/server_settings_fixture.h"
#include "support/temp_app_folders.h"
#include "support/virtual_clock.h"
#include "utils/app_context.h"
#include "utils/app_error.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <optional>

namespace maralen::testing {
namespace {

// The local fields (cover path, file path, download flag, reading progress) stay at their
// defaults. Upserting a plain book() over a stored row therefore also shows what happens to its
// local columns.
BookModel book(const QString& id, const QString& createdAt, const QString& categoryId = QStringLiteral("novels")) {
  BookModel b;
  b.id = id;
  b.title = QStringLiteral("Кітап ") + id;
  b.createdAt = createdAt;
  b.categoryId = categoryId;
  b.updatedAt = 1'700'000'000'000;
  b.author = QStringLiteral("Абай");
  b.imagePaths = QStringList{QStringLiteral("/uploads/%1/1.png").arg(id)};
  return b;
}

// The order doubles as updatedAt, so one number fills both fields.
BookCategory category(const QString& id, qint64 order) {
  BookCategory c;
  c.id = id;
  c.name = QStringLiteral("Санат ") + id;
  c.displayOrder = order;
  c.updatedAt = order;
  return c;
}

// The result depends on the three arguments alone, so a test can call it again with the same ones
// and compare the whole record with what came back from the file.
TransferJob job(const QString& id, const QString& status, qint64 updatedAt) {
  return TransferJob{.id = id,
                     .type = QStringLiteral("book_images"),
                     .bookId = QStringLiteral("b-") + id,
                     .total = 4,
                     .completed = 1,
                     .status = status,
                     .updatedAt = updatedAt};
}

// Keeps the order of the list, so comparing the result checks the sorting as well as which books
// are there.
QStringList idsOf(const QList<BookModel>& books) {
  QStringList ids;
  for (const BookModel& b : books) ids << b.id;
  return ids;
}

class BookLocalDbTest : public ServerSettingsTest {
 protected:
  // Looked up on each call instead of being kept, because the instance belongs to the current
  // AppContext.
  BookLocalDb& db() { return BookLocalDb::instance(); }
  // Worked out from the current support folder on each call, so inside a nested context it follows
  // that context's root.
  QString filePath() const { return QDir(AppPaths::applicationSupport()).filePath("databases/books_offline.db"); }

  // Writes a file of another program's making, with its own factory so that
  // nothing of it stays open.
  void prepareFile(const QStringList& statements, int version) {
    auto factory = std::make_shared<SqlDatabaseFactory>();
    // In fresh folders the "databases" folder does not exist yet, and SQLite does not create
    // missing parent folders.
    QDir().mkpath(QFileInfo(filePath()).absolutePath());
    std::shared_ptr<SqlDatabase> file = runTask(factory->openDatabase(filePath()));
    for (const QString& statement : statements) runTask(file->execute(statement));
    // This number is what the library later sees as the age of the file; it need not agree with
    // the columns the statements made, and one upgrade case relies on that.
    runTask(file->setVersion(version));
    runTask(file->close());
  }

  // What the file holds, read past the application.
  SqlRows raw(const QString& sql) {
    // A separate connection sees what has been committed to the file, not what the library holds
    // in memory. It is closed before the rows are returned, so it cannot hold a lock on later
    // steps.
    auto factory = std::make_shared<SqlDatabaseFactory>();
    std::shared_ptr<SqlDatabase> file = runTask(factory->openDatabase(filePath()));
    SqlRows rows = runTask(file->rawQuery(sql));
    runTask(file->close());
    return rows;
  }

  QStringList columnsOf(const QString& table) {
    QStringList names;
    for (const SqlRow& row : raw(QStringLiteral("PRAGMA table_info(%1)").arg(table)))
      names << sql::toText(row.value(QStringLiteral("name"))).value_or(QString());
    return names;
  }

  int fileVersion() {
    const SqlRows rows = raw(QStringLiteral("PRAGMA user_version"));
    return int(sql::toInt(rows.front().values().front()).value_or(-1));
  }

  ScopedVirtualClock clock;
  // GoogleTest builds a new fixture object for every test, so no database file passes from one
  // test to another.
  TempAppFolders folders;
};

TEST_F(BookLocalDbTest, ANewFileHasTheThreeTablesWithTheirColumnsInOrder) {
  // The first query is what creates the file and its tables, so it must come before the direct
  // reads below.
  EXPECT_TRUE(runTask(db().getBooks()).isEmpty());
  EXPECT_TRUE(QFileInfo(filePath()).isFile());
  // The inner runTask() obtains the open database and the outer one runs the version query on it.
  EXPECT_EQ(runTask(runTask(db().database())->getVersion()), 3);

  const SqlRows books = raw(QStringLiteral("PRAGMA table_info(books)"));
  QStringList described;
  for (const SqlRow& row : books) {
    // dflt_value is NULL for a column without a default, which keeps "no default" apart from a
    // default of 0. The column isActive, for example, comes out as "isActive INTEGER NOT NULL
    // DEFAULT 1".
    const std::optional<QString> fallback = sql::toText(row.value("dflt_value"));
    described << QStringLiteral("%1 %2%3%4%5")
                     .arg(sql::toText(row.value("name")).value_or(""), sql::toText(row.value("type")).value_or(""),
                          sql::toInt(row.value("pk")).value_or(0) ? QStringLiteral(" PRIMARY KEY") : QString(),
                          sql::toInt(row.value("notnull")).value_or(0) ? QStringLiteral(" NOT NULL") : QString(),
                          fallback ? QStringLiteral(" DEFAULT ") + *fallback : QString());
  }
  // The list is compared in order, so moving a column in the schema fails here just as changing
  // its type or default does.
  EXPECT_EQ(described, QStringList({"id TEXT PRIMARY KEY",
                                    "title TEXT",
                                    "categoryId TEXT",
                                    "thumbnailUrl TEXT",
                                    "coverUrl TEXT",
                                    "localCoverPath TEXT",
                                    "fileUrl TEXT",
                                    "localFilePath TEXT",
                                    "updatedAt INTEGER NOT NULL",
                                    "deleted INTEGER NOT NULL DEFAULT 0",
                                    "isActive INTEGER NOT NULL DEFAULT 1",
                                    "author TEXT",
                                    "createdAt TEXT",
                                    "publishDate TEXT",
                                    "bookSegmentsPath TEXT",
                                    "timelineJsonPath TEXT",
                                    "audioBookPath TEXT",
                                    "imagePaths TEXT",
                                    "downloadStatus INTEGER",
                                    "readingStatus INTEGER",
                                    "lastDownloadDate TEXT",
                                    "progressPercentage INTEGER",
                                    "lastReadDate TEXT",
                                    "description TEXT",
                                    "isDownloaded INTEGER NOT NULL DEFAULT 0",
                                    "readingProgress REAL NOT NULL DEFAULT 0"}));
  // The model's own column list has to match the table, in order; a column added to one must be
  // added to the other at the same place.
  EXPECT_EQ(columnsOf("books"), BookModel::dbColumns());
  EXPECT_EQ(columnsOf("categories"),
            QStringList({"id", "name", "description", "icon", "iconUrl", "thumbnailUrl", "coverUrl", "localCoverPath",
                         "color", "displayOrder", "isActive", "createdAt", "bookCount", "updatedAt", "deleted"}));
  EXPECT_EQ(columnsOf("transfer_jobs"), TransferJob::dbColumns());
}

// Each case builds a file with an older set of columns and one row, opens it through the library,
// and checks that the row survived and that the missing columns were added and can be written.
TEST_F(BookLocalDbTest, OlderFilesAreUpgradedAndKeepTheirRows) {
  // The %1 before the closing bracket takes the extra columns of a case, so isActive lands after
  // readingProgress here and not where a new file has it.
  const QString oldBooks = QStringLiteral(
      "CREATE TABLE books (id TEXT PRIMARY KEY, title TEXT, categoryId TEXT, thumbnailUrl TEXT, coverUrl TEXT, "
      "localCoverPath TEXT, fileUrl TEXT, localFilePath TEXT, updatedAt INTEGER NOT NULL, deleted INTEGER NOT NULL "
      "DEFAULT 0, author TEXT, createdAt TEXT, bookSegmentsPath TEXT, timelineJsonPath TEXT, audioBookPath TEXT, "
      "imagePaths TEXT, downloadStatus INTEGER, readingStatus INTEGER, lastDownloadDate TEXT, progressPercentage "
      "INTEGER, lastReadDate TEXT, description TEXT, isDownloaded INTEGER NOT NULL DEFAULT 0, readingProgress REAL "
      "NOT NULL DEFAULT 0%1)");
  const QString tables = QStringLiteral(
      "CREATE TABLE categories (id TEXT PRIMARY KEY, name TEXT, description TEXT, icon TEXT, iconUrl TEXT, "
      "thumbnailUrl TEXT, coverUrl TEXT, localCoverPath TEXT, color TEXT, displayOrder INTEGER, isActive INTEGER, "
      "createdAt TEXT, bookCount INTEGER, updatedAt INTEGER NOT NULL, deleted INTEGER NOT NULL DEFAULT 0); "
      "CREATE TABLE transfer_jobs (id TEXT PRIMARY KEY, type TEXT, bookId TEXT, total INTEGER, completed INTEGER, "
      "status TEXT, updatedAt INTEGER, message TEXT)");
  // Sets just a few columns. updatedAt has to be among them because it is NOT NULL without a
  // default.
  const QString row = QStringLiteral(
      "INSERT INTO books (id, title, updatedAt, createdAt, localFilePath, isDownloaded, readingProgress) "
      "VALUES ('old', 'Ескі кітап', 5, '2020-01-01', '/support/books/old/segments/book_segments.json', 1, 0.5)");
  // The third case already carries the current version number but lacks a column, so an upgrade
  // that went by the number alone would leave publishDate out and fail the checks below.
  const struct {
    const char* what;
    QString books;
    int version;
  } cases[] = {
      {"version 1 without isActive and publishDate", oldBooks.arg(""), 1},
      {"version 2 without publishDate", oldBooks.arg(", isActive INTEGER NOT NULL DEFAULT 1"), 2},
      {"version 3 that lost publishDate", oldBooks.arg(", isActive INTEGER NOT NULL DEFAULT 1"), 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    {
      AppContext context;  // a fresh instance opens the file anew
      // Folders of its own for each case, so prepareFile() does not meet the tables made by the
      // case before.
      TempAppFolders own;
      prepareFile({c.books, tables, row}, c.version);

      const std::optional<BookModel> old = runTask(BookLocalDb::instance().getBookById(QStringLiteral("old")));
      ASSERT_TRUE(old.has_value());
      EXPECT_EQ(old->title, QStringLiteral("Ескі кітап"));
      // In the version 1 file the row was written before isActive existed, so true can only come
      // from the default given to the added column. Without that default, old books would drop out
      // of the normal lists.
      EXPECT_TRUE(old->isActive);
      EXPECT_FALSE(old->publishDate.has_value());
      EXPECT_TRUE(old->isDownloaded);
      EXPECT_EQ(old->readingProgress, 0.5);
      EXPECT_EQ(old->localFilePath, QStringLiteral("/support/books/old/segments/book_segments.json"));
      // Writing the whole row back with a publishDate proves that the added column accepts values,
      // not just that it can be read.
      BookModel changed = *old;
      changed.publishDate = QStringLiteral("1990");
      runTask(BookLocalDb::instance().upsertBooks({changed}));
      EXPECT_EQ(runTask(BookLocalDb::instance().getBookById(QStringLiteral("old")))->publishDate,
                QStringLiteral("1990"));
      runTask(runTask(BookLocalDb::instance().database())->close());

      EXPECT_EQ(fileVersion(), 3);
      QStringList columns = columnsOf("books");
      EXPECT_EQ(columns.size(), BookModel::kDbColumnCount);
      // SQLite appends added columns at the end of a table, so an upgraded file holds the same
      // columns as a new one in another order. Both lists are sorted so that only the set of names
      // counts.
      std::sort(columns.begin(), columns.end());
      QStringList expected = BookModel::dbColumns();
      std::sort(expected.begin(), expected.end());
      EXPECT_EQ(columns, expected);
    }
  }
}

// Version 5 is above the current 3. Opening such a file must fail with an AppError and leave its
// bytes as they were, since the rows belong to a schema this code does not know.
TEST_F(BookLocalDbTest, AFileOfANewerVersionIsRefusedNamingItsVersionAndLeftAlone) {
  prepareFile({QStringLiteral("CREATE TABLE books (id TEXT PRIMARY KEY, future TEXT)"),
               QStringLiteral("INSERT INTO books VALUES ('b', 'kept')")},
              5);
  // Taken after prepareFile() has closed its connection, so these are the complete contents to
  // compare with later.
  const QByteArray before = [&] {
    QFile file(filePath());
    file.open(QIODevice::ReadOnly);
    return file.readAll();
  }();
  // The second attempt shows that the first failure did not leave a half-opened database behind
  // that would then be used.
  for (int attempt = 0; attempt < 2; ++attempt) {
    try {
      runTask(db().getBooks());
      // Reached only when no exception came. An exception of another type passes the catch below
      // and fails the test as well.
      ADD_FAILURE() << "a newer file was opened";
    } catch (const AppError& error) {
      EXPECT_TRUE(error.message().contains(QStringLiteral("version 5"))) << error.message().toStdString();
    }
  }
  QFile file(filePath());
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  EXPECT_EQ(file.readAll(), before);
  file.close();
  EXPECT_EQ(fileVersion(), 5);

  // A failed opening keeps nothing: once the file is fit, the next call
  // opens it.
  QFile::remove(filePath());
  EXPECT_TRUE(runTask(db().getBooks()).isEmpty());
  // The file made in place of the removed one has the current schema version.
  EXPECT_EQ(fileVersion(), 3);
}

TEST_F(BookLocalDbTest, GetBooksFiltersAndLimitedListsComeNewestFirst) {
  // Traced: i = 0 gives b59 on 2024-01-01 in novels, and i = 57 to 59 give b02, b01 and b00 on
  // 2024-01-20. Odd values of i go to poetry, so each category gets 30 books.
  QList<BookModel> books;
  // 60 active books over 20 days, three per day; ids are given out of order
  // so that ties are decided by id.
  for (int i = 0; i < 60; ++i)
    books << book(QStringLiteral("b%1").arg(59 - i, 2, 10, QLatin1Char('0')),
                  QStringLiteral("2024-01-%1T00:00:00Z").arg(1 + i / 3, 2, 10, QLatin1Char('0')),
                  i % 2 ? QStringLiteral("poetry") : QStringLiteral("novels"));
  // The dates in 2099 would put these two books at the head of the newest-first list. If they were
  // filtered out only after the limit was applied, 46 books would come back instead of 48.
  BookModel deleted = book(QStringLiteral("z-deleted"), QStringLiteral("2099-01-01"));
  deleted.deleted = true;
  BookModel inactive = book(QStringLiteral("z-inactive"), QStringLiteral("2099-01-02"));
  inactive.isActive = false;
  books << deleted << inactive;
  runTask(db().upsertBooks(books));

  BookListQuery limited;
  limited.limit = 48;
  const QList<BookModel> newest = runTask(db().getBooks(limited));
  ASSERT_EQ(newest.size(), 48);
  QStringList expected;
  // Drops the deleted and the inactive book, which were appended last. The dates have a fixed
  // width, so comparing them as text gives the order in time; the expected ids run from b00 to
  // b47.
  QList<BookModel> active = books.mid(0, 60);
  std::sort(active.begin(), active.end(), [](const BookModel& a, const BookModel& b) {
    return a.createdAt != b.createdAt ? a.createdAt > b.createdAt : a.id < b.id;
  });
  for (int i = 0; i < 48; ++i) expected << active[i].id;
  EXPECT_EQ(idsOf(newest), expected);
  EXPECT_EQ(newest.front().id, QStringLiteral("b00"));  // 2024-01-20, first of three by id
  EXPECT_EQ(newest.front().imagePaths, QStringList{QStringLiteral("/uploads/b00/1.png")});

  EXPECT_EQ(runTask(db().getBooks()).size(), 60);
  BookListQuery everything;
  everything.includeDeleted = true;
  everything.includeInactive = true;
  EXPECT_EQ(runTask(db().getBooks(everything)).size(), 62);
  BookListQuery withDeleted;
  withDeleted.includeDeleted = true;
  // The two flags work independently: the deleted book joins the 60 active ones while the inactive
  // one stays hidden.
  EXPECT_EQ(runTask(db().getBooks(withDeleted)).size(), 61);

  BookListQuery poetry;
  poetry.categoryId = QStringLiteral("poetry");
  EXPECT_EQ(runTask(db().getBooks(poetry)).size(), 30);
  BookListQuery blank;
  blank.categoryId = QString();
  EXPECT_EQ(runTask(db().getBooks(blank)).size(), 60);
  // A category id is a bound value, never SQL.
  BookListQuery hostile;
  hostile.categoryId = QStringLiteral("x' OR '1'='1");
  EXPECT_TRUE(runTask(db().getBooks(hostile)).isEmpty());

  EXPECT_FALSE(runTask(db().getBookById(QStringLiteral("missing"))).has_value());
  // Looking a book up by id applies no filter for deletion, so callers have to check the flag
  // themselves.
  EXPECT_TRUE(runTask(db().getBookById(QStringLiteral("z-deleted")))->deleted);
}

TEST_F(BookLocalDbTest, DeletionMarksUpsertsAndLocalStateChangeSingleColumns) {
  BookModel downloaded = book(QStringLiteral("a"), QStringLiteral("2024-01-01"));
  downloaded.localFilePath = QStringLiteral("/support/books/a/segments/book_segments.json");
  downloaded.isDownloaded = true;
  runTask(db().upsertBooks({downloaded, book(QStringLiteral("b"), QStringLiteral("2024-01-02"))}));

  // "nobody" has no row; marking it must neither fail nor add one, as the count of 2 below
  // confirms.
  runTask(db().markBooksDeleted({QStringLiteral("b"), QStringLiteral("nobody")}));
  EXPECT_EQ(idsOf(runTask(db().getBooks())), QStringList{QStringLiteral("a")});
  // Unlike getBooks(), the map includes the rows marked as deleted.
  const KeyedList<BookModel> all = runTask(db().getBooksMap());
  ASSERT_EQ(all.size(), 2);
  EXPECT_TRUE(all.find(QStringLiteral("b"))->deleted);
  EXPECT_FALSE(all.find(QStringLiteral("a"))->deleted);

  // Only the fields set here are written. The file path and the download flag are left unset and
  // must keep their stored values.
  BookLocalState state;
  state.localCoverPath = QStringLiteral("/support/book_covers/a.png");
  state.readingProgress = 0.75;
  runTask(db().updateBookLocalState(QStringLiteral("a"), state));
  std::optional<BookModel> a = runTask(db().getBookById(QStringLiteral("a")));
  EXPECT_EQ(a->localCoverPath, QStringLiteral("/support/book_covers/a.png"));
  EXPECT_EQ(a->localFilePath, downloaded.localFilePath);
  EXPECT_TRUE(a->isDownloaded);
  EXPECT_EQ(a->readingProgress, 0.75);

  // Setting a field to an empty value differs from leaving it unset: the path is overwritten,
  // while the cover path, not mentioned here, stays.
  BookLocalState cleared;
  cleared.localFilePath = QString();
  cleared.isDownloaded = false;
  runTask(db().updateBookLocalState(QStringLiteral("a"), cleared));
  // A state with no field set has nothing to write and must leave the row alone.
  runTask(db().updateBookLocalState(QStringLiteral("a"), BookLocalState{}));
  // An update for an unknown id must not create a row; the map still holds 2 books afterwards.
  runTask(db().updateBookLocalState(QStringLiteral("nobody"), state));
  a = runTask(db().getBookById(QStringLiteral("a")));
  EXPECT_EQ(a->localFilePath, QString(""));
  EXPECT_FALSE(a->isDownloaded);
  EXPECT_EQ(a->localCoverPath, QStringLiteral("/support/book_covers/a.png"));
  EXPECT_EQ(runTask(db().getBooksMap()).size(), 2);

  // A whole row replaces the stored one, local columns included.
  runTask(db().upsertBooks({book(QStringLiteral("a"), QStringLiteral("2024-01-01"))}));
  a = runTask(db().getBookById(QStringLiteral("a")));
  EXPECT_FALSE(a->localFilePath.has_value());
  EXPECT_FALSE(a->localCoverPath.has_value());
  // The progress of 0.75 stored earlier is gone too. Code that upserts a book from elsewhere has
  // to copy the local fields into it first if they are to be kept.
  EXPECT_EQ(a->readingProgress, 0);
}

TEST_F(BookLocalDbTest, ABatchThatFailsWritesNothing) {
  runTask(db().upsertBooks({book(QStringLiteral("kept"), QStringLiteral("2024-01-01"))}));
  // The trigger refuses the third book of the batch, after two others have been handed over.
  // RAISE(ABORT) by itself undoes only the statement that hit it, so rows written by earlier
  // statements must be undone by the batch as a whole.
  runTask(runTask(db().database())
              ->execute(QStringLiteral("CREATE TRIGGER refuse BEFORE INSERT ON books WHEN NEW.id = 'bad' "
                                       "BEGIN SELECT RAISE(ABORT, 'refused'); END")));
  // A changed version of a stored book, so the test also covers the undoing of a replacement and
  // not just of new rows.
  BookModel changed = book(QStringLiteral("kept"), QStringLiteral("2030-01-01"));
  EXPECT_THROW(runTask(db().upsertBooks({changed, book(QStringLiteral("new"), QStringLiteral("2024-01-02")),
                                         book(QStringLiteral("bad"), QStringLiteral("2024-01-03"))})),
               SqlError);
  EXPECT_EQ(idsOf(runTask(db().getBooks())), QStringList{QStringLiteral("kept")});
  EXPECT_EQ(runTask(db().getBookById(QStringLiteral("kept")))->createdAt, QStringLiteral("2024-01-01"));
}

TEST_F(BookLocalDbTest, CategoriesAreStoredMarkedAndCleared) {
  BookCategory withCount = category(QStringLiteral("c1"), 2);
  withCount.bookCount = 14;
  // The milliseconds are there to show, through the comparison of whole records below, that they
  // survive being stored and read.
  withCount.createdAt = *RecordDateTime::parseIso(QStringLiteral("2023-05-06T07:08:09.123Z"));
  runTask(db().upsertCategories({withCount, category(QStringLiteral("c2"), 1), category(QStringLiteral("c3"), 3)}));
  runTask(db().markCategoriesDeleted({QStringLiteral("c2")}));

  QList<BookCategory> visible = runTask(db().getCategories());
  ASSERT_EQ(visible.size(), 2);
  const auto c1 = std::find_if(visible.begin(), visible.end(), [](const BookCategory& c) { return c.id == "c1"; });
  // Stops the test before the iterator is dereferenced if c1 is not in the list.
  ASSERT_NE(c1, visible.end());
  EXPECT_EQ(*c1, withCount);
  // The argument true brings in the categories marked as deleted, here c2.
  EXPECT_EQ(runTask(db().getCategories(true)).size(), 3);
  const KeyedList<BookCategory> all = runTask(db().getCategoriesMap());
  EXPECT_TRUE(all.find(QStringLiteral("c2"))->deleted);

  // A book and a job join the categories so that each of the three tables has a row to lose when
  // the data is cleared.
  runTask(db().upsertBooks({book(QStringLiteral("a"), QStringLiteral("2024"))}));
  runTask(db().upsertJob(job(QStringLiteral("j"), QStringLiteral("running"), 1)));
  runTask(db().clearOfflineData());
  EXPECT_TRUE(runTask(db().getCategories(true)).isEmpty());
  EXPECT_TRUE(runTask(db().getBooksMap()).isEmpty());
  EXPECT_TRUE(runTask(db().getJobs()).isEmpty());
  // Clearing empties the tables but keeps the schema version, so the database stays usable without
  // being set up again.
  EXPECT_EQ(runTask(runTask(db().database())->getVersion()), 3);
}

// The jobs are stored in an order that matches neither their times nor their ids. The completed
// one has the latest time, 400, so it would come first if it were not left out.
TEST_F(BookLocalDbTest, JobsWithoutTheCompletedOnesComeMostRecentFirst) {
  runTask(db().upsertJob(job(QStringLiteral("old"), QStringLiteral("failed"), 100)));
  runTask(db().upsertJob(job(QStringLiteral("done"), QStringLiteral("completed"), 400)));
  runTask(db().upsertJob(job(QStringLiteral("new"), QStringLiteral("running"), 300)));
  runTask(db().upsertJob(job(QStringLiteral("mid"), QStringLiteral("stalled"), 200)));
  QList<TransferJob> jobs = runTask(db().getJobs());
  QStringList ids;
  for (const TransferJob& j : jobs) ids << j.id;
  EXPECT_EQ(ids, QStringList({"new", "mid", "old"}));
  EXPECT_EQ(jobs.front(), job(QStringLiteral("new"), QStringLiteral("running"), 300));

  // A job that completes leaves the list; the others change in place.
  SqlValueMap changes{{QStringLiteral("status"), QStringLiteral("completed")},
                      {QStringLiteral("completed"), qint64(4)},
                      {QStringLiteral("updatedAt"), qint64(500)}};
  // With updatedAt at 500 this job would still head the list if the new status did not remove it.
  runTask(db().updateJob(QStringLiteral("new"), changes));
  const QString hostile = QStringLiteral("x'); DROP TABLE books; --");
  // Only the message changes. updatedAt stays at 200, ahead of the 100 of "old", so "mid" is now
  // first.
  runTask(db().updateJob(QStringLiteral("mid"), {{QStringLiteral("message"), hostile}}));
  jobs = runTask(db().getJobs());
  ASSERT_EQ(jobs.size(), 2);
  EXPECT_EQ(jobs.front().id, QStringLiteral("mid"));
  EXPECT_EQ(jobs.front().message, hostile);
  // The books table still has all its columns, so the text was stored as a value and not run as
  // SQL.
  EXPECT_EQ(columnsOf("books").size(), BookModel::kDbColumnCount);
}

TEST_F(BookLocalDbTest, UpdateJobTakesOnlyTheTableColumnsOnce) {
  runTask(db().upsertJob(job(QStringLiteral("j"), QStringLiteral("running"), 1)));
  // In turn: SQL inside a column name, a valid column together with an unknown one, a name in the
  // wrong case, and one column given twice. SqlValueMap is a sequence of pairs, so the repeated
  // name does reach updateJob().
  const SqlValueMap refused[] = {
      {{QStringLiteral("status = 'failed', total"), qint64(1)}},
      {{QStringLiteral("completed"), qint64(2)}, {QStringLiteral("nope"), qint64(1)}},
      {{QStringLiteral("Status"), QStringLiteral("failed")}},
      {{QStringLiteral("total"), qint64(1)}, {QStringLiteral("total"), qint64(2)}},
  };
  for (const SqlValueMap& changes : refused) {
    try {
      runTask(db().updateJob(QStringLiteral("j"), changes));
      ADD_FAILURE() << "accepted " << changes.front().first.toStdString();
    } catch (const FormatError& error) {
      EXPECT_FALSE(error.message().isEmpty());
    }
  }
  // The whole job is unchanged, including "completed", which was a valid change in the second
  // case: one bad name refuses the entire update.
  EXPECT_EQ(runTask(db().getJobs()).front(), job(QStringLiteral("j"), QStringLiteral("running"), 1));
}

// Uses EXPECT and not ASSERT because a fatal assertion needs a function returning void. After a
// failure it goes on and returns whatever could be read, with the test already marked as failed.
QByteArray fixture(const char* name) {
  const QString root = qEnvironmentVariable("MARALEN_SOURCE_DIR");
  EXPECT_FALSE(root.isEmpty()) << "MARALEN_SOURCE_DIR is not set";
  QFile file(QDir(root).filePath(QStringLiteral("tests/data/services/") + QString::fromLatin1(name)));
  EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << file.fileName().toStdString();
  return file.readAll();
}

// A missing file yields a marker text and not an empty array, so it cannot pass for a file that
// exists and is empty.
QByteArray contentsOf(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArrayLiteral("<no file>");
}

// Each case stores a library, closes it, damages the file and opens it again. The damaged file
// must be kept under another name, reported once and replaced by an empty library, and the start
// after that must be quiet.
TEST_F(BookLocalDbTest, ADamagedFileOpenedBeforeIsKeptAsideAndReportedAndTheLibraryStartsAfresh) {
  const struct {
    const char* name;
    std::function<QByteArray(const QByteArray&)> damage;
  } cases[] = {
      {"emptied",
       [](const QByteArray&) {
         return fixture(
             "book-database-zero-length-file-opened-as-a-new-empty-"
             "library-without-a-report.db");
       }},
      {"garbled", [](const QByteArray& bytes) { return QByteArray(bytes.size(), 'x'); }},
      {"cut to its first page", [](const QByteArray& bytes) { return bytes.left(4096); }},
      {"header flipped",
       [](const QByteArray& bytes) {
         QByteArray b = bytes;
         // Byte 3 is the "i" of the text "SQLite format 3" that opens each SQLite file. Flipping
         // 0x20 turns 0x69 into 0x49, a capital "I", so a single bit makes the header invalid.
         b[3] = char(b[3] ^ 0x20);
         return b;
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    AppContext context;
    TempAppFolders own;
    BookModel downloaded = book(QStringLiteral("kept"), QStringLiteral("2024-01-01"));
    downloaded.localFilePath = QStringLiteral("/support/books/kept/segments/book_segments.json");
    downloaded.isDownloaded = true;
    QList<BookModel> many{downloaded};
    // The 200 extra books make the file larger than 4096 bytes; otherwise cutting it to its first
    // page would change nothing.
    for (int n = 0; n < 200; ++n) many.append(book(QStringLiteral("b%1").arg(n), QStringLiteral("2024-02-01")));
    {
      AppContext first;  // the program's earlier run, on the same folders
      // Points the new context at the folders of this case, so both runs work on the same file.
      AppPaths::setRoot(own.root());
      runTask(BookLocalDb::instance().upsertBooks(many));
      runTask(BookLocalDb::instance().upsertJob(job(QStringLiteral("j"), QStringLiteral("running"), 1)));
      // Closing finishes the writes and releases the file before its bytes are read and replaced.
      runTask(runTask(BookLocalDb::instance().database())->close());
    }
    const QByteArray damaged = c.damage(contentsOf(filePath()));
    // Guards the case itself: damage that left the bytes as they were would prove nothing.
    ASSERT_NE(damaged, contentsOf(filePath()));
    {
      // The inner block closes the file at its end, so the damaged bytes are on disk before the
      // library opens it.
      QFile file(filePath());
      ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
      ASSERT_EQ(file.write(damaged), damaged.size());
    }

    // Starts capturing only now, so the count below covers the opening of the damaged file and not
    // the setup.
    WarningCapture warnings;
    EXPECT_TRUE(runTask(BookLocalDb::instance().getBooks()).isEmpty());
    const QStringList reports = warnings.matching(QStringLiteral("[Db] the database books_offline.db is damaged"));
    ASSERT_EQ(reports.size(), 1) << warnings.messages().join(u'\n').toStdString();
    const QStringList aside =
        QDir(QFileInfo(filePath()).absolutePath()).entryList({QStringLiteral("books_offline.db.corrupt-*")});
    ASSERT_EQ(aside.size(), 1);
    EXPECT_TRUE(reports.front().contains(aside.front())) << reports.front().toStdString();
    // The size reported is that of the damaged file as found; for the file cut to its first page
    // the text is "(4096 bytes".
    EXPECT_TRUE(reports.front().contains(QStringLiteral("(%1 bytes").arg(damaged.size())))
        << reports.front().toStdString();
    // The copy is what was found, byte for byte.
    EXPECT_EQ(contentsOf(QDir(QFileInfo(filePath()).absolutePath()).filePath(aside.front())), damaged);
    // A new file with the whole schema takes its place and takes writes.
    EXPECT_EQ(runTask(runTask(BookLocalDb::instance().database())->getVersion()), 3);
    runTask(BookLocalDb::instance().upsertBooks({book(QStringLiteral("new"), QStringLiteral("2025-01-01"))}));
    EXPECT_EQ(idsOf(runTask(BookLocalDb::instance().getBooks())), QStringList{QStringLiteral("new")});
    // The job stored in the first run is gone as well: nothing is carried over from the damaged
    // file.
    EXPECT_TRUE(runTask(BookLocalDb::instance().getJobs()).isEmpty());
    runTask(runTask(BookLocalDb::instance().database())->close());
    // The next start finds a sound file: no second report, no second copy.
    WarningCapture later;
    {
      AppContext next;
      AppPaths::setRoot(own.root());
      EXPECT_EQ(idsOf(runTask(BookLocalDb::instance().getBooks())), QStringList{QStringLiteral("new")});
      runTask(runTask(BookLocalDb::instance().database())->close());
    }
    // Matches the bare "[Db]" prefix, so another database warning on the second start would fail
    // too, not just a repeated damage report.
    EXPECT_TRUE(later.matching(QStringLiteral("[Db]")).isEmpty()) << later.messages().join(u'\n').toStdString();
    EXPECT_EQ(QDir(QFileInfo(filePath()).absolutePath()).entryList({QStringLiteral("books_offline.db.corrupt-*")}),
              aside);
  }
}

TEST_F(BookLocalDbTest, AFileMadeForTheFirstTimeOrEmptyWithoutHavingBeenOpenedIsNoDamage) {
  WarningCapture warnings;
  // An empty file the program never opened (made by another program, or
  // cut before the first opening finished) is simply new.
  QDir().mkpath(QFileInfo(filePath()).absolutePath());
  {
    // Opening for writing creates a file of zero length, and the block closes it again before the
    // library looks at it.
    QFile file(filePath());
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  }
  EXPECT_TRUE(runTask(db().getBooks()).isEmpty());
  EXPECT_EQ(runTask(runTask(db().database())->getVersion()), 3);
  EXPECT_TRUE(warnings.matching(QStringLiteral("[Db]")).isEmpty()) << warnings.messages().join(u'\n').toStdString();
  EXPECT_TRUE(QDir(QFileInfo(filePath()).absolutePath()).entryList({QStringLiteral("*.corrupt-*")}).isEmpty());
  // The opening leaves this marker beside the database. It stays when the database file is removed
  // below, which is how the next start can tell a lost library from a new one.
  EXPECT_TRUE(QFileInfo::exists(filePath() + QStringLiteral(".opened")));
  // Ends the first run's hold on the file before it is deleted.
  runTask(runTask(db().database())->close());

  // A file that is gone altogether leaves nothing to keep: the loss is
  // reported and the library starts afresh.
  ASSERT_TRUE(QFile::remove(filePath()));
  {
    const QString root = folders.root();
    AppContext next;
    AppPaths::setRoot(root);
    EXPECT_TRUE(runTask(BookLocalDb::instance().getBooks()).isEmpty());
    runTask(runTask(BookLocalDb::instance().database())->close());
  }
  // The capture has run since the start of the test, so a count of 1 means the report came from
  // the second start alone.
  EXPECT_EQ(
      warnings.matching(QStringLiteral("[Db] the database books_offline.db was opened before and is gone")).size(), 1);
  EXPECT_TRUE(QDir(QFileInfo(filePath()).absolutePath()).entryList({QStringLiteral("*.corrupt-*")}).isEmpty());
}

TEST_F(BookLocalDbTest, AnEmptyJobUpdateDoesNotOpenTheDatabase) {
  // With nothing to change the call has to return before it asks for the database; the check below
  // sees that no file was created.
  runTask(db().updateJob(QStringLiteral("j"), {}));
  EXPECT_FALSE(QFileInfo::exists(filePath()));
  // Overlapping first uses share one opening.
  auto first = db().getBooks();
  // QCoro tasks start running when they are called, so this one begins while the first may still
  // be waiting for the database to open. Both must get their result from the same opening.
  auto second = db().getJobs();
  EXPECT_TRUE(runTask(first).isEmpty());
  EXPECT_TRUE(runTask(second).isEmpty());
  EXPECT_TRUE(QFileInfo(filePath()).isFile());
}

TEST_F(BookLocalDbTest, AnOpeningStillRunningWhenItsContextEndsReachesOnlyItsCaller) {
  // Held outside the inner block so that the task outlives the context that started it.
  std::optional<QCoro::Task<std::shared_ptr<SqlDatabase>>> opening;
  {
    AppContext inner;
    // The opening starts here, and the context ends at the closing brace before anything has
    // waited for the result.
    opening.emplace(BookLocalDb::instance().database());
  }
  // The library that asked is gone; the opening ends without reaching it.
  std::shared_ptr<SqlDatabase> opened = runTask(std::move(*opening));
  ASSERT_TRUE(opened);
  EXPECT_TRUE(opened->isOpen());
  // The caller is the one left holding this connection, so it has to close it itself.
  runTask(opened->close());
}

}  // namespace
}  // namespace maralen::testing
