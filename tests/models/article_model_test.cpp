/*
 * Pins down how ArticleModel turns loosely typed server JSON into a record and what it derives
 * from it. A table of inputs usually feeds fromJson or one static helper, and the result is
 * compared field by field. The cases follow the data: reading, writing back, cleaning media paths,
 * choosing pictures, building URL candidates, sorting into families, and merging two copies of one
 * article. URL results depend on the installed server settings, which come from the fixture and
 * are replaced midway in one test.
 */
#include "models/article_model.h"

#include "support/server_settings_fixture.h"
#include "support/virtual_clock.h"
#include "utils/app_error.h"

#include <gtest/gtest.h>

namespace maralen::testing {
namespace {

// Parses any JSON value, despite the name; the failure cases pass lists, numbers and null through
// it too.
Json object(const char* text) {
  return parseJson(QByteArray(text));
}

// Returns the keys in the order the value holds them. The order checks make sense because Json
// keeps insertion order; a sorted map would fail them.
QStringList keysOf(const Json& value) {
  QStringList keys;
  for (const auto& item : value.items()) keys << QString::fromStdString(item.key());
  return keys;
}

// Wraps the text in an optional so that it compares directly with optional fields, where an absent
// value and an empty one differ.
std::optional<QString> text(const char* value) {
  return QString::fromUtf8(value);
}

// Has to equal the origin of the settings the fixture starts with, because the URL tests expect it
// before they install any of their own.
const QString kOrigin = QStringLiteral("https://api.maralen.test");

class ArticleModelTest : public ServerSettingsTest {
 protected:
  ScopedVirtualClock clock;
};

// Flags accept numbers and a few words: 2.5 is true, "0" and "FALSE" are false, and an unknown
// word leaves the default, so "yes" does not feature an article and "maybe" keeps it active. Where
// a field has several names, null passes to the next name but a real value settles it: with
// isFeatured null, featured 0 decides and pinned 1 is not consulted.
TEST_F(ArticleModelTest, FieldsReadLenientlyFromEveryKind) {
  // Counts are cut towards zero, so 12.9 gives 12 and -3.7 gives -3. Text is trimmed and read as a
  // number, so " 17 " gives 17. Text that is no number, and a number too large such as 1e300, give
  // 0.
  const struct {
    const char* json;
    std::function<void(const ArticleModel&)> check;
  } cases[] = {
      {R"({"id": 42, "title": null})",
       [](const ArticleModel& a) {
         // A numeric id becomes text, and a null title becomes an empty string, since the title is
         // not optional.
         EXPECT_EQ(a.id, QStringLiteral("42"));
         EXPECT_EQ(a.title, QString());
       }},
      {R"({"description": "x"})", [](const ArticleModel& a) { EXPECT_EQ(a.summary, text("x")); }},
      {R"({"summary": " s ", "description": "x"})", [](const ArticleModel& a) { EXPECT_EQ(a.summary, text(" s ")); }},
      {R"({"isFeatured": "yes"})", [](const ArticleModel& a) { EXPECT_FALSE(a.isFeatured); }},
      {R"({"isActive": "0"})", [](const ArticleModel& a) { EXPECT_FALSE(a.isActive); }},
      {R"({"isActive": "maybe"})", [](const ArticleModel& a) { EXPECT_TRUE(a.isActive); }},
      {R"({"isActive": "FALSE"})", [](const ArticleModel& a) { EXPECT_FALSE(a.isActive); }},
      {R"({"pinned": 1})", [](const ArticleModel& a) { EXPECT_TRUE(a.isFeatured); }},
      {R"({"isFeatured": null, "featured": 0, "pinned": 1})",
       [](const ArticleModel& a) { EXPECT_FALSE(a.isFeatured); }},
      {R"({"special_article": 2.5})", [](const ArticleModel& a) { EXPECT_TRUE(a.isSpecial); }},
      {R"({"viewCount": 12.9})", [](const ArticleModel& a) { EXPECT_EQ(a.viewCount, 12); }},
      {R"({"viewCount": -3.7})", [](const ArticleModel& a) { EXPECT_EQ(a.viewCount, -3); }},
      {R"({"viewCount": "abc"})", [](const ArticleModel& a) { EXPECT_EQ(a.viewCount, 0); }},
      {R"({"viewCount": " 17 "})", [](const ArticleModel& a) { EXPECT_EQ(a.viewCount, 17); }},
      {R"({"viewCount": 1e300})", [](const ArticleModel& a) { EXPECT_EQ(a.viewCount, 0); }},
      {R"({"category": {"id": 7, "name": "Тарих"}})",
       [](const ArticleModel& a) {
         // With no flat keys present, id and name come from the nested category object.
         EXPECT_EQ(a.categoryId, text("7"));
         EXPECT_EQ(a.categoryName, text("Тарих"));
       }},
      {R"({"categoryId": "  ", "category_id": " c1 ", "Category": {"NAME": " Өнер ", "id": 9}})",
       [](const ArticleModel& a) {
         // A blank categoryId counts as missing, so category_id is used and trimmed; the 9 inside
         // the nested object comes too late.
         EXPECT_EQ(a.categoryId, text("c1"));
         // Key names match in any case here: "Category" and "NAME" are both found.
         EXPECT_EQ(a.categoryName, text("Өнер"));
       }},
      {R"({"category": {"title": ["x"], "label": "L"}})",
       [](const ArticleModel& a) { EXPECT_EQ(a.categoryName, text("L")); }},
      {R"({"type": {"code": "story"}, "kind": null})",
       [](const ArticleModel& a) { EXPECT_EQ(a.articleType, text("story")); }},
      {R"({"articleTypeMeta": {"value": "news"}})",
       [](const ArticleModel& a) { EXPECT_EQ(a.articleType, text("news")); }},
      {R"({"contentType": 5})", [](const ArticleModel& a) { EXPECT_EQ(a.articleType, text("5")); }},
      {R"({"tags": ["news", "Stories"]})",
       [](const ArticleModel& a) {
         // A list is stored as its compact JSON text, and normalizedTags() takes that text apart
         // again and puts the tags in upper case.
         EXPECT_EQ(a.tags, text(R"(["news","Stories"])"));
         EXPECT_EQ(a.normalizedTags(), QStringList({"NEWS", "STORIES"}));
       }},
      {R"({"content": {"blocks": []}, "Tags": " a, b "})",
       [](const ArticleModel& a) {
         // Structured content is likewise kept as JSON text, while plain tag text, next line, is
         // just trimmed.
         EXPECT_EQ(a.contentJson, text(R"({"blocks":[]})"));
         EXPECT_EQ(a.tags, text("a, b"));
       }},
      {R"({"publishedAt": 1700000000, "createdAt": true, "updatedAt": " x "})",
       [](const ArticleModel& a) {
         // Dates are not parsed on reading. A number or a boolean turns into its text, and text
         // keeps even its outer spaces.
         EXPECT_EQ(a.publishedAt, text("1700000000"));
         EXPECT_EQ(a.createdAt, text("true"));
         EXPECT_EQ(a.updatedAt, text(" x "));
       }},
      {R"({"categories": [{"id": "5 ", "name": "A", "slug": "a"}, 3, null, {"id": 2.5, "color": 1}]})",
       [](const ArticleModel& a) {
         // Two of the four elements remain: the 3 and the null are dropped because they are not
         // objects, without failing the list.
         ASSERT_EQ(a.categories.size(), 2);
         EXPECT_EQ(a.categories[0].id, 5);
         EXPECT_EQ(a.categories[0].slug, text("a"));
         // Unlike a view count, a fractional id is not cut to 2 but reads as 0. The missing name
         // becomes empty and the numeric colour becomes text.
         EXPECT_EQ(a.categories[1].id, 0);
         EXPECT_EQ(a.categories[1].name, QString());
         EXPECT_EQ(a.categories[1].color, text("1"));
       }},
      {R"({"categories": null})", [](const ArticleModel& a) { EXPECT_TRUE(a.categories.isEmpty()); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.json);
    c.check(ArticleModel::fromJson(object(c.json)));
  }
}

// Field values are forgiven, the shape is not: a present categories value must be a list or null,
// and the article itself must be an object.
TEST_F(ArticleModelTest, OnlyANonListCategoriesOrANonObjectFails) {
  for (const char* json : {R"({"categories": {"id": 1}})", R"({"categories": "x"})", "[]", "3", "null"})
    EXPECT_THROW(ArticleModel::fromJson(object(json)), FormatError) << json;
}

TEST_F(ArticleModelTest, ListDecoderSkipsTheFailingElementAndKeepsTheRest) {
  // Starts at -1, so a decoder that never writes the count is noticed.
  int skipped = -1;
  const QList<ArticleModel> list = ArticleModel::listFromJson(
      object(R"([{"id": "a"}, {"id": "b", "categories": 5}, "c", {"id": "d", "categories": []}])"), &skipped);
  ASSERT_EQ(list.size(), 2);
  EXPECT_EQ(list[0].id, QStringLiteral("a"));
  EXPECT_EQ(list[1].id, QStringLiteral("d"));
  // The two are "b", whose categories value is a number, and the bare string "c".
  EXPECT_EQ(skipped, 2);
  // An outer value that is no list throws instead of being counted as skipped; a list wrapped in
  // an object is not unwrapped.
  EXPECT_THROW(ArticleModel::listFromJson(object(R"({"items": []})")), FormatError);
}

TEST_F(ArticleModelTest, ToJsonWritesTheKeysInOrderAndReadsBackEqual) {
  const ArticleModel bare = ArticleModel::fromJson(object(R"({"id": "1"})"));
  const Json written = bare.toJson();
  // An empty record still writes its 19 plain fields, with null for absent ones. Just "categories"
  // is left out when there are none.
  EXPECT_EQ(keysOf(written),
            QStringList({"id", "title", "summary", "thumbnailUrl", "coverImageUrl", "author", "contentJson", "tags",
                         "contentTags", "categoryId", "categoryName", "articleType", "isFeatured", "isSpecial",
                         "isActive", "viewCount", "publishedAt", "createdAt", "updatedAt"}));
  EXPECT_TRUE(written.at("summary").is_null());
  EXPECT_TRUE(written.at("viewCount").is_number_integer());
  EXPECT_EQ(written.at("isActive"), Json(true));

  // Uses several alternative names (cover, body, content_tags, featured) to show that they are
  // written back under the one main name.
  const ArticleModel full = ArticleModel::fromJson(object(R"({
      "id": "x1", "title": "Абай", "summary": "Қысқаша", "thumbnailUrl": "uploads/t.png",
      "cover": {"src": "/uploads/c.jpg"}, "author": "А", "body": "[{\"type\":\"p\"}]", "tags": "[!STORY]",
      "content_tags": "fact", "categoryId": 3, "categoryName": "Тарих", "articleType": "news",
      "featured": true, "isSpecial": 1, "isActive": false, "viewCount": 9, "publishedAt": "2024-01-01",
      "createdAt": "2023-12-31T10:00:00Z", "updatedAt": "2024-02-02 10:00:00.5",
      "categories": [{"id": 3, "name": "Тарих", "slug": "history", "icon": "i"}]})"));
  const Json fullJson = full.toJson();
  EXPECT_EQ(keysOf(fullJson).last(), QStringLiteral("categories"));
  // The input gave the category no colour, so that key is omitted and not written as null.
  EXPECT_EQ(keysOf(fullJson.at("categories")[0]), QStringList({"id", "name", "slug", "icon"}));
  EXPECT_TRUE(fullJson.at("categories")[0].at("id").is_number_integer());
  EXPECT_EQ(fullJson.at("coverImageUrl"), Json("/uploads/c.jpg"));
  // A stored record has to come back unchanged, so each conversion done while reading must leave
  // its own output alone.
  EXPECT_EQ(ArticleModel::fromJson(fullJson), full);
  EXPECT_EQ(ArticleModel::fromJson(written), bare);
}

// The raw texts are plain strings, not JSON. The first one shows the steps together: the
// surrounding quotes go, backslashes turn into slashes, and the leading wwwroot is dropped, which
// leaves /uploads/a.jpg. Placeholders such as N/A, null and a quoted dash give no path at all.
// Being a path is a separate question from being media: readme.txt is kept but does not count as a
// picture.
TEST_F(ArticleModelTest, MediaPathsNormaliseAndOnlyMediaLikeTextsCount) {
  const struct {
    const char* raw;
    std::optional<QString> normalized;
    bool media;
  } cases[] = {
      {R"("wwwroot\uploads\a.jpg")", text("/uploads/a.jpg"), true},
      {"N/A", std::nullopt, false},
      {"null", std::nullopt, false},
      {"  ", std::nullopt, false},
      {"'-'", std::nullopt, false},
      {"\"", text("\""), false},
      {"~/pics/a.png", text("/pics/a.png"), true},
      {"./x/b.WEBP?v=2", text("x/b.WEBP?v=2"), true},
      {"photo.gif?x?y", text("photo.gif?x?y"), true},
      {"readme.txt", text("readme.txt"), false},
      {"data:image/png;base64,AA", text("data:image/png;base64,AA"), true},
      {"data:text/plain,hi", text("data:text/plain,hi"), false},
      // Cleaned again until nothing changes, so a stored path reads back.
      {R"(""uploads/a.png"")", text("uploads/a.png"), true},
      {"./~/a.png", text("/a.png"), true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.raw);
    const std::optional<QString> normalized = ArticleModel::normalizeMediaPath(text(c.raw));
    EXPECT_EQ(normalized, c.normalized);
    // An absent path counts as not media; the first operand keeps it from being dereferenced.
    EXPECT_EQ(normalized && ArticleModel::looksLikeMediaPath(*normalized), c.media);
    if (normalized) {
      // A second pass must change nothing, because a written article is cleaned again when it is
      // read. For "./~/a.png" one round leaves "~/a.png", and the next gives "/a.png".
      EXPECT_EQ(ArticleModel::normalizeMediaPath(normalized), normalized);
    }
  }
}

// Each of the two fields takes its own keys first, then the other picture, then the first picture
// in the content. Values that do not look like media are passed over: with "not a picture" as
// image, the cover c.jpg fills both. Objects and lists are searched inside, so ["", "u.png"]
// yields u.png. Content that is not valid JSON is searched as text, for an img tag or a quoted
// imageUrl.
TEST_F(ArticleModelTest, PicturesComeFromThumbnailCoverThenContent) {
  const struct {
    const char* json;
    std::optional<QString> thumbnail;
    std::optional<QString> cover;
  } cases[] = {
      {R"({"content": "[{\"type\": \"image\", \"url\": \"uploads/a.png\"}]"})", text("uploads/a.png"),
       text("uploads/a.png")},
      {R"({"thumbnail_url": "t.png", "bannerUrl": "b.png"})", text("t.png"), text("b.png")},
      {R"({"image": "not a picture", "cover": "c.jpg"})", text("c.jpg"), text("c.jpg")},
      {R"({"heroImage": {"media": {"src": "/p/h.jpg"}}})", text("/p/h.jpg"), text("/p/h.jpg")},
      {R"({"media": [{"kind": "x"}, {"fileUrl": "https://cdn.test/f.png"}], "thumbnailUrl": ["", "u.png"]})",
       text("u.png"), text("u.png")},
      {R"({"body": "<p>x</p><img SRC = 'uploads/i.jpg'>"})", text("uploads/i.jpg"), text("uploads/i.jpg")},
      {R"({"body": "broken {\"imageUrl\" : \"/x/y.png\""})", text("/x/y.png"), text("/x/y.png")},
      {R"({"thumbnailUrl": "null", "body": "plain words"})", std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.json);
    const ArticleModel article = ArticleModel::fromJson(object(c.json));
    EXPECT_EQ(article.thumbnailUrl, c.thumbnail);
    EXPECT_EQ(article.coverImageUrl, c.cover);
  }
}

// A path does not say where the service keeps the file, so it expands to several URLs, and the
// comparison includes their order. An upload path gives four, a media file named by a UUID adds a
// stream address built from that UUID, and a path already under api/ gives one. Bundled assets and
// data: or blob: addresses stay as they are, apart from a leading slash on an asset.
TEST_F(ArticleModelTest, UrlCandidatesResolveAgainstTheConfiguredOrigin) {
  const QString uuid = QStringLiteral("0f8fad5b-d9cb-469f-a165-70867728950e");
  const struct {
    QString path;
    QStringList candidates;
  } cases[] = {
      {"uploads/a.jpg",
       {kOrigin + "/uploads/a.jpg", kOrigin + "/api/uploads/a.jpg", kOrigin + "/api/Uploads/a.jpg",
        kOrigin + "/api/Uploads/image/a.jpg"}},
      {"media/" + uuid + ".png",
       {kOrigin + "/media/" + uuid + ".png", kOrigin + "/uploads/media/" + uuid + ".png",
        kOrigin + "/api/MediaFile/" + uuid + "/stream"}},
      {"api/files/x.png", {kOrigin + "/api/files/x.png"}},
      {"assets/x.png", {"assets/x.png"}},
      {"/assets/x.png", {"assets/x.png"}},
      {"data:image/png;base64,AA", {"data:image/png;base64,AA"}},
      {"blob:abc", {"blob:abc"}},
      {"//cdn.test/p.png", {"https://cdn.test/p.png"}},
      {"https://api.maralen.test/uploads/b.png",
       {kOrigin + "/uploads/b.png", kOrigin + "/api/uploads/b.png", kOrigin + "/api/Uploads/b.png",
        kOrigin + "/api/Uploads/image/b.png"}},
      // Moved onto the origin's host, keeping the port the origin does not state.
      {"http://cdn.test:8080/p.png",
       {"http://cdn.test:8080/p.png", "https://cdn.test:8080/p.png", "https://api.maralen.test:8080/p.png"}},
      // Asset paths that would leave the assets folder give nothing.
      {"assets/../secret.png", {}},
      {"assets\\..\\x.png", {}},
      {"assets//etc/passwd", {}},
      {"/assets/", {}},
      {"assets/a/./b.png", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path.toStdString());
    EXPECT_EQ(ArticleModel::resolveUrlCandidates({c.path}), c.candidates);
  }
  // Absent, blank and placeholder texts add nothing, not even the bare origin.
  EXPECT_TRUE(ArticleModel::resolveUrlCandidates({std::nullopt, text(" "), text("none")}).isEmpty());

  ServerSettings settings = sampleSettings();
  // The origin keeps scheme, host and port but drops the path, so /base/ does not appear in the
  // addresses below. The same static functions follow the newly installed settings.
  settings.primaryBaseUrl = QStringLiteral("https://web.maralen.test:8443/base/");
  install(settings);
  EXPECT_EQ(ArticleModel::publicWebOrigin(), QStringLiteral("https://web.maralen.test:8443"));
  // The full address is tried as given, then moved to the configured host. Here the origin does
  // state a port, so 8443 is used.
  EXPECT_EQ(ArticleModel::resolveUrlCandidates({text("https://api.maralen.test/p.png")}),
            QStringList({"https://api.maralen.test/p.png", "https://web.maralen.test:8443/p.png"}));
  // Appends to the given list. With a capital "Uploads" the plain /api form and the /api/Uploads
  // form are the same address, so three variants remain instead of four.
  QStringList out;
  ArticleModel::addUploadVariants(QStringLiteral("/Uploads/z.png"), out);
  EXPECT_EQ(out, QStringList({"https://web.maralen.test:8443/Uploads/z.png",
                              "https://web.maralen.test:8443/api/Uploads/z.png",
                              "https://web.maralen.test:8443/api/Uploads/image/z.png"}));
}

TEST_F(ArticleModelTest, RecordCandidatesKeepOrderWithoutRepeats) {
  const ArticleModel article =
      ArticleModel::fromJson(object(R"({"id": "a1", "thumbnailUrl": "uploads/t.png", "coverUrl": "/uploads/t.png",
                 "content": "[{\"url\": \"assets/offline/p.png\"}]"})"));
  const QStringList thumbs = article.getThumbnailUrlCandidates();
  EXPECT_EQ(thumbs.first(), kOrigin + "/uploads/t.png");
  // Thumbnail and cover differ just in the leading slash and expand to the same four URLs, which
  // are listed once; the picture from the content is the fifth.
  ASSERT_EQ(thumbs.size(), 5);
  EXPECT_EQ(thumbs.last(), QStringLiteral("assets/offline/p.png"));
  EXPECT_EQ(article.getCoverUrlCandidates().first(), kOrigin + "/uploads/t.png");
  EXPECT_EQ(article.getValidThumbnailUrl(), kOrigin + "/uploads/t.png");
  // Without a candidate the result is an empty string.
  EXPECT_EQ(ArticleModel{}.getValidThumbnailUrl(), QString());
  // The content is set directly, without fromJson, so no thumbnail was filled in while reading.
  // The candidate shows that the content is also searched at the time of the call.
  ArticleModel withContent;
  withContent.contentJson = QStringLiteral(R"([{"url": "assets/offline/p.png"}])");
  EXPECT_EQ(withContent.getThumbnailUrlCandidates(), QStringList({"assets/offline/p.png"}));
}

// The id becomes part of a file name, so an id with a slash, a backslash, a colon or nothing but
// dots gives no candidates, which keeps the path inside the pictures folder. A usable id gives one
// path per file extension, in a fixed order.
TEST_F(ArticleModelTest, BundledPicturesOnlyForIdsThatAreSafeNames) {
  const struct {
    QString id;
    QStringList candidates;
  } cases[] = {
      {"a1",
       {"assets/offline/images/articles/a1.jpg", "assets/offline/images/articles/a1.jpeg",
        "assets/offline/images/articles/a1.png", "assets/offline/images/articles/a1.webp"}},
      {"  ", {}},
      {"../../x", {}},
      {"..", {}},
      {"a/b", {}},
      {"a\\b", {}},
      {"/etc/passwd", {}},
      {"C:x", {}},
  };
  for (const auto& c : cases) {
    ArticleModel article;
    article.id = c.id;
    EXPECT_EQ(article.bundledImageCandidates(), c.candidates) << c.id.toStdString();
  }
}

// The sources are asked in turn: category, then type, then tags. A slug of "authors-and-books"
// makes the article general although its tags say news, and a type of general wins over the tag
// "current". Within tags alone, general does not settle it: "general / current" is
// current_affairs. With nothing to go by, the family is general.
TEST_F(ArticleModelTest, FamiliesFollowCategoryTypeAndTags) {
  const struct {
    const char* json;
    const char* family;
  } cases[] = {
      {R"({"tags": "[!STORY]"})", "story"},
      {R"({"tags": "x [ Stories! ] y"})", "story"},
      {R"({"articleType": "news"})", "current_affairs"},
      {R"({"categories": [{"id": 1, "name": "x", "slug": "authors-and-books"}], "tags": "news"})", "general"},
      {R"({"categoryName": "current-affairs", "articleType": "general"})", "current_affairs"},
      {R"({"articleType": "general", "tags": "current"})", "general"},
      {R"({"articleType": "current affairs", "tags": "ideas"})", "current_affairs"},
      {R"({"categoryName": "Авторлар мен кітаптар"})", "general"},
      {R"({"categoryId": "cat", "categoryName": "Хикая"})", "story"},
      {R"({"tags": "general / current"})", "current_affairs"},
      {R"({})", "general"},
  };
  for (const auto& c : cases) {
    const ArticleModel article = ArticleModel::fromJson(object(c.json));
    EXPECT_EQ(article.articleFamily(), QString::fromLatin1(c.family)) << c.json;
    EXPECT_TRUE(article.belongsToArticleFamily(QString::fromLatin1(c.family))) << c.json;
    // The QByteArray makes this a comparison of contents; two char pointers would be compared by
    // address.
    EXPECT_EQ(article.isStoryArticle(), QByteArray(c.family) == "story") << c.json;
  }
  // The key function applies the same words to free text: empty and unknown texts fall back to
  // general, and "news, authors" is general because the authors part outweighs the news.
  const struct {
    const char* text;
    const char* key;
  } keys[] = {{"", "general"},
              {"Stories", "story"},
              {"news", "current_affairs"},
              {"news, authors", "general"},
              {"current-affairs", "current_affairs"},
              {"whatever", "general"}};
  for (const auto& k : keys)
    EXPECT_EQ(ArticleModel::normalizeArticleFamilyKey(QString::fromUtf8(k.text)), QString::fromLatin1(k.key)) << k.text;

  const ArticleModel typed = ArticleModel::fromJson(object(R"({"articleType": "article, news, Essay"})"));
  // The two lists serve different ends: normalizedTypes() drops the broad words ARTICLE and NEWS,
  // while the family tokens keep them, since NEWS decides the family.
  EXPECT_EQ(typed.normalizedTypes(), QStringList({"ESSAY"}));
  EXPECT_EQ(typed.articleTypeFamilyTokens(), QStringList({"ARTICLE", "NEWS", "ESSAY"}));
  // The families are compared after they are worked out, so a type on one side can match a tag on
  // the other.
  EXPECT_TRUE(typed.isSameArticleFamily(ArticleModel::fromJson(object(R"({"tags": "news"})"))));
}

// An article is special through a tag, a content tag or the featured flag. Tags are compared
// whole, so "tops" does not match "top".
TEST_F(ArticleModelTest, SpecialArticlesAndDisplayTexts) {
  EXPECT_TRUE(ArticleModel::fromJson(object(R"({"tags": "editor pick"})")).isSpecialArticle());
  EXPECT_TRUE(ArticleModel::fromJson(object(R"({"contentTags": "[\"Top\"]"})")).isSpecialArticle());
  EXPECT_TRUE(ArticleModel::fromJson(object(R"({"featured": "1"})")).isSpecialArticle());
  EXPECT_FALSE(ArticleModel::fromJson(object(R"({"tags": "tops"})")).isSpecialArticle());

  ArticleModel article;
  // An article without a title still shows a word in its place, whereas a missing summary stays
  // absent so that the caller can leave it out.
  EXPECT_EQ(article.displayTitle(), QStringLiteral("Мақала"));
  EXPECT_EQ(article.displaySummary(), std::nullopt);
  // Outer spaces go and inner runs shrink to one; the stored field itself is not changed by this.
  article.title = QStringLiteral("  Абай   жолы ");
  article.summary = QStringLiteral("   ");
  EXPECT_EQ(article.displayTitle(), QStringLiteral("Абай жолы"));
  EXPECT_EQ(article.displaySummary(), std::nullopt);
  article.summary = QStringLiteral(" Қысқа  мәтін ");
  EXPECT_EQ(article.displaySummary(), text("Қысқа мәтін"));
  EXPECT_FALSE(article.hasContent());
  // Content made up of white space counts as none.
  article.contentJson = QStringLiteral(" \n");
  EXPECT_FALSE(article.hasContent());
}

// The two copies share an id once trimmed. The one with content is the base, and fields it lacks
// are taken from the slim one.
TEST_F(ArticleModelTest, MergeKeepsTheRicherCopyAndFillsItsGaps) {
  const ArticleModel slim = ArticleModel::fromJson(object(
      R"({"id": "7", "title": "Аты", "summary": "Қысқа", "thumbnailUrl": "uploads/t.png", "viewCount": 40,
          "isFeatured": true, "updatedAt": "2024-05-01T00:00:00Z"})"));
  const ArticleModel full = ArticleModel::fromJson(object(
      R"({"id": " 7 ", "title": "  ", "content": "[{\"type\": \"p\"}]", "viewCount": 3, "isActive": false,
          "categories": [{"id": 1, "name": "A"}], "author": " Автор "})"));
  // Both orders must give the same result, since the caller cannot know which copy arrives first.
  for (const auto& [a, b] : {std::pair{slim, full}, std::pair{full, slim}}) {
    const ArticleModel merged = ArticleModel::mergeDuplicates(a, b);
    // The spaces matter for neither the match nor the result: the base copy's id is kept as it
    // was.
    EXPECT_EQ(merged.id, QStringLiteral(" 7 "));
    EXPECT_EQ(merged.title, QStringLiteral("Аты"));
    EXPECT_EQ(merged.summary, text("Қысқа"));
    EXPECT_EQ(merged.author, text("Автор"));
    EXPECT_EQ(merged.contentJson, full.contentJson);
    EXPECT_EQ(merged.thumbnailUrl, text("uploads/t.png"));
    // The higher count wins, 40 over 3, even though it comes from the slimmer copy.
    EXPECT_EQ(merged.viewCount, 40);
    EXPECT_TRUE(merged.isFeatured);
    // The slim copy says nothing about this flag and so reads as active; that default must not
    // revive an article the other copy marks inactive.
    EXPECT_FALSE(merged.isActive);
    EXPECT_EQ(merged.categories.size(), 1);
    EXPECT_EQ(merged.updatedAt, text("2024-05-01T00:00:00Z"));
  }

  // With different ids nothing is combined: the richer article comes back whole, whichever side it
  // is on.
  ArticleModel other = full;
  other.id = QStringLiteral("8");
  EXPECT_EQ(ArticleModel::mergeDuplicates(slim, other), other);
  EXPECT_EQ(ArticleModel::mergeDuplicates(other, slim), other);
  // A blank id cannot identify an article, so that copy loses in spite of its richer content.
  ArticleModel blank = full;
  blank.id = QStringLiteral("  ");
  EXPECT_EQ(ArticleModel::mergeDuplicates(blank, slim), slim);
  EXPECT_EQ(ArticleModel::mergeDuplicates(slim, blank), slim);

  // Equal in everything but the change date: the later copy wins; equal
  // dates keep the first; unreadable dates count as the epoch.
  const struct {
    const char* first;
    const char* second;
    // In the second row the offset matters: midnight at +05:00 is 19:00 UTC on 1 January, still
    // later than the start of that day, so the first copy stays.
    bool secondWins;
  } stamps[] = {
      {"2024-01-01T00:00:00Z", "2024-01-02 00:00:00", true},
      {"2024-01-02T00:00:00.123456789+05:00", "2024-01-01", false},
      {"garbage", "1970-01-01T00:00:00Z", false},
      {"garbage", "1970-01-01T00:00:01Z", true},
  };
  for (const auto& s : stamps) {
    ArticleModel a;
    a.id = QStringLiteral("x");
    a.title = QStringLiteral("one");
    a.updatedAt = QString::fromLatin1(s.first);
    ArticleModel b = a;
    b.title = QStringLiteral("two");
    b.updatedAt = QString::fromLatin1(s.second);
    // With different ids one copy is returned whole, so the title tells which one won.
    b.id = QStringLiteral("y");
    EXPECT_EQ(ArticleModel::mergeDuplicates(a, b).title, s.secondWins ? QStringLiteral("two") : QStringLiteral("one"))
        << s.first << " / " << s.second;
  }
}

// Feeds the picture search with content that could exhaust the stack, run past the end of the text
// or match too eagerly. Each case must return normally, and just the last two hold a picture.
TEST_F(ArticleModelTest, HostileContentGivesNoPictureAndNoCrash) {
  QString nested;
  for (int i = 0; i < 5000; ++i) nested += u'[';
  // One outer object and 20 nested ones, closed by 21 braces, make valid JSON. The path at the
  // bottom would count as a picture, so depth is the sole reason for finding none.
  QString deep = QStringLiteral(R"({"a":)");
  for (int i = 0; i < 20; ++i) deep += QStringLiteral(R"({"b":)");
  deep += QStringLiteral(R"("uploads/deep.png")");
  for (int i = 0; i < 21; ++i) deep += u'}';
  QString huge = QStringLiteral(R"([{"type":"p","text":")") + QString(300'000, u'x') + QStringLiteral(R"("}])");
  const struct {
    QString content;
    std::optional<QString> image;
  } cases[] = {
      {nested, std::nullopt},
      {deep, std::nullopt},  // deeper than the search goes
      {huge, std::nullopt},
      {QStringLiteral("\""), std::nullopt},
      {QStringLiteral("src='"), std::nullopt},
      {QStringLiteral(R"("uploads/s.png")"), text("uploads/s.png")},
      {QStringLiteral(R"({"SRC": "../up/a.svg", "url": "plain"})"), text("../up/a.svg")},
  };
  // A bare JSON string is accepted as a picture, and the key SRC is found in upper case with its
  // "../" kept, while the value "plain" does not look like media.
  for (const auto& c : cases) EXPECT_EQ(ArticleModel::extractFirstImageFromContent(c.content), c.image);
}

}  // namespace
}  // namespace maralen::testing
