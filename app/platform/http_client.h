#pragma once

#include "utils/app_error.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QUrl>

#include <QCoroTask>

#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>
#include <utility>

namespace maralen {

// Request or response headers in the order they were added. Names compare
// without regard to case but keep the spelling they were first given, so a
// header goes on the wire exactly as its author wrote it.
class HttpHeaders {
 public:
  using Entry = std::pair<QString, QString>;

  HttpHeaders() = default;
  HttpHeaders(std::initializer_list<Entry> entries);

  bool contains(QStringView name) const;
  // The first value under `name`, or nullopt.
  std::optional<QString> find(QStringView name) const;
  QString value(QStringView name, const QString& fallback = QString()) const;
  QStringList values(QStringView name) const;

  // Replaces every value under `name` by one. An existing header keeps its
  // place and its first spelling; a new one is appended as spelled here.
  void set(const QString& name, const QString& value);
  // Appends another value, even when the name is already present.
  void add(const QString& name, const QString& value);
  // Removes every value under `name`; answers how many went.
  int remove(QStringView name);

  const QList<Entry>& entries() const { return entries_; }
  QList<Entry>::const_iterator begin() const { return entries_.cbegin(); }
  QList<Entry>::const_iterator end() const { return entries_.cend(); }
  qsizetype size() const { return entries_.size(); }
  bool isEmpty() const { return entries_.isEmpty(); }
  bool operator==(const HttpHeaders& other) const = default;

 private:
  QList<Entry> entries_;
};

// A multipart/form-data body: text fields first, then files, each in the
// order added. The boundary is fixed when the body is made, so a request
// re-sent elsewhere carries the same content type and the same bytes.
class MultipartBody {
 public:
  struct Field {
    QString name;
    QString value;
  };
  struct File {
    QString field;
    QString fileName;
    QString contentType;
    QByteArray bytes;  // used when `path` is empty
    QString path;      // read when the request is sent
  };
  // One piece of the encoded body: literal bytes, or a whole file.
  struct Segment {
    QByteArray bytes;
    QString path;
    qint64 size = 0;
  };

  MultipartBody();  // with a fresh random boundary

  const QByteArray& boundary() const { return boundary_; }
  // 1 to 70 characters of [0-9A-Za-z'()+_,-./:=?]; raises FormatError otherwise.
  void setBoundary(const QByteArray& boundary);

  void addField(const QString& name, const QString& value);
  void addFile(const QString& field, const QString& fileName, const QByteArray& bytes,
               const QString& contentType = QStringLiteral("application/octet-stream"));
  // The file is read when the request is sent; `fileName` defaults to the
  // path's last component.
  void addFileFromPath(const QString& field, const QString& path, const QString& fileName = QString(),
                       const QString& contentType = QStringLiteral("application/octet-stream"));

  const QList<Field>& fields() const { return fields_; }
  const QList<File>& files() const { return files_; }

  // "multipart/form-data; boundary=<boundary>", as sent.
  QString contentType() const;
  // The encoded body as a list of pieces; file pieces carry their size at the
  // time of the call (-1 when the file cannot be read).
  QList<Segment> segments() const;
  // Total encoded length; -1 when a file part cannot be read.
  qint64 contentLength() const;
  // The whole encoded body in memory (reads the files); raises AppError when
  // a file cannot be read.
  QByteArray encode() const;

 private:
  QByteArray boundary_;
  QList<Field> fields_;
  QList<File> files_;
};

// Produces a streamed request body one chunk at a time; nullopt ends it. It is
// pulled once: a streamed request can be sent only once.
using ChunkSource = std::function<QCoro::Task<std::optional<QByteArray>>()>;

// One HTTP request: method, URL, headers and a body that is buffered bytes,
// a multipart form or a stream of chunks. A plain value: copy it to send the
// same request elsewhere.
class HttpRequest {
 public:
  enum class BodyKind { Buffered, Multipart, Streamed };

  HttpRequest() = default;
  HttpRequest(const QString& method, const QUrl& url);
  static HttpRequest multipart(const QString& method, const QUrl& url, MultipartBody body = MultipartBody());
  // `contentLength` -1: not known in advance (the body is then collected
  // before it is sent).
  static HttpRequest streamed(const QString& method, const QUrl& url, ChunkSource source, qint64 contentLength = -1);

