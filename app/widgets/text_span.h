#pragma once

#include "documents/text_style.h"

#include <QSizeF>
#include <QString>

#include <optional>
#include <vector>

namespace maralen {

// One node of a styled text tree for the rich-text views: a text span with
// its own text (optional), style (optional; unset attributes come from the
// parent) and children, or an inline box of a fixed size that holds no text
// and sits on the baseline (an indent, a placeholder for an embedded view).
struct TextSpan {
  enum class Kind { Text, Box };

  Kind kind = Kind::Text;
  std::optional<QString> text;
  std::optional<TextStyle> style;
  std::vector<TextSpan> children;
  QSizeF boxSize;  // boxes only, in logical pixels

  static TextSpan plain(QString text, std::optional<TextStyle> style = std::nullopt);
  static TextSpan group(std::optional<TextStyle> style, std::vector<TextSpan> children);
  static TextSpan box(QSizeF size);

  bool isText() const { return kind == Kind::Text; }
  // The texts of this span and all below it, in order; a box gives U+FFFC.
  QString plainText() const;

  bool operator==(const TextSpan&) const = default;
};

// `child` over `parent`: every attribute the child sets wins.
TextStyle mergeTextStyles(const TextStyle& parent, const TextStyle& child);

}  // namespace maralen
