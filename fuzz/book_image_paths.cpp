// The image paths of a stored book document on any bytes: the reader never
// raises; bytes that are not JSON give nothing; and a JSON document gives
// exactly the "url" (else "path") texts of its image segments, in order,
// whether the segments are the root list or the list under "segments".
//
// Input: a document body.
#include "controllers/bookshelf/bookshelf_screen_state.h"
#include "fuzz_support.h"
#include "utils/app_context.h"
#include "utils/bounded_json.h"

#include <exception>
#include <optional>

using namespace maralen;

namespace {

std::optional<Json> parsed(const QByteArray& body) {
  try {
    return parseJsonBounded(body);
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

// Walks the list the plain way: every element, its type and its address.
QStringList expectedPaths(const Json& root) {
  Json list;
  if (root.is_array())
    list = root;
  else if (root.is_object() && root.contains("segments") && root["segments"].is_array())
    list = root["segments"];
  else
    return {};
  QStringList out;
  for (std::size_t i = 0; i < list.size(); ++i) {
    const Json& element = list[i];
    if (!element.is_object() || !element.contains("type") || element["type"] != Json("image")) continue;
    const Json& address = element.contains("url") ? element["url"] : element.value("path", Json());
    if (address.is_string()) out << QString::fromStdString(address.get<std::string>());
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const AppContext context;
  const QByteArray body = fuzz::bytesOf(data, size);
  QStringList paths;
  try {
    paths = BookshelfScreenState::imagePathsFromDocument(body);
  } catch (const std::exception& error) {
    fuzz::fail(__FILE__, __LINE__, "the reader never raises", error.what());
  }
  const std::optional<Json> value = parsed(body);
  if (!value) {
    FUZZ_CHECK(paths.isEmpty(), "bytes that are no JSON gave " + fuzz::show(paths));
    return 0;
  }
  const QStringList expected = expectedPaths(*value);
  FUZZ_CHECK(paths == expected, "gave " + fuzz::show(paths) + "\nexpected " + fuzz::show(expected));
  return 0;
}
