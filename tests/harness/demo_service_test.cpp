// The demo data as the program meets it: the demo service's answers over
// tests/data/demo and the generated catalogue, driven through the real
// service classes.
#include "documents/reader_document.h"
#include "models/user_model.h"
#include "services/book_files_fixture.h"
#include "services/book_remote_api.h"
#include "services/narration_highlighter.h"
#include "services/narration_timeline.h"
#include "services/network_image_cache.h"
#include "services/protected_book_document_service.h"
#include "services/reader_journey_service.h"
#include "services/routing_http_client.h"
#include "services/user_service.h"
#include "support/fake_service_demo.h"
#include "support/thread_gate.h"

#include <QCoreApplication>
#include <QDirIterator>
#include <QImage>
#include <QProcess>
#include <QScopeGuard>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <httplib.h>

#include <future>

namespace maralen::testing {
namespace {

// Read from the environment on every call. When the variable is unset the result is empty, and the
// paths built on it become relative to the current directory.
QString sourceDir() {
  return qEnvironmentVariable("MARALEN_SOURCE_DIR");
}

// MARALEN_BIN_DIR wins when it is set and not empty. Otherwise the folder is found from the test
// executable, two levels up and then into bin: an executable in /b/tests/harness gives
// /b/tests/harness/../../bin, which is /b/bin.
QString binDir() {
  QString bin = qEnvironmentVariable("MARALEN_BIN_DIR");
  if (bin.isEmpty()) bin = QCoreApplication::applicationDirPath() + QStringLiteral("/../../bin");
  return bin;
}

QString committedData() {
  return QDir(sourceDir()).filePath(QStringLiteral("tests/data/demo"));
}

// The second data root, found beside the built programs instead of in the source tree. It exists
// only once the demo_data target has been built, so the tests that walk or serve it assert that it
// is there first.
QString generatedData() {
  return QDir(binDir()).filePath(QStringLiteral("demo-data"));
}

// A file that cannot be opened throws instead of giving an empty value, so the EXPECT_NO_THROW of
// the folder walk reports it under that file's path.
Json readJson(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) throw std::runtime_error("cannot read " + path.toStdString());
  return parseJson(file.readAll());
}

// Seconds of sound in an audio file, as ffprobe reads it; negative when it
// cannot read it.
double audioSeconds(const QString& path) {
  QProcess probe;
  probe.start(QStringLiteral("ffprobe"),
              {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-show_entries"),
               QStringLiteral("format=duration"), QStringLiteral("-of"),
               QStringLiteral("default=noprint_wrappers=1:nokey=1"), path});
  // waitForFinished() is also false when ffprobe could not be started, so a machine without it
  // gets -1 here. The callers compare with a positive length, which turns -1 into a failed check
  // and not a skipped one.
  if (!probe.waitForFinished(kWallClockBoundMs) || probe.exitCode() != 0) return -1;
  bool ok = false;
  const double seconds = QString::fromUtf8(probe.readAllStandardOutput()).trimmed().toDouble(&ok);
  // ffprobe can end well and still print something that is no number, such as N/A for a file
  // without a known duration; that counts as unreadable too.
  return ok ? seconds : -1;
}

// One way to sign in and what the signed-in user must then report. The two roles are separate
// flags, and a row that leaves out the last value means "not an admin".
struct DemoAccountCase {
  const char* login;
  const char* password;
  const char* id;
  bool editor;
  bool admin = false;
};

// The second and third rows are the same account, reached once by user name and once by address,
// so both must give the id demo-editor. The admin row has editor false: being an admin must not
// make isEditor() true.
const DemoAccountCase kAccounts[] = {
    {"oqyrman", "oqu2026", "demo-reader", false},
    {"redaktor", "tuzetu2026", "demo-editor", true},
    {"redaktor@demo.maralen.invalid", "tuzetu2026", "demo-editor", true},
    {"basshy", "baqylau2026", "demo-admin", false, true},
};

// ---- the files

TEST(DemoData, EveryFileIsJsonAPictureOrSound) {
  // Checked before the walk because iterating over a missing folder just finds nothing; the
  // failure would then show up only in the counts at the end, without the hint to build the data.
  ASSERT_TRUE(QFileInfo(generatedData()).isDir()) << "build the demo_data target: " << generatedData().toStdString();
  // The checks inside the loop say nothing when the loop meets no file of a kind. These counts,
  // compared after the walk, are what makes an empty or half-built folder fail.
  int json = 0, pictures = 0, sounds = 0, clips = 0;
  for (const QString& root : {committedData(), generatedData()}) {
    QDirIterator walk(root, QDir::Files, QDirIterator::Subdirectories);
    while (walk.hasNext()) {
      const QString path = walk.next();
      // Taken relative to the root being walked, so the "src/" and "api/MediaFile/" tests below
      // work alike for both roots.
      const QString relative = QDir(root).relativeFilePath(path);
      SCOPED_TRACE(path.toStdString());
      // The books' sources: the generator reads them, nothing serves them.
      if (relative.startsWith(QStringLiteral("src/")) && relative.endsWith(QStringLiteral(".md"))) continue;
      if (path.endsWith(QStringLiteral(".json"))) {
        EXPECT_NO_THROW(readJson(path));
        ++json;
      } else if (path.endsWith(QStringLiteral(".png"))) {
        const QImage image(path);
        // An image that cannot be decoded is null and has width 0, so a damaged picture fails both
        // checks.
        EXPECT_FALSE(image.isNull());
        EXPECT_GE(image.width(), 100);
        ++pictures;
      } else if (path.endsWith(QStringLiteral(".mp3"))) {
        EXPECT_GT(audioSeconds(path), 5.0);
        ++sounds;
      } else if (relative.startsWith(QStringLiteral("api/MediaFile/")) &&
                 relative.endsWith(QStringLiteral("/stream"))) {
        // The players' clips: a few seconds each.
        EXPECT_GT(audioSeconds(path), 2.0);
        ++clips;
      } else {
        // A file of an unknown kind fails the test, so adding a new kind of demo file means adding
        // a branch for it above.
        ADD_FAILURE() << "neither JSON, a picture nor sound";
      }
    }
  }
  const Json books = readJson(generatedData() + QStringLiteral("/api/Books.json"));
  ASSERT_TRUE(books.is_array());
  int live = 0;
  // A book without a "deleted" key counts as live. Entries marked as deleted stay in the list but
  // must not help to reach the minimum of 12.
  for (const Json& book : books) live += book.value("deleted", false) ? 0 : 1;
  EXPECT_GE(live, 12);
  // A cover per book and at least one picture inside the documents.
  EXPECT_GT(pictures, live);
  EXPECT_GE(sounds, 2);
  // An exact count, unlike the minimums around it: a third clip fails here until the number is
  // raised. The stream test below names its two clips by path and would not notice a new one.
  EXPECT_EQ(clips, 2);
  EXPECT_GT(json, live);
}

TEST(DemoData, AnswerFilesOfTheDemoAllRead) {
  const DemoAnswers answers({committedData(), generatedData()});
  // The ids are compared as a list, so order matters as well as content: an account that is added,
  // removed or moved in the demo's accounts fails this test.
  QStringList ids;
  for (const DemoAccount& account : answers.accounts()) ids << account.id;
  EXPECT_EQ(ids,
            QStringList({QStringLiteral("demo-reader"), QStringLiteral("demo-editor"), QStringLiteral("demo-admin")}));
}

// ---- the answer-file format, through a plain client

class DemoAnswersTest : public ::testing::Test {
 protected:
  // Creates the parent folders as needed, so callers can name nested paths freely. The file is
  // flushed and closed when the QFile goes out of scope, before serve() can read it. The ASSERT
  // leaves only this helper; the calling test goes on.
  void write(const QString& relative, const QByteArray& text) {
    const QString path = QDir(folder.path()).filePath(relative);
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(text);
  }
  // Call it after the files are written, and again when more are added. It destroys the previous
  // DemoAnswers, so no request may be under way at that moment. The handler looks up the answers
  // member for each request and thus picks up a replacement.
  void serve() {
    answers = std::make_unique<DemoAnswers>(QStringList{folder.path()});
    fake.setFallback([this](const FakeRequest& request) { return answers->answer(request); });
  }
  // Verifies the service's certificate against the fake's own CA instead of switching verification
  // off. The timeouts are given in whole seconds, hence the division. Each call makes a new
  // client, which lets a test keep one request open on one client while it sends others on
  // another.
  httplib::Client client() {
    httplib::Client out(fake.baseUrl().toString().toStdString());
    out.set_ca_cert_path(FakeService::caCertificatePath().toStdString());
    out.enable_server_certificate_verification(true);
    out.set_connection_timeout(kWallClockBoundMs / 1000);
    out.set_read_timeout(kWallClockBoundMs / 1000);
    return out;
  }

