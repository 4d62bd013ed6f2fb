/*
 * Keeps one notification host per application context: current() creates the desktop host on first
 * use, and install() replaces it, where a null host empties the slot so that the next current()
 * creates a new one.
 */
#include "platform/local_notification_host.h"

#include "platform/freedesktop_notification_host.h"
#include "utils/app_context.h"

namespace maralen {
namespace {

struct HostSlot {
  std::shared_ptr<LocalNotificationHost> host;
};

}  // namespace

LocalNotificationHost::~LocalNotificationHost() = default;

QCoro::Task<bool> LocalNotificationHost::requestPermission() {
  co_return true;
}

LocalNotificationHost& LocalNotificationHost::current() {
  HostSlot& slot = AppContext::current().get<HostSlot>();
  if (!slot.host) slot.host = std::make_shared<FreedesktopNotificationHost>();
  return *slot.host;
}

void LocalNotificationHost::install(std::shared_ptr<LocalNotificationHost> host) {
  AppContext::current().get<HostSlot>().host = std::move(host);
}

}  // namespace maralen
