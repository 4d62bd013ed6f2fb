// The book cover view against the fake service and real cover files: its
// candidate order, one candidate per frame and then the placeholder, the
// switch to the file the repository caches, the eviction of a rewritten
// file's picture, credentials only to the application's HTTPS servers,
// decoding at the shown width on a worker, and the badge and download
// overlay.
#include "widgets/shelf/book_thumbnail.h"

#include "platform/app_paths.h"
#include "services/book_files_fixture.h"
#include "services/book_local_db.h"
#include "services/book_repository.h"
#include "services/book_repository_test_access.h"
#include "services/cover_image_cache.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImageWriter>
#include <QMouseEvent>

#include <cmath>

namespace maralen::testing {
namespace {

// Encodes one flat colour, so a test can tell which source a view shows by reading a single pixel,
// whatever the scaling. The result of save is not returned: a format Qt has no encoder for leaves
// the bytes empty, which is why the WEBP test first checks that the format is supported.
QByteArray pictureOf(int width, int height, QRgb colour, const char* format = "PNG") {
  QImage image(width, height, QImage::Format_RGB32);
  image.fill(colour);
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, format);
  return bytes;
}

// Views made here are children of window but are owned by the test's unique_ptr. They are locals
// of the test body and so die before window does, and a child that is deleted leaves its parent's
// list, so nothing is deleted twice.
class BookThumbnailTest : public BookFilesTest {
 protected:
  // The window must be shown: a child's show() makes it visible only under a visible parent, and
  // the frame-by-frame candidate chain needs real paints.
  void SetUp() override {
    BookFilesTest::SetUp();
    window.resize(400, 300);
    window.show();
  }
  // The covers the views asked the repository for are cached before the
  // test ends, as the program's loop would go on to do.
  void TearDown() override {
    // Each poll moves the virtual clock to the next timer, but only when that timer is due within
    // kCoversChangedDelayMs. A timer set further ahead is not fired: it stays pending, the wait
    // runs out and the test fails instead of hiding it. A negative due time moves nothing.
    EXPECT_TRUE(waitUntil(
        [&] {
          const qint64 due = clock->nextDueInMs();
          if (due >= 0 && due <= BookRepository::kCoversChangedDelayMs) clock->advance(due);
          return BookRepositoryTestAccess::coversIdle() && clock->pendingTimers() == 0;
        },
        "the repository's cover work"));
    // The base fixture goes last, since the cover work awaited above still uses its clock and
    // service.
    BookFilesTest::TearDown();
  }

  // The book has no cover address, no recorded file and no version, so a test's candidates are
  // just the ones it adds itself.
  BookModel bookOf(const QString& id) {
    BookModel book;
    book.id = id;
    book.title = QStringLiteral("Кітап ") + id;
    book.createdAt = QStringLiteral("2024-01-01T00:00:00Z");
    return book;
  }
  // The fixed 120 by 180 box is what the width checks rest on: a picture decoded for it is 120
  // logical pixels wide times the device pixel ratio, and the 2:3 shape matches the test covers.
  std::unique_ptr<BookThumbnail> viewOf(const BookModel& book, BookThumbnail::Options options = {}) {
    auto view = std::make_unique<BookThumbnail>(book, std::move(options), &window);
    view->setGeometry(10, 10, 120, 180);
    view->show();
    return view;
  }
  // The same book_covers folder under support() is where the repository's cached file is expected
  // further down, as book_covers/k1.png.
  QString coverFile(const QString& name) const {
    return QDir(AppPaths::ensure(QDir(support()).filePath("book_covers"))).filePath(name);
  }
  // Both halves are needed. After a candidate fails, the move to the next one is queued for a
  // later frame, and a view with that move pending has not reached its final state even if it is
  // not loading.
  static bool settled(const BookThumbnail& view) {
    return !view.advanceQueued() && view.shown() != BookThumbnail::Shown::Loading;
  }

