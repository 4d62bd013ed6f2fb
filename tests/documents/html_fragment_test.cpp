/*
 * Tests the HTML fragment reader by playing its routes against each other. For seeded random
 * markup and hand-picked fragments, the tree read directly must equal the one built through the
 * HTML parser, and the text read without a tree must equal the text content of the tree. Further
 * tests pin the node structure, the limits on depth and open elements, and the order in which a
 * handler is told of nodes. The random builders share one generator with their caller, so any
 * added or reordered draw changes every later fragment of the run.
 */
#include "documents/html_fragment.h"
#include "support/qt_printers.h"

#include <gtest/gtest.h>

#include <QStringList>

#include <algorithm>
#include <random>

using maralen::HtmlNode;

namespace {

// A random fragment of tags, texts and references, often malformed.
QString randomTokens(std::mt19937& random) {
  // Start and end tags are separate entries, so a draw can leave elements open, cross them or
  // close ones never opened. Adding or removing an entry changes the range of the picks and with
  // it the fragments that the seed yields.
  static const char* const kTokens[] = {
      "<p>",
      "</p>",
      "<div>",
      "</div>",
      "<span class=x>",
      "</span>",
      "<b>",
      "</b>",
      "<i>",
      "</i>",
      "<strong>",
      "</strong>",
      "<em>",
      "</em>",
      "<u>",
      "</u>",
      "<a href=\"/x?a=1&amp;b=2\">",
      "</a>",
      "<ul>",
      "</ul>",
      "<ol>",
      "</ol>",
      "<li>",
      "</li>",
      "<h1>",
      "</h1>",
      "<h2 style='color:#f00'>",
      "</h2>",
      "<blockquote>",
      "</blockquote>",
      "<br>",
      "<br/>",
      "<p/>",
      "</br>",
      "<code>",
      "</code>",
      "<sup>",
      "</sup>",
      "<table>",
      "<td>",
      "</table>",
      "<pre>",
      "</pre>",
      "<script>",
      "</script>",
      "<font>",
      "</font>",
      "<my-el>",
      "</my-el>",
      "<P CLASS=Y>",
      "</P>",
      "<span title='a > b' data-term>",
      "<span x\"y=1>",
      "<span =z>",
      "<b id=a&amp;b>",
      "<b id=\"&bogus;\">",
      "<!-- c -->",
      "a",
      " ",
      "  ",
      "[!TIP]",
      "&amp;",
      "&nbsp;",
      "&#65;",
      "&#x41;",
      "&#128;",
      "&#0;",
      "&bogus;",
      "&amp",
      "&",
      "<",
      ">",
      "\n",
      "\t",
      "Қазақ",
      "\r\n",
      "**x**",
      "<li class=a>",
      "<span/>",
      "</ span>",
      "</span x>",
      "<h3>",
      "</h3>",
      "<mark>",
      "</mark>",
      "<del>",
      "</del>",
  };
  // At least one token is drawn, so this builder never returns an empty string.
  std::uniform_int_distribution<int> length(1, 16);
  // Both bounds of the distribution are inclusive, hence the size minus one.
  std::uniform_int_distribution<size_t> pick(0, std::size(kTokens) - 1);
  QString html;
  for (int i = length(random); i > 0; --i) html += QString::fromUtf8(kTokens[pick(random)]);
  return html;
}

// A random well-formed tree of common elements.
void randomTree(std::mt19937& random, int depth, QString& html) {
  // The tags always balance, but the nesting is unrestricted: a div inside a p, or an a inside an
  // a, is rearranged by an HTML parser. The direct reading has to decline such a tree or arrive at
  // the parser's result.
  static const char* const kElements[] = {"p",  "div", "span", "b",          "i",    "strong", "em",  "u",    "a",
                                          "ul", "ol",  "h2",   "blockquote", "code", "mark",   "sup", "small"};
  static const char* const kTexts[] = {"a", " ", "Сәлем ", "[B]x[/B]", "&amp;", "&lt;b&gt;", "1 &#8212; 2", "\n"};
  // From depth 5 on a call makes at most one child, and none half of the time, so the recursion
  // dies out without a hard limit. Zero children at depth 0 leave the whole fragment empty, which
  // is a valid input too.
  std::uniform_int_distribution<int> children(0, depth > 4 ? 1 : 3);
  std::uniform_int_distribution<size_t> element(0, std::size(kElements) - 1);
  std::uniform_int_distribution<size_t> text(0, std::size(kTexts) - 1);
  // A test against 0 succeeds one time in four.
  std::uniform_int_distribution<int> coin(0, 3);
  for (int i = children(random); i > 0; --i) {
    if (coin(random) == 0) {
      html += QString::fromUtf8(kTexts[text(random)]);
      continue;
    }
    const QString tag = QString::fromLatin1(kElements[element(random)]);
    const bool list = tag == QLatin1String("ul") || tag == QLatin1String("ol");
    html += QLatin1Char('<') + tag + (coin(random) == 0 ? QStringLiteral(" style=\"color: #0a0\"") : QString()) +
            QLatin1Char('>');
    if (list) {
      // Counts down to 0 inclusive, so a list is never empty: a draw of 0 gives one item, a draw
      // of 3 gives four. Text and other elements go inside the items, not directly into the list.
      for (int k = coin(random); k >= 0; --k) {
        html += QStringLiteral("<li>");
        randomTree(random, depth + 1, html);
        html += QStringLiteral("</li>");
      }
    } else {
      randomTree(random, depth + 1, html);
      if (coin(random) == 0) html += QStringLiteral("<br>");
    }
    html += QStringLiteral("</") + tag + QLatin1Char('>');
  }
}

}  // namespace

