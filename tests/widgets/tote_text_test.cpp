/*
 * Checks how a text widget shows Kazakh Cyrillic in the tote script: cleaning, conversion,
 * isolated numbers, font family, direction, shortening and rebuilding when a setting changes.
 * Where converted text is expected, it comes from Kz2ToteService itself, so the tests tie the
 * widget to the converter without fixing the converter's output. The script choice is read from
 * the process-wide SettingsController, which a test installs through the fixture; a later change
 * of the setting reaches labels already made. The conversion cache is shared by labels and direct
 * calls, so counts are compared with a reading taken beforehand.
 */
#include "widgets/tote_text.h"

#include "controllers/settings_controller.h"
#include "storage/memory_store.h"
#include "storage/store_factory.h"
#include "support/coro_helpers.h"
#include "support/virtual_clock.h"
#include "text/kz2tote_service.h"
#include "theme/app_theme.h"
#include "widgets/tote_cache.h"
#include "widgets/tote_text_transformer.h"

#include <QEvent>
#include <QWidget>

#include <gtest/gtest.h>

#include <functional>

using maralen::Kz2ToteService;
using maralen::SettingsController;
using maralen::TextSpan;
using maralen::TextStyle;
using maralen::ToteCache;
using maralen::ToteText;
using maralen::ToteTextTransformer;
using maralen::testing::runTask;

namespace {

// The Unicode marks that open a left-to-right isolate and close it. What stands between them is
// ordered left to right on its own, so the parts of 15/01/2024 keep their order inside a
// right-to-left line.
const QString kLri = QString(QChar(0x2066));
const QString kPdi = QString(QChar(0x2069));

QString isolated(const QString& digits) {
  return kLri + digits + kPdi;
}

// Stands in for the error-text cleaner: anything with "error" in it, in any
// case, becomes one fixed Kazakh message.
QString cleanErrors(const QString& text) {
  // The replacement is itself Cyrillic, so it can still be converted afterwards. That lets a test
  // tell whether cleaning ran before or after the conversion.
  return text.contains(QStringLiteral("error"), Qt::CaseInsensitive) ? QStringLiteral("Қате пайда болды") : text;
}

class ToteTextTest : public ::testing::Test {
 protected:
  // GoogleTest makes a new fixture for each test and builds its members before SetUp(), so every
  // test starts with its own empty store.
  void SetUp() override { maralen::StoreFactory::useStoreForTests(store); }

  // The process's settings, with the script chosen and nobody signed in.
  SettingsController& installSettings(bool tote) {
    // The choice is written before the controller exists, so that its load finds a stored value.
    runTask(store->setBool("global_useToteScript", tote));
    auto controller =
        std::make_unique<SettingsController>(std::make_shared<maralen::SignedOutSettingsAccount>(), nullptr);
    EXPECT_TRUE(maralen::testing::waitUntil([&] { return controller->isLoaded() && !controller->isLoading(); },
                                            "the settings load"));
    // Taken before the pointer is moved into the process-wide slot. The object itself stays in
    // place, so the reference returned is good for as long as this controller is installed.
    SettingsController& settings = *controller;
    SettingsController::useInstanceForTests(std::move(controller));
    return settings;
  }

  maralen::testing::ScopedVirtualClock clock;
  std::shared_ptr<maralen::MemoryStore> store = std::make_shared<maralen::MemoryStore>();
};

}  // namespace

