// The home's article row order over four families of 200 articles each:
// the filter, the newest-first sort, one article per id, the fresh head and
// the recommended order with the cap. The goal is well under 5 ms for the
// general row, which runs on every load and snapshot application.
#include "controllers/home/home_row_rules.h"

#include <QDateTime>

#include <benchmark/benchmark.h>

namespace {

using namespace maralen;

QList<ArticleModel> fourFamilies() {
  const char* types[] = {nullptr, "story", "current_affairs", nullptr};
  QList<ArticleModel> out;
  for (int family = 0; family < 4; ++family) {
    for (int i = 0; i < 200; ++i) {
      ArticleModel a;
      a.id = QStringLiteral("%1-%2").arg(family).arg(i);
      a.title = QStringLiteral("Мақала %1").arg(i);
      if (types[family]) a.articleType = QString::fromLatin1(types[family]);
      // The fourth family is the authors' category.
      if (family == 3) a.categoryName = QStringLiteral("АВТОРЛАР_МЕН_КІТАПТАР");
      // Dates in mixed order, some unreadable, as servers send them.
      a.createdAt = i % 17 == 0 ? QStringLiteral("soon")
                                : QDateTime::fromSecsSinceEpoch(1'700'000'000 + ((i * 7919) % 200) * 3'600, Qt::UTC)
                                      .toString(Qt::ISODateWithMs);
      out << a;
    }
  }
  return out;
}

QStringList recommended() {
  QStringList ids;
  for (int i = 0; i < 60; ++i) ids << QStringLiteral("%1-%2").arg(i % 4).arg(i * 3);
  return ids;
}

QSet<QString> hidden() {
  QSet<QString> ids;
  for (int i = 0; i < 40; ++i) ids << QStringLiteral("%1-%2").arg(i % 4).arg(i * 5);
  return ids;
}

void BM_OrderArticlesForHome(benchmark::State& state) {
  const QList<ArticleModel> all = fourFamilies();
  const QStringList ids = recommended();
  const QSet<QString> hide = hidden();
  for (auto _ : state) {
    QList<ArticleModel> row = home_rows::orderArticlesForHome(all, ids, hide);
    benchmark::DoNotOptimize(row);
    if (row.size() != home_rows::kGeneralCap) state.SkipWithError("the general row is not full");
  }
}

void BM_AllFourRows(benchmark::State& state) {
  const QList<ArticleModel> all = fourFamilies();
  const QStringList ids = recommended();
  const QSet<QString> hide = hidden();
  for (auto _ : state) {
    benchmark::DoNotOptimize(home_rows::orderArticlesForHome(all, ids, hide));
    benchmark::DoNotOptimize(home_rows::orderArticlesForFamily(all, QStringLiteral("story"), ids, hide));
    benchmark::DoNotOptimize(home_rows::orderArticlesForFamily(all, QStringLiteral("current_affairs"), ids, hide));
    benchmark::DoNotOptimize(home_rows::orderAuthorArticlesForHome(all, ids, hide));
  }
}

BENCHMARK(BM_OrderArticlesForHome)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AllFourRows)->Unit(benchmark::kMillisecond);

}  // namespace
