// A lesson comment, on any JSON. An object never fails and writes its
// twenty keys in their order; the texts that have defaults are never
// missing. Anything else fails with a format error.
//
// Input: JSON text.
#include "fuzz_support.h"
#include "models/content_comment_model.h"
#include "utils/app_error.h"
#include "utils/bounded_json.h"

#include <exception>
#include <iterator>

using namespace maralen;

// The reader's verdict is tested both ways: a refusal must mean the body was no object, and a
// success must mean it was one. Only then is the written form compared.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const AppContext context;
  Json body;
  try {
    body = parseJsonBounded(fuzz::bytesOf(data, size));
  } catch (const FormatError&) {
    // Text that does not parse says nothing about the comment reader, so it ends the run without a
    // failure.
    return 0;
  }
  // Built before the reading so that every later check can quote the body, cut to 600 bytes.
  const std::string shown = "\nbody " + dumpJson(body).left(600).toStdString();
  static const char* const kKeys[] = {"commentId",        "contentId",     "userId",       "userName",
                                      "userAvatar",       "content",       "rating",       "createdAt",
                                      "updatedAt",        "likeCount",     "isLiked",      "courseId",
                                      "courseTitle",      "contentTitle",  "instructorId", "instructorName",
                                      "moderationStatus", "moderatorNote", "moderatedAt",  "isQuestion"};
  ContentComment comment;
  try {
    comment = ContentComment::fromJson(body);
  } catch (const FormatError&) {
    FUZZ_CHECK(!body.is_object(), "an object was refused" + shown);
    return 0;
  } catch (const std::exception& error) {
    fuzz::fail(__FILE__, __LINE__, "a comment fails only with a format error", error.what() + shown);
  }
  FUZZ_CHECK(body.is_object(), "a comment was read out of something else" + shown);
  const Json written = comment.toJson();
  // This must precede the loop: equal counts keep i inside kKeys.
  FUZZ_CHECK(written.size() == std::size(kKeys), "a comment wrote other keys" + shown);
  size_t i = 0;
  // Relies on Json keeping insertion order; sorted by name, "content" would stand at index 1,
  // where "contentId" is expected.
  for (auto it = written.begin(); it != written.end(); ++it, ++i)
    FUZZ_CHECK(it.key() == kKeys[i], "key " + it.key() + " out of order" + shown);
  // Even {} must give strings here.
  FUZZ_CHECK(written.at("createdAt").is_string() && written.at("moderationStatus").is_string() &&
                 written.at("userName").is_string(),
             "a defaulted field was written as null" + shown);
  return 0;
}
