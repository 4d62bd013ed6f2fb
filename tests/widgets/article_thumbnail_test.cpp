// The article card picture against the fake service and real thumbnail
// files: its candidate order, the move past a candidate that fails, the
// switch to the file the cache writes, a new configuration, and a card row
// drawn offscreen in both themes (a cached, a built-in and a failing
// picture) for the eye. The pictures go where MARALEN_SCREENSHOT_DIR points
// (else into the test's temporary folder).
#include "widgets/article_thumbnail.h"

#include "platform/app_paths.h"
#include "services/article_thumbnail_cache_service.h"
#include "services/book_files_fixture.h"
#include "services/image_loader.h"
#include "theme/app_theme.h"
#include "widgets/tote_text.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QDir>
#include <QHBoxLayout>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace maralen::testing {
namespace {

// An empty or unset variable falls back to a screenshots folder under the temporary path.
QString shotPath(const QString& name) {
  const QString named = qEnvironmentVariable("MARALEN_SCREENSHOT_DIR");
  return QDir(AppPaths::ensure(named.isEmpty() ? QDir(AppPaths::temporary()).filePath(QStringLiteral("screenshots"))
                                               : named))
      .filePath(name + QStringLiteral(".png"));
}

// A picture an article might carry: a sky, a sun and a line of hills.
QByteArray pictureOf(const QColor& sky, const QColor& land, int width = 480, int height = 270) {
  QImage image(width, height, QImage::Format_RGB32);
  QPainter painter(&image);
  painter.setRenderHint(QPainter::Antialiasing);
  QLinearGradient fill(0, 0, 0, height);
  // The top of the sky is the lightest part but keeps the hue of the colour passed in; the card
  // row test reads that hue back near the top left corner, away from the sun.
  fill.setColorAt(0, sky.lighter(130));
  fill.setColorAt(1, sky);
  painter.fillRect(image.rect(), fill);
  painter.setPen(Qt::NoPen);
  painter.setBrush(QColor(255, 236, 170));
  painter.drawEllipse(QPointF(width * 0.72, height * 0.32), height * 0.14, height * 0.14);
  QPainterPath hills;
  hills.moveTo(0, height);
  hills.lineTo(0, height * 0.7);
  hills.cubicTo(width * 0.3, height * 0.5, width * 0.55, height * 0.9, width, height * 0.62);
  hills.lineTo(width, height);
  painter.setBrush(land);
  painter.drawPath(hills);
  // The painter has to finish before the image is saved, and the image outlives it here only
  // because of this explicit end.
  painter.end();
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "PNG");
  return bytes;
}

// The placeholder cards show while there is no picture.
QWidget* placeholderBox() {
  // Made without a parent, since it serves as the factory in the configuration. The object name
  // lets a test recognise it, and the background fill is needed for the palette's grey to be
  // painted.
  auto* box = new QWidget();
  box->setObjectName(QStringLiteral("articleThumbnailPlaceholder"));
  box->setAutoFillBackground(true);
  QPalette palette = box->palette();
  palette.setColor(QPalette::Window, QColor(0x9A, 0xA8, 0xA0));
  box->setPalette(palette);
  return box;
}

// Adds to the book files fixture what the picture tests share: articles pointing at the fake
// service, the paths of cached and built-in files, and a wait for views to come to rest.
class ArticleThumbnailTest : public BookFilesTest {
 protected:
  // Built-in pictures are written to the assets folder rather than the test's own folders, so they
  // are removed one by one here.
  void TearDown() override {
    for (const QString& file : assetFiles_) QFile::remove(file);
    BookFilesTest::TearDown();
  }

