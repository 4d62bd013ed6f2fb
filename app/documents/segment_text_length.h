#pragma once

#include "documents/segment_model.h"

#include <QString>

namespace maralen {

// The visible length of a text in UTF-16 code units: without "<…>" markup,
// white space, U+2000..U+200F, U+3000 and U+208B.
qint64 sanitizedTextLength(const QString& text);

// How many visible characters a segment shows: its edited text, else the
// sentences of a paragraph, else its HTML (or text) plus its parts' texts.
// Pagination weighs segments by it; no text is laid out.
qint64 segmentTextLength(const Segment& segment);

}  // namespace maralen
