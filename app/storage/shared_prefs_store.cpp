/*
 * Adapts the typed preferences to the generic store interface: the requested type picks the
 * getter, the type held by the value picks the setter, and a result of false turns into an
 * exception, which the interface requires of its core operations.
 */
#include "storage/shared_prefs_store.h"

namespace maralen {

QCoro::Task<std::shared_ptr<SharedPrefsStore>> SharedPrefsStore::create() {
  std::shared_ptr<PlatformPreferences> preferences = co_await PlatformPreferences::getInstance();
  co_return std::make_shared<SharedPrefsStore>(std::move(preferences));
}

SharedPrefsStore::SharedPrefsStore(std::shared_ptr<PlatformPreferences> preferences)
    : preferences_(std::move(preferences)) {}

// Far stricter than the lenient reads of the memory store: a stored integer 5 gives 5.0 when read
// as Double, but nothing when read as String.
std::optional<KvValue> SharedPrefsStore::find(const QString& key, KvType as) const {
  switch (as) {
    case KvType::String: return preferences_->getString(key);
    case KvType::Int: return preferences_->getInt(key);
    case KvType::Double: return preferences_->getDouble(key);
    case KvType::Bool: return preferences_->getBool(key);
    case KvType::StringList: return preferences_->getStringList(key);
  }
  return std::nullopt;
}

QCoro::Task<void> SharedPrefsStore::put(QString key, KvValue value) {
  struct Visitor {
    PlatformPreferences& preferences;
    QString key;
    QCoro::Task<bool> operator()(QString text) { return preferences.setString(std::move(key), std::move(text)); }
    QCoro::Task<bool> operator()(qint64 number) { return preferences.setInt(std::move(key), number); }
    QCoro::Task<bool> operator()(double number) { return preferences.setDouble(std::move(key), number); }
    QCoro::Task<bool> operator()(bool flag) { return preferences.setBool(std::move(key), flag); }
    QCoro::Task<bool> operator()(QStringList list) {
      return preferences.setStringList(std::move(key), std::move(list));
    }
  };
  // The visitor gets its own copy of the key and moves it into the setter; the original is still
  // needed for the error message.
  QCoro::Task<bool> written = std::visit(Visitor{*preferences_, key}, std::move(value));
  if (!co_await written) throw KvNotStored(QStringLiteral("the preferences could not store %1").arg(key));
}

QCoro::Task<void> SharedPrefsStore::erase(QString key) {
  QCoro::Task<bool> removed = preferences_->remove(key);
  // Removing a missing key succeeds as long as the file could be written.
  if (!co_await removed) throw KvNotStored(QStringLiteral("the preferences could not remove %1").arg(key));
}

QSet<QString> SharedPrefsStore::keys() const {
  return preferences_->getKeys();
}

}  // namespace maralen
