// The headers the players send with a stream, against the fake service as
// the program's servers: identity only over HTTPS to our own servers, the
// token asked for only then, the country only while it is fresh, and
// redirects walked by our client so that a final address elsewhere gets
// only Accept and User-Agent.
#include "services/media_playback_headers.h"

#include "client_chain_fixture.h"
#include "platform/qt_http_client.h"
#include "support/fake_media.h"

#include <gtest/gtest.h>

namespace maralen::testing {
namespace {

// The same kind of stream address seen from five sides: two HTTPS listeners of our own, one of
// ours over plain HTTP, a foreign host, and an address that QUrl reads as a relative path, with
// neither scheme nor host.
enum class Where { Primary, ReadMirror, PlainHttpMirror, Outside, NoScheme };

const QString kUserAgent = QStringLiteral("Maralen/1.0 (Qt Video Player)");

class MediaPlaybackHeadersTest : public ClientChainTest {
 protected:
  QUrl address(Where where) const {
    switch (where) {
      case Where::Primary: return fake.url(QStringLiteral("/api/MediaFile/m1/stream"));
      case Where::ReadMirror: return fake.url(QStringLiteral("/api/MediaFile/m1/stream"), FakeListener::MirrorHttps);
      case Where::PlainHttpMirror:
        return fake.url(QStringLiteral("/api/MediaFile/m1/stream"), FakeListener::MirrorHttp);
      case Where::Outside: return QUrl(QStringLiteral("https://cdn.example.invalid/m1.mp4"));
      case Where::NoScheme: return QUrl(QStringLiteral("localhost/api/MediaFile/m1/stream"));
    }
    return {};
  }
  // Keeps the order in which the headers are held, so the comparisons fix that order as well as
  // the set.
  static QStringList names(const HttpHeaders& headers) {
    QStringList out;
    for (const auto& [name, value] : headers) out << name;
    return out;
  }
  QMap<QString, QString> identity() { return runTask(DeviceIdService::instance().buildIdentityHeaders()); }
};

TEST_F(MediaPlaybackHeadersTest, IdentityGoesOnlyOverHttpsToOurOwnServers) {
  // Cached before all rows, so a missing X-Client-Country comes from the address and not from an
  // unknown country.
  cacheCountry(QStringLiteral("KZ"));
  // Three tiers, each holding the one before: plain goes to all the addresses, our own HTTPS
  // servers add the country, and a usable token adds Authorization together with both device ids.
  // Without a token the device ids stay out too.
  const QStringList plain = {QStringLiteral("Accept"), QStringLiteral("User-Agent")};
  const QStringList withCountry = plain + QStringList{QStringLiteral("X-Client-Country")};
  const QStringList full = withCountry + QStringList{QStringLiteral("Authorization"), QStringLiteral("X-Device-ID"),
                                                     QStringLiteral("X-Install-ID")};
  const struct {
    const char* name;
    Where where;
    // The token is trimmed first: two spaces on either side still give Bearer tok-1, and three
    // spaces alone count as no token.
    std::optional<QString> token;
    QStringList expected;
  } cases[] = {
      {"primary with a token", Where::Primary, QStringLiteral("  tok-1  "), full},
      {"read server with a token", Where::ReadMirror, QStringLiteral("tok-1"), full},
      {"primary without a token", Where::Primary, std::nullopt, withCountry},
      {"primary with a blank token", Where::Primary, QStringLiteral("   "), withCountry},
      {"our server over plain http", Where::PlainHttpMirror, QStringLiteral("tok-1"), plain},
      {"another host", Where::Outside, QStringLiteral("tok-1"), plain},
      {"no scheme", Where::NoScheme, QStringLiteral("tok-1"), plain},
  };
  const QMap<QString, QString> device = identity();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const HttpHeaders headers = runTask(buildMediaPlaybackHeaders(address(c.where), c.token, kUserAgent));
    EXPECT_EQ(names(headers), c.expected);
    EXPECT_EQ(headers.value(QStringLiteral("Accept")), QStringLiteral("*/*"));
    EXPECT_EQ(headers.value(QStringLiteral("User-Agent")), kUserAgent);
    if (c.expected.contains(QStringLiteral("X-Client-Country"))) {
      EXPECT_EQ(headers.value(QStringLiteral("X-Client-Country")), QStringLiteral("KZ"));
    }
    if (c.expected.contains(QStringLiteral("Authorization"))) {
      EXPECT_EQ(headers.value(QStringLiteral("Authorization")), QStringLiteral("Bearer tok-1"));
      EXPECT_EQ(headers.value(QStringLiteral("X-Device-ID")), device.value(QStringLiteral("X-Device-ID")));
      EXPECT_EQ(headers.value(QStringLiteral("X-Install-ID")), device.value(QStringLiteral("X-Install-ID")));
      // Guards the comparisons above, which would also hold if both sides were empty.
      EXPECT_FALSE(device.value(QStringLiteral("X-Device-ID")).isEmpty());
    }
  }
  // Building headers asks nobody anything.
  EXPECT_EQ(fake.requestCount(), 0);
}

TEST_F(MediaPlaybackHeadersTest, TheCountryGoesOnlyWhileFresh) {
  const QUrl primary = address(Where::Primary);
  EXPECT_FALSE(runTask(buildMediaPlaybackHeaders(primary, std::nullopt, kUserAgent))
                   .contains(QStringLiteral("X-Client-Country")));
  cacheCountry(QStringLiteral("CN"));
  // A country is fresh for one day, 24 * 60 * 60 * 1,000 = 86,400,000 ms. The first step takes its
  // age to 86,399,999 ms and the second to 86,400,001, one millisecond on either side of the
  // limit.
  clock->advance(86'400'000 - 1);
  EXPECT_EQ(
      runTask(buildMediaPlaybackHeaders(primary, std::nullopt, kUserAgent)).value(QStringLiteral("X-Client-Country")),
      QStringLiteral("CN"));
  clock->advance(2);
  EXPECT_FALSE(runTask(buildMediaPlaybackHeaders(primary, std::nullopt, kUserAgent))
                   .contains(QStringLiteral("X-Client-Country")));
}

TEST_F(MediaPlaybackHeadersTest, TheTokenIsAskedForOnlyForOurOwnAddresses) {
  const struct {
    Where where;
    // Asking and sending are separate decisions. Our own host over plain HTTP asks once, and the
    // token is then left out of the headers; a foreign or relative address does not ask at all.
    int asks;
    bool bearer;
  } cases[] = {{Where::Primary, 1, true},
               {Where::ReadMirror, 1, true},
               {Where::PlainHttpMirror, 1, false},
               {Where::Outside, 0, false},
               {Where::NoScheme, 0, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(address(c.where).toString().toStdString());
    int asks = 0;
    // A coroutine lambda keeps its captures in the closure, not in the coroutine frame, so tokens
    // is a named local that lives until runTask has driven the call to its end.
    MediaTokenSource tokens = [&asks]() -> QCoro::Task<std::optional<QString>> {
      ++asks;
      co_return QStringLiteral("tok-2");
    };
    const HttpHeaders headers = runTask(mediaPlaybackHeadersFor(address(c.where), kUserAgent, tokens));
    EXPECT_EQ(asks, c.asks);
    EXPECT_EQ(headers.contains(QStringLiteral("Authorization")), c.bearer);
  }
}

TEST_F(MediaPlaybackHeadersTest, LineBreaksAreRefused) {
  // A line break in a header value would start a header of its own, so the build throws instead of
  // cutting the value. A lone LF is refused as well as CR LF.
  const QUrl primary = address(Where::Primary);
  for (const QString& agent : {QStringLiteral("Maralen/1.0\r\nX-Evil: 1"), QStringLiteral("a\nb")})
    EXPECT_THROW(runTask(buildMediaPlaybackHeaders(primary, std::nullopt, agent)), FormatError);
  // The break stands inside the token, where trimming does not reach it.
  EXPECT_THROW(runTask(buildMediaPlaybackHeaders(primary, QStringLiteral("tok\r\nX-Evil: 1"), kUserAgent)),
               FormatError);
  // Commas are ordinary content in a value. A line break or NUL in a value, a colon in a name and
  // a name of blanks each fail the whole set.
  const struct {
    HttpHeaders headers;
    bool safe;
  } cases[] = {
      {{{"Authorization", "Bearer a,b"}, {"X-List", "one, two"}}, true},
      {{{"X-Evil", "a\r\nHost: elsewhere"}}, false},
      {{{"X-Evil", QStringLiteral("a") + QChar(0) + "b"}}, false},
      {{{"Bad:Name", "x"}}, false},
      {{{" ", "x"}}, false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(areSafeHeaders(c.headers), c.safe) << c.headers.entries().first().first.toStdString();
}

TEST(MediaUserAgent, NamesTheToolkitAndTheRole) {
  EXPECT_EQ(mediaUserAgent(QStringLiteral("Audio Player")), QStringLiteral("Maralen/1.0 (Qt Audio Player)"));
  EXPECT_EQ(mediaUserAgent(QStringLiteral("Video Preflight")), QStringLiteral("Maralen/1.0 (Qt Video Preflight)"));
}

// Redirects are walked by our client before the engine sees the address.
class MediaRedirectTest : public MediaPlaybackHeadersTest {
 protected:
  // The full set for the primary server, so the redirect tests start with everything there is to
  // lose.
  HttpHeaders withIdentity() {
    return runTask(buildMediaPlaybackHeaders(address(Where::Primary), QStringLiteral("tok-3"), kUserAgent));
  }
  MediaPlaybackSource resolve(const QUrl& uri, const HttpHeaders& headers) {
    return runTask(resolveMediaPlaybackSource(client, uri, headers));
  }
  // One of the three is enough, so a leak of a single id is caught. The lower-case names match
  // because HTTP header names ignore case.
  static bool carriesIdentity(const FakeRequest& r) {
    return r.header(u"authorization") || r.header(u"x-device-id") || r.header(u"x-install-id");
  }

  FakeService elsewhere;  // another origin: not one of our servers
  std::shared_ptr<QtHttpClient> client = std::make_shared<QtHttpClient>();
};

TEST_F(MediaRedirectTest, AFinalAddressElsewhereKeepsOnlyAcceptAndUserAgent) {
  const QUrl cdn = elsewhere.url(QStringLiteral("/cdn/m1.mp4"));
  fake.route("GET", "/api/MediaFile/m1/stream", FakeAnswer::redirect(cdn.toString()));
  elsewhere.route("GET", "/cdn/m1.mp4", fakeMedia("media bytes", "video/mp4"));
  const MediaPlaybackSource source = resolve(address(Where::Primary), withIdentity());
  EXPECT_EQ(source.url, cdn);
  EXPECT_EQ(names(source.headers), QStringList({QStringLiteral("Accept"), QStringLiteral("User-Agent")}));
  ASSERT_EQ(fake.requests().size(), 1);
  // The first request did carry identity, which gives the missing headers on the second their
  // meaning.
  EXPECT_TRUE(carriesIdentity(fake.requests().first()));
  // Asks for the first byte alone, so finding the final address does not fetch the whole stream.
  EXPECT_EQ(fake.requests().first().header(u"range"), QStringLiteral("bytes=0-0"));
  ASSERT_EQ(elsewhere.requests().size(), 1);
  // Looks at the request itself: identity has to be dropped before the client calls the other
  // origin, not just in the headers handed on.
  EXPECT_FALSE(carriesIdentity(elsewhere.requests().first()));
}

TEST_F(MediaRedirectTest, StreamsThatStayOrStopKeepWhatTheyMay) {
  // The relative target is resolved against the address that was asked, so it stays on our server
  // and the headers come back unchanged.
  fake.route("GET", "/api/MediaFile/m2/stream", FakeAnswer::redirect(QStringLiteral("/api/MediaFile/m2/final")));
  fake.route("GET", "/api/MediaFile/m2/final", fakeMedia("media bytes", "video/mp4"));
  const MediaPlaybackSource staying = resolve(fake.url(QStringLiteral("/api/MediaFile/m2/stream")), withIdentity());
  EXPECT_EQ(staying.url, fake.url(QStringLiteral("/api/MediaFile/m2/final")));
  EXPECT_EQ(staying.headers, withIdentity());
  // A redirect down to plain http is not followed; the engine would follow
  // it, so the stream goes without identity.
  fake.route("GET", "/api/MediaFile/m3/stream",
             FakeAnswer::redirect(fake.url(QStringLiteral("/x.mp4"), FakeListener::MirrorHttp).toString()));
  const MediaPlaybackSource down = resolve(fake.url(QStringLiteral("/api/MediaFile/m3/stream")), withIdentity());
  // The source keeps the HTTPS address it started from; the headers alone change.
  EXPECT_EQ(down.url, fake.url(QStringLiteral("/api/MediaFile/m3/stream")));
  EXPECT_EQ(names(down.headers), QStringList({QStringLiteral("Accept"), QStringLiteral("User-Agent")}));
  // A refusal ends the walk where it is, headers intact.
  fake.route("GET", "/api/MediaFile/m4/stream", FakeAnswer::json(Json{{"error", "gone"}}, 404));
  // A 404 does not throw; the caller gets back the address it asked for.
  const MediaPlaybackSource refused = resolve(fake.url(QStringLiteral("/api/MediaFile/m4/stream")), withIdentity());
  EXPECT_EQ(refused.url, fake.url(QStringLiteral("/api/MediaFile/m4/stream")));
  EXPECT_EQ(refused.headers, withIdentity());
}

}  // namespace
}  // namespace maralen::testing