// A leading 1 joins the groups of exactly three digits after it, and the space or tab between them
// becomes a no-break space. So 1 000 0001 gives 1 000 as one number and 0001 as another, because
// four digits are no group. 1234 567 stays two numbers, because its leading run is already longer
// than three.
TEST_F(ToteTextTest, DigitRunsAreIsolatedAndGroupsOfThreeStayOneNumber) {
  // A mark such as a colon, point, slash or hyphen belongs to the number only with a digit on both
  // sides. In 9:00-де the colon is inside the isolate and the hyphen outside, and in "5. 6" the
  // point stays between two numbers.
  const std::vector<std::pair<QString, QString>> cases = {
      {QStringLiteral("2024"), isolated("2024")},
      {QStringLiteral("1 000"), isolated(QStringLiteral("1\u00A0000"))},
      {QStringLiteral("1 000 000 сом"), isolated(QStringLiteral("1\u00A0000\u00A0000")) + QStringLiteral(" сом")},
      {QStringLiteral("1\u00A0000"), isolated(QStringLiteral("1\u00A0000"))},
      {QStringLiteral("1\t000"), isolated(QStringLiteral("1\u00A0000"))},
      // 34 is no group of three: two numbers with the space between.
      {QStringLiteral("12 34"), isolated("12") + " " + isolated("34")},
      {QStringLiteral("1 0000"), isolated("1") + " " + isolated("0000")},
      {QStringLiteral("1234 567"), isolated("1234") + " " + isolated("567")},
      {QStringLiteral("1 000 0001"), isolated(QStringLiteral("1\u00A0000")) + " " + isolated("0001")},
      {QStringLiteral("a1b22"), "a" + isolated("1") + "b" + isolated("22")},
      // Times, decimals, dates and ranges stay one number.
      {QStringLiteral("9:00-де"), isolated("9:00") + QStringLiteral("-де")},
      {QStringLiteral("3.14"), isolated("3.14")},
      {QStringLiteral("15/01/2024"), isolated("15/01/2024")},
      {QStringLiteral("3-4 ай"), isolated("3-4") + QStringLiteral(" ай")},
      {QStringLiteral("1 000,5"), isolated(QStringLiteral("1\u00A0000,5"))},
      {QStringLiteral("5. 6"), isolated("5") + ". " + isolated("6")},
      // Only ASCII digits count.
      {QStringLiteral("\u0661\u0662"), QStringLiteral("\u0661\u0662")},
      {QStringLiteral("сөз"), QStringLiteral("сөз")},
      {QString(), QString()},
  };
  for (const auto& [text, expected] : cases)
    EXPECT_EQ(ToteTextTransformer::preserveNumberOrderInRtl(text), expected) << text.toStdString();
}

TEST_F(ToteTextTest, WithToteOnTheLabelShowsTheConversionRightToLeft) {
  installSettings(true);
  ToteText label(QStringLiteral("Абай 2024"));
  // The expected text is built in the order the label has to follow: convert, then isolate the
  // digits. The assertion below makes sure the conversion left 2024 as it was, or the isolation
  // would have nothing to act on.
  const QString converted = Kz2ToteService::kz2tote(QStringLiteral("Абай 2024"));
  ASSERT_TRUE(converted.contains(QStringLiteral("2024")));
  EXPECT_EQ(label.shownText(), ToteTextTransformer::preserveNumberOrderInRtl(converted));
  EXPECT_TRUE(label.shownText().contains(isolated("2024")));
  EXPECT_FALSE(ToteTextTransformer::containsCyrillic(label.shownText()));
  EXPECT_TRUE(label.hasToteScript());
  EXPECT_EQ(label.shownDirection(), Qt::RightToLeft);
  ASSERT_TRUE(label.resolvedStyle().has_value());
  EXPECT_EQ(label.resolvedStyle()->fontFamily, maralen::AppTheme::kazakhTextFontFamily());
}

