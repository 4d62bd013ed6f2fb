// The author page's state and the author row's state against the fake
// service, with a virtual clock: the counts and tab labels of a server
// profile and of one built from the catalogue, the media with its error and
// retry, superseded answers, what each item opens, the links that may reach
// the browser; the row's full load, its swaps on the timer and the button,
// a category change dropping a stale swap, an answer after the row closed,
// and the timer while the row is hidden, in the background or out of sight.
#include "controllers/authors/author_circles_state.h"
#include "controllers/authors/author_profile_state.h"

#include "platform/lifecycle_source.h"
#include "platform/url_launcher.h"
#include "services/author_service.h"
#include "services/client_chain_fixture.h"

#include <atomic>
#include <mutex>

namespace maralen::testing {
namespace {

const QString kProfilePath = QStringLiteral("/api/authors/profile");
const QString kCirclesPath = QStringLiteral("/api/authors/circles");
const QString kMediaPath = QStringLiteral("/api/media/list");
const QString kAuthor = QStringLiteral("Мұхтар Әуезов");

// Leaves out isActive and the content, so a test can see what an opened article has when the
// answer does not name them.
Json article(const std::string& id, const std::string& type, const std::string& title) {
  return Json{{"id", id}, {"title", title}, {"articleType", type}, {"summary", "Қысқаша"}, {"viewCount", 12}};
}

Json web(const std::string& type, const std::string& label, const std::string& url) {
  return Json{{"title", "Сілтеме " + type},
              {"url", url},
              {"sourceName", "Портал"},
              {"materialType", type},
              {"materialTypeLabel", label}};
}

// Two books (one of them held locally), two stories and an essay among
// the stories, three writings about the author (one a repeat), a research
// book, and three links: a biography, an essay and a video.
Json serverProfile(const std::string& subtitle = "Жазушы") {
  return Json{
      {"name", "Мұхтар Әуезов"},
      {"subtitle", subtitle},
      {"birthDeathYears", "1897–1961"},
      {"biographySummary", "Қазақ жазушысы."},
      {"biographySections", Json::array({Json{{"heading", "Өмірі"}, {"content", "Семей өңірінде туған."}},
                                         Json{{"heading", "Шығармашылығы"}, {"content", "Абай жолы."}}})},
      {"wikipediaUrl", "https://kk.wikipedia.invalid/wiki/Auezov"},
      {"authoredBooks", Json::array({Json{{"id", "b1"}, {"title", "Абай жолы"}, {"author", "Мұхтар Әуезов"}},
                                     Json{{"id", "b2"},
                                          {"title", "Көксерек"},
                                          {"author", "Мұхтар Әуезов"},
                                          {"categoryId", "proza"},
                                          {"coverUrl", "/covers/b2.png"},
                                          {"description", "Повесть"}}})},
      {"authoredStories", Json::array({article("s1", "story", "Қорғансыздың күні"), article("s2", "Story", "Жетім"),
                                       article("s3", "essay", "Әдебиет туралы эссе")})},
      {"researchBooksAboutAuthor", Json::array({Json{{"id", "r1"}, {"title", "Әуезов әлемі"}}})},
      {"articlesAboutAuthor",
       Json::array({article("a1", "general", "Ұлы суреткер"), article("a2", "memoir", "Естелік: ұстаз туралы"),
                    article("s3", "essay", "Әдебиет туралы эссе")})},
      {"webMaterials", Json::array({web("biography", "Өмірбаян", "https://kk.wikipedia.invalid/wiki/Auezov"),
                                    web("essay", "Эссе", "https://portal.invalid/essay"),
                                    web("video", "Бейне", "https://video.invalid/watch")})},
      {"relatedAuthors", Json::array({Json{{"name", "Сәбит Мұқанов"}}, Json{{"name", "Ғабит Мүсірепов"}}})}};
}

// The first two titles contain the author's name, the second with a case ending attached. The
// third names somebody else and must be filtered out, so two of the three remain.
Json mediaRows() {
  return Json::array({Json{{"id", "m1"},
                           {"mediaType", "audio"},
                           {"title", "Мұхтар Әуезов: Көксерек"},
                           {"localUrl", "/api/MediaFile/m1/stream"},
                           {"status", "ready"}},
                      Json{{"id", "m2"},
                           {"mediaType", "video"},
                           {"title", "Мұхтар Әуезовтың өмірі"},
                           {"localUrl", "/api/MediaFile/m2/stream"},
                           {"status", "ready"}},
                      Json{{"id", "m3"},
                           {"mediaType", "video"},
                           {"title", "Басқа ақын"},
                           {"localUrl", "/api/MediaFile/m3/stream"},
                           {"status", "ready"}}});
}

// Sets a download flag, a progress of 0.4 and a file path, which the books of the server profile
// lack. They show whether an opened book is the held record or a new one.
BookModel localBook(const QString& id, const QString& author, const QString& title) {
  BookModel book;
  book.id = id;
  book.title = title;
  book.author = author;
  book.isDownloaded = true;
  book.readingProgress = 0.4;
  book.localFilePath = QStringLiteral("/books/") + id;
  return book;
}

QStringList labelsOf(const QList<AuthorTabChip>& chips) {
  QStringList out;
  for (const AuthorTabChip& chip : chips) out << chip.label;
  return out;
}

QStringList countersOf(const QList<AuthorCounter>& counters) {
  QStringList out;
  for (const AuthorCounter& c : counters) out << QString::number(c.value) + u' ' + c.label;
  return out;
}

// Takes the place of the browser and keeps the addresses it was asked to open. It always reports
// success, so a false result from openExternalUrl means the address was refused before it got
// here.
class RecordingLauncher final : public UrlLauncher {
 public:
  bool openUrl(const QUrl& url) override {
    // QUrl::toString gives the readable form, so Cyrillic letters in a path stay letters and can
    // be compared with the source text.
    opened << url.toString();
    return true;
  }
  QStringList opened;
};

// Gives the page and the row a real AuthorService that talks to the fake server. Tests set their
// routes first and create the state afterwards, because both states begin loading when they are
// made.
class AuthorStatesTest : public ClientChainTest {
 protected:
  void SetUp() override {
    ClientChainTest::SetUp();
    // Starts from the current settings and replaces just the addresses of the outside sites, so
    // the rest of the base setup stays in force.
    ServerSettings settings = ServerSettings::current();
    // The encyclopedia and the portals are the fake service too: it knows
    // nothing of them.
    settings.wikipediaBaseUrl = fake.url(QStringLiteral("/wiki")).toString();
    settings.literaturePortalUrl = fake.url(QStringLiteral("/portal")).toString();
    settings.newsPortalUrl = fake.url(QStringLiteral("/news")).toString();
    settings.literaryNewspaperUrl = fake.url(QStringLiteral("/literary")).toString();
    settings.nationalNewspaperUrl = fake.url(QStringLiteral("/national")).toString();
    testing_hooks::installServerSettings(settings);
    // Paths without a route answer 404. A test that does not mention the encyclopedia therefore
    // runs as if it had no page for the author.
    fake.setFallback([](const FakeRequest&) { return FakeAnswer::json(Json{{"title", "Not Found"}}, 404); });
    // Only the country lookup is supplied; the other dependencies are left empty. The fixed "KZ"
    // comes back in the media opening test.
    service = std::make_unique<AuthorService>(AuthorService::Dependencies{
        {}, []() -> QCoro::Task<std::optional<QString>> { co_return QStringLiteral("KZ"); }, {}, {}});
  }
  // Each state is closed, then its work is waited for, then it is destroyed. The order matters
  // because running work still uses the state and the service.
  void TearDown() override {
    // A test normally creates a page, a row or neither, so null entries are skipped.
    for (ScreenState* state : {static_cast<ScreenState*>(page.get()), static_cast<ScreenState*>(row.get())})
      if (state) {
        state->dispose();
        // EXPECT and not ASSERT: a state that does not finish in time is reported, and the rest of
        // the teardown still runs.
        EXPECT_TRUE(waitUntil([&] { return state->pendingWork() == 0; }, "the state's work to end"));
      }
    page.reset();
    row.reset();
    ClientChainTest::TearDown();
  }

