/*
 * Drives the media upload service against a fake server: sending a multipart form with progress
 * steps, reading the answer into a result, listing categories and deleting an upload. Each request
 * test registers a route, runs the service's task to its end and then compares the requests the
 * fake recorded with the value or exception that came back. The fixture's recorder collects
 * progress into a shared list, so a test can also check where an upload stopped reporting. Answer
 * parsing is tested without the network through two static functions, called in order: decoding
 * turns text into JSON, and the result is built from that.
 */
#include "services/media_upload_service.h"

#include "account_fixture.h"
#include "services/auth_required_exception.h"

#include <QFile>
#include <QTemporaryDir>

namespace maralen::testing {
namespace {

struct Step {
  // Compared exactly by the defaulted operator, so the service must report the very values the
  // tests list, with no computed fractions.
  double progress;
  QString message;
  bool operator==(const Step&) const = default;
};

// GoogleTest finds this by argument lookup and uses it to print steps in failure messages, where
// it would otherwise show raw bytes.
void PrintTo(const Step& step, std::ostream* out) {
  *out << step.progress << " " << step.message.toStdString();
}

class MediaUploadServiceTest : public AccountTest {
 protected:
  void TearDown() override {
    // The service is closed first, while what the base fixture set up is still in place.
    service.close();
    AccountTest::TearDown();
  }

  MediaUploadService::ProgressCallback recorder() {
    // Captures the fixture by pointer, so the callback must not be called after the test has
    // ended.
    return [this](const MediaVideoUploadProgress& p) { steps.push_back({p.progress, p.message}); };
  }
  QString writeFile(const QString& name, const QByteArray& bytes) {
    const QString path = folder.filePath(name);
    // The file is closed when this local goes out of scope, so the bytes are flushed before the
    // caller uses the path.
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
    return path;
  }

