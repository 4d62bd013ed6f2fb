// The author views at 760 x 1000. Goals: the author page of 200 works and
// 100 writings (with 40 links and 30 media items) built and painted once
// the data has arrived, in under 16 ms of UI-thread work; and the author
// row's swap (18 new tiles, their cross-fade start and one painted frame)
// within a frame of 60 per second (16.7 ms). frames_per_second is the rate
// on CPU time; the UI thread's longest turn is reported beside each. The
// page's time runs to its first frame with the covers in sight; what it
// leaves for the turns after (the sections under the works) counts
// in its longest turn and in settled_ms, the time until nothing is left.
#include "controllers/authors/author_circles_state.h"
#include "platform/app_paths.h"
#include "screens/authors/author_profile_screen.h"
#include "utils/app_context.h"
#include "widgets/author_circles_section.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QPainter>
#include <QPixmapCache>
#include <QScrollArea>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <algorithm>

namespace {

using namespace maralen;

AuthorProfileResponse bigProfile() {
  AuthorProfileResponse profile;
  profile.name = QStringLiteral("Мұхтар Әуезов");
  profile.initials = QStringLiteral("МӘ");
  profile.subtitle = QStringLiteral("Жазушы, драматург");
  profile.birthDeathYears = QStringLiteral("1897–1961");
  profile.biographySummary = QStringLiteral("Қазақ әдебиетінің классигі, «Абай жолы» роман-эпопеясының авторы.");
  for (int i = 0; i < 6; ++i)
    profile.biographySections.append(
        {QStringLiteral("Кезең %1").arg(i + 1),
         QStringLiteral("Жазушының өміріндегі маңызды кезең: оқу, шығармашылық ізденіс, жаңа шығармалар мен "
                        "аудармалар. ")
             .repeated(3)});
  profile.wikipediaUrl = QStringLiteral("https://kk.wikipedia.invalid/wiki/Auezov");
  for (int i = 0; i < 160; ++i) {
    AuthorBookItem book;
    book.id = QStringLiteral("book-%1").arg(i);
    book.title = QStringLiteral("Шығармалар жинағы, %1-том: әңгімелер мен повестер").arg(i + 1);
    book.author = profile.name;
    profile.authoredBooks << book;
  }
  for (int i = 0; i < 40; ++i) {
    AuthorArticleItem story;
    story.id = QStringLiteral("story-%1").arg(i);
    story.title = QStringLiteral("Әңгіме %1: дала мен адам туралы").arg(i + 1);
    story.summary = QStringLiteral("Ауыл өмірінен алынған шағын әңгіме, кейіпкерлері мен тағдырлары.");
    story.articleType = QStringLiteral("story");
    story.articleTypeLabel = QStringLiteral("Әңгіме");
    profile.authoredStories << story;
  }
  const char* const types[] = {"general", "essay", "memoir", "general"};
  for (int i = 0; i < 100; ++i) {
    AuthorArticleItem item;
    item.id = QStringLiteral("material-%1").arg(i);
    item.title = QStringLiteral("Жазушы шығармашылығы туралы материал, %1-бөлім").arg(i + 1);
    item.summary = QStringLiteral("Зерттеушілердің пікірі, естеліктер мен талдаулар жинағы. ").repeated(2);
    item.articleType = QString::fromLatin1(types[i % 4]);
    profile.articlesAboutAuthor << item;
  }
  for (int i = 0; i < 40; ++i) {
    AuthorWebMaterial web;
    web.title = QStringLiteral("Сыртқы материал %1").arg(i + 1);
    web.url = QStringLiteral("https://portal.invalid/%1").arg(i);
    web.sourceName = QStringLiteral("Әдеби портал");
    web.materialType = i % 2 ? QStringLiteral("essay") : QStringLiteral("research");
    web.materialTypeLabel = QStringLiteral("Әдеби зерттеулер");
    web.snippet = QStringLiteral("Шығармашылығына арналған зерттеулер, эсселер мен әдеби талдаулар.");
    profile.webMaterials << web;
  }
  return profile;
}

QList<UploadedMediaItem> media(int count) {
  QList<UploadedMediaItem> items;
  for (int i = 0; i < count; ++i) {
    UploadedMediaItem item;
    item.id = QStringLiteral("m%1").arg(i);
    item.title = QStringLiteral("Жазушы туралы бейне, %1-бөлім").arg(i + 1);
    item.mediaType = i % 2 ? QStringLiteral("video") : QStringLiteral("audio");
    items << item;
  }
  return items;
}

AuthorCirclesResponse circles(int round) {
  AuthorCirclesResponse answer;
  answer.displayTitle = QStringLiteral("Қазақ әдебиетінің көрнекті авторлары");
  answer.totalAuthorsInPool = 400;
  for (int i = 0; i < 18; ++i) {
    AuthorCircleItem item;
    item.name = QStringLiteral("Автор %1 Жазушыұлы").arg(round * 18 + i);
    item.initials = QStringLiteral("АЖ");
    item.bookCount = i % 5;
    answer.authors << item;
  }
  return answer;
}

double threadCpuMs() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return now.tv_sec * 1e3 + now.tv_nsec / 1e6;
}

