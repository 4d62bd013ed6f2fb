#include "services/home_interest_service.h"

#include <benchmark/benchmark.h>

// The dominant interest over a full owner's history (300 records: books of
// the three shelves and of no shelf, articles, book summaries, several
// opens a day) against a catalogue of 2,000 books in 40 categories. The
// goal is a median under 2 ms: the discovery view asks on every change.
namespace {

using maralen::BookCategory;
using maralen::BookModel;
using maralen::Json;

constexpr qint64 kNow = 1'768'467'600'000;  // 2026-01-15 09:00 UTC
constexpr qint64 kDay = maralen::HomeInterestService::kDayMs;

QList<BookCategory> categories() {
  static const QStringList names = {QStringLiteral("Жеке даму"), QStringLiteral("Қазақ әдебиеті"),
                                    QStringLiteral("Әлем әдебиеті"), QStringLiteral("Тарих")};
  QList<BookCategory> out;
  for (int i = 0; i < 40; ++i) {
    BookCategory category;
    category.id = QStringLiteral("cat-%1").arg(i);
    category.name = i < 4 ? names.at(i) : QStringLiteral("Санат %1").arg(i);
    out << category;
  }
  return out;
}

QList<BookModel> books(const QList<BookCategory>& categories) {
  QList<BookModel> out;
  for (int i = 0; i < 2000; ++i) {
    BookModel book;
    book.id = QStringLiteral("book-%1").arg(i);
    book.title = QStringLiteral("Кітап %1").arg(i);
    book.categoryId = categories.at(i % categories.size()).id;
    book.category = categories.at(i % categories.size());
    out << book;
  }
  return out;
}

Json records() {
  Json out = Json::array();
  for (int i = 0; i < 300; ++i) {
    const qint64 at = kNow - (i / 5) * kDay - i;
    switch (i % 4) {
      case 0:
      case 1: out.push_back({{"k", "book"}, {"id", "book-" + std::to_string(i * 7 % 2000)}, {"t", at}}); break;
      case 2: out.push_back({{"k", "article"}, {"id", "article-" + std::to_string(i % 30)}, {"t", at}}); break;
      default:
        // A book that left the catalogue, placed by what its open recorded.
        out.push_back(
            {{"k", "book"}, {"id", "gone-" + std::to_string(i)}, {"c", "cat-1"}, {"n", "Қазақ әдебиеті"}, {"t", at}});
    }
  }
  return out;
}

void BM_DominantInterest(benchmark::State& state) {
  const QList<BookCategory> shelves = categories();
  const QList<BookModel> catalogue = books(shelves);
  const Json history = records();
  for (auto _ : state) {
    auto interest = maralen::HomeInterestService::dominantOf(history, catalogue, shelves, kNow);
    benchmark::DoNotOptimize(interest);
  }
}
BENCHMARK(BM_DominantInterest)->Unit(benchmark::kMicrosecond)->Repetitions(5)->ReportAggregatesOnly(true);

}  // namespace