  const QString& method() const { return method_; }
  void setMethod(const QString& method) { method_ = method; }
  const QUrl& url() const { return url_; }
  void setUrl(const QUrl& url) { url_ = url; }
  HttpHeaders& headers() { return headers_; }
  const HttpHeaders& headers() const { return headers_; }

  BodyKind bodyKind() const { return kind_; }

  // Buffered body. Setting bytes on a multipart or streamed request turns it
  // into a buffered one.
  const QByteArray& body() const { return body_; }
  void setBody(const QByteArray& bytes);
  // The text encoding of a buffered text body ("utf-8" unless changed).
  const QString& encoding() const { return encoding_; }
  // Raises FormatError for an encoding Qt cannot write.
  void setEncoding(const QString& encoding);
  // Encodes `text` with encoding() and makes it the body.
  void setBodyText(const QString& text);

  // Multipart body; raises StateError on another kind of request.
  MultipartBody& multipartBody();
  const MultipartBody& multipartBody() const;

  // Streamed body; empty for other kinds.
  const ChunkSource& chunkSource() const { return source_; }

  // Bytes of body to be sent: the buffered length, the encoded multipart
  // length, or the declared stream length (-1 when unknown).
  qint64 contentLength() const;

  // The headers as they go on the wire: a multipart request gets its
  // "content-type" with the boundary.
  HttpHeaders finalizedHeaders() const;

  // Whether the request carries credentials or identity headers
  // ("Authorization", "Cookie", "X-Device-ID", "X-Install-ID").
  bool carriesCredentials() const;

  bool followRedirects() const { return followRedirects_; }
  void setFollowRedirects(bool follow) { followRedirects_ = follow; }
  int maxRedirects() const { return maxRedirects_; }
  void setMaxRedirects(int limit) { maxRedirects_ = qMax(0, limit); }
  bool persistentConnection() const { return persistentConnection_; }
  void setPersistentConnection(bool persistent) { persistentConnection_ = persistent; }

  // Overall limit for the whole exchange, redirects and the body included,
  // measured on Clock from send(). 0: none.
  qint64 deadlineMs() const { return deadlineMs_; }
  void setDeadlineMs(qint64 ms) { deadlineMs_ = qMax<qint64>(0, ms); }
  // Limit until the final answer's status and headers have arrived; the body
  // may take longer. 0: none.
  qint64 headersDeadlineMs() const { return headersDeadlineMs_; }
  void setHeadersDeadlineMs(qint64 ms) { headersDeadlineMs_ = qMax<qint64>(0, ms); }

 private:
  QString method_ = QStringLiteral("GET");
  QUrl url_;
  HttpHeaders headers_;
  BodyKind kind_ = BodyKind::Buffered;
  QByteArray body_;
  QString encoding_ = QStringLiteral("utf-8");
  std::optional<MultipartBody> multipart_;
  ChunkSource source_;
  qint64 streamLength_ = -1;
  bool followRedirects_ = true;
  int maxRedirects_ = 5;
  bool persistentConnection_ = true;
  qint64 deadlineMs_ = 0;
  qint64 headersDeadlineMs_ = 0;
};

// A request that did not produce an answer. The message names the host and
// the cause, never the path or the query (they may hold private values).
class HttpException : public AppError {
 public:
  enum class Kind {
    ConnectionRefused,
    HostNotFound,
    Tls,
    Timeout,
    Cancelled,
    Closed,
    TooManyRedirects,
    Network,
    Protocol,
    InvalidRequest,
  };

  HttpException(Kind kind, const QUrl& url, const QString& cause);

  Kind kind() const { return kind_; }
  const QUrl& url() const { return url_; }
  const QString& cause() const { return cause_; }
  bool isTimeout() const { return kind_ == Kind::Timeout; }

