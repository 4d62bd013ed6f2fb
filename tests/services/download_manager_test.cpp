#include "services/download_manager.h"

#include "book_files_fixture.h"
#include "security/book_document_security_exception.h"
#include "services/device_id_service.h"
#include "services/protected_book_document_service.h"

#include <QDir>

namespace maralen::testing {
namespace {

using Door = FakeListener;

const QString kDocumentPath = QStringLiteral("/api/Books/b1/protected-document");

FakeAnswer audioAnswer(const QByteArray& bytes) {
  return FakeAnswer::text(bytes, QStringLiteral("audio/mpeg"));
}

FakeAnswer documentAnswer(const QByteArray& bytes) {
  return FakeAnswer::json(bytes);
}

class DownloadManagerTest : public BookFilesTest {
 protected:
  DownloadManager& manager() { return DownloadManager::instance(); }
  // The document as a server might send it.
  static QByteArray documentBytes(int segments) {
    QByteArray text = "[";
    for (int i = 0; i < segments; ++i)
      text += (i ? "," : "") + QByteArray(R"({"type":"paragraph","index":)") + QByteArray::number(i) +
              R"(,"text":"Абай жолы, бөлім )" + QByteArray::number(i) + "\"}";
    return text + "]";
  }
};

TEST_F(DownloadManagerTest, TheIdentifierRuleGuardsEveryPathAndAddress) {
  const struct {
    QString id;
    bool valid;
  } cases[] = {
      {"b1", true},
      {"A_z-09", true},
      {QString(160, u'x'), true},
      {QString(161, u'x'), false},
      {"", false},
      {"a b", false},
      {"a/b", false},
      {"..", false},
      {"a.json", false},
      {"a\\b", false},
      {QStringLiteral("кітап"), false},
      {"b1\n", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id.toStdString());
    EXPECT_EQ(validIdentifier(c.id), c.valid);
    EXPECT_EQ(DownloadManager::validIdentifier(c.id), c.valid);
    if (c.valid) {
      EXPECT_EQ(DownloadManager::bookFolder(support(), c.id), bookDir(c.id));
      EXPECT_EQ(DownloadManager::timelineCandidates(primaryBase(), c.id).size(), 5);
      continue;
    }
    for (const auto& make : std::initializer_list<std::function<void()>>{
             [&] { DownloadManager::bookFolder(support(), c.id); },
             [&] { DownloadManager::audioPath(support(), c.id); },
             [&] { DownloadManager::legacyDocumentPath(support(), c.id); },
             [&] { DownloadManager::timelineCandidates(primaryBase(), c.id); },
             [&] { DownloadManager::audioCandidates(primaryBase(), c.id); },
             [&] { runTask(manager().createBookDirectories(c.id)); },
         }) {
      try {
        make();
        ADD_FAILURE() << "an invalid id was accepted";
      } catch (const BookDocumentSecurityException& error) {
        EXPECT_EQ(error.message(), QStringLiteral("Кітап идентификаторы жарамсыз."));
      }
    }
  }

  // An audio file that an unchecked id would reach outside the books folder
  // is not reported, and no download of a bad id makes a request.
  writeBytes(QDir(support()).filePath(QStringLiteral("elsewhere/audio/audio_book.mp3")), "ID3 audio");
  EXPECT_EQ(runTask(manager().getAudioFilePath(QStringLiteral("../elsewhere"))), std::nullopt);
  EXPECT_FALSE(runTask(manager().checkTimelineExists(QStringLiteral("../elsewhere"))));
  ProgressLog log;
  const DownloadResult document = runTask(manager().downloadBookSegments(QStringLiteral("a/b"), log.callback()));
  EXPECT_EQ(document, DownloadResult::failed(QStringLiteral("Кітап идентификаторы жарамсыз.")));
  const DownloadResult media = runTask(manager().downloadAudioAndTimeline(QStringLiteral("../elsewhere")));
  EXPECT_EQ(media, DownloadResult::failed(QStringLiteral("Кітап идентификаторы жарамсыз.")));
  const DownloadResult audio = runTask(manager().downloadAudioFile(QStringLiteral("..")));
  EXPECT_FALSE(audio.success);
  EXPECT_EQ(fake.requestCount(), 0);
  ASSERT_FALSE(log.seen.isEmpty());
  EXPECT_TRUE(log.seen.last().hasError);
}

TEST_F(DownloadManagerTest, BookFoldersAreMadeOnlyWithASupportFolder) {
  const auto folders = runTask(manager().createBookDirectories(QStringLiteral("b1")));
  ASSERT_TRUE(folders.has_value());
  EXPECT_EQ(folders->keys(), QStringList({"audioDir", "bookDir", "imagesDir", "segmentsDir"}));
  EXPECT_EQ(folders->value("bookDir"), bookDir("b1"));
  for (const QString& name : QStringList{"segments", "audio", "images"}) {
    EXPECT_EQ(folders->value(name + QStringLiteral("Dir")), bookDir("b1") + u'/' + name);
    EXPECT_TRUE(QFileInfo(bookDir("b1") + u'/' + name).isDir()) << name.toStdString();
  }

  withoutSupportFolder();
  EXPECT_EQ(runTask(manager().createBookDirectories(QStringLiteral("b2"))), std::nullopt);
  EXPECT_EQ(runTask(manager().getAudioFilePath(QStringLiteral("b1"))), std::nullopt);
  // The document is fetched first and then has nowhere to go; the audio is
  // not even asked for.
  fake.route("GET", kDocumentPath, documentAnswer(documentBytes(3)));
  EXPECT_EQ(runTask(manager().downloadBookSegments(QStringLiteral("b1"))),
            DownloadResult::failed(QStringLiteral("Exception: Құрылғы storage рұқсаты шектеулі")));
  EXPECT_EQ(fake.requestCount(), 1);
  EXPECT_EQ(runTask(manager().downloadAudioFile(QStringLiteral("b1"))),
            DownloadResult::failed(QStringLiteral("Құрылғы storage рұқсаты шектеулі")));
  EXPECT_EQ(fake.requestCount(), 1);
}

TEST_F(DownloadManagerTest, TheDocumentGoesThroughItsPartFileAndReplacesTheOldOne) {
  const QByteArray body = documentBytes(4000);
  fake.route("GET", kDocumentPath, documentAnswer(body));
  writeBytes(documentOf("b1"), "old document");
  writeBytes(documentOf("b1") + ".decompressed", "stale copy of an older version");
  writeBytes(documentOf("b1") + ".part", "left over by a crash");

  ProgressLog log;
  const DownloadResult result = runTask(manager().downloadBookSegments(QStringLiteral("b1"), log.callback()));
  EXPECT_EQ(result, DownloadResult::succeeded(documentOf("b1")));
  EXPECT_EQ(readBytes(documentOf("b1")), body);
  EXPECT_EQ(filesIn(bookDir("b1") + "/segments"), QStringList({"book_segments.json"}));

  ASSERT_GE(log.seen.size(), 3);
  EXPECT_EQ(log.seen.first(), DownloadProgress{});
  DownloadProgress done;
  done.progress = 1.0;
  done.isComplete = true;
  EXPECT_EQ(log.seen.last(), done);
  qint64 before = 0;
  for (qsizetype i = 1; i + 1 < log.seen.size(); ++i) {
    const DownloadProgress& p = log.seen[i];
    ASSERT_TRUE(p.bytesDownloaded && p.totalBytes);
    EXPECT_EQ(*p.totalBytes, body.size());
    EXPECT_GT(*p.bytesDownloaded, before);
    before = *p.bytesDownloaded;
    EXPECT_DOUBLE_EQ(p.progress, 0.95 * double(*p.bytesDownloaded) / double(body.size()));
    EXPECT_FALSE(p.isComplete || p.hasError);
  }
  EXPECT_EQ(before, body.size());
  EXPECT_DOUBLE_EQ(log.seen[log.seen.size() - 2].progress, 0.95);

  // A complete part that cannot take the document's place stays behind,
  // whole, and the next download overwrites it.
  QFile::remove(documentOf("b1"));
  QDir().mkpath(documentOf("b1") + "/in-the-way");
  EXPECT_FALSE(runTask(manager().downloadBookSegments(QStringLiteral("b1"))).success);
  EXPECT_EQ(readBytes(documentOf("b1") + ".part"), body);
  QDir(documentOf("b1")).removeRecursively();
  const QByteArray second = documentBytes(5);
  fake.route("GET", kDocumentPath, documentAnswer(second));
  EXPECT_TRUE(runTask(manager().downloadBookSegments(QStringLiteral("b1"))).success);
  EXPECT_EQ(readBytes(documentOf("b1")), second);
  EXPECT_FALSE(QFileInfo::exists(documentOf("b1") + ".part"));
}

TEST_F(DownloadManagerTest, WithoutADeclaredLengthTheDocumentsProgressStaysAtZero) {
  fake.route("GET", kDocumentPath,
             FakeAnswer::chunked({"[{\"type\":\"p\",", "\"index\":0,", "\"text\":\"x\"}]"}, "application/json"));
  ProgressLog log;
  EXPECT_TRUE(runTask(manager().downloadBookSegments(QStringLiteral("b1"), log.callback())).success);
  ASSERT_GE(log.seen.size(), 3);
  EXPECT_EQ(log.seen.last().progress, 1.0);
  qint64 before = 0;
  for (qsizetype i = 0; i + 1 < log.seen.size(); ++i) {
    EXPECT_EQ(log.seen[i].progress, 0.0);
    if (i == 0) continue;
    EXPECT_EQ(log.seen[i].totalBytes, std::optional<qint64>(-1));
    EXPECT_GT(log.seen[i].bytesDownloaded.value_or(0), before);
    before = log.seen[i].bytesDownloaded.value_or(0);
  }
}

TEST_F(DownloadManagerTest, EveryRefusedDocumentLeavesTheOldOneByteForByte) {
  const QByteArray old = documentBytes(7);
  const QByteArray oneMiB = patternOf(1 << 20);
  QList<QByteArray> exactly;
  for (int i = 0; i < 45; ++i) exactly << oneMiB;
  QList<QByteArray> oneMore = exactly;
  oneMore << QByteArray("x");
  const QString unavailable = QStringLiteral("Қорғалған оқу сервисі қолжетімді емес. Кейін қайта көріңіз.");
  const QString size = QStringLiteral("Кітап көлемі жарамсыз.");
  const struct {
    const char* what;
    FakeAnswer answer;
    QString error;
  } cases[] = {
      {"401", FakeAnswer::json(Json::object(), 401),
       QStringLiteral("Кітапты оқу рұқсаты расталмады. Аккаунт пен жазылымды тексеріңіз.")},
      {"403", FakeAnswer::json(Json::object(), 403),
       QStringLiteral("Кітапты оқу рұқсаты расталмады. Аккаунт пен жазылымды тексеріңіз.")},
      {"404", FakeAnswer::json(Json::object(), 404),
       QStringLiteral("Кітап қолжетімсіз немесе мәтіні серверге әлі жүктелмеген.")},
      {"413", FakeAnswer::json(Json::object(), 413), size},
      {"422", FakeAnswer::json(Json::object(), 422),
       QStringLiteral("Кітап мәтіні серверде толық дайындалмады. Кейін қайта көріңіз.")},
      {"500", FakeAnswer::json(Json::object(), 500), unavailable},
      {"204", FakeAnswer::text("", "application/json", 204), unavailable},
      {"a redirect", FakeAnswer::redirect(QStringLiteral("/api/Books/b1/elsewhere")), unavailable},
      {"no length, one byte past the limit", FakeAnswer::chunked(oneMore), size},
  };
  fake.route("GET", "/api/Books/b1/elsewhere", documentAnswer(documentBytes(2)));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    writeBytes(documentOf("b1"), old);
    fake.clearRequests();
    fake.route("GET", kDocumentPath, c.answer);
    ProgressLog log;
    EXPECT_EQ(runTask(manager().downloadBookSegments(QStringLiteral("b1"), log.callback())),
              DownloadResult::failed(c.error));
    EXPECT_EQ(readBytes(documentOf("b1")), old);
    EXPECT_EQ(filesIn(bookDir("b1") + "/segments"), QStringList({"book_segments.json"}));
    EXPECT_EQ(fake.requestCount(), 1);  // a redirect is not followed
    ASSERT_FALSE(log.seen.isEmpty());
    EXPECT_TRUE(log.seen.last().hasError);
    EXPECT_EQ(log.seen.last().errorMessage, std::optional<QString>(c.error));
  }

