// The text segment view: it follows the settings it depends on, lays out
// its frame, list dot, inline callouts and heading card, and draws a page
// of mixed segments offscreen in both scripts on the light and the dark
// reading background. The pictures are written where MARALEN_SCREENSHOT_DIR
// points (else into the test's temporary folder) to be looked at; the test
// checks what can be measured: every segment has ink inside its own band,
// bands do not overlap, and right-to-left text sits on the right.
#include "widgets/segments/rich_text_segment.h"

#include "controllers/settings_controller.h"
#include "platform/app_paths.h"
#include "storage/memory_store.h"
#include "storage/store_factory.h"
#include "support/coro_helpers.h"
#include "support/virtual_clock.h"
#include "theme/app_theme.h"
#include "widgets/segments/indented_rich_text.h"
#include "widgets/segments/segment_box.h"
#include "widgets/tote_text.h"
#include "widgets/tote_text_transformer.h"

#include <QDir>
#include <QFontDatabase>
#include <QImage>
#include <QPointer>

#include <gtest/gtest.h>

#include <map>

using maralen::Json;
using maralen::RichTextBlock;
using maralen::RichTextSegment;
using maralen::Segment;
using maralen::SettingsController;
using maralen::testing::runTask;

namespace {

QString screenshotFolder() {
  const QString named = qEnvironmentVariable("MARALEN_SCREENSHOT_DIR");
  return maralen::AppPaths::ensure(named.isEmpty() ? QDir(maralen::AppPaths::temporary()).filePath("screenshots")
                                                   : named);
}

struct Ink {
  int left = -1;
  int right = -1;
  int top = -1;
  int bottom = -1;
  int pixels = 0;
};

// Where the picture differs from its background.
Ink inkOf(const QImage& image, QRgb background) {
  Ink ink;
  for (int y = 0; y < image.height(); ++y) {
    for (int x = 0; x < image.width(); ++x) {
      if (image.pixel(x, y) == background) continue;
      ++ink.pixels;
      if (ink.left < 0 || x < ink.left) ink.left = x;
      ink.right = std::max(ink.right, x);
      if (ink.top < 0) ink.top = y;
      ink.bottom = y;
    }
  }
  return ink;
}

// Settings on a memory store, made the process's controller.
class RichTextSegmentTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const QStringList families = QFontDatabase::families();
    ASSERT_TRUE(families.contains(maralen::AppTheme::kazakhTextFontFamily()) &&
                families.contains(maralen::AppTheme::fallbackFontFamily()))
        << "the Noto faces are missing: install fonts-noto-core";
    maralen::AppTheme::registerBundledFonts(maralen::AppTheme::bundledFontFolder());
    maralen::StoreFactory::useStoreForTests(std::make_shared<maralen::MemoryStore>());
    auto controller =
        std::make_unique<SettingsController>(std::make_shared<maralen::SignedOutSettingsAccount>(), nullptr);
    ASSERT_TRUE(maralen::testing::waitUntil([&] { return controller->isLoaded() && !controller->isLoading(); }));
    settings_ = controller.get();
    SettingsController::useInstanceForTests(std::move(controller));
  }

  RichTextSegment::Inputs inputsFor(const std::string& json, bool tote = false) const {
    RichTextSegment::Inputs inputs;
    inputs.segment = Segment::fromJson(Json::parse(json));
    inputs.settingsController = settings_;
    if (tote) {
      inputs.textTransform = [](const QString& text) {
        return maralen::ToteTextTransformer::convertForScript(text, true);
      };
      inputs.textDirection = Qt::RightToLeft;
    }
    return inputs;
  }

  maralen::testing::ScopedVirtualClock clock_;
  SettingsController* settings_ = nullptr;
};

// A column of segments at one width, each below the last.
struct Page {
  QWidget panel;
  std::vector<RichTextSegment*> segments;

  void layOut(int width) {
    int top = 0;
    for (RichTextSegment* segment : segments) {
      const int height = segment->heightForWidth(width);
      segment->setGeometry(0, top, width, height);
      top += height;
    }
    panel.resize(width, top);
  }
};

