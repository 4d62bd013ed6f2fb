#pragma once

#include "storage/box_file.h"
#include "storage/kv_store.h"
#include "storage/serial_queue.h"

#include <QStringList>

#include <memory>

class QThreadPool;

namespace maralen {

// An open box of the box engine: its contents in memory, its file on the
// engine's I/O thread. Reads never touch the disk. A write becomes visible
// once its record is on disk; writes reach the disk in call order.
class Box : public std::enable_shared_from_this<Box> {
 public:
  Box(QString name, std::shared_ptr<BoxFile> file, BoxFile::Entries entries, QThreadPool* io);
  ~Box();

  const QString& name() const { return name_; }
  bool isOpen() const { return file_ != nullptr; }

  const KvValue* get(const QString& key) const;
  bool contains(const QString& key) const { return entries_.count(key) != 0; }
  QStringList keys() const;

  // Throw FileSystemError (or StateError once closed).
  QCoro::Task<void> put(QString key, KvValue value);
  QCoro::Task<void> remove(QString key);
  // Waits for queued writes, then closes the file and releases the lock.
  QCoro::Task<void> close();

 private:
  QCoro::Task<void> writeTurn(QString key, std::optional<KvValue> value);
  QCoro::Task<void> closeTurn();

  QString name_;
  std::shared_ptr<BoxFile> file_;
  BoxFile::Entries entries_;
  QThreadPool* io_;
  SerialQueue queue_;
};

}  // namespace maralen
