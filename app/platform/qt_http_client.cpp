#include "platform/qt_http_client.h"

#include "platform/network_access.h"
#include "utils/async.h"

#include "utils/clock.h"
#include "utils/url_parts.h"

#include <QFile>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QSslConfiguration>
#include <QSslError>

#include <algorithm>
#include <cstring>
#include <deque>
#include <limits>
#include <map>
#include <vector>

namespace maralen {
namespace {

using Kind = HttpException::Kind;

// Names under "invalid" never resolve (RFC 6761): they fail here, without a
// question to the resolver, so a build whose servers are named there sends
// nothing anywhere.
bool isNeverResolved(const QString& host) {
  const QString name = host.toLower();
  return name == u"invalid" || name == u"invalid." || name.endsWith(u".invalid") || name.endsWith(u".invalid.");
}

bool isToken(const QString& text) {
  if (text.isEmpty()) return false;
  for (const QChar c : text) {
    const char16_t u = c.unicode();
    if (u <= 0x20 || u >= 0x7f || QStringView(u"()<>@,;:\\\"/[]?={}").contains(c)) return false;
  }
  return true;
}

bool isHeaderValue(const QString& text) {
  return !text.contains(u'\r') && !text.contains(u'\n') && !text.contains(QChar(0));
}

// Statuses Qt reports as errors although the exchange itself worked (Qt
// reports a 400 answer as an invalid protocol operation).
bool isStatusOnlyError(QNetworkReply::NetworkError error) {
  const int code = int(error);
  return (code >= 201 && code <= 299) || (code >= 401 && code <= 499) ||
         error == QNetworkReply::ProtocolInvalidOperationError;
}

// ---- upload bodies

// The encoded multipart body: literal pieces and files, read as Qt asks for
// them. Random access, so Qt knows the length and may resend it.
class SegmentDevice final : public QIODevice {
 public:
  explicit SegmentDevice(QList<MultipartBody::Segment> segments) : segments_(std::move(segments)) {
    for (const auto& segment : segments_) {
      starts_.push_back(total_);
      total_ += segment.size;
    }
    open(QIODevice::ReadOnly | QIODevice::Unbuffered);
  }

  bool isSequential() const override { return false; }
  qint64 size() const override { return total_; }
  bool atEnd() const override { return cursor_ >= total_; }

  bool seek(qint64 pos) override {
    if (pos < 0 || pos > total_) return false;
    QIODevice::seek(pos);
    cursor_ = pos;
    return true;
  }

 protected:
  qint64 readData(char* data, qint64 maxSize) override {
    qint64 done = 0;
    while (done < maxSize && cursor_ < total_) {
      const qsizetype index = segmentAt(cursor_);
      const auto& segment = segments_[index];
      const qint64 offset = cursor_ - starts_[index];
      const qint64 wanted = qMin(maxSize - done, segment.size - offset);
      qint64 got = 0;
      if (segment.path.isEmpty()) {
        std::memcpy(data + done, segment.bytes.constData() + offset, size_t(wanted));
        got = wanted;
      } else {
        QFile* file = fileFor(index);
        if (!file || !file->seek(offset)) return fail(segment.path);
        got = file->read(data + done, wanted);
        // A file that shrank since the length was taken would send a short
        // body under a longer Content-Length: refuse instead.
        if (got <= 0) return fail(segment.path);
      }
      done += got;
      cursor_ += got;
    }
    return done == 0 && cursor_ >= total_ ? -1 : done;
  }
  qint64 writeData(const char*, qint64) override { return -1; }

 private:
  qsizetype segmentAt(qint64 pos) const {
    qsizetype index = qsizetype(std::upper_bound(starts_.begin(), starts_.end(), pos) - starts_.begin()) - 1;
    // The last piece starting at or before `pos`: never an empty one, since
    // an empty piece starts where the next begins.
    return index;
  }

  QFile* fileFor(qsizetype index) {
    auto& file = files_[index];
    if (!file) {
      file = std::make_unique<QFile>(segments_[index].path);
      if (!file->open(QIODevice::ReadOnly)) {
        file.reset();
        return nullptr;
      }
    }
    return file.get();
  }

  qint64 fail(const QString& path) {
    setErrorString(QStringLiteral("cannot read the upload file %1").arg(QFileInfo(path).fileName()));
    return -1;
  }

