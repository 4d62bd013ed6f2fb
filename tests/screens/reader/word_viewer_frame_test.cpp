// The reader's frame: its colours, the top bar, taps and pointers, the
// scroll-mode restore and save, the switch to book mode and back, going to
// a segment, and leaving with the guard for an editor's unsaved work.
#include "word_viewer_fixture.h"

#include "controllers/book_pagination.h"
#include "controllers/reader/reader_keys.h"
#include "documents/segment_plain_text.h"
#include "screens/reader/word_viewer_panels.h"
#include "screens/synthetic_input.h"
#include "services/gallery_export_service.h"
#include "storage/prefs_store.h"
#include "utils/async.h"
#include "widgets/app_navigator.h"
#include "widgets/discovery_glass.h"
#include "widgets/discovery_script_toggle.h"
#include "widgets/reader/book_mode_view.h"
#include "widgets/reader/book_page_turn_view.h"
#include "widgets/reader/book_search_panel.h"
#include "widgets/segments/indented_rich_text.h"
#include "widgets/segments/rich_text_segment.h"
#include "widgets/tote_text.h"
#include "widgets/tote_text_transformer.h"
#include "widgets/views_set_aside.h"

#include <QClipboard>
#include <QContextMenuEvent>
#include <QDialog>
#include <QGuiApplication>
#include <QLayout>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPointingDevice>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSet>
#include <QStackedWidget>
#include <QTouchEvent>

#include <algorithm>
#include <cmath>

namespace maralen::testing {
namespace {

// Drives a WordViewerScreen over documents written to the test's folders and checks both what it
// shows and what it stores. A test typically writes numbered paragraphs, opens the reader, waits
// until the scroll restore is over, sends input or calls the screen, and then runs events and the
// virtual clock until the expected state appears. Readers opened alone live in the fixture's
// `screen`; those that need a route to go back to are pushed on a navigator and closed separately.
// Settings are shared by the readers of one test, so tests that loop over scripts or themes set
// them before each pass.
UserModel editorUser() {
  UserModel editor;
  editor.id = QStringLiteral("e1");
  editor.setRoles({QStringLiteral("editor")});
  return editor;
}

// A mouse press and release at two points of `target`, in its coordinates.
void dragOn(QWidget* target, QPointF from, QPointF to) {
  // No move event is sent between the two, so the receiver learns of the distance only from where
  // the button is released.
  QMouseEvent press(QEvent::MouseButtonPress, from, target->mapToGlobal(from), Qt::LeftButton, Qt::LeftButton,
                    Qt::NoModifier);
  QApplication::sendEvent(target, &press);
  QMouseEvent release(QEvent::MouseButtonRelease, to, target->mapToGlobal(to), Qt::LeftButton, Qt::NoButton,
                      Qt::NoModifier);
  QApplication::sendEvent(target, &release);
}

// The views shown in the scroll column are more than two, each measured at
// the width it is shown at, the page's margins and the scroll bar's room
// taken.
void expectShownViewsAtTheirWidth(WordViewerScreen& screen) {
  const QWidget* viewport = screen.scrollArea()->viewport();
  int views = 0;
  // Direct children only: the widgets nested inside a segment's view have widths of their own and
  // would fail the comparison.
  for (const QWidget* view : screen.scrollColumn()->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
    // isHidden tells of a view hidden by itself, not of one out of sight because a parent is
    // hidden, so the check does not depend on whether the page is on screen.
    if (view->isHidden()) continue;
    ++views;
    EXPECT_EQ(view->width(), viewport->width() - 80);
  }
  // Without this an empty column would pass, as the loop would have compared nothing.
  EXPECT_GT(views, 2);
}

// Adds to the fixture a second way to hold a reader: on a navigator above an empty page, where
// going back has somewhere to go. A test may use both at once, `screen` for the reader that stands
// alone and `pages` for the pushed one.
class WordViewerFrameTest : public WordViewerTest {
 protected:
  // The pushed reader is closed first, since waiting for its end still needs the fixture's clock
  // and event loop.
  void TearDown() override {
    closeNavigator();
    WordViewerTest::TearDown();
  }

  // Reaches the reader in `screen` only, so it must not be called when a test has nothing but a
  // pushed reader.
  QScrollBar* bar() const { return screen->scrollArea()->verticalScrollBar(); }

  // Runs frames and timers until `done`, advancing the virtual clock by at
  // most `stepMs` at a time.
  bool advanceUntil(const std::function<bool()>& done, qint64 stepMs = 80, int steps = 200) {
    // A timer due later than stepMs is not jumped to, though it comes nearer as earlier ones fire.
    // With the default of 80 a restore retry due in 80 passes, while a save due in 400 stays
    // waiting. After the last step the condition is looked at once more, and its value is the
    // result.
    for (int i = 0; i < steps; ++i) {
      if (done()) return true;
      letEventsRun(5);
      const qint64 due = clock->nextDueInMs();
      if (due >= 0 && due <= stepMs) clock->advance(due);
    }
    return done();
  }

  // The reader pushed on a navigator over a first page, so that it has a
  // route to go back to.
  // Pushes a reader on `book` onto a navigator, without waiting for it.
  WordViewerScreen* pushReader(std::shared_ptr<BookModel> book) {
    pages = std::make_unique<QStackedWidget>();
    // closeNavigator resets `pages` and leaves this pointer as it is, so it may be read only
    // between a push and the close that follows.
    navigator = new AppNavigator(pages.get());
    // The empty page is the route below the reader. Without it there would be nothing to go back
    // to, and a swipe or Escape could not be seen to close the reader.
    pages->addWidget(new QWidget);
    pages->resize(480, 760);
    pages->show();
    auto* reader = new WordViewerScreen(std::move(book), &SettingsController::instance());
    pushed = reader->state();
    // The push is started and not awaited, so the caller gets the screen while its load still
    // runs. The test that leaves a reader during the making of its first page depends on that.
    spawn(navigator->push(reader), QStringLiteral("the reader"));
    return reader;
  }

  // Waits for the load, the user and the history owner, but not for the scroll restore or the
  // views ahead, unlike openReader. A test that counts on a saved offset has to wait for the
  // restore itself.
  WordViewerScreen* openInNavigator(std::shared_ptr<BookModel> book) {
    WordViewerScreen* reader = pushReader(std::move(book));
    EXPECT_TRUE(waitUntil(
        [&] {
          const auto state = pushed.lock();
          return state && !state->isLoading() && state->currentUserLoaded() && state->historyOwnerLoaded();
        },
        "the pushed reader's load"));
    return reader;
  }

  void closeNavigator() {
    if (!pages) return;
    // The id is taken before the pages go, because the state it is read from goes with them. It
    // stays empty when the reader has already left, and then the wait below ends at its first
    // look.
    const QString id = pushed.expired() ? QString() : pushed.lock()->book()->id;
    pages.reset();
    EXPECT_TRUE(waitUntil(
        [&] {
          // Short pauses are stepped over so that tasks still holding the state can finish. Timers
          // due in more than 100 are left alone.
          const qint64 due = clock->nextDueInMs();
          if (due >= 0 && due <= 100) clock->advance(due);
          return id.isEmpty() ||
                 (!ReaderPositionWriteQueue::isPending(ReaderPositionWriteQueue::bookKey(id)) && pushed.expired());
        },
        "the pushed reader's work"));
  }

  QDialog* exitDialog() const {
    // The dialog is a window of its own, so it is looked for among the application's top-level
    // widgets. One that was closed but not yet deleted does not count, which lets a test wait for
    // null as the sign that the dialog is gone.
    for (QWidget* top : QApplication::topLevelWidgets())
      if (top->objectName() == QStringLiteral("ReaderExitSaveDialog") && top->isVisible())
        return static_cast<QDialog*>(top);
    return nullptr;
  }

