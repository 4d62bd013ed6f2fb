// The book reader: loading a book from the fake service and the disk, the
// positions and progress it stores, its segment views and their actions,
// and the rewrite of the stored document.
#include "word_viewer_fixture.h"

#include "documents/reader_document.h"
#include "platform/lifecycle_source.h"
#include "services/book_continue_reading_service.h"
#include "services/book_reading_position_service.h"
#include "widgets/segments/book_image.h"
#include "widgets/segments/segment_gesture_area.h"

#include <QCheckBox>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QGraphicsOpacityEffect>
#include <QGuiApplication>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>

#include <cmath>
#include <limits>

namespace maralen::testing {
namespace {

// A segment without text becomes "-", so an expected list can tell a missing text from an empty
// one.
QStringList textsOf(const QList<Segment>& segments) {
  QStringList out;
  for (const Segment& segment : segments) out << segment.text.value_or(QStringLiteral("-"));
  return out;
}

// The served list is out of order, holds one entry that is not an object and one segment without
// an index. The stray string is dropped from the segments, and the segment without an index sorts
// ahead of index 1, giving "нөл", "бір", "үш".
TEST_F(WordViewerTest, AMissingDocumentIsDownloadedThenShownInIndexOrder) {
  const QByteArray document = R"({"version":2,"segments":[
      {"index":2,"type":"paragraph","text":"үш","sentences":[{"index":7,"text":"үш"}]},
      "not a segment",
      {"type":"paragraph","text":"нөл"},
      {"index":1,"type":"paragraph","text":"бір","parts":[{"index":9,"text":"x"},{"index":-3}]}
    ],"meta":{"source":"test"}})";
  // The route has to stand before openReader, because opening is what starts the download.
  fake.route("GET", documentRoute("b1"), FakeAnswer::json(document));
  auto book = bookNamed("b1");
  WordViewerScreenState& reader = openReader(book);

  EXPECT_TRUE(reader.contentLoaded());
  EXPECT_TRUE(book->isDownloaded) << "the opener's record follows the disk";
  // The download is stored byte for byte, so the stray entry and the served order remain on disk;
  // sorting and filtering happen in memory.
  EXPECT_EQ(fileBytes(documentOf("b1")), document);
  EXPECT_EQ(textsOf(reader.segments()), QStringList({"нөл", "бір", "үш"}));
  ASSERT_EQ(reader.rawSegmentMaps().size(), 3u);
  EXPECT_FALSE(reader.rawSegmentMaps()[0].contains("index")) << "the raw maps are the stored objects";
  ASSERT_TRUE(reader.documentRoot() && reader.documentRoot()->is_object());
  // The keys are collected in iteration order. The expected list is not alphabetical, so a JSON
  // type that sorts its keys would fail here, and a later rewrite would then reorder the stored
  // document.
  QStringList keys;
  for (auto it = reader.documentRoot()->begin(); it != reader.documentRoot()->end(); ++it)
    keys << QString::fromStdString(it.key());
  EXPECT_EQ(keys, QStringList({"version", "segments", "meta"}));
  EXPECT_EQ(reader.bookDirectoryPath(), std::optional<QString>(bookDir("b1")));
  EXPECT_TRUE(QFileInfo(bookDir("b1") + "/images").isDir());
  // Document index + 1 → position, from segments, sentences and parts.
  const QHash<int, int> expected{{3, 2}, {8, 2}, {2, 1}, {10, 1}};
  // Traced: "үш" sits at position 2, so its index 2 gives 3→2 and its sentence index 7 gives 8→2.
  // "бір" at position 1 gives 2→1, and its part index 9 gives 10→1. The part with index -3 and the
  // segment without an index add no entry.
  EXPECT_EQ(reader.segmentIndexMap(), expected);
  EXPECT_EQ(documentRequests("b1"), 1);
  EXPECT_FALSE(screen->showsSpinner());
  EXPECT_EQ(screen->builtSegments(), 3);
}

