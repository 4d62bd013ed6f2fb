/*
 * Times parsing a JSON text together with three lenient field reads per record. The text is built
 * and serialised once before the loop, so only parsing, unwrapping and reading are measured.
 */
#include "utils/json.h"

#include <benchmark/benchmark.h>

// Tolerant reads of a typical catalogue answer: 1,000 records wrapped in
// "data" with mixed key spellings.
static void BM_TolerantReadOfWrappedList(benchmark::State& state) {
  maralen::Json root = maralen::Json::object();
  maralen::Json items = maralen::Json::array();
  for (int i = 0; i < 1000; ++i)
    items.push_back({{"Id", std::to_string(i)}, {"cover_url", "/uploads/c.jpg"}, {"isFree", "yes"}});
  root["data"] = items;
  const QByteArray text = maralen::dumpJson(root);
  for (auto _ : state) {
    const maralen::Json parsed = maralen::parseJson(text);
    qint64 sum = 0;
    for (const auto& item : *maralen::json::unwrapList(parsed)) {
      // The stored key is "Id" and its value is text such as "7", so this read covers both a key
      // spelling and a conversion.
      sum += maralen::json::readInt(item, {"id"}).value_or(0);
      benchmark::DoNotOptimize(maralen::json::readString(item, {"coverUrl"}));
      benchmark::DoNotOptimize(maralen::json::readBool(item, {"isFree"}));
    }
    benchmark::DoNotOptimize(sum);
  }
}
BENCHMARK(BM_TolerantReadOfWrappedList);
