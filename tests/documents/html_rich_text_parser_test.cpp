/*
 * Checks how HTML becomes styled spans: the text that comes out, the complete style on each run
 * and the shape of the span tree. Most tests pass a fragment and an optional base style through
 * small helpers that parse it, flatten the groups and pick a run by its text. Styles build on the
 * base through element rules, inline CSS and bracket or asterisk markers in the text, and the
 * tests pin which of these wins or combines. Alignment and direction are instead asked of the
 * source string directly, and a source nested too deeply comes back as one plain run.
 */
#include "documents/html_rich_text_parser.h"
#include "documents/html_fragment.h"
#include "support/qt_printers.h"

#include <gtest/gtest.h>

#include <QColor>

using maralen::FontStyle;
using maralen::HtmlNode;
using maralen::HtmlRichTextParser;
using maralen::HtmlTextAlign;
using maralen::StyledSpan;
using maralen::TextDecoration;
using maralen::TextDecorationStyle;
using maralen::TextStyle;

namespace {

// With the default base no style field is set, so a field that compares equal to nullopt was
// touched by no rule.
std::vector<StyledSpan> parse(const QString& html, const TextStyle& base = {}) {
  return HtmlRichTextParser::parseHtml(html, base);
}

QString textOf(const QString& html, const TextStyle& base = {}) {
  return maralen::plainTextOf(parse(html, base));
}

// The runs in order, flattened, with their complete styles.
std::vector<StyledSpan> runsOf(const std::vector<StyledSpan>& spans) {
  // Walks the tree depth first, which keeps the runs in reading order. A group adds only its
  // children; its own style is not consulted, because each run is expected to carry everything it
  // inherits.
  std::vector<StyledSpan> runs;
  for (const StyledSpan& span : spans) {
    if (span.isGroup) {
      // The inner call returns a fresh vector that lives until the loop ends, so its runs can be
      // moved out instead of copied.
      for (StyledSpan& run : runsOf(span.children)) runs.push_back(std::move(run));
    } else {
      runs.push_back(span);
    }
  }
  return runs;
}

// The style of the first run whose text is `text`.
TextStyle styleOf(const QString& html, const QString& text, const TextStyle& base = {}) {
  // The text must match a whole run exactly, spaces included, and the first match wins. A test
  // therefore also fails when the parser splits the text differently.
  for (const StyledSpan& run : runsOf(parse(html, base)))
    if (run.text == text) return run.style;
  // Records the failure without stopping the test; the empty style returned next may make the
  // caller's own comparison fail too.
  ADD_FAILURE() << "no run " << text.toStdString() << " in " << html.toStdString();
  return {};
}

// A flat list has depth 0 and each level of groups adds one, so a run inside two nested groups
// gives 2.
int depthOf(const std::vector<StyledSpan>& spans) {
  int deepest = 0;
  for (const StyledSpan& span : spans)
    if (span.isGroup) deepest = std::max(deepest, 1 + depthOf(span.children));
  return deepest;
}

// The colour is in Qt's 0xAARRGGBB order, so an opaque one starts with FF.
TextStyle colored(QRgb color) {
  TextStyle style;
  style.color = color;
  return style;
}

// Named because it looks like a plain space in a literal; list markers are followed by this
// character.
const QString kNbsp = QStringLiteral("\u00A0");

}  // namespace

