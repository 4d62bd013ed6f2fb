// The letter conversion: its maps, the hamza rule, look-alike repair, Roman
// numerals and markup.
#include "text/kz2tote_service.h"
#include "text/tote_letter_conversion.h"
#include "text/tote_letters.h"
#include "text/tote_roman_numerals.h"

#include <gtest/gtest.h>

#include <optional>

using maralen::Kz2ToteService;
namespace tote = maralen::tote;

namespace {

// Both members are bare pointers to literals, so the tables copy no text. The length is not kept,
// and q() finds the end by the terminating zero.
struct Case {
  const char16_t* input;
  const char16_t* expected;
};

// fromUtf16 without a length reads up to the first zero unit and copies what it read. A case
// therefore cannot hold U+0000: the text after it would be cut off and the case would still run.
QString q(const char16_t* text) {
  return QString::fromUtf16(text);
}

// GoogleTest streams a std::string as it stands, so a failing case is named by its text in UTF-8.
std::string show(const QString& text) {
  return text.toStdString();
}

}  // namespace

TEST(Kz2ToteLetters, EveryLetterAndPunctuationMapEntry) {
  // Each key after к (a hard marker, so no hamza interferes), in lower and
  // upper case; a dash means the letter is dropped.
  const std::vector<std::pair<char16_t, const char16_t*>> entries = {
      {u'а', u"\u0627"},
      {u'о', u"\u0648"},
      {u'ы', u"\u0649"},
      {u'ұ', u"\u06C7"},
      {u'л', u"\u0644"},
      {u'р', u"\u0631"},
      {u'м', u"\u0645"},
      {u'н', u"\u0646"},
      {u'ң', u"\u06AD"},
      {u'и', u"\u064A"},
      {u'й', u"\u064A"},
      {u'у', u"\u06CB"},
      {u'д', u"\u062F"},
      {u'с', u"\u0633"},
      {u'ж', u"\u062C"},
      {u'к', u"\u0643"},
      {u'г', u"\u06AF"},
      {u'в', u"\u06C6"},
      {u'ф', u"\u0641"},
      {u'ш', u"\u0634"},
      {u'з', u"\u0632"},
      {u'ч', u"\u0686"},
      {u'ә', u"\u0627"},
      {u'і', u"\u0649"},
      {u'ү', u"\u06C7"},
      {u'ө', u"\u0648"},
      {u'қ', u"\u0642"},
      {u'ғ', u"\u0639"},
      {u'п', u"\u067E"},
      {u'х', u"\u062D"},
      {u'б', u"\u0628"},
      {u'е', u"\u06D5"},
      {u'һ', u"\u06BE"},
      {u'т', u"\u062A"},
      {u'э', u"\u06D5"},
      {u'я', u"\u064A\u0627"},
      {u'ю', u"\u064A\u06CB"},
      {u'ц', u"\u062A\u0633"},
      {u'щ', u"\u0634"},
      {u'ё', u"\u064A\u0648"},
      {u'ь', u""},
      {u'ъ', u""},
      {u',', u"\u060C"},
      {u'?', u"\u061F"},
      {u'“', u"\u00AB"},
      {u'”', u"\u00BB"},
      {u'‘', u"'"},
      {u'’', u"'"},
      {u';', u"\u061B"},
      {u'(', u"("},
      {u')', u")"},
      {u'.', u"."},
      {u'!', u"!"},
      {u':', u":"},
      {u'«', u"\u00AB"},
      {u'»', u"\u00BB"},
  };
  // The sizes are checked apart from the rows, because the loop below sees only the keys listed
  // above. A key added to a map or removed from it fails here even when each row still converts as
  // expected.
  EXPECT_EQ(tote::letterMaps().basicMapSize(), 44);
  EXPECT_EQ(tote::letterMaps().punctMapSize(), 13);
  for (const auto& [key, written] : entries) {
    QString lower = QStringLiteral("к");
    lower.append(QChar(key));
    const QString expected = QStringLiteral("\u0643") + q(written);
    EXPECT_EQ(tote::convertKzToTtFast(lower), expected) << show(lower);
    // toUpper() leaves punctuation as it is, so for those rows only the к changes. Both cases
    // share one expected text because the tote letters have no case.
    const QString upper = lower.toUpper();
    EXPECT_EQ(tote::convertKzToTtFast(upper), expected) << show(upper);
  }
  // The hyphen is written between pieces; a unit in neither map stays, a
  // Cyrillic one in its lower-case form.
  const std::vector<Case> others = {
      {u"к-к", u"\u0643-\u0643"},
      {u"к5%", u"\u06435%"},
      {u"кї", u"\u0643\u0457"},
      {u"КЇ", u"\u0643\u0457"},
      {u"ж#", u"\u062C#"},
      // Latin beside a Cyrillic look-alike reads as a Latin word.
      {u"кq", u"kq"},
  };
  for (const Case& c : others) EXPECT_EQ(tote::convertKzToTtFast(q(c.input)), q(c.expected)) << show(q(c.input));
}

