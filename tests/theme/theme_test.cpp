/*
 * Checks the colours, text styles and style sheets of the light and dark themes against literal
 * values, and renders real widgets to sample the pixels the sheets produce. Two tests drive dark
 * mode through a settings controller: they swap in a memory store, build the controller, wait
 * until it has loaded, install it as the shared instance and then change the setting. The theme
 * and colour lookups take no settings argument, so they are read again after each change to see
 * that they follow it. The last tests tie button kinds to their names, fills and heights, and pin
 * the fixed colours.
 */
#include "theme/app_colors.h"
#include "theme/app_theme.h"
#include "theme/button_kind.h"
#include "theme/discovery_colors.h"
#include "theme/fixed_colors.h"

#include "controllers/settings_controller.h"
#include "storage/memory_store.h"
#include "storage/store_factory.h"
#include "support/coro_helpers.h"
#include "support/virtual_clock.h"

#include <QLineEdit>
#include <QPushButton>

#include <cmath>

#include <gtest/gtest.h>

using maralen::AppColors;
using maralen::AppTheme;
using maralen::DiscoveryColors;
using maralen::SettingsController;

namespace {

// Packs a colour as 0xAARRGGBB, so it can be compared with the hex literals below. Alpha is part
// of the value: the right red, green and blue with the wrong opacity still fail.
QRgb argb(const QColor& color) {
  return color.rgba();
}

}  // namespace

// Written as literals rather than read back from other theme members, so changing a shared colour
// shows up here at each role that uses it. The same value may stand for several roles, such as
// 0xFFBDCCBF for both the divider and the outline variant.
TEST(AppTheme, TheLightThemeHoldsItsPalette) {
  const AppTheme theme = AppTheme::light();
  // The zero for surfaceTint asks for a fully transparent colour that was really set. A
  // default-constructed QColor is opaque black here, 0xFF000000, so a forgotten member does not
  // pass by accident.
  const std::vector<std::pair<QColor, QRgb>> colours = {
      {theme.colorScheme.primary, 0xFF2F654B},
      {theme.colorScheme.onPrimary, 0xFFFFFFFF},
      {theme.colorScheme.secondary, 0xFF3B715C},
      {theme.colorScheme.tertiary, 0xFFE6A23C},
      {theme.colorScheme.onTertiary, 0xFF192A21},
      {theme.colorScheme.surface, 0xFFFFFFFF},
      {theme.colorScheme.onSurface, 0xFF23382E},
      {theme.colorScheme.error, 0xFFD95D48},
      {theme.colorScheme.outline, 0xFFCFDBD0},
      {theme.colorScheme.outlineVariant, 0xFFBDCCBF},
      {theme.colorScheme.surfaceTint, 0x00000000},
      {theme.scaffoldBackground, 0xFFF7F5EF},
      {theme.divider, 0xFFBDCCBF},
      {theme.secondaryInk, 0xFF485F52},
      {theme.mutedInk, 0xFF65786B},
      {theme.hintInk, 0xFF7D8E82},
      {theme.disabledFill, 0xFFE3E9E1},
      {theme.focusedErrorBorder, 0xFFB84834},
      {theme.success, 0xFF1C9B63},
      {theme.components.messageBarFill, 0xFF23382E},
      {theme.components.fieldFocusedBorder.color, 0xFF2F654B},
  };
  // The expected value is streamed in hex because the failure message prints the two numbers in
  // decimal, which makes the failing row hard to find in the table.
  for (const auto& [colour, expected] : colours) EXPECT_EQ(argb(colour), expected) << std::hex << expected;
  EXPECT_FALSE(theme.colorScheme.dark);
  EXPECT_EQ(theme.colorScheme.shadow, AppColors::shadowColor());
  // Alpha runs from 0 to 255: 0.08 * 255 = 20.4, which is stored as 20.
  EXPECT_EQ(theme.splash.alpha(), 20);  // the primary at 0.08
  EXPECT_EQ(theme.components.fieldRadius, 20);
  EXPECT_EQ(theme.components.cardRadius, 24);
  EXPECT_EQ(theme.components.dialogRadius, 28);
  EXPECT_EQ(theme.components.raisedRadius, 26);
  // Border widths are compared exactly. That works while they are held as doubles made from the
  // same literals; a float holding 1.6 would not equal the double 1.6.
  EXPECT_EQ(theme.components.fieldFocusedBorder.width, 1.6);
  EXPECT_EQ(theme.components.fieldErrorBorder.width, 1.3);
  EXPECT_FALSE(theme.components.tabDividerLine);
}