const std::vector<std::string>& pageSegments() {
  static const std::vector<std::string> segments = {
      R"({"type":"heading","level":1,"text":"Абай Құнанбайұлы"})",
      R"({"type":"paragraph","text":"Абай 1845 жылы 10 тамызда дүниеге келген. Ол [B]ақын[/B], [TERM]ағартушы[/TERM] және *ойшыл* болған. Кітапханада 25 000 кітап бар, бағасы 1 500 теңге. Ол \"Қара сөздер\" деген шығарма жазған."})",
      R"({"type":"paragraph","html":"<p>Бүгін ауа райы <b>жылы</b>: күндіз 25°C, түнде <i>12°C</i> болады.<br>Кітапхана сағат 9:00-де ашылады.</p><ul><li>Бірінші тарау</li><li>Екінші тарау</li></ul>"})",
      R"({"type":"paragraph","sentences":[{"text":"Бірінші сөйлем."},{"text":"Екінші сөйлем [B]қалың[/B] сөзбен."},{"text":"Үшінші сөйлем."}]})",
      R"({"type":"paragraph [!LIST_DOT]","text":"Тізімнің бір жолы, ол екі жолға созылуы мүмкін, сондықтан ұзынырақ жазылды."})",
      R"({"type":"paragraph","class":"note","text":"Ескертпе: бұл мәтін көк қорапта тұр."})",
      R"({"type":"paragraph","text":"Мәтін басы. [TIP]Күн сайын жиырма бет оқыңыз.[/TIP] Мәтін соңы."})",
      R"({"type":"paragraph","text":"### Үшінші деңгейлі тақырып"})",
      R"({"type":"paragraph [!POEM]","style":{"alignment":"right"},"text":"— Абай"})",
      R"({"type":"paragraph","class":"qa-section","text":"Сұрақ пен жауап бөлімі."})",
      R"({"type":"heading [!TITLE]","text":"Қара сөздер"})",
      R"({"type":"paragraph [!SUBHEADING]","text":"Бөлімнің атауы"})",
      R"({"type":"paragraph [!STORY]","text":"Ертеде бір ақын өмір сүрген, ол 1890 жылы жиырма өлең жазған."})",
      R"({"type":"heading","level":2,"html":"<p>Екінші <b>деңгей</b></p>"})",
  };
  return segments;
}

}  // namespace

TEST_F(RichTextSegmentTest, RebuildsOnlyWhenTheSettingsItShowsChange) {
  RichTextSegment view(inputsFor(R"({"type":"paragraph","text":"Абай [B]жолы[/B]"})"));
  EXPECT_EQ(view.buildCount(), 1);
  EXPECT_EQ(view.settingsValues().fontSize, settings_->fontSize());

  runTask(settings_->setNavigationSoundEnabled(!settings_->navigationSoundEnabled()));
  EXPECT_EQ(view.buildCount(), 1);

  runTask(settings_->setDarkMode(true));
  EXPECT_EQ(view.buildCount(), 2);
  EXPECT_TRUE(view.block().frame.style.color == settings_->textColor());
  EXPECT_EQ(view.block().frame.runs.size(), 2u);
  EXPECT_EQ(view.block().frame.runs[1].span.style.color, 0xFFD99B66u);

  runTask(settings_->setFontSize(26));
  EXPECT_EQ(view.buildCount(), 3);
  EXPECT_EQ(view.block().frame.style.fontSize, 26.0);
}

// A segment in sight is built again when the look changes; one out of
// sight (a column set aside, a screen under another) when it is shown or
// measured.
TEST_F(RichTextSegmentTest, OutOfSightTheSegmentFollowsTheLookWhenShownOrMeasured) {
  const std::string paragraph = R"({"type":"paragraph","text":"Абай [B]жолы[/B] мен Құнанбай."})";
  const auto contentOf = [](const QWidget& view) {
    return QPointer<QWidget>(view.findChild<QWidget*>(QString(), Qt::FindDirectChildrenOnly));
  };
  QWidget window;
  window.resize(400, 300);
  auto* shown = new RichTextSegment(inputsFor(paragraph), &window);
  window.show();
  RichTextSegment hidden(inputsFor(paragraph));
  RichTextSegment measured(inputsFor(paragraph));
  const QPointer<QWidget> shownContent = contentOf(*shown);
  const QPointer<QWidget> hiddenContent = contentOf(hidden);
  const QPointer<QWidget> measuredContent = contentOf(measured);
  ASSERT_TRUE(shownContent && hiddenContent && measuredContent);

  runTask(settings_->setFontSize(30));
  EXPECT_TRUE(shownContent.isNull()) << "the segment in sight is built again at once";
  EXPECT_FALSE(hiddenContent.isNull());
  EXPECT_FALSE(measuredContent.isNull());

  const RichTextSegment fresh(inputsFor(paragraph));
  EXPECT_EQ(measured.heightForWidth(300), fresh.heightForWidth(300));
  EXPECT_TRUE(measuredContent.isNull());

  hidden.show();
  EXPECT_TRUE(hiddenContent.isNull());
  EXPECT_EQ(hidden.block().frame.style.fontSize, 30.0);
  EXPECT_EQ(hidden.buildCount(), 2);
}

