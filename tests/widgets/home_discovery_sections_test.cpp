// The discovery feed's sections with fixed inputs: the grids' columns, tile
// widths and whole rows over a table of widths and text scales, the empty
// and loading texts, which lines answer taps, the summaries' thumbnail
// order, the continue cards' texts and labels, the day's pick and its
// badge once the reasons arrive, and pictures of the whole feed for each
// dominant interest in both scripts and themes, narrow and wide. Pictures
// go where MARALEN_SCREENSHOT_DIR points (else the test's temporary
// folder).
#include "widgets/home/discovery_sections.h"

#include "controllers/home/home_discovery_view_state.h"
#include "platform/app_paths.h"
#include "services/daily_discovery_service.h"
#include "services/home_discovery_selection.h"
#include "startup_views_fixture.h"
#include "storage/prefs_store.h"
#include "support/coro_helpers.h"
#include "support/immediate_home_queue.h"
#include "support/recording_routes.h"
#include "theme/app_theme.h"
#include "widgets/home_discovery_view.h"
#include "widgets/shelf/book_thumbnail.h"
#include "widgets/tote_text.h"
#include "widgets/tote_text_transformer.h"

#include <QApplication>
#include <QBuffer>
#include <QDir>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>

#include <gtest/gtest.h>

#include <cmath>

namespace maralen::testing {
namespace {

namespace ds = discovery_sections;

// An unset variable and an empty one both read as an empty string, so either leads to the
// temporary folder.
QString screenshotFolder() {
  const QString named = qEnvironmentVariable("MARALEN_SCREENSHOT_DIR");
  return AppPaths::ensure(named.isEmpty() ? QDir(AppPaths::temporary()).filePath(QStringLiteral("screenshots"))
                                          : named);
}

// A missing author is replaced by one built from the id, so a test can tell from the author which
// book it belongs to. An empty QString is a present value and is kept, which is how a test asks
// for a book with an empty author.
BookModel book(const QString& id, const QString& categoryId, const QString& title,
               std::optional<QString> author = std::nullopt) {
  BookModel out;
  out.id = id;
  out.title = title;
  out.author = author ? author : std::optional(QStringLiteral("Автор ") + id);
  out.categoryId = categoryId;
  return out;
}

// Unlike book(), this leaves a missing author missing, so that the cards' fallback text can be
// tested apart from an author that is present but empty.
ArticleModel article(const QString& id, const QString& title, std::optional<QString> author,
                     std::optional<QString> type = std::nullopt) {
  ArticleModel out;
  out.id = id;
  out.title = title;
  out.author = std::move(author);
  out.articleType = std::move(type);
  return out;
}

BookCategory category(const char* id, const QString& name) {
  BookCategory out;
  out.id = id;
  out.name = name;
  return out;
}

// Thumbnail and cover are passed on as optionals, so a missing address and an empty one stay two
// different inputs. The thumbnail table depends on that difference.
MediaBookSummary courseSummary(const QString& id, const QString& title, std::optional<QString> thumbnail,
                               std::optional<QString> cover, std::optional<QString> instructor = std::nullopt) {
  Course course;
  course.courseId = id;
  course.title = title;
  course.thumbnailUrl = std::move(thumbnail);
  course.coverUrl = std::move(cover);
  course.instructorName = std::move(instructor);
  course.isPublished = true;
  return MediaBookSummary(course);
}

// Missing bytes and empty bytes are likewise kept apart. The flag chooses between the two media
// types, on which the tile's label and action text depend.
MediaBookSummary uploadSummary(const QString& id, const QString& title, std::optional<QByteArray> bytes,
                               std::optional<QString> thumbnail, bool audio = true) {
  UploadedMediaItem upload;
  upload.id = id;
  upload.title = title;
  upload.mediaType = audio ? QStringLiteral("audio") : QStringLiteral("video");
  upload.topic = QStringLiteral("Тақырып ") + id;
  upload.thumbnailBytes = std::move(bytes);
  upload.thumbnailUrl = std::move(thumbnail);
  return MediaBookSummary(upload);
}

// The bytes are a real encoded picture, so a decoder accepts them, in contrast to the plain text
// the thumbnail table uses as undecodable bytes.
QByteArray pngBytes(const QColor& color) {
  QImage image(64, 40, QImage::Format_ARGB32);
  image.fill(color);
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "PNG");
  return bytes;
}

// The point is in the widget's own coordinates. A null point stands for the centre, so (0, 0)
// itself cannot be clicked. Both events are sent directly and handled before the call returns; a
// mouse event the widget ignores goes on to its parent, so a child that does not react lets its
// card have the tap.
void click(QWidget* widget, QPoint at = {}) {
  if (at.isNull()) at = widget->rect().center();
  QMouseEvent press(QEvent::MouseButtonPress, at, widget->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton,
                    Qt::NoModifier);
  QApplication::sendEvent(widget, &press);
  QMouseEvent release(QEvent::MouseButtonRelease, at, widget->mapToGlobal(at), Qt::LeftButton, Qt::NoButton,
                      Qt::NoModifier);
  QApplication::sendEvent(widget, &release);
}

// The search goes through all descendants, so a test that compares with a list of one text also
// checks that the section has no second notice card.
QStringList notices(const QWidget* section) {
  QStringList out;
  for (const QWidget* card : section->findChildren<QWidget*>(QStringLiteral("DiscoverySectionEmpty")))
    out << card->property("noticeText").toString();
  return out;
}

// A whole feed: `perShelf` books a shelf, summaries, continue entries,
// articles and stories; every action writes what it was called with.
struct Feed {
  // Filled by callbacks that capture this object, so the feed must outlive a view made from its
  // inputs. Entries pile up over several taps and views until a test clears them.
  QStringList calls;

