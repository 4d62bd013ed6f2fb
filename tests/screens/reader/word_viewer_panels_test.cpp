// The reader's panels and narration behind their one owner, driven on a
// reader state without its frame: an overlay widget holds the panels and a
// recording jump stands for the frame's. Bookmarks are read from and written
// to the real preferences, narration plays a generated WAV with its
// timeline fetched from the fake service on the virtual clock.
#include "word_viewer_fixture.h"

#include "controllers/book_search.h"
#include "controllers/read_along_follower.h"
#include "documents/toc_entry.h"
#include "platform/app_paths.h"
#include "screens/reader/word_viewer_panels.h"
#include "services/account_security_client.h"
#include "services/bookmark_store.h"
#include "services/word_listener.h"
#include "storage/prefs_store.h"
#include "support/clocked_media_player.h"
#include "support/image_checks.h"
#include "theme/app_theme.h"
#include "widgets/model_list_view.h"
#include "widgets/reader/book_search_panel.h"
#include "widgets/reader/bookmark_dialog.h"
#include "widgets/reader/reader_panels.h"

#include <QCoreApplication>
#include <QFontDatabase>
#include <QKeyEvent>
#include <QLineEdit>

#include <cmath>

namespace maralen::testing {
namespace {

// Panel geometry is checked against this size: the end inset is measured from x = 900 in Cyrillic,
// and the blank areas in the screenshot test lie inside 900 × 700.
constexpr int kOverlayWidth = 900;
constexpr int kOverlayHeight = 700;

// `count` segments whose index is their position: every tenth a title, the
// fifth of each ten a subheading, the rest paragraphs.
QList<Segment> bookOf(int count) {
  // The tests take their expected counts from this pattern. With 40 segments the titles sit at 0,
  // 10, 20 and 30 and the subheadings at 5, 15, 25 and 35, which leaves 32 paragraphs. The word
  // "тарау" occurs in titles alone, "Бөлім" in subheadings alone and "кітаптың" in paragraphs
  // alone, so changing a text changes the result counts below.
  QList<Segment> segments;
  for (int i = 0; i < count; ++i) {
    std::string type = "paragraph";
    std::string text = "Абай жолы, " + std::to_string(i) + "-жол. Дала кең, жол ұзақ, ел алыс, кітаптың беті ашық.";
    if (i % 10 == 0) {
      type = "paragraph [!TITLE]";
      text = std::to_string(i / 10 + 1) + "-тарау. Дала мен қала";
    } else if (i % 10 == 5) {
      type = "heading [!SUBHEADING]";
      text = "Бөлім " + std::to_string(i);
    }
    segments << Segment::fromJson(Json{{"index", i}, {"type", type}, {"text", text}});
  }
  return segments;
}

// Entries i = 0..count-1, each one second long.
Json secondsTimeline(int count) {
  Json list = Json::array();
  for (int i = 0; i < count; ++i) list.push_back(Json{{"index", i}, {"start_time", i}, {"end_time", i + 1}});
  return list;
}

// The panel's box without the room kept for its shadow.
QRect boxOf(QWidget* panel) {
  // A ReaderPanel reports its own shadow margins. A widget that is not one is taken for the search
  // panel, whose shadow room is the same on all four sides.
  if (auto* reader = qobject_cast<ReaderPanel*>(panel))
    return reader->geometry().marginsRemoved(reader->shadowMargins());
  const int room = BookSearchPanel::kShadow;
  return panel->geometry().marginsRemoved(QMargins(room, room, room, room));
}

// Typed key by key, as a reader does: every key searches.
void typeInto(QLineEdit* field, const QString& text) {
  // Backspace removes the character before the cursor, so the field must be editable with its
  // cursor at the end; otherwise this loop would not finish.
  while (!field->text().isEmpty()) {
    QKeyEvent erase(QEvent::KeyPress, Qt::Key_Backspace, Qt::NoModifier);
    QApplication::sendEvent(field, &erase);
  }
  for (const QChar c : text) {
    // A line edit inserts the text an event carries, so the key code can stay unknown. Sending
    // straight to the field also needs no keyboard focus. The text goes one QChar at a time, which
    // suits the Kazakh letters used here because none of them needs a surrogate pair.
    QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(c));
    QApplication::sendEvent(field, &press);
  }
}

// Runs the panels against a real reader state and records what they ask of the frame. A test
// usually stores bookmarks first, calls start(), sets the mode or scroll metrics on the new
// reader, then toggles panels and reads `jumps`, `offsets` and `changes`. Those three are not
// reset by start() or stop(), so a test that starts more than once clears them or compares with an
// earlier value.
class WordViewerPanelsTest : public WordViewerTest {
 protected:
  void TearDown() override {
    // The reader's last work has to end while the base fixture is still up, so this comes before
    // the base TearDown.
    stop();
    WordViewerTest::TearDown();
  }

  SettingsController& settings() { return SettingsController::instance(); }

