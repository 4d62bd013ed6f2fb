/*
 * Turns a rich text segment into child widgets and keeps them in step with the inputs and the
 * reading settings. rebuild() asks the model for a block, then makes either a heading card or a
 * framed text from it and replaces the previous content. Runs become text views, stacked in a
 * column with callout blocks where the text contains them. A settings change rebuilds at once when
 * the segment is in sight; otherwise it is marked stale and caught up when the segment is next
 * measured or shown. Measuring can therefore replace the content widget.
 */
#include "widgets/segments/rich_text_segment.h"

#include "controllers/settings_controller.h"
#include "theme/app_theme.h"
#include "widgets/segments/indented_rich_text.h"
#include "widgets/segments/segment_box.h"
#include "widgets/tote_text.h"
#include "widgets/views_set_aside.h"

#include <QEvent>
#include <QLinearGradient>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace maralen {

namespace {

// Parts of a text one below the other: texts and the inline callout
// blocks that stand between them.
class TextColumn final : public QWidget {
 public:
  TextColumn(std::vector<QWidget*> parts, QWidget* parent = nullptr) : QWidget(parent), parts_(std::move(parts)) {
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    // The parts become children of the column, which then owns them and deletes them with itself.
    for (QWidget* part : parts_) part->setParent(this);
  }
  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override {
    int height = 0;
    // Heights come from the same function as in resizeEvent, so the height promised for a width is
    // the height the parts take up.
    for (const QWidget* part : parts_) height += SegmentBox::heightOf(part, width);
    return height;
  }
  QSize sizeHint() const override {
    int width = 0;
    for (const QWidget* part : parts_) width = std::max(width, part->sizeHint().width());
    // The width is that of the widest part, and the height is measured at that width rather than
    // added up from the parts' own hints.
    return {width, heightForWidth(width)};
  }
  // A zero minimum lets a parent make the column narrower than its natural width, so the texts
  // wrap instead of holding the window open.
  QSize minimumSizeHint() const override { return {0, 0}; }

 protected:
  void resizeEvent(QResizeEvent*) override {
    int top = 0;
    for (QWidget* part : parts_) {
      const int height = SegmentBox::heightOf(part, width());
      part->setGeometry(0, top, width(), height);
      top += height;
    }
  }

 private:
  std::vector<QWidget*> parts_;
};

// A list dot, a gap, and the text taking the rest of the width, laid out in
// the text's direction.
class ListDotRow final : public QWidget {
 public:
  ListDotRow(QWidget* dot, QWidget* text, Qt::LayoutDirection direction, QWidget* parent = nullptr)
      : QWidget(parent), dot_(dot), text_(text), direction_(direction) {
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    dot_->setParent(this);
    text_->setParent(this);
  }
  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override {
    // An empty or very short text still leaves room for the dot.
    return std::max(dot_->sizeHint().height(), SegmentBox::heightOf(text_, textWidth(width)));
  }
  QSize sizeHint() const override {
    const int width = dot_->sizeHint().width() + gap() + text_->sizeHint().width();
    return {width, heightForWidth(width)};
  }
  QSize minimumSizeHint() const override { return {0, 0}; }

 protected:
  void resizeEvent(QResizeEvent*) override {
    const QSize dot = dot_->sizeHint();
    const int textW = textWidth(width());
    const bool rtl = direction_ == Qt::RightToLeft;
    // Dot and text swap sides with the direction. If the dot is 6 wide and the gap 8, a row of 300
    // leaves 286 for the text: left to right the text starts at 14, right to left it starts at 0
    // and the dot at 294.
    dot_->setGeometry(rtl ? width() - dot.width() : 0, 0, dot.width(), dot.height());
    text_->setGeometry(rtl ? 0 : width() - textW, 0, textW, SegmentBox::heightOf(text_, textW));
  }

 private:
  static int gap() { return int(RichTextFrame::kListDotGap); }
  // Held at zero, because a row narrower than dot and gap would otherwise give the text a negative
  // width.
  int textWidth(int width) const { return std::max(0, width - dot_->sizeHint().width() - gap()); }

