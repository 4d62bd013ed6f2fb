/*
 * Drives a settings controller against a fake service, an in-memory store, a scripted region
 * look-up and a virtual clock, and checks which of store, server, region or default decides each
 * value. The fixture installs the store and the two preference routes, and make() hands back a
 * controller whose load has ended. Tests then change settings, move the clock by hand to reach the
 * upload delay or a time limit, and read the outcome from the controller, the store and the
 * account's counters. Gates hold an answer back where a request has to stay in flight while
 * something else happens.
 */
#include "controllers/settings_controller.h"

#include "controllers/loopback_settings_account.h"
#include "storage/memory_store.h"
#include "storage/store_factory.h"
#include "support/coro_helpers.h"
#include "support/fake_service.h"
#include "support/virtual_clock.h"
#include "utils/app_error.h"

#include <gtest/gtest.h>

#include <cmath>

using maralen::Json;
using maralen::PreferencesUpload;
using maralen::SettingsController;
using maralen::testing::FakeAnswer;
using maralen::testing::FakeGate;
using maralen::testing::FakeRequest;
using maralen::testing::FakeService;
using maralen::testing::LoopbackSettingsAccount;
using maralen::testing::runTask;
using maralen::testing::waitUntil;
using Source = SettingsController::Source;
using Values = SettingsController::Values;

namespace {

// The region as the controller asks for it: a scripted code, every call
// recorded with its force flag.
struct ScriptedCountry {
  std::optional<QString> code;
  // Makes the look-up throw instead of answering; the call is recorded all the same.
  bool fail = false;
  QList<bool> calls;
};

// The shared pointer is a by-value parameter, so the coroutine's frame keeps the script alive
// until the look-up ends. The force flag is recorded before the throw, so failed look-ups count
// too.
QCoro::Task<std::optional<QString>> answerCountry(std::shared_ptr<ScriptedCountry> country, bool force) {
  country->calls.append(force);
  if (country->fail) throw maralen::AppError(QStringLiteral("no network"));
  co_return std::optional<QString>(country->code);
}

// The returned function shares the script with the test, so a code or failure set after the
// controller was made takes effect at the next look-up.
SettingsController::CountryLookup lookupFrom(std::shared_ptr<ScriptedCountry> country) {
  return [country](bool force) { return answerCountry(country, force); };
}

// Counts the controller's change notices.
class Changes {
 public:
  // Counting starts here, so a counter made after make() leaves out the notices of the first load.
  explicit Changes(SettingsController* settings) {
    QObject::connect(settings, &SettingsController::changed, &receiver_, [this] { ++count_; });
  }
  int count() const { return count_; }

 private:
  // Context object of the connection: Qt drops the connection when it is destroyed, so the lambda
  // cannot reach a counter that is gone.
  QObject receiver_;
  int count_ = 0;
};

// A store whose every read fails.
class UnreadableStore final : public maralen::KvStore {
 public:
  // Every look-up throws, whatever the key or type, while writes are accepted and dropped, so
  // reading is the one thing that fails.
  std::optional<maralen::KvValue> find(const QString&, maralen::KvType) const override {
    throw maralen::AppError(QStringLiteral("the store cannot be read"));
  }
  QCoro::Task<void> put(QString, maralen::KvValue) override { co_return; }
  QCoro::Task<void> erase(QString) override { co_return; }
  QSet<QString> keys() const override { return {}; }
};

class SettingsControllerTest : public ::testing::Test {
 protected:
  // The store has to be in the factory before a controller loads. The routes read the fixture's
  // fields when a request comes, so a test can change the server's answer or status between two
  // requests.
  void SetUp() override {
    maralen::StoreFactory::useStoreForTests(store);
    fake.route("GET", "/api/User/preferences", [this](const FakeRequest&) { return preferencesAnswer(); });
    fake.route("PUT", "/api/User/preferences", [this](const FakeRequest&) { return uploadAnswer(); });
  }

  // Made and loaded.
  std::unique_ptr<SettingsController> make() {
    // The load starts by itself on construction; the wait below needs both flags, since isLoaded()
    // can turn true while the load is still running.
    auto controller = std::make_unique<SettingsController>(account, lookupFrom(country));
    // The flag may be set before the load's last step.
    EXPECT_TRUE(waitUntil([&] { return controller->isLoaded() && !controller->isLoading(); }, "the settings load"));
    return controller;
  }

  // Gives copies in the order the service lists them, so front() for "PUT" is the first upload as
  // it reached the service.
  QList<FakeRequest> requests(const QString& method) {
    QList<FakeRequest> found;
    for (const FakeRequest& request : fake.requests())
      if (request.method == method) found.append(request);
    return found;
  }

  // The fake answers on its own threads.
  FakeAnswer preferencesAnswer() {
    std::lock_guard lock(mutex);
    FakeAnswer answer = FakeAnswer::json(serverPreferences);
    // The gate is not used up: later reads get the same one until a test sets another.
    if (preferencesGate) answer.withStall(preferencesGate);
    return answer;
  }
  FakeAnswer uploadAnswer() {
    std::lock_guard lock(mutex);
    FakeAnswer answer = FakeAnswer::json(Json{{"ok", true}}, uploadStatus);
    // Each gate holds one upload and is taken off the front, so with a single gate the first
    // upload stalls and the next is answered without a stall.
    if (!uploadGates.empty()) {
      answer.withStall(uploadGates.front());
      uploadGates.erase(uploadGates.begin());
    }
    return answer;
  }

