// The author page and the author row as the user sees them, against the
// fake service: the page's bar, bodies, counters, tabs and sections, the
// media spinner, error and retry, what a tap on each item opens; the row's
// tiles and badges, its swap button, its visibility on the desktop, a late
// picture for a tile that shows another author. The pictures (the row; the
// page's works, biography, materials and media error; both scripts, both
// themes) go where MARALEN_SCREENSHOT_DIR points, else into the test's
// temporary folder, to be looked at.
#include "screens/authors/author_profile_screen.h"

#include "controllers/authors/author_circles_state.h"
#include "controllers/settings_account.h"
#include "controllers/settings_controller.h"
#include "platform/app_paths.h"
#include "platform/url_launcher.h"
#include "screens/authors/author_profile_parts.h"
#include "services/author_service.h"
#include "services/client_chain_fixture.h"
#include "support/recording_routes.h"
#include "theme/app_theme.h"
#include "widgets/app_navigator.h"
#include "widgets/author_circles_section.h"
#include "widgets/tote_text.h"
#include "widgets/tote_text_transformer.h"

#include <QApplication>
#include <QDir>
#include <QFontDatabase>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <QVBoxLayout>

#include <cmath>

namespace maralen::testing {
namespace {

// The same name is sent to the page as its input and returned by profileAnswer, so a title check
// holds both before and after the profile arrives.
const QString kAuthor = QStringLiteral("Мұхтар Әуезов");

// Turns a picture's name into a full path: with MARALEN_SCREENSHOT_DIR unset or empty the folder
// is "screenshots" under the temporary one, otherwise the folder named there. The name comes
// without its extension, so "author-page-top-tote-dark" ends as "author-page-top-tote-dark.png".
QString shotPath(const QString& name) {
  const QString named = qEnvironmentVariable("MARALEN_SCREENSHOT_DIR");
  return QDir(AppPaths::ensure(named.isEmpty() ? QDir(AppPaths::temporary()).filePath(QStringLiteral("screenshots"))
                                               : named))
      .filePath(name + QStringLiteral(".png"));
}

// One written work in the shape shared by authoredStories and articlesAboutAuthor. An empty
// summary is passed on as an empty string, not left out, so the rows without a summary are covered
// too.
Json article(const std::string& id, const std::string& type, const std::string& label, const std::string& title,
             const std::string& summary) {
  return Json{{"id", id}, {"title", title}, {"articleType", type}, {"articleTypeLabel", label}, {"summary", summary}};
}

// A full profile whose sizes the tests count on. Four books and two stories make the 6 in the
// works tab, and the one essay and one memoir give those tabs their 1. Adding or removing an entry
// here changes the expected labels and the tile indexes the tests tap. The second web material
// carries a script address on purpose, to show that such a link is not opened.
Json profileAnswer() {
  return Json{
      {"name", "Мұхтар Әуезов"},
      {"initials", "МӘ"},
      {"subtitle", "Жазушы, драматург"},
      {"birthDeathYears", "1897–1961"},
      {"biographySummary",
       "Қазақ әдебиетінің классигі, «Абай жолы» роман-эпопеясының авторы. Драматург, ғалым, аудармашы."},
      {"biographySections", Json::array({Json{{"heading", "Өмірі"},
                                              {"content",
                                               "Семей өңіріндегі Шыңғыс тауының баурайында туған. Семейдегі мұғалімдер "
                                               "семинариясын, кейін Ленинград университетін бітірген."}},
                                         Json{{"heading", "Шығармашылығы"},
                                              {"content",
                                               "«Еңлік – Кебек» пьесасынан бастап көптеген драмалар, әңгімелер мен "
                                               "повестер жазған."}}})},
      {"wikipediaUrl", "https://kk.wikipedia.invalid/wiki/Auezov"},
      {"authoredBooks",
       Json::array({Json{{"id", "b1"}, {"title", "Абай жолы"}, {"author", "Мұхтар Әуезов"}},
                    Json{{"id", "b2"}, {"title", "Көксерек"}, {"author", "Мұхтар Әуезов"}},
                    Json{{"id", "b3"}, {"title", "Қилы заман"}, {"author", "Мұхтар Әуезов"}},
                    Json{{"id", "b4"}, {"title", "Қараш-Қараш оқиғасы"}, {"author", "Мұхтар Әуезов"}}})},
      {"authoredStories",
       Json::array({article("s1", "story", "Әңгіме", "Қорғансыздың күні", "Алғашқы әңгімелерінің бірі."),
                    article("s2", "story", "Әңгіме", "Жетім", "")})},
      {"researchBooksAboutAuthor",
       Json::array({Json{{"id", "r1"}, {"title", "Әуезов әлемі"}, {"author", "Зерттеуші"}}})},
      {"articlesAboutAuthor",
       Json::array({article("a1", "general", "Мақала", "Ұлы суреткер", "Шығармашылығына шолу."),
                    article("a2", "memoir", "Естелік", "Ұстаз туралы естелік", "Шәкірттерінің естеліктері."),
                    article("a3", "essay", "Эссе", "Абай жолы туралы эссе", "")})},
      {"webMaterials", Json::array({Json{{"title", "Мұхтар Әуезов — энциклопедиялық мақала"},
                                         {"url", "https://kk.wikipedia.invalid/wiki/Auezov"},
                                         {"sourceName", "Қазақша Уикипедия"},
                                         {"materialType", "biography"},
                                         {"materialTypeLabel", "Өмірбаян · Энциклопедия"},
                                         {"snippet", "Жазушының өмірі мен шығармашылығы туралы анықтама."}},
                                    Json{{"title", "Әуезов туралы зерттеулер"},
                                         {"url", "javascript:alert(1)"},
                                         {"sourceName", "Әдеби портал"},
                                         {"materialType", "research"},
                                         {"materialTypeLabel", "Әдеби зерттеулер"},
                                         {"snippet", "Зерттеулер, эсселер мен әдеби талдаулар."}}})},
      {"relatedAuthors", Json::array({Json{{"name", "Сәбит Мұқанов"}}, Json{{"name", "Ғабит Мүсірепов"}}})}};
}

// Two ready records as a bare array, used both as the body of the media answer and as the direct
// argument of matchAuthorMedia. Both titles contain the author's name. The order matters: the
// tests expect the audio tile first and tap index 1 to open m2.
Json mediaRows() {
  return Json::array({Json{{"id", "m1"},
                           {"mediaType", "audio"},
                           {"title", "Мұхтар Әуезов: Көксерек повесі"},
                           {"localUrl", "/api/MediaFile/m1/stream"},
                           {"status", "ready"}},
                      Json{{"id", "m2"},
                           {"mediaType", "video"},
                           {"title", "Мұхтар Әуезовтың өмірі туралы деректі фильм"},
                           {"localUrl", "/api/MediaFile/m2/stream"},
                           {"status", "ready"}}});
}

// Builds an answer for the author row with count entries. The pool total stays 64 whatever the
// count is, so a test can tell the pool's number from the number of authors sent.
Json circlesAnswer(int count, const QString& prefix = QStringLiteral("Автор")) {
  static const char* const names[] = {"Абай Құнанбайұлы",        "Мағжан Жұмабаев",   "Ілияс Жансүгіров",
                                      "Бейімбет Майлин",         "Сәкен Сейфуллин",   "Жүсіпбек Аймауытов",
                                      "Шәкәрім Құдайбердіұлы",   "Міржақып Дулатұлы", "Ахмет Байтұрсынұлы",
                                      "Сұлтанмахмұт Торайғыров", "Ғабит Мүсірепов",   "Сәбит Мұқанов",
                                      "Қасым Аманжолов",         "Тахауи Ахтанов",    "Ғабиден Мұстафин",
                                      "Әбдіжәміл Нұрпейісов",    "Оралхан Бөкей",     "Мұқағали Мақатаев"};
  Json authors = Json::array();
  for (int i = 0; i < count; ++i) {
    // The default prefix works as a switch: it picks real names from the table, and any other
    // prefix gives numbered ones such as "Жаңа автор 2". The table has 18 names, so with a count
    // of 30 the entries 18 to 29 repeat the first 12.
    const QString name = prefix == u"Автор" ? QString::fromUtf8(names[i % 18]) : prefix + QString::number(i);
    // The two counts are spread so that tiles with and without a badge both occur. Entry 0 gets 0
    // books and 1 article, entry 3 gets 3 and 1, entry 4 gets 0 and 0. Of the first 18, entries 4,
    // 8 and 16 have no works.
    authors.push_back(Json{{"name", name.toStdString()}, {"bookCount", i % 4}, {"articleCount", i % 3 == 0 ? 1 : 0}});
  }
  return Json{
      {"displayTitle", "Қазақ әдебиетінің көрнекті авторлары"}, {"totalAuthorsInPool", 64}, {"authors", authors}};
}

// Stands in for the system browser: it keeps the addresses in the order they were asked for and
// reports success, so no real window opens during a test.
class RecordingLauncher final : public UrlLauncher {
 public:
  bool openUrl(const QUrl& url) override {
    opened << url.toString();
    return true;
  }
  QStringList opened;
};

// Sends a press and then a release straight to the widget, at a point in its own coordinates.
// sendEvent delivers at once, so the widget's handlers have run when this returns. Whatever the
// tap starts asynchronously still has to be waited for. The event goes to this widget even if
// another covers it.
void click(QWidget* widget, QPoint at) {
  QMouseEvent press(QEvent::MouseButtonPress, at, widget->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton,
                    Qt::NoModifier);
  QCoreApplication::sendEvent(widget, &press);
  // Qt gives a release the buttons still held after it, hence NoButton here while the press has
  // the left button in both places.
  QMouseEvent release(QEvent::MouseButtonRelease, at, widget->mapToGlobal(at), Qt::LeftButton, Qt::NoButton,
                      Qt::NoModifier);
  QCoreApplication::sendEvent(widget, &release);
}

// The stage for each test: a fake server, fresh settings, recorded routes and a page stack with
// its navigator. Tests add their routes to the fake first, then open a page or put a row on the
// stack, then wait for its state to have no pending work before they look at the widgets.
class AuthorScreensTest : public ClientChainTest {
 protected:
  // The order matters. The base class comes first because its fake server gives the addresses used
  // below; the settings and the fake's default routes are in place before the service and the
  // stack are made, so a widget made later finds them ready.
  void SetUp() override {
    ClientChainTest::SetUp();
    AppTheme::registerBundledFonts(
        QDir(qEnvironmentVariable("MARALEN_BIN_DIR")).filePath(QStringLiteral("data/assets/fonts")));
    // An assertion that fails here ends SetUp, and the test body is then not run. Without the icon
    // face the pictures would show wrong or empty glyphs in place of icons.
    ASSERT_TRUE(QFontDatabase::families().contains(QStringLiteral("Material Icons")))
        << "the icon face is missing: install fonts-material-design-icons-iconfont";
    AppTheme::light().applyTo(*static_cast<QApplication*>(QCoreApplication::instance()));
    ServerSettings server = ServerSettings::current();
    // Encyclopedia look-ups for avatars go to the fake under the /wiki prefix. A test that wants a
    // picture adds a route below that prefix; the others get the fallback's answer.
    server.wikipediaBaseUrl = fake.url(QStringLiteral("/wiki")).toString();
    testing_hooks::installServerSettings(server);
    auto controller = std::make_unique<SettingsController>(
        std::make_shared<SignedOutSettingsAccount>(),
        [](bool) -> QCoro::Task<std::optional<QString>> { co_return std::nullopt; });
    // The plain pointer is taken before the move, since the unique_ptr is empty afterwards. From
    // then on the controller belongs to SettingsController, and the fixture just borrows it.
    settings = controller.get();
    SettingsController::useInstanceForTests(std::move(controller));
    runTask(settings->loadSettings());
    routes = &RecordingRoutes::install();
    // Any request without a route of its own gets a 404. A test makes a load fail simply by not
    // serving it, as the failed profile test does.
    fake.setFallback([](const FakeRequest&) { return FakeAnswer::json(Json{{"title", "Not Found"}}, 404); });
    // The row's default answer, needed by the page tests too, because the page holds a related
    // authors row. A test that wants another answer sets the same route again.
    fake.route(QStringLiteral("GET"), QStringLiteral("/api/authors/circles"), FakeAnswer::json(circlesAnswer(18)));
    // The answer "KZ" matches the value the tests pass to matchAuthorMedia themselves, so media
    // chosen by the service and media prepared by a test follow the same setting.
    service = std::make_unique<AuthorService>(AuthorService::Dependencies{
        {}, []() -> QCoro::Task<std::optional<QString>> { co_return QStringLiteral("KZ"); }, {}, {}});
    pages = std::make_unique<QStackedWidget>();
    // The size is part of the expectations: at this width the works grid has 3 columns, and a row
    // moved to y 5000 lies far below the 1000 pixels of height.
    pages->resize(760, 1000);
    navigator = std::make_unique<AppNavigator>(pages.get());
    // The bottom page of the stack. The stack owns it once it is added, so it is not deleted by
    // hand.
    root = new QWidget;
    pages->addWidget(root);
  }
  // The navigator goes before the stack it points to. The pages then die while the service they
  // hold a plain pointer to still exists, since that is a member destroyed after TearDown. The
  // short event run lets deferred deletions finish before the base class takes down its part.
  void TearDown() override {
    navigator.reset();
    pages.reset();
    letEventsRun(50);
    ClientChainTest::TearDown();
  }
  // Runs both settings to their end and then applies the matching theme to the whole application.
  // Widgets already built may need a rebuild to take the look, and a test that changes it puts the
  // Cyrillic light one back at its end.
  void useLook(bool tote, bool dark) {
    runTask(settings->setUseToteScript(tote));
    runTask(settings->setDarkMode(dark));
    (dark ? AppTheme::dark() : AppTheme::light()).applyTo(*static_cast<QApplication*>(QCoreApplication::instance()));
  }
  // The suffix of a picture's name, for example "tote-dark", so the four looks of one subject do
  // not overwrite each other.
  static QString lookName(bool tote, bool dark) {
    return QStringLiteral("%1-%2").arg(tote ? "tote" : "cyrillic", dark ? "dark" : "light");
  }
  void serveProfile(const Json& profile = profileAnswer()) {
    fake.route(QStringLiteral("GET"), QStringLiteral("/api/authors/profile"), FakeAnswer::json(profile));
  }
  void serveMedia(const FakeAnswer& answer) {
    fake.route(QStringLiteral("GET"), QStringLiteral("/api/media/list"), answer);
  }
  // Opens the author page through the navigator and returns it when it has settled. Routes must be
  // set before the call, since the page starts loading at once. An answer held by a gate would
  // keep the wait from ending, so the spinner test opens its page by hand.
  AuthorProfileScreen* openPage(QList<BookModel> books = {}) {
    AuthorProfileInputs inputs;
    inputs.authorName = kAuthor;
    inputs.localBooks = std::move(books);
    auto* page = new AuthorProfileScreen(inputs, settings, service.get());
    // The push is a task with a result, so it is kept alive in openings and not run to its end
    // here: the test has to go on while the page is still open.
    openings.push_back(std::make_unique<QCoro::Task<std::optional<QVariant>>>(navigator->push(page)));
    pages->show();
    // Both conditions are needed: the answers may be in while the widgets for them are still to be
    // rebuilt. It is EXPECT because ASSERT cannot be used in a function that returns a value.
    EXPECT_TRUE(waitUntil([&] { return page->state()->pendingWork() == 0 && !page->rebuildPending(); }, "settled"));
    letEventsRun(40);
    return page;
  }
  // Lets events run first so that pending layout and painting are done, then grabs the widget
  // itself. The grab does not depend on the widget being scrolled into view, so sections far down
  // the page can be pictured.
  QImage shoot(const QString& name, QWidget* what) {
    letEventsRun(80);
    const QImage picture = what->grab().toImage();
    EXPECT_TRUE(picture.save(shotPath(name)));
    return picture;
  }
  static QStringList labels(const QList<QPushButton*>& buttons) {
    QStringList out;
    for (QPushButton* b : buttons) out << b->text();
    return out;
  }

