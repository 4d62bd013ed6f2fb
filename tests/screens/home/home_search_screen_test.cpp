// The unified search page as the user sees it, over the fake service for
// the corpus loads: the idle, results and empty panels, the bar's keys, the
// order of the sections, what each kind of result opens (and the open event
// a course sends), which artwork addresses get a picture, and a page closed
// while the corpus loads. The pictures (idle, results, empty; both scripts,
// both themes) go where MARALEN_SCREENSHOT_DIR points, else into the
// test's temporary folder, to be looked at.
#include "screens/home/home_search_screen.h"

#include "controllers/settings_account.h"
#include "controllers/settings_controller.h"
#include "platform/app_paths.h"
#include "services/client_chain_fixture.h"
#include "support/gate.h"
#include "support/recording_routes.h"
#include "theme/app_theme.h"
#include "widgets/app_navigator.h"
#include "widgets/model_list_view.h"
#include "widgets/tote_text.h"

#include <QApplication>
#include <QDir>
#include <QFontDatabase>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QStackedWidget>
#include <QTimeZone>
#include <QToolButton>

namespace maralen::testing {
namespace {

// An unset variable and an empty one both read as an empty string, so either way the pictures land
// in "screenshots" under the temporary folder. The caller passes a bare name:
// "search-idle-tote-dark" becomes search-idle-tote-dark.png in that folder.
QString shotPath(const QString& name) {
  const QString named = qEnvironmentVariable("MARALEN_SCREENSHOT_DIR");
  return QDir(AppPaths::ensure(named.isEmpty() ? QDir(AppPaths::temporary()).filePath(QStringLiteral("screenshots"))
                                               : named))
      .filePath(name + QStringLiteral(".png"));
}

// Without a description the key is left out altogether, not sent as null or as an empty text.
// Among the corpus books only b2 is built that way.
Json bookJson(const std::string& id, const std::string& title, const std::string& author, const std::string& created,
              bool withDescription = true) {
  Json out{{"id", id}, {"title", title}, {"author", author}, {"createdAt", created}};
  if (withDescription)
    out["description"] =
        "Қазақ әдебиетінің інжу-маржаны саналатын туынды: дала өмірі, ел тағдыры және "
        "ұлттық рух туралы терең толғаныс, оқырманды бей-жай қалдырмайтын шығарма.";
  return out;
}

// The id doubles as the title, and one status fills both uploadStatus and vodStatus, so a lesson
// is either completed in both or, like p1, processing in both.
Json lessonJson(const std::string& id, int order, const std::string& type, const std::string& status = "completed") {
  return Json{{"contentId", id},     {"title", id},         {"orderIndex", order},
              {"contentType", type}, {"isPublished", true}, {"uploadStatus", status},
              {"vodStatus", status}};
}

// The lesson count is taken from the array, so the two can't disagree. The thumbnail is a path
// without a host on purpose: the artwork test expects it to have become an https address by the
// time it reaches the model, and the route test looks for the same path at the end of the address.
Json courseJson(const std::string& id, const std::string& title, Json lessons, const std::string& instructor) {
  return Json{{"courseId", id},
              {"title", title},
              {"shortDescription", "Абай мұрасына арналған қысқа курс"},
              {"instructorName", instructor},
              {"categoryName", "Әдебиет"},
              {"lessonCount", int(lessons.size())},
              {"isPublished", true},
              {"thumbnailUrl", "/uploads/course.jpg"},
              {"standaloneContents", lessons}};
}

// The point is in the widget's own coordinates. sendEvent delivers at once, so both handlers have
// run when this returns. The release names the left button as its cause but carries no held
// buttons, which is how Qt reports the state after a button goes up.
void click(QWidget* widget, QPoint at) {
  QMouseEvent press(QEvent::MouseButtonPress, at, widget->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton,
                    Qt::NoModifier);
  QCoreApplication::sendEvent(widget, &press);
  QMouseEvent release(QEvent::MouseButtonRelease, at, widget->mapToGlobal(at), Qt::LeftButton, Qt::NoButton,
                      Qt::NoModifier);
  QCoreApplication::sendEvent(widget, &release);
}

// Each test gets the fake service, light theme, recording routes and a navigator over one blank
// page. The usual order is serveCorpus(), openPage(), settle(), then type(); tests that skip
// settle() look at the page while its corpus is still loading.
class HomeSearchScreenTest : public ClientChainTest {
 protected:
  // The base goes first, since the clock and the fake service used below come from it.
  void SetUp() override {
    ClientChainTest::SetUp();
    // The zone is set here so that times read through this clock don't follow the zone of the
    // machine running the test.
    clock->setTimeZone(QTimeZone("Asia/Almaty"));
    AppTheme::registerBundledFonts(
        QDir(qEnvironmentVariable("MARALEN_BIN_DIR")).filePath(QStringLiteral("data/assets/fonts")));
    // A fatal failure here leaves SetUp, and GoogleTest then skips the test's body but still runs
    // TearDown. That works because navigator and pages are still null then, and resetting an empty
    // unique_ptr does nothing.
    ASSERT_TRUE(QFontDatabase::families().contains(QStringLiteral("Material Icons")));
    AppTheme::light().applyTo(*static_cast<QApplication*>(QCoreApplication::instance()));
    auto controller = std::make_unique<SettingsController>(
        std::make_shared<SignedOutSettingsAccount>(),
        [](bool) -> QCoro::Task<std::optional<QString>> { co_return std::nullopt; });
    // The raw pointer has to be taken before the move on the next line, which leaves the
    // unique_ptr empty.
    settings = controller.get();
    SettingsController::useInstanceForTests(std::move(controller));
    runTask(settings->loadSettings());
    routes = &RecordingRoutes::install();
    // A path without a route of its own answers 404. The openers test depends on this: it serves
    // only the books, and its page must still finish loading.
    fake.setFallback([](const FakeRequest&) { return FakeAnswer::json(Json{{"title", "Not Found"}}, 404); });
    pages = std::make_unique<QStackedWidget>();
    pages->resize(720, 1100);
    navigator = std::make_unique<AppNavigator>(pages.get());
    // This blank page lies below whatever openPage() pushes, so that going back has a page to
    // return to.
    pages->addWidget(new QWidget);
  }
  // The navigator holds a plain pointer to the stack, so it goes before the stack. Events run once
  // more after that, while the base's clock and fake service are still there for work that
  // finishes late.
  void TearDown() override {
    navigator.reset();
    pages.reset();
    letEventsRun(50);
    ClientChainTest::TearDown();
  }

