// The reader's tote conversion: markers kept from the converter, direction
// controls around numbers, markers and guillemets, and the per-reader cache.
#include "text/reader_tote_conversion.h"

#include "text/kz2tote_service.h"

#include <gtest/gtest.h>

#include <optional>

using maralen::Kz2ToteService;
using maralen::ReaderToteConversion;

namespace {

// Readable spellings of the controls in expectations.
QString spelled(QStringView text) {
  // A name in braces that is not listed here stays in the text as typed. The characters put in
  // contain no braces, so the order of the replacements does not matter.
  QString out = text.toString();
  out.replace(QStringLiteral("{LRI}"), QString(QChar(0x2066)));
  out.replace(QStringLiteral("{RLI}"), QString(QChar(0x2067)));
  out.replace(QStringLiteral("{FSI}"), QString(QChar(0x2068)));
  out.replace(QStringLiteral("{PDI}"), QString(QChar(0x2069)));
  out.replace(QStringLiteral("{RLM}"), QString(QChar(0x200F)));
  out.replace(QStringLiteral("{NBSP}"), QString(QChar(0x00A0)));
  out.replace(QStringLiteral("{THIN}"), QString(QChar(0x2009)));
  out.replace(QStringLiteral("{NNBSP}"), QString(QChar(0x202F)));
  out.replace(QStringLiteral("{ADEC}"), QString(QChar(0x066B)));
  out.replace(QStringLiteral("{APCT}"), QString(QChar(0x066A)));
  return out;
}

// Printable ASCII stays and any other unit becomes four hex digits in braces, so an invisible
// control can be read in a failure: LRI is shown as {2066}. The tests compare these spellings as
// well as print them; this works because no case contains such a hex group as plain text.
std::string shown(const QString& text) {
  QString out;
  for (const QChar c : text) {
    if (c.unicode() >= 0x20 && c.unicode() < 0x7F)
      out.append(c);
    else
      out.append(QStringLiteral("{%1}").arg(c.unicode(), 4, 16, QChar(u'0')));
  }
  return out.toStdString();
}

// The views point at string literals, which last as long as the program. Both members still hold
// the brace names and have to go through spelled() before use.
struct Case {
  QStringView input;
  QStringView expected;
};

}  // namespace

TEST(ReaderToteConversion, FixRtlMarksIsolatesNumbersAndMarkersAndMarksGuillemets) {
  // The isolates already in a text are counted as they nest. In the row with {RLI} and {FSI} the
  // numbers 1, 2 and 3 lie inside and stay bare, and 4 comes after the last {PDI} and is isolated.
  // A {PDI} without an opener must not bring the count below zero, or the 5 after two of them
  // would be left out. In the last row the tag is not closed, so the rest is copied and 12 stays
  // bare.
  const Case cases[] = {
      // The quick test: nothing to fix, markers stay bare.
      {u"кітап [B]оқу[/B]", u"кітап [B]оқу[/B]"},
      {u"", u""},
      // Number runs; the space after a run is not part of it.
      {u"1990 жылы", u"{LRI}1990{PDI} жылы"},
      {u"12 345,67% өсті", u"{LRI}12 345,67%{PDI} өсті"},
      {u"2020-2021", u"{LRI}2020-2021{PDI}"},
      {u"10:30", u"{LRI}10:30{PDI}"},
      {u"1/2", u"{LRI}1/2{PDI}"},
      {u"+7 701 123 45 67", u"{LRI}+7 701 123 45 67{PDI}"},
      {u"3 кітап", u"{LRI}3{PDI} кітап"},
      {u"5.", u"{LRI}5{PDI}."},
      {u"-5 және +5", u"{LRI}-5{PDI} және {LRI}+5{PDI}"},
      {u"а-б 1", u"а-б {LRI}1{PDI}"},
      {u"1{NBSP}000{THIN}000{NNBSP}5", u"{LRI}1{NBSP}000{THIN}000{NNBSP}5{PDI}"},
      {u"3{ADEC}5{APCT}", u"{LRI}3{ADEC}5{APCT}{PDI}"},
      {u"7  ", u"{LRI}7{PDI}  "},
      // Already isolated: no second isolate, inside or around.
      {u"{LRI}1990{PDI} жылы", u"{LRI}1990{PDI} жылы"},
      {u"{RLI}1 {FSI}2{PDI} 3{PDI} 4", u"{RLI}1 {FSI}2{PDI} 3{PDI} {LRI}4{PDI}"},
      {u"{PDI}{PDI}5", u"{PDI}{PDI}{LRI}5{PDI}"},
      // Guillemets.
      {u"«кітап»", u"{RLM}«{RLM}кітап{RLM}»{RLM}"},
      // Markers isolate only in texts that need fixing; "[I]" never does.
      {u"[B]1[/B] [TERM]x[/TERM] [I]y[/I]",
       u"{LRI}[B]{PDI}{LRI}1{PDI}{LRI}[/B]{PDI} {LRI}[TERM]{PDI}x{LRI}[/TERM]{PDI} [I]y[/I]"},
      {u"{LRI}[B]{PDI} 2", u"{LRI}[B]{PDI} {LRI}2{PDI}"},
      {u"[B 2", u"[B {LRI}2{PDI}"},
      // Markup is copied as it stands, the digits between tags are a run.
      {u"<b>12</b>", u"<b>{LRI}12{PDI}</b>"},
      {u"<img src=\"a1.png\">2", u"<img src=\"a1.png\">{LRI}2{PDI}"},
      {u"« <a 12", u"{RLM}«{RLM} <a 12"},
  };
  for (const Case& c : cases) {
    // The input is expanded once and then used for the call and for the message. Both sides are
    // compared as shown(), so a missing control can be seen.
    const QString input = spelled(c.input);
    EXPECT_EQ(shown(ReaderToteConversion::fixRtlMarks(input)), shown(spelled(c.expected))) << shown(input);
  }
}

