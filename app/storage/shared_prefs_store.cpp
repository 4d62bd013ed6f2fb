#include "storage/shared_prefs_store.h"

namespace maralen {

QCoro::Task<std::shared_ptr<SharedPrefsStore>> SharedPrefsStore::create() {
  std::shared_ptr<PlatformPreferences> preferences = co_await PlatformPreferences::getInstance();
  co_return std::make_shared<SharedPrefsStore>(std::move(preferences));
}

SharedPrefsStore::SharedPrefsStore(std::shared_ptr<PlatformPreferences> preferences)
    : preferences_(std::move(preferences)) {}

std::optional<QString> SharedPrefsStore::getString(const QString& key) const {
  return preferences_->getString(key);
}
QCoro::Task<bool> SharedPrefsStore::setString(QString key, QString value) {
  return preferences_->setString(std::move(key), std::move(value));
}
std::optional<qint64> SharedPrefsStore::getInt(const QString& key) const {
  return preferences_->getInt(key);
}
QCoro::Task<bool> SharedPrefsStore::setInt(QString key, qint64 value) {
  return preferences_->setInt(std::move(key), value);
}
std::optional<double> SharedPrefsStore::getDouble(const QString& key) const {
  return preferences_->getDouble(key);
}
QCoro::Task<bool> SharedPrefsStore::setDouble(QString key, double value) {
  return preferences_->setDouble(std::move(key), value);
}
std::optional<bool> SharedPrefsStore::getBool(const QString& key) const {
  return preferences_->getBool(key);
}
QCoro::Task<bool> SharedPrefsStore::setBool(QString key, bool value) {
  return preferences_->setBool(std::move(key), value);
}
std::optional<QStringList> SharedPrefsStore::getStringList(const QString& key) const {
  return preferences_->getStringList(key);
}
QCoro::Task<bool> SharedPrefsStore::setStringList(QString key, QStringList value) {
  return preferences_->setStringList(std::move(key), std::move(value));
}
QCoro::Task<bool> SharedPrefsStore::remove(QString key) {
  return preferences_->remove(std::move(key));
}
QSet<QString> SharedPrefsStore::getKeys() const {
  return preferences_->getKeys();
}

}  // namespace maralen
