// The demo's book-summary shelf as the summary service builds it from the
// demo service: the summary courses and the marked uploads, not the uploads
// that are course lessons (by their course, a lesson's media id or a
// lesson's title) nor the one without a marker; and on the next start the
// same list straight from the caches. The demo machine's own earlier
// uploads (tests/data/demo-device, which scripts/run puts in place) meet the
// demo's media list: every publish state on the video platforms, shown to
// administrators only.
#include "controllers/media/media_hub_state.h"
#include "platform/app_paths.h"
#include "services/client_chain_fixture.h"
#include "services/media_book_summary_service.h"
#include "storage/content_cache_store_io.h"
#include "storage/shared_prefs_store.h"
#include "support/fake_service_demo.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QSet>

#include <gtest/gtest.h>

namespace maralen::testing {
namespace {

QCoro::Task<QList<QList<MediaBookSummary>>> allLists(QCoro::AsyncGenerator<QList<MediaBookSummary>> lists) {
  QList<QList<MediaBookSummary>> out;
  for (auto it = co_await lists.begin(); it != lists.end(); co_await ++it) out << *it;
  co_return out;
}

QStringList idsOf(const QList<MediaBookSummary>& list) {
  QStringList out;
  for (const MediaBookSummary& s : list) out << s.id() + (s.isAudio() ? QStringLiteral(" audio") : QString());
  return out;
}

class DemoMediaTest : public ClientChainTest {
 protected:
  void SetUp() override {
    ClientChainTest::SetUp();
    const QString data = QDir(qEnvironmentVariable("MARALEN_SOURCE_DIR")).filePath(QStringLiteral("tests/data/demo"));
    answers = std::make_unique<DemoAnswers>(QStringList{data});
    fake.setFallback([this](const FakeRequest& request) { return answers->answer(request); });
    StoreFactory::useStoreForTests(std::make_shared<SharedPrefsStore>(runTask(PlatformPreferences::getInstance())));
  }

