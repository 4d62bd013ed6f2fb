#include "theme/app_theme.h"

#include "theme/app_colors.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QFontDatabase>

#include <cmath>

namespace maralen {

namespace {

constexpr QRgb kPrimary = 0xFF2F654B;
constexpr QRgb kInk = 0xFF23382E;
constexpr QRgb kSecondaryInk = 0xFF485F52;
constexpr QRgb kMutedInk = 0xFF65786B;
constexpr QRgb kHintInk = 0xFF7D8E82;
constexpr QRgb kOutline = 0xFFCFDBD0;
constexpr QRgb kOutlineVariant = 0xFFBDCCBF;
constexpr QRgb kError = 0xFFD95D48;
constexpr QRgb kFocusedError = 0xFFB84834;
constexpr QRgb kDisabledFill = 0xFFE3E9E1;
constexpr QRgb kWhite = 0xFFFFFFFF;

QColor rgb(QRgb value) {
  return QColor::fromRgba(value);
}

TextStyle style(double size, int weight, std::optional<double> lineHeight = std::nullopt,
                std::optional<double> letterSpacing = std::nullopt, bool display = false) {
  TextStyle s;
  s.fontSize = size;
  s.fontWeight = weight;
  s.lineHeight = lineHeight;
  s.letterSpacing = letterSpacing;
  s.color = kInk;
  s.fontFamily = display ? AppTheme::displayFontFamily() : AppTheme::kazakhTextFontFamily();
  return s;
}

QString cssColor(const QColor& color) {
  return QStringLiteral("rgba(%1, %2, %3, %4)")
      .arg(color.red())
      .arg(color.green())
      .arg(color.blue())
      .arg(QString::number(color.alphaF(), 'f', 3));
}

QString px(qreal value) {
  return QString::number(value, 'g', 4) + QStringLiteral("px");
}

}  // namespace

QString AppTheme::kazakhTextFontFamily() {
  return QStringLiteral("Noto Sans Arabic");
}

QString AppTheme::displayFontFamily() {
  return QStringLiteral("Noto Sans Display");
}

QString AppTheme::fallbackFontFamily() {
  return QStringLiteral("Noto Sans");
}

int AppTheme::registerBundledFonts(const QString& folder) {
  int taken = 0;
  const QDir dir(folder);
  for (const QString& name : dir.entryList({QStringLiteral("*.ttf"), QStringLiteral("*.otf")}, QDir::Files))
    if (QFontDatabase::addApplicationFont(dir.filePath(name)) >= 0) ++taken;
  return taken;
}

QString AppTheme::bundledFontFolder() {
  return QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("data/assets/fonts"));
}

