#pragma once

#include "models/book_model.h"
#include "models/download_progress.h"

#include <QDateTime>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <QCoroTask>

#include <functional>
#include <memory>
#include <optional>

namespace maralen {

class BookDownloadWaitingView;
class BookService;
class SettingsController;

// The full-screen page that downloads one book's document and then opens
// the reader over itself; closing the reader closes this page too, so the
// opener gets control back only when the reader, or this page after a
// failure, is closed. A page closed early opens no reader and leaves the
// repository alone; its download still finishes in the download manager.
class BookDownloadingAnimationScreen final : public QWidget {
  Q_OBJECT
 public:
  // The application-support folder, or none.
  using SupportPath = std::function<QCoro::Task<std::optional<QString>>()>;

  // `book` is shared with the opener, so its list sees the book marked
  // downloaded; the reader gets the same record through the routes.
  explicit BookDownloadingAnimationScreen(std::shared_ptr<BookModel> book, SettingsController* settings = nullptr,
                                          QWidget* parent = nullptr);
  ~BookDownloadingAnimationScreen() override;

  void setSupportPath(SupportPath source) { supportPath_ = std::move(source); }

  // Starts on first show; retry starts again from nothing.
  QCoro::Task<void> startDownload();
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
  bool navigated() const { return navigated_; }
  bool isRunning() const { return running_; }
  BookDownloadWaitingView* waitingView() const { return view_; }

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void updateSpeed(qint64 bytes);
  void redraw();
  void fail(const QString& text);

  QPointer<SettingsController> settings_;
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
  bool started_ = false;
  bool running_ = false;
  BookDownloadWaitingView* view_;
};

}  // namespace maralen
