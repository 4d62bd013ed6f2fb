// The passes before and after the letter conversion, one table per pass,
// then their examples through the whole conversion.
#include "text/kz2tote_service.h"
#include "text/tote_post_processing.h"
#include "text/tote_pre_processing.h"
#include "text/trie_replacer.h"

#include <gtest/gtest.h>

#include <functional>
#include <random>

using maralen::Kz2ToteService;
namespace tote = maralen::tote;

namespace {

// Both members are views that own nothing. The rows built from u"" literals are fine because
// literals live as long as the program; a row made from a temporary QString would dangle before
// expectPass reads it.
struct Case {
  QStringView input;
  QStringView expected;
};

// Taking a std::function lets one helper run free functions, the static kz2tote and a lambda
// around a replacer object. EXPECT rather than ASSERT lets the remaining rows run after a
// mismatch, and the printed input tells which row failed.
void expectPass(const std::function<QString(const QString&)>& pass, const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    EXPECT_EQ(pass(c.input.toString()), c.expected.toString()) << c.input.toString().toStdString();
  }
}

}  // namespace

// The order of the decoding steps shows in two rows. "&amp;lt;" becomes "<" because &amp; is
// decoded before &lt;, while "&amp;nbsp;" stops at "&nbsp;" because that entity's step has already
// run. Numeric references take decimal or hex, with "x" in either case and an optional plus sign.
// The highest accepted value is 0x10FFFF, which is 1114111, so 1114112 stays as text.
TEST(TotePreProcessing, HtmlDecodeLite) {
  expectPass(tote::htmlDecodeLite, {
                                       {u"a&nbsp;b", u"a b"},
                                       {u"&amp; &lt;b&gt; &quot;x&quot; &apos;y&apos;", u"& <b> \"x\" 'y'"},
                                       // Doubly encoded: the steps run one after another.
                                       {u"&amp;lt;", u"<"},
                                       {u"&amp;nbsp;", u"&nbsp;"},
                                       {u"&#1241;", u"ә"},
                                       {u"&#x4D9;", u"ә"},
                                       {u"&#X4d9;", u"ә"},
                                       {u"&#+65;&#x41;", u"AA"},
                                       {u"&#128512;", u"\U0001F600"},
                                       {u"&#x10FFFF;", u"\U0010FFFF"},
                                       // Not a number: stays, and the scan resumes at the ";".
                                       {u"&#abc;", u"&#abc;"},
                                       {u"&#;", u"&#;"},
                                       {u"&#x;", u"&#x;"},
                                       {u"&# 65;", u"&# 65;"},
                                       {u"&#abc &#65;", u"&#abc &#65;"},
                                       {u"&#12", u"&#12"},
                                       {u"&#", u"&#"},
                                       {u"a & b", u"a & b"},
                                       // No code point: stays as text.
                                       {u"&#-65;", u"&#-65;"},
                                       {u"&#x-41;", u"&#x-41;"},
                                       {u"&#1114112;", u"&#1114112;"},
                                       {u"&#x110000; &#65;", u"&#x110000; A"},
                                       {u"&#99999999999999999999999;", u"&#99999999999999999999999;"},
                                   });
  // This case stays out of the table because a QStringView made from a literal ends at the first
  // NUL, so the expected text would be cut to "a". Checking size and code unit proves that the NUL
  // is really in the result.
  const QString nul = tote::htmlDecodeLite(QStringLiteral("a&#0;b"));
  // ASSERT is needed here: with a shorter result, the index in the next check would be out of
  // range.
  ASSERT_EQ(nul.size(), 3);
  EXPECT_EQ(nul[1].unicode(), 0);
  // Zero with a sign is not negative.
  EXPECT_EQ(tote::htmlDecodeLite(QStringLiteral("&#-0;")), QString(QChar(0)));
  // A lone surrogate is a code point like any other here.
  const QString surrogate = tote::htmlDecodeLite(QStringLiteral("&#xD800;"));
  // One code unit is expected, neither a pair nor an empty string. The value is then read
  // directly, which also rules out a substituted replacement character.
  ASSERT_EQ(surrogate.size(), 1);
  EXPECT_EQ(surrogate[0].unicode(), 0xD800);
}

