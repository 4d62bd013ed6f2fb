/*
 * Runs a real QtHttpClient against a FakeService and checks both ends of each exchange: what the
 * caller gets back, and what the service recorded. Usually a route is registered first, then a
 * request is sent and its coroutine is driven to the end, giving either a response or an
 * HttpException turned into a value. Where timing matters, a gate holds the answer at the service
 * while a virtual clock is moved by hand. Network traffic still runs in real time, so those tests
 * wait until the request has arrived before they advance the clock.
 */
#include "platform/qt_http_client.h"

#include "support/coro_helpers.h"
#include "support/fake_service.h"
#include "support/virtual_clock.h"

#include <QDir>
#include <QFile>
#include <QTcpServer>
#include <QTemporaryDir>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <source_location>
#include <string_view>

using namespace maralen;
using namespace maralen::testing;
using ::testing::HasSubstr;
using Kind = HttpException::Kind;

namespace {

// Joins both stages, waiting for the headers and then reading the body, so a failure in either one
// comes out of a single task. The request is taken by value and so lives in the coroutine frame;
// the client is only pointed to and must outlive the task.
QCoro::Task<HttpResponse> fetch(HttpClient* client, HttpRequest request) {
  StreamedResponse response = co_await client->send(std::move(request));
  co_return co_await readFully(std::move(response));
}

// Runs the task to its end and turns a thrown HttpException into a value; an empty result means
// that the task succeeded. Other exception types pass through to the test. The default for where
// is evaluated at the call, so it names the line in the test rather than this helper.
template <typename T>
std::optional<HttpException> failureOf(QCoro::Task<T>& task,
                                       std::source_location where = std::source_location::current()) {
  try {
    runTask(task, std::string_view(), where);
  } catch (const HttpException& e) {
    // Copies the exception out, since the caught object does not outlive the handler.
    return e;
  }
  return std::nullopt;
}

// Takes temporaries such as client.send(...). Inside, the named parameter is an lvalue, so the
// call goes to the overload above and does not recurse. Passing where along keeps the test's own
// line.
template <typename T>
std::optional<HttpException> failureOf(QCoro::Task<T>&& task,
                                       std::source_location where = std::source_location::current()) {
  return failureOf(task, where);
}

// Compares name and value exactly, case included, so it can tell whether a header was sent as
// spelled. A lookup that ignores case could not show that.
bool hasHeader(const FakeRequest& request, const char* name, const QString& value) {
  return request.headers.contains(std::pair<QString, QString>(QString::fromLatin1(name), value));
}

// GoogleTest builds a new fixture for each test, so routes, recorded requests and the client's
// state do not carry over from one test to the next.
class QtHttpClientTest : public ::testing::Test {
 protected:
  HttpRequest get(const QString& path, FakeListener listener = FakeListener::Primary) const {
    return HttpRequest(QStringLiteral("GET"), fake.url(path, listener));
  }

