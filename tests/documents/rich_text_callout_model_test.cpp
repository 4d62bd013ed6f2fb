// Callouts without pixels: which kind frames a segment, the layout each
// kind's label selects, every layout's card measures and content style, the
// dark adaptations, inline callouts, and the restyling of built runs.
#include "documents/rich_text_callout_model.h"

#include "support/qt_printers.h"

#include <gtest/gtest.h>

using maralen::CalloutCard;
using maralen::CalloutIcon;
using maralen::CalloutLayout;
using maralen::EdgeInsets;
using maralen::Json;
using maralen::RichRun;
using maralen::RichTextCalloutModel;
using maralen::RichTextSegmentModel;
using maralen::RichTextSettings;
using maralen::TagCalloutStyle;
using maralen::TextAlign;
using maralen::TextStyle;

namespace {

// The page colours here are the ones the dark tests mix and compare with. The font size is 20
// while the card tests pass a style of 16, so a measure taken from the settings instead of the
// passed style would show: a TIP would give 16.25 and not 13.
RichTextSettings settingsOf(bool dark) {
  RichTextSettings settings;
  settings.fontSize = 20;
  settings.isDarkMode = dark;
  settings.backgroundColor = dark ? 0xFF111827 : 0xFFFFFFFF;
  settings.textColor = dark ? 0xFFFFFFFF : 0xFF000000;
  return settings;
}

// The segment's text matters little here: callouts take the page colours and the mode from this
// model, while tag and text style are passed in with each call.
RichTextSegmentModel modelOf(bool dark = false, const std::string& json = R"({"type":"paragraph","text":"x"})") {
  return RichTextSegmentModel(maralen::Segment::fromJson(Json::parse(json)), settingsOf(dark));
}

// Only the size is set, so any other field found in a content style was put there by the layout.
TextStyle sized(double size) {
  TextStyle style;
  style.fontSize = size;
  return style;
}

}  // namespace

TEST(RichTextCalloutModel, ChoosesTheStyleOfTheMostImportantTag) {
  struct Case {
    QStringList tags;
    // Empty means that no tag of the row frames a callout; the icon is then not compared.
    std::optional<QString> label;
    CalloutIcon icon = CalloutIcon::Label;
  };
  const auto tags = [](std::initializer_list<const char*> names) {
    QStringList out;
    for (const char* name : names) out.append(QString::fromUtf8(name));
    return out;
  };
  // Rank decides, not position: NOTE stands before IMPORTANT and still loses, while STORY wins
  // over the FACT after it. Labels can differ from tags, as CAUTION shows WARNING and LIST_STEPS
  // shows LIST. LIST_DOT, DIVIDER and IMG frame no segment, so LIST_DOT beside TIP leaves TIP.
  const std::vector<Case> cases = {
      {tags({"TIP", "WARNING"}), QStringLiteral("WARNING"), CalloutIcon::Warning},
      {tags({"STORY", "FACT"}), QStringLiteral("Хикая"), CalloutIcon::OpenBook},
      {tags({"SUCCESS", "TIP"}), QStringLiteral("TIP"), CalloutIcon::LightBulb},
      {tags({"NOTE", "IMPORTANT"}), QStringLiteral("IMPORTANT"), CalloutIcon::StarOutline},
      {tags({"CAUTION"}), QStringLiteral("WARNING"), CalloutIcon::Warning},
      {tags({"DANGER"}), QStringLiteral("ERROR"), CalloutIcon::Report},
      {tags({"NOTE"}), QStringLiteral("INFO"), CalloutIcon::InfoOutline},
      {tags({"LIST_STEPS"}), QStringLiteral("LIST"), CalloutIcon::List},
      {tags({"LIST_DOT", "TIP"}), QStringLiteral("TIP"), CalloutIcon::LightBulb},
      {tags({"TITLE"}), QStringLiteral("TITLE"), CalloutIcon::Label},
      {tags({"BOOK", "STORY"}), QStringLiteral("BOOK"), CalloutIcon::Label},
      {tags({"LIST_DOT"}), std::nullopt},
      {tags({"DIVIDER", "IMG"}), std::nullopt},
      {{}, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tags.join(QLatin1Char(' ')).toStdString());
    const std::optional<TagCalloutStyle> style = maralen::resolveTagCalloutStyle(c.tags);
    ASSERT_EQ(style.has_value(), c.label.has_value());
    if (!style) continue;
    EXPECT_EQ(style->label, *c.label);
    EXPECT_EQ(style->icon, c.icon);
  }
  // The grey fallback: label outline, chip shown; TEXT is grey without one.
  const TagCalloutStyle title = maralen::calloutStyleForTag(QStringLiteral("TITLE"));
  EXPECT_EQ(title,
            (TagCalloutStyle{QStringLiteral("TITLE"), CalloutIcon::Label, 0xFFF3F4F6, 0xFFCBD5E1, 0xFF475569, true}));
  const TagCalloutStyle text = maralen::calloutStyleForTag(QStringLiteral("TEXT"));
  EXPECT_FALSE(text.showIconChip);
  EXPECT_EQ(text.background, title.background);
  EXPECT_EQ(maralen::calloutStyleForTag(QStringLiteral("CODE")).background, 0xFF0B1220u);
}

