/*
 * Turns stored article JSON into a list of editable segments and back into JSON. fromContentJson
 * decodes the text, through code fences and repeated string encoding if need be, looks for a
 * segment list and otherwise builds segments from title and body keys or from the plain text. Each
 * segment is held twice at the same position, as raw JSON and as a parsed Segment; the editing
 * methods change both and set isDirty. toContentJson writes from the raw list, placed back into
 * the root that was read, so a change made to the parsed side alone would be lost on save.
 */
#include "documents/editable_segments_document.h"

#include "utils/app_error.h"
#include "utils/bounded_json.h"
#include "utils/clock.h"

#include <QRegularExpression>

#include <algorithm>
#include <deque>

namespace maralen {
namespace {

// Counts the decodings after the first parse, so content is parsed at most four levels deep; what
// is still a string then holds no segment list and ends as a single paragraph.
constexpr int kMaxStringUnwraps = 3;
constexpr int kMaxFragmentDepth = 9;
// Tested between elements and keys, not inside one string, so a long text split into many
// paragraphs can still push the list past this number.
constexpr qsizetype kMaxFragments = 220;

QString fromJsonString(const Json& value) {
  return fromStd(value.get_ref<const std::string&>());
}

// Unlike tag work, the no-break space stays: it is part of the text.
QString stripInvisible(const QString& text) {
  QString out = text;
  out.remove(QChar(0xFEFF)).remove(QChar(0x200B)).remove(QChar(0x200C)).remove(QChar(0x200D));
  return out;
}

QString stripCodeFence(const QString& raw) {
  static const QRegularExpression fence(QStringLiteral(R"(```(?:json|javascript|js|txt|text)?\s*([\s\S]*?)\s*```)"),
                                        QRegularExpression::CaseInsensitiveOption);
  // The anchored form is tried first: text that is one fenced block as a whole keeps any fences
  // inside it. Otherwise the first block found is taken and the words around it are dropped, so a
  // sentence followed by a fenced {"a":1} yields {"a":1}.
  static const QRegularExpression wholeFence(QRegularExpression::anchoredPattern(fence.pattern()),
                                             QRegularExpression::CaseInsensitiveOption);
  const QString text = raw.trimmed();
  if (text.isEmpty() || !text.contains(QLatin1String("```"))) return text;
  if (const auto whole = wholeFence.match(text); whole.hasMatch()) return whole.captured(1).trimmed();
  if (const auto first = fence.match(text); first.hasMatch()) {
    const QString inner = first.captured(1).trimmed();
    return inner.isEmpty() ? text : inner;
  }
  return text;
}

bool startsLikeJson(const QString& text) {
  return text.startsWith(QLatin1Char('{')) || text.startsWith(QLatin1Char('['));
}

// JSON text is decoded as it stands before any code fence is looked for: a
// fence inside one of its strings (a code sample in an article) must not cut
// the document apart.
Json decodeUnfenced(const QString& raw) {
  const QString text = raw.trimmed();
  if (startsLikeJson(text) || text.startsWith(QLatin1Char('"'))) {
    try {
      return parseJsonBounded(text);
    } catch (const FormatError&) {
      // Without a fence, stripping would hand the same text to the parser again, so the first
      // error is passed on.
      if (!text.contains(QLatin1String("```"))) throw;
    }
  }
  return parseJsonBounded(stripCodeFence(text));
}

Json decodePossiblyNestedJson(const QString& text) {
  Json value = decodeUnfenced(text);
  // Content "\"[1]\"" parses to the string [1], which starts like JSON and is decoded to an array,
  // ending the loop. A string such as hello matches neither form and is returned as it is. A
  // string that only looks like JSON raises FormatError to the caller.
  for (int round = 0; round < kMaxStringUnwraps && value.is_string(); ++round) {
    // A string that is itself a JSON string literal is unwrapped too, so that
    // content encoded several times over still opens.
    const QString unwrapped = stripInvisible(fromJsonString(value)).trimmed();
    const bool direct = startsLikeJson(unwrapped) || unwrapped.startsWith(QLatin1Char('"'));
    const QString inner = direct ? unwrapped : stripCodeFence(unwrapped);
    if (!direct && !startsLikeJson(inner) && !inner.startsWith(QLatin1Char('"'))) break;
    value = decodeUnfenced(inner);
  }
  return value;
}

// Gives none for ordinary text and for broken JSON alike, so callers can go on treating the string
// as text. A string literal in quotes is not unwrapped here, unlike in decodePossiblyNestedJson.
std::optional<Json> tryDecodeJsonNode(const QString& raw) {
  const QString trimmed = raw.trimmed();
  if (!startsLikeJson(trimmed) && !startsLikeJson(stripCodeFence(trimmed))) return std::nullopt;
  try {
    return decodeUnfenced(startsLikeJson(trimmed) ? trimmed : stripCodeFence(trimmed));
  } catch (const FormatError&) {
    return std::nullopt;
  }
}

// The segment list, searched through the usual wrappings; strings under a
// wrapper key are decoded and searched as well.
const Json* extractSegments(const Json& value, std::deque<Json>& decoded) {
  if (value.is_array()) return &value;
  if (!value.is_object()) return nullptr;
  // Only an array counts under this key; anything else lets the search go on to the wrapper keys,
  // where the first array reached wins, even an empty one.
  if (const auto it = value.find("segments"); it != value.end() && it->is_array()) return &*it;
  for (const char* key : {"data", "result", "items", "payload", "content"}) {
    const auto it = value.find(key);
    if (it == value.end()) continue;
    if (const Json* found = extractSegments(*it, decoded)) return found;
    if (it->is_string()) {
      if (auto node = tryDecodeJsonNode(fromJsonString(*it))) {
        decoded.push_back(std::move(*node));  // kept alive for the pointer returned
        // The recursion may append to the deque while this reference is in use. A deque keeps
        // references to its elements valid on push_back; a vector could move them and leave the
        // result dangling.
        if (const Json* found = extractSegments(decoded.back(), decoded)) return found;
      }
    }
  }
  return nullptr;
}

QString normalizeFragment(const std::optional<QString>& raw) {
  if (!raw) return QString();
  static const QRegularExpression whitespace(QStringLiteral(R"(\s+)"));
  QString text = stripCodeFence(stripInvisible(*raw).trimmed());
  // Without the Unicode option \s matches ASCII whitespace only, so a no-break space inside the
  // text survives the folding.
  text.replace(whitespace, QStringLiteral(" "));
  text = text.trimmed();
  const QString lower = text.toLower();
  // Compared with the whole fragment: "None" counts as empty, "none of them" is kept.
  if (lower == QLatin1String("null") || lower == QLatin1String("undefined") || lower == QLatin1String("none") ||
      lower == QLatin1String("{}") || lower == QLatin1String("[]"))
    return QString();
  return text;
}

QStringList splitParagraphs(const QString& raw) {
  static const QRegularExpression blankLine(QStringLiteral(R"(\n\s*\n)"));
  QString text = stripCodeFence(raw);
  // The pair is replaced before the lone carriage return; the other way round each "\r\n" would
  // become two newlines and every line would be split off as a paragraph. Single newlines remain
  // within a part and become spaces: "a\nb\r\n\r\nc" gives "a b" and "c".
  text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
  text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
  text = text.trimmed();
  QStringList fragments;
  if (text.isEmpty()) return fragments;
  for (const QString& part : text.split(blankLine)) {
    const QString normalized = normalizeFragment(part);
    if (!normalized.isEmpty()) fragments.append(normalized);
  }
  if (fragments.isEmpty()) {
    const QString whole = normalizeFragment(text);
    if (!whole.isEmpty()) fragments.append(whole);
  }
  return fragments;
}

QString scalarText(const Json& value) {
  return QString::fromUtf8(dumpJson(value));
}

void collectTextFragments(const Json& value, int depth, QStringList& out);

void collectTextFragments(const Json& value, int depth, QStringList& out) {
  // Each array, object and decoded string adds one level, so levels 0 to 8 are read and deeper
  // content is skipped, which also bounds the recursion.
  if (depth >= kMaxFragmentDepth || value.is_null()) return;
  if (value.is_string()) {
    const QString text = fromJsonString(value).trimmed();
    if (text.isEmpty()) return;
    if (const auto decoded = tryDecodeJsonNode(text)) {
      collectTextFragments(*decoded, depth + 1, out);
      return;
    }
    out.append(splitParagraphs(text));
    return;
  }
  if (value.is_number() || value.is_boolean()) {
    out.append(scalarText(value));
    return;
  }
  if (value.is_array()) {
    for (const Json& element : value) {
      collectTextFragments(element, depth + 1, out);
      if (out.size() >= kMaxFragments) return;
    }
    return;
  }
  if (!value.is_object()) return;
  std::deque<Json> decoded;
  // An object in which a non-empty list is found adds no text of its own; this includes a
  // non-empty array under a wrapper key such as "items". The pointer is only tested here, so the
  // local deque may end with the call.
  if (const Json* list = extractSegments(value, decoded); list && !list->empty()) return;
  const qsizetype before = out.size();
  for (const char* key : {"title", "subtitle", "summary", "description", "content", "body", "text", "markdown", "html",
                          "article", "sections", "blocks", "paragraphs"}) {
    if (out.size() >= kMaxFragments) break;
    const auto it = value.find(key);
    if (it != value.end()) collectTextFragments(*it, depth + 1, out);
  }
  // The remaining keys are searched only when the named ones gave nothing, so metadata does not
  // mix with real text.
  if (out.size() > before) return;
  static const QStringList kSkipped = {
      QStringLiteral("id"),          QStringLiteral("createdat"),    QStringLiteral("updatedat"),
      QStringLiteral("publishedat"), QStringLiteral("viewcount"),    QStringLiteral("isactive"),
      QStringLiteral("author"),      QStringLiteral("thumbnailurl"), QStringLiteral("coverimageurl"),
      QStringLiteral("categoryid"),  QStringLiteral("categoryname"), QStringLiteral("articletype"),
      QStringLiteral("tags"),        QStringLiteral("slug")};
  for (auto it = value.begin(); it != value.end(); ++it) {
    if (out.size() >= kMaxFragments) return;
    // Keys are compared in lower case, so "viewCount" is skipped too. Numbers and booleans are
    // collected as text, and without this list an id or a counter would become a paragraph.
    if (kSkipped.contains(fromStd(it.key()).toLower())) continue;
    collectTextFragments(it.value(), depth + 1, out);
  }
}

const Json* firstByKeys(const Json& object, std::initializer_list<const char*> keys) {
  for (const char* key : keys) {
    const auto it = object.find(key);
    // Null and blank values are passed over so that another spelling can supply the value:
    // {"title":" ","Title":"A"} gives "A". An empty array or object still counts as found.
    if (it == object.end() || it->is_null()) continue;
    if (it->is_string() && fromJsonString(*it).trimmed().isEmpty()) continue;
    return &*it;
  }
  return nullptr;
}

std::optional<QString> firstTextByKeys(const Json& object, std::initializer_list<const char*> keys) {
  const Json* value = firstByKeys(object, keys);
  if (!value) return std::nullopt;
  if (value->is_string()) return fromJsonString(*value);
  if (value->is_number() || value->is_boolean()) return scalarText(*value);
  return std::nullopt;
}

std::vector<Json> extractLegacySegments(const Json& value) {
  std::vector<Json> segments;
  if (!value.is_object()) return segments;
  QStringList seen;
  qint64 index = 0;
  auto add = [&](const std::optional<QString>& raw, const char* type, std::optional<int> level) {
    const QString text = normalizeFragment(raw);
    // Duplicates are judged on the normalized text, and index advances only for segments kept.
    // Title "A", summary "A" and content "B" give a heading with index 0 and a paragraph with
    // index 1.
    if (text.isEmpty() || seen.contains(text)) return;
    seen.append(text);
    Json segment = Json::object();
    segment["type"] = type;
    segment["index"] = index++;
    segment["text"] = toStd(text);
    if (level) segment["level"] = *level;
    segments.push_back(std::move(segment));
  };
  add(firstTextByKeys(value, {"title", "Title", "headline"}), "heading", 1);
  add(firstTextByKeys(value, {"subtitle", "subTitle", "Subtitle"}), "heading", 2);
  add(firstTextByKeys(value, {"summary", "Summary", "description", "Description"}), "paragraph", std::nullopt);
  if (const Json* body = firstByKeys(value, {"contentJson", "content", "Content", "body", "Body", "text", "Text",
                                             "article", "Article", "markdown", "Markdown", "html", "Html"})) {
    QStringList fragments;
    collectTextFragments(*body, 0, fragments);
    for (const QString& fragment : fragments) add(fragment, "paragraph", std::nullopt);
  }
  // With no heading, summary or body text found, the whole object is searched.
  if (segments.empty()) {
    QStringList fragments;
    collectTextFragments(value, 0, fragments);
    for (const QString& fragment : fragments) add(fragment, "paragraph", std::nullopt);
  }
  return segments;
}

QString sanitizeFallbackRaw(const QString& content) {
  const QString unfenced = stripCodeFence(content).trimmed();
  // A fence with nothing inside strips to an empty string; the trimmed original is kept then, so
  // the user's content does not vanish.
  return unfenced.isEmpty() ? content.trimmed() : unfenced;
}

std::vector<Json> wrapAsSingleParagraph(const QString& text) {
  Json segment = Json::object();
  segment["type"] = "paragraph";
  segment["index"] = 0;
  segment["text"] = toStd(text);
  std::vector<Json> list;
  list.push_back(std::move(segment));
  return list;
}

Json segmentsRoot(const std::vector<Json>& segments) {
  Json root = Json::object();
  root["segments"] = Json::array();
  for (const Json& segment : segments) root["segments"].push_back(segment);
  return root;
}

std::optional<qint64> integerIndex(const Json& raw) {
  const auto it = raw.find("index");
  // An index written as a string or as a fraction counts as missing, which keeps the document from
  // being sorted by index.
  if (it == raw.end() || !it->is_number_integer()) return std::nullopt;
  return it->get<qint64>();
}

}  // namespace

EditableSegmentsDocument EditableSegmentsDocument::fromContentJson(const QString& content) {
  EditableSegmentsDocument document;
  const QString trimmed = content.trimmed();
  if (trimmed.isEmpty()) {
    document.root = segmentsRoot({});
    return document;
  }
  bool readable = false;
  try {
    const Json decoded = decodePossiblyNestedJson(trimmed);
    std::deque<Json> decodedStrings;
    const Json* list = extractSegments(decoded, decodedStrings);
    // A segment list that is there but empty (a document whose segments were
    // all deleted) opens empty: it is no older article, and showing its
    // other keys or its JSON text as paragraphs would corrupt it on save.
    const bool emptyList = list && list->empty();
    if (list) {
      // The list may point into decoded or decodedStrings, so elements are copied while both are
      // alive. Elements that are not objects are dropped; for the bare array ["a","b"] nothing is
      // left, and its JSON text opens as one paragraph.
      for (const Json& element : *list)
        if (element.is_object()) document.rawSegments.push_back(element);
    }
    if (document.rawSegments.empty() && !emptyList) document.rawSegments = extractLegacySegments(decoded);
    // The whole decoded value is kept so that keys beside the segments survive a save.
    document.root = decoded;
    readable = !document.rawSegments.empty() || emptyList;
  } catch (const std::exception&) {
    readable = false;
  }
  if (!readable) {
    document.rawSegments = wrapAsSingleParagraph(sanitizeFallbackRaw(content));
    document.root = segmentsRoot(document.rawSegments);
  }
  document.parsedSegments.reserve(qsizetype(document.rawSegments.size()));
  for (const Json& raw : document.rawSegments) document.parsedSegments.append(Segment::fromJson(raw));
  document.isDirty = false;
  document.sortByIndexIfPossible();
  return document;
}

void EditableSegmentsDocument::sortByIndexIfPossible() {
  if (rawSegments.empty()) return;
  // One segment without an integer index leaves the stored order alone. With indexes 2, 0, 1 the
  // list opens as 0, 1, 2, and the stable sort keeps equal indexes in their stored order.
  if (!std::all_of(rawSegments.cbegin(), rawSegments.cend(), [](const Json& raw) { return integerIndex(raw); })) return;
  std::stable_sort(rawSegments.begin(), rawSegments.end(),
                   [](const Json& a, const Json& b) { return *integerIndex(a) < *integerIndex(b); });
  // Only the raw list was sorted; the parsed list is rebuilt from it so that equal positions again
  // mean the same segment.
  QList<Segment> rebuilt;
  rebuilt.reserve(qsizetype(rawSegments.size()));
  for (const Json& raw : rawSegments) rebuilt.append(Segment::fromJson(raw));
  parsedSegments = std::move(rebuilt);
}

bool EditableSegmentsDocument::isValidIndex(qsizetype index) const {
  return index >= 0 && index < qsizetype(rawSegments.size()) && index < parsedSegments.size();
}

QString EditableSegmentsDocument::plainTextOf(const Segment& segment) {
  // An edit wins over everything else; after it come a paragraph's sentences, the text, the html
  // and last the joined parts. Empty text or html falls through to the next source.
  if (segment.hasEditedText()) return *segment.editedText;
  if (segment.isParagraph() && segment.sentences && !segment.sentences->isEmpty()) {
    QStringList pieces;
    for (const Sentence& sentence : *segment.sentences)
      pieces.append(!sentence.text.isEmpty() ? sentence.text : sentence.html.value_or(QString()));
    return pieces.join(QLatin1Char(' '));
  }
  if (segment.text && !segment.text->isEmpty()) return *segment.text;
  if (segment.html && !segment.html->isEmpty()) return *segment.html;
  QString out;
  if (segment.parts) {
    bool first = true;
    for (const Json& part : *segment.parts) {
      if (!part.is_object()) continue;
      const auto it = part.find("text");
      if (it == part.end() || !it->is_string()) continue;
      if (!first) out += QLatin1Char(' ');
      out += fromJsonString(*it);
      first = false;
    }
  }
  return out;
}

bool EditableSegmentsDocument::replaceText(qsizetype index, const QString& newText, const QString& editorIdentity) {
  if (!isValidIndex(index)) return false;
  const QString text = newText.trimmed();
  if (text.isEmpty()) return false;
  const QString time = Clock::current().nowLocal().toString(QStringLiteral("yyyy-MM-dd'T'HH:mm:ss.zzz"));
  parsedSegments[index] =
      parsedSegments[index].copyWith({.editedText = text, .editedBy = editorIdentity, .editedAt = time});
  Json& raw = rawSegments[size_t(index)];
  // Only the edit keys are written; the raw segment's original text stays beside them. The time is
  // local and carries no offset.
  raw["edited_text"] = toStd(text);
  raw["edited_by"] = toStd(editorIdentity);
  raw["edited_at"] = toStd(time);
  isDirty = true;
  return true;
}

bool EditableSegmentsDocument::deleteSegment(qsizetype index) {
  if (!isValidIndex(index)) return false;
  // The other segments keep their index values: deleting the middle of 0, 1, 2 leaves 0, 2, which
  // is still in order.
  rawSegments.erase(rawSegments.begin() + index);
  parsedSegments.removeAt(index);
  isDirty = true;
  return true;
}

bool EditableSegmentsDocument::toggleUnderline(qsizetype index) {
  if (!isValidIndex(index)) return false;
  const bool underlined = !parsedSegments[index].isUnderlined;
  parsedSegments[index] = parsedSegments[index].copyWith({.isUnderlined = underlined});
  rawSegments[size_t(index)]["underline"] = underlined;
  isDirty = true;
  return true;
}

bool EditableSegmentsDocument::insertSegment(const Json& segment) {
  if (!segment.is_object() || segment.empty()) return false;
  Json copy = segment;
  // A missing or null index is filled in, while any other value is kept although the segment goes
  // to the end of the list.
  if (const auto it = copy.find("index"); it == copy.end() || it->is_null()) copy["index"] = resolveNextSegmentIndex();
  Segment parsed = Segment::fromJson(copy);  // may raise; nothing has changed yet
  rawSegments.push_back(std::move(copy));
  parsedSegments.append(std::move(parsed));
  isDirty = true;
  return true;
}

qint64 EditableSegmentsDocument::resolveNextSegmentIndex() const {
  qint64 largest = -1;
  // A segment without an integer index counts as 0. Indexes 0 and 2 give 3; an empty list gives 0;
  // with negative indexes only, largest stays -1 and the number of segments is used.
  for (const Json& raw : rawSegments) largest = std::max(largest, integerIndex(raw).value_or(0));
  if (largest < 0) return qint64(rawSegments.size());
  return largest + 1;
}

QString EditableSegmentsDocument::toContentJson() const {
  // Content whose every segment has an index opens sorted by it. When that
  // would change the order shown here (a segment inserted with its own
  // index, or the one unindexed segment deleted), the indexes are written
  // as the positions instead.
  const bool indexed = !rawSegments.empty() && std::all_of(rawSegments.cbegin(), rawSegments.cend(),
                                                           [](const Json& raw) { return integerIndex(raw); });
  const bool renumber =
      indexed && !std::is_sorted(rawSegments.cbegin(), rawSegments.cend(),
                                 [](const Json& a, const Json& b) { return *integerIndex(a) < *integerIndex(b); });
  Json list = Json::array();
  for (const Json& raw : rawSegments) {
    list.push_back(raw);
    // The element has just been appended, so size minus one is its position: 0, 1, 2 followed by
    // an inserted 1 is written as 0, 1, 2, 3. Only the output changes, not rawSegments.
    if (renumber) list.back()["index"] = qint64(list.size() - 1);
  }
  Json out;
  if (root.is_object()) {
    out = root;
    // The list goes to the top level even if it was read from under a wrapper key, whose old
    // content stays in place. On the next opening extractSegments looks at this key first and
    // finds the edited list.
    out["segments"] = std::move(list);
  } else if (root.is_array()) {
    out = std::move(list);
  } else {
    out = Json::object();
    out["segments"] = std::move(list);
  }
  return QString::fromUtf8(dumpJson(out));
}

}  // namespace maralen