  FakeService fake;
  QtHttpClient client;  // destroyed first, before the service it talks to
};

TEST_F(QtHttpClientTest, FetchesOverHttpsWithVerificationAndSendsHeadersAsSpelled) {
  fake.route(QStringLiteral("GET"), QStringLiteral("/api/hello"),
             FakeAnswer::json(QStringLiteral(R"({"salem":"Сәлем"})").toUtf8())
                 .withHeader(QStringLiteral("X-Reply"), QStringLiteral("yes")));
  // The query is deliberately not in alphabetical order: the URL comparison below fails if it is
  // sorted or rewritten on the way.
  HttpRequest request = get(QStringLiteral("/api/hello?b=2&a=1"));
  request.headers().add(QStringLiteral("X-Mixed-Case"), QStringLiteral("Value One"));
  request.headers().add(QStringLiteral("x-lower"), QStringLiteral("v"));

  StreamedResponse response = runTask(client.send(request));
  EXPECT_EQ(response.statusCode(), 200);
  EXPECT_EQ(response.reasonPhrase(), QStringLiteral("OK"));
  // The service sent this header as X-Reply, so finding it in lower case shows that the lookup
  // ignores case.
  EXPECT_EQ(response.headers().value(u"x-reply"), QStringLiteral("yes"));
  EXPECT_EQ(response.url(), request.url());
  EXPECT_FALSE(response.isRedirect());
  EXPECT_EQ(runTask(response.text()), QStringLiteral(R"({"salem":"Сәлем"})"));

  const auto received = fake.requests();
  ASSERT_EQ(received.size(), 1);
  EXPECT_EQ(received[0].listener, FakeListener::Primary);
  EXPECT_TRUE(hasHeader(received[0], "X-Mixed-Case", QStringLiteral("Value One")));
  EXPECT_TRUE(hasHeader(received[0], "x-lower", QStringLiteral("v")));
}

// The top-level name "invalid" is reserved and never resolves, so the client can refuse it itself.
// The addresses cover a subdomain, upper case with a trailing dot, and plain http with a port.
TEST_F(QtHttpClientTest, NamesUnderInvalidFailAtOnceWithoutTheResolver) {
  for (const char* address : {"https://api.maralen.invalid/api/network/region", "https://INVALID./x",
                              "http://geo1.maralen.invalid:8080/json"}) {
    SCOPED_TRACE(address);
    auto send = client.send(HttpRequest(QStringLiteral("GET"), QUrl(QString::fromLatin1(address))));
    // It ended within the call: no lookup was waited for.
    EXPECT_TRUE(send.isReady());
    const auto failure = failureOf(std::move(send));
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->kind(), Kind::HostNotFound);
  }
  // A redirect there is refused the same way.
  fake.route(QStringLiteral("GET"), QStringLiteral("/away"),
             FakeAnswer::redirect(QStringLiteral("https://cdn.maralen.invalid/a.png")));
  // The first hop does reach the service; the refusal comes while following its answer. The URL in
  // the failure is therefore the redirect's target, not the address that was asked for.
  const auto failure = failureOf(client.send(get(QStringLiteral("/away"))));
  ASSERT_TRUE(failure);
  EXPECT_EQ(failure->kind(), Kind::HostNotFound);
  EXPECT_EQ(failure->url().host(), QStringLiteral("cdn.maralen.invalid"));
}

// Both services give the same answer on the same path, which leaves the certificate as the
// difference between the refused request and the one that succeeds.
TEST_F(QtHttpClientTest, CertificateFromAnotherCaIsRefused) {
  FakeService untrusted(FakeService::Options{.untrustedCertificate = true});
  const FakeAnswer ok = FakeAnswer::json(QByteArray(R"({"ok":true})"));
  untrusted.route(QStringLiteral("GET"), QStringLiteral("/api/hello"), ok);
  fake.route(QStringLiteral("GET"), QStringLiteral("/api/hello"), ok);

  const auto failure =
      failureOf(client.send(HttpRequest(QStringLiteral("GET"), untrusted.url(QStringLiteral("/api/hello")))));
  ASSERT_TRUE(failure);
  EXPECT_EQ(failure->kind(), Kind::Tls);
  EXPECT_THAT(failure->message().toStdString(),
              HasSubstr(QStringLiteral("localhost:%1 failed: TLS").arg(untrusted.port()).toStdString()));
  // The failure came during the handshake, before any request was handed to the service.
  EXPECT_EQ(untrusted.requestCount(), 0);

  // The same client and request shape work against the trusted server.
  EXPECT_EQ(runTask(fetch(&client, get(QStringLiteral("/api/hello")))).statusCode, 200);
}

