#pragma once

#include <QRgb>
#include <QString>

#include <optional>
#include <vector>

namespace maralen {

enum class FontStyle { Normal, Italic };
enum class TextDecorationStyle { Solid, Double, Dotted, Dashed, Wavy };

// Decoration lines; all false is an explicit "none".
struct TextDecoration {
  bool underline = false;
  bool lineThrough = false;
  bool overline = false;

  bool hasLines() const { return underline || lineThrough || overline; }
  static TextDecoration none() { return {}; }
  static TextDecoration makeUnderline() { return {true, false, false}; }
  static TextDecoration makeLineThrough() { return {false, true, false}; }
  static TextDecoration makeOverline() { return {false, false, true}; }
  bool operator==(const TextDecoration&) const = default;
};

// The style of a run of text. Every attribute may be unset; deriving a style
// copies it and sets the attributes named. Colours are ARGB (#AARRGGBB).
struct TextStyle {
  std::optional<QRgb> color;
  std::optional<QRgb> backgroundColor;
  std::optional<QString> fontFamily;
  std::optional<double> fontSize;
  std::optional<int> fontWeight;  // 100 to 900
  std::optional<FontStyle> fontStyle;
  std::optional<double> letterSpacing;
  std::optional<double> wordSpacing;
  std::optional<double> lineHeight;  // a multiple of the font size
  std::optional<TextDecoration> decoration;
  std::optional<QRgb> decorationColor;
  std::optional<TextDecorationStyle> decorationStyle;
  std::optional<double> decorationThickness;

  bool operator==(const TextStyle&) const = default;
};

// A text run (its text in its complete style) or a group of spans. Every span
// carries its full style, so nothing depends on the group's.
struct StyledSpan {
  bool isGroup = false;
  QString text;  // runs only
  TextStyle style;
  std::vector<StyledSpan> children;  // groups only

  static StyledSpan run(QString text, TextStyle style);
  static StyledSpan group(TextStyle style, std::vector<StyledSpan> children);

  // The texts of all runs below, in order.
  QString plainText() const;
};

QString plainTextOf(const std::vector<StyledSpan>& spans);

}  // namespace maralen
