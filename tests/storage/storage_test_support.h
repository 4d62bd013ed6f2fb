/*
 * Shared ground for the storage tests: whole-file reads and writes, paths inside the app's
 * folders, and a fixture that owns those folders.
 */
#pragma once

#include "platform/app_paths.h"
#include "services/device_id_service.h"
#include "storage/box_engine.h"
#include "storage/platform_preferences.h"
#include "storage/store_factory.h"
#include "storage/token_store.h"
#include "support/coro_helpers.h"
#include "support/gate.h"
#include "support/memory_token_vault.h"
#include "support/scripted_store.h"
#include "support/temp_app_folders.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <memory>

namespace maralen::testing {

inline QByteArray readAll(const QString& path) {
  QFile file(path);
  // A file that cannot be opened reads as empty, so a comparison with expected bytes fails but one
  // with empty bytes passes.
  if (!file.open(QIODevice::ReadOnly)) return {};
  return file.readAll();
}

inline void writeAll(const QString& path, const QByteArray& bytes) {
  QDir().mkpath(QFileInfo(path).absolutePath());
  QFile file(path);
  // A failed ASSERT leaves this function only; the calling test is marked as failed but carries
  // on.
  ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
  file.write(bytes);
}

inline QString supportPath(const QString& relative) {
  return QDir(AppPaths::applicationSupport()).filePath(relative);
}

inline QString documentsPath(const QString& relative) {
  return QDir(AppPaths::documents()).filePath(relative);
}

// Fresh folders for every test; the stores are fresh with the test's own
// application context.
class StorageTest : public ::testing::Test {
 protected:
  // The destructor body runs before folders_ is destroyed, so the boxes are closed while their
  // folders still exist.
  ~StorageTest() override { runTask(BoxEngine::instance().closeAll()); }

  TempAppFolders folders_;
};

}  // namespace maralen::testing