  QWidget window;
};

// Checks the static candidate rule with plain values first, then the same rule through a real
// view.
TEST_F(BookThumbnailTest, CandidatesComeInOrderOnceEachWithTheVersionOfTheBook) {
  const QString local = coverFile("c1.png");
  writeBytes(local, pictureOf(4, 6, qRgb(1, 2, 3)));
  BookModel book = bookOf("c1");
  book.updatedAt = 1'700'000;
  book.thumbnailUrl = "https://cdn.test/t.png?size=2";
  book.coverUrl = "https://cdn.test/t.png?size=2";
  // Three remote inputs collapse into one. The thumbnail and the cover are equal and gain
  // v=1700000 from updatedAt; the absolute address has its v=9 replaced by the same number and so
  // becomes that address too. The local file and the four built-in names come before it and carry
  // no version.
  EXPECT_EQ(BookThumbnail::candidatesFor(book, local, true, "https://cdn.test/t.png?size=2&v=9"),
            QStringList({"file://" + local, "assets/offline/images/books/c1.png", "assets/offline/images/books/c1.jpg",
                         "assets/offline/images/books/c1.jpeg", "assets/offline/images/books/c1.webp",
                         "https://cdn.test/t.png?size=2&v=1700000"}));

  // Each row is one rule for remote addresses. Blank text counts as no address, a built-in path
  // loses its leading slash and takes no version even with updatedAt 5, and the http and https
  // forms of one address count as two candidates.
  const struct {
    const char* what;
    std::optional<QString> thumbnail;
    std::optional<QString> cover;
    qint64 updatedAt;
    QString absolute;
    QStringList expected;
  } cases[] = {
      {"nothing", std::nullopt, QString("  "), 0, "", {}},
      {"one address twice",
       "https://cdn.test/a.jpg",
       "https://cdn.test/a.jpg",
       0,
       "https://cdn.test/a.jpg",
       {"https://cdn.test/a.jpg"}},
      {"a query kept, v added",
       "https://cdn.test/a.jpg?w=3&v=1",
       std::nullopt,
       42,
       "",
       {"https://cdn.test/a.jpg?w=3&v=42"}},
      {"a built-in path",
       "/assets/offline/images/books/x.png",
       std::nullopt,
       5,
       "",
       {"assets/offline/images/books/x.png"}},
      {"a server path only through the absolute address",
       "uploads/p.png",
       std::nullopt,
       0,
       "ABS/uploads/p.png",
       {"ABS/uploads/p.png"}},
      {"thumbnail, cover, then the absolute address",
       "http://cdn.test/t.png",
       "https://cdn.test/c.png",
       0,
       "https://cdn.test/t.png",
       {"http://cdn.test/t.png", "https://cdn.test/c.png", "https://cdn.test/t.png"}},
      {"no scheme that fits", "ftp://cdn.test/a.png", "data:image/png;base64,AA==", 0, "", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    BookModel b = bookOf("c2");
    b.thumbnailUrl = c.thumbnail;
    b.coverUrl = c.cover;
    b.updatedAt = c.updatedAt;
    QStringList expected = c.expected;
    // The server's base address is known only at run time, so the table writes ABS and both the
    // input and the expected list are filled in here.
    expected.replaceInStrings("ABS", primaryBase());
    QString absolute = c.absolute;
    absolute.replace("ABS", primaryBase());
    // No local file and no built-in names are passed, which leaves the remote part of the list
    // alone to compare.
    EXPECT_EQ(BookThumbnail::candidatesFor(b, std::nullopt, false, absolute), expected);
  }
  // The absolute address is the book's own rule.
  BookModel relative = bookOf("c4");
  relative.thumbnailUrl = "uploads/p.png";
  auto shown = viewOf(relative);
  // The constructor must find the absolute address by itself here, as nothing passes it in.
  EXPECT_EQ(shown->sources(), QStringList({primaryBase() + "/uploads/p.png"}));
  // A recorded file that is gone is no candidate.
  EXPECT_EQ(BookThumbnail::candidatesFor(bookOf("c3"), coverFile("gone.png"), false, QString()), QStringList());
  // Version 0 means there is none, so the address stays as it is; a path without a web scheme is
  // left alone even with a version.
  EXPECT_EQ(BookThumbnail::appendVersionQuery("https://cdn.test/a.png", 0), "https://cdn.test/a.png");
  EXPECT_EQ(BookThumbnail::appendVersionQuery("assets/a.png", 7), "assets/a.png");

  // Without data, file or built-in pictures: the placeholder at once.
  auto view = viewOf(bookOf("empty"));
  EXPECT_TRUE(view->sources().isEmpty());
  // Read straight after construction, with no events run: an empty list must not pass through
  // Loading first.
  EXPECT_EQ(view->shown(), BookThumbnail::Shown::Placeholder);
}

// Two ways to fail are covered: a 404, and a 200 answer that calls itself image/png but holds a
// web page, which only the decoder can turn down.
TEST_F(BookThumbnailTest, FailingCandidatesGiveWayOnePerFrameThenThePlaceholder) {
  fake.route("GET", "/covers/missing.png", FakeAnswer::json(Json::object(), 404));
  fake.route("GET", "/covers/page.png", FakeAnswer::text("<!doctype html><html></html>", "image/png"));
  fake.route("GET", "/covers/good.png", FakeAnswer::text(pictureOf(300, 450, qRgb(200, 40, 40)), "image/png"));
  // No built-in pictures for this book: the four names fail, one per frame,
  // then the remote addresses are tried in turn.
  BookModel book = bookOf("nobuiltin");
  book.thumbnailUrl = primaryBase() + "/covers/missing.png";
  book.coverUrl = primaryBase() + "/covers/page.png";
  auto view = viewOf(book, {.useBuiltInCover = true});
  // Four built-in names plus two remote addresses make the six candidates, indices 0 to 5.
  ASSERT_EQ(view->sources().size(), 6);
  ASSERT_TRUE(waitUntil([&] { return settled(*view); }, "the end of the chain"));
  EXPECT_EQ(view->shown(), BookThumbnail::Shown::Placeholder);
  // The index stays on the last candidate tried and does not run past the end of the list.
  EXPECT_EQ(view->sourceIndex(), 5);
  // The list records the candidate each frame stood for; a skipped or repeated index would mean
  // that two moves fell into one frame or one move was made twice.
  EXPECT_EQ(view->indicesDrawn(), std::vector<int>({0, 1, 2, 3, 4, 5}));
  // No candidate is tried twice: two addresses, two fetches (the
  // repository's own caching asks the server apart from the view).
  EXPECT_EQ(CoverImageCache::stats().networkFetches, 2);
  // At least one, not exactly one, because the repository may fetch the same address for its own
  // cache.
  EXPECT_GE(requestsFor("/covers/page.png").size(), 1);

  // A later good candidate is shown, decoded at the box's width.
  BookModel better = book;
  better.id = "better";
  better.coverUrl = primaryBase() + "/covers/good.png";
  // Built-in names are off for this view, so its list is just the missing cover at 0 and the good
  // one at 1.
  auto second = viewOf(better);
  ASSERT_TRUE(waitUntil([&] { return settled(*second); }, "the good cover"));
  EXPECT_EQ(second->shown(), BookThumbnail::Shown::Picture);
  EXPECT_EQ(second->indicesDrawn(), std::vector<int>({0, 1}));
  EXPECT_EQ(second->picture().width(), second->decodeWidth());
  // An exact comparison is possible because PNG is lossless and scaling a flat colour leaves it
  // unchanged.
  EXPECT_EQ(second->picture().pixel(5, 5), qRgb(200, 40, 40));
}

TEST_F(BookThumbnailTest, TheCachedFileTakesOverAndARewrittenFileIsReadAgain) {
  BookModel book = bookOf("k1");
  runTask(BookLocalDb::instance().upsertBooks({book}));
  // The two routes differ in colour to tell the sources apart. The green one is at an address the
  // book does not carry, so a green pixel can only have come by way of the repository's cached
  // file; blue would be the view's own remote address.
  fake.route("GET", "/uploads/k1/cover.png", FakeAnswer::text(pictureOf(60, 90, qRgb(20, 120, 60)), "image/png"));
  fake.route("GET", "/remote/k1.png", FakeAnswer::text(pictureOf(60, 90, qRgb(10, 10, 200)), "image/png"));
  book.thumbnailUrl = primaryBase() + "/remote/k1.png";
  auto view = viewOf(book);
  const QString cached = QDir(support()).filePath("book_covers/k1.png");
  ASSERT_TRUE(
      waitUntil([&] { return view->localCoverPath() == cached && settled(*view); }, "the switch to the cached file"));
  ASSERT_FALSE(view->sources().isEmpty());
  EXPECT_EQ(view->sources().first(), "file://" + cached);
  EXPECT_EQ(view->sourceIndex(), 0);
  EXPECT_EQ(view->shown(), BookThumbnail::Shown::Picture);
  EXPECT_EQ(view->picture().pixel(3, 3), qRgb(20, 120, 60));
  const QFileInfo info(cached);
  // The signature is path, size in bytes and modification time in UTC milliseconds, joined by
  // colons. A rewrite that changes either the size or the time therefore gives a new one.
  EXPECT_EQ(
      view->localCoverSignature(),
      QStringLiteral("%1:%2:%3").arg(cached).arg(info.size()).arg(info.lastModified().toUTC().toMSecsSinceEpoch()));
  EXPECT_EQ(BookThumbnail::stats().cacheRequests, 1);

  // The same book handed again costs no look-up and no caching request.
  const BookThumbnail::Stats before = BookThumbnail::stats();
  for (int i = 0; i < 5; ++i) view->setBook(book);
  // Events run before the counters are compared, so a look-up that setBook had merely queued would
  // be counted as well.
  letEventsRun(20);
  EXPECT_EQ(BookThumbnail::stats().resolutions, before.resolutions);
  EXPECT_EQ(BookThumbnail::stats().cacheRequests, before.cacheRequests);

  // The file rewritten with another picture: the next resolution drops the
  // old picture and shows the new one.
  writeBytes(cached, pictureOf(80, 120, qRgb(240, 200, 0)));
  const int evictions = CoverImageCache::stats().evictions;
  view->refreshLocalCover();
  // Waits for the new pixel rather than for a settled view: the view is already settled with the
  // old picture when the wait starts, so that condition could hold too early.
  ASSERT_TRUE(waitUntil([&] { return view->picture().pixel(3, 3) == qRgb(240, 200, 0); }, "the rewritten file"));
  EXPECT_GT(CoverImageCache::stats().evictions, evictions);
  // The cache is keyed by path with signature and by decode width, so the new picture has to be
  // found under the view's new signature.
  EXPECT_TRUE(
      CoverImageCache::cached(CoverImageCache::fileIdentity(cached, *view->localCoverSignature()), view->decodeWidth())
          .pixel(3, 3) == qRgb(240, 200, 0));
}

// The first cover is on the HTTPS primary server and answers 404, which makes the view go on to
// the second one on a plain HTTP address. One view thus sends both kinds of request.
TEST_F(BookThumbnailTest, CredentialsGoOnlyToTheApplicationsHttpsServers) {
  storeToken("tok-7");
  const QByteArray png = pictureOf(30, 45, qRgb(90, 90, 90));
  fake.route("GET", "/c/a.png", FakeAnswer::json(Json::object(), 404));
  fake.route("GET", "/c/b.png", FakeAnswer::text(png, "image/png"));
  BookModel book = bookOf("h1");
  book.thumbnailUrl = primaryBase() + "/c/a.png";
  book.coverUrl = mirrorHttpBase() + "/c/b.png";
  auto view = viewOf(book);
  // The headers are empty until the stored token has been read, so this wait comes before any
  // check of what was sent.
  ASSERT_TRUE(waitUntil([&] { return view->networkHeaders().has_value(); }, "the token"));
  ASSERT_TRUE(waitUntil([&] { return settled(*view) && view->shown() == BookThumbnail::Shown::Picture; }));
  QList<FakeRequest> https;
  // Only requests that carry the header are kept, as others may ask for the same path; the test
  // needs at least one that had the token.
  for (const FakeRequest& r : requestsFor("/c/a.png"))
    if (r.header(u"Authorization")) https << r;
  ASSERT_FALSE(https.isEmpty());
  EXPECT_EQ(https.last().header(u"Authorization"), std::optional<QString>("Bearer tok-7"));
  const QList<FakeRequest> plain = requestsFor("/c/b.png");
  ASSERT_FALSE(plain.isEmpty());
  // Here the rule is strict: no request over plain HTTP may carry the token, whoever sent it,
  // while the image Accept header must still be there.
  for (const FakeRequest& r : plain) {
    EXPECT_EQ(r.header(u"Authorization"), std::nullopt);
    EXPECT_EQ(r.header(u"Accept"), std::optional<QString>("image/*,*/*;q=0.8"));
  }
}

TEST_F(BookThumbnailTest, PicturesAreDecodedAtTheShownWidthOnAWorker) {
  ASSERT_TRUE(QImageWriter::supportedImageFormats().contains("webp"))
      << "WEBP covers need Qt's image format plugins: install qt6-image-formats-plugins";
  const struct {
    const char* name;
    const char* format;
  } files[] = {{"big.jpg", "JPG"}, {"big.webp", "WEBP"}, {"big.png", "PNG"}};
  for (const auto& f : files) {
    SCOPED_TRACE(f.name);
    const QString path = coverFile(QString::fromLatin1(f.name));
    writeBytes(path, pictureOf(1600, 2400, qRgb(30, 140, 90), f.format));
    // Index 4 is the first letter after "big.", which gives the distinct ids dj, dw and dp.
    BookModel book = bookOf(QStringLiteral("d%1").arg(f.name[4]));
    book.localCoverPath = path;
    auto view = viewOf(book);
    ASSERT_TRUE(waitUntil([&] { return settled(*view); }));
    ASSERT_EQ(view->shown(), BookThumbnail::Shown::Picture);
    EXPECT_EQ(view->picture().width(), view->decodeWidth());
    // The 1600 by 2400 source keeps its shape: decoded 120 wide it is 180 high.
    EXPECT_EQ(view->picture().height(), view->decodeWidth() * 3 / 2);
  }
  const CoverImageCache::Stats stats = CoverImageCache::stats();
  EXPECT_GE(stats.decodes, 3);
  EXPECT_EQ(stats.decodesOnUiThread, 0);
  // The limit is in device pixels: 120 at ratio 1 and 240 at ratio 2, far below the 1600 of the
  // files. A decode at full size followed by scaling would break it.
  EXPECT_LE(stats.widestDecoded, qRound(120 * window.devicePixelRatioF()));
}

TEST_F(BookThumbnailTest, TheBadgeAndTheDownloadOverlayFollowTheBooksState) {
  const struct {
    bool badge;
    bool downloaded;
    bool downloading;
    bool shows;
  } cases[] = {
      {true, false, false, true}, {true, true, false, false}, {true, false, true, false}, {false, false, false, false}};
  // The badge needs its option on and a book that is neither downloaded nor downloading. The
  // overlay depends on downloading alone.
  for (const auto& c : cases) {
    BookModel book = bookOf("b1");
    book.isDownloaded = c.downloaded;
    auto view = viewOf(book, {.showDownloadBadge = c.badge, .isDownloading = c.downloading});
    EXPECT_EQ(view->showsBadge(), c.shows);
    EXPECT_EQ(view->downloadAnimation() != nullptr, c.downloading);
  }

  // Percentages are cut, not rounded, so 0.999 reads 99% and 100% appears only at 1 or above.
  // Values outside 0 to 1 are clamped, and NaN counts as 0.
  const struct {
    double progress;
    const char* text;
  } percents[] = {{0, "0%"},   {0.5, "50%"},  {0.999, "99%"}, {0.0999, "9%"},
                  {1, "100%"}, {1.7, "100%"}, {-1, "0%"},     {std::nan(""), "0%"}};
  for (const auto& p : percents) EXPECT_EQ(BookThumbnail::percentText(p.progress), p.text) << p.progress;

  int taps = 0;
  auto view = viewOf(bookOf("b2"), {.onTap = [&] { ++taps; }});
  view->setDownloading(true, 0.999);
  BookDownloadAnimation* overlay = view->downloadAnimation();
  ASSERT_NE(overlay, nullptr);
  EXPECT_EQ(overlay->percentText(), "99%");
  // For the 120 wide box this is 96.
  EXPECT_DOUBLE_EQ(overlay->side(), 0.8 * view->width());
  EXPECT_TRUE(overlay->isGlowRunning());
  // The events go straight to the view, past the overlay lying above it, and (60, 90) is the
  // middle of the box. A tap takes the press and the release together and must count once.
  for (QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
    QMouseEvent event(type, QPointF(60, 90), view->mapToGlobal(QPointF(60, 90)), Qt::LeftButton, Qt::LeftButton, {});
    QCoreApplication::sendEvent(view.get(), &event);
  }
  EXPECT_EQ(taps, 1);
  view->setDownloading(false);
  EXPECT_EQ(view->downloadAnimation(), nullptr);
}

// The face (cover, rounded edge, badge) is painted in place the first time
// it shows a look and drawn once on a worker for the frames after, which
// copy it; each change of what it shows draws it again.
TEST_F(BookThumbnailTest, TheFaceIsDrawnOncePerLookAndCopiedOnOtherPaints) {
  const QString path = coverFile(QStringLiteral("face.png"));
  writeBytes(path, pictureOf(240, 360, qRgb(30, 140, 90), "PNG"));
  BookModel book = bookOf("f1");
  book.localCoverPath = path;
  auto view = viewOf(book, {.showDownloadBadge = true});
  ASSERT_TRUE(waitUntil([&] { return settled(*view); }));
  ASSERT_EQ(view->shown(), BookThumbnail::Shown::Picture);
  const QImage first = view->grab().toImage();
  // The first grab painted the face in place; only when the worker's drawing has arrived can the
  // next grab be a copy.
  ASSERT_TRUE(waitUntil([&] { return view->copiesItsFace(); }, "the face drawn on a worker"));
  const int drawn = view->faceDrawings();
  const QImage copied = view->grab().toImage();
  for (int i = 0; i < 5; ++i) (void)view->grab();
  letEventsRun(20);
  // The counter was read after the worker finished, so any rise over these six grabs would be a
  // paint that drew the face instead of copying it.
  EXPECT_EQ(view->faceDrawings(), drawn) << "copied, not drawn again";
  int worst = 0;
  for (int y = 0; y < first.height(); ++y)
    for (int x = 0; x < first.width(); ++x) {
      const QRgb a = first.pixel(x, y), b = copied.pixel(x, y);
      worst = std::max({worst, std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)),
                        std::abs(qBlue(a) - qBlue(b)), std::abs(qAlpha(a) - qAlpha(b))});
    }
  // The two paths may round blended pixels differently, so a difference of 2 per channel is
  // allowed.
  EXPECT_LE(worst, 2) << "the copy against the face painted in place";
  // The cover in the middle, the white badge at the top right, and the
  // rounded corner showing what lies behind.
  const QColor middle = first.pixelColor(first.width() / 2, first.height() * 2 / 3);
  EXPECT_NEAR(middle.green(), 140, 4);
  const int right = first.width() - 8 - 14;
  EXPECT_EQ(first.pixelColor(right, 8 + 3), QColor(Qt::white));
  EXPECT_NE(first.pixelColor(0, 0), middle);

