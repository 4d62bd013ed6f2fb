#include "services/course_service.h"
#include "utils/bounded_json.h"

#include <benchmark/benchmark.h>

// A catalogue answer of 200 courses with 20 lessons each, as the server
// writes it, decoded and built into courses the way a catalogue attempt
// does. The goal is a median under 10 ms for what runs on the UI thread.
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

// The part that stays on the UI thread: the client decodes the text on a
// worker and builds the records from the decoded value.
static void BM_CatalogueBuildFromDecodedJson(benchmark::State& state) {
  const maralen::Json decoded = maralen::parseJsonBounded(catalogueAnswer());
  for (auto _ : state) {
    const QList<maralen::Course> courses = maralen::CourseService::readCatalogue(decoded);
    benchmark::DoNotOptimize(courses.size());
  }
}
BENCHMARK(BM_CatalogueBuildFromDecodedJson)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly();
