// The article reader and the article list drawn offscreen: the reader while
// loading, after a failed load, and with an article that has a book card
// and related cards; the list as a grid; both in both scripts and themes.
// The pictures go where MARALEN_SCREENSHOT_DIR points (else into the
// test's temporary folder) to be looked at; the test checks what can be
// measured.
#include "controllers/articles/article_reader_fixture.h"

#include "controllers/settings_controller.h"
#include "screens/articles/article_reader_screen.h"
#include "screens/articles/featured_article_lists_screen.h"
#include "support/gate.h"
#include "support/recording_routes.h"
#include "widgets/article_thumbnail.h"
#include "widgets/articles/article_page_parts.h"
#include "widgets/articles/featured_article_grid.h"
#include "widgets/model_list_view.h"
#include "widgets/resilient_network_image.h"
#include "widgets/segments/article_book_card.h"
#include "widgets/segments/article_segments_view.h"
#include "widgets/tote_text.h"
#include "widgets/tote_text_transformer.h"

#include <QApplication>
#include <QBuffer>
#include <QMouseEvent>
#include <QPushButton>
#include <QScrollArea>

namespace maralen::testing {
namespace {

// The variable, when set and not empty, names the folder; otherwise the pictures go into
// `screenshots` under the temporary folder. Names carry script and theme, so the four rounds of a
// test don't overwrite each other's pictures.
QString shotPath(const QString& name) {
  const QString named = qEnvironmentVariable("MARALEN_SCREENSHOT_DIR");
  return QDir(AppPaths::ensure(named.isEmpty() ? QDir(AppPaths::temporary()).filePath(QStringLiteral("screenshots"))
                                               : named))
      .filePath(name + QStringLiteral(".png"));
}

// Article `n` gets the id `r` plus `n`, which the tests later compare with what was opened. The
// month is `n % 9 + 1`, so it stays one digit after the fixed zero: 1 gives February, 8 gives
// September and 9 wraps round to January.
Json storyArticle(int n, bool special = false) {
  Json a = articleJson(QStringLiteral("r%1").arg(n), QStringLiteral("Дала әңгімесі: ауылдағы %1-ші кеш").arg(n));
  a["summary"] = "Көктемгі жайлауда өткен бір кештің шағын әңгімесі.";
  a["articleType"] = "story";
  a["categoryName"] = "Әңгіме";
  a["isSpecial"] = special;
  a["publishedAt"] = toStd(QStringLiteral("2025-0%1-01T00:00:00Z").arg(n % 9 + 1));
  // A picture of its own for every card, served by the fake service.
  a["thumbnailUrl"] = toStd(QStringLiteral("/uploads/articles/r%1.png").arg(n));
  return a;
}

class ArticleScreensTest : public ArticleReaderTest {
 protected:
  // The screens have no parent and are deleted here, before the base fixture takes down what they
  // were using. A test fills only one of the two pointers, and deleting the empty one does
  // nothing.
  void TearDown() override {
    delete reader;
    delete list;
    letEventsRun(20);
    ArticleReaderTest::TearDown();
  }

  // Fixes the size before showing, so pictures from different rounds can be compared, and lets
  // events run so that layout and painting settle before the grab. A failed save ends only this
  // helper; the calling test goes on.
  void shoot(QWidget* screen, const QString& name) {
    screen->resize(480, 860);
    screen->show();
    letEventsRun(60);
    const QImage shot = screen->grab().toImage();
    ASSERT_TRUE(shot.save(shotPath(name)));
  }

