#pragma once

#include "utils/json.h"

#include <QByteArray>
#include <QString>

namespace maralen {

// Documents never nest this deep; anything deeper is refused before it is
// decoded, so that copying, comparing or writing the value (all recursive)
// can never run out of stack.
inline constexpr int kMaxJsonNestingDepth = 512;

// True when arrays and objects in the UTF-8 text nest deeper than `maxDepth`.
// A linear scan that skips string contents; the text need not be valid JSON.
bool jsonNestsDeeperThan(const QByteArray& utf8, int maxDepth);

// parseJson with the nesting bound: raises FormatError for text that is not
// JSON or that nests deeper than `maxDepth`.
Json parseJsonBounded(const QByteArray& utf8, int maxDepth = kMaxJsonNestingDepth);
Json parseJsonBounded(const QString& text, int maxDepth = kMaxJsonNestingDepth);

}  // namespace maralen