TEST(HtmlFragment, DirectReadingGivesTheParsersTree) {
  // The fixed seed makes a failure repeatable with the same standard library; the distributions
  // may give other sequences in another one.
  std::mt19937 random(20240501);
  int direct = 0;
  const int total = 20000;
  for (int i = 0; i < total; ++i) {
    QString html;
    // Odd rounds take loose tokens and even rounds balanced trees, 10,000 of each.
    if (i % 2) {
      html = randomTokens(random);
    } else {
      randomTree(random, 0, html);
    }
    const auto quick = maralen::detail::readWellFormedFragment(html);
    // An empty result means that the direct reading declined the fragment, which it may do at any
    // time. Only an accepted fragment has to match the parser.
    if (!quick) continue;
    ++direct;
    const auto parsed = maralen::detail::parseWithHtmlParser(html);
    ASSERT_TRUE(parsed) << html.toStdString();
    ASSERT_EQ(*quick, *parsed) << html.toStdString() << "\n text: " << maralen::htmlTextContent(*quick).toStdString()
                               << " vs " << maralen::htmlTextContent(*parsed).toStdString();
  }
  // Both kinds of input reach the direct reading often enough to matter.
  EXPECT_GT(direct, total / 4);
  // More than 5,000 fragments must be read directly, so the comparison cannot pass by declining
  // nearly everything, and at least one must be declined.
  EXPECT_LT(direct, total);
}

TEST(HtmlFragment, NodesAttributesAndText) {
  const auto nodes = maralen::parseHtmlFragment(
      QStringLiteral("<P CLASS=x id='a'>a &amp; b<!-- note --></P> <my-el data-x=\"1\">c&lt;</my-el>"));
  ASSERT_TRUE(nodes);
  // The space between the two elements is a text node of its own, which makes three roots.
  ASSERT_EQ(nodes->size(), 3u);
  const HtmlNode& p = (*nodes)[0];
  EXPECT_TRUE(p.isElement());
  EXPECT_EQ(p.tag, QStringLiteral("p"));
  // The lookup gives a null pointer for a missing attribute, so this has to stop the test before
  // the value is dereferenced.
  ASSERT_NE(p.attribute(u"class"), nullptr);
  EXPECT_EQ(*p.attribute(u"class"), QStringLiteral("x"));
  EXPECT_EQ(*p.attribute(u"id"), QStringLiteral("a"));
  EXPECT_EQ(p.attribute(u"style"), nullptr);
  ASSERT_EQ(p.children.size(), 1u);  // the comment is left out
  EXPECT_EQ(p.children[0].text, QStringLiteral("a & b"));
  EXPECT_EQ((*nodes)[1].text, QStringLiteral(" "));
  EXPECT_EQ((*nodes)[2].tag, QStringLiteral("my-el"));
  EXPECT_EQ(maralen::htmlTextContent(*nodes), QStringLiteral("a & b c<"));
  // References are decoded before the text is handed out, so a bracket written as a number still
  // forms the marker.
  EXPECT_EQ(maralen::htmlFragmentToText(QStringLiteral("<b>&#91;!TIP]</b> x")), QStringLiteral("[!TIP] x"));
}

