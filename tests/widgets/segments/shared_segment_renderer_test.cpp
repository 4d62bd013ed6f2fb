// The segment renderer and the views it places in documents: its dispatch
// order, image boxes, the video placeholder, the book card's texts, the
// inline player over a controllable engine (stale start-ups, controls,
// failures reported), the article list and the line clamp; and an offscreen
// picture of an article page whose images the fake service serves.
#include "widgets/segments/shared_segment_renderer.h"

#include "platform/app_paths.h"
#include "platform/video_playback.h"
#include "services/client_chain_fixture.h"
#include "services/image_loader.h"
#include "support/temp_app_folders.h"
#include "theme/app_theme.h"
#include "utils/async.h"
#include "widgets/resilient_network_image.h"
#include "widgets/scrollable_line_clamp.h"
#include "widgets/segments/article_book_card.h"
#include "widgets/segments/article_segments_view.h"
#include "widgets/segments/article_video_player.h"
#include "widgets/segments/rich_text_segment.h"
#include "widgets/segments/table_segment.h"
#include "widgets/shelf/book_thumbnail.h"
#include "widgets/tote_text.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QDir>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QVBoxLayout>

namespace maralen::testing {
namespace {

// Segments are built through the JSON reader rather than field by field, so each case below also
// exercises how type markers such as [IMG] and missing fields are read.
Segment segmentOf(const char* json) {
  return Segment::fromJson(Json::parse(json));
}

// Encodes a filled picture with a white ellipse outline in its middle half. The ellipse has no
// brush, so both its inside and the area around it keep the plain fill, which the page test
// samples by colour. The painter is ended before saving so that nothing still paints on the image
// while it is encoded.
QByteArray pngOf(int width, int height, QColor colour) {
  QImage image(width, height, QImage::Format_RGB32);
  image.fill(colour);
  QPainter painter(&image);
  painter.setPen(QPen(Qt::white, 6));
  painter.drawEllipse(QRect(width / 4, height / 4, width / 2, height / 2));
  painter.end();
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "PNG");
  return bytes;
}

// A video engine the test drives: start-ups finish when it says so.
class ScriptedController final : public VideoController {
 public:
  explicit ScriptedController(QUrl address) : url(std::move(address)) {}
  // A failing start throws before the first suspension and reaches whoever awaits the task.
  // Otherwise the coroutine is parked on `ready`, and `initialized` turns true only after the test
  // completes it, even if the controller has been disposed of in the meantime.
  QCoro::Task<void> initialize() override {
    if (failStart) throw AppError(QStringLiteral("no decoder for this stream"));
    co_await ready;
    initialized = true;
  }
  void play() override { playing = true; }
  void pause() override { playing = false; }
  // Only counts the call. It leaves a start-up still waiting on `ready` suspended, so a test can
  // finish that start-up after disposal and see whether the player ignores it.
  QCoro::Task<void> dispose() override {
    ++disposals;
    co_return;
  }
  bool isInitialized() const override { return initialized; }
  bool isPlaying() const override { return playing; }
  // A ratio of 2.0 makes expected heights easy to derive: a player 400 wide is 200 high. The 64 x
  // 32 frame below has the same shape.
  double aspectRatio() const override { return 2.0; }
  QImage currentFrame() const override {
    QImage frame(64, 32, QImage::Format_RGB32);
    frame.fill(QColor(40, 90, 160));
    return frame;
  }

  QUrl url;
  Completion<void> ready;
  bool failStart = false;
  bool initialized = false;
  bool playing = false;
  int disposals = 0;
};

// Keeps a shared reference to each controller in order of creation, so a test can still read
// `disposals` or complete `ready` on one the player has already let go.
class ScriptedBackend final : public MediaPlayerBackend {
 public:
  std::shared_ptr<VideoController> createVideoController(const QUrl& url) override {
    auto controller = std::make_shared<ScriptedController>(url);
    // The flag is copied when the controller is made, so a test has to set `failStarts` before it
    // constructs the player.
    controller->failStart = failStarts;
    made.push_back(controller);
    return controller;
  }
  std::vector<std::shared_ptr<ScriptedController>> made;
  bool failStarts = false;
};

// Sends a left press and release straight to the widget, at a point in its own coordinates. Direct
// delivery skips the search for a child under the point, so the widget itself gets both events
// whether or not it is on screen. The release reports no held buttons, as a real one does once the
// only pressed button is up.
void click(QWidget* widget, QPointF at) {
  QMouseEvent press(QEvent::MouseButtonPress, at, widget->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton,
                    Qt::NoModifier);
  QMouseEvent release(QEvent::MouseButtonRelease, at, widget->mapToGlobal(at), Qt::LeftButton, Qt::NoButton,
                      Qt::NoModifier);
  QCoreApplication::sendEvent(widget, &press);
  QCoreApplication::sendEvent(widget, &release);
}

class SharedSegmentRendererTest : public ClientChainTest {
 protected:
  void SetUp() override {
    ClientChainTest::SetUp();
    AppTheme::registerBundledFonts(AppTheme::bundledFontFolder());
    // Installed before a test body runs, because a player asks for its controller while it is
    // being constructed.
    VideoPlayback::setBackend(backend);
  }