TEST(RichTextCalloutModel, LabelsSelectLayouts) {
  // The label picks the layout, not the tag, so translated labels need matches of their own:
  // Хикая, Әзіл and Мотивация all lead to Story. QUOTE matches in either case, and labels without
  // a layout of their own, such as TIP and TITLE, flow.
  const std::vector<std::pair<QString, CalloutLayout>> cases = {
      {QStringLiteral("QUOTE"), CalloutLayout::Quote},
      {QStringLiteral("quote"), CalloutLayout::Quote},
      {QStringLiteral("Тақырыпша"), CalloutLayout::Subheading},
      {QStringLiteral("subheading"), CalloutLayout::Subheading},
      {QStringLiteral("LEAD"), CalloutLayout::Lead},
      {QStringLiteral("Қорытынды"), CalloutLayout::Conclusion},
      {QStringLiteral("CODE"), CalloutLayout::Code},
      {QStringLiteral("Өлең"), CalloutLayout::Poem},
      {QStringLiteral("Диалог"), CalloutLayout::Dialogue},
      {QStringLiteral("Хикая"), CalloutLayout::Story},
      {QStringLiteral("Әзіл"), CalloutLayout::Story},
      {QStringLiteral("Мотивация"), CalloutLayout::Story},
      {QStringLiteral("Тапсырма"), CalloutLayout::Task},
      {QStringLiteral("TABLE"), CalloutLayout::Table},
      {QStringLiteral("TIP"), CalloutLayout::Flowing},
      {QStringLiteral("Анықтама"), CalloutLayout::Flowing},
      {QStringLiteral("TITLE"), CalloutLayout::Flowing},
  };
  for (const auto& [label, layout] : cases) EXPECT_EQ(maralen::calloutLayoutOf(label), layout) << label.toStdString();
}

