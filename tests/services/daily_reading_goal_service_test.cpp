#include "services/daily_reading_goal_service.h"

#include "services/reading_journey_sink.h"
#include "services/reading_reminder_service.h"
#include "services/user_service.h"
#include "storage/memory_store.h"
#include "storage/prefs_store.h"
#include "storage/store_factory.h"
#include "storage/token_store.h"
#include "support/coro_helpers.h"
#include "support/memory_token_vault.h"
#include "support/reading_reminder_test_access.h"
#include "support/recording_notification_host.h"
#include "support/scripted_store.h"
#include "support/virtual_clock.h"
#include "utils/app_error.h"

#include <QObject>

#include <gtest/gtest.h>

namespace maralen::testing {
namespace {

using Service = DailyReadingGoalService;

// Preferences in memory that can refuse writes, the token store over a vault
// in memory, and virtual time in a zone of its own.
class DailyReadingGoalTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // UTC+5 all year.
    clock->setTimeZone(QTimeZone("Asia/Tashkent"));
    clock->setNow(QDateTime(QDate(2026, 3, 7), QTime(18, 4, 9, 120), QTimeZone("Asia/Tashkent")).toUTC());
    start = clock->nowUtc().addSecs(-600);
    StoreFactory::useStoreForTests(prefs);
    TokenStore::useInstanceForTests(tokens);
    QObject::connect(&service().changes(), &ReadingGoalChannel::changed, &guard, [this] { ++notices; });
  }

  static Service& service() { return Service::instance(); }

  void signIn(const QString& userId, const QString& token) {
    runTask(tokens->writeToken(token));
    UserModel user;
    user.id = userId;
    UserService users;
    runTask(users.saveUserData(user));
    users.dispose();
  }
  void signOut() {
    runTask(tokens->deleteToken());
    runTask(prefs->remove(QString::fromLatin1(UserService::kUserDataKey)));
  }
  DailyReadingProgress today() { return runTask(service().loadToday()); }
  void record(const QString& id, const QString& type, qint64 seconds, const QDateTime& start) {
    runTask(service().recordSessionProgress(id, type, seconds, start));
  }
  std::optional<QString> storedProgress(const QString& owner) const {
    return prefs->getString(QString::fromLatin1(Service::kProgressKeyPrefix) + owner);
  }
  Json storedSessions(const QString& owner) const {
    const std::optional<QString> text = storedProgress(owner);
    return text ? parseJson(*text).at("sessions") : Json();
  }

  ScopedVirtualClock clock;
  std::shared_ptr<ScriptedStore> prefs = std::make_shared<ScriptedStore>();
  std::shared_ptr<MemoryTokenVault> vault = std::make_shared<MemoryTokenVault>();
  std::shared_ptr<TokenStore> tokens = std::make_shared<TokenStore>(vault, std::make_shared<MemoryStore>());
  QDateTime start;
  QObject guard;
  int notices = 0;
};

TEST_F(DailyReadingGoalTest, OwnerKeysHashTheUserIdInUtf16) {
  const struct {
    std::optional<QString> id;
    const char* key;
  } cases[] = {
      {std::nullopt, "guest"},
      {QString(), "guest"},
      {QStringLiteral("  "), "guest"},
      {QStringLiteral("a"), "e40c292c"},
      {QStringLiteral("u1"), "0442a7f3"},
      {QStringLiteral(" user-42 "), "026073ab"},
      {QStringLiteral("Әсел"), "207440fa"},
      {QStringLiteral("😀"), "cb31c4b8"},  // a surrogate pair: two units
  };
  for (const auto& c : cases) EXPECT_EQ(Service::ownerKeyOf(c.id), QString::fromLatin1(c.key));
}

TEST_F(DailyReadingGoalTest, ValuesFollowTheSignedInUserAcrossTokenRefreshes) {
  record("b1", "book", 120, start);
  EXPECT_EQ(today().todaySeconds, 120);
  EXPECT_TRUE(storedProgress("guest"));

  signIn("u1", "token-one");
  EXPECT_EQ(today().todaySeconds, 0);
  runTask(prefs->setInt(QStringLiteral("daily_reading.goal.v1.0442a7f3"), 20));
  record("b1", "book", 300, start);
  EXPECT_EQ(today().goalMinutes, 20);
  EXPECT_EQ(today().todaySeconds, 300);

  // A refreshed token, then a new sign-in of the same user: the same owner.
  runTask(tokens->writeToken(QStringLiteral("token-two")));
  EXPECT_EQ(today().goalMinutes, 20);
  EXPECT_EQ(today().todaySeconds, 300);
  signIn("u1", "token-three");
  record("a7", "article", 60, start);
  EXPECT_EQ(today().todaySeconds, 360);

  signIn("user-42", "token-four");
  EXPECT_EQ(today().goalMinutes, 10);
  EXPECT_EQ(today().todaySeconds, 0);

  // A stored user without a token is nobody signed in.
  runTask(tokens->deleteToken());
  EXPECT_EQ(today().todaySeconds, 120);
  signOut();
  EXPECT_EQ(today().todaySeconds, 120);
  EXPECT_EQ(storedSessions("0442a7f3").size(), 2u);
}