  // The corpus is made so that "абай" finds eight entries: three books, one article, one current
  // affair, two video courses and one audio course. Calling this again puts the good answers back,
  // which the screenshot test does after it has made the articles fail.
  void serveCorpus() {
    // b3 has the word only in its author, so counting three books shows that authors are searched
    // as well as titles.
    fake.route("GET", "/api/Books",
               FakeAnswer::json(Json::array({bookJson("b1", "Абай жолы", "Мұхтар Әуезов", "2020-01-01"),
                                             bookJson("b2", "Абай", "Мұхтар Әуезов", "2019-01-01", false),
                                             bookJson("b3", "Қара сөздер", "Абай Құнанбайұлы", "2021-01-01")})));
    // The articleType sorts these into sections: a1 counts as an article, a2 as a current affair.
    // h1 would match too, but openPage() lists it as hidden, so it must not turn up in the count.
    fake.route("GET", "/api/Articles",
               FakeAnswer::json(Json::array(
                   {Json{{"id", "a1"},
                         {"title", "Абай мұрасы бүгін"},
                         {"articleType", "general"},
                         {"summary", "Ақын мұрасын зерттеу жолдары"},
                         {"author", "Редакция"}},
                    Json{{"id", "a2"}, {"title", "Абай ауданындағы жаңалық"}, {"articleType", "current_affairs"}},
                    Json{{"id", "h1"}, {"title", "Абай жасырын мақаласы"}, {"articleType", "general"}}})));
    // cv lists l2 before l1, so a playlist in the right order can only come from orderIndex. The
    // one lesson of cp is still processing, which makes it the video course that opens its course
    // page and not the player.
    fake.route(
        "GET", "/api/Course",
        FakeAnswer::json(Json{
            {"items",
             Json::array(
                 {courseJson("cv", "Абай әлемі: бейне сабақтар",
                             Json::array({lessonJson("l2", 2, "video"), lessonJson("l1", 1, "video")}), "Ұстаз Ерлан"),
                  courseJson("ca", "Абай әндері", Json::array({lessonJson("s1", 0, "audio")}), "Әнші Айгүл"),
                  courseJson("cp", "Абай сабақтары: өңделуде",
                             Json::array({lessonJson("p1", 0, "video", "processing")}), "Ұстаз Ерлан")})}}));
  }

