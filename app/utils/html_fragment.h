#pragma once

#include <QString>

#include <optional>
#include <utility>
#include <vector>

namespace maralen {

// One node of a parsed HTML fragment: a text (entities decoded) or an element
// with its lower-case name, its attributes and its children. Comments and
// other node kinds are left out.
struct HtmlNode {
  enum class Kind { Text, Element };

  Kind kind = Kind::Text;
  QString text;                                         // text nodes
  QString tag;                                          // elements; empty when it has no name
  std::vector<std::pair<QString, QString>> attributes;  // in source order, names lower-case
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

// Parses `source` as the content of a body element, as an HTML parser does.
// Nothing when the source nests too deeply or the parser gives no result.
std::optional<std::vector<HtmlNode>> parseHtmlFragment(const QString& source);

namespace detail {
// The two ways parseHtmlFragment reads a fragment, apart: well-formed markup
// of common elements read directly (nothing for any other), and the HTML
// parser. For any fragment the first accepts, both give the same nodes.
std::optional<std::vector<HtmlNode>> readWellFormedFragment(const QString& source);
std::optional<std::vector<HtmlNode>> parseWithHtmlParser(const QString& source);
}  // namespace detail

// The texts of all text nodes below `nodes`, in document order.
QString htmlTextContent(const std::vector<HtmlNode>& nodes);

// The fragment's text content; when it cannot be parsed, the source with
// every "<...>" run removed.
QString htmlFragmentToText(const QString& source);

}  // namespace maralen
