#include "platform/http_settings.h"

#include <mutex>

namespace maralen {
namespace {
std::mutex settingsMutex;
HttpSettings& installed() {
  static HttpSettings settings;
  return settings;
}
}  // namespace

HttpSettings HttpSettings::current() {
  std::lock_guard lock(settingsMutex);
  return installed();
}

void HttpSettings::install(const HttpSettings& settings) {
  std::lock_guard lock(settingsMutex);
  installed() = settings;
}

}  // namespace maralen
