/*
 * Runs three HTTP listeners on the loopback address, two with TLS and one without, so that clients
 * can be tested over real sockets. A request passes from catch-all handlers into State::serve(),
 * which logs it, picks a handler and has apply() turn the FakeAnswer into the library's response,
 * waiting at a FakeGate where one is set. The listeners share the routes, the fallback and the log
 * under one mutex, while a gate has its own. stop() raises a flag that waiting gates poll, then
 * joins the listener threads.
 */
#include "support/fake_service.h"

#include "platform/network_access.h"
#include "support/coro_helpers.h"
#include "support/test_ca.h"

#include <httplib.h>

#include <chrono>
#include <csignal>
#include <stdexcept>
#include <thread>

namespace maralen::testing {
namespace {

QString fromStd(const std::string& text) {
  return QString::fromUtf8(text.data(), qsizetype(text.size()));
}

std::string toStd(const QString& text) {
  return text.toUtf8().toStdString();
}

QList<std::pair<QString, QString>> parseQuery(const std::string& target) {
  QList<std::pair<QString, QString>> out;
  const auto mark = target.find('?');
  if (mark == std::string::npos) return out;
  const QByteArray query = QByteArray::fromStdString(target.substr(mark + 1));
  // Splitting comes before decoding, so an encoded %26 or %3D stays inside its value. Order and
  // duplicates are kept: "x=1&&y&z=%20" gives x with "1", y with an empty value and z with a
  // space.
  for (const QByteArray& piece : query.split('&')) {
    if (piece.isEmpty()) continue;
    const qsizetype eq = piece.indexOf('=');
    const QByteArray key = eq < 0 ? piece : piece.left(eq);
    const QByteArray value = eq < 0 ? QByteArray() : piece.mid(eq + 1);
    out.append({QString::fromUtf8(QByteArray::fromPercentEncoding(key)),
                QString::fromUtf8(QByteArray::fromPercentEncoding(value))});
  }
  return out;
}

// Headers cpp-httplib adds to a request on its own; the client never sent them.
bool isServerAdded(const std::string& name) {
  return name == "REMOTE_ADDR" || name == "REMOTE_PORT" || name == "LOCAL_ADDR" || name == "LOCAL_PORT";
}

std::optional<QString> findIn(const QList<std::pair<QString, QString>>& list, QStringView name,
                              Qt::CaseSensitivity cs) {
  // The first match wins when a name occurs more than once.
  for (const auto& [key, value] : list)
    if (key.compare(name, cs) == 0) return value;
  return std::nullopt;
}

FakeAnswer notFound(const FakeRequest& request) {
  Json body = Json::object();
  body["message"] = toStd(QStringLiteral("no route for %1 %2").arg(request.method, request.path));
  return FakeAnswer::json(body, 404);
}

}  // namespace

// ---- FakeRequest

std::optional<QString> FakeRequest::header(QStringView name) const {
  return findIn(headers, name, Qt::CaseInsensitive);
}

std::optional<QString> FakeRequest::queryValue(QStringView name) const {
  return findIn(query, name, Qt::CaseSensitive);
}

// ---- FakeGate

void FakeGate::release() {
  {
    // Setting the flag under the mutex keeps the wake-up from falling between a waiter's check and
    // its sleep.
    std::lock_guard lock(mutex_);
    released_ = true;
  }
  changed_.notify_all();
}

bool FakeGate::isReleased() const {
  std::lock_guard lock(mutex_);
  return released_;
}

int FakeGate::arrivals() const {
  std::lock_guard lock(mutex_);
  return arrivals_;
}

bool FakeGate::wait(const std::atomic<bool>& stopping) {
  std::unique_lock lock(mutex_);
  // Counted before blocking, so a test can see that a request has reached the gate while it is
  // still held there. Requests that come after the release count too but pass straight through.
  ++arrivals_;
  // Short slices so a stopping service is noticed quickly.
  while (!released_ && !stopping.load()) changed_.wait_for(lock, std::chrono::milliseconds(10));
  // False means that the service is stopping and the gate never opened; callers then give up the
  // answer.
  return released_;
}

// ---- FakeAnswer

FakeAnswer FakeAnswer::json(const Json& value, int status) {
  return json(dumpJson(value), status);
}

FakeAnswer FakeAnswer::json(const QByteArray& text, int status) {
  return FakeAnswer::text(text, QStringLiteral("application/json; charset=utf-8"), status);
}

FakeAnswer FakeAnswer::text(const QByteArray& body, const QString& contentType, int status) {
  FakeAnswer answer;
  answer.status = status;
  answer.body = body;
  answer.headers.append({QStringLiteral("Content-Type"), contentType});
  return answer;
}

FakeAnswer FakeAnswer::chunked(const QList<QByteArray>& chunks, const QString& contentType) {
  FakeAnswer answer;
  answer.chunks = chunks;
  answer.headers.append({QStringLiteral("Content-Type"), contentType});
  return answer;
}

FakeAnswer FakeAnswer::redirect(const QString& location, int status) {
  FakeAnswer answer;
  answer.status = status;
  answer.headers.append({QStringLiteral("Location"), location});
  return answer;
}

FakeAnswer FakeAnswer::stalled(std::shared_ptr<FakeGate> gate) {
  FakeAnswer answer = text("released");
  answer.stall = std::move(gate);
  return answer;
}

FakeAnswer& FakeAnswer::withHeader(const QString& name, const QString& value) {
  headers.append({name, value});
  return *this;
}

FakeAnswer& FakeAnswer::withStall(std::shared_ptr<FakeGate> gate, int afterChunks) {
  stall = std::move(gate);
  stallAfterChunks = afterChunks;
  return *this;
}

// ---- the service

struct FakeService::State {
  struct Route {
    // Empty for a route that serves every listener.
    std::optional<FakeListener> listener;
    QString method;
    QString path;
    FakeHandler handler;
  };

