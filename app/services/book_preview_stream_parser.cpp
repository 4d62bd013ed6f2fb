#include "services/book_preview_stream_parser.h"

#include "models/record_values.h"
#include "utils/app_error.h"
#include "utils/bounded_json.h"

#include <QDebug>

#include <algorithm>

namespace maralen {
namespace {

void logSkipped(const QString& error) {
  qWarning().noquote() << QStringLiteral("[BookRemoteApi] Skipping malformed streamed book payload: ") + error;
}

}  // namespace

bool BookPreviewStreamParser::newer(const Kept& a, const Kept& b) {
  if (a.created != b.created) return a.created > b.created;
  if (a.updated != b.updated) return a.updated > b.updated;
  return a.id < b.id;
}

void BookPreviewStreamParser::malformed(qsizetype offset, const char* what) {
  failed_ = true;
  throw FormatError(QStringLiteral("the books preview is not valid UTF-8: %1 at byte %2")
                        .arg(QString::fromLatin1(what))
                        .arg(offset_ + offset));
}

void BookPreviewStreamParser::keepObjectBytes(const char* data, qsizetype size) {
  if (oversized_ || size <= 0) return;
  if (qsizetype(object_.size()) + size > kMaxObjectBytes) {
    // Read on to the object's end, but hold none of it.
    oversized_ = true;
    object_.clear();
    object_.shrink_to_fit();
    return;
  }
  object_.append(data, size_t(size));
}

void BookPreviewStreamParser::feed(QByteArrayView bytes) {
  if (ended_ || failed_) return;
  const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
  const qsizetype size = bytes.size();
  // Start of this piece's bytes of the open object not yet kept.
  qsizetype keptFrom = 0;
  for (qsizetype i = 0; i < size; ++i) {
    const unsigned char byte = data[i];
    if (continuations_ > 0) {
      if (byte < lowest_ || byte > highest_) malformed(i, "a broken multi-byte sequence");
      lowest_ = 0x80;
      highest_ = 0xBF;
      --continuations_;
      continue;
    }
    if (byte >= 0x80) {
      // Only ASCII characters shape the list; a character after a backslash
      // still ends the escape.
      if (byte >= 0xC2 && byte <= 0xDF) {
        continuations_ = 1;
      } else if (byte >= 0xE0 && byte <= 0xEF) {
        continuations_ = 2;
        if (byte == 0xE0) lowest_ = 0xA0;
        if (byte == 0xED) highest_ = 0x9F;  // no encoded surrogates
      } else if (byte >= 0xF0 && byte <= 0xF4) {
        continuations_ = 3;
        if (byte == 0xF0) lowest_ = 0x90;
        if (byte == 0xF4) highest_ = 0x8F;  // nothing above U+10FFFF
      } else {
        malformed(i, "a byte that starts no character");
      }
      if (inObject_ && inString_) escaped_ = false;
      continue;
    }
    if (!begun_) {
      if (byte == '[') begun_ = true;
      continue;
    }
    if (!inObject_) {
      if (byte == '{') {
        inObject_ = true;
        depth_ = 1;
        inString_ = false;
        escaped_ = false;
        oversized_ = false;
        object_.clear();
        keptFrom = i;
      } else if (byte == ']') {
        ended_ = true;
        return;
      }
      continue;
    }
    if (inString_) {
      if (escaped_)
        escaped_ = false;
      else if (byte == '\\')
        escaped_ = true;
      else if (byte == '"')
        inString_ = false;
      continue;
    }
    if (byte == '"') {
      inString_ = true;
    } else if (byte == '{') {
      ++depth_;
    } else if (byte == '}' && --depth_ == 0) {
      keepObjectBytes(bytes.data() + keptFrom, i + 1 - keptFrom);
      inObject_ = false;
      capture();
    }
  }
  if (inObject_) keepObjectBytes(bytes.data() + keptFrom, size - keptFrom);
  offset_ += size;
}

void BookPreviewStreamParser::finish() {
  if (ended_ || failed_) return;
  if (continuations_ > 0) malformed(0, "the body ends inside a character");
}

void BookPreviewStreamParser::capture() {
  if (oversized_) {
    logSkipped(QStringLiteral("the object is longer than %1 bytes").arg(kMaxObjectBytes));
    return;
  }
  try {
    const QByteArray text = QByteArray::fromRawData(object_.data(), qsizetype(object_.size()));
    const Json value = parseJsonBounded(text);
    if (!value.is_object()) return;

    // The ordering fields are read first: a book that would fall off the end
    // of a full list at once is not read any further.
    const Json* idValue = record_values::member(value, "id");
    if (idValue && !idValue->is_string()) {
      BookModel::fromJson(value);  // raises the reader's own error
      return;
    }
    Kept candidate;
    candidate.id = idValue ? QString::fromStdString(idValue->get_ref<const std::string&>()) : QString();
    const QString trimmedId = candidate.id.trimmed();
    if (trimmedId.isEmpty() || ids_.contains(trimmedId)) return;
    candidate.updated = book_json::updatedAtOf(value);
    candidate.created = book_json::createdDateMillis(book_json::createdAtOf(value).value_or(QString()),
                                                     book_json::publishDateOf(value), candidate.updated);
    if (int(kept_.size()) >= kMaxBooks && !newer(candidate, kept_.back())) return;

    candidate.book = BookModel::fromJson(value);
    const auto place = std::upper_bound(kept_.begin(), kept_.end(), candidate, newer);
    kept_.insert(place, std::move(candidate));
    ids_.insert(trimmedId);
    if (int(kept_.size()) > kMaxBooks) {
      ids_.remove(kept_.back().id.trimmed());
      kept_.pop_back();
    }
    ++revision_;
  } catch (const std::exception& error) {
    logSkipped(QString::fromUtf8(error.what()));
  }
}

QList<BookModel> BookPreviewStreamParser::books() const {
  QList<BookModel> books;
  books.reserve(qsizetype(kept_.size()));
  for (const Kept& kept : kept_) books.append(kept.book);
  return books;
}

}  // namespace maralen