TEST(Kz2ToteLetters, HamzaRule) {
  const std::vector<Case> cases = {
      // Front vowel without a hard marker takes the hamza, once, in front.
      {u"бір", u"ءبىر"},
      {u"Бір", u"ءبىر"},
      {u"өмір", u"ءومىر"},
      {u"үш", u"ءۇش"},
      {u"ә", u"ءا"},
      // A hard marker (г, е, к, х, ц, ч, э) keeps it off.
      {u"Сәлем", u"سالەم"},
      {u"кітап", u"كىتاپ"},
      {u"күн", u"كۇن"},
      {u"үгі", u"ۇگى"},
      {u"өхі", u"وحى"},
      {u"өці", u"وتسى"},
      {u"өчі", u"وچى"},
      {u"өэі", u"وەى"},
      // No front vowel, no hamza.
      {u"Қазақ", u"قازاق"},
      // Loanword prefixes keep it off too.
      {u"биоөнім", u"بيوونىم"},
      {u"Биоөнім", u"بيوونىم"},
      {u"«биоөнім»", u"«بيوونىم»"},
      // Each piece of a hyphenated word decides for itself.
      {u"әр-түрлі", u"ءار-ءتۇرلى"},
      {u"-бір", u"-ءبىر"},
      {u"бір--екі-", u"ءبىر--ەكى-"},
      // Leading punctuation and dropped signs stay in front of the hamza.
      {u"«өмір»", u"«ءومىر»"},
      {u"ьбір", u"ءبىر"},
      {u"(бір)", u"(ءبىر)"},
      // Whitespace separates tokens; other spaces belong to them.
      {u"бір\tекі\nүш\r сөз", u"ءبىر\tەكى\nءۇش\r ءسوز"},
      {u"бір\u00A0бір", u"ءبىر\u00A0بىر"},
      // Hard sign dropped.
      {u"съезд", u"سەزد"},
  };
  // Rows with several words test the splitting as well. Two words joined by a no-break space are
  // one token and get a single hamza, while a tab, a line break or a plain space between words
  // lets each word take its own.
  for (const Case& c : cases) EXPECT_EQ(tote::convertKzToTtFast(q(c.input)), q(c.expected)) << show(q(c.input));
}

TEST(Kz2ToteLetters, LoanwordPrefixes) {
  // The words are built from the list itself, so a new prefix is tested without a new row here.
  // The tail өнім has front vowels and no hard marker, and it is not a loanword by itself, so a
  // match can only come from the prefix.
  for (const QStringView prefix : tote::loanwordPrefixes()) {
    const QString word = prefix.toString() + QStringLiteral("өнім");
    EXPECT_TRUE(tote::isLikelyLoanwordSegment(word)) << show(word);
    // The same word in capitals between guillemets and with a comma must match too: the test of
    // the prefix has to ignore case and skip the punctuation in front.
    EXPECT_TRUE(tote::isLikelyLoanwordSegment(QStringLiteral("«") + word.toUpper() + QStringLiteral("»,")))
        << show(word);
  }
  // The loop above would also pass on an empty or shortened list; the fixed size rules that out.
  EXPECT_EQ(tote::loanwordPrefixes().size(), 36u);
  EXPECT_FALSE(tote::isLikelyLoanwordSegment(u"өнім"));
  EXPECT_FALSE(tote::isLikelyLoanwordSegment(u"бі"));
  EXPECT_FALSE(tote::isLikelyLoanwordSegment(u"123"));
}

