#pragma once

#include <QString>

#include <QCoroTask>

#include <memory>
#include <optional>

namespace maralen {

// Where a file the user shares goes. The desktop has no share sheet: the
// file is saved into Downloads (the same folders screenshots go to) and its
// folder is opened. The process's sink lives in the application context;
// tests may install one of their own.
class ShareSink {
 public:
  virtual ~ShareSink() = default;

  // Hands over the finished file at `path` under the name `fileName`;
  // returns once it was taken. Fails with an AppError whose text says why.
  virtual QCoro::Task<void> shareFile(QString path, QString fileName) = 0;

  static ShareSink& current();
  // Replaces the process's sink (null goes back to the desktop's).
  static void install(std::shared_ptr<ShareSink> sink);
};

// Saves through GalleryExportService and opens the folder with the URL
// launcher.
class DownloadsShareSink final : public ShareSink {
 public:
  QCoro::Task<void> shareFile(QString path, QString fileName) override;
  // The path the last share saved to.
  const std::optional<QString>& lastSavedPath() const { return lastSavedPath_; }

 private:
  std::optional<QString> lastSavedPath_;
};

}  // namespace maralen
