/*
 * Hands addresses to the platform's URL handler through a launcher slot kept in the application
 * context. An installed launcher takes precedence over the desktop one stored beside it; the
 * package name is built here too.
 */
#include "platform/url_launcher.h"

#include "utils/app_context.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QStringList>

#include <algorithm>

namespace maralen {
namespace {

struct LauncherSlot {
  std::shared_ptr<UrlLauncher> installed;
  DesktopUrlLauncher desktop;
};

LauncherSlot& launcherSlot() {
  return AppContext::current().get<LauncherSlot>();
}

}  // namespace

UrlLauncher& UrlLauncher::current() {
  LauncherSlot& slot = launcherSlot();
  // The slot owns both launchers, so a reference kept across install() may dangle.
  return slot.installed ? *slot.installed : static_cast<UrlLauncher&>(slot.desktop);
}

void UrlLauncher::install(std::shared_ptr<UrlLauncher> launcher) {
  launcherSlot().installed = std::move(launcher);
}

bool DesktopUrlLauncher::openUrl(const QUrl& url) {
  return QDesktopServices::openUrl(url);
}

QString applicationPackageName() {
  const QString name = QCoreApplication::applicationName().trimmed().toLower();
  if (name.isEmpty()) return {};
  // Empty labels are dropped: domain "b..A" with the name "App" ends as "a.b.app".
  QStringList parts = QCoreApplication::organizationDomain().trimmed().toLower().split(u'.', Qt::SkipEmptyParts);
  std::reverse(parts.begin(), parts.end());
  parts << name;
  return parts.join(u'.');
}

}  // namespace maralen