  QWidget* dot_;
  QWidget* text_;
  Qt::LayoutDirection direction_;
};

// Works together with RichTextSegment::spanOf: each calls the other to go down through nested
// groups.
std::vector<TextSpan> spansOf(const std::vector<StyledSpan>& spans) {
  std::vector<TextSpan> out;
  out.reserve(spans.size());
  for (const StyledSpan& span : spans) out.push_back(RichTextSegment::spanOf(span));
  return out;
}

// White space at the end (or the start) of a text comes off, across spans:
// beside a callout block a text starts or ends a line, and the blank lines
// that end an HTML fragment would only widen the frame. True once text that
// stays is met.
bool trimEdge(std::vector<TextSpan>& spans, bool leading) {
  // Trims one span's text and tells whether anything is left of it. A missing text counts as
  // nothing left, so the search moves on to the next span.
  auto trimText = [leading](std::optional<QString>& text) {
    if (!text) return false;
    QString& value = *text;
    if (leading) {
      qsizetype start = 0;
      while (start < value.size() && value.at(start).isSpace()) ++start;
      value.remove(0, start);
    } else {
      qsizetype end = value.size();
      while (end > 0 && value.at(end - 1).isSpace()) --end;
      value.truncate(end);
    }
    return !value.isEmpty();
  };
  for (qsizetype n = qsizetype(spans.size()), k = 0; k < n; ++k) {
    // Walks inward from the chosen edge: with three spans, a leading trim visits 0, 1, 2 and a
    // trailing one 2, 1, 0.
    TextSpan& span = spans[size_t(leading ? k : n - 1 - k)];
    // A span that is not text, such as an inline box, counts as content that stays, so white space
    // beyond it is kept.
    if (!span.isText()) return true;
    // A span's own text comes before its children.
    if (leading) {
      // The short circuit matters: the children are trimmed only if the span's own text came out
      // empty. With the text "a" and a child " b", the child's space separates words and stays.
      if (trimText(span.text) || trimEdge(span.children, true)) return true;
    } else {
      // The end of a span lies in its last child, so the children go first and the span's own text
      // is touched only when they are all blank.
      if (trimEdge(span.children, false) || trimText(span.text)) return true;
    }
  }
  // Every span was blank; the spans stay in the list with emptied texts.
  return false;
}

// An empty list is blank too. A span that is not text makes the list count as filled, whatever its
// size.
bool isBlankSpans(const std::vector<TextSpan>& spans) {
  for (const TextSpan& span : spans) {
    if (!span.isText()) return false;
    if (span.text && !span.text->trimmed().isEmpty()) return false;
    if (!isBlankSpans(span.children)) return false;
  }
  return true;
}

// Inline callouts shown as their text, where no block can stand.
std::vector<TextSpan> flatSpansOf(const std::vector<RichRun>& runs) {
  std::vector<TextSpan> out;
  for (const RichRun& run : runs) {
    if (run.isSpan()) {
      out.push_back(RichTextSegment::spanOf(run.span));
    } else {
      // Callouts inside callouts are flattened by the same call, so their texts keep their reading
      // order.
      std::vector<TextSpan> inner = flatSpansOf(run.callout->contentRuns);
      std::move(inner.begin(), inner.end(), std::back_inserter(out));
    }
  }
  return out;
}

IndentedRichText* textView(std::vector<TextSpan> spans, const RichRunsLayout& layout, bool indent) {
  IndentedRichText::Inputs inputs;
  inputs.children = std::move(spans);
  inputs.style = layout.style;
  inputs.textAlign = RichTextSegment::alignmentOf(layout.align);
  inputs.textDirection = layout.direction;
  // Both have to agree: the layout asks for an indent and the caller says this text is the one
  // that starts the run list.
  inputs.indentFirstLine = indent && layout.indentFirstLine;
  inputs.firstLineIndent = layout.firstLineIndent;
  auto* view = new IndentedRichText(std::move(inputs));
  // The widget's own direction is set as well as the text's, so the two cannot differ.
  view->setLayoutDirection(layout.direction);
  return view;
}

}  // namespace

RichTextSegment::RichTextSegment(Inputs inputs, QWidget* parent) : QWidget(parent), inputs_(std::move(inputs)) {
  QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
  policy.setHeightForWidth(true);
  setSizePolicy(policy);
  // The order matters: attachSettings() chooses the controller, settingsOf() reads its values, and
  // rebuild() uses both.
  attachSettings();
  settings_ = settingsOf(settingsController_);
  rebuild();
}

