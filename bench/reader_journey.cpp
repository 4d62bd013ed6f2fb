// The profile's reads of the local article record on a machine that has
// seen many articles: 20,000 flag keys (liked, saved and read, some taken
// back), 120 remembered actions and full liked and saved lists, in the real
// preferences file. Goal: loadLikedArticles and loadActionSnapshot each
// under 20 ms.
#include "platform/app_paths.h"
#include "services/reader_journey_service.h"
#include "storage/platform_preferences.h"
#include "utils/app_context.h"
#include "utils/json.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <QCoroTask>

#include <benchmark/benchmark.h>

#include <string>

namespace {

using namespace maralen;

// The flags cycle through three prefixes, so 20,000 of them cover 6,667 articles, article-0 to
// article-6666.
constexpr int kFlags = 20'000;
constexpr int kMemories = 120;
constexpr int kListEntries = 200;

// Polls the event loop, for up to 5 ms of events a pass, until the task is ready, so that waitFor
// then finds a finished task and only hands over its result. This runs inside the timed loops, so
// the polling is part of the measured time.
template <typename T>
T drive(QCoro::Task<T>&& task) {
  while (!task.isReady()) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
  return QCoro::waitFor(task);
}

std::string at(int second) {
  return "2026-01-" + std::to_string(1 + second / 86'400 % 28) + "T10:00:00." + std::to_string(100 + second % 900) +
         "Z";
}

// The preferences file of such a machine, loaded once as the process's
// store.
void prepareStore() {
  // Both benchmarks call this, and the library may run each function several times; only the first
  // call builds the file, later ones reuse the store.
  if (AppContext::current().get<PlatformPreferences::Instance>().store) return;
  Json file = Json::object();
  const char* prefixes[] = {ReaderJourneyService::kLikedFlagPrefix, ReaderJourneyService::kSavedFlagPrefix,
                            ReaderJourneyService::kReadFlagPrefix};
  // Three neighbouring values of i share an article, one per prefix, and every seventh flag is
  // false. For i = 7 the key is the saved prefix with "article-2", and its value is false.
  for (int i = 0; i < kFlags; ++i) file[std::string(prefixes[i % 3]) + "article-" + std::to_string(i / 3)] = i % 7 != 0;
  Json memories = Json::array();
  for (int i = 0; i < kMemories; ++i) {
    const Json memory = {{"articleId", "article-" + std::to_string(i * 5)},
                         {"action", i % 2 ? "open" : "like"},
                         {"articleTitle", "Мақала " + std::to_string(i)},
                         {"reason", "article_reader"},
                         {"happenedAtUtc", "2026-01-20T10:00:00." + std::to_string(100 + i) + "Z"},
                         {"metadata", {{"readPercent", i % 100}, {"readSeconds", 40 + i}, {"totalSegments", 30}}}};
    // Each action is stored as a string of JSON text inside the array, not as a nested object; the
    // list entries below take the same form.
    memories.push_back(dumpJson(memory).toStdString());
  }
  file[ReaderJourneyService::kMemoriesKey] = memories;
  for (const char* list : {ReaderJourneyService::kLikedListKey, ReaderJourneyService::kSavedListKey}) {
    Json entries = Json::array();
    for (int i = 0; i < kListEntries; ++i) {
      // Both lists hold the same articles and differ in the name of the time field. The test
      // compares addresses, not text, which works because list is set from these same constants.
      // Every fourth title is empty.
      const Json entry = {{"articleId", "article-" + std::to_string(i * 7)},
                          {"articleTitle", i % 4 ? "Тақырып " + std::to_string(i) : ""},
                          {list == ReaderJourneyService::kLikedListKey ? "likedAtUtc" : "savedAtUtc", at(i * 3'600)},
                          {"metadata", {{"readPercent", i % 100}}}};
      entries.push_back(dumpJson(entry).toStdString());
    }
    file[list] = entries;
  }
  const QString path = QDir(AppPaths::applicationSupport()).filePath(QStringLiteral("journey.json"));
  QDir().mkpath(AppPaths::applicationSupport());
  QFile out(path);
  // A failed write ends the process, so nothing is measured against a missing file.
  if (!out.open(QIODevice::WriteOnly) || out.write(dumpJson(file)) < 0) std::abort();
  // Closing flushes the buffered bytes, so the load below reads the whole file.
  out.close();
  AppContext::current().get<PlatformPreferences::Instance>().store = drive(PlatformPreferences::load(path));
}

void BM_LoadLikedArticles(benchmark::State& state) {
  // Runs before the loop, so building and loading the file is not timed.
  prepareStore();
  ReaderJourneyService& journey = ReaderJourneyService::instance();
  qsizetype shown = 0;
  for (auto _ : state) {
    const QList<LikedArticleEntry> liked = drive(journey.loadLikedArticles());
    shown = liked.size();
    benchmark::DoNotOptimize(liked.constData());
  }
  state.counters["shown"] = double(shown);
}
// Real time counts the waiting in drive too, not just this thread's processor time.
BENCHMARK(BM_LoadLikedArticles)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_LoadActionSnapshot(benchmark::State& state) {
  prepareStore();
  ReaderJourneyService& journey = ReaderJourneyService::instance();
  // Overwritten on each pass, so the counter reports the last snapshot's figure.
  qint64 liked = 0;
  for (auto _ : state) {
    const ArticleActionSnapshot snapshot = drive(journey.loadActionSnapshot());
    liked = snapshot.likedCount;
    benchmark::DoNotOptimize(snapshot.recentActions.constData());
  }
  state.counters["liked"] = double(liked);
}
BENCHMARK(BM_LoadActionSnapshot)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
