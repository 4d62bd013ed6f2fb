// The banner and article picture caches on any answer and any stored bytes:
// a download gives bytes exactly when the status is 2xx, the body is not
// empty, not over the bound, and is a picture by a table of signatures
// written apart from the code under test (an HTML page never is one, not
// even typed as an image, unless it begins with a signature), and then the
// bytes are the body unchanged; a stored file is judged corrupt exactly
// when it has 24 bytes or fewer or begins like HTML without a signature,
// and is then deleted, while any other file is kept byte for byte; a file
// name made from the same bytes as an article id is one safe name.
//
// Input: one byte choosing the status, one the content type, then the body.
#include "fuzz_support.h"
#include "services/article_thumbnail_cache_service.h"
#include "services/picture_file_download.h"

#include <QFile>
#include <QTemporaryDir>

#include <algorithm>

#include <string>

using namespace maralen;

namespace {

bool signature(const QByteArray& b) {
  const auto at = [&b](qsizetype i) { return i < b.size() ? int(quint8(b.at(i))) : -1; };
  const auto text = [&b](qsizetype from, const char* s) { return b.mid(from, qsizetype(qstrlen(s))) == s; };
  if (at(0) == 0xFF && at(1) == 0xD8 && at(2) == 0xFF) return true;
  if (at(0) == 0x89 && text(1, "PNG") && at(4) == 0x0D && at(5) == 0x0A && at(6) == 0x1A && at(7) == 0x0A) return true;
  if (text(0, "GIF8") || text(0, "BM") || text(4, "ftypavif")) return true;
  return text(0, "RIFF") && text(8, "WEBP");
}

bool html(const QByteArray& b) {
  const QByteArray head = b.left(220).toLower();
  return head.indexOf("<html") >= 0 || head.indexOf("<!doctype html") >= 0 || head.indexOf("<body") >= 0;
}

const int kStatuses[] = {200, 201, 204, 299, 300, 302, 404, 500};
const char* const kTypes[] = {"",
                              "image/png",
                              " Image/JPEG ",
                              "text/html; charset=utf-8",
                              "image/webp",
                              "application/octet-stream",
                              "application/json",
                              "text/plain"};

// Answers every request with the scripted answer, at once.
class ScriptedClient final : public HttpClient {
 public:
  ScriptedClient(int status, QString type, QByteArray body)
      : status_(status), type_(std::move(type)), body_(std::move(body)) {}
  QCoro::Task<StreamedResponse> send(HttpRequest request) override {
    HttpHeaders headers;
    if (!type_.isEmpty()) headers.set(QStringLiteral("Content-Type"), type_);
    co_return StreamedResponse::fromBytes(status_, QString(), std::move(headers), body_, request.url());
  }
  void close() override {}

 private:
  int status_;
  QString type_;
  QByteArray body_;
};

QCoro::Task<void> fetchInto(std::shared_ptr<HttpClient> client, picture_files::Fetched* out) {
  auto fetching = picture_files::fetch(std::move(client), QUrl(QStringLiteral("https://cdn.example.invalid/p.png")),
                                       HttpHeaders(), 12'000, QStringLiteral("timeout"));
  *out = co_await fetching;
}

bool isPlainIdCharacter(QChar c) {
  const char16_t u = c.unicode();
  return (u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z') || (u >= u'0' && u <= u'9') || u == u'.' || u == u'_' ||
         u == u'-';
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const AppContext context;
  if (size < 2) return 0;
  const int status = kStatuses[data[0] % (sizeof kStatuses / sizeof *kStatuses)];
  const QString type = QString::fromLatin1(kTypes[data[1] % (sizeof kTypes / sizeof *kTypes)]);
  const QByteArray body = fuzz::bytesOf(data + 2, size - 2);

  // The download's decision.
  const QString lowered = type.trimmed().toLower();
  const bool picture = (lowered.startsWith(QStringLiteral("image/")) && (signature(body) || !html(body))) ||
                       (lowered.contains(QStringLiteral("application/octet-stream")) && signature(body)) ||
                       (!html(body) && signature(body));
  const bool expected =
      status >= 200 && status <= 299 && !body.isEmpty() && body.size() <= picture_files::kMaxPictureBytes && picture;
  picture_files::Fetched fetched;
  auto run = fetchInto(std::make_shared<ScriptedClient>(status, type, body), &fetched);
  FUZZ_CHECK(run.isReady(), "the download of an answer in memory did not complete at once");
  FUZZ_CHECK(fetched.bytes.has_value() == expected,
             "answer " + std::to_string(status) + " " + fuzz::show(type) + " with " + std::to_string(body.size()) +
                 " bytes judged " + (expected ? "not a picture: " : "a picture: ") + fuzz::show(fetched.failure));
  FUZZ_CHECK(!fetched.bytes || *fetched.bytes == body, "a picture's bytes were changed");
  FUZZ_CHECK(fetched.bytes.has_value() == fetched.failure.isEmpty(), "a refusal without a reason, or the reverse");

  // The stored file's judgement.
  static QTemporaryDir folder;
  FUZZ_CHECK(folder.isValid(), "no temporary folder");
  const QString path = folder.filePath(QStringLiteral("stored.img"));
  {
    QFile file(path);
    FUZZ_CHECK(file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(body) == body.size(),
               "cannot write the input");
  }
  const QByteArray head = body.left(64);
  const bool corrupt = body.size() <= 24 || (!signature(head) && html(head));
  const picture_files::StoredFile seen = picture_files::inspect(path);
  if (corrupt) {
    FUZZ_CHECK(seen == picture_files::StoredFile::Removed && !QFile::exists(path), "a corrupt file was kept");
  } else {
    FUZZ_CHECK(seen == picture_files::StoredFile::Sound, "a sound file was judged corrupt");
    QFile file(path);
    FUZZ_CHECK(file.open(QIODevice::ReadOnly) && file.readAll() == body, "a sound file was changed");
  }
  FUZZ_CHECK(
      picture_files::inspect(folder.filePath(QStringLiteral("missing.img"))) == picture_files::StoredFile::Missing,
      "a missing file is not missing");

  // The same bytes as an article id name one safe file.
  const QString id = QString::fromUtf8(body).trimmed();
  const QString name = ArticleThumbnailCacheService::fileNameFor(id);
  if (id.isEmpty()) {
    FUZZ_CHECK(name.isEmpty(), "a blank id named a file");
  } else {
    FUZZ_CHECK(name.endsWith(QStringLiteral(".img")), "name " + fuzz::show(name));
    const QString stem = name.chopped(4);
    const bool plain = !id.startsWith(u'.') && id.size() <= ArticleThumbnailCacheService::kMaxPlainIdLength &&
                       std::all_of(id.cbegin(), id.cend(), isPlainIdCharacter);
    FUZZ_CHECK(plain ? stem == id : stem == picture_files::sha1Hex(id),
               "name " + fuzz::show(name) + " for " + fuzz::show(id));
    FUZZ_CHECK(!stem.startsWith(u'.') && !stem.contains(u'/') && !stem.contains(u'\\'), "name " + fuzz::show(name));
    FUZZ_CHECK(picture_files::isWritableEntryOf(folder.filePath(name), folder.path()),
               "name " + fuzz::show(name) + " leaves its folder");
  }
  return 0;
}
