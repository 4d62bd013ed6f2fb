/*
 * Checks how book covers are judged, fetched, stored and announced. The first tests call the pure
 * rules on bytes, addresses, file times and book order; the rest drive the shared repository
 * against a fake server, a temporary support folder and a clock that moves only when told. A cover
 * request goes through the sources of a book in turn, keeps the first acceptable answer as a file
 * named after the book's id, and records that path in the local database. Saves are announced
 * together after a delay, and passes over many books pause between groups, so those tests must
 * wait for a timer to be armed before they advance the clock.
 */
#include "services/book_cover_rules.h"
#include "services/book_repository.h"

#include "book_files_fixture.h"
#include "services/book_local_db.h"

#include "book_repository_test_access.h"

#include <QDateTime>
#include <QObject>

namespace maralen::testing {
namespace {

const QByteArray kPng = QByteArray("\x89PNG\r\n\x1A\n", 8) + QByteArray(40, 'p');
// At 25 bytes this is the smallest file that is not called corrupt; the corruption test cuts one
// byte off to get 24.
const QByteArray kJpeg = QByteArray("\xFF\xD8\xFF", 3) + QByteArray(22, 'j');  // 25 bytes

// The rows fix the order of the checks. A known signature wins over an HTML type and over page
// text later in the body; next, a body that starts as a page is refused even under an image type;
// after that an image type is enough without a signature. The type is compared without regard to
// case or surrounding blanks. Literals with zero bytes carry an explicit length, and the AVIF one
// is split because the f of ftyp would otherwise be read as part of the hex escape.
TEST(BookCoverRulesTest, PicturesAreKnownByTheirBytesAndHtmlIsNot) {
  const struct {
    const char* what;
    QString type;
    QByteArray body;
    bool picture;
  } cases[] = {
      {"typed as an image", "image/jpeg", "anything", true},
      {"typed as an image in capitals", "  IMAGE/PNG ", "no signature, no page", true},
      {"an error page typed as an image", "  IMAGE/PNG ", "<html>", false},
      {"a picture typed as an image whose bytes mention a page", "image/png", kPng + "<body>", true},
      {"an empty body typed as an image", "image/jpeg", "", false},
      {"HTML type, PNG bytes", "text/html", kPng, true},
      {"octet stream with a signature", "application/octet-stream", kJpeg, true},
      {"octet stream without one", "application/octet-stream", QByteArray(64, 'x'), false},
      {"an HTML page", "", "<!DOCTYPE html><html><body>404</body></html>", false},
      {"a GIF", "", "GIF89a......", true},
      {"a WebP", "", QByteArray("RIFF\x10\0\0\0WEBPVP8 ", 16), true},
      {"a BMP", "", "BM......", true},
      {"an AVIF", "",
       QByteArray("\0\0\0\x1C"
                  "ftypavif",
                  12),
       true},
      {"too short for WebP", "", "RIFF\x10\0\0\0WEB", false},
      {"nothing", "", "", false},
  };
  for (const auto& c : cases) EXPECT_EQ(book_covers::looksLikeImagePayload(c.type, c.body), c.picture) << c.what;

  const struct {
    const char* what;
    QString source;
    QString extension;
  } extensions[] = {
      {"a PNG address", "https://cdn.test/a/cover.PNG?x=1", ".png"},
      {"no extension", "https://cdn.test/a/cover", ".jpg"},
      {"not a picture's", "https://cdn.test/a/cover.php", ".jpg"},
      {"an asset", "assets/offline/images/books/b1.webp", ".webp"},
      {"a dot in a folder", "https://cdn.test/a.png/cover", ".jpg"},
  };
  // The extension comes from the last part of the path, in lower case and without the query. A
  // missing or non-picture extension falls back to ".jpg", so a.png/cover gives ".jpg".
  for (const auto& c : extensions) EXPECT_EQ(book_covers::resolveCoverExtension(c.source), c.extension) << c.what;
}

TEST(BookCoverRulesTest, SmallOrHtmlFilesAreCorruptAndOldOnesStale) {
  TempAppFolders folders;
  const struct {
    const char* what;
    QByteArray bytes;
    bool corrupted;
  } cases[] = {
      {"24 bytes", kJpeg.left(24), true},
      {"25 bytes of JPEG", kJpeg, false},
      {"an HTML doctype", "<!doctype html>\n<html><head></head><body></body></html>", true},
      {"other bytes", QByteArray(30, 'z'), false},
  };
  // The same path is overwritten for each row, and the last row's file is the one whose time is
  // used further down.
  for (const auto& c : cases) {
    const QString path = folders.path(QStringLiteral("cover.bin"));
    writeBytes(path, c.bytes);
    EXPECT_EQ(book_covers::isCorruptedCoverFile(path), c.corrupted) << c.what;
  }
  // A missing file counts as corrupt, so a caller needs no separate test for existence before it
  // fetches.
  EXPECT_TRUE(book_covers::isCorruptedCoverFile(folders.path(QStringLiteral("missing.bin"))));

  const QString path = folders.path(QStringLiteral("cover.bin"));
  const qint64 written = QFileInfo(path).lastModified().toMSecsSinceEpoch();
  // An update time of 0 means there is nothing to compare with, and the file is never stale.
  // Otherwise it is stale when the book changed later than the file was written.
  EXPECT_FALSE(book_covers::isCoverStale(path, 0));
  EXPECT_FALSE(book_covers::isCoverStale(path, written - 60'000));
  EXPECT_TRUE(book_covers::isCoverStale(path, written + 60'000));
}

TEST(BookCoverRulesTest, NewestBooksComeFirstOncePerId) {
  auto book = [](const char* id, const char* createdAt, qint64 updatedAt) {
    BookModel b;
    b.id = QString::fromUtf8(id);
    b.createdAt = QString::fromUtf8(createdAt);
    b.updatedAt = updatedAt;
    return b;
  };
  // Creation time decides first, newest in front. The three books of 2024 tie, so c leads with its
  // update time of 9, and a comes before b by id. "old" keeps its 2025 row, which puts it first
  // instead of last, and the blank id is dropped although its date is the latest.
  const QList<BookModel> ordered =
      book_covers::prioritize({book("old", "2020-01-01T00:00:00Z", 1), book("  ", "2030-01-01T00:00:00Z", 1),
                               book("b", "2024-01-01T00:00:00Z", 1), book("a", "2024-01-01T00:00:00Z", 1),
                               book("c", "2024-01-01T00:00:00Z", 9), book("old", "2025-01-01T00:00:00Z", 1)});
  QStringList ids;
  for (const BookModel& b : ordered) ids << b.id;
  EXPECT_EQ(ids, QStringList({"old", "c", "a", "b"}));
}

class BookCoverCacheTest : public BookFilesTest {
 protected:
  static BookRepository& repository() { return BookRepository::instance(); }
  // Mirrors the place where the repository stores a cover: the book_covers folder, the id, and the
  // extension of the source that delivered it.
  QString coverOf(const QString& id, const char* extension = ".png") const {
    return QDir(support()).filePath(QStringLiteral("book_covers/") + id + QString::fromLatin1(extension));
  }
  // The default update time of 0 keeps a saved cover from turning stale. No cover address is set,
  // so the repository works from the addresses it derives from the id, cover.png and then
  // cover.jpg under /uploads.
  BookModel storedBook(const QString& id, qint64 updatedAt = 0) {
    BookModel book;
    book.id = id;
    book.title = QStringLiteral("Кітап ") + id;
    book.createdAt = QStringLiteral("2024-01-01T00:00:00Z");
    book.updatedAt = updatedAt;
    runTask(BookLocalDb::instance().upsertBooks({book}));
    return book;
  }
  // Only the first derived address gets an answer; a test that needs the second one routes
  // cover.jpg itself.
  void serveCover(const QString& id, const FakeAnswer& answer) {
    fake.route("GET", QStringLiteral("/uploads/%1/cover.png").arg(id), answer);
  }
  FakeAnswer picture(const QByteArray& bytes = kPng) { return FakeAnswer::text(bytes, QStringLiteral("image/png")); }
};

TEST_F(BookCoverCacheTest, ACoverIsSavedOnceRecordedAndAnnouncedAfterAQuietSpell) {
  const BookModel b1 = storedBook("b1");
  const BookModel b2 = storedBook("b2");
  serveCover("b1", picture());
  serveCover("b2", picture());
  storeToken(QStringLiteral("tok-1"));
  int announced = 0;
  // The repository is shared between tests, so the connection ends with guard, and the lambda
  // cannot touch the counter after the test returns.
  QObject guard;
  QObject::connect(&repository(), &BookRepository::booksChanged, &guard, [&] { ++announced; });

  // Two callers share one download.
  auto first = repository().cacheCoverForBook(b1);
  // Started before the first call has been awaited, so it joins a download in progress; both calls
  // report true for the one file.
  auto second = repository().cacheCoverForBook(b1);
  EXPECT_TRUE(runTask(first));
  EXPECT_TRUE(runTask(second));
  EXPECT_TRUE(runTask(repository().cacheCoverForBook(b2)));
  ASSERT_EQ(requestsFor(QStringLiteral("/uploads/b1/cover.png")).size(), 1);
  const FakeRequest request = requestsFor(QStringLiteral("/uploads/b1/cover.png")).first();
  EXPECT_EQ(request.header(u"Accept"), std::optional<QString>("image/*,*/*;q=0.8"));
  EXPECT_EQ(request.header(u"Authorization"), std::optional<QString>("Bearer tok-1"));
  EXPECT_EQ(readBytes(coverOf("b1")), kPng);
  EXPECT_EQ(runTask(repository().localCoverPathForBook("b1")), std::optional<QString>(coverOf("b1")));

  // Both saves share one event, 280 ms after the first.
  clock->advance(BookRepository::kCoversChangedDelayMs - 1);
  EXPECT_EQ(announced, 0);
  clock->advance(1);
  // Two covers were saved while the clock stood still, so one timer served both, and moving the
  // last millisecond gives one event instead of two.
  EXPECT_EQ(announced, 1);

  // A sound file is kept unless the book changed after it or a refresh is
  // forced.
  EXPECT_FALSE(runTask(repository().cacheCoverForBook(b1)));
  EXPECT_EQ(requestsFor(QStringLiteral("/uploads/b1/cover.png")).size(), 1);
  BookModel changed = b1;
  // Set relative to the file's real modification time, not to the test clock, because staleness is
  // judged by the time the file system reports.
  changed.updatedAt = QFileInfo(coverOf("b1")).lastModified().toMSecsSinceEpoch() + 60'000;
  EXPECT_TRUE(runTask(repository().cacheCoverForBook(changed)));
  EXPECT_TRUE(runTask(repository().cacheCoverForBook(b1, true)));
  // The first download, the one for the later update time and the forced one make three; the
  // refused call in between added none.
  EXPECT_EQ(requestsFor(QStringLiteral("/uploads/b1/cover.png")).size(), 3);

  // A corrupt file is fetched again.
  writeBytes(coverOf("b2"), "<!DOCTYPE html><html>oops</html>");
  // The page written over b2 is 32 bytes long, above the size limit, so it is the HTML check that
  // calls it corrupt.
  EXPECT_TRUE(runTask(repository().cacheCoverForBook(b2)));
  EXPECT_EQ(readBytes(coverOf("b2")), kPng);
}

TEST_F(BookCoverCacheTest, SourcesThatGiveNoPictureAreSkippedInTurn) {
  BookModel book = storedBook("b3");
  // The thumbnail is the third source and the only one that gives a picture: cover.png answers 404
  // and cover.jpg sends a page. Its address has no extension.
  book.thumbnailUrl = primaryBase() + "/uploads/b3/thumb";
  fake.route("GET", QStringLiteral("/uploads/b3/cover.png"), FakeAnswer::json(Json::object(), 404));
  fake.route("GET", QStringLiteral("/uploads/b3/cover.jpg"),
             FakeAnswer::text("<!doctype html><html></html>", QStringLiteral("text/html")));
  fake.route("GET", QStringLiteral("/uploads/b3/thumb"),
             FakeAnswer::text(kJpeg, QStringLiteral("application/octet-stream")));
  EXPECT_TRUE(runTask(repository().cacheCoverForBook(book)));
  EXPECT_EQ(readBytes(coverOf("b3", ".jpg")), kJpeg);  // no extension: ".jpg"
  EXPECT_EQ(runTask(repository().localCoverPathForBook("b3")), std::optional<QString>(coverOf("b3", ".jpg")));

  // An id that cannot name a file is never fetched or written.
  BookModel unsafe = book;
  unsafe.id = QStringLiteral("../b3");
  // Starts the count afresh, so the zero below speaks for the unsafe id alone.
  fake.clearRequests();
  EXPECT_FALSE(runTask(repository().cacheCoverForBook(unsafe)));
  EXPECT_EQ(fake.requestCount(), 0);
  // The folder still holds the one earlier cover, so the refused call left neither a partial file
  // nor a renamed one.
  EXPECT_EQ(QDir(QDir(support()).filePath("book_covers")).entryList(QDir::Files), QStringList({"b3.jpg"}));
}

TEST_F(BookCoverCacheTest, WarmUpAndBackFillGoInPacedGroupsOfThree) {
  QList<BookModel> books;
  for (int i = 0; i < 5; ++i) {
    const QString id = QStringLiteral("w%1").arg(i);
    books << storedBook(id);
    serveCover(id, picture());
  }
  // A limit of 0 ends the pass before any request, and a blank id is not counted as a book to
  // fetch.
  EXPECT_EQ(runTask(repository().warmCoverCache(books, 0)), 0);
  BookModel blank;
  blank.id = QStringLiteral("  ");
  EXPECT_EQ(runTask(repository().warmCoverCache({blank}, 5)), 0);
  EXPECT_EQ(fake.requestCount(), 0);

  auto warm = repository().warmCoverCache(books, 4);
  // The pause timer must be armed before the clock moves. Advancing too early would pass over
  // nothing, and the pass would then wait for a timer that no one fires.
  ASSERT_TRUE(waitUntil([&] { return clock->nextDueInMs() == BookRepository::kWarmPauseMs; }, "the first pause"));
  EXPECT_EQ(fake.requestCount(), 3);
  clock->advance(BookRepository::kWarmPauseMs);
  // The limit of 4 leaves one book for the second group. A pause follows that group too, so the
  // task ends only after another advance.
  ASSERT_TRUE(
      waitUntil([&] { return fake.requestCount() == 4 && clock->nextDueInMs() == BookRepository::kWarmPauseMs; },
                "the second group's pause"));
  clock->advance(BookRepository::kWarmPauseMs);
  EXPECT_EQ(runTask(warm), 4);

  // The back-fill returns at once; the fresh covers cost no request, and
  // the one missing comes in the second group, after a pause.
  int announced = 0;
  QObject guard;
  QObject::connect(&repository(), &BookRepository::booksChanged, &guard, [&] { ++announced; });
  // The limit of 10 exceeds the five books, so all are considered; w0 to w3 have covers from the
  // warm-up and w4 has none.
  runTask(repository().cacheMissingCovers(books, 10));
  ASSERT_TRUE(waitUntil(
      [&] {
        const qint64 due = clock->nextDueInMs();
        // The clock goes just as far as the nearest timer, and only if that timer is no later than
        // a back-fill pause. A negative value means that no timer is waiting.
        if (due >= 0 && due <= BookRepository::kBackfillPauseMs) clock->advance(due);
        return QFileInfo::exists(coverOf("w4"));
      },
      "the back-filled cover"));
  // The drain ends after its last pause and the save's announcement;
  // nothing more is fetched.
  ASSERT_TRUE(waitUntil(
      [&] {
        const qint64 due = clock->nextDueInMs();
        if (due >= 0 && due <= BookRepository::kCoversChangedDelayMs) clock->advance(due);
        // Waiting for all three conditions keeps background work on the shared repository from
        // running on into the next test.
        return announced > 0 && BookRepositoryTestAccess::coversIdle() && clock->pendingTimers() == 0;
      },
      "the end of the back-fill"));
  // Four covers from the warm-up and w4 from the back-fill; a repeated fetch of an existing cover
  // would raise the count.
  EXPECT_EQ(fake.requestCount(), 5);
}

TEST_F(BookCoverCacheTest, AnswersArePicturesByTheirBytesAndTypesAndBoundedInSize) {
  const QByteArray page = "<!DOCTYPE html><html><body>Sign in</body></html>";
  const struct {
    const char* id;
    const char* type;
    QByteArray body;
    bool saved;
  } cases[] = {
      {"t1", "image/png", kPng, true},
      {"t2", "text/html; charset=utf-8", kPng, true},
      {"t3", "application/octet-stream", kJpeg, true},
      {"t4", "application/octet-stream", QByteArray(64, 'x'), false},
      {"t5", "image/jpeg", page, false},
      {"t6", "text/html", page, false},
      {"t7", "IMAGE/WEBP", QByteArray("RIFF\x10\0\0\0WEBPVP8 ", 16) + QByteArray(20, 'w'), true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    const BookModel book = storedBook(c.id);
    // The address ends in .png for each row, so a JPEG body such as t3's is also stored as .png:
    // the name follows the address, not the bytes.
    serveCover(c.id, FakeAnswer::text(c.body, QString::fromLatin1(c.type)));
    EXPECT_EQ(runTask(repository().cacheCoverForBook(book)), c.saved);
    EXPECT_EQ(QFileInfo::exists(coverOf(c.id)), c.saved);
    if (c.saved) {
      EXPECT_EQ(readBytes(coverOf(c.id)), c.body);
    }
    // The second source was tried only after the first failed.
    EXPECT_EQ(requestsFor(QStringLiteral("/uploads/%1/cover.jpg").arg(c.id)).size(), c.saved ? 0 : 1);
  }

  // A body over 20 MiB is dropped as it arrives, announced length or not.
  const QByteArray mebibyte(1024 * 1024, 'p');
  // The signature and twenty blocks make 20 MiB plus 48 bytes. The body starts like a real PNG, so
  // size is the only ground for refusing it.
  QList<QByteArray> chunks = {kPng};
  for (int i = 0; i < 20; ++i) chunks << mebibyte;
  BookModel big = storedBook("big");
  serveCover("big", FakeAnswer::chunked(chunks, QStringLiteral("image/png")));
  EXPECT_FALSE(runTask(repository().cacheCoverForBook(big)));
  BookModel announced = storedBook("announced");
  // One byte over the limit, under an image type that would otherwise be enough for acceptance.
  serveCover("announced", FakeAnswer::text(QByteArray(book_covers::kMaxCoverBytes + 1, 'p'), "image/png"));
  EXPECT_FALSE(runTask(repository().cacheCoverForBook(announced)));
  QStringList expected;
  for (const auto& c : cases)
    if (c.saved) expected << QString::fromLatin1(c.id) + QStringLiteral(".png");
  // Just t1, t2, t3 and t7 are left, so the two oversized answers did not leave partial files
  // behind.
  EXPECT_EQ(filesIn(QDir(support()).filePath("book_covers")), expected);
}

TEST_F(BookCoverCacheTest, OnlyFilesOfTheCoverFolderAreDeletedOrReplaced) {
  // A recorded path elsewhere is not the cache's: it is neither judged nor
  // deleted, and the cover is cached in the folder.
  const QString elsewhere = QDir(support()).filePath(QStringLiteral("notes/page.png"));
  // The content is a page, which the corruption check would condemn; if the recorded path were
  // treated as a cache file, it would be deleted or overwritten.
  writeBytes(elsewhere, "<!doctype html><html></html>");
  const BookModel book = storedBook("o1");
  BookLocalState state;
  state.localCoverPath = elsewhere;
  runTask(BookLocalDb::instance().updateBookLocalState("o1", state));
  serveCover("o1", picture());
  EXPECT_TRUE(runTask(repository().cacheCoverForBook(book)));
  EXPECT_EQ(readBytes(elsewhere), QByteArray("<!doctype html><html></html>"));
  // The record now names the file in the cover folder instead of the path elsewhere.
  EXPECT_EQ(runTask(repository().localCoverPathForBook("o1")), std::optional<QString>(coverOf("o1")));

  // A link in the folder is never followed: what it points at stays, the
  // link stays, and the next source's file takes the record.
  const QString outside = QDir(folders.root()).filePath(QStringLiteral("outside.png"));
  writeBytes(outside, "<html>precious</html>");
  // The cover folder exists by now because o1's cover was saved into it; creating the link needs
  // that folder, so this half must come second.
  ASSERT_TRUE(QFile::link(outside, coverOf("o2")));
  const BookModel linked = storedBook("o2");
  state.localCoverPath = coverOf("o2");
  runTask(BookLocalDb::instance().updateBookLocalState("o2", state));
  // The picture for the linked name is good, so it is the link in its place, not the answer, that
  // sends the repository on to cover.jpg.
  serveCover("o2", picture());
  fake.route("GET", QStringLiteral("/uploads/o2/cover.jpg"), FakeAnswer::text(kJpeg, "image/jpeg"));
  EXPECT_TRUE(runTask(repository().cacheCoverForBook(linked)));
  EXPECT_EQ(readBytes(outside), QByteArray("<html>precious</html>"));
  EXPECT_TRUE(QFileInfo(coverOf("o2")).isSymLink());
  EXPECT_EQ(readBytes(coverOf("o2", ".jpg")), kJpeg);
  EXPECT_EQ(runTask(repository().localCoverPathForBook("o2")), std::optional<QString>(coverOf("o2", ".jpg")));
}

TEST_F(BookCoverCacheTest, IdsWithPathCharactersAreSkippedBeforeAnythingIsRead) {
  for (const char* id : {"../up", "a/b", "a\\b", "..", "a b", ".hidden/x", "%2e%2e"}) {
    SCOPED_TRACE(id);
    BookModel book;
    book.id = QString::fromLatin1(id);
    // With an explicit cover address the book has a source to fetch, so the refusal can only come
    // from the id.
    book.coverUrl = primaryBase() + "/c.png";
    EXPECT_FALSE(runTask(repository().cacheCoverForBook(book)));
    auto warm = repository().warmCoverCache({book}, 3);
    // The warm-up may pause even if it fetched nothing, so the helper moves it through its timers
    // before the result is read.
    EXPECT_EQ(finishThroughPauses(warm), 0);
  }
  EXPECT_EQ(fake.requestCount(), 0);
  // Not even the folder is created, which shows that the id is checked before the disk is
  // prepared.
  EXPECT_FALSE(QFileInfo::exists(QDir(support()).filePath("book_covers")));
}

TEST_F(BookCoverCacheTest, APassRunsAtMostThreeCoverTasksAtOnce) {
  // Answers tied to the gate stay open until it is released, so the arrivals count shows how many
  // downloads are running at the same time.
  auto gate = std::make_shared<FakeGate>();
  QList<BookModel> books;
  for (int i = 0; i < 7; ++i) {
    const QString id = QStringLiteral("g%1").arg(i);
    books << storedBook(id);
    serveCover(id, picture().withStall(gate));
  }
  auto warm = repository().warmCoverCache(books, 7);
  ASSERT_TRUE(waitUntil([&] { return gate->arrivals() == 3; }, "the first group"));
  // A fourth request needs time to show up; checking right after the third arrival could miss it.
  letEventsRun(100);
  EXPECT_EQ(gate->arrivals(), 3);
  EXPECT_EQ(fake.requestCount(), 3);
  gate->release();
  // Seven books go in groups of three, three and one. The loop fires each pause as it falls due
  // and leaves timers beyond the announcement delay alone.
  const bool finished = waitUntil([&] {
    const qint64 due = clock->nextDueInMs();
    if (due >= 0 && due <= BookRepository::kCoversChangedDelayMs) clock->advance(due);
    return warm.isReady();
  });
  ASSERT_TRUE(finished);
  EXPECT_EQ(runTask(warm), 7);

  // The back-fill likewise holds three at once.
  auto held = std::make_shared<FakeGate>();
  QList<BookModel> more;
  for (int i = 0; i < 5; ++i) {
    const QString id = QStringLiteral("h%1").arg(i);
    more << storedBook(id);
    serveCover(id, picture().withStall(held));
  }
  int announced = 0;
  QObject guard;
  QObject::connect(&repository(), &BookRepository::booksChanged, &guard, [&] { ++announced; });
  // The call returns while its first downloads are still held at the gate, so the back-fill goes
  // on in the background.
  runTask(repository().cacheMissingCovers(more, 10));
  ASSERT_TRUE(waitUntil([&] { return held->arrivals() == 3; }, "the first batch"));
  letEventsRun(100);
  EXPECT_EQ(held->arrivals(), 3);
  held->release();
  ASSERT_TRUE(waitUntil(
      [&] {
        const qint64 due = clock->nextDueInMs();
        if (due >= 0 && due <= BookRepository::kBackfillPauseMs) clock->advance(due);
        return QFileInfo::exists(coverOf("h4"));
      },
      "the second batch"));
  // Three arrivals before the release and two after it: the gate stays open once released and goes
  // on counting.
  EXPECT_EQ(held->arrivals(), 5);
  // The back-fill and the delayed event belong to the shared repository, so the test ends only
  // when neither has work or timers left.
  ASSERT_TRUE(waitUntil(
      [&] {
        const qint64 due = clock->nextDueInMs();
        if (due >= 0 && due <= BookRepository::kCoversChangedDelayMs) clock->advance(due);
        return announced > 0 && BookRepositoryTestAccess::coversIdle() && clock->pendingTimers() == 0;
      },
      "the end of the back-fill"));
}

}  // namespace
}  // namespace maralen::testing
