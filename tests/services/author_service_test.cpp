/*
 * Runs the author service end to end against two local HTTP fakes, one standing for the
 * application's server and one for the encyclopedia, and compares both the returned data and the
 * requests that went out. A typical test sets routes on a fake, sets the country, drives a
 * coroutine to its end with runTask and then reads the recorded requests back. The fixture holds
 * the fakes, the country and the service, so changing a route or the country affects later calls
 * on the same service and its caches. The parsing and row-building helpers are static, so their
 * tests call them directly on hand-made books, articles and response bodies.
 */
#include "services/author_service.h"

#include "client_chain_fixture.h"
#include "models/author_catalog_fallback.h"

#include <QSet>
#include <QUrlQuery>

namespace maralen::testing {
namespace {

const QString kCircles = QStringLiteral("/api/authors/circles");
const QString kProfile = QStringLiteral("/api/authors/profile");
const QString kMedia = QStringLiteral("/api/media/list");
// The trailing slash matters: requestsTo treats a path that ends in one as a prefix, so this
// constant gathers the summary requests for every page, while the other paths must match exactly.
const QString kSummary = QStringLiteral("/api/rest_v1/page/summary/");
// This path lives on the encyclopedia fake, as the summary path does; the three above are on the
// server fake. Passing the wrong host to requestsTo gives an empty list rather than an error.
const QString kActions = QStringLiteral("/w/api.php");

using Query = QList<std::pair<QString, QString>>;

// The category is stored twice, as a bare id on the book and as a full object beside it. The scope
// test later clears only the object, so a book can be left with an id and no category name.
BookModel book(const QString& id, const QString& author, const QString& categoryId = QStringLiteral("proza"),
               const QString& categoryName = QStringLiteral("Проза")) {
  BookModel b;
  b.id = id;
  b.title = QStringLiteral("Кітап ") + id;
  b.author = author;
  b.categoryId = categoryId;
  BookCategory category;
  category.id = categoryId;
  category.name = categoryName;
  b.category = category;
  return b;
}

// `several` authors with two books each and `single` with one.
QList<BookModel> catalogue(int several, int single) {
  // The count of books per author is what separates the two groups: the row builder reports it as
  // bookCount, and tests split on two or more. catalogue(3, 4) gives ten books by seven authors.
  QList<BookModel> books;
  for (int i = 0; i < several; ++i)
    for (int copy = 0; copy < 2; ++copy)
      books << book(QStringLiteral("m%1-%2").arg(i).arg(copy),
                    QStringLiteral("Көпкітапты Автор%1").arg(QChar(u'А' + i)));
  // The last letter of the name is the Cyrillic А moved on by the index, so index 0 ends in А and
  // index 27 in Ы. Names stay distinct for the sizes used here, at most 30, and the two name stems
  // keep the groups from colliding.
  for (int i = 0; i < single; ++i)
    books << book(QStringLiteral("s%1").arg(i), QStringLiteral("Біркітапты Жазушы%1").arg(QChar(u'А' + i)));
  return books;
}

// Keeps the order of the row, so callers can check the order itself or sort or make a set of the
// result when order is not the point.
QStringList namesOf(const QList<AuthorCircleItem>& items) {
  QStringList out;
  for (const AuthorCircleItem& item : items) out << item.name;
  return out;
}

// The title and the single author differ from what the local row builder produces from
// catalogue(), so a test can tell from the result alone whether the server's answer was used.
Json circlesAnswer() {
  return Json{{"category", "Поэзия"},
              {"displayTitle", "Ақындар"},
              {"rotationSeed", 5},
              {"authors", Json::array({Json{{"name", "Айбек Сұлтанбай"}, {"bookCount", 2}}})}};
}

Json profileAnswer(const std::string& name) {
  return Json{{"name", name}, {"authoredBooks", Json::array({Json{{"id", "b1"}, {"title", "Дала жырлары"}}})}};
}

// The encyclopedia's answer about one page.
Json pageAnswer(const std::string& title, const std::string& extract, const std::string& thumbnail = {}) {
  // The page id appears both inside the page and as its key under "pages", which is how the
  // encyclopedia's API nests its answer. The reader therefore has to take the page from an object
  // whose key it does not know beforehand.
  Json page{{"pageid", 7}, {"title", title}, {"extract", extract}};
  // An empty thumbnail argument leaves the key out altogether instead of sending an empty address,
  // as for a page without a picture.
  if (!thumbnail.empty()) page["thumbnail"] = Json{{"source", thumbnail}, {"width", 500}};
  return Json{{"batchcomplete", ""}, {"query", Json{{"pages", Json{{"7", page}}}}}};
}

// The author service against the fake service, with a fake encyclopedia on
// a host of its own and a country the test sets.
class AuthorServiceTest : public ClientChainTest {
 protected:
  // Order matters here. The base set-up runs first, the settings then in force are taken as the
  // starting point so that only the five outside addresses change, and the service is created
  // last, once the settings and the cached country are in place.
  void SetUp() override {
    ClientChainTest::SetUp();
    ServerSettings settings = ServerSettings::current();
    settings.wikipediaBaseUrl = wiki.baseUrl().toString();
    settings.literaturePortalUrl = wiki.url(QStringLiteral("/portal")).toString();
    settings.newsPortalUrl = wiki.url(QStringLiteral("/news")).toString();
    settings.literaryNewspaperUrl = wiki.url(QStringLiteral("/literary")).toString();
    settings.nationalNewspaperUrl = wiki.url(QStringLiteral("/national")).toString();
    testing_hooks::installServerSettings(settings);
    // The network's country as the region service learnt it: the routing
    // client sends it to the service, never to the encyclopedia.
    cacheCountry(QStringLiteral("KZ"));
    // The second dependency is the country lookup. The lambda reads the fixture's member each time
    // it runs, so a test can assign country between two calls and the same service, with its
    // caches intact, sees the new value.
    service = std::make_unique<AuthorService>(AuthorService::Dependencies{
        {}, [this]() -> QCoro::Task<std::optional<QString>> { co_return country; }, {}, {}});
  }

  // Returns the matching requests in the order the host lists them, which lets tests index them as
  // first, second and so on. For a path ending in a slash, anything below it matches too.
  QList<FakeRequest> requestsTo(const FakeService& host, const QString& path) const {
    QList<FakeRequest> out;
    for (const FakeRequest& r : host.requests())
      if (r.path == path || (path.endsWith(u'/') && r.path.startsWith(path))) out << r;
    return out;
  }

