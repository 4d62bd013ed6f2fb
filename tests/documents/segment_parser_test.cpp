/*
 * Checks parseSegmentsFromJson, which accepts JSON documents, a piece of HTML or lines of tag
 * markup and turns each into a list of segments. A success carries the segments and the JSON to
 * store; a failure carries an error text and neither of the others. The tests cover the error
 * texts first, then JSON input, the cleaning of invisible characters and the HTML fallback, and
 * finally the markup rules. Markup results are also read back as JSON to show that the stored form
 * gives the same segment types.
 */
#include "documents/segment_parser.h"
#include "support/qt_printers.h"

#include <gtest/gtest.h>

using maralen::Json;
using maralen::parseSegmentsFromJson;
using maralen::Segment;
using maralen::SegmentParseResult;

namespace {

// Also checks the shape of a failure: no segments and no JSON to store. If the parser reports no
// error, the placeholder text makes the caller's comparison fail with a readable message.
QString errorOf(const QString& input) {
  const SegmentParseResult result = parseSegmentsFromJson(input);
  EXPECT_TRUE(result.segments.isEmpty());
  EXPECT_FALSE(result.normalizedJson);
  return result.error.value_or(QStringLiteral("<no error>"));
}

QStringList typesOf(const SegmentParseResult& result) {
  QStringList types;
  for (const Segment& s : result.segments) types.append(s.type);
  return types;
}

}  // namespace

TEST(SegmentParser, TheFiveErrorTexts) {
  // Input made of spaces, line breaks and zero-width characters alone counts as empty, so it is
  // not reported as a format error.
  EXPECT_EQ(errorOf(QStringLiteral("  \u200B\uFEFF \n\u200D ")), QStringLiteral("JSON бос"));
  EXPECT_EQ(errorOf(QStringLiteral("{\"title\":\"x\",\"data\":{\"result\":5}}")),
            QStringLiteral("JSON ішінде segments массиві табылмады"));
  // A list without any object gives the same error as an empty list, because the elements that are
  // no segments are skipped.
  EXPECT_EQ(errorOf(QStringLiteral("[]")), QStringLiteral("Segments бос"));
  EXPECT_EQ(errorOf(QStringLiteral("[1, 2, \"x\"]")), QStringLiteral("Segments бос"));
  const QString format = errorOf(QStringLiteral("hello"));
  EXPECT_TRUE(format.startsWith(QStringLiteral("JSON форматы қате: "))) << format.toStdString();
  EXPECT_GT(format.size(), QStringLiteral("JSON форматы қате: ").size());  // the decoder's own message follows
  // Tags without content between them produce no segment, which has its own message apart from the
  // JSON ones.
  EXPECT_EQ(errorOf(QStringLiteral("[!TIP]\n[/TIP]")), QStringLiteral("Мәтіннен segment табылмады"));
}

