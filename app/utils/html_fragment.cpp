/*
 * Turns HTML source into a tree of plain value nodes, or into its bare text. A source first passes
 * a tag scan that refuses too deep nesting; what gets through is encoded as UTF-8, parsed by Gumbo
 * as body content and copied into HtmlNode vectors, after which the parser's own tree is freed.
 * Text extraction walks that copy and strips tags by pattern when there is none. The scan, the
 * copy and the text walk use explicit stacks, so they do not recurse with the input.
 */
#include "utils/html_fragment.h"

#include <QRegularExpression>
#include <QSet>

#include <gumbo.h>

#include <memory>

namespace maralen {
namespace {

bool isAsciiLetter(QChar c) {
  const char16_t u = c.unicode();
  return (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z');
}

// Elements that never hold children, or that the next one of their kind
// closes, so their start tags do not deepen the tree.
bool isNonNesting(const QString& name) {
  static const QSet<QString> names = {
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
  static const QSet<QString> names = {QStringLiteral("script"),  QStringLiteral("style"),   QStringLiteral("textarea"),
                                      QStringLiteral("title"),   QStringLiteral("xmp"),     QStringLiteral("iframe"),
                                      QStringLiteral("noembed"), QStringLiteral("noframes")};
  return names.contains(name);
}

// An upper bound of how deeply the tags of `source` nest elements, read the
// way an HTML parser pairs start and end tags. Stops counting past `limit`.
bool mayNestDeeperThan(const QString& source, int limit) {
  // Names of the elements open at the scan position, outermost first. Non-nesting and raw text
  // elements are never pushed.
  std::vector<QString> open;
  const qsizetype n = source.size();
  qsizetype i = 0;
  while ((i = source.indexOf(QLatin1Char('<'), i)) >= 0) {
    if (i + 1 >= n) break;
    const QChar next = source.at(i + 1);
    if (next == QLatin1Char('!') || next == QLatin1Char('?')) {
      // A comment may hold ">" and whole tags, so it runs to "-->"; other declarations end at the
      // first ">". Without an end the scan stops and answers false.
      const bool comment = source.mid(i, 4) == QLatin1String("<!--");
      const qsizetype end = comment ? source.indexOf(QLatin1String("-->"), i + 4) : source.indexOf(QLatin1Char('>'), i);
      if (end < 0) break;
      i = end + 1;
      continue;
    }
    const bool closing = next == QLatin1Char('/');
    qsizetype j = i + (closing ? 2 : 1);
    // A "<" without a letter behind it, as in "a < b", is no tag. Moving on by one character still
    // finds a real tag right after it.
    if (j >= n || !isAsciiLetter(source.at(j))) {
      ++i;
      continue;
    }
    const qsizetype nameStart = j;
    while (j < n && !source.at(j).isSpace() && source.at(j) != QLatin1Char('/') && source.at(j) != QLatin1Char('>'))
      ++j;
    const QString name = source.mid(nameStart, j - nameStart).toLower();
    // The rest of the tag; quoted attribute values may hold ">".
    QChar quote;
    QChar previous;
    // A quote opens a value only after "=", blanks aside; a stray quote elsewhere would swallow
    // the closing ">". In title = "x>y" `previous` is still "=" at the first quote, so the ">"
    // inside is skipped.
    for (; j < n; ++j) {
      const QChar c = source.at(j);
      if (!quote.isNull()) {
        if (c == quote) quote = QChar();
        continue;
      }
      if ((c == QLatin1Char('"') || c == QLatin1Char('\'')) && previous == QLatin1Char('=')) {
        quote = c;
        continue;
      }
      if (c == QLatin1Char('>')) break;
      if (!c.isSpace()) previous = c;
    }
    if (j >= n) break;  // a tag cut off by the end of the source opens nothing
    i = j + 1;
    if (closing) {
      // An end tag closes the innermost open element of its name and everything inside it: with
      // div, b, i open, the end tag of b leaves only div. When no such element is open, nothing
      // changes.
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
    // Checked before the push: with a limit of 1024 and 1024 elements open, one more answers true.
    // This also bounds the size of `open`, and so the search each end tag makes.
    if (qsizetype(open.size()) + 1 > limit) return true;
    if (isRawText(name)) {
      static const QString endPrefix = QStringLiteral("</");
      // Tag-like text in here must not count, so the scan jumps to the end tag, in any letter
      // case. The next round reads that tag and finds nothing to close, as the name was never
      // pushed.
      const qsizetype end = source.indexOf(endPrefix + name, i, Qt::CaseInsensitive);
      if (end < 0) break;
      i = end;
      continue;
    }
    open.push_back(name);
  }
  return false;
}

// Known tags have a fixed name in Gumbo. For others the name is cut from the original tag text, on
// a copy of the piece so that the tree stays unchanged; an element without such text gets an empty
// name.
QString elementName(const GumboElement& element) {
  if (element.tag != GUMBO_TAG_UNKNOWN) return QString::fromLatin1(gumbo_normalized_tagname(element.tag));
  GumboStringPiece piece = element.original_tag;
  if (piece.data == nullptr || piece.length == 0) return QString();
  gumbo_tag_from_original_text(&piece);
  return QString::fromUtf8(piece.data, qsizetype(piece.length)).toLower();
}

struct OutputDeleter {
  // The default options fit here because parsing changes only the context and the error limit, so
  // the same deallocator applies.
  void operator()(GumboOutput* output) const { gumbo_destroy_output(&kGumboDefaultOptions, output); }
};

// Copies the parser's tree without recursion; elements below the depth limit
// give their children to the deepest element kept.
std::vector<HtmlNode> convert(const GumboNode* root) {
  std::vector<HtmlNode> result;
  // One level of the walk: the children still to copy and the vector that receives them. Only the
  // top frame appends, so a vector is not grown while a frame above points into its last element.
  struct Frame {
    const GumboVector* children;
    unsigned int next;
    std::vector<HtmlNode>* out;
    int depth;  // depth of the elements created into `out`
  };
  std::vector<Frame> stack;
  // The root is the parser's own wrapper and is not copied; its children become the top level, at
  // depth 1.
  stack.push_back({&root->v.element.children, 0, &result, 1});
  while (!stack.empty()) {
    Frame& frame = stack.back();
    if (frame.next >= frame.children->length) {
      stack.pop_back();
      continue;
    }
    const auto* node = static_cast<const GumboNode*>(frame.children->data[frame.next++]);
    switch (node->type) {
      case GUMBO_NODE_TEXT:
      case GUMBO_NODE_WHITESPACE:
      case GUMBO_NODE_CDATA: {
        HtmlNode text;
        text.kind = HtmlNode::Kind::Text;
        text.text = QString::fromUtf8(node->v.text.text);
        frame.out->push_back(std::move(text));
        break;
      }
      case GUMBO_NODE_ELEMENT:
      case GUMBO_NODE_TEMPLATE: {
        const GumboElement& element = node->v.element;
        std::vector<HtmlNode>* out = frame.out;
        const int depth = frame.depth;
        // An element at depth 257 is not created: its children are walked with the same `out` and
        // depth, so they land, in order, in the element at depth 256.
        if (depth > kMaxHtmlTreeDepth) {
          stack.push_back({&element.children, 0, out, depth});
          break;
        }
        HtmlNode item;
        item.kind = HtmlNode::Kind::Element;
        item.tag = elementName(element);
        item.attributes.reserve(element.attributes.length);
        for (unsigned int a = 0; a < element.attributes.length; ++a) {
          const auto* attribute = static_cast<const GumboAttribute*>(element.attributes.data[a]);
          item.attributes.emplace_back(QString::fromUtf8(attribute->name), QString::fromUtf8(attribute->value));
        }
        out->push_back(std::move(item));
        // `frame` may move when the stack grows; it is not used below.
        stack.push_back({&element.children, 0, &out->back().children, depth + 1});
        break;
      }
      default: break;  // comments, documents
    }
  }
  return result;
}

void appendText(const std::vector<HtmlNode>& nodes, QString& out) {
  // Depth-first without recursion.
  std::vector<std::pair<const std::vector<HtmlNode>*, size_t>> stack{{&nodes, 0}};
  while (!stack.empty()) {
    auto& [list, index] = stack.back();
    if (index >= list->size()) {
      stack.pop_back();
      continue;
    }
    // The index moves on before a child list is pushed, since the push may reallocate the stack
    // and leave `list` and `index` dangling.
    const HtmlNode& node = (*list)[index++];
    if (node.isText()) {
      out += node.text;
    } else if (!node.children.empty()) {
      stack.emplace_back(&node.children, 0);
    }
  }
}

}  // namespace

// Compares exactly, so `name` must be lower-case to match parsed names. The first match wins, and
// the pointer is valid only while the node's attributes stay unchanged.
const QString* HtmlNode::attribute(QStringView name) const {
  for (const auto& [key, value] : attributes)
    if (key == name) return &value;
  return nullptr;
}

std::optional<std::vector<HtmlNode>> parseHtmlFragment(const QString& source) {
  if (mayNestDeeperThan(source, kMaxHtmlOpenElements)) return std::nullopt;
  // Must outlive the conversion: the parser's tree points into these bytes for the original tag
  // text.
  const QByteArray utf8 = source.toUtf8();
  GumboOptions options = kGumboDefaultOptions;
  options.fragment_context = GUMBO_TAG_BODY;
  // Parse errors are not recorded, as nothing here reads them.
  options.max_errors = 0;
  std::unique_ptr<GumboOutput, OutputDeleter> output(
      gumbo_parse_with_options(&options, utf8.constData(), size_t(utf8.size())));
  if (!output || !output->root || output->root->type != GUMBO_NODE_ELEMENT) return std::nullopt;
  return convert(output->root);
}

QString htmlTextContent(const std::vector<HtmlNode>& nodes) {
  QString out;
  appendText(nodes, out);
  return out;
}

QString htmlFragmentToText(const QString& source) {
  if (const auto nodes = parseHtmlFragment(source)) return htmlTextContent(*nodes);
  // Reached only without a tree. Entities are not decoded on this path: "&amp;" stays as written,
  // where a parsed fragment gives "&".
  static const QRegularExpression tag(QStringLiteral("<[^>]*>"));
  QString text = source;
  return text.remove(tag);
}

}  // namespace maralen
