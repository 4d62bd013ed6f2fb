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
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QScrollBar>
#include <QToolButton>

#include <gtest/gtest.h>

namespace maralen::testing {
namespace {

QString shotPath(const QString& name) {
  const QString named = qEnvironmentVariable("MARALEN_SCREENSHOT_DIR");
  return QDir(AppPaths::ensure(named.isEmpty() ? QDir(AppPaths::temporary()).filePath(QStringLiteral("screenshots"))
                                               : named))
      .filePath(name + QStringLiteral(".png"));
}

void type(QLineEdit* field, const QString& text) {
  for (const QChar c : text) {
    QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(c));
    QApplication::sendEvent(field, &press);
  }
}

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
  ModelListView* list = panel.resultsList();
  const QRect box = list->rowRect(row);
  if (box.top() < list->scrollOffset() || box.bottom() >= list->scrollOffset() + list->viewport()->height())
    list->jumpTo(box.top());
  return box.translated(0, -list->scrollOffset());
}

QRect replaceBox(const BookSearchPanel& panel, int row) {
  const QRect box = rowBox(panel, row);
  return panel.rowDelegate()->partsOf(panel.resultsModel()->index(row), box).replace;
}

// A press and a release of the left button at `at` in the list's viewport.
void click(ModelListView* list, const QPoint& at) {
  QWidget* viewport = list->viewport();
  const QPointF point(at);
  QMouseEvent press(QEvent::MouseButtonPress, point, viewport->mapToGlobal(point), Qt::LeftButton, Qt::LeftButton,
                    Qt::NoModifier);
  QApplication::sendEvent(viewport, &press);
  QMouseEvent release(QEvent::MouseButtonRelease, point, viewport->mapToGlobal(point), Qt::LeftButton, Qt::NoButton,
                      Qt::NoModifier);
  QApplication::sendEvent(viewport, &release);
}

void tapRow(const BookSearchPanel& panel, int row) {
  // Off the Replace button of an editor's row.
  const QRect box = rowBox(panel, row);
  click(panel.resultsList(), QPoint(box.center().x(), box.bottom() - 4));
}

Segment segmentOf(const QString& type, const QString& text, qint64 index) {
  return Segment::fromJson(Json{{"type", toStd(type)}, {"index", index}, {"text", toStd(text)}});
}

struct RecordingHook final : SearchReplaceHook {
  void replaceSearchResult(const BookSearchResult& result, const QString& replacement) override {
    seen.append({result.segmentPosition, replacement});
  }
  QList<std::pair<int, QString>> seen;
};

class BookSearchPanelTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(QFontDatabase::families().contains(AppTheme::kazakhTextFontFamily()))
        << "the Noto faces are missing: install fonts-noto-core";
    AppTheme::registerBundledFonts(AppTheme::bundledFontFolder());
    StoreFactory::useStoreForTests(std::make_shared<MemoryStore>());
    settings = std::make_unique<SettingsController>(std::make_shared<SignedOutSettingsAccount>(), nullptr);
    ASSERT_TRUE(waitUntil([&] { return settings->isLoaded() && !settings->isLoading(); }));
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

  BookSearch search{[this]() -> const QList<Segment>& { return segments; },
                    [this] { return conversion.activeTextTransform(settings && settings->useToteScript()); }};
  ScopedVirtualClock clock;
  std::unique_ptr<SettingsController> settings;
  QList<Segment> segments;
  ReaderToteConversion conversion;
};

