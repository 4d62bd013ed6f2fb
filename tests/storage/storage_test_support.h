#pragma once

#include "platform/app_paths.h"
#include "services/device_id_service.h"
#include "storage/box_engine.h"
#include "storage/kv_store.h"
#include "storage/memory_store.h"
#include "storage/platform_preferences.h"
#include "storage/serial_queue.h"
#include "storage/store_factory.h"
#include "storage/token_store.h"
#include "storage/token_vault.h"
#include "support/coro_helpers.h"
#include "support/temp_app_folders.h"
#include "utils/app_error.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <coroutine>
#include <map>
#include <memory>
#include <vector>

namespace maralen::testing {

inline QByteArray readAll(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return {};
  return file.readAll();
}

inline void writeAll(const QString& path, const QByteArray& bytes) {
  QDir().mkpath(QFileInfo(path).absolutePath());
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
  file.write(bytes);
}

inline QString supportPath(const QString& relative) {
  return QDir(AppPaths::applicationSupport()).filePath(relative);
}

inline QString documentsPath(const QString& relative) {
  return QDir(AppPaths::documents()).filePath(relative);
}

// Fresh folders for every test; the stores are fresh with the test's own
// application context.
class StorageTest : public ::testing::Test {
 protected:
  ~StorageTest() override { runTask(BoxEngine::instance().closeAll()); }

  TempAppFolders folders_;
};

// A gate that coroutines wait on until the test opens it.
class Gate {
 public:
  struct Awaiter {
    Gate* gate;
    bool await_ready() const noexcept { return gate->open_; }
    void await_suspend(std::coroutine_handle<> handle) { gate->waiters_.push_back(handle); }
    void await_resume() const noexcept {}
  };
  Awaiter wait() { return Awaiter{this}; }
  void open() {
    open_ = true;
    for (auto handle : std::exchange(waiters_, {})) resumeFromEventLoop(handle);
  }
  int waiting() const { return int(waiters_.size()); }

 private:
  bool open_ = false;
  std::vector<std::coroutine_handle<>> waiters_;
};

// A vault in memory whose failures and timing the test controls.
class MemoryTokenVault final : public TokenVault {
 public:
  std::map<QString, QString> entries;
  bool failReads = false;
  bool failWrites = false;
  bool failRemoves = false;
  int reads = 0;
  int writes = 0;
  int removes = 0;
  // While set, reads wait for it to open.
  std::shared_ptr<Gate> readGate;

  QCoro::Task<std::optional<QString>> read(QString key) override {
    ++reads;
    if (std::shared_ptr<Gate> gate = readGate) co_await gate->wait();
    if (failReads) throw AppError(QStringLiteral("vault read refused"));
    auto it = entries.find(key);
    if (it == entries.end()) co_return std::nullopt;
    co_return QString(it->second);  // a copy: co_return would move from the map
  }
  QCoro::Task<void> write(QString key, QString value) override {
    ++writes;
    if (failWrites) throw AppError(QStringLiteral("vault write refused"));
    entries[key] = value;
    co_return;
  }
  QCoro::Task<void> remove(QString key) override {
    ++removes;
    if (failRemoves) throw AppError(QStringLiteral("vault delete refused"));
    entries.erase(key);
    co_return;
  }
};

// A store in memory that can misbehave: answer false, read back something
// else, or fail; it counts the writes per key.
class ScriptedStore final : public KvStore {
 public:
  bool answerFalse = false;
  bool readBackOther = false;
  bool failWrites = false;
  QString failRemoveKey;
  std::map<QString, int> stringWrites;

  std::optional<QString> getString(const QString& key) const override {
    std::optional<QString> value = inner_.getString(key);
    if (value && readBackOther) return *value + QStringLiteral("-changed");
    return value;
  }
  QCoro::Task<bool> setString(QString key, QString value) override {
    ++stringWrites[key];
    if (!allowed()) co_return false;
    co_return co_await inner_.setString(key, value);
  }
  std::optional<qint64> getInt(const QString& key) const override { return inner_.getInt(key); }
  QCoro::Task<bool> setInt(QString key, qint64 value) override {
    if (!allowed()) co_return false;
    co_return co_await inner_.setInt(key, value);
  }
  std::optional<double> getDouble(const QString& key) const override { return inner_.getDouble(key); }
  QCoro::Task<bool> setDouble(QString key, double value) override {
    if (!allowed()) co_return false;
    co_return co_await inner_.setDouble(key, value);
  }
  std::optional<bool> getBool(const QString& key) const override { return inner_.getBool(key); }
  QCoro::Task<bool> setBool(QString key, bool value) override {
    if (!allowed()) co_return false;
    co_return co_await inner_.setBool(key, value);
  }
  std::optional<QStringList> getStringList(const QString& key) const override { return inner_.getStringList(key); }
  QCoro::Task<bool> setStringList(QString key, QStringList value) override {
    if (!allowed()) co_return false;
    co_return co_await inner_.setStringList(key, value);
  }
  QCoro::Task<bool> remove(QString key) override {
    if (!failRemoveKey.isEmpty() && key == failRemoveKey) throw AppError(QStringLiteral("store remove refused"));
    return inner_.remove(key);
  }
  QSet<QString> getKeys() const override { return inner_.getKeys(); }

 private:
  bool allowed() const {
    if (failWrites) throw AppError(QStringLiteral("store write refused"));
    return !answerFalse;
  }
  MemoryStore inner_;
};

}  // namespace maralen::testing