  QList<MultipartBody::Segment> segments_;
  std::vector<qint64> starts_;
  std::map<qsizetype, std::unique_ptr<QFile>> files_;
  qint64 total_ = 0;
  qint64 cursor_ = 0;
};

// A streamed body: pulls the next chunk from its source whenever Qt has read
// everything so far. Pulls start from the event loop so the source never
// runs inside Qt's read call.
class StreamDevice final : public QIODevice {
 public:
  StreamDevice(ChunkSource source, std::function<void()> onProgress, std::function<void(const QString&)> onFailure)
      : source_(std::move(source)), onProgress_(std::move(onProgress)), onFailure_(std::move(onFailure)) {
    open(QIODevice::ReadOnly);
    schedulePull();
  }

  bool isSequential() const override { return true; }
  qint64 bytesAvailable() const override { return buffer_.size() + QIODevice::bytesAvailable(); }
  bool atEnd() const override { return ended_ && buffer_.isEmpty() && QIODevice::atEnd(); }

 protected:
  qint64 readData(char* data, qint64 maxSize) override {
    if (!buffer_.isEmpty()) {
      const qint64 n = qMin<qint64>(maxSize, buffer_.size());
      std::memcpy(data, buffer_.constData(), size_t(n));
      buffer_.remove(0, n);
      if (buffer_.isEmpty()) schedulePull();
      return n;
    }
    if (ended_ || failed_) return -1;
    schedulePull();
    return 0;
  }
  qint64 writeData(const char*, qint64) override { return -1; }

 private:
  void schedulePull() {
    if (pulling_ || ended_ || failed_) return;
    pulling_ = true;
    QMetaObject::invokeMethod(
        this, [this] { pull(QPointer<StreamDevice>(this), source_); }, Qt::QueuedConnection);
  }

  static QCoro::Task<void> pull(QPointer<StreamDevice> self, ChunkSource source) {
    std::optional<QByteArray> chunk;
    QString failure;
    try {
      if (!source) throw AppError(QStringLiteral("no body source"));
      chunk = co_await source();
    } catch (...) {
      failure = describeException(std::current_exception());
      if (failure.isEmpty()) failure = QStringLiteral("the body source failed");
    }
    if (!self) co_return;
    self->pulling_ = false;
    if (!failure.isEmpty()) {
      self->failed_ = true;
      self->setErrorString(failure);
      // Qt would send what it has as if it were the whole body: stop the
      // request instead.
      if (self->onFailure_) self->onFailure_(failure);
      co_return;
    }
    if (self->onProgress_) self->onProgress_();
    if (!chunk) {
      self->ended_ = true;
      Q_EMIT self->readChannelFinished();
      co_return;
    }
    self->buffer_ += *chunk;
    Q_EMIT self->readyRead();
    if (self && chunk->isEmpty()) self->schedulePull();
  }

  ChunkSource source_;
  std::function<void()> onProgress_;
  std::function<void(const QString&)> onFailure_;
  QByteArray buffer_;
  bool pulling_ = false;
  bool ended_ = false;
  bool failed_ = false;
};

// ---- one request/answer exchange on one URL

class Exchange : public std::enable_shared_from_this<Exchange> {
 public:
  // Body bytes held here, and by the reply, before the reader takes them.
  static constexpr qint64 kMaxBufferedBytes = 1 << 20;

  Exchange(const QUrl& url, const HttpSettings& settings) : url_(url), settings_(settings) {}

  ~Exchange() {
    context_.reset();  // no more callbacks into this object
    if (reply_) {
      NetworkAccess::abortReply(reply_);
      reply_->deleteLater();
    }
  }

