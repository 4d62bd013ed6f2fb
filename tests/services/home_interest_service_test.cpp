/*
 * Tests how HomeInterestService records opens for each owner, keeps them as one stored JSON value
 * and works out the owner's dominant interest. A record call brings about the load, adds to the
 * history in memory and leads to a write of the whole of it; settle then waits until memory and
 * store agree. For the dominant interest, most cases put JSON into a ScriptedStore first and let a
 * fresh service in a nested AppContext read it. That context needs its clock and store installed
 * before the service loads. Owner, history and notices belong to the service of the current
 * context.
 */
#include "services/home_interest_service.h"
#include "storage/store_factory.h"
#include "support/coro_helpers.h"
#include "support/scripted_store.h"
#include "support/virtual_clock.h"
#include "utils/app_context.h"

#include <gtest/gtest.h>

#include <memory>

namespace maralen::testing {
namespace {

const QString kKey = QString::fromLatin1(HomeInterestService::kStorageKey);
constexpr qint64 kDay = HomeInterestService::kDayMs;

BookCategory category(const QString& id, const QString& name) {
  BookCategory out;
  out.id = id;
  out.name = name;
  return out;
}

// A category name gives the book a category object, even when the name is empty; an id alone
// leaves the book without one. recordBook treats the two differently, writing "n" only in the
// first case.
BookModel book(const QString& id, std::optional<QString> categoryId = std::nullopt,
               std::optional<QString> categoryName = std::nullopt) {
  BookModel out;
  out.id = id;
  out.categoryId = std::move(categoryId);
  if (categoryName) out.category = category(out.categoryId.value_or(QString()), *categoryName);
  return out;
}

ArticleModel article(const QString& id, std::optional<QString> type = std::nullopt) {
  ArticleModel out;
  out.id = id;
  out.articleType = std::move(type);
  return out;
}

// The least a counted record needs: kind, item id and time in milliseconds. Tests add the recorded
// category id "c" and name "n" where they matter.
Json entry(const char* kind, const std::string& id, qint64 at) {
  return Json{{"k", kind}, {"id", id}, {"t", at}};
}

// The interests over a store in memory, on virtual time. A nested
// application context used for a fresh service gets the virtual clock too.
class HomeInterestTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Has to come before anything is loaded or recorded, or the service would work on a different
    // store.
    StoreFactory::useStoreForTests(prefs);
    QObject::connect(&service(), &HomeInterestService::changed, &listener, [this] { ++notices; });
  }

  // Looked up anew on each call, because inside a nested AppContext it answers that context's
  // service. A reference kept from outside would still mean the outer one.
  static HomeInterestService& service() { return HomeInterestService::instance(); }
  qint64 now() const { return clock.clock.nowMs(); }

  // This counts as a write too, so a test that seeds the store starts with writes[kKey] at 1.
  void storeText(const QString& text) { runTask(prefs->setString(kKey, text)); }
  std::optional<Json> stored() const {
    const std::optional<QString> text = prefs->getString(kKey);
    return text ? std::optional(parseJson(*text)) : std::nullopt;
  }
  void load() { runTask(service().ensureLoaded()); }
  // Waits until the service holds `count` records of `owner`, and its
  // stored value equals what it holds.
  void settle(const QString& owner, size_t count) {
    // A failed ASSERT leaves only this helper; the calling test goes on with its next line.
    ASSERT_TRUE(waitUntil(
        [&] {
          const auto list = service().entries().find(toStd(owner));
          // The count shows that the records were taken in, the comparison that the latest write
          // has landed. An absent stored value is nullopt and equals no history.
          return list != service().entries().end() && list->size() == count && stored() == service().entries() &&
                 prefs->writes[kKey] >= 1;
        },
        "the records to be held and stored"));
  }
  // at() throws for an owner without a list, so call this once the records are known to be held.
  const Json& listOf(const QString& owner) const { return service().entries().at(toStd(owner)); }

  ScopedVirtualClock clock;
  std::shared_ptr<ScriptedStore> prefs = std::make_shared<ScriptedStore>();
  QObject listener;
  int notices = 0;
};