  // Atomic because gates and chunk providers read it on worker threads without taking the mutex.
  std::atomic<bool> stopping{false};
  mutable std::mutex mutex;
  QList<FakeRequest> log;
  std::vector<Route> routes;
  FakeHandler fallback;

  FakeRequest record(FakeListener which, const httplib::Request& req, const httplib::ContentReader* reader) {
    FakeRequest r;
    r.listener = which;
    r.method = fromStd(req.method);
    r.path = fromStd(req.path);
    r.target = fromStd(req.target);
    r.remotePort = req.remote_port;
    r.query = parseQuery(req.target);
    for (const auto& [name, value] : req.headers)
      if (!isServerAdded(name)) r.headers.append({fromStd(name), fromStd(value)});
    // With a reader the library has not read the body yet, so it is pulled here, and bodyComplete
    // tells whether it arrived whole. Without one the library has already filled req.body.
    if (reader) {
      if (req.is_multipart_form_data()) {
        r.bodyComplete = (*reader)(
            [&](const httplib::MultipartFormData& part) {
              r.parts.append({fromStd(part.name), fromStd(part.filename), fromStd(part.content_type), QByteArray()});
              return true;
            },
            [&](const char* data, size_t length) {
              // A part's content can arrive in several pieces. They belong to the part whose
              // header came last.
              if (!r.parts.isEmpty()) r.parts.last().content.append(data, qsizetype(length));
              return true;
            });
      } else {
        r.bodyComplete = (*reader)([&](const char* data, size_t length) {
          r.body.append(data, qsizetype(length));
          return true;
        });
      }
    } else {
      r.body = QByteArray::fromStdString(req.body);
    }
    return r;
  }

  // A HEAD request that no HEAD route takes gets the head of the GET
  // route's answer, as a web server gives it.
  FakeHandler handlerFor(const FakeRequest& r) const {
    // The lock covers only the lookup. The handler is returned as a copy and runs unlocked, so it
    // may itself add routes or read the log without deadlocking.
    std::lock_guard lock(mutex);
    const QStringList methods =
        r.method == u"HEAD" ? QStringList{r.method, QStringLiteral("GET")} : QStringList{r.method};
    // The method is the outer loop, so an older HEAD route still beats a newer GET route for a
    // HEAD request.
    for (const QString& method : methods) {
      // Searched from the newest to the oldest, so a test can override a route by registering the
      // same method and path again.
      for (auto it = routes.rbegin(); it != routes.rend(); ++it) {
        if (it->listener && *it->listener != r.listener) continue;
        if (it->method != u"*" && it->method != method) continue;
        if (it->path == r.path) return it->handler;
      }
    }
    return fallback ? fallback : FakeHandler(notFound);
  }

