#pragma once

#include "documents/rich_text_segment_model.h"

#include <Qt>

class QWidget;

namespace maralen {

class SettingsController;

// How a run list is laid out as text.
struct RichRunsLayout {
  TextStyle style;  // the root style of the text
  TextAlign align = TextAlign::Left;
  Qt::LayoutDirection direction = Qt::LeftToRight;
  bool indentFirstLine = false;
  double firstLineIndent = 0;
};

// What the builders of a segment's view share.
struct RichTextViewContext {
  const RichTextSegmentModel& model;
  SettingsController* settings = nullptr;  // null: texts follow no settings
  bool flatLayout = false;
};

// Where callouts plug into the text segment's view. The view hands a
// framed text to the tag callout when the model found tags to frame it
// (RichTextFrame::Kind::TagCallout), and each inline callout run to the
// inline builder; both return a widget that takes ownership of what they
// are given.

// The callout card of the segment's most important tag around its
// content: the kind's colours, icon and layout (flowing with the icon chip,
// quote, code, poem, ...). A TABLE-tagged segment shows its text's table
// card in place of the content, or nothing when the text holds no table.
// With the flat layout: the content with 12 above and below, no card.
QWidget* buildTagCallout(const RichTextFrame& frame, QWidget* content, const RichTextViewContext& context);

// The block of an inline callout standing in the text; `around` is the
// layout of the text it stands in: a flowing card with the kind's chip
// beside the text, 8 above and below (a bullet row for LIST_DOT).
QWidget* buildInlineCallout(const InlineCallout& callout, const RichRunsLayout& around,
                            const RichTextViewContext& context);

}  // namespace maralen