AppTheme AppTheme::light() {
  AppTheme theme;
  ColorScheme& scheme = theme.colorScheme;
  scheme.dark = false;
  scheme.primary = rgb(kPrimary);
  scheme.onPrimary = rgb(kWhite);
  scheme.secondary = rgb(0xFF3B715C);
  scheme.onSecondary = rgb(kWhite);
  scheme.tertiary = rgb(0xFFE6A23C);
  scheme.onTertiary = rgb(0xFF192A21);
  scheme.surface = rgb(kWhite);
  scheme.onSurface = rgb(kInk);
  scheme.error = rgb(kError);
  scheme.onError = rgb(kWhite);
  scheme.outline = rgb(kOutline);
  scheme.outlineVariant = rgb(kOutlineVariant);
  scheme.shadow = AppColors::shadowColor();
  scheme.surfaceTint = Qt::transparent;

  theme.scaffoldBackground = rgb(0xFFF7F5EF);
  theme.canvas = rgb(kWhite);
  theme.splash = AppColors::withOpacity(kPrimary, 0.08);
  theme.highlight = Qt::transparent;
  theme.divider = rgb(kOutlineVariant);
  theme.icon = rgb(kInk);
  theme.secondaryInk = rgb(kSecondaryInk);
  theme.mutedInk = rgb(kMutedInk);
  theme.hintInk = rgb(kHintInk);
  theme.disabledFill = rgb(kDisabledFill);
  theme.focusedErrorBorder = rgb(kFocusedError);
  theme.success = rgb(0xFF1C9B63);
  theme.fontFamily = kazakhTextFontFamily();

  TextTheme& text = theme.textTheme;
  text.bodyLarge = style(16, 500, 1.5);
  text.bodyMedium = style(14, 500, 1.45);
  text.bodySmall = style(12, 500, 1.4);
  text.labelLarge = style(14, 700, std::nullopt, 0.1);
  text.labelMedium = style(12, 700);
  text.headlineLarge = style(32, 700, 1.05, -1.0, true);
  text.headlineMedium = style(26, 700, 1.1, -0.7, true);
  text.headlineSmall = style(22, 600, 1.15, -0.4, true);
  text.titleLarge = style(19, 600, 1.2, -0.2, true);
  text.titleMedium = style(16, 700, 1.25, std::nullopt, true);
  text.titleSmall = style(14, 700, 1.25, std::nullopt, true);

  Components& c = theme.components;
  c.appBarBackground = Qt::transparent;
  c.appBarForeground = rgb(kInk);
  c.appBarCenterTitle = false;
  c.appBarTitle = text.titleLarge;
  c.fieldFill = AppColors::withOpacity(kWhite, 0.78);
  c.fieldRadius = 20;
  c.fieldBorder = {AppColors::withOpacity(kOutline, 0.9), 1};
  c.fieldFocusedBorder = {rgb(kPrimary), 1.6};
  c.fieldErrorBorder = {rgb(kError), 1.3};
  c.fieldFocusedErrorBorder = {rgb(kFocusedError), 1.6};
  c.fieldLabel = rgb(kSecondaryInk);
  c.fieldHint = rgb(kHintInk);
  c.fieldIcon = rgb(kSecondaryInk);
  c.cardFill = AppColors::panelBackgroundStrong();
  c.cardShadow = AppColors::shadowColor();
  c.cardRadius = 24;
  c.cardBorder = AppColors::panelBorderMuted();
  c.dialogFill = rgb(kWhite);
  c.dialogRadius = 28;
  c.dialogTitle = text.titleLarge;
  c.dialogContent = text.bodyMedium;
  c.bottomSheetFill = Qt::transparent;
  c.raisedFill = rgb(kPrimary);
  c.raisedText = rgb(kWhite);
  c.raisedDisabledFill = rgb(kDisabledFill);
  c.raisedDisabledText = rgb(kMutedInk);
  c.raisedRadius = 26;
  c.buttonLabel = text.labelLarge;
  c.filledFill = rgb(kPrimary);
  c.filledText = rgb(kWhite);
  c.filledMinimumSize = 48;
  c.outlinedText = rgb(kInk);
  c.outlinedFill = AppColors::withOpacity(kWhite, 0.68);
  c.outlinedBorder = {AppColors::withOpacity(kOutline, 0.9), 1};
  c.outlinedRadius = 26;
  c.textButtonText = rgb(kPrimary);
  c.tabIndicator = AppColors::primaryBlue10();
  c.tabIndicatorRadius = 24;
  c.tabSelectedLabel = rgb(kPrimary);
  c.tabUnselectedLabel = rgb(kSecondaryInk);
  c.tabDividerLine = false;
  c.chipLabel = text.labelMedium;
  c.chipFill = AppColors::withOpacity(kPrimary, 0.1);
  c.chipBorder = {AppColors::withOpacity(kOutline, 0.9), 1};
  c.messageBarFill = rgb(kInk);
  c.messageBarText = text.bodyMedium;
  c.messageBarText.color = kWhite;
  c.messageBarRadius = 26;
  c.messageBarFloating = true;
  c.dividerColor = AppColors::withOpacity(kOutlineVariant, 0.75);
  c.dividerSpace = 1;
  c.dividerThickness = 1;
  c.fabFill = rgb(kPrimary);
  c.fabForeground = rgb(kWhite);
  c.progress = rgb(kPrimary);
  return theme;
}

QPalette AppTheme::palette() const {
  QPalette palette;
  palette.setColor(QPalette::Window, scaffoldBackground);
  palette.setColor(QPalette::WindowText, colorScheme.onSurface);
  palette.setColor(QPalette::Base, canvas);
  palette.setColor(QPalette::AlternateBase, scaffoldBackground);
  palette.setColor(QPalette::Text, colorScheme.onSurface);
  palette.setColor(QPalette::PlaceholderText, hintInk);
  palette.setColor(QPalette::Button, colorScheme.primary);
  palette.setColor(QPalette::ButtonText, colorScheme.onPrimary);
  palette.setColor(QPalette::Highlight, colorScheme.primary);
  palette.setColor(QPalette::HighlightedText, colorScheme.onPrimary);
  palette.setColor(QPalette::ToolTipBase, components.messageBarFill);
  palette.setColor(QPalette::ToolTipText, colorScheme.onPrimary);
  palette.setColor(QPalette::Link, colorScheme.primary);
  palette.setColor(QPalette::Mid, divider);
  palette.setColor(QPalette::Disabled, QPalette::Button, disabledFill);
  palette.setColor(QPalette::Disabled, QPalette::ButtonText, mutedInk);
  palette.setColor(QPalette::Disabled, QPalette::Text, mutedInk);
  palette.setColor(QPalette::Disabled, QPalette::WindowText, mutedInk);
  return palette;
}

