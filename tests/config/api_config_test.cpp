/*
 * Checks how ApiConfig lists, selects, rewrites and vets server addresses, using a primary server,
 * a regional mirror and routing settings that arrive as JSON. ApiConfig is called through static
 * functions and keeps the routing settings and the selected read base between calls, so the order
 * of calls inside a test matters. The tests expect to start from the fixture's settings, with no
 * base selected. Lists are compared in order, since a caller tries the candidates from first to
 * last.
 */
#include "support/server_settings_fixture.h"
#include "utils/app_error.h"

#include <gtest/gtest.h>

using maralen::ApiConfig;
using maralen::Json;

namespace {

class ApiConfigTest : public maralen::testing::ServerSettingsTest {
 protected:
  static QUrl u(const char* text) { return QUrl(QString::fromUtf8(text)); }
  // Compares encoded text instead of QUrl objects, so a failure shows the exact address, query and
  // fragment included.
  static QStringList texts(const QList<QUrl>& urls) {
    QStringList list;
    for (const QUrl& url : urls) list << QString::fromUtf8(url.toEncoded());
    return list;
  }
  // A well-formed settings object with success already true, so a case varies only the three
  // addresses.
  static Json routing(const char* domain, const char* https, const char* http) {
    return Json{
        {"success", true}, {"chinaDomain", domain}, {"chinaHttpsBaseUrl", https}, {"chinaHttpFallbackBaseUrl", http}};
  }
};

TEST_F(ApiConfigTest, ApiUrlAddsTheMissingSlash) {
  EXPECT_EQ(ApiConfig::apiUrl("api/Books"), QStringLiteral("https://api.maralen.test/api/Books"));
  EXPECT_EQ(ApiConfig::apiUrl("/api/Books"), QStringLiteral("https://api.maralen.test/api/Books"));
  // The endpoint is a path alone; it carries no server, unlike the result of apiUrl().
  EXPECT_EQ(ApiConfig::bookContentUploadEndpoint("42"), QStringLiteral("/api/Books/42/content"));
}

TEST_F(ApiConfigTest, ReadCandidatesFromBuiltInAndRoutingSettings) {
  EXPECT_EQ(ApiConfig::readCandidates(),
            (QStringList{"https://api.maralen.test", "https://mirror.maralen.test", "http://mirror.maralen.test"}));

  // The domain comes as a bare host and turns into an HTTPS base placed right after the primary.
  // The mirror is given with a trailing slash, which must be gone from the list.
  ApiConfig::applyRemoteRoutingSettings(
      routing("cn.maralen.test", "https://mirror.maralen.test/", "http://mirror.maralen.test"));
  // The preferred list stops before the mirror: it holds the primary and the regional domain only.
  EXPECT_EQ(ApiConfig::preferredReadCandidates(), (QStringList{"https://api.maralen.test", "https://cn.maralen.test"}));
  EXPECT_EQ(ApiConfig::readCandidates(), (QStringList{"https://api.maralen.test", "https://cn.maralen.test",
                                                      "https://mirror.maralen.test", "http://mirror.maralen.test"}));

  // An empty HTTP fallback drops the plain-HTTP entry everywhere.
  ApiConfig::applyRemoteRoutingSettings(routing("cn.maralen.test", "https://mirror.maralen.test", ""));
  EXPECT_EQ(ApiConfig::readCandidates(),
            (QStringList{"https://api.maralen.test", "https://cn.maralen.test", "https://mirror.maralen.test"}));
  // With the HTTP entry gone the HTTPS mirror is the last candidate, so nothing is left to fall
  // back to.
  EXPECT_TRUE(texts(ApiConfig::regionalReadFallbacks(u("https://mirror.maralen.test/api/x"))).isEmpty());
}

TEST_F(ApiConfigTest, WithoutARegionalMirrorThePrimaryStandsAlone) {
  // Both mirror addresses are cleared, as the HTTP one alone would still count as a candidate.
  auto settings = sampleSettings();
  settings.regionalReadBaseUrl.clear();
  settings.regionalReadHttpBaseUrl.clear();
  install(settings);
  EXPECT_EQ(ApiConfig::readCandidates(), QStringList{"https://api.maralen.test"});
  EXPECT_TRUE(ApiConfig::regionalReadFallbacks(u("https://api.maralen.test/api/x")).isEmpty());
}

TEST_F(ApiConfigTest, RefusedRoutingSettingsChangeNothing) {
  // A base other than the primary is selected first; otherwise a refused setting that wrongly
  // reset the selection would go unnoticed.
  ApiConfig::selectReadBaseUrl("https://mirror.maralen.test/");
  const QStringList before = ApiConfig::readCandidates();
  struct Case {
    Json settings;
    const char* message;
  };
  const std::vector<Case> cases = {
      {Json{{"success", false}}, "Invalid China routing settings"},
      {Json{{"success", "true"}, {"chinaDomain", ""}, {"chinaHttpsBaseUrl", ""}, {"chinaHttpFallbackBaseUrl", ""}},
       "Invalid China routing settings"},
      {Json{{"success", true},
            {"chinaDomain", 5},
            {"chinaHttpsBaseUrl", "https://m.maralen.test"},
            {"chinaHttpFallbackBaseUrl", ""}},
       "Invalid China routing settings"},
      {Json::array(), "Invalid China routing settings"},
      {routing("", "http://m.maralen.test", ""), "Invalid regional origin"},
      {routing("", "https://m.maralen.test/api", ""), "Invalid regional origin"},
      {routing("cn.maralen.test:8443", "https://m.maralen.test", ""), "Invalid China domain"},
      {routing("93.184.216.34", "https://m.maralen.test", ""), "Invalid China domain"},
      {routing("cn.maralen.test/path", "https://m.maralen.test", ""), "Invalid China domain"},
      {routing("", "https://m.maralen.test", "http://other.maralen.test"), "HTTP backup belongs to another server"},
      {routing("", "https://192.168.1.5", ""), "Release server must use a public HTTP(S) address."},
  };
  for (const auto& c : cases) {
    try {
      ApiConfig::applyRemoteRoutingSettings(c.settings);
      ADD_FAILURE() << "accepted " << c.settings.dump();
    } catch (const maralen::AppError& e) {
      EXPECT_EQ(e.message(), QString::fromUtf8(c.message)) << c.settings.dump();
    }
    // Checked after each case, so a setting that was stored before its check failed is pinned to
    // the case that did it.
    EXPECT_EQ(ApiConfig::readCandidates(), before);
    EXPECT_EQ(ApiConfig::readBaseUrl(), QStringLiteral("https://mirror.maralen.test"));
  }
}

TEST_F(ApiConfigTest, SettingsThatDropTheSelectedBaseClearTheSelection) {
  ApiConfig::selectReadBaseUrl("http://mirror.maralen.test");
  EXPECT_EQ(ApiConfig::readBaseUrl(), QStringLiteral("http://mirror.maralen.test"));
  // The empty HTTP fallback removes the very base selected above, so reads return to the primary
  // instead of staying on an address that is no longer a candidate.
  ApiConfig::applyRemoteRoutingSettings(routing("", "https://mirror.maralen.test", ""));
  EXPECT_EQ(ApiConfig::readBaseUrl(), QStringLiteral("https://api.maralen.test"));
  // A base that is no candidate selects the primary.
  ApiConfig::selectReadBaseUrl("https://elsewhere.test");
  EXPECT_EQ(ApiConfig::readBaseUrl(), QStringLiteral("https://api.maralen.test"));
}

TEST_F(ApiConfigTest, RouteReadUri) {
  EXPECT_EQ(ApiConfig::routeReadUri(u("https://api.maralen.test/api/Books?page=2")),
            u("https://api.maralen.test/api/Books?page=2"))
      << "no selection: unchanged";
  ApiConfig::selectReadBaseUrl("https://mirror.maralen.test");
  const std::vector<std::pair<const char*, const char*>> cases = {
      {"https://api.maralen.test/api/Books?page=2&q=a#top", "https://mirror.maralen.test/api/Books?page=2&q=a#top"},
      {"https://api.maralen.test/API", "https://mirror.maralen.test/API"},
      {"https://api.maralen.test/health", "https://mirror.maralen.test/health"},
      {"https://api.maralen.test/uploads/a.jpg", "https://mirror.maralen.test/uploads/a.jpg"},
      {"https://api.maralen.test/downloads/b.mp3", "https://mirror.maralen.test/downloads/b.mp3"},
      {"https://old-maralen.test/api/x", "https://mirror.maralen.test/api/x"},
      {"https://api.maralen.test/apis", "https://api.maralen.test/apis"},
      {"https://api.maralen.test/", "https://api.maralen.test/"},
      {"http://api.maralen.test/api/x", "http://api.maralen.test/api/x"},
      {"https://api.maralen.test:8443/api/x", "https://api.maralen.test:8443/api/x"},
      {"https://cdn.example.test/api/x", "https://cdn.example.test/api/x"},
      {"/api/x", "/api/x"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(ApiConfig::routeReadUri(u(in)), u(out)) << in;
}

TEST_F(ApiConfigTest, RegionalReadFallbacks) {
  // The fallbacks are the candidates that come after the failing one: from the HTTPS mirror only
  // its HTTP twin remains.
  EXPECT_EQ(texts(ApiConfig::regionalReadFallbacks(u("https://mirror.maralen.test/api/x?a=1"))),
            QStringList{"http://mirror.maralen.test/api/x?a=1"});
  // A read from the primary gets no regional fallbacks, though mirrors follow it in the candidate
  // list.
  EXPECT_TRUE(ApiConfig::regionalReadFallbacks(u("https://api.maralen.test/api/x")).isEmpty());
  ApiConfig::applyRemoteRoutingSettings(
      routing("cn.maralen.test", "https://mirror.maralen.test", "http://mirror.maralen.test"));
  EXPECT_EQ(texts(ApiConfig::regionalReadFallbacks(u("https://cn.maralen.test/api/x?a=1#f"))),
            (QStringList{"https://mirror.maralen.test/api/x?a=1#f", "http://mirror.maralen.test/api/x?a=1#f"}));
  // The regional domain has no HTTP twin of its own; the HTTP entry in the list above belongs to
  // the mirror's host.
  EXPECT_EQ(ApiConfig::httpReadFallback(u("https://cn.maralen.test/api/x")), std::nullopt);
}

TEST_F(ApiConfigTest, IsAppOriginComparesHostAndPort) {
  EXPECT_TRUE(ApiConfig::isAppOrigin(u("https://api.maralen.test/x")));
  EXPECT_TRUE(ApiConfig::isAppOrigin(u("http://mirror.maralen.test/x")));
  // Plain HTTP means port 80, while the primary is known only at HTTPS, port 443. The HTTP mirror
  // above passes because it is a candidate itself.
  EXPECT_FALSE(ApiConfig::isAppOrigin(u("http://api.maralen.test/x")));
  EXPECT_FALSE(ApiConfig::isAppOrigin(u("ftp://api.maralen.test/x")));
  EXPECT_FALSE(ApiConfig::isAppOrigin(u("//api.maralen.test/x")));
  EXPECT_FALSE(ApiConfig::isAppOrigin(u("https://evil.test/x")));
}

TEST_F(ApiConfigTest, PublicDownloadUrlsAndCandidates) {
  // A relative path is joined to each candidate in turn; passing true keeps only the HTTPS
  // results.
  EXPECT_EQ(ApiConfig::publicDownloadCandidates("/uploads/a.mp3"),
            (QStringList{"https://api.maralen.test/uploads/a.mp3", "https://mirror.maralen.test/uploads/a.mp3",
                         "http://mirror.maralen.test/uploads/a.mp3"}));
  EXPECT_EQ(ApiConfig::publicDownloadCandidates("/uploads/a.mp3", true),
            (QStringList{"https://api.maralen.test/uploads/a.mp3", "https://mirror.maralen.test/uploads/a.mp3"}));
  // An address on one of the service's own servers is spread over all candidates again, the
  // primary first, even if it named the HTTP mirror. A foreign address stands alone, and with
  // HTTPS required a foreign HTTP one leaves an empty list.
  EXPECT_EQ(ApiConfig::publicDownloadCandidates("http://mirror.maralen.test/uploads/b.jpg?v=2"),
            (QStringList{"https://api.maralen.test/uploads/b.jpg?v=2", "https://mirror.maralen.test/uploads/b.jpg?v=2",
                         "http://mirror.maralen.test/uploads/b.jpg?v=2"}));
  EXPECT_EQ(ApiConfig::publicDownloadCandidates("https://cdn.example.test/c.jpg"),
            QStringList{"https://cdn.example.test/c.jpg"});
  EXPECT_EQ(ApiConfig::publicDownloadCandidates("http://cdn.example.test/c.jpg", true), QStringList{});
  // Without the HTTPS demand, unusable text comes back as the single candidate, unchanged.
  EXPECT_EQ(ApiConfig::publicDownloadCandidates(""), QStringList{""});
  EXPECT_EQ(ApiConfig::publicDownloadCandidates("http://[broken"), QStringList{"http://[broken"});
  // Text that is no address is no HTTPS address either.
  for (const char* text : {"::", "http://[broken", "", "  "}) {
    EXPECT_EQ(ApiConfig::publicDownloadCandidates(text, true), QStringList{}) << text;
  }
  EXPECT_EQ(ApiConfig::publicDownloadCandidates("::"), QStringList{"::"});
  // Another scheme on the service's own host and port is no HTTPS address.
  for (const char* text : {"httas://api.maralen.test:443/health", "ftp://api.maralen.test:443/x", "//"}) {
    EXPECT_EQ(ApiConfig::publicDownloadCandidates(text, true), QStringList{}) << text;
  }

  EXPECT_EQ(ApiConfig::resolvePrimaryDownloadUrl("http://mirror.maralen.test/uploads/d.png"),
            QStringLiteral("https://api.maralen.test/uploads/d.png"));
  EXPECT_EQ(ApiConfig::resolvePrimaryDownloadUrl("uploads/d.png"),
            QStringLiteral("https://api.maralen.test/uploads/d.png"));
  // From here on the selected base counts: the public form follows it to the mirror, while the
  // primary form above led from the mirror back to the primary.
  ApiConfig::selectReadBaseUrl("https://mirror.maralen.test");
  EXPECT_EQ(ApiConfig::resolvePublicDownloadUrl("https://api.maralen.test/downloads/e.pdf"),
            QStringLiteral("https://mirror.maralen.test/downloads/e.pdf"));
  EXPECT_EQ(ApiConfig::resolvePublicDownloadUrl("mailto:a@b.test"), QStringLiteral("mailto:a@b.test"));
}

TEST_F(ApiConfigTest, ReleaseAddressChecks) {
  for (const char* host : {"localhost", "a.localhost", "printer.local", "::1", "::", "fd00::1", "fe80::1",
                           "::ffff:8.8.8.8", "0.1.2.3", "10.0.0.1", "127.0.0.1", "169.254.1.1", "172.16.0.1",
                           "172.31.0.1", "192.168.0.1", "224.0.0.1", "255.255.255.255"})
    EXPECT_TRUE(ApiConfig::isLocalServer(host)) << host;
  for (const char* host : {"8.8.8.8", "172.32.0.1", "172.15.0.1", "169.253.1.1", "2001:db8::1", "api.maralen.test"})
    EXPECT_FALSE(ApiConfig::isLocalServer(host)) << host;

  // Only StateError is caught, so an error of another type escapes and fails the test.
  auto expectState = [](const QString& primary, const QStringList& candidates, const char* message) {
    try {
      ApiConfig::validateReleaseServerUrls(primary, candidates);
      ADD_FAILURE() << "accepted " << primary.toStdString();
    } catch (const maralen::StateError& e) {
      EXPECT_EQ(e.message(), QString::fromUtf8(message)) << primary.toStdString();
    }
  };
  // The first message covers addresses that are local, carry a user name or a query, or use
  // another scheme. The second is for a primary that is public but is plain HTTP or a bare IP
  // address.
  const char* pub = "Release server must use a public HTTP(S) address.";
  const char* domain = "Release primary server must use an HTTPS domain.";
  expectState("https://localhost:8443", {}, pub);
  expectState("https://user@api.maralen.test", {}, pub);
  expectState("https://api.maralen.test?x=1", {}, pub);
  expectState("ftp://api.maralen.test", {}, pub);
  expectState("http://api.maralen.test", {}, domain);
  expectState("https://8.8.8.8", {}, domain);
  // The primary passes here; the private second candidate causes the refusal, so the whole list is
  // checked.
  expectState("https://api.maralen.test", {"https://api.maralen.test", "http://10.1.2.3"}, pub);
  // Candidates are held to less than the primary: plain HTTP on a public IP address is accepted.
  EXPECT_NO_THROW(ApiConfig::validateReleaseServerUrls("https://api.maralen.test",
                                                       {"https://mirror.maralen.test", "http://203.0.113.9"}));
  EXPECT_NO_THROW(ApiConfig::assertSafeReleaseBaseUrl());
}

TEST_F(ApiConfigTest, HelpersNeverThrowOnOddText) {
  const QString huge(200'000, u'a');
  // Text that does not parse becomes an invalid QUrl, so the functions that take a QUrl meet
  // invalid and empty ones too.
  for (const QString& text : {QString(), QStringLiteral("::::"), QStringLiteral("http://[::1"), QStringLiteral("%%%"),
                              QStringLiteral("javascript:alert(1)"), QStringLiteral("https://"), huge}) {
    EXPECT_NO_THROW(ApiConfig::publicDownloadCandidates(text, true));
    EXPECT_NO_THROW(ApiConfig::resolvePublicDownloadUrl(text));
    EXPECT_NO_THROW(ApiConfig::routeReadUri(QUrl(text)));
    EXPECT_NO_THROW(ApiConfig::regionalReadFallbacks(QUrl(text)));
    EXPECT_NO_THROW(ApiConfig::isAppOrigin(QUrl(text)));
    EXPECT_NO_THROW(ApiConfig::selectReadBaseUrl(text));
  }
}

}  // namespace
