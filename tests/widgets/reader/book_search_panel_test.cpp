// The search panel over a real search and reading settings, typed into as a
// reader would, in both scripts. The pictures go where MARALEN_SCREENSHOT_DIR
// points (else into the test's temporary folder) to be looked at.
#include "widgets/reader/book_search_panel.h"

#include "controllers/reader/book_search_results_model.h"
#include "controllers/settings_account.h"
#include "controllers/settings_controller.h"
#include "platform/app_paths.h"
#include "storage/memory_store.h"
#include "storage/store_factory.h"
#include "support/coro_helpers.h"
#include "support/virtual_clock.h"
#include "text/reader_tote_conversion.h"
#include "theme/app_theme.h"
#include "theme/reader_colors.h"
#include "widgets/model_list_view.h"
#include "widgets/tote_text.h"
#include "widgets/tote_text_transformer.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPixmap>
#include <QScrollBar>
#include <QToolButton>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace maralen::testing {
namespace {

// Gives the full path of a PNG called `name`. AppPaths::ensure wraps the folder before the file
// name is joined to it, so callers can hand the result straight to save(). An unset variable and
// an empty one count the same, since qEnvironmentVariable gives an empty string for both.
QString shotPath(const QString& name) {
  const QString named = qEnvironmentVariable("MARALEN_SCREENSHOT_DIR");
  return QDir(AppPaths::ensure(named.isEmpty() ? QDir(AppPaths::temporary()).filePath(QStringLiteral("screenshots"))
                                               : named))
      .filePath(name + QStringLiteral(".png"));
}

// Sends one key press for each character, so the field passes through every prefix of `text` and
// whatever listens to it runs once per character. The field takes the character from the event's
// text, which is why the key code can be Key_unknown. Text goes in at the cursor: on a field that
// is not empty it adds to what stands there, so a new query needs eraseAll first.
void type(QLineEdit* field, const QString& text) {
  for (const QChar c : text) {
    QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(c));
    QApplication::sendEvent(field, &press);
  }
}

// Takes off one character per Backspace until the field is empty. It needs the cursor at the end,
// where typing leaves it: a Backspace at the start deletes nothing, and the loop would not end.
void eraseAll(QLineEdit* field) {
  while (!field->text().isEmpty()) {
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Backspace, Qt::NoModifier);
    QApplication::sendEvent(field, &press);
  }
}

QString rowText(const BookSearchPanel& panel, int row, int role) {
  const BookSearchResultsModel* model = panel.resultsModel();
  return model->data(model->index(row), role).toString();
}

bool rowIsActive(const BookSearchPanel& panel, int row) {
  const BookSearchResultsModel* model = panel.resultsModel();
  return model->data(model->index(row), BookSearchResultsModel::ActiveRole).toBool();
}

// The box of a row in the list's viewport, scrolled into sight first.
QRect rowBox(const BookSearchPanel& panel, int row) {
  // rowRect counts from the top of all the rows, the viewport from its own top, and the scroll
  // offset is the difference. With an offset of 100 and a viewport 300 high, content 100 to 399 is
  // in sight; a box whose bottom is 400 makes the list jump. The offset is read again at the end
  // because the jump changes it, and a box taken before a later scroll no longer fits.
  ModelListView* list = panel.resultsList();
  const QRect box = list->rowRect(row);
  if (box.top() < list->scrollOffset() || box.bottom() >= list->scrollOffset() + list->viewport()->height())
    list->jumpTo(box.top());
  return box.translated(0, -list->scrollOffset());
}

// The parts are laid out inside the box that rowBox returns, so the result is in the viewport's
// coordinates and can be clicked directly. It is empty when the row has no button. Like rowBox, it
// may scroll the list.
QRect replaceBox(const BookSearchPanel& panel, int row) {
  const QRect box = rowBox(panel, row);
  return panel.rowDelegate()->partsOf(panel.resultsModel()->index(row), box).replace;
}

// A press and a release of the left button at `at` in the list's viewport.
void click(ModelListView* list, const QPoint& at) {
  // sendEvent delivers at once, so the effects of the click can be checked on the next line. The
  // release carries NoButton as its held buttons because Qt reports the state after the event.
  QWidget* viewport = list->viewport();
  const QPointF point(at);
  QMouseEvent press(QEvent::MouseButtonPress, point, viewport->mapToGlobal(point), Qt::LeftButton, Qt::LeftButton,
                    Qt::NoModifier);
  QApplication::sendEvent(viewport, &press);
  QMouseEvent release(QEvent::MouseButtonRelease, point, viewport->mapToGlobal(point), Qt::LeftButton, Qt::NoButton,
                      Qt::NoModifier);
  QApplication::sendEvent(viewport, &release);
}

// Clicks in the strip four pixels above the row's lower edge, below the snippet. A row already
// wholly in sight is clicked without moving the list; the checks that the scroll offset survives
// an opening depend on that.
void tapRow(const BookSearchPanel& panel, int row) {
  // Off the Replace button of an editor's row.
  const QRect box = rowBox(panel, row);
  click(panel.resultsList(), QPoint(box.center().x(), box.bottom() - 4));
}