TEST_F(HomeInterestTest, TheOwnerIsTrimmedBlankIsGuestAndOnlyAChangeNotifies) {
  EXPECT_EQ(service().owner(), "guest");
  // The steps build on each other and the notices add up. The first two ask for "guest", which is
  // already the owner, and stay silent; the tab is blank too and leads back from "u1" to "guest",
  // which is a change.
  const struct {
    QString given;
    QString owner;
    int notices;
  } steps[] = {
      {"  ", "guest", 0}, {"", "guest", 0}, {" u1 ", "u1", 1}, {"u1", "u1", 1}, {"\t", "guest", 2}, {"u2", "u2", 3},
  };
  for (const auto& step : steps) {
    service().setOwner(step.given);
    EXPECT_EQ(service().owner(), step.owner) << step.given.toStdString();
    EXPECT_EQ(notices, step.notices) << step.given.toStdString();
  }
}

TEST_F(HomeInterestTest, EachOpenIsRecordedWithItsKindIdCategoryAndTime) {
  ArticleModel story = article("s1", "story");
  // Makes sure that the type "story" gives a story article; otherwise the missing record for s1
  // would prove nothing.
  ASSERT_TRUE(story.isStoryArticle());
  service().setOwner("u1");
  // Virtual time stands still unless a test advances it, so one stamp fits each of the records.
  const qint64 at = now();

  service().recordBook(book("b1", "c1", QStringLiteral("Жеке даму")));
  service().recordBook(book("b2"));
  service().recordBook(book("b3", "c3", QString()));
  service().recordBook(book("b4", "c4"));
  service().recordArticle(article("a1"));
  // Story articles are not recorded: seven calls are made, but six records are expected and s1 is
  // not among them.
  service().recordArticle(story);
  service().recordMediaSummary("course_7");
  settle("u1", 6);

  const Json expected = Json::array({
      Json{{"k", "book"}, {"id", "b1"}, {"c", "c1"}, {"n", "Жеке даму"}, {"t", at}},
      Json{{"k", "book"}, {"id", "b2"}, {"t", at}},
      // A category without a name still records its empty name.
      Json{{"k", "book"}, {"id", "b3"}, {"c", "c3"}, {"n", ""}, {"t", at}},
      Json{{"k", "book"}, {"id", "b4"}, {"c", "c4"}, {"t", at}},
      Json{{"k", "article"}, {"id", "a1"}, {"t", at}},
      Json{{"k", "media"}, {"id", "course_7"}, {"t", at}},
  });
  EXPECT_EQ(listOf("u1"), expected);
  EXPECT_EQ(*stored(), (Json{{"u1", expected}}));
  EXPECT_TRUE(service().isLoaded());
  // One notice for the owner, one for the load, one per recorded event.
  EXPECT_EQ(notices, 1 + 1 + 6);
}

TEST_F(HomeInterestTest, ABlankIdIsDroppedBeforeTheLoadIsEvenStarted) {
  service().recordBook(book("  "));
  service().recordArticle(article(""));
  service().recordMediaSummary(" \t");
  // Gives a load or write started by mistake the time to show itself before the checks.
  letEventsRun(50);
  EXPECT_FALSE(service().isLoaded());
  EXPECT_TRUE(prefs->attempts.isEmpty());
  EXPECT_EQ(notices, 0);
}

TEST_F(HomeInterestTest, AnOwnerKeepsItsLast300RecordsAndOtherOwnersAreUntouched) {
  Json many = Json::array();
  // The times run from now - 300 to now - 1, far inside the age limit, so only the limit on the
  // number of records can drop one.
  for (int i = 0; i < 300; ++i) many.push_back(entry("book", "b" + std::to_string(i), now() - 300 + i));
  const Json others = Json::array({entry("article", "x", now() - 10)});
  storeText(QString::fromUtf8(dumpJson(Json{{"u1", many}, {"u2", others}})));
  service().setOwner("u1");
  service().recordArticle(article("fresh"));
  settle("u1", 300);
  // 300 stored records and a new one make 301, so the oldest, b0, falls out. b299 moves from index
  // 299 to 298 and the new record comes last.
  EXPECT_EQ(listOf("u1").front().at("id"), "b1");
  EXPECT_EQ(listOf("u1").at(298).at("id"), "b299");
  EXPECT_EQ(listOf("u1").back(), entry("article", "fresh", now()));
  EXPECT_EQ(listOf("u2"), others);
}

