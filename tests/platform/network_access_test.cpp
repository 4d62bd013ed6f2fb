/*
 * Checks how clients share network managers: a thread has one manager, whose kept-alive
 * connections serve the clients made on that thread, and a reply may be aborted while it runs, as
 * it fails or after its end. The fake server records the remote port of a request, which tells
 * whether two requests used the same connection. A gate holds answers back where a test must act
 * on requests under way, so the test waits for arrivals before it closes or aborts, and opens the
 * gate afterwards.
 */
#include "platform/network_access.h"

#include "platform/qt_http_client.h"
#include "storage/warning_capture.h"
#include "support/coro_helpers.h"
#include "support/fake_service.h"

#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTcpServer>
#include <QThread>
#include <QTimer>

#include <gtest/gtest.h>

#include <memory>

using namespace maralen;
using namespace maralen::testing;
using Kind = HttpException::Kind;

namespace {

// The client is a plain pointer, so it must outlive the task; the request is moved into the
// coroutine's own frame.
QCoro::Task<HttpResponse> fetch(HttpClient* client, HttpRequest request) {
  StreamedResponse response = co_await client->send(std::move(request));
  co_return co_await readFully(std::move(response));
}

FakeService::Options keptAlive() {
  FakeService::Options options;
  // If the server closed the connection after an answer, the next request would need a new one and
  // the ports would differ.
  options.keepAlive = true;
  return options;
}

class NetworkAccessTest : public ::testing::Test {
 protected:
  HttpRequest get(const QString& path) const { return HttpRequest(QStringLiteral("GET"), fake.url(path)); }