TEST(ReaderToteConversion, ConsumeNumberFindsTheEndOfARun) {
  // The end is the index after the run: in "a 12:30" it starts at 2, is 5 units long and ends at
  // 7. A separator belongs to the run only when a digit follows it at once, so "1,,2" ends at 1
  // and "5." leaves its full stop outside. Percent signs need no digit after them, so "1%%2" is
  // read to 4. A start at the end of the text gives the start back.
  const struct {
    QStringView text;
    qsizetype start;
    qsizetype end;
  } cases[] = {
      {u"12 345,67% x", 0, 10}, {u"3 кітап", 0, 1}, {u"5.", 0, 1},      {u"-5", 0, 2},   {u"+-5", 0, 3},
      {u"1,,2", 0, 1},          {u"1%%2", 0, 4},    {u"a 12:30", 2, 7}, {u"", 0, 0},     {u"9", 1, 1},
      {u"1 2 3", 0, 5},         {u"1 - 2", 0, 1},   {u"1-2-3", 0, 5},   {u"1. 2", 0, 1}, {u"1/", 0, 1},
  };
  for (const auto& c : cases)
    EXPECT_EQ(ReaderToteConversion::consumeNumber(c.text.toString(), c.start), c.end) << shown(c.text.toString());
  // Only the digits 0 to 9 count. Arabic-Indic and Persian digits must not be taken for ASCII
  // ones.
  EXPECT_TRUE(ReaderToteConversion::containsAsciiDigit(QStringLiteral("a7")));
  EXPECT_FALSE(ReaderToteConversion::containsAsciiDigit(spelled(u"a٣ ۵")));
}

