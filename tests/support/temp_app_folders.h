#pragma once

#include <QString>
#include <QTemporaryDir>

namespace maralen::testing {

// Fresh application folders for one test: support, documents, tmp and
// Downloads under a temporary root that is removed afterwards.
class TempAppFolders {
 public:
  TempAppFolders();
  ~TempAppFolders();
  TempAppFolders(const TempAppFolders&) = delete;
  TempAppFolders& operator=(const TempAppFolders&) = delete;

  QString root() const { return dir_.path(); }
  QString path(const QString& relative) const;

 private:
  QTemporaryDir dir_;
  QString previousRoot_;
};

}  // namespace maralen::testing