  // Exactly the limit, without a declared length, is accepted.
  fake.route("GET", kDocumentPath, FakeAnswer::chunked(exactly));
  EXPECT_TRUE(runTask(manager().downloadBookSegments(QStringLiteral("b1"))).success);
  EXPECT_EQ(QFileInfo(documentOf("b1")).size(), 47'185'920);
}

TEST_F(DownloadManagerTest, ADeclaredLengthOverTheLimitIsRefusedBeforeTheBodyIsRead) {
  for (const qint64 length : {qint64(47'185'921), qint64(47'185'920)}) {
    SCOPED_TRACE(length);
    writeBytes(documentOf("b1"), "old");
    fake.route("GET", kDocumentPath, documentAnswer(patternOf(length)));
    ProgressLog log;
    const DownloadResult result = runTask(manager().downloadBookSegments(QStringLiteral("b1"), log.callback()));
    const auto bodyRead = std::count_if(log.seen.begin(), log.seen.end(),
                                        [](const DownloadProgress& p) { return p.bytesDownloaded.has_value(); });
    if (length > DownloadManager::kDocumentSizeLimit) {
      EXPECT_EQ(result, DownloadResult::failed(QStringLiteral("Кітап көлемі жарамсыз.")));
      EXPECT_EQ(bodyRead, 0);
      EXPECT_EQ(readBytes(documentOf("b1")), QByteArray("old"));
    } else {
      EXPECT_TRUE(result.success);
      EXPECT_GT(bodyRead, 0);
      EXPECT_EQ(QFileInfo(documentOf("b1")).size(), length);
    }
  }
}