  // Nothing that names the user, the device or the country went to the
  // encyclopedia.
  void expectAnonymous(const FakeRequest& request) const {
    // The check is by header name, so a header added to the client later that also identifies the
    // user has to be added to this list before the tests notice it.
    for (const char* name : {"Authorization", "Cookie", "X-Client-Country", "X-Device-ID", "X-Install-ID"})
      EXPECT_FALSE(request.header(QString::fromLatin1(name))) << name << " went to " << request.target.toStdString();
  }

  std::optional<QString> country = QStringLiteral("KZ");
  FakeService wiki;
  // Declared last so that it is destroyed first: members go in reverse order, and the service's
  // country lambda reads the member above while its requests go to the fake encyclopedia.
  std::unique_ptr<AuthorService> service;
};

// --- Circles ---------------------------------------------------------------------

TEST_F(AuthorServiceTest, CirclesAskTheServerWithTheirKeysInOrder) {
  // Each case pairs a country and a scope with the exact query expected. The scope is trimmed, and
  // a blank one is left out just as a missing one is. The country is added only for China, at the
  // end; for KZ or an unknown country the query does not mention it.
  const struct {
    std::optional<QString> country;
    std::optional<QString> scope;
    Query query;
  } cases[] = {
      {QStringLiteral("KZ"), QStringLiteral("  Поэзия "), {{"category", "Поэзия"}, {"count", "18"}, {"seed", "42"}}},
      {QStringLiteral("CN"),
       QStringLiteral("Әлем әдебиеті"),
       {{"category", "Әлем әдебиеті"}, {"count", "18"}, {"seed", "42"}, {"country", "CN"}}},
      {std::nullopt, QStringLiteral("   "), {{"count", "18"}, {"seed", "42"}}},
      {QStringLiteral("KZ"), std::nullopt, {{"count", "18"}, {"seed", "42"}}},
  };
  fake.route(QStringLiteral("GET"), kCircles, FakeAnswer::json(circlesAnswer()));
  for (const auto& c : cases) {
    // The service is shared by all the cases, so the record is emptied each round; otherwise the
    // check for exactly one request would fail from the second case on.
    fake.clearRequests();
    country = c.country;
    const AuthorCirclesResponse circles = runTask(service->fetchAuthorCircles(c.scope, catalogue(2, 2), 42));
    EXPECT_EQ(circles.displayTitle, QStringLiteral("Ақындар"));
    // The catalogue passed in has four authors of its own, so this single name proves that the row
    // came from the server and was not mixed with local ones.
    EXPECT_EQ(namesOf(circles.authors), QStringList({"Айбек Сұлтанбай"}));
    const QList<FakeRequest> sent = requestsTo(fake, kCircles);
    ASSERT_EQ(sent.size(), 1);
    // The query is a list of pairs, so this comparison also fixes the order of the keys and would
    // catch a repeated one.
    EXPECT_EQ(sent[0].query, c.query);
    EXPECT_EQ(sent[0].header(u"Accept"), QStringLiteral("application/json"));
    EXPECT_FALSE(sent[0].header(u"Authorization"));
  }
}

// Each kind of failure is tried in three situations. With KZ the row is built from the books
// passed in; with China or with no known country the caller gets an empty row instead of an
// exception.
TEST_F(AuthorServiceTest, FailedCirclesComeFromTheCatalogueOnlyWhereTheCountryIsKnownAndNotChina) {
  const struct {
    const char* what;
    FakeAnswer answer;
  } failures[] = {
      {"a server error", FakeAnswer::json(Json{{"error", "down"}}, 500)},
      {"a list", FakeAnswer::json(Json::array({circlesAnswer()}))},
      {"no JSON", FakeAnswer::text("<html>")},
      {"a refusal", FakeAnswer::json(Json::object(), 403)},
  };
  const QList<BookModel> books = catalogue(3, 4);
  for (const auto& failure : failures) {
    fake.route(QStringLiteral("GET"), kCircles, failure.answer);
    country = QStringLiteral("KZ");
    const AuthorCirclesResponse local = runTask(service->fetchAuthorCircles(std::nullopt, books, 9));
    // The expected value comes from the builder with the same books and seed and a count of 18, so
    // the fallback must hand the caller's seed on unchanged.
    EXPECT_EQ(local, AuthorService::buildLocalAuthorCircles(18, books, 9, std::nullopt)) << failure.what;
    // Three authors with two books and four with one make seven, fewer than the 18 asked for, so
    // all of them appear. This also keeps the comparison above from passing on two empty rows.
    EXPECT_EQ(local.authors.size(), 7) << failure.what;
    for (const std::optional<QString>& other :
         {std::optional<QString>(QStringLiteral("CN")), std::optional<QString>()}) {
      country = other;
      EXPECT_EQ(runTask(service->fetchAuthorCircles(std::nullopt, books, 9)), AuthorCirclesResponse::empty())
          << failure.what << " in " << other.value_or("no country").toStdString();
    }
  }
}

// Time comes from the fixture's clock, so the deadline is tested to the millisecond without
// waiting for it.
TEST_F(AuthorServiceTest, CirclesGiveUpOnTheServerAfterTenSeconds) {
  auto gate = std::make_shared<FakeGate>();
  fake.route(QStringLiteral("GET"), kCircles, FakeAnswer::stalled(gate));
  const QList<BookModel> books = catalogue(1, 1);
  auto task = service->fetchAuthorCircles(std::nullopt, books, 3);
  // The clock must not move until the request has reached the fake. Only then is it certain that
  // the task is waiting for an answer and not still on its way to sending.
  ASSERT_TRUE(waitUntil([&] { return gate->arrivals() == 1; }, "the circles request to arrive"));
  // One millisecond short of the deadline the task must still be pending; the next one ends it.
  // Together the two steps catch a deadline that is too early as well as one that is too late.
  clock->advance(AuthorService::kCirclesDeadlineMs - 1);
  EXPECT_FALSE(task.isReady());
  clock->advance(1);
  const AuthorCirclesResponse circles = runTask(std::move(task));
  // The gate is opened only after the result has been taken, so the stalled answer cannot be what
  // finished the task.
  gate->release();
  EXPECT_EQ(namesOf(circles.authors).size(), 2);
  EXPECT_EQ(circles.category, QStringLiteral("Қазақ әдебиеті"));
}

// --- Profiles --------------------------------------------------------------------

TEST_F(AuthorServiceTest, ProfilesAreCachedPerRegionAndName) {
  // The fake echoes the name it was asked for, so the name in the result shows what the service
  // sent and not what the test passed in.
  fake.route(QStringLiteral("GET"), kProfile, [](const FakeRequest& r) {
    return FakeAnswer::json(profileAnswer(r.queryValue(u"name").value_or(QString()).toStdString()));
  });
  const auto sentCount = [&] { return requestsTo(fake, kProfile).size(); };

  // The spaces, the quotation marks and the full stop are stripped, and the short name that is
  // left is then turned into the full one before the request is sent. The cache uses the full name
  // as well, which is why the look-up by full name below finds this entry.
  const AuthorProfileResponse first = runTask(service->fetchAuthorProfile(QStringLiteral(" «Абай». "), {}));
  EXPECT_EQ(first.name, QStringLiteral("Абай Құнанбайұлы"));
  ASSERT_EQ(sentCount(), 1);
  EXPECT_EQ(requestsTo(fake, kProfile)[0].query, Query({{"name", "Абай Құнанбайұлы"}}));
  EXPECT_EQ(requestsTo(fake, kProfile)[0].header(u"Accept"), QStringLiteral("application/json"));

  EXPECT_EQ(runTask(service->fetchAuthorProfile(QStringLiteral("Абай Құнанбайұлы"), {})), first);
  EXPECT_EQ(sentCount(), 1) << "the same name and region come from the cache";
  runTask(service->fetchAuthorProfile(QStringLiteral("Абай"), {}, true));
  EXPECT_EQ(sentCount(), 2) << "a forced refresh asks again";

  country = QStringLiteral("CN");
  runTask(service->fetchAuthorProfile(QStringLiteral("Абай"), {}));
  ASSERT_EQ(sentCount(), 3) << "China has a cache of its own";
  EXPECT_EQ(requestsTo(fake, kProfile)[2].query, Query({{"name", "Абай Құнанбайұлы"}, {"country", "CN"}}));

  // An unknown country reads no cache but fills it.
  country.reset();
  // The count goes from three to five over these two calls. The first name is already cached for
  // both KZ and China and is still asked for, which shows that nothing is read while the country
  // is unknown.
  runTask(service->fetchAuthorProfile(QStringLiteral("Абай"), {}));
  runTask(service->fetchAuthorProfile(QStringLiteral("Шәкәрім Құдайберді-ұлы"), {}));
  EXPECT_EQ(sentCount(), 5);
  country = QStringLiteral("KZ");
  // The entry stored with no known country is found under KZ, so both share one cache. The
  // spelling with a hyphen used to store it and the one used here lead to the same key.
  EXPECT_EQ(runTask(service->fetchAuthorProfile(QStringLiteral("Шәкәрім Құдайбердіұлы"), {})).name,
            QStringLiteral("Шәкәрім Құдайбердіұлы"));
  EXPECT_EQ(sentCount(), 5);
}

// A 403 or 404 is a definite answer, unlike the server errors in the next test: even with the
// country set to KZ no local profile is built, and the stored copy is dropped.
TEST_F(AuthorServiceTest, ARefusedProfileFailsEverywhereAndLeavesTheCache) {
  for (const int status : {403, 404}) {
    int answers = 0;
    fake.route(QStringLiteral("GET"), kProfile, [&answers, status](const FakeRequest&) {
      // Only the first request of a round succeeds, which puts an entry in the cache for the
      // refusal to remove. The second round relies on the first having left no entry, since
      // otherwise its first call would send nothing and the total of three would not be reached.
      return ++answers == 1 ? FakeAnswer::json(profileAnswer("Айбек Сұлтанбай"))
                            : FakeAnswer::json(Json{{"error", "gone"}}, status);
    });
    fake.clearRequests();
    const QString name = QStringLiteral("Айбек Сұлтанбай");
    runTask(service->fetchAuthorProfile(name, {}));
    EXPECT_THROW(runTask(service->fetchAuthorProfile(name, {}, true)), AuthorProfileUnavailableException) << status;
    // The entry went with the refusal: the next look-up asks again.
    EXPECT_THROW(runTask(service->fetchAuthorProfile(name, {})), AuthorProfileUnavailableException) << status;
    EXPECT_EQ(requestsTo(fake, kProfile).size(), 3) << status;
  }
  try {
    throw AuthorProfileUnavailableException();
  } catch (const AuthorProfileUnavailableException& error) {
    EXPECT_STREQ(error.what(), "Автор деректері бұл өңірде қолжетімсіз немесе табылмады.");
  }
}

TEST_F(AuthorServiceTest, AProfileTheServerCannotGiveIsBuiltLocallyOnlyOutsideChinaWithAKnownCountry) {
  // The second book names two authors in one string, with the first in quotation marks. It has to
  // count as the author's own work and also supply a related author.
  const QList<BookModel> books = {book("own1", "Айбек Сұлтанбай"), book("own2", "«Айбек Сұлтанбай», Сәуле Бекжанқызы"),
                                  book("other", "Сәуле Бекжанқызы"), book("third", "Динара Әлімқызы")};
  QList<BookModel> withAbout = books;
  withAbout << book("about", "Талғат Нұрбекұлы");
  // The surname is in lower case here, so finding this book as one about the author depends on a
  // comparison that ignores case. Its own author is someone else, which keeps it out of the
  // authored list.
  withAbout.last().description = QStringLiteral("Айбек сұлтанбай өлеңдері туралы зерттеу");
  withAbout << book("gone", "Айбек Сұлтанбай");
  // This book carries the author's name but is marked deleted, so it must appear in neither list
  // of books.
  withAbout.last().deleted = true;
  const struct {
    const char* what;
    FakeAnswer answer;
  } failures[] = {
      {"an empty name", FakeAnswer::json(Json{{"name", "  "}, {"authoredBooks", Json::array()}})},
      {"a server error", FakeAnswer::json(Json::object(), 502)},
      {"a list", FakeAnswer::json(Json::array())},
  };
  for (const auto& failure : failures) {
    fake.route(QStringLiteral("GET"), kProfile, failure.answer);
    for (const std::optional<QString>& other :
         {std::optional<QString>(QStringLiteral("CN")), std::optional<QString>()}) {
      country = other;
      // The refresh flag makes each round ask the server again, so a profile held from an earlier
      // round cannot hide the failure being tested.
      EXPECT_THROW(runTask(service->fetchAuthorProfile(QStringLiteral("Айбек Сұлтанбай"), withAbout, true)),
                   AuthorProfileUnavailableException)
          << failure.what;
    }
    country = QStringLiteral("KZ");
    const AuthorProfileResponse local =
        runTask(service->fetchAuthorProfile(QStringLiteral("Айбек Сұлтанбай"), withAbout, true));
    EXPECT_EQ(local.name, QStringLiteral("Айбек Сұлтанбай")) << failure.what;
    QStringList own;
    for (const AuthorBookItem& item : local.authoredBooks) own << item.id;
    EXPECT_EQ(own, QStringList({"own1", "own2"})) << failure.what;
    ASSERT_EQ(local.researchBooksAboutAuthor.size(), 1) << failure.what;
    EXPECT_EQ(local.researchBooksAboutAuthor[0].id, QStringLiteral("about"));
    EXPECT_EQ(local.researchBooksAboutAuthor[0].author, QStringLiteral("Талғат Нұрбекұлы"));
    EXPECT_EQ(local.avatarUrl, std::nullopt);
    EXPECT_EQ(local.initials, QStringLiteral("АС"));
    EXPECT_EQ(local.subtitle, QStringLiteral("Жазушы"));
    EXPECT_EQ(local.biographySummary, QStringLiteral("Бұл парақшада Айбек Сұлтанбай шығармалары, өмірбаяны, "
                                                     "мақалалары, эсселері, естеліктері мен медиасы жинақталған."));
    EXPECT_EQ(local.wikipediaUrl, std::nullopt);
    // These are the search links to the four portals. The encyclopedia fake has no route for this
    // author, so there is no article to add as a fifth, and the picture and page address above are
    // empty for the same reason.
    EXPECT_EQ(local.webMaterials.size(), 4) << failure.what;
    const QStringList related = namesOf(local.relatedAuthors);
    // Compared as sets, since the order of related authors is not part of what this test fixes.
    // The authors of the shared book, of the unrelated book and of the book about the author all
    // count.
    EXPECT_EQ(QSet<QString>(related.begin(), related.end()),
              QSet<QString>({"Сәуле Бекжанқызы", "Динара Әлімқызы", "Талғат Нұрбекұлы"}));
  }
  // The encyclopedia was asked for the author each time it was built.
  const QList<FakeRequest> asked = requestsTo(wiki, kActions);
  // Three failures were tried with three countries each, yet only the KZ rounds reach the
  // encyclopedia. For China and for an unknown country the look-up stops before any outside
  // request.
  ASSERT_EQ(asked.size(), 3);
  for (const FakeRequest& r : asked) EXPECT_EQ(r.queryValue(u"titles"), QStringLiteral("Айбек Сұлтанбай"));
}

TEST_F(AuthorServiceTest, ALocalProfileTakesTheEncyclopediaArticleAsItsBiography) {
  fake.route(QStringLiteral("GET"), kProfile, FakeAnswer::json(Json::object(), 500));
  // The text has an introduction and two headed parts. The last heading is on the list of excluded
  // ones, so two sections remain: the introduction and the part about the works.
  const std::string extract =
      "Ақын 1975 жылы туған.\n== Шығармашылығы ==\nАлғашқы өлеңдер жинағы дала мен жыл мезгілдері туралы.\n"
      "== Дереккөздер ==\nБір мақаланың ұзын атауы мен басылым туралы мәлімет.";
  // The name is made of characters that have a meaning in addresses: a slash, a question mark, a
  // plus, an ampersand and an equals sign. Left unescaped, any of them could cut the title short
  // or change it. The space at the end is trimmed before use.
  const QString name = QStringLiteral("Айбек Сұлтанбай/Жыр? + & = ");
  wiki.route(QStringLiteral("GET"), kActions,
             FakeAnswer::json(pageAnswer("Айбек Сұлтанбай/Жыр? + & =", extract, " https://img.invalid/a.jpg ")));
  const AuthorProfileResponse local = runTask(service->fetchAuthorProfile(name, {book("b", "Айбек Сұлтанбай")}));

  const QList<FakeRequest> asked = requestsTo(wiki, kActions);
  ASSERT_EQ(asked.size(), 1);
  // These are the values after decoding, in the order sent. The title coming back whole shows that
  // its ampersand and equals sign were escaped and not read as separators.
  EXPECT_EQ(asked[0].query, Query({{"action", "query"},
                                   {"prop", "extracts|pageimages"},
                                   {"explaintext", "1"},
                                   {"piprop", "thumbnail"},
                                   {"pithumbsize", "500"},
                                   {"redirects", "1"},
                                   {"titles", "Айбек Сұлтанбай/Жыр? + & ="},
                                   {"format", "json"},
                                   {"origin", "*"}}));
  expectAnonymous(asked[0]);
  // The decoded query cannot show how the slash travelled, so the raw target is checked as well.
  EXPECT_TRUE(asked[0].target.contains(u"%2F")) << asked[0].target.toStdString();

  EXPECT_EQ(local.biographySummary, QStringLiteral("Ақын 1975 жылы туған."));
  ASSERT_EQ(local.biographySections.size(), 2);
  EXPECT_EQ(local.biographySections[0].heading, QStringLiteral("Қысқаша мәлімет"));
  EXPECT_EQ(local.biographySections[1].heading, QStringLiteral("Шығармашылығы"));
  EXPECT_EQ(local.avatarUrl, QStringLiteral("https://img.invalid/a.jpg"));
  // Page addresses turn spaces into underscores and escape the rest, including the slash, so the
  // name stays one path segment. The search links below use the same name but write a space as
  // %20.
  const QString page = wiki.baseUrl().toString() +
                       QStringLiteral(
                           "/wiki/%D0%90%D0%B9%D0%B1%D0%B5%D0%BA_%D0%A1%D2%B1%D0%BB%D1%82%D0%B0%D0%BD%D0%B1%D0%B0%D0%B9"
                           "%2F%D0%96%D1%8B%D1%80%3F_%2B_%26_%3D");
  EXPECT_EQ(local.wikipediaUrl, page);
  // The article comes first and the four portals follow in a fixed order, which the checks below
  // rely on when they index the list.
  ASSERT_EQ(local.webMaterials.size(), 5);
  EXPECT_EQ(local.webMaterials[0].url, page);
  EXPECT_EQ(local.webMaterials[0].materialType, QStringLiteral("biography"));
  EXPECT_EQ(local.webMaterials[0].snippet, local.biographySummary);
  const QString search = QStringLiteral(
      "%D0%90%D0%B9%D0%B1%D0%B5%D0%BA%20%D0%A1%D2%B1%D0%BB%D1%82%D0%B0%D0%BD%D0%B1%D0%B0%D0%B9"
      "%2F%D0%96%D1%8B%D1%80%3F%20%2B%20%26%20%3D");
  const QString base = wiki.baseUrl().toString();
  // Each portal has its own path and parameter name after the base address set in SetUp, so a
  // mix-up between two settings shows up as a wrong link here.
  EXPECT_EQ(local.webMaterials[1].url, base + QStringLiteral("/portal/kz/search?q=") + search);
  EXPECT_EQ(local.webMaterials[2].url, base + QStringLiteral("/news/search?q=") + search);
  EXPECT_EQ(local.webMaterials[3].url, base + QStringLiteral("/literary/?s=") + search);
  EXPECT_EQ(local.webMaterials[4].url, base + QStringLiteral("/national/search?q=") + search);
  QStringList kinds;
  for (const AuthorWebMaterial& m : local.webMaterials) kinds << m.materialType;
  EXPECT_EQ(kinds, QStringList({"biography", "research", "essay", "research", "article"}));
  EXPECT_TRUE(local.webMaterials[4].snippet->startsWith(QStringLiteral("Республикалық «")));
  // The portals are only linked, never asked.
  EXPECT_EQ(wiki.requestCount(), 1);
  // The page's picture answers the avatar look-up without a request.
  EXPECT_EQ(runTask(service->resolveAuthorAvatar(QStringLiteral("Айбек Сұлтанбай/Жыр? + & ="))),
            QStringLiteral("https://img.invalid/a.jpg"));
  EXPECT_EQ(wiki.requestCount(), 1);
}

TEST_F(AuthorServiceTest, ALocalProfileSortsTheAuthorsArticlesIntoStoriesAndOthers) {
  fake.route(QStringLiteral("GET"), kProfile, FakeAnswer::json(Json::object(), 500));
  fake.route(QStringLiteral("GET"), QStringLiteral("/api/Articles"),
             FakeAnswer::json(Json::array({
                 Json{{"id", "s1"}, {"title", "Боран"}, {"articleType", "STORY"}, {"isActive", true}},
                 Json{{"id", "a1"}, {"title", "Ақын туралы эссе"}, {"articleType", "essay"}, {"viewCount", 4}},
                 Json{{"id", "a2"}, {"title", "Жасырын"}, {"isActive", false}},
                 Json{{"id", "a3"}, {"title", "Сұхбат"}, {"thumbnailUrl", "/t.png"}},
             })));
  const AuthorProfileResponse local = runTask(service->fetchAuthorProfile(QStringLiteral("Айбек Сұлтанбай"), {}));
  const QList<FakeRequest> asked = requestsTo(fake, QStringLiteral("/api/Articles"));
  ASSERT_EQ(asked.size(), 1);
  EXPECT_EQ(asked[0].queryValue(u"author"), QStringLiteral("Айбек Сұлтанбай"));
  EXPECT_EQ(asked[0].queryValue(u"take"), QStringLiteral("24"));
  ASSERT_EQ(local.authoredStories.size(), 1);
  EXPECT_EQ(local.authoredStories[0].articleTypeLabel, QStringLiteral("Әңгіме"));
  QStringList others;
  for (const AuthorArticleItem& item : local.articlesAboutAuthor) others << item.id;
  EXPECT_EQ(others, QStringList({"a1", "a3"}));
  // No books were passed in, so the one story makes up the whole total; the two other articles do
  // not count as the author's works.
  EXPECT_EQ(local.totalWorksCount(), 1);
  EXPECT_EQ(local.materials().size(), 2);
  EXPECT_EQ(local.materials()[0].materialKind(), AuthorMaterialKind::essay);

  // A failing article list leaves the articles out and the profile whole.
  fake.route(QStringLiteral("GET"), QStringLiteral("/api/Articles"), FakeAnswer::json(Json::object(), 500));
  // The refresh flag is needed because the profile built above could otherwise be returned from
  // the cache, with its articles still in it.
  const AuthorProfileResponse without =
      runTask(service->fetchAuthorProfile(QStringLiteral("Айбек Сұлтанбай"), {}, true));
  EXPECT_TRUE(without.authoredStories.isEmpty());
  EXPECT_TRUE(without.articlesAboutAuthor.isEmpty());
  EXPECT_EQ(without.webMaterials.size(), 4);
}

// --- Avatars ---------------------------------------------------------------------

TEST_F(AuthorServiceTest, AvatarsAreLookedUpOnceAPersonHitOrMiss) {
  // Routes are given with the decoded path, while the checks on target further down look at the
  // escaped form that was actually sent.
  wiki.route(
      QStringLiteral("GET"), QStringLiteral("/api/rest_v1/page/summary/Динара Әлімқызы"),
      FakeAnswer::json(Json{{"title", "Динара"}, {"thumbnail", Json{{"source", " https://img.invalid/d.png "}}}}));
  wiki.route(QStringLiteral("GET"), QStringLiteral("/api/rest_v1/page/summary/Сәуле Бекжанқызы"),
             FakeAnswer::json(Json{{"title", "Сәуле"}}));
  // The picture address is a number instead of text. It has to be read as no picture, not as an
  // error.
  wiki.route(QStringLiteral("GET"), QStringLiteral("/api/rest_v1/page/summary/Талғат/Нұрбекұлы?"),
             FakeAnswer::json(Json{{"thumbnail", Json{{"source", 5}}}}));
  const struct {
    QString name;
    std::optional<QString> expected;
  } cases[] = {
      {QStringLiteral("«Динара Әлімқызы»"), QStringLiteral("https://img.invalid/d.png")},
      {QStringLiteral("Сәуле Бекжанқызы"), std::nullopt},
      {QStringLiteral("Талғат/Нұрбекұлы?"), std::nullopt},
      {QStringLiteral("Марат Жақыпбеков"), std::nullopt},  // the fake's 404
  };
  for (const auto& c : cases) {
    // The second round must give the same result without another request. This holds for misses
    // too: a page without a picture, a malformed one and a 404 are all remembered, so eight
    // look-ups make four requests.
    for (int round = 0; round < 2; ++round)
      EXPECT_EQ(runTask(service->resolveAuthorAvatar(c.name)), c.expected) << c.name.toStdString() << round;
  }
  const QList<FakeRequest> sent = requestsTo(wiki, kSummary);
  ASSERT_EQ(sent.size(), 4) << "one request a name";
  for (const FakeRequest& r : sent) {
    expectAnonymous(r);
    EXPECT_EQ(r.header(u"Accept"), QStringLiteral("application/json"));
  }
  // The third request is for the name with a slash and a question mark. Both must be escaped, or
  // the slash would start a new path segment and the question mark would start a query.
  EXPECT_TRUE(sent[2].target.endsWith(u"%2F%D0%9D%D2%B1%D1%80%D0%B1%D0%B5%D0%BA%D2%B1%D0%BB%D1%8B%3F"))
      << sent[2].target.toStdString();
  // A blank name is answered at once, and the count below stays at four because nothing is sent
  // for it.
  EXPECT_EQ(runTask(service->resolveAuthorAvatar(QStringLiteral("  "))), std::nullopt);
  EXPECT_EQ(wiki.requestCount(), 4);
  // The server was never asked for pictures, nor for the country.
  EXPECT_EQ(fake.requestCount(), 0);
}

// --- Media -----------------------------------------------------------------------

Json mediaRow(const std::string& id, const std::string& title, Json extra = Json::object()) {
  Json row{{"id", id}, {"mediaType", "video"}, {"title", title}, {"localUrl", "/api/MediaFile/v/stream"}};
  // Extra keys overwrite the defaults, so a row can replace its playable address with null as well
  // as gain new fields.
  for (auto it = extra.begin(); it != extra.end(); ++it) row[it.key()] = it.value();
  return row;
}

// A row is kept if its text names the author or if it links one of the profile's articles. Rows
// without an id, rows that belong to a course and rows with nothing to play are left out even when
// the name matches.
TEST_F(AuthorServiceTest, MediaAreTheListsRowsThatNameTheAuthorOrLinkItsArticles) {
  AuthorProfileResponse profile;
  profile.name = QStringLiteral("Абай Құнанбайұлы");
  // The three aliases test different rules: the first has to be trimmed, the second is too short
  // to be used for matching, and the third differs from the first only in case.
  profile.aliases = {QStringLiteral(" Абай "), QStringLiteral("Аб"), QStringLiteral("абай")};
  AuthorArticleItem article;
  article.id = QStringLiteral("art-7");
  profile.articlesAboutAuthor = {article};
  const Json rows = Json::array({
      mediaRow("", "Абай туралы"),
      Json{{"title", "Абай жолы"}, {"localUrl", "/x"}},
      mediaRow("m-course", "Абайдың өлеңдері", {{"courseId", "c1"}}),
      mediaRow("m-article", "Жаңа видео", {{"articleId", "art-7"}}),
      mediaRow("m-suffix", "Абайдың қара сөздері"),
      mediaRow("m-longer", "Абайлап жүр"),
      mediaRow("m-short", "Аб және басқалар"),
      mediaRow("m-author", "Дала әні", {{"authorName", "АБАЙ ҚҰНАНБАЙҰЛЫ"}}),
      mediaRow("m-author-not-text", "Дала әні", {{"author", Json::array({"Абай"})}}),
      mediaRow("m-unplayable", "Абай туралы", {{"localUrl", nullptr}}),
      mediaRow("m-pending", "Абай туралы", {{"localUrl", nullptr}, {"status", "processing"}}),
      mediaRow("m-suffix", "Абаймен кездесу"),
      mediaRow("m-topic", "Әңгіме", {{"topic", "ақын абай мен шәкәрім"}}),
      7,
  });
  fake.route(QStringLiteral("GET"), kMedia, FakeAnswer::json(rows));
  // The fatal-failure guard stops the test here if storing the token fails, so that the later
  // header check does not report a misleading error.
  ASSERT_NO_FATAL_FAILURE(runTask(tokens->writeToken(QStringLiteral("tok-1"))));
  const QList<UploadedMediaItem> items = runTask(service->fetchAuthorMedia(profile));
  QStringList ids;
  for (const UploadedMediaItem& item : items) ids << item.id;
  // The article link alone is enough for the first id, whose title does not name the author. The
  // repeated id keeps the place of its first row, second in the list, although its content comes
  // from the later one.
  EXPECT_EQ(ids, QStringList({"m-article", "m-suffix", "m-author", "m-pending", "m-topic"}));
  EXPECT_EQ(items[1].title, QStringLiteral("Абаймен кездесу")) << "a later row of the same id replaces it in place";

  const QList<FakeRequest> sent = requestsTo(fake, kMedia);
  ASSERT_EQ(sent.size(), 1);
  EXPECT_EQ(sent[0].query, Query({{"take", "50"}}));
  EXPECT_EQ(sent[0].header(u"Authorization"), QStringLiteral("Bearer tok-1"));
  EXPECT_EQ(sent[0].header(u"Accept"), QStringLiteral("application/json"));

  country = QStringLiteral("CN");
  ASSERT_NO_FATAL_FAILURE(runTask(tokens->deleteToken()));
  runTask(service->fetchAuthorMedia(profile));
  const QList<FakeRequest> again = requestsTo(fake, kMedia);
  // The same profile asked for twice gives two requests, so the media list is fetched anew each
  // time, unlike profiles and avatars.
  ASSERT_EQ(again.size(), 2);
  EXPECT_EQ(again[1].query, Query({{"take", "50"}, {"country", "CN"}}));
  EXPECT_FALSE(again[1].header(u"Authorization"));
}

// Media have no local substitute: with the country set to KZ, where circles and profiles would be
// built from the books, a failure here still reaches the caller as an exception.
TEST_F(AuthorServiceTest, MediaFailOnARefusalOrAnAnswerThatIsNoList) {
  AuthorProfileResponse profile;
  profile.name = QStringLiteral("Абай");
  fake.route(QStringLiteral("GET"), kMedia, FakeAnswer::json(Json::object(), 503));
  try {
    runTask(service->fetchAuthorMedia(profile));
    // Reached only if nothing was thrown. Without it the test would pass when the service quietly
    // returned an empty list.
    ADD_FAILURE() << "a refused list gave media";
  } catch (const HttpException& error) {
    EXPECT_EQ(error.cause(), QStringLiteral("Author media unavailable"));
    EXPECT_EQ(error.url().path(), kMedia);
  }
  // The first answer is valid JSON with the list wrapped in an object, the second is cut off in
  // the middle. Both must end in the same error, so callers need to handle only one.
  for (const FakeAnswer& answer : {FakeAnswer::json(Json{{"items", Json::array()}}), FakeAnswer::text("[1,")}) {
    fake.route(QStringLiteral("GET"), kMedia, answer);
    try {
      runTask(service->fetchAuthorMedia(profile));
      ADD_FAILURE() << "an answer that is no list gave media";
    } catch (const FormatError& error) {
      EXPECT_STREQ(error.what(), "Expected media list");
    }
  }
}

// --- The encyclopedia's extract ------------------------------------------------------

QByteArray extractBody(const std::string& extract) {
  // The page title is fixed and differs from the name the tests pass to the reader, which is how
  // they can tell that the page address is built from the title.
  return dumpJson(pageAnswer("Бет", extract));
}

// Text before the first heading gives both the summary and the first section. Later sections are
// kept only if their body is long enough and their heading is not excluded.
TEST_F(AuthorServiceTest, ExtractsAreCutIntoSectionsWithTheirFloorsAndExclusions) {
  const std::string long600(600, 'a');
  const struct {
    const char* what;
    std::string extract;
    QString summary;
    QStringList headings;
  } cases[] = {
      {"no headings", "Қысқа мәтін.", QStringLiteral("Қысқа мәтін."), {"Өмірбаяны және шығармашылығы"}},
      {"600 characters", long600, QString(520, u'a') + QStringLiteral("..."), {"Өмірбаяны және шығармашылығы"}},
      {"a heading first", "== Өмірі ==\nАуылда туып, қалада оқыған, ұзақ жыл мұғалім болған.", QString(), {"Өмірі"}},
      {"a short section",
       "Кіріспе.\n== Өмірі ==\nҚысқа.\n=== Шығармалары ===\nОтыз әріптен ұзынырақ бір сөйлем осында.",
       QStringLiteral("Кіріспе."),
       {"Қысқаша мәлімет", "Шығармалары"}},
      {"excluded headings",
       "Кіріспе.\n== ДЕРЕККӨЗДЕР ==\nОтыз әріптен ұзынырақ бір сөйлем осында.\n== Сыртқы сілтемелер ==\n"
       "Отыз әріптен ұзынырақ бір сөйлем осында.\n== Тағы қараңыз ==\nОтыз әріптен ұзынырақ бір сөйлем осында.",
       QStringLiteral("Кіріспе."),
       {"Қысқаша мәлімет"}},
  };
  for (const auto& c : cases) {
    const std::optional<WikiExtractResult> result =
        AuthorService::readWikiExtract(extractBody(c.extract), QStringLiteral("Атау"));
    ASSERT_TRUE(result) << c.what;
    EXPECT_EQ(result->summaryText, c.summary) << c.what;
    QStringList headings;
    for (const AuthorBiographySection& s : result->extractSections) headings << s.heading;
    EXPECT_EQ(headings, c.headings) << c.what;
    EXPECT_EQ(result->pageUrl, wiki.baseUrl().toString() + QStringLiteral("/wiki/%D0%91%D0%B5%D1%82"));
  }
  const std::optional<WikiExtractResult> whole =
      AuthorService::readWikiExtract(extractBody(long600), QStringLiteral("Атау"));
  EXPECT_EQ(whole->extractSections[0].content, QString::fromStdString(long600));
  // Headings need no spaces inside the equals signs, and the body loses its outer spaces and line
  // breaks.
  const std::optional<WikiExtractResult> split = AuthorService::readWikiExtract(
      extractBody("Кіріспе.\n==Өмірі==\n  Ауылда туып, қалада оқыған, ұзақ жыл мұғалім болған.  \n"), "Атау");
  EXPECT_EQ(split->extractSections[1].content, QStringLiteral("Ауылда туып, қалада оқыған, ұзақ жыл мұғалім болған."));
}

// The reader takes each of these bodies without throwing and answers with none. They go from no
// JSON at all, through containers of the wrong kind at each level, to a proper page with a blank
// or absent text.
TEST_F(AuthorServiceTest, UnusableExtractsAreNone) {
  const char* bodies[] = {
      "",
      "[]",
      R"({"query": []})",
      R"({"query": {"pages": {}}})",
      R"({"query": {"pages": {"-1": {"title": "Жоқ", "missing": ""}}}})",
      R"({"query": {"pages": {"7": "бет"}}})",
      R"({"query": {"pages": {"7": {"title": "Бет", "extract": "   "}}}})",
      R"({"query": {"pages": {"7": {"title": "Бет"}}}})",
  };
  for (const char* body : bodies)
    EXPECT_EQ(AuthorService::readWikiExtract(QByteArray(body), QStringLiteral("Атау")), std::nullopt) << body;
  // A page without a title is the name's page.
  const auto untitled =
      AuthorService::readWikiExtract(R"({"query": {"pages": {"7": {"extract": "Мәтін"}}}})", QStringLiteral("А Б"));
  ASSERT_TRUE(untitled);
  EXPECT_TRUE(untitled->pageUrl.endsWith(u"/wiki/%D0%90_%D0%91"));
  // Not found on the host: no answer, and the look-up does not fail.
  EXPECT_EQ(runTask(service->fetchKazakhWikipediaProfile(QStringLiteral("Атау"))), std::nullopt);
}

// --- The local row ------------------------------------------------------------------

TEST_F(AuthorServiceTest, TheLocalRowTakesTwoThirdsFromAuthorsOfSeveralBooks) {
  const struct {
    int several;
    int single;
    int pickedSeveral;
    int pickedSingle;
  } cases[] = {{20, 30, 12, 6}, {3, 30, 3, 15}, {20, 2, 16, 2}, {3, 0, 3, 0}, {0, 0, 0, 0}};
  for (const auto& c : cases) {
    const AuthorCirclesResponse row =
        AuthorService::buildLocalAuthorCircles(18, catalogue(c.several, c.single), 77, std::nullopt);
    int several = 0;
    int single = 0;
    for (const AuthorCircleItem& item : row.authors) (item.bookCount >= 2 ? several : single)++;
    EXPECT_EQ(several, c.pickedSeveral) << c.several << "+" << c.single;
    EXPECT_EQ(single, c.pickedSingle) << c.several << "+" << c.single;
    // The visible count follows the row itself, while the pool counts every author found: for 20
    // and 30 that is 18 against 50. The 18 in the subtitle is the number asked for and stays even
    // when fewer are shown.
    EXPECT_EQ(row.visibleCount, int(row.authors.size()));
    EXPECT_EQ(row.totalAuthorsInPool, c.several + c.single);
    EXPECT_EQ(row.subtitle,
              QStringLiteral("Барлығы %1 автор · әр рет 18 автор алмасып тұрады").arg(c.several + c.single));
    EXPECT_EQ(row.rotationSeed, 77);
    EXPECT_EQ(row.displayTitle, QStringLiteral("Танымал авторлар"));
    EXPECT_EQ(row.category, QStringLiteral("Қазақ әдебиеті"));
    const QStringList names = namesOf(row.authors);
    EXPECT_EQ(QSet<QString>(names.begin(), names.end()).size(), names.size()) << "an author twice";
  }
}

// The row depends on nothing but its arguments, so the same seed can be used again to get the same
// row back.
TEST_F(AuthorServiceTest, OneSeedAndOneCatalogueGiveOneRow) {
  const QList<BookModel> books = catalogue(20, 30);
  const AuthorCirclesResponse first = AuthorService::buildLocalAuthorCircles(18, books, 123, std::nullopt);
  EXPECT_EQ(AuthorService::buildLocalAuthorCircles(18, books, 123, std::nullopt), first);
  // Five seeds need to give only two different orders. Asking for five would make the test depend
  // on chance matches.
  QSet<QStringList> orders;
  for (qint64 seed : {1, 2, 3, 4, 5})
    orders.insert(namesOf(AuthorService::buildLocalAuthorCircles(18, books, seed, {}).authors));
  EXPECT_GT(orders.size(), 1) << "the seed changes the pick";
  // The fixed generator, so that the row is the same on every build: the
  // first picks of seed 123 over this catalogue.
  EXPECT_EQ(namesOf(first.authors).mid(0, 3),
            QStringList({"Біркітапты ЖазушыЫ", "Көпкітапты АвторТ", "Біркітапты ЖазушыХ"}));
}

// All the scopes give fewer than 18 authors, so nobody is left out for lack of room and a missing
// name can only be the work of the filter.
TEST_F(AuthorServiceTest, TheLocalRowKeepsToItsScope) {
  QList<BookModel> books = {
      book("1", "Петр Иванов", "kaz", "Қазақ әдебиеті"),
      book("2", "Анна Петрова", "kaz", "Қазақ әдебиеті"),
      book("3", "Ерлан Серікұлы", "other", "Тарих"),
      book("4", "Сабит Муканов", "poem", "Қазақ поэзиясы"),
      book("5", "Жұмекен Нәжімеденов", "poem", "Қазақ поэзиясы"),
      book("6", "Айгүл Кемелбаева", "nocat", "Балалар"),
      book("7", "ISBN 5-00, Мағжан Жұмабаев", "kaz", "Қазақ әдебиеті"),
  };
  // The category object is gone while the id stays, so this book's author is expected only in the
  // case without a scope.
  books[5].category.reset();
  books << book("8", "Оралхан Бөкей", "kaz", "Қазақ әдебиеті");
  // An inactive book adds no author in any case, even though its category fits the first scope.
  books.last().isActive = false;
  const struct {
    std::optional<QString> category;
    QStringList names;
    QString title;
  } cases[] = {
      {QStringLiteral("Қазақ әдебиеті"),
       {"Анна Петрова", "Жұмекен Нәжімеденов", "Мағжан Жұмабайұлы"},
       QStringLiteral("Қазақ әдебиетінің көрнекті авторлары")},
      {QStringLiteral("ТАРИХ"), {"Ерлан Серікұлы"}, QStringLiteral("Танымал авторлар")},
      {QStringLiteral("Other"), {"Ерлан Серікұлы"}, QStringLiteral("Танымал авторлар")},
      {std::nullopt,
       {"Петр Иванов", "Анна Петрова", "Ерлан Серікұлы", "Сабит Муканов", "Жұмекен Нәжімеденов", "Айгүл Кемелбаева",
        "Мағжан Жұмабайұлы"},
       QStringLiteral("Танымал авторлар")},
  };
  for (const auto& c : cases) {
    const AuthorCirclesResponse row = AuthorService::buildLocalAuthorCircles(18, books, 5, c.category);
    QStringList names = namesOf(row.authors);
    // The seed decides the order of the row, so both lists are sorted and only the membership is
    // compared.
    names.sort();
    QStringList expected = c.names;
    expected.sort();
    EXPECT_EQ(names, expected) << c.category.value_or("(none)").toStdString();
    EXPECT_EQ(row.displayTitle, c.title);
    EXPECT_EQ(row.category, c.category.value_or(QStringLiteral("Қазақ әдебиеті")));
  }
  // Pictures already found are shown; initials are the author's own.
  const AuthorCirclesResponse row = AuthorService::buildLocalAuthorCircles(
      18, {book("1", "Ерлан Серікұлы")}, 5, std::nullopt, {{QStringLiteral("Ерлан Серікұлы"), QStringLiteral("u")}});
  ASSERT_EQ(row.authors.size(), 1);
  EXPECT_EQ(row.authors[0].avatarUrl, QStringLiteral("u"));
  EXPECT_EQ(row.authors[0].initials, QStringLiteral("ЕС"));
  // The local row is built from books alone, so it reports no articles for an author.
  EXPECT_EQ(row.authors[0].articleCount, 0);
}

// Covers the fallbacks for missing fields: the cover stands in for a missing thumbnail but does
// not replace one that is there, and an article with no type set becomes a general one with the
// matching label.
TEST_F(AuthorServiceTest, ArticlesMapToAuthorItems) {
  ArticleModel story;
  story.id = QStringLiteral("a1");
  story.title = QStringLiteral("Әңгіме");
  // The type is written with a capital here and must still be recognised as a story, both for the
  // label and for isStory.
  story.articleType = QStringLiteral("Story");
  story.coverImageUrl = QStringLiteral("/c.png");
  story.viewCount = 12;
  const AuthorArticleItem mapped = AuthorService::mapArticleToDto(story);
  EXPECT_EQ(mapped.articleTypeLabel, QStringLiteral("Әңгіме"));
  EXPECT_EQ(mapped.thumbnailUrl, QStringLiteral("/c.png"));
  EXPECT_TRUE(mapped.isStory());
  EXPECT_EQ(mapped.viewCount, 12);
  ArticleModel plain;
  plain.thumbnailUrl = QStringLiteral("/t.png");
  plain.coverImageUrl = QStringLiteral("/c.png");
  const AuthorArticleItem general = AuthorService::mapArticleToDto(plain);
  EXPECT_EQ(general.articleType, QStringLiteral("general"));
  EXPECT_EQ(general.articleTypeLabel, QStringLiteral("Мақала"));
  EXPECT_EQ(general.thumbnailUrl, QStringLiteral("/t.png"));
}

}  // namespace
}  // namespace maralen::testing