// The character before a mark decides its direction, not the shape typed, so "»сөз«" comes out as
// "«сөз»". A mark opens at the start of the text and after a space, tab, line break, opening
// bracket, hyphen or long dash; elsewhere it closes. A no-break space is not among the openers. In
// "< "a"" the tag never ends, so the rest is copied unchanged.
TEST(TotePreProcessing, QuotationMarksByPosition) {
  expectPass(tote::normalizeQuotationMarks, {
                                                {u"\"сөз\"", u"«сөз»"},
                                                {u"ол \"сөз\" деді", u"ол «сөз» деді"},
                                                {u"“сөз”", u"«сөз»"},
                                                {u"„сөз‟", u"«сөз»"},
                                                {u"»сөз«", u"«сөз»"},
                                                {u"(\"a\") -\"b\" [\"c\" {\"d\" —\"e\"", u"(«a») -«b» [«c» {«d» —«e»"},
                                                {u"\t\"a\n\"b\r\"c", u"\t«a\n«b\r«c"},
                                                {u"a\"b", u"a»b"},
                                                {u"\u00A0\"a", u"\u00A0»a"},
                                                // Markup is copied; a mark right after it closes.
                                                {u"<a title=\"x\">\"сөз\"</a>", u"<a title=\"x\">»сөз»</a>"},
                                                {u"< \"a\"", u"< \"a\""},
                                                // Single quotes are left alone.
                                                {u"'a' ‘b’", u"'a' ‘b’"},
                                            });
}

// A numeral is converted only if it is well formed (IIII and IC are not) and is followed by
// whitespace or a hyphen and then a word beginning with "ғасыр" in either case. The separator
// becomes one hyphen and the word keeps its ending, so "XIX-ғасырда" gives "19-ғасырда". Cyrillic
// letters that look like Roman ones count too. A hyphen before the numeral blocks the change, and
// text inside a tag is left alone.
TEST(TotePreProcessing, CenturyRomanNumerals) {
  expectPass(tote::normalizeCenturyRomanNumerals, {
                                                      {u"XIX ғасыр", u"19-ғасыр"},
                                                      {u"XIX-ғасырда", u"19-ғасырда"},
                                                      {u"V ғасыр", u"5-ғасыр"},
                                                      {u"ХІХ Ғасырдың", u"19-Ғасырдың"},
                                                      {u"xix ғасыр", u"19-ғасыр"},
                                                      {u"с ғасыр", u"100-ғасыр"},  // a single letter counts here
                                                      {u"XIX \t\n ғасыр басы", u"19-ғасыр басы"},
                                                      {u"Бұл XX ғасыр.", u"Бұл 20-ғасыр."},
                                                      {u"IIII ғасыр", u"IIII ғасыр"},
                                                      {u"IC ғасыр", u"IC ғасыр"},
                                                      {u"XIX ғасы", u"XIX ғасы"},
                                                      {u"XIX жыл ғасыр", u"XIX жыл ғасыр"},
                                                      {u"XIX <b>ғасыр</b>", u"XIX <b>ғасыр</b>"},
                                                      {u"<b XIX ғасыр>", u"<b XIX ғасыр>"},
                                                      {u"-XIX-ғасыр", u"-XIX-ғасыр"},
                                                      {u"XIX-ғасы", u"XIX-ғасы"},
                                                      // Without "ғ" the pass does not run.
                                                      {u"XIX гасыр", u"XIX гасыр"},
                                                  });
}

