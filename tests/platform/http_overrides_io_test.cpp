/*
 * Checks that configureHttpOverrides replaces the process-wide HTTP limits with 30 seconds for
 * clients created afterwards, and leaves certificate checks in force. Requests go from a real
 * client to a fake server, and virtual time spares the timeout test the real wait. The override
 * has to come before the client is made.
 */
#include "platform/http_overrides_io.h"

#include "platform/qt_http_client.h"
#include "support/coro_helpers.h"
#include "support/fake_service.h"
#include "support/virtual_clock.h"

#include <gtest/gtest.h>

namespace maralen::testing {
namespace {

class HttpOverridesTest : public ::testing::Test {
 protected:
  // The settings outlast a test, so the defaults are put back for the next one.
  void TearDown() override { HttpSettings::install(HttpSettings{}); }
};

// Both parameters are taken by value: the coroutine's frame then keeps the client alive while the
// request is under way.
QCoro::Task<HttpResponse> fetch(std::shared_ptr<HttpClient> client, QUrl url) {
  StreamedResponse response = co_await client->send(HttpRequest(QStringLiteral("GET"), url));
  co_return co_await readFully(std::move(response));
}

TEST_F(HttpOverridesTest, ClientsMadeAfterwardsGetThirtySecondLimits) {
  HttpSettings::install(HttpSettings{.connectTimeoutMs = 5'000, .idleTimeoutMs = 7'000});
  configureHttpOverrides();
  EXPECT_EQ(HttpSettings::current().connectTimeoutMs, 30'000);
  EXPECT_EQ(HttpSettings::current().idleTimeoutMs, 30'000);

  ScopedVirtualClock clock;
  FakeService fake;
  auto gate = std::make_shared<FakeGate>();
  fake.route(QStringLiteral("GET"), QStringLiteral("/silent"), FakeAnswer::stalled(gate));
  auto silent = fetch(std::make_shared<QtHttpClient>(), fake.url(QStringLiteral("/silent")));
  ASSERT_TRUE(waitUntil([&] { return gate->arrivals() == 1; }, "the request to reach the silent server"));
  // 29,999 ms is one short of the limit, so the request must still be waiting; one more reaches
  // 30,000.
  clock->advance(29'999);
  EXPECT_FALSE(silent.isReady());
  clock->advance(1);
  try {
    runTask(silent);
    ADD_FAILURE() << "a silent server was waited for beyond 30 s";
  } catch (const HttpException& e) {
    EXPECT_EQ(e.kind(), HttpException::Kind::Timeout);
  }
  gate->release();
}

TEST_F(HttpOverridesTest, CertificatesAreStillCheckedByTheStandardRules) {
  configureHttpOverrides();
  FakeService untrusted(FakeService::Options{.untrustedCertificate = true});
  untrusted.route(QStringLiteral("GET"), QStringLiteral("/api/hello"), FakeAnswer::json(Json{{"ok", true}}));
  try {
    runTask(fetch(std::make_shared<QtHttpClient>(), untrusted.url(QStringLiteral("/api/hello"))));
    ADD_FAILURE() << "a certificate from an unknown authority was accepted";
  } catch (const HttpException& e) {
    EXPECT_EQ(e.kind(), HttpException::Kind::Tls);
  }
  // The handshake failed before a request was sent.
  EXPECT_EQ(untrusted.requestCount(), 0);
}

}  // namespace
}  // namespace maralen::testing
