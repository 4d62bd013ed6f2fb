// Category answers, on any bytes: a body that is not JSON is refused with
// a format error; anything else gives the options, every one with an id
// above 0, a trimmed name that is not empty and a lower-case media type.
// No option is made out of nothing.
//
// Input: the answer body.
#include "fuzz_support.h"
#include "services/media_upload_service.h"
#include "utils/app_error.h"
#include "utils/bounded_json.h"

#include <exception>

using namespace maralen;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const AppContext context;
  const QByteArray bytes = fuzz::bytesOf(data, size);
  const std::string shown = "\nbody " + fuzz::show(QString::fromUtf8(bytes));
  QList<MediaCategoryOption> options;
  try {
    options = MediaUploadService::readCategories(bytes);
  } catch (const FormatError&) {
    bool json = true;
    try {
      parseJsonBounded(bytes);
    } catch (const FormatError&) {
      json = false;
    }
    FUZZ_CHECK(!json, "a JSON body was refused" + shown);
    return 0;
  } catch (const std::exception& error) {
    fuzz::fail(__FILE__, __LINE__, "categories fail only on a body that is not JSON", error.what() + shown);
  }
  qsizetype objects = 0;
  const Json decoded = parseJsonBounded(bytes);
  if (decoded.is_array())
    for (const Json& element : decoded) objects += element.is_object() ? 1 : 0;
  FUZZ_CHECK(options.size() <= objects, "more options than objects" + shown);
  for (const MediaCategoryOption& option : options) {
    FUZZ_CHECK(option.id > 0, "an option with the id " + std::to_string(option.id) + shown);
    FUZZ_CHECK(!option.name.isEmpty() && option.name == option.name.trimmed(),
               "an option named " + fuzz::show(option.name) + shown);
    FUZZ_CHECK(!option.mediaType.isEmpty() && option.mediaType == option.mediaType.trimmed().toLower(),
               "a media type " + fuzz::show(option.mediaType) + shown);
    FUZZ_CHECK(!option.slug || (!option.slug->isEmpty() && *option.slug == option.slug->trimmed()),
               "a slug " + fuzz::show(option.slug.value_or(QString())) + shown);
  }
  return 0;
}
