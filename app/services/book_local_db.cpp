/*
 * Keeps books, categories and transfer jobs in one SQLite file and turns rows into models and
 * back. The methods that touch data first wait for database(), which opens the file on first need
 * and hands out the same handle while it stays open. Opening creates or upgrades the tables and
 * then restores missing book columns, so later statements can rely on them. Writes of several rows
 * go through one batch. Books and categories are marked as deleted rather than removed, and
 * readers filter on that mark; clearOfflineData is the exception and empties the tables.
 */
#include "services/book_local_db.h"

#include "platform/app_paths.h"
#include "storage/sql_batch.h"
#include "utils/app_context.h"
#include "utils/app_error.h"

#include <QDir>
#include <QSet>
#include <QtConcurrent>

#include <QCoroFuture>

#include <functional>
#include <span>

namespace maralen {
namespace {

const QString kBooks = QStringLiteral("books");
const QString kCategories = QStringLiteral("categories");
const QString kJobs = QStringLiteral("transfer_jobs");

// The full current layout for a new file, so it already holds the columns that older files gain
// from kAddedBookColumns. A new column belongs in both places, or new and existing files end up
// different. The primary key on id is what lets INSERT OR REPLACE find the row to replace.
const char* const kCreateBooks =
    "CREATE TABLE books ("
    "id TEXT PRIMARY KEY, "
    "title TEXT, "
    "categoryId TEXT, "
    "thumbnailUrl TEXT, "
    "coverUrl TEXT, "
    "localCoverPath TEXT, "
    "fileUrl TEXT, "
    "localFilePath TEXT, "
    "updatedAt INTEGER NOT NULL, "
    "deleted INTEGER NOT NULL DEFAULT 0, "
    "isActive INTEGER NOT NULL DEFAULT 1, "
    "author TEXT, "
    "createdAt TEXT, "
    "publishDate TEXT, "
    "bookSegmentsPath TEXT, "
    "timelineJsonPath TEXT, "
    "audioBookPath TEXT, "
    "imagePaths TEXT, "
    "downloadStatus INTEGER, "
    "readingStatus INTEGER, "
    "lastDownloadDate TEXT, "
    "progressPercentage INTEGER, "
    "lastReadDate TEXT, "
    "description TEXT, "
    "isDownloaded INTEGER NOT NULL DEFAULT 0, "
    "readingProgress REAL NOT NULL DEFAULT 0)";

// Used for new files and, with IF NOT EXISTS, for upgrades. That clause leaves an existing table
// as it is, so a column added here does not reach files that already have the table.
const char* const kCategoriesColumns =
    "id TEXT PRIMARY KEY, "
    "name TEXT, "
    "description TEXT, "
    "icon TEXT, "
    "iconUrl TEXT, "
    "thumbnailUrl TEXT, "
    "coverUrl TEXT, "
    "localCoverPath TEXT, "
    "color TEXT, "
    "displayOrder INTEGER, "
    "isActive INTEGER, "
    "createdAt TEXT, "
    "bookCount INTEGER, "
    "updatedAt INTEGER NOT NULL, "
    "deleted INTEGER NOT NULL DEFAULT 0";

const char* const kJobsColumns =
    "id TEXT PRIMARY KEY, "
    "type TEXT, "
    "bookId TEXT, "
    "total INTEGER, "
    "completed INTEGER, "
    "status TEXT, "
    "updatedAt INTEGER, "
    "message TEXT";

QString createTable(const char* table, const char* columns, bool ifMissing) {
  return QStringLiteral("CREATE TABLE %1%2 (%3)")
      .arg(ifMissing ? QStringLiteral("IF NOT EXISTS ") : QString(), QString::fromLatin1(table),
           QString::fromLatin1(columns));
}

// Columns later versions added to books, each with the statement that adds
// it, in the order they are added.
struct AddedColumn {
  const char* name;
  const char* statement;
};
// The order counts: upgradeSchema takes the first entry alone for files below version 2, so new
// entries go at the end. SQLite accepts an added NOT NULL column only with a default, and the
// default here makes existing books active.
constexpr AddedColumn kAddedBookColumns[] = {
    {"isActive", "ALTER TABLE books ADD COLUMN isActive INTEGER NOT NULL DEFAULT 1"},
    {"publishDate", "ALTER TABLE books ADD COLUMN publishDate TEXT"},
};

QCoro::Task<QSet<QString>> bookColumns(SqlExecutor& db) {
  const QString sql = QStringLiteral("PRAGMA table_info(books)");
  const SqlRows rows = co_await db.rawQuery(sql);
  QSet<QString> names;
  for (const SqlRow& row : rows) {
    const QString name = sql::toText(row.value(QStringLiteral("name"))).value_or(QString());
    if (!name.isEmpty()) names.insert(name);
  }
  co_return names;
}

// Adds what is missing of `columns`; a file that has them all is left alone.
QCoro::Task<void> addMissingBookColumns(SqlExecutor& db, std::span<const AddedColumn> columns) {
  const QSet<QString> present = co_await bookColumns(db);
  for (const AddedColumn& column : columns) {
    // SQLite refuses to add a column whose name is taken, so this test lets the function run again
    // on the same file.
    if (present.contains(QString::fromLatin1(column.name))) continue;
    const QString statement = QString::fromLatin1(column.statement);
    co_await db.execute(statement);
  }
}

QCoro::Task<void> createSchema(SqlExecutor& db, int) {
  const QString books = QString::fromLatin1(kCreateBooks);
  co_await db.execute(books);
  const QString categories = createTable("categories", kCategoriesColumns, false);
  co_await db.execute(categories);
  const QString jobs = createTable("transfer_jobs", kJobsColumns, false);
  co_await db.execute(jobs);
}

QCoro::Task<void> upgradeSchema(SqlExecutor& db, int oldVersion, int) {
  // Tables a file of an early version may not have had yet.
  const QString categories = createTable("categories", kCategoriesColumns, true);
  co_await db.execute(categories);
  const QString jobs = createTable("transfer_jobs", kJobsColumns, true);
  co_await db.execute(jobs);
  // From version 1 this adds isActive, then the next line finds it present and adds publishDate.
  // From version 2 the next line alone runs.
  if (oldVersion < 2) co_await addMissingBookColumns(db, std::span(kAddedBookColumns, 1));
  if (oldVersion < 3) co_await addMissingBookColumns(db, kAddedBookColumns);
}

// Runs at every opening: a file that lost a column (whatever its version)
// gets it back.
QCoro::Task<void> checkColumns(SqlDatabase& db) {
  co_await addMissingBookColumns(db, kAddedBookColumns);
}

// For the columns id and title of books this gives INSERT OR REPLACE INTO books ("id", "title")
// VALUES (?, ?). Names go into the text, so they must come from the code; values are bound later,
// by position.
QString insertOrReplace(const QString& table, const QStringList& columns) {
  QStringList quoted;
  QStringList marks;
  for (const QString& column : columns) {
    quoted << u'"' + column + u'"';
    marks << QStringLiteral("?");
  }
  return QStringLiteral("INSERT OR REPLACE INTO %1 (%2) VALUES (%3)")
      .arg(table, quoted.join(QStringLiteral(", ")), marks.join(QStringLiteral(", ")));
}

// Keeps the row's own order. It must match the column list given to insertOrReplace, or values
// land in the wrong columns.
SqlArgs valuesOf(const SqlValueMap& row) {
  SqlArgs args;
  args.reserve(row.size());
  for (const auto& [column, value] : row) args.push_back(value);
  return args;
}

SqlValueMap deletedMark() {
  return {{QStringLiteral("deleted"), qint64(1)}};
}

SqlArgs idArgs(const QString& id) {
  return {id};
}

}  // namespace

BookLocalDb& BookLocalDb::instance() {
  return AppContext::current().slot<BookLocalDb>([] { return std::unique_ptr<BookLocalDb>(new BookLocalDb); });
}

// Falls back to the bare file name when there is no support folder, when the subfolder cannot be
// made, or when the lookup throws, so opening still has a path to try.
QString BookLocalDb::resolvePath() {
  try {
    const QString support = AppPaths::applicationSupport();
    if (!support.isEmpty()) {
      const QString folder = QDir(support).filePath(QString::fromLatin1(kFolderName));
      if (QDir().mkpath(folder)) return QDir(folder).filePath(QString::fromLatin1(kFileName));
    }
  } catch (const std::exception&) {
    // The factory's own folder serves instead.
  }
  return QString::fromLatin1(kFileName);
}

SqlOpenOptions BookLocalDb::openOptions() {
  SqlOpenOptions options;
  options.version = kSchemaVersion;
  options.onCreate = createSchema;
  options.onUpgrade = upgradeSchema;
  options.onOpen = checkColumns;
  // The downloaded flags, paths, progress and transfer jobs live here only:
  // a file that comes back empty or unreadable is kept aside and reported,
  // never built over.
  options.setAsideDamage = true;
  return options;
}

QCoro::Task<std::shared_ptr<SqlDatabase>> BookLocalDb::database() {
  // A handle that was closed in the meantime is not reused; the file is opened again.
  if (database_ && database_->isOpen()) co_return database_;
  const std::function<QCoro::Task<std::shared_ptr<SqlDatabase>>()> start = [this] { return open(); };
  std::shared_ptr<SqlDatabase> opened = co_await opening_.run(start);
  co_return opened;
}

QCoro::Task<std::shared_ptr<SqlDatabase>> BookLocalDb::open() {
  const QString path = resolvePath();
  std::shared_ptr<SqlDatabaseFactory> factory = SqlDatabaseFactory::defaultFactory();
  SqlOpenOptions options = openOptions();
  // This object may be destroyed while the file is opening. The weak pointer then has expired and
  // database_ is not touched, yet the caller still receives the opened handle.
  const std::weak_ptr<int> life = life_;
  std::shared_ptr<SqlDatabase> opened = co_await factory->openDatabase(path, std::move(options));
  if (!life.expired()) database_ = opened;
  co_return opened;
}

namespace {

// Builds the filter from the conditions that apply; with none, `where` stays empty and all rows
// match. An empty categoryId means all categories, not books without one.
SqlQueryOptions booksQuery(const BookListQuery& query) {
  SqlQueryOptions options;
  QStringList conditions;
  if (!query.includeDeleted) conditions << QStringLiteral("deleted = 0");
  if (!query.includeInactive) conditions << QStringLiteral("isActive = 1");
  if (query.categoryId && !query.categoryId->isEmpty()) {
    conditions << QStringLiteral("categoryId = ?");
    options.whereArgs.push_back(*query.categoryId);
  }
  options.where = conditions.join(QStringLiteral(" AND "));
  // Without a limit the rows come in no promised order. With one, the order decides which books
  // are kept, and id settles equal dates so the choice is repeatable. createdAt is text and sorts
  // as text.
  if (query.limit) {
    options.orderBy = QStringLiteral("createdAt DESC, id ASC");
    options.limit = *query.limit;
  }
  return options;
}

}  // namespace

QCoro::Task<QList<BookModel>> BookLocalDb::getBooksOnWorker(BookListQuery query) {
  std::shared_ptr<SqlDatabase> db = co_await database();
  auto rows = std::make_shared<SqlRows>(co_await db->query(kBooks, booksQuery(query)));
  // Handed back whole, so the list is not copied out of the future here.
  QFuture<std::shared_ptr<QList<BookModel>>> converting = QtConcurrent::run([rows = std::move(rows)] {
    auto books = std::make_shared<QList<BookModel>>();
    books->reserve(qsizetype(rows->size()));
    for (const SqlRow& row : *rows) books->append(BookModel::fromDbMap(row));
    // Swapping with an empty list frees the raw rows on the worker, before the finished books are
    // handed back.
    SqlRows().swap(*rows);
    return books;
  });
  const std::shared_ptr<QList<BookModel>> books = co_await converting;
  co_return std::move(*books);
}

// Applies the same filter and order as booksQuery but converts on the calling thread. A change to
// the rules in one has to be made in the other, or the two ways of listing disagree.
QCoro::Task<QList<BookModel>> BookLocalDb::getBooks(BookListQuery query) {
  std::shared_ptr<SqlDatabase> db = co_await database();
  SqlQueryOptions options;
  QStringList conditions;
  if (!query.includeDeleted) conditions << QStringLiteral("deleted = 0");
  if (!query.includeInactive) conditions << QStringLiteral("isActive = 1");
  if (query.categoryId && !query.categoryId->isEmpty()) {
    conditions << QStringLiteral("categoryId = ?");
    options.whereArgs.push_back(*query.categoryId);
  }
  options.where = conditions.join(QStringLiteral(" AND "));
  if (query.limit) {
    options.orderBy = QStringLiteral("createdAt DESC, id ASC");
    options.limit = *query.limit;
  }
  const SqlRows rows = co_await db->query(kBooks, std::move(options));
  QList<BookModel> books;
  books.reserve(qsizetype(rows.size()));
  for (const SqlRow& row : rows) books.append(BookModel::fromDbMap(row));
  co_return books;
}

// Has no filter, so a book marked deleted or inactive is found too.
QCoro::Task<std::optional<BookModel>> BookLocalDb::getBookById(QString id) {
  std::shared_ptr<SqlDatabase> db = co_await database();
  SqlQueryOptions options;
  options.where = QStringLiteral("id = ?");
  options.whereArgs = idArgs(id);
  const SqlRows rows = co_await db->query(kBooks, std::move(options));
  if (rows.empty()) co_return std::nullopt;
  co_return BookModel::fromDbMap(rows.front());
}

QCoro::Task<KeyedList<BookModel>> BookLocalDb::getBooksMap() {
  BookListQuery every;
  every.includeDeleted = true;
  every.includeInactive = true;
  const QList<BookModel> books = co_await getBooks(std::move(every));
  KeyedList<BookModel> byId;
  for (const BookModel& book : books) byId.insert(book.id, book);
  co_return byId;
}

// A row with the same id is replaced whole, not merged. Download flag, local paths and progress
// end up as the given model has them, so a caller with fresh server data must carry the local
// values over first.
QCoro::Task<void> BookLocalDb::upsertBooks(QList<BookModel> books) {
  if (books.isEmpty()) co_return;
  std::shared_ptr<SqlDatabase> db = co_await database();
  static const QString statement = insertOrReplace(kBooks, BookModel::dbColumns());
  SqlBatch batch = db->batch();
  for (const BookModel& book : books) batch.rawInsert(statement, valuesOf(book.toDbMap()));
  co_await batch.commit(true);
}

// Sets the mark and leaves the other columns, so local paths remain readable through getBookById.
// An id without a row changes nothing.
QCoro::Task<void> BookLocalDb::markBooksDeleted(QStringList ids) {
  if (ids.isEmpty()) co_return;
  std::shared_ptr<SqlDatabase> db = co_await database();
  SqlBatch batch = db->batch();
  const QString where = QStringLiteral("id = ?");
  for (const QString& id : ids) batch.update(kBooks, deletedMark(), where, idArgs(id));
  co_await batch.commit(true);
}

QCoro::Task<void> BookLocalDb::updateBookLocalState(QString id, BookLocalState state) {
  std::shared_ptr<SqlDatabase> db = co_await database();
  SqlValueMap values;
  // An unset field leaves its column as it is, so this cannot be used to store NULL. A state with
  // just isDownloaded = false writes 0 to that column and touches no other.
  if (state.localCoverPath) values.emplace_back(QStringLiteral("localCoverPath"), *state.localCoverPath);
  if (state.localFilePath) values.emplace_back(QStringLiteral("localFilePath"), *state.localFilePath);
  if (state.isDownloaded) values.emplace_back(QStringLiteral("isDownloaded"), qint64(*state.isDownloaded ? 1 : 0));
  if (state.readingProgress) values.emplace_back(QStringLiteral("readingProgress"), *state.readingProgress);
  // An UPDATE without columns is not valid SQL.
  if (values.empty()) co_return;
  const QString where = QStringLiteral("id = ?");
  const SqlArgs args = idArgs(id);
  co_await db->update(kBooks, std::move(values), where, args);
}

// Inactive categories are included and no order is asked for, so both are left to the caller.
QCoro::Task<QList<BookCategory>> BookLocalDb::getCategories(bool includeDeleted) {
  std::shared_ptr<SqlDatabase> db = co_await database();
  SqlQueryOptions options;
  if (!includeDeleted) options.where = QStringLiteral("deleted = 0");
  const SqlRows rows = co_await db->query(kCategories, std::move(options));
  QList<BookCategory> categories;
  categories.reserve(qsizetype(rows.size()));
  for (const SqlRow& row : rows) categories.append(BookCategory::fromDbMap(row));
  co_return categories;
}

QCoro::Task<KeyedList<BookCategory>> BookLocalDb::getCategoriesMap() {
  const QList<BookCategory> categories = co_await getCategories(true);
  KeyedList<BookCategory> byId;
  for (const BookCategory& category : categories) byId.insert(category.id, category);
  co_return byId;
}

QCoro::Task<void> BookLocalDb::upsertCategories(QList<BookCategory> categories) {
  if (categories.isEmpty()) co_return;
  std::shared_ptr<SqlDatabase> db = co_await database();
  SqlBatch batch = db->batch();
  for (const BookCategory& category : categories) batch.insert(kCategories, category.toDbMap(), SqlConflict::Replace);
  co_await batch.commit(true);
}

QCoro::Task<void> BookLocalDb::markCategoriesDeleted(QStringList ids) {
  if (ids.isEmpty()) co_return;
  std::shared_ptr<SqlDatabase> db = co_await database();
  SqlBatch batch = db->batch();
  const QString where = QStringLiteral("id = ?");
  for (const QString& id : ids) batch.update(kCategories, deletedMark(), where, idArgs(id));
  co_await batch.commit(true);
}

// Removes the rows themselves, and with them the local state that upserts from a server could not
// bring back. Files on disk are not touched here.
QCoro::Task<void> BookLocalDb::clearOfflineData() {
  std::shared_ptr<SqlDatabase> db = co_await database();
  SqlBatch batch = db->batch();
  batch.deleteRows(kBooks);
  batch.deleteRows(kCategories);
  batch.deleteRows(kJobs);
  co_await batch.commit(true);
}

QCoro::Task<QList<TransferJob>> BookLocalDb::getJobs() {
  std::shared_ptr<SqlDatabase> db = co_await database();
  SqlQueryOptions options;
  // In SQL a comparison with NULL is not true, so a job without a status is left out along with
  // the completed ones.
  options.where = QStringLiteral("status != 'completed'");
  options.orderBy = QStringLiteral("updatedAt DESC");
  const SqlRows rows = co_await db->query(kJobs, std::move(options));
  QList<TransferJob> jobs;
  jobs.reserve(qsizetype(rows.size()));
  for (const SqlRow& row : rows) jobs.append(TransferJob::fromDbMap(row));
  co_return jobs;
}

// Writes the whole row, replacing one with the same id; updateJob is the way to change single
// columns.
QCoro::Task<void> BookLocalDb::upsertJob(TransferJob job) {
  std::shared_ptr<SqlDatabase> db = co_await database();
  const SqlValueMap row = job.toDbMap();
  co_await db->insert(kJobs, row, SqlConflict::Replace);
}

QCoro::Task<void> BookLocalDb::updateJob(QString id, SqlValueMap changes) {
  if (changes.empty()) co_return;
  // Column names become part of the statement, so only the table's own
  // are taken; the values are always bound.
  QSet<QString> seen;
  // The list may name a column twice, as {status: a}, {status: b}, which would leave the stored
  // value unclear. All names are checked before the database is opened, so a refused change writes
  // nothing.
  for (const auto& [column, value] : changes) {
    if (!TransferJob::dbColumns().contains(column))
      throw FormatError(QStringLiteral("not a column of transfer jobs: %1").arg(column));
    if (seen.contains(column)) throw FormatError(QStringLiteral("a transfer job column given twice: %1").arg(column));
    seen.insert(column);
  }
  std::shared_ptr<SqlDatabase> db = co_await database();
  const QString where = QStringLiteral("id = ?");
  const SqlArgs args = idArgs(id);
  // An unknown id updates no row and creates none. updatedAt changes just when it is among the
  // changes, and getJobs sorts by it.
  co_await db->update(kJobs, std::move(changes), where, args);
}

}  // namespace maralen