  // Declared first, so the virtual clock is in place before the members below are built and goes
  // after them.
  maralen::testing::ScopedVirtualClock clock;
  FakeService fake;
  std::shared_ptr<maralen::MemoryStore> store = std::make_shared<maralen::MemoryStore>();
  // Built from the service's address, so it must stay declared below the service.
  std::shared_ptr<LoopbackSettingsAccount> account = std::make_shared<LoopbackSettingsAccount>(fake.baseUrl());
  std::shared_ptr<ScriptedCountry> country = std::make_shared<ScriptedCountry>(ScriptedCountry{QStringLiteral("KZ")});
  std::mutex mutex;
  Json serverPreferences = Json::object();
  std::shared_ptr<FakeGate> preferencesGate;
  std::vector<std::shared_ptr<FakeGate>> uploadGates;
  int uploadStatus = 200;
};

}  // namespace

TEST_F(SettingsControllerTest, FirstStartFollowsTheRegionAndStoresNoScript) {
  // Signed out, so the server has no say and the region and the defaults decide alone.
  account->signedIn = false;
  struct Case {
    QString country;
    bool tote;
    double fontSize;
  };
  // Both rounds share one store. The second can follow its own region because the first wrote no
  // script; a stored choice from CN would still hold for KZ.
  for (const Case& c : {Case{"CN", true, 18}, Case{"KZ", false, 20}}) {
    country->code = c.country;
    auto settings = make();
    EXPECT_EQ(settings->useToteScript(), c.tote) << c.country.toStdString();
    EXPECT_FALSE(settings->isToteChosen());
    EXPECT_EQ(settings->fontSize(), c.fontSize);
    // The tote size is applied when fontSize() is read: under CN it gives 18 while the stored size
    // remains 20.
    EXPECT_EQ(settings->storedFontSize(), 20);
    EXPECT_EQ(settings->lineHeight(), 1.7);
    EXPECT_EQ(settings->backgroundColor(), 0xFFFFFFFFu);
    EXPECT_EQ(settings->textColor(), 0xFF000000u);
    EXPECT_TRUE(settings->navigationSoundEnabled());
    EXPECT_FALSE(store->getBool("global_useToteScript").has_value());
  }
  // One look-up for each of the two loads, neither of them forced.
  EXPECT_EQ(country->calls, (QList<bool>{false, false}));
}

// Each row fills an empty store, loads a controller from it and checks what came out. A size
// without a stored source is judged by its value: 17 counts as set here, 18 does not.
TEST_F(SettingsControllerTest, StoredValuesLoadWithTheirSources) {
  struct Case {
    std::function<void(maralen::MemoryStore&)> store;
    std::function<void(const SettingsController&)> check;
  };
  const std::vector<Case> cases = {
      // 18 without a source is what older builds wrote by themselves.
      {[](auto& s) { runTask(s.setDouble("global_fontSize", 18)); },
       [](const auto& c) {
         EXPECT_EQ(c.storedFontSize(), 18);
         EXPECT_EQ(c.fontSizeSource(), Source::None);
       }},
      {[](auto& s) { runTask(s.setDouble("global_fontSize", 17)); },
       [](const auto& c) { EXPECT_EQ(c.fontSizeSource(), Source::Local); }},
      {[](auto& s) {
         // Tote is on and a source is stored, yet the 16 is shown as 18: a size from the server
         // does not count as the user's own, so the tote size still applies.
         runTask(s.setDouble("global_fontSize", 16));
         runTask(s.setString("global_fontSize_source", "remote"));
         runTask(s.setBool("global_useToteScript", true));
       },
       [](const auto& c) {
         // The server's 16 shows as 18 in tote.
         EXPECT_EQ(c.fontSize(), 18);
         EXPECT_EQ(c.fontSizeSource(), Source::Remote);
       }},
      {[](auto& s) { runTask(s.setDouble("global_lineHeight", 1.4)); },
       [](const auto& c) {
         // A stored 1.4 is not raised to 1.5, as a low value given to the setter is, but replaced
         // by the default 1.7. With no source stored, it still counts as set here.
         EXPECT_EQ(c.lineHeight(), 1.7);
         EXPECT_EQ(c.lineHeightSource(), Source::Local);
       }},
      {[](auto& s) { runTask(s.setDouble("global_lineHeight", 2.2)); },
       [](const auto& c) {
         EXPECT_EQ(c.lineHeight(), 2.2);
         // The slider starts at the loaded height, so the two agree until the slider is moved.
         EXPECT_EQ(c.lineHeightSliderValue(), 2.2);
       }},
      // A dark background turns dark mode on; a light one leaves it.
      {[](auto& s) { runTask(s.setInt("global_backgroundColor", 0xFF202020)); },
       [](const auto& c) {
         // No dark mode flag was stored: the colour alone turns it on, and the white text follows
         // from that.
         EXPECT_TRUE(c.isDarkMode());
         EXPECT_EQ(c.textColor(), 0xFFFFFFFFu);
       }},
      {[](auto& s) {
         runTask(s.setBool("global_isDarkMode", true));
         runTask(s.setInt("global_backgroundColor", 0xFFF8F3E6));
       },
       [](const auto& c) {
         // Stored dark mode wins over a stored light page: the mode stays and the page colour
         // gives way.
         EXPECT_TRUE(c.isDarkMode());
         EXPECT_EQ(c.backgroundColor(), SettingsController::kDarkBackground);
       }},
      {[](auto& s) { runTask(s.setBool("navigation_sound_enabled", false)); },
       [](const auto& c) { EXPECT_FALSE(c.navigationSoundEnabled()); }},
  };
  account->signedIn = false;
  for (std::size_t i = 0; i < cases.size(); ++i) {
    // A new store for each row, placed in the factory before the load, so no key from an earlier
    // row leaks into the next.
    store = std::make_shared<maralen::MemoryStore>();
    maralen::StoreFactory::useStoreForTests(store);
    cases[i].store(*store);
    SCOPED_TRACE(i);
    auto settings = make();
    cases[i].check(*settings);
  }
}