// Each row gives the whole expected style. An empty line height or letter spacing means the style
// leaves it unset, which is not the same as zero, so the optionals are compared as they are.
TEST(AppTheme, TextStylesUseTheKazakhAndDisplayFaces) {
  const AppTheme::TextTheme text = AppTheme::light().textTheme;
  struct Case {
    maralen::TextStyle style;
    double size;
    int weight;
    std::optional<double> lineHeight;
    std::optional<double> letterSpacing;
    // Picks the family expected in the loop: headlines and titles use the display face, body and
    // label styles the Kazakh text face.
    bool display;
  };
  const std::vector<Case> cases = {
      {text.bodyLarge, 16, 500, 1.5, std::nullopt, false},
      {text.bodyMedium, 14, 500, 1.45, std::nullopt, false},
      {text.bodySmall, 12, 500, 1.4, std::nullopt, false},
      {text.labelLarge, 14, 700, std::nullopt, 0.1, false},
      {text.labelMedium, 12, 700, std::nullopt, std::nullopt, false},
      {text.headlineLarge, 32, 700, 1.05, -1.0, true},
      {text.headlineMedium, 26, 700, 1.1, -0.7, true},
      {text.headlineSmall, 22, 600, 1.15, -0.4, true},
      {text.titleLarge, 19, 600, 1.2, -0.2, true},
      {text.titleMedium, 16, 700, 1.25, std::nullopt, true},
      {text.titleSmall, 14, 700, 1.25, std::nullopt, true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.style.fontSize, c.size);
    EXPECT_EQ(c.style.fontWeight, c.weight);
    EXPECT_EQ(c.style.lineHeight, c.lineHeight);
    EXPECT_EQ(c.style.letterSpacing, c.letterSpacing);
    // Text styles carry their own packed colour. In the light theme it equals onSurface, so the
    // two must change together.
    EXPECT_EQ(c.style.color, std::optional<QRgb>(0xFF23382E));
    EXPECT_EQ(c.style.fontFamily, c.display ? AppTheme::displayFontFamily() : AppTheme::kazakhTextFontFamily());
  }
  const QFont font = AppTheme::light().font();
  // The order matters: Qt tries the families from first to last, so the fallback is used only for
  // what the text face cannot supply.
  EXPECT_EQ(font.families(), (QStringList{AppTheme::kazakhTextFontFamily(), AppTheme::fallbackFontFamily()}));
}

TEST(AppTheme, TheStyleSheetDrawsFieldsWithTheThemeColours) {
  const AppTheme theme = AppTheme::light();
  QLineEdit field;
  field.setStyleSheet(theme.styleSheet());
  field.resize(200, 44);
  // The field is never shown; grab() polishes and paints a hidden widget too, so the style sheet
  // is already applied in the image.
  const QImage image = field.grab().toImage();
  // The focus-less border is the outline at 0.9 over the fill.
  const QColor border = image.pixelColor(100, 0);
  // The sample is halfway along the top edge, clear of the corners rounded by 20. Over a white
  // fill the red would be 0.9 * 207 + 0.1 * 255, about 212, well inside 187 to 227. White itself,
  // at 255, falls outside, so a missing border on a white fill is noticed.
  EXPECT_NEAR(border.red(), 0xCF, 20);
  EXPECT_NEAR(border.green(), 0xDB, 20);
  EXPECT_TRUE(theme.styleSheet().contains(QStringLiteral("border-radius: 20px")));
}

