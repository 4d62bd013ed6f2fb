/*
 * Pins down how bracketed tags such as [!TIP] are read, collected, appended to a type and removed
 * from text. Spellings in Latin or Cyrillic letters are normalised to one upper-case name, and the
 * parsing, scanning and collecting tests expect those same names, so a change in normalisation
 * shows up in many of them. The later tests cover what is left of a text once its tokens are taken
 * out, and the regular expression built from the callout names. The functions are called on the
 * class itself, so no state passes from one test to the next.
 */
#include "documents/segment_tag_utils.h"
#include "support/qt_printers.h"

#include <gtest/gtest.h>

#include <QRegularExpression>

using maralen::Json;
using maralen::ParsedSegmentTagToken;
using maralen::SegmentTagUtils;

namespace {

// Writes each token back as a short string, "/" for closing, then "!" for bang, then the
// normalised tag, so that a whole scan compares with one list. The three-argument arg() fills the
// places in one pass, so a "%1" inside a tag would not be filled again.
QStringList tokensOf(const QString& text) {
  QStringList out;
  for (const ParsedSegmentTagToken& token : SegmentTagUtils::extractBracketTagTokens(text))
    out.append(QStringLiteral("%1%2%3").arg(token.isClosing ? "/" : "", token.isBang ? "!" : "", token.tag));
  return out;
}

}  // namespace

TEST(SegmentTagUtils, TagSetsHaveTheirFixedMembers) {
  // The sizes tie together: the 36 special tags less TITLE, THUMBNAIL and BOOK leave the 33
  // callouts. Adding a tag means changing these numbers, and the 33 again in InlineCallouts.
  EXPECT_EQ(SegmentTagUtils::specialTagList().size(), 36);
  EXPECT_EQ(SegmentTagUtils::specialTagList().first(), QStringLiteral("WARNING"));
  EXPECT_EQ(SegmentTagUtils::specialTagList().last(), QStringLiteral("BOOK"));
  EXPECT_EQ(SegmentTagUtils::calloutTagSet().size(), 33);
  for (const char* notCallout : {"TITLE", "THUMBNAIL", "BOOK"})
    EXPECT_FALSE(SegmentTagUtils::calloutTagSet().contains(QString::fromLatin1(notCallout))) << notCallout;
  EXPECT_EQ(SegmentTagUtils::baseTypeSet().size(), 14);
  int shared = 0;
  // The bool from contains() adds 0 or 1, so the sum counts the special tags that are also base
  // types.
  for (const QString& tag : SegmentTagUtils::specialTagList()) shared += SegmentTagUtils::baseTypeSet().contains(tag);
  EXPECT_EQ(shared, 6);  // DIVIDER, TABLE, IMG, VIDEO, TEXT, BOOK
}

TEST(SegmentTagUtils, NormalizeTagToken) {
  // Case, outer brackets and edge punctuation fall away, and a run of separators inside becomes
  // one underscore: "what?!now" gives WHAT_NOW. Aliases then map to a fixed name, as "steps" does
  // to LIST_STEPS. Input with no letters left gives an empty string, which callers have to expect.
  const std::vector<std::pair<QString, QString>> cases = {
      {QStringLiteral("  [!tip]  "), QStringLiteral("TIP")},
      {QStringLiteral("Ескерту"), QStringLiteral("WARNING")},
      {QStringLiteral("Мотивация"), QStringLiteral("MOTIVATION")},
      {QStringLiteral("мОТИВАЦИЯ"), QStringLiteral("MOTIVATION")},
      {QStringLiteral("list-num"), QStringLiteral("LIST_NUM")},
      {QStringLiteral("List Num"), QStringLiteral("LIST_NUM")},
      {QStringLiteral("LIST-DOT"), QStringLiteral("LIST_DOT")},
      {QStringLiteral("Кеңес!"), QStringLiteral("TIP")},
      {QStringLiteral("Кенес"), QStringLiteral("TIP")},
      {QStringLiteral("\u0412"), QStringLiteral("B")},    // Cyrillic В
      {QStringLiteral("\u0456"), QStringLiteral("I")},    // Cyrillic і
      {QStringLiteral("фактi"), QStringLiteral("FACT")},  // alias typed with a Latin i
      {QStringLiteral("()"), QString()},
      {QStringLiteral("   "), QString()},
      {QStringLiteral("steps"), QStringLiteral("LIST_STEPS")},
      {QStringLiteral("__a -/\\ b__"), QStringLiteral("A_B")},
      {QStringLiteral("what?!now"), QStringLiteral("WHAT_NOW")},
      {QStringLiteral("\u200Btip\uFEFF"), QStringLiteral("TIP")},
      {QStringLiteral("straße"), QStringLiteral("STRASSE")},  // full case mapping
  };
  for (const auto& [raw, expected] : cases)
    EXPECT_EQ(SegmentTagUtils::normalizeTagToken(raw), expected) << raw.toStdString();
}

