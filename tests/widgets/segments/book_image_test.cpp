// Book pictures against the fake service and real files in the book's
// folder, and the full-screen viewer's zoom driven by its own rules.
#include "widgets/segments/book_image.h"

#include "platform/app_paths.h"
#include "security/book_document_security_exception.h"
#include "services/book_files_fixture.h"
#include "services/image_downloader.h"
#include "widgets/frame_clock.h"
#include "widgets/segments/full_screen_image_viewer.h"
#include "widgets/tote_text.h"

#include <QApplication>
#include <QBuffer>
#include <QImage>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QToolButton>
#include <QVBoxLayout>
#include <QVariantAnimation>
#include <QWheelEvent>

#include <cmath>

namespace maralen::testing {
namespace {

// Exercises a book's picture view from stored file or download to decoded picture, and the
// full-screen viewer that a tap on it opens. The fixture gives its views one shared downloader for
// book b1 and a page to sit on; a file written to imagesDir beforehand is used as stored,
// otherwise a route on the fake service answers. The settled helper moves the fake clock over
// pauses, while click and finish send mouse events and end animations directly, so the tests need
// not wait in real time. The last test grabs the page and compares pixels with the colours painted
// by scene.
QByteArray png(int width, int height, QRgb colour = qRgb(30, 110, 190)) {
  QImage image(width, height, QImage::Format_RGB32);
  image.fill(colour);
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "PNG");
  return bytes;
}

// A PNG signature and then no picture: stored as usable, never decodable.
QByteArray brokenPng() {
  // The length is given, so exactly the eight signature bytes are taken. The escape \x89 ends
  // before P, which is no hex digit.
  return QByteArray("\x89PNG\r\n\x1a\n", 8) + patternOf(400);
}

// Four coloured quarters and a white disc in the middle: where a part of
// the picture lands shows how it was placed and zoomed.
QByteArray scene(int width, int height) {
  // The image starts with undefined pixels, so the four rectangles have to cover it whole.
  QImage image(width, height, QImage::Format_RGB32);
  QPainter painter(&image);
  painter.fillRect(0, 0, width / 2, height / 2, QColor(200, 40, 40));
  // The second half takes what the first leaves, so an odd size has no bare stripe: a width of 5
  // splits into 2 and 3.
  painter.fillRect(width / 2, 0, width - width / 2, height / 2, QColor(40, 160, 70));
  painter.fillRect(0, height / 2, width / 2, height - height / 2, QColor(40, 80, 200));
  painter.fillRect(width / 2, height / 2, width - width / 2, height - height / 2, QColor(230, 190, 40));
  // Set only after the rectangles; it smooths the disc's edge.
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setBrush(Qt::white);
  painter.setPen(Qt::NoPen);
  // The radius is a sixth of the height: 100 for the 800 by 600 scene, about (400, 300).
  painter.drawEllipse(QPointF(width / 2.0, height / 2.0), height / 6.0, height / 6.0);
  // Drawing has to be finished before the image is saved below.
  painter.end();
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "PNG");
  return bytes;
}

// An unset variable and an empty one both lead to the "screenshots" folder under the temporary
// one.
QString screenshotFolder() {
  const QString named = qEnvironmentVariable("MARALEN_SCREENSHOT_DIR");
  return AppPaths::ensure(named.isEmpty() ? QDir(AppPaths::temporary()).filePath("screenshots") : named);
}

// Each channel may differ by up to 11, which leaves room for scaling and smoothing. Alpha is not
// compared.
bool near(QRgb a, QColor b) {
  return std::abs(qRed(a) - b.red()) < 12 && std::abs(qGreen(a) - b.green()) < 12 && std::abs(qBlue(a) - b.blue()) < 12;
}

