#include "services/book_preview_stream_parser.h"

#include "models/record_values.h"
#include "utils/app_error.h"
#include "utils/bounded_json.h"

#include <QDebug>

#include <algorithm>
#include <charconv>
#include <clocale>
#include <cmath>
#include <cstdlib>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

namespace maralen {
namespace {

// The JSON kinds the book reader tells apart.
enum class Kind { Null, String, Integer, OtherNumber, Boolean, Object, TextList, OtherList };

// One member of an object: its decoded key, the kind of its value and the
// value's text.
struct Member {
  std::string key;
  Kind kind;
  std::string_view text;
};

// Checks that a text is exactly one JSON object, accepting what the JSON
// decoder accepts and refusing what it refuses, and lists the object's
// members, without decoding their values. Strings are run over, not copied:
// this is most of a book list's bytes. The text is known to be UTF-8.
class ObjectReader {
 public:
  explicit ObjectReader(std::string_view text) : text_(text) {}

  bool read(std::vector<Member>& members) {
    space();
    if (!at('{')) return false;
    ++i_;
    space();
    if (at('}')) return end();
    for (;;) {
      Member member{};
      const size_t keyStart = i_;
      bool escaped = false;
      if (!string(&escaped)) return false;
      const std::string_view key = text_.substr(keyStart + 1, i_ - keyStart - 2);
      if (escaped) {
        const Json decoded = Json::parse(text_.substr(keyStart, i_ - keyStart), nullptr, false);
        if (!decoded.is_string()) return false;
        member.key = decoded.get<std::string>();
      } else {
        member.key = std::string(key);
      }
      space();
      if (!at(':')) return false;
      ++i_;
      space();
      const size_t valueStart = i_;
      if (!value(&member.kind)) return false;
      member.text = text_.substr(valueStart, i_ - valueStart);
      members.push_back(std::move(member));
      space();
      if (at('}')) return end();
      if (!at(',')) return false;
      ++i_;
      space();
    }
  }

 private:
  bool at(char c) const { return i_ < text_.size() && text_[i_] == c; }
  void space() {
    while (i_ < text_.size() && (text_[i_] == ' ' || text_[i_] == '\t' || text_[i_] == '\n' || text_[i_] == '\r')) ++i_;
  }
  bool end() {
    ++i_;
    space();
    return i_ == text_.size();
  }

  static int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  }
  // "\uXXXX" at i_; its code unit.
  bool unicodeEscape(int* unit) {
    if (i_ + 6 > text_.size() || text_[i_] != '\\' || text_[i_ + 1] != 'u') return false;
    int value = 0;
    for (size_t k = i_ + 2; k < i_ + 6; ++k) {
      const int digit = hexValue(text_[k]);
      if (digit < 0) return false;
      value = value * 16 + digit;
    }
    i_ += 6;
    *unit = value;
    return true;
  }

  bool string(bool* escaped) {
    if (!at('"')) return false;
    ++i_;
    for (;;) {
      while (i_ < text_.size()) {
        const auto c = static_cast<unsigned char>(text_[i_]);
        if (c == '"' || c == '\\' || c < 0x20) break;
        ++i_;
      }
      if (i_ >= text_.size()) return false;
      const char c = text_[i_];
      if (c == '"') {
        ++i_;
        return true;
      }
      if (c != '\\') return false;  // a control character
      if (escaped) *escaped = true;
      if (i_ + 1 >= text_.size()) return false;
      const char next = text_[i_ + 1];
      if (next == 'u') {
        int unit = 0;
        if (!unicodeEscape(&unit)) return false;
        if (unit >= 0xDC00 && unit <= 0xDFFF) return false;
        if (unit >= 0xD800 && unit <= 0xDBFF) {
          int low = 0;
          if (!unicodeEscape(&low) || low < 0xDC00 || low > 0xDFFF) return false;
        }
      } else if (next == '"' || next == '\\' || next == '/' || next == 'b' || next == 'f' || next == 'n' ||
                 next == 'r' || next == 't') {
        i_ += 2;
      } else {
        return false;
      }
    }
  }