TEST(TotePreProcessing, RomanLookalikesInsideCyrillicWords) {
  expectPass(tote::normalizeRomanLookalikes, {
                                                 {u"Xалық", u"Халық"},
                                                 {u"бIр бiр", u"бІр бір"},
                                                 {u"аx", u"ах"},
                                                 {u"ХIХ", u"ХІХ"},
                                                 {u"XIX ғасыр", u"XIX ғасыр"},
                                                 {u"iPhone x-ray", u"iPhone x-ray"},
                                                 {u"XIа", u"XІа"},  // neighbours are read from the input
                                             });
}

// The table covers the replacer alone, without the other passes. It pins down three kinds of
// entry: pieces that match inside longer words, whole words that do not, and entries that depend
// on letter case. "мәзір" contains "әзір" and "оқытайық" contains "қытай", so turning either whole
// word into a piece would corrupt common words.
TEST(TotePreProcessing, SpecialWords) {
  const maralen::TrieReplacer& words = tote::specialWordsReplacer();
  // replace() needs its object, so a lambda binds it. Capturing by reference is enough because
  // expectPass finishes with the function before it returns.
  expectPass([&words](const QString& t) { return words.replace(t); },
             {
                 {u"қазір", u"қазыр"},  // an entry inside a longer word
                 {u"әзір", u"азыр"},
                 {u"ДНҚ днқ", u"DNA днқ"},        // only in the case written
                 {u"қытай тілі", u"ханзу тілі"},  // longest entry at a position wins
                 {u"қытайдың", u"жуңгоның"},
                 {u"қытайлар", u"жуңголар"},
                 {u"бұл қытай", u"бұл жуңго"},
                 // Whole words never match inside another word.
                 {u"оқытайық", u"оқытайық"},
                 {u"мәзір", u"мәзір"},
                 {u"әзірле", u"азырле"},
                 // Word pieces still do.
                 {u"қауіпті", u"қаупті"},  // matched at the first letter before "ауіп" can
                 {u"ауіпті", u"ауыпты"},
                 {u"сияқты", u"сяқты"},
                 {u"ұпиясөз", u"ұпия сөз"},
                 {u"бұл ақш емес", u"бұл а қ ш емес"},
                 {u"бұл Ақш емес", u"бұл а қ ш емес"},
                 {u"ақш", u"ақш"},
                 {u"ә деген", u"а деген"},
                 {u"мұғалім", u"муғалім"},
                 {u"помидор", u"памидор"},
                 {u"цифр", u"сифр"},
                 {u"провинтсиа", u"олке"},
             });
}

// The link needs exactly one plain space, and the unit must end there: a letter or digit after it
// blocks the change, while a full stop or hyphen does not. The year words also depend on the
// number, so "2024 жылы" is linked but "12 жылы" is not, whereas "5 ай" links with a single digit.
// Units match in lower case only.
TEST(TotePreProcessing, NumbersLinkedToTimeUnits) {
  expectPass(tote::hyphenateNumberTimeUnits, {
                                                 {u"2024 жылы", u"2024-жылы"},
                                                 {u"2024 жыл", u"2024-жыл"},
                                                 {u"15 жыл", u"15 жыл"},
                                                 {u"12 жылы", u"12 жылы"},
                                                 {u"5 ай", u"5-ай"},
                                                 {u"3 күн.", u"3-күн."},
                                                 {u"12 қаңтар", u"12-қаңтар"},
                                                 {u"1 желтоқсан", u"1-желтоқсан"},
                                                 {u"7 жұлдызы", u"7-жұлдызы"},
                                                 {u"5 ай-", u"5-ай-"},
                                                 {u"5 айдан", u"5 айдан"},
                                                 {u"5 ай5", u"5 ай5"},
                                                 {u"5  ай", u"5  ай"},
                                                 {u"5 Ай", u"5 Ай"},
                                                 {u"5\u00A0ай", u"5\u00A0ай"},
                                                 {u"1 наурыз 2 сәуір 3 мамыр", u"1-наурыз 2-сәуір 3-мамыр"},
                                                 {u"5 ", u"5 "},
                                             });
  // These counts are fixed on purpose: adding or removing a unit means updating the total, and
  // also the count below if the unit starts with "ж".
  ASSERT_EQ(tote::timeUnits().size(), 17u);
  const auto& startingWithZhe = tote::timeUnitsByFirstChar(u'ж');
  // Without this the ordering loop below would pass on an empty list without comparing anything.
  ASSERT_EQ(startingWithZhe.size(), 4u);
  // Longer units must come first because some begin with others: "жыл" is a prefix of "жылы".
  // Equal lengths may stand in either order, hence GE rather than GT.
  for (std::size_t i = 1; i < startingWithZhe.size(); ++i) {
    EXPECT_GE(startingWithZhe[i - 1].size(), startingWithZhe[i].size());
  }
  // A letter that starts no unit gives an empty list, so callers can loop over the result without
  // checking first.
  EXPECT_TRUE(tote::timeUnitsByFirstChar(u'z').empty());
}

