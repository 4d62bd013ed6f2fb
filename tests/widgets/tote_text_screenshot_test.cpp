// Labels drawn offscreen in both scripts, on the light and the dark reading
// background. The pictures are written where MARALEN_SCREENSHOT_DIR points
// (else into the test's temporary folder) to be looked at; the test checks
// what can be measured: there is ink, and it sits on the side the script
// reads from.
#include "widgets/tote_text.h"

#include "controllers/settings_controller.h"
#include "platform/app_paths.h"
#include "storage/memory_store.h"
#include "storage/store_factory.h"
#include "support/coro_helpers.h"
#include "support/virtual_clock.h"
#include "theme/app_theme.h"
#include "widgets/fading_border_painter.h"
#include "widgets/segments/indented_rich_text.h"
#include "widgets/tote_text_transformer.h"

#include <QDir>
#include <QFontDatabase>
#include <QImage>
#include <QPainter>
#include <QVBoxLayout>

#include <gtest/gtest.h>

using maralen::SettingsController;
using maralen::TextStyle;
using maralen::ToteText;
using maralen::testing::runTask;

namespace {

// The horizontal extent of what is drawn, both ends inclusive. left and right stay -1 when nothing
// differs from the background, so look at pixels before comparing them.
struct Ink {
  int left = -1;
  int right = -1;
  int pixels = 0;
};

// The columns where the picture differs from its background.
Ink inkOf(const QImage& image, QRgb background) {
  Ink ink;
  for (int y = 0; y < image.height(); ++y) {
    for (int x = 0; x < image.width(); ++x) {
      // The whole value is compared, so softened glyph edges count as ink too. The alpha has to
      // match as well: callers pass an opaque rgb() colour and a picture in Format_RGB32, whose
      // pixels read back as opaque.
      if (image.pixel(x, y) == background) continue;
      ++ink.pixels;
      // A later row can start further left than an earlier one: ink at column 5 in one row and
      // column 3 in the next takes left from 5 to 3.
      if (ink.left < 0 || x < ink.left) ink.left = x;
      ink.right = std::max(ink.right, x);
    }
  }
  return ink;
}

QString screenshotFolder() {
  // An unset variable and an empty one both read as an empty string, so either falls back to the
  // temporary folder.
  const QString named = qEnvironmentVariable("MARALEN_SCREENSHOT_DIR");
  return maralen::AppPaths::ensure(named.isEmpty() ? QDir(maralen::AppPaths::temporary()).filePath("screenshots")
                                                   : named);
}

// A callout card: indented rich text inside the fading outline.
class Card final : public QWidget {
 public:
  explicit Card(QWidget* parent) : QWidget(parent) {}
  // Paints the outline alone, over the full size of the widget. The text is a child widget, which
  // Qt draws after its parent, so it lies on top.
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    maralen::FadingBorderPainter(QColor(0x2F, 0x65, 0x4B)).paint(painter, QSizeF(size()));
  }
};

}  // namespace