  std::unique_ptr<DemoAnswers> answers;
};

TEST_F(DemoMediaTest, TheShelfListsTheSummaryCoursesAndUploadsThenShowsThemFromTheCache) {
  // Not the lesson uploads: one names its course, one is a lesson's media
  // file, one ("Алдар көсе") bears a lesson's title.
  const QStringList shelf = {"course_demo-course-abai-audio audio",       "course_demo-course-kokserek-video",
                             "upload_demo-upload-video-zhambyl",          "upload_demo-upload-video-mahabbat",
                             "upload_demo-upload-video-akbilek",          "upload_demo-upload-video-kulager",
                             "upload_demo-upload-audio-kyz-zhibek audio", "upload_demo-upload-video-kara-sozder",
                             "upload_demo-upload-video-abai-youtube",     "upload_demo-upload-video-kan-men-ter"};
  {
    MediaBookSummaryService service;
    const QList<QList<MediaBookSummary>> lists = runTask(allLists(service.load()));
    service.dispose();
    ASSERT_EQ(lists.size(), 2);
    EXPECT_TRUE(lists[0].isEmpty());
    EXPECT_EQ(idsOf(lists[1]), shelf);
  }
  fake.clearRequests();
  PlatformPreferences::resetForTests();
  MediaBookSummaryService next;
  EXPECT_EQ(idsOf(runTask(next.readCached())), shelf);
  EXPECT_EQ(fake.requestCount(), 0);
  next.dispose();
}

// Puts the demo machine's files into this test's application folders.
void placeDemoDevice() {
  const QDir from(QDir(qEnvironmentVariable("MARALEN_SOURCE_DIR")).filePath(QStringLiteral("tests/data/demo-device")));
  QDirIterator files(from.path(), QDir::Files, QDirIterator::Subdirectories);
  while (files.hasNext()) {
    const QString file = files.next();
    const QString to = QDir(AppPaths::root()).filePath(from.relativeFilePath(file));
    ASSERT_TRUE(QDir().mkpath(QFileInfo(to).absolutePath()));
    ASSERT_TRUE(QFile::copy(file, to)) << to.toStdString();
  }
}

UserModel withRole(const char* role) {
  return UserModel::fromJson(Json{{"id", "u1"}, {"username", "asel"}, {"roles", {role}}});
}

TEST_F(DemoMediaTest, TheDemoMachinesUploadsShowEveryPublishStateToAdministratorsOnly) {
  placeDemoDevice();
  StoreFactory::useStoreForTests(
      runTask(withNativeContentCache(std::make_shared<SharedPrefsStore>(runTask(PlatformPreferences::getInstance())))));
  const auto load = [](MediaHubState& hub) {
    runTask(hub.restoreUploadedVideos());
    runTask(hub.loadMediaHub());
    return waitUntil([&] { return hub.pendingWork() == 0; }, "the hub settled");
  };
  MediaHubState admin(withRole("admin"), {}, false);
  ASSERT_TRUE(load(admin));

  // The stored results moved on by the rows' statuses and addresses.
  QMap<QString, QStringList> results;
  QSet<QString> states;
  for (const UploadedMediaItem& item : admin.uploadedVideos())
    for (const MediaVideoPlatformResult& result : item.platformResults) {
      results[item.id] << MediaVideoPlatformResult::platformName(result.platform) + u':' +
                              MediaVideoPlatformResult::statusName(result.status);
      states.insert(MediaVideoPlatformResult::statusName(result.status));
    }
  const QMap<QString, QStringList> expected{{"demo-upload-video-zhambyl", {"youtube:inProgress", "tencent:inProgress"}},
                                            {"demo-upload-video-mahabbat", {"youtube:pending"}},
                                            {"demo-upload-video-akbilek", {"youtube:failed", "tencent:pending"}},
                                            {"demo-upload-video-kulager", {"youtube:succeeded", "tencent:failed"}}};
  EXPECT_EQ(results, expected);
  EXPECT_EQ(states, (QSet<QString>{"pending", "inProgress", "succeeded", "failed"}));

  // The cards: the status summary leads the meta line, and the status
  // badges are the administrator's.
  QMap<QString, MediaCatalogEntry> entries;
  for (const MediaCatalogEntry& entry : admin.catalogEntries()) entries.insert(entry.id, entry);
  const struct {
    const char* id;
    const char* summary;  // empty: none
    QStringList badges;
  } cards[] = {
      {"upload_demo-upload-video-zhambyl",
       "Статус: жарияланып жатыр",
       {"YouTube: жариялануда", "Tencent: жариялануда"}},
      {"upload_demo-upload-video-mahabbat", "Статус: жарияланып жатыр", {"YouTube: кезекте"}},
      {"upload_demo-upload-video-akbilek", "Статус: жартылай дайын", {"YouTube: қате", "Tencent: кезекте"}},
      {"upload_demo-upload-video-kulager", "Статус: қате бар", {"Tencent: қате"}},
      {"upload_demo-upload-video-kara-sozder", "", {}},
      {"upload_demo-upload-video-kan-men-ter", "", {}},
  };
  for (const auto& card : cards) {
    SCOPED_TRACE(card.id);
    ASSERT_TRUE(entries.contains(QString::fromLatin1(card.id)));
    const MediaCatalogEntry& entry = entries[QString::fromLatin1(card.id)];
    EXPECT_EQ(entry.metaLine.startsWith(QStringLiteral("Статус: ")), *card.summary != 0);
    if (*card.summary) {
      EXPECT_TRUE(entry.metaLine.startsWith(QString::fromUtf8(card.summary))) << entry.metaLine.toStdString();
    }
    for (const QString& badge : card.badges) EXPECT_TRUE(entry.badges.contains(badge)) << badge.toStdString();
  }
  // The lessons' uploads are not listed: by their course, a lesson's media
  // file and a lesson's title.
  for (const char* hidden : {"upload_demo-upload-video-kokserek-lesson", "upload_demo-course-kokserek-video-m2",
                             "upload_demo-upload-audio-aldar-kose"})
    EXPECT_FALSE(entries.contains(QString::fromLatin1(hidden))) << hidden;
  // Categories of both kinds are configured.
  QSet<QString> kinds;
  for (const MediaCategoryOption& option : admin.configuredCategories()) kinds.insert(option.mediaType);
  EXPECT_EQ(kinds, (QSet<QString>{"audio", "video"}));
  admin.dispose();

  // An editor's cards carry no platform names.
  MediaHubState editor(withRole("editor"), {}, false);
  ASSERT_TRUE(load(editor));
  for (const MediaCatalogEntry& entry : editor.catalogEntries())
    for (const QString& badge : entry.badges)
      EXPECT_FALSE(MediaHubState::isAdminOnlyPlatformBadge(badge))
          << entry.id.toStdString() << ": " << badge.toStdString();
  editor.dispose();
}

}  // namespace
}  // namespace maralen::testing
