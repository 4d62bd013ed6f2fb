/*
 * Wraps the process's key-value store in a facade and clears it selectively: the keys are listed
 * once, checked against two keep lists, and the rest are removed one by one.
 */
#include "storage/prefs_store.h"

#include "storage/file_system_error.h"
#include "storage/store_factory.h"

#include <array>

namespace maralen {
namespace {

// Matched as whole keys: "device_id" is kept, "device_id_old" is not.
constexpr std::array kKeptKeys = {
    u"device_id",
    u"install_id",
    u"auth_token",
    u"refresh_token",
    u"user_data",
    u"account_session_revoked",
    u"native_auth_token_blocked",
    u"native_refresh_token_blocked",
};

// Matched at the start of a key, so "scroll_position_12" is kept.
constexpr std::array kKeptPrefixes = {
    u"book.continue_reading.v1.",
    u"reading.reminder.v1.",
    u"support.notifications.",
    u"support.notified.",
    u"scroll_position_",
    u"book_page_position_",
    u"book_page_segment_",
    u"book_page_turn_mode_",
    u"reading_progress_",
    u"article_reader_scroll_position_v1_",
    // The reader's own marks, which no server holds a copy of.
    u"bookmarks_",
};

}  // namespace

QCoro::Task<PrefsStore> PrefsStore::getInstance() {
  std::shared_ptr<KvStore> store = co_await createStore();
  co_return PrefsStore(std::move(store));
}

PrefsStore::PrefsStore(std::shared_ptr<KvStore> store) : store_(std::move(store)) {}

bool PrefsStore::isKeptByClear(const QString& key) {
  for (const char16_t* kept : kKeptKeys)
    if (key == QStringView(kept)) return true;
  for (const char16_t* prefix : kKeptPrefixes)
    if (key.startsWith(QStringView(prefix))) return true;
  return false;
}

QCoro::Task<void> PrefsStore::clearContentCache() {
  // The copy in the coroutine frame lets the clearing go on when the facade, often a short-lived
  // object, is destroyed meanwhile.
  std::shared_ptr<KvStore> store = store_;
  // A fixed list: removals do not disturb the loop, and keys added while it waits are not visited.
  const QSet<QString> keys = store->getKeys();
  for (const QString& key : keys) {
    if (isKeptByClear(key)) continue;
    if (!co_await store->remove(key)) throw FileSystemError(QStringLiteral("could not remove the key %1").arg(key));
  }
}

}  // namespace maralen
