/*
 * Checks the cleaning of media addresses: stray quotes and slashes, placeholder words, relative
 * paths, old or local servers, and the upgrade to HTTPS. The sanitizer has two roads, a fast split
 * of the text and the full URL parser, and the last argument of detail::sanitizeNetworkUrl picks
 * the fast one. Some tests state the expected text; others only require both roads to agree.
 * Results depend on the fixture's settings, which supply the primary server and the old domain.
 */
#include "config/network_url_sanitizer.h"
#include "support/server_settings_fixture.h"

#include <gtest/gtest.h>

namespace {

using maralen::sanitizeNetworkUrl;

class NetworkUrlSanitizerTest : public maralen::testing::ServerSettingsTest {};

struct Case {
  const char* raw;
  const char* expected;  // nullptr: none
  // Whether a relative path is joined to the base; with false it is returned as it stands.
  bool prepend;
};

TEST_F(NetworkUrlSanitizerTest, TableWithThePrimaryBase) {
  // The trailing slash is deliberate: joined results must still hold a single slash before the
  // path.
  const QString base = QStringLiteral("https://api.maralen.test/");
  // Hosts decide first: localhost, IP addresses, public ones included, and subdomains of the old
  // domain are replaced by the base, and their port goes with them. Other hosts stay and become
  // HTTPS. Ports 80, 443 and 5008 are dropped, while 8080 and 5009 are kept. Placeholder words
  // match in any case and give no address, as does text that is empty once spaces and quotes are
  // gone. An ftp address is not recognized as absolute, so with prepend it is joined to the base
  // like a path.
  const std::vector<Case> cases = {
      {"  'uploads\\covers\\a b.jpg'  ", "https://api.maralen.test/uploads/covers/a b.jpg", true},
      {"uploads/x.jpg", "uploads/x.jpg", false},
      {"//uploads/x.jpg", "https://uploads/x.jpg", true},
      {"///x.jpg", "https:///x.jpg", true},
      {"\"/uploads/q.png\"", "https://api.maralen.test/uploads/q.png", true},
      {"~/uploads/t.png", "https://api.maralen.test/uploads/t.png", true},
      {"./uploads/t.png", "https://api.maralen.test/uploads/t.png", true},
      {"WWWROOT/uploads/t.png", "https://api.maralen.test/uploads/t.png", true},
      {"http://localhost:5000/uploads/a.jpg?x=1", "https://api.maralen.test/uploads/a.jpg?x=1", true},
      {"http://10.0.2.2:5000/uploads/a.jpg", "https://api.maralen.test/uploads/a.jpg", true},
      {"http://news.example.test:8080/p.jpg", "https://news.example.test:8080/p.jpg", true},
      {"http://news.example.test:80/p.jpg", "https://news.example.test/p.jpg", true},
      {"http://news.example.test:443/p.jpg", "https://news.example.test/p.jpg", true},
      {"https://news.example.test:5008/p.jpg", "https://news.example.test/p.jpg", true},
      {"https://news.example.test:5009/p.jpg", "https://news.example.test:5009/p.jpg", true},
      {"http://192.168.1.20:5000/uploads/p.jpg", "https://api.maralen.test/uploads/p.jpg", true},
      {"https://203.0.113.7/uploads/p.jpg", "https://api.maralen.test/uploads/p.jpg", true},
      {"http://cdn.old-maralen.test:8080/uploads/p.jpg?v=3", "https://api.maralen.test/uploads/p.jpg?v=3", true},
      {"N/A", nullptr, true},
      {"n/a", nullptr, true},
      {"-", nullptr, true},
      {"null", nullptr, true},
      {"Undefined", nullptr, true},
      {"none", nullptr, true},
      {"   ", nullptr, true},
      {"''", nullptr, true},
      {"/assets/images/x.png", "assets/images/x.png", true},
      {"assets/images/x.png", "assets/images/x.png", true},
      {"data:image/png;base64,AAAA", "data:image/png;base64,AAAA", true},
      {"blob:abc", "blob:abc", true},
      {"file:///tmp/a.png", "file:///tmp/a.png", true},
      {"ftp://files.example.test/a", "ftp://files.example.test/a", false},
      {"ftp://files.example.test/a", "https://api.maralen.test/ftp://files.example.test/a", true},
  };
  for (const auto& c : cases) {
    const auto result = sanitizeNetworkUrl(QString::fromUtf8(c.raw), base, c.prepend);
    if (c.expected)
      EXPECT_EQ(result, std::optional<QString>(QString::fromUtf8(c.expected))) << c.raw;
    else
      EXPECT_EQ(result, std::nullopt) << c.raw;
  }
  // A missing value gives none, just as blank text does.
  EXPECT_EQ(sanitizeNetworkUrl(std::nullopt, base, true), std::nullopt);
}

TEST_F(NetworkUrlSanitizerTest, LoopbackWithoutABaseGoesToThePrimaryDomainOnlyWhenAnAddress) {
  // With no base to move to, an IP address goes to the primary server. The name localhost is kept,
  // port included, and only its scheme changes; in the table above, where a base is given, it
  // moves as well.
  EXPECT_EQ(sanitizeNetworkUrl(QStringLiteral("http://127.0.0.1:5000/a.jpg")),
            std::optional<QString>(QStringLiteral("https://api.maralen.test/a.jpg")));
  EXPECT_EQ(sanitizeNetworkUrl(QStringLiteral("http://localhost:5000/a.jpg")),
            std::optional<QString>(QStringLiteral("https://localhost:5000/a.jpg")));
}

TEST_F(NetworkUrlSanitizerTest, LegacyMigration) {
  using maralen::migrateLegacyAppUrl;
  // Spaces, the www subdomain, plain HTTP and the port all disappear, while path and query
  // survive.
  EXPECT_EQ(migrateLegacyAppUrl(" http://www.old-maralen.test:8080/api/x?q=1 "),
            QStringLiteral("https://api.maralen.test/api/x?q=1"));
  // No slash is added where the address had no path.
  EXPECT_EQ(migrateLegacyAppUrl("https://old-maralen.test"), QStringLiteral("https://api.maralen.test"));
  EXPECT_EQ(migrateLegacyAppUrl("ftp://old-maralen.test/x"), QStringLiteral("ftp://old-maralen.test/x"));
  // The host ends in the old domain's letters but is not a subdomain of it: a match must begin at
  // a dot or at the start of the host.
  EXPECT_EQ(migrateLegacyAppUrl("https://notold-maralen.test/x"), QStringLiteral("https://notold-maralen.test/x"));
  EXPECT_EQ(migrateLegacyAppUrl("  plain text  "), QStringLiteral("plain text"));
}

TEST_F(NetworkUrlSanitizerTest, NeverThrowsOnOddText) {
  // The odd inputs include an unclosed IPv6 bracket, a port without a host, a host of 300,000
  // characters and half of a UTF-16 surrogate pair. The base is malformed too, so joining is tried
  // with bad text on both sides.
  const QString huge = QStringLiteral("http://") + QString(300'000, u'x');
  for (const QString& text :
       {QStringLiteral("http://[::1"), QStringLiteral("\"'"), QStringLiteral("\\\\\\"), QStringLiteral("http://"),
        QStringLiteral("https://:5008"), huge, QString::fromUtf16(u"http://\xD800x")}) {
    EXPECT_NO_THROW(sanitizeNetworkUrl(text, QStringLiteral("::bad"), true));
    EXPECT_NO_THROW(sanitizeNetworkUrl(text));
  }
}

}  // namespace

namespace {

TEST_F(NetworkUrlSanitizerTest, FastSplitAgreesWithTheUrlParser) {
  // Each entry strains the split at one point: letter case, a missing path before a query or
  // fragment, empty labels, hyphens at a label's edge, empty, zero or too large ports, user info,
  // IPv6, escapes and dot segments. Only agreement is required here, so a new shape can be added
  // without working out its result.
  const QStringList urls = {"https://cdn.example.test/a/b.jpg?x=1&y=2#top",
                            "HTTP://News.Example.Test:8080/p.jpg",
                            "http://localhost:5000/u/a.png",
                            "http://10.0.2.2/u",
                            "https://a-b.example.test:5008/x",
                            "http://192.168.0.1:80/x",
                            "https://old-maralen.test/x?q",
                            "http://www.old-maralen.test:443",
                            "https://example.test",
                            "https://example.test?only=query",
                            "https://example.test#frag",
                            "http://a..b/x",
                            "http://-a.test/x",
                            "http://a-.test/x",
                            "http://a.test:99999/x",
                            "http://a.test:/x",
                            "https://a.test/%7Euser",
                            "https://a.test/path with space",
                            "https://user:pw@a.test/x",
                            "https://a.test/ä",
                            "https://[::1]:5000/x",
                            "https://a.test/x#a#b",
                            "http://a.test/x'y",
                            "https://a.test/x|y",
                            "https://a.test:0/x",
                            "http://a.test.:80/x",
                            "https://a.test/~user/./../x"};
  // The empty base matters as a second round, since local hosts take another branch without one.
  for (const QString& base : {QStringLiteral("https://api.maralen.test"), QString()}) {
    for (const QString& url : urls) {
      EXPECT_EQ(maralen::detail::sanitizeNetworkUrl(url, base, true, true),
                maralen::detail::sanitizeNetworkUrl(url, base, true, false))
          << url.toStdString();
    }
  }
}

}  // namespace

namespace {

TEST_F(NetworkUrlSanitizerTest, NumericHostsAreReadAsTheUrlParserReadsThem) {
  // Short and single-number IPv4 forms name an address like any other IP
  // literal: both roads move them to the primary server.
  const std::vector<std::pair<const char*, const char*>> found = {
      {"https://2130706433/x", "https://api.maralen.test/x"},
      {"//127.1/a.png", "https://api.maralen.test/a.png"},
      {"http://8/cover.jpg", "https://api.maralen.test/cover.jpg"},
      {"http://0x7f.1/a", "https://api.maralen.test/a"},
  };
  for (const QString& base : {QStringLiteral("https://api.maralen.test"), QString()}) {
    for (const auto& [raw, expected] : found) {
      const QString text = QString::fromUtf8(raw);
      EXPECT_EQ(maralen::detail::sanitizeNetworkUrl(text, base, true, true),
                std::optional<QString>(QString::fromUtf8(expected)))
          << raw;
      EXPECT_EQ(maralen::detail::sanitizeNetworkUrl(text, base, true, false),
                std::optional<QString>(QString::fromUtf8(expected)))
          << raw;
    }
  }
  // Hosts with numeric labels in other shapes: whatever the parser makes of
  // them, the fast road makes the same.
  for (const char* raw : {"http://1.2.3.04/x", "http://010.1.1.1/x", "http://999.1.1.1/x", "http://1.2.3.4.5/x",
                          "http://0x/x", "http://a.0x1/x", "http://1.example.test/x", "http://example.1/x",
                          "http://4294967296/x", "http://192.168.0.1/x", "http://0.0.0.0/x", "https://09/x",
                          "https://cdn1.example.test/x", "http://0X10.0.0.1:8080/x"}) {
    // The shapes lie on the borders of number reading: 4294967296 is 2^32, one past the largest
    // IPv4 address; 010 may be read as octal, while 09 has the leading zero but no octal digit
    // after it; 0x has no digits at all. Five parts are one too many, and in a.0x1 only the last
    // label is numeric.
    for (const QString& base : {QStringLiteral("https://api.maralen.test"), QString()}) {
      EXPECT_EQ(maralen::detail::sanitizeNetworkUrl(QString::fromUtf8(raw), base, true, true),
                maralen::detail::sanitizeNetworkUrl(QString::fromUtf8(raw), base, true, false))
          << raw;
    }
  }
}

TEST_F(NetworkUrlSanitizerTest, HostLabelsOverSixtyThreeCharactersAreNoAddress) {
  // DNS allows 63 characters in a label, so the pair differs by exactly the one character that
  // crosses the limit. The label "1" in front makes the host begin like a number without being
  // one.
  const QString found = QStringLiteral("http://1.") + QString(64, u'a') + QStringLiteral("/a.jpG");
  const QString longest = QStringLiteral("http://1.") + QString(63, u'a') + QStringLiteral("/a.jpG");
  for (const QString& base : {QStringLiteral("https://api.maralen.test"), QString()}) {
    for (const bool prepend : {true, false}) {
      for (const QString& text : {found, longest}) {
        // Compares the roads before the results are stated, so a failure here points to a
        // disagreement and not to the limit itself.
        EXPECT_EQ(maralen::detail::sanitizeNetworkUrl(text, base, prepend, true),
                  maralen::detail::sanitizeNetworkUrl(text, base, prepend, false))
            << text.toStdString();
      }
      // The longest label is a host like any other; one more character makes
      // the text no address, which the sanitizer refuses rather than pass on
      // as it stands.
      EXPECT_EQ(sanitizeNetworkUrl(longest, base, prepend),
                std::optional<QString>(QStringLiteral("https://1.") + QString(63, u'a') + QStringLiteral("/a.jpG")));
      EXPECT_EQ(sanitizeNetworkUrl(found, base, prepend), std::nullopt);
    }
  }
}

TEST_F(NetworkUrlSanitizerTest, AnOverlongLabelAnywhereInTheHostIsRefusedOnBothRoads) {
  const QString label(64, u'b');
  // The long label is placed first, last, behind user info, before a port, after a bare "//",
  // between backslashes and at the very end of the text. In one entry it is long only once
  // decoded: 63 letters plus %62, which is one more b, make 64.
  const QStringList refused = {
      QStringLiteral("http://") + label + QStringLiteral(".example.test/a.jpg"),
      QStringLiteral("HTTPS://cdn.") + label + QStringLiteral("/a.jpg?x=1"),
      QStringLiteral("http://user:pw@cdn.") + label + QStringLiteral(":8080/a.jpg"),
      QStringLiteral("//cdn.") + label + QStringLiteral("/a.jpg"),
      QStringLiteral("http:\\\\cdn.") + label + QStringLiteral("\\a.jpg"),
      QStringLiteral("http://cdn.") + QString(63, u'b') + QStringLiteral("%62/a.jpg"),
      QStringLiteral("http://cdn.") + label,
  };
  // The limit is per label and for the host alone. Two labels of 63 characters pass side by side,
  // and 64 characters in a path or query are no label at all.
  const QStringList kept = {
      QStringLiteral("http://cdn.") + QString(63, u'b') + QStringLiteral(".") + QString(63, u'c') +
          QStringLiteral("/a.jpg"),
      QStringLiteral("https://cdn.example.test/") + label + QStringLiteral("/a.jpg"),
      QStringLiteral("https://cdn.example.test/a.jpg?q=") + label,
      QStringLiteral("https://[::1]:5000/") + label,
  };
  for (const QString& base : {QStringLiteral("https://api.maralen.test"), QString()}) {
    for (const bool prepend : {true, false}) {
      for (const bool fast : {true, false}) {
        for (const QString& text : refused)
          EXPECT_EQ(maralen::detail::sanitizeNetworkUrl(text, base, prepend, fast), std::nullopt) << text.toStdString();
        for (const QString& text : kept) {
          const auto cleaned = maralen::detail::sanitizeNetworkUrl(text, base, prepend, fast);
          // Stops the test before the lines below read a value that is not there.
          ASSERT_TRUE(cleaned) << text.toStdString();
          // Only the scheme is checked, since the inputs differ in what becomes of their host.
          EXPECT_TRUE(cleaned->startsWith(QStringLiteral("https://"))) << cleaned->toStdString();
        }
      }
    }
  }
}

}  // namespace
