#include "support/test_environment.h"

#include "platform/app_paths.h"

#include <QDir>
#include <QNetworkProxyFactory>
#include <QTemporaryDir>

#include <memory>

namespace maralen::testing {
namespace {
std::unique_ptr<QTemporaryDir> processRoot;
}

void TestEnvironment::SetUp() {
  QNetworkProxyFactory::setUseSystemConfiguration(false);
  processRoot = std::make_unique<QTemporaryDir>(QDir::tempPath() + QStringLiteral("/maralen-test-XXXXXX"));
  AppPaths::setRoot(processRoot->path());
}

void TestEnvironment::TearDown() {
  AppPaths::setRoot(QString());
  processRoot.reset();
}

}  // namespace maralen::testing
