#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>

namespace maralen {

// A new file that must never replace another one. Its bytes go to a hidden
// companion in the target folder and are flushed to disk; only then does the
// companion take its final name, and only if nothing has that name yet. A
// reader never sees half a file, and an existing file is never touched.
// The companion is removed when the staged file is dropped unpublished.
class StagedFile {
 public:
  // Opens the companion in `folder`. Throws FileSystemError.
  explicit StagedFile(const QString& folder);
  ~StagedFile();
  StagedFile(const StagedFile&) = delete;
  StagedFile& operator=(const StagedFile&) = delete;

  // Throw FileSystemError when a write fails.
  void write(const QByteArray& bytes);
  // Appends the whole of `source`, a chunk at a time.
  void copyFrom(const QString& source);

  // Flushes and closes the companion, then gives it the name `path` (in the
  // same folder) unless something already has that name: answers false then
  // and the staged bytes stay ready for another name. Throws
  // FileSystemError on any other failure.
  bool publishAs(const QString& path);

  // The companion's path while it is unpublished.
  QString companionPath() const { return file_.fileName(); }

 private:
  void finish();

  QFile file_;
  bool finished_ = false;
  bool published_ = false;
};

}  // namespace maralen
