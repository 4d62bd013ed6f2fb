/*
 * Exercises the SQL layer against real database files: opening and versioning, structured and raw
 * statements, transactions, batches and the sharing of connections. Most cases start from the
 * small notes table, change it through a SqlDatabase, and read the rows back to see what was
 * really stored. Failure cases look at the data again after the exception, since a correct error
 * with half the work kept would still be wrong. Some cases start several tasks before awaiting the
 * first, which is how ordering and waiting are observed.
 */
#include "storage/sql_database.h"
#include "storage/db_service_io.h"
#include "storage/sql_batch.h"
#include "storage/sql_database_factory.h"
#include "storage/sql_error.h"
#include "storage_test_support.h"

#include <QFileInfo>
#include <QThread>

#include <gtest/gtest.h>

#include <limits>

namespace maralen::testing {
namespace {

// Inside a coroutine, values are made by a function rather than a braced
// list in the co_await expression (which g++ 12 mishandles).
SqlValueMap idRow(const QString& id) {
  return {{QStringLiteral("id"), id}};
}

// Gives each test its own factory instead of the process-wide default, so relative database names
// resolve inside that test's support folder. The base class is constructed first, so folders_
// already exists when the constructor asks for supportPath().
class SqlDatabaseTest : public StorageTest {
 protected:
  SqlDatabaseTest() : factory_(std::make_shared<SqlDatabaseFactory>()) {
    factory_->setDatabasesPath(supportPath(QStringLiteral("databases")));
  }

  std::shared_ptr<SqlDatabase> open(const QString& name, SqlOpenOptions options = {}) {
    return runTask(factory_->openDatabase(name, std::move(options)));
  }

  // A database with one table of notes.
  std::shared_ptr<SqlDatabase> notes(const QString& name = QStringLiteral("notes.db")) {
    SqlOpenOptions options;
    options.version = 1;
    // Runs for a file that is new. Version 1 and these three columns are the baseline that the
    // upgrade tests count from.
    options.onCreate = [](SqlExecutor& db, int) -> QCoro::Task<void> {
      co_await db.execute(QStringLiteral("CREATE TABLE notes (id TEXT PRIMARY KEY, body TEXT, n INTEGER)"));
    };
    return open(name, std::move(options));
  }

  // A value without a text form becomes an empty string, so the list has one entry per row and a
  // comparison also checks the row count.
  static QStringList ids(const SqlRows& rows) {
    QStringList result;
    for (const SqlRow& row : rows) result.append(sql::toText(row.value(QStringLiteral("id"))).value_or(QString()));
    return result;
  }