  // Null until pushReader runs and again after closeNavigator, which uses it to tell whether there
  // is anything to close.
  std::unique_ptr<QStackedWidget> pages;
  AppNavigator* navigator = nullptr;
  // Weak on purpose of the check: closeNavigator waits for it to expire, and an owning pointer
  // here would keep the state alive for good.
  std::weak_ptr<WordViewerScreenState> pushed;
};

TEST(ReaderColorsTest, TheOuterSurfaceIsFixedInDarkModeAndADarkerBackgroundInLight) {
  // A white, a cream and a nearly black paper. In dark mode the outer surface must come out the
  // same for the three, and in light mode it must be derived from each.
  for (const QRgb background : {0xFFFFFFFFu, 0xFFF4ECD8u, 0xFF202020u}) {
    SCOPED_TRACE(background);
    const QColor paper = QColor::fromRgba(background);
    const ReaderColors dark = ReaderColors::of(true, paper);
    EXPECT_EQ(dark.outerSurface.rgba(), 0xFF080D18u);
    EXPECT_EQ(dark.paper, paper);
    EXPECT_EQ(dark.shellBottom.rgba(), 0xFF0F172Au);
    EXPECT_NEAR(dark.pageShadow.alphaF(), 0.52, 0.01);
    const ReaderColors light = ReaderColors::of(false, paper);
    EXPECT_EQ(light.paper, paper);
    const QColor outer = light.outerSurface;
    EXPECT_LE(outer.red(), paper.red());
    EXPECT_LE(outer.green(), paper.green());
    EXPECT_LE(outer.blue(), paper.blue());
    // A single channel may stay equal, as the three checks above allow, so it is the sum that
    // proves the surface is really darker than the paper.
    EXPECT_LT(outer.red() + outer.green() + outer.blue(), paper.red() + paper.green() + paper.blue());
    EXPECT_NEAR(light.pageShadow.alphaF(), 0.16, 0.01);
  }
  // 8 % of #1E1B18 over white.
  const QColor blended = ReaderColors::blendWith(Qt::white, QColor::fromRgba(0xFF1E1B18), 0.08);
  // For red this is 255 + (30 - 255) * 0.08 = 237, and for blue 255 + (24 - 255) * 0.08 = 236.52,
  // which rounds to 237 as well.
  EXPECT_EQ(blended.red(), int(std::lround(255 + (0x1E - 255) * 0.08)));
  EXPECT_EQ(blended.blue(), int(std::lround(255 + (0x18 - 255) * 0.08)));
  // The opacity stands for the tint's own alpha.
  const QColor half = ReaderColors::blendWith(Qt::white, QColor(0, 0, 0, 40), 0.5);
  // Half of black over white gives about 128. Were the tint's alpha of 40 multiplied in as well,
  // the share would drop to about 0.08 and red would stay near 235.
  EXPECT_NEAR(half.red(), 128, 1);
  const QColor glow = ReaderColors::of(false, Qt::white).tealGlow;
  // The expected green is 255 - 142 * 0.35 = 205.3; the tolerance of 1 leaves room for rounding to
  // whole channels.
  EXPECT_NEAR(glow.green(), 255 + (0x71 - 255) * 0.35, 1);
}

// The first pass is a plain reader in Cyrillic, the second an admin in the tote script. In the
// second both the role and the script change after the reader is open, so the bar has to follow
// them on a screen already built.
TEST_F(WordViewerFrameTest, TheTopBarHoldsItsControlsInOrderWithTooltipsInTheScript) {
  writeBytes(documentOf("f1"), paragraphs(5));
  for (const bool admin : {false, true}) {
    SCOPED_TRACE(admin);
    WordViewerScreenState& reader = openReader(bookNamed("f1"));
    if (admin) {
      UserModel user;
      user.id = QStringLiteral("a1");
      user.setRoles({QStringLiteral("admin")});
      WordViewerScreenStateTestAccess::setCurrentUser(reader, user);
      runTask(SettingsController::instance().setUseToteScript(true));
      ASSERT_TRUE(waitUntil([&] { return screen->layoutDirection() == Qt::RightToLeft; }, "the tote direction"));
    }
    using C = WordViewerScreen::Control;
    EXPECT_TRUE(screen->topBar()->isVisible());
    // The expected text goes through the same transformer and the present settings, so one
    // Cyrillic literal serves both passes.
    const auto tip = [](const char* text) {
      return ToteTextTransformer::transform(&SettingsController::instance(), QString::fromUtf8(text));
    };
    // Whether the exports show follows the user's role, which was just set behind the screen's
    // back, hence a wait rather than a direct check.
    ASSERT_TRUE(waitUntil([&] { return screen->control(C::WordExport)->isVisibleTo(screen.get()) == admin; },
                          "the exports follow the role"));
    EXPECT_EQ(screen->control(C::PdfExport)->isVisibleTo(screen.get()), admin);
    EXPECT_FALSE(screen->control(C::Narration)->isVisibleTo(screen.get())) << "no narration for this book";
    EXPECT_EQ(screen->control(C::AddBookmark)->toolTip(), tip("Бетбелгі қосу"));
    EXPECT_EQ(screen->control(C::Bookmarks)->toolTip(), tip("Бетбелгілер"));
    EXPECT_EQ(screen->control(C::Search)->toolTip(),
              admin ? tip("Кітаптан іздеу және ауыстыру") : tip("Кітаптан іздеу"));
    EXPECT_EQ(screen->control(C::PageCapture)->toolTip(),
              tip("Ағымдағы экраннан бастап 4000px бетті Downloads қалтасына сақтау"));
    EXPECT_EQ(screen->control(C::Contents)->toolTip(), tip("Мазмұны"));
    EXPECT_EQ(screen->control(C::ModeSwitch)->toolTip(), tip("Кітап режимі"));
    EXPECT_EQ(screen->control(C::Settings)->toolTip(), tip("Теңшеулер"));
    if (admin) {
      EXPECT_EQ(screen->control(C::WordExport)->toolTip(), tip("Кітапты Word етіп шығару"));
      // The comparisons through `tip` would also hold if the transformer changed nothing. This one
      // proves that the tooltip really was converted.
      EXPECT_NE(screen->control(C::WordExport)->toolTip(), QStringLiteral("Кітапты Word етіп шығару"));
    }
    // From the start edge: back, title, the actions, the script switch,
    // contents, mode and settings.
    std::vector<QWidget*> row = {screen->control(C::Back),        screen->titleText()->parentWidget(),
                                 screen->control(C::AddBookmark), screen->control(C::Bookmarks),
                                 screen->control(C::Search),      screen->control(C::PageCapture),
                                 screen->scriptToggle(),          screen->control(C::Contents),
                                 screen->control(C::ModeSwitch),  screen->control(C::Settings)};
    // Gives a number that grows away from the start edge in either direction. Right to left, a
    // control ending at x 470 gives -470 and the next one, ending at 430, gives -430, so the same
    // "less than" works for both scripts.
    const auto startOf = [&](QWidget* w) {
      const QRect r(w->mapTo(screen.get(), QPoint()), w->size());
      return admin ? -r.right() : r.left();
    };
    for (std::size_t i = 1; i < row.size(); ++i) EXPECT_LT(startOf(row[i - 1]), startOf(row[i])) << "control " << i;
    // While an export runs, all three are disabled and the running one
    // spins.
    WordViewerScreenStateTestAccess::editing(reader).pageCaptureRunning = true;
    screen->refreshChrome();
    // The two exports are hidden from a plain reader, yet they are checked in both passes: being
    // enabled does not depend on being visible.
    for (const C control : {C::PageCapture, C::WordExport, C::PdfExport})
      EXPECT_FALSE(screen->control(control)->isEnabled());
    const auto* spinner = screen->control(C::PageCapture)->findChild<QWidget*>("ReaderPageCaptureBusy");
    ASSERT_NE(spinner, nullptr);
    EXPECT_TRUE(spinner->isVisibleTo(screen.get()));
    // The flag was set by hand with no capture behind it, so nothing else would clear it before
    // the reader is closed.
    WordViewerScreenStateTestAccess::editing(reader).pageCaptureRunning = false;
    runTask(SettingsController::instance().setUseToteScript(false));
    closeReader();
  }
}

// A title longer than its three lines scrolls inside the bar on the slim
// bar of the program, not the desktop's wide one, in both scripts.
TEST_F(WordViewerFrameTest, ALongTitleScrollsOnTheSlimBarAt480) {
  writeBytes(documentOf("ft"), paragraphs(5));
  for (const bool tote : {false, true}) {
    SCOPED_TRACE(tote ? "tote" : "Cyrillic");
    // Set before the reader opens, so that the title is laid out in this script from the start.
    runTask(SettingsController::instance().setUseToteScript(tote));
    openReader(bookNamed("ft", QStringLiteral("Абай жолы: ақынның өмірі, шығармашылығы және оның қазақ даласындағы "
                                              "замандастары туралы толық әрі ұзақ роман-эпопея")),
               QSize(480, 760));
    // QScrollArea puts its widget inside a viewport, so the label's parent is the viewport and the
    // parent of that is the scroll area.
    auto* clamp = qobject_cast<QScrollArea*>(screen->titleText()->parentWidget()->parentWidget());
    ASSERT_NE(clamp, nullptr);
    ASSERT_TRUE(waitUntil([&] { return clamp->verticalScrollBar()->isVisible(); }, "the title's scroll bar"));
    EXPECT_LE(clamp->verticalScrollBar()->width(), 4) << "the desktop's own scroll bar";
    closeReader();
  }
  runTask(SettingsController::instance().setUseToteScript(false));
}

// The bar's glass blurs what the reading area shows under it. The area
// draws that part itself (the views in sight, not every view of the
// column): the picture is the one Qt's own rendering of the area makes.
TEST_F(WordViewerFrameTest, TheAreaDrawsWhatItShowsUnderTheBarsGlass) {
  writeBytes(documentOf("fg"), paragraphs(400));
  for (const bool tote : {false, true}) {
    for (const bool dark : {false, true}) {
      SCOPED_TRACE(QStringLiteral("%1 %2").arg(tote ? "tote" : "Cyrillic", dark ? "dark" : "light").toStdString());
      // Both settings are applied before the reader opens; the four passes cover each script in
      // each theme, with a new reader every time.
      runTask(SettingsController::instance().setUseToteScript(tote));
      runTask(SettingsController::instance().setDarkMode(dark));
      WordViewerScreenState& reader = openReader(bookNamed("fg"));
      ASSERT_TRUE(advanceUntil([&] { return !reader.scrollRestorePending(); }));
      // Deep enough that views lie above the strip and below it, and one
      // crosses its top edge.
      bar()->setValue(bar()->maximum() / 2 + 7);
      // Views still being made could change the column between the two pictures, and the
      // comparison would then fail for a reason that has nothing to do with the drawing.
      ASSERT_TRUE(waitUntil([&] { return !screen->isBuildingAhead(); }, "the views in sight"));
      auto* area = screen->findChild<QWidget*>(QStringLiteral("ReaderReadingArea"));
      ASSERT_NE(area, nullptr);
      auto* source = dynamic_cast<GlassBackdropSource*>(area);
      ASSERT_NE(source, nullptr);
      // Reaches 40 below the top bar, so the compared part is larger than what the bar itself
      // covers.
      const QRect strip(0, 0, area->width(), screen->topBar()->height() + 40);
      // Both ways of drawing start from a transparent image of the same size, so the results can
      // be compared pixel by pixel, alpha included.
      const auto picture = [&](const std::function<void(QPainter&)>& paint) {
        QImage image(strip.size(), QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        QPainter painter(&image);
        paint(painter);
        painter.end();
        return image;
      };
      const QImage rendered =
          picture([&](QPainter& painter) { area->render(&painter, QPoint(), QRegion(strip), QWidget::DrawChildren); });
      const QImage drawn = picture([&](QPainter& painter) {
        // The rendering above is limited by its region; the clip gives the other picture the same
        // limit, so a view crossing the edge of the strip is cut alike in both.
        painter.setClipRect(strip);
        source->paintForGlass(painter, strip);
      });
      // Text under the strip, not paper alone.
      QSet<QRgb> colours;
      for (int y = 0; y < rendered.height(); y += 2)
        for (int x = 0; x < rendered.width(); x += 2) colours.insert(rendered.pixel(x, y));
      // A strip of bare paper would make the two pictures agree without proving anything. Smoothed
      // letters bring many shades, so more than 20 colours means that text was drawn.
      EXPECT_GT(colours.size(), 20);
      // The page's rounded corners (the list's mask) are the only pixels
      // that may differ.
      int differing = 0;
      for (int y = 0; y < rendered.height(); ++y)
        for (int x = 0; x < rendered.width(); ++x) {
          const QRgb a = rendered.pixel(x, y), b = drawn.pixel(x, y);
          // A channel may differ by up to 2, which leaves room for rounding in blending; a pixel
          // counts once however many of its channels differ.
          if (std::abs(qRed(a) - qRed(b)) > 2 || std::abs(qGreen(a) - qGreen(b)) > 2 ||
              std::abs(qBlue(a) - qBlue(b)) > 2 || std::abs(qAlpha(a) - qAlpha(b)) > 2)
            ++differing;
        }
      EXPECT_LE(differing, 40) << "of " << rendered.width() * rendered.height();
      closeReader();
    }
  }
  runTask(SettingsController::instance().setDarkMode(false));
  runTask(SettingsController::instance().setUseToteScript(false));
}

TEST_F(WordViewerFrameTest, ATapOnTheTextHidesTheBarAndASecondShowsIt) {
  writeBytes(documentOf("f2"), paragraphs(5));
  WordViewerScreenState& reader = openReader(bookNamed("f2"));
  QWidget* text = screen->scrollArea()->viewport();
  ASSERT_TRUE(reader.showControls());
  // The bar starts out shown, so the first click must hide it and the second bring it back. The
  // order of the two values is the test.
  for (const bool shown : {false, true}) {
    clickOn(text);
    ASSERT_TRUE(waitUntil([&] { return reader.showControls() == shown; }, "the tap"));
    EXPECT_EQ(screen->topBar()->isVisible(), shown);
  }
  // A press that moves is a drag, not a tap.
  dragOn(text, QPointF(100, 100), QPointF(100, 200));
  // Events are run before the check so that a tap wrongly taken from the drag would have had time
  // to hide the bar.
  letEventsRun(20);
  EXPECT_TRUE(reader.showControls());
  // The bar's own buttons take their taps.
  clickOn(screen->control(WordViewerScreen::Control::Bookmarks));
  letEventsRun(20);
  EXPECT_TRUE(reader.showControls());
}

// The book must be long enough to leave more than 4000 below the offset of 500, because the
// picture's height is compared exactly and not as an upper limit.
TEST_F(WordViewerFrameTest, ThePageCaptureSavesTheViewFromItsOffsetAtMost4000High) {
  writeBytes(documentOf("fd"), paragraphs(200));
  WordViewerScreenState& reader = openReader(bookNamed("fd"));
  ASSERT_TRUE(advanceUntil([&] { return !reader.scrollRestorePending(); }));
  bar()->setValue(500);
  clickOn(screen->control(WordViewerScreen::Control::PageCapture));

  // The running flag alone is not enough to wait on, since it is also false before the capture
  // starts. The message tells that one has ended.
  ASSERT_TRUE(
      waitUntil([&] { return !reader.editor().flags().pageCaptureRunning && !reader.lastShownMessage().isEmpty(); },
                "the capture"));
  // Only the beginning is compared; what follows it in the message is left open and printed on
  // failure.
  ASSERT_TRUE(reader.lastShownMessage().startsWith(QStringLiteral("Бет Downloads қалтасына сақталды")))
      << reader.lastShownMessage().toStdString();
  const std::optional<QString> path = GalleryExportService::lastSavedPath();
  ASSERT_TRUE(path.has_value());
  const QImage saved(*path);
  ASSERT_FALSE(saved.isNull());
  // The picture is made in device pixels, with the ratio held between 1 and 3. At a ratio of 2 it
  // has to be 8000 pixels high.
  const qreal ratio = std::clamp<qreal>(screen->devicePixelRatioF(), 1, 3);
  EXPECT_EQ(saved.height(), int(std::ceil(4000 * ratio)));
  // The column made again after the capture settles where it was.
  ASSERT_TRUE(waitUntil(
      [&] {
        const std::optional<ReaderScrollMetrics> metrics = reader.scrollMetrics();
        return metrics && metrics->pixels == 500;
      },
      "the reader to stay where it was"));
  EXPECT_EQ(bar()->value(), 500);
  // The list's width, with or without the room of its scroll bar.
  const double list = screen->scrollArea()->width();
  EXPECT_LE(saved.width(), int(std::ceil(list * ratio)));
  // The 16 is the allowance for the scroll bar, so the width passes whether or not the bar's room
  // was part of the picture.
  EXPECT_GE(saved.width(), int(std::floor((list - 16) * ratio)));
  // The bar takes the capture's end on its next update.
  EXPECT_TRUE(waitUntil([&] { return screen->control(WordViewerScreen::Control::PageCapture)->isEnabled(); },
                        "the capture to be offered again"));
}

TEST_F(WordViewerFrameTest, ThreeFingersOfAnEditorOpenTheMediaDialogOnceUntilAllLift) {
  writeBytes(documentOf("f3"), paragraphs(5));
  WordViewerScreenState& reader = openReader(bookNamed("f3"));
  // A touch event needs a device behind it. This one is described as a touch screen for up to 10
  // points, more than the four fingers used here.
  QPointingDevice device(QStringLiteral("test touch"), 77, QInputDevice::DeviceType::TouchScreen,
                         QPointingDevice::PointerType::Finger,
                         QInputDevice::Capability::Position | QInputDevice::Capability::Area, 10, 0);
  QWidget* area = screen->readingArea();
  // Sends one event straight to the reading area. A finger's place follows from its id, 40 apart:
  // id 0 is at x 100, id 1 at 140 and id 2 at 180, all at the same height, so the fingers never
  // move between events.
  const auto send = [&](QEvent::Type type, std::vector<std::pair<int, QEventPoint::State>> fingers) {
    QList<QEventPoint> points;
    for (const auto& [id, pointState] : fingers) {
      const QPointF at(100 + 40 * id, 300);
      points.append(QEventPoint(id, pointState, at, area->mapToGlobal(at)));
    }
    QTouchEvent event(type, &device, Qt::NoModifier, points);
    QApplication::sendEvent(area, &event);
  };
  // The fingers come down one by one, as on a real screen: the first event begins the touch, and
  // the following ones name the fingers already down as stationary.
  const auto threeDown = [&] {
    send(QEvent::TouchBegin, {{0, QEventPoint::Pressed}});
    send(QEvent::TouchUpdate, {{0, QEventPoint::Stationary}, {1, QEventPoint::Pressed}});
    send(QEvent::TouchUpdate, {{0, QEventPoint::Stationary}, {1, QEventPoint::Stationary}, {2, QEventPoint::Pressed}});
  };
  // Releases four fingers even after only three came down, so the same helper ends each gesture
  // here. The release of a finger that was not down must leave the list of active pointers empty
  // all the same.
  const auto allUp = [&] {
    send(QEvent::TouchEnd, {{0, QEventPoint::Released},
                            {1, QEventPoint::Released},
                            {2, QEventPoint::Released},
                            {3, QEventPoint::Released}});
  };

  // Before a role is set the same gesture must ask for nothing, which shows that the later count
  // comes from the editor's role.
  threeDown();
  EXPECT_EQ(reader.editor().flags().mediaDialogRequests, 0) << "a reader gets no media dialog";
  allUp();

  WordViewerScreenStateTestAccess::setCurrentUser(reader, editorUser());
  threeDown();
  EXPECT_EQ(reader.editor().flags().mediaDialogRequests, 1);
  EXPECT_TRUE(reader.pointers().multiPointerGestureActive);
  // A fourth finger comes down, lifts and comes down again while three stay. The number of fingers
  // passes through three once more on the way, which must not count as a new gesture.
  send(QEvent::TouchUpdate, {{0, QEventPoint::Stationary},
                             {1, QEventPoint::Stationary},
                             {2, QEventPoint::Stationary},
                             {3, QEventPoint::Pressed}});
  send(QEvent::TouchUpdate, {{0, QEventPoint::Stationary},
                             {1, QEventPoint::Stationary},
                             {2, QEventPoint::Stationary},
                             {3, QEventPoint::Released}});
  send(QEvent::TouchUpdate, {{0, QEventPoint::Stationary},
                             {1, QEventPoint::Stationary},
                             {2, QEventPoint::Stationary},
                             {3, QEventPoint::Pressed}});
  EXPECT_EQ(reader.editor().flags().mediaDialogRequests, 1) << "not again while fingers stay down";
  allUp();
  EXPECT_FALSE(reader.pointers().multiPointerGestureActive);
  EXPECT_TRUE(reader.pointers().active.isEmpty());
  threeDown();
  EXPECT_EQ(reader.editor().flags().mediaDialogRequests, 2) << "again once every finger lifted";
  // A cancelled touch has to end the gesture as a lift does. Otherwise the pointers left over
  // would keep the next three fingers from counting.
  send(QEvent::TouchCancel, {{0, QEventPoint::Released}, {1, QEventPoint::Released}, {2, QEventPoint::Released}});
  EXPECT_TRUE(reader.pointers().active.isEmpty());
  EXPECT_FALSE(reader.pointers().multiPointerGestureActive);
}

TEST_F(WordViewerFrameTest, SwipeBackNeedsTheEdgeTheDistanceAndTheTimeMirroredForTote) {
  writeBytes(documentOf("f4"), paragraphs(30));
  WordViewerScreen* reader = openInNavigator(bookNamed("f4"));
  const double w = reader->width();
  // Several rows stand on the two sides of a limit: 72 across goes back and 71 does not, 0.8 s
  // does and 0.9 s does not, 56 down does and 60 up does not. The script mirrors both the edge and
  // the direction.
  const struct {
    const char* name;
    bool tote;
    bool bookMode;
    QPointF start;
    QPointF movement;
    qint64 ms;
    bool back;
  } cases[] = {
      {"leftward from the right edge", false, false, {w - 10, 300}, {-100, 0}, 500, true},
      {"the same in tote", true, false, {w - 10, 300}, {-100, 0}, 500, false},
      {"rightward from the left edge in tote", true, false, {10, 300}, {100, 0}, 500, true},
      {"rightward from the left edge in Cyrillic", false, false, {10, 300}, {100, 0}, 500, false},
      {"60 up", false, false, {w - 10, 300}, {-100, -60}, 500, false},
      {"56 down", false, false, {w - 10, 300}, {-100, 56}, 500, true},
      {"0.9 s", false, false, {w - 10, 300}, {-100, 0}, 900, false},
      {"0.8 s", false, false, {w - 10, 300}, {-100, 0}, 800, true},
      {"book mode", false, true, {w - 10, 300}, {-100, 0}, 500, false},
      {"29 from the edge", false, false, {w - 29, 300}, {-100, 0}, 500, false},
      {"71 across", false, false, {w - 10, 300}, {-71, 0}, 500, false},
      {"72 across", false, false, {w - 10, 300}, {-72, 0}, 500, true},
      {"steeper than wide", false, false, {w - 10, 300}, {-50, 55}, 500, false},
  };
  WordViewerScreenState& state = *reader->state();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    runTask(SettingsController::instance().setUseToteScript(c.tote));
    // The mode is set on the state directly, and the question is put to the screen without any
    // events, so one open reader serves the whole table. Scroll mode is put back after each row.
    state.setBookPageTurnMode(c.bookMode);
    EXPECT_EQ(reader->shouldTriggerSwipeBack(c.movement, c.start, c.ms), c.back);
    state.setBookPageTurnMode(false);
  }
  runTask(SettingsController::instance().setUseToteScript(false));

  // Without a route below, nothing to go back to.
  WordViewerScreenState& alone = openReader(bookNamed("f4"));
  // A second reader on the same book is opened beside the pushed one. Its movement, edge and time
  // would pass in the table above, so the refusal can only come from the missing route.
  EXPECT_TRUE(alone.mounted());
  EXPECT_FALSE(screen->shouldTriggerSwipeBack({-100, 0}, {double(screen->width()) - 10, 300}, 100));
  closeReader();

  // A real drag of the mouse from the edge closes the reader.
  QWidget* view = reader->scrollArea()->viewport();
  // The edge is measured in the reader's coordinates, but the events go to the list inside it, so
  // the point has to be mapped first.
  const QPointF edge = view->mapFrom(reader, QPointF(w - 10, 300));
  dragOn(view, edge, edge - QPointF(100, 0));
  ASSERT_TRUE(waitUntil([&] { return navigator->top() != reader; }, "the reader to close"));
}

// A restore still pending is also what holds back saving. When the book is too short for the saved
// offset the restore stays pending for good, and the stored place survives until the book can be
// scrolled that far again.
TEST_F(WordViewerFrameTest, TheRestoreReachesTheSavedOffsetOrGivesUpAndKeepsSavingOff) {
  const struct {
    const char* name;
    int paragraphs;
    bool restored;
  } cases[] = {{"a long book", 120, true}, {"a book shorter than the screen", 2, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    writeBytes(documentOf("f5"), paragraphs(c.paragraphs));
    // Offset and mode are stored before the reader opens, as it reads them while loading. Scroll
    // mode is set explicitly, since the same book id is used in both passes.
    runTask(prefs->setDouble(QStringLiteral("scroll_position_f5"), 300));
    runTask(prefs->setBool(QStringLiteral("book_page_turn_mode_f5"), false));
    WordViewerScreenState& reader = openReader(bookNamed("f5"));
    ASSERT_TRUE(reader.contentLoaded());
    if (c.restored) {
      ASSERT_TRUE(advanceUntil([&] { return !reader.scrollRestorePending(); }));
      EXPECT_EQ(bar()->value(), 300);
      EXPECT_EQ(reader.savedScrollOffset(), 300);
    } else {
      // 30 retries 80 ms apart, each after a frame; then the restore ends.
      int retries = 0;
      // Each round waits for the retry timer to be armed and then makes it due. The loop ends when
      // no further retry is armed in time; the bound of 100 keeps a restore that never gives up
      // from hanging the test.
      while (retries <= 100 && waitUntil([&] { return reader.scrollRestoreTimer().isActive(); }, 3000)) {
        clock->advance(WordViewerScreen::kRestoreRetryMs);
        ++retries;
      }
      EXPECT_EQ(retries, WordViewerScreen::kRestoreRetries);
      EXPECT_TRUE(reader.scrollRestorePending()) << "the restore gave up";
      // Scroll-mode saving stays off.
      screen->onScroll();
      EXPECT_FALSE(reader.scrollSaveTimer().isActive());
      // Even a forced save must not write here. This book cannot be scrolled to 300, so a save
      // would put a smaller offset over the stored one.
      runTask(reader.saveReadingProgress(true));
      EXPECT_EQ(prefs->getDouble(QStringLiteral("scroll_position_f5")), std::optional<double>(300));
    }
    closeReader();
  }
}

TEST_F(WordViewerFrameTest, ALoadedBookShowsItsPageOnceTheViewsInSightAreMade) {
  writeBytes(documentOf("b9"), paragraphs(400));
  // At the top, and at a saved offset past the first page, which is
  // restored once the page shows.
  for (const double offset : {0.0, 900.0}) {
    SCOPED_TRACE(offset);
    // The reader is built by hand because openReader returns only after the page is placed, and
    // the state looked at below would have passed by then. `state` is set as openReader does,
    // since closeReader waits on it.
    closeReader();
    runTask(prefs->setDouble(QStringLiteral("scroll_position_b9"), offset));
    screen = std::make_unique<WordViewerScreen>(bookNamed("b9"), &SettingsController::instance());
    screen->resize(480, 760);
    screen->show();
    state = screen->state();
    ASSERT_TRUE(waitUntil([&] { return screen->isPreparingPage(); }, "the first page in the making"));
    // Loaded, and still under the spinner, the page and its bar hidden.
    EXPECT_FALSE(screen->state()->isLoading());
    // The load is over while the spinner still shows: the page appears only after the views in
    // sight have been made, so a reader does not see it fill up.
    EXPECT_TRUE(screen->showsSpinner());
    EXPECT_FALSE(screen->readingArea()->isVisible());
    EXPECT_FALSE(screen->topBar()->isVisible());
    ASSERT_TRUE(advanceUntil([&] {
      const auto reader = state.lock();
      return !screen->isPreparingPage() && !reader->scrollRestorePending() && !screen->isBuildingAhead();
    }));
    EXPECT_FALSE(screen->showsSpinner());
    EXPECT_TRUE(screen->readingArea()->isVisible());
    EXPECT_TRUE(screen->topBar()->isVisible());
    const QWidget* viewport = screen->scrollArea()->viewport();
    EXPECT_EQ(screen->scrollArea()->verticalScrollBar()->value(), int(offset));
    // The column must reach at least a viewport below the offset. If it were shorter, the scroll
    // bar could not hold 900 or the view would end in blank space.
    EXPECT_GE(screen->scrollColumn()->height(), int(offset) + viewport->height());
    // The views were measured at the width they are shown at, the scroll
    // bar's room taken.
    expectShownViewsAtTheirWidth(*screen);
  }
}

// Left before its first page shows, a reader keeps the saved place, the only
// one that was ever in sight: the save on leaving writes it, instead of
// waiting for a restore that will not come.
TEST_F(WordViewerFrameTest, AReaderLeftWhileItsPageIsMadeSavesItsPlace) {
  // Three ways of leaving scroll mode before the first page is shown: going back on the navigator,
  // destroying the screen, and switching to book mode with the screen kept.
  enum class Leave { Pop, Close, OtherMode };
  const struct {
    const char* name;
    const char* id;
    Leave leave;
  } cases[] = {
      {"popped", "lp", Leave::Pop},
      {"closed", "lc", Leave::Close},
      {"switched to book mode", "lm", Leave::OtherMode},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const QString id = QString::fromLatin1(c.id);
    const QString offsetKey = QStringLiteral("scroll_position_") + id;
    const QString modeKey = QStringLiteral("book_page_turn_mode_") + id;
    const QString writeKey = ReaderPositionWriteQueue::bookKey(id);
    writeBytes(documentOf(id), paragraphs(400));
    runTask(prefs->setDouble(offsetKey, 900.0));
    WordViewerScreen* reader = nullptr;
    // Going back needs a route below, so only this case uses the navigator. The others build the
    // screen by hand and do not wait for the load, for they must act while the page is being made.
    if (c.leave == Leave::Pop) {
      reader = pushReader(bookNamed(id));
    } else {
      closeReader();
      screen = std::make_unique<WordViewerScreen>(bookNamed(id), &SettingsController::instance());
      screen->resize(480, 760);
      screen->show();
      state = screen->state();
      reader = screen.get();
    }
    ASSERT_TRUE(waitUntil([&] { return reader->isPreparingPage(); }, "the first page in the making"));
    // No write is waiting and the mode has no stored value yet. The later checks rest on this: the
    // offset was 900 from the start and would prove nothing, while the appearance of the mode
    // shows that a save was made.
    EXPECT_FALSE(ReaderPositionWriteQueue::isPending(writeKey));
    EXPECT_FALSE(prefs->getBool(modeKey).has_value());
    switch (c.leave) {
      case Leave::Pop:
        EXPECT_TRUE(AppNavigator::back(reader));
        EXPECT_NE(navigator->top(), reader);
        break;
      case Leave::Close: screen.reset(); break;
      case Leave::OtherMode:
        // The switch must also end the preparing of the scroll page at once, or the spinner would
        // stay over the book view.
        reader->toggleBookPageTurnMode();
        EXPECT_FALSE(reader->isPreparingPage());
        break;
    }
    // Scroll mode's place written: the offset, and the mode it was read in.
    ASSERT_TRUE(
        waitUntil([&] { return prefs->getBool(modeKey).has_value() && !ReaderPositionWriteQueue::isPending(writeKey); },
                  "the save on leaving"));
    EXPECT_EQ(prefs->getDouble(offsetKey), std::optional<double>(900.0));
    // After a switch the mode is not compared, since book mode stores its own value under the same
    // key and may already have done so.
    if (c.leave != Leave::OtherMode) {
      EXPECT_EQ(prefs->getBool(modeKey), std::optional<bool>(false));
    }
    if (c.leave == Leave::OtherMode) {
      // The book shows in the other mode, not under the spinner.
      EXPECT_TRUE(advanceUntil([&] { return !screen->showsSpinner() && screen->readingArea()->isVisible(); }));
      EXPECT_TRUE(screen->state()->isBookPageTurnMode());
    }
    // A save that kept hold of the state after the screen was destroyed would show here, as the
    // weak pointer would not expire.
    if (c.leave == Leave::Close) {
      EXPECT_TRUE(waitUntil([&] { return state.expired(); }, "the closed reader's state"));
    }
    closeNavigator();
    closeReader();
  }
}

// A rebuild that comes while a loaded book's first page is made (the chrome
// of an editor, a setting) makes the page again and still shows it, at the
// saved place.
TEST_F(WordViewerFrameTest, ARebuildWhileThePageIsMadeStillShowsIt) {
  writeBytes(documentOf("rb"), paragraphs(400));
  SettingsController& settings = SettingsController::instance();
  runTask(settings.setUseToteScript(false));
  // Each change is a function run while the page is being made. The first sets the role and the
  // flag directly, so it emits the signal by hand and delivers the queued call at once; the others
  // only start their settings task, so that the page is still in the making when they return.
  const struct {
    const char* name;
    std::function<void(WordViewerScreen&)> change;
  } cases[] = {
      {"an editor with pending work",
       [](WordViewerScreen& reader) {
         WordViewerScreenState& s = *reader.state();
         WordViewerScreenStateTestAccess::setCurrentUser(s, editorUser());
         WordViewerScreenStateTestAccess::editing(s).pendingChanges = true;
         emit s.editingChanged();
         // The rebuild it asks for, now.
         QCoreApplication::sendPostedEvents(&reader, QEvent::MetaCall);
       }},
      {"a larger type",
       [&](WordViewerScreen&) { spawn(settings.setFontSize(settings.fontSize() + 3), QStringLiteral("font size")); }},
      {"the tote script", [&](WordViewerScreen&) { spawn(settings.setUseToteScript(true), QStringLiteral("script")); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    closeReader();
    runTask(prefs->setDouble(QStringLiteral("scroll_position_rb"), 900.0));
    screen = std::make_unique<WordViewerScreen>(bookNamed("rb"), &SettingsController::instance());
    screen->resize(480, 760);
    screen->show();
    state = screen->state();
    ASSERT_TRUE(waitUntil([&] { return screen->isPreparingPage(); }, "the first page in the making"));
    // The change must neither show a half-made page nor end the making for good, so the screen has
    // to be preparing still right after it.
    c.change(*screen);
    ASSERT_TRUE(screen->isPreparingPage()) << "the change came while the page was made";
    ASSERT_TRUE(advanceUntil([&] {
      const auto reader = state.lock();
      return !screen->isPreparingPage() && !reader->scrollRestorePending() && !screen->isBuildingAhead();
    })) << "the page made again shows";
    EXPECT_FALSE(screen->showsSpinner());
    EXPECT_TRUE(screen->readingArea()->isVisible());
    EXPECT_TRUE(screen->topBar()->isVisible());
    EXPECT_EQ(bar()->value(), 900);
    // A column begun before the script switch would keep the old direction. Comparing it with the
    // screen's direction shows that the column in sight is the one made afterwards.
    EXPECT_EQ(screen->scrollColumn()->layoutDirection(), screen->layoutDirection());
    expectShownViewsAtTheirWidth(*screen);
  }
  // The tote case comes last, so the screen must end right to left. Were the switch lost, the
  // loop's own comparison would still hold with both directions unchanged.
  EXPECT_EQ(screen->layoutDirection(), Qt::RightToLeft);
}

TEST_F(WordViewerFrameTest, ScrollingSavesAtMostEvery400MsWithoutRestarting) {
  writeBytes(documentOf("f6"), paragraphs(120));
  WordViewerScreenState& reader = openReader(bookNamed("f6"));
  ASSERT_TRUE(advanceUntil([&] { return !reader.scrollRestorePending(); }));
  // The offsets set below, up to 1000, must lie inside the column, or the bar would clamp them and
  // the saved values would not match.
  ASSERT_TRUE(waitUntil([&] { return bar()->maximum() > 2000; }, "a long column"));
  bar()->setValue(100);
  ASSERT_TRUE(reader.scrollSaveTimer().isActive());
  // The first movement starts the 400 ms and the second comes at 300. A timer started again by it
  // would be due only at 700, so the save at 400 proves that it ran on.
  clock->advance(300);
  bar()->setValue(400);
  clock->advance(100);
  // The save that fired took the later offset; scrolling did not push it on.
  ASSERT_TRUE(
      waitUntil([&] { return prefs->getDouble(QStringLiteral("scroll_position_f6")) == 400.0; }, "the save at 400 ms"));
  EXPECT_FALSE(reader.scrollSaveTimer().isActive());
  // During a capture or an export, scrolling neither notes nor saves.
  WordViewerScreenStateTestAccess::editing(reader).pageCaptureRunning = true;
  // The flag stands for a running capture, when the column moves for reasons other than reading.
  // The noted offset has to stay at 400, the last one read before it.
  bar()->setValue(900);
  EXPECT_FALSE(reader.scrollSaveTimer().isActive());
  EXPECT_EQ(reader.savedScrollOffset(), 400);
  WordViewerScreenStateTestAccess::editing(reader).pageCaptureRunning = false;
  // Leaving the foreground saves with force and drops the waiting save.
  bar()->setValue(1000);
  ASSERT_TRUE(reader.scrollSaveTimer().isActive());
  // The forced save does not wait for the timer, and the timer must be dropped with it so that the
  // same movement is not saved a second time.
  reader.didChangeAppLifecycleState(AppLifecycleState::Paused);
  EXPECT_FALSE(reader.scrollSaveTimer().isActive());
  ASSERT_TRUE(
      waitUntil([&] { return prefs->getDouble(QStringLiteral("scroll_position_f6")) == 1000.0; }, "the forced save"));
  // The state is put back to the foreground, so that the reader is closed as one in use and not as
  // a paused one.
  reader.didChangeAppLifecycleState(AppLifecycleState::Resumed);
}

TEST_F(WordViewerFrameTest, TheModeSwitchCarriesTheScreenPageAndTheShareOfTheBook) {
  writeBytes(documentOf("f7"), paragraphs(200));
  WordViewerScreenState& reader = openReader(bookNamed("f7"), QSize(900, 760));
  // The factory has to be set before the switch, since the book view takes its page-turn view from
  // it.
  screen->setPageTurnFactory(PlainPageTurnView::factory());
  ASSERT_TRUE(advanceUntil([&] { return !reader.scrollRestorePending(); }));
  const int viewport = screen->scrollArea()->viewport()->height();
  ASSERT_TRUE(waitUntil([&] { return bar()->maximum() > 3 * viewport; }, "a long column"));
  // Two viewports down, the third screen page is at the top: the estimate counts from 1 and gives
  // 3, while the page index in book mode counts from 0 and must be 2.
  bar()->setValue(2 * viewport);
  EXPECT_EQ(screen->estimateScrollReadPage(), 3);

  screen->toggleBookPageTurnMode();
  ASSERT_NE(screen->bookModeView(), nullptr);
  ASSERT_TRUE(waitUntil([&] { return reader.pagination().bookPageRestored(); }, "the book pages"));
  // With three pages or fewer the index could be 2 merely because it was clamped to the last page.
  ASSERT_GT(reader.pagination().pageCount(), 3);
  EXPECT_EQ(reader.pagination().currentPageIndex(), 2);
  EXPECT_EQ(screen->control(WordViewerScreen::Control::ModeSwitch)->toolTip(), QStringLiteral("Айналдыру режимі"));
  // Book mode saves its page after the next frame.
  ASSERT_TRUE(
      waitUntil([&] { return prefs->getInt(QStringLiteral("book_page_position_f7")) == 2; }, "the book page saved"));
  EXPECT_EQ(prefs->getBool(QStringLiteral("book_page_turn_mode_f7")), std::optional<bool>(true));

  // Back from page index 5 of 11: half of the scroll range.
  BookPagination::Pages pages;
  // Eleven pages of one segment each, with index 5 as the current one, make the share 5 / 10, so
  // the expected offset is half of the scroll range whatever the real pagination was.
  for (int p = 0; p < 11; ++p) pages.append(QList<qint64>{p});
  reader.pagination().setPagesForTests(pages, 5);
  screen->toggleBookPageTurnMode();
  EXPECT_EQ(screen->bookModeView(), nullptr);
  EXPECT_TRUE(reader.scrollRestorePending());
  ASSERT_TRUE(waitUntil([&] { return !reader.scrollRestorePending(); }, "the scroll offset from the page"));
  // The column has to be built whole here, because the comparison with half of the bar's maximum
  // holds only when that maximum covers the entire book.
  EXPECT_EQ(screen->builtSegments(), 200);
  EXPECT_NEAR(bar()->value(), bar()->maximum() / 2.0, 1);
  ASSERT_TRUE(waitUntil([&] { return prefs->getBool(QStringLiteral("book_page_turn_mode_f7")) == false; },
                        "scroll mode saved"));
  EXPECT_NEAR(*prefs->getDouble(QStringLiteral("scroll_position_f7")), bar()->maximum() / 2.0, 1);
}

TEST_F(WordViewerFrameTest, TheScrollColumnGoesInSlicesUnderTheBookViewAndItsPageHidesAfter) {
  writeBytes(documentOf("fs"), paragraphs(400));
  WordViewerScreenState& reader = openReader(bookNamed("fs"), QSize(900, 760));
  screen->setPageTurnFactory(PlainPageTurnView::factory());
  ASSERT_TRUE(advanceUntil([&] { return !reader.scrollRestorePending(); }));
  // The column needs enough views for its removal to be spread over several turns; a handful could
  // go in one.
  ASSERT_TRUE(waitUntil([&] { return screen->builtSegments() >= 40; }, "a column of views"));
  QScrollArea* scroll = screen->scrollArea();
  // A QPointer turns null when the widget is deleted, so the moment the old column goes can be
  // seen without touching it afterwards.
  const QPointer<QWidget> column = screen->scrollColumn();
  ASSERT_FALSE(column.isNull());

  // The opaque book view covers the page at once; the column's views go
  // over the turns that follow, and then the page is hidden.
  screen->toggleBookPageTurnMode();
  ASSERT_NE(screen->bookModeView(), nullptr);
  EXPECT_TRUE(screen->bookModeView()->testAttribute(Qt::WA_OpaquePaintEvent));
  EXPECT_EQ(screen->bookModeView()->geometry(), scroll->parentWidget()->geometry());
  EXPECT_FALSE(column.isNull()) << "the column is not deleted in the click's turn";
  ASSERT_TRUE(waitUntil([&] { return column.isNull() && !scroll->isVisible(); }, "the column gone, the page hidden"));
  EXPECT_TRUE(screen->bookModeView()->isVisible());

  // Back to scroll mode and to book mode again before the new column has
  // gone: the page shows the new column and hides only after it has gone.
  screen->toggleBookPageTurnMode();
  ASSERT_TRUE(waitUntil([&] { return !reader.scrollRestorePending(); }, "scroll mode back"));
  ASSERT_TRUE(scroll->isVisible());
  const QPointer<QWidget> second = screen->scrollColumn();
  screen->toggleBookPageTurnMode();
  // The two switches follow each other with no events run between them, so the column left behind
  // by the first has not yet been taken down when the second asks for a new one.
  screen->toggleBookPageTurnMode();
  EXPECT_EQ(screen->bookModeView(), nullptr);
  EXPECT_TRUE(second.isNull()) << "the column set anew takes the old one's place";
  ASSERT_TRUE(waitUntil([&] { return !reader.scrollRestorePending() && screen->builtSegments() > 0; },
                        "the column made again"));
  // The hiding of the page is put off until a column has gone. Running 50 turns gives a hiding
  // left over from the first of the two switches the chance to happen, which it must not.
  for (int i = 0; i < 50; ++i) QApplication::processEvents();
  EXPECT_TRUE(scroll->isVisible()) << "the page stays in scroll mode";
  EXPECT_NE(screen->scrollColumn(), nullptr);
}

TEST_F(WordViewerFrameTest, AThemeChangeInBookModeRecoloursTheViewItHasOnThePageItShows) {
  writeBytes(documentOf("fd"), paragraphs(200));
  WordViewerScreenState& reader = openReader(bookNamed("fd"), QSize(900, 760));
  screen->setPageTurnFactory(PlainPageTurnView::factory());
  ASSERT_TRUE(advanceUntil([&] { return !reader.scrollRestorePending(); }));
  screen->toggleBookPageTurnMode();
  ASSERT_TRUE(waitUntil([&] { return screen->bookModeView() && reader.pagination().bookPageRestored(); }, "book mode"));
  ASSERT_GT(reader.pagination().pageCount(), 4);
  // These pointers would turn null if the theme change replaced the view, its frame or the
  // page-turn widget. The addresses are compared too, so a new object in the old one's place is
  // also noticed.
  const QPointer<BookModeView> view = screen->bookModeView();
  // Three turns from the first page lead to index 3. A page other than the first is needed, since
  // a view built anew could land on 0 and seem to have kept its place.
  for (int i = 0; i < 3; ++i) view->turnView()->turn(true);
  const int shown = view->turnView()->currentIndex();
  ASSERT_EQ(shown, 3);
  const QPointer<BookFrame> frame = view->frame();
  const QPointer<QWidget> turns = view->turnView()->widget();
  SettingsController& settings = SettingsController::instance();

  // Dark, then light again: the same view, frame and page-turn view, on the
  // same page, in the theme's colours, as a view made in that theme has them.
  for (const bool dark : {true, false}) {
    SCOPED_TRACE(dark ? "dark" : "light");
    runTask(settings.setDarkMode(dark));
    letEventsRun(20);
    ASSERT_EQ(screen->bookModeView(), view.data());
    ASSERT_FALSE(frame.isNull());
    EXPECT_EQ(view->frame(), frame.data());
    EXPECT_EQ(view->turnView()->widget(), turns.data());
    EXPECT_EQ(view->turnView()->currentIndex(), shown);
    EXPECT_EQ(reader.pagination().clampedPageIndex(), shown);
    const ReaderColors c = screen->colors();
    const QColor paper = QColor::fromRgba(settings.backgroundColor());
    EXPECT_EQ(c.paper, paper);
    EXPECT_EQ(frame->colors().outerBlock, BookFrameColors::forPaper(c.paper, dark).outerBlock);
    BookPageView* page = view->pageView(shown);
    ASSERT_NE(page, nullptr);
    EXPECT_TRUE(page->isVisible());
    EXPECT_EQ(page->look().dark, dark);
    EXPECT_EQ(page->look().paper, paper);
    // The folio counts from 1, so index 3 must be shown as page 4 of the present number of pages.
    EXPECT_EQ(page->folio()->text(), BookPageView::folioText(shown + 1, view->pageCount()));
    // The outer surface is painted in the theme's colour.
    const QImage drawn = view->grab().toImage();
    // A point 2 from the left edge at half the height lies outside the book itself, where only the
    // outer surface is painted.
    EXPECT_EQ(drawn.pixelColor(2, drawn.height() / 2).rgb(), c.outerSurface.rgb());
  }
}

TEST_F(WordViewerFrameTest, BackFromAPageOfALongBookBuildsOnlyTheViewsDownToItsShare) {
  // Long enough that building the whole column would stand out clearly against building it down to
  // the middle.
  constexpr int kSegments = 3000;
  writeBytes(documentOf("fe"), paragraphs(kSegments));
  WordViewerScreenState& reader = openReader(bookNamed("fe"));
  screen->setPageTurnFactory(PlainPageTurnView::factory());
  ASSERT_TRUE(advanceUntil([&] { return !reader.scrollRestorePending(); }));
  screen->toggleBookPageTurnMode();
  ASSERT_TRUE(waitUntil([&] { return reader.pagination().bookPageRestored(); }, "the book pages"));
  ASSERT_GT(reader.pagination().pageCount(), 10);
  screen->navigateToBookSegment(kSegments / 2);
  const std::optional<qint64> first = reader.pagination().firstSegmentOfCurrentPage();
  ASSERT_TRUE(first);
  // Within 150 segments of 1500. The page begins a little before the segment it was asked for, and
  // the later checks are measured from this first segment.
  ASSERT_NEAR(double(*first), kSegments / 2, kSegments / 20);

  screen->toggleBookPageTurnMode();
  // The views down to the page are made in slices behind the cover, not in
  // the switch's own turn.
  EXPECT_TRUE(screen->isRemakingPage());
  EXPECT_LE(screen->builtSegments(), WordViewerScreen::kViewsMadeAtOnce);
  ASSERT_TRUE(waitUntil([&] { return !reader.scrollRestorePending(); }, "the scroll offset from the page"));
  EXPECT_FALSE(screen->isPreparingPage());
  const int built = screen->builtSegments();
  // Fewer than 2000 of the 3000 views: the page lies at about half of the book, so there is room
  // for a wrong estimate but not for building to the end.
  EXPECT_LT(built, kSegments * 2 / 3) << "views built far past the page";
  // The offset lies inside the built column, not clamped to its end.
  const int offset = bar()->value();
  EXPECT_EQ(offset, reader.savedScrollOffset());
  EXPECT_GT(offset, 0);
  // An offset clamped to the end would also be greater than 0. That a whole viewport still fits
  // below it shows the column was built far enough.
  EXPECT_LE(offset + screen->scrollArea()->viewport()->height(), screen->scrollArea()->widget()->height());
  // The segment at the top of the view is near the page's first one, and
  // the views end a viewport and a batch or so below it.
  QLayout* column = screen->scrollColumn()->layout();
  int top = -1;
  // The segment at position i is the layout's item i + 1, as the first item is not a segment. The
  // first view whose lower edge reaches the offset is the one at the top of the window.
  for (int i = 0; i < built && top < 0; ++i)
    if (column->itemAt(i + 1)->widget()->geometry().bottom() >= offset) top = i;
  ASSERT_GE(top, 0);
  // The page is turned into a share of the book and not into an exact segment, so the place may be
  // off by up to 300 of 3000.
  EXPECT_NEAR(top, double(*first), kSegments / 10);
  EXPECT_LT(built - top, 3 * WordViewerScreen::kBuildBatch);
  ASSERT_TRUE(waitUntil([&] { return prefs->getBool(QStringLiteral("book_page_turn_mode_fe")) == false; },
                        "scroll mode saved"));
  EXPECT_EQ(prefs->getDouble(QStringLiteral("scroll_position_fe")), std::optional<double>(offset));

  // Scrolling on from there builds more as the end comes near.
  bar()->setValue(bar()->maximum());
  // Checked with no events run in between, so the scrolling itself must have built the further
  // views.
  EXPECT_GT(screen->builtSegments(), built);

  // The script switched while the page is made at the share: the page is
  // made once more for the new script, at the same share, and the restore
  // still ends there.
  screen->toggleBookPageTurnMode();
  ASSERT_TRUE(waitUntil([&] { return reader.pagination().bookPageRestored(); }, "the book pages again"));
  screen->navigateToBookSegment(kSegments / 2);
  SettingsController& settings = SettingsController::instance();
  screen->toggleBookPageTurnMode();
  ASSERT_TRUE(screen->isRemakingPage());
  // Calling the function already announces the switch, in the middle of the page's making; running
  // the task then only brings it to its end.
  QCoro::Task<void> toTote = settings.setUseToteScript(true);
  runTask(toTote);
  ASSERT_TRUE(waitUntil([&] { return !reader.scrollRestorePending(); }, "the scroll offset after the switch"));
  EXPECT_FALSE(screen->isPreparingPage());
  EXPECT_EQ(screen->layoutDirection(), Qt::RightToLeft);
  const int toteOffset = bar()->value();
  EXPECT_GT(toteOffset, 0);
  EXPECT_LE(toteOffset + screen->scrollArea()->viewport()->height(), screen->scrollArea()->widget()->height());
  QLayout* toteColumn = screen->scrollColumn()->layout();
  int toteTop = -1;
  for (int i = 0; i < screen->builtSegments() && toteTop < 0; ++i)
    if (toteColumn->itemAt(i + 1)->widget()->geometry().bottom() >= toteOffset) toteTop = i;
  // `first` still serves, because the same segment was navigated to again before this switch. The
  // tolerance is that of the Cyrillic pass.
  EXPECT_NEAR(toteTop, double(*first), kSegments / 10);
  runTask(settings.setUseToteScript(false));
}

// With a type of 20 and a line height of 1.7 a line is 34 high. The 85 letters need three lines of
// 40, so 3 * 34 + 16 = 118; the heading needs one, so 34 + 16 = 50. A picture counts as 220 and
// the divider as 0.
TEST_F(WordViewerFrameTest, EstimatedHeightsCountLinesOfFortyUtf16Units) {
  const QByteArray document = R"([
      {"index":0,"type":"paragraph","text":"ааааааааааааааааааааааааааааааааааааааааааааааааааааааааааааааааааааааааааааааааааааа"},
      {"index":1,"type":"image","url":"images/a.png"},
      {"index":2,"type":"heading","text":"Тақырып","level":1},
      {"index":3,"type":"paragraph","parts":[{"text":"аааааааааа"},{"text":"😀😀"},"loose",{"index":4}]},
      {"index":4,"type":"divider"}
    ])";
  writeBytes(documentOf("f8"), document);
  // The picture is put in place before the reader opens, so the load does not depend on a
  // download.
  storePictures("f8", {QStringLiteral("images/a.png")});
  runTask(SettingsController::instance().setFontSize(20));
  runTask(SettingsController::instance().setLineHeight(1.7));
  WordViewerScreenState& reader = openReader(bookNamed("f8"));
  ASSERT_EQ(reader.segments().size(), 5);
  // The height of 118 rests on this length: 80 letters or fewer would fit in two lines.
  ASSERT_EQ(reader.segments()[0].text->size(), 85);
  const struct {
    int position;
    double height;
  } cases[] = {{0, 118}, {1, 220}, {2, 50}, {3, 1 * 20 * 1.7 + 16}, {4, 0}};
  for (const auto& c : cases) EXPECT_DOUBLE_EQ(reader.estimatedSegmentHeight(reader.segments()[c.position]), c.height);
  EXPECT_DOUBLE_EQ(reader.estimateScrollOffsetForPosition(0), 0);
  // The offset of a position is the sum of the heights before it: 118 + 220 + 50 = 388 for
  // position 3. A position below 0 gives 0, and one past the end gives the whole sum, 438.
  EXPECT_DOUBLE_EQ(reader.estimateScrollOffsetForPosition(3), 118 + 220 + 50);
  EXPECT_DOUBLE_EQ(reader.estimateScrollOffsetForPosition(-4), 0);
  EXPECT_DOUBLE_EQ(reader.estimateScrollOffsetForPosition(99), 118 + 220 + 50 + 50);
}

TEST_F(WordViewerFrameTest, GoingToASegmentAnimatesForHalfTheDistanceWithinLimits) {
  // Half the distance in milliseconds, held between 300 and 800, with the sign ignored: 1200 gives
  // 600 either way, 100 would give 50 and is raised to 300, and 5000 would give 2500 and is
  // lowered to 800.
  const struct {
    double distance;
    int ms;
  } cases[] = {{100, 300}, {1200, 600}, {5000, 800}, {-1200, 600}, {0, 300}};
  for (const auto& c : cases) EXPECT_EQ(WordViewerScreen::scrollDurationMs(c.distance), c.ms) << c.distance;

  writeBytes(documentOf("f9"), paragraphs(200));
  WordViewerScreenState& reader = openReader(bookNamed("f9"));
  ASSERT_TRUE(advanceUntil([&] { return !reader.scrollRestorePending(); }));
  const int viewport = screen->scrollArea()->viewport()->height();
  // The segment is to land a fifth of the viewport below the top edge, so the text just before it
  // stays in sight.
  const double expected = reader.estimateScrollOffsetForPosition(100) - 0.2 * viewport;
  // The views down to segment 100 are more than a turn makes: the jump
  // waits, with the spinner up, for the slices to make them.
  ASSERT_TRUE(waitUntil([&] { return !screen->isBuildingAhead(); }, "the views ahead"));
  const int built = screen->builtSegments();
  // Reaching segment 100 takes 101 views. Unless more than one turn's worth of them is missing the
  // jump would start at once, and the waiting checked below would not occur.
  ASSERT_GT(101 - built, WordViewerScreen::kViewsMadeAtOnce);
  screen->goToSegment(100);
  EXPECT_TRUE(screen->isJumpWaiting());
  EXPECT_LE(screen->builtSegments(), built + WordViewerScreen::kViewsMadeAtOnce);
  EXPECT_TRUE(screen->showsSpinner());
  // While the views are missing no animation may have a target, as the bar's range does not yet
  // reach that far.
  EXPECT_FALSE(screen->scrollAnimationTarget());
  ASSERT_TRUE(waitUntil([&] { return !screen->isJumpWaiting(); }, "the views down to the segment"));
  EXPECT_FALSE(screen->showsSpinner());
  EXPECT_GT(screen->builtSegments(), 100);
  ASSERT_EQ(screen->scrollAnimationTarget(), std::optional<double>(expected));
  EXPECT_EQ(screen->scrollAnimationMs(), WordViewerScreen::scrollDurationMs(expected));
  // Ease-out: past the middle at half the time.
  clock->advance(screen->scrollAnimationMs() / 2);
  letEventsRun(5);
  // The animation runs on the virtual clock. At half its time a steady movement would be at the
  // middle, so being past it shows the slowing towards the end.
  EXPECT_GT(bar()->value(), expected / 2);
  clock->advance(screen->scrollAnimationMs());
  ASSERT_TRUE(waitUntil([&] { return !screen->scrollAnimationTarget(); }, "the end of the jump"));
  EXPECT_EQ(bar()->value(), int(std::lround(expected)));
  // A segment near the top lands at 0.
  screen->goToSegment(0);
  // A fifth of a viewport above the first segment would be a negative offset, so the target is
  // held at 0.
  EXPECT_EQ(screen->scrollAnimationTarget(), std::optional<double>(0));
  clock->advance(screen->scrollAnimationMs());
  ASSERT_TRUE(waitUntil([&] { return !screen->scrollAnimationTarget(); }, "back at the top"));

  // A jump still waiting when the page is made again goes with the old
  // page, and a key drops it too.
  closeReader();
  WordViewerScreenState& again = openReader(bookNamed("f9"));
  ASSERT_TRUE(advanceUntil([&] { return !again.scrollRestorePending(); }));
  ASSERT_TRUE(waitUntil([&] { return !screen->isBuildingAhead(); }, "the views ahead"));
  for (const bool byKey : {false, true}) {
    SCOPED_TRACE(byKey ? "a key" : "the page made again");
    // The last segment of the book is far beyond the views made so far, which guarantees that the
    // jump waits and can be dropped.
    screen->goToSegment(199);
    ASSERT_TRUE(screen->isJumpWaiting());
    if (byKey) {
      QKeyEvent down(QEvent::KeyPress, Qt::Key_Down, Qt::NoModifier);
      QApplication::sendEvent(screen->scrollArea(), &down);
    } else {
      runTask(SettingsController::instance().setFontSize(SettingsController::instance().fontSize() + 1));
    }
    EXPECT_FALSE(screen->isJumpWaiting());
    ASSERT_TRUE(waitUntil([&] { return !screen->isBuildingAhead(); }, "the slices done"));
    letEventsRun(20);
    EXPECT_FALSE(screen->scrollAnimationTarget()) << "the dropped jump ran";
    // The Down key may move the book a little, so the place is only required to stay in the upper
    // half; a jump that ran after all would end near the bottom.
    EXPECT_LT(bar()->value(), bar()->maximum() / 2);
  }
}

TEST_F(WordViewerFrameTest, InBookModeASegmentNoPageHoldsKeepsThePageAndStillSaves) {
  writeBytes(documentOf("fa"), paragraphs(8));
  runTask(prefs->setBool(QStringLiteral("book_page_turn_mode_fa"), true));
  WordViewerScreenState& reader = openReader(bookNamed("fa"));
  ASSERT_TRUE(reader.isBookPageTurnMode());
  ASSERT_TRUE(waitUntil([&] { return screen->bookModeView() && reader.pagination().bookPageRestored(); }, "book mode"));
  // Pages are set by hand so that segments 6 and 7 exist in the book but lie on no page, and the
  // second page is the current one.
  BookPagination::Pages pages{{0, 1}, {2, 3}, {4, 5}};
  reader.pagination().setPagesForTests(pages, 1);
  const struct {
    qint64 position;
    qint64 page;
  } cases[] = {{99, 1}, {-3, 1}, {4, 2}, {7, 2}, {0, 0}};
  // The rows build on each other. 99 and -3 leave page 1 as it is, 4 moves to page 2, 7 is on no
  // page and so stays on 2, and 0 goes back to the first.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.position);
    // The stored page is removed first. Where the page does not change, the old value would
    // otherwise satisfy the wait without a new save.
    runTask(prefs->remove(QStringLiteral("book_page_position_fa")));
    screen->goToSegment(c.position);
    EXPECT_EQ(reader.pagination().currentPageIndex(), c.page);
    ASSERT_TRUE(
        waitUntil([&] { return prefs->getInt(QStringLiteral("book_page_position_fa")) == c.page; }, "the page saved"));
  }
}

TEST_F(WordViewerFrameTest, AnEditorLeavingWithAnOpenEditGetsTheDialogAndItsThreeAnswers) {
  writeBytes(documentOf("fb"), paragraphs(4));
  const struct {
    const char* answer;
    QString draft;
    bool closes;
  } cases[] = {
      {"ReaderExitCancel", QStringLiteral("Жаңа мәтін"), false},
      // Saving takes the edit, but changes cannot be sent yet: the reader
      // stays open with them pending.
      {"ReaderExitSave", QStringLiteral("Жаңа мәтін"), false},
      {"ReaderExitSave", QStringLiteral("   "), false},
      {"ReaderExitDiscard", QStringLiteral("Жаңа мәтін"), true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.answer) + " " + c.draft.toStdString());
    WordViewerScreenState& reader = openReader(bookNamed("fb"));
    WordViewerScreenStateTestAccess::setCurrentUser(reader, editorUser());
    // The edit is started on the state, with no input event; the field for it appears on the
    // screen afterwards, hence the wait that looks for it by name.
    reader.editor().startEditingSegment(1);
    QPlainTextEdit* field = nullptr;
    ASSERT_TRUE(waitUntil(
        [&] {
          field = screen->findChild<QPlainTextEdit*>(QStringLiteral("InlineSegmentEditor"));
          return field != nullptr;
        },
        "the inline editor"));
    EXPECT_FALSE(reader.editor().hasUnsavedEditingDraft()) << "the editor opens on the segment's text";
    // Setting the text is what makes the draft differ from the segment, and with that the screen
    // begins to refuse a plain back.
    field->setPlainText(c.draft);
    EXPECT_TRUE(reader.editor().hasUnsavedEditingDraft());
    EXPECT_TRUE(screen->shouldBlockBackPop());
    screen->backButton()->click();
    ASSERT_TRUE(waitUntil([&] { return exitDialog() != nullptr; }, "the exit dialog"));
    QDialog* dialog = exitDialog();
    EXPECT_EQ(dialog->windowTitle(), QStringLiteral("Өзгерістер сақталмады"));
    const QStringList labels = {dialog->findChild<QPushButton*>("ReaderExitCancel")->text(),
                                dialog->findChild<QPushButton*>("ReaderExitDiscard")->text(),
                                dialog->findChild<QPushButton*>("ReaderExitSave")->text()};
    EXPECT_EQ(labels, QStringList({"Бас тарту", "Сақтамай шығу", "Сақтау"}));
    // The answer's button is found by the same object name as in the table, so a row reads as the
    // button pressed and what must follow.
    dialog->findChild<QPushButton*>(c.answer)->click();
    ASSERT_TRUE(waitUntil([&] { return exitDialog() == nullptr; }, "the dialog to close"));
    if (c.closes) {
      ASSERT_TRUE(waitUntil([&] { return !screen->isVisible(); }, "the reader to close"));
    } else {
      letEventsRun(30);
      EXPECT_TRUE(screen->isVisible());
    }
    // Saving a text that is not blank moves the draft into the segment as its edited text. The
    // draft is then no longer unsaved, while the change itself remains pending.
    if (QString(c.answer) == QStringLiteral("ReaderExitSave") && !c.draft.trimmed().isEmpty()) {
      EXPECT_EQ(reader.segments()[1].editedText, std::optional<QString>(c.draft));
      EXPECT_TRUE(reader.editor().flags().pendingChanges);
      EXPECT_FALSE(reader.editor().hasUnsavedEditingDraft());
    }
    // A draft of spaces counts as empty after trimming, so it is not taken over and stays an
    // unsaved draft in the open editor.
    if (c.draft.trimmed().isEmpty()) {
      EXPECT_TRUE(reader.editor().hasUnsavedEditingDraft()) << "an empty text is refused";
    }
    closeReader();
  }
}

TEST_F(WordViewerFrameTest, TheSystemBackPopsAReaderAndAsksAnEditorWithPendingWork) {
  writeBytes(documentOf("fc"), paragraphs(30));
  WordViewerScreen* reader = openInNavigator(bookNamed("fc"));
  WordViewerScreenState& state = *reader->state();
  // A reader still restoring its place stores none on leaving (it would put
  // the top in place of the place it had): the save below needs the restore
  // done.
  ASSERT_TRUE(advanceUntil([&] { return !state.scrollRestorePending(); }));
  // The role and the pending flag together make the guard refuse; the last part of the test clears
  // only the flag, and the same editor may then leave.
  WordViewerScreenStateTestAccess::setCurrentUser(state, editorUser());
  WordViewerScreenStateTestAccess::editing(state).pendingChanges = true;
  EXPECT_TRUE(reader->shouldBlockBackPop());
  EXPECT_FALSE(AppNavigator::back(reader)) << "the guard refuses";
  ASSERT_TRUE(waitUntil([&] { return exitDialog() != nullptr; }, "the exit dialog"));
  EXPECT_EQ(navigator->top(), reader);
  exitDialog()->findChild<QPushButton*>("ReaderExitCancel")->click();
  ASSERT_TRUE(waitUntil([&] { return exitDialog() == nullptr; }));
  // Escape is the system back too.
  reader->setFocus();
  QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
  QApplication::sendEvent(reader, &escape);
  ASSERT_TRUE(waitUntil([&] { return exitDialog() != nullptr; }, "the dialog on Escape"));
  // Rejecting closes the dialog without one of its three buttons, and has to be treated as Cancel.
  exitDialog()->reject();
  ASSERT_TRUE(waitUntil([&] { return exitDialog() == nullptr; }));
  letEventsRun(20);
  EXPECT_EQ(navigator->top(), reader) << "closing the dialog without an answer cancels";

  // A reader without pending work goes; the pop saves with force.
  WordViewerScreenStateTestAccess::editing(state).pendingChanges = false;
  // The offset is removed beforehand, so a value found after the pop can only have been written by
  // the save on leaving.
  runTask(prefs->remove(QStringLiteral("scroll_position_fc")));
  EXPECT_FALSE(reader->shouldBlockBackPop());
  EXPECT_TRUE(AppNavigator::back(reader));
  EXPECT_NE(navigator->top(), reader);
  ASSERT_TRUE(waitUntil([&] { return prefs->getDouble(QStringLiteral("scroll_position_fc")).has_value(); },
                        "the save after the pop"));
}

// ---- keys -----------------------------------------------------------------

void press(QWidget* target, int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
  // Both events go straight to the target, whether or not it has the focus. The target must
  // outlive the press, as the release is sent to the same widget.
  QKeyEvent down(QEvent::KeyPress, key, modifiers);
  QApplication::sendEvent(target, &down);
  QKeyEvent up(QEvent::KeyRelease, key, modifiers);
  QApplication::sendEvent(target, &up);
}

TEST(ReaderKeysTest, TheSameKeysTurnOrScrollAndTheArrowsFollowTheScript) {
  using A = ReaderKeyAction;
  // An arrow with the keypad modifier is still an arrow, while Alt and Control give None. Only
  // Left and Right differ between the scripts; paging keys, Space, Home, End and the vertical
  // arrows mean the same in both.
  const struct {
    int key;
    Qt::KeyboardModifiers modifiers;
    A cyrillic;
    A tote;
  } cases[] = {
      {Qt::Key_Right, Qt::NoModifier, A::Forward, A::Back},
      {Qt::Key_Left, Qt::NoModifier, A::Back, A::Forward},
      {Qt::Key_Right, Qt::KeypadModifier, A::Forward, A::Back},
      {Qt::Key_PageDown, Qt::NoModifier, A::Forward, A::Forward},
      {Qt::Key_PageUp, Qt::NoModifier, A::Back, A::Back},
      {Qt::Key_Space, Qt::NoModifier, A::Forward, A::Forward},
      {Qt::Key_Space, Qt::ShiftModifier, A::Back, A::Back},
      {Qt::Key_Home, Qt::NoModifier, A::First, A::First},
      {Qt::Key_End, Qt::NoModifier, A::Last, A::Last},
      {Qt::Key_Down, Qt::NoModifier, A::LineForward, A::LineForward},
      {Qt::Key_Up, Qt::NoModifier, A::LineBack, A::LineBack},
      // The window's own shortcuts stay the window's.
      {Qt::Key_Left, Qt::AltModifier, A::None, A::None},
      {Qt::Key_Space, Qt::ControlModifier, A::None, A::None},
      {Qt::Key_A, Qt::NoModifier, A::None, A::None},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.key);
    // The last argument is the script, and each row is asked twice with the same key, so a
    // mirroring applied to the wrong key fails in one of the two.
    EXPECT_EQ(readerKeyAction(c.key, c.modifiers, false), c.cyrillic);
    EXPECT_EQ(readerKeyAction(c.key, c.modifiers, true), c.tote);
  }
}

