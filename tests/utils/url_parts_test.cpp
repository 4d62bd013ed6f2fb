/*
 * Checks the URL helpers for scheme, port and origin against tables of literal addresses. The
 * first test reads one URL at a time; the second compares pairs, which builds on the effective
 * port the first one covers.
 */
#include "utils/url_parts.h"
#include "support/qt_printers.h"

#include <gtest/gtest.h>

namespace maralen::testing {
namespace {

TEST(UrlParts, SchemeKindsAndDefaultPorts) {
  struct Case {
    const char* url;
    bool http;
    bool https;
    int defaultPort;
    int effectivePort;
  };
  const Case cases[] = {
      {"http://a.example/x", true, false, 80, 80},        {"HTTPS://A.example", false, true, 443, 443},
      {"https://a.example:8443", false, true, 443, 8443}, {"http://a.example:443", true, false, 80, 443},
      {"ftp://a.example", false, false, -1, -1},          {"ftp://a.example:21", false, false, -1, 21},
      {"/relative/path", false, false, -1, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    const QUrl url(QString::fromLatin1(c.url));
    EXPECT_EQ(url::isHttp(url), c.http);
    EXPECT_EQ(url::isHttps(url), c.https);
    EXPECT_EQ(url::isHttpScheme(url), c.http || c.https);
    EXPECT_EQ(url::defaultPort(url), c.defaultPort);
    EXPECT_EQ(url::effectivePort(url), c.effectivePort);
  }
}

TEST(UrlParts, SameOriginComparesSchemeHostAndEffectivePort) {
  struct Case {
    const char* a;
    const char* b;
    bool same;
  };
  // An equal port is not enough: http on 443 and https share port 443 but differ in scheme. The
  // ftp pair differs because its effective ports are -1 and 21. User names are left out of the
  // comparison.
  const Case cases[] = {
      {"https://a.example/one", "https://a.example:443/two?q", true},
      {"HTTPS://A.EXAMPLE", "https://a.example", true},
      {"http://a.example", "http://a.example:80", true},
      {"http://a.example", "https://a.example", false},
      {"https://a.example", "https://a.example:8443", false},
      {"https://a.example", "https://b.example", false},
      {"http://a.example:443", "https://a.example", false},
      {"https://user@a.example", "https://a.example", true},
      // Relative references carry no origin; callers check the host first.
      {"/one", "/two", true},
      {"ftp://a.example", "ftp://a.example:21", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.a) + " | " + c.b);
    const QUrl a(QString::fromLatin1(c.a));
    const QUrl b(QString::fromLatin1(c.b));
    EXPECT_EQ(url::sameOrigin(a, b), c.same);
    // The answer must not depend on the order of the arguments.
    EXPECT_EQ(url::sameOrigin(b, a), c.same);
  }
}

}  // namespace
}  // namespace maralen::testing
