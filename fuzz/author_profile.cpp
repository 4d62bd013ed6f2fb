// The profile answer for any body: the reader never raises; only a JSON
// object with a name gives a profile; no count is negative; the works count
// is the books and the stories; materials hold no story and no id twice.
#include "fuzz_support.h"
#include "services/author_service.h"

#include <QSet>

#include <string>

using namespace maralen;
using maralen::fuzz::show;

namespace {
// An empty handler installed in place of Qt's own, so warnings Qt would print while odd bodies are
// read are dropped.
void quiet(QtMsgType, const QMessageLogContext&, const QString&) {}
}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  qInstallMessageHandler(quiet);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const AppContext context;
  const QByteArray body = fuzz::bytesOf(data, size);
  // Invalid UTF-8 becomes replacement characters here, and the text stops at 300 UTF-16 units, so
  // a failure report may show less than the body that caused it.
  const std::string shown = "\nbody " + show(QString::fromUtf8(body).left(300));
  std::optional<AuthorProfileResponse> profile;
  try {
    profile = AuthorService::readProfileAnswer(body);
  } catch (const std::exception& error) {
    fuzz::fail(__FILE__, __LINE__, "the reader never raises", error.what() + shown);
  }
  const std::optional<Json> decoded = AuthorService::decodeBody(body);
  // Checked in one direction: without an object there must be no profile, but an object may still
  // give none, for instance when it has no name.
  if (!decoded || !decoded->is_object()) FUZZ_CHECK(!profile, "a profile without an object" + shown);
  if (!profile) return 0;
  FUZZ_CHECK(!profile->name.isEmpty() && profile->name == profile->name.trimmed(), "a profile without a name" + shown);
  FUZZ_CHECK(!profile->initials.isEmpty(), "a profile without initials" + shown);
  FUZZ_CHECK(!profile->biographySummary || !profile->biographySummary->trimmed().isEmpty(), "a blank summary" + shown);
  // The count may leave stories out but never books: with 3 books and 2 stories, anything from 3
  // to 5 passes.
  const int works = profile->totalWorksCount();
  FUZZ_CHECK(works >= profile->authoredBooks.size() &&
                 works <= profile->authoredBooks.size() + profile->authoredStories.size(),
             "works counted " + std::to_string(works) + shown);
  for (const QList<AuthorArticleItem>* list : {&profile->authoredStories, &profile->articlesAboutAuthor})
    for (const AuthorArticleItem& item : *list) FUZZ_CHECK(item.viewCount >= 0, "a negative view count" + shown);
  for (const AuthorCircleItem& item : profile->relatedAuthors)
    FUZZ_CHECK(item.bookCount >= 0 && item.articleCount >= 0 && !item.initials.isEmpty(), "a related author" + shown);
  // Ids are compared within the materials alone; an id that also stands in the authored stories
  // does not fail here.
  QSet<QString> ids;
  for (const AuthorArticleItem& item : profile->materials()) {
    FUZZ_CHECK(!item.isStory(), "a story among the materials" + shown);
    FUZZ_CHECK(!ids.contains(item.id), "a material twice" + shown);
    ids.insert(item.id);
  }
  return 0;
}