  // A reader state bound to the overlay with `segments` in place of a load,
  // and its panels with a recording jump (and a recording offset jump when
  // `offsetJump`).
  void start(std::shared_ptr<BookModel> book, QList<Segment> segments, bool offsetJump = true) {
    // Lets a test call start() in a loop: the former reader is disposed of and its work awaited
    // before a new one is made over the same stored data.
    stop();
    overlay = std::make_unique<QWidget>();
    overlay->resize(kOverlayWidth, kOverlayHeight);
    overlay->show();
    reader = WordViewerScreenState::create(std::move(book));
    reader->initState(&settings());
    // The state finds its local user asynchronously. The segments are put in place after that,
    // where a load would otherwise have delivered them.
    ASSERT_TRUE(waitUntil([&] { return reader->historyOwnerLoaded(); }, "the local user"));
    WordViewerScreenStateTestAccess::setLoadedSegments(*reader, std::move(segments));
    WordViewerPanels::Frame frame{[this](qint64 position) { jumps.append(position); }};
    // Left empty, this callback tells the panels that the frame cannot scroll to an offset, and a
    // bookmark chosen in scroll mode then goes through the segment jump instead.
    if (offsetJump) frame.scrollToOffset = [this](double offset) { offsets.append(offset); };
    panels = std::make_unique<WordViewerPanels>(reader, overlay.get(), frame);
    QObject::connect(panels.get(), &WordViewerPanels::changed, panels.get(), [this] { ++changes; });
    // The segments were set before the panels existed, so the panels are told about them here, as
    // the frame would do after a load.
    panels->segmentsChanged();
    // The stored list is read asynchronously; waiting here lets a test read bookmarks() right
    // after start().
    ASSERT_TRUE(waitUntil([&] { return panels->bookmarksLoaded(); }, "the bookmarks"));
  }

  void stop() {
    // The panels go before the reader because they share ownership of it, and the wait below needs
    // the last reference gone. The narration test has already called dispose() itself, so a second
    // call has to be harmless.
    if (panels) panels->dispose();
    panels.reset();
    if (reader) {
      reader->dispose();
      // The id is copied out now because the queue is asked about this book after the reader has
      // been released.
      const QString id = reader->book()->id;
      std::weak_ptr<WordViewerScreenState> gone = reader;
      reader.reset();
      // Two things must end: the last reference to the state, which unfinished work may hold, and
      // a queued position write for this book. Without the wait either could run on into the next
      // start() or the next test.
      EXPECT_TRUE(waitUntil(
          [&] {
            settle();
            return gone.expired() && !ReaderPositionWriteQueue::isPending(ReaderPositionWriteQueue::bookKey(id));
          },
          "the reader's last work"));
    }
    // The overlay is the parent of the panel views, so it outlives the panels object and takes any
    // view still waiting for deletion with it.
    overlay.reset();
    settle();
  }

  // Closed panels go with the next turn of the event loop.
  static void settle() {
    // Objects released with deleteLater() wait for control to return to an event loop, which does
    // not happen inside a test body. The deferred deletions are therefore sent by hand, and then
    // the remaining events are processed.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
  }

  void storeBookmarks(const QString& bookId, const QStringList& stored) {
    // Bookmarks are read when the panels start, so a test calls this before start(). The strings
    // are stored as given, which allows entries that are not valid bookmarks.
    PrefsStore prefs = runTask(PrefsStore::getInstance());
    ASSERT_TRUE(runTask(prefs.setStringList(BookmarkStore::keyFor(bookId), stored)));
  }
  QStringList storedBookmarks(const QString& bookId) {
    const PrefsStore prefs = runTask(PrefsStore::getInstance());
    // A missing key reads as an empty list, so a test cannot tell "never written" from "written
    // empty" through this helper.
    return prefs.getStringList(BookmarkStore::keyFor(bookId)).value_or(QStringList());
  }

  // The scroll list's position as the frame would report it.
  void scrollAt(double pixels, double maxExtent) {
    // The metrics belong to the current reader, so this has to be called again after each start().
    // The values are captured and stay fixed until the next call; a null function in place of this
    // one means that no scroll list is shown.
    WordViewerScreenStateTestAccess::setScrollMetrics(*reader, [pixels, maxExtent] {
      return std::optional<ReaderScrollMetrics>({pixels, maxExtent});
    });
  }

