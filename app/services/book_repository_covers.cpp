/*
 * Keeps one cached picture on disk for a book and records its path in the book database. A request
 * goes through coverFor, which joins calls for the same id to one running coverTask; that task
 * judges the stored file, then tries the candidate sources in turn until cacheFromSource writes
 * one. Back-fill and warming feed the same path in groups, the first from a queue drained in the
 * background, the second while its caller waits. The coroutines share Core without a lock, and the
 * worker jobs touch none of it. They hold it by shared_ptr, so a running task outlives the
 * repository.
 */
#include "services/book_repository.h"

#include "config/api_config.h"
#include "platform/app_paths.h"
#include "services/book_cover_rules.h"
#include "services/book_local_db.h"
#include "services/book_repository_core.h"
#include "services/download_manager.h"
#include "services/offline_snapshot_service.h"
#include "storage/atomic_file.h"
#include "storage/token_store.h"
#include "storage/worker_job.h"
#include "utils/app_error.h"
#include "utils/url_parts.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUrl>

#include <functional>
#include <vector>

namespace maralen {
namespace {

using Core = BookRepository::Core;
using CorePtr = std::shared_ptr<Core>;

// The three values go into one arg() call, so a title that itself contains "%3" is printed as it
// is and not filled in.
void coverLine(const BookModel& book, const QString& what) {
  qDebug().noquote() << QStringLiteral("[Cover] %1 \"%2\": %3").arg(book.id.left(8), book.title.left(40), what);
}

// Saves within the window share one books-changed event.
void announceCoverSaved(const CorePtr& core) {
  // The first save starts the window and later ones do not extend it: saves at 0, 100 and 250 ms
  // give one event at 280 ms.
  if (core->booksChangedTimer.isActive()) return;
  // The timer is a member of Core, so a strong pointer captured here would make Core keep itself
  // alive while the timer holds the callback.
  core->booksChangedTimer.start(BookRepository::kCoversChangedDelayMs, [weak = std::weak_ptr<Core>(core)] {
    const CorePtr alive = weak.lock();
    if (alive && alive->owner) emit alive->owner->booksChanged();
  });
}

// Fills bundledCoverIds once and wakes all who wait on `done`. A failed read completes with an
// empty set instead of an error, and that set is kept, so the asset is not read again for this
// Core.
QCoro::Task<void> loadBundledIds(CorePtr core, Completion<QSet<QString>> done) {
  QSet<QString> ids;
  try {
    const QString path = QDir(OfflineSnapshotService::assetFolder())
                             .filePath(QString::fromLatin1(OfflineSnapshotService::kBookshelfAsset));
    const std::function<QSet<QString>()> read = [path] {
      QFile file(path);
      if (!file.open(QIODevice::ReadOnly) || file.size() > 8 * 1024 * 1024) return QSet<QString>();
      return book_covers::snapshotBookIds(file.readAll());
    };
    auto reading = runOnWorker<QSet<QString>>(nullptr, read);
    ids = co_await reading;
  } catch (...) {
    ids.clear();
  }
  // The result is stored before the loading marker is cleared, so bundledIds finds one or the
  // other and does not start a second load.
  core->bundledCoverIds = ids;
  core->bundledCoverIdsLoading.reset();
  done.complete(ids);
}

QCoro::Task<QSet<QString>> bundledIds(CorePtr core) {
  if (core->bundledCoverIds) co_return *core->bundledCoverIds;
  if (!core->bundledCoverIdsLoading) {
    core->bundledCoverIdsLoading.emplace(Resume::FromEventLoop);
    spawn(loadBundledIds(core, *core->bundledCoverIdsLoading), QStringLiteral("built-in cover ids"));
  }
  // The spawned load may already have ended, and its end clears bundledCoverIdsLoading; looking
  // for the result first keeps the next line from reading an empty optional.
  if (core->bundledCoverIds) co_return *core->bundledCoverIds;
  // A copy of its own, because the loader resets the field while this call is still waiting.
  const Completion<QSet<QString>> loading = *core->bundledCoverIdsLoading;
  QSet<QString> ids = co_await loading;
  co_return ids;
}

// The token goes out only over https and only to the app's own origin; a cover on another host is
// requested with the Accept header alone.
QCoro::Task<HttpHeaders> coverHeaders(QUrl url) {
  HttpHeaders headers;
  headers.set(QStringLiteral("Accept"), QStringLiteral("image/*,*/*;q=0.8"));
  if (url.scheme() != QLatin1String("https") || !ApiConfig::isAppOrigin(url)) co_return headers;
  try {
    std::shared_ptr<TokenStore> store = co_await TokenStore::getInstance();
    const std::optional<QString> token = co_await store->readToken();
    const QString trimmed = token.value_or(QString()).trimmed();
    if (!trimmed.isEmpty()) headers.set(QStringLiteral("Authorization"), QStringLiteral("Bearer ") + trimmed);
  } catch (...) {
    // Without a token the picture is asked for without one.
  }
  co_return headers;
}

// Turns HTTP errors, timeouts, oversized bodies and non-pictures into an empty result, so the
// caller can move on to the next source.
QCoro::Task<std::optional<QByteArray>> fetchPicture(CorePtr core, BookModel book, QUrl url) {
  try {
    HttpRequest request(QStringLiteral("GET"), url);
    const HttpHeaders headers = co_await coverHeaders(url);
    for (const QString& name : {QStringLiteral("Accept"), QStringLiteral("Authorization")})
      if (const std::optional<QString> value = headers.find(name)) request.headers().set(name, *value);
    request.setDeadlineMs(BookRepository::kCoverRequestTimeoutMs);
    StreamedResponse response = co_await core->coverClient->send(std::move(request));
    const int status = response.statusCode();
    if (status < 200 || status > 299) {
      response.cancel();
      coverLine(book, QStringLiteral("HTTP %1 from %2").arg(status).arg(url.host()));
      co_return std::nullopt;
    }
    // Refuses by the declared length before reading the body. The loop below counts again, since
    // the bytes that arrive decide, not the header.
    if (response.contentLength() > book_covers::kMaxCoverBytes) {
      response.cancel();
      coverLine(book, QStringLiteral("too large"));
      co_return std::nullopt;
    }
    QByteArray body;
    for (;;) {
      std::optional<QByteArray> chunk = co_await response.readChunk();
      if (!chunk) break;
      body += *chunk;
      if (body.size() > book_covers::kMaxCoverBytes) {
        response.cancel();
        coverLine(book, QStringLiteral("too large"));
        co_return std::nullopt;
      }
    }
    const QString type = response.headers().value(u"Content-Type");
    // A success status does not prove a picture: a server may answer 200 with an HTML page, so
    // type and content are both handed to the check.
    if (body.isEmpty() || !book_covers::looksLikeImagePayload(type, body)) {
      coverLine(book, QStringLiteral("not a picture"));
      co_return std::nullopt;
    }
    co_return body;
  } catch (const HttpException& error) {
    coverLine(book, error.isTimeout() ? QStringLiteral("timeout (12s) on ") + url.host() : error.message());
  } catch (const std::exception& error) {
    coverLine(book, QString::fromUtf8(error.what()));
  }
  co_return std::nullopt;
}

// The picture of one source written to `target` and recorded; false when
// the source gives none.
QCoro::Task<bool> cacheFromSource(CorePtr core, BookModel book, QString source, QString target) {
  QByteArray bytes;
  if (source.startsWith(QStringLiteral("assets/"))) {
    const QString relative = source.mid(7);  // after "assets/"
    if (relative.split(u'/').contains(QStringLiteral(".."))) co_return false;
    QFile asset(QDir(OfflineSnapshotService::assetFolder()).filePath(relative));
    if (!asset.open(QIODevice::ReadOnly) || asset.size() > book_covers::kMaxCoverBytes) co_return false;
    bytes = asset.readAll();
    if (bytes.isEmpty()) co_return false;
  } else {
    const QUrl url(source, QUrl::StrictMode);
    if (!url.isValid() || (url.scheme() != QLatin1String("http") && url.scheme() != QLatin1String("https"))) {
      coverLine(book, QStringLiteral("invalid URL "));
      co_return false;
    }
    std::optional<QByteArray> picture = co_await fetchPicture(core, book, url);
    if (!picture) co_return false;
    bytes = std::move(*picture);
  }
  // The write ends with a flush to disk, which a busy disk can hold for
  // tens of milliseconds: never on the UI thread.
  auto writing = runOnWorker<bool>(nullptr, [target, bytes] {
    AtomicFile::write(target, bytes);
    return true;
  });
  // An exception from the write or from the database leaves the source loop in coverTask, so no
  // further source is tried; a false result lets the loop go on.
  co_await writing;
  // Recorded only after the write has ended, so a failed write leaves the stored path as it was.
  BookLocalState state;
  state.localCoverPath = target;
  co_await BookLocalDb::instance().updateBookLocalState(book.id, std::move(state));
  co_return true;
}

QCoro::Task<std::optional<QString>> storedCoverPath(QString bookId) {
  const std::optional<BookModel> stored = co_await BookLocalDb::instance().getBookById(std::move(bookId));
  const QString path = stored ? stored->localCoverPath.value_or(QString()).trimmed() : QString();
  co_return path.isEmpty() ? std::nullopt : std::optional<QString>(path);
}

// Decides whether the book needs a new file and gets it. Errors while reading the stored path pass
// through, as that read stands before the try block; standard exceptions after it are logged and
// become false.
QCoro::Task<bool> coverTask(CorePtr core, BookModel book, bool forceRefresh) {
  const QSet<QString> bundled = co_await bundledIds(core);
  const QStringList sources =
      book_covers::coverSourceCandidates(book, bundled, url::trimTrailingSlashes(ApiConfig::primaryBaseUrl()));
  if (sources.isEmpty()) {
    coverLine(book, QStringLiteral("no cover sources — skipping"));
    co_return false;
  }
  // A failure to read the stored path is the caller's.
  const std::optional<QString> stored = co_await storedCoverPath(book.id);
  // The database's path wins over the one in the passed book, which may be an older copy; the
  // latter counts only when nothing is stored.
  const QString current = stored.value_or(book.localCoverPath.value_or(QString()).trimmed());
  try {
    const std::optional<QString> support = co_await getSupportPathOrNull();
    if (!support || support->isEmpty()) {
      coverLine(book, QStringLiteral("no app support path; cannot cache"));
      co_return false;
    }
    const QString folder = QDir(*support).filePath(QString::fromLatin1(book_covers::kFolderName));
    // Only a file of the cover folder is ours to judge, delete or keep; any
    // other recorded path counts as no cover and is left alone.
    if (!current.isEmpty() && QFileInfo::exists(current) && book_covers::isInsideCoverFolder(current, *support)) {
      // Checked before staleness and whatever forceRefresh says: a damaged file is deleted and the
      // code falls through to the sources, while a sound and fresh one ends the task with false,
      // as nothing new was saved.
      if (book_covers::isCorruptedCoverFile(current)) {
        coverLine(book, QStringLiteral("corrupted cover file removed"));
        QFile::remove(current);
      } else if (!forceRefresh && !book_covers::isCoverStale(current, book.updatedAt)) {
        co_return false;
      }
    }
    if (!QDir().mkpath(folder) || QFileInfo(folder).isSymLink()) co_return false;
    for (const QString& source : sources) {
      // The extension follows the source, so id "b12" with a source resolved to ".png" gives
      // "b12.png", and the next source may give another name.
      const QString target = QDir(folder).filePath(book.id + book_covers::resolveCoverExtension(source));
      // A link or folder in the target's place is not replaced.
      if (QFileInfo(target).isSymLink() || QFileInfo(target).isDir()) continue;
      const bool saved = co_await cacheFromSource(core, book, source, target);
      if (saved) {
        announceCoverSaved(core);
        co_return true;
      }
    }
  } catch (const std::exception& error) {
    coverLine(book, QString::fromUtf8(error.what()));
  }
  co_return false;
}

// Takes the id out of coverTasks before completing, on success and failure alike, so a waiter that
// asks again starts a new task instead of joining the ended one.
QCoro::Task<void> runCoverTask(CorePtr core, BookModel book, bool forceRefresh, Completion<bool> done) {
  // Copied first, because `book` is moved into coverTask and the id is needed afterwards.
  const QString id = book.id;
  try {
    const bool saved = co_await coverTask(core, std::move(book), forceRefresh);
    core->coverTasks.remove(id);
    done.complete(saved);
  } catch (...) {
    core->coverTasks.remove(id);
    done.fail(std::current_exception());
  }
}

// Starts the book's task or joins the running one. A joining call takes that task's result, and
// its own `forceRefresh` and book data have no effect.
QCoro::Task<bool> coverFor(CorePtr core, BookModel book, bool forceRefresh) {
  // The id names the file: one that cannot is skipped before anything is
  // read, fetched or written.
  if (!validIdentifier(book.id)) {
    coverLine(book, QStringLiteral("not a book id that can name a file — skipping"));
    co_return false;
  }
  std::optional<Completion<bool>> done;
  if (const auto it = core->coverTasks.constFind(book.id); it != core->coverTasks.constEnd()) done = *it;
  if (!done) {
    done.emplace(Resume::FromEventLoop);
    // Entered before the spawn: should the task end at once, its removal must find the entry, or a
    // finished one would stay in the map.
    core->coverTasks.insert(book.id, *done);
    spawn(runCoverTask(core, book, forceRefresh, *done), QStringLiteral("book cover"));
  }
  const Completion<bool> shared = *done;
  const bool saved = co_await shared;
  co_return saved;
}

// One group run together; the first failure is raised once all ended.
QCoro::Task<int> cacheGroup(CorePtr core, QList<BookModel> group) {
  std::vector<QCoro::Task<bool>> running;
  // QCoro tasks start when called, so the whole group is under way before the first await below.
  for (const BookModel& book : group) running.push_back(coverFor(core, book, false));
  int saved = 0;
  std::exception_ptr failure;
  for (auto& task : running) {
    try {
      if (co_await task) ++saved;
    } catch (...) {
      // Keeps awaiting the rest after a failure, so that no task of the group is still running
      // when the error is raised.
      if (!failure) failure = std::current_exception();
    }
  }
  if (failure) std::rethrow_exception(failure);
  co_return saved;
}

// Works through the queue until it is empty, including books added while it waits. One drain runs
// at a time, guarded by isDraining.
QCoro::Task<void> drain(CorePtr core) {
  try {
    while (!core->backfillOrder.isEmpty()) {
      QList<BookModel> group;
      // An id leaves backfillOrder and backfill together; the two must hold the same ids, or
      // take() would yield an empty book.
      while (!core->backfillOrder.isEmpty() && group.size() < BookRepository::kCoverGroupSize)
        group << core->backfill.take(core->backfillOrder.takeFirst());
      auto run = cacheGroup(core, std::move(group));
      co_await run;
      co_await sleep(BookRepository::kBackfillPauseMs);
    }
  } catch (...) {
    qDebug().noquote() << QStringLiteral("[Cover] back-fill stopped: ") + describeException(std::current_exception());
  }
  core->isDraining = false;
  // Books can remain only after a failure. The group that failed has already left the queue and is
  // not retried; a new drain takes the rest.
  if (!core->backfillOrder.isEmpty()) {
    core->isDraining = true;
    spawn(drain(core), QStringLiteral("cover back-fill"));
  }
}

}  // namespace

QCoro::Task<bool> BookRepository::cacheCoverForBook(BookModel book, bool forceRefresh) {
  return coverFor(core_, std::move(book), forceRefresh);
}

QCoro::Task<void> BookRepository::cacheMissingCovers(QList<BookModel> books, int limit) {
  const CorePtr core = core_;
  if (books.isEmpty()) co_return;
  const QList<BookModel> ordered = book_covers::prioritize(books);
  for (qsizetype i = 0; i < ordered.size() && i < limit; ++i) {
    const BookModel& book = ordered.at(i);
    // An id already waiting keeps its place, while its book is replaced by the newer copy. A limit
    // of zero or less queues nothing.
    if (!core->backfill.contains(book.id)) core->backfillOrder << book.id;
    core->backfill.insert(book.id, book);
  }
  if (!core->isDraining && !core->backfillOrder.isEmpty()) {
    core->isDraining = true;
    spawn(drain(core), QStringLiteral("cover back-fill"));
  }
}

QCoro::Task<int> BookRepository::warmCoverCache(QList<BookModel> books, int limit) {
  const CorePtr core = core_;
  // Needed before mid(), which reads a length of -1 as the whole list.
  if (limit <= 0) co_return 0;
  const QList<BookModel> ordered = book_covers::prioritize(books).mid(0, limit);
  int saved = 0;
  // Eight books run as groups of 3, 3 and 2, with a pause after each, the last included. A failure
  // in one group ends the loop and reaches the caller.
  for (qsizetype at = 0; at < ordered.size(); at += kCoverGroupSize) {
    auto group = cacheGroup(core, ordered.mid(at, kCoverGroupSize));
    saved += co_await group;
    co_await sleep(kWarmPauseMs);
  }
  co_return saved;
}

QCoro::Task<std::optional<QString>> BookRepository::localCoverPathForBook(QString bookId) {
  return storedCoverPath(std::move(bookId));
}

}  // namespace maralen
