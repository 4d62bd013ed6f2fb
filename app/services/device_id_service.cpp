/*
 * Serves two ids through one path: get() answers from the slot's cached copy, or else runs load()
 * through the slot's SingleFlight, which reads the preferences, generates an id if needed and
 * stores it. The device and install slots are separate, so one can be loaded while the other is
 * still empty. The header builder awaits both.
 */
#include "services/device_id_service.h"

#include "platform/platform_info.h"
#include "storage/prefs_store.h"
#include "utils/app_context.h"
#include "utils/clock.h"

#include <QRandomGenerator>

namespace maralen {
namespace {

QString randomCharacters(int count) {
  static constexpr char kAlphabet[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  // Leaves out the terminating NUL: 37 bytes give 36, so bounded() draws 0 to 35 and no NUL gets
  // into an id.
  constexpr quint32 kSize = sizeof(kAlphabet) - 1;
  QRandomGenerator* generator = QRandomGenerator::system();
  QString text;
  text.reserve(count);
  for (int i = 0; i < count; ++i) text.append(QLatin1Char(kAlphabet[generator->bounded(kSize)]));
  return text;
}

}  // namespace

DeviceIdService& DeviceIdService::instance() {
  return AppContext::current().slot<DeviceIdService>(
      [] { return std::unique_ptr<DeviceIdService>(new DeviceIdService); });
}

QString DeviceIdService::generateDeviceId() {
  return QStringLiteral("dev_%1_%2_%3")
      .arg(PlatformInfo::platformName())
      .arg(Clock::current().nowMs())
      .arg(randomCharacters(6));
}

QString DeviceIdService::generateInstallId() {
  return QStringLiteral("inst_%1_%2").arg(Clock::current().nowMs()).arg(randomCharacters(8));
}

QCoro::Task<QString> DeviceIdService::getDeviceId() {
  return get(device_, QString::fromLatin1(kDeviceIdKey), &generateDeviceId);
}

QCoro::Task<QString> DeviceIdService::getInstallId() {
  return get(install_, QString::fromLatin1(kInstallIdKey), &generateInstallId);
}

// The slot is used again after the suspension, so it must outlive the call; both callers pass
// members of the service.
QCoro::Task<QString> DeviceIdService::get(Slot& slot, QString key, QString (*generate)()) {
  if (slot.cached) co_return QString(*slot.cached);
  auto start = [key, generate]() { return load(key, generate); };
  QString id = co_await slot.loading.run(start);
  // Reached only when the load succeeded; an exception leaves the slot empty.
  slot.cached = id;
  co_return id;
}

QCoro::Task<QString> DeviceIdService::load(QString key, QString (*generate)()) {
  PrefsStore prefs = co_await PrefsStore::getInstance();
  QString id = prefs.getString(key).value_or(QString());
  // An empty stored id is as good as none: it would identify nothing.
  if (id.isEmpty()) id = generate();
  // Written back even when it was there, so the store holds it as a text.
  if (!co_await prefs.setString(key, id)) throw AppError(QStringLiteral("the %1 could not be stored").arg(key));
  co_return id;
}

QCoro::Task<QMap<QString, QString>> DeviceIdService::buildIdentityHeaders() {
  // One after the other; if either id fails, the exception leaves here and no partial headers are
  // returned.
  const QString deviceId = co_await getDeviceId();
  const QString installId = co_await getInstallId();
  QMap<QString, QString> headers;
  headers.insert(QStringLiteral("X-Device-ID"), deviceId);
  headers.insert(QStringLiteral("X-Install-ID"), installId);
  co_return headers;
}

}  // namespace maralen
