/*
 * Hands out boxes by name, keeping one open instance per file path. A request is checked, answered
 * from the map of open boxes if possible, and otherwise goes through a flight kept per path. The
 * file is locked and replayed on the single I/O thread, which the finished box then shares for its
 * writes. A folder must be set before the first open.
 */
#include "storage/box_engine.h"

#include "storage/file_system_error.h"
#include "storage/worker_job.h"
#include "utils/app_context.h"

#include <QDir>
#include <QRegularExpression>

namespace maralen {

BoxEngine& BoxEngine::instance() {
  return AppContext::current().slot<BoxEngine>([] { return std::unique_ptr<BoxEngine>(new BoxEngine); });
}

BoxEngine::BoxEngine() {
  // One I/O thread for every box: their records reach the disk in order.
  io_.setMaxThreadCount(1);
  io_.setExpiryTimeout(-1);
}

BoxEngine::~BoxEngine() {
  io_.waitForDone();
  open_.clear();
}

void BoxEngine::init(const QString& folder) {
  // Made absolute, so a later change of working directory cannot alter the paths that key both
  // maps.
  folder_ = QDir::cleanPath(QDir(folder).absolutePath());
  QDir().mkpath(folder_);
}

QCoro::Task<std::shared_ptr<Box>> BoxEngine::openBox(QString name) {
  // The first character cannot be a dot, so "a.b-1" passes and "../x" fails.
  static const QRegularExpression safeName(QStringLiteral("^[A-Za-z0-9_][A-Za-z0-9_.-]*$"));
  if (!safeName.match(name).hasMatch()) throw FormatError(QStringLiteral("not a box name: %1").arg(name));
  if (folder_.isEmpty()) throw StateError(QStringLiteral("the box engine has no folder"));

  const QString boxPath = QDir(folder_).filePath(boxFileName(name));
  // A closed box still in the map falls through and is opened afresh.
  if (auto it = open_.find(boxPath); it != open_.end() && it->second->isOpen())
    co_return std::shared_ptr<Box>(it->second);

  std::shared_ptr<SingleFlight<std::shared_ptr<Box>>>& flight = opening_[boxPath];
  if (!flight) flight = std::make_shared<SingleFlight<std::shared_ptr<Box>>>();
  std::shared_ptr<SingleFlight<std::shared_ptr<Box>>> keep = flight;
  const QString lockPath = QDir(folder_).filePath(lockFileName(name));
  auto start = [this, name, boxPath, lockPath]() { return openFile(name, boxPath, lockPath); };
  std::shared_ptr<Box> box = co_await keep->run(start);
  co_return box;
}

QCoro::Task<std::shared_ptr<Box>> BoxEngine::openFile(QString name, QString boxPath, QString lockPath) {
  struct Opened {
    std::shared_ptr<BoxFile> file;
    std::shared_ptr<BoxFile::Entries> entries;
  };
  // Entries live on the heap, so the pointer given to the replay outlasts moves of the result.
  auto openOnDisk = [boxPath, lockPath] {
    auto entries = std::make_shared<BoxFile::Entries>();
    std::shared_ptr<BoxFile> file = BoxFile::open(boxPath, lockPath, entries.get());
    return Opened{std::move(file), std::move(entries)};
  };
  Opened opened = co_await runOnWorker<Opened>(&io_, openOnDisk);
  auto box = std::make_shared<Box>(name, std::move(opened.file), std::move(*opened.entries), &io_);
  // Reached only after a successful open; a throw above leaves the map unchanged.
  open_[boxPath] = box;
  co_return box;
}

QCoro::Task<void> BoxEngine::closeAll() {
  // Emptied before the first suspension, so an open during the closes cannot alter the map being
  // walked.
  std::map<QString, std::shared_ptr<Box>> boxes = std::exchange(open_, {});
  for (auto& [path, box] : boxes) co_await box->close();
}

}  // namespace maralen