  // The changes are applied in turn to the same view and build on each other: the second ends the
  // download the first began, and the third resizes a view whose book is by then downloaded.
  const struct {
    const char* name;
    std::function<void()> change;
  } changes[] = {
      {"downloading", [&] { view->setDownloading(true, 0.3); }},
      {"downloaded",
       [&] {
         view->setDownloading(false);
         BookModel done = book;
         done.isDownloaded = true;
         view->setBook(done);
       }},
      {"a larger view", [&] { view->resize(view->width() + 20, view->height() + 30); }},
  };
  for (const auto& c : changes) {
    SCOPED_TRACE(c.name);
    const int before = view->faceDrawings();
    c.change();
    // Checked before any event runs: the old face must be dropped in the same call that changes
    // the look, or the next paint would copy a stale one.
    EXPECT_FALSE(view->copiesItsFace()) << "the old face does not serve";
    ASSERT_TRUE(waitUntil([&] { return settled(*view); }));
    (void)view->grab();
    ASSERT_TRUE(waitUntil([&] { return view->copiesItsFace(); }, "the new face"));
    (void)view->grab();
    letEventsRun(20);
    EXPECT_LE(view->faceDrawings(), before + 2) << "once per change, a second time for a new picture at most";
  }
  // The second change left the book downloaded, which takes the badge away.
  EXPECT_FALSE(view->showsBadge());
}

