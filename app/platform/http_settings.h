#pragma once

#include <QtGlobal>

namespace maralen {

// The limits for every platform HTTP client made after they are installed,
// kept in the application context. Certificate checks are not among them:
// they are always on.
struct HttpSettings {
  // From send() until the connection is up (TLS included) and the request
  // has gone out.
  qint64 connectTimeoutMs = 30000;
  // Longest silence of a connection in use: no byte sent or received.
  qint64 idleTimeoutMs = 30000;

  static HttpSettings current();
  static void install(const HttpSettings& settings);
};

}  // namespace maralen
