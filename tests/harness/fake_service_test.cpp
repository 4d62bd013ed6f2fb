/*
 * Checks the fake service from the outside, over real sockets, in two forms: the FakeService
 * object inside this process and the separate maralen-fake-service program. Tests of the object
 * script routes first, send requests with a blocking client and then compare both the answer and
 * the recorded request. Where an answer is held, the client blocks on a second thread while the
 * test thread opens the gate or stops the service. Tests of the program start it as a child
 * process, learn its address from its first output line and judge it by its answers, its
 * configuration file and its exit code.
 */
#include "support/fake_service.h"
#include "support/test_ca.h"

#include "utils/json.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <httplib.h>

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>

using namespace maralen;
using namespace maralen::testing;

namespace {

// A plain blocking client, independent of the program's own: what the fake
// records must not depend on the client under test.
httplib::Client clientFor(const QUrl& base, const QString& caPath = FakeService::caCertificatePath()) {
  // The scheme in the address decides between TLS and plain HTTP, so one helper serves the three
  // listeners; the CA settings have no effect on the plain one.
  httplib::Client client(base.toString().toStdString());
  client.set_ca_cert_path(caPath.toStdString());
  // The server's certificate must chain to `caPath`. The test with the other CA depends on this
  // check being on.
  client.enable_server_certificate_verification(true);
  // Bounds against a hang only, as generous as every other wall-clock wait.
  client.set_connection_timeout(kWallClockBoundMs / 1000);
  // The bound is in milliseconds and the setter takes seconds, hence the division.
  client.set_read_timeout(kWallClockBoundMs / 1000);
  return client;
}

// Polls without an event loop: the clients here block their own threads.
::testing::AssertionResult spinUntil(const std::function<bool()>& done, const char* what) {
  // The steady clock is not moved by changes to the system time, so the bound stays a true length
  // of waiting.
  const auto giveUp = std::chrono::steady_clock::now() + std::chrono::milliseconds(kWallClockBoundMs);
  // The condition is tested before the deadline. One that already holds returns without sleeping,
  // and one that comes true during the last sleep still counts as success.
  while (!done()) {
    if (std::chrono::steady_clock::now() > giveUp)
      return ::testing::AssertionFailure()
             << "gave up after " << kWallClockBoundMs / 1000 << " s of wall-clock time waiting for " << what;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return ::testing::AssertionSuccess();
}

using Pairs = QList<std::pair<QString, QString>>;

// One request carries the awkward query forms together: a repeated key, escaped UTF-8, a key
// without an equals sign and a key with an empty value. The answer is checked first, then what the
// service recorded.
TEST(FakeService, RecordsQueryInOrderAndHeadersAsSent) {
  FakeService fake;
  fake.route(QStringLiteral("GET"), QStringLiteral("/api/search"), FakeAnswer::json(QByteArray(R"({"items":[]})")));
  auto client = clientFor(fake.baseUrl());
  const httplib::Headers headers = {{"X-Mixed-Case", "Value One"}, {"x-lower", "v"}, {"Authorization", "Bearer t"}};
  const auto result = client.Get("/api/search?b=2&a=1&b=3&q=%D2%9A%D0%B0%D0%B7&flag&empty=", headers);
  ASSERT_TRUE(result) << httplib::to_string(result.error());
  EXPECT_EQ(result->status, 200);
  EXPECT_EQ(result->get_header_value("Content-Type"), "application/json; charset=utf-8");

  const auto received = fake.requests();
  ASSERT_EQ(received.size(), 1);
  const FakeRequest& r = received[0];
  EXPECT_EQ(r.method, QStringLiteral("GET"));
  EXPECT_EQ(r.path, QStringLiteral("/api/search"));
  // The target keeps the raw text with its escapes, while `query` below holds the decoded pairs:
  // %D2%9A%D0%B0%D0%B7 becomes the three letters Қаз.
  EXPECT_EQ(r.target, QStringLiteral("/api/search?b=2&a=1&b=3&q=%D2%9A%D0%B0%D0%B7&flag&empty="));
  // A list of pairs, not a map, so that order and repeats count: b appears twice, with a between.
  // The bare `flag` and `empty=` both decode to an empty value.
  const Pairs query = {{"b", "2"}, {"a", "1"}, {"b", "3"}, {"q", QStringLiteral("Қаз")}, {"flag", ""}, {"empty", ""}};
  EXPECT_EQ(r.query, query);
  // A lookup by key returns the first of repeated values, here 2 and not 3.
  EXPECT_EQ(r.queryValue(u"b"), QStringLiteral("2"));
  for (const auto& expected : Pairs{{"X-Mixed-Case", "Value One"}, {"x-lower", "v"}, {"Authorization", "Bearer t"}})
    EXPECT_TRUE(r.headers.contains(expected)) << expected.first.toStdString();
  // Names are stored with the case the client used, but looked up without regard to case.
  EXPECT_EQ(r.header(u"X-LOWER"), QStringLiteral("v"));
  // A server library can add a pseudo-header of this name for the peer's address. The record
  // stands for what the client sent, so it must not appear there.
  for (const auto& [name, value] : r.headers) EXPECT_NE(name, QStringLiteral("REMOTE_ADDR"));
}

// A route given without a listener answers on each listener that has no route of its own for that
// path; a route given for one listener takes precedence there. So /health says "ok" on two of them
// and "mirror" on the plain HTTP one.
TEST(FakeService, ThreeListenersWithRoutesPerListener) {
  FakeService fake;
  EXPECT_EQ(fake.baseUrl().host(), QStringLiteral("localhost"));
  EXPECT_EQ(fake.mirrorHttpsUrl().scheme(), QStringLiteral("https"));
  // The two HTTPS listeners differ in host as well as port, so the test certificate has to hold
  // for both the name localhost and the address 127.0.0.1.
  EXPECT_EQ(fake.mirrorHttpsUrl().host(), QStringLiteral("127.0.0.1"));
  EXPECT_EQ(fake.mirrorHttpUrl().scheme(), QStringLiteral("http"));
  fake.route(QStringLiteral("GET"), QStringLiteral("/health"), FakeAnswer::text("ok"));
  fake.route(FakeListener::MirrorHttp, QStringLiteral("GET"), QStringLiteral("/health"), FakeAnswer::text("mirror"));

  const struct {
    FakeListener listener;
    std::string body;
  } cases[] = {{FakeListener::Primary, "ok"}, {FakeListener::MirrorHttps, "ok"}, {FakeListener::MirrorHttp, "mirror"}};
  for (const auto& c : cases) {
    auto client = clientFor(fake.baseUrl(c.listener));
    const auto result = client.Get("/health");
    ASSERT_TRUE(result) << httplib::to_string(result.error());
    EXPECT_EQ(result->body, c.body);
    const auto seen = fake.requests(c.listener);
    // Each listener keeps its own record. With a shared one, the second pass of this loop would
    // already find two requests.
    ASSERT_EQ(seen.size(), 1);
    EXPECT_EQ(seen[0].path, QStringLiteral("/health"));
  }
  auto primary = clientFor(fake.baseUrl());
  // An unrouted request still gets a proper answer, a 404 naming method and path, and is recorded
  // with its body. The primary listener saw /health before it, so this one is the last entry.
  const auto missing = primary.Post("/nowhere", "{}", "application/json");
  ASSERT_TRUE(missing);
  EXPECT_EQ(missing->status, 404);
  EXPECT_EQ(missing->body, R"({"message":"no route for POST /nowhere"})");
  EXPECT_EQ(fake.requests().last().body, "{}");
}

TEST(FakeService, ScriptedStatusHeadersChunksAndRedirects) {
  FakeService fake;
  fake.route(QStringLiteral("GET"), QStringLiteral("/teapot"),
             FakeAnswer::text("short and stout", QStringLiteral("text/plain"), 418)
                 .withHeader(QStringLiteral("X-Limit"), QStringLiteral("3")));
  // In chunked encoding a chunk of length zero ends the body. If the empty piece were sent as it
  // stands, the client would see just "one"; the full "onetwothree" below shows that it is passed
  // over.
  fake.route(QStringLiteral("GET"), QStringLiteral("/chunks"), FakeAnswer::chunked({"one", "", "two", "three"}));
  fake.route(QStringLiteral("GET"), QStringLiteral("/moved"), FakeAnswer::redirect(QStringLiteral("/teapot"), 301));
  auto client = clientFor(fake.baseUrl());

  const auto teapot = client.Get("/teapot");
  ASSERT_TRUE(teapot);
  EXPECT_EQ(teapot->status, 418);
  EXPECT_EQ(teapot->get_header_value("X-Limit"), "3");
  EXPECT_EQ(teapot->get_header_value("Connection"), "close");
  EXPECT_EQ(teapot->body, "short and stout");

  const auto chunks = client.Get("/chunks");
  ASSERT_TRUE(chunks);
  EXPECT_EQ(chunks->get_header_value("Transfer-Encoding"), "chunked");
  EXPECT_EQ(chunks->body, "onetwothree");

  // The client does not follow redirects unless told to, so the 301 itself arrives and its
  // Location can be compared with the scripted text, still relative.
  const auto moved = client.Get("/moved");
  ASSERT_TRUE(moved);
  EXPECT_EQ(moved->status, 301);
  EXPECT_EQ(moved->get_header_value("Location"), "/teapot");
}

TEST(FakeService, StallHoldsTheAnswerUntilReleasedOrStopped) {
  FakeService fake;
  // The gate is shared between the scripted answer and the test: the service side counts an
  // arrival and waits, and the test side watches the count and releases.
  auto gate = std::make_shared<FakeGate>();
  fake.route(QStringLiteral("GET"), QStringLiteral("/held"), FakeAnswer::text("released").withStall(gate));
  const QUrl base = fake.baseUrl();
  // The request blocks its thread until the answer comes, so it runs on another one; this thread
  // must stay free to open the gate.
  auto held = std::async(std::launch::async, [base] { return clientFor(base).Get("/held"); });
  // Without this wait, the check below could pass merely because the request had not been sent
  // yet.
  ASSERT_TRUE(spinUntil([&] { return gate->arrivals() == 1; }, "the held request to reach the service"));
  // A slow machine cannot fail this check, since slowness also ends in a timeout. It fails just
  // when an answer gets out while the gate is closed.
  EXPECT_EQ(held.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout);
  gate->release();
  const auto result = held.get();
  ASSERT_TRUE(result);
  EXPECT_EQ(result->body, "released");

  // Stopping lets a held answer go (without its script) instead of hanging.
  auto never = std::make_shared<FakeGate>();
  fake.route(QStringLiteral("GET"), QStringLiteral("/never"), FakeAnswer::text("never").withStall(never));
  auto abandoned = std::async(std::launch::async, [base] { return clientFor(base).Get("/never"); });
  ASSERT_TRUE(spinUntil([&] { return never->arrivals() == 1; }, "the never-released request to reach the service"));
  fake.stop();
  const auto late = abandoned.get();
  // The client may see its connection dropped or receive a 503, depending on how far the stop has
  // got. Both mean that the scripted body was not delivered.
  EXPECT_TRUE(!late || late->status == 503);
  // Stopping frees the waiting request without opening the gate, so the gate still tells a real
  // release from a shutdown.
  EXPECT_FALSE(never->isReleased());
}

// The refusal alone would also occur with a broken certificate. The second half, where a client
// given the other CA succeeds, shows that the issuer is the sole reason for it.
TEST(FakeService, UntrustedServerHasAValidCertificateFromAnotherCa) {
  FakeService untrusted(FakeService::Options{.untrustedCertificate = true});
  untrusted.route(QStringLiteral("GET"), QStringLiteral("/health"), FakeAnswer::text("ok"));
  auto withTestCa = clientFor(untrusted.baseUrl());
  const auto refused = withTestCa.Get("/health");
  EXPECT_FALSE(refused);
  EXPECT_EQ(refused.error(), httplib::Error::SSLServerVerification);

  auto withItsCa = clientFor(untrusted.baseUrl(), TestCertificates::shared().untrustedCaCertificatePath);
  const auto accepted = withItsCa.Get("/health");
  ASSERT_TRUE(accepted) << httplib::to_string(accepted.error());
  EXPECT_EQ(accepted->body, "ok");
}

// Without the environment variable the program is looked for relative to this test's own
// executable, which needs a running QCoreApplication.
QString fakeServiceProgram() {
  QString bin = qEnvironmentVariable("MARALEN_BIN_DIR");
  if (bin.isEmpty()) bin = QCoreApplication::applicationDirPath() + QStringLiteral("/../../bin");
  return QDir(bin).filePath(QStringLiteral("maralen-fake-service"));
}

// Creates missing parent folders first, since opening a file for writing does not. A failed ASSERT
// leaves just this helper; the calling test is marked as failed but goes on.
void writeFile(const QString& path, const QByteArray& text) {
  QDir().mkpath(QFileInfo(path).path());
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write(text);
}

TEST(FakeServiceProgram, ServesDemoDataAndWritesTheTestConfiguration) {
  const QString program = fakeServiceProgram();
  ASSERT_TRUE(QFileInfo(program).isExecutable()) << "build the maralen-fake-service target: " << program.toStdString();
  QTemporaryDir folder;
  const QDir dir(folder.path());
  writeFile(dir.filePath(QStringLiteral("data/api/books.json")), R"({"items":[{"id":"b1"}]})");
  writeFile(dir.filePath(QStringLiteral("data/uploads/cover.txt")), "cover");
  writeFile(dir.filePath(QStringLiteral("secret.json")), R"({"secret":true})");
  const QString configPath = dir.filePath(QStringLiteral("config.json"));

  QProcess service;
  // Port 0 lets the system pick a free port, so parallel runs do not collide. The test then has to
  // learn the real address from the program's output.
  service.start(program, {QStringLiteral("--port"), QStringLiteral("0"), QStringLiteral("--data"),
                          dir.filePath(QStringLiteral("data")), QStringLiteral("--config-out"), configPath,
                          QStringLiteral("--app-root"), dir.filePath(QStringLiteral("app"))});
  ASSERT_TRUE(service.waitForStarted(kWallClockBoundMs)) << "the fake service program did not start";
  ASSERT_TRUE(service.waitForReadyRead(kWallClockBoundMs))
      << "the fake service program printed no address: " << service.readAllStandardError().toStdString();
  const QString printed = QString::fromUtf8(service.readLine()).trimmed();

  // The file is read as soon as the address has been printed, so the program must have finished
  // writing its configuration before it prints that line.
  QFile configFile(configPath);
  ASSERT_TRUE(configFile.open(QIODevice::ReadOnly));
  const Json config = parseJson(configFile.readAll());
  EXPECT_EQ(fromStd(config["primaryBaseUrl"].get<std::string>()), printed);
  EXPECT_TRUE(printed.startsWith(QStringLiteral("https://localhost:")));
  EXPECT_TRUE(
      fromStd(config["regionalReadBaseUrl"].get<std::string>()).startsWith(QStringLiteral("https://127.0.0.1:")));
  EXPECT_TRUE(
      fromStd(config["regionalReadHttpBaseUrl"].get<std::string>()).startsWith(QStringLiteral("http://127.0.0.1:")));
  EXPECT_EQ(config["geoServiceUrls"], Json::array());
  EXPECT_EQ(fromStd(config["dataRoot"].get<std::string>()), dir.filePath(QStringLiteral("app")));
  const QString ca = fromStd(config["caCertificate"].get<std::string>());
  ASSERT_TRUE(QFileInfo::exists(ca));

  // The client trusts the CA named in the configuration, not the one of this process, which proves
  // that the file gives a reader all it needs to connect.
  auto client = clientFor(QUrl(printed), ca);
  // A path under /api is answered from the .json file of that name, so /api/books reads
  // api/books.json, while /uploads files are served under their full name. Anything else here gets
  // the same 404 text.
  const struct {
    const char* path;
    int status;
    std::string body;
  } cases[] = {
      {"/api/books", 200, R"({"items":[{"id":"b1"}]})"},         {"/uploads/cover.txt", 200, "cover"},
      {"/api/missing", 404, R"({"message":"Not found"})"},       {"/api/../secret", 404, R"({"message":"Not found"})"},
      {"/api/%2e%2e/secret", 404, R"({"message":"Not found"})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    // The path goes out as written, so that the escaped dots reach the service still escaped.
    client.set_url_encode(false);
    const auto result = client.Get(c.path);
    ASSERT_TRUE(result) << httplib::to_string(result.error());
    EXPECT_EQ(result->status, c.status);
    EXPECT_EQ(result->body, c.body);
  }
  EXPECT_EQ(client.Get("/api/books")->get_header_value("Content-Type"), "application/json; charset=utf-8");

  service.terminate();
  ASSERT_TRUE(service.waitForFinished(kWallClockBoundMs)) << "the fake service program did not stop when told";
  // terminate() sends SIGTERM on Unix, whose default action would show up as a crash exit. A
  // normal exit with code 0 means that the program handles the signal and shuts down by itself.
  EXPECT_EQ(service.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(service.exitCode(), 0);
}

// Three refusals: the port is left out, the port is above the highest possible one, 65535, and the
// data folder does not exist. Each must end the program by itself with code 2 and a message that
// starts with an option's name.
TEST(FakeServiceProgram, BadArgumentsAreRefusedWithAMessage) {
  const QString program = fakeServiceProgram();
  ASSERT_TRUE(QFileInfo(program).isExecutable()) << program.toStdString();
  const QStringList cases[] = {
      {QStringLiteral("--data"), QDir::tempPath()},
      {QStringLiteral("--port"), QStringLiteral("70000"), QStringLiteral("--data"), QDir::tempPath()},
      {QStringLiteral("--port"), QStringLiteral("0"), QStringLiteral("--data"), QStringLiteral("/nonexistent/maralen")},
  };
  for (const QStringList& arguments : cases) {
    SCOPED_TRACE(arguments.join(u' ').toStdString());
    QProcess service;
    service.start(program, arguments);
    ASSERT_TRUE(service.waitForFinished(kWallClockBoundMs)) << "the fake service program did not refuse and exit";
    EXPECT_EQ(service.exitCode(), 2);
    EXPECT_TRUE(service.readAllStandardError().contains("maralen-fake-service: --"));
  }
}

}  // namespace
