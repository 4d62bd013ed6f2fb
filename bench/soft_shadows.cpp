// The soft shadows of the panels and pages, painted onto a picture as the
// widgets do: a 1280 x 800 book page with the reader's two frame shadows,
// and a 360 x 200 card with the soft shadow, at pixel ratios 1 and 2.
//
//   path 0  the rings, each painted in full (the reference);
//   path 1  the slices, made anew for every paint (the first paint of a
//           look: each paint puts the box at a place within a pixel whose
//           slices the context no longer keeps);
//   path 2  the slices, kept from the paint before (every later paint, and
//           other boxes at the same place within a pixel).
#include "theme/reader_colors.h"
#include "utils/app_context.h"
#include "widgets/shadow_slices.h"

#include <QGuiApplication>
#include <QPainter>
#include <QPixmap>

#include <benchmark/benchmark.h>

namespace {

using maralen::BoxShadow;

struct Scene {
  QRectF box;
  qreal radius;
  std::vector<BoxShadow> shadows;
};

Scene bookPage() {
  QColor close(Qt::black);
  close.setAlphaF(0.12f);
  const QColor page = maralen::ReaderColors::of(false, QColor(Qt::white)).pageShadow;
  return {QRectF(24, 8, 1280, 800), 11, {BoxShadow{page, QPointF(0, 12), 30}, BoxShadow{close, QPointF(4, 3), 8}}};
}

Scene card() {
  return {QRectF(6, 1, 360, 200), 24, maralen::AppColors::softShadow()};
}

void paintScene(benchmark::State& state, const Scene& scene) {
  const int path = int(state.range(0));
  const qreal ratio = qreal(state.range(1));
  const QSizeF room = scene.box.size() + QSizeF(scene.box.x() * 2, scene.box.y() + 28);
  QPixmap picture((room * ratio).toSize());
  picture.setDevicePixelRatio(ratio);
  picture.fill(Qt::transparent);
  QPainter painter(&picture);
  painter.setRenderHint(QPainter::Antialiasing);
  // The first paint of a look: the box moves by 1/128 of a pixel each time,
  // through more places within a pixel than the context keeps slices of.
  int place = 0;
  for (auto _ : state) {
    QRectF box = scene.box;
    if (path == 1) {
      box.translate(qreal(place) / 128, 0);
      place = (place + 1) % 64;
    }
    if (path == 0 || !maralen::shadow_slices::paintSliced(painter, box, scene.radius, scene.shadows, Qt::transparent)) {
      if (path != 0) state.SkipWithError("the slices did not serve the scene");
      maralen::shadow_slices::paintRings(painter, box, scene.radius, scene.shadows);
    }
  }
  painter.end();
  state.SetLabel(path == 0 ? "rings" : path == 1 ? "slices, first paint" : "slices, kept");
}

void BM_BookPageShadows(benchmark::State& state) {
  paintScene(state, bookPage());
}

void BM_CardShadow(benchmark::State& state) {
  paintScene(state, card());
}

BENCHMARK(BM_BookPageShadows)
    ->ArgsProduct({{0, 1, 2}, {1, 2}})
    ->ArgNames({"path", "ratio"})
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CardShadow)->ArgsProduct({{0, 1, 2}, {1, 2}})->ArgNames({"path", "ratio"})->Unit(benchmark::kMicrosecond);

}  // namespace
