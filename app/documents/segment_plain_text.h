#pragma once

#include "documents/segment_model.h"

#include <QString>

namespace maralen {

class ReaderToteConversion;

// The plain text of a segment, as contents, search, copy and export read
// it: its edited text, else its sentences joined by one space, else its
// text, else its HTML's text, else the texts of its parts joined by spaces.
QString segmentPlainText(const Segment& segment);
// The text content of an HTML fragment, entities decoded; when it cannot be
// parsed, the fragment with every "<…>" run removed.
QString stripHtml(const QString& fragment);
// segmentPlainText, in the tote script through `conversion` when `toteOn`.
QString segmentDisplayText(const Segment& segment, ReaderToteConversion& conversion, bool toteOn);

}  // namespace maralen