// The two tables are not inverses of each other. The Latin one has 11 rows and the Cyrillic one
// 13: в and н become b and h inside a Latin word, but b and h typed inside a Cyrillic word have no
// counterpart and stop the repair.
TEST(Kz2ToteLetters, LookalikeTables) {
  // Latin letters typed inside a Cyrillic word.
  const std::vector<std::pair<char16_t, char16_t>> latinToCyrillic = {
      {u'a', u'а'}, {u'c', u'с'}, {u'e', u'е'}, {u'i', u'і'}, {u'k', u'к'}, {u'm', u'м'},
      {u'o', u'о'}, {u'p', u'р'}, {u't', u'т'}, {u'x', u'х'}, {u'y', u'у'},
  };
  for (const auto& [latin, cyrillic] : latinToCyrillic) {
    // The ә settles the script, as it has no Latin twin. Only the second letter is in question, so
    // each row tests one entry of the table.
    const QString typed = QStringLiteral("ә") + QChar(latin);
    EXPECT_EQ(tote::tryNormalizeMixedKazakhLookalikeToken(typed), QStringLiteral("ә") + QChar(cyrillic)) << show(typed);
  }
  for (const char16_t latin : {u'b', u'h', u'd', u'q', u'z'}) {
    // One letter without a twin makes the whole token unrepairable. The result is an empty
    // optional and not a token repaired in part.
    EXPECT_FALSE(tote::tryNormalizeMixedKazakhLookalikeToken(QStringLiteral("ә") + QChar(latin)));
  }
  // Cyrillic letters typed inside a Latin word.
  const std::vector<std::pair<char16_t, char16_t>> cyrillicToLatin = {
      {u'а', u'a'}, {u'в', u'b'}, {u'с', u'c'}, {u'е', u'e'}, {u'н', u'h'}, {u'і', u'i'}, {u'к', u'k'},
      {u'м', u'm'}, {u'о', u'o'}, {u'р', u'p'}, {u'т', u't'}, {u'х', u'x'}, {u'у', u'y'},
  };
  for (const auto& [cyrillic, latin] : cyrillicToLatin) {
    // Here q settles the script, because no Cyrillic letter in the table turns into it.
    const QString typed = QStringLiteral("q") + QChar(cyrillic);
    EXPECT_EQ(tote::tryNormalizeMixedLatinLookalikeToken(typed), QStringLiteral("q") + QChar(latin)) << show(typed);
    const QString upper = typed.toUpper();
    // The expected text is worked out from the row: qв in capitals is QВ with a Cyrillic В, and
    // replacing that letter by a capital B gives QB. The repair has to keep the case of the letter
    // it replaces.
    EXPECT_EQ(tote::tryNormalizeMixedLatinLookalikeToken(upper),
              upper.toUpper().replace(QChar(cyrillic).toUpper(), QChar(latin).toUpper()))
        << show(upper);
  }
  for (const char16_t cyrillic : {u'ж', u'ә', u'б', u'и'}) {
    EXPECT_FALSE(tote::tryNormalizeMixedLatinLookalikeToken(QStringLiteral("q") + QChar(cyrillic)));
  }
}