// A switch of the script makes the column again once, before the views on
// it hear of the switch: the column shown is hidden, its views are not
// built again for a script they will never show, and it goes in slices. A
// place this deep needs many views above it: the new column is made in
// slices behind the spinner, the reader's bar kept, and then shows the
// converted text at the same offset.
TEST_F(WordViewerFrameTest, AScriptSwitchMakesTheColumnOnceAndTheOldOneGoesUnbuilt) {
  writeBytes(documentOf("sw"), paragraphs(150));
  SettingsController& settings = SettingsController::instance();
  runTask(settings.setUseToteScript(false));
  WordViewerScreenState& reader = openReader(bookNamed("sw"), QSize(900, 760));
  ASSERT_TRUE(advanceUntil([&] { return !reader.scrollRestorePending(); }));
  ASSERT_TRUE(waitUntil([&] { return screen->builtSegments() >= WordViewerScreen::kBuildBatch; }, "a batch"));
  QScrollBar* bar = screen->scrollArea()->verticalScrollBar();
  // A third of the way down, so that many views lie above the place and the new column cannot be
  // ready within one turn.
  bar->setValue(bar->maximum() / 3);
  const int offset = bar->value();
  ASSERT_GT(offset, 0);
  const QPointer<QWidget> old = screen->scrollColumn();
  // Holds the first inner widget of each paragraph. A paragraph built again replaces that widget,
  // so a pointer gone null stands for one rebuild.
  std::vector<QPointer<QWidget>> oldContents;
  for (RichTextSegment* segment : old->findChildren<RichTextSegment*>())
    oldContents.emplace_back(segment->findChild<QWidget*>(QString(), Qt::FindDirectChildrenOnly));
  ASSERT_GT(oldContents.size(), 10u);

  // The switch is announced before the task first waits.
  QCoro::Task<void> toTote = settings.setUseToteScript(true);
  // Looked at before any events are run: the new column must already be in place when the call
  // returns, while the old one still exists beside it.
  QWidget* column = screen->scrollColumn();
  ASSERT_NE(column, nullptr);
  EXPECT_NE(column, old.data());
  ASSERT_FALSE(old.isNull());
  // Set aside, out of sight: beside the host, where nothing paints it.
  EXPECT_TRUE(isSetAside(old));
  EXPECT_FALSE(old->geometry().intersects(column->parentWidget()->rect()));
  int rebuilt = 0;
  for (const QPointer<QWidget>& content : oldContents) rebuilt += content.isNull() ? 1 : 0;
  EXPECT_EQ(rebuilt, 0) << "views set aside were built again";
  EXPECT_TRUE(screen->isRemakingPage());
  EXPECT_LE(screen->builtSegments(), WordViewerScreen::kViewsMadeAtOnce)
      << "the views down to the place were made in the switch's own turn";
  EXPECT_TRUE(screen->showsSpinner());
  EXPECT_TRUE(screen->topBar()->isVisibleTo(screen.get())) << "the bar goes only while a book loads";
  ASSERT_TRUE(waitUntil([&] { return !screen->isPreparingPage(); }, "the page made again"));
  EXPECT_FALSE(screen->showsSpinner());
  EXPECT_EQ(screen->scrollColumn(), column);
  EXPECT_EQ(bar->value(), offset);
  // The tote script uses letters of Unicode's Arabic block, 0600 to 06FF. One such letter is
  // enough, since digits and punctuation may stay as they are.
  const auto isTote = [](const QString& text) {
    return std::any_of(text.begin(), text.end(),
                       [](QChar c) { return c.unicode() >= 0x0600 && c.unicode() <= 0x06FF; });
  };
  const QList<IndentedRichText*> texts = column->findChildren<IndentedRichText*>();
  ASSERT_FALSE(texts.isEmpty());
  for (IndentedRichText* text : texts) {
    QString shown;
    // The text is put together from all the spans before it is looked at, since a single span
    // might hold no letter.
    for (const TextSpan& span : text->inputs().children) shown += span.plainText();
    EXPECT_TRUE(isTote(shown)) << shown.toStdString();
  }

  runTask(toTote);
  ASSERT_TRUE(waitUntil([&] { return old.isNull(); }, "the old column gone"));
  // The rest of the settings task has run by now. Another rebuild caused by it would have put a
  // different column in this one's place.
  EXPECT_EQ(screen->scrollColumn(), column) << "the page was made again a second time";
  EXPECT_EQ(bar->value(), offset);

  // Switched back and forth while the page is made again: the place stands.
  {
    QCoro::Task<void> there = settings.setUseToteScript(false);
    // Waits until the slices are under way but not finished, so the switch back falls into the
    // middle of the making. The next check makes sure that it did.
    ASSERT_TRUE(waitUntil([&] { return screen->builtSegments() > WordViewerScreen::kViewsMadeAtOnce; },
                          "some views made again"));
    ASSERT_TRUE(screen->isRemakingPage());
    QCoro::Task<void> andBack = settings.setUseToteScript(true);
    runTask(there);
    runTask(andBack);
    ASSERT_TRUE(waitUntil([&] { return !screen->isPreparingPage(); }, "the page made again"));
    // The bar itself may have been elsewhere while the column was short, so the offset must come
    // from the place kept and not from the bar.
    EXPECT_EQ(bar->value(), offset);
  }

  // Book mode chosen while the page is made again opens on the page of the
  // place kept, as it would from the page shown.
  const int viewport = screen->scrollArea()->viewport()->height();
  // Whole-number division, counting pages from 1: an offset of 1500 in a viewport of 700 gives
  // 2200 / 700 = 3, so index 2 is expected in book mode.
  const int expectedPage = (offset + viewport) / viewport;
  QCoro::Task<void> back = settings.setUseToteScript(false);
  ASSERT_TRUE(screen->isRemakingPage());
  screen->toggleBookPageTurnMode();
  EXPECT_FALSE(screen->isPreparingPage());
  ASSERT_TRUE(waitUntil([&] { return reader.pagination().bookPageRestored(); }, "the pages"));
  // On page 1 the comparison below would also hold for a place that had been lost.
  EXPECT_GT(expectedPage, 1);
  EXPECT_EQ(reader.pagination().currentPageIndex(),
            std::min<qint64>(expectedPage - 1, reader.pagination().pageCount() - 1));
  runTask(back);
  closeReader();
}

