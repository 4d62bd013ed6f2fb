// The banner picture cache against the fake service and a temporary support
// folder: file names, what is stored and what is refused, stored files
// judged before a download, one download per address at a time, the pause
// after each banner and the overall deadline.
#include "services/banner_image_cache_service.h"

#include "book_files_fixture.h"
#include "services/picture_file_download.h"

#include <QCryptographicHash>

namespace maralen::testing {
namespace {

// Only the leading signature makes these bytes a picture to the cache; the filler could not be
// decoded. The PNG is 48 bytes long and the JPEG 43, so both are longer than the 20-byte file that
// a later test has refused as too short.
const QByteArray kPng = QByteArray("\x89PNG\r\n\x1A\n", 8) + QByteArray(40, 'p');
const QByteArray kJpeg = QByteArray("\xFF\xD8\xFF", 3) + QByteArray(40, 'j');
constexpr qsizetype kBound = picture_files::kMaxPictureBytes;
const QByteArray kPage = "<!DOCTYPE html><html><body>Sign in</body></html>";

// The cache is a single instance that outlives each test, so every test uses addresses of its own
// and cannot meet a download or file of another.
class BannerImageCacheTest : public BookFilesTest {
 protected:
  static BannerImageCacheService& cache() { return BannerImageCacheService::instance(); }
  BannerItem bannerFor(const QString& path, BannerImageType type = BannerImageType::Network) {
    BannerItem banner;
    // Only a path whose first character is a slash gets the server's base here. One with a leading
    // space goes in as it is, which leaves the trimming and resolving to the service.
    banner.imageData = path.startsWith(u'/') ? primaryBase() + path : path;
    banner.imageType = type;
    return banner;
  }
  QString fileOf(const QString& source) const {
    // Works out the name apart from the service: the SHA-1 of the full address in UTF-8, as hex.
    // If the service changed its rule, pictures already on disk would no longer be found.
    const QString key =
        QString::fromLatin1(QCryptographicHash::hash(source.toUtf8(), QCryptographicHash::Sha1).toHex());
    return QDir(support()).filePath(QStringLiteral("banner_images/") + key + QStringLiteral(".img"));
  }
  QString folder() const { return QDir(support()).filePath(QStringLiteral("banner_images")); }
};

TEST_F(BannerImageCacheTest, APictureIsStoredUnderTheSha1OfItsAddressOnce) {
  const QString source = primaryBase() + "/uploads/banners/b1.png";
  fake.route("GET", "/uploads/banners/b1.png", FakeAnswer::text(kPng, "image/png"));
  // A token is stored so that the missing Authorization header below means it was held back, not
  // that there was none to send.
  runTask(tokens->writeToken(QStringLiteral("tok-1")));

  EXPECT_TRUE(runTask(cache().cacheBannerImage(bannerFor("/uploads/banners/b1.png"))));
  EXPECT_EQ(readBytes(fileOf(source)), kPng);
  // Forty hex digits of the SHA-1 and the four characters of ".img".
  EXPECT_EQ(QFileInfo(fileOf(source)).fileName().size(), 40 + 4);
  // The lookup trims the address before hashing it, so padding leads to the same file, and a blank
  // address gives no path.
  EXPECT_EQ(runTask(cache().localBannerPathBySource("  " + source + " ")), std::optional<QString>(fileOf(source)));
  EXPECT_EQ(runTask(cache().localBannerPathBySource("   ")), std::nullopt);
  // No extra header goes with a banner picture, the token neither.
  const QList<FakeRequest> sent = requestsFor("/uploads/banners/b1.png");
  ASSERT_EQ(sent.size(), 1);
  EXPECT_EQ(sent[0].header(u"Authorization"), std::nullopt);

  // A sound file is kept.
  EXPECT_FALSE(runTask(cache().cacheBannerImage(bannerFor("/uploads/banners/b1.png"))));
  EXPECT_EQ(requestsFor("/uploads/banners/b1.png").size(), 1);
  EXPECT_EQ(filesIn(folder()), QStringList({QFileInfo(fileOf(source)).fileName()}));

  // Only network banners with an http(s) address are ever fetched.
  for (const BannerItem& banner : {bannerFor("assets/offline/images/banners/b.png", BannerImageType::Asset),
                                   bannerFor("/uploads/banners/b1.png", BannerImageType::Asset),
                                   bannerFor("/uploads/banners/b1.png", BannerImageType::Memory),
                                   bannerFor("data:image/png;base64,iVBO"), bannerFor("blob:https://x/1"),
                                   bannerFor("ftp://cdn.example.invalid/b.png"), bannerFor("  "), bannerFor("null")}) {
    SCOPED_TRACE(banner.imageData.toStdString());
    // The asset and memory banners with a full http address are refused for their type alone. The
    // network ones are refused for their address: another scheme, blanks, or the literal text
    // "null".
    EXPECT_EQ(BannerImageCacheService::resolveNetworkSource(banner), std::nullopt);
    EXPECT_FALSE(runTask(cache().cacheBannerImage(banner)));
  }
  EXPECT_EQ(fake.requestCount(), 1);
}

TEST_F(BannerImageCacheTest, StoredFilesAreJudgedBeforeADownload) {
  // Stored files are judged more mildly than downloads. Unknown bytes are kept if there are enough
  // of them and they are not HTML, while the next test refuses unknown bytes that arrive from the
  // server. Too short a file or a page, whatever the case of its doctype, is fetched anew.
  const struct {
    const char* what;
    QByteArray stored;
    bool fetched;
  } cases[] = {
      {"a 20-byte file", QByteArray(20, 'x'), true},
      {"an HTML page", "<!doctype HTML><html><head></head><body>oops</body></html>", true},
      {"unknown bytes that are not HTML", QByteArray(40, 'z'), false},
      {"a picture", kJpeg, false},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const QString path = QStringLiteral("/uploads/banners/s%1.png").arg(++n);
    // Every case has a working route, so a needless download would succeed and show up in both the
    // request count and the changed bytes.
    fake.route("GET", path, FakeAnswer::text(kPng, "image/png"));
    writeBytes(fileOf(primaryBase() + path), c.stored);
    EXPECT_EQ(runTask(cache().cacheBannerImage(bannerFor(path))), c.fetched);
    EXPECT_EQ(requestsFor(path).size(), c.fetched ? 1 : 0);
    EXPECT_EQ(readBytes(fileOf(primaryBase() + path)), c.fetched ? kPng : c.stored);
  }
}

TEST_F(BannerImageCacheTest, OnlyPicturesAreStoredAndNoPartOfAFileIsLeft) {
  // The bytes decide, not the declared type: a PNG sent as text/html is stored and a page sent as
  // image/png is not. The status counts as well, since a sound PNG with a 404 is refused. Both
  // oversized answers begin with a valid PNG and exceed the bound by 48 bytes, so size is the only
  // ground for refusing them.
  const struct {
    const char* what;
    FakeAnswer answer;
    bool stored;
  } cases[] = {
      {"a PNG typed as one", FakeAnswer::text(kPng, "image/png"), true},
      {"a PNG typed as a page", FakeAnswer::text(kPng, "text/html"), true},
      {"a JPEG as an octet stream", FakeAnswer::text(kJpeg, "application/octet-stream"), true},
      {"unknown bytes as an octet stream", FakeAnswer::text(QByteArray(64, 'x'), "application/octet-stream"), false},
      {"an HTML page", FakeAnswer::text(kPage, "text/html"), false},
      {"an HTML page typed as a picture", FakeAnswer::text(kPage, "image/png"), false},
      {"an empty body", FakeAnswer::text("", "image/png"), false},
      {"not found", FakeAnswer::text(kPng, "image/png", 404), false},
      {"over the size bound as it arrives", FakeAnswer::chunked({kPng, QByteArray(kBound, 'p')}, "image/png"), false},
      {"over the size bound by its length", FakeAnswer::text(kPng + QByteArray(kBound, 'p'), "image/png"), false},
  };
  int n = 0;
  QStringList expected;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const QString path = QStringLiteral("/uploads/banners/p%1").arg(++n);
    fake.route("GET", path, c.answer);
    EXPECT_EQ(runTask(cache().cacheBannerImage(bannerFor(path))), c.stored);
    EXPECT_EQ(QFileInfo::exists(fileOf(primaryBase() + path)), c.stored);
    if (c.stored) expected << QFileInfo(fileOf(primaryBase() + path)).fileName();
  }
  // Names made from hashes do not follow the order of the cases, so the expected list is sorted
  // before it is compared with the folder's.
  expected.sort();
  // No temporary companion is left behind by a refusal.
  EXPECT_EQ(filesIn(folder()), expected);
}

TEST_F(BannerImageCacheTest, ABulkRunFetchesEachAddressOnceWithAPauseAfterEveryBanner) {
  fake.route("GET", "/uploads/banners/one.png", FakeAnswer::text(kPng, "image/png"));
  fake.route("GET", "/uploads/banners/two.png", FakeAnswer::text(kJpeg, "image/jpeg"));
  // An empty list or a limit of 0 ends at once with nothing stored, and without a pause to wait
  // for.
  EXPECT_EQ(runTask(cache().cacheMissingBannerImages({}, 3)), 0);
  EXPECT_EQ(runTask(cache().cacheMissingBannerImages({bannerFor("/uploads/banners/one.png")}, 0)), 0);

  // Three banners of one address and an asset banner: one attempt.
  const QList<BannerItem> shared = {bannerFor("/uploads/banners/one.png"),
                                    bannerFor("assets/b.png", BannerImageType::Asset),
                                    bannerFor(" /uploads/banners/one.png"), bannerFor("/uploads/banners/one.png")};
  auto first = cache().cacheMissingBannerImages(shared, 3);
  // The pause must be pending before the clock moves. Advancing earlier would pass the time by,
  // and a timer set afterwards would still have its whole length to run.
  ASSERT_TRUE(waitUntil([&] { return clock->nextDueInMs() == BannerImageCacheService::kPauseMs; }, "the pause"));
  EXPECT_FALSE(first.isReady());
  clock->advance(BannerImageCacheService::kPauseMs);
  EXPECT_EQ(runTask(first), 1);
  EXPECT_EQ(requestsFor("/uploads/banners/one.png").size(), 1);

  // The limit counts distinct addresses; the second waits for the first's
  // pause, and the last banner is followed by a pause too.
  const QList<BannerItem> two = {bannerFor("/uploads/banners/one.png"), bannerFor("/uploads/banners/two.png"),
                                 bannerFor("/uploads/banners/three.png")};
  // The first address is already on disk but still uses up one of the two places and has its
  // pause. The result is therefore 1, for the second address only, and the third is never asked
  // for.
  auto second = cache().cacheMissingBannerImages(two, 2);
  ASSERT_TRUE(waitUntil([&] { return clock->nextDueInMs() == BannerImageCacheService::kPauseMs; }, "the first pause"));
  // Gives a request sent too early the time to reach the fake before the count is taken.
  letEventsRun(50);
  EXPECT_EQ(requestsFor("/uploads/banners/two.png").size(), 0);
  clock->advance(BannerImageCacheService::kPauseMs);
  // The pause is written out as 60 ms here, so a change to kPauseMs has to be made in this
  // condition too.
  ASSERT_TRUE(
      waitUntil([&] { return requestsFor("/uploads/banners/two.png").size() == 1 && clock->nextDueInMs() == 60; },
                "the second pause"));
  EXPECT_FALSE(second.isReady());
  clock->advance(BannerImageCacheService::kPauseMs);
  EXPECT_EQ(runTask(second), 1);
  EXPECT_EQ(requestsFor("/uploads/banners/three.png").size(), 0);
  EXPECT_EQ(requestsFor("/uploads/banners/one.png").size(), 1);
}

TEST_F(BannerImageCacheTest, AStalledAnswerEndsAtTheDeadlineAndOneAddressDownloadsOnceAtATime) {
  // The gate holds the answer back after the request has arrived, which keeps the download open
  // for as long as the test needs.
  auto gate = std::make_shared<FakeGate>();
  fake.route("GET", "/uploads/banners/slow.png", FakeAnswer::text(kPng, "image/png").withStall(gate));
  auto first = cache().cacheBannerImage(bannerFor("/uploads/banners/slow.png"));
  ASSERT_TRUE(waitUntil([&] { return gate->arrivals() == 1; }, "the stalled request"));
  // A second call for the same address while the first runs gives way.
  EXPECT_FALSE(runTask(cache().cacheBannerImage(bannerFor("/uploads/banners/slow.png"))));
  EXPECT_EQ(gate->arrivals(), 1);

  // One millisecond short of the limit the download is still open; the next one ends it, so the
  // deadline is met exactly.
  clock->advance(BannerImageCacheService::kDownloadTimeoutMs - 1);
  letEventsRun(50);
  EXPECT_FALSE(first.isReady());
  clock->advance(1);
  EXPECT_FALSE(runTask(first));
  EXPECT_EQ(cache().lastFailure(), "Banner image download timeout");
  EXPECT_TRUE(filesIn(folder()).isEmpty());
  // Lets the held answer go before the route is replaced. It comes after the folder check, which
  // thus sees the state left by the timeout itself.
  gate->release();

  // Once it ended the address may be fetched again.
  fake.route("GET", "/uploads/banners/slow.png", FakeAnswer::text(kPng, "image/png"));
  // The timeout must also have removed the address from those being downloaded, or this call would
  // give way like the second one above. A success clears the last failure to an empty text.
  EXPECT_TRUE(runTask(cache().cacheBannerImage(bannerFor("/uploads/banners/slow.png"))));
  EXPECT_EQ(cache().lastFailure(), "");
}

}  // namespace
}  // namespace maralen::testing
