// A lesson's play answer, on any JSON. An object never fails; the model
// keeps the whole object, and a play address, when there is one, is a
// cleaned address: cleaning it again changes nothing, and it is never
// blank. Anything but an object gives an empty model.
//
// Input: JSON text.
#include "fuzz_support.h"
#include "models/content_play_model.h"
#include "models/course_model.h"
#include "utils/app_error.h"
#include "utils/bounded_json.h"

#include <exception>

using namespace maralen;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const AppContext context;
  Json body;
  try {
    body = parseJsonBounded(fuzz::bytesOf(data, size));
  } catch (const FormatError&) {
    return 0;
  }
  const std::string shown = "\nbody " + dumpJson(body).left(600).toStdString();
  ContentPlayModel model;
  try {
    model = ContentPlayModel::fromJson(body);
  } catch (const std::exception& error) {
    fuzz::fail(__FILE__, __LINE__, "the play answer never fails", error.what() + shown);
  }
  if (!body.is_object()) {
    FUZZ_CHECK(!model.playUrl && model.raw == Json::object(), "a model was made of something else" + shown);
    return 0;
  }
  FUZZ_CHECK(model.raw == body, "the model did not keep the whole answer" + shown);
  if (model.playUrl) {
    const std::string url = "\nurl " + fuzz::show(*model.playUrl);
    FUZZ_CHECK(!model.playUrl->trimmed().isEmpty(), "a blank play address" + url + shown);
    FUZZ_CHECK(Course::cleanUrl(model.playUrl) == model.playUrl, "the play address is not clean" + url + shown);
  }
  return 0;
}
