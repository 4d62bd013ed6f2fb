/*
 * Answers reads from entries held in memory and carries changes to the box's file first. put(),
 * remove() and close() hand their work as turns to queue_, and each turn does its file access
 * through runOnWorker().
 */
#include "storage/box.h"

#include "storage/worker_job.h"
#include "utils/app_error.h"

namespace maralen {

Box::Box(QString name, std::shared_ptr<BoxFile> file, BoxFile::Entries entries, QThreadPool* io)
    : name_(std::move(name)), file_(std::move(file)), entries_(std::move(entries)), io_(io) {}

Box::~Box() = default;

// The pointer leads into entries_, so it must not be used after the key has been removed.
const KvValue* Box::get(const QString& key) const {
  auto it = entries_.find(key);
  return it == entries_.end() ? nullptr : &it->second;
}

QStringList Box::keys() const {
  QStringList keys;
  keys.reserve(qsizetype(entries_.size()));
  for (const auto& entry : entries_) keys.append(entry.first);
  return keys;
}

QCoro::Task<void> Box::put(QString key, KvValue value) {
  // The turn holds the box, which therefore lives until its write is done. The box must already be
  // owned by a shared_ptr.
  std::shared_ptr<Box> self = shared_from_this();
  auto turn = [self, key, value]() { return self->writeTurn(key, std::optional<KvValue>(value)); };
  co_await queue_.run<void>(turn);
}

QCoro::Task<void> Box::remove(QString key) {
  std::shared_ptr<Box> self = shared_from_this();
  auto turn = [self, key]() { return self->writeTurn(key, std::nullopt); };
  co_await queue_.run<void>(turn);
}

QCoro::Task<void> Box::close() {
  std::shared_ptr<Box> self = shared_from_this();
  auto turn = [self]() { return self->closeTurn(); };
  co_await queue_.run<void>(turn);
}

QCoro::Task<void> Box::writeTurn(QString key, std::optional<KvValue> value) {
  std::shared_ptr<BoxFile> file = file_;
  if (!file) throw StateError(QStringLiteral("the box %1 is closed").arg(name_));
  auto write = [file, key, value] {
    if (value)
      file->put(key, *value);
    else
      file->remove(key);
  };
  // Memory changes only after the file has; if the write throws, entries_ keeps the old value.
  co_await runOnWorker<void>(io_, write);
  if (value)
    entries_.insert_or_assign(key, std::move(*value));
  else
    entries_.erase(key);
}

QCoro::Task<void> Box::closeTurn() {
  // Taken out before the wait, so a second close finds null and returns, and a later write throws
  // StateError.
  std::shared_ptr<BoxFile> file = std::exchange(file_, nullptr);
  if (!file) co_return;
  auto closeFile = [file] { file->close(); };
  co_await runOnWorker<void>(io_, closeFile);
}

}  // namespace maralen