TEST_F(SettingsControllerTest, AStoredScriptOpensTheGateBeforeTheServerAnswers) {
  runTask(store->setBool("global_useToteScript", true));
  // Set before the controller is made, because the constructor already starts the load.
  preferencesGate = std::make_shared<FakeGate>();
  // Not made through make(), which would wait for a load that the gate is holding.
  SettingsController settings(account, lookupFrom(country));
  ASSERT_TRUE(waitUntil([&] { return preferencesGate->arrivals() == 1; }, "the preferences request"));
  // The stored script is enough to open the gate, so isLoaded() is true while the same load still
  // waits for the server.
  EXPECT_TRUE(settings.isLoaded());
  EXPECT_TRUE(settings.isLoading());
  EXPECT_TRUE(settings.useToteScript());
  // A chosen script needs no country.
  EXPECT_TRUE(country->calls.isEmpty());
  // The load is let finish before the controller, a local here, is destroyed.
  preferencesGate->release();
  ASSERT_TRUE(waitUntil([&] { return !settings.isLoading(); }, "the rest of the load"));
}

TEST_F(SettingsControllerTest, ASilentServerHoldsTheGateForFourSecondsOnTheClock) {
  preferencesGate = std::make_shared<FakeGate>();
  // CN means tote, so the result can be told from what the fixture's usual KZ would give.
  country->code = QStringLiteral("CN");
  SettingsController settings(account, lookupFrom(country));
  ASSERT_TRUE(waitUntil([&] { return preferencesGate->arrivals() == 1; }, "the preferences request"));
  // Stops one millisecond short of the limit. With no script stored, nothing else may open the
  // gate before then.
  clock->advance(SettingsController::kRemoteLoadLimitMs - 1);
  // Gives queued work a chance to run, so a gate that opened too early would be seen by the next
  // check.
  maralen::testing::letEventsRun(20);
  EXPECT_FALSE(settings.isLoaded());
  clock->advance(1);
  ASSERT_TRUE(waitUntil([&] { return settings.isLoaded(); }, "the load after its limit"));
  // Nothing came from the server; the region decided.
  EXPECT_TRUE(settings.useToteScript());
  EXPECT_FALSE(settings.isToteChosen());
  // The late answer is dropped; the request still ends before the test.
  preferencesGate->release();
  ASSERT_TRUE(waitUntil([&] { return account->preferenceAnswers == 1; }, "the late answer"));
  EXPECT_FALSE(settings.isToteChosen());
}

TEST_F(SettingsControllerTest, AFailedLoadFallsBackToDefaultsAndOpensTheGate) {
  // Replaces the store from SetUp() with the failing one; the 30 written next goes to the
  // fixture's own store, which the first load does not read.
  maralen::StoreFactory::useStoreForTests(std::make_shared<UnreadableStore>());
  runTask(store->setDouble("global_fontSize", 30));
  SettingsController settings(account, lookupFrom(country));
  ASSERT_TRUE(waitUntil([&] { return settings.isLoaded() && !settings.isLoading(); }, "the failed load"));
  // The load has to end with both flags settled and plain default values, or whoever waits for the
  // settings would wait for good.
  EXPECT_EQ(settings.values(), Values{});
  // A later load that can read goes on as usual.
  maralen::StoreFactory::useStoreForTests(store);
  // The same controller loads again and finds the 30, so the store is taken from the factory anew
  // and not kept from the first load.
  runTask(settings.loadSettings());
  EXPECT_EQ(settings.storedFontSize(), 30);
}

