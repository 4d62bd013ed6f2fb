// The reader's gestures as a mouse makes them: presses and releases sent to
// the widgets under the pointer reach the screen's event filter, which
// feeds the pointer tracker. An edge drag closes the reader pushed on a
// real page stack; three quick clicks open an editor's media dialog.
#include "controllers/articles/article_reader_fixture.h"

#include "controllers/settings_controller.h"
#include "screens/articles/article_reader_screen.h"
#include "widgets/app_navigator.h"
#include "widgets/articles/article_editable_segments_view.h"

#include <QApplication>
#include <QDialog>
#include <QMouseEvent>
#include <QScrollArea>
#include <QStackedWidget>

namespace maralen::testing {
namespace {

// Eight short numbered paragraphs under the id `a1`; the loop index goes into the text and also
// into `paragraph` as its position.
Json shortArticle() {
  Json segments = Json::array();
  for (int i = 0; i < 8; ++i)
    segments.push_back(
        paragraph(QStringLiteral("%1. Көктемгі жайлауда ауыл жиналып, ақсақал ертегі айтты.").arg(i), i));
  return articleJson(QStringLiteral("a1"), QStringLiteral("Дала кеші"), contentOf(segments));
}

class ArticleReaderGesturesTest : public ArticleReaderTest {
 protected:
  // The fixture's own set-up comes first. `root` is added before the stack is shown, so a page
  // lies under each reader the tests push, and a closed reader can be told by `root` being on top
  // again.
  void SetUp() override {
    ArticleReaderTest::SetUp();
    pages = std::make_unique<QStackedWidget>();
    pages->resize(480, 860);
    navigator = std::make_unique<AppNavigator>(pages.get());
    root = new QWidget;
    pages->addWidget(root);
    pages->show();
  }
  // A failed assertion can leave a reader open, so it is popped here and its task finishes while
  // the navigator still exists. The navigator was given a raw pointer to the stack and therefore
  // goes before it. The settings are one shared instance, so the script is put back for the tests
  // that follow.
  void TearDown() override {
    if (reader) {
      AppNavigator::pop(reader);
      waitForClose();
    }
    navigator.reset();
    pages.reset();
    letEventsRun(20);
    SettingsController& settings = SettingsController::instance();
    runTask(settings.setUseToteScript(false));
    ArticleReaderTest::TearDown();
  }

  // Pushes a reader of the article, settled, for `user`.
  ArticleReaderScreen& push(std::optional<UserModel> user = std::nullopt) {
    reader = new ArticleReaderScreen(articleOf(shortArticle()), std::nullopt, &SettingsController::instance());
    // The task is kept because it is ready only once the page has been closed; `waitForClose`
    // looks at it together with the `QPointer`.
    opening.emplace(navigator->push(reader));
    // Presses are aimed at fixed coordinates, so the page has to stop moving first: built, no work
    // pending, stored scroll place applied.
    EXPECT_TRUE(waitUntil([&] {
      return reader->scrollView() && reader->state()->pendingWork() == 0 && !reader->state()->scrollRestorePending();
    }));
    if (user) {
      // The user is set on a settled page, and the wait expects the editor's view to appear. A
      // user without that view would fail here, so plain readers are pushed with no user.
      reader->state()->setCurrentUser(std::move(user));
      EXPECT_TRUE(waitUntil([&] { return reader->editableView() != nullptr; }, "the editor view"));
    }
    letEventsRun(20);
    return *reader;
  }

  // Closed means both that the pushed task is ready and that the widget is deleted, which empties
  // `reader`. A failed ASSERT leaves only this helper, not the test that called it.
  void waitForClose() {
    ASSERT_TRUE(opening);
    ASSERT_TRUE(waitUntil([&] { return opening->isReady() && !reader; }, "the reader closes"));
    opening.reset();
  }

  // One mouse event on the widget under `at` (the reader's coordinates),
  // as the window would deliver it; the release goes where the press went.
  void mouse(QEvent::Type type, QPoint at) {
    // The target is chosen at the press and kept for the release, even if the pointer has moved
    // over another widget. With no child at the point, or if that child is deleted in between, the
    // reader itself gets the event.
    if (type == QEvent::MouseButtonPress) pressed = reader->childAt(at);
    QWidget* target = pressed ? pressed.data() : reader.data();
    const QPoint local = target->mapFrom(reader, at);
    QMouseEvent event(type, local, target->mapToGlobal(local), Qt::LeftButton,
                      type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton, Qt::NoModifier);
    // Timestamps rise by one per event, whatever the gesture's length. The 300 ms and 900 ms drags
    // differ only by what `drag` adds to the clock.
    event.setTimestamp(++stamp);
    QApplication::sendEvent(target, &event);
  }

  // A press at `from`, `ms` later on the clock a release at `to`.
  void drag(QPoint from, QPoint to, qint64 ms) {
    mouse(QEvent::MouseButtonPress, from);
    clock->advance(ms);
    mouse(QEvent::MouseButtonRelease, to);
  }

  // Looks by object name among the reader's descendants; null both when no dialog exists and when
  // the reader is gone.
  QDialog* mediaDialog() const {
    return reader ? reader->findChild<QDialog*>(QStringLiteral("MediaInsertDialog")) : nullptr;
  }

