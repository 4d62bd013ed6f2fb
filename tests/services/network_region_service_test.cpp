/*
 * Checks how a two-letter country code is found by asking the server's region addresses, its
 * health address and outside services, and how the result is shared and kept. The fixture points
 * the settings at a fake service and installs a memory store before a detection starts, because
 * the service takes both from there. The last code is shared by all instances, so a fresh service
 * per call still sees it, while the store carries a code and the time of its check for use after a
 * failure. Time comes from a virtual clock, which lets tests step right up to a limit. The last
 * three tests need no requests: they check the reading of codes, JSON and headers directly.
 */
#include "services/network_region_service.h"

#include "config/testing/test_hooks.h"
#include "storage/memory_store.h"
#include "storage/prefs_store.h"
#include "storage/store_factory.h"
#include "support/coro_helpers.h"
#include "support/fake_service.h"
#include "support/virtual_clock.h"

#include <gtest/gtest.h>

using maralen::Json;
using maralen::NetworkRegionService;
using maralen::testing::FakeAnswer;
using maralen::testing::FakeListener;
using maralen::testing::FakeService;
using maralen::testing::runTask;

namespace {

class NetworkRegionServiceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    maralen::ServerSettings settings = maralen::ServerSettings::builtIn();
    settings.primaryBaseUrl = fake.baseUrl().toString();
    // With the regional addresses empty, the primary address is the only server left, so the
    // request counts in the tests are exact.
    settings.regionalReadBaseUrl.clear();
    settings.regionalReadHttpBaseUrl.clear();
    // The second address is on the plain HTTP listener, the other two on HTTPS, so a test can tell
    // which kinds are asked.
    settings.geoServiceUrls = {fake.url(QStringLiteral("/geo/one"), FakeListener::MirrorHttps).toString(),
                               fake.url(QStringLiteral("/geo/two"), FakeListener::MirrorHttp).toString(),
                               fake.url(QStringLiteral("/geo/three"), FakeListener::MirrorHttps).toString()};
    maralen::testing_hooks::installServerSettings(settings);
    maralen::StoreFactory::useStoreForTests(store);
    // Every source answers "no" unless a test says otherwise.
    fake.setFallback([](const maralen::testing::FakeRequest&) { return FakeAnswer::json(Json{{"error", "no"}}, 404); });
  }
  void TearDown() override {
    // Sources that lost the race still run; their time limits end them, so
    // no request outlives the test's clock.
    clock->advance(NetworkRegionService::kRequestTimeoutMs);
    // Advancing the clock only makes the time limits fall due; the requests they end need some
    // turns of the event loop to finish.
    maralen::testing::letEventsRun(50);
  }

  // Each call builds a new service, so whatever a second call remembers from the first cannot be
  // held in the instance.
  std::optional<QString> detect(bool force = false) {
    NetworkRegionService service;
    return runTask(service.detectCountryCode(force));
  }
  // Matches on the path alone, so it counts requests of every method and on every listener, such
  // as the HEAD request to the health address.
  int requestsTo(const QString& path) {
    int n = 0;
    for (const auto& r : fake.requests())
      if (r.path == path) ++n;
    return n;
  }

  // Declared first, so the virtual time is in place before the other members are built and is
  // taken away after them.
  maralen::testing::ScopedVirtualClock clock;
  FakeService fake;
  std::shared_ptr<maralen::MemoryStore> store = std::make_shared<maralen::MemoryStore>();
};

TEST_F(NetworkRegionServiceTest, ServerAnswerAloneDecidesAndIsStored) {
  fake.route("GET", "/api/network/region", FakeAnswer::json(Json{{"countryCode", "kz"}}));
  EXPECT_EQ(detect(), std::optional<QString>("KZ"));
  // One request in all: an answer from the first server address ends the detection before the
  // other sources are asked.
  ASSERT_EQ(fake.requestCount(), 1);
  const auto request = fake.requests().front();
  EXPECT_EQ(request.header(u"Accept"), std::optional<QString>("application/json"));
  EXPECT_EQ(request.header(u"Cache-Control"), std::optional<QString>("no-cache"));
  EXPECT_EQ(store->getString("network_region_cache"), std::optional<QString>("KZ"));
  // The time of the check is stored next to the code, since a later fallback depends on the code's
  // age.
  EXPECT_EQ(store->getInt("network_region_checked_at"), std::optional<qint64>(clock->nowMs()));
  EXPECT_EQ(NetworkRegionService::cachedCountryCode(), std::optional<QString>("KZ"));
}