TEST(HtmlFragment, TextOfAFragmentMatchesTheParsersTextContent) {
  // Simple fragments are read without a tree; the text must be the same.
  for (const char* html : {
           "<p>[!TIP] <b>bold</b> text</p>",
           "  <div><p>a</p> <p>b<br/>c</p></div>\n",
           "<b>1<p>2</b>3</p>",
           "<a href=\"x>y\">1<a>2</a>3</a>",
           "<P CLASS=\"x\">Upper</P><span title='a > b'>q</span>",
           "<ul><li>one<li>two</ul><h2>t</h2>",
           "text > more text",
           "<p class=x\"y>odd quote</p>",
           "<span>unclosed",
           "</p>[!NOTE] x",
           "<p>a &amp; b</p>",
           "<p>x<!-- c -->y</p>",
           "<table><td>b</td>[!TIP] x</table>",
           "<pre>\nline</pre>",
           "a < b",
           "<p>\r\nwindows</p>",
           "<my-el>custom</my-el>",
           "<script>var a = '<b>';</script>z",
           "<textarea><b>raw</b></textarea>",
       }) {
    const QString source = QString::fromUtf8(html);
    // The tree supplies the expected text, so the list holds only inputs and no expected strings.
    // It mixes plain fragments with ones that have unclosed, misnested or raw-text elements.
    const auto nodes = maralen::parseHtmlFragment(source);
    ASSERT_TRUE(nodes) << html;
    EXPECT_EQ(maralen::htmlFragmentToText(source), maralen::htmlTextContent(*nodes)) << html;
  }
}

TEST(HtmlFragment, DeepNestingIsFlattenedOrRefused) {
  // Deeper than the tree keeps: the elements below the limit are unwrapped,
  // and every text survives.
  QString moderate;
  // No span is closed, so all 600 nest. The digit in each one makes lost or reordered text show up
  // in the comparison below.
  for (int i = 0; i < 600; ++i) moderate += QStringLiteral("<span>%1").arg(i % 10);
  const auto nodes = maralen::parseHtmlFragment(moderate);
  ASSERT_TRUE(nodes);
  QString expected;
  for (int i = 0; i < 600; ++i) expected += QString::number(i % 10);
  EXPECT_EQ(maralen::htmlTextContent(*nodes), expected);
  int depth = 0;
  // Follows the last element child at each level and counts the nodes on the way, the root
  // included. The 600 spans must come out as a chain of exactly the permitted depth.
  for (const HtmlNode* node = &nodes->front(); node; ++depth) {
    const HtmlNode* next = nullptr;
    for (const HtmlNode& child : node->children)
      if (child.isElement()) next = &child;
    node = next;
  }
  EXPECT_EQ(depth, maralen::kMaxHtmlTreeDepth);

  // Far deeper: refused before parsing. The parser's route takes markup up
  // to the nesting guard's limit and reads it, but hands nothing at all of
  // the deeper source to its handler: the guard refused it, the parser never
  // saw it.
  struct Counter final : maralen::HtmlFragmentHandler {
    // Start, end and text events share one count, since the checks only ask whether anything was
    // reported at all.
    int events = 0;
    void startElement(const QString&, const maralen::HtmlAttributes&) override { ++events; }
    void endElement() override { ++events; }
    void text(const QString&) override { ++events; }
  };
  Counter atLimit;
  // The limit is inclusive: exactly this many open divs are still read.
  EXPECT_TRUE(maralen::detail::readFragmentWithParser(
      QString(QStringLiteral("<div>")).repeated(maralen::kMaxHtmlOpenElements) + QStringLiteral("x"), atLimit));
  EXPECT_GT(atLimit.events, 0);
  const QString deep = QString(QStringLiteral("<div>")).repeated(100000) + QStringLiteral("x");
  Counter refused;
  EXPECT_FALSE(maralen::detail::readFragmentWithParser(deep, refused));
  EXPECT_EQ(refused.events, 0);
  EXPECT_FALSE(maralen::parseHtmlFragment(deep));
  // Text can be had without building a tree, so the x comes out here although the tree of the same
  // source was refused.
  EXPECT_EQ(maralen::htmlFragmentToText(deep), QStringLiteral("x"));
  // Closed elements do not add up, and end tags of elements never opened do
  // not hide the nesting.
  EXPECT_TRUE(maralen::parseHtmlFragment(QString(QStringLiteral("<div>x</div>")).repeated(5000)));
  // The end tag matches no open div, so all 5,000 divs stay open and count towards the limit.
  EXPECT_FALSE(maralen::parseHtmlFragment(QString(QStringLiteral("<div></span>")).repeated(5000)));
  // A new li ends the p and li before it, and br holds no content, so nothing piles up even
  // without end tags.
  EXPECT_TRUE(maralen::parseHtmlFragment(QString(QStringLiteral("<p>x<li>y<br>")).repeated(5000)));
}

