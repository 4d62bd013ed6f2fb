/*
 * Keeps one HttpSettings in the application context behind a mutex. install() replaces it whole
 * and current() copies it under the same lock, so no reader sees half of an update.
 */
#include "platform/http_settings.h"

#include "utils/app_context.h"

#include <mutex>

namespace maralen {
namespace {
// In the application context; read from any thread.
struct Installed {
  std::mutex mutex;
  HttpSettings settings;
};
Installed& installed() {
  return AppContext::current().get<Installed>();
}
}  // namespace

HttpSettings HttpSettings::current() {
  Installed& slot = installed();
  std::lock_guard lock(slot.mutex);
  return slot.settings;
}

void HttpSettings::install(const HttpSettings& settings) {
  Installed& slot = installed();
  std::lock_guard lock(slot.mutex);
  slot.settings = settings;
}

}  // namespace maralen
