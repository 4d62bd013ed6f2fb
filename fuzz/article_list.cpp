// The article list and detail answers on any body: reading raises nothing
// but FormatError, the list only for bytes that are not UTF-8; every
// article given is read back equal through its own JSON; the list written
// as the server would send it decodes to the same articles; and a list
// keeps every element of its array that reads as an article.
#include "fuzz_support.h"
#include "services/article_service.h"
#include "storage/utf8_text.h"
#include "utils/app_context.h"
#include "utils/app_error.h"
#include "utils/bounded_json.h"

#include <exception>
#include <string>

using namespace maralen;
using maralen::fuzz::show;

namespace {

std::string text(const Json& value) {
  return dumpJson(value).left(2000).toStdString();
}

void checkReadsBack(const ArticleModel& article, const std::string& shown) {
  const Json written = article.toJson();
  ArticleModel back;
  try {
    back = ArticleModel::fromJson(written);
  } catch (const std::exception& error) {
    fuzz::fail(__FILE__, __LINE__, "a written article reads back",
               error.what() + ("\nwritten " + text(written)) + shown);
  }
  FUZZ_CHECK(back == article, "an article reads back differently\nwritten " + text(written) + "\nread    " +
                                  text(back.toJson()) + shown);
}

// How many elements of the answer's list read as articles, by the record
// reader alone.
qsizetype readableElements(const QByteArray& body) {
  Json decoded;
  try {
    decoded = parseJsonBounded(QString::fromUtf8(body).trimmed());
  } catch (const FormatError&) {
    return 0;
  }
  qsizetype count = 0;
  for (const Json& element : ArticleService::extractArticleList(decoded)) {
    try {
      ArticleModel::fromJson(element);
      ++count;
    } catch (const FormatError&) {
    }
  }
  return count;
}

void quiet(QtMsgType, const QMessageLogContext&, const QString&) {}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  qInstallMessageHandler(quiet);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const AppContext context;
  const QByteArray body = fuzz::bytesOf(data, size);
  const bool utf8 = strictUtf8(body).has_value();
  const std::string shown = "\nbody " + show(QString::fromUtf8(body).left(300));

  QList<ArticleModel> list;
  try {
    list = ArticleService::decodeArticleList(body);
  } catch (const FormatError&) {
    FUZZ_CHECK(!utf8, "a UTF-8 list answer was refused" + shown);
    return 0;
  } catch (const std::exception& error) {
    fuzz::fail(__FILE__, __LINE__, "only bytes that are not UTF-8 make the list fail", error.what() + shown);
  }
  FUZZ_CHECK(utf8, "bytes that are not UTF-8 gave a list" + shown);
  FUZZ_CHECK(list.size() == readableElements(body), "the list lost or invented articles" + shown);
  Json resent = Json::array();
  for (const ArticleModel& article : list) {
    checkReadsBack(article, shown);
    resent.push_back(article.toJson());
  }
  const QList<ArticleModel> again = ArticleService::decodeArticleList(dumpJson(Json{{"items", resent}}));
  FUZZ_CHECK(again == list, "the list written again decodes differently\nwritten " + text(resent) + shown);

  try {
    if (const std::optional<ArticleModel> detail = ArticleService::decodeArticleDetail(body))
      checkReadsBack(*detail, shown);
  } catch (const FormatError&) {
    // Bytes that are not UTF-8, or an article whose "categories" is no list.
  } catch (const std::exception& error) {
    fuzz::fail(__FILE__, __LINE__, "the detail raises only FormatError", error.what() + shown);
  }
  return 0;
}
