/*
 * Opens document content in many shapes, edits it and writes it back, checking both the text shown
 * and the exact JSON written. A document holds its segments twice, as raw JSON and as parsed
 * segments, and the two lists must stay in step through sorting, inserting, editing and deleting.
 * Opening accepts arrays, objects, fenced or string-encoded JSON and article-like objects, and
 * otherwise falls back to a single paragraph of text. Writing keeps the root's shape and unknown
 * keys, and renumbers the indexes where reopening would change the order.
 */
#include "documents/editable_segments_document.h"
#include "utils/app_error.h"

#include "support/qt_printers.h"
#include "support/virtual_clock.h"

#include <gtest/gtest.h>

using maralen::EditableSegmentsDocument;
using maralen::FormatError;
using maralen::Json;
using maralen::Segment;

namespace {

// A segment without text gives an empty string instead of being skipped, so positions in the
// result match positions in the document.
QStringList textsOf(const EditableSegmentsDocument& document) {
  QStringList texts;
  for (const Segment& s : document.segments()) texts.append(s.text.value_or(QString()));
  return texts;
}

// Wraps the text as a JSON string literal, with quotes and escapes. Each further call adds one
// more level for the reader to unwrap.
QString encodedString(const QString& text) {
  return QString::fromStdString(Json(text.toStdString()).dump());
}

// Parses each raw object again and compares its full text with the parsed segment at the same
// position. The sizes are asserted first because the loop uses one index for both lists.
void expectParallel(const EditableSegmentsDocument& document) {
  ASSERT_EQ(qsizetype(document.rawSegments.size()), document.parsedSegments.size());
  for (size_t i = 0; i < document.rawSegments.size(); ++i)
    EXPECT_EQ(Segment::fromJson(document.rawSegments[i]).fullText(), document.parsedSegments[qsizetype(i)].fullText());
}

}  // namespace

TEST(EditableSegmentsDocument, EmptyContent) {
  for (const char* content : {"", "   \n "}) {
    const auto document = EditableSegmentsDocument::fromContentJson(QString::fromUtf8(content));
    EXPECT_TRUE(document.segments().isEmpty());
    EXPECT_FALSE(document.isDirty);
    // With no root to keep, the document is written as an object holding "segments". Content that
    // was "[]" stays an array instead.
    EXPECT_EQ(document.toContentJson(), QStringLiteral(R"({"segments":[]})"));
  }
}

TEST(EditableSegmentsDocument, ShapesAreKeptOnWriteBack) {
  // Compared as exact text, so the key order, the unknown key "z" and the number form 1.0 must all
  // survive the round trip.
  const QString array = QStringLiteral(R"([{"type":"paragraph","index":0,"text":"a","z":1.0}])");
  EXPECT_EQ(EditableSegmentsDocument::fromContentJson(array).toContentJson(), array);
  const QString object = QStringLiteral(
      R"({"title":"T","segments":[{"type":"paragraph","index":0,"text":"a","extra":{"k":[1,2.5]}}],"version":2})");
  EXPECT_EQ(EditableSegmentsDocument::fromContentJson(object).toContentJson(), object);
  // Segments found under a nested key: the nested copy stays, a top-level
  // "segments" is added.
  const QString nested = QStringLiteral(R"({"data":{"items":[{"type":"paragraph","text":"n"}]},"id":5})");
  const auto document = EditableSegmentsDocument::fromContentJson(nested);
  EXPECT_EQ(textsOf(document), QStringList{QStringLiteral("n")});
  EXPECT_EQ(
      document.toContentJson(),
      QStringLiteral(
          R"({"data":{"items":[{"type":"paragraph","text":"n"}]},"id":5,"segments":[{"type":"paragraph","text":"n"}]})"));
}

