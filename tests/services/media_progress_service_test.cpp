/*
 * Drives the progress service through saves, clears and reads under a virtual clock, and checks
 * both the entries it returns and the raw string list it keeps in the preferences. The fixture
 * counts the changes signal, which tells an operation that altered the list from one that was
 * refused. Entries are ordered newest first by update time, so tests that depend on order advance
 * the clock between saves. An entry is keyed by its trimmed course and content ids, as in c1::b,
 * and a save under an existing key replaces it. The last test ends an application context around a
 * pending save.
 */
#include "services/media_progress_service.h"

#include "storage/platform_preferences.h"
#include "support/coro_helpers.h"
#include "support/virtual_clock.h"
#include "utils/app_context.h"
#include "utils/app_error.h"

#include <QFile>
#include <QObject>
#include <QSet>

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace maralen::testing {
namespace {

const QString kKey = QString::fromLatin1(MediaProgressService::kStorageKey);

std::vector<std::string> keysOf(const Json& object) {
  std::vector<std::string> keys;
  for (auto it = object.begin(); it != object.end(); ++it) keys.push_back(it.key());
  return keys;
}

// The store over the preferences file of the test's own application folder.
class MediaProgressServiceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    QObject::connect(&service(), &MediaProgressService::changes, &listener, [this] { ++changes; });
  }

  static MediaProgressService& service() { return MediaProgressService::instance(); }
  static std::shared_ptr<PlatformPreferences> prefs() { return runTask(PlatformPreferences::getInstance()); }
  static QStringList stored() { return prefs()->getStringList(kKey).value_or(QStringList()); }

  // The titles carry outer spaces and the thumbnail is blank, so what is stored shows the trimming
  // and the turn from blank to null. The clock stands still here; two plain saves in a row get the
  // same time.
  void save(const QString& course, const QString& content, int percent, bool completed = false,
            const QString& type = QStringLiteral("audio"), qint64 position = 30, qint64 duration = 300) {
    runTask(service().saveProgress(course, QStringLiteral(" Курс "), content, QStringLiteral(" Сабақ "), type,
                                   QStringLiteral("  "), percent, position, duration, completed));
  }
  // Each save a second after the one before, so that the order is by time.
  void saveLater(const QString& course, const QString& content, int percent,
                 const QString& type = QStringLiteral("audio")) {
    clock.clock.advance(1000);
    save(course, content, percent, false, type);
  }
  QStringList keysIn(const QList<MediaProgressEntry>& entries) {
    QStringList out;
    for (const MediaProgressEntry& e : entries) out << e.storageKey();
    return out;
  }

  ScopedVirtualClock clock;
  QObject listener;
  int changes = 0;
};