TEST(AppColors, MembersHoldTheirValues) {
  const std::vector<std::pair<QColor, QColor>> colours = {
      {AppColors::panelBackground(), AppColors::withOpacity(0xFFFFFFFF, 0.78)},
      {AppColors::panelBackgroundStrong(), AppColors::withOpacity(0xFFFFFFFF, 0.82)},
      {AppColors::panelBorder(), AppColors::withOpacity(0xFFFFFFFF, 0.72)},
      {AppColors::panelBorderMuted(), AppColors::withOpacity(0xFFFFFFFF, 0.85)},
      {AppColors::shadowColor(), AppColors::withOpacity(0xFF192A21, 0.035)},
      {AppColors::shadowColorStrong(), AppColors::withOpacity(0xFF192A21, 0.08)},
      {AppColors::primaryShadow(), AppColors::withOpacity(0xFF2F654B, 0.22)},
      {AppColors::primaryBlue10(), AppColors::withOpacity(0xFF2F654B, 0.1)},
  };
  // QColor's own equality is stricter than argb(): it also compares the colour spec and the 16-bit
  // channels. Both sides therefore need to be built in the same way, here through withOpacity.
  for (const auto& [colour, expected] : colours) EXPECT_EQ(colour, expected);
  // This pins the rounding: 0.78 * 255 = 198.9 gives 199, where cutting off the fraction would
  // give 198.
  EXPECT_EQ(AppColors::panelBackground().alpha(), 199);
  // Comparing whole vectors also pins the count: exactly one shadow, with no extra layer.
  EXPECT_EQ(AppColors::softShadow(), (std::vector<maralen::BoxShadow>{{AppColors::shadowColor(), QPointF(0, 5), 16}}));
  EXPECT_EQ(AppColors::strongShadow(),
            (std::vector<maralen::BoxShadow>{{AppColors::shadowColorStrong(), QPointF(0, 8), 24}}));
  const QLinearGradient glass = AppColors::glassGradient();
  // The end points are in unit coordinates, corner to corner, not in pixels of some widget.
  EXPECT_EQ(glass.start(), QPointF(0, 0));
  EXPECT_EQ(glass.finalStop(), QPointF(1, 1));
  // A QLinearGradient with no stops set still reports two, black and white, so the count alone
  // proves little and the colours are checked below. The count rules out a middle stop that
  // front() and back() would miss.
  ASSERT_EQ(glass.stops().size(), 2);
  EXPECT_EQ(glass.stops().front().second, AppColors::withOpacity(0xFFFFFFFF, 0.82));
  EXPECT_EQ(glass.stops().back().second, AppColors::withOpacity(0xFFFFFFFF, 0.78));
}

TEST(DiscoveryColors, DarkFollowsTheReadingSettingAndTheThemeStaysLight) {
  maralen::testing::ScopedVirtualClock clock;
  // Without settings the light theme decides.
  EXPECT_FALSE(DiscoveryColors::of(nullptr).isDark());
  EXPECT_EQ(DiscoveryColors(false).edge(), AppColors::withOpacity(0xFFFFFFFF, 0.85));
  EXPECT_EQ(DiscoveryColors(true).edge(), AppColors::withOpacity(0xFFB9D7C4, 0.24));

  // The store is replaced before the controller is constructed, and each test makes a new one, so
  // no saved dark mode setting comes along with it.
  maralen::StoreFactory::useStoreForTests(std::make_shared<maralen::MemoryStore>());
  auto controller =
      std::make_unique<SettingsController>(std::make_shared<maralen::SignedOutSettingsAccount>(), nullptr);
  // The lambda reads the local pointer, so the wait has to finish before the pointer is moved away
  // below. ASSERT ends the test on a timeout, since the checks after it mean nothing with settings
  // still loading.
  ASSERT_TRUE(maralen::testing::waitUntil([&] { return controller->isLoaded() && !controller->isLoading(); }));
  // The reference is taken before the move because the local pointer is null afterwards. It stays
  // usable as long as the installed instance lives.
  SettingsController& settings = *controller;
  SettingsController::useInstanceForTests(std::move(controller));
  EXPECT_FALSE(DiscoveryColors::of(nullptr).isDark());
  // The next line reads the setting at once, so the change has to be complete when runTask
  // returns.
  maralen::testing::runTask(settings.setDarkMode(true));
  EXPECT_TRUE(DiscoveryColors::of(nullptr).isDark());
  // light() is a fixed palette and ignores the setting; DiscoveryColors::of() is what follows it.
  EXPECT_FALSE(AppTheme::light().colorScheme.dark);
}