TEST_F(ToteTextTest, StylesAndDirectionsFollowTheRules) {
  installSettings(true);
  TextStyle named;
  named.fontFamily = QStringLiteral("Noto Serif");
  named.fontSize = 20;
  TextStyle sized;
  sized.fontSize = 20;
  // style and direction are what the caller sets, with nullopt for not set; family and shown are
  // what must come out.
  struct Case {
    QString text;
    std::optional<TextStyle> style;
    std::optional<Qt::LayoutDirection> direction;
    std::optional<QString> family;
    Qt::LayoutDirection shown;
  };
  const QString kazakh = maralen::AppTheme::kazakhTextFontFamily();
  const std::vector<Case> cases = {
      // A family named by the caller stays, even for tote.
      {QStringLiteral("кітап"), named, std::nullopt, QStringLiteral("Noto Serif"), Qt::RightToLeft},
      {QStringLiteral("кітап"), sized, std::nullopt, kazakh, Qt::RightToLeft},
      // The caller's direction wins.
      {QStringLiteral("кітап"), std::nullopt, Qt::LeftToRight, kazakh, Qt::LeftToRight},
      // Latin letters and digits: nothing converted, nothing to turn round.
      {QStringLiteral("ISBN 978"), std::nullopt, std::nullopt, std::nullopt, Qt::LeftToRight},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text.toStdString());
    ToteText label(c.text);
    label.setTextStyle(c.style);
    label.setTextDirection(c.direction);
    // A label with no resolved style and one whose style names no family both read as nullopt
    // here, so the Latin case holds either way.
    EXPECT_EQ(label.resolvedStyle() ? label.resolvedStyle()->fontFamily : std::nullopt, c.family);
    EXPECT_EQ(label.shownDirection(), c.shown);
    // Only the ISBN case starts with this letter. Its digits are isolated although nothing is
    // converted and the direction stays left to right, so with tote on the isolation does not
    // depend on a conversion.
    if (c.text.startsWith(u'I')) {
      EXPECT_EQ(label.shownText(), "ISBN " + isolated("978"));
    }
    if (c.style) {
      EXPECT_EQ(label.resolvedStyle()->fontSize, c.style->fontSize);
    }
  }
}

TEST_F(ToteTextTest, WithToteOffTextIsOnlyCleaned) {
  installSettings(false);
  ToteText::setSanitizer(cleanErrors);
  ToteText title(QStringLiteral("Абай жолы 2024"));
  EXPECT_EQ(title.shownText(), QStringLiteral("Абай жолы 2024"));
  EXPECT_FALSE(title.hasToteScript());
  EXPECT_EQ(title.shownDirection(), Qt::LeftToRight);
  // With no style set and no tote in the text there is no resolved style at all, so test it before
  // reading a field. The tote title below gets one from its text alone, with the setting off.
  EXPECT_FALSE(title.resolvedStyle().has_value());
  // A title that arrives in tote is still laid out right to left in the
  // Kazakh face.
  ToteText tote(Kz2ToteService::kz2tote(QStringLiteral("Абай жолы")));
  // The script is recognised from the letters shown, not from the setting.
  EXPECT_TRUE(tote.hasToteScript());
  EXPECT_EQ(tote.shownDirection(), Qt::RightToLeft);
  EXPECT_EQ(tote.resolvedStyle()->fontFamily, maralen::AppTheme::kazakhTextFontFamily());
  ToteText failure(QStringLiteral("Network ERROR 500 at https://api.example/x"));
  EXPECT_EQ(failure.shownText(), QStringLiteral("Қате пайда болды"));
}

// No cleaner is installed in this test. The checks leave the wording of the replacement open: the
// path has to be gone, and an ordinary title has to come through unchanged.
TEST_F(ToteTextTest, WithoutAnInstalledCleanerTheErrorTextCleanerRuns) {
  installSettings(false);
  ToteText failure(QStringLiteral("see stack trace at /home/x"));
  EXPECT_NE(failure.shownText(), QStringLiteral("see stack trace at /home/x"));
  EXPECT_FALSE(failure.shownText().contains(QStringLiteral("/home/x")));
  ToteText title(QStringLiteral("Абай жолы 2024"));
  EXPECT_EQ(title.shownText(), QStringLiteral("Абай жолы 2024"));
}

TEST_F(ToteTextTest, TheViewCleansErrorsInEitherScriptAndTheTransformerNever) {
  ToteText::setSanitizer(cleanErrors);
  const QString failure = QStringLiteral("error: сервер жауап бермеді");
  SettingsController& settings = installSettings(true);
  ToteText label(failure);
  // Cleaning comes first and its message is then converted. The other way round, the cleaner would
  // have the last word and the label would show the Cyrillic message.
  EXPECT_EQ(label.shownText(), Kz2ToteService::kz2tote(QStringLiteral("Қате пайда болды")));
  // The transformer converts what it is given, the error text included, so code that calls it
  // directly gets no cleaning.
  const QString transformed = ToteTextTransformer::transform(failure);
  EXPECT_EQ(transformed, Kz2ToteService::kz2tote(failure));
  runTask(settings.setUseToteScript(false));
  // The same label falls back to the cleaned message, not to the raw failure text it was made
  // with.
  EXPECT_EQ(label.shownText(), QStringLiteral("Қате пайда болды"));
  EXPECT_EQ(ToteTextTransformer::transform(failure), failure);
}

