#pragma once

#include <QString>

namespace maralen {

// `value` percent-encoded as one path segment: "/", "?", "#", "%" and every
// other reserved or non-ASCII character is encoded; letters, digits and
// "-", ".", "_", "~" stay as they are. An empty value, "." and ".." cannot
// be a segment (URL handling drops or resolves them whatever their
// encoding), so they raise FormatError and no request is made with them.
QString encodePathSegment(const QString& value);

}  // namespace maralen