TEST(AppTheme, BothModesNameEveryGroundInkAndAccent) {
  const AppTheme light = AppTheme::light();
  const AppTheme dark = AppTheme::dark();
  EXPECT_TRUE(dark.colorScheme.dark);
  // The light tokens are the light theme's own colours.
  const std::vector<std::pair<QColor, QRgb>> lightTokens = {
      {light.surfaces.ground, 0xFFF7F5EF},
      {light.surfaces.glass, 0xFFFFFFFF},
      {light.surfaces.card, 0xFFFFFFFF},
      {light.inks.ink, 0xFF23382E},
      {light.inks.secondary, 0xFF485F52},
      {light.inks.muted, 0xFF65786B},
      {light.inks.hint, 0xFF7D8E82},
      {light.inks.onAccent, 0xFFFFFFFF},
      {light.accents.accent, 0xFF2F654B},
      {light.accents.accentEnd, 0xFF3B715C},
      {light.accents.danger, 0xFFD95D48},
      {light.accents.success, 0xFF1C9B63},
      {light.surfaces.disabledStart, 0xFFE3E9E1},
      {light.surfaces.disabledEnd, 0xFFBDCCBF},
  };
  for (const auto& [colour, expected] : lightTokens) EXPECT_EQ(argb(colour), expected) << std::hex << expected;
  // The glass edge is defined in two places, the theme's surfaces and DiscoveryColors. They have
  // to agree in both modes, or screens using one would not match screens using the other.
  EXPECT_EQ(light.surfaces.glassEdge, DiscoveryColors(false).edge());
  EXPECT_EQ(dark.surfaces.glassEdge, DiscoveryColors(true).edge());
  // The dark glass screens' ground, glass, ink and accent.
  const std::vector<std::pair<QColor, QRgb>> darkTokens = {
      {dark.surfaces.ground, 0xFF19221D}, {dark.surfaces.glass, 0xFF29382E}, {dark.inks.ink, 0xFFEDF2E9},
      {dark.inks.secondary, 0xFFC0D1C4},  {dark.accents.accent, 0xFFA1CFAC},
  };
  for (const auto& [colour, expected] : darkTokens) EXPECT_EQ(argb(colour), expected) << std::hex << expected;

  // Every token of a mode is set, and ink stands out from its ground in both.
  for (const AppTheme* theme : {&light, &dark}) {
    // A token left out when a mode is built stays an invalid QColor and fails here. Fully
    // transparent tokens fail as well, so one that is meant to be invisible does not belong in
    // this list. New tokens have to be added by hand.
    for (const QColor& colour : {theme->surfaces.ground,
                                 theme->surfaces.groundStart,
                                 theme->surfaces.glass,
                                 theme->surfaces.glassEdge,
                                 theme->surfaces.glassShadow,
                                 theme->surfaces.card,
                                 theme->surfaces.cardPressed,
                                 theme->surfaces.field,
                                 theme->surfaces.panel,
                                 theme->surfaces.panelEdge,
                                 theme->surfaces.veil,
                                 theme->surfaces.veilEdge,
                                 theme->surfaces.pressedVeil,
                                 theme->surfaces.iconHalo,
                                 theme->surfaces.scrim,
                                 theme->inks.ink,
                                 theme->inks.secondary,
                                 theme->inks.muted,
                                 theme->inks.hint,
                                 theme->inks.onAccent,
                                 theme->inks.disabled,
                                 theme->inks.divider,
                                 theme->inks.error,
                                 theme->accents.accent,
                                 theme->accents.accentSoft,
                                 theme->accents.danger,
                                 theme->accents.success,
                                 theme->accents.warning})
      EXPECT_TRUE(colour.isValid() && colour.alpha() > 0);
    // HSL lightness is the mean of the strongest and weakest channel, from 0 to 255. Light ink
    // 23382E is about 45 on ground F7F5EF at 243, a gap near 198; dark ink EDF2E9 is about 237 on
    // 19221D at 29, a gap near 208. The absolute value lets one limit serve both directions.
    const auto lightness = [](const QColor& c) { return c.toHsl().lightness(); };
    EXPECT_GT(std::abs(lightness(theme->inks.ink) - lightness(theme->surfaces.ground)), 150);
    // The dark accent A1CFAC has a lightness of about 184, so what is drawn on it must be darker
    // than about 104; white would fail there, though it passes on the light accent.
    EXPECT_GT(std::abs(lightness(theme->inks.onAccent) - lightness(theme->accents.accent)), 80);
    EXPECT_EQ(theme->textTheme.bodyMedium.color, std::optional<QRgb>(theme->inks.ink.rgba()));
  }
}

