/*
 * Reads a stored book document into sorted segments and writes such a document back as JSON.
 * Decoding checks the bytes, parses them, confirms that a segment list is present and lets
 * SegmentDocument split the value, then reorders both resulting lists together. Raw objects and
 * records therefore stay paired by position.
 */
#include "documents/reader_document.h"

#include "utils/app_error.h"
#include "utils/bounded_json.h"

#include <algorithm>
#include <numeric>

namespace maralen {

const QString ReaderDocument::kNoSegmentsMessage = QStringLiteral("无法找到segments数组");

namespace {

// Well-formed UTF-8 (no overlong forms, surrogates or values past
// U+10FFFF), checked without building a text of the whole document.
bool isWellFormedUtf8(const QByteArray& bytes) {
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.constData());
  const auto* end = p + bytes.size();
  while (p < end) {
    const unsigned char c = *p;
    if (c < 0x80) {
      ++p;
      continue;
    }
    int extra = 0;
    // `low` and `high` bound the first continuation byte only. The lead bytes E0 and F0 raise the
    // lower bound against overlong forms, ED lowers the upper one against surrogates, and F4
    // lowers it to stop at U+10FFFF.
    unsigned char low = 0x80, high = 0xBF;
    if (c >= 0xC2 && c <= 0xDF) {
      extra = 1;
    } else if (c >= 0xE0 && c <= 0xEF) {
      extra = 2;
      if (c == 0xE0) low = 0xA0;
      if (c == 0xED) high = 0x9F;
    } else if (c >= 0xF0 && c <= 0xF4) {
      extra = 3;
      if (c == 0xF0) low = 0x90;
      if (c == 0xF4) high = 0x8F;
    } else {
      return false;
    }
    // Catches a sequence cut off by the end of the data and keeps the reads below in bounds.
    if (end - p <= extra) return false;
    if (p[1] < low || p[1] > high) return false;
    for (int i = 2; i <= extra; ++i)
      if (p[i] < 0x80 || p[i] > 0xBF) return false;
    p += extra + 1;
  }
  return true;
}

qint64 sortIndexOf(const Json& raw) {
  const auto it = raw.find("index");
  // An index of another kind, such as 2.5 or "3", also counts as 0.
  if (it == raw.end() || !it->is_number_integer()) return 0;
  return it->get<qint64>();
}

}  // namespace

ReaderDocument ReaderDocument::decode(const QByteArray& bytes) {
  if (!isWellFormedUtf8(bytes)) throw FormatError(QStringLiteral("The book document is not UTF-8 text"));
  Json value = parseJsonBounded(bytes);
  const bool listed =
      value.is_array() || (value.is_object() && value.contains("segments") && value["segments"].is_array());
  if (!listed) throw FormatError(kNoSegmentsMessage);
  SegmentDocument read = SegmentDocument::fromJson(std::move(value));

  // Positions are sorted instead of the items, so one order serves both lists. Keys 5, 0, 5 give
  // the order 1, 0, 2.
  std::vector<std::size_t> order(read.rawSegments.size());
  std::iota(order.begin(), order.end(), std::size_t{0});
  std::vector<qint64> keys;
  keys.reserve(order.size());
  for (const Json& raw : read.rawSegments) keys.push_back(sortIndexOf(raw));
  std::stable_sort(order.begin(), order.end(), [&keys](std::size_t a, std::size_t b) { return keys[a] < keys[b]; });

  ReaderDocument out;
  out.isArray = read.isArray;
  out.root = std::move(read.root);
  out.rawSegments.reserve(order.size());
  out.segments.reserve(qsizetype(order.size()));
  for (const std::size_t i : order) {
    out.rawSegments.push_back(std::move(read.rawSegments[i]));
    out.segments.append(std::move(read.segments[qsizetype(i)]));
  }
  return out;
}

QByteArray ReaderDocument::encode(Json root, bool isArray, std::vector<Json> rawSegments) {
  Json list = Json::array();
  for (Json& raw : rawSegments) list.push_back(std::move(raw));
  // A root that is not an object has no keys to keep, so the bare list is written.
  if (isArray || !root.is_object()) return dumpJson(list);
  // The list keeps the place of "segments" among the other keys.
  Json out = Json::object();
  for (auto it = root.begin(); it != root.end(); ++it) {
    if (it.key() == "segments") {
      out[it.key()] = std::move(list);
      // Null marks the list as placed; otherwise it is appended after the loop.
      list = Json();
    } else {
      out[it.key()] = std::move(it.value());
    }
  }
  if (!list.is_null()) out["segments"] = std::move(list);
  return dumpJson(out);
}

}  // namespace maralen
