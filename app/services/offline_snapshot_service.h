#pragma once

#include "models/book_category.h"
#include "models/book_model.h"
#include "utils/async.h"

#include <QList>
#include <QString>

#include <QCoroTask>

#include <optional>

namespace maralen {

// The books and categories of the built-in bookshelf snapshot.
struct BookshelfSeed {
  QList<BookCategory> categories;
  QList<BookModel> books;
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

  static OfflineSnapshotService& instance();

  // Seeds the database once per process: the first call starts the run and
  // every later call joins it, finished or not. A database that already
  // holds books and categories is left alone. Never fails: a failure is
  // logged and ends the run.
  QCoro::Task<void> bootstrapBookDataIfNeeded();
  bool hasBootstrapStarted() const { return bootstrap_.has_value(); }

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
  // Tests only: where the assets are read from (the module's when empty).
  QString assetFolderOverride_;
};

}  // namespace maralen
