/*
 * Wraps callout content in a SegmentBox, either a widget the caller has built or one made here
 * from the callout's text runs.
 */
#include "widgets/rich_text_callouts.h"

#include "widgets/rich_text_segment.h"
#include "widgets/segment_box.h"

namespace maralen {

QWidget* buildTagCallout(const RichTextFrame& frame, QWidget* content, const RichTextViewContext& context) {
  SegmentBox::Look look;
  look.margin = frame.margin;
  // A card's inner spacing, so the text keeps off the column's edges.
  look.padding = context.flatLayout ? frame.padding : EdgeInsets::symmetric(14, 12);
  return new SegmentBox(std::move(look), content);
}

QWidget* buildInlineCallout(const InlineCallout& callout, const RichRunsLayout& around,
                            const RichTextViewContext& context) {
  // Works on a copy, so the callout keeps the surrounding layout's other settings while its style
  // and unindented first line do not reach the text around it.
  RichRunsLayout layout = around;
  layout.style = callout.style;
  layout.indentFirstLine = false;
  SegmentBox::Look look;
  look.margin = {0, 8, 0, 8};
  return new SegmentBox(std::move(look), RichTextSegment::buildRunsView(callout.contentRuns, layout, context));
}

}  // namespace maralen
