/*
 * Times maralen::sanitizeNetworkUrl over addresses in six mixed shapes, all composed before the
 * timed loop, so that the figure holds the calls and not the string building, and counts single
 * addresses as its items.
 */
#include "config/network_url_sanitizer.h"

#include <QStringList>

#include <benchmark/benchmark.h>

// 10,000 image and media addresses as server records carry them.
static void BM_SanitizeServerRecordUrls(benchmark::State& state) {
  QStringList urls;
  const QStringList shapes = {QStringLiteral("/uploads/covers/%1.jpg"),
                              QStringLiteral("http://localhost:5000/uploads/%1.png"),
                              QStringLiteral("https://cdn.example.test/media/%1.mp3?v=2"),
                              QStringLiteral("'uploads\\\\books\\\\%1.jpg'"),
                              QStringLiteral("http://192.168.0.5/uploads/%1.jpg"),
                              QStringLiteral("N/A")};
  for (int i = 0; i < 10'000; ++i) {
    const QString& shape = shapes[i % shapes.size()];
    // QString::arg warns when there is no place marker, so "N/A" goes in as it is, at i = 5, 11
    // and so on.
    urls << (shape.contains(u"%1") ? shape.arg(i) : shape);
  }
  const QString base = QStringLiteral("https://api.maralen.invalid");
  for (auto _ : state) {
    for (const QString& url : urls) benchmark::DoNotOptimize(maralen::sanitizeNetworkUrl(url, base, true));
  }
  state.SetItemsProcessed(state.iterations() * urls.size());
}
BENCHMARK(BM_SanitizeServerRecordUrls)->Unit(benchmark::kMillisecond);