TEST_F(BookSearchPanelTest, TypingSearchesAndTheRowsOpenTheirResults) {
  BookSearchPanel panel(&search, settings.get());
  panel.show();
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
  EXPECT_EQ(labels, QStringList({"Тарау", "Жол 3", "Жол 5"}));
  EXPECT_TRUE(rowText(panel, 1, BookSearchResultsModel::SnippetRole).endsWith(QStringLiteral("...")));
  EXPECT_TRUE(replaceBox(panel, 0).isEmpty());

  int jumpedTo = -1;
  QObject::connect(&search, &BookSearch::jumpRequested, &panel, [&](int p) { jumpedTo = p; });
  tapRow(panel, 1);
  EXPECT_EQ(jumpedTo, 2);
  EXPECT_EQ(search.activeResultPosition(), std::optional<int>(2));
  EXPECT_TRUE(search.isPanelOpen());
  ASSERT_EQ(panel.resultsModel()->rowCount(), 3);
  EXPECT_TRUE(rowIsActive(panel, 1));
  EXPECT_FALSE(rowIsActive(panel, 0));
  letEventsRun(20);
  panel.grab().save(shotPath(QStringLiteral("book_search_panel_cyrillic")));

  // Nothing found, then a blank query: the idle texts and no clear button.
  type(panel.queryField(), QStringLiteral("жжж"));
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
  search.setReplaceHook(&hook);
  search.setCanEdit(true);
  BookSearchPanel panel(&search, settings.get());
  panel.show();
  EXPECT_EQ(panel.width(), BookSearchPanel::kEditorWidth + 2 * BookSearchPanel::kShadow);
  EXPECT_EQ(panel.titleView()->text(), QStringLiteral("Іздеу және ауыстыру"));
  EXPECT_TRUE(panel.replaceField()->isVisibleTo(&panel));
  type(panel.queryField(), QStringLiteral("жолда"));
  type(panel.replaceField(), QStringLiteral("қатарда"));
  ASSERT_EQ(panel.resultsModel()->rowCount(), 2);
  ASSERT_FALSE(replaceBox(panel, 1).isEmpty());
  click(panel.resultsList(), replaceBox(panel, 1).center());
  ASSERT_EQ(hook.seen.size(), 1);
  EXPECT_EQ(hook.seen[0], std::pair(4, QStringLiteral("қатарда")));
}

TEST_F(BookSearchPanelTest, ToteQueriesFindTheirSegmentsAndTheTextsFollowTheScript) {
  runTask(settings->setUseToteScript(true));
  BookSearchPanel panel(&search, settings.get());
  panel.show();
  const QString toteWord = conversion.convertToToteCached(QStringLiteral("кітап"));
  type(panel.queryField(), toteWord);
  ASSERT_EQ(search.results().size(), 3);
  for (const BookSearchResult& r : search.results()) EXPECT_TRUE(r.matchedInDisplay);
  ASSERT_EQ(panel.resultsModel()->rowCount(), 3);
  EXPECT_TRUE(panel.statusView()->hasToteScript());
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
  EXPECT_FALSE(search.results()[0].matchedInDisplay);
}

TEST_F(BookSearchPanelTest, RowsAreMadeAsTheListScrolls) {
  segments.clear();
  for (int i = 0; i < 500; ++i) segments << segmentOf("paragraph", QStringLiteral("Жол нөмірі %1").arg(i), i);
  BookSearchPanel panel(&search, settings.get());
  panel.show();
  type(panel.queryField(), QStringLiteral("нөмірі"));
  EXPECT_EQ(panel.statusView()->text(), QStringLiteral("Нәтиже: 500"));
  const BookSearchResultsModel* model = panel.resultsModel();
  EXPECT_EQ(model->rowCount(), BookSearchResultsModel::kRowsPerBatch);
  letEventsRun(50);
  QScrollBar* bar = panel.resultsList()->verticalScrollBar();
  ASSERT_GT(bar->maximum(), 0);
  bar->setValue(bar->maximum());
  EXPECT_EQ(model->rowCount(), 2 * BookSearchResultsModel::kRowsPerBatch);
  EXPECT_EQ(model->data(model->index(model->rowCount() - 1), BookSearchResultsModel::SegmentPositionRole).toInt(),
            2 * BookSearchResultsModel::kRowsPerBatch - 1);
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
    search.goToSearchResult(search.results()[1]);
    letEventsRun(20);
    const QImage picture = panel.grab().toImage().convertToFormat(QImage::Format_ARGB32);
    ASSERT_TRUE(picture.save(shotPath(QStringLiteral("book_search_look_") + QString::fromLatin1(look.name))));
    // The opened result's fill shows, on the reading background.
    int filled = 0;
    for (int y = 0; y < picture.height(); ++y)
      for (int x = 0; x < picture.width(); ++x) filled += picture.pixel(x, y) == ReaderColors::kSearchActiveFill;
    EXPECT_GT(filled, 250 * 60);
    EXPECT_EQ(picture.pixel(BookSearchPanel::kShadow + 6, picture.height() / 2), settings->backgroundColor());
  }

  runTask(settings->setUseToteScript(false));
  runTask(settings->setDarkMode(false));
  search.setCanEdit(false);
  search.clearBookSearch();
  segments.clear();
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