TEST(AppTheme, TheCurrentThemeFollowsTheDarkModeSetting) {
  maralen::testing::ScopedVirtualClock clock;
  EXPECT_FALSE(AppTheme::isDarkNow());
  EXPECT_FALSE(AppTheme::current().colorScheme.dark);
  maralen::StoreFactory::useStoreForTests(std::make_shared<maralen::MemoryStore>());
  auto controller =
      std::make_unique<SettingsController>(std::make_shared<maralen::SignedOutSettingsAccount>(), nullptr);
  ASSERT_TRUE(maralen::testing::waitUntil([&] { return controller->isLoaded() && !controller->isLoading(); }));
  SettingsController& settings = *controller;
  SettingsController::useInstanceForTests(std::move(controller));
  EXPECT_EQ(AppTheme::current().surfaces.ground, AppTheme::light().surfaces.ground);
  maralen::testing::runTask(settings.setDarkMode(true));
  EXPECT_TRUE(AppTheme::isDarkNow());
  EXPECT_TRUE(AppTheme::current().colorScheme.dark);
  EXPECT_EQ(AppTheme::current().inks.ink, AppTheme::dark().inks.ink);
  // Compares addresses, not colours: current() must hand out the very object forMode() holds, not
  // a copy.
  EXPECT_EQ(&AppTheme::current(), &AppTheme::forMode(true));
  // Switching back shows that current() looks at the setting on each call and does not keep the
  // first dark answer.
  maralen::testing::runTask(settings.setDarkMode(false));
  EXPECT_FALSE(AppTheme::current().colorScheme.dark);
  EXPECT_EQ(&AppTheme::current(), &AppTheme::forMode(false));
}

TEST(ButtonKinds, NamesRoundTripAndTheSheetPaintsEachKind) {
  using maralen::ButtonKind;
  const std::vector<std::pair<ButtonKind, QString>> names = {
      {ButtonKind::Filled, "filled"},           {ButtonKind::Outlined, "outlined"},     {ButtonKind::Text, "text"},
      {ButtonKind::Destructive, "destructive"}, {ButtonKind::DangerText, "dangerText"}, {ButtonKind::Icon, "icon"},
  };
  // The name is more than a label: the style sheet selects buttons by a buttonKind property
  // holding this text. Renaming a kind on one side only would leave its buttons without their
  // style.
  for (const auto& [kind, name] : names) {
    EXPECT_EQ(maralen::buttonKindName(kind), name);
    EXPECT_EQ(maralen::buttonKindFromName(name), kind);
    EXPECT_TRUE(AppTheme::light().styleSheet().contains(QStringLiteral("[buttonKind=\"%1\"]").arg(name)))
        << name.toStdString();
  }
  // An unknown name gives no value instead of falling back to some default kind.
  EXPECT_EQ(maralen::buttonKindFromName(QStringLiteral("raised")), std::nullopt);

  // The fill in the middle of each kind, in both themes; a kind set after
  // the button was shown takes effect at once.
  struct Case {
    ButtonKind kind;
    bool dark;
    QColor fill;
  };
  const AppTheme light = AppTheme::light();
  const AppTheme dark = AppTheme::dark();
  const std::vector<Case> cases = {
      {ButtonKind::Filled, false, light.components.filledFill},
      {ButtonKind::Destructive, false, light.accents.danger},
      {ButtonKind::Filled, true, dark.components.filledFill},
      {ButtonKind::Destructive, true, dark.accents.danger},
  };
  for (const Case& c : cases) {
    QWidget host;
    host.setStyleSheet((c.dark ? dark : light).buttonStyleSheet());
    // The host owns the button and deletes it at the end of each round. The label is a single
    // space so that no glyph covers the pixel sampled in the middle.
    auto* button = new QPushButton(QStringLiteral(" "), &host);
    button->resize(120, 48);
    host.resize(140, 60);
    host.show();
    // Outlined comes first so that the second call changes a kind already in effect. Qt evaluates
    // property selectors when a widget is polished, so a kind stored without restyling the button
    // would leave the Outlined look in the image.
    maralen::setButtonKind(button, ButtonKind::Outlined);
    maralen::setButtonKind(button, c.kind);
    EXPECT_EQ(maralen::buttonKindOf(button), c.kind);
    const QColor middle = button->grab().toImage().pixelColor(60, 24);
    // The point (60, 24) is the centre of the 120 by 48 button, away from border and corners. The
    // tolerance of 3 per channel leaves room for rounding while painting.
    EXPECT_NEAR(middle.red(), c.fill.red(), 3) << maralen::buttonKindName(c.kind).toStdString();
    EXPECT_NEAR(middle.green(), c.fill.green(), 3);
    EXPECT_NEAR(middle.blue(), c.fill.blue(), 3);
  }
  // A text button has no fill: the host's ground shows through.
  QWidget host;
  // The #host selector keeps the blue on the host. A plain QWidget rule would match the button
  // too, and the test could no longer tell whether the button paints a fill.
  host.setStyleSheet(light.buttonStyleSheet() + QStringLiteral("QWidget#host { background: #0000ff; }"));
  host.setObjectName(QStringLiteral("host"));
  auto* button = new QPushButton(QStringLiteral(" "), &host);
  maralen::setButtonKind(button, ButtonKind::Text);
  button->resize(120, 48);
  host.resize(140, 60);
  host.show();
  // The host is grabbed, not the button, because the blue belongs to the host. The button sits at
  // the host's origin, so the same point is still its centre.
  EXPECT_EQ(host.grab().toImage().pixelColor(60, 24), QColor(0, 0, 255));
}