// A download step does not paint the cover again: the overlay's glow,
// which repaints the bar every frame, carries the new progress to the
// screen.
TEST_F(BookThumbnailTest, ADownloadStepReachesTheOverlaysNextFrame) {
  auto view = viewOf(bookOf("b3"), {.isDownloading = true, .downloadProgress = 0.2});
  BookDownloadAnimation* overlay = view->downloadAnimation();
  ASSERT_NE(overlay, nullptr);
  // The filter notes the overlay's percentage at each of its paint events and counts the paints of
  // the view itself. It returns false so that the events still reach the widgets.
  struct Painted final : QObject {
    QStringList overlay;
    int covers = 0;
    bool eventFilter(QObject* watched, QEvent* event) override {
      if (event->type() != QEvent::Paint) return false;
      if (auto* animation = qobject_cast<BookDownloadAnimation*>(watched))
        overlay << animation->percentText();
      else
        ++covers;
      return false;
    }
  } painted;
  overlay->installEventFilter(&painted);
  view->installEventFilter(&painted);
  ASSERT_TRUE(waitUntil([&] { return painted.overlay.contains("20%"); }, "the overlay's first frame"));
  view->setDownloading(true, 0.57);
  // The text changes at once, but no paint is asked for here; the wait below shows that a later
  // frame carried it to the screen.
  EXPECT_EQ(overlay->percentText(), "57%");
  ASSERT_TRUE(waitUntil([&] { return painted.overlay.contains("57%"); }, "a frame with the step"));
  // Starting and ending the download change the cover itself.
  const int covers = painted.covers;
  view->setDownloading(false);
  EXPECT_EQ(view->downloadAnimation(), nullptr);
  // Removing the overlay must repaint the view beneath, so its own paint count has to rise above
  // the value read before the change.
  ASSERT_TRUE(waitUntil([&] { return painted.covers > covers; }, "the cover without its dark layer"));
}

}  // namespace
}  // namespace maralen::testing
