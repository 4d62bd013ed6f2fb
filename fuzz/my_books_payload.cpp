// The tolerant reader of "my books" answers on any bytes: it never raises
// and gives only objects; a body that is JSON gives exactly the objects of
// its list; and a list cut off anywhere, bare or under "data", gives exactly
// the objects that had closed before the cut, in order.
//
// Input: an answer body.
#include "fuzz_support.h"
#include "services/book_service.h"
#include "utils/bounded_json.h"

#include <exception>
#include <optional>
#include <string>

using namespace maralen;

namespace {

std::string showJson(const QList<Json>& objects) {
  std::string out = "[";
  for (const Json& object : objects) out += (out.size() > 1 ? ", " : "") + object.dump();
  return out.substr(0, 2000) + "]";
}

QList<Json> decode(const QByteArray& body) {
  try {
    return BookService::decodeBooksPayloadLenient(body);
  } catch (const std::exception& error) {
    fuzz::fail(__FILE__, __LINE__, "the reader never raises", error.what());
  }
}

std::optional<Json> parsed(const QByteArray& body) {
  try {
    return parseJsonBounded(body.trimmed());
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

// Where the cut falls: spread over the text by the input's own bytes.
qsizetype cutOf(const QByteArray& input, qsizetype length) {
  quint64 h = 1469598103934665603ull;
  for (const char c : input) h = (h ^ quint8(c)) * 1099511628211ull;
  return 1 + qsizetype(h % quint64(length - 1));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const AppContext context;
  const QByteArray body = fuzz::bytesOf(data, size);
  const QList<Json> objects = decode(body);
  for (const Json& object : objects) FUZZ_CHECK(object.is_object(), "a value that is no object: " + object.dump());

  const std::optional<Json> value = parsed(body);
  if (!value) return 0;
  FUZZ_CHECK(objects == BookService::extractBooksFromDecoded(*value),
             "a JSON body gave other objects than its list: " + showJson(objects));
  if (!value->is_array()) return 0;

  // The list written compactly, and where each element ends in it.
  const QByteArray text = dumpJson(*value);
  if (text.size() <= 2) return 0;
  const qsizetype cut = cutOf(body, text.size());
  QList<Json> expected;
  qsizetype at = 1;
  for (const Json& element : *value) {
    const qsizetype end = at + dumpJson(element).size();
    if (end <= cut && element.is_object()) expected.append(element);
    at = end + 1;
  }
  const QByteArray prefix = text.left(cut);
  const QList<Json> salvaged = decode(prefix);
  FUZZ_CHECK(salvaged == expected, "a list cut at " + std::to_string(cut) + " of " + std::to_string(text.size()) +
                                       " gave " + showJson(salvaged) + "\nexpected " + showJson(expected) +
                                       "\ncut text " + fuzz::show(QString::fromUtf8(prefix)));

  // The same list under "data", unless a key named like the first one
  // looked for ("items") comes before it.
  const QByteArray wrapped = QByteArray("{\"data\":") + prefix;
  if (!wrapped.toLower().contains("\"items\"")) {
    const QList<Json> underData = decode(wrapped);
    FUZZ_CHECK(underData == expected, "a list under data cut at " + std::to_string(cut) + " gave " +
                                          showJson(underData) + "\nexpected " + showJson(expected));
  }
  return 0;
}