TEST_F(NetworkRegionServiceTest, OutsideServiceAnswersWhenTheServerCannotTell) {
  // The server error gives no code, and its other region address answers 404 by the fallback, so
  // the decision is left to the outside services.
  fake.route("GET", "/api/network/region", FakeAnswer::json(Json{{"message", "boom"}}, 500));
  fake.route(FakeListener::MirrorHttps, "GET", "/geo/one", FakeAnswer::json(Json{{"country", "China"}}));
  EXPECT_EQ(detect(), std::optional<QString>("CN"));
  // The answer comes from the first outside service; the other requests of
  // the round (the server's two, the health probe, the third service) may
  // still be arriving.
  ASSERT_TRUE(fake.waitForRequests(5));
  EXPECT_EQ(requestsTo("/api/network/region"), 1);
  EXPECT_EQ(requestsTo("/api/client/region"), 1);
  EXPECT_EQ(requestsTo("/health"), 1);
  EXPECT_EQ(requestsTo("/geo/one"), 1);
  EXPECT_EQ(requestsTo("/geo/three"), 1);
  // Only HTTPS services are asked, and with a bare request.
  EXPECT_EQ(requestsTo("/geo/two"), 0);
  for (const auto& r : fake.requests()) {
    if (!r.path.startsWith(u"/geo/")) continue;
    EXPECT_EQ(r.method, QStringLiteral("GET"));
    for (const char* header : {"Authorization", "Cookie", "X-Device-ID", "X-Install-ID", "X-Client-Country"})
      EXPECT_FALSE(r.header(QString::fromLatin1(header)).has_value()) << header;
  }
}

TEST_F(NetworkRegionServiceTest, HealthHeadersCount) {
  // The body is empty and the code comes from the response header alone, so a HEAD request is
  // enough.
  fake.route("HEAD", "/health", FakeAnswer::text("", "text/plain").withHeader("CF-IPCountry", "de"));
  EXPECT_EQ(detect(), std::optional<QString>("DE"));
  EXPECT_EQ(requestsTo("/api/network/region"), 1);
}

