/*
 * Built with test hooks, applies a JSON file named by the environment to the whole process: server
 * addresses, an additional CA certificate and the data root. apply() collects the addresses in a
 * local copy and makes its checks before it touches anything global, so a rejected file changes
 * nothing. Without the hooks, caCertificatePath() just returns an empty string.
 */
#include "platform/test_config_file.h"

#ifdef MARALEN_TEST_HOOKS

#include "config/server_settings.h"
#include "platform/app_paths.h"
#include "utils/json.h"

#include <QFile>
#include <QSslCertificate>
#include <QSslConfiguration>

#include <cstdio>

namespace maralen {

bool TestConfigFile::applyFromEnvironment() {
  const QString path = qEnvironmentVariable("MARALEN_TEST_CONFIG");
  // No path means nothing was asked for, which counts as success; false is kept for a named file
  // that could not be applied.
  if (path.isEmpty()) return true;
  QString error;
  if (apply(path, &error)) return true;
  std::fprintf(stderr, "Maralen: test configuration %s ignored: %s\n", qPrintable(path), qPrintable(error));
  return false;
}

// `error` is required, since each failure path writes through it.
bool TestConfigFile::apply(const QString& path, QString* error) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) {
    *error = file.errorString();
    return false;
  }
  const auto config = tryParseJson(file.readAll());
  if (!config || !config->is_object()) {
    *error = QStringLiteral("not a JSON object");
    return false;
  }
  ServerSettings settings = ServerSettings::builtIn();
  if (auto v = json::readString(*config, {"primaryBaseUrl"})) settings.primaryBaseUrl = *v;
  if (auto v = json::readString(*config, {"regionalReadBaseUrl"})) settings.regionalReadBaseUrl = *v;
  if (auto v = json::readString(*config, {"regionalReadHttpBaseUrl"})) settings.regionalReadHttpBaseUrl = *v;
  if (const Json* list = json::find(*config, {"geoServiceUrls"}); list && list->is_array()) {
    // An array replaces the built-in list as a whole, so an empty one leaves no URLs; a missing
    // key or another type keeps the built-in list.
    settings.geoServiceUrls.clear();
    for (const auto& item : *list)
      if (auto url = json::asString(item)) settings.geoServiceUrls << *url;
  }
  if (auto ca = json::readString(*config, {"caCertificate"}); ca && !ca->isEmpty()) {
    const auto certificates = QSslCertificate::fromPath(*ca);
    if (certificates.isEmpty()) {
      *error = QStringLiteral("no certificate in %1").arg(*ca);
      return false;
    }
    // Starts from the current default so that the certificates add to those already accepted. The
    // new default serves connections made after this point.
    auto ssl = QSslConfiguration::defaultConfiguration();
    ssl.addCaCertificates(certificates);
    QSslConfiguration::setDefaultConfiguration(ssl);
    // The media engine takes the same file through caCertificatePath().
  }
  if (auto root = json::readString(*config, {"dataRoot"}); root && !root->isEmpty()) AppPaths::setRoot(*root);
  ServerSettings::replace(settings);
  return true;
}

// Reads the file afresh, so it does not depend on apply() having run. An unset variable, an
// unreadable file or content that is not an object gives an empty string.
QString TestConfigFile::caCertificatePath() {
  const QString path = qEnvironmentVariable("MARALEN_TEST_CONFIG");
  if (path.isEmpty()) return QString();
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return QString();
  const auto config = tryParseJson(file.readAll());
  if (!config || !config->is_object()) return QString();
  return json::readString(*config, {"caCertificate"}).value_or(QString());
}

}  // namespace maralen

#else

namespace maralen {

QString TestConfigFile::caCertificatePath() {
  return QString();
}

}  // namespace maralen

#endif
