/*
 * Builds the two kinds of styled span, text runs and groups with children, and joins the text of
 * such a tree in reading order.
 */
#include "documents/text_style.h"

#include <utility>

namespace maralen {

StyledSpan StyledSpan::run(QString text, TextStyle style) {
  StyledSpan span;
  span.text = std::move(text);
  span.style = std::move(style);
  return span;
}

StyledSpan StyledSpan::group(TextStyle style, std::vector<StyledSpan> children) {
  StyledSpan span;
  span.isGroup = true;
  span.style = std::move(style);
  span.children = std::move(children);
  return span;
}

QString plainTextOf(const std::vector<StyledSpan>& spans) {
  QString out;
  std::vector<std::pair<const std::vector<StyledSpan>*, size_t>> stack{{&spans, 0}};
  while (!stack.empty()) {
    // These references die when emplace_back below reallocates the stack, so index is advanced
    // before a group is pushed. span stays valid because it refers into the caller's tree.
    auto& [list, index] = stack.back();
    if (index >= list->size()) {
      stack.pop_back();
      continue;
    }
    const StyledSpan& span = (*list)[index++];
    if (span.isGroup) {
      stack.emplace_back(&span.children, 0);
    } else {
      out += span.text;
    }
  }
  return out;
}

QString StyledSpan::plainText() const {
  if (!isGroup) return text;
  return plainTextOf(children);
}

}  // namespace maralen
