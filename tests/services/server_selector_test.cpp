/*
 * Runs the choice of a read server against a fake with three doors and checks which base URL ends
 * up selected and which requests it took. A test sets the routing and ping answers, runs
 * selectFastest, then reads ApiConfig and the fake's log. The primary and the HTTPS mirror are
 * probed side by side, while the HTTP mirror is asked only after the HTTPS one has failed. Gates
 * hold answers back and the clock is moved by hand, so the order of events is fixed by the test.
 * The health rules are also checked directly, on responses built in memory.
 */
#include "services/server_selector.h"

#include "client_chain_fixture.h"
#include "platform/qt_http_client.h"
#include "support/server_selector_test_access.h"

namespace maralen {
namespace testing {
namespace {

using Door = FakeListener;

// The default ping answer. Its role is primary, so the replica fields are not needed for it to
// count as healthy.
const Json kHealthy{{"success", true}, {"role", "primary"}};

// Passes loopback requests to a platform client and refuses every other
// address without contacting it.
class LoopbackOnlyClient final : public HttpClient {
 public:
  // The list is shared with the test, which can still read the refused hosts after the selector
  // has let go of the client.
  explicit LoopbackOnlyClient(std::shared_ptr<QStringList> refused) : refused_(std::move(refused)) {}
  QCoro::Task<StreamedResponse> send(HttpRequest request) override {
    const QString host = request.url().host();
    if (host != u"localhost" && host != u"127.0.0.1") {
      *refused_ << host;
      // Inside a coroutine the exception reaches whoever awaits the task, so a probe sees it as a
      // failed host lookup. The host is noted first, because nothing after the throw runs.
      throw HttpException(HttpException::Kind::HostNotFound, request.url(), QStringLiteral("not on loopback"));
    }
    co_return co_await inner_.send(std::move(request));
  }
  void close() override { inner_.close(); }

 private:
  std::shared_ptr<QStringList> refused_;
  QtHttpClient inner_;
};

class ServerSelectorTest : public ClientChainTest {
 protected:
  void SetUp() override {
    ClientChainTest::SetUp();
    // Probes still under way when a run has chosen go on to their end; a
    // test waits for them before its clock and service go away.
    ServerSelectorTestAccess::setClientFactory([open = openClients] { return std::make_shared<TrackedClient>(open); });
    // The routing endpoint has nothing to say unless a test gives it words.
    fake.route(Door::Primary, "GET", "/api/network/routing", FakeAnswer::json(Json{{"success", false}}, 404));
  }
  // Gates are released first: a probe that is still held could not finish, and the wait for zero
  // open clients would run out. The factory is reset only after that wait, and the base fixture
  // goes last.
  void TearDown() override {
    for (const auto& gate : gates) gate->release();
    EXPECT_TRUE(waitUntil([&] { return *openClients == 0; }, "every selection run to end"));
    ServerSelectorTestAccess::setClientFactory(nullptr);
    ClientChainTest::TearDown();
  }
  void ping(Door door, const FakeAnswer& answer) { fake.route(door, "GET", "/api/network/ping", answer); }
  // The body is healthy by default, so a held server loses by its delay and not by its answer. The
  // gate is also kept in gates, so a caller may ignore the returned pointer and TearDown still
  // releases it.
  std::shared_ptr<FakeGate> heldPing(Door door, const Json& body = kHealthy) {
    auto gate = std::make_shared<FakeGate>();
    gates.push_back(gate);
    ping(door, FakeAnswer::json(body).withStall(gate));
    return gate;
  }
  // Counts requests that have arrived, including those whose answer is still held at a gate.
  int pings(Door door) const {
    int n = 0;
    for (const FakeRequest& r : fake.requests(door))
      if (r.path == u"/api/network/ping") ++n;
    return n;
  }
  // Used before checking that something has not happened. There is no condition to wait for in
  // that case, so events simply run for a while.
  static void settle() { letEventsRun(100); }