TEST_F(HomeInterestTest, RecordsAgeOutOnlyWhenTheirOwnerRecordsAgain) {
  const qint64 limit = HomeInterestService::kMaxAgeMs;
  // The age limit is inclusive: a record of exactly kMaxAgeMs stays, one a millisecond older goes.
  // A time that is text or missing cannot be compared, and such a record is dropped as well. The
  // column is Json so that it can hold a number, text or null.
  const struct {
    const char* id;
    Json t;
    bool kept;
  } rows[] = {
      {"exactly-60-days", now() - limit, true},
      {"one-ms-older", now() - limit - 1, false},
      {"yesterday", now() - kDay, true},
      {"time-as-text", std::to_string(now()), false},
      {"no-time", nullptr, false},
  };
  Json stale = Json::array();
  for (const auto& row : rows) {
    Json record{{"k", "book"}, {"id", row.id}};
    // Null stands for a missing time here: the key is left out and not stored as null.
    if (!row.t.is_null()) record["t"] = row.t;
    stale.push_back(record);
  }
  // Older than the limit by a day, but under an owner for whom nothing is recorded in this test.
  const Json idle = Json::array({entry("book", "old", now() - limit - kDay)});
  storeText(QString::fromUtf8(dumpJson(Json{{"u1", stale}, {"idle", idle}})));
  service().setOwner("u1");
  service().recordMediaSummary("upload_1");
  // Two of the five old records survive, and the new one makes three.
  settle("u1", 3);
  QStringList kept;
  for (const Json& record : listOf("u1")) kept << fromStd(record.at("id").get<std::string>());
  EXPECT_EQ(kept, QStringList({"exactly-60-days", "yesterday", "upload_1"}));
  // The idle owner's old record stays until that owner records again.
  EXPECT_EQ(listOf("idle"), idle);
}

TEST_F(HomeInterestTest, TheLoadKeepsArraysOfObjectsAndAnyOtherStoredValueGivesAnEmptyHistory) {
  // In the last row "a" and "c" are not arrays and vanish with their owners. "b" keeps the one
  // element that is an object, and "d" stays as an owner with an empty list. Text that is no JSON,
  // or JSON that is no object at the top, counts as no history.
  const struct {
    std::optional<QString> stored;
    Json entries;
  } rows[] = {
      {std::nullopt, Json::object()},
      {QStringLiteral("not json"), Json::object()},
      {QStringLiteral("[1, 2]"), Json::object()},
      {QStringLiteral("\"text\""), Json::object()},
      {QStringLiteral(R"({"a": 5, "b": [1, {"k": "book", "id": "x"}, "y", null], "c": {"k": 1}, "d": []})"),
       Json{{"b", Json::array({Json{{"k", "book"}, {"id", "x"}}})}, {"d", Json::array()}}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.stored.value_or("(absent)").toStdString());
    // Each row needs a service that has not loaded yet, and a new context supplies one. It starts
    // without the test's clock and store, so both are installed before the service is used.
    const AppContext context;
    Clock::install(&clock.clock);
    const auto store = std::make_shared<ScriptedStore>();
    StoreFactory::useStoreForTests(store);
    if (row.stored) runTask(store->setString(kKey, *row.stored));
    int loadNotices = 0;
    // The fixture's connection belongs to the outer service, so the fresh one needs a connection
    // of its own.
    QObject::connect(&service(), &HomeInterestService::changed, &listener, [&] { ++loadNotices; });
    EXPECT_FALSE(service().isLoaded());
    // The second call is made before the first has been awaited, and a third follows after the
    // load. Together they may give only one notice, so the three calls have to share one load.
    QCoro::Task<void> first = service().ensureLoaded();
    QCoro::Task<void> second = service().ensureLoaded();
    runTask(std::move(first));
    runTask(std::move(second));
    runTask(service().ensureLoaded());
    EXPECT_TRUE(service().isLoaded());
    EXPECT_EQ(service().entries(), row.entries);
    EXPECT_EQ(loadNotices, 1);
  }
}