TEST_F(MediaProgressServiceTest, SavesAreClampedAndCompletedByTheirRules) {
  // Completion comes from the flag or from 90 % upwards, but just the flag also lifts the percent
  // to 100 and moves the position to the duration. Without it a percent of 0 or less stores
  // nothing; with it even -5 is stored as 100. In the last row 150 becomes 100 and so completes by
  // percent, the position 40,000,000 is cut to 31,536,000 (365 days in seconds), the duration -3
  // becomes 0, and the position is not pulled down to that duration.
  const struct {
    const char* name;
    int percent;
    bool flag;
    const char* type;
    qint64 position;
    qint64 duration;
    // Stored: percent, position, duration, completed; none when nothing is.
    std::optional<std::tuple<int, qint64, qint64, bool>> entry;
    const char* storedType;
  } cases[] = {
      {"95 % without the flag is complete", 95, false, "video", 50, 60, std::tuple{95, 50, 60, true}, "video"},
      {"the flag makes 100 % at the end", 40, true, "video", 50, 60, std::tuple{100, 60, 60, true}, "video"},
      {"90 % is complete", 90, false, "audio", 1, 2, std::tuple{90, 1, 2, true}, "audio"},
      {"89 % is not", 89, false, "audio", 1, 2, std::tuple{89, 1, 2, false}, "audio"},
      {"0 % stores nothing", 0, false, "audio", 1, 2, std::nullopt, ""},
      {"a negative percent stores nothing", -5, false, "audio", 1, 2, std::nullopt, ""},
      {"a negative percent with the flag", -5, true, "audio", 1, 2, std::tuple{100, 2, 2, true}, "audio"},
      {"the type is trimmed and lower-cased", 10, false, "Audio ", 1, 2, std::tuple{10, 1, 2, false}, "audio"},
      {"a text type stores nothing", 10, false, "text", 1, 2, std::nullopt, ""},
      {"times are clamped", 150, false, "video", 40'000'000, -3, std::tuple{100, 31'536'000, 0, true}, "video"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Taken before the clear, which finds nothing at this point and must not fire. A stored row
    // then counts one change for the save and one for the clear at the end; a refused row counts
    // none.
    const int before = changes;
    runTask(service().clearEntry("c", "l"));
    runTask(service().saveProgress(" c ", "Курс", " l ", "Сабақ", QString::fromUtf8(c.type), std::nullopt, c.percent,
                                   c.position, c.duration, c.flag));
    const std::optional<MediaProgressEntry> entry = runTask(service().loadEntry("c", "l"));
    ASSERT_EQ(entry.has_value(), c.entry.has_value());
    if (!entry) {
      EXPECT_EQ(changes, before);
      continue;
    }
    EXPECT_EQ(changes, before + 1);
    const auto [percent, position, duration, completed] = *c.entry;
    EXPECT_EQ(entry->progressPercent, percent);
    EXPECT_EQ(entry->positionSeconds, position);
    EXPECT_EQ(entry->durationSeconds, duration);
    EXPECT_EQ(entry->isCompleted, completed);
    EXPECT_EQ(entry->contentType, QString::fromUtf8(c.storedType));
    EXPECT_EQ(entry->courseId, QStringLiteral("c"));
    runTask(service().clearEntry(" c", "l "));
    EXPECT_EQ(changes, before + 2);
  }
  // Empty ids store nothing.
  const int before = changes;
  save(QStringLiteral(" "), QStringLiteral("l"), 50);
  save(QStringLiteral("c"), QString(), 50);
  EXPECT_EQ(changes, before);
  EXPECT_TRUE(stored().isEmpty());
}

TEST_F(MediaProgressServiceTest, TheStoredFormIsOneJsonTextPerEntryInKeyOrder) {
  runTask(service().saveProgress("uploaded-audio", " Аудио ", "m1", " Абай ", "audio", QStringLiteral(" /t.png "), 42,
                                 120, 600, false));
  save(QStringLiteral("c"), QStringLiteral("l"), 10);
  const QStringList texts = stored();
  ASSERT_EQ(texts.size(), 2);
  // Both saves have the same time, so the later one comes first by insertion and not by its
  // timestamp.
  const Json newest = parseJson(texts[0]);
  EXPECT_EQ(keysOf(newest),
            (std::vector<std::string>{"courseId", "courseTitle", "contentId", "contentTitle", "contentType",
                                      "thumbnailUrl", "progressPercent", "positionSeconds", "durationSeconds",
                                      "updatedAtUtc", "isCompleted"}));
  EXPECT_EQ(newest["courseTitle"], "Курс");
  EXPECT_EQ(newest["contentTitle"], "Сабақ");
  EXPECT_TRUE(newest["thumbnailUrl"].is_null());
  EXPECT_EQ(newest["updatedAtUtc"], "2026-01-15T09:00:00.000Z");
  EXPECT_EQ(dumpJson(parseJson(texts[1])),
            QByteArray(R"({"courseId":"uploaded-audio","courseTitle":"Аудио","contentId":"m1","contentTitle":"Абай",)"
                       R"("contentType":"audio","thumbnailUrl":"/t.png","progressPercent":42,"positionSeconds":120,)"
                       R"("durationSeconds":600,"updatedAtUtc":"2026-01-15T09:00:00.000Z","isCompleted":false})"));

  // The file on disk holds the same, read by a new process.
  PlatformPreferences::resetForTests();
  EXPECT_EQ(stored(), texts);
  EXPECT_EQ(runTask(service().loadEntry("uploaded-audio", "m1"))->thumbnailUrl, std::optional<QString>("/t.png"));
}

TEST_F(MediaProgressServiceTest, TheListIsCappedNewestFirstAndLookedUpAmongTheNewest) {
  for (int i = 0; i < 81; ++i) saveLater(QStringLiteral("c"), QStringLiteral("l%1").arg(i), 10 + i % 70);
  EXPECT_EQ(changes, 81);
  EXPECT_EQ(stored().size(), 80);
  QList<MediaProgressEntry> all = runTask(service().loadEntries(500));
  ASSERT_EQ(all.size(), 80);
  EXPECT_EQ(all.front().contentId, QStringLiteral("l80"));
  EXPECT_EQ(all.back().contentId, QStringLiteral("l1"));  // l0 was pushed out
  // The limit is held at 1 or more, so 0 does not mean an empty list; without an argument it is
  // 20.
  EXPECT_EQ(runTask(service().loadEntries(0)).size(), 1);
  EXPECT_EQ(runTask(service().loadEntries()).size(), 20);

  // Only the 20 newest are looked at: l60 is 21st.
  EXPECT_TRUE(runTask(service().loadEntry("c", "l61")));
  EXPECT_FALSE(runTask(service().loadEntry("c", "l60")));
  EXPECT_EQ(runTask(service().loadEntries(25))[20].contentId, QStringLiteral("l60"));

  // Saving an entry again moves it to the front and replaces it.
  saveLater(QStringLiteral("c"), QStringLiteral("l5"), 77);
  all = runTask(service().loadEntries(80));
  EXPECT_EQ(all.size(), 80);
  EXPECT_EQ(all.front().contentId, QStringLiteral("l5"));
  EXPECT_EQ(all.front().progressPercent, 77);
  // The size alone could hide a duplicate, since the cap would push another entry out to keep 80.
  EXPECT_EQ(std::count_if(all.begin(), all.end(), [](const auto& e) { return e.contentId == "l5"; }), 1);
}

TEST_F(MediaProgressServiceTest, AHandWrittenListReadsEntryByEntry) {
  // Of eleven texts five are readable. A wrongly typed thumbnailUrl, a blank or null id, text that
  // is not a JSON object and a blank text each cost their own entry and no other. Numbers are read
  // leniently: digits inside a string count, even with spaces around them, and values out of range
  // are clamped.
  const QStringList odd = {
      R"({"courseId":" c1 ","contentId":"a","progressPercent":"120","updatedAtUtc":"2026-01-10T00:00:00Z"})",
      R"({"courseId":"c1","contentId":"b","progressPercent":45.5,"positionSeconds":"  12 ","durationSeconds":-4,)"
      R"("contentType":" Audio ","updatedAtUtc":"2026-01-12T00:00:00Z"})",
      R"({"courseId":"c1","contentId":"c","progressPercent":30,"isCompleted":"true","thumbnailUrl":" /x.png "})",
      R"({"courseId":"c1","contentId":"d","thumbnailUrl":5,"updatedAtUtc":"2026-01-13T00:00:00Z"})",
      R"({"courseId":"c1","contentId":" ","updatedAtUtc":"2026-01-13T00:00:00Z"})",
      R"({"courseId":null,"contentId":"e"})",
      R"(not json)",
      R"(   )",
      R"([1,2])",
      R"({"courseId":"c1","contentId":"f","progressPercent":true,"isCompleted":true,"updatedAtUtc":"late"})",
      R"({"courseId":"c1","contentId":"g","progressPercent":-3,"positionSeconds":99999999999,)"
      R"("updatedAtUtc":"2026-01-11T00:00:00Z"})",
  };
  ASSERT_TRUE(runTask(prefs()->setStringList(kKey, odd)));
  PlatformPreferences::resetForTests();  // and read back from the file

  const QList<MediaProgressEntry> entries = runTask(service().loadEntries(80));
  // b, g and a follow their dates of the 12th, 11th and 10th; c and f have no readable time and
  // keep their stored order at the end. The dropped texts dated the 13th would have stood first.
  ASSERT_EQ(keysIn(entries), QStringList({"c1::b", "c1::g", "c1::a", "c1::c", "c1::f"}));
  const MediaProgressEntry& b = entries[0];
  // A fraction is rounded, not cut: 45.5 gives 46.
  EXPECT_EQ(b.progressPercent, 46);
  EXPECT_EQ(b.positionSeconds, 12);
  EXPECT_EQ(b.durationSeconds, 0);
  EXPECT_EQ(b.contentType, QStringLiteral("Audio"));  // trimmed, not lower-cased
  EXPECT_TRUE(b.isAudio());
  EXPECT_FALSE(b.isCompleted);
  const MediaProgressEntry& g = entries[1];
  EXPECT_EQ(g.progressPercent, 0);
  EXPECT_EQ(g.positionSeconds, MediaProgressEntry::kMaxSeconds);
  const MediaProgressEntry& a = entries[2];
  EXPECT_EQ(a.courseId, QStringLiteral("c1"));
  EXPECT_EQ(a.progressPercent, 100);
  // The text has no isCompleted; the percent, clamped from 120 to 100, completes the entry by the
  // rule of 90.
  EXPECT_TRUE(a.isCompleted);
  EXPECT_EQ(a.contentType, QStringLiteral("video"));
  EXPECT_EQ(a.courseTitle, QString());
  // Without a readable time: the epoch, last.
  const MediaProgressEntry& c = entries[3];
  EXPECT_EQ(c.updatedAtUtc.microsSinceEpoch, 0);
  EXPECT_FALSE(c.isCompleted);  // only the boolean true counts
  EXPECT_EQ(c.thumbnailUrl, std::optional<QString>("/x.png"));
  EXPECT_TRUE(entries[4].isCompleted);
  // A boolean is not taken as a percent, and completion read from the store does not lift it to
  // 100 as the flag of a save does.
  EXPECT_EQ(entries[4].progressPercent, 0);

  // The entry found by its trimmed key.
  EXPECT_EQ(runTask(service().loadEntry(" c1", "a ")), a);
  // b and c are in progress, a and f complete. g has 0 % and is not complete, so neither count
  // includes it, and loadContinueWatching leaves it out as well.
  EXPECT_EQ(runTask(service().loadSummary()), (MediaProgressSummary{.inProgressCount = 2,
                                                                    .completedCount = 2,
                                                                    .inProgressVideoCount = 1,
                                                                    .inProgressAudioCount = 1,
                                                                    .completedVideoCount = 2,
                                                                    .completedAudioCount = 0}));
  EXPECT_EQ(keysIn(runTask(service().loadContinueWatching())), QStringList({"c1::b", "c1::c"}));
  EXPECT_EQ(changes, 0);

  // A write keeps the readable entries only.
  save(QStringLiteral("c2"), QStringLiteral("z"), 5);
  // The five readable entries and the new one; saving rewrites the whole list, so the unreadable
  // texts are gone for good.
  EXPECT_EQ(stored().size(), 6);
}

TEST_F(MediaProgressServiceTest, SummaryAndContinueWatchingCountTheNewest) {
  for (int i = 0; i < 10; ++i)
    saveLater(QStringLiteral("v"), QStringLiteral("v%1").arg(i), 20 + i, QStringLiteral("video"));
  saveLater(QStringLiteral("a"), QStringLiteral("done"), 95);
  clock.clock.advance(1000);
  save(QStringLiteral("a"), QStringLiteral("half"), 50, false, QStringLiteral("audio"));
  clock.clock.advance(1000);
  save(QStringLiteral("v"), QStringLiteral("flagged"), 10, true, QStringLiteral("video"));
  // done completes by its 95 % and flagged by its flag despite 10 %, which leaves the ten videos
  // and half in progress.
  EXPECT_EQ(runTask(service().loadSummary()), (MediaProgressSummary{.inProgressCount = 11,
                                                                    .completedCount = 2,
                                                                    .inProgressVideoCount = 10,
                                                                    .inProgressAudioCount = 1,
                                                                    .completedVideoCount = 1,
                                                                    .completedAudioCount = 1}));
  // Completed entries are left out before the cut to six, so flagged, though the newest, takes no
  // place: half and v9 to v5 fill the list.
  EXPECT_EQ(keysIn(runTask(service().loadContinueWatching())),
            QStringList({"a::half", "v::v9", "v::v8", "v::v7", "v::v6", "v::v5"}));
}

TEST_F(MediaProgressServiceTest, ClearingRemovesTheKeyAndFiresOnlyWhenSomethingWent) {
  // The same content id under two courses: the key is the pair, so the first two clears, which
  // match one half each, find nothing and stay silent.
  save(QStringLiteral("uploaded-audio"), QStringLiteral("m1"), 30);
  save(QStringLiteral("uploaded-video"), QStringLiteral("m1"), 30, false, QStringLiteral("video"));
  EXPECT_EQ(changes, 2);
  runTask(service().clearEntry("uploaded-audio", "m2"));
  runTask(service().clearEntry("other", "m1"));
  EXPECT_EQ(changes, 2);
  EXPECT_EQ(stored().size(), 2);
  runTask(service().clearEntry(" uploaded-audio ", " m1 "));
  EXPECT_EQ(changes, 3);
  EXPECT_EQ(keysIn(runTask(service().loadEntries())), QStringList({"uploaded-video::m1"}));
}

TEST_F(MediaProgressServiceTest, OverlappingSavesAndClearsKeepEachOthersChanges) {
  save(QStringLiteral("c"), QStringLiteral("gone-0"), 10);
  save(QStringLiteral("c"), QStringLiteral("gone-1"), 10);
  // QCoro tasks start when called, so holding them all before awaiting any lets them overlap on
  // the same stored list. If two of them read the same state, the later write would undo the
  // earlier one, and a save would vanish or a cleared entry would return.
  std::vector<QCoro::Task<void>> running;
  for (int i = 0; i < 40; ++i) {
    running.push_back(service().saveProgress("c", "Курс", QStringLiteral("l%1").arg(i), "Сабақ",
                                             i % 2 ? "audio" : "video", std::nullopt, 10 + i, i, 100, false));
    if (i == 5) running.push_back(service().clearEntry("c", "gone-0"));
    if (i == 20) running.push_back(service().clearEntry("c", "gone-1"));
  }
  for (QCoro::Task<void>& task : running) runTask(std::move(task));
  // Two first saves, forty more and two clears: each one reports its change, 44 in all.
  EXPECT_EQ(changes, 2 + 40 + 2);
  const QList<MediaProgressEntry> entries = runTask(service().loadEntries(80));
  // At most 42 entries are ever saved here, well under the cap of 80, so a missing id means a lost
  // write.
  ASSERT_EQ(entries.size(), 40);
  QSet<QString> ids;
  for (const MediaProgressEntry& e : entries) ids.insert(e.contentId);
  for (int i = 0; i < 40; ++i) EXPECT_TRUE(ids.contains(QStringLiteral("l%1").arg(i))) << i;
  // Started last, saved last: first.
  EXPECT_EQ(entries.front().contentId, QStringLiteral("l39"));
}

TEST(MediaProgressServiceLifetime, ASaveStillWritingWhenTheServiceEndsCompletesQuietly) {
  // Both outlive the inner context: the task so that it can be finished after the service has
  // gone, and the store so that its result can still be read.
  std::optional<QCoro::Task<void>> saving;
  std::shared_ptr<PlatformPreferences> store;
  {
    AppContext inner;
    store = runTask(PlatformPreferences::getInstance());
    // Started but not awaited, so the block ends and takes the context down without waiting for
    // the save.
    saving.emplace(MediaProgressService::instance().saveProgress(
        QStringLiteral("c1"), QStringLiteral("Курс"), QStringLiteral("l1"), QStringLiteral("Сабақ"),
        QStringLiteral("audio"), std::nullopt, 40, 30, 300, false));
  }
  // The service is gone; its write goes on and ends without reaching it.
  runTask(std::move(*saving));
  EXPECT_EQ(store->getStringList(kKey).value_or(QStringList()).size(), 1);
}

}  // namespace
}  // namespace maralen::testing
