/*
 * Checks the text read out of a JSON segment, both plain and for display. One table of cases sends
 * each JSON string through Segment::fromJson and segmentPlainText and shows which field wins. The
 * other tests call stripHtml directly and compare display text with and without conversion. The
 * last one shares a single ReaderToteConversion between its calls and reads cacheSize to tell
 * whether anything was converted.
 */
#include "documents/segment_plain_text.h"

#include "text/reader_tote_conversion.h"

#include <gtest/gtest.h>

using maralen::Json;
using maralen::ReaderToteConversion;
using maralen::Segment;

// An empty string counts as no text, so the search goes on: an empty editedText gives way to text,
// an empty text to html. An empty piece in the middle still takes its joining space, hence the
// double space before the last sentence, but an empty first part adds none.
TEST(SegmentPlainText, TheFirstTextASegmentHasWins) {
  const struct {
    const char* json;
    const char* plain;
  } cases[] = {
      {R"({"type":"paragraph","editedText":"түзетілген","text":"мәтін"})", "түзетілген"},
      {R"({"type":"paragraph","editedText":"","text":"мәтін"})", "мәтін"},
      // Sentences: text, else the HTML's text, else nothing, joined by spaces.
      {R"({"type":"paragraph","text":"ескі","sentences":[{"index":0,"text":"Бір."},
          {"index":1,"text":"","html":"<b>Екі</b> &amp; үш."},{"index":2,"text":""},{"index":3,"text":"Төрт."}]})",
       "Бір. Екі & үш.  Төрт."},
      // A paragraph without sentences falls through to its text.
      {R"({"type":"paragraph","sentences":[],"text":"мәтін"})", "мәтін"},
      // Sentences count only for paragraphs.
      {R"({"type":"heading","sentences":[{"index":0,"text":"сөйлем"}],"text":"тақырып"})", "тақырып"},
      {R"({"type":"paragraph","text":"","html":"<p>Бір<br>екі</p>"})", "Бірекі"},
      {R"({"type":"paragraph","html":"a &lt; b &nbsp;c"})", "a < b \u00A0c"},
      // Parts: objects with a string "text", spaced; the rest skipped.
      {R"({"type":"paragraph","parts":[{"text":"бір"},"жол",{"text":5},{"bold":true},{"text":""},{"text":"екі"}]})",
       "бір  екі"},
      {R"({"type":"paragraph","parts":[{"text":""},{"text":"екі"}]})", "екі"},
      {R"({"type":"paragraph","parts":[]})", ""},
      {R"({"type":"image","url":"a.png"})", ""},
  };
  for (const auto& c : cases) {
    const Segment segment = Segment::fromJson(Json::parse(c.json));
    EXPECT_EQ(maralen::segmentPlainText(segment), QString::fromUtf8(c.plain)) << c.json;
  }
}

TEST(SegmentPlainText, UnparsableHtmlLosesItsTagsByPattern) {
  EXPECT_EQ(maralen::stripHtml(QStringLiteral("<b>қалың</b> мәтін")), QStringLiteral("қалың мәтін"));
  // Nested past what the parser accepts: the tags are removed as text.
  const QString deep = QStringLiteral("<i>").repeated(5000) + QStringLiteral("сөз");
  // The 5000 tags are opened and never closed, so only the word may remain.
  EXPECT_EQ(maralen::stripHtml(deep), QStringLiteral("сөз"));
}

TEST(SegmentPlainText, DisplayTextFollowsTheScript) {
  const Segment segment = Segment::fromJson(Json::parse(R"({"type":"paragraph","text":"Абай 1845"})"));
  ReaderToteConversion conversion;
  EXPECT_EQ(maralen::segmentDisplayText(segment, conversion, false), QStringLiteral("Абай 1845"));
  // This must come before the converting call: both use one object, and the zero holds only until
  // a text is cached.
  EXPECT_EQ(conversion.cacheSize(), 0);
  EXPECT_EQ(maralen::segmentDisplayText(segment, conversion, true),
            ReaderToteConversion::convertToTote(QStringLiteral("Абай 1845")));
  EXPECT_EQ(conversion.cacheSize(), 1);
}