// The position is in the widget's own coordinates. sendEvent delivers at once, so what the click
// sets off directly has happened on return, even for a widget that was never shown.
void click(QWidget* widget, QPoint at) {
  QMouseEvent press(QEvent::MouseButtonPress, QPointF(at), widget->mapToGlobal(QPointF(at)), Qt::LeftButton,
                    Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(widget, &press);
  // A release reports the buttons still held afterwards, so the left one is named as the cause but
  // not as held.
  QMouseEvent release(QEvent::MouseButtonRelease, QPointF(at), widget->mapToGlobal(QPointF(at)), Qt::LeftButton,
                      Qt::NoButton, Qt::NoModifier);
  QApplication::sendEvent(widget, &release);
}

// Jumps to the end the animation is heading for: its duration when it runs forward, 0 when it runs
// backward. On null the assertion leaves this helper only, and the calling test goes on.
void finish(QVariantAnimation* animation) {
  ASSERT_NE(animation, nullptr);
  animation->setCurrentTime(animation->direction() == QAbstractAnimation::Forward ? animation->duration() : 0);
}

// Each test gets a fresh downloader and page. The page stays hidden unless a test shows it, and
// that matters: a picture fades in only if it arrives after its view was on screen.
class BookImageTest : public BookFilesTest {
 protected:
  void SetUp() override {
    BookFilesTest::SetUp();
    // The id b1 appears again in imagesDir and in the routes under /uploads/b1/images/; they have
    // to agree.
    downloader = ImageDownloader::forBook(support(), QStringLiteral("b1"));
    // The pixel positions in the screenshot test are worked out from this size.
    page.resize(480, 640);
  }

  QString imagesDir() const { return bookDir(QStringLiteral("b1")) + QStringLiteral("/images"); }

  BookImage::Options optionsFor(const QString& url) const {
    BookImage::Options options;
    options.imageUrl = url;
    options.downloader = downloader;
    // Narrower than some of the pictures below, so that they have to shrink.
    options.maxWidth = 400;
    return options;
  }

  // Waits for the picture to settle, moving the clock over retry pauses.
  ::testing::AssertionResult settled(BookImage& image) {
    return waitUntil(
        [&] {
          // isDecoded means that decoding has ended, not that it worked: brokenPng gets here too,
          // with a null picture.
          if (image.loadState() == ImageLoadingState::error || image.isDecoded()) return true;
          const qint64 due = clock->nextDueInMs();
          // Jumps straight to the next timer when it is at most four seconds away. One due later
          // is left alone, and the next round looks again.
          if (due >= 0 && due <= 4'000) clock->advance(due);
          return false;
        },
        "the picture to load or fail");
  }

  std::shared_ptr<ImageDownloader> downloader;
  // Pictures on a test's stack are destroyed first and leave the page, so the page deletes only
  // the children made with new.
  QWidget page;
};

TEST_F(BookImageTest, AStoredPictureShowsWithoutARequest) {
  // Written before the view is made, so the file is there when the view looks for it.
  writeBytes(imagesDir() + QStringLiteral("/cover.png"), png(120, 80));
  BookImage image(optionsFor(QStringLiteral("cover.png")), &page);
  // Until it is decoded it takes no room.
  EXPECT_FALSE(image.isDecoded());
  EXPECT_EQ(image.sizeHint(), QSize(0, 0));
  ASSERT_TRUE(settled(image));
  EXPECT_EQ(image.loadState(), ImageLoadingState::loaded);
  EXPECT_EQ(image.localPath(), std::optional<QString>(imagesDir() + QStringLiteral("/cover.png")));
  EXPECT_EQ(image.picture().size(), QSize(120, 80));
  // Its own size, with 8 px above and below.
  EXPECT_EQ(image.sizeHint(), QSize(120, 96));
  // Its view was never on screen: drawn at once.
  EXPECT_EQ(image.opacity(), 1.0);
  EXPECT_EQ(fake.requestCount(), 0);
}

TEST_F(BookImageTest, AMissingPictureIsDownloadedAndFadesIn) {
  fake.route("GET", "/uploads/b1/images/pic.png", FakeAnswer::text(png(600, 300), QStringLiteral("image/png")));
  page.show();
  // The first frame has to be drawn before the picture arrives; otherwise it would be shown at
  // once and there would be no fade to check.
  ASSERT_TRUE(runTask(FrameClock::firstFrameDrawn(&page)));
  BookImage image(optionsFor(QStringLiteral("pic.png")), &page);
  image.show();
  ASSERT_TRUE(settled(image));
  EXPECT_EQ(image.loadState(), ImageLoadingState::loaded);
  // The stored file is compared byte for byte with what was served, since png gives the same bytes
  // for the same arguments.
  EXPECT_EQ(readBytes(imagesDir() + QStringLiteral("/pic.png")), png(600, 300));
  EXPECT_EQ(fake.requestCount(), 1);
  // Shrunk to the width limit, never past it.
  EXPECT_EQ(image.sizeHint(), QSize(400, 200 + 16));
  // It arrived after the view was on screen: it fades in, once.
  auto* fade = image.findChild<QVariantAnimation*>(QStringLiteral("fadeAnimation"));
  ASSERT_NE(fade, nullptr);
  EXPECT_EQ(fade->state(), QAbstractAnimation::Running);
  EXPECT_LT(image.opacity(), 0.5);
  finish(fade);
  EXPECT_DOUBLE_EQ(image.opacity(), 1.0);

  // A new address loads again, without another fade; the same one only
  // redraws.
  writeBytes(imagesDir() + QStringLiteral("/other.png"), png(50, 40));
  BookImage::Options next = optionsFor(QStringLiteral("other.png"));
  image.setOptions(next);
  // The old picture goes as soon as the address changes, so it does not stand in for the new one
  // while that loads.
  EXPECT_TRUE(image.picture().isNull());
  ASSERT_TRUE(settled(image));
  EXPECT_EQ(image.picture().size(), QSize(50, 40));
  EXPECT_EQ(image.opacity(), 1.0);
  next.displayWidth = 100;
  next.displayHeight = 100;
  image.setOptions(next);
  // Checked without waiting: a change of display size alone leaves the loaded picture in place.
  EXPECT_EQ(image.loadState(), ImageLoadingState::loaded);
  // With both display sides given the box is 100 by 100 although the picture is 50 by 40; the
  // margins make it 116 high.
  EXPECT_EQ(image.sizeHint(), QSize(100, 116));
  EXPECT_EQ(fake.requestCount(), 1);
}

TEST_F(BookImageTest, ADownloadOutlivesItsViewAndIsDroppedQuietly) {
  const QByteArray bytes = png(30, 20);
  auto gate = std::make_shared<FakeGate>();
  // The answer comes in two pieces with a stall at the gate, so the download is still open when
  // its view is destroyed.
  fake.route("GET", "/uploads/b1/images/late.png",
             FakeAnswer::chunked({bytes.left(10), bytes.mid(10)}, QStringLiteral("image/png")).withStall(gate, 1));
  auto image = std::make_unique<BookImage>(optionsFor(QStringLiteral("late.png")), &page);
  // Without this wait the view could be gone before it had asked for anything.
  ASSERT_TRUE(waitUntil([&] { return fake.requestCount() == 1; }, "the download to start"));
  image.reset();
  gate->release();
  // The downloader is shared: the picture is stored for the next view.
  ASSERT_TRUE(waitUntil([&] { return readBytes(imagesDir() + QStringLiteral("/late.png")) == bytes; },
                        "the picture to be stored"));
  BookImage again(optionsFor(QStringLiteral("late.png")), &page);
  ASSERT_TRUE(settled(again));
  EXPECT_EQ(again.picture().size(), QSize(30, 20));
  EXPECT_EQ(fake.requestCount(), 1);
}

TEST_F(BookImageTest, AStoredFileThatIsNoPictureIsFetchedAgain) {
  // These bytes lack the PNG signature that brokenPng has. That makes the difference between
  // fetching the file again and keeping it as stored.
  writeBytes(imagesDir() + QStringLiteral("/p.png"), QByteArray(300, 'x'));
  fake.route("GET", "/uploads/b1/images/p.png", FakeAnswer::text(png(20, 10), QStringLiteral("image/png")));
  BookImage image(optionsFor(QStringLiteral("p.png")), &page);
  ASSERT_TRUE(settled(image));
  EXPECT_EQ(image.picture().size(), QSize(20, 10));
  EXPECT_EQ(fake.requestCount(), 1);
}

TEST_F(BookImageTest, FailedPicturesTakeNoRoom) {
  // Not found at any server.
  {
    BookImage image(optionsFor(QStringLiteral("gone.png")), &page);
    ASSERT_TRUE(settled(image));
    EXPECT_EQ(image.loadState(), ImageLoadingState::error);
    EXPECT_EQ(image.errorMessage(), QStringLiteral("Сурет табылмады"));
    EXPECT_EQ(image.sizeHint(), QSize(0, 0));
    EXPECT_FALSE(image.localPath());
    // How many requests are tried before giving up is left open; only that the service was asked
    // is fixed.
    EXPECT_GT(fake.requestCount(), 0);
    EXPECT_TRUE(filesIn(imagesDir()).isEmpty());
    // No file: a tap has nothing to open.
    image.resize(100, 100);
    // A failed picture asks for 0 by 0, so the view was enlarged by hand to give the click a place
    // to land.
    click(&image, QPoint(50, 50));
    EXPECT_EQ(image.showImageFullScreen(), nullptr);
    EXPECT_EQ(page.findChild<FullScreenImageViewer*>(), nullptr);
  }
  // Stored and looking like a picture, but not decodable: an empty box.
  writeBytes(imagesDir() + QStringLiteral("/broken.png"), brokenPng());
  BookImage broken(optionsFor(QStringLiteral("broken.png")), &page);
  ASSERT_TRUE(settled(broken));
  // The load state speaks of the file, which was accepted; the null picture below shows that its
  // decoding failed.
  EXPECT_EQ(broken.loadState(), ImageLoadingState::loaded);
  EXPECT_TRUE(broken.picture().isNull());
  EXPECT_EQ(broken.sizeHint(), QSize(0, 0));
}

TEST_F(BookImageTest, InvalidBookIdsAreRefusedBeforeAPathIsBuilt) {
  // A step upwards, an empty id, a slash, a backslash and letters outside ASCII.
  for (const char* id : {"../b1", "", "a/b", "b1\\..", "ки"}) {
    SCOPED_TRACE(id);
    try {
      ImageDownloader::forBook(support(), QString::fromUtf8(id));
      // Reached only when forBook returns normally.
      ADD_FAILURE() << "accepted";
    } catch (const BookDocumentSecurityException& e) {
      EXPECT_EQ(e.message(), QStringLiteral("Кітап идентификаторы жарамсыз."));
    }
  }
  // A downloader made around the rule: the picture refuses it before it
  // asks for any file of it.
  const QString outside = QDir(support()).filePath(QStringLiteral("elsewhere"));
  // The address is a full one of its own, so the refusal comes from the book id and not from the
  // address.
  BookImage::Options options = optionsFor(QStringLiteral("https://cdn.invalid/x.png"));
  options.downloader = std::make_shared<ImageDownloader>(QStringLiteral("../b1"), outside);
  BookImage image(options, &page);
  ASSERT_TRUE(settled(image));
  EXPECT_EQ(image.loadState(), ImageLoadingState::error);
  // The downloader's folder was not even created.
  EXPECT_FALSE(QFileInfo::exists(outside));
  EXPECT_EQ(fake.requestCount(), 0);
}

TEST(BookImageRules, SizesFollowTheDocumentAndTheLimits) {
  // Without display sizes a single factor, at most 1, scales both sides. For 800 by 400 within 400
  // by 100 it is the smaller of 400 / 800 and 100 / 400, so 0.25 and a box of 200 by 100. With
  // both display sides given, each is held between 0 and 16384 instead: -5 becomes 0 and 1e12
  // becomes 16384.
  const struct {
    QSizeF picture;
    double maxWidth;
    std::optional<double> maxHeight, displayWidth, displayHeight;
    QSizeF box;
  } cases[] = {
      {{200, 100}, 400, std::nullopt, std::nullopt, std::nullopt, {200, 100}},  // never enlarged
      {{800, 400}, 400, std::nullopt, std::nullopt, std::nullopt, {400, 200}},
      {{800, 400}, 400, 100.0, std::nullopt, std::nullopt, {200, 100}},
      {{800, 400}, 400, 1000.0, std::nullopt, std::nullopt, {400, 200}},
      // Only one display side: ignored, the limits hold.
      {{800, 400}, 400, 100.0, 700.0, std::nullopt, {200, 100}},
      {{800, 400}, 400, std::nullopt, std::nullopt, 50.0, {400, 200}},
      // Both: exactly that size, whatever the limits.
      {{800, 400}, 400, 100.0, 300.0, 300.0, {300, 300}},
      {{800, 400}, 400, std::nullopt, -5.0, 1e12, {0, 16384}},
      {{0, 0}, 400, std::nullopt, std::nullopt, std::nullopt, {0, 0}},
      {{800, 400}, 0, std::nullopt, std::nullopt, std::nullopt, {0, 0}},
  };
  for (const auto& c : cases) {
    BookImage::Options options;
    options.maxWidth = c.maxWidth;
    options.maxHeight = c.maxHeight;
    options.displayWidth = c.displayWidth;
    options.displayHeight = c.displayHeight;
    EXPECT_EQ(BookImage::boxSize(c.picture, options), c.box) << c.picture.width() << "x" << c.picture.height();
  }
  // Contain fit, centred.
  EXPECT_EQ(BookImage::fitInside({800, 400}, QRectF(0, 8, 300, 300)), QRectF(0, 83, 300, 150));
  // The factor is the smaller of 300 / 100 and 200 / 400, so 0.5 and 50 by 200. Centring puts its
  // left edge at 10 + (300 - 50) / 2 = 135.
  EXPECT_EQ(BookImage::fitInside({100, 400}, QRectF(10, 0, 300, 200)), QRectF(135, 0, 50, 200));

  // The failure is recognised by words within its text, with or without something before them.
  // Text that fits no case gets the general message.
  const struct {
    const char* failure;
    const char* message;
  } messages[] = {
      {"Exception: HTTP 404: Not Found", "Сурет табылмады"},
      {"HTTP 403: Forbidden", "Суретке қатынау рұқсаты жоқ"},
      {"SocketException: connection reset", "Интернет байланыс қатесі"},
      {"Network is unreachable", "Интернет байланыс қатесі"},
      {"TimeoutException after 0:00:30", "Сурет жүктеу уақыты бітті"},
      {"Exception: Downloaded file is invalid or corrupted", "Сурет файлы бұзылған"},
      {"something else", "Сурет жүктеуде қателік"},
  };
  for (const auto& m : messages)
    EXPECT_EQ(BookImage::errorMessageFor(QString::fromUtf8(m.failure)), QString::fromUtf8(m.message)) << m.failure;
}

TEST_F(BookImageTest, ATapOpensTheViewerOnlyWhenLoadedAndEnabled) {
  writeBytes(imagesDir() + QStringLiteral("/cover.png"), png(120, 80));
  page.show();
  BookImage::Options options = optionsFor(QStringLiteral("cover.png"));
  options.enableFullScreen = false;
  BookImage image(options, &page);
  image.show();
  ASSERT_TRUE(settled(image));
  // No layout sizes this view. At its hint of 120 by 96 the picture fills rows 8 to 88, so the
  // click at (60, 40) lands on it.
  image.resize(image.sizeHint());
  click(&image, QPoint(60, 40));
  EXPECT_EQ(page.findChild<FullScreenImageViewer*>(), nullptr);

  options.enableFullScreen = true;
  // The address is unchanged, so the picture stays loaded and the click can follow without a wait.
  image.setOptions(options);
  click(&image, QPoint(60, 40));
  // A QPointer turns null when its widget is destroyed, which is how the end of the route is
  // noticed below.
  QPointer<FullScreenImageViewer> viewer = page.findChild<FullScreenImageViewer*>();
  ASSERT_TRUE(viewer);
  EXPECT_EQ(viewer->imagePath(), *image.localPath());
  // The viewer's geometry is relative to the route widget that holds it, and it has the size of
  // the whole page.
  EXPECT_EQ(viewer->geometry(), page.rect());
  QPointer<QWidget> route = viewer->parentWidget();
  auto* fadeIn = route->findChild<QVariantAnimation*>(QStringLiteral("routeAnimation"));
  EXPECT_EQ(fadeIn->state(), QAbstractAnimation::Running);
  finish(fadeIn);
  ASSERT_TRUE(waitUntil([&] { return viewer->isDecoded(); }, "the viewer to decode"));
  EXPECT_FALSE(viewer->hasDecodeError());

  // Closing fades the route out, then it is gone.
  viewer->findChild<QToolButton*>(QStringLiteral("closeButton"))->click();
  // The click only starts the closing; the route has to last until its fade is over.
  ASSERT_TRUE(route);
  auto* fadeOut = route->findChild<QVariantAnimation*>(QStringLiteral("routeAnimation"));
  // Because the animation runs backward, finish takes it to time 0.
  EXPECT_EQ(fadeOut->direction(), QAbstractAnimation::Backward);
  finish(fadeOut);
  // The route need not be gone the moment the fade ends, so its removal is waited for.
  ASSERT_TRUE(waitUntil([&] { return !route; }, "the route to close"));
  EXPECT_EQ(fake.requestCount(), 0);
}

TEST_F(BookImageTest, TheViewerSnapsBackFromASmallZoomAndKeepsARealOne) {
  const QString path = imagesDir() + QStringLiteral("/big.png");
  writeBytes(path, png(800, 600));
  FullScreenImageViewer viewer(path, nullptr);
  viewer.resize(400, 300);
  const QPointF centre(200, 150);
  auto* reset = viewer.findChild<QVariantAnimation*>(QStringLiteral("resetZoomAnimation"));
  ASSERT_NE(reset, nullptr);

  // The scales leave a gap on either side: 0.95 to 1.05 snaps back, 0.85 and 1.2 stay. Where
  // exactly the limits lie between them is not fixed here.
  const struct {
    double scale;
    bool snaps;
  } cases[] = {{1.05, true}, {0.95, true}, {1.0, true}, {2.0, false}, {1.2, false}, {0.85, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.scale);
    // The point given stays where it is: doubling about x = 200 maps x to 2x - 200, a shift of
    // -200.
    viewer.setTransformation(FullScreenImageViewer::zoomedAbout(QTransform(), centre, c.scale));
    EXPECT_NEAR(FullScreenImageViewer::maxScaleOnAxis(viewer.transformation()), c.scale, 1e-9);
    viewer.interactionEnded();
    if (c.snaps) {
      EXPECT_EQ(reset->state(), QAbstractAnimation::Running);
      // A moment inside the animation, set by hand, to see the zoom on its way back.
      reset->setCurrentTime(100);
      // From a scale of 1.0 the start and the end are the same, so there is no change to see
      // halfway.
      if (c.scale != 1.0) {
        EXPECT_NE(viewer.transformation(), QTransform());
      }
      reset->setCurrentTime(FullScreenImageViewer::kResetDurationMs);
      EXPECT_TRUE(qFuzzyCompare(viewer.transformation().m11(), 1.0));
      // This comparison is exact: the animation has to end on the identity itself, with no
      // rounding left over that would still count as a zoom.
      EXPECT_EQ(viewer.transformation(), QTransform());
    } else {
      EXPECT_NE(reset->state(), QAbstractAnimation::Running);
      EXPECT_NEAR(FullScreenImageViewer::maxScaleOnAxis(viewer.transformation()), c.scale, 1e-9);
    }
  }

  // The wheel zooms about the pointer within the limits; the zoom ends when
  // the wheel rests.
  viewer.setTransformation(QTransform());
  // Thirty notches of 120 are enough to run into the upper limit, so the scale afterwards is the
  // limit itself.
  for (int i = 0; i < 30; ++i) {
    QWheelEvent wheel(centre, viewer.mapToGlobal(centre), QPoint(), QPoint(0, 120), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    QApplication::sendEvent(&viewer, &wheel);
  }
  EXPECT_DOUBLE_EQ(FullScreenImageViewer::maxScaleOnAxis(viewer.transformation()), FullScreenImageViewer::kMaxScale);
  // Moving the fake clock over the gap ends the wheel gesture. The scale is far from 1, so it must
  // not snap back.
  clock->advance(FullScreenImageViewer::kWheelGestureGapMs);
  EXPECT_NE(reset->state(), QAbstractAnimation::Running);
  // The reset button animates back; only the latest reset decides.
  viewer.findChild<QToolButton*>(QStringLiteral("resetZoomButton"))->click();
  reset->setCurrentTime(100);
  // A second reset while the first is at 100 ms starts the animation anew; its full duration then
  // has to lead to the identity.
  viewer.resetZoom();
  reset->setCurrentTime(FullScreenImageViewer::kResetDurationMs);
  EXPECT_EQ(viewer.transformation(), QTransform());
  EXPECT_EQ(viewer.findChild<QToolButton*>(QStringLiteral("resetZoomButton"))->toolTip(),
            FullScreenImageViewer::kResetTip);

  // A zoomed picture pans, but never away from the view's edges.
  const QTransform twice = FullScreenImageViewer::zoomedAbout(QTransform(), centre, 2.0);
  // Doubling about the centre shifts by -200, and 500 more makes 300. That would bare the left
  // edge, so the shift is held at 0.
  EXPECT_EQ(FullScreenImageViewer::clampedToView(twice * QTransform::fromTranslate(500, 0), QSizeF(400, 300)).dx(),
            0.0);
  // Here -200 - 900 = -1100 is held at -400, where the right edge of the 800 wide content meets
  // the right edge of the 400 wide view.
  EXPECT_EQ(FullScreenImageViewer::clampedToView(twice * QTransform::fromTranslate(-900, 0), QSizeF(400, 300)).dx(),
            -400.0);
  // Content smaller than the view is centred instead: half of 400 is 200, which leaves 100 on
  // either side.
  EXPECT_EQ(FullScreenImageViewer::clampedToView(QTransform::fromScale(0.5, 0.5), QSizeF(400, 300)).dx(), 100.0);
  // The factor 0.5 gives 400 by 300, and (400 - 300) / 2 = 50 above it.
  EXPECT_EQ(FullScreenImageViewer::containRect(QSizeF(800, 600), QSizeF(400, 400)), QRectF(0, 50, 400, 300));
}

TEST_F(BookImageTest, TheViewerShowsAnErrorForAFileItCannotDecode) {
  const QString path = imagesDir() + QStringLiteral("/broken.png");
  writeBytes(path, brokenPng());
  FullScreenImageViewer viewer(path, nullptr);
  viewer.resize(400, 300);
  // Decoding counts as ended for a failure too, so the wait does not hang on a broken file.
  ASSERT_TRUE(waitUntil([&] { return viewer.isDecoded(); }, "the viewer to decode"));
  EXPECT_TRUE(viewer.hasDecodeError());
  auto* error = viewer.findChild<ToteText*>(QStringLiteral("imageError"));
  ASSERT_NE(error, nullptr);
  EXPECT_EQ(error->text(), FullScreenImageViewer::kErrorText);
  EXPECT_EQ(viewer.findChild<ToteText*>(QStringLiteral("pinchHint"))->text(), FullScreenImageViewer::kPinchHint);
}

TEST_F(BookImageTest, ScreenshotsOfABookPictureAndTheZoomedViewer) {
  writeBytes(imagesDir() + QStringLiteral("/scene.png"), scene(800, 600));
  page.setAutoFillBackground(true);
  QPalette palette = page.palette();
  // A white page makes the pixel just beside the picture comparable with a known colour.
  palette.setColor(QPalette::Window, Qt::white);
  page.setPalette(palette);
  auto* column = new QVBoxLayout(&page);
  column->setContentsMargins(16, 16, 16, 16);
  column->addWidget(
      new ToteText(QStringLiteral("Абай Құнанбайұлы 1845 жылы дүниеге келген. Суретте оның туған жері."), &page));
  BookImage::Options options = optionsFor(QStringLiteral("scene.png"));
  // The page's 480 less the 16 px margins on both sides.
  options.maxWidth = 448;
  // 256 for the 640 high page. It is the tighter limit: the 800 by 600 scene becomes 341.33 by
  // 256, and the widget takes 342 whole pixels in width.
  options.maxHeight = 0.4 * 640;
  auto* image = new BookImage(options, &page);
  column->addWidget(image, 0, Qt::AlignHCenter);
  column->addWidget(new ToteText(QStringLiteral("Келесі бөлім."), &page));
  column->addStretch(1);
  page.show();
  ASSERT_TRUE(settled(*image));
  // Lets the layout and the painting of the new size happen before geometry and pixels are read.
  ASSERT_TRUE(runTask(FrameClock::endOfFrame(&page)));
  // Whether a fade runs depends on the picture arriving before or after the first frame. A running
  // one is ended, so that the grab shows full colours.
  if (auto* fade = image->findChild<QVariantAnimation*>(QStringLiteral("fadeAnimation"));
      fade->state() == QAbstractAnimation::Running)
    finish(fade);
  // Within 40 % of the screen height: 256 high, so 341 wide, centred.
  EXPECT_EQ(image->size(), QSize(342, 256 + 16));
  const QImage text = page.grab().toImage().convertToFormat(QImage::Format_RGB32);
  ASSERT_TRUE(text.save(QDir(screenshotFolder()).filePath(QStringLiteral("book_image.png"))));
  // The widget includes the margins above and below the picture; without them this is the area the
  // picture itself covers.
  const QRect shown = image->geometry().adjusted(0, BookImage::kVerticalMargin, 0, -BookImage::kVerticalMargin);
  // Twenty pixels in from a corner is well inside a quarter and clear of the disc in the middle.
  EXPECT_TRUE(near(text.pixel(shown.left() + 20, shown.top() + 20), QColor(200, 40, 40)));
  EXPECT_TRUE(near(text.pixel(shown.right() - 20, shown.bottom() - 20), QColor(230, 190, 40)));
  EXPECT_TRUE(near(text.pixel(shown.center()), Qt::white));
  EXPECT_TRUE(near(text.pixel(shown.left() - 4, shown.center().y()), Qt::white));

  click(image, image->rect().center());
  FullScreenImageViewer* viewer = page.findChild<FullScreenImageViewer*>();
  ASSERT_NE(viewer, nullptr);
  // Ends the route's fade so that the grab shows the viewer at full strength.
  finish(viewer->parentWidget()->findChild<QVariantAnimation*>(QStringLiteral("routeAnimation")));
  ASSERT_TRUE(waitUntil([&] { return viewer->isDecoded(); }, "the viewer to decode"));
  // The 480 wide view makes the picture 360 high, and (640 - 360) / 2 gives its first row, 140.
  const QImage initial = page.grab().toImage().convertToFormat(QImage::Format_RGB32);
  ASSERT_TRUE(initial.save(QDir(screenshotFolder()).filePath(QStringLiteral("book_image_viewer.png"))));
  // Contain fit in rows 140 to 500, the barrier above and below it.
  EXPECT_TRUE(near(initial.pixel(20, 160), QColor(200, 40, 40)));
  // Rows 100 and 540 lie outside the picture, on the dark barrier.
  EXPECT_LT(qGray(initial.pixel(240, 100)), 50);
  EXPECT_LT(qGray(initial.pixel(240, 540)), 50);
  // Twice the size about a point left of and above the middle.
  const QPointF focal(200, 280);
  // Doubling about (200, 280) maps x to 2x - 200 and y to 2y - 280, so the picture's rows 140 to
  // 500 become 0 to 720. Both shifts are within the view's limits, so the clamping leaves them as
  // they are.
  viewer->setTransformation(FullScreenImageViewer::clampedToView(
      FullScreenImageViewer::zoomedAbout(QTransform(), focal, 2.0), QSizeF(viewer->size())));
  // A scale of 2 is a real zoom and stays, so the grab below shows it.
  viewer->interactionEnded();
  const QImage zoomed = page.grab().toImage().convertToFormat(QImage::Format_RGB32);
  ASSERT_TRUE(zoomed.save(QDir(screenshotFolder()).filePath(QStringLiteral("book_image_viewer_zoomed.png"))));
  // At the initial view the picture spans the width in rows 140 to 500; at
  // twice its size it covers the whole view, its middle moved to (280, 360).
  EXPECT_TRUE(near(zoomed.pixel(20, 320), QColor(200, 40, 40)));
  // 180 px right of the moved middle and 30 above it: outside the disc and in the upper right
  // quarter.
  EXPECT_TRUE(near(zoomed.pixel(460, 330), QColor(40, 160, 70)));
  EXPECT_TRUE(near(zoomed.pixel(20, 520), QColor(40, 80, 200)));
  EXPECT_TRUE(near(zoomed.pixel(460, 520), QColor(230, 190, 40)));
  EXPECT_TRUE(near(zoomed.pixel(280, 360), Qt::white));
  // The disc's radius is 100 * 0.6 = 60 at first and 120 when doubled, so a point 100 px from the
  // middle is white only if the zoom took effect.
  EXPECT_TRUE(near(zoomed.pixel(380, 360), Qt::white));
  // The bars darken the picture's top and bottom edges.
  EXPECT_LT(qRed(zoomed.pixel(240, 2)), 200);
}

}  // namespace
}  // namespace maralen::testing