// Checks the limit from both sides: at 4999 ms the task must still be pending, and one more
// millisecond makes 5000 and must fail it. The second case shows that a first chunk which has
// already arrived does not lift the deadline.
TEST_F(QtHttpClientTest, StalledAnswerFailsAtItsDeadlineOnTheVirtualClock) {
  const struct {
    const char* name;
    int stallAfterChunks;
  } cases[] = {{"before the status line", 0}, {"after the first chunk", 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Put in place before the request is sent, so that its deadline is set on virtual time. Each
    // case gets a new clock.
    ScopedVirtualClock clock;
    auto gate = std::make_shared<FakeGate>();
    fake.route(QStringLiteral("GET"), QStringLiteral("/slow"),
               FakeAnswer::chunked({"alpha", "beta"}).withStall(gate, c.stallAfterChunks));
    HttpRequest request = get(QStringLiteral("/slow"));
    request.setDeadlineMs(5000);

    auto task = fetch(&client, request);
    // Advancing before the request has arrived could spend the deadline while still connecting,
    // and the case would no longer test a stalled answer.
    ASSERT_TRUE(waitUntil([&] { return gate->arrivals() == 1; }, "the stalled request to reach the server"));
    clock->advance(4999);
    letEventsRun(50);  // let anything that would finish early do so
    EXPECT_FALSE(task.isReady());
    clock->advance(1);
    // The task is already running and was inspected above, so it is passed as an lvalue and
    // finished here.
    const auto failure = failureOf(task);
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->kind(), Kind::Timeout);
    EXPECT_THAT(failure->message().toStdString(), HasSubstr("within 5000 ms"));
    gate->release();
  }
}

TEST_F(QtHttpClientTest, ProcessWideIdleAndConnectLimitsApply) {
  ScopedVirtualClock clock;
  // Pins the defaults, because the steps of 29999 ms and 1 ms below add up to exactly this idle
  // limit.
  EXPECT_EQ(HttpSettings{}.connectTimeoutMs, 30000);
  EXPECT_EQ(HttpSettings{}.idleTimeoutMs, 30000);

  // A server that took the request and then says nothing.
  auto gate = std::make_shared<FakeGate>();
  fake.route(QStringLiteral("GET"), QStringLiteral("/silent"), FakeAnswer::stalled(gate));
  auto idle = fetch(&client, get(QStringLiteral("/silent")));
  ASSERT_TRUE(waitUntil([&] { return gate->arrivals() == 1; }, "the request to reach the silent server"));
  clock->advance(29999);
  EXPECT_FALSE(idle.isReady());
  clock->advance(1);
  auto failure = failureOf(idle);
  ASSERT_TRUE(failure);
  EXPECT_EQ(failure->kind(), Kind::Timeout);
  EXPECT_THAT(failure->message().toStdString(), HasSubstr("no data for 30000 ms"));
  gate->release();

  // A peer that accepts TCP but never completes the TLS handshake.
  QTcpServer mute;
  // Port 0 lets the system pick a free port. The connection is left pending and nothing answers
  // the client's handshake.
  ASSERT_TRUE(mute.listen(QHostAddress::LocalHost, 0));
  // The idle limit is set far above the connect limit, so the timer due next is the connect limit
  // and the wait for 1000 ms below can recognise it.
  QtHttpClient limited(HttpSettings{.connectTimeoutMs = 1000, .idleTimeoutMs = 60000});
  auto connecting = fetch(
      &limited,
      HttpRequest(QStringLiteral("GET"), QUrl(QStringLiteral("https://127.0.0.1:%1/api").arg(mute.serverPort()))));
  ASSERT_TRUE(waitUntil([&] { return mute.hasPendingConnections(); }, "the TCP connection to the mute peer"));
  // Qt reports that the socket started connecting through its network
  // thread, so the peer can hold the connection before the client has armed
  // its limit: advancing the clock any earlier would pass the limit by.
  ASSERT_TRUE(waitUntil([&] { return clock->nextDueInMs() == 1000; }, "the client to arm its connect limit"));
  clock->advance(999);
  EXPECT_FALSE(connecting.isReady());
  clock->advance(1);
  failure = failureOf(connecting);
  ASSERT_TRUE(failure);
  EXPECT_EQ(failure->kind(), Kind::Timeout);
  EXPECT_THAT(failure->message().toStdString(), HasSubstr("no connection within 1000 ms"));
}

