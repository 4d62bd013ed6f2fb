#pragma once

#include <QString>

#include <QCoroTask>

#include <optional>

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

// The application-support and documents folders as absolute paths, or
// nullopt when the platform cannot name them. They never fail.
QCoro::Task<std::optional<QString>> getSupportPathOrNull();
QCoro::Task<std::optional<QString>> getDocumentsPathOrNull();

}  // namespace maralen