TEST_F(WordViewerFrameTest, KeysTurnPagesInBookModeOnePerPressMirroredInTote) {
  writeBytes(documentOf("k1"), paragraphs(200));
  SettingsController& settings = SettingsController::instance();
  for (const bool tote : {false, true}) {
    SCOPED_TRACE(tote ? "tote" : "cyrillic");
    runTask(settings.setUseToteScript(tote));
    WordViewerScreenState& reader = openReader(bookNamed("k1"), QSize(900, 760));
    // The mode is stored per book, so the second pass may find either one; the test brings the
    // reader into book mode itself.
    if (!reader.isBookPageTurnMode()) screen->toggleBookPageTurnMode();
    ASSERT_TRUE(waitUntil([&] { return reader.pagination().bookPageRestored(); }, "the pages"));
    ASSERT_GT(reader.pagination().pageCount(), 6);
    // Starts from the first page whatever was restored, and the view is refreshed because the
    // index was changed behind it.
    reader.pagination().setCurrentPageIndex(0);
    screen->bookModeView()->refresh();
    QWidget* turnView = screen->bookModeView()->turnView()->widget();
    // The clock goes in steps of at most 16 so that the turn passes through its frames. The cast
    // holds because this test sets no factory of its own and so gets the reader's usual page-turn
    // view.
    const auto settled = [&] {
      return advanceUntil([&] { return !static_cast<BookPageTurnView*>(turnView)->isAnimating(); }, 16);
    };
    const int forward = tote ? Qt::Key_Left : Qt::Key_Right;
    const int back = tote ? Qt::Key_Right : Qt::Key_Left;
    // Three presses in a row, faster than a turn: three pages.
    for (int i = 0; i < 3; ++i) press(turnView, forward);
    ASSERT_TRUE(settled());
    // Keys pressed while a page is still turning must neither be lost nor be merged into one turn.
    EXPECT_EQ(reader.pagination().currentPageIndex(), 3);
    // To the screen itself and to the page view inside the turn view.
    press(screen.get(), back);
    ASSERT_TRUE(settled());
    EXPECT_EQ(reader.pagination().currentPageIndex(), 2);
    QWidget* inner = screen->bookModeView()->pageView(2);
    ASSERT_NE(inner, nullptr);
    // Sent to the page at index 2, which is the current one, and then Space to the view around it:
    // the two lead to 3 and on to 4.
    press(inner, Qt::Key_PageDown);
    ASSERT_TRUE(settled());
    press(turnView, Qt::Key_Space);
    ASSERT_TRUE(settled());
    EXPECT_EQ(reader.pagination().currentPageIndex(), 4);
    press(turnView, Qt::Key_PageUp);
    ASSERT_TRUE(settled());
    EXPECT_EQ(reader.pagination().currentPageIndex(), 3);
    press(turnView, Qt::Key_End);
    ASSERT_TRUE(settled());
    EXPECT_EQ(reader.pagination().currentPageIndex(), reader.pagination().pageCount() - 1);
    // The pagination and the view each keep an index. Both are compared, as a jump to the end
    // could move one and leave the other behind.
    EXPECT_EQ(screen->bookModeView()->turnView()->currentIndex(), reader.pagination().pageCount() - 1);
    press(turnView, Qt::Key_Home);
    ASSERT_TRUE(settled());
    EXPECT_EQ(reader.pagination().currentPageIndex(), 0);
    EXPECT_EQ(screen->bookModeView()->turnView()->currentIndex(), 0);
    // The page turned by keys is the one saved.
    press(turnView, forward);
    ASSERT_TRUE(settled());
    ASSERT_TRUE(
        waitUntil([&] { return prefs->getInt(QStringLiteral("book_page_position_k1")) == 1; }, "the page saved"));
    // Leaves the book in scroll mode and lets the restore finish before closing, so the next pass
    // begins from a settled place.
    screen->toggleBookPageTurnMode();
    ASSERT_TRUE(advanceUntil([&] { return !reader.scrollRestorePending(); }));
    closeReader();
  }
  runTask(settings.setUseToteScript(false));
}

