#pragma once

#include "client_chain_fixture.h"
#include "models/download_progress.h"
#include "platform/app_paths.h"
#include "services/download_manager.h"
#include "support/temp_app_folders.h"
#include "support/zip_archive.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <functional>
#include <optional>
#include <utility>

namespace maralen {

class DownloadManagerTestAccess {
 public:
  static void setSupportPathSource(DownloadManager::SupportPathSource source) {
    DownloadManager::setSupportPathSource(std::move(source));
  }
};

namespace testing {

inline QByteArray readBytes(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

inline void writeBytes(const QString& path, const QByteArray& bytes) {
  QDir().mkpath(QFileInfo(path).absolutePath());
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
  ASSERT_EQ(file.write(bytes), bytes.size());
}

// `count` bytes of a repeating pattern, different for each `seed`.
inline QByteArray patternOf(qsizetype count, char seed = 'a') {
  QByteArray bytes(count, Qt::Uninitialized);
  for (qsizetype i = 0; i < count; ++i) bytes[i] = char(seed + (i * 7 + i / 251) % 23);
  return bytes;
}

// Every progress record a download reported, in order.
struct ProgressLog {
  QList<DownloadProgress> seen;
  DownloadProgressCallback callback() {
    return [this](const DownloadProgress& progress) { seen.append(progress); };
  }
};

// The fake service as the servers and fresh application folders; the
// files of book <id> under "<support>/books/<id>".
class BookFilesTest : public ClientChainTest {
 protected:
  QString support() const { return AppPaths::applicationSupport(); }
  QString bookDir(const QString& id) const { return QDir(support()).filePath(QStringLiteral("books/") + id); }
  QString documentOf(const QString& id) const { return bookDir(id) + QStringLiteral("/segments/book_segments.json"); }
  QString audioOf(const QString& id) const { return bookDir(id) + QStringLiteral("/audio/audio_book.mp3"); }
  QString timelineOf(const QString& id) const { return bookDir(id) + QStringLiteral("/audio/timeline.json"); }
  static QStringList filesIn(const QString& folder) {
    return QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
  }
  void storeToken(const QString& token) { runTask(tokens->writeToken(token)); }
  void withoutSupportFolder() {
    DownloadManagerTestAccess::setSupportPathSource([] { return std::optional<QString>(); });
  }
  // The requests for `path`, oldest first.
  QList<FakeRequest> requestsFor(const QString& path) const {
    QList<FakeRequest> out;
    for (const FakeRequest& r : fake.requests())
      if (r.path == path) out << r;
    return out;
  }
  // Drives the task to its end, moving the clock over the short pauses a
  // retry makes (the limits of requests are far longer).
  template <typename T>
  T finishThroughPauses(QCoro::Task<T>& task) {
    const bool finished = waitUntil([&] {
      const qint64 due = clock->nextDueInMs();
      if (!task.isReady() && due >= 0 && due <= 4'000) clock->advance(due);
      return task.isReady();
    });
    if (!finished) throw std::runtime_error("the task did not finish");
    return runTask(task);
  }

  TempAppFolders folders;
};

}  // namespace testing
}  // namespace maralen
