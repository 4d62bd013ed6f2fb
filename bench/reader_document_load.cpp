// Opening a very large book: the reader decodes the stored document on a
// worker while the UI thread goes on serving its events, then applies the
// result on the UI thread. Measured per load of a 45 MiB document:
// - "max_ui_gap_ms": the longest the UI thread's event loop went without a
//   turn while the worker decoded (the goal: well under 50 ms);
// - "long_turns_per_1000": how many of its turns took over 50 ms;
// - "apply_ms": the apply step on the UI thread (the goal: under 50 ms);
// - "segments" and "MiB": the size of what was loaded.
#include "controllers/reader/word_viewer_screen_state.h"
#include "documents/reader_document.h"
#include "storage/worker_job.h"
#include "utils/app_context.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QtConcurrent>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>

namespace {

struct Decoded {
  maralen::ReaderDocument document;
  QHash<int, int> indexMap;
};

constexpr qint64 kTargetBytes = 45 * 1024 * 1024 - 64 * 1024;

QByteArray largeDocument() {
  QByteArray out;
  out.reserve(kTargetBytes + 4096);
  out += R"({"version":2,"segments":[)";
  const QByteArray sentence =
      QStringLiteral("Абай Құнанбайұлы 1845 жылы Шыңғыстау бөктерінде дүниеге келген; «Қара сөздер» — оның ойлары. ")
          .toUtf8();
  for (int i = 0; out.size() < kTargetBytes; ++i) {
    if (i) out += ',';
    out += R"({"index":)" + QByteArray::number(i) + R"(,"type":"paragraph","text":")";
    for (int k = 0; k < 6; ++k) out += sentence;
    out += R"(","sentences":[{"index":)" + QByteArray::number(i) + R"(,"text":"x"}]})";
  }
  out += R"(],"meta":{"source":"bench"}})";
  return out;
}

void BM_LoadLargeDocument(benchmark::State& state) {
  const QByteArray bytes = largeDocument();
  double maxGapMs = 0;
  double maxApplyMs = 0;
  qint64 turns = 0;
  qint64 longTurns = 0;
  qsizetype segments = 0;
  for (auto _ : state) {
    auto reader = maralen::WordViewerScreenState::create(std::make_shared<maralen::BookModel>());
    // As the reader does: the document and its index map on a worker.
    QFuture<std::shared_ptr<Decoded>> decoding = QtConcurrent::run([&bytes] {
      auto decoded = std::make_shared<Decoded>(Decoded{maralen::ReaderDocument::decode(bytes), {}});
      decoded->indexMap = maralen::WordViewerScreenState::segmentIndexMapOf(decoded->document.segments);
      return decoded;
    });
    // The UI thread keeps turning its loop while the worker decodes.
    QElapsedTimer turn;
    turn.start();
    while (!decoding.isFinished()) {
      QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
      const double gap = turn.nsecsElapsed() / 1e6;
      maxGapMs = std::max(maxGapMs, gap);
      ++turns;
      if (gap > 50) ++longTurns;
      turn.restart();
    }
    std::shared_ptr<Decoded> decoded = decoding.result();
    maralen::ReaderDocument& document = decoded->document;
    QElapsedTimer apply;
    apply.start();
    reader->applyDocument(std::move(document.rawSegments), std::move(document.segments), std::move(document.root),
                          std::move(decoded->indexMap));
    maxApplyMs = std::max(maxApplyMs, apply.nsecsElapsed() / 1e6);
    segments = reader->segments().size();
    state.PauseTiming();
    reader.reset();
    decoded.reset();
    state.ResumeTiming();
  }
  state.counters["max_ui_gap_ms"] = maxGapMs;
  state.counters["apply_ms"] = maxApplyMs;
  // Turns over 50 ms per thousand: a loaded machine deschedules the thread
  // now and then; a stall of the loop itself would make most turns long.
  state.counters["long_turns_per_1000"] = turns ? 1000.0 * double(longTurns) / double(turns) : 0.0;
  state.counters["segments"] = double(segments);
  state.counters["MiB"] = double(bytes.size()) / (1024.0 * 1024.0);
}
BENCHMARK(BM_LoadLargeDocument)->Unit(benchmark::kMillisecond)->Iterations(3);

// The apply step alone, for a document already decoded.
void BM_ApplyDecodedDocument(benchmark::State& state) {
  const QByteArray bytes = largeDocument();
  const maralen::ReaderDocument decoded = maralen::ReaderDocument::decode(bytes);
  const QHash<int, int> indexes = maralen::WordViewerScreenState::segmentIndexMapOf(decoded.segments);
  for (auto _ : state) {
    state.PauseTiming();
    auto reader = maralen::WordViewerScreenState::create(std::make_shared<maralen::BookModel>());
    maralen::ReaderDocument copy = decoded;
    QHash<int, int> indexMap = indexes;
    state.ResumeTiming();
    reader->applyDocument(std::move(copy.rawSegments), std::move(copy.segments), std::move(copy.root),
                          std::move(indexMap));
    state.PauseTiming();
    reader.reset();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_ApplyDecodedDocument)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