TEST(HtmlRichTextParser, BlocksAndBreaks) {
  // A paragraph ends with two line breaks, and a div also starts on a new line when text precedes
  // it. An hr gets a leading break only when something stands before it. Outside pre, a row of
  // whitespace shrinks to one space; inside pre, breaks and spaces stay but a tab becomes a space.
  // In the last case x is read as a tag and vanishes, while the stray angle brackets and the
  // unknown reference stay as text.
  const std::vector<std::pair<QString, QString>> cases = {
      {QStringLiteral("<p>a</p><p>b</p>"), QStringLiteral("a\n\nb\n\n")},
      {QStringLiteral("<p>a</p> <p>b</p>"), QStringLiteral("a\n\n \nb\n\n")},
      {QStringLiteral("a<br>b"), QStringLiteral("a\nb")},
      {QStringLiteral("a<hr>b"), QStringLiteral("a\n-----\nb")},
      {QStringLiteral("<hr>"), QStringLiteral("-----\n")},
      {QStringLiteral("x<div>y</div>z"), QStringLiteral("x\ny\n\nz")},
      {QStringLiteral("<pre>x\n  y\tz</pre>"), QStringLiteral("x\n  y z\n\n")},
      {QStringLiteral("<p>  many \n\t spaces  </p>"), QStringLiteral(" many spaces \n\n")},
      {QStringLiteral("plain text"), QStringLiteral("plain text")},
      {QStringLiteral("<p>unclosed <b>bold"), QStringLiteral("unclosed bold\n\n")},
      {QStringLiteral("a < b && c"), QStringLiteral("a < b && c")},
      {QStringLiteral("</p><<x>>&bogus;"), QStringLiteral("<>&bogus;")},
  };
  for (const auto& [html, text] : cases) EXPECT_EQ(textOf(html), text) << html.toStdString();
  // Empty input gives no spans at all, not a single empty run.
  EXPECT_TRUE(parse(QString()).empty());

  const auto two = parse(QStringLiteral("<p>a</p><p>b</p>"));
  // The breaks after a paragraph are runs of their own beside its group, so two paragraphs make
  // four spans.
  ASSERT_EQ(two.size(), 4u);
  EXPECT_TRUE(two[0].isGroup);
  EXPECT_EQ(two[1].text, QStringLiteral("\n\n"));
  EXPECT_TRUE(two[2].isGroup);
}

TEST(HtmlRichTextParser, Lists) {
  // Each item ends with one line break and the list adds another, hence the two after the last
  // item.
  EXPECT_EQ(textOf(QStringLiteral("<ul><li>x</li><li>y</li></ul>")),
            QStringLiteral("\u2022") + kNbsp + QStringLiteral("x\n\u2022") + kNbsp + QStringLiteral("y\n\n"));
  EXPECT_EQ(textOf(QStringLiteral("<ol><li>a</li><li>b</li><li>c</li></ol>")),
            QStringLiteral("1.") + kNbsp + QStringLiteral("a\n2.") + kNbsp + QStringLiteral("b\n3.") + kNbsp +
                QStringLiteral("c\n\n"));
  // An item outside any list still gets a bullet, but only its own line break, as there is no list
  // to add the second.
  EXPECT_EQ(textOf(QStringLiteral("<li>x</li>")), QStringLiteral("\u2022") + kNbsp + QStringLiteral("x\n"));
  // Each level indents by two more spaces and the bullets repeat after three levels, so the fourth
  // has the first bullet again. A nested ordered list starts from 1. Several lists closing
  // together must not stack up more than one blank line.
  const QString nested =
      textOf(QStringLiteral("<ul><li>a<ul><li>b<ul><li>c<ul><li>d</li></ul></li></ul></li></ul></li></"
                            "ul><ol><li>e<ol><li>f</li></ol></li></ol>"));
  EXPECT_TRUE(nested.contains(QStringLiteral("\u2022") + kNbsp + QStringLiteral("a")));
  EXPECT_TRUE(nested.contains(QStringLiteral("  \u25E6") + kNbsp + QStringLiteral("b")));
  EXPECT_TRUE(nested.contains(QStringLiteral("    \u25AA") + kNbsp + QStringLiteral("c")));
  EXPECT_TRUE(nested.contains(QStringLiteral("      \u2022") + kNbsp + QStringLiteral("d")));
  EXPECT_TRUE(nested.contains(QStringLiteral("  1.") + kNbsp + QStringLiteral("f")));
  EXPECT_FALSE(nested.contains(QStringLiteral("\n\n\n")));

  // The bullet and its no-break space form one run. It has a colour and weight of its own but
  // takes its size from the item's CSS.
  const TextStyle marker =
      styleOf(QStringLiteral("<ul><li style=\"font-size:20px\">x</li></ul>"), QStringLiteral("\u2022") + kNbsp);
  EXPECT_EQ(marker.color, 0xFF2F6B9Cu);
  EXPECT_EQ(marker.fontWeight, 600);
  EXPECT_EQ(marker.fontSize, 20.0);
}

