/*
 * Loads a JSON object into two ordered maps, one for values the getters can answer and one for all
 * other entries, and answers reads from an immutable snapshot of them. Setters only queue a
 * change; one write loop takes the queued group, lets a worker copy the snapshot, apply the
 * changes and replace the file, and swaps the snapshot once that has succeeded. The queue's
 * pointers and flag have no lock, so the store's methods must all be called on one thread.
 */
#include "storage/platform_preferences.h"

#include "platform/app_paths.h"
#include "storage/damaged_file.h"
#include "storage/file_system_error.h"
#include "storage/utf8_text.h"
#include "storage/worker_job.h"
#include "utils/app_context.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <cmath>
#include <limits>

namespace maralen {
namespace {

PlatformPreferences::Instance& instance() {
  return AppContext::current().get<PlatformPreferences::Instance>();
}

// Texts come back exactly as they were stored, a leading U+FEFF included.
QString textOf(const std::string& utf8) {
  return exactUtf8(QByteArrayView(utf8.data(), qsizetype(utf8.size())));
}

std::optional<KvValue> typedValue(const Json& value) {
  if (value.is_string()) return KvValue(textOf(value.get_ref<const std::string&>()));
  if (value.is_boolean()) return KvValue(value.get<bool>());
  if (value.is_number_integer()) {
    // The JSON library reports unsigned numbers as integers too. 9223372036854775808 is one more
    // than qint64 can hold, so it stays untyped and is written back as it was read instead of
    // turning negative.
    if (value.is_number_unsigned() && value.get<std::uint64_t>() > std::uint64_t(std::numeric_limits<qint64>::max()))
      return std::nullopt;
    return KvValue(qint64(value.get<std::int64_t>()));
  }
  if (value.is_number_float()) return KvValue(value.get<double>());
  if (value.is_array()) {
    QStringList list;
    list.reserve(qsizetype(value.size()));
    for (const Json& item : value) {
      // One item that is no text leaves the whole array untyped: ["a", 1] is kept as it is rather
      // than shortened to ["a"]. An empty array becomes an empty list.
      if (!item.is_string()) return std::nullopt;
      list.append(textOf(item.get_ref<const std::string&>()));
    }
    return KvValue(list);
  }
  return std::nullopt;
}

Json jsonOf(const KvValue& value) {
  struct Visitor {
    Json operator()(const QString& text) const { return toJson(text); }
    Json operator()(qint64 number) const { return Json(std::int64_t(number)); }
    Json operator()(double number) const { return Json(number); }
    Json operator()(bool flag) const { return Json(flag); }
    Json operator()(const QStringList& list) const { return toJson(list); }
  };
  return std::visit(Visitor{}, value);
}

// Runs on a worker.
PlatformPreferences::Contents readContents(const QString& path) {
  PlatformPreferences::Contents contents;
  QFile file(path);
  // A missing file is the normal first run and gives empty contents. One that exists but cannot be
  // opened must throw: starting empty would let the next write replace it.
  if (!file.exists()) return contents;
  if (!file.open(QIODevice::ReadOnly))
    throw FileSystemError(QStringLiteral("cannot read the preferences: %1").arg(file.errorString()));
  const QByteArray bytes = file.readAll();
  // readAll cannot report a failure itself. Without this check a read that broke off would look
  // like a damaged file and be moved aside.
  if (file.error() != QFileDevice::NoError)
    throw FileSystemError(QStringLiteral("cannot read the preferences: %1").arg(file.errorString()));
  // Closed before a possible rename, which Windows refuses while the file is open.
  file.close();
  // Every file this store writes is a JSON object, even an empty one; an
  // empty file or anything else is damage.
  const std::optional<Json> document = tryParseJson(bytes);
  if (!document || !document->is_object()) {
    // Moved out of the way, so that the next write does not destroy what
    // may still be recovered from it.
    const std::optional<QString> aside = DamagedFile::moveAside(path);
    if (!aside) throw FileSystemError(QStringLiteral("the preferences file is damaged and cannot be moved aside"));
    DamagedFile::reportMoved("[Prefs]", QStringLiteral("preferences file"), bytes.size(),
                             QStringLiteral("not a JSON object"), *aside,
                             QStringLiteral("the preferences start empty"));
    return contents;
  }
  for (const auto& [key, value] : document->items()) {
    if (std::optional<KvValue> typed = typedValue(value))
      contents.values.emplace(textOf(key), std::move(*typed));
    else
      contents.others.emplace(textOf(key), value);
  }
  return contents;
}

// Runs on a worker.
bool writeContents(const QString& path, const PlatformPreferences::Contents& contents) {
  Json document = Json::object();
  // Both maps are ordered by key; merge them so the file is ordered too.
  auto value = contents.values.begin();
  auto other = contents.others.begin();
  while (value != contents.values.end() || other != contents.others.end()) {
    // With values a and c and other entry b, the file gets a, b, c. The first test keeps the
    // comparison from reading past the end of the other entries; the else branch is reached only
    // while one of them is left.
    if (other == contents.others.end() || (value != contents.values.end() && value->first < other->first)) {
      document[toStd(value->first)] = jsonOf(value->second);
      ++value;
    } else {
      document[toStd(other->first)] = other->second;
      ++other;
    }
  }
  const QByteArray bytes = dumpJson(document);
  // The folder may have gone since loading. The result can be ignored, because opening the file
  // fails if the folder is still missing.
  QDir().mkpath(QFileInfo(path).absolutePath());
  // QSaveFile writes to a temporary file and renames it over the old one in commit, so an
  // interrupted write leaves the old preferences whole.
  QSaveFile file(path);
  if (!file.open(QIODevice::WriteOnly)) return false;
  if (file.write(bytes) != bytes.size()) {
    // Once cancelled, commit throws the temporary file away instead of putting it in place.
    file.cancelWriting();
    file.commit();
    return false;
  }
  return file.commit();
}

}  // namespace

PlatformPreferences::PlatformPreferences(QString path, Contents contents)
    : path_(std::move(path)), contents_(std::make_shared<const Contents>(std::move(contents))) {}

QString PlatformPreferences::defaultFilePath() {
  return QDir(AppPaths::applicationSupport()).filePath(QString::fromLatin1(kFileName));
}

QCoro::Task<std::shared_ptr<PlatformPreferences>> PlatformPreferences::getInstance() {
  Instance& state = instance();
  // co_return of a non-local lvalue would move from it (QCoro 0.8): copy.
  if (state.store) co_return std::shared_ptr<PlatformPreferences>(state.store);
  // Captures nothing on purpose: a coroutine lambda's captures live in the lambda object, not in
  // the coroutine frame. The slot is filled only after load has succeeded, so a failed load leaves
  // it empty.
  auto loadDefault = []() -> QCoro::Task<std::shared_ptr<PlatformPreferences>> {
    std::shared_ptr<PlatformPreferences> loaded = co_await load(defaultFilePath());
    instance().store = loaded;
    co_return loaded;
  };
  std::shared_ptr<PlatformPreferences> store = co_await state.loading.run(loadDefault);
  co_return store;
}

// Each call makes a separate store with its own snapshot. Two stores on one path would undo each
// other's writes, since each write replaces the whole file.
QCoro::Task<std::shared_ptr<PlatformPreferences>> PlatformPreferences::load(QString filePath) {
  const QString folder = QFileInfo(filePath).absolutePath();
  if (!QDir().mkpath(folder)) throw FileSystemError(QStringLiteral("cannot make the preferences folder"));
  auto read = [filePath] { return readContents(filePath); };
  Contents contents = co_await runOnWorker<Contents>(nullptr, read);
  // The constructor is private, which rules out make_shared.
  co_return std::shared_ptr<PlatformPreferences>(new PlatformPreferences(filePath, std::move(contents)));
}

// The pointer leads into the current snapshot and may dangle once the write loop swaps it, so the
// getters copy the value out before they return.
const KvValue* PlatformPreferences::find(const QString& key) const {
  auto it = contents_->values.find(key);
  return it == contents_->values.end() ? nullptr : &it->second;
}

std::optional<QString> PlatformPreferences::getString(const QString& key) const {
  const KvValue* value = find(key);
  if (const auto* text = value ? std::get_if<QString>(value) : nullptr) return *text;
  return std::nullopt;
}

std::optional<qint64> PlatformPreferences::getInt(const QString& key) const {
  const KvValue* value = find(key);
  if (const auto* number = value ? std::get_if<qint64>(value) : nullptr) return *number;
  return std::nullopt;
}

// Integers beyond 2^53 may be rounded: 9007199254740993 reads as 9007199254740992.
std::optional<double> PlatformPreferences::getDouble(const QString& key) const {
  const KvValue* value = find(key);
  if (!value) return std::nullopt;
  if (const auto* number = std::get_if<double>(value)) return *number;
  if (const auto* number = std::get_if<qint64>(value)) return double(*number);
  return std::nullopt;
}

std::optional<bool> PlatformPreferences::getBool(const QString& key) const {
  const KvValue* value = find(key);
  if (const auto* flag = value ? std::get_if<bool>(value) : nullptr) return *flag;
  return std::nullopt;
}

std::optional<QStringList> PlatformPreferences::getStringList(const QString& key) const {
  const KvValue* value = find(key);
  if (const auto* list = value ? std::get_if<QStringList>(value) : nullptr) return *list;
  return std::nullopt;
}

// Also true for untyped entries, so a key can be present while every typed getter answers nothing
// for it.
bool PlatformPreferences::containsKey(const QString& key) const {
  return contents_->values.count(key) || contents_->others.count(key);
}

QSet<QString> PlatformPreferences::getKeys() const {
  QSet<QString> keys;
  keys.reserve(qsizetype(contents_->values.size() + contents_->others.size()));
  for (const auto& entry : contents_->values) keys.insert(entry.first);
  for (const auto& entry : contents_->others) keys.insert(entry.first);
  return keys;
}

namespace {
// Runs on the worker's private copy. Erasing the untyped entry keeps a key in one map only when a
// typed value replaces, say, a null.
PlatformPreferences::Contents& put(PlatformPreferences::Contents& contents, const QString& key, KvValue value) {
  contents.others.erase(key);
  contents.values.insert_or_assign(key, std::move(value));
  return contents;
}
}  // namespace

QCoro::Task<bool> PlatformPreferences::setString(QString key, QString value) {
  return change([key, value](Contents& contents) { put(contents, key, value); });
}
QCoro::Task<bool> PlatformPreferences::setInt(QString key, qint64 value) {
  return change([key, value](Contents& contents) { put(contents, key, value); });
}
QCoro::Task<bool> PlatformPreferences::setDouble(QString key, double value) {
  // Refused before anything is queued, so no file is written. The small coroutine only wraps the
  // answer in a task.
  if (!std::isfinite(value)) return []() -> QCoro::Task<bool> { co_return false; }();
  return change([key, value](Contents& contents) { put(contents, key, value); });
}
QCoro::Task<bool> PlatformPreferences::setBool(QString key, bool value) {
  return change([key, value](Contents& contents) { put(contents, key, value); });
}
QCoro::Task<bool> PlatformPreferences::setStringList(QString key, QStringList value) {
  return change([key, value](Contents& contents) { put(contents, key, value); });
}
// A missing key is no special case: the file is still rewritten, and the result tells whether that
// worked.
QCoro::Task<bool> PlatformPreferences::remove(QString key) {
  return change([key](Contents& contents) {
    contents.values.erase(key);
    contents.others.erase(key);
  });
}

// Queues the change and waits for its group. While one group is on its way to disk, the next
// changes share a new one: if B and C arrive during the write of A, one replacement stores both,
// in call order, and both get the same result.
QCoro::Task<bool> PlatformPreferences::change(Change change) {
  if (!pending_) pending_ = std::make_shared<Group>();
  // Held locally because the loop takes pending_ away before this coroutine waits on the group.
  std::shared_ptr<Group> group = pending_;
  group->changes.push_back(std::move(change));
  if (!writing_) spawn(shared_from_this()->writeLoop(), QStringLiteral("preferences write"));
  co_return co_await group->written;
}

QCoro::Task<void> PlatformPreferences::writeLoop() {
  // Keeps the store alive until the loop ends, even if its owners let go during a write.
  std::shared_ptr<PlatformPreferences> self = shared_from_this();
  writing_ = true;
  while (pending_) {
    // Closes the group: later changes find pending_ empty and open another, which the loop
    // condition then picks up.
    std::shared_ptr<Group> group = std::exchange(pending_, nullptr);
    std::shared_ptr<const Contents> written;
    try {
      // The copy, the changes and the file all on the worker; the contents
      // in memory are only read meanwhile, on both threads.
      auto write = [path = path_, current = contents_,
                    changes = std::make_shared<const std::vector<Change>>(std::move(group->changes))]() {
        auto next = std::make_shared<Contents>(*current);
        for (const Change& apply : *changes) apply(*next);
        return writeContents(path, *next) ? std::shared_ptr<const Contents>(std::move(next))
                                          : std::shared_ptr<const Contents>();
      };
      written = co_await runOnWorker<std::shared_ptr<const Contents>>(StorageWorker::pool(), write);
    } catch (...) {
      // An exception counts as a failed write. If it escaped, the waiting setters would get no
      // result and writing_ would stay true, so no later change could start a loop.
      written.reset();
    }
    const bool ok = bool(written);
    if (ok) {
      // The old contents go on the worker too: a large map is slow to free.
      std::shared_ptr<const Contents> old = std::exchange(contents_, std::move(written));
      StorageWorker::pool()->start([old = std::move(old)]() mutable { old.reset(); });
    } else {
      qWarning() << "[Prefs] the preferences file could not be written";
    }
    // Completed after the swap, so that a caller resumed by it already reads the new value.
    group->written.complete(ok);
    // Waiting setters may still hold the group, so the marker is released here rather than with
    // the last of them.
    group->pending.reset();
  }
  // Nothing suspends between the last look at pending_ and this line, so no change can slip in
  // between and be left without a loop.
  writing_ = false;
}

}  // namespace maralen
