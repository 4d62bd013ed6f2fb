/*
 * Turns table operations into SQL with placeholders and runs them through the virtual
 * runStatements. The static builders check names and clauses, then put values in args in the order
 * of their "?" marks in the text. The structured operations call a builder, while the raw ones
 * wrap the caller's SQL as it stands. Both go through runOne, which awaits a list of one
 * statement, and then pick the part of the SqlResult they need. The where and having fragments are
 * added to the text as given.
 */
#include "storage/sql_executor.h"

#include "storage/sql_batch.h"
#include "utils/app_error.h"

#include <QRegularExpression>

namespace maralen {
namespace {

// Escapes nothing, so the name must already have passed isIdentifier, which rules out a quote
// inside it. The quotes let a keyword such as order serve as a column name.
QString quoted(const QString& identifier) {
  return u'"' + identifier + u'"';
}

// The builders quote their table and column names through here, so a bad one throws before any
// statement runs. `what` only words the message.
QString checkedIdentifier(const QString& name, const char* what) {
  if (!SqlExecutor::isIdentifier(name))
    throw FormatError(QStringLiteral("not a valid %1 name: %2").arg(QString::fromLatin1(what), name));
  return quoted(name);
}

// A list of column references: "a", "a DESC, b", "title COLLATE NOCASE ASC".
void checkTermList(const QString& clause, const char* what, bool allowOrdering) {
  // These terms go into the SQL unquoted, so each must match the pattern as a whole: "title
  // COLLATE NOCASE DESC" passes, while "lower(title)" does not.
  static const QRegularExpression orderTerm(
      QStringLiteral("^\\s*[A-Za-z_][A-Za-z0-9_]*(\\s+COLLATE\\s+[A-Za-z_][A-Za-z0-9_]*)?"
                     "(\\s+(ASC|DESC))?(\\s+NULLS\\s+(FIRST|LAST))?\\s*$"),
      QRegularExpression::CaseInsensitiveOption);
  // Grouping takes bare names, so "a DESC" fails here although orderTerm accepts it.
  static const QRegularExpression groupTerm(QStringLiteral("^\\s*[A-Za-z_][A-Za-z0-9_]*\\s*$"));
  // The split keeps empty parts, so "a,,b" and a trailing comma fail as well.
  for (const QString& term : clause.split(u',')) {
    if (!(allowOrdering ? orderTerm : groupTerm).match(term).hasMatch())
      throw FormatError(QStringLiteral("not a valid %1 clause: %2").arg(QString::fromLatin1(what), clause));
  }
}

QString conflictClause(SqlConflict conflict) {
  switch (conflict) {
    // Without a clause, the table's own constraints decide, or else SQLite's default, which is
    // ABORT.
    case SqlConflict::None: return {};
    case SqlConflict::Rollback: return QStringLiteral(" OR ROLLBACK");
    case SqlConflict::Abort: return QStringLiteral(" OR ABORT");
    case SqlConflict::Fail: return QStringLiteral(" OR FAIL");
    case SqlConflict::Ignore: return QStringLiteral(" OR IGNORE");
    case SqlConflict::Replace: return QStringLiteral(" OR REPLACE");
  }
  // Reached only by a value outside the enum, which then acts like None.
  return {};
}

}  // namespace

bool SqlExecutor::isIdentifier(const QString& name) {
  static const QRegularExpression pattern(QStringLiteral("^[A-Za-z_][A-Za-z0-9_]*$"));
  return pattern.match(name).hasMatch();
}

// Adds the clauses in the order SQLite's grammar demands, and args must follow that order. With
// where "year > ?", whereArgs 1990, limit 10 and offset 20, the text ends in "WHERE year > ? LIMIT
// ? OFFSET ?" and args are 1990, 10, 20.
SqlStatement SqlExecutor::buildQuery(const QString& table, const SqlQueryOptions& options) {
  SqlStatement statement;
  statement.kind = SqlStatement::Kind::Query;
  QString sql = options.distinct ? QStringLiteral("SELECT DISTINCT ") : QStringLiteral("SELECT ");
  if (options.columns.isEmpty()) {
    sql += u'*';
  } else {
    QStringList columns;
    for (const QString& column : options.columns) columns.append(checkedIdentifier(column, "column"));
    sql += columns.join(QStringLiteral(", "));
  }
  sql += QStringLiteral(" FROM ") + checkedIdentifier(table, "table");
  // Trimmed only for the test: a fragment of mere spaces counts as no condition instead of leaving
  // a bare WHERE.
  if (!options.where.trimmed().isEmpty()) sql += QStringLiteral(" WHERE ") + options.where;
  // Copied even when where is blank, since the marks in having draw on the same list, after those
  // of where.
  statement.args = options.whereArgs;
  if (!options.groupBy.trimmed().isEmpty()) {
    checkTermList(options.groupBy, "GROUP BY", false);
    sql += QStringLiteral(" GROUP BY ") + options.groupBy.trimmed();
  }
  if (!options.having.trimmed().isEmpty()) {
    if (options.groupBy.trimmed().isEmpty()) throw FormatError(QStringLiteral("HAVING needs GROUP BY"));
    sql += QStringLiteral(" HAVING ") + options.having;
  }
  if (!options.orderBy.trimmed().isEmpty()) {
    checkTermList(options.orderBy, "ORDER BY", true);
    sql += QStringLiteral(" ORDER BY ") + options.orderBy.trimmed();
  }
  if (options.limit || options.offset) {
    sql += QStringLiteral(" LIMIT ?");
    // SQLite takes OFFSET only after a LIMIT, and a negative limit means no upper bound. An offset
    // of 20 alone therefore binds -1 and 20.
    statement.args.emplace_back(qint64(options.limit.value_or(-1)));
    if (options.offset) {
      sql += QStringLiteral(" OFFSET ?");
      statement.args.emplace_back(qint64(*options.offset));
    }
  }
  statement.sql = sql;
  return statement;
}

SqlStatement SqlExecutor::buildInsert(const QString& table, const SqlValueMap& values, SqlConflict conflict) {
  SqlStatement statement;
  statement.kind = SqlStatement::Kind::Insert;
  QString sql = QStringLiteral("INSERT") + conflictClause(conflict) + QStringLiteral(" INTO ") +
                checkedIdentifier(table, "table");
  if (values.empty()) {
    // An empty column list would not parse; this form inserts one row made of the column defaults.
    sql += QStringLiteral(" DEFAULT VALUES");
  } else {
    QStringList columns;
    QStringList placeholders;
    // Column, mark and value are added in one pass, so the nth "?" belongs to the nth column. A
    // title "A" and pages 3 give ("title", "pages") VALUES (?, ?) with args "A", 3.
    for (const auto& [column, value] : values) {
      columns.append(checkedIdentifier(column, "column"));
      placeholders.append(QStringLiteral("?"));
      statement.args.push_back(value);
    }
    sql += QStringLiteral(" (") + columns.join(QStringLiteral(", ")) + QStringLiteral(") VALUES (") +
           placeholders.join(QStringLiteral(", ")) + u')';
  }
  statement.sql = sql;
  return statement;
}

SqlStatement SqlExecutor::buildUpdate(const QString& table, const SqlValueMap& values, const QString& where,
                                      const SqlArgs& whereArgs, SqlConflict conflict) {
  // SET with nothing after it would not parse, so this is refused before any SQL is built.
  if (values.empty()) throw FormatError(QStringLiteral("an update needs at least one column"));
  SqlStatement statement;
  statement.kind = SqlStatement::Kind::Update;
  QStringList assignments;
  for (const auto& [column, value] : values) {
    assignments.append(checkedIdentifier(column, "column") + QStringLiteral(" = ?"));
    statement.args.push_back(value);
  }
  QString sql = QStringLiteral("UPDATE") + conflictClause(conflict) + u' ' + checkedIdentifier(table, "table") +
                QStringLiteral(" SET ") + assignments.join(QStringLiteral(", "));
  // A blank where leaves the clause out, and the update then covers every row of the table.
  if (!where.trimmed().isEmpty()) sql += QStringLiteral(" WHERE ") + where;
  // The SET marks come before those of WHERE, so whereArgs must go last: setting title to "B"
  // where "id = ?" with 7 gives args "B", 7.
  statement.args.insert(statement.args.end(), whereArgs.begin(), whereArgs.end());
  statement.sql = sql;
  return statement;
}

// Kind has no value for deletes; Update serves, as both are answered by a count of changed rows. A
// blank where empties the table.
SqlStatement SqlExecutor::buildDelete(const QString& table, const QString& where, const SqlArgs& whereArgs) {
  SqlStatement statement;
  statement.kind = SqlStatement::Kind::Update;
  statement.sql = QStringLiteral("DELETE FROM ") + checkedIdentifier(table, "table");
  if (!where.trimmed().isEmpty()) statement.sql += QStringLiteral(" WHERE ") + where;
  statement.args = whereArgs;
  return statement;
}

// Asks for neither a batch nor a run without results. front() needs an element, so each override
// of runStatements must return a result for a single statement.
QCoro::Task<SqlResult> SqlExecutor::runOne(SqlStatement statement) {
  std::vector<SqlStatement> statements;
  statements.push_back(std::move(statement));
  std::vector<SqlResult> results = co_await runStatements(std::move(statements), false, false);
  co_return std::move(results.front());
}

// Parameters are taken by value here and in the other coroutines, so they live in the coroutine's
// frame and outlast the caller's temporaries. The result is dropped, but awaiting it still passes
// a failure on.
QCoro::Task<void> SqlExecutor::execute(QString sql, SqlArgs args) {
  SqlStatement statement{SqlStatement::Kind::Execute, std::move(sql), std::move(args)};
  co_await runOne(std::move(statement));
}

QCoro::Task<SqlRows> SqlExecutor::rawQuery(QString sql, SqlArgs args) {
  SqlStatement statement{SqlStatement::Kind::Query, std::move(sql), std::move(args)};
  SqlResult result = co_await runOne(std::move(statement));
  co_return std::move(result.rows);
}

QCoro::Task<qint64> SqlExecutor::rawInsert(QString sql, SqlArgs args) {
  SqlStatement statement{SqlStatement::Kind::Insert, std::move(sql), std::move(args)};
  SqlResult result = co_await runOne(std::move(statement));
  co_return result.lastInsertId;
}

QCoro::Task<int> SqlExecutor::rawUpdate(QString sql, SqlArgs args) {
  SqlStatement statement{SqlStatement::Kind::Update, std::move(sql), std::move(args)};
  SqlResult result = co_await runOne(std::move(statement));
  co_return result.changes;
}

// Not a coroutine itself: it hands on the task of rawUpdate.
QCoro::Task<int> SqlExecutor::rawDelete(QString sql, SqlArgs args) {
  return rawUpdate(std::move(sql), std::move(args));
}

// buildQuery runs inside the coroutine, so its FormatError comes out when the task is awaited, not
// at the call. The same holds for insert, update and deleteRows.
QCoro::Task<SqlRows> SqlExecutor::query(QString table, SqlQueryOptions options) {
  SqlResult result = co_await runOne(buildQuery(table, options));
  co_return std::move(result.rows);
}

QCoro::Task<qint64> SqlExecutor::insert(QString table, SqlValueMap values, SqlConflict conflict) {
  SqlResult result = co_await runOne(buildInsert(table, values, conflict));
  co_return result.lastInsertId;
}

QCoro::Task<int> SqlExecutor::update(QString table, SqlValueMap values, QString where, SqlArgs whereArgs,
                                     SqlConflict conflict) {
  SqlResult result = co_await runOne(buildUpdate(table, values, where, whereArgs, conflict));
  co_return result.changes;
}

QCoro::Task<int> SqlExecutor::deleteRows(QString table, QString where, SqlArgs whereArgs) {
  SqlResult result = co_await runOne(buildDelete(table, where, whereArgs));
  co_return result.changes;
}

// shared_from_this needs an executor that a shared_ptr already owns; otherwise it throws
// std::bad_weak_ptr.
SqlBatch SqlExecutor::batch() {
  return SqlBatch(shared_from_this());
}

}  // namespace maralen