// A stored copy that exists but cannot be decoded is replaced by one download. If the second copy
// decodes, the book opens; if not, the error itself is shown as a single paragraph segment, with
// contentLoaded() left false.
TEST_F(WordViewerTest, AnUnreadableDocumentIsFetchedOnceThenShownAsAnError) {
  const struct {
    const char* name;
    QByteArray stored;
    QByteArray served;
    std::optional<QString> error;  // none: the second copy loads
  } cases[] = {
      {"not UTF-8", QByteArray("[{\"type\":\"paragraph\",\"text\":\"\xff\xfe\"}]"), QByteArray("[\xc3\x28]"),
       QStringLiteral("The book document is not UTF-8 text")},
      {"not JSON", "[{\"type\":", "{{", std::nullopt},
      {"no segment list", R"({"items":[]})", R"({"segments":{}})", ReaderDocument::kNoSegmentsMessage},
      {"a value of the wrong kind", R"([{"type":"paragraph","index":"one"}])", R"([{"type":7}])", std::nullopt},
      {"repaired by the second copy", "\xef\xbb", R"([{"index":0,"type":"paragraph","text":"жақсы"}])", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // All cases share the id b2, so the request log is cleared to make the count of 1 below belong
    // to this case alone.
    fake.clearRequests();
    // The broken copy must be on disk before opening; otherwise the reader would take the path for
    // a missing document, not the one for an unreadable copy.
    writeBytes(documentOf("b2"), c.stored);
    fake.route("GET", documentRoute("b2"), FakeAnswer::json(c.served));
    WordViewerScreenState& reader = openReader(bookNamed("b2"));
    EXPECT_EQ(documentRequests("b2"), 1) << "one reload, no more";
    EXPECT_TRUE(reader.reloadAttempted());
    // One segment is right for both outcomes, either the repaired paragraph or the error
    // paragraph. The count alone says nothing about success; contentLoaded() tells the two apart.
    ASSERT_EQ(reader.segments().size(), 1);
    // Wrapping the name in a QByteArray compares its characters, where two plain char pointers
    // would compare addresses. The text has to match the name in the table exactly, or the
    // repaired case falls through to the error checks.
    if (QByteArray(c.name) == "repaired by the second copy") {
      EXPECT_TRUE(reader.contentLoaded());
      EXPECT_EQ(reader.segments()[0].text, std::optional<QString>("жақсы"));
      continue;
    }
    EXPECT_FALSE(reader.contentLoaded());
    const QString text = reader.segments()[0].text.value_or(QString());
    EXPECT_TRUE(text.startsWith(QStringLiteral("Кітапты ашу мүмкін болмады.\n\n"))) << text.toStdString();
    // Broken JSON and a value of the wrong kind have no exact message in the table, so for them
    // the prefix above is the whole check on the text.
    if (c.error) {
      EXPECT_EQ(text, QStringLiteral("Кітапты ашу мүмкін болмады.\n\n") + *c.error);
    }
    EXPECT_EQ(reader.segments()[0].type, QStringLiteral("paragraph"));
    // Nothing of the error state is saved: no position, no rewrite.
    runTask(reader.saveReadingProgress(true));
    // Position 0 is in range, since the error paragraph sits there. The toggle must still leave
    // the file alone, or the error text would be written over the book document.
    runTask(reader.toggleUnderlineSegment(0));
    EXPECT_EQ(fileBytes(documentOf("b2")), c.served);
    closeReader();
    // Read after closing, so that a position stored during the close would be caught as well.
    EXPECT_EQ(prefs->getDouble(QStringLiteral("scroll_position_b2")), std::nullopt);
  }
}

// Unlike a copy that reads but does not decode, a document that cannot be read at all is neither
// replaced nor fetched again. The failure may lie with the disk and the file may still be good, so
// the reader reports the error and shows no segments.
TEST_F(WordViewerTest, ADocumentThatCannotBeReadIsKeptAndItsErrorShown) {
  const QString path = documentOf("b9");
  const struct {
    const char* name;
    // ASSERT macros return from the function they stand in and need it to return void. A failed
    // one therefore leaves just this callback, and the case carries on with the checks below.
    std::function<void()> place;
    std::function<bool()> kept;
  } cases[] = {
      {"a folder in the document's place", [&] { ASSERT_TRUE(QDir().mkpath(path + "/marks")); },
       [&] { return QFileInfo(path + "/marks").isDir(); }},
      // Reading the unmapped start of the process's memory fails with an
      // I/O error, as a failing disk would.
      {"a file whose read fails",
       [&] {
         // QFile::link does not create missing folders, so the link's parent is made first.
         QDir().mkpath(QFileInfo(path).absolutePath());
         // The target is part of the Linux /proc file system, so this case depends on running
         // there.
         ASSERT_TRUE(QFile::link(QStringLiteral("/proc/self/mem"), path));
       },
       [&] { return QFileInfo(path).isSymLink(); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fake.clearRequests();
    // Clears what the previous case placed, as a folder left at the path would make creating the
    // link fail.
    QDir(bookDir("b9")).removeRecursively();
    c.place();
    // A good document is on offer on purpose: if the reader did fetch it, the request count,
    // contentLoaded() and the empty segment list would all give it away.
    fake.route("GET", documentRoute("b9"), FakeAnswer::json(paragraphs(2)));
    WordViewerScreenState& reader = openReader(bookNamed("b9"));
    EXPECT_TRUE(reader.lastShownMessage().startsWith(QStringLiteral("Кітапты оқуда қателік: ")))
        << reader.lastShownMessage().toStdString();
    ASSERT_FALSE(reader.notices().isEmpty());
    EXPECT_EQ(reader.notices().last().kind, ScreenNotice::Kind::Error);
    EXPECT_EQ(reader.notices().last().text, reader.lastShownMessage());
    EXPECT_FALSE(reader.reloadAttempted());
    EXPECT_FALSE(reader.contentLoaded());
    EXPECT_TRUE(reader.segments().isEmpty());
    EXPECT_EQ(documentRequests("b9"), 0) << "nothing is fetched in its place";
    EXPECT_TRUE(c.kept()) << "the file is not deleted";
    // The file is checked again after closing, because the close is another moment at which the
    // reader could write to the book's folder.
    closeReader();
    EXPECT_TRUE(c.kept());
  }
}

// The refused ids are one that climbs to a parent folder, an empty one, one with a path separator
// and one of 161 characters. Since the id becomes part of both the folder path and the request
// path, it must be rejected before either is built.
TEST_F(WordViewerTest, AnInvalidIdIsRefusedBeforeAnyPathOrRequest) {
  for (const QString& id : {QStringLiteral("../b1"), QStringLiteral(""), QStringLiteral("a/b"), QString(161, u'x')}) {
    SCOPED_TRACE(id.toStdString());
    WordViewerScreenState& reader = openReader(bookNamed(id));
    EXPECT_EQ(reader.lastShownMessage(), QStringLiteral("Кітапты оқуда қателік: Кітап идентификаторы жарамсыз."));
    EXPECT_FALSE(reader.bookDirectoryPath());
    EXPECT_TRUE(reader.segments().isEmpty());
    EXPECT_FALSE(reader.isLoading());
  }
  // Just the book routes are looked at, so a request to another path does not fail the test.
  for (const FakeRequest& request : fake.requests())
    EXPECT_FALSE(request.path.startsWith(QStringLiteral("/api/Books"))) << request.path.toStdString();
  // Not even the common parent folder of the books may have been created.
  EXPECT_FALSE(QFileInfo::exists(support() + "/books"));
}

TEST_F(WordViewerTest, AFailedDownloadShowsTheLoadMessage) {
  fake.route("GET", documentRoute("b3"), FakeAnswer::json(Json::object(), 500));
  // The screen is built by hand here because the loop below has to move the clock while the load
  // is still running.
  screen = std::make_unique<WordViewerScreen>(bookNamed("b3"), &SettingsController::instance());
  screen->show();
  state = screen->state();
  // Only the download's own pauses between attempts pass: moving the clock
  // while a request is out would run out its time limits.
  ASSERT_TRUE(waitUntil([&] {
    // Three attempts are separated by two pauses, 2 s and then 4 s, which is why these two values
    // are the ones let through. Any other due time is left standing, and the wait goes on until
    // the load ends.
    const qint64 due = clock->nextDueInMs();
    if (due == 2'000 || due == 4'000) clock->advance(due);
    return !state.lock()->isLoading();
  }));
  // The state is held through a weak pointer; locking it once keeps it alive for all the checks
  // that follow.
  const auto reader = state.lock();
  EXPECT_TRUE(reader->lastShownMessage().startsWith(QStringLiteral("Кітапты оқуда қателік: ")))
      << reader->lastShownMessage().toStdString();
  // Guards against an error being wrapped twice on its way to the message.
  EXPECT_FALSE(reader->lastShownMessage().contains(QStringLiteral("Exception: Exception")));
  EXPECT_TRUE(reader->segments().isEmpty());
  EXPECT_FALSE(reader->contentLoaded());
  EXPECT_EQ(documentRequests("b3"), 3);
}

// A stored mode decides first. Without one, book mode is chosen when there is a page position and
// no scroll offset. So a page position alone opens in book mode, the same position with offset
// 120.5 opens as a scroll at 120.5, and a stored false beats the page position. Negative, NaN and
// infinite offsets come back as 0, because none of them is a place to scroll to.
TEST_F(WordViewerTest, StoredPositionsChooseTheModeAndOddOffsetsRestoreAsZero) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  const struct {
    const char* name;
    std::optional<double> offset;
    std::optional<bool> mode;
    bool pagePosition;
    bool bookMode;
    double restored;
  } cases[] = {
      {"page position, no offset", std::nullopt, std::nullopt, true, true, 0},
      {"page position and an offset", 120.5, std::nullopt, true, false, 120.5},
      {"stored mode wins", std::nullopt, false, true, false, 0},
      {"negative", -5.0, std::nullopt, false, false, 0},
      {"not a number", nan, std::nullopt, false, false, 0},
      {"infinite", inf, std::nullopt, false, false, 0},
  };
  writeBytes(documentOf("b4"), paragraphs(3));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // All cases use book b4, so whatever the previous one left under these keys must go first; a
    // leftover mode would override the choice under test.
    for (const char* key :
         {"scroll_position_b4", "book_page_turn_mode_b4", "book_page_position_b4", "book_page_segment_b4"})
      runTask(prefs->remove(QString::fromLatin1(key)));
    if (c.offset) runTask(prefs->setDouble(QStringLiteral("scroll_position_b4"), *c.offset));
    if (c.mode) runTask(prefs->setBool(QStringLiteral("book_page_turn_mode_b4"), *c.mode));
    if (c.pagePosition) {
      BookReadingPositionService positions;
      // Page 3 and segment 99 are both past the end of a three-paragraph book, but they are
      // treated differently: the page index is kept and the segment is dropped.
      runTask(positions.savePagePosition(QStringLiteral("b4"), 3, 99));
    }
    runTask(prefs->setDouble(QStringLiteral("reading_progress_b4"), 0.425));
    auto book = bookNamed("b4");
    WordViewerScreenState& reader = openReader(book);
    EXPECT_TRUE(reader.readingPositionLoaded());
    EXPECT_EQ(reader.isBookPageTurnMode(), c.bookMode);
    // An exact comparison also catches NaN, which equals nothing, not even itself.
    EXPECT_EQ(reader.savedScrollOffset(), c.restored);
    EXPECT_DOUBLE_EQ(book->readingProgress, 0.425);
    // 0.425 is 42.5 %, which becomes 43; rounding half to even would give 42.
    EXPECT_EQ(reader.lastSavedProgressPercent(), 43) << "half away from zero";
    if (c.pagePosition) {
      // The pending page keeps its stored value of 3 even after book mode has landed on an earlier
      // page.
      EXPECT_EQ(reader.pagination().pendingBookPageIndex(), std::optional<qint64>(3));
      if (c.bookMode) {
        // Book mode applies the saved page as soon as it has pages: three
        // paragraphs make one, so page 3 lands on the last.
        EXPECT_TRUE(reader.pagination().bookPageRestored());
        EXPECT_EQ(reader.pagination().currentPageIndex(), reader.pagination().pageCount() - 1);
      } else {
        // In scroll mode the stored page is not cut down to a real one, so the index stays at 3.
        EXPECT_EQ(reader.pagination().currentPageIndex(), 3);
      }
      EXPECT_EQ(reader.pagination().pendingBookPageSegment(), std::nullopt) << "segment 99 is past the book's end";
    }
    closeReader();
  }
}

TEST_F(WordViewerTest, ReadingStoresTheScrollPositionProgressAndContinueReading) {
  writeBytes(documentOf("b5"), paragraphs(80));
  auto book = bookNamed("b5");
  WordViewerScreenState& reader = openReader(book);
  ASSERT_TRUE(reader.contentLoaded());
  ASSERT_FALSE(reader.scrollRestorePending());
  // The continue-reading list is kept per user, so an owner is set first; the history key below is
  // built from the same id.
  WordViewerScreenStateTestAccess::setReadingHistoryOwner(reader, QStringLiteral("u7"));
  QScrollBar* bar = screen->scrollArea()->verticalScrollBar();
  // A scroll bar clamps its value to its range. Before the column is laid out the maximum is too
  // small, and the offset set next would be lost.
  ASSERT_TRUE(waitUntil([&] { return bar->maximum() > 400; }, "a scrollable column"));
  bar->setValue(bar->maximum() / 4);
  // The offset is read back from the bar, so the expected values start from the whole number it
  // really holds.
  const double offset = bar->value();
  const double progress = offset / bar->maximum();
  ASSERT_TRUE(waitUntil(
      [&] {
        // The save goes by the reader's own metrics, not the bar, so they have to catch up before
        // the save or an older offset would be stored.
        const std::optional<ReaderScrollMetrics> metrics = reader.scrollMetrics();
        return metrics && metrics->pixels == offset;
      },
      "the list to report the offset"));

  // Four seconds are too short to report, but they are not thrown away: after one more second
  // below, the recorded goal is 5 and not 1.
  clock->advance(4'000);
  runTask(reader.saveReadingProgress());
  EXPECT_TRUE(sessions().goalSeconds().isEmpty()) << "4 s is not a reading session";
  EXPECT_EQ(prefs->getDouble(QStringLiteral("scroll_position_b5")), std::optional<double>(offset));
  EXPECT_EQ(prefs->getBool(QStringLiteral("book_page_turn_mode_b5")), std::optional<bool>(false));
  EXPECT_EQ(prefs->getDouble(QStringLiteral("reading_progress_b5")), std::optional<double>(progress));
  EXPECT_DOUBLE_EQ(book->readingProgress, progress);
  EXPECT_EQ(reader.lastSavedProgressPercent(), int(std::lround(progress * 100)));
  const QString history = BookContinueReadingService::entriesKey(QStringLiteral("u7"));
  // The entry is waited for because it need not be there yet when the save's task ends.
  ASSERT_TRUE(waitUntil([&] { return prefs->getStringList(history).has_value(); }, "the continue-reading entry"));
  EXPECT_EQ(prefs->getStringList(history)->size(), 1);

  clock->advance(1'000);
  runTask(reader.saveReadingProgress());
  const QString goal = ReadingSessionStandIn::goalKey(QStringLiteral("book"), QStringLiteral("b5"), reader.openedAt());
  EXPECT_EQ(sessions().goalSeconds().value(goal), 5);

  // An unchanged percent rewrites continue reading only when forced.
  runTask(prefs->setStringList(history, {}));
  runTask(reader.saveReadingProgress());
  // The emptied list acts as a marker: had the unforced save written the entry, the list would
  // hold one item again.
  EXPECT_EQ(prefs->getStringList(history), std::optional<QStringList>(QStringList()));
  runTask(reader.saveReadingProgress(true));
  EXPECT_EQ(prefs->getStringList(history)->size(), 1);
}

// Progress in book mode is the current page divided by the last page's index. Of five pages, page
// 2 gives 2 / 4 = 0.5. A current page of 9 is stored as page 4 and gives 1.0. A book of one page
// gives 0.0, where the plain formula would divide by zero.
TEST_F(WordViewerTest, BookModeStoresThePageAndItsShareOfTheBook) {
  writeBytes(documentOf("b6"), paragraphs(6));
  const struct {
    int pages;
    qint64 current;
    double progress;
    qint64 storedPage;
  } cases[] = {{1, 0, 0.0, 0}, {5, 2, 0.5, 2}, {5, 9, 1.0, 4}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pages);
    auto book = bookNamed("b6");
    WordViewerScreenState& reader = openReader(book);
    reader.setBookPageTurnMode(true);
    BookPagination::Pages pages;
    // Page p starts with segment p, which is why the page and the segment stored below are
    // expected to be the same number.
    for (int p = 0; p < c.pages; ++p) pages.append(QList<qint64>{p, p + 1});
    reader.pagination().setPagesForTests(pages, c.current);
    runTask(reader.saveReadingProgress());
    EXPECT_EQ(prefs->getDouble(QStringLiteral("reading_progress_b6")), std::optional<double>(c.progress));
    EXPECT_EQ(prefs->getInt(QStringLiteral("book_page_position_b6")), std::optional<qint64>(c.storedPage));
    EXPECT_EQ(prefs->getInt(QStringLiteral("book_page_segment_b6")), std::optional<qint64>(c.storedPage));
    EXPECT_EQ(prefs->getBool(QStringLiteral("book_page_turn_mode_b6")), std::optional<bool>(true));
    closeReader();
  }
}

// A habit is recorded once 60 seconds have been read, and for one user alone. The first case
// changes the user while a save is waiting; the second lets the period run out undisturbed.
TEST_F(WordViewerTest, TheReminderHabitNeedsSixtySecondsOfTheSameUser) {
  writeBytes(documentOf("b7"), paragraphs(3));
  UserModel reader1;
  reader1.id = QStringLiteral("u1");
  UserModel reader2;
  reader2.id = QStringLiteral("u2");
  for (const bool userChanges : {true, false}) {
    SCOPED_TRACE(userChanges);
    ReadingSessionSink::install(std::make_shared<ReadingSessionStandIn>());
    WordViewerScreenState& reader = openReader(bookNamed("b7"));
    // The period starts some time after opening. Moving the clock before that would leave part of
    // the 59 seconds uncounted.
    ASSERT_TRUE(waitUntil([&] { return reader.reminderStartedAt().has_value(); }));
    WordViewerScreenStateTestAccess::setCurrentUser(reader, reader1);
    clock->advance(59'000);
    runTask(reader.saveReadingProgress());
    EXPECT_TRUE(sessions().habits().isEmpty()) << "59 s";
    if (userChanges) {
      // A save noted under one user lands after another signed in: an
      // earlier write of the book holds it back until then.
      Completion<void> hold;
      ReaderPositionWriteQueue::write(ReaderPositionWriteQueue::bookKey("b7"), [hold]() -> QCoro::Task<void> {
        // The gate is handed over as a parameter because a coroutine copies its parameters into
        // its own frame. A captured value would live in the lambda object, which may be gone by
        // the time the coroutine resumes.
        return [](Completion<void> gate) -> QCoro::Task<void> { co_await gate; }(hold);
      });
      // Without this the timer would fire at 60 s and save by itself, before the user has been
      // switched.
      reader.reminderTimer().cancel();
      clock->advance(1'000);
      // The save starts at 60 s under u1 and is deliberately not awaited: it must be stuck behind
      // the held write while the user changes. Releasing the hold before the switch would record a
      // habit for u1 and test nothing.
      auto pending = reader.saveReadingProgress(true);
      WordViewerScreenStateTestAccess::setCurrentUser(reader, reader2);
      hold.complete();
      runTask(pending);
      // Neither user gets the habit: u1 is no longer signed in and u2 did not read those seconds.
      EXPECT_TRUE(sessions().habits().isEmpty());
      closeReader();
      continue;
    }
    // The period's timer saves by itself at 60 s.
    clock->advance(1'000);
    ASSERT_TRUE(waitUntil([&] { return !sessions().habits().isEmpty(); }, "the habit"));
    EXPECT_EQ(sessions().habits()[0].userId, QStringLiteral("u1"));
    EXPECT_EQ(sessions().habits()[0].seconds, 60);
    EXPECT_TRUE(reader.reminderThresholdReached());
    closeReader();
  }
}

// Pausing forces a save and stops the reading stopwatch; resuming opens a new period that counts
// from zero. Time in the background therefore counts for neither period.
TEST_F(WordViewerTest, LeavingTheForegroundSavesAndComingBackStartsANewPeriod) {
  writeBytes(documentOf("b8"), paragraphs(3));
  WordViewerScreenState& reader = openReader(bookNamed("b8"));
  WordViewerScreenStateTestAccess::setReadingHistoryOwner(reader, QStringLiteral("u8"));
  ASSERT_TRUE(waitUntil([&] { return reader.reminderStartedAt().has_value(); }));
  const QDateTime firstPeriod = *reader.reminderStartedAt();
  clock->advance(30'000);
  LifecycleSource::instance().setState(AppLifecycleState::Paused);
  const QString history = BookContinueReadingService::entriesKey(QStringLiteral("u8"));
  ASSERT_TRUE(waitUntil([&] { return prefs->getStringList(history).has_value(); }, "the forced save"));
  EXPECT_EQ(prefs->getBool(QStringLiteral("book_page_turn_mode_b8")), std::optional<bool>(false));
  clock->advance(100'000);
  // 130 s have passed on the clock, yet the 30 s read before the pause are all that count.
  EXPECT_EQ(reader.reminderSeconds(), 30) << "the stopwatch stops in the background";
  LifecycleSource::instance().setState(AppLifecycleState::Resumed);
  ASSERT_TRUE(reader.reminderStartedAt());
  EXPECT_GT(*reader.reminderStartedAt(), firstPeriod);
  EXPECT_EQ(reader.reminderSeconds(), 0);
}

TEST_F(WordViewerTest, ClosingDuringTheDownloadTouchesNothingOfTheScreen) {
  auto gate = std::make_shared<FakeGate>();
  FakeAnswer held = FakeAnswer::json(paragraphs(2));
  held.stall = gate;
  fake.route("GET", documentRoute("b9"), held);
  auto book = bookNamed("b9");
  screen = std::make_unique<WordViewerScreen>(book, &SettingsController::instance());
  screen->show();
  state = screen->state();
  // The request has to be out before the screen goes, or the test would close a reader that has
  // not begun to download.
  ASSERT_TRUE(waitUntil([&] { return documentRequests("b9") == 1; }, "the download"));
  screen.reset();
  gate->release();
  // The state is shared with the running load and outlives the screen. The weak pointer expires
  // once the load has let go of it, which marks the end of the work.
  ASSERT_TRUE(waitUntil([&] { return state.expired(); }, "the load to end"));
  EXPECT_TRUE(QFileInfo::exists(documentOf("b9"))) << "the download itself finishes";
  EXPECT_EQ(prefs->getDouble(QStringLiteral("scroll_position_b9")), std::nullopt);
}

// ---- the stored document ----------------------------------------------------

TEST_F(WordViewerTest, UnderliningTwiceStoresFalseAndKeepsTheDocumentsShape) {
  // Each case gives the stored bytes and the exact bytes expected after one and two toggles. The
  // rewrite keeps the key order, the number 1.0, the other top-level keys and the bare-array form,
  // while the entry 7, not being an object, is dropped. A new "underline" key goes to the end of
  // its segment; an existing one changes in place. Turning the mark off stores false and does not
  // remove the key.
  const struct {
    const char* name;
    QByteArray stored;
    QByteArray once;
    QByteArray twice;
  } cases[] = {
      {"bare array", R"([{"type":"paragraph","text":"а","index":0,"x":1.0},7])",
       R"([{"type":"paragraph","text":"а","index":0,"x":1.0,"underline":true}])",
       R"([{"type":"paragraph","text":"а","index":0,"x":1.0,"underline":false}])"},
      {"object with keys", R"({"z":1,"segments":[{"underline":false,"index":0,"type":"paragraph"}],"a":[2]})",
       R"({"z":1,"segments":[{"underline":true,"index":0,"type":"paragraph"}],"a":[2]})",
       R"({"z":1,"segments":[{"underline":false,"index":0,"type":"paragraph"}],"a":[2]})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    writeBytes(documentOf("u1"), c.stored);
    WordViewerScreenState& reader = openReader(bookNamed("u1"));
    ASSERT_TRUE(reader.contentLoaded());
    runTask(reader.toggleUnderlineSegment(0));
    EXPECT_TRUE(reader.segments()[0].isUnderlined);
    EXPECT_TRUE(reader.editor().flags().pendingChanges);
    EXPECT_EQ(fileBytes(documentOf("u1")), c.once);
    runTask(reader.toggleUnderlineSegment(0));
    EXPECT_FALSE(reader.segments()[0].isUnderlined);
    EXPECT_EQ(fileBytes(documentOf("u1")), c.twice);
    // Hidden files are listed too, so a temporary file with a leading dot left by the save would
    // also show up.
    EXPECT_EQ(QDir(bookDir("u1") + "/segments").entryList(QDir::Files | QDir::Hidden),
              QStringList{"book_segments.json"})
        << "no companion file is left";
    // Out of range: nothing changes.
    runTask(reader.toggleUnderlineSegment(5));
    runTask(reader.toggleUnderlineSegment(-1));
    EXPECT_EQ(fileBytes(documentOf("u1")), c.twice);
    closeReader();
  }
}

TEST_F(WordViewerTest, OverlappingSavesEndWithTheLatestDocument) {
  writeBytes(documentOf("u2"), paragraphs(4));
  WordViewerScreenState& reader = openReader(bookNamed("u2"));
  ASSERT_TRUE(reader.contentLoaded());
  // Four toggles started together; none awaited before the next starts.
  std::vector<QCoro::Task<void>> saves;
  // QCoro tasks start running when they are called, so the four saves overlap. Position 0 is
  // toggled twice and ends as it began, so an earlier save landing last would leave it underlined
  // on disk.
  for (const int position : {0, 1, 2, 0}) saves.push_back(reader.toggleUnderlineSegment(position));
  for (auto& save : saves) runTask(save);
  // The result is decoded from the file, not taken from the reader, because the order of the
  // writes is what is being tested.
  const ReaderDocument stored = ReaderDocument::decode(fileBytes(documentOf("u2")));
  ASSERT_EQ(stored.segments.size(), 4);
  EXPECT_FALSE(stored.segments[0].isUnderlined);
  EXPECT_TRUE(stored.segments[1].isUnderlined);
  EXPECT_TRUE(stored.segments[2].isUnderlined);
  EXPECT_FALSE(stored.segments[3].isUnderlined);
  // The default is true, so a missing key fails here: the stored object has to say false
  // explicitly.
  EXPECT_EQ(stored.rawSegments[0].value("underline", true), false);
}

TEST_F(WordViewerTest, AFailedSaveShowsItsMessageAndKeepsTheChange) {
  writeBytes(documentOf("u3"), paragraphs(2));
  WordViewerScreenState& reader = openReader(bookNamed("u3"));
  ASSERT_TRUE(reader.contentLoaded());
  // A book folder whose "segments" is a file cannot take the document.
  const QString blocked = folders.path("blocked");
  // A plain file occupies the name where the save needs a folder, so the write fails without
  // touching any permissions.
  writeBytes(blocked + "/segments", "a file");
  WordViewerScreenStateTestAccess::setBookDirectoryPath(reader, blocked);
  runTask(reader.toggleUnderlineSegment(1));
  EXPECT_TRUE(reader.lastShownMessage().startsWith(QStringLiteral("Сегменттерді сақтау кезінде қателік: ")))
      << reader.lastShownMessage().toStdString();
  // A failed save does not roll back the view; the change stays in memory, while the book's former
  // document keeps its old bytes.
  EXPECT_TRUE(reader.segments()[1].isUnderlined);
  EXPECT_EQ(fileBytes(blocked + "/segments"), "a file");
  EXPECT_EQ(fileBytes(documentOf("u3")), paragraphs(2));

  // Without a book folder the view changes and nothing is written.
  WordViewerScreenStateTestAccess::setBookDirectoryPath(reader, std::nullopt);
  // Cleared first, or the message of the failed save would still be there and hide whether this
  // toggle reported anything.
  WordViewerScreenStateTestAccess::clearLastMessage(reader);
  runTask(reader.toggleUnderlineSegment(0));
  EXPECT_TRUE(reader.segments()[0].isUnderlined);
  EXPECT_TRUE(reader.lastShownMessage().isEmpty());
  EXPECT_EQ(fileBytes(documentOf("u3")), paragraphs(2));
}

// ---- segment views and actions -------------------------------------------

TEST_F(WordViewerTest, CopyingGivesTabSeparatedTablesReferencesAndToteText) {
  // Each kind of segment is copied in its own form: a table as tabs between cells and line breaks
  // between rows, a picture as its reference, a paragraph as its text. The first picture has both
  // a url and an imagePath, and the url wins; the second falls back to its imagePath.
  const QByteArray document = R"([
      {"index":0,"type":"table","data":[["Сөз","Жылы"],["Бірінші","1890"]]},
      {"index":1,"type":"image","url":"https://example.invalid/a.png","imagePath":"a.png"},
      {"index":2,"type":"image","imagePath":"images/b.png"},
      {"index":3,"type":"paragraph","text":"Сәлем"}
    ])";
  writeBytes(documentOf("c1"), document);
  storePictures("c1", {"https://example.invalid/a.png", "a.png", "images/b.png"});
  WordViewerScreenState& reader = openReader(bookNamed("c1"));
  ASSERT_EQ(reader.segments().size(), 4);
  EXPECT_EQ(reader.segmentCopyText(reader.segments()[0]), QStringLiteral("Сөз\tЖылы\nБірінші\t1890"));
  EXPECT_EQ(reader.segmentCopyText(reader.segments()[1]), QStringLiteral("https://example.invalid/a.png"));
  EXPECT_EQ(reader.segmentCopyText(reader.segments()[2]), QStringLiteral("images/b.png"));
  EXPECT_EQ(reader.segmentCopyText(reader.segments()[3]), QStringLiteral("Сәлем"));

  runTask(reader.runSegmentAction(SegmentAction::Kind::Copy, 0));
  EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("Сөз\tЖылы\nБірінші\t1890"));
  EXPECT_EQ(reader.lastShownMessage(), QStringLiteral("Мәтін көшірілді"));

  runTask(SettingsController::instance().setUseToteScript(true));
  const QString tote = reader.segmentCopyText(reader.segments()[3]);
  EXPECT_EQ(tote, ReaderToteConversion::convertToTote(QStringLiteral("Сәлем")));
  // Makes sure that the conversion changes this word at all; otherwise the check above would pass
  // with the setting ignored.
  EXPECT_NE(tote, QStringLiteral("Сәлем"));
  EXPECT_EQ(reader.segmentCopyText(reader.segments()[1]), QStringLiteral("https://example.invalid/a.png"))
      << "a reference is never converted";
  // The preload of the two pictures ends (they are not served).
  ASSERT_TRUE(waitUntil([&] {
    // Just the short timers, due within 100 ms, are let run, so longer ones do not fire while the
    // preload winds down.
    const qint64 due = clock->nextDueInMs();
    if (due >= 0 && due <= 100) clock->advance(due);
    // lock() itself adds an owner for the moment of the count, so the limit has to allow for it.
    return state.lock().use_count() <= kSettledStateOwners;
  }));
}

TEST_F(WordViewerTest, TheActionSheetOffersEntriesByRole) {
  Segment paragraph;
  paragraph.type = QStringLiteral("paragraph");
  Segment underlined = paragraph;
  underlined.isUnderlined = true;
  Segment image;
  image.type = QStringLiteral("image");
  image.url = QStringLiteral("a.png");
  // The entries for pictures depend on the segment counting as an image, so that is settled before
  // they are checked.
  ASSERT_TRUE(image.isImage());
  using Kind = SegmentAction::Kind;
  const auto entries = [](const QList<SegmentAction>& actions) {
    QStringList out;
    for (const SegmentAction& a : actions) out << a.icon + ":" + a.text;
    return out;
  };
  // Readers may copy and underline. With editing allowed, the list becomes edit, delete, bulk
  // delete and underline, with no copy entry, and for a picture the first entry offers a
  // replacement. The underline entry's text follows the segment's present state.
  EXPECT_EQ(entries(WordViewerScreenState::segmentActions(false, paragraph)),
            QStringList({"content_copy:Көшіру", "format_underline:Астын сызу"}));
  EXPECT_EQ(entries(WordViewerScreenState::segmentActions(false, underlined)),
            QStringList({"content_copy:Көшіру", "format_underline:Астын сызуды алып тастау"}));
  EXPECT_EQ(entries(WordViewerScreenState::segmentActions(true, paragraph)),
            QStringList({"edit:Өзгерту", "delete_outline:Өшіру", "select_all:Көп мөлшерде өшіру",
                         "format_underline:Астын сызу"}));
  EXPECT_EQ(WordViewerScreenState::segmentActions(true, image)[0].text, QStringLiteral("Суретті ауыстыру"));
  EXPECT_TRUE(WordViewerScreenState::segmentActions(true, image)[1].destructive);
  EXPECT_EQ(WordViewerScreenState::segmentActions(true, image)[3].kind, Kind::Underline);

  // A right click on a shown segment opens the sheet; its underline entry
  // underlines that segment and rewrites the document.
  writeBytes(documentOf("s1"), paragraphs(3));
  WordViewerScreenState& reader = openReader(bookNamed("s1"));
  auto areas = screen->scrollColumn()->findChildren<SegmentGestureArea*>();
  ASSERT_EQ(areas.size(), 3);
  QContextMenuEvent menu(QContextMenuEvent::Mouse, QPoint(5, 5), QPoint(5, 5));
  // sendEvent delivers the event before it returns, so the sheet can be checked straight away.
  QApplication::sendEvent(areas[1]->content(), &menu);
  ASSERT_TRUE(screen->segmentViews()->actionSheet());
  QStringList names;
  for (const QPushButton* button : screen->segmentViews()->actionSheet()->findChildren<QPushButton*>())
    names << button->objectName();
  EXPECT_EQ(names, QStringList({"SegmentAction_content_copy", "SegmentAction_format_underline"}));
  screen->segmentViews()->actionSheet()->findChild<QPushButton*>("SegmentAction_format_underline")->click();
  // The sheet may be destroyed or merely hidden when it closes; either counts, and the pointer is
  // tested first.
  ASSERT_TRUE(waitUntil(
      [&] { return !screen->segmentViews()->actionSheet() || !screen->segmentViews()->actionSheet()->isVisible(); },
      "the sheet to close"));
  // The click does not wait for the save, so the file is polled until the mark appears in it.
  ASSERT_TRUE(waitUntil([&] { return ReaderDocument::decode(fileBytes(documentOf("s1"))).segments[1].isUnderlined; },
                        "the underline to be stored"));
  EXPECT_FALSE(reader.segments()[0].isUnderlined);

  // In bulk-delete mode a long press opens nothing.
  UserModel editor;
  editor.id = QStringLiteral("e1");
  editor.setRoles({QStringLiteral("editor")});
  WordViewerScreenStateTestAccess::setCurrentUser(reader, editor);
  reader.editor().enterBulkDeleteMode();
  // If the mode had not been entered, the missing sheet below would prove nothing.
  ASSERT_TRUE(reader.editor().flags().bulkDeleteMode);
  // The earlier sheet is removed, so one found afterwards could have come only from the call
  // below.
  delete screen->segmentViews()->actionSheet();
  screen->segmentViews()->showSegmentActions(screen.get(), reader.segments()[0], 0);
  EXPECT_FALSE(screen->segmentViews()->actionSheet());
}

TEST_F(WordViewerTest, SegmentViewsCarryTheirMarksKeysAndLimits) {
  const QByteArray document = R"([
      {"index":-1,"type":"title","text":"Тақырып"},
      {"index":1,"type":"paragraph","text":"өзгертілген","edited_text":"жаңа","edited_by":"e1"},
      {"index":2,"type":"divider"},
      {"index":3,"type":"image","imagePath":"  "},
      {"index":4,"type":"image","imagePath":"p.png"},
      {"index":5,"type":"image","imagePath":"q.png","display_width":120}
    ])";
  writeBytes(documentOf("v1"), document);
  storePictures("v1", {"p.png", "q.png"});
  WordViewerScreenState& reader = openReader(bookNamed("v1"));
  ASSERT_EQ(reader.segments().size(), 6);
  ASSERT_TRUE(reader.segments()[1].hasEditedText());
  // A fixed height of 1000 makes the 40 % picture limit below come out at exactly 400, whatever
  // screen the test runs on.
  reader.setScreenHeightOverride(1000);

  // A title without an index is keyed by its position.
  std::unique_ptr<QWidget> title(screen->segmentViews()->buildSegment(reader.segments()[0], 0));
  EXPECT_EQ(screen->segmentViews()->tocKeyFor(0), title.get());

  UserModel editor;
  editor.id = QStringLiteral("e1");
  editor.setRoles({QStringLiteral("editor")});
  WordViewerScreenStateTestAccess::setCurrentUser(reader, editor);
  // The active search result is given as the segment's position, here 1, matching the view built
  // next.
  reader.setActiveSearchResultIndex(1);
  {
    std::unique_ptr<QWidget> view(screen->segmentViews()->buildSegment(reader.segments()[1], 1));
    QWidget* search = view->findChild<QWidget*>("SegmentSearchMark");
    ASSERT_NE(search, nullptr);
    EXPECT_NE(search->findChild<QWidget*>("SegmentEditMark"), nullptr) << "the search mark is outside";
  }
  // During a PDF export neither mark is built, so the reader's own highlights do not end up in the
  // exported pages.
  WordViewerScreenStateTestAccess::editing(reader).pdfExportRunning = true;
  {
    std::unique_ptr<QWidget> view(screen->segmentViews()->buildSegment(reader.segments()[1], 1));
    EXPECT_EQ(view->findChild<QWidget*>("SegmentSearchMark"), nullptr);
    EXPECT_EQ(view->findChild<QWidget*>("SegmentEditMark"), nullptr);
  }
  WordViewerScreenStateTestAccess::editing(reader).pdfExportRunning = false;
  // Another editor sees no edit mark; an administrator sees every one.
  editor.id = QStringLiteral("e2");
  WordViewerScreenStateTestAccess::setCurrentUser(reader, editor);
  // The segment was edited by e1. As a plain editor e2 is not shown the mark; the same user as an
  // administrator is.
  EXPECT_FALSE(reader.shouldHighlightSegment(reader.segments()[1]));
  editor.setRoles({QStringLiteral("admin")});
  WordViewerScreenStateTestAccess::setCurrentUser(reader, editor);
  EXPECT_TRUE(reader.shouldHighlightSegment(reader.segments()[1]));

  // A blank picture is an empty box that still opens the sheet.
  {
    std::unique_ptr<QWidget> view(screen->segmentViews()->buildSegment(reader.segments()[3], 3));
    auto* area = qobject_cast<SegmentGestureArea*>(view.get());
    ASSERT_NE(area, nullptr);
    EXPECT_NE(view->findChild<QWidget*>("EmptyImageSegment"), nullptr);
    // The unique_ptr still owns the view after this. The view is destroyed at the end of the
    // block, before the screen, and a Qt child takes itself off its parent's list, so nothing is
    // deleted twice.
    view->setParent(screen.get());
    emit area->longPressed();
    EXPECT_TRUE(screen->segmentViews()->actionSheet());
    delete screen->segmentViews()->actionSheet();
  }
  // Without display sizes a picture is limited to 40 % of the screen.
  for (const int position : {4, 5}) {
    std::unique_ptr<QWidget> view(screen->segmentViews()->buildSegment(reader.segments()[position], position));
    const BookImage* image = view->findChild<BookImage*>();
    ASSERT_NE(image, nullptr);
    // Position 4 has no display size and gets 1000 × 0.4 = 400. Position 5 has a display_width of
    // 120 and so no height limit.
    if (position == 4)
      EXPECT_EQ(image->options().maxHeight, std::optional<double>(400));
    else
      EXPECT_EQ(image->options().maxHeight, std::nullopt);
  }
  // An editor's replace overlay fades the picture down to a faint backdrop
  // under its button; the picture then opens no full-screen viewer.
  reader.editor().toggleImageEditMode(4);
  {
    std::unique_ptr<QWidget> view(screen->segmentViews()->buildSegment(reader.segments()[4], 4));
    ASSERT_NE(view->findChild<QPushButton*>("ReplaceImageButton"), nullptr);
    auto* image = view->findChild<BookImage*>();
    ASSERT_NE(image, nullptr);
    EXPECT_FALSE(image->options().enableFullScreen);
    // The opacity effect is set on the picture's parent and not on the picture, so it has to be
    // looked up there.
    auto* fade = qobject_cast<QGraphicsOpacityEffect*>(image->parentWidget()->graphicsEffect());
    ASSERT_NE(fade, nullptr);
    // Checked before any waiting, while the animation has hardly moved; the wait below then
    // follows it down to 0.2.
    EXPECT_GT(fade->opacity(), 0.9) << "the fade starts from the full picture";
    EXPECT_TRUE(waitUntil([&] { return qFuzzyCompare(fade->opacity(), 0.2); }, "the fade"));
  }
  // Toggling the same position a second time leaves the image edit mode, so the flag is empty
  // again.
  reader.editor().toggleImageEditMode(4);
  EXPECT_EQ(reader.editor().flags().imageEditPosition, std::nullopt);
  // A divider in bulk-delete mode is a selector row without gestures.
  reader.editor().enterBulkDeleteMode();
  {
    std::unique_ptr<QWidget> view(screen->segmentViews()->buildSegment(reader.segments()[2], 2));
    EXPECT_EQ(view->objectName(), QStringLiteral("BulkSelectorRow"));
    EXPECT_EQ(view->findChild<SegmentGestureArea*>(), nullptr);
    // Ticking the box in code goes through the same signal as a click, which is how position 2
    // reaches the bulk selection.
    view->findChild<QCheckBox*>()->setChecked(true);
    EXPECT_TRUE(reader.editor().flags().bulkSelection.contains(2));
  }
  // The preload still shares the state, so the test waits for it to finish before the fixture is
  // taken down.
  ASSERT_TRUE(waitUntil(
      [&] {
        const qint64 due = clock->nextDueInMs();
        if (due >= 0 && due <= 100) clock->advance(due);
        return state.lock().use_count() <= kSettledStateOwners;
      },
      "the picture preload"));
}

TEST_F(WordViewerTest, ThePlainLengthOfASegmentSkipsMarkupAndSpaces) {
  // The six letters а, б, в, г, д and е are counted. The tags, the plain space, the thin space,
  // the right-to-left mark, the ideographic space and the subscript minus U+208B are not.
  EXPECT_EQ(WordViewerScreenState::sanitizeTextLength(QStringLiteral("<b>аб</b> в\u2009г\u200Fд\u3000е\u208B")), 6);
  Segment segment;
  segment.type = QStringLiteral("paragraph");
  segment.text = QStringLiteral("abc");
  segment.parts = std::make_shared<const Json>(Json::parse(R"([{"text":"<i>de</i>"},{"text":1},"x"])"));
  // The text "abc" counts 3 and the part "<i>de</i>" counts 2. A part whose text is a number and a
  // part that is a bare string add nothing and raise no error.
  EXPECT_EQ(WordViewerScreenState::segmentTextLength(segment), 5);
  segment.sentences = QList<Sentence>{{0, QStringLiteral("one"), std::nullopt}, {1, QStringLiteral("x"), "<b>tw</b>"}};
  // Once there are sentences, they replace the text and the parts: "one" gives 3, and the second
  // sentence counts its edited form "tw" as 2 in place of "x". Adding the earlier 5 would give 10.
  EXPECT_EQ(WordViewerScreenState::segmentTextLength(segment), 5);
  segment.editedText = QStringLiteral("e d");
  // An edited text on the segment outranks all of these, and "e d" without its space is 2.
  EXPECT_EQ(WordViewerScreenState::segmentTextLength(segment), 2);
}

}  // namespace
}  // namespace maralen::testing
