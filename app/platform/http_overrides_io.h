#pragma once

#include "platform/http_settings.h"

namespace maralen {

// The process's HTTP settings: 30 s to connect and 30 s of silence on a
// kept-alive connection. Certificates are checked by the platform's standard
// rules in every client; nothing here can loosen that.
HttpSettings myHttpOverrides();

// Installs myHttpOverrides() for every platform HTTP client made afterwards.
// The start-up sequence calls it once, before the first request.
void configureHttpOverrides();

}  // namespace maralen
