/*
 * Pins down how HomeDiscoverySelection places books on shelves and picks which items to show at a
 * given time. Category names and fixed ids decide the shelf, shelves supply pools and previews,
 * and a hash tied to the day orders the items while three-hour slots move the starting place.
 * Results are compared as id lists, so order counts as much as content. Time comes from a virtual
 * clock in a fixed zone, which makes the expected orders repeatable. The last test covers the ids
 * and text markers of MediaBookSummary, whose objects also feed the order tests.
 */
#include "services/home_discovery_selection.h"

#include "models/media_book_summary.h"
#include "support/qt_printers.h"
#include "support/virtual_clock.h"
#include "text/kz2tote_service.h"

#include <gtest/gtest.h>

namespace maralen::testing {
namespace {

// These titles are the keys by which a shelf is asked for, and some rows use them as category
// names too.
const QString kPersonal = QStringLiteral("Тұлғалық даму");
const QString kKazakh = QStringLiteral("Қазақ әдебиеті");
const QString kWorld = QStringLiteral("Әлем әдебиеті");

BookCategory category(const QString& id, const QString& name, bool deleted = false) {
  BookCategory c;
  c.id = id;
  c.name = name;
  c.deleted = deleted;
  return c;
}

// The defaults describe a book that passes the pool filter: active and not deleted. Without a
// categoryId it is on no shelf unless its embedded category places it, as with n1 below.
BookModel book(const QString& id, std::optional<QString> categoryId = std::nullopt, bool active = true,
               bool deleted = false) {
  BookModel b;
  b.id = id;
  b.categoryId = std::move(categoryId);
  b.isActive = active;
  b.deleted = deleted;
  return b;
}

QStringList idsOf(const QList<BookModel>& books) {
  QStringList ids;
  for (const BookModel& b : books) ids << b.id;
  return ids;
}

QStringList idsOf(const QList<BookCategory>& categories) {
  QStringList ids;
  for (const BookCategory& c : categories) ids << c.id;
  return ids;
}

// Local times in a fixed zone five hours east of UTC.
class DiscoverySelectionTest : public ::testing::Test {
 protected:
  // A plain offset in seconds knows no daylight saving, so slot edges fall at the same local hours
  // on each date, whatever the zone of the machine.
  void SetUp() override { clock->setTimeZone(QTimeZone(5 * 3600)); }
  // Moves the clock as well as answering the time: 3:00 on 9 May here is set as 22:00 UTC on 8
  // May. Reading it back through nowLocal() gives the tests a value in the clock's own zone.
  QDateTime local(int month, int day, int hour, int minute) {
    const QDateTime at(QDate(2026, month, day), QTime(hour, minute), clock->timeZone());
    clock->setNow(at.toUTC());
    return clock->nowLocal();
  }
  ScopedVirtualClock clock;
};

TEST_F(DiscoverySelectionTest, StableHashIsThe31BitFnvOfTheCodeUnits) {
  // The 32-bit FNV-1a hash of "a" is 3826002220; clearing the top bit takes off 2147483648 and
  // leaves 1678518572. For "abc" the top bit is already clear.
  EXPECT_EQ(HomeDiscoverySelection::stableHash(QStringLiteral("a")), 1678518572);
  EXPECT_EQ(HomeDiscoverySelection::stableHash(QStringLiteral("abc")), 440920331);
  // With no code unit to mix in, the FNV start value comes back unchanged. It lies above
  // 0x7FFFFFFF, so the 31-bit limit holds for non-empty text only.
  EXPECT_EQ(HomeDiscoverySelection::stableHash(QString()), 2166136261);
  // The emoji is a surrogate pair and adds two code units to the hash.
  EXPECT_LE(HomeDiscoverySelection::stableHash(QStringLiteral("Қазақ 😀")), 0x7FFFFFFF);
}

TEST_F(DiscoverySelectionTest, DayAndSlotKeysUseTheLocalFields) {
  // Month and day are written without padding. The slot is the hour divided by three, rounded
  // down: 13:59 gives 4 and 23:59 gives 7, while 2:59 and 3:00 stand on either side of an edge.
  const struct {
    int month, day, hour, minute;
    const char* dayKey;
    const char* slotKey;
  } cases[] = {
      {5, 9, 13, 59, "2026-5-9", "2026-5-9-4"}, {5, 9, 0, 0, "2026-5-9", "2026-5-9-0"},
      {5, 9, 2, 59, "2026-5-9", "2026-5-9-0"},  {5, 9, 3, 0, "2026-5-9", "2026-5-9-1"},
      {5, 9, 23, 59, "2026-5-9", "2026-5-9-7"}, {12, 31, 21, 0, "2026-12-31", "2026-12-31-7"},
  };
  for (const auto& c : cases) {
    const QDateTime at = local(c.month, c.day, c.hour, c.minute);
    EXPECT_EQ(HomeDiscoverySelection::dayKey(at), QString::fromLatin1(c.dayKey)) << c.slotKey;
    EXPECT_EQ(HomeDiscoverySelection::slotKey(at), QString::fromLatin1(c.slotKey));
  }
  // 20:00 UTC on 8 May is already 9 May here.
  clock->setNow(QDateTime(QDate(2026, 5, 8), QTime(20, 0), QTimeZone::utc()));
  EXPECT_EQ(HomeDiscoverySelection::dayKey(clock->nowLocal()), QStringLiteral("2026-5-9"));
}

TEST_F(DiscoverySelectionTest, CategoryNamesMatchTheirShelfAliases) {
  // Case, white space, dashes and underscores make no difference, but the whole name has to fit:
  // "Қазақ әдебиеті тарихы" is too long and "Кітап" too short. A name put through kz2tote still
  // matches. A title that is none of the three shelves matches its own name.
  const struct {
    QString title;
    QString name;
    bool matches;
  } cases[] = {
      {kKazakh, "ҚАЗАҚ ӘДЕБИЕТІ", true},
      {kKazakh, "  қазақ–_-әдебиеті ", true},
      {kKazakh, "Қазақ\t\n классикасы", true},
      {kKazakh, "Казахская литература", true},
      {kKazakh, "Қазақ әдебиеті тарихы", false},
      {kPersonal, "Өзін өзі дамыту", true},
      {kPersonal, "Жеке-даму", true},
      {kWorld, "LITERATURE", true},
      {kWorld, "literature", true},
      {kWorld, "Шетел әдебиеті", true},
      {kWorld, "Қазақ әдебиеті", false},
      {kPersonal, Kz2ToteService::kz2tote("Жеке даму"), true},
      {kKazakh, Kz2ToteService::kz2tote("Қазақ классикасы"), true},
      {"Кітапбаян", "кітапбаян", true},
      {"Кітапбаян", Kz2ToteService::kz2tote("Кітапбаян"), true},
      {"Кітапбаян", "Кітап", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(HomeDiscoverySelection::matchesCategory(c.title, c.name), c.matches)
        << c.title.toStdString() << " / " << c.name.toStdString();
}

TEST_F(DiscoverySelectionTest, ShelvesTakeMatchingCategoriesThenPlaceholders) {
  // With no categories given, the Kazakh shelf consists of five placeholders with fixed ids.
  const QList<BookCategory> none = HomeDiscoverySelection::categoriesFor(kKazakh, {});
  EXPECT_EQ(idsOf(none),
            QStringList({"kazakh-classics", "cat-proza", "cat-poeziya", "cat-folklor", "cat-dramaturgiya"}));
  // A placeholder bears the shelf's title, not a name of its own, and a constant local creation
  // time, so it comes out the same on each run.
  for (const BookCategory& p : none) {
    EXPECT_EQ(p.name, kKazakh);
    EXPECT_EQ(p.icon, QString());
    EXPECT_EQ(p.color, QString());
    EXPECT_EQ(p.displayOrder, 0);
    EXPECT_TRUE(p.isActive);
    EXPECT_FALSE(p.deleted);
    EXPECT_EQ(p.updatedAt, 0);
    EXPECT_EQ(p.createdAt.toIso(), QStringLiteral("2000-01-01T00:00:00.000"));
    EXPECT_FALSE(p.createdAt.isUtc);
    EXPECT_FALSE(p.description || p.iconUrl || p.thumbnailUrl || p.coverUrl || p.localCoverPath || p.bookCount);
  }

  // "cat-proza" belongs to the shelf by its id, while "x" with the same name does not, as that
  // name is no alias. The deleted "cat-folklor" is left out and also blocks its own placeholder,
  // so the fallback does not bring a deleted category back. Three of the five placeholders remain.
  const QList<BookCategory> categories = {category("x", "Проза"), category("cat-folklor", "Фольклор", true),
                                          category("cat-proza", "Проза"), category("k", "Қазақ классикасы"),
                                          category("w", "Мировая литература")};
  EXPECT_EQ(idsOf(HomeDiscoverySelection::categoriesFor(kKazakh, categories)),
            QStringList({"cat-proza", "k", "kazakh-classics", "cat-poeziya", "cat-dramaturgiya"}));
  // Neither of these two shelves is topped up with placeholders: one gets only its alias match,
  // the other stays empty.
  EXPECT_EQ(idsOf(HomeDiscoverySelection::categoriesFor(kWorld, categories)), QStringList({"w"}));
  EXPECT_TRUE(HomeDiscoverySelection::categoriesFor(kPersonal, categories).isEmpty());
  const QList<BookCategory> named = {category("s", "Кітапбаян")};
  // A title outside the three shelves yields no categories and no pool, even though
  // matchesCategory accepts this name for it.
  EXPECT_TRUE(HomeDiscoverySelection::categoriesFor(QStringLiteral("Кітапбаян"), named).isEmpty());
  EXPECT_TRUE(HomeDiscoverySelection::poolFor(QStringLiteral("Кітапбаян"), {book("b", "s")}, named).isEmpty());

  // The first row is decided by the name, the second by a fixed id that is not in the list. In the
  // third the id leads to the listed category, whose own name is an alias, although the name
  // passed in fits nothing.
  const struct {
    std::optional<QString> id;
    std::optional<QString> name;
    std::optional<QString> shelf;
  } sections[] = {
      {std::nullopt, QStringLiteral("Жеке даму"), kPersonal},
      {QStringLiteral("cat-poeziya"), std::nullopt, kKazakh},
      {QStringLiteral("w"), QStringLiteral("Басқа"), kWorld},
      {QStringLiteral("x"), QStringLiteral("Проза"), std::nullopt},
      {std::nullopt, std::nullopt, std::nullopt},
  };
  for (const auto& s : sections)
    EXPECT_EQ(HomeDiscoverySelection::sectionFor(categories, s.id, s.name), s.shelf)
        << s.id.value_or("-").toStdString();
}

TEST_F(DiscoverySelectionTest, PoolsAndPreviewsKeepActiveBooksInOrder) {
  const QList<BookCategory> categories = {category("lit", kKazakh), category("dev", "Жеке даму"),
                                          category("world", "Әлем әдебиеті")};
  // This book has no categoryId and its embedded category is not in the list, so only the embedded
  // name can bring it onto the personal shelf.
  BookModel named = book("n1");
  named.category = category("other", "өзін-өзі дамыту");
  // k2 points to "cat-proza", which the list lacks, and is placed by that fixed id. k3 is inactive
  // and k4 deleted, so both stay out. o1 names an unknown category and o2 none; they belong to no
  // shelf.
  const QList<BookModel> books = {book("k1", "lit"),
                                  book("d1", "dev"),
                                  book("k2", "cat-proza"),
                                  book("k3", "lit", false),
                                  book("k4", "lit", true, true),
                                  named,
                                  book("w1", "world"),
                                  book("o1", "misc"),
                                  book("d2", "dev"),
                                  book("o2")};
  EXPECT_EQ(idsOf(HomeDiscoverySelection::poolFor(kKazakh, books, categories)), QStringList({"k1", "k2"}));
  EXPECT_EQ(idsOf(HomeDiscoverySelection::poolFor(kPersonal, books, categories)), QStringList({"d1", "n1", "d2"}));

  // Books come grouped as personal, Kazakh, world, then those on no shelf. A small limit is spread
  // over the groups: 2 gives d1 and k1, not d1 and n1, and at 6 the unshelved o1 gets in while d2
  // does not. Limits of zero or less give an empty list.
  const struct {
    int limit;
    QStringList ids;
  } previews[] = {
      {0, {}},
      {-3, {}},
      {2, {"d1", "k1"}},
      {3, {"d1", "k1", "w1"}},
      {6, {"d1", "n1", "k1", "k2", "w1", "o1"}},
      {30, {"d1", "n1", "d2", "k1", "k2", "w1", "o1", "o2"}},
  };
  for (const auto& p : previews)
    EXPECT_EQ(idsOf(HomeDiscoverySelection::previewBooks(books, categories, p.limit)), p.ids) << p.limit;
}

TEST_F(DiscoverySelectionTest, CoverReadyBooksBorrowTheFallbackCover) {
  auto withCover = [](BookModel b, const char* cover) {
    b.coverUrl = QString::fromLatin1(cover);
    return b;
  };
  // One book for each outcome: a has a cover, b can borrow one, c finds a fallback without a
  // cover, d finds no fallback, and e has a cover but is inactive. Only a and b remain.
  const QList<BookModel> books = {withCover(book("a"), "assets/a.png"), book("b"), book("c"), book("d"),
                                  withCover(book("e", std::nullopt, false), "assets/e.png")};
  BookModel fallbackB = withCover(book("b"), "https://x.test/b.png");
  fallbackB.title = QStringLiteral("other title");
  // Two fallbacks share the id b. The later one wins, hence b.png and not old.png.
  const QList<BookModel> fallbacks = {book("c"), withCover(book("b"), "https://x.test/old.png"), fallbackB};
  const auto check = [](const BookModel& b) { return b.coverUrl.has_value(); };
  const QList<BookModel> ready = HomeDiscoverySelection::coverReadyBooks(books, check, fallbacks);
  ASSERT_EQ(idsOf(ready), QStringList({"a", "b"}));
  EXPECT_EQ(ready[1].coverUrl, std::optional<QString>(QStringLiteral("https://x.test/b.png")));
  // Only the cover is borrowed; the fallback's title is not taken over.
  EXPECT_EQ(ready[1].title, QString());
}

MediaBookSummary uploadSummary(const QString& id, bool audio) {
  UploadedMediaItem upload;
  upload.id = id;
  upload.mediaType = audio ? QStringLiteral("audio") : QStringLiteral("video");
  return MediaBookSummary(upload);
}

// The single standalone lesson is all that tells the kind of medium here, so its contentType
// decides isAudio().
MediaBookSummary courseSummary(const QString& id, const QString& lessonType) {
  Course course;
  course.courseId = id;
  CourseContent lesson;
  lesson.contentType = lessonType;
  course.standaloneContents = QList<CourseContent>{lesson};
  return MediaBookSummary(course);
}

// Six ids whose order on 9 and 10 May by the day hash is known.
QList<MediaBookSummary> summaries() {
  QList<MediaBookSummary> out;
  for (int i = 1; i <= 6; ++i) out << uploadSummary(QStringLiteral("b%1").arg(i), i % 2 == 0);
  return out;
}

// mid(7) cuts off "upload_", which is seven characters long. Previous, preferred and expected ids
// are all given in the bare form, so the id function has to return that form as well.
QStringList order(const QDateTime& now, int count, const QStringList& previous = {}, const QStringList& preferred = {},
                  int rotation = 0) {
  // The summaries' own ids are "upload_bN"; the order is by the bare id.
  const QList<MediaBookSummary> chosen = HomeDiscoverySelection::selectById(
      summaries(), now, count, [](const MediaBookSummary& s) { return s.id().mid(7); }, previous, preferred, rotation);
  QStringList ids;
  for (const MediaBookSummary& s : chosen) ids << s.id().mid(7);
  return ids;
}

TEST_F(DiscoverySelectionTest, DailyOrderIsStableAllDayAndTurnsEveryThreeHours) {
  const QStringList may9 = {"b3", "b2", "b1", "b6", "b5", "b4"};
  const QStringList may10 = {"b1", "b3", "b2", "b5", "b4", "b6"};
  // Asking for all six shows the day's full order. Both times on 9 May lie in slot 0, so nothing
  // is shifted.
  EXPECT_EQ(order(local(5, 9, 0, 0), 6), may9);
  EXPECT_EQ(order(local(5, 9, 2, 59), 6), may9);
  EXPECT_EQ(order(local(5, 10, 0, 0), 6), may10);

  // Count 2: each slot shows the next two of the day's order.
  EXPECT_EQ(order(local(5, 9, 2, 59), 2), QStringList({"b3", "b2"}));
  // 3:00 is slot 1 and starts at place 1 * 2 = 2, which is b1. 6:00 starts at 4, and at 9:00 the
  // start 3 * 2 = 6 wraps round to 0.
  EXPECT_EQ(order(local(5, 9, 3, 0), 2), QStringList({"b1", "b6"}));
  EXPECT_EQ(order(local(5, 9, 6, 0), 2), QStringList({"b5", "b4"}));
  EXPECT_EQ(order(local(5, 9, 9, 0), 2), QStringList({"b3", "b2"}));
  EXPECT_EQ(order(local(5, 9, 23, 59), 2), QStringList({"b1", "b6"}));  // 7 slots of 2: offset 14, that is 2
  EXPECT_EQ(order(local(5, 10, 0, 0), 2), QStringList({"b1", "b3"}));
  // A rise of the rotation by one moves by one more place.
  EXPECT_EQ(order(local(5, 9, 2, 59), 2, {}, {}, 1), QStringList({"b2", "b1"}));
  // A negative rotation wraps as well: one step back from place 0 is place 5, b4, and b3 follows.
  EXPECT_EQ(order(local(5, 9, 2, 59), 2, {}, {}, -1), QStringList({"b4", "b3"}));
}

TEST_F(DiscoverySelectionTest, PreferredComeFirstAndShownOnesGoToTheBack) {
  // Slot 0 without rotation, so the orders below build on b3, b2, b1, b6, b5, b4. In the first
  // list b5 stands at 0 and 3 and counts as 3, behind b1 at 2; "zz" matches no item and is passed
  // over.
  const QDateTime now = local(5, 9, 1, 0);
  // Preferred by their last position in the list, then the rest by the day.
  EXPECT_EQ(order(now, 6, {}, {"b5", "zz", "b1", "b5"}), QStringList({"b1", "b5", "b3", "b2", "b6", "b4"}));
  // Shown before: behind every id not shown, in each part.
  EXPECT_EQ(order(now, 6, {"b3", "b6"}), QStringList({"b2", "b1", "b5", "b4", "b3", "b6"}));
  // The preferred part and the rest are ordered separately: b1 falls behind b4 because it was
  // shown, yet stays ahead of ids that were not preferred.
  EXPECT_EQ(order(now, 6, {"b1"}, {"b1", "b4"}), QStringList({"b4", "b1", "b3", "b2", "b6", "b5"}));
  // Shown ids move back before the list is cut to the count, so b3 gives up its place to b1.
  EXPECT_EQ(order(now, 2, {"b3"}), QStringList({"b2", "b1"}));

  // Zero and negative counts choose nothing, and a count above the supply gives each item once
  // without repeats.
  const struct {
    int count;
    int size;
  } counts[] = {{0, 0}, {-4, 0}, {1, 1}, {6, 6}, {100, 6}};
  for (const auto& c : counts) EXPECT_EQ(order(now, c.count).size(), c.size) << c.count;

  // Empty ids are never chosen; a repeated id keeps its first place with
  // its last item.
  QList<BookModel> books = {book(""), book("b3"), book("b1"), book("b3")};
  books[3].title = QStringLiteral("later");
  const QList<BookModel> chosen = HomeDiscoverySelection::select(books, now, 10, {});
  ASSERT_EQ(idsOf(chosen), QStringList({"b3", "b1"}));
  EXPECT_EQ(chosen[0].title, QStringLiteral("later"));
  EXPECT_TRUE(HomeDiscoverySelection::select({book("")}, now, 3, {}).isEmpty());
}

TEST(MediaBookSummaryTest, IdsAndMarkers) {
  EXPECT_EQ(courseSummary(QStringLiteral("42"), QStringLiteral("Audio")).id(), QStringLiteral("course_42"));
  EXPECT_TRUE(courseSummary(QStringLiteral("42"), QStringLiteral("Audio")).isAudio());
  EXPECT_EQ(uploadSummary(QStringLiteral("u"), false).id(), QStringLiteral("upload_u"));
  // The marker is found inside longer text, whatever its case or separators, and in the spelling
  // "КІТАПБАИЯН" too. Title and category are searched one by one: "Кітап" in one and "Баян" in the
  // other do not add up to it.
  const struct {
    std::optional<QString> title;
    std::optional<QString> category;
    bool matches;
  } cases[] = {
      {QStringLiteral("Абай: кітап-баян"), std::nullopt, true},
      {std::nullopt, QStringLiteral("КІТАПБАИЯН"), true},
      {QStringLiteral("Аудио ") + Kz2ToteService::kz2tote("Кітапбаян"), std::nullopt, true},
      {QStringLiteral("Кітап"), QStringLiteral("Баян"), false},
      {std::nullopt, std::nullopt, false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(MediaBookSummary::matches(c.title, c.category), c.matches) << c.title.value_or("-").toStdString();
  EXPECT_TRUE(MediaBookSummary::matches(std::nullopt, std::nullopt, QStringLiteral("кітап_баян")));
}

}  // namespace
}  // namespace maralen::testing
