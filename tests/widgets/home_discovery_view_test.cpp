// The home tab's discovery feed as a view: the header (wordmark, sound and
// script switches, the menu only with a screenshot action, the search pill,
// the tab strip), what its controls call, pull-to-refresh by F5 and by a
// pull, sections made lazily and centred at most 1280 wide, and pictures of
// the header and the feed in both scripts, both themes, narrow and wide.
// The pictures go where MARALEN_SCREENSHOT_DIR points (else into the
// test's temporary folder) to be looked at.
#include "widgets/home_discovery_view.h"

#include "controllers/home/home_discovery_view_state.h"
#include "platform/app_paths.h"
#include "startup_views_fixture.h"
#include "support/coro_helpers.h"
#include "theme/app_theme.h"
#include "widgets/discovery_script_toggle.h"
#include "widgets/home/discovery_sections.h"
#include "widgets/material_glyph.h"
#include "widgets/pull_to_refresh_area.h"
#include "widgets/text_span_layout.h"
#include "widgets/tote_text.h"
#include "widgets/tote_text_transformer.h"

#include <QAction>
#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QFontDatabase>
#include <QHash>
#include <QKeyEvent>
#include <QLayout>
#include <QMenu>
#include <QMouseEvent>
#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>
#include <QWheelEvent>

#include <algorithm>

#include <gtest/gtest.h>

namespace maralen::testing {
namespace {

QString screenshotFolder() {
  const QString named = qEnvironmentVariable("MARALEN_SCREENSHOT_DIR");
  return AppPaths::ensure(named.isEmpty() ? QDir(AppPaths::temporary()).filePath(QStringLiteral("screenshots"))
                                          : named);
}

BookModel book(const QString& id, const QString& categoryId, const QString& title) {
  BookModel out;
  out.id = id;
  out.title = title;
  out.author = QStringLiteral("Автор ") + id;
  out.categoryId = categoryId;
  return out;
}

ArticleModel article(const QString& id, const QString& title, std::optional<QString> type = std::nullopt) {
  ArticleModel out;
  out.id = id;
  out.title = title;
  out.articleType = std::move(type);
  return out;
}

// A feed of `perShelf` books in each shelf, articles and stories, and
// counters behind every action.
struct Feed {
  QStringList calls;
  int refreshes = 0;
  std::optional<Completion<void>> cycle;

