// The article reader's action bar, share menu, editor mode and exit question
// drawn offscreen in both scripts and themes, and its two exports against a
// temporary Downloads folder: the full-length screenshot in parts and the
// PDF, whose pages are read back with poppler's tools. The pictures go where
// MARALEN_SCREENSHOT_DIR points (else into the test's temporary folder).
#include "controllers/articles/article_reader_fixture.h"

#include "controllers/settings_controller.h"
#include "platform/save_folders.h"
#include "platform/url_launcher.h"
#include "screens/articles/article_reader_screen.h"
#include "storage/platform_preferences.h"
#include "widgets/articles/article_action_bar.h"
#include "widgets/articles/article_editable_segments_view.h"
#include "widgets/spinner.h"
#include "widgets/tote_text.h"
#include "widgets/tote_text_transformer.h"

#include <QAbstractButton>
#include <QDialog>
#include <QLayout>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollArea>
#include <QScrollBar>
#include <QTemporaryDir>

#include <cmath>
#include <limits>

namespace maralen::testing {
namespace {

QString shotPath(const QString& name) {
  // An unset variable and an empty one both read as empty, and both lead to the temporary folder.
  const QString named = qEnvironmentVariable("MARALEN_SCREENSHOT_DIR");
  return QDir(AppPaths::ensure(named.isEmpty() ? QDir(AppPaths::temporary()).filePath(QStringLiteral("screenshots"))
                                               : named))
      .filePath(name + QStringLiteral(".png"));
}

// Downloads is the test's own folder. The other two places are absent, so an export that fell back
// on them would find none and could not write into the real home.
class TempDownloads final : public SaveFolders {
 public:
  explicit TempDownloads(QString path) : path_(std::move(path)) {}
  std::optional<QString> downloads() const override { return path_; }
  std::optional<QString> documents() const override { return std::nullopt; }
  std::optional<QString> home() const override { return std::nullopt; }

 private:
  QString path_;
};

// Keeps the addresses instead of opening them and answers true, so the caller goes on as if a file
// manager had appeared.
class FolderLauncher final : public UrlLauncher {
 public:
  bool openUrl(const QUrl& url) override {
    opened << url;
    return true;
  }
  QList<QUrl> opened;
};

// The paragraph count sets the page's length, and with it how many parts or pages an export needs.
// The id also appears in the screenshot's file name and in the key of the stored scroll position.
Json longArticle(int paragraphs, const QString& title = QStringLiteral("Дала кеші"),
                 const QString& id = QStringLiteral("a1")) {
  Json segments = Json::array();
  for (int i = 0; i < paragraphs; ++i)
    segments.push_back(paragraph(
        QStringLiteral("%1. Көктемгі жайлауда ауыл жиналып, ақсақал ертегі айтты. Балалар от басында отырды.").arg(i),
        i));
  return articleJson(id, title, contentOf(segments));
}

class ArticleReaderActionsTest : public ArticleReaderTest {
 protected:
  void SetUp() override {
    ArticleReaderTest::SetUp();
    ASSERT_TRUE(downloads.isValid());
    // The folders object is a member of this fixture and is passed as a plain pointer, so TearDown
    // has to take it out again before the fixture is destroyed.
    SaveFolders::setInstance(&folders);
    UrlLauncher::install(launcher);
  }
  void TearDown() override {
    // The reader goes first, while the folders, the launcher and the base fixture it may use are
    // still in place. Deleting a null pointer does nothing, so a test that made no reader is fine.
    // The events run next let its deferred deletions finish.
    delete reader;
    letEventsRun(20);
    SaveFolders::setInstance(nullptr);
    UrlLauncher::install(nullptr);
    SettingsController& settings = SettingsController::instance();
    // The settings are one object for the whole process, so script and theme are put back for the
    // next test.
    runTask(settings.setUseToteScript(false));
    runTask(settings.setDarkMode(false));
    ArticleReaderTest::TearDown();
  }

  // The reference returned is good until the next show() or TearDown, as both delete the reader.
  // The fixed size keeps the layout, and with it the exports' page counts, steady.
  ArticleReaderScreen& show(const Json& article) {
    delete reader;
    reader = new ArticleReaderScreen(articleOf(article), std::nullopt, &SettingsController::instance());
    reader->resize(480, 860);
    reader->show();
    // EXPECT is used because ASSERT cannot stand in a function that returns a value.
    EXPECT_TRUE(waitUntil([&] { return reader->scrollView() && reader->state()->pendingWork() == 0; }));
    // A scroll position restored late would overwrite the one a test sets next, so show() waits
    // until the restore is over.
    EXPECT_TRUE(waitUntil([&] { return !reader->state()->scrollRestorePending(); }, "the page is restored"));
    letEventsRun(30);
    return *reader;
  }

