/*
 * Makes the nodes of a styled text tree, flattens a tree to its plain text, and lays one style
 * over another so that attributes pass from parent to child.
 */
#include "widgets/text_span.h"

#include <utility>

namespace maralen {

TextSpan TextSpan::plain(QString text, std::optional<TextStyle> style) {
  TextSpan span;
  span.text = std::move(text);
  span.style = std::move(style);
  return span;
}

// Leaves `text` unset, so an empty group does not equal a plain span made from an empty string.
TextSpan TextSpan::group(std::optional<TextStyle> style, std::vector<TextSpan> children) {
  TextSpan span;
  span.style = std::move(style);
  span.children = std::move(children);
  return span;
}

TextSpan TextSpan::box(QSizeF size) {
  TextSpan span;
  span.kind = Kind::Box;
  span.boxSize = size;
  return span;
}

QString TextSpan::plainText() const {
  // One UTF-16 unit stands for the box: "a", a box and "b" give length 3.
  if (kind == Kind::Box) return QString(QChar(0xFFFC));
  QString out = text.value_or(QString());
  for (const TextSpan& child : children) out += child.plainText();
  return out;
}

TextStyle mergeTextStyles(const TextStyle& parent, const TextStyle& child) {
  TextStyle merged = parent;
  // An unset attribute leaves the parent's value, so a child can replace an inherited value but
  // not clear it.
  auto take = [](auto& into, const auto& from) {
    if (from) into = from;
  };
  take(merged.color, child.color);
  take(merged.backgroundColor, child.backgroundColor);
  take(merged.fontFamily, child.fontFamily);
  take(merged.fontSize, child.fontSize);
  take(merged.fontWeight, child.fontWeight);
  take(merged.fontStyle, child.fontStyle);
  take(merged.letterSpacing, child.letterSpacing);
  take(merged.wordSpacing, child.wordSpacing);
  take(merged.lineHeight, child.lineHeight);
  take(merged.decoration, child.decoration);
  take(merged.decorationColor, child.decorationColor);
  take(merged.decorationStyle, child.decorationStyle);
  take(merged.decorationThickness, child.decorationThickness);
  return merged;
}

}  // namespace maralen