  // A path that starts with a slash is put on the fake service's base address; any other is used
  // as it is. Without a path the article has no thumbnail address at all.
  ArticleModel articleOf(const QString& id, const QString& path = QString()) {
    ArticleModel article;
    article.id = id;
    article.title = QStringLiteral("Мақала ") + id;
    if (!path.isEmpty()) article.thumbnailUrl = path.startsWith(u'/') ? primaryBase() + path : path;
    return article;
  }
  ArticleThumbnail::Config configOf(const ArticleModel& article) {
    ArticleThumbnail::Config config;
    config.article = article;
    // The article's own candidates are passed on, so a test changes the sources by changing the
    // article's address fields.
    config.sources = article.getThumbnailUrlCandidates();
    config.placeholder = placeholderBox;
    return config;
  }
  // A test writes here beforehand to stand for a cached picture, or looks here to see whether the
  // cache has written one.
  QString thumbnailFile(const QString& id) const {
    return QDir(AppPaths::ensure(QDir(support()).filePath("article_thumbnails"))).filePath(id + ".img");
  }
  // A built-in picture of the article, in the assets folder beside the
  // test program, removed when the test ends.
  QString writeBuiltIn(const QString& id, const QByteArray& bytes) {
    const QString file = QDir(ImageLoader::assetsFolder()).filePath("offline/images/articles/" + id + ".png");
    writeBytes(file, bytes);
    assetFiles_ << file;
    return file;
  }
  // Waits until the views' background work has ended and each shows a
  // picture or has run out of candidates.
  ::testing::AssertionResult settle(const std::vector<ArticleThumbnail*>& views) {
    // Pending work is looked at first, because a view may still change its sources while it runs.
    // A view without an image counts as settled, and so does one whose phase is Failed; callers
    // must check which outcome they got.
    const bool done = waitUntil([&] {
      for (ArticleThumbnail* v : views) {
        if (v->pendingWork() > 0) return false;
        if (v->image() && v->image()->phase() == ResilientNetworkImage::Phase::Loading) return false;
      }
      return true;
    });
    if (done) return ::testing::AssertionSuccess();
    // On a timeout the message lists the requests made and each view's phase and candidates, which
    // tells a request never sent from a picture that did not load.
    auto failure = ::testing::AssertionFailure() << "the views did not settle (" << fake.requestCount()
                                                 << " requests, next timer in " << clock->nextDueInMs() << " ms):";
    for (const FakeRequest& r : fake.requests())
      failure << " {" << r.path.toStdString() << " " << r.header(u"Accept").value_or("-").toStdString() << "}";
    for (ArticleThumbnail* v : views) {
      failure << " [pending " << v->pendingWork();
      if (v->image())
        failure << ", phase " << int(v->image()->phase()) << " at " << v->image()->currentIndex() << " of "
                << v->image()->urls().join(", ").toStdString();
      failure << "]";
    }
    return failure;
  }

  // Files written by writeBuiltIn, kept for TearDown to remove.
  QStringList assetFiles_;
};

TEST_F(ArticleThumbnailTest, SourcesComeLocalFileFirstThenBuiltInsThenTheCallersOnceEach) {
  const QString local = thumbnailFile("a1");
  writeBytes(local, pictureOf(Qt::blue, Qt::darkGreen));
  const QString existing = folders.path("pics/a.png");
  writeBytes(existing, pictureOf(Qt::red, Qt::darkRed));
  const QStringList bundled = {"assets/offline/images/articles/a1.jpg", "assets/offline/images/articles/a1.png"};
  const struct {
    const char* what;
    std::optional<QString> local;
    QStringList configured;
    QStringList expected;
  } cases[] = {
      {"everything",
       local,
       {"https://cdn.example.invalid/a.png", " assets/x.png ", "assets/offline/images/articles/a1.png", "  "},
       {"file://" + local, "assets/x.png", "assets/offline/images/articles/a1.png",
        "assets/offline/images/articles/a1.jpg", "https://cdn.example.invalid/a.png"}},
      {"a local file that is gone",
       folders.path("gone.img"),
       {"https://cdn.example.invalid/a.png"},
       QStringList{bundled[0], bundled[1], "https://cdn.example.invalid/a.png"}},
      {"local paths among the sources",
       std::nullopt,
       {existing, folders.path("missing.png"), "file:///elsewhere/b.png"},
       QStringList{bundled[0], bundled[1], "file://" + existing, folders.path("missing.png"),
                   "file:///elsewhere/b.png"}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ArticleThumbnail::buildSources(c.local, c.configured, bundled), c.expected) << c.what;
  }
  // The id is trimmed in the key, and the two empty fields at the end still keep their separators.
  EXPECT_EQ(ArticleThumbnail::primeKey(articleOf(" a1 ", "https://cdn.example.invalid/a.png")),
            "a1|https://cdn.example.invalid/a.png||");

  // The view over its article: the cached file first, shown at once, and no
  // download for a sound file.
  fake.route("GET", "/uploads/t/a1.png", FakeAnswer::text(pictureOf(Qt::yellow, Qt::black), "image/png"));
  QWidget window;
  window.resize(300, 200);
  // The view is declared after its parent window, so it is destroyed first and leaves the window's
  // children. In the other order the window would delete an object that lives on the stack.
  ArticleThumbnail view(configOf(articleOf("a1", "/uploads/t/a1.png")), &window);
  view.setGeometry(10, 10, 160, 90);
  window.show();
  ASSERT_TRUE(settle({&view}));
  // Stops the test here if the list is empty, as first() needs at least one element.
  ASSERT_FALSE(view.sources().isEmpty());
  EXPECT_EQ(view.sources().first(), "file://" + local);
  EXPECT_EQ(view.localPath(), std::optional<QString>(local));
  ASSERT_NE(view.image(), nullptr);
  EXPECT_EQ(view.image()->currentIndex(), 0);
  EXPECT_EQ(view.image()->phase(), ResilientNetworkImage::Phase::Shown);
  // The route above would have answered, so a count of zero means that nothing was asked for, not
  // that a request failed.
  EXPECT_EQ(fake.requestCount(), 0);
}