 private:
  Kind kind_;
  QUrl url_;
  QString cause_;
};

// Where a streamed response's body comes from.
class ResponseBodySource {
 public:
  virtual ~ResponseBodySource() = default;
  // The next piece of the body as it arrives; nullopt at its end. Raises
  // HttpException when the transfer fails.
  virtual QCoro::Task<std::optional<QByteArray>> read() = 0;
  // Abandons the rest of the body; later reads raise HttpException(Cancelled).
  virtual void cancel() = 0;
};

// An answer whose status and headers have arrived; the body is read as it
// comes. Move-only: the body can be read once.
class StreamedResponse {
 public:
  // An empty answer (status 0, no body), for variables filled later.
  StreamedResponse();
  StreamedResponse(int statusCode, const QString& reasonPhrase, HttpHeaders headers, qint64 contentLength,
                   const QUrl& url, std::shared_ptr<ResponseBodySource> body);
  // An answer whose body is already in memory (decorators that read the
  // body re-issue the answer with this).
  static StreamedResponse fromBytes(int statusCode, const QString& reasonPhrase, HttpHeaders headers,
                                    const QByteArray& body, const QUrl& url);

  StreamedResponse(StreamedResponse&&) noexcept = default;
  StreamedResponse& operator=(StreamedResponse&&) noexcept = default;
  StreamedResponse(const StreamedResponse&) = delete;
  StreamedResponse& operator=(const StreamedResponse&) = delete;
  ~StreamedResponse() = default;

  int statusCode() const { return statusCode_; }
  const QString& reasonPhrase() const { return reasonPhrase_; }
  const HttpHeaders& headers() const { return headers_; }
  HttpHeaders& headers() { return headers_; }
  // -1 when the answer does not declare it.
  qint64 contentLength() const { return contentLength_; }
  void setContentLength(qint64 length) { contentLength_ = length; }
  // The URL that gave this answer, after any redirects followed.
  const QUrl& url() const { return url_; }
  // A 3xx answer with a Location that was not followed.
  bool isRedirect() const { return isRedirect_; }
  void setRedirect(bool redirect) { isRedirect_ = redirect; }
  bool persistentConnection() const { return persistentConnection_; }
  void setPersistentConnection(bool persistent) { persistentConnection_ = persistent; }

  // The next piece of the body, nullopt at its end.
  QCoro::Task<std::optional<QByteArray>> readChunk();
  // The rest of the body.
  QCoro::Task<QByteArray> readAll();
  // The rest of the body decoded by the declared charset (UTF-8 otherwise).
  QCoro::Task<QString> text();
  // Abandons the rest of the body.
  void cancel();

 private:
  int statusCode_;
  QString reasonPhrase_;
  HttpHeaders headers_;
  qint64 contentLength_;
  QUrl url_;
  bool isRedirect_ = false;
  bool persistentConnection_ = true;
  std::shared_ptr<ResponseBodySource> body_;
};

// An answer read to its end.
struct HttpResponse {
  int statusCode = 0;
  QString reasonPhrase;
  HttpHeaders headers;
  QByteArray body;
  QUrl url;
  bool isRedirect = false;

  // The body decoded by the declared charset (UTF-8 otherwise).
  QString text() const;
};

// Reads a streamed answer to its end.
QCoro::Task<HttpResponse> readFully(StreamedResponse response);

// Decodes `body` by the charset of `contentType` ("text/html; charset=…");
// UTF-8 when none is declared or the charset is unknown.
QString decodeHttpText(const QByteArray& body, const QString& contentType);

// The one interface every HTTP client of the program implements, the platform
// client and the decorators over it alike.
class HttpClient {
 public:
  virtual ~HttpClient() = default;

  // Sends one request; completes when the answer's status and headers have
  // arrived. Raises HttpException when there is no answer.
  virtual QCoro::Task<StreamedResponse> send(HttpRequest request) = 0;
  // Aborts the requests in flight and refuses later ones.
  virtual void close() = 0;

  // Buffered conveniences over send().
  QCoro::Task<HttpResponse> get(const QUrl& url, const HttpHeaders& headers = {});
  QCoro::Task<HttpResponse> head(const QUrl& url, const HttpHeaders& headers = {});
  QCoro::Task<HttpResponse> post(const QUrl& url, const HttpHeaders& headers = {}, const QByteArray& body = {});
  QCoro::Task<HttpResponse> put(const QUrl& url, const HttpHeaders& headers = {}, const QByteArray& body = {});
  QCoro::Task<HttpResponse> patch(const QUrl& url, const HttpHeaders& headers = {}, const QByteArray& body = {});
  QCoro::Task<HttpResponse> deleteResource(const QUrl& url, const HttpHeaders& headers = {},
                                           const QByteArray& body = {});

 protected:
  QCoro::Task<HttpResponse> sendBuffered(HttpRequest request);
};

}  // namespace maralen