  HomeDiscoveryInputs inputs(int perShelf, bool screenshot) {
    HomeDiscoveryInputs in;
    QList<BookModel> books;
    const QStringList titles = {QStringLiteral("Абай жолы"), QStringLiteral("<b>Қан</b> мен тер"),
                                QStringLiteral("Менің атым Қожа")};
    for (int i = 0; i < perShelf; ++i) {
      books << book(QStringLiteral("p%1").arg(i), "personal", QStringLiteral("Өзіңді тану %1").arg(i + 1))
            << book(QStringLiteral("k%1").arg(i), "kazakh", titles[i % 3])
            << book(QStringLiteral("w%1").arg(i), "world", QStringLiteral("Шал мен теңіз %1").arg(i + 1));
    }
    in.books = feedList(books);
    BookCategory personal, kazakh, world;
    personal.id = "personal";
    personal.name = QStringLiteral("Тұлғалық даму");
    kazakh.id = "kazakh";
    kazakh.name = QStringLiteral("Қазақ әдебиеті");
    world.id = "world";
    world.name = QStringLiteral("Әлем әдебиеті");
    in.categories = feedList<BookCategory>({personal, kazakh, world});
    in.articles = feedList<ArticleModel>(
        {article("a1", QStringLiteral("Дала мен қала")), article("a2", QStringLiteral("<i>Тіл</i> туралы ой"))});
    in.stories = feedList<ArticleModel>({article("s1", QStringLiteral("Ертегі кеші"), "story")});
    in.onRefresh = [this]() -> QCoro::Task<void> {
      ++refreshes;
      if (cycle) co_await *cycle;
    };
    in.onOpenSearch = [this] { calls << "search"; };
    in.onOpenCatalog = [this] { calls << "catalog"; };
    in.onOpenMyBooks = [this] { calls << "my-books"; };
    in.onOpenShelf = [this](const QString& title, const QList<BookCategory>& categories) {
      calls << QStringLiteral("shelf:%1:%2").arg(title).arg(categories.size());
    };
    in.onOpenBook = [this](const BookModel& b) { calls << "book:" + b.id; };
    in.onOpenArticle = [this](const ArticleModel& a) { calls << "article:" + a.id; };
    if (screenshot) in.onSaveScreenshot = [this] { calls << "screenshot"; };
    return in;
  }
};

void click(QWidget* widget) {
  const QPoint at = widget->rect().center();
  QMouseEvent press(QEvent::MouseButtonPress, at, widget->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton,
                    Qt::NoModifier);
  QApplication::sendEvent(widget, &press);
  QMouseEvent release(QEvent::MouseButtonRelease, at, widget->mapToGlobal(at), Qt::LeftButton, Qt::NoButton,
                      Qt::NoModifier);
  QApplication::sendEvent(widget, &release);
}

class HomeDiscoveryViewTest : public StartupViewsTest {
 protected:
  void SetUp() override {
    StartupViewsTest::SetUp();
    AppTheme::registerBundledFonts(
        QDir(qEnvironmentVariable("MARALEN_BIN_DIR")).filePath(QStringLiteral("data/assets/fonts")));
    settings = &makeSettings(false);
    ASSERT_TRUE(waitUntil([&] { return settings->isLoaded(); }, "the settings"));
  }
  void TearDown() override {
    view.reset();
    StartupViewsTest::TearDown();
  }
  HomeDiscoveryView& make(int perShelf, bool screenshot, QSize size = QSize(900, 760)) {
    view = std::make_unique<HomeDiscoveryView>(feed.inputs(perShelf, screenshot), settings);
    view->resize(size);
    view->show();
    letEventsRun(30);
    return *view;
  }
  void setScript(bool tote) {
    runTask(settings->setUseToteScript(tote));
    letEventsRun(20);
  }

