#pragma once

#include "support/coro_helpers.h"
#include "utils/json.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QUrl>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

namespace maralen::testing {

// The fake service's three doors: the primary server (HTTPS on localhost)
// and the regional mirror on 127.0.0.1, over HTTPS and over plain HTTP.
enum class FakeListener { Primary, MirrorHttps, MirrorHttp };

using FakeHeaderList = QList<std::pair<QString, QString>>;

struct FakePart {
  QString name;
  QString fileName;
  QString contentType;
  QByteArray content;
};

// One request as the fake received it.
struct FakeRequest {
  FakeListener listener = FakeListener::Primary;
  QString method;
  QString path;                              // percent-decoded, without the query
  QString target;                            // the request target exactly as sent
  QList<std::pair<QString, QString>> query;  // decoded, in the order sent
  FakeHeaderList headers;                    // names spelled as sent, grouped by name
  QByteArray body;                           // the body of a non-multipart request
  QList<FakePart> parts;                     // the parts of a multipart/form-data request
  bool bodyComplete = true;                  // false when the body could not be read or parsed
  int remotePort = -1;                       // the client's port: one per connection

  std::optional<QString> header(QStringView name) const;  // first value, any case
  std::optional<QString> queryValue(QStringView name) const;
};

// Holds scripted answers until the test releases them. Answers waiting at a
// gate also go on when the service stops.
class FakeGate {
 public:
  void release();
  bool isReleased() const;
  // How many answers have reached the gate so far.
  int arrivals() const;

  // Used by the service's threads: waits until released (true) or until
  // `stopping` is set (false).
  bool wait(const std::atomic<bool>& stopping);

 private:
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  bool released_ = false;
  int arrivals_ = 0;
};

// A scripted answer.
struct FakeAnswer {
  int status = 200;
  FakeHeaderList headers;
  QByteArray body;           // sent with a Content-Length
  QList<QByteArray> chunks;  // when not empty: chunked transfer, one chunk each
  // Holds the answer at the gate: before anything is sent when
  // stallAfterChunks is 0, else after that many chunks.
  std::shared_ptr<FakeGate> stall;
  int stallAfterChunks = 0;

  static FakeAnswer json(const Json& value, int status = 200);
  static FakeAnswer json(const QByteArray& text, int status = 200);
  static FakeAnswer text(const QByteArray& body,
                         const QString& contentType = QStringLiteral("text/plain; charset=utf-8"), int status = 200);
  static FakeAnswer chunked(const QList<QByteArray>& chunks,
                            const QString& contentType = QStringLiteral("application/octet-stream"));
  static FakeAnswer redirect(const QString& location, int status = 302);
  static FakeAnswer stalled(std::shared_ptr<FakeGate> gate);

  FakeAnswer& withHeader(const QString& name, const QString& value);
  FakeAnswer& withStall(std::shared_ptr<FakeGate> gate, int afterChunks = 0);
};

// Runs on one of the service's threads, never on the test's.
using FakeHandler = std::function<FakeAnswer(const FakeRequest&)>;

// The service's server for tests, on loopback only. Every answer closes its
// connection, so stopping never waits for idle kept-alive connections,
// unless the service is made to keep connections alive.
class FakeService {
 public:
  struct Options {
    // Serve a certificate from a CA the process does not trust.
    bool untrustedCertificate = false;
    // Keep connections open between requests. The service then drops the
    // calling thread's pooled client connections before it stops, so stop()
    // does not wait for them.
    bool keepAlive = false;
    // Port of the primary listener; 0 picks a free one. The mirror
    // listeners always take free ports.
    int primaryPort = 0;
  };

  // Starts all three listeners and makes the process trust the test CA.
  // Raises std::runtime_error when a listener cannot start or openssl is
  // missing.
  FakeService();
  explicit FakeService(const Options& options);
  ~FakeService();
  FakeService(const FakeService&) = delete;
  FakeService& operator=(const FakeService&) = delete;

  // "https://localhost:<port>", "https://127.0.0.1:<port>", "http://127.0.0.1:<port>".
  QUrl baseUrl(FakeListener listener = FakeListener::Primary) const;
  QUrl mirrorHttpsUrl() const { return baseUrl(FakeListener::MirrorHttps); }
  QUrl mirrorHttpUrl() const { return baseUrl(FakeListener::MirrorHttp); }
  // The base URL followed by `pathAndQuery` ("/api/books?page=2").
  QUrl url(const QString& pathAndQuery, FakeListener listener = FakeListener::Primary) const;
  int port(FakeListener listener = FakeListener::Primary) const;

  // Answers `method` ("*" for any) on the exact decoded `path`. A later
  // route for the same request wins. Without a listener, every listener
  // answers it.
  void route(const QString& method, const QString& path, FakeHandler handler);
  void route(const QString& method, const QString& path, const FakeAnswer& answer);
  void route(FakeListener listener, const QString& method, const QString& path, FakeHandler handler);
  void route(FakeListener listener, const QString& method, const QString& path, const FakeAnswer& answer);
  // For requests no route takes; the default answers 404 with a JSON body.
  void setFallback(FakeHandler handler);

  // Received requests, oldest first. Thread-safe.
  QList<FakeRequest> requests() const;
  QList<FakeRequest> requests(FakeListener listener) const;
  int requestCount() const;
  void clearRequests();
  // Runs the Qt event loop until `count` requests have arrived; the result
  // says how many had when the wait gave up.
  ::testing::AssertionResult waitForRequests(int count, int realTimeoutMs = kWallClockBoundMs) const;

  // Stops every listener; held answers give up. Also done by the destructor.
  void stop();

  // The CA that signed the trusted server certificate (PEM file).
  static QString caCertificatePath();

 private:
  struct State;
  struct Listener;
  void startListener(FakeListener which, const Options& options);

  std::shared_ptr<State> state_;
  std::vector<std::unique_ptr<Listener>> listeners_;
  bool keepAlive_ = false;
};

}  // namespace maralen::testing
