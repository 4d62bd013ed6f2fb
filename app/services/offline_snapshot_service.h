#pragma once

#include "models/book_category.h"
#include "models/book_model.h"
#include "utils/async.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <QCoroTask>

#include <optional>

namespace maralen {

// The books and categories of the built-in bookshelf snapshot.
struct BookshelfSeed {
  QList<BookCategory> categories;
  QList<BookModel> books;
};

// The bookshelf snapshot as the bookshelf reads it.
struct BookshelfSnapshot {
  QList<BookCategory> categories;
  QList<BookModel> books;
  QStringList recommendedBookIds;
};

// The offline snapshots of the home and the bookshelf. So far it holds the
// one-time seeding of the local book database from the built-in bookshelf
// snapshot, so that a first start without the network has books; the
// snapshots themselves come with the home screen, behind this same
// interface.
class OfflineSnapshotService {
 public:
  static constexpr const char* kSeededKey = "offline.seeded_from_assets.v2";
  static constexpr const char* kBookshelfAsset = "offline/bookshelf_snapshot.json";
  static constexpr const char* kBookshelfSnapshotKey = "offline.bookshelf_snapshot.v2";
  static constexpr int kSnapshotBooks = 60;

  static OfflineSnapshotService& instance();

  // Seeds the database once per process: the first call starts the run and
  // every later call joins it, finished or not. A database that already
  // holds books and categories is left alone. Never fails: a failure is
  // logged and ends the run.
  QCoro::Task<void> bootstrapBookDataIfNeeded();
  bool hasBootstrapStarted() const { return bootstrap_.has_value(); }

  // The stored bookshelf snapshot, else the built-in one (the other way
  // round with `preferBundledAsset`); all empty when neither can be read.
  QCoro::Task<BookshelfSnapshot> readBookshelfSnapshot(bool preferBundledAsset = false);
  // Saves one after another: each keeps what it is not given, stores at
  // most 60 books and the ids without repeats. A failure is only logged.
  QCoro::Task<void> saveBookshelfSnapshot(std::optional<QList<BookModel>> books,
                                          std::optional<QList<BookCategory>> categories = std::nullopt,
                                          std::optional<QStringList> recommendedBookIds = std::nullopt);

  // The module's built-in assets: "assets" in the data folder beside the
  // program.
  static QString assetFolder();
  // Reads the snapshot file; elements that are not objects or do not read
  // as records are skipped. Raises FormatError for a file that is not a JSON
  // object, and FileSystemError-like AppErrors for one that cannot be read.
  static BookshelfSeed readBookshelfSeed(const QString& path);

  OfflineSnapshotService(const OfflineSnapshotService&) = delete;
  OfflineSnapshotService& operator=(const OfflineSnapshotService&) = delete;

 private:
  friend class OfflineSnapshotServiceTestAccess;
  OfflineSnapshotService() = default;
  static QCoro::Task<void> runBootstrap(Completion<void> done, QString assetFolder);
  static QCoro::Task<void> seedDatabase(QString assetFolder);

  std::optional<Completion<void>> bootstrap_;
  // The save that runs last; the next one waits for it.
  std::optional<Completion<void>> lastSave_;
  // Tests only: where the assets are read from (the module's when empty).
  QString assetFolderOverride_;
};

}  // namespace maralen
