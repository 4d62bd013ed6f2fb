/*
 * Decides how tagged parts of a text look: the colours, icon, card and text style around them. A
 * table maps a tag to a style row, and the row's label, not the tag, then selects the layout.
 * Block callouts start from a common card that each layout changes, while inline callouts share
 * one fading card, with a plain bullet for LIST_DOT. Colours that depend on the theme go through
 * model_, so the table itself holds a single set. A separate pass hands an outer style down
 * through spans and nested callouts.
 */
#include "documents/rich_text_callout_model.h"

#include "documents/text_table.h"

#include <algorithm>
#include <utility>

namespace maralen {

namespace {

// Colours are 0xAARRGGBB: 0x1A111827 is a dark ink at about 10% opacity, since 0x1A is 26 of 255.
// `label` points at a string literal, so the row owns nothing.
struct StyleRow {
  const char16_t* label;
  CalloutIcon icon;
  QRgb background;
  QRgb border;
  QRgb accent;
  bool chip;
};

constexpr QRgb kWhite = 0xFFFFFFFF;
constexpr QRgb kGrey = 0xFFF3F4F6;
constexpr QRgb kGreyBorder = 0xFFCBD5E1;
constexpr QRgb kGreyAccent = 0xFF475569;

// Tag to callout kind; several tags share a kind.
const TextTable<StyleRow>& styleTable() {
  // Built once, on first use, and constant afterwards; C++ makes the initialization of a local
  // static thread-safe.
  static const TextTable<StyleRow> table = [] {
    using I = CalloutIcon;
    const StyleRow error{u"ERROR", I::Report, 0xFFFFEBEE, 0xFFEF9A9A, 0xFFC62828, true};
    const StyleRow warning{u"WARNING", I::Warning, 0xFFFFF3E0, 0xFFFFCC80, 0xFFF57C00, true};
    const StyleRow info{u"INFO", I::InfoOutline, 0xFFE3F2FD, 0xFF90CAF9, 0xFF1E88E5, true};
    const StyleRow list{u"LIST", I::List, kWhite, 0x1A111827, 0xFF111827, true};
    // The label is what calloutLayoutOf reads, so editing one here can change the layout as well
    // as the caption. Tags that share a row share its label too: DANGER carries "ERROR" and
    // CAUTION carries "WARNING". TEXT is the only row without an icon chip.
    const std::pair<const char16_t*, StyleRow> entries[] = {
        {u"TEXT", {u"TEXT", I::Notes, kGrey, kGreyBorder, kGreyAccent, false}},
        {u"QUOTE", {u"QUOTE", I::FormatQuote, 0xFF1A1A2E, 0xFF6EE7FF, 0xFF6EE7FF, true}},
        {u"DANGER", error},
        {u"ERROR", error},
        {u"WARNING", warning},
        {u"CAUTION", warning},
        {u"IMPORTANT", {u"IMPORTANT", I::StarOutline, 0xFFFFFDE7, 0xFFFFF59D, 0xFFF9A825, true}},
        {u"TIP", {u"TIP", I::LightBulb, 0xFFE8F5E9, 0xFFA5D6A7, 0xFF2E7D32, true}},
        {u"SUCCESS", {u"SUCCESS", I::CheckCircleOutline, 0xFFE8F5E9, 0xFFA5D6A7, 0xFF2E7D32, true}},
        {u"INFO", info},
        {u"NOTE", info},
        {u"DEFINITION", {u"Анықтама", I::Book, 0x0F6366F1, 0x2E6366F1, 0xFF6366F1, true}},
        {u"EXAMPLE", {u"Мысал", I::Science, 0x0F06B6D4, 0x3306B6D4, 0xFF06B6D4, true}},
        {u"FACT", {u"Факт", I::Sparkles, 0x14F59E0B, 0x38F59E0B, 0xFFF59E0B, true}},
        {u"FAQ", {u"Сұрақ–Жауап", I::Help, 0x0F334155, 0x33334155, 0xFF334155, true}},
        {u"SUBHEADING", {u"Тақырыпша", I::Bookmark, 0x1406B6D4, 0x3306B6D4, 0xFF00ACC1, true}},
        {u"LEAD", {u"LEAD", I::TextFields, 0, 0, 0xFF6B7280, true}},
        {u"CONCLUSION", {u"Қорытынды", I::CheckCircle, 0x116366F1, 0x2E6366F1, 0xFF1F2A50, true}},
        {u"MOTIVATION", {u"Мотивация", I::Trophy, 0x1F22C55E, 0x3822C55E, 0xFF0F172A, true}},
        {u"HUMOR", {u"Әзіл", I::SmilingFace, 0x14F59E0B, 0x38F59E0B, 0xFF1F2937, true}},
        {u"SPOILER", {u"Спойлер", I::EyeCrossed, 0x0F334155, 0x33334155, 0xFF0F172A, true}},
        {u"STORY", {u"Хикая", I::OpenBook, 0x0F6366F1, 0x2E6366F1, 0xFF1F2937, true}},
        {u"DIALOGUE", {u"Диалог", I::ChatBubble, 0x0F06B6D4, 0x3306B6D4, 0xFF0F172A, true}},
        {u"POEM", {u"Өлең", I::FormatQuote, 0x148B5CF6, 0x388B5CF6, 0xFF111827, true}},
        {u"VIDEO", {u"VIDEO", I::PlayCircle, kWhite, 0x1A111827, 0xFF6B7280, true}},
        {u"CODE", {u"CODE", I::Code, 0xFF0B1220, 0x1F111827, 0xFFE5E7EB, true}},
        {u"TASK", {u"Тапсырма", I::TaskDone, 0x1422C55E, 0x3822C55E, 0xFF0F172A, true}},
        {u"LIST_NUM", list},
        {u"LIST_STEPS", list},
        {u"TABLE", {u"TABLE", I::TableChart, kWhite, 0x1A111827, 0xFF111827, true}},
    };
    TextTable<StyleRow> built;
    for (const auto& [tag, row] : entries) built.insert(QString::fromUtf16(tag), row);
    return built;
  }();
  return table;
}

// Colours are copied as the table has them; adapting them to the theme is left to the methods that
// build cards.
TagCalloutStyle styleOf(const StyleRow& row) {
  return {QString::fromUtf16(row.label), row.icon, row.background, row.border, row.accent, row.chip};
}

// The tags a callout is never chosen for.
bool isSetAside(const QString& tag) {
  return tag == QLatin1String("LIST_DOT") || tag == QLatin1String("DIVIDER") || tag == QLatin1String("IMG");
}

// Every attribute `inherited` sets replaces the span's where the span kept
// `base`'s value.
template <typename T>
void inherit(std::optional<T>& value, const std::optional<T>& base, const std::optional<T>& inherited) {
  // Equality with `base` is the sign that a span did not choose the value itself. With base size
  // 16 and inherited size 20, a span at 16 becomes 20 and a span at 24 stays. An unset inherited
  // value changes nothing.
  if (inherited && value == base) value = inherited;
}

// Attributes are handled one by one, so a new TextStyle field is handed down only once it has a
// line here.
void applyInherited(TextStyle& style, const TextStyle& base, const TextStyle& inherited) {
  inherit(style.color, base.color, inherited.color);
  inherit(style.backgroundColor, base.backgroundColor, inherited.backgroundColor);
  inherit(style.fontFamily, base.fontFamily, inherited.fontFamily);
  inherit(style.fontSize, base.fontSize, inherited.fontSize);
  inherit(style.fontWeight, base.fontWeight, inherited.fontWeight);
  inherit(style.fontStyle, base.fontStyle, inherited.fontStyle);
  inherit(style.letterSpacing, base.letterSpacing, inherited.letterSpacing);
  inherit(style.wordSpacing, base.wordSpacing, inherited.wordSpacing);
  inherit(style.lineHeight, base.lineHeight, inherited.lineHeight);
  inherit(style.decoration, base.decoration, inherited.decoration);
  inherit(style.decorationColor, base.decorationColor, inherited.decorationColor);
  inherit(style.decorationStyle, base.decorationStyle, inherited.decorationStyle);
  inherit(style.decorationThickness, base.decorationThickness, inherited.decorationThickness);
}

void restyleSpan(StyledSpan& span, const TextStyle& base, const TextStyle& inherited) {
  applyInherited(span.style, base, inherited);
  // Children are compared with the same `base`, not with their parent's new style, so a child that
  // still has the base value changes along with its parent.
  for (StyledSpan& child : span.children) restyleSpan(child, base, inherited);
}

}  // namespace

namespace callout_faces {

QString quoteMark() {
  return QStringLiteral("Noto Serif");
}
QString monospace() {
  return QStringLiteral("DejaVu Sans Mono");
}
QString serif() {
  return QStringLiteral("Noto Serif");
}
QString icons() {
  return QStringLiteral("Material Icons");
}

}  // namespace callout_faces

// Picks one style for a set of tags: the highest entry of the priority list if there is one,
// otherwise the first tag left. {"POEM", "TIP"} gives TIP, {"POEM", "FACT"} gives POEM, and
// {"LIST_DOT"} alone gives no style.
std::optional<TagCalloutStyle> resolveTagCalloutStyle(const QStringList& tags) {
  QStringList set;
  for (const QString& tag : tags)
    if (!isSetAside(tag) && !set.contains(tag)) set.append(tag);
  if (set.isEmpty()) return std::nullopt;
  static const char* const kPriority[] = {"DANGER", "ERROR", "WARNING", "CAUTION", "IMPORTANT",
                                          "INFO",   "NOTE",  "TIP",     "SUCCESS"};
  QString chosen = set.first();
  // The walk follows the priority list, not the tags, so the order of the tags does not matter
  // here: {"TIP", "WARNING"} and its reverse both give WARNING.
  for (const char* tag : kPriority) {
    if (set.contains(QLatin1String(tag))) {
      chosen = QLatin1String(tag);
      break;
    }
  }
  return calloutStyleForTag(chosen);
}

// A tag without a row, such as DIVIDER, gets a grey card with the tag itself as label.
TagCalloutStyle calloutStyleForTag(const QString& tag) {
  if (const StyleRow* row = styleTable().find(tag)) return styleOf(*row);
  return {tag, CalloutIcon::Label, kGrey, kGreyBorder, kGreyAccent, true};
}

// Works on the label, so it must follow the wording of the style table. QUOTE and SUBHEADING match
// in either case, LEAD, CODE and TABLE only exactly, and the Kazakh and Russian words anywhere in
// the label, with case respected. The first match wins, and a label that matches nothing, such as
// "INFO", is Flowing.
CalloutLayout calloutLayoutOf(const QString& label) {
  const QString upper = label.toUpper();
  auto has = [&label](const char16_t* word) { return label.contains(QString::fromUtf16(word)); };
  if (upper == QLatin1String("QUOTE")) return CalloutLayout::Quote;
  if (has(u"Тақырыпша") || upper == QLatin1String("SUBHEADING")) return CalloutLayout::Subheading;
  if (label == QLatin1String("LEAD")) return CalloutLayout::Lead;
  if (has(u"Қорытынды")) return CalloutLayout::Conclusion;
  if (label == QLatin1String("CODE")) return CalloutLayout::Code;
  if (has(u"Өлең")) return CalloutLayout::Poem;
  if (has(u"Диалог")) return CalloutLayout::Dialogue;
  if (has(u"Хикая") || has(u"Әзіл") || has(u"Мотивация")) return CalloutLayout::Story;
  if (has(u"Тапсырма")) return CalloutLayout::Task;
  if (label == QLatin1String("TABLE")) return CalloutLayout::Table;
  return CalloutLayout::Flowing;
}

CalloutLayout TagCalloutStyle::layout() const {
  return calloutLayoutOf(label);
}

// The frame and fill are faint white on a dark page and faint dark ink on a light one; only the
// icon takes the callout's accent. Block and inline callouts both use this, which keeps their
// chips alike.
CalloutChip RichTextCalloutModel::iconChip(QRgb accent, CalloutIcon icon) const {
  const bool dark = model_.settings().isDarkMode;
  CalloutChip chip;
  chip.icon = icon;
  chip.border = dark ? RichTextSegmentModel::withOpacity(kWhite, 0.14) : 0x1A111827;
  chip.fill = dark ? RichTextSegmentModel::withOpacity(kWhite, 0.06) : 0x08111827;
  chip.iconColor = RichTextSegmentModel::withOpacity(accent, dark ? 0.85 : 0.65);
  return chip;
}

// Builds the card in two steps: shared defaults first, then the case of the layout that the label
// selects. Text sizes are multiples of the segment's font size, which counts as 16 when unset.
CalloutCard RichTextCalloutModel::tagCallout(const TagCalloutStyle& style, const TextStyle& segmentStyle,
                                             bool flatLayout) const {
  using RTSM = RichTextSegmentModel;
  const RichTextSettings& settings = model_.settings();
  const bool dark = settings.isDarkMode;
  const double fs = segmentStyle.fontSize.value_or(16);
  const QRgb bg = model_.adaptCalloutBg(style.background);
  const QRgb ac = model_.adaptCalloutAccent(style.accent);

  CalloutCard card;
  card.layout = style.layout();
  card.direction = model_.resolveTextDirection();
  // Leaves before any text style is set, so in flat layout contentStyle holds no overrides. A
  // table hides its content here just as it does in the switch.
  if (flatLayout) {
    card.hasCard = false;
    card.margin = {0, 12, 0, 12};
    card.showsContent = card.layout != CalloutLayout::Table;
    return card;
  }
  // The common card; layouts change what differs.
  card.fill = bg;
  card.border = style.border;
  card.radius = 16;
  card.padding = EdgeInsets::symmetric(14, 12);
  card.margin = {0, 12, 0, 12};
  // An alias: what the cases write to `text` lands in the card, and attributes that a case does
  // not mention stay unset.
  TextStyle& text = card.contentStyle;

  switch (card.layout) {
    case CalloutLayout::Quote: {
      card.radius = 22;
      card.padding = {26, 60, 26, 26};
      card.margin = {0, 20, 0, 20};
      // Cases that set a gradient clear the fill, so a card carries one or the other.
      card.fill.reset();
      // The last stop is the page background at zero opacity, so the tint fades out into the page.
      card.gradient =
          CalloutGradient{CalloutGradient::Axis::Horizontal,
                          {{0, 0x402DD4BF}, {0.5, 0x186366F1}, {1, RTSM::withOpacity(settings.backgroundColor, 0)}}};
      card.border = RTSM::withOpacity(model_.bodyInk(), 0.12);
      card.shadowColor = RTSM::withOpacity(0xFF000000, dark ? 0.22 : 0.06);
      card.shadowOffsetY = 8;
      card.shadowBlur = 24;
      CalloutMark mark;
      mark.text = QStringLiteral("\"");
      mark.style.fontFamily = callout_faces::quoteMark();
      mark.style.fontSize = 78;
      mark.style.lineHeight = 1;
      mark.style.color = 0xFF2DD4BF;
      mark.opacity = dark ? 0.22 : 0.15;
      card.cornerMark = mark;
      // A size of 16 becomes 22.4.
      text.fontSize = fs * 1.4;
      text.lineHeight = 1.35;
      text.letterSpacing = 0.15;
      text.color = model_.bodyInk();
      text.fontFamily =
          model_.isRightToLeft() ? rich_text_faces::quoteRightToLeft() : rich_text_faces::quoteLeftToRight();
      break;
    }
    case CalloutLayout::Subheading:
      card.fill.reset();
      card.gradient = CalloutGradient{CalloutGradient::Axis::Horizontal,
                                      {{0, RTSM::withOpacity(kWhite, dark ? 0.06 : 0.45)},
                                       {0.5, RTSM::withOpacity(kWhite, dark ? 0.02 : 0.20)},
                                       {1, RTSM::withOpacity(kWhite, 0)}}};
      card.border = 0xFF06B6D4;
      card.borderWidth = 4;
      card.borderOnStartSideOnly = true;
      card.padding = EdgeInsets::symmetric(18, 14);
      card.margin = {0, 16, 0, 16};
      card.leading = CalloutCard::Leading::IconBeside;
      card.icon = CalloutIcon::Pin;
      card.iconSize = fs * 1.25;
      card.iconColor = RTSM::withOpacity(0xFFE53935, 0.65);
      card.iconGap = 12;
      // Centres the icon on the first text line. At size 16 and line height 1.3 the line is 20.8
      // and the icon 20, which gives 0.4; at line height 1.2 the line is only 19.2, and the clamp
      // keeps the offset from going negative.
      card.leadingTop = std::max(0.0, (fs * segmentStyle.lineHeight.value_or(1.3) - card.iconSize) / 2);
      break;  // the content keeps the segment's subheading face
    case CalloutLayout::Lead:
      card.hasCard = false;
      card.fill.reset();
      card.border.reset();
      // No card; the text keeps in line with the text of the cards around.
      card.padding = {14, 0, 14, 0};
      text.color = model_.mutedInk();
      // A size of 16 becomes 14.
      text.fontSize = fs * 0.875;
      text.lineHeight = 1.65;
      break;
    case CalloutLayout::Conclusion:
      card.leading = CalloutCard::Leading::IconBeside;
      card.icon = CalloutIcon::Check;
      card.iconSize = 16;
      card.iconColor = ac;
      card.iconGap = 6;
      // The 1.6 must equal the line height set below, or the icon drifts off the first line. At
      // size 16 this is (25.6 - 16) / 2 = 4.8.
      card.leadingTop = std::max(0.0, (fs * 1.6 - card.iconSize) / 2);
      text.color = ac;
      text.lineHeight = 1.6;
      break;
    case CalloutLayout::Code:
      // Code uses the table's background and accent without adapting them, so the block looks the
      // same in both themes.
      card.fill = style.background;
      card.padding = EdgeInsets::all(14);
      text.color = style.accent;
      text.fontSize = fs * 0.78;
      text.lineHeight = 1.6;
      text.fontFamily = callout_faces::monospace();
      // Code reads left to right even when the text around it runs the other way.
      card.contentDirection = Qt::LeftToRight;
      break;
    case CalloutLayout::Poem:
      text.fontFamily = callout_faces::serif();
      text.lineHeight = 1.8;
      text.color = ac;
      break;
    case CalloutLayout::Dialogue:
    // Dialogue and Task differ only in line height here; the icon comes from the style row.
    case CalloutLayout::Task:
      card.leading = CalloutCard::Leading::IconAbove;
      card.icon = style.icon;
      card.iconSize = fs * 1.1;
      card.iconColor = ac;
      card.iconGap = 8;
      text.lineHeight = card.layout == CalloutLayout::Dialogue ? 1.55 : 1.5;
      text.color = ac;
      break;
    case CalloutLayout::Story:
      // Three labels share this layout, told apart by exact comparison. Only this one swaps the
      // fill for a gradient, and only "Хикая" gets the looser line height below.
      if (style.label == QStringLiteral("Мотивация")) {
        card.fill.reset();
        card.gradient = CalloutGradient{CalloutGradient::Axis::Diagonal, {{0, 0x1F22C55E}, {1, 0x142DD4BF}}};
      }
      text.lineHeight = style.label == QStringLiteral("Хикая") ? 1.65 : 1.6;
      text.color = ac;
      break;
    case CalloutLayout::Table:
      // Takes back the whole common card, so no fill, border or spacing remains around the hidden
      // content.
      card.showsContent = false;
      card.hasCard = false;
      card.fill.reset();
      card.border.reset();
      card.margin = {};
      card.padding = {};
      break;
    case CalloutLayout::Flowing:
      card.fill.reset();
      card.border = style.border;
      card.fadingBorder = true;
      // The tint is strongest at the top edge, drops to 0.1 opacity a tenth of the way down and is
      // gone at the bottom.
      card.gradient = CalloutGradient{CalloutGradient::Axis::Vertical,
                                      {{0, bg}, {0.1, RTSM::withOpacity(bg, 0.1)}, {1, RTSM::withOpacity(bg, 0)}}};
      if (style.showIconChip) {
        card.leading = CalloutCard::Leading::Chip;
        card.chip = iconChip(ac, style.icon);
      }
      // A size of 16 becomes 13. inlineTextStyle uses the same factor and line height, so change
      // both together to keep block and inline callouts matched.
      text.fontSize = fs * 0.8125;
      text.lineHeight = 1.55;
      text.color = model_.mutedInk();
      break;
  }
  return card;
}

TagCalloutStyle RichTextCalloutModel::inlineStyle(const QString& tag) const {
  // DIVIDER and IMG are set aside by the choice: their own (fallback) row.
  return resolveTagCalloutStyle({tag}).value_or(calloutStyleForTag(tag));
}

// Shrinks relative to the surrounding text, so 20 becomes 16.25. LIST_DOT keeps the surrounding
// style, because a bulleted line reads as ordinary text.
TextStyle RichTextCalloutModel::inlineTextStyle(const QString& tag, const TextStyle& around) const {
  TextStyle style = around;
  if (tag == QLatin1String("LIST_DOT")) return style;
  style.fontSize = around.fontSize.value_or(16) * 0.8125;
  style.lineHeight = 1.55;
  style.color = model_.mutedInk();
  return style;
}

TextAlign RichTextCalloutModel::inlineAlign(const QString& tag) const {
  static const QStringList kStartTags = {
      QStringLiteral("SUBHEADING"), QStringLiteral("DIVIDER"), QStringLiteral("LIST_NUM"), QStringLiteral("LIST_DOT"),
      QStringLiteral("LIST_STEPS"), QStringLiteral("TABLE"),   QStringLiteral("POEM"),     QStringLiteral("IMG"),
      QStringLiteral("VIDEO"),      QStringLiteral("CODE")};
  // A tag missing from this list, known or not, is justified.
  return kStartTags.contains(tag) ? TextAlign::Start : TextAlign::Justify;
}

// Fills the card in stages and returns as soon as enough is set: a bullet for LIST_DOT in either
// layout, then text style and spacing for flat layout, then the full card. hasCard starts as false
// so that both early returns are cardless.
CalloutCard RichTextCalloutModel::inlineCallout(const QString& tag, const TextStyle& around, bool flatLayout) const {
  CalloutCard card;
  card.direction = model_.resolveTextDirection();
  card.align = inlineAlign(tag);
  card.hasCard = false;
  if (tag == QLatin1String("LIST_DOT")) {
    card.margin = {0, 0, 0, 4};
    card.leading = CalloutCard::Leading::Bullet;
    CalloutMark bullet;
    bullet.text = QStringLiteral("\u2022 ");
    // The bullet takes the surrounding style so that its size and colour match the line; only the
    // weight differs.
    bullet.style = around;
    bullet.style.fontWeight = 700;
    card.bullet = bullet;
    return card;
  }
  const TextStyle text = inlineTextStyle(tag, around);
  // Copies just the attributes that inlineTextStyle changes. Copying the whole style would also
  // turn the surrounding font family and weight into overrides.
  card.contentStyle.fontSize = text.fontSize;
  card.contentStyle.lineHeight = text.lineHeight;
  card.contentStyle.color = text.color;
  card.margin = {0, kInlineSpacing, 0, kInlineSpacing};
  if (flatLayout) return card;

  const TagCalloutStyle style = inlineStyle(tag);
  const QRgb bg = model_.adaptCalloutBg(style.background);
  card.hasCard = true;
  card.padding = EdgeInsets::symmetric(14, 12);
  card.radius = 16;
  card.fadingBorder = true;
  // A dark page gets the border at 0.42 opacity; the block card in tagCallout uses the table's
  // border in both themes.
  card.border = model_.settings().isDarkMode ? RichTextSegmentModel::withOpacity(style.border, 0.42) : style.border;
  card.gradient = CalloutGradient{
      CalloutGradient::Axis::Vertical,
      {{0, bg}, {0.1, RichTextSegmentModel::withOpacity(bg, 0.1)}, {1, RichTextSegmentModel::withOpacity(bg, 0)}}};
  if (style.showIconChip) {
    card.leading = CalloutCard::Leading::Chip;
    card.chip = iconChip(model_.adaptCalloutAccent(style.accent), style.icon);
  }
  return card;
}

TextStyle RichTextCalloutModel::inheritStyle(TextStyle style, const TextStyle& base, const TextStyle& inherited) {
  applyInherited(style, base, inherited);
  return style;
}

// Works on copies and leaves `runs` untouched; the result has the same number of runs in the same
// order.
std::vector<RichRun> RichTextCalloutModel::restyle(const std::vector<RichRun>& runs, const TextStyle& base,
                                                   const TextStyle& inherited) {
  std::vector<RichRun> out;
  out.reserve(runs.size());
  for (const RichRun& run : runs) {
    if (run.isSpan()) {
      RichRun copy = run;
      restyleSpan(copy.span, base, inherited);
      out.push_back(std::move(copy));
      continue;
    }
    // A run that is not a span must hold a callout, since it is dereferenced without a test.
    InlineCallout callout = *run.callout;
    applyInherited(callout.style, base, inherited);
    // Runs inside a callout can hold callouts of their own, so this recurses with the same `base`
    // and `inherited` at each depth.
    callout.contentRuns = restyle(callout.contentRuns, base, inherited);
    out.push_back(RichRun::inlineCallout(std::move(callout)));
  }
  return out;
}

}  // namespace maralen
