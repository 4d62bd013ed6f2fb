// The home's pure row rules: book and article order, the fresh heads and
// caps of the article rows, the merge, and the continue-reading filter.
#include "controllers/home/home_row_rules.h"

#include "platform/app_paths.h"
#include "utils/json.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

namespace maralen::testing {
namespace {

using namespace home_rows;

ArticleModel article(const QString& id, std::optional<QString> created, const char* type = nullptr,
                     std::optional<QString> published = std::nullopt) {
  ArticleModel a;
  a.id = id;
  a.title = QStringLiteral("Мақала ") + id;
  a.createdAt = std::move(created);
  a.publishedAt = std::move(published);
  // A null type leaves the field at its default, so an article made without one belongs to no
  // typed family.
  if (type) a.articleType = QString::fromLatin1(type);
  return a;
}

// Counts from noon UTC on a fixed date, so results don't depend on the clock: day(0) is 1 January
// 2025, day(3) is 4 January, and a larger n is newer.
QString day(int n) {
  return QDateTime(QDate(2025, 1, 1), QTime(12, 0), Qt::UTC).addDays(n).toString(Qt::ISODate);
}

// Works for any record with an id that a QStringList accepts, so books, articles and
// continue-reading items can all be compared as plain id lists.
template <typename Record>
QStringList idsOf(const QList<Record>& records) {
  QStringList ids;
  for (const Record& r : records) ids << r.id;
  return ids;
}

TEST(HomeRowRules, BooksAreNewestFirstOncePerIdWithTiesByChangeThenId) {
  const auto book = [](const char* id, std::optional<QString> created, qint64 updatedAt) {
    BookModel b;
    b.id = QString::fromLatin1(id);
    b.createdAt = created.value_or(QString());
    b.updatedAt = updatedAt;
    return b;
  };
  // Three books share day(1): c leads them with change value 9, then a and b tie on 5 and fall
  // back to id order. The blank id is dropped although day(9) would be the newest, b appears twice
  // but may come out once, and the book with no creation date goes last.
  const QList<BookModel> books = {book("b", day(1), 5),        book("a", day(1), 5), book("c", day(1), 9),
                                  book(" ", day(9), 1),        book("d", day(3), 0), book("b", day(0), 0),
                                  book("old", std::nullopt, 0)};
  EXPECT_EQ(idsOf(orderBooksForHome(books)), QStringList({"d", "c", "a", "b", "old"}));
  EXPECT_TRUE(orderBooksForHome({}).isEmpty());
}

TEST(HomeRowRules, ArticleDatesTakeTheFirstPresentTextOnly) {
  struct Case {
    const char* what;
    ArticleModel article;
    QDateTime expected;
  };
  // The expected date for an article without a readable one is local midnight, not UTC. The check
  // below compares milliseconds since the epoch, so how each QDateTime holds its zone does not
  // matter.
  const QDateTime fallback(QDate(2000, 1, 1), QTime(0, 0), Qt::LocalTime);
  // The choice between the two dates is made on presence, not on whether the text parses. In the
  // third case created is "soon", so the result is the fallback even though published holds a
  // valid day(4).
  const std::vector<Case> cases = {
      {"created", article("a", day(3)), QDateTime::fromString(day(3), Qt::ISODate)},
      {"published when no created", article("a", std::nullopt, nullptr, day(4)),
       QDateTime::fromString(day(4), Qt::ISODate)},
      {"an unreadable created does not fall through", article("a", QStringLiteral("soon"), nullptr, day(4)), fallback},
      {"none", article("a", std::nullopt), fallback},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(articleSortDate(c.article).toMSecsSinceEpoch(), c.expected.toMSecsSinceEpoch());
  }
}

TEST(HomeRowRules, RowsKeepTheirFreshHeadThenFollowTheRecommendationsUpToTheirCap) {
  QList<ArticleModel> general;
  for (int i = 0; i < 15; ++i) general << article(QStringLiteral("g%1").arg(i), day(i));
  general << article(QStringLiteral("g14"), day(0));  // a second copy of an id
  // g14 is recommended and is also the newest, so it tests that an article already in the head is
  // not placed a second time.
  const QStringList recommended = {"g3", "g14", "g7"};

  const QList<ArticleModel> generalRow = orderArticlesForHome(general, recommended, {});
  EXPECT_EQ(generalRow.size(), kGeneralCap);
  // The two newest lead; then the recommended ones not in the head; then newest first.
  EXPECT_EQ(idsOf(generalRow).mid(0, 5), QStringList({"g14", "g13", "g3", "g7", "g12"}));

  // The untyped article is the newest of all at day(20), so it would lead the row if the family
  // filter let it through.
  QList<ArticleModel> stories;
  for (int i = 0; i < 8; ++i) stories << article(QStringLiteral("s%1").arg(i), day(i), "story");
  stories << article(QStringLiteral("plain"), day(20));
  // The recommended s1 comes first although six stories are newer. With s7 hidden, the rest follow
  // from s6 downwards, and the row stops at five, which cuts off s2 and s0.
  const QList<ArticleModel> storyRow = orderArticlesForFamily(stories, QStringLiteral("story"), {"s1"}, {"s7"});
  EXPECT_EQ(idsOf(storyRow), QStringList({"s1", "s6", "s5", "s4", "s3"}));  // no head, hidden s7 left out

  // The two articles reach the author family by different routes: au1 through its category name,
  // in upper case with underscores, and au2 through an entry in its category list.
  ArticleModel author = article(QStringLiteral("au1"), day(2));
  author.categoryName = QStringLiteral("АВТОРЛАР_МЕН_КІТАПТАР");
  ArticleModel author2 = article(QStringLiteral("au2"), day(1));
  author2.categories = {ArticleCategorySlimModel{1, QStringLiteral("x"), QStringLiteral("authors-and-books"), {}, {}}};
  const QList<ArticleModel> mixed = {author, author2, article(QStringLiteral("g"), day(5))};
  // This row does have a fresh head: au1 is newer and stays in front, although au2 is the
  // recommended one.
  EXPECT_EQ(idsOf(orderAuthorArticlesForHome(mixed, {"au2"}, {})), QStringList({"au1", "au2"}));
  // An author-category article stays off the general row.
  EXPECT_EQ(idsOf(orderArticlesForHome(mixed, {}, {})), QStringList({"g"}));
  // Tokens are trimmed, lower-cased beyond ASCII too, and have underscores turned into hyphens, so
  // differently written category names compare equal.
  EXPECT_EQ(normalizeArticleCategoryToken(QStringLiteral("  АВТОРЛАР_МЕН_КІТАПТАР ")),
            QStringLiteral("авторлар-мен-кітаптар"));
}

TEST(HomeRowRules, MergedListsKeepFirstPlacesAndGoNewestFirst) {
  // Both copies share an id and a date, so the body is the one thing that tells them apart.
  ArticleModel bodyless = article(QStringLiteral("x"), day(1));
  ArticleModel withBody = article(QStringLiteral("x"), day(1));
  withBody.contentJson = QStringLiteral("[]");
  const QList<ArticleModel> merged =
      mergeArticleLists({bodyless, article(QStringLiteral(" "), day(9)), article(QStringLiteral("y"), day(0))},
                        {withBody, article(QStringLiteral("z"), day(3))});
  EXPECT_EQ(idsOf(merged), QStringList({"z", "x", "y"}));
  // The bodyless copy came first in the input, yet the merged x has the body from the second list.
  // The merge must not lose content when the same article arrives in both lists.
  EXPECT_TRUE(merged[1].contentJson.has_value());
}

TEST(HomeRowRules, ContinueReadingKeepsBooksAndUnfinishedVisibleArticles) {
  const auto item = [](const char* id, const char* title, bool isBook, int percent) {
    ContinueReadingItem i;
    i.id = QString::fromLatin1(id);
    i.title = QString::fromUtf8(title);
    i.isBook = isBook;
    i.progressPercent = percent;
    return i;
  };
  // The limit for articles is inclusive: 90 percent stays and 91 goes. Progress does not count
  // against books, so the one at 100 stays. A blank title drops an item even when it is a book.
  const QList<ContinueReadingItem> items = {item("book-done", "Кітап", true, 100), item("art-90", "Мақала", false, 90),
                                            item("art-91", "Мақала", false, 91),   item("hidden", "Мақала", false, 10),
                                            item("", "Атаусыз", true, 0),          item("untitled", " ", true, 0)};
  EXPECT_EQ(idsOf(filterVisibleContinueReading(items, {QStringLiteral("hidden")})),
            QStringList({"book-done", "art-90"}));
}

TEST(HomeRowRules, ACoverIsPresentableFromAnExistingFileOrAnAsset) {
  const QString file = QDir(AppPaths::ensure(AppPaths::temporary())).filePath(QStringLiteral("cover.jpg"));
  QFile written(file);
  // An assertion, not an expectation, because without the file on disk the first case would fail
  // for an unrelated reason.
  ASSERT_TRUE(written.open(QIODevice::WriteOnly));
  // These four bytes are not a real image, and the first case still expects true, so the rule
  // rests on the file existing and not on decoding it.
  written.write("jpeg");
  written.close();
  struct Case {
    const char* what;
    std::optional<QString> local, thumbnail, cover;
    bool expected;
  };
  // Sources are tried past ones that don't qualify: in the asset cover case a blank local path and
  // a remote thumbnail do not stop the cover from counting. Asset paths are trimmed first, as the
  // leading space in the thumbnail case shows. A remote address alone is not enough.
  const std::vector<Case> cases = {
      {"a local file", file, std::nullopt, std::nullopt, true},
      {"a missing local file", file + QStringLiteral(".gone"), std::nullopt, std::nullopt, false},
      {"an asset thumbnail", std::nullopt, QStringLiteral(" assets/offline/images/books/a.png"), std::nullopt, true},
      {"an asset cover", QStringLiteral("  "), QStringLiteral("https://x.test/a.png"),
       QStringLiteral("assets/offline/images/books/a.png"), true},
      {"remote only", std::nullopt, QStringLiteral("https://x.test/a.png"), std::nullopt, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    BookModel book;
    book.id = QStringLiteral("b");
    book.localCoverPath = c.local;
    book.thumbnailUrl = c.thumbnail;
    book.coverUrl = c.cover;
    EXPECT_EQ(bookCoverIsPresentable(book), c.expected);
  }
}

}  // namespace
}  // namespace maralen::testing

namespace maralen::testing {
namespace {

TEST(HomeRowRules, AFresherServerCopyKeepsWhatOnlyThisMachineKnows) {
  const auto make = [](const char* id, qint64 updatedAt) {
    BookModel b;
    b.id = QString::fromLatin1(id);
    b.updatedAt = updatedAt;
    return b;
  };
  BookModel shown = make("a", 1);
  shown.localCoverPath = QStringLiteral("/covers/a.png");
  shown.localFilePath = QStringLiteral("/books/a");
  shown.isDownloaded = true;
  shown.readingProgress = 0.5;
  BookModel bare = make("b", 1);
  bare.localCoverPath = QStringLiteral("  ");

  // The padded id must still match the shown "a", so ids are compared trimmed.
  BookModel incomingA = make(" a ", 2);
  incomingA.title = QStringLiteral("fresh");
  BookModel incomingB = make("b", 2);
  // The shown b has a blank cover path and no progress of its own, so here both server values
  // should come through: the new cover and 0.2.
  incomingB.localCoverPath = QStringLiteral("/covers/b.png");
  incomingB.readingProgress = 0.2;

  const QList<BookModel> merged =
      mergeIncrementalBookLists({shown, bare, make("", 1)}, {incomingA, incomingB, make("c", 3), make(" ", 4)});
  // The cases below are looked up by position, so a wrong size has to stop the test before the
  // loop can index past them. The three are a and b in their shown places and c appended; the
  // incoming blank id adds nothing.
  ASSERT_EQ(merged.size(), 3);
  struct Case {
    const char* what;
    std::optional<QString> cover;
    std::optional<QString> file;
    bool downloaded;
    double progress;
    qint64 updatedAt;
  };
  const std::vector<Case> cases = {
      {"the shown book's local state stays", QStringLiteral("/covers/a.png"), QStringLiteral("/books/a"), true, 0.5, 2},
      {"a blank local value takes the server's", QStringLiteral("/covers/b.png"), std::nullopt, false, 0.2, 2},
      {"a new book is appended", std::nullopt, std::nullopt, false, 0, 3},
  };
  for (qsizetype i = 0; i < merged.size(); ++i) {
    const Case& c = cases[size_t(i)];
    SCOPED_TRACE(c.what);
    EXPECT_EQ(merged[i].localCoverPath, c.cover);
    EXPECT_EQ(merged[i].localFilePath, c.file);
    EXPECT_EQ(merged[i].isDownloaded, c.downloaded);
    // For a, the local 0.5 survives although the incoming copy has a newer updatedAt.
    EXPECT_DOUBLE_EQ(merged[i].readingProgress, c.progress);
    EXPECT_EQ(merged[i].updatedAt, c.updatedAt);
  }
  EXPECT_EQ(merged[0].title, QStringLiteral("fresh"));
  EXPECT_EQ(merged[0].id, QStringLiteral(" a "));  // every other field is the server's

  EXPECT_TRUE(bookListsAreEqual(merged, merged));
  QList<BookModel> moved = merged;
  moved[1].localCoverPath.reset();
  EXPECT_FALSE(bookListsAreEqual(merged, moved));
  // Starts again from the merged list, so the cover removed above cannot affect the title check.
  moved = merged;
  moved[2].title = QStringLiteral("other title");
  EXPECT_TRUE(bookListsAreEqual(merged, moved));  // only id, cover path and updatedAt count
}

}  // namespace
}  // namespace maralen::testing
