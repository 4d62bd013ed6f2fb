/*
 * Checks how the offline snapshot service saves, merges and reads back the home and bookshelf
 * snapshots, and how it seeds the local library. Most snapshot tests put raw JSON into a
 * file-backed store, call the service, and then look at both the raw JSON left behind and the
 * parsed result. One test uses a store whose writes can be made to fail. The seeding tests run the
 * bootstrap over an in-memory store and then inspect the library. The store and the asset folder
 * have to be set before the service is used, because the tests reach it through instance() and
 * hand it neither.
 */
#include "services/offline_snapshot_service.h"

#include "platform/app_paths.h"
#include "services/book_local_db.h"
#include "storage/content_cache_store_io.h"
#include "storage/memory_store.h"
#include "storage/prefs_store.h"
#include "storage/store_factory.h"
#include "support/coro_helpers.h"
#include "support/scripted_store.h"
#include "support/startup_test_access.h"
#include "support/temp_app_folders.h"
#include "support/virtual_clock.h"
#include "utils/app_context.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

namespace maralen::testing {
namespace {

QString key(const char* name) {
  return QString::fromLatin1(name);
}

// Noon UTC on 1 January 2025 plus the given days, so a larger number is a newer date: dayOf(1) is
// 2025-01-02T12:00:00.000Z.
QString dayOf(int day) {
  return QDateTime(QDate(2025, 1, 1), QTime(12, 0), Qt::UTC).addDays(day).toString(Qt::ISODateWithMs);
}

// Without a body the contentJson key is left out entirely, which is how a list item that carries
// no text looks. The date goes into updatedAt, the key the sorting tests rely on.
Json articleJson(const QString& id, const QString& date, const std::optional<QString>& body = std::nullopt) {
  Json a = Json{{"id", toStd(id)}, {"title", toStd(QStringLiteral("Мақала ") + id)}, {"updatedAt", toStd(date)}};
  if (body) a["contentJson"] = toStd(*body);
  return a;
}

// Goes through fromJson, so a model and a raw article made from the same arguments describe the
// same record.
ArticleModel article(const QString& id, const QString& date, const std::optional<QString>& body = std::nullopt) {
  return ArticleModel::fromJson(articleJson(id, date, body));
}

BookModel book(const QString& id, int day = 0) {
  BookModel b;
  b.id = id;
  b.title = QStringLiteral("Кітап ") + id;
  b.createdAt = dayOf(day);
  // The same instant as createdAt, in milliseconds: 1735732800000 is 2025-01-01T12:00Z, and day 1
  // adds 86400000. The cast to qint64 matters, because as plain int the product would overflow
  // from day 25 on, at 2160000000.
  b.updatedAt = 1'735'732'800'000 + qint64(day) * 86'400'000;
  return b;
}

BookModel bookWithCover(const QString& id, const QString& cover, int day = 0) {
  BookModel b = book(id, day);
  b.coverUrl = cover;
  return b;
}

// Expects a list of objects. An object without an id adds an empty string, while an element that
// is not an object, or an id that is not a string, makes value() throw and so fails the test.
QStringList idsIn(const Json& list) {
  QStringList ids;
  for (const Json& item : list) ids << QString::fromStdString(item.value("id", std::string()));
  return ids;
}

template <typename Record>
QStringList idsOf(const QList<Record>& records) {
  QStringList ids;
  for (const Record& r : records) ids << r.id;
  return ids;
}

// A snapshot store on files in a temporary folder, and assets of the test's
// own in another.
class OfflineSnapshotTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto made = FileContentCacheStore::create(folders.path(QStringLiteral("content_cache_v1")), {},
                                              std::make_shared<MemoryStore>());
    store = runTask(made);
    StoreFactory::useStoreForTests(store);
    assets = folders.path(QStringLiteral("assets"));
    // Opening a file for writing does not create its parent folders, so writeAsset depends on this
    // path being there.
    QDir().mkpath(QDir(assets).filePath(QStringLiteral("offline/images/books")));
    OfflineSnapshotServiceTestAccess::setAssetFolder(assets);
  }

  // Returns void because ASSERT_TRUE needs that. The file is closed when the function ends, so the
  // bytes are on disk before the service looks for them.
  void writeAsset(const QString& relative, const QByteArray& bytes) {
    QFile file(QDir(assets).filePath(relative));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
  }
  // Writes straight to the store, past the service's merging and cleaning, so a test can plant
  // damaged or odd snapshots that a save would not produce.
  void putText(const char* name, const QString& text) {
    ASSERT_TRUE(runTask(PrefsStore(store).setString(key(name), text)));
  }
  void put(const char* name, const Json& object) { putText(name, QString::fromUtf8(dumpJson(object))); }
  std::optional<QString> text(const char* name) const { return PrefsStore(store).getString(key(name)); }
  // A missing key gives a null Json, on which at() throws. A check on a snapshot that was not
  // written therefore fails instead of passing quietly.
  Json stored(const char* name) const {
    const std::optional<QString> t = text(name);
    return t ? parseJson(t->toUtf8()) : Json();
  }
  static OfflineSnapshotService& service() { return OfflineSnapshotService::instance(); }

  // The service takes its time from this clock, which lets a test compare generatedAt with an
  // exact value.
  ScopedVirtualClock clock;
  TempAppFolders folders;
  std::shared_ptr<KvStore> store;
  QString assets;
};