TEST_F(WordViewerFrameTest, KeysScrollInScrollModeAndTheListDoesNotTakeThem) {
  writeBytes(documentOf("k2"), paragraphs(200));
  SettingsController& settings = SettingsController::instance();
  for (const bool tote : {false, true}) {
    SCOPED_TRACE(tote ? "tote" : "cyrillic");
    runTask(settings.setUseToteScript(tote));
    WordViewerScreenState& reader = openReader(bookNamed("k2"));
    if (reader.isBookPageTurnMode()) screen->toggleBookPageTurnMode();
    ASSERT_TRUE(advanceUntil([&] { return !reader.scrollRestorePending(); }));
    bar()->setValue(0);
    const int viewport = screen->scrollArea()->viewport()->height();
    ASSERT_GT(bar()->maximum(), 4 * viewport);
    // Sent where the keyboard is after a click in the text: the list.
    QWidget* list = screen->scrollArea()->viewport();
    // Each step is measured from where the one before it ended. The order starts with steps
    // forward, so the steps back have room above them.
    const struct {
      int key;
      Qt::KeyboardModifiers modifiers;
      int delta;  // in pages; 0 with `line` for one line
      bool line;
    } steps[] = {
        {Qt::Key_PageDown, Qt::NoModifier, 1, false},
        {Qt::Key_Space, Qt::NoModifier, 1, false},
        {tote ? Qt::Key_Left : Qt::Key_Right, Qt::NoModifier, 1, false},
        {Qt::Key_PageUp, Qt::NoModifier, -1, false},
        {tote ? Qt::Key_Right : Qt::Key_Left, Qt::NoModifier, -1, false},
        {Qt::Key_Down, Qt::NoModifier, 1, true},
        {Qt::Key_Up, Qt::NoModifier, -1, true},
    };
    for (const auto& step : steps) {
      SCOPED_TRACE(step.key);
      const int before = bar()->value();
      press(list, step.key, step.modifiers);
      const int moved = bar()->value() - before;
      // A line must move the book by less than half a viewport, and a page by more than half but
      // no more than a whole one, so no text is skipped between two pages.
      if (step.line)
        EXPECT_TRUE(step.delta > 0 ? moved > 0 && moved < viewport / 2 : moved < 0 && -moved < viewport / 2);
      else
        EXPECT_TRUE(step.delta > 0 ? moved > viewport / 2 && moved <= viewport
                                   : moved < -viewport / 2 && moved >= -viewport);
    }
    press(screen->scrollArea(), Qt::Key_End);
    // End has to build the views still missing before it knows where the end is, so it waits like
    // a jump to a segment. Afterwards the 200 views exist and the bar stands at its true maximum.
    ASSERT_TRUE(waitUntil([&] { return !screen->isJumpWaiting(); }, "the views down to the end"));
    EXPECT_EQ(screen->builtSegments(), 200);
    EXPECT_EQ(bar()->value(), bar()->maximum());
    press(list, Qt::Key_Home);
    EXPECT_EQ(bar()->value(), 0);
    closeReader();
  }
  runTask(settings.setUseToteScript(false));
}

