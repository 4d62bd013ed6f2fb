/*
 * Brings the many spellings of a bracket tag to one canonical name, and finds, collects or strips
 * such tags in text and JSON. Names go through normalizeTagToken, which folds case, look-alike
 * letters and punctuation and then maps aliases. parseBracketTagToken adds the rules for brackets,
 * closing slashes and bangs on top, and the extracting and stripping functions build on it. The
 * name tables are function-local statics, built on first use and constant from then on. The
 * callouts are the front part of the special tag list, so the order of that list matters.
 */
#include "documents/segment_tag_utils.h"

#include "utils/bidi_controls.h"

#include "documents/text_table.h"

#include <QRegularExpression>

#include <algorithm>
#include <array>
#include <iterator>
#include <string_view>
#include <unordered_map>

namespace maralen {
namespace {

// The byte order mark and the zero-width space, non-joiner and joiner, which would make two names
// that look the same compare unequal.
bool isInvisible(QChar c) {
  const char16_t u = c.unicode();
  return u == 0xFEFF || u == 0x200B || u == 0x200C || u == 0x200D;
}

bool isSeparator(QChar c) {
  switch (c.unicode()) {
    case '!':
    case '?':
    case '.':
    case ',':
    case ':':
    case ';':
    case '-':
    case '/':
    case '\\':
    case '_': return true;
    default: return c.isSpace();
  }
}

bool isRemovedBracket(QChar c) {
  switch (c.unicode()) {
    case '[':
    case ']':
    case '(':
    case ')':
    case '{':
    case '}': return true;
    default: return false;
  }
}

// Upper case, Cyrillic В and І folded to Latin, brackets removed, punctuation,
// blanks and slashes turned into single inner underscores.
// Already canonical: upper-case ASCII letters and digits, single inner
// underscores. Such a name folds to itself.
bool isFoldedName(const QString& text) {
  if (text.isEmpty() || text.front() == QLatin1Char('_') || text.back() == QLatin1Char('_')) return false;
  char16_t previous = 0;
  for (QChar c : text) {
    const char16_t u = c.unicode();
    const bool plain = (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') || (u == '_' && previous != '_');
    if (!plain) return false;
    previous = u;
  }
  return true;
}

// Gives the spellings of a name one form: " list-num! " becomes LIST_NUM. Alias keys and looked-up
// names both pass through here, so a change to the rules reaches both sides at once. Input of
// nothing but blanks, punctuation and brackets folds to an empty string.
QString foldTagName(const QString& raw) {
  if (isFoldedName(raw)) return raw;
  const QString text = SegmentTagUtils::stripInvisible(raw);
  // Most names are ASCII: upper-case those in the loop, and leave the full
  // Unicode mapping (which may change the length) to the rest.
  const bool ascii = std::all_of(text.cbegin(), text.cend(), [](QChar c) { return c.unicode() < 0x80; });
  const QString upper = ascii ? text : text.toUpper();
  QString out;
  out.reserve(upper.size());
  bool pendingUnderscore = false;  // blanks and separators at either end vanish
  for (QChar c : upper) {
    if (c.unicode() >= 'a' && c.unicode() <= 'z') c = QChar(c.unicode() - 'a' + 'A');
    if (c.unicode() == 0x0412 || c.unicode() == 0x0432) c = QLatin1Char('B');
    if (c.unicode() == 0x0406 || c.unicode() == 0x0456) c = QLatin1Char('I');
    if (isRemovedBracket(c)) continue;
    if (isSeparator(c)) {
      pendingUnderscore = true;
      continue;
    }
    if (pendingUnderscore && !out.isEmpty()) out.append(QLatin1Char('_'));
    pendingUnderscore = false;
    out.append(c);
  }
  return out;
}

const TextTable<QString>& aliasTable() {
  static const TextTable<QString> table = [] {
    // normalizeTagToken looks a name up once, so the right-hand side has to be a final name and
    // not another alias.
    const std::initializer_list<std::pair<const char16_t*, const char16_t*>> entries = {
        {u"ФАКТ", u"FACT"},
        {u"ФАКТІ", u"FACT"},
        {u"FAKT", u"FACT"},
        {u"АРНАУЛЫ", u"SPECIAL"},
        {u"ХИКАЯ", u"STORY"},
        {u"ӘНГІМЕ", u"STORY"},
        {u"АНГИМЕ", u"STORY"},
        {u"ДӘЙЕКСӨЗ", u"QUOTE"},
        {u"ДАЙЕКСОЗ", u"QUOTE"},
        {u"КЕҢЕС", u"TIP"},
        {u"КЕНЕС", u"TIP"},
        {u"ЕСКЕРТУ", u"WARNING"},
        {u"ЕСКЕРТПЕ", u"NOTE"},
        {u"АҚПАРАТ", u"INFO"},
        {u"АКПАРАТ", u"INFO"},
        {u"МАҢЫЗДЫ", u"IMPORTANT"},
        {u"МАНЫЗДЫ", u"IMPORTANT"},
        {u"АНЫҚТАМА", u"DEFINITION"},
        {u"АНЫКТАМА", u"DEFINITION"},
        {u"МЫСАЛ", u"EXAMPLE"},
        {u"СҰРАҚ", u"FAQ"},
        {u"СУРАК", u"FAQ"},
        {u"МОТИВАЦИЯ", u"MOTIVATION"},
        {u"ДИАЛОГ", u"DIALOGUE"},
        {u"ӨЛЕҢ", u"POEM"},
        {u"ОЛЕН", u"POEM"},
        {u"ТАПСЫРМА", u"TASK"},
        {u"ҚОРЫТЫНДЫ", u"CONCLUSION"},
        {u"КОРЫТЫНДЫ", u"CONCLUSION"},
        {u"ТАҚЫРЫПША", u"SUBHEADING"},
        {u"ТАКЫРЫПША", u"SUBHEADING"},
        {u"КІРІСПЕ", u"LEAD"},
        {u"СПОЙЛЕР", u"SPOILER"},
        {u"LISTNUM", u"LIST_NUM"},
        {u"NUM_LIST", u"LIST_NUM"},
        {u"NUMBERED", u"LIST_NUM"},
        {u"LISTDOT", u"LIST_DOT"},
        {u"STEPS", u"LIST_STEPS"},
    };
    TextTable<QString> map;
    // Keys are stored folded, so that an alias typed with Latin look-alikes of
    // В and І still matches.
    for (const auto& [alias, canonical] : entries)
      map.insert(foldTagName(QString::fromUtf16(alias)), QString::fromUtf16(canonical));
    return map;
  }();
  return table;
}

// Inline callout names and the tag each one opens.
const TextTable<QString>& inlineCalloutTable() {
  // These merges hold for inline callouts alone: CAUTION and DANGER open WARNING and SUCCESS opens
  // TIP, while normalizeTagToken keeps those three names as they are.
  static const TextTable<QString> table = {
      {QStringLiteral("TIP"), QStringLiteral("TIP")},
      {QStringLiteral("IMPORTANT"), QStringLiteral("IMPORTANT")},
      {QStringLiteral("FACT"), QStringLiteral("FACT")},
      {QStringLiteral("MOTIVATION"), QStringLiteral("MOTIVATION")},
      {QStringLiteral("QUOTE"), QStringLiteral("QUOTE")},
      {QStringLiteral("WARNING"), QStringLiteral("WARNING")},
      {QStringLiteral("DEFINITION"), QStringLiteral("DEFINITION")},
      {QStringLiteral("NOTE"), QStringLiteral("NOTE")},
      {QStringLiteral("INFO"), QStringLiteral("INFO")},
      {QStringLiteral("EXAMPLE"), QStringLiteral("EXAMPLE")},
      {QStringLiteral("FAQ"), QStringLiteral("FAQ")},
      {QStringLiteral("LIST_DOT"), QStringLiteral("LIST_DOT")},
      {QStringLiteral("CAUTION"), QStringLiteral("WARNING")},
      {QStringLiteral("DANGER"), QStringLiteral("WARNING")},
      {QStringLiteral("SUCCESS"), QStringLiteral("TIP")},
  };
  return table;
}

void addDistinct(QStringList& list, const QString& name) {
  if (!name.isEmpty() && !list.contains(name)) list.append(name);
}

QString leftTrimmed(const QString& text) {
  qsizetype i = 0;
  while (i < text.size() && text.at(i).isSpace()) ++i;
  return i == 0 ? text : text.mid(i);
}

// Removes a leading ">" or "&gt;" quote marker and the blanks after it.
QString withoutQuoteMarker(const QString& text) {
  if (text.startsWith(QLatin1Char('>'))) return leftTrimmed(text.mid(1));
  if (text.startsWith(QLatin1String("&gt;"))) return leftTrimmed(text.mid(4));
  return text;
}

// Depth counts from 0, so a string inside four nested arrays is still read and one inside five is
// not. The limit also bounds the recursion.
constexpr int kMaxTagVisitDepth = 5;

// A string with opening bracket tags yields those alone, its other words being ignored: "[!TIP]
// for you" gives TIP. Without them it is split at commas, semicolons and bars, so "tip, faq" gives
// TIP and FAQ; with no such mark the whole string is one name. Numbers and booleans give nothing.
void collectTagsFrom(const Json& value, int depth, QStringList& out) {
  if (value.is_null() || depth >= kMaxTagVisitDepth) return;
  if (value.is_string()) {
    const QString text = SegmentTagUtils::stripInvisible(fromStd(value.get_ref<const std::string&>())).trimmed();
    if (text.isEmpty()) return;
    const QStringList bracketTags = SegmentTagUtils::extractBracketTags(text);
    if (!bracketTags.isEmpty()) {
      for (const QString& tag : bracketTags) addDistinct(out, tag);
      return;
    }
    static const QRegularExpression separators(QStringLiteral("[,;|]"));
    const QStringList pieces = text.split(separators);
    if (pieces.size() == 1) {
      addDistinct(out, SegmentTagUtils::normalizeTagToken(text));
      return;
    }
    for (const QString& piece : pieces)
      if (!piece.trimmed().isEmpty()) addDistinct(out, SegmentTagUtils::normalizeTagToken(piece));
    return;
  }
  if (value.is_array()) {
    for (const Json& element : value) collectTagsFrom(element, depth + 1, out);
    return;
  }
  if (value.is_object()) {
    for (auto it = value.begin(); it != value.end(); ++it) {
      // Inside an object only keys that contain "tag" or "label" are followed, so
      // {"tagName":"tip","color":"red"} gives TIP.
      const QString key = fromStd(it.key()).toLower();
      if (key.contains(QLatin1String("tag")) || key.contains(QLatin1String("label")))
        collectTagsFrom(it.value(), depth + 1, out);
    }
  }
}

}  // namespace

// DIVIDER, IMG, VIDEO, TABLE, TEXT and BOOK are in the special tag list as well, so a name can be
// both a base type and a tag.
const QSet<QString>& SegmentTagUtils::baseTypeSet() {
  static const QSet<QString> set = {
      QStringLiteral("PARAGRAPH"), QStringLiteral("PHARAGRAPH"), QStringLiteral("SENTENCE"), QStringLiteral("HEADING"),
      QStringLiteral("IMAGE"),     QStringLiteral("IMG"),        QStringLiteral("VIDEO"),    QStringLiteral("TABLE"),
      QStringLiteral("DIVIDER"),   QStringLiteral("BOOK_CARD"),  QStringLiteral("BOOKCARD"), QStringLiteral("BOOK"),
      QStringLiteral("UNKNOWN"),   QStringLiteral("TEXT"),
  };
  return set;
}

// The order carries meaning: the first 33 names, WARNING through TEXT, are the callouts, and
// TITLE, THUMBNAIL and BOOK after them are not. A name inserted ahead of TEXT pushes TEXT out of
// the callouts unless the 33 is raised in calloutTagSet, isCalloutTag and
// inlineCalloutRegexAlternation together.
const QStringList& SegmentTagUtils::specialTagList() {
  static const QStringList list = {
      QStringLiteral("WARNING"),    QStringLiteral("CAUTION"), QStringLiteral("DANGER"),     QStringLiteral("ERROR"),
      QStringLiteral("INFO"),       QStringLiteral("NOTE"),    QStringLiteral("TIP"),        QStringLiteral("SUCCESS"),
      QStringLiteral("IMPORTANT"),  QStringLiteral("QUOTE"),   QStringLiteral("SUBHEADING"), QStringLiteral("LEAD"),
      QStringLiteral("CONCLUSION"), QStringLiteral("DIVIDER"), QStringLiteral("LIST_NUM"),   QStringLiteral("LIST_DOT"),
      QStringLiteral("LIST_STEPS"), QStringLiteral("TABLE"),   QStringLiteral("DEFINITION"), QStringLiteral("EXAMPLE"),
      QStringLiteral("FACT"),       QStringLiteral("FAQ"),     QStringLiteral("MOTIVATION"), QStringLiteral("HUMOR"),
      QStringLiteral("SPOILER"),    QStringLiteral("STORY"),   QStringLiteral("DIALOGUE"),   QStringLiteral("POEM"),
      QStringLiteral("IMG"),        QStringLiteral("VIDEO"),   QStringLiteral("CODE"),       QStringLiteral("TASK"),
      QStringLiteral("TEXT"),       QStringLiteral("TITLE"),   QStringLiteral("THUMBNAIL"),  QStringLiteral("BOOK"),
  };
  return list;
}

const QSet<QString>& SegmentTagUtils::specialTagSet() {
  static const QSet<QString> set(specialTagList().cbegin(), specialTagList().cend());
  return set;
}

const QSet<QString>& SegmentTagUtils::calloutTagSet() {
  static const QSet<QString> set(specialTagList().cbegin(), specialTagList().cbegin() + 33);
  return set;
}

bool SegmentTagUtils::isBaseType(QStringView name) {
  static const TextSet set(baseTypeSet().cbegin(), baseTypeSet().cend());
  return set.contains(name);
}

bool SegmentTagUtils::isSpecialTag(QStringView name) {
  static const TextSet set(specialTagList().cbegin(), specialTagList().cend());
  return set.contains(name);
}

bool SegmentTagUtils::isCalloutTag(QStringView name) {
  static const TextSet set(specialTagList().cbegin(), specialTagList().cbegin() + 33);
  return set.contains(name);
}

// Has to name the same four tags as inlineFormattingTags. QUOTE is a callout as well, so a caller
// that treats the two uses differently has to look at the bang.
bool SegmentTagUtils::isInlineFormattingTag(QStringView name) {
  return name == QLatin1String("B") || name == QLatin1String("TERM") || name == QLatin1String("I") ||
         name == QLatin1String("QUOTE");
}

const QSet<QString>& SegmentTagUtils::inlineFormattingTags() {
  static const QSet<QString> set = {QStringLiteral("B"), QStringLiteral("TERM"), QStringLiteral("I"),
                                    QStringLiteral("QUOTE")};
  return set;
}

bool SegmentTagUtils::isBidiControl(QChar c) {
  return maralen::isBidiControl(c.unicode());
}

QString SegmentTagUtils::stripBidiControls(const QString& text) {
  // Without the namespace the name would resolve to this member, which would call itself without
  // end.
  return maralen::stripBidiControls(text);
}

QString SegmentTagUtils::stripInvisible(const QString& text) {
  const bool needed =
      std::any_of(text.cbegin(), text.cend(), [](QChar c) { return isInvisible(c) || c.unicode() == 0x00A0; });
  if (!needed) return text;
  QString out;
  out.reserve(text.size());
  for (QChar c : text) {
    if (isInvisible(c)) continue;
    // A no-break space turns into a plain one instead of vanishing, so the words on either side
    // stay apart.
    out.append(c.unicode() == 0x00A0 ? QChar(QLatin1Char(' ')) : c);
  }
  return out;
}

// Folds first and then looks for an alias: "кеңес" becomes КЕҢЕС and then TIP. A name without an
// alias comes back folded, known or not, and an empty result means the input held nothing usable.
QString SegmentTagUtils::normalizeTagToken(const QString& raw) {
  const QString folded = foldTagName(raw);
  if (folded.isEmpty()) return folded;
  const QString* canonical = aliasTable().find(folded);
  return canonical ? *canonical : folded;
}

// Takes one whole token, brackets included, and reads the slash and bang around its name:
// "[/!tip]" is a closing TIP with a bang, and "[TIP/]" is closing too. Nothing comes back when no
// name is left, as with "[]", "[!]" or "[--]". The name need not be a known tag.
std::optional<ParsedSegmentTagToken> SegmentTagUtils::parseBracketTagToken(const QString& token) {
  const QString text = stripInvisible(token).trimmed();
  if (text.size() < 3 || !text.startsWith(QLatin1Char('[')) || !text.endsWith(QLatin1Char(']'))) return std::nullopt;
  QString inner = text.mid(1, text.size() - 2).trimmed();
  if (inner.isEmpty()) return std::nullopt;
  ParsedSegmentTagToken parsed;
  parsed.isBang = inner.contains(QLatin1Char('!'));
  if (inner.startsWith(QLatin1Char('/'))) {
    inner = leftTrimmed(inner.mid(1));
    parsed.isClosing = true;
  }
  if (inner.endsWith(QLatin1Char('/'))) {
    inner.chop(1);
    inner = inner.trimmed();
    parsed.isClosing = true;
  }
  if (inner.startsWith(QLatin1Char('!'))) {
    inner = leftTrimmed(inner.mid(1));
    parsed.isBang = true;
  }
  if (inner.endsWith(QLatin1Char('!'))) {
    inner.chop(1);
    inner = inner.trimmed();
    parsed.isBang = true;
  }
  qsizetype from = 0, to = inner.size();
  while (from < to && inner.at(from) == QLatin1Char('!')) ++from;
  while (to > from && inner.at(to - 1) == QLatin1Char('!')) --to;
  inner = inner.mid(from, to - from).trimmed();
  if (inner.isEmpty()) return std::nullopt;
  parsed.tag = normalizeTagToken(inner);
  if (parsed.tag.isEmpty()) return std::nullopt;
  return parsed;
}

// Moves to the next bracket that parses as a tag and passes over the others. current_ is empty
// once no closed bracket is left.
void BracketTagTokenRange::iterator::advance() {
  static constexpr qsizetype kMaxTokenLength = 80;
  current_.reset();
  while (text_) {
    const qsizetype open = text_->indexOf(QLatin1Char('['), position_);
    const qsizetype close = open < 0 ? -1 : text_->indexOf(QLatin1Char(']'), open + 1);
    if (close < 0) {
      text_ = nullptr;
      position_ = 0;
      return;
    }
    // Moved on before the checks below, since each of them can send the loop round again and would
    // otherwise meet the same bracket.
    position_ = close + 1;
    if (close - open + 1 > kMaxTokenLength) continue;
    current_ = SegmentTagUtils::parseBracketTagToken(text_->mid(open, close - open + 1));
    if (current_) return;
  }
}

QStringList SegmentTagUtils::extractBracketTags(const QString& text) {
  QStringList tags;
  if (!text.contains(QLatin1Char('['))) return tags;
  for (const ParsedSegmentTagToken& token : extractBracketTagTokens(text))
    if (!token.isClosing) addDistinct(tags, token.tag);
  return tags;
}

// Adding the same tags twice changes nothing, since names already in the type are skipped:
// "paragraph [!TIP]" with tip and faq gives "paragraph [!TIP] [!FAQ]". A blank type becomes
// "unknown".
QString SegmentTagUtils::appendTagsToType(const QString& type, const QStringList& tags) {
  QString result = stripInvisible(type).trimmed();
  if (result.isEmpty()) result = QStringLiteral("unknown");
  QStringList present = extractBracketTags(result);
  for (const QString& tag : tags) {
    const QString name = normalizeTagToken(tag);
    if (name.isEmpty() || present.contains(name)) continue;
    result += QStringLiteral(" [!") + name + QLatin1Char(']');
    present.append(name);
  }
  return result.trimmed();
}

// Tags come out in the order of kKeys, not of the object: {"labels":"faq","tag":"tip"} gives TIP,
// then FAQ. Unlike the nested keys in collectTagsFrom, the outer keys must match exactly, case
// included.
QStringList SegmentTagUtils::collectExplicitTagsFromJson(const Json& segment) {
  static constexpr const char* kKeys[] = {
      "tag",        "tags",        "specialTag",  "specialTags",  "special_tag", "special_tags",
      "segmentTag", "segmentTags", "segment_tag", "segment_tags", "tagName",     "tagNames",
      "tag_name",   "tag_names",   "label",       "labels",
  };
  static constexpr size_t kKeyCount = std::size(kKeys);
  static const std::unordered_map<std::string_view, size_t> ranks = [] {
    std::unordered_map<std::string_view, size_t> map;
    for (size_t i = 0; i < kKeyCount; ++i) map.emplace(kKeys[i], i);
    return map;
  }();
  QStringList tags;
  if (!segment.is_object()) return tags;
  // One pass over the object's keys, then the values in the keys' order.
  std::array<const Json*, kKeyCount> values{};
  for (auto it = segment.begin(); it != segment.end(); ++it) {
    const auto rank = ranks.find(std::string_view(it.key()));
    if (rank != ranks.end()) values[rank->second] = &it.value();
  }
  for (const Json* value : values)
    if (value) collectTagsFrom(*value, 0, tags);
  return tags;
}

// Reads tags off the front until something else turns up: "> [!TIP]: [!FAQ] Drink" gives TIP and
// FAQ. A closing tag ends the run, and with requireBang so does one without a bang, which keeps a
// leading "[1]" from being taken for a tag. At most six tokens are read, repeats included.
QStringList SegmentTagUtils::extractLeadingMetadataTags(const QString& text, bool requireBang) {
  static constexpr qsizetype kMaxClosePosition = 80;
  static constexpr int kMaxTags = 6;
  QStringList tags;
  QString rest = leftTrimmed(stripInvisible(text));
  for (int round = 0; round < kMaxTags && !rest.isEmpty(); ++round) {
    rest = withoutQuoteMarker(rest);
    if (!rest.startsWith(QLatin1Char('['))) break;
    const qsizetype close = rest.indexOf(QLatin1Char(']'));
    if (close < 0 || close > kMaxClosePosition) break;
    const auto token = parseBracketTagToken(rest.left(close + 1));
    if (!token || token->isClosing || (requireBang && !token->isBang)) break;
    addDistinct(tags, token->tag);
    rest = leftTrimmed(rest.mid(close + 1));
    if (!rest.isEmpty()) {
      // One colon, hyphen, en dash or em dash after a tag is dropped as a divider, so that a tag
      // behind it is still found.
      const char16_t first = rest.at(0).unicode();
      if (first == ':' || first == '-' || first == 0x2013 || first == 0x2014) rest = leftTrimmed(rest.mid(1));
    }
  }
  return tags;
}

std::optional<QString> SegmentTagUtils::normalizeInlineCalloutToken(const QString& raw) {
  const QString text = stripInvisible(raw).trimmed();
  if (text.isEmpty()) return std::nullopt;
  const auto& table = inlineCalloutTable();
  // The table comes before the callout test because CAUTION, DANGER and SUCCESS would pass that
  // test under their own names. STORY is not in the table and passes as itself; TITLE is in
  // neither and gives nothing.
  if (const QString* hit = table.find(text.toUpper())) return *hit;
  const QString name = normalizeTagToken(text);
  if (name.isEmpty()) return std::nullopt;
  if (const QString* hit = table.find(name)) return *hit;
  if (isCalloutTag(name)) return name;
  return std::nullopt;
}

// The result is a bare a|b|c without a group, so a pattern that puts anything around it has to
// supply one.
const QString& SegmentTagUtils::inlineCalloutRegexAlternation() {
  static const QString alternation = [] {
    // The table's keys are all callout tags; each name once.
    QStringList names;
    for (const QString& tag : specialTagList().mid(0, 33)) names.append(tag);
    for (const char* key : {"TIP", "IMPORTANT", "FACT", "MOTIVATION", "QUOTE", "WARNING", "DEFINITION", "NOTE", "INFO",
                            "EXAMPLE", "FAQ", "LIST_DOT", "CAUTION", "DANGER", "SUCCESS"})
      if (!names.contains(QLatin1String(key))) names.append(QString::fromLatin1(key));
    // Sorted longest first so that a longer name wins over its prefix; ties in
    // name order keep the pattern the same from run to run.
    std::sort(names.begin(), names.end(),
              [](const QString& a, const QString& b) { return a.size() != b.size() ? a.size() > b.size() : a < b; });
    for (QString& name : names) name = QRegularExpression::escape(name);
    return names.join(QLatin1Char('|'));
  }();
  return alternation;
}

bool SegmentTagUtils::looksLikeLinkControlToken(const QString& token) {
  // A blank or the closing bracket has to follow LINK, so "[LINK x]" and "[/link]" match and
  // "[LINKED]" does not.
  static const QRegularExpression pattern(QStringLiteral(R"(^\[\s*/?\s*!?\s*LINK(?:\s+[^\]]*)?\s*\]$)"),
                                          QRegularExpression::CaseInsensitiveOption);
  if (!token.contains(QLatin1String("link"), Qt::CaseInsensitive)) return false;
  return pattern.match(stripInvisible(token).trimmed()).hasMatch();
}

// Drops render tokens and copies the rest: of the brackets in "See [!TIP] [1] and [FAQ]" just [1]
// is kept. Blanks around a dropped token stay, and sanitizePreviewText collapses them later.
// [QUOTE] goes even without stripInlineFormatting, being a special tag too, unless it is
// preserved.
QString SegmentTagUtils::stripDanglingRenderTokens(const QString& text, const QStringList& preserveTags,
                                                   bool stripInlineFormatting) {
  static constexpr qsizetype kMaxInnerLength = 141;
  if (text.isEmpty() || !text.contains(QLatin1Char('['))) return text;
  QStringList preserved;
  preserved.reserve(preserveTags.size());
  for (const QString& tag : preserveTags) {
    const QString name = normalizeTagToken(tag);
    if (!name.isEmpty()) preserved.append(name);
  }
  QString out;
  out.reserve(text.size());
  qsizetype copied = 0;  // text before this index is in `out`
  for (qsizetype open = text.indexOf(QLatin1Char('[')); open >= 0; open = text.indexOf(QLatin1Char('['), open + 1)) {
    const qsizetype close = text.indexOf(QLatin1Char(']'), open + 1);
    // copied stays where it was, so the "[" is taken along with the text that follows, and the
    // search resumes one character on.
    if (close < 0 || close - open - 1 > kMaxInnerLength) continue;  // an ordinary "["
    out.append(QStringView(text).mid(copied, open - copied));
    const QString token = text.mid(open, close - open + 1);
    copied = close + 1;
    open = close;
    if (looksLikeLinkControlToken(token)) continue;
    const auto parsed = parseBracketTagToken(token);
    if (parsed) {
      // Tested ahead of the preserved names, which therefore shield a tag only when it is written
      // without a bang.
      if (parsed->isBang) continue;
      const QString& tag = parsed->tag;
      if (preserved.contains(tag)) {
        out.append(token);
        continue;
      }
      if (isSpecialTag(tag) || isCalloutTag(tag) || (stripInlineFormatting && isInlineFormattingTag(tag)) ||
          tag.startsWith(QLatin1String("LINK")) || tag == QLatin1String("URL"))
        continue;
    }
    out.append(token);
  }
  out.append(QStringView(text).mid(copied));
  return out;
}

QString SegmentTagUtils::sanitizePreviewText(const QString& text) {
  if (text.isEmpty()) return QString();
  static const QRegularExpression quoteMarker(QStringLiteral(R"(^[^\S\n]*(?:>|&gt;)[^\S\n]*)"),
                                              QRegularExpression::MultilineOption);
  static const QRegularExpression headingMark(QStringLiteral(R"(^[^\S\n]*#{1,6}[^\S\n]+)"),
                                              QRegularExpression::MultilineOption);
  static const QRegularExpression linkToken(QStringLiteral(R"(\[\s*/?\s*LINK\b[^\]]*\])"),
                                            QRegularExpression::CaseInsensitiveOption);
  static const QRegularExpression upperToken(QStringLiteral(R"(\[\s*/?\s*[A-Z_]{2,32}(?:\s+[^\]]{0,64})?\s*\])"));
  static const QRegularExpression whitespace(QStringLiteral(R"(\s+)"));
  static const QRegularExpression blankBeforeMark(QStringLiteral(R"(\s+([,.;:!?]))"));

  QString result = stripInvisible(text);
  // The line-start patterns need each line to begin after a newline, so this comes before them,
  // and the collapse of all whitespace comes after.
  result.replace(QLatin1String("\r\n"), QLatin1String("\n"));
  result.replace(QLatin1Char('\r'), QLatin1Char('\n'));
  result.replace(quoteMarker, QString());
  result.replace(headingMark, QString());
  result = stripDanglingRenderTokens(result);
  // Short link tokens are gone by now; this catches those with more than 141 characters between
  // the brackets, which the step above leaves.
  result.replace(linkToken, QStringLiteral(" "));
  // Replaced by a blank so that "one[ABC]two" does not run together. Single capitals and numbers,
  // as in "[A]" or "[1]", do not match.
  result.replace(upperToken, QStringLiteral(" "));
  result.replace(whitespace, QStringLiteral(" "));
  // Closes the gap a removed token leaves before punctuation: "Hi [TIP], you" ends as "Hi, you".
  result.replace(blankBeforeMark, QStringLiteral("\\1"));
  return result.trimmed();
}

}  // namespace maralen
