/*
 * Feeds segments written as JSON to the segment model and checks what it would draw, without
 * drawing. Many tests go the whole way: JSON becomes a Segment, build() turns it into a heading
 * card or a text frame, and the nested runs are flattened to leaves that a test looks up by text
 * or prints as one line. Others call a single step, such as marker parsing, indent width or colour
 * adaptation. Each test makes its own models, so nothing carries over between them, and a parser
 * that throws can be passed in to reach the fallbacks.
 */
#include "documents/rich_text_segment_model.h"

#include "support/qt_printers.h"
#include "utils/app_error.h"

#include <gtest/gtest.h>

#include <stdexcept>

using maralen::FontStyle;
using maralen::HeadingCard;
using maralen::Json;
using maralen::RichRun;
using maralen::RichTextBlock;
using maralen::RichTextFrame;
using maralen::RichTextOptions;
using maralen::RichTextSegmentModel;
using maralen::RichTextSettings;
using maralen::Segment;
using maralen::Sentence;
using maralen::StyledSpan;
using maralen::TextAlign;
using maralen::TextStyle;

namespace {

Segment segmentOf(const std::string& json) {
  return Segment::fromJson(Json::parse(json));
}

// Size 20 and line height 1.7 are the numbers behind many expectations below: a 2em indent is 40
// and a level 1 heading 20 * 1.5 = 30. The page and text colours are left at their defaults, which
// the tests expect to be white and black.
RichTextSettings lightSettings() {
  RichTextSettings settings;
  settings.fontSize = 20;
  settings.lineHeight = 1.7;
  settings.textFontFamily = QStringLiteral("Noto Sans Arabic");
  return settings;
}

// Built on the light settings, so the two modes differ in colours and mode alone and size checks
// hold in both.
RichTextSettings darkSettings() {
  RichTextSettings settings = lightSettings();
  settings.isDarkMode = true;
  settings.backgroundColor = 0xFF111827;
  settings.textColor = 0xFFFFFFFF;
  return settings;
}

RichTextOptions rightToLeft() {
  RichTextOptions options;
  options.textDirection = Qt::RightToLeft;
  return options;
}

// The model is gone when this returns, so the block has to hold its own runs and styles.
RichTextBlock build(const std::string& json, const RichTextSettings& settings = lightSettings(),
                    const RichTextOptions& options = {}) {
  return RichTextSegmentModel(segmentOf(json), settings, options).build();
}

// A drawn run, flattened: its text and complete style, or an inline callout.
struct Leaf {
  // For a callout this is the raw text between its markers; the parsed form is in content.
  QString text;
  TextStyle style;
  bool callout = false;
  QString tag;  // callouts
  std::vector<Leaf> content;
};

// A group's own style is not handed down here: each leaf must already carry its complete style, or
// the checks on it would see unset fields.
void flatten(const StyledSpan& span, std::vector<Leaf>& out) {
  if (!span.isGroup) {
    out.push_back({span.text, span.style});
    return;
  }
  for (const StyledSpan& child : span.children) flatten(child, out);
}

// Order is kept, so leaves can be checked by position. A callout stays one leaf with its inner
// runs nested under it, which lets describe show callouts within callouts.
std::vector<Leaf> leavesOf(const std::vector<RichRun>& runs) {
  std::vector<Leaf> out;
  for (const RichRun& run : runs) {
    if (run.isSpan()) {
      flatten(run.span, out);
      continue;
    }
    Leaf leaf;
    leaf.callout = true;
    leaf.tag = run.callout->tag;
    leaf.text = run.callout->content;
    leaf.style = run.callout->style;
    leaf.content = leavesOf(run.callout->contentRuns);
    out.push_back(std::move(leaf));
  }
  return out;
}

// The leaves as one readable line: text runs as they stand, emphasis in
// brackets naming its weight, callouts as {TAG:content}.
QString describe(const std::vector<Leaf>& leaves) {
  QString out;
  for (const Leaf& leaf : leaves) {
    if (leaf.callout) {
      // The two-argument arg fills both places in one pass, so a %1 or %2 inside the callout's
      // content is not taken for a place to fill.
      out += QStringLiteral("{%1:%2}").arg(leaf.tag, describe(leaf.content));
      continue;
    }
    // An unset weight counts as regular, so plain text prints bare.
    const int weight = leaf.style.fontWeight.value_or(400);
    const bool italic = leaf.style.fontStyle == FontStyle::Italic;
    // Italic text of regular weight still gets its brackets and prints with 400i.
    if (weight == 400 && !italic) {
      out += leaf.text;
    } else {
      // The text is filled in last, after weight and italic, so a per cent sign in it cannot be
      // taken for a place still to be filled.
      out += QStringLiteral("<%1%2>%3</>").arg(weight).arg(italic ? "i" : "").arg(leaf.text);
    }
  }
  return out;
}

// The first exact match wins, spaces included, so "a " and "a" differ. The pointer is into the
// given list and lasts only as long as the list does, which is why callers keep the leaves in a
// variable. Null when no leaf matches.
const Leaf* leafWithText(const std::vector<Leaf>& leaves, const QString& text) {
  for (const Leaf& leaf : leaves)
    if (leaf.text == text) return &leaf;
  return nullptr;
}

RichTextSegmentModel model(const std::string& json, const RichTextSettings& settings = lightSettings(),
                           const RichTextOptions& options = {}) {
  return RichTextSegmentModel(segmentOf(json), settings, options);
}

// A reader of HTML that fails, as a broken parser would.
RichTextSegmentModel::HtmlParser failingParser() {
  // The return type is written out because a body that only throws would otherwise be deduced as
  // void, which does not fit a parser that returns spans.
  return [](const QString&, const TextStyle&) -> std::vector<StyledSpan> {
    throw maralen::FormatError(QStringLiteral("the reader broke"));
  };
}

}  // namespace

