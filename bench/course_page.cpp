// The course page of a course of 300 lessons in 20 sections at 1280 x 720:
// building the page from its record (the sections folded, as it opens),
// and scrolling its lessons tab with every section open, frame by frame:
// each iteration moves the tab and paints the page. A frame of 60 per
// second has 16 ms; frames_per_second is the rate on CPU time.
#include "platform/app_paths.h"
#include "screens/courses/course_detail_screen.h"
#include "utils/app_context.h"

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

namespace {

maralen::Course bigCourse(int sections, int lessonsEach) {
  maralen::Course course;
  course.courseId = QStringLiteral("big");
  course.title = QStringLiteral("Қазақ әдебиетінің тарихы");
  course.shortDescription = QStringLiteral("Көне дәуірден бүгінге дейін");
  course.description = QStringLiteral("Жыраулар поэзиясы, Абай мектебі, Алаш әдебиеті және кеңестік кезең.");
  course.instructorName = QStringLiteral("Айгүл Сәрсенова");
  course.studentCount = 1200;
  course.lessonCount = sections * lessonsEach;
  course.duration = 900;
  course.rating = 4.7;
  QList<maralen::CourseSection> list;
  for (int s = 0; s < sections; ++s) {
    maralen::CourseSection section;
    section.sectionId = QStringLiteral("s%1").arg(s);
    section.title = QStringLiteral("%1-бөлім: дәуір мен ақындар").arg(s + 1);
    section.description = QStringLiteral("Бөлімнің қысқаша сипаттамасы");
    section.orderIndex = s;
    QList<maralen::CourseContent> contents;
    for (int l = 0; l < lessonsEach; ++l) {
      maralen::CourseContent content;
      content.contentId = QStringLiteral("l%1-%2").arg(s).arg(l);
      content.title = QStringLiteral("Сабақ %1.%2: шығарма талдауы").arg(s + 1).arg(l + 1);
      content.contentType = l % 2 ? QStringLiteral("Audio") : QStringLiteral("Video");
      content.duration = 300 + l * 30;
      content.orderIndex = l;
      if (l % 7 == 6) content.uploadStatus = QStringLiteral("processing");
      contents << content;
    }
    section.contents = contents;
    list << section;
  }
  course.sections = list;
  return course;
}

void BM_CoursePageBuild(benchmark::State& state) {
  const maralen::Course course = bigCourse(20, 15);
  for (auto _ : state) {
    maralen::CourseDetailScreen page(course.courseId, course, false);
    page.resize(1280, 720);
    page.show();
    QApplication::processEvents();
    benchmark::DoNotOptimize(page.allLessonRows().size());
  }
}
BENCHMARK(BM_CoursePageBuild)->Unit(benchmark::kMillisecond);

void BM_CoursePageScroll(benchmark::State& state) {
  const maralen::Course course = bigCourse(20, 15);
  maralen::CourseDetailScreen page(course.courseId, course, false);
  page.resize(1280, 720);
  page.show();
  for (int s = 0; s < 20; ++s) page.setSectionExpanded(s, true);
  page.setHeaderOffset(page.maxHeaderOffset());
  QApplication::processEvents();
  QScrollBar* bar = page.tabScroll(maralen::CourseDetailState::kLessonsTab)->verticalScrollBar();
  QImage frame(page.size(), QImage::Format_ARGB32_Premultiplied);
  int offset = 0;
  for (auto _ : state) {
    offset = (offset + 37) % std::max(1, bar->maximum());
    bar->setValue(offset);
    QPainter painter(&frame);
    page.render(&painter);
    benchmark::DoNotOptimize(frame.constBits());
  }
  state.counters["frames_per_second"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
  state.counters["rows"] = double(page.allLessonRows().size());
}
BENCHMARK(BM_CoursePageScroll)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  maralen::AppContext context;
  QTemporaryDir root;
  maralen::AppPaths::setRoot(root.path());
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  maralen::AppPaths::setRoot(QString());
  return 0;
}