// A redirect is followed over https to another origin only when the request carries none of the
// listed credential headers, and a step down from https to http is not followed even without them.
// A redirect that is not followed is no error: the caller gets the 302 itself.
TEST_F(QtHttpClientTest, RedirectsWithCredentialsStayOnTheirOrigin) {
  const struct {
    const char* name;
    // A null header means that the request carries no credentials.
    const char* header;
    FakeListener target;
    bool followed;
  } cases[] = {
      {"plain, same origin", nullptr, FakeListener::Primary, true},
      {"plain, another https origin", nullptr, FakeListener::MirrorHttps, true},
      {"plain, https to http", nullptr, FakeListener::MirrorHttp, false},
      {"Authorization, same origin", "Authorization", FakeListener::Primary, true},
      {"Authorization, another origin", "Authorization", FakeListener::MirrorHttps, false},
      {"Cookie, https to http", "Cookie", FakeListener::MirrorHttp, false},
      {"X-Device-ID, another origin", "X-Device-ID", FakeListener::MirrorHttps, false},
      {"x-install-id, another origin", "x-install-id", FakeListener::MirrorHttps, false},
  };
  // Registered without naming a listener, so the https mirror answers it too; /start below is
  // bound to the primary listener.
  fake.route(QStringLiteral("GET"), QStringLiteral("/target"), FakeAnswer::json(QByteArray(R"({"at":"target"})")));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fake.clearRequests();
    // The same-origin case uses a relative location, so it also checks that the client resolves it
    // against the request's URL. The other cases need an absolute one to name another origin.
    const QString location = c.target == FakeListener::Primary
                                 ? QStringLiteral("/target")
                                 : fake.url(QStringLiteral("/target"), c.target).toString();
    fake.route(FakeListener::Primary, QStringLiteral("GET"), QStringLiteral("/start"), FakeAnswer::redirect(location));
    HttpRequest request = get(QStringLiteral("/start"));
    if (c.header) request.headers().add(QString::fromLatin1(c.header), QStringLiteral("secret-value"));

    const HttpResponse response = runTask(fetch(&client, request));
    // For the primary listener this list also holds the request for /start, so the path has to be
    // checked and a count would not be enough.
    const auto atTarget = fake.requests(c.target);
    const bool reachedTarget =
        std::any_of(atTarget.begin(), atTarget.end(), [](const FakeRequest& r) { return r.path == u"/target"; });
    if (c.followed) {
      EXPECT_EQ(response.statusCode, 200);
      EXPECT_EQ(response.url, fake.url(QStringLiteral("/target"), c.target));
      EXPECT_FALSE(response.isRedirect);
      EXPECT_TRUE(reachedTarget);
      if (c.header) {
        // On its own origin the credential must survive the hop; dropping it would be as wrong as
        // sending it elsewhere.
        EXPECT_EQ(atTarget.last().header(QString::fromLatin1(c.header)), QStringLiteral("secret-value"));
      }
    } else {
      EXPECT_EQ(response.statusCode, 302);
      EXPECT_TRUE(response.isRedirect);
      // The location comes back untouched, so the caller can decide for itself what to do with it.
      EXPECT_EQ(response.headers.value(u"location"), location);
      EXPECT_EQ(response.url, request.url());
      EXPECT_FALSE(reachedTarget);
    }
  }
}

