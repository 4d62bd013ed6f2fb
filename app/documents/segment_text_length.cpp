#include "documents/segment_text_length.h"

namespace maralen {
namespace {

bool isInvisible(QChar c) {
  const char16_t u = c.unicode();
  // Printable ASCII and the letters up to U+167F (Cyrillic among them)
  // hold no space but U+0085 and U+00A0: the common case skips the
  // character tables.
  if ((u > 0x20 && u < 0x7F) || (u > 0xA0 && u < 0x1680)) return false;
  return c.isSpace() || (u >= 0x2000 && u <= 0x200F) || u == 0x3000 || u == 0x208B;
}

}  // namespace

qint64 sanitizedTextLength(const QString& text) {
  // One pass instead of a regular expression: a "<" opens markup only when
  // a ">" closes it later, as "<[^>]*>" would match.
  qint64 count = 0;
  const qsizetype size = text.size();
  bool closesLeft = true;  // no ">" after the last failed look keeps every later "<"
  for (qsizetype i = 0; i < size; ++i) {
    const QChar c = text.at(i);
    if (c == u'<' && closesLeft) {
      const qsizetype close = text.indexOf(u'>', i + 1);
      if (close >= 0) {
        i = close;
        continue;
      }
      closesLeft = false;
    }
    if (!isInvisible(c)) ++count;
  }
  return count;
}

qint64 segmentTextLength(const Segment& segment) {
  if (segment.editedText && !segment.editedText->isEmpty()) return sanitizedTextLength(*segment.editedText);
  if (segment.isParagraph() && segment.sentences && !segment.sentences->isEmpty()) {
    qint64 sum = 0;
    for (const Sentence& sentence : *segment.sentences)
      sum += sanitizedTextLength(sentence.html.value_or(sentence.text));
    return sum;
  }
  qint64 length = 0;
  if (segment.html)
    length = sanitizedTextLength(*segment.html);
  else if (segment.text)
    length = sanitizedTextLength(*segment.text);
  if (segment.parts && segment.parts->is_array()) {
    for (const Json& part : *segment.parts) {
      if (!part.is_object()) continue;
      const auto text = part.find("text");
      if (text == part.end() || !text->is_string()) continue;
      length += sanitizedTextLength(QString::fromStdString(text->get<std::string>()));
    }
  }
  return length;
}

}  // namespace maralen
