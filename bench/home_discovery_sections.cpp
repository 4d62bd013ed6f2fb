// The discovery feed's sections with their covers on this machine (a real
// SQLite catalogue and real cover files).
// ResizeRelayout: three shelf grids of 32, 16 and 16 tiles (64 in all)
// taken between widths of 1244, 900 and 560 logical pixels; one
// iteration is one resize and the relayout it causes, measured as the
// UI thread's turn (goal: under 8 ms). ScrollFeed: the whole feed at
// 1000 x 720 with every cover in sight loaded, scrolled by 24 px a frame
// through its length and back; one iteration is one frame (the scroll and
// the repaint); the goal is 60 frames a second, a frame under 16.7 ms.
// Counters: longest_turn_ms, the slowest iteration; frames_per_second, from
// the mean.
#include "controllers/home/home_discovery_view_state.h"
#include "controllers/settings_account.h"
#include "controllers/settings_controller.h"
#include "platform/app_paths.h"
#include "services/book_local_db.h"
#include "utils/app_context.h"
#include "widgets/home/discovery_sections.h"
#include "widgets/home_discovery_view.h"
#include "widgets/shelf/book_thumbnail.h"

#include <QApplication>
#include <QBuffer>
#include <QDir>
#include <QElapsedTimer>
#include <QImage>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

#include <QCoroTask>

#include <benchmark/benchmark.h>

#include <chrono>

namespace {

using namespace maralen;
using Clock = std::chrono::steady_clock;

SettingsController& settings() {
  static SettingsController* controller = [] {
    auto made = std::make_unique<SettingsController>(
        std::make_shared<SignedOutSettingsAccount>(),
        [](bool) -> QCoro::Task<std::optional<QString>> { co_return std::nullopt; });
    SettingsController* raw = made.get();
    SettingsController::useInstanceForTests(std::move(made));
    return raw;
  }();
  return *controller;
}

void drive(QCoro::Task<void>&& task) {
  while (!task.isReady()) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
  QCoro::waitFor(task);
}

// `perShelf` books in each shelf, each with a cover file of its own, stored
// in the catalogue so that the covers resolve to those files.
QList<BookModel> booksWithCovers(int perShelf, const QStringList& categories) {
  const QString folder = AppPaths::ensure(QDir(AppPaths::applicationSupport()).filePath("book_covers"));
  QList<BookModel> books;
  for (int i = 0; i < perShelf * int(categories.size()); ++i) {
    BookModel book;
    book.id = QStringLiteral("book-%1").arg(i);
    book.title = QStringLiteral("Кітап атауы %1").arg(i);
    book.author = QStringLiteral("Автор %1").arg(i % 40);
    book.categoryId = categories[i % categories.size()];
    book.createdAt = QStringLiteral("2024-01-01T00:00:00Z");
    const QString path = QDir(folder).filePath(book.id + ".jpg");
    QImage image(300, 450, QImage::Format_RGB32);
    image.fill(QColor::fromHsv(i * 7 % 360, 140, 200));
    if (!image.save(path, "JPG", 80)) std::abort();
    book.localCoverPath = path;
    books << book;
  }
  drive(BookLocalDb::instance().upsertBooks(books));
  return books;
}

QList<BookCategory> shelfCategories() {
  QList<BookCategory> out;
  const QStringList names = {QStringLiteral("Тұлғалық даму"), QStringLiteral("Қазақ әдебиеті"),
                             QStringLiteral("Әлем әдебиеті")};
  for (int i = 0; i < names.size(); ++i) {
    BookCategory category;
    category.id = QStringLiteral("cat-%1").arg(i);
    category.name = names[i];
    out << category;
  }
  return out;
}

// Waits until every cover in sight of `area` shows its picture.
bool settleCovers(QScrollArea& area, const QList<BookThumbnail*>& covers) {
  QElapsedTimer waited;
  waited.start();
  while (waited.elapsed() < 120'000) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    bool pending = false;
    const QRect sight = area.viewport()->rect();
    for (BookThumbnail* cover : covers) {
      if (!cover->isVisible()) continue;
      const QRect at(cover->mapTo(area.viewport(), QPoint()), cover->size());
      if (sight.intersects(at) && cover->shown() != BookThumbnail::Shown::Picture) pending = true;
    }
    if (!pending) return true;
  }
  return false;
}

void BM_ResizeRelayout(benchmark::State& state) {
  settings();
  const QList<BookCategory> categories = shelfCategories();
  const QList<BookModel> books = booksWithCovers(32, {categories[0].id, categories[1].id, categories[2].id});
  const DiscoveryLook look{&settings(), false, false, 1};
  QScrollArea area;
  area.setWidgetResizable(true);
  auto* column = new QWidget;
  auto* stack = new QVBoxLayout(column);
  stack->setSpacing(22);
  QList<BookThumbnail*> covers;
  const int counts[] = {32, 16, 16};
  for (int shelf = 0; shelf < 3; ++shelf) {
    QList<QWidget*> tiles;
    for (int i = 0; i < counts[shelf]; ++i) {
      auto* tile = new DiscoveryBookTile(look, books[i * 3 + shelf], std::nullopt, [] {}, {});
      covers << tile->cover();
      tiles << tile;
    }
    stack->addWidget(new DiscoveryTileGrid(DiscoveryTileGrid::Rule{8, 96, 150, counts[shelf] / 8, 1}, tiles));
  }
  stack->addStretch(1);
  area.setWidget(column);
  area.resize(1280, 900);
  area.show();
  if (!settleCovers(area, covers)) {
    state.SkipWithError("the covers did not settle");
    return;
  }
  const int widths[] = {1244 + 36, 900, 560};
  int turn = 0;
  double slowest = 0;
  for (auto _ : state) {
    const auto started = Clock::now();
    area.resize(widths[turn++ % 3], 900);
    column->layout()->activate();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    const double ms = std::chrono::duration<double, std::milli>(Clock::now() - started).count();
    slowest = std::max(slowest, ms);
    state.SetIterationTime(ms / 1000.0);
    state.PauseTiming();
    QCoreApplication::processEvents();
    state.ResumeTiming();
  }
  state.counters["longest_turn_ms"] = slowest;
  state.counters["tiles"] = double(covers.size());
}
BENCHMARK(BM_ResizeRelayout)->UseManualTime()->Unit(benchmark::kMillisecond);

QByteArray pngOf(const QColor& color) {
  QImage image(320, 200, QImage::Format_RGB32);
  image.fill(color);
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "PNG");
  return bytes;
}