TEST(EditableSegmentsDocument, WrappedContentOpens) {
  const QString doc = QStringLiteral(R"({"segments":[{"type":"paragraph","index":0,"text":"inside"}]})");
  // Covers a fence with its tag in either case, a fence with prose around it, one to three levels
  // of string encoding, a fence inside a string, and a document stored as a string under an
  // unknown key.
  const std::vector<QString> wrapped = {
      QStringLiteral("```json\n") + doc + QStringLiteral("\n```"),
      QStringLiteral("```JSON ") + doc + QStringLiteral("```"),
      QStringLiteral("Here it is:\n```\n") + doc + QStringLiteral("\n```\nthanks"),
      encodedString(doc),
      encodedString(QStringLiteral("```json\n") + doc + QStringLiteral("\n```")),
      encodedString(encodedString(doc)),
      encodedString(encodedString(encodedString(doc))),
      QString::fromStdString(Json{{"payload", doc.toStdString()}}.dump()),
  };
  for (const QString& content : wrapped)
    EXPECT_EQ(textsOf(EditableSegmentsDocument::fromContentJson(content)), QStringList{QStringLiteral("inside")})
        << content.toStdString();
  // A fourth level of strings is not unwrapped: the content shows as text.
  const QString four = encodedString(encodedString(encodedString(encodedString(doc))));
  const auto document = EditableSegmentsDocument::fromContentJson(four);
  ASSERT_EQ(document.segments().size(), 1);
  // The text keeps all four levels of quotes and escapes, because nothing is peeled off when the
  // unwrapping does not reach a document.
  EXPECT_EQ(document.segments()[0].text, four);
}

TEST(EditableSegmentsDocument, CodeFencesInsideSegmentTextsAreText) {
  // The content is already valid JSON, so it has to be read as such before any search for fences.
  // Cutting at the backticks first would leave just the code sample inside the text.
  const QString content = QString::fromStdString(Json{
      {"segments", Json::array({Json{{"type", "paragraph"}, {"index", 0}, {"text", "```py\nprint(1)\n```"}}})},
      {"v", 1}}.dump());
  const auto document = EditableSegmentsDocument::fromContentJson(content);
  ASSERT_EQ(document.segments().size(), 1);
  EXPECT_EQ(document.segments()[0].text, QStringLiteral("```py\nprint(1)\n```"));
  EXPECT_EQ(document.toContentJson(), content);
  // The same document inside a JSON string opens too.
  EXPECT_EQ(EditableSegmentsDocument::fromContentJson(encodedString(content)).toContentJson(), content);
}

