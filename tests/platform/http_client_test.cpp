/*
 * Checks the parts of the HTTP layer that need no connection: header lists, requests, multipart
 * bodies, text decoding, responses held in memory and the text of an error. The tests share no
 * state and can run in any order. The multipart test carries one body into a request and on into a
 * copy of that request, then compares the copy with the bytes the body encodes. Where a response
 * is read, runTask drives the coroutine to its result or to its exception.
 */
#include "platform/http_client.h"

#include "support/coro_helpers.h"

#include <QStringEncoder>

#include <gtest/gtest.h>

using namespace maralen;
using maralen::testing::runTask;

TEST(HttpHeaders, LookupIgnoresCaseAndKeepsFirstSpellingAndOrder) {
  HttpHeaders headers;
  headers.add(QStringLiteral("X-Device-ID"), QStringLiteral("a"));
  headers.add(QStringLiteral("Accept"), QStringLiteral("1"));
  headers.add(QStringLiteral("accept"), QStringLiteral("2"));
  EXPECT_EQ(headers.values(u"ACCEPT"), (QStringList{QStringLiteral("1"), QStringLiteral("2")}));

  // set matches in whatever case it is given: the single X-Device-ID gets its new value in place,
  // the two Accept entries shrink to one at the first one's position, and a new name goes to the
  // end.
  headers.set(QStringLiteral("x-device-id"), QStringLiteral("b"));
  headers.set(QStringLiteral("ACCEPT"), QStringLiteral("3"));
  headers.set(QStringLiteral("X-Client-Country"), QStringLiteral("KZ"));
  const QList<HttpHeaders::Entry> expected = {{QStringLiteral("X-Device-ID"), QStringLiteral("b")},
                                              {QStringLiteral("Accept"), QStringLiteral("3")},
                                              {QStringLiteral("X-Client-Country"), QStringLiteral("KZ")}};
  EXPECT_EQ(headers.entries(), expected);
  EXPECT_EQ(headers.value(u"x-client-country"), QStringLiteral("KZ"));
  EXPECT_FALSE(headers.find(u"cookie").has_value());
  // One entry is dropped, since set left a single X-Device-ID.
  EXPECT_EQ(headers.remove(u"X-DEVICE-id"), 1);
  EXPECT_FALSE(headers.contains(u"x-device-id"));
}

TEST(HttpRequest, CredentialHeadersAreRecognisedInAnyCase) {
  const struct {
    const char* name;
    bool credential;
  } cases[] = {{"Authorization", true}, {"cookie", true},  {"X-DEVICE-ID", true},
               {"x-install-id", true},  {"Accept", false}, {"X-Client-Country", false}};
  for (const auto& c : cases) {
    HttpRequest request(QStringLiteral("GET"), QUrl(QStringLiteral("https://localhost/api")));
    request.headers().add(QString::fromLatin1(c.name), QStringLiteral("v"));
    EXPECT_EQ(request.carriesCredentials(), c.credential) << c.name;
  }
}

TEST(HttpRequest, MultipartCopyKeepsBoundaryAndFinalizedContentType) {
  MultipartBody body;
  // Eight Cyrillic letters and a space are 9 characters but 17 bytes in UTF-8, so a length counted
  // in characters would not match the encoded size.
  body.addField(QStringLiteral("title"), QStringLiteral("Абай жолы"));
  // The quotes in the file name must come out as %22, or they would end the quoted parameter
  // early. The line break inside the data has to pass through unchanged.
  body.addFile(QStringLiteral("cover"), QStringLiteral("cover \"1\".png"), QByteArray("PNG\r\ndata"),
               QStringLiteral("image/png"));
  HttpRequest request =
      HttpRequest::multipart(QStringLiteral("POST"), QUrl(QStringLiteral("https://localhost/upload")), body);
  // The caller's value gives way to the multipart one; without the boundary in this header a
  // receiver could not split the parts.
  request.headers().add(QStringLiteral("Content-Type"), QStringLiteral("text/plain"));

  HttpRequest moved = request;
  moved.setUrl(QUrl(QStringLiteral("https://127.0.0.1/upload")));
  EXPECT_EQ(moved.multipartBody().boundary(), body.boundary());
  const QString contentType = QStringLiteral("multipart/form-data; boundary=") + QString::fromLatin1(body.boundary());
  EXPECT_EQ(moved.finalizedHeaders().values(u"content-type"), QStringList{contentType});
  // The caller's spelling of the name stays.
  EXPECT_EQ(moved.finalizedHeaders().entries().first().first, QStringLiteral("Content-Type"));

  const QByteArray encoded = body.encode();
  EXPECT_EQ(moved.contentLength(), encoded.size());
  const QByteArray dash = "--" + body.boundary();
  EXPECT_TRUE(encoded.startsWith(dash + "\r\nContent-Disposition: form-data; name=\"title\"\r\n\r\n" +
                                 QStringLiteral("Абай жолы").toUtf8() + "\r\n"));
  EXPECT_TRUE(
      encoded.contains("name=\"cover\"; filename=\"cover %221%22.png\"\r\nContent-Type: image/png\r\n\r\n"
                       "PNG\r\ndata\r\n"));
  EXPECT_TRUE(encoded.endsWith(dash + "--\r\n"));

  // A space is refused, and so are 71 characters, one more than the 70 that MIME permits. A
  // request built without a multipart body throws when asked for one.
  EXPECT_THROW(body.setBoundary("has space"), FormatError);
  EXPECT_THROW(body.setBoundary(QByteArray(71, 'a')), FormatError);
  EXPECT_THROW(HttpRequest().multipartBody(), StateError);
}