TEST(RichTextCalloutModel, EveryLayoutsMeasures) {
  struct Case {
    const char* tag;
    CalloutLayout layout;
    bool hasCard;
    // In each set of insets the second number is above and the fourth below, so QUOTE has 60 above
    // its content and 26 below.
    EdgeInsets margin;
    EdgeInsets padding;
    double radius;
    CalloutCard::Leading leading;
    // Empty when the layout leaves the size to the segment's own style, as for POEM and STORY.
    std::optional<double> size;  // of the content, fs = 16
    std::optional<double> lineHeight;
  };
  using L = CalloutCard::Leading;
  // Sizes are factors of the passed size: QUOTE 16 * 1.4 = 22.4, CODE 16 * 0.78 = 12.48, TIP 16 *
  // 0.8125 = 13. STORY and HUMOR share one layout and differ in line height, 1.65 and 1.6, so the
  // layout alone does not settle the style. In this table TEXT differs from TIP only in having no
  // chip.
  const std::vector<Case> cases = {
      {"QUOTE", CalloutLayout::Quote, true, {0, 20, 0, 20}, {26, 60, 26, 26}, 22, L::None, 16 * 1.4, 1.35},
      {"SUBHEADING",
       CalloutLayout::Subheading,
       true,
       {0, 16, 0, 16},
       {18, 14, 18, 14},
       16,
       L::IconBeside,
       std::nullopt,
       std::nullopt},
      {"LEAD", CalloutLayout::Lead, false, {0, 12, 0, 12}, {14, 0, 14, 0}, 16, L::None, 16 * 0.875, 1.65},
      {"CONCLUSION",
       CalloutLayout::Conclusion,
       true,
       {0, 12, 0, 12},
       {14, 12, 14, 12},
       16,
       L::IconBeside,
       std::nullopt,
       1.6},
      {"CODE", CalloutLayout::Code, true, {0, 12, 0, 12}, {14, 14, 14, 14}, 16, L::None, 16 * 0.78, 1.6},
      {"POEM", CalloutLayout::Poem, true, {0, 12, 0, 12}, {14, 12, 14, 12}, 16, L::None, std::nullopt, 1.8},
      {"DIALOGUE",
       CalloutLayout::Dialogue,
       true,
       {0, 12, 0, 12},
       {14, 12, 14, 12},
       16,
       L::IconAbove,
       std::nullopt,
       1.55},
      {"TASK", CalloutLayout::Task, true, {0, 12, 0, 12}, {14, 12, 14, 12}, 16, L::IconAbove, std::nullopt, 1.5},
      {"STORY", CalloutLayout::Story, true, {0, 12, 0, 12}, {14, 12, 14, 12}, 16, L::None, std::nullopt, 1.65},
      {"HUMOR", CalloutLayout::Story, true, {0, 12, 0, 12}, {14, 12, 14, 12}, 16, L::None, std::nullopt, 1.6},
      {"TIP", CalloutLayout::Flowing, true, {0, 12, 0, 12}, {14, 12, 14, 12}, 16, L::Chip, 16 * 0.8125, 1.55},
      {"TEXT", CalloutLayout::Flowing, true, {0, 12, 0, 12}, {14, 12, 14, 12}, 16, L::None, 16 * 0.8125, 1.55},
      {"TABLE", CalloutLayout::Table, false, {}, {}, 16, L::None, std::nullopt, std::nullopt},
  };
  const RichTextSegmentModel model = modelOf();
  const RichTextCalloutModel callouts(model);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tag);
    const TagCalloutStyle style = maralen::calloutStyleForTag(QString::fromUtf8(c.tag));
    // The last argument asks for the flat layout; false gives the full card.
    const CalloutCard card = callouts.tagCallout(style, sized(16), false);
    EXPECT_EQ(card.layout, c.layout);
    EXPECT_EQ(card.hasCard, c.hasCard);
    EXPECT_EQ(card.margin, c.margin);
    EXPECT_EQ(card.padding, c.padding);
    EXPECT_DOUBLE_EQ(card.radius, c.radius);
    EXPECT_EQ(card.leading, c.leading);
    // Compared exactly and as optionals, so an unset size cannot pass for a set one. The table
    // writes the sizes as products to get the same rounding.
    EXPECT_EQ(card.contentStyle.fontSize, c.size);
    EXPECT_EQ(card.contentStyle.lineHeight, c.lineHeight);
    EXPECT_EQ(card.showsContent, c.layout != CalloutLayout::Table);
  }

  // What sets the layouts apart beyond their boxes.
  const CalloutCard quote = callouts.tagCallout(maralen::calloutStyleForTag("QUOTE"), sized(16), false);
  // The mark and the shadow are read through below, so the test has to stop here if one is
  // missing.
  ASSERT_TRUE(quote.cornerMark && quote.shadowColor && quote.gradient);
  EXPECT_EQ(quote.cornerMark->text, QStringLiteral("\""));
  EXPECT_EQ(quote.cornerMark->style.fontSize, 78.0);
  EXPECT_DOUBLE_EQ(quote.cornerMark->opacity, 0.15);
  EXPECT_EQ(*quote.shadowColor, RichTextSegmentModel::withOpacity(0xFF000000, 0.06));
  EXPECT_EQ(quote.border, RichTextSegmentModel::withOpacity(0xFF111827, 0.12));
  EXPECT_EQ(quote.contentStyle.letterSpacing, 0.15);
  const CalloutCard sub = callouts.tagCallout(maralen::calloutStyleForTag("SUBHEADING"), sized(16), false);
  EXPECT_TRUE(sub.borderOnStartSideOnly);
  EXPECT_EQ(sub.borderWidth, 4);
  EXPECT_EQ(sub.border, 0xFF06B6D4u);
  EXPECT_DOUBLE_EQ(sub.iconSize, 20);
  EXPECT_EQ(sub.contentStyle, TextStyle{});  // keeps the segment's subheading face
  const CalloutCard tip = callouts.tagCallout(maralen::calloutStyleForTag("TIP"), sized(16), false);
  // TIP has no flat fill: its background lies in a gradient, the one whose first stop the dark
  // test reads.
  EXPECT_TRUE(tip.fadingBorder);
  EXPECT_FALSE(tip.fill);
  EXPECT_EQ(tip.chip.iconColor, RichTextSegmentModel::withOpacity(0xFF2E7D32, 0.65));
  EXPECT_EQ(tip.chip.fill, 0x08111827u);
  EXPECT_EQ(tip.contentStyle.color, 0xFF4B5563u);
  // MOTIVATION shares the Story layout with STORY and HUMOR but has a diagonal gradient in place
  // of a fill.
  const CalloutCard motivation = callouts.tagCallout(maralen::calloutStyleForTag("MOTIVATION"), sized(16), false);
  ASSERT_TRUE(motivation.gradient);
  EXPECT_EQ(motivation.gradient->axis, maralen::CalloutGradient::Axis::Diagonal);
  EXPECT_FALSE(motivation.fill);
  const CalloutCard dialogue = callouts.tagCallout(maralen::calloutStyleForTag("DIALOGUE"), sized(16), false);
  EXPECT_DOUBLE_EQ(dialogue.iconSize, 16 * 1.1);
  EXPECT_EQ(dialogue.icon, CalloutIcon::ChatBubble);

  // The flat layout: the content with 12 above and below; a table stays.
  for (const char* tag : {"TIP", "QUOTE", "CODE"}) {
    // The flat layout drops the box, the leading icon or chip and the layout's type changes
    // together. The empty content style lets the segment's own style through, so CODE loses its
    // monospace face here too.
    const CalloutCard flat = callouts.tagCallout(maralen::calloutStyleForTag(tag), sized(16), true);
    EXPECT_FALSE(flat.hasCard) << tag;
    EXPECT_EQ(flat.margin, (EdgeInsets{0, 12, 0, 12})) << tag;
    EXPECT_EQ(flat.leading, CalloutCard::Leading::None) << tag;
    EXPECT_EQ(flat.contentStyle, TextStyle{}) << tag;
  }
  EXPECT_FALSE(callouts.tagCallout(maralen::calloutStyleForTag("TABLE"), sized(16), true).showsContent);
}

