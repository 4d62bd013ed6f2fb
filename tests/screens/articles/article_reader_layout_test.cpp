// The reader on a long article: the first picture lays out only what is in
// sight, a stored place deep in the article comes back on its own segment,
// and a script switch keeps the place while it lays out again only what is
// in sight. Pictures of the top, the restored middle and the end in both
// scripts and themes go where MARALEN_SCREENSHOT_DIR points.
#include "controllers/articles/article_reader_fixture.h"

#include "controllers/settings_controller.h"
#include "screens/articles/article_reader_screen.h"
#include "storage/platform_preferences.h"
#include "widgets/segments/article_segments_view.h"
#include "widgets/segments/shared_segment_renderer.h"
#include "widgets/tote_text.h"

#include <QScrollArea>
#include <QScrollBar>

namespace maralen::testing {
namespace {

// An unset or empty variable falls back to a `screenshots` folder under the temporary one. The
// name `article_long_tote_dark_top` becomes `article_long_tote_dark_top.png`.
QString shotPath(const QString& name) {
  const QString named = qEnvironmentVariable("MARALEN_SCREENSHOT_DIR");
  return QDir(AppPaths::ensure(named.isEmpty() ? QDir(AppPaths::temporary()).filePath(QStringLiteral("screenshots"))
                                               : named))
      .filePath(name + QStringLiteral(".png"));
}

// Paragraphs of one to six sentences and a heading now and then, so that
// estimates from the length are near but never exact.
Json longArticle(int count) {
  Json segments = Json::array();
  for (int i = 0; i < count; ++i) {
    // Headings fall on 0, 25, 50 and so on, so 300 segments hold twelve of them; segment 150 is
    // the heading numbered 7.
    if (i % 25 == 0) {
      segments.push_back(paragraph(QStringLiteral("%1-бөлім. Жайлау әңгімелері").arg(i / 25 + 1), i, "heading"));
      continue;
    }
    // The pair of sentences is repeated `i % 6 + 1` times, so neighbouring paragraphs differ in
    // height. Segment 230 gets it three times, since 230 % 6 is 2.
    segments.push_back(paragraph(
        QStringLiteral("%1. ").arg(i) +
            QStringLiteral("Көктемгі жайлауда ауыл жиналып, ақсақал ертегі айтты. Балалар от басында отырды. ")
                .repeated(i % 6 + 1),
        i));
  }
  return articleJson(QStringLiteral("a1"), QStringLiteral("Жайлаудағы ұзақ кеш"), contentOf(segments));
}

class ArticleReaderLayoutTest : public ArticleReaderTest {
 protected:
  // The reader has no parent and is deleted by hand; deleting an empty pointer does nothing.
  // Script and theme live in the shared settings and are put back for the next test.
  void TearDown() override {
    delete reader;
    letEventsRun(20);
    SettingsController& settings = SettingsController::instance();
    runTask(settings.setUseToteScript(false));
    runTask(settings.setDarkMode(false));
    ArticleReaderTest::TearDown();
  }

  // Opens and shows the reader; answers how many segments were made when
  // it was first shown, before the loop ran.
  int open(const Json& article) {
    delete reader;
    reader = new ArticleReaderScreen(articleOf(article), std::nullopt, &SettingsController::instance());
    reader->resize(480, 860);
    reader->show();
    // Counted straight after `show`, before events run, so later layout cannot add to it. With no
    // segments view yet the answer is -1, which the caller's check for more than 0 rejects.
    const int made = reader->segmentsView() ? int(reader->segmentsView()->madeRenderers().size()) : -1;
    EXPECT_TRUE(waitUntil([&] { return reader->scrollView() && reader->state()->pendingWork() == 0; }));
    // The scroll place may be applied after the loading work ends, so it has a wait of its own;
    // callers can then read the position at once.
    EXPECT_TRUE(waitUntil([&] { return !reader->state()->scrollRestorePending(); }, "the page is restored"));
    return made;
  }

  // Deleting the reader can leave a position write in the queue. Waiting for it lets the next
  // `open` read the final place, and keeps a late write from bringing back the key that the next
  // round removes.
  void close() {
    delete reader;
    ASSERT_TRUE(
        waitUntil([] { return !ReaderPositionWriteQueue::isPending(ReaderPositionWriteQueue::articleKey("a1")); },
                  "the last position write"));
  }

  // The bar's value that puts the segment's top at the top of the viewport.
  int valueFor(int segment) const {
    // The segment's top is moved from the view's coordinates into those of the scrolled page. If
    // the view starts 200 pixels down the page and the segment 5000 pixels down the view, the
    // value is 5200. It is exact only once the heights above the segment are final.
    ArticleSegmentsView* view = reader->segmentsView();
    return view->mapTo(reader->scrollView()->widget(), QPoint(0, view->segmentRect(segment).top())).y();
  }

  void shoot(const QString& name) {
    letEventsRun(30);
    ASSERT_TRUE(reader->grab().toImage().save(shotPath(name)));
  }