  // The page belongs to the navigator's side once pushed; the pointer returned is for looking at
  // it while it is open. A test that closes the page must hold a QPointer instead.
  HomeSearchScreen* openPage() {
    HomeSearchInputs inputs;
    inputs.books = {};
    inputs.hiddenArticleIds = {QStringLiteral("h1")};
    auto* page = new HomeSearchScreen(inputs);
    // The task is stored and not waited for, because the tests go on working with the page while
    // it is open.
    openings.push_back(std::make_unique<QCoro::Task<std::optional<QVariant>>>(navigator->push(page)));
    pages->show();
    return page;
  }

  ::testing::AssertionResult settle(HomeSearchScreen* page) {
    // Waits on the fake clock end only when the clock is moved, so each round runs the events,
    // checks, and then advances. 400 rounds of 50 ms allow 20 seconds of fake time, and a page
    // that is already done returns without moving the clock.
    for (int i = 0; i < 400; ++i) {
      letEventsRun(0);
      // Both flags must be down: a search made while the corpus is still being indexed could miss
      // entries that the counts expect.
      if (!page->state()->isLoading() && !page->state()->isIndexing()) return ::testing::AssertionSuccess();
      clock->advance(50);
    }
    return ::testing::AssertionFailure() << "the corpus did not load";
  }

  // setText() replaces the whole query in one step and emits textChanged but not textEdited. The
  // events that follow give the page time to show the new results.
  void type(HomeSearchScreen* page, const QString& text) {
    page->field()->setText(text);
    letEventsRun(20);
  }

  // The theme is stored in the settings and also applied to the application, so that both name the
  // same look before a page is built.
  void useLook(bool tote, bool dark) {
    runTask(settings->setUseToteScript(tote));
    runTask(settings->setDarkMode(dark));
    (dark ? AppTheme::dark() : AppTheme::light()).applyTo(*static_cast<QApplication*>(QCoreApplication::instance()));
  }

  // A row with a negative entry is a section's heading, so the headings are read off in the order
  // the list shows them.
  static QStringList sectionOrder(HomeSearchScreen* page) {
    QStringList out;
    for (int r = 0; r < page->model()->rowCount(); ++r)
      if (page->model()->rowAt(r).entry < 0) out << home_search::sectionTitle(page->model()->rowAt(r).kind);
    return out;
  }
  // The whole title must be equal, so "Абай" finds b2 and not "Абай жолы". Headings have no entry
  // and are passed over. The answer is -1 when nothing matches, to be checked before the row is
  // used.
  static int rowOf(HomeSearchScreen* page, const QString& title) {
    for (int r = 0; r < page->model()->rowCount(); ++r)
      if (const SearchEntry* e = page->model()->entryAt(r); e && e->title == title) return r;
    return -1;
  }
  // Each text is a label with its count, such as "Кітап 3", in the order of the chips, and the
  // tests compare that order too.
  static QStringList metricTexts(HomeSearchScreen* page) {
    QStringList out;
    for (ToteText* chip : page->metricChips()) out << chip->text();
    return out;
  }