TEST(RichTextCalloutModel, DarkPagesAdaptFillsAndAccents) {
  const RichTextSegmentModel light = modelOf(false);
  const RichTextSegmentModel dark = modelOf(true);
  // The light green TIP fill sinks 14 % from the dark page toward it.
  const CalloutCard tip = RichTextCalloutModel(dark).tagCallout(maralen::calloutStyleForTag("TIP"), sized(16), false);
  ASSERT_TRUE(tip.gradient);
  // Red, for one, goes from 0x11 = 17 toward 0xE8 = 232: 17 + 215 * 0.14 is about 47, so the card
  // stays close to the page.
  EXPECT_EQ(tip.gradient->stops.front().second, RichTextSegmentModel::mixColors(0xFF111827, 0xFFE8F5E9, 0.14));
  EXPECT_EQ(tip.chip.border, RichTextSegmentModel::withOpacity(0xFFFFFFFF, 0.14));
  // The dark green accent is too dark for the page: the text colour.
  EXPECT_EQ(tip.chip.iconColor, RichTextSegmentModel::withOpacity(0xFFFFFFFF, 0.85));
  // The too dark conclusion accent becomes the text colour.
  const CalloutCard conclusion =
      RichTextCalloutModel(dark).tagCallout(maralen::calloutStyleForTag("CONCLUSION"), sized(16), false);
  // The accent colours both the icon and the text of a conclusion, so both have to change together
  // to stay readable.
  EXPECT_EQ(conclusion.iconColor, 0xFFFFFFFFu);
  EXPECT_EQ(conclusion.contentStyle.color, 0xFFFFFFFFu);
  // The code card is dark with light grey monospace text on both pages.
  for (const RichTextSegmentModel* model : {&light, &dark}) {
    const CalloutCard code =
        RichTextCalloutModel(*model).tagCallout(maralen::calloutStyleForTag("CODE"), sized(16), false);
    // The fill equals CODE's own background: the dark adaptation works on light fills and leaves
    // this one alone.
    EXPECT_EQ(code.fill, 0xFF0B1220u);
    EXPECT_EQ(code.contentStyle.color, 0xFFE5E7EBu);
    EXPECT_EQ(code.contentStyle.fontFamily, maralen::callout_faces::monospace());
    EXPECT_EQ(code.contentDirection, Qt::LeftToRight);
  }
  const CalloutCard quote =
      RichTextCalloutModel(dark).tagCallout(maralen::calloutStyleForTag("QUOTE"), sized(16), false);
  // Mark and shadow are both stronger on a dark page: 0.15 becomes 0.22 and 0.06 becomes 0.22.
  EXPECT_DOUBLE_EQ(quote.cornerMark->opacity, 0.22);
  EXPECT_EQ(*quote.shadowColor, RichTextSegmentModel::withOpacity(0xFF000000, 0.22));
}

