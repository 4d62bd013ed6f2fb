/*
 * Turns one table of base colours per mode into a complete theme, and a theme into what Qt widgets
 * take: a palette, a font and style sheets. build() derives each colour, text style and component
 * setting from a Mode; forMode() keeps one finished theme per mode, and current() picks between
 * them by the settings. applyTo() hands the palette, font and full sheet to the application, while
 * dialogStyleSheet() puts together a smaller sheet from the same field and button rules. Text
 * styles and surfaces have to be filled before the components that copy them.
 */
#include "theme/app_theme.h"

#include "theme/app_colors.h"

#include "controllers/settings_controller.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QFontDatabase>

#include <cmath>

namespace maralen {

namespace {

// Colours are written as alpha, red, green, blue. These serve the light mode's table; kWhite is
// also used directly by build() in both modes.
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

// Goes through fromRgba because the plain QColor constructor for a QRgb drops the alpha, which the
// dark plate colours in build() carry.
QColor rgb(QRgb value) {
  return QColor::fromRgba(value);
}

// Measures left at nullopt stay unset in the style. The ink set here is the light one; build()
// overwrites it with the ink of its mode.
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

// Red, green and blue are written as 0 to 255 but alpha as a fraction with three decimals: white
// with alpha 199 becomes rgba(255, 255, 255, 0.780).
QString cssColor(const QColor& color) {
  return QStringLiteral("rgba(%1, %2, %3, %4)")
      .arg(color.red())
      .arg(color.green())
      .arg(color.blue())
      .arg(QString::number(color.alphaF(), 'f', 3));
}

// Four significant digits without trailing zeros: 1.6 gives "1.6px" and 20 gives "20px". The
// number has a decimal point in every locale, as a style sheet needs. A value of 10000 or more
// would come out with an exponent.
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

// Answers how many font files Qt accepted, not how many families they hold. A file Qt refuses
// gives -1 and is passed over; a missing or empty folder gives 0.
int AppTheme::registerBundledFonts(const QString& folder) {
  int taken = 0;
  const QDir dir(folder);
  for (const QString& name : dir.entryList({QStringLiteral("*.ttf"), QStringLiteral("*.otf")}, QDir::Files))
    if (QFontDatabase::addApplicationFont(dir.filePath(name)) >= 0) ++taken;
  return taken;
}

// Relative to the executable rather than the working directory, so it holds wherever the program
// is started from. The application object must exist before this is called.
QString AppTheme::bundledFontFolder() {
  return QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("data/assets/fonts"));
}

namespace {

// The base colours of one mode; everything else is made from them.
struct Mode {
  // Asked by build() where the two modes need different recipes, not just different base colours.
  bool dark;
  QRgb primary, secondary, tertiary, onTertiary;
  // mutedInk doubles as the text colour of disabled controls.
  QRgb ink, secondaryInk, mutedInk, hintInk, onAccent;
  QRgb outline, outlineVariant, error, focusedError, disabledFill, disabledEnd;
  QRgb ground, groundStart, surface, card, cardPressed, glass;
  // fieldErrorInk becomes inks.error, while error above colours borders and destructive buttons;
  // the two differ in both modes.
  QRgb fieldErrorInk, success, warning, accentEnd;
};

// The initialisers must follow the order of Mode's fields. A field left out would compile and be
// 0, a fully transparent black, so a new field needs a value in both tables.
constexpr Mode kLightMode{
    .dark = false,
    .primary = kPrimary,
    .secondary = 0xFF3B715C,
    .tertiary = 0xFFE6A23C,
    .onTertiary = 0xFF192A21,
    .ink = kInk,
    .secondaryInk = kSecondaryInk,
    .mutedInk = kMutedInk,
    .hintInk = kHintInk,
    .onAccent = kWhite,
    .outline = kOutline,
    .outlineVariant = kOutlineVariant,
    .error = kError,
    .focusedError = kFocusedError,
    .disabledFill = kDisabledFill,
    .disabledEnd = 0xFFBDCCBF,
    .ground = 0xFFF7F5EF,
    .groundStart = 0xFFF4F8F3,
    .surface = kWhite,
    .card = kWhite,
    .cardPressed = 0xFFF6F9F6,
    .glass = kWhite,
    .fieldErrorInk = 0xFFC0392B,
    .success = 0xFF1C9B63,
    .warning = 0xFFF59E0B,
    .accentEnd = 0xFF3B715C,
};

// The dark mode of the glass screens: a deep green ground, pale green ink
// and a light accent.
constexpr Mode kDarkMode{
    .dark = true,
    .primary = 0xFFA1CFAC,
    .secondary = 0xFF8DBF99,
    .tertiary = 0xFFE6A23C,
    .onTertiary = 0xFF192A21,
    .ink = 0xFFEDF2E9,
    .secondaryInk = 0xFFC0D1C4,
    .mutedInk = 0xFF9DB0A3,
    .hintInk = 0xFF7F9486,
    .onAccent = 0xFF10231A,
    .outline = 0xFF3A4A40,
    .outlineVariant = 0xFF4A5C50,
    .error = 0xFFE5735F,
    .focusedError = 0xFFF08A78,
    .disabledFill = 0xFF2E3A33,
    .disabledEnd = 0xFF3A4A40,
    .ground = 0xFF19221D,
    .groundStart = 0xFF1D2822,
    .surface = 0xFF223029,
    .card = 0xFF223029,
    .cardPressed = 0xFF2B3B33,
    .glass = 0xFF29382E,
    .fieldErrorInk = 0xFFF08A78,
    .success = 0xFF4CC38A,
    .warning = 0xFFF5B841,
    .accentEnd = 0xFF8DBF99,
};

// Fills the theme from top to bottom, and later parts read earlier ones: components take colours
// from scheme and surfaces and styles from text. Moving a part above its source would copy values
// not yet set.
AppTheme build(const Mode& m) {
  AppTheme theme;
  // Sets the alpha outright instead of multiplying it, so a base colour's own alpha has no effect
  // here.
  const auto tinted = [](QRgb c, qreal opacity) { return AppColors::withOpacity(c, opacity); };
  AppTheme::ColorScheme& scheme = theme.colorScheme;
  scheme.dark = m.dark;
  scheme.primary = rgb(m.primary);
  scheme.onPrimary = rgb(m.onAccent);
  scheme.secondary = rgb(m.secondary);
  scheme.onSecondary = rgb(m.onAccent);
  scheme.tertiary = rgb(m.tertiary);
  scheme.onTertiary = rgb(m.onTertiary);
  scheme.surface = rgb(m.surface);
  scheme.onSurface = rgb(m.ink);
  scheme.error = rgb(m.error);
  scheme.onError = rgb(kWhite);
  scheme.outline = rgb(m.outline);
  scheme.outlineVariant = rgb(m.outlineVariant);
  // Also becomes the card shadow below. Black at 0.12 has alpha 31; the light shadow colour has
  // alpha 9, about a third of it.
  scheme.shadow = m.dark ? tinted(0xFF000000, 0.12) : AppColors::shadowColor();
  scheme.surfaceTint = Qt::transparent;

  theme.scaffoldBackground = rgb(m.ground);
  theme.canvas = rgb(m.surface);
  theme.splash = tinted(m.primary, 0.08);
  theme.highlight = Qt::transparent;
  theme.divider = rgb(m.outlineVariant);
  theme.icon = rgb(m.ink);
  theme.secondaryInk = rgb(m.secondaryInk);
  theme.mutedInk = rgb(m.mutedInk);
  theme.hintInk = rgb(m.hintInk);
  theme.disabledFill = rgb(m.disabledFill);
  theme.focusedErrorBorder = rgb(m.focusedError);
  theme.success = rgb(m.success);
  theme.fontFamily = AppTheme::kazakhTextFontFamily();

  AppTheme::Surfaces& surfaces = theme.surfaces;
  surfaces.ground = rgb(m.ground);
  surfaces.groundStart = rgb(m.groundStart);
  surfaces.glass = rgb(m.glass);
  surfaces.glassEdge = m.dark ? tinted(0xFFB9D7C4, 0.24) : tinted(kWhite, 0.85);
  // Black in both modes, unlike scheme.shadow, whose light variant is a dark green.
  surfaces.glassShadow = tinted(0xFF000000, m.dark ? 0.12 : 0.035);
  surfaces.card = rgb(m.card);
  surfaces.cardPressed = rgb(m.cardPressed);
  // White at this opacity would glare on the dark ground, so the dark field starts from the glass
  // colour.
  surfaces.field = tinted(m.dark ? m.glass : kWhite, 0.78);
  surfaces.panel = m.dark ? tinted(m.glass, 0.82) : AppColors::panelBackgroundStrong();
  surfaces.panelEdge = m.dark ? tinted(0xFFB9D7C4, 0.24) : AppColors::panelBorder();
  // The dark literals carry their own alpha and so go through rgb(), not tinted(): E6 is 230 of
  // 255, about 90 percent, and 28 is 40 of 255, about 16 percent.
  surfaces.plate = m.dark ? rgb(0xE624332B) : AppColors::panelBackground();
  surfaces.plateEdge = m.dark ? rgb(0x28FFFFFF) : AppColors::panelBorder();
  // The veils stay white in both modes; only their opacities set them apart.
  surfaces.veil = tinted(kWhite, 0.14);
  surfaces.veilEdge = tinted(kWhite, 0.18);
  surfaces.pressedVeil = tinted(kWhite, 0.12);
  surfaces.iconHalo = tinted(m.ink, 0.08);
  surfaces.scrim = tinted(0xFF000000, m.dark ? 0.55 : 0.32);
  surfaces.disabledStart = rgb(m.disabledFill);
  surfaces.disabledEnd = rgb(m.disabledEnd);

  AppTheme::Inks& inks = theme.inks;
  inks.ink = rgb(m.ink);
  inks.secondary = rgb(m.secondaryInk);
  inks.muted = rgb(m.mutedInk);
  inks.hint = rgb(m.hintInk);
  inks.onAccent = rgb(m.onAccent);
  inks.disabled = rgb(m.mutedInk);
  // Keeps the ink's red, green and blue and puts 40 in the alpha byte: the light ink FF23382E
  // becomes 2823382E, about 16 percent opaque.
  inks.divider = QColor::fromRgba((m.ink & 0x00FFFFFFu) | (QRgb(40) << 24));
  inks.error = rgb(m.fieldErrorInk);

  AppTheme::Accents& accents = theme.accents;
  accents.accent = rgb(m.primary);
  accents.accentEnd = rgb(m.accentEnd);
  accents.accentSoft = tinted(m.primary, 0.14);
  accents.danger = rgb(m.error);
  accents.success = rgb(m.success);
  accents.warning = rgb(m.warning);

  AppTheme::TextTheme& text = theme.textTheme;
  // Wraps style() to replace its fixed light ink with the ink of this mode; without it dark mode
  // would get dark text on a dark ground.
  const auto styled = [&m](double size, int weight, std::optional<double> lineHeight = std::nullopt,
                           std::optional<double> letterSpacing = std::nullopt, bool display = false) {
    TextStyle s = style(size, weight, lineHeight, letterSpacing, display);
    s.color = m.ink;
    return s;
  };
  text.bodyLarge = styled(16, 500, 1.5);
  // font() reads this size without asking whether it is set, so bodyMedium must keep one.
  text.bodyMedium = styled(14, 500, 1.45);
  text.bodySmall = styled(12, 500, 1.4);
  text.labelLarge = styled(14, 700, std::nullopt, 0.1);
  text.labelMedium = styled(12, 700);
  // From here on the display family is used. The larger the size, the tighter the letters, from
  // -1.0 at 32 to -0.2 at 19; the two smallest titles leave the spacing unset.
  text.headlineLarge = styled(32, 700, 1.05, -1.0, true);
  text.headlineMedium = styled(26, 700, 1.1, -0.7, true);
  text.headlineSmall = styled(22, 600, 1.15, -0.4, true);
  text.titleLarge = styled(19, 600, 1.2, -0.2, true);
  text.titleMedium = styled(16, 700, 1.25, std::nullopt, true);
  text.titleSmall = styled(14, 700, 1.25, std::nullopt, true);

  AppTheme::Components& c = theme.components;
  c.appBarBackground = Qt::transparent;
  c.appBarForeground = rgb(m.ink);
  c.appBarCenterTitle = false;
  c.appBarTitle = text.titleLarge;
  c.fieldFill = surfaces.field;
  c.fieldRadius = 20;
  // Each border is a colour followed by a width. Focus is shown by the width 1.6 with or without
  // an error, so a focused field in error still differs from an unfocused one at 1.3.
  c.fieldBorder = {tinted(m.outline, 0.9), 1};
  c.fieldFocusedBorder = {rgb(m.primary), 1.6};
  c.fieldErrorBorder = {rgb(m.error), 1.3};
  c.fieldFocusedErrorBorder = {rgb(m.focusedError), 1.6};
  c.fieldLabel = rgb(m.secondaryInk);
  c.fieldHint = rgb(m.hintInk);
  c.fieldIcon = rgb(m.secondaryInk);
  c.cardFill = surfaces.panel;
  c.cardShadow = scheme.shadow;
  c.cardRadius = 24;
  // Both choices are a faint edge: in light mode white at 0.85, in dark mode the pale green glass
  // edge at 0.24.
  c.cardBorder = m.dark ? surfaces.glassEdge : AppColors::panelBorderMuted();
  c.dialogFill = rgb(m.card);
  c.dialogRadius = 28;
  c.dialogTitle = text.titleLarge;
  c.dialogContent = text.bodyMedium;
  c.bottomSheetFill = Qt::transparent;
  c.raisedFill = rgb(m.primary);
  c.raisedText = rgb(m.onAccent);
  c.raisedDisabledFill = rgb(m.disabledFill);
  c.raisedDisabledText = rgb(m.mutedInk);
  c.raisedRadius = 26;
  c.buttonLabel = text.labelLarge;
  c.filledFill = rgb(m.primary);
  c.filledText = rgb(m.onAccent);
  // The side of the whole button box, with padding and border; buttonStyleSheet() takes those off
  // before writing it as a minimum.
  c.filledMinimumSize = 48;
  c.outlinedText = rgb(m.ink);
  c.outlinedFill = tinted(m.dark ? m.glass : kWhite, 0.68);
  c.outlinedBorder = {tinted(m.outline, 0.9), 1};
  c.outlinedRadius = 26;
  c.textButtonText = rgb(m.primary);
  c.tabIndicator = tinted(m.primary, 0.1);
  c.tabIndicatorRadius = 24;
  c.tabSelectedLabel = rgb(m.primary);
  c.tabUnselectedLabel = rgb(m.secondaryInk);
  c.tabDividerLine = false;
  c.chipLabel = text.labelMedium;
  c.chipFill = tinted(m.primary, 0.1);
  c.chipBorder = {tinted(m.outline, 0.9), 1};
  // The light bar is filled with the text ink and the dark one with a tone darker than the ground,
  // so white text is readable on both.
  c.messageBarFill = m.dark ? rgb(0xFF0F1713) : rgb(m.ink);
  c.messageBarText = text.bodyMedium;
  // Has to follow the copy of bodyMedium, which would otherwise bring the mode's ink back.
  c.messageBarText.color = kWhite;
  c.messageBarRadius = 26;
  c.messageBarFloating = true;
  c.dividerColor = tinted(m.outlineVariant, 0.75);
  c.dividerSpace = 1;
  c.dividerThickness = 1;
  c.fabFill = rgb(m.primary);
  c.fabForeground = rgb(m.onAccent);
  c.progress = rgb(m.primary);
  return theme;
}

}  // namespace

// Builds a new theme on each call; forMode() is the way to the shared one.
AppTheme AppTheme::light() {
  return build(kLightMode);
}

AppTheme AppTheme::dark() {
  return build(kDarkMode);
}

// Light is the answer while existing() yields no settings controller, so a theme can be asked for
// before there is one.
bool AppTheme::isDarkNow() {
  if (const SettingsController* settings = SettingsController::existing()) return settings->isDarkMode();
  return false;
}

// The first call builds both themes, whichever is wanted; later calls only choose. The references
// stay valid until the program's statics are destroyed.
const AppTheme& AppTheme::forMode(bool isDark) {
  // Both are immutable once made.
  static const AppTheme lightTheme = light();
  static const AppTheme darkTheme = dark();
  return isDark ? darkTheme : lightTheme;
}

// Asks for the mode on each call. A reference kept from an earlier call goes on naming the old
// mode's theme after a switch, so callers have to ask again.
const AppTheme& AppTheme::current() {
  return forMode(isDarkNow());
}

QPalette AppTheme::palette() const {
  QPalette palette;
  palette.setColor(QPalette::Window, scaffoldBackground);
  palette.setColor(QPalette::WindowText, colorScheme.onSurface);
  palette.setColor(QPalette::Base, canvas);
  palette.setColor(QPalette::AlternateBase, scaffoldBackground);
  palette.setColor(QPalette::Text, colorScheme.onSurface);
  palette.setColor(QPalette::PlaceholderText, hintInk);
  // Plain buttons carry the accent fill, matching the raised button in the style sheet, and so
  // need the accent's text colour on the next line.
  palette.setColor(QPalette::Button, colorScheme.primary);
  palette.setColor(QPalette::ButtonText, colorScheme.onPrimary);
  palette.setColor(QPalette::Highlight, colorScheme.primary);
  palette.setColor(QPalette::HighlightedText, colorScheme.onPrimary);
  palette.setColor(QPalette::ToolTipBase, components.messageBarFill);
  palette.setColor(QPalette::ToolTipText, colorScheme.onPrimary);
  palette.setColor(QPalette::Link, colorScheme.primary);
  palette.setColor(QPalette::Mid, divider);
  // The calls above name no group and so set the role for all groups, disabled included. These
  // must come after them or they would be overwritten.
  palette.setColor(QPalette::Disabled, QPalette::Button, disabledFill);
  palette.setColor(QPalette::Disabled, QPalette::ButtonText, mutedInk);
  palette.setColor(QPalette::Disabled, QPalette::Text, mutedInk);
  palette.setColor(QPalette::Disabled, QPalette::WindowText, mutedInk);
  return palette;
}

QFont AppTheme::font() const {
  QFont font;
  // The second family is used for characters the first one lacks.
  font.setFamilies({fontFamily, fallbackFontFamily()});
  // Theme sizes are in pixels at 96 to the inch while points are 72 to the inch, hence 0.75: 14
  // pixels become 10.5 points.
  font.setPointSizeF(*textTheme.bodyMedium.fontSize * 0.75);
  font.setWeight(QFont::Medium);
  return font;
}

// Four rules from general to specific. The error look depends on a property named error on a
// QLineEdit; the two text edits have no error rule. Qt reads such properties when it polishes a
// widget, so one changed later shows only after the widget is polished again.
QString AppTheme::fieldStyleSheet() const {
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
  // Names both the property and the focus, so it outranks the two rules before it, which would
  // otherwise tie on a focused field in error.
  sheet += QStringLiteral("QLineEdit[error=\"true\"]:focus { border: %1 solid %2; }\n")
               .arg(px(c.fieldFocusedErrorBorder.width), cssColor(c.fieldFocusedErrorBorder.color));
  return sheet;
}

// The sheet for the whole application: the field and button rules shared with dialogs, then tabs,
// progress bars, dialogs, focus outlines and tooltips.
QString AppTheme::styleSheet() const {
  const Components& c = components;
  QString sheet = fieldStyleSheet();
  sheet += buttonStyleSheet();
  sheet += QStringLiteral(
               "QTabBar::tab { color: %1; background: transparent; border: none; padding: 8px 16px; }\n"
               "QTabBar::tab:selected { color: %2; background: %3; border-radius: %4; }\n")
               .arg(cssColor(c.tabUnselectedLabel), cssColor(c.tabSelectedLabel), cssColor(c.tabIndicator),
                    px(c.tabIndicatorRadius));
  sheet += QStringLiteral("QProgressBar::chunk { background: %1; }\n").arg(cssColor(c.progress));
  sheet += QStringLiteral("QDialog { background: %1; }\n").arg(cssColor(c.dialogFill));
  // The focus ring of the keyboard is the program's own; the style draws
  // no focus mark of its own on any control.
  sheet += QStringLiteral(
      "QToolButton:focus, QCheckBox:focus, QRadioButton:focus, QSlider:focus, QAbstractItemView:focus "
      "{ outline: none; }\n");
  sheet += QStringLiteral("QToolTip { background: %1; color: %2; border: none; }\n")
               .arg(cssColor(c.messageBarFill), cssColor(colorScheme.onPrimary));
  return sheet;
}

// The plain QPushButton rule sets the raised look for every button. The rules after it select by
// the buttonKind property and override just what they name, so padding, weight and minimum height
// carry over unless a kind resets them.
QString AppTheme::buttonStyleSheet() const {
  const Components& c = components;
  // A style sheet's min-height is the content's, inside padding and border:
  // the least height of a button (an icon's aside) is a whole box of the
  // filled kind's size, so it is taken down to its content.
  // Every kind carries a clear border as wide as the outlined one's, so
  // buttons of any kinds in one row stand equally tall.
  constexpr qreal kPaddingV = 12;
  constexpr qreal kPaddingH = 20;
  const qreal border = c.outlinedBorder.width;
  // Takes padding and border off both sides. For the 48 box with a border of 1, the height leaves
  // 48 - 2 * (12 + 1) = 22 and the width 48 - 2 * (20 + 1) = 6. Never below 0, since a negative
  // length means nothing in a sheet.
  const auto content = [&](qreal box, qreal padding) { return std::max<qreal>(0, box - 2 * (padding + border)); };
  QString sheet;
  sheet += QStringLiteral(
               "QPushButton { background: %1; color: %2; border: %6 solid transparent; border-radius: %3; "
               "padding: %4 %5; min-height: %7; font-weight: 700; }\n")
               .arg(cssColor(c.raisedFill), cssColor(c.raisedText), px(c.raisedRadius), px(kPaddingV), px(kPaddingH),
                    px(border), px(content(c.filledMinimumSize, kPaddingV)));
  sheet += QStringLiteral("QPushButton:focus { outline: none; }\n");
  sheet += QStringLiteral("QPushButton:disabled { background: %1; color: %2; }\n")
               .arg(cssColor(c.raisedDisabledFill), cssColor(c.raisedDisabledText));
  // The radius is half the least height, 24 of 48, which rounds the ends fully at that height.
  sheet += QStringLiteral(
               "QPushButton[buttonKind=\"filled\"] { background: %1; color: %2; min-width: %3; "
               "border-radius: %4; }\n")
               .arg(cssColor(c.filledFill), cssColor(c.filledText), px(content(c.filledMinimumSize, kPaddingH)),
                    px(c.filledMinimumSize / 2));
  // Repeats the border with a visible colour and the same width as the clear one in the base rule,
  // so the box keeps its size.
  sheet += QStringLiteral(
               "QPushButton[buttonKind=\"outlined\"] { background: %1; color: %2; border: %3 solid %4; "
               "border-radius: %5; }\n")
               .arg(cssColor(c.outlinedFill), cssColor(c.outlinedText), px(c.outlinedBorder.width),
                    cssColor(c.outlinedBorder.color), px(c.outlinedRadius));
  sheet += QStringLiteral("QPushButton[buttonKind=\"text\"] { background: transparent; color: %1; }\n")
               .arg(cssColor(c.textButtonText));
  // The radius is 0.375 of the box side, 18 for 48, which gives squarer corners than the other
  // filled kinds.
  sheet += QStringLiteral("QPushButton[buttonKind=\"destructive\"] { background: %1; color: %2; border-radius: %3; }\n")
               .arg(cssColor(accents.danger), cssColor(colorScheme.onError), px(c.filledMinimumSize * 0.375));
  sheet += QStringLiteral("QPushButton[buttonKind=\"dangerText\"] { background: transparent; color: %1; }\n")
               .arg(cssColor(accents.danger));
  // Resets the padding, border and minimum height of the base rule; with them left in, a small
  // icon button would be forced up to the 48 box.
  sheet += QStringLiteral(
               "QPushButton[buttonKind=\"icon\"] { background: transparent; border: none; padding: 0; min-height: 0; "
               "border-radius: 20px; }\n"
               "QPushButton[buttonKind=\"icon\"]:pressed { background: %1; }\n")
               .arg(cssColor(surfaces.iconHalo));
  // Kind and state together outrank a rule that names just one of them, so these buttons stay
  // without a fill when disabled and only their text fades.
  sheet += QStringLiteral(
               "QPushButton[buttonKind=\"text\"]:disabled, QPushButton[buttonKind=\"dangerText\"]:disabled, "
               "QPushButton[buttonKind=\"icon\"]:disabled { background: transparent; color: %1; }\n")
               .arg(cssColor(inks.disabled));
  return sheet;
}

// Leaves out the tab, progress and tooltip rules of styleSheet(). The colours are filled into the
// first literal before the other sheets are joined on, so their text is not searched for
// placeholders.
QString AppTheme::dialogStyleSheet() const {
  // The ink first, for every view in the dialog; the rules after it that
  // name a kind of view win over it.
  return QStringLiteral("QWidget { color: %2; }\nQDialog { background: %1; }\n")
             .arg(cssColor(components.dialogFill), cssColor(inks.ink)) +
         fieldStyleSheet() + buttonStyleSheet();
}

// Replaces the application's palette, font and sheet as a whole, so nothing of an earlier theme is
// left in them; a mode switch is this same call on the other theme.
void AppTheme::applyTo(QApplication& application) const {
  application.setPalette(palette());
  application.setFont(font());
  application.setStyleSheet(styleSheet());
}

}  // namespace maralen