TEST_F(DownloadManagerTest, TheDocumentRequestCarriesIdentityAndTokenAndNeverGoesToTheReadServer) {
  fake.route("GET", kDocumentPath, documentAnswer(documentBytes(2)));
  ApiConfig::selectReadBaseUrl(mirrorHttpsBase());
  storeToken(QStringLiteral("tok-42"));
  ASSERT_TRUE(runTask(manager().downloadBookSegments(QStringLiteral("b1"))).success);
  ASSERT_EQ(fake.requestCount(), 1);
  const FakeRequest request = fake.requests().front();
  EXPECT_EQ(request.listener, Door::Primary);
  EXPECT_EQ(request.method, QStringLiteral("GET"));
  EXPECT_EQ(request.header(u"Accept"), std::optional<QString>("application/json"));
  EXPECT_EQ(request.header(u"Authorization"), std::optional<QString>("Bearer tok-42"));
  EXPECT_EQ(request.header(u"X-Device-ID"), std::optional<QString>(runTask(DeviceIdService::instance().getDeviceId())));
  EXPECT_EQ(request.header(u"X-Install-ID"),
            std::optional<QString>(runTask(DeviceIdService::instance().getInstallId())));

  // Signed out: the identity still, no token.
  runTask(tokens->deleteToken());
  fake.clearRequests();
  ASSERT_TRUE(runTask(manager().downloadBookSegments(QStringLiteral("b1"))).success);
  ASSERT_EQ(fake.requestCount(), 1);
  EXPECT_FALSE(fake.requests().front().header(u"Authorization").has_value());
  EXPECT_TRUE(fake.requests().front().header(u"X-Device-ID").has_value());
  EXPECT_EQ(fake.requests().front().listener, Door::Primary);
}

