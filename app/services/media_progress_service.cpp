/*
 * Keeps playback progress as one list of texts under a single preferences key. Readers take the
 * list from storedEntries and cut it to a window; writers go through change, which runs
 * applyChange as one turn of a queue and emits the signal once the write has succeeded.
 * saveProgress and clearEntry differ in the edit they hand over, whose answer decides whether
 * anything is written. The readers do not sort: newest first holds because saveProgress puts its
 * entry in front.
 */
#include "services/media_progress_service.h"

#include "storage/platform_preferences.h"
#include "utils/app_context.h"
#include "utils/app_error.h"
#include "utils/clock.h"

#include <QPointer>

#include <algorithm>
#include <memory>
#include <utility>

namespace maralen {

struct MediaProgressService::Instance {
  // The service's constructor is private; a nested struct may call it, whereas std::make_unique
  // could not.
  std::unique_ptr<MediaProgressService> service{new MediaProgressService()};
};

namespace {

const QString kKey = QString::fromLatin1(MediaProgressService::kStorageKey);

QCoro::Task<QList<MediaProgressEntry>> storedEntries() {
  auto opening = PlatformPreferences::getInstance();
  const std::shared_ptr<PlatformPreferences> prefs = co_await opening;
  co_return MediaProgressEntry::readList(prefs->getStringList(kKey).value_or(QStringList()));
}

// Relies on the stored order and just cuts the tail. The size test matters because resize would
// otherwise pad a short list with default entries.
QList<MediaProgressEntry> newest(QList<MediaProgressEntry> entries, int count) {
  if (entries.size() > count) entries.resize(count);
  return entries;
}

// One read-change-write of the stored list.
QCoro::Task<bool> applyChange(std::function<bool(QList<MediaProgressEntry>&)> edit) {
  auto opening = PlatformPreferences::getInstance();
  const std::shared_ptr<PlatformPreferences> prefs = co_await opening;
  // The list is read inside the queue turn, not before it, so the edit starts from the result of
  // the change that ran ahead of it.
  QList<MediaProgressEntry> entries = MediaProgressEntry::readList(prefs->getStringList(kKey).value_or(QStringList()));
  if (!edit(entries)) co_return false;
  auto writing = prefs->setStringList(kKey, MediaProgressEntry::writeList(entries));
  // Raising here also keeps change from emitting its signal for a list that was not stored.
  if (!co_await writing) throw AppError(QStringLiteral("the media progress could not be written"));
  co_return true;
}

}  // namespace

MediaProgressService::MediaProgressService() = default;
MediaProgressService::~MediaProgressService() = default;

MediaProgressService& MediaProgressService::instance() {
  return *AppContext::current().get<Instance>().service;
}

QCoro::Task<bool> MediaProgressService::change(std::function<bool(QList<MediaProgressEntry>&)> edit) {
  // A save may still be writing when the program (or its context) ends and
  // the service with it; the write completes, nobody hears of it.
  const QPointer<MediaProgressService> self(this);
  // applyChange takes the edit by value, so its coroutine frame owns a copy and does not depend on
  // this lambda staying alive.
  auto running = writes_.run<bool>([edit = std::move(edit)]() { return applyChange(edit); });
  const bool written = co_await running;
  // The signal follows the write, so a listener that loads again in response does not run ahead of
  // it.
  if (written && self) emit self->changes();
  co_return written;
}

QCoro::Task<void> MediaProgressService::saveProgress(QString courseId, QString courseTitle, QString contentId,
                                                     QString contentTitle, QString contentType,
                                                     std::optional<QString> thumbnailUrl, int progressPercent,
                                                     qint64 positionSeconds, qint64 durationSeconds, bool isCompleted) {
  MediaProgressEntry entry;
  entry.courseId = courseId.trimmed();
  entry.contentId = contentId.trimmed();
  entry.contentType = contentType.trimmed().toLower();
  // Values are clamped before the checks below: a percent of -5 becomes 0 and, without the
  // completed flag, stores nothing.
  const int percent = std::clamp(progressPercent, 0, MediaProgressEntry::kMaxPercent);
  const qint64 position = std::clamp<qint64>(positionSeconds, 0, MediaProgressEntry::kMaxSeconds);
  const qint64 duration = std::clamp<qint64>(durationSeconds, 0, MediaProgressEntry::kMaxSeconds);
  if (entry.courseId.isEmpty() || entry.contentId.isEmpty()) co_return;
  if (entry.contentType != QLatin1String("audio") && entry.contentType != QLatin1String("video")) co_return;
  if (percent <= 0 && !isCompleted) co_return;

  entry.courseTitle = courseTitle.trimmed();
  entry.contentTitle = contentTitle.trimmed();
  if (thumbnailUrl && !thumbnailUrl->trimmed().isEmpty()) entry.thumbnailUrl = thumbnailUrl->trimmed();
  entry.updatedAtUtc = RecordDateTime{Clock::current().nowMs() * 1000, true};
  // Reaching 90 % marks the entry completed but leaves its numbers alone; only the caller's flag
  // moves them to the end. At 92 % and 550 of 600 seconds, the entry keeps 92 and 550 without the
  // flag, and gets kMaxPercent and 600 with it. With the flag and an unknown duration of 0, the
  // position is 0 too.
  entry.isCompleted = isCompleted || percent >= 90;
  entry.progressPercent = isCompleted ? MediaProgressEntry::kMaxPercent : percent;
  entry.positionSeconds = isCompleted ? duration : position;
  entry.durationSeconds = duration;

  // The entry is captured by value, as the edit may have to wait for its turn in the queue.
  auto changing = change([entry](QList<MediaProgressEntry>& entries) {
    const QString key = entry.storageKey();
    // Removing before prepending moves a known entry to the front without a duplicate. A full list
    // of 80 stays at 80 when the key was in it; otherwise it grows to 81 and the oldest entry is
    // cut.
    entries.removeIf([&key](const MediaProgressEntry& e) { return e.storageKey() == key; });
    entries.prepend(entry);
    if (entries.size() > kMaxEntries) entries.resize(kMaxEntries);
    return true;
  });
  co_await changing;
}

QCoro::Task<QList<MediaProgressEntry>> MediaProgressService::loadEntries(int maxItems) {
  // Out-of-range requests are adjusted, not refused: 0 gives one entry and 500 gives up to 80.
  const int count = std::clamp(maxItems, 1, kMaxEntries);
  auto reading = storedEntries();
  QList<MediaProgressEntry> entries = co_await reading;
  co_return newest(std::move(entries), count);
}

QCoro::Task<std::optional<MediaProgressEntry>> MediaProgressService::loadEntry(QString courseId, QString contentId) {
  const QString key = MediaProgressEntry::storageKeyOf(courseId, contentId);
  auto reading = storedEntries();
  // The cut comes before the search, so an entry in place 21 is not found here although
  // loadEntries(80) still lists it.
  const QList<MediaProgressEntry> entries = newest(co_await reading, kLookupWindow);
  for (const MediaProgressEntry& entry : entries)
    if (entry.storageKey() == key) co_return entry;
  co_return std::nullopt;
}

QCoro::Task<MediaProgressSummary> MediaProgressService::loadSummary() {
  auto reading = storedEntries();
  const QList<MediaProgressEntry> entries = newest(co_await reading, kMaxEntries);
  co_return MediaProgressSummary::of(entries);
}

QCoro::Task<QList<MediaProgressEntry>> MediaProgressService::loadContinueWatching() {
  auto reading = storedEntries();
  const QList<MediaProgressEntry> entries = newest(co_await reading, kMaxEntries);
  QList<MediaProgressEntry> out;
  for (const MediaProgressEntry& entry : entries) {
    if (!entry.isInProgress()) continue;
    out.append(entry);
    // The limit counts entries kept, not entries looked at, so finished ones at the front do not
    // shorten the result.
    if (out.size() == kContinueWatchingLimit) break;
  }
  co_return out;
}

QCoro::Task<void> MediaProgressService::clearEntry(QString courseId, QString contentId) {
  const QString key = MediaProgressEntry::storageKeyOf(courseId, contentId);
  auto changing = change([key](QList<MediaProgressEntry>& entries) {
    // removeIf returns how many entries went; zero makes the edit answer false, and applyChange
    // then leaves before the write.
    return entries.removeIf([&key](const MediaProgressEntry& e) { return e.storageKey() == key; }) > 0;
  });
  co_await changing;
}

}  // namespace maralen
