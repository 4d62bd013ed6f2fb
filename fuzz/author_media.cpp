// The author's media among any media list, for three countries: a body that
// is no JSON list raises FormatError and nothing else; a list gives items
// with distinct non-empty ids, none of a course, each playable in the
// country or with a server status.
#include "fuzz_support.h"
#include "services/author_service.h"

#include <QSet>

#include <string>

using namespace maralen;
using maralen::fuzz::show;

namespace {
void quiet(QtMsgType, const QMessageLogContext&, const QString&) {}
}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  setenv("TZ", "UTC", 1);
  qInstallMessageHandler(quiet);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const AppContext context;
  const QByteArray body = fuzz::bytesOf(data, size);
  const std::string shown = "\nbody " + show(QString::fromUtf8(body).left(300));
  AuthorProfileResponse profile;
  profile.name = QStringLiteral("Абай Құнанбайұлы");
  profile.aliases = {QStringLiteral("Абай"), QStringLiteral("Ab"), QStringLiteral("Ибраһим (Абай) Құнанбайұлы")};
  AuthorArticleItem article;
  article.id = QStringLiteral("a1");
  profile.articlesAboutAuthor = {article};
  const std::optional<Json> rows = AuthorService::decodeBody(body);
  for (const std::optional<QString>& country :
       {std::optional<QString>(QStringLiteral("KZ")), std::optional<QString>(QStringLiteral("CN")),
        std::optional<QString>()}) {
    QList<UploadedMediaItem> items;
    try {
      items = AuthorService::matchAuthorMedia(rows.value_or(Json()), profile, country);
    } catch (const FormatError& error) {
      FUZZ_CHECK(!rows || !rows->is_array(), std::string("a list refused: ") + error.what() + shown);
      continue;
    } catch (const std::exception& error) {
      fuzz::fail(__FILE__, __LINE__, "only FormatError", error.what() + shown);
    }
    FUZZ_CHECK(rows && rows->is_array(), "media from something that is no list" + shown);
    QSet<QString> ids;
    for (const UploadedMediaItem& item : items) {
      FUZZ_CHECK(!item.id.trimmed().isEmpty() && !ids.contains(item.id), "an id empty or twice" + shown);
      ids.insert(item.id);
      FUZZ_CHECK(!item.courseId || item.courseId->trimmed().isEmpty(), "a course lesson" + shown);
      FUZZ_CHECK(item.isPlayableForCountry(country) || item.hasAnyServerStatus(), "an unplayable item" + shown);
    }
  }
  return 0;
}
