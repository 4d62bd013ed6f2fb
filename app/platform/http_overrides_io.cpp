/*
 * Sets both HTTP timeouts to 30,000 ms and hands them to HttpSettings::install().
 */
#include "platform/http_overrides_io.h"

namespace maralen {

HttpSettings myHttpOverrides() {
  HttpSettings settings;
  settings.connectTimeoutMs = 30'000;
  settings.idleTimeoutMs = 30'000;
  return settings;
}

void configureHttpOverrides() {
  HttpSettings::install(myHttpOverrides());
}

}  // namespace maralen