  // Members are destroyed in reverse order, so even without stop() the panels would go before the
  // reader and the reader before the overlay.
  std::unique_ptr<QWidget> overlay;
  std::shared_ptr<WordViewerScreenState> reader;
  std::unique_ptr<WordViewerPanels> panels;
  QList<qint64> jumps;
  QList<double> offsets;
  int changes = 0;
};

// Walks through a series of toggles and compares the reader's flags, the search controller and the
// actual widgets after each one, since all three must agree. Both scripts are run because the end
// edge is on the right in Cyrillic and on the left in tote.
TEST_F(WordViewerPanelsTest, OpeningOnePanelClosesTheOthersAndEachSitsUnderTheTopAtTheEndEdge) {
  for (const bool tote : {false, true}) {
    runTask(settings().setUseToteScript(tote));
    start(bookNamed("p1"), bookOf(40));
    using Toggle = void (WordViewerPanels::*)();
    struct Step {
      Toggle toggle;
      bool bookmarks, search, contents;
    };
    // The flags are the state expected after the toggle. The first five steps each switch to
    // another panel without closing the former one by hand; the last toggles the open panel again
    // and leaves none open.
    const Step steps[] = {
        {&WordViewerPanels::toggleBookmarksPanel, true, false, false},
        {&WordViewerPanels::toggleSearchPanel, false, true, false},
        {&WordViewerPanels::toggleContentsPanel, false, false, true},
        {&WordViewerPanels::toggleSearchPanel, false, true, false},
        {&WordViewerPanels::toggleBookmarksPanel, true, false, false},
        {&WordViewerPanels::toggleBookmarksPanel, false, false, false},
    };
    for (const Step& step : steps) {
      SCOPED_TRACE(::testing::Message() << (tote ? "tote " : "cyrillic ") << step.bookmarks << step.search
                                        << step.contents);
      // A QPointer turns null when its widget is deleted, so after the toggle it tells a deleted
      // view from a hidden one. A panel that was not open before is null from the start and passes
      // as well.
      const QPointer<QWidget> before[] = {panels->bookmarksPanel(), panels->searchPanel(), panels->contentsPanel()};
      const int changesBefore = changes;
      (panels.get()->*step.toggle)();
      settle();
      EXPECT_GT(changes, changesBefore);
      EXPECT_EQ(reader->showBookmarksPanel(), step.bookmarks);
      EXPECT_EQ(reader->showSearchPanel(), step.search);
      EXPECT_EQ(reader->showContentsPanel(), step.contents);
      EXPECT_EQ(panels->search()->isPanelOpen(), step.search);
      const bool open[] = {step.bookmarks, step.search, step.contents};
      QWidget* now[] = {panels->bookmarksPanel(), panels->searchPanel(), panels->contentsPanel()};
      for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(now[i] != nullptr, open[i]) << "panel " << i;
        // A closed panel's view is gone, not hidden.
        if (!open[i]) {
          EXPECT_TRUE(before[i].isNull()) << "panel " << i;
        }
        if (!now[i]) continue;
        EXPECT_EQ(now[i]->parentWidget(), overlay.get());
        EXPECT_TRUE(now[i]->isVisible());
        const QRect box = boxOf(now[i]);
        EXPECT_EQ(box.top(), WordViewerPanels::kPanelTop);
        // QRect::right() is the last pixel inside the box, hence the + 1. A box of width 300 with
        // its left at 580 has right() = 879, and 900 - 880 gives an inset of 20.
        if (tote)
          EXPECT_EQ(box.left(), WordViewerPanels::kPanelEndInset);
        else
          EXPECT_EQ(kOverlayWidth - (box.right() + 1), WordViewerPanels::kPanelEndInset);
      }
    }

    // An open panel keeps its view and what was typed into it across layouts.
    panels->toggleSearchPanel();
    // The steps above ended with no panel open, so this toggle opens a fresh search panel. Its
    // address is kept to show that a layout moves the view and does not rebuild it.
    BookSearchPanel* search = panels->searchPanel();
    ASSERT_NE(search, nullptr);
    typeInto(search->queryField(), QStringLiteral("тарау"));
    panels->layoutPanels();
    panels->layoutPanels();
    settle();
    EXPECT_EQ(panels->searchPanel(), search);
    EXPECT_EQ(search->queryField()->text(), QStringLiteral("тарау"));
    // The 40 segments have four titles, and "тарау" occurs in those alone.
    EXPECT_EQ(panels->search()->results().size(), 4);
  }
}

TEST_F(WordViewerPanelsTest, ContentsAndSearchResultsJumpToTheirSegmentInEitherMode) {
  start(bookNamed("p2"), bookOf(40));
  for (const bool bookMode : {false, true}) {
    SCOPED_TRACE(bookMode ? "book mode" : "scroll mode");
    reader->setBookPageTurnMode(bookMode);
    jumps.clear();

    panels->toggleContentsPanel();
    ASSERT_NE(panels->contentsPanel(), nullptr);
    // Titles and subheadings alternate at 0, 5, 10, 15 and so on up to 35, which makes eight
    // entries. The fourth is therefore the subheading at position 15.
    const QList<TocEntry> entries = panels->contentsPanel()->entries();
    EXPECT_EQ(entries, buildTocEntries(reader->segments()));
    ASSERT_EQ(entries.size(), 8);
    EXPECT_FALSE(entries[3].isTitle);
    // Emitting the panel's signal stands for a tap on the entry, so the test does not depend on
    // where the row is drawn.
    emit panels->contentsPanel()->entryChosen(entries[3]);
    EXPECT_EQ(jumps, QList<qint64>({15}));
    // The jump closes the contents.
    EXPECT_FALSE(reader->showContentsPanel());
    settle();
    EXPECT_EQ(panels->contentsPanel(), nullptr);

    panels->toggleSearchPanel();
    ASSERT_NE(panels->searchPanel(), nullptr);
    typeInto(panels->searchPanel()->queryField(), QStringLiteral("Бөлім"));
    // The search covers the book once its texts are prepared on the workers.
    ASSERT_TRUE(waitUntil([&] { return panels->search()->resultsComplete(); }, "the whole search"));
    const QList<BookSearchResult> results = panels->search()->results();
    // The subheadings are at 5, 15, 25 and 35, so the third result is position 25.
    ASSERT_EQ(results.size(), 4);
    EXPECT_EQ(results[2].segmentPosition, 25);
    const int changesBefore = changes;
    panels->search()->goToSearchResult(results[2]);
    EXPECT_EQ(jumps, QList<qint64>({15, 25}));
    EXPECT_EQ(reader->activeSearchResultIndex(), std::optional<int>(25));
    EXPECT_GT(changes, changesBefore);
    // The panel stays open on the result; closing it clears the mark.
    EXPECT_TRUE(reader->showSearchPanel());
    panels->toggleSearchPanel();
    EXPECT_EQ(reader->activeSearchResultIndex(), std::nullopt);
    EXPECT_FALSE(reader->showSearchPanel());
    settle();
  }
}

