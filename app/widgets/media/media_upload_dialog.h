#pragma once

#include "models/media_insert.h"
#include "services/media_upload_service.h"

#include <QDialog>
#include <QList>
#include <QPointer>
#include <QString>

#include <QCoroTask>

#include <functional>
#include <memory>
#include <optional>

class QComboBox;
class QLineEdit;
class QProgressBar;
class QPushButton;

namespace maralen {

class ToteText;

// Gives the access token for an upload, or none.
using UploadTokenProvider = std::function<QCoro::Task<std::optional<QString>>()>;

struct MediaUploadDialogOptions {
  MediaInsertType initialType = MediaInsertType::video;
  QList<MediaInsertType> allowedTypes{MediaInsertType::video};
  bool enableVideoPublishingWorkflow = false;
  bool enableLibraryMetadata = false;
  // "video" or "audio": what the library upload sends.
  QString uploadMediaType = QStringLiteral("video");
};

// The media library's upload dialog: a media file and an optional cover,
// a title, a topic and a category; the upload with its progress. It closes
// with what the server stored, or with nothing when cancelled (Escape, the
// cancel button, a click beside it); cancelling an upload under way stops
// it.
class MediaUploadDialog final : public QDialog {
  Q_OBJECT
 public:
  MediaUploadDialog(UploadTokenProvider tokenProvider, MediaUploadDialogOptions options, QWidget* parent);
  ~MediaUploadDialog() override;

  // The files, as the pickers set them.
  void setMediaPath(const QString& path);
  void setCoverPath(const QString& path);
  QLineEdit* titleField() const { return title_; }
  QLineEdit* topicField() const { return topic_; }
  QComboBox* categoryBox() const { return category_; }
  QProgressBar* progressBar() const { return progress_; }
  ToteText* statusText() const { return status_; }
  QPushButton* uploadButton() const { return upload_; }
  QPushButton* cancelButton() const { return cancel_; }
  bool isUploading() const { return uploading_; }
  const std::optional<MediaInsertResult>& insertResult() const { return result_; }
  // Completes once the category list has been asked for.
  QCoro::Task<void> categoriesLoaded();

 signals:
  void categoriesReady();

 private:
  QCoro::Task<void> loadCategories();
  QCoro::Task<void> startUpload();
  void updateButtons();
  void showStatus(const QString& text, bool error);

  UploadTokenProvider tokenProvider_;
  MediaUploadDialogOptions options_;
  std::shared_ptr<MediaUploadService> service_ = std::make_shared<MediaUploadService>();
  QString mediaPath_;
  QString coverPath_;
  ToteText* mediaName_ = nullptr;
  ToteText* coverName_ = nullptr;
  QLineEdit* title_ = nullptr;
  QLineEdit* topic_ = nullptr;
  QComboBox* category_ = nullptr;
  QProgressBar* progress_ = nullptr;
  ToteText* status_ = nullptr;
  QPushButton* upload_ = nullptr;
  QPushButton* cancel_ = nullptr;
  bool uploading_ = false;
  bool categoriesAsked_ = false;
  std::optional<MediaInsertResult> result_;
};

// Opens the upload dialog over `context` and gives its result, or none
// when it was dismissed or cancelled.
QCoro::Task<std::optional<MediaInsertResult>> showMediaUploadDialog(QWidget* context, UploadTokenProvider tokenProvider,
                                                                    MediaUploadDialogOptions options = {});

}  // namespace maralen