TEST(SegmentTagUtils, ParseBracketTagToken) {
  // An expected nullopt means the token is refused as a whole: a bracket is missing, or nothing is
  // left as a name once the marks are taken off.
  struct Case {
    QString token;
    std::optional<ParsedSegmentTagToken> expected;
  };
  // The slash may stand at either end and still marks a closing tag. Bangs may be repeated, stand
  // on either side or be set off by spaces, and they set one flag. Both flags can hold at once, as
  // in [/!TIP].
  const std::vector<Case> cases = {
      {QStringLiteral("[/Tip]"), ParsedSegmentTagToken{QStringLiteral("TIP"), true, false}},
      {QStringLiteral("[TIP/]"), ParsedSegmentTagToken{QStringLiteral("TIP"), true, false}},
      {QStringLiteral("[! note !]"), ParsedSegmentTagToken{QStringLiteral("NOTE"), false, true}},
      {QStringLiteral("[TIP!]"), ParsedSegmentTagToken{QStringLiteral("TIP"), false, true}},
      {QStringLiteral("[!!!warning!!]"), ParsedSegmentTagToken{QStringLiteral("WARNING"), false, true}},
      {QStringLiteral(" \u200B[!Кеңес] "), ParsedSegmentTagToken{QStringLiteral("TIP"), false, true}},
      {QStringLiteral("[/!TIP]"), ParsedSegmentTagToken{QStringLiteral("TIP"), true, true}},
      {QStringLiteral("[]"), std::nullopt},
      {QStringLiteral("[!]"), std::nullopt},
      {QStringLiteral("[ ]"), std::nullopt},
      {QStringLiteral("[()]"), std::nullopt},
      {QStringLiteral("[TIP"), std::nullopt},
      {QStringLiteral("TIP]"), std::nullopt},
  };
  for (const Case& c : cases)
    EXPECT_EQ(SegmentTagUtils::parseBracketTagToken(c.token), c.expected) << c.token.toStdString();
}

TEST(SegmentTagUtils, ScanningYieldsTokensLeftToRight) {
  // The lone "[" at the end has no partner and must end the scan without a token.
  EXPECT_EQ(tokensOf(QStringLiteral("[x] [")), QStringList{QStringLiteral("X")});
  // The empty pair [] yields no token, yet the scan goes on and still finds [B] behind it.
  EXPECT_EQ(tokensOf(QStringLiteral("a [!TIP] b [/TIP] [] c [B]")),
            (QStringList{QStringLiteral("!TIP"), QStringLiteral("/TIP"), QStringLiteral("B")}));
  // A pair longer than 80 characters is skipped; the scan goes on after it.
  const QString longPair = QLatin1Char('[') + QString(79, QLatin1Char('a')) + QLatin1Char(']');
  // The pair is 79 letters and two brackets, 81 characters in all, one over the limit. The 78
  // letters below make exactly 80 and pass.
  EXPECT_EQ(tokensOf(longPair + QStringLiteral("[NOTE]")), QStringList{QStringLiteral("NOTE")});
  const QString longest = QLatin1Char('[') + QString(78, QLatin1Char('a')) + QLatin1Char(']');
  EXPECT_EQ(tokensOf(longest).size(), 1);
  // The sequence is lazy: stopping early leaves the rest unread.
  int seen = 0;
  for (const auto& token : SegmentTagUtils::extractBracketTagTokens(QStringLiteral("[A][B][C]"))) {
    ++seen;
    if (token.tag == QLatin1String("A")) break;
  }
  EXPECT_EQ(seen, 1);
  // Each name is listed once, in the order first seen: [/TIP] and [tip] add nothing after [!TIP].
  EXPECT_EQ(SegmentTagUtils::extractBracketTags(QStringLiteral("[!TIP] [/TIP] [tip] [NOTE]")),
            (QStringList{QStringLiteral("TIP"), QStringLiteral("NOTE")}));
}

