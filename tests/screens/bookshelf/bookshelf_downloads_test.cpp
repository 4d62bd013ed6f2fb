/*
 * Runs the shelf's state object through downloads, image jobs, deletions and retries, and checks
 * the outcome in several places at once: the state and its notices, the stored rows, the files on
 * disk and the requests the fake server saw. A test stores its books, waits until the shelf lists
 * them and then calls the operation. Calls that must be observed halfway are kept as tasks and
 * driven to a condition; the rest are run to their end. Image work goes on after its call has
 * returned, so those tests follow it through the stored transfer job.
 */
#include "bookshelf_fixture.h"

#include "services/book_service.h"
#include "theme/shelf_tokens.h"

#include <QDir>
#include "storage/sql_database.h"

namespace maralen::testing {
namespace {

// Noon UTC on 1 January 2024 plus the given days, so dayOf(2) is "2024-01-03T12:00:00Z". Fixed
// days give the books distinct, repeatable dates.
QString dayOf(int day) {
  return QDateTime(QDate(2024, 1, 1), QTime(12, 0), Qt::UTC).addDays(day).toString(Qt::ISODate);
}

// Builds an object with its list under "segments": one text segment, then the images. A count of 2
// names pic0.png and pic1.png; a count of 0 leaves the text alone, which gives a book no image
// job.
QByteArray documentWithImages(int count, const QString& prefix = QStringLiteral("pic")) {
  Json segments = Json::array();
  segments.push_back(Json{{"type", "text"}, {"text", "Бірінші бет"}});
  for (int i = 0; i < count; ++i)
    segments.push_back(Json{{"type", "image"}, {"url", toStd(QStringLiteral("%1%2.png").arg(prefix).arg(i))}});
  return QByteArray::fromStdString(Json{{"segments", segments}}.dump());
}

// Adds a shelf that has finished loading and direct reads of the stored jobs to the common
// fixture.
class BookshelfDownloadsTest : public BookshelfTest {
 protected:
  // A started shelf listing `books` (stored with ready covers).
  BookshelfScreenState& shelfOf(QList<BookModel> books, BookshelfParams params = {}) {
    for (BookModel& b : books) b.localCoverPath = QStringLiteral("/covers/") + b.id;
    storeBooks(books);
    BookshelfScreenState& shelf = make(std::move(params));
    // The first list from the database, also when it is empty: no watcher's
    // first answer is still on its way when the test ends.
    EXPECT_TRUE(
        drive([&] { return !shelf.isLoading() && shelf.shelfBooks().size() == books.size(); }, "the listed books"));
    return shelf;
  }
  // The stored job of that id, completed ones included.
  std::optional<TransferJob> jobOf(const QString& id) {
    for (const TransferJob& job : allJobs())
      if (job.id == id) return job;
    return std::nullopt;
  }
  // Reads the table itself with no condition, so jobs in any status are returned and an empty list
  // proves that none was stored.
  QList<TransferJob> allJobs() {
    const std::shared_ptr<SqlDatabase> db = runTask(BookLocalDb::instance().database());
    const SqlRows rows = runTask(db->query(QStringLiteral("transfer_jobs"), SqlQueryOptions{}));
    QList<TransferJob> jobs;
    for (const SqlRow& row : rows) jobs << TransferJob::fromDbMap(row);
    return jobs;
  }
  // Throws when the book is missing, so a lost book stops the test and cannot pass for one that is
  // not downloaded.
  const BookModel& listed(const QString& id) const {
    for (const BookModel& b : state->shelfBooks())
      if (b.id == id) return b;
    throw std::runtime_error("not listed");
  }
};

TEST_F(BookshelfDownloadsTest, OneDownloadWalksItsStatusLinesAndMarksTheBook) {
  serveDocument("d1", documentWithImages(0));
  BookshelfScreenState& shelf = shelfOf({shelfBook("d1")});
  QStringList statuses;
  QObject::connect(&shelf, &BookshelfScreenState::downloadChanged, &shelf, [&] {
    // The signal may come more than once with the same text, and the status may be empty. Keeping
    // non-empty changes alone leaves the sequence a reader would see.
    const QString s = shelf.downloadStatus().value("d1");
    if (!s.isEmpty() && (statuses.isEmpty() || statuses.last() != s)) statuses << s;
  });
  // Kept as a task and not run to its end: the book must count as downloading as soon as the call
  // has returned.
  auto first = shelf.downloadBook(listed("d1"));
  EXPECT_TRUE(shelf.isDownloading("d1"));
  auto second = shelf.downloadBook(listed("d1"));  // a second tap while it runs
  // The second call ends at once and starts nothing, which the single request counted below
  // confirms.
  EXPECT_TRUE(second.isReady());
  ASSERT_TRUE(drive([&] { return first.isReady(); }, "the download"));
  EXPECT_EQ(statuses, QStringList({"Жүктеу басталды...", "Кітап мазмұны жүктелуде...", "Кітап дайындалуда..."}));
  EXPECT_EQ(requestsTo("/api/Books/d1/protected-document"), 1);
  EXPECT_FALSE(shelf.isDownloading("d1"));
  EXPECT_TRUE(listed("d1").isDownloaded);
  EXPECT_TRUE(stored("d1").isDownloaded);
  EXPECT_EQ(stored("d1").localFilePath, std::optional<QString>(documentOf("d1")));
  EXPECT_TRUE(QFile::exists(documentOf("d1")));
  ASSERT_FALSE(shelf.notices().isEmpty());
  EXPECT_EQ(shelf.notices().last().kind, ScreenNotice::Kind::Success);
  EXPECT_EQ(shelf.notices().last().text, QStringLiteral("Кітап дайын"));
  // One save for the whole download, although the state changed several times on the way.
  ASSERT_EQ(journey->saves.size(), 1);
  EXPECT_EQ(journey->saves.front(), std::make_tuple(QString("d1"), QString("book"), true));
  EXPECT_TRUE(allJobs().isEmpty());  // no images: no job

  // The card of a downloaded book opens it and counts the open.
  runTask(shelf.openDownloadedBook(listed("d1")));
  EXPECT_EQ(opened, QStringList({"d1"}));
  EXPECT_EQ(recommendations->opens, QStringList({"d1@bookshelf_open"}));
}

// With 25 images the call itself handles the first 20 and returns the 5 it leaves to the
// background. The job row counts all 25 from the start and stays "running" until the last is
// handled.
TEST_F(BookshelfDownloadsTest, TwentyImagesComeBeforeTheCallReturnsAndTheRestInTheBackground) {
  serveDocument("im", documentWithImages(25));
  BookshelfScreenState& shelf = shelfOf({shelfBook("im")});
  // Puts the document on disk first, because the image paths are read from the book's folder.
  runTask(BookService().downloadBook("im"));
  auto images = shelf.downloadBookImages(listed("im"), bookDir("im"));
  ASSERT_TRUE(drive([&] { return images.isReady(); }, "the first batch", 100));
  EXPECT_EQ(runTask(images), 5);
  std::optional<TransferJob> job = jobOf("book_images_im");
  ASSERT_TRUE(job);
  EXPECT_EQ(job->type, QStringLiteral("book_images"));
  EXPECT_EQ(job->bookId, std::optional<QString>("im"));
  EXPECT_EQ(job->total, 25);
  // The background may have handled one more by the time this looks.
  EXPECT_GE(job->completed, 20);
  EXPECT_LE(job->completed, 21);
  EXPECT_EQ(job->status, QStringLiteral("running"));
  EXPECT_GE(filesIn(bookDir("im") + "/images").size(), 20);
  // The finished job keeps its row, so it can still be looked up here and its final count read.
  ASSERT_TRUE(drive([&] { return jobOf("book_images_im")->status == QStringLiteral("completed"); }, "the rest", 100));
  EXPECT_EQ(jobOf("book_images_im")->completed, 25);
  EXPECT_EQ(filesIn(bookDir("im") + "/images").size(), 25);
}

// The document's paths come first and the record's are the fallback. A document that is absent,
// broken, too large or of another shape gives an empty list, not an error.
TEST_F(BookshelfDownloadsTest, ImagePathsComeFromTheDocumentOrTheBookRecord) {
  const QString folder = bookDir("p1");
  const QString document = folder + "/segments/book_segments.json";
  struct Case {
    const char* name;
    std::optional<QByteArray> content;
    QStringList paths;
  };
  // A path may stand under "url" or "path". In the mixed list the text segment, the numeric url
  // and the bare 7 are skipped without losing the rest, and the repeated a.png is kept twice.
  const Case cases[] = {
      {"no document", std::nullopt, {}},
      {"not JSON", QByteArray("{\"segments\": ["), {}},
      {"a list of segments",
       QByteArray(R"([{"type":"image","url":"a.png"},{"type":"image","path":"b.png"},{"type":"text"},)"
                  R"({"type":"image","url":5},{"type":"image","url":"a.png"},7])"),
       {"a.png", "b.png", "a.png"}},
      {"segments under a key", documentWithImages(2), {"pic0.png", "pic1.png"}},
      {"an object without segments", QByteArray(R"({"items":[{"type":"image","url":"a.png"}]})"), {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Removes the previous case's file, so a case without content really finds none.
    QFile::remove(document);
    if (c.content) writeBytes(document, *c.content);
    EXPECT_EQ(BookshelfScreenState::extractImagePathsFromSegments(folder), c.paths);
  }
  // A document over 45 MiB is not read.
  QByteArray huge = documentWithImages(1);
  // 50,000,000 bytes are more than the limit of 47,185,920. Spaces after the object keep it valid
  // JSON with one image, so its size is the reason for the empty result.
  huge.append(QByteArray(50'000'000 - huge.size(), ' '));
  writeBytes(document, huge);
  EXPECT_TRUE(BookshelfScreenState::extractImagePathsFromSegments(folder).isEmpty());

  // Paths under "images/" give way to the record's; no paths, no job.
  writeBytes(document, documentWithImages(1, QStringLiteral("images/x")));
  BookModel book = shelfBook("p1");
  // The document names images/x0.png and the record rec0.png. The file checked below shows which
  // of the two was fetched.
  book.imagePaths = QStringList({"rec0.png"});
  BookshelfScreenState& shelf = shelfOf({});
  auto images = shelf.downloadBookImages(book, folder);
  ASSERT_TRUE(drive([&] { return images.isReady(); }, "the record's images", 100));
  // One image fits in the first batch of 20, so nothing is left for the background.
  EXPECT_EQ(runTask(images), 0);
  EXPECT_EQ(jobOf("book_images_p1")->total, 1);
  EXPECT_TRUE(QFile::exists(folder + "/images/rec0.png"));
  writeBytes(document, QByteArray("[]"));
  EXPECT_EQ(runTask(shelf.downloadBookImages(shelfBook("p2"), bookDir("p2"))), 0);
  // The call returns 0 both when all images are done and when there were none, so the missing row
  // is what tells the two apart.
  EXPECT_FALSE(jobOf("book_images_p2"));
}

// The notice is chosen from the error text alone, so rewording an error elsewhere can move it to
// another bar.
TEST(BookshelfFailureMessages, TheFailureTextChoosesTheBar) {
  struct Case {
    QString error;
    QString text;
    QColor background;
    bool retry;
  };
  // Known phrases are found inside longer texts: the third case has a retry prefix before the
  // connection phrase and still gets the connection bar. A text that matches nothing, such as
  // "disk full", gets the general message. The book without content is the one case in orange and
  // without a retry.
  const Case cases[] = {
      {BookService::kNoContentMessage, "Кітап жоқ", ShelfTokens::orange(), false},
      {"Exception: Failed to download book segments: 404", "Кітап мазмұны табылмады", ShelfTokens::red(), true},
      {"قايتا سىناپ كورىڭىز 3 次: Интернет жалғанбады", "Интернет жалғанбады", ShelfTokens::red(), true},
      {"Жалғаным өте баяу", "Интернет жалғанбады", ShelfTokens::red(), true},
      {"disk full", "Кітапты түсіруде қателік байқалды", ShelfTokens::red(), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.error.toStdString());
    const ScreenNotice m = BookshelfScreenState::downloadFailureNotice(c.error, shelfBarColors());
    // Has to stop the case here, as the background is dereferenced two lines below.
    ASSERT_TRUE(m.background.has_value());  // a plain bar
    EXPECT_EQ(m.text, c.text);
    EXPECT_EQ(*m.background, c.background);
    EXPECT_EQ(!m.actionLabel.isEmpty(), c.retry);
    if (c.retry) {
      EXPECT_EQ(m.actionLabel, QStringLiteral("Қайталау"));
    } else {
      // With no action to offer, the bar carries a fixed time of 4,000 ms.
      EXPECT_EQ(m.durationMs, std::optional<qint64>(4'000));
    }
  }
}

TEST_F(BookshelfDownloadsTest, ABookWithoutContentShowsTheOrangeBarAndIsReported) {
  BookshelfScreenState& shelf = shelfOf({shelfBook("nc")});
  // The status is saved before the download, which then fails without asking the server for the
  // document.
  runTask(shelf.bookService().saveBookNoContentStatus("nc"));
  runTask(shelf.downloadBook(listed("nc")));
  EXPECT_EQ(requestsTo("/api/Books/nc/protected-document"), 0);
  EXPECT_FALSE(shelf.isDownloading("nc"));
  ASSERT_FALSE(shelf.notices().isEmpty());
  const ScreenNotice& bar = shelf.notices().last();
  EXPECT_EQ(bar.text, QStringLiteral("Кітап жоқ"));
  EXPECT_EQ(bar.background, std::optional<QColor>(ShelfTokens::orange()));
  EXPECT_FALSE(bar.hasAction());
  EXPECT_FALSE(listed("nc").isDownloaded);
  // The report may arrive after the download has ended, so the test waits for it.
  ASSERT_TRUE(drive([&] { return reports().size() == 1; }, "the failure report"));
  const Json report = reports().front();
  EXPECT_EQ(report.at("errorMessage"), toStd("Book download failed: " + BookService::kNoContentMessage));
  // The details are sent as text, numbers and flags included: "0.0" and "false", not 0.0 and
  // false. The status is the line that was showing when the download failed.
  const Json info = infoOf(report);
  EXPECT_EQ(info.at("source"), "book_download");
  EXPECT_EQ(info.at("bookId"), "nc");
  EXPECT_EQ(info.at("progress"), "0.0");
  EXPECT_EQ(info.at("status"), "Кітап мазмұны жүктелуде...");
  EXPECT_EQ(info.at("chinaMode"), "false");
  EXPECT_EQ(info.at("bulkDownload"), "false");
}

TEST_F(BookshelfDownloadsTest, BadIdsAndAMissingSupportFolderStopBeforeAnyFileOrRequest) {
  // A bystander folder under the support folder. Its file must survive the deletion of a book
  // whose id climbs out with "../".
  const QString outside = QDir(support()).filePath("victim");
  writeBytes(outside + "/keep.txt", "keep");
  BookshelfScreenState& shelf = shelfOf({});
  for (const QString& id : {QStringLiteral("../victim"), QStringLiteral("a/b"), QString()}) {
    SCOPED_TRACE(id.toStdString());
    BookModel bad = shelfBook("x");
    bad.id = id;
    // Marked as downloaded, so the refusal to delete rests on the id and not on this flag.
    bad.isDownloaded = true;
    runTask(shelf.downloadBook(bad));
    EXPECT_EQ(shelf.notices().last().text, QStringLiteral("Кітап идентификаторы жарамсыз."));
    // No progress entry is left behind, so the refused book does not appear to be downloading.
    EXPECT_TRUE(shelf.downloadProgress().isEmpty());
    runTask(shelf.deleteDownloadedBook(bad));
    EXPECT_EQ(shelf.notices().last().text, QStringLiteral("Кітап идентификаторы жарамсыз."));
  }
  EXPECT_TRUE(QFile::exists(outside + "/keep.txt"));
  // The shelf sends requests of its own when it starts. The total equals those three kinds
  // together, so none was sent for a bad id.
  EXPECT_EQ(fake.requestCount(), requestsTo("/health") + requestsTo("/api/BookCategory") + requestsTo("/api/Books"));

  supportAvailable = false;
  // From here the failed download adds one notice and the deletion adds none, which makes the
  // final count one more.
  const int shown = int(shelf.notices().size());
  runTask(shelf.downloadBook(shelfBook("ok1")));
  EXPECT_EQ(shelf.notices().last().text, QStringLiteral("Құрылғы storage рұқсаты шектеулі"));
  EXPECT_TRUE(shelf.downloadProgress().isEmpty());
  EXPECT_TRUE(shelf.downloadStatus().isEmpty());
  runTask(shelf.deleteDownloadedBook(shelfBook("ok1")));
  EXPECT_EQ(shelf.notices().size(), shown + 1);  // a deletion shows nothing
}

// Deleting removes the folder and clears the row, but only after a yes. Clearing all goes through
// the same books with one question and one closing message.
TEST_F(BookshelfDownloadsTest, DeletingAsksFirstAndClearingAllShowsOneMessage) {
  BookModel a = shelfBook("da", dayOf(1));
  BookModel b = shelfBook("db", dayOf(2));
  for (BookModel* book : {&a, &b}) {
    // Real files, so that the test can see the folders go.
    writeBytes(documentOf(book->id), "[]");
    book->isDownloaded = true;
  }
  BookshelfScreenState& shelf = shelfOf({a, b});
  ASSERT_TRUE(listed("da").isDownloaded);

  answerYes = false;
  runTask(shelf.confirmDeleteBook(listed("da")));
  // The fixture records a question as its title and text joined by a bar. After a no, the file
  // must still be there.
  EXPECT_EQ(questions, QStringList({"Кітапты өшіру|«Кітап da» кітабын өшіргіңіз келе ме? Барлық жүктелген "
                                    "файлдар өшіріледі."}));
  EXPECT_TRUE(QFile::exists(documentOf("da")));

  answerYes = true;
  runTask(shelf.confirmDeleteBook(listed("da")));
  EXPECT_FALSE(QFileInfo::exists(bookDir("da")));
  EXPECT_FALSE(stored("da").isDownloaded);
  // Accepts a path that is absent as well as one that is empty.
  EXPECT_EQ(stored("da").localFilePath.value_or(QString()), QString());
  EXPECT_EQ(shelf.notices().last().text, QStringLiteral("«Кітап da» кітабы өшірілді"));
  EXPECT_EQ(shelf.notices().last().background, std::optional<QColor>(ShelfTokens::green()));
  // A deletion is saved to the journey as well, with false where a download saves true.
  EXPECT_EQ(journey->saves.last(), std::make_tuple(QString("da"), QString("book"), false));

  // A folder already gone: nothing changes and nothing is shown.
  const qsizetype shown = shelf.notices().size();
  runTask(shelf.deleteDownloadedBook(shelfBook("da")));
  EXPECT_EQ(shelf.notices().size(), shown);

  // Clearing all asks with the count and shows one message.
  ASSERT_TRUE(drive([&] { return !listed("da").isDownloaded; }));
  questions.clear();
  runTask(shelf.confirmClearAllDownloaded());
  // The question counts 1 and not 2, because the shelf has by now listed the first book as no
  // longer downloaded.
  EXPECT_EQ(questions, QStringList({"Барлық кітапты өшіру|1 кітапты толық өшіргіңіз келе ме?"}));
  EXPECT_FALSE(QFileInfo::exists(bookDir("db")));
  // One message for the whole clearing, not a further one for the book it deleted.
  EXPECT_EQ(shelf.notices().size(), shown + 1);
  EXPECT_EQ(shelf.notices().last().text, QStringLiteral("Барлық кітаптар өшірілді"));
  EXPECT_FALSE(shelf.isBulkDownloading());
}

// Four books: one already downloaded, two to fetch and one known to have no content. The last must
// fail without stopping the run.
TEST_F(BookshelfDownloadsTest, TheBulkDownloadFetchesEachPendingBookOnceInTurn) {
  serveDocument("u1", "[]");
  serveDocument("u2", "[]");
  BookModel done = shelfBook("u0", dayOf(0));
  // The finished book has its document on disk as well as its flag, so the two agree.
  writeBytes(documentOf("u0"), "[]");
  done.isDownloaded = true;
  BookshelfScreenState& shelf =
      shelfOf({done, shelfBook("u1", dayOf(1)), shelfBook("u2", dayOf(2)), shelfBook("u3", dayOf(3))});
  runTask(shelf.bookService().saveBookNoContentStatus("u3"));
  auto all = shelf.downloadAllBooks();
  EXPECT_TRUE(shelf.isBulkDownloading());
  // Three of the four are pending. The book without content is counted too, since that shows up
  // only when its turn comes.
  EXPECT_EQ(shelf.notices().front().text, QStringLiteral("Барлығы 3 кітап жүктелуде..."));
  // A second run while the first is going ends at once. The single request for u1 below shows that
  // it fetched nothing again.
  runTask(shelf.downloadAllBooks());  // one at a time
  ASSERT_TRUE(drive([&] { return all.isReady(); }, "the bulk download"));
  EXPECT_FALSE(shelf.isBulkDownloading());
  EXPECT_TRUE(listed("u1").isDownloaded);
  EXPECT_TRUE(listed("u2").isDownloaded);
  EXPECT_FALSE(listed("u3").isDownloaded);
  EXPECT_EQ(requestsTo("/api/Books/u1/protected-document"), 1);
  // The failing book still gets its own notice within the bulk run.
  EXPECT_TRUE(messageTexts().contains(QStringLiteral("Кітап жоқ")));
}

TEST_F(BookshelfDownloadsTest, TheOfflineBundleSaysOnceWhenEverythingIsThere) {
  BookModel a = shelfBook("o1");
  writeBytes(documentOf("o1"), "[]");
  a.isDownloaded = true;
  BookshelfParams params;
  // Makes the shelf start the bulk download by itself. With its one book already there, it has
  // nothing to fetch and says so.
  params.autoDownloadAll = true;
  BookshelfScreenState& shelf = shelfOf({a}, params);
  ASSERT_TRUE(drive([&] { return !shelf.notices().isEmpty(); }, "the message"));
  // An update without changes makes the list arrive again, which must not bring the message back.
  runTask(BookRepository::instance().updateBookLocalState("o1", {}));  // another emission
  letEventsRun(30);
  // Compares the whole list, so a repeated or additional notice would fail here as well.
  EXPECT_EQ(messageTexts(), QStringList({"Барлық кітап әлдеқашан жүктелген"}));
}

// Three outcomes of a retry: the images are fetched again, the status alone changes because the
// job's book is not on the shelf, or the job fails for want of a folder.
TEST_F(BookshelfDownloadsTest, RetryingAJobRestartsItsImagesOrOnlyItsStatus) {
  // A retry reads the image paths from the document again, so it has to be on disk.
  writeBytes(documentOf("rj"), documentWithImages(2));
  BookshelfScreenState& shelf = shelfOf({shelfBook("rj")});
  TransferJob job;
  job.id = "book_images_rj";
  job.type = "book_images";
  job.bookId = QStringLiteral("rj");
  job.total = 2;
  // One of two images done, then failed. The retry must bring the stored count to 2 and not beyond
  // it.
  job.completed = 1;
  job.status = "failed";
  runTask(BookRepository::instance().upsertJob(job));
  auto retry = shelf.retryJob(job);
  ASSERT_TRUE(drive([&] { return retry.isReady(); }, "the retry", 100));
  EXPECT_EQ(jobOf("book_images_rj")->status, QStringLiteral("completed"));
  EXPECT_EQ(jobOf("book_images_rj")->completed, 2);

  TransferJob orphan = job;
  orphan.id = "book_images_gone";
  // No book with this id was stored, so there are no images to restart and the row merely goes
  // back to "running".
  orphan.bookId = QStringLiteral("gone");
  runTask(BookRepository::instance().upsertJob(orphan));
  runTask(shelf.retryJob(orphan));
  EXPECT_EQ(jobOf("book_images_gone")->status, QStringLiteral("running"));

  supportAvailable = false;
  // The stored job was "completed" by now, although the local copy still says "failed". The failed
  // status checked below was therefore written by this call.
  runTask(shelf.retryJob(job));
  EXPECT_EQ(jobOf("book_images_rj")->status, QStringLiteral("failed"));
}

}  // namespace
}  // namespace maralen::testing
