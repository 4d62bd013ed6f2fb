#pragma once

#include "controllers/screen_state.h"
#include "models/book_model.h"
#include "models/download_progress.h"

#include <QDateTime>
#include <QString>

#include <QCoroTask>

#include <functional>
#include <memory>
#include <optional>

namespace maralen {

class BookService;

// The state of the page that downloads one book's document before its
// reader opens: the progress, the speed and size, the status line and the
// failure text. It marks the book downloaded and then asks for the reader;
// it opens nothing itself. Disposed early (the page closed), it stops at its
// next step: no reader and no change to the repository; the document still
// finishes in the download manager.
class BookDownloadState final : public ScreenState {
  Q_OBJECT
 public:
  // The application-support folder, or none.
  using SupportPath = std::function<QCoro::Task<std::optional<QString>>()>;

  // `book` is shared with the opener, so its list sees the book marked
  // downloaded.
  explicit BookDownloadState(std::shared_ptr<BookModel> book, QObject* parent = nullptr);
  ~BookDownloadState() override;

  void setSupportPath(SupportPath source) { supportPath_ = std::move(source); }

  // Starts the download from nothing; nothing while one runs.
  void start();
  void handleProgress(const DownloadProgress& record);

  static QString formatBytes(qint64 bytes);
  QString speedText() const;
  std::optional<QString> sizeText() const;
  bool indeterminate() const;

  const BookModel& book() const { return *book_; }
  double progress() const { return progress_; }
  qint64 downloadedBytes() const { return downloadedBytes_; }
  qint64 totalBytes() const { return totalBytes_; }
  double bytesPerSecond() const { return bytesPerSecond_; }
  const QString& statusText() const { return statusText_; }
  const std::optional<QString>& errorText() const { return errorText_; }
  // The reader was asked for.
  bool navigated() const { return navigated_; }
  bool isRunning() const { return running_; }

 signals:
  // The progress, the byte counts, the status line or the failure text.
  void progressChanged();
  // The book is downloaded and marked: its reader should take the page's
  // place. Once per state.
  void readerWanted(std::shared_ptr<maralen::BookModel> book);

 protected:
  void onDispose() override;

 private:
  QCoro::Task<void> download();
  void updateSpeed(qint64 bytes);
  void fail(const QString& text);

  std::shared_ptr<BookModel> book_;
  std::unique_ptr<BookService> bookService_;
  SupportPath supportPath_;
  double progress_ = 0;
  qint64 downloadedBytes_ = 0;
  qint64 totalBytes_ = 0;
  double bytesPerSecond_ = 0;
  std::optional<QDateTime> lastSampleAt_;
  qint64 lastSampleBytes_ = 0;
  QString statusText_;
  std::optional<QString> errorText_;
  bool navigated_ = false;
  bool running_ = false;
};

}  // namespace maralen
