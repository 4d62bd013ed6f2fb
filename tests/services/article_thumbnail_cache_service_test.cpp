// The article thumbnail cache against the fake service and a temporary
// support folder: file names from ids (hashed when they could leave the
// folder), what is stored and refused, damaged and stale files fetched
// again, the token only for the service's HTTPS servers and never through a
// redirect elsewhere, the bulk order with its pauses, deletion and the
// overall deadline.
#include "services/article_thumbnail_cache_service.h"

#include "book_files_fixture.h"
#include "services/picture_file_download.h"

#include <QCryptographicHash>

namespace maralen::testing {
namespace {

// The eight signature bytes of a PNG and 40 bytes of filler. It is not a picture that could be
// decoded; the cache accepts it by how it begins.
const QByteArray kPng = QByteArray("\x89PNG\r\n\x1A\n", 8) + QByteArray(40, 'p');
// Three opening bytes of a JPEG and the same amount of filler.
const QByteArray kJpeg = QByteArray("\xFF\xD8\xFF", 3) + QByteArray(40, 'j');
const QByteArray kPage = "<!DOCTYPE html><html><body>Sign in</body></html>";

// Works out the expected name separately from the service: SHA-1 over the UTF-8 bytes, as 40
// lowercase hex digits.
QString sha1(const QString& text) {
  return QString::fromLatin1(QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Sha1).toHex());
}

class ArticleThumbnailCacheTest : public BookFilesTest {
 protected:
  // One instance serves the whole process, so the tests share it, and what they store is told
  // apart by the support folder.
  static ArticleThumbnailCacheService& cache() { return ArticleThumbnailCacheService::instance(); }
  ArticleModel articleOf(const QString& id, const QString& path = QString()) {
    ArticleModel article;
    article.id = id;
    article.title = QStringLiteral("Мақала ") + id;
    // A path that starts with a slash is placed on the primary server. Other sources, such as
    // data: or assets/, go in unchanged, and an empty path leaves the article without a thumbnail.
    if (!path.isEmpty()) article.thumbnailUrl = path.startsWith(u'/') ? primaryBase() + path : path;
    return article;
  }
  QString folder() const { return QDir(support()).filePath(QStringLiteral("article_thumbnails")); }
  // Takes the finished name, not the id: for an id that gets hashed the caller passes its sha1().
  QString fileOf(const QString& name) const { return QDir(folder()).filePath(name + QStringLiteral(".img")); }
  void serve(const QString& path, const FakeAnswer& answer) { fake.route("GET", path, answer); }
};

// Outer blanks are trimmed before the check. A leading dot is enough for a hash, although dots
// further on are allowed, and the length limit lies between 160 characters, kept, and 161, hashed.
// A blank id has no name.
TEST_F(ArticleThumbnailCacheTest, FileNamesKeepPlainIdsAndHashTheRest) {
  const struct {
    QString id;
    QString name;
  } cases[] = {
      {"a1", "a1.img"},
      {"  A.b_c-9 ", "A.b_c-9.img"},
      {"..", sha1("..") + ".img"},
      {".hidden", sha1(".hidden") + ".img"},
      {"../up", sha1("../up") + ".img"},
      {"a/b", sha1("a/b") + ".img"},
      {"a\\b", sha1("a\\b") + ".img"},
      {"мақала", sha1("мақала") + ".img"},
      {"a b", sha1("a b") + ".img"},
      {QString(161, u'x'), sha1(QString(161, u'x')) + ".img"},
      {QString(160, u'x'), QString(160, u'x') + ".img"},
      {"   ", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(ArticleThumbnailCacheService::fileNameFor(c.id), c.name) << c.id.toStdString();

  // The path is given although nothing has been stored under it yet; it says where the file
  // belongs, not that it exists.
  EXPECT_EQ(runTask(cache().localThumbnailPath(" a1 ")), std::optional<QString>(fileOf("a1")));
  EXPECT_EQ(runTask(cache().localThumbnailPath("  ")), std::nullopt);

  // An id that would climb out lands inside the folder under its hash, and
  // is deleted there.
  serve("/uploads/t/up.png", FakeAnswer::text(kPng, "image/png"));
  // This is where "../up" plus ".img" would lead from the thumbnail folder. The file there must
  // survive both storing and deleting under that id.
  const QString outside = QDir(support()).filePath(QStringLiteral("up.img"));
  writeBytes(outside, "keep me, I am not a thumbnail");
  EXPECT_TRUE(runTask(cache().cacheThumbnailForArticle(articleOf("../up", "/uploads/t/up.png"))));
  EXPECT_EQ(filesIn(folder()), QStringList({sha1("../up") + ".img"}));
  EXPECT_EQ(readBytes(fileOf(sha1("../up"))), kPng);
  EXPECT_TRUE(runTask(cache().deleteThumbnailForArticle("../up")));
  // The return value says whether a file was removed, so the second call for the same id gives
  // false.
  EXPECT_FALSE(runTask(cache().deleteThumbnailForArticle("../up")));
  EXPECT_FALSE(runTask(cache().deleteThumbnailForArticle(" ")));
  EXPECT_EQ(readBytes(outside), QByteArray("keep me, I am not a thumbnail"));
}

TEST_F(ArticleThumbnailCacheTest, AThumbnailIsFetchedOnceWithTheTokenAndOnlyNetworkSourcesAreFetched) {
  runTask(tokens->writeToken(QStringLiteral("tok-1")));
  serve("/uploads/t/a1.png", FakeAnswer::text(kPng, "image/png"));
  const ArticleModel article = articleOf("a1", "/uploads/t/a1.png");
  EXPECT_EQ(ArticleThumbnailCacheService::pickNetworkSource(article),
            std::optional<QString>(primaryBase() + "/uploads/t/a1.png"));
  EXPECT_TRUE(runTask(cache().cacheThumbnailForArticle(article)));
  EXPECT_EQ(readBytes(fileOf("a1")), kPng);
  const QList<FakeRequest> sent = requestsFor("/uploads/t/a1.png");
  ASSERT_EQ(sent.size(), 1);
  EXPECT_EQ(sent[0].header(u"Accept"), std::optional<QString>("image/*,*/*;q=0.8"));
  EXPECT_EQ(sent[0].header(u"Authorization"), std::optional<QString>("Bearer tok-1"));

  // A sound file of an article without dates is kept.
  EXPECT_FALSE(runTask(cache().cacheThumbnailForArticle(article)));
  EXPECT_EQ(requestsFor("/uploads/t/a1.png").size(), 1);

  // Built-in, local and inline pictures are never downloaded; neither is
  // anything for a blank id.
  for (const QString& source :
       {QStringLiteral("assets/offline/images/articles/a2.png"), QStringLiteral("data:image/png;base64,iVBORw0KGgo="),
        QStringLiteral("blob:https://x/1"), QStringLiteral("file:///tmp/a.png"),
        QStringLiteral("ftp://cdn.example.invalid/a.png")}) {
    SCOPED_TRACE(source.toStdString());
    const ArticleModel article = articleOf("a2", source);
    EXPECT_EQ(ArticleThumbnailCacheService::pickNetworkSource(article), std::nullopt)
        << article.getThumbnailUrlCandidates().join(", ").toStdString();
    EXPECT_FALSE(runTask(cache().cacheThumbnailForArticle(article)));
  }
  EXPECT_FALSE(runTask(cache().cacheThumbnailForArticle(articleOf("  ", "/uploads/t/a1.png"))));
  // Still the one request from the beginning, which covers the five sources and the blank id
  // together.
  EXPECT_EQ(fake.requestCount(), 1);
  EXPECT_EQ(filesIn(folder()), QStringList({"a1.img"}));

  // The token goes only to HTTPS addresses of the service's own servers.
  const struct {
    QUrl url;
    bool token;
  } headers[] = {
      {primaryUrl("/uploads/x.png"), true},
      {fake.url("/uploads/x.png", FakeListener::MirrorHttps), true},
      {fake.url("/uploads/x.png", FakeListener::MirrorHttp), false},
      {QUrl("https://cdn.example.invalid/x.png"), false},
  };
  for (const auto& c : headers) {
    const HttpHeaders sentHeaders = runTask(picture_files::imageHeaders(c.url));
    EXPECT_EQ(sentHeaders.contains(u"Authorization"), c.token) << c.url.toString().toStdString();
    EXPECT_EQ(sentHeaders.value(u"Accept"), "image/*,*/*;q=0.8");
  }
}

TEST_F(ArticleThumbnailCacheTest, ARequestWithTheTokenIsNotRedirectedToAnotherOrigin) {
  runTask(tokens->writeToken(QStringLiteral("tok-1")));
  serve("/uploads/t/moved.png",
        FakeAnswer::redirect(fake.url("/uploads/t/elsewhere.png", FakeListener::MirrorHttps).toString()));
  // The redirect target holds a good PNG, so the thumbnail can only be missing because the
  // redirect was not followed. The mirror's HTTPS address may receive the token when asked
  // directly, but it is another origin.
  fake.route(FakeListener::MirrorHttps, "GET", "/uploads/t/elsewhere.png", FakeAnswer::text(kPng, "image/png"));
  EXPECT_FALSE(runTask(cache().cacheThumbnailForArticle(articleOf("r1", "/uploads/t/moved.png"))));
  EXPECT_TRUE(fake.requests(FakeListener::MirrorHttps).isEmpty());
  // The redirect itself is taken as the final answer and reported by its status.
  EXPECT_EQ(cache().lastFailure(), "HTTP 302");
  EXPECT_FALSE(QFileInfo::exists(fileOf("r1")));
}

TEST_F(ArticleThumbnailCacheTest, DamagedAndStaleFilesAreFetchedAgainAndRefusedAnswersWriteNothing) {
  // Stored files.
  serve("/uploads/t/d1.png", FakeAnswer::text(kPng, "image/png"));
  // Twenty bytes count as damaged, so the file is fetched again although the article carries no
  // dates.
  writeBytes(fileOf("d1"), QByteArray(20, 'x'));
  EXPECT_TRUE(runTask(cache().cacheThumbnailForArticle(articleOf("d1", "/uploads/t/d1.png"))));
  EXPECT_EQ(readBytes(fileOf("d1")), kPng);

  serve("/uploads/t/d2.png", FakeAnswer::text(kPage, "text/html"));
  // A web page stored as a picture is damaged too. The new answer is also a page and is refused,
  // and the old file is gone afterwards rather than kept as a fallback.
  writeBytes(fileOf("d2"), "<!DOCTYPE HTML><html><head></head><body>old page</body></html>");
  EXPECT_FALSE(runTask(cache().cacheThumbnailForArticle(articleOf("d2", "/uploads/t/d2.png"))));
  EXPECT_EQ(requestsFor("/uploads/t/d2.png").size(), 1);
  EXPECT_FALSE(QFileInfo::exists(fileOf("d2")));

  serve("/uploads/t/d3.png", FakeAnswer::text(kPng, "image/png"));
  // Forty unknown bytes are kept without a request. A stored file is judged more mildly than an
  // answer, where unknown bytes are refused further down.
  writeBytes(fileOf("d3"), QByteArray(40, 'z'));
  EXPECT_FALSE(runTask(cache().cacheThumbnailForArticle(articleOf("d3", "/uploads/t/d3.png"))));
  EXPECT_EQ(requestsFor("/uploads/t/d3.png").size(), 0);
  EXPECT_EQ(readBytes(fileOf("d3")), QByteArray(40, 'z'));

  // Staleness by the first date that reads.
  const QDateTime written = QFileInfo(fileOf("d1")).lastModified().toUTC();
  // The change date is tried first, and the publication date stands in when it cannot be read:
  // "soon" gives way to a publication two minutes after the file, so the file is stale. Without a
  // readable date the stored file is kept.
  const struct {
    const char* what;
    std::optional<QString> updatedAt;
    std::optional<QString> publishedAt;
    bool fetched;
  } dates[] = {
      {"changed after the file", written.addSecs(60).toString(Qt::ISODate), std::nullopt, true},
      {"changed before it", written.addSecs(-3600).toString(Qt::ISODate), std::nullopt, false},
      {"an unreadable change, a later publication", QString("soon"), written.addSecs(120).toString(Qt::ISODate), true},
      {"no readable date", QString(" "), QString("yesterday"), false},
  };
  for (const auto& c : dates) {
    SCOPED_TRACE(c.what);
    ArticleModel article = articleOf("d1", "/uploads/t/d1.png");
    article.updatedAt = c.updatedAt;
    article.publishedAt = c.publishedAt;
    const qsizetype before = requestsFor("/uploads/t/d1.png").size();
    EXPECT_EQ(runTask(cache().cacheThumbnailForArticle(article)), c.fetched);
    // Checks the request count beside the return value, so a download that happened but was
    // reported as false would also be noticed.
    EXPECT_EQ(requestsFor("/uploads/t/d1.png").size(), before + (c.fetched ? 1 : 0));
  }

  // Answers.
  const struct {
    const char* what;
    FakeAnswer answer;
    bool stored;
  } answers[] = {
      {"a PNG as an octet stream", FakeAnswer::text(kPng, "application/octet-stream"), true},
      {"a JPEG as a page", FakeAnswer::text(kJpeg, "text/html"), true},
      {"unknown bytes as an octet stream", FakeAnswer::text(QByteArray(64, 'x'), "application/octet-stream"), false},
      {"an HTML page", FakeAnswer::text(kPage, "text/html"), false},
      {"an empty body", FakeAnswer::text("", "image/png"), false},
      {"a server error", FakeAnswer::text(kPng, "image/png", 500), false},
      {"over the bound as it arrives",
       FakeAnswer::chunked({kPng, QByteArray(picture_files::kMaxPictureBytes, 'p')}, "image/png"), false},
  };
  int n = 0;
  for (const auto& c : answers) {
    SCOPED_TRACE(c.what);
    const QString id = QStringLiteral("p%1").arg(++n);
    serve("/uploads/t/" + id, c.answer);
    EXPECT_EQ(runTask(cache().cacheThumbnailForArticle(articleOf(id, "/uploads/t/" + id))), c.stored);
    EXPECT_EQ(QFileInfo::exists(fileOf(id)), c.stored);
  }
  // Checks the whole folder, so a leftover from a refused or broken-off download would show under
  // whatever name it had.
  EXPECT_EQ(filesIn(folder()), QStringList({"d1.img", "d3.img", "p1.img", "p2.img"}));
}

TEST_F(ArticleThumbnailCacheTest, ABulkRunTakesTheLaterCopyOfAnIdInItsPlaceUpToTheLimitWithPauses) {
  for (const char* name : {"a-old", "a-new", "b", "c", "d"})
    serve(QStringLiteral("/uploads/t/%1.png").arg(name), FakeAnswer::text(kPng, "image/png"));
  // An empty list and a limit of 0 both end with 0 at once, without anything to wait for.
  EXPECT_EQ(runTask(cache().cacheMissingThumbnails({}, 3)), 0);
  EXPECT_EQ(runTask(cache().cacheMissingThumbnails({articleOf("a", "/uploads/t/a-old.png")}, 0)), 0);

  // Ids are trimmed before they are compared, so "a " is the same article as "a": its later
  // address replaces the earlier one but keeps the first place. The blank id is dropped. That
  // leaves a, b, c, d, and the limit of 3 cuts off d.
  const QList<ArticleModel> articles = {articleOf("a", "/uploads/t/a-old.png"), articleOf(" ", "/uploads/t/b.png"),
                                        articleOf("b", "/uploads/t/b.png"),     articleOf("a ", "/uploads/t/a-new.png"),
                                        articleOf("c", "/uploads/t/c.png"),     articleOf("d", "/uploads/t/d.png")};
  auto bulk = cache().cacheMissingThumbnails(articles, 3);
  QStringList order;
  for (int i = 0; i < 3; ++i) {
    ASSERT_TRUE(waitUntil([&] { return fake.requestCount() == i + 1; }, "the next download"));
    // The next timer due in exactly kPauseMs shows that the download is over and the pause has
    // begun. Advancing the clock earlier would not move the pause along.
    ASSERT_TRUE(waitUntil([&] { return clock->nextDueInMs() == ArticleThumbnailCacheService::kPauseMs; }, "a pause"));
    letEventsRun(30);
    EXPECT_EQ(fake.requestCount(), i + 1);
    // Holds in the last round too: there is a pause after the third download as well, and the bulk
    // run ends only when that has passed.
    EXPECT_FALSE(bulk.isReady());
    order << fake.requests().last().path;
    clock->advance(ArticleThumbnailCacheService::kPauseMs);
  }
  EXPECT_EQ(runTask(bulk), 3);
  EXPECT_EQ(order, QStringList({"/uploads/t/a-new.png", "/uploads/t/b.png", "/uploads/t/c.png"}));
  EXPECT_EQ(filesIn(folder()), QStringList({"a.img", "b.img", "c.img"}));
}

TEST_F(ArticleThumbnailCacheTest, AStalledAnswerEndsAtTheDeadlineWithoutAFile) {
  auto gate = std::make_shared<FakeGate>();
  // The stall comes after the first chunk, so ten bytes including the whole signature have arrived
  // when the answer stops.
  serve("/uploads/t/slow.png", FakeAnswer::chunked({kPng.left(10), kPng.mid(10)}, "image/png").withStall(gate, 1));
  auto caching = cache().cacheThumbnailForArticle(articleOf("s1", "/uploads/t/slow.png"));
  ASSERT_TRUE(waitUntil([&] { return gate->arrivals() == 1; }, "the stalled answer"));
  // The deadline covers the whole download, so the bytes already received do not extend it: it
  // holds one millisecond before the limit and ends exactly at it.
  clock->advance(ArticleThumbnailCacheService::kDownloadTimeoutMs - 1);
  letEventsRun(50);
  EXPECT_FALSE(caching.isReady());
  clock->advance(1);
  EXPECT_FALSE(runTask(caching));
  EXPECT_EQ(cache().lastFailure(), "Article thumbnail download timeout");
  // The ten bytes that arrived must not remain as a file, partial or temporary.
  EXPECT_TRUE(filesIn(folder()).isEmpty());
  // Lets the held answer finish, so that nothing is left waiting at the gate in the fake when the
  // fixture is torn down.
  gate->release();
}

}  // namespace
}  // namespace maralen::testing
