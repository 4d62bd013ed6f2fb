/*
 * Checks the text form in which a bookmark is stored, a compact JSON object with four keys, in
 * both directions. Encoding must give exact text, and decoding yields an empty optional for an
 * unreadable entry, where fromJson throws instead.
 */
#include "models/bookmark_model.h"

#include "utils/app_error.h"

#include <gtest/gtest.h>

namespace maralen {
namespace {

TEST(BookmarkModel, IsStoredAsACompactObjectWithItsKeysInOrder) {
  const struct {
    // Filled by position: page number, scroll position, title, note. An unset note is written as
    // null and differs from an empty one.
    BookmarkModel bookmark;
    const char* stored;
  } cases[] = {
      {{0, 0.0, QStringLiteral("Абай - Бетбелгі"), std::nullopt},
       R"({"pageNumber":0,"scrollPosition":0.0,"title":"Абай - Бетбелгі","note":null})"},
      {{0, 1532.5, QStringLiteral("Тарау"), QStringLiteral("екінші\nжол")},
       R"({"pageNumber":0,"scrollPosition":1532.5,"title":"Тарау","note":"екінші\nжол"})"},
      {{3, 250.0, QStringLiteral(" "), QStringLiteral("")},
       R"({"pageNumber":3,"scrollPosition":250.0,"title":" ","note":""})"},
      {{0, std::nullopt, QString(), std::nullopt}, R"({"pageNumber":0,"scrollPosition":null,"title":"","note":null})"},
  };
  for (const auto& c : cases) {
    const QString stored = QString::fromUtf8(c.stored);
    // The position must be written as 0.0 or 250.0, because a plain integer would not be read back
    // as a position.
    EXPECT_EQ(c.bookmark.encode(), stored);
    // It reads back as the same bookmark, the position as a floating number.
    EXPECT_EQ(BookmarkModel::decode(stored), c.bookmark) << c.stored;
  }
}

TEST(BookmarkModel, ReadsTolerantlyWhereItMayAndRefusesWrongKinds) {
  const struct {
    const char* stored;
    // Null or missing keys give defaults, and a scroll position of the wrong kind is just dropped.
    // A wrong kind in another known key makes the whole entry unreadable.
    std::optional<BookmarkModel> bookmark;
  } cases[] = {
      // An integer offset is no position.
      {R"({"pageNumber":0,"scrollPosition":250,"title":"a","note":null})", BookmarkModel{0, std::nullopt, "a", {}}},
      {R"({"scrollPosition":"250.0","title":"a"})", BookmarkModel{0, std::nullopt, "a", {}}},
      {R"({"scrollPosition":12.25})", BookmarkModel{0, 12.25, "", {}}},
      {R"({"pageNumber":null,"title":null,"note":null})", BookmarkModel{}},
      {R"({"extra":[1,2],"title":"b"})", BookmarkModel{0, std::nullopt, "b", {}}},
      // Wrong kinds make the entry unreadable.
      {R"({"pageNumber":1.5,"title":"a"})", std::nullopt},
      {R"({"pageNumber":"1","title":"a"})", std::nullopt},
      {R"({"pageNumber":18446744073709551615})", std::nullopt},
      {R"({"title":5})", std::nullopt},
      {R"({"note":false})", std::nullopt},
      // Not an object, not JSON, nested beyond reason.
      {R"(["pageNumber",0])", std::nullopt},
      {R"("bookmark")", std::nullopt},
      {R"({"title":"a")", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(BookmarkModel::decode(QString::fromUtf8(c.stored)), c.bookmark) << c.stored;
  // The brackets are balanced, so only depth and kind speak against this text; it must end in an
  // empty result and not exhaust the stack.
  EXPECT_EQ(BookmarkModel::decode(QString(100'000, QLatin1Char('[')) + QString(100'000, QLatin1Char(']'))),
            std::nullopt);
  EXPECT_THROW(BookmarkModel::fromJson(Json::array()), FormatError);
}

}  // namespace
}  // namespace maralen