  std::shared_ptr<SqlDatabaseFactory> factory_;
};

TEST_F(SqlDatabaseTest, DbServiceMakesRelativeNamesLieUnderDatabases) {
  runTask(DbService().init());
  std::shared_ptr<SqlDatabaseFactory> factory = SqlDatabaseFactory::defaultFactory();
  EXPECT_EQ(factory->databasesPath(), supportPath(QStringLiteral("databases")));
  std::shared_ptr<SqlDatabase> db = runTask(factory->openDatabase(QStringLiteral("books_offline.db")));
  runTask(db->execute(QStringLiteral("CREATE TABLE t (x)")));
  EXPECT_TRUE(QFileInfo(supportPath(QStringLiteral("databases/books_offline.db"))).isFile());
  runTask(db->close());
  // init() left its factory as the default for the whole process. Clearing it keeps a later test
  // from getting one that points into this test's folders.
  SqlDatabaseFactory::setDefaultFactory(nullptr);
}

TEST_F(SqlDatabaseTest, NamesThatLeaveTheFolderAreRefused) {
  EXPECT_THROW(open(QStringLiteral("../outside.db")), FormatError);
  // The climb is hidden behind a first folder: a/.. cancels out and the second .. leaves the
  // databases folder. A check of the leading characters alone would let it through.
  EXPECT_THROW(open(QStringLiteral("a/../../outside.db")), FormatError);
  EXPECT_THROW(open(QString()), FormatError);
  // The folder sub is not made beforehand, so opening has to create it as well as accept the name.
  EXPECT_NO_THROW(open(QStringLiteral("sub/inside.db")));
  EXPECT_TRUE(QFileInfo(supportPath(QStringLiteral("databases/sub/inside.db"))).isFile());
}

TEST_F(SqlDatabaseTest, CreateThenUpgradeFromAnOlderVersion) {
  // Leaves a closed file at version 1, so the open below really reads the file instead of being
  // handed a live connection.
  runTask(notes()->close());
  std::vector<std::pair<int, int>> upgrades;
  SqlOpenOptions options;
  options.version = 3;
  options.onCreate = [](SqlExecutor&, int) -> QCoro::Task<void> {
    ADD_FAILURE() << "an existing file is not created again";
    co_return;
  };
  options.onUpgrade = [&upgrades](SqlExecutor& db, int from, int to) -> QCoro::Task<void> {
    upgrades.emplace_back(from, to);
    // Guarding each step by the starting version lets one callback serve old files of any age:
    // from 1 the column is added, from 2 it would already be there.
    if (from < 2) co_await db.execute(QStringLiteral("ALTER TABLE notes ADD COLUMN tag TEXT"));
  };
  std::shared_ptr<SqlDatabase> db = open(QStringLiteral("notes.db"), options);
  // One call covers the whole span from 1 to 3; the callback is not run once per version.
  EXPECT_EQ(upgrades, (std::vector<std::pair<int, int>>{{1, 3}}));
  EXPECT_EQ(runTask(db->getVersion()), 3);
  SqlRows columns = runTask(db->rawQuery(QStringLiteral("PRAGMA table_info(notes)")));
  // The three columns of notes() plus the added tag.
  EXPECT_EQ(columns.size(), 4u);
  runTask(db->close());
  // Same version again: nothing runs.
  open(QStringLiteral("notes.db"), options);
  EXPECT_EQ(upgrades.size(), 1u);
}

TEST_F(SqlDatabaseTest, AFailedUpgradeKeepsNothingAndTheOpenFails) {
  runTask(notes()->close());
  SqlOpenOptions options;
  options.version = 2;
  options.onUpgrade = [](SqlExecutor& db, int, int) -> QCoro::Task<void> {
    // This statement succeeds by itself. The column must still vanish when the next one fails,
    // which proves that the upgrade runs inside a transaction.
    co_await db.execute(QStringLiteral("ALTER TABLE notes ADD COLUMN tag TEXT"));
    co_await db.execute(QStringLiteral("THIS IS NOT SQL"));
  };
  EXPECT_THROW(open(QStringLiteral("notes.db"), options), SqlError);
  // Opening without a version runs no upgrade, so the file shows what the failed attempt left:
  // still version 1 and still three columns.
  std::shared_ptr<SqlDatabase> db = open(QStringLiteral("notes.db"));
  EXPECT_EQ(runTask(db->getVersion()), 1);
  EXPECT_EQ(runTask(db->rawQuery(QStringLiteral("PRAGMA table_info(notes)"))).size(), 3u);
}

TEST_F(SqlDatabaseTest, ANewerFileWithoutADowngradeIsNotRelabelled) {
  runTask(notes()->close());
  SqlOpenOptions options;
  options.version = 1;
  std::shared_ptr<SqlDatabase> db = open(QStringLiteral("notes.db"));
  // Lifts the file from version 1 to 5, so that asking for version 1 below would be a downgrade,
  // for which no callback is given.
  runTask(db->setVersion(5));
  runTask(db->close());
  EXPECT_THROW(open(QStringLiteral("notes.db"), options), StateError);
  // The refused open must not have stamped the file with the requested 1, or a later open would
  // take newer data for old.
  EXPECT_EQ(runTask(open(QStringLiteral("notes.db"))->getVersion()), 5);
}

TEST_F(SqlDatabaseTest, ValuesAreBoundNeverSplicedIntoTheText) {
  std::shared_ptr<SqlDatabase> db = notes();
  // Spliced between quotes, this would close the literal, end the INSERT and drop the table.
  // Bound, it is plain text and comes back unchanged.
  const QString hostile = QStringLiteral("x'); DROP TABLE notes; --");
  runTask(db->insert(QStringLiteral("notes"), {{QStringLiteral("id"), hostile}, {QStringLiteral("body"), hostile}}));
  runTask(db->rawInsert(QStringLiteral("INSERT INTO notes (id, body) VALUES (?, ?)"),
                        {QStringLiteral("2"), QStringLiteral("' OR '1'='1")}));
  SqlQueryOptions byId;
  byId.where = QStringLiteral("id = ?");
  byId.whereArgs = {hostile};
  SqlRows rows = runTask(db->query(QStringLiteral("notes"), byId));
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(sql::toText(rows[0].value(QStringLiteral("body"))), hostile);
  SqlQueryOptions injected;
  injected.where = QStringLiteral("body = ?");
  // Spliced between quotes, this would read body = '' OR '1'='1', which is true for both rows.
  // Bound, it equals the body of row 2 alone.
  injected.whereArgs = {QStringLiteral("' OR '1'='1")};
  EXPECT_EQ(ids(runTask(db->query(QStringLiteral("notes"), injected))), QStringList{"2"});
  // count(*) yields exactly one row, so this shows that the table still exists after the hostile
  // text was stored.
  EXPECT_EQ(runTask(db->rawQuery(QStringLiteral("SELECT count(*) AS c FROM notes"))).size(), 1u);

  // The statement text carries placeholders only.
  const SqlStatement insert =
      SqlExecutor::buildInsert(QStringLiteral("notes"), {{QStringLiteral("id"), hostile}}, SqlConflict::Replace);
  EXPECT_EQ(insert.sql, QStringLiteral("INSERT OR REPLACE INTO \"notes\" (\"id\") VALUES (?)"));
  EXPECT_FALSE(insert.sql.contains(QStringLiteral("DROP")));
  SqlQueryOptions limited;
  limited.limit = 5;
  limited.offset = 1;
  // The limit and the offset become placeholders too, so the numbers 5 and 1 do not appear in the
  // text.
  EXPECT_EQ(SqlExecutor::buildQuery(QStringLiteral("notes"), limited).sql,
            QStringLiteral("SELECT * FROM \"notes\" LIMIT ? OFFSET ?"));
}

TEST_F(SqlDatabaseTest, NamesAndClausesOfStructuredQueriesAreChecked) {
  std::shared_ptr<SqlDatabase> db = notes();
  // Table and column names cannot be bound as values, so they have to be checked before they go
  // into the text.
  EXPECT_THROW(runTask(db->insert(QStringLiteral("notes; DROP TABLE notes"), {{QStringLiteral("id"), qint64(1)}})),
               FormatError);
  EXPECT_THROW(runTask(db->insert(QStringLiteral("notes"), {{QStringLiteral("id) VALUES (1); --"), qint64(1)}})),
               FormatError);
  EXPECT_THROW(runTask(db->update(QStringLiteral("notes"), {})), FormatError);
  // Three ways to go wrong: a second statement, a subquery in place of a column, and an empty term
  // after the trailing comma.
  for (const char* orderBy : {"id; DROP TABLE notes", "(SELECT 1)", "id DESC, "}) {
    SqlQueryOptions options;
    options.orderBy = QString::fromLatin1(orderBy);
    EXPECT_THROW(runTask(db->query(QStringLiteral("notes"), options)), FormatError) << orderBy;
  }
  SqlQueryOptions fine;
  // The check must still admit ordinary ordering terms, with a direction, a place for nulls and a
  // collation, separated by commas.
  fine.orderBy = QStringLiteral("n DESC NULLS LAST, id COLLATE NOCASE ASC");
  fine.columns = {QStringLiteral("id"), QStringLiteral("n")};
  EXPECT_NO_THROW(runTask(db->query(QStringLiteral("notes"), fine)));
  EXPECT_EQ(runTask(db->rawQuery(QStringLiteral("SELECT name FROM sqlite_master WHERE name = 'notes'"))).size(), 1u);
}

TEST_F(SqlDatabaseTest, RawStatementsRunAloneAndNeedTheirValues) {
  std::shared_ptr<SqlDatabase> db = notes();
  // SQLite compiles one statement at a time and hands back the rest of the text, so a trailing
  // DELETE has to be refused explicitly or it would be silently ignored.
  EXPECT_THROW(runTask(db->rawQuery(QStringLiteral("SELECT 1; DELETE FROM notes"))), SqlError);
  // SQLite treats an unbound placeholder as NULL, so a missing value would go unnoticed unless the
  // counts are compared. One value too many is refused as well.
  EXPECT_THROW(runTask(db->rawInsert(QStringLiteral("INSERT INTO notes (id) VALUES (?)"))), SqlError);
  EXPECT_THROW(runTask(db->rawInsert(QStringLiteral("INSERT INTO notes (id) VALUES (?)"),
                                     {QStringLiteral("a"), QStringLiteral("b")})),
               SqlError);
  // A script without values may hold several statements.
  runTask(db->execute(QStringLiteral("INSERT INTO notes (id) VALUES ('s1'); INSERT INTO notes (id) VALUES ('s2');")));
  EXPECT_EQ(runTask(db->query(QStringLiteral("notes"))).size(), 2u);
}

TEST_F(SqlDatabaseTest, AFailedTransactionLeavesNothingWritten) {
  std::shared_ptr<SqlDatabase> db = notes();
  auto failing = [](SqlTransaction& txn) -> QCoro::Task<void> {
    co_await txn.insert(QStringLiteral("notes"), idRow(QStringLiteral("a")));
    co_await txn.insert(QStringLiteral("notes"), idRow(QStringLiteral("a")));  // duplicate key
  };
  // Caught by hand rather than with EXPECT_THROW, because the error itself is examined. The first
  // insert had succeeded, so the empty table afterwards proves a rollback.
  try {
    runTask(db->transaction(failing));
    FAIL() << "the duplicate was accepted";
  } catch (const SqlError& error) {
    EXPECT_TRUE(error.isUniqueConstraintError()) << error.message().toStdString();
  }
  EXPECT_TRUE(runTask(db->query(QStringLiteral("notes"))).empty());

  // The rollback is not tied to SQL errors: an exception thrown by the body undoes the insert too
  // and reaches the caller.
  auto thrown = [](SqlTransaction& txn) -> QCoro::Task<void> {
    co_await txn.insert(QStringLiteral("notes"), idRow(QStringLiteral("b")));
    throw AppError(QStringLiteral("changed my mind"));
  };
  EXPECT_THROW(runTask(db->transaction(thrown)), AppError);
  EXPECT_TRUE(runTask(db->query(QStringLiteral("notes"))).empty());

  // The body's result becomes the result of transaction(). Its query sees its own uncommitted row,
  // hence 1.
  auto counted = [](SqlTransaction& txn) -> QCoro::Task<int> {
    co_await txn.insert(QStringLiteral("notes"), idRow(QStringLiteral("c")));
    SqlRows rows = co_await txn.query(QStringLiteral("notes"));
    co_return int(rows.size());
  };
  EXPECT_EQ(runTask(db->transaction(counted)), 1);
  EXPECT_EQ(ids(runTask(db->query(QStringLiteral("notes")))), QStringList{"c"});
}

TEST_F(SqlDatabaseTest, StatementsOnTheDatabaseWaitForARunningTransaction) {
  std::shared_ptr<SqlDatabase> db = notes();
  auto gate = std::make_shared<Gate>();
  std::shared_ptr<SqlTransaction> kept;
  auto held = [gate, &kept](SqlTransaction& txn) -> QCoro::Task<void> {
    co_await txn.insert(QStringLiteral("notes"), idRow(QStringLiteral("in")));
    // Keeps the handle alive beyond the transaction, so that its state can be examined after the
    // end. This needs txn to be owned by a shared_ptr already.
    kept = std::static_pointer_cast<SqlTransaction>(txn.shared_from_this());
    co_await gate->wait();
  };
  // The task starts running when it is called, not when it is awaited, so the body can reach the
  // gate while the test goes on.
  QCoro::Task<void> transaction = db->transaction(held);
  // Once the gate has a waiter, the insert is done but not committed, which is the moment the
  // outside query has to be kept waiting.
  ASSERT_TRUE(waitUntil([&] { return gate->waiting() == 1; }, "the transaction to hold the database"));
  QCoro::Task<SqlRows> outside = db->query(QStringLiteral("notes"));
  letEventsRun(100);
  EXPECT_FALSE(outside.isReady());
  gate->open();
  runTask(transaction);
  // The query ran after the commit, so it sees the row. Had it slipped in earlier, the list would
  // be empty.
  EXPECT_EQ(ids(runTask(outside)), QStringList{"in"});
  // The transaction's own handle is dead once it has ended.
  EXPECT_FALSE(kept->isActive());
  EXPECT_THROW(runTask(kept->query(QStringLiteral("notes"))), StateError);
}

TEST_F(SqlDatabaseTest, ABatchIsOneTransaction) {
  std::shared_ptr<SqlDatabase> db = notes();
  SqlBatch failing = db->batch();
  failing.insert(QStringLiteral("notes"), {{QStringLiteral("id"), QStringLiteral("1")}});
  failing.update(QStringLiteral("notes"), {{QStringLiteral("n"), qint64(5)}}, QStringLiteral("id = ?"),
                 {QStringLiteral("1")});
  // The same key as the first insert, so the batch fails at its third step and the two that worked
  // must be undone.
  failing.rawInsert(QStringLiteral("INSERT INTO notes (id) VALUES (?)"), {QStringLiteral("1")});
  EXPECT_THROW(runTask(failing.commit()), SqlError);
  EXPECT_TRUE(runTask(db->query(QStringLiteral("notes"))).empty());

  SqlBatch batch = db->batch();
  for (int i = 0; i < 100; ++i)
    batch.insert(QStringLiteral("notes"),
                 {{QStringLiteral("id"), QString::number(i)}, {QStringLiteral("n"), qint64(i)}}, SqlConflict::Replace);
  // n runs from 0 to 99, so this removes the 50 rows from 50 to 99 and leaves 50 for the query
  // that follows.
  batch.deleteRows(QStringLiteral("notes"), QStringLiteral("n >= ?"), {qint64(50)});
  batch.query(QStringLiteral("notes"));
  std::vector<SqlResult> results = runTask(batch.commit());
  // Results keep the order in which statements were added: 100 inserts at 0 to 99, the delete at
  // 100 and the query at 101.
  ASSERT_EQ(results.size(), 102u);
  // The failed batch was rolled back and the table is empty, so SQLite numbers rows from 1 again.
  EXPECT_EQ(results[0].lastInsertId, 1);
  EXPECT_EQ(results[100].changes, 50);
  EXPECT_EQ(results[101].rows.size(), 50u);
  // A batch can be committed once; repeating it would run its statements a second time.
  EXPECT_THROW(runTask(batch.commit()), StateError);

  SqlBatch quiet = db->batch();
  quiet.deleteRows(QStringLiteral("notes"));
  // With true the caller gets no results, yet the work is done: the 50 remaining rows are gone.
  EXPECT_TRUE(runTask(quiet.commit(true)).empty());
  EXPECT_TRUE(runTask(db->query(QStringLiteral("notes"))).empty());
}

TEST_F(SqlDatabaseTest, ValuesOfEveryKindRoundTripAndResultsArriveOnTheCallersThread) {
  std::shared_ptr<SqlDatabase> db = open(QStringLiteral("kinds.db"));
  // Columns declared without a type make SQLite convert nothing, so each value keeps the kind it
  // was bound with.
  runTask(db->execute(QStringLiteral("CREATE TABLE k (a, b, c, d, e)")));
  // The length is given because the data begins with a zero byte; read as a C string it would be
  // empty.
  const QByteArray blob("\x00\x01\xff", 3);
  runTask(db->insert(QStringLiteral("k"), {{QStringLiteral("a"), SqlValue()},
                                           {QStringLiteral("b"), std::numeric_limits<qint64>::min()},
                                           {QStringLiteral("c"), 0.1},
                                           {QStringLiteral("d"), QStringLiteral("Қазақ ءتىلى")},
                                           {QStringLiteral("e"), blob}}));
  QThread* caller = nullptr;
  // The lambda's captures live in the lambda object, not in the coroutine, so read has to outlive
  // the task that uses caller and db after resuming.
  auto read = [&caller, db]() -> QCoro::Task<SqlRows> {
    SqlRows rows = co_await db->query(QStringLiteral("k"));
    caller = QThread::currentThread();
    co_return rows;
  };
  SqlRows rows = runTask(read());
  // The thread was recorded after the co_await, so this shows where the coroutine resumed, not
  // where it began.
  EXPECT_EQ(caller, QThread::currentThread());
  ASSERT_EQ(rows.size(), 1u);
  const SqlRow& row = rows[0];
  EXPECT_EQ(row.columns(), (QStringList{"a", "b", "c", "d", "e"}));
  EXPECT_TRUE(sql::isNull(row.value(QStringLiteral("a"))));
  EXPECT_EQ(sql::toInt(row.value(QStringLiteral("b"))), std::numeric_limits<qint64>::min());
  EXPECT_EQ(sql::toDouble(row.value(QStringLiteral("c"))), 0.1);
  EXPECT_EQ(sql::toText(row.value(QStringLiteral("d"))), QStringLiteral("Қазақ ءتىلى"));
  EXPECT_EQ(sql::toBlob(row.value(QStringLiteral("e"))), blob);
  // A column that does not exist reads as null, just like column a that holds NULL. Only columns()
  // tells the two apart.
  EXPECT_TRUE(sql::isNull(row.value(QStringLiteral("missing"))));
}

TEST_F(SqlDatabaseTest, StatementsRunInCallOrder) {
  std::shared_ptr<SqlDatabase> db = notes();
  // All three are started before the first is awaited. An update that overtook the insert would
  // change 0 rows instead of 1, and a read that overtook the update would not find the body.
  QCoro::Task<qint64> insert = db->insert(QStringLiteral("notes"), {{QStringLiteral("id"), QStringLiteral("first")}});
  QCoro::Task<int> update = db->update(QStringLiteral("notes"), {{QStringLiteral("body"), QStringLiteral("seen")}});
  QCoro::Task<SqlRows> read = db->query(QStringLiteral("notes"));
  EXPECT_EQ(runTask(insert), 1);
  EXPECT_EQ(runTask(update), 1);
  SqlRows rows = runTask(read);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(sql::toText(rows[0].value(QStringLiteral("body"))), QStringLiteral("seen"));
}

TEST_F(SqlDatabaseTest, OnePathIsOneConnectionUntilClosed) {
  // Both opens are under way before either is awaited, so the second has to join the first instead
  // of making its own connection.
  QCoro::Task<std::shared_ptr<SqlDatabase>> first = factory_->openDatabase(QStringLiteral("shared.db"));
  QCoro::Task<std::shared_ptr<SqlDatabase>> second = factory_->openDatabase(QStringLiteral("shared.db"));
  std::shared_ptr<SqlDatabase> a = runTask(first);
  EXPECT_EQ(runTask(second), a);
  EXPECT_EQ(open(QStringLiteral("shared.db")), a);
  runTask(a->close());
  EXPECT_FALSE(a->isOpen());
  EXPECT_THROW(runTask(a->rawQuery(QStringLiteral("SELECT 1"))), StateError);
  std::shared_ptr<SqlDatabase> reopened = open(QStringLiteral("shared.db"));
  // A closed database is not revived. The path gets a new object, and the old pointer stays
  // closed.
  EXPECT_NE(reopened, a);
  EXPECT_TRUE(reopened->isOpen());
  EXPECT_TRUE(runTask(factory_->databaseExists(QStringLiteral("shared.db"))));
  // The database is still open here; deleting it closes the connection as well, which the holder
  // sees through isOpen().
  runTask(factory_->deleteDatabase(QStringLiteral("shared.db")));
  EXPECT_FALSE(reopened->isOpen());
  EXPECT_FALSE(runTask(factory_->databaseExists(QStringLiteral("shared.db"))));
}

}  // namespace
}  // namespace maralen::testing