TEST_F(QtHttpClientTest, RedirectLimitFlagAndMethodRules) {
  fake.route(QStringLiteral("GET"), QStringLiteral("/loop"), FakeAnswer::redirect(QStringLiteral("/loop"), 307));
  HttpRequest loop = get(QStringLiteral("/loop"));
  loop.setMaxRedirects(3);
  const auto failure = failureOf(fetch(&client, loop));
  ASSERT_TRUE(failure);
  EXPECT_EQ(failure->kind(), Kind::TooManyRedirects);
  // A limit of 3 means three redirects followed after the first request: 1 + 3 = 4 requests. The
  // fourth answer is one redirect too many and raises the failure.
  EXPECT_EQ(fake.requestCount(), 4);

  // With following switched off, the same loop is an ordinary 307 response and not a failure.
  loop.setFollowRedirects(false);
  EXPECT_EQ(runTask(fetch(&client, loop)).statusCode, 307);

  // After a POST, 303 is followed with a GET and no body; 307 would resend
  // the body and is handed back instead.
  fake.clearRequests();
  fake.route(QStringLiteral("POST"), QStringLiteral("/form"), FakeAnswer::redirect(QStringLiteral("/done"), 303));
  fake.route(QStringLiteral("POST"), QStringLiteral("/keep"), FakeAnswer::redirect(QStringLiteral("/done"), 307));
  fake.route(QStringLiteral("GET"), QStringLiteral("/done"), FakeAnswer::text("done"));
  HttpRequest post(QStringLiteral("POST"), fake.url(QStringLiteral("/form")));
  post.headers().add(QStringLiteral("Content-Type"), QStringLiteral("application/json"));
  post.setBody(R"({"a":1})");
  const HttpResponse done = runTask(fetch(&client, post));
  EXPECT_EQ(done.statusCode, 200);
  EXPECT_EQ(done.body, "done");
  const auto received = fake.requests();
  ASSERT_EQ(received.size(), 2);
  EXPECT_EQ(received[1].method, QStringLiteral("GET"));
  EXPECT_TRUE(received[1].body.isEmpty());
  // The content type described the dropped body, so it must go with it.
  EXPECT_FALSE(received[1].header(u"content-type").has_value());

  // The request keeps its method, header and body and only the address changes, so the different
  // outcome is due to the status code.
  post.setUrl(fake.url(QStringLiteral("/keep")));
  EXPECT_EQ(runTask(fetch(&client, post)).statusCode, 307);
}

TEST_F(QtHttpClientTest, StreamedBodyArrivesInChunksAsTheyAreSent) {
  auto gate = std::make_shared<FakeGate>();
  fake.route(QStringLiteral("GET"), QStringLiteral("/stream"),
             FakeAnswer::chunked({"alpha", "beta", "gamma"}).withStall(gate, 1));
  StreamedResponse response = runTask(client.send(get(QStringLiteral("/stream"))));
  EXPECT_EQ(response.statusCode(), 200);
  // A chunked answer declares no length, which is reported as -1.
  EXPECT_EQ(response.contentLength(), -1);

  // Only the first chunk has been sent: it arrives while the rest is held.
  EXPECT_EQ(runTask(response.readChunk()), std::optional<QByteArray>("alpha"));
  gate->release();
  QByteArray rest;
  // Starts at 1 for "alpha", which has been read already. The other two chunks may arrive joined,
  // giving 2 pieces, or apart, giving 3, so only the lower bound is checked.
  int pieces = 1;
  // An empty optional marks the end of the body.
  while (auto chunk = runTask(response.readChunk())) {
    rest += *chunk;
    ++pieces;
  }
  EXPECT_EQ(rest, "betagamma");
  EXPECT_GE(pieces, 2);
}

TEST_F(QtHttpClientTest, ABodyThatCannotBeDecodedFailsInsteadOfEndingEmpty) {
  // The service compresses text for a client that accepts it; Qt refuses to
  // inflate a body this far out of proportion to what was sent.
  fake.route(QStringLiteral("GET"), QStringLiteral("/bomb"),
             FakeAnswer::text(QByteArray(24 << 20, 'a'), QStringLiteral("text/plain")));
  // Goes through fetch so that the failure is caught whether it shows up with the headers or while
  // the body is read.
  const auto failure = failureOf(fetch(&client, get(QStringLiteral("/bomb"))));
  ASSERT_TRUE(failure.has_value());
  // The first letter is left off so that the match holds for either capitalisation.
  EXPECT_THAT(failure->cause().toStdString(), HasSubstr("ecompression"));
}

