#pragma once

#include "storage/box.h"
#include "utils/async.h"

#include <QString>
#include <QThreadPool>

#include <map>
#include <memory>

namespace maralen {

// The embedded box store: named boxes, one file per box (and its lock file)
// in the folder the engine was initialised on. A box stays open, once
// opened, as long as the engine (one per application context); opening it
// again answers the same box.
class BoxEngine {
 public:
  static BoxEngine& instance();

  // Sets the folder (made when missing) in which boxes are opened.
  void init(const QString& folder);
  QString folder() const { return folder_; }

  // Opens the box "<name>" from "<folder>/<name>.box", guarded by an OS lock
  // on "<folder>/<name>.lock". Fails with FileSystemError (a lock that another
  // live process holds gives a message containing "lock failed"),
  // FormatError for a file that is not a box, StateError before init.
  QCoro::Task<std::shared_ptr<Box>> openBox(QString name);

  static QString boxFileName(const QString& name) { return name + QStringLiteral(".box"); }
  static QString lockFileName(const QString& name) { return name + QStringLiteral(".lock"); }

  // Closes every open box (tests, and an orderly shutdown).
  QCoro::Task<void> closeAll();

  // Ends with the application context that holds it.
  ~BoxEngine();

 private:
  BoxEngine();
  QCoro::Task<std::shared_ptr<Box>> openFile(QString name, QString boxPath, QString lockPath);

  QString folder_;
  QThreadPool io_;
  std::map<QString, std::shared_ptr<Box>> open_;
  std::map<QString, std::shared_ptr<SingleFlight<std::shared_ptr<Box>>>> opening_;
};

}  // namespace maralen