  static UserModel editorUser() {
    UserModel editor;
    editor.id = QStringLiteral("e1");
    editor.setRoles({QStringLiteral("editor")});
    return editor;
  }

  std::unique_ptr<QStackedWidget> pages;
  std::unique_ptr<AppNavigator> navigator;
  QWidget* root = nullptr;
  QPointer<ArticleReaderScreen> reader;
  std::optional<QCoro::Task<std::optional<QVariant>>> opening;
  QPointer<QWidget> pressed;
  quint64 stamp = 1'000;
};

TEST_F(ArticleReaderGesturesTest, AMouseDragFromTheTrailingEdgeClosesTheReader) {
  // The page is 480 wide, so x = 472 and x = 8 both lie 8 pixels inside an edge. A closing drag
  // covers 90 pixels inwards in 300 ms. The last three rows each change one thing: 60 pixels
  // instead of 90, 60 pixels of downward drift, or 900 ms.
  const struct {
    const char* name;
    bool tote;
    QPoint from;
    QPoint to;
    qint64 ms;
    bool closes;
  } rows[] = {
      {"from the right edge, left to right", false, {472, 420}, {382, 420}, 300, true},
      {"from the left edge, left to right", false, {8, 420}, {98, 420}, 300, false},
      {"from the left edge in tote", true, {8, 420}, {98, 420}, 300, true},
      {"from the right edge in tote", true, {472, 420}, {382, 420}, 300, false},
      {"too short", false, {472, 420}, {412, 420}, 300, false},
      {"60 pixels down as well", false, {472, 420}, {382, 480}, 300, false},
      {"held 0.9 s", false, {472, 420}, {382, 420}, 900, false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    // Set before the push, so that the screen is built in the row's direction; tote mirrors the
    // layout and with it the edge that closes.
    runTask(SettingsController::instance().setUseToteScript(row.tote));
    ArticleReaderScreen& screen = push();
    ASSERT_EQ(screen.width(), 480);
    ASSERT_EQ(screen.layoutDirection(), row.tote ? Qt::RightToLeft : Qt::LeftToRight);
    drag(row.from, row.to, row.ms);
    // Read before any waiting, because `screen` refers to a widget that the closing rows delete.
    EXPECT_EQ(screen.state()->activePointerCount(), 0);
    if (row.closes) {
      waitForClose();
      EXPECT_EQ(navigator->top(), root);
    } else {
      // Gives an unwanted close the time to happen before the reader is declared still open.
      letEventsRun(30);
      ASSERT_TRUE(reader) << "the reader closed";
      EXPECT_FALSE(opening->isReady());
      AppNavigator::pop(reader);
      waitForClose();
    }
  }
}

TEST_F(ArticleReaderGesturesTest, ThreeQuickClicksOpenTheMediaDialogForAnEditorOnly) {
  // The gap runs from a release to the next press, and each click lasts 40 ms. Three clicks
  // therefore take 520 ms with 200 ms gaps and 1720 ms with 800 ms gaps.
  const struct {
    const char* name;
    bool editor;
    qint64 gapMs;
    bool opens;
  } rows[] = {
      {"an editor, 200 ms apart", true, 200, true},
      {"an editor, 800 ms apart", true, 800, false},
      {"a reader, 200 ms apart", false, 200, false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    ArticleReaderScreen& screen = push(row.editor ? std::optional<UserModel>(editorUser()) : std::nullopt);
    const QPoint at(240, 300);
    // The point must lie inside the scrolled article; a press on the bar would prove nothing about
    // taps on the text.
    ASSERT_TRUE(screen.scrollView()->isAncestorOf(screen.childAt(at)));
    for (int tap = 0; tap < 3; ++tap) {
      if (tap > 0) clock->advance(row.gapMs);
      // The release lands 3 pixels right and 2 down, so a slightly unsteady click still has to
      // count as a tap.
      drag(at, at + QPoint(3, 2), 40);
    }
    letEventsRun(30);
    EXPECT_EQ(screen.state()->mediaDialogRequests(), row.opens ? 1 : 0);
    EXPECT_EQ(screen.state()->isMediaDialogOpen(), row.opens);
    EXPECT_EQ(mediaDialog() != nullptr, row.opens);
    if (row.opens) {
      // Three more while it is open ask again but open no second one.
      for (int tap = 0; tap < 3; ++tap) {
        clock->advance(row.gapMs);
        drag(at, at, 40);
      }
      letEventsRun(10);
      // The second triple raises the request count from 1 to 2, while the search by name still
      // finds a single dialog.
      EXPECT_EQ(reader->state()->mediaDialogRequests(), 2);
      EXPECT_EQ(reader->findChildren<QDialog*>(QStringLiteral("MediaInsertDialog")).size(), 1);
      mediaDialog()->reject();
      ASSERT_TRUE(waitUntil([&] { return !reader->state()->isMediaDialogOpen(); }, "the dialog closes"));
    }
    EXPECT_TRUE(reader) << "a tap never closes the reader";
    AppNavigator::pop(reader);
    waitForClose();
  }
}

}  // namespace
}  // namespace maralen::testing
