#pragma once

#include <QList>
#include <QString>

namespace maralen {

// One paragraph of a lesson's text as the introduction shows it.
struct LessonParagraph {
  bool heading = false;
  QString text;

  bool operator==(const LessonParagraph&) const = default;
};

// The lesson text's small renderer: the server's HTML reduced to plain
// text with paragraph breaks and heading marks, its character entities
// read, and the result cut into paragraphs. Every pattern is built once;
// none of it needs the UI thread, so large texts are read on a worker.
class LessonRichText {
 public:
  LessonRichText() = delete;

  // Line breaks for <br>, <p>, <div> and headings, "## " before a
  // heading, every other tag removed, the entities read, three or more line
  // breaks (with white space between) folded to one paragraph break, and
  // the ends trimmed.
  static QString processRichText(const QString& text);
  // The named entities of the table, then "&#N;" and "&#xH;". A reference
  // that names no character (no number, above U+10FFFF, or a surrogate
  // half, which alone is no character) stays as written.
  static QString decodeHtmlEntities(const QString& text);
  // The processed text cut at every paragraph break, the empty parts left
  // out, each part trimmed and read as a heading or as body text.
  static QList<LessonParagraph> paragraphs(const QString& text);
  // One part: a heading when it begins with "#" or "**" (the leading "#"s
  // and the blanks after them and every "**" removed), else body text.
  static LessonParagraph paragraph(const QString& part);
};

}  // namespace maralen