TEST_F(HomeInterestTest, RecordsMadeBeforeTheLoadEndsAreKeptAndTheLastWriteHoldsThemAll) {
  storeText(QString::fromUtf8(dumpJson(Json{{"guest", Json::array({entry("article", "earlier", now() - 5)})}})));
  // No call is awaited, so the records are made while the stored history is still being fetched.
  // They have to be added behind it, not replaced by it or put in its place.
  for (int i = 0; i < 20; ++i) service().recordArticle(article(QStringLiteral("a%1").arg(i)));
  settle("guest", 21);
  // Every write went through the one queue: the value on the store is the
  // last one, which holds all 21 records, however the writes interleaved.
  EXPECT_EQ(prefs->writes[kKey], 1 + 20);
  EXPECT_EQ(stored()->at("guest").size(), 21u);
  EXPECT_EQ(stored()->at("guest").front().at("id"), "earlier");
  EXPECT_EQ(stored()->at("guest").back().at("id"), "a19");
}

TEST_F(HomeInterestTest, AFailedWriteLosesNothingInMemoryAndTheNextWriteStoresAll) {
  prefs->failingKeys.insert(kKey);
  service().recordArticle(article("a1"));
  // The store counts a failed write as well, so a count of 1 means that the failure has happened.
  ASSERT_TRUE(waitUntil([&] { return prefs->writes[kKey] == 1; }, "the failed write"));
  EXPECT_EQ(listOf("guest").size(), 1u);
  prefs->failingKeys.clear();
  // A write carries the whole history and not just the new record, so this one also stores a1.
  service().recordArticle(article("a2"));
  settle("guest", 2);
  EXPECT_EQ(stored()->at("guest").size(), 2u);
}

// --- The dominant interest --------------------------------------------------

const QList<BookCategory> kCategories = {
    category("pd", QStringLiteral("Жеке даму")), category("kz", QStringLiteral("Қазақ әдебиеті")),
    category("hist", QStringLiteral("Тарих")), category("cat-proza", QStringLiteral("Проза"))};