  void attach(QNetworkReply* reply, qint64 deadlineMs, qint64 headersDeadlineMs) {
    reply_ = reply;
    reply->setReadBufferSize(kMaxBufferedBytes);
    context_ = std::make_unique<QObject>();
    const std::weak_ptr<Exchange> weak = weak_from_this();
    auto on = [weak](void (Exchange::*handler)()) {
      return [weak, handler] {
        if (auto self = weak.lock()) (self.get()->*handler)();
      };
    };
    QObject* ctx = context_.get();
    QObject::connect(reply, &QNetworkReply::metaDataChanged, ctx, on(&Exchange::onMetaData));
    QObject::connect(reply, &QNetworkReply::readyRead, ctx, on(&Exchange::onReadyRead));
    QObject::connect(reply, &QNetworkReply::finished, ctx, on(&Exchange::onFinished));
    QObject::connect(reply, &QNetworkReply::socketStartedConnecting, ctx, on(&Exchange::onConnecting));
    QObject::connect(reply, &QNetworkReply::encrypted, ctx, on(&Exchange::onActivity));
    QObject::connect(reply, &QNetworkReply::requestSent, ctx, on(&Exchange::onActivity));
    QObject::connect(reply, &QNetworkReply::uploadProgress, ctx, on(&Exchange::onActivity));
    QObject::connect(reply, &QNetworkReply::downloadProgress, ctx, on(&Exchange::onActivity));
    QObject::connect(reply, &QNetworkReply::sslErrors, ctx, [weak](const QList<QSslError>& errors) {
      if (auto self = weak.lock()) {
        QStringList texts;
        for (const QSslError& error : errors) texts << error.errorString();
        self->sslProblem_ = texts.join(QStringLiteral("; "));
      }
      // The errors are not ignored: Qt ends the handshake.
    });
    QObject::connect(reply, &QObject::destroyed, ctx, on(&Exchange::onGone));

    if (deadlineMs > 0) {
      deadline_.start(deadlineMs, [weak, deadlineMs] {
        if (auto self = weak.lock())
          self->abortWith(Kind::Timeout,
                          QStringLiteral("no complete answer within %1 ms (overall deadline)").arg(deadlineMs));
      });
    }
    if (headersDeadlineMs > 0) {
      headersDeadline_.start(headersDeadlineMs, [weak, headersDeadlineMs] {
        if (auto self = weak.lock())
          self->abortWith(Kind::Timeout, QStringLiteral("no answer headers within %1 ms").arg(headersDeadlineMs));
      });
    }
    restartIdle();
  }

  // Called by the upload stream when it produced more body.
  void onActivity() {
    if (finished_) return;
    connect_.cancel();
    restartIdle();
  }

  void abortWith(Kind kind, const QString& cause) {
    if (finished_ || pending_) return;
    pending_.emplace(kind, url_, cause);
    // A reply under way emits finished(), which records the failure; one
    // that already failed ends by itself, and finish() below covers both.
    NetworkAccess::abortReply(reply_);
    if (!finished_) finish();
  }

  void cancel() {
    cancelled_ = true;
    chunks_.clear();
    buffered_ = 0;
    abortWith(Kind::Cancelled, QStringLiteral("the answer was abandoned"));
  }

  bool headReady() const { return headReady_; }
  int status() const { return status_; }
  const QString& reason() const { return reason_; }
  const HttpHeaders& headers() const { return headers_; }
  qint64 contentLength() const { return contentLength_; }
  const QUrl& url() const { return url_; }

  static QCoro::Task<void> untilHead(std::shared_ptr<Exchange> self) {
    while (!self->headReady_ && !self->finished_) {
      Completion<void> change = self->nextChange();
      co_await change;
    }
    if (!self->headReady_) throw self->failureOrDefault();
  }

  static QCoro::Task<std::optional<QByteArray>> readNext(std::shared_ptr<Exchange> self) {
    if (self->cancelled_) throw self->cancelledError();
    if (self->change_) throw StateError(QStringLiteral("another read of this answer is pending"));
    while (self->chunks_.empty() && !self->finished_) {
      Completion<void> change = self->nextChange();
      co_await change;
    }
    if (self->cancelled_) throw self->cancelledError();
    if (!self->chunks_.empty()) {
      QByteArray chunk = std::move(self->chunks_.front());
      self->chunks_.pop_front();
      self->buffered_ -= chunk.size();
      if (self->reply_ && self->reply_->bytesAvailable() > 0) {
        // Taking held data moves the transfer on.
        self->onActivity();
        self->pull();
      }
      co_return chunk;
    }
    if (self->failure_) throw *self->failure_;
    co_return std::nullopt;
  }

 private:
  // Coroutines waiting on the network resume from the event loop, never
  // inside a Qt signal: the resumed code may close the client or drop the
  // last reference to it, which must not happen while the reply is emitting.
  Completion<void> nextChange() {
    change_.emplace(Resume::FromEventLoop);
    return *change_;
  }

  void wake() {
    if (std::optional<Completion<void>> change = std::exchange(change_, std::nullopt)) change->complete();
  }

  HttpException cancelledError() const {
    return HttpException(Kind::Cancelled, url_, QStringLiteral("the answer was abandoned"));
  }

