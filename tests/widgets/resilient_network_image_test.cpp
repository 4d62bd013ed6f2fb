// The picture view with fall-through candidates and the loader under it,
// against the fake service: bad answers (404, wrong content types, stalls)
// move on to the next candidate, the last failure reaches the caller, and
// nothing private leaves with a picture request.
#include "widgets/resilient_network_image.h"

#include "platform/app_paths.h"
#include "services/client_chain_fixture.h"
#include "services/image_loader.h"
#include "services/network_image_cache.h"
#include "support/temp_app_folders.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QLabel>

namespace maralen::testing {
namespace {

// Checks how a picture view works through a list of candidate addresses and how the loader beneath
// it fetches, decodes and refuses pictures. Tests set routes on the fake service first, because a
// view that is not lazy starts loading by itself; then they wait for its phase to change and
// compare index, placeholder and request count. The fixture's viewOf counts terminal errors in the
// fixture, so a callback that comes late or twice shows up after a further run of events. Other
// tests call the loader's static functions directly, without a view.
QByteArray pngOf(int width, int height, QRgb colour = qRgb(30, 140, 90)) {
  QImage image(width, height, QImage::Format_RGB32);
  image.fill(colour);
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "PNG");
  return bytes;
}

class ResilientNetworkImageTest : public ClientChainTest {
 protected:
  void SetUp() override {
    ClientChainTest::SetUp();
    // The same 300 by 200 that viewOf gives its views, so a view fills the window.
    window.resize(300, 200);
    window.show();
  }

  // A view in the shown window, with placeholders that say which they are.
  std::unique_ptr<ResilientNetworkImage> viewOf(const QStringList& urls) {
    ResilientNetworkImage::Inputs inputs;
    inputs.urls = urls;
    inputs.fit = ResilientNetworkImage::Fit::ScaleDown;
    // The label's text is what placeholderText reads back to tell the two placeholders apart.
    inputs.errorPlaceholder = [] { return new QLabel(QStringLiteral("error")); };
    inputs.loadingPlaceholder = [] { return new QLabel(QStringLiteral("loading")); };
    // Counts rather than sets a flag, so that a test can tell one call from two. The fixture
    // outlives the views, which are locals of the test bodies.
    inputs.onTerminalError = [this] { ++terminalErrors; };
    // The view has both a parent and a unique_ptr. It is destroyed in the test body, before the
    // window, and takes itself off the window's children, so it is not deleted twice.
    auto view = std::make_unique<ResilientNetworkImage>(std::move(inputs), &window);
    view->setGeometry(0, 0, 300, 200);
    view->show();
    return view;
  }

  // Gives an empty string both when there is no placeholder and when it is not a label, since
  // qobject_cast passes null through.
  static QString placeholderText(const ResilientNetworkImage& view) {
    const auto* label = qobject_cast<QLabel*>(view.placeholder());
    return label ? label->text() : QString();
  }

