/*
 * Turns editor input into a list of segments plus the JSON text to store. parseSegmentsFromJson
 * cleans the input and tries its readers in turn: JSON when the text opens with a brace or
 * bracket, then line-by-line tag markup, then JSON for text with another opening, then bare HTML.
 * The JSON reader keeps the cleaned input as the text to store, while the markup and HTML readers
 * make segments with buildSegment and encode them with encodeSegments. Failures travel as a
 * SegmentParseResult that holds just an error message.
 */
#include "documents/segment_parser.h"

#include "documents/segment_tag_utils.h"
#include "utils/app_error.h"
#include "utils/bounded_json.h"

#include <QRegularExpression>

#include <algorithm>

namespace maralen {
namespace {

const QString kEmptyInputError = QStringLiteral("JSON бос");
const QString kNoSegmentsListError = QStringLiteral("JSON ішінде segments массиві табылмады");
const QString kNoSegmentsError = QStringLiteral("Segments бос");
const QString kFormatErrorPrefix = QStringLiteral("JSON форматы қате: ");
const QString kNoMarkupSegmentsError = QStringLiteral("Мәтіннен segment табылмады");

struct ParsedTagLine {
  QString tag;
  bool isClosing = false;
  QString rest;
};

struct TaggedPiece {
  QString tag;
  QString text;
};

QString leftTrimmed(const QString& text) {
  qsizetype i = 0;
  while (i < text.size() && text.at(i).isSpace()) ++i;
  return i == 0 ? text : text.mid(i);
}

SegmentParseResult failure(const QString& message) {
  SegmentParseResult result;
  result.error = message;
  return result;
}

// The bang decides for QUOTE, which is both an inline mark and a block tag: [QUOTE] stays in the
// text, [!QUOTE] starts a new segment.
bool isInlineFormattingToken(const ParsedSegmentTagToken& token) {
  return !token.isBang && SegmentTagUtils::isInlineFormattingTag(token.tag);
}

// A bracket name that parses counts whether it is known or not, so a line starting with [1] is a
// tag line too. The line "> [!TIP] Drink water" gives TIP with the rest "Drink water", while a
// leading [B] or [TERM] is ordinary text.
std::optional<ParsedTagLine> parseTagLine(const QString& line) {
  static constexpr qsizetype kMaxClosePosition = 80;
  QString text = leftTrimmed(SegmentTagUtils::stripInvisible(line));
  if (text.startsWith(QLatin1Char('>'))) {
    text = leftTrimmed(text.mid(1));
  } else if (text.startsWith(QLatin1String("&gt;"))) {
    text = leftTrimmed(text.mid(4));
  }
  if (!text.startsWith(QLatin1Char('['))) return std::nullopt;
  const qsizetype close = text.indexOf(QLatin1Char(']'));
  if (close < 0 || close > kMaxClosePosition) return std::nullopt;
  const auto token = SegmentTagUtils::parseBracketTagToken(text.left(close + 1));
  if (!token || isInlineFormattingToken(*token)) return std::nullopt;
  return ParsedTagLine{token->tag, token->isClosing, leftTrimmed(text.mid(close + 1))};
}

bool looksLikeTagMarkup(const QStringList& lines) {
  return std::any_of(lines.cbegin(), lines.cend(), [](const QString& line) { return parseTagLine(line).has_value(); });
}

QString escapeHtml(QString text) {
  // The ampersand goes first; otherwise the & of a fresh &lt; would be escaped a second time.
  return text.replace(QLatin1Char('&'), QLatin1String("&amp;"))
      .replace(QLatin1Char('<'), QLatin1String("&lt;"))
      .replace(QLatin1Char('>'), QLatin1String("&gt;"));
}

QString buildListHtml(const QStringList& items) {
  QString html = QStringLiteral("<ol>");
  for (const QString& item : items) html += QStringLiteral("<li>") + escapeHtml(item) + QStringLiteral("</li>");
  return html + QStringLiteral("</ol>");
}

Segment buildSegment(const QString& baseType, const QString& tag, qint64 index, std::optional<QString> text,
                     std::optional<QString> html = std::nullopt, std::optional<qint64> level = std::nullopt) {
  Segment segment;
  segment.type = tag.isEmpty() ? baseType : baseType + QStringLiteral(" [!") + tag + QLatin1Char(']');
  segment.index = index;
  segment.text = std::move(text);
  segment.html = std::move(html);
  segment.level = level;
  segment.isUnderlined = false;
  return segment;
}

// Cuts the content at the block tags inside it. With lineTag TIP, "Drink [!NOTE] slowly [/NOTE]
// daily" becomes TIP "Drink", NOTE "slowly" and TIP "daily". A closing tag returns to the line's
// own tag whatever its name, so nesting is not tracked.
std::vector<TaggedPiece> splitInlineTags(const QString& lineTag, const QString& content) {
  static const QRegularExpression inlineTag(QStringLiteral(R"(\[[^\]\n]{1,80}\])"));
  std::vector<TaggedPiece> pieces;
  if (content.isEmpty()) return pieces;
  qsizetype position = 0;
  QString current = lineTag;
  bool boundary = false;
  auto it = inlineTag.globalMatch(content);
  while (it.hasNext()) {
    const QRegularExpressionMatch match = it.next();
    const auto token = SegmentTagUtils::parseBracketTagToken(match.captured());
    // position stays put here, so an inline mark or a bracket that does not parse remains part of
    // the surrounding piece.
    if (!token || isInlineFormattingToken(*token)) continue;
    boundary = true;
    const QString before = content.mid(position, match.capturedStart() - position).trimmed();
    if (!before.isEmpty()) pieces.push_back({current, before});
    current = token->isClosing ? lineTag : token->tag;
    position = match.capturedEnd();
  }
  if (!boundary) {
    pieces.push_back({lineTag, content});
    return pieces;
  }
  const QString after = content.mid(position).trimmed();
  if (!after.isEmpty()) pieces.push_back({current, after});
  return pieces;
}

Json segmentToJson(const Segment& segment) {
  Json object = Json::object();
  object["type"] = toStd(segment.type);
  object["index"] = segment.index;
  if (segment.text && !segment.text->isEmpty()) object["text"] = toStd(*segment.text);
  if (segment.html && !segment.html->isEmpty()) object["html"] = toStd(*segment.html);
  if (segment.level) object["level"] = *segment.level;
  return object;
}

QString encodeSegments(const QList<Segment>& segments) {
  Json list = Json::array();
  for (const Segment& segment : segments) list.push_back(segmentToJson(segment));
  Json document = Json::object();
  document["segments"] = std::move(list);
  return QString::fromUtf8(dumpJson(document));
}

SegmentParseResult success(QList<Segment> segments, QString normalizedJson) {
  SegmentParseResult result;
  result.segments = std::move(segments);
  result.normalizedJson = std::move(normalizedJson);
  return result;
}

SegmentParseResult parseTagMarkup(const QString& input) {
  QString text = input;
  // CRLF has to go before the lone CR, or each CRLF would turn into two line breaks and the blank
  // line between them would end the paragraph.
  text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
  text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
  const QStringList lines = text.split(QLatin1Char('\n'));

  QList<Segment> segments;
  QStringList buffer;
  qint64 index = 0;
  // Turns the collected plain lines into one untagged paragraph. The index advances only when a
  // segment is added, so the numbering runs from 0 without gaps.
  auto flush = [&] {
    const QString paragraph = buffer.join(QLatin1Char(' ')).trimmed();
    buffer.clear();
    if (!paragraph.isEmpty()) segments.append(buildSegment(QStringLiteral("paragraph"), QString(), index++, paragraph));
  };

  qsizetype i = 0;
  while (i < lines.size()) {
    const QString& line = lines.at(i);
    const auto tagLine = parseTagLine(line);
    if (!tagLine) {
      if (line.trimmed().isEmpty()) {
        flush();
      } else {
        buffer.append(line.trimmed());
      }
      ++i;
      continue;
    }
    flush();
    ++i;
    if (tagLine->isClosing) continue;
    const QString& tag = tagLine->tag;
    if (tag == QLatin1String("DIVIDER")) {
      segments.append(buildSegment(QStringLiteral("divider"), tag, index++, std::nullopt));
      continue;
    }
    if (tag == QLatin1String("LIST_STEPS")) {
      QStringList items;
      if (!tagLine->rest.trimmed().isEmpty()) items.append(tagLine->rest.trimmed());
      // Blank lines do not end a step list; it runs up to the next tag line or the end of the
      // input.
      while (i < lines.size() && !parseTagLine(lines.at(i))) {
        const QString item = lines.at(i).trimmed();
        if (!item.isEmpty()) items.append(item);
        ++i;
      }
      if (!items.isEmpty())
        segments.append(buildSegment(QStringLiteral("paragraph"), tag, index++, std::nullopt, buildListHtml(items)));
      continue;
    }
    QString content = tagLine->rest.trimmed();
    // A bare tag line takes its content from the lines below, joined by spaces. When text follows
    // the tag on the same line, plain lines below are left to the main loop as a separate
    // paragraph.
    if (content.isEmpty()) {
      QStringList gathered;
      while (i < lines.size() && !parseTagLine(lines.at(i))) {
        const QString next = lines.at(i).trimmed();
        ++i;
        if (next.isEmpty()) {
          if (gathered.isEmpty()) continue;  // blank lines before the content
          break;                             // a blank line ends it and is used up
        }
        gathered.append(next);
      }
      content = gathered.join(QLatin1Char(' '));
    }
    for (const TaggedPiece& piece : splitInlineTags(tag, content)) {
      const QString pieceText = piece.text.trimmed();
      if (pieceText.isEmpty()) continue;
      if (piece.tag == QLatin1String("TITLE")) {
        segments.append(buildSegment(QStringLiteral("heading"), piece.tag, index++, pieceText, std::nullopt, 1));
      } else {
        segments.append(buildSegment(QStringLiteral("paragraph"), piece.tag, index++, pieceText));
      }
    }
  }
  flush();

  if (segments.isEmpty()) return failure(kNoMarkupSegmentsError);
  const QString encoded = encodeSegments(segments);
  return success(std::move(segments), encoded);
}

// A document may arrive as a JSON string that itself holds JSON. One such layer is opened, no
// more.
Json decodePossiblyNestedJson(const QString& text) {
  Json value = parseJsonBounded(text);
  if (value.is_string()) {
    const QString inner = SegmentTagUtils::stripInvisible(fromStd(value.get_ref<const std::string&>())).trimmed();
    if (inner.startsWith(QLatin1Char('{')) || inner.startsWith(QLatin1Char('['))) {
      try {
        value = parseJsonBounded(inner);
      } catch (const FormatError&) {
        // Not a document after all: the string stands.
      }
    }
  }
  return value;
}

// Looks for "segments" first, then tries the wrapper keys in the listed order and descends into
// objects: {"result":{"data":[...]}} yields the inner list. The pointer leads into value, which
// must outlive its use.
const Json* extractSegments(const Json& value) {
  if (value.is_array()) return &value;
  if (!value.is_object()) return nullptr;
  if (const auto it = value.find("segments"); it != value.end() && it->is_array()) return &*it;
  for (const char* key : {"data", "result", "items", "payload", "book", "content"}) {
    const auto it = value.find(key);
    if (it == value.end()) continue;
    if (it->is_array()) return &*it;
    if (const Json* found = extractSegments(*it)) return found;
  }
  return nullptr;
}

bool looksLikeHtml(const QString& text) {
  return leftTrimmed(text).startsWith(QLatin1Char('<')) && text.contains(QLatin1Char('>'));
}

// There are three cases: not JSON (decoded false), JSON with a result that may itself be an error,
// and JSON whose segments could not be read (decoded true, result unset). For text that opens with
// a brace or bracket, only the first lets the caller go on to the other readers.
struct JsonOutcome {
  bool decoded = false;                      // the text is JSON
  std::optional<SegmentParseResult> result;  // set when it was read as a document
  QString failure;                           // otherwise why not
};

JsonOutcome parseAsJson(const QString& cleaned) {
  JsonOutcome outcome;
  try {
    const Json decoded = decodePossiblyNestedJson(cleaned);
    // Set between parsing and reading: a throw from the line above leaves it false, a throw from
    // Segment::fromJson below leaves it true.
    outcome.decoded = true;
    const Json* list = extractSegments(decoded);
    if (!list) {
      outcome.result = failure(kNoSegmentsListError);
      return outcome;
    }
    QList<Segment> segments;
    // Elements that are not objects are passed over, so [1,2,3] ends in the no-segments error.
    for (const Json& element : *list)
      if (element.is_object()) segments.append(Segment::fromJson(element));
    if (segments.isEmpty()) {
      outcome.result = failure(kNoSegmentsError);
      return outcome;
    }
    // Without a single index of 0 or more, the order as read stands. The stable sort keeps equal
    // indices in that order and puts negative ones, such as the default -1, first: 2, -1, 0
    // becomes -1, 0, 2.
    const bool indexed = std::any_of(segments.cbegin(), segments.cend(), [](const Segment& s) { return s.index >= 0; });
    if (indexed)
      std::stable_sort(segments.begin(), segments.end(),
                       [](const Segment& a, const Segment& b) { return a.index < b.index; });
    // The text to store is the cleaned input, not an encoding of the records, so keys the records
    // lack survive and the sort does not show in it.
    outcome.result = success(std::move(segments), cleaned);
  } catch (const AppError& error) {
    outcome.failure = error.message();
  } catch (const std::exception& error) {
    outcome.failure = QString::fromUtf8(error.what());
  }
  return outcome;
}

}  // namespace

SegmentParseResult parseSegmentsFromJson(const QString& input) {
  try {
    const QString cleaned = SegmentTagUtils::stripInvisible(input).trimmed();
    if (cleaned.isEmpty()) return failure(kEmptyInputError);

    // Text that is JSON is read as JSON, even when one of its lines looks
    // like a tag line, as compact JSON often does ([{"type":"heading
    // [!TITLE]",...}] or [1,2,3] on one line).
    std::optional<JsonOutcome> outcome;
    if (cleaned.startsWith(QLatin1Char('{')) || cleaned.startsWith(QLatin1Char('['))) {
      outcome = parseAsJson(cleaned);
      // Input such as "[!TIP] Drink water" is not JSON, so decoded stays false and it falls
      // through to the tag markup.
      if (outcome->decoded) {
        if (outcome->result) return std::move(*outcome->result);
        return failure(kFormatErrorPrefix + outcome->failure);
      }
    }
    if (looksLikeTagMarkup(cleaned.split(QLatin1Char('\n')))) return parseTagMarkup(cleaned);

    // Still unset when the text opens with something else, for instance the quote of a JSON string
    // that holds a document.
    if (!outcome) outcome = parseAsJson(cleaned);
    if (outcome->result) return std::move(*outcome->result);
    if (looksLikeHtml(cleaned)) {
      QList<Segment> segments{buildSegment(QStringLiteral("paragraph"), QString(), 0, std::nullopt, cleaned)};
      const QString encoded = encodeSegments(segments);
      return success(std::move(segments), encoded);
    }
    return failure(kFormatErrorPrefix + outcome->failure);
  } catch (const std::exception& error) {
    // Nothing above is expected to raise; the editor still gets a message.
    return failure(kFormatErrorPrefix + QString::fromUtf8(error.what()));
  }
}

}  // namespace maralen