  SettingsController* settings = nullptr;
  Feed feed;
  std::unique_ptr<HomeDiscoveryView> view;
};

TEST_F(HomeDiscoveryViewTest, TheHeaderInBothScriptsKeepsTheWordmarkAndConvertsTheRest) {
  for (const bool tote : {false, true}) {
    SCOPED_TRACE(tote ? "tote" : "cyrillic");
    setScript(tote);
    HomeDiscoveryView& v = make(3, true);
    ASSERT_TRUE(v.isSectionBuilt(QStringLiteral("header")));
    EXPECT_EQ(v.wordmark()->text(), QStringLiteral("maralen"));
    EXPECT_EQ(v.wordmark()->wordmarkFont().families().first(), QStringLiteral("NotoSerif"));
    EXPECT_EQ(v.wordmark()->wordmarkFont().pixelSize(), 25);
    EXPECT_EQ(v.layoutDirection(), tote ? Qt::RightToLeft : Qt::LeftToRight);
    const auto shown = [&](const QString& text) { return ToteTextTransformer::convertForScript(text, tote); };
    // The navigation sound is on: the switch offers to turn it off.
    EXPECT_EQ(v.soundButton()->glyph(), MaterialGlyph::VolumeUp);
    EXPECT_EQ(v.soundButton()->toolTip(), shown(HomeDiscoveryView::kSoundOffTip));
    ASSERT_NE(v.menuButton(), nullptr);
    EXPECT_EQ(v.menuButton()->toolTip(), shown(HomeDiscoveryView::kMenuTip));
    ASSERT_EQ(v.menu()->actions().size(), 1);
    EXPECT_EQ(v.menu()->actions()[0]->text(), shown(HomeDiscoveryView::kSaveItem));
    EXPECT_EQ(v.menu()->actions()[0]->data().toString(), QStringLiteral("share"));
    auto* search = v.findChild<ToteText*>(QStringLiteral("DiscoverySearchText"));
    ASSERT_NE(search, nullptr);
    EXPECT_EQ(search->hasToteScript(), tote);
    for (int i = 0; i < 3; ++i) {
      EXPECT_EQ(v.tabSegment(i)->shownText(), shown(HomeDiscoveryView::tabLabels()[i]));
      EXPECT_EQ(v.tabSegment(i)->isSelected(), i == 0);
    }
    EXPECT_EQ(ToteTextTransformer::containsToteScript(v.tabSegment(2)->shownText()), tote);
    // Outside titles are text, whatever they hold.
    bool markup = false;
    for (const ToteText* title : v.findChildren<ToteText*>(QStringLiteral("DiscoveryItemTitle")))
      markup |= title->text().contains(QStringLiteral("<b>"));
    EXPECT_TRUE(markup);
    const QImage header = v.section(QStringLiteral("header"))->grab().toImage();
    ASSERT_TRUE(header.save(
        QDir(screenshotFolder()).filePath(QStringLiteral("discovery-header-%1.png").arg(tote ? "tote" : "cyrillic"))));
    view.reset();
  }
  setScript(false);

  // Without a screenshot action there is no menu; the sound switch flips
  // the setting and shows what it leads to.
  HomeDiscoveryView& v = make(3, false);
  EXPECT_EQ(v.menuButton(), nullptr);
  EXPECT_EQ(v.findChild<QWidget*>(QStringLiteral("DiscoveryMenuButton")), nullptr);
  v.soundButton()->click();
  ASSERT_TRUE(waitUntil([&] { return !settings->navigationSoundEnabled(); }, "the sound off"));
  ASSERT_TRUE(waitUntil([&] { return v.soundButton() && v.soundButton()->glyph() == MaterialGlyph::VolumeOff; },
                        "the muted speaker"));
  EXPECT_EQ(v.soundButton()->toolTip(), HomeDiscoveryView::kSoundOnTip);
}

TEST_F(HomeDiscoveryViewTest, TheControlsCallTheirActionsAndHomeIsInert) {
  HomeDiscoveryView& v = make(3, true);
  click(v.searchPill());
  v.tabSegment(0)->click();
  v.tabSegment(1)->click();
  v.tabSegment(2)->click();
  v.menu()->actions()[0]->trigger();
  // The keyboard reaches the pill too.
  QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
  QApplication::sendEvent(v.searchPill(), &enter);
  EXPECT_EQ(feed.calls, QStringList({"search", "catalog", "my-books", "screenshot", "search"}));
  EXPECT_TRUE(v.tabSegment(0)->isSelected());

  // A shelf's "all" opens it with its categories; its items open books.
  feed.calls.clear();
  QWidget* shelf = v.section(QStringLiteral("Қазақ әдебиеті"));
  ASSERT_TRUE(v.isSectionBuilt(QStringLiteral("Қазақ әдебиеті")));
  click(shelf->findChild<DiscoveryTapBox*>(QStringLiteral("DiscoverySectionAll")));
  const QList<DiscoveryBookTile*> items = shelf->findChildren<DiscoveryBookTile*>();
  ASSERT_EQ(items.size(), 3);
  click(items.first());
  ASSERT_EQ(feed.calls.size(), 2);
  // The shelf's own category and the five fixed ones of Kazakh literature.
  EXPECT_EQ(feed.calls[0], QStringLiteral("shelf:Қазақ әдебиеті:6"));
  EXPECT_EQ(feed.calls[1], QStringLiteral("book:") + items.first()->property("itemId").toString());
}

TEST_F(HomeDiscoveryViewTest, F5AndAPullRotateAndTheIndicatorStaysUntilTheRefreshEnds) {
  HomeDiscoveryView& v = make(3, false);
  feed.cycle = Completion<void>();
  QKeyEvent f5(QEvent::KeyPress, Qt::Key_F5, Qt::NoModifier);
  QApplication::sendEvent(v.searchPill(), &f5);
  EXPECT_EQ(feed.refreshes, 1);
  EXPECT_EQ(v.state()->rotationCounter(), 2);
  letEventsRun(10);
  EXPECT_TRUE(v.pullGesture()->isRefreshing());
  feed.cycle->complete();
  ASSERT_TRUE(waitUntil([&] { return !v.pullGesture()->isRefreshing(); }, "the indicator to go"));

  // The wheel at the top pulls too.
  feed.cycle.reset();
  QWidget* viewport = v.scrollArea()->viewport();
  for (int i = 0; i < 4; ++i) {
    const QPointF at(200, 300);
    QWheelEvent wheel(at, viewport->mapToGlobal(at), QPoint(), QPoint(0, 120), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    QApplication::sendEvent(viewport, &wheel);
  }
  ASSERT_TRUE(waitUntil([&] { return feed.refreshes == 2; }, "the wheel's refresh"));
  EXPECT_EQ(v.state()->rotationCounter(), 3);
}

TEST_F(HomeDiscoveryViewTest, SectionsAreMadeWhenTheyComeNearAndCentredAtMost1280Wide) {
  HomeDiscoveryView& v = make(1700, false, QSize(900, 450));
  EXPECT_EQ(v.sectionKeys(), v.state()->sectionKeys());
  EXPECT_TRUE(v.isSectionBuilt(QStringLiteral("header")));
  EXPECT_FALSE(v.isSectionBuilt(QStringLiteral("footer"))) << "far below the first screen";
  const int built = v.sectionBuilds();
  QScrollBar* bar = v.scrollArea()->verticalScrollBar();
  for (int i = 0; i < 20 && !v.isSectionBuilt(QStringLiteral("footer")); ++i) {
    bar->setValue(bar->maximum());
    letEventsRun(10);
  }
  EXPECT_TRUE(v.isSectionBuilt(QStringLiteral("footer")));
  EXPECT_GT(v.sectionBuilds(), built);
  EXPECT_EQ(v.section(QStringLiteral("footer"))->height(),
            HomeDiscoveryViewState::kFooterHeight + HomeDiscoveryView::kTopMargin);

  // Wider than 1280 and its margins: each section centred, 1280 wide.
  view.reset();
  HomeDiscoveryView& wide = make(3, false, QSize(1700, 900));
  for (const QString& key : {QStringLiteral("header"), QStringLiteral("Тұлғалық даму")}) {
    QWidget* holder = wide.section(key);
    ASSERT_TRUE(wide.isSectionBuilt(key));
    const QList<QWidget*> content = holder->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly);
    ASSERT_FALSE(content.isEmpty());
    const QRect box = content.last()->geometry();
    EXPECT_EQ(box.width(), HomeDiscoveryView::kMaxSectionWidth) << key.toStdString();
    EXPECT_NEAR(box.center().x(), holder->width() / 2, 2) << key.toStdString();
  }
}

TEST_F(HomeDiscoveryViewTest, SectionsArriveInTurnsTopToBottomAndAllThoseNearArrive) {
  struct Case {
    const char* name;
    QSize size;
    int perShelf;
  };
  const Case cases[] = {
      {"a window", QSize(900, 760), 6},
      {"a short window", QSize(900, 420), 6},
      {"a tall window", QSize(1400, 1600), 12},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    view = std::make_unique<HomeDiscoveryView>(feed.inputs(c.perShelf, true), settings);
    HomeDiscoveryView& v = *view;
    v.resize(c.size);
    // Hidden, nothing is made: nothing has a place yet.
    letEventsRun(30);
    EXPECT_EQ(v.sectionBuilds(), 0);
    const auto built = [&] {
      QStringList keys;
      for (const QString& key : v.sectionKeys())
        if (v.isSectionBuilt(key)) keys << key;
      return keys;
    };
    v.show();
    // The show makes the top of the feed at once.
    ASSERT_FALSE(built().isEmpty());
    EXPECT_EQ(built().first(), QStringLiteral("header"));
    QStringList arrived = built();
    const QRect sight(QPoint(0, 0), v.scrollArea()->viewport()->size());
    for (int turn = 0; turn < 100; ++turn) {
      const QStringList before = built();
      QCoreApplication::processEvents();
      int below = 0;
      for (const QString& key : built()) {
        if (before.contains(key)) continue;
        arrived << key;
        const QRect place(v.section(key)->mapTo(v.scrollArea()->viewport(), QPoint()), v.section(key)->size());
        if (!place.intersects(sight)) ++below;
      }
      EXPECT_LE(below, 1) << "out of sight, one section a turn";
    }
    // In the feed's order, each once.
    QStringList inOrder;
    for (const QString& key : v.sectionKeys())
      if (arrived.contains(key)) inOrder << key;
    EXPECT_EQ(arrived, inOrder);
    // Every section in sight or within a screen below it is there, and
    // none further down.
    v.scrollArea()->widget()->layout()->activate();
    const int screen = std::max(v.scrollArea()->viewport()->height(), 400);
    for (const QString& key : v.sectionKeys()) {
      const int top = v.section(key)->mapTo(v.scrollArea()->widget(), QPoint()).y();
      const int bottom = top + v.section(key)->height() - 1;
      EXPECT_EQ(v.isSectionBuilt(key), bottom >= -screen && top <= 2 * screen) << key.toStdString();
    }
    EXPECT_EQ(v.sectionBuilds(), arrived.size()) << "nothing made twice";
    view.reset();
  }
}

TEST_F(HomeDiscoveryViewTest, ShowingTheFeedWrapsItsTextsOnlyAtTheWidthsTheyAreGiven) {
  // Each text is shaped for its natural size, again at the width it is
  // given when it does not fit there, and once more for an ellipsis. The
  // feed's column is asked for its size at the width it stands, not at the
  // narrowest a section could take: there every tile's texts would wrap a
  // letter a line.
  for (const QSize size : {QSize(900, 760), QSize(1400, 900)}) {
    SCOPED_TRACE(size.width());
    const quint64 before = TextSpanLayout::layoutPasses();
    HomeDiscoveryView& v = make(6, true, size);
    ASSERT_TRUE(waitUntil([&] { return !v.isBuilding(); }, "the sections near the view"));
    letEventsRun(20);
    const quint64 passes = TextSpanLayout::layoutPasses() - before;
    const qsizetype texts = v.findChildren<ToteText*>().size();
    ASSERT_GT(texts, 20);
    EXPECT_LE(passes, quint64(3 * texts)) << texts << " texts";
    view.reset();
  }
}

TEST_F(HomeDiscoveryViewTest, AChangeOfTheInputsRemakesTheSectionsInTurnsAndAllOfThem) {
  HomeDiscoveryView& v = make(3, true, QSize(900, 1500));
  // The sections in sight are made a turn each: all of them first.
  ASSERT_TRUE(waitUntil([&] { return !v.isBuilding(); }, "the sections in sight"));
  QStringList shelves;
  for (const QString& key : v.sectionKeys())
    if (v.isSectionBuilt(key) && !v.section(key)->findChildren<DiscoveryBookTile*>().isEmpty()) shelves << key;
  ASSERT_GE(shelves.size(), 2);
  const int builds = v.sectionBuilds();
  // One more title in every shelf: each shelf shown is made again.
  v.setInputs(feed.inputs(4, true));
  EXPECT_EQ(v.sectionBuilds(), builds) << "the change is followed in turns of its own";
  const auto tiles = [&](const QString& key) { return v.section(key)->findChildren<DiscoveryBookTile*>().size(); };
  ASSERT_TRUE(waitUntil(
      [&] { return std::all_of(shelves.begin(), shelves.end(), [&](const QString& key) { return tiles(key) == 4; }); },
      "every shelf with its fourth title"));
  // Each shelf once; nothing more once they are all new.
  ASSERT_TRUE(waitUntil([&] { return !v.isBuilding(); }, "the last section made"));
  const int remade = v.sectionBuilds() - builds;
  EXPECT_GE(remade, shelves.size());
  int built = 0;
  for (const QString& key : v.sectionKeys()) built += v.isSectionBuilt(key) ? 1 : 0;
  EXPECT_LE(remade, built);
  letEventsRun(50);
  EXPECT_EQ(v.sectionBuilds() - builds, remade);
}

// A section made again while a control of it has the keyboard: hiding the
// old one must neither scroll the feed to wherever the focus would go next
// nor make the other sections inside that scroll.
TEST_F(HomeDiscoveryViewTest, ASectionRemadeUnderTheFocusLeavesTheFeedWhereItIsAndMakesEachOnce) {
  HomeDiscoveryView& v = make(3, true, QSize(900, 760));
  ASSERT_TRUE(waitUntil([&] { return !v.isBuilding(); }, "the first sections"));
  const QString key = QStringLiteral("Тұлғалық даму");
  ASSERT_TRUE(v.isSectionBuilt(key));
  QWidget* section = v.section(key);
  QList<QWidget*> controls;
  for (QWidget* w : section->findChildren<QWidget*>())
    if ((w->focusPolicy() & Qt::TabFocus) && w->isVisible()) controls << w;
  ASSERT_FALSE(controls.isEmpty());
  // The shelf's bottom at the bottom of the view: the control after its
  // last one is out of sight.
  QScrollBar* bar = v.scrollArea()->verticalScrollBar();
  const int bottom = section->mapTo(v.scrollArea()->widget(), QPoint(0, section->height())).y();
  bar->setValue(std::clamp(bottom - v.scrollArea()->viewport()->height(), 0, bar->maximum()));
  ASSERT_TRUE(waitUntil([&] { return !v.isBuilding(); }, "the sections near"));
  const int offset = bar->value();
  ASSERT_GT(offset, 0);
  v.activateWindow();
  controls.last()->setFocus(Qt::TabFocusReason);
  ASSERT_TRUE(waitUntil([&] { return QApplication::focusWidget() == controls.last(); }, "the focus on the shelf"));

  int built = 0;
  for (const QString& k : v.sectionKeys()) built += v.isSectionBuilt(k) ? 1 : 0;
  const int builds = v.sectionBuilds();
  v.setInputs(feed.inputs(4, true));
  ASSERT_TRUE(waitUntil(
      [&] {
        return !v.isBuilding() && v.isSectionBuilt(key) &&
               v.section(key)->findChildren<DiscoveryBookTile*>().size() == 4;
      },
      "the shelf with its fourth title"));
  letEventsRun(30);
  EXPECT_EQ(bar->value(), offset) << "the feed stays where it was";
  EXPECT_LE(v.sectionBuilds() - builds, built) << "no section made twice";
  QWidget* focused = QApplication::focusWidget();
  EXPECT_TRUE(focused == &v || v.isAncestorOf(focused)) << "the keyboard stays with the feed";
}

TEST_F(HomeDiscoveryViewTest, ASwitchOfTheScriptSetsTheOldSectionsAsideWithoutTellingTheirViews) {
  // Hidden, each view of a section would hear of it; taken out of the
  // tree, each would be styled again: the old sections are set aside beside
  // their places instead, out of sight, and deleted after the switch.
  HomeDiscoveryView& v = make(6, true);
  ASSERT_TRUE(waitUntil([&] { return !v.isBuilding(); }, "the sections near the view"));
  QList<QPointer<QWidget>> old;
  for (const QString& key : v.sectionKeys())
    if (v.isSectionBuilt(key))
      for (QWidget* content : v.section(key)->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly))
        old << content;
  ASSERT_GE(old.size(), 3);
  struct Told : QObject {
    QList<QPointer<QWidget>>* roots = nullptr;
    int events = 0;
    bool eventFilter(QObject* watched, QEvent* event) override {
      const QEvent::Type type = event->type();
      if (type != QEvent::Hide && type != QEvent::StyleChange && type != QEvent::ParentChange) return false;
      auto* widget = qobject_cast<QWidget*>(watched);
      for (const QPointer<QWidget>& root : *roots)
        if (widget && root && (root == widget || root->isAncestorOf(widget))) ++events;
      return false;
    }
  } told;
  told.roots = &old;
  qApp->installEventFilter(&told);
  runTask(settings->setUseToteScript(true));
  qApp->removeEventFilter(&told);
  EXPECT_EQ(told.events, 0) << "no view of the old sections was hidden, moved out or restyled";
  ASSERT_TRUE(waitUntil([&] { return !v.isBuilding(); }, "the sections out of sight"));
  letEventsRun(20);
  for (const QPointer<QWidget>& content : old) EXPECT_TRUE(content.isNull()) << "deleted after the switch";
  for (const QString& key : v.sectionKeys()) {
    if (!v.isSectionBuilt(key)) continue;
    EXPECT_EQ(v.section(key)->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly).size(), 1)
        << key.toStdString();
  }
  EXPECT_TRUE(v.findChild<ToteText*>(QStringLiteral("DiscoverySearchText"))->hasToteScript());
}