TEST(SegmentTagUtils, AppendTagsToType) {
  // The tag already in the type is found after normalising, so "tip" is not added a second time
  // and only NOTE is appended.
  EXPECT_EQ(SegmentTagUtils::appendTagsToType(QStringLiteral("paragraph [!TIP]"),
                                              {QStringLiteral("tip"), QStringLiteral("Note")}),
            QStringLiteral("paragraph [!TIP] [!NOTE]"));
  EXPECT_EQ(SegmentTagUtils::appendTagsToType(QString(), {}), QStringLiteral("unknown"));
  // A type of spaces and U+FEFF counts as blank, so it becomes "unknown" just as the empty one
  // does, and the tag still follows.
  EXPECT_EQ(SegmentTagUtils::appendTagsToType(QStringLiteral(" \uFEFF "), {QStringLiteral("ескерту")}),
            QStringLiteral("unknown [!WARNING]"));
  // An empty tag and "()" normalise to nothing and are skipped; "img" repeats the IMG added just
  // before it.
  EXPECT_EQ(SegmentTagUtils::appendTagsToType(QStringLiteral("image"), {QString(), QStringLiteral("()"),
                                                                        QStringLiteral("IMG"), QStringLiteral("img")}),
            QStringLiteral("image [!IMG]"));
}