  HttpException failureOrDefault() const {
    return failure_ ? *failure_ : HttpException(Kind::Protocol, url_, QStringLiteral("the server sent no answer"));
  }

  void restartIdle() {
    if (finished_ || settings_.idleTimeoutMs <= 0) return;
    const qint64 ms = settings_.idleTimeoutMs;
    idle_.start(ms, [weak = weak_from_this(), ms] {
      if (auto self = weak.lock()) self->abortWith(Kind::Timeout, QStringLiteral("no data for %1 ms").arg(ms));
    });
  }

  void onConnecting() {
    if (finished_ || settings_.connectTimeoutMs <= 0) return;
    // While the connection is being made, its own limit applies instead of
    // the silence limit.
    idle_.cancel();
    const qint64 ms = settings_.connectTimeoutMs;
    connect_.start(ms, [weak = weak_from_this(), ms] {
      if (auto self = weak.lock()) self->abortWith(Kind::Timeout, QStringLiteral("no connection within %1 ms").arg(ms));
    });
  }

  void takeHead() {
    if (headReady_ || !reply_) return;
    const QVariant status = reply_->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (!status.isValid()) return;
    status_ = status.toInt();
    reason_ = QString::fromUtf8(reply_->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toByteArray());
    bool encoded = false;
    for (const auto& [name, value] : reply_->rawHeaderPairs()) {
      const QString key = QString::fromLatin1(name);
      headers_.add(key, QString::fromUtf8(value));
      if (key.compare(u"content-encoding", Qt::CaseInsensitive) == 0 &&
          value.trimmed().compare("identity", Qt::CaseInsensitive) != 0)
        encoded = true;
    }
    const QVariant length = reply_->header(QNetworkRequest::ContentLengthHeader);
    // Qt hands over decompressed bytes, so a compressed length says nothing
    // about what the reader receives.
    contentLength_ = length.isValid() && !encoded ? length.toLongLong() : -1;
    url_ = reply_->url();
    headReady_ = true;
    headersDeadline_.cancel();
    wake();
  }

  void onMetaData() {
    onActivity();
    takeHead();
  }

  void onReadyRead() {
    if (!reply_ || !reply_->isOpen()) return;
    onActivity();
    takeHead();
    pull();
    wake();
  }

  // Takes what the reply holds, up to what a reader has not yet taken. The
  // rest stays with the reply, whose own buffer is bounded too, so a reader
  // slower than the network holds the transfer back instead of the whole
  // body piling up in memory.
  void pull() {
    if (!reply_ || !reply_->isOpen() || cancelled_) return;
    while (buffered_ < kMaxBufferedBytes) {
      const qint64 available = reply_->bytesAvailable();
      if (available <= 0) break;
      QByteArray data = reply_->read(qMin(available, kMaxBufferedBytes - buffered_));
      if (data.isEmpty()) break;
      buffered_ += data.size();
      chunks_.push_back(std::move(data));
    }
  }

  void onFinished() {
    if (finished_ || !reply_) return;
    if (!pending_) takeHead();
    // An aborted reply is closed: there is nothing more to read from it.
    if (headReady_ && !cancelled_ && reply_->isOpen()) {
      QByteArray rest = reply_->readAll();
      buffered_ += rest.size();
      if (!rest.isEmpty()) chunks_.push_back(std::move(rest));
    }
    if (pending_) {
      failure_ = pending_;
    } else {
      const auto error = reply_->error();
      // Qt reports an error status as an error too; that is the answer, not
      // a failure. An error under a successful status (a body that cannot be
      // decoded, say) is a failure: the body is not whole.
      if (error != QNetworkReply::NoError && !(headReady_ && status_ >= 400 && isStatusOnlyError(error)))
        failure_ = describe(error);
    }
    QNetworkReply* reply = reply_;
    reply_ = nullptr;
    reply->deleteLater();
    finish();
  }

  void onGone() {
    reply_ = nullptr;
    if (finished_) return;
    if (!pending_) pending_.emplace(Kind::Closed, url_, QStringLiteral("the client was closed"));
    finish();
  }

  void finish() {
    if (finished_) return;
    if (pending_ && !failure_) failure_ = pending_;
    finished_ = true;
    deadline_.cancel();
    headersDeadline_.cancel();
    connect_.cancel();
    idle_.cancel();
    wake();
  }

