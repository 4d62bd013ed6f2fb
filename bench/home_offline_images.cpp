// The home's image addresses for the offline preparation, as it collects
// them when the images task runs: six banners, twelve categories, 60 books
// and the four article rows of 60 articles each with a rich-text body that
// holds pictures (every body parsed for its first picture). Real-sized and
// cold: nothing is cached between the addresses. The goal is under 10 ms;
// it runs on the UI thread once per preparation.
#include "controllers/home/home_page_state.h"

#include <benchmark/benchmark.h>

namespace {

using namespace maralen;

QString body(int i) {
  QString blocks;
  for (int p = 0; p < 12; ++p)
    blocks += QStringLiteral(R"({"type":"paragraph","text":"%1"},)").arg(QStringLiteral("Мәтін ").repeated(30));
  return QStringLiteral(R"({"blocks":[%1{"type":"image","src":"/uploads/articles/%2/body.jpg"}]})").arg(blocks).arg(i);
}

struct HomeRows {
  QList<BannerItem> banners;
  QList<BookCategory> categories;
  QList<BookModel> books;
  QList<ArticleModel> articles;
};

HomeRows rows() {
  HomeRows out;
  for (int i = 0; i < 6; ++i) {
    BannerItem banner;
    banner.imageType = BannerImageType::Network;
    banner.imageData = QStringLiteral("/uploads/banners/%1.png").arg(i);
    out.banners << banner;
  }
  for (int i = 0; i < 12; ++i) {
    BookCategory category;
    category.id = QString::number(i);
    category.iconUrl =
        i % 3 == 0 ? std::optional<QString>(QStringLiteral("uploads/categories/%1.svg").arg(i)) : std::nullopt;
    category.thumbnailUrl = QStringLiteral("cat-%1.PNG").arg(i);
    out.categories << category;
  }
  for (int i = 0; i < 60; ++i) {
    BookModel book;
    book.id = QStringLiteral("b%1").arg(i);
    if (i % 2) book.thumbnailUrl = QStringLiteral("/uploads/thumbs/%1.jpg").arg(i);
    book.coverUrl = QStringLiteral("https://cdn.maralen.invalid/covers/%1.jpg").arg(i);
    out.books << book;
  }
  // Four rows of 60, as the home holds them.
  for (int row = 0; row < 4; ++row)
    for (int i = 0; i < 60; ++i) {
      ArticleModel article;
      article.id = QStringLiteral("%1-%2").arg(row).arg(i);
      if (i % 3) article.thumbnailUrl = QStringLiteral("/uploads/articles/%1/thumb.jpg").arg(article.id);
      if (i % 4) article.coverImageUrl = QStringLiteral("uploads/articles/%1/cover.jpg").arg(article.id);
      article.contentJson = body(row * 60 + i);
      out.articles << article;
    }
  return out;
}

void BM_CollectHomeImageUrls(benchmark::State& state) {
  const HomeRows home = rows();
  qsizetype count = 0;
  for (auto _ : state) {
    const QStringList urls =
        HomePageState::collectHomeImageUrls(home.banners, home.categories, home.books, home.articles);
    count = urls.size();
    benchmark::DoNotOptimize(urls);
  }
  if (count == 0) state.SkipWithError("no address collected");
  state.counters["addresses"] = double(count);
}

BENCHMARK(BM_CollectHomeImageUrls)->Unit(benchmark::kMillisecond);

}  // namespace
