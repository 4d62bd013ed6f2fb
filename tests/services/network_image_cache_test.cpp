/*
 * Checks how pictures are downloaded from a fake service, judged, stored in a folder on disk and
 * served from there later. Each cache test sets up an answer or a damaged state, runs a load to
 * its end, and then compares three things: the picture or error returned, the number of requests
 * the service saw, and the files left in the folder. The request count is what tells a disk hit
 * from a download, since both give the same picture. The application folders are a member of the
 * fixture, so they have to exist before a path is worked out or a load begins.
 */
#include "services/network_image_cache.h"

#include "client_chain_fixture.h"
#include "image_cache_manager_test_access.h"
#include "platform/app_paths.h"
#include "services/image_cache_manager.h"
#include "support/temp_app_folders.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QRegularExpression>

namespace maralen {
namespace testing {
namespace {

// Returns the encoded bytes rather than the image, so a test can both serve them and compare the
// stored file with them byte for byte.
QByteArray pngOf(int width, int height, QRgb colour = qRgb(200, 30, 40)) {
  QImage image(width, height, QImage::Format_RGB32);
  image.fill(colour);
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "PNG");
  return bytes;
}

// One bit a pixel: large pictures cost little to make.
QByteArray largeMonoPngOf(int width, int height) {
  // At 8000 by 4001 a row takes 1,000 bytes, so the whole image needs about 4 MB, where 32 bits a
  // pixel would need about 128 MB.
  QImage image(width, height, QImage::Format_Mono);
  image.fill(0);
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "PNG");
  return bytes;
}

FakeAnswer picture(const QByteArray& bytes) {
  return FakeAnswer::text(bytes, QStringLiteral("image/png"));
}

class NetworkImageCacheTest : public ClientChainTest {
 protected:
  QString cacheFolder() const { return QDir(AppPaths::applicationSupport()).filePath(QStringLiteral("image_cache")); }
  QString storedPathOf(const QUrl& url) const {
    return QDir(cacheFolder()).filePath(NetworkImageCache::fileNameFor(url));
  }
  // Hidden files are listed too, so a leftover temporary file with a leading dot would also be
  // seen. Folders are not listed.
  QStringList cacheFiles() const { return QDir(cacheFolder()).entryList(QDir::Files | QDir::Hidden); }
  int requestsFor(const QString& path) const { return int(doorsOf(path).size()); }
  // A file that cannot be opened reads as empty, so a comparison with real picture bytes fails
  // instead of the test stopping here.
  static QByteArray readAll(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
  }

