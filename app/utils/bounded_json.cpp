#include "utils/bounded_json.h"

#include "utils/app_error.h"

#include <cstring>

namespace maralen {

bool jsonNestsDeeperThan(const QByteArray& utf8, int maxDepth) {
  int depth = 0;
  const char* p = utf8.constData();
  const char* const end = p + utf8.size();
  while (p < end) {
    const char c = *p++;
    if (c == '"') {
      // Skip the string: its end is the next quote not escaped by an odd
      // run of backslashes.
      for (;;) {
        const auto* quote = static_cast<const char*>(std::memchr(p, '"', size_t(end - p)));
        if (!quote) return false;  // unterminated: the decoder reports it
        const char* back = quote;
        while (back > p && back[-1] == '\\') --back;
        p = quote + 1;
        if ((quote - back) % 2 == 0) break;
      }
    } else if (c == '[' || c == '{') {
      if (++depth > maxDepth) return true;
    } else if ((c == ']' || c == '}') && depth > 0) {
      --depth;
    }
  }
  return false;
}

Json parseJsonBounded(const QByteArray& utf8, int maxDepth) {
  if (jsonNestsDeeperThan(utf8, maxDepth))
    throw FormatError(QStringLiteral("Invalid JSON: nesting deeper than %1 levels").arg(maxDepth));
  return parseJson(utf8);
}

Json parseJsonBounded(const QString& text, int maxDepth) {
  return parseJsonBounded(text.toUtf8(), maxDepth);
}

}  // namespace maralen
