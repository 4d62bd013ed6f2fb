#pragma once

#include "documents/segment_model.h"
#include "utils/json.h"

#include <QList>
#include <QString>

#include <vector>

namespace maralen {

// An article's stored content opened for reading and editing. Content comes
// in many shapes (a segments object or array, the same inside a JSON string
// or a code fence, older articles with a title, summary and body, plain
// text); it is read into segment records kept beside the raw segment
// objects, edits change both, and the content is written back in the shape
// it came in.
class EditableSegmentsDocument {
 public:
  // Never fails on malformed content (it becomes one paragraph of the raw
  // text). Raises FormatError when a segment object has values of the wrong
  // kind.
  static EditableSegmentsDocument fromContentJson(const QString& content);

  // A copy of the records, made on each call.
  QList<Segment> segments() const { return parsedSegments; }
  static QString plainTextOf(const Segment& segment);

  // Each edit answers false and changes nothing for an index outside both
  // lists.
  bool replaceText(qsizetype index, const QString& newText, const QString& editorIdentity);
  bool deleteSegment(qsizetype index);
  bool toggleUnderline(qsizetype index);
  // Appends a copy of `segment` (given the next index when it has none).
  // False for an empty object; raises FormatError like fromContentJson.
  bool insertSegment(const Json& segment);
  qint64 resolveNextSegmentIndex() const;
  QString toContentJson() const;

  // The decoded content: an object, an array, or {"segments": [...]} made here.
  Json root = Json::object();
  // One JSON object per segment, in display order; edits change keys in them.
  std::vector<Json> rawSegments;
  // Parallel to rawSegments: entry i is read from raw entry i.
  QList<Segment> parsedSegments;
  // Set by every successful edit; screens may set it after changing both
  // lists themselves.
  bool isDirty = false;

 private:
  bool isValidIndex(qsizetype index) const;
  void sortByIndexIfPossible();
};

}  // namespace maralen