  TempAppFolders folders;
};

TEST_F(NetworkImageCacheTest, ADownloadedPictureIsStoredAndServedFromItsFileAfterwards) {
  const QByteArray png = pngOf(40, 30);
  fake.route("GET", "/uploads/covers/a.png", picture(png));
  const QUrl url = primaryUrl("/uploads/covers/a.png");

  const QImage first = runTask(NetworkImageCache::load(url));
  EXPECT_EQ(first.size(), QSize(40, 30));
  EXPECT_EQ(first.pixel(3, 3), qRgb(200, 30, 40));
  EXPECT_EQ(requestsFor("/uploads/covers/a.png"), 1);
  EXPECT_EQ(fake.requests().front().header(u"Accept"), std::optional<QString>("image/*"));
  // The file holds the bytes as they were sent, not a picture encoded anew.
  EXPECT_EQ(readAll(storedPathOf(url)), png);
  EXPECT_EQ(cacheFiles(), QStringList({NetworkImageCache::fileNameFor(url)})) << "no temporary file is left";
  EXPECT_EQ(runTask(NetworkImageCache::cachedFilePath(url)), storedPathOf(url));

  // The service is gone: the stored file answers.
  fake.route("GET", "/uploads/covers/a.png", FakeAnswer::text("gone", QStringLiteral("text/plain"), 404));
  const QImage again = runTask(NetworkImageCache::load(url));
  EXPECT_EQ(again, first);
  EXPECT_EQ(requestsFor("/uploads/covers/a.png"), 1);
}

TEST_F(NetworkImageCacheTest, NamesComeFromTheAddressAloneAndAreSafe) {
  // The first two addresses differ only in their query and the first and last only in their host,
  // and each must still get a name of its own.
  const QStringList addresses = {"https://a.example/x.png", "https://a.example/x.png?size=2",
                                 "https://a.example/../../etc/passwd", "https://b.example/x.png"};
  QStringList names;
  for (const QString& address : addresses) {
    const QString name = NetworkImageCache::fileNameFor(QUrl(address));
    // A name is 64 lower-case hex digits and a fixed ending. The slashes and dots of the third
    // address therefore cannot lead out of the cache folder.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^[0-9a-f]{64}\\.img$")).match(name).hasMatch())
        << name.toStdString();
    EXPECT_FALSE(names.contains(name));
    names << name;
  }
  // A fragment is not part of the name: with "#top" added, the address maps to the same file as
  // without it.
  EXPECT_EQ(NetworkImageCache::fileNameFor(QUrl("https://a.example/x.png#top")), names.first());
}

TEST_F(NetworkImageCacheTest, LoadsOfOneAddressAtOnceShareOneDownload) {
  auto gate = std::make_shared<FakeGate>();
  fake.route("GET", "/uploads/b.png", picture(pngOf(8, 8)).withStall(gate));
  const QUrl url = primaryUrl("/uploads/b.png");
  // Both loads are started before either is run to its end, and the gate holds the answer back, so
  // the second load surely overlaps the first.
  QCoro::Task<QImage> one = NetworkImageCache::load(url);
  QCoro::Task<QImage> two = NetworkImageCache::load(url);
  ASSERT_TRUE(waitUntil([&] { return gate->arrivals() == 1; }, "the held download"));
  gate->release();
  EXPECT_EQ(runTask(one).size(), QSize(8, 8));
  EXPECT_EQ(runTask(two).size(), QSize(8, 8));
  EXPECT_EQ(requestsFor("/uploads/b.png"), 1);

  // Once done, a later load starts afresh (from the stored file).
  EXPECT_EQ(runTask(NetworkImageCache::load(url)).size(), QSize(8, 8));
  EXPECT_EQ(requestsFor("/uploads/b.png"), 1);
}

TEST_F(NetworkImageCacheTest, RefusedAnswersLeaveNothingBehind) {
  const qint64 cap = NetworkImageCache::limits().maxBytes;
  QList<QByteArray> overCap;
  // Chunks of 1 MiB are added while the bytes so far are at most the cap, so the total always ends
  // above it. With a cap of 3 MiB, for example, sent takes 0, 1, 2 and 3 MiB, which makes four
  // chunks.
  for (qint64 sent = 0; sent <= cap; sent += 1 << 20) overCap << QByteArray(1 << 20, 'x');
  struct Case {
    const char* what;
    FakeAnswer answer;
    // FormatError is expected where bytes arrived but are no acceptable picture, ImageLoadError
    // where the status or the size of the answer already rules it out.
    bool formatError;  // else ImageLoadError
  };
  // The two cap cases differ in what is known beforehand: one body has a declared length, the
  // other comes in chunks and can only be counted while it is read. The last two separate the
  // picture limits: 8193 by 1 is too wide with hardly any pixels, while 8000 by 4001 is narrower
  // but holds 32,008,000 pixels.
  const Case cases[] = {
      {"a 404", FakeAnswer::text("missing", QStringLiteral("text/plain"), 404), false},
      {"a 500", FakeAnswer::text("down", QStringLiteral("text/plain"), 500), false},
      {"no picture", picture("<html>not a picture</html>"), true},
      {"an empty body", picture(QByteArray()), true},
      {"a cut picture", picture(pngOf(50, 50).left(60)), true},
      {"a declared length over the cap", picture(QByteArray(cap + 1, 'x')), false},
      {"chunks over the cap", FakeAnswer::chunked(overCap, QStringLiteral("image/png")), false},
      {"a picture wider than allowed", picture(largeMonoPngOf(8193, 1)), true},
      {"a picture with too many pixels", picture(largeMonoPngOf(8000, 4001)), true},
  };
  int index = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case has its own path and so its own file name, which keeps one case from being
    // answered by another's state.
    const QString path = QStringLiteral("/uploads/refused-%1.png").arg(index++);
    fake.route("GET", path, c.answer);
    const QUrl url = primaryUrl(path);
    if (c.formatError)
      EXPECT_THROW(runTask(NetworkImageCache::load(url)), FormatError);
    else
      EXPECT_THROW(runTask(NetworkImageCache::load(url)), ImageLoadError);
    EXPECT_FALSE(QFileInfo::exists(storedPathOf(url)));
  }
  // The check in the loop looks only at the final name; this one also finds partial files under
  // other names.
  EXPECT_TRUE(cacheFiles().isEmpty()) << cacheFiles().join(u' ').toStdString();