TEST_F(QtHttpClientTest, AReaderSlowerThanTheNetworkGetsTheWholeBody) {
  // 8 MiB left unset, which is fine because the loop below writes every byte before the body is
  // used.
  QByteArray body(8 << 20, Qt::Uninitialized);
  quint32 seed = 7;
  // A generator with a fixed seed: the 32-bit product wraps by definition, and the top byte is
  // taken because the low bits of such a sequence repeat soon. The content is the same on each
  // run, and a lost or swapped piece shows up in the comparison.
  for (char& c : body) c = char((seed = seed * 1664525u + 1013904223u) >> 24);
  fake.route(QStringLiteral("GET"), QStringLiteral("/big"),
             FakeAnswer::text(body, QStringLiteral("application/octet-stream")));
  StreamedResponse response = runTask(client.send(get(QStringLiteral("/big"))));
  const std::optional<QByteArray> first = runTask(response.readChunk());
  ASSERT_TRUE(first.has_value());
  // Nobody reads for a while: the transfer waits for the reader.
  letEventsRun(300);
  QByteArray all = *first;
  qsizetype largest = first->size();
  while (const std::optional<QByteArray> chunk = runTask(response.readChunk())) {
    all += *chunk;
    largest = qMax(largest, chunk->size());
  }
  EXPECT_EQ(all, body);
  // Data that piled up during the pause must still be handed out in pieces of at most 1 MiB, so
  // one read cannot return the whole backlog.
  EXPECT_LE(largest, qsizetype(1) << 20);
}

TEST_F(QtHttpClientTest, MultipartUploadArrivesWithItsContentTypeAndBoundary) {
  QTemporaryDir folder;
  const QString notesPath = QDir(folder.path()).filePath(QStringLiteral("notes.txt"));
  QFile notes(notesPath);
  ASSERT_TRUE(notes.open(QIODevice::WriteOnly));
  // A line break followed by two dashes looks like the start of a delimiter, so the content
  // survives only if the full boundary is what separates the parts.
  notes.write(QStringLiteral("Жазба\r\n--not a boundary\r\n").toUtf8());
  // Closing flushes the buffered text, so the upload finds the whole file on disk.
  notes.close();

  MultipartBody body;
  body.addField(QStringLiteral("title"), QStringLiteral("Абай жолы"));
  // These eight bytes are not valid UTF-8 and contain a line break, so any text conversion on the
  // way would change them. The length is given explicitly.
  body.addFile(QStringLiteral("cover"), QStringLiteral("cover.png"), QByteArray("\x89PNG\r\n\x1a\n", 8),
               QStringLiteral("image/png"));
  // The file name is left empty here, and the upload is expected to take it from the path, as
  // "notes.txt".
  body.addFileFromPath(QStringLiteral("notes"), notesPath, QString(), QStringLiteral("text/plain"));
  HttpRequest request = HttpRequest::multipart(QStringLiteral("POST"), fake.url(QStringLiteral("/upload")), body);
  fake.route(QStringLiteral("POST"), QStringLiteral("/upload"), FakeAnswer::json(QByteArray(R"({"ok":true})")));

  EXPECT_EQ(runTask(fetch(&client, request)).statusCode, 200);
  const auto received = fake.requests();
  ASSERT_EQ(received.size(), 1);
  const FakeRequest& upload = received[0];
  // The body object is asked again after the request was built from it, so it must keep one
  // boundary across calls for this to match.
  EXPECT_EQ(upload.header(u"content-type"), body.contentType());
  EXPECT_EQ(upload.header(u"content-length"), QString::number(body.encode().size()));
  EXPECT_TRUE(upload.bodyComplete);
  ASSERT_EQ(upload.parts.size(), 3);
  EXPECT_EQ(upload.parts[0].name, QStringLiteral("title"));
  EXPECT_EQ(upload.parts[0].content, QStringLiteral("Абай жолы").toUtf8());
  EXPECT_EQ(upload.parts[1].fileName, QStringLiteral("cover.png"));
  EXPECT_EQ(upload.parts[1].contentType, QStringLiteral("image/png"));
  EXPECT_EQ(upload.parts[1].content, QByteArray("\x89PNG\r\n\x1a\n", 8));
  EXPECT_EQ(upload.parts[2].fileName, QStringLiteral("notes.txt"));
  EXPECT_EQ(upload.parts[2].content, QStringLiteral("Жазба\r\n--not a boundary\r\n").toUtf8());
}

