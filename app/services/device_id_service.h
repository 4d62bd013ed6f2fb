#pragma once

#include "utils/async.h"

#include <QMap>
#include <QString>

#include <optional>

namespace maralen {

// The device id and the install id, generated once, kept in the
// preferences and sent with requests as identity headers. Concurrent first
// callers share one load, so they never generate two different ids.
class DeviceIdService {
 public:
  static constexpr const char* kDeviceIdKey = "device_id";
  static constexpr const char* kInstallIdKey = "install_id";

  // The one service, in the application context.
  static DeviceIdService& instance();
  // Tests only (defined in the test support library): forget the loaded
  // ids, as a new process would.
  static void resetForTests();

  // Fail when the preferences fail; the next call tries again.
  QCoro::Task<QString> getDeviceId();
  QCoro::Task<QString> getInstallId();
  // {"X-Device-ID": device id, "X-Install-ID": install id}.
  QCoro::Task<QMap<QString, QString>> buildIdentityHeaders();

  // "dev_<platform>_<epoch ms>_<6 random>" and "inst_<epoch ms>_<8 random>",
  // the random characters drawn uniformly from a-z and 0-9 by the system's
  // cryptographically secure generator.
  static QString generateDeviceId();
  static QString generateInstallId();

 private:
  DeviceIdService() = default;

  struct Slot {
    std::optional<QString> cached;
    SingleFlight<QString> loading;
  };
  QCoro::Task<QString> get(Slot& slot, QString key, QString (*generate)());
  static QCoro::Task<QString> load(QString key, QString (*generate)());

  Slot device_;
  Slot install_;
};

}  // namespace maralen
