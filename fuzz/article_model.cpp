// The article record reader on any JSON value: it raises nothing but
// FormatError (for a value that is not an object, or a "categories" that is
// not a list), and a record it gives is written and read back as itself.
// Every picture candidate of the record is an http(s) address, a "data:" or
// "blob:" text, a "file://" URL or an asset path inside the assets folder.
#include "models/article_model.h"
#include "fuzz_support.h"
#include "utils/app_error.h"
#include "utils/asset_path.h"
#include "utils/bounded_json.h"

#include <QSet>
#include <QtGlobal>

#include <cstdlib>
#include <exception>
#include <string>

using namespace maralen;
using maralen::fuzz::show;

namespace {

std::string text(const Json& value) {
  return dumpJson(value).left(2000).toStdString();
}

bool fromJsonFails(const Json& value) {
  try {
    ArticleModel::fromJson(value);
    return false;
  } catch (const FormatError&) {
    return true;
  }
}

void checkCandidates(const QStringList& candidates, const std::string& where) {
  for (const QString& candidate : candidates) {
    const bool allowed = candidate.startsWith(u"https://") || candidate.startsWith(u"http://") ||
                         candidate.startsWith(u"file://") || candidate.startsWith(u"data:") ||
                         candidate.startsWith(u"blob:") || isBuiltInAssetPath(candidate);
    FUZZ_CHECK(allowed, "candidate " + show(candidate) + "\n" + where);
  }
  FUZZ_CHECK(candidates.size() == QSet<QString>(candidates.begin(), candidates.end()).size(),
             "repeated candidates " + show(candidates) + "\n" + where);
}

void checkArticle(const Json& object) {
  ArticleModel article;
  try {
    article = ArticleModel::fromJson(object);
  } catch (const FormatError& error) {
    const auto it = object.find("categories");
    FUZZ_CHECK(
        it != object.end() && !it->is_null() && !it->is_array(),
        "a record failed without a bad \"categories\": " + error.message().toStdString() + "\ninput " + text(object));
    return;
  } catch (const std::exception& error) {
    fuzz::fail(__FILE__, __LINE__, "only FormatError is raised", std::string(error.what()) + "\ninput " + text(object));
  }

  const Json written = article.toJson();
  ArticleModel back;
  try {
    back = ArticleModel::fromJson(written);
  } catch (const std::exception& error) {
    fuzz::fail(__FILE__, __LINE__, "the written record reads back",
               std::string(error.what()) + "\nwritten " + text(written) + "\ninput " + text(object));
  }
  FUZZ_CHECK(back == article, "the record reads back differently\nwritten " + text(written) + "\nread    " +
                                  text(back.toJson()) + "\ninput " + text(object));
  FUZZ_CHECK(back.toJson() == written, "the record writes differently the second time\nwritten " + text(written));

  const std::string where = "input " + text(object);
  checkCandidates(article.getThumbnailUrlCandidates(), where);
  checkCandidates(article.getCoverUrlCandidates(), where);
  checkCandidates(article.bundledImageCandidates(), where);
  const QString family = article.articleFamily();
  FUZZ_CHECK(family == u"general" || family == u"story" || family == u"current_affairs", "family " + show(family));
  // Merging two copies of one article settles: merging the result with
  // itself changes nothing more.
  const ArticleModel merged = ArticleModel::mergeDuplicates(article, back);
  FUZZ_CHECK(ArticleModel::mergeDuplicates(merged, merged) == merged,
             "a merged record merges with itself differently\nmerged " + text(merged.toJson()) + "\n" + where);
}

void quiet(QtMsgType, const QMessageLogContext&, const QString&) {}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  qInstallMessageHandler(quiet);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const AppContext context;  // every input starts from a fresh program state
  Json value;
  try {
    value = parseJsonBounded(fuzz::bytesOf(data, size));
  } catch (const FormatError&) {
    return 0;
  }
  if (!value.is_object()) {
    FUZZ_CHECK(fromJsonFails(value), "a non-object reads as an article\ninput " + text(value));
    if (value.is_array()) {
      int skipped = -1;
      const QList<ArticleModel> list = ArticleModel::listFromJson(value, &skipped);
      FUZZ_CHECK(list.size() + skipped == qsizetype(value.size()),
                 "the list decoder lost elements\ninput " + text(value));
      for (const Json& element : value)
        if (element.is_object()) checkArticle(element);
    }
    return 0;
  }
  checkArticle(value);
  return 0;
}
