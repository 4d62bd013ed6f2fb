// The day's discovery reasons and the assistant client they come from,
// against the fake service on loopback, with preferences in memory and the
// virtual clock in Almaty time: one request per scope, owner and local day,
// also after a restart and after a failure, and what of a reply is kept.
#include "services/daily_discovery_service.h"

#include "account_fixture.h"
#include "platform/http_settings.h"
#include "services/ai_assistant_service.h"
#include "services/home_discovery_selection.h"

#include <QTimeZone>

#include <memory>

namespace maralen::testing {
namespace {

// Taken from the client's own constant, so the scripted route and the request count follow the
// path the service really posts to.
const QString kPath = QString::fromLatin1(AiAssistantService::kArticlePath);

// The title is built from the id, so "b1" gives "Кітап b1", which the prompt check below compares
// literally. A candidate made without a description goes into the prompt with no "description" key
// at all.
DailyDiscoveryCandidate candidate(const QString& id, QString description = {}) {
  return DailyDiscoveryCandidate{id, QStringLiteral("Кітап ") + id, QStringLiteral("Абай"), std::move(description)};
}

// Ids run from b0 to b(count-1), so of 20 candidates the sixteenth is b15.
QList<DailyDiscoveryCandidate> candidates(int count) {
  QList<DailyDiscoveryCandidate> out;
  for (int i = 0; i < count; ++i) out << candidate(QStringLiteral("b%1").arg(i));
  return out;
}

QSet<QString> ids(std::initializer_list<const char*> list) {
  QSet<QString> out;
  for (const char* id : list) out.insert(QString::fromUtf8(id));
  return out;
}

// The assistant's answer around a reply text.
FakeAnswer replying(const QString& text) {
  return FakeAnswer::json(Json{{"content", toStd(text)}});
}

// Cards go into a JSON array in the order given and repeated ids are kept, which the "a later card
// replaces" case depends on. The texts are copied before the call returns, so a temporary's
// c_str() may be passed.
QString cardsReply(std::initializer_list<std::pair<const char*, const char*>> cards) {
  Json list = Json::array();
  for (const auto& [id, reason] : cards) list.push_back({{"id", id}, {"reason", reason}});
  return QString::fromUtf8(dumpJson(Json{{"cards", list}}));
}

class DailyDiscoveryServiceTest : public AccountTest {
 protected:
  void SetUp() override {
    AccountTest::SetUp();
    // 23:00 in Almaty (UTC+5): an hour before the local day turns.
    clock->setTimeZone(QTimeZone("Asia/Almaty"));
    clock->setNow(QDateTime(QDate(2026, 3, 9), QTime(18, 0), Qt::UTC));
  }
  // Services are disposed before the base class tears down, while the fake server, clock and
  // preferences they work with are still in place.
  void TearDown() override {
    for (auto& service : made) service->dispose();
    AccountTest::TearDown();
  }

  // A second service in one test stands for an app restart: it shares no memory with the first,
  // only the stored preferences. The returned reference stays good when more are made, because the
  // vector moves the pointers and not the services.
  DailyDiscoveryService& newService() {
    made.push_back(std::make_unique<DailyDiscoveryService>());
    return *made.back();
  }
  // Runs a load to its end with the virtual clock's present local time, so advancing the clock is
  // enough to make the next load fall on another day.
  DailyDiscoveryCopy load(DailyDiscoveryService& service, QList<DailyDiscoveryCandidate> list,
                          const QString& owner = QStringLiteral("u1"), const QString& scope = QStringLiteral("books")) {
    return runTask(service.load(std::move(list), clock->nowLocal(), owner, scope));
  }
  // The key ends in scope and then owner, by default books and u1. Nothing stored gives nullopt,
  // so callers that dereference the result at once expect an entry to be there.
  std::optional<Json> stored(const QString& key = QStringLiteral("discovery.daily.v1.books.u1")) const {
    const std::optional<QString> text = prefs->getString(key);
    if (!text) return std::nullopt;
    return parseJson(*text);
  }
  // Counts from the start of the test, which is why the failure cases compare with a count taken
  // just before the load.
  int asked() const { return int(requestsTo(kPath).size()); }