TEST_F(DownloadManagerTest, TheDocumentGivesUpAfterThirtySecondsWithoutItsHeadOrABodyChunk) {
  for (const bool headArrives : {false, true}) {
    SCOPED_TRACE(headArrives ? "between chunks" : "before the head");
    writeBytes(documentOf("b1"), "old");
    auto gate = std::make_shared<FakeGate>();
    fake.route("GET", kDocumentPath,
               headArrives ? FakeAnswer::chunked({"[", "]"}, "application/json").withStall(gate, 1)
                           : FakeAnswer::stalled(gate));
    auto task = manager().downloadBookSegments(QStringLiteral("b1"));
    ASSERT_TRUE(waitUntil([&] { return gate->arrivals() == 1; }, "the answer held"));
    letEventsRun(50);
    clock->advance(29'999);
    letEventsRun(50);
    EXPECT_FALSE(task.isReady());
    clock->advance(1);
    const DownloadResult result = runTask(task);
    EXPECT_FALSE(result.success);
    EXPECT_TRUE(result.error.value_or("").contains("30000 ms")) << result.error.value_or("").toStdString();
    EXPECT_EQ(readBytes(documentOf("b1")), QByteArray("old"));
    gate->release();
  }
}

TEST_F(DownloadManagerTest, TheTimelineTriesItsFiveAddressesInOrderThenSettlesForAnEmptyOne) {
  ProgressLog log;
  const DownloadResult result = runTask(manager().downloadTimelineFile(QStringLiteral("b1"), log.callback()));
  EXPECT_EQ(result, DownloadResult::succeeded(timelineOf("b1"), QStringLiteral("创建了空时间轴文件")));
  EXPECT_EQ(readBytes(timelineOf("b1")), QByteArray("[]"));
  QStringList targets;
  for (const FakeRequest& r : fake.requests()) {
    targets << r.target;
    EXPECT_EQ(r.listener, Door::Primary);
    EXPECT_EQ(r.header(u"Accept"), std::optional<QString>("application/json"));
  }
  EXPECT_EQ(targets, QStringList({"/uploads/b1/timeline.json", "/api/Books/b1/download?mode=audio_book",
                                  "/api/Books/b1/timeline", "/api/timeline/b1", "/uploads/b1/timeline.json"}));
  ASSERT_FALSE(log.seen.isEmpty());
  EXPECT_EQ(log.seen.last().progress, 1.0);
  EXPECT_TRUE(log.seen.last().isComplete);

  // From now on the empty timeline counts as there.
  fake.clearRequests();
  EXPECT_TRUE(runTask(manager().checkTimelineExists(QStringLiteral("b1"))));
  EXPECT_EQ(runTask(manager().downloadTimelineFile(QStringLiteral("b1"))), DownloadResult::succeeded(timelineOf("b1")));
  EXPECT_EQ(fake.requestCount(), 0);
  EXPECT_EQ(filesIn(bookDir("b1") + "/audio"), QStringList({"timeline.json"}));
}

TEST_F(DownloadManagerTest, AudioTakesTheMatchingEntryOfAZipAnswer) {
  const QByteArray track = patternOf(300'000, 'm');
  const QByteArray timeline = R"([{"start":0,"end":1.5,"index":0}])";
  const struct {
    const char* what;
    bool audio;
    QList<ZipItem> items;
    QByteArray expected;
  } cases[] = {
      {"an MP3 under another name in a folder",
       true,
       {{"readme.txt", "read me"}, {"sub/", {}}, {"sub/track.mp3", track}},
       track},
      {"the audio by its own name, stored",
       true,
       {{"other.mp3", "first mp3"}, {"audio_book.mp3", track, true}},
       "first mp3"},
      {"the timeline by its name in a folder",
       false,
       {{"timeline.txt", "not it"}, {"book/timeline.json", timeline}},
       timeline},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    QDir(bookDir("b1")).removeRecursively();
    fake.clearRequests();
    const QString path =
        c.audio ? QStringLiteral("/uploads/b1/audio_book.mp3") : QStringLiteral("/uploads/b1/timeline.json");
    fake.route("GET", path, FakeAnswer::text(zipOf(c.items), "application/zip"));
    const DownloadResult result = c.audio ? runTask(manager().downloadAudioFile(QStringLiteral("b1")))
                                          : runTask(manager().downloadTimelineFile(QStringLiteral("b1")));
    const QString target = c.audio ? audioOf("b1") : timelineOf("b1");
    EXPECT_EQ(result, DownloadResult::succeeded(target));
    EXPECT_EQ(readBytes(target), c.expected);
    EXPECT_EQ(fake.requestCount(), 1);
    // Neither the archive nor a part is left beside it.
    EXPECT_EQ(filesIn(bookDir("b1") + "/audio"), QStringList({QFileInfo(target).fileName()}));
  }
}

TEST_F(DownloadManagerTest, AZipAnswerThatCannotGiveTheFileMovesOnToTheNextAddress) {
  manager().setAudioSizeLimit(100'000);
  const QByteArray second = patternOf(5'000, 's');
  // A byte of the compressed data changed: the entry fails its check.
  QByteArray damaged = zipOf({{"audio_book.mp3", patternOf(20'000)}});
  const qsizetype data = 30 + qsizetype(qstrlen("audio_book.mp3")) + 5;
  damaged[data] = char(damaged[data] ^ 0x5A);
  const struct {
    const char* what;
    QByteArray first;
  } cases[] = {
      {"no matching entry", zipOf({{"notes.txt", "notes"}, {"cover.png", "png"}})},
      {"an entry over the audio limit", zipOf({{"audio_book.mp3", patternOf(100'001)}})},
      {"a damaged archive", damaged},
      {"only the magic bytes", QByteArray("PK\x03\x04", 4)},
      {"an empty entry", zipOf({{"audio_book.mp3", {}}})},
  };
  fake.route("GET", "/api/Books/b1/download", audioAnswer(second));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    QDir(bookDir("b1")).removeRecursively();
    fake.clearRequests();
    fake.route("GET", "/uploads/b1/audio_book.mp3", FakeAnswer::text(c.first, "application/zip"));
    EXPECT_EQ(runTask(manager().downloadAudioFile(QStringLiteral("b1"))), DownloadResult::succeeded(audioOf("b1")));
    EXPECT_EQ(readBytes(audioOf("b1")), second);
    EXPECT_EQ(fake.requestCount(), 2);
    ASSERT_EQ(fake.requests().size(), 2);
    EXPECT_EQ(fake.requests()[1].target, QStringLiteral("/api/Books/b1/download?mode=audio"));
    EXPECT_EQ(filesIn(bookDir("b1") + "/audio"), QStringList({"audio_book.mp3"}));
  }

  // A plain answer over the limit is refused as well; with every address
  // failing the audio fails and nothing is left.
  QDir(bookDir("b1")).removeRecursively();
  fake.route("GET", "/api/Books/b1/download", audioAnswer(patternOf(100'001)));
  fake.route("GET", "/uploads/b1/audio_book.mp3", FakeAnswer::chunked({patternOf(60'000), patternOf(60'000)}));
  ProgressLog log;
  EXPECT_EQ(runTask(manager().downloadAudioFile(QStringLiteral("b1"), log.callback())),
            DownloadResult::failed(QStringLiteral("所有下载尝试都失败")));
  ASSERT_FALSE(log.seen.isEmpty());
  EXPECT_TRUE(log.seen.last().hasError);
  EXPECT_EQ(log.seen.last().errorMessage, std::optional<QString>(QStringLiteral("所有下载尝试都失败")));
  EXPECT_TRUE(filesIn(bookDir("b1") + "/audio").isEmpty());
}

TEST_F(DownloadManagerTest, AudioArrivesInItsPartFileAndABrokenDownloadIsFetchedAgain) {
  const QByteArray first = patternOf(40'000, 'a');
  const QByteArray rest = patternOf(50'000, 'r');
  auto gate = std::make_shared<FakeGate>();
  fake.route("GET", "/uploads/b1/audio_book.mp3", FakeAnswer::chunked({first, rest}, "audio/mpeg").withStall(gate, 1));
  auto task = manager().downloadAudioFile(QStringLiteral("b1"));
  ASSERT_TRUE(waitUntil([&] { return QFileInfo(audioOf("b1") + ".part").size() == first.size(); },
                        "the first chunk in the part file"));
  EXPECT_FALSE(QFileInfo::exists(audioOf("b1")));
  gate->release();
  EXPECT_EQ(runTask(task), DownloadResult::succeeded(audioOf("b1")));
  EXPECT_EQ(readBytes(audioOf("b1")), first + rest);
  EXPECT_EQ(filesIn(bookDir("b1") + "/audio"), QStringList({"audio_book.mp3"}));

  // Present and not empty: no request at all.
  fake.clearRequests();
  ProgressLog log;
  EXPECT_TRUE(runTask(manager().downloadAudioFile(QStringLiteral("b1"), log.callback())).success);
  EXPECT_EQ(fake.requestCount(), 0);
  ASSERT_EQ(log.seen.size(), 1);
  EXPECT_EQ(log.seen.front().progress, 1.0);
  EXPECT_TRUE(log.seen.front().isComplete);

  // A download that breaks off leaves neither the file nor its part.
  QDir(bookDir("b1")).removeRecursively();
  auto held = std::make_shared<FakeGate>();
  auto asked = std::make_shared<std::atomic<int>>(0);
  fake.route("GET", "/uploads/b1/audio_book.mp3", [held, asked, first, rest](const FakeRequest&) {
    if ((*asked)++ > 0) return FakeAnswer::json(Json::object(), 404);
    return FakeAnswer::chunked({first, rest}, "audio/mpeg").withStall(held, 1);
  });
  auto broken = manager().downloadAudioFile(QStringLiteral("b1"));
  ASSERT_TRUE(waitUntil([&] { return QFileInfo(audioOf("b1") + ".part").size() == first.size(); }, "the part"));
  clock->advance(30'000);  // silence past the connection's idle limit
  ASSERT_TRUE(waitUntil([&] { return broken.isReady(); }, "the broken download to end"));
  EXPECT_FALSE(runTask(broken).success);
  held->release();
  EXPECT_TRUE(filesIn(bookDir("b1") + "/audio").isEmpty());
  EXPECT_FALSE(runTask(manager().checkAudioExists(QStringLiteral("b1"))));
  fake.clearRequests();
  fake.route("GET", "/uploads/b1/audio_book.mp3", audioAnswer(first + rest));
  EXPECT_TRUE(runTask(manager().downloadAudioFile(QStringLiteral("b1"))).success);
  EXPECT_EQ(fake.requestCount(), 1);
  EXPECT_EQ(readBytes(audioOf("b1")), first + rest);
  EXPECT_EQ(runTask(manager().getAudioFilePath(QStringLiteral("b1"))), std::optional<QString>(audioOf("b1")));
}

TEST_F(DownloadManagerTest, AudioAndTimelineShareOneProgressFromZeroToOne) {
  const QByteArray audio = patternOf(400'000);
  fake.route("GET", "/uploads/b1/audio_book.mp3", audioAnswer(audio));
  ProgressLog log;
  EXPECT_EQ(runTask(manager().downloadAudioAndTimeline(QStringLiteral("b1"), log.callback())),
            DownloadResult::succeeded(audioOf("b1")));
  EXPECT_EQ(readBytes(timelineOf("b1")), QByteArray("[]"));  // no timeline anywhere
  EXPECT_EQ(readBytes(audioOf("b1")), audio);
  ASSERT_GE(log.seen.size(), 3);
  // The timeline ends at 0.3 without completing; the audio runs to 1.0.
  EXPECT_DOUBLE_EQ(log.seen.front().progress, 0.3);
  EXPECT_FALSE(log.seen.front().isComplete);
  double before = 0.3;
  for (qsizetype i = 1; i < log.seen.size(); ++i) {
    EXPECT_GE(log.seen[i].progress, before);
    EXPECT_LE(log.seen[i].progress, 1.0);
    before = log.seen[i].progress;
  }
  EXPECT_EQ(log.seen.last().progress, 1.0);
  EXPECT_TRUE(log.seen.last().isComplete);

  // An audio failure is reported at 0.3.
  fake.route("GET", "/uploads/b2/audio_book.mp3", FakeAnswer::json(Json::object(), 500));
  ProgressLog failing;
  EXPECT_EQ(runTask(manager().downloadAudioAndTimeline(QStringLiteral("b2"), failing.callback())),
            DownloadResult::failed(QStringLiteral("所有下载尝试都失败")));
  ASSERT_FALSE(failing.seen.isEmpty());
  EXPECT_DOUBLE_EQ(failing.seen.last().progress, 0.3);
  EXPECT_TRUE(failing.seen.last().hasError);
}

TEST_F(DownloadManagerTest, DownloadsOfOneFileAtOnceMakeOneRequest) {
  auto gate = std::make_shared<FakeGate>();
  fake.route("GET", "/uploads/b1/audio_book.mp3", audioAnswer(patternOf(10'000)).withStall(gate));
  fake.route("GET", kDocumentPath, documentAnswer(documentBytes(3)).withStall(gate));
  ProgressLog one;
  ProgressLog two;
  auto first = manager().downloadAudioFile(QStringLiteral("b1"), one.callback());
  auto second = manager().downloadAudioFile(QStringLiteral("b1"), two.callback());
  auto docA = manager().downloadBookSegments(QStringLiteral("b1"));
  auto docB = manager().downloadBookSegments(QStringLiteral("b1"));
  ASSERT_TRUE(waitUntil([&] { return gate->arrivals() == 2; }, "both requests held"));
  letEventsRun(50);
  gate->release();
  EXPECT_EQ(runTask(first), DownloadResult::succeeded(audioOf("b1")));
  EXPECT_EQ(runTask(second), DownloadResult::succeeded(audioOf("b1")));
  EXPECT_EQ(runTask(docA), DownloadResult::succeeded(documentOf("b1")));
  EXPECT_EQ(runTask(docB), DownloadResult::succeeded(documentOf("b1")));
  EXPECT_EQ(fake.requestCount(), 2);
  ASSERT_FALSE(two.seen.isEmpty());
  EXPECT_TRUE(two.seen.last().isComplete);
  EXPECT_EQ(one.seen.last(), two.seen.last());
}

TEST_F(DownloadManagerTest, ALateCallerSharesTheRunningDownloadAndHearsItsProgressFromThenOn) {
  auto gate = std::make_shared<FakeGate>();
  fake.route("GET", kDocumentPath, documentAnswer(documentBytes(400)).withStall(gate));
  ProgressLog early;
  ProgressLog late;
  auto first = manager().downloadBookSegments(QStringLiteral("b1"), early.callback());
  ASSERT_TRUE(waitUntil([&] { return gate->arrivals() == 1; }, "the request held"));
  // The starter heard the start; the late caller was not there yet.
  const qsizetype heardBefore = early.seen.size();
  ASSERT_GE(heardBefore, 1);
  EXPECT_EQ(early.seen.front().progress, 0.0);
  auto second = manager().downloadBookSegments(QStringLiteral("b1"), late.callback());
  EXPECT_TRUE(late.seen.isEmpty());
  gate->release();
  EXPECT_EQ(runTask(first), DownloadResult::succeeded(documentOf("b1")));
  EXPECT_EQ(runTask(second), DownloadResult::succeeded(documentOf("b1")));
  EXPECT_EQ(fake.requestCount(), 1);
  // From its joining on, the late caller heard every report the starter did.
  ASSERT_GE(late.seen.size(), 2);
  EXPECT_EQ(late.seen, early.seen.mid(heardBefore));
  EXPECT_TRUE(late.seen.last().isComplete);
  EXPECT_GT(late.seen.front().bytesDownloaded.value_or(0), 0);

  // Finished, the download is forgotten: the next call fetches again and
  // its caller alone hears it.
  ProgressLog again;
  EXPECT_TRUE(runTask(manager().downloadBookSegments(QStringLiteral("b1"), again.callback())).success);
  EXPECT_EQ(fake.requestCount(), 2);
  EXPECT_EQ(again.seen.front().progress, 0.0);
  EXPECT_EQ(late.seen.size(), early.seen.size() - heardBefore);
}

TEST_F(DownloadManagerTest, ACallerThatJoinsTheAudioOfTheNarrationHearsItsOwnScale) {
  // The narration (timeline then audio) and a plain audio call at once: one
  // audio request, each caller with its own progress scale.
  auto gate = std::make_shared<FakeGate>();
  fake.route("GET", "/uploads/b1/audio_book.mp3", audioAnswer(patternOf(200'000)).withStall(gate));
  ProgressLog narration;
  ProgressLog plain;
  auto both = manager().downloadAudioAndTimeline(QStringLiteral("b1"), narration.callback());
  ASSERT_TRUE(waitUntil([&] { return gate->arrivals() == 1; }, "the audio request held"));
  auto audio = manager().downloadAudioFile(QStringLiteral("b1"), plain.callback());
  gate->release();
  EXPECT_EQ(runTask(both), DownloadResult::succeeded(audioOf("b1")));
  EXPECT_EQ(runTask(audio), DownloadResult::succeeded(audioOf("b1")));
  int audioRequests = 0;
  for (const FakeRequest& request : fake.requests()) audioRequests += request.path == "/uploads/b1/audio_book.mp3";
  EXPECT_EQ(audioRequests, 1);
  ASSERT_FALSE(plain.seen.isEmpty());
  EXPECT_TRUE(plain.seen.last().isComplete);
  EXPECT_DOUBLE_EQ(plain.seen.last().progress, 1.0);
  for (const DownloadProgress& p : plain.seen) EXPECT_GE(p.progress, 0.0);
  // The narration's audio share runs from 0.3 to 1 while the plain caller's
  // runs from 0 to 1, over the same reports.
  QList<double> audioShare;
  for (const DownloadProgress& p : narration.seen)
    if (p.bytesDownloaded) audioShare << p.progress;
  ASSERT_FALSE(audioShare.isEmpty());
  EXPECT_GE(audioShare.front(), 0.3);
  EXPECT_DOUBLE_EQ(narration.seen.last().progress, 1.0);
}

}  // namespace
}  // namespace maralen::testing
