// The downloads, deletions and image jobs started from the bookshelf.
#include "config/api_config.h"
#include "controllers/bookshelf/bookshelf_screen_state.h"
#include "security/book_document_security_exception.h"
#include "services/book_service.h"
#include "services/download_manager.h"
#include "services/error_reporting_service.h"
#include "services/image_downloader.h"
#include "services/protected_book_document_service.h"
#include "services/reader_journey_service.h"
#include "services/recommendation_service.h"
#include "storage/worker_job.h"
#include "utils/app_error.h"
#include "utils/async.h"
#include "utils/bounded_json.h"
#include "utils/json.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>

#include <cmath>

namespace maralen {
namespace {

const QString kStarted = QStringLiteral("Жүктеу басталды...");
const QString kContent = QStringLiteral("Кітап мазмұны жүктелуде...");
const QString kPreparing = QStringLiteral("Кітап дайындалуда...");
const QString kNoStorage = QStringLiteral("Құрылғы storage рұқсаты шектеулі");
const QString kJobPrefix = QStringLiteral("book_images_");
const QString kJobType = QStringLiteral("book_images");

// Whole numbers keep one decimal, so 1 becomes "1.0"; other values use the fewest digits that read
// back as the same number, so 0.25 stays "0.25".
QString decimalText(double value) {
  if (value == std::floor(value)) return QString::number(value, 'f', 1);
  return QString::number(value, 'g', QLocale::FloatingPointShortest);
}

// "<support>/books/<id>" once the id has passed the identifier rule and the
// folder is known to lie inside the books folder.
QString bookFolder(const QString& support, const QString& bookId) {
  // This throws for an id that breaks the rule, so callers build the folder inside their try
  // blocks.
  requireValidIdentifier(bookId);
  const QString books = QDir::cleanPath(support + QStringLiteral("/books"));
  const QString folder = QDir::cleanPath(books + QLatin1Char('/') + bookId);
  // The paths are cleaned before the comparison, so ".." is already resolved. The trailing slash
  // is needed too: without it, "/data/books2/x" would pass as lying inside "/data/books".
  if (!folder.startsWith(books + QLatin1Char('/')))
    throw BookDocumentSecurityException(ProtectedBookDocumentService::kInvalidIdMessage);
  return folder;
}

// A failure becomes an empty string, so one lost image does not end the batch that awaits it.
QCoro::Task<QString> downloadSingleImage(std::shared_ptr<ImageDownloader> downloader, QString path) {
  try {
    auto downloading = downloader->downloadImage(path);
    co_return co_await downloading;
  } catch (...) {
    qDebug() << "[Bookshelf] image failed:" << describeException(std::current_exception());
  }
  co_return QString();
}

// One image at a time, each counted as handled whether it arrived or not.
QCoro::Task<int> downloadImageBatch(std::shared_ptr<ImageDownloader> downloader, qint64 handledBefore,
                                    QStringList paths, QString jobId, qint64 total) {
  int saved = 0;
  for (qsizetype i = 0; i < paths.size(); ++i) {
    auto one = downloadSingleImage(downloader, paths.at(i));
    const QString file = co_await one;
    if (!file.isEmpty()) ++saved;
    if (total > 0) {
      try {
        // handledBefore carries the count over from the earlier batch: with 5 handled before, the
        // third image here (i = 2) is stored as 8. A failed write is only logged, as the images
        // matter more than their count.
        auto progress = BookRepository::instance().updateJobProgress(jobId, handledBefore + i + 1, total);
        co_await progress;
      } catch (...) {
        qDebug() << "[Bookshelf] job progress not stored:" << describeException(std::current_exception());
      }
    }
    co_await sleep(BookshelfScreenState::kImagePauseMs);
  }
  co_return saved;
}

}  // namespace

// A call without a progress value changes the status line and leaves the stored fraction alone.
// The entry in downloadProgress_ is also what downloadBook() tests to refuse a second download of
// the same book.
void BookshelfScreenState::updateDownloadStatus(const QString& bookId, const QString& status,
                                                std::optional<double> progress) {
  if (isDisposed()) return;
  downloadStatus_.insert(bookId, status);
  if (progress) downloadProgress_.insert(bookId, *progress);
  emit downloadChanged(bookId);
}

// May run twice for one download: first when the book is ready, then when its images are done. The
// second call usually finds no entries and emits nothing, but it still releases the image
// downloader created in between.
void BookshelfScreenState::finalizeImageDownload(const QString& bookId) {
  if (isDisposed()) return;
  // The sum makes both removals run; with || the second would be skipped whenever the first one
  // succeeded.
  const bool was = downloadProgress_.remove(bookId) + downloadStatus_.remove(bookId) > 0;
  if (was) emit downloadChanged(bookId);
  dropImageDownloader(bookId);
}

void BookshelfScreenState::dropImageDownloader(const QString& bookId) {
  // The entry leaves the map before disposal, and a book without a downloader yields a null
  // pointer that is skipped.
  if (const std::shared_ptr<ImageDownloader> downloader = imageDownloaders_.take(bookId)) downloader->dispose();
}

std::shared_ptr<ImageDownloader> BookshelfScreenState::imageDownloaderFor(const QString& bookId,
                                                                          const QString& folder) {
  // After disposal nothing would take the downloader out of the map again, so the caller gets one
  // that it alone owns.
  if (isDisposed()) return std::make_shared<ImageDownloader>(bookId, folder);
  // The reference points into the map, so nothing may be inserted between taking it and returning
  // the copy.
  std::shared_ptr<ImageDownloader>& slot = imageDownloaders_[bookId];
  if (!slot) slot = std::make_shared<ImageDownloader>(bookId, folder);
  return slot;
}

void BookshelfScreenState::markDownloaded(const QString& bookId, bool downloaded) {
  if (isDisposed()) return;
  // The flag is set before the signal because the list model copies the book afresh when it hears
  // bookChanged.
  for (BookModel& book : shelfBooks_)
    if (book.id == bookId) book.isDownloaded = downloaded;
  emit bookChanged(bookId);
}

// The failure is sorted by phrases found in its text, so a changed wording in the services moves
// it to the general case at the end. Each kind keeps the retry label except the no-content one,
// and failDownload() attaches its retry action only where a label is left.
ScreenNotice BookshelfScreenState::downloadFailureNotice(const QString& errorText, const BookshelfBarColors& colors) {
  ScreenNotice message;
  message.kind = ScreenNotice::Kind::Error;
  message.background = barColor(colors, message.kind);
  message.actionLabel = QStringLiteral("Қайталау");
  if (errorText.contains(BookService::kNoContentMessage)) {
    message.text = QStringLiteral("Кітап жоқ");
    message.kind = ScreenNotice::Kind::Warning;
    // The colour was chosen for an error above and has to be taken again for the new kind.
    message.background = barColor(colors, message.kind);
    message.actionLabel.clear();
    message.durationMs = kBarDurationMs;
  } else if (errorText.contains(QLatin1String("Failed to download book segments"))) {
    message.text = QStringLiteral("Кітап мазмұны табылмады");
  } else if (errorText.contains(QStringLiteral("Интернет жалғанбады")) ||
             errorText.contains(QStringLiteral("Жалғаным өте баяу"))) {
    message.text = QStringLiteral("Интернет жалғанбады");
  } else {
    message.text = QStringLiteral("Кітапты түсіруде қателік байқалды");
  }
  return message;
}

// The book is taken by value because the coroutine goes on after its caller's variable may be
// gone. Repository and network steps complete even if the screen closes, while the steps that
// touch the screen are guarded by the lifetime token or the weak pointer.
QCoro::Task<void> BookshelfScreenState::downloadBook(BookModel book) {
  const Lifetime alive = lifetime();
  const QPointer<BookshelfScreenState> self(this);
  const QString id = book.id;
  if (isDisposed() || downloadProgress_.contains(id)) co_return;
  // A server id becomes a folder and an address: it is checked first.
  if (!validIdentifier(id)) {
    postBar(ScreenNotice::Kind::Error, ProtectedBookDocumentService::kInvalidIdMessage);
    co_return;
  }
  // Sets the progress entry before the first wait, so a second tap during the folder lookup is
  // turned away by the test above.
  updateDownloadStatus(id, kStarted, 0.0);
  auto asking = supportPath();
  const std::optional<QString> support = co_await asking;
  if (!alive) co_return;
  if (!support) {
    postBar(ScreenNotice::Kind::Error, kNoStorage);
    // The entries set above must go, or the book would count as downloading and could not be
    // started again.
    downloadProgress_.remove(id);
    downloadStatus_.remove(id);
    emit downloadChanged(id);
    co_return;
  }
  // This share is taken while the screen exists, so that the saved mark can still be sent after it
  // has closed.
  const std::shared_ptr<ReaderJourneyService> journey = seams_.journey;
  QString failure;
  bool failed = false;
  try {
    const QString folder = bookFolder(*support, id);
    updateDownloadStatus(id, kContent);
    // The callback may be called after the screen has gone, so it holds a weak pointer rather than
    // this.
    auto downloading = bookService_->downloadBook(id, [self, id](double p) {
      if (self) self->updateDownloadStatus(id, kContent, qBound(0.0, p, 1.0));
    });
    co_await downloading;
    if (alive) updateDownloadStatus(id, kPreparing, 1.0);
    BookLocalUpdate update;
    update.localFilePath = folder + QStringLiteral("/segments/book_segments.json");
    update.isDownloaded = true;
    // Stored without a lifetime check: the document has arrived, and the repository should know it
    // even if the screen closed. The card is marked only afterwards, so a failed write leads to
    // the failure path with the card unchanged.
    auto marking = BookRepository::instance().updateBookLocalState(id, update);
    co_await marking;
    if (alive) {
      markDownloaded(id, true);
      postSuccess(QStringLiteral("Кітап дайын"));
    }
    startFrom(self, unanswered(journey->toggleContentSave(id, QStringLiteral("book"), true)),
              QStringLiteral("book saved"));
    // Clears the progress before the images begin, so the book stops showing as downloading while
    // they are still arriving.
    if (alive) finalizeImageDownload(id);
    // The images run in a separate coroutine, so downloadBook() ends here and a bulk download can
    // move on to its next book.
    startFrom(
        self,
        [](QPointer<BookshelfScreenState> self, BookModel book, QString folder) -> QCoro::Task<void> {
          if (!self) co_return;
          int left = 0;
          try {
            auto images = self->downloadBookImages(book, folder);
            left = co_await images;
          } catch (...) {
            qDebug() << "[Bookshelf] images failed:" << describeException(std::current_exception());
            left = 0;
          }
          // Zero means that no background batch remains, so the downloader is released here.
          // Otherwise that batch still uses it and finalizes the download itself.
          if (left == 0 && self) self->finalizeImageDownload(book.id);
        }(self, book, folder),
        QStringLiteral("book images"));
  } catch (...) {
    failed = true;
    failure = describeException(std::current_exception());
  }
  if (failed && alive) failDownload(book, failure);
}

// Reads the progress and status first, then clears them, and only then reports and shows the
// notice. The report needs the old values, and the retry needs the progress entry gone, since
// downloadBook() refuses a book that still has one.
void BookshelfScreenState::failDownload(BookModel book, QString errorText) {
  const QString id = book.id;
  // The progress as text now: an optional read after the emit below trips
  // g++'s uninitialised-use warning at -O3.
  const QString progress = downloadProgress_.contains(id) ? decimalText(downloadProgress_.value(id)) : QString();
  const QString status = downloadStatus_.value(id);
  downloadProgress_.remove(id);
  downloadStatus_.remove(id);
  emit downloadChanged(id);

  Json info = Json::object();
  info["source"] = "book_download";
  info["bookId"] = toStd(id);
  info["progress"] = toStd(progress);
  info["status"] = toStd(status);
  info["baseUrl"] = toStd(ApiConfig::primaryBaseUrl());
  info["readBaseUrl"] = toStd(ApiConfig::readBaseUrl());
  info["chinaMode"] = regionOfflineMode_ ? "true" : "false";
  info["bulkDownload"] = isBulkDownloading_ ? "true" : "false";
  ErrorReportOptions options;
  options.screen = QStringLiteral("BookshelfScreen");
  options.additionalInfo = info;
  // Each failure that gets here is reported, including the no-content case that the user sees only
  // as a warning.
  run(unanswered(errorReporter_->reportError(QStringLiteral("Book download failed: ") + errorText,
                                             QStringLiteral("Network"), options)),
      QStringLiteral("download failure report"));
  dropImageDownloader(id);

  ScreenNotice message = downloadFailureNotice(errorText, seams_.barColors);
  if (!message.actionLabel.isEmpty()) {
    // The notice can outlast the screen, so the action holds a weak pointer and its own copy of
    // the book.
    message.action = [self = QPointer<BookshelfScreenState>(this), book] {
      if (self) self->run(self->downloadBook(book), QStringLiteral("book download"));
    };
  }
  post(std::move(message));
}

QStringList BookshelfScreenState::extractImagePathsFromSegments(const QString& folder) {
  QFile file(folder + QStringLiteral("/segments/book_segments.json"));
  if (!file.exists() || file.size() > kMaxDocumentBytes) return {};
  if (!file.open(QIODevice::ReadOnly)) return {};
  // Reads one byte past the limit, so a file that grew after the size check is noticed and refused
  // instead of being cut short and parsed.
  const QByteArray bytes = file.read(kMaxDocumentBytes + 1);
  if (bytes.size() > kMaxDocumentBytes) return {};
  return imagePathsFromDocument(bytes);
}

// Accepts either a bare array of segments or an object with a "segments" array. From
// {"segments":[{"type":"image","url":"a.png"},{"type":"text"}]} it returns just "a.png". Malformed
// input gives an empty list, not an exception, so the caller can turn to the book's own image
// paths.
QStringList BookshelfScreenState::imagePathsFromDocument(const QByteArray& document) {
  try {
    const Json root = parseJsonBounded(document);
    const Json* segments = nullptr;
    if (root.is_array()) {
      segments = &root;
    } else if (root.is_object()) {
      const auto it = root.find("segments");
      if (it != root.end() && it->is_array()) segments = &*it;
    }
    if (!segments) return {};
    QStringList out;
    for (const Json& segment : *segments) {
      if (!segment.is_object()) continue;
      const auto type = segment.find("type");
      if (type == segment.end() || !type->is_string() || type->get<std::string>() != "image") continue;
      auto value = segment.find("url");
      // "path" is read only when the "url" key is absent; a "url" that is not a string drops the
      // segment.
      if (value == segment.end()) value = segment.find("path");
      if (value != segment.end() && value->is_string()) out << QString::fromStdString(value->get<std::string>());
    }
    return out;
  } catch (...) {
    return {};
  }
}

// Returns how many images were left to a background batch. Zero covers a finished job, a book
// without images and a failure already stored on the job, so the caller may finalize in all three
// cases.
QCoro::Task<int> BookshelfScreenState::downloadBookImages(BookModel book, QString folder) {
  const QPointer<BookshelfScreenState> self(this);
  const QString id = book.id;
  // The worker gets its own copy of the folder and calls a static function, so it touches no
  // member of the screen from another thread.
  auto reading = runOnWorker<QStringList>(nullptr, [folder] { return extractImagePathsFromSegments(folder); });
  QStringList paths = co_await reading;
  // The book's own list replaces the document's when the document names no image or its first path
  // starts with "images/". If the book has no list, the document's paths are kept.
  if ((paths.isEmpty() || paths.first().startsWith(QLatin1String("images/"))) && !book.imagePaths.isEmpty())
    paths = book.imagePaths;
  if (paths.isEmpty()) co_return 0;
  const std::shared_ptr<ImageDownloader> downloader =
      self ? imageDownloaderFor(id, folder) : std::make_shared<ImageDownloader>(id, folder);
  // The id is derived from the book, so a repeated run updates the same job record and does not
  // add another.
  const QString jobId = kJobPrefix + id;
  const qint64 total = paths.size();
  BookRepository& repository = BookRepository::instance();
  QString failure;
  try {
    TransferJob job;
    job.id = jobId;
    job.type = kJobType;
    job.bookId = id;
    job.total = total;
    job.completed = 0;
    job.status = QString::fromLatin1(TransferJob::kRunning);
    job.updatedAt = Clock::current().nowMs();
    auto storing = repository.upsertJob(job);
    co_await storing;
    // The first batch is awaited and the rest is left to the background. Were kFirstImageBatch 5,
    // a book with 12 images would await 5 and return 7 while those are still loading.
    const QStringList first = paths.mid(0, kFirstImageBatch);
    const QStringList rest = paths.mid(kFirstImageBatch);
    if (!first.isEmpty()) {
      auto batch = downloadImageBatch(downloader, 0, first, jobId, total);
      co_await batch;
    }
    if (!rest.isEmpty()) {
      // Passing the downloader as a shared pointer keeps it alive for the batch, and first.size()
      // lets the stored progress continue from the first batch.
      startFrom(
          self,
          [](QPointer<BookshelfScreenState> self, QString id, std::shared_ptr<ImageDownloader> downloader,
             QStringList rest, QString jobId, qint64 total, qint64 handled) -> QCoro::Task<void> {
            auto batch = downloadImageBatch(downloader, handled, rest, jobId, total);
            co_await batch;
            // A closed screen leaves the job running until it is found
            // stalled.
            if (!self || self->isDisposed()) co_return;
            self->finalizeImageDownload(id);
            auto marking =
                BookRepository::instance().markJobStatus(jobId, QString::fromLatin1(TransferJob::kCompleted));
            co_await marking;
          }(self, id, downloader, rest, jobId, total, first.size()),
          QStringLiteral("book images in the background"));
    } else {
      auto marking = repository.markJobStatus(jobId, QString::fromLatin1(TransferJob::kCompleted));
      co_await marking;
    }
    co_return int(rest.size());
  } catch (...) {
    // The text is kept for later because C++ allows no co_await inside a catch block, and storing
    // the failed status has to be awaited.
    failure = describeException(std::current_exception());
  }
  try {
    auto marking = repository.markJobStatus(jobId, QString::fromLatin1(TransferJob::kFailed), failure);
    co_await marking;
  } catch (...) {
    qDebug() << "[Bookshelf] job failure not stored:" << describeException(std::current_exception());
  }
  co_return 0;
}

// Downloads the books one after another. The usual failures are handled inside downloadBook(), so
// a book that fails gets its own notice and the next one still starts.
QCoro::Task<void> BookshelfScreenState::downloadAllBooks() {
  const Lifetime alive = lifetime();
  if (isBulkDownloading_ || isDisposed()) co_return;
  // A copy of the pending books is needed because shelfBooks_ can change during the waits.
  QList<BookModel> pending;
  for (const BookModel& book : shelfBooks_)
    if (!book.isDownloaded) pending << book;
  if (pending.isEmpty()) co_return;
  // Set before the first wait. clearAllDownloadedBooks() tests the same flag, so bulk downloading
  // and bulk deletion exclude each other.
  isBulkDownloading_ = true;
  emit flagsChanged();
  postBar(ScreenNotice::Kind::Success, QStringLiteral("Барлығы %1 кітап жүктелуде...").arg(pending.size()));
  std::exception_ptr error;
  try {
    for (const BookModel& book : pending) {
      if (!alive) break;
      auto one = downloadBook(book);
      co_await one;
    }
  } catch (...) {
    // Held back so that the flag is cleared and announced before the error goes on to the caller.
    error = std::current_exception();
  }
  if (alive) {
    isBulkDownloading_ = false;
    emit flagsChanged();
  }
  if (error) std::rethrow_exception(error);
}

void BookshelfScreenState::triggerAutoBulkDownloadIfNeeded() {
  // An empty shelf does not use up the single trigger, so a later call, once the books have
  // loaded, can still start the download.
  if (autoBulkTriggered_ || !params_.autoDownloadAll || shelfBooks_.isEmpty() || isDisposed()) return;
  autoBulkTriggered_ = true;
  run(
      [](QPointer<BookshelfScreenState> self) -> QCoro::Task<void> {
        co_await yieldToEventLoop();
        // The screen may have closed during the yield, and the shelf is looked at only now, so the
        // choice rests on its current books.
        if (!self || self->isDisposed()) co_return;
        const bool somePending = std::any_of(self->shelfBooks_.begin(), self->shelfBooks_.end(),
                                             [](const BookModel& b) { return !b.isDownloaded; });
        if (!somePending) {
          self->postInfo(QStringLiteral("Барлық кітап әлдеқашан жүктелген"));
          co_return;
        }
        auto all = self->downloadAllBooks();
        co_await all;
      }(QPointer<BookshelfScreenState>(this)),
      QStringLiteral("bookshelf offline bundle"));
}

QCoro::Task<void> BookshelfScreenState::openDownloadedBook(BookModel book) {
  const Lifetime alive = lifetime();
  // Must come before the emit below, which moves the book away.
  seams_.recommendations->trackBookOpen(book, QStringLiteral("bookshelf_open"));
  if (alive) emit bookOpenRequested(std::make_shared<BookModel>(std::move(book)));
  // Checked again because a receiver of the first signal may have closed the screen.
  if (alive) emit booksChanged();
  co_return;
}

QCoro::Task<void> BookshelfScreenState::confirmDeleteBook(BookModel book) {
  const QPointer<BookshelfScreenState> self(this);
  // Without a way to ask, nothing is deleted.
  if (!seams_.confirm) co_return;
  auto asking = seams_.confirm(
      QStringLiteral("Кітапты өшіру"),
      QStringLiteral("«%1» кітабын өшіргіңіз келе ме? Барлық жүктелген файлдар өшіріледі.").arg(book.title));
  const bool yes = co_await asking;
  // The screen can close while the question is open, so a yes counts only if it still exists.
  if (!yes || !self) co_return;
  auto deleting = deleteDownloadedBook(book);
  co_await deleting;
}

QCoro::Task<void> BookshelfScreenState::deleteDownloadedBook(BookModel book, bool showSnackBar) {
  const Lifetime alive = lifetime();
  const QPointer<BookshelfScreenState> self(this);
  const QString id = book.id;
  // A server id is never joined to a path before it passes the rule.
  if (!validIdentifier(id)) {
    postBar(ScreenNotice::Kind::Error, ProtectedBookDocumentService::kInvalidIdMessage);
    co_return;
  }
  const std::shared_ptr<ReaderJourneyService> journey = seams_.journey;
  auto asking = supportPath();
  const std::optional<QString> support = co_await asking;
  // A missing support folder ends the deletion without a notice, unlike in downloadBook().
  if (!support) co_return;
  QString failure;
  try {
    const QString folder = bookFolder(*support, id);
    // With no folder there is nothing to remove; the book's flag and its stored state are left as
    // they are.
    if (!QFileInfo(folder).isDir()) co_return;
    auto removing = runOnWorker<bool>(nullptr, [folder] { return QDir(folder).removeRecursively(); });
    const bool removed = co_await removing;
    // A partial removal is turned into an exception, so the book stays marked as downloaded and
    // the error bar names the folder.
    if (!removed) throw AppError(QStringLiteral("«%1» толық өшірілмеді").arg(QDir::toNativeSeparators(folder)));
    if (alive) markDownloaded(id, false);
    BookLocalUpdate update;
    update.localFilePath = QString();
    update.isDownloaded = false;
    auto marking = BookRepository::instance().updateBookLocalState(id, update);
    co_await marking;
    startFrom(self, unanswered(journey->toggleContentSave(id, QStringLiteral("book"), false)),
              QStringLiteral("book unsaved"));
    // showSnackBar silences the success bar alone. Errors are still shown during a bulk deletion.
    if (showSnackBar && alive)
      postBar(ScreenNotice::Kind::Success, QStringLiteral("«%1» кітабы өшірілді").arg(book.title));
    co_return;
  } catch (...) {
    failure = describeException(std::current_exception());
  }
  qDebug() << "[Bookshelf] deletion failed:" << failure;
  if (alive) postBar(ScreenNotice::Kind::Error, QStringLiteral("Кітапты өшіруде қателік: ") + failure);
}

QCoro::Task<void> BookshelfScreenState::confirmClearAllDownloaded() {
  const QPointer<BookshelfScreenState> self(this);
  int downloaded = 0;
  for (const BookModel& book : shelfBooks_)
    if (book.isDownloaded) ++downloaded;
  if (downloaded == 0 || !seams_.confirm) co_return;
  auto asking = seams_.confirm(QStringLiteral("Барлық кітапты өшіру"),
                               QStringLiteral("%1 кітапты толық өшіргіңіз келе ме?").arg(downloaded));
  const bool yes = co_await asking;
  if (!yes || !self) co_return;
  auto clearing = clearAllDownloadedBooks();
  co_await clearing;
}

QCoro::Task<void> BookshelfScreenState::clearAllDownloadedBooks() {
  const Lifetime alive = lifetime();
  if (isBulkDownloading_ || isDisposed()) co_return;
  QList<BookModel> downloaded;
  // Copied first, because each deletion clears the flag this loop selects by.
  for (const BookModel& book : shelfBooks_)
    if (book.isDownloaded) downloaded << book;
  if (downloaded.isEmpty()) co_return;
  isBulkDownloading_ = true;
  emit flagsChanged();
  std::exception_ptr error;
  try {
    for (const BookModel& book : downloaded) {
      auto one = deleteDownloadedBook(book, false);
      co_await one;
    }
  } catch (...) {
    error = std::current_exception();
  }
  if (alive) {
    if (!error) postBar(ScreenNotice::Kind::Success, QStringLiteral("Барлық кітаптар өшірілді"));
    isBulkDownloading_ = false;
    emit flagsChanged();
  }
  if (error) std::rethrow_exception(error);
}

QCoro::Task<void> BookshelfScreenState::retryJob(TransferJob job) {
  BookRepository& repository = BookRepository::instance();
  const QString bookId = job.bookId.value_or(QString());
  const auto listed =
      std::find_if(shelfBooks_.begin(), shelfBooks_.end(), [&bookId](const BookModel& b) { return b.id == bookId; });
  if (bookId.isEmpty() || listed == shelfBooks_.end()) {
    auto marking = repository.markJobStatus(job.id, QString::fromLatin1(TransferJob::kRunning));
    co_await marking;
    co_return;
  }
  // A copy, because the iterator could become invalid if the shelf changes during the waits below.
  const BookModel book = *listed;
  bool failed = false;
  try {
    auto asking = supportPath();
    const std::optional<QString> support = co_await asking;
    if (!support) {
      // Recorded in a variable and stored after the try block, so that this case and a thrown
      // error share one write.
      failed = true;
    } else {
      const QString folder = bookFolder(*support, bookId);
      auto images = downloadBookImages(book, folder);
      // downloadBookImages() stores failures of the transfer itself. What reaches the handler
      // below comes from the steps before that, such as a refused id.
      co_await images;
    }
  } catch (...) {
    qDebug() << "[Bookshelf] job retry failed:" << describeException(std::current_exception());
    failed = true;
  }
  if (failed) {
    auto marking = repository.markJobStatus(job.id, QString::fromLatin1(TransferJob::kFailed));
    co_await marking;
  }
}

}  // namespace maralen