  AuthorProfileState& openPage(QList<BookModel> books = {}) {
    AuthorProfileInputs inputs;
    inputs.authorName = kAuthor;
    inputs.localBooks = std::move(books);
    page = std::make_unique<AuthorProfileState>(inputs, service.get());
    return *page;
  }
  // Waits for the pending work to reach zero. It also works on a closed state, which the tests of
  // late answers rely on.
  void settle(ScreenState& state) {
    EXPECT_TRUE(waitUntil([&] { return state.pendingWork() == 0; }, "settled"));
  }
  // Counts requests whose path is exactly this one, whatever their query.
  int requestsTo(const QString& path) const {
    int n = 0;
    for (const FakeRequest& r : fake.requests())
      if (r.path == path) ++n;
    return n;
  }

  // Declared before the two states, which hold a plain pointer to it. Members are destroyed in
  // reverse order, so the service outlives both.
  std::unique_ptr<AuthorService> service;
  std::unique_ptr<AuthorProfileState> page;
  std::unique_ptr<AuthorCirclesState> row;
};

// --- The author page -------------------------------------------------------------

TEST_F(AuthorStatesTest, AServerProfileGivesItsCountersTabsAndMaterialCounts) {
  fake.route(QStringLiteral("GET"), kProfilePath, FakeAnswer::json(serverProfile()));
  // Holding the media answer keeps the page in its half-loaded stage for as long as the checks
  // need.
  auto media = std::make_shared<FakeGate>();
  fake.route(QStringLiteral("GET"), kMediaPath, FakeAnswer::json(mediaRows()).withStall(media));
  AuthorProfileState& state = openPage({localBook(QStringLiteral("b1"), kAuthor, QStringLiteral("Абай жолы"))});
  EXPECT_EQ(state.body(), AuthorProfileState::Body::Loading);
  EXPECT_EQ(state.title(), kAuthor);
  ASSERT_TRUE(waitUntil([&] { return state.profile().has_value(); }, "the profile"));
  EXPECT_EQ(state.body(), AuthorProfileState::Body::Page);
  EXPECT_EQ(state.subtitleLine(), QStringLiteral("Жазушы · 1897–1961"));
  // The media still on their way: the section's spinner, nothing counted.
  ASSERT_TRUE(waitUntil([&] { return media->arrivals() == 1; }, "the media request"));
  EXPECT_TRUE(state.isMediaLoading());
  // Two stories, since "Story" counts as a story and the essay among them does not. The single
  // media entry is the video link, as no media rows have arrived.
  EXPECT_EQ(countersOf(state.counters()), QStringList({"2 Кітаптары", "2 Әңгімелері", "3 Материалдар", "1 Медиа"}));
  // Works are 2 books + 2 stories. Articles are the general one and the research book. Essays are
  // s3, counted once although it is in two lists, and the essay link. The memoir is a2.
  EXPECT_EQ(labelsOf(state.tabs()), QStringList({"Барлығы", "Шығармалары (4)", "Өмірбаяны (2)", "Мақалалар (2)",
                                                 "Эсселер (2)", "Естеліктер (1)", "Медиа (1)"}));
  const AuthorProfileResponse& p = *state.profile();
  EXPECT_EQ(AuthorProfileState::webMaterials(p, AuthorMaterialKind::essay).size(), 1);
  EXPECT_EQ(AuthorProfileState::webMaterials(p, AuthorMaterialKind::article).size(), 0);
  EXPECT_EQ(AuthorProfileState::biographyMaterials(p).size(), 1);
  media->release();
  ASSERT_TRUE(waitUntil([&] { return !state.isMediaLoading(); }, "the media"));
  // The third row does not name the author and is gone. The media count becomes 3: these two rows
  // and the video link.
  ASSERT_EQ(state.mediaItems().size(), 2);
  EXPECT_EQ(state.mediaItems().at(0).id, QStringLiteral("m1"));
  EXPECT_EQ(state.materialCount(AuthorMaterialKind::media), 3);
  EXPECT_EQ(labelsOf(state.tabs()).last(), QStringLiteral("Медиа (3)"));
  EXPECT_EQ(state.counters().last().value, 3);

  // What each tab shows; the choice survives a reload.
  const struct {
    const char* key;
    bool works, biography, article, media;
  } tabs[] = {{"all", true, true, true, true},
              {"works", true, false, false, false},
              {"biography", false, true, false, false},
              {"article", false, false, true, false},
              {"media", false, false, false, true}};
  // "all" shows each section, and the other keys show exactly their own. The loop ends on "media",
  // which the checks after it build on.
  for (const auto& t : tabs) {
    state.selectTab(QString::fromLatin1(t.key));
    EXPECT_EQ(state.selectedTab(), QString::fromLatin1(t.key));
    EXPECT_EQ(state.showsWorks(), t.works) << t.key;
    EXPECT_EQ(state.showsBiography(), t.biography) << t.key;
    EXPECT_EQ(state.showsMaterial(AuthorMaterialKind::article), t.article) << t.key;
    EXPECT_EQ(state.showsMaterial(AuthorMaterialKind::media), t.media) << t.key;
  }
  // An unknown key is ignored and the last valid choice stays.
  state.selectTab(QStringLiteral("nonsense"));
  EXPECT_EQ(state.selectedTab(), QStringLiteral("media"));
  // A reload runs through the same loadProfile that the retry uses. It must replace the data
  // without touching the chosen tab.
  state.run(state.loadProfile(true), QStringLiteral("reload"));
  settle(state);
  EXPECT_EQ(state.selectedTab(), QStringLiteral("media"));
}

// A 500 sends the service to the catalogue, whereas the 404 in the next test ends in the error
// view.
TEST_F(AuthorStatesTest, AnAuthorTheServerDoesNotKnowIsBuiltFromTheCatalogue) {
  // The service fails (not a refusal): the catalogue and the author's
  // articles make the page.
  fake.route(QStringLiteral("GET"), kProfilePath, FakeAnswer::json(Json{{"title", "boom"}}, 500));
  // One article is typed as a story and the other has no type. They end up in different places: x1
  // under the stories, x2 under the materials.
  fake.route(QStringLiteral("GET"), QStringLiteral("/api/Articles"),
             FakeAnswer::json(Json::array(
                 {Json{{"id", "x1"}, {"title", "Бөрі"}, {"articleType", "story"}, {"author", "Мұхтар Әуезов"}},
                  Json{{"id", "x2"}, {"title", "Жазушы туралы"}, {"author", "Мұхтар Әуезов"}}})));
  fake.route(QStringLiteral("GET"), kMediaPath, FakeAnswer::json(Json::array()));
  // Two books are by the author. The third is by another writer but has the author's name in its
  // title, which makes it a research book and not one of the works.
  AuthorProfileState& state = openPage({localBook(QStringLiteral("b1"), kAuthor, QStringLiteral("Абай жолы")),
                                        localBook(QStringLiteral("b2"), kAuthor, QStringLiteral("Көксерек")),
                                        localBook(QStringLiteral("b3"), QStringLiteral("Сәбит Мұқанов"),
                                                  QStringLiteral("Мұхтар Әуезов туралы естелік"))});
  settle(state);
  ASSERT_TRUE(state.profile());
  EXPECT_EQ(state.profile()->name, kAuthor);
  // Two books and the story x1 make 3 works. The untyped x2 is the single material, and the four
  // portal links are not part of that counter.
  EXPECT_EQ(countersOf(state.counters()), QStringList({"2 Кітаптары", "1 Әңгімелері", "1 Материалдар", "0 Медиа"}));
  // Without the encyclopedia no biography; four links to the portals: three
  // articles and one essay, with the article and the research book.
  EXPECT_EQ(labelsOf(state.tabs()), QStringList({"Барлығы", "Шығармалары (3)", "Өмірбаяны (0)", "Мақалалар (5)",
                                                 "Эсселер (1)", "Естеліктер (0)", "Медиа (0)"}));
  EXPECT_EQ(state.profile()->researchBooksAboutAuthor.size(), 1);
  EXPECT_EQ(state.mediaItems().size(), 0);
  // An empty media list is a valid answer, so it sets no error.
  EXPECT_FALSE(state.mediaError());
}

// Follows one page through three loads: a failure with nothing to show, a successful retry, and a
// failure with a page already in view. Only the first of them may end in the error body.
TEST_F(AuthorStatesTest, AFailedProfileShowsItsErrorAndTheRetryLoadsIt) {
  std::atomic<int> asked{0};
  // The first request is refused and the later ones get the profile, so the retry succeeds without
  // a change of route.
  fake.route(QStringLiteral("GET"), kProfilePath, [&](const FakeRequest&) {
    return ++asked == 1 ? FakeAnswer::json(Json{{"title", "Not Found"}}, 404) : FakeAnswer::json(serverProfile());
  });
  fake.route(QStringLiteral("GET"), kMediaPath, FakeAnswer::json(mediaRows()));
  AuthorProfileState& state = openPage();
  settle(state);
  EXPECT_EQ(state.body(), AuthorProfileState::Body::Error);
  EXPECT_EQ(state.profileError(), AuthorProfileState::kProfileError);
  // Media are asked for after a profile has arrived, so a failed profile must not lead to a media
  // request.
  EXPECT_EQ(requestsTo(kMediaPath), 0);
  state.run(state.loadProfile(true), QStringLiteral("retry"));
  // Checked before any wait: starting the retry already replaces the error with the loading view,
  // as there is no profile to keep showing.
  EXPECT_EQ(state.body(), AuthorProfileState::Body::Loading);
  settle(state);
  EXPECT_EQ(state.body(), AuthorProfileState::Body::Page);
  EXPECT_EQ(state.mediaItems().size(), 2);

  // A later failure keeps the page as it was.
  fake.route(QStringLiteral("GET"), kProfilePath, FakeAnswer::json(Json{{"title", "Not Found"}}, 404));
  // This time a profile is held, so the failure leaves the page and its data in place.
  state.run(state.loadProfile(true), QStringLiteral("refresh"));
  settle(state);
  EXPECT_EQ(state.body(), AuthorProfileState::Body::Page);
  EXPECT_EQ(state.profile()->name, kAuthor);
}

// The media section fails and recovers by itself. The profile stays loaded throughout, and the
// retry calls loadMedia with the profile already held.
TEST_F(AuthorStatesTest, MediaFailShowTheirErrorAndTheRetryKeepsWhatWasShown) {
  fake.route(QStringLiteral("GET"), kProfilePath, FakeAnswer::json(serverProfile()));
  fake.route(QStringLiteral("GET"), kMediaPath, FakeAnswer::json(Json{{"title", "down"}}, 503));
  AuthorProfileState& state = openPage();
  settle(state);
  EXPECT_FALSE(state.isMediaLoading());
  EXPECT_EQ(state.mediaError(), AuthorProfileState::kMediaError);
  EXPECT_TRUE(state.mediaItems().isEmpty());
  fake.route(QStringLiteral("GET"), kMediaPath, FakeAnswer::json(mediaRows()));
  state.run(state.loadMedia(*state.profile()), QStringLiteral("media retry"));
  // The old error is gone as soon as the retry starts, before its answer.
  EXPECT_FALSE(state.mediaError());
  settle(state);
  EXPECT_EQ(state.mediaItems().size(), 2);
  // A failing retry keeps the items shown before.
  fake.route(QStringLiteral("GET"), kMediaPath, FakeAnswer::text("not json", QStringLiteral("application/json")));
  state.run(state.loadMedia(*state.profile()), QStringLiteral("media retry"));
  // The answer is not valid JSON, which counts as a failure just like the 503. The error returns,
  // but the two items from the good load stay.
  settle(state);
  EXPECT_EQ(state.mediaError(), AuthorProfileState::kMediaError);
  EXPECT_EQ(state.mediaItems().size(), 2);
}

// Two ways an answer can come too late: a newer load has already finished, or the page has been
// closed. In both, the subtitle tells which answer was applied.
TEST_F(AuthorStatesTest, AnOlderProfileAnswerIsDroppedAndAnAnswerAfterCloseChangesNothing) {
  auto first = std::make_shared<FakeGate>();
  std::atomic<int> asked{0};
  // Only the first request is held, so the second, sent later, is answered earlier.
  fake.route(QStringLiteral("GET"), kProfilePath, [&, first](const FakeRequest&) {
    return ++asked == 1 ? FakeAnswer::json(serverProfile("Бірінші")).withStall(first)
                        : FakeAnswer::json(serverProfile("Екінші"));
  });
  fake.route(QStringLiteral("GET"), kMediaPath, FakeAnswer::json(mediaRows()));
  AuthorProfileState& state = openPage();
  ASSERT_TRUE(waitUntil([&] { return first->arrivals() == 1; }, "the first request"));
  state.run(state.loadProfile(true), QStringLiteral("refresh"));
  // Waits until the newer load is complete with its media, so the stale answer released next is
  // truly the last to arrive.
  ASSERT_TRUE(waitUntil([&] { return state.profile().has_value() && !state.isMediaLoading(); }, "the second"));
  first->release();
  settle(state);
  EXPECT_EQ(state.profile()->subtitle, QStringLiteral("Екінші"));

  // Closed while its answer is out: nothing lands.
  auto late = std::make_shared<FakeGate>();
  // A third subtitle with its own gate, so if this answer were applied it would be seen in the
  // last check.
  fake.route(QStringLiteral("GET"), kProfilePath, FakeAnswer::json(serverProfile("Кеш")).withStall(late));
  int changes = 0;
  QObject::connect(&state, &AuthorProfileState::profileChanged, [&] { ++changes; });
  state.run(state.loadProfile(true), QStringLiteral("refresh"));
  ASSERT_TRUE(waitUntil([&] { return late->arrivals() == 1; }, "the late request"));
  // Taken after the request is out, because starting the refresh may itself emit a change.
  // Anything above this number would have come after closing.
  const int before = changes;
  // Closing comes before the release, so the answer is certain to find a closed state.
  state.dispose();
  late->release();
  settle(state);
  EXPECT_EQ(changes, before);
  EXPECT_EQ(state.profile()->subtitle, QStringLiteral("Екінші"));
}

// Opening an item does not navigate here: the state emits a signal with the data the next screen
// needs. The test collects these and checks what they carry for a book, an article and a media
// item.
TEST_F(AuthorStatesTest, EachItemAsksForItsOwnScreen) {
  fake.route(QStringLiteral("GET"), kProfilePath, FakeAnswer::json(serverProfile()));
  fake.route(QStringLiteral("GET"), kMediaPath, FakeAnswer::json(mediaRows()));
  // Has the same id as the first book of the profile, so that book must open as this record with
  // its progress and file.
  const BookModel held = localBook(QStringLiteral("b1"), kAuthor, QStringLiteral("Абай жолы"));
  AuthorProfileState& state = openPage({held});
  settle(state);
  QList<std::shared_ptr<BookModel>> books;
  QList<ArticleModel> articles;
  QList<std::tuple<QString, std::optional<QString>, QString>> media;
  QObject::connect(&state, &AuthorProfileState::openBookRequested, [&](std::shared_ptr<BookModel> b) { books << b; });
  QObject::connect(&state, &AuthorProfileState::openArticleRequested, [&](const ArticleModel& a) { articles << a; });
  QObject::connect(&state, &AuthorProfileState::openMediaRequested,
                   [&](const UploadedMediaItem& item, const std::optional<QString>& country, const QString& label) {
                     media.append(std::make_tuple(item.id, country, label));
                   });
  const AuthorProfileResponse& p = *state.profile();
  state.openAuthorBook(p.authoredBooks.at(0));
  state.openAuthorBook(p.authoredBooks.at(1));
  // No wait is needed for books, whose signals arrive during the call.
  ASSERT_EQ(books.size(), 2);
  // The held record with its local state; a record of its own otherwise.
  EXPECT_EQ(*books[0], held);
  // The author's second book is not held, so its record is made from the profile entry. The fields
  // are copied over, and the local ones start as not downloaded with no progress.
  EXPECT_EQ(books[1]->id, QStringLiteral("b2"));
  EXPECT_EQ(books[1]->title, QStringLiteral("Көксерек"));
  EXPECT_EQ(books[1]->categoryId, QStringLiteral("proza"));
  EXPECT_EQ(books[1]->coverUrl, QStringLiteral("/covers/b2.png"));
  EXPECT_EQ(books[1]->description, QStringLiteral("Повесть"));
  EXPECT_FALSE(books[1]->isDownloaded);
  EXPECT_TRUE(books[1]->isActive);
  EXPECT_EQ(books[1]->readingProgress, 0.0);

  state.openAuthorArticle(p.authoredStories.at(0));
  ASSERT_EQ(articles.size(), 1);
  EXPECT_EQ(articles[0].id, QStringLiteral("s1"));
  EXPECT_EQ(articles[0].articleType, QStringLiteral("story"));
  EXPECT_EQ(articles[0].viewCount, 12);
  // The profile entry has no isActive, yet the article must open as active. It has no content
  // either, and that stays empty so the article screen can load it.
  EXPECT_TRUE(articles[0].isActive);
  EXPECT_FALSE(articles[0].contentJson);

  // Opening media is a task, unlike books and articles, since the country has to be looked up
  // first. Hence run() here and the wait before the checks.
  state.run(state.openMedia(state.mediaItems().at(0)), QStringLiteral("media"));
  state.run(state.openMedia(state.mediaItems().at(1)), QStringLiteral("media"));
  settle(state);
  ASSERT_EQ(media.size(), 2);
  // "KZ" is what the lookup given to the service in SetUp returns. The label follows the media
  // type: audio for m1, video for m2.
  EXPECT_EQ(media[0], std::make_tuple(QStringLiteral("m1"), std::optional<QString>(QStringLiteral("KZ")),
                                      QStringLiteral("Аудио")));
  EXPECT_EQ(std::get<2>(media[1]), QStringLiteral("Видео"));
}

// Links come from server data, so just http and https addresses with a host may be passed on. The
// rest must return false and leave the launcher unused.
TEST_F(AuthorStatesTest, OnlyWebAddressesWithAHostReachTheBrowser) {
  auto launcher = std::make_shared<RecordingLauncher>();
  // The launcher is installed for the whole process, so it is put back at the end of the test.
  UrlLauncher::install(launcher);
  const struct {
    const char* text;
    const char* opened;  // null: ignored
  } cases[] = {{"https://kk.wikipedia.invalid/wiki/Абай", "https://kk.wikipedia.invalid/wiki/Абай"},
               {"  HTTP://portal.invalid/search?q=1  ", "http://portal.invalid/search?q=1"},
               {"javascript:alert(1)", nullptr},
               {"file:///etc/passwd", nullptr},
               {"mailto:someone@mail.invalid", nullptr},
               {"ftp://files.invalid/a", nullptr},
               {"https:///no-host", nullptr},
               {"/relative/path", nullptr},
               {"http://[::1", nullptr},
               {"", nullptr}};
  for (const auto& c : cases) {
    // Emptied for each case, so the comparison sees only what this address opened.
    launcher->opened.clear();
    const bool opened = AuthorProfileState::openExternalUrl(QString::fromUtf8(c.text));
    EXPECT_EQ(opened, c.opened != nullptr) << c.text;
    EXPECT_EQ(launcher->opened, c.opened ? QStringList{QString::fromUtf8(c.opened)} : QStringList()) << c.text;
  }
  // Removes the recorder so that later tests do not go through it.
  UrlLauncher::install(nullptr);
}

// --- The author row ----------------------------------------------------------------

// The row's answers: `count` authors named after the seed asked for, held
// at `gates` (by the order of the requests) until released.
class AuthorCirclesStateTest : public AuthorStatesTest {
 protected:
  // The route is added after the base setup. Each name in the answer carries the scope, the seed
  // and an index, as in "Автор all-57-0", so a test can read from a tile which request produced
  // it.
  void SetUp() override {
    AuthorStatesTest::SetUp();
    fake.route(QStringLiteral("GET"), kCirclesPath, [this](const FakeRequest& request) {
      const QString seed = request.queryValue(u"seed").value_or(QString());
      const QString scope = request.queryValue(u"category").value_or(QStringLiteral("all"));
      Json authors = Json::array();
      for (int i = 0; i < count; ++i)
        authors.push_back(
            Json{{"name", QStringLiteral("Автор %1-%2-%3").arg(scope, seed).arg(i).toStdString()}, {"bookCount", 1}});
      FakeAnswer answer =
          FakeAnswer::json(Json{{"displayTitle", "Ақындар"}, {"totalAuthorsInPool", 40}, {"authors", authors}});
      // The handler and a test both touch served and gates, so they share this lock.
      std::lock_guard lock(mutex);
      // Requests are numbered from 0 as they are served. One whose number is past the end of
      // gates, or whose gate is null, is answered at once.
      const int index = served++;
      if (index < int(gates.size()) && gates[std::size_t(index)]) answer.withStall(gates[std::size_t(index)]);
      return answer;
    });
  }
  // Makes a row with no local books, and without a scope unless one is given. The first load
  // starts here, so count and gates must be set before the call.
  AuthorCirclesState& makeRow(std::optional<QString> scope = std::nullopt) {
    row = std::make_unique<AuthorCirclesState>(std::move(scope), QList<BookModel>(), service.get());
    return *row;
  }
  QString firstName() const { return row->tiles().isEmpty() ? QString() : row->tiles().first().name; }
  // Takes the part between the first and second dash: "Автор all-57-0" gives "57". This holds as
  // long as the scope has no dash of its own.
  QString seedOf(const QString& name) const { return name.section(u'-', 1, 1); }

