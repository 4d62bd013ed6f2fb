// The article reader's state against the fake service: where an article
// comes from and in which order, the readable fallback and what the cache
// keeps of it, the intro rule, broken content, and the retry.
#include "article_reader_fixture.h"

#include "services/article_service.h"
#include "services/offline_snapshot_service.h"
#include "support/gate.h"

namespace maralen::testing {
namespace {

// Tests that use other ids build the same kind of path from kList, a slash and the id.
const QString kDetail = QStringLiteral("/api/Articles/a1");
const QString kList = QStringLiteral("/api/Articles");

// Builds the state directly instead of through open(), so the first checks run straight after the
// constructor, before the test has waited for anything. The record passed in already has a body,
// which is what lets the article appear with no request.
TEST_F(ArticleReaderTest, ARecordWithContentIsShownBeforeAnyRequestAndTheQuietRefetchFollows) {
  const QString content = contentOf(Json::array({paragraph(QStringLiteral("Бірінші абзац."))}));
  // The server has a new title for the same body.
  Json fresh = articleJson(QStringLiteral("a1"), QStringLiteral("Жаңа атау"), content);
  // The route has to stand before the state is built, since the state starts the re-fetch by
  // itself.
  fake.route("GET", kDetail, FakeAnswer::json(fresh));
  state = std::make_unique<ArticleReaderScreenState>(
      articleOf(articleJson(QStringLiteral("a1"), QStringLiteral("Ескі атау"), content)), std::nullopt);
  // Shown at once, from the record alone.
  EXPECT_FALSE(state->isLoading());
  // This check only means something before the first waitUntil, because the re-fetch may go out as
  // soon as events are handled.
  EXPECT_EQ(fake.requestCount(), 0) << "a request went out before the article was shown";
  EXPECT_TRUE(state->openedFromLocalData());
  EXPECT_EQ(texts(state->segments()), QStringList{QStringLiteral("Бірінші абзац.")});
  // The body is the same in both records, so the title is the one visible sign that the server's
  // answer was applied.
  ASSERT_TRUE(waitUntil([&] { return state->article()->title == QStringLiteral("Жаңа атау"); }, "the re-fetch"));
  EXPECT_EQ(requestsTo(kDetail).size(), 1);
  settle();
}

// Covers opening by id alone. The saved snapshot supplies the first view and the held detail
// answer replaces it later, which keeps the two sources apart in time.
TEST_F(ArticleReaderTest, OfflineASnapshotArticleOpensAndTheRefetchLandsOnceTheServiceAnswers) {
  const QString content = contentOf(Json::array({paragraph(QStringLiteral("Суреттегі мәтін."))}));
  HomeSnapshotUpdate snapshot;
  snapshot.articles =
      QList<ArticleModel>{articleOf(articleJson(QStringLiteral("a1"), QStringLiteral("Сақталған"), content))};
  // The save must finish before open(): no record is passed in, so the snapshot is where the local
  // article has to come from.
  runTask(OfflineSnapshotService::instance().saveHomeSnapshot(snapshot));
  // The service is down: the detail waits at the gate.
  auto gate = std::make_shared<FakeGate>();
  FakeAnswer stalled =
      FakeAnswer::json(articleJson(QStringLiteral("a1"), QStringLiteral("Сервердегі атау"),
                                   contentOf(Json::array({paragraph(QStringLiteral("Жаңа мәтін."))}))));
  stalled.stall = gate;
  fake.route("GET", kDetail, stalled);

  // With no record and just an id, the state must look the article up locally. That this works
  // while the detail is held shows that opening does not wait for the network.
  ArticleReaderScreenState& reader = open(std::nullopt, QStringLiteral("a1"));
  EXPECT_FALSE(reader.loadError());
  EXPECT_TRUE(reader.openedFromLocalData());
  EXPECT_EQ(reader.article()->title, QStringLiteral("Сақталған"));
  EXPECT_EQ(texts(reader.segments()), QStringList{QStringLiteral("Суреттегі мәтін.")});
  // One arrival proves that the re-fetch was sent although a local copy was found. Releasing the
  // gate after this makes the title change below the result of that request.
  ASSERT_TRUE(waitUntil([&] { return gate->arrivals() == 1; }, "the re-fetch asks"));
  gate->release();
  ASSERT_TRUE(waitUntil([&] { return reader.article()->title == QStringLiteral("Сервердегі атау"); }));
  // Here the body is replaced along with the title, because this reader was never scrolled. The
  // scrolled case is tested separately below.
  EXPECT_EQ(texts(reader.segments()), QStringList{QStringLiteral("Жаңа мәтін.")});
  settle();
}

// Walks the order of the network sources: the detail by id, then one list page, then the error.
// Each case has an id of its own, so an article that an earlier case loaded and cached cannot be
// found as local data.
TEST_F(ArticleReaderTest, TheNetworkSourcesInTheirOrder) {
  const QString content = contentOf(Json::array({paragraph(QStringLiteral("Мәтін."))}));
  struct Case {
    const char* name;
    QString id;
    bool detail;    // the detail answers
    bool inList;    // the first list page holds it
    bool loads;     // the article opens
    // Zero when the detail answers, since the list is then not needed. One in both other cases,
    // even when the page lacks the article: no second page is tried.
    int listAsked;  // list requests with content
  };
  const Case cases[] = {
      {"the detail", QStringLiteral("n1"), true, true, true, 0},
      {"the detail misses, the list has it", QStringLiteral("n2"), false, true, true, 1},
      {"no source has it", QStringLiteral("n3"), false, false, false, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The fake keeps its requests across cases, so without this the list count of one case would
    // include those before it.
    fake.clearRequests();
    if (c.detail)
      fake.route("GET", kList + u'/' + c.id, FakeAnswer::json(articleJson(c.id, QStringLiteral("Деталь"), content)));
    // An unrelated article comes first in the list, so taking the first element instead of
    // matching the id would show the wrong title.
    Json list = Json::array({articleJson("other", QStringLiteral("Басқа"), content)});
    // The id is padded with spaces on both sides. The second case opens only if ids are trimmed
    // before they are compared, as " n2 " has to match "n2".
    if (c.inList) list.push_back(articleJson(u' ' + c.id + u' ', QStringLiteral("Тізімнен"), content));
    fake.route("GET", kList, FakeAnswer::json(list));
    ArticleReaderScreenState& reader = open(std::nullopt, c.id);
    EXPECT_EQ(!reader.loadError().has_value(), c.loads);
    if (!c.loads) {
      EXPECT_EQ(*reader.loadError(), QStringLiteral("Мақаланы жүктеу кезінде қате пайда болды"));
    }
    if (c.loads) {
      EXPECT_FALSE(reader.openedFromLocalData());
      EXPECT_EQ(reader.article()->title, c.detail ? QStringLiteral("Деталь") : QStringLiteral("Тізімнен"));
    }
    int listAsked = 0;
    // Counts just the requests with take=60 and includeContent=true, so other traffic to the list
    // path does not disturb the numbers.
    for (const FakeRequest& r : requestsTo(kList))
      if (r.queryValue(u"take") == QStringLiteral("60") && r.queryValue(u"includeContent") == QStringLiteral("true"))
        ++listAsked;
    EXPECT_EQ(listAsked, c.listAsked);
    // The state's remaining work ends before the state is destroyed and the next case sets its
    // routes.
    settle();
    state.reset();
  }
}

// No route is set for the first attempt, so it ends in the error. The detail is routed afterwards,
// so the article can only come from a request that reload() makes.
TEST_F(ArticleReaderTest, AFailedLoadRetriesTheWholeSequence) {
  ArticleReaderScreenState& reader = open(std::nullopt, QStringLiteral("a1"));
  ASSERT_TRUE(reader.loadError());
  fake.route("GET", kDetail,
             FakeAnswer::json(articleJson("a1", QStringLiteral("Табылды"),
                                          contentOf(Json::array({paragraph(QStringLiteral("Бар."))})))));
  reader.reload();
  // Checked with no wait in between: reload() itself switches to loading and clears the old error,
  // before any answer can arrive.
  EXPECT_TRUE(reader.isLoading());
  EXPECT_FALSE(reader.loadError());
  ASSERT_TRUE(waitUntil([&] { return !reader.isLoading(); }));
  EXPECT_FALSE(reader.loadError());
  EXPECT_EQ(reader.article()->title, QStringLiteral("Табылды"));
  settle();
}

// Separates what the reader sees from what is stored. The shown article gets a paragraph made from
// the summary, or a fixed message without one, while the cached record must stay without a body.
TEST_F(ArticleReaderTest, AnEmptyBodyReadsAsItsSummaryWhileTheCacheKeepsTheRecordAsReceived) {
  struct Case {
    const char* name;
    QString id;
    std::optional<QString> summary;
    QString paragraph;
  };
  const Case cases[] = {
      {"with a summary", QStringLiteral("e1"), QStringLiteral("Қысқаша мазмұны"), QStringLiteral("Қысқаша мазмұны")},
      {"without one", QStringLiteral("e2"), std::nullopt,
       QStringLiteral("Мақала мазмұны уақытша жүктелмеді. Кейін қайта ашып көріңіз.")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Json record = articleJson(c.id, QStringLiteral("Бос мақала"));
    // The key is present with an empty string, so this is a body that was received empty, not one
    // left out of the answer.
    record["contentJson"] = "";
    // The category is there to show that filling in the paragraph leaves the rest of the record
    // alone.
    record["categories"] = Json::array({Json{{"id", 7}, {"name", "Әңгіме"}, {"slug", "story"}}});
    if (c.summary) record["summary"] = toStd(*c.summary);
    fake.route("GET", kList + u'/' + c.id, FakeAnswer::json(record));
    ArticleReaderScreenState& reader = open(std::nullopt, c.id);
    ASSERT_FALSE(reader.loadError());
    EXPECT_EQ(texts(reader.segments()), QStringList{c.paragraph});
    EXPECT_FALSE(reader.segmentsError());
    // The family survives the fallback.
    EXPECT_EQ(reader.article()->articleFamily(), QStringLiteral("story"));
    EXPECT_EQ(reader.article()->categories.size(), 1);
    // Pending work has to finish before the cache is read, or the check could look at it before
    // the state has written.
    settle();
    // A separate service reads the cached record, so the check does not go through the article the
    // state holds, which has the fallback in it.
    ArticleService articles;
    const std::optional<ArticleModel> cached = runTask(articles.loadCachedArticle(c.id));
    ASSERT_TRUE(cached);
    EXPECT_FALSE(cached->hasContent()) << "the placeholder was stored as the article's body";
    articles.dispose();
    state.reset();
  }
}

// Three kinds of damage with three outcomes. Text that does not parse is shown as one paragraph, a
// valid but empty list opens with a segments error, and valid JSON whose segment type is a number
// fails the whole load.
TEST_F(ArticleReaderTest, BrokenContentOpensAsOneParagraphOrAsNothingToRead) {
  struct Case {
    const char* name;
    QString content;
    // -1 marks the case in which the article does not open at all, so there are no segments to
    // count.
    int segments;
    bool segmentsError;
  };
  const Case cases[] = {
      {"text that is not JSON", QStringLiteral("{\"segments\": [ broken"), 1, false},
      {"an empty segment list", QStringLiteral("{\"segments\": []}"), 0, true},
      {"a segment of the wrong kind", QStringLiteral("{\"segments\": [{\"type\": 5}]}"), -1, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Json record = articleJson("a1", QStringLiteral("Бұзылған"), c.content);
    record["summary"] = "Түйін";
    ArticleReaderScreenState& reader = open(articleOf(record));
    if (c.segments < 0) {
      EXPECT_EQ(reader.loadError(), std::optional<QString>(QStringLiteral("Мақаланы жүктеу кезінде қате пайда болды")));
    } else {
      EXPECT_FALSE(reader.loadError());
      EXPECT_EQ(reader.segments().size(), c.segments);
      EXPECT_EQ(reader.segmentsError(),
                c.segmentsError ? std::optional<QString>(QStringLiteral("Мақала мазмұны бос")) : std::nullopt);
    }
    // With nothing to read, the summary takes over twice: the page is told to show it, and the
    // emergency text is built from it.
    if (c.segments == 0) {
      EXPECT_TRUE(ArticleReaderScreenState::shouldShowArticleSummary(*reader.article(), reader.shownSegments()));
      EXPECT_EQ(ArticleReaderScreenState::buildEmergencyReadableText(*reader.article(), reader.segments()),
                QStringLiteral("Түйін"));
    }
    settle();
    state.reset();
  }
}

// Compares two re-fetches under a scrolled reader: a changed body is held back so the text does
// not move under the reader, and a changed title is applied.
TEST_F(ArticleReaderTest, NewContentWaitsWhileTheReaderIsScrolledButANewTitleDoesNot) {
  const QString before = contentOf(Json::array({paragraph(QStringLiteral("Бұрынғы."))}));
  const QString after = contentOf(Json::array({paragraph(QStringLiteral("Кейінгі."))}));
  // The gate keeps the answer back until the scroll offset is set. Without it the new body could
  // land while the reader is still at the top.
  auto gate = std::make_shared<FakeGate>();
  FakeAnswer answer = FakeAnswer::json(articleJson("a1", QStringLiteral("Атау"), after));
  answer.stall = gate;
  fake.route("GET", kDetail, answer);
  ArticleReaderScreenState& reader = open(articleOf(articleJson("a1", QStringLiteral("Атау"), before)));
  reader.setScrollOffset(30);
  ASSERT_TRUE(waitUntil([&] { return gate->arrivals() == 1; }));
  gate->release();
  // Waiting for the work to end makes the next check a real one: the answer has been handled and
  // the old text is still there.
  settle();
  EXPECT_EQ(texts(reader.segments()), QStringList{QStringLiteral("Бұрынғы.")});

  // A title alone is applied at any offset.
  fake.route("GET", kDetail, FakeAnswer::json(articleJson("a1", QStringLiteral("Жаңа атау"), before)));
  state = std::make_unique<ArticleReaderScreenState>(articleOf(articleJson("a1", QStringLiteral("Атау"), before)),
                                                     std::nullopt);
  // The offset is ten times the one that held the body back, and the title must still go through.
  state->setScrollOffset(300);
  ASSERT_TRUE(waitUntil([&] { return state->article() && state->article()->title == QStringLiteral("Жаңа атау"); }));
  settle();
}

// Checks the walk over the leading segments. An image is stepped over and kept, a paragraph that
// repeats the title or the summary is dropped, and the first paragraph matching neither ends the
// walk, so a later copy of the title stays.
TEST_F(ArticleReaderTest, TheIntroThatRepeatsTheTitleOrTheSummaryIsDropped) {
  Json article = articleJson("a1", QStringLiteral("Алтын кітап"));
  article["summary"] = "Дала кітабының қысқаша тарихы.";
  const ArticleModel record = articleOf(article);
  const Json image{{"type", "image"}, {"index", 0}, {"url", "https://x.test/a.png"}};
  struct Case {
    const char* name;
    Json segments;
    QStringList kept;
  };
  const Case cases[] = {
      {"title then summary, after a heading image",
       Json::array({image, paragraph(QStringLiteral("АЛТЫН  кітап!"), 1),
                    paragraph(QStringLiteral("Дала кітабының қысқаша тарихы"), 2),
                    paragraph(QStringLiteral("Негізгі мәтін."), 3)}),
       {QString(), QStringLiteral("Негізгі мәтін.")}},
      {"a first paragraph matching neither stops the walk",
       Json::array({paragraph(QStringLiteral("Басқа сөз.")), paragraph(QStringLiteral("Алтын кітап"), 1)}),
       {QStringLiteral("Басқа сөз."), QStringLiteral("Алтын кітап")}},
      {"a longer title line is no duplicate (11/18 below 0.82)",
       Json::array({paragraph(QStringLiteral("Алтын кітап туралы")), paragraph(QStringLiteral("Мәтін."), 1)}),
       {QStringLiteral("Алтын кітап туралы"), QStringLiteral("Мәтін.")}},
      {"the summary alone", Json::array({paragraph(QStringLiteral("Дала кітабының қысқаша тарихы."))}), {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const QList<Segment> segments = EditableSegmentsDocument::fromContentJson(contentOf(c.segments)).segments();
    EXPECT_EQ(texts(ArticleReaderScreenState::dropLeadingDuplicateIntroSegments(record, segments)), c.kept);
  }
  // The page falls back to the base list when the display list is empty.
  const QString only = contentOf(Json::array({paragraph(QStringLiteral("Дала кітабының қысқаша тарихы."))}));
  // The body is the summary and nothing else, so dropping the duplicate leaves no segment to
  // display. The shown list then goes back to the undropped one, and the summary is not offered
  // again beside it.
  article["contentJson"] = toStd(only);
  ArticleReaderScreenState& reader = open(articleOf(article));
  settle();
  EXPECT_TRUE(reader.displaySegments().isEmpty());
  EXPECT_EQ(texts(reader.shownSegments()), QStringList{QStringLiteral("Дала кітабының қысқаша тарихы.")});
  EXPECT_FALSE(ArticleReaderScreenState::shouldShowArticleSummary(*reader.article(), reader.shownSegments()));
}

// Case, repeated spaces and punctuation do not count in the comparison. A text with nothing left
// after that, such as "" or "!!!", is never a duplicate, even of itself. In the fourth row, with
// the hyphen read as a space, the lengths are 28 and 35, and 28/35 = 0.80 stays under 0.82.
TEST_F(ArticleReaderTest, LikelyDuplicates) {
  const struct {
    const char* a;
    const char* b;
    bool same;
  } rows[] = {
      {"Алтын кітап", "Алтын кітап туралы", false},
      {"Алтын   КІТАП!!", "алтын кітап", true},
      {"Абайдың «Қара сөздері»", "абайдың қара сөздері", true},
      {"Қазақтың ұлттық ою-өрнектері", "Қазақтың ұлттық ою өрнектері туралы", false},
      {"Киіз үйдің сыры мен құрылысы", "Киіз үйдің сыры мен құрылысы.", true},
      {"", "бос", false},
      {"!!!", "!!!", false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.a);
    EXPECT_EQ(ArticleReaderScreenState::isLikelyDuplicateNarrative(QString::fromUtf8(row.a), QString::fromUtf8(row.b)),
              row.same);
  }
}

}  // namespace
}  // namespace maralen::testing