// A count is one item on one day, however often it was opened. An interest needs at least three
// counts and more than any other interest has; a tie gives none.
TEST_F(HomeInterestTest, TheDominantInterestLeadsClearlyWithAtLeastThreeCountsADay) {
  const qint64 t = now();
  const QList<BookModel> books = {
      book("pd-book", "pd", QStringLiteral("Жеке даму")), book("kz-book", "kz", QStringLiteral("Қазақ әдебиеті")),
      book("hist-book", "hist", QStringLiteral("Тарих")), book("proza-book", "cat-proza", QStringLiteral("Проза"))};
  // Counted by hand, "4 against 3" has two literature books on two days each, which makes 4,
  // against three articles on one day. Without the second day of "proza-book" it is 3 to 3 and
  // nobody leads. The rows that expect nothing each miss one condition, such as a known kind, a
  // shelf for the book, or an age within the limit.
  const struct {
    const char* name;
    Json records;
    std::optional<HomeInterest> expected;
  } rows[] = {
      {"nothing", Json::array(), std::nullopt},
      {"two counts in all", Json::array({entry("article", "a", t), entry("article", "b", t)}), std::nullopt},
      {"three opens of one book on one day count once",
       Json::array({entry("book", "pd-book", t), entry("book", "pd-book", t - 1), entry("book", "pd-book", t - 2)}),
       std::nullopt},
      {"one book on three days",
       Json::array(
           {entry("book", "pd-book", t), entry("book", "pd-book", t - kDay), entry("book", "pd-book", t - 2 * kDay)}),
       HomeInterest::personalDevelopment},
      {"three articles", Json::array({entry("article", "a", t), entry("article", "b", t), entry("article", "c", t)}),
       HomeInterest::articles},
      {"three summaries",
       Json::array({entry("media", "course_1", t), entry("media", "course_2", t), entry("media", "upload_3", t)}),
       HomeInterest::mediaSummary},
      {"3 literature and 3 articles tie",
       Json::array({entry("book", "kz-book", t), entry("book", "kz-book", t - kDay), entry("book", "proza-book", t),
                    entry("article", "a", t), entry("article", "b", t), entry("article", "c", t)}),
       std::nullopt},
      {"4 against 3",
       Json::array({entry("book", "kz-book", t), entry("book", "kz-book", t - kDay), entry("book", "proza-book", t),
                    entry("book", "proza-book", t - kDay), entry("article", "a", t), entry("article", "b", t),
                    entry("article", "c", t)}),
       HomeInterest::literature},
      {"opens older than 60 days are ignored",
       Json::array({entry("article", "a", t), entry("article", "b", t),
                    entry("article", "c", t - HomeInterestService::kMaxAgeMs - 1)}),
       std::nullopt},
      {"a book on no shelf does not count",
       Json::array({entry("book", "hist-book", t), entry("book", "hist-book", t - kDay),
                    entry("book", "hist-book", t - 2 * kDay)}),
       std::nullopt},
      {"unknown kinds do not count",
       Json::array({entry("song", "s", t), entry("song", "s", t - kDay), entry("song", "s", t - 2 * kDay)}),
       std::nullopt},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const AppContext context;
    Clock::install(&clock.clock);
    StoreFactory::useStoreForTests(std::make_shared<ScriptedStore>());
    // First the case of an empty store: a finished load with no records gives no interest.
    runTask(HomeInterestService::instance().ensureLoaded());
    EXPECT_EQ(HomeInterestService::instance().dominant(books, kCategories), std::nullopt);
    const auto store = std::make_shared<ScriptedStore>();
    // The records are filed under "u1" while a fresh service starts as "guest", which allows the
    // check between the load and the change of owner.
    runTask(store->setString(kKey, QString::fromUtf8(dumpJson(Json{{"u1", row.records}}))));
    // A second context on top of the first gives another service that has not loaded, this time
    // over the store with records.
    const AppContext loaded;
    Clock::install(&clock.clock);
    StoreFactory::useStoreForTests(store);
    HomeInterestService& interests = HomeInterestService::instance();
    // None before the load, and for an owner without records.
    EXPECT_EQ(interests.dominant(books, kCategories), std::nullopt);
    runTask(interests.ensureLoaded());
    EXPECT_EQ(interests.dominant(books, kCategories), std::nullopt);
    // Changing the owner needs no new load, since the history of each stored owner is already in
    // memory.
    interests.setOwner("u1");
    EXPECT_EQ(interests.dominant(books, kCategories), row.expected);
  }
}

