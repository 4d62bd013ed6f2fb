#include "services/course_service.h"
#include "support/stall_monitor.h"
#include "utils/app_context.h"
#include "utils/bounded_json.h"

#include <QCoreApplication>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <ctime>

// A catalogue answer of 200 courses with 20 lessons each, as the server
// writes it, decoded and built into courses. The first two figures are the
// whole work on the calling thread; the last is what a catalogue attempt
// leaves on the UI thread when the answer arrives (the goal: under 16 ms).
static QByteArray catalogueAnswer() {
  using maralen::Json;
  Json items = Json::array();
  for (int c = 0; c < 200; ++c) {
    const std::string id = "course-" + std::to_string(c);
    Json contents = Json::array();
    for (int l = 0; l < 20; ++l) {
      const std::string lesson = id + "-l" + std::to_string(l);
      contents.push_back({{"contentId", lesson},
                          {"sectionId", id + "-s"},
                          {"title", "Сабақ " + std::to_string(l)},
                          {"description", "Сабақтың қысқаша сипаттамасы"},
                          {"contentType", l % 2 ? "Audio" : "Video"},
                          {"contentUrl", "/api/MediaFile/" + lesson + "/stream"},
                          {"videoUrl", nullptr},
                          {"thumbnailUrl", "https://cdn.example.invalid/t/" + lesson + ".jpg"},
                          {"textContent", "Кіріспе мәтін"},
                          {"mediaFileId", lesson},
                          {"duration", 300 + l},
                          {"orderIndex", l},
                          {"isPublished", true},
                          {"isCompleted", nullptr},
                          {"uploadStatus", "completed"},
                          {"vodStatus", nullptr}});
    }
    items.push_back({{"courseId", id},
                     {"title", "Кітапбаян: курс " + std::to_string(c)},
                     {"description", "Курстың толық сипаттамасы"},
                     {"shortDescription", "Қысқаша"},
                     {"thumbnailUrl", "/uploads/courses/" + id + ".png"},
                     {"coverUrl", nullptr},
                     {"instructorName", "Асел"},
                     {"isFree", true},
                     {"isPublished", true},
                     {"categoryId", 7},
                     {"categoryName", "Кітапбаян"},
                     {"studentCount", 120},
                     {"lessonCount", 20},
                     {"duration", 100},
                     {"rating", 4.5},
                     {"reviewCount", "12"},
                     {"createdAt", "2026-01-05T09:00:00Z"},
                     {"updatedAt", "2026-01-12T09:00:00.123Z"},
                     {"sections",
                      {{{"sectionId", id + "-s"},
                        {"courseId", id},
                        {"title", "Бөлім"},
                        {"orderIndex", 1},
                        {"isPublished", true},
                        {"contents", contents}}}}});
  }
  return maralen::dumpJson(Json{{"items", items}, {"totalCount", 200}});
}

// The whole read: decoding and building.
static void BM_CatalogueOf200CoursesWith20Lessons(benchmark::State& state) {
  const QByteArray body = catalogueAnswer();
  for (auto _ : state) {
    const QList<maralen::Course> courses = maralen::CourseService::readCatalogue(maralen::parseJsonBounded(body));
    benchmark::DoNotOptimize(courses.size());
  }
  state.SetBytesProcessed(state.iterations() * body.size());
}
BENCHMARK(BM_CatalogueOf200CoursesWith20Lessons)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly();

// The building alone, from the decoded value: what stayed on the UI thread
// while only the decoding ran on a worker.
static void BM_CatalogueBuildFromDecodedJson(benchmark::State& state) {
  const maralen::Json decoded = maralen::parseJsonBounded(catalogueAnswer());
  for (auto _ : state) {
    const QList<maralen::Course> courses = maralen::CourseService::readCatalogue(decoded);
    benchmark::DoNotOptimize(courses.size());
  }
}
BENCHMARK(BM_CatalogueBuildFromDecodedJson)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly();

namespace {

// CPU time of the calling thread: the figure to read on a loaded machine,
// where wall times only bound it from above.
double threadCpuMs() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

}  // namespace

// What a catalogue attempt runs once its answer has arrived: the UI thread
// checks the status and hands the text to a worker, which decodes it and
// builds the records. "ui_cpu_ms" is the UI thread's CPU time per answer
// (its event loop included), "max_ui_turn_ms" the longest the UI loop went
// without serving a 1 ms timer, over all iterations (wall time).
static void BM_CatalogueAnswerReadAsAttemptDoes(benchmark::State& state) {
  maralen::HttpResponse response;
  response.statusCode = 200;
  response.headers.set(QStringLiteral("Content-Type"), QStringLiteral("application/json; charset=utf-8"));
  response.body = catalogueAnswer();
  maralen::bench::StallMonitor monitor;
  double longest = 0;
  double uiCpu = 0;
  for (auto _ : state) {
    const double cpuBefore = threadCpuMs();
    monitor.start();
    auto reading = maralen::CourseService::readCatalogueAnswerOnWorker(response);
    const QList<maralen::Course> courses = maralen::bench::drive(reading);
    longest = std::max(longest, monitor.stop());
    uiCpu += threadCpuMs() - cpuBefore;
    if (courses.size() != 200) state.SkipWithError("not every course was read");
  }
  state.counters["ui_cpu_ms"] = uiCpu / double(state.iterations());
  state.counters["max_ui_turn_ms"] = longest;
  state.SetBytesProcessed(state.iterations() * response.body.size());
}
BENCHMARK(BM_CatalogueAnswerReadAsAttemptDoes)->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(5);