TEST(ReaderToteConversion, MarkersAreCanonicalisedProtectedAndRestored) {
  // Spaces, asterisks and direction controls around the name are ignored, case does not matter,
  // and the Cyrillic В and І are read as B and I. The slash may stand before or after the name,
  // but not twice: [term/] is [/TERM], while [/B/] and [//B] are no markers.
  const struct {
    QStringView token;
    std::optional<QStringView> marker;
  } tokens[] = {
      {u"[B]", u"[B]"},         {u"[ b ]", u"[B]"},       {u"[**B**]", u"[B]"},       {u"[в]", u"[B]"},
      {u"[В]", u"[B]"},         {u"[term/]", u"[/TERM]"}, {u"[ /Term ]", u"[/TERM]"}, {u"[/і]", u"[/I]"},
      {u"[І]", u"[I]"},         {u"[{RLM}/b]", u"[/B]"},  {u"[QUOTE]", std::nullopt}, {u"[]", std::nullopt},
      {u"[ ]", std::nullopt},   {u"[/]", std::nullopt},   {u"[/**]", std::nullopt},   {u"[//B]", std::nullopt},
      {u"[/B/]", std::nullopt}, {u"B]", std::nullopt},    {u"[", std::nullopt},       {u"[BB]", std::nullopt},
  };
  for (const auto& t : tokens) {
    const std::optional<QString> got = ReaderToteConversion::canonicalizeInlineMarkerToken(spelled(t.token));
    // Whether there is a marker is asserted first, so the comparison below does not read an empty
    // optional.
    ASSERT_EQ(got.has_value(), t.marker.has_value()) << shown(spelled(t.token));
    if (got) {
      EXPECT_EQ(*got, t.marker->toString());
    }
  }

  ReaderToteConversion::InlineMarkers list;
  // Five bracket groups, of which only [ b ] and [term/] are markers. The long ones, 35 and 36
  // units with their brackets, must come through unchanged whether or not a search for the closing
  // bracket reaches that far.
  const QString text = QStringLiteral("а[ b ]б[QUOTE]в[term/] [") + QString(33, u'x') + QStringLiteral("] [") +
                       QString(34, u'y') + QStringLiteral("]");
  const QString guarded = ReaderToteConversion::protectInlineMarkers(text, list);
  // The list keeps the canonical spellings in the order of the text. The stand holds no number, so
  // this order is all that ties a stand to its marker.
  EXPECT_EQ(list.tokens, QStringList({"[B]", "[/TERM]"}));
  ASSERT_EQ(list.stand, u'\uE000');
  EXPECT_EQ(guarded, QStringLiteral("а\uE000б[QUOTE]в\uE000 [") + QString(33, u'x') + QStringLiteral("] [") +
                         QString(34, u'y') + QStringLiteral("]"));
  // The first stand takes the first token and the second takes the second. The marker comes back
  // as [B] and not as the [ b ] that was typed, so the round trip also tidies the markers.
  EXPECT_EQ(ReaderToteConversion::restoreInlineMarkers(guarded, list), QStringLiteral("а[B]б[QUOTE]в[/TERM] [") +
                                                                           QString(33, u'x') + QStringLiteral("] [") +
                                                                           QString(34, u'y') + QStringLiteral("]"));
  // Texts without "[" come back untouched and add nothing.
  EXPECT_EQ(ReaderToteConversion::protectInlineMarkers(QStringLiteral("кітап"), list), QStringLiteral("кітап"));
  EXPECT_EQ(list.tokens.size(), 2);
  // Eleven markers, each in its place.
  ReaderToteConversion::InlineMarkers many;
  // Five pairs and one closing marker make 11. Each is a single stand, so the eleventh is no
  // longer than the first and the guarded text has exactly 11 units.
  const QString repeated =
      ReaderToteConversion::protectInlineMarkers(QStringLiteral("[b][i]").repeated(5) + "[/b]", many);
  EXPECT_EQ(many.tokens.size(), 11);
  EXPECT_EQ(repeated, QString(11, QChar(many.stand)));
  EXPECT_EQ(ReaderToteConversion::restoreInlineMarkers(repeated, many), QStringLiteral("[B][I]").repeated(5) + "[/B]");
}

TEST(ReaderToteConversion, TheStandOfTheMarkersIsACodePointTheTextDoesNotHold) {
  // The text's own private-use code points are never taken for markers.
  const QString own = QStringLiteral("\uE000\uE002[B]x\uE001");
  ReaderToteConversion::InlineMarkers markers;
  const QString guarded = ReaderToteConversion::protectInlineMarkers(own, markers);
  EXPECT_EQ(markers.stand, u'\uE003');
  EXPECT_EQ(guarded, QStringLiteral("\uE000\uE002\uE003x\uE001"));
  // The marker was canonical to begin with, so the text comes back exactly as it was, with its own
  // private-use characters in place.
  EXPECT_EQ(ReaderToteConversion::restoreInlineMarkers(guarded, markers), own);
  // A stand past the last marker is dropped, not shown.
  EXPECT_EQ(ReaderToteConversion::restoreInlineMarkers(QStringLiteral("\uE003a\uE003"), markers),
            QStringLiteral("[B]a"));

  // A text that holds every private-use code point is converted piece by
  // piece between its markers.
  QString every;
  // The range holds 6400 code points, and with all of them in the text none is left for a stand.
  for (char16_t u = 0xE000; u <= 0xF8FF; ++u) every.append(QChar(u));
  ReaderToteConversion::InlineMarkers none;
  const QString full = every + QStringLiteral("[b]кітап[/b]");
  // In that case the text comes back with its markers as typed, the stand is 0 and the list stays
  // empty. A caller must look at the stand before it relies on the guarded text.
  EXPECT_EQ(ReaderToteConversion::protectInlineMarkers(full, none), full);
  EXPECT_EQ(none.stand, 0);
  EXPECT_TRUE(none.tokens.isEmpty());
  // The expected text is put together from separate conversions, with the markers in canonical
  // form between them. No number or guillemet is present, so no isolates are added.
  EXPECT_EQ(ReaderToteConversion::convertToTote(full), Kz2ToteService::kz2tote(every) + QStringLiteral("[B]") +
                                                           Kz2ToteService::kz2tote(QStringLiteral("кітап")) +
                                                           QStringLiteral("[/B]"));
}