TEST_F(WordViewerFrameTest, AClickedBarButtonLeavesTheKeyboardWithTheBook) {
  writeBytes(documentOf("k3"), paragraphs(200));
  SettingsController& settings = SettingsController::instance();
  runTask(settings.setUseToteScript(false));
  WordViewerScreenState& reader = openReader(bookNamed("k3"));
  ASSERT_TRUE(advanceUntil([&] { return !reader.scrollRestorePending(); }));
  screen->activateWindow();
  screen->setFocus();
  // The script switch's face is the button a click reaches, not the glass
  // around it.
  for (QWidget* button : {static_cast<QWidget*>(screen->scriptToggle()->button()),
                          static_cast<QWidget*>(screen->control(WordViewerScreen::Control::Bookmarks))})
    EXPECT_EQ(button->focusPolicy(), Qt::TabFocus) << "Tab still reaches it, a click leaves no focus";
  // A click on a bar button, then Space: the book moves, the button is not
  // pressed again.
  int opened = 0;
  // Counts the panels' notices. A second press of the button would toggle the panel and raise the
  // count, even if the panel ended up open again.
  QObject::connect(screen->panels(), &WordViewerPanels::changed, screen.get(), [&] { ++opened; });
  clickWithFocus(screen->control(WordViewerScreen::Control::Bookmarks));
  letEventsRun(20);
  ASSERT_TRUE(reader.showBookmarksPanel());
  QWidget* focused = screen->window()->focusWidget();
  EXPECT_NE(focused, screen->control(WordViewerScreen::Control::Bookmarks));
  const int before = bar()->value();
  const int changes = opened;
  // The key goes where the window's focus really is, as from a keyboard, or to the screen when no
  // widget has it.
  press(focused ? focused : screen.get(), Qt::Key_Space);
  letEventsRun(20);
  EXPECT_TRUE(reader.showBookmarksPanel()) << "Space does not press the bookmarks button again";
  EXPECT_EQ(opened, changes);
  EXPECT_GT(bar()->value(), before) << "Space moved the book";
  // The script switch, clicked in book mode: Space turns the page, the
  // script stays.
  press(screen.get(), Qt::Key_Escape);
  ASSERT_TRUE(waitUntil([&] { return !reader.showBookmarksPanel(); }, "the panel to close"));
  screen->toggleBookPageTurnMode();
  ASSERT_TRUE(waitUntil([&] { return reader.pagination().bookPageRestored(); }, "the pages"));
  clickWithFocus(screen->scriptToggle()->button());
  ASSERT_TRUE(waitUntil([&] { return settings.useToteScript(); }, "the tote script"));
  // Switching the script lays the pages out again, so the page number is read only after the new
  // pages are in place.
  ASSERT_TRUE(waitUntil([&] { return reader.pagination().bookPageRestored(); }, "the pages in tote"));
  letEventsRun(20);
  focused = screen->window()->focusWidget();
  EXPECT_NE(focused, screen->scriptToggle()->button());
  const qint64 page = reader.pagination().currentPageIndex();
  press(focused ? focused : screen.get(), Qt::Key_Space);
  // Exactly one page on: a Space handled twice, by the focused widget and by the screen, would go
  // past it.
  EXPECT_TRUE(advanceUntil([&] { return reader.pagination().currentPageIndex() == page + 1; }, 16)) << "a page turned";
  letEventsRun(20);
  EXPECT_TRUE(settings.useToteScript()) << "Space does not switch the script back";
  screen->toggleBookPageTurnMode();
  ASSERT_TRUE(advanceUntil([&] { return !reader.scrollRestorePending(); }));
  runTask(settings.setUseToteScript(false));
}

