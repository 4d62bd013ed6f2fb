/*
 * Runs ImageDownloader against a fake server that records its requests, with retry pauses and
 * timeouts on a virtual clock. An address is completed for the book and turned into a list of
 * servers to try; the body goes into a ".temp" file next to its final name and takes that name
 * once it has passed the checks. Tests set an answer with fake.route() before starting a task,
 * then hold it with a gate or move the clock, and finally compare the files on disk and the number
 * of requests. The other tests cover local file names, the check of stored files and probing with
 * HEAD.
 */
#include "services/image_downloader.h"

#include "book_files_fixture.h"
#include "security/book_document_security_exception.h"
#include "utils/safe_file_name.h"

#include <QBuffer>
#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QRegularExpression>

#include <atomic>

namespace maralen::testing {
namespace {

using Door = FakeListener;

// What "cover.jpg" becomes for book b1. Routes are set by path without a host, so one route
// answers whichever server is asked.
const QString kCover = QStringLiteral("/uploads/b1/images/cover.jpg");

// Gives a complete picture that Qt has encoded, unlike jpegOf(), which has no more than a
// signature and filler.
QByteArray encoded(const char* format, int width = 24, int height = 16) {
  QImage image(width, height, QImage::Format_RGB32);
  image.fill(qRgb(20, 120, 200));
  QByteArray bytes;
  // The buffer writes into `bytes` through a pointer, so the array must outlive it.
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, format);
  return bytes;
}

// A JPEG signature padded to `size` bytes.
QByteArray jpegOf(qsizetype size) {
  // The signature counts towards the size: jpegOf(100) is these 4 bytes and 96 of filler. Such a
  // file cannot be decoded, so a test that accepts it shows that the picture check does not
  // decode.
  QByteArray bytes("\xFF\xD8\xFF\xE0", 4);
  bytes += patternOf(size - bytes.size());
  return bytes;
}

// The content type is set apart from the bytes, so a test can make the two disagree.
FakeAnswer picture(const QByteArray& bytes, const QString& type = QStringLiteral("image/jpeg")) {
  return FakeAnswer::text(bytes, type);
}

class ImageDownloaderTest : public BookFilesTest {
 protected:
  QString imagesOf(const QString& id) const { return bookDir(id) + QStringLiteral("/images"); }
  ImageDownloader downloader{QStringLiteral("b1"), bookDir("b1")};
};

TEST_F(ImageDownloaderTest, AddressesAreCompletedForTheBookAndTriedAtEachServer) {
  const struct {
    const char* address;
    const char* normalized;
  } cases[] = {
      {"cover.jpg", "/uploads/b1/images/cover.jpg"},
      {"images/x.png", "/uploads/b1/images/x.png"},
      {"/images/x.png", "/uploads/b1/images/x.png"},
      {"/uploads/other/y.jpg", "/uploads/other/y.jpg"},
      {"uploads/other/y.jpg", "/uploads/other/y.jpg"},
      {"https://cdn.example.test/p/q.png", "https://cdn.example.test/p/q.png"},
  };
  // A bare name lands in the book's images folder, and a path starting with "images" is put under
  // the book. A path starting with "uploads" gains no more than a leading slash, even when it
  // names another book, and a full URL stays as it is.
  for (const auto& c : cases)
    EXPECT_EQ(ImageDownloader::normalizeImageSource(QStringLiteral("b1"), c.address), QString(c.normalized))
        << c.address;

  const QString path = QStringLiteral("/uploads/b1/images/cover.jpg");
  // The order matters, since a download goes through the candidates from first to last. A full URL
  // has itself as its one candidate.
  EXPECT_EQ(ImageDownloader::buildImageUrlCandidates(QStringLiteral("b1"), QStringLiteral("cover.jpg")),
            QStringList({primaryBase() + path, mirrorHttpsBase() + path, mirrorHttpBase() + path}));
  EXPECT_EQ(
      ImageDownloader::buildImageUrlCandidates(QStringLiteral("b1"), QStringLiteral("https://cdn.example.test/q.png")),
      QStringList({"https://cdn.example.test/q.png"}));
  // The selected read server moves to the front of the list.
  ApiConfig::selectReadBaseUrl(mirrorHttpsBase());
  EXPECT_EQ(ImageDownloader::buildImageUrlCandidates(QStringLiteral("b1"), QStringLiteral("cover.jpg")).first(),
            mirrorHttpsBase() + path);

  // A relative path cannot be completed with an id that breaks the rule.
  EXPECT_THROW(ImageDownloader::normalizeImageSource(QStringLiteral("../b1"), QStringLiteral("cover.jpg")),
               BookDocumentSecurityException);
  // An address that starts at /uploads does not need the book's id, so a bad id does no harm to
  // it.
  EXPECT_EQ(ImageDownloader::normalizeImageSource(QStringLiteral("../b1"), QStringLiteral("/uploads/b1/c.png")),
            QStringLiteral("/uploads/b1/c.png"));
}

TEST_F(ImageDownloaderTest, PictureFilesKeepSafeNamesAndNeverLeaveTheirFolder) {
  const QString hashed = QStringLiteral("[0-9a-f]{40}");
  const struct {
    const char* address;
    QString name;  // a pattern
  } cases[] = {
      {"https://cdn.example.test/p/q.png", "q\\.png"},
      {"cover.jpg", "cover\\.jpg"},
      {"/uploads/b1/images/a b (1).jpeg", "a b \\(1\\)\\.jpeg"},
      {"/uploads/b1/images/pic.webp?v=3&w=100", "pic\\.webp"},
      {"pic.png#part-2", "pic\\.png"},
      {"images\\sub\\c.jpg", "c\\.jpg"},
      {"https://cdn.example.test/p/..", hashed},
      {"https://cdn.example.test/p/", hashed},
      {"", hashed},
      {"/uploads/..%2F..%2Fx.png", hashed + "\\.png"},
      {"/uploads/b1/images/x.png.temp", hashed},
      {"/uploads/b1/images/CON.png", hashed + "\\.png"},
      {"/uploads/b1/images/q?x=/../../y.GIF", "y\\.GIF"},
  };
  // The name is what follows the last slash, and the query is cut off after that. So
  // "pic.webp?v=3&w=100" gives "pic.webp", but "q?x=/../../y.GIF" gives "y.GIF", because the last
  // slash lies inside the query.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.address);
    const QString name = ImageDownloader::localImageName(QString::fromUtf8(c.address));
    // The pattern is anchored so that the whole name has to match; a match somewhere inside it
    // would let extra characters through.
    EXPECT_TRUE(QRegularExpression(QRegularExpression::anchoredPattern(c.name)).match(name).hasMatch())
        << name.toStdString();
    EXPECT_TRUE(isSafeFileNameComponent(name)) << name.toStdString();
    const QString path = downloader.getLocalImagePath(QString::fromUtf8(c.address));
    // Compares the folder of the finished path, which shows that the name adds no step up or down.
    EXPECT_EQ(QFileInfo(path).absolutePath(), imagesOf("b1"));
    EXPECT_EQ(QFileInfo(path).fileName(), name);
  }
  // Different addresses that would need a made-up name get different ones.
  EXPECT_NE(ImageDownloader::localImageName(QStringLiteral("https://a.test/p/")),
            ImageDownloader::localImageName(QStringLiteral("https://b.test/p/")));
}

