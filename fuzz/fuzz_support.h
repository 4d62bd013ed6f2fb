#pragma once

// Shared by the fuzz entry points: the property check, input decoding and
// readable descriptions of values for the failure message.

#include "utils/app_context.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace maralen::fuzz {

// Prints which property broke and aborts, so that libFuzzer (and the replay
// test) report the input.
[[noreturn]] inline void fail(const char* file, int line, const char* condition, const std::string& detail) {
  std::fprintf(stderr, "\n==== fuzz property broken at %s:%d\n==== %s\n%s\n", file, line, condition, detail.c_str());
  std::fflush(stderr);
  std::abort();
}

// The text with control characters, non-ASCII and quotes escaped, cut at
// `limit` characters, for failure messages.
inline std::string show(const QString& text, qsizetype limit = 400) {
  std::string out = "\"";
  for (qsizetype i = 0; i < text.size() && i < limit; ++i) {
    const char16_t c = text.at(i).unicode();
    if (c >= 0x20 && c < 0x7F && c != u'"' && c != u'\\') {
      out += char(c);
    } else {
      char buffer[16];
      std::snprintf(buffer, sizeof buffer, "\\u%04X", unsigned(c));
      out += buffer;
    }
  }
  if (text.size() > limit) out += "...";
  return out + "\" (" + std::to_string(text.size()) + " units)";
}

inline std::string show(const QStringList& list) {
  std::string out = "[";
  for (qsizetype i = 0; i < list.size(); ++i) out += (i ? ", " : "") + show(list.at(i), 200);
  return out + "]";
}

inline QString textOf(const uint8_t* data, size_t size) {
  return QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size));
}

inline QByteArray bytesOf(const uint8_t* data, size_t size) {
  return QByteArray(reinterpret_cast<const char*>(data), qsizetype(size));
}

// Reads small decisions from the tail of an input: bytes, and texts given
// as a length byte followed by UTF-8. Past the end every byte is 0.
class ByteReader {
 public:
  ByteReader(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  bool atEnd() const { return pos_ >= size_; }
  uint8_t byte() { return atEnd() ? 0 : data_[pos_++]; }
  QString text() {
    const size_t length = std::min<size_t>(byte(), size_ - pos_);
    const QString value = textOf(data_ + pos_, length);
    pos_ += length;
    return value;
  }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t pos_ = 0;
};

}  // namespace maralen::fuzz

// Checks a property of the code under test; `detail` (a std::string
// expression) is evaluated only when the property is broken.
#define FUZZ_CHECK(condition, detail)                                                  \
  do {                                                                                 \
    if (!(condition)) ::maralen::fuzz::fail(__FILE__, __LINE__, #condition, (detail)); \
  } while (0)