TEST(RichTextSegmentModel, DispatchChoosesHeadingSentenceParagraphHtmlOrPlain) {
  struct Case {
    const char* name;
    std::string json;
    RichTextBlock::Kind kind;
    double bottomMargin;  // text frames: 16 for plain text, 4 for sentences and HTML
    QString shown;
  };
  // The rows show which source wins. edited_text beats html and sentences and is shown as it
  // stands, tags included; a heading marker makes a heading even of a paragraph; a non-empty
  // sentence list beats the text. Seven # signs or a missing space after them make no marker, so
  // the signs stay in the text.
  const std::vector<Case> cases = {
      {"edited text alone, never read as HTML",
       R"({"type":"paragraph","text":"a","html":"<p>b</p>","sentences":[{"text":"c"}],"edited_text":"<b>x</b>"})",
       RichTextBlock::Kind::Text, 16, QStringLiteral("<b>x</b>")},
      {"edited markdown heading", R"({"type":"paragraph","text":"a","edited_text":"## Жаңа тақырып"})",
       RichTextBlock::Kind::Heading, 0, QStringLiteral("Жаңа тақырып")},
      {"edited heading without marker", R"({"type":"heading","text":"a","edited_text":"Өзгерген"})",
       RichTextBlock::Kind::Heading, 0, QStringLiteral("Өзгерген")},
      {"heading type", R"({"type":"heading","text":"Тарау"})", RichTextBlock::Kind::Heading, 0,
       QStringLiteral("Тарау")},
      {"subheading is no heading card", R"({"type":"heading [!SUBHEADING]","text":"Бөлім"})", RichTextBlock::Kind::Text,
       16, QStringLiteral("Бөлім")},
      {"markdown heading in a paragraph", R"({"type":"paragraph","text":"## some words"})",
       RichTextBlock::Kind::Heading, 0, QStringLiteral("some words")},
      {"seven hash signs", R"({"type":"paragraph","text":"####### x"})", RichTextBlock::Kind::Text, 16,
       QStringLiteral("####### x")},
      {"hash signs without a space", R"({"type":"paragraph","text":"##x"})", RichTextBlock::Kind::Text, 16,
       QStringLiteral("##x")},
      {"paragraph of sentences",
       R"({"type":"paragraph","text":"ignored","sentences":[{"text":"Бір."},{"text":"Екі."}]})",
       RichTextBlock::Kind::Text, 4, QStringLiteral("Бір. Екі.")},
      {"empty sentence list falls through", R"({"type":"paragraph","text":"Мәтін","sentences":[]})",
       RichTextBlock::Kind::Text, 16, QStringLiteral("Мәтін")},
      {"sentence type", R"({"type":"sentence","text":"Сөйлем."})", RichTextBlock::Kind::Text, 4,
       QStringLiteral("Сөйлем.")},
      {"sentence whose text holds a start tag", R"({"type":"sentence","text":"<b>Қалың</b> сөз"})",
       RichTextBlock::Kind::Text, 4, QStringLiteral("Қалың сөз")},
      {"plain text with a start tag goes through HTML", R"({"type":"paragraph","text":"a <i>b</i>"})",
       RichTextBlock::Kind::Text, 4, QStringLiteral("a b")},
      {"less-than without a tag is plain", R"({"type":"paragraph","text":"2 < 3 > 1"})", RichTextBlock::Kind::Text, 16,
       QStringLiteral("2 < 3 > 1")},
      {"HTML content", R"({"type":"paragraph","html":"<p>Сәлем</p>"})", RichTextBlock::Kind::Text, 4,
       QStringLiteral("Сәлем\n\n")},
      {"absent text", R"({"type":"paragraph"})", RichTextBlock::Kind::Text, 16, QString()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const RichTextBlock block = build(c.json);
    // Only the half of the block that the kind names is worth reading, so a wrong kind has to stop
    // the test.
    ASSERT_EQ(block.kind, c.kind);
    if (c.kind == RichTextBlock::Kind::Heading) {
      EXPECT_EQ(block.heading.text, c.shown);
      // The marker must be gone from both the text and the runs, as the card holds the two apart.
      EXPECT_EQ(maralen::plainTextOfRuns(block.heading.runs), c.shown);
    } else {
      EXPECT_EQ(maralen::plainTextOfRuns(block.frame.runs), c.shown);
      EXPECT_EQ(block.frame.bottomMargin, c.bottomMargin);
    }
  }
}

TEST(RichTextSegmentModel, BaseStyleFollowsSettingsClassAndTags) {
  const RichTextSegmentModel plain = model(R"({"type":"paragraph","text":"x","underline":true})");
  const TextStyle base = plain.baseTextStyle();
  EXPECT_EQ(base.color, 0xFF000000u);
  EXPECT_EQ(base.fontSize, 20.0);
  EXPECT_EQ(base.letterSpacing, 0.3);
  EXPECT_EQ(base.lineHeight, 1.7);
  EXPECT_EQ(base.decoration, maralen::TextDecoration::makeUnderline());
  EXPECT_EQ(base.fontFamily, QStringLiteral("Noto Sans Arabic"));

  // The highlight replaces the text colour, here the white of the dark settings.
  RichTextOptions highlighted;
  highlighted.isHighlighted = true;
  EXPECT_EQ(model(R"({"type":"paragraph","text":"x"})", darkSettings(), highlighted).baseTextStyle().color,
            RichTextSegmentModel::kHighlight);

  const TextStyle qa = model(R"({"type":"paragraph","text":"x","class":"qa-section"})", darkSettings()).baseTextStyle();
  // 0.78 * 255 = 198.9, rounded to 199 = 0xC7.
  EXPECT_EQ(qa.color, 0xC7FFFFFFu);  // white at 0.78
  EXPECT_EQ(qa.fontWeight, 500);
  EXPECT_EQ(qa.fontStyle, FontStyle::Italic);
  EXPECT_EQ(qa.letterSpacing, 0.2);

  namespace faces = maralen::rich_text_faces;
  struct Case {
    std::string type;
    bool rtl;
    QString family;
    // Empty where the tag changes the face but not the weight; of these rows only the
    // left-to-right subheading sets one.
    std::optional<int> weight;
  };
  // Faces come in pairs, one for each direction. CAUTION has a callout style but no face of its
  // own, so the family from the settings stays.
  const std::vector<Case> cases = {
      {"paragraph [!STORY]", false, faces::tagLeftToRight(), std::nullopt},
      {"paragraph [!DEFINITION]", true, faces::tagRightToLeft(), std::nullopt},
      {"paragraph [!SUBHEADING]", false, faces::subheadingLeftToRight(), 500},
      {"paragraph [!SUBHEADING]", true, faces::subheadingRightToLeft(), std::nullopt},
      {"paragraph [!QUOTE]", false, faces::quoteLeftToRight(), std::nullopt},
      // The quote face comes last and wins.
      {"paragraph [!WARNING] [!QUOTE]", true, faces::quoteRightToLeft(), std::nullopt},
      {"paragraph [!CAUTION]", false, QStringLiteral("Noto Sans Arabic"), std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type + (c.rtl ? " rtl" : " ltr"));
    const TextStyle style =
        model(R"({"type":")" + c.type + R"(","text":"x"})", lightSettings(), c.rtl ? rightToLeft() : RichTextOptions{})
            .baseTextStyle();
    EXPECT_EQ(style.fontFamily, c.family);
    EXPECT_EQ(style.fontWeight, c.weight);
  }
}

TEST(RichTextSegmentModel, DirectionAndAlignmentTable) {
  struct Case {
    const char* name;
    std::string json;
    // Empty leaves the direction to the segment: its style or its HTML, and left to right when
    // neither says rtl.
    std::optional<Qt::LayoutDirection> option;
    Qt::LayoutDirection direction;
    TextAlign shown;
  };
  // Prose is justified whatever its style asks, centre excepted. A poem keeps its own alignment,
  // with left turned to right when the text runs right to left. Case matters in the values: Center
  // is unknown and gives left, and RTL is not rtl. Code from HTML without an alignment falls back
  // to left, while a code sentence falls back to justify.
  const std::vector<Case> cases = {
      {"body text is justified", R"({"type":"paragraph","text":"x"})", std::nullopt, Qt::LeftToRight,
       TextAlign::Justify},
      {"body text ignores a right style", R"({"type":"paragraph","text":"x","style":{"alignment":"right"}})",
       std::nullopt, Qt::LeftToRight, TextAlign::Justify},
      {"body text keeps centre", R"({"type":"paragraph","text":"x","style":{"alignment":"center"}})", std::nullopt,
       Qt::LeftToRight, TextAlign::Center},
      {"body text keeps centre right to left",
       R"({"type":"paragraph","text":"x","style":{"alignment":"center","direction":"rtl"}})", std::nullopt,
       Qt::RightToLeft, TextAlign::Center},
      {"body text right to left is justified", R"({"type":"paragraph","text":"x","style":{"direction":"rtl"}})",
       std::nullopt, Qt::RightToLeft, TextAlign::Justify},
      {"poem right to left without style", R"({"type":"paragraph [!POEM]","text":"x"})", Qt::RightToLeft,
       Qt::RightToLeft, TextAlign::Right},
      {"poem left to right without style", R"({"type":"paragraph [!POEM]","text":"x"})", std::nullopt, Qt::LeftToRight,
       TextAlign::Justify},
      {"poem with an unknown alignment is left",
       R"({"type":"paragraph [!POEM]","text":"x","style":{"alignment":"Center"}})", std::nullopt, Qt::LeftToRight,
       TextAlign::Left},
      {"poem left becomes right in right-to-left text",
       R"({"type":"paragraph [!POEM]","text":"x","style":{"alignment":"left"}})", Qt::RightToLeft, Qt::RightToLeft,
       TextAlign::Right},
      {"any direction value but rtl is left to right", R"({"type":"paragraph","text":"x","style":{"direction":"RTL"}})",
       std::nullopt, Qt::LeftToRight, TextAlign::Justify},
      {"the option wins over the style", R"({"type":"paragraph","text":"x","style":{"direction":"rtl"}})",
       Qt::LeftToRight, Qt::LeftToRight, TextAlign::Justify},
      {"direction and alignment from the HTML",
       R"({"type":"paragraph [!LIST_NUM]","html":"<p dir=\"rtl\" style=\"text-align: center\">x</p>"})", std::nullopt,
       Qt::RightToLeft, TextAlign::Center},
      {"HTML content falls back to left", R"({"type":"paragraph [!CODE]","html":"<p>x</p>"})", std::nullopt,
       Qt::LeftToRight, TextAlign::Left},
      {"HTML end alignment right to left is right", R"({"type":"paragraph [!CODE]","html":"<p align=\"end\">x</p>"})",
       Qt::RightToLeft, Qt::RightToLeft, TextAlign::Right},
      {"HTML start alignment left to right stays start",
       R"({"type":"paragraph [!CODE]","html":"<p style=\"text-align:start\">x</p>"})", std::nullopt, Qt::LeftToRight,
       TextAlign::Start},
      {"prose sentence", R"({"type":"sentence","text":"x","style":{"alignment":"right"}})", std::nullopt,
       Qt::LeftToRight, TextAlign::Justify},
      {"code sentence falls back to justify", R"({"type":"sentence [!CODE]","text":"x"})", std::nullopt,
       Qt::LeftToRight, TextAlign::Justify},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RichTextOptions options;
    options.textDirection = c.option;
    const RichTextBlock block = build(c.json, lightSettings(), options);
    // A heading has no frame to compare, so any other kind ends the test.
    ASSERT_EQ(block.kind, RichTextBlock::Kind::Text);
    EXPECT_EQ(block.frame.direction, c.direction);
    EXPECT_EQ(block.frame.align, c.shown);
  }
}

