// The media side's local work:
// - the book-summary list over 80 courses of 30 lessons each and 50
//   uploads (goal: under 2 ms);
// - 1,000 progress saves into the preferences file, each timed from the
//   call to the written list, with the UI loop's longest stall meanwhile
//   (goals: a median under 2 ms, no stall over 16 ms);
// - the cached shelf from the start of a load, with both caches full (goal:
//   under 20 ms). The requests start only after the first list is out, so
//   no answer can come first; this listener stops there and sends none.
#include "models/media_book_summary.h"
#include "platform/app_paths.h"
#include "services/media_book_summary_service.h"
#include "services/media_progress_service.h"
#include "storage/prefs_store.h"
#include "support/stall_monitor.h"
#include "utils/app_context.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

using namespace maralen;
using maralen::bench::drive;

// Builds the same catalogue on each call, mixed so that the summary code meets different cases.
// Titles, categories, media types and the published flag follow different remainders: course 0 has
// both book markers but is unpublished, while course 20 has both and is published.
QList<Course> courses() {
  QList<Course> out;
  for (int c = 0; c < 80; ++c) {
    Course course;
    course.courseId = QStringLiteral("course-%1").arg(c);
    course.title = c % 4 == 0 ? QStringLiteral("Кітапбаян: Роман %1").arg(c) : QStringLiteral("Курс %1").arg(c);
    course.categoryName = c % 5 == 0 ? QStringLiteral("Кітап-баян") : QStringLiteral("Тарих");
    course.description = QStringLiteral("Романның қысқаша мазмұны, подкаст түрінде");
    course.isPublished = c % 9 != 0;
    QList<CourseSection> sections;
    for (int s = 0; s < 3; ++s) {
      CourseSection section;
      section.sectionId = course.courseId + QStringLiteral("-s%1").arg(s);
      // Order numbers fall as the list goes on: the sections get 3, 2, 1 and the lessons below 10
      // down to 1. Code that sorts by them therefore has to turn the lists round.
      section.orderIndex = 3 - s;
      QList<CourseContent> lessons;
      for (int l = 0; l < 10; ++l) {
        CourseContent lesson;
        lesson.contentId = section.sectionId + QStringLiteral("-l%1").arg(l);
        // Numbers run through the whole course, from 0 to 29: section 2, lesson 3 becomes part 23.
        lesson.title = QStringLiteral("Тарау %1 – %2 бөлім").arg(c).arg(s * 10 + l);
        lesson.contentType = c % 2 ? QStringLiteral("Video") : QStringLiteral("Audio");
        lesson.mediaFileId = lesson.contentId + QStringLiteral("-m");
        lesson.orderIndex = 10 - l;
        // One lesson in each section is unpublished, which leaves 27 of the 30 in a course.
        lesson.isPublished = l != 7;
        lessons << lesson;
      }
      section.contents = lessons;
      sections << section;
    }
    course.sections = sections;
    out << course;
  }
  return out;
}

QList<UploadedMediaItem> uploads() {
  QList<UploadedMediaItem> out;
  for (int u = 0; u < 50; ++u) {
    UploadedMediaItem item;
    item.id = QStringLiteral("upload-%1").arg(u);
    item.mediaType = u % 3 ? QStringLiteral("video") : QStringLiteral("audio");
    // Odd uploads carry the book marker in the title, even ones a chapter and part pattern like
    // that of the lessons, so both title forms occur.
    item.title = u % 2 ? QStringLiteral("Кітапбаян %1").arg(u) : QStringLiteral("Тарау %1 – %2 бөлім").arg(u).arg(u);
    item.topic = QStringLiteral("Абай жолы");
    item.mediaCategoryName = QStringLiteral("Кітап баян");
    item.fallbackMediaUrl = QStringLiteral("https://cdn.example.test/%1.mp4").arg(u);
    out << item;
  }
  return out;
}

void BM_FromCatalog(benchmark::State& state) {
  // The input is built once outside the loop, so only the making of the summaries is timed.
  const QList<Course> c = courses();
  const QList<UploadedMediaItem> u = uploads();
  qsizetype entries = 0;
  for (auto _ : state) {
    const QList<MediaBookSummary> list = MediaBookSummary::fromCatalog(c, u);
    entries = list.size();
    benchmark::DoNotOptimize(list);
  }
  state.counters["entries"] = double(entries);
}
BENCHMARK(BM_FromCatalog)->Unit(benchmark::kMillisecond);