  // Runs the task on the virtual clock: each capture waits 120 ms.
  void runOnClock(QCoro::Task<void>& task) {
    ASSERT_TRUE(waitUntil(
        [&] {
          // Looked at before the clock moves, so a finished task does not push the time on and set
          // off other timers.
          if (task.isReady()) return true;
          clock->advance(ArticleReaderScreenState::kCaptureSettleMs);
          letEventsRun(2);
          return task.isReady();
        },
        "the export ends"));
  }

  // Sorted by name, which puts the parts of a screenshot in their order as long as the part number
  // has one digit.
  QStringList savedFiles() const { return QDir(downloads.path()).entryList(QDir::Files, QDir::Name); }

  // Declared before the folders object, whose initializer reads this path; members are built in
  // the order they are declared.
  QTemporaryDir downloads;
  TempDownloads folders{downloads.path()};
  std::shared_ptr<FolderLauncher> launcher = std::make_shared<FolderLauncher>();
  // Becomes null when the reader is destroyed, which is how a test can tell whether the reader
  // closed itself.
  QPointer<ArticleReaderScreen> reader;
};

TEST_F(ArticleReaderActionsTest, TheBarMenuEditorAndExitQuestionInBothScriptsAndThemes) {
  SettingsController& settings = SettingsController::instance();
  UserModel editor;
  editor.id = QStringLiteral("e1");
  editor.setRoles({QStringLiteral("editor")});
  for (const bool tote : {false, true})
    for (const bool dark : {false, true}) {
      // Two scripts by two themes give four rounds, with names such as "tote_dark". The name marks
      // both the failure trace and the pictures, so no round overwrites another's.
      const QString name = QStringLiteral("%1_%2").arg(tote ? "tote" : "cyrillic", dark ? "dark" : "light");
      SCOPED_TRACE(name.toStdString());
      runTask(settings.setUseToteScript(tote));
      runTask(settings.setDarkMode(dark));
      ArticleReaderScreen& screen = show(longArticle(12));
      ArticleActionBar* bar = screen.actionBar();
      ASSERT_TRUE(bar && bar->isVisible());
      EXPECT_TRUE(bar->likeButton()->isEnabled());
      EXPECT_GT(bar->circle()->percent(), 0);
      // Compared with the transformer's own output, so the same line holds in both scripts.
      EXPECT_EQ(bar->likeButton()->toolTip(), ToteTextTransformer::transform(QStringLiteral("Ұнату")));
      // Liked before the picture is taken, so the bar is drawn with its like set.
      runTask(screen.state()->toggleArticleLike());
      letEventsRun(30);
      ASSERT_TRUE(screen.grab().save(shotPath(QStringLiteral("article_actions_bar_") + name)));
      EXPECT_EQ(screen.editableView(), nullptr) << "a reader sees the reading view only";

      // The share menu over the page.
      screen.showShareMenu();
      ASSERT_TRUE(waitUntil([&] { return screen.window()->findChild<QWidget*>(QStringLiteral("ArticleShareMenu")); }));
      letEventsRun(30);
      ASSERT_TRUE(screen.window()->grab().save(shotPath(QStringLiteral("article_actions_share_") + name)));
      QWidget* menu = screen.window()->findChild<QWidget*>(QStringLiteral("ArticleShareMenu"));
      EXPECT_TRUE(menu->findChild<QPushButton*>(QStringLiteral("ArticleSharePdf")));
      // Closed, with events run after it, so the menu does not lie over the editor's picture.
      menu->close();
      letEventsRun(20);

      // Editor mode: the editable rows and the save buttons.
      screen.state()->setCurrentUser(editor);
      ASSERT_TRUE(waitUntil([&] { return screen.editableView() != nullptr; }, "the editor mode"));
      screen.state()->startEditingSegment(1);
      // The view is asked for anew at each try, because starting an edit can replace it and a
      // pointer kept from before could be stale.
      ASSERT_TRUE(waitUntil([&] { return screen.editableView() && screen.editableView()->editor(); }));
      // This unsaved text is what makes shouldBlockBackPop() true below, so that leaving raises a
      // question.
      screen.editableView()->editor()->setPlainText(QStringLiteral("Түзетілген абзац: ауыл кеші."));
      letEventsRun(40);
      EXPECT_TRUE(screen.barSaveButton()->isVisible());
      ASSERT_TRUE(screen.grab().save(shotPath(QStringLiteral("article_actions_editor_") + name)));

      // The exit question; "Бас тарту" keeps the reader open.
      EXPECT_TRUE(screen.state()->shouldBlockBackPop());
      // The request stays open until the dialog is answered. Its task is therefore kept and run to
      // its end only after the click on cancel; running it here would wait for an answer that
      // cannot come.
      QCoro::Task<void> leaving = screen.state()->handleExitRequest(QStringLiteral("article_reader_swipe_back"));
      ASSERT_TRUE(waitUntil([&] { return screen.findChild<QDialog*>(QStringLiteral("ArticleExitSaveDialog")); }));
      QDialog* dialog = screen.findChild<QDialog*>(QStringLiteral("ArticleExitSaveDialog"));
      letEventsRun(40);
      ASSERT_TRUE(dialog->grab().save(shotPath(QStringLiteral("article_actions_exit_") + name)));
      QStringList order;
      // The children are listed in the order they were added, so this compares the sequence of the
      // buttons and not just their presence.
      for (QPushButton* button : dialog->findChildren<QPushButton*>()) order << button->objectName();
      EXPECT_EQ(order, (QStringList{QStringLiteral("ArticleExitCancel"), QStringLiteral("ArticleExitDiscard"),
                                    QStringLiteral("ArticleExitSave")}));
      dialog->findChild<QPushButton*>(QStringLiteral("ArticleExitCancel"))->click();
      runTask(leaving);
      EXPECT_TRUE(reader) << "cancel closed the reader";
      // The edit is dropped and the user removed, so the round ends with no open change before
      // show() deletes this reader.
      screen.state()->cancelEditingSegment();
      screen.state()->setCurrentUser(std::nullopt);
    }
}

TEST_F(ArticleReaderActionsTest, TheFullLengthScreenshotIsSavedInPartsAndThePageComesBack) {
  ArticleReaderScreen& screen = show(longArticle(260));
  QScrollBar* bar = screen.scrollView()->verticalScrollBar();
  // Measured in logical pixels. The ratio used below is at least 1, so a scroll range above 8,000
  // gives more than 8,000 rows and so at least two parts.
  ASSERT_GT(bar->maximum(), 8'000) << "the article must need more than one part";
  // Any place other than the top, so that a reader left at the start after the capture would be
  // noticed.
  bar->setValue(1'500);
  letEventsRun(20);
  const QString positionKey = ArticleReaderScreenState::articleScrollStorageKey(QStringLiteral("a1"), std::nullopt);
  // The position is stored after a delay on the virtual clock, so time has to move before there is
  // anything to read.
  clock->advance(1'000);
  ASSERT_TRUE(waitUntil([&] { return runTask(PlatformPreferences::getInstance())->getString(positionKey).has_value(); },
                        "the position is stored"));
  const std::optional<QString> storedBefore = runTask(PlatformPreferences::getInstance())->getString(positionKey);

  QCoro::Task<void> saving = screen.state()->saveArticleScreenshot();
  // The task has already run up to its first wait, so the export must be marked, and sharing
  // locked, before any event is handled.
  EXPECT_TRUE(screen.state()->isExporting());
  EXPECT_FALSE(screen.actionBar()->shareButton()->isEnabled());
  runOnClock(saving);
  EXPECT_EQ(bar->value(), 1'500) << "the page is back where it was";
  EXPECT_FALSE(screen.state()->isExporting());
  const QStringList files = savedFiles();
  // The ratio the pictures are expected in: the screen's own, held between 1 and 3.
  const double ratio = std::clamp(screen.devicePixelRatioF(), 1.0, 3.0);
  // The scroll range leaves out the last screenful, so the viewport's height is added. A range of
  // 9,000 with a viewport of 700 at ratio 1 gives 9,700 rows.
  const int canvas = int(std::ceil((bar->maximum() + screen.scrollView()->viewport()->height()) * ratio));
  // Rounds up: 9,700 rows give 17,699 / 8,000 = 2 parts, and exactly 8,000 rows stay in 1.
  const int parts = (canvas + 7'999) / 8'000;
  ASSERT_EQ(files.size(), parts) << files.join(u' ').toStdString();
  int rows = 0;
  for (int i = 0; i < files.size(); ++i) {
    EXPECT_TRUE(files.at(i).startsWith(QStringLiteral("article_a1_"))) << files.at(i).toStdString();
    EXPECT_TRUE(files.at(i).endsWith(QStringLiteral("_part%1.png").arg(i + 1))) << files.at(i).toStdString();
    const QImage part(QDir(downloads.path()).filePath(files.at(i)));
    ASSERT_FALSE(part.isNull());
    EXPECT_LE(part.height(), 8'000);
    rows += part.height();
  }
  // The heights must add up to the whole page. A missing strip would make the sum smaller, a strip
  // saved twice would make it larger.
  EXPECT_EQ(rows, canvas);
  EXPECT_TRUE(screen.state()->notices().back().text.startsWith(
      QStringLiteral("Мақаланың толық скриншоты %1 бөлік болып Downloads қалтасына сақталды").arg(parts)));
  // The jumps of the capture stored nothing.
  clock->advance(1'000);
  letEventsRun(20);
  const std::optional<QString> storedAfter = runTask(PlatformPreferences::getInstance())->getString(positionKey);
  ASSERT_TRUE(storedAfter);
  // Compared as parsed positions, so a mere difference in how the text is written does not count.
  EXPECT_EQ(SavedArticleScrollPosition::parse(*storedAfter), SavedArticleScrollPosition::parse(*storedBefore))
      << storedAfter->toStdString();

  // A short article is one file without a part number.
  for (const QString& file : files) QFile::remove(QDir(downloads.path()).filePath(file));
  // This deletes the first reader, so screen and bar must not be used from here on; the lines
  // below go through the reader member. The other id keeps the first article's stored position out
  // of play.
  show(longArticle(3, QStringLiteral("Қысқа"), QStringLiteral("r1")));
  QCoro::Task<void> once = reader->state()->saveArticleScreenshot();
  runOnClock(once);
  ASSERT_EQ(savedFiles().size(), 1);
  EXPECT_FALSE(savedFiles().front().contains(QStringLiteral("_part")));
  EXPECT_TRUE(reader->state()->notices().back().text.startsWith(
      QStringLiteral("Мақаланың толық скриншоты Downloads қалтасына сақталды")));
}

TEST_F(ArticleReaderActionsTest, ThePdfHasAPageForEverySliceAndLandsInDownloads) {
  // The colon in the title cannot stay in every file system's names; the saved file is expected to
  // have an underscore in its place.
  ArticleReaderScreen& screen = show(longArticle(60, QStringLiteral("Dala kesh: 2")));
  QScrollBar* bar = screen.scrollView()->verticalScrollBar();
  bar->setValue(700);
  letEventsRun(20);
  QCoro::Task<void> exporting = screen.state()->exportPdf();
  runOnClock(exporting);
  EXPECT_EQ(bar->value(), 700);
  // The message is fetched with value(), which gives an empty notice when the list is empty, where
  // back() would not be allowed.
  ASSERT_EQ(savedFiles(), QStringList{QStringLiteral("Dala kesh_ 2.pdf")})
      << screen.state()->notices().value(screen.state()->notices().size() - 1).text.toStdString();
  ASSERT_EQ(launcher->opened.size(), 1);
  // The folder is opened, not the PDF, and the check before this one holds it to a single time.
  EXPECT_EQ(launcher->opened.front(), QUrl::fromLocalFile(QDir(downloads.path()).absolutePath()));
  const QString pdf = QDir(downloads.path()).filePath(savedFiles().front());
  const double ratio = std::clamp(screen.devicePixelRatioF(), 1.0, 3.0);
  const int width = int(screen.scrollView()->viewport()->width() * ratio);
  const int canvas = int(std::ceil((bar->maximum() + screen.scrollView()->viewport()->height()) * ratio));
  // A slice has the proportions of an A4 sheet, whose height is about 1.414 times its width. A
  // width of 480 gives 678.72, rounded to 679 rows.
  const int slice = int(std::lround(width * 1.414));
  // Rounds up, so a last, partly filled slice gets its page: 7,000 rows in slices of 679 give
  // 7,678 / 679 = 11 pages.
  const int pages = (canvas + slice - 1) / slice;
  QProcess info;
  info.start(QStringLiteral("pdfinfo"), {pdf});
  // This is also false when the program could not be started, hence the hint in the message.
  ASSERT_TRUE(info.waitForFinished(30'000)) << "pdfinfo did not run (install poppler-utils)";
  const QString details = QString::fromUtf8(info.readAllStandardOutput());
  // The line end in the pattern closes the number, so an expected 1 does not match a count of 1
  // followed by more digits.
  EXPECT_TRUE(details.contains(QRegularExpression(QStringLiteral("Pages:\\s+%1\\n").arg(pages))))
      << details.toStdString();
  EXPECT_TRUE(details.contains(QStringLiteral("(A4)"))) << details.toStdString();
  // The first page holds the article's text: not a blank sheet.
  QProcess render;
  // The tool adds the page number and the ending to this prefix, so the file is found by a pattern
  // afterwards.
  const QString prefix = QDir(AppPaths::temporary()).filePath(QStringLiteral("pdfpage"));
  // Page 1 alone, at 40 dots an inch: an A4 sheet is then only about 331 by 468 pixels, enough to
  // tell text from blank paper.
  render.start(QStringLiteral("pdftoppm"),
               {QStringLiteral("-png"), QStringLiteral("-r"), QStringLiteral("40"), QStringLiteral("-f"),
                QStringLiteral("1"), QStringLiteral("-l"), QStringLiteral("1"), pdf, prefix});
  ASSERT_TRUE(render.waitForFinished(30'000));
  const QStringList rendered = QDir(AppPaths::temporary()).entryList({QStringLiteral("pdfpage*.png")});
  ASSERT_EQ(rendered.size(), 1);
  const QImage page(QDir(AppPaths::temporary()).filePath(rendered.front()));
  // Counts the pixels darker than middle grey. A picture that could not be read has no pixels, so
  // it stays at 0 and fails the check as well.
  int dark = 0;
  for (int y = 0; y < page.height(); ++y)
    for (int x = 0; x < page.width(); ++x) dark += qGray(page.pixel(x, y)) < 128;
  EXPECT_GT(dark, 50) << "the first page is blank";
}

TEST_F(ArticleReaderActionsTest, AScreenshotWithoutAnArticleSaysSo) {
  // The refusal ends the loading with no article, the state this test needs.
  fake.route("GET", QStringLiteral("/api/Articles/zz"), FakeAnswer::json(Json{{"error", "down"}}, 503));
  // Built from an id and not from a ready article, so it has to load; show() covers only the other
  // case. Keeping it in the member lets TearDown delete it.
  reader = new ArticleReaderScreen(std::nullopt, QStringLiteral("zz"), &SettingsController::instance());
  reader->resize(480, 860);
  reader->show();
  ASSERT_TRUE(waitUntil([&] { return !reader->state()->isLoading(); }));
  // Run without moving the clock: with nothing to capture, the task must end before any settling
  // wait.
  runTask(reader->state()->saveArticleScreenshot());
  EXPECT_EQ(reader->state()->notices().back().text, ArticleReaderScreenState::kNoArticleToSaveText);
  EXPECT_TRUE(savedFiles().isEmpty());
}

TEST_F(ArticleReaderActionsTest, TheSaveButtonsFollowTheChangesAndShowARunningSave) {
  SettingsController& settings = SettingsController::instance();
  UserModel editor;
  editor.id = QStringLiteral("e1");
  editor.setRoles({QStringLiteral("editor")});
  for (const bool tote : {false, true})
    for (const bool dark : {false, true}) {
      const QString name = QStringLiteral("%1_%2").arg(tote ? "tote" : "cyrillic", dark ? "dark" : "light");
      SCOPED_TRACE(name.toStdString());
      runTask(settings.setUseToteScript(tote));
      runTask(settings.setDarkMode(dark));
      // A new gate for each round, since the previous one has been released and would no longer
      // hold the save back.
      auto gate = std::make_shared<FakeGate>();
      // The answer is a success that waits at the gate, which keeps the save running for as long
      // as the test looks at it.
      FakeAnswer stalled = FakeAnswer::json(Json{{"ok", true}}, 204);
      stalled.stall = gate;
      fake.route("PUT", QStringLiteral("/api/Articles/a1"), stalled);
      ArticleReaderScreen& screen = show(longArticle(5));
      ArticleReaderScreenState* state = screen.state();
      state->setCurrentUser(editor);
      ASSERT_TRUE(waitUntil([&] { return screen.editableView() != nullptr; }, "the editor mode"));
      letEventsRun(20);

      // The bar's save comes first among the actions, idle without changes.
      auto* barSave = qobject_cast<QAbstractButton*>(screen.barSaveButton());
      ASSERT_TRUE(barSave);
      EXPECT_TRUE(barSave->isVisible());
      EXPECT_FALSE(barSave->isEnabled());
      EXPECT_EQ(barSave->toolTip(), ToteTextTransformer::transform(&settings, QStringLiteral("Өзгерістерді сақтау")));
      QLayout* bar = barSave->parentWidget()->layout();
      // The places are checked relative to the save: if it stood at 2, the title would be at 1,
      // the script toggle at 3 and the settings at 4.
      const int saveAt = bar->indexOf(barSave);
      EXPECT_EQ(saveAt + 1, bar->indexOf(screen.findChild<QWidget*>(QStringLiteral("ArticleReaderScriptToggle"))));
      EXPECT_EQ(saveAt + 2, bar->indexOf(screen.findChild<QWidget*>(QStringLiteral("ArticleReaderSettings"))));
      EXPECT_EQ(saveAt - 1, bar->indexOf(screen.titleView()));
      ASSERT_TRUE(screen.saveChangesButton());
      EXPECT_FALSE(screen.saveChangesButton()->isVisible()) << "nothing to save yet";
      EXPECT_FALSE(screen.editableView()->isHighlighted(1));

      // An edit in place: the segment is marked as this editor's, and both
      // saves are offered, the lower one below the related articles.
      const QPointer<ArticleEditableSegmentsView> unedited = screen.editableView();
      state->startEditingSegment(1);
      state->setEditingText(QStringLiteral("Түзетілген абзац: ауыл кеші."));
      // This closes the edit of one segment and keeps the text as a change in the article. The
      // request to the service follows with the click on the bar's save.
      runTask(state->saveEditingSegment());
      // The page is drawn again without the in-place editor.
      ASSERT_TRUE(waitUntil(
          [&] {
            return screen.editableView() && screen.editableView() != unedited && !screen.editableView()->editor() &&
                   screen.saveChangesButton() && screen.saveChangesButton()->isVisible();
          },
          "the lower save"));
      QPushButton* below = screen.saveChangesButton();
      EXPECT_TRUE(screen.editableView()->isHighlighted(1));
      letEventsRun(30);
      ASSERT_TRUE(screen.grab().save(shotPath(QStringLiteral("article_actions_edited_") + name)));
      // Only the edited segment may be marked; its neighbour stays plain.
      EXPECT_FALSE(screen.editableView()->isHighlighted(0));
      EXPECT_TRUE(barSave->isEnabled());
      EXPECT_TRUE(below->isEnabled());
      EXPECT_EQ(below->text(), ToteTextTransformer::transform(&settings, QStringLiteral("Өзгерістерді сақтау")));
      QWidget* content = screen.scrollView()->widget();
      auto* related = screen.findChild<ToteText*>(QStringLiteral("ArticleRelatedMessage"));
      ASSERT_TRUE(related);
      // Both are mapped to the scrolled content, since they may have different parents. The
      // button's top must lie below the message's bottom edge.
      EXPECT_GT(below->mapTo(content, QPoint(0, 0)).y(), related->mapTo(content, QPoint(0, related->height())).y());
      // The 40 pixels leave room for margins at the sides.
      EXPECT_GT(below->width(), content->width() - 40) << "across the column";

      // A running save: a ring in the bar and in the lower button.
      barSave->click();
      // Waits for the request to arrive at the gate as well as for the flag, so the save is known
      // to be held at the service and cannot end during the checks.
      ASSERT_TRUE(waitUntil([&] { return state->isSavingChanges() && gate->arrivals() > 0; }, "the save runs"));
      letEventsRun(20);
      // Fetched again, since the start of the save may have drawn the page anew and replaced the
      // button.
      below = screen.saveChangesButton();
      ASSERT_TRUE(below);
      EXPECT_FALSE(barSave->isEnabled());
      auto* barRing = barSave->findChild<Spinner*>(QStringLiteral("ArticleReaderBarSaveRing"));
      ASSERT_TRUE(barRing);
      EXPECT_TRUE(barRing->isVisible());
      EXPECT_TRUE(below->isVisible());
      EXPECT_FALSE(below->isEnabled());
      EXPECT_EQ(below->text(), ToteTextTransformer::transform(&settings, QStringLiteral("Сақталуда...")));
      EXPECT_TRUE(below->findChild<Spinner*>(QStringLiteral("ArticleReaderSaveChangesRing"))->isVisible());
      QScrollBar* scroll = screen.scrollView()->verticalScrollBar();
      // The lower button sits at the end of the page, so the picture needs the page scrolled all
      // the way down.
      scroll->setValue(scroll->maximum());
      letEventsRun(40);
      ASSERT_TRUE(screen.grab().save(shotPath(QStringLiteral("article_actions_saving_") + name)));

      gate->release();
      ASSERT_TRUE(waitUntil([&] { return !state->isSavingChanges(); }, "the save ends"));
      ASSERT_TRUE(waitUntil([&] { return screen.saveChangesButton() && !screen.saveChangesButton()->isVisible(); },
                            "the lower save goes"));
      // The bar's save stays in its place but goes idle, as there are no changes left, while the
      // lower one disappears.
      EXPECT_FALSE(barSave->isEnabled());
      EXPECT_FALSE(barRing->isVisible());
      EXPECT_EQ(state->notices().back().text, ArticleReaderScreenState::kSavedText);
      // Without the editor role the bar's save is hidden altogether, not just disabled.
      state->setCurrentUser(std::nullopt);
      ASSERT_TRUE(waitUntil([&] { return !barSave->isVisible(); }, "a reader has no save"));
    }
}

TEST_F(ArticleReaderActionsTest, APartThatCannotBeAllocatedReportsTheFailedCapture) {
  // Both exports fail for the same reason and differ in the prefix of their message.
  const struct {
    bool pdf;
    QString message;
  } rows[] = {
      {false, QStringLiteral("Сақтау қатесі: Скриншот алу сәтсіз")},
      {true, QStringLiteral("PDF сақтау қатесі: Скриншот алу сәтсіз")},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.pdf ? "pdf" : "screenshot");
    ArticleReaderScreen& screen = show(longArticle(40));
    QScrollBar* bar = screen.scrollView()->verticalScrollBar();
    bar->setValue(300);
    letEventsRun(20);
    // The viewport comes back wider than any colour canvas may be: the
    // first part's canvas cannot be allocated.
    ArticleReaderViewHooks hooks = screen.state()->viewHooks();
    int captures = 0;
    hooks.captureViewport = [&captures](double) {
      ++captures;
      // The width is 2,147,483,647 / 32 + 1 = 67,108,864 pixels. At one bit each this row takes
      // about 8 MB and can be made, but at 32 bits a pixel it would need 2,147,483,648 bits, one
      // more than an int holds, and QImage then gives a null image.
      QImage wide(std::numeric_limits<int>::max() / 32 + 1, 1, QImage::Format_Mono);
      // A new QImage has undefined contents, so the row is filled before use.
      wide.fill(0);
      return wide;
    };
    screen.state()->setViewHooks(hooks);
    QCoro::Task<void> task = row.pdf ? screen.state()->exportPdf() : screen.state()->saveArticleScreenshot();
    runOnClock(task);
    ASSERT_FALSE(screen.state()->notices().isEmpty());
    EXPECT_EQ(screen.state()->notices().back().text, row.message);
    EXPECT_EQ(screen.state()->notices().back().kind, ScreenNotice::Kind::Error);
    // One capture, though an article of this length needs several: the export must not go on
    // scrolling after the failure.
    EXPECT_EQ(captures, 1) << "the capture stops at the failure";
    EXPECT_TRUE(savedFiles().isEmpty()) << savedFiles().join(u' ').toStdString();
    // The folder is opened for a finished PDF, so a failed one must leave the launcher alone.
    EXPECT_TRUE(launcher->opened.isEmpty());
    // Putting the page back and unlocking the share button must happen on the failing path too, or
    // the reader would stay displaced and locked.
    EXPECT_EQ(bar->value(), 300) << "the page is back where it was";
    EXPECT_FALSE(screen.state()->isExporting());
    EXPECT_TRUE(screen.actionBar()->shareButton()->isEnabled());
  }
}

}  // namespace
}  // namespace maralen::testing