TEST_F(ToteTextTest, TheSameStringShownTwiceIsConvertedOnce) {
  installSettings(true);
  const QString text = QStringLiteral("Кітапхана жұмысын бастады");
  // The sentence must not be in the cache yet, or the count would not rise. Use a text here that
  // appears nowhere else in these tests.
  const auto before = ToteCache::conversions();
  ToteText first(text);
  ToteText second(text);
  EXPECT_EQ(ToteTextTransformer::transform(text), first.shownText());
  EXPECT_EQ(ToteCache::conversions(), before + 1);
  EXPECT_EQ(first.shownText(), second.shownText());
}

TEST_F(ToteTextTest, LabelsFollowTheScriptSetting) {
  SettingsController& settings = installSettings(false);
  ToteText label(QStringLiteral("Оқу"));
  EXPECT_EQ(label.shownText(), QStringLiteral("Оқу"));
  runTask(settings.setUseToteScript(true));
  EXPECT_EQ(label.shownText(), Kz2ToteService::kz2tote(QStringLiteral("Оқу")));
  EXPECT_EQ(label.shownDirection(), Qt::RightToLeft);
  // Back to the first state: the label has to keep its Cyrillic source, since the conversion is
  // not undone from the tote text.
  runTask(settings.setUseToteScript(false));
  EXPECT_EQ(label.shownText(), QStringLiteral("Оқу"));
  EXPECT_EQ(label.shownDirection(), Qt::LeftToRight);
}

// A text in sight converts when the script changes; one out of sight when
// it is shown or measured, with the size of the converted text.
TEST_F(ToteTextTest, OutOfSightATextConvertsWhenShownOrMeasured) {
  SettingsController& settings = installSettings(false);
  QWidget window;
  window.resize(320, 120);
  const QString inSight = QStringLiteral("Көрінетін мәтін");
  const QString unseen = QStringLiteral("Жасырын мәтін");
  const QString measuredText = QStringLiteral("Өлшенетін мәтін");
  auto* shown = new ToteText(inSight, &window);
  window.show();
  ToteText hidden(unseen);
  ToteText measured(measuredText);
  // Measured once in Cyrillic, so that a size kept by the widget would be out of date after the
  // switch and show up below.
  const QSize cyrillicSize = measured.sizeHint();

  const auto before = ToteCache::conversions();
  runTask(settings.setUseToteScript(true));
  EXPECT_EQ(ToteCache::conversions(), before + 1) << "only the text in sight converts";
  EXPECT_EQ(shown->shownText(), Kz2ToteService::kz2tote(inSight));

  // Asking for the size is enough to convert a label that has never been shown.
  const QSize toteSize = measured.sizeHint();
  EXPECT_EQ(ToteCache::conversions(), before + 2);
  EXPECT_NE(toteSize, cyrillicSize);
  // A label made after the switch gives the size to match. Its text is already in the cache, so it
  // adds no conversion, and the third one counted below belongs to the hidden label alone.
  const ToteText fresh(measuredText);
  EXPECT_EQ(toteSize, fresh.sizeHint());
  EXPECT_EQ(measured.shownDirection(), Qt::RightToLeft);

  hidden.show();
  EXPECT_EQ(ToteCache::conversions(), before + 3);
  EXPECT_EQ(hidden.shownText(), Kz2ToteService::kz2tote(unseen));
  runTask(settings.setUseToteScript(false));
  EXPECT_EQ(measured.shownText(), measuredText);
}

