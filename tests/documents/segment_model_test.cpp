/*
 * Checks how JSON becomes Segment and SegmentDocument values, how those answer questions about
 * themselves, and how a document is written back. The segment tests go through read(), which
 * parses a literal and hands it to Segment::fromJson, and then compare fields or query results,
 * often from a table of inputs. The document tests start from raw text instead, because key order,
 * number form and nesting depth matter there. BookCards changes process-wide state, the server
 * settings and the thumbnail sanitizer, and resets both at its end.
 */
#include "documents/segment_model.h"

#include "config/testing/test_hooks.h"
#include "support/qt_printers.h"
#include "utils/app_error.h"

#include <gtest/gtest.h>

using maralen::BookCardData;
using maralen::FormatError;
using maralen::Json;
using maralen::Segment;
using maralen::SegmentDocument;
using maralen::SegmentStyle;

namespace {

// The literal has to be valid JSON, because parsing comes first; a FormatError expected from this
// helper is then about the kind of a value and not about broken text.
Segment read(const char* json) {
  return Segment::fromJson(Json::parse(json));
}

// Wraps the text in an optional so that it compares directly with optional fields. A missing value
// and an empty string therefore stay different in the expectations.
std::optional<QString> str(const char* text) {
  return QString::fromUtf8(text);
}

}  // namespace

// The stored type is trimmed and partly rewritten: a bare tag name such as "tip" turns into a
// paragraph carrying that tag, while a known kind such as "image" is kept as it is.
TEST(SegmentModel, TypeIsReadAndRewritten) {
  // The paragraph flag is listed apart from baseType because the two can disagree: "pharagraph"
  // keeps its spelling as base type and still counts as a paragraph.
  struct Case {
    const char* json;
    const char* type;
    const char* baseType;
    bool paragraph;
    QStringList tags;
  };
  // Tags given under "tags", "tag" or "label" are appended to the type in brackets. "tip, note" is
  // split at the comma and gives "paragraph [!TIP] [!NOTE]". "Кеңес" resolves to TIP, which the
  // type already holds, so it is not added twice. In the last row the base word itself adds
  // SUBHEADING, after the X written in the brackets.
  const std::vector<Case> cases = {
      {R"({"type":"tip"})", "paragraph [!TIP]", "paragraph", true, {QStringLiteral("TIP")}},
      {R"({"type":"Ескерту"})", "paragraph [!WARNING]", "paragraph", true, {QStringLiteral("WARNING")}},
      {R"({"type":"title"})", "paragraph [!TITLE]", "paragraph", true, {QStringLiteral("TITLE")}},
      {R"({"type":"image"})", "image", "image", false, {}},
      {R"({"type":"table"})", "table", "table", false, {}},
      {R"({"type":"divider"})", "divider", "divider", false, {}},
      {R"({})", "unknown", "unknown", false, {}},
      {R"({"type":"  "})", "unknown", "unknown", false, {}},
      {R"({"type":null})", "unknown", "unknown", false, {}},
      {R"({"type":"pharagraph"})", "pharagraph", "pharagraph", true, {}},
      {R"({"type":"Paragraphs of text"})", "Paragraphs of text", "paragraph", true, {}},
      {R"({"type":"book card"})", "book card", "book", false, {}},
      {R"({"type":"[!TIP] note"})", "[!TIP] note", "[!tip] note", false, {QStringLiteral("TIP")}},
      {R"({"type":" heading "})", "heading", "heading", false, {}},
      {R"({"type":"paragraph","tags":"tip, note"})",
       "paragraph [!TIP] [!NOTE]",
       "paragraph",
       true,
       {QStringLiteral("TIP"), QStringLiteral("NOTE")}},
      {R"({"type":"paragraph [!TIP]","tag":"Кеңес"})", "paragraph [!TIP]", "paragraph", true, {QStringLiteral("TIP")}},
      {R"({"type":"tip","label":"note"})",
       "paragraph [!TIP] [!NOTE]",
       "paragraph",
       true,
       {QStringLiteral("TIP"), QStringLiteral("NOTE")}},
      {R"({"type":"subheading [x]"})",
       "subheading [x]",
       "subheading",
       false,
       {QStringLiteral("X"), QStringLiteral("SUBHEADING")}},
  };
  for (const Case& c : cases) {
    const Segment s = read(c.json);
    EXPECT_EQ(s.type, QString::fromUtf8(c.type)) << c.json;
    EXPECT_EQ(s.baseType(), QString::fromUtf8(c.baseType)) << c.json;
    EXPECT_EQ(s.isParagraph(), c.paragraph) << c.json;
    EXPECT_EQ(s.specialTags(), c.tags) << c.json;
  }
  // -1 stands for an absent or null index, which keeps it apart from a real position 0.
  EXPECT_EQ(read("{}").index, -1);
  EXPECT_EQ(read(R"({"index":null})").index, -1);
  EXPECT_EQ(read(R"({"index":4})").index, 4);
  EXPECT_TRUE(read(R"({"type":"book card"})").isBookCard());
  EXPECT_TRUE(read(R"({"type":"heading"})").isHeading());
}