// These rows depend on several passes in sequence. "&quot;қазір&quot;" must be decoded before its
// marks can become guillemets, and the word inside is still corrected. The sign removal also
// reaches into markup, where "ьъЬ" shrinks to "Ь", though the quotation marks of the attribute
// stay straight.
TEST(TotePreProcessing, WholePassDropsOnlyLowerCaseSigns) {
  expectPass(tote::preProcess, {
                                   {u"съезд", u"сезд"},
                                   {u"СЪЕЗД", u"СЪЕЗД"},
                                   {u"<i title=\"ьъЬ\">", u"<i title=\"Ь\">"},
                                   {u"&quot;қазір&quot;", u"«қазыр»"},
                                   {u"XIX ғасыр", u"19-ғасыр"},
                                   {u"Xалық 2024 жылы", u"Халық 2024-жылы"},
                               });
}

// A hamza standing before an opening guillemet or bracket moves inside it, so that it stays
// attached to its word. As in the Cyrillic table, the phrase "قىتاي ءتىلى" has its own result,
// different from the one the inflected word gets.
TEST(TotePostProcessing, FixedReplacementsAndWordCorrections) {
  expectPass(tote::postProcessFast, {
                                        {u"йй", u"й"},
                                        {u"ء«سوز»", u"«ءسوز»"},
                                        {u"ء[ا]", u"[ءا]"},
                                        {u"ء(ا)", u"(ءا)"},
                                        {u"ا ؛ ب", u"ا؛ ب"},
                                        {u"قىتاي ءتىلى", u"حانزۋ ءتىلى"},
                                        {u"قىتايدىڭ", u"جۇڭگونىڭ"},
                                        {u"ەكىجۇز", u"ەكى ءجۇز"},
                                        {u"ә دەگەن", u"ءا دەگەن"},
                                        {u"كييىم", u"كيىم"},
                                        {u"ييا ييۋ", u"يا يۋ"},
                                        {u"اقش ", u"ا ق ش "},
                                    });
}

// Two passes are tested. Collapsing removes a repeat of the same mark when only blanks lie
// between, and drops those blanks with it; letters or a tag in between keep both marks. It does
// not trim blanks beside a surviving mark, so "« a »" stays as it is until the pairing pass.
TEST(TotePostProcessing, GuillemetsPairAndHug) {
  expectPass(tote::collapseAdjacentQuotes, {
                                               {u"««a»»", u"«a»"},
                                               {u"« \u00A0« a »\u2009»", u"« a »"},
                                               {u"«<b>«a", u"«<b>«a"},
                                               {u"«a«", u"«a«"},
                                               {u"no marks", u"no marks"},
                                           });
  // Pairing can turn a mark round as well as remove it. In "«a «" neither mark is closed: the
  // first is removed and the last visible one becomes a closing mark, giving "a »". Properly
  // nested pairs such as "«a «b» c»" are kept.
  expectPass(tote::normalizeQuotePairsAndSpacing, {
                                                      {u"« سوز »", u"«سوز»"},
                                                      {u"«\u00A0a\u2009\u202F»", u"«a»"},
                                                      {u"« « a » »", u"«a»"},
                                                      {u"a «b» c", u"a «b» c"},
                                                      {u"«a «b» c»", u"«a «b» c»"},
                                                      // A closing mark after text that closes nothing is dropped.
                                                      {u"a » b", u"a  b"},
                                                      // One with only markup or whitespace before it opens a pair.
                                                      {u" » a»", u" «a»"},
                                                      {u"<b>»a»</b>", u"<b>«a»</b>"},
                                                      // Never closed: removed, unless it is the last visible mark.
                                                      {u"«a", u"a"},
                                                      {u"a «b «c", u"a b c"},
                                                      {u"a «  ", u"a »"},
                                                      {u"«a «", u"a »"},
                                                  });
}

