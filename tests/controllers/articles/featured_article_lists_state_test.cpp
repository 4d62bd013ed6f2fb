// The article list of one family against the fake service: the first page,
// the background pages and where they stop, the display order, a newer
// load winning over an older one, and answers with broken elements.
#include "article_reader_fixture.h"

#include "controllers/articles/featured_article_lists_screen_state.h"
#include "support/gate.h"

namespace maralen::testing {
namespace {

// Builds article n with a padded id and, when no date is given, a time n hours after the start of
// 2025 in UTC. A higher n is therefore newer: 2 gives s002 at 02:00 and 30 gives s030 at 06:00 on
// 2 January.
Json familyArticle(int n, const char* type = "story", const char* date = nullptr) {
  Json a{{"id", toStd(QStringLiteral("s%1").arg(n, 3, 10, QLatin1Char('0')))},
         {"title", toStd(QStringLiteral("Әңгіме %1").arg(n))},
         {"articleType", type},
         {"isActive", true}};
  // A given date is used as it stands, so a test can pass an old or a future one.
  a["publishedAt"] =
      date ? Json(date)
           : Json(toStd(
                 QDateTime(QDate(2025, 1, 1), QTime(0, 0), Qt::UTC).addSecs(qint64(n) * 3600).toString(Qt::ISODate)));
  return a;
}

class SpecialArticlesTest : public ArticleReaderTest {
 protected:
  // The server holds `total` articles; list pages with content answer by
  // take and skip, anything else (the prefetch) gets an empty list.
  void serve(int total) {
    fake.route("GET", QStringLiteral("/api/Articles"), [total](const FakeRequest& r) {
      if (r.queryValue(u"includeContent") != QStringLiteral("true")) return FakeAnswer::json(Json::array());
      const int take = r.queryValue(u"take").value_or("0").toInt();
      const int skip = r.queryValue(u"skip").value_or("0").toInt();
      Json page = Json::array();
      // The bound is the smaller of the total and the end of the page. With 70 articles, skip 56
      // and take 40 give the 14 from 56 to 69, and a skip at or past the total gives an empty
      // page.
      for (int i = skip; i < std::min(total, skip + take); ++i) page.push_back(familyArticle(i));
      return FakeAnswer::json(page);
    });
  }

  // Lists the content requests as (take, skip) in the order the fake recorded them. A request
  // without a skip reads as 0, which is how the first page appears.
  QList<std::pair<int, int>> pagesAsked() const {
    QList<std::pair<int, int>> out;
    for (const FakeRequest& r : requestsTo(QStringLiteral("/api/Articles")))
      if (r.queryValue(u"includeContent") == QStringLiteral("true"))
        out << std::pair{r.queryValue(u"take").value_or("0").toInt(), r.queryValue(u"skip").value_or("0").toInt()};
    return out;
  }

  SpecialArticlesScreenState& openList(QList<ArticleModel> seed = {}, const QString& family = QStringLiteral("story")) {
    list = std::make_unique<SpecialArticlesScreenState>(std::move(seed), family);
    return *list;
  }

  // Disposes the list, waits until its work has ended and only then destroys it, so no running
  // load is left with a dead state. The base class tears down last, while the list is already
  // gone.
  void TearDown() override {
    if (list) {
      list->dispose();
      ASSERT_TRUE(waitUntil([this] { return list->pendingWork() == 0; }));
      list.reset();
    }
    ArticleReaderTest::TearDown();
  }

