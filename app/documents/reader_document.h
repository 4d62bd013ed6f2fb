#pragma once

#include "documents/segment_model.h"
#include "utils/json.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <vector>

namespace maralen {

// A book's stored document as the reader holds it: the segment objects
// sorted by their "index" (an absent one counts as 0; equal ones keep their
// order), without the list's non-object entries, beside their records, and
// the outer value with every other key in its place. Writing it back gives
// the same shape it was read in: a bare list stays a bare list.
struct ReaderDocument {
  static const QString kNoSegmentsMessage;  // "无法找到segments数组"

  Json root;  // the outer object with an empty "segments", or an empty array
  bool isArray = true;
  std::vector<Json> rawSegments;
  QList<Segment> segments;

  // Raises FormatError for bytes that are not UTF-8, text that is not JSON,
  // a value with no segment list, or a segment with values of the wrong
  // kind. Safe on any thread.
  static ReaderDocument decode(const QByteArray& bytes);
  // Compact UTF-8 JSON of `root` with its segment list set to `rawSegments`.
  static QByteArray encode(Json root, bool isArray, std::vector<Json> rawSegments);
};

}  // namespace maralen
