/*
 * Tests the JSON helpers in two layers. The first parses and writes documents without losing key
 * order, number kinds or Kazakh text. The second reads loosely shaped input: keys in several
 * spellings, scalars of the wrong type and lists inside wrapper objects. Malformed text raises an
 * error or gives an empty optional, depending on the parser called, while the readers answer
 * unsuitable data with no value.
 */
#include "utils/json.h"
#include "utils/app_error.h"

#include <gtest/gtest.h>

using maralen::Json;
namespace json = maralen::json;

TEST(Json, ObjectRoundTripKeepsKeyOrderAndNumberKinds) {
  // The keys are deliberately not in alphabetical order, so a parser that sorts them would fail
  // the byte comparison. Likewise 3.0 must not come back as 3, nor 0.0 as 0.
  const QByteArray text = R"({"zeta":1,"alpha":3,"mid":3.0,"list":[2.5,0.0,-7],"nested":{"b":true,"a":null}})";
  const Json value = maralen::parseJson(text);
  EXPECT_EQ(maralen::dumpJson(value), text);
  EXPECT_TRUE(value["alpha"].is_number_integer());
  EXPECT_TRUE(value["mid"].is_number_float());
  EXPECT_EQ(maralen::dumpJson(Json(3.0)), "3.0");
  EXPECT_EQ(maralen::dumpJson(Json(3)), "3");
}

TEST(Json, NotJsonRaisesFormatErrorAndTryParseAnswersNothing) {
  // Covers empty input, documents that stop too early, a missing value, a cut literal and bytes
  // that are not valid UTF-8.
  for (const char* bad : {"", "{", "{\"a\":}", "nul", "[1,2", "\xff\xfe"}) {
    EXPECT_THROW(maralen::parseJson(QByteArray(bad)), maralen::FormatError) << bad;
    EXPECT_FALSE(maralen::tryParseJson(QByteArray(bad)).has_value()) << bad;
  }
}

TEST(Json, KazakhTextSurvivesQStringConversion) {
  // Mixes Cyrillic and Arabic letters, so both scripts have to pass through UTF-8 and back
  // unchanged.
  const QString text = QStringLiteral("Қазақ тілі ءتىل");
  const Json value = maralen::toJson(text);
  EXPECT_EQ(*json::asString(value), text);
  EXPECT_EQ(maralen::parseJson(maralen::dumpJson(value)), value);
}

TEST(Json, KeyVariants) {
  // The spelling asked for comes first, followed by the camel, Pascal and snake forms that differ
  // from it.
  EXPECT_EQ(json::keyVariants("coverUrl"), (std::vector<std::string>{"coverUrl", "CoverUrl", "cover_url"}));
  EXPECT_EQ(json::keyVariants("cover_url"), (std::vector<std::string>{"cover_url", "coverUrl", "CoverUrl"}));
  // The snake form of this name would be "id" again, and a spelling already listed is not
  // repeated.
  EXPECT_EQ(json::keyVariants("ID"), (std::vector<std::string>{"ID", "id", "Id"}));
  // A run of capitals counts as one word: URL becomes Url or _url, not _u_r_l.
  EXPECT_EQ(json::keyVariants("pdfURL"), (std::vector<std::string>{"pdfURL", "pdfUrl", "PdfUrl", "pdf_url"}));
}

// One document read three ways. An empty optional means that the reader must find nothing, and a
// null alias means that only the name is looked up.
struct ReadCase {
  const char* document;
  const char* name;
  const char* alias;
  std::optional<QString> string;
  std::optional<qint64> integer;
  std::optional<bool> boolean;
};