// Blanks before a mark go and one space follows it, except at the end of the text, before a line
// break or between marks of one run, so "a!?b" gives "a!? b". A dot, colon or apostrophe directly
// between digits stays tight, but the other marks do not: "3)4" becomes "3) 4". In "3 .14" the
// blank breaks the number, so it is spaced as a sentence end. The Latin comma is not touched,
// unlike the Arabic one.
TEST(TotePostProcessing, PunctuationSpacing) {
  expectPass(tote::normalizePunctuationSpacing, {
                                                    {u"a.b", u"a. b"},
                                                    {u"a   .b", u"a. b"},
                                                    {u"ا ،ب", u"ا، ب"},
                                                    {u"ا؛ب ا؟ب", u"ا؛ ب ا؟ ب"},
                                                    {u"a!?b", u"a!? b"},
                                                    {u"a) b", u"a) b"},
                                                    {u"a'b", u"a' b"},
                                                    {u"a»b", u"a»b"},
                                                    {u"a .", u"a."},
                                                    {u"a.\nb", u"a.\nb"},
                                                    {u"a,b", u"a,b"},
                                                    // Numbers and times keep their form.
                                                    {u"3.14", u"3.14"},
                                                    {u"12:30", u"12:30"},
                                                    {u"1'000", u"1'000"},
                                                    {u"1.5.2024.", u"1.5.2024."},
                                                    {u"3.a a.5", u"3. a a. 5"},
                                                    {u"3 .14", u"3. 14"},
                                                    {u"3)4 3!4 3;4", u"3) 4 3! 4 3; 4"},
                                                    {u"<p>a.</p>", u"<p>a. </p>"},
                                                });
}

// The sign jumps over the whole run of digits before it and no further, so "a25°Cb" gives
// "a°C25b". Latin and Cyrillic C in either case all come out as a Latin capital. A percent sign
// keeps its place, as does a degree sign with no digits before it.
TEST(TotePostProcessing, DegreeSignsMoveBeforeTheNumber) {
  expectPass(tote::reorderPercentAndDegree, {
                                                {u"25°C", u"°C25"},
                                                {u"25°c", u"°C25"},
                                                {u"25°С 25°с", u"°C25 °C25"},
                                                {u"90°", u"°90"},
                                                {u"90° ыстық", u"°90 ыстық"},
                                                {u"50%", u"50%"},
                                                {u"°5", u"°5"},
                                                {u"a25°Cb", u"a°C25b"},
                                            });
}

// Here the separator is rewritten in both directions: a four-digit number gets a hyphen, a
// two-digit one gets a plain space even where a hyphen stood. Whitespace of any tested kind counts
// as a separator, but "2024جىل" has none and is left alone. A letter or digit after the year word
// blocks the change, and tags are skipped.
TEST(TotePostProcessing, NumberAndYearWord) {
  expectPass(tote::normalizeNumberYearHyphen, {
                                                  {u"1990 جىلى", u"1990-جىلى"},
                                                  {u"12-جىل", u"12 جىل"},
                                                  {u"2024\nجىل", u"2024-جىل"},
                                                  {u"12 \u00A0جىل", u"12 جىل"},
                                                  {u"2024 جىلى,", u"2024-جىلى,"},
                                                  // The Arabic comma lies in the Arabic block, so it
                                                  // reads as part of a longer word.
                                                  {u"2024 جىلى،", u"2024 جىلى،"},
                                                  {u"2024جىل", u"2024جىل"},
                                                  {u"2024 جىلدار", u"2024 جىلدار"},
                                                  {u"2024 جىل5", u"2024 جىل5"},
                                                  {u"<b 12-جىل> 12-جىل", u"<b 12-جىل> 12 جىل"},
                                              });
}