  void serve(FakeListener which, const httplib::Request& req, httplib::Response& res,
             const httplib::ContentReader* reader) {
    const FakeRequest request = record(which, req, reader);
    {
      std::lock_guard lock(mutex);
      // Logged before the handler runs and before any gate, so waitForRequests() also sees
      // requests whose answers are held back.
      log.append(request);
    }
    FakeAnswer answer;
    // The failure's text becomes the answer, which shows the cause to the client. Exceptions not
    // derived from std::exception go on to the server's exception handler instead.
    try {
      answer = handlerFor(request)(request);
    } catch (const std::exception& e) {
      answer = FakeAnswer::text(QByteArray("fake handler failed: ") + e.what(), QStringLiteral("text/plain"), 500);
    }
    apply(answer, res);
  }

  void apply(const FakeAnswer& answer, httplib::Response& res) {
    // A count of 0 or less holds back the whole answer, status and headers included. A larger
    // count is left to the chunk provider below.
    if (answer.stall && answer.stallAfterChunks <= 0 && !answer.stall->wait(stopping)) {
      res.status = 503;
      res.set_content("the fake service is stopping", "text/plain");
      return;
    }
    res.status = answer.status;
    std::string contentType;
    for (const auto& [name, value] : answer.headers) {
      // The type is kept aside because the library takes it together with the content. A given
      // length is dropped because the library writes its own, and two could disagree.
      if (name.compare(u"content-type", Qt::CaseInsensitive) == 0)
        contentType = toStd(value);
      else if (name.compare(u"content-length", Qt::CaseInsensitive) != 0)
        res.set_header(toStd(name), toStd(value));
    }
    if (!answer.chunks.isEmpty()) {
      struct Progress {
        QList<QByteArray> chunks;
        std::shared_ptr<FakeGate> gate;
        int stallAfter = 0;
        qsizetype next = 0;
        bool held = false;
      };
      // The provider runs after apply() has returned, when the answer is gone, and is called
      // repeatedly. The shared object holds its own copy of the chunks and remembers the place
      // between calls.
      auto progress = std::make_shared<Progress>(Progress{answer.chunks, answer.stall, answer.stallAfterChunks});
      // Called once per chunk, so a gate can fall between two of them. The
      // listeners stop (and join) before this state goes away.
      res.set_chunked_content_provider(
          contentType.empty() ? "application/octet-stream" : contentType,
          [progress, this](size_t, httplib::DataSink& sink) {
            // Returning false breaks the answer off, so the client sees an incomplete body rather
            // than a normal end.
            if (stopping) return false;
            // With three non-empty chunks and stallAfter 1, the first call writes chunk 0, the
            // second waits here before writing chunk 1, the third writes chunk 2 and the fourth
            // ends the body.
            if (progress->gate && !progress->held && progress->next == progress->stallAfter) {
              progress->held = true;
              if (!progress->gate->wait(stopping)) return false;
            }
            // In chunked encoding a chunk of length zero marks the end of the body, so empty
            // entries are passed over.
            while (progress->next < progress->chunks.size() && progress->chunks[progress->next].isEmpty())
              ++progress->next;
            if (progress->next < progress->chunks.size()) {
              const QByteArray& chunk = progress->chunks[progress->next++];
              return sink.write(chunk.constData(), size_t(chunk.size()));
            }
            sink.done();
            return true;
          });
    } else if (!answer.body.isEmpty() || !contentType.empty()) {
      // An empty body with a type still comes here so that its Content-Type is sent. A redirect
      // has neither and gets no content.
      res.set_content(answer.body.toStdString(), contentType.empty() ? "application/octet-stream" : contentType);
    }
  }
};

struct FakeService::Listener {
  FakeListener which;
  std::unique_ptr<httplib::Server> server;
  int port = 0;
  std::thread thread;
};

FakeService::FakeService() : FakeService(Options()) {}

FakeService::FakeService(const Options& options) : state_(std::make_shared<State>()), keepAlive_(options.keepAlive) {
  // A client that goes away while an answer is written must not kill the
  // test process with SIGPIPE.
  static std::once_flag ignorePipe;
  std::call_once(ignorePipe, [] { std::signal(SIGPIPE, SIG_IGN); });
  TestCertificates::trustTestCa();
  try {
    startListener(FakeListener::Primary, options);
    startListener(FakeListener::MirrorHttps, options);
    startListener(FakeListener::MirrorHttp, options);
  } catch (...) {
    // The destructor does not run when a constructor throws. Listeners already started must be
    // joined here, because destroying a joinable std::thread ends the process.
    stop();
    throw;
  }
}

FakeService::~FakeService() {
  stop();
}

void FakeService::startListener(FakeListener which, const Options& options) {
  auto listener = std::make_unique<Listener>();
  listener->which = which;
  if (which == FakeListener::MirrorHttp) {
    listener->server = std::make_unique<httplib::Server>();
  } else {
    const auto& certificates = TestCertificates::shared();
    // Only the primary listener can be given the untrusted certificate; the HTTPS mirror keeps the
    // trusted one.
    const auto& pair =
        which == FakeListener::Primary && options.untrustedCertificate ? certificates.untrusted : certificates.trusted;
    const std::string certificate = pair.certificatePath.toStdString();
    const std::string key = pair.keyPath.toStdString();
    listener->server = std::make_unique<httplib::SSLServer>(certificate.c_str(), key.c_str());
  }
  // The server lives on the heap, so this reference, which the thread also uses, stays valid when
  // the listener is moved into listeners_.
  httplib::Server& server = *listener->server;
  if (!server.is_valid()) throw std::runtime_error("the fake service cannot load its TLS certificate");

  if (options.keepAlive) {
    server.set_keep_alive_max_count(1'000'000);
    server.set_keep_alive_timeout(5);
    // Without it a kept-alive answer waits for the client's delayed ACK.
    server.set_tcp_nodelay(true);
  } else {
    // One request per connection: every answer says "Connection: close", so
    // stop() never waits for an idle kept-alive connection.
    server.set_keep_alive_max_count(1);
    server.set_keep_alive_timeout(1);
  }
  server.set_read_timeout(5);
  server.set_write_timeout(5);
  // An answer held at a gate blocks its worker, so the pool needs spare threads to serve other
  // requests meanwhile. The server takes ownership of the pool.
  server.new_task_queue = [] { return new httplib::ThreadPool(16); };
  server.set_exception_handler([](const httplib::Request&, httplib::Response& res, std::exception_ptr) {
    res.status = 500;
    res.set_content("fake service failure", "text/plain");
  });

  // The handlers hold their own share of the state, so they do not depend on this object's
  // address.
  const std::shared_ptr<State> state = state_;
  auto plain = [state, which](const httplib::Request& req, httplib::Response& res) {
    state->serve(which, req, res, nullptr);
  };
  auto withBody = [state, which](const httplib::Request& req, httplib::Response& res,
                                 const httplib::ContentReader& reader) { state->serve(which, req, res, &reader); };
  // cpp-httplib matches its own patterns; ".*" hands every path to serve().
  const std::string any = ".*";
  // The library sends HEAD requests to its Get handlers too, which is how they reach handlerFor().
  server.Get(any, plain);
  server.Options(any, plain);
  // Methods that can carry a body get both forms: withBody lets record() pull the body itself and
  // notice one that breaks off, and plain takes requests for which the library offers no reader.
  server.Post(any, plain);
  server.Post(any, withBody);
  server.Put(any, plain);
  server.Put(any, withBody);
  server.Patch(any, plain);
  server.Patch(any, withBody);
  server.Delete(any, plain);
  server.Delete(any, withBody);

  const std::string host = "127.0.0.1";
  // Only the primary listener can have a fixed port. 0 asks the system for a free one.
  const int wanted = which == FakeListener::Primary ? options.primaryPort : 0;
  if (wanted > 0) {
    if (!server.bind_to_port(host, wanted))
      throw std::runtime_error("the fake service cannot listen on port " + std::to_string(wanted));
    listener->port = wanted;
  } else {
    listener->port = server.bind_to_any_port(host);
    if (listener->port <= 0) throw std::runtime_error("the fake service cannot find a free port");
  }
  // Binding came first, so the port is known and connections can queue before this thread accepts
  // them.
  listener->thread = std::thread([&server] { server.listen_after_bind(); });
  // The socket already accepts; waiting for the loop only keeps stop() simple.
  const auto giveUp = std::chrono::steady_clock::now() + std::chrono::milliseconds(kWallClockBoundMs);
  while (!server.is_running()) {
    if (std::chrono::steady_clock::now() > giveUp) {
      // Handed over before the throw so that the constructor's stop() can join the running thread.
      listeners_.push_back(std::move(listener));
      throw std::runtime_error("the fake service's listener loop did not start in time");
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  listeners_.push_back(std::move(listener));
}

void FakeService::stop() {
  // Idle kept-alive connections would hold stop() for the keep-alive time.
  if (keepAlive_) NetworkAccess::dropConnections();
  // Raised before any join: a worker at a closed gate notices it within about 10 ms, while joining
  // first could wait for a release that never comes.
  state_->stopping = true;
  for (auto& listener : listeners_) {
    listener->server->stop();
    // The check lets the destructor call stop() again after a test has already done so.
    if (listener->thread.joinable()) listener->thread.join();
  }
}

QUrl FakeService::baseUrl(FakeListener listener) const {
  switch (listener) {
    // The primary goes by name and the mirrors by address, so they differ in host as well as port
    // although all listen on the same interface.
    case FakeListener::Primary: return QUrl(QStringLiteral("https://localhost:%1").arg(port(listener)));
    case FakeListener::MirrorHttps: return QUrl(QStringLiteral("https://127.0.0.1:%1").arg(port(listener)));
    case FakeListener::MirrorHttp: return QUrl(QStringLiteral("http://127.0.0.1:%1").arg(port(listener)));
  }
  return QUrl();
}

QUrl FakeService::url(const QString& pathAndQuery, FakeListener listener) const {
  QString path = pathAndQuery;
  if (!path.startsWith(u'/')) path.prepend(u'/');
  // Joined as text and then parsed, so a '?' in the argument begins the query instead of being
  // encoded into the path.
  return QUrl(baseUrl(listener).toString() + path);
}

int FakeService::port(FakeListener which) const {
  for (const auto& listener : listeners_)
    if (listener->which == which) return listener->port;
  return -1;
}

void FakeService::route(const QString& method, const QString& path, FakeHandler handler) {
  std::lock_guard lock(state_->mutex);
  state_->routes.push_back({std::nullopt, method, path, std::move(handler)});
}

void FakeService::route(const QString& method, const QString& path, const FakeAnswer& answer) {
  // Every request gets a copy of the answer, but the copies share its gate: once released, it
  // holds back no later request either.
  route(method, path, [answer](const FakeRequest&) { return answer; });
}

void FakeService::route(FakeListener listener, const QString& method, const QString& path, FakeHandler handler) {
  std::lock_guard lock(state_->mutex);
  state_->routes.push_back({listener, method, path, std::move(handler)});
}

void FakeService::route(FakeListener listener, const QString& method, const QString& path, const FakeAnswer& answer) {
  route(listener, method, path, [answer](const FakeRequest&) { return answer; });
}

void FakeService::setFallback(FakeHandler handler) {
  std::lock_guard lock(state_->mutex);
  state_->fallback = std::move(handler);
}

QList<FakeRequest> FakeService::requests() const {
  std::lock_guard lock(state_->mutex);
  return state_->log;
}

QList<FakeRequest> FakeService::requests(FakeListener listener) const {
  QList<FakeRequest> out;
  // Works on the copy that requests() makes. Taking the mutex here as well would deadlock, since
  // it is not recursive.
  for (const FakeRequest& r : requests())
    if (r.listener == listener) out.append(r);
  return out;
}

int FakeService::requestCount() const {
  std::lock_guard lock(state_->mutex);
  return int(state_->log.size());
}

void FakeService::clearRequests() {
  std::lock_guard lock(state_->mutex);
  state_->log.clear();
}

::testing::AssertionResult FakeService::waitForRequests(int count, int realTimeoutMs) const {
  // Waiting runs the event loop, so a client on this thread can go on sending. The count covers
  // all listeners since the last clearRequests(), and more than `count` also passes.
  if (waitUntil([&] { return requestCount() >= count; }, "requests", realTimeoutMs))
    return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "gave up after " << realTimeoutMs / 1000.0
                                       << " s of wall-clock time waiting for " << count
                                       << " requests at the fake service; " << requestCount() << " arrived";
}

QString FakeService::caCertificatePath() {
  return TestCertificates::shared().caCertificatePath;
}

}  // namespace maralen::testing
