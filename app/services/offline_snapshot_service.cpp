#include "services/offline_snapshot_service.h"

#include "services/book_local_db.h"
#include "storage/prefs_store.h"
#include "storage/worker_job.h"
#include "utils/app_context.h"
#include "utils/app_error.h"
#include "utils/bounded_json.h"
#include "utils/clock.h"
#include "utils/json.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QFile>

#include <memory>

namespace maralen {
namespace {

struct Instance {
  std::unique_ptr<OfflineSnapshotService> service;
};

// The snapshot is a few kilobytes; anything much larger is not ours.
constexpr qint64 kMaxSnapshotBytes = 8 * 1024 * 1024;

template <typename Record>
QList<Record> readRecords(const Json& snapshot, const char* key) {
  QList<Record> out;
  const auto it = snapshot.find(key);
  if (it == snapshot.end() || !it->is_array()) return out;
  for (const Json& item : *it) {
    if (!item.is_object()) continue;
    try {
      out << Record::fromJson(item, RecordOrigin::Snapshot);
    } catch (const std::exception&) {
      // One bad record does not cost the others.
    }
  }
  return out;
}

QStringList readIds(const Json& snapshot) {
  QStringList out;
  const auto it = snapshot.find("recommendedBookIds");
  if (it == snapshot.end() || !it->is_array()) return out;
  for (const Json& item : *it) {
    if (item.is_string())
      out << QString::fromStdString(item.get<std::string>());
    else if (item.is_number_integer())
      out << QString::number(item.get<qint64>());
  }
  return out;
}

std::optional<Json> parseSnapshot(const QByteArray& text) {
  if (text.isEmpty() || text.size() > kMaxSnapshotBytes) return std::nullopt;
  try {
    Json snapshot = parseJsonBounded(text);
    if (snapshot.is_object()) return snapshot;
  } catch (const std::exception&) {
  }
  return std::nullopt;
}

std::optional<Json> storedSnapshot(const PrefsStore& prefs) {
  const std::optional<QString> text =
      prefs.getString(QString::fromLatin1(OfflineSnapshotService::kBookshelfSnapshotKey));
  return text ? parseSnapshot(text->toUtf8()) : std::nullopt;
}

std::optional<Json> bundledSnapshot() {
  QFile file(QDir(OfflineSnapshotService::assetFolder())
                 .filePath(QString::fromLatin1(OfflineSnapshotService::kBookshelfAsset)));
  if (!file.open(QIODevice::ReadOnly) || file.size() > kMaxSnapshotBytes) return std::nullopt;
  return parseSnapshot(file.readAll());
}

}  // namespace

OfflineSnapshotService& OfflineSnapshotService::instance() {
  Instance& slot = AppContext::current().get<Instance>();
  if (!slot.service) slot.service.reset(new OfflineSnapshotService());
  return *slot.service;
}

QString OfflineSnapshotService::assetFolder() {
  if (AppContext* context = AppContext::currentOrNull()) {
    const Instance* slot = context->find<Instance>();
    if (slot && slot->service && !slot->service->assetFolderOverride_.isEmpty())
      return slot->service->assetFolderOverride_;
  }
  return QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("data/assets"));
}

BookshelfSeed OfflineSnapshotService::readBookshelfSeed(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly))
    throw AppError(QStringLiteral("cannot read %1: %2").arg(QDir::toNativeSeparators(path), file.errorString()));
  if (file.size() > kMaxSnapshotBytes)
    throw FormatError(QStringLiteral("%1 is larger than a snapshot may be").arg(QDir::toNativeSeparators(path)));
  const Json snapshot = parseJson(file.readAll());
  if (!snapshot.is_object()) throw FormatError(QStringLiteral("the bookshelf snapshot is not a JSON object"));
  return {readRecords<BookCategory>(snapshot, "categories"), readRecords<BookModel>(snapshot, "books")};
}

QCoro::Task<void> OfflineSnapshotService::bootstrapBookDataIfNeeded() {
  if (!bootstrap_) {
    bootstrap_.emplace(Resume::FromEventLoop);
    runBootstrap(*bootstrap_, assetFolder());
  }
  const Completion<void> done = *bootstrap_;
  co_await done;
}

QCoro::Task<void> OfflineSnapshotService::runBootstrap(Completion<void> done, QString folder) {
  try {
    auto seeding = seedDatabase(std::move(folder));
    co_await seeding;
  } catch (...) {
    qDebug() << "[OfflineSnapshot] seeding failed:" << describeException(std::current_exception());
  }
  done.complete();
}

