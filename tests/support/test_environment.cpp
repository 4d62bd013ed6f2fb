/*
 * Turns off system proxy lookup and keeps one temporary root from SetUp to TearDown for the whole
 * test program.
 */
#include "support/test_environment.h"

#include <QDir>
#include <QNetworkProxyFactory>
#include <QTemporaryDir>

#include <memory>

namespace maralen::testing {
namespace {
std::unique_ptr<QTemporaryDir> rootDir;
}

void TestEnvironment::SetUp() {
  QNetworkProxyFactory::setUseSystemConfiguration(false);
  rootDir = std::make_unique<QTemporaryDir>(QDir::tempPath() + QStringLiteral("/maralen-test-XXXXXX"));
}

void TestEnvironment::TearDown() {
  rootDir.reset();
}

QString TestEnvironment::processRoot() {
  // Empty before SetUp and again after TearDown.
  return rootDir ? rootDir->path() : QString();
}

}  // namespace maralen::testing