TEST_F(WordViewerFrameTest, EscapeClosesTheSheetThenThePanelThenTheReader) {
  writeBytes(documentOf("k4"), paragraphs(30));
  WordViewerScreen* reader = openInNavigator(bookNamed("k4"));
  WordViewerScreenState& state = *reader->state();
  ASSERT_TRUE(waitUntil([&] { return state.contentLoaded(); }, "the book"));
  QWidget* list = reader->scrollArea()->viewport();

  // The action sheet over an open panel: the sheet goes first.
  reader->panels()->toggleContentsPanel();
  ASSERT_TRUE(state.showContentsPanel());
  // The sheet is opened by a direct call on the second segment, over the contents panel that is
  // already open, to get both at once.
  reader->segmentViews()->showSegmentActions(reader, state.segments()[1], 1);
  ASSERT_NE(reader->segmentViews()->actionSheet(), nullptr);
  QPointer<QWidget> sheet = reader->segmentViews()->actionSheet();
  press(sheet, Qt::Key_Escape);
  letEventsRun(20);
  // The sheet may be deleted or merely hidden by now; the guarded pointer allows for both.
  EXPECT_TRUE(!sheet || !sheet->isVisible());
  EXPECT_TRUE(state.showContentsPanel());
  EXPECT_EQ(navigator->top(), reader);
  press(list, Qt::Key_Escape);
  letEventsRun(20);
  EXPECT_FALSE(state.showContentsPanel());
  EXPECT_EQ(navigator->top(), reader);

  // The search panel, from its own field.
  reader->panels()->toggleSearchPanel();
  letEventsRun(20);
  ASSERT_NE(reader->panels()->searchPanel(), nullptr);
  // The field has the focus when the panel is in use, so Escape must get from it to the reader
  // even though a text field is handling the keys.
  press(reader->panels()->searchPanel()->queryField(), Qt::Key_Escape);
  letEventsRun(20);
  EXPECT_FALSE(state.showSearchPanel());
  EXPECT_EQ(navigator->top(), reader);

  reader->panels()->toggleBookmarksPanel();
  press(list, Qt::Key_Escape);
  letEventsRun(20);
  EXPECT_FALSE(state.showBookmarksPanel());
  EXPECT_EQ(navigator->top(), reader);

  // Nothing open: the reader goes.
  press(list, Qt::Key_Escape);
  ASSERT_TRUE(waitUntil([&] { return navigator->top() != reader; }, "the reader to go"));
}