RichTextSegment::~RichTextSegment() = default;

void RichTextSegment::setInputs(Inputs inputs) {
  inputs_ = std::move(inputs);
  attachSettings();
  settings_ = settingsOf(settingsController_);
  // Inputs are not compared with the previous ones, so every call builds the content anew.
  rebuild();
}

RichTextSettings RichTextSegment::settingsOf(const SettingsController* settings) {
  RichTextSettings values;
  values.textFontFamily = AppTheme::kazakhTextFontFamily();
  // Without a controller the defaults with the light colours apply, and isDarkMode keeps its
  // initial value.
  if (!settings) {
    values.fontSize = SettingsController::kDefaultFontSize;
    values.lineHeight = SettingsController::kDefaultLineHeight;
    values.backgroundColor = SettingsController::kLightBackground;
    values.textColor = SettingsController::kLightText;
    return values;
  }
  values.fontSize = settings->fontSize();
  values.lineHeight = settings->lineHeight();
  values.isDarkMode = settings->isDarkMode();
  values.backgroundColor = settings->backgroundColor();
  values.textColor = settings->textColor();
  return values;
}

Qt::Alignment RichTextSegment::alignmentOf(TextAlign align) {
  switch (align) {
    // AlignAbsolute pins Left and Right to the physical sides. Start and End below go without it,
    // so Qt mirrors them in right-to-left text.
    case TextAlign::Left: return Qt::AlignLeft | Qt::AlignAbsolute;
    case TextAlign::Right: return Qt::AlignRight | Qt::AlignAbsolute;
    case TextAlign::Center: return Qt::AlignHCenter;
    case TextAlign::Justify: return Qt::AlignJustify;
    case TextAlign::Start: return Qt::AlignLeading;
    case TextAlign::End: return Qt::AlignTrailing;
  }
  // Reached only by a value outside the enumeration; it also gives the compiler a return on every
  // path.
  return Qt::AlignLeading;
}

TextSpan RichTextSegment::spanOf(const StyledSpan& span) {
  if (!span.isGroup) return TextSpan::plain(span.text, span.style);
  return TextSpan::group(span.style, spansOf(span.children));
}

QWidget* RichTextSegment::buildRunsView(const std::vector<RichRun>& runs, const RichRunsLayout& layout,
                                        const RichTextViewContext& context) {
  const bool hasBlocks = std::any_of(runs.begin(), runs.end(), [](const RichRun& run) { return !run.isSpan(); });
  // Without callouts one text view is enough. It is made even when the runs are empty or blank, so
  // the caller gets a widget in that case too.
  if (!hasBlocks) {
    std::vector<TextSpan> spans;
    spans.reserve(runs.size());
    for (const RichRun& run : runs) spans.push_back(spanOf(run.span));
    // Only the end is trimmed; white space at the very start of the text stays.
    trimEdge(spans, false);
    return textView(std::move(spans), layout, true);
  }
  std::vector<QWidget*> parts;
  std::vector<TextSpan> current;
  bool afterBlock = false;
  bool firstText = true;
  // Closes the text gathered so far and makes it a part, unless it is blank. For text, callout,
  // line break, callout, text the column gets four parts: the line break between the callouts is
  // dropped.
  auto flush = [&] {
    trimEdge(current, false);
    // White space at the start goes only after a block, where the text begins a new line; the
    // first text keeps its own, as in the case without callouts.
    if (afterBlock) trimEdge(current, true);
    if (!isBlankSpans(current)) {
      parts.push_back(textView(std::move(current), layout, firstText));
      // Cleared only once a text is really added, so when the runs open with a callout, the first
      // text after it still gets the indent.
      firstText = false;
    }
    // Drops blank spans that were not used, and brings the vector back to a known state after the
    // move.
    current.clear();
  };
  for (const RichRun& run : runs) {
    if (run.isSpan()) {
      current.push_back(spanOf(run.span));
      continue;
    }
    // The text before the callout has to become a part first, or it would end up below the block.
    flush();
    afterBlock = true;
    parts.push_back(buildInlineCallout(*run.callout, layout, context));
  }
  // Text after the last callout has no block behind it to close it.
  flush();
  return new TextColumn(std::move(parts));
}