  QTemporaryDir folder;
  FakeService fake;
  std::unique_ptr<DemoAnswers> answers;
};

TEST_F(DemoAnswersTest, TheMediaStreamsAnswerHeadAndRanges) {
  // This test reads the committed demo data and not the temporary folder, so it installs the
  // answers itself instead of calling serve().
  answers = std::make_unique<DemoAnswers>(QStringList{committedData()});
  fake.setFallback([this](const FakeRequest& request) { return answers->answer(request); });
  auto http = client();
  const struct {
    const char* path;
    const char* type;
  } streams[] = {{"/api/MediaFile/demo-audio-1/stream", "audio/mpeg"},
                 {"/api/MediaFile/demo-video-1/stream", "video/mp4"}};
  for (const auto& stream : streams) {
    SCOPED_TRACE(stream.path);
    // The request path is also the file's path below the data folder, so the expected bytes and
    // sizes come from the file itself and the clips can be replaced without touching this test.
    QFile file(committedData() + QString::fromLatin1(stream.path));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    const auto head = http.Head(stream.path);
    ASSERT_TRUE(head);
    EXPECT_EQ(head->status, 200);
    EXPECT_EQ(head->get_header_value("Content-Type"), stream.type);
    // A HEAD answer has to announce the full size of the file although it carries no body.
    EXPECT_EQ(head->get_header_value("Content-Length"), std::to_string(bytes.size()));
    EXPECT_TRUE(head->body.empty());
    // Both ends of a byte range are inclusive, so 0-0 asks for exactly one byte: the answer is a
    // 206 with the first byte of the file, and the total size follows the slash in Content-Range.
    const auto first = http.Get(stream.path, {{"Range", "bytes=0-0"}});
    ASSERT_TRUE(first);
    EXPECT_EQ(first->status, 206);
    EXPECT_EQ(first->get_header_value("Content-Range"), "bytes 0-0/" + std::to_string(bytes.size()));
    EXPECT_EQ(QByteArray::fromStdString(first->body), bytes.left(1));
  }
}

// The method in the file name picks the request it answers: things.POST.json serves POST
// /api/things, things.DELETE.json serves DELETE, and the plain things.json serves GET. PUT and
// PATCH have no file here and must get the 404 body.
TEST_F(DemoAnswersTest, MethodsChecksAndTheRefusalOfWhatHasNoAnswer) {
  // "Name|name" accepts either spelling of the field, and the error message uses the first one. An
  // empty string counts as missing, while a count of 0 counts as present, as the second and third
  // cases below show.
  write(QStringLiteral("api/things.POST.json"),
        R"({"status": 201, "headers": {"X-Made": "yes"}, "checks": {"required": ["Name|name", "count"]},
            "body": {"made": true}})");
  write(QStringLiteral("api/things.DELETE.json"), R"({"status": 204})");
  // A plain file goes out as it was written, so the expected GET body keeps the space in "[1, 2]".
  // The body of an answer file is written anew, so {"made": true} comes back without its space.
  write(QStringLiteral("api/things.json"), R"([1, 2])");
  serve();
  auto http = client();
  const struct {
    const char* method;
    std::string body;
    int status;
    std::string answer;
  } cases[] = {
      {"POST", R"({"name": "a", "count": 2})", 201, R"({"made":true})"},
      {"POST", R"({"Name": "a", "count": 0})", 201, R"({"made":true})"},
      {"POST", R"({"name": "", "count": 2})", 400,
       R"({"title":"One or more validation errors occurred.","status":400,"errors":{"Name":["The Name field is required."]}})"},
      {"POST", R"({"name": "a"})", 400,
       R"({"title":"One or more validation errors occurred.","status":400,"errors":{"count":["The count field is required."]}})"},
      {"POST", "not json", 400,
       R"({"title":"One or more validation errors occurred.","status":400,"errors":{"$":["The request body is not valid JSON."]}})"},
      {"DELETE", "", 204, ""},
      {"GET", "", 200, "[1, 2]"},
      {"PUT", "{}", 404, R"({"message":"Not found"})"},
      {"PATCH", "{}", 404, R"({"message":"Not found"})"},
      {"POST", "{}", 404, R"({"message":"Not found"})"},  // on another path below
  };
  // Counts the cases from 1 so that the last one can be told apart. With ten rows, n is 10 on the
  // tenth, which goes to /api/other, where no file answers. That row therefore has to stay last; a
  // new case belongs above it.
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.method) + " " + c.body);
    const std::string path = ++n == int(std::size(cases)) ? "/api/other" : "/api/things";
    // A method that is not named here falls through to GET, so a row with a new method needs a
    // branch of its own.
    httplib::Result result = std::string(c.method) == "POST"     ? http.Post(path, c.body, "application/json")
                             : std::string(c.method) == "PUT"    ? http.Put(path, c.body, "application/json")
                             : std::string(c.method) == "PATCH"  ? http.Patch(path, c.body, "application/json")
                             : std::string(c.method) == "DELETE" ? http.Delete(path)
                                                                 : http.Get(path);
    // The result is empty only when no HTTP answer arrived at all. A 400 or 404 is still a result,
    // so this separates a broken connection from a refusal.
    ASSERT_TRUE(result) << httplib::to_string(result.error());
    EXPECT_EQ(result->status, c.status);
    EXPECT_EQ(result->body, c.answer);
    if (c.status == 201) {
      EXPECT_EQ(result->get_header_value("X-Made"), "yes");
    }
    if (c.status == 400 || c.status == 404) {
      EXPECT_EQ(result->get_header_value("Content-Type"), "application/json; charset=utf-8");
    }
  }
}