  // More than the 18 tiles the row shows, so the cut can be seen. A test that sets it to 0 gets an
  // answer without authors.
  int count = 30;
  std::mutex mutex;
  int served = 0;
  std::vector<std::shared_ptr<FakeGate>> gates;
};

// Goes from the state before the answer, with its default title, to the full set. The seed is
// random, so only its range from 1 to 900,000 can be checked, and the names must carry that same
// seed.
TEST_F(AuthorCirclesStateTest, AFullLoadShowsEighteenOfTheAnswerAndCountsThePool) {
  AuthorCirclesState& state = makeRow();
  EXPECT_TRUE(state.isLoading());
  EXPECT_EQ(state.displayTitle(), QStringLiteral("Жазушылар"));
  EXPECT_FALSE(state.isEmpty());
  EXPECT_GE(state.seed(), 1);
  EXPECT_LE(state.seed(), 900'000);
  settle(state);
  EXPECT_FALSE(state.isLoading());
  EXPECT_EQ(state.tiles().size(), 18);
  EXPECT_EQ(state.displayTitle(), QStringLiteral("Ақындар"));
  EXPECT_EQ(state.poolLine(), QStringLiteral("Барлығы 40 автор · 30 секунд сайын ауысады"));
  EXPECT_EQ(seedOf(firstName()), QString::number(state.seed()));
  // Not shown yet: no timer.
  EXPECT_FALSE(state.rotationScheduled());
  // The timer needs both tiles and a visible row. The tiles are already there, so showing the row
  // is enough to start it.
  state.setShown(true);
  EXPECT_TRUE(state.rotationScheduled());
}

TEST_F(AuthorCirclesStateTest, AnAnswerWithoutAuthorsShowsNothingAndStartsNoTimer) {
  // Set before the row is made, because the first load starts at once. The row is shown
  // afterwards, so the missing timer is due to the empty answer and not to a hidden row.
  count = 0;
  AuthorCirclesState& state = makeRow();
  state.setShown(true);
  settle(state);
  EXPECT_TRUE(state.isEmpty());
  EXPECT_FALSE(state.rotationScheduled());
}

TEST_F(AuthorCirclesStateTest, TheTimerSwapsToTheNextSeedKeepingTheSetUntilTheAnswer) {
  // The null entry lets the first load through and the second gate holds the swap, so the time
  // between request and answer can be examined.
  gates = {nullptr, std::make_shared<FakeGate>()};
  AuthorCirclesState& state = makeRow();
  state.setShown(true);
  settle(state);
  const int seed = state.seed();
  const QString shown = firstName();
  // One millisecond short of the 30 seconds. Nothing may be asked yet, and the next millisecond
  // starts the swap.
  clock->advance(29'999);
  EXPECT_EQ(requestsTo(kCirclesPath), 1);
  clock->advance(1);
  EXPECT_TRUE(state.isRotating());
  ASSERT_TRUE(waitUntil([&] { return gates[1]->arrivals() == 1; }, "the swap's request"));
  // The seed moves on when the request is sent, while the tiles stay as they were until the
  // answer. There is thus no empty row in between.
  EXPECT_EQ(state.seed(), seed + 1);
  EXPECT_EQ(firstName(), shown);
  EXPECT_EQ(state.tiles().size(), 18);
  // A press while the swap runs starts nothing.
  state.loadCircles(true);
  gates[1]->release();
  settle(state);
  // One full load and one swap. The press made during the swap has added no request.
  EXPECT_EQ(requestsTo(kCirclesPath), 2);
  EXPECT_EQ(seedOf(firstName()), QString::number(seed + 1));
  EXPECT_FALSE(state.isRotating());
  EXPECT_TRUE(state.rotationScheduled());
}

// The second press finds a swap already running and does nothing, so the seed moves by one and not
// by two.
TEST_F(AuthorCirclesStateTest, TwoQuickPressesMakeOneSwap) {
  AuthorCirclesState& state = makeRow();
  state.setShown(true);
  settle(state);
  const int seed = state.seed();
  state.loadCircles(true);
  state.loadCircles(true);
  // The timer is off while a swap runs. It would otherwise count down towards another swap at the
  // same time.
  EXPECT_FALSE(state.rotationScheduled());
  settle(state);
  EXPECT_EQ(requestsTo(kCirclesPath), 2);
  EXPECT_EQ(state.seed(), seed + 1);
}

// A full load for a new category overtakes a swap for the old one. The swap's answer, released
// last, must not put authors of the old category back.
TEST_F(AuthorCirclesStateTest, ACategoryChangeDropsTheSwapStillOut) {
  gates = {nullptr, std::make_shared<FakeGate>()};
  AuthorCirclesState& state = makeRow();
  state.setShown(true);
  settle(state);
  state.loadCircles(true);
  ASSERT_TRUE(waitUntil([&] { return gates[1]->arrivals() == 1; }, "the swap's request"));
  const int seed = state.seed();
  // A change of category clears the tiles at once, unlike a swap, since the old authors do not
  // belong to the new scope.
  state.setConfiguration(QStringLiteral("Поэзия"), {});
  EXPECT_TRUE(state.isLoading());
  EXPECT_TRUE(state.tiles().isEmpty());
  // The full load is the third request and has no gate, so it finishes while the swap is still
  // held.
  ASSERT_TRUE(waitUntil([&] { return !state.isLoading(); }, "the full load"));
  EXPECT_TRUE(firstName().startsWith(QStringLiteral("Автор Поэзия-")));
  gates[1]->release();
  settle(state);
  EXPECT_TRUE(firstName().startsWith(QStringLiteral("Автор Поэзия-")));
  // The full load keeps the seed the swap reached.
  EXPECT_EQ(state.seed(), seed);
  // The names carry the seed as well, so the full load really asked with the seed the swap had
  // moved to.
  EXPECT_EQ(seedOf(firstName()), QString::number(seed));
  // The same scope again, or more books after some, loads nothing.
  state.setConfiguration(QStringLiteral("Поэзия"), {});
  EXPECT_FALSE(state.isLoading());
  BookModel one;
  one.id = QStringLiteral("b1");
  // Going from no books to some loads again. Going from one book to two, as below, does not.
  state.setConfiguration(QStringLiteral("Поэзия"), {one});
  EXPECT_TRUE(state.isLoading());
  settle(state);
  state.setConfiguration(QStringLiteral("Поэзия"), {one, one});
  EXPECT_FALSE(state.isLoading());
}

TEST_F(AuthorCirclesStateTest, AnAnswerAfterTheRowClosedChangesNothing) {
  // The first load and a swap, each held until the row has closed.
  const struct {
    const char* name;
    bool swap;
  } cases[] = {{"the first load", false}, {"a swap", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    {
      // The counter and the gates are reset together under the lock, so the first request of this
      // case is number 0 again.
      std::lock_guard lock(mutex);
      served = 0;
      gates = c.swap ? std::vector<std::shared_ptr<FakeGate>>{nullptr, std::make_shared<FakeGate>()}
                     : std::vector<std::shared_ptr<FakeGate>>{std::make_shared<FakeGate>()};
    }
    // The last gate is the one that matters in both cases: the only one for the first load, the
    // second one for the swap.
    const std::shared_ptr<FakeGate> held = gates.back();
    fake.clearRequests();
    AuthorCirclesState& state = makeRow();
    state.setShown(true);
    if (c.swap) {
      settle(state);
      state.loadCircles(true);
    }
    // Closing must happen while the request is out, so the test goes on only once it has reached
    // the gate.
    ASSERT_TRUE(waitUntil([&] { return held->arrivals() == 1; }, "the held request"));
    const QString shown = firstName();
    const int seed = state.seed();
    int changes = 0;
    // Connected after the request was sent, so the count starts at zero and the right number after
    // closing is exactly zero.
    QObject::connect(&state, &AuthorCirclesState::changed, [&] { ++changes; });
    state.dispose();
    held->release();
    settle(state);
    // Three full periods pass on the virtual clock, enough for a timer that was left running to
    // show itself by a request.
    clock->advance(AuthorCirclesState::kRotationMs * 3);
    letEventsRun(20);
    EXPECT_EQ(changes, 0);
    EXPECT_EQ(firstName(), shown);
    // A swap leaves the 18 tiles of the first load, while a first load that never landed leaves
    // none.
    EXPECT_EQ(state.tiles().size(), c.swap ? 18 : 0);
    EXPECT_EQ(state.seed(), seed);
    EXPECT_FALSE(state.rotationScheduled());
    EXPECT_EQ(requestsTo(kCirclesPath), c.swap ? 2 : 1) << "nothing asked after closing";
    // Destroyed after its work has ended, before the next case makes a new row.
    row.reset();
  }
}

// Takes one row through the reasons for its timer to stop. Hiding, the background and an open
// author page cancel the timer, while being out of sight lets it run but skips the swap.
TEST_F(AuthorCirclesStateTest, TheTimerStopsWhileHiddenInTheBackgroundOrOutOfSightAndStartsOnReturn) {
  AuthorCirclesState& state = makeRow();
  bool inSight = true;
  // The test holds inSight by reference, so changing the variable changes what the row is told the
  // next time it asks.
  state.setVisibilityTest([&] { return inSight; });
  state.setShown(true);
  settle(state);
  const QString shown = firstName();

  // Another page or a hidden tab: no timer, nothing asked however long.
  state.setShown(false);
  EXPECT_FALSE(state.rotationScheduled());
  // Four periods go by while hidden, and the count below must still be 1. Time spent hidden is not
  // made up for on return.
  clock->advance(120'000);
  state.setShown(true);
  EXPECT_TRUE(state.rotationScheduled());
  EXPECT_EQ(requestsTo(kCirclesPath), 1);

  // Minimised or in the background: stopped; on return a fresh 30 s.
  LifecycleSource::instance().setState(AppLifecycleState::Hidden);
  // Hidden in the lifecycle sense also cancels the timer, although the row itself is still marked
  // as shown.
  EXPECT_FALSE(state.rotationScheduled());
  clock->advance(60'000);
  LifecycleSource::instance().setState(AppLifecycleState::Resumed);
  EXPECT_TRUE(state.rotationScheduled());
  EXPECT_EQ(firstName(), shown);
  // 29 seconds after the return nothing may happen, which shows that the 60 seconds in the
  // background were not counted.
  clock->advance(29'000);
  EXPECT_EQ(requestsTo(kCirclesPath), 1);

  // Scrolled out of sight: the timer looks again every 30 s and swaps only
  // once the row is back.
  inSight = false;
  // Completes the 30 seconds while the row is out of sight. The timer fires, makes no request and
  // is set again.
  clock->advance(1'000);
  EXPECT_TRUE(state.rotationScheduled());
  clock->advance(30'000);
  EXPECT_EQ(requestsTo(kCirclesPath), 1);
  inSight = true;
  // The row came back into sight without any call to the state. The swap waits for the next firing
  // of the timer, which looks again and now finds the row visible.
  clock->advance(30'000);
  EXPECT_TRUE(state.isRotating());
  settle(state);
  EXPECT_EQ(requestsTo(kCirclesPath), 2);

  // An author's page stops the timer until it closes.
  QList<QString> opened;
  QObject::connect(&state, &AuthorCirclesState::authorOpenRequested,
                   [&](const AuthorCircleItem& item) { opened << item.name; });
  // Emits the signal with the chosen author and stops the timer in the same call.
  // authorPageClosed() is the counterpart that starts it again, so the two calls belong together.
  state.openAuthorProfile(state.tiles().first());
  EXPECT_EQ(opened.size(), 1);
  EXPECT_FALSE(state.rotationScheduled());
  state.authorPageClosed();
  EXPECT_TRUE(state.rotationScheduled());
  // Closing while the timer is running has to cancel it too.
  state.dispose();
  EXPECT_FALSE(state.rotationScheduled());
}

}  // namespace
}  // namespace maralen::testing
