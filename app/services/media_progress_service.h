#pragma once

#include "models/media_progress_entry.h"
#include "storage/serial_queue.h"

#include <QList>
#include <QObject>
#include <QString>

#include <QCoroTask>

#include <functional>
#include <optional>

namespace maralen {

// Playback progress of lessons and uploads on this machine: one list of
// JSON texts in the platform preferences, newest first, at most 80 entries.
// Every operation reads the stored list afresh; nothing goes to the server.
// A failing preferences store fails the operation.
class MediaProgressService : public QObject {
  Q_OBJECT

 public:
  static constexpr const char* kStorageKey = "media.progress.entries.v1";
  static constexpr int kMaxEntries = 80;
  static constexpr int kDefaultMaxItems = 20;
  // loadEntry looks among this many of the newest entries only.
  static constexpr int kLookupWindow = 20;
  static constexpr int kContinueWatchingLimit = 6;

  static MediaProgressService& instance();
  ~MediaProgressService() override;

  // Stores one entry in front, replacing the one under its key. Nothing is
  // stored (and nothing fires) for an empty id, a type other than "audio"
  // and "video" (trimmed, any case), or 0 % without the completed flag.
  // Completes when the list is written.
  QCoro::Task<void> saveProgress(QString courseId, QString courseTitle, QString contentId, QString contentTitle,
                                 QString contentType, std::optional<QString> thumbnailUrl, int progressPercent,
                                 qint64 positionSeconds, qint64 durationSeconds, bool isCompleted);
  // The newest entries; maxItems is clamped to 1..80.
  QCoro::Task<QList<MediaProgressEntry>> loadEntries(int maxItems = kDefaultMaxItems);
  // Among the 20 newest only.
  QCoro::Task<std::optional<MediaProgressEntry>> loadEntry(QString courseId, QString contentId);
  QCoro::Task<MediaProgressSummary> loadSummary();
  // The unfinished entries among the 80 newest, at most 6.
  QCoro::Task<QList<MediaProgressEntry>> loadContinueWatching();
  // Removes every entry under the key; writes and fires only when one went.
  QCoro::Task<void> clearEntry(QString courseId, QString contentId);

 signals:
  // After every save, and after every clear that removed something.
  void changes();

 private:
  struct Instance;
  MediaProgressService();

  // Reads, changes and writes the list as one turn of the queue; the change
  // answers false to leave the list unwritten. Answers whether it wrote.
  QCoro::Task<bool> change(std::function<bool(QList<MediaProgressEntry>&)> edit);

  // The preferences show a write only once it is on disk, so two changes in
  // flight together would each start from the same old list and one would
  // be lost: every change waits for the one before it.
  SerialQueue writes_;
};

}  // namespace maralen
