#pragma once

#include "storage/kv_store.h"
#include "storage/platform_preferences.h"

#include <memory>

namespace maralen {

// The key-value store over the platform preferences; every operation is
// forwarded with its result unchanged.
class SharedPrefsStore final : public KvStore {
 public:
  // Obtains the process-wide platform preferences; fails when they cannot
  // be loaded.
  static QCoro::Task<std::shared_ptr<SharedPrefsStore>> create();
  explicit SharedPrefsStore(std::shared_ptr<PlatformPreferences> preferences);

  // Reads are the preferences' own typed getters; a write or removal that
  // the preferences complete with false fails with KvNotStored.
  std::optional<KvValue> find(const QString& key, KvType as) const override;
  QCoro::Task<void> put(QString key, KvValue value) override;
  QCoro::Task<void> erase(QString key) override;
  QSet<QString> keys() const override;

  const std::shared_ptr<PlatformPreferences>& preferences() const { return preferences_; }

 private:
  std::shared_ptr<PlatformPreferences> preferences_;
};

}  // namespace maralen
