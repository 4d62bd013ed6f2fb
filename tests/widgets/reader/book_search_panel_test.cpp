// The search panel over a real search and reading settings, typed into as a
// reader would, in both scripts. The pictures go where MARALEN_SCREENSHOT_DIR
// points (else into the test's temporary folder) to be looked at.
#include "widgets/reader/book_search_panel.h"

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
#include "widgets/tote_text.h"
#include "widgets/tote_text_transformer.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFontDatabase>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QScrollArea>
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

void tap(QWidget* widget) {
  const QPointF at(widget->width() / 2.0, widget->height() / 2.0);
  QMouseEvent release(QEvent::MouseButtonRelease, at, widget->mapToGlobal(at), Qt::LeftButton, Qt::NoButton,
                      Qt::NoModifier);
  QApplication::sendEvent(widget, &release);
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
  ASSERT_EQ(panel.rows().size(), 3u);
  QStringList labels;
  for (const BookSearchResultRow* row : panel.rows()) labels << row->labelView()->text();
  EXPECT_EQ(labels, QStringList({"Тарау", "Жол 3", "Жол 5"}));
  EXPECT_TRUE(panel.rows()[1]->snippetView()->text().endsWith(QStringLiteral("...")));
  EXPECT_EQ(panel.rows()[0]->replaceButton(), nullptr);

  int jumpedTo = -1;
  QObject::connect(&search, &BookSearch::jumpRequested, &panel, [&](int p) { jumpedTo = p; });
  tap(panel.rows()[1]);
  EXPECT_EQ(jumpedTo, 2);
  EXPECT_EQ(search.activeResultPosition(), std::optional<int>(2));
  EXPECT_TRUE(search.isPanelOpen());
  ASSERT_EQ(panel.rows().size(), 3u);
  EXPECT_TRUE(panel.rows()[1]->isActive());
  EXPECT_FALSE(panel.rows()[0]->isActive());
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
  ASSERT_EQ(panel.rows().size(), 2u);
  ASSERT_NE(panel.rows()[1]->replaceButton(), nullptr);
  panel.rows()[1]->replaceButton()->click();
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
  ASSERT_EQ(panel.rows().size(), 3u);
  EXPECT_TRUE(panel.statusView()->hasToteScript());
  EXPECT_TRUE(ToteTextTransformer::containsToteScript(panel.rows()[1]->snippetView()->shownText()));
  EXPECT_FALSE(ToteTextTransformer::containsCyrillic(panel.rows()[1]->snippetView()->shownText()));
  tap(panel.rows()[2]);
  EXPECT_TRUE(panel.rows()[2]->isActive());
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
  EXPECT_EQ(panel.rows().size(), std::size_t(BookSearchPanel::kRowsPerBatch));
  letEventsRun(50);
  QScrollBar* bar = panel.resultsArea()->verticalScrollBar();
  ASSERT_GT(bar->maximum(), 0);
  bar->setValue(bar->maximum());
  EXPECT_EQ(panel.rows().size(), std::size_t(2 * BookSearchPanel::kRowsPerBatch));
  EXPECT_EQ(panel.rows().back()->result().segmentPosition, 2 * BookSearchPanel::kRowsPerBatch - 1);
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
