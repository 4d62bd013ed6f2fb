// The reader's document on disk: the book's folder, the download of a
// missing document, the one fresh copy of content that does not decode,
// and a file that cannot be read, which is kept.
#include "book_files_fixture.h"

#include "services/book_document_loader.h"
#include "services/book_service.h"
#include "storage/prefs_store.h"

#include <QFile>
#include <QFileInfo>

namespace maralen::testing {
namespace {

QString documentRoute(const QString& id) {
  return QStringLiteral("/api/Books/") + id + QStringLiteral("/protected-document");
}

class BookDocumentLoaderTest : public BookFilesTest {
 protected:
  // Builds a fresh service and loader for each call, so nothing held in memory passes from one
  // load to the next; only the disk and the preferences do. The loader has to live until the task
  // is finished, and the service is disposed after that.
  BookDocumentLoad load(const QString& id) {
    auto books = std::make_shared<BookService>();
    BookDocumentLoader loader(books);
    auto loading = loader.load(id);
    BookDocumentLoad done = finishThroughPauses(loading);
    books->dispose();
    return done;
  }
  // Reads the stored flag itself instead of the load result, so a test can tell whether the mark
  // reached the preferences.
  std::optional<bool> downloadedFlag(const QString& id) {
    const PrefsStore store = runTask(PrefsStore::getInstance());
    return store.getBool(BookService::kDownloadedPrefix + id);
  }
  int documentRequests(const QString& id) const { return int(requestsFor(documentRoute(id)).size()); }
};

// A segment without text gives "-", so it still takes its place in the list and a comparison
// notices it.
QStringList textsOf(const ReaderDocument& document) {
  QStringList out;
  for (const Segment& segment : document.segments) out << segment.text.value_or(QStringLiteral("-"));
  return out;
}

TEST_F(BookDocumentLoaderTest, AMissingDocumentIsDownloadedMarkedAndDecodedInIndexOrder) {
  // The segments are served in reverse order, so the expected texts prove sorting by index instead
  // of the order of arrival.
  const QByteArray served = R"([{"index":1,"type":"paragraph","text":"екі"},{"index":0,"type":"paragraph","text":"бір",
      "sentences":[{"index":4,"text":"бір"}]}])";
  fake.route("GET", documentRoute("d1"), FakeAnswer::json(served));
  const BookDocumentLoad done = load(QStringLiteral("d1"));
  ASSERT_EQ(done.status, BookDocumentLoad::Status::Loaded) << done.error.toStdString();
  ASSERT_TRUE(done.document);
  EXPECT_EQ(textsOf(*done.document), QStringList({"бір", "екі"}));
  // Keys are an index plus one, values are positions after sorting. Segment 0 gives key 1 and its
  // sentence 4 gives key 5, both at position 0; segment 1 gives key 2 at position 1.
  EXPECT_EQ(done.indexMap, (QHash<int, int>{{1, 0}, {5, 0}, {2, 1}}));
  EXPECT_EQ(done.folder, std::optional<QString>(bookDir("d1")));
  EXPECT_TRUE(done.images);
  EXPECT_TRUE(done.markedDownloaded);
  EXPECT_FALSE(done.reloaded);
  EXPECT_TRUE(QFileInfo(bookDir("d1") + "/images").isDir());
  // The file holds the served bytes unchanged; sorting happens in memory only.
  EXPECT_EQ(readBytes(documentOf("d1")), served);
  EXPECT_EQ(downloadedFlag("d1"), std::optional<bool>(true));
  EXPECT_EQ(documentRequests("d1"), 1);
}

// Each stored file is broken at a different stage: the text encoding, the JSON syntax or the shape
// of the content. The last two rows serve a broken copy as well, to show that the loader gives up
// after one replacement instead of fetching in a loop.
TEST_F(BookDocumentLoaderTest, ContentThatDoesNotDecodeIsReplacedByOneFreshCopy) {
  const QByteArray good = R"([{"index":0,"type":"paragraph","text":"жаңа"}])";
  const struct {
    const char* name;
    QByteArray stored;
    QByteArray served;
    BookDocumentLoad::Status status;
    QString error;  // empty: not compared
  } cases[] = {
      {"not UTF-8, repaired",
       "[{\"type\":\"paragraph\",\"text\":\"\xff\"}]",
       good,
       BookDocumentLoad::Status::Loaded,
       {}},
      {"not JSON, repaired", "[{\"type\":", good, BookDocumentLoad::Status::Loaded, {}},
      {"wrong shape, repaired", R"({"items":[]})", good, BookDocumentLoad::Status::Loaded, {}},
      {"not UTF-8 twice", "\xef\xbb", QByteArray("[\xc3\x28]"), BookDocumentLoad::Status::Unreadable,
       QStringLiteral("The book document is not UTF-8 text")},
      {"wrong shape twice", R"({"items":[]})", R"({"segments":{}})", BookDocumentLoad::Status::Unreadable,
       ReaderDocument::kNoSegmentsMessage},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Drops the requests of the row before, so the count of one holds for this row alone.
    fake.clearRequests();
    writeBytes(documentOf("d2"), c.stored);
    fake.route("GET", documentRoute("d2"), FakeAnswer::json(c.served));
    const BookDocumentLoad done = load(QStringLiteral("d2"));
    EXPECT_EQ(done.status, c.status) << done.error.toStdString();
    EXPECT_TRUE(done.reloaded);
    EXPECT_EQ(documentRequests("d2"), 1) << "one fresh copy, no more";
    // The fresh copy replaces the old one even if it is unreadable too, so after a failed repair
    // the disk holds what the server sent last.
    EXPECT_EQ(readBytes(documentOf("d2")), c.served) << "the broken copy is gone";
    if (c.status == BookDocumentLoad::Status::Loaded) {
      ASSERT_TRUE(done.document);
      EXPECT_EQ(textsOf(*done.document), QStringList({"жаңа"}));
    } else {
      EXPECT_FALSE(done.document);
      EXPECT_EQ(done.error, c.error);
    }
  }
}

