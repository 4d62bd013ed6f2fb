/*
 * Asks the check installed in the current AppContext for an update and holds back one that matches
 * the stored dismissal. The dismissal is a single preference string, written by dismissUpdate and
 * read by checkForUpdates, so dismissing another update replaces the earlier one. Preference
 * failures end here, while an exception from the installed check reaches the caller.
 */
#include "services/background_update_service.h"

#include "storage/platform_preferences.h"
#include "utils/app_context.h"
#include "utils/app_error.h"

#include <QDebug>

namespace maralen {

namespace {

struct UpdateCheckSlot {
  BackgroundUpdateService::Check check;
};

}  // namespace

QCoro::Task<std::optional<UpdateInfo>> BackgroundUpdateService::checkAndDownload(bool force) {
  return checkForUpdates(force, false);
}

QCoro::Task<std::optional<UpdateInfo>> BackgroundUpdateService::checkForUpdates(bool force, bool includeDismissed) {
  // A copy, so that an install during the wait below cannot destroy the function whose answer is
  // still pending.
  const Check check = AppContext::current().get<UpdateCheckSlot>().check;
  if (!check) co_return std::nullopt;
  QCoro::Task<std::optional<UpdateInfo>> answer = check(force);
  std::optional<UpdateInfo> found = co_await answer;
  if (!found || found->isForceUpdate || includeDismissed) co_return found;
  QCoro::Task<std::optional<QString>> reading = dismissedTarget();
  const std::optional<QString> dismissed = co_await reading;
  if (dismissed && *dismissed == targetOf(*found)) co_return std::nullopt;
  co_return found;
}

QString BackgroundUpdateService::targetOf(const UpdateInfo& info) {
  // Version " 2.1.0" with build "45" gives "2.1.0+45". Build 46 of the same version is another
  // target, so it is offered despite the dismissal.
  return info.version.trimmed() + u'+' + info.build.trimmed();
}

QCoro::Task<void> BackgroundUpdateService::dismissUpdate(UpdateInfo info) {
  // checkForUpdates returns forced updates before it reads the dismissal, so storing one would
  // only overwrite a useful record.
  if (info.isForceUpdate) co_return;
  try {
    QCoro::Task<std::shared_ptr<PlatformPreferences>> opening = PlatformPreferences::getInstance();
    const std::shared_ptr<PlatformPreferences> prefs = co_await opening;
    QCoro::Task<bool> writing = prefs->setString(QString::fromLatin1(kDismissedTargetKey), targetOf(info));
    if (!co_await writing) qDebug().noquote() << QStringLiteral("[Update] the dismissal was not stored");
  } catch (...) {
    qDebug().noquote()
        << QStringLiteral("[Update] the dismissal was not stored: %1").arg(describeException(std::current_exception()));
  }
}

QCoro::Task<std::optional<QString>> BackgroundUpdateService::dismissedTarget() {
  try {
    QCoro::Task<std::shared_ptr<PlatformPreferences>> opening = PlatformPreferences::getInstance();
    const std::shared_ptr<PlatformPreferences> prefs = co_await opening;
    co_return prefs->getString(QString::fromLatin1(kDismissedTargetKey));
  } catch (...) {
    co_return std::nullopt;
  }
}

void BackgroundUpdateService::install(Check check) {
  AppContext::current().get<UpdateCheckSlot>().check = std::move(check);
}

}  // namespace maralen