TEST(ToteTextScreenshot, LabelsInBothScriptsSitOnTheirReadingSide) {
  maralen::testing::ScopedVirtualClock clock;
  const QStringList families = QFontDatabase::families();
  // This runs before the bundled fonts are registered, so a bundled copy cannot stand in for a
  // face that is not installed.
  ASSERT_TRUE(families.contains(maralen::AppTheme::kazakhTextFontFamily()) &&
              families.contains(maralen::AppTheme::fallbackFontFamily()))
      << "the Noto faces are missing: install fonts-noto-core";
  maralen::AppTheme::registerBundledFonts(maralen::AppTheme::bundledFontFolder());
  auto store = std::make_shared<maralen::MemoryStore>();
  // The store goes in before the controller is built, so the settings load from empty memory.
  maralen::StoreFactory::useStoreForTests(store);
  auto controller =
      std::make_unique<SettingsController>(std::make_shared<maralen::SignedOutSettingsAccount>(), nullptr);
  ASSERT_TRUE(maralen::testing::waitUntil([&] { return controller->isLoaded() && !controller->isLoading(); }));
  // The reference is taken before the pointer is moved. Moving hands over ownership but leaves the
  // object where it is, so the reference stays good while that instance is installed.
  SettingsController& settings = *controller;
  SettingsController::useInstanceForTests(std::move(controller));

  const QStringList texts = {
      QStringLiteral("Абай Құнанбайұлы 1845 жылы 10 тамызда дүниеге келген."),
      QStringLiteral("Кітапханада 25 000 кітап бар, бағасы 1 500 теңге."),
      QStringLiteral("Оқу параметрлері"),
  };
  for (const bool tote : {false, true}) {
    // The script and the mode are set before the panel is built, because the palette copies the
    // colours from the settings once. Two scripts and two modes give four pictures.
    runTask(settings.setUseToteScript(tote));
    for (const bool dark : {false, true}) {
      runTask(settings.setDarkMode(dark));
      QWidget panel;
      panel.setAutoFillBackground(true);
      QPalette palette = panel.palette();
      palette.setColor(QPalette::Window, QColor::fromRgba(settings.backgroundColor()));
      palette.setColor(QPalette::WindowText, QColor::fromRgba(settings.textColor()));
      panel.setPalette(palette);
      auto* column = new QVBoxLayout(&panel);
      column->setContentsMargins(16, 16, 16, 16);
      std::vector<ToteText*> labels;
      for (const QString& text : texts) {
        auto* label = new ToteText(text, &panel);
        TextStyle style;
        // Only the title is under 20 characters, at 16, so it alone gets the larger size. The same
        // limit picks it for the side check below.
        style.fontSize = text.size() < 20 ? 22 : 18;
        style.lineHeight = 1.5;
        label->setTextStyle(style);
        column->addWidget(label);
        labels.push_back(label);
      }
      // A short span tree with a bold word, and a paragraph that wraps.
      auto* rich = new ToteText(&panel);
      TextStyle bold;
      bold.fontWeight = 700;
      TextStyle richStyle;
      richStyle.fontSize = 18;
      rich->setTextStyle(richStyle);
      rich->setSpan(maralen::TextSpan::group(std::nullopt, {maralen::TextSpan::plain(QStringLiteral("Жаңа ")),
                                                            maralen::TextSpan::plain(QStringLiteral("кітап"), bold)}));
      column->addWidget(rich);
      labels.push_back(rich);
      // The paragraph is there for the picture only. It is not added to labels, so the ink checks
      // do not cover it.
      auto* paragraph = new ToteText(QStringLiteral("Бүгін ауа райы жылы: күндіз 25°C, түнде 12°C болады деп "
                                                    "күтілуде. Кітапхана сағат 9:00-де ашылады."),
                                     &panel);
      column->addWidget(paragraph);
      panel.resize(560, 300);
      const QImage picture = panel.grab().toImage().convertToFormat(QImage::Format_RGB32);
      const QString name =
          QStringLiteral("tote_text_%1_%2.png").arg(tote ? "tote" : "cyrillic", dark ? "dark" : "light");
      ASSERT_TRUE(picture.save(QDir(screenshotFolder()).filePath(name))) << name.toStdString();

      for (ToteText* label : labels) {
        SCOPED_TRACE(name.toStdString() + " " + label->text().toStdString());
        EXPECT_EQ(label->hasToteScript(), tote);
        const QRect area = label->geometry();
        // Cut to the label's own rectangle, so ink columns count from the label's left edge and
        // compare directly with area.width().
        const QImage part = picture.copy(area);
        const Ink ink = inkOf(part, QColor::fromRgba(settings.backgroundColor()).rgb());
        ASSERT_GT(ink.pixels, 50);
        // The short title leaves room on the side it does not start from.
        if (label->span() || label->text().size() < 20) {
          // For a label 528 wide, which is 560 less the two margins of 16, tote ink has to start
          // past column 176 and end past 516. Cyrillic ink has to start before 12 and end before
          // 352.
          if (tote) {
            EXPECT_GT(ink.left, area.width() / 3);
            EXPECT_GT(ink.right, area.width() - 12);
          } else {
            EXPECT_LT(ink.left, 12);
            EXPECT_LT(ink.right, area.width() * 2 / 3);
          }
        }
      }
    }
  }
}

TEST(ToteTextScreenshot, ACalloutWithAnIndentedFirstLine) {
  const QString text = QStringLiteral(
      "Абай Құнанбайұлы – ақын, ағартушы, жазба қазақ әдебиетінің негізін қалаушы. Ол 1845 жылы дүниеге келген.");
  for (const bool tote : {false, true}) {
    QWidget panel;
    panel.setAutoFillBackground(true);
    QPalette palette = panel.palette();
    palette.setColor(QPalette::Window, Qt::white);
    palette.setColor(QPalette::WindowText, Qt::black);
    panel.setPalette(palette);
    panel.resize(420, 170);
    auto* card = new Card(&panel);
    // The card covers columns 10 to 409, so the pixel at (210, 10) tested below lies at the middle
    // of its top edge.
    card->setGeometry(10, 10, 400, 150);
    maralen::IndentedRichText::Inputs inputs;
    TextStyle style;
    style.fontSize = 17;
    style.lineHeight = 1.5;
    if (tote) style.fontFamily = maralen::AppTheme::kazakhTextFontFamily();
    inputs.style = style;
    // The text is converted here, and the family and the direction are set by hand, so this test
    // installs no settings for the script.
    inputs.children = {
        maralen::TextSpan::plain(tote ? maralen::ToteTextTransformer::convertForScript(text, true) : text)};
    inputs.indentFirstLine = true;
    inputs.firstLineIndent = 32;
    inputs.textDirection = tote ? Qt::RightToLeft : Qt::LeftToRight;
    auto* body = new maralen::IndentedRichText(inputs, card);
    body->setGeometry(16, 16, 368, 118);
    const QImage picture = panel.grab().toImage().convertToFormat(QImage::Format_RGB32);
    const QString name = QStringLiteral("indented_callout_%1.png").arg(tote ? "tote" : "cyrillic");
    ASSERT_TRUE(picture.save(QDir(screenshotFolder()).filePath(name)));
    // The outline shows along the top and the text is drawn inside.
    EXPECT_NE(picture.pixel(210, 10), QColor(Qt::white).rgb());
    // The card's offset of 10 and the body's of 16 put the text at (26, 26) in the panel. The
    // copied part is the body's full width of 368 and its top 40 rows, clear of the card's edges.
    EXPECT_GT(inkOf(picture.copy(26, 26, 368, 40), QColor(Qt::white).rgb()).pixels, 100);
  }
}
