/*
 * Builds HTTP requests and reads HTTP answers for whatever client implements send(). A request
 * carries ordered headers and one of three body kinds; a multipart body is kept as parts and laid
 * out as literal and file pieces only when asked. The verb helpers pack a request for
 * sendBuffered(), which awaits send() and lets readFully() drain the body source into an
 * HttpResponse. The reading coroutines hold that source by shared pointer, so they do not depend
 * on the StreamedResponse that started them. Reading consumes the source, so a body can be had
 * only once.
 */
#include "platform/http_client.h"

#include "utils/async.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QStringDecoder>
#include <QStringEncoder>
#include <QtConcurrent>

#include <QCoroFuture>

namespace maralen {
namespace {

bool sameName(QStringView a, QStringView b) {
  return a.compare(b, Qt::CaseInsensitive) == 0;
}

// Form-data names and file names go inside double quotes; the characters
// that would end the quote or the header line are percent-encoded, as
// browsers do.
QByteArray quotedFormValue(const QString& text) {
  // Works on UTF-8 bytes, so non-ASCII characters pass through unchanged; a"b.txt becomes
  // "a%22b.txt", outer quotes included.
  QByteArray out;
  for (const char c : text.toUtf8()) {
    if (c == '"')
      out += "%22";
    else if (c == '\r')
      out += "%0D";
    else if (c == '\n')
      out += "%0A";
    else
      out += c;
  }
  return '"' + out + '"';
}

// A CR or LF becomes a space, so the value cannot end its header line and start another one.
QByteArray headerLineValue(const QString& text) {
  QByteArray value = text.toUtf8();
  value.replace('\r', ' ').replace('\n', ' ');
  return value;
}

bool isBoundaryChar(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
         QByteArrayView("'()+_,-./:=?").contains(c);
}

// The 13 fixed characters and 32 random ones make 45, within the 70 that setBoundary() allows.
// Nothing searches the parts for the boundary, so the random tail is what keeps it from turning up
// inside them.
QByteArray randomBoundary() {
  static constexpr char kAlphabet[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
  QByteArray boundary("maralen-form-");
  auto* random = QRandomGenerator::global();
  // bounded() excludes its upper limit and the - 1 leaves out the terminating NUL, so the index
  // runs from 0 to 61.
  for (int i = 0; i < 32; ++i) boundary += kAlphabet[random->bounded(int(sizeof(kAlphabet) - 1))];
  return boundary;
}

// A body already in memory, handed over as one chunk and then nullopt. Cancellation is tested
// first, so it wins even after the bytes were delivered.
class BufferedBodySource final : public ResponseBodySource {
 public:
  explicit BufferedBodySource(QByteArray bytes) : bytes_(std::move(bytes)) {}

  QCoro::Task<std::optional<QByteArray>> read() override {
    // Thrown inside a coroutine, so the caller meets it at co_await and not at the call of read().
    if (cancelled_)
      throw HttpException(HttpException::Kind::Cancelled, QUrl(), QStringLiteral("the body was abandoned"));
    // An empty body ends at once instead of giving an empty chunk first.
    if (delivered_ || bytes_.isEmpty()) {
      delivered_ = true;
      co_return std::nullopt;
    }
    delivered_ = true;
    // Moves the bytes out, so the source does not hold on to a large body after delivering it.
    co_return std::exchange(bytes_, QByteArray());
  }
  void cancel() override {
    cancelled_ = true;
    bytes_.clear();
  }

 private:
  QByteArray bytes_;
  bool delivered_ = false;
  bool cancelled_ = false;
};

// The pointer taken by value lives in the coroutine frame and keeps the source alive until the
// read is over, even if the StreamedResponse is destroyed meanwhile.
QCoro::Task<std::optional<QByteArray>> readFrom(std::shared_ptr<ResponseBodySource> body) {
  co_return co_await body->read();
}

// A body at hand (a fast network, a reader that comes late) is read without
// waiting: other events get their turn after each such stretch of it.
constexpr qsizetype kReadBytesPerTurn = 1 << 20;
// Joining a larger body is megabytes of copying into fresh memory: a worker's.
constexpr qsizetype kJoinOnWorkerBytes = 1 << 20;

QByteArray joined(const QList<QByteArray>& chunks, qsizetype total) {
  QByteArray all;
  all.reserve(total);
  for (const QByteArray& chunk : chunks) all += chunk;
  return all;
}

// Gathers chunks until nullopt; no chunks at all give an empty array. If read() raises, the
// exception passes through and what was gathered is dropped.
QCoro::Task<QByteArray> readAllFrom(std::shared_ptr<ResponseBodySource> body) {
  // Joined once at the end: growing one buffer chunk by chunk copies a
  // large body over and over whenever the allocator cannot grow it in place.
  QList<QByteArray> chunks;
  qsizetype total = 0;
  qsizetype thisTurn = 0;
  while (auto chunk = co_await body->read()) {
    total += chunk->size();
    thisTurn += chunk->size();
    chunks << std::move(*chunk);
    // With 64 KiB chunks the sixteenth reaches 1 MiB and gives up the turn; the count then starts
    // again from zero.
    if (thisTurn >= kReadBytesPerTurn) {
      thisTurn = 0;
      co_await yieldToEventLoop();
    }
  }
  // A lone chunk is returned as it is: QByteArray shares its data, so nothing is copied.
  if (chunks.size() == 1) co_return chunks.front();
  // The worker's result comes back through the event loop, so without an application object the
  // join is done here, whatever the size.
  if (total < kJoinOnWorkerBytes || !QCoreApplication::instance()) co_return joined(chunks, total);
  QFuture<QByteArray> joining =
      QtConcurrent::run([chunks = std::move(chunks), total] { return joined(chunks, total); });
  co_return co_await joining;
}

QCoro::Task<QString> textFrom(std::shared_ptr<ResponseBodySource> body, QString contentType) {
  const QByteArray all = co_await readAllFrom(std::move(body));
  co_return decodeHttpText(all, contentType);
}

}  // namespace

// ---- HttpHeaders

HttpHeaders::HttpHeaders(std::initializer_list<Entry> entries) {
  for (const auto& [name, value] : entries) add(name, value);
}

bool HttpHeaders::contains(QStringView name) const {
  return find(name).has_value();
}

std::optional<QString> HttpHeaders::find(QStringView name) const {
  for (const auto& [key, value] : entries_)
    if (sameName(key, name)) return value;
  return std::nullopt;
}

QString HttpHeaders::value(QStringView name, const QString& fallback) const {
  return find(name).value_or(fallback);
}

QStringList HttpHeaders::values(QStringView name) const {
  QStringList out;
  for (const auto& [key, value] : entries_)
    if (sameName(key, name)) out << value;
  return out;
}

// The first match takes the new value and later matches are erased: with A:1, b:2, a:3, setting
// "a" to 9 leaves A:9, b:2.
void HttpHeaders::set(const QString& name, const QString& value) {
  bool placed = false;
  for (auto it = entries_.begin(); it != entries_.end();) {
    if (!sameName(it->first, name)) {
      ++it;
    } else if (!placed) {
      it->second = value;
      placed = true;
      ++it;
    } else {
      it = entries_.erase(it);
    }
  }
  if (!placed) entries_.append({name, value});
}

void HttpHeaders::add(const QString& name, const QString& value) {
  entries_.append({name, value});
}

int HttpHeaders::remove(QStringView name) {
  return int(entries_.removeIf([&](const Entry& e) { return sameName(e.first, name); }));
}

// ---- MultipartBody

MultipartBody::MultipartBody() : boundary_(randomBoundary()) {}

// Checks before it assigns, so a refused boundary leaves the old one in force.
void MultipartBody::setBoundary(const QByteArray& boundary) {
  if (boundary.isEmpty() || boundary.size() > 70 || !std::all_of(boundary.begin(), boundary.end(), isBoundaryChar))
    throw FormatError(QStringLiteral("invalid multipart boundary"));
  boundary_ = boundary;
}

void MultipartBody::addField(const QString& name, const QString& value) {
  fields_.append({name, value});
}

void MultipartBody::addFile(const QString& field, const QString& fileName, const QByteArray& bytes,
                            const QString& contentType) {
  // The empty path marks the part as held in memory; segments() tests it to choose between `bytes`
  // and a file.
  files_.append({field, fileName, contentType, bytes, QString()});
}

// Stores only the path and touches no file content, so a missing file shows up later, in
// segments() or encode().
void MultipartBody::addFileFromPath(const QString& field, const QString& path, const QString& fileName,
                                    const QString& contentType) {
  files_.append({field, fileName.isEmpty() ? QFileInfo(path).fileName() : fileName, contentType, QByteArray(), path});
}

QString MultipartBody::contentType() const {
  return QStringLiteral("multipart/form-data; boundary=") + QString::fromLatin1(boundary_);
}

// Literal text gathers in `pending` and is flushed only before a file piece and at the end. A form
// without path files is therefore one segment, and a form with a single path file is three: the
// text before it, the file, the text after it.
QList<MultipartBody::Segment> MultipartBody::segments() const {
  QList<Segment> out;
  QByteArray pending;
  const QByteArray dashBoundary = "--" + boundary_;
  for (const Field& field : fields_) {
    pending += dashBoundary + "\r\nContent-Disposition: form-data; name=" + quotedFormValue(field.name) + "\r\n\r\n" +
               field.value.toUtf8() + "\r\n";
  }
  for (const File& file : files_) {
    pending += dashBoundary + "\r\nContent-Disposition: form-data; name=" + quotedFormValue(file.field) +
               "; filename=" + quotedFormValue(file.fileName) + "\r\n";
    // An empty content type leaves the part without one.
    if (!file.contentType.isEmpty()) pending += "Content-Type: " + headerLineValue(file.contentType) + "\r\n";
    // This blank line ends the part's headers and is needed with or without a content type.
    pending += "\r\n";
    if (file.path.isEmpty()) {
      pending += file.bytes;
    } else {
      out.append({pending, QString(), pending.size()});
      // Must be emptied once flushed, or the same text would be sent again after the file.
      pending.clear();
      const QFileInfo info(file.path);
      // A missing path or a directory gives -1, which contentLength() turns into an unknown total.
      out.append({QByteArray(), file.path, info.isFile() && info.isReadable() ? info.size() : -1});
    }
    pending += "\r\n";
  }
  // The closing line is written even when there are no parts, so the list is never empty.
  pending += dashBoundary + "--\r\n";
  out.append({pending, QString(), pending.size()});
  return out;
}

qint64 MultipartBody::contentLength() const {
  qint64 total = 0;
  for (const Segment& segment : segments()) {
    if (segment.size < 0) return -1;
    total += segment.size;
  }
  return total;
}

// Opens the files anew and ignores the sizes in the segments, so a file that changed since
// contentLength() gives a different number of bytes.
QByteArray MultipartBody::encode() const {
  QByteArray out;
  for (const Segment& segment : segments()) {
    if (segment.path.isEmpty()) {
      out += segment.bytes;
      continue;
    }
    QFile file(segment.path);
    // The message gives the file's last path component only, not its directory.
    if (!file.open(QIODevice::ReadOnly))
      throw AppError(QStringLiteral("cannot read the upload file %1").arg(QFileInfo(segment.path).fileName()));
    out += file.readAll();
  }
  return out;
}

// ---- HttpRequest

HttpRequest::HttpRequest(const QString& method, const QUrl& url) : method_(method), url_(url) {}

HttpRequest HttpRequest::multipart(const QString& method, const QUrl& url, MultipartBody body) {
  HttpRequest request(method, url);
  request.kind_ = BodyKind::Multipart;
  request.multipart_ = std::move(body);
  return request;
}

HttpRequest HttpRequest::streamed(const QString& method, const QUrl& url, ChunkSource source, qint64 contentLength) {
  HttpRequest request(method, url);
  request.kind_ = BodyKind::Streamed;
  request.source_ = std::move(source);
  request.streamLength_ = contentLength < 0 ? -1 : contentLength;
  return request;
}

// Drops the form and the stream along with the kind, so multipartBody() raises and chunkSource()
// is empty afterwards. The headers stay as they were.
void HttpRequest::setBody(const QByteArray& bytes) {
  kind_ = BodyKind::Buffered;
  multipart_.reset();
  source_ = nullptr;
  streamLength_ = -1;
  body_ = bytes;
}

void HttpRequest::setEncoding(const QString& encoding) {
  // Built only to test the name; when it is unknown, the previous encoding stays.
  QStringEncoder encoder(encoding.toLatin1().constData());
  if (!encoder.isValid()) throw FormatError(QStringLiteral("unknown text encoding %1").arg(encoding));
  encoding_ = encoding;
}

// Ends in setBody(), so it too turns a multipart or streamed request into a buffered one.
void HttpRequest::setBodyText(const QString& text) {
  QStringEncoder encoder(encoding_.toLatin1().constData());
  setBody(encoder.isValid() ? QByteArray(encoder(text)) : text.toUtf8());
}

MultipartBody& HttpRequest::multipartBody() {
  if (!multipart_) throw StateError(QStringLiteral("not a multipart request"));
  return *multipart_;
}

const MultipartBody& HttpRequest::multipartBody() const {
  if (!multipart_) throw StateError(QStringLiteral("not a multipart request"));
  return *multipart_;
}

// For a multipart request each call looks at the path files again, so the answer can change
// between calls.
qint64 HttpRequest::contentLength() const {
  switch (kind_) {
    case BodyKind::Buffered: return body_.size();
    case BodyKind::Multipart: return multipart_->contentLength();
    case BodyKind::Streamed: return streamLength_;
  }
  return -1;
}

HttpHeaders HttpRequest::finalizedHeaders() const {
  HttpHeaders out = headers_;
  // Replaces a content type set by the caller, because the header must name the boundary the body
  // is written with. Only the copy changes, not headers().
  if (kind_ == BodyKind::Multipart) out.set(QStringLiteral("content-type"), multipart_->contentType());
  return out;
}

// Compares header names only, whatever their values; the URL and the body are not looked at.
bool HttpRequest::carriesCredentials() const {
  static const QStringList kCredentials = {QStringLiteral("authorization"), QStringLiteral("cookie"),
                                           QStringLiteral("x-device-id"), QStringLiteral("x-install-id")};
  for (const auto& entry : headers_)
    if (kCredentials.contains(entry.first, Qt::CaseInsensitive)) return true;
  return false;
}

// ---- HttpException

namespace {
// QUrl gives port -1 when the URL names none, so the result is "host" or, with a port,
// "host:8080". An empty host gives an empty string, and the message then leaves out the target.
QString describeTarget(const QUrl& url) {
  if (url.host().isEmpty()) return QString();
  return url.port() == -1 ? url.host() : QStringLiteral("%1:%2").arg(url.host()).arg(url.port());
}

QString httpFailureMessage(const QUrl& url, const QString& cause) {
  const QString target = describeTarget(url);
  return target.isEmpty() ? QStringLiteral("HTTP request failed: %1").arg(cause)
                          : QStringLiteral("HTTP request to %1 failed: %2").arg(target, cause);
}
}  // namespace

// Only the message is cut down to host and port: url() keeps the whole URL, path and query
// included, and `cause` enters the message word for word.
HttpException::HttpException(Kind kind, const QUrl& url, const QString& cause)
    : AppError(httpFailureMessage(url, cause)), kind_(kind), url_(url), cause_(cause) {}

// ---- StreamedResponse

StreamedResponse::StreamedResponse() : StreamedResponse(0, QString(), {}, 0, QUrl(), nullptr) {}

StreamedResponse::StreamedResponse(int statusCode, const QString& reasonPhrase, HttpHeaders headers,
                                   qint64 contentLength, const QUrl& url, std::shared_ptr<ResponseBodySource> body)
    : statusCode_(statusCode),
      reasonPhrase_(reasonPhrase),
      headers_(std::move(headers)),
      contentLength_(contentLength),
      url_(url),
      body_(std::move(body)) {
  // A null source becomes an empty body, so reading and cancelling need no null check.
  if (!body_) body_ = std::make_shared<BufferedBodySource>(QByteArray());
}

// The declared length is the size of `body`, whatever a content-length header among `headers`
// says.
StreamedResponse StreamedResponse::fromBytes(int statusCode, const QString& reasonPhrase, HttpHeaders headers,
                                             const QByteArray& body, const QUrl& url) {
  return StreamedResponse(statusCode, reasonPhrase, std::move(headers), body.size(), url,
                          std::make_shared<BufferedBodySource>(body));
}

// Not a coroutine itself: it passes a copy of body_ to a free one, so the returned task does not
// use `this`.
QCoro::Task<std::optional<QByteArray>> StreamedResponse::readChunk() {
  return readFrom(body_);
}

QCoro::Task<QByteArray> StreamedResponse::readAll() {
  return readAllFrom(body_);
}

// The content type is read now, so changing headers() while the body is arriving does not affect
// the decoding.
QCoro::Task<QString> StreamedResponse::text() {
  return textFrom(body_, headers_.value(u"content-type"));
}

void StreamedResponse::cancel() {
  body_->cancel();
}

// ---- HttpResponse

QString HttpResponse::text() const {
  return decodeHttpText(body, headers.value(u"content-type"));
}

// The response is taken by value and lives in the coroutine frame for the whole read. If the body
// fails midway, the exception passes on and no partial answer is returned.
QCoro::Task<HttpResponse> readFully(StreamedResponse response) {
  HttpResponse out;
  out.body = co_await response.readAll();
  out.statusCode = response.statusCode();
  out.reasonPhrase = response.reasonPhrase();
  out.headers = response.headers();
  out.url = response.url();
  out.isRedirect = response.isRedirect();
  co_return out;
}

// For text/html; charset="iso-8859-1" the second parameter is trimmed, the 8 characters of
// charset= are cut off and the quotes removed, which leaves iso-8859-1 for the decoder.
QString decodeHttpText(const QByteArray& body, const QString& contentType) {
  QString charset;
  const QStringList params = contentType.split(u';');
  // Entry 0 is the media type, so the parameters start at 1.
  for (qsizetype i = 1; i < params.size(); ++i) {
    const QString param = params[i].trimmed();
    if (param.startsWith(QLatin1StringView("charset="), Qt::CaseInsensitive)) {
      charset = param.mid(8).trimmed();
      if (charset.size() >= 2 && charset.startsWith(u'"') && charset.endsWith(u'"'))
        charset = charset.mid(1, charset.size() - 2);
      // The first charset parameter decides; if Qt does not know it, the text is read as UTF-8 and
      // later parameters are not tried.
      break;
    }
  }
  if (!charset.isEmpty()) {
    QStringDecoder decoder(charset.toLatin1().constData());
    if (decoder.isValid()) return decoder(body);
  }
  return QString::fromUtf8(body);
}

// ---- HttpClient conveniences

QCoro::Task<HttpResponse> HttpClient::sendBuffered(HttpRequest request) {
  // Only the call of send() touches `this`; after it the work is the
  // answer's, so a client that goes away meanwhile is not used again.
  auto pending = send(std::move(request));
  // A failure to get an answer is raised here, before any of the body is read.
  StreamedResponse response = co_await pending;
  co_return co_await readFully(std::move(response));
}

// A plain function, not a coroutine: the URL and headers are copied into the request before it
// returns, so the caller's temporaries need not outlive the call. The other verbs work the same
// way.
QCoro::Task<HttpResponse> HttpClient::get(const QUrl& url, const HttpHeaders& headers) {
  HttpRequest request(QStringLiteral("GET"), url);
  request.headers() = headers;
  return sendBuffered(std::move(request));
}

QCoro::Task<HttpResponse> HttpClient::head(const QUrl& url, const HttpHeaders& headers) {
  HttpRequest request(QStringLiteral("HEAD"), url);
  request.headers() = headers;
  return sendBuffered(std::move(request));
}

namespace {
HttpRequest bufferedRequest(const char* method, const QUrl& url, const HttpHeaders& headers, const QByteArray& body) {
  HttpRequest request(QString::fromLatin1(method), url);
  request.headers() = headers;
  request.setBody(body);
  return request;
}
}  // namespace

QCoro::Task<HttpResponse> HttpClient::post(const QUrl& url, const HttpHeaders& headers, const QByteArray& body) {
  return sendBuffered(bufferedRequest("POST", url, headers, body));
}

QCoro::Task<HttpResponse> HttpClient::put(const QUrl& url, const HttpHeaders& headers, const QByteArray& body) {
  return sendBuffered(bufferedRequest("PUT", url, headers, body));
}

QCoro::Task<HttpResponse> HttpClient::patch(const QUrl& url, const HttpHeaders& headers, const QByteArray& body) {
  return sendBuffered(bufferedRequest("PATCH", url, headers, body));
}

QCoro::Task<HttpResponse> HttpClient::deleteResource(const QUrl& url, const HttpHeaders& headers,
                                                     const QByteArray& body) {
  return sendBuffered(bufferedRequest("DELETE", url, headers, body));
}

}  // namespace maralen