// Some results differ from the single-pass tables because of the order. "25°с" gives "°25س": its с
// is already an Arabic letter when the degree pass looks for a C. In "<b>"сөз"</b>" the first mark
// closes at first, since it follows a tag, and the pairing pass later turns it into an opening
// one. In "ол "сөз " деді" the second mark follows a space and so opens too; neither is closed,
// and both are removed.
TEST(Kz2Tote, PassExamplesThroughTheWholePipeline) {
  expectPass(Kz2ToteService::kz2tote, {
                                          {u"&amp;lt;b&amp;gt;сөз", u"<b>ءسوز"},
                                          {u"&#1241;", u"ءا"},
                                          {u"&#x4D9;", u"ءا"},
                                          {u"&#abc;", u"&#abc;"},
                                          {u"\"өмір\" деді", u"«ءومىر» دەدى"},
                                          {u"“өмір”", u"«ءومىر»"},
                                          {u"XIX ғасыр", u"19-عاسىر"},
                                          {u"XIX-ғасырда", u"19-عاسىردا"},
                                          {u"XIX", u"XIX"},
                                          {u"Xалық", u"حالىق"},
                                          {u"2024 жылы", u"2024-جىلى"},
                                          {u"15 жыл", u"15 جىل"},
                                          {u"12-жыл", u"12 جىل"},
                                          {u"5 ай", u"5-اي"},
                                          {u"12 қаңтар", u"12-قاڭتار"},
                                          {u"5 айдан", u"5 ايدان"},
                                          {u"қазір", u"قازىر"},
                                          {u"Қытай", u"جۇڭگو"},
                                          {u"қытай тілі", u"حانزۋ ءتىلى"},
                                          // Whole words stay whole: no "жуңго" inside, no front vowel lost.
                                          {u"оқытайық", u"وقىتايىق"},
                                          {u"мәзір", u"ءمازىر"},
                                          {u"сияқты", u"سياقتى"},
                                          {u"кийім", u"كيىم"},
                                          {u"25°с", u"°25س"},
                                          {u"сөз , бір", u"ءسوز , ءبىر"},
                                          {u"сөз ,бір", u"ءسوز، ءبىر"},
                                          // A quotation typed with a space before its closing mark.
                                          {u"ол \"сөз \" деді", u"ول ءسوز دەدى"},
                                          {u"ол \"сөз \"", u"ول ءسوز»"},
                                          {u"<b>\"сөз\"</b>", u"<b>«ءسوز»</b>"},
                                          {u"сағат 12:30-да", u"ساعات 12:30-دا"},
                                          {u"3.14", u"3.14"},
                                          {u"Бір. Екі", u"ءبىر. ەكى"},
                                          // One token, one hamza decision: е and к keep it off the whole word.
                                          {u"Бір.Екі", u"بىر. ەكى"},
                                      });
}