TEST(EditableSegmentsDocument, OlderArticleObjects) {
  // The title becomes a level 1 heading. The summary equals it once trimmed and is dropped, which
  // is why there are three segments and not four. The content splits at the blank line, while the
  // single line break inside the second paragraph becomes a space.
  const QString article = QStringLiteral(
      R"({"id":9,"title":"Абай","summary":"  Абай ","content":"Бірінші абзац.\n\n  Екінші\n абзац.","slug":"x"})");
  const auto document = EditableSegmentsDocument::fromContentJson(article);
  const QList<Segment> segments = document.segments();
  ASSERT_EQ(segments.size(), 3);
  EXPECT_EQ(segments[0].type, QStringLiteral("heading"));
  EXPECT_EQ(segments[0].level, 1);
  EXPECT_EQ(segments[0].text, QStringLiteral("Абай"));
  EXPECT_EQ(segments[1].text, QStringLiteral("Бірінші абзац."));
  EXPECT_EQ(segments[2].text, QStringLiteral("Екінші абзац."));
  for (int i = 0; i < 3; ++i) EXPECT_EQ(segments[i].index, i);
  // The article object stays the root; the built segments are added to it.
  const Json written = Json::parse(document.toContentJson().toStdString());
  EXPECT_EQ(written["slug"], "x");
  EXPECT_EQ(written["segments"].size(), 3u);

  struct Case {
    const char* json;
    QStringList texts;
  };
  // Keys match in any letter case, and a blank headline gives way to the title, whose number 7 is
  // shown as "7". A fence loses its backticks but keeps its language word, so "```md\nx\n```"
  // reads "md x". With no known key, nested strings and numbers are gathered, leaving out keys
  // such as "id" and "tags". Content that is itself JSON is opened in turn.
  const std::vector<Case> cases = {
      {R"({"Title":"t","subTitle":"s","Description":"d","body":{"sections":[{"text":"p1"},{"html":"p2"}]}})",
       {QStringLiteral("t"), QStringLiteral("s"), QStringLiteral("d"), QStringLiteral("p1"), QStringLiteral("p2")}},
      {R"({"headline":"  ","title":7,"markdown":"```md\nx\n```"})", {QStringLiteral("7"), QStringLiteral("md x")}},
      {R"({"foo":{"bar":"deep text","id":"skip"},"tags":"skip","n":3})",
       {QStringLiteral("deep text"), QStringLiteral("3")}},
      // Nothing but placeholders: the content is shown as it stands.
      {R"({"text":"null","body":"[]","other":"undefined"})",
       {QStringLiteral(R"({"text":"null","body":"[]","other":"undefined"})")}},
      {R"({"content":"{\"body\":\"from json\"}"})", {QStringLiteral("from json")}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(textsOf(EditableSegmentsDocument::fromContentJson(QString::fromUtf8(c.json))), c.texts) << c.json;
}

TEST(EditableSegmentsDocument, PlainTextAndMalformedJsonBecomeOneParagraph) {
  // Plain text stays one paragraph even across a blank line, unlike the content of an article
  // object, which is split there.
  const QString plain = QStringLiteral("Бірінші абзац.\n\nЕкінші абзац.");
  auto document = EditableSegmentsDocument::fromContentJson(plain);
  ASSERT_EQ(document.segments().size(), 1);
  EXPECT_EQ(document.segments()[0].text, plain);
  EXPECT_EQ(document.segments()[0].index, 0);
  // The expected JSON goes through dumpJson as well, so the comparison does not depend on how
  // non-ASCII letters are written.
  EXPECT_EQ(document.toContentJson(),
            QString::fromUtf8(maralen::dumpJson(Json::parse(
                R"({"segments":[{"type":"paragraph","index":0,"text":"Бірінші абзац.\n\nЕкінші абзац."}]})"))));

  // The last two are valid JSON but hold no segment objects, so they are shown as text just like
  // the broken ones.
  for (const char* broken : {"{\"segments\": [", "[1, 2", "\"unterminated", "[1, 2, 3]", "42"}) {
    document = EditableSegmentsDocument::fromContentJson(QString::fromUtf8(broken));
    ASSERT_EQ(document.segments().size(), 1) << broken;
    EXPECT_EQ(document.segments()[0].text, QString::fromUtf8(broken).trimmed());
  }
  // Deep nesting is malformed content, not a crash.
  const QString deep = QString(100000, QLatin1Char('[')) + QString(100000, QLatin1Char(']'));
  document = EditableSegmentsDocument::fromContentJson(deep);
  ASSERT_EQ(document.segments().size(), 1);
  EXPECT_EQ(document.segments()[0].text->size(), deep.size());
}

TEST(EditableSegmentsDocument, ADocumentWithNoSegmentsLeftReopensEmpty) {
  auto document = EditableSegmentsDocument::fromContentJson(
      QStringLiteral(R"({"segments":[{"type":"paragraph","index":0,"text":"only"}],"v":1,"title":"T"})"));
  // Leaves "segments" present but empty beside a title. Reopening must take the empty list as the
  // answer; treating it as missing would build a heading from "T", as for an article object.
  ASSERT_TRUE(document.deleteSegment(0));
  const QString saved = document.toContentJson();
  EXPECT_EQ(saved, QStringLiteral(R"({"segments":[],"v":1,"title":"T"})"));
  const auto reopened = EditableSegmentsDocument::fromContentJson(saved);
  EXPECT_TRUE(reopened.segments().isEmpty());
  EXPECT_EQ(reopened.toContentJson(), saved);
  EXPECT_EQ(EditableSegmentsDocument::fromContentJson(QStringLiteral("[]")).toContentJson(), QStringLiteral("[]"));
}

TEST(EditableSegmentsDocument, SortingByIndex) {
  // Every segment has a number as its index, so the list is sorted on opening. The raw objects
  // move with the parsed ones, as the written JSON shows.
  const auto sorted = EditableSegmentsDocument::fromContentJson(
      QStringLiteral(R"([{"index":2,"text":"c"},{"index":0,"text":"a"},{"index":1,"text":"b"}])"));
  EXPECT_EQ(textsOf(sorted), (QStringList{QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")}));
  EXPECT_EQ(sorted.toContentJson(),
            QStringLiteral(R"([{"index":0,"text":"a"},{"index":1,"text":"b"},{"index":2,"text":"c"}])"));
  expectParallel(sorted);
  // One missing or null index turns sorting off for the whole list. If it counted as 0 here, "a"
  // would come first; instead the order stays c, a, b as read.
  for (const char* unsortable : {R"([{"index":2,"text":"c"},{"text":"a"},{"index":1,"text":"b"}])",
                                 R"([{"index":2,"text":"c"},{"index":null,"text":"a"},{"index":1,"text":"b"}])"}) {
    EXPECT_EQ(textsOf(EditableSegmentsDocument::fromContentJson(QString::fromUtf8(unsortable))),
              (QStringList{QStringLiteral("c"), QStringLiteral("a"), QStringLiteral("b")}))
        << unsortable;
  }
}

TEST(EditableSegmentsDocument, WrongKindsFailOpeningAndInserting) {
  // A number as segment text is an error and is not converted, although a number as an article's
  // title is.
  EXPECT_THROW(EditableSegmentsDocument::fromContentJson(QStringLiteral(R"([{"text":5}])")), FormatError);
  auto document = EditableSegmentsDocument::fromContentJson(QStringLiteral(R"([{"index":0,"text":"a"}])"));
  // The bad index must be found before either list grows. Otherwise the raw list would hold an
  // object with no parsed partner, and the document would be marked as changed.
  EXPECT_THROW(document.insertSegment(Json::parse(R"({"type":"image","index":"x"})")), FormatError);
  EXPECT_EQ(document.rawSegments.size(), 1u);
  EXPECT_EQ(document.parsedSegments.size(), 1);
  EXPECT_FALSE(document.isDirty);
}

TEST(EditableSegmentsDocument, Edits) {
  maralen::testing::ScopedVirtualClock clock;
  // Half past nine UTC with a zone five hours ahead gives the 14:30:15.250 expected below, so a
  // timestamp taken in UTC would fail.
  clock->setNow(QDateTime(QDate(2024, 5, 1), QTime(9, 30, 15, 250), Qt::UTC));
  clock->setTimeZone(QTimeZone(5 * 3600));
  auto document = EditableSegmentsDocument::fromContentJson(QStringLiteral(
      R"({"segments":[{"type":"paragraph","index":0,"text":"a"},{"type":"paragraph","index":1,"text":"b","k":true}]})"));

  // With two segments the valid positions are 0 and 1. Each refused call, including blank text and
  // an empty object, returns false and must leave the dirty flag off.
  EXPECT_FALSE(document.replaceText(2, QStringLiteral("x"), QStringLiteral("u")));  // index == size
  EXPECT_FALSE(document.replaceText(-1, QStringLiteral("x"), QStringLiteral("u")));
  EXPECT_FALSE(document.replaceText(0, QStringLiteral("   "), QStringLiteral("u")));
  EXPECT_FALSE(document.deleteSegment(5));
  EXPECT_FALSE(document.toggleUnderline(2));
  EXPECT_FALSE(document.insertSegment(Json::object()));
  EXPECT_FALSE(document.isDirty);

  // The new text is trimmed and stored as an edit with its editor and time, in the parsed segment
  // and in the raw object alike.
  ASSERT_TRUE(document.replaceText(1, QStringLiteral("  жаңа мәтін "), QStringLiteral("article_editor")));
  EXPECT_TRUE(document.isDirty);
  const Segment edited = document.segments()[1];
  EXPECT_EQ(edited.editedText, QStringLiteral("жаңа мәтін"));
  EXPECT_EQ(edited.editedBy, QStringLiteral("article_editor"));
  const QString expectedTime = QStringLiteral("2024-05-01T14:30:15.250");  // local time, no zone
  EXPECT_EQ(edited.editedAt, expectedTime);
  EXPECT_EQ(EditableSegmentsDocument::plainTextOf(edited), QStringLiteral("жаңа мәтін"));
  // A reference into the raw list, valid only while no segment is added or removed. The deletion
  // further down shifts the elements, so it must not be read after that.
  const Json& raw = document.rawSegments[1];
  EXPECT_EQ(raw["edited_text"], "жаңа мәтін");
  EXPECT_EQ(raw["edited_by"], "article_editor");
  EXPECT_EQ(raw["edited_at"], expectedTime.toStdString());
  EXPECT_EQ(raw["k"], true);  // other keys stay

  ASSERT_TRUE(document.toggleUnderline(0));
  EXPECT_TRUE(document.segments()[0].isUnderlined);
  EXPECT_EQ(document.rawSegments[0]["underline"], true);
  // Toggling back writes false and does not remove the key, so the raw object keeps "underline"
  // after the first toggle.
  ASSERT_TRUE(document.toggleUnderline(0));
  EXPECT_FALSE(document.segments()[0].isUnderlined);
  EXPECT_EQ(document.rawSegments[0]["underline"], false);
  expectParallel(document);

  // The edited segment moves from position 1 to 0 in both lists and keeps its edit. Positions
  // taken before a deletion are out of date after it.
  ASSERT_TRUE(document.deleteSegment(0));
  EXPECT_EQ(document.segments().size(), 1);
  EXPECT_EQ(document.segments()[0].editedText, QStringLiteral("жаңа мәтін"));
  expectParallel(document);

  // segments() is a copy: changing it leaves the document alone.
  QList<Segment> copy = document.segments();
  copy.clear();
  EXPECT_EQ(document.segments().size(), 1);
}

TEST(EditableSegmentsDocument, InsertAndNextIndex) {
  auto five = EditableSegmentsDocument::fromContentJson(
      QStringLiteral(R"([{"index":0},{"index":1},{"index":2},{"index":3},{"index":4}])"));
  EXPECT_EQ(five.resolveNextSegmentIndex(), 5);
  // Without an index of its own, the segment gets the next one, here 4 + 1 = 5, in the raw object
  // and the parsed segment.
  ASSERT_TRUE(five.insertSegment(Json::parse(R"({"type":"image","url":"/a.png","inserted_by":"unknown"})")));
  EXPECT_EQ(five.rawSegments.back()["index"], 5);
  EXPECT_EQ(five.segments().back().index, 5);
  EXPECT_TRUE(five.segments().back().isImage());
  // An explicit index is kept, and the segment still goes to the end.
  ASSERT_TRUE(five.insertSegment(Json::parse(R"({"type":"video","index":1})")));
  EXPECT_EQ(five.segments().back().index, 1);
  EXPECT_TRUE(five.segments().back().isVideo());
  EXPECT_TRUE(five.isDirty);

  auto empty = EditableSegmentsDocument::fromContentJson(QString());
  EXPECT_EQ(empty.resolveNextSegmentIndex(), 0);
  // A null index is treated as missing and filled in where it stands, so "index" remains the last
  // key in the written object.
  ASSERT_TRUE(empty.insertSegment(Json::parse(R"({"type":"paragraph","text":"first","index":null})")));
  EXPECT_EQ(empty.rawSegments[0]["index"], 0);
  EXPECT_EQ(empty.toContentJson(), QStringLiteral(R"({"segments":[{"type":"paragraph","text":"first","index":0}]})"));

  const auto unindexed =
      EditableSegmentsDocument::fromContentJson(QStringLiteral(R"([{"index":-1},{"index":-1},{"index":-1}])"));
  // The highest index is -1, and adding one would give 0. With no index of 0 or more, the number
  // of segments is used instead, which is 3; the same rule gives 0 for an empty document.
  EXPECT_EQ(unindexed.resolveNextSegmentIndex(), 3);
  const auto missing = EditableSegmentsDocument::fromContentJson(QStringLiteral(R"([{"index":-3},{"text":"x"}])"));
  // The highest index is then 0, so the next is 1 even though there are two segments: the count
  // does not raise the result.
  EXPECT_EQ(missing.resolveNextSegmentIndex(), 1);  // a missing index counts as 0
}

TEST(EditableSegmentsDocument, PlainTextOf) {
  auto plain = [](const char* json) {
    return EditableSegmentsDocument::plainTextOf(Segment::fromJson(Json::parse(json)));
  };
  // Parts are joined with one space. The empty text still counts as a part, hence two spaces in "a
  // b", while the number 5 and the object without text are left out.
  EXPECT_EQ(plain(R"({"parts":[{"text":"a"},{"text":""},5,{"x":1},{"text":"b"}]})"), QStringLiteral("a  b"));
  // Each sentence gives its text, or its html when the text is empty. The last one has neither but
  // still takes its place in the join, which leaves the space at the end.
  EXPECT_EQ(plain(R"({"type":"paragraph","sentences":[{"text":"s1","html":"<b>h1</b>"},{"text":"","html":"h2"},{}]})"),
            QStringLiteral("s1 h2 "));
  // Html used in place of missing text is returned with its tags, not stripped.
  EXPECT_EQ(plain(R"({"type":"heading","text":"","html":"<i>h</i>"})"), QStringLiteral("<i>h</i>"));
  EXPECT_EQ(plain(R"({"text":"t","edited_text":"e"})"), QStringLiteral("e"));
  EXPECT_EQ(plain(R"({"type":"image"})"), QString());
}

TEST(EditableSegmentsDocument, WrittenContentReopensInTheOrderShown) {
  // One segment without an index keeps the order as read; once it is
  // deleted, the rest would sort by index on reopening.
  auto document = EditableSegmentsDocument::fromContentJson(
      QStringLiteral(R"([{"text":"x"},{"index":5,"text":"a"},{"index":1,"text":"b"}])"));
  ASSERT_EQ(textsOf(document), (QStringList{QStringLiteral("x"), QStringLiteral("a"), QStringLiteral("b")}));
  ASSERT_TRUE(document.deleteSegment(0));
  ASSERT_EQ(textsOf(document), (QStringList{QStringLiteral("a"), QStringLiteral("b")}));
  const QString saved = document.toContentJson();
  // The remaining indexes 5 and 1 are out of order and would put "b" first on reopening, so they
  // are written as 0 and 1.
  EXPECT_EQ(saved, QStringLiteral(R"([{"index":0,"text":"a"},{"index":1,"text":"b"}])"));
  EXPECT_EQ(textsOf(EditableSegmentsDocument::fromContentJson(saved)), textsOf(document));

  // The same with segments that hold nothing else: the raw objects come back
  // in the order they were shown.
  auto bare =
      EditableSegmentsDocument::fromContentJson(QStringLiteral(R"([{},{"index":5,"tet":"a"},{"index":1,"xt":""}])"));
  // Neither key is one the parser reads as text, so both segments look equally empty when parsed.
  // Only the raw keys checked below can show whether the order was kept.
  ASSERT_TRUE(bare.deleteSegment(0));
  const auto reopened = EditableSegmentsDocument::fromContentJson(bare.toContentJson());
  ASSERT_EQ(reopened.rawSegments.size(), 2u);
  EXPECT_TRUE(reopened.rawSegments[0].contains("tet"));
  EXPECT_TRUE(reopened.rawSegments[1].contains("xt"));
  expectParallel(reopened);

  // A segment inserted with its own index is shown last, and reopens last.
  for (const qint64 index : {0, 1, -1, 2, 7}) {
    auto edited = EditableSegmentsDocument::fromContentJson(
        QStringLiteral(R"({"segments":[{"index":0,"text":"a"},{"index":1,"text":"b"}]})"));
    ASSERT_TRUE(edited.insertSegment(Json{{"index", index}, {"text", "new"}}));
    const QStringList shown = textsOf(edited);
    ASSERT_EQ(shown, (QStringList{QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("new")}));
    const auto again = EditableSegmentsDocument::fromContentJson(edited.toContentJson());
    EXPECT_EQ(textsOf(again), shown) << index;
    // Indexes already in order are written as they are.
    const qint64 written = Json::parse(edited.toContentJson().toStdString())["segments"][2]["index"].get<qint64>();
    // A tie at 1 is written unchanged, since equal indexes keep their order when sorted. For 0 and
    // -1 the list is renumbered from 0, so the third segment gets 2.
    EXPECT_EQ(written, index >= 1 ? index : 2) << index;
  }
}