TEST(Kz2ToteLetters, MixedScriptRepair) {
  using Result = std::optional<QString>;
  // Each text is given to both repairs, and std::nullopt means that the repair does not apply.
  // That covers a word with nothing to repair as well as one that cannot be repaired, so a caller
  // goes on with the text it had.
  const std::vector<std::tuple<const char16_t*, Result, Result>> cases = {
      // text, as a Cyrillic word, as a Latin word
      {u"cөз", QStringLiteral("сөз"), std::nullopt},
      {u"«cөз»", QStringLiteral("«сөз»"), std::nullopt},
      {u"Cөз", std::nullopt, std::nullopt},  // an upper-case letter rules the first repair out
      {u"cӨз", std::nullopt, std::nullopt},
      {u"bөз", std::nullopt, std::nullopt},  // b has no Cyrillic twin
      {u"сөз", std::nullopt, std::nullopt},  // nothing to repair
      {u"hello", std::nullopt, std::nullopt},
      {u"iPhоne", std::nullopt, QStringLiteral("iPhone")},  // mixed case: follows the Cyrillic letter
      {u"CОVID", std::nullopt, QStringLiteral("COVID")},    // all upper case
      {u"тest", std::nullopt, QStringLiteral("test")},      // s has no Cyrillic twin
      {u"тek", QStringLiteral("тек"), QStringLiteral("tek")},
      {u"ТEST", std::nullopt, QStringLiteral("TEST")},
      {u"Tеst", std::nullopt, QStringLiteral("Test")},
      {u"PАris", std::nullopt, QStringLiteral("PAris")},
      {u"Pаris", std::nullopt, QStringLiteral("Paris")},
  };
  for (const auto& [text, kazakh, latin] : cases) {
    // The helpers are tested apart because they know nothing of each other. For тek both give an
    // answer, тек and tek, and it is the caller that has to choose.
    EXPECT_EQ(tote::tryNormalizeMixedKazakhLookalikeToken(q(text)), kazakh) << show(q(text));
    EXPECT_EQ(tote::tryNormalizeMixedLatinLookalikeToken(q(text)), latin) << show(q(text));
  }
  // After the repair the two readings part ways. cөз becomes сөз and goes on through the hamza
  // rule and the letter map, while iPhоne becomes iPhone and stays Latin in the output.
  const std::vector<Case> converted = {
      {u"cөз", u"ءسوز"},  {u"iPhоne", u"iPhone"}, {u"CОVID", u"COVID"},
      {u"тest", u"test"}, {u"тek", u"تەك"},  // the Cyrillic reading is tried first
      {u"Tеst", u"Test"},
  };
  for (const Case& c : converted) EXPECT_EQ(tote::convertKzToTtFast(q(c.input)), q(c.expected)) << show(q(c.input));
}

