/*
 * Reduces a segment to plain text by trying its sources in a fixed order; the first one present
 * wins, so a non-empty edit hides the rest. HTML goes through stripHtml, and segmentDisplayText
 * adds the script conversion on request.
 */
#include "documents/segment_plain_text.h"

#include "documents/html_fragment.h"
#include "text/reader_tote_conversion.h"
#include "utils/json.h"

namespace maralen {

namespace {

QString sentenceText(const Sentence& sentence) {
  if (!sentence.text.isEmpty()) return sentence.text;
  if (sentence.html) return stripHtml(*sentence.html);
  return QString();
}

// Entries that are not objects or have no string "text" are skipped without leaving a gap.
QString partsText(const Json& parts) {
  QString out;
  for (const Json& part : parts) {
    if (!part.is_object()) continue;
    const auto text = part.find("text");
    if (text == part.end() || !text->is_string()) continue;
    if (!out.isEmpty()) out.append(u' ');
    out.append(QString::fromStdString(text->get<std::string>()));
  }
  return out;
}

}  // namespace

QString segmentPlainText(const Segment& segment) {
  if (segment.editedText && !segment.editedText->isEmpty()) return *segment.editedText;
  // A non-empty sentence list ends the search even if its sentences are empty: two of them give a
  // single blank, and the segment's text is not consulted.
  if (segment.isParagraph() && segment.sentences && !segment.sentences->isEmpty()) {
    QStringList texts;
    texts.reserve(segment.sentences->size());
    for (const Sentence& sentence : *segment.sentences) texts.append(sentenceText(sentence));
    return texts.join(u' ');
  }
  if (segment.text && !segment.text->isEmpty()) return *segment.text;
  if (segment.html && !segment.html->isEmpty()) return stripHtml(*segment.html);
  if (segment.parts && segment.parts->is_array() && !segment.parts->empty()) return partsText(*segment.parts);
  return QString();
}

QString stripHtml(const QString& fragment) {
  return htmlFragmentToText(fragment);
}

QString segmentDisplayText(const Segment& segment, ReaderToteConversion& conversion, bool toteOn) {
  const QString plain = segmentPlainText(segment);
  return toteOn ? conversion.convertToToteCached(plain) : plain;
}

}  // namespace maralen