TEST(HttpRequest, MultipartFileThatCannotBeReadHasNoLength) {
  MultipartBody body;
  body.addFileFromPath(QStringLiteral("file"), QStringLiteral("/nonexistent/maralen/upload.bin"));
  EXPECT_EQ(body.files().first().fileName, QStringLiteral("upload.bin"));
  // Asking for the length reports an unreadable file as -1; encoding it throws.
  EXPECT_EQ(body.contentLength(), -1);
  EXPECT_THROW(body.encode(), AppError);
}

TEST(HttpText, DecodesByDeclaredCharsetWithUtf8Default) {
  QStringEncoder utf16(QStringEncoder::Utf16LE);
  const QByteArray utf16Bytes = utf16(QStringLiteral("Қазақ"));
  // The byte E9 followed by a plain letter is not valid UTF-8, so the third case comes out right
  // only if the declared charset is used. The fourth also needs the parameter name matched in any
  // case and the quotes taken off. An empty type and an unknown charset both fall back to UTF-8.
  const struct {
    const char* contentType;
    QByteArray body;
    QString expected;
  } cases[] = {
      {"application/json", QStringLiteral("Қазақ").toUtf8(), QStringLiteral("Қазақ")},
      {"", QStringLiteral("тіл").toUtf8(), QStringLiteral("тіл")},
      {"text/plain; charset=ISO-8859-1", QByteArray("\xE9t\xE9"), QStringLiteral("été")},
      {"text/plain;Charset=\"utf-16le\"", utf16Bytes, QStringLiteral("Қазақ")},
      {"text/plain; charset=no-such-charset", QStringLiteral("Қазақ").toUtf8(), QStringLiteral("Қазақ")},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(decodeHttpText(c.body, QString::fromLatin1(c.contentType)), c.expected) << c.contentType;
    StreamedResponse response = StreamedResponse::fromBytes(
        200, QStringLiteral("OK"), HttpHeaders{{QStringLiteral("Content-Type"), QString::fromLatin1(c.contentType)}},
        c.body, QUrl());
    // The length counts bytes, not letters: the five letters of the first case are 10 bytes.
    EXPECT_EQ(response.contentLength(), c.body.size());
    EXPECT_EQ(runTask(response.text()), c.expected) << c.contentType;
  }
}

TEST(StreamedResponse, BufferedBodyIsReadOnceAndCancelStopsIt) {
  StreamedResponse response =
      StreamedResponse::fromBytes(201, QStringLiteral("Created"), {}, QByteArray("abc"), QUrl());
  EXPECT_EQ(runTask(response.readChunk()), std::optional<QByteArray>("abc"));
  // The whole buffer came as one chunk; an empty optional then marks the end.
  EXPECT_EQ(runTask(response.readChunk()), std::nullopt);

  StreamedResponse other = StreamedResponse::fromBytes(200, QString(), {}, QByteArray("abc"), QUrl());
  other.cancel();
  try {
    runTask(other.readAll());
    ADD_FAILURE() << "a cancelled body was read";
  } catch (const HttpException& e) {
    EXPECT_EQ(e.kind(), HttpException::Kind::Cancelled);
  }
}

TEST(HttpException, MessageNamesHostAndCauseButNotPathOrQuery) {
  const HttpException error(HttpException::Kind::ConnectionRefused,
                            QUrl(QStringLiteral("https://api.example.invalid:8443/api/user?token=secret")),
                            QStringLiteral("connection refused"));
  EXPECT_EQ(error.message(), QStringLiteral("HTTP request to api.example.invalid:8443 failed: connection refused"));
  EXPECT_FALSE(error.message().contains(QStringLiteral("secret")));
}