void BM_SaveProgress(benchmark::State& state) {
  MediaProgressService& progress = MediaProgressService::instance();
  bench::StallMonitor stalls;
  std::vector<double> timesMs;
  double longestStallMs = 0;
  int i = 0;
  for (auto _ : state) {
    stalls.start();
    QElapsedTimer timer;
    timer.start();
    // The two remainders share no factor, so a pair of course and lesson comes back only after 12
    // x 97 = 1,164 rounds. In 1,000 rounds each save is therefore for a new pair. The task is kept
    // in a local because drive() works on it until it has finished.
    QCoro::Task<void> saving = progress.saveProgress(QStringLiteral("course-%1").arg(i % 12), QStringLiteral("Курс"),
                                                     QStringLiteral("lesson-%1").arg(i % 97), QStringLiteral("Сабақ"),
                                                     i % 2 ? QStringLiteral("audio") : QStringLiteral("video"),
                                                     std::nullopt, 1 + i % 95, i, 3'600, false);
    drive(saving);
    timesMs.push_back(double(timer.nsecsElapsed()) / 1e6);
    longestStallMs = std::max(longestStallMs, stalls.stop());
    ++i;
  }
  std::sort(timesMs.begin(), timesMs.end());
  // With 1,000 sorted times this takes index 500, the upper of the two middle ones. The check
  // covers a run without any rounds.
  state.counters["median_ms"] = timesMs.empty() ? 0 : timesMs[timesMs.size() / 2];
  state.counters["longest_stall_ms"] = longestStallMs;
}
// Wall time is used because a save also waits for work outside this thread, which processor time
// would leave out.
BENCHMARK(BM_SaveProgress)->Iterations(1'000)->Unit(benchmark::kMillisecond)->UseRealTime();

// Both caches as a full load leaves them.
QCoro::Task<bool> writeCaches() {
  auto opening = PrefsStore::getInstance();
  PrefsStore prefs = co_await opening;
  Json snapshot = {{"recommendedMediaIds", {"upload-1"}}, {"updatedAtUtc", "2026-01-15T09:00:00.000Z"}};
  Json list = Json::array();
  for (const Course& course : courses()) list.push_back(course.toJson());
  snapshot["courses"] = list;
  Json cached = Json::array();
  const QList<UploadedMediaItem> items = uploads();
  // Only the first 20 of the 50 uploads go into the cache. The recommended "upload-1" is among
  // them.
  for (qsizetype u = 0; u < 20; ++u) cached.push_back(items[u].toJson());
  auto first = prefs.setString(QString::fromLatin1(MediaBookSummaryService::kSnapshotKey),
                               QString::fromUtf8(dumpJson(snapshot)));
  const bool snapshotWritten = co_await first;
  auto second =
      prefs.setString(QString::fromLatin1(MediaBookSummaryService::kUploadsKey), QString::fromUtf8(dumpJson(cached)));
  const bool uploadsWritten = co_await second;
  // True only if both writes succeeded; the second is tried even when the first has failed.
  co_return snapshotWritten&& uploadsWritten;
}

void fillCaches() {
  QCoro::Task<bool> writing = writeCaches();
  // Without full caches the benchmark would measure an empty shelf, and there is no benchmark
  // state here to report to, so the run ends at once.
  if (!drive(writing)) std::abort();
}

QCoro::Task<qsizetype> firstList(MediaBookSummaryService& service) {
  QCoro::AsyncGenerator<QList<MediaBookSummary>> lists = service.load();
  // begin() runs the load up to its first list. The generator is a local and is destroyed on
  // return, so the load goes no further. The result is -1 if there was no list at all, which
  // differs from 0 for an empty one.
  auto it = co_await lists.begin();
  co_return it == lists.end() ? -1 : (*it).size();
}

void BM_CachedShelfFirst(benchmark::State& state) {
  fillCaches();
  MediaBookSummaryService service;
  qsizetype entries = 0;
  for (auto _ : state) {
    QCoro::Task<qsizetype> loading = firstList(service);
    entries = drive(loading);
  }
  service.dispose();
  // Covers both the missing list (-1) and the empty one (0), going by the last round.
  if (entries <= 0) state.SkipWithError("the cached shelf was empty");
  state.counters["entries"] = double(entries);
}
BENCHMARK(BM_CachedShelfFirst)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
