// The offline media cache in the test's application folders: copies named
// by the SHA-256 of their key under "media_cache/", written whole or not at
// all, downloads streamed from the fake service and refused when they are a
// web page or shorter than they said, and a copy the real player cannot
// open deleted.
#include "services/offline_media_cache.h"

#include "client_chain_fixture.h"
#include "platform/app_paths.h"
#include "platform/media_player.h"
#include "platform/mpv_library.h"
#include "platform/qt_http_client.h"
#include "support/fake_media.h"
#include "support/test_media.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace maralen::testing {
namespace {

QByteArray readFile(const QString& path) {
  // A missing file reads as empty, so a comparison with the expected bytes fails rather than the
  // read itself.
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Says every answer is longer than it is, as a server that stops early.
class OverstatingClient final : public HttpClient {
 public:
  explicit OverstatingClient(std::shared_ptr<HttpClient> inner) : inner_(std::move(inner)) {}
  QCoro::Task<StreamedResponse> send(HttpRequest request) override {
    // The body passes through untouched and only the stated length grows by 100, so 5,000 real
    // bytes are announced as 5,100.
    StreamedResponse response = co_await inner_->send(std::move(request));
    response.setContentLength(response.contentLength() + 100);
    co_return response;
  }
  void close() override { inner_->close(); }

 private:
  std::shared_ptr<HttpClient> inner_;
};

class OfflineMediaCacheTest : public ClientChainTest {
 protected:
  QStringList filesInFolder() const {
    // Hidden files are included so that unfinished downloads with dotted names would be counted as
    // well.
    return QDir(OfflineMediaCache::folder()).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot);
  }
  OfflineMediaCache cache;
};

TEST_F(OfflineMediaCacheTest, CopiesAreNamedByTheDigestOfTheirKey) {
  EXPECT_EQ(QDir(OfflineMediaCache::folder()).dirName(), QStringLiteral("media_cache"));
  EXPECT_EQ(QFileInfo(OfflineMediaCache::folder()).absolutePath(), QDir(AppPaths::applicationSupport()).absolutePath());
  // Besides two ordinary keys there is one that climbs out of a folder and one with slashes, a
  // backslash and Cyrillic letters. None of them could serve as a plain file name, but their
  // digests can.
  const QString keys[] = {QStringLiteral("audio_watch_42"), QStringLiteral("lesson_audio_c1_l2"),
                          QStringLiteral("../../etc/passwd"), QStringLiteral("кілт/бар\\және")};
  int n = 0;
  for (const QString& key : keys) {
    SCOPED_TRACE(key.toStdString());
    // Every key gets different bytes, so two keys that landed on one file would show when it is
    // read back.
    const QByteArray bytes = QByteArray("ID3 media bytes ") + QByteArray::number(++n);
    EXPECT_FALSE(runTask(cache.hasMedia(key)));
    EXPECT_EQ(runTask(cache.localMediaFile(key)), std::nullopt);
    runTask(cache.saveMedia(key, bytes));
    EXPECT_TRUE(runTask(cache.hasMedia(key)));
    const std::optional<QString> path = runTask(cache.localMediaFile(key));
    ASSERT_TRUE(path);
    // The digest is worked out here independently, from the UTF-8 form of the key. Changing the
    // encoding or the hash in the cache would orphan the copies already on disk.
    const QString digest =
        QString::fromLatin1(QCryptographicHash::hash(key.toUtf8(), QCryptographicHash::Sha256).toHex());
    EXPECT_EQ(*path, QDir(OfflineMediaCache::folder()).filePath(digest));
    EXPECT_EQ(readFile(*path), bytes);
  }
  // As many files as keys: no two keys share a file and no temporary file is left.
  EXPECT_EQ(filesInFolder().size(), int(std::size(keys)));
  runTask(cache.removeMedia(keys[0]));
  EXPECT_FALSE(runTask(cache.hasMedia(keys[0])));
}

TEST_F(OfflineMediaCacheTest, BadInputIsRefusedAndNothingIsWritten) {
  // The first web page begins with a line break and a blank and writes its doctype in capitals, so
  // a check of the very first bytes alone would miss it. The blank key shows that a key of mere
  // spaces counts as empty.
  const struct {
    const char* name;
    QString key;
    QByteArray bytes;
  } cases[] = {
      {"an empty key", QString(), "bytes"},
      {"a blank key", QStringLiteral("   "), "bytes"},
      {"no bytes", QStringLiteral("audio_watch_1"), QByteArray()},
      {"a web page", QStringLiteral("audio_watch_1"), "\n <!DOCTYPE html><html><body>Sign in</body></html>"},
      {"a bare html page", QStringLiteral("audio_watch_1"), "<html><head></head></html>"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_THROW(runTask(cache.saveMedia(c.key, c.bytes)), FormatError);
  }
  EXPECT_TRUE(filesInFolder().isEmpty());
}

TEST_F(OfflineMediaCacheTest, ADownloadIsStreamedIntoPlace) {
  QByteArray bytes(300'000, Qt::Uninitialized);
  // The pattern repeats every 251 bytes, which does not fit the usual power-of-two buffer sizes,
  // so a lost, doubled or swapped block changes the result.
  for (int i = 0; i < bytes.size(); ++i) bytes[i] = char(i * 7 % 251);
  fake.route("GET", "/api/MediaFile/a1/stream", fakeMedia(bytes, "audio/mpeg"));
  // The Range entry is there to be dropped: with it the copy would lack its first five bytes and
  // still pass for a whole file. The user agent must get through.
  const HttpHeaders headers{{"Accept", "*/*"}, {"User-Agent", "Maralen/1.0 (Qt Audio Player)"}, {"Range", "bytes=5-"}};
  const QString path =
      runTask(cache.download(QStringLiteral("audio_watch_a1"), fake.url("/api/MediaFile/a1/stream"), headers));
  EXPECT_EQ(readFile(path), bytes);
  EXPECT_EQ(runTask(cache.localMediaFile(QStringLiteral("audio_watch_a1"))), std::optional<QString>(path));
  // The finished file is the only one, so whatever the download was written to on the way is gone.
  EXPECT_EQ(filesInFolder(), QStringList({QFileInfo(path).fileName()}));
  ASSERT_EQ(fake.requests().size(), 1);
  // The whole file, not the caller's range.
  EXPECT_EQ(fake.requests().first().header(u"range"), std::nullopt);
  EXPECT_EQ(fake.requests().first().header(u"user-agent"), QStringLiteral("Maralen/1.0 (Qt Audio Player)"));
}

TEST_F(OfflineMediaCacheTest, RefusedDownloadsLeaveTheOldCopyWhole) {
  const QString key = QStringLiteral("lesson_audio_c1_l1");
  // Every download below uses this same key, so each refusal has an existing copy it could
  // destroy.
  runTask(cache.saveMedia(key, "ID3 the old copy"));
  const struct {
    const char* name;
    FakeAnswer answer;
    bool overstated;
    // Part of the expected message, which makes sure a case is refused for its own reason and not
    // by some other check.
    const char* text;
  } cases[] = {
      {"a web page", FakeAnswer::text("<html>sign in</html>", "text/html; charset=utf-8"), false, "web page"},
      {"a web page said to be audio", FakeAnswer::text("<!doctype html><p>x</p>", "audio/mpeg"), false, "web page"},
      {"a refusal", FakeAnswer::json(Json{{"error", "no"}}, 403), false, "HTTP 403"},
      {"a short body", FakeAnswer::text(QByteArray(5'000, 'a'), "audio/mpeg"), true, "of 5100 bytes"},
      {"an empty body", FakeAnswer::text("", "audio/mpeg"), false, "empty"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fake.route("GET", "/file", c.answer);
    // Only the short-body case gets the client that overstates the length; the others hand over a
    // null pointer and still expect the fake service to be reached.
    OfflineMediaCache downloads(c.overstated ? std::make_shared<OverstatingClient>(std::make_shared<QtHttpClient>())
                                             : std::shared_ptr<HttpClient>());
    // A try block is used because the message is checked too. A download that wrongly succeeds
    // reaches ADD_FAILURE, and an exception of another type leaves the loop and fails the test.
    try {
      runTask(downloads.download(key, fake.url("/file"), {}));
      ADD_FAILURE() << "the download was kept";
    } catch (const AppError& e) {
      EXPECT_TRUE(e.message().contains(QString::fromUtf8(c.text))) << e.message().toStdString();
    }
    // The copy is read after each refusal, so the case that damaged it is named by the trace.
    EXPECT_EQ(readFile(*runTask(cache.localMediaFile(key))), QByteArray("ID3 the old copy"));
    // Just the old copy: the partial file of a refused download has to be removed as well.
    EXPECT_EQ(filesInFolder().size(), 1) << filesInFolder().join(u' ').toStdString();
  }
}

TEST_F(OfflineMediaCacheTest, ACopyThePlayerCannotOpenIsDeleted) {
  ASSERT_TRUE(mpvApi().loaded()) << mpvApi().error.toStdString();
  QTemporaryDir dir;
  const QByteArray sine = TestMedia::sineMp3(dir.path(), 500);
  const QByteArray mp4 = TestMedia::audioOnlyMp4(dir.path(), 500);
  // The samples are made on the spot, and an empty one means that this did not work. Stopping here
  // keeps that from looking like a fault in the cache.
  ASSERT_FALSE(sine.isEmpty() || mp4.isEmpty()) << TestMedia::kMissing;
  MediaPlayerOptions options;
  options.audioOutput = QStringLiteral("null");
  options.keepOpen = true;
  const struct {
    const char* key;
    QByteArray bytes;
    bool opens;
  } cases[] = {
      {"audio_watch_good", sine, true},
      {"audio_watch_text", QByteArray("just some words, no sound at all").repeated(20), false},
      {"audio_watch_cut", mp4.left(64), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.key);
    runTask(cache.saveMedia(QString::fromLatin1(c.key), c.bytes));
    std::unique_ptr<MediaPlayer> player = createMpvMediaPlayer(options);
    QString failure;
    // The callback captures the player and the message by reference, which holds because runTask
    // finishes the whole task before this statement ends.
    const bool opened =
        runTask(cache.openLocalMedia(QString::fromLatin1(c.key), [&](QString path) -> QCoro::Task<void> {
          try {
            co_await player->open(path);
          } catch (const MediaPlayerError& e) {
            failure = e.message();
            // The exception has to go on to the cache, which learns from it that the copy is
            // unusable. If it ended here, the open would count as a success and the bad copy would
            // stay.
            throw;
          }
        }));
    EXPECT_EQ(opened, c.opens);
    // The result and the file go together: a copy that opened is kept, one that failed is gone, so
    // a later call can fetch it anew.
    EXPECT_EQ(runTask(cache.hasMedia(QString::fromLatin1(c.key))), c.opens);
    if (!c.opens) {
      EXPECT_TRUE(failure.startsWith(QStringLiteral("the file could not be played: "))) << failure.toStdString();
    }
    runTask(player->dispose());
  }
  // With no copy under the key the answer is false and the callback must not be called at all.
  EXPECT_FALSE(runTask(cache.openLocalMedia(QStringLiteral("audio_watch_none"), [](QString) -> QCoro::Task<void> {
    ADD_FAILURE() << "opened a copy that is not there";
    co_return;
  })));
}

}  // namespace
}  // namespace maralen::testing