TEST_F(QtHttpClientTest, StreamedRequestBodyIsSentWhole) {
  fake.route(QStringLiteral("PUT"), QStringLiteral("/blob"), FakeAnswer::text("stored"));
  // The pieces make 3 + 3 + 5 = 11 bytes; -1 stands for a length that is not known beforehand. The
  // service must see the same body in both cases.
  for (const qint64 declared : {qint64(11), qint64(-1)}) {
    SCOPED_TRACE(declared);
    fake.clearRequests();
    auto pieces = std::make_shared<QList<QByteArray>>(QList<QByteArray>{"one", "two", "three"});
    // The captures of a coroutine lambda live in the closure and not in the coroutine frame, so
    // the closure must outlive each suspended call. The list is shared through a pointer, so
    // copies of the source draw from the same pieces.
    ChunkSource source = [pieces]() -> QCoro::Task<std::optional<QByteArray>> {
      // Suspends before each piece, so the client has to wait for the source instead of finding
      // everything ready.
      co_await maralen::sleep(1);
      if (pieces->isEmpty()) co_return std::nullopt;
      co_return pieces->takeFirst();
    };
    const HttpResponse response = runTask(fetch(
        &client, HttpRequest::streamed(QStringLiteral("PUT"), fake.url(QStringLiteral("/blob")), source, declared)));
    EXPECT_EQ(response.statusCode, 200);
    ASSERT_EQ(fake.requestCount(), 1);
    EXPECT_EQ(fake.requests()[0].body, "onetwothree");
  }

  // A source that fails does not pass for a complete, shorter body.
  fake.clearRequests();
  auto calls = std::make_shared<int>(0);
  ChunkSource failing = [calls]() -> QCoro::Task<std::optional<QByteArray>> {
    co_await maralen::sleep(1);
    // The first call delivers a piece and the second throws, so the failure comes when part of the
    // body has already been produced.
    if ((*calls)++ == 0) co_return QByteArray("partial");
    throw AppError(QStringLiteral("disk went away"));
  };
  const auto failure =
      failureOf(client.send(HttpRequest::streamed(QStringLiteral("PUT"), fake.url(QStringLiteral("/blob")), failing)));
  ASSERT_TRUE(failure);
  // The source's AppError has to arrive as an HttpException that keeps its text; failureOf would
  // let a bare AppError through.
  EXPECT_EQ(failure->kind(), Kind::InvalidRequest);
  EXPECT_THAT(failure->message().toStdString(), HasSubstr("disk went away"));
  EXPECT_EQ(fake.requestCount(), 0);
}