QCoro::Task<void> OfflineSnapshotService::seedDatabase(QString folder) {
  PrefsStore prefs = co_await PrefsStore::getInstance();
  const QString seededKey = QString::fromLatin1(kSeededKey);
  const bool seeded = prefs.getBool(seededKey).value_or(false);

  const QString path = QDir(folder).filePath(QString::fromLatin1(kBookshelfAsset));
  auto reading = runOnWorker<BookshelfSeed>(nullptr, [path] { return readBookshelfSeed(path); });
  const BookshelfSeed seed = co_await reading;

  BookLocalDb& db = BookLocalDb::instance();
  BookListQuery everything;
  everything.includeDeleted = true;
  everything.includeInactive = true;
  auto booksRead = db.getBooks(everything);
  const QList<BookModel> localBooks = co_await booksRead;
  auto categoriesRead = db.getCategories(true);
  const QList<BookCategory> localCategories = co_await categoriesRead;

  // A library that already has both is never seeded over.
  if (!localBooks.isEmpty() && !localCategories.isEmpty()) {
    if (!seeded) {
      auto mark = prefs.setBool(seededKey, true);
      co_await mark;
    }
    co_return;
  }
  if (seed.books.isEmpty() && seed.categories.isEmpty()) co_return;
  if (!seed.categories.isEmpty()) {
    auto write = db.upsertCategories(seed.categories);
    co_await write;
  }
  if (!seed.books.isEmpty()) {
    auto write = db.upsertBooks(seed.books);
    co_await write;
  }
  auto mark = prefs.setBool(seededKey, true);
  co_await mark;
  qDebug() << "[OfflineSnapshot] seeded" << seed.categories.size() << "categories and" << seed.books.size() << "books";
}

QCoro::Task<BookshelfSnapshot> OfflineSnapshotService::readBookshelfSnapshot(bool preferBundledAsset) {
  PrefsStore prefs = co_await PrefsStore::getInstance();
  std::optional<Json> snapshot = preferBundledAsset ? bundledSnapshot() : storedSnapshot(prefs);
  if (!snapshot) snapshot = preferBundledAsset ? storedSnapshot(prefs) : bundledSnapshot();
  if (!snapshot) co_return BookshelfSnapshot{};
  co_return BookshelfSnapshot{readRecords<BookCategory>(*snapshot, "categories"),
                              readRecords<BookModel>(*snapshot, "books"), readIds(*snapshot)};
}

QCoro::Task<void> OfflineSnapshotService::saveBookshelfSnapshot(std::optional<QList<BookModel>> books,
                                                                std::optional<QList<BookCategory>> categories,
                                                                std::optional<QStringList> recommendedBookIds) {
  const std::optional<Completion<void>> previous = lastSave_;
  const Completion<void> mine(Resume::FromEventLoop);
  lastSave_ = mine;
  if (previous) {
    const Completion<void> before = *previous;
    co_await before;
  }
  try {
    PrefsStore prefs = co_await PrefsStore::getInstance();
    Json snapshot = storedSnapshot(prefs).value_or(bundledSnapshot().value_or(Json::object()));
    if (!snapshot.contains("schemaVersion")) snapshot["schemaVersion"] = 2;
    snapshot["generatedAt"] = toStd(Clock::current().nowUtc().toString(Qt::ISODateWithMs));
    if (categories) {
      Json list = Json::array();
      for (const BookCategory& category : *categories) list.push_back(category.toJson());
      snapshot["categories"] = std::move(list);
    }
    if (books) {
      Json list = Json::array();
      for (qsizetype i = 0; i < books->size() && i < kSnapshotBooks; ++i) list.push_back(books->at(i).toJson());
      snapshot["books"] = std::move(list);
    }
    if (recommendedBookIds) {
      Json list = Json::array();
      QStringList seen;
      for (const QString& id : *recommendedBookIds) {
        if (seen.contains(id)) continue;
        seen << id;
        list.push_back(toStd(id));
      }
      snapshot["recommendedBookIds"] = std::move(list);
    }
    auto text = runOnWorker<QString>(nullptr, [snapshot] { return QString::fromStdString(snapshot.dump()); });
    const QString encoded = co_await text;
    auto write = prefs.setString(QString::fromLatin1(kBookshelfSnapshotKey), encoded);
    co_await write;
  } catch (...) {
    qDebug() << "[OfflineSnapshot] bookshelf save failed:" << describeException(std::current_exception());
  }
  Completion<void> done = mine;
  done.complete();
}

}  // namespace maralen
