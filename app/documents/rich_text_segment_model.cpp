/*
 * Turns one document segment into data a view can draw: a heading card or a text frame, each
 * holding styled runs. The constructor settles the HTML source and the reading direction; build()
 * then picks a builder, which takes its style from baseTextStyle() and its alignment and indent
 * from the resolve functions. Plain text goes through parseText, which swaps markers for numbered
 * placeholders and unfolds them again into nested runs and inline callouts, while HTML goes
 * through parseHtmlRuns. Body builders end in buildStyledText, which chooses margins, padding and
 * box. The parsing state lives in a MarkerParse local to each parseText call, so nested callouts
 * number their placeholders independently.
 */
#include "documents/rich_text_segment_model.h"

#include "documents/segment_tag_utils.h"
#include "documents/text_table.h"
#include "utils/app_error.h"

#include <QDebug>
#include <QRegularExpression>

#include <algorithm>
#include <array>
#include <cmath>
#include <exception>
#include <iterator>
#include <limits>

namespace maralen {

namespace rich_text_faces {

// baseTextStyle() falls back to this face when the settings name no text font.
QString fallback() {
  return QStringLiteral("Noto Sans");
}
QString tagRightToLeft() {
  return QStringLiteral("Noto Kufi Arabic");
}
QString tagLeftToRight() {
  return QStringLiteral("Noto Sans Display");
}
QString subheadingRightToLeft() {
  return QStringLiteral("Noto Naskh Arabic");
}
QString subheadingLeftToRight() {
  return QStringLiteral("Noto Serif");
}
QString quoteRightToLeft() {
  return QStringLiteral("Noto Naskh Arabic");
}
QString quoteLeftToRight() {
  return QStringLiteral("Noto Sans");
}

}  // namespace rich_text_faces

namespace {

const QString kBold = QStringLiteral("B");
const QString kTerm = QStringLiteral("TERM");
const QString kItalic = QStringLiteral("I");
const QString kListDot = QStringLiteral("LIST_DOT");
const QString kSubheading = QStringLiteral("SUBHEADING");
const QString kTitle = QStringLiteral("TITLE");

// The marker keys of inline callouts and what each stands for.
const TextTable<QString>& markerAliasTable() {
  static const TextTable<QString> table = [] {
    static const std::pair<const char16_t*, const char16_t*> kEntries[] = {
        {u"TIP", u"TIP"},
        {u"КЕҢЕС", u"TIP"},
        {u"КЕНЕС", u"TIP"},
        {u"SUCCESS", u"TIP"},
        {u"IMPORTANT", u"IMPORTANT"},
        {u"МАҢЫЗДЫ", u"IMPORTANT"},
        {u"МАНЫЗДЫ", u"IMPORTANT"},
        {u"FACT", u"FACT"},
        {u"ФАКТ", u"FACT"},
        {u"ФАКТІ", u"FACT"},
        {u"MOTIVATION", u"MOTIVATION"},
        {u"МОТИВАЦИЯ", u"MOTIVATION"},
        {u"QUOTE", u"QUOTE"},
        {u"ДӘЙЕКСӨЗ", u"QUOTE"},
        {u"ДАЙЕКСОЗ", u"QUOTE"},
        {u"WARNING", u"WARNING"},
        {u"ЕСКЕРТУ", u"WARNING"},
        {u"CAUTION", u"WARNING"},
        {u"DANGER", u"WARNING"},
        {u"DEFINITION", u"DEFINITION"},
        {u"АНЫҚТАМА", u"DEFINITION"},
        {u"АНЫКТАМА", u"DEFINITION"},
        {u"NOTE", u"NOTE"},
        {u"ЕСКЕРТПЕ", u"NOTE"},
        {u"INFO", u"INFO"},
        {u"АҚПАРАТ", u"INFO"},
        {u"АКПАРАТ", u"INFO"},
        {u"EXAMPLE", u"EXAMPLE"},
        {u"МЫСАЛ", u"EXAMPLE"},
        {u"FAQ", u"FAQ"},
        {u"СҰРАҚ", u"FAQ"},
        {u"СУРАК", u"FAQ"},
        {u"LIST_DOT", u"LIST_DOT"},
    };
    TextTable<QString> built;
    for (const auto& [key, tag] : kEntries) {
      const QString name = QString::fromUtf16(key);
      built.insert(name, QString::fromUtf16(tag));
      // Tokens reach the table with Cyrillic І folded to Latin I.
      QString folded = name;
      folded.replace(QChar(0x0406), QLatin1Char('I'));
      if (folded != name) built.insert(folded, QString::fromUtf16(tag));
    }
    return built;
  }();
  return table;
}

// These are the keys of markerAliasTable as a list, for the alternation in inlineCalloutPattern.
// Keep the two in step: a spelling present only here would be matched as a callout, but
// markerAlias would not find it, and the raw spelling would become the callout's tag.
QStringList markerAliasKeys() {
  return {QStringLiteral("TIP"),      QStringLiteral("КЕҢЕС"),      QStringLiteral("КЕНЕС"),
          QStringLiteral("SUCCESS"),  QStringLiteral("IMPORTANT"),  QStringLiteral("МАҢЫЗДЫ"),
          QStringLiteral("МАНЫЗДЫ"),  QStringLiteral("FACT"),       QStringLiteral("ФАКТ"),
          QStringLiteral("ФАКТІ"),    QStringLiteral("MOTIVATION"), QStringLiteral("МОТИВАЦИЯ"),
          QStringLiteral("QUOTE"),    QStringLiteral("ДӘЙЕКСӨЗ"),   QStringLiteral("ДАЙЕКСОЗ"),
          QStringLiteral("WARNING"),  QStringLiteral("ЕСКЕРТУ"),    QStringLiteral("CAUTION"),
          QStringLiteral("DANGER"),   QStringLiteral("DEFINITION"), QStringLiteral("АНЫҚТАМА"),
          QStringLiteral("АНЫКТАМА"), QStringLiteral("NOTE"),       QStringLiteral("ЕСКЕРТПЕ"),
          QStringLiteral("INFO"),     QStringLiteral("АҚПАРАТ"),    QStringLiteral("АКПАРАТ"),
          QStringLiteral("EXAMPLE"),  QStringLiteral("МЫСАЛ"),      QStringLiteral("FAQ"),
          QStringLiteral("СҰРАҚ"),    QStringLiteral("СУРАК"),      QStringLiteral("LIST_DOT")};
}

// An opening callout token, the shortest content, and a closing token of the
// same tag written [/TAG], [TAG/] or [TAG] again.
const QRegularExpression& inlineCalloutPattern() {
  static const QRegularExpression pattern = [] {
    // The order of the alternatives does not matter, even though ФАКТ is the start of ФАКТІ: the
    // pattern wants optional space and a closing bracket right after the name, so the shorter key
    // fails on the longer word and the next alternative is tried.
    QStringList alternatives;
    const QStringList keys = markerAliasKeys();
    for (const QString& key : keys) alternatives.append(QRegularExpression::escape(key));
    for (const QString& tag : SegmentTagUtils::specialTagList()) {
      if (SegmentTagUtils::isCalloutTag(tag) && !keys.contains(tag))
        alternatives.append(QRegularExpression::escape(tag));
    }
    // Group 1 is the key and group 2 the content. The closing token refers back to group 1, so
    // "[TIP]a[FACT]b[/FACT]c[/TIP]" matches as one TIP whose content still holds the FACT pair;
    // that inner pair is found when the content is parsed in its own turn. The backreference
    // compares spellings, not meanings, so КЕҢЕС cannot be closed by TIP unless both were made
    // canonical before.
    QRegularExpression built(QStringLiteral(R"(\[\s*()") + alternatives.join(QLatin1Char('|')) +
                                 QStringLiteral(R"()\s*\](.*?)\[\s*(?:/\s*\1|\1\s*/|\1)\s*\])"),
                             QRegularExpression::CaseInsensitiveOption |
                                 QRegularExpression::DotMatchesEverythingOption |
                                 QRegularExpression::UseUnicodePropertiesOption);
    built.optimize();
    return built;
  }();
  return pattern;
}

// Matches what extractInlineCalloutTags writes. parseText removes these to see whether a text
// holds anything besides callouts.
const QRegularExpression& calloutPlaceholderPattern() {
  static const QRegularExpression pattern(QStringLiteral(R"(___CALLOUT_\d+___)"));
  return pattern;
}

// Group 1 is the index into the list of that kind. Matching ignores case, which is why
// processInlineTags upper-cases the match before comparing it with the prefixes.
const QRegularExpression& placeholderPattern() {
  static const QRegularExpression pattern(
      QStringLiteral(R"(___(?:BOLD|MD_BOLD|TERM|ITALIC|MD_ITALIC|QUOTE|CALLOUT)_(\d+)___)"),
      QRegularExpression::CaseInsensitiveOption);
  return pattern;
}

// The dot does not match a line break here, so a quotation has to close on the line it opened on.
// Each alternative pairs an opening mark with its own closing mark; a guillemet cannot be closed
// by a straight quote.
const QRegularExpression& quotationPattern() {
  static const QRegularExpression pattern(QStringLiteral("(\".*?\")|(\u00ab.*?\u00bb)|(\u201c.*?\u201d)"));
  return pattern;
}

// The run lists of one parse and the placeholder kinds, in the order the
// kinds are told apart.
enum ListKind { kBoldList, kTermList, kItalicList, kMdBoldList, kQuoteList, kListCount };
// Kinds are separate from lists because [I] and *...* share kItalicList yet are styled
// differently. emphasisStyle receives the kind as a plain int.
enum PlaceholderKind { kBoldRun, kMdBoldRun, kTermRun, kMdItalicRun, kItalicRun, kQuoteRun, kCalloutRun };

struct Placeholder {
  const char* prefix;
  PlaceholderKind kind;
  int list;  // -1 for callouts
};

// No prefix is the beginning of another, since "___BOLD_" and "___MD_BOLD_" already differ after
// the underscores, so a match fits one row at most. A new kind needs a row here, its name in
// placeholderPattern and a case in emphasisStyle.
constexpr Placeholder kPlaceholders[] = {
    {"___BOLD_", kBoldRun, kBoldList},       {"___MD_BOLD_", kMdBoldRun, kMdBoldList},
    {"___TERM_", kTermRun, kTermList},       {"___MD_ITALIC_", kMdItalicRun, kItalicList},
    {"___ITALIC_", kItalicRun, kItalicList}, {"___QUOTE_", kQuoteRun, kQuoteList},
    {"___CALLOUT_", kCalloutRun, -1},
};

struct MarkedRunPattern {
  QRegularExpression pattern;
  const char* prefix;
  ListKind list;
};

// Replaced one after the other over the whole text; case-sensitive.
const std::array<MarkedRunPattern, 6>& markedRunPatterns() {
  // The order decides what can nest. Captured content is not scanned by later patterns, but a
  // later pattern does capture the placeholders of earlier ones. "[TERM]a [B]b[/B][/TERM]" first
  // becomes "[TERM]a ___BOLD_0___[/TERM]" and then "___TERM_0___", with "a ___BOLD_0___" in the
  // term list. The lookbehind in the two asterisk patterns keeps an asterisk after a backslash
  // from opening a run.
  static const auto patterns = [] {
    const auto dotAll = QRegularExpression::DotMatchesEverythingOption;
    std::array<MarkedRunPattern, 6> built = {{
        {QRegularExpression(QStringLiteral(R"(\[B\](.*?)\[(?:/B|B/|B)\])"), dotAll), "___BOLD_", kBoldList},
        {QRegularExpression(QStringLiteral(R"(\[TERM\](.*?)\[(?:/TERM|TERM/|TERM)\])"), dotAll), "___TERM_", kTermList},
        {QRegularExpression(QStringLiteral(R"(\[I\](.*?)\[(?:/I|I/|I)\])"), dotAll), "___ITALIC_", kItalicList},
        {QRegularExpression(QStringLiteral(R"((?<!\\)\*\*(.+?)\*\*(?!\*))"), dotAll), "___MD_BOLD_", kMdBoldList},
        {QRegularExpression(QStringLiteral(R"((?<!\\)\*([^*\n]+?)\*(?!\*))")), "___MD_ITALIC_", kItalicList},
        {QRegularExpression(QStringLiteral(R"(\[QUOTE\*\](.*?)\[(?:/QUOTE\*|QUOTE\*/|QUOTE\*)\])"), dotAll),
         "___QUOTE_", kQuoteList},
    }};
    for (auto& entry : built) entry.pattern.optimize();
    return built;
  }();
  return patterns;
}

// What each pattern needs at least, so that texts without it skip the scan.
bool mayMatch(const QString& text, int pattern) {
  // The numbers are positions in markedRunPatterns(), so reordering that array means reordering
  // these cases. A wrong pairing would skip a pattern on texts that do contain its marker.
  switch (pattern) {
    case 0: return text.contains(QLatin1String("[B]"));
    case 1: return text.contains(QLatin1String("[TERM]"));
    case 2: return text.contains(QLatin1String("[I]"));
    case 3:
    case 4: return text.contains(QLatin1Char('*'));
    default: return text.contains(QLatin1String("[QUOTE*]"));
  }
}

bool isBlank(const QString& text) {
  // Empty text counts as blank, because all_of is true on an empty range.
  return std::all_of(text.cbegin(), text.cend(), [](QChar c) { return c.isSpace(); });
}

QString trimStart(const QString& text) {
  qsizetype start = 0;
  while (start < text.size() && text.at(start).isSpace()) ++start;
  return start == 0 ? text : text.mid(start);
}

// looksLikeHtml accepts only these after a "<", so that "a < b" or a "<" before a digit does not
// read as a tag.
bool isAsciiLetter(QChar c) {
  const char16_t u = c.unicode();
  return (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z');
}

std::optional<double> parseNumber(const QString& text) {
  bool ok = false;
  const double value = text.trimmed().toDouble(&ok);
  if (!ok || !std::isfinite(value)) return std::nullopt;
  return value;
}

// Every text run below, and every group, gets `change`.
template <typename F>
void forEachTextSpan(std::vector<RichRun>& runs, F change) {
  // Groups can nest to any depth, so they are walked with an explicit stack rather than by
  // recursion. The stacked pointers stay valid as long as `change` touches styles only and does
  // not add or remove spans.
  std::vector<std::vector<StyledSpan>*> pending;
  for (RichRun& run : runs) {
    // Inline callouts are passed over: their content is shared and const, and keeps the style it
    // was built with.
    if (!run.isSpan()) continue;
    change(run.span.style);
    if (run.span.isGroup) pending.push_back(&run.span.children);
  }
  while (!pending.empty()) {
    std::vector<StyledSpan>* list = pending.back();
    pending.pop_back();
    for (StyledSpan& span : *list) {
      change(span.style);
      if (span.isGroup) pending.push_back(&span.children);
    }
  }
}

std::vector<RichRun> runsOf(std::vector<StyledSpan> spans) {
  std::vector<RichRun> runs;
  runs.reserve(spans.size());
  for (StyledSpan& span : spans) runs.push_back(RichRun::of(std::move(span)));
  return runs;
}

void logFailure(const QString& line) {
  qDebug().noquote() << line;
}

}  // namespace

// ---- runs -----------------------------------------------------------------

RichRun RichRun::text(QString text, TextStyle style) {
  return of(StyledSpan::run(std::move(text), std::move(style)));
}

RichRun RichRun::of(StyledSpan span) {
  RichRun run;
  run.span = std::move(span);
  return run;
}

RichRun RichRun::inlineCallout(InlineCallout callout) {
  RichRun run;
  run.kind = Kind::InlineCallout;
  // Copies of this run share one callout, which is const so that no copy can change it under the
  // others.
  run.callout = std::make_shared<const InlineCallout>(std::move(callout));
  return run;
}

// Descends into inline callouts, so their content is part of the plain text. A run that is not a
// span must have its callout set, since it is dereferenced without a test.
QString plainTextOfRuns(const std::vector<RichRun>& runs) {
  QString out;
  for (const RichRun& run : runs)
    out += run.isSpan() ? run.span.plainText() : plainTextOfRuns(run.callout->contentRuns);
  return out;
}

// ---- the model ------------------------------------------------------------

struct RichTextSegmentModel::MarkerParse {
  // Position n in a list holds the content behind the placeholder numbered n, so entries may be
  // appended but not removed or reordered while a parse is under way.
  std::array<std::vector<QString>, kListCount> lists;
  std::vector<InlineCalloutEntry> entries;
  // A run is drawn once: a text may write a placeholder of its own, and a
  // second use of one (or a use inside itself) adds nothing.
  std::array<std::vector<bool>, kListCount> usedRuns;
  std::vector<bool> usedCallouts;
};

RichTextSegmentModel::RichTextSegmentModel(Segment segment, RichTextSettings settings, RichTextOptions options,
                                           HtmlParser htmlParser)
    : segment_(std::move(segment)),
      settings_(std::move(settings)),
      options_(std::move(options)),
      htmlParser_(std::move(htmlParser)),
      tags_(segment_.specialTags()) {
  // The segment's own html wins; its text is used as HTML only if it looks like it. The text
  // transform is applied here, so code that reads htmlSource_ must not apply it a second time.
  if (segment_.html && !segment_.html->isEmpty()) {
    htmlSource_ = applyTextTransform(*segment_.html);
  } else if (segment_.text && looksLikeHtml(*segment_.text)) {
    htmlSource_ = applyTextTransform(*segment_.text);
  }
  // The first source that has a say decides: the caller's option, the segment's style, then the
  // HTML. A style direction other than "rtl" means left to right, and without any source
  // direction_ keeps its initial value. This has to follow the block above, since it reads
  // htmlSource_.
  if (options_.textDirection) {
    direction_ = *options_.textDirection;
  } else if (segment_.style && segment_.style->direction) {
    direction_ = *segment_.style->direction == QLatin1String("rtl") ? Qt::RightToLeft : Qt::LeftToRight;
  } else if (htmlSource_) {
    direction_ = HtmlRichTextParser::extractTextDirection(*htmlSource_).value_or(Qt::LeftToRight);
  }
}

QString RichTextSegmentModel::applyTextTransform(const QString& text) const {
  // The callback is not called for empty text, nor needed at all: without one the text passes
  // through as it is.
  if (text.isEmpty() || !options_.textTransform) return text;
  return options_.textTransform(text);
}

// The first "<" that is followed by an ASCII letter decides, by whether a ">" comes after that
// letter. If none does, no later tag could close either, so there is no need to look further. "2 <
// 3" and a lone closing tag such as "</p>" are therefore not HTML, while "<b>x" is.
bool RichTextSegmentModel::looksLikeHtml(const QString& text) {
  for (qsizetype i = text.indexOf(QLatin1Char('<')); i >= 0 && i + 1 < text.size();
       i = text.indexOf(QLatin1Char('<'), i + 1)) {
    if (isAsciiLetter(text.at(i + 1))) return text.indexOf(QLatin1Char('>'), i + 2) >= 0;
  }
  return false;
}

std::optional<QString> RichTextSegmentModel::resolveHtmlSource() const {
  return htmlSource_;
}

QRgb RichTextSegmentModel::primaryInk() const {
  return settings_.isDarkMode ? settings_.textColor : 0xFF0F172A;
}

QRgb RichTextSegmentModel::bodyInk() const {
  return settings_.isDarkMode ? settings_.textColor : 0xFF111827;
}

// The dark variant is the text colour with its alpha replaced: 0.78 * 255 = 198.9, so alpha 199.
QRgb RichTextSegmentModel::mutedInk() const {
  return settings_.isDarkMode ? withOpacity(settings_.textColor, 0.78) : 0xFF4B5563;
}

// Replaces the alpha instead of scaling it, so a colour that was already translucent comes out at
// exactly the given opacity: 0.8 gives alpha 204 whatever it was before. Opacities outside 0 to 1
// are clamped.
QRgb RichTextSegmentModel::withOpacity(QRgb color, double opacity) {
  return qRgba(qRed(color), qGreen(color), qBlue(color), std::clamp(int(std::lround(opacity * 255)), 0, 255));
}

// The sRGB relative luminance, from 0 for black to 1 for white. Alpha is ignored, so a translucent
// colour counts as if it were opaque.
double RichTextSegmentModel::relativeLuminance(QRgb color) {
  auto linear = [](int channel) {
    const double c = channel / 255.0;
    return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
  };
  return 0.2126 * linear(qRed(color)) + 0.7152 * linear(qGreen(color)) + 0.0722 * linear(qBlue(color));
}

// At t = 0 the result is `from`, at t = 1 it is `to`. Alpha is mixed like the other channels: from
// 0 to 255 at 0.14 gives 35.7, rounded to 36.
QRgb RichTextSegmentModel::mixColors(QRgb from, QRgb to, double t) {
  auto mix = [t](int a, int b) { return std::clamp(int(std::lround(a + (b - a) * t)), 0, 255); };
  return qRgba(mix(qRed(from), qRed(to)), mix(qGreen(from), qGreen(to)), mix(qBlue(from), qBlue(to)),
               mix(qAlpha(from), qAlpha(to)));
}

// Pulls a light card fill towards the page colour so that it does not glare. A fill with alpha 204
// or less is returned unchanged, since the page already shows through it. The note fill 0xFFE3F2FD
// has a luminance of about 0.87, so it passes both thresholds: 42 percent of it remains on a light
// page and 14 percent on a dark one.
QRgb RichTextSegmentModel::adaptCalloutBg(QRgb color) const {
  if (qAlpha(color) / 255.0 <= 0.8) return color;
  const double luminance = relativeLuminance(color);
  if (settings_.isDarkMode) {
    if (luminance > 0.45) return mixColors(settings_.backgroundColor, color, 0.14);
  } else if (luminance > 0.85) {
    return mixColors(settings_.backgroundColor, color, 0.42);
  }
  return color;
}

// An accent darker than 0.22 would hardly show on a dark page, so the text colour stands in for it
// there. Light mode keeps the accent as given.
QRgb RichTextSegmentModel::adaptCalloutAccent(QRgb color) const {
  if (settings_.isDarkMode && relativeLuminance(color) < 0.22) return settings_.textColor;
  return color;
}

// Builds the style in layers, where a later block overrides an earlier one. The qa-section ink
// therefore replaces even the highlight colour, and for a segment tagged both SUBHEADING and QUOTE
// the quote's face wins, though the weight set by the subheading stays.
TextStyle RichTextSegmentModel::baseTextStyle() const {
  TextStyle style;
  style.color = options_.isHighlighted ? kHighlight : settings_.textColor;
  style.fontSize = settings_.fontSize;
  style.letterSpacing = 0.3;
  style.lineHeight = settings_.lineHeight;
  style.decoration = segment_.isUnderlined ? TextDecoration::makeUnderline() : TextDecoration::none();
  style.fontFamily = settings_.textFontFamily.isEmpty() ? rich_text_faces::fallback() : settings_.textFontFamily;

  const bool rtl = isRightToLeft();
  if (segment_.style && segment_.style->cssClass == QLatin1String("qa-section")) {
    style.color = mutedInk();
    style.fontWeight = 500;
    style.fontStyle = FontStyle::Italic;
    style.letterSpacing = 0.2;
  }
  static const QStringList kTagFontTags = {QStringLiteral("STORY"),   QStringLiteral("DIALOGUE"),
                                           QStringLiteral("WARNING"), QStringLiteral("LIST_NUM"),
                                           QStringLiteral("EXAMPLE"), QStringLiteral("DEFINITION")};
  if (hasAnyTag(kTagFontTags))
    style.fontFamily = rtl ? rich_text_faces::tagRightToLeft() : rich_text_faces::tagLeftToRight();
  if (hasTag(kSubheading)) {
    if (rtl) {
      style.fontFamily = rich_text_faces::subheadingRightToLeft();
    } else {
      style.fontFamily = rich_text_faces::subheadingLeftToRight();
      style.fontWeight = 500;
    }
  }
  if (hasTag(QStringLiteral("QUOTE")))
    style.fontFamily = rtl ? rich_text_faces::quoteRightToLeft() : rich_text_faces::quoteLeftToRight();
  return style;
}

// ---- alignment ------------------------------------------------------------

TextAlign RichTextSegmentModel::defaultTextAlign() const {
  return isRightToLeft() ? TextAlign::Right : TextAlign::Justify;
}

// The segment's style outranks an alignment found in the HTML, and the HTML outranks `fallback`. A
// style value other than center, right or justify, such as "start", gives Left and does not fall
// through to the HTML.
TextAlign RichTextSegmentModel::resolveTextAlign(TextAlign fallback) const {
  if (segment_.style && segment_.style->alignment) {
    const QString& value = *segment_.style->alignment;
    if (value == QLatin1String("center")) return TextAlign::Center;
    if (value == QLatin1String("right")) return TextAlign::Right;
    if (value == QLatin1String("justify")) return TextAlign::Justify;
    return TextAlign::Left;
  }
  if (htmlSource_) {
    if (const auto found = HtmlRichTextParser::extractTextAlign(*htmlSource_)) return *found;
  }
  return fallback;
}

// Running prose is either centred or justified. Left and right alignments from the style or the
// HTML are turned into Justify here.
TextAlign RichTextSegmentModel::resolveProseTextAlign() const {
  return resolveTextAlign(TextAlign::Justify) == TextAlign::Center ? TextAlign::Center : TextAlign::Justify;
}

// Applied last, to the alignment handed to the frame. In right-to-left text Left, Start and End
// all become Right; in left-to-right text nothing changes.
TextAlign RichTextSegmentModel::resolveSpecialTagAlign(TextAlign align) const {
  if (isRightToLeft() && align != TextAlign::Center && align != TextAlign::Justify) return TextAlign::Right;
  return align;
}

// ---- segment tests --------------------------------------------------------

bool RichTextSegmentModel::hasAnyTag(const QStringList& canonicalTags) const {
  return std::any_of(canonicalTags.cbegin(), canonicalTags.cend(), [this](const QString& tag) { return hasTag(tag); });
}

bool RichTextSegmentModel::hasCalloutTag() const {
  return std::any_of(tags_.cbegin(), tags_.cend(),
                     [](const QString& tag) { return SegmentTagUtils::isCalloutTag(tag); });
}

bool RichTextSegmentModel::hasListDotTag() const {
  return hasTag(kListDot);
}

// True for ordinary running text only: a segment that is a heading, medium, table, divider or book
// card, that carries a list dot, callout, title or subheading tag, or that is blank does not
// count. First-line indents depend on this test.
bool RichTextSegmentModel::isBodyTextSegment() const {
  const QString base = segment_.baseType();
  if (base == QLatin1String("heading") || segment_.isImage() || base == QLatin1String("video") ||
      base == QLatin1String("table") || segment_.isDivider() || segment_.isBookCard() || hasListDotTag() ||
      hasCalloutTag() || hasTag(kTitle) || hasTag(kSubheading))
    return false;
  return !isBlank(segment_.fullText());
}

// Wider than isBodyTextSegment: a callout such as a tip holds prose too, unless one of its tags
// names something with a layout of its own, like a poem, a list or code. One such tag is enough to
// rule the segment out.
bool RichTextSegmentModel::isProseTextSegment() const {
  if (isBodyTextSegment()) return true;
  if (segment_.baseType() == QLatin1String("heading") || !hasCalloutTag()) return false;
  static const QStringList kNotProse = {
      QStringLiteral("SUBHEADING"), QStringLiteral("DIVIDER"), QStringLiteral("LIST_NUM"), QStringLiteral("LIST_DOT"),
      QStringLiteral("LIST_STEPS"), QStringLiteral("TABLE"),   QStringLiteral("POEM"),     QStringLiteral("IMG"),
      QStringLiteral("VIDEO"),      QStringLiteral("CODE")};
  return !hasAnyTag(kNotProse);
}

// ---- indent and signature lines -------------------------------------------

double RichTextSegmentModel::resolveIndentWidth(const TextStyle& style) const {
  // Without a usable text-indent the width is two font sizes, or 32 when the style has no size. At
  // size 18 "1.5em" gives 27, "12pt" gives 15.96, and "20px" and "20" both give 20. A unit that is
  // not known leaves something that is no number: "2rem" ends in "em", "2r" fails to parse, and
  // the fallback of 36 applies.
  const double fallback = style.fontSize ? *style.fontSize * 2 : 32;
  const QString raw = segment_.style ? segment_.style->textIndent.value_or(QString()) : QString();
  if (raw.isEmpty()) return fallback;
  const double em = style.fontSize.value_or(16);
  const QString value = raw.trimmed().toLower();
  std::optional<double> width;
  if (value.endsWith(QLatin1String("em"))) {
    if (const auto number = parseNumber(value.chopped(2))) width = *number * em;
  } else if (value.endsWith(QLatin1String("pt"))) {
    if (const auto number = parseNumber(value.chopped(2))) width = *number * 1.33;
  } else if (value.endsWith(QLatin1String("px"))) {
    width = parseNumber(value.chopped(2));
  } else {
    width = parseNumber(value);
  }
  return width.value_or(fallback);
}

bool RichTextSegmentModel::shouldIndent(TextAlign align, double width) const {
  // Written as a negated comparison so that a NaN width is refused along with zero and negative
  // ones, which resolveIndentWidth can return from a text-indent of "0" or "-10px".
  if (!(width > 0) || hasListDotTag() || hasCalloutTag()) return false;
  return isBodyTextSegment() && align != TextAlign::Center;
}

// Takes a right- or end-aligned line that begins with a hyphen, an en dash or an em dash for a
// signature. Tags are removed first, so a dash right after an opening paragraph tag still counts
// as the first character.
bool RichTextSegmentModel::isSignatureLine(const QString& text, TextAlign align) {
  if (align != TextAlign::Right && align != TextAlign::End) return false;
  static const QRegularExpression tag(QStringLiteral("<[^>]*>"));
  const QString stripped = trimStart(text.contains(QLatin1Char('<')) ? QString(text).remove(tag) : text);
  if (stripped.isEmpty()) return false;
  const QChar first = stripped.at(0);
  return first == QLatin1Char('-') || first == QChar(0x2014) || first == QChar(0x2013);
}

TextStyle RichTextSegmentModel::signatureTextStyle(const TextStyle& style) const {
  TextStyle signature = style;
  signature.fontStyle = FontStyle::Italic;
  signature.fontWeight = 500;
  // Slightly smaller than the text around it: size 18 becomes 17.1. The indent width is computed
  // from this style too, so it shrinks along with it.
  if (signature.fontSize) signature.fontSize = *signature.fontSize * 0.95;
  signature.color = mutedInk();
  signature.letterSpacing = 0.4;
  return signature;
}

// ---- the frame ------------------------------------------------------------

QStringList RichTextSegmentModel::tagCalloutTags() const {
  // Keeps the order of the segment's tags. An empty result is what lets buildStyledText go on to
  // the CSS class or the plain frame.
  QStringList tags;
  for (const QString& tag : tags_) {
    if (tag != kListDot && tag != QLatin1String("DIVIDER") && tag != QLatin1String("IMG")) tags.append(tag);
  }
  return tags;
}

// Picks one of three frames: a tag callout if any callout tag remains, else one by CSS class, else
// a plain one. A segment with both a callout tag and a CSS class is framed by the tag alone.
// `bottomMargin` becomes part of the margin only in the plain frame; the other kinds bring their
// own margins.
RichTextFrame RichTextSegmentModel::buildStyledText(const TextStyle& style, double bottomMargin,
                                                    std::vector<RichRun> runs, TextAlign align, bool indentFirstLine,
                                                    double firstLineIndent) const {
  RichTextFrame frame;
  frame.style = style;
  if (style.lineHeight) {
    const double lineHeight = *style.lineHeight;
    // Gives every span the frame's line height, overriding any that came from HTML, so that lines
    // keep an even distance. Inline callouts keep theirs.
    forEachTextSpan(runs, [lineHeight](TextStyle& s) { s.lineHeight = lineHeight; });
  }
  frame.runs = std::move(runs);
  frame.align = align;
  frame.direction = direction_;
  frame.indentFirstLine = indentFirstLine;
  frame.firstLineIndent = firstLineIndent;
  frame.bottomMargin = bottomMargin;
  // Done before the kind is chosen, so a dot can accompany any of the three frames. LIST_DOT
  // itself does not count as a callout tag below and does not select a frame.
  if (hasListDotTag()) {
    frame.listDot = true;
    frame.listDotStyle = style;
    frame.listDotStyle.fontWeight = 600;
    frame.listDotStyle.color = withOpacity(style.color.value_or(bodyInk()), 0.8);
  }

  frame.calloutTags = tagCalloutTags();
  const QString cssClass = segment_.style ? segment_.style->cssClass.value_or(QString()) : QString();
  if (!frame.calloutTags.isEmpty()) {
    // Until the callout's own view frames it: the content with 12 above
    // and below, as the flat layout draws every callout.
    frame.kind = RichTextFrame::Kind::TagCallout;
    frame.margin = {0, 12, 0, 12};
    return frame;
  }
  if (!cssClass.isEmpty()) {
    frame.kind = RichTextFrame::Kind::CssClass;
    frame.cssClass = cssClass;
    const bool dark = settings_.isDarkMode;
    // Borders are made more transparent in dark mode, where a strong coloured line would stand out
    // too much.
    const double borderOpacity = dark ? 0.55 : 0.85;
    BoxStyle box;
    auto card = [&](QRgb fill, QRgb border) {
      box.fill = adaptCalloutBg(fill);
      box.borderColor = withOpacity(border, borderOpacity);
      box.radius = 8;
    };
    // This class gets a margin and no box; its look comes from the muted italic set in
    // baseTextStyle().
    if (cssClass == QLatin1String("qa-section")) {
      frame.margin = {0, 0, 0, 4};
    } else if (cssClass == QLatin1String("sidebar")) {
      frame.margin = {0, 20, 0, 20};
      frame.padding = EdgeInsets::all(16);
      card(0xFFE8F6F3, 0xFF1ABC9C);
    } else if (cssClass == QLatin1String("note") || cssClass == QLatin1String("info")) {
      frame.margin = {0, 12, 0, 12};
      frame.padding = EdgeInsets::all(16);
      card(0xFFE3F2FD, 0xFF2196F3);
    } else if (cssClass == QLatin1String("warning")) {
      frame.margin = {0, 12, 0, 12};
      frame.padding = EdgeInsets::all(16);
      card(0xFFFFF3E0, 0xFFFF9800);
    } else {
      // Every other class name ends up here, including ones this code has no special knowledge of:
      // a faint fill with a 4 wide bar on the left.
      frame.margin = {0, 12, 0, 12};
      frame.padding = EdgeInsets::symmetric(12, 10);
      box.fill = dark ? withOpacity(0xFFFFFFFF, 0.05) : mixColors(settings_.backgroundColor, 0xFFF5F5F5, 0.5);
      box.borderColor = 0xFF3498DB;
      box.borderWidth = 4;
      box.borderSides = BoxStyle::BorderSides::Left;
      box.radius = 2;
    }
    // The flat layout loses only the box. Margin and padding stay as set above, so the spacing is
    // the same in both layouts.
    if (cssClass != QLatin1String("qa-section") && !options_.flatLayout) frame.box = box;
    return frame;
  }
  frame.kind = RichTextFrame::Kind::Plain;
  frame.margin = {0, 0, 0, bottomMargin};
  frame.padding = EdgeInsets::all(16);
  return frame;
}

// ---- inline markers -------------------------------------------------------

std::optional<QString> RichTextSegmentModel::markerAlias(const QString& key) {
  if (const QString* tag = markerAliasTable().find(key)) return *tag;
  return std::nullopt;
}

// Rewrites one bracket token to its canonical spelling, or returns nothing to say that it should
// stay as written. The shared tag parser is asked first; what it does not settle gets a looser
// reading that ignores spaces, asterisks and look-alike Cyrillic letters. "[ b / ]" comes out as
// "[/B]" and "[КЕҢЕС]" as "[TIP]".
std::optional<QString> RichTextSegmentModel::canonicalizeInlineMarkerToken(const QString& raw) {
  const QString token = stripBidiControls(raw);
  auto formatting = [](const QString& tag, bool closing) {
    return closing ? QStringLiteral("[/") + tag + QLatin1Char(']') : QLatin1Char('[') + tag + QLatin1Char(']');
  };
  if (const auto parsed = SegmentTagUtils::parseBracketTagToken(token)) {
    const QString& tag = parsed->tag;
    if (tag == kBold || tag == kTerm || tag == kItalic) return formatting(tag, parsed->isClosing);
    std::optional<QString> canonical = markerAlias(tag);
    if (!canonical && SegmentTagUtils::isCalloutTag(tag)) canonical = tag;
    if (canonical) {
      // The bang is kept, and it matters: inlineCalloutPattern expects the name right after the
      // bracket, so "[!TIP]" does not open an inline callout.
      return QLatin1Char('[') + (parsed->isClosing ? QStringLiteral("/") : QString()) +
             (parsed->isBang ? QStringLiteral("!") : QString()) + *canonical + QLatin1Char(']');
    }
  }
  if (token.size() < 2 || !token.startsWith(QLatin1Char('[')) || !token.endsWith(QLatin1Char(']'))) return std::nullopt;
  QString inner;
  for (QChar c : QStringView(token).mid(1, token.size() - 2))
    if (!c.isSpace()) inner.append(c);
  if (inner.isEmpty()) return std::nullopt;
  // A slash on either side of the name marks a closing token, and one slash is taken off. The
  // repeated emptiness tests catch tokens like "[/]" and "[*]", which have no name left.
  const bool closing = inner.startsWith(QLatin1Char('/')) || inner.endsWith(QLatin1Char('/'));
  if (inner.startsWith(QLatin1Char('/')))
    inner.remove(0, 1);
  else if (inner.endsWith(QLatin1Char('/')))
    inner.chop(1);
  if (inner.isEmpty()) return std::nullopt;
  inner.remove(QLatin1Char('*'));
  if (inner.isEmpty()) return std::nullopt;
  inner.replace(QChar(0x0412), QLatin1Char('B'))
      .replace(QChar(0x0432), QLatin1Char('B'))
      .replace(QChar(0x0406), QLatin1Char('I'))
      .replace(QChar(0x0456), QLatin1Char('I'));
  inner = inner.toUpper();
  if (inner == kBold || inner == kTerm || inner == kItalic) return formatting(inner, closing);
  if (const auto canonical = markerAlias(inner)) return formatting(*canonical, closing);
  return std::nullopt;
}

QString RichTextSegmentModel::normalizeInlineMarkerTokens(const QString& text) {
  // From "[" to "]" is 27 characters at most.
  constexpr qsizetype kMaxReach = 26;
  if (!text.contains(QLatin1Char('['))) return text;
  QString out;
  out.reserve(text.size());
  qsizetype copied = 0;
  for (qsizetype open = text.indexOf(QLatin1Char('[')); open >= 0; open = text.indexOf(QLatin1Char('['), open + 1)) {
    const qsizetype limit = std::min<qsizetype>(text.size(), open + kMaxReach + 1);
    qsizetype close = -1;
    for (qsizetype i = open + 1; i < limit; ++i) {
      if (text.at(i) == QLatin1Char(']')) {
        close = i;
        break;
      }
    }
    // With no closing bracket within reach this "[" is ordinary text. It is left to be copied
    // later, and the search resumes at the next character, where another "[" may start a real
    // token.
    if (close < 0) continue;
    out.append(QStringView(text).mid(copied, open - copied));
    const QString token = text.mid(open, close - open + 1);
    // A token that is not a known marker is put back unchanged, so ordinary bracketed text
    // survives.
    out += canonicalizeInlineMarkerToken(token).value_or(token);
    copied = close + 1;
    open = close;
  }
  out.append(QStringView(text).mid(copied));
  return out;
}

// Drops leading markers such as "[!NOTE]", with a quote sign before and a colon or dash after. ">
// [!NOTE]: Text" loses the ">" first, then the marker, then the colon, and "Text" remains. The
// quote sign goes even when no marker follows, so "> Text" also gives "Text". At most eight rounds
// are made, and a marker whose bracket closes beyond index 100 is not considered.
QString RichTextSegmentModel::stripLeadingMetadataMarkers(const QString& input) {
  QString text = trimStart(input);
  for (int round = 0; round < 8 && !text.isEmpty(); ++round) {
    if (text.startsWith(QLatin1Char('>')))
      text = trimStart(text.mid(1));
    else if (text.startsWith(QLatin1String("&gt;")))
      text = trimStart(text.mid(4));
    if (!text.startsWith(QLatin1Char('['))) break;
    const qsizetype close = text.indexOf(QLatin1Char(']'));
    if (close < 0 || close > 100) break;
    const auto token = SegmentTagUtils::parseBracketTagToken(text.left(close + 1));
    if (!token || token->isClosing || !token->isBang) break;
    text = trimStart(text.mid(close + 1));
    if (!text.isEmpty()) {
      const QChar first = text.at(0);
      if (first == QLatin1Char(':') || first == QLatin1Char('-') || first == QChar(0x2013) || first == QChar(0x2014))
        text = trimStart(text.mid(1));
    }
  }
  return text;
}

QString RichTextSegmentModel::extractInlineCalloutTags(const QString& input,
                                                       std::vector<InlineCalloutEntry>& entries) const {
  if (!input.contains(QLatin1Char('['))) return input;
  QString text = input;
  const QRegularExpression& pattern = inlineCalloutPattern();
  // Matches from the start again after every change, because unwrapping a callout exposes those
  // nested in it. The loop ends because each round takes out at least one pair of bracket tokens
  // and the placeholder put in contains no bracket.
  for (;;) {
    const QRegularExpressionMatch match = pattern.match(text);
    if (!match.hasMatch()) break;
    // The pattern ignores case while the alias keys are capitals, hence the upper-casing.
    // "[кеңес]" is looked up as КЕҢЕС and stored as TIP; a callout tag without an alias stands for
    // itself.
    const QString tag = match.captured(1).trimmed().toUpper();
    const QString content = match.captured(2).trimmed();
    const QString canonical = markerAlias(tag).value_or(tag);
    const qsizetype start = match.capturedStart();
    const qsizetype end = match.capturedEnd();
    if (content.isEmpty()) {
      text.remove(start, end - start);
    } else if (hasTag(canonical) && isBlank(text.left(start)) && isBlank(text.mid(end))) {
      // The segment's own callout frame already shows it.
      text = content;
    } else {
      // The number is taken before the entry is added, so it equals the entry's index.
      const QString placeholder = QStringLiteral("___CALLOUT_%1___").arg(entries.size());
      entries.push_back({canonical, content});
      text.replace(start, end - start, placeholder);
    }
  }
  return text;
}

// Decides whether buildParagraphWithSentences must join the sentences before parsing. It errs on
// the side of yes: one asterisk without a backslash before it is enough, even in "3 * 4", and the
// joined text is then parsed as usual.
bool RichTextSegmentModel::paragraphHasInlineMarkers(const QList<Sentence>& sentences) {
  for (const Sentence& sentence : sentences) {
    // Both branches are existing strings, so this refers to one of them without a copy. The same
    // choice between html and text is made when the sentences are joined.
    const QString& text = sentence.html && !sentence.html->isEmpty() ? *sentence.html : sentence.text;
    for (qsizetype i = text.indexOf(QLatin1Char('*')); i >= 0; i = text.indexOf(QLatin1Char('*'), i + 1))
      if (i == 0 || text.at(i - 1) != QLatin1Char('\\')) return true;
    if (!text.contains(QLatin1Char('['))) continue;
    for (const ParsedSegmentTagToken& token :
         SegmentTagUtils::extractBracketTagTokens(normalizeInlineMarkerTokens(text))) {
      if (token.tag == kBold || token.tag == kTerm || token.tag == kItalic || token.tag == QLatin1String("QUOTE") ||
          SegmentTagUtils::isCalloutTag(token.tag))
        return true;
    }
  }
  return false;
}

// Changes only some properties of `base`, so nested markers add up: **...** inside a term sets the
// weight and keeps the term's colour and underline.
TextStyle RichTextSegmentModel::emphasisStyle(int kind, const TextStyle& base) const {
  const bool dark = settings_.isDarkMode;
  TextStyle style = base;
  switch (kind) {
    case kBoldRun:
      style.fontWeight = 700;
      style.color = dark ? 0xFFD99B66 : 0xFF8B4513;
      break;
    case kMdBoldRun: style.fontWeight = 700; break;
    case kTermRun:
      style.fontWeight = 700;
      style.color = dark ? 0xFF38BDF8 : 0xFF0891B2;
      style.decoration = TextDecoration::makeUnderline();
      style.decorationColor = dark ? 0xFF22D3EE : 0xFF06B6D4;
      style.decorationThickness = 1.5;
      break;
    case kMdItalicRun:
      style.fontStyle = FontStyle::Italic;
      style.fontWeight = 600;
      break;
    // Unlike *...*, [I] is not slanted: it is set upright at weight 600 in the colour of [B], and
    // cancels a slant inherited from the surrounding style.
    case kItalicRun:
      style.fontWeight = 600;
      style.color = dark ? 0xFFD99B66 : 0xFF8B4513;
      style.fontStyle = FontStyle::Normal;
      break;
    case kQuoteRun:
      style.fontStyle = FontStyle::Italic;
      style.color = mutedInk();
      if (isRightToLeft()) style.fontFamily = rich_text_faces::quoteRightToLeft();
      break;
    default: break;
  }
  return style;
}

// The entry was taken out before bold, term and italic markers were replaced, so its content still
// has them in raw form and can go through a complete parse of its own. At kMaxNesting the content
// becomes one plain run instead, which bounds the recursion for callouts nested in callouts.
RichRun RichTextSegmentModel::inlineCalloutRun(const InlineCalloutEntry& entry, const TextStyle& style,
                                               int depth) const {
  InlineCallout callout;
  callout.tag = entry.tag;
  callout.content = entry.content;
  callout.style = style;
  if (depth < kMaxNesting)
    callout.contentRuns = parseText(entry.content, style, depth + 1);
  else
    callout.contentRuns.push_back(RichRun::text(stripBidiControls(entry.content), style));
  return RichRun::inlineCallout(std::move(callout));
}

void RichTextSegmentModel::processInlineTags(const QString& input, MarkerParse& parse, const TextStyle& style,
                                             std::vector<RichRun>& out, int depth) const {
  if (input.isEmpty()) return;
  // Done before any position is taken, because the match positions below refer to the stripped
  // text.
  const QString part = stripBidiControls(input);
  auto addText = [&](qsizetype from, qsizetype to) {
    if (to > from) out.push_back(RichRun::text(part.mid(from, to - from), style));
  };
  if (!part.contains(QLatin1String("___"))) {
    addText(0, part.size());
    return;
  }
  qsizetype position = 0;
  auto it = placeholderPattern().globalMatch(part);
  while (it.hasNext()) {
    const QRegularExpressionMatch match = it.next();
    addText(position, match.capturedStart());
    // Moved past the placeholder before it is looked up. One with an index that is too large, out
    // of range or already used therefore vanishes from the output and is not shown as text.
    position = match.capturedEnd();
    const QString upper = match.captured(0).toUpper();
    bool ok = false;
    const qsizetype index = match.captured(1).toLongLong(&ok);
    if (!ok) continue;
    for (const Placeholder& placeholder : kPlaceholders) {
      if (!upper.startsWith(QLatin1String(placeholder.prefix))) continue;
      if (placeholder.list < 0) {
        if (index < 0 || index >= qsizetype(parse.entries.size()) || parse.usedCallouts[size_t(index)]) break;
        parse.usedCallouts[size_t(index)] = true;
        out.push_back(inlineCalloutRun(parse.entries[size_t(index)], style, depth));
        break;
      }
      // The references stay valid through the recursion below, because the lists are complete
      // before the first call and no longer grow.
      std::vector<QString>& list = parse.lists[size_t(placeholder.list)];
      std::vector<bool>& used = parse.usedRuns[size_t(placeholder.list)];
      if (index < 0 || index >= qsizetype(list.size()) || used[size_t(index)]) break;
      // Has to be set before recursing: content that contains its own placeholder would otherwise
      // expand itself again at every level.
      used[size_t(index)] = true;
      // Passed on as the base for the nested content, which is how styles accumulate from the
      // outer marker inwards.
      const TextStyle runStyle = emphasisStyle(placeholder.kind, style);
      if (depth < kMaxNesting)
        processInlineTags(list[size_t(index)], parse, runStyle, out, depth + 1);
      else if (const QString text = stripBidiControls(list[size_t(index)]); !text.isEmpty())
        out.push_back(RichRun::text(text, runStyle));
      break;
    }
  }
  addText(position, part.size());
}

std::vector<RichRun> RichTextSegmentModel::parseTextAndBoldQuotes(const QString& text, const TextStyle& style) const {
  return parseText(text, style, 0);
}

std::vector<RichRun> RichTextSegmentModel::parseText(const QString& input, const TextStyle& style, int depth) const {
  static const QStringList kKept = {kBold, kTerm, kItalic};
  // Only the heading's text is kept; its level is dropped here. build() has already turned real
  // headings into a card, so this serves text shown as body, such as a subheading that begins with
  // "##".
  QString text = extractMarkdownHeading(input).second;
  text = stripLeadingMetadataMarkers(text);
  // Must come before the callouts are extracted, because a closing token has to repeat the opening
  // key. "[КЕҢЕС]x[/TIP]" pairs up only after both tokens have become TIP.
  text = normalizeInlineMarkerTokens(text);
  MarkerParse parse;
  text = extractInlineCalloutTags(text, parse.entries);
  parse.usedCallouts.assign(parse.entries.size(), false);
  text = SegmentTagUtils::stripDanglingRenderTokens(text, kKept, false);

  std::vector<RichRun> out;
  // When only callouts and blanks remain, the callouts are returned by themselves. Otherwise the
  // spaces and line breaks between them would become text runs of their own.
  if (!parse.entries.empty() && isBlank(QString(text).remove(calloutPlaceholderPattern()))) {
    for (const InlineCalloutEntry& entry : parse.entries) out.push_back(inlineCalloutRun(entry, style, depth));
    return out;
  }

  const auto& patterns = markedRunPatterns();
  for (size_t p = 0; p < patterns.size(); ++p) {
    if (!mayMatch(text, int(p))) continue;
    const MarkedRunPattern& marked = patterns[p];
    std::vector<QString>& list = parse.lists[marked.list];
    QString replaced;
    qsizetype copied = 0;
    auto it = marked.pattern.globalMatch(text);
    if (!it.hasNext()) continue;
    while (it.hasNext()) {
      const QRegularExpressionMatch match = it.next();
      replaced.append(QStringView(text).mid(copied, match.capturedStart() - copied));
      // The list's size before the append is the new index. The two italic patterns share a list,
      // so their numbers run on: "[I]a[/I] *b*" becomes "___ITALIC_0___ ___MD_ITALIC_1___".
      replaced += QLatin1String(marked.prefix) + QString::number(list.size()) + QLatin1String("___");
      list.push_back(match.captured(1));
      copied = match.capturedEnd();
    }
    replaced.append(QStringView(text).mid(copied));
    text = std::move(replaced);
  }
  // Sized once all patterns have run, since the lists are final only now and processInlineTags
  // indexes these flags without growing them.
  for (size_t l = 0; l < parse.lists.size(); ++l) parse.usedRuns[l].assign(parse.lists[l].size(), false);

  text = SegmentTagUtils::stripDanglingRenderTokens(text);

  TextStyle quoted = style;
  quoted.fontWeight = 700;
  qsizetype position = 0;
  // Quotations are looked for after the markers became placeholders, so a marker inside one does
  // not split it. 'Say "go [B]now[/B]" twice' reaches this point with ___BOLD_0___ in the quotes
  // and is processed in three parts: the text before, the quotation with its marks at weight 700,
  // and the rest.
  if (text.contains(QLatin1Char('"')) || text.contains(QChar(0x00AB)) || text.contains(QChar(0x201C))) {
    auto it = quotationPattern().globalMatch(text);
    while (it.hasNext()) {
      const QRegularExpressionMatch match = it.next();
      processInlineTags(text.mid(position, match.capturedStart() - position), parse, style, out, depth);
      processInlineTags(match.captured(0), parse, quoted, out, depth);
      position = match.capturedEnd();
    }
  }
  processInlineTags(position == 0 ? text : text.mid(position), parse, style, out, depth);

  // Callers get at least one run, even for empty text.
  if (out.empty()) out.push_back(RichRun::text(stripBidiControls(text), style));
  return out;
}

// ---- headings, sentences and HTML ----------------------------------------

std::pair<std::optional<int>, QString> RichTextSegmentModel::extractMarkdownHeading(const QString& text) {
  // One to six "#" and then white space make a heading: "### Plan" gives level 3 and "Plan", while
  // "#plan" and seven signs in a row give none. Everything after the signs belongs to the heading,
  // further lines included. Without a heading the original text is returned, leading spaces and
  // all.
  const QString trimmed = trimStart(text);
  if (!trimmed.startsWith(QLatin1Char('#'))) return {std::nullopt, text};
  static const QRegularExpression pattern(
      QStringLiteral(R"(^(#{1,6})\s+(.*)$)"),
      QRegularExpression::DotMatchesEverythingOption | QRegularExpression::UseUnicodePropertiesOption);
  const QRegularExpressionMatch match = pattern.match(trimmed);
  if (!match.hasMatch()) return {std::nullopt, text};
  return {int(match.capturedLength(1)), match.captured(2)};
}

RichTextSegmentModel::HeadingLevel RichTextSegmentModel::headingLevel(qint64 level) {
  switch (level) {
    case 1: return {0xFF2F6FB6, 800, 1.5};
    case 2: return {0xFF00ACC1, 700, 1.3};
    case 3: return {0xFFFF6B6B, 600, 1.17};
    case 4: return {0xFF6B5B95, 600, 1.1};
    case 5: return {0xFFFF9800, 500, 1.0};
    case 6: return {0xFF4CAF50, 500, 0.9};
    // Levels outside 1 to 6, zero and negative ones included, get this row.
    default: return {0xFF2F6FB6, 600, 1.2};
  }
}

// Right-to-left headings grow by only 40 percent of the usual increase: level 1 goes from 1.5 to
// 1.2, so text of size 16 becomes 19.2 and not 24. Factors of 1 and below, as for levels 5 and 6,
// are unchanged.
double RichTextSegmentModel::headingSizeFactor(qint64 level, bool rightToLeft) {
  const double factor = headingLevel(level).sizeFactor;
  return rightToLeft && factor > 1 ? 1 + (factor - 1) * 0.4 : factor;
}

std::vector<StyledSpan> RichTextSegmentModel::parseHtml(const QString& source, const TextStyle& style) const {
  // A parser given to the constructor takes the place of the built-in one. Either may throw; the
  // callers catch that and fall back to text.
  return htmlParser_ ? htmlParser_(source, style) : HtmlRichTextParser::parseHtml(source, style);
}

std::vector<RichRun> RichTextSegmentModel::parseHtmlRuns(const QString& source, const TextStyle& style) const {
  std::vector<RichRun> runs = runsOf(parseHtml(source, style));
  adaptHtmlRunColors(runs);
  return runs;
}

void RichTextSegmentModel::adaptHtmlRunColors(std::vector<RichRun>& runs) const {
  if (!settings_.isDarkMode) return;
  const QRgb text = settings_.textColor;
  forEachTextSpan(runs, [&](TextStyle& style) {
    // Ink darker than 0.22 is replaced by the theme's text colour in dark mode, keeping its own
    // alpha. A span without a colour is left alone. A background counts as a light mark only if it
    // is not fully transparent.
    if (!style.color || relativeLuminance(*style.color) >= 0.22) return;
    if (style.backgroundColor && qAlpha(*style.backgroundColor) > 0 &&
        relativeLuminance(*style.backgroundColor) >= 0.22)
      return;  // dark ink on a light mark of its own
    style.color = qRgba(qRed(text), qGreen(text), qBlue(text), qAlpha(*style.color));
  });
}

// `givenLevel` and `givenText` come from markdown signs or edited text and outrank the segment's
// own fields; without a level anywhere it is 1. A given text also rules out the segment's HTML,
// which may not match it.
HeadingCard RichTextSegmentModel::buildHeading(const TextStyle& base, std::optional<int> givenLevel,
                                               std::optional<QString> givenText) const {
  HeadingCard card;
  const qint64 level = givenLevel ? *givenLevel : segment_.level.value_or(1);
  const HeadingLevel row = headingLevel(level);
  // The stored level may not fit an int, so it is clamped and not cut off. The row above was
  // chosen from the full value.
  card.level = int(std::clamp<qint64>(level, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
  card.accent = row.accent;
  card.direction = direction_;
  TextStyle style = base;
  style.fontSize = base.fontSize.value_or(16) * headingSizeFactor(level, isRightToLeft());
  style.fontWeight = row.weight;
  style.color = primaryInk();
  if (hasTag(kTitle)) style.fontFamily = rich_text_faces::quoteRightToLeft();
  card.style = style;
  card.text = applyTextTransform(givenText ? *givenText : segment_.text.value_or(QString()));

  if (!givenText && segment_.html && !segment_.html->isEmpty()) {
    try {
      std::vector<RichRun> runs = parseHtmlRuns(applyTextTransform(*segment_.html), style);
      // Sizes and line heights from the HTML are overwritten so that the whole heading has the
      // size of its level. Other properties, such as weight and colour, keep what the HTML gave
      // them.
      forEachTextSpan(runs, [&style](TextStyle& s) {
        s.fontSize = style.fontSize;
        s.lineHeight = style.lineHeight;
      });
      // Set only after everything that can throw. A failed parse leaves fromHtml false, and the
      // heading is then built from card.text below.
      card.runs = std::move(runs);
      card.fromHtml = true;
    } catch (...) {
      logFailure(QStringLiteral("Failed to parse HTML in heading %1: %2")
                     .arg(segment_.index)
                     .arg(describeException(std::current_exception())));
    }
  }
  if (!card.fromHtml) card.runs = parseTextAndBoldQuotes(card.text, style);

  const bool dark = settings_.isDarkMode;
  const QRgb page = settings_.backgroundColor;
  card.fill = dark ? mixColors(page, 0xFF1E293B, 0.72) : mixColors(page, 0xFFFFFFFF, 0.45);
  card.borderColor = dark ? withOpacity(0xFFFFFFFF, 0.08) : withOpacity(0xFF000000, 0.06);
  card.shadowColor = withOpacity(0xFF000000, dark ? 0.28 : 0.09);
  return card;
}

// The alignment comes first because both the signature test and the indent depend on it. The
// signature style goes to the runs only; the frame, and with it the line height and the list dot,
// keeps `style`. buildSentence and buildHtmlContent work in the same order.
RichTextFrame RichTextSegmentModel::buildPlain(const QString& raw, const TextStyle& style) const {
  const QString text = applyTextTransform(raw);
  const TextAlign align = isProseTextSegment() ? resolveProseTextAlign() : resolveTextAlign(defaultTextAlign());
  const TextStyle runStyle = isSignatureLine(text, align) ? signatureTextStyle(style) : style;
  const double width = resolveIndentWidth(runStyle);
  const bool indent = shouldIndent(align, width);
  return buildStyledText(style, 16, parseTextAndBoldQuotes(text, runStyle), resolveSpecialTagAlign(align), indent,
                         width);
}

RichTextFrame RichTextSegmentModel::buildSentence(const TextStyle& style) const {
  const TextAlign align = isProseTextSegment() ? resolveProseTextAlign() : resolveTextAlign(TextAlign::Justify);
  const QString text = applyTextTransform(segment_.text.value_or(QString()));
  // The signature test reads the HTML if there is any, since that is what will be drawn.
  // htmlSource_ is already transformed, whereas segment_.text is transformed just above.
  const TextStyle runStyle =
      isSignatureLine(htmlSource_ ? *htmlSource_ : text, align) ? signatureTextStyle(style) : style;
  const double width = resolveIndentWidth(runStyle);
  const bool indent = shouldIndent(align, width);
  std::vector<RichRun> runs;
  if (!htmlSource_) {
    runs = parseTextAndBoldQuotes(text, runStyle);
  } else {
    try {
      runs = parseHtmlRuns(*htmlSource_, runStyle);
    } catch (...) {
      logFailure(QStringLiteral("Failed to parse sentence HTML: ") + describeException(std::current_exception()));
      // The fallback shows the text as a single run without interpreting markers in it.
      runs.push_back(RichRun::text(text, runStyle));
    }
  }
  return buildStyledText(style, 4, std::move(runs), resolveSpecialTagAlign(align), indent, width);
}

RichTextFrame RichTextSegmentModel::buildParagraphWithSentences(const TextStyle& style) const {
  const TextAlign align = isProseTextSegment() ? resolveProseTextAlign() : resolveTextAlign(TextAlign::Justify);
  const double width = resolveIndentWidth(style);
  const bool indent = shouldIndent(align, width);
  // Dereferenced without a test: build() calls this only for a segment whose sentence list is
  // present and not empty.
  const QList<Sentence>& sentences = *segment_.sentences;
  std::vector<RichRun> runs;
  auto hasHtml = [](const Sentence& sentence) { return sentence.html && !sentence.html->isEmpty(); };

  if (paragraphHasInlineMarkers(sentences)) {
    // One text, so that markers may span sentences.
    QStringList parts;
    parts.reserve(sentences.size());
    for (const Sentence& sentence : sentences) parts.append(hasHtml(sentence) ? *sentence.html : sentence.text);
    const QString joined = applyTextTransform(parts.join(QLatin1Char(' ')));
    // One sentence with HTML is enough to have the whole joined text parsed as HTML; otherwise the
    // look of the joined text decides.
    if (std::any_of(sentences.cbegin(), sentences.cend(), hasHtml) || looksLikeHtml(joined)) {
      try {
        runs = parseHtmlRuns(joined, style);
      } catch (...) {
        logFailure(QStringLiteral("Failed to parse combined paragraph HTML: ") +
                   describeException(std::current_exception()));
        runs = parseTextAndBoldQuotes(joined, style);
      }
    } else {
      runs = parseTextAndBoldQuotes(joined, style);
    }
  } else {
    for (qsizetype i = 0; i < sentences.size(); ++i) {
      const Sentence& sentence = sentences.at(i);
      std::optional<QString> html;
      if (hasHtml(sentence))
        html = applyTextTransform(*sentence.html);
      else if (looksLikeHtml(sentence.text))
        html = applyTextTransform(sentence.text);
      const QString text = applyTextTransform(sentence.text);
      std::vector<RichRun> sentenceRuns;
      if (!html) {
        sentenceRuns = parseTextAndBoldQuotes(text, style);
      } else {
        try {
          sentenceRuns = parseHtmlRuns(*html, style);
        } catch (...) {
          logFailure(QStringLiteral("Failed to parse sentence HTML: ") + describeException(std::current_exception()));
          sentenceRuns.push_back(RichRun::text(text, style));
        }
      }
      std::move(sentenceRuns.begin(), sentenceRuns.end(), std::back_inserter(runs));
      // Matches the single space used when joining, and none follows the last sentence.
      if (i + 1 < sentences.size()) runs.push_back(RichRun::text(QStringLiteral(" "), style));
    }
  }
  return buildStyledText(style, 4, std::move(runs), resolveSpecialTagAlign(align), indent, width);
}

RichTextFrame RichTextSegmentModel::buildHtmlContent(const TextStyle& style) const {
  const QString source = htmlSource_.value_or(QString());
  const bool prose = isProseTextSegment();
  const TextAlign align = prose ? resolveProseTextAlign() : resolveTextAlign(TextAlign::Left);
  const TextStyle runStyle = isSignatureLine(source, align) ? signatureTextStyle(style) : style;
  const double width = resolveIndentWidth(runStyle);
  const bool indent = shouldIndent(align, width);
  try {
    return buildStyledText(style, 4, parseHtmlRuns(source, runStyle), resolveSpecialTagAlign(align), indent, width);
  } catch (...) {
    logFailure(QStringLiteral("Failed to render HTML segment %1: %2")
                   .arg(segment_.index)
                   .arg(describeException(std::current_exception())));
    logFailure(QStringLiteral("Stack trace: (not recorded)"));
  }
  // Reached only after a failed parse. The alignment is worked out again because plain text
  // defaults to the reading direction's alignment and not to Left; a frame with the plain text and
  // the larger bottom margin of 16 takes the place of the HTML.
  const TextAlign fallback = prose ? resolveProseTextAlign() : resolveTextAlign(defaultTextAlign());
  std::vector<RichRun> runs;
  runs.push_back(RichRun::text(applyTextTransform(segment_.text.value_or(QString())), style));
  return buildStyledText(style, 16, std::move(runs), resolveSpecialTagAlign(fallback));
}

// Tries the cases from most to least specific: edited text, headings, paragraphs with sentences,
// single sentences, plain text, HTML. The SUBHEADING tag keeps a segment out of the heading card
// even if it is typed as a heading or starts with "#".
RichTextBlock RichTextSegmentModel::build() const {
  const TextStyle style = baseTextStyle();
  const bool isHeadingType = segment_.baseType() == QLatin1String("heading");
  const bool subheading = hasTag(kSubheading);
  RichTextBlock block;
  auto heading = [&](std::optional<int> level, std::optional<QString> text) {
    block.kind = RichTextBlock::Kind::Heading;
    block.heading = buildHeading(style, level, std::move(text));
    return block;
  };

  if (segment_.hasEditedText()) {
    // Edited text is the editor's plain text: never read as HTML.
    const QString& edited = *segment_.editedText;
    auto [level, text] = extractMarkdownHeading(edited);
    // A heading segment without "#" signs passes its whole edited text and no level, so
    // buildHeading takes the level from the segment.
    if ((isHeadingType || level) && !subheading) return heading(level, level ? text : edited);
    block.frame = buildPlain(edited, style);
    return block;
  }
  {
    // Markdown signs beat the stored level: a level 2 heading whose text is "### Plan" is drawn at
    // level 3 as "Plan". Without signs no text is passed on, and that is what lets buildHeading
    // use the segment's HTML.
    auto [level, text] = extractMarkdownHeading(segment_.fullText());
    if ((isHeadingType || level) && !subheading)
      return heading(level, level ? std::optional<QString>(text) : std::nullopt);
  }
  if (segment_.isParagraph() && segment_.sentences && !segment_.sentences->isEmpty()) {
    block.frame = buildParagraphWithSentences(style);
  } else if (segment_.baseType() == QLatin1String("sentence")) {
    block.frame = buildSentence(style);
  } else if (segment_.html.value_or(QString()).isEmpty() && !looksLikeHtml(segment_.text.value_or(QString()))) {
    block.frame = buildPlain(segment_.text.value_or(QString()), style);
  } else {
    block.frame = buildHtmlContent(style);
  }
  return block;
}

}  // namespace maralen
