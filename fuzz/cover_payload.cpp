// The cover cache's judgement of a server's answer and of a stored file on
// any bytes: a picture is told by a table of signatures written apart from
// the code under test, an HTML page is never taken for one (not even typed
// as an image) unless it begins with a signature, a stored file is corrupt exactly when it is 24 bytes or fewer
// or begins like HTML without a signature, and the extension a cover is
// saved under is always one of the picture extensions.
//
// Input: one byte choosing the content type, then the body.
#include "fuzz_support.h"
#include "services/book_cover_rules.h"

#include <QTemporaryDir>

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

const char* const kTypes[] = {"",
                              "image/png",
                              " Image/JPEG ",
                              "text/html",
                              "application/octet-stream",
                              "application/octet-stream; charset=binary",
                              "application/json",
                              "image"};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const AppContext context;
  if (size == 0) return 0;
  const QString type = QString::fromLatin1(kTypes[data[0] % (sizeof kTypes / sizeof *kTypes)]);
  const QByteArray body = fuzz::bytesOf(data + 1, size - 1);

  const QString lowered = type.trimmed().toLower();
  const bool expected =
      !body.isEmpty() && ((lowered.startsWith(QStringLiteral("image/")) && (signature(body) || !html(body))) ||
                          (lowered.contains(QStringLiteral("application/octet-stream")) && signature(body)) ||
                          (!html(body) && signature(body)));
  FUZZ_CHECK(book_covers::looksLikeImagePayload(type, body) == expected,
             "payload judged wrongly for type " + fuzz::show(type) + ", " + std::to_string(body.size()) + " bytes");
  FUZZ_CHECK(book_covers::hasKnownImageSignature(body) == signature(body), "signature judged wrongly");

  static QTemporaryDir folder;
  const QString path = folder.filePath(QStringLiteral("cover"));
  QFile file(path);
  if (file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
    file.write(body);
    file.close();
    const QByteArray head = body.left(64);
    const bool corrupted = body.size() <= 24 || (!signature(head) && html(head));
    FUZZ_CHECK(book_covers::isCorruptedCoverFile(path) == corrupted, "stored file judged wrongly");
  }

  const QString source = QString::fromUtf8(body);
  const QString extension = book_covers::resolveCoverExtension(source);
  static const QStringList allowed = {".png", ".jpg", ".jpeg", ".webp", ".gif", ".bmp", ".avif"};
  FUZZ_CHECK(allowed.contains(extension), "extension " + fuzz::show(extension) + " for " + fuzz::show(source));
  return 0;
}