  QPointer<ArticleReaderScreen> reader;
};

TEST_F(ArticleReaderLayoutTest, AStoredPlaceDeepInALongArticleComesBackOnItsSegment) {
  SettingsController& settings = SettingsController::instance();
  const QString key = ArticleReaderScreenState::articleScrollStorageKey(QStringLiteral("a1"), std::nullopt);
  const Json article = longArticle(300);
  for (const bool tote : {false, true})
    for (const bool dark : {false, true}) {
      const QString name =
          QStringLiteral("article_long_%1_%2").arg(tote ? "tote" : "cyrillic", dark ? "dark" : "light");
      SCOPED_TRACE(name.toStdString());
      runTask(settings.setUseToteScript(tote));
      runTask(settings.setDarkMode(dark));
      const std::shared_ptr<PlatformPreferences> store = runTask(PlatformPreferences::getInstance());
      // Removes what the previous round stored, so this opening starts without a saved place.
      runTask(store->remove(key));
      open(article);
      ArticleSegmentsView* view = reader->segmentsView();
      ASSERT_TRUE(view);
      ASSERT_EQ(view->segmentCount(), 300);
      // This also has to hold for `valueFor(230)` below, which relies on real heights rather than
      // estimates.
      EXPECT_TRUE(view->isLaidOut()) << "a stored share of the page waits for its whole extent";
      shoot(name + QStringLiteral("_top"));

      QScrollBar* bar = reader->scrollView()->verticalScrollBar();
      const int deep = valueFor(230);
      bar->setValue(deep);
      // A scroll bar clamps values beyond its maximum, so this shows that the deep place was
      // really reached.
      ASSERT_EQ(bar->value(), deep);
      letEventsRun(20);
      // Moves the test's clock on by a second, then watches the store itself, because the second
      // opening can only restore what has been written.
      clock->advance(1'000);
      ASSERT_TRUE(waitUntil(
          [&] {
            const std::optional<QString> text = runTask(PlatformPreferences::getInstance())->getString(key);
            const std::optional<SavedArticleScrollPosition> stored =
                SavedArticleScrollPosition::parse(text.value_or(QString()));
            // Exact comparison is sound here: `deep` is an int, which a double holds without
            // rounding. Missing or unparsable text just keeps the wait going.
            return stored && stored->offset == double(deep);
          },
          "the deep place is stored"));
      close();

      const int madeAtFirstSight = open(article);
      // `open` deleted the first reader, so the view, and further down the scroll bar, must be
      // fetched again; the old pointers dangle.
      view = reader->segmentsView();
      ASSERT_TRUE(view);
      EXPECT_GT(madeAtFirstSight, 0);
      EXPECT_LT(madeAtFirstSight, 100) << "the first picture lays out what is in sight, not the article";
      const std::optional<ArticleSegmentsView::Place> place = view->placeAtTop();
      ASSERT_TRUE(place);
      EXPECT_EQ(place->segment, 230);
      EXPECT_LE(std::abs(place->offset), 1);
      // Segment 230 of 300 starts roughly 77 percent down, so a bound of 60 leaves room for uneven
      // heights and still fails for a page left at the top.
      EXPECT_GT(reader->state()->liveReadPercent(), 60) << "the progress follows the restored place";
      shoot(name + QStringLiteral("_middle"));

      bar = reader->scrollView()->verticalScrollBar();
      bar->setValue(bar->maximum());
      shoot(name + QStringLiteral("_end"));
      close();
    }
}

TEST_F(ArticleReaderLayoutTest, AScriptSwitchKeepsThePlaceAndLaysOutAgainOnlyWhatIsInSight) {
  SettingsController& settings = SettingsController::instance();
  open(longArticle(300));
  ASSERT_TRUE(reader->segmentsView());
  ASSERT_TRUE(reader->segmentsView()->isLaidOut());
  QScrollBar* bar = reader->scrollView()->verticalScrollBar();
  // Five pixels into segment 150, so that the place lies inside the segment and not on the border
  // with 149.
  bar->setValue(valueFor(150) + 5);
  letEventsRun(20);
  const std::optional<ArticleSegmentsView::Place> before = reader->segmentsView()->placeAtTop();
  ASSERT_TRUE(before);
  ASSERT_EQ(before->segment, 150);

  runTask(settings.setUseToteScript(true));
  // Builds the page in the new script at once. The old segments view may not outlive this, so it
  // is fetched again below.
  reader->rebuildNow();
  ArticleSegmentsView* view = reader->segmentsView();
  ASSERT_TRUE(view);
  // What the new column has made and where it stands when first drawn.
  struct FirstPaint final : QObject {
    ArticleSegmentsView* view = nullptr;
    int made = -1;
    std::optional<ArticleSegmentsView::Place> place;
    // An event filter runs before the watched widget handles the event, so this sees the column
    // just as its first paint begins. `made` stays negative until then, which makes later paints
    // leave the record alone. Returning false lets the paint go on.
    bool eventFilter(QObject* watched, QEvent* event) override {
      if (watched == view && event->type() == QEvent::Paint && made < 0) {
        made = int(view->madeRenderers().size());
        place = view->placeAtTop();
      }
      return false;
    }
  } first;
  first.view = view;
  view->installEventFilter(&first);
  ASSERT_TRUE(waitUntil([&] { return first.made >= 0; }, "the first picture of the new column"));
  EXPECT_LT(first.made, 100) << "only what is in sight is laid out again before it shows";
  ASSERT_TRUE(first.place);
  EXPECT_EQ(first.place->segment, 150);
  // The remaining segments are laid out after the first paint. Those above segment 150 may turn
  // out taller or shorter than estimated, so the place is read a second time once they are final.
  ASSERT_TRUE(waitUntil([&] { return view->isLaidOut(); }, "the rest of the column"));
  const std::optional<ArticleSegmentsView::Place> after = view->placeAtTop();
  ASSERT_TRUE(after);
  EXPECT_EQ(after->segment, 150) << "the corrected heights above kept the place";
  EXPECT_TRUE(reader->titleView()->hasToteScript());
  EXPECT_EQ(reader->layoutDirection(), Qt::RightToLeft);
  // `first` lives on the stack. If an assertion returns earlier, the QObject destructor takes the
  // filter off by itself.
  view->removeEventFilter(&first);
}

}  // namespace
}  // namespace maralen::testing