// A controller given in the inputs wins over the application's existing one; with neither, the
// segment stays on the defaults and listens to nothing.
void RichTextSegment::attachSettings() {
  SettingsController* controller =
      inputs_.settingsController ? inputs_.settingsController.data() : SettingsController::existing();
  // An unchanged controller keeps its connection, so repeated setInputs() calls do not add a
  // second one and rebuild twice per change.
  if (controller == settingsController_ && settingsConnection_) return;
  // The former controller is cut off first, otherwise its changes would still reach this segment.
  if (settingsConnection_) disconnect(settingsConnection_);
  settingsController_ = controller;
  if (controller)
    // The texts follow the script by themselves; the segment follows the
    // reading look.
    settingsConnection_ =
        connect(controller, &SettingsController::readingLookChanged, this, &RichTextSegment::settingsChanged);
}

void RichTextSegment::settingsChanged() {
  // Out of sight the segment is made again when it is shown or measured:
  // a column set aside to be deleted, or a screen under another, does no
  // work for a change it may never show.
  if (isOutOfSight(this)) {
    // Only the mark is set here; the new values are read in followSettings(), so several changes
    // while out of sight cost one rebuild at most.
    stale_ = true;
    // Views set aside are never measured again: a layout that measured
    // one would have it catch up.
    if (!isSetAside(this)) updateGeometry();
    return;
  }
  followSettings();
}

// The size methods are const but must not answer for outdated content, hence the cast: a
// measurement may rebuild the children.
void RichTextSegment::catchUp() const {
  if (stale_) const_cast<RichTextSegment*>(this)->followSettings();
}

void RichTextSegment::followSettings() {
  // Cleared before rebuild(), so a measurement made during the rebuild finds nothing to catch up
  // on and does not start another.
  stale_ = false;
  RichTextSettings values = settingsOf(settingsController_);
  if (values == settings_) return;  // nothing shown here depends on the change
  settings_ = std::move(values);
  rebuild();
}

// HTML headings use the same text view as the body; the others use a ToteText connected to the
// settings. Both flatten inline callouts to their text, since a heading has no column to place
// blocks in.
QWidget* RichTextSegment::buildHeading(const RichTextViewContext& context) const {
  const HeadingCard& card = block_.heading;
  QWidget* text = nullptr;
  if (card.fromHtml) {
    RichRunsLayout layout;
    layout.style = card.style;
    layout.align = TextAlign::Center;
    layout.direction = card.direction;
    std::vector<TextSpan> spans = flatSpansOf(card.runs);
    trimEdge(spans, false);
    // A heading is never indented, whatever the layout says.
    text = textView(std::move(spans), layout, false);
  } else {
    auto* tote = new ToteText();
    tote->setSettings(context.settings);
    tote->setTextStyle(card.style);
    tote->setSpan(TextSpan::group(std::nullopt, flatSpansOf(card.runs)));
    tote->setTextAlignment(Qt::AlignHCenter);
    tote->setTextDirection(card.direction);
    tote->setLayoutDirection(card.direction);
    text = tote;
  }
  SegmentBox::Look look;
  look.margin = card.margin;
  look.padding = card.padding;
  BoxStyle box;
  box.fill = card.fill;
  box.borderColor = card.borderColor;
  box.borderWidth = 1;
  box.radius = card.radius;
  look.box = box;
  look.shadow = BoxShadow{QColor::fromRgba(card.shadowColor), QPointF(0, card.shadowOffsetY), card.shadowBlur};
  look.minHeight = card.minHeight;
  // Copied out of the card because the painting function outlives this call, and the next
  // rebuild() replaces the block that the card belongs to.
  const QRgb accent = card.accent;
  const double barHeight = card.barHeight;
  look.paintOver = [accent, barHeight](QPainter& painter, const QRectF& rect) {
    // The bar lies along the bottom edge inside the box: in a rectangle from 0 to 60 with a bar
    // height of 3 it covers 57 to 60.
    const QRectF bar(rect.left(), rect.bottom() - barHeight, rect.width(), barHeight);
    QLinearGradient gradient(bar.topLeft(), bar.topRight());
    gradient.setColorAt(0, QColor::fromRgba(RichTextSegmentModel::withOpacity(accent, 0)));
    // The accent runs from clear at the left to full at the right. At the middle it is at 0.3
    // rather than 0.5, so the left half stays faint.
    gradient.setColorAt(0.5, QColor::fromRgba(RichTextSegmentModel::withOpacity(accent, 0.3)));
    gradient.setColorAt(1, QColor::fromRgba(RichTextSegmentModel::withOpacity(accent, 1)));
    painter.fillRect(bar, gradient);
  };
  return new SegmentBox(std::move(look), text);
}

