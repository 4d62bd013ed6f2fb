// The unified search's results over fixed corpora: the five lists, their
// ranking (rank, then date, then lower-cased title), the entry texts, the
// audio/video decision and what a course opens.
#include "controllers/home/home_search_results.h"
#include "controllers/home/home_search_state.h"

#include "services/client_chain_fixture.h"
#include "text/search_text_matcher.h"

#include <QTimeZone>

#include <gtest/gtest.h>

namespace maralen::testing {
namespace {

// The date is empty unless given. Tests that leave it out rank their books by match and title
// alone.
BookModel book(const QString& id, const QString& title, const QString& created = QString(),
               std::optional<QString> author = std::nullopt, std::optional<QString> description = std::nullopt) {
  BookModel out;
  out.id = id;
  out.title = title;
  out.createdAt = created;
  out.author = std::move(author);
  out.description = std::move(description);
  return out;
}

ArticleModel article(const QString& id, const QString& title, const QString& type = QStringLiteral("general")) {
  ArticleModel out;
  out.id = id;
  out.title = title;
  out.articleType = type;
  return out;
}

// The title repeats the id, so a playlist can be checked by ids. A given upload status is set as
// the video status too, because a lesson carries both and they should agree.
CourseContent lesson(const QString& id, qint64 order, const QString& type = QStringLiteral("Video"),
                     bool published = true, std::optional<QString> upload = std::nullopt) {
  CourseContent out;
  out.contentId = id;
  out.title = id;
  out.orderIndex = order;
  out.contentType = type;
  out.isPublished = published;
  out.uploadStatus = std::move(upload);
  // Reads the member, not the parameter, which has just been moved from.
  if (out.uploadStatus) out.vodStatus = out.uploadStatus;
  return out;
}

Course course(const QString& id, const QString& title, QList<CourseContent> standalone = {},
              QList<CourseSection> sections = {}) {
  Course out;
  out.courseId = id;
  out.title = title;
  // Empty lists are left unset, so a course without lessons has no list at all rather than an
  // empty one.
  if (!standalone.isEmpty()) out.standaloneContents = standalone;
  if (!sections.isEmpty()) out.sections = sections;
  return out;
}

CourseSection section(qint64 order, QList<CourseContent> contents) {
  CourseSection out;
  out.sectionId = QStringLiteral("s%1").arg(order);
  out.orderIndex = order;
  out.contents = contents;
  return out;
}

QStringList titles(const QList<SearchEntry>& entries) {
  QStringList out;
  for (const SearchEntry& e : entries) out << e.title;
  return out;
}

class HomeSearchResultsTest : public ClientChainTest {
 protected:
  void SetUp() override {
    ClientChainTest::SetUp();
    // A fixed zone makes local times, such as the midnight of the year 2000 that articles without
    // a date fall back to, the same on each machine.
    clock->setTimeZone(QTimeZone("Asia/Almaty"));
  }
};

TEST_F(HomeSearchResultsTest, EachListIsRankedByMatchThenDateThenLowerCasedTitle) {
  const struct {
    const char* name;
    QString query;
    QList<BookModel> books;
    // The first case gives each book a weaker match than the one before: the whole title, the
    // title's start, a later word in it, the author, the description. "Абай" is dated 2000 and
    // still leads, so the date only decides between equal ranks. In the third case the raw capital
    // Б (U+0411) would sort before а (U+0430), but in lower case б is U+0431 and comes after it.
    QStringList order;
  } cases[] = {
      {"rank first",
       QStringLiteral("абай"),
       {book("1", "Өлеңдер", "2024-01-01", std::nullopt, QStringLiteral("Ұлы Абай туралы")),
        book("2", "Ақын", "2024-01-01", QStringLiteral("Абай Құнанбайұлы")), book("3", "Жолы абайдың", "2024-01-01"),
        book("4", "Абай жолы", "2024-01-01"), book("5", "Абай", "2000-01-01")},
       {"Абай", "Абай жолы", "Жолы абайдың", "Ақын", "Өлеңдер"}},
      {"equal ranks: the later creation first",
       QStringLiteral("абай"),
       {book("1", "Абай жолы", "2020-05-01T10:00:00Z"), book("2", "Абай әлемі", "2021-05-01T10:00:00Z"),
        book("3", "Абай мұрасы", "2019-05-01")},
       {"Абай әлемі", "Абай жолы", "Абай мұрасы"}},
      {"equal dates: lower-cased titles by code unit (а before Б)",
       QStringLiteral("жыр"),
       {book("1", "Бақыт жыры", "2020-01-01"), book("2", "ақын жыры", "2020-01-01")},
       {"ақын жыры", "Бақыт жыры"}},
      {"no match, no entry", QStringLiteral("мүлде"), {book("1", "Абай", "2020-01-01")}, {}},
  };
  for (const auto& c : cases) {
    HomeSearchCorpus corpus(c.books, {}, {});
    EXPECT_EQ(titles(corpus.search(c.query).of(SearchKind::Book)), c.order) << c.name;
  }

  // An unreadable creation date gives way to the update time.
  BookModel undated = book("u", "Абай сөзі", "ертең");
  // Both titles begin with the query and so rank alike. The update time of 2030 then puts this
  // book before the one created in 2025.
  undated.updatedAt = QDateTime(QDate(2030, 1, 1), QTime(0, 0), Qt::UTC).toMSecsSinceEpoch();
  HomeSearchCorpus dated({book("d", "Абай жыры", "2025-01-01"), undated}, {}, {});
  EXPECT_EQ(titles(dated.search(QStringLiteral("абай")).of(SearchKind::Book)), QStringList({"Абай сөзі", "Абай жыры"}));
}

TEST_F(HomeSearchResultsTest, EntriesCarryShortenedTextsMetaBadgesAndTheirKinds) {
  // Shortening at 140 UTF-16 units.
  const QString exactly140 = QString(140, u'ж');
  EXPECT_EQ(home_search::shorten(exactly140), exactly140);
  // 150 units are too many, so the text is cut to 139 to leave room for the ellipsis. That keeps
  // the 138 letters and one blank, the blank is trimmed, and the result has 139 units in all. With
  // no blanks at the cut, as in the next check, it has the full 140.
  const QString long150 = QString(138, u'а') + QStringLiteral("  ") + QString(10, u'б');
  EXPECT_EQ(home_search::shorten(long150), QString(138, u'а') + QChar(0x2026)) << "blanks before the cut go";
  EXPECT_EQ(home_search::shorten(QString(150, u'с')), QString(139, u'с') + QChar(0x2026));
  EXPECT_EQ(home_search::shorten(QStringLiteral("  ")), std::nullopt);
  EXPECT_EQ(home_search::shorten(std::nullopt), std::nullopt);
  // A character outside the basic plane counts as two units.
  const QString wide = QString(69, u'a') + QString::fromUcs4(U"\U0001F600") + QString(70, u'b');
  ASSERT_EQ(wide.length(), 141);
  EXPECT_EQ(home_search::shorten(wide)->length(), 140);

  BookModel downloaded =
      book("b1", "Абай жолы", "2020-01-01", QStringLiteral("Мұхтар Әуезов"), QStringLiteral("  Роман-эпопея  "));
  downloaded.isDownloaded = true;
  downloaded.category = BookCategory{};
  downloaded.category->name = QStringLiteral("Қазақ әдебиеті");
  // Only the summary matches the query, so the article is found without a title and the list has
  // to supply one.
  ArticleModel empty = article("a1", "  ");
  empty.summary = QStringLiteral("Абай туралы");
  ArticleModel current = article("a2", "Абай ауданы жаңалықтары", QStringLiteral("current_affairs"));
  ASSERT_TRUE(current.belongsToArticleFamily(QStringLiteral("current_affairs")));
  ASSERT_FALSE(empty.belongsToArticleFamily(QStringLiteral("current_affairs")));
  Course video = course("c1", "Абай әлемі", {lesson("l1", 0)});
  video.instructorName = QStringLiteral("Ұстаз");
  video.lessonCount = 3;
  // A short description of blanks counts as none, so the entry takes the long description.
  video.shortDescription = QStringLiteral("  ");
  video.description = QStringLiteral("Толық сипаттама");
  video.thumbnailUrl = QStringLiteral("/uploads/x.jpg");
  Course audio = course("c2", "Абай әндері", {lesson("l2", 0, QStringLiteral("audio"))});
  // No lessons, no teacher and no thumbnail: the meta line stays empty and the picture comes from
  // the cover address.
  audio.lessonCount = 0;
  audio.coverUrl = QStringLiteral("https://cdn.invalid/c.jpg");

  HomeSearchCorpus corpus({downloaded}, {empty, current}, {video, audio});
  // The blanks around the query are dropped before matching, and the results report the trimmed
  // text.
  const SearchResults r = corpus.search(QStringLiteral("  абай "));
  EXPECT_EQ(r.query, QStringLiteral("абай"));
  ASSERT_EQ(r.of(SearchKind::Book).size(), 1);
  const SearchEntry& b = r.of(SearchKind::Book).first();
  EXPECT_EQ(b.badge, std::optional<QString>(QStringLiteral("Офлайн")));
  EXPECT_EQ(b.meta, QStringLiteral("Мұхтар Әуезов • Қазақ әдебиеті"));
  EXPECT_EQ(b.description, std::optional<QString>(QStringLiteral("Роман-эпопея")));
  EXPECT_EQ(titles(r.of(SearchKind::Article)), QStringList({"Мақала"})) << "an empty title reads Мақала";
  EXPECT_EQ(r.of(SearchKind::Article).first().badge, std::nullopt);
  EXPECT_EQ(titles(r.of(SearchKind::CurrentAffairs)), QStringList({"Абай ауданы жаңалықтары"}));
  ASSERT_EQ(r.of(SearchKind::VideoCourse).size(), 1);
  const SearchEntry& v = r.of(SearchKind::VideoCourse).first();
  EXPECT_EQ(v.meta, QStringLiteral("Ұстаз • 3 бөлім"));
  EXPECT_EQ(v.description, std::optional<QString>(QStringLiteral("Толық сипаттама")));
  EXPECT_EQ(v.imageUrl, std::optional<QString>(QStringLiteral("/uploads/x.jpg")));
  ASSERT_EQ(r.of(SearchKind::AudioCourse).size(), 1);
  EXPECT_EQ(r.of(SearchKind::AudioCourse).first().meta, QString()) << "no lessons, no count";
  EXPECT_EQ(r.of(SearchKind::AudioCourse).first().imageUrl, std::optional<QString>("https://cdn.invalid/c.jpg"));
  // One entry in each of the five lists: the book, the untitled article, the news article, the
  // video course and the audio course.
  EXPECT_EQ(r.total(), 5);

  // The kind words list every item of the kind.
  EXPECT_EQ(corpus.search(QStringLiteral("видео")).total(), 1);
  EXPECT_EQ(titles(corpus.search(QStringLiteral("audio")).of(SearchKind::AudioCourse)), QStringList({"Абай әндері"}));
  EXPECT_EQ(titles(corpus.search(QStringLiteral("ағымдағы істер")).of(SearchKind::CurrentAffairs)),
            QStringList({"Абай ауданы жаңалықтары"}));
  // Blank queries list nothing.
  EXPECT_EQ(corpus.search(QStringLiteral("   ")).total(), 0);

  // A query in the tote script finds the Cyrillic titles.
  const QStringList variants = SearchTextMatcher::computeVariants(QStringLiteral("әндері"));
  // The second variant is used as a query below, so the test must stop here if there is none.
  ASSERT_EQ(variants.size(), 2);
  EXPECT_EQ(titles(corpus.search(variants.at(1)).of(SearchKind::AudioCourse)), QStringList({"Абай әндері"}));
}

// The times are filled in from the weakest to the strongest: creation, publication, update. Each
// new one takes over from the one before, and with none set the date is local midnight at the
// start of 2000.
TEST_F(HomeSearchResultsTest, ArticleDatesTakeTheFirstPresentTimeOnly) {
  ArticleModel a = article("a", "x");
  const qint64 y2000 = QDateTime(QDate(2000, 1, 1), QTime(0, 0), QTimeZone("Asia/Almaty")).toMSecsSinceEpoch();
  EXPECT_EQ(home_search::articleTimestamp(a), y2000);
  a.createdAt = QStringLiteral("2021-01-01T00:00:00Z");
  EXPECT_EQ(home_search::articleTimestamp(a), QDateTime(QDate(2021, 1, 1), QTime(0, 0), Qt::UTC).toMSecsSinceEpoch());
  a.publishedAt = QStringLiteral("2022-01-01T00:00:00Z");
  EXPECT_EQ(home_search::articleTimestamp(a), QDateTime(QDate(2022, 1, 1), QTime(0, 0), Qt::UTC).toMSecsSinceEpoch());
  a.updatedAt = QStringLiteral("not a date");
  // The update time is chosen because it is present, before it is parsed. Unreadable, it gives
  // 2000 and not the publication date of 2022.
  EXPECT_EQ(home_search::articleTimestamp(a), y2000) << "an unreadable update time does not fall back";
}

TEST_F(HomeSearchResultsTest, TheCourseKindAndWhatItOpensFollowItsPublishedLessons) {
  // The published lessons decide the kind, and one audio lesson is enough, whatever the case or
  // blanks of its type. The title is a hint only for a course without lessons: "Подкаст" with a
  // published video stays a video course. The hint may sit inside a word, as ән does in "Сәндік".
  // An empty playlist means that the course's own page opens.
  const struct {
    const char* name;
    Course course;
    bool audio;
    QStringList playlist;
  } cases[] = {
      {"an audio and a video lesson: audio, its page",
       course("c", "Курс", {lesson("v", 0), lesson("a", 1, QStringLiteral(" AUDIO "))}),
       true,
       {}},
      {"an unpublished audio lesson does not count",
       course("c", "Подкаст", {lesson("a", 0, QStringLiteral("audio"), false), lesson("v", 1)}),
       false,
       {"v"}},
      {"no lessons, подкаст in capitals", course("c", "ПОДКАСТ: әңгіме"), true, {}},
      {"no lessons, ән inside a word", course("c", "Сәндік өнер"), true, {}},
      {"no lessons, no hint: video, its page", course("c", "Тарих сабақтары"), false, {}},
      {"all lessons still processing: video, its page",
       course("c", "Тарих", {lesson("p1", 0, QStringLiteral("video"), true, QStringLiteral("processing"))}),
       false,
       {}},
      {"stand-alone lessons first, then sections, each by order",
       course(
           "c", "Тарих", {lesson("solo2", 9), lesson("solo1", 5), lesson("hidden", 1, QStringLiteral("video"), false)},
           {section(2, {lesson("s2a", 0)}),
            section(1, {lesson("s1b", 3), lesson("s1a", 0, QStringLiteral("video"), true, QStringLiteral("Completed")),
                        lesson("s1p", 1, QStringLiteral("video"), true, QStringLiteral("uploading"))})}),
       false,
       {"solo1", "solo2", "s1a", "s1b", "s2a"}},
  };
  for (const auto& c : cases) {
    const HomeSearchScreenState::CourseOpening opening = HomeSearchScreenState::courseOpening(c.course);
    EXPECT_EQ(opening.audio, c.audio) << c.name;
    EXPECT_EQ(opening.source, c.audio ? QStringLiteral("home_search_audio") : QStringLiteral("home_search_video"))
        << c.name;
    QStringList ids;
    for (const CourseContent& content : opening.playlist) ids << content.contentId;
    EXPECT_EQ(ids, c.playlist) << c.name;
  }
  // Blanks and capitals are ignored on both sides, in the lesson's type and in the type asked for.
  EXPECT_TRUE(home_search::courseHasContentType(course("c", "x", {lesson("a", 0, QStringLiteral("Audio"))}),
                                                QStringLiteral(" audio")));
}

TEST_F(HomeSearchResultsTest, TheStateRanksItsCorpusAndNeverListsHiddenArticles) {
  // Every request fails, so the state has only the books and articles it was given, and the load
  // must end in a warning.
  fake.setFallback([](const FakeRequest&) { return FakeAnswer::json(Json{{"message", "no"}}, 500); });
  HomeSearchInputs in;
  in.books = {book("b1", "Абай жолы"), book("b2", "Абай")};
  in.articleSeeds = {article("a1", "Абай туралы"), article("h1", "Абай жасырын")};
  in.hiddenArticleIds = {QStringLiteral("h1")};
  HomeSearchScreenState state(in);
  state.start();
  EXPECT_EQ(state.results().total(), 0) << "a blank query lists nothing";
  state.handleQueryChanged(QStringLiteral(" абай "));
  EXPECT_EQ(titles(state.results().of(SearchKind::Book)), QStringList({"Абай", "Абай жолы"}));
  // h1 matches the query as well as a1 does, so only its place among the hidden ids keeps it out.
  EXPECT_EQ(titles(state.results().of(SearchKind::Article)), QStringList({"Абай туралы"}));
  // The course retry waits on the clock.
  for (int i = 0; i < 400 && state.isLoading(); ++i) {
    letEventsRun(0);
    clock->advance(50);
  }
  ASSERT_FALSE(state.isLoading());
  // The failure's text, its addresses hidden.
  ASSERT_TRUE(state.corpusWarning().has_value());
  EXPECT_TRUE(state.corpusWarning()->startsWith(QStringLiteral("Толық corpus жаңартуы кезінде қате болды: ")));
  EXPECT_EQ(titles(state.results().of(SearchKind::Book)), QStringList({"Абай", "Абай жолы"})) << "the seed stays";
}

TEST_F(HomeSearchResultsTest, ALargeCorpusIsPreparedOnWorkersAndThenSearched) {
  fake.setFallback([](const FakeRequest&) { return FakeAnswer::json(Json{{"message", "no"}}, 500); });
  HomeSearchInputs in;
  // Forty books above the limit from which the index is built on workers, with a single title
  // among them that matches the query.
  for (int i = 0; i < int(HomeSearchScreenState::kIndexOnWorkersFrom) + 40; ++i)
    in.books << book(QStringLiteral("b%1").arg(i),
                     i == 7 ? QStringLiteral("Абай жолы") : QStringLiteral("Кітап %1").arg(i));
  HomeSearchScreenState state(in);
  int changes = 0;
  QObject::connect(&state, &HomeSearchScreenState::changed, [&] { ++changes; });
  state.start();
  // start() returns before the index is ready. The query below is entered in that gap and has to
  // be answered once the corpus arrives, without being typed again.
  EXPECT_TRUE(state.isIndexing());
  state.handleQueryChanged(QStringLiteral("абай"));
  ASSERT_TRUE(waitUntil([&] { return !state.isIndexing(); }, "the prepared corpus"));
  EXPECT_EQ(state.searchCorpus()->size(), in.books.size());
  EXPECT_EQ(titles(state.results().of(SearchKind::Book)), QStringList({"Абай жолы"}));
  // A lower bound only, since the load that runs beside the indexing may report changes of its
  // own.
  EXPECT_GE(changes, 3) << "the seed, the query and the prepared corpus";
  for (int i = 0; i < 400 && state.isLoading(); ++i) {
    letEventsRun(0);
    clock->advance(50);
  }
  ASSERT_FALSE(state.isLoading());
  // The end of the load can set off another round of indexing, so the final check waits for that
  // too.
  ASSERT_TRUE(waitUntil([&] { return !state.isIndexing(); }, "the corpus after the load"));
  EXPECT_EQ(titles(state.results().of(SearchKind::Book)), QStringList({"Абай жолы"}));
}

}  // namespace
}  // namespace maralen::testing
