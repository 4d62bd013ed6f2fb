/*
 * Sends requests through a RoutingHttpClient to a fake server and checks which listener they
 * reach, in what order and with which headers. A test picks a read server through ApiConfig,
 * scripts answers for each listener or sets one fallback, sends through the fixture's chain, then
 * inspects the recorded requests. The selection is shared static state that the client itself may
 * change while handling a read, so loops that depend on it set it again in each pass. Timing tests
 * start a request, wait for it to reach a gate, and move the clock by hand.
 */
#include "services/routing_http_client.h"

#include "client_chain_fixture.h"
#include "services/account_security_client.h"

namespace maralen::testing {
namespace {

using Door = FakeListener;

// GoogleTest builds a new fixture object for each test, so each test gets its own chain and
// closing it does not affect the next one.
class RoutingHttpClientTest : public ClientChainTest {
 protected:
  // The chain is closed before the base fixture takes its own state down. Some tests have already
  // closed it by then, so close() has to accept a second call.
  void TearDown() override {
    chain->close();
    ClientChainTest::TearDown();
  }

  // Blocks until the whole body has been read. An exception from the send or from the body read
  // comes out of runTask, which the last test relies on.
  HttpResponse send(HttpRequest request) {
    // The lambda captures nothing on purpose. Parameters are moved into the coroutine frame, while
    // captures would live in the temporary closure, which is gone after this statement although
    // the coroutine may still be suspended.
    auto task = [](std::shared_ptr<RoutingHttpClient> client, HttpRequest r) -> QCoro::Task<HttpResponse> {
      StreamedResponse response = co_await client->send(std::move(r));
      co_return co_await readFully(std::move(response));
    }(chain, std::move(request));
    return runTask(task);
  }
  // The path, which may include a query, is always placed on the primary's address. An arrival at
  // a mirror is therefore the client's own routing decision.
  HttpResponse get(const QString& path, const HttpHeaders& headers = {}) {
    HttpRequest request(QStringLiteral("GET"), primaryUrl(path));
    request.headers() = headers;
    return send(std::move(request));
  }
  // The body text tells the tests whose answer came back, so each route gets a distinct one where
  // that matters.
  static FakeAnswer answer(int status, const char* body) {
    return FakeAnswer::text(QByteArray(body), QStringLiteral("text/plain"), status);
  }
  // Every door answers every request with its own name.
  void everyDoorAnswers() {
    fake.setFallback([](const FakeRequest& r) { return answer(200, doorName(r.listener)); });
  }
  // The index follows the recorded order since the last clearing and must exist, so check
  // requestCount first when several requests are expected.
  std::optional<QString> header(int index, QStringView name) const { return fake.requests().at(index).header(name); }