TEST(HtmlRichTextParser, ElementStyles) {
  // A black base of size 16, which keeps the scaled sizes below easy to follow.
  TextStyle sized;
  sized.fontSize = 16.0;
  sized.color = 0xFF000000;
  // Without a base size headings scale from 16: h1 doubles it to 32 and h4 keeps it. With the base
  // of 16, h2 gives 24, one and a half times as much.
  EXPECT_EQ(styleOf(QStringLiteral("<h1>T</h1>"), QStringLiteral("T")).fontSize, 32.0);
  EXPECT_EQ(styleOf(QStringLiteral("<h1>T</h1>"), QStringLiteral("T")).color, 0xFF1976D2u);
  EXPECT_EQ(styleOf(QStringLiteral("<h2>T</h2>"), QStringLiteral("T"), sized).fontSize, 24.0);
  EXPECT_EQ(styleOf(QStringLiteral("<h4>T</h4>"), QStringLiteral("T")).fontSize, 16.0);
  EXPECT_EQ(styleOf(QStringLiteral("<h6>T</h6>"), QStringLiteral("T")).fontWeight, 700);
  EXPECT_EQ(styleOf(QStringLiteral("<small>s</small>"), QStringLiteral("s"), sized).fontSize, 14.0);
  // Unlike a heading, small needs a base size to work from and leaves the size unset without one.
  EXPECT_EQ(styleOf(QStringLiteral("<small>s</small>"), QStringLiteral("s")).fontSize, std::nullopt);
  EXPECT_EQ(styleOf(QStringLiteral("<sup>s</sup>"), QStringLiteral("s"), sized).fontSize, 12.0);

  const TextStyle em = styleOf(QStringLiteral("<em>e</em>"), QStringLiteral("e"));
  EXPECT_EQ(em.fontStyle, FontStyle::Italic);
  EXPECT_EQ(em.color, 0xFF192A21u);
  // The inner element replaces the outer decoration instead of adding to it, so the underline is
  // gone. A data-term attribute behaves differently and combines.
  EXPECT_EQ(styleOf(QStringLiteral("<u><s>x</s></u>"), QStringLiteral("x")).decoration,
            TextDecoration::makeLineThrough());
  const TextStyle link = styleOf(QStringLiteral("<a href=\"x\">l</a>"), QStringLiteral("l"));
  EXPECT_EQ(link.color, 0xFF0000EEu);
  EXPECT_EQ(link.decoration, TextDecoration::makeUnderline());
  const TextStyle mark = styleOf(QStringLiteral("<mark>m</mark>"), QStringLiteral("m"));
  EXPECT_EQ(mark.backgroundColor, 0xFFFFF9C4u);
  EXPECT_EQ(mark.color, 0xFF827717u);
  const TextStyle code = styleOf(QStringLiteral("<code>c</code>"), QStringLiteral("c"));
  EXPECT_EQ(code.fontFamily, QStringLiteral("Courier"));
  EXPECT_EQ(code.backgroundColor, 0xFFF5F5F5u);

  // The quote mark comes first as a separate grey run. The quoted text keeps the base colour at
  // three quarters of its opacity: 0.75 of 255 is 191, or BF, in front of black.
  const auto quote = runsOf(parse(QStringLiteral("<blockquote>q</blockquote>"), sized));
  ASSERT_GE(quote.size(), 2u);
  EXPECT_EQ(quote[0].text, QStringLiteral("| "));
  EXPECT_EQ(quote[0].style.color, 0xFF9E9E9Eu);
  EXPECT_EQ(quote[1].style.color, 0xBF000000u);
  EXPECT_EQ(quote[1].style.fontStyle, FontStyle::Italic);
  // An inline q, unlike a blockquote, changes no colour.
  EXPECT_EQ(styleOf(QStringLiteral("<q>q</q>"), QStringLiteral("q")).color, std::nullopt);

  // Every run carries its complete style, including what it inherits.
  const TextStyle nestedStyle = styleOf(QStringLiteral("<i><u>x</u></i>"), QStringLiteral("x"), sized);
  EXPECT_EQ(nestedStyle.fontStyle, FontStyle::Italic);
  EXPECT_EQ(nestedStyle.decoration, TextDecoration::makeUnderline());
  EXPECT_EQ(nestedStyle.fontSize, 16.0);
}

