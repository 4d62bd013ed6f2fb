// Account answers as the user service reads them (favourites, likes, the AI
// quota, the preferences, refused answers), for any status, content type and
// body: nothing raises; the text follows the declared charset, else UTF-8
// for JSON and Latin-1 for anything else; JSON is taken only from a JSON
// answer and is exactly what the text decodes to; a refused answer's message
// is never empty, an HTML page or a blank body gives only the status's own
// text, and plain text is the body itself, cut to 220 characters.
//
// Input: a byte choosing the status, a byte choosing the content type, then
// the body.
#include "fuzz_support.h"
#include "services/user_service.h"
#include "utils/app_error.h"
#include "utils/bounded_json.h"

#include <exception>
#include <iterator>

using namespace maralen;
using maralen::fuzz::show;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const AppContext context;
  fuzz::ByteReader reader(data, size);
  static constexpr int kStatuses[] = {200, 201, 204, 400, 401, 403, 404, 409, 418, 429, 500, 502, 503, 504, 599};
  static const char* const kTypes[] = {
      "application/json", "application/json; charset=utf-8", "application/problem+json; charset=\"ISO-8859-1\"",
      "text/html",        "text/plain; charset=utf-16",      "",
      "APPLICATION/JSON", "text/plain; charset=no-such-set"};
  HttpResponse response;
  response.statusCode = kStatuses[reader.byte() % std::size(kStatuses)];
  const QString type = QString::fromLatin1(kTypes[reader.byte() % std::size(kTypes)]);
  if (!type.isEmpty()) response.headers.set(QStringLiteral("Content-Type"), type);
  const size_t offset = std::min<size_t>(size, 2);
  response.body = fuzz::bytesOf(data + offset, size - offset);
  const std::string context_ = "\nstatus " + std::to_string(response.statusCode) + " type " + type.toStdString() +
                               " body " + show(QString::fromLatin1(response.body.left(300)));

  QString text;
  std::optional<Json> json;
  std::optional<QString> message;
  try {
    text = UserService::answerText(response);
    json = UserService::answerJson(response);
    message = UserService::parseErrorMessage(text, response.statusCode);
  } catch (const std::exception& error) {
    fuzz::fail(__FILE__, __LINE__, "reading an answer never raises", error.what() + context_);
  }

  const bool isJson = type.contains(u"application/json", Qt::CaseInsensitive);
  FUZZ_CHECK(UserService::isJsonAnswer(response) == isJson, "the JSON test is not the content type's" + context_);
  if (!type.contains(u"charset=", Qt::CaseInsensitive)) {
    const QString expected = isJson ? QString::fromUtf8(response.body) : QString::fromLatin1(response.body);
    FUZZ_CHECK(text == expected, "an answer without a charset read otherwise" + context_);
  }
  if (!isJson) {
    FUZZ_CHECK(!json, "JSON taken from an answer that is not JSON" + context_);
  } else {
    std::optional<Json> decoded;
    try {
      decoded = parseJsonBounded(text);
    } catch (const FormatError&) {
    }
    FUZZ_CHECK(json == decoded, "the answer's JSON is not its text's" + context_);
  }

  const QString trimmed = text.trimmed();
  if (message) FUZZ_CHECK(!message->isEmpty(), "an empty message" + context_);
  if (trimmed.isEmpty() || UserService::looksLikeHtml(trimmed)) {
    FUZZ_CHECK(message == UserService::statusToFriendlyMessage(response.statusCode),
               "a page or a blank body gave " + (message ? show(*message) : std::string("none")) + context_);
    return 0;
  }
  std::optional<Json> decoded;
  try {
    decoded = parseJsonBounded(trimmed);
  } catch (const FormatError&) {
  }
  if (!decoded && response.statusCode < 500) {
    FUZZ_CHECK(message && message->size() <= 220 && trimmed.startsWith(*message) &&
                   (message->size() == trimmed.size() || message->size() >= 219),
               "plain text is not the message: " + (message ? show(*message) : std::string("none")) + context_);
  }
  if (!decoded && response.statusCode >= 500)
    FUZZ_CHECK(message == UserService::statusToFriendlyMessage(response.statusCode),
               "a server error's text is not the status's" + context_);
  return 0;
}
