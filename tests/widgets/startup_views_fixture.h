#pragma once

#include "controllers/settings_controller.h"
#include "services/client_chain_fixture.h"
#include "storage/prefs_store.h"
#include "support/server_selector_test_access.h"

#include <memory>
#include <optional>

namespace maralen::testing {

// The views of the start-up on the fake service, with the process's
// settings controller made here: its country look-up waits until the test
// answers it, so the test decides when the settings are loaded.
class StartupViewsTest : public ClientChainTest {
 protected:
  void SetUp() override {
    ClientChainTest::SetUp();
    // Probes still under way when a selection has chosen go on to their end;
    // the test waits for them.
    ServerSelectorTestAccess::setClientFactory(
        [open = openSelectionClients] { return std::make_shared<TrackedClient>(open); });
    fake.route(FakeListener::Primary, "GET", "/api/network/routing", FakeAnswer::json(Json{{"success", false}}, 404));
    fake.route("GET", "/api/network/ping", FakeAnswer::json(Json{{"success", true}}));
  }
  void TearDown() override {
    answerCountry(std::nullopt);
    EXPECT_TRUE(waitUntil([&] { return *openSelectionClients == 0; }, "every read-server choice to end"));
    ServerSelectorTestAccess::setClientFactory(nullptr);
    ClientChainTest::TearDown();
  }

  // Makes the process's controller, with the tote script stored first when
  // asked.
  SettingsController& makeSettings(std::optional<bool> storedTote = std::nullopt) {
    if (storedTote) runTask(PrefsStore(prefs).setBool(QStringLiteral("global_useToteScript"), *storedTote));
    auto controller = std::make_unique<SettingsController>(
        std::make_shared<SignedOutSettingsAccount>(), [this](bool forceRefresh) -> QCoro::Task<std::optional<QString>> {
          lookups.push_back(forceRefresh);
          const Completion<std::optional<QString>> answer = country;
          co_return co_await answer;
        });
    SettingsController& settings = *controller;
    SettingsController::useInstanceForTests(std::move(controller));
    return settings;
  }
  void answerCountry(std::optional<QString> code) { country.complete(std::move(code)); }

  Completion<std::optional<QString>> country{Resume::FromEventLoop};
  std::vector<bool> lookups;  // forceRefresh of each look-up
  std::shared_ptr<int> openSelectionClients = std::make_shared<int>(0);
};

}  // namespace maralen::testing