// A kind can be decided by the type word, by a tag or by the content, so the same query is tried
// with several forms of input.
TEST(SegmentModel, KindQueries) {
  EXPECT_TRUE(read(R"({"type":"img"})").isImage());
  // The IMG tag alone does not make an image: with a url the answer is yes, with ordinary text and
  // no picture reference it is no.
  EXPECT_TRUE(read(R"({"type":"paragraph [!IMG]","url":"/a.png"})").isImage());
  EXPECT_FALSE(read(R"({"type":"paragraph [!IMG]","text":"no picture here"})").isImage());
  EXPECT_TRUE(read(R"({"type":"paragraph [!BOOK]"})").isBookCard());
  EXPECT_TRUE(read(R"({"type":"bookcard"})").isBookCard());
  EXPECT_TRUE(read(R"({"type":"video [x]"})").isVideo());
  EXPECT_TRUE(read(R"({"type":"table"})").isTable());
  // A paragraph counts as a divider when its trimmed text, or its html, is just three marks. Two
  // dashes are not enough.
  EXPECT_TRUE(read(R"({"type":"paragraph","text":"  ---  "})").isDivider());
  EXPECT_TRUE(read(R"({"type":"paragraph","html":"***"})").isDivider());
  EXPECT_TRUE(read(R"({"type":"paragraph [!DIVIDER]"})").isDivider());
  EXPECT_TRUE(read(R"({"type":"divider"})").isDivider());
  EXPECT_FALSE(read(R"({"type":"paragraph","text":"--"})").isDivider());
  const Segment tip = read(R"({"type":"tip"})");
  // The argument is normalized like a written tag, so lower case, the bracketed form and the
  // Kazakh word all reach TIP. Brackets without a word inside match nothing.
  EXPECT_TRUE(tip.hasTag(QStringLiteral("tip")));
  EXPECT_TRUE(tip.hasTag(QStringLiteral("[!Кеңес]")));
  EXPECT_FALSE(tip.hasTag(QStringLiteral("()")));
  EXPECT_FALSE(tip.hasTag(QStringLiteral("NOTE")));
}

// Several sources feed one list without repeats. Only the first sentence is looked at, so POEM
// stays out, and an entity such as &#91; is decoded before the tag is searched for.
TEST(SegmentModel, SpecialTagsComeFromTypeTextsSentencesAndBaseType) {
  const Segment s = read(R"({
    "type": "paragraph [!TIP] [/NOTE]",
    "text": "[!WARNING] [INFO] [FACT2] [NOTE] text",
    "html": "<p>[!QUOTE] x</p>",
    "sentences": [{"text": "[!LEAD] y", "html": "<b>&#91;!STORY] z</b>"}, {"text": "[!POEM] not first"}]
  })");
  // The order follows the sources: TIP from the type, then WARNING, INFO and NOTE from the text,
  // QUOTE from the html, LEAD and STORY from the first sentence. NOTE standing after INFO shows
  // that the closing [/NOTE] in the type added nothing, and FACT2 is dropped without ending the
  // run of leading tags.
  EXPECT_EQ(s.specialTags(), (QStringList{QStringLiteral("TIP"), QStringLiteral("WARNING"), QStringLiteral("INFO"),
                                          QStringLiteral("NOTE"), QStringLiteral("QUOTE"), QStringLiteral("LEAD"),
                                          QStringLiteral("STORY")}));
  // Unmarked leading tags count only when they are callout tags.
  EXPECT_TRUE(read(R"({"type":"paragraph","text":"[TITLE] words"})").specialTags().isEmpty());
  // The exclamation mark is what makes the difference here: the same word without it gave no tag
  // in the check above.
  EXPECT_EQ(read(R"({"type":"paragraph","text":"[!TITLE] words"})").specialTags(),
            QStringList{QStringLiteral("TITLE")});
}