TEST_F(ArticleThumbnailTest, AFailingCandidateGivesWayAndTheCachedFileTakesOverOnceWritten) {
  // The first address fails for the cache and the view alike; the second
  // serves the picture.
  fake.route("GET", "/uploads/t/missing.png", FakeAnswer::json(Json::object(), 404));
  fake.route("GET", "/uploads/t/b1.png", FakeAnswer::text(pictureOf(Qt::cyan, Qt::darkCyan), "image/png"));
  ArticleModel article = articleOf("b1", "/uploads/t/missing.png");
  // The cover address gives the view a second candidate after the missing thumbnail.
  article.coverImageUrl = primaryBase() + "/uploads/t/b1.png";
  QWidget window;
  window.resize(300, 200);
  ArticleThumbnail view(configOf(article), &window);
  view.setGeometry(10, 10, 160, 90);
  window.show();
  ASSERT_TRUE(settle({&view}));
  ASSERT_NE(view.image(), nullptr);
  EXPECT_EQ(view.image()->phase(), ResilientNetworkImage::Phase::Shown);
  // The index is looked up in the sources, so the check names the address shown rather than a
  // position that built-in candidates would shift.
  EXPECT_EQ(view.sources().at(view.image()->currentIndex()), primaryBase() + "/uploads/t/b1.png");
  // The view showing the cover does not by itself put a file in the cache.
  EXPECT_FALSE(QFileInfo::exists(thumbnailFile("b1")));

  // A new address for the article: the cache is asked again, writes the
  // file, and the view moves to it.
  ArticleModel moved = article;
  // The thumbnail now has the address that works, which also makes this configuration differ from
  // the last one.
  moved.thumbnailUrl = primaryBase() + "/uploads/t/b1.png";
  view.setConfig(configOf(moved));
  // The file alone is not enough to wait for: the view may still have to take it up, so its
  // pending work must be over too.
  ASSERT_TRUE(waitUntil([&] { return QFileInfo::exists(thumbnailFile("b1")) && view.pendingWork() == 0; }));
  ASSERT_TRUE(settle({&view}));
  EXPECT_EQ(view.sources().first(), "file://" + thumbnailFile("b1"));
  EXPECT_EQ(view.image()->currentIndex(), 0);
  EXPECT_EQ(view.image()->phase(), ResilientNetworkImage::Phase::Shown);

  // The same configuration again asks for nothing more.
  const int requests = fake.requestCount();
  view.setConfig(configOf(moved));
  ASSERT_TRUE(settle({&view}));
  // The count was taken after the view had settled, so any new download would show as a
  // difference.
  EXPECT_EQ(fake.requestCount(), requests);

  // Without any source the placeholder stands alone.
  view.setConfig(configOf(articleOf("  ")));
  // A blank id gives neither a cached file nor built-in names, and no address is set, so the
  // source list ends up empty and the image view is gone.
  ASSERT_TRUE(settle({&view}));
  EXPECT_TRUE(view.sources().isEmpty());
  EXPECT_EQ(view.image(), nullptr);
  ASSERT_NE(view.placeholderView(), nullptr);
  EXPECT_EQ(view.placeholderView()->objectName(), "articleThumbnailPlaceholder");
}

