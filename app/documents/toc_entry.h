#pragma once

#include "documents/segment_model.h"

#include <QList>
#include <QString>

namespace maralen {

// One line of a book's contents: a segment tagged TITLE or SUBHEADING.
struct TocEntry {
  // The segment's place in the reader's list.
  qint64 segmentPosition = 0;
  // The segment's document index when it is 0 or more, else its position:
  // the key its view's contents anchor is found under.
  qint64 anchorIndex = 0;
  // The segment's plain text trimmed; "—" when blank.
  QString title;
  // TITLE (also with SUBHEADING); false for a SUBHEADING alone.
  bool isTitle = false;

  bool operator==(const TocEntry&) const = default;
};

// The contents of a segment list, in list order; derived afresh each time.
QList<TocEntry> buildTocEntries(const QList<Segment>& segments);

}  // namespace maralen