TEST_F(SettingsControllerTest, ServerValuesAreReadTolerantly) {
  // One value with what each of the four parsers must make of it; nullopt means the value is
  // refused, which differs from a parsed 0 or false.
  struct Parse {
    Json value;
    std::optional<bool> asBool;
    std::optional<double> asDouble;
    std::optional<qint64> asInt;
    std::optional<QRgb> asColor;
  };
  // Numbers lose their fraction as integers, so 2.9 gives 2, and wrap to 32 bits as colours, so -1
  // gives 0xFFFFFFFF. Text is trimmed and may use a decimal comma: " 17,5 " is 17.5, but no
  // integer. Six hex digits get full opacity, #1A2B3C becoming 0xFF1A2B3C, while eight bring their
  // own alpha; five digits, a bare 0x or a sign after it are refused. Infinity and NaN are refused
  // as well.
  const std::vector<Parse> cases = {
      {true, true, std::nullopt, std::nullopt, std::nullopt},
      {0, false, 0.0, 0, 0u},
      {2.9, true, 2.9, 2, 2u},
      {" Yes ", true, std::nullopt, std::nullopt, std::nullopt},
      {"0", false, 0.0, 0, 0u},
      {"no", false, std::nullopt, std::nullopt, std::nullopt},
      {"maybe", std::nullopt, std::nullopt, std::nullopt, std::nullopt},
      {" 17,5 ", std::nullopt, 17.5, std::nullopt, std::nullopt},
      {"inf", std::nullopt, std::nullopt, std::nullopt, std::nullopt},
      {"nan", std::nullopt, std::nullopt, std::nullopt, std::nullopt},
      {4294967295LL, true, 4294967295.0, 4294967295LL, 0xFFFFFFFFu},
      {-1, true, -1.0, -1, 0xFFFFFFFFu},
      {"#1A2B3C", std::nullopt, std::nullopt, std::nullopt, 0xFF1A2B3Cu},
      {"#801A2B3C", std::nullopt, std::nullopt, std::nullopt, 0x801A2B3Cu},
      {" 0xff111827 ", std::nullopt, std::nullopt, std::nullopt, 0xFF111827u},
      {"#12345", std::nullopt, std::nullopt, std::nullopt, std::nullopt},
      {"red", std::nullopt, std::nullopt, std::nullopt, std::nullopt},
      {"#GGGGGG", std::nullopt, std::nullopt, std::nullopt, std::nullopt},
      {"0x", std::nullopt, std::nullopt, std::nullopt, std::nullopt},
      {"0x+12", std::nullopt, std::nullopt, std::nullopt, std::nullopt},
      {nullptr, std::nullopt, std::nullopt, std::nullopt, std::nullopt},
      {Json::array({1}), std::nullopt, std::nullopt, std::nullopt, std::nullopt},
  };
  for (const Parse& c : cases) {
    // The rows have no names, so a failure is traced by the value's JSON text.
    SCOPED_TRACE(c.value.dump());
    EXPECT_EQ(SettingsController::parseBool(c.value), c.asBool);
    EXPECT_EQ(SettingsController::parseDouble(c.value), c.asDouble);
    EXPECT_EQ(SettingsController::parseInt(c.value), c.asInt);
    EXPECT_EQ(SettingsController::parseColor(c.value), c.asColor);
  }
}

