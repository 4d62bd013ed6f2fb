// Links to books in article texts: the slugs found, the fuzzy look-up, the
// rebuilt segment list against a real book database and the catalogue
// sources; the markers kept away from the tote converter; the related
// selection.
#include "article_reader_fixture.h"

#include "controllers/articles/article_related.h"
#include "text/kz2tote_service.h"

namespace maralen::testing {
namespace {

// Each row gives a text and the slugs expected from it, in the order they occur. Slugs come out in
// lower case with underscores turned into hyphens, and a full URL is cut down to the part after
// /books/. A path slug ends at the first character that cannot belong to it, so "Abai's--Zholy"
// gives just "abai". Blank and purely Cyrillic values give no slug, while punctuation inside a
// tag's value becomes hyphens.
TEST(ArticleBookSlugs, FoundInLinkTagsAndBookPaths) {
  const struct {
    const char* text;
    QStringList slugs;
  } rows[] = {
      {"[LINK url=altyn-kitap]", {"altyn-kitap"}},
      {"[LINK url=\"https://site.test/books/altyn-kitap\"]Алтын[/LINK]", {"altyn-kitap"}},
      {"[link url='altyn-kitap' target=x]", {"altyn-kitap"}},
      {"Оқыңыз: /app/books/Altyn_Kitap", {"altyn-kitap"}},
      {"https://a.test/books/Abai's--Zholy и books/x", {"abai"}},
      {"[LINK url=\"/books/a-b\"] және /books/c-d", {"a-b", "c-d"}},
      {"[LINK url=\"  \"]", {}},
      {"[LINK url=\"қазақ\"]", {}},
      {"[LINK url=\"javascript:alert(1)\"]", {"javascript-alert-1"}},
      {"books/-x", {}},
      {"", {}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.text);
    EXPECT_EQ(ArticleBookLinks::extractBookLinkSlugs(QString::fromUtf8(row.text)), row.slugs);
  }
  // The outer spaces are trimmed, "&" is spelled out as "and", the curly apostrophe vanishes
  // without leaving a hyphen, and the underscore becomes one.
  EXPECT_EQ(ArticleBookLinks::normalizeBookSlug(QStringLiteral(" Tom & Jerry’s_Book ")),
            std::optional<QString>(QStringLiteral("tom-and-jerrys-book")));
  // Cyrillic is not transliterated: the result is nullopt, not an empty slug. A book with such a
  // title therefore needs another source for its key, such as a slug or a cover path.
  EXPECT_EQ(ArticleBookLinks::slugifyLatinText(QStringLiteral("Абай жолы")), std::nullopt);
  EXPECT_EQ(ArticleBookLinks::slugifyLatinText(QStringLiteral("Abai Zholy")),
            std::optional<QString>(QStringLiteral("abai-zholy")));
}

// Against "altyn-kitap", a slug that extends the key or is its beginning scores 120, and one found
// inside it ("yn-ki") scores 80. Otherwise shared whole tokens count: "kitap-dala" shares one for
// 25, "kitap-altyn" shares both for 50. The look-up accepts 50 and refuses 25, so a single common
// word is not enough to link a book.
TEST(ArticleBookSlugs, FuzzyScoresAgainstOneKey) {
  const QString key = QStringLiteral("altyn-kitap");
  const struct {
    const char* slug;
    int score;
    bool found;
  } rows[] = {
      {"altyn-kitap-2", 120, true}, {"kitap-dala", 25, false}, {"kitap-altyn", 50, true},
      {"altyn", 120, true},         {"yn-ki", 80, true},       {"dala", 0, false},
  };
  BookSlugIndex index;
  index.indexBooks({BookModel::fromJson(bookJson("b1", QStringLiteral("Кітап"), key))});
  for (const auto& row : rows) {
    SCOPED_TRACE(row.slug);
    const QString slug = QString::fromLatin1(row.slug);
    // The score is checked apart from the look-up, so a failure shows whether the scoring or the
    // acceptance limit has moved.
    EXPECT_EQ(BookSlugIndex::scoreKey(slug, BookSlugIndex::tokensOf(slug), key, BookSlugIndex::tokensOf(key)),
              row.score);
    EXPECT_EQ(index.findBookBySlug(slug).has_value(), row.found);
  }
}

TEST_F(ArticleReaderTest, LinksBecomeCardsFromTheLocalLibraryFirst) {
  // Local books: a Cyrillic title found by its cover path, and two books that tie
  // on "kitap" (the first indexed wins). Enough keys: the server's list is
  // not asked for.
  Json abai = bookJson("b-abai", QStringLiteral("Абай жолы"));
  abai["coverUrl"] = "https://cdn.test/books/abai-zholy/cover.jpg";
  storeBooks({abai, bookJson("b-first", QStringLiteral("Altyn Kitap"), std::nullopt, QStringLiteral("Ernar")),
              bookJson("b-second", QStringLiteral("Kok Kitap"), std::nullopt, QStringLiteral("Dana"))});
  const Json segments = Json::array({
      paragraph(QStringLiteral("[LINK url=abai-zholy]")),
      paragraph(QStringLiteral("Кіріспе  мәтін [LINK url=\"/books/altyn-kitap-2\"]оқу[/LINK] соңы."), 1),
      paragraph(QStringLiteral("[LINK url=\"/books/zhoq-kitap-atauy\"]"), 2),
      paragraph(QStringLiteral("[link url=abai-zholy] кіші әріппен"), 3),
  });
  ArticleReaderScreenState& reader =
      open(articleOf(articleJson("a1", QStringLiteral("Сілтемелер"), contentOf(segments))));
  settle();
  // The first paragraph is nothing but a link, so its card takes its place. The second loses its
  // tag, keeps the link's inner text with the double space collapsed, and is followed by its card:
  // "altyn-kitap-2" extends the title slug "altyn-kitap". The third shares only "kitap" with the
  // stored books, which is too weak, and having no other text it disappears. The fourth shows that
  // a lower-case tag works and that one book may get a second card.
  EXPECT_EQ(
      texts(reader.displaySegments()),
      QStringList({QStringLiteral("card:b-abai"), QStringLiteral("Кіріспе мәтін оқу соңы."),
                   QStringLiteral("card:b-first"), QStringLiteral("кіші әріппен"), QStringLiteral("card:b-abai")}));
  ASSERT_FALSE(reader.displaySegments().isEmpty());
  const Segment& card = reader.displaySegments().at(0);
  ASSERT_TRUE(card.book);
  EXPECT_EQ(card.type, QStringLiteral("book_card [!BOOK]"));
  // A card has no paragraph of its own in the article's content, so its index is -1 and must not
  // be used to look one up.
  EXPECT_EQ(card.index, -1);
  // Four links are resolved, yet the catalogue is loaded a single time for the whole list.
  EXPECT_EQ(reader.bookCatalogLoads(), 1);
  EXPECT_TRUE(requestsTo(QStringLiteral("/api/Books")).isEmpty());
  // "kitap" alone ties the two books: the earlier one wins.
  EXPECT_EQ(reader.findBookBySlug(QStringLiteral("kitap"))->id, QStringLiteral("b-first"));

  // A tapped card finds its book again; one the library lacks is reported.
  const std::optional<BookModel> book = runTask(reader.openBookFromCard(*card.book));
  ASSERT_TRUE(book);
  EXPECT_EQ(book->id, QStringLiteral("b-abai"));
  // Neither this id nor this title belongs to a stored book, so opening the card yields no book
  // and adds a notice as the last one in the list.
  BookCardData unknown;
  unknown.id = QStringLiteral("missing");
  unknown.title = QStringLiteral("Belgisiz");
  EXPECT_FALSE(runTask(reader.openBookFromCard(unknown)));
  ASSERT_FALSE(reader.notices().isEmpty());
  EXPECT_EQ(reader.notices().constLast().text, QStringLiteral("Кітап базадан табылмады"));
  EXPECT_EQ(reader.notices().constLast().durationMs, std::optional<qint64>(4'000));
}

TEST_F(ArticleReaderTest, TheServerListIsAskedOnlyWhenLocalDataGivesTooFewKeys) {
  // The second server record has the same id and slug as the stored book but a different title, so
  // the title on the card tells which copy was used.
  fake.route("GET", QStringLiteral("/api/Books"),
             FakeAnswer::json(
                 Json::array({bookJson("srv-1", QStringLiteral("Dala Zhyry"), QStringLiteral("dala-zhyry")),
                              bookJson("b-local", QStringLiteral("Server Copy"), QStringLiteral("local-book"))})));
  storeBooks({bookJson("b-local", QStringLiteral("Жергілікті"), QStringLiteral("local-book"))});
  const Json segments = Json::array({paragraph(QStringLiteral("Қараңыз: /books/dala-zhyry және /books/b-local"))});
  ArticleReaderScreenState& reader = open(articleOf(articleJson("a1", QStringLiteral("Тізім"), contentOf(segments))));
  settle();
  // A bare book path stays in the paragraph, unlike a LINK tag, and the cards follow it in the
  // order of the paths. "b-local" is the book's id, not its slug, so an id in the path leads to
  // the book too.
  EXPECT_EQ(texts(reader.displaySegments()),
            QStringList({QStringLiteral("Қараңыз: /books/dala-zhyry және /books/b-local"), QStringLiteral("card:srv-1"),
                         QStringLiteral("card:b-local")}));
  // The local record won the shared key.
  EXPECT_EQ(reader.displaySegments().at(2).book->title, std::optional<QString>(QStringLiteral("Жергілікті")));
  EXPECT_EQ(requestsTo(QStringLiteral("/api/Books")).size(), 1);
}

// With no book found, dropping the link paragraph would leave nothing to show, so the source text
// is displayed, tag included. In the mixed article above, where other segments remain, such a
// paragraph is dropped.
TEST_F(ArticleReaderTest, AnOnlyLinkThatFindsNoBookLeavesTheListAsItWas) {
  const QString content = contentOf(Json::array({paragraph(QStringLiteral("[LINK url=altyn-kitap]"))}));
  fake.route("GET", QStringLiteral("/api/Books"), FakeAnswer::json(Json::array()));
  ArticleReaderScreenState& reader = open(articleOf(articleJson("a1", QStringLiteral("Жалғыз"), content)));
  settle();
  EXPECT_EQ(texts(reader.displaySegments()), QStringList{QStringLiteral("[LINK url=altyn-kitap]")});
}

// Markers are stored in a normal form: upper case, a Cyrillic "в" read as B, "[TERM/]" turned into
// the closing "[/TERM]", and asterisks, spaces and direction marks removed. "[QUOTE]" is not an
// inline marker and stays in the text. A bracket that closes too far away is passed over, but the
// scan still finds the "[B]" after it. A text that already contains a placeholder is left
// untouched with no markers, so its own "__TAGMK0__" cannot be mistaken for a stored one.
TEST(ArticleMarkers, ProtectedAsNumberedPlaceholders) {
  const struct {
    const char* text;
    const char* protectedText;
    QStringList markers;
  } rows[] = {
      {"[b]сөз[/b]", "__TAGMK0__сөз__TAGMK1__", {"[B]", "[/B]"}},
      {"[ в ] және [TERM/]", "__TAGMK0__ және __TAGMK1__", {"[B]", "[/TERM]"}},
      {"[*I*]", "__TAGMK0__", {"[I]"}},
      {"[\u200fB]", "__TAGMK0__", {"[B]"}},
      {"[QUOTE] мәтін", "[QUOTE] мәтін", {}},
      {"[ мұнда жабатын жақша отыз төрт таңбадан кейін ғана ] [B]",
       "[ мұнда жабатын жақша отыз төрт таңбадан кейін ғана ] __TAGMK0__",
       {"[B]"}},
      {"__TAGMK0__ [B]", "__TAGMK0__ [B]", {}},
      {"жақшасыз", "жақшасыз", {}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.text);
    // The number in a placeholder is the marker's position in this list: "__TAGMK1__" stands for
    // markers.at(1).
    QStringList markers;
    EXPECT_EQ(ArticleReaderScreenState::protectInlineMarkers(QString::fromUtf8(row.text), markers),
              QString::fromUtf8(row.protectedText));
    EXPECT_EQ(markers, row.markers);
  }
}

// The first part tests the converter alone, with letters directly after the placeholder and with a
// two-digit number. The second runs the whole path through the reader, from protecting the markers
// to restoring them.
TEST(ArticleMarkers, TheConverterGivesThePlaceholdersBackAndTheMarkersSurvive) {
  for (const char* placeholder : {"__TAGMK0__", "__TAGMK1__", "__TAGMK12__"}) {
    SCOPED_TRACE(placeholder);
    const QString text = QStringLiteral("сөз ") + QLatin1String(placeholder) + QStringLiteral("сөз");
    EXPECT_TRUE(Kz2ToteService::kz2tote(text).contains(QLatin1String(placeholder)));
  }
  ArticleReaderScreenState reader(articleOf(articleJson("a1", QStringLiteral("Маркер"))), std::nullopt);
  const QString source = QStringLiteral("Бұл [b]қазақ[/b] тілі");
  const QString tote = reader.convertToToteCached(source);
  EXPECT_TRUE(tote.contains(QLatin1String("[B]")));
  EXPECT_TRUE(tote.contains(QLatin1String("[/B]")));
  EXPECT_FALSE(tote.contains(QLatin1String("TAGMK")));
  // The Cyrillic word must be gone, which proves that the text was converted and not merely
  // returned with its markers in place.
  EXPECT_FALSE(tote.contains(QStringLiteral("қазақ")));
  EXPECT_EQ(reader.convertToToteCached(source), tote);
  EXPECT_EQ(reader.toteConversions(), 1u) << "the same paragraph was converted twice";
  // A text spelling a placeholder itself keeps it and still converts.
  const QString own = reader.convertToToteCached(QStringLiteral("__TAGMK0__ [b]сөз[/b]"));
  EXPECT_TRUE(own.startsWith(QLatin1String("__TAGMK0__")));
  EXPECT_TRUE(own.contains(QLatin1String("[B]")));
  // This reader is a local, outside the fixture's TearDown, so the test itself disposes of it and
  // waits for its work before it goes out of scope.
  reader.dispose();
  ASSERT_TRUE(waitUntil([&] { return reader.pendingWork() == 0; }));
}

// A null argument leaves its key out of the JSON altogether, so the model is parsed as if the
// field had never been sent. The id doubles as the title.
ArticleModel relatedArticle(const char* id, const char* category, const char* type, const char* date, qint64 views,
                            const char* tags = nullptr) {
  Json json{{"id", id}, {"title", id}, {"isActive", true}, {"viewCount", views}};
  if (category) json["categoryId"] = category;
  if (type) json["articleType"] = type;
  if (date) json["publishedAt"] = date;
  if (tags) json["tags"] = tags;
  return ArticleModel::fromJson(json);
}

TEST(ArticleRelatedSelection, ScoresThenDatesThenViews) {
  // The category has lower case and a trailing space, while the candidates use "AB12": the
  // comparison must ignore both differences.
  const ArticleModel current = relatedArticle("cur", "ab12 ", "essay", "2025-01-01T00:00:00Z", 0, "tarikh");
  ArticleModel inactive = relatedArticle("off", "AB12", "essay", "2025-05-01T00:00:00Z", 0);
  inactive.isActive = false;
  const QList<ArticleModel> candidates = {
      relatedArticle("cur", "AB12", "essay", "2025-05-01T00:00:00Z", 0),
      inactive,
      relatedArticle("story", "AB12", "story", "2025-05-01T00:00:00Z", 0),
      relatedArticle("old-same", "AB12", nullptr, "2020-01-01T00:00:00Z", 0),
      relatedArticle("new-same", "AB12", nullptr, "2024-01-01T00:00:00Z", 5),
      relatedArticle("new-same-viewed", "AB12", nullptr, "2024-01-01T00:00:00Z", 50),
      relatedArticle("zero", nullptr, nullptr, "2026-01-01T00:00:00Z", 0),
  };
  // The category id (14), its shared token (10) and the same special flag (1).
  EXPECT_EQ(ArticleRelated::scoreArticleSimilarity(current, candidates.at(3)), 14 + 10 + 1);
  QStringList ids;
  for (const ArticleModel& a : ArticleRelated::selectRelatedArticles(current, candidates)) ids << a.id;
  // The article itself, the inactive one and the one of another type are left out although their
  // dates are newer than those of the chosen three. Those three score alike, so the 2024 pair
  // precedes 2020, and 50 views beat 5. "zero" has the newest date of all but shares no category,
  // and score counts before date.
  EXPECT_EQ(ids, QStringList({"new-same-viewed", "new-same", "old-same"}));
  // Nothing scores above 0 for this one: the newest are still taken.
  const ArticleModel lone = relatedArticle("lone", "zz", nullptr, nullptr, 0);
  ArticleModel special = relatedArticle("special", nullptr, nullptr, "2026-02-01T00:00:00Z", 0);
  special.isSpecial = true;
  ids.clear();
  for (const ArticleModel& a : ArticleRelated::selectRelatedArticles(lone, {special, candidates.at(6)})) ids << a.id;
  // "zero" leads although "special" is a month newer; it shares the unset special flag with
  // "lone", and "special" does not.
  EXPECT_EQ(ids, QStringList({"zero", "special"}));
  // The merge puts the server's first, never the current one, at most three.
  ids.clear();
  // The last argument is the server's list. "cur" is dropped from it, "new-same" stands in both
  // lists but appears once, and "old-same" from the other list fills the third place.
  for (const ArticleModel& a :
       ArticleRelated::mergeRelatedArticles(QStringLiteral("cur"), {candidates.at(4), candidates.at(3)},
                                            {candidates.at(0), candidates.at(5), candidates.at(4)}))
    ids << a.id;
  EXPECT_EQ(ids, QStringList({"new-same-viewed", "new-same", "old-same"}));
}

TEST_F(ArticleReaderTest, RelatedArticlesFromTheCandidateListAndTheFailureText) {
  const QString content = contentOf(Json::array({paragraph(QStringLiteral("Мәтін."))}));
  Json list = Json::array();
  for (int i = 0; i < 5; ++i) {
    Json a = articleJson(QStringLiteral("r%1").arg(i), QStringLiteral("Ұқсас %1").arg(i));
    // The dates run from January for r0 to May for r4, so the newest three are r4, r3 and r2. The
    // literal zero in the month limits this pattern to nine articles.
    a["publishedAt"] = toStd(QStringLiteral("2025-0%1-01T00:00:00Z").arg(i + 1));
    list.push_back(a);
  }
  fake.route("GET", QStringLiteral("/api/Articles"), FakeAnswer::json(list));
  ArticleReaderScreenState& reader = open(articleOf(articleJson("a1", QStringLiteral("Негізгі"), content)));
  settle();
  QStringList ids;
  for (const ArticleModel& a : reader.relatedArticles()) ids << a.id;
  EXPECT_EQ(ids, QStringList({"r4", "r3", "r2"}));
  EXPECT_FALSE(reader.relatedLoading());
  EXPECT_FALSE(reader.relatedMessage());
  // Other requests may go to the same path, so it is enough that one of them asks for 120
  // candidates.
  bool asked120 = false;
  for (const FakeRequest& r : requestsTo(QStringLiteral("/api/Articles")))
    asked120 = asked120 || r.queryValue(u"take") == QStringLiteral("120");
  EXPECT_TRUE(asked120);

  fake.route("GET", QStringLiteral("/api/Articles"), FakeAnswer::json(Json{{"error", "down"}}, 500));
  reader.reload();
  // Unlike open(), reload() is not followed by a wait of its own, so the load must end here before
  // settle() waits for the follow-ups.
  ASSERT_TRUE(waitUntil([&] { return !reader.isLoading(); }));
  settle();
  // The three articles from the first load must not stay on show beside the failure text.
  EXPECT_TRUE(reader.relatedArticles().isEmpty());
  EXPECT_EQ(reader.relatedMessage(), std::optional<QString>(QStringLiteral("Ұқсас мақалаларды жүктеу мүмкін болмады")));
}

}  // namespace
}  // namespace maralen::testing