  SharedSegmentRenderer::Inputs inputsOf(const Segment& segment) {
    SharedSegmentRenderer::Inputs inputs;
    inputs.segment = segment;
    // A fixed screen height keeps the expected sizes independent of the machine's display: a 0.42
    // share of it is 420.
    inputs.screenHeight = 1000;
    return inputs;
  }

  TempAppFolders folders;
  // The test framework builds a new fixture for each test, so `made` starts empty and its indexes
  // count only that test's players.
  std::shared_ptr<ScriptedBackend> backend = std::make_shared<ScriptedBackend>();
};

TEST_F(SharedSegmentRendererTest, SegmentsGoToTheFirstViewThatTakesThem) {
  using Kind = SharedSegmentRenderer::Kind;
  struct Case {
    const char* json;
    Kind kind;
  };
  // The rows pin down precedence as well as plain types. A [DIVIDER] marker wins over an image
  // type that has a usable address, and [IMG] turns a video into an image. The word "null" does
  // not count as a video address, and a book without its data object falls through to text.
  const Case cases[] = {
      {R"({"type":"image[DIVIDER]","url":"a.png"})", Kind::Divider},
      {R"({"type":"divider"})", Kind::Divider},
      {R"({"type":"paragraph","text":"---"})", Kind::Divider},
      {R"({"type":"image","url":"a.png"})", Kind::Image},
      {R"({"type":"video[IMG]","url":"a.png"})", Kind::Image},
      {R"({"type":"video","url":"https://v.example.test/v.mp4"})", Kind::Video},
      {R"({"type":"video","source":"videos/v.mp4"})", Kind::Video},
      {R"({"type":"video","url":"null"})", Kind::VideoPlaceholder},
      {R"({"type":"video"})", Kind::VideoPlaceholder},
      {R"({"type":"book","book":{"id":"b1","title":"Абай жолы"}})", Kind::BookCard},
      {R"({"type":"book","text":"a card without its data"})", Kind::Text},
      {R"({"type":"table","data":[["a","b"]]})", Kind::Table},
      {R"({"type":"paragraph","text":"Сәлем"})", Kind::Text},
      {R"({"type":"heading","text":"Тақырып"})", Kind::Text},
  };
  for (const Case& c : cases) EXPECT_EQ(SharedSegmentRenderer::kindOf(segmentOf(c.json)), c.kind) << c.json;
  // A relative `source` is resolved against the service's primary base, so "videos/v.mp4" gains
  // both the host and the separating slash.
  EXPECT_EQ(SharedSegmentRenderer::videoAddressOf(segmentOf(R"({"type":"video","source":"videos/v.mp4"})")),
            primaryBase() + "/videos/v.mp4");

  SharedSegmentRenderer table(inputsOf(segmentOf(R"({"type":"table","data":[["a","b"]]})")));
  EXPECT_NE(qobject_cast<TableSegment*>(table.content()), nullptr);
  SharedSegmentRenderer placeholder(inputsOf(segmentOf(R"({"type":"video","url":" - "})")));
  ASSERT_NE(qobject_cast<VideoPlaceholder*>(placeholder.content()), nullptr);
  EXPECT_FALSE(qobject_cast<VideoPlaceholder*>(placeholder.content())->flatLayout());
  // Neither classifying the video rows above nor showing the placeholder may create an engine
  // controller. Only a player does that.
  EXPECT_EQ(backend->made.size(), 0u);
}

TEST_F(SharedSegmentRendererTest, ImageBoxesScaleDownToTheColumnAndTheScreenShare) {
  struct Case {
    QSizeF picture;
    double column;
    QSizeF box;
  };
  // The scale is the smallest of 1, column / width and 0.42 * 1000 / height. For 400 x 840 that is
  // min(1, 1.5, 0.5) = 0.5, giving 200 x 420; for 300 x 200 both ratios exceed 1, so the size
  // stays. QSizeF compares with a tolerance, so a scale such as 0.3 needs no exact binary form.
  const Case cases[] = {
      {{2000, 1000}, 600, {600, 300}},  // min(600/2000, 420/1000) = 0.3
      {{300, 200}, 600, {300, 200}},    // never enlarged
      {{400, 840}, 600, {200, 420}},    // the screen share decides
      {{1200, 300}, 600, {600, 150}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(SharedSegmentRenderer::imageBoxSize(c.picture, c.column, 1000, 0.42), c.box) << c.picture.width();

  EXPECT_EQ(SharedSegmentRenderer::knownImageSize(segmentOf(R"({"type":"image","width":2000,"height":1000})")),
            std::optional<QSizeF>(QSizeF(2000, 1000)));
  // When both pairs are given, the display size wins over the stored one: 30 x 20, not 10 x 10.
  EXPECT_EQ(SharedSegmentRenderer::knownImageSize(
                segmentOf(R"({"type":"image","width":10,"height":10,"display_width":30,"display_height":20})")),
            std::optional<QSizeF>(QSizeF(30, 20)));
  // A size counts as known only when both sides are there and above zero. A lone width or a zero
  // height would give no usable ratio.
  for (const char* unknown : {R"({"type":"image","width":2000})", R"({"type":"image","width":2000,"height":0})"})
    EXPECT_FALSE(SharedSegmentRenderer::knownImageSize(segmentOf(unknown))) << unknown;

  SharedSegmentRenderer known(inputsOf(segmentOf(R"({"type":"image","url":"big.png","width":2000,"height":1000})")));
  // With the size in the data, the height is right before a byte has arrived: 2000 x 1000 scales
  // by 0.3 to 600 x 300, plus 24 of vertical padding.
  EXPECT_EQ(known.heightForWidth(600), 24 + 300);
  ASSERT_NE(known.imageView(), nullptr);
  // Order matters here: the view tries the path as written first and the one under uploads second.
  EXPECT_EQ(known.imageView()->urls(), QStringList({primaryBase() + "/big.png", primaryBase() + "/uploads/big.png"}));
  // No reference at all: only the padding is left.
  SharedSegmentRenderer blank(inputsOf(segmentOf(R"({"type":"image"})")));
  EXPECT_EQ(blank.content(), nullptr);
  EXPECT_EQ(blank.heightForWidth(600), 24);
}

TEST_F(SharedSegmentRendererTest, AnImageOfUnknownSizeTakesItsOwnWidthAtMost) {
  // These segments carry no width or height, so the sizes can only come from the decoded pictures,
  // one wider than the column and one narrower.
  fake.route("GET", "/pics/wide.png", FakeAnswer::text(pngOf(900, 300, QColor(20, 120, 80)), "image/png"));
  fake.route("GET", "/pics/small.png", FakeAnswer::text(pngOf(120, 60, QColor(20, 120, 80)), "image/png"));
  QWidget page;
  auto* layout = new QVBoxLayout(&page);
  auto* wide = new SharedSegmentRenderer(inputsOf(segmentOf(R"({"type":"image","url":"pics/wide.png"})")));
  auto* small = new SharedSegmentRenderer(inputsOf(segmentOf(R"({"type":"image","url":"pics/small.png"})")));
  layout->addWidget(wide);
  layout->addWidget(small);
  page.resize(600, 800);
  page.show();
  ASSERT_TRUE(waitUntil([&] {
    return wide->imageView()->phase() == ResilientNetworkImage::Phase::Shown &&
           small->imageView()->phase() == ResilientNetworkImage::Phase::Shown;
  }));
  // A picture's arrival re-places it on the layout requests it posts, box by
  // box up to the page.
  for (int level = 0; level < 4; ++level) QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
  // The layout's margins make the column narrower than the 600 of the page, so the real width is
  // read back. A 900 x 300 picture takes a third of the column as its height: a column of 570
  // would give 24 + 190.
  const int column = wide->width();
  EXPECT_EQ(wide->heightForWidth(column), 24 + qRound(300.0 * column / 900));
  EXPECT_EQ(small->heightForWidth(column), 24 + 60);
  EXPECT_EQ(small->imageView()->width(), 120) << "never enlarged";
}

TEST_F(SharedSegmentRendererTest, ABookCardFallsBackToItsFixedTextsAndTapsOnlyWithAnAction) {
  // Title and subtitle hold only spaces and the author is missing, which covers blank and absent
  // values in one record.
  const BookCardData bare = BookCardData::fromJson(Json::parse(R"({"id":"b1","title":"   ","subtitle":"  "})"));
  // The empty second argument is the tap action. Without one the card must refuse taps, as checked
  // below. The 176 is the card's fixed width.
  ArticleBookCard card(bare, {}, 176);
  EXPECT_EQ(card.titleView()->text(), "Кітап");
  EXPECT_EQ(card.authorView()->text(), "Автор белгісіз");
  EXPECT_EQ(card.subtitleView(), nullptr) << "a blank subtitle shows only the icon";
  EXPECT_EQ(card.iconColor(), ArticleBookCard::kNotDownloadedGrey);
  EXPECT_FALSE(card.takesTaps());
  EXPECT_EQ(card.width(), 176);

  // The model treats blank and absent titles differently: three spaces are carried over unchanged,
  // while a record with no title at all gets the fixed text. The card's own label replaces both.
  const BookModel model = ArticleBookCard::toBookModel(bare);
  EXPECT_EQ(model.id, "b1");
  EXPECT_EQ(model.title, "   ") << "the record keeps the card's own title";
  EXPECT_EQ(ArticleBookCard::toBookModel(BookCardData{}).title, "Кітап");
  EXPECT_FALSE(model.isDownloaded);
  EXPECT_EQ(model.downloadStatus, 0);
  EXPECT_FALSE(model.createdAt.isEmpty());

  std::vector<QString> opened;
  SharedSegmentRenderer::Inputs inputs = inputsOf(segmentOf(
      R"({"type":"book","book":{"id":"b2","title":" Абай жолы ","author":"Мұхтар Әуезов","subtitle":"Роман"}})"));
  // The handler runs to its end without suspending, so it does not touch its captured reference
  // after the call has returned. `opened` is declared before the renderer and therefore outlives
  // it.
  inputs.onBookTap = [&opened](BookCardData data) -> QCoro::Task<void> {
    opened.push_back(data.id.value_or(QString()));
    co_return;
  };
  SharedSegmentRenderer renderer(std::move(inputs));
  auto* tappable = qobject_cast<ArticleBookCard*>(renderer.content());
  ASSERT_NE(tappable, nullptr);
  // The spaces around the title in the data are trimmed for display.
  EXPECT_EQ(tappable->titleView()->text(), "Абай жолы");
  ASSERT_NE(tappable->subtitleView(), nullptr);
  EXPECT_EQ(tappable->subtitleView()->text(), "Роман");
  click(tappable, QPointF(20, 20));
  // The wait avoids relying on the tap action having run by the time the release event returns.
  ASSERT_TRUE(waitUntil([&] { return opened.size() == 1; }));
  EXPECT_EQ(opened.front(), "b2");
}

TEST_F(SharedSegmentRendererTest, ANewAddressOvertakesAStartUpThatNeverShows) {
  // The callback takes the player's error texts and drops them, since this test looks only at
  // start-ups. The first controller exists as soon as the constructor returns, which is why its
  // count is checked without waiting.
  ArticleVideoPlayer player("https://v.example.test/1.mp4", nullptr, [](const QString&) {});
  ASSERT_EQ(backend->made.size(), 1u);
  player.setVideoUrl("https://v.example.test/2.mp4");
  ASSERT_TRUE(waitUntil([&] { return backend->made.size() == 2; }));
  // The replaced controller is disposed of exactly once, although its start-up is still pending.
  EXPECT_EQ(backend->made[0]->disposals, 1);
  EXPECT_FALSE(player.isInitialized());
  // Finishes the abandoned start-up late: that controller now calls itself initialized, and the
  // player must not take it for the current one.
  backend->made[0]->ready.complete();
  // There is no event to wait for when nothing should happen, so the loop runs for a while to give
  // a wrong reaction time to show.
  letEventsRun(20);
  EXPECT_FALSE(player.isInitialized()) << "the first start-up is stale";
  backend->made[1]->ready.complete();
  ASSERT_TRUE(waitUntil([&] { return player.isInitialized(); }));
  EXPECT_EQ(player.controller(), backend->made[1].get());
  EXPECT_EQ(backend->made[1]->url, QUrl("https://v.example.test/2.mp4"));
  // The height is the width divided by the engine's ratio: 400 / 2.0 = 200.
  EXPECT_EQ(player.heightForWidth(400), 200) << "the picture's own aspect ratio";
}

TEST_F(SharedSegmentRendererTest, TapsOnThePictureShowAndHideTheButtonWhichAloneSwitchesPlayback) {
  ArticleVideoPlayer player("https://v.example.test/1.mp4", nullptr, [](const QString&) {});
  // The player needs a size first, because the taps below are aimed at its button rectangle.
  player.resize(400, 200);
  backend->made[0]->ready.complete();
  ASSERT_TRUE(waitUntil([&] { return player.isInitialized(); }));
  EXPECT_TRUE(player.showControls());
  // The steps depend on each other. This tap starts playback, the one at (10, 10) misses the
  // button and only hides the controls, the next lands where the hidden button was and only brings
  // them back, and the last finds the button visible and pauses.
  click(&player, player.buttonRect().center());
  EXPECT_TRUE(backend->made[0]->playing);
  click(&player, QPointF(10, 10));
  EXPECT_FALSE(player.showControls());
  EXPECT_TRUE(backend->made[0]->playing);
  click(&player, player.buttonRect().center());
  EXPECT_TRUE(player.showControls()) << "a hidden button takes no tap";
  EXPECT_TRUE(backend->made[0]->playing);
  click(&player, player.buttonRect().center());
  EXPECT_FALSE(backend->made[0]->playing);
}

TEST_F(SharedSegmentRendererTest, AFailedStartShowsThePlaceholderAndIsReportedAsAPlayerError) {
  // The report's route is set up before the player exists, because the failure is reported without
  // any further step by the test.
  fake.route("POST", "/api/AppErrorLog/submit", FakeAnswer::json(Json{{"ok", true}}));
  backend->failStarts = true;
  // No callback is passed, so the failure takes the default way out, a report posted to the
  // service.
  auto player = std::make_unique<ArticleVideoPlayer>("https://v.example.test/broken.mp4");
  ASSERT_TRUE(waitUntil([&] { return player->hasFailed(); }));
  EXPECT_FALSE(player->isInitialized());
  ASSERT_TRUE(fake.waitForRequests(1));
  const FakeRequest report = fake.requests().front();
  EXPECT_EQ(report.path, "/api/AppErrorLog/submit");
  const Json body = Json::parse(report.body.toStdString());
  EXPECT_EQ(body["errorType"], "PlayerError");
  // The engine's own exception text has to survive into the report, not just the error type.
  EXPECT_NE(body["errorMessage"].get<std::string>().find("no decoder"), std::string::npos);
  // Waits until the report has ended, so that it is not still using the fake service when the
  // fixture is torn down.
  ASSERT_TRUE(waitUntil([] { return ArticleVideoPlayer::pendingReports() == 0; }, "the report's end"));

  // An address the engine must not open fails the same way, without it.
  std::vector<QString> errors;
  ArticleVideoPlayer local("file:///etc/passwd", nullptr, [&errors](const QString& e) { errors.push_back(e); });
  // The refusal happens inside the constructor, so the state and the single error are checked
  // without running the event loop.
  EXPECT_TRUE(local.hasFailed());
  EXPECT_EQ(errors.size(), 1u);
  // The one controller belongs to the earlier https player; the file address did not reach the
  // engine.
  EXPECT_EQ(backend->made.size(), 1u);
}

TEST_F(SharedSegmentRendererTest, TheArticleListShowsOnlyTheLastBookCardAtTheEnd) {
  const QList<Segment> segments = {
      segmentOf(R"({"type":"paragraph","text":"one"})"),   segmentOf(R"({"type":"book","book":{"id":"A"}})"),
      segmentOf(R"({"type":"paragraph","text":"two"})"),   segmentOf(R"({"type":"book","book":{"id":"B"}})"),
      segmentOf(R"({"type":"paragraph","text":"three"})"),
  };
  QStringList shown;
  // Cards are labelled by their id and other segments by their text, so one list comparison checks
  // both what is kept and its order. Card A is dropped from between the paragraphs and card B
  // moves behind "three".
  for (const Segment& s : ArticleSegmentsView::buildDisplaySegments(segments))
    shown << (s.book ? "card " + s.book->id.value_or("") : s.text.value_or(""));
  EXPECT_EQ(shown, QStringList({"one", "two", "three", "card B"}));

  ArticleSegmentsView::Inputs inputs;
  inputs.segments = segments;
  ArticleSegmentsView view(inputs);
  // Five segments give four renderers, because the view applies the same filtering before it
  // builds them.
  ASSERT_EQ(view.renderers().size(), 4);
  EXPECT_EQ(view.renderers().front()->padding(), (EdgeInsets{0, 0, 0, 10}));
  EXPECT_EQ(view.renderers().back()->kind(), SharedSegmentRenderer::Kind::BookCard);
}

TEST_F(SharedSegmentRendererTest, TheLineClampCapsAtThreeLinesAndScrollsInside) {
  TextStyle sized;
  sized.fontSize = 16;
  sized.lineHeight = 1.25;
  TextStyle surrounding;
  surrounding.fontSize = 20;
  // The cap is font size * line height * lines + 2, here 16 * 1.25 * 3 + 2 = 62. With no style at
  // all the result matches a size of 14 and a line height of 1.2: 14 * 1.2 * 3 + 2 = 52.4. A style
  // without a size takes the surrounding one, 20.
  EXPECT_DOUBLE_EQ(ScrollableLineClamp::maxHeightFor(sized, std::nullopt, 3), 62);
  EXPECT_DOUBLE_EQ(ScrollableLineClamp::maxHeightFor(std::nullopt, std::nullopt, 3), 52.4);
  EXPECT_DOUBLE_EQ(ScrollableLineClamp::maxHeightFor(TextStyle{}, surrounding, 3), 20 * 1.2 * 3 + 2);

  // Thirty repeats need far more than three lines at a width of 200, so the cap really takes
  // effect.
  auto* title = new ToteText(QString("Абай жолы ").repeated(30));
  title->setTextStyle(sized);
  ScrollableLineClamp clamp(title, sized);
  clamp.resize(200, clamp.heightForWidth(200));
  clamp.show();
  EXPECT_EQ(clamp.heightForWidth(200), 62);
  EXPECT_GT(title->heightForWidth(200), 62);
  // The scroll range is worked out during layout, which may come after `show`, hence the wait.
  ASSERT_TRUE(waitUntil([&] { return clamp.verticalScrollBar()->maximum() > 0; }, "room to scroll"));
  auto* shortTitle = new ToteText(QStringLiteral("Абай"));
  shortTitle->setTextStyle(sized);
  ScrollableLineClamp fits(shortTitle, sized);
  // The cap is only an upper limit: a short title takes the height it needs.
  EXPECT_LT(fits.heightForWidth(200), 62);
}

TEST_F(SharedSegmentRendererTest, AnArticlePageWithPicturesACardAndAVideoLooksRight) {
  fake.route("GET", "/uploads/articles/steppe.png",
             FakeAnswer::text(pngOf(1600, 800, QColor(60, 140, 90)), "image/png"));
  // The first address of this picture answers 404 and the second serves the bytes under a generic
  // content type. The picture must appear all the same, so neither a failed first try nor the
  // missing image type may stop it.
  fake.route("GET", "/uploads/articles/yurt.png", FakeAnswer::json(Json::object(), 404));
  fake.route("GET", "/api/uploads/articles/yurt.png",
             FakeAnswer::text(pngOf(500, 400, QColor(190, 120, 50)), "application/octet-stream"));
  fake.route("GET", "/uploads/covers/abai.png", FakeAnswer::text(pngOf(200, 300, QColor(40, 70, 130)), "image/png"));
  // The yurt's address carries literal quotes and a wwwroot prefix. Both have to be stripped
  // before the request, or neither yurt route above would match.
  const QByteArray document = QStringLiteral(R"([
    {"type":"heading","text":"Ұлы дала"},
    {"type":"paragraph","text":"Қазақ даласы кең әрі әсем. Көктемде дала гүлге толады."},
    {"type":"image","url":"uploads/articles/steppe.png","width":1600,"height":800},
    {"type":"divider"},
    {"type":"paragraph","text":"Киіз үй — көшпелі халықтың баспанасы."},
    {"type":"image","url":"\"wwwroot/uploads/articles/yurt.png\""},
    {"type":"table","data":[["Ай","Күн саны"],["Наурыз","31"],["Сәуір","30"]]},
    {"type":"video","url":""},
    {"type":"book","book":{"id":"b7","title":"Абай жолы","author":"Мұхтар Әуезов","thumbnailUrl":"uploads/covers/abai.png","subtitle":"Роман-эпопея"}}
  ])")
                                  .toUtf8();
  const SegmentDocument doc = SegmentDocument::fromJsonText(document);
  ArticleSegmentsView::Inputs inputs;
  inputs.segments = doc.segments;
  inputs.screenHeight = 1000;
  QWidget window;
  window.setAutoFillBackground(true);
  QPalette palette = window.palette();
  palette.setColor(QPalette::Window, QColor(0xF7, 0xF9, 0xF7));
  window.setPalette(palette);
  auto* layout = new QVBoxLayout(&window);
  // Margins of 20 on both sides of the 640-wide window leave the 600-wide column that the height
  // check below relies on.
  layout->setContentsMargins(20, 20, 20, 20);
  auto* view = new ArticleSegmentsView(inputs);
  layout->addWidget(view);
  // The stretch takes up the spare height of the tall window, so the article keeps its natural
  // height and its bands stay where the samples expect them.
  layout->addStretch();
  window.resize(640, 2100);
  window.show();
  const auto images = [&] {
    std::vector<ResilientNetworkImage*> out;
    for (SharedSegmentRenderer* r : view->renderers())
      if (r->imageView()) out.push_back(r->imageView());
    return out;
  };
  ASSERT_EQ(images().size(), 2u);
  // The grab shows only what has arrived, so the test waits for both article images and for the
  // card's cover, which a separate thumbnail widget loads.
  ASSERT_TRUE(waitUntil(
      [&] {
        for (ResilientNetworkImage* image : images())
          if (image->phase() != ResilientNetworkImage::Phase::Shown) return false;
        auto* card = window.findChild<ArticleBookCard*>();
        auto* cover = card ? card->findChild<BookThumbnail*>() : nullptr;
        return cover && cover->shown() == BookThumbnail::Shown::Picture;
      },
      "every picture"));
  EXPECT_EQ(images()[1]->currentIndex(), 1) << "the yurt came from the second candidate";
  letEventsRun(50);
  const QImage shot = window.grab().toImage();
  const QString named = qEnvironmentVariable("MARALEN_SCREENSHOT_DIR");
  const QString folder =
      AppPaths::ensure(named.isEmpty() ? QDir(AppPaths::temporary()).filePath("screenshots") : named);
  ASSERT_TRUE(shot.save(QDir(folder).filePath("article_page.png")));

  // Each picture's ink lies in its own renderer's band.
  const SharedSegmentRenderer* steppe = view->renderers()[2];
  const QPoint steppeCentre = steppe->mapTo(&window, steppe->rect().center());
  // The sample misses the white outline. Scaled by 0.375, the ellipse has half-axes of 150 and 75,
  // and (100/150)² + (60/75)² is about 1.08, just outside it, so the pixel shows the plain fill.
  EXPECT_EQ(QColor(shot.pixel(steppeCentre + QPoint(-100, -60))), QColor(60, 140, 90));
  EXPECT_EQ(steppe->height(), 24 + 300) << "1600 x 800 in a 600-wide column";
  const auto* placeholder = window.findChild<VideoPlaceholder*>();
  ASSERT_NE(placeholder, nullptr);
  // Sampled 4 pixels in from the top right corner, where only the placeholder's grey background is
  // expected.
  const QPoint inside = placeholder->mapTo(&window, QPoint(placeholder->width() - 4, 4));
  EXPECT_EQ(QColor(shot.pixel(inside)), QColor(0xEE, 0xEE, 0xEE));
  // Read after the pictures are on screen, so their decoding is included: none of it may have run
  // on the interface thread.
  EXPECT_EQ(ImageLoader::stats().decodesOnUiThread, 0);
}

}  // namespace
}  // namespace maralen::testing
