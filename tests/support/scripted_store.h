#pragma once

#include "storage/kv_store.h"
#include "storage/memory_store.h"
#include "utils/app_error.h"

#include <QStringList>

#include <map>
#include <set>

namespace maralen::testing {

// A store in memory that can misbehave on demand: keep nothing and report
// false, read texts back changed, or fail. It records every key written or
// removed and counts the writes per key, failed ones included.
class ScriptedStore final : public KvStore {
 public:
  // Writes complete with false and store nothing.
  bool answerFalse = false;
  // Texts read back with "-changed" appended.
  bool readBackOther = false;
  // Every write fails.
  bool failWrites = false;
  // Writes and removals of these keys fail with "cannot write <key>".
  std::set<QString> failingKeys;
  // Removals of these keys fail.
  std::set<QString> failingRemovals;

  QStringList attempts;
  std::map<QString, int> writes;

  std::optional<KvValue> find(const QString& key, KvType as) const override {
    std::optional<KvValue> value = inner_.find(key, as);
    if (const QString* text = value ? std::get_if<QString>(&*value) : nullptr; text && readBackOther)
      return *text + QStringLiteral("-changed");
    return value;
  }
  QCoro::Task<void> put(QString key, KvValue value) override {
    attempts << key;
    ++writes[key];
    failFor(key);
    if (failWrites) throw AppError(QStringLiteral("store write refused"));
    if (answerFalse) throw KvNotStored(QStringLiteral("store kept nothing"));
    co_await inner_.put(key, std::move(value));
  }
  QCoro::Task<void> erase(QString key) override {
    attempts << key;
    failFor(key);
    if (failingRemovals.count(key)) throw AppError(QStringLiteral("store remove refused"));
    co_await inner_.erase(key);
  }
  QSet<QString> keys() const override { return inner_.keys(); }

 private:
  void failFor(const QString& key) const {
    if (failingKeys.count(key)) throw AppError(QStringLiteral("cannot write %1").arg(key));
  }
  MemoryStore inner_;
};

}  // namespace maralen::testing