TEST(HtmlRichTextParser, StrongColours) {
  // No colour and black both lead to the same dark blue, while white text gets a light blue.
  EXPECT_EQ(styleOf(QStringLiteral("<b>x</b>"), QStringLiteral("x")).color, 0xFF1D4E89u);
  EXPECT_EQ(styleOf(QStringLiteral("<b>x</b>"), QStringLiteral("x"), colored(0xFF000000)).color, 0xFF1D4E89u);
  EXPECT_EQ(styleOf(QStringLiteral("<strong>x</strong>"), QStringLiteral("x"), colored(0xFFFFFFFF)).color, 0xFF90CAF9u);
  const TextStyle strong = styleOf(QStringLiteral("<b>x</b>"), QStringLiteral("x"));
  EXPECT_EQ(strong.fontWeight, 700);
  EXPECT_DOUBLE_EQ(*strong.letterSpacing, 0.2);

  // A colour that is neither black nor white is shifted rather than replaced. This one has a
  // lightness of about 0.57, so 0.08 is taken off, and its saturation rises from about 0.65 to
  // 0.80, with 1 as the ceiling. The hue stays. The tolerance of 0.01 absorbs rounding to 8-bit
  // channels.
  const QColor mid = QColor::fromRgba(0xFF4A90D9);
  const QColor shade =
      QColor::fromRgba(*styleOf(QStringLiteral("<b>x</b>"), QStringLiteral("x"), colored(mid.rgba())).color);
  EXPECT_NEAR(shade.hslSaturationF(), std::min(1.0, double(mid.hslSaturationF()) + 0.15), 0.01);
  EXPECT_NEAR(shade.lightnessF(), mid.lightnessF() - 0.08, 0.01);
  EXPECT_NEAR(shade.hslHueF(), mid.hslHueF(), 0.01);
  // Here the lightness is 240/510, about 0.47, and being under one half it drops by 0.12 to about
  // 0.35.
  const QColor dim = QColor::fromRgba(0x8030A0C0);  // lightness under one half, alpha kept
  const QColor dimShade =
      QColor::fromRgba(*styleOf(QStringLiteral("<b>x</b>"), QStringLiteral("x"), colored(dim.rgba())).color);
  EXPECT_NEAR(dimShade.lightnessF(), dim.lightnessF() - 0.12, 0.01);
  EXPECT_EQ(dimShade.alpha(), 0x80);
}