TEST_F(ArticleThumbnailTest, ACardRowWithACachedABuiltInAndAFailingPictureInBothThemes) {
  // The process id keeps the built-in file names of test programs running at the same time apart,
  // since they may share one assets folder.
  const QString id = QStringLiteral("shot%1").arg(QCoreApplication::applicationPid());
  writeBytes(thumbnailFile(id + "-cached"), pictureOf(QColor(0x3F, 0x8F, 0xD8), QColor(0x2E, 0x6B, 0x3A)));
  writeBuiltIn(id + "-builtin", pictureOf(QColor(0xE8, 0x9A, 0x52), QColor(0x7A, 0x3B, 0x1C)));
  // An HTML page in place of a picture: the request is answered, but the body cannot be decoded as
  // an image.
  fake.route("GET", "/uploads/t/broken.png", FakeAnswer::text("<!doctype html><html></html>", "text/html"));
  // All three cards carry the same broken address, so the first two can show a picture only from
  // the file written for them.
  const QList<std::pair<ArticleModel, QString>> cards = {
      {articleOf(id + "-cached", "/uploads/t/broken.png"), QStringLiteral("Дала суреті")},
      {articleOf(id + "-builtin", "/uploads/t/broken.png"), QStringLiteral("Кеш жоқ, ішкі сурет")},
      {articleOf(id + "-failing", "/uploads/t/broken.png"), QStringLiteral("Сурет ашылмады")},
  };

  for (const bool dark : {false, true}) {
    SCOPED_TRACE(dark ? "dark" : "light");
    const AppTheme& theme = AppTheme::forMode(dark);
    // Each theme gets its own window, which owns the cards and views through its layouts. The
    // pointers in views are therefore good only within this pass of the loop.
    QWidget window;
    window.setAutoFillBackground(true);
    QPalette palette = window.palette();
    palette.setColor(QPalette::Window, theme.scaffoldBackground);
    window.setPalette(palette);
    auto* row = new QHBoxLayout(&window);
    row->setContentsMargins(20, 20, 20, 20);
    row->setSpacing(16);
    std::vector<ArticleThumbnail*> views;
    for (const auto& [article, title] : cards) {
      auto* card = new QWidget();
      card->setAutoFillBackground(true);
      QPalette cardPalette = card->palette();
      cardPalette.setColor(QPalette::Window, theme.surfaces.card);
      card->setPalette(cardPalette);
      auto* column = new QVBoxLayout(card);
      column->setContentsMargins(0, 0, 0, 10);
      column->setSpacing(8);
      // Created without a parent; adding it to the column makes the card its parent.
      auto* view = new ArticleThumbnail(configOf(article));
      view->setFixedSize(200, 112);
      column->addWidget(view);
      auto* text = new ToteText(title);
      TextStyle style;
      style.color = theme.inks.ink.rgba();
      style.fontSize = 14;
      text->setTextStyle(style);
      auto* inset = new QHBoxLayout();
      inset->setContentsMargins(10, 0, 10, 0);
      inset->addWidget(text);
      column->addLayout(inset);
      row->addWidget(card);
      views.push_back(view);
    }
    // Three 200 wide cards with two gaps of 16 and margins of 20 make 672 across. The height is
    // 202: margins of 40, the picture's 112, and 50 for the gap, the title and the space under it.
    window.resize(20 * 2 + 200 * 3 + 16 * 2, 20 * 2 + 112 + 50);
    window.show();
    // The grab must wait for this, or a card could be caught with its picture still loading.
    ASSERT_TRUE(settle(views));
    const QImage shot = window.grab().toImage();
    ASSERT_TRUE(shot.save(shotPath(dark ? "article_thumbnails_dark" : "article_thumbnails_light")));

    EXPECT_EQ(views[0]->sources().first(), "file://" + thumbnailFile(id + "-cached"));
    EXPECT_EQ(views[0]->image()->currentIndex(), 0);
    EXPECT_EQ(views[1]->image()->phase(), ResilientNetworkImage::Phase::Shown);
    // Only the kind of source is checked, not its index, because the .jpg name may stand before
    // the .png that was written.
    EXPECT_TRUE(views[1]->image()->urls().at(views[1]->image()->currentIndex()).startsWith("assets/"));
    EXPECT_EQ(views[2]->image()->phase(), ResilientNetworkImage::Phase::Failed);
    // The failing card keeps its ground; the others are covered by their
    // pictures: the sky at the top of each, the placeholder's grey nowhere.
    const double ratio = shot.devicePixelRatio();
    // Turns a point in a view into a pixel of the grabbed image, which is larger than the window
    // on a scaled display: at a ratio of 2, window point (40, 30) is pixel (80, 60).
    auto at = [&](ArticleThumbnail* v, QPoint p) {
      const QPoint inWindow = v->mapTo(&window, p);
      return QColor(shot.pixel(qRound(inWindow.x() * ratio), qRound(inWindow.y() * ratio)));
    };
    // The first picture's sky is blue and the second's orange, so comparing red with blue tells
    // them apart without relying on exact colours after scaling.
    EXPECT_GT(at(views[0], QPoint(20, 10)).blue(), at(views[0], QPoint(20, 10)).red());
    EXPECT_GT(at(views[1], QPoint(20, 10)).red(), at(views[1], QPoint(20, 10)).blue());
    // Compares the centres of the two views, where the failing one shows its placeholder instead
    // of a picture.
    EXPECT_NE(at(views[2], QPoint(100, 56)), at(views[0], QPoint(100, 56)));
  }
}

}  // namespace
}  // namespace maralen::testing