// What is in sight is made again in the switch's own turn, all of it; the
// sections made beyond it follow in later turns, each once.
TEST_F(HomeDiscoveryViewTest, ASwitchOfTheScriptRemakesWhatIsInSightAtOnceAndTheRestAfter) {
  HomeDiscoveryView& v = make(6, true);
  ASSERT_TRUE(waitUntil([&] { return !v.isBuilding(); }, "the sections near the view"));
  const QRect sight(QPoint(0, 0), v.scrollArea()->viewport()->size());
  // The content a section shows: one it has made again stands aside, left
  // of its place, until it is deleted.
  const auto contentOf = [&](const QString& key) -> QWidget* {
    for (QWidget* content : v.section(key)->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly))
      if (content->x() >= 0) return content;
    return nullptr;
  };
  QStringList near;
  QStringList beyond;
  QHash<QString, QWidget*> made;
  for (const QString& key : v.sectionKeys()) {
    if (!v.isSectionBuilt(key)) continue;
    made.insert(key, contentOf(key));
    const QRect place(v.section(key)->mapTo(v.scrollArea()->viewport(), QPoint()), v.section(key)->size());
    (place.intersects(sight) ? near : beyond) << key;
  }
  ASSERT_GE(near.size(), 2);
  ASSERT_GE(beyond.size(), 1);
  const int builds = v.sectionBuilds();
  const auto remade = [&] {
    QStringList keys;
    for (const QString& key : near + beyond)
      if (contentOf(key) != made.value(key)) keys << key;
    return keys;
  };

  QStringList remadeInTheSwitch;
  const QMetaObject::Connection seen =
      QObject::connect(settings, &SettingsController::scriptChanged, &v, [&] { remadeInTheSwitch = remade(); });
  runTask(settings->setUseToteScript(true));
  QObject::disconnect(seen);
  EXPECT_EQ(remadeInTheSwitch, near) << "in sight at once, and nothing beyond it yet";

  ASSERT_TRUE(waitUntil([&] { return !v.isBuilding(); }, "the sections out of sight"));
  EXPECT_EQ(remade(), near + beyond);
  EXPECT_EQ(v.sectionBuilds() - builds, near.size() + beyond.size()) << "each made once";
  EXPECT_TRUE(v.findChild<ToteText*>(QStringLiteral("DiscoverySearchText"))->hasToteScript());
}

TEST_F(HomeDiscoveryViewTest, PicturesOfTheFeedInBothScriptsAndThemesNarrowAndWide) {
  for (const bool dark : {false, true}) {
    for (const bool tote : {false, true}) {
      for (const int width : {700, 1600}) {
        SCOPED_TRACE(::testing::Message() << dark << tote << width);
        runTask(settings->setDarkMode(dark));
        setScript(tote);
        HomeDiscoveryView& v = make(6, true, QSize(width, 1300));
        const QImage picture = v.grab().toImage();
        // The ground is the theme's, not black or a bare white.
        EXPECT_NE(QColor(picture.pixel(3, picture.height() - 3)), QColor(Qt::black));
        ASSERT_TRUE(picture.save(QDir(screenshotFolder())
                                     .filePath(QStringLiteral("discovery-feed-%1-%2-%3.png")
                                                   .arg(dark ? "dark" : "light", tote ? "tote" : "cyrillic")
                                                   .arg(width))));
        view.reset();
      }
    }
  }
  runTask(settings->setDarkMode(false));
  setScript(false);
}

}  // namespace
}  // namespace maralen::testing