TEST_F(NetworkRegionServiceTest, StalledServerFailsAtItsTimeLimitOnTheClock) {
  auto gate = std::make_shared<maralen::testing::FakeGate>();
  fake.route("GET", "/api/network/region", FakeAnswer::stalled(gate));
  fake.route("GET", "/api/client/region", FakeAnswer::json(Json{{"data", {{"location", {{"country_code", "de"}}}}}}));
  NetworkRegionService service;
  auto task = service.detectCountryCode();
  ASSERT_TRUE(maralen::testing::waitUntil([&] { return gate->arrivals() == 1; }, "the stalled region request"));
  // One millisecond before the limit the second address must not have been asked. The next step
  // reaches 3,000 ms, which ends the stalled request and lets the detection move on.
  clock->advance(2'999);
  EXPECT_EQ(requestsTo("/api/client/region"), 0);
  clock->advance(1);
  EXPECT_EQ(runTask(task), std::optional<QString>("DE"));
  // The first request was given up, but its handler is still held in the fake service; opening the
  // gate lets it finish.
  gate->release();
}

TEST_F(NetworkRegionServiceTest, RecentCodeAndRecentFailureMakeNoRequest) {
  fake.route("GET", "/api/network/region", FakeAnswer::json(Json{{"countryCode", "KZ"}}));
  EXPECT_EQ(detect(), std::optional<QString>("KZ"));
  // At 299 s the shared code is still recent enough to be used without a request.
  clock->advance(299'000);
  EXPECT_EQ(detect(), std::optional<QString>("KZ"));
  // Answering from the shared code leaves it in place.
  EXPECT_EQ(detect(), std::optional<QString>("KZ"));
  EXPECT_EQ(NetworkRegionService::cachedCountryCode(), std::optional<QString>("KZ"));
  EXPECT_EQ(fake.requestCount(), 1);
  // This makes the code exactly 300 s old, which already counts as expired. Had the answers at 299
  // s renewed its time, it would be 1 s old here and the new code would not be fetched.
  clock->advance(1'000);
  fake.route("GET", "/api/network/region", FakeAnswer::json(Json{{"countryCode", "UZ"}}));
  EXPECT_EQ(detect(), std::optional<QString>("UZ"));
  EXPECT_EQ(fake.requestCount(), 2);
  // A forced refresh asks even within the recent window.
  EXPECT_EQ(detect(true), std::optional<QString>("UZ"));
  EXPECT_EQ(fake.requestCount(), 3);
}

TEST_F(NetworkRegionServiceTest, FailedDetectionFallsBackToTheStoredCodeOfTheLastDay) {
  // The blanks and small letters show that a stored value is normalised like any other answer
  // before it is used.
  runTask(store->setString("network_region_cache", " kz "));
  // The code is 3,600,000 ms old, which is one hour and well within the day it may serve as a
  // fallback.
  runTask(store->setInt("network_region_checked_at", clock->nowMs() - 3'600'000));
  EXPECT_EQ(NetworkRegionService::cachedCountryCode(), std::nullopt) << "nothing restored before a detection";

  EXPECT_EQ(detect(), std::optional<QString>("KZ"));
  EXPECT_EQ(NetworkRegionService::cachedCountryCode(), std::optional<QString>("KZ"));
  // Waits for the whole round to arrive before the count is taken; a late request would otherwise
  // look like a new attempt below.
  ASSERT_TRUE(fake.waitForRequests(5));
  const int asked = fake.requestCount();
  clock->advance(10'000);
  EXPECT_EQ(detect(), std::optional<QString>("KZ"));
  EXPECT_EQ(fake.requestCount(), asked) << "no new attempt within 30 s of a failure";
  // The stored code was not renewed by the failure.
  EXPECT_EQ(store->getInt("network_region_checked_at"), std::optional<qint64>(clock->nowMs() - 3'610'000));
}

TEST_F(NetworkRegionServiceTest, StoredCodeFromTheFutureIsStale) {
  runTask(store->setString("network_region_cache", "KZ"));
  // A check time one minute ahead gives an age of -60,000 ms, which a plain test for "less than a
  // day" would accept.
  runTask(store->setInt("network_region_checked_at", clock->nowMs() + 60'000));
  EXPECT_EQ(detect(), std::nullopt);
  EXPECT_EQ(NetworkRegionService::cachedCountryCode(), std::nullopt);
}

TEST_F(NetworkRegionServiceTest, ConcurrentCallersOfAllInstancesShareOneDetection) {
  auto gate = std::make_shared<maralen::testing::FakeGate>();
  fake.route("GET", "/api/network/region", FakeAnswer::json(Json{{"countryCode", "KZ"}}).withStall(gate));
  NetworkRegionService first, second;
  auto a = first.detectCountryCode();
  // Even a forced call joins the detection already running instead of starting its own.
  auto b = second.detectCountryCode(true);
  // The yes-or-no question rests on the same detection, so it adds no request, and KZ makes it
  // false.
  auto c = second.isChinaIp();
  ASSERT_TRUE(maralen::testing::waitUntil([&] { return gate->arrivals() == 1; }, "the one held region request"));
  gate->release();
  EXPECT_EQ(runTask(a), std::optional<QString>("KZ"));
  EXPECT_EQ(runTask(b), std::optional<QString>("KZ"));
  EXPECT_FALSE(runTask(c));
  EXPECT_EQ(requestsTo("/api/network/region"), 1);
}

TEST(NetworkRegionReading, NormalisesCodes) {
  // A null second value means that no code may come out. EU, XX, ZZ and UN have the right shape
  // but are refused, and RUS shows that a three-letter code is not simply cut to two: only known
  // ones such as CHN and KAZ are translated.
  const std::vector<std::pair<const char*, const char*>> cases = {
      {"kz", "KZ"},         {" Kz ", "KZ"},  {"CHN", "CN"},
      {"china", "CN"},      {"PRC", "CN"},   {"People's Republic of China", "CN"},
      {"中国", "CN"},       {"中國", "CN"},  {"KAZ", "KZ"},
      {"Kazakhstan", "KZ"}, {"EU", nullptr}, {"XX", nullptr},
      {"ZZ", nullptr},      {"UN", nullptr}, {"RUS", nullptr},
      {"K1", nullptr},      {"", nullptr},   {"Қз", nullptr}};
  for (const auto& [in, out] : cases) {
    // The inputs hold Chinese and Cyrillic text, so they must be read as UTF-8; the expected codes
    // are plain Latin letters.
    const auto code = NetworkRegionService::normalizeCountryCode(QString::fromUtf8(in));
    if (out)
      EXPECT_EQ(code, std::optional<QString>(QString::fromLatin1(out))) << in;
    else
      EXPECT_EQ(code, std::nullopt) << in;
  }
}

TEST(NetworkRegionReading, FindsCodesInJson) {
  // The pairs mark the limits of the search. A country under data, result and geo is found, one
  // level deeper it is not; in a list the second element is read, the sixth is not. A false
  // success or a true error voids the whole answer, while an error given as text does not. An
  // unusable value such as EU is passed over for the next key.
  const std::vector<std::pair<const char*, const char*>> cases = {
      {R"({"countryCode":"kz"})", "KZ"},
      {R"({"COUNTRY":"de"})", "DE"},
      {R"({"success":false,"countryCode":"KZ"})", nullptr},
      {R"({"Success":false,"countryCode":"KZ"})", nullptr},
      {R"({"error":true,"country":"KZ"})", nullptr},
      {R"({"error":"none","country":"KZ"})", "KZ"},
      {R"({"country":"EU","country_iso":"fr"})", "FR"},
      {R"({"country":"RUS"})", nullptr},
      {R"({"data":{"location":{"country_code":"de"}}})", "DE"},
      {R"({"data":{"result":{"geo":{"country":"de"}}}})", "DE"},
      {R"({"data":{"result":{"geo":{"client":{"country":"de"}}}}})", nullptr},
      {R"([{"x":1},{"countryCode":"uz"}])", "UZ"},
      {R"([1,2,3,4,5,{"countryCode":"uz"}])", nullptr},
      {R"({"country":{"name":"x"},"region":{"countryCode":"tr"}})", "TR"},
      {R"("KZ")", nullptr},
  };
  for (const auto& [text, out] : cases) {
    const auto code = NetworkRegionService::extractCountryFromJson(maralen::parseJson(QByteArray(text)));
    if (out)
      EXPECT_EQ(code, std::optional<QString>(QString::fromLatin1(out))) << text;
    else
      EXPECT_EQ(code, std::nullopt) << text;
  }
}

TEST(NetworkRegionReading, FindsCodesInHeadersInOrder) {
  // CloudFront-Viewer-Country is written last here and still wins, so the order of preference
  // belongs to the reader and not to the caller's list.
  maralen::HttpHeaders headers{{"X-Geo-Country", "tr"}, {"X-Country", "EU"}, {"CloudFront-Viewer-Country", "de"}};
  EXPECT_EQ(NetworkRegionService::extractCountryFromHeaders(headers), std::optional<QString>("DE"));
  EXPECT_EQ(NetworkRegionService::extractCountryFromHeaders(maralen::HttpHeaders{}), std::nullopt);
}

}  // namespace