  // Borrowed: the controller belongs to the instance installed in SetUp.
  SettingsController* settings = nullptr;
  RecordingRoutes* routes = nullptr;
  std::unique_ptr<QStackedWidget> pages;
  // Declared after pages, so that it is destroyed first even where TearDown has not reset it.
  std::unique_ptr<AppNavigator> navigator;
  std::vector<std::unique_ptr<QCoro::Task<std::optional<QVariant>>>> openings;
};

TEST_F(HomeSearchScreenTest, BlankMatchingAndUnmatchedQueriesShowTheirPanels) {
  serveCorpus();
  HomeSearchScreen* page = openPage();
  // This has to come before settle(), while the corpus is still on its way. isVisibleTo(page) asks
  // whether the line would show if the page did, so it does not depend on the window being on the
  // screen.
  EXPECT_TRUE(page->loadingLine()->isVisibleTo(page)) << "the line while the corpus loads";
  ASSERT_TRUE(settle(page));
  EXPECT_FALSE(page->loadingLine()->isVisibleTo(page));
  // Focus can arrive with a later event, so it is waited for and not read once.
  EXPECT_TRUE(waitUntil([&] { return page->field()->hasFocus(); }, "the field's focus"));
  EXPECT_EQ(page->backButton()->toolTip(), QStringLiteral("Артқа"));

  // Blank, and blanks only: the idle panel, no clear button.
  for (const QString& blank : {QString(), QStringLiteral("   ")}) {
    type(page, blank);
    EXPECT_TRUE(page->idlePanel()->isVisibleTo(page));
    EXPECT_FALSE(page->summaryPanel()->isVisibleTo(page));
    EXPECT_FALSE(page->clearButton()->isVisibleTo(page));
    EXPECT_EQ(page->model()->rowCount(), 0);
  }

  // The query is in lower case and the titles are capitalised, so these counts also show that case
  // is ignored.
  type(page, QStringLiteral("абай"));
  EXPECT_FALSE(page->idlePanel()->isVisibleTo(page));
  EXPECT_TRUE(page->summaryPanel()->isVisibleTo(page));
  EXPECT_FALSE(page->emptyPanel()->isVisibleTo(page));
  EXPECT_TRUE(page->clearButton()->isVisibleTo(page));
  EXPECT_EQ(page->clearButton()->toolTip(), QStringLiteral("Тазалау"));
  // 3 books + 1 article + 1 current affair + 2 video + 1 audio = 8. The hidden article would make
  // it nine.
  EXPECT_EQ(page->summaryHeading()->text(), QStringLiteral("8 нәтиже табылды"));
  EXPECT_EQ(metricTexts(page), QStringList({"Кітап 3", "Мақала 1", "Істер 1", "Видео 2", "Аудио 1"}));
  // The order differs from that of the chips above: the chips put articles before current affairs,
  // the sections the other way round. Both orders are checked, so neither can be brought into line
  // with the other unnoticed.
  EXPECT_EQ(sectionOrder(page), QStringList({"Кітаптар", "Ағымдағы істер", "Мақалалар", "Видео", "Аудио"}));
  EXPECT_EQ(rowOf(page, QStringLiteral("Абай жасырын мақаласы")), -1) << "hidden by the home";

  // Three books and one audio course: two sections.
  type(page, QStringLiteral("мұхтар"));
  EXPECT_EQ(sectionOrder(page), QStringList({"Кітаптар"}));
  // Only the title of b3 holds these two words, so this covers a query with a space inside.
  type(page, QStringLiteral("қара сөздер"));
  EXPECT_EQ(page->summaryHeading()->text(), QStringLiteral("1 нәтиже табылды"));

  // The blanks around the word are there to be trimmed: the message below quotes the word without
  // them.
  type(page, QStringLiteral("  жоқсөз  "));
  EXPECT_EQ(page->summaryHeading()->text(), QStringLiteral("Нәтиже табылмады"));
  // The chips stay when nothing is found and count zero, instead of going away.
  EXPECT_EQ(metricTexts(page), QStringList({"Кітап 0", "Мақала 0", "Істер 0", "Видео 0", "Аудио 0"}));
  EXPECT_TRUE(page->emptyPanel()->isVisibleTo(page));
  EXPECT_EQ(page->emptyText()->text(),
            QStringLiteral("\"жоқсөз\" бойынша кітап, мақала, ағымдағы істер немесе media контент табылмады."));
  EXPECT_EQ(page->model()->rowCount(), 0);

  // Clearing empties the field and keeps the focus there.
  page->clearButton()->click();
  letEventsRun(20);
  EXPECT_TRUE(page->field()->text().isEmpty());
  EXPECT_TRUE(page->field()->hasFocus());
  EXPECT_TRUE(page->idlePanel()->isVisibleTo(page));
}

TEST_F(HomeSearchScreenTest, EachResultOpensItsRoute) {
  serveCorpus();
  HomeSearchScreen* page = openPage();
  ASSERT_TRUE(settle(page));
  // Counted once the corpus is in and before any typing, so a single request sent by the search
  // would change the number.
  const int requests = int(fake.requests().size());
  type(page, QStringLiteral("абай"));
  EXPECT_EQ(int(fake.requests().size()), requests) << "no request per keystroke";
  const struct {
    const char* title;
    QString intent;
  } cases[] = {
      {"Абай", "book:b2"},
      {"Абай мұрасы бүгін", "article:a1"},
      {"Абай ауданындағы жаңалық", "article:a2"},
      {"Абай әндері", "course:ca"},
      {"Абай әлемі: бейне сабақтар", "lesson:cv#0"},
      {"Абай сабақтары: өңделуде", "course:cp"},
  };
  // Only the video course with finished lessons goes straight to a lesson, at index 0; the audio
  // course and the one still processing open the course page. Intents pile up from case to case,
  // so the last one is compared.
  for (const auto& c : cases) {
    const int row = rowOf(page, QString::fromUtf8(c.title));
    ASSERT_GE(row, 0) << c.title;
    page->openRow(row);
    letEventsRun(10);
    ASSERT_FALSE(routes->intents().isEmpty());
    EXPECT_EQ(routes->intents().last(), c.intent) << c.title;
  }
  // The video course plays its lessons in course order.
  ASSERT_EQ(routes->lessons.size(), 1);
  // The service sent l2 first, so l1, l2 here means the playlist was sorted by orderIndex.
  QStringList ids;
  for (const Json& content : routes->lessons.first().playlist) ids << QString::fromStdString(content["contentId"]);
  EXPECT_EQ(ids, QStringList({"l1", "l2"}));
  EXPECT_EQ(routes->lessons.first().courseTitle, QStringLiteral("Абай әлемі: бейне сабақтар"));
  ASSERT_TRUE(routes->lessons.first().thumbnailUrl.has_value());
  EXPECT_TRUE(routes->lessons.first().thumbnailUrl->endsWith(QStringLiteral("/uploads/course.jpg")));

  // A tap on a tile opens it as well.
  const int row = rowOf(page, QStringLiteral("Абай жолы"));
  ASSERT_GE(row, 0);
  // rowRect() counts from the top of the whole list and a click from the top of the viewport, so
  // the scroll offset is taken off. A row at 900 with the list scrolled to 700 is clicked at 900 -
  // 700 + 20 = 220. The rectangle is read again after the jump, once events have run.
  page->list()->jumpTo(page->list()->rowRect(row).top());
  letEventsRun(10);
  const QRect rect = page->list()->rowRect(row);
  click(page->list()->viewport(), QPoint(rect.center().x(), rect.top() - page->list()->scrollOffset() + 20));
  letEventsRun(10);
  EXPECT_EQ(routes->intents().last(), QStringLiteral("book:b1"));
}

TEST_F(HomeSearchScreenTest, ArtworkIsAPictureOnlyForWebAndAssetAddresses) {
  serveCorpus();
  HomeSearchScreen* page = openPage();
  ASSERT_TRUE(settle(page));
  // The query leaves a single entry, so every picture count below can only be 0 or 1.
  type(page, QStringLiteral("абай әлемі"));
  ASSERT_EQ(page->model()->results().total(), 1);
  // The course's relative thumbnail was resolved against the server when
  // it was read, so it is a web address by now.
  const int served = rowOf(page, QStringLiteral("Абай әлемі: бейне сабақтар"));
  ASSERT_GE(served, 0);
  ASSERT_TRUE(page->model()->entryAt(served)->imageUrl.has_value());
  EXPECT_TRUE(page->model()->entryAt(served)->imageUrl->startsWith(QStringLiteral("https://")));
  letEventsRun(20);
  EXPECT_EQ(page->list()->pictureCount(), 1);

  // Whatever address reaches a tile: only http(s) and bundled assets make a
  // picture; the rest draw the fallback.
  const SearchResults base = page->model()->results();
  // The second address has blanks around it and must still count. The relative paths fail although
  // "assets/" passes, and the null QString is an address that is present but empty, unlike the
  // missing one tried after the loop.
  const struct {
    QString url;
    bool picture;
  } cases[] = {
      {fake.url(QStringLiteral("/covers/a.jpg")).toString(), true},
      {QStringLiteral("  ") + fake.mirrorHttpUrl().toString() + QStringLiteral("/covers/a.jpg "), true},
      {QStringLiteral("assets/images/logo.png"), true},
      {QStringLiteral("/uploads/course.jpg"), false},
      {QStringLiteral("uploads/course.jpg"), false},
      {QStringLiteral("ftp://localhost/course.jpg"), false},
      {QStringLiteral("file:///tmp/course.jpg"), false},
      {QStringLiteral("data:image/png;base64,iVBORw0KGgo="), false},
      {QStringLiteral("javascript:alert(1)"), false},
      {QString(), false},
  };
  for (const auto& c : cases) {
    // Each case changes a fresh copy, so no address is carried over from the case before.
    SearchResults results = base;
    for (auto& list : results.lists)
      for (SearchEntry& entry : list) entry.imageUrl = c.url;
    // The results go straight into the model, past the search itself, with the corpus it already
    // holds.
    page->model()->setResults(results, page->model()->corpus());
    letEventsRun(20);
    EXPECT_EQ(page->list()->pictureCount(), c.picture ? 1 : 0) << c.url.toStdString();
    // findChildren() also returns hidden widgets, so only the visible ones are added up, and that
    // sum must agree with the list's own count.
    const QList<QWidget*> pictures = page->list()->findChildren<QWidget*>(QStringLiteral("HomeSearchArtwork"));
    int shown = 0;
    for (QWidget* picture : pictures) shown += picture->isVisible();
    EXPECT_EQ(shown, c.picture ? 1 : 0) << c.url.toStdString();
  }
  // No address at all: the fallback as well.
  SearchResults results = base;
  for (auto& list : results.lists)
    for (SearchEntry& entry : list) entry.imageUrl.reset();
  page->model()->setResults(results, page->model()->corpus());
  letEventsRun(20);
  EXPECT_EQ(page->list()->pictureCount(), 0);
}

TEST_F(HomeSearchScreenTest, OpeningACourseTellsTheServiceItsKindAndSource) {
  serveCorpus();
  const QString events = QStringLiteral("/api/recommendations/events");
  fake.route("POST", events, FakeAnswer::json(Json{{"success", true}}));
  // The token is stored before the page opens, because the event's Authorization header is checked
  // to end with it.
  runTask(tokens->writeToken(QStringLiteral("search-reader-token")));
  HomeSearchScreen* page = openPage();
  ASSERT_TRUE(settle(page));
  type(page, QStringLiteral("абай"));
  // The source ends in the course's kind. cp counts as video here although its lesson can't be
  // played yet.
  const struct {
    const char* title;
    const char* id;
    const char* kind;
    const char* source;
  } cases[] = {
      {"Абай әндері", "ca", "audio", "home_search_audio"},
      {"Абай әлемі: бейне сабақтар", "cv", "video", "home_search_video"},
      {"Абай сабақтары: өңделуде", "cp", "video", "home_search_video"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.title);
    // Cleared for each course, so the event found below belongs to the row just opened.
    fake.clearRequests();
    const int row = rowOf(page, QString::fromUtf8(c.title));
    ASSERT_GE(row, 0);
    page->openRow(row);
    QList<FakeRequest> sent;
    ASSERT_TRUE(waitUntil(
        [&] {
          // The check runs many times; without this, the same request would be gathered again in
          // each round.
          sent.clear();
          for (const FakeRequest& r : fake.requests())
            if (r.path == events) sent << r;
          return !sent.isEmpty();
        },
        "the open event"));
    // A second event, were one sent, gets time to arrive before the count is taken.
    letEventsRun(20);
    ASSERT_EQ(sent.size(), 1);
    const Json body = parseJson(sent.first().body);
    EXPECT_EQ(body.value("eventType", ""), "open");
    EXPECT_EQ(body.value("contentId", ""), c.id);
    EXPECT_EQ(body.value("contentType", ""), c.kind);
    EXPECT_EQ(body.value("source", ""), c.source);
    // A missing header turns into an empty string, so the check fails instead of reading an empty
    // optional.
    EXPECT_TRUE(sent.first().header(u"Authorization").value_or(QString()).endsWith(u"search-reader-token"));
  }
}

TEST_F(HomeSearchScreenTest, TheHomesOpenersAreUsedWhenGiven) {
  // The server has no books, so the one found below can only be the seed.
  fake.route("GET", "/api/Books", FakeAnswer::json(Json::array()));
  HomeSearchInputs inputs;
  BookModel seed;
  seed.id = QStringLiteral("s1");
  seed.title = QStringLiteral("Абай жолы");
  inputs.books = {seed};
  QStringList opened;
  inputs.onOpenBook = [&](const BookModel& book) { opened << book.id; };
  auto* page = new HomeSearchScreen(inputs);
  openings.push_back(std::make_unique<QCoro::Task<std::optional<QVariant>>>(navigator->push(page)));
  pages->show();
  // Typed before settle(), since the seed must be found without waiting for the server.
  type(page, QStringLiteral("абай"));
  EXPECT_EQ(page->summaryHeading()->text(), QStringLiteral("1 нәтиже табылды")) << "the seed at once";
  page->openRow(rowOf(page, QStringLiteral("Абай жолы")));
  EXPECT_EQ(opened, QStringList({"s1"}));
  // The home's opener took the book, and the page did not open its own route as well.
  EXPECT_TRUE(routes->intents().isEmpty());
  ASSERT_TRUE(settle(page));
}

TEST_F(HomeSearchScreenTest, BackDuringALoadClosesThePageAndTheLoadChangesNothing) {
  auto gate = std::make_shared<FakeGate>();
  // The answer is held back until gate->release(), which keeps the load open for as long as the
  // test needs it.
  fake.route("GET", "/api/Books", FakeAnswer::stalled(gate));
  HomeSearchScreen* page = openPage();
  // Only when the request has reached the service is the load really under way; closing the page
  // sooner would test something else.
  ASSERT_TRUE(waitUntil([&] { return gate->arrivals() >= 1; }, "the books request"));
  const QPointer<HomeSearchScreen> alive(page);
  const int depth = navigator->depth();
  page->field()->setFocus();
  // The key goes to the field, where the focus is while the user types, so the page must act on
  // Escape from there.
  QKeyEvent press(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
  QApplication::sendEvent(page->field(), &press);
  QKeyEvent release(QEvent::KeyRelease, Qt::Key_Escape, Qt::NoModifier);
  QApplication::sendEvent(page->field(), &release);
  letEventsRun(50);
  EXPECT_EQ(navigator->depth(), depth - 1) << "Escape closes the page";
  // The answer comes only now, to a page already closed. The rounds below then run 100 × 50 ms,
  // five seconds of fake time, for anything in the load that waits on the clock.
  gate->release();
  for (int i = 0; i < 100; ++i) {
    letEventsRun(0);
    clock->advance(50);
  }
  // A page already deleted and one merely hidden both pass; what must not happen is that the late
  // answer brings it back.
  EXPECT_TRUE(alive.isNull() || !alive->isVisible());
}

TEST_F(HomeSearchScreenTest, Screenshots) {
  serveCorpus();
  // Two scripts by two themes with three pictures each: twelve files. Each look opens its own
  // page.
  for (const bool tote : {false, true}) {
    for (const bool dark : {false, true}) {
      useLook(tote, dark);
      HomeSearchScreen* page = openPage();
      ASSERT_TRUE(settle(page));
      const QString look = QStringLiteral("%1-%2").arg(tote ? "tote" : "cyrillic", dark ? "dark" : "light");
      type(page, QStringLiteral("абай"));
      letEventsRun(120);
      EXPECT_TRUE(pages->grab().toImage().save(shotPath(QStringLiteral("search-results-") + look)));
      type(page, QStringLiteral("жоқсөз"));
      letEventsRun(60);
      EXPECT_TRUE(pages->grab().toImage().save(shotPath(QStringLiteral("search-empty-") + look)));
      // The idle panel after a load that failed, with its warning.
      fake.route("GET", "/api/Articles", FakeAnswer::json(Json{{"message", "down"}}, 502));
      // The refresh goes through the page's state, as the corpus is already loaded and typing
      // sends no request.
      page->state()->run(page->state()->refreshSearchCorpus(), QStringLiteral("again"));
      ASSERT_TRUE(settle(page));
      page->clearButton()->click();
      letEventsRun(60);
      EXPECT_TRUE(page->warningText()->isVisibleTo(page));
      EXPECT_TRUE(pages->grab().toImage().save(shotPath(QStringLiteral("search-idle-") + look)));
      // Puts the articles' good answer back; otherwise the next look would load its corpus with
      // the 502 still in place.
      serveCorpus();
      AppNavigator::back(page);
      letEventsRun(30);
    }
  }
}

}  // namespace
}  // namespace maralen::testing