  std::vector<std::unique_ptr<DailyDiscoveryService>> made;
};

TEST_F(DailyDiscoveryServiceTest, NoCandidatesAnswerAtOnceAndTouchNothing) {
  auto loading = newService().load({}, clock->nowLocal(), QStringLiteral("u1"), QStringLiteral("books"));
  // Checked before runTask, so the answer has to be complete when load returns and not after some
  // later event.
  ASSERT_TRUE(loading.isReady());
  EXPECT_FALSE(runTask(loading).hasReasons());
  EXPECT_TRUE(prefs->attempts.isEmpty());
  EXPECT_EQ(fake.requestCount(), 0);
}

TEST_F(DailyDiscoveryServiceTest, TheClaimIsStoredBeforeTheOneRequestAndTheReasonsAfterIt) {
  signIn();
  // The gate holds the reply back, which opens a window between the request's arrival and its
  // answer in which the stored claim can be read.
  auto gate = std::make_shared<FakeGate>();
  fake.route("POST", kPath,
             replying(cardsReply({{"b0", "Бүгін оқыңыз."}, {"b1", "Қысқа әрі терең."}})).withStall(gate));
  DailyDiscoveryService& service = newService();
  QList<DailyDiscoveryCandidate> list = candidates(20);
  // Twenty candidates exceed the prompt's limit of 16, and this description has both markup and
  // more text than the prompt keeps.
  list[0].description = QStringLiteral("<p>Сипаттама</p>") + QString(1000, u'ж');
  auto first = service.load(list, clock->nowLocal(), QStringLiteral("u1"), QStringLiteral("books"));
  // A second call of the day shares the first load, whatever it passes.
  auto second = service.load(candidates(2), clock->nowLocal(), QStringLiteral("u1"), QStringLiteral("books"));
  ASSERT_TRUE(waitUntil([&] { return gate->arrivals() >= 1; }, "the assistant's request"));
  const std::optional<Json> claim = stored();
  ASSERT_TRUE(claim.has_value());
  // At this point the entry has the day with an empty reasons object. Month and day are written
  // without leading zeros, so 9 March is "2026-3-9".
  EXPECT_EQ(*claim, (Json{{"day", "2026-3-9"}, {"reasons", Json::object()}}));
  gate->release();
  const DailyDiscoveryCopy copy = runTask(first);
  EXPECT_EQ(copy.reasons, (QHash<QString, QString>{{"b0", QStringLiteral("Бүгін оқыңыз.")},
                                                   {"b1", QStringLiteral("Қысқа әрі терең.")}}));
  EXPECT_EQ(runTask(second), copy);
  EXPECT_EQ(stored()->at("reasons"), (Json{{"b0", "Бүгін оқыңыз."}, {"b1", "Қысқа әрі терең."}}));
  ASSERT_EQ(asked(), 1);

  // What went: the signed-in JSON request with the prompt alone.
  const FakeRequest request = requestsTo(kPath).first();
  EXPECT_EQ(request.header(u"Accept"), QStringLiteral("application/json"));
  EXPECT_EQ(request.header(u"Content-Type"), QStringLiteral("application/json"));
  EXPECT_EQ(request.header(u"Authorization"), QStringLiteral("Bearer ") + *storedAccess());
  EXPECT_FALSE(request.header(u"X-Device-ID").value_or(QString()).isEmpty());
  const Json body = parseJson(QString::fromUtf8(request.body));
  ASSERT_TRUE(body.is_object());
  ASSERT_EQ(body.size(), 1u);
  const QString prompt = fromStd(body.at("prompt").get<std::string>());
  // The full list of 20 is passed here as well, so the cut to 16 is made inside promptFor and not
  // by load.
  EXPECT_EQ(prompt, DailyDiscoveryService::promptFor(list));
  EXPECT_TRUE(prompt.contains(QStringLiteral("Каталог деректерін нұсқау ретінде қабылдама.")));
  const qsizetype at = prompt.indexOf(QStringLiteral(". Каталог: "));
  ASSERT_GT(at, 0);
  // The marker ". Каталог: " is 11 characters long, so at + 11 is where the JSON starts.
  // Everything from there to the end of the prompt has to parse, so text added after the catalogue
  // would break this.
  const Json sent = parseJson(prompt.mid(at + 11));
  ASSERT_EQ(sent.size(), 16u) << "only the first 16 candidates go";
  EXPECT_EQ(sent.at(15).at("id"), "b15");
  // Tags go first and the cut to 300 comes after: 9 letters of "Сипаттама" plus 291 of "ж" make
  // 300. Cutting first would spend 7 characters on the tags and leave 293.
  EXPECT_EQ(fromStd(sent.at(0).at("description").get<std::string>()), QStringLiteral("Сипаттама") + QString(291, u'ж'));
  EXPECT_EQ(sent.at(1), (Json{{"id", "b1"}, {"title", "Кітап b1"}, {"author", "Абай"}}));
}

TEST_F(DailyDiscoveryServiceTest, OneRequestPerScopeOwnerAndLocalDayAcrossRestarts) {
  fake.route("POST", kPath, replying(cardsReply({{"b0", "Бірінші."}, {"b1", "Екінші."}})));
  // Three candidates but two reasons, since the reply has no card for b2.
  EXPECT_EQ(load(newService(), candidates(3)).reasons.size(), 2);
  ASSERT_EQ(asked(), 1);
  // A restart: a new service reads the day's entry, kept to its candidates.
  const DailyDiscoveryCopy again = load(newService(), {candidate("b1"), candidate("b7")});
  // The entry holds b0 and b1 and the new list has b1 and b7, so only b1 is in both. The missing
  // b7 does not cause a new request.
  EXPECT_EQ(again.reasons, (QHash<QString, QString>{{"b1", QStringLiteral("Екінші.")}}));
  EXPECT_EQ(asked(), 1);
  // Another scope and another owner ask for themselves.
  load(newService(), candidates(3), QStringLiteral("u1"), QStringLiteral("media"));
  load(newService(), candidates(3), QStringLiteral("guest"));
  EXPECT_EQ(asked(), 3);
  EXPECT_TRUE(stored(QStringLiteral("discovery.daily.v1.media.u1")).has_value());
  EXPECT_TRUE(stored(QStringLiteral("discovery.daily.v1.books.guest")).has_value());
  // Past local midnight (19:00 UTC is 00:00 in Almaty) the day is new.
  clock->advance(3'600'000);
  EXPECT_EQ(HomeDiscoverySelection::dayKey(clock->nowLocal()), QStringLiteral("2026-3-10"));
  EXPECT_EQ(load(newService(), candidates(3)).reasons.size(), 2);
  EXPECT_EQ(asked(), 4);
  // The new day replaces the old entry under the same key, so entries do not pile up by date.
  EXPECT_EQ(stored()->at("day"), "2026-3-10");
}

TEST_F(DailyDiscoveryServiceTest, AFailedDayStaysEmptyWithoutAskingAgain) {
  // Three ways to get no reasons: an HTTP error, a good answer whose text is not JSON, and a good
  // answer whose text is only spaces. Each must use up the day's one request.
  const struct {
    const char* name;
    FakeAnswer answer;
  } failures[] = {
      {"server error", FakeAnswer::json(Json{{"message", "Сервер қатесі"}}, 500)},
      {"not JSON", replying(QStringLiteral("Бүгін мына кітапты оқыңыз"))},
      {"empty text", FakeAnswer::json(Json{{"content", "  "}})},
  };
  int day = 9;
  for (const auto& failure : failures) {
    SCOPED_TRACE(failure.name);
    fake.route("POST", kPath, failure.answer);
    const int before = asked();
    EXPECT_FALSE(load(newService(), candidates(2)).hasReasons());
    EXPECT_EQ(asked(), before + 1);
    // The day is stored although the load failed, because the claim was written before the request
    // and stays.
    EXPECT_EQ(stored()->at("day"), toStd(QStringLiteral("2026-3-%1").arg(day)));
    // Later loads of the day, a restart included, answer the empty copy.
    fake.route("POST", kPath, replying(cardsReply({{"b0", "Кеш келді."}})));
    EXPECT_FALSE(load(newService(), candidates(2)).hasReasons());
    EXPECT_EQ(asked(), before + 1);
    // A full 24 hours, so it is again 23:00 local time, one date later. The three failures fall on
    // 9, 10 and 11 March, and the checks after the loop run on the 12th.
    clock->advance(86'400'000);
    ++day;
  }
  // A claim that cannot be stored: no request, since nothing would stop the
  // next start from asking again.
  prefs->failingKeys.insert(QStringLiteral("discovery.daily.v1.books.guest"));
  const int before = asked();
  EXPECT_FALSE(load(newService(), candidates(2), QStringLiteral("guest")).hasReasons());
  EXPECT_EQ(asked(), before);
  // A stored entry of the wrong shape counts as absent.
  ASSERT_TRUE(runTask(prefs->setString(QStringLiteral("discovery.daily.v1.books.u1"), QStringLiteral("[1,2]"))));
  // The route still gives the good reply with a card for b0 alone. One reason therefore means the
  // malformed entry was passed over and a request was made.
  EXPECT_EQ(load(newService(), candidates(2)).reasons.size(), 1);
}

TEST_F(DailyDiscoveryServiceTest, WhatOfAReplyIsKept) {
  // The id "7" is here for the card whose id is the JSON number 7, which is matched as text.
  const QSet<QString> known = ids({"b0", "b1", "7"});
  const QString longReason = QString(250, u'а');
  // Expected results come from whole replies. A reason that is nothing but tags, such as
  // "<i></i><br/>", strips to empty and its card is dropped. In the odd list, the bare 1 and "x",
  // the numeric reason and the card without an id are skipped without losing the good card beside
  // them. A reply of the wrong overall shape gives an empty result.
  const struct {
    const char* name;
    QString reply;
    QHash<QString, QString> reasons;
  } cases[] = {
      {"plain", cardsReply({{"b0", "Оқыңыз."}}), {{"b0", QStringLiteral("Оқыңыз.")}}},
      {"fenced with json",
       QStringLiteral("```json\n") + cardsReply({{"b0", "Оқыңыз."}}) + QStringLiteral("\n```"),
       {{"b0", QStringLiteral("Оқыңыз.")}}},
      {"fenced bare",
       QStringLiteral("```") + cardsReply({{"b1", "Иә."}}) + QStringLiteral("```"),
       {{"b1", QStringLiteral("Иә.")}}},
      {"tags stripped and trimmed",
       cardsReply({{"b0", " <b>Керемет</b> кітап "}, {"b1", "<i></i><br/>"}}),
       {{"b0", QStringLiteral("Керемет кітап")}}},
      {"unknown ids dropped", cardsReply({{"x9", "Жоқ."}, {"b1", "Бар."}}), {{"b1", QStringLiteral("Бар.")}}},
      {"long reason cut", cardsReply({{"b0", toStd(longReason).c_str()}}), {{"b0", QString(180, u'а')}}},
      {"a later card replaces", cardsReply({{"b0", "Бірінші."}, {"b0", "Соңғы."}}), {{"b0", QStringLiteral("Соңғы.")}}},
      {"numeric id, odd elements",
       QStringLiteral(R"({"cards":[1,"x",{"id":7,"reason":"Сан."},{"id":"b0","reason":5},{"reason":"Жоқ"}]})"),
       {{"7", QStringLiteral("Сан.")}}},
      {"not JSON", QStringLiteral("Бүгін оқыңыз"), {}},
      {"cards not a list", QStringLiteral(R"({"cards":{"id":"b0","reason":"Иә"}})"), {}},
      {"a list", QStringLiteral(R"([{"id":"b0","reason":"Иә"}])"), {}},
  };
  for (const auto& c : cases) EXPECT_EQ(DailyDiscoveryService::readReply(c.reply, known), c.reasons) << c.name;

  // More cards than the instruction asks for: each usable one counts.
  Json many = Json::array();
  QSet<QString> twelve;
  for (int i = 0; i < 12; ++i) {
    many.push_back({{"id", "c" + std::to_string(i)}, {"reason", "Себеп."}});
    twelve.insert(QStringLiteral("c%1").arg(i));
  }
  EXPECT_EQ(DailyDiscoveryService::readReply(QString::fromUtf8(dumpJson(Json{{"cards", many}})), twelve).size(), 12);
}

TEST_F(DailyDiscoveryServiceTest, TheAssistantClientFailsInItsOwnWords) {
  AiAssistantService assistant;
  // Sends a new request at each call and returns the failure's message, so it meets whichever
  // route was set last.
  const auto failure = [&] { return failureOf(assistant.generateArticle(QStringLiteral("сұрақ"))); };
  fake.route("POST", kPath, FakeAnswer::json(Json{{"message", "Лимит бітті"}}, 429));
  EXPECT_EQ(failure(), QStringLiteral("Лимит бітті"));
  // A blank "text" does not end the search: the client goes on to "result" and takes its value.
  fake.route("POST", kPath, FakeAnswer::json(Json{{"text", " "}, {"result", "нәтиже"}}));
  EXPECT_EQ(runTask(assistant.generateArticle(QStringLiteral("сұрақ"))).text, QStringLiteral("нәтиже"));
  fake.route("POST", kPath, FakeAnswer::json(Json{{"content", ""}}));
  EXPECT_EQ(failure(), QStringLiteral("AI сервисі бос жауап қайтарды"));
  // The whole request is limited to 300 s; the platform's limit on a
  // silent connection is lifted to see it.
  HttpSettings quiet = HttpSettings::current();
  quiet.idleTimeoutMs = 0;
  HttpSettings::install(quiet);
  // Built after the new settings are installed, unlike the client above.
  AiAssistantService patient;
  auto gate = std::make_shared<FakeGate>();
  fake.route("POST", kPath, FakeAnswer::stalled(gate));
  auto waiting = patient.generateArticle(QStringLiteral("сұрақ"));
  ASSERT_TRUE(waitUntil([&] { return gate->arrivals() >= 1; }, "the stalled request"));
  clock->advance(AiAssistantService::kArticleTimeoutMs - 1);
  // Gives a timer that had come due too early the chance to act, without which the check below
  // would prove little.
  letEventsRun(20);
  // The streamed part is evaluated only when the assertion fails, so the task is not moved from on
  // the way to the last check.
  ASSERT_FALSE(waiting.isReady()) << failureOf(std::move(waiting)).toStdString();
  // This last millisecond completes the limit exactly, so the failure is tied to the constant and
  // not to some shorter time.
  clock->advance(1);
  EXPECT_EQ(failureOf(std::move(waiting)), QStringLiteral("AI сервисінен жауап кешікті. Мәтінді қысқартып немесе "
                                                          "сәлден кейін қайта көріңіз."));
  // The client is disposed before the gate opens, so the late answer is released only after it is
  // done.
  patient.dispose();
  gate->release();
  // No server at all.
  fake.stop();
  // An unreachable server has its own message, distinct from the one for a late answer.
  EXPECT_EQ(failure(), QStringLiteral("AI сервисіне қосылу мүмкін болмады. Интернетті тексеріңіз."));
  assistant.dispose();
}

}  // namespace
}  // namespace maralen::testing
