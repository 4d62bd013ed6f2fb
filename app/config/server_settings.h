#pragma once

#include <QString>
#include <QStringList>

namespace maralen {

// The addresses compiled into the build. Everything the program sends a
// request to starts from one of these.
struct ServerSettings {
  QString primaryBaseUrl;
  QString regionalReadBaseUrl;      // empty: no regional mirror
  QString regionalReadHttpBaseUrl;  // empty: no plain-HTTP fallback
  QString legacyDomain;
  QStringList geoServiceUrls;
  QString wikipediaBaseUrl;

  static ServerSettings builtIn();
  // The settings in force: the built-in ones unless a test replaced them.
  static const ServerSettings& current();

 private:
  friend class ServerSettingsTestAccess;
  friend class TestConfigFile;
  static void replace(const ServerSettings* settings);
};

}  // namespace maralen
