/*
 * Checks how one feed entry is read from JSON, written back, turned into an article model and
 * sorted into id lists. Most tests build an item with fromJson and compare its fields, so the
 * reader carries most of the rules: two key spellings, loose value types and a fixed set of
 * content types. The last test skips the reader and sets the fields directly, because it looks at
 * the grouping alone. The cases are independent and share no state.
 */
#include "models/recommendation_feed_item.h"

#include <gtest/gtest.h>

namespace maralen::testing {
namespace {

// The type is trimmed and lower-cased before it is matched, so " SONGS " becomes "songs" and ends
// as "song". Blanks inside the text are not removed: "article s" matches nothing and gives an
// empty type, as "podcast" does. Courses count as media along with video, audio, song and media,
// while articles, books and unmatched types do not.
TEST(RecommendationFeedItemTest, ContentTypesAreTrimmedLowerCasedAndNormalised) {
  const struct {
    const char* given;
    const char* type;
    bool media;
  } cases[] = {
      {"article", "article", false},
      {" Article ", "article", false},
      {"BOOK", "book", false},
      {"course", "course", true},
      {"Video", "video", true},
      {"audio", "audio", true},
      {"song", "song", true},
      {" SONGS ", "song", true},
      {"media", "media", true},
      {"podcast", "", false},
      {"", "", false},
      {"article s", "", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.given);
    const RecommendationFeedItem item = RecommendationFeedItem::fromJson(Json{{"contentType", c.given}});
    EXPECT_EQ(item.contentType, c.type);
    EXPECT_EQ(item.isMedia(), c.media);
  }
  // A missing key ends in the same empty type as an unmatched one, so callers cannot tell the two
  // apart from this field.
  EXPECT_EQ(RecommendationFeedItem::fromJson(Json::object()).contentType, "");
  // The Pascal-case key goes through the same normalisation as the camel-case one, which is why
  // "Book" comes out in lower case.
  EXPECT_EQ(RecommendationFeedItem::fromJson(Json{{"ContentType", "Book"}}).contentType, "book");
}

TEST(RecommendationFeedItemTest, FieldsComeFromCamelElsePascalKeysAsText) {
  // The object mixes spellings on purpose. contentType is present both ways, and the camel one
  // must win; title is null, so the reader has to move on to Title instead of stopping at the key
  // it found first.
  const Json object = {{"contentType", "article"},
                       {"ContentType", "book"},
                       {"ContentId", 42},
                       {"title", nullptr},
                       {"Title", "Атауы"},
                       {"summary", "  бос емес  "},
                       {"ImageUrl", "https://cdn.example.invalid/a.png"},
                       {"author", true},
                       {"CategoryId", 7},
                       {"categoryName", "Ғылым"},
                       {"ArticleType", "news"},
                       {"Categories", Json::array({Json{{"id", 1}, {"name", "skipped"}}})},
                       {"language", "kk"},
                       {"Difficulty", 2.5},
                       {"intent", "learn"},
                       {"Format", "long"}};
  const RecommendationFeedItem item = RecommendationFeedItem::fromJson(object);
  EXPECT_EQ(item.contentType, "article");
  EXPECT_EQ(item.contentId, "42");
  EXPECT_EQ(item.title, "Атауы");
  // Unlike the content type, free text keeps its outer blanks.
  EXPECT_EQ(item.summary, std::optional<QString>("  бос емес  "));
  EXPECT_EQ(item.imageUrl, std::optional<QString>("https://cdn.example.invalid/a.png"));
  // Booleans and numbers are turned into text here: true gives "true", and further down 7 gives
  // "7" and 2.5 gives "2.5".
  EXPECT_EQ(item.author, std::optional<QString>("true"));
  EXPECT_EQ(item.categoryId, std::optional<QString>("7"));
  EXPECT_EQ(item.categoryName, std::optional<QString>("Ғылым"));
  EXPECT_EQ(item.articleType, std::optional<QString>("news"));
  // "categories" is read under that key only.
  EXPECT_TRUE(item.categories.isEmpty());
  EXPECT_EQ(item.language, std::optional<QString>("kk"));
  EXPECT_EQ(item.difficulty, std::optional<QString>("2.5"));
  EXPECT_EQ(item.intent, std::optional<QString>("learn"));
  EXPECT_EQ(item.format, std::optional<QString>("long"));
  EXPECT_EQ(item.readingTimeMin, std::nullopt);
  // The id is kept as sent.
  EXPECT_EQ(RecommendationFeedItem::fromJson(Json{{"contentId", " a1 "}}).contentId, " a1 ");
  // A root that is not an object gives a default item instead of throwing, so one malformed entry
  // need not stop the reading of a list.
  EXPECT_EQ(RecommendationFeedItem::fromJson(Json("not an object")), RecommendationFeedItem());
}

TEST(RecommendationFeedItemTest, ReadingTimeAndCategoriesAreReadLeniently) {
  const struct {
    Json minutes;
    std::optional<qint64> expected;
  } minutes[] = {
      {12, 12},
      {7.9, 7},
      {-2.5, -2},
      {" 15 ", 15},
      {"7.5", std::nullopt},
      {"abc", std::nullopt},
      {true, std::nullopt},
      {Json::array({1}), std::nullopt},
      {nullptr, std::nullopt},
  };
  for (const auto& m : minutes) {
    EXPECT_EQ(RecommendationFeedItem::fromJson(Json{{"readingTimeMin", m.minutes}}).readingTimeMin, m.expected)
        << m.minutes.dump();
    EXPECT_EQ(RecommendationFeedItem::fromJson(Json{{"ReadingTimeMin", m.minutes}}).readingTimeMin, m.expected)
        << m.minutes.dump();
  }
  const RecommendationFeedItem listed = RecommendationFeedItem::fromJson(
      Json{{"categories",
            Json::array({Json{{"id", "5"}, {"name", "Тарих"}, {"slug", "tarikh"}}, 3, "x", Json{{"id", 9}}})}});
  // The list has four elements, but 3 and "x" are not objects and are skipped, leaving two. The id
  // "5" is converted to a number, and the entry with just an id is kept although it has no name.
  ASSERT_EQ(listed.categories.size(), 2);
  EXPECT_EQ(listed.categories.at(0).id, 5);
  EXPECT_EQ(listed.categories.at(0).slug, std::optional<QString>("tarikh"));
  EXPECT_EQ(listed.categories.at(1).id, 9);
  EXPECT_TRUE(RecommendationFeedItem::fromJson(Json{{"categories", "Тарих"}}).categories.isEmpty());
}

TEST(RecommendationFeedItemTest, ToJsonWritesEveryFieldInOrderAndReadsBackTheSame) {
  RecommendationFeedItem item;
  item.contentType = "video";
  // The leading blank shows that neither writing nor reading trims the id; otherwise the
  // comparison at the end would fail.
  item.contentId = " v1";
  item.title = "Бейне";
  item.imageUrl = "assets/x.png";
  item.categories = {ArticleCategorySlimModel{3, "Ғылым", std::nullopt, QStringLiteral("i"), std::nullopt}};
  item.readingTimeMin = 6;
  const Json written = item.toJson();
  QStringList keys;
  // Keys are collected in iteration order, so the check depends on the writer's order. Sorted keys
  // would start with articleType and fail.
  for (auto it = written.begin(); it != written.end(); ++it) keys << QString::fromStdString(it.key());
  EXPECT_EQ(keys, QStringList({"contentType", "contentId", "title", "summary", "imageUrl", "author", "categoryId",
                               "categoryName", "articleType", "categories", "language", "difficulty", "intent",
                               "format", "readingTimeMin"}));
  // Unset fields of the item are written as null, which keeps the key list the same for sparse
  // items. The category below behaves differently: its two unset fields are left out.
  EXPECT_TRUE(written.at("summary").is_null());
  EXPECT_EQ(written.at("categories"), Json::array({Json{{"id", 3}, {"name", "Ғылым"}, {"icon", "i"}}}));
  EXPECT_EQ(RecommendationFeedItem::fromJson(written), item);
}

// Text that is empty after trimming is no signal, so " " and "\t" do not count. A single category
// entry is enough, even when it holds nothing but an id.
TEST(RecommendationFeedItemTest, ArticleSignalsAndTheArticleItStandsFor) {
  const struct {
    const char* name;
    Json object;
    bool hasSignals;
  } cases[] = {
      {"nothing", Json::object(), false},
      {"blank texts", Json{{"categoryId", " "}, {"categoryName", ""}, {"articleType", "\t"}}, false},
      {"a category id", Json{{"categoryId", "4"}}, true},
      {"a category name", Json{{"CategoryName", "Әңгіме"}}, true},
      {"a type", Json{{"articleType", "story"}}, true},
      {"categories", Json{{"categories", Json::array({Json{{"id", 1}}})}}, true},
  };
  for (const auto& c : cases)
    EXPECT_EQ(RecommendationFeedItem::fromJson(c.object).hasArticleFamilySignals(), c.hasSignals) << c.name;

  const RecommendationFeedItem item = RecommendationFeedItem::fromJson(Json{{"contentType", "article"},
                                                                            {"contentId", "a1"},
                                                                            {"title", "Мақала"},
                                                                            {"summary", "Қысқа"},
                                                                            {"author", "Асел"},
                                                                            {"imageUrl", "https://x.invalid/p.jpg"},
                                                                            {"categoryId", "4"},
                                                                            {"categoryName", "Ғылым"},
                                                                            {"articleType", "news"},
                                                                            {"language", "kk"}});
  // Fields not set here must stay at their defaults in the converted article, since the whole
  // models are compared. The single image address fills both the thumbnail and the cover, and the
  // category id stays text.
  ArticleModel expected;
  expected.id = "a1";
  expected.title = "Мақала";
  expected.summary = "Қысқа";
  expected.author = "Асел";
  expected.thumbnailUrl = "https://x.invalid/p.jpg";
  expected.coverImageUrl = "https://x.invalid/p.jpg";
  expected.categoryId = "4";
  expected.categoryName = "Ғылым";
  expected.articleType = "news";
  EXPECT_EQ(item.toArticleModel(), expected);
}

TEST(RecommendationFeedResultTest, IdListsAreCleanedAndBuiltByKind) {
  // Trimming comes before the duplicate check, so " a " and "a" are one id and "b " repeats "b".
  // The first occurrence decides the position.
  EXPECT_EQ(RecommendationFeedResult::cleanIds({" a ", "", "b", "a", "  ", "c", "b "}), QStringList({"a", "b", "c"}));
  QList<RecommendationFeedItem> items;
  // The first entry names std::pair so that the list's element type can be deduced; the braced
  // entries then convert to it.
  for (const auto& [type, id] : {std::pair{"article", "a1"},
                                 {"book", "b1"},
                                 {"course", "c1"},
                                 {"audio", "c1"},
                                 {"song", "s1"},
                                 {"", "x"},
                                 {"book", " b1 "}}) {
    RecommendationFeedItem item;
    item.contentType = type;
    item.contentId = id;
    items << item;
  }
  const RecommendationFeedResult feed = RecommendationFeedResult::fromItems(items);
  // The items themselves stay as given, including the untyped one and the padded repeat of b1.
  // Cleaning affects the id lists alone.
  EXPECT_EQ(feed.items, items);
  EXPECT_EQ(feed.recommendedArticleIds, QStringList({"a1"}));
  EXPECT_EQ(feed.recommendedBookIds, QStringList({"b1"}));
  EXPECT_EQ(feed.recommendedCourseIds, QStringList({"c1"}));
  // c1 is the id of both a course and an audio item, so it is in the course list and here, but
  // once in each. The untyped x reaches none of the four lists.
  EXPECT_EQ(feed.recommendedMediaIds, QStringList({"c1", "s1"}));
}

}  // namespace
}  // namespace maralen::testing