  SettingsController* settings = nullptr;
  RecordingRoutes* routes = nullptr;
  std::unique_ptr<AuthorService> service;
  std::unique_ptr<QStackedWidget> pages;
  std::unique_ptr<AppNavigator> navigator;
  QWidget* root = nullptr;
  // The tasks of the pages pushed so far. Declared last, so they are destroyed first among the
  // members.
  std::vector<std::unique_ptr<QCoro::Task<std::optional<QVariant>>>> openings;
};

TEST_F(AuthorScreensTest, ThePageShowsTheProfileItsCountersTabsAndSections) {
  serveProfile();
  serveMedia(FakeAnswer::json(mediaRows()));
  AuthorProfileScreen* page = openPage();
  EXPECT_EQ(page->currentBody(), page->pageScroll());
  EXPECT_EQ(page->titleView()->text(), kAuthor);
  EXPECT_EQ(page->refreshButton()->toolTip(), QStringLiteral("Жаңалау"));
  // The labels carry totals taken from the two answers: 4 books and 2 stories give 6, the media
  // rows give 2. The order of the labels is checked as well, because later steps reach the tabs by
  // index.
  EXPECT_EQ(labels(page->tabButtons()), QStringList({"Барлығы", "Шығармалары (6)", "Өмірбаяны (2)", "Мақалалар (3)",
                                                     "Эсселер (1)", "Естеліктер (1)", "Медиа (2)"}));
  for (AuthorMaterialKind kind :
       {AuthorMaterialKind::article, AuthorMaterialKind::essay, AuthorMaterialKind::memoir, AuthorMaterialKind::media})
    EXPECT_NE(page->materialSection(kind), nullptr) << AuthorProfileState::kindKey(kind).toStdString();
  QWidget* content = page->pageScroll()->widget();
  ASSERT_NE(content->findChild<QPushButton*>(QStringLiteral("AuthorProfileWikipedia")), nullptr);
  EXPECT_NE(content->findChild<QWidget*>(QStringLiteral("author-biography")), nullptr);
  auto* media = content->findChild<AuthorTileList*>(QStringLiteral("author-media-items"));
  ASSERT_NE(media, nullptr);
  EXPECT_EQ(media->tiles().size(), 2);
  EXPECT_EQ(media->tiles().at(0).tag, QStringLiteral("Аудио"));
  // Searched in the whole page: no section may show the note for missing material when each has
  // some.
  EXPECT_EQ(content->findChild<QWidget*>(QStringLiteral("author-material-empty")), nullptr);
  ASSERT_NE(page->relatedAuthors(), nullptr);
  // Kept to compare after the tab change. The row must be the same object then, not a new one that
  // would load its authors again.
  AuthorCirclesSection* related = page->relatedAuthors();

  // "works": the works and the related authors, no material section.
  page->tabButtons().at(1)->click();
  // A click on a tab schedules the rebuild and does not do it at once, so the sections are looked
  // at after it has run.
  EXPECT_TRUE(waitUntil([&] { return !page->rebuildPending(); }, "the rebuild"));
  EXPECT_EQ(page->materialSection(AuthorMaterialKind::article), nullptr);
  EXPECT_EQ(page->materialSection(AuthorMaterialKind::media), nullptr);
  EXPECT_EQ(page->relatedAuthors(), related);
  EXPECT_TRUE(page->tabButtons().at(1)->isChecked());
  EXPECT_FALSE(page->tabButtons().at(0)->isChecked());
  // Clicking the chosen chip keeps it chosen.
  page->tabButtons().at(1)->click();
  // A checkable button normally switches off on a second click; the page must not let that leave
  // it with no chosen tab.
  EXPECT_TRUE(page->tabButtons().at(1)->isChecked());
}

TEST_F(AuthorScreensTest, MediaShowTheirSpinnerThenTheErrorWithARetry) {
  serveProfile();
  // The gate holds the media answer back on the server's side, which keeps the page in its loading
  // state for as long as the checks need.
  auto gate = std::make_shared<FakeGate>();
  serveMedia(FakeAnswer::json(Json{{"title", "down"}}, 503).withStall(gate));
  AuthorProfileInputs inputs;
  inputs.authorName = kAuthor;
  inputs.localBooks = QList<BookModel>();
  auto* page = new AuthorProfileScreen(inputs, settings, service.get());
  openings.push_back(std::make_unique<QCoro::Task<std::optional<QVariant>>>(navigator->push(page)));
  pages->show();
  // One arrival proves the request is really on its way, and no pending rebuild proves the widgets
  // show that state. pendingWork cannot be used here, because it stays above zero until the gate
  // opens.
  ASSERT_TRUE(waitUntil([&] { return gate->arrivals() == 1 && !page->rebuildPending(); }, "the media request"));
  QWidget* section = page->materialSection(AuthorMaterialKind::media);
  ASSERT_NE(section, nullptr);
  EXPECT_NE(section->findChild<QWidget*>(QStringLiteral("author-media-spinner")), nullptr);
  // While the answer is open the section must not claim to be empty.
  EXPECT_EQ(section->findChild<QWidget*>(QStringLiteral("author-material-empty")), nullptr);
  gate->release();
  ASSERT_TRUE(waitUntil([&] { return page->state()->pendingWork() == 0 && !page->rebuildPending(); }, "the error"));
  // Looked up again because the rebuild may have replaced the section; the pointer from before the
  // release must not be used any more.
  section = page->materialSection(AuthorMaterialKind::media);
  auto* error = section->findChild<ToteText*>(QStringLiteral("author-media-error"));
  ASSERT_NE(error, nullptr);
  EXPECT_EQ(error->text(), QStringLiteral("Медианы жүктеу мүмкін болмады."));
  // A failure and an empty answer are different states, so the error must not come with the note
  // for an empty section.
  EXPECT_EQ(section->findChild<QWidget*>(QStringLiteral("author-material-empty")), nullptr);
  // The rest of the page stands.
  EXPECT_NE(page->materialSection(AuthorMaterialKind::article), nullptr);
  // Four pictures of the error, one for each pair of script and theme. The page is rebuilt after
  // each change so that its widgets are made in the new look.
  for (const bool tote : {false, true})
    for (const bool dark : {false, true}) {
      useLook(tote, dark);
      letEventsRun(60);
      page->rebuildNow();
      shoot(QStringLiteral("author-page-media-error-") + lookName(tote, dark),
            page->materialSection(AuthorMaterialKind::media));
    }
  useLook(false, false);
  page->rebuildNow();

  // An empty answer: the note, since no other media material exists.
  serveMedia(FakeAnswer::json(Json::array()));
  // Found after the last rebuild, since an earlier pointer could belong to a button that is gone.
  // The new media route is already set, so the retry gets the empty list and not the 503.
  auto* retry =
      page->materialSection(AuthorMaterialKind::media)->findChild<QPushButton*>(QStringLiteral("author-media-retry"));
  ASSERT_NE(retry, nullptr);
  retry->click();
  ASSERT_TRUE(waitUntil([&] { return page->state()->pendingWork() == 0 && !page->rebuildPending(); }, "the retry"));
  section = page->materialSection(AuthorMaterialKind::media);
  EXPECT_EQ(section->findChild<QWidget*>(QStringLiteral("author-media-error")), nullptr);
  auto* note = section->findChild<ToteText*>(QStringLiteral("author-material-empty"));
  ASSERT_NE(note, nullptr);
  EXPECT_EQ(note->text(), QStringLiteral("Бұл бөлімге материал әлі қосылмаған."));
}

TEST_F(AuthorScreensTest, AFailedProfileShowsTheErrorViewAndTheRetryLoadsIt) {
  // Media answer normally, so the error view comes from the profile alone, which has no route and
  // gets the fallback's 404.
  serveMedia(FakeAnswer::json(Json::array()));
  AuthorProfileScreen* page = openPage();
  EXPECT_EQ(page->currentBody(), page->errorView());
  // With no profile loaded the title can come from nowhere but the name given to the page.
  EXPECT_EQ(page->titleView()->text(), kAuthor);
  auto* text = page->errorView()->findChild<ToteText*>(QStringLiteral("AuthorProfileErrorText"));
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(text->text(), QStringLiteral("Автор деректерін жүктеу мүмкін болмады."));
  // The route must be in place before the click, because the retry sends its request from there.
  serveProfile();
  page->retryButton()->click();
  ASSERT_TRUE(waitUntil([&] { return page->state()->pendingWork() == 0 && !page->rebuildPending(); }, "reload"));
  EXPECT_EQ(page->currentBody(), page->pageScroll());
}

TEST_F(AuthorScreensTest, EachItemOpensItsScreen) {
  serveProfile();
  serveMedia(FakeAnswer::json(mediaRows()));
  auto launcher = std::make_shared<RecordingLauncher>();
  UrlLauncher::install(launcher);
  // A local book with the same id as the first book of the profile. The page has to join the two
  // and hand the reader this record, with its file path and download state.
  BookModel held;
  held.id = QStringLiteral("b1");
  held.title = QStringLiteral("Абай жолы");
  held.author = kAuthor;
  held.isDownloaded = true;
  held.localFilePath = QStringLiteral("/books/b1");
  AuthorProfileScreen* page = openPage({held});
  QWidget* content = page->pageScroll()->widget();
  auto* grid = content->findChild<QWidget*>(QStringLiteral("author-works"))->findChild<AuthorBooksGrid*>();
  ASSERT_NE(grid, nullptr);
  // Fixes the layout the taps rely on, so that tiles 0 and 1 stand side by side in the first line.
  EXPECT_EQ(AuthorBooksGrid::columnsFor(grid->width()), 3);
  click(grid, grid->tileRect(0).center());
  click(grid, grid->tileRect(1).center());
  auto* stories = content->findChild<AuthorTileList*>(QStringLiteral("author-stories"));
  ASSERT_NE(stories, nullptr);
  click(stories, stories->tileRect(0).center());
  auto* media = content->findChild<AuthorTileList*>(QStringLiteral("author-media-items"));
  click(media, media->tileRect(1).center());
  // The openings run asynchronously, so all four taps are made first and then counted. The order
  // of the recorded intents is the order of the taps.
  ASSERT_TRUE(waitUntil([&] { return routes->opened.size() == 4; }, "the openings"));
  EXPECT_EQ(routes->intents(), QStringList({"reader:b1", "reader:b2", "article:s1", "media:m2"}));
  // The reader gets the local record with its download state.
  EXPECT_EQ(*routes->opened[0].book, held);
  // The second book has no local record, so it must not take over the download state of the first.
  EXPECT_FALSE(routes->opened[1].book->isDownloaded);

  // Links: the encyclopedia opens; a script address is dropped silently.
  content->findChild<QPushButton*>(QStringLiteral("AuthorProfileWikipedia"))->click();
  auto* links = page->materialSection(AuthorMaterialKind::article)
                    ->findChild<AuthorTileList*>(QStringLiteral("author-material-links"));
  ASSERT_NE(links, nullptr);
  click(links, links->tileRect(0).center());
  // Two clicks were made, on the button and on the link, and one address is expected. The whole
  // list is compared, so a second address of any kind would fail here.
  EXPECT_EQ(launcher->opened, QStringList({"https://kk.wikipedia.invalid/wiki/Auezov"}));
  // The launcher is shared by the whole process; without this the next test would still write into
  // this one's recorder.
  UrlLauncher::install(nullptr);
}

TEST_F(AuthorScreensTest, UnderALongWorksGridTheSectionsComeAfterTheFirstFrameWithTheirContent) {
  Json answer = profileAnswer();
  // Adds b5 to b40, 36 books, to the 4 already there. With the 2 stories that makes the 42 in the
  // works tab, and a grid tall enough to push the other sections below the window.
  for (int i = 5; i <= 40; ++i)
    answer["authoredBooks"].push_back(Json{{"id", "b" + std::to_string(i)},
                                           {"title", "Шығармалар жинағы, " + std::to_string(i) + "-том"},
                                           {"author", "Мұхтар Әуезов"}});
  const AuthorProfileResponse profile = AuthorProfileResponse::fromJson(answer);
  AuthorProfileInputs inputs;
  inputs.authorName = kAuthor;
  inputs.localBooks = QList<BookModel>();
  // With false as the last argument the test feeds the page itself through setProfile, and no
  // profile route is served. That lets it decide exactly when the content arrives.
  auto* page = new AuthorProfileScreen(inputs, settings, service.get(), false);
  openings.push_back(std::make_unique<QCoro::Task<std::optional<QVariant>>>(navigator->push(page)));
  pages->show();
  letEventsRun(20);
  page->state()->setProfile(profile, {}, AuthorService::matchAuthorMedia(mediaRows(), profile, QStringLiteral("KZ")));
  // Builds in this very call. No events run between here and the checks below, so the sections put
  // off for later cannot have been added yet. The checks use findChild, because materialSection
  // would build the missing ones.
  page->rebuildNow();
  QWidget* content = page->pageScroll()->widget();
  // The first frame holds the hero, the tabs and the works only.
  EXPECT_GT(page->sectionsLeftToBuild(), 0);
  EXPECT_NE(content->findChild<QWidget*>(QStringLiteral("author-works")), nullptr);
  EXPECT_EQ(content->findChild<QWidget*>(QStringLiteral("author-biography")), nullptr);
  // The counters are complete although most sections are not built yet: they come from the data,
  // not from the widgets.
  EXPECT_EQ(labels(page->tabButtons()), QStringList({"Барлығы", "Шығармалары (42)", "Өмірбаяны (2)", "Мақалалар (3)",
                                                     "Эсселер (1)", "Естеліктер (1)", "Медиа (2)"}));
  ASSERT_TRUE(waitUntil([&] { return page->sectionsLeftToBuild() == 0; }, "the sections under the works"));
  // In their order, before the related authors, with their content.
  auto* column = qobject_cast<QVBoxLayout*>(content->layout());
  ASSERT_NE(column, nullptr);
  // Collects the sections in layout order by the "author-" start of their object names. The
  // related authors row is not in this list, so its place is checked separately by index.
  QStringList order;
  for (int i = 0; i < column->count(); ++i)
    if (QWidget* w = column->itemAt(i)->widget(); w && w->objectName().startsWith(u"author-")) order << w->objectName();
  EXPECT_EQ(order, QStringList({"author-works", "author-biography", "author-material-article", "author-material-essay",
                                "author-material-memoir", "author-material-media"}));
  EXPECT_GT(column->indexOf(page->relatedAuthors()), column->indexOf(page->materialSection(AuthorMaterialKind::media)));
  QStringList biography;
  for (ToteText* text : content->findChild<QWidget*>(QStringLiteral("author-biography"))->findChildren<ToteText*>())
    biography << text->text();
  EXPECT_TRUE(biography.contains(QStringLiteral("Өмірі")));
  EXPECT_TRUE(biography.contains(QStringLiteral("Шығармашылығы")));
  auto* media = page->materialSection(AuthorMaterialKind::media)->findChild<AuthorTileList*>("author-media-items");
  ASSERT_NE(media, nullptr);
  EXPECT_EQ(media->tiles().size(), 2);
  auto* essays = page->materialSection(AuthorMaterialKind::essay)->findChild<AuthorTileList*>("author-material-items");
  ASSERT_NE(essays, nullptr);
  EXPECT_EQ(essays->tiles().size(), 1);

  // Rebuilt while read further down, the page is built whole and keeps the
  // place.
  page->pageScroll()->verticalScrollBar()->setValue(page->pageScroll()->verticalScrollBar()->maximum());
  const int place = page->pageScroll()->verticalScrollBar()->value();
  // Without a real scroll distance the place would be 0, and the comparison after the rebuild
  // would prove nothing.
  ASSERT_GT(place, 0);
  page->state()->setProfile(profile, {}, AuthorService::matchAuthorMedia(mediaRows(), profile, QStringLiteral("KZ")));
  page->rebuildNow();
  // Building in steps would make the page shorter for a moment, and a scroll bar cuts its value to
  // the new maximum. The reader would lose the place, so a page that is scrolled down is built in
  // one go.
  EXPECT_EQ(page->sectionsLeftToBuild(), 0);
  EXPECT_EQ(page->pageScroll()->verticalScrollBar()->value(), place);

  // A section asked for by name is built at once.
  page->pageScroll()->verticalScrollBar()->setValue(0);
  page->rebuildNow();
  // Back at the top, the build is put off again. This must hold first, or the next two checks
  // would pass without showing anything.
  ASSERT_GT(page->sectionsLeftToBuild(), 0);
  // Asking for a section is more than a look-up: it finishes the whole outstanding build, as the
  // zero below shows, so the result is not null just because the section was late.
  EXPECT_NE(page->materialSection(AuthorMaterialKind::memoir), nullptr);
  EXPECT_EQ(page->sectionsLeftToBuild(), 0);
}

TEST_F(AuthorScreensTest, ThePagePictures) {
  serveProfile();
  serveMedia(FakeAnswer::json(mediaRows()));
  for (const bool tote : {false, true})
    for (const bool dark : {false, true}) {
      useLook(tote, dark);
      // A page made in the look, as the user opens it.
      AuthorProfileScreen* page = openPage();
      letEventsRun(60);
      // The whole stack is taken, which shows the page with its bar as it first opens. Each pass
      // pushes one more page over the last, so the newest is the one on top.
      shoot(QStringLiteral("author-page-top-") + lookName(tote, dark), pages.get());
      QWidget* content = page->pageScroll()->widget();
      shoot(QStringLiteral("author-page-works-") + lookName(tote, dark),
            content->findChild<QWidget*>(QStringLiteral("author-works")));
      shoot(QStringLiteral("author-page-biography-") + lookName(tote, dark),
            content->findChild<QWidget*>(QStringLiteral("author-biography")));
      shoot(QStringLiteral("author-page-materials-") + lookName(tote, dark),
            page->materialSection(AuthorMaterialKind::article));
    }
  useLook(false, false);
}

// --- The author row -------------------------------------------------------------------

TEST_F(AuthorScreensTest, TheRowShowsItsTilesAndOpensAnAuthor) {
  // Replaces the default route: 30 authors are sent, and the row is expected to show 18 tiles.
  fake.route(QStringLiteral("GET"), QStringLiteral("/api/authors/circles"), FakeAnswer::json(circlesAnswer(30)));
  auto* row = new AuthorCirclesSection(std::nullopt, {}, 16, nullptr, service.get());
  auto* holder = new QWidget;
  // The stretch under the row takes up the spare height, so the row keeps its own height at the
  // top of the page.
  auto* column = new QVBoxLayout(holder);
  column->setContentsMargins(0, 0, 0, 0);
  column->addWidget(row);
  column->addStretch(1);
  pages->addWidget(holder);
  pages->setCurrentWidget(holder);
  pages->show();
  EXPECT_NE(row->loadingView(), nullptr);
  ASSERT_TRUE(waitUntil([&] { return row->state()->pendingWork() == 0; }, "the row"));
  letEventsRun(40);
  // The loading view still exists after the answer but is hidden, so visibility is checked and not
  // the pointer.
  EXPECT_FALSE(row->loadingView()->isVisible());
  ASSERT_EQ(row->tiles().size(), 18);
  EXPECT_EQ(row->titleView()->text(), QStringLiteral("Қазақ әдебиетінің көрнекті авторлары"));
  // The 64 is the pool total from the answer, not the 30 authors sent nor the 18 shown.
  EXPECT_EQ(row->poolView()->text(), QStringLiteral("Барлығы 64 автор · 30 секунд сайын ауысады"));
  AuthorCircleTile* first = row->tiles().first();
  EXPECT_EQ(first->objectName(), QStringLiteral("author-circle-Абай Құнанбайұлы"));
  // A precondition of the badge checks below: the tile must have at least the width set for
  // showing a badge.
  EXPECT_GE(first->width(), AuthorCircleTile::kBadgeMinWidth);
  EXPECT_TRUE(first->showsBadge());  // 0 books and 1 article
  EXPECT_EQ(first->badgeText(), QStringLiteral("1 шығарма"));
  EXPECT_FALSE(row->tiles().at(4)->showsBadge());  // no book, no article
  EXPECT_EQ(row->tiles().at(2)->avatarDiameter(), 64);

  // A tap opens the author with the row's scope and books; back, the timer
  // runs again.
  routes->holding = Completion<void>();
  // The held completion keeps the opened author page from ending, so the row stays in the state it
  // has while the user is away. Tile 3 is the fourth name in the table.
  click(row->tiles().at(3), row->tiles().at(3)->rect().center());
  ASSERT_TRUE(waitUntil([&] { return routes->opened.size() == 1; }, "the opening"));
  EXPECT_EQ(routes->intents(), QStringList({"author:Бейімбет Майлин"}));
  EXPECT_FALSE(row->state()->rotationScheduled());
  // Ends the held opening, as if the user had come back; the row must then schedule its rotation
  // again.
  routes->holding->complete();
  EXPECT_TRUE(waitUntil([&] { return row->state()->rotationScheduled(); }, "the timer again"));

  // The button swaps; while it runs it is disabled.
  auto gate = std::make_shared<FakeGate>();
  fake.route(QStringLiteral("GET"), QStringLiteral("/api/authors/circles"),
             FakeAnswer::json(circlesAnswer(12, QStringLiteral("Жаңа автор "))).withStall(gate));
  row->swapButton()->click();
  EXPECT_FALSE(row->swapButton()->isEnabled());
  // A disabled button ignores click(), so this second one must not send another request; the gate
  // is then expected to count a single arrival.
  row->swapButton()->click();
  ASSERT_TRUE(waitUntil([&] { return gate->arrivals() == 1; }, "the swap"));
  // The old authors stay in place while the swap is on its way, so the row does not go blank.
  EXPECT_EQ(row->tiles().size(), 18);
  gate->release();
  ASSERT_TRUE(waitUntil([&] { return row->state()->pendingWork() == 0; }, "the swap's answer"));
  letEventsRun(20);
  // The new answer is shorter than the old one, so this also shows that surplus tiles are taken
  // away.
  EXPECT_EQ(row->tiles().size(), 12);
  EXPECT_TRUE(row->swapButton()->isEnabled());
  EXPECT_EQ(row->tiles().first()->objectName(), QStringLiteral("author-circle-Жаңа автор 0"));
}

TEST_F(AuthorScreensTest, ASwapToOtherAuthorsShowsTheirNamesAndBadgesInTheTilesKept) {
  auto* row = new AuthorCirclesSection(std::nullopt, {}, 16, nullptr, service.get());
  auto* holder = new QWidget;
  auto* column = new QVBoxLayout(holder);
  column->setContentsMargins(0, 0, 0, 0);
  column->addWidget(row);
  column->addStretch(1);
  pages->addWidget(holder);
  pages->setCurrentWidget(holder);
  pages->show();
  ASSERT_TRUE(waitUntil([&] { return row->state()->pendingWork() == 0; }, "the row"));
  letEventsRun(40);
  ASSERT_EQ(row->tiles().size(), 18);
  // Tile 1 has one work before and after the swap, so its badge does not change and a difference
  // in the picture has to come from the author.
  const QImage before = row->tiles().at(1)->grab().toImage();

  AuthorCirclesResponse next = AuthorCirclesResponse::fromJson(circlesAnswer(18, QStringLiteral("Жаңа автор ")));
  // Index 4 holds this name in the default table too, so this author keeps both name and position
  // across the swap.
  next.authors[4].name = QStringLiteral("Сәкен Сейфуллин");  // one who stays
  AuthorCircleTile* staying = row->tiles().at(4);
  ASSERT_EQ(staying->item().name, QStringLiteral("Сәкен Сейфуллин"));
  // Puts the answer into the state directly, with no request, so the test covers just how the row
  // takes new authors.
  row->state()->setAnswer(next);
  letEventsRun(20);
  ASSERT_EQ(row->tiles().size(), 18);
  // The same object must still stand here: the author who stays keeps the tile.
  EXPECT_EQ(row->tiles().at(4), staying);
  for (int i = 0; i < 18; ++i) {
    AuthorCircleTile* tile = row->tiles().at(i);
    EXPECT_EQ(tile->objectName(), QStringLiteral("author-circle-") + next.authors[i].name);
    EXPECT_EQ(tile->toolTip(), next.authors[i].name);
    // For example, author 3 has 3 books and 1 article, so the badge must say 4, while authors 4, 8
    // and 16 have nothing and must show none, even if the tile had a badge before.
    const int works = next.authors[i].bookCount + next.authors[i].articleCount;
    EXPECT_EQ(tile->showsBadge(), works > 0) << i;
    if (works > 0) {
      EXPECT_EQ(tile->badgeText(), QString::number(works) + QStringLiteral(" шығарма"));
    }
  }
  // Counts the child widgets too, so tiles replaced but left behind in the row would be found.
  EXPECT_EQ(row->findChildren<AuthorCircleTile*>().size(), 18);
  // The tile drawn anew for its new author.
  EXPECT_NE(row->tiles().at(1)->grab().toImage(), before);
  // A tap opens the author the tile now shows.
  click(row->tiles().at(2), row->tiles().at(2)->rect().center());
  ASSERT_TRUE(waitUntil([&] { return routes->opened.size() == 1; }, "the opening"));
  EXPECT_EQ(routes->intents(), QStringList({"author:Жаңа автор 2"}));
}

TEST_F(AuthorScreensTest, TheRowIsVisibleOnlyOnTheCurrentPageOfAnActiveWindow) {
  auto* row = new AuthorCirclesSection(std::nullopt, {}, 16, nullptr, service.get());
  auto* holder = new QWidget;
  auto* column = new QVBoxLayout(holder);
  column->addWidget(row);
  column->addStretch(1);
  pages->addWidget(holder);
  pages->setCurrentWidget(holder);
  pages->show();
  pages->activateWindow();
  // activateWindow is a request that the window system may not grant, so the window is also made
  // active inside Qt.
  QApplication::setActiveWindow(pages.get());
  ASSERT_TRUE(waitUntil([&] { return row->state()->pendingWork() == 0; }, "the row"));
  ASSERT_TRUE(waitUntil([&] { return pages->isActiveWindow(); }, "the window active"));
  letEventsRun(30);
  EXPECT_TRUE(row->isVisibleNow());
  EXPECT_TRUE(row->state()->rotationScheduled());
  // Another page over it: hidden, no timer; back: the timer again.
  pages->setCurrentWidget(root);
  // Checked with no events run in between: changing the page hides the row within the call, and
  // the timer must stop with it.
  EXPECT_FALSE(row->isVisibleNow());
  EXPECT_FALSE(row->state()->rotationScheduled());
  pages->setCurrentWidget(holder);
  EXPECT_TRUE(row->state()->rotationScheduled());
  // Moved out of the window.
  row->move(0, 5000);
  // The widget still counts as shown to Qt, but lies outside the window's area, so the row has to
  // compare positions and not trust the visible flag alone.
  EXPECT_FALSE(row->isVisibleNow());
  // Makes the layout place the row again, which undoes the move before the next case.
  column->invalidate();
  column->activate();
  // Minimised.
  pages->showMinimized();
  letEventsRun(30);
  EXPECT_FALSE(row->isVisibleNow());
  // The background.
  pages->showNormal();
  letEventsRun(30);
  LifecycleSource::instance().setState(AppLifecycleState::Paused);
  EXPECT_FALSE(row->isVisibleNow());
  EXPECT_FALSE(row->state()->rotationScheduled());
  // The lifecycle state is shared by the whole process, so this return also leaves it resumed for
  // the tests that follow.
  LifecycleSource::instance().setState(AppLifecycleState::Resumed);
  EXPECT_TRUE(row->state()->rotationScheduled());
}

TEST_F(AuthorScreensTest, ALatePictureForATileThatShowsAnotherAuthorIsDropped) {
  // Holds the first author's answer until the second author's picture is shown, which puts the two
  // answers in the wrong order every time and not by chance.
  auto gate = std::make_shared<FakeGate>();
  fake.route(QStringLiteral("GET"), QStringLiteral("/wiki/api/rest_v1/page/summary/Абай Құнанбайұлы"),
             FakeAnswer::json(Json{{"thumbnail", Json{{"source", "https://img.invalid/abai.png"}}}}).withStall(gate));
  fake.route(QStringLiteral("GET"), QStringLiteral("/wiki/api/rest_v1/page/summary/Ілияс Жансүгіров"),
             FakeAnswer::json(Json{{"thumbnail", Json{{"source", "https://img.invalid/iliyas.png"}}}}));
  AuthorCircleItem abai;
  abai.name = QStringLiteral("Абай Құнанбайұлы");
  abai.initials = QStringLiteral("АҚ");
  AuthorCircleTile tile(abai, service.get());
  tile.resize(90, AuthorCircleTile::heightFor(90));
  // The first look-up must have reached the server before the tile changes its author; otherwise
  // there would be no late answer to drop.
  ASSERT_TRUE(waitUntil([&] { return gate->arrivals() == 1; }, "the first look-up"));
  AuthorCircleItem iliyas;
  iliyas.name = QStringLiteral("Ілияс Жансүгіров");
  iliyas.initials = QStringLiteral("ІЖ");
  tile.setItem(iliyas);
  // The first answer is still held here, so a picture that appears can only be the second
  // author's.
  ASSERT_TRUE(waitUntil([&] { return tile.shownAvatar().has_value(); }, "the second picture"));
  EXPECT_EQ(tile.shownAvatar(), QStringLiteral("https://img.invalid/iliyas.png"));
  gate->release();
  // Nothing visible should happen, so there is no condition to wait for; a fixed time gives the
  // late answer the chance to arrive and do harm.
  letEventsRun(200);
  EXPECT_EQ(tile.shownAvatar(), QStringLiteral("https://img.invalid/iliyas.png"));
  EXPECT_EQ(tile.objectName(), QStringLiteral("author-circle-Ілияс Жансүгіров"));
}

// The avatars of one size share their ring and disc, each with its own
// initials over them: a row of them shows each author's, and one drawn
// later leaves the earlier ones as they were.
TEST_F(AuthorScreensTest, AvatarsOfOneSizeEachKeepTheirOwnInitials) {
  // Draws one avatar alone onto a clear picture. The image is filled first because a new QImage
  // has undefined contents, and DrawChildren leaves out the window background, so the corners
  // outside the circle stay transparent.
  const auto drawn = [](const QString& initials) {
    AuthorAvatarView avatar(initials, std::nullopt);
    avatar.resize(64, 64);
    QImage picture(64, 64, QImage::Format_ARGB32_Premultiplied);
    picture.fill(Qt::transparent);
    avatar.render(&picture, QPoint(), QRegion(), QWidget::DrawChildren);
    return picture;
  };
  const QImage first = drawn(QStringLiteral("АҚ"));
  const QImage second = drawn(QStringLiteral("ІЖ"));
  // Drawn after other initials of the same size: if those had been painted into the shared ring
  // and disc, this picture would differ from the first.
  const QImage again = drawn(QStringLiteral("АҚ"));
  EXPECT_NE(first, second);
  EXPECT_EQ(first, again);
  // Both stand on the same ring and disc: outside the letters they agree.
  EXPECT_EQ(first.pixel(32, 1), second.pixel(32, 1)) << "the ring";
  // This point lies about 19.5 pixels left of the centre, within the disc but beside the letters,
  // so both avatars must have the same colour there.
  EXPECT_EQ(first.pixel(12, 32), second.pixel(12, 32)) << "the disc";
  EXPECT_EQ(first.pixel(0, 0), 0u) << "outside the circle";

  // A second drawing made without the avatar widget: a black circle, then the initials over it in
  // the inner square, 3 pixels in from each side, since 64 less 6 gives 58.
  QImage reference(64, 64, QImage::Format_ARGB32_Premultiplied);
  reference.fill(Qt::transparent);
  QPainter painter(&reference);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(Qt::NoPen);
  painter.setBrush(Qt::black);
  painter.drawEllipse(QRectF(0, 0, 64, 64));
  AuthorAvatarView::paintInitials(painter, QRectF(3, 3, 58, 58), QStringLiteral("ІЖ"));
  // The painter must be finished before the picture's pixels are read.
  painter.end();
  // The letters are where the disc drawn whole puts them.
  for (int y = 3; y < 61; ++y)
    for (int x = 3; x < 61; ++x) {
      // Measures from the pixel's centre to the middle of the avatar. The inner disc has a radius
      // of 29, so stopping at 27 leaves out its smoothed edge, where the blend with what lies
      // below may differ. Pixel (32, 4) is about 27.5 away and is skipped; (12, 32) is about 19.5
      // away and is compared.
      if (std::hypot(x + 0.5 - 32, y + 0.5 - 32) >= 27) continue;
      ASSERT_EQ(second.pixel(x, y), reference.pixel(x, y)) << x << "," << y;
    }
}

TEST_F(AuthorScreensTest, TheRowPictures) {
  auto* row = new AuthorCirclesSection(std::nullopt, {}, 16, nullptr, service.get());
  auto* holder = new QWidget;
  auto* column = new QVBoxLayout(holder);
  column->setContentsMargins(0, 0, 0, 0);
  column->addWidget(row);
  column->addStretch(1);
  pages->addWidget(holder);
  pages->setCurrentWidget(holder);
  pages->show();
  ASSERT_TRUE(waitUntil([&] { return row->state()->pendingWork() == 0; }, "the row"));
  for (const bool tote : {false, true})
    for (const bool dark : {false, true}) {
      useLook(tote, dark);
      // The tote script is read from right to left, so the row's tiles have to be laid out that
      // way as well; useLook does not set this direction on the holder.
      holder->setLayoutDirection(tote ? Qt::RightToLeft : Qt::LeftToRight);
      letEventsRun(400);
      shoot(QStringLiteral("author-circles-") + lookName(tote, dark), row);
    }
  // The theme belongs to the whole application, so the default look is put back after the last
  // picture.
  useLook(false, false);
}

}  // namespace
}  // namespace maralen::testing