TEST_F(WordViewerFrameTest, TheSearchFieldTakesTheKeyboardWhenThePanelOpens) {
  writeBytes(documentOf("k5"), paragraphs(30));
  openReader(bookNamed("k5"));
  screen->activateWindow();
  screen->setFocus();
  clickOn(screen->control(WordViewerScreen::Control::Search));
  ASSERT_TRUE(waitUntil([&] { return screen->panels()->searchPanel() != nullptr; }, "the search panel"));
  letEventsRun(20);
  EXPECT_EQ(screen->window()->focusWidget(), screen->panels()->searchPanel()->queryField());
  // Typed keys go into the field, not to the book, even those it leaves.
  const int before = bar()->value();
  QLineEdit* field = screen->panels()->searchPanel()->queryField();
  // The event carries its own text, because QLineEdit inserts the text of a key event and not its
  // key code; the `press` helper sends none.
  QKeyEvent space(QEvent::KeyPress, Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "));
  QApplication::sendEvent(field, &space);
  EXPECT_EQ(field->text(), QStringLiteral(" "));
  for (const int key : {Qt::Key_PageDown, Qt::Key_End}) press(field, key);
  EXPECT_EQ(bar()->value(), before);
}

TEST_F(WordViewerFrameTest, AnActionFromTheSheetRunsOnceAndTheSheetCloses) {
  writeBytes(documentOf("k6"), paragraphs(12));
  WordViewerScreenState& reader = openReader(bookNamed("k6"));
  ASSERT_TRUE(advanceUntil([&] { return !reader.scrollRestorePending(); }));
  // Counts the visible sheets and does not stop at the first, so a gesture that opened two of them
  // fails the wait for one.
  const auto openSheets = [&] {
    int shown = 0;
    for (QWidget* sheet : screen->findChildren<QWidget*>(QStringLiteral("SegmentActionSheet")))
      if (sheet->isVisible()) ++shown;
    return shown;
  };
  // A long press on the third paragraph, as a reader holds it.
  // Or a right click, whose context menu event reaches the text inside the
  // paragraph first and then, as a new event, each of its parents.
  const auto holdOn = [&](int position, bool rightClick) -> bool {
    for (QWidget* area : screen->findChildren<QWidget*>(QStringLiteral("SegmentGestureArea"))) {
      // A column set aside by a rebuild stays, hidden, while its views go
      // in slices: only the one shown can be pressed.
      if (!area->isVisible()) continue;
      // The gesture area does not know its segment; the position is a property on one of the
      // widgets around it, found by walking up the parents.
      QWidget* view = area;
      while (view && !view->property("capturePosition").isValid()) view = view->parentWidget();
      if (!view || view->property("capturePosition").toInt() != position) continue;
      const QPointF at(20, 10);
      if (rightClick) {
        // The event starts at the innermost widget under the point, where a real right click would
        // arrive, so it passes each parent on its way up.
        QWidget* inner = area->childAt(at.toPoint());
        if (!inner) inner = area;
        const QPoint local = inner->mapFrom(area, at.toPoint());
        QContextMenuEvent menu(QContextMenuEvent::Mouse, local, inner->mapToGlobal(local));
        QApplication::sendEvent(inner, &menu);
        return true;
      }
      QMouseEvent down(QEvent::MouseButtonPress, at, area->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton,
                       Qt::NoModifier);
      // The long press may make the views anew while the button is still down. The release is then
      // left out, since its target no longer exists.
      const QPointer<QWidget> pressed(area);
      QApplication::sendEvent(area, &down);
      clock->advance(700);
      letEventsRun(10);
      if (!pressed) return true;
      QMouseEvent up(QEvent::MouseButtonRelease, at, pressed->mapToGlobal(at), Qt::LeftButton, Qt::NoButton,
                     Qt::NoModifier);
      QApplication::sendEvent(pressed, &up);
      return true;
    }
    return false;
  };
  // The expected underline builds on the step before: on, still on after copying, off, on by a
  // right click, and off again. An action run twice would toggle back and miss the value.
  const struct {
    const char* entry;
    bool underlined;
    bool rightClick;
  } steps[] = {{"SegmentAction_format_underline", true, false},
               {"SegmentAction_content_copy", true, false},
               {"SegmentAction_format_underline", false, false},
               {"SegmentAction_format_underline", true, true},
               {"SegmentAction_format_underline", false, true}};
  for (const auto& step : steps) {
    SCOPED_TRACE(std::string(step.entry) + (step.rightClick ? " by a right click" : " by a long press"));
    ASSERT_TRUE(holdOn(2, step.rightClick));
    ASSERT_TRUE(waitUntil([&] { return openSheets() == 1; }, "one sheet"));
    auto* entry = screen->segmentViews()->actionSheet()->findChild<QPushButton*>(QString::fromLatin1(step.entry));
    ASSERT_NE(entry, nullptr);
    clickOn(entry);
    ASSERT_TRUE(waitUntil([&] { return openSheets() == 0; }, "the sheet to close"));
    letEventsRun(30);
    EXPECT_EQ(openSheets(), 0);
    EXPECT_EQ(reader.segments()[2].isUnderlined, step.underlined) << "the action ran once";
  }
  // The text copied in the second step is still on the clipboard, and it equals the segment's
  // plain text since underlining changes no letters.
  EXPECT_EQ(QGuiApplication::clipboard()->text(), segmentPlainText(reader.segments()[2]));
  // The underline reached the book's document.
  ASSERT_TRUE(
      waitUntil([&] { return !ReaderPositionWriteQueue::isPending(WordViewerScreenState::documentWriteKey("k6")); },
                "the document written"));
  const Json stored = Json::parse(fileBytes(documentOf("k6")).toStdString());
  ASSERT_TRUE(stored.is_array());
  // The default of true is the opposite of what is expected, so a document without the key fails:
  // the last step's false has to be written out.
  EXPECT_EQ(stored[2].value("underline", true), false);
}

}  // namespace
}  // namespace maralen::testing
