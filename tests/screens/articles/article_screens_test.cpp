// The article reader and the article list drawn offscreen: the reader while
// loading, after a failed load, and with an article that has a book card
// and related cards; the list as a grid; both in both scripts and themes.
// The pictures go where MARALEN_SCREENSHOT_DIR points (else into the
// test's temporary folder) to be looked at; the test checks what can be
// measured.
#include "controllers/articles/article_reader_fixture.h"

#include "controllers/settings_controller.h"
#include "screens/articles/article_reader_screen.h"
#include "screens/articles/special_articles_screen.h"
#include "support/gate.h"
#include "widgets/articles/article_page_parts.h"
#include "widgets/articles/special_article_grid.h"
#include "widgets/model_list_view.h"
#include "widgets/segments/article_book_card.h"
#include "widgets/segments/article_segments_view.h"
#include "widgets/tote_text.h"

#include <QPushButton>
#include <QScrollArea>

namespace maralen::testing {
namespace {

QString shotPath(const QString& name) {
  const QString named = qEnvironmentVariable("MARALEN_SCREENSHOT_DIR");
  return QDir(AppPaths::ensure(named.isEmpty() ? QDir(AppPaths::temporary()).filePath(QStringLiteral("screenshots"))
                                               : named))
      .filePath(name + QStringLiteral(".png"));
}

Json storyArticle(int n, bool special = false) {
  Json a = articleJson(QStringLiteral("r%1").arg(n), QStringLiteral("Дала әңгімесі: ауылдағы %1-ші кеш").arg(n));
  a["summary"] = "Көктемгі жайлауда өткен бір кештің шағын әңгімесі.";
  a["articleType"] = "story";
  a["categoryName"] = "Әңгіме";
  a["isSpecial"] = special;
  a["publishedAt"] = toStd(QStringLiteral("2025-0%1-01T00:00:00Z").arg(n % 9 + 1));
  return a;
}

class ArticleScreensTest : public ArticleReaderTest {
 protected:
  void TearDown() override {
    delete reader;
    delete list;
    letEventsRun(20);
    ArticleReaderTest::TearDown();
  }

  void shoot(QWidget* screen, const QString& name) {
    screen->resize(480, 860);
    screen->show();
    letEventsRun(60);
    const QImage shot = screen->grab().toImage();
    ASSERT_TRUE(shot.save(shotPath(name)));
  }

  QPointer<ArticleReaderScreen> reader;
  QPointer<SpecialArticlesScreen> list;
};

TEST_F(ArticleScreensTest, TheReaderWhileLoadingAndAfterAFailure) {
  auto gate = std::make_shared<FakeGate>();
  FakeAnswer held = FakeAnswer::json(Json::object(), 404);
  held.stall = gate;
  fake.route("GET", QStringLiteral("/api/Articles/slow"), held);
  SettingsController& settings = SettingsController::instance();
  reader = new ArticleReaderScreen(std::nullopt, QStringLiteral("slow"), &settings);
  shoot(reader, QStringLiteral("article_reader_loading"));
  EXPECT_TRUE(reader->findChild<QWidget*>(QStringLiteral("ArticleReaderLoading")));
  gate->release();
  ASSERT_TRUE(waitUntil([&] { return !reader->state()->isLoading(); }));
  reader->rebuildNow();
  for (const bool tote : {false, true}) {
    runTask(settings.setUseToteScript(tote));
    reader->rebuildNow();
    shoot(reader, QStringLiteral("article_reader_failed_%1").arg(tote ? "tote" : "cyrillic"));
    ASSERT_TRUE(reader->retryButton());
    const auto* message = reader->findChild<ToteText*>(QStringLiteral("ArticleReaderError"));
    ASSERT_TRUE(message);
    EXPECT_EQ(message->text(), QStringLiteral("Мақаланы жүктеу кезінде қате пайда болды"));
    EXPECT_EQ(message->hasToteScript(), tote);
  }
  runTask(settings.setUseToteScript(false));
}

TEST_F(ArticleScreensTest, AnArticleWithABookCardAndRelatedCardsInBothScriptsAndThemes) {
  Json book =
      bookJson("demo-kiiz-ui", QStringLiteral("Киіз үйдің сыры"), std::nullopt, QStringLiteral("Сәуле Бекжанқызы"));
  book["description"] = "Көшпелі өмірдің ең керемет туындысы туралы кітап.";
  storeBooks({book});
  Json related = Json::array();
  for (int i = 1; i <= 4; ++i) related.push_back(storyArticle(i, i == 2));
  fake.route("GET", QStringLiteral("/api/Articles"), FakeAnswer::json(related));
  fake.route("GET", QStringLiteral("/api/Books"), FakeAnswer::json(Json::array({book})));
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
      ASSERT_FALSE(reader->relatedCards().isEmpty());
      EXPECT_EQ(reader->relatedCards().front()->titleView()->hasToteScript(), tote);
      // The reading background's gradient shows above the bar's controls.
      const QImage shot = reader->grab().toImage();
      const QColor paper = QColor::fromRgba(settings.backgroundColor());
      const QColor edge = shot.pixelColor(shot.width() / 2, 2);
      EXPECT_LT(std::abs(edge.lightness() - paper.lightness()), 60);
      state->dispose();
      ASSERT_TRUE(waitUntil([&] { return state->pendingWork() == 0; }));
    }
  runTask(settings.setUseToteScript(false));
  runTask(settings.setDarkMode(false));
}

TEST_F(ArticleScreensTest, TheListAsAGridInBothScriptsAndThemes) {
  QList<ArticleModel> seed;
  for (int i = 1; i <= 7; ++i) seed << articleOf(storyArticle(i, i == 5));
  fake.route("GET", QStringLiteral("/api/Articles"), FakeAnswer::json(Json{{"error", "down"}}, 503));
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
      shoot(list, name);
      EXPECT_EQ(list->shownView(), QStringLiteral("list"));
      EXPECT_EQ(list->model()->rowCount(), 4);
      EXPECT_EQ(list->state()->shownArticles().front().id, QStringLiteral("r5")) << "the special article leads";
      EXPECT_EQ(list->titleView()->hasToteScript(), tote);
    }
  // Nothing of the family: the empty notice.
  delete list;
  fake.route("GET", QStringLiteral("/api/Articles"), FakeAnswer::json(Json::array()));
  list = new SpecialArticlesScreen({}, QStringLiteral("general"), &settings);
  ASSERT_TRUE(waitUntil([&] { return list->state()->pendingWork() == 0 && !list->state()->isLoading(); }));
  shoot(list, QStringLiteral("article_list_empty"));
  EXPECT_EQ(list->shownView(), QStringLiteral("empty"));
  runTask(settings.setUseToteScript(false));
  runTask(settings.setDarkMode(false));
}

}  // namespace
}  // namespace maralen::testing
