// The unified search over a corpus of 5,000 books, 400 articles and 200
// courses. Keystroke: one rebuild of the five result lists (match, rank and
// sort) for a two-word query, typed in Cyrillic or in tote, on the corpus
// prepared as the page prepares it; "ui_cpu_ms" is the calling thread's CPU
// time per keystroke, the figure to read on a loaded machine. CorpusBuild:
// the preparation after a load, on workers; "max_ui_turn_ms" is the longest
// the calling (UI) thread went without serving a 1 ms timer meanwhile.
#include "controllers/home/home_search_results.h"

#include "support/stall_monitor.h"
#include "text/kz2tote_service.h"

#include <QCoreApplication>

#include <benchmark/benchmark.h>

#include <ctime>
#include <random>

namespace {

// Counts only the calling thread's CPU time, so waiting and work on other threads stay out of it.
// Only the difference between two calls means anything. A reading of 2 s and 500,000 ns comes back
// as 2000.5.
double threadCpuMs() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

// Joins `count` words of one to three syllables with spaces and capitalises the first letter of
// the whole text. `count` must be at least 1, because out[0] needs a character to work on. Taking
// remainders of the generator's output, rather than using a library distribution, keeps the text
// for a seed the same across standard libraries.
QString words(std::mt19937& random, int count) {
  static const char16_t* const kSyllables[] = {
      u"қа", u"за", u"ақ", u"ба", u"лы", u"ға", u"ры", u"өз", u"ең", u"бе", u"ті", u"мұ", u"ра", u"жы",
      u"ау", u"ыл", u"шы", u"үй", u"сө", u"зі", u"ту", u"кі", u"та", u"ап", u"ұл", u"ни", u"ет", u"ді",
  };
  QString out;
  for (int w = 0; w < count; ++w) {
    if (w) out.append(u' ');
    for (int s = 0, n = 1 + int(random() % 3); s < n; ++s)
      out.append(QString::fromUtf16(kSyllables[random() % std::size(kSyllables)]));
  }
  out[0] = out[0].toUpper();
  return out;
}

struct Corpus {
  QList<maralen::BookModel> books;
  QList<maralen::ArticleModel> articles;
  QList<maralen::Course> courses;
};

// The same seed gives the same corpus. All texts draw from one generator, so adding, dropping or
// reordering a words() call changes everything generated after it.
Corpus corpus(int seed) {
  std::mt19937 random(seed);
  Corpus c;
  for (int i = 0; i < 5000; ++i) {
    maralen::BookModel book;
    book.id = QStringLiteral("b%1").arg(i);
    // Every 50th book, 100 in all, carries both words of the main query. The 20 articles and 20
    // courses seeded below share only its first word.
    book.title = i % 50 == 0 ? QStringLiteral("Абай жолы ") + words(random, 1) : words(random, 1 + int(random() % 4));
    book.author = words(random, 2);
    book.description = words(random, 20 + int(random() % 20));
    book.categoryId = QStringLiteral("cat%1").arg(i % 12);
    book.category = maralen::BookCategory{};
    book.category->name = words(random, 2);
    // The ranges keep the date valid without padding: the month stays between 1 and 9, the day
    // between 10 and 19. For i = 13 this gives 2023-05-13.
    book.createdAt = QStringLiteral("20%1-0%2-1%3").arg(10 + i % 14).arg(1 + i % 9).arg(i % 10);
    c.books << book;
  }
  for (int i = 0; i < 400; ++i) {
    maralen::ArticleModel article;
    article.id = QStringLiteral("a%1").arg(i);
    article.title =
        i % 20 == 0 ? QStringLiteral("Абай мұрасы ") + words(random, 2) : words(random, 3 + int(random() % 5));
    article.summary = words(random, 25);
    article.author = words(random, 2);
    article.categoryName = words(random, 1);
    article.articleType = i % 3 == 0 ? QStringLiteral("current_affairs") : QStringLiteral("general");
    article.updatedAt = QStringLiteral("2024-0%1-1%2T10:00:00Z").arg(1 + i % 9).arg(i % 10);
    c.articles << article;
  }
  for (int i = 0; i < 200; ++i) {
    maralen::Course course;
    course.courseId = QStringLiteral("c%1").arg(i);
    course.title =
        i % 10 == 0 ? QStringLiteral("Абай әлемі ") + words(random, 1) : words(random, 2 + int(random() % 3));
    course.description = words(random, 30);
    course.shortDescription = words(random, 8);
    course.instructorName = words(random, 2);
    course.categoryName = words(random, 1);
    QList<maralen::CourseContent> lessons;
    for (int l = 0; l < 6; ++l) {
      maralen::CourseContent content;
      content.contentId = QStringLiteral("c%1-l%2").arg(i).arg(l);
      // Order numbers fall from 6 to 1, so the list order is the reverse of orderIndex.
      content.orderIndex = 6 - l;
      content.contentType = i % 2 ? QStringLiteral("Audio") : QStringLiteral("Video");
      lessons << content;
    }
    course.standaloneContents = lessons;
    c.courses << course;
  }
  return c;
}

void BM_Keystroke(benchmark::State& state) {
  const Corpus c = corpus(3);
  maralen::HomeSearchCorpus prepared(c.books, c.articles, c.courses);
  QString query = QStringLiteral("абай жолы");
  if (state.range(0)) query = maralen::Kz2ToteService::kz2tote(query);
  const QString other =
      state.range(0) ? maralen::Kz2ToteService::kz2tote(QStringLiteral("қа ба")) : QStringLiteral("қа ба");
  // The page's first search prepares the matching texts; keystrokes follow.
  benchmark::DoNotOptimize(prepared.search(query));
  double cpu = 0;
  int total = 0;
  bool flip = false;
  for (auto _ : state) {
    const double before = threadCpuMs();
    // From the second pass on, each query differs from the one before it, so a result kept from
    // the previous keystroke could not answer it.
    const maralen::SearchResults results = prepared.search(flip ? other : query);
    cpu += threadCpuMs() - before;
    total += results.total();
    flip = !flip;
    benchmark::DoNotOptimize(results);
  }
  // A plain counter is reported as it stands, so the sum is divided here. The figure averages both
  // queries.
  state.counters["ui_cpu_ms"] = cpu / double(state.iterations());
  state.counters["results_per_keystroke"] = double(total) / double(state.iterations());
}
BENCHMARK(BM_Keystroke)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_CorpusBuild(benchmark::State& state) {
  maralen::bench::StallMonitor monitor;
  double longest = 0;
  int seed = 1;
  for (auto _ : state) {
    state.PauseTiming();
    // Each pass gets a corpus from a new seed, generated while the timer is paused.
    Corpus c = corpus(seed++);
    state.ResumeTiming();
    monitor.start();
    auto building = maralen::HomeSearchCorpus::build(c.books, c.articles, c.courses);
    std::shared_ptr<maralen::HomeSearchCorpus> built = maralen::bench::drive(building);
    longest = std::max(longest, monitor.stop());
    // 5,000 books, 400 articles and 200 courses make 5,600.
    if (built->size() != 5600) state.SkipWithError("not every item was prepared");
  }
  state.counters["max_ui_turn_ms"] = longest;
}
// Wall-clock time is used because the calling thread's CPU time would miss the work done on
// workers.
BENCHMARK(BM_CorpusBuild)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