  // The argument scales just the books: 0 leaves the shelves empty, yet there are still 14
  // summaries, 4 continue entries, 6 articles and 2 stories. A test that wants those empty has to
  // replace them.
  HomeDiscoveryInputs inputs(int perShelf) {
    HomeDiscoveryInputs in;
    QList<BookModel> books;
    const QStringList kazakh = {QStringLiteral("Абай жолы"), QStringLiteral("Қан мен тер"),
                                QStringLiteral("Менің атым Қожа"), QStringLiteral("Көшпенділер")};
    for (int i = 0; i < perShelf; ++i) {
      // The shelves are interleaved as p0, k0, w0, p1, k1, w1, so a Kazakh book i sits at index 3
      // * i + 1. The test of what each line opens changes books 1 and 4 on this ground. The first
      // letter of an id tells the shelf, which the pictures use to check the day's pick.
      books << book(QStringLiteral("p%1").arg(i), "personal", QStringLiteral("Өзіңді тану %1").arg(i + 1))
            << book(QStringLiteral("k%1").arg(i), "kazakh", kazakh[i % 4])
            << book(QStringLiteral("w%1").arg(i), "world", QStringLiteral("Шал мен теңіз %1").arg(i + 1));
    }
    in.books = feedList(books);
    in.categories = feedList<BookCategory>({category("personal", QStringLiteral("Тұлғалық даму")),
                                            category("kazakh", QStringLiteral("Қазақ әдебиеті")),
                                            category("world", QStringLiteral("Әлем әдебиеті"))});
    QList<MediaBookSummary> summaries;
    const QColor colors[] = {QColor(0x5B8DEF), QColor(0xE57373), QColor(0x81C784), QColor(0xFFB74D)};
    // Even numbers are uploads with a picture, audio at 0, 4, 8 and 12 and video at 2, 6 and 10.
    // Odd numbers are courses with neither thumbnail nor cover, so the feed mixes pictures with
    // placeholders.
    for (int i = 0; i < 14; ++i)
      summaries << (i % 2 == 0 ? uploadSummary(QString::number(i), QStringLiteral("Кітапбаян: Қыз Жібек %1").arg(i),
                                               pngBytes(colors[i % 4]), std::nullopt, i % 4 == 0)
                               : courseSummary(QString::number(i), QStringLiteral("Кітапбаян курсы %1").arg(i),
                                               std::nullopt, std::nullopt, QStringLiteral("Ұстаз %1").arg(i)));
    in.mediaSummaries = feedList(summaries);
    QList<BookContinueReadingEntry> entries;
    // The progress runs 0.17, 0.42, 0.67 and 0.92, so no two cards show the same bar.
    for (int i = 0; i < 4; ++i)
      entries << BookContinueReadingEntry{
          book(QStringLiteral("c%1").arg(i), "kazakh", QStringLiteral("Жалғасатын кітап %1").arg(i + 1)),
          0.17 + 0.25 * i, QDateTime::currentDateTimeUtc()};
    in.continueReading = feedList(entries);
    QList<ArticleModel> articles;
    for (int i = 0; i < 6; ++i)
      articles << article(QStringLiteral("a%1").arg(i), QStringLiteral("Дала мен қала туралы %1").arg(i + 1),
                          i % 2 == 0 ? std::optional(QStringLiteral("Әлия Бек")) : std::nullopt);
    in.articles = feedList(articles);
    in.stories =
        feedList<ArticleModel>({article("s1", QStringLiteral("Ертегі кеші"), std::nullopt, "story"),
                                article("s2", QStringLiteral("Көктем әңгімесі"), QStringLiteral("Бейімбет"), "story")});
    // The pictures store their records of opens under this same key. With another owner the
    // records would not belong to this feed.
    in.ownerKey = QStringLiteral("u1");
    // The entry holds the number of categories handed over, so a test can see what the shelf
    // passes on as well as that it was tapped.
    in.onOpenShelf = [this](const QString& title, const QList<BookCategory>& categories) {
      calls << QStringLiteral("shelf:%1:%2").arg(title).arg(categories.size());
    };
    in.onOpenBook = [this](const BookModel& b) { calls << "book:" + b.id; };
    in.onOpenArticle = [this](const ArticleModel& a) { calls << "article:" + a.id; };
    in.onOpenMediaSummary = [this](const MediaBookSummary& m) { calls << "summary:" + m.id(); };
    in.onOpenAllMediaSummaries = [this] { calls << "summaries"; };
    in.onOpenMyBooks = [this] { calls << "my-books"; };
    in.onOpenAllArticles = [this] { calls << "articles"; };
    in.onOpenAllStories = [this] { calls << "stories"; };
    return in;
  }
};

// Sets up what a feed needs and keeps one view at a time. A test takes its inputs from the feed,
// passes them to make() and calls buildAll() before it looks for sections further down; the taps
// then show in the feed's calls and in the recorded routes.
class HomeDiscoverySectionsTest : public StartupViewsTest {
 protected:
  void SetUp() override {
    StartupViewsTest::SetUp();
    AppTheme::registerBundledFonts(
        QDir(qEnvironmentVariable("MARALEN_BIN_DIR")).filePath(QStringLiteral("data/assets/fonts")));
    settings = &makeSettings(false);
    // The loading is awaited here so that a view made by a test does not start from settings that
    // are still being read.
    ASSERT_TRUE(waitUntil([&] { return settings->isLoaded(); }, "the settings"));
    routes = &RecordingRoutes::install();
  }
  void TearDown() override {
    // The view holds a pointer to the settings, so it goes before the base class tears down. The
    // style sheet belongs to the application, which outlives the test, and would otherwise carry a
    // theme over to the next one.
    view.reset();
    qApp->setStyleSheet(QString());
    StartupViewsTest::TearDown();
  }
  // The returned reference is good until the next make() or reset. Assigning to the pointer
  // destroys an earlier view only after the new one has been built, so tests that make several
  // views reset first where the two should not exist together.
  HomeDiscoveryView& make(HomeDiscoveryInputs in, QSize size = QSize(900, 3000),
                          std::unique_ptr<DailyDiscoveryService> daily = nullptr) {
    view = std::make_unique<HomeDiscoveryView>(std::move(in), settings, std::move(daily));
    // A fixed scale keeps the column counts independent of the text size set on the machine.
    view->setTextScale(1.0);
    view->resize(size);
    view->show();
    letEventsRun(30);
    return *view;
  }
  void setScript(bool tote) {
    // The change is run to its end before the events are handled, so a view made next starts in
    // the new script.
    runTask(settings->setUseToteScript(tote));
    letEventsRun(20);
  }
  // Every section made.
  void buildAll(HomeDiscoveryView& v) {
    // Sections are made as the feed is scrolled, so a lookup by name can fail for one not yet
    // reached. This scrolls to the end until the footer exists, giving up after eight rounds.
    QScrollBar* bar = v.scrollArea()->verticalScrollBar();
    for (int step = 0; step < 8 && !v.isSectionBuilt(QStringLiteral("footer")); ++step) {
      // The maximum is read afresh each round, because sections made in the last one can change
      // the height of the content.
      bar->setValue(bar->maximum());
      letEventsRun(20);
    }
    bar->setValue(0);
    letEventsRun(20);
    // A failed assertion leaves just this helper; the calling test goes on, with the failure
    // recorded.
    ASSERT_TRUE(v.isSectionBuilt(QStringLiteral("footer")));
  }