  HttpException describe(QNetworkReply::NetworkError error) const {
    const QString detail = reply_ ? reply_->errorString() : QString();
    switch (error) {
      case QNetworkReply::ConnectionRefusedError:
        return HttpException(Kind::ConnectionRefused, url_, QStringLiteral("connection refused"));
      case QNetworkReply::HostNotFoundError:
        return HttpException(Kind::HostNotFound, url_, QStringLiteral("host not found"));
      case QNetworkReply::SslHandshakeFailedError:
        return HttpException(
            Kind::Tls, url_,
            QStringLiteral("TLS handshake failed: %1").arg(sslProblem_.isEmpty() ? detail : sslProblem_));
      case QNetworkReply::TimeoutError: return HttpException(Kind::Timeout, url_, QStringLiteral("timed out"));
      case QNetworkReply::OperationCanceledError:
        return HttpException(Kind::Cancelled, url_, QStringLiteral("the request was aborted"));
      case QNetworkReply::RemoteHostClosedError:
        return HttpException(Kind::Network, url_, QStringLiteral("the server closed the connection"));
      case QNetworkReply::ProtocolUnknownError:
      case QNetworkReply::ProtocolInvalidOperationError:
      case QNetworkReply::ProtocolFailure:
        return HttpException(Kind::Protocol, url_, QStringLiteral("protocol error: %1").arg(detail));
      default:
        if (!sslProblem_.isEmpty())
          return HttpException(Kind::Tls, url_, QStringLiteral("TLS handshake failed: %1").arg(sslProblem_));
        return HttpException(Kind::Network, url_, detail.isEmpty() ? QStringLiteral("network error") : detail);
    }
  }

  QUrl url_;
  HttpSettings settings_;
  QPointer<QNetworkReply> reply_;
  std::unique_ptr<QObject> context_;
  std::optional<Completion<void>> change_;  // the wait for the next change, while one is pending
  SingleShotTimer deadline_;
  SingleShotTimer headersDeadline_;
  SingleShotTimer connect_;
  SingleShotTimer idle_;

  bool headReady_ = false;
  bool finished_ = false;
  bool cancelled_ = false;
  int status_ = 0;
  QString reason_;
  HttpHeaders headers_;
  qint64 contentLength_ = -1;
  std::deque<QByteArray> chunks_;
  qint64 buffered_ = 0;  // bytes in chunks_
  QString sslProblem_;
  std::optional<HttpException> pending_;  // why we stopped it ourselves
  std::optional<HttpException> failure_;
};

class ExchangeBody final : public ResponseBodySource {
 public:
  explicit ExchangeBody(std::shared_ptr<Exchange> exchange) : exchange_(std::move(exchange)) {}
  QCoro::Task<std::optional<QByteArray>> read() override { return Exchange::readNext(exchange_); }
  void cancel() override { exchange_->cancel(); }

 private:
  std::shared_ptr<Exchange> exchange_;
};

// The request to send for a redirect, or nullopt when it must not be
// followed (the caller then gets the 3xx answer).
std::optional<HttpRequest> redirectedRequest(const HttpRequest& current, int status, const QUrl& target) {
  if (!url::isHttpScheme(target) || target.host().isEmpty()) return std::nullopt;
  const QUrl& from = current.url();
  if (url::isHttps(from) && url::isHttp(target)) return std::nullopt;
  if (current.carriesCredentials() && !url::sameOrigin(from, target)) return std::nullopt;

  const QString method = current.method().toUpper();
  HttpRequest next = current;
  next.setUrl(target);
  if (status == 303) {
    if (method != u"HEAD" && method != u"GET") {
      next.setMethod(QStringLiteral("GET"));
      next.setBody(QByteArray());
      next.headers().remove(u"content-type");
      next.headers().remove(u"content-length");
    }
  } else if (method != u"GET" && method != u"HEAD") {
    // The body would have to go again to a place the caller did not choose.
    return std::nullopt;
  }
  return next;
}

}  // namespace

// ---- the client

class QtHttpClient::Core {
 public:
  explicit Core(const HttpSettings& settings) : settings(settings), manager(NetworkAccess::manager()) {}
  Core(const HttpSettings& settings, std::unique_ptr<QNetworkAccessManager> ownManager)
      : settings(settings), own(std::move(ownManager)), manager(own.get()) {}

  ~Core() { close(); }