QWidget* RichTextSegment::buildFrame(const RichTextViewContext& context) const {
  const RichTextFrame& frame = block_.frame;
  RichRunsLayout layout;
  layout.style = frame.style;
  layout.align = frame.align;
  layout.direction = frame.direction;
  layout.indentFirstLine = frame.indentFirstLine;
  layout.firstLineIndent = frame.firstLineIndent;
  QWidget* content = buildRunsView(frame.runs, layout, context);
  // The dot is added before the kind of frame is chosen, so a tag callout receives the dot and the
  // text together as its content.
  if (frame.listDot) {
    auto* dot = new ToteText(QStringLiteral("\u2022"));
    dot->setSettings(context.settings);
    dot->setTextStyle(frame.listDotStyle);
    content = new ListDotRow(dot, content, frame.direction);
  }
  // From here the callout builder owns the content and deals with the margin itself, so no box is
  // put around its result.
  if (frame.kind == RichTextFrame::Kind::TagCallout) return buildTagCallout(frame, content, context);
  SegmentBox::Look look;
  look.margin = frame.margin;
  look.padding = frame.padding;
  look.box = frame.box;
  return new SegmentBox(std::move(look), content);
}

// Makes the whole content again from the current inputs and settings; nothing of the old widgets
// is reused. Callers must have brought settings_ up to date before.
void RichTextSegment::rebuild() {
  RichTextOptions options;
  options.isHighlighted = inputs_.isHighlighted;
  options.textTransform = inputs_.textTransform;
  options.textDirection = inputs_.textDirection;
  options.flatLayout = inputs_.flatLayout;
  const RichTextSegmentModel model(inputs_.segment, settings_, std::move(options));
  block_ = model.build();
  // The context holds a reference to the local model, so it is valid only during this call and the
  // builders' widgets must not keep it.
  const RichTextViewContext context{model, settingsController_, inputs_.flatLayout};

  // The old content goes before the new is made, so the two are never children of the segment at
  // the same time.
  delete content_;
  content_ = block_.kind == RichTextBlock::Kind::Heading ? buildHeading(context) : buildFrame(context);
  content_->setParent(this);
  // The direction comes from the block that was actually built, which is the heading's or the
  // frame's.
  setLayoutDirection(block_.kind == RichTextBlock::Kind::Heading ? block_.heading.direction : block_.frame.direction);
  // A view not given a size yet lays its content out when it gets one;
  // until then the content is not sized to its own natural width either.
  if (testAttribute(Qt::WA_Resized))
    content_->setGeometry(rect());
  else
    content_->setAttribute(Qt::WA_Resized);
  // setParent() hides a widget, so content made after the segment is already on screen would stay
  // invisible without this.
  content_->show();
  ++builds_;
  // The new content may need another height, so the surrounding layout is told to measure again.
  updateGeometry();
  update();
}

QSize RichTextSegment::sizeHint() const {
  // Has to come before content_ is read, because catching up may delete that widget and put
  // another in its place.
  catchUp();
  const int width = content_ ? content_->sizeHint().width() : 0;
  return {width, heightForWidth(width)};
}

QSize RichTextSegment::minimumSizeHint() const {
  // Lets the surrounding layout squeeze the segment below its natural width; the text then wraps
  // and grows in height.
  return {0, 0};
}

int RichTextSegment::heightForWidth(int width) const {
  catchUp();
  return SegmentBox::heightOf(content_, width);
}

bool RichTextSegment::event(QEvent* event) {
  // Catches up before the base class handles the event, so a segment coming into sight does not
  // first appear with the old look.
  if (event->type() == QEvent::Show) catchUp();
  return QWidget::event(event);
}

void RichTextSegment::resizeEvent(QResizeEvent*) {
  // The content fills the whole segment; margins and padding are part of the content's own box.
  if (content_) content_->setGeometry(rect());
}

}  // namespace maralen
