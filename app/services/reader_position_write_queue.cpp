/*
 * Each write is a coroutine that first waits for the completion of the write queued before it
 * under the same key. The context's map keeps just the newest write of a key, which is enough
 * because that one finishes after its predecessors. write() links a new entry behind the old one,
 * the ending coroutine clears the map, and waitFor() and isPending() answer from it.
 */
#include "services/reader_position_write_queue.h"

#include "utils/app_context.h"
#include "utils/app_error.h"

#include <QDebug>
#include <QHash>

#include <memory>

namespace maralen {
namespace {

struct Entry {
  // Tells an ending write whether the entry is still its own: if 1 ends while 2 is queued under
  // the key, the serials differ and the entry stays for 2.
  quint64 serial = 0;
  Completion<void> done;
};

struct Pending {
  QHash<QString, Entry> byKey;
  quint64 nextSerial = 1;
};

// Held by every running chain, so a chain that ends after its context is
// gone still has its map to update.
struct Slot {
  std::shared_ptr<Pending> pending = std::make_shared<Pending>();
};

std::shared_ptr<Pending> pending() {
  return AppContext::current().get<Slot>().pending;
}

QCoro::Task<void> runChained(std::shared_ptr<Pending> map, QString key, quint64 serial, Completion<void> before,
                             ReaderPositionWriteQueue::Action action, Completion<void> done) {
  co_await before;
  try {
    auto run = action();
    co_await run;
  } catch (...) {
    qDebug().noquote()
        << QStringLiteral("A position write under %1 failed: %2").arg(key, describeException(std::current_exception()));
  }
  const auto it = map->byKey.constFind(key);
  if (it != map->byKey.constEnd() && it->serial == serial) map->byKey.remove(key);
  done.complete();
}

}  // namespace

Completion<void> ReaderPositionWriteQueue::write(const QString& key, Action action) {
  const std::shared_ptr<Pending> map = pending();
  // Has to come before the insert, or the write would wait for its own completion.
  const Completion<void> before = waitFor(key);
  Entry entry;
  entry.serial = map->nextSerial++;
  map->byKey.insert(key, entry);
  spawn(runChained(map, key, entry.serial, before, std::move(action), entry.done), QStringLiteral("position write"));
  return entry.done;
}

Completion<void> ReaderPositionWriteQueue::waitFor(const QString& key) {
  const std::shared_ptr<Pending> map = pending();
  const auto it = map->byKey.constFind(key);
  if (it != map->byKey.constEnd()) return it->done;
  Completion<void> done;
  done.complete();
  return done;
}

bool ReaderPositionWriteQueue::isPending(const QString& key) {
  return pending()->byKey.contains(key);
}

}  // namespace maralen
