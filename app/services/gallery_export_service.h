#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <QCoroTask>

#include <optional>

namespace maralen {

// Puts a file the user asked to keep into their Downloads folder: PNG bytes
// (screenshots, page captures, generated images) or a copy of a video file.
// It tries the candidate folders in order and stops at the first where the
// file really lands. An existing file is never replaced: a taken name gets
// the epoch milliseconds added, then a counter. The path of the last saved
// file and the reason of the last failure stay readable for the caller's
// message; both are process-wide and cleared when a save starts.
class GalleryExportService {
 public:
  GalleryExportService() = delete;

  static const QString kWrittenButMissing;  // "Файл жазылды, бірақ табылмады: "
  static const QString kCopiedButMissing;   // "Файл көшірілді, бірақ табылмады: "
  static const QString kNoFolder;           // "Сақтайтын қалта табылмады"
  static const QString kVideoMissing;       // "Видео файлы табылмады"
  // Free names tried after the time-stamped one before a folder gives up.
  static constexpr int kMaxCounter = 999;

  // True at once: the desktop needs no permission to write into these folders.
  static QCoro::Task<bool> ensurePermission();

  // Writes `bytes` as `fileName` plus ".png". The name is first made one
  // safe file name ("image" when nothing of it is left). Never throws: a
  // failure answers false with lastError() set.
  static QCoro::Task<bool> savePngBytes(QByteArray bytes, QString fileName);
  // Copies the file at `path` (never moves it) under its own safe name.
  static QCoro::Task<bool> saveVideoFile(QString path);
  // Copies the file at `path` as `fileName` (made one safe name; "file"
  // when nothing is left); a taken name gets the epoch milliseconds, then a
  // counter, before its extension.
  static QCoro::Task<bool> saveFileCopy(QString path, QString fileName);

  // `message`, then a line break and the saved path when one is known.
  static QString saveSuccessMessage(const QString& message);

  static std::optional<QString> lastSavedPath();
  static std::optional<QString> lastError();

  // The folders to try, in order: the platform's Downloads folder, the home
  // folder's "Downloads", "downloads" and "Desktop/Downloads", the documents
  // folder. Repeats and relative paths are dropped.
  static QStringList candidateSaveDirectories();
};

}  // namespace maralen