// Buttons of every kind with the same label stand equally tall in a row,
// and the filled kinds' least height is the whole button's: a short label
// on a filled button is 48 high, not 48 plus its padding.
TEST(ButtonKinds, EveryKindInARowStandsEquallyTall) {
  using maralen::ButtonKind;
  for (const bool dark : {false, true}) {
    const AppTheme& theme = AppTheme::forMode(dark);
    for (const QString& label : {QStringLiteral("Кіру"), QStringLiteral("Оқу баптаулары")}) {
      SCOPED_TRACE(label.toStdString());
      QWidget host;
      host.setStyleSheet(theme.buttonStyleSheet());
      std::vector<std::pair<ButtonKind, int>> heights;
      // Filled has to stay first, as its height is the measure for the others. Icon is left out of
      // this comparison of labelled buttons.
      for (const ButtonKind kind : {ButtonKind::Filled, ButtonKind::Outlined, ButtonKind::Text, ButtonKind::Destructive,
                                    ButtonKind::DangerText}) {
        auto* button = new QPushButton(label, &host);
        maralen::setButtonKind(button, kind);
        // Nothing is shown here, so the style sheet has to be applied by hand; before that,
        // sizeHint() would not count the sheet's padding and least height.
        button->ensurePolished();
        heights.push_back({kind, button->sizeHint().height()});
      }
      const int filled = heights.front().second;
      // With a least height of 48 the accepted range is 48 to 59. If vertical padding were added
      // on top of it, 12 or more in total would break the upper limit.
      EXPECT_GE(filled, int(theme.components.filledMinimumSize));
      EXPECT_LT(filled, int(theme.components.filledMinimumSize) + 12) << "the least height holds the padding";
      for (const auto& [kind, height] : heights)
        EXPECT_EQ(height, filled) << maralen::buttonKindName(kind).toStdString();
    }
  }
}

TEST(FixedColors, NamedConstantsHoldTheProductsValues) {
  namespace fc = maralen::fixed_colors;
  EXPECT_EQ(fc::kShelfOrange, 0xFFEF6C00u);
  EXPECT_EQ(fc::kShelfRed, 0xFFC62828u);
  EXPECT_EQ(fc::kShelfGreen, 0xFF2E7D32u);
  EXPECT_EQ(fc::kStorageBanner, 0xFFFFC107u);
  EXPECT_EQ(fc::kGold.badge, 0xFFFDE68Au);
  EXPECT_EQ(fc::kBronze.ink, 0xFF9A3412u);
  EXPECT_EQ(fc::kBannerPalette.size(), 5u);
  EXPECT_EQ(fc::kBannerPalette.front(), 0xFF1C63B7u);
  // The order of the papers counts: the light reading background is first and the dark one last,
  // equal to the settings controller's own constants. Adding a paper at either end breaks this.
  EXPECT_EQ(fc::kPapers.back(), SettingsController::kDarkBackground);
  EXPECT_EQ(fc::kPapers.front(), SettingsController::kLightBackground);
  // A notice's own colour is the same in both themes.
  EXPECT_EQ(fc::kNoticeError, AppTheme::light().colorScheme.error.rgba());
}