TEST(Json, TolerantScalarReaders) {
  // The readers judge the same value separately. The number 4.5 is the string "4.5" and true, but
  // no integer, while 4.0 does read as 4. The string "42" is an integer but no boolean, though "1"
  // is both. A null under the first name does not end the search: the alias is tried next.
  const std::vector<ReadCase> cases = {
      {R"({"coverUrl":"a"})", "coverUrl", nullptr, QStringLiteral("a"), std::nullopt, std::nullopt},
      {R"({"CoverUrl":"b"})", "coverUrl", nullptr, QStringLiteral("b"), std::nullopt, std::nullopt},
      {R"({"cover_url":"c"})", "coverUrl", nullptr, QStringLiteral("c"), std::nullopt, std::nullopt},
      {R"({"image":"d"})", "coverUrl", "image", QStringLiteral("d"), std::nullopt, std::nullopt},
      {R"({"coverUrl":null,"image":"e"})", "coverUrl", "image", QStringLiteral("e"), std::nullopt, std::nullopt},
      {R"({"n":"42"})", "n", nullptr, QStringLiteral("42"), 42, std::nullopt},
      {R"({"n":42})", "n", nullptr, QStringLiteral("42"), 42, true},
      {R"({"n":4.0})", "n", nullptr, QStringLiteral("4.0"), 4, true},
      {R"({"n":4.5})", "n", nullptr, QStringLiteral("4.5"), std::nullopt, true},
      {R"({"n":" 7 "})", "n", nullptr, QStringLiteral(" 7 "), 7, std::nullopt},
      {R"({"isFree":"true"})", "isFree", nullptr, QStringLiteral("true"), std::nullopt, true},
      {R"({"is_free":"1"})", "isFree", nullptr, QStringLiteral("1"), 1, true},
      {R"({"IsFree":"yes"})", "isFree", nullptr, QStringLiteral("yes"), std::nullopt, true},
      {R"({"isFree":"no"})", "isFree", nullptr, QStringLiteral("no"), std::nullopt, false},
      {R"({"isFree":false})", "isFree", nullptr, QStringLiteral("false"), std::nullopt, false},
      {R"({"isFree":"maybe"})", "isFree", nullptr, QStringLiteral("maybe"), std::nullopt, std::nullopt},
      {R"({"n":{}})", "n", nullptr, std::nullopt, std::nullopt, std::nullopt},
      {R"([1,2])", "n", nullptr, std::nullopt, std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    const Json doc = maralen::parseJson(QByteArray(c.document));
    // Without an alias the name is passed twice, so one form of call serves each row and the
    // repetition changes nothing.
    const std::string_view name = c.name, alias = c.alias ? c.alias : c.name;
    EXPECT_EQ(json::readString(doc, {name, alias}), c.string) << c.document;
    EXPECT_EQ(json::readInt(doc, {name, alias}), c.integer) << c.document;
    EXPECT_EQ(json::readBool(doc, {name, alias}), c.boolean) << c.document;
  }
}

TEST(Json, WrappedLists) {
  // A size of -1 stands for no list at all, as opposed to 0 for a list that is empty. In
  // {"data":{"items":[1,2]}} two wrappers are opened to reach the 2 entries, while an unknown key
  // such as "rows" is not searched.
  const std::vector<std::pair<const char*, int>> cases = {
      {R"([1,2,3])", 3},
      {R"({"items":[1]})", 1},
      {R"({"data":[1,2]})", 2},
      {R"({"result":[]})", 0},
      {R"({"list":[1,2,3,4]})", 4},
      {R"({"data":{"items":[1,2]}})", 2},
      {R"({"total":3,"data":[1,2,3]})", 3},
      {R"({"data":{"count":1}})", -1},
      {R"({"rows":[1]})", -1},
      {R"("text")", -1},
  };
  for (const auto& [text, size] : cases) {
    const Json doc = maralen::parseJson(QByteArray(text));
    const Json* list = json::unwrapList(doc);
    if (size < 0) {
      EXPECT_EQ(list, nullptr) << text;
    } else {
      // Has to be an assertion that stops the test, because the next line dereferences the
      // pointer.
      ASSERT_NE(list, nullptr) << text;
      EXPECT_EQ(int(list->size()), size) << text;
    }
  }
}
