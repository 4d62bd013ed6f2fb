/*
 * Builds the cards that stand around or inside a segment's text. The tag callout receives content
 * that is already a widget tree, so a card's text style is applied by walking that tree; the
 * inline callout still has its runs and restyles them before building any widget. Inline content
 * is built by RichTextSegment::buildRunsView, which calls back here for callouts nested in it, so
 * the two recurse together.
 */
#include "widgets/segments/rich_text_callouts.h"

#include "documents/rich_text_callout_model.h"
#include "documents/text_table_parser.h"
#include "widgets/segments/callout_card_view.h"
#include "widgets/segments/indented_rich_text.h"
#include "widgets/segments/rich_text_segment.h"
#include "widgets/segments/segment_box.h"
#include "widgets/segments/table_card_view.h"

namespace maralen {

namespace {

// A span without a style of its own is left without one, but its children are still visited.
void restyleSpan(TextSpan& span, const TextStyle& base, const TextStyle& inherited) {
  if (span.style) span.style = RichTextCalloutModel::inheritStyle(*span.style, base, inherited);
  for (TextSpan& child : span.children) restyleSpan(child, base, inherited);
}

// The content's texts take the layout's style where their own markup left
// the segment's; inline callout cards inside keep their own.
void restyleTexts(QWidget* widget, const TextStyle& base, const TextStyle& inherited,
                  std::optional<Qt::LayoutDirection> direction) {
  // Stopping at a card also leaves everything below it untouched.
  if (!widget || qobject_cast<CalloutCardView*>(widget)) return;
  if (auto* text = qobject_cast<IndentedRichText*>(widget)) {
    IndentedRichText::Inputs inputs = text->inputs();
    if (inputs.style) inputs.style = RichTextCalloutModel::inheritStyle(*inputs.style, base, inherited);
    for (TextSpan& span : inputs.children) restyleSpan(span, base, inherited);
    if (direction) {
      inputs.textDirection = *direction;
      // AlignAbsolute keeps left meaning left even when the direction is right to left; without it
      // Qt would mirror the alignment.
      inputs.textAlign = Qt::AlignLeft | Qt::AlignAbsolute;
      text->setLayoutDirection(*direction);
    }
    text->setInputs(std::move(inputs));
    return;
  }
  // Containers such as text columns and dot rows are passed through to reach the texts inside
  // them.
  for (QObject* child : widget->children())
    if (auto* childWidget = qobject_cast<QWidget*>(child)) restyleTexts(childWidget, base, inherited, direction);
}

bool isEmptyStyle(const TextStyle& style) {
  return style == TextStyle{};
}

}  // namespace

QWidget* buildTagCallout(const RichTextFrame& frame, QWidget* content, const RichTextViewContext& context) {
  const std::optional<TagCalloutStyle> style = resolveTagCalloutStyle(frame.calloutTags);
  if (!style) {
    SegmentBox::Look look;
    look.margin = frame.margin;
    return new SegmentBox(std::move(look), content);
  }
  const RichTextCalloutModel callouts(context.model);
  CalloutCard card = callouts.tagCallout(*style, frame.style, context.flatLayout);
  if (!card.showsContent) {
    // The table card takes the content's place, so the content gets no parent and has to be
    // deleted here.
    delete content;
    return new TableCardView(tableCardOf(context.model, frame.style, context.flatLayout), context.settings);
  }
  // The walk is skipped when the card brings neither a style nor a direction, which saves laying
  // the texts out again.
  if (!isEmptyStyle(card.contentStyle) || card.contentDirection)
    restyleTexts(content, frame.style, card.contentStyle, card.contentDirection);
  return new CalloutCardView(std::move(card), content, context.settings);
}

QWidget* buildInlineCallout(const InlineCallout& callout, const RichRunsLayout& around,
                            const RichTextViewContext& context) {
  const RichTextCalloutModel callouts(context.model);
  CalloutCard card = callouts.inlineCallout(callout.tag, callout.style, context.flatLayout);
  RichRunsLayout layout = around;
  layout.style = callouts.inlineTextStyle(callout.tag, callout.style);
  layout.align = card.align;
  // The text around may indent its first line; inside the card that is switched off, while
  // direction and the other layout values carry over.
  layout.indentFirstLine = false;
  const std::vector<RichRun> runs =
      isEmptyStyle(card.contentStyle)
          ? callout.contentRuns
          : RichTextCalloutModel::restyle(callout.contentRuns, callout.style, card.contentStyle);
  QWidget* content = RichTextSegment::buildRunsView(runs, layout, context);
  return new CalloutCardView(std::move(card), content, context.settings);
}

}  // namespace maralen