TEST_F(QtHttpClientTest, BadRequestsAndRefusedConnectionsGiveClearErrors) {
  QTcpServer probe;
  ASSERT_TRUE(probe.listen(QHostAddress::LocalHost, 0));
  // The port has to be read before closing, because a server that no longer listens reports 0.
  // Once closed, nothing accepts connections there.
  const int closedPort = probe.serverPort();
  probe.close();

  HttpRequest refused(QStringLiteral("GET"), QUrl(QStringLiteral("http://127.0.0.1:%1/api").arg(closedPort)));
  HttpRequest notHttp(QStringLiteral("GET"), QUrl(QStringLiteral("ftp://localhost/file")));
  HttpRequest injected = get(QStringLiteral("/api"));
  // Sent as it stands, the line break would end this header and start a second one.
  injected.headers().add(QStringLiteral("X-Note"), QStringLiteral("a\r\nX-Evil: 1"));
  // The space would split the method in two in the request line.
  HttpRequest badMethod(QStringLiteral("GE T"), fake.url(QStringLiteral("/api")));
  MultipartBody missingFile;
  // Neither adding the missing file nor building the request may throw, since both happen outside
  // failureOf. The error is expected from send.
  missingFile.addFileFromPath(QStringLiteral("file"), QStringLiteral("/nonexistent/maralen/upload.bin"));
  HttpRequest upload = HttpRequest::multipart(QStringLiteral("POST"), fake.url(QStringLiteral("/upload")), missingFile);

  const struct {
    const char* name;
    HttpRequest request;
    Kind kind;
    // An owned string, because the text of the first case is put together at run time with the
    // port number.
    std::string text;
  } cases[] = {
      {"refused", refused, Kind::ConnectionRefused,
       QStringLiteral("HTTP request to 127.0.0.1:%1 failed: connection refused").arg(closedPort).toStdString()},
      {"not http", notHttp, Kind::InvalidRequest, "not an http or https URL"},
      {"header with a line break", injected, Kind::InvalidRequest, "invalid header X-Note"},
      {"bad method", badMethod, Kind::InvalidRequest, "invalid method"},
      {"missing upload file", upload, Kind::InvalidRequest, "cannot read the upload file upload.bin"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto failure = failureOf(client.send(c.request));
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->kind(), c.kind);
    EXPECT_THAT(failure->message().toStdString(), HasSubstr(c.text));
  }
  // Three of the requests are addressed to this service, so a count of zero shows that they were
  // refused before being sent.
  EXPECT_EQ(fake.requestCount(), 0);
}

TEST_F(QtHttpClientTest, CloseAbortsWorkInFlightAndRefusesLaterRequests) {
  auto held = std::make_shared<FakeGate>();
  auto midBody = std::make_shared<FakeGate>();
  fake.route(QStringLiteral("GET"), QStringLiteral("/held"), FakeAnswer::stalled(held));
  fake.route(QStringLiteral("GET"), QStringLiteral("/stream"),
             FakeAnswer::chunked({"alpha", "beta"}).withStall(midBody, 1));

  StreamedResponse streaming = runTask(client.send(get(QStringLiteral("/stream"))));
  EXPECT_EQ(runTask(streaming.readChunk()), std::optional<QByteArray>("alpha"));
  auto waiting = client.send(get(QStringLiteral("/held")));
  // Makes sure that the request is really in flight when the client closes, and that it is part of
  // the final count.
  ASSERT_TRUE(waitUntil([&] { return held->arrivals() == 1; }, "the held request to reach the server"));

  client.close();
  EXPECT_TRUE(client.isClosed());
  auto failure = failureOf(waiting);
  ASSERT_TRUE(failure);
  EXPECT_EQ(failure->kind(), Kind::Closed);
  // This response was opened before the close. Its next read must fail, since a plain end would
  // make the truncated body look complete.
  failure = failureOf(streaming.readChunk());
  ASSERT_TRUE(failure);
  EXPECT_EQ(failure->kind(), Kind::Closed);
  failure = failureOf(client.send(get(QStringLiteral("/held"))));
  ASSERT_TRUE(failure);
  EXPECT_EQ(failure->kind(), Kind::Closed);
  // Only /stream and the first /held were counted; the request made after the close never reached
  // the service.
  EXPECT_EQ(fake.requestCount(), 2);
  held->release();
  midBody->release();
}

}  // namespace