TEST_F(HomeInterestTest, ABookIsPlacedByItsCurrentCategoryElseByWhatWasRecordedWithItsOpen) {
  const qint64 t = now();
  // Makes the same open on three days, just enough for a lead, so the result depends only on where
  // the book is placed. A category id or name that is not given is left out of the record.
  const auto recorded = [&](const char* id, std::optional<const char*> c, std::optional<const char*> n) {
    Json out = Json::array();
    for (int day = 0; day < 3; ++day) {
      Json record{{"k", "book"}, {"id", id}, {"t", t - day * kDay}};
      if (c) record["c"] = *c;
      if (n) record["n"] = *n;
      out.push_back(record);
    }
    return out;
  };
  // "moved" has a category in the catalogue, "bare" is listed without one, and the id "gone" used
  // below is not in the catalogue at all.
  const QList<BookModel> catalogue = {book("moved", "pd", QStringLiteral("Жеке даму")), book("bare")};
  // The order of trust is the catalogue's category, then the recorded id or name. In the third row
  // the recorded name fits no shelf, but the id "kz" leads to a listed category that does. In the
  // fourth "cat-folklor" is not listed and counts by its fixed id.
  const struct {
    const char* name;
    Json records;
    std::optional<HomeInterest> expected;
  } rows[] = {
      {"the catalogue's category wins over the recorded one", recorded("moved", "kz", "Қазақ әдебиеті"),
       HomeInterest::personalDevelopment},
      {"a book gone from the catalogue keeps its recorded name", recorded("gone", std::nullopt, "Жеке даму"),
       HomeInterest::personalDevelopment},
      {"a recorded id of a shelf's category counts for that shelf", recorded("gone", "kz", "Басқа"),
       HomeInterest::literature},
      {"a shelf's fixed id counts without any category", recorded("gone", "cat-folklor", std::nullopt),
       HomeInterest::literature},
      {"a book without category in the catalogue falls back to the record", recorded("bare", "pd", std::nullopt),
       HomeInterest::personalDevelopment},
      {"a category that fits no shelf", recorded("gone", "hist", "Тарих"), std::nullopt},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const auto store = std::make_shared<ScriptedStore>();
    // Filed under "guest", the owner a fresh service starts with, so setOwner is not needed.
    runTask(store->setString(kKey, QString::fromUtf8(dumpJson(Json{{"guest", row.records}}))));
    const AppContext context;
    Clock::install(&clock.clock);
    StoreFactory::useStoreForTests(store);
    runTask(HomeInterestService::instance().ensureLoaded());
    EXPECT_EQ(HomeInterestService::instance().dominant(catalogue, kCategories), row.expected);
  }
}

// Loads `records` as the stored history of "guest" in a fresh context on
// the virtual clock and answers its dominant interest.
std::optional<HomeInterest> dominantOver(const Json& records, const QList<BookModel>& books,
                                         const QList<BookCategory>& categories, ScopedVirtualClock& clock) {
  // The store is filled before the context is made, so the service finds the history at its first
  // load. The context ends with this function, and two calls in one test therefore share no
  // history.
  const auto store = std::make_shared<ScriptedStore>();
  runTask(store->setString(kKey, QString::fromUtf8(dumpJson(Json{{"guest", records}}))));
  const AppContext context;
  Clock::install(&clock.clock);
  StoreFactory::useStoreForTests(store);
  runTask(HomeInterestService::instance().ensureLoaded());
  return HomeInterestService::instance().dominant(books, categories);
}

TEST_F(HomeInterestTest, DamagedRecordsAreLeftOutAndTheRestStillCount) {
  const qint64 t = now();
  const QList<BookModel> books = {book("kz-book", "kz", QStringLiteral("Қазақ әдебиеті"))};
  // Two sound opens of a literature book; a third, damaged one would make
  // the three a lead needs.
  const auto withThird = [&](Json third) {
    return Json::array({entry("book", "kz-book", t), entry("book", "kz-book", t - kDay), std::move(third)});
  };
  // The damaged rows carry a category id or name that would fit the literature shelf, so only the
  // damage can explain a missing result. A wrong type is not passed over in favour of the other
  // field: with the number 7 as id, the fitting name does not rescue the record. Null, by
  // contrast, is treated like an absent field.
  const struct {
    const char* name;
    Json third;
    std::optional<HomeInterest> expected;
  } rows[] = {
      {"a sound third open", entry("book", "gone", t - 2 * kDay), HomeInterest::literature},
      {"a time as text", Json{{"k", "book"}, {"id", "gone"}, {"t", std::to_string(t - 2 * kDay)}, {"c", "kz"}},
       std::nullopt},
      {"a time with a fraction", Json{{"k", "book"}, {"id", "gone"}, {"t", double(t - 2 * kDay) + 0.5}, {"c", "kz"}},
       std::nullopt},
      {"no time", Json{{"k", "book"}, {"id", "gone"}, {"c", "kz"}}, std::nullopt},
      {"a category id that is a number",
       Json{{"k", "book"}, {"id", "gone"}, {"t", t - 2 * kDay}, {"c", 7}, {"n", "Қазақ әдебиеті"}}, std::nullopt},
      {"a category name that is an object",
       Json{{"k", "book"}, {"id", "gone"}, {"t", t - 2 * kDay}, {"c", "kz"}, {"n", Json::object()}}, std::nullopt},
      {"a null category is only missing",
       Json{{"k", "book"}, {"id", "gone"}, {"t", t - 2 * kDay}, {"c", "kz"}, {"n", nullptr}}, HomeInterest::literature},
  };
  QList<BookCategory> categories = {category("kz", QStringLiteral("Қазақ әдебиеті"))};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    Json third = row.third;
    // The sound third open is placed by its recorded category.
    if (!third.contains("c") && !third.contains("n") && third.contains("t")) third["c"] = "kz";
    EXPECT_EQ(dominantOver(withThird(std::move(third)), books, categories, clock), row.expected);
  }
  // One damaged record says nothing on its own either.
  const QHash<QString, const BookModel*> none;
  EXPECT_EQ(HomeInterestService::classify(Json{{"k", "book"}, {"id", "x"}, {"c", true}}, none, categories),
            std::nullopt);
  // The same record with a proper id is placed, which ties the result above to the wrong type.
  // Neither record has a time: classify does not judge age.
  EXPECT_EQ(HomeInterestService::classify(Json{{"k", "book"}, {"id", "x"}, {"c", "kz"}}, none, categories),
            HomeInterest::literature);
}

