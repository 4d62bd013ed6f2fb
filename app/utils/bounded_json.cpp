#include "utils/bounded_json.h"

#include "utils/app_error.h"

namespace maralen {

bool jsonNestsDeeperThan(const QByteArray& utf8, int maxDepth) {
  int depth = 0;
  bool inString = false;
  const char* p = utf8.constData();
  const char* const end = p + utf8.size();
  for (; p < end; ++p) {
    const char c = *p;
    if (inString) {
      if (c == '\\') {
        ++p;  // the escaped character can never end the string
      } else if (c == '"') {
        inString = false;
      }
      continue;
    }
    switch (c) {
      case '"': inString = true; break;
      case '[':
      case '{':
        if (++depth > maxDepth) return true;
        break;
      case ']':
      case '}':
        if (depth > 0) --depth;
        break;
      default: break;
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
