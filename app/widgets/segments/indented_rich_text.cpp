/*
 * Shows a tree of styled spans as wrapping text, optionally with an empty box in front that pushes
 * the first line in. New inputs, a new font and a new layout direction all lead to relayout(),
 * which rebuilds the tree from the stored inputs and hands it to the layout object. Measuring and
 * painting then read that layout, so it has to be current before either is asked for.
 */
#include "widgets/segments/indented_rich_text.h"

#include <QEvent>
#include <QPainter>

#include <cmath>

namespace maralen {

namespace {

constexpr double kDefaultFontSize = 16;
constexpr double kDefaultLineHeight = 1.3;

}  // namespace

IndentedRichText::IndentedRichText(QWidget* parent) : QWidget(parent) {
  QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
  policy.setHeightForWidth(true);
  setSizePolicy(policy);
  relayout();
}

IndentedRichText::IndentedRichText(Inputs inputs, QWidget* parent) : IndentedRichText(parent) {
  setInputs(std::move(inputs));
}

void IndentedRichText::setInputs(Inputs inputs) {
  // Equal inputs stop here, so setting the same values again costs no new layout and no geometry
  // update.
  if (inputs == inputs_) return;
  inputs_ = std::move(inputs);
  relayout();
}

std::optional<TextSpan> IndentedRichText::buildIndentPrefix(const Inputs& inputs) {
  const double fontSize = inputs.style && inputs.style->fontSize ? *inputs.style->fontSize : kDefaultFontSize;
  // Written as !(x > 0) so that NaN is turned away along with zero and negative values.
  if (!inputs.indentFirstLine || !(inputs.firstLineIndent > 0) || !(fontSize > 0)) return std::nullopt;
  const double lineHeight = inputs.style && inputs.style->lineHeight ? *inputs.style->lineHeight : kDefaultLineHeight;
  // An indent of 24 without a style gives a box 24 wide and 16 * 1.3 = 20.8 high.
  return TextSpan::box(QSizeF(inputs.firstLineIndent, fontSize * lineHeight));
}

TextSpan IndentedRichText::buildRoot(const Inputs& inputs) {
  std::vector<TextSpan> children;
  children.reserve(inputs.children.size() + 1);
  if (std::optional<TextSpan> indent = buildIndentPrefix(inputs)) children.push_back(std::move(*indent));
  children.insert(children.end(), inputs.children.begin(), inputs.children.end());
  return TextSpan::group(inputs.style, std::move(children));
}

void IndentedRichText::relayout() {
  layout_.setContent(buildRoot(inputs_), font());
  TextLayoutOptions options;
  options.alignment = inputs_.textAlign;
  layout_.setOptions(options);
  layout_.setDirection(inputs_.textDirection.value_or(layoutDirection()));
  updateGeometry();
  update();
}

QSize IndentedRichText::sizeHint() const {
  const QSizeF natural = layout_.naturalSize();
  // Rounded up, since a width cut from 100.2 to 100 could force a line break.
  return {int(std::ceil(natural.width())), int(std::ceil(natural.height()))};
}

int IndentedRichText::heightForWidth(int width) const {
  return int(std::ceil(layout_.sizeForWidth(width).height()));
}

void IndentedRichText::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::TextAntialiasing);
  layout_.paint(painter, QRectF(rect()), palette().color(foregroundRole()));
}

void IndentedRichText::changeEvent(QEvent* event) {
  if (event->type() == QEvent::LayoutDirectionChange || event->type() == QEvent::FontChange) relayout();
  QWidget::changeEvent(event);
}

}  // namespace maralen
