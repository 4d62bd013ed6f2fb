/*
 * Rejects empty and dot-only values by throwing before it encodes, because percent-encoding leaves
 * dots as they are.
 */
#include "utils/path_segment.h"

#include "utils/app_error.h"

#include <QUrl>

namespace maralen {

QString encodePathSegment(const QString& value) {
  if (value.isEmpty() || value == u"." || value == u"..")
    throw FormatError(QStringLiteral("\"%1\" cannot be a path segment").arg(value));
  return QString::fromLatin1(QUrl::toPercentEncoding(value));
}

}  // namespace maralen