TEST(HtmlRichTextParser, InlineCss) {
  const TextStyle red =
      styleOf(QStringLiteral("<span style=\"color:#f00;font-size:12pt\">r</span>"), QStringLiteral("r"));
  EXPECT_EQ(red.color, 0xFFFF0000u);
  // A point counts as 1.33 pixels, not 4/3: 12 times 1.33 is 15.96.
  EXPECT_DOUBLE_EQ(*red.fontSize, 15.96);
  struct Case {
    const char* css;
    // Empty when the declaration is ignored and the colour must stay unset.
    std::optional<QRgb> color;
  };
  // Named colours, rgba() and malformed hex values are ignored. Of eight hex digits the last two
  // are dropped and the colour is opaque. Numbers in rgb() outside 0 to 255 keep their low eight
  // bits instead of being clamped: 300 becomes 44, or 2C, and -1 becomes 255. Property names and
  // the rgb keyword may be in any case, with spaces around their parts.
  const std::vector<Case> colours = {
      {"color: rgba(1,2,3,0.5)", std::nullopt}, {"color: red", std::nullopt},
      {"color:#FF000080", 0xFFFF0000},          {"color: rgb(300, 0, -1)", 0xFF2C00FF},
      {"color:#12345", std::nullopt},           {"color:#ggg", std::nullopt},
      {"COLOR : #0f0 ; ", 0xFF00FF00},          {"color: RGB( 1 , 2 , 3 )", 0xFF010203},
  };
  for (const Case& c : colours) {
    const QString html = QStringLiteral("<span style=\"%1\">x</span>").arg(QLatin1String(c.css));
    EXPECT_EQ(styleOf(html, QStringLiteral("x")).color, c.color) << c.css;
  }
  auto css = [](const char* declarations) {
    return styleOf(QStringLiteral("<span style=\"%1\">x</span>").arg(QLatin1String(declarations)), QStringLiteral("x"));
  };
  // A percentage is divided by 100 and a bare number is taken as a factor; a length in pixels is
  // ignored.
  EXPECT_EQ(css("line-height: 150%").lineHeight, 1.5);
  EXPECT_EQ(css("line-height: 1.5").lineHeight, 1.5);
  EXPECT_EQ(css("line-height: 24px").lineHeight, std::nullopt);
  // Only the first family of the list is used, without its quotes, and an empty name counts as
  // none.
  EXPECT_EQ(css("font-family: 'Noto Sans', serif").fontFamily, QStringLiteral("Noto Sans"));
  EXPECT_EQ(css("font-family: ''").fontFamily, std::nullopt);
  // The bold keyword is read in any case, and 550 is ignored where 300 is accepted.
  EXPECT_EQ(css("font-weight: BOLD").fontWeight, 700);
  EXPECT_EQ(css("font-weight: 550").fontWeight, std::nullopt);
  EXPECT_EQ(css("font-weight: 300").fontWeight, 300);
  // Oblique is treated as italic. The value is compared case-sensitively here, unlike the weight
  // above.
  EXPECT_EQ(css("font-style: oblique").fontStyle, FontStyle::Italic);
  EXPECT_EQ(css("font-style: Italic").fontStyle, std::nullopt);
  // Several lines in one declaration combine. The line keywords must be in lower case, though the
  // decoration style further down may be in any case.
  EXPECT_EQ(css("text-decoration: underline line-through").decoration, (TextDecoration{true, true, false}));
  EXPECT_EQ(css("text-decoration-line: overline").decoration, TextDecoration::makeOverline());
  // An explicit none is a value that has been set, distinct from the unset field that an ignored
  // declaration leaves.
  EXPECT_EQ(css("text-decoration: none").decoration, TextDecoration::none());
  EXPECT_EQ(css("text-decoration: UNDERLINE").decoration, std::nullopt);
  EXPECT_EQ(css("text-decoration-style: Wavy").decorationStyle, TextDecorationStyle::Wavy);
  EXPECT_EQ(css("text-decoration-color: #00f").decorationColor, 0xFF0000FFu);
  EXPECT_EQ(css("background-color: #abc").backgroundColor, 0xFFAABBCCu);
  EXPECT_EQ(css("letter-spacing: 2px").letterSpacing, 2.0);
  EXPECT_DOUBLE_EQ(*css("word-spacing: 1pt").wordSpacing, 1.33);
  // A size without a unit is taken as pixels. Size keywords and a property with no value leave the
  // field unset.
  EXPECT_EQ(css("font-size: 18").fontSize, 18.0);
  EXPECT_EQ(css("font-size: large").fontSize, std::nullopt);
  EXPECT_EQ(css("font-size").fontSize, std::nullopt);
  // Inline CSS wins over the element's own rule.
  EXPECT_EQ(styleOf(QStringLiteral("<b style=\"font-weight:300\">x</b>"), QStringLiteral("x")).fontWeight, 300);
}