// A table of stored text against asset text. The record id tells the source: "s" comes from the
// store and "a" from the asset. A copy that is blank, is not JSON or is not an object counts as
// absent, and the other source is tried. That holds in both directions, so a preferred but broken
// asset falls back to the stored copy.
TEST_F(OfflineSnapshotTest, ReadsTakeTheStoredCopyElseTheBuiltInOneElseNothing) {
  struct Case {
    const char* name;
    std::optional<QString> stored;  // none: nothing stored
    std::optional<QByteArray> asset;
    bool preferAsset;
    QString expected;  // the id of the record read, empty for the empty value
  };
  // Holds both articles and books so that the same text can serve as a home snapshot and as a
  // bookshelf snapshot.
  const QString storedHome = QString::fromUtf8(dumpJson(
      Json{{"articles", Json::array({articleJson("s", dayOf(1))})}, {"books", Json::array({book("s").toJson()})}}));
  const QByteArray assetHome = dumpJson(
      Json{{"articles", Json::array({articleJson("a", dayOf(1))})}, {"books", Json::array({book("a").toJson()})}});
  const std::vector<Case> cases = {
      {"stored", storedHome, assetHome, false, "s"},
      {"stored, asset preferred", storedHome, assetHome, true, "a"},
      {"asset unreadable, preferred", storedHome, QByteArray("{oops"), true, "s"},
      {"stored not JSON", QStringLiteral("{\"articles\": ["), assetHome, false, "a"},
      {"stored not an object", QStringLiteral("[1, 2]"), assetHome, false, "a"},
      {"stored blank", QStringLiteral("   "), assetHome, false, "a"},
      {"nothing stored", std::nullopt, assetHome, false, "a"},
      {"nothing at all", std::nullopt, std::nullopt, false, ""},
      {"nothing readable", QStringLiteral("nope"), QByteArray("[]"), false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // SetUp runs once for the whole table, so each round first removes both keys and both files.
    // Otherwise the "nothing at all" case would find what an earlier round left.
    for (const char* k : {OfflineSnapshotService::kHomeSnapshotKey, OfflineSnapshotService::kBookshelfSnapshotKey})
      runTask(PrefsStore(store).remove(key(k)));
    for (const char* file : {"offline/home_snapshot.json", "offline/bookshelf_snapshot.json"}) {
      QFile::remove(QDir(assets).filePath(QString::fromLatin1(file)));
      if (c.asset) writeAsset(QString::fromLatin1(file), *c.asset);
    }
    if (c.stored) {
      putText(OfflineSnapshotService::kHomeSnapshotKey, *c.stored);
      putText(OfflineSnapshotService::kBookshelfSnapshotKey, *c.stored);
    }
    // No expected id means an empty list, not a list holding one empty id.
    const QStringList expected = c.expected.isEmpty() ? QStringList() : QStringList{c.expected};
    const BookshelfSnapshotData shelf = runTask(service().readBookshelfSnapshot(c.preferAsset));
    EXPECT_EQ(idsOf(shelf.books), expected);
    // Only the bookshelf read takes the preference, so the home snapshot is checked just in the
    // rounds where the stored copy comes first.
    if (!c.preferAsset) {
      const HomeSnapshotData home = runTask(service().readHomeSnapshot());
      EXPECT_EQ(idsOf(home.articles), expected);
      EXPECT_EQ(idsOf(home.books), expected);
      if (expected.isEmpty()) {
        EXPECT_EQ(home, HomeSnapshotData{});
      }
    }
  }
}

TEST_F(OfflineSnapshotTest, ThePreviewIsStoredElseTheReducedFullSnapshotElseBuiltIn) {
  const QString body = QStringLiteral("[{\"type\":\"paragraph\",\"text\":\"Мәтін\"}]");
  // The bare 7 among the articles is not an object and must disappear in the reduction, which is
  // why one article is expected below. The ImagePaths key has a capital letter to show that the
  // removal does not depend on case.
  Json full = Json{{"generatedAt", "2026-01-02T03:04:05.678Z"},
                   {"articles", Json::array({articleJson("full-1", dayOf(2), body), 7})},
                   {"storyArticles", Json::array({articleJson("full-2", dayOf(1), body)})},
                   {"books", Json::array({Json{{"id", "b1"},
                                               {"title", "Кітап"},
                                               {"description", "Ұзын сипаттама"},
                                               {"ImagePaths", Json::array({"a.png"})}}})}};
  writeAsset(QStringLiteral("offline/home_preview.json"),
             dumpJson(Json{{"articles", Json::array({articleJson("built-in", dayOf(1))})}}));

  // Nothing stored: the built-in preview.
  EXPECT_EQ(idsOf(runTask(service().readHomePreview()).articles), QStringList({"built-in"}));

  // A full snapshot with a damaged preview: the full one, reduced.
  put(OfflineSnapshotService::kHomeSnapshotKey, full);
  // The last value is valid JSON but not an object, so being parseable is not enough for a stored
  // preview to be used.
  for (const QString& damaged : {QStringLiteral("{\"articles\": [oops"), QStringLiteral(""), QStringLiteral("3")}) {
    SCOPED_TRACE(damaged.toStdString());
    putText(OfflineSnapshotService::kHomePreviewKey, damaged);
    const HomeSnapshotData preview = runTask(service().readHomePreview());
    EXPECT_EQ(idsOf(preview.articles), QStringList({"full-1"}));
    EXPECT_EQ(idsOf(preview.storyArticles), QStringList({"full-2"}));
    // Stops the test before the front() calls below, which would be undefined on an empty list.
    ASSERT_EQ(preview.articles.size(), 1);
    EXPECT_FALSE(preview.articles.front().contentJson.has_value());
    EXPECT_FALSE(preview.storyArticles.front().hasContent());
    ASSERT_EQ(preview.books.size(), 1);
    EXPECT_FALSE(preview.books.front().description.has_value());
    EXPECT_TRUE(preview.books.front().imagePaths.isEmpty());
    EXPECT_EQ(preview.generatedAt, QDateTime(QDate(2026, 1, 2), QTime(3, 4, 5, 678), Qt::UTC));
  }
  // The full snapshot itself keeps its bodies.
  EXPECT_TRUE(runTask(service().readHomeSnapshot()).articles.front().hasContent());

  // A readable stored preview is taken as it is.
  put(OfflineSnapshotService::kHomePreviewKey, Json{{"articles", Json::array({articleJson("preview", dayOf(1))})}});
  EXPECT_EQ(idsOf(runTask(service().readHomePreview()).articles), QStringList({"preview"}));
}

// Heavy keys go from book and article rows whatever their case: Description, USERBOOKS and
// imagePathsString from the book, and Body, content_tags, CONTENT and contentJson from the
// article. Elsewhere a key called content survives, as in banners and in the unknown extra object.
// Row elements that are not objects are dropped.
TEST_F(OfflineSnapshotTest, APreviewOfAPreviewIsItselfAndTheInputStaysUnchanged) {
  const Json full = Json{
      {"schemaVersion", 4},
      {"extra", Json{{"content", "kept"}}},
      {"books",
       Json::array(
           {Json{{"id", "b"}, {"Description", "x"}, {"USERBOOKS", 1}, {"imagePathsString", "p"}, {"title", "Т"}},
            "not an object"})},
      {"authorArticles", Json::array({Json{{"id", "a"},
                                           {"Body", "x"},
                                           {"content_tags", "t"},
                                           {"CONTENT", 1},
                                           {"contentJson", "y"},
                                           {"summary", "s"}}})},
      {"banners", Json::array({Json{{"id", 1}, {"content", "banner keys stay"}}})},
  };
  const Json copy = full;
  const Json preview = OfflineSnapshotService::homePreviewMap(full);
  EXPECT_EQ(full, copy);
  EXPECT_EQ(preview.at("books"), Json::array({Json{{"id", "b"}, {"title", "Т"}}}));
  EXPECT_EQ(preview.at("authorArticles"), Json::array({Json{{"id", "a"}, {"summary", "s"}}}));
  EXPECT_EQ(preview.at("banners"), full.at("banners"));
  EXPECT_EQ(preview.at("extra"), full.at("extra"));
  EXPECT_EQ(preview.at("schemaVersion"), 4);
  // Reducing twice must change nothing more, so it does no harm if a preview is passed through the
  // reduction again.
  EXPECT_EQ(OfflineSnapshotService::homePreviewMap(preview), preview);
}

TEST_F(OfflineSnapshotTest, PartialSavesReplaceOnlyTheirKeys) {
  // A save keeps only books whose cover can be shown offline, so without this file the stored book
  // would vanish and the checks on books would fail.
  writeAsset(QStringLiteral("offline/images/books/ready.png"), QByteArray("png"));
  BookModel ready = bookWithCover("ready", "assets/offline/images/books/ready.png");
  // A save writes the resolved cover into both fields. Having them equal from the start lets the
  // stored entry come through unchanged, so it can be compared as raw JSON.
  ready.thumbnailUrl = ready.coverUrl;
  const Json readyBook = ready.toJson();
  const Json start = Json{{"schemaVersion", 7},
                          {"unknown", Json{{"left", "alone"}}},
                          {"banners", Json::array({BannerItem{}.toJson()})},
                          {"books", Json::array({readyBook})},
                          {"articles", Json::array({articleJson("kept", dayOf(3), QStringLiteral("[1]"))})},
                          {"continueReading", Json::array({ContinueReadingItem{}.toJson()})},
                          {"recommendedBookIds", Json::array({"ready"})}};
  put(OfflineSnapshotService::kHomeSnapshotKey, start);

  // Given but empty, so the banners are replaced by an empty array. The fields not named here
  // carry no value and leave their keys alone.
  runTask(service().saveHomeSnapshot({.banners = QList<BannerItem>{}}));
  Json now = stored(OfflineSnapshotService::kHomeSnapshotKey);
  EXPECT_EQ(now.at("banners"), Json::array());
  // The list includes a key the service does not know and a schema version of 7: both are carried
  // over, and the version is not reset to the 1 used for a new object.
  for (const char* same : {"schemaVersion", "unknown", "books", "articles", "continueReading", "recommendedBookIds"})
    EXPECT_EQ(now.at(same), start.at(same)) << same;
  EXPECT_EQ(QString::fromStdString(now.at("generatedAt").get<std::string>()),
            clock.clock.nowUtc().toString(Qt::ISODateWithMs));
  // Pins the text form too: exactly three digits of milliseconds and a final Z, as in
  // 2026-01-02T03:04:05.678Z.
  EXPECT_TRUE(QRegularExpression(QStringLiteral("^\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d\\.\\d{3}Z$"))
                  .match(QString::fromStdString(now.at("generatedAt").get<std::string>()))
                  .hasMatch());

  // Empty book and article lists keep the stored entries; an empty id list
  // is a value.
  runTask(service().saveHomeSnapshot(
      {.books = QList<BookModel>{}, .articles = QList<ArticleModel>{}, .recommendedBookIds = QStringList{}}));
  now = stored(OfflineSnapshotService::kHomeSnapshotKey);
  // Compared as parsed models, so an entry that was written again with the same meaning still
  // counts as kept.
  EXPECT_EQ(OfflineSnapshotService::parseHomeSnapshot(now).books,
            OfflineSnapshotService::parseHomeSnapshot(start).books);
  EXPECT_EQ(idsIn(now.at("books")), QStringList({"ready"}));
  EXPECT_EQ(now.at("articles"), start.at("articles"));
  EXPECT_EQ(now.at("recommendedBookIds"), Json::array());
  EXPECT_EQ(now.at("unknown"), start.at("unknown"));

  // The preview written beside it is the reduced full snapshot.
  EXPECT_EQ(stored(OfflineSnapshotService::kHomePreviewKey), OfflineSnapshotService::homePreviewMap(now));

  // Nothing stored and nothing built in: a new object at schema 1.
  runTask(PrefsStore(store).remove(key(OfflineSnapshotService::kBookshelfSnapshotKey)));
  runTask(service().saveBookshelfSnapshot(std::nullopt, std::nullopt, QStringList{QStringLiteral("x")}));
  const Json shelf = stored(OfflineSnapshotService::kBookshelfSnapshotKey);
  EXPECT_EQ(shelf.at("schemaVersion"), 1);
  EXPECT_EQ(shelf.at("recommendedBookIds"), Json::array({"x"}));
  // A list that was not given leaves no key at all in a new object, rather than an empty array.
  EXPECT_FALSE(shelf.contains("books"));
}

// A save reads the snapshot, changes its own keys and writes the whole object back. If two of them
// overlapped, the later write would start from an old copy and undo the earlier one, so they must
// run one after another in the order of the calls.
TEST_F(OfflineSnapshotTest, BackToBackSavesFromDifferentScreensAllLand) {
  // The book has no cover address of its own; it is kept because a file named after its id exists
  // among the built-in covers.
  writeAsset(QStringLiteral("offline/images/books/b1.png"), QByteArray("png"));
  auto first = service().saveHomeSnapshot({.articles = QList<ArticleModel>{article("a1", dayOf(1))}});
  auto second = service().saveHomeSnapshot({.books = QList<BookModel>{book("b1")}});
  auto third = service().saveHomeSnapshot({.recommendedArticleIds = QStringList{QStringLiteral("a1")}});
  auto shelfFirst = service().saveBookshelfSnapshot(QList<BookModel>{book("b1")});
  auto shelfSecond = service().saveBookshelfSnapshot(std::nullopt, std::nullopt, QStringList{QStringLiteral("b1")});
  // Only the last save of each snapshot is awaited. The earlier ones must be finished by then,
  // which the isReady checks confirm.
  runTask(third);
  runTask(shelfSecond);
  EXPECT_TRUE(first.isReady());
  EXPECT_TRUE(second.isReady());
  EXPECT_TRUE(shelfFirst.isReady());
  const Json home = stored(OfflineSnapshotService::kHomeSnapshotKey);
  EXPECT_EQ(idsIn(home.at("articles")), QStringList({"a1"}));
  EXPECT_EQ(idsIn(home.at("books")), QStringList({"b1"}));
  EXPECT_EQ(home.at("recommendedArticleIds"), Json::array({"a1"}));
  const Json shelf = stored(OfflineSnapshotService::kBookshelfSnapshotKey);
  EXPECT_EQ(idsIn(shelf.at("books")), QStringList({"b1"}));
  EXPECT_EQ(shelf.at("recommendedBookIds"), Json::array({"b1"}));
  // What was read back is what was stored.
  EXPECT_EQ(idsOf(runTask(service().readHomeSnapshot()).books), QStringList({"b1"}));
}

// Fresh and stored rows are joined by id, sorted newest first and cut to 60. Where both hold an
// id, the fresh fields win, but a missing body, a blank summary or a missing author is filled from
// the stored copy.
TEST_F(OfflineSnapshotTest, ArticleRowsKeepStoredBodiesAndStayNewestFirstWithinSixty) {
  const QString body = QStringLiteral("[{\"type\":\"paragraph\",\"text\":\"Толық мәтін\"}]");
  Json withSummary = articleJson("s1", dayOf(5), body);
  withSummary["summary"] = "Қысқаша";
  withSummary["author"] = "Автор";
  // The stored row repeats s2 with a much newer date and holds an object without an id and a plain
  // string. The last two must be dropped, and the repeat must not replace the first s2.
  put(OfflineSnapshotService::kHomeSnapshotKey,
      Json{{"storyArticles", Json::array({withSummary, articleJson("s2", dayOf(1), body), articleJson("s3", dayOf(9)),
                                          articleJson("s2", dayOf(20)), Json{{"title", "no id"}}, "text"})}});

  // Fresh list items come without bodies.
  ArticleModel fresh = article("s1", dayOf(6));
  // Two spaces rather than no value: a summary of whitespace must count as missing, or it would
  // overwrite the stored one.
  fresh.summary = QStringLiteral("  ");
  runTask(service().saveHomeSnapshot({.storyArticles = QList<ArticleModel>{fresh, article("n1", dayOf(7))}}));
  const Json row = stored(OfflineSnapshotService::kHomeSnapshotKey).at("storyArticles");
  // The order follows the dates: s3 on day 9, n1 on day 7, s1 on its fresh day 6, s2 on day 1. Had
  // the day 20 copy of s2 been taken, it would stand first.
  EXPECT_EQ(idsIn(row), QStringList({"s3", "n1", "s1", "s2"}));
  const Json& s1 = row.at(2);
  EXPECT_EQ(s1.at("contentJson"), toStd(body));
  EXPECT_EQ(s1.at("summary"), "Қысқаша");
  EXPECT_EQ(s1.at("author"), "Автор");
  // The date comes from the fresh item, so filling gaps from the stored copy must not bring back
  // its day 5.
  EXPECT_EQ(s1.at("updatedAt"), toStd(dayOf(6)));
  // The first stored copy of a repeated id stays.
  EXPECT_EQ(row.at(3).at("updatedAt"), toStd(dayOf(1)));

  // 70 fresh articles: the newest 60.
  QList<ArticleModel> many;
  // The ids run from m0 on day 100 to m69 on day 169. Keeping the newest 60 leaves m69 down to
  // m10, and m0 to m9 fall out.
  for (int i = 0; i < 70; ++i) many << article(QStringLiteral("m%1").arg(i), dayOf(100 + i));
  runTask(service().saveHomeSnapshot({.articles = many}));
  const Json general = stored(OfflineSnapshotService::kHomeSnapshotKey).at("articles");
  ASSERT_EQ(general.size(), 60u);
  EXPECT_EQ(idsIn(general).front(), QStringLiteral("m69"));
  EXPECT_EQ(idsIn(general).back(), QStringLiteral("m10"));
}

// Checks the number that articles are sorted by: milliseconds since the epoch, taken as the latest
// among the date keys found. Unreadable, negative or oversized values give 0 instead of an error.
TEST_F(OfflineSnapshotTest, SortDatesReadEveryFormAndOutOfRangeNumbersCountAsTheEpoch) {
  struct Case {
    const char* name;
    Json article;
    qint64 expected;
  };
  // The instant is 2023-11-14T22:13:20Z. The real number 1700000000.9 must give it exactly, so the
  // fraction is dropped before scaling to milliseconds; scaled first, it would end in 900.
  const qint64 instant = 1'700'000'000'000;
  const std::vector<Case> cases = {
      {"seconds", Json{{"updatedAt", 1'700'000'000}}, instant},
      {"milliseconds", Json{{"publishedAt", instant}}, instant},
      {"seconds as a real", Json{{"createdAt", 1'700'000'000.9}}, instant},
      {"seconds as text", Json{{"createTime", " 1700000000 "}}, instant},
      {"ISO text", Json{{"modifiedAt", "2023-11-14T22:13:20Z"}}, instant},
      {"the latest key wins", Json{{"createdAt", "2001-01-01T00:00:00Z"}, {"lastDownloadDate", 1'700'000'000}},
       instant},
      {"no date", Json::object(), 0},
      {"unreadable text", Json{{"updatedAt", "вчера"}}, 0},
      {"before the epoch", Json{{"updatedAt", -86'400}}, 0},
      {"out of range integer", Json{{"updatedAt", 9'223'372'036'854'775'807LL}}, 0},
      {"out of range unsigned", Json{{"updatedAt", 18'446'744'073'709'551'615ULL}}, 0},
      {"out of range real", Json{{"updatedAt", 1e300}}, 0},
      {"out of range text", Json{{"updatedAt", "99999999999999999"}}, 0},
  };
  for (const Case& c : cases) EXPECT_EQ(OfflineSnapshotService::rawSortDate(c.article), c.expected) << c.name;

  // A stored element with an impossible date no longer ends every save: it
  // sorts last and the rows around it keep being saved.
  Json broken = articleJson("broken", dayOf(0));
  // Converting a double this large to a 64-bit integer is undefined in C++, so the range has to be
  // checked before the conversion.
  broken["updatedAt"] = 1e300;
  put(OfflineSnapshotService::kHomeSnapshotKey, Json{{"articles", Json::array({broken})}});
  runTask(service().saveHomeSnapshot({.articles = QList<ArticleModel>{article("a1", dayOf(1))}}));
  // The second save reads back a row that already went through one merge with the broken element,
  // so the element must survive being saved as well as being loaded. With dates of day 2, day 1
  // and 0 the order is a2, a1, broken.
  runTask(service().saveHomeSnapshot({.articles = QList<ArticleModel>{article("a2", dayOf(2))}}));
  EXPECT_EQ(idsIn(stored(OfflineSnapshotService::kHomeSnapshotKey).at("articles")),
            QStringList({"a2", "a1", "broken"}));
}

// A book stays if it has a local cover path, if its cover address names a file among the assets,
// or if a cover file named after its id exists. Books with just a remote address are dropped,
// whether they are given or already stored.
TEST_F(OfflineSnapshotTest, OnlyBooksWhoseCoverShowsOfflineAreKept) {
  writeAsset(QStringLiteral("offline/images/books/seeded.jpeg"), QByteArray("jpeg"));
  writeAsset(QStringLiteral("offline/images/books/listed-cover.png"), QByteArray("png"));
  writeAsset(QStringLiteral("offline/images/books/twin.png"), QByteArray("png"));
  // A real file next to the assets folder, exactly where "assets/../outside.png" leads. The book
  // called escape is therefore refused because its path leaves the folder, not because the file is
  // missing.
  QFile outside(folders.path(QStringLiteral("outside.png")));
  ASSERT_TRUE(outside.open(QIODevice::WriteOnly));
  outside.write("png");
  outside.close();
  // The stored copy of "twin" is ready; the fresh one only has a remote cover.
  put(OfflineSnapshotService::kBookshelfSnapshotKey,
      Json{{"books", Json::array({bookWithCover("twin", "assets/offline/images/books/twin.png").toJson(),
                                  bookWithCover("stored-only", "https://cdn.example.invalid/s.png").toJson()})}});

  BookModel local = book("local", 3);
  // No file is expected at this path, yet the book is kept: having a local path is enough, and its
  // existence is not checked during the save.
  local.localCoverPath = QStringLiteral("/no/such/file.jpg");
  const QList<BookModel> given = {
      bookWithCover("remote", "https://cdn.example.invalid/r.png", 1),
      bookWithCover("seeded", "https://cdn.example.invalid/r.png", 2),
      local,
      bookWithCover("listed", " assets/offline/images/books/listed-cover.png ", 4),
      bookWithCover("escape", "assets/../outside.png", 5),
      bookWithCover("../outside", QString(), 6),
      bookWithCover("twin", "https://cdn.example.invalid/t.png", 7),
      bookWithCover("  ", "assets/offline/images/books/listed-cover.png", 8),
  };
  runTask(service().saveBookshelfSnapshot(given));
  const Json books = stored(OfflineSnapshotService::kBookshelfSnapshotKey).at("books");
  // Newest first: twin on day 7, listed on day 4, local on day 3, seeded on day 2. The book with
  // the blank id has a usable cover and the newest date, day 8, but is left out for want of an id.
  EXPECT_EQ(idsIn(books), QStringList({"twin", "listed", "local", "seeded"}));
  // An id that is not found gives a pair of nulls, the same as a book without cover addresses. The
  // null check for "local" below means something only because the id list above has shown that the
  // book is there.
  auto coverOf = [&books](const char* id) {
    for (const Json& b : books)
      if (b.at("id") == id) return std::pair(b.at("thumbnailUrl"), b.at("coverUrl"));
    return std::pair(Json(), Json());
  };
  // The given address was remote; the file found by id replaces it in both fields, so the stored
  // book no longer needs the network for its cover.
  EXPECT_EQ(coverOf("seeded"), std::pair(Json("assets/offline/images/books/seeded.jpeg"),
                                         Json("assets/offline/images/books/seeded.jpeg")));
  // The given address had spaces around it, and the stored one is the trimmed path.
  EXPECT_EQ(coverOf("listed").second, Json("assets/offline/images/books/listed-cover.png"));
  EXPECT_EQ(coverOf("twin").second, Json("assets/offline/images/books/twin.png"));
  EXPECT_EQ(coverOf("local"), std::pair(Json(nullptr), Json(nullptr)));

  // At most 60, the newest.
  writeAsset(QStringLiteral("offline/images/books/shared.png"), QByteArray("png"));
  QList<BookModel> many;
  // The books run from n0 on day 100 to n69 on day 169 and share one cover file, which is allowed.
  // The newest 60 are n10 to n69, so n9 is the first to fall out, along with the older books saved
  // above.
  for (int i = 0; i < 70; ++i)
    many << bookWithCover(QStringLiteral("n%1").arg(i), "assets/offline/images/books/shared.png", 100 + i);
  runTask(service().saveBookshelfSnapshot(many));
  const QStringList kept = idsIn(stored(OfflineSnapshotService::kBookshelfSnapshotKey).at("books"));
  ASSERT_EQ(kept.size(), 60);
  EXPECT_FALSE(kept.contains(QStringLiteral("n9")));
  EXPECT_TRUE(kept.contains(QStringLiteral("n69")));
}

TEST_F(OfflineSnapshotTest, IdListsAreTrimmedWithoutRepeatsAndContinueReadingIsBounded) {
  // Trimming comes before the check for repeats: " a " and "a" become one entry, the blank ones
  // go, and "b" keeps its place after it.
  const QStringList messy = {QStringLiteral(" a "), QStringLiteral("a"), QString(), QStringLiteral("  "),
                             QStringLiteral("b")};
  QList<ContinueReadingItem> reading;
  // Five more than the limit of 20 that a save keeps.
  for (int i = 0; i < 25; ++i) reading << ContinueReadingItem{QStringLiteral("c%1").arg(i), QStringLiteral("Т")};
  runTask(service().saveHomeSnapshot(
      {.continueReading = reading, .recommendedBookIds = messy, .recommendedArticleIds = messy}));
  runTask(service().saveBookshelfSnapshot(std::nullopt, std::nullopt, messy));
  const Json home = stored(OfflineSnapshotService::kHomeSnapshotKey);
  EXPECT_EQ(home.at("recommendedBookIds"), Json::array({"a", "b"}));
  EXPECT_EQ(home.at("recommendedArticleIds"), Json::array({"a", "b"}));
  EXPECT_EQ(home.at("continueReading").size(), 20u);
  EXPECT_EQ(stored(OfflineSnapshotService::kBookshelfSnapshotKey).at("recommendedBookIds"), Json::array({"a", "b"}));

  // Read back through the same cleaning, whatever was stored.
  put(OfflineSnapshotService::kHomeSnapshotKey,
      Json{{"recommendedBookIds", Json::array({" x ", nullptr, 5, "x", ""})}, {"continueReading", "not a list"}});
  const HomeSnapshotData data = runTask(service().readHomeSnapshot());
  EXPECT_EQ(data.recommendedBookIds, QStringList({"x", "5"}));
  EXPECT_TRUE(data.continueReading.isEmpty());
}

// The index covers the four article rows in order. The first copy of an id is taken unless a later
// one has a body and the first has none: "x" comes from the story row for its body, while "twice"
// has no body in either row and keeps the title from the first.
TEST_F(OfflineSnapshotTest, ArticleLookUpPrefersACopyWithABody) {
  const QString body = QStringLiteral("[{\"type\":\"paragraph\",\"text\":\"Мәтін\"}]");
  Json firstBare = articleJson("twice", dayOf(1));
  firstBare["title"] = "бірінші";
  Json secondBare = articleJson("twice", dayOf(1));
  secondBare["title"] = "екінші";
  // The text among the articles and the row that is not a list must be passed over without hiding
  // the good entries around them.
  put(OfflineSnapshotService::kHomeSnapshotKey,
      Json{{"articles", Json::array({articleJson("x", dayOf(1)), firstBare, "not an object"})},
           {"authorArticles", "not a list"},
           {"storyArticles", Json::array({articleJson("x", dayOf(2), body), secondBare})},
           {"currentAffairsArticles", Json::array({articleJson("y", dayOf(3), body)})}});
  // Builds the index before the look-ups, so the part after the save really tests that a filled
  // index is thrown away.
  runTask(service().warmHomeArticleIndex());

  // The asked id is trimmed before the search, and an id of spaces alone finds nothing.
  const std::optional<ArticleModel> x = runTask(service().findHomeArticleById(QStringLiteral("  x ")));
  ASSERT_TRUE(x.has_value());
  EXPECT_EQ(x->contentJson, body);
  const std::optional<ArticleModel> twice = runTask(service().findHomeArticleById(QStringLiteral("twice")));
  ASSERT_TRUE(twice.has_value());
  EXPECT_EQ(twice->title, QStringLiteral("бірінші"));
  EXPECT_TRUE(runTask(service().findHomeArticleById(QStringLiteral("y"))).has_value());
  EXPECT_FALSE(runTask(service().findHomeArticleById(QStringLiteral("missing"))).has_value());
  EXPECT_FALSE(runTask(service().findHomeArticleById(QStringLiteral("   "))).has_value());

  // A save drops the index: the next look-up sees the new row.
  runTask(service().saveHomeSnapshot({.authorArticles = QList<ArticleModel>{article("new", dayOf(4), body)}}));
  const std::optional<ArticleModel> added = runTask(service().findHomeArticleById(QStringLiteral("new")));
  ASSERT_TRUE(added.has_value());
  EXPECT_TRUE(added->hasContent());
}

// Five entries become three: the blank id is dropped, and " one " and "one" count as the same
// article. A merged article stands where its first copy stood, so it comes before "two" even
// though its second copy is in a later row.
TEST_F(OfflineSnapshotTest, AllArticlesMergesTheFourRowsByTrimmedId) {
  HomeSnapshotData data;
  ArticleModel bare = article(" one ", dayOf(1));
  data.articles = {bare, article("", dayOf(1))};
  data.storyArticles = {article("two", dayOf(2))};
  data.currentAffairsArticles = {article("one", dayOf(1), QStringLiteral("[1]")), article("three", dayOf(3))};
  const QList<ArticleModel> all = data.allArticles();
  ASSERT_EQ(all.size(), 3);
  EXPECT_EQ(all.at(0).id.trimmed(), QStringLiteral("one"));
  // The earlier copy is the first argument of the merge, so the order of the rows decides which
  // side leads.
  EXPECT_EQ(all.at(0), ArticleModel::mergeDuplicates(bare, data.currentAffairsArticles.front()));
  EXPECT_EQ(all.at(1).id, QStringLiteral("two"));
  EXPECT_EQ(all.at(2).id, QStringLiteral("three"));
}

TEST(OfflineSnapshotFailures, AFailedWriteIsLoggedAndTheNextSaveLands) {
  TempAppFolders folders;
  auto store = std::make_shared<ScriptedStore>();
  StoreFactory::useStoreForTests(store);
  OfflineSnapshotServiceTestAccess::setAssetFolder(folders.path(QStringLiteral("no-assets")));
  OfflineSnapshotService& service = OfflineSnapshotService::instance();
  // The preview key is left out on purpose of the test: a preview write would succeed, so its
  // absence below shows that it was not attempted after the full snapshot failed.
  store->failingKeys = {key(OfflineSnapshotService::kHomeSnapshotKey),
                        key(OfflineSnapshotService::kBookshelfSnapshotKey)};
  // The failure must stay inside the save. Its task finishes normally, so a screen that saves does
  // not have to handle a full or broken store.
  EXPECT_NO_THROW(runTask(service.saveHomeSnapshot({.recommendedBookIds = QStringList{QStringLiteral("lost")}})));
  EXPECT_NO_THROW(runTask(service.saveBookshelfSnapshot(std::nullopt, std::nullopt, QStringList{"lost"})));
  EXPECT_FALSE(store->getString(key(OfflineSnapshotService::kHomeSnapshotKey)).has_value());
  // The full snapshot failed, so no preview went beside it.
  EXPECT_FALSE(store->getString(key(OfflineSnapshotService::kHomePreviewKey)).has_value());

  // Writes work again from here. Since saves of a snapshot wait for one another, a failed one must
  // not leave those after it blocked or failing.
  store->failingKeys.clear();
  runTask(service.saveHomeSnapshot({.recommendedBookIds = QStringList{QStringLiteral("kept")}}));
  runTask(service.saveBookshelfSnapshot(std::nullopt, std::nullopt, QStringList{"kept"}));
  EXPECT_EQ(runTask(service.readHomeSnapshot()).recommendedBookIds, QStringList({"kept"}));
  EXPECT_EQ(runTask(service.readBookshelfSnapshot()).recommendedBookIds, QStringList({"kept"}));
}

// --- The one-time seeding of the library -------------------------------------

class OfflineSeedingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    StoreFactory::useStoreForTests(store);
    // These tests start from the real source seed; a test that needs its own content sets another
    // folder before it runs the bootstrap.
    OfflineSnapshotServiceTestAccess::setAssetFolder(OfflineSnapshotServiceTestAccess::sourceAssets());
  }
  // A flag that was not written reads as false, so "not seeded" covers both a missing and a false
  // value.
  bool seededFlag() const {
    return PrefsStore(store).getBool(QString::fromLatin1(OfflineSnapshotService::kSeededKey)).value_or(false);
  }
  // Hidden records are counted as well, so the totals below compare the whole library with the
  // seed.
  static QList<BookModel> allBooks() {
    BookListQuery everything;
    everything.includeDeleted = true;
    everything.includeInactive = true;
    return runTask(BookLocalDb::instance().getBooks(everything));
  }
  // A snapshot of the test's own in a folder of its own.
  QString writeAssets(const QByteArray& snapshot) {
    const QString folder = folders.path(QStringLiteral("assets"));
    QDir().mkpath(QDir(folder).filePath(QStringLiteral("offline")));
    QFile file(QDir(folder).filePath(QString::fromLatin1(OfflineSnapshotService::kBookshelfAsset)));
    EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(snapshot);
    return folder;
  }

  TempAppFolders folders;
  std::shared_ptr<MemoryStore> store = std::make_shared<MemoryStore>();
};

TEST_F(OfflineSeedingTest, AnEmptyLibraryGetsTheBuiltInBooksOncePerProcess) {
  // The expected counts are read from the asset itself, so adding books to the seed does not
  // require a change here.
  const BookshelfSeed seed = OfflineSnapshotService::readBookshelfSeed(
      QDir(OfflineSnapshotService::assetFolder())
          .filePath(QString::fromLatin1(OfflineSnapshotService::kBookshelfAsset)));
  ASSERT_FALSE(seed.books.isEmpty());
  ASSERT_FALSE(seed.categories.isEmpty());
  for (const BookModel& book : seed.books) {
    EXPECT_FALSE(book.title.trimmed().isEmpty());
    EXPECT_TRUE(book.author && !book.author->isEmpty()) << book.title.toStdString();
    EXPECT_TRUE(std::any_of(book.title.begin(), book.title.end(),
                            [](QChar c) { return c.unicode() >= 0x0400 && c.unicode() <= 0x04FF; }))
        << "not a Kazakh title: " << book.title.toStdString();
  }

  // Callers that arrive together share one run.
  OfflineSnapshotService& service = OfflineSnapshotService::instance();
  // Both calls are made before either is awaited, so the second arrives while the first run may
  // still be under way.
  auto first = service.bootstrapBookDataIfNeeded();
  auto second = service.bootstrapBookDataIfNeeded();
  runTask(first);
  runTask(second);
  EXPECT_EQ(allBooks().size(), seed.books.size());
  EXPECT_EQ(runTask(BookLocalDb::instance().getCategories(true)).size(), seed.categories.size());
  EXPECT_TRUE(seededFlag());

  // Later calls return the finished run: nothing is seeded again.
  runTask(BookLocalDb::instance().clearOfflineData());
  runTask(service.bootstrapBookDataIfNeeded());
  EXPECT_TRUE(allBooks().isEmpty());
}

// Three kinds of book meet here: one the library shares with the seed and that has a remote cover,
// one it shares but with a downloaded cover, and the ones it lacks. The first has just its cover
// addresses changed, the second is left alone, and the rest are added.
TEST_F(OfflineSeedingTest, ALibraryWithBooksAndCategoriesKeepsItsRecordsAndGainsTheBuiltInCovers) {
  BookCategory category;
  category.id = QStringLiteral("c-local");
  category.name = QStringLiteral("Менің санатым");
  BookModel book;
  // The count at the end depends on this id and the next being in the seed. If either were removed
  // from it, that book would be counted on top of the seed's.
  book.id = QStringLiteral("7a1c9e40-2d3b-4f5a-8b6c-1e2f3a4b5c01");  // the id of a built-in book
  book.title = QStringLiteral("Өзгертілген атау");
  book.categoryId = category.id;
  book.coverUrl = QStringLiteral("https://cdn.example.invalid/cover.jpg");
  BookModel downloaded;
  downloaded.id = QStringLiteral("7a1c9e40-2d3b-4f5a-8b6c-1e2f3a4b5c02");  // another built-in one
  downloaded.title = QStringLiteral("Жүктелген");
  downloaded.localCoverPath = QStringLiteral("/covers/downloaded.jpg");
  runTask(BookLocalDb::instance().upsertCategories({category}));
  runTask(BookLocalDb::instance().upsertBooks({book, downloaded}));

  runTask(OfflineSnapshotService::instance().bootstrapBookDataIfNeeded());
  const BookshelfSeed seed = OfflineSnapshotService::readBookshelfSeed(
      QDir(OfflineSnapshotService::assetFolder())
          .filePath(QString::fromLatin1(OfflineSnapshotService::kBookshelfAsset)));
  const std::optional<BookModel> kept = runTask(BookLocalDb::instance().getBookById(book.id));
  ASSERT_TRUE(kept.has_value());
  // Its own record, pointed at the built-in cover of its twin.
  EXPECT_EQ(kept->title, book.title);
  EXPECT_EQ(kept->categoryId, book.categoryId);
  EXPECT_EQ(kept->coverUrl, QStringLiteral("assets/offline/images/books/%1.png").arg(book.id));
  EXPECT_EQ(kept->thumbnailUrl, kept->coverUrl);
  const std::optional<BookModel> own = runTask(BookLocalDb::instance().getBookById(downloaded.id));
  ASSERT_TRUE(own.has_value());
  EXPECT_EQ(own->title, downloaded.title);
  EXPECT_EQ(own->localCoverPath, downloaded.localCoverPath);
  // With a local cover path present the built-in address is not filled in, so the downloaded file
  // remains the book's cover.
  EXPECT_FALSE(own->coverUrl.has_value());
  // The built-in books it lacked are added; its categories are its own.
  EXPECT_EQ(allBooks().size(), seed.books.size());
  // One local category is enough to keep the built-in ones out; they are added only to a library
  // that has none.
  EXPECT_EQ(runTask(BookLocalDb::instance().getCategories(true)).size(), 1);
  EXPECT_TRUE(seededFlag());
}

// Without a usable seed the bootstrap must neither throw nor set the flag. A valid snapshot with
// empty lists is treated the same way, so the flag means that something was really seeded.
TEST_F(OfflineSeedingTest, ASnapshotThatCannotBeReadEndsTheRunQuietly) {
  struct Case {
    const char* name;
    std::optional<QByteArray> snapshot;  // none: no file
  };
  const std::vector<Case> cases = {
      {"no file", std::nullopt},
      {"not JSON", QByteArray("{\"books\": [")},
      {"not an object", QByteArray("[1, 2]")},
      {"nothing in it", QByteArray("{\"categories\": [], \"books\": []}")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A finished bootstrap is kept and returned to later calls, so each round needs a new context
    // to get a run of its own. The root, the store and the asset folder are set again after it is
    // made.
    AppContext context;
    AppPaths::setRoot(folders.root());
    // The same store serves every round, so a flag wrongly set by one case would still be seen in
    // the next.
    StoreFactory::useStoreForTests(store);
    const QString folder = c.snapshot ? writeAssets(*c.snapshot) : folders.path(QStringLiteral("no-assets"));
    OfflineSnapshotServiceTestAccess::setAssetFolder(folder);
    EXPECT_NO_THROW(runTask(OfflineSnapshotService::instance().bootstrapBookDataIfNeeded()));
    EXPECT_TRUE(allBooks().isEmpty());
    EXPECT_FALSE(seededFlag());
  }
}

// One bad record costs just itself. Of the books, b2 has text where an object belongs, b3 has text
// where a number belongs, and one entry is null, which leaves b1 and b4 in their order. The
// categories lose the 7 and the text in the same way.
TEST_F(OfflineSeedingTest, RecordsThatDoNotReadAreSkippedAndTheRestSeeded) {
  const QString folder = writeAssets(R"({
    "categories": [{"id": "c1", "name": "Поэзия"}, 7, "text"],
    "books": [
      {"id": "b1", "title": "Қалқаман-Мамыр", "categoryId": "c1", "author": "Шәкәрім"},
      {"id": "b2", "title": "Бұзылған", "category": "not an object"},
      {"id": "b3", "title": "Тағы бір", "readingProgress": "half"},
      null,
      {"id": "b4", "title": "Ботагөз", "categoryId": "c1"}
    ]
  })");
  // Takes a path directly, so it works before the asset folder is switched; the bootstrap below
  // does need the switch.
  const BookshelfSeed seed = OfflineSnapshotService::readBookshelfSeed(
      QDir(folder).filePath(QString::fromLatin1(OfflineSnapshotService::kBookshelfAsset)));
  ASSERT_EQ(seed.categories.size(), 1);
  QStringList ids;
  for (const BookModel& book : seed.books) ids << book.id;
  EXPECT_EQ(ids, QStringList({"b1", "b4"}));

  OfflineSnapshotServiceTestAccess::setAssetFolder(folder);
  runTask(OfflineSnapshotService::instance().bootstrapBookDataIfNeeded());
  EXPECT_EQ(allBooks().size(), 2);
  // Skipped records do not hold the flag back: two good books are enough for the seeding to count
  // as done.
  EXPECT_TRUE(seededFlag());
}

}  // namespace
}  // namespace maralen::testing
