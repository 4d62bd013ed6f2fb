/*
 * Exercises the reader's contents and bookmarks panels and the dialog that adds a bookmark. The
 * panel tests build lists by hand, then check measured heights, row margins and shown text, and
 * send mouse and wheel events straight to the list's viewport. The dialog tests save against the
 * fixture's in-memory store and compare the raw stored strings with the list the dialog reports,
 * which can differ when an entry is unreadable. A look set through the fixture has to come before
 * the panel that should have it is built.
 */
#include "widgets/reader/reader_panels.h"

#include "services/bookmark_store.h"
#include "storage/prefs_store.h"
#include "widgets/gradient_widgets.h"
#include "widgets/model_list_view.h"
#include "widgets/reader/bookmark_dialog.h"
#include "widgets/reader/reader_views_fixture.h"
#include "widgets/tote_text.h"

#include <QAbstractButton>
#include <QApplication>
#include <QLayout>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QWheelEvent>

namespace maralen::testing {
namespace {

// A tap in the middle of a list's row, brought into sight first.
void tapRow(ModelListView* list, int row) {
  // A fatal assertion here returns from this helper only, so the calling test goes on and its own
  // check of the tapped entry has to fail too.
  ASSERT_NE(list, nullptr);
  ASSERT_LT(row, list->rowCount());
  list->jumpTo(list->rowRect(row).top());
  // Row rectangles are in the list's content coordinates, so the scroll offset is taken off to get
  // a viewport point. The offset is read after the jump, which keeps the point right wherever the
  // list came to rest.
  const QPointF at = QRectF(list->rowRect(row).translated(0, -list->scrollOffset())).center();
  QWidget* viewport = list->viewport();
  QMouseEvent press(QEvent::MouseButtonPress, at, viewport->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton,
                    Qt::NoModifier);
  QMouseEvent release(QEvent::MouseButtonRelease, at, viewport->mapToGlobal(at), Qt::LeftButton, Qt::NoButton,
                      Qt::NoModifier);
  // Sent rather than posted: both events are handled before the helper returns, so a caller can
  // check what was reported on its next line.
  QApplication::sendEvent(viewport, &press);
  QApplication::sendEvent(viewport, &release);
}

// The one-argument height is 46 for an entry, capped at 260: five give 5 * 46 = 230, while six
// would give 276 and are cut to 260. No entries give 80, not 0, which leaves room for the empty
// text.
TEST(ContentsPanelMeasures, FortySixAnEntryAtMostTwoHundredSixtyEightyWhenEmpty) {
  const struct {
    qsizetype entries;
    int height;
  } cases[] = {{0, 80}, {1, 46}, {5, 230}, {6, 260}, {7, 260}, {200, 260}};
  for (const auto& c : cases) EXPECT_EQ(ContentsPanel::bodyHeightFor(c.entries), c.height) << c.entries;
  // The last field of the entry picks the inset: 8 when it is true, 20 when it is false.
  EXPECT_EQ(ContentsPanel::leadingInsetFor(TocEntry{0, 0, QStringLiteral("a"), true}), 8);
  EXPECT_EQ(ContentsPanel::leadingInsetFor(TocEntry{0, 0, QStringLiteral("a"), false}), 20);
}

// With a measured content height the larger of that and 46 an entry counts, still capped at 260.
// Two entries with 60 of content stay at 92, with 150 they take 150; seven with 100 would be 322
// and are capped.
TEST(ContentsPanelMeasures, TallRowsGrowTheBodyUpToTwoHundredSixty) {
  const struct {
    qsizetype entries;
    int content;
    int height;
  } cases[] = {{0, 0, 80}, {2, 60, 92}, {2, 150, 150}, {3, 400, 260}, {7, 100, 260}};
  for (const auto& c : cases)
    EXPECT_EQ(ContentsPanel::bodyHeightFor(c.entries, c.content), c.height) << c.entries << " " << c.content;
}

using ReaderPanelsTest = ReaderViewsTest;

// Entry 1 is the one with a false flag and so the one with the deeper indent; entry 2 is a bare
// dash, which has to be shown as it is and not dropped as blank.
TEST_F(ReaderPanelsTest, TheContentsPanelListsEntriesAndReportsTheOneTapped) {
  QList<TocEntry> entries;
  for (int i = 0; i < 7; ++i)
    entries.append(TocEntry{i * 3, i * 3, i == 2 ? QStringLiteral("—") : QStringLiteral("Тарау %1").arg(i), i != 1});
  ContentsPanel panel(entries, settings);
  panel.show();
  EXPECT_EQ(panel.titleView()->text(), QStringLiteral("Мазмұны"));
  EXPECT_EQ(panel.body()->height(), 260) << "seven entries give 260, not 322";
  EXPECT_EQ(panel.boxWidth(), 300);
  ASSERT_EQ(panel.list()->rowCount(), 7);
  EXPECT_EQ(panel.emptyText(), nullptr);
  EXPECT_EQ(panel.rowView(0)->layout()->contentsMargins(), QMargins(8, 10, 8, 10));
  EXPECT_EQ(panel.rowView(1)->layout()->contentsMargins(), QMargins(20, 10, 8, 10));
  EXPECT_EQ(panel.rowView(2)->findChild<ToteText*>()->text(), QStringLiteral("—"));

  std::vector<TocEntry> chosen;
  QObject::connect(&panel, &ContentsPanel::entryChosen, [&](const TocEntry& e) { chosen.push_back(e); });
  int closes = 0;
  QObject::connect(&panel, &ReaderPanel::closeRequested, [&] { ++closes; });
  tapRow(panel.list(), 3);
  ASSERT_EQ(chosen.size(), 1u);
  EXPECT_EQ(chosen[0], entries[3]);
  panel.closeButton()->click();
  // The count covers the tap above as well as this click, so it also shows that choosing an entry
  // does not by itself ask for the panel to close.
  EXPECT_EQ(closes, 1);

  // In tote the indent is on the right, the reading side.
  setLook(true, false);
  ContentsPanel tote(entries, settings);
  EXPECT_EQ(tote.layoutDirection(), Qt::RightToLeft);
  // The margins are left, top, right, bottom: the 20 has moved from first to third place, since
  // plain margins do not mirror themselves with the layout direction.
  EXPECT_EQ(tote.rowView(1)->layout()->contentsMargins(), QMargins(8, 10, 20, 10));
  EXPECT_TRUE(tote.titleView()->hasToteScript());
}

// The empty text exists only in a panel without entries; with entries the accessor gives null, as
// the contents test checks. The two panels differ in their empty height, 80 against 200.
TEST_F(ReaderPanelsTest, EmptyPanelsSayThereIsNothing) {
  ContentsPanel contents({}, settings);
  ASSERT_NE(contents.emptyText(), nullptr);
  EXPECT_EQ(contents.emptyText()->text(), QStringLiteral("Мазмұн жоқ"));
  EXPECT_EQ(contents.body()->height(), 80);
  BookmarksPanel bookmarks({}, settings);
  ASSERT_NE(bookmarks.emptyText(), nullptr);
  EXPECT_EQ(bookmarks.emptyText()->text(), QStringLiteral("Бетбелгі жоқ"));
  EXPECT_EQ(bookmarks.body()->height(), 200);
  EXPECT_EQ(bookmarks.titleView()->text(), QStringLiteral("Бетбелгілер"));
  EXPECT_EQ(bookmarks.boxWidth(), 280);
}

TEST_F(ReaderPanelsTest, TheBookmarksPanelShowsTitlesAndNotesOldestFirst) {
  const QList<BookmarkModel> marks = {
      {0, 0.0, QStringLiteral("Бірінші"), std::nullopt},
      {0, 250.5, QStringLiteral("Екінші"), QStringLiteral("ұзын ескертпе ").repeated(20)},
  };
  BookmarksPanel panel(marks, settings);
  panel.show();
  ASSERT_EQ(panel.list()->rowCount(), 2);
  EXPECT_EQ(panel.rowView(0)->findChild<ToteText*>(QStringLiteral("bookmarkTitle"))->text(), QStringLiteral("Бірінші"));
  // A bookmark without a note gets no note view at all, rather than an empty one that would still
  // take up room in the row.
  EXPECT_EQ(panel.rowView(0)->findChild<ToteText*>(QStringLiteral("bookmarkNote")), nullptr);
  ToteText* note = panel.rowView(1)->findChild<ToteText*>(QStringLiteral("bookmarkNote"));
  ASSERT_NE(note, nullptr);
  // One line, cut with an ellipsis.
  EXPECT_TRUE(note->displayedText().endsWith(QChar(0x2026))) << note->displayedText().toStdString();
  std::vector<int> chosen;
  QObject::connect(&panel, &BookmarksPanel::bookmarkChosen, [&](int index, const BookmarkModel& mark) {
    chosen.push_back(index);
    // Index and bookmark are reported together and must agree, as the index refers to the list the
    // panel was given.
    EXPECT_EQ(mark, marks[index]);
  });
  tapRow(panel.list(), 1);
  EXPECT_EQ(chosen, std::vector<int>({1}));
}

// Dialogs here take the host as their parent, and the message shown after a save is looked up on
// it, because the dialog is hidden by then. As a member of the derived class the host is destroyed
// before the fixture's store and settings.
class BookmarkDialogTest : public ReaderViewsTest {
 protected:
  QStringList stored() const {
    // Read from the store itself, not from the dialog. A missing key and an empty list both come
    // out as an empty list.
    return PrefsStore(store).getStringList(QStringLiteral("bookmarks_b1")).value_or(QStringList());
  }
  QWidget host;
};

TEST_F(BookmarkDialogTest, SavingStoresTheDefaultNameANullNoteAndTheOffset) {
  host.resize(800, 600);
  host.show();
  auto* dialog = new BookmarkDialog(QStringLiteral("b1"), QStringLiteral("Абай жолы"), 0.0, &host);
  dialog->show();
  EXPECT_EQ(dialog->titleField()->text(), QStringLiteral("Абай жолы - Бетбелгі"));
  std::vector<QList<BookmarkModel>> reported;
  QObject::connect(dialog, &BookmarkDialog::bookmarksChanged,
                   [&](const QList<BookmarkModel>& l) { reported.push_back(l); });
  // An emptied title falls back to the default name, the book's title followed by a fixed suffix,
  // so the stored entry below carries it.
  dialog->titleField()->clear();
  dialog->saveButton()->click();
  // The click only starts the save, so the test waits for the report before it looks at the store.
  ASSERT_TRUE(waitUntil([&] { return !reported.empty(); }, "the save"));
  // Compared as text, which pins the key order, the offset written as 0.0 and not 0, and a blank
  // note written as null.
  EXPECT_EQ(stored(), QStringList({QStringLiteral(
                          R"({"pageNumber":0,"scrollPosition":0.0,"title":"Абай жолы - Бетбелгі","note":null})")}));
  EXPECT_EQ(reported[0].size(), 1);
  EXPECT_EQ(dialog->result(), QDialog::Accepted);
  EXPECT_FALSE(dialog->isVisible());
  MessageBar* bar = MessageBar::current(&host);
  ASSERT_NE(bar, nullptr);
  EXPECT_EQ(bar->message(), QStringLiteral("Бетбелгі қосылды"));
  EXPECT_EQ(bar->durationMs(), 4000);
  delete dialog;
}

TEST_F(BookmarkDialogTest, ASaveKeepsEveryStoredEntryEvenOnesItCouldNotRead) {
  // The first entry does not decode. It has to survive in the store, since saving a list rebuilt
  // from decoded bookmarks would lose it.
  const QStringList raw = {QStringLiteral("{broken"), BookmarkModel{0, 10.5, QStringLiteral("ескі"), {}}.encode()};
  ASSERT_TRUE(runTask(PrefsStore(store).setStringList(QStringLiteral("bookmarks_b1"), raw)));
  // Pressed at once, before the dialog has had a turn of the loop.
  BookmarkDialog dialog(QStringLiteral("b1"), QStringLiteral("Кітап"), 1532.5, &host);
  // Only an empty title is replaced by the default; two spaces are kept as typed.
  dialog.titleField()->setText(QStringLiteral("  "));
  dialog.noteField()->setPlainText(QStringLiteral("ескертпе"));
  QList<BookmarkModel> reported;
  QObject::connect(&dialog, &BookmarkDialog::bookmarksChanged, [&](const QList<BookmarkModel>& l) { reported = l; });
  runTask(dialog.save());
  EXPECT_TRUE(dialog.isLoaded());
  const BookmarkModel added{0, 1532.5, QStringLiteral("  "), QStringLiteral("ескертпе")};
  EXPECT_EQ(stored(), QStringList(raw) << added.encode());
  // The report holds two bookmarks where the store holds three strings: the unreadable one is left
  // out here.
  EXPECT_EQ(reported, QList<BookmarkModel>({*BookmarkModel::decode(raw[1]), added}));

  // Another dialog's entry written after this one loaded is kept too.
  BookmarkDialog second(QStringLiteral("b1"), QStringLiteral("Кітап"), 3.25, &host);
  ASSERT_TRUE(waitUntil([&] { return second.isLoaded(); }, "the second dialog's load"));
  // Written past the second dialog, whose loaded list is now out of date. Its save must add to
  // what is stored at that moment, or this entry would be overwritten.
  runTask(BookmarkStore::append(QStringLiteral("b1"), BookmarkModel{0, 7.5, QStringLiteral("бөгде"), {}}));
  runTask(second.save());
  const QStringList after = stored();
  ASSERT_EQ(after.size(), 5);
  EXPECT_EQ(after.mid(0, 3), QStringList(raw) << added.encode());
  EXPECT_EQ(BookmarkModel::decode(after[3])->title, QStringLiteral("бөгде"));
  EXPECT_EQ(BookmarkModel::decode(after[4])->title, QStringLiteral("Кітап - Бетбелгі"));
  // Five strings are stored and one cannot be decoded, which leaves four; the entry written from
  // outside is among them.
  EXPECT_EQ(second.bookmarks().size(), 4);
}

TEST_F(BookmarkDialogTest, AFailedWriteLeavesTheDialogOpenWithTheBookmarkInItsList) {
  host.show();
  auto* dialog = new BookmarkDialog(QStringLiteral("b1"), QStringLiteral("Кітап"), 12.0, &host);
  dialog->show();
  ASSERT_TRUE(waitUntil([&] { return dialog->isLoaded(); }, "the load"));
  // Set only once the load is done, so that the write is what fails.
  store->answerFalse = true;
  int changes = 0;
  QStringList failures;
  QObject::connect(dialog, &BookmarkDialog::bookmarksChanged, [&] { ++changes; });
  QObject::connect(dialog, &BookmarkDialog::saveFailed, [&](const QString& m) { failures << m; });
  runTask(dialog->save());
  EXPECT_EQ(changes, 0);
  ASSERT_EQ(failures.size(), 1);
  EXPECT_TRUE(dialog->isVisible());
  // The new bookmark stays in the dialog's own list although nothing was stored, and the save
  // button is enabled again for another try.
  ASSERT_EQ(dialog->bookmarks().size(), 1);
  EXPECT_EQ(dialog->bookmarks()[0].scrollPosition, 12.0);
  EXPECT_TRUE(stored().isEmpty());
  EXPECT_EQ(MessageBar::current(&host), nullptr);
  EXPECT_TRUE(dialog->saveButton()->isEnabled());

  // Cancel closes without saving.
  store->answerFalse = false;
  // The store accepts writes again by now, so an empty list afterwards means that cancelling wrote
  // nothing, not that a write failed.
  dialog->cancelButton()->click();
  EXPECT_EQ(dialog->result(), QDialog::Rejected);
  EXPECT_TRUE(stored().isEmpty());
  delete dialog;
}

// A long title shows three lines and scrolls inside its row under the
// wheel; at its end the wheel moves the list. The body shows the rows whole
// when they fit and shrinks to a short window.
TEST_F(ReaderPanelsTest, LongTitlesScrollInsideTheirRowsAndTheBodyFitsRowsAndWindow) {
  const QString longTitle = QStringLiteral(
      "Бірінші тарау. Дала мен қала арасындағы ұзақ жол туралы әңгіме, оның басы мен соңы, "
      "жолдағы ауылдар мен олардың адамдары");
  QList<TocEntry> entries{TocEntry{0, 0, longTitle, true}, TocEntry{3, 3, QStringLiteral("Бөлім"), false}};
  ContentsPanel panel(entries, settings);
  panel.show();
  QApplication::processEvents();
  ModelListView* list = panel.list();
  ASSERT_NE(list, nullptr);
  // The bottom of a QRect is its top plus its height minus one, so one is added to get the height
  // of both rows together.
  const int rows = list->rowRect(1).bottom() + 1;
  EXPECT_GT(rows, 2 * ContentsPanel::kEntryHeight) << "the long title's row is taller than 46";
  EXPECT_EQ(panel.body()->height(), std::min(rows, ContentsPanel::kMaxBodyHeight)) << "the rows show whole";
  EXPECT_EQ(list->maximumScrollExtent(), 0);

  const auto wheel = [&](int row, int pixels) {
    const QPointF at = QRectF(list->rowRect(row).translated(0, -list->scrollOffset())).center();
    // The pixel delta comes first, then the angle delta. A negative value scrolls down, so -10
    // moves the title's offset from 0 to 10.
    QWheelEvent event(at, list->viewport()->mapToGlobal(at), QPoint(0, pixels), QPoint(0, pixels * 3), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(list->viewport(), &event);
  };
  const auto titleOffset = [&] {
    auto* clamp = panel.rowView(0)->findChild<QAbstractScrollArea*>();
    // No scroll offset is -1, so a missing title box cannot pass for a title at its top.
    return clamp ? clamp->verticalScrollBar()->value() : -1;
  };
  const auto* clamp = panel.rowView(0)->findChild<QAbstractScrollArea*>();
  ASSERT_NE(clamp, nullptr);
  ASSERT_GT(clamp->verticalScrollBar()->maximum(), 0) << "the title is longer than three lines";
  EXPECT_EQ(titleOffset(), 0);
  wheel(0, -10);
  EXPECT_EQ(titleOffset(), 10) << "the wheel scrolls the title inside its row";
  wheel(0, -1000);
  const int end = titleOffset();
  EXPECT_GT(end, 10);
  wheel(0, -10);
  EXPECT_EQ(titleOffset(), end) << "a hard stop at the end";
  wheel(1, -10);
  EXPECT_EQ(titleOffset(), end) << "another row's wheel leaves the title alone";
  wheel(0, 1000);
  EXPECT_EQ(titleOffset(), 0);

  // A short window: the body gives up height down to one entry's 46, and
  // with room again takes back what it needs.
  const int frame = panel.sizeHint().height() - panel.body()->height();
  const struct {
    int room;
    int body;
  } fits[] = {{frame + 60, 60}, {frame + 10, ContentsPanel::kEntryHeight}, {frame + 1000, panel.preferredBodyHeight()}};
  for (const auto& fit : fits) {
    panel.fitHeight(fit.room);
    EXPECT_EQ(panel.body()->height(), fit.body) << fit.room;
  }
  panel.fitHeight(frame + 60);
  QApplication::processEvents();
  EXPECT_GT(list->maximumScrollExtent(), 0) << "what no longer fits scrolls";
}

// A long title's box holds three whole lines of the title as it lays them
// out, in either script's faces: the third line is never cut through.
TEST_F(ReaderPanelsTest, ALongTitleShowsThreeWholeLinesInBothScripts) {
  const QString longTitle = QStringLiteral(
      "Үшінші тарау. Күз, қыс және көктем: ауылдың бір жылы, көші-қоны және оның адамдары, "
      "олардың тұрмысы мен тірлігі туралы ұзақ әңгіме");
  for (const bool tote : {false, true}) {
    SCOPED_TRACE(tote ? "tote" : "cyrillic");
    setLook(tote, false);
    ContentsPanel panel({TocEntry{0, 0, longTitle, true}}, settings);
    panel.show();
    QApplication::processEvents();
    auto* clamp = panel.rowView(0)->findChild<QAbstractScrollArea*>();
    ASSERT_NE(clamp, nullptr);
    auto* title = clamp->findChild<ToteText*>();
    ASSERT_NE(title, nullptr);
    ASSERT_EQ(title->hasToteScript(), tote);
    // At so great a width the title does not wrap, so its height is that of one line in the
    // current script's face.
    const int line = title->heightForWidth(QWIDGETSIZE_MAX / 2);
    ASSERT_GT(title->heightForWidth(clamp->viewport()->width()), 3 * line) << "longer than three lines";
    const int box = clamp->viewport()->height();
    EXPECT_GE(box, 3 * line) << "a line of " << line;
    // With a line of 20, for example, the box may be 60 to 69 high: three whole lines and less
    // than half of another.
    EXPECT_LT(box, 3 * line + line / 2) << "no room for a part of a fourth";
  }
}

}  // namespace
}  // namespace maralen::testing