TEST(HtmlRichTextParser, DataTerm) {
  // A term brings its own background, weight and dotted underline. With no text colour to follow,
  // the underline falls back to a fixed brown.
  const TextStyle term = styleOf(QStringLiteral("<span data-term=\"1\">t</span>"), QStringLiteral("t"));
  EXPECT_EQ(term.backgroundColor, 0xFFFFF8E1u);
  EXPECT_EQ(term.decoration, TextDecoration::makeUnderline());
  EXPECT_EQ(term.decorationStyle, TextDecorationStyle::Dotted);
  EXPECT_EQ(term.decorationColor, 0xFF8D6E63u);
  EXPECT_EQ(term.fontWeight, 600);
  // The underline of the term joins the line-through of the s element, and its colour follows the
  // text colour of the base.
  const TextStyle struck =
      styleOf(QStringLiteral("<s data-term=\"yes\">t</s>"), QStringLiteral("t"), colored(0xFF112233));
  EXPECT_EQ(struck.decoration, (TextDecoration{true, true, false}));
  EXPECT_EQ(struck.decorationColor, 0xFF112233u);
  // The value false, in any case, and an empty value both switch the term styling off, leaving the
  // style untouched.
  EXPECT_EQ(styleOf(QStringLiteral("<span data-term=\"FALSE\">t</span>"), QStringLiteral("t")), TextStyle{});
  EXPECT_EQ(styleOf(QStringLiteral("<span data-term=\"\">t</span>"), QStringLiteral("t")), TextStyle{});
}

TEST(HtmlRichTextParser, MarkersInText) {
  const TextStyle base = colored(0xFF333333);
  // Marker names are read in any case. [b] sets its own colour as well as the weight, and the text
  // after the closing marker returns to exactly the base style.
  const TextStyle bold = styleOf(QStringLiteral("<p>[b]x[/b] y</p>"), QStringLiteral("x"), base);
  EXPECT_EQ(bold.fontWeight, 700);
  EXPECT_EQ(bold.color, 0xFF0A5B59u);
  EXPECT_EQ(styleOf(QStringLiteral("<p>[b]x[/b] y</p>"), QStringLiteral(" y"), base), base);
  const TextStyle strong = styleOf(QStringLiteral("<p>**x**</p>"), QStringLiteral("x"), base);
  EXPECT_EQ(strong.fontWeight, 700);
  // Double asterisks only add weight and leave the colour alone, whereas the single asterisk below
  // brings a colour too.
  EXPECT_EQ(strong.color, 0xFF333333u);
  const TextStyle emphasis = styleOf(QStringLiteral("<p>*x*</p>"), QStringLiteral("x"), base);
  EXPECT_EQ(emphasis.fontStyle, FontStyle::Italic);
  EXPECT_EQ(emphasis.color, 0xFF3B4D2Au);
  const TextStyle term = styleOf(QStringLiteral("[TERM]t[/TERM]"), QStringLiteral("t"));
  EXPECT_EQ(term.color, 0xFF0891B2u);
  EXPECT_EQ(term.decorationThickness, 1.5);
  // The slash of a closing marker may also stand after the name.
  EXPECT_EQ(styleOf(QStringLiteral("[QUOTE]q[QUOTE/]"), QStringLiteral("q")).color, 0xFF1A1A2Eu);
  // The Cyrillic letter that looks like a Latin B works as the same marker.
  EXPECT_EQ(styleOf(QStringLiteral("[\u0412]cyr[/\u0412]"), QStringLiteral("cyr")).fontWeight, 700);
  // Spaces inside a marker are allowed. This one closes something that was never opened, so it is
  // removed and the style stays as it was.
  EXPECT_EQ(styleOf(QStringLiteral("[ / b ]x"), QStringLiteral("x")), TextStyle{});

  // A marker left open stays open across later elements.
  EXPECT_EQ(styleOf(QStringLiteral("<p>[B]one</p><p>two</p>"), QStringLiteral("two")).fontWeight, 700);
  // The open marker is remembered across paragraphs, so a closing marker in a later one ends it.
  EXPECT_EQ(styleOf(QStringLiteral("<p>[B]one</p><p>[/B]two</p>"), QStringLiteral("two")), TextStyle{});
  // [/B/] changes nothing; an escaped asterisk is text.
  EXPECT_EQ(textOf(QStringLiteral("a [/B/] b")), QStringLiteral("a [/B/] b"));  // no marker: text as it is
  // Once the text holds a real marker, [/B/] is removed as well, leaving the spaces on both sides
  // of it. It does not close the bold, as the next check shows.
  EXPECT_EQ(textOf(QStringLiteral("[B]x a [/B/] b")), QStringLiteral("x a  b"));
  EXPECT_EQ(styleOf(QStringLiteral("[B]x a [/B/] b"), QStringLiteral(" b")).fontWeight, 700);
  // The backslash itself also stays in the text.
  EXPECT_EQ(textOf(QStringLiteral("a \\*b")), QStringLiteral("a \\*b"));

  // Callout, link and tip markers disappear while the text between them stays. The space after the
  // first marker is kept, so the result begins with one.
  EXPECT_EQ(textOf(QStringLiteral("<p>[!NOTE] x [LINK href=y]go[/LINK] [TIP]z</p>")), QStringLiteral(" x go z\n\n"));
  // Direction marks are dropped only from text that contains markers; the next check has none and
  // keeps its mark.
  EXPECT_EQ(textOf(QStringLiteral("<p>\u200Fa [B]b[/B]\u202E</p>")), QStringLiteral("a b\n\n"));
  EXPECT_EQ(textOf(QStringLiteral("<p>\u200Fab</p>")), QStringLiteral("\u200Fab\n\n"));
  // A bracketed word that is no known marker is ordinary text.
  EXPECT_EQ(textOf(QStringLiteral("[unknown] stays")), QStringLiteral("[unknown] stays"));
}

