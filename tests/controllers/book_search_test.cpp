// The reader's in-book search over real segment records: matching in either
// script, snippets, the idle texts, the active result and the panels.
#include "controllers/book_search.h"

#include "documents/segment_plain_text.h"
#include "support/coro_helpers.h"
#include "text/reader_tote_conversion.h"

#include <gtest/gtest.h>

namespace maralen::testing {
namespace {

// Goes through Segment::fromJson so that a type such as "heading[TITLE]" is read the way a stored
// record's type is.
Segment segmentOf(const QString& type, const QString& text, qint64 index) {
  return Segment::fromJson(Json{{"type", toStd(type)}, {"index", index}, {"text", toStd(text)}});
}

// Counts the emissions of a signal, keeping the arguments of the int ones.
struct Emissions {
  // Works for both kinds of signal, because the watch for signals without arguments appends a 0
  // per emission.
  int count() const { return int(values.size()); }
  QList<int> values;
};
// The lambda keeps a reference to `into`, so `into` must stay alive for as long as the signal can
// still fire. A test that declares one inside a loop has to disconnect the signal before the
// iteration ends.
Emissions& watch(BookSearch& search, void (BookSearch::*signal)(), Emissions& into) {
  QObject::connect(&search, signal, &search, [&into] { into.values.append(0); });
  return into;
}
Emissions& watch(BookSearch& search, void (BookSearch::*signal)(int), Emissions& into) {
  QObject::connect(&search, signal, &search, [&into](int value) { into.values.append(value); });
  return into;
}

QString repeated(QChar c, qsizetype n) {
  return QString(n, c);
}

class BookSearchTest : public ::testing::Test {
 protected:
  // Both lambdas read the fixture's members at the moment they are called, so a test changes the
  // book or the script just by assigning to `segments` or `toteOn`. `search` is declared first and
  // is built before the members the lambdas read, so they may run only once the whole fixture
  // exists.
  BookSearch search{[this]() -> const QList<Segment>& { return segments; },
                    [this] { return conversion.activeTextTransform(toteOn); }};
  QList<Segment> segments;
  ReaderToteConversion conversion;
  // Passed to activeTextTransform each time the search asks for the transform, so a flip takes
  // effect at the next search without rebuilding anything.
  bool toteOn = false;
};

TEST(BookSearchSnippet, CutsAroundTheFirstMatch) {
  // 400 units with the match at 10 to 15. The snippet reaches 45 units before the match and 75
  // after it: 10 is less than 45, so the cut starts at 0 without leading dots, and it ends at 15 +
  // 75 = 90 with trailing dots.
  const QString para400 = repeated(u'a', 10) + QStringLiteral("кітап") + repeated(u'b', 385);
  // 230 units with the match at 200 to 203. The cut starts at 200 - 45 = 155 behind leading dots;
  // 203 + 75 = 278 lies past the end, so no dots follow.
  const QString text230 = repeated(u'c', 200) + QStringLiteral("сөз") + repeated(u'd', 27);
  const QString long200 = repeated(u'e', 200);
  // The last row shows that white space is collapsed in the text but not in the query: a query
  // with two inner spaces can't be found in text that now has one. The snippet then falls back to
  // the first 140 units, as for any query that isn't found.
  struct Case {
    const char* name;
    QString text;
    QString query;
    QString expected;
  } cases[] = {
      {"a match near the start keeps the start and cuts the end", para400, QStringLiteral("кітап"),
       para400.left(10 + 5 + 75) + QStringLiteral("...")},
      {"a match near the end starts at 45 before it and runs to the end", text230, QStringLiteral("сөз"),
       QStringLiteral("...") + text230.mid(155)},
      {"not found and short: the text itself", QStringLiteral("Қысқа мәтін"), QStringLiteral("жоқ"),
       QStringLiteral("Қысқа мәтін")},
      {"not found and long: the first 140 units", long200, QStringLiteral("жоқ"), long200.left(140) + "..."},
      {"blank text", QStringLiteral(" \n\t "), QStringLiteral("a"), QStringLiteral("—")},
      {"white space collapsed before cutting", QStringLiteral("  Бір\n\n екі\t үш  "), QStringLiteral("екі"),
       QStringLiteral("Бір екі үш")},
      {"case is ignored", QStringLiteral("ҚАЗАҚ тілі"), QStringLiteral("қазақ"), QStringLiteral("ҚАЗАҚ тілі")},
      {"two inner spaces never locate themselves", QStringLiteral("бір  екі ") + repeated(u'f', 150),
       QStringLiteral("бір  екі"), (QStringLiteral("бір екі ") + repeated(u'f', 150)).left(140) + "..."},
  };
  for (const Case& c : cases) EXPECT_EQ(BookSearch::buildSearchSnippet(c.text, c.query), c.expected) << c.name;
  // Normalizing trims the ends and lowers the case, Kazakh letters included.
  EXPECT_EQ(BookSearch::normalizeSearchInput(QStringLiteral("  КІТАП  ")), QStringLiteral("кітап"));
}

// Covers the two heading labels, the row label of a plain paragraph, and a blank paragraph that
// still takes up a position.
TEST_F(BookSearchTest, FindsWordsInsideParagraphsAndLabelsTheirRows) {
  segments = {segmentOf("heading[TITLE]", "Кітаптың басы", 0),
              segmentOf("heading[SUBHEADING]", "Кітап бөлімі", 1),
              segmentOf("paragraph", "Бұл кітаптың бірінші жолы.", 2),
              segmentOf("paragraph", "Басқа мәтін", 3),
              segmentOf("paragraph", "   ", 4),
              segmentOf("paragraph", "Тағы бір КІТАП", 5)};
  Emissions changed;
  watch(search, &BookSearch::changed, changed);
  Emissions others;
  watch(search, &BookSearch::otherPanelsClosing, others);
  // The spaces and the capital are there on purpose: matching ignores them, while each result
  // keeps the query exactly as typed.
  search.performBookSearch(QStringLiteral(" Кітап "));
  EXPECT_EQ(changed.count(), 1);
  EXPECT_EQ(others.count(), 1);
  EXPECT_TRUE(search.isPanelOpen());
  ASSERT_EQ(search.results().size(), 4);
  QStringList labels;
  QList<int> positions;
  for (const BookSearchResult& r : search.results()) {
    labels << r.label();
    positions << r.segmentPosition;
    EXPECT_EQ(r.query, QStringLiteral(" Кітап "));
    EXPECT_TRUE(r.matchedInDisplay);
  }
  // A row label is the segment's position plus one, not its rank among the results: the last match
  // is the fourth result but sits at position 5, so it reads "Жол 6".
  EXPECT_EQ(labels, QStringList({"Тарау", "Бөлім", "Жол 3", "Жол 6"}));
  EXPECT_EQ(positions, QList<int>({0, 1, 2, 5}));
  EXPECT_TRUE(search.results()[0].isTitle);
  EXPECT_TRUE(search.results()[1].isSubheading);
  EXPECT_EQ(search.results()[2].plainText, QStringLiteral("Бұл кітаптың бірінші жолы."));
  EXPECT_EQ(search.results()[2].snippet(), QStringLiteral("Бұл кітаптың бірінші жолы."));
  EXPECT_EQ(search.statusText(), QStringLiteral("Нәтиже: 4"));

  // A query with no match replaces the earlier results. Its texts differ from those of a blank
  // query, which ABlankQueryEmptiesTheResultsAndKeepsThePanels checks.
  search.performBookSearch(QStringLiteral("жоқ сөз"));
  EXPECT_TRUE(search.results().isEmpty());
  EXPECT_EQ(search.statusText(), QStringLiteral("Нәтиже: 0"));
  EXPECT_EQ(search.emptyText(), QStringLiteral("Ештеңе табылмады"));
}

// Each segment holds the searched word, so only its type can keep it out. The DIVIDER tag excludes
// a paragraph just as the plain divider type does.
TEST_F(BookSearchTest, MediaTablesCardsAndDividersAreNeverResults) {
  segments = {segmentOf("table", "кілт сөз", 0),        segmentOf("video", "кілт сөз", 1),
              segmentOf("image", "кілт сөз", 2),        segmentOf("book_card", "кілт сөз", 3),
              segmentOf("divider", "кілт сөз", 4),      segmentOf("paragraph[DIVIDER]", "кілт сөз", 5),
              segmentOf("paragraph", "кілт сөз бар", 6)};
  search.performBookSearch(QStringLiteral("кілт"));
  ASSERT_EQ(search.results().size(), 1);
  EXPECT_EQ(search.results()[0].segmentPosition, 6);
}

TEST_F(BookSearchTest, ABlankQueryEmptiesTheResultsAndKeepsThePanels) {
  segments = {segmentOf("paragraph", "сөз", 0)};
  search.performBookSearch(QStringLiteral("сөз"));
  // Sets an active result, and the next line closes the panel, so that the blank query has a mark
  // to clear and a closed panel it must not reopen.
  search.goToSearchResult(search.results()[0]);
  search.hideSearchPanel();
  Emissions changed;
  watch(search, &BookSearch::changed, changed);
  Emissions others;
  watch(search, &BookSearch::otherPanelsClosing, others);
  // A blank query still emits `changed`, since the results went away, but it neither opens the
  // search panel nor asks the others to close, as a real query does.
  search.performBookSearch(QStringLiteral("   "));
  EXPECT_EQ(changed.count(), 1);
  EXPECT_EQ(others.count(), 0);
  EXPECT_FALSE(search.isPanelOpen());
  EXPECT_TRUE(search.results().isEmpty());
  EXPECT_EQ(search.activeResultPosition(), std::nullopt);
  EXPECT_FALSE(search.hasQuery());
  EXPECT_EQ(search.statusText(), QStringLiteral("Іздеу үшін сөз жазыңыз"));
  EXPECT_EQ(search.emptyText(), QStringLiteral("Кітаптан іздеу дайын"));
}

TEST_F(BookSearchTest, WithToteOnEitherScriptFindsTheSegment) {
  segments = {segmentOf("paragraph", "Абай жолы туралы кітап", 0), segmentOf("paragraph", "Басқа мәтін", 1)};
  toteOn = true;
  // The query is made by the same converter the search uses, so the test needs no fixed tote
  // spelling. The two asserts below make sure it differs from the Cyrillic word; otherwise a match
  // would say nothing about the script.
  const QString toteWord = conversion.convertToToteCached(QStringLiteral("кітап"));
  ASSERT_FALSE(toteWord.isEmpty());
  ASSERT_NE(toteWord, QStringLiteral("кітап"));
  // The whole plain text is converted before the snippet is cut, so the expected snippet is cut
  // from the converted text and not converted after cutting.
  const QString toteText = conversion.convertToToteCached(segmentPlainText(segments[0])).trimmed();

  search.performBookSearch(toteWord);
  ASSERT_EQ(search.results().size(), 1);
  EXPECT_TRUE(search.results()[0].matchedInDisplay);
  EXPECT_EQ(search.results()[0].snippet(), BookSearch::buildSearchSnippet(toteText, toteWord));
  EXPECT_TRUE(search.results()[0].snippet().contains(toteWord));
  // plainText stays in the stored script even when the match was found in the converted text.
  EXPECT_EQ(search.results()[0].plainText, QStringLiteral("Абай жолы туралы кітап"));

  // The Cyrillic query matches the stored form; its snippet is that form.
  search.performBookSearch(QStringLiteral("Кітап"));
  ASSERT_EQ(search.results().size(), 1);
  EXPECT_FALSE(search.results()[0].matchedInDisplay);
  EXPECT_EQ(search.results()[0].snippet(), QStringLiteral("Абай жолы туралы кітап"));

  // With the script switched off, a tote query no longer finds anything.
  toteOn = false;
  // The stored text has no tote in it, so with the transform off this query has nothing left to
  // match.
  search.setQuery(toteWord);
  search.refreshSearchIfNeeded();
  EXPECT_TRUE(search.results().isEmpty());
}

// The active result is remembered by segment position. It survives a new query as long as that
// segment is among the new results, and is dropped when it isn't.
TEST_F(BookSearchTest, TheActiveResultLivesWhileItsSegmentIsFound) {
  segments = {segmentOf("paragraph", "алма ағашы", 0), segmentOf("paragraph", "алма бағы", 1)};
  Emissions jumps;
  watch(search, &BookSearch::jumpRequested, jumps);
  search.performBookSearch(QStringLiteral("алма"));
  search.goToSearchResult(search.results()[1]);
  EXPECT_EQ(search.activeResultPosition(), std::optional<int>(1));
  ASSERT_EQ(jumps.count(), 1);
  EXPECT_EQ(jumps.values[0], 1);
  EXPECT_TRUE(search.isPanelOpen());

  // Only segment 1 matches now and it has become the first result, yet the active value stays 1:
  // it is a position in the book, not an index into the results.
  search.performBookSearch(QStringLiteral("бағы"));
  EXPECT_EQ(search.activeResultPosition(), std::optional<int>(1));
  search.performBookSearch(QStringLiteral("ағашы"));
  EXPECT_EQ(search.activeResultPosition(), std::nullopt);

  // Closing clears the mark; reopening searches the kept query again.
  search.performBookSearch(QStringLiteral("алма"));
  search.goToSearchResult(search.results()[0]);
  // Closing drops the active mark but leaves the results and the query, which reopening relies on.
  search.toggleSearchPanel();
  EXPECT_FALSE(search.isPanelOpen());
  EXPECT_EQ(search.activeResultPosition(), std::nullopt);
  EXPECT_EQ(search.results().size(), 2);
  segments.append(segmentOf("paragraph", "алма тағы", 2));
  Emissions others;
  watch(search, &BookSearch::otherPanelsClosing, others);
  // The paragraph added while the panel was closed is found without a new query: three results
  // instead of two show that opening runs the search again.
  search.toggleSearchPanel();
  EXPECT_TRUE(search.isPanelOpen());
  EXPECT_EQ(others.count(), 1);
  EXPECT_EQ(search.results().size(), 3);

  // A settings change searches again without touching the panels.
  search.hideSearchPanel();
  search.refreshSearchIfNeeded();
  EXPECT_FALSE(search.isPanelOpen());
  EXPECT_EQ(search.results().size(), 3);

  search.setReplaceText(QStringLiteral("алмұрт"));
  // Clearing takes the query, the replace text and the results together.
  search.clearBookSearch();
  EXPECT_EQ(search.query(), QString());
  EXPECT_EQ(search.replaceText(), QString());
  EXPECT_TRUE(search.results().isEmpty());

  search.performBookSearch(QStringLiteral("алма"));
  // Unlike a plain close, which keeps the results, this one also empties them.
  search.closeForRevocation();
  EXPECT_FALSE(search.isPanelOpen());
  EXPECT_TRUE(search.results().isEmpty());
}

struct RecordingReplaceHook final : SearchReplaceHook {
  void replaceSearchResult(const BookSearchResult& result, const QString& replacement) override {
    seen.append({result, replacement});
  }
  // Holds copies, so the checks don't depend on the search keeping its result list unchanged after
  // the call.
  QList<std::pair<BookSearchResult, QString>> seen;
};

TEST_F(BookSearchTest, TheReplaceHookGetsTheResultAndTheReplaceText) {
  segments = {segmentOf("paragraph", "ескі сөз", 0)};
  RecordingReplaceHook hook;
  search.replaceSearchResult(BookSearchResult{});  // no hook yet: nothing happens
  // The search takes a pointer to a local, so no replacement may be requested once the test body
  // has ended.
  search.setReplaceHook(&hook);
  search.setCanEdit(true);
  search.performBookSearch(QStringLiteral("ескі"));
  search.setReplaceText(QStringLiteral("жаңа"));
  // Only the result is passed in; the replacement the hook receives is the text set through
  // setReplaceText.
  search.replaceSearchResult(search.results()[0]);
  ASSERT_EQ(hook.seen.size(), 1);
  EXPECT_EQ(hook.seen[0].first.plainText, QStringLiteral("ескі сөз"));
  EXPECT_EQ(hook.seen[0].first.query, QStringLiteral("ескі"));
  EXPECT_EQ(hook.seen[0].second, QStringLiteral("жаңа"));
}

// A book of `count` paragraphs, most of them different, with numbers and
// inline markers, and a heading every fiftieth.
QList<Segment> bookOf(int count, const QString& tag = QString()) {
  // Word w of paragraph i is entry (i * 7 + w * 3 + i / 5) % 16. Steps of 3 don't repeat within 16
  // entries, so a paragraph's 6 to 12 words are all different. Paragraph 1 starts at entry 7, then
  // 10, 13, 0 and so on.
  static const char* const kWords[] = {"Абай",  "жолы", "қазақ", "дала", "өмір", "кітап", "ақын",       "ертегі",
                                       "ғасыр", "бала", "тұлға", "жыр",  "мұра", "ауыл",  "[B]күн[/B]", "«сөз»"};
  QList<Segment> book;
  for (int i = 0; i < count; ++i) {
    QString text = tag;
    for (int w = 0; w < 6 + i % 7; ++w) text += QString::fromUtf8(kWords[(i * 7 + w * 3 + i / 5) % 16]) + u' ';
    // 37 shares no factor with 1000, so the first thousand paragraphs get different numbers.
    // Paragraph 1 ends in 37, which the numeric query looks for.
    text += QString::number(i * 37 % 1000);
    book.append(segmentOf(i % 50 == 0 ? QStringLiteral("heading[TITLE]") : QStringLiteral("paragraph"), text, i));
  }
  return book;
}

// Compares the piecewise search over worker-prepared text with the static BookSearch::search over
// the same book. Results may arrive in steps, but each step may only append to what was there.
TEST_F(BookSearchTest, PreparedOnWorkersAKeystrokeSearchesWhatIsReadyAndCompletesInOrder) {
  struct Case {
    const char* name;
    bool tote;
    QString query;
  } cases[] = {
      {"Cyrillic query, tote off", false, QStringLiteral("ақын")},
      {"Cyrillic query, tote on", true, QStringLiteral("ертегі")},
      {"tote query, tote on", true, ReaderToteConversion::convertToTote(QStringLiteral("дала"))},
      {"a number", true, QStringLiteral("37")},
  };
  // More than three chunks, so the results can't all arrive with a single finished chunk.
  segments = bookOf(int(BookSearch::kPrepareChunk) * 3 + 500);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    toteOn = c.tote;
    // A converter of its own, so that working out the expected results doesn't add to the count
    // read from `conversion` below.
    ReaderToteConversion reference;
    const QList<BookSearchResult> expected =
        BookSearch::search(segments, c.query, reference.activeTextTransform(c.tote));
    ASSERT_FALSE(expected.isEmpty());
    const std::uint64_t conversionsBefore = conversion.conversions();

    Emissions changes;
    watch(search, &BookSearch::changed, changes);
    // Started anew for each case, because the prepared text depends on whether tote is on.
    search.prepareInBackground();
    EXPECT_FALSE(search.isPrepared());
    search.performBookSearch(c.query);
    // Nothing of the book was ready at the keystroke; its results come as
    // the chunks do, each batch after the ones before it.
    EXPECT_FALSE(search.resultsComplete());
    // The last list seen. Each poll checks that it is an unchanged prefix of the new one, so a
    // late chunk can't insert rows above those already shown.
    QList<BookSearchResult> seen = search.results();
    ASSERT_TRUE(waitUntil(
        [&] {
          const QList<BookSearchResult>& now = search.results();
          EXPECT_GE(now.size(), seen.size());
          EXPECT_EQ(now.mid(0, seen.size()), seen);
          seen = now;
          return search.resultsComplete();
        },
        "the results of the whole book"));
    EXPECT_TRUE(search.isPrepared());
    EXPECT_EQ(search.results(), expected);
    // At least one emission for the keystroke and one for results that came later.
    EXPECT_GE(changes.count(), 2);
    // The texts came from the workers: the UI thread converted nothing.
    EXPECT_EQ(conversion.conversions(), conversionsBefore);
    // The next keystroke is served from what was prepared.
    search.performBookSearch(c.query);
    // Checked right after the call, without running the event loop: prepared text lets the search
    // finish within the keystroke.
    EXPECT_TRUE(search.resultsComplete());
    EXPECT_EQ(search.results(), expected);
    // `changes` goes out of scope with this iteration while `search` lives on, so its lambda has
    // to be disconnected first.
    QObject::disconnect(&search, &BookSearch::changed, &search, nullptr);
  }
}

// Here the text is prepared in full before the query, so it is the limit on text per turn that
// splits the search, not waiting for workers.
TEST_F(BookSearchTest, ASearchLongerThanATurnGoesOnInTheTurnsAfterItInOrder) {
  // Paragraphs of about 2,400 units: more than a turn's worth of text.
  segments = bookOf(1500);
  qsizetype units = 0;
  for (Segment& segment : segments) {
    segment.text = segment.text->repeated(40);
    units += segment.text->size();
  }
  // A quarter more than one turn may cover. Without this margin the search could finish inside the
  // call and the checks for partial results would fail.
  ASSERT_GT(units, BookSearch::kUnitsPerTurn * 5 / 4);
  for (const bool tote : {false, true}) {
    SCOPED_TRACE(tote ? "tote" : "cyrillic");
    toteOn = tote;
    search.prepareInBackground();
    ASSERT_TRUE(waitUntil([&] { return search.isPrepared(); }, "the preparation"));
    ReaderToteConversion reference;
    const QList<BookSearchResult> expected =
        BookSearch::search(segments, QStringLiteral("ақын"), reference.activeTextTransform(tote));
    Emissions changes;
    watch(search, &BookSearch::changed, changes);
    search.performBookSearch(QStringLiteral("ақын"));
    EXPECT_FALSE(search.resultsComplete());
    QList<BookSearchResult> seen = search.results();
    // The first turn runs inside the call, so some results show at once, though fewer than the
    // whole book gives.
    ASSERT_FALSE(seen.isEmpty());
    EXPECT_LT(seen.size(), expected.size());
    ASSERT_TRUE(waitUntil(
        [&] {
          const QList<BookSearchResult>& now = search.results();
          EXPECT_EQ(now.mid(0, seen.size()), seen);
          seen = now;
          return search.resultsComplete();
        },
        "the rest of the search"));
    EXPECT_EQ(search.results(), expected);
    EXPECT_GE(changes.count(), 2);
    // A keystroke while one goes on starts the search anew: only its own
    // results come.
    search.performBookSearch(QStringLiteral("ақын"));
    // Replaces the search begun on the line above while that one is unfinished. A leftover turn of
    // the first would mix its rows in and break the comparison below.
    search.performBookSearch(QStringLiteral("ертегі"));
    ASSERT_TRUE(waitUntil([&] { return search.resultsComplete(); }, "the second search"));
    EXPECT_EQ(search.results(),
              BookSearch::search(segments, QStringLiteral("ертегі"), reference.activeTextTransform(tote)));
    QObject::disconnect(&search, &BookSearch::changed, &search, nullptr);
  }
}

TEST_F(BookSearchTest, ASegmentEditedOrABookReplacedWhilePreparingIsSearchedAsItIsNow) {
  segments = bookOf(int(BookSearch::kPrepareChunk) * 2 + 10);
  search.prepareInBackground();
  // An edit of a segment the workers already have in hand.
  segments[5].text = QStringLiteral("жаңа сөйлем: шағала");
  // The word occurs nowhere in the generated book, so a hit can only come from the edited text and
  // not from the copy handed to the workers.
  search.performBookSearch(QStringLiteral("шағала"));
  ASSERT_TRUE(waitUntil([&] { return search.resultsComplete(); }, "the search after the edit"));
  ASSERT_EQ(search.results().size(), 1);
  EXPECT_EQ(search.results()[0].segmentPosition, 5);

  // Another book in place while the first is being prepared: only the new
  // one is searched.
  search.prepareInBackground();
  segments = bookOf(int(BookSearch::kPrepareChunk) + 300, QStringLiteral("екінші "));
  // Prepares again for the book just assigned, while the work for the earlier one may still be
  // running.
  search.prepareInBackground();
  search.performBookSearch(QStringLiteral("екінші"));
  ASSERT_TRUE(waitUntil([&] { return search.resultsComplete(); }, "the search of the new book"));
  // The tag starts each text of the new book and is absent from the old, so a result count equal
  // to the book's size means no segment was searched in its old form.
  EXPECT_EQ(search.results().size(), segments.size());
  EXPECT_EQ(search.results().back().segmentPosition, segments.size() - 1);
}

TEST_F(BookSearchTest, TheActiveResultStaysWhileItsPartIsStillBeingPrepared) {
  segments = bookOf(int(BookSearch::kPrepareChunk) * 2 + 10);
  search.performBookSearch(QStringLiteral("ақын"));
  ASSERT_FALSE(search.results().isEmpty());
  const BookSearchResult last = search.results().back();
  // The marked result must lie beyond the first chunk, so that its part can still be unprepared
  // when the next search starts.
  ASSERT_GE(last.segmentPosition, BookSearch::kPrepareChunk);
  search.goToSearchResult(last);

  search.prepareInBackground();
  search.performBookSearch(QStringLiteral("ақын"));
  EXPECT_FALSE(search.resultsComplete());
  // The segment may not be among the results yet, but that doesn't count as not found: the mark
  // may be dropped only once its part has been searched.
  EXPECT_EQ(search.activeResultPosition(), last.segmentPosition);
  ASSERT_TRUE(waitUntil([&] { return search.resultsComplete(); }, "the complete results"));
  EXPECT_EQ(search.activeResultPosition(), last.segmentPosition);
  EXPECT_EQ(search.results().back(), last);
}

}  // namespace
}  // namespace maralen::testing
