// The article records' derived values over a home's worth of articles: 200
// records of about 200 KB of content each. Deriving the family and the
// picture candidates parses the tags and the content on every call; a home
// row derives them once per record (ArticleFacts) and re-orders 200 articles
// from those, which must stay under 50 ms. The daily order of a pool of
// 5,000 ids must stay under 1 ms.
#include "models/article_model.h"
#include "services/home_discovery_selection.h"

#include <QDateTime>

#include <benchmark/benchmark.h>

namespace {

using namespace maralen;

constexpr int kArticles = 200;
constexpr int kContentBytes = 200 * 1024;

QList<ArticleModel> articles() {
  static const QList<ArticleModel> list = [] {
    QList<ArticleModel> out;
    for (int i = 0; i < kArticles; ++i) {
      Json blocks = Json::array();
      size_t bytes = 0;
      int n = 0;
      while (bytes < size_t(kContentBytes)) {
        Json block = {{"type", "paragraph"},
                      {"text", "Абай Құнанбайұлы — қазақтың ақыны, ойшылы, " + std::to_string(n++) +
                                   " ағартушысы және аудармашысы."}};
        bytes += dumpJson(block).size();
        blocks.push_back(std::move(block));
      }
      blocks.push_back({{"type", "image"}, {"url", "uploads/articles/" + std::to_string(i) + "/last.png"}});
      Json record = {{"id", std::to_string(i)},
                     {"title", "Мақала " + std::to_string(i)},
                     {"tags", i % 3 == 0 ? "[!STORY], тарих" : "news, authors"},
                     {"category", {{"id", i % 7}, {"name", i % 2 ? "Ағымдағы істер" : "Авторлар мен кітаптар"}}},
                     {"content", dumpJson(blocks).toStdString()},
                     {"updatedAt", "2026-05-01T10:00:00Z"}};
      if (i % 2 == 0) record["thumbnailUrl"] = "/uploads/thumbs/" + std::to_string(i) + ".jpg";
      out << ArticleModel::fromJson(record);
    }
    return out;
  }();
  return list;
}

void BM_ArticleFamilyOf200(benchmark::State& state) {
  const QList<ArticleModel> list = articles();
  for (auto _ : state)
    for (const ArticleModel& article : list) benchmark::DoNotOptimize(article.articleFamily());
  state.SetItemsProcessed(state.iterations() * kArticles);
}
BENCHMARK(BM_ArticleFamilyOf200)->Unit(benchmark::kMillisecond);

void BM_ThumbnailCandidatesOf200(benchmark::State& state) {
  const QList<ArticleModel> list = articles();
  for (auto _ : state)
    for (const ArticleModel& article : list) benchmark::DoNotOptimize(article.getThumbnailUrlCandidates());
  state.SetItemsProcessed(state.iterations() * kArticles);
}
BENCHMARK(BM_ThumbnailCandidatesOf200)->Unit(benchmark::kMillisecond);

// What a home row pays once per record.
void BM_DeriveFactsOf200(benchmark::State& state) {
  const QList<ArticleModel> list = articles();
  for (auto _ : state)
    for (const ArticleModel& article : list) benchmark::DoNotOptimize(ArticleFacts::of(article));
}
BENCHMARK(BM_DeriveFactsOf200)->Unit(benchmark::kMillisecond);

// A home re-order with the facts held: split by family, drop articles
// without a picture, then the daily order of each row. Goal: under 50 ms.
void BM_HomeReorderOf200WithHeldFacts(benchmark::State& state) {
  const QList<ArticleModel> list = articles();
  QHash<QString, ArticleFacts> facts;
  for (const ArticleModel& article : list) facts.insert(article.id, ArticleFacts::of(article));
  const QDateTime now(QDate(2026, 5, 9), QTime(13, 59));
  const auto idOf = [](const ArticleModel& article) { return article.id; };
  int slot = 0;
  for (auto _ : state) {
    QList<ArticleModel> stories;
    QList<ArticleModel> general;
    for (const ArticleModel& article : list) {
      const ArticleFacts& held = facts[article.id];
      if (held.thumbnailCandidates.isEmpty()) continue;
      (held.family == u"story" ? stories : general) << article;
    }
    benchmark::DoNotOptimize(HomeDiscoverySelection::selectById(stories, now, 12, idOf, {}, {}, slot));
    benchmark::DoNotOptimize(HomeDiscoverySelection::selectById(general, now, 12, idOf, {}, {}, slot));
    ++slot;
  }
}
BENCHMARK(BM_HomeReorderOf200WithHeldFacts)->Unit(benchmark::kMillisecond);

// Goal: under 1 ms.
void BM_SelectByIdOf5000(benchmark::State& state) {
  QStringList ids;
  for (int i = 0; i < 5000; ++i) ids << QStringLiteral("book-%1").arg(i * 7919 % 100000);
  QStringList previous = ids.mid(100, 50);
  QStringList preferred = ids.mid(4000, 20);
  const QDateTime now(QDate(2026, 5, 9), QTime(13, 59));
  int rotation = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(HomeDiscoverySelection::selectById(
        ids, now, 24, [](const QString& id) { return id; }, previous, preferred, rotation++));
  }
}
BENCHMARK(BM_SelectByIdOf5000)->Unit(benchmark::kMicrosecond);

}  // namespace