TEST(HtmlRichTextParser, AlignmentAndDirection) {
  EXPECT_EQ(HtmlRichTextParser::extractTextAlign(QStringLiteral("<p style=\"text-align: center\">x</p>")),
            HtmlTextAlign::Center);
  EXPECT_EQ(HtmlRichTextParser::extractTextAlign(QStringLiteral("<p align=\"right\">x</p>")), HtmlTextAlign::Right);
  // Attribute names and values are matched in any case, with spaces around the equals sign and
  // either kind of quote.
  EXPECT_EQ(HtmlRichTextParser::extractTextAlign(QStringLiteral("<p ALIGN = 'Justify'>x</p>")), HtmlTextAlign::Justify);
  // A text-align in the style attribute decides even when its value is not a known alignment: the
  // align attribute is not consulted and the result is empty.
  EXPECT_EQ(HtmlRichTextParser::extractTextAlign(QStringLiteral("<p style=\"text-align: inherit\" align=left>")),
            std::nullopt);
  EXPECT_EQ(HtmlRichTextParser::extractTextAlign(QStringLiteral("<p>x</p>")), std::nullopt);
  EXPECT_EQ(HtmlRichTextParser::extractTextDirection(QStringLiteral("<p dir=\"rtl\">x</p>")), Qt::RightToLeft);
  // The style attribute outranks dir here too, and the value may be in upper case.
  EXPECT_EQ(HtmlRichTextParser::extractTextDirection(QStringLiteral("<p style=\"direction:LTR\" dir=rtl>")),
            Qt::LeftToRight);
  EXPECT_EQ(HtmlRichTextParser::extractTextDirection(QStringLiteral("<p>x</p>")), std::nullopt);
}

TEST(HtmlRichTextParser, SourcesTooDeepComeBackAsPlainTextUnparsed) {
  TextStyle base;
  base.fontSize = 17;
  // The whole source as one plain run: the nesting guard refused it before
  // the parser ran, which would have kept only the text "x".
  const QString deep = QString(QStringLiteral("<div>")).repeated(100000) + QStringLiteral("x");
  const auto spans = parse(deep, base);
  ASSERT_EQ(spans.size(), 1u);
  EXPECT_FALSE(spans[0].isGroup);
  EXPECT_EQ(spans[0].text, deep);
  EXPECT_EQ(spans[0].style, base);

  // Moderately deep markup is flattened: all text kept, the tree stays shallow.
  const QString nested = QString(QStringLiteral("<span><b>")).repeated(400) + QStringLiteral("end");
  const auto flattened = parse(nested);
  EXPECT_EQ(maralen::plainTextOf(flattened), QStringLiteral("end"));
  // The bound on the HTML tree also bounds the groups, which limits the recursion of code that
  // walks the spans, such as the helpers above.
  EXPECT_LE(depthOf(flattened), maralen::kMaxHtmlTreeDepth);
}
