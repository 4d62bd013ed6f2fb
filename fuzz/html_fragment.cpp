// HTML fragments of segments: the direct reading of well-formed markup gives
// the HTML parser's tree, the streamed nodes build the same tree as the tree
// reader, the tree stays within its depth, the quick text equals the text of
// the parsed tree, and the rich text reader never throws.
#include "documents/html_fragment.h"
#include "documents/html_rich_text_parser.h"
#include "fuzz_support.h"

#include <QRegularExpression>

#include <exception>

using namespace maralen;
using maralen::fuzz::show;

namespace {

QString dump(const std::vector<HtmlNode>& nodes) {
  QString out;
  for (const HtmlNode& node : nodes) {
    if (node.isText()) {
      out += QLatin1Char('"') + node.text + QLatin1Char('"');
      continue;
    }
    out += QLatin1Char('<') + node.tag;
    for (const auto& [name, value] : node.attributes)
      out += QLatin1Char(' ') + name + QStringLiteral("='") + value + u'\'';
    out += QLatin1Char('>') + dump(node.children) + QStringLiteral("</>");
  }
  return out;
}

int depthOf(const std::vector<HtmlNode>& nodes) {
  int deepest = 0;
  for (const HtmlNode& node : nodes)
    if (node.isElement()) deepest = std::max(deepest, 1 + depthOf(node.children));
  return deepest;
}

// Builds a tree from reported nodes and checks that they nest.
class Recorder final : public HtmlFragmentHandler {
 public:
  void startElement(const QString& tag, const HtmlAttributes& attributes) override {
    HtmlNode node;
    node.kind = HtmlNode::Kind::Element;
    node.tag = tag;
    node.attributes = attributes;
    current().push_back(std::move(node));
    path_.push_back(current().size() - 1);
    ++events;
  }
  void endElement() override {
    FUZZ_CHECK(!path_.empty(), std::string("an end reported with no element open"));
    path_.pop_back();
    ++events;
  }
  void text(const QString& text) override {
    HtmlNode node;
    node.text = text;
    current().push_back(std::move(node));
    ++events;
  }
  bool balanced() const { return path_.empty(); }

  std::vector<HtmlNode> roots;
  int events = 0;

 private:
  std::vector<HtmlNode>& current() {
    std::vector<HtmlNode>* list = &roots;
    for (const size_t index : path_) list = &(*list)[index].children;
    return *list;
  }
  std::vector<size_t> path_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const AppContext context;  // every input starts from a fresh program state
  const QString source = fuzz::textOf(data, size);

  const std::optional<std::vector<HtmlNode>> tree = parseHtmlFragment(source);
  if (tree) {
    FUZZ_CHECK(depthOf(*tree) <= kMaxHtmlTreeDepth,
               "the tree is " + std::to_string(depthOf(*tree)) + " elements deep\nsource " + show(source));
  }

  // Well-formed markup read directly: the parser builds the same tree.
  if (const auto direct = detail::readWellFormedFragment(source)) {
    const auto parsed = detail::parseWithHtmlParser(source);
    FUZZ_CHECK(parsed.has_value(), "the direct reading accepts what the parser refuses\nsource " + show(source));
    FUZZ_CHECK(*direct == *parsed, "the direct reading and the parser disagree\ndirect " + show(dump(*direct), 2000) +
                                       "\nparser " + show(dump(*parsed), 2000) + "\nsource " + show(source));
  }

  // Streamed nodes build the tree that parseHtmlFragment gives; a refused
  // fragment reports nothing.
  Recorder recorder;
  const bool streamed = readHtmlFragment(source, recorder);
  FUZZ_CHECK(streamed == tree.has_value(), "the stream and the tree reader disagree on reading it at all (stream " +
                                               std::to_string(streamed) + ")\nsource " + show(source));
  if (!streamed) {
    FUZZ_CHECK(recorder.events == 0,
               "a refused fragment reported " + std::to_string(recorder.events) + " nodes\nsource " + show(source));
  } else {
    FUZZ_CHECK(recorder.balanced(), "the stream left elements open\nsource " + show(source));
    FUZZ_CHECK(recorder.roots == *tree, "the stream and the tree differ\nstream " + show(dump(recorder.roots), 2000) +
                                            "\ntree   " + show(dump(*tree), 2000) + "\nsource " + show(source));
  }

  // The quick text is the parsed tree's text, or the source without tags.
  const QString text = htmlFragmentToText(source);
  if (tree) {
    const QString expected = htmlTextContent(*tree);
    FUZZ_CHECK(text == expected,
               "htmlFragmentToText " + show(text) + "\nparser's text " + show(expected) + "\nsource " + show(source));
  } else {
    static const QRegularExpression tag(QStringLiteral("<[^>]*>"));
    const QString expected = QString(source).remove(tag);
    FUZZ_CHECK(text == expected, "the text of a refused fragment is " + show(text) + "\nexpected " + show(expected) +
                                     "\nsource " + show(source));
  }

  try {
    HtmlRichTextParser::parseHtml(source, TextStyle{});
    HtmlRichTextParser::extractTextAlign(source);
    HtmlRichTextParser::extractTextDirection(source);
  } catch (const std::exception& error) {
    fuzz::fail(__FILE__, __LINE__, "the rich text reader never throws",
               std::string("threw: ") + error.what() + "\nsource " + show(source));
  }
  return 0;
}
