/*
 * Builds a modal form that picks a media file with an optional cover, sends both through a shared
 * upload service and hands the outcome back to an awaiting caller. The path runs from the opening
 * coroutine to the form, then on a click to the upload coroutine, which stores its result before
 * accepting the dialog. The uploading flag and the picked media path decide which controls are
 * enabled. The user can close the form while a coroutine waits, so the coroutines hold a guarded
 * pointer and test it before touching the form again. The category list loads on its own, and a
 * failure there does not block uploading.
 */
#include "widgets/media/media_upload_dialog.h"

#include "services/auth_required_exception.h"
#include "theme/app_theme.h"
#include "theme/course_colors.h"
#include "theme/style_sheets.h"
#include "utils/async.h"
#include "utils/plain_exception.h"
#include "widgets/dialog_backdrop.h"
#include "widgets/tote_text.h"
#include "widgets/tote_text_transformer.h"

#include <QComboBox>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>
#include <QtConcurrent>

#include <QCoroFuture>

#include <cmath>

namespace maralen {
namespace {

// A cover is a picture: anything larger is refused rather than read.
constexpr qint64 kMaxCoverBytes = 10 * 1024 * 1024;

// The style comes in by value, so the theme's shared text style keeps its own color.
TextStyle inked(TextStyle style, const QColor& color) {
  style.color = color.rgba();
  return style;
}

bool isAudio(const MediaUploadDialogOptions& options) {
  return MediaUploadService::normalizeMediaType(options.uploadMediaType) == QLatin1String("audio");
}

// Blank input becomes an absent value, not an empty string: "  " gives nullopt, while " abc "
// gives "abc".
std::optional<QString> filled(const QLineEdit* field) {
  const QString text = field->text().trimmed();
  if (text.isEmpty()) return std::nullopt;
  return text;
}

}  // namespace

// Builds the column from top to bottom, so the order of the addWidget and addLayout calls is the
// order on screen. The `audio` choice is made once here and sets the heading, the pick button's
// text and the file filter.
MediaUploadDialog::MediaUploadDialog(UploadTokenProvider tokenProvider, MediaUploadDialogOptions options,
                                     QWidget* parent)
    : QDialog(parent), tokenProvider_(std::move(tokenProvider)), options_(std::move(options)) {
  setObjectName(QStringLiteral("MediaUploadDialog"));
  const bool audio = isAudio(options_);
  const QString heading = audio ? QStringLiteral("Аудио жүктеу") : QStringLiteral("Видео жүктеу");
  setWindowTitle(ToteTextTransformer::transform(heading));
  setMinimumWidth(460);
  if (parent) setLayoutDirection(parent->layoutDirection());
  DialogBackdrop::dress(this);
  const AppTheme& theme = AppTheme::current();
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(24, 20, 24, 20);
  column->setSpacing(12);
  auto* title = new ToteText(heading, this);
  title->setObjectName(QStringLiteral("MediaUploadDialogTitle"));
  title->setTextStyle(inked(theme.textTheme.titleLarge, theme.inks.ink));
  column->addWidget(title);

  // Makes one row of a pick button and a label for the chosen file name. The label goes out
  // through `name`, so the same helper can fill both mediaName_ and coverName_. The by-reference
  // captures are fine because the helper is only called inside the constructor.
  const auto pickRow = [&](const QString& buttonText, ToteText** name, const QString& objectName) {
    auto* row = new QHBoxLayout;
    auto* button = new QPushButton(ToteTextTransformer::transform(buttonText), this);
    button->setObjectName(objectName);
    row->addWidget(button);
    *name = new ToteText(QStringLiteral("Таңдалмады"), this);
    (*name)->setTextStyle(inked(theme.textTheme.bodyMedium, theme.inks.secondary));
    row->addWidget(*name, 1);
    column->addLayout(row);
    return button;
  };
  QPushButton* pickMedia =
      pickRow(audio ? QStringLiteral("Аудио файлын таңдау") : QStringLiteral("Видео файлын таңдау"), &mediaName_,
              QStringLiteral("MediaUploadPickMedia"));
  QPushButton* pickCover =
      pickRow(QStringLiteral("Мұқаба таңдау (міндетті емес)"), &coverName_, QStringLiteral("MediaUploadPickCover"));
  // `audio` is captured by value because this handler runs long after the constructor's locals are
  // gone. A cancelled file picker returns an empty path, which leaves the earlier choice in place.
  connect(pickMedia, &QPushButton::clicked, this, [this, audio] {
    const QString filter = audio ? QStringLiteral("Audio (*.mp3 *.m4a *.aac *.wav *.ogg *.opus *.flac)")
                                 : QStringLiteral("Video (*.mp4 *.mov *.m4v *.webm *.mkv *.avi)");
    const QString path = QFileDialog::getOpenFileName(this, windowTitle(), QString(), filter);
    if (!path.isEmpty()) setMediaPath(path);
  });
  connect(pickCover, &QPushButton::clicked, this, [this] {
    const QString path = QFileDialog::getOpenFileName(this, windowTitle(), QString(),
                                                      QStringLiteral("Images (*.jpg *.jpeg *.png *.webp)"));
    if (!path.isEmpty()) setCoverPath(path);
  });

  const auto field = [&](const QString& label, const QString& objectName) {
    auto* caption = new ToteText(label, this);
    caption->setTextStyle(inked(theme.textTheme.labelLarge, theme.inks.secondary));
    column->addWidget(caption);
    auto* edit = new QLineEdit(this);
    edit->setObjectName(objectName);
    edit->setMinimumHeight(36);
    column->addWidget(edit);
    return edit;
  };
  title_ = field(QStringLiteral("Атауы"), QStringLiteral("MediaUploadTitle"));
  topic_ = field(QStringLiteral("Тақырыбы"), QStringLiteral("MediaUploadTopic"));
  auto* categoryCaption = new ToteText(QStringLiteral("Санаты"), this);
  categoryCaption->setTextStyle(inked(theme.textTheme.labelLarge, theme.inks.secondary));
  column->addWidget(categoryCaption);
  category_ = new QComboBox(this);
  category_->setObjectName(QStringLiteral("MediaUploadCategory"));
  // The invalid QVariant marks "no category": startUpload() turns it into an empty string list,
  // whose size is not 2, and so sends no category id.
  category_->addItem(ToteTextTransformer::transform(QStringLiteral("Санатсыз")), QVariant());
  column->addWidget(category_);

  progress_ = new QProgressBar(this);
  progress_->setObjectName(QStringLiteral("MediaUploadProgress"));
  progress_->setRange(0, 100);
  progress_->setValue(0);
  progress_->setTextVisible(false);
  progress_->hide();
  column->addWidget(progress_);
  status_ = new ToteText(QString(), this);
  status_->setObjectName(QStringLiteral("MediaUploadStatus"));
  status_->hide();
  column->addWidget(status_);

  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  cancel_ = new QPushButton(ToteTextTransformer::transform(QStringLiteral("Болдырмау")), this);
  cancel_->setObjectName(QStringLiteral("MediaUploadCancel"));
  upload_ = new QPushButton(ToteTextTransformer::transform(QStringLiteral("Жүктеу")), this);
  upload_->setObjectName(QStringLiteral("MediaUploadConfirm"));
  upload_->setStyleSheet(style_sheets::compactButton(QColor::fromRgba(course_colors::kBrandGreen),
                                                     QColor::fromRgba(course_colors::kDisabledGrey)));
  buttons->addWidget(cancel_);
  buttons->addWidget(upload_);
  column->addLayout(buttons);
  connect(cancel_, &QPushButton::clicked, this, &QDialog::reject);
  connect(upload_, &QPushButton::clicked, this, [this] { spawn(startUpload(), QStringLiteral("media upload")); });
  // An upload under way stops with the dialog.
  connect(this, &QDialog::rejected, this, [this] {
    // Cancel and Escape both arrive here through reject(). A successful upload ends in accept()
    // instead, with the flag already cleared.
    if (uploading_) service_->close();
  });
  // Must come after every input and button exists, since it dereferences them. With no media
  // picked yet, the upload button starts out disabled.
  updateButtons();
  spawn(loadCategories(), QStringLiteral("media upload: categories"));
}

// Covers the ways of going that do not pass through reject(), such as the parent being destroyed.
// A suspended coroutine may still hold its own reference to the service, so dropping service_
// alone would not end the work.
MediaUploadDialog::~MediaUploadDialog() {
  service_->close();
}

// Fills the title only when it is blank, so text the user typed survives a new pick. Only the last
// suffix is dropped: "talk.part1.mp4" suggests "talk.part1".
void MediaUploadDialog::setMediaPath(const QString& path) {
  mediaPath_ = path;
  mediaName_->setText(QFileInfo(path).fileName());
  if (title_->text().trimmed().isEmpty()) title_->setText(QFileInfo(path).completeBaseName());
  updateButtons();
}

void MediaUploadDialog::setCoverPath(const QString& path) {
  coverPath_ = path;
  coverName_->setText(QFileInfo(path).fileName());
}

// Derives the enabled state from uploading_ and mediaPath_, so it has to be called after either of
// them changes.
void MediaUploadDialog::updateButtons() {
  upload_->setEnabled(!uploading_ && !mediaPath_.isEmpty());
  for (QWidget* input : std::initializer_list<QWidget*>{title_, topic_, category_}) input->setEnabled(!uploading_);
}

// An empty text hides the line, which is how startUpload() clears the message of an earlier
// attempt.
void MediaUploadDialog::showStatus(const QString& text, bool error) {
  const AppTheme& theme = AppTheme::current();
  status_->setTextStyle(inked(theme.textTheme.bodyMedium, error ? theme.accents.danger : theme.inks.secondary));
  status_->setText(text);
  status_->setVisible(!text.isEmpty());
}

QCoro::Task<void> MediaUploadDialog::categoriesLoaded() {
  // Once loading has ended the signal will not come again, so waiting for it now would never
  // finish.
  if (categoriesAsked_) co_return;
  Completion<void> done(Resume::FromEventLoop);
  // The copy of `done` in the handler completes the same wait as the copy awaited below.
  connect(this, &MediaUploadDialog::categoriesReady, this, [done]() mutable { done.complete(); });
  const Completion<void> waiting = done;
  co_await waiting;
}

// Fills the category box and then releases whoever waits in categoriesLoaded(). The local copy of
// the service pointer keeps the service alive across the wait even if the dialog is destroyed
// meanwhile.
QCoro::Task<void> MediaUploadDialog::loadCategories() {
  const QPointer<MediaUploadDialog> self(this);
  std::shared_ptr<MediaUploadService> service = service_;
  QList<MediaCategoryOption> options;
  const QString type = MediaUploadService::normalizeMediaType(options_.uploadMediaType);
  try {
    QCoro::Task<QList<MediaCategoryOption>> fetching = service->fetchCategories(type);
    options = co_await fetching;
  } catch (const std::exception&) {
    // Without categories the upload goes without one.
  }
  if (!self) co_return;
  // Options of another media type are skipped. Each item carries the id and the untransformed
  // name, because the visible label has gone through the text transformer; startUpload() reads the
  // pair back in this order.
  for (const MediaCategoryOption& option : options)
    if (option.mediaType == type)
      category_->addItem(ToteTextTransformer::transform(option.name),
                         QVariant::fromValue(QStringList{QString::number(option.id), option.name}));
  // Set after a failed fetch too, so it means "finished", not "succeeded". It is set before the
  // signal so that anyone asking from then on returns at once.
  categoriesAsked_ = true;
  emit categoriesReady();
}

QCoro::Task<void> MediaUploadDialog::startUpload() {
  // Nothing suspends between this test and setting the flag, so a second click cannot start a
  // parallel upload.
  if (uploading_ || mediaPath_.isEmpty()) co_return;
  const QPointer<MediaUploadDialog> self(this);
  uploading_ = true;
  updateButtons();
  progress_->setValue(0);
  progress_->show();
  showStatus(QString(), false);
  const QString type = MediaUploadService::normalizeMediaType(options_.uploadMediaType);
  MediaUploadRequest request;
  request.mediaPath = mediaPath_;
  request.fileName = QFileInfo(mediaPath_).fileName();
  request.mediaType = type;
  request.title = filled(title_);
  request.topic = filled(topic_);
  // Kept apart from the request so that it can stand in when the upload's reply names no category.
  std::optional<QString> categoryName;
  const QStringList category = category_->currentData().toStringList();
  if (category.size() == 2) {
    request.mediaCategoryId = category[0].toLongLong();
    categoryName = category[1];
  }
  // The worker thread gets its own copy of the path and never reads the dialog's members.
  const QString coverPath = coverPath_;
  try {
    if (!coverPath.isEmpty()) {
      // Reads the file off the GUI thread, so a slow disk does not freeze the form. A file over
      // the limit, one that cannot be opened and an empty one all come back as empty bytes and end
      // in the same error; a file of exactly 10,485,760 bytes still passes.
      QFuture<QByteArray> reading = QtConcurrent::run([coverPath] {
        QFile file(coverPath);
        if (file.size() > kMaxCoverBytes || !file.open(QIODevice::ReadOnly)) return QByteArray();
        return file.readAll();
      });
      const QByteArray cover = co_await reading;
      if (!self) co_return;
      if (cover.isEmpty()) throw PlainException(QStringLiteral("Мұқаба файлы оқылмады"));
      request.coverBytes = cover;
      request.coverFileName = QFileInfo(coverPath).fileName();
    }
    std::optional<QString> token;
    if (tokenProvider_) {
      QCoro::Task<std::optional<QString>> asking = tokenProvider_();
      token = co_await asking;
    }
    if (!self) co_return;
    // A missing provider or a provider without a token leaves this empty; the upload is still
    // attempted.
    request.authToken = token.value_or(QString());
    std::shared_ptr<MediaUploadService> service = service_;
    // Taken before the request is moved into the service below, because the result also carries
    // the cover.
    const std::optional<QByteArray> coverBytes = request.coverBytes;
    QCoro::Task<MediaVideoUploadResult> uploading =
        service->uploadMedia(std::move(request), [self](const MediaVideoUploadProgress& step) {
          if (!self) return;
          // Turns a fraction into the bar's 0 to 100 range, rounding to the nearest step: 0.426
          // shows as 43.
          self->progress_->setValue(int(std::lround(step.progress * 100)));
          self->showStatus(step.message, false);
        });
    const MediaVideoUploadResult uploaded = co_await uploading;
    if (!self) co_return;
    MediaInsertResult result;
    result.url = uploaded.mediaUrl;
    result.mediaType = uploaded.mediaType.value_or(type);
    result.title = uploaded.title;
    result.topic = uploaded.topic;
    result.introduction = uploaded.introduction;
    result.articleId = uploaded.articleId;
    result.articleTitle = uploaded.articleTitle;
    result.articleSummary = uploaded.articleSummary;
    result.articleThumbnailUrl = uploaded.articleThumbnailUrl;
    result.thumbnailUrl = uploaded.thumbnailUrl;
    result.thumbnailBytes = coverBytes;
    result.youtubeUrl = uploaded.youtubeUrl;
    result.tencentUrl = uploaded.tencentUrl;
    result.mediaFileId = uploaded.id;
    result.mediaCategoryId = uploaded.mediaCategoryId;
    result.mediaCategoryName = uploaded.mediaCategoryName ? uploaded.mediaCategoryName : categoryName;
    result.previewUrl = uploaded.previewUrl;
    result.previewKind = uploaded.previewKind;
    result.fileName = QFileInfo(mediaPath_).fileName();
    // Must be stored before accept(), which emits finished() at once; the handler in
    // showMediaUploadDialog() reads the result there.
    result_ = std::move(result);
    uploading_ = false;
    accept();
  } catch (const AuthRequiredException&) {
    if (!self) co_return;
    // Cleared before updateButtons() so that the inputs come back and the user can try again in
    // the same dialog, with the fields and picks intact.
    uploading_ = false;
    showStatus(QStringLiteral("Жүктеу үшін аккаунтқа қайта кіріңіз"), true);
    updateButtons();
  } catch (const std::exception& error) {
    if (!self) co_return;
    uploading_ = false;
    // The sanitizer of the text view hides addresses and paths.
    showStatus(failureTextForm(error), true);
    updateButtons();
  }
}

// Opens the dialog modal to the context's window without a nested event loop, and resumes the
// caller when it finishes. Without a context there is no window to attach to, so it returns
// nullopt at once.
QCoro::Task<std::optional<MediaInsertResult>> showMediaUploadDialog(QWidget* context, UploadTokenProvider tokenProvider,
                                                                    MediaUploadDialogOptions options) {
  if (!context) co_return std::nullopt;
  QPointer<MediaUploadDialog> dialog =
      new MediaUploadDialog(std::move(tokenProvider), std::move(options), context->window());
  Completion<std::optional<MediaInsertResult>> closed(Resume::FromEventLoop);
  // finished() fires for both accept and reject, so the caller is released either way. The result
  // is copied out before the dialog is scheduled for deletion.
  QObject::connect(dialog, &QDialog::finished, dialog, [dialog, closed](int) mutable {
    closed.complete(dialog ? dialog->insertResult() : std::nullopt);
    if (dialog) dialog->deleteLater();
  });
  dialog->open();
  const Completion<std::optional<MediaInsertResult>> waiting = closed;
  co_return co_await waiting;
}

}  // namespace maralen
