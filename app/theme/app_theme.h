#pragma once

#include "documents/text_style.h"

#include <QColor>
#include <QFont>
#include <QPalette>
#include <QString>

class QApplication;

namespace maralen {

// The application theme: a green palette on a warm off-white ground, the
// Kazakh text face for body text and a display face for headings. The
// toolkit's palette and style sheet are always the light theme's; dark mode
// is a reading setting, and a view that paints in it takes its colours from
// AppTheme::current(), which follows that setting:
//
//   const AppTheme& theme = AppTheme::current();
//   painter.fillRect(rect(), theme.surfaces.ground);
//   style.color = theme.inks.ink.rgba();
//
// Colours that stay the same in both modes are named constants in
// theme/fixed_colors.h; button looks are kinds (theme/button_kind.h).
class AppTheme {
 public:
  // The grounds the screens paint on.
  struct Surfaces {
    // Behind everything; the splash's gradient starts from groundStart.
    QColor ground;
    QColor groundStart;
    // Glass cards and bars: their fill, edge and shadow.
    QColor glass;
    QColor glassEdge;
    QColor glassShadow;
    // Solid cards, and one while pressed.
    QColor card;
    QColor cardPressed;
    // Text fields.
    QColor field;
    // Panels of glass over the backdrop: the strong fill and the edge.
    QColor panel;
    QColor panelEdge;
    // A panel that stands alone on the backdrop (a banner, a pill, the media
    // hub's control panel): its fill and edge. Light: the soft white glass;
    // dark: a deep green plate, so the light ink on it reads.
    QColor plate;
    QColor plateEdge;
    // Over an accent ground: a light veil, its edge, and the veil of a press.
    QColor veil;
    QColor veilEdge;
    QColor pressedVeil;
    // The round shade under an icon button.
    QColor iconHalo;
    // The dimmed backdrop under a dialog.
    QColor scrim;
    // A disabled main button's gradient, start to end.
    QColor disabledStart;
    QColor disabledEnd;
  };
  // Text and icon colours.
  struct Inks {
    QColor ink;
    QColor secondary;
    QColor muted;
    QColor hint;
    QColor onAccent;
    QColor disabled;
    QColor divider;
    // A field's message under it.
    QColor error;
  };
  // The colours that mark: the brand's, its gradient's end, a soft tint of
  // it, and the states.
  struct Accents {
    QColor accent;
    QColor accentEnd;
    QColor accentSoft;
    QColor danger;
    QColor success;
    QColor warning;
  };

  struct ColorScheme {
    bool dark = false;
    QColor primary;
    QColor onPrimary;
    QColor secondary;
    QColor onSecondary;
    QColor tertiary;
    QColor onTertiary;
    QColor surface;
    QColor onSurface;
    QColor error;
    QColor onError;
    QColor outline;
    QColor outlineVariant;
    QColor shadow;
    QColor surfaceTint;
  };

  struct TextTheme {
    TextStyle bodyLarge;
    TextStyle bodyMedium;
    TextStyle bodySmall;
    TextStyle labelLarge;
    TextStyle labelMedium;
    TextStyle headlineLarge;
    TextStyle headlineMedium;
    TextStyle headlineSmall;
    TextStyle titleLarge;
    TextStyle titleMedium;
    TextStyle titleSmall;
  };

  // A border of one colour and width around a rounded box.
  struct Outline {
    QColor color;
    qreal width = 1;
  };

  struct Components {
    // App bar: no fill, no elevation, ink for text and icons.
    QColor appBarBackground;
    QColor appBarForeground;
    bool appBarCenterTitle = false;
    TextStyle appBarTitle;
    // Text fields.
    QColor fieldFill;
    qreal fieldRadius = 0;
    Outline fieldBorder;
    Outline fieldFocusedBorder;
    Outline fieldErrorBorder;
    Outline fieldFocusedErrorBorder;
    QColor fieldLabel;
    QColor fieldHint;
    QColor fieldIcon;
    // Cards.
    QColor cardFill;
    QColor cardShadow;
    qreal cardRadius = 0;
    QColor cardBorder;
    // Dialogs.
    QColor dialogFill;
    qreal dialogRadius = 0;
    TextStyle dialogTitle;
    TextStyle dialogContent;
    QColor bottomSheetFill;
    // Raised buttons.
    QColor raisedFill;
    QColor raisedText;
    QColor raisedDisabledFill;
    QColor raisedDisabledText;
    qreal raisedRadius = 0;
    TextStyle buttonLabel;
    // Filled buttons: at least this big, stadium shaped.
    QColor filledFill;
    QColor filledText;
    qreal filledMinimumSize = 0;
    // Outlined buttons.
    QColor outlinedText;
    QColor outlinedFill;
    Outline outlinedBorder;
    qreal outlinedRadius = 0;
    // Text buttons.
    QColor textButtonText;
    // Tabs: the indicator is a rounded box covering the whole tab.
    QColor tabIndicator;
    qreal tabIndicatorRadius = 0;
    QColor tabSelectedLabel;
    QColor tabUnselectedLabel;
    bool tabDividerLine = true;
    // Chips.
    TextStyle chipLabel;
    QColor chipFill;
    Outline chipBorder;
    // Message bars.
    QColor messageBarFill;
    TextStyle messageBarText;
    qreal messageBarRadius = 0;
    bool messageBarFloating = true;
    // Dividers.
    QColor dividerColor;
    qreal dividerSpace = 0;
    qreal dividerThickness = 0;
    // Floating action button and progress indicators.
    QColor fabFill;
    QColor fabForeground;
    QColor progress;
  };

  // Built anew on every call.
  static AppTheme light();
  static AppTheme dark();
  // The theme to paint with now: dark exactly when the process's settings
  // have dark mode on, light without settings. Cheap: both are built once.
  static const AppTheme& current();
  static bool isDarkNow();
  // The theme of one mode, for views that keep a mode of their own (the
  // sign-in cards and the splash stay light).
  static const AppTheme& forMode(bool dark);

  // The face of body text and of every tote text, with kFallbackFontFamily
  // for glyphs it lacks; and the face of headline and title styles.
  static QString kazakhTextFontFamily();
  static QString displayFontFamily();
  static QString fallbackFontFamily();

  // Adds the faces shipped in `folder` (the module's assets/fonts) to the
  // application's fonts; answers how many files were taken.
  static int registerBundledFonts(const QString& folder);
  // The module's own assets/fonts folder, beside the program's data.
  static QString bundledFontFolder();

  ColorScheme colorScheme;
  QColor scaffoldBackground;
  QColor canvas;
  QColor splash;
  QColor highlight;
  QColor divider;
  QColor icon;
  QColor secondaryInk;
  QColor mutedInk;
  QColor hintInk;
  QColor disabledFill;
  QColor focusedErrorBorder;
  QColor success;
  QString fontFamily;
  TextTheme textTheme;
  Components components;
  Surfaces surfaces;
  Inks inks;
  Accents accents;

  // The toolkit's palette, font and style sheet for these colours.
  QPalette palette() const;
  QFont font() const;
  QString styleSheet() const;
  // The looks of every ButtonKind (and of a QPushButton without one): part
  // of styleSheet(), and set alone on views that paint in the dark theme.
  QString buttonStyleSheet() const;
  // Text fields' looks: part of styleSheet().
  QString fieldStyleSheet() const;
  // A dialog window's fill and ink with its fields and buttons, set on the
  // dialog so it follows the reading theme.
  QString dialogStyleSheet() const;
  void applyTo(QApplication& application) const;
};

}  // namespace maralen
