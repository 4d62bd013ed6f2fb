// Mixed Kazakh and Russian: only Kazakh sentences are converted.
#include "text/kazakh_only_conversion.h"
#include "text/kz2tote_service.h"

#include <gtest/gtest.h>

#include <random>

using maralen::Kz2ToteService;
namespace tote = maralen::tote;

namespace {

struct Case {
  QStringView input;
  QStringView expected;
};

}  // namespace

TEST(Kz2ToteKazakhOnly, SentencesAndParentheticals) {
  const std::vector<Case> cases = {
      // The whitespace after a sentence mark goes with the next sentence.
      {u"Бұл кітап. Это книга.", u"بۇل كىتاپ. Это книга."},
      {u"Это книга! Бұл кітап?", u"Это книга! بۇل كىتاپ؟"},
      // Nothing tells Привет from Kazakh, so it is converted.
      {u"Привет!", u"پريۆەت!"},
      {u"Табыс (успех) деген сөз.", u"تابىس (успех) دەگەن ءسوز."},
      {u"Біз (ООН) туралы.", u"ءبىز (ООН) تۋرالى."},
      {u"Біз (АҚШ) туралы.", u"ءبىز (اقش) تۋرالى."},
      {u"Мен (в том числе) келдім.", u"مەن (в том числе) كەلدىم."},
      // Never closed: ordinary text, converted with its sentence.
      {u"Біз (успех деген.", u"ءبىز (ۋسپەح دەگەن."},
      // A parenthetical converted with its sentence is not looked into again.
      {u"Біз (бір (успех) екі) деп.", u"ءبىز (ءبىر (ۋسپەح) ەكى) دەپ."},
      // Each line is judged by itself.
      {u"Бұл кітап\nЭто книга\r\nБұл кітап", u"بۇل كىتاپ\nЭто книга\r\nبۇل كىتاپ"},
      // Closers stay with their sentence.
      {u"«Бұл кітап.» Это книга.", u"«بۇل كىتاپ.» Это книга."},
      {u"Hello, world! 123.", u"Hello, world! 123."},
      // Sentence marks inside markup do not split; unconverted markup stays.
      {u"<a href=\"x.html\">Это книга.</a>", u"<a href=\"x.html\">Это книга.</a>"},
      {u"<a href=\"x\">Бұл кітап</a>", u"<a href=\"x\">بۇل كىتاپ</a>"},
      {u"Это очень хорошая идея…Бұл кітап", u"Это очень хорошая идея…بۇل كىتاپ"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Kz2ToteService::kz2toteKazakhOnly(c.input.toString()), c.expected.toString())
        << c.input.toString().toStdString();
  }
  EXPECT_TRUE(Kz2ToteService::kz2toteKazakhOnly(QString()).isEmpty());
}

TEST(Kz2ToteKazakhOnly, JudgingBySignalsLettersAndEndings) {
  const std::vector<std::pair<QStringView, bool>> cases = {
      {u"", false},
      {u"  \t ", false},
      {u"Hello 123", false},
      {u"бұл", true},     // Kazakh letter
      {u"это", false},    // Russian letter and signal word
      {u"привет", true},  // no evidence either way
      {u"дом", true},
      {u"мен", true},                // Kazakh signal word
      {u"он был", false},            // Russian signal words only
      {u"на дом", false},            // any Russian evidence against none
      {u"балалар", true},            // Kazakh suffix on a word of four or more
      {u"на балалар", true},         // 1 against 1
      {u"на за балалар", true},      // 2 against 1
      {u"на за по балалар", false},  // 3 against 1
      {u"новая", false},             // Russian ending
      {u"ая", true},                 // endings count only from four letters on
      {u"Это кітап", true},          // a Kazakh letter wins outright
      {u"<b>дом</b>", true},
  };
  for (const auto& [text, convert] : cases) {
    EXPECT_EQ(tote::shouldConvertKazakhSegment(text), convert) << text.toString().toStdString();
  }
}

TEST(Kz2ToteKazakhOnly, WhichParentheticalsStay) {
  const std::vector<std::pair<QStringView, bool>> cases = {
      {u"успех", true},      {u"Успех", true},       {u"франшиза", true},
      {u"млм", true},        {u"в том числе", true},  // reads as Russian
      {u"ООН", true},        {u"ОО", true},          {u"ОООООООО", true},
      {u"ООООООООО", false},                                           // too long for an acronym
      {u"О", true},                                                    // о is a Russian signal word by itself
      {u"Оон", false},       {u"ООН ЮНЕСКО", false}, {u"АҚШ", false},  // Kazakh letter
      {u"бала", false},      {u"", false},           {u"  ", false},
      {u"123", false},
  };
  for (const auto& [inner, keep] : cases) {
    EXPECT_EQ(tote::shouldPreserveRussianParenthetical(inner), keep) << inner.toString().toStdString();
  }
  EXPECT_TRUE(tote::isCyrillicAcronymParenthetical({QStringLiteral("НАТО")}));
  EXPECT_FALSE(tote::isCyrillicAcronymParenthetical({QStringLiteral("НАТО"), QStringLiteral("ООН")}));
}

TEST(Kz2ToteKazakhOnly, ParenthesisPairsMatchADepthCount) {
  // The partner of each "(" by the plain rule: count depth from it, skipping
  // markup.
  auto partnerByDepth = [](QStringView text, qsizetype open) -> qsizetype {
    int depth = 0;
    qsizetype i = open;
    while (i < text.size()) {
      if (text[i] == u'<') {
        const qsizetype close = text.indexOf(u'>', i + 1);
        i = close < 0 ? text.size() : close + 1;
        continue;
      }
      if (text[i] == u'(') ++depth;
      if (text[i] == u')') {
        if (depth == 1) return i;
        --depth;
      }
      ++i;
    }
    return -1;
  };
  std::mt19937 random(7);
  const char16_t alphabet[] = u"(()))<>a";
  for (int round = 0; round < 500; ++round) {
    QString text;
    const int length = int(random() % 30);
    for (int k = 0; k < length; ++k) text.append(QChar(alphabet[random() % 8]));
    const auto pairs = tote::findParenthesisPairs(text);
    // Every "(" that the main scan meets outside markup.
    std::size_t next = 0;
    qsizetype i = 0;
    while (i < text.size()) {
      if (text[i] == u'<') {
        const qsizetype close = text.indexOf(u'>', i + 1);
        i = close < 0 ? text.size() : close + 1;
        continue;
      }
      if (text[i] == u'(') {
        const qsizetype expected = partnerByDepth(text, i);
        if (expected < 0) {
          EXPECT_TRUE(next == pairs.size() || pairs[next].first != i) << text.toStdString();
        } else {
          ASSERT_LT(next, pairs.size()) << text.toStdString();
          EXPECT_EQ(pairs[next].first, i) << text.toStdString();
          EXPECT_EQ(pairs[next].second, expected) << text.toStdString();
          ++next;
        }
      }
      ++i;
    }
    EXPECT_EQ(next, pairs.size()) << text.toStdString();
  }
}