  std::shared_ptr<Exchange> start(const HttpRequest& request, qint64 deadlineMs, qint64 headersDeadlineMs) {
    const QUrl& url = request.url();
    if (!url.isValid() || !url::isHttpScheme(url) || url.host().isEmpty())
      throw HttpException(Kind::InvalidRequest, url, QStringLiteral("not an http or https URL"));
    // The shared manager ends with the application context.
    if (!manager) throw HttpException(Kind::Closed, url, QStringLiteral("the network access has ended"));
    const QString method = request.method();
    if (!isToken(method)) throw HttpException(Kind::InvalidRequest, url, QStringLiteral("invalid method"));

    QNetworkRequest qt(url);
    // Redirects are decided in run(). Cookies and credentials are the
    // caller's: nothing is remembered or added behind its back.
    qt.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    qt.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
    qt.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
    qt.setAttribute(QNetworkRequest::AuthenticationReuseAttribute, QNetworkRequest::Manual);
    qt.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    qt.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
    // A kept-alive connection left idle in the shared pool closes after the
    // idle limit too.
    if (settings.idleTimeoutMs > 0) {
      const qint64 idleSeconds = (settings.idleTimeoutMs + 999) / 1000;
      qt.setAttribute(QNetworkRequest::ConnectionCacheExpiryTimeoutSecondsAttribute,
                      int(std::min<qint64>(idleSeconds, std::numeric_limits<int>::max())));
    }
    QSslConfiguration ssl = QSslConfiguration::defaultConfiguration();
    ssl.setPeerVerifyMode(QSslSocket::VerifyPeer);
    qt.setSslConfiguration(ssl);

    // Qt frames the body itself; several values of one name go as one line.
    QList<std::pair<QString, QStringList>> merged;
    for (const auto& [name, value] : request.finalizedHeaders()) {
      if (!isToken(name) || !isHeaderValue(value))
        throw HttpException(Kind::InvalidRequest, url, QStringLiteral("invalid header %1").arg(name.left(64)));
      if (name.compare(u"content-length", Qt::CaseInsensitive) == 0 ||
          name.compare(u"transfer-encoding", Qt::CaseInsensitive) == 0)
        continue;
      // A named copy: clang 14 cannot capture a structured binding.
      const QString& headerName = name;
      auto it = std::find_if(merged.begin(), merged.end(),
                             [&](const auto& e) { return e.first.compare(headerName, Qt::CaseInsensitive) == 0; });
      if (it == merged.end())
        merged.append({name, {value}});
      else
        it->second << value;
    }
    bool hasConnection = false;
    for (const auto& [name, values] : merged) {
      qt.setRawHeader(name.toLatin1(), values.join(QStringLiteral(", ")).toUtf8());
      if (name.compare(u"connection", Qt::CaseInsensitive) == 0) hasConnection = true;
    }
    if (!request.persistentConnection() && !hasConnection) qt.setRawHeader("Connection", "close");

    auto exchange = std::make_shared<Exchange>(url, settings);
    const QByteArray verb = method.toLatin1();
    QNetworkReply* reply = nullptr;
    QIODevice* device = nullptr;
    switch (request.bodyKind()) {
      case HttpRequest::BodyKind::Buffered: {
        const QByteArray& body = request.body();
        if (verb == "GET" && body.isEmpty())
          reply = manager->get(qt);
        else if (verb == "HEAD" && body.isEmpty())
          reply = manager->head(qt);
        else if (verb == "DELETE" && body.isEmpty())
          reply = manager->deleteResource(qt);
        else if (verb == "POST")
          reply = manager->post(qt, body);
        else if (verb == "PUT")
          reply = manager->put(qt, body);
        else
          reply = manager->sendCustomRequest(qt, verb, body);
        break;
      }
      case HttpRequest::BodyKind::Multipart: {
        const auto segments = request.multipartBody().segments();
        for (const auto& segment : segments)
          if (segment.size < 0)
            throw HttpException(
                Kind::InvalidRequest, url,
                QStringLiteral("cannot read the upload file %1").arg(QFileInfo(segment.path).fileName()));
        auto* multipart = new SegmentDevice(segments);
        qt.setHeader(QNetworkRequest::ContentLengthHeader, multipart->size());
        device = multipart;
        break;
      }
      case HttpRequest::BodyKind::Streamed: {
        const std::weak_ptr<Exchange> weak = exchange;
        device = new StreamDevice(
            request.chunkSource(),
            [weak] {
              if (auto self = weak.lock()) self->onActivity();
            },
            [weak](const QString& failure) {
              if (auto self = weak.lock())
                self->abortWith(Kind::InvalidRequest, QStringLiteral("the request body failed: %1").arg(failure));
            });
        if (request.contentLength() >= 0) {
          qt.setHeader(QNetworkRequest::ContentLengthHeader, request.contentLength());
          qt.setAttribute(QNetworkRequest::DoNotBufferUploadDataAttribute, true);
        }
        break;
      }
    }
    if (device) {
      if (verb == "POST")
        reply = manager->post(qt, device);
      else if (verb == "PUT")
        reply = manager->put(qt, device);
      else
        reply = manager->sendCustomRequest(qt, verb, device);
      device->setParent(reply);
    }

    exchange->attach(reply, deadlineMs, headersDeadlineMs);
    std::erase_if(live, [](const std::weak_ptr<Exchange>& e) { return e.expired(); });
    live.push_back(exchange);
    return exchange;
  }