void BM_AuthorPageOpen(benchmark::State& state) {
  const AuthorProfileResponse profile = bigProfile();
  const QList<UploadedMediaItem> items = media(30);
  double firstFrame = 0;
  double firstFrames = 0;
  double longestTurn = 0;
  double settled = 0;
  for (auto _ : state) {
    state.PauseTiming();
    AuthorProfileInputs inputs;
    inputs.authorName = profile.name;
    inputs.localBooks = QList<BookModel>();
    auto page = std::make_unique<AuthorProfileScreen>(inputs, nullptr, nullptr, false);
    page->resize(760, 1000);
    page->show();
    QApplication::processEvents();
    // Cold: no card faces kept from the page before.
    QPixmapCache::clear();
    state.ResumeTiming();
    // From the data's arrival to the first painted frame, with the covers
    // in sight made: the page built, the layout and the first frame, then
    // the covers in sight and their frame. Each is a turn of its own.
    const double start = threadCpuMs();
    page->state()->setProfile(profile, {}, items);
    page->rebuildNow();
    double turn = threadCpuMs();
    longestTurn = std::max(longestTurn, turn - start);
    for (int i = 0; i < 2; ++i) {
      QApplication::processEvents();
      const double now = threadCpuMs();
      longestTurn = std::max(longestTurn, now - turn);
      turn = now;
    }
    firstFrame = std::max(firstFrame, turn - start);
    firstFrames += turn - start;
    benchmark::DoNotOptimize(page->pageScroll()->widget());
    state.PauseTiming();
    // The texts left for after the first frame, each turn on its own.
    for (int guard = 0; page->sectionsLeftToBuild() > 0 && guard < 100; ++guard) {
      QApplication::processEvents();
      const double now = threadCpuMs();
      longestTurn = std::max(longestTurn, now - turn);
      turn = now;
    }
    QApplication::processEvents();
    longestTurn = std::max(longestTurn, threadCpuMs() - turn);
    settled = std::max(settled, threadCpuMs() - start);
    if (page->sectionsLeftToBuild() > 0) state.SkipWithError("the sections under the works were not built");
    page.reset();
    QApplication::processEvents();
    state.ResumeTiming();
  }
  state.counters["first_frame_mean_ms"] =
      firstFrames / double(std::max<benchmark::IterationCount>(1, state.iterations()));
  state.counters["first_frame_worst_ms"] = firstFrame;
  state.counters["longest_ui_turn_ms"] = longestTurn;
  state.counters["settled_ms"] = settled;
}
BENCHMARK(BM_AuthorPageOpen)->Unit(benchmark::kMillisecond)->MinTime(2.0);

void BM_AuthorCirclesSwap(benchmark::State& state) {
  AuthorCirclesSection row(std::nullopt, {}, 16, nullptr, nullptr, false);
  row.resize(760, row.heightForWidth(760));
  row.show();
  row.state()->setAnswer(circles(0));
  QApplication::processEvents();
  QImage frame(760, std::max(1, row.heightForWidth(760)), QImage::Format_ARGB32_Premultiplied);
  int round = 1;
  double longest = 0;
  for (auto _ : state) {
    const double start = threadCpuMs();
    row.state()->setAnswer(circles(round++ % 4));
    QPainter painter(&frame);
    row.render(&painter);
    painter.end();
    longest = std::max(longest, threadCpuMs() - start);
    benchmark::DoNotOptimize(frame.constBits());
  }
  state.counters["frames_per_second"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
  state.counters["longest_ui_turn_ms"] = longest;
  state.counters["tiles"] = double(row.tiles().size());
}
BENCHMARK(BM_AuthorCirclesSwap)->Unit(benchmark::kMillisecond);

// One frame of the swap's cross-fade: what the window repaints as the fade
// moves on, the card under the row's content and the content over it.
void BM_AuthorCirclesFadeFrame(benchmark::State& state) {
  AuthorCirclesSection row(std::nullopt, {}, 16, nullptr, nullptr, false);
  row.resize(760, row.heightForWidth(760));
  row.show();
  row.state()->setAnswer(circles(0));
  QApplication::processEvents();
  QWidget* content = row.findChild<QWidget*>(QStringLiteral("AuthorCirclesContent"));
  const QRegion area(QRect(content->mapTo(&row, QPoint(0, 0)), content->size()));
  QImage frame(row.size(), QImage::Format_ARGB32_Premultiplied);
  int round = 1;
  double longest = 0;
  for (auto _ : state) {
    state.PauseTiming();
    if (!row.isFading()) {
      row.state()->setAnswer(circles(round++ % 4));
      QPainter first(&frame);
      row.render(&first);
    }
    state.ResumeTiming();
    const double start = threadCpuMs();
    QPainter painter(&frame);
    row.render(&painter, QPoint(), area);
    painter.end();
    longest = std::max(longest, threadCpuMs() - start);
    benchmark::DoNotOptimize(frame.constBits());
  }
  state.counters["frames_per_second"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
  state.counters["longest_ui_turn_ms"] = longest;
}
BENCHMARK(BM_AuthorCirclesFadeFrame)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  AppContext context;
  QTemporaryDir root;
  AppPaths::setRoot(root.path());
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  AppPaths::setRoot(QString());
  return 0;
}