  bool digits() {
    const size_t start = i_;
    while (i_ < text_.size() && text_[i_] >= '0' && text_[i_] <= '9') ++i_;
    return i_ > start;
  }

  bool number(Kind* kind) {
    const size_t start = i_;
    if (at('-')) ++i_;
    if (at('0')) {
      ++i_;
    } else if (!digits()) {
      return false;
    }
    bool integer = true;
    if (at('.')) {
      ++i_;
      if (!digits()) return false;
      integer = false;
    }
    if (at('e') || at('E')) {
      ++i_;
      if (at('+') || at('-')) ++i_;
      if (!digits()) return false;
      integer = false;
    }
    const std::string_view token = text_.substr(start, i_ - start);
    if (integer) {
      qint64 value = 0;
      if (std::from_chars(token.data(), token.data() + token.size(), value).ec == std::errc()) {
        *kind = Kind::Integer;
        return true;
      }
      quint64 unsignedValue = 0;
      if (std::from_chars(token.data(), token.data() + token.size(), unsignedValue).ec == std::errc()) {
        *kind = Kind::OtherNumber;
        return true;
      }
    }
    // A real (or an integer too long for 64 bits) that does not fit a double
    // is refused by the decoder, which reads it as strtod does in the
    // current locale.
    std::string copy(token);
    const char point = *std::localeconv()->decimal_point;
    std::replace(copy.begin(), copy.end(), '.', point);
    *kind = Kind::OtherNumber;
    return std::isfinite(std::strtod(copy.c_str(), nullptr));
  }

  bool literal(std::string_view word) {
    if (text_.substr(i_, word.size()) != word) return false;
    i_ += word.size();
    return true;
  }

  bool value(Kind* kind) {
    if (i_ >= text_.size()) return false;
    switch (text_[i_]) {
      case '"': *kind = Kind::String; return string(nullptr);
      case '{': {
        *kind = Kind::Object;
        ++i_;
        space();
        if (at('}')) return ++i_, true;
        for (;;) {
          if (!string(nullptr)) return false;
          space();
          if (!at(':')) return false;
          ++i_;
          space();
          Kind inner;
          if (!value(&inner)) return false;
          space();
          if (at('}')) return ++i_, true;
          if (!at(',')) return false;
          ++i_;
          space();
        }
      }
      case '[': {
        *kind = Kind::TextList;
        ++i_;
        space();
        if (at(']')) return ++i_, true;
        for (;;) {
          Kind inner;
          if (!value(&inner)) return false;
          if (inner != Kind::String) *kind = Kind::OtherList;
          space();
          if (at(']')) return ++i_, true;
          if (!at(',')) return false;
          ++i_;
          space();
        }
      }
      case 't': *kind = Kind::Boolean; return literal("true");
      case 'f': *kind = Kind::Boolean; return literal("false");
      case 'n': *kind = Kind::Null; return literal("null");
      default: return number(kind);
    }
  }