TEST_F(HomeInterestTest, AnOpenCountsUntilExactlySixtyDaysHavePassedAndEachInterestCountsAnItemOnItsOwn) {
  const qint64 t = now();
  const qint64 sixty = HomeInterestService::kMaxAgeMs;
  // Three article opens on three days, the oldest exactly 60 days old.
  const Json edge =
      Json::array({entry("article", "a", t - sixty), entry("article", "a", t - kDay), entry("article", "a", t)});
  // All three counts are needed, so this passes only if an age of exactly the limit is still
  // accepted.
  EXPECT_EQ(dominantOver(edge, {}, kCategories, clock), HomeInterest::articles);
  // A millisecond later the oldest is out, and two counts lead nobody.
  clock->advance(1);
  EXPECT_EQ(dominantOver(edge, {}, kCategories, clock), std::nullopt);

  // The same id as an article and as a summary on one day: one count each,
  // so neither has three.
  const qint64 later = now();
  const Json mixed = Json::array({entry("article", "x", later), entry("media", "x", later),
                                  entry("article", "x", later - kDay), entry("media", "x", later - kDay)});
  EXPECT_EQ(dominantOver(mixed, {}, kCategories, clock), std::nullopt);
  // Days are UTC days since the epoch: two opens a minute apart across
  // midnight UTC are two days.
  const qint64 midnight = (later / kDay) * kDay;
  // The three opens fall on the day that starts at midnight, the day before and the one before
  // that, which makes three counts. If a day were taken as the 24 hours back from now, they could
  // fall together differently.
  const Json acrossMidnight = Json::array({entry("media", "m", midnight - 60'000), entry("media", "m", midnight),
                                           entry("media", "m", midnight - kDay - 60'000)});
  EXPECT_EQ(dominantOver(acrossMidnight, {}, kCategories, clock), HomeInterest::mediaSummary);
}

TEST_F(HomeInterestTest, RecordedOpensReachTheDominantInterestOfTheirOwner) {
  service().setOwner("u1");
  // The same article each time, so the three counts come from the days alone. Settling before the
  // clock moves makes sure that each record gets the time of its own day.
  for (int day = 0; day < 3; ++day) {
    service().recordArticle(article("a1"));
    settle("u1", size_t(day + 1));
    clock->advance(kDay);
  }
  // The clock was advanced after the last open too, so the records are one, two and three days old
  // here.
  EXPECT_EQ(service().dominant({}, kCategories), HomeInterest::articles);
  service().setOwner("u2");
  // The interest follows the current owner, and "u2" has recorded nothing.
  EXPECT_EQ(service().dominant({}, kCategories), std::nullopt);
}

}  // namespace
}  // namespace maralen::testing