TEST(Kz2ToteLetters, RomanNumeralHelpers) {
  const std::vector<std::pair<char16_t, char16_t>> glyphs = {
      {u'C', u'C'}, {u'c', u'C'}, {u'С', u'C'}, {u'с', u'C'}, {u'D', u'D'}, {u'd', u'D'}, {u'I', u'I'}, {u'i', u'I'},
      {u'І', u'I'}, {u'і', u'I'}, {u'L', u'L'}, {u'l', u'L'}, {u'M', u'M'}, {u'm', u'M'}, {u'М', u'M'}, {u'м', u'M'},
      {u'V', u'V'}, {u'v', u'V'}, {u'X', u'X'}, {u'x', u'X'}, {u'Х', u'X'}, {u'х', u'X'},
  };
  for (const auto& [glyph, letter] : glyphs) {
    // Latin letters, their Cyrillic look-alikes and both cases meet in one Latin capital, so the
    // code that reads the value needs to know seven letters only.
    EXPECT_EQ(tote::normalizeRomanToken(QString(QChar(glyph))), QString(QChar(letter)));
  }
  // All three glyphs here are Cyrillic and in lower case. A single foreign letter, as in XIXa,
  // refuses the whole token, and so does an empty one.
  EXPECT_EQ(tote::normalizeRomanToken(u"хіх"), QStringLiteral("XIX"));
  EXPECT_EQ(tote::normalizeRomanToken(u""), std::nullopt);
  EXPECT_EQ(tote::normalizeRomanToken(u"XIXa"), std::nullopt);

  // One capital is enough, wherever it stands. Text in lower case only does not count in either
  // script, which keeps a token such as xix from being taken for a number.
  EXPECT_TRUE(tote::hasUppercaseRomanGlyph(u"xiX"));
  for (const char16_t upper : {u'C', u'D', u'I', u'L', u'M', u'V', u'X', u'І', u'М', u'С', u'Х'}) {
    EXPECT_TRUE(tote::hasUppercaseRomanGlyph(QString(QChar(upper))));
  }
  EXPECT_FALSE(tote::hasUppercaseRomanGlyph(u"xivcdlmсіхм"));

  // This reading is lenient. It gives a value to spellings that are not proper numerals, and an
  // empty text counts as 0. Only a letter outside the seven, as in XA, gives no value.
  EXPECT_EQ(tote::romanToInt(u""), 0);
  EXPECT_EQ(tote::romanToInt(u"XIX"), 19);
  EXPECT_EQ(tote::romanToInt(u"IIII"), 4);
  // A smaller letter before a larger one is subtracted: 100 - 1 = 99. The usual spelling of 99 is
  // XCIX, which is why the validated reading below refuses IC.
  EXPECT_EQ(tote::romanToInt(u"IC"), 99);
  EXPECT_EQ(tote::romanToInt(u"MCMXCIV"), 1994);
  EXPECT_EQ(tote::romanToInt(u"XA"), std::nullopt);

  EXPECT_EQ(tote::intToRoman(1994), QStringLiteral("MCMXCIV"));
  EXPECT_EQ(tote::intToRoman(3999), QStringLiteral("MMMCMXCIX"));
  EXPECT_EQ(tote::intToRoman(4), QStringLiteral("IV"));

  // The validated reading accepts the standard spelling only. IIII has the value 4, but 4 is
  // written IV. MMMM would be 4000, past the largest accepted value of 3999, and the empty text is
  // refused here although romanToInt gives 0.
  EXPECT_EQ(tote::romanToIntValidated(u"XIX"), 19);
  EXPECT_EQ(tote::romanToIntValidated(u"MMMCMXCIX"), 3999);
  EXPECT_EQ(tote::romanToIntValidated(u"IIII"), std::nullopt);
  EXPECT_EQ(tote::romanToIntValidated(u"IC"), std::nullopt);
  EXPECT_EQ(tote::romanToIntValidated(u"MMMM"), std::nullopt);
  EXPECT_EQ(tote::romanToIntValidated(u""), std::nullopt);
  // 100000 times 1000 is 100000000, which still fits a 32-bit int, so it is the limit of 3999 and
  // not an overflow that has to refuse it.
  EXPECT_EQ(tote::romanToIntValidated(QString(100000, u'M')), std::nullopt);
}

TEST(Kz2ToteLetters, StandaloneRomanNumerals) {
  using Result = std::optional<QString>;
  // Punctuation at both ends is set aside, the core is judged, and the same punctuation is put
  // back. «ХХ» in Cyrillic letters comes out as «XX» in Latin ones. A segment of quotes alone has
  // no core and is refused.
  const std::vector<std::pair<const char16_t*, Result>> cases = {
      {u"XIX", QStringLiteral("XIX")},
      {u"ХІХ", QStringLiteral("XIX")},
      {u"xiX", QStringLiteral("XIX")},
      {u"XX,", QStringLiteral("XX,")},
      {u"(XIX),", QStringLiteral("(XIX),")},
      {u"«ХХ»", QStringLiteral("«XX»")},
      {u"[{\"'XV'\"}]", QStringLiteral("[{\"'XV'\"}]")},
      {u"XIX\u060C", QStringLiteral("XIX\u060C")},
      {u"XIX\u061B", QStringLiteral("XIX\u061B")},
      {u"І", QStringLiteral("I")},
      {u"V", QStringLiteral("V")},
      {u"L.", QStringLiteral("L.")},
      {u"С", std::nullopt},  // a lone C, D or M stays a letter
      {u"D", std::nullopt},
      {u"М", std::nullopt},
      {u"СІ", QStringLiteral("CI")},
      {u"xix", std::nullopt},  // needs an upper-case glyph
      {u"IIII", std::nullopt},
      {u"IC", std::nullopt},
      {u"\"\"", std::nullopt},
      {u"XIXғ", std::nullopt},
  };
  for (const auto& [text, expected] : cases) {
    EXPECT_EQ(tote::tryNormalizeStandaloneRomanSegment(q(text)), expected) << show(q(text));
  }
  const std::vector<Case> converted = {
      {u"XIX", u"XIX"}, {u"ХІХ", u"XIX"},   {u"XX,", u"XX,"},       {u"С", u"\u0633"},
      {u"І", u"I"},     {u"IIII", u"IIII"}, {u"ХІХ-ХХ", u"XIX-XX"},
  };
  for (const Case& c : converted) EXPECT_EQ(tote::convertKzToTtFast(q(c.input)), q(c.expected)) << show(q(c.input));
}

