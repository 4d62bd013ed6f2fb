#pragma once

#include <QString>

namespace maralen {

// In builds made for end-to-end tests, the program can be pointed at the fake
// service by a JSON file named by MARALEN_TEST_CONFIG:
//   {"primaryBaseUrl": "https://localhost:8443", "caCertificate": "/tmp/ca.pem",
//    "dataRoot": "/tmp/run", "regionalReadBaseUrl": "", "geoServiceUrls": []}
// Release builds never read it.
class TestConfigFile {
 public:
  // Answers false (after a warning on standard error) when the variable is
  // set but the file cannot be used; true when applied or not asked for.
  static bool applyFromEnvironment();
  static bool apply(const QString& path, QString* error);
  // The certificate file the configuration names, for the media engine,
  // which checks certificates on its own; empty when none is named and in
  // release builds.
  static QString caCertificatePath();
};

}  // namespace maralen