  FakeService fake{keptAlive()};
};

TEST_F(NetworkAccessTest, ClientsOfOneThreadShareOneManagerAndItsConnections) {
  EXPECT_EQ(NetworkAccess::manager(), NetworkAccess::manager());
  fake.route(QStringLiteral("GET"), QStringLiteral("/api/ping"), FakeAnswer::json(Json{{"success", true}}));
  // The client is destroyed at the end of a round, so a connection can be used again only if it
  // belongs to the shared manager.
  for (int i = 0; i < 3; ++i) {
    QtHttpClient client;  // a new client, as each service chain makes
    EXPECT_EQ(runTask(fetch(&client, get(QStringLiteral("/api/ping")))).statusCode, 200);
  }
  const QList<FakeRequest> requests = fake.requests();
  ASSERT_EQ(requests.size(), 3);
  // One TCP connection (one TLS handshake) carried all three.
  EXPECT_EQ(requests[1].remotePort, requests[0].remotePort);
  EXPECT_EQ(requests[2].remotePort, requests[0].remotePort);

  // A client with its own connections opens a connection of its own.
  QtHttpClient own(HttpSettings::current(), QtHttpClient::OwnConnections{});
  EXPECT_EQ(runTask(fetch(&own, get(QStringLiteral("/api/ping")))).statusCode, 200);
  EXPECT_NE(fake.requests().last().remotePort, requests[0].remotePort);
}

TEST_F(NetworkAccessTest, ClosingOneClientLeavesTheOthersOnTheSharedManagerWorking) {
  auto held = std::make_shared<FakeGate>();
  fake.route(QStringLiteral("GET"), QStringLiteral("/held"), FakeAnswer::stalled(held));
  fake.route(QStringLiteral("GET"), QStringLiteral("/api/ping"), FakeAnswer::json(Json{{"success", true}}));
  QtHttpClient closing;
  QtHttpClient other;
  auto closed = closing.send(get(QStringLiteral("/held")));
  auto waiting = fetch(&other, get(QStringLiteral("/held")));
  // Both requests must be at the server before the close, or the test would not show that a
  // request under way survives it.
  ASSERT_TRUE(waitUntil([&] { return held->arrivals() == 2; }));

  closing.close();
  try {
    runTask(closed);
    ADD_FAILURE() << "the closed client's request went on";
  } catch (const HttpException& e) {
    EXPECT_EQ(e.kind(), Kind::Closed);
  }
  held->release();
  const HttpResponse answer = runTask(waiting);
  EXPECT_EQ(answer.statusCode, 200);
  EXPECT_EQ(runTask(fetch(&other, get(QStringLiteral("/api/ping")))).statusCode, 200);
  EXPECT_FALSE(other.isClosed());
}

// Waits for the reply's end, with a bound.
void waitForEnd(QNetworkReply* reply) {
  // A finished reply emits no second signal, so the loop would sit out the full 5 seconds.
  if (reply->isFinished()) return;
  QEventLoop loop;
  QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
  QTimer::singleShot(5000, &loop, &QEventLoop::quit);
  loop.exec();
}

TEST_F(NetworkAccessTest, AbortingLeavesARepliesThatAlreadyFailedAloneAndStopsOnesUnderWay) {
  // Listening on port 0 gets a free port from the system; once it is closed again, connecting
  // there is refused.
  QTcpServer probe;
  ASSERT_TRUE(probe.listen(QHostAddress::LocalHost, 0));
  const QUrl refused(QStringLiteral("http://127.0.0.1:%1/api").arg(probe.serverPort()));
  probe.close();
  auto held = std::make_shared<FakeGate>();
  fake.route(QStringLiteral("GET"), QStringLiteral("/held"), FakeAnswer::stalled(held));

  const struct {
    const char* name;
    QUrl url;
    // When the abort comes: as the error is reported, or else after the
    // request arrived (one under way) or after the end.
    bool onError;
    QNetworkReply::NetworkError ending;
  } cases[] = {
      {"refused, aborted as it fails", refused, true, QNetworkReply::ConnectionRefusedError},
      {"refused, aborted once it has ended", refused, false, QNetworkReply::ConnectionRefusedError},
      {"under way", fake.url(QStringLiteral("/held")), false, QNetworkReply::OperationCanceledError},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    WarningCapture warnings;
    QNetworkReply* reply = NetworkAccess::manager()->get(QNetworkRequest(c.url));
    if (c.onError) {
      // errorOccurred comes before finished, so this abort lands between the two. The reply must
      // still end with the refusal, not as a cancelled one.
      QObject::connect(reply, &QNetworkReply::errorOccurred, reply, [reply] { NetworkAccess::abortReply(reply); });
    } else if (c.ending == QNetworkReply::OperationCanceledError) {
      // The expected ending picks the branch: the refused address with onError false skips it and
      // is aborted after its end.
      ASSERT_TRUE(waitUntil([&] { return held->arrivals() >= 1; }, "the request to arrive"));
      NetworkAccess::abortReply(reply);
    }
    waitForEnd(reply);
    EXPECT_TRUE(reply->isFinished());
    EXPECT_EQ(reply->error(), c.ending);
    // Once more on the ended reply, as a closing owner would.
    NetworkAccess::abortReply(reply);
    letEventsRun(20);
    EXPECT_TRUE(warnings.matching(QStringLiteral("must only be called once")).isEmpty());
    // The manager is the reply's parent and lives on, so undeleted replies would pile up on it.
    delete reply;
  }
  held->release();
}

TEST(NetworkAccess, AnotherThreadGetsItsOwnManagerLivingOnIt) {
  QNetworkAccessManager* main = NetworkAccess::manager();
  QNetworkAccessManager* fromWorker = nullptr;
  QThread* workerThread = nullptr;
  bool sameThread = false;
  // The lambda writes this thread's locals by reference, so they may be read only after wait has
  // returned true.
  std::unique_ptr<QThread> worker(QThread::create([&] {
    fromWorker = NetworkAccess::manager();
    workerThread = QThread::currentThread();
    // Checked on the worker while it still runs; afterwards the pointer is compared but not
    // followed.
    sameThread = fromWorker == NetworkAccess::manager() && fromWorker->thread() == workerThread;
  }));
  worker->start();
  ASSERT_TRUE(worker->wait(10'000));
  ASSERT_NE(fromWorker, nullptr);
  EXPECT_NE(fromWorker, main);
  EXPECT_TRUE(sameThread);
  EXPECT_EQ(main->thread(), QThread::currentThread());
}

}  // namespace