  // The refused cases above made requests, so the record is emptied for the count below to cover
  // only the addresses that follow.
  fake.clearRequests();
  // Two schemes other than HTTP, an address with no scheme and one with no host. All are refused
  // before a request goes out, as the count of zero shows.
  for (const char* address : {"ftp://localhost/a.png", "file:///etc/passwd", "assets/a.png", "https:///a.png"}) {
    SCOPED_TRACE(address);
    EXPECT_THROW(runTask(NetworkImageCache::load(QUrl(QString::fromLatin1(address)))), ImageLoadError);
  }
  EXPECT_EQ(fake.requestCount(), 0);
}

TEST_F(NetworkImageCacheTest, AStoredFileThatNoLongerDecodesIsFetchedAgain) {
  const QByteArray png = pngOf(12, 9);
  fake.route("GET", "/uploads/c.png", picture(png));
  const QUrl url = primaryUrl("/uploads/c.png");
  // Opening a file for writing does not create its folder, so the cache folder has to be set up
  // before the damaged file can be put there.
  runTask(ImageCacheManager::initialize());
  QFile damaged(storedPathOf(url));
  ASSERT_TRUE(damaged.open(QIODevice::WriteOnly));
  // Half of a PNG still starts with the right signature, so the damage only shows when the picture
  // is decoded.
  damaged.write(png.left(png.size() / 2));
  damaged.close();

  EXPECT_EQ(runTask(NetworkImageCache::load(url)).size(), QSize(12, 9));
  EXPECT_EQ(requestsFor("/uploads/c.png"), 1);
  // The full download has replaced the damaged file, so the next load can use the disk again.
  EXPECT_EQ(readAll(storedPathOf(url)), png);
}

TEST_F(NetworkImageCacheTest, APictureStillShowsWhenItCannotBeStored) {
  fake.route("GET", "/uploads/d.png", picture(pngOf(5, 5)));
  const QUrl url = primaryUrl("/uploads/d.png");
  // A folder stands where the file would go.
  ASSERT_TRUE(QDir().mkpath(storedPathOf(url)));
  EXPECT_EQ(runTask(NetworkImageCache::load(url)).size(), QSize(5, 5));
  // The failed store must not clear away what stands at its path.
  EXPECT_TRUE(QFileInfo(storedPathOf(url)).isDir());
}

TEST_F(NetworkImageCacheTest, WithoutASupportFolderPicturesLoadButAreNotKept) {
  // An empty optional stands for a platform that names no support folder, so the cache has nowhere
  // to write.
  ImageCacheManagerTestAccess::setSupportPathSource([] { return std::optional<QString>(); });
  fake.route("GET", "/uploads/e.png", picture(pngOf(6, 6)));
  const QUrl url = primaryUrl("/uploads/e.png");
  EXPECT_EQ(runTask(NetworkImageCache::load(url)).size(), QSize(6, 6));
  EXPECT_EQ(runTask(NetworkImageCache::load(url)).size(), QSize(6, 6));
  // With nothing kept, the second load has to download again, unlike the stored case, where the
  // count stays at one.
  EXPECT_EQ(requestsFor("/uploads/e.png"), 2);
  EXPECT_EQ(runTask(NetworkImageCache::cachedFilePath(url)), QString());
  EXPECT_FALSE(QFileInfo::exists(cacheFolder()));
}

}  // namespace
}  // namespace testing
}  // namespace maralen