TEST(SegmentTagUtils, CollectExplicitTagsFromJson) {
  struct Case {
    const char* json;
    QStringList expected;
  };
  // In a string, bracket tokens take precedence over the words around them; otherwise commas and
  // bars split it and spaces do not, so "tip note" is one tag. An object under "tags" gives its
  // mainTag but not "other", and "meta" is not searched. The result follows a key order of its
  // own: tag_name comes before labels although the JSON has them the other way round. Lists are
  // read four deep, not five, and numbers, booleans and nulls give nothing.
  const std::vector<Case> cases = {
      {R"({"tags": "tip, note"})", {QStringLiteral("TIP"), QStringLiteral("NOTE")}},
      {R"({"tags": "[!TIP] and more"})", {QStringLiteral("TIP")}},
      {R"({"tags": "tip note"})", {QStringLiteral("TIP_NOTE")}},
      {R"({"meta": {"label": "tip"}})", {}},
      {R"({"tags": {"mainTag": "fact", "other": "tip"}})", {QStringLiteral("FACT")}},
      {R"({"tag": "Кеңес", "labels": ["note", "tip", ""], "tag_name": "a| |b"})",
       {QStringLiteral("TIP"), QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("NOTE")}},
      {R"({"tags": [[[[["deep"]]]]], "label": [[[["four"]]]]})", {QStringLiteral("FOUR")}},
      {R"({"tags": [null, 7, true, "  "]})", {}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(SegmentTagUtils::collectExplicitTagsFromJson(Json::parse(c.json)), c.expected) << c.json;
}

TEST(SegmentTagUtils, ExtractLeadingMetadataTags) {
  // The quote mark, dash, colon and spaces around leading tags are passed over, so the run of tags
  // goes on until the first word.
  const QString quoted = QStringLiteral("> [!TIP] \u2014 [!NOTE]: words");
  EXPECT_EQ(SegmentTagUtils::extractLeadingMetadataTags(quoted),
            (QStringList{QStringLiteral("TIP"), QStringLiteral("NOTE")}));
  // By default a leading tag needs its bang; passing false accepts [TIP] as well.
  EXPECT_TRUE(SegmentTagUtils::extractLeadingMetadataTags(QStringLiteral("[TIP] words")).isEmpty());
  EXPECT_EQ(SegmentTagUtils::extractLeadingMetadataTags(QStringLiteral("[TIP] words"), false),
            QStringList{QStringLiteral("TIP")});
  // Seven tags stand in front but only six are taken, so G is left out.
  EXPECT_EQ(SegmentTagUtils::extractLeadingMetadataTags(QStringLiteral("[!A][!B][!C][!D][!E][!F][!G] text")),
            (QStringList{QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C"), QStringLiteral("D"),
                         QStringLiteral("E"), QStringLiteral("F")}));
  // A quote mark written as the entity &gt; is passed over just like a plain one.
  EXPECT_EQ(SegmentTagUtils::extractLeadingMetadataTags(QStringLiteral("&gt; [!WARNING] - x")),
            QStringList{QStringLiteral("WARNING")});
  EXPECT_TRUE(SegmentTagUtils::extractLeadingMetadataTags(QStringLiteral("[/TIP] x")).isEmpty());
  EXPECT_TRUE(SegmentTagUtils::extractLeadingMetadataTags(QStringLiteral("text [!TIP]")).isEmpty());
  // The closing bracket must be at position 80 or earlier.
  const QString far = QStringLiteral("[!") + QString(79, QLatin1Char('a')) + QLatin1Char(']');
  // Counting from zero, the "]" sits at 2 + 79 = 81 here and at 2 + 78 = 80 in the case that
  // passes.
  EXPECT_TRUE(SegmentTagUtils::extractLeadingMetadataTags(far).isEmpty());
  const QString near = QStringLiteral("[!") + QString(78, QLatin1Char('a')) + QLatin1Char(']');
  EXPECT_EQ(SegmentTagUtils::extractLeadingMetadataTags(near).size(), 1);
}

TEST(SegmentTagUtils, StripDanglingRenderTokens) {
  const QString text = QStringLiteral("a [TIP]b[/TIP] [X] [!Y] [LINK href] c");
  // Known tags go with their closing halves, and any bang token goes, known or not. A plain [X] is
  // neither and stays. Spaces are not tidied: those around [!Y] and [LINK href] remain, which
  // makes three before "c".
  EXPECT_EQ(SegmentTagUtils::stripDanglingRenderTokens(text), QStringLiteral("a b [X]   c"));
  // The second argument names tags to keep. It is normalised too, since "tip" protects both [TIP]
  // and [/TIP], while [!Y] is still removed.
  EXPECT_EQ(SegmentTagUtils::stripDanglingRenderTokens(text, {QStringLiteral("tip")}),
            QStringLiteral("a [TIP]b[/TIP] [X]   c"));
  // With the third argument false, [B] and [/B] stay; the default removes them and keeps the text
  // between.
  EXPECT_EQ(SegmentTagUtils::stripDanglingRenderTokens(QStringLiteral("[B]x[/B]"), {}, false),
            QStringLiteral("[B]x[/B]"));
  EXPECT_EQ(SegmentTagUtils::stripDanglingRenderTokens(QStringLiteral("[B]x[/B]")), QStringLiteral("x"));
  EXPECT_EQ(SegmentTagUtils::stripDanglingRenderTokens(QStringLiteral("[URL] [LINKED] [/LINK] [ok] [ ]")),
            QStringLiteral("   [ok] [ ]"));
  EXPECT_EQ(SegmentTagUtils::stripDanglingRenderTokens(QStringLiteral("no tokens")), QStringLiteral("no tokens"));
  EXPECT_EQ(SegmentTagUtils::stripDanglingRenderTokens(QStringLiteral("a [ b")), QStringLiteral("a [ b"));
  // A pair with more than 141 characters inside is ordinary text.
  const QString wide = QStringLiteral("[!") + QString(141, QLatin1Char('x')) + QLatin1Char(']');
  EXPECT_EQ(SegmentTagUtils::stripDanglingRenderTokens(wide), wide);
  const QString fits = QStringLiteral("[!") + QString(140, QLatin1Char('x')) + QLatin1Char(']');
  // The bang counts toward the length: 1 + 140 = 141 characters inside still make a token, while 1
  // + 141 = 142 do not.
  EXPECT_EQ(SegmentTagUtils::stripDanglingRenderTokens(fits), QString());
}

TEST(SegmentTagUtils, LinkControlTokens) {
  // The last entry holds U+200B as UTF-8 bytes. A hex escape runs on while hex digits follow, so
  // it ends here only because L is not one.
  for (const char* yes : {"[LINK]", "[/LINK]", "[ ! link href=x ]", "[\xE2\x80\x8BLINK a]"})
    EXPECT_TRUE(SegmentTagUtils::looksLikeLinkControlToken(QString::fromUtf8(yes))) << yes;
  // The word has to be LINK exactly, and the brackets are required.
  for (const char* no : {"[LINKS]", "[TIP]", "LINK"})
    EXPECT_FALSE(SegmentTagUtils::looksLikeLinkControlToken(QString::fromUtf8(no))) << no;
}

TEST(SegmentTagUtils, SanitizePreviewText) {
  // Heading and quote marks go, the line break becomes a space, and the gap that stood before ","
  // and "." is closed.
  EXPECT_EQ(SegmentTagUtils::sanitizePreviewText(QStringLiteral("## Title\n> [!TIP] word , second .")),
            QStringLiteral("Title word, second."));
  EXPECT_EQ(SegmentTagUtils::sanitizePreviewText(QString()), QString());
  // A "#" with no space after it is no heading and stays. Removing [ABC def] leaves a space before
  // "!", which is closed afterwards.
  EXPECT_EQ(SegmentTagUtils::sanitizePreviewText(QStringLiteral("#hashtag stays\r\n[LINK url=x]go[/LINK] [ABC def]!")),
            QStringLiteral("#hashtag stays go!"));
  // Lower-case words and the single letter in brackets are kept as text. The no-break space turns
  // into a plain one and U+200B vanishes.
  EXPECT_EQ(SegmentTagUtils::sanitizePreviewText(QStringLiteral("keep [lower] and [A]\u00A0\u200Bend")),
            QStringLiteral("keep [lower] and [A] end"));
}

TEST(SegmentTagUtils, InlineCallouts) {
  // Words such as "danger" and "success" map to callouts of another name. TITLE is a special tag
  // but no callout, so it is refused like an unknown word.
  const std::vector<std::pair<QString, std::optional<QString>>> cases = {
      {QStringLiteral("danger"), QStringLiteral("WARNING")},    {QStringLiteral("success"), QStringLiteral("TIP")},
      {QStringLiteral("Humor"), QStringLiteral("HUMOR")},       {QStringLiteral("TITLE"), std::nullopt},
      {QStringLiteral("Кеңес"), QStringLiteral("TIP")},         {QStringLiteral(" "), std::nullopt},
      {QStringLiteral("list dot"), QStringLiteral("LIST_DOT")}, {QStringLiteral("nonsense"), std::nullopt},
  };
  for (const auto& [raw, expected] : cases)
    EXPECT_EQ(SegmentTagUtils::normalizeInlineCalloutToken(raw), expected) << raw.toStdString();

  const QString alternation = SegmentTagUtils::inlineCalloutRegexAlternation();
  const QStringList names = alternation.split(QLatin1Char('|'));
  EXPECT_EQ(names.size(), 33);  // the table's keys are all callout tags
  // Longer names come first because a regular expression takes the first alternative that matches;
  // a short name placed earlier would win over a longer one that begins with it.
  for (qsizetype i = 1; i < names.size(); ++i) EXPECT_GE(names[i - 1].size(), names[i].size());
  // Without the group, "^" would bind to the first name only and "$" to the last, and the names
  // between could match anywhere.
  const QRegularExpression pattern(QStringLiteral("^(?:") + alternation + QStringLiteral(")$"));
  EXPECT_TRUE(pattern.match(QStringLiteral("LIST_STEPS")).hasMatch());
  EXPECT_FALSE(pattern.match(QStringLiteral("TITLE")).hasMatch());
}