  std::shared_ptr<RoutingHttpClient> chain = RoutingHttpClient::create();
};

TEST_F(RoutingHttpClientTest, LegacyAndMirrorAddressesArriveAtThePrimary) {
  everyDoorAnswers();
  // No read server is selected, so nothing is routed: every address is
  // only moved onto the primary server.
  const QString port = QString::number(fake.port(Door::MirrorHttps));
  const QString httpPort = QString::number(fake.port(Door::MirrorHttp));
  // The method has to survive the move to the primary as well as the path and query, so GET, POST
  // and DELETE are mixed with the legacy and mirror addresses.
  const struct {
    QString method;
    QString url;
  } cases[] = {
      {"GET", "https://legacy.maralen.test/api/Books?page=1"},
      {"POST", "http://www.legacy.maralen.test:8080/api/Books?page=2"},
      {"GET", "https://127.0.0.1:" + port + "/api/Books?page=3"},
      {"POST", "https://127.0.0.1:" + port + "/api/Books?page=4"},
      {"GET", "http://127.0.0.1:" + httpPort + "/api/Books?page=5"},
      {"DELETE", "http://127.0.0.1:" + httpPort + "/api/Books?page=6"},
  };
  for (const auto& c : cases) {
    // Each case starts with an empty record, so the count of one and front() below refer to this
    // case alone.
    fake.clearRequests();
    HttpRequest request(c.method, QUrl(c.url));
    request.headers().set(QStringLiteral("Authorization"), QStringLiteral("Bearer secret"));
    if (c.method == u"POST") {
      request.headers().set(QStringLiteral("Content-Type"), QStringLiteral("application/json"));
      request.setBody("{}");
    }
    const HttpResponse response = send(std::move(request));
    EXPECT_EQ(response.statusCode, 200) << c.url.toStdString();
    // ASSERT rather than EXPECT, because front() on an empty list would be undefined behaviour.
    ASSERT_EQ(fake.requestCount(), 1) << c.url.toStdString();
    const FakeRequest received = fake.requests().front();
    EXPECT_EQ(received.listener, Door::Primary) << c.url.toStdString();
    EXPECT_EQ(received.method, c.method);
    EXPECT_EQ(received.path, QStringLiteral("/api/Books"));
    // The single query item must be neither lost nor doubled: the legacy address on port 8080 with
    // page=2 arrives as path /api/Books with one item.
    EXPECT_EQ(received.query.size(), 1);
    EXPECT_EQ(received.header(u"Authorization"), std::optional<QString>("Bearer secret")) << c.url.toStdString();
  }
}

TEST_F(RoutingHttpClientTest, CountryHeaderIsAddedWhenKnownAndNeverReplaced) {
  everyDoorAnswers();
  get("/api/Books");
  EXPECT_FALSE(header(0, u"X-Client-Country").has_value());

  // The count of three and the indexes below take in only the requests sent after this call, so
  // the record has to be empty once it returns.
  cacheCountry("KZ");
  get("/api/Books");
  get("/api/Books", {{"x-client-country", "UZ"}});
  // The primary listener reached by address is not one of the service's
  // origins: nothing is added for it.
  HttpRequest foreign(QStringLiteral("GET"), QUrl(QStringLiteral("https://127.0.0.1:%1/api/Books").arg(fake.port())));
  send(std::move(foreign));
  ASSERT_EQ(fake.requestCount(), 3);
  EXPECT_EQ(header(0, u"X-Client-Country"), std::optional<QString>("KZ"));
  // The caller wrote the name in lower case. Header names are compared without regard to case,
  // otherwise KZ would be added beside UZ or replace it.
  EXPECT_EQ(header(1, u"X-Client-Country"), std::optional<QString>("UZ"));
  EXPECT_FALSE(header(2, u"X-Client-Country").has_value());
}

TEST_F(RoutingHttpClientTest, IdentityHeadersGoOnlyWithAuthorization) {
  everyDoorAnswers();
  // Both identifiers are read from the same service the chain uses, so the expectations compare
  // with real values and not just with presence.
  const QString deviceId = runTask(DeviceIdService::instance().getDeviceId());
  const QString installId = runTask(DeviceIdService::instance().getInstallId());

  get("/api/Books");
  get("/api/Books", {{"authorization", "Bearer t"}});
  get("/api/Books", {{"Authorization", "Bearer t"}, {"X-Device-ID", "mine"}});
  HttpRequest foreign(QStringLiteral("GET"), QUrl(QStringLiteral("https://127.0.0.1:%1/api/Books").arg(fake.port())));
  foreign.headers().set(QStringLiteral("Authorization"), QStringLiteral("Bearer t"));
  send(std::move(foreign));

  ASSERT_EQ(fake.requestCount(), 4);
  EXPECT_FALSE(header(0, u"X-Device-ID").has_value());
  EXPECT_FALSE(header(0, u"X-Install-ID").has_value());
  EXPECT_EQ(header(1, u"X-Device-ID"), std::optional<QString>(deviceId));
  EXPECT_EQ(header(1, u"X-Install-ID"), std::optional<QString>(installId));
  // Each identity header is decided by itself: the caller's device id stays, and the missing
  // install id is still filled in.
  EXPECT_EQ(header(2, u"X-Device-ID"), std::optional<QString>("mine"));
  EXPECT_EQ(header(2, u"X-Install-ID"), std::optional<QString>(installId));
  // Authorization alone is not enough. The origin must also be one of the service's own, and the
  // primary's bare address is not.
  EXPECT_FALSE(header(3, u"X-Device-ID").has_value());
}

TEST_F(RoutingHttpClientTest, SkippedAnswersFallThroughToThePrimaryAndClearTheSelection) {
  // These statuses make the client try its next candidate instead of returning the answer. A 401
  // or 403 is treated differently, as a later test shows.
  for (const int status : {404, 408, 429, 500, 503}) {
    SCOPED_TRACE(status);
    fake.clearRequests();
    // Needed in each pass: the pass before ends with the primary selected, and a read would then
    // not visit the mirrors at all.
    ApiConfig::selectReadBaseUrl(mirrorHttpsBase());
    fake.route(Door::MirrorHttps, "GET", "/api/Books", answer(status, "mirror says no"));
    fake.route(Door::MirrorHttp, "GET", "/api/Books", answer(status, "backup says no"));
    fake.route(Door::Primary, "GET", "/api/Books", answer(200, "primary"));

    const HttpResponse response = get("/api/Books?page=2");
    EXPECT_EQ(response.statusCode, 200);
    EXPECT_EQ(response.body, QByteArray("primary"));
    EXPECT_EQ(doorsText(doorsOf("/api/Books")), "mirror-https,mirror-http,primary");
    // Every try must carry the original query, not only the first one.
    for (const FakeRequest& r : fake.requests()) EXPECT_EQ(r.queryValue(u"page"), std::optional<QString>("2"));
    // Once both mirrors have been passed over, reads start at the primary again instead of walking
    // through two failing servers each time.
    EXPECT_EQ(ApiConfig::readBaseUrl(), primaryBase());
  }
}

TEST_F(RoutingHttpClientTest, ASkippedBodyIsReadToItsEndForAtMostSixSeconds) {
  ApiConfig::selectReadBaseUrl(mirrorHttpsBase());
  auto gate = std::make_shared<FakeGate>();
  // With the stall at index 1 the first chunk goes out and the second waits for the gate, so the
  // 503 status is known while its body is unfinished.
  FakeAnswer slow = FakeAnswer::chunked({"first part ", "rest"}, QStringLiteral("text/plain"));
  slow.status = 503;
  slow.withStall(gate, 1);
  fake.route(Door::MirrorHttps, "GET", "/api/Books", slow);
  fake.route(Door::MirrorHttp, "GET", "/api/Books", answer(200, "backup"));

  // QCoro tasks start eagerly, so the request is already under way while the test moves the clock.
  // The task is kept and awaited later.
  auto task = chain->get(primaryUrl("/api/Books"));
  // The clock may move only after the try has begun, otherwise the advance would not count against
  // its limit.
  ASSERT_TRUE(waitUntil([&] { return gate->arrivals() == 1; }, "the first try to reach the mirror"));
  // The body is still coming: the next address waits for it.
  letEventsRun(200);
  EXPECT_EQ(doorsText(doorsOf("/api/Books")), "mirror-https");
  // One millisecond short of the limit. 5,999 must change nothing, and the 1 added below makes
  // 6,000 and ends the wait.
  clock->advance(5'999);
  // Gives a switch that comes too early the time to show up before the doors are checked.
  letEventsRun(100);
  EXPECT_EQ(doorsText(doorsOf("/api/Books")), "mirror-https");
  clock->advance(1);
  const HttpResponse response = runTask(task);
  EXPECT_EQ(response.body, QByteArray("backup"));
  EXPECT_EQ(doorsText(doorsOf("/api/Books")), "mirror-https,mirror-http");
  // Released only after the checks. Opened earlier, the body would end by itself and the backup
  // would be asked for that reason, not because of the limit.
  gate->release();
}

// A try that runs out of time counts like a skipped answer: the next candidate is asked, and the
// caller gets that answer instead of a timeout error.
TEST_F(RoutingHttpClientTest, EachTryIsLimitedToSixSeconds) {
  ApiConfig::selectReadBaseUrl(mirrorHttpsBase());
  auto gate = std::make_shared<FakeGate>();
  fake.route(Door::MirrorHttps, "GET", "/api/Books", FakeAnswer::stalled(gate));
  fake.route(Door::MirrorHttp, "GET", "/api/Books", answer(200, "backup"));

  auto task = chain->get(primaryUrl("/api/Books"));
  ASSERT_TRUE(waitUntil([&] { return gate->arrivals() == 1; }, "the first try to reach the mirror"));
  clock->advance(5'999);
  letEventsRun(100);
  EXPECT_EQ(doorsText(doorsOf("/api/Books")), "mirror-https");
  clock->advance(1);
  const HttpResponse response = runTask(task);
  EXPECT_EQ(response.body, QByteArray("backup"));
  EXPECT_EQ(doorsText(doorsOf("/api/Books")), "mirror-https,mirror-http");
  // The backup that answered is the read server from now on.
  EXPECT_EQ(ApiConfig::readBaseUrl(), mirrorHttpBase());
  gate->release();
}

TEST_F(RoutingHttpClientTest, TheTryLimitCoversTheRefusalBodyReadBeneath) {
  // A refusal whose body stops half-way: the security layer beneath is
  // still reading it when the try's six seconds are over.
  ApiConfig::selectReadBaseUrl(mirrorHttpsBase());
  auto gate = std::make_shared<FakeGate>();
  FakeAnswer refusal = FakeAnswer::chunked({R"({"code":)", R"("NONE"})"}, QStringLiteral("application/json"));
  // A 403 from the backup is handed to the caller in the next test and ends the search. Reaching
  // the backup here therefore comes from the time limit and not from the status.
  refusal.status = 403;
  refusal.withStall(gate, 1);
  fake.route(Door::MirrorHttps, "GET", "/api/Books", refusal);
  fake.route(Door::MirrorHttp, "GET", "/api/Books", answer(200, "backup"));

  auto task = chain->get(primaryUrl("/api/Books"));
  ASSERT_TRUE(waitUntil([&] { return gate->arrivals() == 1; }, "the first try to reach the mirror"));
  clock->advance(5'999);
  letEventsRun(100);
  EXPECT_EQ(doorsText(doorsOf("/api/Books")), "mirror-https");
  clock->advance(1);
  EXPECT_EQ(runTask(task).body, QByteArray("backup"));
  EXPECT_EQ(doorsText(doorsOf("/api/Books")), "mirror-https,mirror-http");
  // The abandoned try ends with the chain.
  chain->close();
  // The gate is still shut at this point, so the abandoned read has to finish through the close
  // and not through the rest of the body arriving.
  letEventsRun(100);
  gate->release();
}

// Any of these answers ends the search, but only a status below 400 moves the selection. After 502
// then 204 the backup is selected; after 502 then 401 the HTTPS mirror stays selected although it
// failed.
TEST_F(RoutingHttpClientTest, AFallbackBelow400IsSelectedButA401IsOnlyReturned) {
  const struct {
    int status;
    QString selectedAfter;
  } cases[] = {{200, mirrorHttpBase()}, {204, mirrorHttpBase()}, {401, mirrorHttpsBase()}, {403, mirrorHttpsBase()}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.status);
    fake.clearRequests();
    // The 200 and 204 cases leave the backup selected. Without this reset the next case would
    // start there and never meet the 502.
    ApiConfig::selectReadBaseUrl(mirrorHttpsBase());
    fake.route(Door::MirrorHttps, "GET", "/api/Books", answer(502, "bad gateway"));
    fake.route(Door::MirrorHttp, "GET", "/api/Books", answer(c.status, "backup"));
    const HttpResponse response = get("/api/Books");
    EXPECT_EQ(response.statusCode, c.status);
    EXPECT_EQ(doorsText(doorsOf("/api/Books")), "mirror-https,mirror-http");
    EXPECT_EQ(ApiConfig::readBaseUrl(), c.selectedAfter);
  }
  // With the backup selected, the next read goes there first.
  ApiConfig::selectReadBaseUrl(mirrorHttpBase());
  fake.clearRequests();
  // Replaces the 403 that the last case left on this listener.
  fake.route(Door::MirrorHttp, "GET", "/api/Books", answer(200, "backup"));
  EXPECT_EQ(get("/api/Books").body, QByteArray("backup"));
  EXPECT_EQ(doorsText(doorsOf("/api/Books")), "mirror-http");
}

TEST_F(RoutingHttpClientTest, CredentialsNeverReachPlainHttp) {
  fake.route(Door::MirrorHttps, "GET", "/api/Books", answer(503, "busy"));
  fake.route(Door::MirrorHttp, "GET", "/api/Books", answer(200, "backup"));
  fake.route(Door::Primary, "GET", "/api/Books", answer(200, "primary"));

  // The plain-HTTP backup is left out of a credentialed read's candidates.
  ApiConfig::selectReadBaseUrl(mirrorHttpsBase());
  EXPECT_EQ(get("/api/Books", {{"Authorization", "Bearer t"}}).body, QByteArray("primary"));
  // The backup has a 200 ready, so its absence from this list shows that it was never asked, not
  // that it failed.
  EXPECT_EQ(doorsText(doorsOf("/api/Books")), "mirror-https,primary");
  EXPECT_EQ(fake.requests().front().header(u"Authorization"), std::optional<QString>("Bearer t"));
  // The HTTPS mirror counts as one of the service's origins, so the identity headers accompany
  // Authorization there too.
  EXPECT_TRUE(fake.requests().front().header(u"X-Device-ID").has_value());

  // With the backup itself selected, such a read goes straight to the primary.
  for (const char* credential : {"Authorization", "Cookie"}) {
    fake.clearRequests();
    // The HTTPS mirror is not tried instead: when the selected server may not take the request,
    // the primary is the only door.
    ApiConfig::selectReadBaseUrl(mirrorHttpBase());
    // A Cookie counts as a credential just as Authorization does.
    EXPECT_EQ(get("/api/Books", {{credential, "secret"}}).body, QByteArray("primary"));
    EXPECT_EQ(doorsText(doorsOf("/api/Books")), "primary") << credential;
  }

  // Identity headers without credentials may read from the backup, but they
  // are not sent there.
  fake.clearRequests();
  ApiConfig::selectReadBaseUrl(mirrorHttpBase());
  EXPECT_EQ(get("/api/Books", {{"X-Device-ID", "dev"}, {"X-Install-ID", "inst"}}).body, QByteArray("backup"));
  ASSERT_EQ(doorsText(doorsOf("/api/Books")), "mirror-http");
  EXPECT_FALSE(fake.requests().front().header(u"X-Device-ID").has_value());
  EXPECT_FALSE(fake.requests().front().header(u"X-Install-ID").has_value());
}

TEST_F(RoutingHttpClientTest, WhichRequestsAreRoutedToTheReadServer) {
  everyDoorAnswers();
  // An anonymous GET or HEAD under the listed public paths is routed, while /about is not. With
  // credentials only catalogue-like paths qualify: the id 0f3a-9b2c consists of hex digits and a
  // dash and passes, not-hex! does not. A protected-document path stays at the primary even
  // without credentials.
  const struct {
    const char* method;
    const char* path;
    bool credentials;
    // Every door answers 200, so the first door is also the last and exactly one request is
    // recorded.
    const char* firstDoor;
  } cases[] = {
      {"GET", "/api/Books", false, "mirror-https"},
      {"HEAD", "/api/Books", false, "mirror-https"},
      {"GET", "/health", false, "mirror-https"},
      {"GET", "/api", false, "mirror-https"},
      {"GET", "/uploads/covers/a.png", false, "mirror-https"},
      {"GET", "/downloads/a.mp3", false, "mirror-https"},
      {"GET", "/about", false, "primary"},
      {"GET", "/api/Books/0f3a/protected-document", false, "primary"},
      {"GET", "/api/Books/0f3a/protected-document", true, "primary"},
      {"GET", "/api/User/profile", true, "primary"},
      {"GET", "/api/books/0f3a-9b2c", true, "mirror-https"},
      {"GET", "/api/books/not-hex!", true, "primary"},
      {"GET", "/api/Categories/", true, "mirror-https"},
      {"GET", "/api/Slider", true, "mirror-https"},
      {"GET", "/api/Books/0f3a/download", true, "mirror-https"},
      {"GET", "/api/FileDownload/book/7", true, "mirror-https"},
      {"POST", "/api/Books", false, "primary"},
      {"PUT", "/api/Books", false, "primary"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.method) + " " + c.path);
    fake.clearRequests();
    ApiConfig::selectReadBaseUrl(mirrorHttpsBase());
    HttpRequest request(QString::fromLatin1(c.method), primaryUrl(QString::fromLatin1(c.path)));
    if (c.credentials) request.headers().set(QStringLiteral("Authorization"), QStringLiteral("Bearer t"));
    if (request.method() == u"POST" || request.method() == u"PUT")
      request.headers().set(QStringLiteral("Content-Type"), QStringLiteral("application/json"));
    EXPECT_EQ(send(std::move(request)).statusCode, 200);
    ASSERT_EQ(fake.requestCount(), 1);
    // Both sides are C strings, so the text must be compared; EXPECT_EQ would compare the
    // pointers.
    EXPECT_STREQ(doorName(fake.requests().front().listener), c.firstDoor);
  }
}

// No credentials are sent here, so it is the path itself that rules out the plain-HTTP mirror:
// after the 503 the search goes to the primary, past a backup that would have answered 200.
TEST_F(RoutingHttpClientTest, TheUpdateCheckNeverUsesPlainHttp) {
  fake.route(Door::MirrorHttps, "GET", "/api/app/updates/latest", answer(503, "busy"));
  fake.route(Door::MirrorHttp, "GET", "/api/app/updates/latest", answer(200, "backup"));
  fake.route(Door::Primary, "GET", "/api/app/updates/latest", answer(200, "primary"));
  ApiConfig::selectReadBaseUrl(mirrorHttpsBase());
  EXPECT_EQ(get("/api/app/updates/latest").body, QByteArray("primary"));
  EXPECT_EQ(doorsText(doorsOf("/api/app/updates/latest")), "mirror-https,primary");
  fake.clearRequests();
  ApiConfig::selectReadBaseUrl(mirrorHttpBase());
  EXPECT_EQ(get("/api/app/updates/latest").body, QByteArray("primary"));
  EXPECT_EQ(doorsText(doorsOf("/api/app/updates/latest")), "primary");
}

// Asks the static rule directly and sends nothing, so the host names need not exist. The three
// targets differ only in scheme.
TEST_F(RoutingHttpClientTest, ReadServerRuleTable) {
  const QUrl https(QStringLiteral("https://mirror.maralen.test/x"));
  const QUrl http(QStringLiteral("http://mirror.maralen.test/x"));
  const QUrl ftp(QStringLiteral("ftp://mirror.maralen.test/x"));
  // With credentials one id segment is accepted, with or without a trailing slash, as in
  // /api/Articles/abc-123/, but a second segment as in /api/Books/1/2 is refused. Only an
  // anonymous read outside the update path may use plain HTTP.
  const struct {
    const char* path;
    const char* header;
    bool toHttps;
    bool toHttp;
  } cases[] = {
      {"/api/Books", nullptr, true, true},
      {"/api/Books", "Cookie", true, false},
      {"/api/Books", "AUTHORIZATION", true, false},
      {"/api/Articles/abc-123/", "authorization", true, false},
      {"/api/Course", "authorization", true, false},
      {"/api/CourseCategory", "authorization", true, false},
      {"/api/ArticleCategories", "authorization", true, false},
      {"/api/BookCategory", "authorization", true, false},
      {"/api/Books/1/2", "authorization", false, false},
      {"/api/Books/1/protected-document", nullptr, false, false},
      {"/api/app/updates", nullptr, true, false},
      {"/uploads/a.png", "Cookie", true, false},
  };
  for (const auto& c : cases) {
    HttpRequest request(QStringLiteral("GET"), primaryUrl(QString::fromLatin1(c.path)));
    // The value is arbitrary because the presence of the header decides, in whatever case its name
    // is written.
    if (c.header) request.headers().set(QString::fromLatin1(c.header), QStringLiteral("v"));
    EXPECT_EQ(RoutingHttpClient::canSendToReadServer(request, https), c.toHttps)
        << c.path << " " << (c.header ? c.header : "");
    EXPECT_EQ(RoutingHttpClient::canSendToReadServer(request, http), c.toHttp)
        << c.path << " " << (c.header ? c.header : "");
    // Neither HTTP nor HTTPS, so it is refused even for rows that both other targets accept.
    EXPECT_FALSE(RoutingHttpClient::canSendToReadServer(request, ftp)) << c.path;
  }
}

TEST_F(RoutingHttpClientTest, UploadsAreNeverRoutedAndAMigratedMultipartKeepsItsBoundary) {
  everyDoorAnswers();
  ApiConfig::selectReadBaseUrl(mirrorHttpsBase());

  MultipartBody body;
  // A fixed boundary lets the Content-Type be compared exactly. If the move to the primary changed
  // the header but not the body, the parts could no longer be separated.
  body.setBoundary("maralen-test-boundary-42");
  body.addField(QStringLiteral("title"), QStringLiteral("Абай жолы"));
  // The length is given explicitly: 1 byte 0x89, 3 for PNG, 1 dash and 5 for bytes make 10. 0x89
  // cannot begin a UTF-8 character, so treating the content as text would damage it.
  body.addFile(QStringLiteral("file"), QStringLiteral("cover.png"), QByteArray("\x89PNG-bytes", 10),
               QStringLiteral("image/png"));
  HttpRequest upload = HttpRequest::multipart(
      QStringLiteral("POST"), QUrl(QStringLiteral("https://legacy.maralen.test/api/Uploads?kind=cover")), body);
  upload.headers().set(QStringLiteral("Authorization"), QStringLiteral("Bearer t"));
  EXPECT_EQ(send(std::move(upload)).statusCode, 200);
  ASSERT_EQ(fake.requestCount(), 1);
  const FakeRequest received = fake.requests().front();
  EXPECT_EQ(received.listener, Door::Primary);
  EXPECT_EQ(received.path, QStringLiteral("/api/Uploads"));
  EXPECT_EQ(received.header(u"Content-Type"),
            std::optional<QString>("multipart/form-data; boundary=maralen-test-boundary-42"));
  ASSERT_EQ(received.parts.size(), 2);
  EXPECT_EQ(received.parts[0].name, QStringLiteral("title"));
  EXPECT_EQ(QString::fromUtf8(received.parts[0].content), QStringLiteral("Абай жолы"));
  EXPECT_EQ(received.parts[1].fileName, QStringLiteral("cover.png"));
  EXPECT_EQ(received.parts[1].content, QByteArray("\x89PNG-bytes", 10));
  EXPECT_TRUE(received.header(u"X-Device-ID").has_value());

  // A GET with a multipart or streamed body is not a buffered read: it goes
  // once, to the primary.
  fake.clearRequests();
  send(HttpRequest::multipart(QStringLiteral("GET"), primaryUrl("/api/Books"), MultipartBody()));
  // Shared so that copies of the source function draw from the same list. Each chunk is handed out
  // once, so such a body cannot be replayed against a second address.
  auto chunks = std::make_shared<QList<QByteArray>>(QList<QByteArray>{"stream ", "body"});
  // Addressed to the plain-HTTP mirror on purpose, to show that a streamed write is also moved to
  // the primary. The length passed at the end is 7 + 4 = 11 bytes.
  HttpRequest streamed = HttpRequest::streamed(
      QStringLiteral("PUT"), QUrl(mirrorHttpBase() + QStringLiteral("/api/Books/7")),
      [chunks]() -> QCoro::Task<std::optional<QByteArray>> {
        // An empty optional marks the end of the stream.
        if (chunks->isEmpty()) co_return std::nullopt;
        co_return chunks->takeFirst();
      },
      11);
  send(std::move(streamed));
  ASSERT_EQ(fake.requestCount(), 2);
  EXPECT_EQ(fake.requests()[0].listener, Door::Primary);
  EXPECT_EQ(fake.requests()[1].listener, Door::Primary);
  EXPECT_EQ(fake.requests()[1].path, QStringLiteral("/api/Books/7"));
  EXPECT_EQ(fake.requests()[1].body, QByteArray("stream body"));
}

// A plain 429 makes the client move on, but one whose body carries a restriction code concerns the
// account, so it is returned although two other servers stand ready with a 200.
TEST_F(RoutingHttpClientTest, ARestrictionAnswerIsReturnedAtOnce) {
  ApiConfig::selectReadBaseUrl(mirrorHttpsBase());
  fake.route(Door::MirrorHttps, "GET", "/api/Books", FakeAnswer::json(Json{{"code", "IP_ACCOUNT_LIMIT"}}, 429));
  fake.route(Door::MirrorHttp, "GET", "/api/Books", answer(200, "backup"));
  fake.route(Door::Primary, "GET", "/api/Books", answer(200, "primary"));
  const HttpResponse response = get("/api/Books");
  EXPECT_EQ(response.statusCode, 429);
  // The scripted answer has the code only in its JSON body. The chain adds this header, so callers
  // need not parse the body.
  EXPECT_EQ(response.headers.value(u"x-maralen-account-restriction"), QStringLiteral("IP_ACCOUNT_LIMIT"));
  EXPECT_EQ(doorsText(doorsOf("/api/Books")), "mirror-https");
  EXPECT_EQ(ApiConfig::readBaseUrl(), mirrorHttpsBase());

  // The same status without a code is an ordinary busy mirror.
  fake.clearRequests();
  // No new selection is needed: the restricted answer left the HTTPS mirror selected, so this read
  // begins there again.
  fake.route(Door::MirrorHttps, "GET", "/api/Books", FakeAnswer::json(Json{{"message", "slow down"}}, 429));
  EXPECT_EQ(get("/api/Books").body, QByteArray("backup"));
  EXPECT_EQ(doorsText(doorsOf("/api/Books")), "mirror-https,mirror-http");
}

TEST_F(RoutingHttpClientTest, ACredentialedRequestIsNeverRedirectedAway) {
  const QString backup = mirrorHttpBase() + QStringLiteral("/landing");
  const QString otherHttps = mirrorHttpsBase() + QStringLiteral("/landing");
  const QString sameOrigin = primaryBase() + QStringLiteral("/landing");
  fake.setFallback([](const FakeRequest& r) { return answer(200, doorName(r.listener)); });
  // A plain-HTTP target is not followed even without credentials, another HTTPS origin only
  // without them, and the same origin also with them. A redirect that is not followed comes back
  // to the caller as the 302 itself, and /landing is then visited by nobody, shown as (none).
  const struct {
    QString location;
    bool credentials;
    int status;
    const char* landing;
  } cases[] = {
      {backup, true, 302, "(none)"},      {backup, false, 302, "(none)"},
      {otherHttps, true, 302, "(none)"},  {otherHttps, false, 200, "mirror-https"},
      {sameOrigin, true, 200, "primary"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.location.toStdString() + (c.credentials ? " with credentials" : ""));
    fake.clearRequests();
    fake.route(Door::Primary, "GET", "/api/User/profile", FakeAnswer::redirect(c.location));
    const HttpResponse response =
        get("/api/User/profile", c.credentials ? HttpHeaders{{"Authorization", "Bearer t"}} : HttpHeaders{});
    EXPECT_EQ(response.statusCode, c.status);
    EXPECT_EQ(doorsText(doorsOf("/landing")), c.landing);
    for (const FakeRequest& r : fake.requests()) {
      // The first request, for the profile path, may carry Authorization; only a landing on
      // another server must not.
      if (r.path == u"/landing" && r.listener != Door::Primary) {
        EXPECT_FALSE(r.header(u"Authorization").has_value());
      }
    }
  }
}

TEST_F(RoutingHttpClientTest, TheSharedChainIsOneForTheProcess) {
  everyDoorAnswers();
  cacheCountry("KZ");
  const auto shared = RoutingHttpClient::shared();
  // Pointer equality: repeated calls must return the same chain, not merely an equal one.
  EXPECT_EQ(shared, RoutingHttpClient::shared());
  // The same six seconds that the timing tests above measure on a chain from create().
  EXPECT_EQ(shared->tryTimeoutMs(), 6'000);
  // The get() helper is bound to the fixture's own chain, so the shared one is called directly.
  const HttpResponse response = runTask(shared->get(primaryUrl("/api/Books")));
  EXPECT_EQ(response.body, QByteArray("primary"));
  EXPECT_EQ(fake.requests().front().header(u"X-Client-Country"), std::optional<QString>("KZ"));
}

TEST_F(RoutingHttpClientTest, FailuresAtThePrimaryReachTheCaller) {
  ApiConfig::selectReadBaseUrl(mirrorHttpsBase());
  fake.route(Door::MirrorHttps, "GET", "/api/Books", answer(500, "down"));
  fake.route(Door::MirrorHttp, "GET", "/api/Books", answer(500, "down"));
  // 503 is normally skipped, but no candidate is left after the primary, so its status and body
  // are what the caller receives.
  fake.route(Door::Primary, "GET", "/api/Books", answer(503, "down too"));
  const HttpResponse response = get("/api/Books");
  EXPECT_EQ(response.statusCode, 503);
  EXPECT_EQ(response.body, QByteArray("down too"));

  // A closed chain refuses, and the refusal reaches the caller.
  chain->close();
  // The exception passes from the coroutine through runTask and the helpers to this line.
  EXPECT_THROW(get("/api/Books"), HttpException);
}

}  // namespace
}  // namespace maralen::testing