TEST(RichTextCalloutModel, InlineCallouts) {
  const RichTextSegmentModel light = modelOf(false);
  const RichTextSegmentModel dark = modelOf(true);
  const RichTextCalloutModel callouts(light);
  // Size, weight and colour are all set, so the checks can tell what a callout keeps from its
  // surroundings (the weight) from what it replaces (size and colour).
  TextStyle around = sized(20);
  around.fontWeight = 700;
  around.color = 0xFF000000;

  struct Case {
    const char* tag;
    QString label;
    TextAlign align;
    bool chip;
  };
  // Justify goes with the prose tags and Start with DIVIDER, IMG and CODE. DIVIDER and IMG frame
  // no segment, as the first test shows, yet written inline they get a card with a chip.
  const std::vector<Case> cases = {
      {"TIP", QStringLiteral("TIP"), TextAlign::Justify, true},
      {"DIVIDER", QStringLiteral("DIVIDER"), TextAlign::Start, true},
      {"IMG", QStringLiteral("IMG"), TextAlign::Start, true},
      {"CODE", QStringLiteral("CODE"), TextAlign::Start, true},
      {"TEXT", QStringLiteral("TEXT"), TextAlign::Justify, false},
      {"WARNING", QStringLiteral("WARNING"), TextAlign::Justify, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tag);
    const QString tag = QString::fromUtf8(c.tag);
    EXPECT_EQ(callouts.inlineStyle(tag).label, c.label);
    const CalloutCard card = callouts.inlineCallout(tag, around, false);
    EXPECT_EQ(card.align, c.align);
    // Inline callouts share one layout: CODE has a card of its own as a segment and flows here.
    EXPECT_EQ(card.layout, CalloutLayout::Flowing);
    EXPECT_TRUE(card.hasCard);
    EXPECT_TRUE(card.fadingBorder);
    EXPECT_EQ(card.margin, (EdgeInsets{0, 8, 0, 8}));
    EXPECT_EQ(card.leading == CalloutCard::Leading::Chip, c.chip);
    // 20 * 0.8125 = 16.25, the factor of the flowing layout applied to the text around.
    EXPECT_EQ(card.contentStyle.fontSize, 20 * 0.8125);
    EXPECT_EQ(card.contentStyle.lineHeight, 1.55);
    EXPECT_EQ(card.contentStyle.color, 0xFF4B5563u);
    // The text style keeps the weight of the text around (a quotation's bold).
    EXPECT_EQ(callouts.inlineTextStyle(tag, around).fontWeight, 700);
  }
  // DIVIDER is the grey fallback; in dark mode borders fade to 0.42.
  EXPECT_EQ(callouts.inlineStyle(QStringLiteral("DIVIDER")).background, 0xFFF3F4F6u);
  // 0.42 of 255 is about 107, so the border is 0x6BA5D6A7 on a dark page and opaque on a light
  // one.
  EXPECT_EQ(RichTextCalloutModel(dark).inlineCallout(QStringLiteral("TIP"), around, false).border,
            RichTextSegmentModel::withOpacity(0xFFA5D6A7, 0.42));
  EXPECT_EQ(callouts.inlineCallout(QStringLiteral("TIP"), around, false).border, 0xFFA5D6A7u);
  // Flat: the paragraph alone.
  const CalloutCard flat = callouts.inlineCallout(QStringLiteral("TIP"), around, true);
  EXPECT_FALSE(flat.hasCard);
  EXPECT_EQ(flat.leading, CalloutCard::Leading::None);
  // LIST_DOT: a bold bullet in the text's style, 4 below, no card.
  const CalloutCard dot = callouts.inlineCallout(QStringLiteral("LIST_DOT"), around, false);
  EXPECT_FALSE(dot.hasCard);
  EXPECT_EQ(dot.leading, CalloutCard::Leading::Bullet);
  ASSERT_TRUE(dot.bullet);
  EXPECT_EQ(dot.bullet->text, QStringLiteral("\u2022 "));
  EXPECT_EQ(dot.bullet->style.fontWeight, 700);
  EXPECT_EQ(dot.margin, (EdgeInsets{0, 0, 0, 4}));
  // A bullet changes nothing about its text, so the style comes back equal to the one passed in.
  EXPECT_EQ(callouts.inlineTextStyle(QStringLiteral("LIST_DOT"), around), around);
}

