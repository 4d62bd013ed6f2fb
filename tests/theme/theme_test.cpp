#include "theme/app_colors.h"
#include "theme/app_theme.h"
#include "theme/discovery_colors.h"

#include "controllers/settings_controller.h"
#include "storage/memory_store.h"
#include "storage/store_factory.h"
#include "support/coro_helpers.h"
#include "support/virtual_clock.h"

#include <QLineEdit>

#include <gtest/gtest.h>

using maralen::AppColors;
using maralen::AppTheme;
using maralen::DiscoveryColors;
using maralen::SettingsController;

namespace {

QRgb argb(const QColor& color) {
  return color.rgba();
}

}  // namespace

TEST(AppTheme, TheLightThemeHoldsItsPalette) {
  const AppTheme theme = AppTheme::light();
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
  for (const auto& [colour, expected] : colours) EXPECT_EQ(argb(colour), expected) << std::hex << expected;
  EXPECT_FALSE(theme.colorScheme.dark);
  EXPECT_EQ(theme.colorScheme.shadow, AppColors::shadowColor());
  EXPECT_EQ(theme.splash.alpha(), 20);  // the primary at 0.08
  EXPECT_EQ(theme.components.fieldRadius, 20);
  EXPECT_EQ(theme.components.cardRadius, 24);
  EXPECT_EQ(theme.components.dialogRadius, 28);
  EXPECT_EQ(theme.components.raisedRadius, 26);
  EXPECT_EQ(theme.components.fieldFocusedBorder.width, 1.6);
  EXPECT_EQ(theme.components.fieldErrorBorder.width, 1.3);
  EXPECT_FALSE(theme.components.tabDividerLine);
}

TEST(AppTheme, TextStylesUseTheKazakhAndDisplayFaces) {
  const AppTheme::TextTheme text = AppTheme::light().textTheme;
  struct Case {
    maralen::TextStyle style;
    double size;
    int weight;
    std::optional<double> lineHeight;
    std::optional<double> letterSpacing;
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
    EXPECT_EQ(c.style.color, std::optional<QRgb>(0xFF23382E));
    EXPECT_EQ(c.style.fontFamily, c.display ? AppTheme::displayFontFamily() : AppTheme::kazakhTextFontFamily());
  }
  const QFont font = AppTheme::light().font();
  EXPECT_EQ(font.families(), (QStringList{AppTheme::kazakhTextFontFamily(), AppTheme::fallbackFontFamily()}));
}

TEST(AppTheme, TheStyleSheetDrawsFieldsWithTheThemeColours) {
  const AppTheme theme = AppTheme::light();
  QLineEdit field;
  field.setStyleSheet(theme.styleSheet());
  field.resize(200, 44);
  const QImage image = field.grab().toImage();
  // The focus-less border is the outline at 0.9 over the fill.
  const QColor border = image.pixelColor(100, 0);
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
  for (const auto& [colour, expected] : colours) EXPECT_EQ(colour, expected);
  EXPECT_EQ(AppColors::panelBackground().alpha(), 199);
  EXPECT_EQ(AppColors::softShadow(), (std::vector<maralen::BoxShadow>{{AppColors::shadowColor(), QPointF(0, 5), 16}}));
  EXPECT_EQ(AppColors::strongShadow(),
            (std::vector<maralen::BoxShadow>{{AppColors::shadowColorStrong(), QPointF(0, 8), 24}}));
  const QLinearGradient glass = AppColors::glassGradient();
  EXPECT_EQ(glass.start(), QPointF(0, 0));
  EXPECT_EQ(glass.finalStop(), QPointF(1, 1));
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

  maralen::StoreFactory::useStoreForTests(std::make_shared<maralen::MemoryStore>());
  auto controller =
      std::make_unique<SettingsController>(std::make_shared<maralen::SignedOutSettingsAccount>(), nullptr);
  ASSERT_TRUE(maralen::testing::waitUntil([&] { return controller->isLoaded() && !controller->isLoading(); }));
  SettingsController& settings = *controller;
  SettingsController::useInstanceForTests(std::move(controller));
  EXPECT_FALSE(DiscoveryColors::of(nullptr).isDark());
  maralen::testing::runTask(settings.setDarkMode(true));
  EXPECT_TRUE(DiscoveryColors::of(nullptr).isDark());
  EXPECT_FALSE(AppTheme::light().colorScheme.dark);
}