  void close() {
    closed = true;
    auto exchanges = std::move(live);
    live.clear();
    for (const auto& weak : exchanges)
      if (auto exchange = weak.lock()) exchange->abortWith(Kind::Closed, QStringLiteral("the client was closed"));
  }

  HttpSettings settings;
  std::unique_ptr<QNetworkAccessManager> own;  // only for a client with its own connections
  // Shared with the thread's other clients unless owned; close() aborts only
  // this client's own exchanges on it.
  QPointer<QNetworkAccessManager> manager;
  bool closed = false;
  std::vector<std::weak_ptr<Exchange>> live;
};

QtHttpClient::QtHttpClient() : QtHttpClient(HttpSettings::current()) {}

QtHttpClient::QtHttpClient(const HttpSettings& settings) : core_(std::make_shared<Core>(settings)) {}

QtHttpClient::QtHttpClient(const HttpSettings& settings, OwnConnections)
    : core_(std::make_shared<Core>(settings, std::make_unique<QNetworkAccessManager>())) {}

QtHttpClient::~QtHttpClient() {
  core_->close();
}

void QtHttpClient::close() {
  core_->close();
}

bool QtHttpClient::isClosed() const {
  return core_->closed;
}

QCoro::Task<StreamedResponse> QtHttpClient::send(HttpRequest request) {
  return run(core_, std::move(request));
}

QCoro::Task<StreamedResponse> QtHttpClient::run(std::shared_ptr<Core> core, HttpRequest request) {
  if (core->closed) throw HttpException(Kind::Closed, request.url(), QStringLiteral("the client was closed"));
  const qint64 startedMs = Clock::current().nowMs();
  auto remaining = [startedMs](qint64 budget) -> qint64 {
    if (budget <= 0) return 0;
    return qMax<qint64>(1, budget - (Clock::current().nowMs() - startedMs));
  };

  HttpRequest current = std::move(request);
  int redirects = 0;
  for (;;) {
    if (core->closed) throw HttpException(Kind::Closed, current.url(), QStringLiteral("the client was closed"));
    if (isNeverResolved(current.url().host()))
      throw HttpException(Kind::HostNotFound, current.url(), QStringLiteral("names under .invalid never resolve"));
    auto exchange = core->start(current, remaining(current.deadlineMs()), remaining(current.headersDeadlineMs()));
    co_await Exchange::untilHead(exchange);

    QUrl location;
    const int status = exchange->status();
    if (status == 301 || status == 302 || status == 303 || status == 307 || status == 308) {
      const QString header = exchange->headers().value(u"location").trimmed();
      if (!header.isEmpty()) location = exchange->url().resolved(QUrl(header));
    }
    if (location.isValid() && !location.isEmpty() && current.followRedirects()) {
      if (auto next = redirectedRequest(current, status, location)) {
        exchange->cancel();
        if (redirects >= current.maxRedirects())
          throw HttpException(Kind::TooManyRedirects, current.url(),
                              QStringLiteral("more than %1 redirects").arg(current.maxRedirects()));
        ++redirects;
        current = std::move(*next);
        continue;
      }
    }

    StreamedResponse response(status, exchange->reason(), exchange->headers(), exchange->contentLength(),
                              exchange->url(), std::make_shared<ExchangeBody>(exchange));
    response.setRedirect(!location.isEmpty());
    response.setPersistentConnection(current.persistentConnection());
    co_return response;
  }
}

}  // namespace maralen