void BM_ScrollFeed(benchmark::State& state) {
  settings();
  const QList<BookCategory> categories = shelfCategories();
  HomeDiscoveryInputs in;
  in.categories = feedList(categories);
  in.books = feedList(booksWithCovers(16, {categories[0].id, categories[1].id, categories[2].id}));
  QList<MediaBookSummary> summaries;
  for (int i = 0; i < 12; ++i) {
    UploadedMediaItem upload;
    upload.id = QString::number(i);
    upload.title = QStringLiteral("Кітапбаян %1").arg(i);
    upload.mediaType = i % 2 ? QStringLiteral("audio") : QStringLiteral("video");
    upload.thumbnailBytes = pngOf(QColor::fromHsv(i * 29 % 360, 120, 210));
    summaries << MediaBookSummary(upload);
  }
  in.mediaSummaries = feedList(summaries);
  QList<ArticleModel> articles, stories;
  for (int i = 0; i < 20; ++i) {
    ArticleModel article;
    article.id = QStringLiteral("article-%1").arg(i);
    article.title = QStringLiteral("Мақала атауы %1").arg(i);
    article.author = QStringLiteral("Автор");
    articles << article;
    article.id = QStringLiteral("story-%1").arg(i);
    article.articleType = QStringLiteral("story");
    stories << article;
  }
  in.articles = feedList(articles);
  in.stories = feedList(stories);

  HomeDiscoveryView view(in, &settings());
  view.resize(1000, 720);
  view.show();
  QScrollBar* bar = view.scrollArea()->verticalScrollBar();
  // Every section made and every cover loaded before the frames are timed:
  // the feed is walked once through.
  for (int at = 0; at <= bar->maximum(); at += 300) {
    bar->setValue(at);
    QCoreApplication::processEvents();
    if (!settleCovers(*view.scrollArea(), view.findChildren<BookThumbnail*>())) {
      state.SkipWithError("the covers did not settle");
      return;
    }
  }
  bar->setValue(0);
  QCoreApplication::processEvents();
  int step = 24;
  double slowest = 0;
  double total = 0;
  int frames = 0;
  for (auto _ : state) {
    const auto started = Clock::now();
    if (bar->value() + step > bar->maximum() || bar->value() + step < 0) step = -step;
    bar->setValue(bar->value() + step);
    view.scrollArea()->viewport()->repaint();
    const double ms = std::chrono::duration<double, std::milli>(Clock::now() - started).count();
    slowest = std::max(slowest, ms);
    total += ms;
    ++frames;
    state.SetIterationTime(ms / 1000.0);
    state.PauseTiming();
    QCoreApplication::processEvents();
    state.ResumeTiming();
  }
  state.counters["longest_turn_ms"] = slowest;
  state.counters["frames_per_second"] = frames > 0 && total > 0 ? 1000.0 * frames / total : 0;
  state.counters["sections_built"] = view.sectionBuilds();
}
BENCHMARK(BM_ScrollFeed)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
