// A lesson's text as the introduction reads it, on any text. What comes out
// is whole UTF-16 (no surrogate half alone, whatever references the input
// names), every paragraph is trimmed and not empty, and a text with no "&"
// and no "<" comes out as itself: trimmed, with each run of white space
// holding three or more line breaks folded, from its first line break to
// its last, into one paragraph break.
//
// Input: UTF-8 text.
#include "controllers/courses/lesson_rich_text.h"
#include "fuzz_support.h"

#include <QRegularExpression>

#include <bitset>
#include <memory>

using namespace maralen;

namespace {

bool wholeUtf16(const QString& text) {
  for (qsizetype i = 0; i < text.size(); ++i) {
    const QChar c = text.at(i);
    if (c.isHighSurrogate()) {
      if (i + 1 >= text.size() || !text.at(i + 1).isLowSurrogate()) return false;
      ++i;
    } else if (c.isLowSurrogate()) {
      return false;
    }
  }
  return true;
}

// White space as the patterns see it, one code unit at a time.
const std::bitset<65536>& whiteSpace() {
  static const std::unique_ptr<std::bitset<65536>> table = [] {
    auto bits = std::make_unique<std::bitset<65536>>();
    const QRegularExpression space(QStringLiteral("^\\s$"), QRegularExpression::UseUnicodePropertiesOption);
    for (uint c = 0; c < 65536; ++c)
      if (!QChar::isSurrogate(c) && space.match(QString(QChar(char16_t(c)))).hasMatch()) bits->set(c);
    return bits;
  }();
  return *table;
}

// The fold, written out by hand.
QString folded(const QString& text) {
  const std::bitset<65536>& space = whiteSpace();
  QString out;
  qsizetype i = 0;
  while (i < text.size()) {
    if (!space.test(text.at(i).unicode())) {
      out += text.at(i++);
      continue;
    }
    qsizetype end = i;
    qsizetype first = -1, last = -1;
    int breaks = 0;
    while (end < text.size() && space.test(text.at(end).unicode())) {
      if (text.at(end) == u'\n') {
        if (first < 0) first = end;
        last = end;
        ++breaks;
      }
      ++end;
    }
    if (breaks >= 3)
      out += text.mid(i, first - i) + QStringLiteral("\n\n") + text.mid(last + 1, end - last - 1);
    else
      out += text.mid(i, end - i);
    i = end;
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const AppContext context;
  const QString input = fuzz::textOf(data, size);
  const std::string shown = "\ninput " + fuzz::show(input);
  const QString decoded = LessonRichText::decodeHtmlEntities(input);
  FUZZ_CHECK(wholeUtf16(decoded), "the decoded text has a surrogate half alone" + shown);
  if (!input.contains(u'&')) FUZZ_CHECK(decoded == input, "a text without references changed" + shown);
  const QString processed = LessonRichText::processRichText(input);
  FUZZ_CHECK(wholeUtf16(processed), "the processed text has a surrogate half alone" + shown);
  FUZZ_CHECK(processed == processed.trimmed(), "the processed text is not trimmed" + shown);
  if (!input.contains(u'&') && !input.contains(u'<')) {
    const QString expected = folded(input).trimmed();
    FUZZ_CHECK(processed == expected, "a plain text came out otherwise" + shown + "\nwanted " + fuzz::show(expected) +
                                          "\ngot " + fuzz::show(processed));
  }
  for (const LessonParagraph& paragraph : LessonRichText::paragraphs(input)) {
    FUZZ_CHECK(!paragraph.text.isEmpty() || paragraph.heading, "an empty body paragraph" + shown);
    FUZZ_CHECK(paragraph.text == paragraph.text.trimmed(), "a paragraph is not trimmed" + shown);
    FUZZ_CHECK(wholeUtf16(paragraph.text), "a paragraph has a surrogate half alone" + shown);
  }
  return 0;
}
