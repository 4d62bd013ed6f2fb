/*
 * Drives the download page of one book. start() resets the figures and launches the download()
 * coroutine, which passes progress records to handleProgress() and ends in fail() or in the
 * readerWanted signal. running_ blocks a second start until one of those two ends clears it. The
 * lifetime token taken at the start of download() is tested before this object is touched again
 * after a wait.
 */
#include "controllers/bookshelf/book_download_state.h"

#include "controllers/failure_in_script.h"
#include "platform/app_paths.h"
#include "services/book_repository.h"
#include "services/book_service.h"
#include "services/download_manager.h"
#include "utils/app_error.h"
#include "utils/async.h"
#include "utils/clock.h"

namespace maralen {
namespace {

const QString kDownloading = QStringLiteral("Кітап түсірілуде...");
const QString kFailed = QStringLiteral("Қате пайда болды");

}  // namespace

BookDownloadState::BookDownloadState(std::shared_ptr<BookModel> book, QObject* parent)
    : ScreenState(parent),
      book_(std::move(book)),
      bookService_(std::make_unique<BookService>()),
      supportPath_([] { return getSupportPathOrNull(); }),
      statusText_(kDownloading) {}

// dispose() is called here because a virtual call made from the base destructor would no longer
// reach this class's onDispose().
BookDownloadState::~BookDownloadState() {
  dispose();
}

void BookDownloadState::onDispose() {
  bookService_->dispose();
}

void BookDownloadState::start() {
  if (running_ || isDisposed()) return;
  running_ = true;
  progress_ = 0;
  downloadedBytes_ = 0;
  totalBytes_ = 0;
  bytesPerSecond_ = 0;
  lastSampleAt_.reset();
  lastSampleBytes_ = 0;
  statusText_ = kDownloading;
  errorText_.reset();
  emit progressChanged();
  run(download(), QStringLiteral("book download page"));
}

QCoro::Task<void> BookDownloadState::download() {
  const Lifetime alive = lifetime();
  // The local share keeps the book alive for the coroutine, so it can still be marked after the
  // page is gone.
  const std::shared_ptr<BookModel> book = book_;
  const QString id = book->id;
  QString failure;
  bool failed = false;
  try {
    // A server id is never joined to a path or an address unchecked.
    requireValidIdentifier(id);
    auto downloading = bookService_->downloadBookWithProgress(id, [this, alive](const DownloadProgress& record) {
      if (alive) handleProgress(record);
    });
    const DownloadResult result = co_await downloading;
    if (!alive) co_return;
    if (!result.success) {
      // The service's own message, read in the chosen script alone: a
      // request that reached no server says so in Kazakh.
      fail(result.error && !result.error->isEmpty() ? failureInCyrillic(*result.error)
                                                    : QStringLiteral("Кітапты түсіру сәтсіз аяқталды"));
      co_return;
    }
    auto asking = supportPath_();
    const std::optional<QString> support = co_await asking;
    if (!alive) co_return;
    if (!support) {
      fail(QStringLiteral("Құрылғы storage рұқсаты шектеулі"));
      co_return;
    }
    BookLocalUpdate update;
    update.localFilePath = *support + QStringLiteral("/books/") + id + QStringLiteral("/segments/book_segments.json");
    update.isDownloaded = true;
    auto marking = BookRepository::instance().updateBookLocalState(id, update);
    co_await marking;
    // The shared book is marked before the lifetime check: the repository already holds the
    // change, so the opener's list must agree even if the page closed during the update.
    book->isDownloaded = true;
    if (!alive || navigated_) co_return;
    navigated_ = true;
    running_ = false;
    emit readerWanted(book);
    co_return;
  } catch (...) {
    failed = true;
    failure = describeException(std::current_exception());
  }
  if (failed && alive) fail(QStringLiteral("Кітапты түсіру кезінде қате: ") + failureInCyrillic(failure));
}

void BookDownloadState::fail(const QString& text) {
  running_ = false;
  statusText_ = kFailed;
  errorText_ = text;
  emit progressChanged();
}

void BookDownloadState::handleProgress(const DownloadProgress& record) {
  // A record without a count keeps the last known one, so the size line does not fall back to
  // zero.
  const qint64 bytes = record.bytesDownloaded.value_or(downloadedBytes_);
  const qint64 total = record.totalBytes.value_or(totalBytes_);
  if (bytes >= 0) updateSpeed(bytes);
  progress_ = qBound(0.0, record.progress, 1.0);
  downloadedBytes_ = bytes;
  // A total below 1 means unknown here and does not overwrite a total learnt earlier.
  if (total >= 1) totalBytes_ = total;
  if (record.hasError)
    statusText_ = record.errorMessage.value_or(kFailed);
  else if (record.isComplete)
    statusText_ = QStringLiteral("Кітап дайындалуда...");
  else
    statusText_ = kDownloading;
  emit progressChanged();
}

// The speed covers just the span between two samples: 512000 more bytes after 250 ms give 2048000
// bytes per second. The first sample only sets the base. A clock that stood still or went back, or
// a falling byte count, leaves the old speed but still moves the base.
void BookDownloadState::updateSpeed(qint64 bytes) {
  const QDateTime now = Clock::current().nowUtc();
  if (lastSampleAt_) {
    const qint64 elapsed = lastSampleAt_->msecsTo(now);
    const qint64 delta = bytes - lastSampleBytes_;
    if (elapsed > 0 && delta >= 0) bytesPerSecond_ = double(delta) * 1000.0 / double(elapsed);
  }
  lastSampleAt_ = now;
  lastSampleBytes_ = bytes;
}

QString BookDownloadState::formatBytes(qint64 bytes) {
  if (bytes <= 0) return QStringLiteral("0 B");
  static const char* units[] = {"B", "KB", "MB", "GB"};
  double value = double(bytes);
  int unit = 0;
  while (value >= 1024 && unit < 3) {
    value /= 1024;
    ++unit;
  }
  // Large values get fewer decimals: 1536 bytes read "1.50 KB", 15360 read "15.0 KB" and 153600
  // read "150 KB". Division stops at GB, so larger sizes stay in that unit.
  const int decimals = value >= 100 ? 0 : value >= 10 ? 1 : 2;
  return QString::number(value, 'f', decimals) + QLatin1Char(' ') + QString::fromLatin1(units[unit]);
}

QString BookDownloadState::speedText() const {
  if (bytesPerSecond_ > 0) return formatBytes(qint64(bytesPerSecond_)) + QStringLiteral("/с");
  return QStringLiteral("Есептелуде...");
}

std::optional<QString> BookDownloadState::sizeText() const {
  if (totalBytes_ < 1) return std::nullopt;
  return formatBytes(downloadedBytes_) + QStringLiteral(" / ") + formatBytes(totalBytes_);
}

bool BookDownloadState::indeterminate() const {
  // Either a known total or some progress makes the bar measurable, and a failure text ends the
  // waiting look.
  return totalBytes_ <= 0 && progress_ == 0 && !errorText_;
}

}  // namespace maralen
