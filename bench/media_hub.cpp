// The media hub's own work on the UI thread:
// - the entries of 80 courses (3 sections of 10 lessons each) and 20
//   uploads, rebuilt as every redraw does: courses and uploads built,
//   ordered and filtered to book summaries (goal: under 2 ms);
// - a status sync's merge of a media list of 50 rows into 20 local items,
//   from the decoded answer to the de-duplicated list (goal: under 5 ms).
#include "controllers/media/media_hub_state.h"
#include "storage/prefs_store.h"
#include "support/stall_monitor.h"
#include "utils/clock.h"

#include <benchmark/benchmark.h>

#include <string>

namespace {

using namespace maralen;
using maralen::bench::drive;

// toStdString() gives UTF-8, the encoding that the JSON values here are built from.
std::string text(const QString& value) {
  return value.toStdString();
}

// Builds a course in the decoded form of a service answer. Lesson ids hold the course, section and
// lesson numbers, as in "c5-1-3", and so are unique; section ids are only "s0" to "s2" and repeat
// in each course.
Json courseJson(int c) {
  Json sections = Json::array();
  for (int s = 0; s < 3; ++s) {
    Json lessons = Json::array();
    for (int l = 0; l < 10; ++l)
      lessons.push_back({{"contentId", text(QStringLiteral("c%1-%2-%3").arg(c).arg(s).arg(l))},
                         {"title", text(QStringLiteral("Тарау %1").arg(s * 10 + l))},
                         {"contentType", c % 2 ? "Video" : "Audio"},
                         {"isPublished", true}});
    sections.push_back({{"sectionId", text(QStringLiteral("s%1").arg(s))}, {"orderIndex", s}, {"contents", lessons}});
  }
  return {{"courseId", text(QStringLiteral("course-%1").arg(c))},
          {"title", text((c % 2 ? QStringLiteral("Кітапбаян: Роман %1") : QStringLiteral("Курс %1")).arg(c))},
          {"categoryName", c % 3 ? "Әдебиет" : "Тарих"},
          {"shortDescription", "Романның қысқаша мазмұны, подкаст түрінде, бірнеше бөлімде айтылады."},
          {"isPublished", true},
          {"lessonCount", 30},
          {"createdAt", text(QStringLiteral("2025-0%1-1%2T10:00:00Z").arg(1 + c % 9).arg(c % 10))},
          {"sections", sections}};
}

UploadedMediaItem upload(int i) {
  UploadedMediaItem item;
  item.id = QStringLiteral("up-%1").arg(i);
  item.mediaType = i % 3 ? QStringLiteral("video") : QStringLiteral("audio");
  item.title = QStringLiteral("Кітапбаян: жүктелген %1").arg(i);
  // Seconds turned into microseconds, each upload an hour after the one before. The LL suffix
  // keeps the product in 64 bits, which it needs.
  item.uploadedAt.microsSinceEpoch = (1'760'000'000LL + i * 3'600) * 1'000'000;
  item.topic = QStringLiteral("Әдебиет");
  item.introduction = QStringLiteral("Шығарманың қысқаша баяндамасы");
  item.fallbackMediaUrl = QStringLiteral("https://api.maralen.invalid/api/MediaFile/%1/stream").arg(i);
  item.previewUrl = item.fallbackMediaUrl;
  item.platformBadges = {QStringLiteral("Жаңа видео"), QStringLiteral("YouTube дайын"), QStringLiteral("Әдебиет")};
  return item;
}

// Writes the two caches as the hub left them.
QCoro::Task<void> seed(QString catalog, QString uploads) {
  QCoro::Task<PrefsStore> getting = PrefsStore::getInstance();
  PrefsStore store = co_await getting;
  // The writes go one after the other. Both strings are parameters taken by value, so the
  // coroutine holds its own copies while it is suspended.
  QCoro::Task<bool> a = store.setString(QString::fromLatin1(MediaHubState::kCatalogKey), catalog);
  co_await a;
  QCoro::Task<bool> b = store.setString(QString::fromLatin1(MediaHubState::kUploadsKey), uploads);
  co_await b;
}

void BM_HubEntries(benchmark::State& state) {
  Json courses = Json::array();
  for (int c = 0; c < 80; ++c) courses.push_back(courseJson(c));
  QStringList ids;
  // Every seventh course is recommended: 0, 7, 14 and so on up to 77, twelve in all.
  for (int c = 0; c < 80; c += 7) ids << QStringLiteral("course-%1").arg(c);
  QList<UploadedMediaItem> uploads;
  for (int i = 0; i < 20; ++i) uploads << upload(i);
  {
    // The uploads go through the hub's own encoder, so what is stored has the form that the hub
    // reads back.
    QCoro::Task<void> seeding =
        seed(QString::fromUtf8(dumpJson(Json{{"recommendedMediaIds", toJson(ids)}, {"courses", courses}})),
             MediaHubState::encodeUploads(uploads));
    drive(seeding);
  }
  MediaHubState hub(std::nullopt, {}, false);
  {
    // Both restores finish before the loop, so reading and decoding the caches stays out of the
    // measured time.
    QCoro::Task<void> restoring = hub.restoreCachedMediaHub();
    drive(restoring);
    QCoro::Task<void> uploading = hub.restoreUploadedVideos();
    drive(uploading);
  }
  // Both counts must match what was seeded. After SkipWithError the loop below makes no rounds,
  // and control still reaches dispose() at the end.
  if (hub.courses().size() != 80 || hub.uploadedVideos().size() != 20)
    state.SkipWithError("the caches did not restore");
  qsizetype shown = 0;
  for (auto _ : state) {
    // Both lists are asked for anew in each round, as a redraw would, and their sizes are added up
    // so that the results are used.
    const QList<MediaCatalogEntry> courseEntries = hub.courseCatalogEntries();
    const QList<MediaCatalogEntry> uploadEntries = hub.catalogEntries();
    shown = courseEntries.size() + uploadEntries.size();
    benchmark::DoNotOptimize(shown);
  }
  state.counters["entries"] = double(shown);
  hub.dispose();
}
BENCHMARK(BM_HubEntries)->Unit(benchmark::kMillisecond);

void BM_StatusSyncMerge(benchmark::State& state) {
  QList<UploadedMediaItem> local;
  // Local ids are "up-0" to "up-19" and the rows below run from "up-0" to "up-49", so 20 rows meet
  // a local item and 30 are new.
  for (int i = 0; i < 20; ++i) local << upload(i);
  Json rows = Json::array();
  for (int i = 0; i < 50; ++i)
    rows.push_back({{"id", text(QStringLiteral("up-%1").arg(i))},
                    {"mediaType", i % 3 ? "video" : "audio"},
                    {"title", text(QStringLiteral("Кітапбаян: серверде %1").arg(i))},
                    {"status", i % 4 ? "ready" : "uploading"},
                    {"youtubeUrl", i % 2 ? text(QStringLiteral("https://yt.example.test/watch?v=%1").arg(i)) : ""},
                    {"localUrl", text(QStringLiteral("/api/MediaFile/%1/stream").arg(i))},
                    {"thumbnailUrl", text(QStringLiteral("/covers/%1.jpg").arg(i))},
                    {"createdAtUtc", "2026-01-10T09:30:00Z"}});
  // Encoded once outside the loop. Decoding happens inside it, because it is part of what a sync
  // costs.
  const QByteArray body = dumpJson(rows);
  qsizetype kept = 0;
  for (auto _ : state) {
    const Json decoded = parseJson(body);
    const std::optional<QList<UploadedMediaItem>> next = MediaHubState::mergeMediaList(local, decoded);
    // A merge may return no list. The local one then stands, and its size is what gets counted.
    kept = next ? next->size() : local.size();
    benchmark::DoNotOptimize(kept);
  }
  state.counters["kept"] = double(kept);
}
BENCHMARK(BM_StatusSyncMerge)->Unit(benchmark::kMillisecond);

}  // namespace