TEST_F(WordViewerPanelsTest, TheScriptSwitchRenewsAnOpenSearchWithoutTouchingThePanels) {
  runTask(settings().setUseToteScript(true));
  start(bookNamed("p6"), bookOf(20));
  panels->toggleSearchPanel();
  // A query typed in tote finds the paragraphs through their tote text, and
  // the snippet is that text.
  const QString toteWord = ReaderToteConversion::convertToTote(QStringLiteral("кітаптың"));
  typeInto(panels->searchPanel()->queryField(), toteWord);
  // The search covers the book once its texts are prepared on the workers.
  ASSERT_TRUE(waitUntil([&] { return panels->search()->resultsComplete(); }, "the whole search"));
  // Of 20 segments two are titles and two are subheadings; the other 16 are paragraphs that hold
  // the word.
  ASSERT_EQ(panels->search()->results().size(), 16);
  EXPECT_TRUE(panels->search()->results()[0].matchedInDisplay);
  EXPECT_TRUE(panels->search()->results()[0].snippet().contains(toteWord));
  const int changesBefore = changes;

  // Back to Cyrillic: the same query is searched again over the Cyrillic
  // texts alone, and no panel opens or closes.
  runTask(settings().setUseToteScript(false));
  settle();
  ASSERT_TRUE(waitUntil([&] { return panels->search()->resultsComplete(); }, "the search in Cyrillic"));
  EXPECT_GT(changes, changesBefore);
  EXPECT_TRUE(reader->showSearchPanel());
  EXPECT_FALSE(reader->showContentsPanel());
  EXPECT_FALSE(reader->showBookmarksPanel());
  EXPECT_EQ(panels->search()->query(), toteWord);
  // The panel keeps the tote query, but under Cyrillic the tote texts are no longer searched, so
  // the same query finds nothing. Typing the word in Cyrillic below brings the 16 paragraphs back.
  EXPECT_TRUE(panels->search()->results().isEmpty());
  typeInto(panels->searchPanel()->queryField(), QStringLiteral("кітаптың"));
  // The search covers the book once its texts are prepared on the workers.
  ASSERT_TRUE(waitUntil([&] { return panels->search()->resultsComplete(); }, "the whole search"));
  ASSERT_EQ(panels->search()->results().size(), 16);
  EXPECT_FALSE(panels->search()->results()[0].snippet().contains(toteWord));
}

