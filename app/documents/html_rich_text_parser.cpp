/*
 * Turns an HTML fragment into styled text spans, with line breaks, list markers and rules written
 * as plain characters. Source without markup goes to a Walker as a single text; other source is
 * read directly, then by the HTML parser when the direct reading gives up. The Walker keeps a
 * stack of open elements: a start derives a style from the parent's, the tag, data-term and inline
 * CSS, and an end folds the collected children into a group in the parent. Marker flags found in
 * text outlast elements. Alignment and direction are found separately, by patterns over the
 * source.
 */
#include "documents/html_rich_text_parser.h"

#include "documents/html_fragment.h"
#include "documents/segment_tag_utils.h"
#include "documents/text_table.h"
#include "utils/app_error.h"

#include <QDebug>
#include <QRegularExpression>

#include <algorithm>
#include <cmath>
#include <string_view>
#include <unordered_map>

namespace maralen {
namespace {

constexpr QRgb kBlockquoteBarColor = 0xFF9E9E9E;
constexpr QRgb kListMarkerColor = 0xFF2F6B9C;
constexpr QChar kNoBreakSpace(0x00A0);

// One entry per open list. The counter holds the number last given out, so it starts at 0 and the
// first ordered item gets 1.
struct ListContext {
  bool ordered = false;
  int counter = 0;
};

// Which inline markers are switched on. "**" drives strong and "*" drives emphasis; the other four
// belong to the bracket markers such as [B]. Strong and bold are kept apart because styleForState
// colours them differently.
struct ParserState {
  bool bold = false;
  bool strong = false;
  bool emphasis = false;
  bool term = false;
  bool italic = false;
  bool quote = false;

