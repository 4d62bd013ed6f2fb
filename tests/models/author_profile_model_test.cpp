/*
 * Checks how loosely shaped JSON about authors turns into typed records. The value helpers for
 * whole numbers, optional text and material kinds are tested first, and their rules then reappear
 * inside the circles answer, the biography sections and the full profile. Input is parsed from a
 * literal, read by a helper or a fromJson, and compared field by field. Wrong shapes are expected
 * to end in defaults or dropped entries, not in a failed read.
 */
#include "models/author_profile_model.h"

#include "support/qt_printers.h"

#include <gtest/gtest.h>

namespace maralen::testing {
namespace {

// Passes the literal's bytes to parseJson as they stand, so Kazakh text in the raw strings depends
// on this source being compiled as UTF-8.
Json object(const char* text) {
  return parseJson(QByteArray(text));
}

// Keeps order and repeats, so one comparison of the result checks both the sequence and the
// removal of duplicates.
QStringList idsOf(const QList<AuthorArticleItem>& items) {
  QStringList out;
  for (const AuthorArticleItem& item : items) out << item.id;
  return out;
}

// JSON numbers are cut toward zero and held to the int range: 18446744073709551615 becomes
// 2147483647, where a plain cast could wrap to -1. Strings are stricter: after trimming, the whole
// text must be an integer, so "7.9" gives 0 although the number 7.9 gives 7. Rows with a nonzero
// fallback, such as false with 9, show that the fallback is returned and not a plain zero.
TEST(AuthorRecordsTest, WholeNumbersAreReadByTheirOwnRule) {
  const struct {
    const char* json;
    int fallback;
    // The lowest int is written as -2147483647 - 1 because 2147483648 does not fit an int before
    // the minus is applied.
    int expected;
  } cases[] = {
      {"12", 0, 12},
      {"-3", 0, -3},
      {"7.9", 0, 7},
      {"-7.9", 0, -7},
      {"\"12\"", 0, 12},
      {"\" 12 \"", 0, 12},
      {"\"+5\"", 0, 5},
      {"\"7.9\"", 0, 0},
      {"\"7 кітап\"", 0, 0},
      {"\"\"", 4, 4},
      {"true", 0, 0},
      {"false", 9, 9},
      {"null", 3, 3},
      {"[1]", 2, 2},
      {"{\"a\":1}", 0, 0},
      {"1e300", 0, 2147483647},
      {"-1e300", 0, -2147483647 - 1},
      {"18446744073709551615", 0, 2147483647},
      {"\"99999999999999999999\"", 0, 2147483647},
  };
  for (const auto& c : cases) {
    const Json value = parseJson(QByteArray(c.json));
    EXPECT_EQ(author_values::toInt(&value, c.fallback), c.expected) << c.json;
  }
  // A null pointer is valid input and gives the fallback, just as a pointer to a JSON null does.
  EXPECT_EQ(author_values::toInt(nullptr, 6), 6);
}

// Numbers and booleans become their text, while blank strings and null both become nullopt, so a
// reader has one empty case to test.
TEST(AuthorRecordsTest, OptionalTextsAreTrimmedAndBlankIsNone) {
  const struct {
    const char* json;
    std::optional<QString> expected;
  } cases[] = {
      {"\"  Абай \"", QStringLiteral("Абай")},
      {"\"   \"", std::nullopt},
      {"null", std::nullopt},
      {"12", QStringLiteral("12")},
      {"true", QStringLiteral("true")},
  };
  for (const auto& c : cases) {
    const Json value = parseJson(QByteArray(c.json));
    EXPECT_EQ(author_values::nullableString(&value), c.expected) << c.json;
  }
}

// A telling type settles the kind, so "ESSAY" stays an essay under the title "Видео". With
// "general" and the plain label "Мақала", the title is consulted, but only if it names a memoir or
// an essay. Among title words media beats essay, as in "Видео эссе", and memoir beats essay, as in
// "Естелік пен эссе".
TEST(AuthorRecordsTest, MaterialKindsComeFromTypeThenLabelThenANamingTitle) {
  using K = AuthorMaterialKind;
  const struct {
    const char* type;
    const char* label;
    const char* title;
    K expected;
  } cases[] = {
      {"essay", "Мақала", "Жай атау", K::essay},
      {"ESSAY", "", "Видео", K::essay},
      {"general", "Мақала", "Естелік пен эссе", K::memoir},
      {"general", "Мақала", "Видео эссе", K::media},
      {"general", "Мақала", "Видео жазба", K::article},  // the title names no memoir or essay
      {"general", "Мақала", "Ұстаз туралы ЕСТЕЛІК", K::memoir},
      {"general", "Подкаст", "", K::media},
      {"general", "Воспоминания", "", K::memoir},
      {"biography", "Әдеби материал", "Өмірбаян", K::article},
      {"recollection", "", "", K::memoir},
      {"audio", "Эссе", "", K::media},
      {"", "", "Ессе", K::essay},
  };
  for (const auto& c : cases)
    EXPECT_EQ(
        author_values::materialKind(QString::fromUtf8(c.type), QString::fromUtf8(c.label), QString::fromUtf8(c.title)),
        c.expected)
        << c.type << " / " << c.label << " / " << c.title;
  // The JSON gives no label, so fromJson has to supply one. The kind derived from the record's own
  // fields then agrees with the biography row above.
  AuthorWebMaterial material = AuthorWebMaterial::fromJson(object(R"({"materialType": "biography"})"));
  EXPECT_EQ(material.materialTypeLabel, QStringLiteral("Әдеби материал"));
  EXPECT_EQ(material.materialKind(), K::article);
}

TEST(AuthorRecordsTest, ACirclesAnswerKeepsNamedAuthorsAndCountsThem) {
  const AuthorCirclesResponse bare = AuthorCirclesResponse::fromJson(object(R"({"category": "Поэзия"})"));
  EXPECT_TRUE(bare.authors.isEmpty());
  EXPECT_EQ(bare.totalAuthorsInPool, 0);
  EXPECT_EQ(bare.visibleCount, 0);
  EXPECT_EQ(bare.rotationSeed, 1);
  EXPECT_EQ(bare.displayTitle, QStringLiteral("Танымал авторлар"));
  EXPECT_EQ(bare.category, QStringLiteral("Поэзия"));
  // Ties the defaults of reading an empty object to those of empty(), so the two cannot drift
  // apart.
  EXPECT_EQ(AuthorCirclesResponse::fromJson(Json::object()), AuthorCirclesResponse::empty());

  // One of the four entries survives: the second has a blank name, which its initials do not
  // rescue, and the last two are not objects. With no counts given, both fall back to the kept
  // list's length, 1, not to 4.
  const AuthorCirclesResponse two = AuthorCirclesResponse::fromJson(object(R"({
    "Authors": [{"Name": " Сәуле Бекжанқызы ", "bookCount": "3", "articleCount": 7.9, "slug": "s"},
                {"name": "   ", "initials": "ЖЖ"}, 5, "Абай"],
    "RotationSeed": "42", "DisplayTitle": "Ақындар", "subtitle": 12})"));
  // Stops the test here on a wrong size, because first() below needs a list that is not empty.
  ASSERT_EQ(two.authors.size(), 1);
  EXPECT_EQ(two.totalAuthorsInPool, 1);
  EXPECT_EQ(two.visibleCount, 1);
  EXPECT_EQ(two.rotationSeed, 42);
  EXPECT_EQ(two.displayTitle, QStringLiteral("Ақындар"));
  EXPECT_EQ(two.subtitle, QStringLiteral("12"));
  const AuthorCircleItem& item = two.authors.first();
  EXPECT_EQ(item.name, QStringLiteral("Сәуле Бекжанқызы"));
  EXPECT_EQ(item.initials, QStringLiteral("СБ"));
  EXPECT_EQ(item.bookCount, 3);
  EXPECT_EQ(item.articleCount, 7);
  EXPECT_EQ(item.avatarUrl, std::nullopt);

  // Given counts win over the list's length; a number followed by a word
  // is no number, and no count goes below zero.
  const AuthorCirclesResponse counted = AuthorCirclesResponse::fromJson(
      object(R"({"authors": [{"name": "Абай", "bookCount": "7 кітап", "articleCount": -4},
                             {"name": "Шәкәрім", "bookCount": 2}],
                 "totalAuthorsInPool": "40 автор", "visibleCount": 18})"));
  // "40 автор" is not a number, so the total falls back to the two authors kept, while the given
  // 18 stands even though it exceeds the list.
  EXPECT_EQ(counted.totalAuthorsInPool, 2);
  EXPECT_EQ(counted.visibleCount, 18);
  EXPECT_EQ(counted.authors.first().bookCount, 0);
  EXPECT_EQ(counted.authors.first().articleCount, 0);
  // Derived from the canonical "Абай Құнанбайұлы"; the bare one-word name would have given АБ.
  EXPECT_EQ(counted.authors.first().initials, QStringLiteral("АҚ"));
  EXPECT_EQ(counted.authors.last().bookCount, 2);
  // Camel case comes first, and a null stands aside for the Pascal spelling.
  EXPECT_EQ(AuthorCircleItem::fromJson(object(R"({"name": "Бір", "Name": "Екі"})")).name, QStringLiteral("Бір"));
  EXPECT_EQ(AuthorCircleItem::fromJson(object(R"({"name": null, "Name": "Екі"})")).name, QStringLiteral("Екі"));
}

// The heading is looked for under heading, Heading and then title, a null counting as missing, and
// ends in "Өмірбаяны" when none is found. Missing content is empty text, not an absent value.
TEST(AuthorRecordsTest, BiographySectionsTakeTheirHeadingFromThreeKeys) {
  const struct {
    const char* json;
    QString heading;
    QString content;
  } cases[] = {
      {R"({"heading": " Жастық шағы ", "content": " Мәтін "})", QStringLiteral("Жастық шағы"), QStringLiteral("Мәтін")},
      {R"({"Heading": "Шығармашылығы"})", QStringLiteral("Шығармашылығы"), QString()},
      {R"({"title": "Тек атауы", "Content": "Мазмұн"})", QStringLiteral("Тек атауы"), QStringLiteral("Мазмұн")},
      {R"({"content": "Атаусыз"})", QStringLiteral("Өмірбаяны"), QStringLiteral("Атаусыз")},
      {R"({"heading": null, "title": "Атау"})", QStringLiteral("Атау"), QString()},
  };
  for (const auto& c : cases) {
    const AuthorBiographySection section = AuthorBiographySection::fromJson(object(c.json));
    EXPECT_EQ(section.heading, c.heading) << c.json;
    EXPECT_EQ(section.content, c.content) << c.json;
  }
}

// The lists mix good entries with junk, and some ids and types overlap on purpose: a1 stands in
// two lists, and stories appear both among the author's own works and among the articles about the
// author.
TEST(AuthorRecordsTest, AProfileReadsItsListsAndDerivesWorksAndMaterials) {
  const AuthorProfileResponse profile = AuthorProfileResponse::fromJson(object(R"({
    "name": " Гүлнар Сейітова ",
    "aliases": ["Гүлнар", " Сейітова ", "", 7, null],
    "BiographySummary": "  ",
    "birthDeathYears": "1970",
    "authoredBooks": [{"id": "b1", "title": "Ақылды торғай", "categoryName": "x"}, "junk", {"Id": "b2"}],
    "authoredStories": [
      {"id": "s1", "title": "Әңгіме", "articleType": "STORY"},
      {"id": "a1", "title": "Балалық шақ туралы естелік", "viewCount": "12"},
      {"id": "a2", "title": "Эссе", "articleType": "essay", "ArticleTypeLabel": "Эссе"}
    ],
    "articlesAboutAuthor": [
      {"id": "a1", "title": "Қайталанған"},
      {"id": "s2", "articleType": "story"},
      {"id": "a3", "title": "Сұхбат", "summary": " Қысқаша "}
    ],
    "webMaterials": {"not": "a list"},
    "relatedAuthors": [{"name": "Динара Әлімқызы"}, {"name": ""}],
    "isFamousKazakhAuthor": true
  })"));
  EXPECT_EQ(profile.name, QStringLiteral("Гүлнар Сейітова"));
  // Aliases lose empty and null entries and turn 7 into text, but unlike the name they keep their
  // outer blanks.
  EXPECT_EQ(profile.aliases, QStringList({"Гүлнар", " Сейітова ", "7"}));
  EXPECT_EQ(profile.initials, QStringLiteral("ГС"));
  EXPECT_EQ(profile.subtitle, QStringLiteral("Жазушы"));
  EXPECT_EQ(profile.biographySummary, std::nullopt);
  EXPECT_EQ(profile.birthDeathYears, QStringLiteral("1970"));
  ASSERT_EQ(profile.authoredBooks.size(), 2);
  EXPECT_EQ(profile.authoredBooks[1].id, QStringLiteral("b2"));
  EXPECT_EQ(profile.authoredBooks[0].description, std::nullopt);
  EXPECT_TRUE(profile.webMaterials.isEmpty());
  EXPECT_EQ(profile.relatedAuthors.size(), 2);  // related authors keep blank names; only the row drops them

  EXPECT_TRUE(profile.authoredStories[0].isStory());
  EXPECT_EQ(profile.authoredStories[1].articleType, QStringLiteral("general"));
  EXPECT_EQ(profile.authoredStories[1].articleTypeLabel, QStringLiteral("Мақала"));
  EXPECT_EQ(profile.authoredStories[1].viewCount, 12);
  // The missing type and label were filled with the general defaults, which leave the decision to
  // the title, and "естелік" in it makes this a memoir.
  EXPECT_EQ(profile.authoredStories[1].materialKind(), AuthorMaterialKind::memoir);
  EXPECT_EQ(profile.authoredStories[2].materialKind(), AuthorMaterialKind::essay);
  EXPECT_EQ(profile.articlesAboutAuthor[2].summary, QStringLiteral("Қысқаша"));
  // Two books plus the one authored story, s1. The story s2 is not counted, since it belongs to
  // the articles about the author.
  EXPECT_EQ(profile.totalWorksCount(), 2 + 1);
  const QList<AuthorArticleItem> materials = profile.materials();
  // Authored entries come before those about the author, and stories are left out of both, which
  // removes s1 and s2. The second a1 is dropped as a repeat, leaving a1, a2, a3.
  EXPECT_EQ(idsOf(materials), QStringList({"a1", "a2", "a3"}));
  EXPECT_EQ(materials.first().title, QStringLiteral("Балалық шақ туралы естелік"));  // the first of a repeated id
}

// Text fields accept other shapes by turning them into text, so the array given as a name becomes
// its JSON spelling. List fields do not: a lone string under aliases is not wrapped into a list of
// one, and the number under authoredBooks gives an empty list.
TEST(AuthorRecordsTest, EntriesOfAnyShapeFallBackToTheirDefaults) {
  const AuthorProfileResponse profile = AuthorProfileResponse::fromJson(object(R"({
    "name": ["a"], "subtitle": null, "initials": " ", "authoredBooks": 3, "aliases": "Абай",
    "webMaterials": [{"url": 5, "snippet": ""}]})"));
  EXPECT_EQ(profile.name, QStringLiteral("[\"a\"]"));
  EXPECT_EQ(profile.subtitle, QStringLiteral("Жазушы"));
  EXPECT_TRUE(profile.aliases.isEmpty());
  EXPECT_TRUE(profile.authoredBooks.isEmpty());
  ASSERT_EQ(profile.webMaterials.size(), 1);
  EXPECT_EQ(profile.webMaterials[0].url, QStringLiteral("5"));
  EXPECT_EQ(profile.webMaterials[0].snippet, std::nullopt);
  // Web materials default to the type "article", whereas authored entries without a type default
  // to "general".
  EXPECT_EQ(profile.webMaterials[0].materialType, QStringLiteral("article"));
}

}  // namespace
}  // namespace maralen::testing