TEST_F(RichTextSegmentTest, FramesLayOutTheirParts) {
  const int width = 480;
  // A heading card is at least 80 high inside 20 above and below.
  RichTextSegment heading(inputsFor(R"({"type":"heading","text":"Тақырып"})"));
  EXPECT_GE(heading.heightForWidth(width), 120);

  // Inline callouts stand between the texts, one below the other.
  RichTextSegment callout(inputsFor(R"({"type":"paragraph","text":"Алды. [TIP]Кеңес.[/TIP] Соңы."})"));
  callout.resize(width, callout.heightForWidth(width));
  callout.grab();  // lays the children out as drawing does
  const auto texts = callout.findChildren<maralen::IndentedRichText*>();
  ASSERT_EQ(texts.size(), 3);
  std::vector<QRect> rects;
  for (const auto* text : texts) rects.push_back(QRect(text->mapTo(&callout, QPoint()), text->size()));
  std::sort(rects.begin(), rects.end(), [](const QRect& a, const QRect& b) { return a.top() < b.top(); });
  for (size_t i = 1; i < rects.size(); ++i) EXPECT_GE(rects[i].top(), rects[i - 1].bottom());
  // Only the first text is indented; the texts beside the block lose the
  // spaces that joined them to it.
  std::map<QString, bool> indents;
  for (const auto* text : texts) {
    QString shown;
    for (const maralen::TextSpan& span : text->inputs().children) shown += span.plainText();
    indents[shown] = text->inputs().indentFirstLine;
  }
  EXPECT_EQ(indents,
            (std::map<QString, bool>{
                {QStringLiteral("Алды."), true}, {QStringLiteral("Кеңес."), false}, {QStringLiteral("Соңы."), false}}));

  // A class box draws its fill and border, except in the flat layout.
  for (const bool flat : {false, true}) {
    RichTextSegment::Inputs in = inputsFor(R"({"type":"paragraph","class":"note","text":"Ескертпе"})");
    in.flatLayout = flat;
    RichTextSegment note(in);
    note.resize(width, note.heightForWidth(width));
    QImage picture(note.size(), QImage::Format_RGB32);
    picture.fill(Qt::white);
    note.render(&picture, QPoint(), QRegion(), QWidget::DrawChildren);
    // Inside the box, left of the text and below the 12 of margin.
    const QRgb inside = picture.pixel(6, 18);
    if (flat)
      EXPECT_EQ(inside, QColor(Qt::white).rgb());
    else
      EXPECT_EQ(inside, QColor::fromRgba(*note.block().frame.box->fill).rgb());
  }

  // The list dot sits on the side the text reads from.
  for (const bool tote : {false, true}) {
    RichTextSegment list(inputsFor(R"({"type":"paragraph [!LIST_DOT]","text":"Тізім жолы"})", tote));
    list.resize(width, list.heightForWidth(width));
    list.grab();
    maralen::ToteText* dot = nullptr;
    for (auto* label : list.findChildren<maralen::ToteText*>())
      if (label->text() == QStringLiteral("\u2022")) dot = label;
    ASSERT_TRUE(dot);
    const QPoint at = dot->mapTo(&list, QPoint());
    if (tote)
      EXPECT_GT(at.x(), width / 2);
    else
      EXPECT_LT(at.x(), width / 2);
  }
}

TEST_F(RichTextSegmentTest, APageOfMixedSegmentsInBothScripts) {
  const int width = 620;
  for (const bool tote : {false, true}) {
    runTask(settings_->setUseToteScript(tote));
    for (const bool dark : {false, true}) {
      runTask(settings_->setDarkMode(dark));
      Page page;
      page.panel.setAutoFillBackground(true);
      QPalette palette = page.panel.palette();
      palette.setColor(QPalette::Window, QColor::fromRgba(settings_->backgroundColor()));
      page.panel.setPalette(palette);
      for (const std::string& json : pageSegments())
        page.segments.push_back(new RichTextSegment(inputsFor(json, tote), &page.panel));
      page.layOut(width);
      const QImage picture = page.panel.grab().toImage().convertToFormat(QImage::Format_RGB32);
      const QString name =
          QStringLiteral("rich_text_page_%1_%2.png").arg(tote ? "tote" : "cyrillic", dark ? "dark" : "light");
      ASSERT_TRUE(picture.save(QDir(screenshotFolder()).filePath(name))) << name.toStdString();

      const QRgb background = QColor::fromRgba(settings_->backgroundColor()).rgb();
      int lastBottom = 0;
      for (size_t i = 0; i < page.segments.size(); ++i) {
        SCOPED_TRACE(name.toStdString() + " segment " + std::to_string(i));
        RichTextSegment* segment = page.segments[i];
        const QRect band = segment->geometry();
        EXPECT_GE(band.top(), lastBottom);
        lastBottom = band.bottom() + 1;
        // Every child stays inside its segment: nothing clipped.
        for (const QWidget* child : segment->findChildren<QWidget*>()) {
          const QRect inside(child->mapTo(segment, QPoint()), child->size());
          EXPECT_TRUE(QRect(QPoint(), segment->size()).contains(inside)) << child->metaObject()->className();
        }
        const Ink ink = inkOf(picture.copy(band), background);
        ASSERT_GT(ink.pixels, 40);
        const RichTextBlock& block = segment->block();
        EXPECT_EQ(block.kind == RichTextBlock::Kind::Heading ? block.heading.direction : block.frame.direction,
                  tote ? Qt::RightToLeft : Qt::LeftToRight);
      }
      // The signature line is a short right-aligned text in both scripts,
      // measured inside the poem's card against the card's own fill.
      const auto* poemText = page.segments[8]->findChild<maralen::IndentedRichText*>();
      ASSERT_TRUE(poemText);
      const QRect poemRect(poemText->mapTo(&page.panel, QPoint()), poemText->size());
      const Ink signature = inkOf(picture.copy(poemRect), picture.pixel(poemRect.topLeft()));
      EXPECT_GT(poemRect.left() + signature.left, width / 2);
    }
  }
}