  std::unique_ptr<SpecialArticlesScreenState> list;
};

// The first page asks for 16 and the later ones for 40, each skipping what is already held. A page
// shorter than asked ends the loop.
TEST_F(SpecialArticlesTest, TheBackgroundPagesGoOnUntilTheServerRunsOutOrTheCap) {
  struct Case {
    const char* name;
    int total;
    QList<std::pair<int, int>> pages;  // take, skip
    int held;
  };
  // With 70 articles, 16 + 40 = 56 are held and the next page brings just 14. With 500, 16 + 4 *
  // 40 = 176 are held, so the last page asks for 24 to stop at exactly 200.
  const Case cases[] = {
      {"a first page of 15 starts no background loading", 15, {{16, 0}}, 15},
      {"one of 16 does, until an empty page", 16, {{16, 0}, {40, 16}}, 16},
      {"a short page ends it", 70, {{16, 0}, {40, 16}, {40, 56}}, 70},
      {"the cap of 200", 500, {{16, 0}, {40, 16}, {40, 56}, {40, 96}, {40, 136}, {24, 176}}, 200},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fake.clearRequests();
    serve(c.total);
    SpecialArticlesScreenState& state = openList();
    EXPECT_TRUE(state.isLoading());
    // Both conditions are needed: the first page ends isLoading, but background pages may still be
    // running as pending work.
    ASSERT_TRUE(waitUntil([&] { return state.pendingWork() == 0 && !state.isLoading(); }));
    EXPECT_FALSE(state.isLoadingMore());
    EXPECT_EQ(pagesAsked(), c.pages);
    EXPECT_EQ(state.articlesByDate().size(), c.held);
    list->dispose();
    ASSERT_TRUE(waitUntil([&] { return state.pendingWork() == 0; }));
    list.reset();
  }
}

// The seed is out of order on purpose. The special article of 2019 must pass the one of 2026, the
// unreadable date must sort last, and the general article must not be shown in the story list.
TEST_F(SpecialArticlesTest, SpecialArticlesComeFirstThenNewestAndUndatedLast) {
  Json special = familyArticle(1, "story", "2019-05-01T00:00:00Z");
  special["isSpecial"] = true;
  Json undated = familyArticle(2);
  undated["publishedAt"] = "not a date";
  const QList<ArticleModel> seed = {articleOf(undated), articleOf(familyArticle(3, "story", "2026-01-01T00:00:00Z")),
                                    articleOf(special), articleOf(familyArticle(4, "story", "1975-01-01T00:00:00Z")),
                                    articleOf(familyArticle(5, "general", "2026-02-01T00:00:00Z"))};
  // A failing server keeps the seed as the one source of articles, so the order checked is that of
  // the seed.
  fake.route("GET", QStringLiteral("/api/Articles"), FakeAnswer::json(Json{{"error", "down"}}, 503));
  SpecialArticlesScreenState& state = openList(seed);
  EXPECT_FALSE(state.isLoading()) << "a seed of the family is shown at once";
  QStringList ids;
  for (const ArticleModel& a : state.shownArticles()) ids << a.id;
  EXPECT_EQ(ids, QStringList({"s001", "s003", "s004", "s002"}));
  ASSERT_TRUE(waitUntil([&] { return state.pendingWork() == 0; }));
  // The failed first page keeps the seed in view; the error is held.
  EXPECT_EQ(state.shownArticles().size(), 4);
  EXPECT_EQ(state.error(), std::optional<QString>(QStringLiteral("Мақалаларды жүктеу кезінде қате пайда болды")));
}

// Two loads are out at once, each with its background page held at the same gate. After the
// release both answers arrive, and the older load must not write its page or end the newer one's
// loading.
TEST_F(SpecialArticlesTest, ANewerLoadDropsTheOlderOnesPage) {
  auto gate = std::make_shared<FakeGate>();
  fake.route("GET", QStringLiteral("/api/Articles"), [gate](const FakeRequest& r) {
    if (r.queryValue(u"includeContent") != QStringLiteral("true")) return FakeAnswer::json(Json::array());
    Json page = Json::array();
    // The first page is sent without a skip, so its presence marks a background page.
    if (r.queryValue(u"skip").has_value()) {
      // The older load's background page: a stale answer held back.
      page.push_back(familyArticle(900));
      FakeAnswer answer = FakeAnswer::json(page);
      answer.stall = gate;
      return answer;
    }
    // Exactly 16 articles fill the first page, which is what makes the background loop start.
    for (int i = 0; i < 16; ++i) page.push_back(familyArticle(i));
    return FakeAnswer::json(page);
  });
  SpecialArticlesScreenState& state = openList();
  ASSERT_TRUE(waitUntil([&] { return gate->arrivals() == 1; }, "the background page is asked for"));
  EXPECT_TRUE(state.isLoadingMore());
  state.refresh(false);
  // Read after refresh(), so an unchanged value at the end shows that no further load was started.
  const int generation = state.loadGeneration();
  ASSERT_TRUE(waitUntil([&] { return gate->arrivals() == 2; }, "the newer load's background page"));
  int changes = 0;
  // Connected once both pages are held, so the count covers just what follows the release.
  QObject::connect(&state, &SpecialArticlesScreenState::changed, [&] { ++changes; });
  gate->release();
  ASSERT_TRUE(waitUntil([&] { return state.pendingWork() == 0; }));
  EXPECT_EQ(state.loadGeneration(), generation);
  // Only the newer loop wrote: its page and its end.
  EXPECT_LE(changes, 2);
  // 16 from the first page and one from the background page. That page is shorter than the 40
  // asked, so the loop ends there.
  EXPECT_EQ(state.articlesByDate().size(), 17);
  EXPECT_FALSE(state.isLoadingMore());
}

// One bad element must not cost the whole page. A string, a number and an object whose categories
// are not a list are left out, and the two good ones are shown newest first.
TEST_F(SpecialArticlesTest, BrokenElementsOfAnAnswerAreDroppedAndTheRestKept) {
  Json page =
      Json::array({familyArticle(1), "not an article", Json{{"id", "bad"}, {"categories", "x"}}, familyArticle(2), 42});
  fake.route("GET", QStringLiteral("/api/Articles"), FakeAnswer::json(page));
  SpecialArticlesScreenState& state = openList();
  ASSERT_TRUE(waitUntil([&] { return !state.isLoading(); }));
  QStringList ids;
  for (const ArticleModel& a : state.shownArticles()) ids << a.id;
  EXPECT_EQ(ids, QStringList({"s002", "s001"}));
  EXPECT_FALSE(state.error());
}

TEST_F(SpecialArticlesTest, WithoutSeedOrSnapshotTheProgressStaysUntilTheFirstPage) {
  auto gate = std::make_shared<FakeGate>();
  FakeAnswer held = FakeAnswer::json(Json::array());
  held.stall = gate;
  fake.route("GET", QStringLiteral("/api/Articles"), held);
  SpecialArticlesScreenState& state = openList({articleOf(familyArticle(1, "general"))});
  // At least one, since the route holds whatever is sent to this path and not just the first page.
  ASSERT_TRUE(waitUntil([&] { return gate->arrivals() >= 1; }));
  // Gives the state time to end its loading wrongly. Without this pause the next check could pass
  // merely because nothing had run yet.
  letEventsRun(20);
  EXPECT_TRUE(state.isLoading()) << "a seed of another family shows the progress";
  gate->release();
  ASSERT_TRUE(waitUntil([&] { return !state.isLoading(); }));
  EXPECT_TRUE(state.shownArticles().isEmpty());
  EXPECT_FALSE(state.error());
}

}  // namespace
}  // namespace maralen::testing
