#pragma once

#include "models/download_progress.h"
#include "models/download_result.h"
#include "utils/zip_reader.h"

#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

#include <QCoroTask>

#include <functional>
#include <memory>
#include <optional>

namespace maralen {

using DownloadProgressCallback = std::function<void(const DownloadProgress&)>;

// The book identifier rule: 1 to 160 ASCII letters, digits, "_" or "-".
// Every book id passes it before a path or an address is built from it.
bool validIdentifier(const QString& bookId);
// Raises BookDocumentSecurityException "Кітап идентификаторы жарамсыз." for
// an id that breaks the rule.
void requireValidIdentifier(const QString& bookId);

// The stored files of a book and the downloads that fill them, one per
// process. Everything of book <id> lives in "<support>/books/<id>/": the
// document "segments/book_segments.json", the read-along audio
// "audio/audio_book.mp3", its timeline "audio/timeline.json" and the
// pictures in "images/".
//
// Every file arrives as "<target>.part" and takes its name by a rename once
// it is complete and on disk, so a target is either whole or absent and a
// failure never touches a file already there. The audio and the timeline
// go to disk as they arrive; a ZIP answer is kept in a temporary file of its
// own while its one entry is streamed out. Downloads of one file at the same
// time are joined: one request, and every caller hears its progress and
// gets its result. Each download has a client chain of its own, closed when
// it ends.
class DownloadManager {
 public:
  static constexpr qint64 kDocumentSizeLimit = 47'185'920;  // 45 MiB
  static constexpr qint64 kTimelineSizeLimit = kDocumentSizeLimit;
  static constexpr qint64 kDefaultAudioSizeLimit = qint64(1) << 30;
  // Room a ZIP archive may take beyond the entry it carries.
  static constexpr qint64 kArchiveOverheadBytes = 4 * 1024 * 1024;

  static const QString kNoStorageMessage;     // "Құрылғы storage рұқсаты шектеулі"
  static const QString kEmptyTimelineNote;    // "创建了空时间轴文件"
  static const QString kAllAttemptsFailed;    // "所有下载尝试都失败"
  static const QString kDownloadErrorPrefix;  // "下载出错: "

  static DownloadManager& instance();

  // The rule of validIdentifier.
  static bool validIdentifier(const QString& bookId) { return maralen::validIdentifier(bookId); }

  // The primary server's base address when the manager was made.
  const QString& baseUrl() const;

  // Audio answers and archive entries larger than this are refused.
  qint64 audioSizeLimit() const;
  void setAudioSizeLimit(qint64 bytes);

  // "bookDir", "segmentsDir", "audioDir" and "imagesDir", made when missing;
  // nothing without a support folder. Raises for an invalid id, or when a
  // folder cannot be made.
  QCoro::Task<std::optional<QMap<QString, QString>>> createBookDirectories(QString bookId);

  // The document, through ProtectedBookDocumentService: progress 0.0, then
  // 0.95 of the received share of the declared length (0.0 and total -1
  // when none is declared), then 1.0. A failure is the result's.
  QCoro::Task<DownloadResult> downloadBookSegments(QString bookId, DownloadProgressCallback onProgress = {});
  // The timeline (its progress scaled to 0..0.3), then the audio (0.3..1).
  // A failed timeline does not stop the audio; `filePath` is the audio's.
  QCoro::Task<DownloadResult> downloadAudioAndTimeline(QString bookId, DownloadProgressCallback onProgress = {});
  // "audio/timeline.json"; when no address gives one, "[]" is written and
  // the result succeeds with kEmptyTimelineNote.
  QCoro::Task<DownloadResult> downloadTimelineFile(QString bookId, DownloadProgressCallback onProgress = {});
  // "audio/audio_book.mp3".
  QCoro::Task<DownloadResult> downloadAudioFile(QString bookId, DownloadProgressCallback onProgress = {});

  // The file when it exists and is not empty; nothing for an invalid id,
  // without a support folder, or on any failure.
  QCoro::Task<std::optional<QString>> getAudioFilePath(QString bookId);
  QCoro::Task<bool> checkAudioExists(QString bookId);
  QCoro::Task<std::optional<QString>> getTimelineFilePath(QString bookId);
  QCoro::Task<bool> checkTimelineExists(QString bookId);

  // The application-support folder, or nothing when the platform has none.
  static QCoro::Task<std::optional<QString>> supportFolder();
  // Removes what writes killed halfway left in the book folders (document
  // companions, parts of downloads, downloads' archives), once at start
  // before anything writes there. Answers how many files went; never
  // raises.
  static QCoro::Task<int> removeStaleCompanions();

  // Paths under a support folder; nothing is touched on disk. All but
  // booksFolder raise BookDocumentSecurityException for an invalid id.
  static QString booksFolder(const QString& support);
  static QString bookFolder(const QString& support, const QString& bookId);
  static QString documentPath(const QString& support, const QString& bookId);
  // Where an older version kept a book's document: "books/<id>.json".
  static QString legacyDocumentPath(const QString& support, const QString& bookId);
  static QString audioPath(const QString& support, const QString& bookId);
  static QString timelinePath(const QString& support, const QString& bookId);
  static QString imagesFolder(const QString& support, const QString& bookId);

  // The addresses tried for a timeline and for an audio file, in order, on
  // `base`. Raise BookDocumentSecurityException for an invalid id.
  static QStringList timelineCandidates(const QString& base, const QString& bookId);
  static QStringList audioCandidates(const QString& base, const QString& bookId);

  // The entry of a ZIP answer that a download of `targetName` takes: the
  // first file entry named `targetName`, or ending with it, or (`anyMp3`)
  // ending with ".mp3". Its position in `entries`, or -1.
  static qsizetype chooseZipEntry(const QList<ZipReader::Entry>& entries, const QString& targetName, bool anyMp3);

  using SupportPathSource = std::function<std::optional<QString>()>;

  struct Core;

  DownloadManager(const DownloadManager&) = delete;
  DownloadManager& operator=(const DownloadManager&) = delete;

 private:
  DownloadManager();
  friend class DownloadManagerTestAccess;
  // Tests only (defined in the test support library): where the support
  // folder comes from (the platform's when empty).
  static void setSupportPathSource(SupportPathSource source);
  static SupportPathSource& supportPathSource();

  std::shared_ptr<Core> core_;
};

}  // namespace maralen