TEST(RichTextCalloutModel, RestyledRunsKeepWhatTheirMarkupSet) {
  const RichTextSegmentModel model = modelOf();
  const TextStyle base = model.baseTextStyle();
  // The text mixes the kinds of run that matter: plain, emphasised by marker or by asterisks, and
  // an inline callout with runs of its own. They are built from the same base that restyle gets,
  // because restyle needs it to tell what the markup set from what was merely inherited.
  const std::vector<RichRun> runs =
      model.parseTextAndBoldQuotes(QStringLiteral("Алды [B]қалың[/B] **жуан** [TIP]ішкі[/TIP]"), base);
  TextStyle inherited;
  inherited.color = 0xFF123456;
  inherited.fontSize = 13;
  const std::vector<RichRun> out = RichTextCalloutModel::restyle(runs, base, inherited);
  // Restyling maps runs one to one; none is dropped, split or joined.
  ASSERT_EQ(out.size(), runs.size());
  bool sawBold = false;
  bool sawCallout = false;
  for (const RichRun& run : out) {
    if (!run.isSpan()) {
      sawCallout = true;
      EXPECT_EQ(run.callout->style.color, 0xFF123456u);
      ASSERT_FALSE(run.callout->contentRuns.empty());
      // The change reaches the runs inside a callout as well as the callout's own style.
      EXPECT_EQ(run.callout->contentRuns.front().span.style.fontSize, 13.0);
      continue;
    }
    const TextStyle& style = run.span.style;
    // No markup here sets a size, so every span goes from 20 to 13, the bold ones included.
    EXPECT_EQ(style.fontSize, 13.0) << run.span.plainText().toStdString();
    if (run.span.plainText() == QStringLiteral("қалың")) {
      sawBold = true;
      EXPECT_EQ(style.color, 0xFF8B4513u);  // the emphasis colour stays
    } else {
      // Text between ** has the base colour, so it takes the new colour along with the plain text.
      EXPECT_EQ(style.color, 0xFF123456u) << run.span.plainText().toStdString();
    }
  }
  // The checks above sit in branches; these flags make sure that the loop met both kinds.
  EXPECT_TRUE(sawBold);
  EXPECT_TRUE(sawCallout);
}