// A reference may sit under several keys, inside objects or inside lists. Unusable values are
// passed over and the search goes on, so a bad url does not hide a good image.
TEST(SegmentModel, MediaReferences) {
  // An empty url means that the JSON holds nothing usable as a media reference, not that reading
  // failed.
  struct Case {
    const char* json;
    std::optional<QString> url;
  };
  // Values are cleaned before they are accepted: with url "null" and path "./img/b.jpg" the first
  // is a placeholder and the second loses "./", giving "img/b.jpg". Outer quotes go, backslashes
  // turn into slashes, and "wwwroot" in either case or "~" leaves a path from the root. An exact
  // "url" key beats "URL" even when written later. The two deep rows differ by one level of
  // nesting, which pins the limit of the search.
  const std::vector<Case> cases = {
      {R"({"image":{"src":"uploads/a.png"}})", str("uploads/a.png")},
      {R"({"url":"null","path":"./img/b.jpg"})", str("img/b.jpg")},
      {R"({"url":"  'https://cdn.invalid/a.png' "})", str("https://cdn.invalid/a.png")},
      {R"({"url":"\"/q.png\""})", str("/q.png")},
      {R"({"url":"wwwroot/x.png"})", str("/x.png")},
      {R"({"url":"WWWROOT/x.png"})", str("/x.png")},
      {R"({"url":"~/x.png"})", str("/x.png")},
      {R"({"url":"'","image":"/b.png"})", str("/b.png")},
      {R"({"url":"N/A","src":"undefined","image":"-","file":"none"})", std::nullopt},
      {R"({"url":"C:\\pics\\x.PNG"})", str("C:/pics/x.PNG")},
      {R"({"media":[null, 3, {"thumbUrl":"/t.webp"}]})", str("/t.webp")},
      {R"({"data":"https://cdn.invalid/p.jpg"})", str("https://cdn.invalid/p.jpg")},
      {R"({"url":"x/api/mediafile/12/stream"})", str("x/api/mediafile/12/stream")},
      {R"({"url":"see https://cdn.invalid/a b"})", str("https://cdn.invalid/a")},
      {R"({"url":"photo pics/cat.jpeg here"})", str("pics/cat.jpeg")},
      // An image ending with a query (which may hold anything) is taken whole.
      {R"({"url":"photo: pics/cat.jpeg?w=2 ok"})", str("photo: pics/cat.jpeg?w=2 ok")},
      {R"({"url":"just words"})", std::nullopt},
      {R"({"image":{"URL":"/first.png","url":"/second.png"}})", str("/second.png")},
      {R"({"image":{"caption":"x","path":"/p.gif"}})", str("/p.gif")},
      {R"({"image":{"a_url":{"url":{"url":{"url":{"url":{"url":"/deep.png"}}}}}}})", str("/deep.png")},
      {R"({"image":{"a_url":{"url":{"url":{"url":{"url":{"url":{"url":"/too-deep.png"}}}}}}}})", std::nullopt},
      {R"({"url":"blob:abc","thumbnailUrl":"/t.png"})", str("blob:abc")},
      {R"({"url":"data:image/png;base64,AAAA"})", str("data:image/png;base64,AAAA")},
  };
  for (const Case& c : cases) EXPECT_EQ(read(c.json).url, c.url) << c.json;

  // imagePath() looks further than url: an address inside a sentence is cut out at the spaces, and
  // a bare file name with an image ending is enough. Ordinary words give nothing.
  EXPECT_EQ(read(R"({"type":"paragraph","text":"Суретті қараңыз: https://cdn.invalid/p.png бүгін"})").imagePath(),
            str("https://cdn.invalid/p.png"));
  EXPECT_EQ(read(R"({"type":"paragraph","text":"cover.png"})").imagePath(), str("cover.png"));
  EXPECT_EQ(read(R"({"type":"paragraph","text":"plain words"})").imagePath(), std::nullopt);
  // The text "x" is no picture, so the trimmed source is used. In the next check the address comes
  // from the src of the img element.
  EXPECT_EQ(read(R"({"type":"paragraph","text":"x","source":" /s.png "})").imagePath(), str("/s.png"));
  EXPECT_EQ(read(R"({"type":"image","html":"<img src=\"/h.png\">"})").imagePath(), str("/h.png"));
}

// The keys are tried in turn, and a blank string or a number does not stop the search: "  " and 5
// are skipped and " /v.mp4 " is taken, trimmed.
TEST(SegmentModel, SourceIsTheFirstNonBlankString) {
  EXPECT_EQ(read(R"({"source":"  ","src":5,"path":" /v.mp4 "})").source, str("/v.mp4"));
  EXPECT_EQ(read(R"({"video_url":"https://v.invalid/x"})").source, str("https://v.invalid/x"));
  EXPECT_EQ(read(R"({"source":null})").source, std::nullopt);
}

// The edit fields accept both snake_case and camelCase keys, and each reads its value with its own
// leniency.
TEST(SegmentModel, EditMarksAndUnderline) {
  struct Case {
    const char* json;
    bool underlined;
  };
  // Only true itself or the word "true" in any case underlines; 1 and "yes" do not. A null lets
  // the second key decide, while an explicit false settles the matter and the second key is not
  // asked.
  const std::vector<Case> cases = {
      {R"({"underline":"TRUE"})", true},
      {R"({"underline":1})", false},
      {R"({"underlined":true})", true},
      {R"({"underline":null,"underlined":true})", true},
      {R"({"underline":false,"underlined":true})", false},
      {R"({"underline":"yes"})", false},
  };
  for (const Case& c : cases) EXPECT_EQ(read(c.json).isUnderlined, c.underlined) << c.json;

  // An empty edited text counts as no edit, so the original text is still shown.
  const Segment blank = read(R"({"type":"paragraph","text":"shown","edited_text":""})");
  EXPECT_FALSE(blank.hasEditedText());
  EXPECT_EQ(blank.fullText(), QStringLiteral("shown"));
  // A real edit replaces the original in fullText(). The numeric editor id 7 is kept as the string
  // "7".
  const Segment edited = read(R"({"text":"old","editedText":"new","edited_by":7,"editedAt":"2024-05-01T10:00:00"})");
  EXPECT_TRUE(edited.hasEditedText());
  EXPECT_EQ(edited.fullText(), QStringLiteral("new"));
  EXPECT_EQ(edited.editedBy, str("7"));
  EXPECT_EQ(edited.editedAt, str("2024-05-01T10:00:00"));
  // The first present key decides; a non-string there is no edited text.
  EXPECT_EQ(read(R"({"edited_text":5,"editedText":"x"})").editedText, std::nullopt);
}

// For a paragraph the sentences win over the text. They are joined with one space, each giving its
// html if it has any and its text otherwise, hence "a <b>b</b>".
TEST(SegmentModel, FullText) {
  EXPECT_EQ(
      read(R"({"type":"paragraph","text":"t","sentences":[{"text":"a"},{"text":"b","html":"<b>b</b>"}]})").fullText(),
      QStringLiteral("a <b>b</b>"));
  // A heading ignores its sentences and answers with its own text.
  EXPECT_EQ(read(R"({"type":"heading","text":"t","sentences":[{"text":"a"}]})").fullText(), QStringLiteral("t"));
  // An html that is present but empty still wins over the text, so the result is empty and not
  // "t".
  EXPECT_EQ(read(R"({"type":"paragraph","text":"t","html":""})").fullText(), QString());
  EXPECT_EQ(read(R"({"type":"paragraph","sentences":[]})").fullText(), QString());
}

// A card exists only when the JSON has a usable card value; an empty object, a null id or a plain
// title on the segment gives none.
TEST(SegmentModel, BookCards) {
  maralen::ServerSettings settings = maralen::ServerSettings::builtIn();
  // A fixed primary address makes the expansion of relative covers predictable: "/c.png" has to
  // come out under this host.
  settings.primaryBaseUrl = QStringLiteral("https://api.maralen.test");
  maralen::testing_hooks::installServerSettings(settings);
  EXPECT_FALSE(read(R"({"type":"book","book":{}})").book);
  EXPECT_FALSE(read(R"({"type":"book","bookId":null})").book);
  EXPECT_FALSE(read(R"({"type":"book","title":"not a card key on the segment"})").book);
  // The numeric id 12 is stored as the string "12", and the unknown key "extra" does no harm.
  const Segment nested = read(R"({"type":"book","book":{"id":12,"title":"Абай жолы","coverUrl":"/c.png","extra":1}})");
  ASSERT_TRUE(nested.book);
  EXPECT_EQ(nested.book->id, str("12"));
  EXPECT_EQ(nested.book->title, str("Абай жолы"));
  // Cover addresses go through the network URL sanitizer onto the primary server.
  EXPECT_EQ(nested.book->thumbnailUrl, str("https://api.maralen.test/c.png"));
  EXPECT_EQ(nested.book->author, std::nullopt);
  // Without a "book" object the card is gathered from keys on the segment itself, which need the
  // book prefix. The number 2.5 becomes the string "2.5".
  const Segment flat = read(R"({"type":"book_card","bookTitle":"X","book_author":"A","bookSubtitle":2.5})");
  ASSERT_TRUE(flat.book);
  EXPECT_EQ(flat.book->title, str("X"));
  EXPECT_EQ(flat.book->author, str("A"));
  EXPECT_EQ(flat.book->subtitle, str("2.5"));
  // A "book" object wins over book keys on the segment.
  EXPECT_FALSE(read(R"({"book":{},"bookId":"5"})").book);

  // The sanitizer is static, so it affects every card read after this call. It has to be set
  // before read(), because the address is already rewritten in the card that comes back.
  BookCardData::setThumbnailUrlSanitizer(
      [](const QString& raw) -> std::optional<QString> { return QStringLiteral("https://api.invalid") + raw; });
  EXPECT_EQ(read(R"({"book":{"id":"1","thumbnailUrl":"/t.png"}})").book->thumbnailUrl,
            str("https://api.invalid/t.png"));
  // Leaving the replacement in place would put its host before the covers of later tests as well.
  // With it cleared, the placeholder "N/A" gives no address.
  BookCardData::setThumbnailUrlSanitizer(nullptr);
  EXPECT_EQ(read(R"({"book":{"id":"1","thumbnailUrl":"N/A"}})").book->thumbnailUrl, std::nullopt);
  // Undoes the installation at the top, so that tests running later do not depend on this server
  // address.
  maralen::testing_hooks::resetServerSettings();
}

// A style may be a CSS string or an object, and both end in the same fields. A percentage is
// turned into a factor, so 150% becomes 1.5.
TEST(SegmentModel, Styles) {
  const Segment css = read(R"({"style":"text-align: center; line-height: 150%"})");
  ASSERT_TRUE(css.style);
  EXPECT_EQ(css.style->alignment, str("center"));
  EXPECT_DOUBLE_EQ(*css.style->lineHeight, 1.5);

  // Property names match in any case and the spaces around them are dropped. Of two text-align
  // entries the later one wins, while the unknown color and the piece without a colon are ignored.
  const auto later = read(R"({"style":"TEXT-ALIGN:right;color:red;text-indent: 2em ; text-align : left;junk"})").style;
  EXPECT_EQ(later->alignment, str("left"));
  EXPECT_EQ(later->textIndent, str("2em"));
  EXPECT_EQ(read(R"({"style":"line-height: 1.2"})").style->lineHeight, 1.2);
  // The name ends at the first colon, so further colons belong to the value.
  EXPECT_EQ(read(R"({"style":"text-indent: a:b"})").style->textIndent, str("a:b"));

  // A line height that cannot be read as a number is dropped without failing the segment.
  EXPECT_EQ(read(R"({"style":{"line-height":"tall"}})").style->lineHeight, std::nullopt);
  EXPECT_EQ(read(R"({"style":{"line-height":2}})").style->lineHeight, 2.0);
  // A style of an unusable kind gives an empty style, whereas null gives no style at all.
  EXPECT_EQ(read(R"({"style":5})").style, SegmentStyle{});
  EXPECT_EQ(read(R"({"style":null})").style, std::nullopt);

  // A class on the segment creates a style when there is none and fills the class of one that
  // lacks it. A class inside the style object keeps precedence, and an empty class creates
  // nothing.
  EXPECT_EQ(read(R"({"class":"lead"})").style->cssClass, str("lead"));
  EXPECT_EQ(read(R"({"class":""})").style, std::nullopt);
  EXPECT_EQ(read(R"({"style":{"class":"own"},"class":"x"})").style->cssClass, str("own"));
  EXPECT_EQ(read(R"({"style":"text-align:left","class":"x"})").style->cssClass, str("x"));

  // The direction is matched exactly, so "RTL" in capitals falls back to left-to-right.
  EXPECT_EQ(read(R"({"style":{"direction":"rtl"}})").style->textDirection(), Qt::RightToLeft);
  EXPECT_EQ(read(R"({"style":{"direction":"RTL"}})").style->textDirection(), Qt::LeftToRight);
  EXPECT_EQ(SegmentStyle{}.copyWith(QStringLiteral("c")).cssClass, str("c"));
}

TEST(SegmentModel, SizesTablesSentencesAndParts) {
  // Sizes may be numbers or strings holding a number. Booleans and words count as absent and raise
  // no error.
  EXPECT_EQ(read(R"({"width":"12.5"})").width, 12.5);
  EXPECT_EQ(read(R"({"width":true})").width, std::nullopt);
  EXPECT_EQ(read(R"({"width":"wide"})").width, std::nullopt);
  EXPECT_EQ(read(R"({"height":3})").height, 3.0);
  EXPECT_EQ(read(R"({"display_width":100.5,"display_height":"7"})").displayWidth, 100.5);
  EXPECT_EQ(read(R"({"display_width":100.5,"display_height":"7"})").displayHeight, 7.0);

  // Rows that are not lists, such as "skip", are left out. Cells become text whatever their kind:
  // null is written as "null", and an object as its compact JSON.
  const Segment table = read(R"({"type":"table","data":[["a",null],["b",2],"skip",[1.5,true,{"k":1}]]})");
  ASSERT_TRUE(table.data);
  EXPECT_EQ(*table.data,
            (QList<QStringList>{{QStringLiteral("a"), QStringLiteral("null")},
                                {QStringLiteral("b"), QStringLiteral("2")},
                                {QStringLiteral("1.5"), QStringLiteral("true"), QStringLiteral("{\"k\":1}")}}));
  // The key "data" has two uses: a list is table content, while a string holding an address
  // becomes the url and leaves the table empty.
  const Segment link = read(R"({"type":"image","data":"https://cdn.invalid/d.png"})");
  EXPECT_FALSE(link.data);
  EXPECT_EQ(link.url, str("https://cdn.invalid/d.png"));

  // Sentence defaults differ from those of a segment: a missing index is 0, not -1, and a missing
  // text is an empty string.
  const Segment sentences = read(R"({"sentences":[{"index":2,"text":"a","html":"<b>a</b>"},{}]})");
  ASSERT_TRUE(sentences.sentences);
  ASSERT_EQ(sentences.sentences->size(), 2);
  EXPECT_EQ(sentences.sentences->at(0).index, 2);
  EXPECT_EQ(sentences.sentences->at(0).html, str("<b>a</b>"));
  EXPECT_EQ(sentences.sentences->at(1).index, 0);
  EXPECT_EQ(sentences.sentences->at(1).text, QString());
  EXPECT_FALSE(read(R"({"sentences":"not a list"})").sentences);

  // Parts are kept as raw JSON, so entries that are not objects survive unchanged.
  const Segment parts = read(R"({"parts":[{"text":"a"},1,null]})");
  ASSERT_TRUE(parts.parts);
  EXPECT_EQ(*parts.parts, Json::parse(R"([{"text":"a"},1,null])"));
  EXPECT_EQ(read(R"({"level":2})").level, 2);
}

// These fields are read strictly: a value of another kind stops the whole segment instead of being
// converted or skipped.
TEST(SegmentModel, WrongJsonKindsAreTypeErrors) {
  // Whole numbers must be written as integers, so 3.0 is refused as an index although its value is
  // whole. The last row is the largest unsigned 64-bit number, which no signed integer type of
  // that size can hold.
  for (const char* json : {
           R"({"type":5})",
           R"({"text":1})",
           R"({"html":[]})",
           R"({"class":{}})",
           R"({"index":3.0})",
           R"({"index":"1"})",
           R"({"level":1.5})",
           R"({"level":true})",
           R"({"parts":{}})",
           R"({"parts":"a"})",
           R"({"sentences":[1]})",
           R"({"sentences":[{"index":1.0}]})",
           R"({"sentences":[{"text":2}]})",
           R"({"sentences":[{"html":false}]})",
           R"({"style":{"alignment":1}})",
           R"({"style":{"direction":true}})",
           R"({"style":{"class":[]}})",
           R"({"style":{"text-indent":2}})",
           R"({"index":18446744073709551615})",
       }) {
    EXPECT_THROW(read(json), FormatError) << json;
  }
  EXPECT_THROW(Segment::fromJson(Json::array()), FormatError);
  // Null stands for absent, and values read leniently never fail.
  EXPECT_NO_THROW(read(R"({"type":null,"text":null,"html":null,"index":null,"level":null,"parts":null})"));
  // The lenient fields get kinds they cannot use here, in contrast to the strict ones in the list
  // above.
  EXPECT_NO_THROW(read(R"({"style":{"line-height":[]},"width":{},"data":5,"sentences":{},"underline":[]})"));
}

TEST(SegmentModel, CopyWithReplacesOnlyTheGivenFields) {
  const Segment original = read(R"({"type":"paragraph","index":3,"text":"a","html":"<i>a</i>","url":"/u.png"})");
  // Fields left out of the braces mean "keep", so the copy differs from the original in text and
  // underline alone.
  const Segment copy = original.copyWith({.text = QStringLiteral("b"), .isUnderlined = true});
  EXPECT_EQ(copy.text, str("b"));
  EXPECT_TRUE(copy.isUnderlined);
  EXPECT_EQ(copy.html, original.html);
  EXPECT_EQ(copy.url, original.url);
  EXPECT_EQ(copy.index, 3);
  EXPECT_EQ(copy.type, original.type);
  EXPECT_EQ(original.text, str("a"));  // the record itself is unchanged
}

// A document read and written again must keep key order, keys that the model does not know and the
// difference between 3 and 3.0. Rewriting it from the Segment fields alone would lose those.
TEST(SegmentDocument, ObjectDocumentWrittenBackKeepsEveryByteOfMeaning) {
  // "zeta", "weight" and "custom" stand for foreign keys. 2.50 is the one spelling that changes,
  // since a parsed number does not remember its trailing zero.
  const QByteArray text =
      R"({"title":"Кітап","version":3,"ratio":3.0,"segments":[)"
      R"({"zeta":1,"type":"paragraph [!TIP]","index":0,"text":"Сәлем","weight":2.50,"custom":{"b":[1,2.0],"a":null}},)"
      R"({"type":"image","index":1,"url":"/a.png","inserted_by":"unknown","inserted_at":"2024-01-02T03:04:05"}],)"
      R"("meta":{"z":0.0,"a":-7}})";
  const SegmentDocument document = SegmentDocument::fromJsonText(text);
  ASSERT_EQ(document.segments.size(), 2);
  EXPECT_EQ(document.segments[0].specialTags(), QStringList{QStringLiteral("TIP")});
  EXPECT_TRUE(document.segments[1].isImage());
  EXPECT_EQ(document.toJsonText(), maralen::dumpJson(Json::parse(text.toStdString())));
  // The check above passes both sides through the same parser and writer, so a shared change such
  // as reordered keys would go unnoticed. Comparing with literal bytes catches it.
  EXPECT_EQ(
      document.toJsonText(),
      QByteArray(
          R"({"title":"Кітап","version":3,"ratio":3.0,"segments":[)"
          R"({"zeta":1,"type":"paragraph [!TIP]","index":0,"text":"Сәлем","weight":2.5,"custom":{"b":[1,2.0],"a":null}},)"
          R"({"type":"image","index":1,"url":"/a.png","inserted_by":"unknown","inserted_at":"2024-01-02T03:04:05"}],)"
          R"("meta":{"z":0.0,"a":-7}})"));
}

TEST(SegmentDocument, ArrayDocumentsAndChangedRawSegments) {
  SegmentDocument document =
      SegmentDocument::fromJsonText(R"([{"type":"paragraph","text":"a","x":1}, 7, {"type":"heading","text":"b"}])");
  // The number 7 is left out of the raw list too, so both lists use the same positions and
  // rawSegments[1] is the heading.
  ASSERT_EQ(document.rawSegments.size(), 2u);
  // The raw object is changed first and the Segment rebuilt from it, which keeps the two in step.
  // The written text then shows the new key after the existing ones and still holds the foreign
  // "x".
  document.rawSegments[0]["underline"] = true;
  document.segments[0] = Segment::fromJson(document.rawSegments[0]);
  EXPECT_TRUE(document.segments[0].isUnderlined);
  // Elements that are not segment objects were never part of the list.
  EXPECT_EQ(document.toJsonText(),
            QByteArray(R"([{"type":"paragraph","text":"a","x":1,"underline":true},{"type":"heading","text":"b"}])"));
}

// Broken text and a wrong document shape end in the same exception type, so a caller has one thing
// to catch.
TEST(SegmentDocument, UnreadableDocumentsAreRefused) {
  // The last two entries are well-formed lists with one bad field in a segment. That refuses the
  // whole document, unlike an element that is no object, which is just skipped.
  for (const char* bad : {"", "not json", "{\"title\":\"x\"}", "{\"segments\":{}}", "42", "[{\"index\":1.5}]",
                          "{\"segments\":[{\"type\":[]}]}"}) {
    EXPECT_THROW(SegmentDocument::fromJsonText(QByteArray(bad)), FormatError) << bad;
  }
}

TEST(SegmentDocument, DeeplyNestedJsonIsRefusedWithoutRecursion) {
  // A reader that called itself for each bracket would need 200000 nested calls and could exhaust
  // the stack before reporting anything.
  const QByteArray brackets(200000, '[');
  EXPECT_THROW(SegmentDocument::fromJsonText(brackets), FormatError);
  QByteArray nestedParts = R"({"segments":[{"type":"paragraph","parts":)";
  // The brackets are balanced here, so the text is valid JSON and depth is the one reason left to
  // refuse it.
  nestedParts += QByteArray(5000, '[') + QByteArray(5000, ']') + "}]}";
  // The exception is caught by hand because its message matters: it has to name the nesting, which
  // tells this refusal from a syntax error.
  try {
    SegmentDocument::fromJsonText(nestedParts);
    FAIL() << "a 5,000-level document was read";
  } catch (const FormatError& error) {
    EXPECT_TRUE(error.message().contains(QLatin1String("nesting"))) << error.message().toStdString();
  }
  // Brackets inside strings are text, not nesting.
  QByteArray inString = R"([{"type":"paragraph","text":")";
  // The escaped quote does not end the string, so the bracket after it is text as well. A depth
  // count has to follow both quotes and escapes to accept this input.
  inString += QByteArray(5000, '[') + R"(\"]"}])";
  EXPECT_EQ(SegmentDocument::fromJsonText(inString).segments.size(), 1);
}