  std::vector<std::shared_ptr<FakeGate>> gates;
  std::shared_ptr<int> openClients = std::make_shared<int>(0);
};

TEST_F(ServerSelectorTest, TheFirstHealthyServerWins) {
  // The mirror answers first although the primary was asked at the same time.
  auto primaryGate = heldPing(Door::Primary);
  ping(Door::MirrorHttps, FakeAnswer::json(kHealthy));
  runTask(ServerSelector::selectFastest());
  EXPECT_EQ(ApiConfig::readBaseUrl(), mirrorHttpsBase());
  // The run may be over before the primary's request arrives, so the arrival is waited for instead
  // of being checked at once.
  EXPECT_TRUE(waitUntil([&] { return primaryGate->arrivals() == 1; }, "the held primary probe"));
  // The HTTPS mirror was healthy, so its fallback was never needed.
  EXPECT_EQ(pings(Door::MirrorHttp), 0);

  // And the other way round.
  fake.clearRequests();
  auto mirrorGate = heldPing(Door::MirrorHttps);
  // No role is given here: success alone is enough for a healthy answer.
  ping(Door::Primary, FakeAnswer::json(Json{{"success", true}}));
  runTask(ServerSelector::selectFastest());
  EXPECT_EQ(ApiConfig::readBaseUrl(), primaryBase());
  EXPECT_TRUE(waitUntil([&] { return mirrorGate->arrivals() == 1; }, "the held mirror probe"));
}

TEST_F(ServerSelectorTest, AnUnhealthyReplicaIsSkippedForTheNextRegionalEntry) {
  // Holding the primary keeps it from winning while the regional side moves on from the HTTPS
  // mirror to the HTTP one.
  heldPing(Door::Primary);
  ping(Door::MirrorHttps,
       FakeAnswer::json(
           Json{{"success", true}, {"role", "replica"}, {"replicaConfigured", true}, {"replicaHealthy", false}}));
  ping(Door::MirrorHttp,
       FakeAnswer::json(
           Json{{"success", true}, {"role", "replica"}, {"replicaConfigured", true}, {"replicaHealthy", true}}));
  runTask(ServerSelector::selectFastest());
  EXPECT_EQ(ApiConfig::readBaseUrl(), mirrorHttpBase());
  EXPECT_EQ(pings(Door::MirrorHttps), 1);
  EXPECT_EQ(pings(Door::MirrorHttp), 1);
}

TEST_F(ServerSelectorTest, WhenNothingIsHealthyThePrimaryIsSelected) {
  // The run's own platform client: every chain ends before the run does.
  ServerSelectorTestAccess::setClientFactory(nullptr);
  // Starting from the mirror shows that the run itself goes back to the primary. Without this line
  // an untouched selection could pass the test.
  ApiConfig::selectReadBaseUrl(mirrorHttpsBase());
  // Each server fails for its own reason: success is a string instead of a boolean, the body is
  // not JSON, and the status is 503 although the body is healthy.
  ping(Door::Primary, FakeAnswer::json(Json{{"success", "true"}}));
  ping(Door::MirrorHttps, FakeAnswer::text("pong", "text/plain"));
  ping(Door::MirrorHttp, FakeAnswer::json(kHealthy, 503));
  runTask(ServerSelector::selectFastest());
  EXPECT_EQ(ApiConfig::readBaseUrl(), primaryBase());
  EXPECT_EQ(pings(Door::Primary), 1);
  EXPECT_EQ(pings(Door::MirrorHttps), 1);
  EXPECT_EQ(pings(Door::MirrorHttp), 1);
}

TEST_F(ServerSelectorTest, WithOneCandidateTheSelectionIsClearedWithoutARequest) {
  // With both regional addresses emptied, the primary is the only candidate left and there is
  // nothing to compare.
  ServerSettings settings = ServerSettings::current();
  settings.regionalReadBaseUrl.clear();
  settings.regionalReadHttpBaseUrl.clear();
  testing_hooks::installServerSettings(settings);
  ASSERT_EQ(ApiConfig::readCandidates().size(), 1);
  runTask(ServerSelector::selectFastest());
  EXPECT_EQ(ApiConfig::readBaseUrl(), primaryBase());
  // Gives a stray request time to arrive before the count is taken.
  settle();
  EXPECT_EQ(fake.requestCount(), 0);
}

TEST_F(ServerSelectorTest, RoutingSettingsComeFirstAndProbesAreBare) {
  // A country is cached so that the missing X-Client-Country header below means it was held back,
  // not that there was none to send.
  cacheCountry("KZ");
  ping(Door::Primary, FakeAnswer::json(kHealthy));
  ping(Door::MirrorHttps, FakeAnswer::json(kHealthy));
  // A redirect of the routing request is not followed.
  fake.route(Door::Primary, "GET", "/api/network/routing",
             FakeAnswer::redirect(primaryBase() + QStringLiteral("/api/network/routing-elsewhere")));
  runTask(ServerSelector::selectFastest());
  const auto log = fake.requests();
  // One routing request and at least one ping. The losing probe may not have arrived yet, so the
  // exact number is left open.
  ASSERT_GE(log.size(), 2);
  EXPECT_EQ(log.front().path, QStringLiteral("/api/network/routing"));
  for (const FakeRequest& r : log) {
    EXPECT_NE(r.path, QStringLiteral("/api/network/routing-elsewhere"));
    for (const char* header : {"Authorization", "Cookie", "X-Device-ID", "X-Install-ID", "X-Client-Country"})
      EXPECT_FALSE(r.header(QString::fromLatin1(header)).has_value()) << header << " " << r.path.toStdString();
  }
}

TEST_F(ServerSelectorTest, ARoutingAnswerSlowerThanOneSecondIsIgnored) {
  auto gate = std::make_shared<FakeGate>();
  gates.push_back(gate);
  fake.route(Door::Primary, "GET", "/api/network/routing", FakeAnswer::stalled(gate));
  ping(Door::Primary, FakeAnswer::json(kHealthy));
  auto task = ServerSelector::selectFastest();
  ASSERT_TRUE(waitUntil([&] { return gate->arrivals() == 1; }, "the stalled routing request"));
  // At 999 ms the routing request is still being waited for and no probe has gone out. One more
  // millisecond makes 1000, and the run continues without the answer.
  clock->advance(999);
  settle();
  EXPECT_EQ(pings(Door::Primary), 0);
  clock->advance(1);
  runTask(task);
  EXPECT_EQ(pings(Door::Primary), 1);
  EXPECT_EQ(ApiConfig::readBaseUrl(), primaryBase());
}

TEST_F(ServerSelectorTest, AProbeThatTakesThreeSecondsCountsAsUnhealthy) {
  heldPing(Door::Primary);
  heldPing(Door::MirrorHttps);
  ping(Door::MirrorHttp, FakeAnswer::json(kHealthy));
  auto task = ServerSelector::selectFastest();
  // The clock may move only once both probes have arrived; otherwise part of the 2999 ms could
  // pass before they are under way.
  ASSERT_TRUE(
      waitUntil([&] { return pings(Door::MirrorHttps) == 1 && pings(Door::Primary) == 1; }, "both held probes"));
  clock->advance(2'999);
  settle();
  EXPECT_EQ(pings(Door::MirrorHttp), 0);
  // This completes 3000 ms. Both held probes now count as failed, which lets the regional side try
  // the HTTP mirror, the only server that answers.
  clock->advance(1);
  runTask(task);
  EXPECT_EQ(pings(Door::MirrorHttp), 1);
  EXPECT_EQ(ApiConfig::readBaseUrl(), mirrorHttpBase());
}

TEST_F(ServerSelectorTest, TwoSelectionsAtOnceMakeOneRun) {
  auto gate = heldPing(Door::Primary);
  heldPing(Door::MirrorHttps);
  auto first = ServerSelector::selectFastest();
  auto second = ServerSelector::selectFastest();
  ASSERT_TRUE(waitUntil([&] { return pings(Door::Primary) == 1 && pings(Door::MirrorHttps) == 1; },
                        "both probes of the one run"));
  // Both servers are held, so neither call can be finished yet. The second has joined the run of
  // the first instead of returning early.
  EXPECT_FALSE(first.isReady());
  EXPECT_FALSE(second.isReady());
  // Only the primary is let go. The mirror stays held until TearDown, so the primary must win and
  // both tasks end with that one result.
  gate->release();
  runTask(first);
  runTask(second);
  EXPECT_EQ(ApiConfig::readBaseUrl(), primaryBase());
  int routing = 0;
  for (const FakeRequest& r : fake.requests())
    if (r.path == u"/api/network/routing") ++routing;
  EXPECT_EQ(routing, 1);
  EXPECT_EQ(pings(Door::Primary), 1);
  EXPECT_EQ(pings(Door::MirrorHttps), 1);

  // A finished run leaves nothing behind: the next call starts afresh.
  runTask(ServerSelector::selectFastest());
  // One ping from the shared run and one from this run make 2. The mirror's answer is still held,
  // so this run too is decided by the primary.
  EXPECT_EQ(pings(Door::Primary), 2);
}

TEST_F(ServerSelectorTest, AppliedRoutingSettingsDecideWhatIsProbed) {
  // Collects the hosts that the clients turned away, which shows what was probed without any real
  // server being contacted.
  auto refused = std::make_shared<QStringList>();
  ServerSelectorTestAccess::setClientFactory([refused] { return std::make_shared<LoopbackOnlyClient>(refused); });
  fake.route(Door::Primary, "GET", "/api/network/routing",
             FakeAnswer::json(Json{{"success", true},
                                   {"chinaDomain", ""},
                                   {"chinaHttpsBaseUrl", "https://mirror.maralen.test/"},
                                   {"chinaHttpFallbackBaseUrl", ""}}));
  ping(Door::Primary, FakeAnswer::json(kHealthy));
  ping(Door::MirrorHttps, FakeAnswer::json(kHealthy));
  runTask(ServerSelector::selectFastest());
  // The trailing slash of the HTTPS address is dropped, and the empty fallback adds no third
  // candidate.
  EXPECT_EQ(ApiConfig::readCandidates(), QStringList({primaryBase(), "https://mirror.maralen.test"}));
  EXPECT_EQ(*refused, QStringList({"mirror.maralen.test"}));
  // The address from the routing answer has replaced the fake's mirror, so that door is not asked
  // although it would answer as healthy.
  EXPECT_EQ(pings(Door::MirrorHttps), 0);
  EXPECT_EQ(ApiConfig::readBaseUrl(), primaryBase());

  // Settings naming loopback servers are refused; the previous ones stay.
  fake.route(Door::Primary, "GET", "/api/network/routing",
             FakeAnswer::json(Json{{"success", true},
                                   {"chinaDomain", ""},
                                   {"chinaHttpsBaseUrl", mirrorHttpsBase().toStdString()},
                                   {"chinaHttpFallbackBaseUrl", mirrorHttpBase().toStdString()}}));
  fake.clearRequests();
  runTask(ServerSelector::selectFastest());
  // Shows that the new settings were really fetched, so the unchanged candidates below come from
  // refusing them.
  EXPECT_EQ(doorsText(doorsOf("/api/network/routing")), "primary");
  EXPECT_EQ(ApiConfig::readCandidates(), QStringList({primaryBase(), "https://mirror.maralen.test"}));
  // The kept mirror address is probed again in the second run: one refusal from each run makes 2.
  EXPECT_EQ(refused->size(), 2);
}

// Only status 200 counts, so 201 fails with the same body. The flags must be JSON true: 1 and
// "true" do not pass. A replica must be both configured and healthy, while for a primary a false
// replicaHealthy does not matter.
TEST_F(ServerSelectorTest, HealthRules) {
  const struct {
    int status;
    QByteArray body;
    bool healthy;
  } cases[] = {
      {200, R"({"success":true})", true},
      {200, R"({"success":true,"role":"primary","replicaHealthy":false})", true},
      {200, R"({"success":true,"role":"replica","replicaConfigured":true,"replicaHealthy":true})", true},
      {200, R"({"success":true,"role":"replica","replicaConfigured":true,"replicaHealthy":false})", false},
      {200, R"({"success":true,"role":"replica","replicaConfigured":"true","replicaHealthy":true})", false},
      {200, R"({"success":true,"role":"replica"})", false},
      {200, R"({"success":"true"})", false},
      {200, R"({"success":1})", false},
      {200, R"({"success":false})", false},
      {200, R"([{"success":true}])", false},
      {200, "pong", false},
      {200, "", false},
      {201, R"({"success":true})", false},
      {503, R"({"success":true})", false},
  };
  for (const auto& c : cases) {
    HttpResponse response;
    response.statusCode = c.status;
    response.body = c.body;
    EXPECT_EQ(ServerSelector::isHealthyProbe(response), c.healthy) << c.status << " " << c.body.toStdString();
  }
}

}  // namespace
}  // namespace testing
}  // namespace maralen