  // The directory is removed together with the fixture, so paths from writeFile hold for one test
  // only.
  QTemporaryDir folder;
  MediaUploadService service;
  std::vector<Step> steps;
};

TEST_F(MediaUploadServiceTest, TheFormGoesInItsOrderWithSafeNamesAndNoPartTypesAndTheNestedAnswerIsRead) {
  fake.route(QStringLiteral("POST"), QStringLiteral("/api/media/upload"),
             FakeAnswer::json(Json{{"Data", {{"ID", 12}, {"LOCALURL", "uploads/media/12.mp4"}, {"Title", "Абай"}}}}));
  const QByteArray media(200'000, 'm');
  MediaUploadRequest request;
  request.mediaPath = writeFile(QStringLiteral("clip.mp4"), media);
  // Padding, a quote, a line break and a control character all have to go, giving myclip.mp4. Left
  // in, a quote or line break could end the quoted name in the part's header early.
  request.fileName = QStringLiteral(" my\"clip\r\n\x01.mp4 ");
  request.mediaType = QStringLiteral(" Video ");
  request.coverBytes = QByteArray("cover-bytes");
  request.coverFileName = QStringLiteral("cover\".jpg");
  request.title = QStringLiteral("  Абай жолы ");
  // A topic of blanks counts as absent, so no topic part appears among the expected names below.
  request.topic = QStringLiteral("   ");
  request.introduction = QStringLiteral("Кіріспе");
  request.mediaCategoryId = 7;
  request.authToken = QStringLiteral(" tok ");
  const MediaVideoUploadResult result = runTask(service.uploadMedia(request, recorder()));

  const QList<FakeRequest> sent = requestsTo(QStringLiteral("/api/media/upload"));
  ASSERT_EQ(sent.size(), 1);
  EXPECT_EQ(sent[0].header(u"Authorization"), QStringLiteral("Bearer tok"));
  QStringList names;
  // The parts are compared as an ordered list, so a moved, added or missing field fails just as a
  // wrong name does.
  for (const FakePart& part : sent[0].parts) names << part.name;
  EXPECT_EQ(names, QStringList({"progressId", "mediaType", "title", "introduction", "mediaCategoryId", "mediaFile",
                                "coverFile"}));
  const auto& parts = sent[0].parts;
  // The progress id is the clock in milliseconds times 1000, so a clock at 5 ms gives media_5000.
  // It can be worked out after the upload because the test does not advance the clock in between.
  EXPECT_EQ(parts[0].content, "media_" + QByteArray::number(clock->nowMs() * 1000));
  EXPECT_EQ(parts[1].content, "video");
  EXPECT_EQ(parts[2].content, QStringLiteral("Абай жолы").toUtf8());
  EXPECT_EQ(parts[4].content, "7");
  EXPECT_EQ(parts[5].fileName, QStringLiteral("myclip.mp4"));
  EXPECT_EQ(parts[5].content, media);
  EXPECT_EQ(parts[6].fileName, QStringLiteral("cover.jpg"));
  EXPECT_EQ(parts[6].content, "cover-bytes");
  for (const FakePart& part : parts) EXPECT_TRUE(part.contentType.isEmpty()) << part.name.toStdString();

  // The full run of four steps, in order. The last two belong to a successful answer; the failure
  // test stops after 0.24.
  EXPECT_EQ(steps, (std::vector<Step>{{0.08, QStringLiteral("Видео жүктеуге дайындалып жатыр")},
                                      {0.24, QStringLiteral("Видео серверге жүктеліп жатыр")},
                                      {0.92, QStringLiteral("Видео серверге жіберілді")},
                                      {1.0, QStringLiteral("Видео жүктелді")}}));
  // The numeric id comes back as text, and keys such as ID and LOCALURL are found inside Data
  // despite their unusual case.
  EXPECT_EQ(result.id, QStringLiteral("12"));
  // A relative address without a leading slash is joined to the primary base with exactly one.
  EXPECT_EQ(result.mediaUrl, primaryBase() + QStringLiteral("/uploads/media/12.mp4"));
  EXPECT_EQ(result.title, QStringLiteral("Абай"));
  EXPECT_EQ(result.mediaType, QStringLiteral("video"));
  EXPECT_EQ(result.previewKind, QStringLiteral("video"));
}

TEST_F(MediaUploadServiceTest, AnAudioWithoutNameIsNamedByTheClockAndACategoryOfZeroIsLeftOut) {
  fake.route(QStringLiteral("POST"), QStringLiteral("/api/media/upload"),
             FakeAnswer::json(Json::array({{{"id", "a1"}}})));
  MediaUploadRequest request;
  request.mediaBytes = "abc";
  request.mediaType = QStringLiteral(" Audio ");
  // Zero means no category, so the form carries no mediaCategoryId part at all, not one reading 0.
  request.mediaCategoryId = 0;
  request.authToken = QStringLiteral("tok");
  const MediaVideoUploadResult result = runTask(service.uploadMedia(request));
  const QList<FakeRequest> sent = requestsTo(QStringLiteral("/api/media/upload"));
  ASSERT_EQ(sent.size(), 1);
  QStringList names;
  for (const FakePart& part : sent[0].parts) names << part.name;
  EXPECT_EQ(names, QStringList({"progressId", "mediaType", "mediaFile"}));
  EXPECT_EQ(sent[0].parts[1].content, "audio");
  // With neither a path nor a name given, the file name is built from the media type and the clock
  // in milliseconds.
  EXPECT_EQ(sent[0].parts[2].fileName, QStringLiteral("audio_%1.mp3").arg(clock->nowMs()));
  EXPECT_EQ(sent[0].parts[2].content, "abc");
  // A list answer is read from its first object.
  EXPECT_EQ(result.id, QStringLiteral("a1"));
  // An answer without any address leaves an empty string here and is not an error.
  EXPECT_EQ(result.mediaUrl, QString());
  EXPECT_EQ(result.mediaType, QStringLiteral("audio"));
}

TEST_F(MediaUploadServiceTest, ABlankTokenSendsNothingAndReportsNothing) {
  MediaUploadRequest request;
  request.mediaBytes = "abc";
  request.authToken = QStringLiteral("  ");
  // The token is checked before the first progress call, so a caller sees no upload begin that
  // cannot go out.
  EXPECT_THROW(runTask(service.uploadMedia(request, recorder())), AuthRequiredException);
  EXPECT_TRUE(steps.empty());
  EXPECT_EQ(fake.requestCount(), 0);
}

TEST_F(MediaUploadServiceTest, AFailedUploadNamesTheStatusAndTheBodyStartAndReportsNoFurther) {
  // Longer than the message may quote: of the 500 characters only the first 300 follow the status.
  const QByteArray body = QByteArray(500, 'x');
  fake.route(QStringLiteral("POST"), QStringLiteral("/api/media/upload"), FakeAnswer::text(body, "text/plain", 500));
  MediaUploadRequest request;
  request.mediaBytes = "abc";
  request.authToken = QStringLiteral("tok");
  const QString message = failureOf(service.uploadMedia(request, recorder()));
  EXPECT_EQ(message, QStringLiteral("Видео жүктеу сәтсіз: 500 ") + QString(300, u'x'));
  // Only the preparing and sending steps were reported. The size is asserted first because back()
  // needs a non-empty list.
  ASSERT_EQ(steps.size(), 2u);
  EXPECT_EQ(steps.back().progress, 0.24);

  // Both statuses become the sign-in exception with its fixed text, unlike the 500 above, which
  // quotes status and body.
  for (const int status : {401, 403}) {
    fake.route(QStringLiteral("POST"), QStringLiteral("/api/media/upload"), FakeAnswer::json(Json::object(), status));
    try {
      runTask(service.uploadMedia(request));
      ADD_FAILURE() << status;
    } catch (const AuthRequiredException& error) {
      EXPECT_EQ(error.message(), QStringLiteral("Authorization required"));
    }
  }
}

TEST_F(MediaUploadServiceTest, AnswersAreReadInTheirForms) {
  const QString own = primaryBase();
  struct Case {
    const char* name;
    QString body;
    std::function<void(const MediaVideoUploadResult&)> check;
  };
  // Beyond the plain shapes, the rows fix some less obvious choices. The service's own stream is
  // not accepted as a YouTube address, and loopback keeps http. An exact title key that is null
  // still hides Title, so the name falls back to f.mp4. A category of "4.5" is dropped without
  // looking at the 9 one level down.
  const std::vector<Case> cases = {
      {"empty", QString(),
       [](const MediaVideoUploadResult& r) {
         EXPECT_EQ(r.mediaUrl, QString());
         EXPECT_EQ(r.mediaType, QStringLiteral("video"));
         // A missing id is nullopt, while a missing media address is an empty string, so callers
         // test the two differently.
         EXPECT_EQ(r.id, std::nullopt);
       }},
      {"not JSON", QStringLiteral("OK"), [](const MediaVideoUploadResult& r) { EXPECT_EQ(r.mediaUrl, QString()); }},
      {"own stream as youtube", QStringLiteral(R"({"youtubeUrl": "%1/api/MediaFile/5/stream"})").arg(own),
       [](const MediaVideoUploadResult& r) { EXPECT_EQ(r.youtubeUrl, std::nullopt); }},
      {"outside vod", QStringLiteral(R"({"result": {"vodPlayUrl": "https://vod.example.test/v.m3u8"}})"),
       [](const MediaVideoUploadResult& r) {
         // One outside address under vodPlayUrl fills three fields, so the media and preview
         // addresses work without keys of their own.
         EXPECT_EQ(r.tencentUrl, QStringLiteral("https://vod.example.test/v.m3u8"));
         EXPECT_EQ(r.mediaUrl, QStringLiteral("https://vod.example.test/v.m3u8"));
         EXPECT_EQ(r.previewUrl, QStringLiteral("https://vod.example.test/v.m3u8"));
       }},
      {"plain http outside", QStringLiteral(R"({"url": "http://cdn.example.test/a.mp4"})"),
       [](const MediaVideoUploadResult& r) {
         // Plain http to an outside host is raised to https, with host and path kept.
         EXPECT_EQ(r.mediaUrl, QStringLiteral("https://cdn.example.test/a.mp4"));
       }},
      {"loopback http", QStringLiteral(R"({"url": "http://127.0.0.1:5050/a.mp4"})"),
       [](const MediaVideoUploadResult& r) { EXPECT_EQ(r.mediaUrl, QStringLiteral("http://127.0.0.1:5050/a.mp4")); }},
      {"nested deeper", QStringLiteral(R"({"payload": {"video": [{"fileUrl": "//cdn.example.test/b.mp4"}]}})"),
       [](const MediaVideoUploadResult& r) {
         // The search goes down through payload and video into the first list item, and an address
         // starting with two slashes is given https.
         EXPECT_EQ(r.mediaUrl, QStringLiteral("https://cdn.example.test/b.mp4"));
       }},
      {"category at its level only",
       QStringLiteral(R"({"item": {"mediaCategoryId": "4.5", "data": {"mediaCategoryId": 9}}})"),
       [](const MediaVideoUploadResult& r) { EXPECT_EQ(r.mediaCategoryId, std::nullopt); }},
      {"exact key even when null", QStringLiteral(R"({"title": null, "Title": "B", "originalFileName": "f.mp4"})"),
       [](const MediaVideoUploadResult& r) { EXPECT_EQ(r.title, QStringLiteral("f.mp4")); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The type passed in is what the result carries when the answer names none, as the empty case
    // shows.
    c.check(MediaUploadService::resultFromPayload(MediaUploadService::decodeResponse(c.body), QStringLiteral("video"),
                                                  std::nullopt));
  }
  // The uploader's own YouTube address is kept when the answer has none.
  EXPECT_EQ(MediaUploadService::resultFromPayload(Json::object(), QStringLiteral("video"),
                                                  QStringLiteral(" https://yt.example.test/watch?v=1 "))
                .youtubeUrl,
            QStringLiteral("https://yt.example.test/watch?v=1"));
  // A JSON value that is no object is wrapped under value so later steps always get an object. A
  // list is kept as compact text, hence the lost space, while a string is stored without its
  // quotes.
  EXPECT_EQ(MediaUploadService::decodeResponse(QStringLiteral("[1, 2]")), Json({{"value", "[1,2]"}}));
  EXPECT_EQ(MediaUploadService::decodeResponse(QStringLiteral("\"done\"")), Json({{"value", "done"}}));
}

TEST_F(MediaUploadServiceTest, CategoriesKeepTheUsableOnesInOrderWithTheStoredToken) {
  signIn();
  fake.route(
      QStringLiteral("GET"), QStringLiteral("/api/media/categories"),
      FakeAnswer::json(Json::array({{{"id", "3"}, {"name", "  Әдебиет "}, {"mediaType", " AUDIO "}, {"slug", "null"}},
                                    {{"id", 0}, {"name", "Жоқ"}},
                                    {{"id", 4}, {"name", " "}},
                                    7,
                                    {{"id", 5.5}, {"name", "Тарих"}, {"sortOrder", "2"}, {"slug", " tarih "}}})));
  const QList<MediaCategoryOption> options = runTask(service.fetchCategories(QStringLiteral("Audio")));
  // Two of five survive: the id of zero, the blank name and the bare number 7 are dropped without
  // failing the whole list.
  ASSERT_EQ(options.size(), 2);
  EXPECT_EQ(options[0].id, 3);
  EXPECT_EQ(options[0].name, QStringLiteral("Әдебиет"));
  EXPECT_EQ(options[0].mediaType, QStringLiteral("audio"));
  // The word null sent as text counts as no slug.
  EXPECT_EQ(options[0].slug, std::nullopt);
  // An id of 5.5 is rounded to 6, not cut to 5.
  EXPECT_EQ(options[1].id, 6);
  // An entry without a type becomes video, even though this list was asked for as audio.
  EXPECT_EQ(options[1].mediaType, QStringLiteral("video"));
  EXPECT_EQ(options[1].slug, QStringLiteral("tarih"));
  EXPECT_EQ(options[1].sortOrder, 2);
  const QList<FakeRequest> sent = requestsTo(QStringLiteral("/api/media/categories"));
  ASSERT_EQ(sent.size(), 1);
  // The type is put in lower case before it goes into the query.
  EXPECT_EQ(sent[0].queryValue(u"mediaType"), QStringLiteral("audio"));
  // No token is passed to the call, so it has to come from the signed-in session.
  EXPECT_EQ(sent[0].header(u"Authorization"), QStringLiteral("Bearer ") + *storedAccess());

  fake.route(QStringLiteral("GET"), QStringLiteral("/api/media/categories"), FakeAnswer::json(Json{{"items", {}}}));
  EXPECT_TRUE(runTask(service.fetchCategories(QStringLiteral("video"))).isEmpty());
  fake.route(QStringLiteral("GET"), QStringLiteral("/api/media/categories"), FakeAnswer::text("<html>"));
  // Unlike an upload answer, where text that is not JSON is tolerated, a category list that cannot
  // be parsed is an error.
  EXPECT_THROW(runTask(service.fetchCategories(QStringLiteral("video"))), FormatError);
  fake.route(QStringLiteral("GET"), QStringLiteral("/api/media/categories"), FakeAnswer::json(Json::array(), 502));
  EXPECT_EQ(failureOf(service.fetchCategories(QStringLiteral("video"))),
            QStringLiteral("Категориялар жүктелмеді: 502"));
}

TEST_F(MediaUploadServiceTest, DeletionChecksTheIdAndTheTokenAndNamesAFailure) {
  EXPECT_EQ(failureOf(service.deleteMediaUpload(QStringLiteral("   "), QStringLiteral("tok"))),
            QStringLiteral("Media id бос"));
  // Nobody has signed in here and no token is given, so there is none to fall back on.
  EXPECT_THROW(runTask(service.deleteMediaUpload(QStringLiteral("m1"))), AuthRequiredException);
  // Both refusals above happen before anything is sent.
  EXPECT_EQ(fake.requestCount(), 0);

  fake.route(QStringLiteral("DELETE"), QStringLiteral("/api/media/a/b c"), FakeAnswer::json(Json::object(), 204));
  runTask(service.deleteMediaUpload(QStringLiteral(" a/b c "), QStringLiteral("tok")));
  const QList<FakeRequest> sent = requestsTo(QStringLiteral("/api/media/a/b c"));
  ASSERT_EQ(sent.size(), 1);
  // The trimmed id is percent-encoded as a single path segment. An unescaped slash would split a/b
  // c into two segments and address something else.
  EXPECT_EQ(sent[0].target, QStringLiteral("/api/media/a%2Fb%20c"));
  EXPECT_EQ(sent[0].header(u"Authorization"), QStringLiteral("Bearer tok"));

  fake.route(QStringLiteral("DELETE"), QStringLiteral("/api/media/m2"),
             FakeAnswer::text("gone away", "text/plain", 404));
  // A 404 is reported like other failures, with status and body, and is not taken to mean the
  // media is already deleted.
  EXPECT_EQ(failureOf(service.deleteMediaUpload(QStringLiteral("m2"), QStringLiteral("tok"))),
            QStringLiteral("Медиа өшіру сәтсіз: 404 gone away"));
  fake.route(QStringLiteral("DELETE"), QStringLiteral("/api/media/m3"), FakeAnswer::json(Json::object(), 403));
  EXPECT_THROW(runTask(service.deleteMediaUpload(QStringLiteral("m3"), QStringLiteral("tok"))), AuthRequiredException);
}

}  // namespace
}  // namespace maralen::testing
