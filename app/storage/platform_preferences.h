#pragma once

#include "storage/kv_store.h"
#include "storage/storage_worker.h"
#include "utils/async.h"
#include "utils/json.h"

#include <QString>

#include <functional>
#include <map>
#include <memory>
#include <vector>

namespace maralen {

// The platform's preferences store: one typed JSON file in the
// application-support folder, held in memory. Reads answer from memory; a
// write replaces the whole file atomically on the storage worker and only
// then becomes visible, so memory never runs ahead of the disk. Writes that
// arrive while one is on disk are written together in the next replacement.
// The worker also makes the new contents and drops the old ones: the UI
// thread only swaps them.
//
// JSON keeps the value types apart: texts, integers, reals ("3.0"),
// booleans and arrays of texts. Entries of any other shape (hand edits) are
// kept and written back, but no typed getter answers them.
class PlatformPreferences : public std::enable_shared_from_this<PlatformPreferences> {
 public:
  static constexpr const char* kFileName = "shared_preferences.json";

  // The store on <application support>/shared_preferences.json, kept in the
  // application context and loaded by its first caller. Fails when the file
  // exists but cannot be read, or when the folder cannot be made. A damaged
  // file (not a JSON object: cut short, empty, garbled) is renamed to
  // "<file>.corrupt-<time>" with a warning, and the store starts empty.
  static QCoro::Task<std::shared_ptr<PlatformPreferences>> getInstance();
  static QString defaultFilePath();
  // Tests only (defined in the test support library): forgets the store, as
  // a new process would.
  static void resetForTests();

  // The application context's slot behind getInstance().
  struct Instance {
    std::shared_ptr<PlatformPreferences> store;
    SingleFlight<std::shared_ptr<PlatformPreferences>> loading;
  };

  // A store over any file; getInstance uses it for the default one.
  static QCoro::Task<std::shared_ptr<PlatformPreferences>> load(QString filePath);

  const QString& filePath() const { return path_; }

  std::optional<QString> getString(const QString& key) const;
  // Integers only.
  std::optional<qint64> getInt(const QString& key) const;
  // Reals, and integers converted.
  std::optional<double> getDouble(const QString& key) const;
  std::optional<bool> getBool(const QString& key) const;
  std::optional<QStringList> getStringList(const QString& key) const;
  bool containsKey(const QString& key) const;
  QSet<QString> getKeys() const;

  // Each completes with true once the value is on disk, false when the file
  // could not be written (the value is then not kept either). A double that
  // JSON cannot hold (NaN, infinities) is refused with false.
  QCoro::Task<bool> setString(QString key, QString value);
  QCoro::Task<bool> setInt(QString key, qint64 value);
  QCoro::Task<bool> setDouble(QString key, double value);
  QCoro::Task<bool> setBool(QString key, bool value);
  QCoro::Task<bool> setStringList(QString key, QStringList value);
  QCoro::Task<bool> remove(QString key);

  // The in-memory contents: typed values, and other entries kept verbatim.
  struct Contents {
    std::map<QString, KvValue> values;
    std::map<QString, Json> others;
  };

 private:
  // Applied on the storage worker: a change touches only the contents.
  using Change = std::function<void(Contents&)>;
  // Changes written together; completes with whether they reached the disk.
  struct Group {
    std::vector<Change> changes;
    Completion<bool> written;
    StorageWorker::PendingWrite pending = StorageWorker::pendingWrite();
  };

  PlatformPreferences(QString path, Contents contents);

  const KvValue* find(const QString& key) const;
  QCoro::Task<bool> change(Change change);
  QCoro::Task<void> writeLoop();

  QString path_;
  std::shared_ptr<const Contents> contents_;
  std::shared_ptr<Group> pending_;
  bool writing_ = false;
};

}  // namespace maralen
