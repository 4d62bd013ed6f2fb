#pragma once

#include "documents/text_style.h"

#include <QString>
#include <Qt>

#include <optional>
#include <vector>

namespace maralen {

enum class HtmlTextAlign { Left, Right, Center, Justify, Start, End };

// Turns the HTML fragment of a segment into styled spans for the rich text
// view: inline and block elements, a subset of inline CSS, list markers, and
// the [B]/[TERM]/[I]/[QUOTE] and asterisk markers that segment texts use.
class HtmlRichTextParser {
 public:
  // Never throws: a source that cannot be parsed comes back as one run of the
  // whole source in `baseStyle`.
  static std::vector<StyledSpan> parseHtml(const QString& source, const TextStyle& baseStyle);
  // The first text-align (or align=) value of the source.
  static std::optional<HtmlTextAlign> extractTextAlign(const QString& source);
  // The first direction (or dir=) value of the source.
  static std::optional<Qt::LayoutDirection> extractTextDirection(const QString& source);

 private:
  HtmlRichTextParser() = delete;
};

}  // namespace maralen