  std::string_view text_;
  size_t i_ = 0;
};

// The members a book is ordered by: its id and the keys its change,
// creation and publication instants are read from.
bool ordersBooks(std::string_view key) {
  static const std::unordered_set<std::string_view> keys{
      "id",           "updatedAt",       "updatedAtUtc",    "updated_at",   "modifiedAt",
      "modified_at",  "lastModifiedAt",  "lastModifiedUtc", "version",      "createdAt",
      "CreatedAt",    "createdAtUtc",    "created_at",      "creatTime",    "createtime",
      "create_time",  "CreateTime",      "createTime",      "created_time", "createdTime",
      "createdDate",  "createdOn",       "creationTime",    "publishDate",  "publishedAt",
      "published_at", "publicationDate", "publication_date"};
  return keys.contains(key);
}

bool isSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

size_t skipSpace(std::string_view text, size_t at) {
  while (at < text.size() && isSpace(text[at])) ++at;
  return at;
}

// The end of the string starting at `at` (just past its closing quote), or
// npos.
size_t skipString(std::string_view text, size_t at) {
  for (size_t i = at + 1;;) {
    const size_t quote = text.find('"', i);
    if (quote == std::string_view::npos) return quote;
    size_t backslashes = 0;
    while (quote - backslashes > at + 1 && text[quote - backslashes - 1] == '\\') ++backslashes;
    if (backslashes % 2 == 0) return quote + 1;
    i = quote + 1;
  }
}

// The end of the value starting at `at`, or npos; the value is not checked.
size_t skipValue(std::string_view text, size_t at) {
  if (at >= text.size()) return std::string_view::npos;
  const char first = text[at];
  if (first == '"') return skipString(text, at);
  if (first == '{' || first == '[') {
    int depth = 0;
    for (size_t i = at; i < text.size();) {
      const char c = text[i];
      if (c == '"') {
        i = skipString(text, i);
        if (i == std::string_view::npos) return i;
        continue;
      }
      if (c == '{' || c == '[') ++depth;
      if ((c == '}' || c == ']') && --depth == 0) return i + 1;
      ++i;
    }
    return std::string_view::npos;
  }
  size_t i = at;
  while (i < text.size() && text[i] != ',' && text[i] != '}' && text[i] != ']' && !isSpace(text[i])) ++i;
  return i;
}

// The members of an object text that order books, each as its value
// decodes, the last of a repeated key winning as it does when the whole
// object is decoded. A quick look that checks nothing: for a valid object it
// gives what decoding gives, and for any other text whatever it finds (or
// nothing), since a book is checked in full before it is kept.
std::optional<Json> orderingMembers(std::string_view text) {
  Json members = Json::object();
  size_t at = skipSpace(text, 0);
  if (at >= text.size() || text[at] != '{') return std::nullopt;
  at = skipSpace(text, at + 1);
  if (at < text.size() && text[at] == '}') return members;
  for (;;) {
    if (at >= text.size() || text[at] != '"') return std::nullopt;
    const size_t keyEnd = skipString(text, at);
    if (keyEnd == std::string_view::npos) return std::nullopt;
    std::string_view key = text.substr(at + 1, keyEnd - at - 2);
    std::string decodedKey;
    if (key.find('\\') != std::string_view::npos) {
      const Json parsed = Json::parse(text.substr(at, keyEnd - at), nullptr, false);
      if (!parsed.is_string()) return std::nullopt;
      decodedKey = parsed.get<std::string>();
      key = decodedKey;
    }
    at = skipSpace(text, keyEnd);
    if (at >= text.size() || text[at] != ':') return std::nullopt;
    at = skipSpace(text, at + 1);
    const size_t valueEnd = skipValue(text, at);
    if (valueEnd == std::string_view::npos) return std::nullopt;
    if (ordersBooks(key)) {
      Json value = Json::parse(text.substr(at, valueEnd - at), nullptr, false);
      if (value.is_discarded()) return std::nullopt;
      members[std::string(key)] = std::move(value);
    }
    at = skipSpace(text, valueEnd);
    if (at >= text.size()) return std::nullopt;
    if (text[at] == '}') return members;
    if (text[at] != ',') return std::nullopt;
    at = skipSpace(text, at + 1);
  }
}

// The kind of each member, the last of a repeated key winning as it does
// when the object is decoded; null counts as absent.
class MemberKinds {
 public:
  explicit MemberKinds(const std::vector<Member>& members) {
    for (const Member& member : members) kinds_[member.key] = member.kind;
  }
  std::optional<Kind> of(std::string_view key) const {
    const auto it = kinds_.find(std::string(key));
    if (it == kinds_.end() || it->second == Kind::Null) return std::nullopt;
    return it->second;
  }