  // Declared before the window and so destroyed after it.
  TempAppFolders folders;
  QWidget window;
  int terminalErrors = 0;
};

TEST_F(ResilientNetworkImageTest, CandidatesAreCleanedOntoThePrimaryServerAndRepeatsDropped) {
  const QString base = primaryBase();
  const QString inside = QDir(AppPaths::ensure(AppPaths::applicationSupport())).filePath("cover.png");
  QFile file(inside);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly) && file.write(pngOf(4, 4)) > 0);
  file.close();
  // This file really exists, so its refusal below is about where it lies and not about a missing
  // file.
  QFile outsideFile(QDir(folders.root()).filePath("elsewhere.png"));
  ASSERT_TRUE(outsideFile.open(QIODevice::WriteOnly) && outsideFile.write(pngOf(4, 4)) > 0);
  outsideFile.close();

  struct Case {
    QStringList in;
    QStringList out;
  };
  // The order of first appearance is kept and repeats are compared after cleaning: "a.png",
  // "/a.png" and the full address all become base + "/a.png", which leaves one entry.
  const Case cases[] = {
      {{"a.png", "/a.png", base + "/a.png"}, {base + "/a.png"}},
      {{"null", ""}, {}},
      {{"-", "'", "\"", "undefined"}, {}},
      {{"assets/images/book.png", "/assets/images/book.png"}, {"assets/images/book.png"}},
      {{"file:///etc/passwd", "file://" + outsideFile.fileName(), "file://relative.png"}, {}},
      {{"file://" + inside, "b.png"}, {"file://" + inside, base + "/b.png"}},
      {{"https://cdn.example.test/x.png", "https://cdn.example.test/x.png", "data:image/png;base64,AA=="},
       {"https://cdn.example.test/x.png", "data:image/png;base64,AA=="}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(ResilientNetworkImage::normalizeUrls(c.in), c.out) << c.in.join(" | ").toStdString();
}

TEST_F(ResilientNetworkImageTest, FailingCandidatesFallThroughOneAtATimeToAPicture) {
  fake.route("GET", "/missing.png", FakeAnswer::json(Json{{"error", "gone"}}, 404));
  // The header claims a picture but the bytes are HTML, so this candidate fails on its content.
  fake.route("GET", "/page.png", FakeAnswer::text("<html>not a picture</html>", "image/png"));
  // The right bytes under the wrong type still make a picture.
  fake.route("GET", "/real.png", FakeAnswer::text(pngOf(40, 20), "application/octet-stream"));
  auto view = viewOf({"missing.png", "page.png", "real.png"});
  ASSERT_TRUE(waitUntil([&] { return view->phase() == ResilientNetworkImage::Phase::Shown; }, "the third picture"));
  EXPECT_EQ(view->currentIndex(), 2);
  // One entry for each candidate in order: none was skipped and none was tried twice.
  EXPECT_EQ(view->loadingShownFor(), std::vector<int>({0, 1, 2}));
  EXPECT_EQ(view->image().size(), QSize(40, 20));
  // PNG loses nothing, so the colour can be compared exactly.
  EXPECT_EQ(view->image().pixel(1, 1), qRgb(30, 140, 90));
  EXPECT_EQ(view->placeholder(), nullptr);
  // Gives a terminal error that is still queued the chance to be counted.
  letEventsRun(20);
  EXPECT_EQ(terminalErrors, 0);
}

TEST_F(ResilientNetworkImageTest, TheLastFailureShowsTheErrorViewAndTellsTheCallerAfterTheFrame) {
  auto gate = std::make_shared<FakeGate>();
  fake.route("GET", "/one.png", FakeAnswer::json(Json::object(), 404));
  fake.route("GET", "/two.png", FakeAnswer::text("plain words", "text/plain"));
  fake.route("GET", "/slow.png", FakeAnswer::stalled(gate));
  auto view = viewOf({"one.png", "two.png", "slow.png"});
  // The third request has arrived, so the first two candidates have failed and the clock is moved
  // while the slow one is under way.
  ASSERT_TRUE(waitUntil([&] { return gate->arrivals() == 1; }, "the slow request"));
  EXPECT_EQ(view->phase(), ResilientNetworkImage::Phase::Loading);
  EXPECT_EQ(placeholderText(*view), "loading");
  clock->advance(ImageLoader::kTimeoutMs);
  ASSERT_TRUE(waitUntil([&] { return terminalErrors == 1; }, "the terminal error"));
  // The stalled answer is let go only after the timeout; the checks below show that it no longer
  // changes the outcome.
  gate->release();
  EXPECT_EQ(view->phase(), ResilientNetworkImage::Phase::Failed);
  EXPECT_EQ(placeholderText(*view), "error");
  EXPECT_EQ(view->currentIndex(), 2) << "never past the end";
  letEventsRun(20);
  EXPECT_EQ(terminalErrors, 1);
}

TEST_F(ResilientNetworkImageTest, AnEqualListKeepsTheCandidateAndALongerOneRestarts) {
  fake.route("GET", "/one.png", FakeAnswer::json(Json::object(), 404));
  fake.route("GET", "/two.png", FakeAnswer::text(pngOf(8, 8), "image/png"));
  fake.route("GET", "/three.png", FakeAnswer::text(pngOf(9, 9), "image/png"));
  auto view = viewOf({"one.png", "two.png"});
  ASSERT_TRUE(waitUntil([&] { return view->phase() == ResilientNetworkImage::Phase::Shown; }, "the picture"));
  // These inputs lack the placeholders and the callback that viewOf gave. An equal list and fit
  // are still enough to keep the candidate and its picture.
  ResilientNetworkImage::Inputs same;
  same.urls = QStringList({"one.png", "two.png"});
  same.fit = ResilientNetworkImage::Fit::ScaleDown;
  view->setInputs(same);
  EXPECT_EQ(view->currentIndex(), 1);
  EXPECT_EQ(view->phase(), ResilientNetworkImage::Phase::Shown);
  ResilientNetworkImage::Inputs longer = same;
  longer.urls << "three.png";
  view->setInputs(longer);
  // The restart happens inside setInputs, before an event has run.
  EXPECT_EQ(view->currentIndex(), 0);
  ASSERT_TRUE(waitUntil([&] { return view->phase() == ResilientNetworkImage::Phase::Shown; }, "the picture again"));
  EXPECT_EQ(view->currentIndex(), 1) << "one.png still fails; two.png now comes from memory";
}

TEST_F(ResilientNetworkImageTest, ALazyViewFetchesOnlyWhenAskedAndKeepsNoPixelsOfItsOwn) {
  fake.route("GET", "/later.png", FakeAnswer::text(pngOf(12, 6), "image/png"));
  ResilientNetworkImage::Inputs inputs;
  inputs.urls = QStringList({"later.png"});
  inputs.lazy = true;
  // Never shown and without a parent, so startLoading is what sets it off.
  ResilientNetworkImage view(inputs);
  letEventsRun(30);
  EXPECT_EQ(fake.requestCount(), 0);
  EXPECT_EQ(view.phase(), ResilientNetworkImage::Phase::Loading);
  view.startLoading();
  ASSERT_TRUE(waitUntil([&] { return view.phase() == ResilientNetworkImage::Phase::Shown; }, "the picture"));
  EXPECT_EQ(fake.requestCount(), 1);
  EXPECT_EQ(view.imageSize(), QSize(12, 6));
  // Two QImages have the same cacheKey when they share their pixels; a deep copy would have
  // another. The cache is asked by the full address, not by the relative name the view was given.
  EXPECT_EQ(view.image().cacheKey(), ImageLoader::cached(primaryBase() + "/later.png").cacheKey())
      << "the pixels are the cache's";
}

TEST_F(ResilientNetworkImageTest, AnEmptyListShowsTheErrorViewAndCallsNothing) {
  // Cleaning drops both entries, so the view has no candidates and is in its failed phase as soon
  // as it is made.
  auto view = viewOf({"null", ""});
  EXPECT_EQ(view->phase(), ResilientNetworkImage::Phase::Failed);
  EXPECT_EQ(placeholderText(*view), "error");
  letEventsRun(20);
  // With no candidate there was no failed load to tell the caller about.
  EXPECT_EQ(terminalErrors, 0);
}

TEST_F(ResilientNetworkImageTest, AViewGoneBeforeTheFrameEndsNeitherAdvancesNorTells) {
  fake.route("GET", "/next.png", FakeAnswer::text(pngOf(8, 8), "image/png"));
  // "!!!!" is no base64, so the first candidate fails without a request. Moving on to next.png is
  // still pending when the view is destroyed.
  auto view = viewOf({"data:image/png;base64,!!!!", "next.png"});
  EXPECT_EQ(view->phase(), ResilientNetworkImage::Phase::Loading) << "the first failed at once";
  view.reset();
  // With a single candidate the pending step would be the terminal error instead of the next
  // request.
  auto lone = viewOf({"data:image/png;base64,!!!!"});
  lone.reset();
  letEventsRun(50);
  EXPECT_EQ(fake.requestCount(), 0);
  EXPECT_EQ(terminalErrors, 0);
}

TEST_F(ResilientNetworkImageTest, PictureRequestsCarryNoCredentialsIdentityOrCountry) {
  // With a country stored, the missing X-Client-Country header below means something.
  cacheCountry("KZ");
  fake.route("GET", "/uploads/p.png", FakeAnswer::text(pngOf(5, 5), "image/png"));
  const QImage image = runTask(ImageLoader::load(primaryUrl("/uploads/p.png").toString()));
  EXPECT_EQ(image.size(), QSize(5, 5));
  ASSERT_EQ(fake.requests().size(), 1);
  const FakeRequest request = fake.requests().front();
  for (const char* name : {"Authorization", "Cookie", "X-Device-ID", "X-Install-ID", "X-Client-Country"})
    EXPECT_FALSE(request.header(QString::fromLatin1(name))) << name;
  EXPECT_EQ(request.header(u"Accept"), std::optional<QString>("image/*"));
  // The second time it comes from memory.
  EXPECT_EQ(runTask(ImageLoader::load(primaryUrl("/uploads/p.png").toString())).size(), QSize(5, 5));
  EXPECT_EQ(fake.requests().size(), 1);
  EXPECT_EQ(ImageLoader::stats().decodesOnUiThread, 0);
  EXPECT_GE(ImageLoader::stats().decodes, 1);
}

TEST_F(ResilientNetworkImageTest, LocalAndInlinePicturesAreReadOnlyWithinTheirLimits) {
  const QString inside = QDir(AppPaths::ensure(AppPaths::documents())).filePath("p.png");
  QFile file(inside);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly) && file.write(pngOf(6, 3)) > 0);
  file.close();
  // The sizes tell the files apart: 6 by 3 lies inside the folder, 2 by 2 outside it.
  EXPECT_EQ(runTask(ImageLoader::load("file://" + inside)).size(), QSize(6, 3));
  // A link inside the folder that leads outside it is refused.
  QFile outside(QDir(folders.root()).filePath("outside.png"));
  ASSERT_TRUE(outside.open(QIODevice::WriteOnly) && outside.write(pngOf(2, 2)) > 0);
  outside.close();
  const QString link = QDir(AppPaths::documents()).filePath("link.png");
  ASSERT_TRUE(QFile::link(outside.fileName(), link));
  // The link's own path is inside the documents folder, so a check of the path's text alone would
  // let it through; its target decides.
  EXPECT_FALSE(ImageLoader::allowedLocalFile("file://" + link));
  // The folder itself is no picture file, although it is within its own limits.
  EXPECT_FALSE(ImageLoader::allowedLocalFile("file://" + AppPaths::documents()));
  EXPECT_THROW(runTask(ImageLoader::load("file://" + link)), ImageLoadError);
  EXPECT_FALSE(ImageLoader::assetFile("assets/../../etc/passwd"));

  const QString inlinePng = "data:image/png;base64," + QString::fromLatin1(pngOf(3, 7).toBase64());
  EXPECT_EQ(runTask(ImageLoader::load(inlinePng)).size(), QSize(3, 7));
  // A huge picture in few bytes is refused before its pixels are decoded.
  QImage huge(20000, 20, QImage::Format_Mono);
  huge.fill(0);
  // At one bit a pixel, 20000 by 20 is 2500 bytes a row and 50000 in all; being uniform, they pack
  // into a far smaller PNG.
  QByteArray hugeBytes;
  QBuffer buffer(&hugeBytes);
  buffer.open(QIODevice::WriteOnly);
  huge.save(&buffer, "PNG");
  EXPECT_THROW(runTask(ImageLoader::load("data:image/png;base64," + QString::fromLatin1(hugeBytes.toBase64()))),
               FormatError);
  EXPECT_EQ(ImageLoader::stats().decodesOnUiThread, 0);
}

