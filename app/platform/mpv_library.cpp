/*
 * Loads libmpv at run time and sets the options its players need. mpvApi() resolves the entry
 * points once and hands out the same table from then on, with an error text in it when something
 * is missing. applyMpvFixedOptions() sets what does not depend on the source, and
 * applyMpvSourceOptions() sets the protocols and headers for one source, so it has to run before
 * that source is loaded. Headers must pass isSafeForMpv() first, because they are joined into
 * lines without another check.
 */
#include "platform/mpv_library.h"

#include "platform/test_config_file.h"

#include <QFileInfo>
#include <QLibrary>
#include <QStringList>

#include <type_traits>
#include <vector>

namespace maralen {

const MpvApi& mpvApi() {
  // A static local is initialised once even when threads arrive together. A failure is kept as
  // well: later calls get the same error without a new attempt.
  static const MpvApi loaded = [] {
    MpvApi a;
    QStringList names;
    // A named library is the only one tried: falling back to another copy
    // would hide a wrong path.
    const QString named = qEnvironmentVariable("LIBMPV_LIBRARY_PATH");
    if (!named.isEmpty())
      names << named;
    else
      names << QStringLiteral("libmpv.so.2") << QStringLiteral("libmpv.so.1") << QStringLiteral("mpv-2")
            << QStringLiteral("mpv");
    // Never unloaded: QLibrary's destructor leaves the library mapped.
    static QLibrary library;
    // The first name that loads wins, so libmpv.so.2 goes before libmpv.so.1. When all fail, the
    // error text below comes from the last one tried.
    for (const QString& name : names) {
      library.setFileName(name);
      if (library.load()) break;
    }
    if (!library.isLoaded()) {
      a.error = QStringLiteral("libmpv could not be loaded (install libmpv2%1): %2")
                    .arg(named.isEmpty() ? QString() : QStringLiteral(" or correct LIBMPV_LIBRARY_PATH"),
                         library.errorString());
      return a;
    }
    bool all = true;
    // The cast takes its type from the slot, so one lambda serves every signature. A missing
    // symbol leaves its slot null and the rest are still resolved, but a single one is enough to
    // set the error.
    auto take = [&](auto& slot, const char* symbol) {
      slot = reinterpret_cast<std::remove_reference_t<decltype(slot)>>(library.resolve(symbol));
      if (!slot) all = false;
    };
    take(a.create, "mpv_create");
    take(a.initialize, "mpv_initialize");
    take(a.setOptionString, "mpv_set_option_string");
    take(a.setOption, "mpv_set_option");
    take(a.requestLogMessages, "mpv_request_log_messages");
    take(a.setPropertyString, "mpv_set_property_string");
    take(a.command, "mpv_command");
    take(a.setProperty, "mpv_set_property");
    take(a.getProperty, "mpv_get_property");
    take(a.getPropertyString, "mpv_get_property_string");
    take(a.free, "mpv_free");
    take(a.waitEvent, "mpv_wait_event");
    take(a.observeProperty, "mpv_observe_property");
    take(a.setWakeupCallback, "mpv_set_wakeup_callback");
    take(a.terminateDestroy, "mpv_terminate_destroy");
    take(a.errorString, "mpv_error_string");
    take(a.renderCreate, "mpv_render_context_create");
    take(a.renderSetUpdateCallback, "mpv_render_context_set_update_callback");
    take(a.renderUpdate, "mpv_render_context_update");
    take(a.render, "mpv_render_context_render");
    take(a.renderFree, "mpv_render_context_free");
    if (!all) a.error = QStringLiteral("libmpv lacks an expected entry point");
    return a;
  }();
  return loaded;
}

// Each header becomes one "name: value" line. A line break would start another header, a null
// character would cut the C string short, and a colon in the name would move the point where the
// value begins.
bool isSafeForMpv(const HttpHeaders& headers) {
  const auto broken = [](const QString& text) {
    return text.contains(u'\r') || text.contains(u'\n') || text.contains(QChar(0));
  };
  for (const auto& [name, value] : headers)
    if (name.trimmed().isEmpty() || name.contains(u':') || broken(name) || broken(value)) return false;
  return true;
}

// The first path that is an existing file wins; a configured path that is not one is passed over
// without an error. An empty result means none was found, and tls-ca-file is then left unset.
QString systemCaBundle() {
  // An end-to-end run trusts its own authority; the players take the same
  // file as the network stack, whichever player asks.
  const QString configured = TestConfigFile::caCertificatePath();
  if (!configured.isEmpty() && QFileInfo(configured).isFile()) return configured;
  const QString named = qEnvironmentVariable("SSL_CERT_FILE");
  if (!named.isEmpty() && QFileInfo(named).isFile()) return named;
  for (const char* path : {"/etc/ssl/certs/ca-certificates.crt", "/etc/pki/tls/certs/ca-bundle.crt",
                           "/etc/ssl/ca-bundle.pem", "/etc/ssl/cert.pem"})
    if (QFileInfo(QString::fromLatin1(path)).isFile()) return QString::fromLatin1(path);
  return {};
}

// Stops at the first option the engine refuses and returns its negative status, with the later
// ones not set; 0 means all were taken.
int applyMpvFixedOptions(const MpvApi& api, mpv_handle* handle, const QString& caFile) {
  const QString ca = caFile.isEmpty() ? systemCaBundle() : caFile;
  const QByteArray caPath = ca.toUtf8();
  const std::pair<const char*, const char*> fixed[] = {
      {"config", "no"},
      {"load-scripts", "no"},
      {"ytdl", "no"},
      {"tls-verify", "yes"},
      {"keep-open", "yes"},
      {"terminal", "no"},
      {"input-default-bindings", "no"},
      // A stream that turns out to be a playlist must not lead the engine
      // to other files or protocols.
      {"access-references", "no"},
      {"load-unsafe-playlists", "no"},
  };
  for (const auto& [name, value] : fixed)
    if (const int status = api.setOptionString(handle, name, value); status < 0) return status;
  if (!caPath.isEmpty())
    if (const int status = api.setOptionString(handle, "tls-ca-file", caPath.constData()); status < 0) return status;
  return 0;
}

int applyMpvSourceOptions(const MpvApi& api, mpv_handle* handle, const HttpHeaders& headers, bool localFiles) {
  const QByteArray protocols = localFiles ? QByteArrayLiteral("file") : QByteArrayLiteral("http,https,tls,tcp");
  // The whitelist goes to ffmpeg for both the stream and the demuxer, so a
  // playlist or a nested address cannot open another protocol.
  char whitelistKey[] = "protocol_whitelist";
  mpv_node whitelistValue;
  whitelistValue.format = MPV_FORMAT_STRING;
  // The node types hold non-const pointers for input too. The engine copies the value, so these
  // locals need to live only until setOption() returns.
  whitelistValue.u.string = const_cast<char*>(protocols.constData());
  char* keys[] = {whitelistKey};
  // Passed as a map and not as text, because the engine would split a text at the commas of the
  // protocol list.
  mpv_node_list whitelistMap{1, &whitelistValue, keys};
  mpv_node whitelist;
  whitelist.format = MPV_FORMAT_NODE_MAP;
  whitelist.u.list = &whitelistMap;
  for (const char* name : {"stream-lavf-o", "demuxer-lavf-o"})
    if (const int status = api.setOption(handle, name, MPV_FORMAT_NODE, &whitelist); status < 0) return status;

  std::vector<QByteArray> lines;
  QByteArray userAgent;
  for (const auto& [name, value] : headers) {
    lines.push_back((name + QStringLiteral(": ") + value).toUtf8());
    // The name matches in any letter case, and the last of several wins. It also goes to the
    // engine's own user-agent option, which has a default of its own.
    if (name.compare(u"user-agent", Qt::CaseInsensitive) == 0) userAgent = value.toUtf8();
  }
  if (!userAgent.isEmpty())
    if (const int status = api.setOptionString(handle, "user-agent", userAgent.constData()); status < 0) return status;
  // The nodes only point into lines, which must stay unchanged until the last call.
  std::vector<mpv_node> values(lines.size());
  for (size_t i = 0; i < lines.size(); ++i) {
    values[i].format = MPV_FORMAT_STRING;
    values[i].u.string = lines[i].data();
  }
  // An array node has no keys. Without headers an empty list is still set, which removes those of
  // the source before.
  mpv_node_list list{int(values.size()), values.data(), nullptr};
  mpv_node fields;
  fields.format = MPV_FORMAT_NODE_ARRAY;
  fields.u.list = &list;
  return std::min(0, api.setOption(handle, "http-header-fields", MPV_FORMAT_NODE, &fields));
}

}  // namespace maralen