 private:
  std::unordered_map<std::string, Kind> kinds_;
};

// Whether BookModel::fromJson reads a server's record of these members
// without a type error: the same checks, on the members' kinds.
bool readsAsBook(const MemberKinds& kinds) {
  auto is = [&kinds](std::string_view key, std::initializer_list<Kind> allowed) {
    const std::optional<Kind> kind = kinds.of(key);
    return !kind || std::find(allowed.begin(), allowed.end(), *kind) != allowed.end();
  };
  for (std::string_view key : {"id", "title", "author", "bookSegmentsPath", "timelineJsonPath", "audioBookPath",
                               "lastReadDate", "description"})
    if (!is(key, {Kind::String})) return false;
  for (std::string_view key : {"fileUrl", "bookFileUrl", "bookSegmentsPath"}) {
    if (!kinds.of(key)) continue;
    if (!is(key, {Kind::String})) return false;
    break;
  }
  if (!is("category", {Kind::Object})) return false;
  for (std::string_view key : {"downloadStatus", "readingStatus", "progressPercentage"})
    if (!is(key, {Kind::Integer})) return false;
  if (!is("readingProgress", {Kind::Integer, Kind::OtherNumber})) return false;
  // Only a list of imagePaths is read strictly; any other kind reads as none.
  if (kinds.of("imagePaths") == Kind::OtherList) return false;
  return true;
}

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
    if (inString_ && !escaped_ && continuations_ == 0) {
      // Most of a body is the text of string values: run over the plain
      // characters (ASCII, and the two-byte ones that all of Cyrillic is
      // made of) to the next one that matters.
      while (i < size) {
        const unsigned char c = data[i];
        if (c < 0x80) {
          if (c == '"' || c == '\\') break;
          ++i;
        } else if (c >= 0xC2 && c <= 0xDF && i + 1 < size && (data[i + 1] & 0xC0) == 0x80) {
          i += 2;
        } else {
          break;
        }
      }
      if (i == size) break;
    }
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
  const QByteArray text = QByteArray::fromRawData(object_.data(), qsizetype(object_.size()));
  try {
    // The members that order books are looked at first, and only a book
    // that would stay in the list is checked in full: most books of a long
    // list fall off its end at once. A kept book keeps its text and is
    // decoded when the books are asked for, since it may yet be pushed off.
    std::optional<Json> ordering = orderingMembers(object_);
    if (!ordering) {
      // Not the plain shape of an object: the decoder says what is wrong.
      const Json value = parseJsonBounded(text);
      if (!value.is_object()) return;
      ordering = value;
    }
    const Json* idValue = record_values::member(*ordering, "id");
    Kept candidate;
    candidate.id =
        idValue && idValue->is_string() ? QString::fromStdString(idValue->get_ref<const std::string&>()) : QString();
    const QString trimmedId = candidate.id.trimmed();
    if (idValue && !idValue->is_string()) {
      BookModel::fromJson(parseJsonBounded(text));  // raises the reader's own error
      return;
    }
    if (trimmedId.isEmpty() || ids_.contains(trimmedId)) return;
    candidate.updated = book_json::updatedAtOf(*ordering);
    candidate.created = book_json::createdDateMillis(book_json::createdAtOf(*ordering).value_or(QString()),
                                                     book_json::publishDateOf(*ordering), candidate.updated);
    if (int(kept_.size()) >= kMaxBooks && !newer(candidate, *kept_.back())) return;

    std::vector<Member> members;
    if (jsonNestsDeeperThan(text, kMaxJsonNestingDepth) || !ObjectReader(object_).read(members) ||
        !readsAsBook(MemberKinds(members))) {
      BookModel::fromJson(parseJsonBounded(text));  // raises the decoder's or the reader's own error
      return;
    }

    candidate.text = std::move(object_);
    object_.clear();
    const auto place = std::upper_bound(kept_.begin(), kept_.end(), candidate,
                                        [](const Kept& a, const std::unique_ptr<Kept>& b) { return newer(a, *b); });
    kept_.insert(place, std::make_unique<Kept>(std::move(candidate)));
    ids_.insert(trimmedId);
    if (int(kept_.size()) > kMaxBooks) {
      ids_.remove(kept_.back()->id.trimmed());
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
  for (const std::unique_ptr<Kept>& kept : kept_) {
    if (!kept->book) {
      try {
        kept->book = BookModel::fromJson(parseJsonBounded(QByteArray::fromStdString(kept->text)));
        kept->text = std::string();
      } catch (const std::exception& error) {
        // The checks above make this unreachable; a book that cannot be read
        // after all is left out rather than shown half-read.
        logSkipped(QString::fromUtf8(error.what()));
        continue;
      }
    }
    books.append(*kept->book);
  }
  return books;
}

}  // namespace maralen
