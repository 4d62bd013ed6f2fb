/*
 * Saves PNG bytes or a copy of a file into the first candidate folder that takes it. Each public
 * save clears the remembered result, makes the name safe, builds a list of names to fall back on
 * and a function that fills the staged file, and passes both to save. That runs the folder loop on
 * a worker and, back from it, stores the saved path or the collected reasons. Those two values
 * belong to the current AppContext, so a later save overwrites what an earlier one left.
 */
#include "services/gallery_export_service.h"

#include "platform/save_folders.h"
#include "storage/file_system_error.h"
#include "storage/staged_file.h"
#include "storage/worker_job.h"
#include "utils/app_context.h"
#include "utils/app_error.h"
#include "utils/clock.h"
#include "utils/safe_file_name.h"

#include <QDebug>
#include <QDir>
#include <QFileInfo>

#include <exception>
#include <functional>

namespace maralen {

const QString GalleryExportService::kWrittenButMissing = QStringLiteral("Файл жазылды, бірақ табылмады: ");
const QString GalleryExportService::kCopiedButMissing = QStringLiteral("Файл көшірілді, бірақ табылмады: ");
const QString GalleryExportService::kNoFolder = QStringLiteral("Сақтайтын қалта табылмады");
const QString GalleryExportService::kVideoMissing = QStringLiteral("Видео файлы табылмады");

namespace {

// At most one of the two is set once a save has ended: clearRemembered empties both at the start,
// and success resets the error.
struct State {
  std::optional<QString> lastSavedPath;
  std::optional<QString> lastError;
};

State& state() {
  return AppContext::current().get<State>();
}

// The names one save may take, in order of preference.
using NameList = QStringList;

// For "photo" at 1700000000000 the list is "photo.png", "photo_1700000000000.png",
// "photo_1700000000000_1.png" and so on up to "_999", 1001 names in all.
NameList pngNames(const QString& base, qint64 nowMs) {
  const QString stamp = QString::number(nowMs);
  NameList names{base + QStringLiteral(".png"), base + u'_' + stamp + QStringLiteral(".png")};
  for (int n = 1; n <= GalleryExportService::kMaxCounter; ++n)
    names << base + u'_' + stamp + u'_' + QString::number(n) + QStringLiteral(".png");
  return names;
}

// The stamp goes in front, so the extension stays at the end without having to be split off:
// "clip.mp4" becomes "1700000000000_clip.mp4".
NameList videoNames(const QString& name, qint64 nowMs) {
  const QString stamp = QString::number(nowMs);
  NameList names{name, stamp + u'_' + name};
  for (int n = 1; n <= GalleryExportService::kMaxCounter; ++n) names << stamp + u'_' + QString::number(n) + u'_' + name;
  return names;
}

// Only the last extension is split off: "a.tar.gz" becomes "a.tar_1700000000000.gz". A name
// without one gets the stamp at its end.
NameList namedCopyNames(const QString& name, qint64 nowMs) {
  const QFileInfo info(name);
  const QString suffix = info.suffix().isEmpty() ? QString() : u'.' + info.suffix();
  const QString base = suffix.isEmpty() ? name : name.left(name.size() - suffix.size());
  const QString stamp = QString::number(nowMs);
  NameList names{name, base + u'_' + stamp + suffix};
  for (int n = 1; n <= GalleryExportService::kMaxCounter; ++n)
    names << base + u'_' + stamp + u'_' + QString::number(n) + suffix;
  return names;
}

// A set path means success, even when problems holds entries from folders that were tried before
// it.
struct Outcome {
  std::optional<QString> saved;
  QStringList problems;
};

// Tries each folder in turn. Runs on a worker: a video may be large.
Outcome saveIntoFirstFolder(const QStringList& folders, const NameList& names,
                            const std::function<void(StagedFile&)>& fill, const QString& missingText) {
  Outcome outcome;
  // An exception ends only the folder it came from: its text is kept as a problem and the next
  // folder gets its turn.
  for (const QString& folder : folders) {
    try {
      if (!QFileInfo(folder).isDir() && !QDir().mkpath(folder))
        throw FileSystemError(QStringLiteral("the folder cannot be created"));
      // Staged anew for each folder, so the content is written again after a failure. Within one
      // folder it is filled once, however many names are tried.
      StagedFile staged(folder);
      fill(staged);
      QString target;
      for (const QString& name : names) {
        const QString candidate = QDir(folder).filePath(name);
        // Names are made safe before they get here; this keeps it so.
        if (QFileInfo(candidate).absolutePath() != QFileInfo(folder).absoluteFilePath())
          throw FileSystemError(QStringLiteral("the name %1 leaves the folder").arg(name));
        // False is taken as "this name is in use" and leads to the next name. Other failures have
        // to come as exceptions, which give up the folder.
        if (staged.publishAs(candidate)) {
          target = candidate;
          break;
        }
      }
      if (target.isEmpty()) throw FileSystemError(QStringLiteral("no free file name is left"));
      // Looks again after publishing, because a file can vanish at once. Then the next folder is
      // tried and the missing path is kept as a problem.
      if (QFileInfo::exists(target)) {
        outcome.saved = target;
        return outcome;
      }
      outcome.problems << missingText + target;
    } catch (...) {
      outcome.problems << folder + QStringLiteral(": ") + describeException(std::current_exception());
    }
  }
  return outcome;
}

// Everything is taken by value, and the job copies it again, so neither the suspended coroutine
// nor the worker depends on the caller's variables.
QCoro::Task<bool> save(QStringList folders, NameList names, std::function<void(StagedFile&)> fill,
                       QString missingText) {
  if (folders.isEmpty()) {
    state().lastError = GalleryExportService::kNoFolder;
    co_return false;
  }
  std::function<Outcome()> job = [folders, names, fill, missingText] {
    return saveIntoFirstFolder(folders, names, fill, missingText);
  };
  const Outcome outcome = co_await runOnWorker<Outcome>(nullptr, std::move(job));
  // The state is written here, after the worker has finished, and the job itself never touches it.
  State& s = state();
  if (outcome.saved) {
    s.lastSavedPath = outcome.saved;
    s.lastError.reset();
    co_return true;
  }
  // With several folders the reasons are joined in the order they were tried, as in "/a: reason |
  // /b: reason".
  s.lastError =
      outcome.problems.isEmpty() ? GalleryExportService::kNoFolder : outcome.problems.join(QStringLiteral(" | "));
  co_return false;
}

void clearRemembered() {
  State& s = state();
  s.lastSavedPath.reset();
  s.lastError.reset();
}

// With the case ignored, "Downloads" and "downloads" are one folder on Windows. Elsewhere they can
// be two, and both stay candidates.
bool samePath(const QString& a, const QString& b) {
#ifdef Q_OS_WIN
  return a.compare(b, Qt::CaseInsensitive) == 0;
#else
  return a == b;
#endif
}

}  // namespace

QCoro::Task<bool> GalleryExportService::ensurePermission() {
  co_return true;
}

QStringList GalleryExportService::candidateSaveDirectories() {
  const SaveFolders& folders = SaveFolders::instance();
  QStringList out;
  // Cleaning comes before the comparison, so "/home/a/Downloads/" and "/home/a/Downloads" count as
  // the same folder. The first mention keeps its place in the order.
  const auto add = [&out](const std::optional<QString>& path) {
    if (!path || path->isEmpty()) return;
    const QString clean = QDir::cleanPath(*path);
    // A relative folder would land wherever the program happens to run.
    if (!QDir::isAbsolutePath(clean)) return;
    for (const QString& known : out)
      if (samePath(known, clean)) return;
    out << clean;
  };
  // This lookup and the one for the documents folder are guarded separately, so a failure of one
  // still leaves the other candidates.
  try {
    add(folders.downloads());
  } catch (...) {
  }
  if (const std::optional<QString> home = folders.home()) {
    for (const char* suffix : {"/Downloads", "/downloads", "/Desktop/Downloads"})
      add(*home + QString::fromLatin1(suffix));
  }
  try {
    add(folders.documents());
  } catch (...) {
  }
  return out;
}

// An exception thrown while the save is prepared ends in the catch below as lastError(), so the
// caller has only the bool to look at.
QCoro::Task<bool> GalleryExportService::savePngBytes(QByteArray bytes, QString fileName) {
  try {
    clearRemembered();
    QString base = safeFileNameComponent(fileName);
    if (base.isEmpty()) base = QStringLiteral("image");
    const NameList names = pngNames(base, Clock::current().nowMs());
    // The lambda holds its own QByteArray, which shares the data by reference count, so the bytes
    // stay alive on the worker without a deep copy.
    std::function<void(StagedFile&)> fill = [bytes](StagedFile& file) { file.write(bytes); };
    const bool saved = co_await save(candidateSaveDirectories(), names, std::move(fill), kWrittenButMissing);
    co_return saved;
  } catch (...) {
    state().lastError = describeException(std::current_exception());
    co_return false;
  }
}

QCoro::Task<bool> GalleryExportService::saveVideoFile(QString path) {
  try {
    clearRemembered();
    const QFileInfo source(path);
    // isFile() is false for a folder as well as for a missing path, so only a real file gets as
    // far as the copy.
    if (path.isEmpty() || !source.isFile()) {
      state().lastError = kVideoMissing;
      co_return false;
    }
    const qint64 nowMs = Clock::current().nowMs();
    QString name = safeFileNameComponent(source.fileName());
    // The fallback name already carries the stamp; if it is taken too, videoNames puts the stamp
    // in front once more.
    if (name.isEmpty()) name = QStringLiteral("video_%1.mp4").arg(nowMs);
    const NameList names = videoNames(name, nowMs);
    // Made absolute before the job starts, so the copy does not depend on the working directory at
    // the time the worker runs.
    const QString from = source.absoluteFilePath();
    std::function<void(StagedFile&)> fill = [from](StagedFile& file) { file.copyFrom(from); };
    const bool saved = co_await save(candidateSaveDirectories(), names, std::move(fill), kCopiedButMissing);
    co_return saved;
  } catch (...) {
    state().lastError = describeException(std::current_exception());
    co_return false;
  }
}

// Differs from saveVideoFile in that the caller chooses the name, and a stamp goes before the
// extension instead of in front.
QCoro::Task<bool> GalleryExportService::saveFileCopy(QString path, QString fileName) {
  try {
    clearRemembered();
    const QFileInfo source(path);
    if (path.isEmpty() || !source.isFile()) {
      state().lastError = kWrittenButMissing + path;
      co_return false;
    }
    QString name = safeFileNameComponent(fileName);
    if (name.isEmpty()) name = QStringLiteral("file");
    const NameList names = namedCopyNames(name, Clock::current().nowMs());
    const QString from = source.absoluteFilePath();
    std::function<void(StagedFile&)> fill = [from](StagedFile& file) { file.copyFrom(from); };
    const bool saved = co_await save(candidateSaveDirectories(), names, std::move(fill), kCopiedButMissing);
    co_return saved;
  } catch (...) {
    state().lastError = describeException(std::current_exception());
    co_return false;
  }
}

// After a save to "/home/a/Downloads/photo.png" the message gets that path on a second line. After
// a failed save no path is remembered, so the message comes back unchanged.
QString GalleryExportService::saveSuccessMessage(const QString& message) {
  const std::optional<QString> path = state().lastSavedPath;
  if (!path || path->isEmpty()) return message;
  return message + u'\n' + *path;
}

std::optional<QString> GalleryExportService::lastSavedPath() {
  return state().lastSavedPath;
}

std::optional<QString> GalleryExportService::lastError() {
  return state().lastError;
}

}  // namespace maralen