TEST(RichTextSegmentModel, IndentWidthsAndWhenTheyApply) {
  struct Case {
    std::optional<std::string> indent;
    std::optional<double> fontSize;
    double width;
  };
  // em multiplies the run's size, 2 * 20 = 40, and pt multiplies by 1.33, 12 * 1.33 = 15.96. Outer
  // spaces and case do not matter, and a bare number is taken as pixels. What cannot be read
  // counts as 2em, so abc gives 40, and a run without a size counts as 16, so 2em gives 32.
  const std::vector<Case> cases = {
      {"2em", 20, 40},           {"12pt", 20, 15.96}, {" 24PX ", 20, 24},     {"18", 20, 18},
      {"abc", 20, 40},           {"em", 20, 40},      {std::nullopt, 20, 40}, {std::nullopt, std::nullopt, 32},
      {"2em", std::nullopt, 32}, {"-1em", 20, -20},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.indent.value_or("(none)"));
    // Without an indent the style key is left out, so that row tests the default and not an empty
    // value.
    const std::string style = c.indent ? R"(,"style":{"text-indent":")" + *c.indent + R"("})" : std::string();
    const RichTextSegmentModel m = model(R"({"type":"paragraph","text":"x")" + style + "}");
    TextStyle runStyle;
    runStyle.fontSize = c.fontSize;
    // A tolerance is needed because products such as 12 * 1.33 have no exact binary form.
    EXPECT_NEAR(m.resolveIndentWidth(runStyle), c.width, 1e-9);
  }

  struct Applies {
    const char* name;
    std::string json;
    bool indent;
  };
  // A width can be resolved and still not apply. The centred row has the default 40 and the -3px
  // row a width below zero, and neither indents; nor do the list item, the callout and the title.
  const std::vector<Applies> applies = {
      {"body text", R"({"type":"paragraph","text":"Мәтін"})", true},
      {"centred body text", R"({"type":"paragraph","text":"Мәтін","style":{"alignment":"center"}})", false},
      {"a negative indent", R"({"type":"paragraph","text":"Мәтін","style":{"text-indent":"-3px"}})", false},
      {"list dot", R"({"type":"paragraph [!LIST_DOT]","text":"Мәтін"})", false},
      {"callout", R"({"type":"paragraph [!TIP]","text":"Мәтін"})", false},
      {"title tag", R"({"type":"paragraph [!TITLE]","text":"Мәтін"})", false},
      {"sentences", R"({"type":"paragraph","sentences":[{"text":"Бір."}]})", true},
  };
  for (const Applies& c : applies) {
    SCOPED_TRACE(c.name);
    const RichTextFrame frame = build(c.json).frame;
    EXPECT_EQ(frame.indentFirstLine, c.indent);
    if (c.indent) {
      EXPECT_EQ(frame.firstLineIndent, 40);
    }
  }
}

