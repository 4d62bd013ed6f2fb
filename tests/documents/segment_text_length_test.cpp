#include "documents/segment_text_length.h"

#include <gtest/gtest.h>

using maralen::Json;
using maralen::Segment;

TEST(SegmentTextLength, MarkupAndInvisibleCharactersDoNotCount) {
  const struct {
    const char16_t* text;
    qint64 length;
  } cases[] = {
      {u"абв", 3},
      {u"<b>аб</b> в", 3},
      {u"a b\tc\nd", 4},
      // U+2000..U+200F, U+3000 and U+208B are dropped; U+2010 is not.
      {u"a\u2000\u200B\u200Fb\u3000\u208Bc\u2010", 4},
      // "<" without a later ">" is text.
      {u"a<b", 3},
      {u"a>b<c", 5},
      {u"<<>>", 1},
      {u"", 0},
  };
  for (const auto& c : cases)
    EXPECT_EQ(maralen::sanitizedTextLength(QString::fromUtf16(c.text)), c.length)
        << QString::fromUtf16(c.text).toStdString();
}

TEST(SegmentTextLength, TheEditedTextThenSentencesThenHtmlOrTextWithParts) {
  const struct {
    const char* json;
    qint64 length;
  } cases[] = {
      {R"({"type":"paragraph","editedText":"түзету","text":"ұзынырақ мәтін"})", 6},
      {R"({"type":"paragraph","editedText":"","text":"мәтін"})", 5},
      // A paragraph's sentences: the HTML, else the text of each.
      {R"({"type":"paragraph","text":"елемейді","sentences":[{"index":0,"text":"бір"},
          {"index":1,"text":"ескі","html":"<i>екі</i>"}]})",
       6},
      // Sentences count only for paragraphs.
      {R"({"type":"heading","text":"тақырып","sentences":[{"index":0,"text":"бір"}]})", 7},
      {R"({"type":"paragraph","text":"мәтін","html":"<p>ab</p>"})", 2},
      {R"({"type":"paragraph","text":"ab","parts":[{"text":"cd"},"ef",{"text":3},{"text":"<b>g</b>"}]})", 5},
      {R"({"type":"image"})", 0},
  };
  for (const auto& c : cases) {
    const Segment segment = Segment::fromJson(Json::parse(c.json));
    EXPECT_EQ(maralen::segmentTextLength(segment), c.length) << c.json;
  }
}

TEST(SegmentTextLength, EveryCharacterOfTheBasicPlaneCountsAsItsClassSays) {
  // A space, a separator, U+2000..U+200F, U+3000 and U+208B are invisible;
  // any other character, "<" and ">" alone among them, counts once.
  for (char32_t u = 0; u <= 0xFFFF; ++u) {
    const QChar c{char16_t(u)};
    const bool invisible = c.isSpace() || (u >= 0x2000 && u <= 0x200F) || u == 0x3000 || u == 0x208B;
    ASSERT_EQ(maralen::sanitizedTextLength(QString(c)), invisible ? 0 : 1) << "U+" << std::hex << unsigned(u);
  }
}