TEST(Kz2ToteLetters, MarkupNumbersAndLatinStay) {
  // In 5-ші the digit stays and the piece after the hyphen is judged as a word of its own: і is a
  // front vowel and ш no hard marker, so the hamza stands after the hyphen and not before the 5.
  const std::vector<Case> cases = {
      {u"<b>сөз</b>", u"<b>ءسوز</b>"},
      {u"<a title=\"бір\">бір</a>", u"<a title=\"бір\">ءبىر</a>"},
      // A lone "<" hides the rest of the text from the letter conversion.
      {u"сөз < бір", u"ءسوز < бір"},
      {u"бір<", u"ءبىر<"},
      {u"#>бір", u"#>ءبىر"},
      {u"5-ші", u"5-ءشى"},
      {u"2024", u"2024"},
      {u"Python, 3.12!", u"Python, 3.12!"},
      {u"", u""},
  };
  for (const Case& c : cases) EXPECT_EQ(tote::convertKzToTtFast(q(c.input)), q(c.expected)) << show(q(c.input));
}

TEST(Kz2Tote, ExamplesThroughTheWholePipeline) {
  // These go through the public entry point and not through convertKzToTtFast alone, so the steps
  // around the letters take part. Straight quotes, for example, come out as guillemets around
  // өмір.
  const std::vector<Case> cases = {
      {u"Сәлем", u"سالەم"},
      {u"бір", u"ءبىر"},
      {u"өмір", u"ءومىر"},
      {u"кітап", u"كىتاپ"},
      {u"Қазақ", u"قازاق"},
      {u"биоөнім", u"بيوونىم"},
      {u"әр-түрлі", u"ءار-ءتۇرلى"},
      {u"«өмір»", u"«ءومىر»"},
      {u"\"өмір\"", u"«ءومىر»"},
      {u"cөз", u"ءسوز"},
      {u"iPhоne", u"iPhone"},
      {u"CОVID", u"COVID"},
      {u"XIX", u"XIX"},
      {u"ХІХ", u"XIX"},
      {u"XX, ХХІ", u"XX, XXI"},
      {u"С", u"س"},
      {u"І", u"I"},
      {u"IIII", u"IIII"},
      {u"5-ші", u"5-ءشى"},
      {u"2024", u"2024"},
      {u"Python", u"Python"},
      {u"съезд", u"سەزد"},
      {u"СЪЕЗД", u"سەزد"},
      {u"ї", u"ї"},
      {u"<b>сөз</b>", u"<b>ءسوز</b>"},
      {u"Бұл кітап.", u"بۇل كىتاپ."},
      {u"Қазақстан Республикасы", u"قازاقستان رەسپۋبليكاسى"},
  };
  for (const Case& c : cases) EXPECT_EQ(Kz2ToteService::kz2tote(q(c.input)), q(c.expected)) << show(q(c.input));
  // A null QString must give an empty result through both entry points, not an error text.
  EXPECT_TRUE(Kz2ToteService::kz2tote(QString()).isEmpty());
  EXPECT_TRUE(Kz2ToteService::convert(QString()).isEmpty());
}
