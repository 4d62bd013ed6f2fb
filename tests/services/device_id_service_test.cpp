#include "services/device_id_service.h"
#include "platform/platform_info.h"
#include "storage/platform_preferences.h"
#include "storage/prefs_store.h"
#include "storage/store_factory.h"
#include "support/coro_helpers.h"
#include "support/scripted_store.h"
#include "support/temp_app_folders.h"
#include "support/virtual_clock.h"
#include "utils/app_error.h"

#include <QRegularExpression>

#include <gtest/gtest.h>

namespace maralen::testing {
namespace {

class DeviceIdServiceTest : public ::testing::Test {
 protected:
  // A new process: nothing cached, the store chosen again from disk.
  static void reset() {
    DeviceIdService::resetForTests();
    PlatformPreferences::resetForTests();
    StoreFactory::resetForTests();
  }

  TempAppFolders folders_;
  ScopedVirtualClock clock_;
  DeviceIdService& service_ = DeviceIdService::instance();
};

TEST_F(DeviceIdServiceTest, IdentifiersHaveTheirFormatAndTheHeadersCarryThem) {
  const QMap<QString, QString> headers = runTask(service_.buildIdentityHeaders());
  ASSERT_EQ(headers.keys(), (QStringList{"X-Device-ID", "X-Install-ID"}));
  const QString ms = QString::number(clock_->nowMs());
  EXPECT_TRUE(QRegularExpression(QStringLiteral("^dev_%1_%2_[a-z0-9]{6}$").arg(PlatformInfo::platformName(), ms))
                  .match(headers.value(QStringLiteral("X-Device-ID")))
                  .hasMatch())
      << headers.value(QStringLiteral("X-Device-ID")).toStdString();
  EXPECT_TRUE(QRegularExpression(QStringLiteral("^inst_%1_[a-z0-9]{8}$").arg(ms))
                  .match(headers.value(QStringLiteral("X-Install-ID")))
                  .hasMatch())
      << headers.value(QStringLiteral("X-Install-ID")).toStdString();
  PrefsStore prefs = runTask(PrefsStore::getInstance());
  EXPECT_EQ(prefs.getString(QStringLiteral("device_id")), headers.value(QStringLiteral("X-Device-ID")));
  EXPECT_EQ(prefs.getString(QStringLiteral("install_id")), headers.value(QStringLiteral("X-Install-ID")));
}

TEST_F(DeviceIdServiceTest, TheIdentifiersStayTheSameAcrossCallsAndRestarts) {
  const QMap<QString, QString> first = runTask(service_.buildIdentityHeaders());
  EXPECT_EQ(runTask(service_.buildIdentityHeaders()), first);
  clock_->advance(60000);
  reset();
  EXPECT_EQ(runTask(DeviceIdService::instance().buildIdentityHeaders()), first);
}

TEST_F(DeviceIdServiceTest, ConcurrentFirstCallsShareOneLoadAndOneWrite) {
  auto store = std::make_shared<ScriptedStore>();
  StoreFactory::useStoreForTests(store);
  QCoro::Task<QString> first = service_.getDeviceId();
  QCoro::Task<QString> second = service_.getDeviceId();
  const QString id = runTask(first);
  EXPECT_EQ(runTask(second), id);
  EXPECT_EQ(runTask(service_.getDeviceId()), id);
  EXPECT_EQ(store->writes[QStringLiteral("device_id")], 1);
}

TEST_F(DeviceIdServiceTest, AStoredIdentifierOfAnyFormIsUsedUnchanged) {
  auto store = std::make_shared<ScriptedStore>();
  ASSERT_TRUE(runTask(store->setString(QStringLiteral("device_id"), QStringLiteral("legacy-DEVICE 42"))));
  StoreFactory::useStoreForTests(store);
  EXPECT_EQ(runTask(service_.getDeviceId()), QStringLiteral("legacy-DEVICE 42"));
}

TEST_F(DeviceIdServiceTest, AFailingStoreFailsTheHeadersAndTheNextCallTriesAgain) {
  auto store = std::make_shared<ScriptedStore>();
  store->failWrites = true;
  StoreFactory::useStoreForTests(store);
  EXPECT_THROW(runTask(service_.buildIdentityHeaders()), AppError);
  store->failWrites = false;
  const QMap<QString, QString> headers = runTask(service_.buildIdentityHeaders());
  EXPECT_EQ(store->getString(QStringLiteral("device_id")), headers.value(QStringLiteral("X-Device-ID")));
  EXPECT_EQ(store->writes[QStringLiteral("device_id")], 2);
}

TEST(DeviceIdGeneration, RandomPartsDifferAndUseTheAlphabet) {
  QSet<QString> seen;
  for (int i = 0; i < 200; ++i) {
    const QString id = DeviceIdService::generateInstallId();
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^inst_[0-9]+_[a-z0-9]{8}$")).match(id).hasMatch());
    seen.insert(id.right(8));
  }
  EXPECT_EQ(seen.size(), 200);
}

}  // namespace
}  // namespace maralen::testing
