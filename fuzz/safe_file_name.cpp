// File names from outside on any text and limit: the result is one path
// component that no desktop system reads as anything else, within the byte
// limit, and stable when made safe again.
//
// Input: a limit byte, then UTF-8 text (invalid sequences become U+FFFD).
#include "utils/safe_file_name.h"
#include "fuzz_support.h"

#include <QDir>
#include <QFileInfo>

#include <string>

using namespace maralen;
using maralen::fuzz::show;

namespace {

bool refused(char16_t c) {
  return c < 0x20 || c == 0x7F || (c >= 0x80 && c <= 0x9F) || QStringView(u"/\\<>:\"|?*").contains(QChar(c)) ||
         (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069);
}

bool hasLoneSurrogate(const QString& text) {
  for (qsizetype i = 0; i < text.size(); ++i) {
    const QChar c = text.at(i);
    if (c.isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) {
      ++i;
      continue;
    }
    if (c.isSurrogate()) return true;
  }
  return false;
}

bool isDevice(const QString& name) {
  const qsizetype dot = name.indexOf(u'.');
  const QString stem = (dot < 0 ? name : name.left(dot)).trimmed().toUpper();
  if (stem == u"CON" || stem == u"PRN" || stem == u"AUX" || stem == u"NUL") return true;
  return stem.size() == 4 && (stem.startsWith(u"COM") || stem.startsWith(u"LPT")) && stem.at(3) >= u'1' &&
         stem.at(3) <= u'9';
}

void check(const QString& input, int limit) {
  const std::string context = "\ninput " + show(input) + "\nlimit " + std::to_string(limit);
  const QString name = safeFileNameComponent(input, limit);
  const std::string shown = "\nresult " + show(name) + context;
  FUZZ_CHECK(name.toUtf8().size() <= limit, "over the limit" + shown);
  FUZZ_CHECK(isSafeFileNameComponent(name, limit) == !name.isEmpty(), "a result is not judged safe" + shown);
  FUZZ_CHECK(safeFileNameComponent(name, limit) == name, "not stable" + shown);
  if (name.isEmpty()) return;
  for (const QChar c : name) FUZZ_CHECK(!refused(c.unicode()), "a refused character is left" + shown);
  FUZZ_CHECK(!hasLoneSurrogate(name), "a lone surrogate is left" + shown);
  FUZZ_CHECK(!name.startsWith(u'.') && !name.endsWith(u'.') && !name.endsWith(u' '),
             "dots or spaces at an end" + shown);
  FUZZ_CHECK(!isDevice(name), "a device name" + shown);
  const QString root = QStringLiteral("/r/folder");
  const QFileInfo placed(QDir(root).filePath(name));
  FUZZ_CHECK(placed.absolutePath() == root && placed.fileName() == name, "more than one component" + shown);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const int limit = 1 + data[0] % 200;
  const QString text = fuzz::textOf(data + 1, size - 1);
  check(text, limit);
  check(text, kMaxSafeFileNameBytes);
  // The raw UTF-16 units, lone surrogates and NUL included.
  QString units;
  for (size_t i = 1; i + 1 < size; i += 2) units.append(QChar(char16_t(data[i] | (data[i + 1] << 8))));
  check(units, limit);
  return 0;
}