TEST_F(SettingsControllerTest, TheServersPreferencesMergeByTheRules) {
  Values base;
  // A script already chosen, to show that the server cannot turn it back.
  Values tote = base;
  tote.useToteScript = true;
  tote.toteChosen = true;
  // The sizes keep their default values and differ from base in their sources alone, so it is the
  // source that protects them.
  Values localSizes = base;
  localSizes.fontSizeSource = Source::Local;
  localSizes.lineHeightSource = Source::Local;
  struct Case {
    const char* what;
    Values current;
    Json answer;
    // True while a change made here has not been accepted by the server yet.
    bool localChangePending;
    std::function<void(Values&)> expect;  // applied to `current`
  };
  const std::vector<Case> cases = {
      {"nothing", base, Json::object(), false, [](Values&) {}},
      {"not an object", base, Json::array({1, 2}), false, [](Values&) {}},
      {"tote chosen by the server",
       base,
       {{"useToteScript", "true"}},
       false,
       [](Values& v) {
         // The text "true" is read by the tolerant parser, and the script then counts as chosen,
         // so the region stops deciding it.
         v.useToteScript = true;
         v.toteChosen = true;
       }},
      {"a chosen script stays", tote, {{"toteScript", false}}, false, [](Values&) {}},
      {"a size in range",
       base,
       {{"fontSize", 24}},
       false,
       [](Values& v) {
         v.fontSize = 24;
         v.fontSizeSource = Source::Remote;
       }},
      {"a size of 50 is ignored", base, {{"fontSize", 50}}, false, [](Values&) {}},
      {"a size below 12 is ignored", base, {{"fontSize", 11.9}}, false, [](Values&) {}},
      {"line height 1.2 counts as 1.5",
       base,
       {{"lineHeight", 1.2}},
       false,
       [](Values& v) {
         // A height below the range is raised to its lower end, unlike a size out of range, which
         // is dropped. The slider moves along with it.
         v.lineHeight = v.lineHeightSliderValue = 1.5;
         v.lineHeightSource = Source::Remote;
       }},
      {"invalid colours are ignored",
       base,
       {{"backgroundColor", "#12345"}, {"background", "#000000"}},
       false,
       [](Values&) {}},
      {"red is no colour", base, {{"background", "red"}}, false, [](Values&) {}},
      {"a dark colour turns dark mode on",
       base,
       {{"backgroundColor", "#1A2B3C"}},
       false,
       [](Values& v) {
         // The answer says nothing of dark mode; the colour is dark, so the mode and the white
         // text follow from it.
         v.backgroundColor = 0xFF1A2B3C;
         v.isDarkMode = true;
         v.textColor = 0xFFFFFFFF;
       }},
      {"a light colour with dark mode becomes the dark one",
       base,
       {{"isDarkMode", true}, {"backgroundColor", 0xFFF8F3E6}},
       false,
       [](Values& v) {
         v.isDarkMode = true;
         v.backgroundColor = SettingsController::kDarkBackground;
         v.textColor = 0xFFFFFFFF;
       }},
      {"the settings object answers when the top level does not",
       base,
       {{"settings", {{"global_fontSize", 22}, {"darkMode", 1}}}},
       false,
       [](Values& v) {
         // Neither key is at the top level, so the nested object is searched. The 1 reads as true,
         // and dark mode without a colour brings the dark page with it.
         v.fontSize = 22;
         v.fontSizeSource = Source::Remote;
         v.isDarkMode = true;
         v.backgroundColor = SettingsController::kDarkBackground;
         v.textColor = 0xFFFFFFFF;
       }},
      {"the first key present decides", base, {{"fontSize", "x"}, {"global_fontSize", 30}}, false, [](Values&) {}},
      {"a null ends the search",
       base,
       {{"fontSize", nullptr}, {"settings", {{"fontSize", 30}}}},
       false,
       [](Values&) {}},
      {"keys in list order",
       base,
       {{"readerFontSize", 13}, {"global_fontSize", 14}},
       false,
       [](Values& v) {
         // The controller's own list puts global_fontSize ahead of readerFontSize, so 14 wins over
         // 13.
         v.fontSize = 14;
         v.fontSizeSource = Source::Remote;
       }},
      {"sizes set here win for good",
       localSizes,
       {{"fontSize", 30}, {"lineHeight", 2}, {"isDarkMode", true}},
       false,
       [](Values& v) {
         // The server's 30 and 2 are dropped because both sizes were set here, even with no change
         // pending; dark mode has no source and is taken.
         v.isDarkMode = true;
         v.backgroundColor = SettingsController::kDarkBackground;
         v.textColor = 0xFFFFFFFF;
       }},
      {"a pending change protects four values",
       base,
       {{"fontSize", 30}, {"lineHeight", 2}, {"isDarkMode", true}, {"backgroundColor", 0xFF000000}, {"tote_script", 1}},
       true,
       [](Values& v) {
         // Size, line height, dark mode and page colour are held back while a change is pending.
         // The script is not one of them and still comes through.
         v.useToteScript = true;
         v.toteChosen = true;
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const SettingsController::Merge merge = SettingsController::mergeRemote(c.current, c.answer, c.localChangePending);
    // Starts from the current values, so a row names just what the merge should alter and every
    // other field must stay as it was.
    Values expected = c.current;
    c.expect(expected);
    EXPECT_EQ(merge.values, expected);
    // The changed flag must agree with the values: set when something differs, clear when the
    // whole answer was ignored.
    EXPECT_EQ(merge.changed, !(expected == c.current));
  }
}

TEST_F(SettingsControllerTest, ASignedInLoadTakesTheServersValuesAndStoresThem) {
  // The script sits at the top level and the rest in the nested object, so one load has to combine
  // both. The size of 50 and the colour "red" should be dropped.
  serverPreferences = {{"useToteScript", true},
                       {"settings", {{"fontSize", 50}, {"lineHeight", 1.2}, {"backgroundColor", "red"}}}};
  // KZ would leave tote off, so tote being on can only come from the server.
  country->code = QStringLiteral("KZ");
  auto settings = make();
  EXPECT_EQ(account->preferenceReads, 1);
  EXPECT_TRUE(settings->useToteScript());
  EXPECT_TRUE(settings->isToteChosen());
  EXPECT_EQ(settings->fontSize(), 18);  // tote on, no size ever chosen
  EXPECT_EQ(settings->lineHeight(), 1.5);
  EXPECT_EQ(settings->backgroundColor(), 0xFFFFFFFFu);
  // A script from the server is a choice and is stored, unlike one the region suggests.
  EXPECT_EQ(store->getBool("global_useToteScript"), std::optional<bool>(true));
  // The store gets the corrected 1.5 and not the 1.2 that was sent, with "remote" as its source.
  EXPECT_EQ(store->getDouble("global_lineHeight"), std::optional<double>(1.5));
  EXPECT_EQ(store->getString("global_lineHeight_source"), std::optional<QString>("remote"));
  // The refused size leaves no key behind, so a later load still finds no size chosen.
  EXPECT_FALSE(store->getDouble("global_fontSize").has_value());
}

TEST_F(SettingsControllerTest, SettersWriteTheirKeysAndNotifyFirst) {
  // Signed out, so the test is about the store and the notices alone.
  account->signedIn = false;
  auto settings = make();
  Changes changed(settings.get());
  // 60 is cut to the upper limit of 48, and the cut value is what gets stored, marked as set here.
  runTask(settings->setFontSize(60));
  EXPECT_EQ(settings->fontSize(), 48);
  EXPECT_EQ(store->getDouble("global_fontSize"), std::optional<double>(48));
  EXPECT_EQ(store->getString("global_fontSize_source"), std::optional<QString>("local"));
  runTask(settings->setLineHeight(1.1));
  EXPECT_EQ(settings->lineHeight(), 1.5);
  EXPECT_EQ(store->getString("global_lineHeight_source"), std::optional<QString>("local"));
  // Dark mode also replaces the page colour, so this one call writes two keys.
  runTask(settings->setDarkMode(true));
  EXPECT_EQ(settings->backgroundColor(), SettingsController::kDarkBackground);
  EXPECT_EQ(store->getInt("global_backgroundColor"), std::optional<qint64>(0xFF111827));
  EXPECT_EQ(store->getBool("global_isDarkMode"), std::optional<bool>(true));
  // Picking a light page by hand switches dark mode off, whereas at load a stored dark mode
  // overrules a light page.
  runTask(settings->setBackgroundColor(0xFFF8F3E6));
  EXPECT_FALSE(settings->isDarkMode());
  EXPECT_EQ(settings->textColor(), 0xFF000000u);
  runTask(settings->setNavigationSoundEnabled(false));
  EXPECT_EQ(store->getBool("navigation_sound_enabled"), std::optional<bool>(false));
  // Five calls, five notices: dark mode and the page colour each alter several values but tell of
  // it once.
  EXPECT_EQ(changed.count(), 5);
  // Unchanged values notify nothing.
  runTask(settings->setFontSize(48));
  runTask(settings->setBackgroundColor(0xFFF8F3E6));
  runTask(settings->setNavigationSoundEnabled(false));
  EXPECT_EQ(changed.count(), 5);
  // Choosing the region's own script by hand still stores it, and the
  // region no longer moves it.
  EXPECT_FALSE(store->getBool("global_useToteScript").has_value());
  runTask(settings->setUseToteScript(false));
  EXPECT_EQ(store->getBool("global_useToteScript"), std::optional<bool>(false));
  country->code = QStringLiteral("CN");
  // Even a forced refresh should stop before the look-up once a script is chosen, so the number of
  // calls must not move although the region now says CN.
  const qsizetype asked = country->calls.size();
  runTask(settings->refreshRegionDefault(true));
  EXPECT_FALSE(settings->useToteScript());
  EXPECT_EQ(country->calls.size(), asked);
}

TEST_F(SettingsControllerTest, ABurstOfChangesGivesOneUploadAfterTheLast) {
  auto settings = make();
  runTask(settings->setFontSize(14));
  // Each change starts the delay anew, so these 50 ms steps do not count towards the upload.
  clock->advance(50);
  runTask(settings->setFontSize(15));
  clock->advance(50);
  runTask(settings->setFontSize(16));
  // One millisecond before the delay after the last change ends, nothing may have been sent; the
  // next millisecond sends it.
  clock->advance(SettingsController::kUploadDebounceMs - 1);
  EXPECT_TRUE(account->uploads.isEmpty());
  clock->advance(1);
  ASSERT_TRUE(waitUntil([&] { return account->uploadsAnswered == 1; }, "the upload"));
  ASSERT_EQ(requests("PUT").size(), 1);
  ASSERT_EQ(account->uploads.size(), 1);
  const PreferencesUpload& sent = account->uploads.front();
  // The upload carries the values as they are when it is sent, so 14 and 15 never leave.
  EXPECT_EQ(sent.fontSize, 16);
  EXPECT_EQ(sent.lineHeight, 1.7);
  EXPECT_FALSE(sent.useToteScript.has_value());  // no script chosen yet
  const Json body = maralen::parseJson(requests("PUT").front().body);
  // Sizes travel inside the nested object, while the script has a key of its own at the top level,
  // left out here because none was chosen.
  EXPECT_EQ(body["settings"]["fontSize"], 16.0);
  EXPECT_FALSE(body.contains("useToteScript"));
  ASSERT_TRUE(waitUntil([&] { return !settings->hasLocalChange(); }, "the local change to clear"));
  // Ten more delays with no change must bring no second upload.
  clock->advance(10 * SettingsController::kUploadDebounceMs);
  EXPECT_EQ(account->uploads.size(), 1);
}

TEST_F(SettingsControllerTest, AScriptChangeUploadsAtOnce) {
  auto settings = make();
  runTask(settings->setUseToteScript(true));
  // The clock is never moved in this test, so an upload that waited for the delay would not come
  // at all.
  ASSERT_TRUE(waitUntil([&] { return account->uploadsAnswered == 1; }, "the script upload"));
  ASSERT_EQ(account->uploads.size(), 1);
  EXPECT_EQ(account->uploads.front().useToteScript, std::optional<bool>(true));
  const Json body = maralen::parseJson(requests("PUT").front().body);
  EXPECT_EQ(body["useToteScript"], true);
}

TEST_F(SettingsControllerTest, UploadsNeverOverlapAndFoldIntoOneMorePass) {
  auto settings = make();
  auto first = std::make_shared<FakeGate>();
  {
    // The service's threads take gates off this list under the same lock.
    std::lock_guard lock(mutex);
    uploadGates.push_back(first);
  }
  runTask(settings->setFontSize(14));
  clock->advance(SettingsController::kUploadDebounceMs);
  // The first upload must be under way at the server before more changes are made, or they would
  // just join it.
  ASSERT_TRUE(waitUntil([&] { return first->arrivals() == 1; }, "the first upload at the server"));
  // Each size is given its full delay, so three uploads fall due while the first is held. They
  // fold into one later pass, which sends 17; 15 and 16 are never sent.
  for (const double size : {15.0, 16.0, 17.0}) {
    runTask(settings->setFontSize(size));
    clock->advance(SettingsController::kUploadDebounceMs);
  }
  maralen::testing::letEventsRun(20);
  // Still one: what fell due has to wait for the answer to the first.
  EXPECT_EQ(account->uploads.size(), 1);
  first->release();
  ASSERT_TRUE(waitUntil([&] { return account->uploadsAnswered == 2; }, "the folded upload"));
  EXPECT_EQ(account->mostInFlight, 1);
  ASSERT_EQ(account->uploads.size(), 2);
  EXPECT_EQ(account->uploads.back().fontSize, 17);
  // Leaves time for a surplus pass to show itself before the requests are counted.
  maralen::testing::letEventsRun(20);
  EXPECT_EQ(requests("PUT").size(), 2);
}

TEST_F(SettingsControllerTest, ARefusedUploadKeepsTheUsersValuesProtected) {
  auto settings = make();
  // Set after the load, so just the uploads that follow are refused.
  uploadStatus = 500;
  runTask(settings->setDarkMode(true));
  clock->advance(SettingsController::kUploadDebounceMs);
  ASSERT_TRUE(waitUntil([&] { return account->uploadsAnswered == 1; }, "the refused upload"));
  // The refusal leaves the change pending, and that is what shields dark mode in the next merge.
  EXPECT_TRUE(settings->hasLocalChange());
  // Nothing retries by itself, and the server's dark mode does not win.
  serverPreferences = {{"isDarkMode", false}, {"backgroundColor", 0xFFFFFFFF}};
  // Forced, so the limit on refreshes cannot be the reason the server's values are not taken.
  runTask(settings->refreshFromRemotePreferences(true));
  EXPECT_TRUE(settings->isDarkMode());
  clock->advance(10 * SettingsController::kUploadDebounceMs);
  EXPECT_EQ(account->uploads.size(), 1);
  // Once an upload succeeds, the server is listened to again.
  uploadStatus = 200;
  // Another change is needed to start a new upload. Its success clears the pending mark, and the
  // next refresh takes the server's answer, which still says dark mode is off.
  runTask(settings->setLineHeight(2.0));
  clock->advance(SettingsController::kUploadDebounceMs);
  ASSERT_TRUE(waitUntil([&] { return !settings->hasLocalChange(); }, "the accepted upload"));
  runTask(settings->refreshFromRemotePreferences(true));
  EXPECT_FALSE(settings->isDarkMode());
}

TEST_F(SettingsControllerTest, RemoteRefreshesAreLimitedToOneIn20Seconds) {
  auto settings = make();
  // The load reads the preferences itself, so the later counts are taken from here. That read does
  // not hold up the first refresh below.
  const int afterLoad = account->preferenceReads;
  Changes changed(settings.get());
  runTask(settings->refreshFromRemotePreferences());
  EXPECT_EQ(account->preferenceReads, afterLoad + 1);
  // The answer is an empty object and alters nothing, yet applying it still gives one notice.
  EXPECT_EQ(changed.count(), 1);  // the server's answer was applied
  clock->advance(10'000);
  runTask(settings->refreshFromRemotePreferences());
  EXPECT_EQ(account->preferenceReads, afterLoad + 1);
  // Forcing passes the limit and also starts it anew: the interval now runs from this refresh at
  // 10 seconds. That is why one millisecond short of a full interval after it is still refused,
  // although the first refresh lies further back.
  runTask(settings->refreshFromRemotePreferences(true));
  EXPECT_EQ(account->preferenceReads, afterLoad + 2);
  clock->advance(SettingsController::kRemoteRefreshIntervalMs - 1);
  runTask(settings->refreshFromRemotePreferences());
  EXPECT_EQ(account->preferenceReads, afterLoad + 2);
  clock->advance(1);
  runTask(settings->refreshFromRemotePreferences());
  EXPECT_EQ(account->preferenceReads, afterLoad + 3);
  // A refresh asked for while one runs joins it.
  preferencesGate = std::make_shared<FakeGate>();
  // Both are forced, so the limit cannot stop the second. It shares the running request instead,
  // and the two together add one read.
  auto running = settings->refreshFromRemotePreferences(true);
  auto joining = settings->refreshFromRemotePreferences(true);
  ASSERT_TRUE(waitUntil([&] { return preferencesGate->arrivals() == 1; }, "the running refresh"));
  preferencesGate->release();
  runTask(running);
  runTask(joining);
  EXPECT_EQ(account->preferenceReads, afterLoad + 4);
}

// A script that comes from the region may change with it, as long as nobody has chosen one.
TEST_F(SettingsControllerTest, TheRegionDefaultFollowsAForcedLookUpUntilAScriptIsChosen) {
  account->signedIn = false;
  auto settings = make();
  Changes changed(settings.get());
  country->code = QStringLiteral("CN");
  runTask(settings->refreshRegionDefault(true));
  EXPECT_TRUE(settings->useToteScript());
  // No size was chosen, so the shown size moves to the tote 18 with the script, under a single
  // notice.
  EXPECT_EQ(settings->fontSize(), 18);
  EXPECT_EQ(changed.count(), 1);
  EXPECT_EQ(country->calls.back(), true);
  // A failed look-up leaves the script as it is.
  country->fail = true;
  runTask(settings->refreshRegionDefault(true));
  EXPECT_TRUE(settings->useToteScript());
  EXPECT_EQ(changed.count(), 1);
  // Still unstored after following the region, so the next start asks the region again.
  EXPECT_FALSE(store->getBool("global_useToteScript").has_value());
}

TEST_F(SettingsControllerTest, DisposeStopsUploadsNotificationsAndTheAccount) {
  auto settings = make();
  // Leaves an upload waiting for its delay, which disposal has to cancel.
  runTask(settings->setFontSize(30));
  settings->dispose();
  EXPECT_TRUE(account->disposed);
  Changes changed(settings.get());
  clock->advance(10 * SettingsController::kUploadDebounceMs);
  EXPECT_TRUE(account->uploads.isEmpty());
  // After disposal a setter still changes the value in memory, but gives no notice and starts no
  // upload.
  runTask(settings->setFontSize(31));
  // CN would switch tote on, so the script staying off shows that the refresh did nothing.
  country->code = QStringLiteral("CN");
  runTask(settings->refreshRegionDefault(true));
  EXPECT_EQ(changed.count(), 0);
  EXPECT_FALSE(settings->useToteScript());
  EXPECT_EQ(settings->fontSize(), 31);  // the values stay readable
}

TEST_F(SettingsControllerTest, OneControllerServesTheProcess) {
  // existing() just looks and makes nothing, so it is null until a controller has been installed.
  EXPECT_EQ(SettingsController::existing(), nullptr);
  auto made = std::make_unique<SettingsController>(account, lookupFrom(country));
  // The address is kept before the move, which empties the unique_ptr but leaves the controller
  // where it is.
  SettingsController* settings = made.get();
  ASSERT_TRUE(waitUntil([&] { return settings->isLoaded() && !settings->isLoading(); }, "the settings load"));
  SettingsController::useInstanceForTests(std::move(made));
  EXPECT_EQ(&SettingsController::instance(), settings);
  EXPECT_EQ(SettingsController::existing(), settings);
}

TEST_F(SettingsControllerTest, EachChangeTellsItsOwnSignalBeforeTheGeneralOne) {
  // What each change announces: the script, the reading look, the theme,
  // the navigation sound; every one of them also says changed() once, last.
  const struct {
    const char* what;
    // Gives back the setter's task, which is run to its end before the signals are compared.
    std::function<QCoro::Task<void>(SettingsController&)> change;
    QStringList expected;
  } cases[] = {
      // With no size chosen the tote script also takes its own size.
      {"script on", [](SettingsController& s) { return s.setUseToteScript(true); }, {"script:1", "look", "changed"}},
      {"script off again",
       [](SettingsController& s) { return s.setUseToteScript(false); },
       {"script:0", "look", "changed"}},
      {"font size", [](SettingsController& s) { return s.setFontSize(26); }, {"look", "changed"}},
      {"script with a size chosen",
       [](SettingsController& s) { return s.setUseToteScript(true); },
       {"script:1", "changed"}},
      {"line height", [](SettingsController& s) { return s.setLineHeight(2.2); }, {"look", "changed"}},
      {"dark mode", [](SettingsController& s) { return s.setDarkMode(true); }, {"look", "theme:1", "changed"}},
      {"a light page",
       [](SettingsController& s) { return s.setBackgroundColor(0xFFF5EBD7); },
       {"look", "theme:0", "changed"}},
      {"navigation sound",
       [](SettingsController& s) { return s.setNavigationSoundEnabled(false); },
       {"sound:0", "changed"}},
      {"the same script", [](SettingsController& s) { return s.setUseToteScript(true); }, {}},
  };
  // One controller serves all rows, so their order matters. The font size row makes the size a
  // chosen one, which is why the next script change no longer tells of the look; the light page
  // ends the dark mode set just before it; and the last row finds the script already on and says
  // nothing.
  auto settings = make();
  QObject receiver;
  QStringList told;
  QObject::connect(settings.get(), &SettingsController::scriptChanged, &receiver,
                   [&](bool tote) { told << QStringLiteral("script:%1").arg(int(tote)); });
  QObject::connect(settings.get(), &SettingsController::readingLookChanged, &receiver, [&] { told << "look"; });
  QObject::connect(settings.get(), &SettingsController::themeChanged, &receiver,
                   [&](bool dark) { told << QStringLiteral("theme:%1").arg(int(dark)); });
  QObject::connect(settings.get(), &SettingsController::navigationSoundChanged, &receiver,
                   [&](bool on) { told << QStringLiteral("sound:%1").arg(int(on)); });
  QObject::connect(settings.get(), &SettingsController::changed, &receiver, [&] { told << "changed"; });
  for (const auto& c : cases) {
    // Emptied for each row, so signals of the previous change are not compared again.
    told.clear();
    runTask(c.change(*settings));
    EXPECT_EQ(told, c.expected) << c.what;
  }
  // The slider alone moves the look, and only the look.
  told.clear();
  // Called directly, with no task to run, so both signals must be out when it returns. The script,
  // theme and sound signals stay silent.
  settings->setLineHeightSliderValue(2.6);
  EXPECT_EQ(told, QStringList({"look", "changed"}));
}