TEST_F(WordViewerPanelsTest, StoredBookmarksAreListedAndLeadToTheirPlaceInEitherMode) {
  const QList<Segment> segments = bookOf(120);
  const double fontSize = settings().fontSize();
  const double lineHeight = settings().lineHeight();
  // A position equal to the number of segments gives the estimated height of the whole book, which
  // is the scale that book mode divides an offset by.
  const double length =
      WordViewerPanels::estimateScrollOffsetForPosition(segments, segments.size(), fontSize, lineHeight);
  const BookmarkModel top{0, 0.0, QStringLiteral("Басы"), std::nullopt};
  const BookmarkModel far{0, 1532.5, QStringLiteral("Ортасы"), QStringLiteral("ескертпе")};
  const BookmarkModel half{0, length / 2, QStringLiteral("Жартысы"), std::nullopt};
  // An integer offset is no position.
  const QString integer = QStringLiteral(R"({"pageNumber":0,"scrollPosition":250,"title":"Бүтін","note":null})");
  // The order matters: `bookmark` in the cases below is an index into this list, so 0 is the top,
  // 1 the far one, 2 the integer offset and 3 the half.
  storeBookmarks("p3", {top.encode(), far.encode(), integer, half.encode()});

  struct Case {
    const char* name;
    bool bookMode;
    bool offsetJump;
    int bookmark;  // in the stored order
    // What the frame is asked: an offset, a segment, or nothing.
    std::optional<double> offset;
    bool segment;
  };
  const Case cases[] = {
      {"scroll: the offset, clamped to the list", false, true, 1, 1000.0, false},
      {"scroll: the top", false, true, 0, 0.0, false},
      {"scroll: the integer offset does nothing", false, true, 2, std::nullopt, false},
      {"scroll without an offset jump: the segment there", false, false, 1, std::nullopt, true},
      {"book: half the length", true, true, 3, std::nullopt, true},
      {"book: the first page", true, true, 0, std::nullopt, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case reads the stored list afresh through a new reader. The entry with the integer
    // offset is still listed, so there are four bookmarks, but its position is empty.
    start(bookNamed("p3"), segments, c.offsetJump);
    ASSERT_EQ(panels->bookmarks().size(), 4);
    EXPECT_EQ(panels->bookmarks()[1], far);
    EXPECT_EQ(panels->bookmarks()[2].scrollPosition, std::nullopt);
    reader->setBookPageTurnMode(c.bookMode);
    if (c.bookMode) {
      // Book mode has no scroll list, so the metrics are removed. The pages are then built in
      // order: the segments, a loaded position (here none) and the layout for a 600 × 400 page.
      // The page count is read after that.
      WordViewerScreenStateTestAccess::setScrollMetrics(*reader, nullptr);
      reader->pagination().setSegments(reader->segments());
      reader->pagination().positionLoaded(std::nullopt, std::nullopt);
      reader->pagination().ensurePagination(600, 400, fontSize, lineHeight);
      ASSERT_GE(reader->pagination().pageCount(), 9);
    } else {
      // The list can scroll no further than 1000, which is why the bookmark at 1532.5 is expected
      // to lead to 1000 in the first case.
      scrollAt(300, 1000);
    }

    panels->toggleBookmarksPanel();
    BookmarksPanel* panel = panels->bookmarksPanel();
    ASSERT_NE(panel, nullptr);
    ASSERT_EQ(panel->list()->rowCount(), 4);
    const BookmarkModel chosen = panels->bookmarks()[c.bookmark];
    emit panel->bookmarkChosen(c.bookmark, chosen);

    const bool moved = c.offset || c.segment;
    EXPECT_EQ(reader->showBookmarksPanel(), !moved) << "a jump closes the panel, nothing else does";
    // With an offset jump available the frame is asked for an exact offset and no segment. In the
    // remaining cases no offset may be recorded.
    if (c.offset)
      EXPECT_EQ(offsets, QList<double>({*c.offset}));
    else
      EXPECT_TRUE(offsets.isEmpty());
    if (!c.segment) {
      EXPECT_TRUE(jumps.isEmpty());
    } else if (c.bookMode) {
      // The page in proportion: round(f × (n − 1)), shown through its first
      // segment.
      const qint64 pages = reader->pagination().pageCount();
      // Repeats the expected rule: the offset's share of the estimated length, kept within 0 and
      // 1, with a floor of 1 so that an empty length does not divide by zero. The half bookmark
      // gives 0.5; with 9 pages that is 0.5 × 8 = 4, the fifth page.
      const double fraction = std::clamp(*chosen.scrollPosition / std::max(1.0, length), 0.0, 1.0);
      const qint64 page = std::llround(fraction * double(pages - 1));
      EXPECT_EQ(jumps, QList<qint64>({reader->pagination().pages()[page].first()}));
      // The same page worked out without the estimate. With an even count such as 10 pages, 4.5
      // rounds away from zero to 5.
      if (c.bookmark == 3) {
        EXPECT_EQ(page, std::llround(double(pages - 1) / 2));
      }
    } else {
      // The segment whose estimated span holds the clamped offset.
      ASSERT_EQ(jumps.size(), 1);
      // The segment must start at or before 1000 and the next one after it, so exactly one
      // position fits as long as the estimated heights are above zero there.
      const qint64 at = jumps.first();
      EXPECT_LE(WordViewerPanels::estimateScrollOffsetForPosition(segments, at, fontSize, lineHeight), 1000.0);
      EXPECT_GT(WordViewerPanels::estimateScrollOffsetForPosition(segments, at + 1, fontSize, lineHeight), 1000.0);
    }
    jumps.clear();
    offsets.clear();
  }
}

TEST_F(WordViewerPanelsTest, ScrollOffsetsAreEstimatedFromTheSegmentsWithoutLayingOutText) {
  QList<Segment> segments;
  segments << Segment::fromJson(Json{{"index", 0}, {"type", "image"}, {"url", "a.png"}});
  segments << Segment::fromJson(Json{{"index", 1}, {"type", "heading"}, {"text", "Тарау"}});
  // One unit more than two full lines of 40, so the paragraph has to be counted as three lines.
  segments << Segment::fromJson(Json{{"index", 2}, {"type", "paragraph"}, {"text", std::string(81, 'a')}});
  // The text of the parts counts like plain text. The bare 7 is not an object and adds nothing;
  // one more unit would push the 40 letters onto a second line and change the offset.
  segments << Segment::fromJson(
      Json{{"index", 3}, {"type", "paragraph"}, {"parts", Json::array({Json{{"text", std::string(40, 'b')}}, 7})}});
  // The divider adds no height, so the offset is 422 both before and after it.
  segments << Segment::fromJson(Json{{"index", 4}, {"type", "divider"}});
  struct Case {
    qint64 position;
    double offset;
  };
  // 20 px at 1.5: 81 units are three lines, 40 units one.
  const Case cases[] = {{-3, 0},  {0, 0},  {1, 220}, {2, 270}, {3, 270 + 3 * 30 + 16}, {4, 376 + 30 + 16},
                        {5, 422}, {9, 422}};
  // Positions outside the list are clamped: -3 gives the start and 9 gives the full height, the
  // same as 5.
  for (const Case& c : cases)
    EXPECT_DOUBLE_EQ(WordViewerPanels::estimateScrollOffsetForPosition(segments, c.position, 20, 1.5), c.offset)
        << c.position;
  // The reverse lookup: 250 lies between 220 and 270, which is the heading, and 300 between 270
  // and 376, the first paragraph. Past the end the last position is returned, and for an empty
  // book 0.
  EXPECT_EQ(WordViewerPanels::positionAtScrollOffset(segments, 0, 20, 1.5), 0);
  EXPECT_EQ(WordViewerPanels::positionAtScrollOffset(segments, 250, 20, 1.5), 1);
  EXPECT_EQ(WordViewerPanels::positionAtScrollOffset(segments, 300, 20, 1.5), 2);
  EXPECT_EQ(WordViewerPanels::positionAtScrollOffset(segments, 10'000, 20, 1.5), 4);
  EXPECT_EQ(WordViewerPanels::positionAtScrollOffset({}, 100, 20, 1.5), 0);
}

TEST_F(WordViewerPanelsTest, ABookmarkSavedOverAnUnreadableStoredListKeepsEveryRawEntry) {
  const BookmarkModel kept{0, 12.5, QStringLiteral("Бұрынғы"), std::nullopt};
  // Two entries cannot be read as bookmarks: one is not JSON and the other has a number for its
  // title. They are left out of the list on screen but must survive a save.
  const QStringList raw = {QStringLiteral("мүлдем JSON емес"), kept.encode(), QStringLiteral(R"({"title":7})")};
  storeBookmarks("p4", raw);
  start(bookNamed("p4", QStringLiteral("Абай жолы")), bookOf(30));
  ASSERT_EQ(panels->bookmarks(), QList<BookmarkModel>({kept}));
  scrollAt(640.5, 2000);

  // The dialog exists as soon as the call returns, while the task stays unfinished until the
  // dialog closes. The task is kept so that its end can be awaited below.
  auto saving = panels->saveBookmark();
  BookmarkDialog* dialog = panels->bookmarkDialog();
  ASSERT_NE(dialog, nullptr);
  EXPECT_EQ(dialog->titleField()->text(), QStringLiteral("Абай жолы - Бетбелгі"));
  // Pressed at once: the save waits for the dialog's own load.
  runTask(dialog->save());
  ASSERT_TRUE(waitUntil(
      [&] {
        settle();
        return saving.isReady();
      },
      "the dialog to close"));
  runTask(saving);
  EXPECT_EQ(panels->bookmarkDialog(), nullptr);

  const QStringList stored = storedBookmarks("p4");
  ASSERT_EQ(stored.size(), 4);
  // The new entry is appended to the raw strings. Writing back the parsed list instead would drop
  // the two unreadable entries.
  EXPECT_EQ(stored.mid(0, 3), raw);
  EXPECT_EQ(stored[3],
            QStringLiteral(R"({"pageNumber":0,"scrollPosition":640.5,"title":"Абай жолы - Бетбелгі","note":null})"));
  const BookmarkModel added{0, 640.5, QStringLiteral("Абай жолы - Бетбелгі"), std::nullopt};
  EXPECT_EQ(panels->bookmarks(), QList<BookmarkModel>({kept, added}));

  // Book mode shows no list: its bookmark records 0.0 and the open panel
  // shows the new list.
  reader->setBookPageTurnMode(true);
  panels->toggleBookmarksPanel();
  auto again = panels->saveBookmark();
  ASSERT_NE(panels->bookmarkDialog(), nullptr);
  panels->bookmarkDialog()->titleField()->setText(QStringLiteral("Кітап режимі"));
  runTask(panels->bookmarkDialog()->save());
  ASSERT_TRUE(waitUntil(
      [&] {
        settle();
        return again.isReady();
      },
      "the dialog to close"));
  // The metrics with 640.5 are still set, yet book mode does not record them. The zero is written
  // as 0.0 because an integer would be read back as no position at all, as the test with the
  // integer offset shows.
  EXPECT_EQ(storedBookmarks("p4").last(),
            QStringLiteral(R"({"pageNumber":0,"scrollPosition":0.0,"title":"Кітап режимі","note":null})"));
  settle();
  ASSERT_NE(panels->bookmarksPanel(), nullptr);
  // The rows are the readable bookmarks: the old one and the two saved here. The two unreadable
  // entries stay in the store without a row.
  EXPECT_EQ(panels->bookmarksPanel()->list()->rowCount(), 3);
}

TEST_F(WordViewerPanelsTest, ClosingTheScreenWithTheDialogOpenEndsTheSaveAndLetsTheStateGo) {
  start(bookNamed("p5"), bookOf(10));
  auto saving = panels->saveBookmark();
  const QPointer<BookmarkDialog> dialog = panels->bookmarkDialog();
  ASSERT_FALSE(dialog.isNull());
  // A second press while it is open makes no second dialog.
  runTask(panels->saveBookmark());
  EXPECT_EQ(panels->bookmarkDialog(), dialog.data());

  std::weak_ptr<WordViewerScreenState> weak = reader;
  // Disposing with the dialog open must close it and let the pending save run to its end without
  // writing. A save that kept waiting would go on holding the reader's state.
  panels->dispose();
  panels.reset();
  ASSERT_TRUE(waitUntil(
      [&] {
        settle();
        return saving.isReady() && dialog.isNull();
      },
      "the dialog to go"));
  runTask(saving);
  EXPECT_TRUE(storedBookmarks("p5").isEmpty());
  // This is meant to be the last reference, so the state must be gone at once, with no event
  // processing in between. stop() then finds neither panels nor reader and skips both.
  reader.reset();
  EXPECT_TRUE(weak.expired()) << "nothing of the panels holds the state";
}

TEST_F(WordViewerPanelsTest, NarrationFromTheServiceDrivesTheHighlightAndARevocationPausesIt) {
  // Eight seconds of sound match the eight one-second entries of the timeline.
  const QByteArray wav = ClockedMediaPlayer::makeWav(8'000);
  fake.route("GET", "/uploads/n1/timeline.json", FakeAnswer::json(secondsTimeline(8)));
  fake.route("GET", "/uploads/n1/audio_book.mp3", FakeAnswer::text(wav, "audio/mpeg"));
  auto book = bookNamed("n1");
  start(book, bookOf(12));
  // The directory belongs to the reader, so it is set after start(). The downloaded audio is
  // looked for there below, and its presence alone is enough for hasNarration() once the path is
  // cleared.
  WordViewerScreenStateTestAccess::setBookDirectoryPath(*reader, bookDir("n1"));
  EXPECT_FALSE(panels->hasNarration());
  book->audioBookPath = QStringLiteral("/uploads/n1/audio_book.mp3");
  EXPECT_TRUE(panels->hasNarration());
  ClockedPlayerFactory players;
  panels->setNarrationPlayerFactory(players.factory());
  scrollAt(0, 5000);
  // Nothing is fetched before narration is asked for.
  EXPECT_EQ(panels->wordListener(), nullptr);
  EXPECT_EQ(requestsFor("/uploads/n1/audio_book.mp3").size(), 0);

  auto playing = panels->toggleNarration();
  finishThroughPauses(playing);
  EXPECT_EQ(readBytes(audioOf("n1")), wav);
  EXPECT_EQ(panels->lastNarrationMessage(), WordViewerPanels::kNarrationLoadingMessage);
  EXPECT_TRUE(reader->isNarrationPlaying());
  book->audioBookPath.reset();
  EXPECT_TRUE(panels->hasNarration()) << "the audio is on disk now";

  // At 3 s the prediction sits in entry 3: the event carries 5, and the
  // reader moves to the segment of document index 4.
  clock->advance(3'010);
  EXPECT_EQ(reader->highlightedSegmentIndex(), std::optional<qint64>(5));
  ASSERT_FALSE(jumps.isEmpty());
  EXPECT_EQ(jumps.last(), 4);
  clock->advance(1'000);
  EXPECT_EQ(reader->highlightedSegmentIndex(), std::optional<qint64>(6));
  EXPECT_EQ(jumps.last(), 5);

  // A content tap pauses; the control plays again.
  panels->handleTextTap();
  ASSERT_TRUE(waitUntil([&] { return !reader->isNarrationPlaying(); }, "the pause"));
  // While paused, a further second on the clock must bring no jump, though it would cross into
  // another entry if the sound were playing.
  const qsizetype moves = jumps.size();
  clock->advance(1'000);
  EXPECT_EQ(jumps.size(), moves);
  runTask(panels->toggleNarration());
  EXPECT_TRUE(reader->isNarrationPlaying());

  // A revocation pauses narration and closes the search with its results.
  panels->toggleSearchPanel();
  typeInto(panels->searchPanel()->queryField(), QStringLiteral("жол"));
  // The search covers the book once its texts are prepared on the workers.
  ASSERT_TRUE(waitUntil([&] { return panels->search()->resultsComplete(); }, "the whole search"));
  ASSERT_FALSE(panels->search()->results().isEmpty());
  // The revocation is a signal shared by the whole application, so the test emits it directly
  // instead of going through the service.
  emit AccountSecurityClient::sessionRevocations().revoked();
  ASSERT_TRUE(waitUntil([&] { return !reader->isNarrationPlaying(); }, "the pause on revocation"));
  EXPECT_FALSE(reader->showSearchPanel());
  EXPECT_TRUE(panels->search()->results().isEmpty());
  settle();
  EXPECT_EQ(panels->searchPanel(), nullptr);

  // Disposing lets the player go; nothing reaches the state afterwards.
  runTask(panels->toggleNarration());
  EXPECT_TRUE(reader->isNarrationPlaying());
  panels->dispose();
  EXPECT_TRUE(players.calls().contains(QStringLiteral("dispose")));
  // Both values are taken after dispose(). The two seconds that follow would cross an entry
  // boundary if the player were still attached, so unchanged values show that it is not.
  const std::optional<qint64> highlighted = reader->highlightedSegmentIndex();
  const qsizetype moved = jumps.size();
  clock->advance(2'000);
  EXPECT_EQ(reader->highlightedSegmentIndex(), highlighted);
  EXPECT_EQ(jumps.size(), moved);
}

TEST_F(WordViewerPanelsTest, NarrationThatCannotBePreparedSaysSo) {
  start(bookNamed("n2"), bookOf(6));
  ClockedPlayerFactory players;
  panels->setNarrationPlayerFactory(players.factory());
  // The service has neither the audio nor the timeline.
  auto playing = panels->toggleNarration();
  finishThroughPauses(playing);
  EXPECT_FALSE(reader->isNarrationPlaying());
  // Only the start of the message is fixed; what follows the prefix is not checked, and is printed
  // if the test fails.
  EXPECT_TRUE(panels->lastNarrationMessage().startsWith(WordViewerPanels::kNarrationFailedMessagePrefix))
      << panels->lastNarrationMessage().toStdString();
}

// The three panels over the reading background in both scripts, written
// where MARALEN_SCREENSHOT_DIR points to be looked at.
TEST_F(WordViewerPanelsTest, ThePanelsOverTheReaderInBothScripts) {
  // Without these fonts the Kazakh and tote letters could not be drawn as intended and the
  // pictures would be of no use, so the test stops here.
  const QStringList families = QFontDatabase::families();
  ASSERT_TRUE(families.contains(AppTheme::kazakhTextFontFamily()) && families.contains(AppTheme::fallbackFontFamily()))
      << "the Noto faces are missing: install fonts-noto-core";
  AppTheme::registerBundledFonts(AppTheme::bundledFontFolder());
  const QString named = qEnvironmentVariable("MARALEN_SCREENSHOT_DIR");
  const QString folder =
      AppPaths::ensure(named.isEmpty() ? QDir(AppPaths::temporary()).filePath("screenshots") : named);
  storeBookmarks("s1", {BookmarkModel{0, 0.0, QStringLiteral("Абай жолы - Бетбелгі"), std::nullopt}.encode(),
                        BookmarkModel{0, 1532.5, QStringLiteral("Тоғызыншы тарау"),
                                      QStringLiteral("Құнанбайдың ауылы, көктем, 1853 жыл")}
                            .encode()});
  for (const bool tote : {false, true}) {
    runTask(settings().setUseToteScript(tote));
    start(bookNamed("s1"), bookOf(60));
    const QColor paper = QColor::fromRgba(settings().backgroundColor());
    // The overlay is a bare widget, so it is painted in the reader's own background colour. The
    // ink counts below compare with that colour.
    overlay->setAutoFillBackground(true);
    QPalette palette = overlay->palette();
    palette.setColor(QPalette::Window, paper);
    overlay->setPalette(palette);

    struct Shot {
      const char* name;
      void (WordViewerPanels::*toggle)();
    };
    // The panels are toggled one after another without closing any, since opening one closes the
    // former. After settle() a single view is left, and the choice below relies on that.
    for (const Shot& shot : {Shot{"contents", &WordViewerPanels::toggleContentsPanel},
                             Shot{"bookmarks", &WordViewerPanels::toggleBookmarksPanel},
                             Shot{"search", &WordViewerPanels::toggleSearchPanel}}) {
      SCOPED_TRACE(shot.name);
      (panels.get()->*shot.toggle)();
      // An empty search has no results to show, so a query is typed to give the picture its rows.
      if (panels->searchPanel()) typeInto(panels->searchPanel()->queryField(), QStringLiteral("тарау"));
      settle();
      QWidget* panel = panels->contentsPanel()    ? static_cast<QWidget*>(panels->contentsPanel())
                       : panels->bookmarksPanel() ? static_cast<QWidget*>(panels->bookmarksPanel())
                                                  : static_cast<QWidget*>(panels->searchPanel());
      ASSERT_NE(panel, nullptr);
      const QImage image = overlay->grab().toImage();
      const QString file =
          QStringLiteral("reader-%1-panel-%2.png").arg(QLatin1String(shot.name), tote ? "tote" : "cyrillic");
      ASSERT_TRUE(image.save(QDir(folder).filePath(file)));
      const QRect box = boxOf(panel);
      EXPECT_GT(inkPixels(image, box, paper.rgb()), 200) << "the panel carries its texts";
      // Outside the box the reader's background is left as it is.
      const QRect free = tote ? QRect(box.right() + 40, 100, 200, 400) : QRect(40, 100, 200, 400);
      EXPECT_EQ(inkPixels(image, free, paper.rgb()), 0);
    }
  }
}

// A bookmark added on page 3 in book mode stores that page's share of the
// estimated length: it leads back to page 3 in book mode, and in scroll mode
// to a segment of that page.
TEST_F(WordViewerPanelsTest, ABookmarkAddedInBookModeLeadsBackToItsPageInEitherMode) {
  const QList<Segment> segments = bookOf(120);
  const double fontSize = settings().fontSize();
  const double lineHeight = settings().lineHeight();
  const double length =
      WordViewerPanels::estimateScrollOffsetForPosition(segments, segments.size(), fontSize, lineHeight);
  // The lambda reads the fixture's `reader` when it is called, so the same one serves the reader
  // made by each later start().
  const auto paginate = [&] {
    WordViewerScreenStateTestAccess::setScrollMetrics(*reader, nullptr);
    reader->pagination().setSegments(reader->segments());
    reader->pagination().positionLoaded(std::nullopt, std::nullopt);
    reader->pagination().ensurePagination(600, 400, fontSize, lineHeight);
  };
  // No offset jump is given, so in scroll mode too the target arrives as a segment in `jumps` and
  // can be compared with the page's segments.
  start(bookNamed("p9"), segments, false);
  reader->setBookPageTurnMode(true);
  paginate();
  const qint64 pages = reader->pagination().pageCount();
  ASSERT_GE(pages, 9);
  reader->pagination().setCurrentPageIndex(2);
  auto saving = panels->saveBookmark();
  ASSERT_NE(panels->bookmarkDialog(), nullptr);
  runTask(panels->bookmarkDialog()->save());
  ASSERT_TRUE(waitUntil(
      [&] {
        settle();
        return saving.isReady();
      },
      "the dialog to close"));
  ASSERT_EQ(panels->bookmarks().size(), 1);
  const BookmarkModel added = panels->bookmarks().first();
  ASSERT_TRUE(added.scrollPosition);
  // The third page has index 2, so its share is 2 / (pages - 1) of the length. With 9 pages that
  // is a quarter, and going back 0.25 × 8 gives index 2 again. Saving and opening must use the
  // same pages - 1, or the bookmark would drift to another page.
  EXPECT_DOUBLE_EQ(*added.scrollPosition, length * 2.0 / double(pages - 1));
  // Copied now because the next start() replaces the reader and its pages.
  const QList<qint64> third = reader->pagination().pages()[2];

  for (const bool bookMode : {true, false}) {
    SCOPED_TRACE(bookMode ? "book mode" : "scroll mode");
    // The reader opened again, the list read from the store.
    start(bookNamed("p9"), segments, false);
    ASSERT_EQ(panels->bookmarks(), QList<BookmarkModel>({added}));
    reader->setBookPageTurnMode(bookMode);
    if (bookMode)
      paginate();
    else
      scrollAt(0, length * 2);
    // The scroll extent was set to twice the estimated length where scroll mode is tested, so the
    // stored offset is not clamped and the segment found depends on the estimate alone.
    panels->toggleBookmarksPanel();
    ASSERT_NE(panels->bookmarksPanel(), nullptr);
    emit panels->bookmarksPanel()->bookmarkChosen(0, added);
    ASSERT_EQ(jumps.size(), 1);
    if (bookMode)
      EXPECT_EQ(jumps.first(), third.first()) << "page 3 again";
    else
      EXPECT_TRUE(third.contains(jumps.first())) << "segment " << jumps.first() << " is not on page 3";
    jumps.clear();
  }
}

}  // namespace
}  // namespace maralen::testing