TEST_F(ImageDownloaderTest, APictureArrivesInItsTempFileWithThePictureHeaders) {
  const QByteArray jpeg = jpegOf(4'000);
  auto gate = std::make_shared<FakeGate>();
  // The gate holds the answer before its second chunk, so 150 bytes arrive and the other 3,850
  // wait for release().
  fake.route("GET", kCover,
             FakeAnswer::chunked({jpeg.left(150), jpeg.mid(150)}, QStringLiteral("image/jpeg")).withStall(gate, 1));
  const QString local = downloader.getLocalImagePath(QStringLiteral("cover.jpg"));
  auto task = downloader.downloadImage(QStringLiteral("cover.jpg"));
  ASSERT_TRUE(waitUntil([&] { return QFileInfo(local + ".temp").size() == 150; }, "the first chunk in the temp file"));
  // A reader must not find half a picture under the final name.
  EXPECT_FALSE(QFileInfo::exists(local));
  gate->release();
  EXPECT_EQ(runTask(task), local);
  EXPECT_EQ(readBytes(local), jpeg);
  // The temporary file is gone as well, since it would be listed here.
  EXPECT_EQ(filesIn(imagesOf("b1")), QStringList({"cover.jpg"}));
  ASSERT_EQ(fake.requestCount(), 1);
  const FakeRequest request = fake.requests().front();
  EXPECT_EQ(request.header(u"User-Agent"), std::optional<QString>("Maralen Reader App"));
  EXPECT_EQ(request.header(u"Accept"), std::optional<QString>("image/*"));
  EXPECT_EQ(request.header(u"Cache-Control"), std::optional<QString>("no-cache"));
  // Picture requests carry no credentials.
  EXPECT_FALSE(request.header(u"Authorization").has_value());

  // Stored and usable: nothing is fetched again.
  EXPECT_TRUE(runTask(downloader.isImageDownloaded(QStringLiteral("cover.jpg"))));
  // Answered from disk, as the request count below stays at 1.
  EXPECT_EQ(runTask(downloader.downloadImage(QStringLiteral("cover.jpg"))), local);
  EXPECT_EQ(fake.requestCount(), 1);
}

// Two kinds of refusal. A body that is too short, a wrong content type or an HTTP error is tried
// again, 3 attempts × 3 servers = 9 requests. A body of sufficient size and with an image type
// whose bytes are not an accepted picture ends the download after one request. GIF is among these,
// even when the server labels it correctly.
TEST_F(ImageDownloaderTest, RefusedAnswersLeaveNoFileBehind) {
  const QByteArray gif = QByteArray("GIF89a") + patternOf(200);
  const struct {
    const char* what;
    FakeAnswer answer;
    QString error;
    int requests;  // three attempts at each of the three servers, or one
  } cases[] = {
      {"99 bytes", picture(jpegOf(99)), QStringLiteral("Downloaded file too small: 99 bytes"), 9},
      {"a web page", picture(jpegOf(500), QStringLiteral("text/html")),
       QStringLiteral("Response is not an image type: text/html"), 9},
      {"missing", FakeAnswer::json(Json::object(), 404), QStringLiteral("HTTP 404: Not Found"), 9},
      {"a GIF", picture(gif, QStringLiteral("image/gif")), QStringLiteral("Downloaded file is invalid or corrupted"),
       1},
      {"text called a picture", picture(patternOf(5'000), QStringLiteral("image/png")),
       QStringLiteral("Downloaded file is invalid or corrupted"), 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The count below must hold this case's requests alone.
    fake.clearRequests();
    fake.route("GET", kCover, c.answer);
    auto task = downloader.downloadImage(QStringLiteral("cover.jpg"));
    try {
      // The pauses between attempts run on the virtual clock, so a plain wait would not get the
      // task to its end.
      finishThroughPauses(task);
      ADD_FAILURE() << "no failure";
    } catch (const AppError& error) {
      EXPECT_EQ(error.message(), c.error);
    }
    EXPECT_EQ(fake.requestCount(), c.requests);
    // Covers the temporary file too, not just the final one.
    EXPECT_TRUE(filesIn(imagesOf("b1")).isEmpty()) << filesIn(imagesOf("b1")).join(',').toStdString();
  }

  // A JPEG of exactly 100 bytes is a picture.
  fake.route("GET", kCover, picture(jpegOf(100)));
  // The lower limit is inclusive: 99 bytes were refused above.
  auto accepted = downloader.downloadImage(QStringLiteral("cover.jpg"));
  EXPECT_EQ(finishThroughPauses(accepted), downloader.getLocalImagePath(QStringLiteral("cover.jpg")));
}

TEST_F(ImageDownloaderTest, ThreeFailedAttemptsWaitOneThenTwoSecondsBeforeTheNextServer) {
  // The first server's three attempts fail; the second server's first one
  // answers. (Without a selected read server the chain sends every address
  // of the service to the primary server, so they are told apart by turn.)
  auto asked = std::make_shared<std::atomic<int>>(0);
  const QByteArray png = encoded("PNG");
  // The counter sits behind a shared pointer so that copies of this handler count together. It
  // reads 0, 1 and 2 for the three failures, and the fourth request gets the picture.
  fake.route("GET", kCover, [asked, png](const FakeRequest&) {
    if ((*asked)++ < 3) return FakeAnswer::json(Json::object(), 500);
    return picture(png, QStringLiteral("image/png"));
  });
  auto task = downloader.downloadImage(QStringLiteral("cover.jpg"));
  ASSERT_TRUE(fake.waitForRequests(1));
  for (const qint64 pause : {1'000, 2'000}) {
    SCOPED_TRACE(pause);
    const int before = fake.requestCount();
    // The clock may move only once the pause has been set. Advancing earlier would start the pause
    // from a later time, and the request expected below would not come.
    ASSERT_TRUE(waitUntil([&] { return clock->nextDueInMs() == pause; }, "the pause"));
    // Stops 1 ms short, at 999 and then 1,999, to show that the retry does not come early. The
    // last millisecond then sets it off.
    clock->advance(pause - 1);
    letEventsRun(30);
    EXPECT_EQ(fake.requestCount(), before);
    clock->advance(1);
    ASSERT_TRUE(fake.waitForRequests(before + 1));
  }
  // No pause before the next server.
  EXPECT_EQ(runTask(task), downloader.getLocalImagePath(QStringLiteral("cover.jpg")));
  // Three failures at the first server and one success at the second.
  EXPECT_EQ(fake.requestCount(), 4);
  const QList<FakeRequest> requests = fake.requests();
  EXPECT_EQ(requests.at(3).header(u"User-Agent"), std::optional<QString>("Maralen Reader App"));
}

TEST_F(ImageDownloaderTest, ABodyThatStopsForTwentySecondsFailsItsAttempt) {
  const QByteArray png = encoded("PNG", 40, 40);
  auto gate = std::make_shared<FakeGate>();
  auto asked = std::make_shared<std::atomic<int>>(0);
  // The first request gets 50 bytes and then silence; later ones get the whole picture at once.
  fake.route("GET", kCover, [gate, asked, png](const FakeRequest&) {
    if ((*asked)++ > 0) return picture(png, QStringLiteral("image/png"));
    return FakeAnswer::chunked({png.left(50), png.mid(50)}, QStringLiteral("image/png")).withStall(gate, 1);
  });
  auto task = downloader.downloadImage(QStringLiteral("cover.jpg"));
  ASSERT_TRUE(waitUntil([&] { return gate->arrivals() == 1; }, "the body held"));
  // The twenty seconds run from the first part's arrival: on a loaded
  // machine it can come well after the server has sent it.
  const QString part = downloader.getLocalImagePath(QStringLiteral("cover.jpg")) + QStringLiteral(".temp");
  ASSERT_TRUE(waitUntil([&] { return QFileInfo(part).size() == 50; }, "the first part written"));
  // Lets the downloader go on to wait for the next part before the clock moves.
  letEventsRun(50);
  // One millisecond below the limit the task is still waiting and no second request has gone out.
  clock->advance(19'999);
  letEventsRun(50);
  EXPECT_FALSE(task.isReady());
  EXPECT_EQ(fake.requestCount(), 1);
  clock->advance(1);
  // The timeout counts as a failed attempt, so a retry pause comes before the second request and
  // has to be passed on the virtual clock.
  EXPECT_EQ(finishThroughPauses(task), downloader.getLocalImagePath(QStringLiteral("cover.jpg")));
  EXPECT_EQ(fake.requestCount(), 2);
  // The 50 bytes of the failed attempt must not remain at the front of the file.
  EXPECT_EQ(readBytes(downloader.getLocalImagePath(QStringLiteral("cover.jpg"))), png);
  // Lets the answer that is still held come to its end.
  gate->release();
}

// The three calls come from two downloader objects and spell the address in two ways. Sharing a
// running download therefore cannot depend on the object or on the address as written.
TEST_F(ImageDownloaderTest, DownloadsOfOnePictureAtOnceMakeOneRequestAcrossDownloaders) {
  auto gate = std::make_shared<FakeGate>();
  // Keeps the first download running while the others join it. Had it finished, they would be
  // served from disk and prove nothing about sharing.
  fake.route("GET", kCover, picture(encoded("PNG"), QStringLiteral("image/png")).withStall(gate));
  ImageDownloader other(QStringLiteral("b1"), bookDir("b1"));
  auto first = downloader.downloadImage(QStringLiteral("cover.jpg"));
  auto second = downloader.downloadImage(QStringLiteral("cover.jpg"));
  auto third = other.downloadImage(QStringLiteral("/uploads/b1/images/cover.jpg"));
  ASSERT_TRUE(waitUntil([&] { return gate->arrivals() == 1; }, "the request held"));
  // Gives a wrongly sent second request time to show up in the count.
  letEventsRun(50);
  gate->release();
  const QString local = downloader.getLocalImagePath(QStringLiteral("cover.jpg"));
  EXPECT_EQ(runTask(first), local);
  EXPECT_EQ(runTask(second), local);
  EXPECT_EQ(runTask(third), local);
  EXPECT_EQ(fake.requestCount(), 1);
}

TEST_F(ImageDownloaderTest, StoredFilesThatAreNoPicturesAreDeleted) {
  const struct {
    const char* what;
    QByteArray bytes;
    bool usable;
  } cases[] = {
      {"5,000 bytes of text", patternOf(5'000), false},
      {"a 50-byte JPEG", jpegOf(50), false},
      {"a PNG", encoded("PNG"), true},
      {"a 100-byte JPEG", jpegOf(100), true},
      {"a WEBP", QByteArray("RIFF\x10\0\0\0WEBPVP8 ", 16) + patternOf(200), true},
      {"RIFF without WEBP", QByteArray("RIFF\x10\0\0\0WAVEfmt ", 16) + patternOf(200), false},
  };
  const QString local = downloader.getLocalImagePath(QStringLiteral("cover.jpg"));
  // The RIFF samples are built with an explicit length of 16 because their zero bytes would
  // otherwise end the string early. RIFF alone is not enough: bytes 8 to 11 must read WEBP.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    writeBytes(local, c.bytes);
    // Asking has a side effect: a stored file that is no usable picture is deleted, so that the
    // next download fetches it afresh.
    EXPECT_EQ(runTask(downloader.isImageDownloaded(QStringLiteral("cover.jpg"))), c.usable);
    EXPECT_EQ(QFileInfo::exists(local), c.usable);
    // The same verdict without a file. The first 12 bytes and the total size are enough, as the
    // WEBP mark ends at byte 11.
    EXPECT_EQ(ImageDownloader::isUsablePicture(c.bytes.left(12), c.bytes.size()), c.usable);
  }
  // A folder in the file's place is not a picture, and is left alone.
  QFile::remove(local);
  QDir().mkpath(local);
  EXPECT_FALSE(runTask(downloader.isImageDownloaded(QStringLiteral("cover.jpg"))));
  EXPECT_TRUE(QFileInfo(local).isDir());
  EXPECT_FALSE(runTask(downloader.isImageDownloaded(QStringLiteral("missing.jpg"))));
}

TEST_F(ImageDownloaderTest, ProbingAsksEachServerWithHeadUntilOneAnswers) {
  const QByteArray png = encoded("PNG");
  auto asked = std::make_shared<std::atomic<int>>(0);
  // The first server asked reports the picture missing and the next one has it.
  fake.route("HEAD", kCover, [asked, png](const FakeRequest&) {
    if ((*asked)++ == 0) return FakeAnswer::json(Json::object(), 404);
    return picture(png, QStringLiteral("image/png"));
  });
  const ImageUrlTest found = runTask(downloader.testImageUrl(QStringLiteral("cover.jpg")));
  EXPECT_TRUE(found.success);
  // The result describes the server that answered; nothing of the earlier 404 is left in it.
  EXPECT_EQ(found.statusCode, std::optional<int>(200));
  EXPECT_EQ(found.contentType, std::optional<QString>("image/png"));
  EXPECT_TRUE(found.contentLength.has_value());
  EXPECT_FALSE(found.error.has_value());
  ASSERT_EQ(fake.requestCount(), 2);
  for (const FakeRequest& r : fake.requests()) {
    EXPECT_EQ(r.method, QStringLiteral("HEAD"));
    EXPECT_EQ(r.header(u"User-Agent"), std::optional<QString>("Maralen Reader App"));
    EXPECT_EQ(r.header(u"Accept"), std::optional<QString>("image/*"));
  }

  fake.clearRequests();
  // No route is set for this name, so the fake server answers 404 at each address.
  const ImageUrlTest missing = runTask(downloader.testImageUrl(QStringLiteral("missing.png")));
  EXPECT_FALSE(missing.success);
  EXPECT_EQ(missing.statusCode, std::optional<int>(404));
  EXPECT_EQ(missing.error, std::optional<QString>("HTTP 404"));
  // Probing asks each of the three servers once, without the repeated attempts a download makes.
  EXPECT_EQ(fake.requestCount(), 3);
}

}  // namespace
}  // namespace maralen::testing
