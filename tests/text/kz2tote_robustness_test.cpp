// Any input converts without raising or crashing, and the conversion is the
// same on every thread.
#include "text/kz2tote_service.h"

#include <gtest/gtest.h>

#include <atomic>
#include <random>
#include <thread>

using maralen::Kz2ToteService;

namespace {

// The tests take a result that begins with this text as a failed conversion. An input must not
// begin with it itself, or a correct result would look like a failure. The random alphabet below
// has no Latin E or r, so it cannot spell it by chance.
bool isError(const QString& text) {
  return text.startsWith(QStringLiteral("Error: "));
}

// Whole pieces are added until the length is reached, so the result may be longer by up to one
// unit less than a piece. For the 13 units of the <b> tag below, 80660 copies make 1048580 units,
// 4 more than asked for. The piece must not be empty, or the loop would not end.
QString repeated(QStringView piece, qsizetype totalUnits) {
  QString text;
  // The extra piece leaves room for the last one, which may run past totalUnits, so the text does
  // not have to be moved again.
  text.reserve(totalUnits + piece.size());
  while (text.size() < totalUnits) text.append(piece);
  return text;
}

}  // namespace

TEST(Kz2ToteRobustness, NumericReferencesOutsideUnicodeStayAsText) {
  // Such a reference used to turn the whole result into an error text.
  for (const QString& text : {QStringLiteral("бір &#1114112; екі"), QStringLiteral("бір &#x110000; екі"),
                              QStringLiteral("бір &#-1; екі"), QStringLiteral("&#99999999999999999999;")}) {
    // 1114112 is 0x110000, one past the last code point, 0x10FFFF. The last text has twenty nines,
    // more than 64 bits can hold, so reading the number itself must fail without harm to the rest.
    const QString converted = Kz2ToteService::kz2tote(text);
    EXPECT_FALSE(isError(converted)) << text.toStdString();
    EXPECT_FALSE(isError(Kz2ToteService::kz2toteKazakhOnly(text))) << text.toStdString();
  }
  // The reference stays as typed and the words on both sides are still converted.
  EXPECT_EQ(Kz2ToteService::kz2tote(QStringLiteral("бір &#1114112; екі")), QStringLiteral("ءبىر &#1114112; ەكى"));
  // A valid reference next to a refused one is still decoded: 65 is A. The result has a space
  // between the two.
  EXPECT_EQ(Kz2ToteService::kz2tote(QStringLiteral("&#x110000;&#65;")), QStringLiteral("&#x110000; A"));
}

TEST(Kz2ToteRobustness, OddInputs) {
  // Half of a surrogate pair is no character, yet a QString can hold it. The converter has to
  // carry it along as a single unit.
  const QString loneHigh = QString(QChar(0xD800)) + QStringLiteral("бір");
  const QString loneLow = QStringLiteral("бір") + QChar(0xDC00) + QStringLiteral("\"");
  // The zero-width non-joiner inside бір does not split the word, so there is one hamza, at its
  // start. The zero-width space before сөз stays in front of that word's hamza.
  const QString zeroWidth = QStringLiteral("бі\u200Cр\uFEFF \u200Bсөз");
  const std::vector<QString> inputs = {
      QString(),
      QStringLiteral(" "),
      QStringLiteral("<"),
      QStringLiteral(">"),
      QStringLiteral("&"),
      QStringLiteral("&#"),
      QStringLiteral("&#x"),
      QStringLiteral("\""),
      QStringLiteral("«"),
      QStringLiteral("»"),
      QStringLiteral("-"),
      QStringLiteral("---"),
      QStringLiteral("°"),
      QStringLiteral("ь"),
      loneHigh,
      loneLow,
      zeroWidth,
      QStringLiteral("Қазақ English 中文 العربية 😀 123 -ші «сөз» <b>бір</b>"),
  };
  for (const QString& text : inputs) {
    const QString converted = Kz2ToteService::kz2tote(text);
    EXPECT_FALSE(isError(converted)) << text.toStdString();
    EXPECT_FALSE(isError(Kz2ToteService::kz2toteKazakhOnly(text))) << text.toStdString();
  }
  EXPECT_EQ(Kz2ToteService::kz2tote(QStringLiteral("<")), QStringLiteral("<"));
  // The hamza goes before the first letter, not before the stray surrogate.
  EXPECT_EQ(Kz2ToteService::kz2tote(loneHigh), QString(QChar(0xD800)) + QStringLiteral("ءبىر"));
  // Zero-width characters are carried through untouched.
  EXPECT_EQ(Kz2ToteService::kz2tote(zeroWidth), QStringLiteral("ءبى\u200Cر\uFEFF \u200Bءسوز"));
}

