// The article list's grid of 200 cards (100 rows of two) scrolled frame by
// frame at 480 x 860, offscreen, with a picture file of its own for every
// card, as the list screen shows them. Each frame scrolls by 24 pixels, lets
// the events it caused run (pictures made and loaded for the rows coming
// into sight) and draws the list. frames_per_second is the rate of whole
// frames; longest_frame_ms the slowest one, which must stay under 16.7 ms
// for 60 fps; slow_frames counts the frames above it.
#include "platform/app_paths.h"
#include "utils/app_context.h"
#include "widgets/articles/featured_article_grid.h"
#include "widgets/model_list_view.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QImage>
#include <QPainter>
#include <QScrollBar>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <algorithm>

namespace {

using namespace maralen;

QList<ArticleModel> cards(const QString& folder) {
  QList<ArticleModel> out;
  for (int i = 0; i < 200; ++i) {
    const QString path = QDir(folder).filePath(QStringLiteral("card_%1.jpg").arg(i));
    QImage picture(640, 360, QImage::Format_RGB32);
    picture.fill(QColor::fromHsv((i * 37) % 360, 120, 200));
    QPainter painter(&picture);
    painter.drawText(picture.rect(), Qt::AlignCenter, QString::number(i));
    painter.end();
    picture.save(path, "JPG", 85);
    out << ArticleModel::fromJson(
        Json{{"id", "card-" + std::to_string(i)},
             {"title", toStd(QStringLiteral("Дала әңгімесі: ауылдағы %1-ші кеш, көктемгі жайлауда").arg(i))},
             {"summary", "Көктемгі жайлауда өткен бір кештің шағын әңгімесі, ақсақалдың айтқаны."},
             {"thumbnailUrl", toStd(QStringLiteral("file://") + path)},
             {"isActive", true}});
  }
  return out;
}

void BM_ScrollAListOf200Cards(benchmark::State& state) {
  QTemporaryDir pictures;
  SpecialArticleGridModel model;
  model.setArticles(cards(pictures.path()));
  SpecialArticleGridDelegate delegate(&model);
  ModelListView list;
  ModelListView::Spacing spacing;
  spacing.side = SpecialArticleGridDelegate::kSide;
  spacing.between = SpecialArticleGridDelegate::kGap;
  list.setSpacing(spacing);
  list.setModel(&model);
  list.setDelegate(&delegate);
  list.resize(480, 860);
  list.show();
  QCoreApplication::processEvents();
  QImage frame(list.size(), QImage::Format_ARGB32_Premultiplied);
  QScrollBar* bar = list.verticalScrollBar();
  double longest = 0;
  int slow = 0;
  for (auto _ : state) {
    QElapsedTimer timer;
    timer.start();
    bar->setValue(bar->value() >= bar->maximum() ? 0 : std::min(bar->maximum(), bar->value() + 24));
    QCoreApplication::processEvents();
    QPainter painter(&frame);
    list.render(&painter);
    painter.end();
    const double ms = double(timer.nsecsElapsed()) / 1e6;
    longest = std::max(longest, ms);
    if (ms > 1000.0 / 60) ++slow;
    benchmark::DoNotOptimize(frame.constBits());
  }
  state.counters["frames_per_second"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
  state.counters["longest_frame_ms"] = longest;
  state.counters["slow_frames"] = slow;
  state.counters["pictures_alive"] = list.pictureCount();
}
// Twice down the whole list and back at the top.
BENCHMARK(BM_ScrollAListOf200Cards)->Unit(benchmark::kMillisecond)->Iterations(1'200)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication application(argc, argv);
  QTemporaryDir root;
  AppContext context;
  AppPaths::setRoot(root.path());
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
