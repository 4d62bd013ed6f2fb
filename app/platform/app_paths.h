#pragma once

#include <QString>

namespace maralen {

// The standard folders the application keeps its files in. Tests redirect all
// of them under one temporary root.
class AppPaths {
 public:
  static QString applicationSupport();
  static QString documents();
  static QString temporary();
  static QString downloads();

  // Under `root`: "support", "documents", "tmp" and "Downloads". An empty
  // root returns to the platform's folders.
  static void setRoot(const QString& root);
  static QString root();

  // Creates the folder (and its parents) when missing; answers its path.
  static QString ensure(const QString& path);
};

}  // namespace maralen
