// The reader's decoding of a stored book document, on any bytes: it fails
// only with a format error, refuses exactly the bytes that are not UTF-8,
// gives one record per segment object in index order, and what it writes
// back reads back as the same document and is stable.
#include "documents/reader_document.h"
#include "fuzz_support.h"
#include "utils/app_error.h"

#include <QStringDecoder>

#include <exception>
#include <optional>

using namespace maralen;
using maralen::fuzz::show;

namespace {

// Serves as a second opinion on the encoding, independent of the document's own decoder. The
// Stateless flag matters at the end of the input: a sequence cut short there counts as an error
// instead of being held for a further call.
bool wellFormedUtf8(const QByteArray& bytes) {
  QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
  // decode() returns a lazy object, and the conversion to QString does the work, so hasError()
  // means something only after this line.
  const QString text = decoder.decode(bytes);
  return !decoder.hasError();
}

// A format error becomes an empty result, and anything else thrown ends the run. Handlers are
// tried in order, so the expected one has to stay first.
std::optional<ReaderDocument> decodeOrAbort(const QByteArray& bytes) {
  try {
    return ReaderDocument::decode(bytes);
  } catch (const FormatError&) {
    return std::nullopt;
  } catch (const std::exception& error) {
    fuzz::fail(__FILE__, __LINE__, "decode fails only with FormatError",
               std::string("threw: ") + error.what() + "\ninput " + show(QString::fromUtf8(bytes)));
  } catch (...) {
    fuzz::fail(__FILE__, __LINE__, "decode fails only with FormatError", "threw a non-exception");
  }
}

// A missing index, or one that is not an integer, sorts as 0: records with the indexes -1, "7" and
// 5 count as -1, 0 and 5, which is in order.
qint64 sortIndex(const Json& raw) {
  const auto it = raw.find("index");
  return it != raw.end() && it->is_number_integer() ? it->get<qint64>() : 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const AppContext context;
  const QByteArray bytes = fuzz::bytesOf(data, size);
  const std::optional<ReaderDocument> first = decodeOrAbort(bytes);
  // Checked in one direction only, since well-formed text may still be refused for its format;
  // such input ends at the return below.
  if (!wellFormedUtf8(bytes))
    FUZZ_CHECK(!first, "bytes that are not UTF-8 were read\ninput " + show(QString::fromUtf8(bytes)));
  if (!first) return 0;

  FUZZ_CHECK(first->rawSegments.size() == std::size_t(first->segments.size()), "records and objects differ in count");
  for (std::size_t i = 0; i < first->rawSegments.size(); ++i) {
    FUZZ_CHECK(first->rawSegments[i].is_object(), "a segment that is not an object was kept");
    // Equal indexes may stand side by side, so 0, 0, 3 passes, while 3 followed by a record
    // without an index fails.
    if (i > 0)
      FUZZ_CHECK(sortIndex(first->rawSegments[i - 1]) <= sortIndex(first->rawSegments[i]),
                 "segments out of index order\ninput " + show(QString::fromUtf8(bytes)));
  }
  FUZZ_CHECK(first->isArray == first->root.is_array(), "the shape and the root disagree");

  // The round trip is compared from this first writing on, not with the input bytes, whose spacing
  // need not match what encode produces.
  const QByteArray written = ReaderDocument::encode(first->root, first->isArray, first->rawSegments);
  const std::optional<ReaderDocument> again = decodeOrAbort(written);
  FUZZ_CHECK(again.has_value(), "the written document is refused\nwritten " + show(QString::fromUtf8(written)));
  FUZZ_CHECK(again->isArray == first->isArray, "the written document changed shape");
  FUZZ_CHECK(again->rawSegments == first->rawSegments,
             "the written document reads back differently\nwritten " + show(QString::fromUtf8(written)));
  FUZZ_CHECK(again->root == first->root, "the other keys changed\nwritten " + show(QString::fromUtf8(written)));
  const QByteArray rewritten = ReaderDocument::encode(again->root, again->isArray, again->rawSegments);
  FUZZ_CHECK(rewritten == written, "writing is not stable\nfirst  " + show(QString::fromUtf8(written)) + "\nsecond " +
                                       show(QString::fromUtf8(rewritten)));
  return 0;
}