TEST_F(BookDocumentLoaderTest, AFileThatCannotBeReadIsKeptAndNotFetchedAgain) {
  const QString id = QStringLiteral("d3");
  const QString path = documentOf(id);
  const struct {
    const char* name;
    // Returns void because ASSERT_TRUE leaves the function with a bare return; a failure in it
    // ends this lambda, not the whole test.
    std::function<void()> place;
    std::function<bool()> stillThere;
  } cases[] = {
      {"a folder in the document's place",
       [&] {
         ASSERT_TRUE(QDir().mkpath(path));
         // A file inside the folder makes a loss visible: clearing the path to make room for a
         // download would delete it too.
         writeBytes(path + "/underlines.json", R"([{"underline":true}])");
       },
       [&] { return QFileInfo(path).isDir() && QFileInfo::exists(path + "/underlines.json"); }},
      // The start of the process's own memory is never mapped: reading it
      // fails with an I/O error, whoever runs the test.
      {"a file whose read fails",
       [&] {
         QDir().mkpath(QFileInfo(path).absolutePath());
         ASSERT_TRUE(QFile::link(QStringLiteral("/proc/self/mem"), path));
       },
       [&] { return QFileInfo(path).isSymLink() && QFileInfo(path).symLinkTarget() == "/proc/self/mem"; }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fake.clearRequests();
    // The first case leaves a folder at the path where the second needs to put its link, so the
    // book's folder is emptied before each placement.
    QDir(bookDir(id)).removeRecursively();
    c.place();
    // Set to true beforehand, so the check at the end can tell whether the failed read cleared it.
    runTask(runTask(PrefsStore::getInstance()).setBool(BookService::kDownloadedPrefix + id, true));
    // A good document is on offer, so zero requests means the loader did not ask, not that the
    // server had nothing.
    fake.route("GET", documentRoute(id),
               FakeAnswer::json(QByteArray(R"([{"index":0,"type":"paragraph","text":"x"}])")));
    const BookDocumentLoad done = load(id);
    // Failed stands apart from Unreadable: the first means the bytes could not be read, the second
    // that they were read but did not decode.
    EXPECT_EQ(done.status, BookDocumentLoad::Status::Failed);
    EXPECT_FALSE(done.error.isEmpty());
    EXPECT_FALSE(done.reloaded);
    EXPECT_FALSE(done.document);
    EXPECT_TRUE(c.stillThere()) << "the unreadable file is kept";
    EXPECT_EQ(documentRequests(id), 0);
    EXPECT_EQ(downloadedFlag(id), std::optional<bool>(true)) << "the library still counts it as downloaded";
  }
}

TEST_F(BookDocumentLoaderTest, AnInvalidIdIsRefusedBeforeAnyFolderOrRequest) {
  for (const QString& id : {QStringLiteral("../x"), QStringLiteral(""), QStringLiteral("a/b")}) {
    SCOPED_TRACE(id.toStdString());
    const BookDocumentLoad invalid = load(id);
    EXPECT_EQ(invalid.status, BookDocumentLoad::Status::Failed);
    EXPECT_EQ(invalid.error, QStringLiteral("Кітап идентификаторы жарамсыз."));
    EXPECT_FALSE(invalid.folder);
    EXPECT_FALSE(invalid.images);
  }
  // Looks only at the book routes, so a request of the service to another address does not fail
  // the test.
  for (const FakeRequest& request : fake.requests())
    EXPECT_FALSE(request.path.startsWith(QStringLiteral("/api/Books"))) << request.path.toStdString();
  // Not even the parent folder exists, so the id is refused before any path is built on disk.
  EXPECT_FALSE(QFileInfo::exists(support() + "/books"));
}

TEST_F(BookDocumentLoaderTest, AnOwnerThatStopsWantingItEndsTheLoadBeforeTheDownload) {
  fake.route("GET", documentRoute("d5"), FakeAnswer::json(QByteArray("[]")));
  auto books = std::make_shared<BookService>();
  BookDocumentLoader loader(books);
  // The callback tells the loader whether its owner still wants the result. It says no from the
  // start, so the load ends as Abandoned, which is neither a success nor a failure.
  auto loading = loader.load(QStringLiteral("d5"), [] { return false; });
  const BookDocumentLoad done = finishThroughPauses(loading);
  books->dispose();
  EXPECT_EQ(done.status, BookDocumentLoad::Status::Abandoned);
  // A valid answer is routed for this id, so the missing request comes from the owner's refusal.
  EXPECT_EQ(documentRequests("d5"), 0);
  EXPECT_FALSE(QFileInfo::exists(documentOf("d5")));
}

}  // namespace
}  // namespace maralen::testing