TEST_F(DemoAnswersTest, ASequenceAnswersInTurnThenKeepsItsLastAnswer) {
  write(QStringLiteral("api/job.GET.json"),
        R"({"sequence": [{"status": 200, "body": {"n": 1}}, {"status": 202, "body": {"n": 2}}, {"status": 200,
            "body": {"n": 3}}]})");
  serve();
  auto http = client();
  // The second request carries a query and still takes the second answer: the turns are counted by
  // path, without the query. The fourth request comes after the sequence has run out and gets the
  // third answer again.
  const struct {
    const char* path;
    int status;
    int n;
  } turns[] = {{"/api/job", 200, 1}, {"/api/job?take=5", 202, 2}, {"/api/job", 200, 3}, {"/api/job", 200, 3}};
  for (const auto& turn : turns) {
    const auto got = http.Get(turn.path);
    ASSERT_TRUE(got);
    EXPECT_EQ(got->status, turn.status);
    EXPECT_EQ(Json::parse(got->body).value("n", 0), turn.n);
  }
  // A sequence stands alone, and each of its answers needs a status.
  for (const char* bad :
       {R"({"sequence": []})", R"({"sequence": [{"body": {}}]})", R"({"status": 200, "sequence": [{"status": 200}]})",
        R"({"sequence": [{"status": 200, "headers": {}}]})"}) {
    SCOPED_TRACE(bad);
    // The parser is called directly, without a server. It is given a name as well as the text
    // because the method is part of the file name.
    EXPECT_THROW(DemoAnswerFile::parse(QStringLiteral("x.GET.json"), QByteArray(bad)), DemoDataError);
  }
}