TEST(ReaderToteConversion, TextBesideAMarkerNeverFormsAMarkerOfItsOwn) {
  // Texts that once spelled a second placeholder with the one before them.
  const struct {
    // The name goes into SCOPED_TRACE, so that a failure below tells which of the three texts it
    // belongs to.
    const char* name;
    QString input;
    QString expected;
  } cases[] = {
      {"a marker, a look-alike marker, then a placeholder's tail", QStringLiteral("[B][і]TAGMK0__"),
       QStringLiteral("[B][I]TAGMK0__")},
      {"a marker, a placeholder's head, a look-alike marker and a tail", QStringLiteral("[B]__[/і]TAGMK0__"),
       QStringLiteral("[B]__[/I]TAGMK0__")},
      {"a whole placeholder in the text", QStringLiteral("__TAGMK0__[B]__TAGMK1__"),
       QStringLiteral("__TAGMK0__[B]__TAGMK1__")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ReaderToteConversion::InlineMarkers markers;
    const QString guarded = ReaderToteConversion::protectInlineMarkers(c.input, markers);
    // First the round trip without the converter: only the spelling of the marker may change, such
    // as the Cyrillic і in [і] to I.
    EXPECT_EQ(ReaderToteConversion::restoreInlineMarkers(guarded, markers), c.expected);
    // Through the converter: the markers where they were, nothing else.
    const QString converted = ReaderToteConversion::convertToTote(c.input);
    // The digits in these texts call for isolates around numbers and markers. They are taken out
    // so that the markers can be counted as plain text.
    const QString bare = ReaderToteConversion::stripBidiControls(converted);
    // The sum must equal the number of markers that were protected. A lower one means a marker was
    // lost, a higher one that the text beside it formed another.
    EXPECT_EQ(
        bare.count(QStringLiteral("[B]")) + bare.count(QStringLiteral("[I]")) + bare.count(QStringLiteral("[/I]")),
        qsizetype(markers.tokens.size()))
        << shown(converted);
    // A stand left in the result would reach the reader as a private-use character.
    EXPECT_FALSE(converted.contains(QChar(markers.stand))) << shown(converted);
    EXPECT_EQ(converted.contains(QStringLiteral("TAGMK")), c.input.contains(QStringLiteral("TAGMK")));
  }
  // A word beside a marker converts as the word alone.
  const QString word = Kz2ToteService::kz2tote(QStringLiteral("сор"));
  // There is no digit and no guillemet here, so the markers stay bare and the result can be put
  // together directly from the word.
  EXPECT_EQ(shown(ReaderToteConversion::convertToTote(QStringLiteral("[B]сор[/B]"))),
            shown(QStringLiteral("[B]") + word + QStringLiteral("[/B]")));
}

TEST(ReaderToteConversion, StripBidiControlsRemovesEveryDirectionalAndInvisibleControl) {
  QString all;
  // Each of the 16 controls is followed by an a, so 16 letters must remain. A control that is
  // missed shows up at its own place in the result.
  for (const char16_t u : {u'\u061C', u'\u200B', u'\u200C', u'\u200D', u'\u200E', u'\u200F', u'\u202A', u'\u202B',
                           u'\u202C', u'\u202D', u'\u202E', u'\u2066', u'\u2067', u'\u2068', u'\u2069', u'\uFEFF'})
    all.append(QChar(u)).append(u'a');
  EXPECT_EQ(ReaderToteConversion::stripBidiControls(all), QString(16, u'a'));
  // Neighbours of the ranges stay.
  const QString kept = spelled(u"\u200A\u2010\u2029\u202F\u2065\u206A«»");
  EXPECT_EQ(ReaderToteConversion::stripBidiControls(kept), kept);
}

TEST(ReaderToteConversion, TheWholeConversionKeepsMarkersAndOrder) {
  // The run is the number alone; what follows it stays outside.
  const QString year = Kz2ToteService::kz2tote(QStringLiteral("1990 жылы"));
  // mid(4) below cuts the year off the converted text. That holds only while the converter leaves
  // the four digits at the front, so it is asserted first.
  ASSERT_TRUE(year.startsWith(QStringLiteral("1990"))) << shown(year);
  EXPECT_EQ(shown(ReaderToteConversion::convertToTote(QStringLiteral("1990 жылы"))),
            shown(spelled(u"{LRI}1990{PDI}") + year.mid(4)));

  const QString book = Kz2ToteService::kz2tote(QStringLiteral("кітап"));
  // The expected texts are built from the converter's own output. This test is about the controls
  // and the markers, and a change in the letter map does not touch it.
  EXPECT_EQ(shown(ReaderToteConversion::convertToTote(QStringLiteral("«кітап»"))),
            shown(spelled(u"{RLM}«{RLM}") + book + spelled(u"{RLM}»{RLM}")));
  // Restored after the converter, isolated only where digits call for it.
  EXPECT_EQ(shown(ReaderToteConversion::convertToTote(QStringLiteral("[ b ]кітап[ /Term ]"))),
            shown(QStringLiteral("[B]") + book + QStringLiteral("[/TERM]")));
  // The 2 at the end changes how the whole text is treated: both markers are isolated too,
  // although the row before had the same kind of markers bare.
  EXPECT_EQ(shown(ReaderToteConversion::convertToTote(QStringLiteral("[b]кітап[/b] 2"))),
            shown(spelled(u"{LRI}[B]{PDI}") + book + spelled(u"{LRI}[/B]{PDI} {LRI}2{PDI}")));
  // "[QUOTE]" is not a marker: the converter sees it as it is.
  EXPECT_EQ(ReaderToteConversion::convertToTote(QStringLiteral("[QUOTE]кітап")),
            Kz2ToteService::kz2tote(QStringLiteral("[QUOTE]кітап")));
}

TEST(ReaderToteConversion, EachTextIsConvertedOncePerReader) {
  ReaderToteConversion conversion;
  const QString text = QStringLiteral("Абай 1845 жылы туған");
  // The first call converts and stores. conversions() counts the work done and not the calls, so
  // it stays at 1 when the same text is asked for again.
  const QString first = conversion.convertToToteCached(text);
  EXPECT_EQ(first, ReaderToteConversion::convertToTote(text));
  EXPECT_EQ(conversion.conversions(), 1u);
  EXPECT_EQ(conversion.convertToToteCached(text), first);
  EXPECT_EQ(conversion.conversions(), 1u);
  EXPECT_EQ(conversion.cacheSize(), 1);
  // The empty text is not cached.
  EXPECT_EQ(conversion.convertToToteCached(QString()), QString());
  EXPECT_EQ(conversion.cacheSize(), 1);

  // The renderer's transform shares the cache and outlives the reader.
  EXPECT_FALSE(conversion.activeTextTransform(false));
  // It is declared outside the block so that it is still there after the reader has been
  // destroyed.
  ReaderToteConversion::TextTransform transform;
  {
    ReaderToteConversion reader;
    transform = reader.activeTextTransform(true);
    ASSERT_TRUE(transform);
    EXPECT_EQ(transform(text), first);
    // The other object already held this text, but this reader had to convert it: caches are not
    // shared between readers. The direct call after it finds what the transform stored, so the
    // count stays at 1.
    EXPECT_EQ(reader.conversions(), 1u);
    EXPECT_EQ(reader.convertToToteCached(text), first);
    EXPECT_EQ(reader.conversions(), 1u);
  }
  // The reader is gone here, so the transform has to hold the cache itself. If it kept only a
  // pointer to the reader, this call would read freed memory.
  EXPECT_EQ(transform(text), first);
  // A new reader starts empty.
  EXPECT_EQ(ReaderToteConversion().cacheSize(), 0);
}
