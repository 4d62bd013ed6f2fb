/*
 * Picks the key-value store for the application context by making the candidates in turn and
 * testing them with a write, a read and a remove. createStore answers from the context's slot when
 * a choice is there, else it joins the one selection under way. select tries the preferences, then
 * the box, then falls back to memory; exceptions from makers and probes are logged and turned into
 * null or false, so they only steer the choice.
 */
#include "storage/store_factory.h"

#include "storage/content_cache_store_io.h"
#include "storage/indexeddb_store.h"
#include "storage/memory_store.h"
#include "storage/shared_prefs_store.h"
#include "utils/app_context.h"
#include "utils/async.h"
#include "utils/clock.h"

#include <QDebug>

namespace maralen {
namespace {

StoreFactory::State& state() {
  return AppContext::current().get<StoreFactory::State>();
}

// A missing maker, one that throws and one that answers null look alike to select: a null store,
// which probe rejects. The maker comes by reference, so the caller must keep it alive until this
// task ends; select does, holding its candidates by value.
QCoro::Task<std::shared_ptr<KvStore>> tryMake(const StoreCandidates::Maker& maker, const char* name) {
  if (!maker) co_return std::shared_ptr<KvStore>();
  try {
    std::shared_ptr<KvStore> store = co_await maker();
    co_return store;
  } catch (const std::exception& error) {
    qWarning() << "[Store]" << name << "store unavailable:" << error.what();
  }
  co_return std::shared_ptr<KvStore>();
}

QCoro::Task<std::shared_ptr<KvStore>> select(StoreCandidates candidates) {
  std::shared_ptr<KvStore> candidate = co_await tryMake(candidates.preferences, "preferences");
  if (!co_await StoreFactory::probe(candidate)) candidate = co_await tryMake(candidates.box, "box");
  std::shared_ptr<KvStore> chosen;
  if (candidate && co_await StoreFactory::probe(candidate)) chosen = candidate;
  if (!chosen) {
    qWarning() << "[Store] no persistent store passed the probe; keeping everything in memory";
    chosen = std::make_shared<MemoryStore>();
  }
  // Filled before the shared run ends, so later createStore calls return from the slot without a
  // new selection.
  state().chosen = chosen;
  co_return chosen;
}

}  // namespace

StoreCandidates StoreCandidates::standard() {
  StoreCandidates candidates;
  candidates.preferences = []() -> QCoro::Task<std::shared_ptr<KvStore>> {
    // The content cache's folder is read while the preferences load: the
    // two reads do not wait for each other's turn on the UI thread.
    FileContentCacheStore::FolderRead folder = FileContentCacheStore::readFolder(nativeContentCacheFolder());
    std::shared_ptr<SharedPrefsStore> preferences = co_await SharedPrefsStore::create();
    co_return co_await withNativeContentCache(std::move(preferences), std::move(folder));
  };
  candidates.box = []() -> QCoro::Task<std::shared_ptr<KvStore>> {
    std::shared_ptr<KvStore> box = co_await IndexedDbStore::create();
    co_return box;
  };
  return candidates;
}

QCoro::Task<std::shared_ptr<KvStore>> StoreFactory::createStore() {
  StoreFactory::State& factory = state();
  if (factory.chosen) co_return std::shared_ptr<KvStore>(factory.chosen);
  // A copy, so a selection under way keeps its own makers even if the slot's candidates are
  // replaced.
  StoreCandidates candidates = factory.candidates;
  auto start = [candidates]() { return select(candidates); };
  std::shared_ptr<KvStore> chosen = co_await factory.selection.run(start);
  co_return chosen;
}

std::shared_ptr<KvStore> StoreFactory::chosenStore() {
  return state().chosen;
}

QCoro::Task<bool> StoreFactory::probe(std::shared_ptr<KvStore> candidate) {
  if (!candidate) co_return false;
  try {
    const QString key = QString::fromLatin1(kProbeKey);
    const QString written = QString::number(Clock::current().nowMs());
    if (!co_await candidate->setString(key, written)) co_return false;
    const std::optional<QString> readBack = candidate->getString(key);
    co_await candidate->remove(key);
    // The key is removed before this comparison, on a mismatch too. An absent value never equals
    // the written text.
    co_return readBack == written;
  } catch (const std::exception& error) {
    qWarning() << "[Store] probe failed:" << error.what();
  }
  co_return false;
}

}  // namespace maralen