  // Borrowed: SetUp stores the address of what the fixture made, and nothing here deletes it. The
  // routes below are held the same way.
  SettingsController* settings = nullptr;
  RecordingRoutes* routes = nullptr;
  // Declared before the view, so it is destroyed after it and the callbacks do not outlast what
  // they write to.
  Feed feed;
  std::unique_ptr<HomeDiscoveryView> view;
};

// --- The rules ---------------------------------------------------------------------------

TEST(HomeDiscoveryRulesTest, ColumnsRowsAndPercentages) {
  // The counts agree with floor((width + 12) / (tile + 12)), held between 2 and the maximum, with
  // the smaller tile width below 600 and the larger from there on. So 599 gives 611 / 108, or 5
  // shelf columns, while 600 gives 612 / 162, or 3. At a scale of 1.5 the tile of 150 becomes 210,
  // and 1244 gives 1256 / 222, or 5.
  const struct {
    double width;
    double scale;
    int shelf;
    int summary;
  } widths[] = {
      {1244, 1.0, 7, 5},
      {360, 1.0, 3, 2},
      {599, 1.0, 5, 3},
      {600, 1.0, 3, 2},
      {1280, 1.0, 7, 5},
      {100, 1.0, 2, 2},
      {2000, 1.0, 8, 6},
      // Exactly 20/14 is not enlarged; more is, by 1.4, never below 2.
      {1244, 20.0 / 14, 7, 5},
      {1244, 1.5, 5, 3},
      {360, 1.5, 2, 2},
      {300, 3.0, 2, 2},
  };
  for (const auto& row : widths) {
    SCOPED_TRACE(::testing::Message() << row.width << " at " << row.scale);
    EXPECT_EQ(ds::columnsFor(8, row.width, 96, 150, row.scale), row.shelf);
    EXPECT_EQ(ds::columnsFor(6, row.width, 150, 220, row.scale), row.summary);
  }
  // Seven columns have six gaps of 12 between them, which leaves 1172 / 7, about 167.4, for a
  // tile.
  EXPECT_DOUBLE_EQ(ds::tileWidth(1244, 7), (1244.0 - 6 * 12) / 7);

  // The count is limited to columns times rows and then cut to whole rows: 11 items in 5 columns
  // show 10. Fewer items than one row are all shown, so 2 items in 3 columns stay 2 and do not
  // vanish.
  const struct {
    qsizetype items;
    int columns;
    int rows;
    int shown;
  } fills[] = {{5, 3, 1, 3},   {2, 3, 1, 2},   {0, 3, 1, 0}, {7, 3, 2, 6},
               {16, 7, 2, 14}, {16, 8, 4, 16}, {3, 3, 1, 3}, {11, 5, 4, 10}};
  for (const auto& row : fills)
    EXPECT_EQ(ds::fillRowsCount(row.items, row.columns, row.rows), row.shown)
        << row.items << " items, " << row.columns << " columns, " << row.rows << " rows";
  EXPECT_EQ(ds::fillRows(QList<int>{1, 2, 3, 4, 5}, 3, 1), QList<int>({1, 2, 3}));

  // Progress outside 0 to 1 is clamped, a half rounds up, as 12.5 to 13, and a value that is not a
  // number counts as 0.
  const struct {
    double progress;
    int percent;
  } percents[] = {{0.996, 100}, {0.004, 0}, {1.7, 100}, {-0.3, 0}, {0.125, 13}, {0.5, 50}, {NAN, 0}};
  for (const auto& row : percents) EXPECT_EQ(ds::progressPercent(row.progress), row.percent) << row.progress;
  // 43 percent of 200 is 86, raised to the least width of 140; of 400 it is 172, used as it is; of
  // 900 it is 387, cut to 190.
  EXPECT_DOUBLE_EQ(ds::continueCardWidth(200), 140);
  EXPECT_DOUBLE_EQ(ds::continueCardWidth(400), 172);
  EXPECT_DOUBLE_EQ(ds::continueCardWidth(900), 190);
  EXPECT_EQ(ds::mediaRows(HomeInterest::mediaSummary), 2);
  EXPECT_EQ(ds::mediaRows(HomeInterest::articles), 1);
  EXPECT_EQ(ds::mediaRows(std::nullopt), 1);
}

// --- The grids in the feed ------------------------------------------------------------------

TEST(HomeDiscoveryRulesTest, ATileFaceIsDrawnOnceForItsSizeAndLookAndPaintsAsDrawnInPlace) {
  for (const bool dark : {false, true}) {
    SCOPED_TRACE(dark ? "dark" : "light");
    const QSize size(180, 240);
    const QImage face = ds::tileFace(size, 1, dark, 18);
    // Images with the same cache key share their data. A face drawn a second time would have equal
    // pixels but another key, so this tells reuse from redrawing.
    EXPECT_EQ(ds::tileFace(size, 1, dark, 18).cacheKey(), face.cacheKey()) << "one picture for the size and look";
    EXPECT_NE(ds::tileFace(size, 1, !dark, 18).cacheKey(), face.cacheKey());
    EXPECT_NE(ds::tileFace(QSize(180, 250), 1, dark, 18).cacheKey(), face.cacheKey());
    EXPECT_EQ(face.size(), size);
    // Over a ground, as the tile shows it: the same as painting the face
    // there, to two levels of rounding.
    const QColor ground = dark ? QColor(20, 30, 28) : QColor(230, 236, 240);
    QImage drawn(size, QImage::Format_ARGB32_Premultiplied);
    drawn.fill(ground);
    // The painter is a temporary and ends with this statement, so the painting is finished before
    // the pixels are read.
    QPainter(&drawn).drawImage(0, 0, face);
    QImage direct(size, QImage::Format_ARGB32_Premultiplied);
    direct.fill(ground);
    {
      // The inner scope ends the painter before the comparison reads the image.
      QPainter painter(&direct);
      painter.setRenderHint(QPainter::Antialiasing);
      QPainterPath shape;
      // Moved in by half a pixel, the outline's pen of width 1 covers exactly the outermost row of
      // pixels; on the edge itself half of it would fall outside.
      shape.addRoundedRect(QRectF(0, 0, 180, 240).adjusted(0.5, 0.5, -0.5, -0.5), 18, 18);
      const GlassLook look = glassLook(dark, true, false);
      painter.fillPath(shape, look.fill);
      painter.setPen(QPen(look.border, 1));
      painter.drawPath(shape);
    }
    int worst = 0;
    for (int y = 0; y < size.height(); ++y)
      for (int x = 0; x < size.width(); ++x) {
        const QColor a = drawn.pixelColor(x, y), b = direct.pixelColor(x, y);
        worst = std::max(
            {worst, std::abs(a.red() - b.red()), std::abs(a.green() - b.green()), std::abs(a.blue() - b.blue())});
      }
    EXPECT_LE(worst, 2);
    // The comparison above would also pass if both pictures showed nothing but the ground, so the
    // middle pixel must differ from it.
    EXPECT_NE(drawn.pixelColor(90, 120), ground) << "the face is there";
  }
}

TEST_F(HomeDiscoverySectionsTest, GridsFollowTheWidthAndTheTextScaleAndShowWholeRows) {
  // 16 books a shelf: the first shelf has 2 rows (16 at most), the others 1.
  HomeDiscoveryView& v = make(feed.inputs(16), QSize(1244 + 2 * HomeDiscoveryView::kSideMargin + 20, 3000));
  buildAll(v);
  const struct {
    int width;
    double scale;
  } rows[] = {{1244, 1.0}, {900, 1.0}, {560, 1.0}, {360, 1.0}, {1244, 1.5}, {560, 1.6}};
  for (const auto& row : rows) {
    SCOPED_TRACE(::testing::Message() << row.width << " at " << row.scale);
    // Changing the scale may lay the feed out anew, so events run and the sections are scrolled
    // through again before they are looked up.
    v.setTextScale(row.scale);
    letEventsRun(10);
    buildAll(v);
    for (const QString& title : HomeDiscoverySelection::shelfTitles()) {
      auto* section = v.findChild<QWidget*>(QStringLiteral("home-book-section-") + title);
      ASSERT_NE(section, nullptr) << title.toStdString();
      auto* grid = section->findChild<DiscoveryTileGrid*>();
      ASSERT_NE(grid, nullptr);
      // The grid gets the table's width directly, whatever the feed's layout gave it, so one view
      // serves all the widths. The height has to follow from the width, since fewer columns need
      // taller content.
      grid->resize(row.width, grid->heightForWidth(row.width));
      const int columns = ds::columnsFor(8, row.width, 96, 150, row.scale);
      EXPECT_EQ(grid->columns(), columns);
      // At 560 and scale 1 there are 5 columns and 4 gaps, so a tile is (560 - 48) / 5 = 102.4
      // wide. The widgets have whole pixel widths, hence the tolerance of 1 further down.
      EXPECT_DOUBLE_EQ(grid->shownTileWidth(), (row.width - (columns - 1) * 12.0) / columns);
      const int rowsOfShelf = v.state()->bookRows(title);
      const int selected = int(v.state()->selected(title).size());
      const int shown = grid->shownCount();
      EXPECT_EQ(shown, ds::fillRowsCount(selected, columns, rowsOfShelf));
      EXPECT_EQ(shown % columns, 0) << "whole rows only";
      int visible = 0;
      for (QWidget* tile : grid->tiles()) {
        // The grid keeps tiles for books that do not fill a row and hides them, so the visible
        // ones are counted instead of the length of the list.
        if (tile->isHidden()) continue;
        ++visible;
        EXPECT_NEAR(tile->width(), grid->shownTileWidth(), 1.0);
        // The cast is unchecked and relies on a shelf's grid holding book tiles and nothing else.
        auto* cover = static_cast<DiscoveryBookTile*>(tile)->cover();
        EXPECT_EQ(cover->width(), std::max(tile->width() - 18, 1));
        EXPECT_EQ(cover->height(), DiscoveryBookTile::coverHeight(tile->width()));
        EXPECT_EQ(cover->objectName(), tile->property("itemId").toString());
      }
      EXPECT_EQ(visible, shown);
    }
    auto* media = v.findChild<QWidget*>(QStringLiteral("home-media-section"))->findChild<DiscoveryTileGrid*>();
    ASSERT_NE(media, nullptr);
    media->resize(row.width, media->heightForWidth(row.width));
    const int columns = ds::columnsFor(6, row.width, 150, 220, row.scale);
    EXPECT_EQ(media->columns(), columns);
    EXPECT_EQ(media->shownCount(), columns) << "one row without a lead of summaries";
  }
  // The widest feed is 1280: 7 shelf columns of (1244 - 72) / 7 in the
  // feed's own layout at 1244.
  v.setTextScale(1.0);
  letEventsRun(10);
  buildAll(v);
  auto* grid =
      v.findChild<QWidget*>(QStringLiteral("home-book-section-Қазақ әдебиеті"))->findChild<DiscoveryTileGrid*>();
  ASSERT_NE(grid, nullptr);
  SCOPED_TRACE(grid->width());
  // The grid is not resized here, so the expected count comes from the width the feed itself gave
  // it.
  EXPECT_EQ(grid->columns(), ds::columnsFor(8, grid->width(), 96, 150, 1.0));
  EXPECT_EQ(grid->shownCount() % grid->columns(), 0);
}

TEST_F(HomeDiscoverySectionsTest, EmptyAndLoadingTextsOfEverySection) {
  for (const bool loading : {true, false}) {
    SCOPED_TRACE(loading ? "loading" : "loaded");
    HomeDiscoveryInputs in = feed.inputs(0);
    in.mediaSummaries = feedList<MediaBookSummary>();
    in.articles = feedList<ArticleModel>();
    in.stories = feedList<ArticleModel>();
    // Two separate flags: the first decides the text of the shelves, articles and stories, the
    // second that of the summaries. They are set alike here and tested apart after the loop.
    in.loading = loading;
    in.mediaLoading = loading;
    HomeDiscoveryView& v = make(std::move(in));
    buildAll(v);
    // Comparing whole lists demands exactly one notice in a section, so the loading and the empty
    // text cannot both be shown.
    for (const QString& title : HomeDiscoverySelection::shelfTitles())
      EXPECT_EQ(notices(v.findChild<QWidget*>(QStringLiteral("home-book-section-") + title)),
                QStringList({loading ? ds::kBooksLoading : ds::kBooksEmpty}));
    EXPECT_EQ(notices(v.findChild<QWidget*>(QStringLiteral("home-media-section"))),
              QStringList({loading ? ds::kMediaLoading : ds::kMediaEmpty}));
    for (const QString& title : {HomeDiscoveryViewState::kArticlesKey, HomeDiscoveryViewState::kStoriesKey})
      EXPECT_EQ(notices(v.findChild<QWidget*>(QStringLiteral("home-text-section-") + title)),
                QStringList({loading ? ds::kTextsLoading : ds::kTextsEmpty}));
    // No books: no day's pick.
    EXPECT_EQ(v.findChild<QWidget*>(QStringLiteral("DiscoveryDailyCard")), nullptr);
    view.reset();
  }
  // The summaries' own flag alone decides their text.
  HomeDiscoveryInputs in = feed.inputs(0);
  in.mediaSummaries = feedList<MediaBookSummary>();
  in.mediaLoading = true;
  HomeDiscoveryView& v = make(std::move(in));
  // Looked up before buildAll(), so the summaries' section must be among those made without
  // scrolling.
  EXPECT_EQ(notices(v.findChild<QWidget*>(QStringLiteral("home-media-section"))), QStringList({ds::kMediaLoading}));
  // Articles in the list: no text card.
  buildAll(v);
  EXPECT_TRUE(notices(v.findChild<QWidget*>(QStringLiteral("home-text-section-Мақалалар"))).isEmpty());
}

TEST_F(HomeDiscoverySectionsTest, WhatEachLineOpensAndWhichLinesDoNotReact) {
  HomeDiscoveryInputs in = feed.inputs(3);
  // The list is copied, changed and handed back as a new feed list. Indexes 1 and 4 are the books
  // k0 and k1 in the feed's interleaved order.
  QList<BookModel> books = *in.books;
  // A Kazakh book whose author is only blanks, and one with a padded name.
  books[1].author = QStringLiteral("   ");
  books[4].author = QStringLiteral("  Мұхтар Әуезов ");
  in.books = feedList(books);
  // A category list without the world shelf's: its header has no action
  // only when no category belongs to it, which the fixed ids prevent; the
  // shelves all open.
  HomeDiscoveryView& v = make(std::move(in));
  buildAll(v);
  auto* kazakh = v.findChild<QWidget*>(QStringLiteral("home-book-section-Қазақ әдебиеті"));
  ASSERT_NE(kazakh, nullptr);
  auto* header = kazakh->findChild<DiscoverySectionHeader*>();
  ASSERT_TRUE(header->reacts());
  click(header->titleBox());
  click(header->allButton());
  // The shelf hands over six categories although the feed's own list has three, one of them
  // Kazakh. Both the title and the button must pass the same ones.
  EXPECT_EQ(feed.calls, QStringList({"shelf:Қазақ әдебиеті:6", "shelf:Қазақ әдебиеті:6"}));
  feed.calls.clear();

  DiscoveryBookTile* blank = nullptr;
  DiscoveryBookTile* padded = nullptr;
  // The tiles are found by their book's id, as the order in which the selection shows them is not
  // given here.
  for (DiscoveryBookTile* tile : kazakh->findChildren<DiscoveryBookTile*>()) {
    if (tile->property("itemId").toString() == u"k0") blank = tile;
    if (tile->property("itemId").toString() == u"k1") padded = tile;
  }
  ASSERT_NE(blank, nullptr);
  ASSERT_NE(padded, nullptr);
  EXPECT_FALSE(blank->authorLine()->reacts());
  EXPECT_EQ(blank->authorLine()->findChild<ToteText*>()->text(), QStringLiteral("   "));
  click(blank->authorLine());
  EXPECT_TRUE(routes->opened.isEmpty());
  // The blank line lets the tap through to the card, which opens the book.
  EXPECT_EQ(feed.calls, QStringList({"book:k0"}));
  ASSERT_TRUE(padded->authorLine()->reacts());
  click(padded->authorLine());
  // The page is opened after the tap has returned, so the test waits for it. The recorded name has
  // lost the blanks around it.
  ASSERT_TRUE(waitUntil([&] { return routes->opened.size() == 1; }, "the author page"));
  EXPECT_EQ(routes->intents(), QStringList({QStringLiteral("author:Мұхтар Әуезов")}));
  EXPECT_EQ(feed.calls, QStringList({"book:k0"})) << "the author line does not open the book";
  click(padded->cover());
  // Near the corner the tap meets the card itself, not one of its children, and must open the same
  // book as the cover does.
  click(padded, QPoint(3, 3));
  EXPECT_EQ(feed.calls, QStringList({"book:k0", "book:k1", "book:k1"}));
  feed.calls.clear();

  // The summaries, continue reading, articles and stories call their own.
  auto* media = v.findChild<QWidget*>(QStringLiteral("home-media-section"));
  click(media->findChild<DiscoverySectionHeader*>()->allButton());
  // Which summary comes first is left to the selection, so the check below looks only at the
  // entry's prefix.
  click(media->findChildren<DiscoveryMediaTile*>().first());
  auto* continuing = v.findChild<QWidget*>(QStringLiteral("home-continue-section"));
  ASSERT_NE(continuing, nullptr);
  click(continuing->findChild<DiscoverySectionHeader*>()->titleBox());
  click(continuing->findChild<QWidget*>(QStringLiteral("home-continue-c2")));
  auto* articles = v.findChild<QWidget*>(QStringLiteral("home-text-section-Мақалалар"));
  click(articles->findChild<DiscoverySectionHeader*>()->allButton());
  const QList<DiscoveryTextCard*> cards = articles->findChildren<DiscoveryTextCard*>();
  ASSERT_EQ(cards.size(), 2) << "two articles without a lead of articles";
  click(cards.first());
  auto* stories = v.findChild<QWidget*>(QStringLiteral("home-text-section-Әңгімелер"));
  click(stories->findChild<DiscoverySectionHeader*>()->titleBox());
  // Asserted before the entries are read by index, since a missing call would shift the later ones
  // or lead past the end.
  ASSERT_EQ(feed.calls.size(), 7);
  EXPECT_EQ(feed.calls[0], QStringLiteral("summaries"));
  EXPECT_TRUE(feed.calls[1].startsWith(QStringLiteral("summary:")));
  EXPECT_EQ(feed.calls.mid(2, 2), QStringList({"my-books", "book:c2"}));
  EXPECT_EQ(feed.calls[4], QStringLiteral("articles"));
  EXPECT_EQ(feed.calls[5], QStringLiteral("article:") + cards.first()->property("itemId").toString());
  EXPECT_EQ(feed.calls[6], QStringLiteral("stories"));

  // A story without author shows the fallback; an article whose author is
  // an empty text shows it empty.
  for (DiscoveryTextCard* card : stories->findChildren<DiscoveryTextCard*>())
    if (card->property("itemId").toString() == u"s1") {
      EXPECT_EQ(card->subtitle()->text(), QStringLiteral("Әңгіме"));
    }
  view.reset();
  HomeDiscoveryInputs bare = feed.inputs(1);
  // The empty QString fills the optional, so the author is present and empty. The card must not
  // take the fallback that the story without an author gets.
  bare.articles = feedList<ArticleModel>({article("e1", QStringLiteral("Бос автор"), QString())});
  bare.stories = feedList<ArticleModel>();
  HomeDiscoveryView& second = make(std::move(bare));
  buildAll(second);
  auto* empty = second.findChild<DiscoveryTextCard*>(QStringLiteral("home-text-e1"));
  ASSERT_NE(empty, nullptr);
  EXPECT_EQ(empty->subtitle()->text(), QString());

  // Without an action a header does not react at all.
  DiscoveryLook look{settings, false, false, 1};
  // The empty braces at the end pass no action. Title and button must then both be inert, and the
  // title must not take the keyboard focus either.
  DiscoverySectionHeader inert(look, QStringLiteral("Бөлім"), MaterialGlyph::Eco, Qt::red, {});
  EXPECT_FALSE(inert.reacts());
  EXPECT_FALSE(inert.allButton()->reacts());
  EXPECT_EQ(inert.titleBox()->focusPolicy(), Qt::NoFocus);
}

TEST_F(HomeDiscoverySectionsTest, SummaryThumbnailsPreferBytesThenOneAddressThenThePlaceholder) {
  const DiscoveryLook look{settings, false, false, 1};
  // Bytes that are not empty settle the matter, even if they cannot be decoded. An address is
  // considered only without them, and for a course a present thumbnail address, even an empty one,
  // comes before the cover.
  const struct {
    const char* name;
    MediaBookSummary summary;
    DiscoveryMediaTile::Thumb thumb;
    std::optional<QString> candidate;
  } rows[] = {
      {"decodable bytes win over an address",
       uploadSummary("u1", "A", pngBytes(Qt::blue), QStringLiteral("https://127.0.0.1/u1.png")),
       DiscoveryMediaTile::Thumb::Bytes, std::nullopt},
      {"undecodable bytes show the placeholder, not the address",
       uploadSummary("u2", "B", QByteArray("not a picture"), QStringLiteral("https://127.0.0.1/u2.png")),
       DiscoveryMediaTile::Thumb::Placeholder, std::nullopt},
      {"empty bytes fall through to the address",
       uploadSummary("u3", "C", QByteArray(), QStringLiteral("https://127.0.0.1/u3.png")),
       DiscoveryMediaTile::Thumb::Network, QStringLiteral("https://127.0.0.1/u3.png")},
      {"an upload without either", uploadSummary("u4", "D", std::nullopt, std::nullopt),
       DiscoveryMediaTile::Thumb::Placeholder, std::nullopt},
      {"a course's thumbnail first",
       courseSummary("c1", "E", QStringLiteral("https://127.0.0.1/t.png"), QStringLiteral("https://127.0.0.1/c.png")),
       DiscoveryMediaTile::Thumb::Network, QStringLiteral("https://127.0.0.1/t.png")},
      {"else its cover", courseSummary("c2", "F", std::nullopt, QStringLiteral("https://127.0.0.1/c.png")),
       DiscoveryMediaTile::Thumb::Network, QStringLiteral("https://127.0.0.1/c.png")},
      {"an empty thumbnail address hides the cover",
       courseSummary("c3", "G", QString(), QStringLiteral("https://127.0.0.1/c.png")),
       DiscoveryMediaTile::Thumb::Placeholder, std::nullopt},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    DiscoveryMediaTile tile(look, row.summary, Qt::darkGreen, {});
    EXPECT_EQ(tile.thumb(), row.thumb);
    // The candidate is the address to load. It has to be absent whenever bytes or the placeholder
    // were chosen, so that no request is made for a picture that would not be shown.
    EXPECT_EQ(tile.candidate(), row.candidate);
    EXPECT_EQ(tile.networkImage() != nullptr, row.thumb == DiscoveryMediaTile::Thumb::Network);
    // The network image shows the placeholder while it loads; elsewhere it
    // is the placeholder that stands for no picture.
    if (row.thumb != DiscoveryMediaTile::Thumb::Network) {
      EXPECT_EQ(tile.findChild<QWidget*>(QStringLiteral("DiscoveryMediaPlaceholder")) != nullptr,
                row.thumb == DiscoveryMediaTile::Thumb::Placeholder);
    }
    // The name is built from the summary's own id, which need not equal the id the upload or
    // course was made with.
    EXPECT_EQ(tile.objectName(), QStringLiteral("home-summary-") + row.summary.id());
  }
  // The label and the kind's texts, in tote too.
  for (const bool tote : {false, true}) {
    const DiscoveryLook shown{settings, false, tote, 1};
    DiscoveryMediaTile audio(shown, uploadSummary("a", "Қыз Жібек 2", std::nullopt, std::nullopt, true), Qt::red, {});
    DiscoveryMediaTile video(shown, uploadSummary("v", "Абай", std::nullopt, std::nullopt, false), Qt::red, {});
    // The accessible name is converted to the shown script, while the text a ToteText returns
    // stays Cyrillic in both passes. The action texts below are therefore compared unconverted.
    EXPECT_EQ(audio.accessibleName(), ToteTextTransformer::convertForScript("Аудио кітапбаян: Қыз Жібек 2", tote));
    EXPECT_EQ(video.accessibleName(), ToteTextTransformer::convertForScript("Видео кітапбаян: Абай", tote));
    EXPECT_EQ(video.findChild<ToteText*>(QStringLiteral("DiscoveryMediaAction"))->text(), QStringLiteral("Көру"));
    EXPECT_EQ(audio.findChild<ToteText*>(QStringLiteral("DiscoveryMediaAction"))->text(), QStringLiteral("Тыңдау"));
  }
}

TEST_F(HomeDiscoverySectionsTest, ContinueCardsTextsLabelsAndIdentities) {
  for (const bool tote : {false, true}) {
    SCOPED_TRACE(tote ? "tote" : "cyrillic");
    setScript(tote);
    HomeDiscoveryInputs in = feed.inputs(1);
    // The first book's author is an empty string, which book() keeps; leaving the argument out
    // would have given it one made from the id.
    in.continueReading = feedList<BookContinueReadingEntry>(
        {{book("x1", "kazakh", QStringLiteral("Абай жолы 2"), QString()), 0.996, QDateTime::currentDateTimeUtc()},
         {book("x2", "kazakh", QStringLiteral("Көшпенділер")), 0.004, QDateTime::currentDateTimeUtc()},
         {book("x3", "kazakh", QStringLiteral("Ақ кеме")), 1.4, QDateTime::currentDateTimeUtc()}});
    HomeDiscoveryView& v = make(std::move(in), QSize(420, 3000));
    buildAll(v);
    auto* section = v.findChild<QWidget*>(QStringLiteral("home-continue-section"));
    ASSERT_NE(section, nullptr);
    EXPECT_EQ(section->findChild<ToteText*>(QStringLiteral("DiscoveryContinueHint"))->text(), ds::kContinueHint);
    // The text shows a rounded percentage and the bar the clamped fraction: 0.996 reads 100 but
    // fills 0.996, and 1.4 reads 100 and fills 1.0.
    const struct {
      const char* id;
      const char* percent;
      double bar;
      QString title;
    } rows[] = {{"x1", "100", 0.996, QStringLiteral("Абай жолы 2")},
                {"x2", "0", 0.004, QStringLiteral("Көшпенділер")},
                {"x3", "100", 1.0, QStringLiteral("Ақ кеме")}};
    for (const auto& row : rows) {
      auto* card = section->findChild<DiscoveryContinueCard*>(QStringLiteral("home-continue-") + row.id);
      ASSERT_NE(card, nullptr) << row.id;
      const QString read = QString::fromLatin1(row.percent) + QStringLiteral("% оқылды");
      EXPECT_EQ(card->findChild<ToteText*>(QStringLiteral("DiscoveryContinuePercent"))->text(), read);
      EXPECT_EQ(card->accessibleName(),
                ToteTextTransformer::convertForScript(row.title + ", " + read + ". Оқуды жалғастыру", tote));
      EXPECT_DOUBLE_EQ(card->progressBar()->property("value").toDouble(), row.bar);
      EXPECT_EQ(card->progressBar()->objectName(), QStringLiteral("home-continue-progress-") + row.id);
      // C = clamp(0.43 W, 140, 190), the cover C - 20 by 1.35 of that.
      const int width = section->width();
      EXPECT_EQ(card->width(), int(std::lround(ds::continueCardWidth(width))));
      auto* cover = card->findChild<BookThumbnail*>();
      EXPECT_EQ(cover->width(), card->width() - 20);
      EXPECT_EQ(cover->height(), int(std::lround(1.35 * (card->width() - 20))));
      EXPECT_FALSE(cover->options().showDownloadBadge);
    }
    // An empty author leaves no author line.
    EXPECT_EQ(section->findChild<QWidget*>(QStringLiteral("home-continue-x1"))
                  ->findChild<ToteText*>(QStringLiteral("DiscoveryContinueAuthor")),
              nullptr);
    view.reset();
  }
  setScript(false);
  // A guest sees no continue section.
  HomeDiscoveryInputs guest = feed.inputs(1);
  // The feed still holds four continue entries, so it is the owner key alone that hides the
  // section.
  guest.ownerKey = QStringLiteral("guest");
  HomeDiscoveryView& v = make(std::move(guest));
  buildAll(v);
  EXPECT_EQ(v.findChild<QWidget*>(QStringLiteral("home-continue-section")), nullptr);
}

TEST_F(HomeDiscoverySectionsTest, TheDaysPickSwitchesItsBadgeWhenTheReasonsArrive) {
  Completion<void> written;
  // The task stops at the co_await until the test completes it, which leaves time to check the
  // card without reasons. Its parameters are taken by value and so survive the wait. The captured
  // completion lives in the lambda, not in the coroutine, so the service must keep the lambda
  // while a task is suspended.
  auto daily = std::make_unique<DailyDiscoveryService>([written](QList<DailyDiscoveryCandidate> candidates, QDateTime,
                                                                 QString, QString) -> QCoro::Task<DailyDiscoveryCopy> {
    co_await written;
    DailyDiscoveryCopy copy;
    // Each candidate gets a reason, so the test does not depend on which book becomes the day's
    // pick.
    for (const DailyDiscoveryCandidate& candidate : candidates)
      copy.reasons.insert(candidate.id, QStringLiteral("Бұл кітап <b>бүгін</b> сізге арналған."));
    co_return copy;
  });
  HomeDiscoveryInputs in = feed.inputs(2);
  // The reasons are asked for through the home's queue.
  ImmediateHomeQueue queue;
  in.scheduleTask = queue.schedule();
  HomeDiscoveryView& v = make(std::move(in), QSize(900, 3000), std::move(daily));
  // The card is looked up anew at each use, because the view may replace it when the reasons
  // arrive; a kept pointer could then dangle.
  const auto card = [&] { return v.findChild<QWidget*>(QStringLiteral("DiscoveryDailyCard")); };
  ASSERT_TRUE(waitUntil([&] { return card() != nullptr; }, "the day's pick"));
  const QString bookId = card()->property("bookId").toString();
  const auto textOf = [&](const char* name) {
    auto* view = card()->findChild<ToteText*>(QString::fromLatin1(name));
    // A missing label gives a text that equals none of the expected ones, so the comparison fails
    // with a readable message instead of a null access.
    return view ? view->text() : QStringLiteral("<none>");
  };
  // The date comes from the view state's clock, the one the card uses. Day and month have no
  // leading zeros: 5 March reads 5.3.
  const QDate day = v.state()->clock().date();
  EXPECT_EQ(textOf("DiscoveryDailyDate"), QStringLiteral("Бүгінгі ұсынылым · %1.%2").arg(day.day()).arg(day.month()));
  EXPECT_EQ(textOf("DiscoveryDailyBadgeText"), ds::kDailyBadge);
  EXPECT_EQ(textOf("DiscoveryDailyReason"), ds::kDailyFallbackReason);
  EXPECT_EQ(card()->findChild<QPushButton*>(QStringLiteral("DiscoveryDailyRead"))->text(), ds::kDailyRead);

  // Up to here the card has had to show the fallback reason and the plain badge. Completing the
  // wait lets the suspended task return its reasons.
  written.complete();
  ASSERT_TRUE(waitUntil([&] { return card() && textOf("DiscoveryDailyBadgeText") == ds::kDailyAiBadge; },
                        "the badge of the written reason"));
  // The reason is shown as text, markup and all.
  EXPECT_EQ(textOf("DiscoveryDailyReason"), QStringLiteral("Бұл кітап <b>бүгін</b> сізге арналған."));
  // The arrival of the reasons must change the texts only; the book picked for the day stays the
  // same.
  EXPECT_EQ(card()->property("bookId").toString(), bookId);

  // The button and the cover open the book; the author line its author.
  card()->findChild<QPushButton*>(QStringLiteral("DiscoveryDailyRead"))->click();
  click(card()->findChild<QWidget*>(QStringLiteral("DiscoveryDailyCover")));
  EXPECT_EQ(feed.calls, QStringList({"book:" + bookId, "book:" + bookId}));
  click(card()->findChild<QWidget*>(QStringLiteral("DiscoveryDailyAuthor")));
  ASSERT_TRUE(waitUntil([&] { return !routes->opened.isEmpty(); }, "the author page"));
  EXPECT_EQ(routes->intents(), QStringList({QStringLiteral("author:Автор ") + bookId}));
}

// --- Pictures ---------------------------------------------------------------------------------

// The whole feed under one dominant interest, from a stored record of
// opens on three days: the sizes of the interest's table, and pictures in
// both scripts and themes, narrow and wide.
class HomeDiscoveryPicturesTest : public HomeDiscoverySectionsTest {
 protected:
  // Stores the opens, loads them and then goes through the eight combinations of theme, script and
  // width, checking the counts before it saves each picture. A failed assertion ends the whole run
  // through the combinations, not just the one at hand.
  void pictures(const char* name, const char* kind, const char* id, std::optional<HomeInterest> expected) {
    const qint64 now = Clock::current().nowMs();
    Json records = Json::array();
    // Without a kind the loop does not run and the stored list is empty, which is the case without
    // a lead. Otherwise the opens lie at now, one day ago and two days ago.
    for (int day = 0; kind && day < 3; ++day)
      records.push_back(Json{{"k", kind}, {"id", id}, {"t", now - day * HomeInterestService::kDayMs}});
    // The records have to be stored before the service is told the owner and loads, since it reads
    // them from the preferences.
    runTask(PrefsStore(prefs).setString(QString::fromLatin1(HomeInterestService::kStorageKey),
                                        QString::fromUtf8(dumpJson(Json{{"u1", records}}))));
    HomeInterestService::instance().setOwner(QStringLiteral("u1"));
    runTask(HomeInterestService::instance().ensureLoaded());
    for (const bool dark : {false, true}) {
      for (const bool tote : {false, true}) {
        for (const int width : {420, 1400}) {
          SCOPED_TRACE(::testing::Message()
                       << name << (dark ? " dark " : " light ") << (tote ? "tote " : "cyrillic ") << width);
          runTask(settings->setDarkMode(dark));
          // The program's buttons and fields, as the application shows them.
          AppTheme::forMode(dark).applyTo(*qApp);
          setScript(tote);
          HomeDiscoveryView& v = make(feed.inputs(16), QSize(width, 900));
          // The interest is waited for because it may reach the view's state after the view is
          // made; the counts below depend on it.
          ASSERT_TRUE(waitUntil([&] { return v.state()->dominantInterest() == expected; }, "the dominant interest"));
          buildAll(v);
          // The whole feed at once: as tall as its content.
          v.resize(width, std::min(v.scrollArea()->widget()->sizeHint().height() + 4, 12000));
          letEventsRun(40);
          buildAll(v);
          const auto cardsOf = [&](const QString& title) {
            return v.findChild<QWidget*>(QStringLiteral("home-text-section-") + title)
                ->findChildren<DiscoveryTextCard*>()
                .size();
          };
          // The feed offers six articles, so 2 and 4 are limits of the section. It has just two
          // stories, and both are shown.
          EXPECT_EQ(cardsOf(HomeDiscoveryViewState::kArticlesKey), expected == HomeInterest::articles ? 4 : 2);
          EXPECT_EQ(cardsOf(HomeDiscoveryViewState::kStoriesKey), 2);
          const QStringList& shelves = HomeDiscoverySelection::shelfTitles();
          EXPECT_EQ(v.state()->bookRows(shelves[0]), expected == HomeInterest::personalDevelopment ? 4 : 2);
          EXPECT_EQ(v.state()->bookRows(shelves[1]), expected == HomeInterest::literature ? 2 : 1);
          for (const QString& shelf : shelves) {
            auto* grid =
                v.findChild<QWidget*>(QStringLiteral("home-book-section-") + shelf)->findChild<DiscoveryTileGrid*>();
            ASSERT_NE(grid, nullptr);
            // 16 books a shelf: all of them once the shelf holds two rows.
            EXPECT_EQ(v.state()->selected(shelf).size(), std::min(16, 8 * v.state()->bookRows(shelf)))
                << shelf.toStdString();
            EXPECT_EQ(grid->shownCount(),
                      ds::fillRowsCount(v.state()->selected(shelf).size(), grid->columns(), v.state()->bookRows(shelf)))
                << shelf.toStdString();
          }
          auto* media = v.findChild<QWidget*>(QStringLiteral("home-media-section"))->findChild<DiscoveryTileGrid*>();
          ASSERT_NE(media, nullptr);
          EXPECT_EQ(media->shownCount(), ds::fillRowsCount(v.state()->selectedMediaSummaries().size(), media->columns(),
                                                           expected == HomeInterest::mediaSummary ? 2 : 1));
          // The day's pick comes from the favoured pool.
          const std::optional<BookModel> daily = v.state()->dailyBook();
          ASSERT_TRUE(daily.has_value());
          if (expected == HomeInterest::personalDevelopment) {
            EXPECT_TRUE(daily->id.startsWith(u'p')) << daily->id.toStdString();
          }
          // Both the Kazakh and the world shelf count as literature, so the check excludes the
          // personal books instead of asking for one letter.
          if (expected == HomeInterest::literature) {
            EXPECT_FALSE(daily->id.startsWith(u'p')) << daily->id.toStdString();
          }
          const QImage picture = v.grab().toImage();
          // A pixel near the lower left corner must not be black, which checks that the view's
          // background reaches the foot of the picture.
          EXPECT_NE(QColor(picture.pixel(3, picture.height() - 3)), QColor(Qt::black));
          // The three texts fill the first three places in one call and the width the fourth,
          // giving names such as discovery-sections-none-dark-tote-420.png.
          ASSERT_TRUE(picture.save(
              QDir(screenshotFolder())
                  .filePath(QStringLiteral("discovery-sections-%1-%2-%3-%4.png")
                                .arg(QString::fromLatin1(name), dark ? "dark" : "light", tote ? "tote" : "cyrillic")
                                .arg(width))));
          // The view goes before the next round changes theme and script, so it does not have to
          // follow those changes.
          view.reset();
        }
      }
    }
    runTask(settings->setDarkMode(false));
    setScript(false);
  }
};

TEST_F(HomeDiscoveryPicturesTest, NoLead) {
  // A null kind stores no opens, and no interest may become dominant.
  pictures("none", nullptr, nullptr, std::nullopt);
}
TEST_F(HomeDiscoveryPicturesTest, PersonalDevelopment) {
  // The book p0 belongs to the personal shelf; its category is what leads from three opens of a
  // book to this interest.
  pictures("personal", "book", "p0", HomeInterest::personalDevelopment);
}
TEST_F(HomeDiscoveryPicturesTest, Literature) {
  pictures("literature", "book", "k0", HomeInterest::literature);
}
TEST_F(HomeDiscoveryPicturesTest, BookSummaries) {
  // The record names the summary as upload_0, while the feed made that upload with the bare id 0.
  pictures("media", "media", "upload_0", HomeInterest::mediaSummary);
}
TEST_F(HomeDiscoveryPicturesTest, Articles) {
  pictures("articles", "article", "a0", HomeInterest::articles);
}

}  // namespace
}  // namespace maralen::testing
