// The streamed preview parser on any body cut into any pieces, against a
// plain reading of its rules: decode the body as UTF-8 up to its first
// malformed byte, walk the characters of the first list, read every object
// as a book, keep unique non-empty ids, sort newest first after each book
// and drop the last beyond 60. Both must keep the same books, see the same
// end of the list and agree on whether the body is malformed, however the
// body is cut; and the parser never holds more than 60 books.
#include "services/book_preview_stream_parser.h"
#include "fuzz_support.h"
#include "models/book_model.h"
#include "utils/app_error.h"
#include "utils/bounded_json.h"

#include <QSet>
#include <QtGlobal>

#include <algorithm>
#include <cstdlib>
#include <exception>
#include <string>
#include <vector>

using namespace maralen;
using maralen::fuzz::show;

namespace {

// Code points of the longest well-formed prefix; `malformed` when a byte
// after it breaks the encoding or the body ends inside a character.
struct Decoded {
  std::vector<char32_t> characters;
  bool malformed = false;
};

Decoded decodeUtf8(const QByteArray& bytes) {
  Decoded out;
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.constData());
  const qsizetype n = bytes.size();
  qsizetype i = 0;
  while (i < n) {
    const unsigned char lead = p[i];
    int length;
    char32_t value;
    if (lead < 0x80) {
      length = 1;
      value = lead;
    } else if ((lead & 0xE0) == 0xC0) {
      length = 2;
      value = lead & 0x1F;
    } else if ((lead & 0xF0) == 0xE0) {
      length = 3;
      value = lead & 0x0F;
    } else if ((lead & 0xF8) == 0xF0) {
      length = 4;
      value = lead & 0x07;
    } else {
      out.malformed = true;
      return out;
    }
    if (i + length > n) {  // cut by the end of the body
      out.malformed = true;
      return out;
    }
    for (int k = 1; k < length; ++k) {
      if ((p[i + k] & 0xC0) != 0x80) {
        out.malformed = true;
        return out;
      }
      value = (value << 6) | (p[i + k] & 0x3F);
    }
    static const char32_t kSmallest[] = {0, 0, 0x80, 0x800, 0x10000};
    if (value < kSmallest[length] || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) {
      out.malformed = true;
      return out;
    }
    out.characters.push_back(value);
    i += length;
  }
  return out;
}

// A kept book with its ordering instant, read once.
struct Kept {
  qint64 created;
  BookModel book;
};

struct Reference {
  std::vector<Kept> kept;
  bool ended = false;
  bool malformed = false;

  QList<BookModel> books() const {
    QList<BookModel> out;
    for (const Kept& k : kept) out.append(k.book);
    return out;
  }
};

bool newer(const Kept& a, const Kept& b) {
  if (a.created != b.created) return a.created > b.created;
  if (a.book.updatedAt != b.book.updatedAt) return a.book.updatedAt > b.book.updatedAt;
  return a.book.id < b.book.id;
}

void capture(const std::u32string& objectText, Reference& reference, QSet<QString>& ids) {
  try {
    const QByteArray utf8 = QString::fromUcs4(objectText.data(), qsizetype(objectText.size())).toUtf8();
    const Json value = parseJsonBounded(utf8);
    if (!value.is_object()) return;
    BookModel book = BookModel::fromJson(value);
    const QString id = book.id.trimmed();
    if (id.isEmpty() || ids.contains(id)) return;
    ids.insert(id);
    const qint64 created = book.createdDateMillis();
    reference.kept.push_back(Kept{created, std::move(book)});
    std::stable_sort(reference.kept.begin(), reference.kept.end(), newer);
    if (reference.kept.size() > size_t(BookPreviewStreamParser::kMaxBooks)) {
      ids.remove(reference.kept.back().book.id.trimmed());
      reference.kept.pop_back();
    }
  } catch (const std::exception&) {
    // dropped, as the parser drops it
  }
}

Reference readPlainly(const QByteArray& body) {
  const Decoded decoded = decodeUtf8(body);
  Reference reference;
  QSet<QString> ids;
  bool begun = false, inObject = false, inString = false, escaped = false;
  int depth = 0;
  std::u32string objectText;
  for (const char32_t c : decoded.characters) {
    if (!begun) {
      begun = c == U'[';
      continue;
    }
    if (!inObject) {
      if (c == U'{') {
        inObject = true;
        depth = 1;
        inString = false;
        escaped = false;
        objectText = U"{";
      } else if (c == U']') {
        reference.ended = true;
        return reference;
      }
      continue;
    }
    objectText += c;
    if (inString) {
      if (escaped)
        escaped = false;
      else if (c == U'\\')
        escaped = true;
      else if (c == U'"')
        inString = false;
    } else if (c == U'"') {
      inString = true;
    } else if (c == U'{') {
      ++depth;
    } else if (c == U'}' && --depth == 0) {
      inObject = false;
      capture(objectText, reference, ids);
    }
  }
  reference.malformed = decoded.malformed;
  return reference;
}

// A category without a creation instant is dated when it is read, so two
// readings differ there; that instant is the records' business, not the
// parser's.
QList<BookModel> comparable(QList<BookModel> books) {
  for (BookModel& book : books)
    if (book.category) book.category->createdAt = RecordDateTime();
  return books;
}

std::string describe(const QList<BookModel>& books) {
  std::string out;
  for (const BookModel& book : books) out += show(book.id, 40) + " ";
  return out;
}

void quiet(QtMsgType, const QMessageLogContext&, const QString&) {}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  setenv("TZ", "UTC", 1);
  qInstallMessageHandler(quiet);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const AppContext context;
  // The first byte chooses how the rest is cut: one piece, or pieces of 1 to
  // 31 bytes.
  if (size == 0) return 0;
  const int pieceSize = data[0] % 32;
  const QByteArray body = fuzz::bytesOf(data + 1, size - 1);
  const Reference reference = readPlainly(body);

  BookPreviewStreamParser parser;
  bool malformed = false;
  try {
    if (pieceSize == 0) {
      parser.feed(body);
    } else {
      for (qsizetype at = 0; at < body.size(); at += pieceSize) {
        parser.feed(QByteArrayView(body.constData() + at, qMin<qsizetype>(pieceSize, body.size() - at)));
        FUZZ_CHECK(parser.bookCount() <= BookPreviewStreamParser::kMaxBooks, "more than 60 books held");
      }
    }
    parser.finish();
  } catch (const FormatError& error) {
    malformed = true;
    FUZZ_CHECK(error.message().contains(QStringLiteral("UTF-8")), "error " + show(error.message()));
  } catch (const std::exception& error) {
    fuzz::fail(__FILE__, __LINE__, "only FormatError is raised", error.what());
  }
  const QList<BookModel> books = parser.books();
  FUZZ_CHECK(malformed == reference.malformed, "malformed: parser " + std::to_string(malformed) + ", reference " +
                                                   std::to_string(reference.malformed) + "\nbody " +
                                                   show(QString::fromUtf8(body)));
  FUZZ_CHECK(parser.hasEnded() == reference.ended, "list end: parser " + std::to_string(parser.hasEnded()) +
                                                       ", reference " + std::to_string(reference.ended));
  FUZZ_CHECK(comparable(books) == comparable(reference.books()), "books differ\nparser    " + describe(books) +
                                                                     "\nreference " + describe(reference.books()) +
                                                                     "\npieces of " + std::to_string(pieceSize));
  return 0;
}
