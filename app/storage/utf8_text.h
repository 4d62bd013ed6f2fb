#pragma once

#include <QByteArrayView>
#include <QString>

#include <optional>

namespace maralen {

// UTF-8 bytes back to the exact text they were made from. QString::fromUtf8
// drops a leading U+FEFF as a byte-order mark; a stored value that began
// with one must still begin with it when it is read back.
QString exactUtf8(QByteArrayView bytes);
// The same, but nothing when the bytes are not well-formed UTF-8.
std::optional<QString> strictUtf8(QByteArrayView bytes);

}  // namespace maralen