TEST(Kz2ToteRobustness, RandomTextNeverFails) {
  std::u16string alphabet =
      u"абвгдеёжзийклмнопрстуфхцчшщъыьэюяәіңғүұқөһАӘБВГҒДЕЁЖЗИЙКҚЛМНҢОӨПРСТУҰҮФХҺЦЧШЩЪЫЬЭЮЯІ"
      u"abcdilmvxyzCDILMVX0123456789 \t\n\r\u00A0\u2009\u202F<>&#;xX\"'«»“”„‟‘’()[]{}.,:;!?-—%°…"
      u"\u0621\u062C\u0649\u0644\u060C\u061B\u061F\u200B";
  alphabet += char16_t(0xD800);  // lone surrogates
  alphabet += char16_t(0xDC00);
  // The seed is fixed and the standard defines the sequence of mt19937, so a failing round comes
  // back in the next run. That matters for texts with lone surrogates, which the UTF-8 message
  // cannot show exactly.
  std::mt19937 random(2024);
  for (int round = 0; round < 3000; ++round) {
    QString text;
    const int length = 1 + int(random() % 80);
    for (int k = 0; k < length; ++k) text.append(QChar(alphabet[random() % alphabet.size()]));
    const QString converted = Kz2ToteService::kz2tote(text);
    ASSERT_FALSE(isError(converted)) << text.toStdString();
    ASSERT_FALSE(isError(Kz2ToteService::kz2toteKazakhOnly(text))) << text.toStdString();
  }
}

TEST(Kz2ToteRobustness, LargeInputs) {
  constexpr qsizetype kMegabyte = 1 << 20;
  // Each text repeats one shape about a million units long: tags, brackets or guillemets left
  // open, cut-off references, one endless number or numeral. Code that searches to the end again
  // from each opening sign would need around 2^20 * 2^20 / 2 steps. No time is checked, so such a
  // change shows only as a test that hardly ends.
  const std::vector<QString> inputs = {
      repeated(u"<b class=\"x\">", kMegabyte),
      QStringLiteral("сөз <") + repeated(u"бір. (екі) «үш» ", kMegabyte),
      repeated(u"(", kMegabyte),
      repeated(u"(бір ", kMegabyte),
      repeated(u"« а ", kMegabyte),
      repeated(u"&#", kMegabyte),
      repeated(u"&#1241", kMegabyte),
      repeated(u"XIX ", kMegabyte) + QStringLiteral("ғасыр"),
      repeated(u"1", kMegabyte) + QStringLiteral(" жыл"),
      repeated(u"M", kMegabyte),
      repeated(u"бір-", kMegabyte),
      repeated(u"Қазақ тілі — мемлекеттік тіл. Это русский текст. ", kMegabyte),
  };
  for (const QString& text : inputs) {
    const QString converted = Kz2ToteService::kz2tote(text);
    // None of the inputs is empty, so an empty result would mean that the text was lost.
    EXPECT_FALSE(converted.isEmpty());
    EXPECT_FALSE(isError(converted));
    EXPECT_FALSE(isError(Kz2ToteService::kz2toteKazakhOnly(text)));
  }
  // Markup alone comes back unchanged.
  EXPECT_EQ(Kz2ToteService::kz2tote(inputs[0]), inputs[0]);
}

TEST(Kz2ToteRobustness, SameResultOnEveryThread) {
  const std::vector<QString> texts = {
      QStringLiteral("Сәлем, әлем! Бұл кітап 2024 жылы шықты."),
      QStringLiteral("XIX ғасырдағы «Абай жолы» романы."),
      QStringLiteral("Бұл кітап. Это книга."),
      QStringLiteral("iPhоne мен COVID-19 туралы: 25°C."),
  };
  // The expected results are made on this thread before a worker starts, so the workers are
  // compared with a run that nothing disturbed.
  std::vector<QString> expected;
  for (const QString& text : texts) expected.push_back(Kz2ToteService::kz2tote(text));
  std::vector<QString> expectedKazakhOnly;
  for (const QString& text : texts) expectedKazakhOnly.push_back(Kz2ToteService::kz2toteKazakhOnly(text));

  // The workers only count, and the one check is made after they have ended. Over 8 threads, 200
  // rounds, 4 texts and 2 conversions that is 12800 comparisons.
  std::atomic<int> mismatches{0};
  std::vector<std::thread> workers;
  for (int t = 0; t < 8; ++t) {
    workers.emplace_back([&] {
      for (int round = 0; round < 200; ++round) {
        for (std::size_t i = 0; i < texts.size(); ++i) {
          if (Kz2ToteService::kz2tote(texts[i]) != expected[i]) ++mismatches;
          if (Kz2ToteService::kz2toteKazakhOnly(texts[i]) != expectedKazakhOnly[i]) ++mismatches;
        }
      }
    });
  }
  // The workers use the local vectors and the counter by reference, so they must be joined before
  // these go away. A failing ASSERT placed before this line would return early and destroy running
  // threads, which ends the program.
  for (std::thread& worker : workers) worker.join();
  EXPECT_EQ(mismatches.load(), 0);
}