TEST_F(ToteTextTest, WithoutSettingsTextsShowUnconverted) {
  ToteText::setSanitizer(cleanErrors);
  // The test depends on there being no controller. With one installed, its script setting would
  // decide what the labels show.
  ASSERT_EQ(SettingsController::existing(), nullptr);
  ToteText label(QStringLiteral("Абай 2024"));
  // The digits carry no isolates either: without settings the text comes through exactly as given.
  EXPECT_EQ(label.shownText(), QStringLiteral("Абай 2024"));
  EXPECT_EQ(ToteTextTransformer::transform(QStringLiteral("Абай")), QStringLiteral("Абай"));
  ToteText failure(QStringLiteral("Error"));
  EXPECT_EQ(failure.shownText(), QStringLiteral("Қате пайда болды"));
  ToteText tote(Kz2ToteService::kz2tote(QStringLiteral("Абай")));
  EXPECT_EQ(tote.shownDirection(), Qt::RightToLeft);
}

TEST_F(ToteTextTest, ASpanTreeTakesTheKazakhFaceAlongThePathToItsToteText) {
  installSettings(true);
  TextStyle bold;
  bold.fontWeight = 700;
  TextStyle latin;
  latin.fontFamily = QStringLiteral("Noto Serif");
  // Only the grandchild holds Cyrillic; the rest is Latin and digits.
  const TextSpan tree =
      TextSpan::group(bold, {TextSpan::plain(QStringLiteral("ISBN 12 ")),
                             TextSpan::group(std::nullopt, {TextSpan::plain(QStringLiteral("Абай"), bold)}),
                             TextSpan::plain(QStringLiteral("Latin"), latin), TextSpan::box(QSizeF(10, 10))});
  ToteText view;
  view.setSpan(tree);
  ASSERT_TRUE(view.shownSpan().has_value());
  const TextSpan& shown = *view.shownSpan();
  // The root holds no text of its own, yet it takes the Kazakh family because a span two levels
  // down turns into tote. The family is added to the style it had, so the weight of 700 stays.
  EXPECT_EQ(shown.style->fontFamily, maralen::AppTheme::kazakhTextFontFamily());
  EXPECT_EQ(shown.style->fontWeight, 700);
  EXPECT_EQ(shown.children[0].text, QStringLiteral("ISBN ") + isolated("12") + QStringLiteral(" "));
  EXPECT_FALSE(shown.children[0].style.has_value());  // no tote in it
  // This group had no style and gains one, since it lies on the path to the tote text.
  EXPECT_EQ(shown.children[1].style->fontFamily, maralen::AppTheme::kazakhTextFontFamily());
  EXPECT_EQ(shown.children[1].children[0].text, Kz2ToteService::kz2tote(QStringLiteral("Абай")));
  EXPECT_EQ(shown.children[1].children[0].style->fontFamily, maralen::AppTheme::kazakhTextFontFamily());
  // A family named on a span is kept, even under a parent that has taken the Kazakh face.
  EXPECT_EQ(shown.children[2].style->fontFamily, QStringLiteral("Noto Serif"));
  // The box holds no text. It has to come through unchanged and in its place among the children.
  EXPECT_EQ(shown.children[3], TextSpan::box(QSizeF(10, 10)));
  EXPECT_TRUE(view.hasToteScript());
  EXPECT_EQ(view.shownDirection(), Qt::RightToLeft);
}

TEST_F(ToteTextTest, TheConversionCacheIsBoundedAndAnswersTheSame) {
  installSettings(true);
  const QString first = QStringLiteral("сөз 0");
  const QString expected = ToteTextTransformer::transform(first);
  int i = 1;
  // Feeds in new texts until the cache has been emptied and holds just the newest entry. The size
  // can be 1 at the very start as well, so i < 10 carries the loop past that point.
  while (ToteCache::size() > 1 || i < 10) {
    ToteTextTransformer::transform(QStringLiteral("сөз %1").arg(i++));
    ASSERT_LE(ToteCache::size(), ToteCache::kEntryLimit);
    // A cache that dropped one entry for each new one would stay at its limit and the loop would
    // not end. This bound stops it.
    ASSERT_LT(i, 3 * ToteCache::kEntryLimit);
  }
  // Emptied wholesale at the limit; the first text converts as before.
  EXPECT_GE(i, ToteCache::kEntryLimit);
  EXPECT_EQ(ToteTextTransformer::transform(first), expected);
  // A text larger than the whole budget is converted without being kept.
  const QString large(ToteCache::kUnitLimit, QChar(u'а'));
  // The size may not grow, though it may shrink, so converting the large text is allowed to drop
  // other entries.
  const int kept = ToteCache::size();
  EXPECT_EQ(ToteCache::convert(large), Kz2ToteService::kz2tote(large));
  EXPECT_LE(ToteCache::size(), kept);
}

