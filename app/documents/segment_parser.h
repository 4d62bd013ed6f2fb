#pragma once

#include "documents/segment_model.h"

#include <QList>
#include <QString>

#include <optional>

namespace maralen {

// What the article editor gets back for its content box.
struct SegmentParseResult {
  QList<Segment> segments;                // empty on error
  std::optional<QString> error;           // set exactly when parsing failed (Kazakh, shown as is)
  std::optional<QString> normalizedJson;  // the JSON text to store, on success
};

// Reads the editor's input: a segments document as JSON, the line-by-line
// tag markup ([!TITLE] a title, [!TIP] a tip, plain lines for paragraphs), or
// a bare HTML fragment. Never throws.
SegmentParseResult parseSegmentsFromJson(const QString& input);

}  // namespace maralen