TEST_F(DailyReadingGoalTest, ReportsAreTrimmedClampedAndNeedFiveSeconds) {
  record("b1", "book", 4, start);
  record("  ", "book", 100, start);
  record("b1", " ", 100, start);
  EXPECT_TRUE(prefs->attempts.isEmpty());
  EXPECT_EQ(notices, 0);

  record(" 42 ", " Book ", 5, start);
  record("b2", "book", 30'000, start);
  const Json sessions = storedSessions("guest");
  ASSERT_EQ(sessions.size(), 2u);
  EXPECT_EQ(sessions.begin().key(), "book:42:2026-03-07T12:54:09.120Z");
  EXPECT_EQ(sessions.begin().value(), 5);
  EXPECT_EQ(sessions.at("book:b2:2026-03-07T12:54:09.120Z"), 21'600);
  EXPECT_EQ(today().todaySeconds, 21'605);
  EXPECT_EQ(notices, 2);
  EXPECT_EQ(parseJson(*storedProgress("guest")).at("date"), "2026-03-07");
}

TEST_F(DailyReadingGoalTest, ASessionKeepsItsLargestReportOnOneChain) {
  // Both queued before either runs: the chain keeps them in order.
  QCoro::Task<void> first = service().recordSessionProgress("b1", "book", 120, start);
  QCoro::Task<void> second = service().recordSessionProgress("b1", "book", 90, start);
  runTask(first);
  runTask(second);
  EXPECT_EQ(today().todaySeconds, 120);
  EXPECT_EQ(notices, 1);

  record("b2", "book", 90, start);
  record("b2", "book", 120, start);
  EXPECT_EQ(notices, 3);
  // Another start of the same book is its own session.
  record("b2", "book", 45, start.addSecs(300));
  EXPECT_EQ(today().todaySeconds, 120 + 120 + 45);
}

TEST_F(DailyReadingGoalTest, StoredRecordsReadByDayAndShape) {
  const QString key = QStringLiteral("daily_reading.progress.v1.guest");
  runTask(prefs->setString(key, R"({"date":"2026-03-06","sessions":{"book:b1:x":600}})"));
  EXPECT_EQ(today().todaySeconds, 0);
  record("b2", "book", 60, start);
  EXPECT_EQ(storedSessions("guest").size(), 1u);
  EXPECT_TRUE(storedSessions("guest").contains("book:b2:2026-03-07T12:54:09.120Z"));

  const struct {
    const char* text;
    qint64 seconds;
  } cases[] = {
      {R"({"date":"2026-03-07","sessions":{"a":-5,"b":"x","c":"120","d":2.5,"e":true,"  ":9,"f":30000,"g":10}})",
       120 + 21'600 + 10},
      {R"({"date":"2026-03-07","sessions":[1,2]})", 0},
      {R"({"date":"2026-3-7","sessions":{"a":10}})", 0},
      {R"([{"date":"2026-03-07"}])", 0},
      {R"(not json)", 0},
      {R"(   )", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    runTask(prefs->setString(key, QString::fromUtf8(c.text)));
    EXPECT_EQ(today().todaySeconds, c.seconds);
  }
}

TEST_F(DailyReadingGoalTest, OnlyTheAllowedGoalsAreKept) {
  const QString key = QStringLiteral("daily_reading.goal.v1.guest");
  EXPECT_EQ(today().goalMinutes, 10);
  const struct {
    int stored;
    int goal;
  } cases[] = {{25, 10}, {30, 30}, {5, 5}, {0, 10}, {-10, 10}, {15, 15}};
  for (const auto& c : cases) {
    runTask(prefs->setInt(key, c.stored));
    EXPECT_EQ(today().goalMinutes, c.goal) << c.stored;
  }
  runTask(prefs->setString(key, QStringLiteral("thirty")));
  EXPECT_EQ(today().goalMinutes, 10);
}

TEST_F(DailyReadingGoalTest, AWriteTheStoreDidNotKeepFailsItsCallerAndTheChainGoesOn) {
  prefs->answerFalse = true;
  QCoro::Task<void> refused = service().recordSessionProgress("b1", "book", 120, start);
  QCoro::Task<void> queued = service().recordSessionProgress("b2", "book", 60, start);
  EXPECT_THROW(runTask(refused), AppError);
  EXPECT_THROW(runTask(queued), AppError);
  prefs->answerFalse = false;
  prefs->failWrites = true;
  EXPECT_THROW(record("b1", "book", 120, start), AppError);
  EXPECT_EQ(notices, 0);
  EXPECT_EQ(today().todaySeconds, 0);

  prefs->failWrites = false;
  record("b3", "book", 30, start);
  EXPECT_EQ(notices, 1);
  EXPECT_EQ(today().todaySeconds, 30);
}

TEST_F(DailyReadingGoalTest, TheReadersReportThroughTheInstalledSink) {
  ReadingSessionSink::install(std::make_shared<ReadingJourneySessionSink>());
  ReadingSessionSink& sink = ReadingSessionSink::instance();
  sink.recordSessionProgress("b1", "book", 4, start);
  sink.recordSessionProgress("b1", "book", 75, start);
  ASSERT_TRUE(waitUntil([&] { return notices == 1; }, "the goal's notice"));
  EXPECT_EQ(runTask(sink.loadToday()).todaySeconds, 75);
  EXPECT_EQ(runTask(sink.loadToday()).goalMinutes, 10);

  LocalNotificationHost::install(std::make_shared<RecordingNotificationHost>());
  ReadingReminderServiceTestAccess::setContinueReading(
      [](QString) -> QCoro::Task<QList<BookContinueReadingEntry>> { co_return QList<BookContinueReadingEntry>(); });
  UserModel user;
  user.id = QStringLiteral("u1");
  sink.bindReminderUser(user);
  ASSERT_TRUE(ReadingReminderService::instance().boundUser());
  EXPECT_EQ(*ReadingReminderService::instance().boundUser()->id, QStringLiteral("u1"));
  sink.bindReminderUser(std::nullopt);
  EXPECT_FALSE(ReadingReminderService::instance().boundUser());
  EXPECT_TRUE(waitUntil([] { return ReadingReminderServiceTestAccess::isIdle(); }, "the reminders' work"));
}

}  // namespace
}  // namespace maralen::testing