// The segment list may be the document itself or sit under a wrapper key, even two levels down as
// in "data" and "items".
TEST(SegmentParser, JsonDocuments) {
  struct Case {
    QString input;
    QStringList texts;
  };
  const QString inner = QStringLiteral(R"({"segments":[{"type":"paragraph","text":"a"}]})");
  const std::vector<Case> cases = {
      {QStringLiteral(R"([{"type":"paragraph","text":"x"},{"type":"heading","text":"y"}])"),
       {QStringLiteral("x"), QStringLiteral("y")}},
      // A JSON string holding the document is decoded twice.
      {QString::fromStdString(Json(inner.toStdString()).dump()), {QStringLiteral("a")}},
      {QStringLiteral(R"({"data":{"items":[{"text":"n"}]}})"), {QStringLiteral("n")}},
      {QStringLiteral(R"({"book":{"segments":[{"text":"b"}]}})"), {QStringLiteral("b")}},
      {QStringLiteral(R"({"content":[5, {"text":"c"}]})"), {QStringLiteral("c")}},
      // Indexes all missing: order as written.
      {QStringLiteral(R"([{"text":"2"},{"text":"0"},{"text":"1"}])"),
       {QStringLiteral("2"), QStringLiteral("0"), QStringLiteral("1")}},
      {QStringLiteral(R"([{"index":2,"text":"c"},{"index":0,"text":"a"},{"index":1,"text":"b"}])"),
       {QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")}},
      // Compact JSON whose first line looks like a tag line is still JSON.
      {QStringLiteral(R"([{"type":"heading [!TITLE]","index":0,"text":"T"}])"), {QStringLiteral("T")}},
  };
  for (const Case& c : cases) {
    const SegmentParseResult result = parseSegmentsFromJson(c.input);
    // The streamed message is evaluated only when the assertion fails, that is when an error
    // exists, so reading through it is valid there.
    ASSERT_FALSE(result.error) << c.input.toStdString() << " -> " << result.error->toStdString();
    QStringList texts;
    for (const Segment& s : result.segments) texts.append(s.text.value_or(QString()));
    EXPECT_EQ(texts, c.texts) << c.input.toStdString();
    // The JSON to store is the cleaned input itself.
    EXPECT_EQ(result.normalizedJson, c.input.trimmed());
  }
}

TEST(SegmentParser, InvisibleCharactersAreCleanedBeforeReading) {
  // Zero-width characters are removed and a no-break space becomes an ordinary one, even inside a
  // string value. As this happens before parsing, the stored JSON has the cleaned text too.
  const SegmentParseResult result = parseSegmentsFromJson(QStringLiteral("\uFEFF [{\"text\":\"a\u00A0b\"}] \u200B"));
  ASSERT_EQ(result.segments.size(), 1);
  EXPECT_EQ(result.segments[0].text, QStringLiteral("a b"));
  EXPECT_EQ(result.normalizedJson, QStringLiteral("[{\"text\":\"a b\"}]"));
}

TEST(SegmentParser, HtmlFallbackAndWrongKinds) {
  // Text that starts as HTML becomes one paragraph at index 0, with the trimmed input as its html.
  // The JSON to store is built from that segment and leaves out the fields that are not set.
  const SegmentParseResult html = parseSegmentsFromJson(QStringLiteral("  <p>Hi</p>"));
  ASSERT_EQ(html.segments.size(), 1);
  EXPECT_EQ(html.segments[0].type, QStringLiteral("paragraph"));
  EXPECT_EQ(html.segments[0].index, 0);
  EXPECT_EQ(html.segments[0].html, QStringLiteral("<p>Hi</p>"));
  EXPECT_FALSE(html.segments[0].isUnderlined);
  EXPECT_EQ(html.normalizedJson, QStringLiteral(R"({"segments":[{"type":"paragraph","index":0,"html":"<p>Hi</p>"}]})"));

  // A segment with a value of the wrong kind is a format error...
  const QString wrongKind = errorOf(QStringLiteral(R"([{"type":"paragraph","index":1.0}])"));
  EXPECT_TRUE(wrongKind.startsWith(QStringLiteral("JSON форматы қате: "))) << wrongKind.toStdString();
  EXPECT_TRUE(wrongKind.contains(QLatin1String("index"))) << wrongKind.toStdString();
  // ...and so is JSON nested deeper than any document.
  const QString deep = errorOf(QString(3000, QLatin1Char('[')) + QString(3000, QLatin1Char(']')));
  EXPECT_TRUE(deep.startsWith(QStringLiteral("JSON форматы қате: "))) << deep.toStdString();
}

TEST(SegmentParser, TagMarkupExample) {
  // The title takes just the rest of its own line. The two lines after it join into a plain
  // paragraph, ended by the blank line. Each line under LIST_STEPS is one item until the next tag,
  // and the final [/TIP] adds nothing, which makes five segments.
  const QString markup = QStringLiteral(
      "[!TITLE] Абай жолы\n"
      "Бірінші жол\n"
      "екінші жол\n"
      "\n"
      "[!TIP]\n"
      "Кеңес мәтіні\n"
      "\n"
      "[!LIST_STEPS] бірінші қадам\n"
      "екінші қадам\n"
      "[!DIVIDER]\n"
      "[/TIP]");
  const SegmentParseResult result = parseSegmentsFromJson(markup);
  ASSERT_FALSE(result.error);
  ASSERT_EQ(result.segments.size(), 5);
  EXPECT_EQ(typesOf(result), (QStringList{QStringLiteral("heading [!TITLE]"), QStringLiteral("paragraph"),
                                          QStringLiteral("paragraph [!TIP]"), QStringLiteral("paragraph [!LIST_STEPS]"),
                                          QStringLiteral("divider [!DIVIDER]")}));
  // Markup has no indexes of its own, so the segments are numbered from 0 in the order they
  // appear.
  for (int i = 0; i < 5; ++i) EXPECT_EQ(result.segments[i].index, i);
  EXPECT_EQ(result.segments[0].text, QStringLiteral("Абай жолы"));
  EXPECT_EQ(result.segments[0].level, 1);
  EXPECT_TRUE(result.segments[0].isHeading());
  EXPECT_EQ(result.segments[1].text, QStringLiteral("Бірінші жол екінші жол"));
  EXPECT_EQ(result.segments[2].text, QStringLiteral("Кеңес мәтіні"));
  EXPECT_EQ(result.segments[2].specialTags(), QStringList{QStringLiteral("TIP")});
  EXPECT_EQ(result.segments[3].html, QStringLiteral("<ol><li>бірінші қадам</li><li>екінші қадам</li></ol>"));
  EXPECT_TRUE(result.segments[4].isDivider());
  EXPECT_EQ(
      result.normalizedJson,
      QStringLiteral(
          R"({"segments":[)"
          R"({"type":"heading [!TITLE]","index":0,"text":"Абай жолы","level":1},)"
          R"({"type":"paragraph","index":1,"text":"Бірінші жол екінші жол"},)"
          R"({"type":"paragraph [!TIP]","index":2,"text":"Кеңес мәтіні"},)"
          R"({"type":"paragraph [!LIST_STEPS]","index":3,"html":"<ol><li>бірінші қадам</li><li>екінші қадам</li></ol>"},)"
          R"({"type":"divider [!DIVIDER]","index":4}]})"));
  // The stored JSON reads back as the same segments.
  const SegmentParseResult again = parseSegmentsFromJson(*result.normalizedJson);
  EXPECT_EQ(typesOf(again), typesOf(result));
}

TEST(SegmentParser, TagMarkupLines) {
  struct Case {
    QString markup;
    // The text part is empty for a segment without text, so a divider is written as its type
    // followed by a bare bar.
    QStringList segments;  // "type|text"
  };
  // An opening tag needs the exclamation mark: [B] and [QUOTE] stay in the text. Closing an inner
  // tag returns to the outer one, so "a [!TIP] b [/TIP] c" under NOTE gives NOTE, TIP, NOTE. Blank
  // lines before the first text do not end a block, those after it do. In the last row \r\n is one
  // line break and each lone \r another, so \r\r leaves a blank line and splits "two" from
  // "three".
  const std::vector<Case> cases = {
      {QStringLiteral("[B]bold[/B] start\nplain\n[!TIP] t"),
       {QStringLiteral("paragraph|[B]bold[/B] start plain"), QStringLiteral("paragraph [!TIP]|t")}},
      {QStringLiteral("> [!NOTE] quoted"), {QStringLiteral("paragraph [!NOTE]|quoted")}},
      {QStringLiteral("&gt; [!NOTE] quoted"), {QStringLiteral("paragraph [!NOTE]|quoted")}},
      {QStringLiteral("[!QUOTE] said"), {QStringLiteral("paragraph [!QUOTE]|said")}},
      {QStringLiteral("[QUOTE] said\n[!TIP] t"),
       {QStringLiteral("paragraph|[QUOTE] said"), QStringLiteral("paragraph [!TIP]|t")}},
      {QStringLiteral("[!NOTE] a [!TIP] b [/TIP] c"),
       {QStringLiteral("paragraph [!NOTE]|a"), QStringLiteral("paragraph [!TIP]|b"),
        QStringLiteral("paragraph [!NOTE]|c")}},
      {QStringLiteral("[!NOTE] a [B]bold[/B] c"), {QStringLiteral("paragraph [!NOTE]|a [B]bold[/B] c")}},
      {QStringLiteral("intro\n[!TIP]"), {QStringLiteral("paragraph|intro")}},
      {QStringLiteral("[!TIP]\n[!NOTE] n"), {QStringLiteral("paragraph [!NOTE]|n")}},
      {QStringLiteral("[!TIP]\n\n\n  first  \nsecond\n\nafter"),
       {QStringLiteral("paragraph [!TIP]|first second"), QStringLiteral("paragraph|after")}},
      {QStringLiteral("[!Кеңес] kz"), {QStringLiteral("paragraph [!TIP]|kz")}},
      {QStringLiteral("[!DIVIDER] dropped words\nnext"),
       {QStringLiteral("divider [!DIVIDER]|"), QStringLiteral("paragraph|next")}},
      {QStringLiteral("[!TITLE] A [!TIP] b"),
       {QStringLiteral("heading [!TITLE]|A"), QStringLiteral("paragraph [!TIP]|b")}},
      {QStringLiteral("one\r\ntwo\r\rthree\n[/TIP]"),
       {QStringLiteral("paragraph|one two"), QStringLiteral("paragraph|three")}},
  };
  for (const Case& c : cases) {
    const SegmentParseResult result = parseSegmentsFromJson(c.markup);
    QStringList got;
    for (const Segment& s : result.segments) got.append(s.type + QLatin1Char('|') + s.text.value_or(QString()));
    // Comparing the whole list also catches extra, missing or reordered segments.
    EXPECT_EQ(got, c.segments) << c.markup.toStdString();
  }
}

TEST(SegmentParser, ListStepsItemsAreEscaped) {
  // Unlike a paragraph, a list runs on over blank lines, and they give no items: "last" is the
  // second item. The markup characters are escaped because the items are placed into html.
  const SegmentParseResult result = parseSegmentsFromJson(QStringLiteral("[!LIST_STEPS]\na < b & c > d\n\n  \nlast"));
  ASSERT_EQ(result.segments.size(), 1);
  EXPECT_EQ(result.segments[0].html, QStringLiteral("<ol><li>a &lt; b &amp; c &gt; d</li><li>last</li></ol>"));
  // A LIST_STEPS line with no items gives nothing.
  EXPECT_EQ(errorOf(QStringLiteral("[!LIST_STEPS]\n\n")), QStringLiteral("Мәтіннен segment табылмады"));
}