// A press of the left button at `from` and its release at `to`, in the
// list's viewport.
void pressAndRelease(ModelListView* list, const QPoint& from, const QPoint& to) {
  // No move is sent in between, so the outcome rests on the two positions alone. Both points must
  // already be in the viewport's coordinates, as rowBox and replaceBox give them.
  QWidget* viewport = list->viewport();
  QMouseEvent press(QEvent::MouseButtonPress, QPointF(from), viewport->mapToGlobal(QPointF(from)), Qt::LeftButton,
                    Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(viewport, &press);
  QMouseEvent release(QEvent::MouseButtonRelease, QPointF(to), viewport->mapToGlobal(QPointF(to)), Qt::LeftButton,
                      Qt::NoButton, Qt::NoModifier);
  QApplication::sendEvent(viewport, &release);
}

// Goes straight to `widget`, so it need not have the keyboard focus. There is no modifier and no
// text in the event: it suits keys that steer the list, while `type` is for writing into a field.
void press(QWidget* widget, int key) {
  QKeyEvent event(QEvent::KeyPress, key, Qt::NoModifier);
  QApplication::sendEvent(widget, &event);
}

// A result's row laid out with widgets, as the rows were made before they
// were drawn: the measure the drawn rows keep.
struct WidgetRow {
  // Font and direction are copied from the list, since a different font would change every height
  // and a different direction would swap the sides of label and button. WA_DontShowOnScreen is set
  // before show(), so the widgets are polished and laid out as visible ones without a window
  // appearing.
  WidgetRow(const BookSearchResult& result, bool editor, SettingsController* settings, const QWidget* list)
      : box(std::make_unique<QWidget>()) {
    box->setAttribute(Qt::WA_DontShowOnScreen);
    box->setFont(list->font());
    box->setLayoutDirection(list->layoutDirection());
    auto* column = new QVBoxLayout(box.get());
    column->setContentsMargins(10, 10, 10, 10);
    column->setSpacing(4);
    auto* top = new QHBoxLayout;
    top->setContentsMargins(0, 0, 0, 0);
    label = new ToteText(result.label(), box.get());
    label->setSettings(settings);
    TextStyle labelStyle;
    labelStyle.fontSize = 14;
    labelStyle.fontWeight = 600;
    label->setTextStyle(labelStyle);
    // The stretch of 1 gives the label all the width the button leaves. For a reader there is no
    // button and the label takes the whole line.
    top->addWidget(label, 1);
    if (editor) {
      button = new QToolButton(box.get());
      button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
      // A plain filled square is enough here: only the icon's 16 by 16 size enters the geometry,
      // and no test compares this widget's picture.
      QPixmap icon(16, 16);
      icon.fill(Qt::darkYellow);
      button->setIcon(QIcon(icon));
      button->setText(QStringLiteral("Replace"));
      button->setAutoRaise(true);
      top->addWidget(button);
    }
    column->addLayout(top);
    snippet = new ToteText(result.snippet(), box.get());
    snippet->setSettings(settings);
    TextStyle snippetStyle;
    snippetStyle.fontSize = 13;
    snippet->setTextStyle(snippetStyle);
    snippet->setMaxLines(4);
    snippet->setOverflow(TextOverflow::Ellipsis);
    column->addWidget(snippet);
    box->show();
  }

  int heightFor(int width) const { return box->heightForWidth(width); }
  void layOut(int width) {
    // The height is asked for at this width before resizing, because wrapped text makes it depend
    // on the width. activate() carries out any pending layout now, so the children's geometry can
    // be read without a turn of the event loop.
    box->resize(width, heightFor(width));
    box->layout()->activate();
  }

  // Owns all the widgets below it through Qt's parent and child links. The three plain pointers
  // are valid as long as the box lives, and `button` stays null in a reader's row.
  std::unique_ptr<QWidget> box;
  ToteText* label = nullptr;
  QToolButton* button = nullptr;
  ToteText* snippet = nullptr;
};

// HSL lightness from 0 for black to 255 for white; the pixel's alpha is ignored.
int lightness(QRgb pixel) {
  return QColor::fromRgb(pixel).lightness();
}

// Builds the segment from JSON. The callers here pass an index equal to the segment's place in the
// list, so index and segment position can be compared freely in the tests.
Segment segmentOf(const QString& type, const QString& text, qint64 index) {
  return Segment::fromJson(Json{{"type", toStd(type)}, {"index", index}, {"text", toStd(text)}});
}

// Notes each call as a pair of segment position and replacement, and leaves the segments alone.
// The results therefore stay the same after a replace, and a test can press several buttons in a
// row without searching again.
struct RecordingHook final : SearchReplaceHook {
  void replaceSearchResult(const BookSearchResult& result, const QString& replacement) override {
    seen.append({result.segmentPosition, replacement});
  }
  QList<std::pair<int, QString>> seen;
};

// Holds one search over one list of segments for the whole test, while the tests make their own
// panels over it. Query, results and editing state live in the search and outlast a panel, which
// is why tests that build several panels clear the search between them.
class BookSearchPanelTest : public ::testing::Test {
 protected:
  // Runs before each test with a new memory store, put in place before the settings controller is
  // made, so settings changed by one test do not reach the next. A failed ASSERT here skips the
  // test's body: without the font or loaded settings the measurements and colours would mean
  // nothing.
  void SetUp() override {
    ASSERT_TRUE(QFontDatabase::families().contains(AppTheme::kazakhTextFontFamily()))
        << "the Noto faces are missing: install fonts-noto-core";
    AppTheme::registerBundledFonts(AppTheme::bundledFontFolder());
    StoreFactory::useStoreForTests(std::make_shared<MemoryStore>());
    settings = std::make_unique<SettingsController>(std::make_shared<SignedOutSettingsAccount>(), nullptr);
    ASSERT_TRUE(waitUntil([&] { return settings->isLoaded() && !settings->isLoading(); }));
    // The word "кітап" gives three results, at positions 0, 2 and 4, so rows 0, 1 and 2 of the
    // panel stand for those segments. The image at 5 carries the word too and is there to show
    // that it is not a result. "жолда" is in positions 3 and 4 only. Many expected numbers below
    // come from this list.
    segments = {
        segmentOf("heading[TITLE]", "Кітап туралы", 0),
        segmentOf("heading[SUBHEADING]", "Бірінші бөлім", 1),
        segmentOf("paragraph",
                  "Абай жазған кітаптың алғашқы беттерінде дала, ауыл және адамдар туралы әңгіме бар. Оқырман "
                  "кітапты ашқанда бірден сол заманға енеді.",
                  2),
        segmentOf("paragraph", "Бұл жолда іздеген сөз жоқ.", 3),
        segmentOf("paragraph", "Соңғы жолда тағы бір кітап аталады.", 4),
        segmentOf("image", "кітап", 5),
    };
  }

  // Both functions read the fixture's members when they are called, not when the search is made. A
  // test can thus replace the segments before it types, or switch the script midway, and the same
  // search follows. `settings` is null until SetUp fills it, hence the check.
  BookSearch search{[this]() -> const QList<Segment>& { return segments; },
                    [this] { return conversion.activeTextTransform(settings && settings->useToteScript()); }};
  ScopedVirtualClock clock;
  std::unique_ptr<SettingsController> settings;
  QList<Segment> segments;
  ReaderToteConversion conversion;
};

// A single search session from start to end: each step starts from the text and results the one
// before it left, so the steps cannot be reordered freely.
TEST_F(BookSearchPanelTest, TypingSearchesAndTheRowsOpenTheirResults) {
  BookSearchPanel panel(&search, settings.get());
  panel.show();
  // The window is wider than the visible panel by the shadow's strip on both the left and the
  // right side.
  EXPECT_EQ(panel.width(), BookSearchPanel::kWidth + 2 * BookSearchPanel::kShadow);
  EXPECT_EQ(panel.titleView()->text(), QStringLiteral("Кітаптан іздеу"));
  EXPECT_EQ(panel.statusView()->text(), QStringLiteral("Іздеу үшін сөз жазыңыз"));
  EXPECT_EQ(panel.emptyView()->text(), QStringLiteral("Кітаптан іздеу дайын"));
  EXPECT_FALSE(panel.clearAction()->isVisible());
  EXPECT_FALSE(panel.replaceField()->isVisibleTo(&panel));

  type(panel.queryField(), QStringLiteral("Кітап"));
  EXPECT_EQ(search.query(), QStringLiteral("Кітап"));
  EXPECT_TRUE(search.isPanelOpen());
  EXPECT_EQ(panel.statusView()->text(), QStringLiteral("Нәтиже: 3"));
  EXPECT_TRUE(panel.clearAction()->isVisible());
  ASSERT_TRUE(panel.showsResults());
  ASSERT_EQ(panel.resultsModel()->rowCount(), 3);
  QStringList labels;
  for (int row = 0; row < 3; ++row) labels << rowText(panel, row, BookSearchResultsModel::LabelRole);
  // The heading is labelled as a chapter, the paragraphs by their line, which is the segment
  // position plus one: positions 2 and 4 become "Жол 3" and "Жол 5".
  EXPECT_EQ(labels, QStringList({"Тарау", "Жол 3", "Жол 5"}));
  // These are three plain dots in the model's own text, cut from the long paragraph. They are not
  // the single ellipsis character that drawing adds when a snippet runs out of lines.
  EXPECT_TRUE(rowText(panel, 1, BookSearchResultsModel::SnippetRole).endsWith(QStringLiteral("...")));
  EXPECT_TRUE(replaceBox(panel, 0).isEmpty());

  int jumpedTo = -1;
  // The panel is the connection's context object, so the connection ends with the panel. The
  // argument is a segment position and not a row: tapping row 1 reports 2.
  QObject::connect(&search, &BookSearch::jumpRequested, &panel, [&](int p) { jumpedTo = p; });
  tapRow(panel, 1);
  EXPECT_EQ(jumpedTo, 2);
  EXPECT_EQ(search.activeResultPosition(), std::optional<int>(2));
  EXPECT_TRUE(search.isPanelOpen());
  // Opening a result must leave all three rows in place and only move the active mark.
  ASSERT_EQ(panel.resultsModel()->rowCount(), 3);
  EXPECT_TRUE(rowIsActive(panel, 1));
  EXPECT_FALSE(rowIsActive(panel, 0));
  letEventsRun(20);
  panel.grab().save(shotPath(QStringLiteral("book_search_panel_cyrillic")));

  // Nothing found, then a blank query: the idle texts and no clear button.
  type(panel.queryField(), QStringLiteral("жжж"));
  // The field was not erased, so the query is now "Кітапжжж", which no segment contains.
  EXPECT_EQ(panel.emptyView()->text(), QStringLiteral("Ештеңе табылмады"));
  EXPECT_FALSE(panel.showsResults());
  eraseAll(panel.queryField());
  type(panel.queryField(), QStringLiteral("   "));
  EXPECT_EQ(panel.statusView()->text(), QStringLiteral("Іздеу үшін сөз жазыңыз"));
  EXPECT_EQ(panel.emptyView()->text(), QStringLiteral("Кітаптан іздеу дайын"));
  EXPECT_FALSE(panel.clearAction()->isVisible());

  // The clear button empties the field; the close button closes the panel
  // but keeps the query and the results.
  type(panel.queryField(), QStringLiteral("жол"));
  // The three blanks are still in front, so the field holds "   жол" at this point. The result
  // count is checked only after the clear button has emptied the field and the word has been typed
  // alone.
  ASSERT_TRUE(panel.clearAction()->isVisible());
  panel.clearAction()->trigger();
  EXPECT_EQ(panel.queryField()->text(), QString());
  EXPECT_TRUE(search.results().isEmpty());
  type(panel.queryField(), QStringLiteral("жол"));
  panel.closeButton()->click();
  EXPECT_FALSE(search.isPanelOpen());
  EXPECT_EQ(search.results().size(), 2);
}

TEST_F(BookSearchPanelTest, EditorsGetTheReplaceFieldAndButtons) {
  RecordingHook hook;
  // Hook and editing right are set before the panel is built, so the first layout is already the
  // editor's, with its greater width.
  search.setReplaceHook(&hook);
  search.setCanEdit(true);
  BookSearchPanel panel(&search, settings.get());
  panel.show();
  EXPECT_EQ(panel.width(), BookSearchPanel::kEditorWidth + 2 * BookSearchPanel::kShadow);
  EXPECT_EQ(panel.titleView()->text(), QStringLiteral("Іздеу және ауыстыру"));
  EXPECT_TRUE(panel.replaceField()->isVisibleTo(&panel));
  type(panel.queryField(), QStringLiteral("жолда"));
  type(panel.replaceField(), QStringLiteral("қатарда"));
  // Typing into the replace field leaves the query alone: the two results for "жолда" are still
  // there.
  ASSERT_EQ(panel.resultsModel()->rowCount(), 2);
  ASSERT_FALSE(replaceBox(panel, 1).isEmpty());
  click(panel.resultsList(), replaceBox(panel, 1).center());
  ASSERT_EQ(hook.seen.size(), 1);
  // Row 1 of this query is the segment at position 4. The hook gets that position with the text of
  // the replace field, so a row number passed by mistake would show as 1.
  EXPECT_EQ(hook.seen[0], std::pair(4, QStringLiteral("қатарда")));
}

TEST_F(BookSearchPanelTest, ToteQueriesFindTheirSegmentsAndTheTextsFollowTheScript) {
  runTask(settings->setUseToteScript(true));
  BookSearchPanel panel(&search, settings.get());
  panel.show();
  // The query is made with the same conversion that the search applies to the segments, so it must
  // match the displayed text exactly. The segments themselves stay Cyrillic, which is why each
  // result has to be marked as matched in the display form.
  const QString toteWord = conversion.convertToToteCached(QStringLiteral("кітап"));
  type(panel.queryField(), toteWord);
  ASSERT_EQ(search.results().size(), 3);
  for (const BookSearchResult& r : search.results()) EXPECT_TRUE(r.matchedInDisplay);
  ASSERT_EQ(panel.resultsModel()->rowCount(), 3);
  EXPECT_TRUE(panel.statusView()->hasToteScript());
  // Asks the delegate for the text it shows, after conversion. Checking both that Tote letters are
  // present and that Cyrillic ones are absent catches a snippet converted only in part.
  const QString shownSnippet = panel.rowDelegate()->shownTexts(panel.resultsModel()->index(1)).snippet;
  EXPECT_TRUE(ToteTextTransformer::containsToteScript(shownSnippet));
  EXPECT_FALSE(ToteTextTransformer::containsCyrillic(shownSnippet));
  tapRow(panel, 2);
  EXPECT_TRUE(rowIsActive(panel, 2));
  letEventsRun(20);
  const QImage picture = panel.grab().toImage();
  EXPECT_FALSE(picture.isNull());
  picture.save(shotPath(QStringLiteral("book_search_panel_tote")));

  // A Cyrillic query still finds the stored form.
  eraseAll(panel.queryField());
  type(panel.queryField(), QStringLiteral("кітап"));
  EXPECT_EQ(search.results().size(), 3);
  // The script is still Tote here, yet the match came from the stored text, so the flag must be
  // false. The two ways of matching are told apart for each result.
  EXPECT_FALSE(search.results()[0].matchedInDisplay);
}

TEST_F(BookSearchPanelTest, RowsAreMadeAsTheListScrolls) {
  segments.clear();
  // Each segment contains the query, so row i is segment i, and a row number can be compared with
  // a segment position.
  for (int i = 0; i < 500; ++i) segments << segmentOf("paragraph", QStringLiteral("Жол нөмірі %1").arg(i), i);
  BookSearchPanel panel(&search, settings.get());
  panel.show();
  type(panel.queryField(), QStringLiteral("нөмірі"));
  EXPECT_EQ(panel.statusView()->text(), QStringLiteral("Нәтиже: 500"));
  const BookSearchResultsModel* model = panel.resultsModel();
  // The status counts all 500 results, but the model offers only the first batch of rows until the
  // list asks for more.
  EXPECT_EQ(model->rowCount(), BookSearchResultsModel::kRowsPerBatch);
  // Gives the list time to lay itself out; the scroll bar's range is needed for the jump to its
  // end below.
  letEventsRun(50);
  QScrollBar* bar = panel.resultsList()->verticalScrollBar();
  ASSERT_GT(bar->maximum(), 0);
  bar->setValue(bar->maximum());
  // No events run between the scroll and this check, so the second batch has to arrive while the
  // value is being set. Its last row is segment 2 * kRowsPerBatch - 1, which also shows that no
  // row was skipped or doubled at the seam.
  EXPECT_EQ(model->rowCount(), 2 * BookSearchResultsModel::kRowsPerBatch);
  EXPECT_EQ(model->data(model->index(model->rowCount() - 1), BookSearchResultsModel::SegmentPositionRole).toInt(),
            2 * BookSearchResultsModel::kRowsPerBatch - 1);
}

TEST_F(BookSearchPanelTest, RowsMeasureAndPlaceTheirPartsAsLaidOutWidgetsWould) {
  // Two scripts, two kinds of reader, three rows and two widths make 24 comparisons. Sizes must
  // agree to the pixel, as the checks use equality and no tolerance.
  for (const bool tote : {false, true}) {
    for (const bool editor : {false, true}) {
      SCOPED_TRACE(::testing::Message() << (tote ? "tote" : "cyrillic") << (editor ? " editor" : " reader"));
      runTask(settings->setUseToteScript(tote));
      search.setCanEdit(editor);
      search.clearBookSearch();
      BookSearchPanel panel(&search, settings.get());
      panel.show();
      type(panel.queryField(), QStringLiteral("кітап"));
      ASSERT_EQ(panel.resultsModel()->rowCount(), 3);
      const BookSearchRowDelegate* delegate = panel.rowDelegate();
      const int listWidth = panel.resultsList()->rowRect(0).width();
      for (int row = 0; row < 3; ++row) {
        // At the list's width, and narrow enough for the long snippet to be
        // cut after four lines.
        for (const int width : {listWidth, 140}) {
          SCOPED_TRACE(::testing::Message() << "row " << row << " at " << width);
          const QModelIndex index = panel.resultsModel()->index(row);
          // Built from the same result, settings and list as the drawn row, so a difference can
          // only come from how the two are measured.
          WidgetRow widgets(panel.resultsModel()->resultAt(row), editor, settings.get(), panel.resultsList());
          const int height = delegate->rowHeight(index, width);
          EXPECT_EQ(height, widgets.heightFor(width));
          widgets.layOut(width);
          // The rectangle starts at 0, 0 because the widgets' geometry is relative to their own
          // box; any other origin would shift every part.
          const BookSearchRowDelegate::Parts parts = delegate->partsOf(index, QRect(0, 0, width, height));
          EXPECT_EQ(parts.label, widgets.label->geometry());
          EXPECT_EQ(parts.snippet, widgets.snippet->geometry());
          if (editor) {
            EXPECT_EQ(parts.replace, widgets.button->geometry());
          } else {
            EXPECT_TRUE(parts.replace.isEmpty());
          }
          const QString shown = delegate->displayedSnippet(index, parts.snippet.width());
          EXPECT_EQ(shown, widgets.snippet->displayedText());
          EXPECT_EQ(delegate->shownTexts(index).label, widgets.label->shownText());
          // Row 1 is the long paragraph. At 140 wide, less a margin of 10 on each side, 120 pixels
          // are left for its text, too few for it to fit in four lines.
          if (row == 1 && width == 140) {
            EXPECT_TRUE(shown.endsWith(QChar(0x2026))) << "four lines, then cut";
          }
        }
      }
    }
  }
}

TEST_F(BookSearchPanelTest, APressLandsOnTheReplaceButtonOrOnTheRowOnTheReadingSide) {
  RecordingHook hook;
  search.setReplaceHook(&hook);
  for (const bool tote : {false, true}) {
    SCOPED_TRACE(tote ? "tote" : "cyrillic");
    runTask(settings->setUseToteScript(tote));
    search.setCanEdit(true);
    // The first pass leaves a query and an opened result at position 4 in the search. They are
    // cleared here because a check below expects no active result in the second pass as well.
    search.clearBookSearch();
    BookSearchPanel panel(&search, settings.get());
    panel.show();
    type(panel.queryField(), QStringLiteral("кітап"));
    ASSERT_EQ(panel.resultsModel()->rowCount(), 3);
    ModelListView* list = panel.resultsList();
    for (int row = 0; row < 3; ++row) {
      SCOPED_TRACE(row);
      const QRect box = rowBox(panel, row);
      const BookSearchRowDelegate::Parts parts = panel.rowDelegate()->partsOf(panel.resultsModel()->index(row), box);
      const struct {
        QPoint at;
        int region;
      } presses[] = {
          {parts.replace.center(), BookSearchRowDelegate::ReplaceRegion},
          {parts.label.center(), BookSearchRowDelegate::OpenRegion},
          {parts.snippet.center(), BookSearchRowDelegate::OpenRegion},
          {box.topLeft(), BookSearchRowDelegate::OpenRegion},
          {box.bottomRight(), BookSearchRowDelegate::OpenRegion},
      };
      // Tries the middle of each part and two opposite corners. QRect's bottomRight() is the last
      // pixel inside, so the corners show that the row claims its full box, padding included. The
      // region starts at -1, which is neither answer, to show that rowAt filled it in.
      for (const auto& p : presses) {
        int region = -1;
        EXPECT_EQ(list->rowAt(p.at, &region), row);
        EXPECT_EQ(region, p.region);
      }
      // The label starts on the reading side, the button stands at the
      // other end.
      if (tote) {
        // In Tote the row is mirrored. Both right() values name the last pixel inside, so they can
        // be subtracted without a correction: in a box from 0 to 299 with a padding of 10 the
        // label ends at 289.
        EXPECT_EQ(parts.label.right(), box.right() - BookSearchRowDelegate::kPadding);
        EXPECT_LT(parts.replace.right(), parts.label.left());
        EXPECT_EQ(parts.replace.left(), box.left() + BookSearchRowDelegate::kPadding);
      } else {
        EXPECT_EQ(parts.label.left(), box.left() + BookSearchRowDelegate::kPadding);
        EXPECT_GT(parts.replace.left(), parts.label.right());
        EXPECT_EQ(parts.replace.right(), box.right() - BookSearchRowDelegate::kPadding);
      }
      // The gap below a row is no row's.
      if (row < 2) {
        EXPECT_EQ(list->rowAt(QPoint(box.center().x(), box.bottom() + 6)), -1);
      }
    }

    hook.seen.clear();
    // The button rises under the pointer and sinks while pressed, as a tool
    // button does, and is bare again once the pointer leaves.
    {
      const QRect button = replaceBox(panel, 0);
      // Mouse positions are in the viewport's coordinates but the picture is of the whole panel.
      // The button's box is moved by this origin to cut the right piece out of the picture.
      const QPoint origin = list->viewport()->mapTo(&panel, QPoint());
      const auto look = [&] { return panel.grab().toImage().copy(button.translated(origin)); };
      const QImage bare = look();
      // A move names no button of its own and passes what is held in `buttons`, the way Qt reports
      // it. That is how a plain hover differs from a drag with the left button down.
      const auto send = [&](QEvent::Type type, const QPoint& at, Qt::MouseButtons buttons) {
        QMouseEvent event(type, QPointF(at), list->viewport()->mapToGlobal(QPointF(at)),
                          type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton, buttons, Qt::NoModifier);
        QApplication::sendEvent(list->viewport(), &event);
      };
      send(QEvent::MouseMove, button.center(), Qt::NoButton);
      const QImage raised = look();
      EXPECT_NE(raised, bare);
      send(QEvent::MouseButtonPress, button.center(), Qt::LeftButton);
      EXPECT_NE(look(), bare);
      // The point is four pixels in from the row's lower left corner: still the same row, but in
      // its padding and off the button in either script.
      send(QEvent::MouseMove, rowBox(panel, 0).bottomLeft() + QPoint(4, -4), Qt::LeftButton);
      EXPECT_EQ(look(), bare) << "held elsewhere: not sunk";
      send(QEvent::MouseButtonRelease, rowBox(panel, 0).bottomLeft() + QPoint(4, -4), Qt::NoButton);
      EXPECT_TRUE(hook.seen.isEmpty()) << "the press began on the button, the release ended beside it";
      EXPECT_EQ(search.activeResultPosition(), std::nullopt) << "nor does it open the result";
    }

    // A press and a release on a button replace; a release on the button
    // after a press beside it opens the result; a release on another row
    // does nothing.
    int jumps = 0;
    // From here the two counters are read together: each press may raise one of them at most, and
    // both are checked after it to show the other did not move.
    QObject::connect(&search, &BookSearch::jumpRequested, &panel, [&] { ++jumps; });
    hook.seen.clear();
    const QRect second = rowBox(panel, 2);
    const QRect replace = replaceBox(panel, 2);
    pressAndRelease(list, replace.center(), replace.center());
    EXPECT_EQ(hook.seen.size(), 1);
    EXPECT_EQ(jumps, 0);
    // Where the press began decides what happens, so the release over the button opens the result
    // and the hook's count stays at 1.
    pressAndRelease(list, QPoint(second.center().x(), second.bottom() - 4), replace.center());
    EXPECT_EQ(hook.seen.size(), 1);
    EXPECT_EQ(jumps, 1);
    EXPECT_EQ(search.activeResultPosition(), std::optional<int>(4));
    pressAndRelease(list, rowBox(panel, 0).center(), QPoint(second.center().x(), second.bottom() - 4));
    EXPECT_EQ(jumps, 1);
    EXPECT_EQ(hook.seen.size(), 1);
  }

  // Readers have no button: the whole first line opens the result.
  runTask(settings->setUseToteScript(false));
  search.setCanEdit(false);
  search.clearBookSearch();
  BookSearchPanel panel(&search, settings.get());
  panel.show();
  type(panel.queryField(), QStringLiteral("кітап"));
  const QRect box = rowBox(panel, 0);
  int region = -1;
  // Twenty pixels from the right edge and fifteen from the top is where a Cyrillic editor's row
  // has its button. The same spot must count as part of the row here.
  EXPECT_EQ(panel.resultsList()->rowAt(QPoint(box.right() - 20, box.top() + 15), &region), 0);
  EXPECT_EQ(region, BookSearchRowDelegate::OpenRegion);
}

TEST_F(BookSearchPanelTest, TheOpenedResultIsFilledAndInkedDarkInBothThemes) {
  for (const bool dark : {false, true}) {
    SCOPED_TRACE(dark ? "dark" : "light");
    runTask(settings->setDarkMode(dark));
    search.clearBookSearch();
    BookSearchPanel panel(&search, settings.get());
    panel.show();
    type(panel.queryField(), QStringLiteral("кітап"));
    tapRow(panel, 1);
    ASSERT_EQ(search.activeResultPosition(), std::optional<int>(2));
    letEventsRun(20);
    // In this format each pixel reads back with full alpha, so it can be compared with the opaque
    // colour constants. The picture is taken once for all the rows, so the boxes below fit it only
    // while rowBox has no need to scroll.
    const QImage picture = panel.grab().toImage().convertToFormat(QImage::Format_RGB32);
    ModelListView* list = panel.resultsList();
    const QPoint origin = list->viewport()->mapTo(&panel, QPoint());
    const BookSearchRowDelegate* delegate = panel.rowDelegate();
    const QRgb page = settings->backgroundColor();
    for (int row = 0; row < 3; ++row) {
      SCOPED_TRACE(row);
      const bool active = row == 1;
      const QRect box = rowBox(panel, row).translated(origin);
      // Four pixels in lies past the border and still in the padding, where no letter can cover
      // the fill.
      const QPoint inside(box.left() + 4, box.center().y());
      EXPECT_EQ(picture.pixel(inside), active ? BookSearchRowDelegate::kActiveFill : page);
      const QRgb border = picture.pixel(box.left(), box.center().y());
      if (active) {
        EXPECT_EQ(border, BookSearchRowDelegate::kActiveBorder);
      } else {
        EXPECT_NE(border, page) << "a faint border";
        // The border has to differ from the page, but by less than 40 of the 255 steps of
        // lightness.
        EXPECT_LT(std::abs(lightness(border) - lightness(page)), 40);
      }
      // The label's ink: dark on the fill, the reading text elsewhere.
      const QRect label =
          delegate->partsOf(panel.resultsModel()->index(row), rowBox(panel, row)).label.translated(origin);
      // The two start at the opposite ends of the scale so that the first pixel sets both. Looking
      // for extremes finds the core of the letters; their smoothed edges lie in between and would
      // blur an average.
      int darkest = 255, lightest = 0;
      for (int y = label.top(); y <= label.bottom(); ++y)
        for (int x = label.left(); x <= label.right(); ++x) {
          darkest = std::min(darkest, lightness(picture.pixel(x, y)));
          lightest = std::max(lightest, lightness(picture.pixel(x, y)));
        }
      // The opened row keeps dark ink in the dark theme too, because its fill does not follow the
      // theme. Only the other rows turn to light ink there.
      if (active || !dark) {
        EXPECT_LT(darkest, 70);
      } else {
        EXPECT_GT(lightest, 200);
      }
      if (dark && !active) {
        // The page itself is the darkest thing allowed in such a label; the 5 steps leave room for
        // small shifts from smoothing.
        EXPECT_GT(darkest, lightness(page) - 5) << "no dark ink on the dark page";
      }
      // The line across the gap below.
      if (row < 2) {
        // bottom() is the row's last pixel, so one more is the first of the gap, and half the gap
        // reaches its middle. With a gap of 9 that is 1 + 4, the fifth pixel of nine.
        EXPECT_EQ(picture.pixel(box.center().x(), box.bottom() + 1 + BookSearchRowDelegate::kRowGap / 2),
                  delegate->dividerColor().rgb());
      }
    }
  }
}

TEST_F(BookSearchPanelTest, ASwitchOfTheScriptMeasuresTheRowsShownAgainWhereTheyStand) {
  segments.clear();
  for (int i = 0; i < 200; ++i)
    segments << segmentOf("paragraph", QStringLiteral("Жол нөмірі %1 ").arg(i).repeated(1 + i % 5), i);
  BookSearchPanel panel(&search, settings.get());
  panel.show();
  type(panel.queryField(), QStringLiteral("нөмірі"));
  ModelListView* list = panel.resultsList();
  // Rows above the view are needed for this test: when their heights change, the offset must
  // change with them or the row being read would slide away.
  list->jumpTo(list->rowRect(6).top());
  const int first = list->rowsInSight().first;
  // The distance of that row from the top of the viewport, not its place in the content, is what
  // must survive the switch.
  const int firstAt = list->rowRect(first).top() - list->scrollOffset();
  const BookSearchResultsModel* model = panel.resultsModel();
  const int rows = model->rowCount();
  ASSERT_GT(rows, first + 4);
  // The list starts in Cyrillic, so Tote comes first and each pass is a real switch.
  for (const bool tote : {true, false}) {
    SCOPED_TRACE(tote ? "tote" : "cyrillic");
    runTask(settings->setUseToteScript(tote));
    // Checked once right after the switch and again when measuring has ended, because the row must
    // not jump in the meantime either.
    EXPECT_EQ(list->rowRect(first).top() - list->scrollOffset(), firstAt) << "the first row in sight stays";
    ASSERT_TRUE(waitUntil([&] { return !list->isRemeasuring(); }, "the rows to be measured again"));
    EXPECT_EQ(model->rowCount(), rows) << "the same rows";
    EXPECT_EQ(list->rowRect(first).top() - list->scrollOffset(), firstAt);
    for (int row = 0; row < rows; ++row)
      EXPECT_EQ(list->rowRect(row).height(),
                panel.rowDelegate()->rowHeight(model->index(row), list->rowRect(row).width()))
          << "row " << row;
    EXPECT_EQ(ToteTextTransformer::containsToteScript(panel.rowDelegate()->shownTexts(model->index(first)).snippet),
              tote);
  }
}

TEST_F(BookSearchPanelTest, OpeningAResultDownTheListKeepsTheListAsItIs) {
  segments.clear();
  for (int i = 0; i < 500; ++i) segments << segmentOf("paragraph", QStringLiteral("Жол нөмірі %1").arg(i), i);
  BookSearchPanel panel(&search, settings.get());
  panel.show();
  type(panel.queryField(), QStringLiteral("нөмірі"));
  ModelListView* list = panel.resultsList();
  QScrollBar* bar = list->verticalScrollBar();
  // Brings in the second batch, so the list is at a place that a rebuilt model, starting with one
  // batch, could not hold.
  bar->setValue(bar->maximum());
  BookSearchResultsModel* model = panel.resultsModel();
  ASSERT_EQ(model->rowCount(), 2 * BookSearchResultsModel::kRowsPerBatch);
  // Row count and offset alone could look right after a rebuild that restored them; counting
  // resets tells the two apart.
  int resets = 0;
  QObject::connect(model, &QAbstractItemModel::modelReset, &panel, [&] { ++resets; });
  int jumpedTo = -1;
  QObject::connect(&search, &BookSearch::jumpRequested, &panel, [&](int p) { jumpedTo = p; });
  const int offset = list->scrollOffset();
  // The row after the first in sight is used because the first may be cut by the upper edge, and
  // tapRow would then scroll to it and change the offset being checked.
  const int row = list->rowsInSight().first + 1;
  tapRow(panel, row);
  EXPECT_EQ(jumpedTo, row);
  EXPECT_TRUE(rowIsActive(panel, row));
  EXPECT_EQ(list->scrollOffset(), offset);
  EXPECT_EQ(model->rowCount(), 2 * BookSearchResultsModel::kRowsPerBatch);
  EXPECT_EQ(resets, 0) << "the rows stay; two of them repaint";
}

TEST_F(BookSearchPanelTest, TheKeyboardWalksTheResultsAndEnterOpensOne) {
  segments.clear();
  for (int i = 0; i < 500; ++i) segments << segmentOf("paragraph", QStringLiteral("Жол нөмірі %1").arg(i), i);
  BookSearchPanel panel(&search, settings.get());
  panel.show();
  type(panel.queryField(), QStringLiteral("нөмірі"));
  int jumpedTo = -1;
  QObject::connect(&search, &BookSearch::jumpRequested, &panel, [&](int p) { jumpedTo = p; });
  ModelListView* list = panel.resultsList();
  press(list, Qt::Key_Down);
  press(list, Qt::Key_Down);
  // The first Down only enters the list at row 0; the second moves on to row 1.
  EXPECT_EQ(list->currentRow(), 1);
  press(list, Qt::Key_Return);
  EXPECT_EQ(jumpedTo, 1);
  EXPECT_TRUE(rowIsActive(panel, 1));
  // The end of the rows known brings the next batch.
  press(list, Qt::Key_End);
  // End goes to the last row known at that moment and loads more behind it, so the current row is
  // one batch behind the new row count. A second End is needed to reach the end of the new batch.
  EXPECT_EQ(list->currentRow(), BookSearchResultsModel::kRowsPerBatch - 1);
  EXPECT_EQ(panel.resultsModel()->rowCount(), 2 * BookSearchResultsModel::kRowsPerBatch);
  press(list, Qt::Key_End);
  press(list, Qt::Key_Enter);
  EXPECT_EQ(jumpedTo, 2 * BookSearchResultsModel::kRowsPerBatch - 1);
  press(list, Qt::Key_Home);
  EXPECT_EQ(list->currentRow(), 0);
  EXPECT_EQ(list->scrollOffset(), 0);
}

TEST_F(BookSearchPanelTest, AnEditorReachesEachReplaceButtonFromTheKeyboard) {
  RecordingHook hook;
  search.setReplaceHook(&hook);
  search.setCanEdit(true);
  BookSearchPanel panel(&search, settings.get());
  panel.show();
  type(panel.queryField(), QStringLiteral("кітап"));
  type(panel.replaceField(), QStringLiteral("кітапша"));
  int jumpedTo = -1;
  QObject::connect(&search, &BookSearch::jumpRequested, &panel, [&](int p) { jumpedTo = p; });
  ModelListView* list = panel.resultsList();
  const QPoint origin = list->viewport()->mapTo(&panel, QPoint());
  // The cut is six pixels wider on each side than the button, so that a ring drawn around it is
  // inside the picture.
  const QRect button = replaceBox(panel, 1).adjusted(-6, -6, 6, 6).translated(origin);
  const auto look = [&] { return panel.grab().toImage().copy(button); };
  press(list, Qt::Key_Down);
  press(list, Qt::Key_Down);
  ASSERT_EQ(list->currentRow(), 1);
  const QImage plain = look();

  // Tab: from the row to its button, which wears the ring; Enter replaces.
  press(list, Qt::Key_Tab);
  // keyboardReplace gives the row whose button the keyboard is on, or -1 when it is on the row
  // itself.
  EXPECT_EQ(panel.rowDelegate()->keyboardReplace(), 1);
  EXPECT_NE(look(), plain);
  press(list, Qt::Key_Return);
  ASSERT_EQ(hook.seen.size(), 1);
  EXPECT_EQ(hook.seen[0], std::pair(2, QStringLiteral("кітапша")));
  // Enter on the button must not also open the result: no jump has been reported so far.
  EXPECT_EQ(jumpedTo, -1);

  // Shift+Tab: back to the row, where Enter opens the result.
  QKeyEvent backtab(QEvent::KeyPress, Qt::Key_Backtab, Qt::ShiftModifier);
  QApplication::sendEvent(list, &backtab);
  EXPECT_EQ(panel.rowDelegate()->keyboardReplace(), -1);
  // The hook changed no text, so once the ring is gone the picture has to be equal to the one
  // taken before Tab.
  EXPECT_EQ(look(), plain);
  press(list, Qt::Key_Return);
  EXPECT_EQ(jumpedTo, 2);
  EXPECT_EQ(hook.seen.size(), 1);

  // Moving to another row leaves the button; Tab there reaches that row's.
  press(list, Qt::Key_Tab);
  press(list, Qt::Key_Down);
  EXPECT_EQ(panel.rowDelegate()->keyboardReplace(), -1);
  press(list, Qt::Key_Tab);
  press(list, Qt::Key_Space);
  ASSERT_EQ(hook.seen.size(), 2);
  // Down moved to row 2, which stands for position 4. Space works on the button as Return did
  // above.
  EXPECT_EQ(hook.seen[1].first, 4);
}

// The panel in each look a reader meets, drawn offscreen: both scripts and
// both reading themes with the second result opened, an editor's rows, a
// list longer than the results area, and the idle and empty states.
TEST_F(BookSearchPanelTest, EachLookIsDrawnInBothScriptsAndThemes) {
  const struct {
    const char* name;
    bool tote;
    bool dark;
    bool editor;
  } looks[] = {
      {"cyrillic_light", false, false, false},
      {"cyrillic_dark", false, true, false},
      {"tote_light", true, false, false},
      {"tote_dark", true, true, false},
      {"cyrillic_light_editor", false, false, true},
      {"tote_dark_editor", true, true, true},
  };
  for (const auto& look : looks) {
    SCOPED_TRACE(look.name);
    runTask(settings->setUseToteScript(look.tote));
    runTask(settings->setDarkMode(look.dark));
    search.setCanEdit(look.editor);
    search.clearBookSearch();
    BookSearchPanel panel(&search, settings.get());
    panel.show();
    type(panel.queryField(),
         look.tote ? conversion.convertToToteCached(QStringLiteral("кітап")) : QStringLiteral("кітап"));
    ASSERT_EQ(search.results().size(), 3);
    // Opens the second result through the search instead of a click, so the picture shows the
    // panel following a change that came from elsewhere.
    search.goToSearchResult(search.results()[1]);
    letEventsRun(20);
    const QImage picture = panel.grab().toImage().convertToFormat(QImage::Format_ARGB32);
    ASSERT_TRUE(picture.save(shotPath(QStringLiteral("book_search_look_") + QString::fromLatin1(look.name))));
    // The opened result's fill shows, on the reading background.
    int filled = 0;
    for (int y = 0; y < picture.height(); ++y)
      for (int x = 0; x < picture.width(); ++x) filled += picture.pixel(x, y) == ReaderColors::kSearchActiveFill;
    // Counts the pixels of exactly the fill colour and asks for more than 15,000, the area of 250
    // by 60. Text and border on the row do not count, so the row itself must be larger than that.
    EXPECT_GT(filled, 250 * 60);
    // Six pixels past the shadow is inside the panel but beside the rows, so at half the height
    // the bare background is expected.
    EXPECT_EQ(picture.pixel(BookSearchPanel::kShadow + 6, picture.height() / 2), settings->backgroundColor());
  }

  // The last look was a dark Tote editor's, so script, theme and editing right are all set back
  // before the remaining pictures.
  runTask(settings->setUseToteScript(false));
  runTask(settings->setDarkMode(false));
  search.setCanEdit(false);
  search.clearBookSearch();
  segments.clear();
  // All 40 segments contain "нөмірі", which gives the long list, and none contains "жжж", which
  // gives the empty state. One panel goes through idle, empty and full, so each picture has to be
  // taken before the next text is typed.
  for (int i = 0; i < 40; ++i)
    segments << segmentOf("paragraph", QStringLiteral("Жол нөмірі %1: дала кең, жол ұзақ, ел алыс.").arg(i), i);
  BookSearchPanel panel(&search, settings.get());
  panel.show();
  letEventsRun(20);
  ASSERT_TRUE(panel.grab().save(shotPath(QStringLiteral("book_search_look_idle"))));
  type(panel.queryField(), QStringLiteral("жжж"));
  EXPECT_FALSE(panel.showsResults());
  letEventsRun(20);
  ASSERT_TRUE(panel.grab().save(shotPath(QStringLiteral("book_search_look_nothing_found"))));
  eraseAll(panel.queryField());
  type(panel.queryField(), QStringLiteral("нөмірі"));
  ASSERT_TRUE(panel.showsResults());
  letEventsRun(20);
  ASSERT_TRUE(panel.grab().save(shotPath(QStringLiteral("book_search_look_long_list"))));
}

}  // namespace
}  // namespace maralen::testing