TEST(RichTextSegmentModel, SignatureLines) {
  struct Case {
    QString text;
    TextAlign align;
    bool signature;
  };
  // A signature is a line aligned to the right or the end whose first shown character is a dash:
  // hyphen, en dash or em dash. Tags and spaces are passed over before that look, and a line of
  // tags alone has no first character, so it is none. The same text aligned left or justified is
  // not signed.
  const std::vector<Case> cases = {
      {QStringLiteral("\u2014 Абай"), TextAlign::Right, true},
      {QStringLiteral("  - Абай"), TextAlign::End, true},
      {QStringLiteral("<i>\u2013 Абай</i>"), TextAlign::Right, true},
      {QStringLiteral("\u2014 Абай"), TextAlign::Left, false},
      {QStringLiteral("\u2014 Абай"), TextAlign::Justify, false},
      {QStringLiteral("<b></b>  "), TextAlign::Right, false},
      {QStringLiteral("Абай \u2014"), TextAlign::Right, false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(RichTextSegmentModel::isSignatureLine(c.text, c.align), c.signature) << c.text.toStdString();

  // A poem aligned right that begins with a dash is signed; a paragraph with
  // the same style is prose and is not; sentences never are.
  const RichTextFrame poem =
      build(R"({"type":"paragraph [!POEM]","text":"— Абай","style":{"alignment":"right"}})").frame;
  // The run is read by index next, so its presence has to be certain first.
  ASSERT_EQ(poem.runs.size(), 1u);
  const TextStyle signature = poem.runs[0].span.style;
  EXPECT_EQ(signature.fontStyle, FontStyle::Italic);
  EXPECT_EQ(signature.fontWeight, 500);
  // 95 % of the size: 20 * 0.95 = 19.
  EXPECT_DOUBLE_EQ(*signature.fontSize, 19);
  EXPECT_EQ(signature.color, 0xFF4B5563u);
  EXPECT_EQ(signature.letterSpacing, 0.4);
  EXPECT_EQ(poem.align, TextAlign::Right);

  const RichTextFrame prose = build(R"({"type":"paragraph","text":"— Абай","style":{"alignment":"right"}})").frame;
  // Prose gives up its right alignment for justify, and a justified line is no signature, as in
  // the table above.
  EXPECT_FALSE(prose.runs[0].span.style.fontStyle.has_value());
  EXPECT_EQ(prose.align, TextAlign::Justify);

  const RichTextFrame sentences =
      build(R"({"type":"paragraph [!POEM]","style":{"alignment":"right"},"sentences":[{"text":"— Абай"}]})").frame;
  EXPECT_FALSE(sentences.runs[0].span.style.fontStyle.has_value());
  EXPECT_EQ(sentences.align, TextAlign::Right);
}

TEST(RichTextSegmentModel, FramesAndCssClassBoxes) {
  using Kind = RichTextFrame::Kind;
  struct Case {
    const char* name;
    std::string json;
    Kind kind;
    // Space outside the frame, with the fourth number below: the 16 of the plain row is the bottom
    // margin of plain text.
    maralen::EdgeInsets margin;
    maralen::EdgeInsets padding;
    // Whether a box is drawn. A frame of kind CssClass can go without one, as qa-section does.
    bool box;
  };
  // The class counts only when no tag frames a callout. For a tag callout the frame has neither
  // padding nor box of its own; the callout model's card for TIP brings its padding of 14 and 12.
  const std::vector<Case> cases = {
      {"plain", R"({"type":"paragraph","text":"x"})", Kind::Plain, {0, 0, 0, 16}, {16, 16, 16, 16}, false},
      {"sentence", R"({"type":"sentence","text":"x"})", Kind::Plain, {0, 0, 0, 4}, {16, 16, 16, 16}, false},
      {"qa-section",
       R"({"type":"paragraph","text":"x","class":"qa-section"})",
       Kind::CssClass,
       {0, 0, 0, 4},
       {},
       false},
      {"sidebar",
       R"({"type":"paragraph","text":"x","class":"sidebar"})",
       Kind::CssClass,
       {0, 20, 0, 20},
       {16, 16, 16, 16},
       true},
      {"note",
       R"({"type":"paragraph","text":"x","class":"note"})",
       Kind::CssClass,
       {0, 12, 0, 12},
       {16, 16, 16, 16},
       true},
      {"other class",
       R"({"type":"paragraph","text":"x","class":"aside"})",
       Kind::CssClass,
       {0, 12, 0, 12},
       {12, 10, 12, 10},
       true},
      {"a tag callout wins over the class",
       R"({"type":"paragraph [!TIP]","text":"x","class":"note"})",
       Kind::TagCallout,
       {0, 12, 0, 12},
       {},
       false},
      {"list dot alone is no callout",
       R"({"type":"paragraph [!LIST_DOT]","text":"x"})",
       Kind::Plain,
       {0, 0, 0, 16},
       {16, 16, 16, 16},
       false},
      {"a title tag frames a callout",
       R"({"type":"paragraph [!TITLE]","text":"x"})",
       Kind::TagCallout,
       {0, 12, 0, 12},
       {},
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const RichTextFrame frame = build(c.json).frame;
    EXPECT_EQ(frame.kind, c.kind);
    EXPECT_EQ(frame.margin, c.margin);
    EXPECT_EQ(frame.padding, c.padding);
    EXPECT_EQ(frame.box.has_value(), c.box);
  }

  // The two tags work side by side: the dot sets a flag and is left out of the tags that choose
  // the callout's style.
  const RichTextFrame tipAndDot = build(R"({"type":"paragraph [!LIST_DOT] [!TIP]","text":"x"})").frame;
  EXPECT_TRUE(tipAndDot.listDot);
  EXPECT_EQ(tipAndDot.calloutTags, QStringList{QStringLiteral("TIP")});
  EXPECT_EQ(tipAndDot.listDotStyle.fontWeight, 600);
  EXPECT_EQ(tipAndDot.listDotStyle.color, 0xCC000000u);

  // Light mode: the light blue card sinks 42 % toward the white page.
  const RichTextFrame lightNote = build(R"({"type":"paragraph","text":"x","class":"note"})").frame;
  // For red: 255 + (227 - 255) * 0.42 is about 243, still close to white.
  EXPECT_EQ(lightNote.box->fill, RichTextSegmentModel::mixColors(0xFFFFFFFF, 0xFFE3F2FD, 0.42));
  EXPECT_EQ(lightNote.box->borderColor, 0xD92196F3u);  // 0.85
  EXPECT_EQ(lightNote.box->radius, 8);

  // Dark mode on a near-black page: 14 % toward the blue, close to the page.
  const RichTextFrame darkNote = build(R"({"type":"paragraph","text":"x","class":"note"})", darkSettings()).frame;
  const QRgb fill = *darkNote.box->fill;
  EXPECT_EQ(fill, RichTextSegmentModel::mixColors(0xFF111827, 0xFFE3F2FD, 0.14));
  // This bound does not rely on mixColors: red is 17 + 210 * 0.14, about 46, which is under 0x40 =
  // 64, while a mix the wrong way round would give about 198.
  EXPECT_LT(qRed(fill), 0x40);
  EXPECT_EQ(darkNote.box->borderColor, 0x8C2196F3u);  // 0.55

  const RichTextFrame other = build(R"({"type":"paragraph","text":"x","class":"aside"})", darkSettings()).frame;
  // A class without rules of its own gets a bar 4 wide at the left. In dark mode its fill is white
  // at about 5 %, not a mix with the page.
  EXPECT_EQ(other.box->fill, 0x0DFFFFFFu);
  EXPECT_EQ(other.box->borderWidth, 4);
  EXPECT_EQ(other.box->borderSides, maralen::BoxStyle::BorderSides::Left);
  const RichTextFrame otherLight = build(R"({"type":"paragraph","text":"x","class":"aside"})").frame;
  EXPECT_EQ(otherLight.box->fill, RichTextSegmentModel::mixColors(0xFFFFFFFF, 0xFFF5F5F5, 0.5));

  RichTextOptions flat;
  flat.flatLayout = true;
  const RichTextFrame flatNote =
      build(R"({"type":"paragraph","text":"x","class":"note"})", lightSettings(), flat).frame;
  // The flat layout takes away only the box; the margin and padding of the class stay.
  EXPECT_FALSE(flatNote.box.has_value());
  EXPECT_EQ(flatNote.margin, (maralen::EdgeInsets{0, 12, 0, 12}));
  EXPECT_EQ(flatNote.padding, maralen::EdgeInsets::all(16));
}

TEST(RichTextSegmentModel, DarkAdaptationOfCalloutColours) {
  const RichTextSegmentModel dark = model(R"({"type":"paragraph","text":"x"})", darkSettings());
  const RichTextSegmentModel light = model(R"({"type":"paragraph","text":"x"})");
  struct Case {
    QRgb color;
    QRgb darkBg;
    QRgb lightBg;
  };
  // A colour is mixed only if it is both light enough and more than 0.8 opaque: 0xCD is 205 / 255
  // = 0.804 and qualifies, 0xCC does not. The page is the starting point of the mix, so the
  // callout's own share is 0.14 in dark mode and 0.42 in light mode.
  const std::vector<Case> cases = {
      // Light and opaque: mixed toward the page.
      {0xFFE8F5E9, RichTextSegmentModel::mixColors(0xFF111827, 0xFFE8F5E9, 0.14),
       RichTextSegmentModel::mixColors(0xFFFFFFFF, 0xFFE8F5E9, 0.42)},
      // Mid-tone: too dark for light mode's rule, light enough for dark mode's.
      {0xFF90CAF9, RichTextSegmentModel::mixColors(0xFF111827, 0xFF90CAF9, 0.14), 0xFF90CAF9},
      // Translucent fills stay.
      {0x0F6366F1, 0x0F6366F1, 0x0F6366F1},
      // Opacity must be above 0.8 (0xCC is exactly 0.8).
      {0xCDFFFFFF, RichTextSegmentModel::mixColors(0xFF111827, 0xCDFFFFFF, 0.14),
       RichTextSegmentModel::mixColors(0xFFFFFFFF, 0xCDFFFFFF, 0.42)},
      {0xCCFFFFFF, 0xCCFFFFFF, 0xCCFFFFFF},
      // Dark fills stay.
      {0xFF0B1220, 0xFF0B1220, 0xFF0B1220},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(dark.adaptCalloutBg(c.color), c.darkBg) << std::hex << c.color;
    EXPECT_EQ(light.adaptCalloutBg(c.color), c.lightBg) << std::hex << c.color;
  }
  // An accent gives way to the text colour only on a dark page and only when it is too dark
  // itself. The orange is bright enough and stays, and light mode leaves even the dark blue as it
  // is.
  EXPECT_EQ(dark.adaptCalloutAccent(0xFF1F2A50), 0xFFFFFFFFu);
  EXPECT_EQ(dark.adaptCalloutAccent(0xFF2E7D32), 0xFFFFFFFFu);  // luminance 0.155
  EXPECT_EQ(dark.adaptCalloutAccent(0xFFF57C00), 0xFFF57C00u);
  EXPECT_EQ(light.adaptCalloutAccent(0xFF1F2A50), 0xFF1F2A50u);
  // Mixing is per channel, alpha included.
  EXPECT_EQ(RichTextSegmentModel::mixColors(0x00000000, 0xFFFFFFFF, 0.5), 0x80808080u);
}

TEST(RichTextSegmentModel, InlineMarkersAndEmphasis) {
  struct Case {
    QString text;
    QString shown;
  };
  // [B] and ** give 700, [I] gives 600 upright and * gives 600 italic. Cyrillic В is accepted for
  // B, and a second opening token closes the first. ** may span a line break and * may not. An
  // escaped * is no marker, and its backslash stays in the text. Quotation marks turn bold
  // together with what they hold. Direction marks and the byte order mark are removed.
  const std::vector<Case> cases = {
      {QStringLiteral("a [b]x[/b] c"), QStringLiteral("a <700>x</> c")},
      {QStringLiteral("[ В ]x[ /в ]"), QStringLiteral("<700>x</>")},
      {QStringLiteral("[B]x[B] y"), QStringLiteral("<700>x</> y")},
      {QStringLiteral("[B]x[B/]"), QStringLiteral("<700>x</>")},
      {QStringLiteral("[I]x[/I]"), QStringLiteral("<600>x</>")},
      {QStringLiteral("*x*"), QStringLiteral("<600i>x</>")},
      {QStringLiteral("**[B]x[/B]**"), QStringLiteral("<700>x</>")},
      {QStringLiteral("[B]**x**[/B]"), QStringLiteral("<700>**x**</>")},
      {QStringLiteral("\\*x* y"), QStringLiteral("\\*x* y")},
      {QStringLiteral("*a\nb*"), QStringLiteral("*a\nb*")},
      {QStringLiteral("**a\nb**"), QStringLiteral("<700>a\nb</>")},
      {QStringLiteral("Ол \"жақсы\" деді"), QStringLiteral("Ол <700>\"жақсы\"</> деді")},
      {QStringLiteral("Ол \u00abжақсы\u00bb деді"), QStringLiteral("Ол <700>\u00abжақсы\u00bb</> деді")},
      {QStringLiteral("Ол \u201cжақсы\u201d деді"), QStringLiteral("Ол <700>\u201cжақсы\u201d</> деді")},
      {QStringLiteral("[TERM]сөз[/TERM]"), QStringLiteral("<700>сөз</>")},
      {QStringLiteral("a [NOTE] b"), QStringLiteral("a  b")},
      {QStringLiteral("> [!NOTE]: x"), QStringLiteral("x")},
      {QStringLiteral("[!TIP] \u2014 [!NOTE] x"), QStringLiteral("x")},
      {QStringLiteral("## Тақырып"), QStringLiteral("Тақырып")},
      {QStringLiteral("[TIP]  [/TIP] y"), QStringLiteral(" y")},
      {QStringLiteral("[LINK href]сілтеме[/LINK]"), QStringLiteral("сілтеме")},
      // 28 characters from "[" to "]": not made a marker, so no bold; the
      // stray token is then removed.
      {QStringLiteral("[ b                        ]x[/B]"), QStringLiteral("x")},
      {QStringLiteral("[ b                       ]x[/B]"), QStringLiteral("<700>x</>")},
      {QStringLiteral("a\u200Fb\u202Bc\u2066d\u2069e\uFEFF\u061Cf"), QStringLiteral("abcdef")},
      {QString(), QString()},
  };
  for (const Case& c : cases) {
    const RichTextSegmentModel m = model(R"({"type":"paragraph","text":"x"})");
    const std::vector<RichRun> runs = m.parseTextAndBoldQuotes(c.text, m.baseTextStyle());
    EXPECT_EQ(describe(leavesOf(runs)), c.shown) << c.text.toStdString();
    // Even empty text gives a run. The line above cannot show that, since no runs and one empty
    // run print alike.
    ASSERT_FALSE(runs.empty());
  }
}

TEST(RichTextSegmentModel, EmphasisColoursInBothModes) {
  struct Case {
    QString text;
    QString word;
    QRgb light;
    QRgb dark;
    std::optional<FontStyle> fontStyle;
  };
  // [I] sets an upright style outright, where the other three leave it open. ** adds weight but no
  // colour, so it shows the text colour of each mode.
  const std::vector<Case> cases = {
      {QStringLiteral("[B]сөз[/B]"), QStringLiteral("сөз"), 0xFF8B4513, 0xFFD99B66, std::nullopt},
      {QStringLiteral("[I]сөз[/I]"), QStringLiteral("сөз"), 0xFF8B4513, 0xFFD99B66, FontStyle::Normal},
      {QStringLiteral("[TERM]сөз[/TERM]"), QStringLiteral("сөз"), 0xFF0891B2, 0xFF38BDF8, std::nullopt},
      {QStringLiteral("**сөз**"), QStringLiteral("сөз"), 0xFF000000, 0xFFFFFFFF, std::nullopt},
  };
  for (const Case& c : cases) {
    for (const bool dark : {false, true}) {
      const RichTextSegmentModel m =
          model(R"({"type":"paragraph","text":"x"})", dark ? darkSettings() : lightSettings());
      const std::vector<Leaf> leaves = leavesOf(m.parseTextAndBoldQuotes(c.text, m.baseTextStyle()));
      const Leaf* leaf = leafWithText(leaves, c.word);
      ASSERT_TRUE(leaf) << c.text.toStdString();
      EXPECT_EQ(leaf->style.color, dark ? c.dark : c.light) << c.text.toStdString();
      EXPECT_EQ(leaf->style.fontStyle, c.fontStyle);
    }
  }
  const RichTextSegmentModel m = model(R"({"type":"paragraph","text":"x"})");
  // Taken as a copy, because the list it comes from is a temporary.
  const Leaf term = leavesOf(m.parseTextAndBoldQuotes(QStringLiteral("[TERM]x[/TERM]"), m.baseTextStyle()))[0];
  EXPECT_EQ(term.style.decoration, maralen::TextDecoration::makeUnderline());
  // The underline is coloured apart from the word, which is 0xFF0891B2 in light mode.
  EXPECT_EQ(term.style.decorationColor, 0xFF06B6D4u);
  EXPECT_EQ(term.style.decorationThickness, 1.5);
}

TEST(RichTextSegmentModel, CanonicalMarkerTokens) {
  struct Case {
    QString token;
    // Empty means that the token is not an inline marker.
    std::optional<QString> canonical;
  };
  // Synonyms and Kazakh names fold into one tag, so Success and кеңес both give TIP. A slash after
  // the name moves to the front, and a * before the bracket is dropped. The ! is dropped for B but
  // kept for NOTE and HUMOR, so [!NOTE] stays distinct from [NOTE]. TITLE can tag a whole segment
  // but is no inline marker.
  const std::vector<Case> cases = {
      {QStringLiteral("[b]"), QStringLiteral("[B]")},
      {QStringLiteral("[!B]"), QStringLiteral("[B]")},
      {QStringLiteral("[TERM/]"), QStringLiteral("[/TERM]")},
      {QStringLiteral("[ /в ]"), QStringLiteral("[/B]")},
      {QStringLiteral("[і]"), QStringLiteral("[I]")},
      {QStringLiteral("[кеңес]"), QStringLiteral("[TIP]")},
      {QStringLiteral("[Success]"), QStringLiteral("[TIP]")},
      {QStringLiteral("[/caution]"), QStringLiteral("[/WARNING]")},
      {QStringLiteral("[!NOTE]"), QStringLiteral("[!NOTE]")},
      {QStringLiteral("[/!humor]"), QStringLiteral("[/!HUMOR]")},
      {QStringLiteral("[QUOTE*]"), QStringLiteral("[QUOTE]")},
      {QStringLiteral("[/ФАКТІ*]"), QStringLiteral("[/FACT]")},
      {QStringLiteral("[\u200FB\u202C]"), QStringLiteral("[B]")},
      {QStringLiteral("[TITLE]"), std::nullopt},
      {QStringLiteral("[X]"), std::nullopt},
      {QStringLiteral("[]"), std::nullopt},
      {QStringLiteral("[/]"), std::nullopt},
      {QStringLiteral("[**]"), std::nullopt},
  };
  for (const Case& c : cases)
    EXPECT_EQ(RichTextSegmentModel::canonicalizeInlineMarkerToken(c.token), c.canonical) << c.token.toStdString();

  // In running text, what is no marker stays as written: [y] is unknown, and the last token has no
  // closing bracket.
  EXPECT_EQ(RichTextSegmentModel::normalizeInlineMarkerTokens(QStringLiteral("a [b]x[ /B ] [y] [кеңес")),
            QStringLiteral("a [B]x[/B] [y] [кеңес"));
}

TEST(RichTextSegmentModel, InlineCallouts) {
  struct Case {
    const char* name;
    // The segment's type with its tags, because a callout of the segment's own kind is unwrapped
    // and not nested.
    std::string type;
    QString text;
    QString shown;
  };
  // A pair may close with a leading slash, with the opening token again or with a trailing slash.
  // A callout with blank content leaves nothing, so the spaces on both sides of it remain. When a
  // text holds only callouts, the line break between them is dropped.
  const std::vector<Case> cases = {
      {"a callout in running text", "paragraph", QStringLiteral("Алды [TIP]Кеңес[/TIP] соңы"),
       QStringLiteral("Алды {TIP:Кеңес} соңы")},
      {"a Kazakh key", "paragraph", QStringLiteral("[КЕҢЕС]x[/КЕҢЕС]"), QStringLiteral("{TIP:x}")},
      {"lower-case Kazakh key", "paragraph", QStringLiteral("[кеңес]x[/кеңес]"), QStringLiteral("{TIP:x}")},
      {"closing written as the tag again or with a trailing slash", "paragraph",
       QStringLiteral("[NOTE]a[NOTE] b [INFO]c[INFO/]"), QStringLiteral("{NOTE:a} b {INFO:c}")},
      {"quote markers become a quote callout", "paragraph", QStringLiteral("[QUOTE*]x[/QUOTE*]"),
       QStringLiteral("{QUOTE:x}")},
      {"blank content disappears", "paragraph", QStringLiteral("a [TIP]  [/TIP] b"), QStringLiteral("a  b")},
      {"the segment's own callout is not nested", "paragraph [!TIP]", QStringLiteral(" [TIP]x[/TIP] "),
       QStringLiteral("x")},
      {"only callouts: blocks and no text", "paragraph", QStringLiteral("[TIP]a[/TIP]\n[WARNING]b[/WARNING]"),
       QStringLiteral("{TIP:a}{WARNING:b}")},
      {"a callout inside bold takes the bold style", "paragraph", QStringLiteral("[B]x [DIVIDER]y[/DIVIDER][/B]"),
       QStringLiteral("<700>x </>{DIVIDER:<700>y</>}")},
      {"nested callouts", "paragraph", QStringLiteral("[NOTE]a [TIP]b[/TIP] c[/NOTE]"),
       QStringLiteral("{NOTE:a {TIP:b} c}")},
      {"an unpaired token is removed", "paragraph", QStringLiteral("a [NOTE] b"), QStringLiteral("a  b")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const RichTextSegmentModel m = model(R"({"type":")" + c.type + R"(","text":"x"})");
    EXPECT_EQ(describe(leavesOf(m.parseTextAndBoldQuotes(c.text, m.baseTextStyle()))), c.shown);
  }

  // A callout inside a quotation has the quotation's bold weight as its base.
  const RichTextSegmentModel m = model(R"({"type":"paragraph","text":"x"})");
  const std::vector<Leaf> quoted =
      leavesOf(m.parseTextAndBoldQuotes(QStringLiteral("\"a [FACT]b[/FACT]\""), m.baseTextStyle()));
  // The opening mark with its text, then the callout, then the closing mark.
  ASSERT_EQ(quoted.size(), 3u);
  ASSERT_TRUE(quoted[1].callout);
  EXPECT_EQ(quoted[1].style.fontWeight, 700);

  std::vector<RichTextSegmentModel::InlineCalloutEntry> entries;
  // Each pair is swapped for a placeholder whose number is its index in the entries, so the text
  // and the list must stay in step. The tag is stored in canonical form, which makes Danger a
  // WARNING here, and the opening and closing tokens may differ in case.
  EXPECT_EQ(m.extractInlineCalloutTags(QStringLiteral("[tip]a[/tip] [Danger]b[/danger]"), entries),
            QStringLiteral("___CALLOUT_0___ ___CALLOUT_1___"));
  EXPECT_EQ(entries,
            (std::vector<RichTextSegmentModel::InlineCalloutEntry>{{QStringLiteral("TIP"), QStringLiteral("a")},
                                                                   {QStringLiteral("WARNING"), QStringLiteral("b")}}));
}

TEST(RichTextSegmentModel, WrittenPlaceholdersNeitherLoopNorMultiply) {
  // Texts that write the markers' own placeholders: each run is drawn once.
  const RichTextSegmentModel m = model(R"({"type":"paragraph","text":"x"})");
  // Each added pair names the one before it twice. With pairs numbered from 0 and written
  // placeholders expanded, pair 1 would hold two copies of pair 0, pair 2 four, and pair 40 would
  // hold 2 to the power of 40.
  QString chain = QStringLiteral("[B]a[/B]");
  for (int i = 0; i < 40; ++i) chain += QStringLiteral(" [B]___BOLD_%1______BOLD_%1___[/B]").arg(i);
  // The first three texts name themselves, which would never end if followed. The fourth has a
  // number too large for 64 bits.
  const std::vector<QString> texts = {
      QStringLiteral("[B]___BOLD_0___[/B]"),
      QStringLiteral("**___MD_BOLD_0___**"),
      QStringLiteral("[TIP]___CALLOUT_0___[/TIP] x"),
      QStringLiteral("___BOLD_99999999999999999999999___ y"),
      chain,
  };
  for (const QString& text : texts) {
    const std::vector<Leaf> leaves = leavesOf(m.parseTextAndBoldQuotes(text, m.baseTextStyle()));
    // The longest text has 41 pairs with spaces between them, about 80 pieces, so a limit of 200
    // leaves room and still catches doubling.
    EXPECT_LT(leaves.size(), 200u) << text.left(60).toStdString();
  }
  // A number that belongs to no marker vanishes, and the text after it stays.
  EXPECT_EQ(describe(leavesOf(m.parseTextAndBoldQuotes(QStringLiteral("___BOLD_3___ y"), m.baseTextStyle()))),
            QStringLiteral(" y"));
}

TEST(RichTextSegmentModel, HeadingLevelsCardAndBar) {
  struct Case {
    std::string json;
    bool rtl;
    // The level read back from the card, which can differ from the one in the JSON.
    int level;
    QRgb accent;
    int weight;
    double size;  // at font size 20
  };
  // Sizes are 20 times a factor for level and direction: level 1 has 1.5 left to right and 1.2
  // right to left, so 30 and 24. Levels 0 and 9 keep their number, borrow the accent of level 1
  // and get 1.2 or 1.08. Hash signs beat the level field: ### with level 1 is level 3.
  const std::vector<Case> cases = {
      {R"({"type":"heading","text":"x"})", false, 1, 0xFF2F6FB6, 800, 30},
      {R"({"type":"heading","text":"x"})", true, 1, 0xFF2F6FB6, 800, 24},
      {R"({"type":"heading","text":"x","level":2})", false, 2, 0xFF00ACC1, 700, 26},
      {R"({"type":"heading","text":"x","level":2})", true, 2, 0xFF00ACC1, 700, 22.4},
      {R"({"type":"heading","text":"x","level":3})", false, 3, 0xFFFF6B6B, 600, 23.4},
      {R"({"type":"heading","text":"x","level":4})", false, 4, 0xFF6B5B95, 600, 22},
      {R"({"type":"heading","text":"x","level":5})", true, 5, 0xFFFF9800, 500, 20},
      {R"({"type":"heading","text":"x","level":6})", true, 6, 0xFF4CAF50, 500, 18},
      {R"({"type":"heading","text":"x","level":9})", false, 9, 0xFF2F6FB6, 600, 24},
      {R"({"type":"heading","text":"x","level":9})", true, 9, 0xFF2F6FB6, 600, 21.6},
      {R"({"type":"heading","text":"x","level":0})", false, 0, 0xFF2F6FB6, 600, 24},
      {R"({"type":"heading","text":"### x","level":1})", false, 3, 0xFFFF6B6B, 600, 23.4},
      {R"({"type":"paragraph","text":"#### x"})", false, 4, 0xFF6B5B95, 600, 22},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.json + (c.rtl ? " rtl" : ""));
    const RichTextBlock block = build(c.json, lightSettings(), c.rtl ? rightToLeft() : RichTextOptions{});
    ASSERT_EQ(block.kind, RichTextBlock::Kind::Heading);
    const HeadingCard& card = block.heading;
    EXPECT_EQ(card.level, c.level);
    EXPECT_EQ(card.accent, c.accent);
    EXPECT_EQ(card.style.fontWeight, c.weight);
    EXPECT_NEAR(*card.style.fontSize, c.size, 1e-9);
    EXPECT_EQ(card.style.color, 0xFF0F172Au);
    EXPECT_EQ(card.direction, c.rtl ? Qt::RightToLeft : Qt::LeftToRight);
  }

  const HeadingCard light = build(R"({"type":"heading","text":"x"})").heading;
  EXPECT_EQ(light.fill, RichTextSegmentModel::mixColors(0xFFFFFFFF, 0xFFFFFFFF, 0.45));
  EXPECT_EQ(light.borderColor, 0x0F000000u);
  EXPECT_EQ(light.shadowColor, 0x17000000u);
  const HeadingCard dark = build(R"({"type":"heading","text":"x"})", darkSettings()).heading;
  // The card's colour has the larger share here: red is 17 + 13 * 0.72, about 26, between the
  // page's 17 and the card's 30.
  EXPECT_EQ(dark.fill, RichTextSegmentModel::mixColors(0xFF111827, 0xFF1E293B, 0.72));
  EXPECT_EQ(dark.borderColor, 0x14FFFFFFu);
  EXPECT_EQ(dark.shadowColor, 0x47000000u);
  EXPECT_EQ(dark.style.color, 0xFFFFFFFFu);
  EXPECT_EQ(dark.minHeight, 80);
  EXPECT_EQ(dark.barHeight, 14);
  EXPECT_EQ(dark.padding, (maralen::EdgeInsets{24, 16, 24, 20}));

  // A title heading takes the quote face in both directions.
  for (const bool rtl : {false, true}) {
    // The direction changes in the loop while the expected face does not, unlike the quote faces
    // of the base style, which go by direction.
    const HeadingCard title =
        build(R"({"type":"heading [!TITLE]","text":"x"})", lightSettings(), rtl ? rightToLeft() : RichTextOptions{})
            .heading;
    EXPECT_EQ(title.style.fontFamily, maralen::rich_text_faces::quoteRightToLeft());
  }
}

TEST(RichTextSegmentModel, HeadingHtmlRunsTakeTheHeadingSize) {
  // Level 2 at size 20 is 20 * 1.3 = 26. The span asks for 9px and a line height of 3, and an h1
  // stands inside a level 2 card; all give way, so the card keeps one size throughout.
  const HeadingCard card =
      build(
          R"({"type":"heading","text":"plain","level":2,"html":"<span style=\"font-size:9px;line-height:3\">a</span> <h1>b</h1>"})")
          .heading;
  ASSERT_TRUE(card.fromHtml);
  const std::vector<Leaf> leaves = leavesOf(card.runs);
  ASSERT_FALSE(leaves.empty());
  for (const Leaf& leaf : leaves) {
    EXPECT_DOUBLE_EQ(*leaf.style.fontSize, 26) << leaf.text.toStdString();
    EXPECT_DOUBLE_EQ(*leaf.style.lineHeight, 1.7);
  }
  EXPECT_TRUE(leafWithText(leaves, QStringLiteral("a")));

  // A reader that fails: the heading shows its plain text.
  const HeadingCard failed = RichTextSegmentModel(segmentOf(R"({"type":"heading","text":"Жай","html":"<b>x</b>"})"),
                                                  lightSettings(), {}, failingParser())
                                 .build()
                                 .heading;
  // The throw is caught inside build(): the flag is false and the card shows the text field, not
  // the html.
  EXPECT_FALSE(failed.fromHtml);
  EXPECT_EQ(maralen::plainTextOfRuns(failed.runs), QStringLiteral("Жай"));

  // A fragment the reader cannot read comes back whole as one run at the
  // heading size.
  QString deep;
  // 1100 open tags go past the nesting limit of the reader. Such a refusal is not a throw: the
  // source comes back as text, so fromHtml stays true below.
  for (int i = 0; i < 1100; ++i) deep += QStringLiteral("<b>");
  deep += QStringLiteral("x");
  Json json = {{"type", "heading"}, {"text", "Жай"}, {"html", deep.toStdString()}};
  const HeadingCard refused = RichTextSegmentModel(Segment::fromJson(json), lightSettings()).build().heading;
  ASSERT_TRUE(refused.fromHtml);
  const std::vector<Leaf> refusedLeaves = leavesOf(refused.runs);
  ASSERT_EQ(refusedLeaves.size(), 1u);
  EXPECT_EQ(refusedLeaves[0].text, deep);
  // No level is given, so this is level 1: 20 * 1.5 = 30.
  EXPECT_DOUBLE_EQ(*refusedLeaves[0].style.fontSize, 30);
}

TEST(RichTextSegmentModel, SentencesAndParagraphs) {
  struct Case {
    const char* name;
    std::string json;
    QString shown;
  };
  // Sentences are joined with a space and their markers read across the joins, so a marker may
  // open in one and close in another, with the joining space inside the bold. A sentence's html is
  // used in place of its text, and a text that looks like HTML is read as HTML.
  const std::vector<Case> cases = {
      {"three plain sentences", R"({"type":"paragraph","sentences":[{"text":"Бір."},{"text":"Екі."},{"text":"Үш."}]})",
       QStringLiteral("Бір. Екі. Үш.")},
      {"bold across sentences", R"({"type":"paragraph","sentences":[{"text":"Бір [B]сөз"},{"text":"және[/B] соңы."}]})",
       QStringLiteral("Бір <700>сөз және</> соңы.")},
      {"markers across sentences with HTML",
       R"({"type":"paragraph","sentences":[{"text":"x","html":"<p>a **b"},{"text":"c** d"}]})",
       QStringLiteral("a <700>b c</> d\n\n")},
      {"a sentence's html", R"({"type":"paragraph","sentences":[{"text":"x","html":"<i>a</i>"},{"text":"b"}]})",
       QStringLiteral("<400i>a</> b")},
      {"a sentence's text that looks like HTML", R"({"type":"paragraph","sentences":[{"text":"<b>a</b>"}]})",
       QStringLiteral("<700>a</>")},
      {"sentence segment from html", R"({"type":"sentence","text":"x","html":"<u>y</u>"})", QStringLiteral("y")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const RichTextFrame frame = build(c.json).frame;
    EXPECT_EQ(describe(leavesOf(frame.runs)), c.shown);
    EXPECT_EQ(frame.bottomMargin, 4);
  }

  // The reader fails for a sentence with HTML: its text, in one run.
  const RichTextFrame failed =
      RichTextSegmentModel(
          segmentOf(R"({"type":"paragraph","sentences":[{"text":"a [B]b[/B]","html":"<p>x</p>"},{"text":"c"}]})"),
          lightSettings(), {}, failingParser())
          .build()
          .frame;
  // One failing sentence sends the whole paragraph to the fallback, so the second sentence is
  // joined on and the [B] markers show as written.
  EXPECT_EQ(describe(leavesOf(failed.runs)), QStringLiteral("a [B]b[/B] c"));
  const RichTextFrame failedSentence =
      RichTextSegmentModel(segmentOf(R"({"type":"sentence","text":"a [B]b[/B]","html":"<p>x</p>"})"), lightSettings(),
                           {}, failingParser())
          .build()
          .frame;
  EXPECT_EQ(describe(leavesOf(failedSentence.runs)), QStringLiteral("a [B]b[/B]"));
}

TEST(RichTextSegmentModel, HtmlContentRuns) {
  struct Case {
    const char* name;
    std::string html;
    QString text;
  };
  // The end of a paragraph or list adds two line breaks, br one. Each list item starts with its
  // marker and a no-break space, which keeps marker and text on one line. A nested list changes to
  // the hollow bullet and follows its parent's text after two spaces.
  const std::vector<Case> cases = {
      {"paragraphs end with a blank line", "<p>a</p><p>b</p>", QStringLiteral("a\n\nb\n\n")},
      {"a line break", "a<br>b", QStringLiteral("a\nb")},
      {"a rule", "a<hr>b", QStringLiteral("a\n-----\nb")},
      {"a bulleted list", "<ul><li>x</li><li>y</li></ul>", QStringLiteral("\u2022\u00A0x\n\u2022\u00A0y\n\n")},
      // Inside an item nothing breaks the line before a nested list.
      {"a numbered list with a nested one", "<ol><li>a<ul><li>b</li></ul></li><li>c</li></ol>",
       QStringLiteral("1.\u00A0a  \u25E6\u00A0b\n2.\u00A0c\n\n")},
      {"whitespace collapses", "<p>a \n  b</p>", QStringLiteral("a b\n\n")},
      {"preformatted text keeps it", "<pre>a\n  b</pre>", QStringLiteral("a\n  b\n\n")},
      {"link tokens vanish", "<p>[LINK x]сілтеме[/LINK]</p>", QStringLiteral("сілтеме\n\n")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const RichTextFrame frame = build(Json{{"type", "paragraph"}, {"html", c.html}}.dump()).frame;
    EXPECT_EQ(maralen::plainTextOfRuns(frame.runs), c.text);
  }

  struct StyleCase {
    const char* name;
    std::string html;
    QString word;
    bool dark;
    // The colour a run ends up with, which depends on the colour around it as well as on its
    // element.
    std::optional<QRgb> color;
    std::optional<double> size;
    std::optional<int> weight;
  };
  // 12pt is 12 * 1.33 = 15.96, as for indents. Of #FF000080 the first six digits count, and the 80
  // does not become opacity. Strong text derives its colour from the text around it: 0xFF1D4E89 in
  // black text, 0xFF90CAF9 in white and 0xFF7C5B5B in grey. Bold written as ** keeps the text
  // colour instead.
  const std::vector<StyleCase> styles = {
      {"inline colour and points", R"(<span style="color:#f00;font-size:12pt">w</span>)", QStringLiteral("w"), false,
       0xFFFF0000, 15.96, std::nullopt},
      {"eight-digit colours are opaque", R"(<span style="color:#FF000080">w</span>)", QStringLiteral("w"), false,
       0xFFFF0000, 20, std::nullopt},
      {"named colours change nothing", R"(<span style="color:red">w</span>)", QStringLiteral("w"), false, 0xFF000000,
       20, std::nullopt},
      {"strong on black", "<b>w</b>", QStringLiteral("w"), false, 0xFF1D4E89, 20, 700},
      {"strong on white", "<b>w</b>", QStringLiteral("w"), true, 0xFF90CAF9, 20, 700},
      {"strong on a mid tone", R"(<span style="color:#808080"><b>w</b></span>)", QStringLiteral("w"), false, 0xFF7C5B5B,
       20, 700},
      {"bracket bold inside HTML", "<p>[b]w[/b]</p>", QStringLiteral("w"), false, 0xFF0A5B59, 20, 700},
      {"a bracket marker stays open across elements", "<p>[B]a</p><p>w</p>", QStringLiteral("w"), false, 0xFF0A5B59, 20,
       700},
      {"markdown bold inside HTML", "<p>**w**</p>", QStringLiteral("w"), false, 0xFF000000, 20, 700},
      {"list markers", "<ul><li>w</li></ul>", QStringLiteral("\u2022\u00A0"), false, 0xFF2F6B9C, 20, 600},
      {"heading elements", "<h2>w</h2>", QStringLiteral("w"), false, 0xFF1976D2, 30, 700},
      // The reader's element colours are for a light page; in dark mode the
      // unreadably dark ones take the text colour, unless on a light mark.
      {"emphasis in light mode", "<i>w</i>", QStringLiteral("w"), false, 0xFF192A21, 20, std::nullopt},
      {"emphasis in dark mode", "<i>w</i>", QStringLiteral("w"), true, 0xFFFFFFFF, 20, std::nullopt},
      {"bracket bold in dark mode", "<p>[b]w[/b]</p>", QStringLiteral("w"), true, 0xFFFFFFFF, 20, 700},
      {"a translucent dark colour keeps its alpha", R"(<span style="color:#101010"><q>w</q></span>)",
       QStringLiteral("w"), true, 0xBFFFFFFF, 20, std::nullopt},
      {"a mark keeps its ink in dark mode", "<mark>w</mark>", QStringLiteral("w"), true, 0xFF827717, 20, std::nullopt},
  };
  for (const StyleCase& c : styles) {
    SCOPED_TRACE(c.name);
    const RichTextFrame frame =
        build(Json{{"type", "paragraph"}, {"html", c.html}}.dump(), c.dark ? darkSettings() : lightSettings()).frame;
    // Kept in a variable because the leaf found next points into it.
    const std::vector<Leaf> leaves = leavesOf(frame.runs);
    const Leaf* leaf = leafWithText(leaves, c.word);
    ASSERT_TRUE(leaf) << describe(leaves).toStdString();
    EXPECT_EQ(leaf->style.color, c.color);
    if (c.size) {
      EXPECT_NEAR(*leaf->style.fontSize, *c.size, 1e-9);
    }
    EXPECT_EQ(leaf->style.fontWeight, c.weight);
    // Every run takes the segment's line height, whatever the HTML says.
    EXPECT_EQ(leaf->style.lineHeight, 1.7);
  }
  const RichTextFrame lineHeight =
      build(R"({"type":"paragraph","html":"<span style=\"line-height:150%\">w</span>"})").frame;
  // The 150% gives way to the 1.7 of the settings.
  EXPECT_EQ(leavesOf(lineHeight.runs)[0].style.lineHeight, 1.7);
}

TEST(RichTextSegmentModel, BadHtmlComesOutAsPlainText) {
  // Malformed markup: the HTML reader mends what it can; nothing is lost.
  const RichTextFrame broken = build(R"({"type":"paragraph","html":"<p>a <b>b</i> c"})").frame;
  // The open b is closed by the reader and the stray closing i dropped; the two line breaks are
  // those of the paragraph's end.
  EXPECT_EQ(maralen::plainTextOfRuns(broken.runs), QStringLiteral("a b c\n\n"));

  // Nesting beyond the reader's limit: the source as one plain run.
  QString deep;
  for (int i = 0; i < 1100; ++i) deep += QStringLiteral("<span>");
  deep += QStringLiteral("сөз");
  const RichTextFrame nested =
      RichTextSegmentModel(Segment::fromJson(Json{{"type", "paragraph"}, {"html", deep.toStdString()}}),
                           lightSettings())
          .build()
          .frame;
  const std::vector<Leaf> leaves = leavesOf(nested.runs);
  ASSERT_EQ(leaves.size(), 1u);
  EXPECT_EQ(leaves[0].text, deep);

  // A reader that fails: the segment's text, 16 below, without indent.
  const RichTextFrame failed =
      RichTextSegmentModel(segmentOf(R"({"type":"paragraph","text":"Жай <i>мәтін</i>","html":"<p>x</p>"})"),
                           lightSettings(), {}, failingParser())
          .build()
          .frame;
  // The tags in the text show as written: the fallback does not read the text as HTML, and the
  // same reader would only fail again.
  EXPECT_EQ(maralen::plainTextOfRuns(failed.runs), QStringLiteral("Жай <i>мәтін</i>"));
  EXPECT_EQ(failed.bottomMargin, 16);
  EXPECT_FALSE(failed.indentFirstLine);
  EXPECT_EQ(failed.align, TextAlign::Justify);
  const RichTextFrame noText =
      RichTextSegmentModel(segmentOf(R"({"type":"paragraph","html":"<p>x</p>"})"), lightSettings(), {}, failingParser())
          .build()
          .frame;
  EXPECT_EQ(maralen::plainTextOfRuns(noText.runs), QString());
  // Without a text field there is still one run, so code that reads the first run finds one.
  ASSERT_EQ(noText.runs.size(), 1u);
}

TEST(RichTextSegmentModel, HighlightColoursRunsWithoutTheirOwnColour) {
  RichTextOptions highlighted;
  highlighted.isHighlighted = true;
  // The highlight becomes the base colour. [B] and [TERM] bring a colour and keep it, while **
  // brings only weight and so takes the highlight.
  const RichTextFrame frame =
      build(R"({"type":"paragraph","text":"a [B]b[/B] [TERM]c[/TERM] **d**"})", lightSettings(), highlighted).frame;
  const std::vector<Leaf> leaves = leavesOf(frame.runs);
  EXPECT_EQ(leafWithText(leaves, QStringLiteral("a "))->style.color, RichTextSegmentModel::kHighlight);
  EXPECT_EQ(leafWithText(leaves, QStringLiteral("d"))->style.color, RichTextSegmentModel::kHighlight);
  EXPECT_EQ(leafWithText(leaves, QStringLiteral("b"))->style.color, 0xFF8B4513u);
  EXPECT_EQ(leafWithText(leaves, QStringLiteral("c"))->style.color, 0xFF0891B2u);
}

TEST(RichTextSegmentModel, TheTransformRunsOverEveryShownText) {
  RichTextOptions options;
  // Upper case makes it visible where the transform ran, and the markup survives it, because [b]
  // and HTML tag names are read in either case.
  options.textTransform = [](const QString& text) { return text.toUpper(); };
  struct Case {
    std::string json;
    QString shown;
  };
  // In the html row the transform sees the tags as well as the words, so it has to leave them
  // readable.
  const std::vector<Case> cases = {
      {R"({"type":"paragraph","text":"abc [b]x[/b]"})", QStringLiteral("ABC <700>X</>")},
      // Over the raw markup, before it is read.
      {R"({"type":"paragraph","html":"<b>y</b>"})", QStringLiteral("<700>Y</>")},
      {R"({"type":"paragraph","sentences":[{"text":"a."},{"text":"b."}]})", QStringLiteral("A. B.")},
      {R"({"type":"paragraph","edited_text":"e"})", QStringLiteral("E")},
  };
  for (const Case& c : cases) {
    const RichTextFrame frame = build(c.json, lightSettings(), options).frame;
    EXPECT_EQ(describe(leavesOf(frame.runs)), c.shown) << c.json;
  }
  // A heading keeps its text in a card and not in a frame, so it needs a check of its own.
  EXPECT_EQ(build(R"({"type":"heading","text":"h"})", lightSettings(), options).heading.text, QStringLiteral("H"));
}