TEST(HtmlFragment, NodesAreReportedInDocumentOrder) {
  // Writes each event as one string, so that a whole reading can be compared as a list. An end
  // carries no tag name and becomes the same mark for every element; pairing rests on order alone.
  struct Recorder final : maralen::HtmlFragmentHandler {
    QStringList events;
    void startElement(const QString& tag, const maralen::HtmlAttributes& attributes) override {
      // Only the name of the first attribute is kept: a p with class=x is recorded as "<p class>".
      events.append(QLatin1Char('<') + tag + (attributes.empty() ? QString() : QLatin1Char(' ') + attributes[0].first) +
                    QLatin1Char('>'));
    }
    void endElement() override { events.append(QStringLiteral("</>")); }
    void text(const QString& text) override { events.append(text); }
  };
  for (const char* html : {"<p class=x>a<br>b</p>c", "<p>a<br>b<!-- parser -->", "<table><td>x</table>"}) {
    Recorder recorder;
    ASSERT_TRUE(maralen::readHtmlFragment(QString::fromUtf8(html), recorder)) << html;
    EXPECT_FALSE(recorder.events.isEmpty());
    // Each start needs exactly one end, also for br and for elements the source leaves open. The
    // end mark begins with "<" as well, so it is excluded from the starts.
    EXPECT_EQ(recorder.events.count(QStringLiteral("</>")),
              std::count_if(recorder.events.cbegin(), recorder.events.cend(),
                            [](const QString& e) { return e.startsWith(QLatin1Char('<')) && e != u"</>"; }))
        << html;
  }
  Recorder first;
  ASSERT_TRUE(maralen::readHtmlFragment(QStringLiteral("<p class=x>a<br>b</p>c"), first));
  // The br reports its end at once, before the text b, though the source has no end tag for it.
  EXPECT_EQ(first.events,
            (QStringList{QStringLiteral("<p class>"), QStringLiteral("a"), QStringLiteral("<br>"),
                         QStringLiteral("</>"), QStringLiteral("b"), QStringLiteral("</>"), QStringLiteral("c")}));
  // A refused fragment reports nothing, even after markup read directly.
  Recorder refused;
  EXPECT_FALSE(maralen::readHtmlFragment(QStringLiteral("<p>ok</p>") + QString(QStringLiteral("<div>")).repeated(5000),
                                         refused));
  EXPECT_TRUE(refused.events.isEmpty());
}
