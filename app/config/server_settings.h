#pragma once

#include <QString>
#include <QStringList>

#include <optional>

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
  // Google sign-in: the page the browser opens and the token endpoint.
  QString googleAuthorizationUrl;
  QString googleTokenUrl;
  // Outside sites about authors, only ever opened as links: a literature
  // portal (with its name in the locative case), a literature and news
  // portal, a literary newspaper and a national newspaper.
  QString literaturePortalUrl;
  QString literaturePortalName;
  QString literaturePortalNameLocative;
  QString newsPortalUrl;
  QString newsPortalName;
  QString literaryNewspaperUrl;
  QString literaryNewspaperName;
  QString nationalNewspaperUrl;
  QString nationalNewspaperName;

  static ServerSettings builtIn();
  // The settings in force: the built-in ones unless a test replaced them.
  // Safe on any thread: workers build records whose addresses depend on
  // these settings.
  static const ServerSettings& current();

 private:
  friend class ServerSettingsTestAccess;
  friend class TestConfigFile;
  // The application context's slot behind current(). Only the test hooks
  // and the end-to-end test configuration fill it.
  struct Replacement;
  static Replacement& replacement();
  // Puts `settings` in force (none: the built-in ones again).
  static void replace(const std::optional<ServerSettings>& settings);
};

}  // namespace maralen
