#include "screens/bookshelf/book_downloading_animation_screen.h"

#include "controllers/settings_controller.h"
#include "platform/app_paths.h"
#include "services/book_repository.h"
#include "services/book_service.h"
#include "services/download_manager.h"
#include "utils/app_error.h"
#include "utils/async.h"
#include "utils/clock.h"
#include "widgets/app_navigator.h"
#include "widgets/routes.h"
#include "widgets/shelf/book_download_waiting_view.h"

#include <QVBoxLayout>

namespace maralen {
namespace {

const QString kDownloading = QStringLiteral("Кітап түсірілуде...");
const QString kFailed = QStringLiteral("Қате пайда болды");

QString withoutExceptionPrefix(QString text) {
  if (text.startsWith(QLatin1String("Exception: "))) text.remove(0, 11);
  return text;
}

}  // namespace

BookDownloadingAnimationScreen::BookDownloadingAnimationScreen(std::shared_ptr<BookModel> book,
                                                               SettingsController* settings, QWidget* parent)
    : QWidget(parent),
      settings_(settings),
      book_(std::move(book)),
      bookService_(std::make_unique<BookService>()),
      supportPath_([] { return getSupportPathOrNull(); }),
      statusText_(kDownloading),
      view_(new BookDownloadWaitingView(settings, this)) {
  setObjectName(QStringLiteral("BookDownloadingAnimationScreen"));
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->addWidget(view_);
  redraw();
}

BookDownloadingAnimationScreen::~BookDownloadingAnimationScreen() {
  bookService_->dispose();
}

void BookDownloadingAnimationScreen::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  if (started_) return;
  started_ = true;
  spawn(startDownload(), QStringLiteral("book download page"));
}

QCoro::Task<void> BookDownloadingAnimationScreen::startDownload() {
  QPointer<BookDownloadingAnimationScreen> self(this);
  if (running_) co_return;
  started_ = true;
  running_ = true;
  progress_ = 0;
  downloadedBytes_ = 0;
  totalBytes_ = 0;
  bytesPerSecond_ = 0;
  lastSampleAt_.reset();
  lastSampleBytes_ = 0;
  statusText_ = kDownloading;
  errorText_.reset();
  redraw();
  const std::shared_ptr<BookModel> book = book_;
  const QString id = book->id;
  QString failure;
  bool failed = false;
  try {
    // A server id is never joined to a path or an address unchecked.
    requireValidIdentifier(id);
    auto downloading = bookService_->downloadBookWithProgress(id, [self](const DownloadProgress& record) {
      if (self) self->handleProgress(record);
    });
    const DownloadResult result = co_await downloading;
    // Closed pages are hidden at once but deleted later: both count as gone.
    if (!self || self->isHidden()) co_return;
    if (!result.success) {
      running_ = false;
      statusText_ = kFailed;
      errorText_ = result.error && !result.error->isEmpty() ? withoutExceptionPrefix(*result.error)
                                                            : QStringLiteral("Кітапты түсіру сәтсіз аяқталды");
      redraw();
      co_return;
    }
    auto asking = supportPath_();
    const std::optional<QString> support = co_await asking;
    if (!self || self->isHidden()) co_return;
    if (!support) {
      running_ = false;
      statusText_ = kFailed;
      errorText_ = QStringLiteral("Құрылғы storage рұқсаты шектеулі");
      redraw();
      co_return;
    }
    BookLocalUpdate update;
    update.localFilePath = *support + QStringLiteral("/books/") + id + QStringLiteral("/segments/book_segments.json");
    update.isDownloaded = true;
    auto marking = BookRepository::instance().updateBookLocalState(id, update);
    co_await marking;
    book->isDownloaded = true;
    if (!self || self->isHidden() || navigated_) co_return;
    navigated_ = true;
    running_ = false;
    auto reading = Routes::current().openReader(self.data(), book);
    co_await reading;
    // The reader took this page's place: closing it closes this page.
    if (self) AppNavigator::pop(self);
    co_return;
  } catch (...) {
    failed = true;
    failure = describeException(std::current_exception());
  }
  if (failed && self && !self->isHidden()) fail(QStringLiteral("Кітапты түсіру кезінде қате: ") + failure);
}

void BookDownloadingAnimationScreen::fail(const QString& text) {
  running_ = false;
  statusText_ = kFailed;
  errorText_ = text;
  redraw();
}

void BookDownloadingAnimationScreen::handleProgress(const DownloadProgress& record) {
  const qint64 bytes = record.bytesDownloaded.value_or(downloadedBytes_);
  const qint64 total = record.totalBytes.value_or(totalBytes_);
  if (bytes >= 0) updateSpeed(bytes);
  progress_ = qBound(0.0, record.progress, 1.0);
  downloadedBytes_ = bytes;
  if (total >= 1) totalBytes_ = total;
  if (record.hasError)
    statusText_ = record.errorMessage.value_or(kFailed);
  else if (record.isComplete)
    statusText_ = QStringLiteral("Кітап дайындалуда...");
  else
    statusText_ = kDownloading;
  redraw();
}

void BookDownloadingAnimationScreen::updateSpeed(qint64 bytes) {
  const QDateTime now = Clock::current().nowUtc();
  if (lastSampleAt_) {
    const qint64 elapsed = lastSampleAt_->msecsTo(now);
    const qint64 delta = bytes - lastSampleBytes_;
    if (elapsed > 0 && delta >= 0) bytesPerSecond_ = double(delta) * 1000.0 / double(elapsed);
  }
  lastSampleAt_ = now;
  lastSampleBytes_ = bytes;
}

QString BookDownloadingAnimationScreen::formatBytes(qint64 bytes) {
  if (bytes <= 0) return QStringLiteral("0 B");
  static const char* units[] = {"B", "KB", "MB", "GB"};
  double value = double(bytes);
  int unit = 0;
  while (value >= 1024 && unit < 3) {
    value /= 1024;
    ++unit;
  }
  const int decimals = value >= 100 ? 0 : value >= 10 ? 1 : 2;
  return QString::number(value, 'f', decimals) + QLatin1Char(' ') + QString::fromLatin1(units[unit]);
}

QString BookDownloadingAnimationScreen::speedText() const {
  if (bytesPerSecond_ > 0) return formatBytes(qint64(bytesPerSecond_)) + QStringLiteral("/с");
  return QStringLiteral("Есептелуде...");
}

std::optional<QString> BookDownloadingAnimationScreen::sizeText() const {
  if (totalBytes_ < 1) return std::nullopt;
  return formatBytes(downloadedBytes_) + QStringLiteral(" / ") + formatBytes(totalBytes_);
}

bool BookDownloadingAnimationScreen::indeterminate() const {
  return totalBytes_ <= 0 && progress_ == 0 && !errorText_;
}

void BookDownloadingAnimationScreen::redraw() {
  BookDownloadWaitingView::Values values;
  values.title = book_->title;
  values.status = statusText_;
  values.progress = progress_;
  values.indeterminate = indeterminate();
  values.speedText = speedText();
  values.sizeText = sizeText();
  values.errorText = errorText_;
  const QPointer<BookDownloadingAnimationScreen> self(this);
  values.onBack = [self] {
    if (self) AppNavigator::pop(self);
  };
  values.onRetry = [self] {
    if (self) spawn(self->startDownload(), QStringLiteral("book download retry"));
  };
  view_->setValues(std::move(values));
}

}  // namespace maralen
