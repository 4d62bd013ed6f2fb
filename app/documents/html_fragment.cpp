#include "documents/html_fragment.h"

#include "documents/text_table.h"

#include <QRegularExpression>

#include <string_view>
#include <unordered_map>

#include <gumbo.h>

#include <memory>

namespace maralen {
namespace {

bool isAsciiLetter(QChar c) {
  const char16_t u = c.unicode();
  return (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z');
}

// White space as the HTML tokenizer sees it; a carriage return counts, as
// the parser turns it into a line feed before tokenizing.
bool isTokenizerSpace(QChar c) {
  const char16_t u = c.unicode();
  return u == ' ' || u == '\t' || u == '\n' || u == '\f' || u == '\r';
}

// Whether `source` holds a character the parser does not pass through as it
// stands: NUL and carriage returns, controls other than tab, line feed and
// form feed, non-characters, and unpaired surrogates (which cannot be
// written as UTF-8). Markup holding one is left to the parser, so that every
// road gives its text.
bool hasCharacterTheParserChanges(const QString& source) {
  const char16_t* data = reinterpret_cast<const char16_t*>(source.constData());
  const qsizetype n = source.size();
  for (qsizetype i = 0; i < n; ++i) {
    const char16_t u = data[i];
    if (u >= 0x20 && u < 0x7F) continue;
    if (u < 0x20) {
      if (u == '\t' || u == '\n' || u == '\f') continue;
      return true;
    }
    if (u <= 0x9F) return true;
    if (u < 0xD800) continue;
    if (u <= 0xDBFF) {
      if (i + 1 >= n || data[i + 1] < 0xDC00 || data[i + 1] > 0xDFFF) return true;
      if ((u & 0x3F) == 0x3F && (data[i + 1] & 0x3FE) == 0x3FE) return true;  // U+xFFFE, U+xFFFF
      ++i;
      continue;
    }
    if (u <= 0xDFFF) return true;
    if ((u >= 0xFDD0 && u <= 0xFDEF) || u >= 0xFFFE) return true;
  }
  return false;
}

// The index of the ">" that ends a tag whose name ends at `from`, reading
// the attributes as the HTML tokenizer does: a quote opens a quoted value
// only where a value starts, so inside a name or an unquoted value it is an
// ordinary character, and a ">" there ends the tag. -1 when the source ends
// inside the tag (the tokenizer then drops it).
qsizetype endOfTag(const QString& source, qsizetype from) {
  enum class State { BeforeName, Name, AfterName, BeforeValue, Quoted, AfterQuoted, Unquoted, SelfClosing };
  State state = State::BeforeName;
  QChar quote;
  const qsizetype n = source.size();
  for (qsizetype j = from; j < n; ++j) {
    const QChar c = source.at(j);
    const bool space = isTokenizerSpace(c);
    switch (state) {
      case State::BeforeName:
        if (space) break;
        if (c == QLatin1Char('/')) {
          state = State::SelfClosing;
        } else if (c == QLatin1Char('>')) {
          return j;
        } else {
          state = State::Name;  // "=" here starts a name
        }
        break;
      case State::Name:
        if (space) {
          state = State::AfterName;
        } else if (c == QLatin1Char('/')) {
          state = State::SelfClosing;
        } else if (c == QLatin1Char('>')) {
          return j;
        } else if (c == QLatin1Char('=')) {
          state = State::BeforeValue;
        }
        break;
      case State::AfterName:
        if (space) break;
        if (c == QLatin1Char('/')) {
          state = State::SelfClosing;
        } else if (c == QLatin1Char('=')) {
          state = State::BeforeValue;
        } else if (c == QLatin1Char('>')) {
          return j;
        } else {
          state = State::Name;
        }
        break;
      case State::BeforeValue:
        if (space) break;
        if (c == QLatin1Char('"') || c == QLatin1Char('\'')) {
          quote = c;
          state = State::Quoted;
        } else if (c == QLatin1Char('>')) {
          return j;
        } else {
          state = State::Unquoted;
        }
        break;
      case State::Quoted:
        if (c == quote) state = State::AfterQuoted;
        break;
      case State::AfterQuoted:
      case State::SelfClosing:
        if (c == QLatin1Char('>')) return j;
        if (c == QLatin1Char('/')) {
          state = State::SelfClosing;
        } else {
          state = State::BeforeName;
          --j;  // read again as the start of the next attribute
        }
        break;
      case State::Unquoted:
        if (space) {
          state = State::BeforeName;
        } else if (c == QLatin1Char('>')) {
          return j;
        }
        break;
    }
  }
  return -1;
}

// Elements that never hold children, or that the next one of their kind
// closes, so their start tags do not deepen the tree.
bool isNonNesting(const QString& name) {
  static const TextSet names = {
      QStringLiteral("area"),     QStringLiteral("base"), QStringLiteral("br"),     QStringLiteral("col"),
      QStringLiteral("embed"),    QStringLiteral("hr"),   QStringLiteral("img"),    QStringLiteral("input"),
      QStringLiteral("link"),     QStringLiteral("meta"), QStringLiteral("param"),  QStringLiteral("source"),
      QStringLiteral("track"),    QStringLiteral("wbr"),  QStringLiteral("keygen"), QStringLiteral("p"),
      QStringLiteral("li"),       QStringLiteral("dt"),   QStringLiteral("dd"),     QStringLiteral("option"),
      QStringLiteral("optgroup"), QStringLiteral("tr"),   QStringLiteral("td"),     QStringLiteral("th"),
      QStringLiteral("rb"),       QStringLiteral("rt"),   QStringLiteral("rp"),
  };
  return names.contains(name);
}

// Elements whose content is text up to their end tag.
bool isRawText(const QString& name) {
  static const TextSet names = {QStringLiteral("script"),  QStringLiteral("style"),   QStringLiteral("textarea"),
                                QStringLiteral("title"),   QStringLiteral("xmp"),     QStringLiteral("iframe"),
                                QStringLiteral("noembed"), QStringLiteral("noframes")};
  return names.contains(name);
}

QString asciiLower(QStringView text) {
  QString out = text.toString();
  for (QChar& c : out)
    if (c >= QLatin1Char('A') && c <= QLatin1Char('Z')) c = QChar(c.unicode() + 32);
  return out;
}

// Whether source[at] starts "<name" or "</name" (`closing`) followed by
// what ends a tag name, letter case aside.
bool tagAt(const QString& source, qsizetype at, QLatin1String name, bool closing) {
  const qsizetype nameAt = at + (closing ? 2 : 1);
  const qsizetype after = nameAt + name.size();
  if (after >= source.size() || source.at(at) != QLatin1Char('<')) return false;
  if (closing && source.at(at + 1) != QLatin1Char('/')) return false;
  if (QStringView(source).mid(nameAt, name.size()).compare(name, Qt::CaseInsensitive) != 0) return false;
  const QChar c = source.at(after);
  return isTokenizerSpace(c) || c == QLatin1Char('/') || c == QLatin1Char('>');
}

// Where the text content of a raw-text element opened before `from` ends:
// the start of its end tag, or -1 when the text runs to the end of the
// source. A script's text may hold an escaped "<script>...</script>" whose
// end tag does not end it.
qsizetype rawTextEnd(const QString& source, qsizetype from, const QString& name) {
  const QByteArray latin = name.toLatin1();
  const QLatin1String tag(latin.constData(), latin.size());
  const qsizetype n = source.size();
  if (name != QLatin1String("script")) {
    for (qsizetype k = source.indexOf(QLatin1String("</"), from); k >= 0;
         k = source.indexOf(QLatin1String("</"), k + 2))
      if (tagAt(source, k, tag, true)) return k;
    return -1;
  }
  enum class State { Data, Escaped, DoubleEscaped };
  State state = State::Data;
  int dashes = 0;
  for (qsizetype k = from; k < n; ++k) {
    const QChar c = source.at(k);
    if (state == State::Data) {
      if (c != QLatin1Char('<')) continue;
      if (tagAt(source, k, tag, true)) return k;
      if (QStringView(source).mid(k, 4) == QLatin1String("<!--")) {
        state = State::Escaped;
        dashes = 2;
        k += 3;
      }
      continue;
    }
    if (c == QLatin1Char('-')) {
      ++dashes;
      continue;
    }
    if (c == QLatin1Char('>') && dashes >= 2) {
      state = State::Data;
    } else if (c == QLatin1Char('<')) {
      if (state == State::Escaped && tagAt(source, k, tag, true)) return k;
      if (state == State::Escaped && tagAt(source, k, tag, false)) {
        state = State::DoubleEscaped;
        k += 7;  // past "<script" and the character after it
      } else if (state == State::DoubleEscaped && tagAt(source, k, tag, true)) {
        state = State::Escaped;
        k += 8;  // past "</script" and the character after it
      }
    }
    dashes = 0;
  }
  return -1;
}

// Where the comment or other markup declaration starting at source[at]
// ("<!" or "<?") ends: the index of its last character, or -1 when it runs
// to the end of the source.
qsizetype endOfMarkupDeclaration(const QString& source, qsizetype at) {
  if (QStringView(source).mid(at, 4) != QLatin1String("<!--")) return source.indexOf(QLatin1Char('>'), at + 2);
  const qsizetype body = at + 4;
  // "<!-->" and "<!--->" are whole comments.
  if (body < source.size() && source.at(body) == QLatin1Char('>')) return body;
  if (body + 1 < source.size() && source.at(body) == QLatin1Char('-') && source.at(body + 1) == QLatin1Char('>'))
    return body + 1;
  const qsizetype plain = source.indexOf(QLatin1String("-->"), body);
  const qsizetype bang = source.indexOf(QLatin1String("--!>"), body);
  if (plain < 0) return bang < 0 ? -1 : bang + 3;
  return bang >= 0 && bang < plain ? bang + 3 : plain + 2;
}

// An upper bound of how deeply the tags of `source` nest elements, read the
// way an HTML parser pairs start and end tags. Stops counting past `limit`.
bool mayNestDeeperThan(const QString& source, int limit) {
  std::vector<QString> open;
  const qsizetype n = source.size();
  qsizetype i = 0;
  while ((i = source.indexOf(QLatin1Char('<'), i)) >= 0) {
    if (i + 1 >= n) break;
    const QChar next = source.at(i + 1);
    if (next == QLatin1Char('!') || next == QLatin1Char('?')) {
      const qsizetype end = endOfMarkupDeclaration(source, i);
      if (end < 0) break;
      i = end + 1;
      continue;
    }
    const bool closing = next == QLatin1Char('/');
    qsizetype j = i + (closing ? 2 : 1);
    if (j >= n) break;
    if (!isAsciiLetter(source.at(j))) {
      if (!closing) {
        ++i;  // a "<" in the text
        continue;
      }
      // "</>" is dropped; "</" before anything else but a letter starts a
      // comment up to the next ">".
      const qsizetype end = source.at(j) == QLatin1Char('>') ? j : source.indexOf(QLatin1Char('>'), j);
      if (end < 0) break;
      i = end + 1;
      continue;
    }
    const qsizetype nameStart = j;
    while (j < n && !isTokenizerSpace(source.at(j)) && source.at(j) != QLatin1Char('/') &&
           source.at(j) != QLatin1Char('>'))
      ++j;
    const QString name = asciiLower(QStringView(source).mid(nameStart, j - nameStart));
    j = endOfTag(source, j);
    if (j < 0) break;  // a tag cut off by the end of the source opens nothing
    i = j + 1;
    if (closing) {
      for (auto it = open.rbegin(); it != open.rend(); ++it) {
        if (*it == name) {
          open.erase(std::next(it).base(), open.end());
          break;
        }
      }
      continue;
    }
    if (name == QLatin1String("plaintext")) return false;  // everything after it is text
    if (isNonNesting(name)) continue;
    if (qsizetype(open.size()) + 1 > limit) return true;
    if (isRawText(name)) {
      const qsizetype end = rawTextEnd(source, i, name);
      if (end < 0) break;
      i = end;
      continue;
    }
    open.push_back(name);
  }
  return false;
}

QString elementName(const GumboElement& element) {
  if (element.tag != GUMBO_TAG_UNKNOWN) return QString::fromLatin1(gumbo_normalized_tagname(element.tag));
  GumboStringPiece piece = element.original_tag;
  if (piece.data == nullptr || piece.length == 0) return QString();
  gumbo_tag_from_original_text(&piece);
  return QString::fromUtf8(piece.data, qsizetype(piece.length)).toLower();
}

struct OutputDeleter {
  void operator()(GumboOutput* output) const { gumbo_destroy_output(&kGumboDefaultOptions, output); }
};

// Reports the parser's tree without recursion; elements below the depth
// limit are unwrapped (their children go to the deepest element kept).
void reportTree(const GumboNode* root, HtmlFragmentHandler& handler) {
  struct Frame {
    const GumboVector* children;
    unsigned int next;
    int depth;      // depth of the elements met among `children`
    bool reported;  // whether this frame's element had a start reported
  };
  std::vector<Frame> stack;
  stack.push_back({&root->v.element.children, 0, 1, false});
  HtmlAttributes attributes;
  while (!stack.empty()) {
    Frame& frame = stack.back();
    if (frame.next >= frame.children->length) {
      const bool reported = frame.reported;
      stack.pop_back();
      if (reported) handler.endElement();
      continue;
    }
    const auto* node = static_cast<const GumboNode*>(frame.children->data[frame.next++]);
    switch (node->type) {
      case GUMBO_NODE_TEXT:
      case GUMBO_NODE_WHITESPACE:
      case GUMBO_NODE_CDATA: handler.text(QString::fromUtf8(node->v.text.text)); break;
      case GUMBO_NODE_ELEMENT:
      case GUMBO_NODE_TEMPLATE: {
        const GumboElement& element = node->v.element;
        const int depth = frame.depth;
        // `frame` may move when the stack grows; it is not used below.
        if (depth > kMaxHtmlTreeDepth) {
          stack.push_back({&element.children, 0, depth, false});
          break;
        }
        attributes.clear();
        for (unsigned int a = 0; a < element.attributes.length; ++a) {
          const auto* attribute = static_cast<const GumboAttribute*>(element.attributes.data[a]);
          attributes.emplace_back(QString::fromUtf8(attribute->name), QString::fromUtf8(attribute->value));
        }
        handler.startElement(elementName(element), attributes);
        stack.push_back({&element.children, 0, depth + 1, true});
        break;
      }
      default: break;  // comments, documents
    }
  }
}

// Builds the node tree from the reported nodes.
class TreeBuilder final : public HtmlFragmentHandler {
 public:
  void startElement(const QString& tag, const HtmlAttributes& attributes) override {
    HtmlNode node;
    node.kind = HtmlNode::Kind::Element;
    node.tag = tag;
    node.attributes = attributes;
    current().push_back(std::move(node));
    // The parent list does not change while its child is open, so the
    // pointer stays valid.
    open_.push_back(&current().back());
  }
  void endElement() override { open_.pop_back(); }
  void text(const QString& text) override {
    HtmlNode node;
    node.kind = HtmlNode::Kind::Text;
    node.text = text;
    current().push_back(std::move(node));
  }
  std::vector<HtmlNode> take() { return std::move(roots_); }

 private:
  std::vector<HtmlNode>& current() { return open_.empty() ? roots_ : open_.back()->children; }
  std::vector<HtmlNode> roots_;
  std::vector<HtmlNode*> open_;
};

void appendText(const std::vector<HtmlNode>& nodes, QString& out) {
  // Depth-first without recursion.
  std::vector<std::pair<const std::vector<HtmlNode>*, size_t>> stack{{&nodes, 0}};
  while (!stack.empty()) {
    auto& [list, index] = stack.back();
    if (index >= list->size()) {
      stack.pop_back();
      continue;
    }
    const HtmlNode& node = (*list)[index++];
    if (node.isText()) {
      out += node.text;
    } else if (!node.children.empty()) {
      stack.emplace_back(&node.children, 0);
    }
  }
}

// Elements whose tags leave the text of the fragment in source order: no
// raw text, no tables (whose stray text the parser moves), no forms.
const QStringList& plainTextElements() {
  static const QStringList names = {
      QStringLiteral("p"),      QStringLiteral("div"),    QStringLiteral("span"),       QStringLiteral("b"),
      QStringLiteral("strong"), QStringLiteral("i"),      QStringLiteral("em"),         QStringLiteral("u"),
      QStringLiteral("s"),      QStringLiteral("strike"), QStringLiteral("del"),        QStringLiteral("ins"),
      QStringLiteral("mark"),   QStringLiteral("small"),  QStringLiteral("big"),        QStringLiteral("sup"),
      QStringLiteral("sub"),    QStringLiteral("code"),   QStringLiteral("a"),          QStringLiteral("br"),
      QStringLiteral("h1"),     QStringLiteral("h2"),     QStringLiteral("h3"),         QStringLiteral("h4"),
      QStringLiteral("h5"),     QStringLiteral("h6"),     QStringLiteral("blockquote"), QStringLiteral("q"),
      QStringLiteral("ul"),     QStringLiteral("ol"),     QStringLiteral("li"),         QStringLiteral("abbr"),
      QStringLiteral("cite"),
  };
  return names;
}

// The shared lower-case name of a plain-text element written in any letter
// case, or nullptr for any other element.
const QString* plainTextElement(QStringView name) {
  char lower[12];
  if (name.size() > qsizetype(sizeof lower)) return nullptr;
  for (qsizetype i = 0; i < name.size(); ++i) {
    const char16_t u = name.at(i).unicode();
    if (u >= 0x80) return nullptr;
    lower[i] = char(u >= 'A' && u <= 'Z' ? u + 32 : u);
  }
  static const std::unordered_map<std::string_view, const QString*> byName = [] {
    std::unordered_map<std::string_view, const QString*> map;
    static std::vector<QByteArray> keys;  // the map's keys live as long as it does
    keys.reserve(size_t(plainTextElements().size()));
    for (const QString& known : plainTextElements()) {
      keys.push_back(known.toLatin1());
      map.emplace(std::string_view(keys.back().constData(), size_t(keys.back().size())), &known);
    }
    return map;
  }();
  const auto found = byName.find(std::string_view(lower, size_t(name.size())));
  return found == byName.end() ? nullptr : found->second;
}

// The text content of a fragment made only of plain text and the tags of
// plain-text elements, read without building a tree: for those, the text
// nodes are exactly the runs between the tags. Nothing for anything else
// (entities, comments, other elements, a "<" in the text, characters the
// parser changes), which goes to the parser.
std::optional<QString> simpleTextContent(const QString& source) {
  if (hasCharacterTheParserChanges(source)) return std::nullopt;
  QString out;
  out.reserve(source.size());
  const qsizetype n = source.size();
  qsizetype i = 0;
  while (i < n) {
    const QChar c = source.at(i);
    if (c == QLatin1Char('&')) return std::nullopt;
    if (c != QLatin1Char('<')) {
      out.append(c);
      ++i;
      continue;
    }
    qsizetype j = i + 1;
    if (j < n && source.at(j) == QLatin1Char('/')) ++j;
    if (j >= n || !isAsciiLetter(source.at(j))) return std::nullopt;
    const qsizetype nameStart = j;
    while (j < n && (isAsciiLetter(source.at(j)) || source.at(j).isDigit())) ++j;
    if (!plainTextElement(QStringView(source).mid(nameStart, j - nameStart))) return std::nullopt;
    if (j < n && !isTokenizerSpace(source.at(j)) && source.at(j) != QLatin1Char('/') &&
        source.at(j) != QLatin1Char('>'))
      return std::nullopt;
    j = endOfTag(source, j);
    if (j < 0) return std::nullopt;
    i = j + 1;
  }
  return out;
}

// ---- well-formed fragments without the parser -----------------------------
//
// Most segment HTML is short, well-formed markup of a few inline and block
// elements. For such a fragment the HTML tree-building rules change nothing:
// the tree is the one the tags spell out. It is read directly; anything the
// rules could rearrange (an element left open inside another's end, a block
// opened inside a paragraph, a list item outside a list, nested links or
// headings, comments, other elements, unusual entities or attribute syntax)
// goes to the full parser instead.

bool isHtmlSpace(QChar c) {
  return c == QLatin1Char(' ') || c == QLatin1Char('\t') || c == QLatin1Char('\n') || c == QLatin1Char('\f');
}

// Elements that close an open paragraph when they start.
bool closesParagraph(const QString& tag) {
  static const TextSet tags = {QStringLiteral("p"),  QStringLiteral("div"), QStringLiteral("blockquote"),
                               QStringLiteral("ul"), QStringLiteral("ol"),  QStringLiteral("li"),
                               QStringLiteral("h1"), QStringLiteral("h2"),  QStringLiteral("h3"),
                               QStringLiteral("h4"), QStringLiteral("h5"),  QStringLiteral("h6")};
  return tags.contains(tag);
}

bool isHeading(const QString& tag) {
  return tag.size() == 2 && tag.at(0) == QLatin1Char('h') && tag.at(1) >= QLatin1Char('1') &&
         tag.at(1) <= QLatin1Char('6');
}

// Decodes the character reference at source[at] ("&...;") into `out`.
// Returns the index after it, or -1 for a reference left to the parser.
qsizetype decodeSimpleEntity(const QString& source, qsizetype at, QString& out) {
  const qsizetype semicolon = source.indexOf(QLatin1Char(';'), at + 1);
  if (semicolon < 0 || semicolon - at > 10) return -1;
  const QStringView name = QStringView(source).mid(at + 1, semicolon - at - 1);
  static const std::pair<QLatin1String, char16_t> kNamed[] = {
      {QLatin1String("amp"), u'&'},  {QLatin1String("lt"), u'<'},    {QLatin1String("gt"), u'>'},
      {QLatin1String("quot"), u'"'}, {QLatin1String("apos"), u'\''}, {QLatin1String("nbsp"), char16_t(0x00A0)},
  };
  for (const auto& [entity, character] : kNamed) {
    if (name == entity) {
      out.append(QChar(character));
      return semicolon + 1;
    }
  }
  if (name.size() < 2 || name.at(0) != QLatin1Char('#')) return -1;
  const bool hex = name.at(1) == QLatin1Char('x') || name.at(1) == QLatin1Char('X');
  const QStringView digits = hex ? name.mid(2) : name.mid(1);
  if (digits.isEmpty() || digits.size() > 6) return -1;
  for (QChar d : digits) {
    const char16_t u = d.unicode();
    const bool decimal = u >= '0' && u <= '9';
    const bool hexLetter = (u >= 'a' && u <= 'f') || (u >= 'A' && u <= 'F');
    if (!decimal && !(hex && hexLetter)) return -1;
  }
  bool ok = false;
  const uint code = digits.toUInt(&ok, hex ? 16 : 10);
  if (!ok) return -1;
  // Code points the parser passes through unchanged; the rest (controls,
  // C1 bytes it remaps, surrogates, non-characters) are left to it.
  const bool plain = code == 0x09 || code == 0x0A || (code >= 0x20 && code <= 0x7E) ||
                     (code >= 0xA0 && code <= 0xD7FF) || (code >= 0xE000 && code <= 0xFDCF) ||
                     (code >= 0xFDF0 && code <= 0xFFFD);
  if (!plain) return -1;
  out.append(QChar(char16_t(code)));
  return semicolon + 1;
}

// Appends source[from, to) with its character references decoded; false when
// one of them is left to the parser.
bool appendDecoded(const QString& source, qsizetype from, qsizetype to, QString& out) {
  qsizetype i = from;
  while (i < to) {
    const qsizetype amp = source.indexOf(QLatin1Char('&'), i);
    if (amp < 0 || amp >= to) {
      out.append(QStringView(source).mid(i, to - i));
      return true;
    }
    out.append(QStringView(source).mid(i, amp - i));
    i = decodeSimpleEntity(source, amp, out);
    if (i < 0 || i > to) return false;
  }
  return true;
}

// Reads a well-formed fragment into `sink` (start, end and text calls).
// False as soon as the markup is outside what is read directly; a sink that
// must not see a partial fragment is run only after a dry run succeeded.
template <typename Sink>
bool readWellFormed(const QString& source, Sink& sink) {
  const qsizetype n = source.size();
  if (hasCharacterTheParserChanges(source)) return false;
  std::vector<const QString*> open;  // the open elements' names, innermost last
  int openParagraphs = 0, openHeadings = 0, openLinks = 0;
  QString text;
  HtmlAttributes attributes;
  auto flushText = [&] {
    if (text.isEmpty()) return;
    sink.text(text);
    text.resize(0);
  };
  auto count = [&](const QString& tag, int delta) {
    if (tag == QLatin1String("p")) openParagraphs += delta;
    if (isHeading(tag)) openHeadings += delta;
    if (tag == QLatin1String("a")) openLinks += delta;
  };

  qsizetype i = 0;
  while (i < n) {
    const qsizetype lt = source.indexOf(QLatin1Char('<'), i);
    const qsizetype textEnd = lt < 0 ? n : lt;
    if (textEnd > i && !appendDecoded(source, i, textEnd, text)) return false;
    if (lt < 0) break;
    qsizetype j = lt + 1;
    const bool closing = j < n && source.at(j) == QLatin1Char('/');
    if (closing) ++j;
    if (j >= n || !isAsciiLetter(source.at(j))) return false;
    const qsizetype nameStart = j;
    while (j < n && (isAsciiLetter(source.at(j)) || (source.at(j).unicode() >= '0' && source.at(j).unicode() <= '9')))
      ++j;
    const QString* known = plainTextElement(QStringView(source).mid(nameStart, j - nameStart));
    if (!known) return false;
    // The parser's tag name runs on to white space, "/" or ">": "<p&a>" names
    // another element.
    if (j < n && !isHtmlSpace(source.at(j)) && source.at(j) != QLatin1Char('/') && source.at(j) != QLatin1Char('>'))
      return false;
    const QString& tag = *known;

    if (closing) {
      while (j < n && isHtmlSpace(source.at(j))) ++j;
      if (j >= n || source.at(j) != QLatin1Char('>')) return false;
      if (tag == QLatin1String("br") || open.empty() || *open.back() != tag) return false;
      flushText();
      count(tag, -1);
      open.pop_back();
      sink.end();
      i = j + 1;
      continue;
    }

    attributes.clear();
    bool selfClosing = false;
    for (;;) {
      while (j < n && isHtmlSpace(source.at(j))) ++j;
      if (j >= n) return false;
      const QChar c = source.at(j);
      if (c == QLatin1Char('>')) break;
      if (c == QLatin1Char('/')) {
        if (j + 1 >= n || source.at(j + 1) != QLatin1Char('>')) return false;
        selfClosing = true;
        ++j;
        break;
      }
      const qsizetype attrStart = j;
      while (j < n && !isHtmlSpace(source.at(j)) && source.at(j) != QLatin1Char('/') &&
             source.at(j) != QLatin1Char('>') && source.at(j) != QLatin1Char('='))
        ++j;
      QString name = source.mid(attrStart, j - attrStart);
      if (name.isEmpty()) return false;
      for (QChar& ch : name) {
        if (ch == QLatin1Char('"') || ch == QLatin1Char('\'') || ch == QLatin1Char('<') || ch.unicode() >= 0x80)
          return false;
        if (ch >= QLatin1Char('A') && ch <= QLatin1Char('Z')) ch = QChar(ch.unicode() + 32);
      }
      while (j < n && isHtmlSpace(source.at(j))) ++j;
      QString value;
      if (j < n && source.at(j) == QLatin1Char('=')) {
        ++j;
        while (j < n && isHtmlSpace(source.at(j))) ++j;
        if (j >= n) return false;
        const QChar quote = source.at(j);
        if (quote == QLatin1Char('"') || quote == QLatin1Char('\'')) {
          const qsizetype close = source.indexOf(quote, j + 1);
          if (close < 0 || !appendDecoded(source, j + 1, close, value)) return false;
          j = close + 1;
          if (j < n && !isHtmlSpace(source.at(j)) && source.at(j) != QLatin1Char('>') &&
              source.at(j) != QLatin1Char('/'))
            return false;
        } else {
          const qsizetype valueStart = j;
          while (j < n && !isHtmlSpace(source.at(j)) && source.at(j) != QLatin1Char('>')) {
            const QChar v = source.at(j);
            if (v == QLatin1Char('"') || v == QLatin1Char('\'') || v == QLatin1Char('<') || v == QLatin1Char('=') ||
                v == QLatin1Char('`'))
              return false;
            ++j;
          }
          if (j == valueStart || !appendDecoded(source, valueStart, j, value)) return false;
        }
      }
      // The parser reads a repeated attribute its own way (it runs the
      // repeated name into the next one), so such tags are left to it.
      const bool duplicate = std::any_of(attributes.cbegin(), attributes.cend(),
                                         [&](const auto& attribute) { return attribute.first == name; });
      if (duplicate) return false;
      attributes.emplace_back(std::move(name), std::move(value));
    }
    i = j + 1;

    const bool isVoid = tag == QLatin1String("br");
    if (selfClosing && !isVoid) return false;  // "<p/>" opens a paragraph
    if (closesParagraph(tag) && openParagraphs > 0) return false;
    if (isHeading(tag) && openHeadings > 0) return false;
    if (tag == QLatin1String("a") && openLinks > 0) return false;
    if (tag == QLatin1String("li") &&
        (open.empty() || (*open.back() != QLatin1String("ul") && *open.back() != QLatin1String("ol"))))
      return false;
    flushText();
    sink.start(tag, attributes);
    if (isVoid) {
      sink.end();
    } else {
      if (int(open.size()) >= kMaxHtmlTreeDepth) return false;
      open.push_back(&tag);
      count(tag, +1);
    }
  }
  flushText();
  // Elements still open end with the fragment, as the parser ends them.
  for (size_t k = open.size(); k > 0; --k) sink.end();
  return true;
}

struct DryRun {
  void start(const QString&, const HtmlAttributes&) {}
  void end() {}
  void text(const QString&) {}
};

struct HandlerSink {
  HtmlFragmentHandler& handler;
  void start(const QString& tag, const HtmlAttributes& attributes) { handler.startElement(tag, attributes); }
  void end() { handler.endElement(); }
  void text(const QString& text) { handler.text(text); }
};

bool readDirectly(const QString& source, HtmlFragmentHandler& handler) {
  DryRun dryRun;
  if (!readWellFormed(source, dryRun)) return false;
  HandlerSink sink{handler};
  return readWellFormed(source, sink);
}

}  // namespace

bool detail::readWellFormedFragment(const QString& source, HtmlFragmentHandler& handler) {
  HandlerSink sink{handler};
  return readWellFormed(source, sink);
}

bool detail::readFragmentWithParser(const QString& source, HtmlFragmentHandler& handler) {
  if (mayNestDeeperThan(source, kMaxHtmlOpenElements)) return false;
  const QByteArray utf8 = source.toUtf8();
  GumboOptions options = kGumboDefaultOptions;
  options.fragment_context = GUMBO_TAG_BODY;
  options.max_errors = 0;
  std::unique_ptr<GumboOutput, OutputDeleter> output(
      gumbo_parse_with_options(&options, utf8.constData(), size_t(utf8.size())));
  if (!output || !output->root || output->root->type != GUMBO_NODE_ELEMENT) return false;
  reportTree(output->root, handler);
  return true;
}

namespace {}  // namespace

const QString* HtmlNode::attribute(QStringView name) const {
  for (const auto& [key, value] : attributes)
    if (key == name) return &value;
  return nullptr;
}

bool readHtmlFragment(const QString& source, HtmlFragmentHandler& handler) {
  return readDirectly(source, handler) || detail::readFragmentWithParser(source, handler);
}

std::optional<std::vector<HtmlNode>> parseHtmlFragment(const QString& source) {
  if (auto direct = detail::readWellFormedFragment(source)) return direct;
  return detail::parseWithHtmlParser(source);
}

std::optional<std::vector<HtmlNode>> detail::readWellFormedFragment(const QString& source) {
  TreeBuilder builder;
  if (!readWellFormedFragment(source, builder)) return std::nullopt;
  return builder.take();
}

std::optional<std::vector<HtmlNode>> detail::parseWithHtmlParser(const QString& source) {
  TreeBuilder builder;
  if (!readFragmentWithParser(source, builder)) return std::nullopt;
  return builder.take();
}

QString htmlTextContent(const std::vector<HtmlNode>& nodes) {
  QString out;
  appendText(nodes, out);
  return out;
}

QString htmlFragmentToText(const QString& source) {
  if (auto simple = simpleTextContent(source)) return *std::move(simple);
  if (const auto nodes = parseHtmlFragment(source)) return htmlTextContent(*nodes);
  static const QRegularExpression tag(QStringLiteral("<[^>]*>"));
  QString text = source;
  return text.remove(tag);
}

}  // namespace maralen
