// The streamed preview parser over a 20 MB body of about 13,000 book
// records, fed in 16 KB pieces as the network hands them over. Besides the
// time: the books kept, the bytes reserved for the object being read, and
// the most heap the parser held at any point beyond what it started with
// (the body itself is allocated before), which stays at the 60 books and
// one object whatever the length of the body.
#include "services/book_preview_stream_parser.h"

#include <benchmark/benchmark.h>

#include <malloc.h>

#include <algorithm>

namespace {

using maralen::BookPreviewStreamParser;

constexpr qsizetype kBodyBytes = qsizetype(20) << 20;
constexpr qsizetype kPiece = 16 << 10;

QByteArray createdAt(int i, bool ascending) {
  if (ascending) return QByteArray::number(1'600'000'000 + qint64(i) * 60);
  return "20" + QByteArray::number(16 + (i * 7) % 9) + "-0" + QByteArray::number(1 + (i * 5) % 9) + "-1" +
         QByteArray::number(i % 10) + "T10:00:00Z";
}

// In `ascending` order every book is newer than all before it, so each one
// enters the kept list and is read in full: the parser's worst case.
QByteArray body(bool ascending) {
  QByteArray text = "{\"data\": [";
  const QByteArray description =
      QString(QStringLiteral("Қазақ әдебиетінің классикалық туындысы: дала, ел, тарих және адам тағдыры. "))
          .repeated(6)
          .toUtf8();
  for (int i = 0; text.size() < kBodyBytes; ++i) {
    if (i) text += ',';
    const QByteArray id = "book-" + QByteArray::number(i);
    text += "{\"id\":\"" + id + "\",\"title\":\"Абай жолы, " + QByteArray::number(i) +
            "-том\",\"author\":\"Мұхтар Әуезов\",\"categoryId\":\"c" + QByteArray::number(i % 12) +
            "\",\"coverUrl\":\"/uploads/" + id + "/cover.png\",\"fileUrl\":\"/uploads/" + id +
            "/book.json\",\"createdAt\":\"" + createdAt(i, ascending) +
            "\",\"updatedAt\":" + QByteArray::number(1'700'000'000 + i) + ",\"imagePaths\":[\"/uploads/" + id +
            "/1.png\"],\"category\":{\"id\":\"c" + QByteArray::number(i % 12) +
            "\",\"name\":\"Роман\"},\"description\":\"" + description + "\"}";
  }
  return text + "]}";
}

size_t heapInUse() {
  return mallinfo2().uordblks;
}

void run(benchmark::State& state, bool ascending) {
  const QByteArray text = body(ascending);
  size_t peak = 0;
  qsizetype buffer = 0;
  int kept = 0;
  for (auto _ : state) {
    const size_t before = heapInUse();
    BookPreviewStreamParser parser;
    for (qsizetype at = 0; at < text.size() && !parser.hasEnded(); at += kPiece) {
      parser.feed(QByteArrayView(text.constData() + at, std::min(kPiece, text.size() - at)));
      const size_t now = heapInUse();
      peak = std::max(peak, now > before ? now - before : 0);
    }
    parser.finish();
    if (!parser.hasEnded()) state.SkipWithError("the list did not end");
    kept = parser.bookCount();
    buffer = std::max(buffer, parser.objectBufferCapacity());
  }
  if (kept != BookPreviewStreamParser::kMaxBooks) state.SkipWithError("not 60 books kept");
  state.SetBytesProcessed(state.iterations() * text.size());
  state.counters["books_kept"] = kept;
  state.counters["object_buffer_bytes"] = double(buffer);
  state.counters["peak_heap_bytes"] = double(peak);
  state.counters["body_bytes"] = double(text.size());
}
// Creation dates in no particular order, as a catalogue lists them.
void BM_PreviewParserOverTwentyMegabytes(benchmark::State& state) {
  run(state, false);
}
BENCHMARK(BM_PreviewParserOverTwentyMegabytes)->Unit(benchmark::kMillisecond)->UseRealTime();

// Oldest first: every book is read in full.
void BM_PreviewParserOverTwentyMegabytesOldestFirst(benchmark::State& state) {
  run(state, true);
}
BENCHMARK(BM_PreviewParserOverTwentyMegabytesOldestFirst)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
