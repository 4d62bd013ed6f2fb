#pragma once

#include <QString>

#include <optional>
#include <utility>
#include <vector>

namespace maralen {

// Attribute names (lower case) and values, in source order.
using HtmlAttributes = std::vector<std::pair<QString, QString>>;

// One node of a parsed HTML fragment: a text (entities decoded) or an element
// with its lower-case name, its attributes and its children. Comments and
// other node kinds are left out.
struct HtmlNode {
  enum class Kind { Text, Element };

  Kind kind = Kind::Text;
  QString text;  // text nodes
  QString tag;   // elements; empty when it has no name
  HtmlAttributes attributes;
  std::vector<HtmlNode> children;

  bool isText() const { return kind == Kind::Text; }
  bool isElement() const { return kind == Kind::Element; }
  // The attribute's value, or nullptr when the element has none by that name.
  const QString* attribute(QStringView name) const;

  bool operator==(const HtmlNode&) const = default;
};

// Elements nested deeper than this are unwrapped: their children move up to
// the deepest element kept, so all text survives and walks stay shallow.
inline constexpr int kMaxHtmlTreeDepth = 256;
// A source whose tags could open more than this many elements inside each
// other is refused before it reaches the parser, whose work grows with the
// square of the nesting.
inline constexpr int kMaxHtmlOpenElements = 1024;

// Receives the nodes of a fragment in document order.
class HtmlFragmentHandler {
 public:
  virtual ~HtmlFragmentHandler() = default;
  virtual void startElement(const QString& tag, const HtmlAttributes& attributes) = 0;
  virtual void endElement() = 0;
  virtual void text(const QString& text) = 0;
};

// Reads `source` as the content of a body element, as an HTML parser does,
// and reports its nodes to `handler` without building a tree. False, with
// nothing reported, when the source nests too deeply or the parser gives no
// result.
bool readHtmlFragment(const QString& source, HtmlFragmentHandler& handler);

// Parses `source` as the content of a body element, as an HTML parser does.
// Nothing when the source nests too deeply or the parser gives no result.
std::optional<std::vector<HtmlNode>> parseHtmlFragment(const QString& source);

namespace detail {
// The two ways a fragment is read, apart: well-formed markup of common
// elements read directly, and the HTML parser. For any fragment the first
// accepts, both give the same nodes.
//
// The direct reading answers false for markup it does not read, possibly
// after reporting part of the fragment: a caller then starts again with a
// fresh handler and the parser.
bool readWellFormedFragment(const QString& source, HtmlFragmentHandler& handler);
bool readFragmentWithParser(const QString& source, HtmlFragmentHandler& handler);
std::optional<std::vector<HtmlNode>> readWellFormedFragment(const QString& source);
std::optional<std::vector<HtmlNode>> parseWithHtmlParser(const QString& source);
}  // namespace detail

// The texts of all text nodes below `nodes`, in document order.
QString htmlTextContent(const std::vector<HtmlNode>& nodes);

// The fragment's text content; when it cannot be parsed, the source with
// every "<...>" run removed.
QString htmlFragmentToText(const QString& source);

}  // namespace maralen
