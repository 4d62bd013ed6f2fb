#include "utils/safe_file_name.h"

#include <QStringList>

namespace maralen {
namespace {

constexpr qsizetype kMaxKeptExtension = 16;

bool isRefused(char32_t c) {
  if (c < 0x20 || c == 0x7F || (c >= 0x80 && c <= 0x9F)) return true;
  switch (c) {
    case U'/':
    case U'\\':
    case U'<':
    case U'>':
    case U':':
    case U'"':
    case U'|':
    case U'?':
    case U'*': return true;
    default: break;
  }
  // Direction embeddings, overrides and isolates can make a name read as
  // another one ("gnp.exe" shown as "exe.png").
  if ((c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069)) return true;
  return false;
}

// Replaces every refused character, and every unpaired surrogate, by "_".
QString replaceRefused(const QString& name) {
  QString out;
  out.reserve(name.size());
  for (qsizetype i = 0; i < name.size(); ++i) {
    const QChar c = name.at(i);
    if (c.isHighSurrogate() && i + 1 < name.size() && name.at(i + 1).isLowSurrogate()) {
      out += c;
      out += name.at(++i);
      continue;
    }
    if (c.isSurrogate() || isRefused(c.unicode())) {
      out += QLatin1Char('_');
      continue;
    }
    out += c;
  }
  return out;
}

qsizetype utf8Length(QStringView text) {
  qsizetype bytes = 0;
  for (qsizetype i = 0; i < text.size(); ++i) {
    const char16_t c = text.at(i).unicode();
    if (c < 0x80)
      bytes += 1;
    else if (c < 0x800)
      bytes += 2;
    else if (QChar::isHighSurrogate(c) && i + 1 < text.size() && QChar::isLowSurrogate(text.at(i + 1).unicode())) {
      bytes += 4;
      ++i;
    } else
      bytes += 3;
  }
  return bytes;
}

// The longest start of `text` that fits `maxBytes` of UTF-8, never ending
// inside a surrogate pair.
QString cutToUtf8(const QString& text, qsizetype maxBytes) {
  qsizetype bytes = 0;
  qsizetype end = 0;
  while (end < text.size()) {
    const char16_t c = text.at(end).unicode();
    const bool pair =
        QChar::isHighSurrogate(c) && end + 1 < text.size() && QChar::isLowSurrogate(text.at(end + 1).unicode());
    const qsizetype width = c < 0x80 ? 1 : c < 0x800 ? 2 : pair ? 4 : 3;
    if (bytes + width > maxBytes) break;
    bytes += width;
    end += pair ? 2 : 1;
  }
  return text.left(end);
}

void trimEnds(QString& name) {
  qsizetype start = 0;
  while (start < name.size() && name.at(start) == u'.') ++start;
  name.remove(0, start);
  while (!name.isEmpty() && (name.endsWith(u'.') || name.endsWith(u' '))) name.chop(1);
}

bool isReservedDeviceName(const QString& name) {
  static const QStringList kDevices = {QStringLiteral("CON"), QStringLiteral("PRN"), QStringLiteral("AUX"),
                                       QStringLiteral("NUL")};
  const qsizetype dot = name.indexOf(u'.');
  const QString stem = (dot < 0 ? name : name.left(dot)).trimmed().toUpper();
  if (kDevices.contains(stem)) return true;
  if (stem.size() == 4 && (stem.startsWith(u"COM") || stem.startsWith(u"LPT"))) {
    const QChar digit = stem.at(3);
    return digit >= u'1' && digit <= u'9';
  }
  return false;
}

// Cuts `name` to `limit` bytes of UTF-8, keeping a short extension whole.
QString fitTo(QString name, qsizetype limit) {
  if (utf8Length(name) <= limit) return name;
  const qsizetype dot = name.lastIndexOf(u'.');
  const QString extension = dot > 0 && name.size() - dot <= kMaxKeptExtension + 1 ? name.mid(dot) : QString();
  const qsizetype extensionBytes = utf8Length(extension);
  if (!extension.isEmpty() && extensionBytes < limit)
    name = cutToUtf8(name.left(dot), limit - extensionBytes) + extension;
  else
    name = cutToUtf8(name, limit);
  // The cut may leave a trailing dot or space, or only the extension.
  trimEnds(name);
  return name;
}

}  // namespace

QString safeFileNameComponent(const QString& raw, int maxUtf8Bytes) {
  const qsizetype limit = qMax(1, maxUtf8Bytes);
  QString name = replaceRefused(raw);
  trimEnds(name);
  name = fitTo(name, limit);
  // The "_" in front keeps the name from being read as a device again.
  if (isReservedDeviceName(name)) name = fitTo(QLatin1Char('_') + name, limit);
  return name;
}

bool isSafeFileNameComponent(const QString& name, int maxUtf8Bytes) {
  return !name.isEmpty() && safeFileNameComponent(name, maxUtf8Bytes) == name;
}

}  // namespace maralen
