// The quick roads of the HTML fragment reader (the nesting guard, the direct
// reading, the plain-text reading) must read tags, attributes, comments and
// characters as the parser's tokenizer does.

#include "documents/html_fragment.h"
#include "support/qt_printers.h"

#include <gtest/gtest.h>

namespace {

// The text the parser gives for `source`.
QString parserText(const QString& source) {
  const auto nodes = maralen::detail::parseWithHtmlParser(source);
  EXPECT_TRUE(nodes) << source.toStdString();
  return nodes ? maralen::htmlTextContent(*nodes) : QString();
}

// Every road gives the parser's reading: the direct reading either declines
// or builds the parser's tree, and the text is the parser's text.
void expectRoadsAgree(const QString& source) {
  const auto parsed = maralen::detail::parseWithHtmlParser(source);
  ASSERT_TRUE(parsed) << source.toStdString();
  if (const auto direct = maralen::detail::readWellFormedFragment(source)) {
    EXPECT_EQ(*direct, *parsed) << source.toStdString();
  }
  const auto nodes = maralen::parseHtmlFragment(source);
  ASSERT_TRUE(nodes) << source.toStdString();
  EXPECT_EQ(*nodes, *parsed) << source.toStdString();
  EXPECT_EQ(maralen::htmlFragmentToText(source), maralen::htmlTextContent(*parsed)) << source.toStdString();
}

}  // namespace

TEST(HtmlFragmentTokenizer, AQuoteInsideAnUnquotedValueDoesNotHideTheNesting) {
  // A start tag whose unquoted value holds a quote, then 20,000 open divs:
  // the quote opens nothing, so the divs count and the source is refused.
  const QString deep = QStringLiteral("<div a= b=\"c>") + QString(QStringLiteral("<div>")).repeated(20000);
  ASSERT_EQ(deep.size(), 100013);
  EXPECT_FALSE(maralen::parseHtmlFragment(deep));
  EXPECT_EQ(maralen::htmlFragmentToText(deep), QString());

  // Other markup the tokenizer reads differently from a naive scan: each
  // piece, repeated, leaves one more div open in the parser's tree.
  for (const char* piece : {
           "<div a= b=\"c>",                                     // quote inside an unquoted value
           "<div a=b'c>",                                        // the same with an apostrophe
           "<div =\"x>",                                         // "=" starting a name, then a quote in it
           "<!--><div>",                                         // an empty comment
           "<!---><div>",                                        // likewise
           "<div></ </div>",                                     // "</ " starts a comment up to the next ">"
           "<div><title></titlex></div></title>",                // "</titlex" does not end the title
           "<div><script><!--<script></script></div></script>",  // an escaped script inside a script
           "<div><textarea></textarea\x0b></div></textarea>",    // only a space, "/" or ">" ends the name
           "<div a=x =\"c>",                                     // "=" after a value starts a name
       }) {
    const QString source = QString::fromUtf8(piece).repeated(3000);
    EXPECT_FALSE(maralen::parseHtmlFragment(source)) << piece;
  }

  // Closed again, the same markup nests nothing and is read.
  for (const char* piece : {"<div a= b=\"c>x</div>", "<div a=b'c>x</div>", "<!-->x<div>y</div>", "<div></ >x</div>"}) {
    const QString source = QString::fromUtf8(piece).repeated(3000);
    EXPECT_TRUE(maralen::parseHtmlFragment(source)) << piece;
  }
}

TEST(HtmlFragmentTokenizer, AttributesEndWhereTheTokenizerEndsThem) {
  // In an unquoted value, or in a name, a quote is an ordinary character.
  EXPECT_EQ(maralen::htmlFragmentToText(QStringLiteral("<b title= x=\"y>z\">")), QStringLiteral("z\">"));
  EXPECT_EQ(parserText(QStringLiteral("<b title= x=\"y>z\">")), QStringLiteral("z\">"));
  for (const char* html : {
           "<b title= x=\"y>z\">",
           "<b a = \"x>y\">t</b>",
           "<b a=b'c>d'>e</b>",
           "<b =\">\">t</b>",
           "<b a\"b=\">\">t</b>",
           "<b a=\"1\"b=\"2>3\">t</b>",
           "<b / a=\">\">t</b>",
           "<b a='x'/>t",
           "<b a=>t</b>",
           "<b a= >t</b>",
           "<span title='a > b' data-x>q</span>",
           "<i a=x\"y>z\"</i>",
           "</b x=\">\">t",
           "<b\ta\f=\n'>'>t</b>",
           "<a =\"x>y\">z",
           "<p a a b=1>x",  // a repeated name: the parser's own reading
           "<p class=a class=b>x</p>",
       }) {
    expectRoadsAgree(QString::fromUtf8(html));
  }
}

TEST(HtmlFragmentTokenizer, CharactersTheParserReplacesGoToTheParser) {
  // A control after a letter, as found: both roads give the parser's text.
  const QString found = QStringLiteral("a\x01");
  EXPECT_EQ(maralen::htmlFragmentToText(found), parserText(found));
  EXPECT_NE(maralen::htmlFragmentToText(found), found);

  const std::vector<char32_t> characters = {0x01,   0x08,   0x0B,   0x0E,   0x1F,    0x7F,    0x80,     0x9F,
                                            0xFDD0, 0xFDEF, 0xFFFE, 0xFFFF, 0x1FFFE, 0x1FFFF, 0x10FFFE, 0x10FFFF,
                                            0x09,   0x0C,   0xA0,   0xFDF0, 0xFFFD,  0x1F600, 0x10FFFD};
  for (const char32_t code : characters) {
    const QString c = QString::fromUcs4(&code, 1);
    for (const QString& html :
         {QStringLiteral("a") + c + QStringLiteral("b"), QStringLiteral("<b>a") + c + QStringLiteral("</b>"),
          QStringLiteral("<span title=\"x") + c + QStringLiteral("\">t</span>"),
          QStringLiteral("<p>") + c + QStringLiteral("&amp;</p>")}) {
      SCOPED_TRACE(uint(code));
      expectRoadsAgree(html);
    }
  }
  // Unpaired surrogates cannot be written for the parser; the text it gets
  // is what every road gives.
  for (const QString& html :
       {QStringLiteral("a") + QChar(0xD800) + QStringLiteral("b"),
        QStringLiteral("<b>") + QChar(0xDC00) + QStringLiteral("</b>"), QStringLiteral("x") + QChar(0xDBFF)}) {
    expectRoadsAgree(html);
  }
}

TEST(HtmlFragmentTokenizer, ATagNameRunsOnToSpaceSlashOrGreaterThan) {
  const QString found = QStringLiteral("<p&a>x");
  const auto nodes = maralen::parseHtmlFragment(found);
  ASSERT_TRUE(nodes);
  ASSERT_EQ(nodes->size(), 1u);
  EXPECT_EQ(nodes->front().tag, QStringLiteral("p&a"));
  EXPECT_TRUE(nodes->front().attributes.empty());
  EXPECT_EQ(maralen::htmlTextContent(*nodes), QStringLiteral("x"));
  for (const char* html : {"<p&a>x", "<b\"c>x</b>", "<b'=1>x</b>", "<span=x>y</span>", "<i.a>b</i>", "<b>x</b&c>y",
                           "<p/>x", "<b/ >x</b>", "<br/>x", "<b\x0b>x</b>"}) {
    expectRoadsAgree(QString::fromUtf8(html));
  }
}
