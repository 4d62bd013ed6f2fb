// The demo's book-summary shelf as the summary service builds it from the
// demo service: the summary courses and the marked uploads, not the uploads
// that are course lessons (by their course or a lesson's media id) nor the
// one without a marker; and on the next start the same list straight from
// the caches.
#include "services/client_chain_fixture.h"
#include "services/media_book_summary_service.h"
#include "storage/shared_prefs_store.h"
#include "support/fake_service_demo.h"

#include <QDir>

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
  const QStringList shelf = {"course_demo-course-abai-audio audio",       "course_demo-course-kokserek-video",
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

}  // namespace
}  // namespace maralen::testing