TEST(ImageLoaderDataUri, DecodesBase64AndPercentFormsWithinTheCap) {
  EXPECT_EQ(ImageLoader::decodeDataUri("data:image/png;base64,aGk="), QByteArray("hi"));
  // The base64 mark is matched in either case, and a space within the data is skipped.
  EXPECT_EQ(ImageLoader::decodeDataUri("data:image/png;BASE64,aG k="), QByteArray("hi"));
  EXPECT_EQ(ImageLoader::decodeDataUri("data:image/svg+xml,%3Csvg%3E"), QByteArray("<svg>"));
  // The cap is inclusive: three bytes pass a cap of 3, and the four of "abcd" below do not.
  EXPECT_EQ(ImageLoader::decodeDataUri("data:,abc", 3), QByteArray("abc"));
  // In order: no comma, no data, letters outside base64, a cut escape, an escape that is not hex,
  // another scheme, and a non-ASCII letter after good base64.
  for (const char* bad : {"data:image/png;base64", "data:,", "data:;base64,@@@", "data:,%4", "data:,%zz",
                          "http://x/y.png", "data:;base64,aGk=\xd1\x8f"})
    EXPECT_THROW(ImageLoader::decodeDataUri(QString::fromUtf8(bad)), FormatError) << bad;
  EXPECT_THROW(ImageLoader::decodeDataUri("data:,abcd", 3), FormatError);
  // Twelve base64 characters decode to 12 / 4 * 3 = 9 bytes, over the cap of 6.
  EXPECT_THROW(ImageLoader::decodeDataUri("data:;base64," + QString(12, u'A'), 6), FormatError);
}

}  // namespace
}  // namespace maralen::testing