TEST_F(ToteTextTest, EllipsisAndLineLimitsShorten) {
  installSettings(false);
  ToteText label(QStringLiteral("Абай Құнанбайұлы қазақ әдебиетінің негізін қалаушы, ақын, ағартушы және ойшыл."));
  label.setMaxLines(1);
  label.setOverflow(maralen::TextOverflow::Ellipsis);
  // The width decides where the text is cut, so the label gets its size before displayedText() is
  // read.
  label.resize(160, 40);
  const QString displayed = label.displayedText();
  EXPECT_TRUE(displayed.endsWith(QChar(0x2026))) << displayed.toStdString();
  EXPECT_LT(displayed.size(), label.shownText().size());
  // chopped(1) takes off the ellipsis. What is left has to be the start of the full text, so
  // nothing is dropped from the front or the middle.
  EXPECT_TRUE(label.shownText().startsWith(displayed.chopped(1)));
  // Two lines fit more.
  label.setMaxLines(2);
  EXPECT_GT(label.displayedText().size(), displayed.size());
  EXPECT_GT(label.heightForWidth(160), 0);
}

TEST_F(ToteTextTest, OnlyASwitchOfTheScriptRebuildsAText) {
  SettingsController& settings = installSettings(false);
  QWidget window;
  auto* label = new ToteText(QStringLiteral("Кітап оқу"), &window);
  auto* latin = new ToteText(QStringLiteral("Maralen"), &window);
  label->setGeometry(0, 0, 320, 50);
  latin->setGeometry(0, 60, 320, 50);
  window.resize(320, 120);
  window.show();
  // Lets the first paints and layout pass before the filters go in, so the counts start from a
  // window at rest.
  maralen::testing::letEventsRun(20);
  // Paints and layout passes the texts take.
  struct Seen final : QObject {
    int paints = 0;
    int layouts = 0;
    bool eventFilter(QObject*, QEvent* event) override {
      if (event->type() == QEvent::Paint) ++paints;
      if (event->type() == QEvent::Resize || event->type() == QEvent::Move) ++layouts;
      return false;
    }
  };
  Seen seen;
  label->installEventFilter(&seen);
  Seen latinSeen;
  latin->installEventFilter(&latinSeen);

  // The changes are held as functions, so each setting is changed in its own turn and its effect
  // is checked before the next one.
  const struct {
    const char* what;
    std::function<QCoro::Task<void>()> change;
  } others[] = {
      {"font size", [&] { return settings.setFontSize(30); }},
      {"line height", [&] { return settings.setLineHeight(2.4); }},
      {"dark mode", [&] { return settings.setDarkMode(true); }},
      {"page colour", [&] { return settings.setBackgroundColor(0xFFF5EBD7); }},
      {"navigation sound", [&] { return settings.setNavigationSoundEnabled(false); }},
  };
  // The counts are not reset between rounds, so the first setting named in a failure is the one
  // that caused the paint or layout.
  for (const auto& other : others) {
    runTask(other.change());
    maralen::testing::letEventsRun(20);
    EXPECT_EQ(seen.paints, 0) << other.what;
    EXPECT_EQ(seen.layouts, 0) << other.what;
    EXPECT_EQ(label->shownText(), QStringLiteral("Кітап оқу")) << other.what;
  }

  runTask(settings.setUseToteScript(true));
  maralen::testing::letEventsRun(20);
  EXPECT_EQ(label->shownText(), Kz2ToteService::kz2tote(QStringLiteral("Кітап оқу")));
  // How many paints the switch takes is left open; at least one is needed for the new text to
  // appear.
  EXPECT_GT(seen.paints, 0);
  // A text the script does not touch is not laid out or painted again.
  EXPECT_EQ(latin->shownText(), QStringLiteral("Maralen"));
  // This filter has been counting since before the loop, so zero covers the five other settings as
  // well as the switch.
  EXPECT_EQ(latinSeen.paints, 0);
}