QFont AppTheme::font() const {
  QFont font;
  font.setFamilies({fontFamily, fallbackFontFamily()});
  font.setPointSizeF(*textTheme.bodyMedium.fontSize * 0.75);
  font.setWeight(QFont::Medium);
  return font;
}

QString AppTheme::styleSheet() const {
  const Components& c = components;
  QString sheet;
  sheet += QStringLiteral(
               "QLineEdit, QTextEdit, QPlainTextEdit { background: %1; border: %2 solid %3; "
               "border-radius: %4; color: %5; padding: 10px 14px; }\n")
               .arg(cssColor(c.fieldFill), px(c.fieldBorder.width), cssColor(c.fieldBorder.color), px(c.fieldRadius),
                    cssColor(colorScheme.onSurface));
  sheet += QStringLiteral("QLineEdit:focus, QTextEdit:focus, QPlainTextEdit:focus { border: %1 solid %2; }\n")
               .arg(px(c.fieldFocusedBorder.width), cssColor(c.fieldFocusedBorder.color));
  sheet += QStringLiteral("QLineEdit[error=\"true\"] { border: %1 solid %2; }\n")
               .arg(px(c.fieldErrorBorder.width), cssColor(c.fieldErrorBorder.color));
  sheet += QStringLiteral("QLineEdit[error=\"true\"]:focus { border: %1 solid %2; }\n")
               .arg(px(c.fieldFocusedErrorBorder.width), cssColor(c.fieldFocusedErrorBorder.color));
  sheet += QStringLiteral(
               "QPushButton { background: %1; color: %2; border: none; border-radius: %3; "
               "padding: 12px 20px; font-weight: 700; }\n")
               .arg(cssColor(c.raisedFill), cssColor(c.raisedText), px(c.raisedRadius));
  sheet += QStringLiteral("QPushButton:disabled { background: %1; color: %2; }\n")
               .arg(cssColor(c.raisedDisabledFill), cssColor(c.raisedDisabledText));
  sheet +=
      QStringLiteral(
          "QPushButton[buttonKind=\"filled\"] { background: %1; color: %2; min-width: %3; "
          "min-height: %3; border-radius: %4; }\n")
          .arg(cssColor(c.filledFill), cssColor(c.filledText), px(c.filledMinimumSize), px(c.filledMinimumSize / 2));
  sheet += QStringLiteral(
               "QPushButton[buttonKind=\"outlined\"] { background: %1; color: %2; border: %3 solid %4; "
               "border-radius: %5; }\n")
               .arg(cssColor(c.outlinedFill), cssColor(c.outlinedText), px(c.outlinedBorder.width),
                    cssColor(c.outlinedBorder.color), px(c.outlinedRadius));
  sheet += QStringLiteral("QPushButton[buttonKind=\"text\"] { background: transparent; color: %1; }\n")
               .arg(cssColor(c.textButtonText));
  sheet += QStringLiteral(
               "QTabBar::tab { color: %1; background: transparent; border: none; padding: 8px 16px; }\n"
               "QTabBar::tab:selected { color: %2; background: %3; border-radius: %4; }\n")
               .arg(cssColor(c.tabUnselectedLabel), cssColor(c.tabSelectedLabel), cssColor(c.tabIndicator),
                    px(c.tabIndicatorRadius));
  sheet += QStringLiteral("QProgressBar::chunk { background: %1; }\n").arg(cssColor(c.progress));
  sheet += QStringLiteral("QDialog { background: %1; }\n").arg(cssColor(c.dialogFill));
  sheet += QStringLiteral("QToolTip { background: %1; color: %2; border: none; }\n")
               .arg(cssColor(c.messageBarFill), cssColor(colorScheme.onPrimary));
  return sheet;
}

void AppTheme::applyTo(QApplication& application) const {
  application.setPalette(palette());
  application.setFont(font());
  application.setStyleSheet(styleSheet());
}

}  // namespace maralen
