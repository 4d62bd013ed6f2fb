#include "storage/utf8_text.h"

#include <QStringDecoder>

namespace maralen {
namespace {

// ConvertInitialBom hands a leading U+FEFF through as a character.
constexpr QStringDecoder::Flags kExact = QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom;

}  // namespace

QString exactUtf8(QByteArrayView bytes) {
  QStringDecoder decoder(QStringDecoder::Utf8, kExact);
  return decoder.decode(bytes);
}

std::optional<QString> strictUtf8(QByteArrayView bytes) {
  QStringDecoder decoder(QStringDecoder::Utf8, kExact);
  QString text = decoder.decode(bytes);
  if (decoder.hasError()) return std::nullopt;
  return text;
}

}  // namespace maralen
