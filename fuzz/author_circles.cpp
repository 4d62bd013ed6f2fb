// The circles answer and the local row for any body: the reader never
// raises; only a JSON object gives an answer, whose authors all have a name
// and initials and whose counts are never negative. Each line of the body,
// taken as a catalogue author field, gives a valid name or none, and that
// name gives itself back; the local row built from those books has distinct
// valid names, at most 18, and the same row for the same seed.
#include "fuzz_support.h"
#include "models/author_catalog_fallback.h"
#include "services/author_service.h"

#include <QSet>

#include <string>

using namespace maralen;
using maralen::fuzz::show;

namespace {
void quiet(QtMsgType, const QMessageLogContext&, const QString&) {}
}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  qInstallMessageHandler(quiet);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const AppContext context;
  const QByteArray body = fuzz::bytesOf(data, size);
  const std::string shown = "\nbody " + show(QString::fromUtf8(body).left(300));
  std::optional<AuthorCirclesResponse> circles;
  try {
    circles = AuthorService::readCirclesAnswer(body);
  } catch (const std::exception& error) {
    fuzz::fail(__FILE__, __LINE__, "the reader never raises", error.what() + shown);
  }
  const std::optional<Json> decoded = AuthorService::decodeBody(body);
  FUZZ_CHECK(circles.has_value() == (decoded && decoded->is_object()), "an answer without an object" + shown);
  if (circles) {
    FUZZ_CHECK(circles->totalAuthorsInPool >= 0 && circles->visibleCount >= 0, "a negative count" + shown);
    for (const AuthorCircleItem& item : circles->authors) {
      FUZZ_CHECK(!item.name.isEmpty() && item.name == item.name.trimmed(), "an author without a name" + shown);
      FUZZ_CHECK(!item.initials.isEmpty(), "an author without initials" + shown);
      FUZZ_CHECK(item.bookCount >= 0 && item.articleCount >= 0, "a negative count" + shown);
    }
  }

  QList<BookModel> books;
  const QStringList lines = QString::fromUtf8(body).split(u'\n');
  for (qsizetype i = 0; i < lines.size() && i < 200; ++i) {
    const std::optional<QString> name = AuthorCatalogFallback::extractPrimaryAuthor(lines[i]);
    if (name) {
      FUZZ_CHECK(AuthorCatalogFallback::isValidAuthorName(*name), "an invalid name " + show(*name) + shown);
      FUZZ_CHECK(AuthorCatalogFallback::extractPrimaryAuthor(*name) == name,
                 "the name " + show(*name) + " does not give itself back" + shown);
    }
    const QString initials = AuthorCatalogFallback::buildInitials(lines[i]);
    FUZZ_CHECK(initials.size() >= 1 && initials.size() <= 4, "initials " + show(initials) + shown);
    BookModel book;
    book.id = QString::number(i);
    book.author = lines[i];
    BookCategory category;
    category.id = QString::number(i % 3);
    category.name = lines[(i + 1) % lines.size()];
    book.category = category;
    book.categoryId = category.id;
    books << book;
  }
  const std::optional<QString> scope = lines.size() > 1 ? std::optional<QString>(lines.first()) : std::nullopt;
  const qint64 seed = qint64(size) * 7919;
  const AuthorCirclesResponse local = AuthorService::buildLocalAuthorCircles(18, books, seed, scope);
  FUZZ_CHECK(local.authors.size() <= 18 && local.visibleCount == local.authors.size(),
             "a row of the wrong size" + shown);
  FUZZ_CHECK(local.totalAuthorsInPool >= local.visibleCount, "more shown than counted" + shown);
  QSet<QString> seen;
  for (const AuthorCircleItem& item : local.authors) {
    FUZZ_CHECK(AuthorCatalogFallback::isValidAuthorName(item.name), "an invalid name " + show(item.name) + shown);
    FUZZ_CHECK(!seen.contains(item.name), "an author twice" + shown);
    FUZZ_CHECK(item.bookCount >= 1, "an author without books" + shown);
    seen.insert(item.name);
  }
  FUZZ_CHECK(AuthorService::buildLocalAuthorCircles(18, books, seed, scope) == local, "one seed, two rows" + shown);
  return 0;
}
