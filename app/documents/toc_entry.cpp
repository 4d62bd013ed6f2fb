/*
 * Lists a book's headings by walking its segments once; a segment tagged neither TITLE nor
 * SUBHEADING adds nothing.
 */
#include "documents/toc_entry.h"

#include "documents/segment_plain_text.h"

namespace maralen {

QList<TocEntry> buildTocEntries(const QList<Segment>& segments) {
  QList<TocEntry> entries;
  const QString titleTag = QStringLiteral("TITLE");
  const QString subheadingTag = QStringLiteral("SUBHEADING");
  for (qsizetype i = 0; i < segments.size(); ++i) {
    const Segment& segment = segments.at(i);
    const bool isTitle = segment.hasTag(titleTag);
    if (!isTitle && !segment.hasTag(subheadingTag)) continue;
    TocEntry entry;
    entry.segmentPosition = i;
    // A negative index gives way to the list position: at position 4, index -1 gives 4 while index
    // 0 gives 0.
    entry.anchorIndex = segment.index >= 0 ? segment.index : i;
    entry.title = segmentPlainText(segment).trimmed();
    if (entry.title.isEmpty()) entry.title = QStringLiteral("—");
    entry.isTitle = isTitle;
    entries.append(std::move(entry));
  }
  return entries;
}

}  // namespace maralen
