/*
 * Builds the text from the inside out: helpers for reals and optional values serve the style and
 * book descriptions, and describeSegment joins these with the segment's remaining fields.
 * describeSegments does the same for a list, one entry per segment in list order. The functions
 * share no state and change nothing they are given. A field added to a record must be added here
 * as well, or two records that differ only in it would compare as equal.
 */
#pragma once

// Every field of a segment record as one text: two records are the same
// exactly when their descriptions are equal (reals compared by their exact
// digits, NaN equal to NaN), and the description is the failure message.

#include "documents/segment_model.h"
#include "utils/json.h"

#include <QList>
#include <QString>

#include <optional>

namespace maralen::fuzz {

// Seventeen significant digits tell any two different finite doubles apart; 0.1 becomes
// 0.10000000000000001.
inline QString describeReal(double value) {
  return QString::number(value, 'g', 17);
}

template <typename T, typename F>
QString describeOptional(const std::optional<T>& value, F describe) {
  return value ? QStringLiteral("<") + describe(*value) + QLatin1Char('>') : QStringLiteral("none");
}

inline QString describeText(const std::optional<QString>& value) {
  return describeOptional(value, [](const QString& text) { return text; });
}

inline QString describeNumber(const std::optional<double>& value) {
  return describeOptional(value, describeReal);
}

inline QString describeStyle(const SegmentStyle& style) {
  // One arg call with all the values fills the places in a single pass, so a "%2" inside a value
  // stays as it is.
  return QStringLiteral("{align %1 dir %2 class %3 line %4 indent %5}")
      .arg(describeText(style.alignment), describeText(style.direction), describeText(style.cssClass),
           describeNumber(style.lineHeight), describeText(style.textIndent));
}

inline QString describeBook(const BookCardData& book) {
  return QStringLiteral("{id %1 title %2 author %3 thumb %4 desc %5 sub %6}")
      .arg(describeText(book.id), describeText(book.title), describeText(book.author), describeText(book.thumbnailUrl),
           describeText(book.description), describeText(book.subtitle));
}

// Without the index when `withIndex` is off: for edits that may renumber.
inline QString describeSegment(const Segment& s, bool withIndex = true) {
  // The type and index are not optional and so carry no brackets. Without the index a dash takes
  // its place, and two segments that differ only in number read the same.
  QString out = QStringLiteral("type %1 index %2 text %3 html %4 url %5 source %6")
                    .arg(s.type)
                    .arg(withIndex ? QString::number(s.index) : QStringLiteral("-"))
                    .arg(describeText(s.text), describeText(s.html), describeText(s.url), describeText(s.source));
  out += QStringLiteral(" style %1 size %2 x %3 display %4 x %5")
             .arg(describeOptional(s.style, describeStyle), describeNumber(s.width), describeNumber(s.height),
                  describeNumber(s.displayWidth), describeNumber(s.displayHeight));
  // Rows "a", "b" and "c" give <[a|b][c]>, while a table without rows gives <>.
  out += QStringLiteral(" data %1").arg(describeOptional(s.data, [](const QList<QStringList>& rows) {
    QString text;
    for (const QStringList& row : rows) text += QLatin1Char('[') + row.join(QLatin1Char('|')) + QLatin1Char(']');
    return text;
  }));
  out += QStringLiteral(" parts %1").arg(s.parts ? QString::fromUtf8(dumpJson(*s.parts)) : QStringLiteral("none"));
  out +=
      QStringLiteral(" level %1").arg(describeOptional(s.level, [](qint64 level) { return QString::number(level); }));
  // The sentence number is filled in first, then both texts in one call, so percent signs in a
  // text are not taken for places.
  out += QStringLiteral(" sentences %1").arg(describeOptional(s.sentences, [](const QList<Sentence>& list) {
    QString text;
    for (const Sentence& sentence : list)
      text += QStringLiteral("(%1 %2 %3)").arg(sentence.index).arg(sentence.text, describeText(sentence.html));
    return text;
  }));
  out +=
      QStringLiteral(" edited %1 by %2 at %3 underlined %4 book %5")
          .arg(describeText(s.editedText), describeText(s.editedBy), describeText(s.editedAt),
               s.isUnderlined ? QStringLiteral("yes") : QStringLiteral("no"), describeOptional(s.book, describeBook));
  return out;
}

// A caller can compare two lists entry by entry, and an added or lost segment shows in the length.
inline QStringList describeSegments(const QList<Segment>& segments, bool withIndex = true) {
  QStringList out;
  out.reserve(segments.size());
  for (const Segment& segment : segments) out.append(describeSegment(segment, withIndex));
  return out;
}

}  // namespace maralen::fuzz