// The tables show chosen cases; this test compares the two passes with simple reference versions
// on random texts, to catch combinations nobody wrote down. A change of rule in either pass must
// be made in its reference too.
TEST(TotePostProcessing, QuoteCollapseAndDegreesAgreeWithAPlainScan) {
  // The rules as one left-to-right scan writing every code unit.
  auto collapse = [](const QString& text) {
    // The text built so far, last (the guillemet a repeat would be compared with, 0 for none) and
    // lastEnd (the length of out just after that mark) together are the whole state of the scan.
    QString out;
    char16_t last = 0;
    qsizetype lastEnd = 0;
    qsizetype i = 0;
    while (i < text.size()) {
      const char16_t u = text[i].unicode();
      if (u == u'<') {
        // A tag is copied whole, so guillemets inside it are never compared. Without a closing ">"
        // the rest of the text counts as markup.
        const qsizetype close = text.indexOf(u'>', i + 1);
        const qsizetype end = close < 0 ? text.size() : close + 1;
        out.append(QStringView(text).sliced(i, end - i));
        // Forgetting the mark here keeps equal guillemets on both sides of a tag, as in "«<b>«a".
        last = 0;
        i = end;
        continue;
      }
      if (u == 0x00AB || u == 0x00BB) {
        if (u == last) {
          // Cutting back to lastEnd drops the blanks written since the kept mark; the repeat
          // itself was never written. For "« «a" out holds "« " with lastEnd 1, is cut to "«", and
          // ends as "«a". last stays set, so a third equal mark goes the same way.
          out.truncate(lastEnd);
        } else {
          out.append(QChar(u));
          last = u;
          lastEnd = out.size();
        }
      } else {
        out.append(QChar(u));
        // Blanks leave last in place so that marks separated only by them still count as adjacent.
        // Only the two blanks of the alphabet below are known here. The pass also skips U+2009, as
        // its table shows, so adding that character to the alphabet means adding it here.
        if (u != u' ' && u != 0x00A0) last = 0;
      }
      ++i;
    }
    return out;
  };
  // Unlike the guillemet scan, this one gives "<" no special meaning: digits inside a tag are
  // reordered as well, so "<5°>" gives "<°5>".
  auto degrees = [](const QString& text) {
    QString out;
    qsizetype i = 0;
    while (i < text.size()) {
      if (!text[i].isDigit()) {
        out.append(text[i++]);
        continue;
      }
      // The digits are held back until the character after them is known, because a degree sign
      // has to be written first.
      const qsizetype start = i;
      while (i < text.size() && text[i].isDigit()) ++i;
      const QString digits = text.mid(start, i - start);
      if (i < text.size() && text[i] == u'\u00B0') {
        // The length check comes first because the degree sign may be the last character, and
        // text[i + 1] would then be out of range.
        const bool celsius = i + 1 < text.size() && QStringView(u"CcСс").contains(text[i + 1]);
        out.append(celsius ? QStringLiteral("\u00B0C") : QStringLiteral("\u00B0"));
        out.append(digits);
        // Skips the sign, and the letter too if it was taken as Celsius, so neither is written
        // twice. For "5°C5°" the scan goes on at the second 5 and the result is "°C5°5".
        i += celsius ? 2 : 1;
      } else {
        out.append(digits);
      }
    }
    return out;
  };
  // With a fixed seed std::mt19937 yields the same sequence on every run and platform, so a
  // failing text comes up again.
  std::mt19937 random(5);
  // A small alphabet made mostly of characters the rules react to makes repeated marks, open tags
  // and degree signs after digits frequent even in short texts.
  const QString alphabet = QStringLiteral("«» \u00A0a<>5°Cс%");
  for (int round = 0; round < 3000; ++round) {
    QString text;
    // Lengths run from 0 to 19, so the empty text is tested as well.
    const int length = int(random() % 20);
    for (int k = 0; k < length; ++k) text.append(alphabet[random() % alphabet.size()]);
    EXPECT_EQ(tote::collapseAdjacentQuotes(text), collapse(text)) << text.toStdString();
    // The reference moves no percent sign, and without a degree sign it returns its input, so both
    // branches of the expectation below give the same value; the condition only avoids a needless
    // scan.
    EXPECT_EQ(tote::reorderPercentAndDegree(text),
              text.contains(u'%') || text.contains(u'\u00B0') ? degrees(text) : text)
        << text.toStdString();
  }
}