  bool any() const { return bold || strong || emphasis || term || italic || quote; }
};

// Decides which elements get line breaks around them. Lists and list items are not here because
// the Walker handles them by their own flags.
bool isBlock(const QString& tag) {
  static const TextSet tags = {QStringLiteral("p"),  QStringLiteral("div"), QStringLiteral("blockquote"),
                               QStringLiteral("h1"), QStringLiteral("h2"),  QStringLiteral("h3"),
                               QStringLiteral("h4"), QStringLiteral("h5"),  QStringLiteral("h6"),
                               QStringLiteral("pre")};
  return tags.contains(tag);
}

bool isList(const QString& tag) {
  return tag == QLatin1String("ul") || tag == QLatin1String("ol");
}

// ---- value parsers -------------------------------------------------------

std::optional<double> parseNumber(const QString& text) {
  bool ok = false;
  const double value = text.trimmed().toDouble(&ok);
  if (!ok || !std::isfinite(value)) return std::nullopt;
  return value;
}

// Gives a size in pixels; points are scaled by 1.33, so "12pt" becomes 15.96. A bare number counts
// as pixels. Another unit, such as "2em", fails as a number, and the caller then keeps the size it
// had.
std::optional<double> parseFontSize(const QString& value) {
  if (value.endsWith(QLatin1String("pt"))) {
    const auto number = parseNumber(QString(value).remove(QLatin1String("pt")));
    if (!number) return std::nullopt;
    return *number * 1.33;
  }
  if (value.endsWith(QLatin1String("px"))) return parseNumber(QString(value).remove(QLatin1String("px")));
  return parseNumber(value);
}

std::optional<double> parseLength(const QString& value) {
  if (value.endsWith(QLatin1String("px"))) return parseNumber(QString(value).remove(QLatin1String("px")));
  if (value.endsWith(QLatin1String("pt"))) {
    const auto number = parseNumber(QString(value).remove(QLatin1String("pt")));
    if (!number) return std::nullopt;
    return *number * 1.33;
  }
  return parseNumber(value);
}

// Gives a multiple of the font size, not a length: "150%" and "1.5" both yield 1.5. Values in px
// or pt yield nothing, since they are no such ratio.
std::optional<double> parseLineHeight(const QString& value) {
  if (value.endsWith(QLatin1Char('%'))) {
    const auto number = parseNumber(QString(value).remove(QLatin1Char('%')));
    if (!number) return std::nullopt;
    return *number / 100.0;
  }
  if (value.endsWith(QLatin1String("px")) || value.endsWith(QLatin1String("pt"))) return std::nullopt;
  return parseNumber(value);
}

std::optional<int> hexDigit(QChar c) {
  const char16_t u = c.unicode();
  if (u >= '0' && u <= '9') return u - '0';
  if (u >= 'a' && u <= 'f') return u - 'a' + 10;
  if (u >= 'A' && u <= 'F') return u - 'A' + 10;
  return std::nullopt;
}

// Reads "#rgb", "#rrggbb", "#rrggbbaa" and "rgb(r,g,b)", and gives an opaque colour each time.
// Colour names and other notations give nothing, which leaves the style's colour unchanged.
std::optional<QRgb> parseColor(const QString& value) {
  if (value.startsWith(QLatin1Char('#'))) {
    QString digits = value.mid(1);
    if (digits.size() == 3) {
      QString doubled;
      // Each short digit stands for a pair: "#1af" is read as "11aaff".
      for (QChar c : digits) doubled.append(c).append(c);
      digits = doubled;
    }
    if (digits.size() != 6 && digits.size() != 8) return std::nullopt;
    QRgb rgb = 0;
    // Checks all digits before any is used, so the dereference in the next loop always finds a
    // value. This covers the last two of eight digits too, although their value is not used:
    // "#1976D280" gives 0xFF1976D2.
    for (QChar c : digits) {
      const auto d = hexDigit(c);
      if (!d) return std::nullopt;
    }
    for (int i = 0; i < 6; ++i) rgb = (rgb << 4) | QRgb(*hexDigit(digits.at(i)));
    return 0xFF000000u | rgb;
  }
  if (value.toLower().startsWith(QLatin1String("rgb("))) {
    // Cuts the four characters of "rgb(" and the final one: "rgb(1, 2, 3)" leaves "1, 2, 3". The
    // spaces go when each part is trimmed.
    const QStringList parts = value.mid(4, value.size() - 5).split(QLatin1Char(','));
    if (parts.size() != 3) return std::nullopt;
    int channels[3];
    for (int i = 0; i < 3; ++i) {
      bool ok = false;
      const qint64 channel = parts.at(i).trimmed().toLongLong(&ok, 10);
      if (!ok) return std::nullopt;
      // Keeps the low eight bits, so a channel stays within 0 to 255; 300 becomes 44.
      channels[i] = int(channel & 0xFF);
    }
    return qRgba(channels[0], channels[1], channels[2], 0xFF);
  }
  return std::nullopt;
}

// Accepts "bold", "normal" and the whole hundreds from 100 to 900. Relative words such as "bolder"
// give nothing, so the inherited weight stands.
std::optional<int> parseFontWeight(const QString& value) {
  const QString v = value.toLower();
  if (v == QLatin1String("bold") || v == QLatin1String("700")) return 700;
  if (v == QLatin1String("normal") || v == QLatin1String("400")) return 400;
  static const QStringList plain = {QStringLiteral("100"), QStringLiteral("200"), QStringLiteral("300"),
                                    QStringLiteral("500"), QStringLiteral("600"), QStringLiteral("800"),
                                    QStringLiteral("900")};
  if (plain.contains(v)) return v.toInt();
  return std::nullopt;
}

// Searches for words inside the value because the shorthand may carry more, as in "underline
// dotted red". The pair is tested before its single words, which would otherwise win first; "none"
// counts just when no line is named.
std::optional<TextDecoration> parseTextDecoration(const QString& value) {
  const bool underline = value.contains(QLatin1String("underline"));
  const bool lineThrough = value.contains(QLatin1String("line-through"));
  if (underline && lineThrough) return TextDecoration{true, true, false};
  if (underline) return TextDecoration::makeUnderline();
  if (lineThrough) return TextDecoration::makeLineThrough();
  if (value.contains(QLatin1String("overline"))) return TextDecoration::makeOverline();
  if (value.contains(QLatin1String("none"))) return TextDecoration::none();
  return std::nullopt;
}

std::optional<TextDecorationStyle> parseTextDecorationStyle(const QString& value) {
  const QString v = value.toLower();
  if (v == QLatin1String("solid")) return TextDecorationStyle::Solid;
  if (v == QLatin1String("double")) return TextDecorationStyle::Double;
  if (v == QLatin1String("dotted")) return TextDecorationStyle::Dotted;
  if (v == QLatin1String("dashed")) return TextDecorationStyle::Dashed;
  if (v == QLatin1String("wavy")) return TextDecorationStyle::Wavy;
  return std::nullopt;
}

// ---- colours -------------------------------------------------------------

double linearChannel(int channel) {
  // Undoes the sRGB gamma curve: near black it is a straight line, above that a power. The result
  // runs from 0 for channel 0 to 1 for channel 255.
  const double c = channel / 255.0;
  return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

// The weights add up to 1, so black gives 0 and white gives 1; the limits in resolveStrongColor
// are on this scale.
double relativeLuminance(QRgb color) {
  return 0.2126 * linearChannel(qRed(color)) + 0.7152 * linearChannel(qGreen(color)) +
         0.0722 * linearChannel(qBlue(color));
}

// Bold text is drawn a shade apart from its surroundings: light colours turn
// light blue, dark ones deep blue, the rest more saturated and darker.
QRgb resolveStrongColor(QRgb color) {
  // The two fixed colours are opaque, while the computed one below keeps the alpha of its input.
  // For a middle grey, 0xFF808080, the luminance is about 0.216, so it takes the computed path and
  // ends as 0xFF7C5B5B: its hue is 0 and the added saturation tints it red.
  const double luminance = relativeLuminance(color);
  if (luminance > 0.85) return 0xFF90CAF9;
  if (luminance < 0.2) return 0xFF1D4E89;
  const double r = qRed(color) / 255.0, g = qGreen(color) / 255.0, b = qBlue(color) / 255.0;
  const double maxC = std::max({r, g, b}), minC = std::min({r, g, b});
  const double delta = maxC - minC;
  double hue = 0.0;
  if (delta > 0.0) {
    if (maxC == r) {
      // The quotient lies between -1 and 1, negative when blue exceeds green. Adding 6 then moves
      // the hue into the range from 300 to 360 degrees instead of below zero.
      hue = std::fmod((g - b) / delta, 6.0);
      if (hue < 0) hue += 6.0;
      hue *= 60.0;
    } else if (maxC == g) {
      hue = 60.0 * ((b - r) / delta + 2.0);
    } else {
      hue = 60.0 * ((r - g) / delta + 4.0);
    }
  }
  double lightness = (maxC + minC) / 2.0;
  double saturation = 0.0;
  // Guards the division: the divisor is zero at lightness 0 or 1, and a colour there has no spread
  // between its channels. Greys also keep saturation 0 here.
  if (delta > 0.0 && lightness < 1.0)
    saturation = std::clamp(delta / (1.0 - std::fabs(2.0 * lightness - 1.0)), 0.0, 1.0);
  saturation = std::clamp(saturation + 0.15, 0.0, 1.0);
  // Lighter colours lose 0.08 and darker ones 0.12; the clamp stops the result at black.
  lightness = std::clamp(lightness - (lightness > 0.5 ? 0.08 : 0.12), 0.0, 1.0);

  // Goes back from hue, saturation and lightness to channels. Chroma is the span between the
  // largest and smallest channel, secondary the middle one, and match the amount added to all
  // three to reach the wanted lightness.
  const double chroma = (1.0 - std::fabs(2.0 * lightness - 1.0)) * saturation;
  const double secondary = chroma * (1.0 - std::fabs(std::fmod(hue / 60.0, 2.0) - 1.0));
  const double match = lightness - chroma / 2.0;
  double red, green, blue;
  if (hue < 60.0) {
    red = chroma, green = secondary, blue = 0.0;
  } else if (hue < 120.0) {
    red = secondary, green = chroma, blue = 0.0;
  } else if (hue < 180.0) {
    red = 0.0, green = chroma, blue = secondary;
  } else if (hue < 240.0) {
    red = 0.0, green = secondary, blue = chroma;
  } else if (hue < 300.0) {
    red = secondary, green = 0.0, blue = chroma;
  } else {
    red = chroma, green = 0.0, blue = secondary;
  }
  auto channel = [match](double value) { return std::clamp(int(std::round((value + match) * 255.0)), 0, 255); };
  return qRgba(channel(red), channel(green), channel(blue), qAlpha(color));
}

// ---- styles --------------------------------------------------------------

void scaleFontSize(TextStyle& style, double factor) {
  // An unset size stays unset, so small, big, sup and sub change nothing until some ancestor or
  // the base style has a size. headingStyle differs by assuming 16.
  if (style.fontSize) style.fontSize = *style.fontSize * factor;
}

// Scales the inherited size, so an h1 inside text of size 20 becomes 40; with no size set it
// becomes 32. Nested headings multiply their factors.
void headingStyle(TextStyle& style, double factor, QRgb color) {
  style.fontSize = style.fontSize.value_or(16.0) * factor;
  style.fontWeight = 700;
  style.color = color;
}

enum class CssProperty {
  FontFamily,
  FontSize,
  Color,
  FontWeight,
  FontStyle,
  Decoration,
  DecorationColor,
  DecorationStyle,
  BackgroundColor,
  LetterSpacing,
  WordSpacing,
  LineHeight
};

// The property named by `name` in any letter case.
std::optional<CssProperty> cssPropertyOf(QStringView name) {
  // The keys are views of string literals, which live as long as the program, so the static map
  // never refers to freed text.
  static const std::unordered_map<std::string_view, CssProperty> properties = {
      {"font-family", CssProperty::FontFamily},
      {"font-size", CssProperty::FontSize},
      {"color", CssProperty::Color},
      {"font-weight", CssProperty::FontWeight},
      {"font-style", CssProperty::FontStyle},
      {"text-decoration", CssProperty::Decoration},
      {"text-decoration-line", CssProperty::Decoration},
      {"text-decoration-color", CssProperty::DecorationColor},
      {"text-decoration-style", CssProperty::DecorationStyle},
      {"background-color", CssProperty::BackgroundColor},
      {"letter-spacing", CssProperty::LetterSpacing},
      {"word-spacing", CssProperty::WordSpacing},
      {"line-height", CssProperty::LineHeight},
  };
  // The longest key has 21 characters, so this buffer holds any name that can match. A name longer
  // than the buffer is refused before the loop could write past its end.
  char lower[24];
  if (name.size() > qsizetype(sizeof lower)) return std::nullopt;
  for (qsizetype i = 0; i < name.size(); ++i) {
    const char16_t u = name.at(i).unicode();
    // Without this test the narrowing to char could turn a foreign letter into a plain one: U+0163
    // would become "c". No key has such letters, so nothing is lost.
    if (u >= 0x80) return std::nullopt;
    lower[i] = char(u >= 'A' && u <= 'Z' ? u + 32 : u);
  }
  const auto it = properties.find(std::string_view(lower, size_t(name.size())));
  if (it == properties.end()) return std::nullopt;
  return it->second;
}

// Applies the declarations in order, so a later one for the same property wins. An unknown
// property or an unreadable value is skipped and leaves what the style already had.
void applyInlineCss(TextStyle& style, const QString& css) {
  const QStringView all(css);
  qsizetype start = 0;
  // The loop ends because the last declaration puts start one past the size. Empty CSS takes one
  // pass, finds no colon and stops.
  while (start <= all.size()) {
    qsizetype end = all.indexOf(QLatin1Char(';'), start);
    if (end < 0) end = all.size();
    const QStringView declaration = all.mid(start, end - start);
    // Moves on before the checks below, since their "continue" would otherwise repeat the same
    // declaration forever.
    start = end + 1;
    const qsizetype colon = declaration.indexOf(QLatin1Char(':'));
    if (colon < 0) continue;
    const auto property = cssPropertyOf(declaration.left(colon).trimmed());
    if (!property) continue;
    // The value ends at a second ":", if any.
    QStringView rest = declaration.mid(colon + 1);
    if (const qsizetype second = rest.indexOf(QLatin1Char(':')); second >= 0) rest = rest.left(second);
    const QString value = rest.trimmed().toString();
    switch (*property) {
      case CssProperty::FontFamily: {
        // Takes just the first family of a list: "'Times New Roman', serif" gives Times New Roman.
        // An empty name leaves the inherited family.
        QString family = value.section(QLatin1Char(','), 0, 0);
        family.remove(QLatin1Char('\'')).remove(QLatin1Char('"'));
        family = family.trimmed();
        if (!family.isEmpty()) style.fontFamily = family;
        break;
      }
      case CssProperty::FontSize:
        if (const auto v = parseFontSize(value)) style.fontSize = v;
        break;
      case CssProperty::Color:
        if (const auto v = parseColor(value)) style.color = v;
        break;
      case CssProperty::FontWeight:
        if (const auto v = parseFontWeight(value)) style.fontWeight = v;
        break;
      case CssProperty::FontStyle:
        if (value == QLatin1String("italic") || value == QLatin1String("oblique")) style.fontStyle = FontStyle::Italic;
        if (value == QLatin1String("normal")) style.fontStyle = FontStyle::Normal;
        break;
      case CssProperty::Decoration:
        if (const auto v = parseTextDecoration(value)) style.decoration = v;
        break;
      case CssProperty::DecorationColor:
        if (const auto v = parseColor(value)) style.decorationColor = v;
        break;
      case CssProperty::DecorationStyle:
        if (const auto v = parseTextDecorationStyle(value)) style.decorationStyle = v;
        break;
      case CssProperty::BackgroundColor:
        if (const auto v = parseColor(value)) style.backgroundColor = v;
        break;
      case CssProperty::LetterSpacing:
        if (const auto v = parseLength(value)) style.letterSpacing = v;
        break;
      case CssProperty::WordSpacing:
        if (const auto v = parseLength(value)) style.wordSpacing = v;
        break;
      case CssProperty::LineHeight:
        if (const auto v = parseLineHeight(value)) style.lineHeight = v;
        break;
    }
  }
}

// Groups tags that share a default look. It is separate from isBlock: "pre" and "blockquote" have
// a rule here and are blocks as well, while "p" and "div" have no rule.
enum class ElementRule {
  None,
  Strong,
  Emphasis,
  Underline,
  LineThrough,
  Mark,
  Small,
  Big,
  Script,
  Code,
  H1,
  H2,
  H3,
  H4,
  H5,
  H6,
  Link,
  Quote
};

ElementRule ruleOf(const QString& tag) {
  static const TextTable<ElementRule> rules = {
      {QStringLiteral("strong"), ElementRule::Strong},
      {QStringLiteral("b"), ElementRule::Strong},
      {QStringLiteral("em"), ElementRule::Emphasis},
      {QStringLiteral("i"), ElementRule::Emphasis},
      {QStringLiteral("u"), ElementRule::Underline},
      {QStringLiteral("s"), ElementRule::LineThrough},
      {QStringLiteral("strike"), ElementRule::LineThrough},
      {QStringLiteral("del"), ElementRule::LineThrough},
      {QStringLiteral("mark"), ElementRule::Mark},
      {QStringLiteral("small"), ElementRule::Small},
      {QStringLiteral("big"), ElementRule::Big},
      {QStringLiteral("sup"), ElementRule::Script},
      {QStringLiteral("sub"), ElementRule::Script},
      {QStringLiteral("code"), ElementRule::Code},
      {QStringLiteral("pre"), ElementRule::Code},
      {QStringLiteral("h1"), ElementRule::H1},
      {QStringLiteral("h2"), ElementRule::H2},
      {QStringLiteral("h3"), ElementRule::H3},
      {QStringLiteral("h4"), ElementRule::H4},
      {QStringLiteral("h5"), ElementRule::H5},
      {QStringLiteral("h6"), ElementRule::H6},
      {QStringLiteral("a"), ElementRule::Link},
      {QStringLiteral("blockquote"), ElementRule::Quote},
      {QStringLiteral("q"), ElementRule::Quote},
  };
  const ElementRule* rule = rules.find(tag);
  return rule ? *rule : ElementRule::None;
}

// The first attribute of that name wins when there are duplicates. The pointer refers into the
// given vector and is valid only while that stays unchanged.
const QString* attributeOf(const HtmlAttributes& attributes, QStringView name) {
  for (const auto& [key, value] : attributes)
    if (key == name) return &value;
  return nullptr;
}

// Builds an element's style in layers: a copy of the parent's, the tag's rule, the data-term look,
// and the style attribute. Inline CSS comes last so that it overrides the other two; moving it up
// would let tag defaults replace what the markup asks for.
TextStyle parseStyle(const QString& tag, const HtmlAttributes& attributes, const TextStyle& inherited) {
  TextStyle style = inherited;
  switch (ruleOf(tag)) {
    case ElementRule::None: break;
    case ElementRule::Strong:
      style.fontWeight = 700;
      // Works from the parent's colour. With none set, the dark default falls under the 0.2 limit
      // and the text becomes 0xFF1D4E89.
      style.color = resolveStrongColor(inherited.color.value_or(0xFF1F2937));
      // Adds to the parent's spacing, so a strong inside a strong ends up 0.4 wider than the
      // surrounding text.
      style.letterSpacing = inherited.letterSpacing.value_or(0.0) + 0.2;
      break;
    case ElementRule::Emphasis:
      style.fontStyle = FontStyle::Italic;
      style.color = 0xFF192A21;
      break;
    case ElementRule::Underline: style.decoration = TextDecoration::makeUnderline(); break;
    case ElementRule::LineThrough: style.decoration = TextDecoration::makeLineThrough(); break;
    case ElementRule::Mark:
      style.backgroundColor = 0xFFFFF9C4;
      style.color = 0xFF827717;
      break;
    case ElementRule::Small: scaleFontSize(style, 0.875); break;
    case ElementRule::Big: scaleFontSize(style, 1.25); break;
    case ElementRule::Script: scaleFontSize(style, 0.75); break;
    case ElementRule::Code:
      style.fontFamily = QStringLiteral("Courier");
      style.backgroundColor = 0xFFF5F5F5;
      style.color = 0xFFD32F2F;
      break;
    case ElementRule::H1: headingStyle(style, 2.0, 0xFF1976D2); break;
    case ElementRule::H2: headingStyle(style, 1.5, 0xFF1976D2); break;
    case ElementRule::H3: headingStyle(style, 1.17, 0xFF424242); break;
    case ElementRule::H4: headingStyle(style, 1.0, 0xFF424242); break;
    case ElementRule::H5: headingStyle(style, 0.83, 0xFF616161); break;
    case ElementRule::H6: headingStyle(style, 0.67, 0xFF616161); break;
    case ElementRule::Link:
      style.color = 0xFF0000EE;
      style.decoration = TextDecoration::makeUnderline();
      break;
    case ElementRule::Quote:
      style.fontStyle = FontStyle::Italic;
      // Replaces the alpha with 191, three quarters of 255 rounded, and keeps the colour. Since
      // the alpha is set and not multiplied, nested quotes do not fade further. With no inherited
      // colour, it stays unset.
      if (inherited.color) style.color = (*inherited.color & 0x00FFFFFFu) | (QRgb(std::lround(0.75 * 255.0)) << 24);
      break;
  }

  // Any value other than empty or "false" marks a term, so data-term="1" does as well as "true".
  if (const QString* term = attributeOf(attributes, u"data-term");
      term && !term->isEmpty() && term->toLower() != QLatin1String("false")) {
    // Fills the background just when none is set by the tag or an ancestor; a mark keeps its own
    // yellow. The weight below works the same way, so a strong term stays at 700 instead of 600.
    style.backgroundColor = style.backgroundColor.value_or(0xFFFFF8E1);
    TextDecoration decoration = TextDecoration::makeUnderline();
    if (style.decoration && style.decoration->hasLines()) {
      // Keeps lines the text already has: a struck-through term is drawn both struck through and
      // underlined.
      decoration = *style.decoration;
      decoration.underline = true;
    }
    style.decoration = decoration;
    style.decorationStyle = TextDecorationStyle::Dotted;
    // Takes the colour as the tag left it. A colour in the style attribute is applied afterwards
    // and changes the text but not this line.
    style.decorationColor = style.color.value_or(0xFF8D6E63);
    style.fontWeight = style.fontWeight.value_or(600);
  }

  if (const QString* css = attributeOf(attributes, u"style")) applyInlineCss(style, *css);
  return style;
}

// ---- markers in text -----------------------------------------------------

std::optional<QString> canonicalizeInlineMarkerToken(const QString& raw) {
  // Brings the spellings of a marker to one form: "[ / b ]" and "[b/]" become "[/B]", and
  // "[**term**]" becomes "[TERM]". Anything that is not one of the four names gives nothing, and
  // the caller then keeps the text as written.
  const QString token = SegmentTagUtils::stripBidiControls(raw);
  if (token.size() < 2 || !token.startsWith(QLatin1Char('[')) || !token.endsWith(QLatin1Char(']'))) return std::nullopt;
  QString inner;
  for (QChar c : QStringView(token).mid(1, token.size() - 2))
    if (!c.isSpace()) inner.append(c);
  if (inner.isEmpty()) return std::nullopt;
  const bool closing = inner.startsWith(QLatin1Char('/')) || inner.endsWith(QLatin1Char('/'));
  if (inner.startsWith(QLatin1Char('/'))) {
    inner.remove(0, 1);
  } else if (inner.endsWith(QLatin1Char('/'))) {
    inner.chop(1);
  }
  if (inner.isEmpty()) return std::nullopt;
  inner.remove(QLatin1Char('*'));
  if (inner.isEmpty()) return std::nullopt;
  inner.replace(QChar(0x0412), QLatin1Char('B')).replace(QChar(0x0432), QLatin1Char('B'));
  inner.replace(QChar(0x0406), QLatin1Char('I')).replace(QChar(0x0456), QLatin1Char('I'));
  inner = inner.toUpper();
  if (inner != QLatin1String("B") && inner != QLatin1String("TERM") && inner != QLatin1String("QUOTE") &&
      inner != QLatin1String("I"))
    return std::nullopt;
  return (closing ? QStringLiteral("[/") : QStringLiteral("[")) + inner + QLatin1Char(']');
}

// Rewrites bracketed tokens in one pass. Link tokens such as "[link 5]" and tokens with a leading
// or trailing "!" are dropped, known markers are put in canonical form, and other brackets are
// copied as they are. "a[ b ]c" becomes "a[B]c".
QString normalizeInlineMarkerTokens(const QString& text) {
  // Distance from "[" to "]", so at most 25 characters may stand between them. Longer brackets are
  // ordinary text.
  static constexpr qsizetype kMaxTokenReach = 26;
  static const QRegularExpression linkToken(QStringLiteral(R"(^\[\s*/?\s*link\b[^\]]*\]$)"),
                                            QRegularExpression::CaseInsensitiveOption);
  static const QRegularExpression bangToken(QStringLiteral(R"(^\[\s*(?:![^\]]+|[^\]]+!)\s*\]$)"));
  if (!text.contains(QLatin1Char('['))) return text;
  QString out;
  out.reserve(text.size());
  qsizetype copied = 0;  // text before this index is in `out`
  for (qsizetype open = text.indexOf(QLatin1Char('[')); open >= 0; open = text.indexOf(QLatin1Char('['), open + 1)) {
    const qsizetype close = text.indexOf(QLatin1Char(']'), open + 1);
    // Leaves "copied" where it is, so the skipped bracket goes out with the next plain stretch or
    // with the final append.
    if (close < 0 || close - open > kMaxTokenReach) continue;
    out.append(QStringView(text).mid(copied, open - copied));
    const QString token = text.mid(open, close - open + 1);
    // Moves past the token before the pattern test, so that a "continue" there drops the token
    // instead of letting it be copied later.
    copied = close + 1;
    open = close;
    // The patterns need an "l" (of LINK) or a "!" to match at all.
    const bool mayBeLink = token.contains(QLatin1Char('l'), Qt::CaseInsensitive);
    const bool mayBeBang = token.contains(QLatin1Char('!'));
    if ((mayBeLink && linkToken.match(token).hasMatch()) || (mayBeBang && bangToken.match(token).hasMatch())) continue;
    out += canonicalizeInlineMarkerToken(token).value_or(token);
  }
  out.append(QStringView(text).mid(copied));
  return out;
}

// Lays the active flags over the element's style. The order decides conflicts: with bold and
// italic both on, the text gets weight 600 and the italic colour, and a quote has the last word on
// colour. Strong changes the weight alone, and only when bold is off.
TextStyle styleForState(const TextStyle& base, const ParserState& state) {
  TextStyle style = base;
  if (state.bold) {
    style.fontWeight = 700;
    style.color = 0xFF0A5B59;
  } else if (state.strong) {
    style.fontWeight = 700;
  }
  if (state.term) {
    style.fontWeight = 700;
    style.color = 0xFF0891B2;
    style.decoration = TextDecoration::makeUnderline();
    style.decorationColor = 0xFF06B6D4;
    style.decorationThickness = 1.5;
  }
  if (state.italic || state.emphasis) {
    style.color = 0xFF3B4D2A;
    style.fontStyle = FontStyle::Italic;
    style.fontWeight = 600;
  }
  if (state.quote) {
    style.fontStyle = FontStyle::Italic;
    style.color = 0xFF1A1A2E;
  }
  return style;
}

// An opening marker toggles, so a second "[B]" ends what the first began, while a closing marker
// just clears and does no harm when nothing is open. A token that fits neither form, such as
// "[/B/]", changes no flag.
void applyMarker(const QString& marker, ParserState& state) {
  if (marker == QLatin1String("**")) {
    state.strong = !state.strong;
    return;
  }
  if (marker == QLatin1String("*")) {
    state.emphasis = !state.emphasis;
    return;
  }
  QString m = marker.toUpper();
  m.replace(QChar(0x0412), QLatin1Char('B'));
  struct Flag {
    const char* name;
    bool ParserState::*member;
  };
  // Pairs each name with a pointer to its flag, so one loop serves all four. A new marker also
  // needs an entry in the pattern and lists of buildInlineSpansWithMarkers and in
  // canonicalizeInlineMarkerToken.
  static constexpr Flag kFlags[] = {{"B", &ParserState::bold},
                                    {"TERM", &ParserState::term},
                                    {"I", &ParserState::italic},
                                    {"QUOTE", &ParserState::quote}};
  for (const Flag& flag : kFlags) {
    const QString name = QString::fromLatin1(flag.name);
    if (m == QLatin1Char('[') + name + QLatin1Char(']')) {
      state.*flag.member = !(state.*flag.member);
      return;
    }
    if (m == QStringLiteral("[/") + name + QLatin1Char(']') || m == QLatin1Char('[') + name + QStringLiteral("/]")) {
      state.*flag.member = false;
      return;
    }
  }
}

// Splits a text at its markers and gives each piece the style in force at that point. The state is
// the caller's and is changed here, so a marker left open goes on styling later texts.
std::vector<StyledSpan> buildInlineSpansWithMarkers(const QString& input, const TextStyle& style, ParserState& state) {
  static const QStringList kKeptTags = {QStringLiteral("B"), QStringLiteral("TERM"), QStringLiteral("I"),
                                        QStringLiteral("QUOTE")};
  static const QStringList kMarkerTexts = {
      QStringLiteral("[B]"),     QStringLiteral("[/B]"),     QStringLiteral("[\u0412]"), QStringLiteral("[/\u0412]"),
      QStringLiteral("[TERM]"),  QStringLiteral("[/TERM]"),  QStringLiteral("[I]"),      QStringLiteral("[/I]"),
      QStringLiteral("[QUOTE]"), QStringLiteral("[/QUOTE]"), QStringLiteral("*")};
  // "**" is tried before a single "*", so "***" switches strong and then emphasis. A single
  // asterisk after a backslash is not a marker and stays in the text.
  static const QRegularExpression markers(QStringLiteral(R"(\[/?(?:B|\x{0412}|TERM|I|QUOTE)/?\]|\*\*|(?<!\\)\*(?!\*))"),
                                          QRegularExpression::CaseInsensitiveOption);

  const QString text = SegmentTagUtils::stripDanglingRenderTokens(
      SegmentTagUtils::stripBidiControls(normalizeInlineMarkerTokens(input)), kKeptTags, false);
  std::vector<StyledSpan> spans;
  // Every marker holds a "[" or a "*".
  const bool hasMarker = (text.contains(QLatin1Char('[')) || text.contains(QLatin1Char('*'))) &&
                         std::any_of(kMarkerTexts.cbegin(), kMarkerTexts.cend(),
                                     [&](const QString& marker) { return text.contains(marker); });
  // A text without markers still takes the long way while a flag is on, because the flag has to
  // style it. The run added here may be empty, for instance when the text was one dropped link
  // token; lastTextFromSpans passes over such runs.
  if (!hasMarker && !state.any()) {
    spans.push_back(StyledSpan::run(text, style));
    return spans;
  }
  // Reads the state at the moment of the call, so each piece must be added before the marker that
  // follows it is applied. "x [B]y[/B]" gives "x " in the plain style and "y" in bold; the empty
  // rest adds nothing.
  auto addPiece = [&](QStringView piece) {
    const QString cleaned = SegmentTagUtils::stripDanglingRenderTokens(piece.toString());
    if (!cleaned.isEmpty()) spans.push_back(StyledSpan::run(cleaned, styleForState(style, state)));
  };
  qsizetype position = 0;
  auto it = markers.globalMatch(text);
  while (it.hasNext()) {
    const QRegularExpressionMatch match = it.next();
    addPiece(QStringView(text).mid(position, match.capturedStart() - position));
    applyMarker(match.captured(), state);
    position = match.capturedEnd();
  }
  addPiece(QStringView(text).mid(position));
  return spans;
}

// Turns tabs into spaces in either mode; otherwise line feeds become spaces too and runs of spaces
// shrink to one, so "a\n\t b" becomes "a b". One space at either end survives, as it may separate
// the text from a neighbouring element. The test at the top returns text that needs no change
// without copying it character by character.
QString normalizeText(const QString& text, bool preserveWhitespace) {
  if (!text.contains(QLatin1Char('\t')) &&
      (preserveWhitespace || (!text.contains(QLatin1Char('\n')) && !text.contains(QLatin1String("  ")))))
    return text;
  QString out = text;
  out.replace(QLatin1Char('\t'), QLatin1Char(' '));
  if (preserveWhitespace) return out;
  out.replace(QLatin1Char('\n'), QLatin1Char(' '));
  QString collapsed;
  collapsed.reserve(out.size());
  for (QChar c : out) {
    if (c == QLatin1Char(' ') && collapsed.endsWith(QLatin1Char(' '))) continue;
    collapsed.append(c);
  }
  return collapsed;
}

// ---- the walk ------------------------------------------------------------

// The last non-empty text of the spans, searched from the end.
const QString* lastTextFromSpans(const std::vector<StyledSpan>& spans) {
  for (auto it = spans.rbegin(); it != spans.rend(); ++it) {
    if (it->isGroup) {
      // A group without any visible text gives null, and the search goes on with the span before
      // it.
      if (const QString* text = lastTextFromSpans(it->children)) return text;
    } else if (!it->text.isEmpty()) {
      return &it->text;
    }
  }
  return nullptr;
}

// Makes sure the output ends in "count" line feeds, adding just what is missing. For a count of 2,
// text ending in "\n" gets one more and text ending in "\n\n" gets none. Empty output gets no
// break, so a block that opens its parent has no gap above it.
void addLineBreak(std::vector<StyledSpan>& out, const TextStyle& style, int count) {
  if (out.empty()) return;
  const QString* last = lastTextFromSpans(out);
  static const QString kBreaks[] = {QString(), QStringLiteral("\n"), QStringLiteral("\n\n")};
  QString lineBreak = count < 3 ? kBreaks[count] : QString(count, QLatin1Char('\n'));
  if (last) {
    if (last->endsWith(lineBreak)) return;
    if (last->endsWith(QLatin1Char('\n')) && count > 1) lineBreak.chop(1);
  }
  out.push_back(StyledSpan::run(lineBreak, style));
}

// Builds the spans as the fragment's nodes arrive, with an explicit stack
// of open elements instead of recursion.
class Walker final : public HtmlFragmentHandler {
 public:
  // Keeps a reference to the style, not a copy, so the style must outlive the Walker.
  explicit Walker(const TextStyle& baseStyle) : base_(baseStyle) {}

  void startElement(const QString& tag, const HtmlAttributes& attributes) override {
    // Both references may point into the top frame. They must not be used after the push_back
    // below, which can move the frames elsewhere in memory.
    std::vector<StyledSpan>& out = output();
    const TextStyle& inherited = childStyle();
    Frame frame;
    frame.inListItem = childInListItem();
    frame.preserveWhitespace = childPreservesWhitespace();
    if (tag == QLatin1String("br") || tag == QLatin1String("hr")) {
      if (tag == QLatin1String("br")) {
        out.push_back(StyledSpan::run(QStringLiteral("\n"), inherited));
      } else {
        addLineBreak(out, inherited, 1);
        out.push_back(StyledSpan::run(QStringLiteral("-----"), inherited));
        addLineBreak(out, inherited, 1);
      }
      // A frame is pushed even for br and hr because endElement pops one for each start; without
      // it the parent would be closed too early.
      frame.leaf = true;  // anything inside is not drawn
      frames_.push_back(std::move(frame));
      return;
    }
    frame.isItem = tag == QLatin1String("li");
    frame.isList = isList(tag);
    frame.isBlock = isBlock(tag);
    frame.isPre = tag == QLatin1String("pre");
    // Elements anywhere inside a list item get no break in front, which keeps a paragraph in an
    // item on the same line as its marker.
    if ((frame.isBlock || frame.isList || frame.isItem) && !out.empty() && !frame.inListItem)
      addLineBreak(out, inherited, 1);
    // Must come before the items start, since listMarker reads the innermost list for its number
    // and depth. endElement removes the entry again.
    if (frame.isList) lists_.push_back({tag == QLatin1String("ol"), 0});
    frame.inherited = inherited;
    frame.style = parseStyle(tag, attributes, inherited);
    // The bar and the list marker are the first children, so they sit inside the element's group
    // and come before its text.
    if (tag == QLatin1String("blockquote")) {
      TextStyle bar = frame.style;
      bar.color = kBlockquoteBarColor;
      frame.children.push_back(StyledSpan::run(QStringLiteral("| "), bar));
    }
    if (frame.isItem) frame.children.push_back(listMarker(frame.style));
    frames_.push_back(std::move(frame));
  }

  // Needs a matching startElement, as it pops without checking for an empty stack. The frame is
  // taken off first, so that output() then names the parent, which receives the group and the
  // breaks after it.
  void endElement() override {
    Frame frame = std::move(frames_.back());
    frames_.pop_back();
    // Throws away whatever was gathered inside br or hr, including the groups of elements nested
    // in them.
    if (frame.leaf) return;
    std::vector<StyledSpan>& out = output();
    if (!frame.children.empty()) out.push_back(StyledSpan::group(frame.style, std::move(frame.children)));
    // Each item ends its line. At the end of an outer list, addLineBreak finds that line feed
    // inside the group and adds just one more, leaving a single blank line and not two.
    if (frame.isItem) addLineBreak(out, frame.inherited, 1);
    if (frame.isList) {
      lists_.pop_back();
      if (!frame.inListItem) addLineBreak(out, frame.inherited, 2);
    } else if (frame.isBlock && !frame.inListItem) {
      addLineBreak(out, frame.inherited, 2);
    }
  }

  void text(const QString& text) override {
    if (!frames_.empty() && frames_.back().leaf) return;
    processText(text, output(), childStyle(), childPreservesWhitespace());
  }

  std::vector<StyledSpan> take() { return std::move(root_); }

 private:
  // What one open element needs until its end arrives. The inListItem and preserveWhitespace flags
  // tell about its ancestors, while isItem and isPre tell about the element itself;
  // childInListItem and childPreservesWhitespace join them for the next level, so both reach all
  // descendants.
  struct Frame {
    TextStyle inherited;  // the parent's style, for the breaks after the element
    TextStyle style;      // the element's own, for its children
    std::vector<StyledSpan> children;
    bool inListItem = false;
    bool preserveWhitespace = false;
    bool isItem = false;
    bool isList = false;
    bool isBlock = false;
    bool isPre = false;
    bool leaf = false;
  };

  // With no element open, nodes go to the root list and take the base style. The reference holds
  // until the stack next changes.
  std::vector<StyledSpan>& output() { return frames_.empty() ? root_ : frames_.back().children; }
  const TextStyle& childStyle() const { return frames_.empty() ? base_ : frames_.back().style; }
  bool childInListItem() const { return !frames_.empty() && (frames_.back().inListItem || frames_.back().isItem); }
  bool childPreservesWhitespace() const {
    return !frames_.empty() && (frames_.back().preserveWhitespace || frames_.back().isPre);
  }

  void processText(const QString& raw, std::vector<StyledSpan>& out, const TextStyle& style, bool preserveWhitespace) {
    const QString text = normalizeText(raw, preserveWhitespace);
    if (text.isEmpty()) return;
    // An active flag sends even bare text through the marker code, so that "[B]one<i>two</i>"
    // styles "two" as bold as well.
    if (text.contains(QLatin1Char('[')) || state_.any()) {
      for (StyledSpan& span : buildInlineSpansWithMarkers(normalizeInlineMarkerTokens(text), style, state_))
        out.push_back(std::move(span));
    } else if (text.contains(QLatin1Char('*'))) {
      for (StyledSpan& span : buildInlineSpansWithMarkers(text, style, state_)) out.push_back(std::move(span));
    } else {
      out.push_back(StyledSpan::run(text, style));
    }
  }

  // Indents two spaces for each enclosing list beyond the first, then adds a number or one of
  // three bullets, which repeat from the fourth level on. The third item of an ordered list inside
  // another list gets "  3.". An item outside any list gets the first bullet without indent.
  StyledSpan listMarker(const TextStyle& itemStyle) {
    static const QChar kBullets[] = {QChar(0x2022), QChar(0x25E6), QChar(0x25AA)};
    const int depth = lists_.empty() ? 0 : int(lists_.size()) - 1;
    QString marker(depth * 2, QLatin1Char(' '));
    TextStyle style = itemStyle;
    style.color = kListMarkerColor;
    style.fontWeight = 600;
    if (!lists_.empty() && lists_.back().ordered) {
      marker += QString::number(++lists_.back().counter) + QLatin1Char('.');
    } else {
      marker += kBullets[depth % 3];
    }
    // Keeps a line wrap from parting the marker from the item's first word.
    marker += kNoBreakSpace;
    return StyledSpan::run(marker, style);
  }

  const TextStyle& base_;
  std::vector<StyledSpan> root_;
  std::vector<Frame> frames_;
  std::vector<ListContext> lists_;
  // Belongs to the whole walk and not to a frame, so a marker opened in one paragraph stays on in
  // the next until it is closed.
  ParserState state_;
};

// Compares exact lower-case words; extractTextAlign lowers the source first. Other values, such as
// "inherit", give nothing.
std::optional<HtmlTextAlign> parseTextAlignValue(const QString& value) {
  if (value == QLatin1String("left")) return HtmlTextAlign::Left;
  if (value == QLatin1String("right")) return HtmlTextAlign::Right;
  if (value == QLatin1String("center")) return HtmlTextAlign::Center;
  if (value == QLatin1String("justify")) return HtmlTextAlign::Justify;
  if (value == QLatin1String("start")) return HtmlTextAlign::Start;
  if (value == QLatin1String("end")) return HtmlTextAlign::End;
  return std::nullopt;
}

std::optional<Qt::LayoutDirection> parseTextDirectionValue(const QString& value) {
  if (value == QLatin1String("rtl")) return Qt::RightToLeft;
  if (value == QLatin1String("ltr")) return Qt::LeftToRight;
  return std::nullopt;
}

// Text without markup needs no parser: it is one text node as it stands.
bool isPlainText(const QString& source) {
  // An ampersand may begin an entity, and an HTML parser changes carriage returns and null
  // characters, so text with any of these is not passed through as it stands.
  return std::none_of(source.cbegin(), source.cend(), [](QChar c) {
    const char16_t u = c.unicode();
    return u == '<' || u == '&' || u == '\r' || u == 0;
  });
}

}  // namespace

// Tries the cheapest reading first. If anything throws, the result is the source itself as one run
// in the base style, tags included, so the reader still sees the content. Empty source gives no
// spans at all.
std::vector<StyledSpan> HtmlRichTextParser::parseHtml(const QString& source, const TextStyle& baseStyle) {
  std::vector<StyledSpan> out;
  if (source.isEmpty()) return out;
  try {
    if (isPlainText(source)) {
      Walker walker(baseStyle);
      walker.text(source);
      out = walker.take();
    } else if (Walker direct(baseStyle); detail::readWellFormedFragment(source, direct)) {
      out = direct.take();
    } else {
      // The direct reading stopped part-way: start again from nothing.
      Walker parsed(baseStyle);
      // The exception goes no further than the handler below, which logs it and falls back to the
      // raw source.
      if (!detail::readFragmentWithParser(source, parsed))
        throw FormatError(QStringLiteral("the fragment nests elements too deeply to be read"));
      out = parsed.take();
    }
  } catch (...) {
    qDebug().noquote() << QStringLiteral("Error parsing HTML: ") + describeException(std::current_exception());
    qDebug().noquote() << QStringLiteral("Stack trace: (not recorded)");
    out.clear();
    out.push_back(StyledSpan::run(source, baseStyle));
  }
  return out;
}

// Searches the source text itself, in lower case, and takes the first match wherever it stands.
// CSS goes before the attribute: align="right" together with "text-align: center" gives Center.
// Once the CSS pattern matches, an unknown value there gives nothing and the attribute is not
// consulted.
std::optional<HtmlTextAlign> HtmlRichTextParser::extractTextAlign(const QString& source) {
  static const QRegularExpression css(QStringLiteral(R"(text-align\s*:\s*([a-z-]+))"));
  static const QRegularExpression attribute(QStringLiteral(R"(align\s*=\s*["']?([a-z-]+))"));
  const QString lower = source.toLower();
  QRegularExpressionMatch match = css.match(lower);
  if (!match.hasMatch()) match = attribute.match(lower);
  if (!match.hasMatch()) return std::nullopt;
  return parseTextAlignValue(match.captured(1));
}

// Works like extractTextAlign, except that the patterns accept just "rtl" and "ltr". An unknown
// CSS value therefore does not match, and the attribute still gets its turn: "direction: inherit"
// with dir="rtl" gives right to left, while dir="auto" alone gives nothing.
std::optional<Qt::LayoutDirection> HtmlRichTextParser::extractTextDirection(const QString& source) {
  static const QRegularExpression css(QStringLiteral(R"(direction\s*:\s*(rtl|ltr))"));
  static const QRegularExpression attribute(QStringLiteral(R"(dir\s*=\s*["']?(rtl|ltr))"));
  const QString lower = source.toLower();
  QRegularExpressionMatch match = css.match(lower);
  if (!match.hasMatch()) match = attribute.match(lower);
  if (!match.hasMatch()) return std::nullopt;
  return parseTextDirectionValue(match.captured(1));
}

}  // namespace maralen