  // Guarded pointers: the tests delete a screen and build the next one in a loop, and `TearDown`
  // must not delete the same screen twice.
  QPointer<ArticleReaderScreen> reader;
  QPointer<SpecialArticlesScreen> list;
};

TEST_F(ArticleScreensTest, TheReaderWhileLoadingAndAfterAFailureInBothScriptsAndThemes) {
  SettingsController& settings = SettingsController::instance();
  for (const bool tote : {false, true})
    for (const bool dark : {false, true}) {
      const QString look = QStringLiteral("%1_%2").arg(tote ? "tote" : "cyrillic", dark ? "dark" : "light");
      SCOPED_TRACE(look.toStdString());
      runTask(settings.setUseToteScript(tote));
      runTask(settings.setDarkMode(dark));
      auto gate = std::make_shared<FakeGate>();
      // The answer is a 404 held back by the gate. Until the gate opens the reader stays in its
      // loading state, however long the picture takes. Each round makes a new gate and routes the
      // path again, since the previous gate is already open.
      FakeAnswer held = FakeAnswer::json(Json::object(), 404);
      held.stall = gate;
      fake.route("GET", QStringLiteral("/api/Articles/slow"), held);
      delete reader;
      // Only an id is given and no article, so the reader has to ask the service and goes through
      // loading and failure.
      reader = new ArticleReaderScreen(std::nullopt, QStringLiteral("slow"), &settings);
      shoot(reader, QStringLiteral("article_reader_loading_") + look);
      EXPECT_TRUE(reader->findChild<QWidget*>(QStringLiteral("ArticleReaderLoading")));
      EXPECT_EQ(reader->titleView()->hasToteScript(), tote);
      EXPECT_EQ(reader->layoutDirection(), tote ? Qt::RightToLeft : Qt::LeftToRight);
      gate->release();
      ASSERT_TRUE(waitUntil([&] { return !reader->state()->isLoading(); }));
      // Swaps the loading view for the failure view now, so that the picture and the lookups below
      // don't depend on when the screen would rebuild itself.
      reader->rebuildNow();
      shoot(reader, QStringLiteral("article_reader_failed_") + look);
      ASSERT_TRUE(reader->retryButton());
      // The button holds text that is already transformed, so the expected string goes through the
      // same transformer. The message below is a `ToteText`, whose `text()` stays Cyrillic in both
      // scripts; only `hasToteScript()` tells how it is drawn.
      EXPECT_EQ(reader->retryButton()->text(),
                ToteTextTransformer::transform(&settings, QStringLiteral("Қайта жүктеу")));
      const auto* message = reader->findChild<ToteText*>(QStringLiteral("ArticleReaderError"));
      ASSERT_TRUE(message);
      EXPECT_EQ(message->text(), QStringLiteral("Мақаланы жүктеу кезінде қате пайда болды"));
      EXPECT_EQ(message->hasToteScript(), tote);
      // The failure is drawn on the reading background of the theme.
      const QImage shot = reader->grab().toImage();
      const QColor paper = QColor::fromRgba(settings.backgroundColor());
      // A point 8 pixels from the left edge at half height, chosen to hit the background beside
      // the message. Lightness runs from 0 to 255, so a tolerance of 40 allows for a gradient but
      // not for the opposite theme.
      const QColor middle = shot.pixelColor(8, shot.height() / 2);
      EXPECT_LT(std::abs(middle.lightness() - paper.lightness()), 40);
      // The next round deletes this reader, so its remaining work is allowed to finish first.
      ASSERT_TRUE(waitUntil([&] { return reader->state()->pendingWork() == 0; }));
    }
  // The settings instance is shared by the whole program, so the last round's tote and dark must
  // not leak into the next test.
  runTask(settings.setUseToteScript(false));
  runTask(settings.setDarkMode(false));
}

TEST_F(ArticleScreensTest, AnArticleWithABookCardAndRelatedCardsInBothScriptsAndThemes) {
  Json book =
      bookJson("demo-kiiz-ui", QStringLiteral("Киіз үйдің сыры"), std::nullopt, QStringLiteral("Сәуле Бекжанқызы"));
  book["description"] = "Көшпелі өмірдің ең керемет туындысы туралы кітап.";
  storeBooks({book});
  Json related = Json::array();
  // Four related articles are offered, the second one special; the reader is expected to show
  // three of them.
  for (int i = 1; i <= 4; ++i) related.push_back(storyArticle(i, i == 2));
  fake.route("GET", QStringLiteral("/api/Articles"), FakeAnswer::json(related));
  fake.route("GET", QStringLiteral("/api/Books"), FakeAnswer::json(Json::array({book})));
  // A heading, a paragraph with bold markup, and a paragraph linking to `/books/demo-kiiz-ui`.
  // That link names the id of the book stored above, and it is what the single book card comes
  // from.
  const Json segments = Json::array({
      paragraph(QStringLiteral("Шаңырақ – үйдің төбесі"), 0, "heading"),
      paragraph(QStringLiteral("Киіз үйдің ең биік тұсында тұратын дөңгелек шаңырақ ерте заманнан бері отбасының "
                               "тұтастығын білдіреді. Шаңырақ [b]қасиетті[/b] саналады."),
                1),
      paragraph(QStringLiteral("Толығырақ кітапта: [LINK url=\"/books/demo-kiiz-ui\"]Киіз үйдің сыры[/LINK]."), 2),
  });
  Json article = storyArticle(9);
  article["id"] = "demo-article-1";
  article["title"] = "Киіз үйдің шаңырағы неге қасиетті?";
  article["author"] = "Сәуле Бекжанқызы";
  // The segments travel as a string of JSON inside the article's JSON, not as a nested array.
  article["contentJson"] = toStd(contentOf(segments));
  SettingsController& settings = SettingsController::instance();
  for (const bool tote : {false, true})
    for (const bool dark : {false, true}) {
      const QString name =
          QStringLiteral("article_reader_%1_%2").arg(tote ? "tote" : "cyrillic", dark ? "dark" : "light");
      SCOPED_TRACE(name.toStdString());
      runTask(settings.setUseToteScript(tote));
      runTask(settings.setDarkMode(dark));
      delete reader;
      reader = new ArticleReaderScreen(articleOf(article), std::nullopt, &settings);
      ArticleReaderScreenState* state = reader->state();
      // The book and the related articles arrive after the screen is constructed. The rebuild
      // below must come after this wait, or the cards could be missing from the picture.
      ASSERT_TRUE(waitUntil([&] { return state->pendingWork() == 0; }, "the reader settles"));
      reader->rebuildNow();
      shoot(reader, name);
      ASSERT_TRUE(reader->scrollView());
      // The whole page, down to the related cards.
      ASSERT_TRUE(reader->scrollView()->widget()->grab().toImage().save(shotPath(name + QStringLiteral("_page"))));
      ASSERT_TRUE(reader->segmentsView());
      EXPECT_EQ(reader->relatedCards().size(), 3);
      EXPECT_EQ(reader->findChildren<ArticleBookCard*>().size(), 1);
      EXPECT_TRUE(reader->findChild<AuthorStoryChip*>());
      EXPECT_EQ(reader->titleView()->hasToteScript(), tote);
      EXPECT_EQ(reader->layoutDirection(), tote ? Qt::RightToLeft : Qt::LeftToRight);
      // The size check above only records a failure and goes on, while `front()` on an empty list
      // is undefined, so this one stops the test.
      ASSERT_FALSE(reader->relatedCards().isEmpty());
      EXPECT_EQ(reader->relatedCards().front()->titleView()->hasToteScript(), tote);
      // The reading background's gradient shows above the bar's controls.
      const QImage shot = reader->grab().toImage();
      const QColor paper = QColor::fromRgba(settings.backgroundColor());
      // Two pixels below the top edge, in the middle of the width, where only background is
      // expected. The tolerance is 60 here, wider than the 40 used for the failure view.
      const QColor edge = shot.pixelColor(shot.width() / 2, 2);
      EXPECT_LT(std::abs(edge.lightness() - paper.lightness()), 60);
      // Ends the state's work while the reader still owns it. `state` is a plain pointer and
      // dangles as soon as the next round deletes the reader.
      state->dispose();
      ASSERT_TRUE(waitUntil([&] { return state->pendingWork() == 0; }));
    }
  runTask(settings.setUseToteScript(false));
  runTask(settings.setDarkMode(false));
}

TEST_F(ArticleScreensTest, TheListAsAGridInBothScriptsAndThemes) {
  QList<ArticleModel> seed;
  // Seven articles, the fifth of them special, so the list has to move `r5` to the front, ahead of
  // its place in the seed.
  for (int i = 1; i <= 7; ++i) seed << articleOf(storyArticle(i, i == 5));
  // The service answers 503, so the grid can only show the seed handed to the constructor, and a
  // failed load must not empty it.
  fake.route("GET", QStringLiteral("/api/Articles"), FakeAnswer::json(Json{{"error", "down"}}, 503));
  for (int i = 1; i <= 7; ++i) {
    QImage image(320, 180, QImage::Format_RGB32);
    // Hues step by 47 degrees, from 47 for the first picture to 329 for the seventh. They don't
    // wrap, so each card has its own colour and a mixed-up picture can be seen by eye.
    image.fill(QColor::fromHsv((i * 47) % 360, 140, 210));
    QByteArray png;
    QBuffer buffer(&png);
    // The buffer writes into `png`, and it has to be open for writing before the image is saved to
    // it.
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    fake.route("GET", QStringLiteral("/uploads/articles/r%1.png").arg(i), FakeAnswer::text(png, "image/png"));
  }
  SettingsController& settings = SettingsController::instance();
  for (const bool tote : {false, true})
    for (const bool dark : {false, true}) {
      const QString name =
          QStringLiteral("article_list_%1_%2").arg(tote ? "tote" : "cyrillic", dark ? "dark" : "light");
      SCOPED_TRACE(name.toStdString());
      runTask(settings.setUseToteScript(tote));
      runTask(settings.setDarkMode(dark));
      delete list;
      list = new SpecialArticlesScreen(seed, QStringLiteral("story"), &settings);
      ASSERT_TRUE(waitUntil([&] { return list->state()->pendingWork() == 0; }));
      // Size and visibility come before the wait for pictures, because the viewport decides which
      // cards exist and so how many thumbnails are found.
      list->resize(480, 860);
      list->show();
      // Every card in sight shows its picture, the first row's too; the
      // downloads go one after another on the clock.
      ASSERT_TRUE(waitUntil(
          [&] {
            // Each poll moves the clock on by 60 ms; without that, downloads waiting for their
            // turn on the clock would not start and the wait would run out.
            clock->advance(60);
            const QList<ArticleThumbnail*> shown = list->findChildren<ArticleThumbnail*>();
            // Six thumbnails are three rows of two. The seventh article sits alone in a fourth row
            // out of sight. `all_of` is true for an empty list, so the size check is also what
            // keeps the wait from ending too early.
            return shown.size() == 6 && std::all_of(shown.begin(), shown.end(), [](ArticleThumbnail* t) {
                     return t->image() && t->image()->phase() == ResilientNetworkImage::Phase::Shown;
                   });
          },
          "the pictures in sight load"));
      shoot(list, name);
      EXPECT_EQ(list->shownView(), QStringLiteral("list"));
      // Seven articles in pairs make four rows, the last one half filled.
      EXPECT_EQ(list->model()->rowCount(), 4);
      EXPECT_EQ(list->state()->shownArticles().front().id, QStringLiteral("r5")) << "the special article leads";
      EXPECT_EQ(list->titleView()->hasToteScript(), tote);
    }
  // Nothing of the family: the empty notice.
  delete list;
  // Replaces the 503 route with a successful but empty answer. With no seed either, the screen has
  // nothing to fall back on.
  fake.route("GET", QStringLiteral("/api/Articles"), FakeAnswer::json(Json::array()));
  list = new SpecialArticlesScreen({}, QStringLiteral("general"), &settings);
  // Both conditions are needed: the empty notice is a result of the finished load and must not be
  // confused with the view shown during it.
  ASSERT_TRUE(waitUntil([&] { return list->state()->pendingWork() == 0 && !list->state()->isLoading(); }));
  shoot(list, QStringLiteral("article_list_empty"));
  EXPECT_EQ(list->shownView(), QStringLiteral("empty"));
  runTask(settings.setUseToteScript(false));
  runTask(settings.setDarkMode(false));
}

// A press and release at the centre of `widget`, as a click makes them.
void click(QWidget* widget) {
  // The events go straight to the widget, without asking what lies on top of it or whether it is
  // scrolled into sight, so callers pass the very widget that handles the click.
  const QPoint at = widget->rect().center();
  QMouseEvent press(QEvent::MouseButtonPress, at, widget->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton,
                    Qt::NoModifier);
  QApplication::sendEvent(widget, &press);
  // By Qt's convention the released button is named as the event's button but is no longer in the
  // set of buttons held down.
  QMouseEvent release(QEvent::MouseButtonRelease, at, widget->mapToGlobal(at), Qt::LeftButton, Qt::NoButton,
                      Qt::NoModifier);
  QApplication::sendEvent(widget, &release);
}

TEST_F(ArticleScreensTest, TheReadersTapsOpenTheBookTheRelatedArticleAndTheAuthor) {
  // Openings are recorded in `routes.opened` instead of showing pages. The three taps below build
  // on one another: the list grows to one, two and then three entries, so their order matters.
  RecordingRoutes& routes = RecordingRoutes::install();
  fake.route("POST", QStringLiteral("/api/recommendations/events"), FakeAnswer::json(Json::object()));
  Json book = bookJson("demo-kiiz-ui", QStringLiteral("Киіз үйдің сыры"));
  storeBooks({book});
  fake.route("GET", QStringLiteral("/api/Books"), FakeAnswer::json(Json::array({book})));
  Json related = Json::array();
  for (int i = 1; i <= 3; ++i) related.push_back(storyArticle(i));
  fake.route("GET", QStringLiteral("/api/Articles"), FakeAnswer::json(related));
  Json article = storyArticle(9);
  // The blanks around the name are deliberate: the author route at the end is expected without
  // them.
  article["author"] = "  Сәуле Бекжанқызы ";
  article["contentJson"] = toStd(contentOf(Json::array({
      paragraph(QStringLiteral("Киіз үйдің шаңырағы отбасының тұтастығын білдіреді."), 0),
      paragraph(QStringLiteral("Толығырақ: [LINK url=\"/books/demo-kiiz-ui\"]Киіз үйдің сыры[/LINK]."), 1),
  })));
  SettingsController& settings = SettingsController::instance();
  reader = new ArticleReaderScreen(articleOf(article), std::nullopt, &settings);
  reader->resize(480, 860);
  reader->show();
  // The reader is constructed with its article but still looks up the book and the related
  // articles. The cards are searched for only after that work ends and the page has been rebuilt.
  ASSERT_TRUE(waitUntil([&] { return reader->state()->pendingWork() == 0 && reader->scrollView(); }));
  reader->rebuildNow();
  letEventsRun(30);

  // The book card: the book found in the library goes to the book route.
  auto* card = reader->findChild<ArticleBookCard*>();
  ASSERT_TRUE(card);
  reader->scrollView()->ensureWidgetVisible(card);
  click(card);
  ASSERT_TRUE(waitUntil([&] { return !routes.opened.isEmpty(); }, "the book opens"));
  // Compares the complete list, so a second opening caused by the same click would fail here.
  ASSERT_EQ(routes.intents(), QStringList{QStringLiteral("book:demo-kiiz-ui")});
  // Stops the test if no book record came along, since the next line dereferences it.
  ASSERT_TRUE(routes.opened.front().book);
  EXPECT_EQ(routes.opened.front().book->title, QStringLiteral("Киіз үйдің сыры"));
  EXPECT_EQ(routes.opened.front().from, reader.data());

  // A related card: the open is reported with its source (for a signed-in
  // reader), then the reader of that article is asked for with its record.
  runTask(tokens->writeToken(QStringLiteral("tok-1")));
  ASSERT_EQ(reader->relatedCards().size(), 3);
  RelatedArticleCard* second = reader->relatedCards().at(1);
  // The id is read from the card itself, so the test doesn't depend on how the reader orders
  // related articles. It is copied before the click, so nothing is asked of the card afterwards.
  const QString relatedId = second->articleId();
  reader->scrollView()->ensureWidgetVisible(second);
  click(second);
  ASSERT_TRUE(waitUntil([&] { return routes.opened.size() == 2; }, "the related article opens"));
  EXPECT_EQ(routes.intents().back(), QStringLiteral("article:") + relatedId);
  // Other events may arrive at the same path, so the report is picked out by its `source`. An
  // empty result means it has not been sent yet, and the wait below simply asks again.
  const auto reported = [&] {
    for (const FakeRequest& event : requestsTo(QStringLiteral("/api/recommendations/events"))) {
      const Json body = parseJson(event.body);
      if (body.value("source", "") == "article_reader_related_open") return std::optional<Json>(body);
    }
    return std::optional<Json>();
  };
  ASSERT_TRUE(waitUntil([&] { return reported().has_value(); }, "the open is reported"));
  EXPECT_EQ(reported()->value("contentId", ""), toStd(relatedId));
  EXPECT_EQ(reported()->value("eventType", ""), "open");

  // The author chip: the author's page for the trimmed name.
  auto* chip = reader->findChild<AuthorStoryChip*>();
  ASSERT_TRUE(chip);
  reader->scrollView()->ensureWidgetVisible(chip);
  click(chip);
  ASSERT_TRUE(waitUntil([&] { return routes.opened.size() == 3; }, "the author opens"));
  // The stored author is `  Сәуле Бекжанқызы ` with blanks at both ends; the route must carry the
  // bare name.
  EXPECT_EQ(routes.intents().back(), QStringLiteral("author:Сәуле Бекжанқызы"));
}

TEST_F(ArticleScreensTest, AListCardOpensTheReaderAndTheListRefreshesQuietlyWhenItCloses) {
  RecordingRoutes& routes = RecordingRoutes::install();
  QList<ArticleModel> seed;
  for (int i = 1; i <= 4; ++i) seed << articleOf(storyArticle(i));
  Json page = Json::array();
  // The service returns the same four articles as the seed, so a refresh changes nothing visible
  // and the row count can be compared before and after.
  for (int i = 1; i <= 4; ++i) page.push_back(storyArticle(i));
  fake.route("GET", QStringLiteral("/api/Articles"), FakeAnswer::json(page));
  SettingsController& settings = SettingsController::instance();
  list = new SpecialArticlesScreen(seed, QStringLiteral("story"), &settings);
  list->resize(480, 860);
  list->show();
  ASSERT_TRUE(waitUntil([&] { return list->state()->pendingWork() == 0 && !list->state()->isLoading(); }));
  letEventsRun(30);
  ASSERT_EQ(list->shownView(), QStringLiteral("list"));
  // Taken from the state before the click, because the list may order articles differently from
  // the seed.
  const QString first = list->state()->shownArticles().front().id;

  // The reader stays open until the test closes it.
  routes.holding = Completion<void>();
  ModelListView* grid = list->list();
  // Row rectangles are in the coordinates of the whole list. Taking off the scroll offset gives
  // viewport coordinates: a row at 500 with the list scrolled by 200 is drawn at 300.
  const QRect row = grid->rowRect(0).translated(0, -grid->scrollOffset());
  // A row holds two cards side by side, so a quarter of its width falls near the middle of the
  // first one.
  const QPoint at(row.left() + row.width() / 4, row.center().y());
  // Starts at a value that is no card; `rowAt` fills it in, and the check makes sure the click
  // will hit a card and not a gap.
  int region = -1;
  ASSERT_EQ(grid->rowAt(at, &region), 0);
  ASSERT_EQ(region, 1) << "the first card of the row";
  QMouseEvent press(QEvent::MouseButtonPress, at, grid->viewport()->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton,
                    Qt::NoModifier);
  // Sent to the viewport and not to the list, because the point was worked out in the viewport's
  // coordinates.
  QApplication::sendEvent(grid->viewport(), &press);
  QMouseEvent release(QEvent::MouseButtonRelease, at, grid->viewport()->mapToGlobal(at), Qt::LeftButton, Qt::NoButton,
                      Qt::NoModifier);
  QApplication::sendEvent(grid->viewport(), &release);
  ASSERT_TRUE(waitUntil([&] { return !routes.opened.isEmpty(); }, "the reader opens"));
  EXPECT_EQ(routes.intents(), QStringList{QStringLiteral("article:") + first});
  // The list's own loads ask for the articles' content; the background
  // prefetch of new articles asks the same path at a time of its own.
  const auto listLoads = [&] {
    qsizetype loads = 0;
    // Only requests with `includeContent=true` are counted, so a prefetch landing between the two
    // counts cannot look like a refresh.
    for (const FakeRequest& request : requestsTo(QStringLiteral("/api/Articles")))
      for (const auto& [name, value] : request.query)
        if (name == QStringLiteral("includeContent") && value == QStringLiteral("true")) ++loads;
    return loads;
  };
  const qsizetype loadsBefore = listLoads();
  // Shows that the filter matches the list's first load. If it matched nothing, the comparison
  // below would be 0 with 0 and prove nothing.
  ASSERT_GT(loadsBefore, 0);
  letEventsRun(30);
  EXPECT_EQ(listLoads(), loadsBefore) << "no refresh while reading";

  // The reader closes: the first page again, without the progress view.
  auto gate = std::make_shared<FakeGate>();
  // The gated answer is put in place before the reader closes, so the refresh is sure to meet it
  // and stops halfway, where its effect on the view can be checked.
  FakeAnswer held = FakeAnswer::json(page);
  held.stall = gate;
  fake.route("GET", QStringLiteral("/api/Articles"), held);
  // Finishes the opening the list has been waiting for, which to the list means that the reader
  // was closed.
  routes.holding->complete();
  // An arrival at the gate means the request is under way but unanswered, so the three checks
  // below see the list in the middle of the refresh.
  ASSERT_TRUE(waitUntil([&] { return gate->arrivals() > 0; }, "the list refreshes"));
  EXPECT_FALSE(list->state()->isLoading());
  EXPECT_EQ(list->shownView(), QStringLiteral("list"));
  // Four articles in pairs: both rows stay while the new page is on its way.
  EXPECT_EQ(list->model()->rowCount(), 2);
  gate->release();
  ASSERT_TRUE(waitUntil([&] { return list->state()->pendingWork() == 0; }));
  EXPECT_EQ(list->shownView(), QStringLiteral("list"));
  // Drops the finished completion, so that later openings through these routes are not tied to it.
  routes.holding.reset();
}

}  // namespace
}  // namespace maralen::testing