TEST_F(DemoAnswersTest, ADelayedAnswerGoesOnlyOnceItsWaitEndsAndHoldsNoOtherRequest) {
  write(QStringLiteral("api/slow.GET.json"),
        R"({"delayMs": 45000, "status": 503, "headers": {"X-Slow": "1"}, "body": {"title": "Service Unavailable"}})");
  write(QStringLiteral("api/quick.json"), R"([1])");
  write(QStringLiteral("api/none.GET.json"), R"({"delayMs": 0, "status": 200, "body": {"n": 0}})");
  serve();
  ThreadGate gate;
  // Replaces the real wait with the gate, so the 45 seconds are only recorded and never spent. It
  // must follow serve(), which creates the DemoAnswers that the pause is set on.
  answers->setPause([&gate](qint64 delayMs) { gate.pass(delayMs); });
  // The gate opens whatever happens, before the request is waited for.
  std::future<httplib::Result> slow;
  // Locals are destroyed in reverse order, so this guard runs before the future declared above it.
  // The future of std::async blocks in its destructor until the request ends; with the two
  // swapped, a failed ASSERT would wait forever for a request that the closed gate still holds.
  const auto opened = qScopeGuard([&gate] { gate.open(); });

  // std::launch::async is required: a deferred task would start only at get(), and the wait for a
  // held request would never be met.
  slow = std::async(std::launch::async, [this] { return client().Get("/api/slow"); });
  ASSERT_TRUE(waitUntil([&] { return gate.held() == 1; }, "the slow answer to wait"));
  EXPECT_EQ(gate.asked(), std::vector<qint64>({45000}));
  // Other requests are answered meanwhile, a "delayMs" of 0 without a wait.
  auto http = client();
  const auto quick = http.Get("/api/quick");
  ASSERT_TRUE(quick);
  EXPECT_EQ(quick->body, "[1]");
  const auto none = http.Get("/api/none");
  ASSERT_TRUE(none);
  EXPECT_EQ(none->status, 200);
  // Still only the one entry of the slow answer: neither the file without a delay nor the one with
  // "delayMs" 0 has asked for a pause.
  EXPECT_EQ(gate.asked().size(), 1u);
  // Waiting for zero seconds only looks at the state; "timeout" means that the answer has not
  // arrived yet.
  EXPECT_EQ(slow.wait_for(std::chrono::seconds(0)), std::future_status::timeout) << "answered before its wait ended";

  // The guard opens the gate once more when the test ends, so open() has to bear a second call.
  gate.open();
  const httplib::Result answer = slow.get();
  ASSERT_TRUE(answer) << httplib::to_string(answer.error());
  EXPECT_EQ(answer->status, 503);
  EXPECT_EQ(answer->get_header_value("X-Slow"), "1");
  EXPECT_EQ(Json::parse(answer->body).value("title", ""), "Service Unavailable");

  // One value below the range, one just above it, a fraction and a number written as a string. The
  // check after the loop shows that 120000 itself is still accepted, so the upper limit is
  // inclusive.
  for (const char* bad : {R"({"status": 200, "delayMs": -1})", R"({"status": 200, "delayMs": 120001})",
                          R"({"status": 200, "delayMs": 1.5})", R"({"status": 200, "delayMs": "10"})"}) {
    SCOPED_TRACE(bad);
    EXPECT_THROW(DemoAnswerFile::parse(QStringLiteral("x.GET.json"), QByteArray(bad)), DemoDataError);
  }
  EXPECT_EQ(DemoAnswerFile::parse(QStringLiteral("x.GET.json"), R"({"status": 200, "delayMs": 120000})").delayMs,
            120'000);
}

// `scripts/run --slow-home`: the home's books, categories, articles and
// banners are held 45 s, then refused; the rest of the demo answers as ever.
TEST_F(DemoAnswersTest, TheSlowHomeHoldsTheHomeListsThenRefusesThem) {
  // The slow folder is laid over the two usual ones. The generated data has its own
  // api/Books.json, yet /api/Books must be held and refused here, so the slow folder's answer has
  // to win.
  answers = std::make_unique<DemoAnswers>(QStringList{
      QDir(sourceDir()).filePath(QStringLiteral("tests/data/demo-slow")), committedData(), generatedData()});
  ThreadGate gate;
  answers->setPause([&gate](qint64 delayMs) { gate.pass(delayMs); });
  fake.setFallback([this](const FakeRequest& request) { return answers->answer(request); });
  const auto opened = qScopeGuard([&gate] { gate.open(); });

  // The paths carry query strings, and the answers must be found in spite of them.
  const std::vector<std::string> held = {"/api/Books?appId=kazakh_cyrillic",
                                         "/api/BookCategory?appId=kazakh_cyrillic&includeInactive=true",
                                         "/api/Articles?page=1&limit=20", "/api/Slider/active"};
  std::vector<std::future<httplib::Result>> waiting;
  // Each request gets a thread and a client of its own, because all four have to be held at the
  // same time for the count below to be reached.
  for (const std::string& path : held)
    waiting.push_back(std::async(std::launch::async, [this, path] { return client().Get(path); }));
  ASSERT_TRUE(waitUntil([&] { return gate.held() == int(held.size()); }, "the home's lists to be held"));
  EXPECT_EQ(gate.asked(), std::vector<qint64>(held.size(), 45'000));
  // Sent while the four lists are still held, so it shows both that other answers come at once and
  // that a held request does not block the service.
  const auto courses = client().Get("/api/Course");
  ASSERT_TRUE(courses);
  EXPECT_EQ(courses->status, 200);
  EXPECT_EQ(gate.asked().size(), held.size()) << "an answer outside the home's lists waited";

  gate.open();
  for (std::future<httplib::Result>& one : waiting) {
    const httplib::Result answer = one.get();
    ASSERT_TRUE(answer) << httplib::to_string(answer.error());
    EXPECT_EQ(answer->status, 503);
  }
}

TEST_F(DemoAnswersTest, MediaAnswersRangesAndHead) {
  QByteArray sound(4000, Qt::Uninitialized);
  // 251 is prime, so the pattern does not repeat in step with the round offsets used below. Byte 0
  // is 0, byte 1000 is 247 and byte 3000 is 239; a range served from the wrong place would not
  // compare equal.
  for (int i = 0; i < sound.size(); ++i) sound[i] = char(i % 251);
  write(QStringLiteral("uploads/b/audio_book.mp3"), sound);
  serve();
  auto http = client();
  // The end is inclusive: 1000-1999 is 1000 bytes, which is mid(1000, 1000) of the original.
  const auto ranged = http.Get("/uploads/b/audio_book.mp3", {{"Range", "bytes=1000-1999"}});
  ASSERT_TRUE(ranged);
  EXPECT_EQ(ranged->status, 206);
  EXPECT_EQ(ranged->get_header_value("Content-Range"), "bytes 1000-1999/4000");
  EXPECT_EQ(QByteArray::fromStdString(ranged->body), sound.mid(1000, 1000));
  // Without an end the range runs to the last byte, which is 3999 in a file of 4000.
  const auto tail = http.Get("/uploads/b/audio_book.mp3", {{"Range", "bytes=3000-"}});
  ASSERT_TRUE(tail);
  EXPECT_EQ(tail->status, 206);
  EXPECT_EQ(tail->get_header_value("Content-Range"), "bytes 3000-3999/4000");
  EXPECT_EQ(QByteArray::fromStdString(tail->body), sound.mid(3000));
  // The range begins after the last byte, so nothing can be served and the answer is 416, not an
  // empty 206.
  const auto past = http.Get("/uploads/b/audio_book.mp3", {{"Range", "bytes=5000-6000"}});
  ASSERT_TRUE(past);
  EXPECT_EQ(past->status, 416);
  const auto whole = http.Get("/uploads/b/audio_book.mp3");
  ASSERT_TRUE(whole);
  EXPECT_EQ(whole->status, 200);
  EXPECT_EQ(whole->get_header_value("Accept-Ranges"), "bytes");
  EXPECT_EQ(QByteArray::fromStdString(whole->body), sound);
  const auto head = http.Head("/uploads/b/audio_book.mp3");
  ASSERT_TRUE(head);
  EXPECT_EQ(head->status, 200);
  EXPECT_EQ(head->get_header_value("Content-Length"), "4000");
  EXPECT_EQ(head->get_header_value("Content-Type"), "audio/mpeg");
  EXPECT_TRUE(head->body.empty());
  // Answer files and the accounts are never served as plain files.
  write(QStringLiteral("service/accounts.json"), R"({"accounts": []})");
  write(QStringLiteral("api/x.POST.json"), R"({"status": 200})");
  // Builds the answers anew so that the two files just written belong to the folder being served;
  // otherwise a 404 could simply mean that they had not been noticed.
  serve();
  // Tried with and without the extension, because a plain .json file under api is reached without
  // it, as things.json is at /api/things.
  for (const char* path : {"/service/accounts.json", "/service/accounts", "/api/x.POST.json"}) {
    SCOPED_TRACE(path);
    const auto hidden = http.Get(path);
    ASSERT_TRUE(hidden);
    EXPECT_EQ(hidden->status, 404);
  }
}

// ---- the program refuses bad data

TEST(DemoServiceProgram, ABadFileStopsTheStartNamingTheFileAndTheError) {
  QString program = QDir(binDir()).filePath(QStringLiteral("maralen-fake-service"));
  ASSERT_TRUE(QFileInfo(program).isExecutable()) << program.toStdString();
  // The file to write, its text, and a piece of the message expected on standard error. The rows
  // cover broken JSON, missing, wrong and unknown keys, a sign-in answer without an accounts file,
  // and a broken plain list.
  const struct {
    const char* file;
    const char* text;
    const char* error;
  } cases[] = {
      {"api/a.POST.json", R"({"status": 200,})", "not valid JSON"},
      {"api/a.POST.json", R"({"body": {}})", "\"status\" is missing"},
      {"api/a.PUT.json", R"({"status": 42})", "\"status\" must be an integer from 100 to 599"},
      {"api/a.PATCH.json", R"({"status": 200, "bdy": {}})", "unknown key \"bdy\""},
      {"api/a.DELETE.json", R"({"status": 200, "checks": {"required": [3]}})", "\"required\" must be a list"},
      {"api/a.GET.json", R"({"status": 200, "account": "everyone"})", "\"account\" must be one of"},
      {"api/a.POST.json", R"({"status": 200, "account": "sign-in"})", "no folder has service/accounts.json"},
      {"api/books.json", R"([{"id": 1}})", "not valid JSON"},
      {"service/accounts.json", R"({"accounts": [{"id": "x"}]})", "every account needs \"username\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.file) + ": " + c.text);
    // A new folder for each case, so the one bad file is all the program finds and the message
    // cannot come from an earlier case.
    QTemporaryDir folder;
    const QString path = QDir(folder.path()).filePath(QString::fromLatin1(c.file));
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(c.text);
    // Closed by hand because another process reads the file while this QFile is still in scope;
    // unflushed text would reach it as an empty file.
    file.close();
    QProcess service;
    service.start(program, {QStringLiteral("--port"), QStringLiteral("0"), QStringLiteral("--data"), folder.path()});
    // A service that accepts the data keeps running, so it shows up here as a wait that runs out.
    ASSERT_TRUE(service.waitForFinished(kWallClockBoundMs)) << "the demo service started on bad data";
    EXPECT_EQ(service.exitCode(), 1);
    const QString error = QString::fromUtf8(service.readAllStandardError());
    // The program must name the resolved path, which differs from path when the temporary folder
    // lies behind a symbolic link. canonicalFilePath() is empty for a missing file, and contains()
    // is true for an empty string, so the file has to exist still at this point.
    EXPECT_TRUE(error.contains(QFileInfo(path).canonicalFilePath())) << error.toStdString();
    EXPECT_TRUE(error.contains(QString::fromLatin1(c.error))) << error.toStdString();
    EXPECT_TRUE(service.readAllStandardOutput().isEmpty());
  }
}

// ---- the real client against the demo

class DemoClientTest : public BookFilesTest {
 protected:
  void SetUp() override {
    BookFilesTest::SetUp();
    // A fatal failure in SetUp() makes GoogleTest skip the test body, so a missing build target
    // gives this one message and not a row of unrelated failures. TearDown() still runs.
    ASSERT_TRUE(QFileInfo(generatedData()).isDir()) << "build the demo_data target";
    answers = std::make_unique<DemoAnswers>(QStringList{committedData(), generatedData()});
    fake.setFallback([this](const FakeRequest& request) { return answers->answer(request); });
  }
  void TearDown() override {
    // The services are disposed before the base fixture takes down its part. The objects
    // themselves stay in the vector until the fixture is destroyed.
    for (auto& s : users) s->dispose();
    BookFilesTest::TearDown();
  }
  // The failure's message; fails the test when the task succeeds.
  template <typename T>
  QString failureOf(QCoro::Task<T>&& task) {
    // Only an AppError counts as the expected refusal. Another kind of exception passes through
    // and fails the test by itself.
    try {
      runTask(std::move(task));
    } catch (const AppError& error) {
      return error.message();
    }
    // FAIL() returns without a value and can't be used in a function that returns a QString;
    // ADD_FAILURE() records the failure and lets it go on to the empty result.
    ADD_FAILURE() << "the task succeeded";
    return QString();
  }
  // Created at the first call, so after SetUp() has finished, and the same object afterwards. A
  // sign-in therefore carries over to later calls within one test.
  UserService& user() {
    if (users.empty()) users.push_back(std::make_unique<UserService>());
    return *users.front();
  }

  std::unique_ptr<DemoAnswers> answers;
  std::vector<std::unique_ptr<UserService>> users;
};

TEST_F(DemoClientTest, EachDemoAccountSignsInLoadsItsProfileAndPreferencesAndRefreshes) {
  for (const DemoAccountCase& c : kAccounts) {
    SCOPED_TRACE(c.login);
    const UserModel signedIn = runTask(user().login(QString::fromUtf8(c.login), QString::fromUtf8(c.password)));
    EXPECT_EQ(signedIn.id, std::optional<QString>(QString::fromLatin1(c.id)));
    EXPECT_EQ(signedIn.isEditor(), c.editor);
    EXPECT_EQ(signedIn.isAdmin(), c.admin);
    const std::optional<QString> access = runTask(tokens->readToken());
    ASSERT_TRUE(access);
    EXPECT_FALSE(UserService::isJwtExpired(*access));
    // The token alone must identify the same user as the login answer did, so the demo's tokens
    // and its accounts have to agree on the id.
    const std::optional<UserModel> fromToken = UserService::buildUserFromToken(*access);
    ASSERT_TRUE(fromToken);
    EXPECT_EQ(fromToken->id, signedIn.id);

    const std::optional<UserModel> profile = runTask(user().getCurrentUser());
    ASSERT_TRUE(profile);
    EXPECT_EQ(profile->id, signedIn.id);
    EXPECT_EQ(profile->likedCount, 3);
    const std::optional<Json> preferences = runTask(user().getPreferences());
    ASSERT_TRUE(preferences);
    EXPECT_EQ(preferences->dump().find("fontSize") != std::string::npos, true) << preferences->dump();
    EXPECT_TRUE(runTask(user().updatePreferences(4294967295u, 20, false, 1.6, false)));

    // Overwriting the stored token gives the comparison below its meaning: without it, the token
    // would still be equal if the refresh had stored nothing. The demo must hand out the same
    // access token on refresh as at sign-in.
    runTask(tokens->writeToken(QStringLiteral("stale")));
    EXPECT_TRUE(runTask(user().tryRefreshSession()));
    EXPECT_EQ(runTask(tokens->readToken()), access);
    // All the rows share one service, so the session has to end before the next account signs in.
    runTask(user().logout());
  }
}

TEST_F(DemoClientTest, WrongPasswordsAreRefusedAndANewAccountRegistersAndSignsInAgain) {
  EXPECT_EQ(failureOf(user().login(QStringLiteral("oqyrman"), QStringLiteral("wrong"))),
            QStringLiteral("Invalid username or password"));
  const std::optional<UserModel> created = runTask(user().registerUser(
      QStringLiteral("zhana@demo.maralen.invalid"), QStringLiteral("zhana123"), QStringLiteral("zhana")));
  ASSERT_TRUE(created);
  EXPECT_EQ(created->username, std::optional<QString>(QStringLiteral("zhana")));
  // One request was enough: the first address and shape are answered.
  EXPECT_EQ(requestsFor(QStringLiteral("/api/Auth/register")).size(), 1);
  // Signing out and in again shows that the demo remembers an account made during the test: the
  // new name and password work, and the id is the one given at registration.
  runTask(user().logout());
  const UserModel again = runTask(user().login(QStringLiteral("zhana"), QStringLiteral("zhana123")));
  EXPECT_EQ(again.id, created->id);
  // The address is empty here, so the taken user name alone has to bring the refusal.
  EXPECT_EQ(failureOf(user().registerUser(QString(), QStringLiteral("x1"), QStringLiteral("zhana"))),
            QStringLiteral("Бұл логин немесе email бұрын тіркелген"));
}

TEST_F(DemoClientTest, TheDemoReadersJourneyListBoardAndInsight) {
  // The sign-in has to come first: the list, the leaderboard's own entry and the insight all
  // belong to the signed-in reader.
  runTask(user().login(QStringLiteral("oqyrman"), QStringLiteral("oqu2026")));
  ReaderJourneyService& journey = ReaderJourneyService::instance();
  const QList<ContinueReadingItem> items = runTask(journey.fetchContinueReading());
  // The article read to 96 % is finished; the book at 100 % stays.
  ASSERT_EQ(items.size(), 3);
  // The items are checked by position, so the order of the list is part of what is tested.
  EXPECT_EQ(items[0].id, QStringLiteral("demo-dala-sheberleri"));
  EXPECT_TRUE(items[1].isBook);
  EXPECT_EQ(items[2].progressPercent, 36);
  EXPECT_FALSE(items[2].isBook);

  const std::optional<ReaderLeaderboard> board = runTask(journey.fetchLeaderboard());
  ASSERT_TRUE(board);
  ASSERT_EQ(board->top.size(), 7);
  EXPECT_EQ(board->top.front().userName, QStringLiteral("Ақбота"));
  ASSERT_TRUE(board->me);
  EXPECT_EQ(board->me->userId, QStringLiteral("demo-reader"));
  EXPECT_EQ(board->me->rank, 3);

  const std::optional<ReaderInsight> insight = runTask(journey.fetchInsights());
  ASSERT_TRUE(insight);
  EXPECT_TRUE(insight->hasPercentileMoreThanReaders);
  // 72.5 has an exact binary form, so plain equality works here; a value such as 72.6 is better
  // compared with a tolerance.
  EXPECT_EQ(insight->percentileMoreThanReaders, 72.5);
  EXPECT_EQ(insight->fullReadsLast30Days, 6);
  runTask(user().logout());
}

TEST_F(DemoClientTest, ThePostWithoutAnAnswerFileGetsTheServicesRefusal) {
  runTask(user().login(QStringLiteral("oqyrman"), QStringLiteral("oqu2026")));
  HttpRequest request(QStringLiteral("POST"), primaryUrl(QStringLiteral("/api/User/favorites")));
  request.headers().set(QStringLiteral("Content-Type"), QStringLiteral("application/json"));
  request.setBody(R"({"bookId":"demo-kiiz-ui"})");
  // A 404 comes back as a response and is not thrown, which lets the checks below read the same
  // body twice: as JSON and as the message shown for the error.
  const HttpResponse response = runTask(user().sendAuthorized(std::move(request)));
  EXPECT_EQ(response.statusCode, 404);
  EXPECT_EQ(UserService::answerJson(response), std::optional<Json>(Json{{"message", "Not found"}}));
  EXPECT_EQ(UserService::parseErrorMessage(UserService::answerText(response), 404),
            std::optional<QString>(QStringLiteral("Not found")));
}

TEST_F(DemoClientTest, TheCatalogueItsCategoriesACoverAndADocument) {
  BookRemoteApi api;
  // The built-in shelf's books and categories are announced as deleted.
  QList<BookCategory> categories;
  for (const BookCategory& category : runTask(api.fetchCategories(30'000)))
    if (!category.deleted) categories << category;
  QList<BookModel> books;
  for (const BookModel& book : runTask(api.fetchBooks(30'000)))
    if (!book.deleted) books << book;
  // These are ASSERTs because the code below takes the first book of the list, which needs one to
  // exist.
  ASSERT_GE(books.size(), 12);
  ASSERT_GE(categories.size(), 4);
  // Holds only the live categories, so a live book that points to a deleted category fails below.
  QSet<QString> categoryIds;
  for (const BookCategory& category : categories) categoryIds.insert(category.id);
  for (const BookModel& book : books) {
    SCOPED_TRACE(book.id.toStdString());
    ASSERT_TRUE(book.categoryId);
    EXPECT_TRUE(categoryIds.contains(*book.categoryId));
    EXPECT_FALSE(book.title.isEmpty());
    EXPECT_FALSE(book.author.value_or(QString()).isEmpty());
    ASSERT_TRUE(book.description);
    EXPECT_FALSE(book.description->isEmpty());
    ASSERT_TRUE(book.coverUrl);
    // The address must already be complete and lead to the fake service, since the cover is loaded
    // below from a QUrl made of it as it stands.
    EXPECT_TRUE(book.coverUrl->startsWith(primaryBase())) << book.coverUrl->toStdString();
  }

  const BookModel& first = books.front();
  const QImage cover = runTask(NetworkImageCache::load(QUrl(*first.coverUrl)));
  EXPECT_EQ(cover.size(), QSize(600, 900));

  auto client = RoutingHttpClient::create();
  const QByteArray bytes = runTask(ProtectedBookDocumentService::instance().download(first.id, client, {}));
  client->close();
  const ReaderDocument document = ReaderDocument::decode(bytes);
  // More than ten segments also makes sure that there is a first one to compare with the title.
  ASSERT_GT(document.segments.size(), 10);
  EXPECT_EQ(document.segments.front().text, std::optional<QString>(first.title));
  bool heading = false, table = false, image = false;
  for (const Segment& segment : document.segments) {
    heading = heading || segment.isHeading();
    table = table || segment.isTable();
    image = image || segment.isImage();
  }
  EXPECT_TRUE(heading);
  EXPECT_TRUE(table);
  EXPECT_TRUE(image);
}

TEST_F(DemoClientTest, NarrationAndItsTimelineDownloadAndTheHighlightFollowsTheSpeech) {
  BookRemoteApi api;
  const QList<BookModel> books = runTask(api.fetchBooks(30'000));
  QStringList narrated;
  for (const BookModel& book : books)
    if (book.audioBookPath) narrated << book.id;
  // The loop below would pass without a single check if no book had narration, so the number is
  // settled first.
  ASSERT_GE(narrated.size(), 2);

  for (const QString& id : narrated) {
    SCOPED_TRACE(id.toStdString());
    auto download = DownloadManager::instance().downloadAudioAndTimeline(id, {});
    const DownloadResult result = finishThroughPauses(download);
    ASSERT_TRUE(result.success) << result.error.value_or(QString()).toStdString();
    // Measured on the downloaded file and not on the one in the data folder, so a cut-off download
    // would show as a wrong length.
    const double seconds = audioSeconds(audioOf(id));
    Timeline timeline = NarrationTimeline::parseFile(timelineOf(id));
    ASSERT_GT(timeline.size(), 5);
    // Changes the timeline in place; the checks below and the highlighter both work on the result.
    NarrationTimeline::preprocess(timeline);
    // The spans cover the recording: the last one ends where the speech does
    // (a short pause and the encoder's padding after it).
    EXPECT_GT(timeline.last().endTime, seconds - 1.5);
    EXPECT_LE(timeline.last().endTime, seconds + 0.1);

    auto client = RoutingHttpClient::create();
    const ReaderDocument document =
        ReaderDocument::decode(runTask(ProtectedBookDocumentService::instance().download(id, client, {})));
    client->close();
    // Entry k reads the segment the reader highlights for it: the one after
    // the title and the byline, k places on. Spoken spans last as long as
    // their text takes to say; a table or a picture gets a short pause.
    const qint64 offset = NarrationHighlighter::kEventIndexOffset;
    // Has to be an ASSERT, because the loop reads segment k + offset for each entry. With an
    // offset of 2, ten entries need twelve segments, and entry 0 belongs to segment 2.
    ASSERT_EQ(qint64(document.rawSegments.size()), qint64(timeline.size()) + offset);
    for (qsizetype k = 0; k < timeline.size(); ++k) {
      const TimelineEntry& entry = timeline[k];
      SCOPED_TRACE(k);
      EXPECT_EQ(entry.index, qint64(k));
      const Json& segment = document.rawSegments[size_t(k + offset)];
      EXPECT_EQ(segment.value("index", -1), k + offset);
      const QString text = fromStd(segment.value("text", std::string()));
      // The length of this one entry; inside the loop it hides the length of the whole recording,
      // which has the same name.
      const double seconds = entry.endTime - entry.startTime;
      if (text.isEmpty()) {
        EXPECT_NEAR(seconds, 0.8, 0.01) << segment.dump();
      } else {
        // Seconds per character, within wide limits: a text of 100 characters must take between 2
        // and 25 seconds. A span that belongs to another, much longer or shorter segment falls
        // outside.
        EXPECT_GT(seconds / text.size(), 0.02) << text.toStdString();
        EXPECT_LT(seconds / text.size(), 0.25) << text.toStdString();
      }
    }

    QList<HighlightEvent> events;
    NarrationHighlighter highlighter([&](const HighlightEvent& event) { events.append(event); });
    highlighter.setTimeline(timeline);
    // The first, middle and last entries; of seven these are 0, 3 and 6. The loop asserts more
    // than five entries above, so the three are distinct.
    for (const qsizetype at : {qsizetype(0), timeline.size() / 2, timeline.size() - 1}) {
      const TimelineEntry& entry = timeline[at];
      // The middle of the span in milliseconds, far from both neighbours: 2.0 to 3.0 seconds gives
      // 2500. The highlighter looks kPredictionMs ahead of the position it is given, so that much
      // is taken off for its prediction to land in the middle.
      const qint64 middleMs = qint64((entry.startTime + entry.endTime) / 2 * 1000);
      // Forgets the events of the previous position, so last() below can only be an answer to this
      // one.
      events.clear();
      highlighter.updateWithPrediction(middleMs - NarrationHighlighter::kPredictionMs);
      // Events are held back to be merged, so the test clock is moved just past that wait for the
      // pending one to come out.
      clock->advance(NarrationHighlighter::kCoalesceMs + 1);
      ASSERT_FALSE(events.isEmpty());
      // The event carries the index of the segment in the document, not of the entry in the
      // timeline, so the offset is added.
      EXPECT_EQ(events.last().index, std::optional<qint64>(entry.index + NarrationHighlighter::kEventIndexOffset));
    }
  }
}

}  // namespace
}  // namespace maralen::testing
